#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXMaterial;
class GFXMesh;
class GFXPixelMap;
class GFXRenderMap;
class GFXSkinningData;
class GFXTexture;
class GFXTextureClip;
class GFXVertexBuffer;
class MOVMovie;
class Resource;

// One object's use of a shared mesh. It holds the mesh, one material per
// subset and, per subset, an override record through which scripts change a
// material's colours, maps, opacity, threshold, effect intensity and texture
// mapping for this object alone. It also carries what only this object has:
// an instance opacity, instance flags, pre-lit vertex colours, lightmap
// coordinates and texture, a skinning pose set, and buffers that interleave
// those streams with a subset's own vertices when the device asks for single
// buffers. Slot i of every list belongs to subset i. The object's shape block
// owns the instance and reads and writes it inside the object record.
class GFXMeshInstance : public GFXRenderable, public CategoryAllocated<0> {
public:
    // Instance flag bits; the others are carried unchanged.
    enum InstanceFlag : u32 {
        kInstanceFlagOccluder = 1,         // drawn first, as an occluder
        kInstanceFlagPointBillboard = 2,   // turned to face the camera
        kInstanceFlagAxisBillboard = 0x10, // turned about its own Y axis to face the camera
    };
    // The instance flags that records of version 32 and older keep.
    static constexpr u32 kOldRecordInstanceFlagMask = 0x12;

    // State bits: which optional parts exist.
    enum StateFlag : u8 {
        kStateFlagOverrides = 2,        // override records exist
        kStateFlagColorVBs = 4,         // per-instance colour buffers exist
        kStateFlagLightMapVBs = 8,      // lightmap coordinate buffers exist
        kStateFlagLightMapTexture = 16,  // the lightmap texture has been assigned
        kStateFlagSkinningData = 32,    // skinning data exists
    };

    // One slot's per-object changes to its material. Colours weigh themselves by their alpha byte; the
    // value-and-weight pairs blend material value m into m x (1 - weight) + value x weight.
    struct MaterialOverride {
        GFXColor iEmissiveColor = 0;
        GFXColor iAmbientColor = 0;
        GFXColor iDiffuseColor = 0;
        GFXColor iSpecularColor = 0;
        u8 iBaseMapKind = 0;                       // GFXMaterial::TextureMapType of the base map object
        u8 iEffectMapKind = 0;                     // GFXMaterial::TextureMapType of the effect map object
        Resource* pBaseMap = nullptr;              // one reference held; null with kind 0
        Resource* pEffectMap = nullptr;            // one reference held; null with kind 0
        float fOpacity = 0.0f;
        float fOpacityWeight = 0.0f;
        float fOpacityThreshold = 0.0f;
        float fOpacityThresholdWeight = 0.0f;
        Vector2 vBaseMapUVOffset;
        Vector2 vBaseMapUVScale = Vector2(1.0f, 1.0f);
        Vector3 vBaseMapUVRotation;                // centre x, y and the angle in radians
        Vector2 vEffectMapUVOffset;
        Vector2 vEffectMapUVScale = Vector2(1.0f, 1.0f);
        Vector3 vEffectMapUVRotation;
        float fEffectIntensity = 0.0f;
        float fEffectIntensityWeight = 0.0f;
    };

    // Flags 0, opacity 255, no mesh, empty lists.
    GFXMeshInstance();
    // Releases the interleaved buffers, the override maps, the colour buffers, the materials, the lightmap
    // buffers, the mesh with the skinning data and the lightmap texture.
    ~GFXMeshInstance() override;

    // Mesh and skinning.
    // Replaces the mesh (null allowed), holding a reference, and sets the skinning data up for it.
    void SetMesh(GFXMesh* mesh);
    // Creates the skinning data for a skinned mesh (reset to its bind pose) or releases it otherwise. True.
    bool SetupSkinningData();

    // Materials.
    // Stores a material in a slot, growing the list with empty slots, holding a reference and keeping the
    // shadow counters in step.
    void SetMaterial(u32 slot, GFXMaterial* material);
    // Releases every material and empties the list; both counters drop to 0.
    void ClearMaterials();
    // Counts the shadow casters and receivers among the materials again.
    void RebuildDynShadowProperties();

