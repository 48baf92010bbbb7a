#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A texture: an image the graphics device samples.
class GFXTexture : public Resource {
public:
    // Allocates an empty texture with one reference; false, with a null pointer, when memory is short.
    static bool CreateEmpty(GFXTexture*& resource);

    // Filled when the texture is made on the device; the frame copies read them.
    u32 iGLName;      // GL texture name
    u16 iWidth;       // in pixels
    u16 iHeight;      // in pixels
    u32 eFormat;      // pixel layout: 0 none, 14 to 17 depth, 3, 5, 7, 9, 12, 13, 20 and 21 with alpha, others without
    bool bRectangle;  // sampled as a rectangle texture

protected:
    // An empty resource of its type.
    GFXTexture();
};

}  // namespace EngineCore
}  // namespace Veltane
