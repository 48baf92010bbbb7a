/*
 * Keeps a scene's rendering settings within their ranges when they are set, and moves them to and
 * from a binary file. Each group of settings has a load and a save method that handle one file
 * section; the bytes carry no field names, so both must list the fields in the same order. Loaders
 * take the file version to know which later fields to expect and fill the members directly, while
 * savers write the full layout. Textures travel as names: a load resolves them after its section
 * is closed and stores them in reference-counted slots.
 */
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The file version from which each optional field of a settings record is present.
const u8 kFirstVersionWithThresholds1And2 = 14;
const u8 kFirstVersionWithBloomColoring = 15;
const u8 kFirstVersionWithFogFlags = 21;
const u8 kFirstVersionWithBackgroundPlacement = 23;
const u8 kFirstVersionWithBloomMotionBlur = 25;
const u8 kFirstVersionWithScreenSizes = 26;
const u8 kFirstVersionWithNormalMappingFade = 27;
const u8 kFirstVersionWithShadowDistances = 28;
// Tested against the version before the placement fields, because the texture name precedes them
// in the background section.
const u8 kFirstVersionWithBackgroundTexture = 11;

// The two values that follow the contrast, written as 1 and dropped when read.
const float kContrastPadding = 1.0f;

// Bytes of the fields as the file stores them.
const u32 kU8Bytes = 1;
// Used for floats as well as for 32-bit integers, both being four bytes in the file.
const u32 kU32Bytes = 4;
const u32 kStringLengthBytes = 4;

// Reads the fields of one settings section. Each field is read only when the section still holds it: a record
// shorter than its version announces keeps the members it lacks, and never reads the next section's bytes.
class SectionReader {
public:
    // Opening here and closing in the destructor ties the section to the reader's scope, so an
    // early return still closes it. Don't copy a reader: the copy would close the section a second
    // time.
    explicit SectionReader(File& file) : rFile(file) { rFile.BeginReadSection(); }
    ~SectionReader() { rFile.EndReadSection(); }

    // Returning the reader lets calls be chained, as in in(a)(b). Each call needs the result of
    // the one before, so the fields are read from left to right, which must be file order.
    SectionReader& operator()(float& value) { return Read(value, kU32Bytes); }
    SectionReader& operator()(u32& value) { return Read(value, kU32Bytes); }
    SectionReader& operator()(u8& value) { return Read(value, kU8Bytes); }
    SectionReader& operator()(Vector2& value) {
        // The two components are checked separately: with 4 bytes left, x is read and y keeps its
        // value.
        return (*this)(value.x)(value.y);
    }
    // A name longer than what the section holds is read as empty.
    SectionReader& operator()(String& value) {
        // Emptied first, so a section too short for even the length gives an empty name and not
        // the caller's old text.
        value.Empty();
        const u32 left = rFile.GetReadableSize();
        // The check also keeps the unsigned subtraction from wrapping. With 10 bytes left, the
        // length field takes 4 and the limit passed on is 6.
        if (left >= kStringLengthBytes) rFile.GetSecureString(value, left - kStringLengthBytes);
        return *this;
    }

private:
    template <class T>
    SectionReader& Read(T& value, u32 bytes) {
        // A field that doesn't fit consumes nothing: with 3 bytes left, a float member keeps its
        // value and the read position stays put.
        if (rFile.GetReadableSize() >= bytes) rFile >> value;
        return *this;
    }

    File& rFile;
};

// Writes one settings section around its fields.
class SectionWriter {
public:
    explicit SectionWriter(File& file) : rFile(file) { rFile.BeginWriteSection(); }
    ~SectionWriter() { rFile.EndWriteSection(); }

    // The type of the value decides how many bytes go out, so changing a member's type changes the
    // file layout and must be matched by the reader's overloads and sizes.
    template <class T>
    SectionWriter& operator<<(const T& value) {
        rFile << value;
        return *this;
    }

private:
    File& rFile;
};

}  // namespace