    // Overrides. Each setter grows the records up to the slot and stores its fields; true.
    // Appends neutral records until one exists for the slot and marks the instance overridden. True.
    bool SetupMissingMaterialsOverriddes(u32 slot);
    // Store an override colour, weighted by its own alpha byte.
    bool SetOverriddenEmissive(u32 slot, GFXColor color);
    bool SetOverriddenAmbient(u32 slot, GFXColor color);
    bool SetOverriddenDiffuse(u32 slot, GFXColor color);
    bool SetOverriddenSpecular(u32 slot, GFXColor color);
    // Replace the material's base map for this slot with the object (null: the material's own map again).
    bool SetOverriddenBaseMap(u32 slot, GFXTexture* texture);
    bool SetOverriddenBaseMap(u32 slot, GFXTextureClip* clip);
    bool SetOverriddenBaseMap(u32 slot, GFXRenderMap* renderMap);
    bool SetOverriddenBaseMap(u32 slot, MOVMovie* movie);
    bool SetOverriddenBaseMap(u32 slot, GFXPixelMap* pixelMap);
    // Replace the material's effect map for this slot with the object (null: the material's own map again).
    bool SetOverriddenEffectMap(u32 slot, GFXTexture* texture);
    bool SetOverriddenEffectMap(u32 slot, GFXTextureClip* clip);
    bool SetOverriddenEffectMap(u32 slot, GFXRenderMap* renderMap);
    bool SetOverriddenEffectMap(u32 slot, MOVMovie* movie);
    bool SetOverriddenEffectMap(u32 slot, GFXPixelMap* pixelMap);
    // Store a value-and-weight pair: opacity, opacity threshold, effect intensity.
    bool SetOverriddenOpacity(u32 slot, float value, float weight);
    bool SetOverriddenAlphaRef(u32 slot, float value, float weight);
    bool SetOverriddenEffectIntensity(u32 slot, float value, float weight);
    // Store the additional texture-coordinate offset, scale and rotation (centre x, y, angle in radians).
    bool SetAdditionalBaseMapUVOffset(u32 slot, const Vector2& offset);
    bool SetAdditionalBaseMapUVScale(u32 slot, const Vector2& scale);
    bool SetAdditionalBaseMapUVRotation(u32 slot, const Vector3& rotation);
    bool SetAdditionalEffectMapUVOffset(u32 slot, const Vector2& offset);
    bool SetAdditionalEffectMapUVScale(u32 slot, const Vector2& scale);
    bool SetAdditionalEffectMapUVRotation(u32 slot, const Vector3& rotation);
    // Drops every record, last first, releasing their map objects; the overridden state bit stays.
    void ClearOverrides();
    // Returns the texture the slot's base map override shows at the time, or null when there is none.
    GFXTexture* GetOverriddenBaseMapTexture(u32 slot, float time) const;
    // Returns the texture the slot's effect map override shows at the time, or null when there is none.
    GFXTexture* GetOverriddenEffectMapTexture(u32 slot, float time) const;

    // Per-instance streams.
    // Stores a colour buffer (format 3) in a slot; another format is refused. Null empties the slot.
    void SetColorVB(u32 slot, GFXVertexBuffer* buffer);
    // Stores a lightmap coordinate buffer (format 7) in a slot; another format is refused. Null empties the slot.
    void SetLightMapVB(u32 slot, GFXVertexBuffer* buffer);
    // Releases every colour buffer and empties the list.
    void ClearColorVBs();
    // Releases every lightmap buffer and empties the list.
    void ClearLightMapVBs();
    // Zeroes the red, green and blue of every colour of the slot's buffer, keeping alpha.
    void ClearColorVBColor(u32 slot);
    // Sets the alpha of every colour of the slot's buffer to 255.
    void ClearColorVBAlpha(u32 slot);
    // Replaces the lightmap texture (null allowed) and marks it assigned.
    void SetLightMapTexture(GFXTexture* texture);

    // Runtime interleaved buffers.
    // Returns the buffer to draw a subset from: its own, or one that interleaves the instance's streams with it.
    GFXVertexBuffer* GetRuntimeInterleavedVB(u32 slot);
    // Builds a slot's interleaved buffer unless it exists; true when the slot holds one afterwards.
    bool BuildRuntimeInterleavedVB(u32 slot);
    // Releases one slot's interleaved buffer.
    void ClearRuntimeInterleavedVB(u32 slot);
    // Releases every interleaved buffer and empties the list.
    void ClearRuntimeInterleavedVBs();

