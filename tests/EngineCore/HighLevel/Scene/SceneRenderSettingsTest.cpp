/*
 * Checks a scene's render settings from two sides: the setters that clamp values and hold texture
 * references, and the loaders that read one section of a scene file each. The loader tests wrap
 * hand-built bytes in a section followed by a sentinel, call a loader with a chosen version, then
 * check both the fields and where the reader stopped. Within a test the cases share one temporary
 * scene, so a field that a loader leaves alone keeps its default or what an earlier case stored.
 */
#include "SceneFileTestSupport.h"

#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace SceneFileTest;

namespace {

// A file holding one section with `content`, then a sentinel u32 that a reader must leave for the next section.
struct OneSection : FileTest::MemoryFile {
    static constexpr u32 kSentinel = 0x5E171E15u;
    explicit OneSection(const ByteVector& content) : MemoryFile(true) {
        // Bytes is qualified because the MemoryFile base has a member of the same name, which
        // would be found first here.
        Load(SceneFileTest::Bytes().Section(content).U32(kSentinel).v);
    }
    // Whether the reader stopped at the end of the section.
    bool AtNextSection() {
        // Starting from 0 means a read that delivers nothing cannot match the sentinel. The read
        // consumes the sentinel, so this can be asked once per file.
        u32 next = 0;
        *this >> next;
        return next == kSentinel && !HasReadError();
    }
};

// Gives the bare values with no count or length in front; OneSection adds the section around them.
ByteVector Floats(std::initializer_list<float> values) {
    Bytes bytes;
    for (float value : values) bytes.F32(value);
    return bytes.v;
}

}  // namespace

