// What the renderer tells the render target about the full-screen effects:
// which are on, with which parameters, for the scene's and the camera's
// settings.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <map>

namespace RendererTest {
namespace {

// Checks which full-screen effects the renderer switches on in the render target and which
// parameters it writes there, without drawing a frame. Scene and camera attributes are set
// directly, Prepare runs PrepareFSFX on them, and the target's enabled flags and parameter array
// are read back as a list and a map. A sentinel value left in the parameter array tells a written
// parameter from an untouched one. The tests compare that result with a table of expected values,
// with a second scene filled through its setters, or with nothing at all when the renderer has no
// scene.
typedef GFXRenderTarget FSFXTarget;

// Googletest builds a new fixture for each test, so a changed scene, camera or target doesn't
// reach the next test. Within one test they do persist, which is why the table test resets its
// settings before each row.
class RendererFSFX : public ::testing::Test {
protected:
    void SetUp() override {
        pCamera = oWorld.AddCamera();
        // PrepareFSFX is called directly here, so the scene it reads has to be put into the
        // renderer by hand.
        oWorld.pRenderer->pScene = oWorld.oScene.pScene;
        pAttributes = static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
        // Near 1 and far 101 give a view range of 100, which keeps the expected normalized depths
        // easy to work out: a distance of 51 becomes (51 - 1) / 100 = 0.5.
        pAttributes->fNearDistance = 1.0f;
        pAttributes->fFarDistance = 101.0f;
        FSFXTarget* target = oWorld.pTarget;
        // Every effect is supported, every parameter a value none of the rows writes.
        for (bool& supported : target->abFSFXSupported) supported = true;
        for (float& parameter : target->afFSFXParameters) parameter = -7.0f;
    }
    // The effects on after PrepareFSFX, and the parameters it wrote.
    std::vector<u32> Prepare(std::map<u32, float>& written) {
        FSFXTarget* target = oWorld.pTarget;
        // The target's own preparation clears this bit: it shows that the target was asked.
        target->iFSFXState |= FSFXTarget::kFSFXStateInFramebuffer;
        // The enabled flags aren't cleared beforehand, so an effect left on by an earlier call
        // shows up in the result unless PrepareFSFX turns it off.
        EXPECT_TRUE(oWorld.pRenderer->PrepareFSFX(pCamera));
        EXPECT_EQ(target->iFSFXState & FSFXTarget::kFSFXStateInFramebuffer, 0u) << "the target prepared its effects";
        std::vector<u32> on;
        // Walking the types upward makes the returned list ascending, so two results can be
        // compared directly as vectors.
        for (u32 type = 0; type < FSFXTarget::kFSFXTypeCount; ++type)
            if (target->abFSFXEnabled[type]) on.push_back(type);
        // Entries are only added to the map, never removed, so a caller passes an empty one for
        // each call. Putting the sentinel back after reading lets the next call start with no
        // parameter counted as written.
        for (u32 i = 0; i < FSFXTarget::kFSFXParameterCount; ++i) {
            if (target->afFSFXParameters[i] != -7.0f) written[i] = target->afFSFXParameters[i];
            target->afFSFXParameters[i] = -7.0f;
        }
        return on;
    }

