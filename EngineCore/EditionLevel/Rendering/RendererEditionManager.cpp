#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

namespace Veltane {
namespace EngineCore {

RendererEditionManager::RendererEditionManager() : pRenderer(nullptr) {}

RendererEditionManager::~RendererEditionManager() {}

// The grid and the overlays come with the editor's layers and selections; the player draws neither.
void RendererEditionManager::DrawGrid(Scene*) {}

void RendererEditionManager::Draw(Scene*, Object*) {}

void RendererEditionManager::QueryDraw3DAABox(const Vector3&, const Vector3&, GFXColor) {}

void RendererEditionManager::QueryDraw3DLine(const Vector3&, const Vector3&, GFXColor) {}

}  // namespace EngineCore
}  // namespace Veltane
