#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A cube texture: six square faces sampled by direction.
class GFXTextureCube : public Resource {
public:
    // Allocates an empty texture cube with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXTextureCube*& resource);

protected:
    // An empty resource of its type, which can be saved.
    GFXTextureCube();
};

}  // namespace EngineCore
}  // namespace Veltane
