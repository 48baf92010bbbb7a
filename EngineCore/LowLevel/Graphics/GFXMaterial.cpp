#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include <atomic>
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/LowLevel/Graphics/GFXMaterial";

// Revisions are drawn from one counter for all materials: a material made where a freed one lived, or changed
// back to an earlier state, never shows a revision seen before.
std::atomic<u64> sNextRevision{1};

// Defaults of a new material.
const u32 kDefaultFlags = GFXMaterial::kFlagDepthWrite;
const u32 kDefaultFlags2 = GFXMaterial::kFlag2ZShellForTransparency;
const u8 kDefaultFilteringMode = 1;
const u8 kDefaultExtraByte1 = 127;
const u8 kDefaultShininess = 128;
const u8 kDefaultOpacity = 255;
const GFXColor kDefaultEmissiveColor = 0x000000FF;
const GFXColor kDefaultAmbientColor = 0x3F3F3FFF;
const GFXColor kDefaultDiffuseColor = 0x7F7F7FFF;
const GFXColor kDefaultSpecularColor = 0x000000FF;
const GFXColor kDefaultFifthColor = 0x00000000;
const float kDefaultEffectParameter = 1.0f;
const float kDefaultExtraFloat = 1.0f;

// The versions at which fields of the file appeared or changed.
const u8 kFirstVersionWithModes = 4;           // addressing and filtering modes
const u8 kFirstVersionWithEffectType = 6;      // the effect type replaced an obsolete word
const u8 kFirstVersionWithModifiers = 7;       // mapping modifier records
const u8 kFirstVersionWithCurrentEffects = 8;  // earlier effect types were stored one less
const u8 kFirstVersionWithMappingType = 9;
const u8 kFirstVersionWithActiveWaves = 10;
const u8 kFirstVersionWithExtraByte1 = 11;
const u8 kFirstVersionWithByteSettings = 12;   // shininess and opacity as bytes, the second extra byte, and depth
                                                // write left to the flag word
const u8 kFirstVersionWithEffectParameters = 14;
const u8 kFirstVersionWithOpacityThreshold = 15;
const u8 kFirstVersionWithExtraFloat = 16;
const u8 kFirstVersionWithExtraByte3 = 17;
const u8 kFirstVersionWithFifthColor = 18;
const u8 kFirstVersionWithOwnIntensities = 19;  // earlier files reset the intensity of most effects
const u8 kFirstVersionWithFlags2 = 20;

// Bits of the flag words that say what the material holds rather than how it draws: the kinds of the slots and
// the presence of the modifiers. A file's flag words never set them directly; the slots and modifiers it fills do.
const u32 kHoldingFlags = GFXMaterial::kFlagBaseMapTexture | GFXMaterial::kFlagEffectMapTexture |
                          GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagSpecularMapTexture |
                          GFXMaterial::kFlagBaseMapModifier | GFXMaterial::kFlagEffectMapModifier |
                          GFXMaterial::kFlagBaseMapClip | GFXMaterial::kFlagEffectMapClip |
                          GFXMaterial::kFlagNormalMapClip | GFXMaterial::kFlagSpecularMapClip |
                          GFXMaterial::kFlagBaseRenderMap | GFXMaterial::kFlagEffectRenderMap |
                          GFXMaterial::kFlagBaseMapMovie;
const u32 kHoldingFlags2 = GFXMaterial::kFlag2BasePixelMap | GFXMaterial::kFlag2EffectMapMovie |
                           GFXMaterial::kFlag2EffectPixelMap;

// The modifier bit of the base and effect slots.
const u32 kModifierFlags[2] = {GFXMaterial::kFlagBaseMapModifier, GFXMaterial::kFlagEffectMapModifier};

