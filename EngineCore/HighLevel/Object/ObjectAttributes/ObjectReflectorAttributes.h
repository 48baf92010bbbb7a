#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class GFXRenderMap;

// The reflector block: the plane the object reflects the scene in, the two
// render maps its reflection and refraction passes draw into, and the clear
// colours and fog of those passes. Its record is still empty: it reads and
// writes nothing and has no box of its own; the scene's sea sets its fields.
class ObjectReflectorAttributes : public ObjectAttributes, public CategoryAllocated<13> {
public:
    // A block without maps, clipped at 1000, cleared and fogged in opaque black without density.
    ObjectReflectorAttributes();
    // Releases the render maps.
    ~ObjectReflectorAttributes() override;

    // Reads nothing; true.
    bool Load(File& file, u8 version) override;
    // Writes nothing; true.
    bool Save(File& file) override;
    // False: the block has no box yet.
    bool ComputeBoundingBox(Box& box) const override;

    // Hold a render map (none allowed), one reference of its own; nothing for the map already held.
    void SetReflectionRenderMap(GFXRenderMap* map);
    void SetRefractionRenderMap(GFXRenderMap* map);
    // Return the render maps, or null.
    GFXRenderMap* GetReflectionRenderMap() const { return pReflectionRenderMap; }
    GFXRenderMap* GetRefractionRenderMap() const { return pRefractionRenderMap; }

    u32 iFogParameterFlags = 0;  // 1: the reflection pass fogs; 2: the refraction pass does
    float fReflectionFarClip = 1000.0f;
    float fRefractionFarClip = 1000.0f;
    GFXColor cReflectionClearColor = 0x000000FFu;
    GFXColor cRefractionClearColor = 0x000000FFu;
    GFXColor cReflectionFogColor = 0x000000FFu;
    GFXColor cRefractionFogColor = 0x000000FFu;
    float fReflectionFogDensity = 0.0f;
    float fRefractionFogDensity = 0.0f;
    float fReflectionFogParameter = 0.0f;
    float fRefractionFogParameter = 0.0f;

private:
    GFXRenderMap* pReflectionRenderMap = nullptr;  // one reference
    GFXRenderMap* pRefractionRenderMap = nullptr;  // one reference
};

}  // namespace EngineCore
}  // namespace Veltane
