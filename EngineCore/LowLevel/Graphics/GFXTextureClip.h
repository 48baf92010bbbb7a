#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A texture clip: a sequence of textures played as an animation.
class GFXTextureClip : public Resource {
public:
    // Allocates an empty texture clip with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXTextureClip*& resource);

protected:
    // An empty resource of its type, which can be saved.
    GFXTextureClip();
};

}  // namespace EngineCore
}  // namespace Veltane