// Setters -----------------------------------------------------------------------------------------------------------

void Scene::SetBloomExposure(float value) { fBloomExposure = kBloomExposureRange.Clamp(value); }
void Scene::SetBloomThreshold(float value) { fBloomThreshold = kUnitSettingRange.Clamp(value); }
void Scene::SetBloomKernelSize(float value) { fBloomKernelSize = kBloomKernelSizeRange.Clamp(value); }
void Scene::SetBloomColoring(float value) { fBloomColoring = kUnitSettingRange.Clamp(value); }
void Scene::SetBloomMotionBlur(float value) { fBloomMotionBlur = kUnitSettingRange.Clamp(value); }
void Scene::SetLevelsMaster(float value) { fLevelsMaster = kUnitSettingRange.Clamp(value); }
// The three channels share a range of their own, separate from the one that limits the levels
// master above.
void Scene::SetLevelsRed(float value) { fLevelsRed = kLevelsChannelRange.Clamp(value); }
void Scene::SetLevelsGreen(float value) { fLevelsGreen = kLevelsChannelRange.Clamp(value); }
void Scene::SetLevelsBlue(float value) { fLevelsBlue = kLevelsChannelRange.Clamp(value); }
void Scene::SetSaturationMaster(float value) { fSaturationMaster = kUnitSettingRange.Clamp(value); }
void Scene::SetSaturationRed(float value) { fSaturationRed = kUnitSettingRange.Clamp(value); }
void Scene::SetSaturationGreen(float value) { fSaturationGreen = kUnitSettingRange.Clamp(value); }
void Scene::SetSaturationBlue(float value) { fSaturationBlue = kUnitSettingRange.Clamp(value); }
// Contrast has its own range too; the unit range used by the neighbouring setters doesn't apply to
// it.
void Scene::SetContrastMaster(float value) { fContrastMaster = kContrastRange.Clamp(value); }
void Scene::SetMonochromeMaster(float value) { fMonochromeMaster = kUnitSettingRange.Clamp(value); }
void Scene::SetMonochromeRed(float value) { fMonochromeRed = kUnitSettingRange.Clamp(value); }
void Scene::SetMonochromeGreen(float value) { fMonochromeGreen = kUnitSettingRange.Clamp(value); }
void Scene::SetMonochromeBlue(float value) { fMonochromeBlue = kUnitSettingRange.Clamp(value); }
void Scene::SetSSAOMaster(float value) { fSSAOMaster = kUnitSettingRange.Clamp(value); }
void Scene::SetSSAORed(float value) { fSSAORed = kUnitSettingRange.Clamp(value); }
void Scene::SetSSAOGreen(float value) { fSSAOGreen = kUnitSettingRange.Clamp(value); }
void Scene::SetSSAOBlue(float value) { fSSAOBlue = kUnitSettingRange.Clamp(value); }
void Scene::SetSSAODistance(float value) { fSSAODistance = kUnitSettingRange.Clamp(value); }
void Scene::SetDepthOutlineMaster(float value) { fDepthOutlineMaster = kUnitSettingRange.Clamp(value); }
void Scene::SetDepthOutlineRed(float value) { fDepthOutlineRed = kUnitSettingRange.Clamp(value); }
void Scene::SetDepthOutlineGreen(float value) { fDepthOutlineGreen = kUnitSettingRange.Clamp(value); }
void Scene::SetDepthOutlineBlue(float value) { fDepthOutlineBlue = kUnitSettingRange.Clamp(value); }
void Scene::SetDepthOutlineDistance(float value) { fDepthOutlineDistance = kUnitSettingRange.Clamp(value); }

// Replaces the texture a slot holds and moves the slot's reference along with it. Passing null
// empties the slot.
void Scene::SetTextureSlot(GFXTexture*& slot, GFXTexture* texture) {
    // Needed for more than speed: if the slot held the last reference, releasing before adding
    // would destroy the very texture being set.
    if (slot == texture) return;
    if (slot) slot->Release();
    slot = texture;
    if (texture) texture->AddRef();
}