    RendererWorld oWorld;
    Object* pCamera = nullptr;
    ObjectCameraAttributes* pAttributes = nullptr;
};

TEST_F(RendererFSFX, ARowPerEffect) {
    Scene* scene = oWorld.oScene.pScene;
    ObjectCameraAttributes* camera = pAttributes;
    struct Row {
        const char* pWhat;
        std::function<void()> fSet;
        std::vector<u32> aOn;
        // The complete set of parameters by index: an additional one written by the renderer fails
        // the row through the size check.
        std::map<u32, float> aWritten;
    };
    // Every row starts from all effects off and sets just what it needs. Depth blur, SSAO and
    // depth outline also expect the camera's near and far distance, 1 and 101, as their last two
    // parameters. Contrast is expected to run at -0.5, so a negative master doesn't switch that
    // effect off.
    const std::vector<Row> rows = {
        {"nothing", [] {}, {}, {}},
        {"levels", [&] { scene->fLevelsMaster = 0.5f, scene->fLevelsRed = 2, scene->fLevelsGreen = 1, scene->fLevelsBlue = 0; },
         {FSFXTarget::kFSFXLevels}, {{5, 0.5f}, {6, 2}, {7, 1}, {8, 0}}},
        {"saturation", [&] { scene->fSaturationMaster = 1, scene->fSaturationRed = 0.25f; },
         {FSFXTarget::kFSFXSaturation}, {{9, 1}, {10, 0.25f}, {11, 0}, {12, 0}}},
        {"depth blur, minimum below near + 0.01", [&] {
             // The minimum of 1 is raised to near + 0.01 = 1.01, giving (1.01 - 1) / 100 = 0.0001
             // for parameter 19; the maximum gives (51 - 1) / 100 = 0.5 for parameter 20.
             camera->fDepthBlurFactor = 0.5f, camera->fDepthBlurFocusRangeMin = 1.0f, camera->fDepthBlurFocusRangeMax = 51.0f;
         },
         {FSFXTarget::kFSFXDepthBlur}, {{18, 0.5f}, {19, 0.01f / 100.0f}, {20, 0.5f}, {21, 1}, {22, 101}}},
        {"depth blur, focus over the whole view", [&] {
             // With the focus running from near to far nothing would be blurred, so the effect is
             // expected off even at factor 1.
             camera->fDepthBlurFactor = 1, camera->fDepthBlurFocusRangeMin = 1, camera->fDepthBlurFocusRangeMax = 101;
         },
         {}, {}},
        {"depth blur, a view range too thin to divide by", [&] {
             // Far equals near here, so the range is 1 - 1 = 0 and normalizing the focus distances
             // would divide by zero.
             camera->fDepthBlurFactor = 1, camera->fDepthBlurFocusRangeMin = 5, camera->fFarDistance = 1;
         },
         {}, {}},
        {"distortion", [&] { camera->fDistortionFactor = 0.5f, camera->fDistortionAmplitude = 0.25f, camera->fDistortionFrequency = 3, camera->fDistortionTiling = 4; },
         {FSFXTarget::kFSFXDistortion}, {{30, 0.5f}, {31, 0.25f}, {32, 3}, {33, 4}}},
        {"velocity blur", [&] { camera->fVelocityBlurFactor = 0.75f; }, {FSFXTarget::kFSFXVelocityBlur}, {{44, 0.75f}}},
        {"motion blur", [&] { camera->fMotionBlurFactor = 0.5f; }, {FSFXTarget::kFSFXMotionBlur}, {{13, 0.5f}}},
        {"bloom", [&] { scene->fBloomExposure = 2, scene->fBloomThreshold = 0.5f, scene->fBloomKernelSize = 3, scene->fBloomColoring = 0.25f, scene->fBloomMotionBlur = 0.125f; },
         {FSFXTarget::kFSFXBloom}, {{0, 2}, {1, 0.5f}, {2, 3}, {3, 0.25f}, {4, 0.125f}}},
        {"bloom at threshold 1", [&] { scene->fBloomExposure = 3, scene->fBloomThreshold = 1; }, {}, {}},
        {"monochrome", [&] { scene->fMonochromeMaster = 1, scene->fMonochromeBlue = 1; },
         {FSFXTarget::kFSFXMonochrome}, {{14, 1}, {15, 0}, {16, 0}, {17, 1}}},
        {"negative contrast", [&] { scene->fContrastMaster = -0.5f; }, {FSFXTarget::kFSFXContrast}, {{41, -0.5f}}},
        {"SSAO", [&] { scene->fSSAOMaster = 1, scene->fSSAODistance = 0.5f, scene->fSSAOGreen = 1; },
         {FSFXTarget::kFSFXSSAO}, {{23, 1}, {24, 0.5f}, {25, 0}, {26, 1}, {27, 0}, {28, 1}, {29, 101}}},
        {"depth outline", [&] { scene->fDepthOutlineMaster = 1, scene->fDepthOutlineDistance = 0.25f, scene->fDepthOutlineRed = 1; },
         {FSFXTarget::kFSFXDepthOutline}, {{34, 1}, {35, 0.25f}, {36, 1}, {37, 0}, {38, 0}, {39, 1}, {40, 101}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pWhat);
        // Every effect off, as a fresh scene and camera have it.
        scene->fLevelsMaster = scene->fSaturationMaster = scene->fBloomExposure = scene->fMonochromeMaster = 0;
        scene->fContrastMaster = scene->fSSAOMaster = scene->fDepthOutlineMaster = 0;
        scene->fSaturationRed = scene->fSaturationGreen = scene->fSaturationBlue = 0;
        scene->fMonochromeRed = scene->fMonochromeGreen = scene->fMonochromeBlue = 0;
        scene->fSSAORed = scene->fSSAOGreen = scene->fSSAOBlue = 0;
        scene->fDepthOutlineRed = scene->fDepthOutlineGreen = scene->fDepthOutlineBlue = 0;
        camera->fDepthBlurFactor = camera->fDistortionFactor = camera->fVelocityBlurFactor = camera->fMotionBlurFactor = 0;
        // The thin-range row moves the far plane to 1; without this the SSAO and outline rows
        // would not get their expected 101.
        camera->fFarDistance = 101.0f;
        row.fSet();
        std::map<u32, float> written;
        EXPECT_EQ(Prepare(written), row.aOn);
        // Stops before the lookups below, since indexing the map with a missing key would add it.
        ASSERT_EQ(written.size(), row.aWritten.size());
        for (const auto& parameter : row.aWritten)
            EXPECT_NEAR(written[parameter.first], parameter.second, 1e-6f) << "parameter " << parameter.first;
    }
    // Velocity blur hands the target the camera's whole transform.
    camera->fVelocityBlurFactor = 1.0f;
    // A recognisable value in the camera's matrix; finding it in the target afterwards shows the
    // matrix was passed on.
    camera->oViewProjectionMatrix.m[5] = 4.0f;
    std::map<u32, float> written;
    Prepare(written);
    EXPECT_EQ(oWorld.pTarget->mFSFXCurrentCamera.m[5], 4.0f);
}

TEST_F(RendererFSFX, ASceneFilesSettingsAreUsedAsTheirSettersWouldHoldThem) {
    // Every clamped setting; the gates decide whether their effect runs at all.
    const struct {
        // Pointers to the member and its setter let one loop write the same value both ways: raw
        // into one scene, through the setter into another.
        float Scene::*pMember;
        void (Scene::*pSetter)(float);
        // True for settings that take the round's gate value instead of its common value; the
        // bloom threshold is marked too but gets a value of its own.
        bool bGate;
    } settings[] = {
        {&Scene::fBloomExposure, &Scene::SetBloomExposure, true},
        {&Scene::fBloomThreshold, &Scene::SetBloomThreshold, true},
        {&Scene::fBloomKernelSize, &Scene::SetBloomKernelSize, false},
        {&Scene::fBloomColoring, &Scene::SetBloomColoring, false},
        {&Scene::fBloomMotionBlur, &Scene::SetBloomMotionBlur, false},
        {&Scene::fLevelsMaster, &Scene::SetLevelsMaster, true},
        {&Scene::fLevelsRed, &Scene::SetLevelsRed, false},
        {&Scene::fLevelsGreen, &Scene::SetLevelsGreen, false},
        {&Scene::fLevelsBlue, &Scene::SetLevelsBlue, false},
        {&Scene::fSaturationMaster, &Scene::SetSaturationMaster, true},
        {&Scene::fSaturationRed, &Scene::SetSaturationRed, false},
        {&Scene::fSaturationGreen, &Scene::SetSaturationGreen, false},
        {&Scene::fSaturationBlue, &Scene::SetSaturationBlue, false},
        {&Scene::fContrastMaster, &Scene::SetContrastMaster, true},
        {&Scene::fMonochromeMaster, &Scene::SetMonochromeMaster, true},
        {&Scene::fMonochromeRed, &Scene::SetMonochromeRed, false},
        {&Scene::fMonochromeGreen, &Scene::SetMonochromeGreen, false},
        {&Scene::fMonochromeBlue, &Scene::SetMonochromeBlue, false},
        {&Scene::fSSAOMaster, &Scene::SetSSAOMaster, true},
        {&Scene::fSSAORed, &Scene::SetSSAORed, false},
        {&Scene::fSSAOGreen, &Scene::SetSSAOGreen, false},
        {&Scene::fSSAOBlue, &Scene::SetSSAOBlue, false},
        {&Scene::fSSAODistance, &Scene::SetSSAODistance, false},
        {&Scene::fDepthOutlineMaster, &Scene::SetDepthOutlineMaster, true},
        {&Scene::fDepthOutlineRed, &Scene::SetDepthOutlineRed, false},
        {&Scene::fDepthOutlineGreen, &Scene::SetDepthOutlineGreen, false},
        {&Scene::fDepthOutlineBlue, &Scene::SetDepthOutlineBlue, false},
        {&Scene::fDepthOutlineDistance, &Scene::SetDepthOutlineDistance, false},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A kernel size of 2e9 would cost a blur pass per unit every frame; 3e9 and NaN have no integer at all.
    const struct {
        const char* pWhat;
        float fValue;     // every other setting
        float fGate;      // the masters and the exposure
        // Separate because it works against the other gates: bloom stays off at threshold 1, so
        // the rounds with effects on need a very low threshold.
        float fThreshold;
    } rounds[] = {
        {"huge, effects on", 2e9f, 1e30f, -1e30f},
        {"past 2^31, effects on", 3e9f, 1e30f, -1e30f},
        {"NaN, effects on", nan, 1e30f, -1e30f},
        {"negative, effects on", -1e30f, 1e30f, -1e30f},
        {"NaN gates", 0.5f, nan, nan},
        {"negative gates, threshold huge", 0.5f, -1e30f, 1e30f},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.pWhat);
        Scene* written = new Scene;
        Scene* expected = new Scene;
        for (const auto& setting : settings) {
            // In the "NaN gates" round, for example, the masters and the exposure get NaN, the
            // threshold gets NaN, and the colours and sizes get 0.5.
            float value = setting.bGate ? round.fGate : round.fValue;
            if (setting.pMember == &Scene::fBloomThreshold) value = round.fThreshold;
            // Bypasses the setter, so the saved file carries the unbounded value.
            written->*setting.pMember = value;
            (expected->*setting.pSetter)(value);
        }
        FileTest::MemoryFile file(true);
        ASSERT_TRUE(written->Save(file));
        file.Rewind();
        Scene* loaded = new Scene;
        ASSERT_TRUE(loaded->Load(file, Scene::kFileVersion));
        // Compares bytes because NaN is unequal to itself. The raw value has to survive loading,
        // so any bounding seen below happens when the effects are prepared.
        for (const auto& setting : settings)
            EXPECT_EQ(0, std::memcmp(&(loaded->*setting.pMember), &(written->*setting.pMember), sizeof(float)))
                << "the file's value comes back as it was written";

        // The effects the loaded scene runs are those the setters' values would run, with the same parameters.
        std::map<u32, float> used, bounded;
        // Both scenes go through the same camera and target, so a difference in the results can
        // only come from their settings.
        oWorld.pRenderer->pScene = loaded;
        const std::vector<u32> on = Prepare(used);
        oWorld.pRenderer->pScene = expected;
        EXPECT_EQ(Prepare(bounded), on);
        // An exact comparison, which a NaN in either map would also fail.
        EXPECT_EQ(bounded, used);
        // Parameter 2 is the bloom kernel size. It must be written in the 1e30 rounds, or bloom
        // never ran and the huge sizes went untested; with a NaN or negative gate the comparison
        // is false and it must be absent.
        EXPECT_EQ(used.count(2), round.fGate > 0.0f ? 1u : 0u) << "the kernel size was checked";
        // Has to come before the releases, so the renderer isn't left pointing at a scene this
        // round gives up.
        oWorld.pRenderer->pScene = oWorld.oScene.pScene;
        for (Scene* scene : {written, expected, loaded}) scene->Release();
    }
}

TEST_F(RendererFSFX, WithoutSceneEveryEffectGoesOff) {
    // Starting with all effects on makes the empty list below proof that PrepareFSFX turned them
    // off.
    for (bool& enabled : oWorld.pTarget->abFSFXEnabled) enabled = true;
    oWorld.pRenderer->pScene = nullptr;
    std::map<u32, float> written;
    EXPECT_TRUE(Prepare(written).empty());
    EXPECT_TRUE(written.empty()) << "a disabled effect keeps its parameters";
    // Without render target nothing is asked, and nothing breaks.
    oWorld.oDevice.oInputDatas.pRenderTarget = nullptr;
    // Called directly because Prepare expects the target to have been asked, which can't happen
    // while the device has none.
    EXPECT_TRUE(oWorld.pRenderer->PrepareFSFX(pCamera));
    oWorld.oDevice.oInputDatas.pRenderTarget = oWorld.pTarget;
}

}  // namespace
}  // namespace RendererTest
