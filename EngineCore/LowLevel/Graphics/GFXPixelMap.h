#pragma once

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

private:
    GFXTexture* pTexture;  // a temporary texture; one reference
};

}  // namespace EngineCore
}  // namespace Veltane
