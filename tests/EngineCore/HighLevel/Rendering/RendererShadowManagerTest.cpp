// The shadow manager without a context: its settings, the lists of a camera
// draw and their culling, the boxes, the light matrices of both methods and
// the caster pass as the renderer's draws record it.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using RendererTest::RendererWorld;

const float kDegrees = 3.14159265358979f / 180.0f;

std::vector<std::string>& Warnings() {
    static std::vector<std::string> warnings;
    return warnings;
}
void RecordWarning(int category, const char* text) {
    Warnings().push_back(std::to_string(category) + " " + text);
}

GFXMesh* MakeBoxMesh(u32 subsets) {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) return nullptr;
    for (u32 i = 0; i < subsets; ++i)
        GFXMeshGenerator::GetInstance()->GenerateBox(mesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// What the device held when a caster subset was drawn.
struct CasterDraw {
    bool bInvert;
    float fDepthOffset;
    u32 iPass;
    float afViewport[4];
    GFXMaterial* pMaterial;
    Matrix44 mView;
    // The material's alpha test as it stood for this draw: the manager reuses one caster material.
    u8 iThreshold = 0;
    u32 iEffectType = 0;
    GFXTexture* pBaseMap = nullptr;
    GFXMaterial::TextureMappingModifier oModifier = {};
};
struct CasterRecorder : RendererTest::RecordingRenderer {
    bool DrawCurrentGeometry(bool, bool invert, u32 pass, float, float depthOffset, float) override {
        CasterDraw draw;
        draw.bInvert = invert;
        draw.fDepthOffset = depthOffset;
        draw.iPass = pass;
        draw.pMaterial = pGFXDevice->oInputDatas.pMaterial;
        for (int i = 0; i < 4; ++i) draw.afViewport[i] = pGFXDevice->GetRenderTarget()->afViewport[i];
        pGFXDevice->GetViewMatrix(&draw.mView);
        if (const GFXMaterial* material = draw.pMaterial) {
            draw.iThreshold = material->GetOpacityThreshold();
            draw.iEffectType = material->GetTextureEffectType();
            draw.pBaseMap = material->GetBaseMap(0.0f);
            if (material->GetBaseMapModifier()) draw.oModifier = *material->GetBaseMapModifier();
        }
        aCasterDraws.push_back(draw);
        return true;
    }
    std::vector<CasterDraw> aCasterDraws;
};

class ShadowManagerTest : public ::testing::Test {
protected:
    ShadowManagerTest() {
        // A renderer whose draws record the device's state, with a shadow manager of its own.
        delete oWorld.pRenderer;
        oWorld.pRenderer = pRecorder = new CasterRecorder;
        oWorld.InstallRecorders();
        pShadows = RendererTest::Replace(pRecorder->pShadowManager, new RendererShadowManager, pRecorder);
        pCamera = oWorld.AddCamera();
        oWorld.SetupCamera(pCamera);
        pShadows->pCamera = pCamera;
        pMesh = MakeBoxMesh(3);
    }
    ~ShadowManagerTest() override {
        for (GFXMaterial* m : aMaterials) m->Release();
        if (pMesh) pMesh->Release();
    }

    Object* AddLight(float turnAboutXDegrees, GFXLight::LightType type = GFXLight::kLightTypeDirectional) {
        Object* light = oWorld.oScene.Add(Object::kTypeLight, Object::kStatusVisible);
        static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight))->SetType(type);
        Quaternion q;
        q.SetAngles(turnAboutXDegrees * kDegrees, 0.0f, 0.0f);
        light->oTransform.SetRotation(q, kGlobalSpace);
        light->Update(true);
        return light;
    }
    GFXMaterial* Material(bool caster, bool receiver) {
        GFXMaterial* material = RendererTest::NewMaterial();
        material->SetDynLightingShadowCaster(caster);
        material->SetDynLightingShadowReceiver(receiver);
        aMaterials.push_back(material);
        return material;
    }
    Object* AddShape(const Vector3& position, const std::vector<GFXMaterial*>& materials) {
        Object* shape = oWorld.oScene.Add(Object::kTypeShape, Object::kStatusVisible, position);
        RendererTest::GiveMesh(shape, pMesh, materials);
        return shape;
    }
    const ObjectCameraAttributes& Camera() const {
        return *static_cast<const ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    }

    RendererWorld oWorld;
    CasterRecorder* pRecorder = nullptr;
    RendererShadowManager* pShadows = nullptr;
    Object* pCamera = nullptr;
    GFXMesh* pMesh = nullptr;
    std::vector<GFXMaterial*> aMaterials;
};

