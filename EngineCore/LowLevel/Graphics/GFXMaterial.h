#pragma once

#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class GFXTextureClip;
class MOVMovie;

// A material: what the device applies when it draws a mesh subset. It holds
// render-state switches in two flag words, five colours, opacity, opacity
// threshold and shininess, texture addressing and filtering modes, a texture
// effect with four parameters, and four map slots. The base and effect slots
// take a texture, a texture clip, a render map, a pixel map or a movie; the
// normal and specular slots a texture or a clip. The kind bits of one slot are
// exclusive, and a slot holds one reference to its object. The base and effect
// maps may carry a mapping modifier whose waves animate their coordinates.
// Materials are read from "mat" files of versions 1 to 20 and written as
// version 20.
class GFXMaterial : public Resource {
public:
    // Version the saver writes and the newest the reader knows.
    static constexpr u8 kFileVersion = 20;

    // Kind of the object in a map slot, as the device and mesh instance overrides name it.
    enum TextureMapType : u8 {
        kTextureMapTypeNone = 0,
        kTextureMapTypeTexture = 1,
        kTextureMapTypeTextureClip = 2,
        kTextureMapTypeRenderMap = 3,
        kTextureMapTypeMovie = 4,
        kTextureMapTypePixelMap = 5,
    };

    // Bits of the first flag word.
    enum MaterialFlag : u32 {
        kFlagBaseMapTexture = 0x00000001,
        kFlagEffectMapTexture = 0x00000002,
        kFlagNormalMapTexture = 0x00000004,
        kFlagSpecularMapTexture = 0x00000008,
        kFlagSharpDynLighting = 0x00000010,
        kFlagDepthWrite = 0x00000020,
        kFlagAdditiveBlending = 0x00000040,
        kFlagDoubleSided = 0x00000080,
        kFlagBaseMapModifier = 0x00000100,
        kFlagEffectMapModifier = 0x00000200,
        kFlagFog = 0x00000400,
        kFlagPreLightingReceiver = 0x00000800,
        kFlagDynLightingReceiver = 0x00001000,
        kFlagDynLightingShadowCaster = 0x00002000,
        kFlagDynLightingShadowReceiver = 0x00004000,
        kFlagPreLightingShadowCaster = 0x00008000,
        kFlagPreLightingType2 = 0x00010000,
        kFlagBaseMapClip = 0x00020000,
        kFlagEffectMapClip = 0x00040000,
        kFlagPerPixelDynLighting = 0x00080000,
        kFlagNormalMapClip = 0x00100000,
        kFlagSpecularMapClip = 0x00200000,
        kFlagOutline = 0x00400000,
        kFlagNormalMapUseBaseMapUVs = 0x00800000,
        kFlagSpecularMapUseBaseMapUVs = 0x01000000,
        kFlagBaseRenderMap = 0x02000000,
        kFlagEffectRenderMap = 0x04000000,
        kFlagBaseMapMovie = 0x08000000,
        kFlagBaseMapAlphaModeMask = 0x30000000,
        kFlagFresnelOpacity = 0x40000000,
        kFlagFresnelInvOpacity = 0x80000000,
    };
    // First bit of the base map alpha mode in the first flag word.
    static constexpr u32 kBaseMapAlphaModeShift = 28;

    // Bits of the second flag word.
    enum MaterialFlag2 : u32 {
        kFlag2ZShellForTransparency = 0x1,
        kFlag2BasePixelMap = 0x2,
        kFlag2EffectMapMovie = 0x4,
        kFlag2EffectPixelMap = 0x8,
    };

    // The enumerations below are stored as bytes and read by the device alone; the material names only the
    // values its own rules depend on.
    typedef u8 TextureAddressingMode;
    typedef u8 TextureFilteringMode;
    typedef u8 TextureEffectType;
    typedef u8 TextureAlphaMode;
    typedef u8 PreLightingType;
    // The effect type of new materials and of files that predate the choice.
    static constexpr TextureEffectType kTextureEffectTypeDefault = 1;
    // The effect type whose intensity older files carried themselves.
    static constexpr TextureEffectType kTextureEffectTypeOwnIntensity = 5;
    // The pre-lighting type that the flag word marks.
    static constexpr PreLightingType kPreLightingType2 = 2;
    // Number of texture effect parameters; parameter 0 is the effect intensity.
    static constexpr u32 kTextureEffectParameterCount = 4;

