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
    // Sizes the textures for a frame buffer of that size: a square whose side is the smaller of the two sides,
    // each rounded down to a power of two and held to the desired size; with framebuffer objects a depth render
    // buffer of the same side comes along. Nothing changes when the colour texture has that size already; false
    // when the colour texture cannot be made.
    bool AdjustSizeToFrameBuffer(u16 width, u16 height);
    // The same with the desired size as the frame buffer's.
    bool AdjustSizeToDesiredSize() { return AdjustSizeToFrameBuffer(iDesiredWidth, iDesiredHeight); }
    // Store the upper bound of the textures' sides; they change at the next adjustment.
    void SetDesiredWidth(u16 width) { iDesiredWidth = width; }
    void SetDesiredHeight(u16 height) { iDesiredHeight = height; }
    // Return the desired sides.
    u16 GetDesiredWidth() const { return iDesiredWidth; }
    u16 GetDesiredHeight() const { return iDesiredHeight; }

    // The desired side a new map starts with.
    static constexpr u16 kDefaultDesiredSide = 256;

protected:
    // An empty resource of its type, which can be saved, with a new empty colour texture from the factory.
    GFXRenderMap();

    u16 iDesiredWidth;          // upper bound of the textures' sides
    u16 iDesiredHeight;
    GFXTexture* pColorTexture;  // a temporary texture; one reference
    GFXTexture* pDepthTexture;  // one reference, or null
};

}  // namespace EngineCore
}  // namespace Veltane
