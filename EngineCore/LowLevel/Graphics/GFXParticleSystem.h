#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A particle system: the emitter settings that particle instances follow.
class GFXParticleSystem : public Resource {
public:
    // Allocates an empty particle system with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXParticleSystem*& resource);

protected:
    // An empty resource of its type.
    GFXParticleSystem();
};

}  // namespace EngineCore
}  // namespace Veltane