// Reads the fixed fields of a binary file in place, field by field as the file itself would (a field past the end
// of the data reads as 0 and every later one too), then moves the file past them in one step: the settings of every
// material load cost a few moves instead of a call per byte.
class FieldCursor {
public:
    explicit FieldCursor(File& file) : rFile(file), iAt(0), bShort(false) { pBytes = file.PeekBytes(iSize); }
    FieldCursor& operator>>(u8& value) {
        u8 byte[1];
        Take(byte);
        value = byte[0];
        return *this;
    }
    FieldCursor& operator>>(u32& value) {
        u8 b[4];
        Take(b);
        value = u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24;
        return *this;
    }
    FieldCursor& operator>>(float& value) {
        u32 bits = 0;
        *this >> bits;
        std::memcpy(&value, &bits, sizeof(value));
        return *this;
    }
    // Reads a colour, stored red, green, blue, alpha, unlike the alpha-first stream form of a packed colour.
    GFXColor ReadColor() {
        u8 b[4];
        if (iSize - iAt >= sizeof(b)) {
            std::memcpy(b, pBytes + iAt, sizeof(b));
            iAt += sizeof(b);
        } else {
            // A cut colour keeps the channels before the cut, as byte reads would.
            for (u8& channel : b) *this >> channel;
        }
        return MakeGFXColor(b[0], b[1], b[2], b[3]);
    }
    // Moves the file past the fields read; a field that ran past the end raises the file's read error.
    void Finish() {
        rFile.SkipBytes(iAt);
        if (bShort) rFile.SkipBytes(1);
    }

private:
    template <u32 N>
    void Take(u8 (&out)[N]) {
        if (iSize - iAt >= N) {
            std::memcpy(out, pBytes + iAt, N);
            iAt += N;
            return;
        }
        std::memset(out, 0, N);
        iAt = iSize;
        bShort = true;
    }

    File& rFile;
    const u8* pBytes;
    u32 iSize;
    u32 iAt;
    bool bShort;
};

void WriteColor(File& file, GFXColor color) {
    file << GetGFXColorRed(color) << GetGFXColorGreen(color) << GetGFXColorBlue(color) << GetGFXColorAlpha(color);
}

// Older files store shininess and opacity as floats from 0 to 1.
u8 ReadUnitFloatAsByte(FieldCursor& in) {
    float value = 0.0f;
    in >> value;
    return GFXColorChannelFromFloat(value);
}

// Normal and specular maps only serve per-pixel lighting: the player loads them only where the device runs
// fragment programs, while the editor always keeps them so that saving does not lose them.
bool WantsPerPixelMaps() {
    const Kernel* kernel = Kernel::GetInstance();
    if (kernel->GetMode() == Kernel::kModeEditor) return true;
    return kernel->pGFXDevice && kernel->pGFXDevice->oCaps.bFragmentPrograms;
}

// Appends a reference unless an equal one is there, when the filter takes its type and, if asked, the resource
// was modified.
bool AddReference(const Resource* resource, Resource::Type type, Resource::Type filter,
                  Array<ResourceRef, 0>& references, bool onlyModified) {
    if (filter != Resource::kTypeAll && filter != type) return false;
    if (onlyModified && !resource->HasBeenModified()) return false;
    return references.AddIfNotPresent(ResourceRef{static_cast<u8>(type), resource->GetName()});
}

}  // namespace

const GFXMaterial::MapRow GFXMaterial::kMapRows[kMapRowCount] = {
    {kSlotBase, kTextureMapTypeTexture, 0, kFlagBaseMapTexture, kTypeTexture, "Could not load texture : '%s'"},
    {kSlotBase, kTextureMapTypeTextureClip, 0, kFlagBaseMapClip, kTypeTextureClip,
     "Could not load texture clip : '%s'"},
    {kSlotBase, kTextureMapTypeRenderMap, 0, kFlagBaseRenderMap, kTypeRenderMap, "Could not load render map : '%s'"},
    {kSlotBase, kTextureMapTypePixelMap, 1, kFlag2BasePixelMap, kTypePixelMap, "Could not load pixel map : '%s'"},
    {kSlotBase, kTextureMapTypeMovie, 0, kFlagBaseMapMovie, kTypeMovie, "Could not load movie : '%s'"},
    {kSlotEffect, kTextureMapTypeTexture, 0, kFlagEffectMapTexture, kTypeTexture, "Could not load texture : '%s'"},
    {kSlotEffect, kTextureMapTypeTextureClip, 0, kFlagEffectMapClip, kTypeTextureClip,
     "Could not load texture clip : '%s'"},
    {kSlotEffect, kTextureMapTypeRenderMap, 0, kFlagEffectRenderMap, kTypeRenderMap,
     "Could not load render map : '%s'"},
    {kSlotEffect, kTextureMapTypePixelMap, 1, kFlag2EffectPixelMap, kTypePixelMap, "Could not load pixel map : '%s'"},
    {kSlotEffect, kTextureMapTypeMovie, 1, kFlag2EffectMapMovie, kTypeMovie, "Could not load movie : '%s'"},
    {kSlotNormal, kTextureMapTypeTexture, 0, kFlagNormalMapTexture, kTypeTexture, "Could not load texture : '%s'"},
    {kSlotNormal, kTextureMapTypeTextureClip, 0, kFlagNormalMapClip, kTypeTextureClip,
     "Could not load texture clip : '%s'"},
    {kSlotSpecular, kTextureMapTypeTexture, 0, kFlagSpecularMapTexture, kTypeTexture,
     "Could not load texture : '%s'"},
    {kSlotSpecular, kTextureMapTypeTextureClip, 0, kFlagSpecularMapClip, kTypeTextureClip,
     "Could not load texture clip : '%s'"},
};