TEST_F(ShadowManagerTest, SettingsAreHeldToWhatTheMethodsCanUse) {
    struct Row {
        u16 iAsked, iMapSize;
    };
    for (const Row& row : {Row{100, 128}, Row{127, 128}, Row{128, 128}, Row{4096, 4096}, Row{600, 600}}) {
        pShadows->SetShadowMapSize(row.iAsked);
        EXPECT_EQ(pShadows->iRequestedMapSize, row.iMapSize) << "map size " << row.iAsked;
    }
    for (const Row& row : {Row{0, 1}, Row{1, 1}, Row{3, 3}, Row{4, 4}, Row{9, 4}}) {
        pShadows->SetShadowCascadeCount(row.iAsked);
        EXPECT_EQ(pShadows->iRequestedCascadeCount, row.iMapSize) << "cascades " << row.iAsked;
    }
    for (const Row& row : {Row{0, 0}, Row{3, 0}, Row{4, 4}, Row{7, 4}, Row{8, 8}, Row{100, 8}}) {
        pShadows->SetShadowPCFSampleCount(row.iAsked);
        EXPECT_EQ(pShadows->iPCFSampleCount, row.iMapSize) << "PCF " << row.iAsked;
    }
    // A fresh manager: on, trapezoidal and soft, 512-texel maps in 4 cascades.
    const RendererShadowManager fresh;
    EXPECT_EQ(fresh.bShadowsEnabled, 1u);
    EXPECT_EQ(fresh.bCascadedActive, 0u);
    EXPECT_EQ(fresh.bSoftActive, 1u);
    EXPECT_EQ(fresh.iMapSize, 512u);
    EXPECT_EQ(fresh.iCascadeCount, 4u);
    EXPECT_EQ(fresh.iPCFSampleCount, 4u);
    EXPECT_EQ(fresh.aLightData.GetCount(), 1u);
}

// On a device that is not initialised nothing is prepared or drawn.
TEST_F(ShadowManagerTest, WithoutAnInitialisedDeviceNothingIsShadowed) {
    EXPECT_FALSE(pShadows->CheckCapabilities());
    EXPECT_FALSE(pShadows->PrepareDraw(pCamera));
    EXPECT_FALSE(pShadows->Draw(pCamera));
    EXPECT_EQ(pShadows->aLightData[0].aDepthTextures[0], nullptr);
}

TEST_F(ShadowManagerTest, OnlyTheFirstShadowLightIsKept) {
    Object* first = AddLight(0.0f);
    Object* second = AddLight(10.0f);
    EXPECT_FALSE(pShadows->BuildShadowLightList());
    pShadows->aShadowLights.Add(first);
    pShadows->aShadowLights.Add(second);
    EXPECT_TRUE(pShadows->BuildShadowLightList());
    ASSERT_EQ(pShadows->aShadowLights.GetCount(), 1u);
    EXPECT_EQ(pShadows->aShadowLights[0], first);
}

