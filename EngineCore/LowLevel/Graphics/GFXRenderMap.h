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

protected:
    // An empty resource of its type, which can be saved, with a new empty colour texture from the factory.
    GFXRenderMap();

private:
    GFXTexture* pColorTexture;  // a temporary texture; one reference
};

}  // namespace EngineCore
}  // namespace Veltane