// ---------------------------------------------------------------------------
// Lifecycle

GFXMaterial::GFXMaterial()
    : Resource(kTypeMaterial),
      iMaterialFlags(kDefaultFlags),
      iMaterialFlags2(kDefaultFlags2),
      iTextureAddressingMode(0),
      iTextureFilteringMode(kDefaultFilteringMode),
      iTextureEffectType(kTextureEffectTypeDefault),
      iExtraByte1(kDefaultExtraByte1),
      iExtraByte2(0),
      iShininess(kDefaultShininess),
      iOpacity(kDefaultOpacity),
      iOpacityThreshold(0),
      iEmissiveColor(kDefaultEmissiveColor),
      iAmbientColor(kDefaultAmbientColor),
      iDiffuseColor(kDefaultDiffuseColor),
      iSpecularColor(kDefaultSpecularColor),
      iFifthColor(kDefaultFifthColor),
      apMaps{},
      apModifiers{},
      afTextureEffectParameters{kDefaultEffectParameter, kDefaultEffectParameter, kDefaultEffectParameter,
                                kDefaultEffectParameter},
      fExtraFloat(kDefaultExtraFloat),
      iExtraByte3(0),
      iRevision(sNextRevision.fetch_add(1, std::memory_order_relaxed)) {
    SetFlags(kFlagCanBeSaved);
}

GFXMaterial::~GFXMaterial() {
    EmptySlots();
    DestroyModifier(kSlotBase);
    DestroyModifier(kSlotEffect);
}

bool GFXMaterial::Create(GFXMaterial*& resource) {
    resource = new GFXMaterial;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate material");
    return resource != nullptr;
}

// ---------------------------------------------------------------------------
// Switches

void GFXMaterial::Touch() { iRevision = sNextRevision.fetch_add(1, std::memory_order_relaxed); }

void GFXMaterial::SetFlag(u32 mask, bool on) { Assign(iMaterialFlags, on ? (iMaterialFlags | mask) : (iMaterialFlags & ~mask)); }

void GFXMaterial::SetUseSharpDynLighting(bool on) { SetFlag(kFlagSharpDynLighting, on); }
void GFXMaterial::SetUseDepthWrite(bool on) { SetFlag(kFlagDepthWrite, on); }
void GFXMaterial::SetUseAdditiveBlending(bool on) { SetFlag(kFlagAdditiveBlending, on); }
void GFXMaterial::SetDoubleSided(bool on) { SetFlag(kFlagDoubleSided, on); }
void GFXMaterial::SetUseFog(bool on) { SetFlag(kFlagFog, on); }
void GFXMaterial::SetPreLightingReceiver(bool on) { SetFlag(kFlagPreLightingReceiver, on); }
void GFXMaterial::SetDynLightingReceiver(bool on) { SetFlag(kFlagDynLightingReceiver, on); }
void GFXMaterial::SetDynLightingShadowCaster(bool on) { SetFlag(kFlagDynLightingShadowCaster, on); }
void GFXMaterial::SetDynLightingShadowReceiver(bool on) { SetFlag(kFlagDynLightingShadowReceiver, on); }
void GFXMaterial::SetPreLightingShadowCaster(bool on) { SetFlag(kFlagPreLightingShadowCaster, on); }
void GFXMaterial::SetUsePerPixelDynLighting(bool on) { SetFlag(kFlagPerPixelDynLighting, on); }
void GFXMaterial::SetUseOutline(bool on) { SetFlag(kFlagOutline, on); }
void GFXMaterial::SetNormalMapUseBaseMapUVs(bool on) { SetFlag(kFlagNormalMapUseBaseMapUVs, on); }
void GFXMaterial::SetSpecularMapUseBaseMapUVs(bool on) { SetFlag(kFlagSpecularMapUseBaseMapUVs, on); }

