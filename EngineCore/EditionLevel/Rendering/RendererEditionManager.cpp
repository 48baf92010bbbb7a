#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

namespace Veltane {
namespace EngineCore {

RendererEditionManager::RendererEditionManager() : pRenderer(nullptr) {}

RendererEditionManager::~RendererEditionManager() {}

// The grid and the overlays come with the editor's layers and selections; the player draws neither.
void RendererEditionManager::DrawGrid(Scene*) {}

void RendererEditionManager::Draw(Scene*, Object*) {}

}  // namespace EngineCore
}  // namespace Veltane
