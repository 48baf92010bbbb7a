/*
 * Keeps what one placed copy of a mesh owns beside the shared mesh: materials, material overrides,
 * colour streams and lightmap coordinates, in lists indexed by the mesh's subset number. Setters
 * grow these lists with empty slots on demand and exchange references, while state flags tell the
 * stream and override getters whether a list is in use. For drawing, a subset's vertices and the
 * slot's streams are merged into one interleaved buffer, which is cached per slot. Load reads
 * flags and opacity, mesh, materials, colours and lightmap coordinates in that order, since the
 * streams are checked against the mesh's subsets. Save first runs Optimize, which drops streams
 * the materials do not use, and then writes the same parts in the same order.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// Record versions at which fields of the instance's part of an object record appear or change.
const u8 kVersionWithFlags = 2;
const u8 kVersionWithSections = 4;  // materials, and the colour list inside a section
const u8 kVersionWithMesh = 5;
// Versions 9 and 10 store two floats, of which the first is the opacity and the second is dropped.
// From version 11 on the opacity is a byte, and below 9 the record has none.
const u8 kFirstVersionWithFloatOpacity = 9;
const u8 kLastVersionWithFloatOpacity = 10;
const u8 kVersionWithOpacityByte = 11;
// Versions 11 to 13 have two spare bytes behind the opacity byte and version 14 has one. The
// reader tests both limits in turn, so version 13 passes both tests and version 14 just the
// second.
const u8 kLastVersionWithTwoSkippedBytes = 13;
const u8 kLastVersionWithSkippedByte = 14;
const u8 kVersionWithLightMaps = 23;
// Version 23 is the one version that both carries lightmap streams and still goes through the
// pre-lit analysis.
const u8 kLastVersionWithPreLitAnalysis = 23;
const u8 kLastVersionWithOldFlags = 32;

// The slot marker of a stored material or buffer; the writer marks an empty slot with 0.
const u8 kSlotMarkerPresent = 255;
// The loaders compare against 255 alone, so a marker other than 255 reads as an empty slot, not
// just 0.
const u8 kSlotMarkerEmpty = 0;
// Every slot takes at least its marker byte, so a count above the bytes left cannot be there.
const u32 kMinSlotBytes = 1;

// The texture effect type under which colour buffers carry colours for the effect, not pre-lighting.
const u8 kTextureEffectTypeVertexColors = 3;
// The pre-lighting type that a version 23 or older record's pre-lit colours make of their material.
const GFXMaterial::PreLightingType kPreLightingType1 = 1;

// Byte positions of the channels of a colour in vertex memory: the packed value little-endian.
const u32 kColorByteAlpha = 0;
// Green is byte 2 and needs no constant: a red-blue swap leaves it alone, and clearing the colour
// wipes bytes 1 to 3 as one block.
const u32 kColorByteBlue = 1;
const u32 kColorByteRed = 3;
const u8 kOpaqueAlpha = 255;

// Texture-coordinate sets that take the lightmap coordinates in an interleaved buffer.
const u8 kLightMapSetAfterSecondSet = 2;
// The set number is added to the component of set 0, so both values must agree with
// ChooseInterleavedFormat: the lightmap takes T2 behind T0 and T1, and T1 behind T0 alone.
const u8 kLightMapSetAlone = 1;

// Grows a list of pointers with null slots until it has `count` entries; false, unchanged, when it cannot.
template <class T>
bool GrowWithNulls(Array<T*, 0>& list, u64 count) {
    const u32 current = list.GetCount();
    if (count <= current) return true;
    // The count is 64 bits wide so that slot 4294967295 asks for 4294967296 entries and is refused
    // here. In 32 bits it would wrap to 0 and pass the test above as already present.
    if (count > UINT32_MAX) return false;
    const u32 first = list.AddEmpty(u32(count - current), false);
    if (first == Array<T*, 0>::kInvalidIndex) return false;
    // The new slots must be null before anyone sees them, because the other helpers release or
    // return whatever is not null.
    for (u32 i = first; i < list.GetCount(); ++i) list[i] = nullptr;
    return true;
}

// Returns the slot's pointer, or null for a slot past the list.
template <class T>
T* SlotOf(const Array<T*, 0>& list, u32 slot) {
    return slot < list.GetCount() ? list[slot] : nullptr;
}

// Returns whether any of the first `count` slots holds something.
template <class T>
bool AnySlotHolds(const Array<T*, 0>& list, u32 count) {
    // The list may be shorter than the count asked about, as lists grow on demand; the slots past
    // its end count as empty.
    for (u32 i = 0; i < count && i < list.GetCount(); ++i)
        if (list[i]) return true;
    return false;
}

// Releases every entry and empties the list, keeping its storage.
template <class T>
void ReleaseAll(Array<T*, 0>& list) {
    for (u32 i = 0; i < list.GetCount(); ++i)
        if (list[i]) list[i]->Release();
    list.RemoveAll(false);
}

// Returns the factory's resource of that type named by the current pack name followed by `name`, with the
// factory's reference; null when there is none or it is of another type.
Resource* FetchResource(Resource::Type type, const String& name) { return Resource::GetPackResource(type, name); }

// Returns the graphics device, or null.
const GFXDevice* GetDevice() { return Kernel::GetInstance()->pGFXDevice; }

// Converts an opacity stored as a float into the byte: 0 for a value at or below 0, 255 from 1 on (and for NaN),
// value x 255 truncated between.
u8 OpacityByteFromFloat(float value) {
    // The order of the tests decides the odd cases: NaN fails both comparisons and ends at 255. A
    // value of 0.5 gives 127.5 and is cut to 127.
    if (value <= 0.0f) return 0;
    if (value < 1.0f) return u8(value * 255.0f);
    return 255;
}

// Returns whether a material's first flag word has the bit.
bool HasMaterialFlag(const GFXMaterial* material, u32 flag) {
    // A null material has no flags, so callers can pass an empty slot without a test of their own.
    return material && (material->GetMaterialFlags() & flag) != 0;
}

// Copies `size` bytes of a vertex component when both vertex layouts have it.
void CopyComponent(const GFXVertexBuffer& source, const u8* from, const GFXVertexBuffer& target, u8* to,
                   GFXVertexBuffer::Component component, u32 size) {
    // A component that either layout lacks is skipped quietly, which lets the caller name the
    // components in one fixed list whatever the two formats are.
    const u8 sourceOffset = source.GetComponentOffset(component);
    const u8 targetOffset = target.GetComponentOffset(component);
    if (sourceOffset == GFXVertexBuffer::kNoComponent || targetOffset == GFXVertexBuffer::kNoComponent) return;
    std::memcpy(to + targetOffset, from + sourceOffset, size);
}

// Byte sizes of the components an interleaved buffer takes over.
const u32 kVector3Bytes = 12;
const u32 kTexCoordBytes = 8;
const u32 kColorBytes = 4;
const u32 kWeightsBytes = 4;  // one byte per weight
const u32 kJointIndicesBytes = 4;

// The interleaved format for a source with or without weights (W) and a second texture-coordinate set (T1),
// and with or without lightmap coordinates (L).
u8 ChooseInterleavedFormat(bool weights, bool secondSet, bool lightMap, bool reversed) {
    // Texture sets are packed without gaps, so lightmap coordinates take the first set the source
    // leaves free. A weighted source with a lightmap therefore gets the same PNCT0T1W as a
    // weighted source with a second set; the set number recorded on the finished buffer tells them
    // apart.
    if (weights) {
        if (secondSet)
            return lightMap ? GFXVertexBuffer::kVertexFormatPNCT0T1T2W : GFXVertexBuffer::kVertexFormatPNCT0T1W;
        return lightMap ? GFXVertexBuffer::kVertexFormatPNCT0T1W : GFXVertexBuffer::kVertexFormatPNCT0W;
    }
    if (secondSet) return lightMap ? GFXVertexBuffer::kVertexFormatPNCT0T1T2 : GFXVertexBuffer::kVertexFormatPNCT0T1;
    if (lightMap) return GFXVertexBuffer::kVertexFormatPNCT0T1;
    // The reversed layout is offered for the plainest case alone. With weights, a second set or a
    // lightmap the request is ignored.
    return reversed ? GFXVertexBuffer::kVertexFormatT0CNP : GFXVertexBuffer::kVertexFormatPNCT0;
}

}  // namespace

// Describes one kind of per-instance stream, so that colours and lightmap coordinates share the
// same loading and saving code and differ in format, state flag and messages. A loaded buffer
// whose format is not the one named here is refused.
struct GFXMeshInstance::StreamKind {
    u8 iFormat;
    u8 iStateFlag;
    const char* pLoadWarning;       // takes the mesh's name where it has a "%s"
    const char* pDiscardedWarning;  // takes the mesh's name
    const char* pFixedWarning;      // takes the mesh's name
    const char* pSaveWarning;
};

const GFXMeshInstance::StreamKind GFXMeshInstance::kColorStream = {
    GFXVertexBuffer::kVertexFormatC,
    GFXMeshInstance::kStateFlagColorVBs,
    "Could not load mesh instance vertex colors (%s.msh)",
    "Invalid mesh instance vertex colors : discarded (%s.msh)",
    "Invalid mesh instance vertex colors : fixed (%s.msh)",
    "Could not save mesh instance vertex colors.",
};

// In its own buffer the lightmap stream keeps its coordinates as set 0. They move to set 1 or 2
// when they are copied into an interleaved buffer.
const GFXMeshInstance::StreamKind GFXMeshInstance::kLightMapStream = {
    GFXVertexBuffer::kVertexFormatT0,
    GFXMeshInstance::kStateFlagLightMapVBs,
    "Could not load mesh instance lightmap UVs.",
    "Invalid mesh instance lightmap UVs : discarded (%s.msh)",
    "Invalid mesh instance lightmap UVs : fixed (%s.msh)",
    "Could not save mesh instance lightmap UVs.",
};

// ---------------------------------------------------------------------------
// Construction

GFXMeshInstance::GFXMeshInstance()
    : iInstanceFlags(0),
      iStateFlags(0),
      iOpacity(255),
      iDynShadowCasterCount(0),
      iDynShadowReceiverCount(0),
      pMesh(nullptr),
      pLightMapTexture(nullptr),
      pSkinningData(nullptr),
      bDamagedRecord(false) {}

// Gives back the references the instance holds. The skinning data has no line of its own here:
// clearing the mesh runs SetupSkinningData, which releases it when there is no mesh.
GFXMeshInstance::~GFXMeshInstance() {
    ClearRuntimeInterleavedVBs();
    ClearOverrides();
    aMaterialOverrides.RemoveAll(true);
    ReleaseAll(aColorVBs);
    aColorVBs.RemoveAll(true);
    ClearMaterials();
    aMaterials.RemoveAll(true);
    ReleaseAll(aLightMapVBs);
    aLightMapVBs.RemoveAll(true);
    SetMesh(nullptr);
    if (pLightMapTexture) pLightMapTexture->Release();
}

// ---------------------------------------------------------------------------
// Mesh and skinning

void GFXMeshInstance::SetMesh(GFXMesh* mesh) {
    // The early return is needed as well as cheap: the old mesh is released before the new one is
    // referenced, so setting the same mesh again could destroy it in between.
    if (mesh == pMesh) return;
    if (pMesh) pMesh->Release();
    pMesh = mesh;
    if (pMesh) pMesh->AddRef();
    SetupSkinningData();
}

// Brings the skinning data in line with the current mesh and must run whenever the mesh changes. A
// mesh that is missing or not skinned drops the data and its state flag. The result is true on
// every path, so it tells the caller nothing about whether there is skinning data.
bool GFXMeshInstance::SetupSkinningData() {
    if (!pMesh || !(pMesh->GetMeshFlags() & GFXMesh::kMeshFlagSkinned)) {
        if (pSkinningData) pSkinningData->Release();
        pSkinningData = nullptr;
        iStateFlags &= ~kStateFlagSkinningData;
        return true;
    }
    if (!pSkinningData) pSkinningData = new GFXSkinningData();
    if (!pSkinningData) {
        iStateFlags &= ~kStateFlagSkinningData;
        return true;
    }
    // Data left from an earlier skinned mesh is reused and just pointed at the new skeleton.
    pSkinningData->SetSkeleton(pMesh->GetSkeleton());
    iStateFlags |= kStateFlagSkinningData;
    return true;
}

// ---------------------------------------------------------------------------
// Materials

void GFXMeshInstance::CountDynShadows(const GFXMaterial* material, int step) {
    // The step is +1 for a material entering a slot and -1 for one leaving. The flags are read at
    // the time of the call, so the counts hold as long as a material's shadow flags do not change
    // while it sits in a slot.
    if (HasMaterialFlag(material, GFXMaterial::kFlagDynLightingShadowCaster))
        iDynShadowCasterCount = u16(iDynShadowCasterCount + step);
    if (HasMaterialFlag(material, GFXMaterial::kFlagDynLightingShadowReceiver))
        iDynShadowReceiverCount = u16(iDynShadowReceiverCount + step);
}

// Takes its own reference, so the caller keeps the one it has. Slot 3 on an empty list makes four
// entries, the first three null. A null material empties the slot but does not shorten the list,
// and when the list cannot grow nothing changes.
void GFXMeshInstance::SetMaterial(u32 slot, GFXMaterial* material) {
    if (!GrowWithNulls(aMaterials, u64(slot) + 1)) return;
    GFXMaterial*& entry = aMaterials[slot];
    if (entry == material) return;
    if (entry) {
        // Counted down before the release, because the release may destroy the material whose
        // flags are read here.
        CountDynShadows(entry, -1);
        entry->Release();
    }
    entry = material;
    if (material) {
        CountDynShadows(material, +1);
        material->AddRef();
    }
}

// The counters are set to 0 in one step rather than counted down, which also removes any drift
// from flags that changed in the meantime.
void GFXMeshInstance::ClearMaterials() {
    ReleaseAll(aMaterials);
    iDynShadowCasterCount = 0;
    iDynShadowReceiverCount = 0;
}

// Counts the shadow casters and receivers anew from the slots. It is needed after the shadow flags
// of a material already in a slot have changed, since the running counts do not notice that.
void GFXMeshInstance::RebuildDynShadowProperties() {
    iDynShadowCasterCount = 0;
    iDynShadowReceiverCount = 0;
    for (u32 i = 0; i < aMaterials.GetCount(); ++i) CountDynShadows(aMaterials[i], +1);
}

// ---------------------------------------------------------------------------
// Overrides

bool GFXMeshInstance::SetupMissingMaterialsOverriddes(u32 slot) {
    // Creates the missing records up to and including the slot, so slot 2 on an empty list makes
    // three. The sum is 64 bits wide so that the highest slot number cannot wrap to 0 and pass as
    // present.
    const u64 wanted = u64(slot) + 1;
    const u32 current = aMaterialOverrides.GetCount();
    // A slot the heap cannot reach leaves the records as they were.
    if (wanted > current &&
        (wanted > UINT32_MAX ||
         aMaterialOverrides.AddEmpty(u32(wanted - current), true) == Array<MaterialOverride, 0>::kInvalidIndex))
        return false;
    iStateFlags |= kStateFlagOverrides;
    return true;
}

// Returns the slot's record, creating it if needed, or null when the list cannot grow that far.
// The pointer leads into the list, so use it before another call makes the list grow.
GFXMeshInstance::MaterialOverride* GFXMeshInstance::GetOverrideForWrite(u32 slot) {
    return SetupMissingMaterialsOverriddes(slot) ? &aMaterialOverrides[slot] : nullptr;
}

// Writes one plain field, chosen by a pointer to member, so that the setters below share the
// growing and the failure result. Maps must not be set this way, because their references have to
// be exchanged.
template <class T>
bool GFXMeshInstance::SetOverrideField(u32 slot, T MaterialOverride::*field, const T& value) {
    MaterialOverride* record = GetOverrideForWrite(slot);
    if (record) record->*field = value;
    return record != nullptr;
}

bool GFXMeshInstance::SetOverriddenEmissive(u32 slot, GFXColor color) {
    return SetOverrideField(slot, &MaterialOverride::iEmissiveColor, color);
}

bool GFXMeshInstance::SetOverriddenAmbient(u32 slot, GFXColor color) {
    return SetOverrideField(slot, &MaterialOverride::iAmbientColor, color);
}

bool GFXMeshInstance::SetOverriddenDiffuse(u32 slot, GFXColor color) {
    return SetOverrideField(slot, &MaterialOverride::iDiffuseColor, color);
}

bool GFXMeshInstance::SetOverriddenSpecular(u32 slot, GFXColor color) {
    return SetOverrideField(slot, &MaterialOverride::iSpecularColor, color);
}

// Exchanges the base or the effect map of a record. The map is held as a plain Resource, so the
// kind beside it is what tells GetMapTexture how to treat it; the two must change together, and a
// null object sets the kind to none.
bool GFXMeshInstance::SetOverriddenMap(u32 slot, bool effect, Resource* object, u8 kind) {
    MaterialOverride* record = GetOverrideForWrite(slot);
    if (!record) return false;
    Resource*& map = effect ? record->pEffectMap : record->pBaseMap;
    // The new object first: it may be the one the record already holds.
    if (object) object->AddRef();
    // The old map goes after the new one is referenced, so setting the same object again leaves
    // its count unchanged instead of passing through 0.
    if (map) map->Release();
    map = object;
    (effect ? record->iEffectMapKind : record->iBaseMapKind) = object ? kind : u8(GFXMaterial::kTextureMapTypeNone);
    return true;
}

// The overloads differ in the kind they record, and the pointer's type picks it. A bare nullptr
// fits all of them and does not compile, so clearing a map takes a typed null pointer.
bool GFXMeshInstance::SetOverriddenBaseMap(u32 slot, GFXTexture* texture) {
    return SetOverriddenMap(slot, false, texture, GFXMaterial::kTextureMapTypeTexture);
}
bool GFXMeshInstance::SetOverriddenBaseMap(u32 slot, GFXTextureClip* clip) {
    return SetOverriddenMap(slot, false, clip, GFXMaterial::kTextureMapTypeTextureClip);
}
bool GFXMeshInstance::SetOverriddenBaseMap(u32 slot, GFXRenderMap* renderMap) {
    return SetOverriddenMap(slot, false, renderMap, GFXMaterial::kTextureMapTypeRenderMap);
}
bool GFXMeshInstance::SetOverriddenBaseMap(u32 slot, MOVMovie* movie) {
    return SetOverriddenMap(slot, false, movie, GFXMaterial::kTextureMapTypeMovie);
}
bool GFXMeshInstance::SetOverriddenBaseMap(u32 slot, GFXPixelMap* pixelMap) {
    return SetOverriddenMap(slot, false, pixelMap, GFXMaterial::kTextureMapTypePixelMap);
}
bool GFXMeshInstance::SetOverriddenEffectMap(u32 slot, GFXTexture* texture) {
    return SetOverriddenMap(slot, true, texture, GFXMaterial::kTextureMapTypeTexture);
}
bool GFXMeshInstance::SetOverriddenEffectMap(u32 slot, GFXTextureClip* clip) {
    return SetOverriddenMap(slot, true, clip, GFXMaterial::kTextureMapTypeTextureClip);
}
bool GFXMeshInstance::SetOverriddenEffectMap(u32 slot, GFXRenderMap* renderMap) {
    return SetOverriddenMap(slot, true, renderMap, GFXMaterial::kTextureMapTypeRenderMap);
}
bool GFXMeshInstance::SetOverriddenEffectMap(u32 slot, MOVMovie* movie) {
    return SetOverriddenMap(slot, true, movie, GFXMaterial::kTextureMapTypeMovie);
}
bool GFXMeshInstance::SetOverriddenEffectMap(u32 slot, GFXPixelMap* pixelMap) {
    return SetOverriddenMap(slot, true, pixelMap, GFXMaterial::kTextureMapTypePixelMap);
}

// Value and weight change together or not at all: the first write creates the record or fails, and
// once it has succeeded the second finds the record in place.
bool GFXMeshInstance::SetOverriddenOpacity(u32 slot, float value, float weight) {
    return SetOverrideField(slot, &MaterialOverride::fOpacity, value) &&
           SetOverrideField(slot, &MaterialOverride::fOpacityWeight, weight);
}

// The alpha reference is kept in the record's opacity threshold fields, separate from the opacity
// itself.
bool GFXMeshInstance::SetOverriddenAlphaRef(u32 slot, float value, float weight) {
    return SetOverrideField(slot, &MaterialOverride::fOpacityThreshold, value) &&
           SetOverrideField(slot, &MaterialOverride::fOpacityThresholdWeight, weight);
}

bool GFXMeshInstance::SetOverriddenEffectIntensity(u32 slot, float value, float weight) {
    return SetOverrideField(slot, &MaterialOverride::fEffectIntensity, value) &&
           SetOverrideField(slot, &MaterialOverride::fEffectIntensityWeight, weight);
}

// Like the other setters of this group, it changes this instance's record alone; the material,
// which other instances may share, is not touched.
bool GFXMeshInstance::SetAdditionalBaseMapUVOffset(u32 slot, const Vector2& offset) {
    return SetOverrideField(slot, &MaterialOverride::vBaseMapUVOffset, offset);
}

bool GFXMeshInstance::SetAdditionalBaseMapUVScale(u32 slot, const Vector2& scale) {
    return SetOverrideField(slot, &MaterialOverride::vBaseMapUVScale, scale);
}

bool GFXMeshInstance::SetAdditionalBaseMapUVRotation(u32 slot, const Vector3& rotation) {
    return SetOverrideField(slot, &MaterialOverride::vBaseMapUVRotation, rotation);
}

bool GFXMeshInstance::SetAdditionalEffectMapUVOffset(u32 slot, const Vector2& offset) {
    return SetOverrideField(slot, &MaterialOverride::vEffectMapUVOffset, offset);
}

bool GFXMeshInstance::SetAdditionalEffectMapUVScale(u32 slot, const Vector2& scale) {
    return SetOverrideField(slot, &MaterialOverride::vEffectMapUVScale, scale);
}

bool GFXMeshInstance::SetAdditionalEffectMapUVRotation(u32 slot, const Vector3& rotation) {
    return SetOverrideField(slot, &MaterialOverride::vEffectMapUVRotation, rotation);
}

// Runs from the last record to the first, so that removing one does not shift those still to be
// visited. The test before the decrement copes with an empty list: three records give the indices
// 2, 1 and 0, and none gives no pass at all.
void GFXMeshInstance::ClearOverrides() {
    for (u32 i = aMaterialOverrides.GetCount(); i-- > 0;) {
        MaterialOverride& record = aMaterialOverrides[i];
        // The record holds its maps as raw pointers, so their references are given back before it
        // is removed.
        if (record.pBaseMap) record.pBaseMap->Release();
        if (record.pEffectMap) record.pEffectMap->Release();
        aMaterialOverrides.RemoveAt(i, 1);
    }
}

// Unlike the writing counterpart, this does not create a record. After ClearOverrides the flag is
// still raised while the list is empty, and then the slot test is what answers null.
const GFXMeshInstance::MaterialOverride* GFXMeshInstance::GetOverrideForRead(u32 slot) const {
    if (!(iStateFlags & kStateFlagOverrides) || slot >= aMaterialOverrides.GetCount()) return nullptr;
    return &aMaterialOverrides[slot];
}

GFXTexture* GFXMeshInstance::GetOverriddenBaseMapTexture(u32 slot, float time) const {
    const MaterialOverride* record = GetOverrideForRead(slot);
    if (!record) return nullptr;
    // The time is handed on for maps whose picture depends on it, and the kind goes along because
    // the pointer alone is just a Resource.
    return GFXMaterial::GetMapTexture(record->pBaseMap, record->iBaseMapKind, time, true);
}

GFXTexture* GFXMeshInstance::GetOverriddenEffectMapTexture(u32 slot, float time) const {
    const MaterialOverride* record = GetOverrideForRead(slot);
    if (!record) return nullptr;
    return GFXMaterial::GetMapTexture(record->pEffectMap, record->iEffectMapKind, time, true);
}

// ---------------------------------------------------------------------------
// Per-instance streams

void GFXMeshInstance::SetStreamVB(Array<GFXVertexBuffer*, 0>& list, u32 slot, GFXVertexBuffer* buffer,
                                  u8 format, u8 stateFlag) {
    // A buffer of another format is ignored without a message. Null passes, since it means
    // emptying the slot.
    if (buffer && buffer->GetVertexFormat() != format) return;
    if (!GrowWithNulls(list, u64(slot) + 1)) return;
    GFXVertexBuffer*& entry = list[slot];
    // Also ends the call for a null in a slot that is already empty, though the list may have
    // grown to reach it.
    if (entry == buffer) return;
    if (entry) entry->Release();
    entry = buffer;
    if (buffer) {
        buffer->AddRef();
        iStateFlags |= stateFlag;
        return;
    }
    // The flag stands for the whole list, so it is lowered and then raised again if another slot
    // still holds a buffer. With buffers in slots 0 and 2, emptying slot 0 keeps the flag;
    // emptying slot 2 afterwards lowers it and frees the list.
    iStateFlags &= ~stateFlag;
    if (AnySlotHolds(list, list.GetCount()))
        iStateFlags |= stateFlag;
    else
        list.RemoveAll(true);
}

void GFXMeshInstance::SetColorVB(u32 slot, GFXVertexBuffer* buffer) {
    SetStreamVB(aColorVBs, slot, buffer, kColorStream.iFormat, kColorStream.iStateFlag);
}

void GFXMeshInstance::SetLightMapVB(u32 slot, GFXVertexBuffer* buffer) {
    SetStreamVB(aLightMapVBs, slot, buffer, kLightMapStream.iFormat, kLightMapStream.iStateFlag);
}

// Releases the streams but keeps the list's storage, whereas SetStreamVB frees it when the last
// slot is emptied.
void GFXMeshInstance::ClearColorVBs() {
    ReleaseAll(aColorVBs);
    iStateFlags &= ~kStateFlagColorVBs;
}

void GFXMeshInstance::ClearLightMapVBs() {
    ReleaseAll(aLightMapVBs);
    iStateFlags &= ~kStateFlagLightMapVBs;
}

// The flag is asked before the list, so entries left by a load that stopped half way, which does
// not raise the flag, are not handed out. The caller gets no reference of its own.
GFXVertexBuffer* GFXMeshInstance::GetColorVBForSlot(u32 slot) const {
    return (iStateFlags & kStateFlagColorVBs) ? SlotOf(aColorVBs, slot) : nullptr;
}

GFXVertexBuffer* GFXMeshInstance::GetLightMapVBForSlot(u32 slot) const {
    return (iStateFlags & kStateFlagLightMapVBs) ? SlotOf(aLightMapVBs, slot) : nullptr;
}

// Changes the slot's colours in place. With the packed value 80402010 in hexadecimal, red first
// and alpha last, keeping alpha alone gives 00000010 and the other mode gives 804020FF.
void GFXMeshInstance::RewriteColors(u32 slot, bool keepAlphaOnly) {
    GFXVertexBuffer* buffer = GetColorVBForSlot(slot);
    if (!buffer) return;
    const u8 offset = buffer->GetComponentOffset(GFXVertexBuffer::kComponentColor);
    if (offset == GFXVertexBuffer::kNoComponent) return;
    // Locked for reading as well as writing, because a part of every colour has to survive.
    if (!buffer->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return;
    u8* vertex = buffer->GetLockPointer();
    for (u32 v = 0; v < buffer->GetVertexCount(); ++v, vertex += buffer->GetStride()) {
        u8* color = vertex + offset;
        if (keepAlphaOnly)
            std::memset(color + kColorByteBlue, 0, kColorBytes - 1);
        else
            color[kColorByteAlpha] = kOpaqueAlpha;
    }
    buffer->Unlock();
}

void GFXMeshInstance::ClearColorVBColor(u32 slot) { RewriteColors(slot, true); }

// Makes the colours opaque: the alpha byte becomes 255, not 0.
void GFXMeshInstance::ClearColorVBAlpha(u32 slot) { RewriteColors(slot, false); }

void GFXMeshInstance::SetLightMapTexture(GFXTexture* texture) {
    if (texture == pLightMapTexture) return;
    if (pLightMapTexture) pLightMapTexture->Release();
    pLightMapTexture = texture;
    if (pLightMapTexture) pLightMapTexture->AddRef();
    iStateFlags |= kStateFlagLightMapTexture;
}

void GFXMeshInstance::ReleaseLightMapTexture() {
    if (pLightMapTexture) pLightMapTexture->Release();
    pLightMapTexture = nullptr;
    iStateFlags |= kStateFlagLightMapTexture;
}

// ---------------------------------------------------------------------------
// Runtime interleaved buffers

GFXVertexBuffer* GFXMeshInstance::GetRuntimeInterleavedVB(u32 slot) {
    // Returns the buffer to draw the subset with: the mesh's own one when there is nothing to
    // merge or merging fails, otherwise the cached merged one. The caller gets no reference, and
    // null means no mesh, no such subset or a subset without vertices.
    if (!pMesh || slot >= pMesh->GetSubsetCount()) return nullptr;
    GFXVertexBuffer* source = pMesh->GetSubsetAt(slot)->GetVB();
    if (!source) return nullptr;
    const bool secondSet =
        source->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord1) != GFXVertexBuffer::kNoComponent;
    // Lightmap coordinates alone do not call for a merged buffer; the lightmap texture state has
    // to be set as well.
    const bool lightMap = (iStateFlags & kStateFlagLightMapTexture) && GetLightMapVBForSlot(slot);
    if (!secondSet && !GetColorVBForSlot(slot) && !lightMap) return source;
    return BuildRuntimeInterleavedVB(slot) ? aRuntimeInterleavedVBs[slot] : source;
}

bool GFXMeshInstance::BuildRuntimeInterleavedVB(u32 slot) {
    if (!pMesh || slot >= pMesh->GetSubsetCount()) return false;
    GFXVertexBuffer* source = pMesh->GetSubsetAt(slot)->GetVB();
    if (!source || !GrowWithNulls(aRuntimeInterleavedVBs, u64(slot) + 1)) return false;
    // A buffer built earlier is kept as it is, so a change to the streams shows after
    // ClearRuntimeInterleavedVB has emptied the slot and the buffer is built again.
    if (aRuntimeInterleavedVBs[slot]) return true;

    GFXVertexBuffer* lightMap = GetLightMapVBForSlot(slot);
    GFXVertexBuffer* colors = GetColorVBForSlot(slot);
    bool secondSet =
        source->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord1) != GFXVertexBuffer::kNoComponent;
    const bool weights =
        source->GetComponentOffset(GFXVertexBuffer::kComponentWeights) != GFXVertexBuffer::kNoComponent;
    const GFXDevice* device = GetDevice();
    // Without multitexture there is no second stage for the extra sets to feed.
    if (!device || !device->oCaps.bMultitexture) {
        lightMap = nullptr;
        secondSet = false;
    }
    const bool reversed = device && device->bRequestReversedVertexFormats;
    // Chosen after the multitexture test, so that the layout has room for just the sets that are
    // really copied below.
    const u8 format = ChooseInterleavedFormat(weights, secondSet, lightMap != nullptr, reversed);

    GFXVertexBuffer* target = nullptr;
    if (!GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, source->GetVertexCount(), target)) {
        // Creation may fail after it has set the pointer, so the buffer is released if there is
        // one.
        if (target) target->Release();
        return false;
    }
    // The cache takes over the reference that came with the creation, which is why none is added
    // here.
    aRuntimeInterleavedVBs[slot] = target;
    if (!target->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return true;
    // The target stays locked across all three copies; each of them locks and unlocks its own
    // source and writes through the target's lock pointer.
    CopySourceVertices(*source, *target, secondSet, weights);
    if (colors) CopyColors(*colors, *target, device && device->bRequestSwappedRedBlueColors);
    // The lightmap goes behind the sets already taken: set 2 when the source's second set was
    // copied, otherwise set 1.
    if (lightMap) CopyLightMapCoords(*lightMap, *target, secondSet ? kLightMapSetAfterSecondSet : kLightMapSetAlone);
    target->Unlock();
    return true;
}

// Copies component by component, because the two layouts may differ in offsets and stride. The
// target must already be locked for writing. The source's own colours are not in the list; colours
// come from the instance's stream through CopyColors.
void GFXMeshInstance::CopySourceVertices(GFXVertexBuffer& source, GFXVertexBuffer& target, bool secondSet,
                                         bool weights) {
    if (!source.Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return;
    const u8* from = source.GetLockPointer();
    u8* to = target.GetLockPointer();
    const u32 count = source.GetVertexCount() < target.GetVertexCount() ? source.GetVertexCount()
                                                                        : target.GetVertexCount();
    for (u32 v = 0; v < count; ++v, from += source.GetStride(), to += target.GetStride()) {
        CopyComponent(source, from, target, to, GFXVertexBuffer::kComponentPosition, kVector3Bytes);
        CopyComponent(source, from, target, to, GFXVertexBuffer::kComponentNormal, kVector3Bytes);
        CopyComponent(source, from, target, to, GFXVertexBuffer::kComponentTexCoord0, kTexCoordBytes);
        if (secondSet) CopyComponent(source, from, target, to, GFXVertexBuffer::kComponentTexCoord1, kTexCoordBytes);
        // Joint indices travel with the weights, as a weight has no meaning without the joint it
        // belongs to.
        if (weights) {
            CopyComponent(source, from, target, to, GFXVertexBuffer::kComponentWeights, kWeightsBytes);
            CopyComponent(source, from, target, to, GFXVertexBuffer::kComponentJointIndices, kJointIndicesBytes);
        }
    }
    source.Unlock();
}

// Serves both the merging into an interleaved buffer and the plain duplication of a stream in
// CopyColorVBs, so neither offsets nor strides are taken to be equal. The target must already be
// locked for writing.
void GFXMeshInstance::CopyColors(GFXVertexBuffer& colors, GFXVertexBuffer& target, bool swapRedBlue) {
    const u8 fromOffset = colors.GetComponentOffset(GFXVertexBuffer::kComponentColor);
    const u8 toOffset = target.GetComponentOffset(GFXVertexBuffer::kComponentColor);
    if (fromOffset == GFXVertexBuffer::kNoComponent || toOffset == GFXVertexBuffer::kNoComponent) return;
    if (!colors.Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return;
    // A stream shorter than the subset (set by hand, not loaded) is read only as far as it goes.
    const u32 count = colors.GetVertexCount() < target.GetVertexCount() ? colors.GetVertexCount()
                                                                        : target.GetVertexCount();
    const u8* from = colors.GetLockPointer() + fromOffset;
    u8* to = target.GetLockPointer() + toOffset;
    for (u32 v = 0; v < count; ++v, from += colors.GetStride(), to += target.GetStride()) {
        std::memcpy(to, from, kColorBytes);
        if (swapRedBlue) {
            // Both bytes are read from the source, which the copy did not change, so no temporary
            // is needed. Memory bytes 10 20 40 80 become 10 80 40 20: red and blue change places
            // while alpha and green stay.
            to[kColorByteRed] = from[kColorByteBlue];
            to[kColorByteBlue] = from[kColorByteRed];
        }
    }
    colors.Unlock();
}

// Copies set 0 of the lightmap stream into the given set of the target, which the caller must have
// locked for writing.
void GFXMeshInstance::CopyLightMapCoords(GFXVertexBuffer& lightMap, GFXVertexBuffer& target, u8 set) {
    const u8 fromOffset = lightMap.GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
    // Relies on the texture-coordinate components being numbered one after another from set 0.
    const u8 toOffset = target.GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0 + set);
    if (fromOffset == GFXVertexBuffer::kNoComponent || toOffset == GFXVertexBuffer::kNoComponent) return;
    if (!lightMap.Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return;
    const u32 count = lightMap.GetVertexCount() < target.GetVertexCount() ? lightMap.GetVertexCount()
                                                                          : target.GetVertexCount();
    const u8* from = lightMap.GetLockPointer() + fromOffset;
    u8* to = target.GetLockPointer() + toOffset;
    for (u32 v = 0; v < count; ++v, from += lightMap.GetStride(), to += target.GetStride())
        std::memcpy(to, from, kTexCoordBytes);
    lightMap.Unlock();
    // Recorded once the coordinates are in place; on the early returns above, the target is not
    // told of a lightmap set.
    target.SetLightMapTexCoordSet(set);
}

// Empties one slot of the cache, so that the next request builds the buffer from the current
// streams. An unknown or empty slot is ignored.
void GFXMeshInstance::ClearRuntimeInterleavedVB(u32 slot) {
    if (slot >= aRuntimeInterleavedVBs.GetCount() || !aRuntimeInterleavedVBs[slot]) return;
    aRuntimeInterleavedVBs[slot]->Release();
    aRuntimeInterleavedVBs[slot] = nullptr;
}

void GFXMeshInstance::ClearRuntimeInterleavedVBs() {
    ReleaseAll(aRuntimeInterleavedVBs);
    aRuntimeInterleavedVBs.RemoveAll(true);
}

// ---------------------------------------------------------------------------
// Whole instance

void GFXMeshInstance::Optimize() {
    // Without a mesh there are no subsets to compare the streams with, so everything is kept.
    if (!pMesh) return;
    const u32 subsetCount = pMesh->GetSubsetCount();
    for (u32 i = 0; i < subsetCount; ++i) OptimizeSlot(i);
    // Just the slots the mesh has are looked at: a stream in slot 5 does not keep the list alive
    // on a mesh of four subsets.
    if (subsetCount == 0 || !AnySlotHolds(aColorVBs, subsetCount)) ClearColorVBs();
    if (subsetCount == 0 || !AnySlotHolds(aLightMapVBs, subsetCount)) {
        ClearLightMapVBs();
        // The texture goes with the last lightmap coordinates, since without coordinates there is
        // nothing to place it by.
        ReleaseLightMapTexture();
    }
}

// Decides by the slot's material which streams stay. Colours whose count differs from the subset's
// are dropped. Pre-lighting other than type 2 keeps the colours and makes them opaque, a
// vertex-colour effect without it keeps their alpha alone, and any other slot, one without a
// material included, loses them. The buffers are changed in place, so what is dropped here is gone
// for good.
void GFXMeshInstance::OptimizeSlot(u32 slot) {
    const GFXMaterial* material = SlotOf(aMaterials, slot);
    const bool preLit = HasMaterialFlag(material, GFXMaterial::kFlagPreLightingReceiver);
    // The type 2 flag counts only together with the receiver flag; alone it keeps no lightmap
    // coordinates.
    const bool preLitType2 = preLit && HasMaterialFlag(material, GFXMaterial::kFlagPreLightingType2);
    const bool vertexColorEffect = material && material->GetTextureEffectType() == kTextureEffectTypeVertexColors;
    const GFXVertexBuffer* subsetVB = pMesh->GetSubsetAt(slot)->GetVB();
    const GFXVertexBuffer* colors = GetColorVBForSlot(slot);

    if (subsetVB && colors && subsetVB->GetVertexCount() != colors->GetVertexCount())
        SetColorVB(slot, nullptr);
    else if (preLit && !preLitType2) {
        // Colours under a vertex-colour effect feed the effect: their alpha stays as it is.
        if (!vertexColorEffect) ClearColorVBAlpha(slot);
    } else if (vertexColorEffect)
        ClearColorVBColor(slot);
    else
        SetColorVB(slot, nullptr);
    // Lightmap coordinates belong to type 2 pre-lighting, so they are decided apart from the
    // colours above.
    if (!preLitType2) SetLightMapVB(slot, nullptr);
}

// Takes over flags, opacity, mesh, materials and colour streams. Overrides and lightmap data are
// not copied; this instance keeps its own. Copying from itself succeeds without doing anything,
// which matters because the steps below clear lists before reading the source.
bool GFXMeshInstance::Copy(const GFXMeshInstance* source) {
    if (!source) return false;
    if (source == this) return true;
    iInstanceFlags = source->iInstanceFlags;
    iOpacity = source->iOpacity;
    SetMesh(source->pMesh);
    CopyMaterials(*source);
    CopyColorVBs(*source);
    return true;
}

void GFXMeshInstance::CopyMaterials(const GFXMeshInstance& source) {
    const u32 count = source.aMaterials.GetCount();
    // With equal counts the slots are exchanged one by one, and those that already hold the same
    // material cost nothing.
    if (count == aMaterials.GetCount()) {
        for (u32 i = 0; i < count; ++i) SetMaterial(i, source.aMaterials[i]);
        return;
    }
    ClearMaterials();
    if (!GrowWithNulls(aMaterials, count)) return;
    for (u32 i = 0; i < count; ++i) {
        // Written straight into the slot with a reference added, past SetMaterial, because the
        // shadow counts are taken from the source as a whole below.
        aMaterials[i] = source.aMaterials[i];
        if (aMaterials[i]) aMaterials[i]->AddRef();
    }
    iDynShadowCasterCount = source.iDynShadowCasterCount;
    iDynShadowReceiverCount = source.iDynShadowReceiverCount;
}

// Duplicates the buffers instead of sharing them: Optimize rewrites colours in place, so a shared
// buffer would change the source's colours too.
void GFXMeshInstance::CopyColorVBs(const GFXMeshInstance& source) {
    ClearColorVBs();
    const u32 count = source.aColorVBs.GetCount();
    if (!GrowWithNulls(aColorVBs, count)) return;
    for (u32 i = 0; i < count; ++i) {
        GFXVertexBuffer* from = source.aColorVBs[i];
        // The slot stays null rather than being left out, so that the numbers still match the
        // mesh's subsets.
        if (!from) continue;
        GFXVertexBuffer* copy = nullptr;
        // A failed creation or lock still hands its buffer (if any) to the slot, uncopied.
        if (GFXVertexBuffer::Create(from->GetVertexFormat(), from->GetUsage(), from->GetVertexCount(), copy) &&
            copy->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
            // No red-blue swap here: streams keep their own byte order, and the swap is applied
            // when an interleaved buffer is built.
            CopyColors(*from, *copy, false);
            copy->Unlock();
        }
        aColorVBs[i] = copy;
    }
    // Raised by the number of slots, even if all of them are empty; the getters then answer null
    // from the slot itself.
    if (count) iStateFlags |= kStateFlagColorVBs;
}

// ---------------------------------------------------------------------------
// Object records

bool GFXMeshInstance::Load(File& file, u8 version) {
    // Reset here because ReadSlotCount and LoadStreamSlot raise it. The results of the steps below
    // are not looked at: an unknown mesh or material leaves its place empty without failing the
    // load, while a damaged record or a read error does fail it.
    bDamagedRecord = false;
    LoadFlagsAndOpacity(file, version);
    if (version >= kVersionWithMesh) LoadMesh(file, version);
    LoadMaterials(file, version);
    LoadColorVBs(file, version);
    LoadLightMapVBs(file, version);
    if (version <= kLastVersionWithPreLitAnalysis) {
        // Must come before Optimize, which would drop the colours of a material not yet marked as
        // receiving pre-lighting.
        MarkPreLitMaterials();
        Optimize();
    }
    const GFXDevice* device = GetDevice();
    if (pMesh && device && device->bRequestRuntimeInterleavedVBs) {
        // Builds the merged buffers now, so that the first drawing finds them in the cache.
        for (u32 i = 0; i < pMesh->GetSubsetCount(); ++i) GetRuntimeInterleavedVB(i);
    }
    if (file.HasReadError()) bDamagedRecord = true;
    if (bDamagedRecord) Log::Error(kLogCategoryLoadSave, "Mesh instance record is damaged");
    return !bDamagedRecord;
}

// Reads the fields that stand outside any section, so each version must consume exactly the bytes
// it stored or everything after it is misread. Versions below 9 have no opacity, and the instance
// keeps the value it had.
void GFXMeshInstance::LoadFlagsAndOpacity(File& file, u8 version) {
    if (version >= kVersionWithFlags) {
        file >> iInstanceFlags;
        if (version <= kLastVersionWithOldFlags) iInstanceFlags &= kOldRecordInstanceFlagMask;
    }
    u8 skipped = 0;
    if (version >= kVersionWithOpacityByte) {
        file >> iOpacity;
        if (version <= kLastVersionWithSkippedByte) file >> skipped;
        if (version <= kLastVersionWithTwoSkippedBytes) file >> skipped;
    } else if (version >= kFirstVersionWithFloatOpacity && version <= kLastVersionWithFloatOpacity) {
        float opacity = 0.0f;
        float unused = 0.0f;
        // The second float is read just to move past it.
        file >> opacity >> unused;
        iOpacity = OpacityByteFromFloat(opacity);
    }
}

// Reads the count at the head of a slot list. A false result means a read error or a count that
// cannot be true, and the latter also marks the whole record as damaged.
bool GFXMeshInstance::ReadSlotCount(File& file, u32& count) {
    file >> count;
    if (file.HasReadError()) return false;
    // Checked before anything is reserved: a count the section cannot hold is damage, not a request for memory.
    if (u64(count) * kMinSlotBytes > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Mesh instance slot count %u exceeds the %u bytes left", count,
                    file.GetReadableSize());
        bDamagedRecord = true;
        return false;
    }
    return true;
}

bool GFXMeshInstance::LoadMesh(File& file, u8 version) {
    if (version < kVersionWithMesh) return true;
    if (!file.BeginReadSection()) {
        // The section is ended even when its beginning failed; the other loaders keep the same
        // pairing.
        file.EndReadSection();
        return false;
    }
    String name;
    file >> name;
    bool found = true;
    if (file.HasReadError()) {
        found = false;
    } else if (name.IsEmpty()) {
        // Not a failure: SaveMesh writes an empty name for an instance without a mesh. The mesh
        // set before the load, if any, stays.
        Log::Warning(kLogCategoryLoadSave, "Trying to load a mesh instance with empty mesh name");
    } else {
        Resource* mesh = FetchResource(Resource::kTypeMesh, name);
        if (mesh) {
            SetMesh(static_cast<GFXMesh*>(mesh));
            // SetMesh has taken its own reference, so the factory's one is given back.
            mesh->Release();
        } else {
            Log::Warning(kLogCategoryLoadSave, "Trying to load a mesh instance with unknown mesh name");
            found = false;
        }
    }
    file.EndReadSection();
    return found;
}

bool GFXMeshInstance::LoadMaterials(File& file, u8 version) {
    // Cleared before the version test, so a record too old to hold materials leaves none behind.
    ClearMaterials();
    if (version < kVersionWithSections) return true;
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return false;
    }
    u32 count = 0;
    bool loaded = ReadSlotCount(file, count);
    if (loaded) {
        aMaterials.RemoveAll(true);
        // Room for the whole list is reserved at once, after ReadSlotCount has checked the count,
        // so a lack of memory shows before the first slot is read.
        if (count && !aMaterials.Grow(count)) {
            Log::ErrorF(kLogCategoryLoadSave, "Not enough memory for %u mesh instance materials", count);
            loaded = false;
        }
    }
    for (u32 i = 0; loaded && i < count; ++i) {
        GFXMaterial* material = LoadMaterialSlot(file);
        if (file.HasReadError()) {
            // Not yet in the list, so nobody else would give this reference back.
            if (material) material->Release();
            loaded = false;
            break;
        }
        // The list takes over the factory's reference, so none is added. An empty slot is stored
        // as null to keep the slot numbers in step with the subsets.
        aMaterials.Add(material);
        CountDynShadows(material, +1);
    }
    file.EndReadSection();
    return loaded;
}

// Reads one slot and hands its reference to the caller. Null stands for an empty slot, an empty or
// unknown name and a read error alike, so the caller has to ask the file which it was.
GFXMaterial* GFXMeshInstance::LoadMaterialSlot(File& file) {
    u8 marker = kSlotMarkerEmpty;
    file >> marker;
    if (marker != kSlotMarkerPresent) return nullptr;
    String name;
    file >> name;
    if (file.HasReadError()) return nullptr;
    if (name.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Null material name, discarding it.");
        return nullptr;
    }
    Resource* material = FetchResource(Resource::kTypeMaterial, name);
    if (!material) Log::WarningF(kLogCategoryLoadSave, "Invalid material '%s', discarding it.", name.CStr());
    // The cast holds because the lookup gives null for a resource of another type, and a null
    // pointer stays null.
    return static_cast<GFXMaterial*>(material);
}

bool GFXMeshInstance::LoadColorVBs(File& file, u8 version) {
    ClearColorVBs();
    if (version >= kVersionWithSections) {
        if (!file.BeginReadSection()) {
            file.EndReadSection();
            return false;
        }
        // The result is kept rather than returned at once, so that the section is closed on
        // failure too.
        const bool loaded = LoadStreamVBs(file, aColorVBs, kColorStream);
        file.EndReadSection();
        return loaded;
    }
    // Older records keep the colour list outside any section.
    return LoadStreamVBs(file, aColorVBs, kColorStream);
}

bool GFXMeshInstance::LoadLightMapVBs(File& file, u8 version) {
    if (version < kVersionWithLightMaps) return true;
    ClearLightMapVBs();
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return false;
    }
    const bool loaded = LoadStreamVBs(file, aLightMapVBs, kLightMapStream);
    file.EndReadSection();
    return loaded;
}

// Reads a count and that many slots into the list. On failure the slots read so far stay in the
// list but the state flag is not raised, so the getters do not hand them out.
bool GFXMeshInstance::LoadStreamVBs(File& file, Array<GFXVertexBuffer*, 0>& list, const StreamKind& kind) {
    u32 count = 0;
    if (!ReadSlotCount(file, count)) return false;
    list.RemoveAll(true);
    if (count && !list.Grow(count)) {
        Log::ErrorF(kLogCategoryLoadSave, "Not enough memory for %u mesh instance buffers", count);
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        GFXVertexBuffer* buffer = LoadStreamSlot(file, i, kind);
        // Stops at the first damage, since the slots behind it would be read from the wrong place.
        // The buffer in hand is in no list yet and is released.
        if (file.HasReadError() || bDamagedRecord) {
            if (buffer) buffer->Release();
            return false;
        }
        list.Add(buffer);
    }
    if (count) iStateFlags |= kind.iStateFlag;
    return true;
}

namespace {

// A stream buffer of no vertices colours nothing and cannot be written back (an empty buffer refuses to be saved):
// its slot is read as an empty one, so that a record read whole also writes whole.
GFXVertexBuffer* KeptIfNotEmpty(GFXVertexBuffer* buffer) {
    if (buffer->GetVertexCount() != 0) return buffer;
    // Consumes the caller's reference, so the buffer must not be used after a null result.
    buffer->Release();
    return nullptr;
}

}  // namespace

// Reads one slot and checks its buffer against the mesh. Null alone does not mean damage; the
// caller tells the cases apart by the read error and the damage mark. Without a mesh there is
// nothing to compare with, and the buffer is kept as stored.
GFXVertexBuffer* GFXMeshInstance::LoadStreamSlot(File& file, u32 slot, const StreamKind& kind) {
    u8 marker = kSlotMarkerEmpty;
    file >> marker;
    if (marker != kSlotMarkerPresent) return nullptr;
    const char* meshName = pMesh ? pMesh->GetName().CStr() : "";
    GFXVertexBuffer* buffer = nullptr;
    bool loaded = GFXVertexBuffer::CreateEmpty(buffer);
    if (loaded && !buffer->Load(file)) {
        // A block the reader refused leaves the cursor where nothing after it can be trusted.
        bDamagedRecord = true;
        loaded = false;
    }
    // A stream of another layout would be read where its components are not.
    if (!loaded || buffer->GetVertexFormat() != kind.iFormat) {
        Log::WarningF(kLogCategoryLoadSave, kind.pLoadWarning, meshName);
        if (buffer) buffer->Release();
        return nullptr;
    }
    if (!pMesh) return KeptIfNotEmpty(buffer);
    // Checked after the block has been read, so that the cursor stands at the next slot although
    // this buffer is discarded.
    if (slot >= pMesh->GetSubsetCount()) {
        Log::WarningF(kLogCategoryLoadSave, kind.pDiscardedWarning, meshName);
        buffer->Release();
        return nullptr;
    }
    const GFXVertexBuffer* subsetVB = pMesh->GetSubsetAt(slot)->GetVB();
    if (subsetVB && subsetVB->GetVertexCount() != buffer->GetVertexCount()) {
        Log::WarningF(kLogCategoryLoadSave, kind.pFixedWarning, meshName);
        // Fitted to the subset rather than dropped: a stream of 24 vertices on a subset of 30 is
        // resized to 30.
        if (!buffer->Resize(subsetVB->GetVertexCount())) {
            buffer->Release();
            return nullptr;
        }
    }
    return KeptIfNotEmpty(buffer);
}

// Works out the pre-lighting marks that records up to version 23 lack, from the colours
// themselves. Lists may differ in length, so just the slots present in both are looked at.
void GFXMeshInstance::MarkPreLitMaterials() {
    const u32 count = aColorVBs.GetCount() < aMaterials.GetCount() ? aColorVBs.GetCount() : aMaterials.GetCount();
    for (u32 i = 0; i < count; ++i) {
        GFXMaterial* material = aMaterials[i];
        GFXVertexBuffer* colors = aColorVBs[i];
        // A material that receives dynamic lighting is left as it is, whatever its colours hold.
        if (!material || !colors || HasMaterialFlag(material, GFXMaterial::kFlagDynLightingReceiver)) continue;
        bool hasColor = false;
        bool hasAlpha = false;
        // Colours that carry nothing but alpha are no sign of pre-lighting.
        if (!colors->AnalyzeColorValues(hasColor, hasAlpha) || !hasColor) continue;
        material->SetPreLightingReceiver(true);
        material->SetPreLightingType(kPreLightingType1);
        // The material is a shared resource, so the marks reach every instance that uses it;
        // flagging it as modified records that it no longer matches its stored form.
        material->SetFlags(Resource::kFlagModified);
    }
}

// Saving is not neutral: Optimize and the trimming below drop streams and slots from the living
// instance as well.
bool GFXMeshInstance::Save(File& file) {
    Optimize();
    // The opacity is followed by no spare bytes, which is the layout read from version 15 on.
    file << iInstanceFlags << iOpacity;
    bool saved = SaveMesh(file);
    // The call stands before the test of the earlier result, so every part is still attempted
    // after one has failed.
    saved = SaveMaterials(file) && saved;
    saved = SaveColorVBs(file) && saved;
    saved = SaveLightMapVBs(file) && saved;
    return saved && !file.HasWriteError();
}

bool GFXMeshInstance::SaveMesh(File& file) {
    if (!file.BeginWriteSection()) return false;
    // The empty name of an instance without a mesh is accepted by LoadMesh.
    file << (pMesh ? pMesh->GetNameForSave() : String());
    return file.EndWriteSection();
}

bool GFXMeshInstance::SaveMaterials(File& file) {
    if (!file.BeginWriteSection()) return false;
    if (pMesh) {
        const u32 subsetCount = pMesh->GetSubsetCount();
        while (aMaterials.GetCount() > subsetCount) {
            // Emptied through SetMaterial before removal, so that the reference and the shadow
            // counts are settled.
            SetMaterial(aMaterials.GetCount() - 1, nullptr);
            aMaterials.RemoveAt(aMaterials.GetCount() - 1, 1);
        }
    }
    // Written after the trimming, because the loader reads exactly this many slots.
    file << aMaterials.GetCount();
    for (u32 i = 0; i < aMaterials.GetCount(); ++i) {
        const String name = aMaterials[i] ? aMaterials[i]->GetNameForSave() : String();
        // A material without a name could not be found again, so its slot is written as empty,
        // like a null one.
        if (name.IsEmpty())
            file << kSlotMarkerEmpty;
        else
            file << kSlotMarkerPresent << name;
    }
    return file.EndWriteSection();
}

bool GFXMeshInstance::SaveColorVBs(File& file) { return SaveStreamVBs(file, aColorVBs, kColorStream); }

bool GFXMeshInstance::SaveLightMapVBs(File& file) { return SaveStreamVBs(file, aLightMapVBs, kLightMapStream); }

// Writes either stream list in the form LoadStreamVBs reads. Slots beyond the mesh's subsets are
// released first, as the loader would discard them; without a mesh the whole list is written.
bool GFXMeshInstance::SaveStreamVBs(File& file, Array<GFXVertexBuffer*, 0>& list, const StreamKind& kind) {
    if (!file.BeginWriteSection()) return false;
    if (pMesh) {
        const u32 subsetCount = pMesh->GetSubsetCount();
        while (list.GetCount() > subsetCount) {
            GFXVertexBuffer* last = list[list.GetCount() - 1];
            if (last) last->Release();
            list.RemoveAt(list.GetCount() - 1, 1);
        }
    }
    file << list.GetCount();
    for (u32 i = 0; i < list.GetCount(); ++i) {
        if (!list[i]) {
            file << kSlotMarkerEmpty;
            continue;
        }
        file << kSlotMarkerPresent;
        if (!list[i]->Save(file)) {
            Log::Warning(kLogCategoryLoadSave, kind.pSaveWarning);
            // The section is closed before giving up, so that the parts Save writes afterwards do
            // not land inside it.
            file.EndWriteSection();
            return false;
        }
    }
    return file.EndWriteSection();
}

}  // namespace EngineCore
}  // namespace Veltane
