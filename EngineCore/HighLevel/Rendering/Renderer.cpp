#include "EngineCore/HighLevel/Rendering/Renderer.h"

namespace Veltane {
namespace EngineCore {

Renderer::Renderer() {}

Renderer::~Renderer() {}

}  // namespace EngineCore
}  // namespace Veltane