void Scene::SetBackgroundTexture(GFXTexture* texture) { SetTextureSlot(pBackgroundTexture, texture); }
void Scene::SetSkyBoxTexturePositiveX(GFXTexture* texture) { SetTextureSlot(pSkyBoxTexturePositiveX, texture); }
void Scene::SetSkyBoxTextureNegativeX(GFXTexture* texture) { SetTextureSlot(pSkyBoxTextureNegativeX, texture); }
void Scene::SetSkyBoxTexturePositiveY(GFXTexture* texture) { SetTextureSlot(pSkyBoxTexturePositiveY, texture); }
void Scene::SetSkyBoxTextureNegativeY(GFXTexture* texture) { SetTextureSlot(pSkyBoxTextureNegativeY, texture); }
void Scene::SetSkyBoxTexturePositiveZ(GFXTexture* texture) { SetTextureSlot(pSkyBoxTexturePositiveZ, texture); }
void Scene::SetSkyBoxTextureNegativeZ(GFXTexture* texture) { SetTextureSlot(pSkyBoxTextureNegativeZ, texture); }

// Resolves a saved name to a texture and puts it in the slot. The slot changes only on success; an
// empty name or a failed look-up leaves it with what it held.
void Scene::LoadTextureSlot(const String& name, GFXTexture*& slot, const char* warning) {
    // An empty name is what a save writes for an empty slot, so it is no error and logs nothing.
    if (name.IsEmpty()) return;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->pResourceFactory;
    // The look-up key is the pack name followed by the saved name. A missing factory is treated
    // like a texture that wasn't found, and ends in the same warning.
    Resource* found = factory ? factory->GetResource(Resource::kTypeTexture, kernel->GetPackName() + name) : nullptr;
    if (!found) {
        Log::Warning(kLogCategoryLoadSave, warning);
        return;
    }
    // The slot takes a reference of its own; the one the look-up gave goes back.
    SetTextureSlot(slot, static_cast<GFXTexture*>(found));
    // This also balances when the slot already held the same texture: SetTextureSlot then returns
    // early without adding a reference, and only the look-up's one is given back.
    found->Release();
}

void Scene::SaveTextureSlot(File& file, const GFXTexture* slot) {
    // An empty slot still writes a string, so the fields or names after it stay at their expected
    // place.
    file << (slot ? slot->GetNameForSave() : String());
}

// Records -----------------------------------------------------------------------------------------------------------

bool Scene::LoadVisibilitySettings(File& file, u8 version) {
    SectionReader in(file);
    in(fVisibilityThreshold4)(fVisibilityThreshold3);
    // The version tests follow file order. A version 26 record, for example, gives the four
    // thresholds and the four screen sizes, while the normal mapping fade and the shadow distances
    // keep their current values. A new field belongs at the end, behind a test of its own.
    if (version >= kFirstVersionWithThresholds1And2) in(fVisibilityThreshold2)(fVisibilityThreshold1);
    if (version >= kFirstVersionWithScreenSizes) {
        in(fPerPixelLightingMinScreenSize)(fSpecularLightingMinScreenSize)(fSpecularLightingFadeScreenSize);
        in(fNormalMappingMinScreenSize);
    }
    if (version >= kFirstVersionWithNormalMappingFade) in(fNormalMappingFadeScreenSize);
    if (version >= kFirstVersionWithShadowDistances) in(fDynamicShadowsFadeDistance)(fDynamicShadowsMaxDistance);
    return true;
}

bool Scene::SaveVisibilitySettings(File& file) {
    SectionWriter out(file);
    // No version is consulted here: all eleven values are written. The reader takes in the last
    // two only if the file's version is 28 or higher.
    out << fVisibilityThreshold4 << fVisibilityThreshold3 << fVisibilityThreshold2 << fVisibilityThreshold1;
    out << fPerPixelLightingMinScreenSize << fSpecularLightingMinScreenSize << fSpecularLightingFadeScreenSize;
    out << fNormalMappingMinScreenSize << fNormalMappingFadeScreenSize;
    out << fDynamicShadowsFadeDistance << fDynamicShadowsMaxDistance;
    return true;
}