// The camera stands at the origin looking down -Z. A light not turned shadows toward -Z (into the view), one
// turned by 180 degrees toward +Z (away from it).
TEST_F(ShadowManagerTest, CastersAreCulledBySizeAndByWhetherTheirShadowReachesTheView) {
    GFXMaterial* caster = Material(true, false);
    Object* inView = AddShape(Vector3(0.0f, 0.0f, -10.0f), {caster});
    Object* tiny = AddShape(Vector3(0.0f, 0.0f, -900.0f), {caster});
    Object* behind = AddShape(Vector3(0.0f, 0.0f, 8.0f), {caster});
    pShadows->fCasterMinScreenSize = 0.05f;
    ASSERT_LT(pShadows->ComputeRelativeScreenSize(tiny), 0.05f);
    ASSERT_GT(pShadows->ComputeRelativeScreenSize(behind), 0.05f);

    struct Case {
        float fLightTurn;
        std::vector<Object*> aKept;
    };
    const Case cases[] = {
        {0.0f, {inView, behind}},  // the one behind the camera casts forward into the view
        {180.0f, {inView}},        // now it casts away; the one in view stays whatever the light
    };
    for (const Case& c : cases) {
        pShadows->aShadowLights.RemoveAll(false);
        pShadows->aShadowLights.Add(AddLight(c.fLightTurn));
        pShadows->aShadowCasters.RemoveAll(false);
        for (Object* o : {inView, tiny, behind}) pShadows->aShadowCasters.Add(o);
        EXPECT_TRUE(pShadows->BuildShadowCasterList());
        std::vector<Object*> kept;
        for (u32 i = 0; i < pShadows->aShadowCasters.GetCount(); ++i) kept.push_back(pShadows->aShadowCasters[i]);
        EXPECT_EQ(kept, c.aKept) << "light turned " << c.fLightTurn;
    }
    // A box centre in the frustum passes whatever the extrusion; one outside needs its extruded edges to cross it.
    EXPECT_TRUE(pShadows->IsShadowInsideFrustum(inView, Vector3(0.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(pShadows->IsShadowInsideFrustum(behind, Vector3(0.0f, 0.0f, 10000.0f)));
    EXPECT_TRUE(pShadows->IsShadowInsideFrustum(behind, Vector3(0.0f, 0.0f, -10000.0f)));
    // No caster left: false.
    pShadows->aShadowCasters.RemoveAll(false);
    pShadows->aShadowCasters.Add(tiny);
    EXPECT_FALSE(pShadows->BuildShadowCasterList());
}

TEST_F(ShadowManagerTest, AttenuationRampsFromAFiftiethToAFifthOfTheView) {
    const float k = Camera().fInverseDoubledTangent;
    ASSERT_GT(k, 0.0f);
    Object* object = oWorld.oScene.Add(Object::kTypeGroup);
    struct Row {
        float fRatio, fAttenuation;
    };
    for (const Row& row : {Row{0.03f, 0.0f}, Row{0.05f, 0.0f}, Row{0.125f, 0.5f}, Row{0.2f, 1.0f}, Row{0.25f, 1.0f},
                           Row{2.0f, 1.0f}}) {
        // A cube of that diagonal, 100 units down the view.
        const float half = row.fRatio * 100.0f / k / std::sqrt(3.0f) * 0.5f;
        object->oBoundingBox = Box(Vector3(-half, -half, -100.0f - half), Vector3(half, half, -100.0f + half));
        EXPECT_NEAR(pShadows->ComputeShadowAttenuation(object), row.fAttenuation, 1e-4f) << "ratio " << row.fRatio;
    }
}

TEST_F(ShadowManagerTest, BoxesStartFromInvertedBoundsAndGrowByEachObject) {
    EXPECT_FALSE(pShadows->ComputeShadowCastersBoundingBox());
    EXPECT_EQ(pShadows->oShadowCastersBox.min.x, 999999.0f);
    EXPECT_EQ(pShadows->oShadowCastersBox.max.y, -999999.0f);
    Object* a = AddShape(Vector3(-3.0f, 0.0f, 0.0f), {Material(true, true)});
    Object* b = AddShape(Vector3(2.0f, 1.0f, -4.0f), {Material(true, true)});
    pShadows->aShadowReceivers.Add(a);
    pShadows->aShadowReceivers.Add(b);
    EXPECT_TRUE(pShadows->ComputeShadowReceiversBoundingBox());
    const Box& box = pShadows->oShadowReceiversBox;
    EXPECT_FLOAT_EQ(box.min.x, -3.5f);
    EXPECT_FLOAT_EQ(box.max.x, 2.5f);
    EXPECT_FLOAT_EQ(box.min.z, -4.5f);
    EXPECT_FLOAT_EQ(box.max.y, 1.5f);
}

TEST_F(ShadowManagerTest, SplitsMeetHalfwayBetweenUniformAndFixedFractionsButAtLeastOneUnitApart) {
    RendererShadowManager::LightData& data = pShadows->aLightData[0];
    struct Case {
        float fNear, fFar;
        u8 iCascades;
        std::vector<float> aSplits;
    };
    const Case cases[] = {
        {10.0f, 110.0f, 4, {25.0f, 47.5f, 75.0f, 110.0f}},
        {5.0f, 7.0f, 4, {6.0f, 7.0f, 8.0f, 9.0f}},  // a range of 2: near + 1 to near + 4
        {0.0f, 100.0f, 1, {100.0f}},
        {0.0f, 100.0f, 3, {100.0f * (0.5f / 3 + 0.05f), 100.0f * (1.0f / 3 + 0.225f), 100.0f}},
    };
    for (const Case& c : cases) {
        data.fRangeNear = c.fNear;
        data.fRangeFar = c.fFar;
        pShadows->iCascadeCount = c.iCascades;
        pShadows->CSM_ComputeSplitDistances(0);
        for (u32 s = 0; s < c.aSplits.size(); ++s)
            EXPECT_NEAR(data.afSplitDistances[s], c.aSplits[s], 1e-4f) << c.fNear << ".." << c.fFar << " split " << s;
    }
}

TEST_F(ShadowManagerTest, TheShadowedRangeFollowsTheReceiversOrTheMaximumDistance) {
    RendererShadowManager::LightData& data = pShadows->aLightData[0];
    const float nearClip = Camera().fNearDistance;
    // Receivers behind the camera: an empty range at the near clip distance.
    pShadows->oShadowReceiversBox = Box(Vector3(-1.0f, -1.0f, 5.0f), Vector3(1.0f, 1.0f, 6.0f));
    pShadows->CSM_ComputeViewFrustumNearFar(0);
    EXPECT_FLOAT_EQ(data.fRangeNear, nearClip);
    EXPECT_FLOAT_EQ(data.fRangeFar, nearClip);
    // Receivers from 20 to 50 down the view.
    pShadows->oShadowReceiversBox = Box(Vector3(-1.0f, -1.0f, -50.0f), Vector3(1.0f, 1.0f, -20.0f));
    pShadows->CSM_ComputeViewFrustumNearFar(0);
    EXPECT_NEAR(data.fRangeNear, 20.0f, 1e-3f);
    EXPECT_NEAR(data.fRangeFar, 50.0f, 1e-3f);
    // The range's frustum: its near plane at 20, its far plane at 50, facing each other.
    EXPECT_NEAR(data.oRangeViewFrustum.aPlanes[5].GetDistance(Vector3(0.0f, 0.0f, -21.0f)), 1.0f, 1e-3f);
    EXPECT_NEAR(data.oRangeViewFrustum.aPlanes[4].GetDistance(Vector3(0.0f, 0.0f, -49.0f)), 1.0f, 1e-3f);
    // Fixed resolution: the near clip distance on, as far as shadows reach.
    pShadows->EnableFixedResolution(true);
    pShadows->fShadowMaxDistance = 300.0f;
    pShadows->CSM_ComputeViewFrustumNearFar(0);
    EXPECT_FLOAT_EQ(data.fRangeNear, nearClip);
    EXPECT_FLOAT_EQ(data.fRangeFar, nearClip + 300.0f);
}

// A split's light matrices: the casters seen from the light, fitted within a margin of a tenth of their depth.
TEST_F(ShadowManagerTest, CascadeMatricesFitTheSplitAndTheCastersWithADepthMargin) {
    Object* light = AddLight(-60.0f);
    RendererShadowManager::LightData& data = pShadows->aLightData[0];
    pShadows->oShadowReceiversBox = Box(Vector3(-10.0f, -1.0f, -60.0f), Vector3(10.0f, 0.0f, -5.0f));
    pShadows->oShadowCastersBox = Box(Vector3(-2.0f, 0.0f, -20.0f), Vector3(2.0f, 3.0f, -16.0f));
    pShadows->iCascadeCount = 2;
    pShadows->CSM_ComputeViewFrustumNearFar(0);
    pShadows->CSM_ComputeSplitDistances(0);
    ASSERT_TRUE(pShadows->CSM_ComputeLightMatrices(0, 0, light));

    const Matrix44& view = data.aLightViewMatrices[0];
    const Matrix44& projection = data.aLightProjMatrices[0];
    float a = FLT_MAX, b = -FLT_MAX;
    for (u32 i = 0; i < 8; ++i) {
        const Vector3 corner((i & 1) ? 2.0f : -2.0f, (i & 2) ? 3.0f : 0.0f, (i & 4) ? -16.0f : -20.0f);
        for (const Vector3& p : {view.TransformVector34(corner), view.TransformVector34(data.aSplitFrustumPoints[0][i])}) {
            a = std::fmin(a, -p.z);
            b = std::fmax(b, -p.z);
        }
    }
    ASSERT_GE(b - a, 1.0f);
    // An orthographic projection maps -near to -1 and -far to +1.
    const float margin = 0.1f * (b - a);
    const Vector3 nearPoint = projection.TransformVector34(Vector3(0.0f, 0.0f, -(a - margin)));
    const Vector3 farPoint = projection.TransformVector34(Vector3(0.0f, 0.0f, -(b + margin)));
    EXPECT_NEAR(nearPoint.z, -1.0f, 1e-3f);
    EXPECT_NEAR(farPoint.z, 1.0f, 1e-3f);
    // The shadow matrix is bias x projection x view; the light frustum holds the casters.
    const Matrix44 expected = data.aBiasMatrices[0] * projection * view;
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(data.aShadowMatrices[0].m[i], expected.m[i]) << i;
    EXPECT_TRUE(data.aLightFrustums[0].IntersectFast(Box(Vector3(-0.1f, 1.0f, -18.1f), Vector3(0.1f, 1.2f, -17.9f))));

    // A point light gives no matrices and leaves those there.
    const Matrix44 before = data.aLightViewMatrices[1];
    Object* point = AddLight(-60.0f, GFXLight::kLightTypePoint);
    EXPECT_FALSE(pShadows->CSM_ComputeLightMatrices(0, 1, point));
    EXPECT_TRUE(data.aLightViewMatrices[1] == before);
}

// With fixed resolution the map moves by whole texels: its translation is a multiple of the texel size.
TEST_F(ShadowManagerTest, FixedResolutionSnapsTheLightToWholeTexels) {
    Object* light = AddLight(-50.0f);
    RendererShadowManager::LightData& data = pShadows->aLightData[0];
    pShadows->EnableFixedResolution(true);
    pShadows->iMapSize = 512;
    pShadows->fShadowMaxDistance = 40.0f;
    pShadows->oShadowCastersBox = Box(Vector3(-2.0f, 0.0f, -20.0f), Vector3(2.0f, 3.0f, -16.0f));
    pShadows->iCascadeCount = 1;
    for (float x : {0.0f, 0.37f, 1.91f}) {
        pCamera->oTransform.SetTranslation(Vector3(x, 0.2f * x, 0.0f), kGlobalSpace);
        pCamera->Update(true);
        oWorld.SetupCamera(pCamera);
        pShadows->CSM_ComputeViewFrustumNearFar(0);
        pShadows->CSM_ComputeSplitDistances(0);
        ASSERT_TRUE(pShadows->CSM_ComputeLightMatrices(0, 0, light));
        const Vector3* p = data.aSplitFrustumPoints[0];
        const float size = std::fmax((p[0] - p[6]).GetLength(), (p[4] - p[6]).GetLength());
        const float texel = size / 512.0f;
        for (int i = 12; i < 15; ++i) {
            const float k = data.aLightViewMatrices[0].m[i] / texel;
            EXPECT_NEAR(k, std::round(k), 1e-2f) << "camera x " << x << " component " << i - 12;
        }
        // The rectangle is the square of that size around the light's axis.
        EXPECT_NEAR(data.aLightProjMatrices[0].m[0], 2.0f / size, 1e-5f);
        EXPECT_NEAR(data.aLightProjMatrices[0].m[12], 0.0f, 1e-5f);
    }
}

TEST_F(ShadowManagerTest, TheSingleMapIsWarpedOnlyBeyondTwentyFiveDegrees) {
    pShadows->oShadowCastersBox = Box(Vector3(-1.0f, -1.0f, -12.0f), Vector3(1.0f, 1.0f, -8.0f));
    struct Row {
        float fDegrees;
        u32 bWarped;
    };
    for (const Row& row : {Row{0.0f, 0}, Row{24.9f, 0}, Row{25.0f, 0}, Row{25.5f, 1}, Row{60.0f, 1}, Row{-40.0f, 1}}) {
        Object* light = AddLight(row.fDegrees);
        pShadows->TSM_ComputeLightMatrices(light);
        EXPECT_EQ(pShadows->bTrapezoidal, row.bWarped) << row.fDegrees << " degrees";
    }
    // The directions are compared in the world: a light turned 90 degrees under a parent turned -90 is aligned.
    Object* parent = oWorld.oScene.Add(Object::kTypeGroup);
    Quaternion back;
    back.SetAngles(-90.0f * kDegrees, 0.0f, 0.0f);
    parent->oTransform.SetRotation(back, kGlobalSpace);
    parent->Update(true);
    Object* child = AddLight(0.0f);
    child->SetParent(parent, false);
    Quaternion turn;
    turn.SetAngles(90.0f * kDegrees, 0.0f, 0.0f);
    child->oTransform.SetRotation(turn, kParentSpace);
    child->Update(true);
    ASSERT_NEAR(child->oTransform.ComputeGlobalZAxis().z, 1.0f, 1e-4f);
    pShadows->TSM_ComputeLightMatrices(child);
    EXPECT_EQ(pShadows->bTrapezoidal, 0u);
}

// Unwarped, the light's frustum is fitted to the casters: an eye 32 r behind their centre, near 29 r, far 33.25 r.
TEST_F(ShadowManagerTest, TheUnwarpedMapFitsANarrowFrustumToTheCasters) {
    Object* light = AddLight(10.0f);
    pShadows->oShadowCastersBox = Box(Vector3(-1.0f, -2.0f, -12.0f), Vector3(3.0f, 2.0f, -8.0f));
    ASSERT_TRUE(pShadows->TSM_ComputeLightMatrices(light));
    ASSERT_EQ(pShadows->bTrapezoidal, 0u);
    const float r = 0.5f * (pShadows->oShadowCastersBox.max - pShadows->oShadowCastersBox.min).GetLength();
    const Matrix44& p = pShadows->aLightData[0].aLightProjMatrices[0];
    EXPECT_NEAR(1.0f / p.m[5], 0.034375f, 1e-6f) << "tan of the half angle";
    EXPECT_NEAR(1.0f / p.m[0], 0.034375f, 1e-6f);
    // A perspective sends the near distance to depth -1 and the far one to +1.
    EXPECT_NEAR(p.TransformVector44(Vector3(0.0f, 0.0f, -29.0f * r)).z, -1.0f, 1e-4f);
    EXPECT_NEAR(p.TransformVector44(Vector3(0.0f, 0.0f, -33.25f * r)).z, 1.0f, 1e-4f);
    // The casters' centre lies on the light's axis, 32 r in front.
    const Vector3 centre = pShadows->aLightData[0].aLightViewMatrices[0].TransformVector34(
        pShadows->oShadowCastersBox.GetCentre());
    EXPECT_NEAR(centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.z, -32.0f * r, 1e-3f);
}

// The trapezoid in the light's post-perspective space, with identity light matrices: the focus points and the
// caster corners are taken as they are.
class TrapezoidTest : public ShadowManagerTest {
protected:
    void SetFocus(float nearHalf, float farHalf, float casterHalf) {
        RendererShadowManager::LightData& data = pShadows->aLightData[0];
        data.aLightViewMatrices[0] = data.aLightProjMatrices[0] = Matrix44::Identity();
        Vector3* f = data.aSplitFrustumPoints[0];
        // The sides run from near corner 3 to far 6, 2 to 7, 0 to 5 and 1 to 4: each pair on one side.
        f[0] = f[3] = Vector3(-nearHalf, -0.5f, 0.0f);
        f[1] = f[2] = Vector3(nearHalf, -0.5f, 0.0f);
        f[5] = f[6] = Vector3(-farHalf, 0.5f, 0.0f);
        f[4] = f[7] = Vector3(farHalf, 0.5f, 0.0f);
        pShadows->oShadowCastersBox = Box(Vector3(-casterHalf, -casterHalf, 0.0f), Vector3(casterHalf, casterHalf, 0.0f));
    }
    void Corners(Vector3 t[4]) { pShadows->TSM_ComputeLightPostPerspectiveTrapezoidal(pCamera, t[0], t[1], t[2], t[3]); }
};

TEST_F(TrapezoidTest, HalfWidthsHaveFloorsAndCaps) {
    struct Row {
        float fNear, fFar, fTop, fBase;
    };
    for (const Row& row : {Row{0.01f, 0.01f, 0.075f, 0.085f}, Row{0.5f, 2.0f, 0.3f, 0.51f},
                           Row{0.05f, 0.15f, 0.1f, 0.15f}, Row{0.05f, 0.07f, 0.075f, 0.085f}}) {
        SetFocus(row.fNear, row.fFar, 0.001f);
        Vector3 t[4];
        Corners(t);
        EXPECT_NEAR((t[3] - t[2]).GetLength() * 0.5f, row.fTop, 1e-4f) << row.fNear << " " << row.fFar;
        EXPECT_NEAR((t[0] - t[1]).GetLength() * 0.5f, row.fBase, 1e-4f) << row.fNear << " " << row.fFar;
        // The base goes through the far face, the top through the casters nearest the far side.
        EXPECT_NEAR((t[0].y + t[1].y) * 0.5f, 0.5f, 1e-4f);
        EXPECT_NEAR((t[2].y + t[3].y) * 0.5f, 0.0f, 2e-3f);
    }
    // A caster corner behind the near face's centre keeps the top there.
    SetFocus(0.2f, 0.4f, 0.7f);
    Vector3 t[4];
    Corners(t);
    EXPECT_NEAR((t[2].y + t[3].y) * 0.5f, -0.5f, 1e-5f);
}

TEST_F(TrapezoidTest, TheWarpSendsTheTrapezoidOntoTheSquare) {
    SetFocus(0.1f, 0.3f, 0.05f);
    Vector3 t[4];
    Corners(t);
    ASSERT_TRUE(pShadows->TSM_ComputeLightTrapezoidalMatrix(pCamera, nullptr));
    const Matrix44& warp = pShadows->aLightData[0].aTrapezoidMatrices[0];
    std::vector<std::pair<int, int>> seen;
    for (const Vector3& corner : t) {
        const Vector3 p = warp.TransformVector44(corner);
        EXPECT_NEAR(std::fabs(p.x), 1.0f, 1e-3f) << p.x << " " << p.y;
        EXPECT_NEAR(std::fabs(p.y), 1.0f, 1e-3f) << p.x << " " << p.y;
        seen.emplace_back(p.x > 0 ? 1 : -1, p.y > 0 ? 1 : -1);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_TRUE(std::unique(seen.begin(), seen.end()) == seen.end()) << "four different corners";
}

TEST_F(TrapezoidTest, ParallelLegsWarnAndUseTheOrigin) {
    Warnings().clear();
    Log::SetWarningCallback(RecordWarning);
    SetFocus(0.0f, 0.0f, 0.0f);
    for (Vector3& f : pShadows->aLightData[0].aSplitFrustumPoints[0]) f = Vector3(0.2f, 0.2f, 0.0f);
    pShadows->TSM_ComputeLightTrapezoidalMatrix(pCamera, nullptr);
    Log::SetWarningCallback(nullptr);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"1 prout"});
    float p1[2] = {0, 0}, p2[2] = {1, 1}, p3[2] = {0, 1}, p4[2] = {1, 2}, q[2] = {5, 5};
    INTERSECT(q, p1, p2, p3, p4);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    float x, y;
    Intersect_Lines(0, 0, 2, 2, 0, 2, 2, 0, &x, &y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
}

// The caster pass draws each casting subset with the caster material, from the light, culling inverted and pulled
// less when the map is warped; without a framebuffer it draws in a map-sized corner of the frame.
TEST_F(ShadowManagerTest, TheCasterPassDrawsCastingSubsetsFromTheLight) {
    GFXMaterial* casting = Material(true, false);
    GFXMaterial* notCasting = Material(false, true);
    GFXMaterial* faint = Material(true, false);
    Object* shape = AddShape(Vector3(0.0f, 0.0f, -5.0f), {casting, notCasting, faint});
    GFXMeshInstance* instance = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))
                                    ->GetMeshInstance();
    instance->SetOverriddenOpacity(2, 1e-6f, 1.0f);
    RendererShadowManager::LightData& data = pShadows->aLightData[0];
    for (Plane& plane : data.aLightFrustums[0].aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    data.aLightViewMatrices[0].CreateTransfo(Vector3(1.0f, 2.0f, 3.0f), Quaternion());
    pShadows->aShadowCasters.Add(shape);
    pShadows->iMapSize = 512;
    oWorld.SetTargetSize(1024, 2048);
    GFXRenderTarget* target = oWorld.pTarget;
    const float saved[4] = {0.1f, 0.2f, 0.7f, 0.6f};
    for (int i = 0; i < 4; ++i) target->afViewport[i] = saved[i];

    for (u32 warped : {0u, 1u}) {
        pRecorder->aCasterDraws.clear();
        pShadows->bTrapezoidal = warped;
        EXPECT_TRUE(pShadows->DrawShadowCasters(0, 0));
        ASSERT_EQ(pRecorder->aCasterDraws.size(), 1u) << "only the casting subset of visible opacity";
        const CasterDraw& draw = pRecorder->aCasterDraws[0];
        EXPECT_EQ(draw.bInvert, warped == 1);
        EXPECT_EQ(draw.fDepthOffset, warped ? -1.0f : -2.0f);
        EXPECT_EQ(draw.iPass, 15u);
        EXPECT_EQ(draw.pMaterial, pShadows->pCasterMaterial);
        EXPECT_TRUE(draw.mView == data.aLightViewMatrices[0]);
        const float expectedViewport[4] = {0.0f, 0.0f, 0.5f, 0.25f};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(draw.afViewport[i], expectedViewport[i]) << i;
            EXPECT_FLOAT_EQ(target->afViewport[i], saved[i]) << "restored " << i;
        }
    }
    // A light frustum the caster lies outside of draws nothing.
    for (Plane& plane : data.aLightFrustums[0].aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, -1.0f);
    pRecorder->aCasterDraws.clear();
    pShadows->DrawShadowCasters(0, 0);
    EXPECT_TRUE(pRecorder->aCasterDraws.empty());
    // The device holds what it was handed until its frame ends; this device has no frame.
    GFXDevice& device = oWorld.oDevice;
    device.SetMaterial(nullptr);
    device.SetVertexSource(nullptr);
    device.SetIndexSource(nullptr);
}

// The caster pass alpha-tests only maps whose format carries alpha: their threshold takes the slot's weighted
// override and their mapping modifier, where other maps cast solid with an idle modifier.
TEST_F(ShadowManagerTest, CastersAreAlphaTestedOnlyThroughMapsWithAlpha) {
    const std::vector<u32> alphaFormats = {3, 5, 7, 9, 12, 13, 20, 21};
    GFXTexture* map = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(map));
    GFXMaterial* casting = Material(true, false);
    casting->SetBaseMap(map);
    casting->SetOpacityThreshold(200);
    GFXMaterial::TextureMappingModifier modifier = {};
    modifier.iMappingType = 2;
    modifier.iActiveWaves = GFXMaterial::kActiveWaveUOffset;
    modifier.oUOffsetWave.fBase = 0.25f;
    ASSERT_TRUE(casting->SetBaseMapModifier(modifier));
    Object* shape = AddShape(Vector3(0.0f, 0.0f, -5.0f), {casting, Material(false, true), Material(false, true)});
    GFXMeshInstance* instance = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))
                                    ->GetMeshInstance();
    for (Plane& plane : pShadows->aLightData[0].aLightFrustums[0].aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    pShadows->aShadowCasters.Add(shape);

    // Ascending formats put a plain map right after an alpha one, whose modifier must not stay on.
    for (u32 format = 0; format <= 22; ++format) {
        const bool alpha = std::find(alphaFormats.begin(), alphaFormats.end(), format) != alphaFormats.end();
        map->eFormat = format;
        struct Override {
            float fWeight;
            u8 iAlphaThreshold;  // 200 / 255 blended with 0.2 by the weight
        };
        for (const Override& o : {Override{0.0f, 200}, Override{0.5f, 125}}) {
            instance->SetOverriddenAlphaRef(0, 0.2f, o.fWeight);
            pRecorder->aCasterDraws.clear();
            pShadows->DrawShadowCasters(0, 0);
            ASSERT_EQ(pRecorder->aCasterDraws.size(), 1u) << "format " << format;
            const CasterDraw& draw = pRecorder->aCasterDraws[0];
            EXPECT_EQ(draw.pBaseMap, alpha ? map : nullptr) << "format " << format;
            EXPECT_EQ(draw.iEffectType, alpha ? 1u : 0u) << "format " << format;
            EXPECT_EQ(draw.iThreshold, alpha ? o.iAlphaThreshold : 200) << "format " << format << " weight " << o.fWeight;
            EXPECT_EQ(draw.oModifier.iMappingType, alpha ? 2 : 0) << "format " << format;
            EXPECT_EQ(draw.oModifier.iActiveWaves, alpha ? GFXMaterial::kActiveWaveUOffset : 0) << "format " << format;
            if (alpha) {
                EXPECT_EQ(draw.oModifier.oUOffsetWave.fBase, 0.25f) << "format " << format;
            }
        }
    }
    GFXDevice& device = oWorld.oDevice;
    device.SetMaterial(nullptr);
    device.SetVertexSource(nullptr);
    device.SetIndexSource(nullptr);
    casting->SetBaseMap(nullptr);
    map->Release();
}