    // Which waves of a mapping modifier apply.
    enum ActiveWave : u8 {
        kActiveWaveUOffset = 0x01,
        kActiveWaveVOffset = 0x02,
        kActiveWaveUScale = 0x04,
        kActiveWaveVScale = 0x08,
    };

    // Animated texture coordinates of the base or effect map, read by the device.
    struct TextureMappingModifier {
        u8 iMappingType;    // coordinate generation mode (0: the mesh's own coordinates)
        u8 iActiveWaves;    // ActiveWave bits
        Wave oUScaleWave;   // multiplies the U scale
        Wave oVScaleWave;   // multiplies the V scale
        Wave oUOffsetWave;  // added to the U offset
        Wave oVOffsetWave;  // added to the V offset
        Wave oFifthWave;    // kept and saved; nothing reads it
    };

    // Allocates a material with the defaults and one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXMaterial*& resource);

    // Empties the four slots and frees both modifiers.
    ~GFXMaterial() override;

    // Appends the objects of the slots (base, effect, normal, specular) once each: textures and pixel maps as
    // textures, clips, render maps and movies under their own types, then what those three refer to. Only
    // references of the filter's type (or every type), and with `onlyModified` only modified resources. True
    // when anything was appended here or further down.
    bool SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                   bool recursive) const override;
    // Reads the material's file. False when it cannot be opened or its header or body is damaged.
    bool Load() override;
    // Empties the slots, frees the modifiers and reads the file again.
    bool Reload() override;
    // Writes the material's file as the newest version; false when it cannot be written.
    bool Save() override;

    // Reads the body of a file of that version (the header already read) into the material, looking the maps
    // up through the factory; false when the body ends before its last field.
    bool LoadContent(File& file, u8 version);
    // Writes the body of the newest version.
    void SaveContent(File& file) const;

    // Switches, each setting or clearing its bit of the flag words.
    void SetUseSharpDynLighting(bool on);
    void SetUseDepthWrite(bool on);
    void SetUseAdditiveBlending(bool on);
    void SetDoubleSided(bool on);
    void SetUseFog(bool on);
    void SetPreLightingReceiver(bool on);
    void SetDynLightingReceiver(bool on);
    void SetDynLightingShadowCaster(bool on);
    void SetDynLightingShadowReceiver(bool on);
    void SetPreLightingShadowCaster(bool on);
    void SetUsePerPixelDynLighting(bool on);
    void SetUseOutline(bool on);
    void SetNormalMapUseBaseMapUVs(bool on);
    void SetSpecularMapUseBaseMapUVs(bool on);
    void SetUseZShellForTransparency(bool on);
    // On sets Fresnel opacity; off clears it together with its inversion.
    void SetUseFresnelOpacity(bool on);
    // On sets Fresnel opacity inverted (and so Fresnel opacity); off clears only the inversion.
    void SetUseFresnelInvOpacity(bool on);
    // Marks type 2 in the flag word; any other type clears the mark.
    void SetPreLightingType(PreLightingType type);
    // Stores the mode's two low bits as the base map alpha mode.
    void SetBaseMapAlphaMode(TextureAlphaMode mode);

    // Stores the addressing mode.
    void SetTextureAddressingMode(TextureAddressingMode mode) { Assign(iTextureAddressingMode, mode); }
    // Stores the filtering mode.
    void SetTextureFilteringMode(TextureFilteringMode mode) { Assign(iTextureFilteringMode, mode); }
    // Stores the effect type.
    void SetTextureEffectType(TextureEffectType type) { Assign(iTextureEffectType, type); }
    // Stores one of the four effect parameters; an index of 4 or more is ignored.
    void SetTextureEffectParameter(u8 index, float value);
    // Store the lighting colours.
    void SetEmissiveColor(GFXColor colour) { Assign(iEmissiveColor, colour); }
    void SetAmbientColor(GFXColor colour) { Assign(iAmbientColor, colour); }
    void SetDiffuseColor(GFXColor colour) { Assign(iDiffuseColor, colour); }
    void SetSpecularColor(GFXColor colour) { Assign(iSpecularColor, colour); }
    // Stores the opacity byte (255 opaque).
    void SetOpacity(u8 opacity) { Assign(iOpacity, opacity); }
    // Stores the alpha-test reference, in 1/255.
    void SetOpacityThreshold(u8 threshold) { Assign(iOpacityThreshold, threshold); }
    // Stores the shininess byte.
    void SetShininess(u8 shininess) { Assign(iShininess, shininess); }

    // Map setters: each puts the object (or nothing, for null) in its slot, releasing what the slot held before
    // whatever its kind; setting the object the slot already holds changes nothing.
    void SetBaseMap(GFXTexture* texture);
    void SetBaseMapClip(GFXTextureClip* clip);
    void SetBaseRenderMap(GFXRenderMap* renderMap);
    void SetBasePixelMap(GFXPixelMap* pixelMap);
    void SetBaseMapMovie(MOVMovie* movie);
    void SetEffectMap(GFXTexture* texture);
    void SetEffectMapClip(GFXTextureClip* clip);
    void SetEffectRenderMap(GFXRenderMap* renderMap);
    void SetEffectPixelMap(GFXPixelMap* pixelMap);
    void SetEffectMapMovie(MOVMovie* movie);
    void SetNormalMap(GFXTexture* texture);
    void SetNormalMapClip(GFXTextureClip* clip);
    void SetSpecularMap(GFXTexture* texture);
    void SetSpecularMapClip(GFXTextureClip* clip);

    // Returns the texture the base map shows at the time of the caller's clock: a clip's frame for that time, a
    // render or pixel map's texture, a movie's current texture; null for an empty slot.
    GFXTexture* GetBaseMap(float time) const;
    // The same for the effect map.
    GFXTexture* GetEffectMap(float time) const;
    // Returns the normal map's texture, or a clip's first frame (these slots are not animated); null when empty.
    GFXTexture* GetNormalMap() const;
    // The same for the specular map.
    GFXTexture* GetSpecularMap() const;
    // Returns the texture a map object of that kind shows at the time (`animated` false: a clip's first frame);
    // null for no object or kind 0.
    static GFXTexture* GetMapTexture(Resource* object, u8 kind, float time, bool animated);
    // Returns the resource type of a map kind (texture, clip, render map, movie, pixel map); kTypeNone for others.
    static Resource::Type GetMapResourceType(u8 kind);
    // Returns the object in the base slot (texture, clip, render map, pixel map or movie, as its kind says), or null.
    Resource* GetBaseMapObject() const { return apMaps[kSlotBase]; }
    // The same for the effect slot.
    Resource* GetEffectMapObject() const { return apMaps[kSlotEffect]; }
    // Returns the kind of the object in the base slot.
    TextureMapType GetBaseMapType() const;
    // Returns the kind of the object in the effect slot.
    TextureMapType GetEffectMapType() const;

    // Makes the base map modifier (one whose scale waves are 1) unless there is one; false when memory is short.
    bool CreateBaseMapModifier();
    // The same for the effect map.
    bool CreateEffectMapModifier();
    // Frees the base map modifier; nothing when there is none.
    void DestroyBaseMapModifier();
    // The same for the effect map.
    void DestroyEffectMapModifier();
    // Returns the base map modifier, or null. It is read-only: a change goes through SetBaseMapModifier, so that
    // the revision follows it.
    const TextureMappingModifier* GetBaseMapModifier() const { return apModifiers[kSlotBase]; }
    // Returns the effect map modifier, or null; read-only as the base one.
    const TextureMappingModifier* GetEffectMapModifier() const { return apModifiers[kSlotEffect]; }
    // Copies the record into the base map modifier, making the modifier first when there is none; false when
    // memory is short.
    bool SetBaseMapModifier(const TextureMappingModifier& modifier);
    // The same for the effect map.
    bool SetEffectMapModifier(const TextureMappingModifier& modifier);

    // Returns the material's revision: it changes whenever anything the device reads from the material changes
    // (a setter storing a different value, a map, a modifier, a load), and no two states of any materials ever
    // share one, so a drawer may keep (material, revision) to know that nothing changed since it last looked.
    u64 GetRevision() const { return iRevision; }

    // Returns the first flag word (MaterialFlag bits).
    u32 GetMaterialFlags() const { return iMaterialFlags; }
    // Returns the second flag word (MaterialFlag2 bits).
    u32 GetMaterialFlags2() const { return iMaterialFlags2; }
    // Returns the base map alpha mode.
    TextureAlphaMode GetBaseMapAlphaMode() const {
        return static_cast<TextureAlphaMode>((iMaterialFlags & kFlagBaseMapAlphaModeMask) >> kBaseMapAlphaModeShift);
    }
    // Returns the addressing mode.
    TextureAddressingMode GetTextureAddressingMode() const { return iTextureAddressingMode; }
    // Returns the filtering mode.
    TextureFilteringMode GetTextureFilteringMode() const { return iTextureFilteringMode; }
    // Returns the effect type.
    TextureEffectType GetTextureEffectType() const { return iTextureEffectType; }
    // Returns an effect parameter; 0 for an index of 4 or more.
    float GetTextureEffectParameter(u8 index) const {
        return index < kTextureEffectParameterCount ? afTextureEffectParameters[index] : 0.0f;
    }
    // Returns the shininess byte (the device uses value x 128 / 255 as the specular exponent).
    u8 GetShininess() const { return iShininess; }
    // Returns the opacity byte (255 opaque).
    u8 GetOpacity() const { return iOpacity; }
    // Returns the alpha-test reference, in 1/255.
    u8 GetOpacityThreshold() const { return iOpacityThreshold; }
    // Returns the first, second and third extra bytes, which the material only carries.
    u8 GetExtraByte1() const { return iExtraByte1; }
    // Returns the draw priority: larger values are drawn first (127 by default).
    u8 GetPriority() const { return iExtraByte1; }
    // Sets the draw priority.
    void SetPriority(u8 priority) { Assign(iExtraByte1, priority); }
    // Returns the depth offset handed to the device's draws.
    u8 GetDepthOffset() const { return iExtraByte2; }
    // Sets the depth offset handed to the device's shape draws.
    void SetDepthOffset(u8 offset) { Assign(iExtraByte2, offset); }
    u8 GetExtraByte2() const { return iExtraByte2; }
    u8 GetExtraByte3() const { return iExtraByte3; }
    // Returns the surface id that the dynamics ray queries report and filter on: the third extra byte.
    u8 GetSurfaceID() const { return iExtraByte3; }
    // Sets the surface id.
    void SetSurfaceID(u8 id) { Assign(iExtraByte3, id); }
    // Returns the extra float, which the material only carries.
    float GetExtraFloat() const { return fExtraFloat; }
    // Returns the lighting colours and the fifth colour (the device's per-pixel lighting constant).
    GFXColor GetEmissiveColor() const { return iEmissiveColor; }
    GFXColor GetAmbientColor() const { return iAmbientColor; }
    GFXColor GetDiffuseColor() const { return iDiffuseColor; }
    GFXColor GetSpecularColor() const { return iSpecularColor; }
    GFXColor GetFifthColor() const { return iFifthColor; }