void GFXMaterial::SetUseZShellForTransparency(bool on) {
    const u32 bit = kFlag2ZShellForTransparency;
    Assign(iMaterialFlags2, on ? (iMaterialFlags2 | bit) : (iMaterialFlags2 & ~bit));
}

// The inversion only means something with Fresnel opacity on: turning the opacity off takes the inversion
// with it, and turning the inversion on turns the opacity on.
void GFXMaterial::SetUseFresnelOpacity(bool on) {
    SetFlag(on ? kFlagFresnelOpacity : (kFlagFresnelOpacity | kFlagFresnelInvOpacity), on);
}

void GFXMaterial::SetUseFresnelInvOpacity(bool on) {
    SetFlag(on ? (kFlagFresnelOpacity | kFlagFresnelInvOpacity) : kFlagFresnelInvOpacity, on);
}

void GFXMaterial::SetPreLightingType(PreLightingType type) { SetFlag(kFlagPreLightingType2, type == kPreLightingType2); }

// Scripts pass any number: only the two bits of the mode field may change, never the Fresnel bits above it.
void GFXMaterial::SetBaseMapAlphaMode(TextureAlphaMode mode) {
    Assign(iMaterialFlags, (iMaterialFlags & ~static_cast<u32>(kFlagBaseMapAlphaModeMask)) |
                               ((static_cast<u32>(mode) << kBaseMapAlphaModeShift) & kFlagBaseMapAlphaModeMask));
}

// Scripts pass any index: one past the four parameters would write over the next field.
void GFXMaterial::SetTextureEffectParameter(u8 index, float value) {
    if (index >= kTextureEffectParameterCount) return;
    Assign(afTextureEffectParameters[index], value);
}

// ---------------------------------------------------------------------------
// Map slots

GFXMaterial::TextureMapType GFXMaterial::GetSlotKind(Slot slot) const {
    const u32 flags[2] = {iMaterialFlags, iMaterialFlags2};
    for (const MapRow& row : kMapRows) {
        if (row.eSlot == slot && (flags[row.iWord] & row.iMask)) return row.eKind;
    }
    return kTextureMapTypeNone;
}

u32 GFXMaterial::GetSlotKindBits(Slot slot, u8 word) {
    struct KindBits {
        u32 aWords[kSlotCount][2];
    };
    static const KindBits bits = [] {
        KindBits gathered = {};
        for (const MapRow& row : kMapRows) gathered.aWords[row.eSlot][row.iWord] |= row.iMask;
        return gathered;
    }();
    return bits.aWords[slot][word];
}

void GFXMaterial::SetSlot(Slot slot, TextureMapType kind, Resource* object) {
    Resource* previous = apMaps[slot];
    if (!previous && !object) {
        // Emptying an empty slot, as every load does for the slots its file leaves out, only clears the kind bits.
        Assign(iMaterialFlags, iMaterialFlags & ~GetSlotKindBits(slot, 0));
        Assign(iMaterialFlags2, iMaterialFlags2 & ~GetSlotKindBits(slot, 1));
        return;
    }
    if (previous && previous == object && GetSlotKind(slot) == kind) return;
    if (object) object->AddRef();
    apMaps[slot] = object;
    u32* words[2] = {&iMaterialFlags, &iMaterialFlags2};
    for (const MapRow& row : kMapRows) {
        if (row.eSlot != slot) continue;
        *words[row.iWord] &= ~row.iMask;
        if (object && row.eKind == kind) *words[row.iWord] |= row.iMask;
    }
    Touch();
    // Released last, so that whatever its destruction reaches finds the slot already in its new state.
    if (previous) previous->Release();
}

