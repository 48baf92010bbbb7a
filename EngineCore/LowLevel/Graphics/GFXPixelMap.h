#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// A pixel map: an image that scripts draw into pixel by pixel. Whatever shows
// the map (a material slot, a projector, the HUD) shows the texture that
// mirrors it on the device.
class GFXPixelMap : public Resource {
public:
    // Allocates an empty pixel map with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXPixelMap*& resource);

    // Releases the texture.
    ~GFXPixelMap() override;

    // Returns the texture that mirrors the pixels; null when the factory could not make one.
    GFXTexture* GetTexture() const { return pTexture; }

protected:
    // An empty resource of its type, which can be saved, with a new empty texture from the factory.
    GFXPixelMap();

public:
    // Returns the width in pixels.
    u16 GetWidth() const { return iWidth; }
    // Returns the height in pixels.
    u16 GetHeight() const { return iHeight; }
    // Gives the map a size, every pixel 0; false, with an empty map, when memory is short.
    bool SetSize(u16 width, u16 height);
    // Starts editing; true.
    bool Lock();
    // Ends editing.
    void Unlock() { bLocked = false; }
    // Reads the pixel at (x, y); false, colour untouched, outside the map.
    bool GetPixel(u16 x, u16 y, GFXColor& colour) const;
    // Writes the pixel at (x, y) while locked; false outside the map or when not locked.
    bool SetPixel(u16 x, u16 y, GFXColor colour);

private:
    GFXTexture* pTexture;  // a temporary texture; one reference
    u16 iWidth = 0;
    u16 iHeight = 0;
    Array<GFXColor, 0> aPixels;  // row after row, width pixels per row
    bool bLocked = false;
};

}  // namespace EngineCore
}  // namespace Veltane