// Receivers: subsets whose material receives, down to an opacity of exactly 1e-6, inside the test frustum.
TEST_F(ShadowManagerTest, ReceiverSubsetsAreThoseThatReceiveWithAVisibleOpacity) {
    GFXMaterial* receiving = Material(false, true);
    GFXMaterial* notReceiving = Material(true, false);
    GFXMaterial* faint = Material(false, true);
    Object* shape = AddShape(Vector3(0.0f, 0.0f, -5.0f), {receiving, notReceiving, faint});
    Object* outside = AddShape(Vector3(0.0f, 0.0f, 50.0f), {receiving, receiving, receiving});
    GFXMeshInstance* instance = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))
                                    ->GetMeshInstance();
    instance->SetOverriddenOpacity(2, 1e-6f, 1.0f);
    pShadows->aShadowReceivers.Add(shape);
    pShadows->aShadowReceivers.Add(outside);
    RendererShadowManager::LightData& data = pShadows->aLightData[0];
    data.aLightFrustums[0] = Camera().GetFrustum();

    pShadows->bCascadedActive = 0;
    ASSERT_TRUE(pShadows->BuildShadowReceiversRenderInfos(0));
    ASSERT_EQ(data.aReceiverRenderInfos.GetCount(), 2u);
    EXPECT_EQ(data.aReceiverRenderInfos[0].iSubset, 0u);
    EXPECT_EQ(data.aReceiverRenderInfos[1].iSubset, 2u);
    EXPECT_EQ(data.aReceiverRenderInfos[1].pObject, shape);
    EXPECT_EQ(data.aReceiverRenderInfos[1].pMaterial, nullptr);

    // Cascades test against the shadowed range, and none without a prepared split.
    pShadows->bCascadedActive = 1;
    data.iSplitCount = 0;
    EXPECT_FALSE(pShadows->BuildShadowReceiversRenderInfos(0));
    EXPECT_EQ(data.aReceiverRenderInfos.GetCount(), 0u);
}