bool Scene::LoadFogSettings(File& file, u8 version) {
    SectionReader in(file);
    in(fFogDensity)(oFogColor);
    // For versions below 21 the flags and the parameter keep the values the scene already has.
    if (version >= kFirstVersionWithFogFlags) in(iFogFlags)(fFogParameter);
    return true;
}

bool Scene::SaveFogSettings(File& file) {
    SectionWriter out(file);
    out << fFogDensity << oFogColor << iFogFlags << fFogParameter;
    return true;
}

// The version is ignored because the same four fields are read for any version; only the section's
// size can cut them short.
bool Scene::LoadLevelsSettings(File& file, u8) {
    SectionReader in(file);
    in(fLevelsMaster)(fLevelsRed)(fLevelsGreen)(fLevelsBlue);
    return true;
}

bool Scene::SaveLevelsSettings(File& file) {
    SectionWriter out(file);
    out << fLevelsMaster << fLevelsRed << fLevelsGreen << fLevelsBlue;
    return true;
}

bool Scene::LoadSaturationSettings(File& file, u8) {
    SectionReader in(file);
    in(fSaturationMaster)(fSaturationRed)(fSaturationGreen)(fSaturationBlue);
    return true;
}

bool Scene::SaveSaturationSettings(File& file) {
    SectionWriter out(file);
    out << fSaturationMaster << fSaturationRed << fSaturationGreen << fSaturationBlue;
    return true;
}

bool Scene::LoadContrastSettings(File& file, u8) {
    // The two values after the master carry nothing: the section's end skips them.
    SectionReader in(file);
    in(fContrastMaster);
    return true;
}

bool Scene::SaveContrastSettings(File& file) {
    SectionWriter out(file);
    // The master comes first because the loader reads just that one. Of the 12 bytes written, it
    // takes 4 and leaves 8 to the section's end.
    out << fContrastMaster << kContrastPadding << kContrastPadding;
    return true;
}

bool Scene::LoadBloomSettings(File& file, u8 version) {
    SectionReader in(file);
    in(fBloomExposure)(fBloomThreshold)(fBloomKernelSize);
    // A version 20 record passes this test but not the next, so it sets the coloring and leaves
    // the motion blur as it was.
    if (version >= kFirstVersionWithBloomColoring) in(fBloomColoring);
    if (version >= kFirstVersionWithBloomMotionBlur) in(fBloomMotionBlur);
    return true;
}

bool Scene::SaveBloomSettings(File& file) {
    SectionWriter out(file);
    out << fBloomExposure << fBloomThreshold << fBloomKernelSize << fBloomColoring << fBloomMotionBlur;
    return true;
}

bool Scene::LoadMonochromeSettings(File& file, u8) {
    SectionReader in(file);
    in(fMonochromeMaster)(fMonochromeRed)(fMonochromeGreen)(fMonochromeBlue);
    return true;
}

bool Scene::SaveMonochromeSettings(File& file) {
    SectionWriter out(file);
    out << fMonochromeMaster << fMonochromeRed << fMonochromeGreen << fMonochromeBlue;
    return true;
}

bool Scene::LoadSSAOSettings(File& file, u8) {
    SectionReader in(file);
    // The distance comes last, after the master and the channels, as in the depth outline section.
    in(fSSAOMaster)(fSSAORed)(fSSAOGreen)(fSSAOBlue)(fSSAODistance);
    return true;
}

bool Scene::SaveSSAOSettings(File& file) {
    SectionWriter out(file);
    out << fSSAOMaster << fSSAORed << fSSAOGreen << fSSAOBlue << fSSAODistance;
    return true;
}

