#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A texture: an image the graphics device samples.
class GFXTexture : public Resource {
public:
    // Allocates an empty texture with one reference; false, with a null pointer, when memory is short.
    static bool CreateEmpty(GFXTexture*& resource);

protected:
    // An empty resource of its type.
    GFXTexture();
};

}  // namespace EngineCore
}  // namespace Veltane