    // Whole instance.
    // Drops the colour and lightmap data that the slots' materials cannot use.
    void Optimize();
    // Takes another instance's flags, opacity, mesh, materials and colour buffers (not its overrides,
    // lightmaps or interleaved buffers); false for a null source.
    bool Copy(const GFXMeshInstance* source);
    // Reads the instance's part of an object record of that version. False, logged, when the record is
    // damaged (cut short, or a count the bytes cannot hold); what could be read stays.
    bool Load(File& file, u8 version);
    // Optimizes, then writes the instance's part of an object record in the newest form. False when a section
    // could not be written.
    bool Save(File& file);

    // Section readers and writers; false when the section cannot be begun, is damaged, or a buffer is not saved.
    bool LoadMesh(File& file, u8 version);
    bool LoadMaterials(File& file, u8 version);
    bool LoadColorVBs(File& file, u8 version);
    bool LoadLightMapVBs(File& file, u8 version);
    bool SaveMesh(File& file);
    bool SaveMaterials(File& file);
    bool SaveColorVBs(File& file);
    bool SaveLightMapVBs(File& file);

    // Returns the instance flags (InstanceFlag bits and carried ones).
    u32 GetInstanceFlags() const { return iInstanceFlags; }
    // Replaces the instance flags.
    void SetInstanceFlags(u32 flags) { iInstanceFlags = flags; }
    // Returns the state bits (StateFlag).
    u8 GetStateFlags() const { return iStateFlags; }
    // Returns whether the instance has skinning data.
    bool IsSkinned() const { return (iStateFlags & kStateFlagSkinningData) != 0; }
    // Returns the instance opacity, value / 255.
    u8 GetOpacity() const { return iOpacity; }
    // Sets the instance opacity byte.
    void SetOpacity(u8 opacity) { iOpacity = opacity; }
    // Returns how many slots hold a dynamic shadow caster.
    u16 GetDynShadowCasterCount() const { return iDynShadowCasterCount; }
    // Returns how many slots hold a dynamic shadow receiver.
    u16 GetDynShadowReceiverCount() const { return iDynShadowReceiverCount; }
    // Returns the mesh, or null.
    GFXMesh* GetMesh() const { return pMesh; }
    // Returns the number of material slots.
    u32 GetMaterialCount() const { return aMaterials.GetCount(); }
    // Returns the material of a slot below the count, or null.
    GFXMaterial* GetMaterialAt(u32 slot) const { return aMaterials[slot]; }
    // Returns the number of override records.
    u32 GetMaterialOverrideCount() const { return aMaterialOverrides.GetCount(); }
    // Returns the override record of a slot below the count.
    const MaterialOverride& GetMaterialOverrideAt(u32 slot) const { return aMaterialOverrides[slot]; }
    // Returns the number of colour buffer slots.
    u32 GetColorVBCount() const { return aColorVBs.GetCount(); }
    // Returns the colour buffer of a slot below the count, or null.
    GFXVertexBuffer* GetColorVBAt(u32 slot) const { return aColorVBs[slot]; }
    // Returns the number of lightmap buffer slots.
    u32 GetLightMapVBCount() const { return aLightMapVBs.GetCount(); }
    // Returns the lightmap buffer of a slot below the count, or null.
    GFXVertexBuffer* GetLightMapVBAt(u32 slot) const { return aLightMapVBs[slot]; }
    // Returns the lightmap texture, or null.
    GFXTexture* GetLightMapTexture() const { return pLightMapTexture; }
    // Returns the skinning data, or null.
    GFXSkinningData* GetSkinningData() const { return pSkinningData; }
    // Returns the number of interleaved buffer slots.
    u32 GetRuntimeInterleavedVBCount() const { return aRuntimeInterleavedVBs.GetCount(); }

private:
    GFXMeshInstance(const GFXMeshInstance&) = delete;
    GFXMeshInstance& operator=(const GFXMeshInstance&) = delete;

    // What tells the colour and lightmap streams apart: their format, state bit and messages.
    struct StreamKind;
    static const StreamKind kColorStream;
    static const StreamKind kLightMapStream;