TEST(SceneRenderSettings, SettersClampToTheirRanges) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.CreateTemporaryScene();
    // Comparisons with NaN are false, so what a clamp makes of it depends on how its tests are
    // written. The rule checked here is that NaN ends at the low end of the range.
    const float nan = std::nanf("");
    // Pointers to members pair each setter with the field it writes, so one loop covers them all.
    // For example, SetBloomExposure(5) must store 3, while a value already in range, such as 1.5
    // for SetLevelsRed, is stored unchanged.
    const struct {
        void (Scene::*pSetter)(float);
        float Scene::*pMember;
        float fValue;
        float fStored;
    } cases[] = {
        {&Scene::SetBloomExposure, &Scene::fBloomExposure, 5.0f, 3.0f},
        {&Scene::SetBloomExposure, &Scene::fBloomExposure, -1.0f, 0.0f},
        {&Scene::SetBloomExposure, &Scene::fBloomExposure, nan, 0.0f},
        {&Scene::SetBloomKernelSize, &Scene::fBloomKernelSize, 0.5f, 1.0f},
        {&Scene::SetBloomKernelSize, &Scene::fBloomKernelSize, nan, 1.0f},
        {&Scene::SetLevelsRed, &Scene::fLevelsRed, 1.5f, 1.5f},
        {&Scene::SetLevelsRed, &Scene::fLevelsRed, 2.5f, 2.0f},
        {&Scene::SetLevelsMaster, &Scene::fLevelsMaster, 1.5f, 1.0f},
        {&Scene::SetContrastMaster, &Scene::fContrastMaster, -3.0f, -1.0f},
        {&Scene::SetContrastMaster, &Scene::fContrastMaster, 250.0f, 100.0f},
        {&Scene::SetContrastMaster, &Scene::fContrastMaster, nan, -1.0f},
        {&Scene::SetSaturationBlue, &Scene::fSaturationBlue, 0.25f, 0.25f},
        {&Scene::SetMonochromeGreen, &Scene::fMonochromeGreen, 1.0f, 1.0f},
        {&Scene::SetSSAODistance, &Scene::fSSAODistance, 7.0f, 1.0f},
        {&Scene::SetDepthOutlineDistance, &Scene::fDepthOutlineDistance, -0.5f, 0.0f},
    };
    // The parentheses around scene->*c.pSetter are required, because a call binds tighter than
    // ->*.
    for (const auto& c : cases) {
        (scene->*c.pSetter)(c.fValue);
        EXPECT_EQ(scene->*c.pMember, c.fStored) << c.fValue;
    }
    // Every clamped setter at its two ends: far past the high end, far below the low end and NaN.
    const struct {
        void (Scene::*pSetter)(float);
        float Scene::*pMember;
        float fLow, fHigh;
    } ranges[] = {
        {&Scene::SetBloomExposure, &Scene::fBloomExposure, 0, 3},
        {&Scene::SetBloomThreshold, &Scene::fBloomThreshold, 0, 1},
        {&Scene::SetBloomKernelSize, &Scene::fBloomKernelSize, 1, 3},
        {&Scene::SetBloomColoring, &Scene::fBloomColoring, 0, 1},
        {&Scene::SetBloomMotionBlur, &Scene::fBloomMotionBlur, 0, 1},
        {&Scene::SetLevelsMaster, &Scene::fLevelsMaster, 0, 1},
        {&Scene::SetLevelsRed, &Scene::fLevelsRed, 0, 2},
        {&Scene::SetLevelsGreen, &Scene::fLevelsGreen, 0, 2},
        {&Scene::SetLevelsBlue, &Scene::fLevelsBlue, 0, 2},
        {&Scene::SetSaturationMaster, &Scene::fSaturationMaster, 0, 1},
        {&Scene::SetSaturationRed, &Scene::fSaturationRed, 0, 1},
        {&Scene::SetSaturationGreen, &Scene::fSaturationGreen, 0, 1},
        {&Scene::SetSaturationBlue, &Scene::fSaturationBlue, 0, 1},
        {&Scene::SetContrastMaster, &Scene::fContrastMaster, -1, 100},
        {&Scene::SetMonochromeMaster, &Scene::fMonochromeMaster, 0, 1},
        {&Scene::SetMonochromeRed, &Scene::fMonochromeRed, 0, 1},
        {&Scene::SetMonochromeGreen, &Scene::fMonochromeGreen, 0, 1},
        {&Scene::SetMonochromeBlue, &Scene::fMonochromeBlue, 0, 1},
        {&Scene::SetSSAOMaster, &Scene::fSSAOMaster, 0, 1},
        {&Scene::SetSSAORed, &Scene::fSSAORed, 0, 1},
        {&Scene::SetSSAOGreen, &Scene::fSSAOGreen, 0, 1},
        {&Scene::SetSSAOBlue, &Scene::fSSAOBlue, 0, 1},
        {&Scene::SetSSAODistance, &Scene::fSSAODistance, 0, 1},
        {&Scene::SetDepthOutlineMaster, &Scene::fDepthOutlineMaster, 0, 1},
        {&Scene::SetDepthOutlineRed, &Scene::fDepthOutlineRed, 0, 1},
        {&Scene::SetDepthOutlineGreen, &Scene::fDepthOutlineGreen, 0, 1},
        {&Scene::SetDepthOutlineBlue, &Scene::fDepthOutlineBlue, 0, 1},
        {&Scene::SetDepthOutlineDistance, &Scene::fDepthOutlineDistance, 0, 1},
    };
    for (const auto& r : ranges) {
        // The row number comes from the element's address, which works only while r is a reference
        // into the array; a copy would give a meaningless difference.
        const size_t row = size_t(&r - ranges);
        (scene->*r.pSetter)(1e30f);
        EXPECT_EQ(r.fHigh, scene->*r.pMember) << "row " << row;
        (scene->*r.pSetter)(-1e30f);
        EXPECT_EQ(r.fLow, scene->*r.pMember) << "row " << row;
        (scene->*r.pSetter)(nan);
        // The field already holds the low end from the step before, so this shows that NaN does
        // not get stored; the table above also tries NaN on a field whose last value differed.
        EXPECT_EQ(r.fLow, scene->*r.pMember) << "row " << row;
    }
    scene->SetPaused(true);
    EXPECT_TRUE(scene->iFlags & Scene::kFlagPaused);
    scene->Release();
}

