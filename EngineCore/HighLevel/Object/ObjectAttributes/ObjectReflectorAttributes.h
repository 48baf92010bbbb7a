#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class GFXRenderMap;

// The reflector block: the plane through the object perpendicular to its Z
// axis, which the renderer mirrors the scene in, the two render maps its
// reflection and refraction passes draw into, and the far clip, clear colour
// and fog of each pass. The scene's sea sets these fields for its own
// reflector; other reflectors read them from their record.
class ObjectReflectorAttributes : public ObjectAttributes, public CategoryAllocated<13> {
public:
    // Bits of iFogParameterFlags.
    enum FogParameterFlag : u32 {
        kFogParameterReflection = 1,  // the reflection pass fogs by height, below its fog parameter
        kFogParameterRefraction = 2,  // the refraction pass does
    };

    // A block without maps, clipped at 1000, cleared and fogged in opaque black without density.
    ObjectReflectorAttributes();
    // Releases the render maps.
    ~ObjectReflectorAttributes() override;

    // Reads the block's part of an object record of `version`: the fields that version carries; a named render map
    // that cannot be found keeps the current one, with a warning. False when the section cannot be opened or is
    // cut short (the block is then unchanged).
    bool Load(File& file, u8 version) override;
    // Writes the block's record with every field, the map names without the import prefix; false when the
    // section cannot be opened.
    bool Save(File& file) override;
    // Takes the source's render maps, far clips, colours and fog densities; the fog parameters stay. True.
    bool Copy(const Object& source) override;
    // Appends each render map once as a render map reference (type 22 or every type only); true when anything
    // was appended.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // The box of the owner's (+-sx, +-sy, 0) corners (its own X and Y scale) through its full transform; true.
    bool ComputeBoundingBox(Box& box) const override;
    // Returns the plane in world space: its normal is the owner's negated Z axis, normalised (zero when that axis
    // has no length), through the owner's global position. A zero plane without owner.
    Plane GetPlane() const;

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