void GFXMaterial::EmptySlots() {
    for (u8 slot = 0; slot < kSlotCount; ++slot) SetSlot(static_cast<Slot>(slot), kTextureMapTypeNone, nullptr);
}

void GFXMaterial::SetBaseMap(GFXTexture* texture) { SetSlot(kSlotBase, kTextureMapTypeTexture, texture); }
void GFXMaterial::SetBaseMapClip(GFXTextureClip* clip) { SetSlot(kSlotBase, kTextureMapTypeTextureClip, clip); }
void GFXMaterial::SetBaseRenderMap(GFXRenderMap* map) { SetSlot(kSlotBase, kTextureMapTypeRenderMap, map); }
void GFXMaterial::SetBasePixelMap(GFXPixelMap* map) { SetSlot(kSlotBase, kTextureMapTypePixelMap, map); }
void GFXMaterial::SetBaseMapMovie(MOVMovie* movie) { SetSlot(kSlotBase, kTextureMapTypeMovie, movie); }
void GFXMaterial::SetEffectMap(GFXTexture* texture) { SetSlot(kSlotEffect, kTextureMapTypeTexture, texture); }
void GFXMaterial::SetEffectMapClip(GFXTextureClip* clip) { SetSlot(kSlotEffect, kTextureMapTypeTextureClip, clip); }
void GFXMaterial::SetEffectRenderMap(GFXRenderMap* map) { SetSlot(kSlotEffect, kTextureMapTypeRenderMap, map); }
void GFXMaterial::SetEffectPixelMap(GFXPixelMap* map) { SetSlot(kSlotEffect, kTextureMapTypePixelMap, map); }
void GFXMaterial::SetEffectMapMovie(MOVMovie* movie) { SetSlot(kSlotEffect, kTextureMapTypeMovie, movie); }
void GFXMaterial::SetNormalMap(GFXTexture* texture) { SetSlot(kSlotNormal, kTextureMapTypeTexture, texture); }
void GFXMaterial::SetNormalMapClip(GFXTextureClip* clip) { SetSlot(kSlotNormal, kTextureMapTypeTextureClip, clip); }
void GFXMaterial::SetSpecularMap(GFXTexture* texture) { SetSlot(kSlotSpecular, kTextureMapTypeTexture, texture); }
void GFXMaterial::SetSpecularMapClip(GFXTextureClip* clip) {
    SetSlot(kSlotSpecular, kTextureMapTypeTextureClip, clip);
}

GFXTexture* GFXMaterial::GetSlotTexture(Slot slot, float time, bool animated) const {
    // Finding the kind walks the map rows: an empty slot skips it.
    if (!apMaps[slot]) return nullptr;
    return GetMapTexture(apMaps[slot], GetSlotKind(slot), time, animated);
}

Resource::Type GFXMaterial::GetMapResourceType(u8 kind) {
    switch (kind) {
        case kTextureMapTypeTexture: return Resource::kTypeTexture;
        case kTextureMapTypeTextureClip: return Resource::kTypeTextureClip;
        case kTextureMapTypeRenderMap: return Resource::kTypeRenderMap;
        case kTextureMapTypeMovie: return Resource::kTypeMovie;
        case kTextureMapTypePixelMap: return Resource::kTypePixelMap;
        default: return Resource::kTypeNone;
    }
}

GFXTexture* GFXMaterial::GetMapTexture(Resource* object, u8 kind, float time, bool animated) {
    if (!object) return nullptr;
    switch (kind) {
        case kTextureMapTypeTexture:
            return static_cast<GFXTexture*>(object);
        case kTextureMapTypeTextureClip: {
            const GFXTextureClip* clip = static_cast<const GFXTextureClip*>(object);
            if (animated) return clip->GetTextureAtTime(time);
            return clip->GetTextureCount() ? clip->GetTextureAt(0) : nullptr;
        }
        case kTextureMapTypeRenderMap:
            return static_cast<GFXRenderMap*>(object)->GetColorTexture();
        case kTextureMapTypePixelMap:
            return static_cast<GFXPixelMap*>(object)->GetTexture();
        case kTextureMapTypeMovie:
            return static_cast<MOVMovie*>(object)->GetTexture();
        default:
            return nullptr;
    }
}

