#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXTexture;

// A render map: a texture that a camera draws into. Whatever shows the map
// (a material slot, a projector, the HUD) samples its colour texture. Its
// "rmp" file keeps option flags for the renderer and the desired size; the
// textures are made when the renderer first sizes the map.
class GFXRenderMap : public Resource {
public:
    // Version of the "rmp" files this class reads and writes.
    static constexpr u8 kFileVersion = 1;

    // Allocates an empty render map with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXRenderMap*& resource);

    // Releases both textures.
    ~GFXRenderMap() override;

    // False: the map's textures are its own, not resources it names.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                   bool recursive) const override;
    // Reads the file: the flags and the desired size; the textures keep their size until the next adjustment.
    // False when the file cannot be opened, lacks its header or is cut short (the map is then unchanged).
    bool Load() override;
    // Drops both textures for a new empty colour texture, then loads: the next adjustment makes them again.
    bool Reload() override;
    // Writes the flags and the desired size.
    bool Save() override;
    // Reads the body after the header; false, with nothing changed, when it is cut short.
    bool LoadContent(File& file);
    // Writes the body: flags (u32), desired width and height (u16 each).
    void SaveContent(File& file) const;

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
    // Return and store the option bits kept for the renderer (not the resource flags).
    u32 GetRenderMapFlags() const { return iRenderMapFlags; }
    void SetRenderMapFlags(u32 flags) { iRenderMapFlags = flags; }

    // The desired side a new map starts with.
    static constexpr u16 kDefaultDesiredSide = 256;

protected:
    // An empty resource of its type, which can be saved, with a new empty colour texture from the factory.
    GFXRenderMap();

    u32 iRenderMapFlags;        // option bits for the renderer, not read here
    u16 iDesiredWidth;          // upper bound of the textures' sides
    u16 iDesiredHeight;
    GFXTexture* pColorTexture;  // a temporary texture; one reference
    GFXTexture* pDepthTexture;  // one reference, or null
};

}  // namespace EngineCore
}  // namespace Veltane