protected:
    // A material with the defaults, which can be saved.
    GFXMaterial();

private:
    // The four map slots.
    enum Slot : u8 { kSlotBase = 0, kSlotEffect = 1, kSlotNormal = 2, kSlotSpecular = 3, kSlotCount = 4 };
    // One row of the map names in a file: the slot and kind it fills, the kind's bit, the type looked up and the
    // warning of a missing map. The rows of a slot are also its kinds.
    struct MapRow {
        Slot eSlot;
        TextureMapType eKind;
        u8 iWord;  // 0: first flag word, 1: second
        u32 iMask;
        Type eType;
        const char* pMissingWarning;
    };
    // Number of map rows.
    static constexpr u32 kMapRowCount = 14;
    // The rows in file order.
    static const MapRow kMapRows[kMapRowCount];

    // Returns whether a row's name is in a file (or a material) with these flag words.
    static bool IsMapRowPresent(const MapRow& row, const u32 flags[2]);
    // Returns the kind bits of a slot in flag word 0 or 1, gathered once from the map rows.
    static u32 GetSlotKindBits(Slot slot, u8 word);

    // Puts the object in the slot as that kind: see the map setters.
    void SetSlot(Slot slot, TextureMapType kind, Resource* object);
    // Returns the kind of the slot's object from the flag words.
    TextureMapType GetSlotKind(Slot slot) const;
    // Returns the texture a slot shows at the time; `animated` false takes a clip's first frame.
    GFXTexture* GetSlotTexture(Slot slot, float time, bool animated) const;
    // Empties the four slots, releasing what they hold.
    void EmptySlots();
    // Makes the modifier of the base or effect slot; see CreateBaseMapModifier.
    bool CreateModifier(Slot slot);
    // Frees the modifier of the base or effect slot and clears its bit.
    void DestroyModifier(Slot slot);
    // Sets or clears bits of the first flag word.
    void SetFlag(u32 mask, bool on);
    // Gives the material a new revision. Every change of a field below must end here.
    void Touch();
    // Stores the value, with a new revision when it differs.
    template <class T>
    void Assign(T& field, T value) {
        if (field == value) return;
        field = value;
        Touch();
    }
    // Copies the record into the slot's modifier, made when missing; see SetBaseMapModifier.
    bool SetModifier(Slot slot, const TextureMappingModifier& modifier);

    // Reads the fields before the map names; `storedFlags` receives the flag words as the file has them.
    void LoadSettings(File& file, u8 version, u32 storedFlags[2]);
    // Reads the map names and fills the slots the stored flag words name; empties the others.
    void LoadMaps(File& file, const u32 storedFlags[2]);
    // Reads one map name and puts what it names in the row's slot; false when the slot stayed empty.
    bool LoadMap(File& file, const MapRow& row);
    // Reads a modifier record into the slot's modifier (made on the way).
    void LoadMapModifier(File& file, u8 version, Slot slot);
    // Writes the fields before the map names.
    void SaveSettings(File& file) const;
    // Writes a modifier record.
    static void SaveMapModifier(File& file, const TextureMappingModifier& modifier);

    u32 iMaterialFlags;                                        // first flag word, MaterialFlag bits
    u32 iMaterialFlags2;                                       // second flag word, MaterialFlag2 bits
    TextureAddressingMode iTextureAddressingMode;
    TextureFilteringMode iTextureFilteringMode;
    TextureEffectType iTextureEffectType;
    u8 iExtraByte1;                                            // carried, not read here
    u8 iExtraByte2;                                            // handed to the device's shape draws
    u8 iShininess;
    u8 iOpacity;
    u8 iOpacityThreshold;
    GFXColor iEmissiveColor;
    GFXColor iAmbientColor;
    GFXColor iDiffuseColor;
    GFXColor iSpecularColor;
    GFXColor iFifthColor;
    Resource* apMaps[kSlotCount];                              // one reference each; the kind bits say the class
    TextureMappingModifier* apModifiers[2];                    // base and effect; owned
    float afTextureEffectParameters[kTextureEffectParameterCount];
    float fExtraFloat;                                         // carried, not read here
    u8 iExtraByte3;                                            // carried, not read here
    u64 iRevision;                                             // see GetRevision
};

}  // namespace EngineCore
}  // namespace Veltane