TEST(SceneRenderSettings, EachTextureSlotHoldsOneReference) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.CreateTemporaryScene();
    GFXTexture* sky = w.Texture("Sky");
    GFXTexture* sea = w.Texture("Sea");
    scene->SetBackgroundTexture(sky);
    // Setting the texture a slot already holds must leave its count unchanged: 1 for the world, 1
    // for the background and 1 for the face below make 3.
    scene->SetBackgroundTexture(sky);
    scene->SetSkyBoxTexturePositiveY(sky);
    EXPECT_EQ(sky->GetRefCount(), 3u) << "the world's, the background's and one face's";
    // Replacing a texture releases the old one, so sky drops from 3 to 2 while sea gains the
    // slot's reference.
    scene->SetBackgroundTexture(sea);
    EXPECT_EQ(sky->GetRefCount(), 2u);
    // Null empties a slot and releases its texture, leaving just the world's reference on both.
    scene->SetBackgroundTexture(nullptr);
    scene->SetSkyBoxTexturePositiveY(nullptr);
    EXPECT_EQ(sky->GetRefCount(), 1u);
    EXPECT_EQ(sea->GetRefCount(), 1u);
    scene->Release();
}

TEST(SceneRenderSettings, RecordsReadOnlyTheFieldsOfTheirVersion) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.CreateTemporaryScene();
    {
        // At version 14 the third float lands in the kernel size. The record has no motion blur,
        // so that field stays at 0.25.
        OneSection file(Floats({1.5f, 0.5f, 2.0f}));
        scene->LoadBloomSettings(file, 14);
        EXPECT_EQ(scene->fBloomKernelSize, 2.0f);
        EXPECT_EQ(scene->fBloomColoring, 0.5f);
        EXPECT_EQ(scene->fBloomMotionBlur, 0.25f);
        EXPECT_TRUE(file.AtNextSection());
    }
    {
        // Thresholds are stored from the fourth downwards. Two floats fill 4 and 3, and threshold
        // 2 keeps its 0.05.
        OneSection file(Floats({4.0f, 3.0f}));
        scene->LoadVisibilitySettings(file, 13);
        EXPECT_EQ(scene->fVisibilityThreshold4, 4.0f);
        EXPECT_EQ(scene->fVisibilityThreshold3, 3.0f);
        EXPECT_EQ(scene->fVisibilityThreshold2, 0.05f);
        EXPECT_TRUE(file.AtNextSection());
    }
    {
        // A version 20 record ends after density and colour, so the flags and the parameter
        // checked below do not come from the file.
        OneSection file(Bytes().F32(0.75f).U32(0xABCDEF01u).v);
        scene->LoadFogSettings(file, 20);
        EXPECT_EQ(scene->fFogDensity, 0.75f);
        EXPECT_EQ(scene->oFogColor, 0xABCDEF01u);
        EXPECT_EQ(scene->iFogFlags, 1u);
        EXPECT_EQ(scene->fFogParameter, 0.0f);
        EXPECT_TRUE(file.AtNextSection());
    }
    {
        // A scale unlike the default is set first, so the check for 3 below proves that a version
        // 22 record leaves it alone.
        scene->SetBackgroundTextureUVScale(Vector2(3.0f, 4.0f));
        OneSection file(Bytes().U32(0x01020304u).Str("Sky").v);
        // The texture must exist before the load, because the record carries just its name. The
        // world keeps the reference, so the result can be ignored.
        w.Texture("Sky");
        scene->LoadBackgroundSettings(file, 22);
        EXPECT_EQ(scene->oBackgroundColor, 0x01020304u);
        ASSERT_NE(scene->pBackgroundTexture, nullptr);
        EXPECT_EQ(scene->oBackgroundTextureUVScale.x, 3.0f);
        EXPECT_TRUE(file.AtNextSection());
    }
    {
        // The two values after the contrast carry nothing.
        OneSection file(Floats({12.0f, 7.0f, -7.0f}));
        scene->LoadContrastSettings(file, 33);
        EXPECT_EQ(scene->fContrastMaster, 12.0f);
        EXPECT_TRUE(file.AtNextSection());
    }
    scene->Release();
}

