#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"

namespace Veltane {
namespace EngineCore {

RendererReflectionManager::RendererReflectionManager() : pRenderer(nullptr) {}

RendererReflectionManager::~RendererReflectionManager() {}

bool RendererReflectionManager::Update() {
    // No reflector has maps to render until the reflection passes exist.
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
