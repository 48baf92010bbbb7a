/*
 * Checks the bookkeeping a GFXDevice does on its frame state with no graphics context behind it:
 * which references it holds, what Reset and EndScene drop, and how matrices, lights, the swap
 * interval and the lightmap modifier are stored. A table of setters runs through one common series
 * of steps, while a fixture fills a device with shared objects and counts their references again
 * at the end. The tests read the device's oInputDatas directly. The maker of an object owns its
 * first reference, so an expected count is that one plus the slots of the device that hold the
 * object.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Two shared objects of a kind a setter takes, made fresh for each case.
struct Pair {
    // Each pointer carries the one reference its creation gave, and whoever asked for the pair has
    // to release both.
    RefCounter* a;
    RefCounter* b;
};

// The caller names T because create fills a T*&, which cannot bind to a RefCounter pointer; the
// results are widened to RefCounter only in the returned pair, so one step table can serve
// different kinds of object. What create returns is not looked at, so the pointers start as null.
template <class T, class Create>
Pair MakePair(Create create) {
    T* a = nullptr;
    T* b = nullptr;
    create(a);
    create(b);
    return {a, b};
}
Pair MakeBuffers() { return MakePair<GFXVertexBuffer>(GFXVertexBuffer::CreateEmpty); }
Pair MakeIndexBuffers() { return MakePair<GFXIndexBuffer>(GFXIndexBuffer::CreateEmpty); }
Pair MakeTextures() { return MakePair<GFXTexture>(GFXTexture::CreateEmpty); }
Pair MakeMaterials() { return MakePair<GFXMaterial>(GFXMaterial::Create); }
// Creating a font also takes a font type, so the lambda fixes it and leaves the one-argument form
// that MakePair calls.
Pair MakeFonts() {
    return MakePair<GFXFont>([](GFXFont*& font) { return GFXFont::Create(GFXFont::kFontTypeNone, font); });
}

// A row ties a maker of objects to the setter under test and to the device field that setter
// writes. The setter takes a plain RefCounter so that the rows share one signature, and its lambda
// casts back to the type the maker created; the two must agree, or the static_cast is undefined.
struct SetterCase {
    const char* pName;
    Pair (*pMake)();
    std::function<void(GFXDevice&, RefCounter*)> fSet;
    std::function<RefCounter*(GFXDevice&)> fHeld;
};

typedef GFXVertexBuffer VB;

// The indexed shadow setters are tried on slots 3 and 1 and read back from the same slots, so a
// setter that ignored its index and wrote slot 0 would fail. The override setters are given a
// Resource, so the pointer goes first to the texture type it was made as and from there up to that
// base.
const std::vector<SetterCase>& SetterCases() {
    static const std::vector<SetterCase> cases = {
        {"vertex source", MakeBuffers, [](GFXDevice& d, RefCounter* o) { d.SetVertexSource(static_cast<VB*>(o)); },
         [](GFXDevice& d) { return d.oInputDatas.pVertexSource; }},
        {"colour source", MakeBuffers, [](GFXDevice& d, RefCounter* o) { d.SetColorSource(static_cast<VB*>(o)); },
         [](GFXDevice& d) { return d.oInputDatas.pColorSource; }},
        {"tangent source", MakeBuffers, [](GFXDevice& d, RefCounter* o) { d.SetTangentSource(static_cast<VB*>(o)); },
         [](GFXDevice& d) { return d.oInputDatas.pTangentSource; }},
        {"lightmap source", MakeBuffers,
         [](GFXDevice& d, RefCounter* o) { d.SetLightMapSource(static_cast<VB*>(o)); },
         [](GFXDevice& d) { return d.oInputDatas.pLightMapSource; }},
        {"index source", MakeIndexBuffers,
         [](GFXDevice& d, RefCounter* o) { d.SetIndexSource(static_cast<GFXIndexBuffer*>(o)); },
         [](GFXDevice& d) { return d.oInputDatas.pIndexSource; }},
        {"lightmap", MakeTextures, [](GFXDevice& d, RefCounter* o) { d.SetLightMap(static_cast<GFXTexture*>(o)); },
         [](GFXDevice& d) { return d.oInputDatas.pLightMap; }},
        {"shadow colour 3", MakeTextures,
         [](GFXDevice& d, RefCounter* o) { d.SetShadowColorTexture(3, static_cast<GFXTexture*>(o)); },
         [](GFXDevice& d) { return d.oInputDatas.apShadowColorTextures[3]; }},
        {"shadow depth 1", MakeTextures,
         [](GFXDevice& d, RefCounter* o) { d.SetShadowDepthTexture(1, static_cast<GFXTexture*>(o)); },
         [](GFXDevice& d) { return d.oInputDatas.apShadowDepthTextures[1]; }},
        {"material", MakeMaterials, [](GFXDevice& d, RefCounter* o) { d.SetMaterial(static_cast<GFXMaterial*>(o)); },
         [](GFXDevice& d) { return d.oInputDatas.pMaterial; }},
        {"default font", MakeFonts, [](GFXDevice& d, RefCounter* o) { d.SetDefaultFont(static_cast<GFXFont*>(o)); },
         [](GFXDevice& d) { return d.pDefaultFont; }},
        {"base map override", MakeTextures,
         [](GFXDevice& d, RefCounter* o) { d.SetMaterialOverriddenBaseMap(static_cast<Resource*>(
                                              static_cast<GFXTexture*>(o)), GFXMaterial::kTextureMapTypeTexture); },
         [](GFXDevice& d) { return d.oInputDatas.pOverriddenBaseMap; }},
        {"effect map override", MakeTextures,
         [](GFXDevice& d, RefCounter* o) { d.SetMaterialOverriddenEffectMap(static_cast<Resource*>(
                                              static_cast<GFXTexture*>(o)), GFXMaterial::kTextureMapTypeTexture); },
         [](GFXDevice& d) { return d.oInputDatas.pOverriddenEffectMap; }},
    };
    return cases;
}

TEST(GFXDeviceFrame, ReferenceSettersHoldOneReferenceToWhatTheyHold) {
    // Compared again at the end, when the devices and pairs of the loop are gone: an object kept
    // alive by a reference nobody dropped would leave the two counts unequal.
    const u32 allocations = Memory::GetAllocCount();
    for (const SetterCase& c : SetterCases()) {
        SCOPED_TRACE(c.pName);
        // A new device for each row, so no row sees a slot that another one filled.
        GFXDevice device;
        const Pair objects = c.pMake();
        ASSERT_NE(nullptr, objects.a);
        // Each step: what to set, then the references of a and b and what the device holds.
        const struct {
            RefCounter* pSet;
            u32 iRefsA;
            u32 iRefsB;
            RefCounter* pHeld;
        } steps[] = {
            {objects.a, 2, 1, objects.a},  // held
            {objects.a, 2, 1, objects.a},  // the same again: nothing
            {objects.b, 1, 2, objects.b},  // another: the old one released
            {nullptr, 1, 1, nullptr},      // null clears
        };
        // The steps share one device and start from what the step before left, so their order
        // matters: a goes to 2 references, stays at 2 when set again, and falls to 1 when b takes
        // its place.
        for (const auto& step : steps) {
            c.fSet(device, step.pSet);
            EXPECT_EQ(step.iRefsA, objects.a->GetRefCount());
            EXPECT_EQ(step.iRefsB, objects.b->GetRefCount());
            EXPECT_EQ(step.pHeld, c.fHeld(device));
        }
        // The null step left the device holding neither object, so these calls drop the last
        // references.
        objects.a->Release();
        objects.b->Release();
    }
    EXPECT_EQ(allocations, Memory::GetAllocCount());
}

// A device holding one of everything a frame sets, with two lights and a projector.
class GFXDeviceFrameTest : public ::testing::Test {
protected:
    // One buffer fills four source slots and one texture fills the lightmap and two shadow slots,
    // so their counts rise by one for each slot. A slot added here has to be emptied in TearDown
    // as well, or the count there will not come back to 1.
    void SetUp() override {
        aObjects = {MakeBuffers(), MakeIndexBuffers(), MakeTextures(), MakeMaterials()};
        VB* buffer = static_cast<VB*>(aObjects[0].a);
        oDevice.SetVertexSource(buffer);
        oDevice.SetColorSource(buffer);
        oDevice.SetTangentSource(buffer);
        oDevice.SetLightMapSource(buffer);
        oDevice.SetIndexSource(static_cast<GFXIndexBuffer*>(aObjects[1].a));
        GFXTexture* texture = static_cast<GFXTexture*>(aObjects[2].a);
        oDevice.SetLightMap(texture);
        oDevice.SetShadowColorTexture(0, texture);
        oDevice.SetShadowDepthTexture(2, texture);
        oDevice.SetMaterialOverriddenBaseMap(static_cast<GFXTexture*>(aObjects[2].b), GFXMaterial::kTextureMapTypeTexture);
        oDevice.SetMaterial(static_cast<GFXMaterial*>(aObjects[3].a));
        // The light must not be black, as AddLight would drop it. It goes into the object's list
        // through AddLight and into the pass list by hand, so both lists have something to lose.
        oPoint = {GFXLight::kLightTypePoint, 0, Vector3(0, 0, 0), 1.0f, 0xFF0000FF};
        oDevice.AddLight(&oPoint);
        oDevice.oInputDatas.aPassPointLights.Add(&oPoint);
        // The tests look only at the number of joints, so the device's own model matrix serves as
        // one.
        oDevice.oInputDatas.aSkinningMatrices.Add(&oDevice.oInputDatas.mModel);
        const Matrix44 identity = Matrix44::Identity();
        oDevice.AddProjector(&identity, &identity, 1.0f, 2.0f, GFXMaterial::kTextureMapTypeTexture, nullptr,
                             0xFFFFFFFF, 0);
        oDevice.oInputDatas.bDrawFog = true;
    }
    // Empties the slots one by one because neither Reset nor EndScene drops everything: Reset
    // leaves the overrides and EndScene the shadow textures. Slots that a test has already emptied
    // are simply set to null again.
    void TearDown() override {
        // The Reset test turns this on with nothing opened behind it, so it goes back to false
        // before the fixture destroys the device.
        oDevice.bInitialized = false;
        oDevice.ResetMaterialOverrides();
        oDevice.SetVertexSource(nullptr);
        oDevice.SetColorSource(nullptr);
        oDevice.SetTangentSource(nullptr);
        oDevice.SetLightMapSource(nullptr);
        oDevice.SetIndexSource(nullptr);
        oDevice.SetLightMap(nullptr);
        oDevice.SetShadowColorTexture(0, nullptr);
        oDevice.SetShadowDepthTexture(2, nullptr);
        oDevice.SetMaterial(nullptr);
        for (const Pair& pair : aObjects) {
            // Only a is counted, since the one b the device was given is the texture of the base
            // map override.
            EXPECT_EQ(1u, pair.a->GetRefCount());
            pair.a->Release();
            pair.b->Release();
        }
    }
    // The shadow textures and the base map override are left out, because Reset and EndScene
    // differ on them and the tests check them separately.
    bool HoldsSources() const {
        const GFXDevice::InputDatas& in = oDevice.oInputDatas;
        return in.pVertexSource && in.pColorSource && in.pTangentSource && in.pLightMapSource && in.pIndexSource &&
               in.pLightMap && in.pMaterial;
    }
    // Not the negation of HoldsSources: with some slots full and others empty both answer false,
    // so a partial drop fails either check.
    bool HoldsNoSource() const {
        const GFXDevice::InputDatas& in = oDevice.oInputDatas;
        return !in.pVertexSource && !in.pColorSource && !in.pTangentSource && !in.pLightMapSource &&
               !in.pIndexSource && !in.pLightMap && !in.pMaterial;
    }

    GFXDevice oDevice;
    // Holds vertex buffers, index buffers, textures and materials in that order. SetUp picks by
    // index and casts to match, so the order is fixed.
    std::vector<Pair> aObjects;
    GFXLight oPoint;
};

TEST_F(GFXDeviceFrameTest, ResetDoesNothingUninitialisedAndDropsTheDrawInputsOtherwise) {
    // bInitialized is still false here, so Reset reports success and must leave the inputs as they
    // are.
    EXPECT_TRUE(oDevice.Reset());
    EXPECT_TRUE(HoldsSources());
    EXPECT_EQ(1u, oDevice.oInputDatas.aPointLights.GetCount());

    oDevice.bInitialized = true;
    oDevice.bSkinning = true;
    EXPECT_TRUE(oDevice.Reset());
    const GFXDevice::InputDatas& in = oDevice.oInputDatas;
    EXPECT_TRUE(HoldsNoSource());
    EXPECT_EQ(nullptr, in.apShadowColorTextures[0]);
    EXPECT_EQ(nullptr, in.apShadowDepthTextures[2]);
    // The counts are unsigned and cannot cancel out, so a sum of 0 means that the three lists are
    // all empty.
    EXPECT_EQ(0u, in.aPointLights.GetCount() + in.aPassPointLights.GetCount() + in.aSkinningMatrices.GetCount());
    EXPECT_FALSE(oDevice.bSkinning);
    // The overrides and projectors are the renderer's to clear.
    EXPECT_NE(nullptr, in.pOverriddenBaseMap);
    EXPECT_EQ(1u, in.aProjectors.GetCount());
}

TEST_F(GFXDeviceFrameTest, EndSceneDropsTheFrameButKeepsShadowsAndProjectors) {
    // Set by hand, as there is no context to begin a scene with. EndScene answers false for the
    // same reason, yet it must still drop the state of the frame.
    oDevice.bInScene = true;
    EXPECT_FALSE(oDevice.EndScene()) << "no context to close";
    const GFXDevice::InputDatas& in = oDevice.oInputDatas;
    EXPECT_TRUE(HoldsNoSource());
    EXPECT_EQ(nullptr, in.pOverriddenBaseMap);
    EXPECT_EQ(0u, in.iOverriddenBaseMapType);
    EXPECT_EQ(0u, in.aPointLights.GetCount() + in.aPassPointLights.GetCount());
    EXPECT_FALSE(in.bDrawFog);
    EXPECT_FALSE(oDevice.bInScene);
    EXPECT_NE(nullptr, in.apShadowColorTextures[0]);
    EXPECT_EQ(1u, in.aProjectors.GetCount());
}

TEST_F(GFXDeviceFrameTest, ResetMaterialOverridesPutsEveryOverrideBackToNoChange) {
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    // The fields get values away from their resting ones first, so the checks below can only pass
    // if the reset writes them.
    in.cOverriddenDiffuse = 0x12345678;
    in.vOverriddenOpacity = Vector2(0.5f, 1.0f);
    in.vAdditionalBaseMapUVScale = Vector2(3.0f, 3.0f);
    in.abEffectMapUVFlags[0] = true;
    in.abEffectMapUVFlags[1] = false;
    oDevice.ResetMaterialOverrides();
    EXPECT_EQ(0u, in.cOverriddenDiffuse);
    EXPECT_EQ(nullptr, in.pOverriddenBaseMap);
    EXPECT_EQ(0u, in.iOverriddenBaseMapType);
    EXPECT_EQ(0.0f, in.vOverriddenOpacity.y);
    // A scale multiplies, so its value for no change is 1, where the colour and the map type rest
    // at 0.
    EXPECT_EQ(1.0f, in.vAdditionalBaseMapUVScale.x);
    // The flags do not all rest at false: the middle one is true. The first two were set to the
    // opposite above, so both have to be rewritten.
    EXPECT_EQ((std::vector<bool>{false, true, false}),
              std::vector<bool>(in.abEffectMapUVFlags, in.abEffectMapUVFlags + 3));
}

// ---------------------------------------------------------------------------

// The view of a camera at `eye` turned by `rotation`: the inverse of its placement.
Matrix44 ViewOf(const Vector3& eye, const Quaternion& rotation) {
    Matrix44 placement;
    placement.CreateTransfo(eye, rotation);
    Matrix44 view;
    // For an unturned camera at (0, 0, 5) the result moves the world by -5 along z.
    view.SetInverse(placement);
    return view;
}

TEST(GFXDeviceFrame, SetViewMatrixDerivesTheCameraOrKeepsItsPosition) {
    GFXDevice device;
    const GFXDevice::InputDatas& in = device.oInputDatas;
    Quaternion rotation;
    // A turn about several axes gives a matrix that differs from its transpose, so rows taken for
    // columns would show up below.
    rotation.SetAngles(0.3f, -1.1f, 0.7f);
    rotation.Normalize();
    const Vector3 eye(3.0f, -2.0f, 5.0f);
    const Matrix44 view = ViewOf(eye, rotation);
    // The SetViewMatrix calls of this test share one device on purpose: the last one expects the
    // eye found here to be still in place.
    ASSERT_TRUE(device.SetViewMatrix(&view, nullptr));
    EXPECT_NEAR(eye.x, in.vEyePosition.x, 1e-4f);
    EXPECT_NEAR(eye.y, in.vEyePosition.y, 1e-4f);
    EXPECT_NEAR(eye.z, in.vEyePosition.z, 1e-4f);
    // Row i of the camera rotation is the camera's axis i in the world: column i of its placement.
    Matrix44 placement;
    placement.CreateTransfo(eye, rotation);
    // The matrix is stored column by column, so m[4 * row + column] walks down column `row` of the
    // placement, while the eye rotation is a packed 3 x 3 with a step of 3.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(placement.m[4 * row + column], in.mEyeRotation[3 * row + column], 1e-5f)
                << row << "," << column;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(placement.m[i], in.mViewInv.m[i], 1e-5f) << "computed inverse " << i;

    // A given inverse is taken as it is.
    const Matrix44 given = Matrix44::Identity();
    device.SetViewMatrix(&view, &given);
    EXPECT_EQ(given, in.mViewInv);

    // Bottom-right 0: nothing to decompose; the eye stays, the axes become the identity, the inverse is computed.
    Matrix44 projective;
    projective.CreatePersp(1.0f, 1.0f, 1.0f, 100.0f);
    // Guards the premise of this part: without the 0 here, SetViewMatrix would decompose the
    // matrix and the checks below would test the wrong path.
    ASSERT_EQ(0.0f, projective.m[15]);
    device.SetViewMatrix(&projective, nullptr);
    EXPECT_NEAR(eye.x, in.vEyePosition.x, 1e-4f);
    EXPECT_EQ((std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}),
              std::vector<float>(in.mEyeRotation, in.mEyeRotation + 9));
    Matrix44 product = projective * in.mViewInv;
    // The indices divisible by 5 are 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix. A projection
    // has no placement to compare its inverse with, so it is multiplied back to the identity.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((i % 5 == 0) ? 1.0f : 0.0f, product.m[i], 1e-5f) << i;

    // The model matrix's inverse is computed the same way.
    device.SetModelMatrix(&view, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(placement.m[i], in.mModelInv.m[i], 1e-5f);
}

TEST(GFXDeviceFrame, LightsGoToTheirListByTypeUnlessTheyAreBlack) {
    GFXDevice device;
    // The counts are running totals over one device, so a row depends on the ones above it, and a
    // new row shifts the totals of those that follow.
    const struct {
        u32 iType;
        GFXColor cColor;
        u32 iDirectional;  // counts after the light
        u32 iPoint;
    } cases[] = {
        {GFXLight::kLightTypeDirectional, 0x000000FF, 0, 0},  // black with full alpha lights nothing
        {GFXLight::kLightTypeDirectional, 0x00000100, 1, 0},  // blue of 1 is enough
        {GFXLight::kLightTypePoint, 0x000000FF, 1, 0},
        {GFXLight::kLightTypePoint, 0xFF000000, 1, 1},
        {3, 0x00FF0000, 1, 2},  // any type but directional is a point light
        {0, 0xFFFFFFFF, 1, 3},
    };
    // Sized once and not grown afterwards, so the addresses handed to AddLight stay valid for the
    // last check.
    std::vector<GFXLight> lights(sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < lights.size(); ++i) {
        lights[i] = {cases[i].iType, 0, Vector3(0, 0, 0), 0.0f, cases[i].cColor};
        device.AddLight(&lights[i]);
        EXPECT_EQ(cases[i].iDirectional, device.oInputDatas.aDirectionalLights.GetCount()) << i;
        EXPECT_EQ(cases[i].iPoint, device.oInputDatas.aPointLights.GetCount()) << i;
    }
    // The point light of row 2 is black and dropped, which makes row 3 the first one kept.
    EXPECT_EQ(&lights[3], device.oInputDatas.aPointLights[0]) << "the pointer is kept, not a copy";
}

TEST(GFXDeviceFrame, SwapIntervalIsHeldToZeroToFour) {
    const struct {
        int iAsked;
        u32 iStored;
    } cases[] = {{10, 4}, {4, 4}, {2, 2}, {0, 0}, {-1, 0}, {-1000, 0}};
    for (const auto& c : cases) {
        GFXDevice device;
        // The clamped value is stored although the call answers false. The argument is signed and
        // the field unsigned, so negatives must be caught before the conversion: -1 would
        // otherwise turn into a huge number and end at 4 instead of 0.
        EXPECT_FALSE(device.SetSwapInterval(c.iAsked)) << "no back end to apply it";
        EXPECT_EQ(c.iStored, device.oInputDatas.iSwapInterval) << c.iAsked;
    }
}

TEST(GFXDeviceFrame, LightMapModifierFlagsOnlyTheNonZeroComponents) {
    GFXDevice device;
    const GFXMaterial::TextureMappingModifier& modifier = device.oInputDatas.oLightMapMappingModifier;
    // The first vector is the offset and the second the scale, each as u and v, so only the u
    // offset and the v scale are active. A scale of 0 means no scale wave here, not a scale by
    // zero.
    device.SetLightMapMappingModifier(Vector2(0.25f, 0.0f), Vector2(0.0f, 2.0f));
    EXPECT_EQ(GFXMaterial::kActiveWaveUOffset | GFXMaterial::kActiveWaveVScale, modifier.iActiveWaves);
    EXPECT_EQ(0.25f, modifier.oUOffsetWave.Evaluate(5.0f));
    EXPECT_EQ(2.0f, modifier.oVScaleWave.Evaluate(5.0f));
    // Clearing touches only the flags, so whoever uses a wave has to look at iActiveWaves first:
    // the old 0.25 is still stored.
    device.SetLightMapMappingModifier(Vector2(0.0f, 0.0f), Vector2(0.0f, 0.0f));
    EXPECT_EQ(0u, modifier.iActiveWaves);
    EXPECT_EQ(0.25f, modifier.oUOffsetWave.fBase) << "an unused wave keeps its contents";
}

}  // namespace
