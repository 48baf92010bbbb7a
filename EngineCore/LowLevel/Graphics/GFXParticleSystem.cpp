#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

GFXParticleSystem::GFXParticleSystem() : Resource(kTypeParticleSystem) {}

bool GFXParticleSystem::Create(GFXParticleSystem*& resource) {
    resource = new GFXParticleSystem;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate particle system");
    return resource != nullptr;
}

}  // namespace EngineCore
}  // namespace Veltane