GFXTexture* GFXMaterial::GetBaseMap(float time) const { return GetSlotTexture(kSlotBase, time, true); }
GFXTexture* GFXMaterial::GetEffectMap(float time) const { return GetSlotTexture(kSlotEffect, time, true); }
GFXTexture* GFXMaterial::GetNormalMap() const { return GetSlotTexture(kSlotNormal, 0.0f, false); }
GFXTexture* GFXMaterial::GetSpecularMap() const { return GetSlotTexture(kSlotSpecular, 0.0f, false); }
GFXMaterial::TextureMapType GFXMaterial::GetBaseMapType() const { return GetSlotKind(kSlotBase); }
GFXMaterial::TextureMapType GFXMaterial::GetEffectMapType() const { return GetSlotKind(kSlotEffect); }

// ---------------------------------------------------------------------------
// Mapping modifiers

bool GFXMaterial::CreateModifier(Slot slot) {
    if (apModifiers[slot]) return true;
    TextureMappingModifier* modifier = nullptr;
    if (!Memory::Alloc(modifier, true, kSourceFile, __LINE__, 0)) return false;
    // Waves start at 0; the scales start at 1 so that a new modifier leaves the mapping as it was.
    modifier->iMappingType = 0;
    modifier->iActiveWaves = 0;
    modifier->oUScaleWave.fBase = 1.0f;
    modifier->oVScaleWave.fBase = 1.0f;
    apModifiers[slot] = modifier;
    iMaterialFlags |= kModifierFlags[slot];
    Touch();
    return true;
}

void GFXMaterial::DestroyModifier(Slot slot) {
    if (apModifiers[slot]) Touch();
    Memory::Free(apModifiers[slot]);
    Assign(iMaterialFlags, iMaterialFlags & ~kModifierFlags[slot]);
}

bool GFXMaterial::SetModifier(Slot slot, const TextureMappingModifier& modifier) {
    if (!CreateModifier(slot)) return false;
    *apModifiers[slot] = modifier;
    Touch();
    return true;
}

bool GFXMaterial::SetBaseMapModifier(const TextureMappingModifier& modifier) {
    return SetModifier(kSlotBase, modifier);
}
bool GFXMaterial::SetEffectMapModifier(const TextureMappingModifier& modifier) {
    return SetModifier(kSlotEffect, modifier);
}

bool GFXMaterial::CreateBaseMapModifier() { return CreateModifier(kSlotBase); }
bool GFXMaterial::CreateEffectMapModifier() { return CreateModifier(kSlotEffect); }
void GFXMaterial::DestroyBaseMapModifier() { DestroyModifier(kSlotBase); }
void GFXMaterial::DestroyEffectMapModifier() { DestroyModifier(kSlotEffect); }

// ---------------------------------------------------------------------------
// References

bool GFXMaterial::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                            bool recursive) const {
    bool appended = false;
    for (u8 slot = 0; slot < kSlotCount; ++slot) {
        const Resource* object = apMaps[slot];
        if (!object) continue;
        const TextureMapType kind = GetSlotKind(static_cast<Slot>(slot));
        // A pixel map's image reaches the pack as a texture.
        const bool asTexture = kind == kTextureMapTypeTexture || kind == kTextureMapTypePixelMap;
        appended |= AddReference(object, asTexture ? kTypeTexture : object->GetType(), filter, references,
                                 onlyModified);
        if (!asTexture) appended |= object->SearchReferencedResources(filter, references, onlyModified, recursive);
    }
    return appended;
}

// ---------------------------------------------------------------------------
// The material file

bool GFXMaterial::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool whole = LoadContent(file, version);
    file.Close();
    ClearFlags(kFlagModified);
    return whole;
}

bool GFXMaterial::Reload() {
    EmptySlots();
    DestroyModifier(kSlotBase);
    DestroyModifier(kSlotEffect);
    return Load();
}