TEST(SceneRenderSettings, ShortOrEmptySectionsKeepWhatTheyLack) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.CreateTemporaryScene();
    // Taken before any load, so the later comparison does not depend on what the default is.
    const float before = scene->fDynamicShadowsMaxDistance;
    // Each row gives a loader less than a full record. The background row has a colour and then a
    // name length of 200 with no characters behind it, so trusting that length would run past the
    // section and over the sentinel.
    const struct {
        const char* pWhat;
        bool (Scene::*pLoad)(File&, u8);
        ByteVector oContent;
    } cases[] = {
        // Readers that take no empty-section test must not run into the next section either.
        {"visibility", &Scene::LoadVisibilitySettings, Floats({4.0f, 3.0f})},
        {"contrast", &Scene::LoadContrastSettings, {}},
        {"sky box", &Scene::LoadSkyBoxSettings, Bytes().U32(0x0A0B0C0Du).v},
        {"fog", &Scene::LoadFogSettings, {}},
        {"levels", &Scene::LoadLevelsSettings, {}},
        {"ambient", &Scene::LoadAmbientSettings, {}},
        {"background", &Scene::LoadBackgroundSettings, Bytes().U32(0x0A0B0C0Du).U32(200).v},
    };
    for (const auto& c : cases) {
        OneSection file(c.oContent);
        // The current version makes a loader expect its full record, yet a short or empty section
        // still counts as success.
        EXPECT_TRUE((scene->*c.pLoad)(file, Scene::kFileVersion)) << c.pWhat;
        EXPECT_TRUE(file.AtNextSection()) << c.pWhat;
    }
    EXPECT_EQ(scene->fVisibilityThreshold4, 4.0f);
    EXPECT_EQ(scene->fDynamicShadowsMaxDistance, before);
    // From here on, fields whose sections were empty must hold their defaults, while the sky box
    // colour, the one value in its section, must have been read.
    EXPECT_EQ(scene->fContrastMaster, 0.0f);
    EXPECT_EQ(scene->oSkyBoxColor, 0x0A0B0C0Du);
    EXPECT_EQ(scene->fFogDensity, 0.0f);
    EXPECT_EQ(scene->fLevelsRed, 1.0f);
    EXPECT_EQ(scene->oAmbientColor, 0x808080FFu);
    EXPECT_EQ(scene->pBackgroundTexture, nullptr) << "a name longer than its section is no name";
    scene->Release();
}

TEST(SceneRenderSettings, SkyBoxFacesInFileOrderAndOneWarningPerMissingFace) {
    SceneFileWorld w;
    Scene* scene = w.oScenes.CreateTemporaryScene();
    // Five of the six names get a texture; "Missing" is left out so that its lookup fails.
    for (const char* name : {"NX", "NY", "PX", "PY", "PZ"}) w.Texture(name);
    // After the colour come the faces in the order -X, -Y, -Z, +X, +Y, +Z.
    OneSection file(Bytes().U32(0x11111111u).Str("NX").Str("NY").Str("Missing").Str("PX").Str("PY").Str("PZ").v);
    // The log capture has to exist before the load, or the warning would be missed.
    LogLines log;
    scene->LoadSkyBoxSettings(file, Scene::kFileVersion);
    // The count compares whole lines, so a second warning or a different wording fails the test.
    EXPECT_EQ(std::count(log.Lines().begin(), log.Lines().end(), "3 Could not load skybox texture"), 1);
    const struct {
        GFXTexture* Scene::*pSlot;
        const char* pName;
    } faces[] = {{&Scene::pSkyBoxTextureNegativeX, "NX"}, {&Scene::pSkyBoxTextureNegativeY, "NY"},
                 {&Scene::pSkyBoxTexturePositiveX, "PX"}, {&Scene::pSkyBoxTexturePositiveY, "PY"},
                 {&Scene::pSkyBoxTexturePositiveZ, "PZ"}};
    // The failed third name must still use up its place; otherwise the positive faces would each
    // receive a neighbour's texture.
    for (const auto& face : faces) {
        ASSERT_NE(scene->*face.pSlot, nullptr) << face.pName;
        EXPECT_STREQ((scene->*face.pSlot)->GetName().CStr(), face.pName);
    }
    EXPECT_EQ(scene->pSkyBoxTextureNegativeZ, nullptr) << "the third name is the -Z face";
    scene->Release();
}