bool Scene::LoadDepthOutlineSettings(File& file, u8) {
    SectionReader in(file);
    in(fDepthOutlineMaster)(fDepthOutlineRed)(fDepthOutlineGreen)(fDepthOutlineBlue)(
        fDepthOutlineDistance);
    return true;
}

bool Scene::SaveDepthOutlineSettings(File& file) {
    SectionWriter out(file);
    out << fDepthOutlineMaster << fDepthOutlineRed << fDepthOutlineGreen << fDepthOutlineBlue
                        << fDepthOutlineDistance;
    return true;
}

bool Scene::LoadAmbientSettings(File& file, u8) {
    SectionReader in(file);
    in(oAmbientColor);
    return true;
}

bool Scene::SaveAmbientSettings(File& file) {
    SectionWriter out(file);
    out << oAmbientColor;
    return true;
}

bool Scene::LoadShadowSettings(File& file, u8) {
    SectionReader in(file);
    in(oShadowAmbientColor);
    return true;
}

bool Scene::SaveShadowSettings(File& file) {
    SectionWriter out(file);
    out << oShadowAmbientColor;
    return true;
}

bool Scene::LoadBackgroundSettings(File& file, u8 version) {
    // Declared outside the inner block because the name is needed after the reader is gone. It
    // stays empty for versions below 11, and the texture slot is then left alone.
    String name;
    {
        SectionReader in(file);
        in(oBackgroundColor);
        if (version >= kFirstVersionWithBackgroundTexture) in(name);
        if (version >= kFirstVersionWithBackgroundPlacement) in(oBackgroundTextureUVOffset)(oBackgroundTextureUVScale);
    }
    // Runs once the section is closed. A texture that can't be found only logs a warning, and the
    // load still returns true.
    LoadTextureSlot(name, pBackgroundTexture, "Could not load texture");
    return true;
}

bool Scene::SaveBackgroundSettings(File& file) {
    // The section is opened and closed by hand here, so a return added in between would have to
    // end it first.
    file.BeginWriteSection();
    file << oBackgroundColor;
    // The name must sit between the color and the placement, where the loader expects it.
    SaveTextureSlot(file, pBackgroundTexture);
    file << oBackgroundTextureUVOffset << oBackgroundTextureUVScale;
    file.EndWriteSection();
    return true;
}

bool Scene::LoadSkyBoxSettings(File& file, u8) {
    // The faces in file order.
    GFXTexture** const faces[] = {&pSkyBoxTextureNegativeX, &pSkyBoxTextureNegativeY, &pSkyBoxTextureNegativeZ,
                                  &pSkyBoxTexturePositiveX, &pSkyBoxTexturePositiveY, &pSkyBoxTexturePositiveZ};
    // All six names are collected before any texture is looked up, so the section is already
    // closed when the look-ups start.
    String names[6];
    {
        SectionReader in(file);
        in(oSkyBoxColor);
        // In a section that ends early, the remaining names come out empty and their faces keep
        // the textures they have.
        for (String& name : names) in(name);
    }
    // Names and faces pair up by index: names[3] goes to the positive X face. One missing texture
    // doesn't stop the others from loading.
    for (u32 i = 0; i < 6; ++i) LoadTextureSlot(names[i], *faces[i], "Could not load skybox texture");
    return true;
}

bool Scene::SaveSkyBoxSettings(File& file) {
    file.BeginWriteSection();
    file << oSkyBoxColor;
    // This order must match the array in LoadSkyBoxSettings, negative faces first; a difference
    // would put textures on the wrong faces without any error.
    const GFXTexture* const faces[] = {pSkyBoxTextureNegativeX, pSkyBoxTextureNegativeY, pSkyBoxTextureNegativeZ,
                                       pSkyBoxTexturePositiveX, pSkyBoxTexturePositiveY, pSkyBoxTexturePositiveZ};
    for (const GFXTexture* face : faces) SaveTextureSlot(file, face);
    file.EndWriteSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