bool GFXMaterial::LoadContent(File& file, u8 version) {
    u32 storedFlags[2] = {0, 0};
    LoadSettings(file, version, storedFlags);
    LoadMaps(file, storedFlags);
    if (version >= kFirstVersionWithModifiers) {
        for (u8 slot = kSlotBase; slot <= kSlotEffect; ++slot) {
            if (storedFlags[0] & kModifierFlags[slot]) {
                LoadMapModifier(file, version, static_cast<Slot>(slot));
            } else {
                DestroyModifier(static_cast<Slot>(slot));
            }
        }
    }
    if (version >= kFirstVersionWithFifthColor) {
        FieldCursor in(file);
        iFifthColor = in.ReadColor();
        in.Finish();
    }
    if (version < kFirstVersionWithByteSettings) iMaterialFlags |= kFlagDepthWrite;
    // The settings were read straight into the fields: one new revision covers them all.
    Touch();
    // A body cut short has lost its last fields: the material is not what the file meant.
    return !file.HasReadError();
}

void GFXMaterial::LoadSettings(File& file, u8 version, u32 storedFlags[2]) {
    FieldCursor in(file);
    if (version < kFirstVersionWithEffectType) {
        u32 obsolete = 0;
        in >> obsolete;
        iTextureEffectType = kTextureEffectTypeDefault;
    } else {
        in >> iTextureEffectType;
        if (version < kFirstVersionWithCurrentEffects) ++iTextureEffectType;
    }
    if (version >= kFirstVersionWithEffectParameters) {
        for (float& parameter : afTextureEffectParameters) in >> parameter;
    }
    if (version < kFirstVersionWithOwnIntensities && iTextureEffectType != kTextureEffectTypeOwnIntensity)
        afTextureEffectParameters[0] = kDefaultEffectParameter;

    in >> storedFlags[0];
    if (version >= kFirstVersionWithFlags2) {
        in >> storedFlags[1];
    } else {
        // Older files know no pixel maps and no effect movies: their second word is the material's own switches.
        storedFlags[1] = iMaterialFlags2 & ~kHoldingFlags2;
    }
    // What the slots and modifiers hold is set by filling them; the stored switches are taken as they are.
    iMaterialFlags = (storedFlags[0] & ~kHoldingFlags) | (iMaterialFlags & kHoldingFlags);
    iMaterialFlags2 = (storedFlags[1] & ~kHoldingFlags2) | (iMaterialFlags2 & kHoldingFlags2);

    iEmissiveColor = in.ReadColor();
    iAmbientColor = in.ReadColor();
    iDiffuseColor = in.ReadColor();
    iSpecularColor = in.ReadColor();
    if (version < kFirstVersionWithByteSettings) {
        iShininess = ReadUnitFloatAsByte(in);
        iOpacity = ReadUnitFloatAsByte(in);
    } else {
        in >> iShininess >> iOpacity;
    }
    if (version >= kFirstVersionWithExtraByte1) in >> iExtraByte1;
    if (version >= kFirstVersionWithByteSettings) in >> iExtraByte2;
    if (version >= kFirstVersionWithOpacityThreshold) in >> iOpacityThreshold;
    // The third byte follows the float in the file although the float came one version later.
    if (version >= kFirstVersionWithExtraByte3) in >> iExtraByte3;
    if (version >= kFirstVersionWithExtraFloat) in >> fExtraFloat;
    if (version >= kFirstVersionWithModes) in >> iTextureAddressingMode >> iTextureFilteringMode;
    in.Finish();
}

bool GFXMaterial::IsMapRowPresent(const MapRow& row, const u32 flags[2]) {
    if (!(flags[row.iWord] & row.iMask)) return false;
    if (row.eKind != kTextureMapTypeTexture) return true;
    // The texture bit counts only alone: any other kind of the slot has its own row.
    u32 others[2] = {flags[0] & GetSlotKindBits(row.eSlot, 0), flags[1] & GetSlotKindBits(row.eSlot, 1)};
    others[row.iWord] &= ~row.iMask;
    return (others[0] | others[1]) == 0;
}

void GFXMaterial::LoadMaps(File& file, const u32 storedFlags[2]) {
    bool filled[kSlotCount] = {false, false, false, false};
    for (const MapRow& row : kMapRows) {
        if (IsMapRowPresent(row, storedFlags)) filled[row.eSlot] = LoadMap(file, row);
    }
    // A slot the file leaves empty lets go of whatever the material held there.
    for (u8 slot = 0; slot < kSlotCount; ++slot) {
        if (!filled[slot]) SetSlot(static_cast<Slot>(slot), kTextureMapTypeNone, nullptr);
    }
}