// The receivers pass: nothing to do without a map (false), or with a list empty (true, nothing drawn). With
// everything there it hands the device the splits and settings, fogs the pass white and puts the fog back, and
// leaves the device without shadow maps.
TEST_F(ShadowManagerTest, TheReceiversPassHandsTheDeviceItsSplitsAndPutsTheFogBack) {
    EXPECT_FALSE(pShadows->CSM_Draw());
    EXPECT_FALSE(pShadows->TSM_Draw());
    RendererShadowManager::LightData& data = pShadows->aLightData[0];
    ASSERT_TRUE(GFXTexture::CreateEmpty(data.aDepthTextures[0]));
    EXPECT_TRUE(pShadows->TSM_Draw()) << "empty lists";

    Scene* scene = oWorld.oScene.pScene;
    pRecorder->pScene = scene;
    scene->fFogDensity = 0.0f;
    scene->oFogColor = 0x123456FFu;
    scene->oShadowAmbientColor = 0x303030FFu;
    Object* shape = AddShape(Vector3(0.0f, 0.0f, -5.0f), {Material(true, true)});
    pShadows->aShadowCasters.Add(shape);
    pShadows->aShadowReceivers.Add(shape);
    pShadows->aShadowLights.Add(AddLight(0.0f));
    pShadows->fShadowFadeDistance = 70.0f;
    pShadows->fShadowMaxDistance = 90.0f;
    pShadows->SetShadowPCFSampleCount(8);
    pShadows->bSoftActive = 0;
    pShadows->bCascadedActive = 1;
    data.iSplitCount = 3;
    data.oRangeViewFrustum = Camera().GetFrustum();
    for (u32 s = 0; s < 4; ++s) data.afSplitDistances[s] = 10.0f * float(s + 1);
    GFXDevice::InputDatas& in = oWorld.oDevice.oInputDatas;
    for (u32 s = 0; s < 4; ++s) in.afShadowSplitDistances[s] = -1.0f;
    in.bDrawFog = false;

    EXPECT_TRUE(pShadows->CSM_Draw());
    for (u32 s = 0; s < 3; ++s) EXPECT_EQ(in.afShadowSplitDistances[s], 10.0f * float(s + 1)) << s;
    EXPECT_EQ(in.afShadowSplitDistances[3], -1.0f) << "only the splits prepared";
    EXPECT_EQ(in.cShadowAmbient, 0x303030FFu);
    EXPECT_EQ(in.fShadowFadeDistance, 70.0f);
    EXPECT_EQ(in.fShadowClipDistance, 90.0f);
    EXPECT_EQ(in.iShadowPCFSamples, 8u);
    EXPECT_TRUE(in.bDrawFog);
    EXPECT_EQ(in.fDrawFogDensity, 0.0f) << "the scene's density, unclamped";
    EXPECT_EQ(in.cDrawFogColor, 0x123456FFu);
    EXPECT_EQ(in.fDrawFogNear, Camera().fNearDistance);
    EXPECT_EQ(in.fDrawFogFar, Camera().fFarDistance);
    for (u32 s = 0; s < 4; ++s) EXPECT_EQ(in.apShadowDepthTextures[s], nullptr) << s;
}