    // Raises (+1) or lowers (-1) the shadow counters by the material's shadow bits.
    void CountDynShadows(const GFXMaterial* material, int step);
    // Returns the slot's override record, made on demand; null when the heap cannot reach the slot.
    MaterialOverride* GetOverrideForWrite(u32 slot);
    // Stores one field of the slot's override record; false when the heap cannot reach the slot.
    template <class T>
    bool SetOverrideField(u32 slot, T MaterialOverride::*field, const T& value);
    // Returns the slot's override record when the renderer would read it, else null.
    const MaterialOverride* GetOverrideForRead(u32 slot) const;
    // Puts a map object of that kind in the base or effect map of the slot's record.
    bool SetOverriddenMap(u32 slot, bool effect, Resource* object, u8 kind);
    // Stores a stream buffer of the format in a slot of the list, keeping the state bit in step.
    void SetStreamVB(Array<GFXVertexBuffer*, 0>& list, u32 slot, GFXVertexBuffer* buffer, u8 format, u8 stateFlag);
    // Returns the slot's colour buffer when the instance counts one, else null.
    GFXVertexBuffer* GetColorVBForSlot(u32 slot) const;
    // Returns the slot's lightmap buffer when the instance counts one, else null.
    GFXVertexBuffer* GetLightMapVBForSlot(u32 slot) const;
    // Zeroes every colour's red, green and blue (true) or sets every alpha to 255 (false).
    void RewriteColors(u32 slot, bool keepAlphaOnly);
    // Lets the lightmap texture go, leaving it assigned as none.
    void ReleaseLightMapTexture();
    // Copies positions, normals, the first set and, as asked, the second set and the skinning data into a target
    // locked for writing.
    static void CopySourceVertices(GFXVertexBuffer& source, GFXVertexBuffer& target, bool secondSet, bool weights);
    // Copies the colours of as many vertices as both buffers hold into a target locked for writing, red and blue
    // exchanged when asked.
    static void CopyColors(GFXVertexBuffer& colors, GFXVertexBuffer& target, bool swapRedBlue);
    // Copies lightmap coordinates into a texture-coordinate set of a target locked for writing; records the set.
    static void CopyLightMapCoords(GFXVertexBuffer& lightMap, GFXVertexBuffer& target, u8 set);
    // Drops or cleans one slot's streams as its material asks.
    void OptimizeSlot(u32 slot);
    // Copy's materials step.
    void CopyMaterials(const GFXMeshInstance& source);
    // Copy's colour buffers step.
    void CopyColorVBs(const GFXMeshInstance& source);
    // Reads the instance flags and the opacity in the form of the version.
    void LoadFlagsAndOpacity(File& file, u8 version);
    // Reads a slot count; false, marking the record damaged, for one the bytes left cannot hold.
    bool ReadSlotCount(File& file, u32& count);
    // Reads one material slot; the material with the factory's reference, or null.
    GFXMaterial* LoadMaterialSlot(File& file);
    // Reads a list of stream buffers into the emptied list.
    bool LoadStreamVBs(File& file, Array<GFXVertexBuffer*, 0>& list, const StreamKind& kind);
    // Reads one stream slot and checks it against the subset; the buffer with its reference, or null.
    GFXVertexBuffer* LoadStreamSlot(File& file, u32 slot, const StreamKind& kind);
    // Makes pre-lit materials of the materials whose colour buffers are not all black.
    void MarkPreLitMaterials();
    // Writes a list of stream buffers, trimmed to the subsets.
    bool SaveStreamVBs(File& file, Array<GFXVertexBuffer*, 0>& list, const StreamKind& kind);

    u32 iInstanceFlags;
    u8 iStateFlags;
    u8 iOpacity;
    u16 iDynShadowCasterCount;
    u16 iDynShadowReceiverCount;
    GFXMesh* pMesh;                                        // one reference held
    Array<GFXMaterial*, 0> aMaterials;                     // one reference per non-null slot
    Array<MaterialOverride, 0> aMaterialOverrides;         // created on demand
    Array<GFXVertexBuffer*, 0> aColorVBs;                  // format 3, one reference per non-null slot
    Array<GFXVertexBuffer*, 0> aLightMapVBs;               // format 7, one reference per non-null slot
    GFXTexture* pLightMapTexture;                          // one reference held
    GFXSkinningData* pSkinningData;                        // owned while the mesh is skinned
    Array<GFXVertexBuffer*, 0> aRuntimeInterleavedVBs;     // owned
    bool bDamagedRecord;                                   // set while loading when the record is damaged
};

}  // namespace EngineCore
}  // namespace Veltane