bool GFXMaterial::LoadMap(File& file, const MapRow& row) {
    String name;
    file >> name;
    // A name cut short is not looked up; the file's read error already says why.
    const bool perPixel = row.eSlot == kSlotNormal || row.eSlot == kSlotSpecular;
    if (file.HasReadError() || (perPixel && !WantsPerPixelMaps())) {
        SetSlot(row.eSlot, row.eKind, nullptr);
        return false;
    }
    ResourceFactory* factory = GetFactory();
    Resource* object = nullptr;
    bool lookupReference = false;  // the lookup handed out a reference of its own, released once the slot holds one
    if (factory) {
        // Names are stored relative to the pack being loaded; outside any pack they are used as they are.
        const String& packName = Kernel::GetInstance()->GetPackName();
        String fullName;
        if (!packName.IsEmpty()) {
            fullName = packName;
            fullName += name;
        }
        const String& key = packName.IsEmpty() ? name : fullName;
        // A resource already registered is taken without a reference of the lookup's own: the slot takes one only
        // when it changes, so reloading a material that names what its slots hold touches no count.
        if (ResourceFactory::CheckFileName(key)) object = factory->SearchResource(row.eType, key);
        if (!object) {
            object = factory->GetResource(row.eType, key);
            lookupReference = object != nullptr;
        }
    }
    SetSlot(row.eSlot, row.eKind, object);
    if (!object) {
        Log::WarningF(kLogCategoryLoadSave, row.pMissingWarning, name.CStr());
        return false;
    }
    if (lookupReference) object->Release();  // the slot holds its own reference
    return true;
}

void GFXMaterial::LoadMapModifier(File& file, u8 version, Slot slot) {
    if (!CreateModifier(slot)) return;
    TextureMappingModifier& modifier = *apModifiers[slot];
    // Older records apply no wave: their mapping type and active waves stay 0.
    modifier.iMappingType = 0;
    modifier.iActiveWaves = 0;
    if (version >= kFirstVersionWithMappingType) file >> modifier.iMappingType;
    if (version >= kFirstVersionWithActiveWaves) file >> modifier.iActiveWaves;
    file >> modifier.oUOffsetWave >> modifier.oVOffsetWave >> modifier.oUScaleWave >> modifier.oVScaleWave >>
        modifier.oFifthWave;
}

bool GFXMaterial::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, "material");
}

void GFXMaterial::SaveContent(File& file) const {
    SaveSettings(file);
    const u32 flags[2] = {iMaterialFlags, iMaterialFlags2};
    for (const MapRow& row : kMapRows) {
        if (IsMapRowPresent(row, flags)) file << apMaps[row.eSlot]->GetNameForSave();
    }
    for (u8 slot = kSlotBase; slot <= kSlotEffect; ++slot) {
        if (apModifiers[slot]) SaveMapModifier(file, *apModifiers[slot]);
    }
    WriteColor(file, iFifthColor);
}

void GFXMaterial::SaveSettings(File& file) const {
    file << iTextureEffectType;
    for (float parameter : afTextureEffectParameters) file << parameter;
    file << iMaterialFlags << iMaterialFlags2;
    WriteColor(file, iEmissiveColor);
    WriteColor(file, iAmbientColor);
    WriteColor(file, iDiffuseColor);
    WriteColor(file, iSpecularColor);
    file << iShininess << iOpacity << iExtraByte1 << iExtraByte2 << iOpacityThreshold << iExtraByte3 << fExtraFloat;
    file << iTextureAddressingMode << iTextureFilteringMode;
}

void GFXMaterial::SaveMapModifier(File& file, const TextureMappingModifier& modifier) {
    file << modifier.iMappingType << modifier.iActiveWaves;
    file << modifier.oUOffsetWave << modifier.oVOffsetWave << modifier.oUScaleWave << modifier.oVScaleWave
         << modifier.oFifthWave;
}

}  // namespace EngineCore
}  // namespace Veltane