// Terrain nodes: the cast bit alone makes every active node with a mesh a caster, and none a receiver.
TEST_F(ShadowManagerTest, TerrainNodesJoinTheListsByTheTerrainFlags) {
    Scene* scene = oWorld.oScene.pScene;
    scene->fVisibilityThreshold2 = 0.07f;
    scene->fDynamicShadowsMaxDistance = 321.0f;
    scene->fDynamicShadowsFadeDistance = 123.0f;
    // Four flat chunks in front of the camera, their tree updated from it.
    Terrain* terrain = scene->pTerrain = new Terrain;
    const float side = 8.0f;
    for (u32 row = 0; row < 2; ++row) {
        for (u32 column = 0; column < 2; ++column) {
            u32 index = 0;
            ASSERT_TRUE(terrain->AddChunk(index));
            TerrainGeometryMap& map = terrain->GetChunkAt(index).oGeometryMap;
            ASSERT_TRUE(map.SetSize(2));
            map.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
            const float x0 = -8.0f + column * side, z0 = -20.0f + row * side;
            terrain->SetChunkBoundingBoxAt(index, Box(Vector3(x0, -1.0f, z0), Vector3(x0 + side, 0.0f, z0 + side)));
            terrain->SetChunkPositionAt(index, Vector3(x0 + side / 2, -1.0f, z0 + side / 2));
        }
    }
    terrain->ComputeBoundingBox();
    ASSERT_TRUE(terrain->oChunkTree.Build(terrain));
    terrain->Update(pCamera);
    const TerrainChunkTree& tree = terrain->oChunkTree;
    ASSERT_GT(tree.aActiveNodes.GetCount(), 0u);

    struct Case {
        u32 iFlags;
        bool bCasters, bReceivers;
    };
    for (const Case& c : {Case{0x8, true, false}, Case{0x4, false, true}, Case{0xC, true, true}, Case{0x0, false, false}}) {
        terrain->iFlags = c.iFlags;
        pShadows->aShadowCasters.Add(pCamera);  // left from an earlier draw
        pRecorder->pScene = scene;
        EXPECT_TRUE(pRecorder->PrepareShadows(pCamera, true));
        u32 withMesh = 0;
        for (u32 i = 0; i < tree.aActiveNodes.GetCount(); ++i) {
            const Object* node = tree.aNodes[tree.aActiveNodes[i].iNode]->pObject;
            if (!node) continue;
            ++withMesh;
            if (c.bCasters) {
                EXPECT_EQ(pShadows->aShadowCasters[i], node) << "flags " << c.iFlags;
            }
        }
        ASSERT_GT(withMesh, 0u);
        EXPECT_EQ(pShadows->aShadowCasters.GetCount(), c.bCasters ? withMesh : 0u) << "flags " << c.iFlags;
        EXPECT_EQ(pShadows->aShadowReceivers.GetCount(), c.bReceivers ? withMesh : 0u) << "flags " << c.iFlags;
    }
    EXPECT_FLOAT_EQ(pShadows->fCasterMinScreenSize, 0.07f);
    EXPECT_FLOAT_EQ(pShadows->fShadowMaxDistance, 321.0f);
    EXPECT_FLOAT_EQ(pShadows->fShadowFadeDistance, 123.0f);
}

}  // namespace
