#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// A render map: a texture that a camera draws into. Whatever shows the map
// (a material slot, a projector, the HUD) samples its colour texture.
class GFXRenderMap : public Resource {
public:
    // Allocates an empty render map with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXRenderMap*& resource);

    // Releases the colour texture.
    ~GFXRenderMap() override;

    // Returns the colour texture the map is drawn into; null when the factory could not make one.
    GFXTexture* GetColorTexture() const { return pColorTexture; }
    // Returns the depth texture drawn with the colour texture, or null.
    GFXTexture* GetDepthTexture() const { return pDepthTexture; }
    // Sizes the colour texture to a frame buffer of that size, so that a picture drawn there can be copied into
    // it whole; false when the texture cannot be made.
    bool AdjustSizeToFrameBuffer(u16 width, u16 height);
    // Sizes the textures to the map's own desired size; true, the map keeping its current size.
    bool AdjustSizeToDesiredSize() { return true; }

protected:
    // An empty resource of its type, which can be saved, with a new empty colour texture from the factory.
    GFXRenderMap();

    GFXTexture* pColorTexture;  // a temporary texture; one reference
    GFXTexture* pDepthTexture;  // one reference, or null
};

}  // namespace EngineCore
}  // namespace Veltane
