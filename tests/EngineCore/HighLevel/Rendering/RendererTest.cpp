/*
 * Checks the renderer from construction through camera set-up, pass order, culling, render records
 * and sorting, by running it on small scenes and reading back its lists, the device's inputs and a
 * textual trace of calls. Many tests follow one path: SetupCamera sets the frustum,
 * SetupDisplayLists turns scene objects into the shape, light and projector lists, and
 * SortShapeObjects turns the shape list into render records. CullingWorld wraps the first two
 * steps and RecordWorld adds the third, so a test places its objects and looks at the result. The
 * trace accumulates across calls, so it is cleared just before the call whose entries matter.
 */
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <limits>

namespace RendererTest {
namespace {

using MeshTestSupport::MeshPtr;
using ObjectTest::LogLines;

// The trace without the sector updates that every camera set-up makes.
std::vector<std::string> PassTrace() {
    // Compares only the first seven characters, the length of "sector " with its space. A shorter
    // entry cannot match and is therefore kept, and the order of the remaining entries is
    // unchanged.
    std::vector<std::string> passes;
    for (const std::string& entry : Trace())
        if (entry.compare(0, 7, "sector ") != 0) passes.push_back(entry);
    return passes;
}

// A mesh of subsets that are each the box -1..1 (eight corners, no indices), format 1.
MeshPtr BoxMesh(u32 subsets = 1) {
    MeshPtr mesh = MeshTestSupport::NewMesh();
    std::vector<Vector3> corners;
    // The three low bits of c choose the signs of x, y and z: c = 5 is binary 101 and gives (1,
    // -1, 1), so the values 0 to 7 visit each corner once.
    for (u32 c = 0; c < 8; ++c) corners.push_back(Vector3(c & 1 ? 1.f : -1.f, c & 2 ? 1.f : -1.f, c & 4 ? 1.f : -1.f));
    // All subsets get the same corners and so coincide in space; a test that needs one of them
    // elsewhere overwrites its box afterwards.
    for (u32 i = 0; i < subsets; ++i) MeshTestSupport::AddSubset(*mesh, corners, {})->ComputeBoundingBox();
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// Searches by address, so two objects with equal contents stay distinct. An empty list gives
// false.
bool Contains(const Array<Object*>& list, const Object* object) {
    for (u32 i = 0; i < list.GetCount(); ++i)
        if (list[i] == object) return true;
    return false;
}

// The test camera looks down the negative z axis, so a box of half size 1 placed at -10 is in view
// and one at +10 lies behind the eye.
const Vector3 kInFront(0.0f, 0.0f, -10.0f);
const Vector3 kBehind(0.0f, 0.0f, 10.0f);

// ---------------------------------------------------------------------------------------------------------------
// Construction and destruction

TEST(RendererTest, MakesItsResourcesAndManagersAndGivesEveryAllocationBack) {
    // The world comes with a renderer of its own and is built first, so that its allocations are
    // part of the baseline and only the renderer made inside the loop has to balance.
    RendererWorld world;
    const u32 baseline = Memory::GetAllocCount();
    for (Kernel::Mode mode : {Kernel::kModeRuntime, Kernel::kModeEditor}) {
        // The mode must be set before the constructor runs, because the constructor decides from
        // it whether to make the edition manager.
        Kernel::GetInstance()->iMode = mode;
        Renderer* renderer = new Renderer;
        EXPECT_EQ(renderer->pDefaultMaterial->GetEmissiveColor(), 0xFF00FFFFu) << "a missing material shows magenta";
        EXPECT_EQ(renderer->pOutlineMaterial->GetDiffuseColor(), 0x000000FFu);
        const GFXMaterial* sky = renderer->pSkyBoxMaterial;
        EXPECT_EQ(sky->GetEmissiveColor(), 0x7F7F7FFFu);
        EXPECT_EQ(sky->GetTextureAddressingMode(), 1);
        EXPECT_EQ(sky->GetTextureFilteringMode(), 4);
        // One masked test covers both bits: the result is zero only if neither flag is set.
        EXPECT_EQ(sky->GetMaterialFlags() & (GFXMaterial::kFlagDepthWrite | GFXMaterial::kFlagFog), 0u);
        EXPECT_NE(sky->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided, 0u);

        // Six faces of four corners at +-5, each turning its front to the centre.
        ASSERT_EQ(renderer->pSkyBoxMesh->GetSubsetCount(), 6u);
        for (u32 face = 0; face < 6; ++face) {
            GFXVertexBuffer* vb = renderer->pSkyBoxMesh->GetSubsetAt(face)->GetVB();
            ASSERT_EQ(vb->GetVertexCount(), 4u);
            Vector3 p[3];
            for (u32 v = 0; v < 3; ++v) {
                // Three corners are enough to find the facing of a flat face. A largest absolute
                // coordinate of 5 puts the corner on the surface of the cube, whichever face it
                // belongs to.
                const std::vector<float> f = BufferTestSupport::GetFloats(*vb, v, GFXVertexBuffer::kComponentPosition, 3);
                p[v] = Vector3(f[0], f[1], f[2]);
                EXPECT_FLOAT_EQ(std::max({std::fabs(f[0]), std::fabs(f[1]), std::fabs(f[2])}), 5.0f);
            }
            // The cross product of two edges gives the facing, and its dot product with a corner
            // is negative when it points to the centre. Corners (-5,-5,-5), (5,-5,-5), (5,5,-5)
            // would give edges (10,0,0) and (10,10,0), normal (0,0,100) and a dot product of -500.
            const Vector3 e1 = p[1] - p[0], e2 = p[2] - p[0];
            const Vector3 normal(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
            EXPECT_LT(normal.x * p[0].x + normal.y * p[0].y + normal.z * p[0].z, 0.0f) << "face " << face;
        }

        EXPECT_EQ(renderer->pEditionManager != nullptr, mode == Kernel::kModeEditor);
        // In runtime mode the pointer is null, which the line above expects, so it may be followed
        // only in the editor round.
        if (renderer->pEditionManager) {
            EXPECT_EQ(renderer->pEditionManager->pRenderer, renderer);
        }
        EXPECT_EQ(renderer->pEffectManager->pRenderer, renderer);
        EXPECT_EQ(renderer->pShadowManager->pRenderer, renderer);
        EXPECT_EQ(renderer->pHUDManager->pRenderer, renderer);
        EXPECT_EQ(renderer->pOcclusionManager->pRenderer, renderer);
        EXPECT_EQ(renderer->pReflectionManager->pRenderer, renderer);

        // Deleting inside the loop lets each mode be balanced by itself, so a leak is reported
        // with the mode that caused it.
        delete renderer;
        EXPECT_EQ(Memory::GetAllocCount(), baseline) << "mode " << mode;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Camera set-up and fog

TEST(RendererTest, SetupCameraTakesTheAspectFromTheViewportAndRefusesUnusableTargets) {
    // The fractions go into entries 2 and 3 of the target's viewport, as shares of its width and
    // height. The aspect is read only for rows that are accepted, so refused rows carry 0.
    struct Case {
        const char* pWhat;
        u16 iWidth, iHeight;
        float fWidthFraction, fHeightFraction;
        bool bResult;
        float fAspect;
    };
    // The aspect is viewport height over width in pixels: 240 / 320 = 0.75 for the whole target
    // and 240 / 160 = 1.5 for half its width. A fraction of 0.0009 leaves about 0.29 of a pixel
    // across and is refused just like a target with a zero side.
    const Case cases[] = {
        {"whole 320 x 240", 320, 240, 1.0f, 1.0f, true, 0.75f},
        {"half width", 320, 240, 0.5f, 1.0f, true, 1.5f},
        {"viewport width 0.0009", 320, 240, 0.0009f, 1.0f, false, 0.0f},
        {"zero-width target", 0, 240, 1.0f, 1.0f, false, 0.0f},
        {"zero-height target", 320, 0, 1.0f, 1.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        RendererWorld world(c.iWidth, c.iHeight);
        world.pTarget->afViewport[2] = c.fWidthFraction;
        world.pTarget->afViewport[3] = c.fHeightFraction;
        Object* camera = world.AddCamera();
        world.pRenderer->pScene = world.oScene.pScene;
        Trace().clear();
        LogLines log;
        EXPECT_EQ(world.pRenderer->SetupCamera(camera, nullptr), c.bResult) << c.pWhat;
        EXPECT_TRUE(log.Lines().empty()) << c.pWhat << ": refusals with a target are silent";
        // This is checked ahead of the skip below, so refused rows must show it too: the sector
        // update takes place before the target is found unusable.
        EXPECT_EQ(TraceOf("sector "), std::vector<std::string>{"sector 100"}) << c.pWhat << ": sector made current";
        if (!c.bResult) continue;

        // A second camera computes the expected matrices on its own, so the device's projection is
        // not compared with values that the renderer itself stored in the first camera.
        Object* reference = world.AddCamera();
        auto* expected = static_cast<ObjectCameraAttributes*>(reference->GetAttributes(Object::kTypeCamera));
        expected->ComputeMatrices(c.fAspect, 0);
        Matrix44 projection;
        world.oDevice.GetProjMatrix(&projection);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection.m[i], expected->oProjectionMatrix.m[i], 1e-5f) << c.pWhat;
        for (int p = 0; p < 6; ++p)
            EXPECT_EQ(world.pRenderer->oFrustum.aPlanes[p], expected->oFrustum.aPlanes[p]) << c.pWhat;
    }

    RendererWorld world;
    // With no target at all the refusal is logged, unlike the unusable targets above, which are
    // refused without a line in the log.
    world.oDevice.oInputDatas.pRenderTarget = nullptr;
    LogLines log;
    EXPECT_FALSE(world.pRenderer->SetupCamera(world.AddCamera(), nullptr));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W Renderer::SetupCamera ( ) failed"});
    // The target is put back first, so that the two refusals that follow come from the camera
    // argument, a shape and then null, and not from the missing target.
    world.oDevice.oInputDatas.pRenderTarget = world.pTarget;
    EXPECT_FALSE(world.pRenderer->SetupCamera(world.oScene.Add(Object::kTypeShape), nullptr)) << "not a camera";
    EXPECT_FALSE(world.pRenderer->SetupCamera(nullptr, nullptr));
}

// The plane may affect only what the device projects with. View matrix and frustum planes must
// stay those of the plain camera, so culling works the same with and without a clip plane.
TEST(RendererTest, AClipPlaneMakesTheProjectionObliqueButKeepsTheCameraFrustum) {
    RendererWorld world;
    Object* camera = world.AddCamera();
    auto* attributes = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    const Plane plane(0.0f, 1.0f, 0.0f, 2.0f);
    ASSERT_TRUE(world.pRenderer->SetupCamera(camera, &plane));

    Matrix44 oblique;
    // The expected projection is rebuilt from the camera's own matrices, read after SetupCamera so
    // that they are the ones it worked with. The factor order matters: the oblique matrix stands
    // on the left of the plain projection.
    oblique.CreateOblique(attributes->oViewProjectionMatrix, plane);
    const Matrix44 expected = oblique * attributes->oProjectionMatrix;
    Matrix44 projection, view;
    world.oDevice.GetProjMatrix(&projection);
    world.oDevice.GetViewMatrix(&view);
    // One differing element is enough. Without this check the comparison above would also pass if
    // CreateOblique returned an identity matrix and the plane had no effect.
    bool differs = false;
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(projection.m[i], expected.m[i]);
        EXPECT_FLOAT_EQ(view.m[i], attributes->oViewMatrix.m[i]);
        differs |= projection.m[i] != attributes->oProjectionMatrix.m[i];
    }
    EXPECT_TRUE(differs) << "the near plane lies on the clip plane";
    for (int p = 0; p < 6; ++p) EXPECT_EQ(world.pRenderer->oFrustum.aPlanes[p], attributes->oFrustum.aPlanes[p]);
}

TEST(RendererTest, SetupFogLoadsTheScenesFogUnlessTheCallerSetIt) {
    RendererWorld world;
    Object* camera = world.AddCamera();
    Scene* scene = world.oScene.pScene;
    scene->fFogDensity = 0.25f;
    scene->oFogColor = 0x10203040u;
    scene->fFogParameter = 7.0f;
    auto* attributes = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    attributes->fNearDistance = 0.5f;
    attributes->fFarDistance = 300.0f;
    Renderer& renderer = *world.pRenderer;
    renderer.pScene = scene;
    // A reference to the device's live inputs, so each read below sees what the latest SetupFog
    // call left there.
    GFXDevice::InputDatas& in = world.oDevice.oInputDatas;

    // Both rounds load the same density, distances, colour and height. Only the height fog switch
    // follows the flags, on for 2 and off for 0, while the limit is stored either way.
    for (u8 flags : {u8(0), u8(2)}) {
        scene->iFogFlags = flags;
        EXPECT_TRUE(renderer.SetupFog(camera));
        EXPECT_EQ(in.fDrawFogDensity, 0.25f);
        EXPECT_EQ(in.fDrawFogNear, 0.5f);
        EXPECT_EQ(in.fDrawFogFar, 300.0f);
        EXPECT_EQ(in.cDrawFogColor, 0x10203040u);
        EXPECT_EQ(in.fDrawFogHeight, 7.0f);
        EXPECT_EQ(renderer.bHeightFog, flags == 2 ? 1u : 0u);
        EXPECT_EQ(renderer.fHeightFogLimit, 7.0f);
    }
    // The scene's density changes to 0.75 after the override is raised, so the 0.25 still found in
    // the device proves that nothing was loaded. The call reports success all the same.
    renderer.bFogOverridden = 1;
    scene->fFogDensity = 0.75f;
    EXPECT_TRUE(renderer.SetupFog(camera));
    EXPECT_EQ(in.fDrawFogDensity, 0.25f) << "an overridden fog is left alone";
}

// ---------------------------------------------------------------------------------------------------------------
// The passes of a camera draw

TEST(RendererTest, ACameraDrawRunsItsPassesInOrder) {
    // The whole sequence is compared, so an added, missing or swapped pass fails the test.
    // Occlusion results are collected once the list building has begun, and new queries are
    // submitted after the shapes are drawn and before the ocean.
    const std::vector<std::string> mainView = {
        "camera 100", "PrepareShadows 100 main", "PrepareFSFX 100", "SetupDisplayLists 100 main", "CollectResults",
        "Shadows PrepareDraw 100", "DrawBackgroundTexture 100 main", "DrawSkyBox 100 main",
        "DrawTerrainBase 100 main", "DrawTerrainRoads 100 main", "DrawShapeObjects 100 main", "SubmitQueries",
        "DrawOcean 100 main", "Shadows Draw 100", "DrawTerrainVegetation 100 main", "DrawCurves 100 main", "DrawSfxObjects 100 main"};
    RendererWorld world;
    Object* camera = world.AddCamera();
    world.pRenderer->pScene = world.oScene.pScene;
    // A scene colour other than zero gives the later check its meaning: if the passes left it in
    // the device, the zero expected there would not be found.
    world.oScene.pScene->oAmbientColor = 0x203040FFu;
    Trace().clear();
    EXPECT_TRUE(world.pRenderer->Draw(camera, nullptr));
    EXPECT_EQ(PassTrace(), mainView);
    EXPECT_EQ(world.oDevice.oInputDatas.cAmbientColor, 0u) << "the ambient colour is put back after the passes";

    // A camera drawing into a render map prepares no shadows or effects and has no background.
    GFXRenderMap* map = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(map));
    static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera))->SetRenderMap(map);
    // The test gives up its own reference before the draw, so the camera attributes must hold one
    // of theirs for the map to still exist when Draw uses it.
    map->Release();
    Trace().clear();
    EXPECT_TRUE(world.pRenderer->Draw(camera, nullptr));
    // The steps of occlusion culling are absent here as well: no results are collected and no
    // queries submitted, since both belong to the main view.
    EXPECT_EQ(PassTrace(), (std::vector<std::string>{"camera 100", "SetupDisplayLists 100 map", "DrawSkyBox 100 map",
                                                     "DrawTerrainBase 100 map", "DrawTerrainRoads 100 map",
                                                     "DrawShapeObjects 100 map", "DrawOcean 100 map",
                                                     "DrawTerrainVegetation 100 map",
                                                     "DrawCurves 100 map", "DrawSfxObjects 100 map"}));

    // This is the width fraction that SetupCamera refuses. The "camera 100" entry is still
    // written, so the trace shows that the draw began and stopped at the set-up.
    world.pTarget->afViewport[2] = 0.0009f;
    Trace().clear();
    EXPECT_FALSE(world.pRenderer->Draw(camera, nullptr));
    EXPECT_EQ(PassTrace(), std::vector<std::string>{"camera 100"}) << "a camera that cannot be set up draws nothing";
}

TEST(RendererTest, DisplayModesDecideEffectsGridAndHelpersInEditingMode) {
    struct Case {
        Renderer::DisplayMode eMode;
        bool bEffects;
        bool bEditorExtras;
    };
    // The two extras are independent of the effects: the flat modes lose the full-screen
    // preparation but keep grid and helpers, and the mode without helpers does the reverse.
    const Case cases[] = {{Renderer::kDisplayModeNormal, true, true},
                          {Renderer::kDisplayModeFlatWireframe, false, true},
                          {Renderer::kDisplayModeFlatShaded, false, true},
                          {Renderer::kDisplayModeNoHelpers, true, false}};
    for (const Case& c : cases) {
        // A fresh world in editor mode for each row keeps the display mode of one row from
        // reaching the next, and gives the renderer the edition manager.
        RendererWorld world(320, 240, Kernel::kModeEditor);
        Object* camera = world.AddCamera();
        world.pRenderer->pScene = world.oScene.pScene;
        world.pRenderer->SetDisplayMode(c.eMode);
        Trace().clear();
        world.pRenderer->Draw(camera, nullptr);
        const std::vector<std::string> passes = PassTrace();
        // Counts exact matches of the whole entry and asks for one, so where a pass is expected, a
        // pass run twice fails as well as a missing one.
        auto has = [&](const char* entry) { return std::count(passes.begin(), passes.end(), entry) == 1; };
        EXPECT_EQ(has("PrepareFSFX 100"), c.bEffects) << "mode " << c.eMode;
        EXPECT_EQ(has("DrawGrid"), c.bEditorExtras) << "mode " << c.eMode;
        EXPECT_EQ(has("DrawEditionHelpers 100"), c.bEditorExtras) << "mode " << c.eMode;
        if (c.bEditorExtras) {
            // Stepping back from the grid relies on it not being the first entry, which holds
            // because a draw starts with its "camera 100" entry.
            const auto grid = std::find(passes.begin(), passes.end(), "DrawGrid");
            EXPECT_EQ(*(grid - 1), "DrawSkyBox 100 main") << "the grid comes under the terrain and shapes";
            EXPECT_EQ(passes.back(), "DrawEditionHelpers 100") << "the helpers come last";
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Culling

// A scene of shapes, each with the box mesh, named by its id in the trace.
struct CullingWorld : RendererWorld {
    // One mesh and one material serve all shapes of the world. The material both casts and
    // receives shadows, so whether a shape reaches a shadow list is decided by the culling and not
    // by its material.
    CullingWorld() {
        pCamera = AddCamera();
        pMesh = BoxMesh();
        pCaster = NewMaterial();
        pCaster->SetDynLightingShadowCaster(true);
        pCaster->SetDynLightingShadowReceiver(true);
    }
    // This body runs before the base class takes the scene down, so the shapes still exist at this
    // point and must hold references of their own to the material.
    ~CullingWorld() { pCaster->Release(); }
    // The defaults give a visible shape in front of the camera. A test changes the position or the
    // status to trip one rule at a time, and a status of 0 makes the shape hidden.
    Object* Shape(u32 id, const Vector3& position = kInFront, u32 status = Object::kStatusVisible) {
        Object* shape = oScene.Add(Object::kTypeShape, status, position);
        shape->SetID(id);
        GiveMesh(shape, pMesh.get(), {pCaster});
        return shape;
    }
    // Runs the steps before drawing in the order the lists need: the camera sets the frustum, the
    // shadows are prepared, and the lists are filled. The trace is cleared between the last two,
    // so it then starts with the entries of SetupDisplayLists.
    void Cull(bool mainView) {
        SetupCamera(pCamera);
        pRenderer->PrepareShadows(pCamera, mainView);
        Trace().clear();
        pRenderer->SetupDisplayLists(pCamera, mainView);
    }
    // Seeds a count as if it had been measured over earlier frames. The key is the object's
    // address widened to 64 bits, and must be formed this way for the culling to find the entry.
    void SetOccludedCount(const Object* object, u32 count) {
        pRenderer->pOcclusionManager->oOccludedCounts.Add(u64(reinterpret_cast<uintptr_t>(object)), count);
    }
    bool Listed(const Object* object) const { return Contains(pRenderer->aShapeObjects, object); }

    Object* pCamera;
    MeshPtr pMesh;
    GFXMaterial* pCaster;
};

TEST(RendererTest, CullingListsAShapeByEachVisibilityRule) {
    CullingWorld world;
    const u32 kVisible = Object::kStatusVisible;
    Object* plain = world.Shape(1);
    Object* loading = world.Shape(2);
    loading->pModel = new ObjectModel(String("Loading"));  // the object releases it
    Object* hiddenParent = world.oScene.Add(Object::kTypeGroup, 0, kInFront);
    Object* underHidden = world.Shape(3);
    underHidden->SetParent(hiddenParent, true);
    // The clipped group stands two levels above the shape with a plain visible group between them,
    // so the shape is refused only if the culling looks past the direct parent.
    Object* clippedGrandparent = world.oScene.Add(Object::kTypeGroup, kVisible | Object::kStatusDistanceClipping);
    clippedGrandparent->fClippingOpacity = 0.0f;
    Object* parent = world.oScene.Add(Object::kTypeGroup, kVisible);
    parent->SetParent(clippedGrandparent, true);
    Object* underClipped = world.Shape(4);
    underClipped->SetParent(parent, true);
    Object* outside = world.Shape(5, kBehind);
    Object* hidden = world.Shape(6, kInFront, 0);

    TestSectors* sectors = world.UseSectors();
    sectors->iCameraSector = 3;
    // Each entry is a bit set indexed by sector number: 0x08 is 1 << 3, the bit of the camera's
    // sector 3. Entry 0 is empty, and a sector without a set hides nothing, unlike sector 2, whose
    // set exists with the bit clear.
    sectors->aVisibility = {{}, {0x08}, {0x00}};  // sector 1 sees sector 3, sector 2 sees nothing
    Object* seenSector = world.Shape(7);
    seenSector->iSector = 1;
    Object* unseenSector = world.Shape(8);
    unseenSector->iSector = 2;
    Object* noVisibilitySet = world.Shape(9);
    noVisibilitySet->iSector = 0;

    world.Cull(true);
    // One culling run covers all rows, so the shapes must not influence each other; each refused
    // one breaks a single rule and the text names it.
    const struct {
        const Object* pObject;
        bool bListed;
        const char* pWhat;
    } rows[] = {{plain, true, "visible in front"},        {loading, false, "model still loading"},
                {underHidden, false, "hidden parent"},     {underClipped, false, "grandparent clipped"},
                {outside, false, "behind the camera"},      {hidden, false, "not visible"},
                {seenSector, true, "sector sees camera"},   {unseenSector, false, "sector bit clear"},
                {noVisibilitySet, true, "no visibility set"}};
    for (const auto& row : rows) EXPECT_EQ(world.Listed(row.pObject), row.bListed) << row.pWhat;
    // A shape behind the camera can still throw its shadow into the view, so it is kept as a
    // caster although it is not drawn. It receives nothing that could be seen, and a shape whose
    // model is loading does not cast either.
    EXPECT_TRUE(Contains(world.pRenderer->pShadowManager->aShadowCasters, outside)) << "casters outside the view";
    EXPECT_FALSE(Contains(world.pRenderer->pShadowManager->aShadowReceivers, outside));
    EXPECT_TRUE(Contains(world.pRenderer->pShadowManager->aShadowReceivers, plain));
    EXPECT_FALSE(Contains(world.pRenderer->pShadowManager->aShadowCasters, loading));
}

TEST(RendererTest, ReflectionAndRefractionPassesLeaveOutTheirObjects) {
    CullingWorld world;
    Object* plain = world.Shape(1);
    Object* notReflectable = world.Shape(2, kInFront, Object::kStatusVisible | Object::kStatusNotReflectable);
    Object* notRefractable = world.Shape(3, kInFront, Object::kStatusVisible | Object::kStatusNotRefractable);
    // The child itself has no such flag, so its absence from the reflection pass shows that the
    // rule is inherited from the parent.
    Object* parent = world.oScene.Add(Object::kTypeGroup, Object::kStatusVisible | Object::kStatusNotReflectable);
    Object* child = world.Shape(4);
    child->SetParent(parent, true);
    const struct {
        u32 bReflection, bRefraction;
        std::vector<bool> aListed;  // plain, not reflectable, not refractable, child of not reflectable
    } rows[] = {{0, 0, {true, true, true, true}}, {1, 0, {true, false, true, false}}, {0, 1, {true, true, false, true}}};
    for (const auto& row : rows) {
        // Both switches stay set on the renderer between runs, so each row writes both of them.
        // The first row, with neither, shows that the flags mean nothing in an ordinary pass.
        world.pRenderer->bReflectionPass = row.bReflection;
        world.pRenderer->bRefractionPass = row.bRefraction;
        world.Cull(false);
        const Object* objects[] = {plain, notReflectable, notRefractable, child};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(world.Listed(objects[i]), bool(row.aListed[i])) << row.bReflection << row.bRefraction << i;
    }
}

// An occluder gone since the counts were measured keeps them from culling what its place could have hidden from the
// eye, and only that: the objects whose cone from the eye meets the cone around its box.
TEST(RendererTest, AGoneOccluderKeepsTheCountsFromCullingBehindItsPlaceOnly) {
    CullingWorld world;
    RendererOcclusionManager& m = *world.pRenderer->pOcclusionManager;
    Object* object = world.oScene.Add(0);
    const Vector3 eye(1.0f, 2.0f, 3.0f);
    // The place: a box of half size 1, its bounding sphere's radius the root of 3, 10 before the eye.
    const Box gone(eye + Vector3(-1.0f, -1.0f, -11.0f), eye + Vector3(1.0f, 1.0f, -9.0f));
    m.AddGoneOccluder(gone);
    EXPECT_EQ(m.aGoneOccluders.GetCount(), 0u) << "without counts or a round in flight nothing needs guarding";
    // Any count will do here: key 1 belongs to no object and only makes the table non-empty, which
    // is what lets the next call record the place.
    m.oOccludedCounts.Add(1, 4);
    m.AddGoneOccluder(gone);
    ASSERT_EQ(m.aGoneOccluders.GetCount(), 1u);

    // Objects of half size 0.5, 20 from the eye, at an angle from the place's centre around the half angles' sum.
    const float sum = std::asin(std::sqrt(3.0f) / 10.0f) + std::asin(0.5f * std::sqrt(3.0f) / 20.0f);
    // The half angles are asin(1.732 / 10), about 0.174, and asin(0.866 / 20), about 0.043, so the
    // limit lies near 0.217 radians. The rows at 0.01 on either side pin it down, and 3.0 puts the
    // object almost directly behind the eye.
    const struct {
        float fAngle;
        bool bRevealed;
    } rows[] = {{0.0f, true}, {sum - 0.01f, true}, {sum + 0.01f, false}, {1.5f, false}, {3.0f, false}};
    for (const auto& row : rows) {
        // Angle 0 points along negative z, straight at the place's centre, and larger angles swing
        // towards positive x. The distance stays 20, so the object's own half angle is the same in
        // all rows.
        const Vector3 centre = eye + Vector3(std::sin(row.fAngle), 0.0f, -std::cos(row.fAngle)) * 20.0f;
        object->oBoundingBox = Box(centre - Vector3(0.5f, 0.5f, 0.5f), centre + Vector3(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(m.MayBeRevealed(object, eye), row.bRevealed) << "angle " << row.fAngle;
    }
    // An eye inside the place, or a place that is not finite, may see anything.
    EXPECT_TRUE(m.MayBeRevealed(object, gone.GetCentre() + Vector3(0.5f, 0.0f, 0.0f)));
    // The object still stands where the last row left it, at angle 3.0, where the answer was
    // false. A true answer now can only come from the box that is no longer finite.
    m.aGoneOccluders[0].oBox.max.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(m.MayBeRevealed(object, eye));
}

TEST(RendererTest, OcclusionQueriesAndCullingFollowTheMainView) {
    CullingWorld world;
    Object* count3 = world.Shape(1);
    Object* count4 = world.Shape(2);
    Object* neverOccluded = world.Shape(3, kInFront, Object::kStatusVisible | Object::kStatusNeverOccluded);
    // The box reaches from -1 to 1 around the origin, where the camera is, so the eye lies inside
    // it.
    Object* aroundCamera = world.Shape(4, Vector3(0.0f, 0.0f, 0.0f));
    Object* occluder = world.Shape(5);
    static_cast<ObjectShapeAttributes*>(occluder->GetAttributes(Object::kTypeShape))
        ->GetMeshInstance()
        ->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
    // A reflector is not a shape and has no mesh here, yet it is queried as the shapes are.
    Object* reflector = world.oScene.Add(Object::kTypeReflector, Object::kStatusVisible, kInFront);
    reflector->SetID(6);
    // The counts 3 and 4 stand on either side of the limit at which culling starts. The 10 lies
    // well beyond it, so only the status flag can keep that shape in the list.
    world.SetOccludedCount(count3, 3);
    world.SetOccludedCount(count4, 4);
    world.SetOccludedCount(neverOccluded, 10);

    world.Cull(true);
    // The prefix "A" gathers both AddQuery and AddOccluder entries. Each expected one must appear
    // once and the total must be 4, which together rule out a query for shapes 3 and 4 or for the
    // occluder.
    const std::vector<std::string> calls = TraceOf("A");
    // Entry 1 is read next, so the assertion stops the test before it could read past the end of
    // the trace.
    ASSERT_GE(Trace().size(), 2u);
    EXPECT_EQ(Trace()[1], "CollectResults") << "first thing in the list building";
    for (const char* expected : {"AddQuery 6", "AddQuery 1", "AddQuery 2", "AddOccluder 5"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), expected), 1) << expected;
    EXPECT_EQ(calls.size(), 4u) << "0x800 and a box around the camera are never queried";
    EXPECT_TRUE(world.Listed(count3)) << "hidden three times: still drawn";
    // The culled shape was queried all the same, as "AddQuery 2" above shows. Without that its
    // count could not change and it would stay hidden for good.
    EXPECT_FALSE(world.Listed(count4)) << "hidden four times: culled";
    EXPECT_TRUE(world.Listed(neverOccluded));
    EXPECT_TRUE(world.Listed(aroundCamera));
    EXPECT_FALSE(Contains(world.pRenderer->pShadowManager->aShadowReceivers, count4));
    EXPECT_TRUE(Contains(world.pRenderer->pShadowManager->aShadowCasters, count4)) << "occluded casters still cast";

    world.pRenderer->pOcclusionManager->bEnabled = 0;
    world.Cull(true);
    EXPECT_TRUE(world.Listed(count4)) << "no occlusion culling when disabled";
    // Culling is switched on again so that the listing of count4 below is owed to the view not
    // being the main one, and not to the switch.
    world.pRenderer->pOcclusionManager->bEnabled = 1;

    // Off the main view nothing is queried or handed to the shadows, and the main view's results cull nothing:
    // a render map or a mirror looks from elsewhere.
    world.Cull(false);
    EXPECT_TRUE(TraceOf("A").empty());
    EXPECT_TRUE(TraceOf("CollectResults").empty());
    EXPECT_TRUE(world.Listed(count4));
    EXPECT_TRUE(world.Listed(count3));
    RendererShadowManager* shadows = world.pRenderer->pShadowManager;
    // The sum is zero only if both lists are empty, so the entries of the main view culled before
    // must have been dropped too.
    EXPECT_EQ(shadows->aShadowCasters.GetCount() + shadows->aShadowReceivers.GetCount(), 0u);
}

TEST(RendererTest, CullingListsLightsAndProjectorsByTheirOwnRules) {
    CullingWorld world;
    // The flags are assigned and not combined with earlier ones, so a light has just those named
    // in the call. Update runs last, once type and flags are in place.
    auto light = [&](u32 id, u32 type, u32 flags, const Vector3& position) {
        Object* object = world.oScene.Add(Object::kTypeLight, Object::kStatusVisible, position);
        object->SetID(id);
        auto* attributes = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        attributes->SetType(GFXLight::LightType(type));
        attributes->iFlags = flags;
        object->Update(true);
        return object;
    };
    const u32 kDynamicActive = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
    const u32 kShadows = ObjectLightAttributes::kFlagDynamicSetting;
    Object* directionalBehind = light(1, GFXLight::kLightTypeDirectional, kDynamicActive | kShadows, kBehind);
    // This light stands 5000 behind the camera instead of at kBehind, because a point light is
    // judged by the space it reaches and not by its position alone.
    Object* pointBehind = light(2, GFXLight::kLightTypePoint, kDynamicActive, Vector3(0, 0, 5000));
    Object* pointInFront = light(3, GFXLight::kLightTypePoint, kDynamicActive, kInFront);
    Object* notDynamic = light(4, GFXLight::kLightTypeDirectional, ObjectLightAttributes::kFlagActive, kInFront);
    Object* fading = light(5, GFXLight::kLightTypeDirectional, kDynamicActive, kInFront);
    // The opacity counts only together with the distance clipping flag, so both are set; the light
    // is then listed with the factor 0.5.
    fading->iStatusFlags |= Object::kStatusDistanceClipping;
    fading->fClippingOpacity = 0.5f;

    // A negative clipping value leaves the distance clipping flag off, so that such a projector is
    // judged by its colour and map alone. The alpha is the lowest byte of the colour, as in
    // 0x7F7F7F00 for the transparent one.
    auto projector = [&](u32 id, GFXColor colour, u8 map, float clipping) {
        Object* object = world.oScene.Add(Object::kTypeProjector, Object::kStatusVisible, kInFront);
        object->SetID(id);
        auto* attributes = static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector));
        attributes->iColor = colour;
        attributes->iMapType = map;
        if (clipping >= 0.0f) {
            object->iStatusFlags |= Object::kStatusDistanceClipping;
            object->fClippingOpacity = clipping;
        }
        return object;
    };
    Object* shown = projector(10, 0x7F7F7FFFu, GFXMaterial::kTextureMapTypeTexture, 0.25f);
    Object* transparent = projector(11, 0x7F7F7F00u, GFXMaterial::kTextureMapTypeTexture, -1.0f);
    Object* withoutMap = projector(12, 0x7F7F7FFFu, GFXMaterial::kTextureMapTypeNone, -1.0f);
    Object* clippedOut = projector(13, 0x7F7F7FFFu, GFXMaterial::kTextureMapTypeTexture, 0.0f);
    // The device draws projectors once it has its projector material.
    GFXMaterial* projectorMaterial = NewMaterial();
    world.oDevice.apProjectorResources[0] = projectorMaterial;

    world.Cull(true);
    Renderer& r = *world.pRenderer;
    EXPECT_TRUE(Contains(r.aLightObjects, directionalBehind)) << "a directional light lights the view from anywhere";
    EXPECT_FALSE(Contains(r.aLightObjects, pointBehind));
    EXPECT_TRUE(Contains(r.aLightObjects, pointInFront));
    EXPECT_FALSE(Contains(r.aLightObjects, notDynamic)) << "active but not dynamic";
    // Lights and factors are parallel arrays matched by index. The assertion on their lengths has
    // to come first, since the loop reads both with the same index.
    ASSERT_EQ(r.aLightFactors.GetCount(), r.aLightObjects.GetCount());
    for (u32 i = 0; i < r.aLightObjects.GetCount(); ++i)
        EXPECT_EQ(r.aLightFactors[i], r.aLightObjects[i] == fading ? 0.5f : 1.0f);
    // Only the directional light behind the camera was given the shadow flag, so the other listed
    // lights must stay out of this list.
    EXPECT_EQ(r.pShadowManager->aShadowLights.GetCount(), 1u);
    EXPECT_TRUE(Contains(r.pShadowManager->aShadowLights, directionalBehind));

    EXPECT_EQ(r.aProjectorObjects.GetCount(), 1u);
    EXPECT_TRUE(Contains(r.aProjectorObjects, shown));
    for (const Object* refused : {transparent, withoutMap, clippedOut})
        EXPECT_FALSE(Contains(r.aProjectorObjects, refused)) << NameOf(refused);
    ASSERT_EQ(r.aProjectorFactors.GetCount(), 1u);
    EXPECT_EQ(r.aProjectorFactors[0], 0.25f);

    // The device's slot is cleared before the material is released, so it does not keep a pointer
    // to a material that may be gone. The cull that follows must also empty the list filled by the
    // first one.
    world.oDevice.apProjectorResources[0] = nullptr;
    projectorMaterial->Release();
    world.Cull(true);
    EXPECT_EQ(r.aProjectorObjects.GetCount(), 0u) << "no projectors without device support";
}

// Atomic, so that an allocation made on another thread during the measured calls is counted
// without a data race.
std::atomic<u32> gHeapBlocks(0);
void* CountingAlloc(size_t size) {
    // Relaxed order is enough because only the total is read and no other data depends on the
    // counter. The block comes from malloc, which is what allows it to be paired with std::free.
    gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

TEST(RendererTest, ASteadySceneAllocatesNothingFromItsSecondFrame) {
    CullingWorld world;
    // The shapes spread over x from -3 to 3 and z from -5 to -44, all in view, which is why
    // exactly 40 are expected at the end. The extra one behind the camera adds a shape that is
    // refused each frame.
    for (u32 i = 0; i < 40; ++i) world.Shape(i + 1, Vector3(float(i % 7) - 3.0f, 0.0f, -5.0f - float(i)));
    world.Shape(99, kBehind);
    // There are 41 shapes that can cast, the one behind the camera included, so room for 64 means
    // this list does not have to grow.
    world.pRenderer->pShadowManager->aShadowCasters.Grow(64);
    // Two frames let the remaining lists reach the size the scene needs. From then on a frame of
    // the same scene has to fit into the memory they already hold.
    world.Cull(true);
    world.Cull(true);
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    gHeapBlocks = 0;
    // The two steps are called directly instead of through Cull, which leaves the camera set-up
    // outside the measurement.
    world.pRenderer->PrepareShadows(world.pCamera, true);
    world.pRenderer->SetupDisplayLists(world.pCamera, true);
    // The previous function is restored before the expectations, so nothing they or the world's
    // destruction allocate goes through the counter. Blocks handed out meanwhile are still
    // released correctly, as std::free stays in place.
    Memory::SetHeapFunctions(previous, std::free);
    EXPECT_EQ(gHeapBlocks.load(), 0u);
    EXPECT_EQ(world.pRenderer->aShapeObjects.GetCount(), 40u);
}

// ---------------------------------------------------------------------------------------------------------------
// Render records

struct RecordWorld : CullingWorld {
    // Returns the records of the one shape after sorting, opaque first then blended.
    std::vector<RenderInfo> Records(Object* shape) {
        // The shape is put into the list by hand, past the culling by object, so the records show
        // only what the sorting step decides for each subset. The camera must be set up first,
        // because distances and the subset culling depend on it.
        SetupCamera(pCamera);
        pRenderer->aShapeObjects.RemoveAll(false);
        pRenderer->aShapeObjects.Add(shape);
        pRenderer->SortShapeObjects(pCamera);
        std::vector<RenderInfo> records;
        for (u32 i = 0; i < pRenderer->aShapeRenderInfos.GetCount(); ++i) records.push_back(pRenderer->aShapeRenderInfos[i]);
        // Taken between the two loops, this marks the border in the returned vector: records
        // before it are opaque and those from it onwards are blended.
        iOpaqueCount = u32(records.size());
        for (u32 i = 0; i < pRenderer->aShapeRenderInfosWithAlpha.GetCount(); ++i)
            records.push_back(pRenderer->aShapeRenderInfosWithAlpha[i]);
        return records;
    }
    // Holds the value of the latest Records call, so it has to be read before another shape is
    // recorded.
    u32 iOpaqueCount = 0;
};

TEST(RendererTest, RecordsCarryDistanceScreenSizeAndFade) {
    RecordWorld world;
    Object* shape = world.Shape(1, Vector3(0.0f, 0.0f, -20.0f), Object::kStatusVisible | Object::kStatusDistanceClipping);
    shape->fClippingOpacity = 0.5f;
    const std::vector<RenderInfo> records = world.Records(shape);
    ASSERT_EQ(records.size(), 1u);
    const RenderInfo& r = records[0];
    EXPECT_EQ(world.iOpaqueCount, 0u) << "a fading object is blended";
    EXPECT_FLOAT_EQ(r.fDistance, 400.0f) << "squared distance to the sphere centre";
    const float factor =
        static_cast<ObjectCameraAttributes*>(world.pCamera->GetAttributes(Object::kTypeCamera))->fInverseDoubledTangent;
    // The box's sphere has radius sqrt(3), so its diameter is sqrt(12), about 3.46. At distance 20
    // that gives about 0.173, which the camera's factor then scales.
    EXPECT_NEAR(r.fScreenSize, std::min(1.0f, std::sqrt(12.0f) / 20.0f * factor), 1e-6f);
    EXPECT_EQ(r.fOpacity, 0.5f);
    EXPECT_EQ(r.iFlags & RenderInfo::kFlagBatchable, 0) << "a fading subset is never batched";
    EXPECT_EQ(r.iSubset, 0u);
    EXPECT_EQ(r.pObject, shape);
    EXPECT_EQ(r.iVertexFormat, GFXVertexBuffer::kVertexFormatPNT0);

    // Close enough to fill the view, the screen size is held at 1.
    Object* near = world.Shape(2, Vector3(0.0f, 0.0f, -1.5f));
    // At distance 1.5 the same diameter gives about 2.3 before the factor is applied, well above
    // the limit.
    EXPECT_EQ(world.Records(near)[0].fScreenSize, 1.0f);
}

TEST(RendererTest, EachBlendedTriggerAndEachBatchableCondition) {
    // Both textures are made once and shared by the rows, whose lambdas capture these pointers by
    // reference. They are released only after the loop, when the last world that could use them is
    // gone.
    GFXTexture* alphaMap = nullptr;
    GFXTexture::CreateEmpty(alphaMap);
    alphaMap->eFormat = 5;  // carries alpha
    GFXTexture* plainMap = nullptr;
    GFXTexture::CreateEmpty(plainMap);
    plainMap->eFormat = 1;
    // The setup function changes one property of an otherwise plain subset. Blending and batching
    // are expected separately because neither follows from the other: an additive subset is
    // blended and batchable, a dynamic lighting receiver is neither.
    struct Case {
        const char* pWhat;
        std::function<void(GFXMaterial*, GFXMeshInstance*, Object*)> fSetup;
        bool bBlended;
        bool bBatchable;
    };
    // An opacity of 254, one below full, is already enough to blend. A per-subset override
    // prevents batching even where it does not blend, as the opacity override with weight 0 shows.
    const Case cases[] = {
        {"plain opaque", [](GFXMaterial*, GFXMeshInstance*, Object*) {}, false, true},
        {"instance opacity 254", [](GFXMaterial*, GFXMeshInstance* i, Object*) { i->SetOpacity(254); }, true, true},
        {"material opacity 200", [](GFXMaterial* m, GFXMeshInstance*, Object*) { m->SetOpacity(200); }, true, true},
        {"base map with alpha, mode 0", [&](GFXMaterial* m, GFXMeshInstance*, Object*) { m->SetBaseMap(alphaMap); },
         true, true},
        {"base map with alpha, mode 1 falls through",
         [&](GFXMaterial* m, GFXMeshInstance*, Object*) {
             m->SetBaseMap(alphaMap);
             m->SetBaseMapAlphaMode(1);
         },
         false, true},
        {"base map without alpha", [&](GFXMaterial* m, GFXMeshInstance*, Object*) { m->SetBaseMap(plainMap); }, false,
         true},
        {"additive", [](GFXMaterial* m, GFXMeshInstance*, Object*) { m->SetUseAdditiveBlending(true); }, true, true},
        {"fresnel opacity", [](GFXMaterial* m, GFXMeshInstance*, Object*) { m->SetUseFresnelOpacity(true); }, true,
         true},
        {"overridden base map with alpha",
         [&](GFXMaterial*, GFXMeshInstance* i, Object*) { i->SetOverriddenBaseMap(0, alphaMap); }, true, false},
        {"override opacity 0.5 weighted",
         [](GFXMaterial*, GFXMeshInstance* i, Object*) { i->SetOverriddenOpacity(0, 0.5f, 1.0f); }, true, false},
        {"override opacity 0.5 unweighted",
         [](GFXMaterial*, GFXMeshInstance* i, Object*) { i->SetOverriddenOpacity(0, 0.5f, 0.0f); }, false, false},
        {"dynamic lighting receiver", [](GFXMaterial* m, GFXMeshInstance*, Object*) { m->SetDynLightingReceiver(true); },
         false, false},
    };
    for (const Case& c : cases) {
        RecordWorld world;
        GFXMaterial* material = NewMaterial();
        Object* shape = world.Shape(1);
        // Replaces the caster material that Shape gave the object, so that the row's setup is
        // applied to a new material and affects no other shape.
        GFXMeshInstance* instance = GiveMesh(shape, world.pMesh.get(), {material});
        c.fSetup(material, instance, shape);
        const std::vector<RenderInfo> records = world.Records(shape);
        ASSERT_EQ(records.size(), 1u) << c.pWhat;
        // There is exactly one record, so no opaque one means that it went into the blended list.
        EXPECT_EQ(world.iOpaqueCount == 0, c.bBlended) << c.pWhat;
        EXPECT_EQ((records[0].iFlags & RenderInfo::kFlagBatchable) != 0, c.bBatchable) << c.pWhat;
        EXPECT_EQ(records[0].pMaterial, material) << c.pWhat;
        material->Release();
    }
    alphaMap->Release();
    plainMap->Release();
}

TEST(RendererTest, SubsetsWithoutVerticesOrOutsideTheViewAreSkippedSkinnedOnesAreNot) {
    RecordWorld world;
    // Each subset has a part to play: 0 stays as made, 1 loses its vertices, 2 gets a box out of
    // view, and 3 gets a large vertex buffer and colours. The single material covers subset 0 and
    // leaves 3 without one.
    MeshPtr mesh = BoxMesh(4);
    mesh->GetSubsetAt(1)->SetVB(nullptr);
    Box far;
    far.min = Vector3(100.0f, -1.0f, -1.0f);
    far.max = Vector3(102.0f, 1.0f, 1.0f);
    mesh->GetSubsetAt(2)->SetBoundingBox(far);
    // Large enough never to be batched, with a colour buffer: the record says so.
    auto big = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0, 32);
    mesh->GetSubsetAt(3)->SetVB(big.get());
    GFXMaterial* material = NewMaterial();
    material->SetPriority(9);
    Object* shape = world.Shape(1);
    GFXMeshInstance* instance = GiveMesh(shape, mesh.get(), {material});
    auto colors = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatC, 32);
    instance->SetColorVB(3, colors.get());

    std::vector<RenderInfo> records = world.Records(shape);
    ASSERT_EQ(records.size(), 2u) << "subset 1 has no vertices, subset 2 lies outside the view";
    // Sorting by subset index makes the checks independent of the draw order, which here depends
    // on the priorities.
    std::sort(records.begin(), records.end(), [](const RenderInfo& a, const RenderInfo& b) { return a.iSubset < b.iSubset; });
    EXPECT_EQ(records[0].pMaterial, material);
    EXPECT_EQ(records[0].iPriority, 9);
    EXPECT_EQ(records[1].pMaterial, world.pRenderer->pDefaultMaterial) << "a subset without material";
    // The flags are compared as a whole, so the colour buffer must be marked and no other bit may
    // be set.
    EXPECT_EQ(records[1].iFlags, RenderInfo::kFlagColorVB) << "32 vertices: not batchable";

    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(skeleton));
    mesh->SetSkeleton(skeleton);
    skeleton->Release();
    // The skeleton was added to a mesh the instance already had. Taking the mesh away and giving
    // it back makes the instance notice it, and the assertion below confirms that before the
    // records are judged.
    instance->SetMesh(nullptr);
    instance->SetMesh(mesh.get());
    ASSERT_TRUE(instance->IsSkinned());
    records = world.Records(shape);
    // Subset 2 returns although its box is still out of view, because bones may move its vertices
    // elsewhere. Subset 1 stays out, as it still has nothing to draw.
    EXPECT_EQ(records.size(), 3u) << "a skinned subset is not culled by its bind-pose box";
    for (const RenderInfo& r : records) EXPECT_EQ(r.iFlags & RenderInfo::kFlagBatchable, 0) << "skinned";
    material->Release();
}

// The subset's box placed by the whole transform decides, turn and scale included; a transform changed since its
// last update is read as it stands now, not as its cached matrix last placed it.
TEST(RendererTest, ASubsetIsCulledByItsBoxWhereTheTransformPlacesIt) {
    struct Case {
        const char* pWhat;
        Vector3 vPosition;
        float fTurnZ;  // a quarter turn takes x to -y
        Vector3 vScale;
        bool bMovedBehindSinceUpdate;
        bool bListed;
    };
    const float quarter = 1.5707964f;
    // The subset's box runs from x = 100 to 102. Scaled by 0.01 it covers 1 to 1.02, which is in
    // view. A quarter turn takes it to y = -100 to -102, and the position's 101 brings it back to
    // 1 to -1; the opposite turn ends at 201 to 203.
    const Case cases[] = {
        {"moved only", kInFront, 0.0f, Vector3(1, 1, 1), false, false},
        {"squeezed along x into the view", kInFront, 0.0f, Vector3(0.01f, 1, 1), false, true},
        {"turned onto -y and moved back up", Vector3(0, 101, -10), quarter, Vector3(1, 1, 1), false, true},
        {"turned the other way", Vector3(0, 101, -10), -quarter, Vector3(1, 1, 1), false, false},
        {"squeezed, then moved behind the camera", kInFront, 0.0f, Vector3(0.01f, 1, 1), true, false},
        {"turned, then moved behind the camera", Vector3(0, 101, -10), quarter, Vector3(1, 1, 1), true, false},
    };
    for (const Case& c : cases) {
        RecordWorld world;
        MeshPtr mesh = BoxMesh(1);
        mesh->GetSubsetAt(0)->SetBoundingBox(Box(Vector3(100, -1, -1), Vector3(102, 1, 1)));
        GFXMaterial* material = NewMaterial();
        Object* shape = world.Shape(1);
        GiveMesh(shape, mesh.get(), {material});
        Transform& transform = shape->oTransform;
        transform.translation = c.vPosition;
        transform.rotation = Quaternion().SetAngles(0.0f, 0.0f, c.fTurnZ);
        transform.scale = c.vScale;
        // The fields are written directly, so the flag must be raised by hand for Update to
        // rebuild the cached matrix from them.
        transform.flags |= Transform::kDirty;
        transform.Update();
        // Here the flag is raised but Update is not called, so the cached matrix still places the
        // box in view while the fields put it behind the camera. Culling from the cached matrix
        // would wrongly list it.
        if (c.bMovedBehindSinceUpdate) {
            transform.translation.z = 50.0f;
            transform.flags |= Transform::kDirty;
        }
        EXPECT_EQ(world.Records(shape).size(), c.bListed ? 1u : 0u) << c.pWhat;
        material->Release();
    }
}

TEST(RendererTest, AnOccludersOpaqueSubsetsGoFirstItsBlendedOnesKeepTheirPriority) {
    RecordWorld world;
    MeshPtr mesh = BoxMesh(2);
    GFXMaterial* opaque = NewMaterial();
    GFXMaterial* blended = NewMaterial();
    blended->SetOpacity(128);
    blended->SetPriority(200);
    Object* shape = world.Shape(1);
    GFXMeshInstance* instance = GiveMesh(shape, mesh.get(), {opaque, blended});
    // The flag belongs to the instance and so covers both subsets, yet only the opaque one is
    // lifted to 256. That value does not fit in a byte, so no priority set on a material can equal
    // it.
    instance->SetInstanceFlags(GFXMeshInstance::kInstanceFlagOccluder);
    const std::vector<RenderInfo> records = world.Records(shape);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].iPriority, 256) << "above any material's byte";
    EXPECT_EQ(records[1].iPriority, 200);
    opaque->Release();
    blended->Release();
}

TEST(RendererTest, AShapeWithoutMeshInstanceStillListsItsCurves) {
    RecordWorld world;
    // The shape is added to the scene directly and not through Shape, which would give it a mesh.
    Object* shape = world.oScene.Add(Object::kTypeShape, Object::kStatusVisible, kInFront);
    auto* attributes = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
    GFXCurve* first = attributes->AddCurve();
    GFXCurve* second = attributes->AddCurve();
    // This call also fills the curve list read below, so it has to come first. The curves are
    // listed in the order they were added.
    EXPECT_TRUE(world.Records(shape).empty());
    const Array<CurveRenderInfo>& curves = world.pRenderer->aCurveRenderInfos;
    ASSERT_EQ(curves.GetCount(), 2u);
    EXPECT_EQ(curves[0].pCurve, first);
    EXPECT_EQ(curves[1].pCurve, second);
    EXPECT_EQ(curves[1].pObject, shape);
}

// ---------------------------------------------------------------------------------------------------------------
// Sorting

RenderInfo Info(u16 priority, float distance, uintptr_t object, u32 subset, uintptr_t material = 0) {
    // The object and material are small numbers turned into pointers, so that a test can choose
    // their address order. They point at nothing and may only be compared; the fields not named
    // here are zero.
    RenderInfo r = {};
    r.iPriority = priority;
    r.fDistance = distance;
    r.pObject = reinterpret_cast<Object*>(object);
    r.iSubset = subset;
    r.pMaterial = reinterpret_cast<GFXMaterial*>(material);
    return r;
}

TEST(RendererTest, TheComparatorsOrderByTheirKeys) {
    // A negative result puts the first record ahead, a positive one puts it behind, and zero means
    // that the two tie on all keys.
    typedef int (*Compare)(const RenderInfo&, const RenderInfo&);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* pWhat;
        Compare fCompare;
        RenderInfo oA, oB;
        int iSign;  // of compare(a, b)
    };
    // Where it matters, the later keys pull the other way, so that only the key named can give the
    // expected sign. In the first row a is farther, 9 against 1, and still goes first because its
    // priority is 5 against 4.
    const Case cases[] = {
        {"opaque: priority first", Renderer::RenderInfo_SortFunc, Info(5, 9, 1, 0), Info(4, 1, 1, 0), -1},
        {"opaque: near first", Renderer::RenderInfo_SortFunc, Info(5, 1, 2, 0), Info(5, 9, 1, 0), -1},
        {"opaque: object address", Renderer::RenderInfo_SortFunc, Info(5, 1, 1, 3), Info(5, 1, 2, 0), -1},
        {"opaque: subset", Renderer::RenderInfo_SortFunc, Info(5, 1, 1, 0), Info(5, 1, 1, 1), -1},
        {"opaque: equal", Renderer::RenderInfo_SortFunc, Info(5, 1, 1, 1), Info(5, 1, 1, 1), 0},
        {"opaque: NaN is farthest", Renderer::RenderInfo_SortFunc, Info(5, nan, 1, 0), Info(5, 1e30f, 2, 0), 1},
        {"opaque: two NaN pass on", Renderer::RenderInfo_SortFunc, Info(5, nan, 1, 0), Info(5, nan, 2, 0), -1},
        {"material: before distance", Renderer::RenderInfo_SortFunc_FirstByMaterial, Info(5, 9, 1, 0, 1),
         Info(5, 1, 1, 0, 2), -1},
        {"material: then near first", Renderer::RenderInfo_SortFunc_FirstByMaterial, Info(5, 1, 2, 0, 1),
         Info(5, 9, 1, 0, 1), -1},
        {"material: priority first", Renderer::RenderInfo_SortFunc_FirstByMaterial, Info(6, 1, 1, 0, 9),
         Info(5, 1, 1, 0, 1), -1},
        {"blended: far first", Renderer::RenderInfoWithAlpha_SortFunc, Info(5, 9, 2, 0), Info(5, 1, 1, 0), -1},
        {"blended: priority first", Renderer::RenderInfoWithAlpha_SortFunc, Info(5, 1, 1, 0), Info(4, 9, 1, 0), -1},
        {"blended: NaN is farthest", Renderer::RenderInfoWithAlpha_SortFunc, Info(5, nan, 2, 0), Info(5, 1e30f, 1, 0),
         -1},
        {"blended: object address", Renderer::RenderInfoWithAlpha_SortFunc, Info(5, 1, 1, 1), Info(5, 1, 2, 0), -1},
        {"particles: priority, object", Renderer::RenderInfo_SortFunc_Particles, Info(5, 9, 1, 7), Info(5, 1, 2, 0),
         -1},
        {"trails: priority first", Renderer::RenderInfo_SortFunc_Trails, Info(6, 9, 2, 0), Info(5, 1, 1, 0), -1},
    };
    for (const Case& c : cases) {
        const int ab = c.fCompare(c.oA, c.oB);
        // Calling with the arguments swapped must flip the sign, which a sort relies on. A plain
        // comparison with NaN is false both ways and would break this, so NaN needs a fixed place.
        // Only signs are compared, as the size of the result means nothing.
        const int ba = c.fCompare(c.oB, c.oA);
        EXPECT_EQ((ab > 0) - (ab < 0), c.iSign) << c.pWhat;
        EXPECT_EQ((ba > 0) - (ba < 0), -c.iSign) << c.pWhat << " (reversed)";
    }
}

// The keyed sort gives the comparators' order exactly, among ties of priority and distance, both zeros, infinity
// and NaN, near to far and far to near.
TEST(RendererTest, TheKeyedSortFollowsTheComparators) {
    RecordWorld world;
    Renderer& r = *world.pRenderer;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two zeros differ in their bits but compare equal, the repeated 1.0 forces ties, and
    // 3e-39 is below the smallest normal float. A sort that builds keys from the bits has to get
    // each of these right.
    const float distances[] = {0.0f, -0.0f, 1.0f, 1.0f, 2.5f, 1e30f, inf, nan, 3e-39f};
    const u16 priorities[] = {0, 7, 7, 256, 0xFFFF};
    for (const bool farthestFirst : {false, true}) {
        SCOPED_TRACE(farthestFirst ? "far to near" : "near to far");
        Array<RenderInfo> list;
        std::vector<RenderInfo> expected;
        for (u32 i = 0; i < 300; ++i) {
            // The strides 7, 5 and 13 share no factor with 5, 9 and 17, so the 300 records run
            // through every priority, distance and object in mixed order. Objects start at 1,
            // which keeps the pointer from being null.
            const RenderInfo record = Info(priorities[(i * 7) % 5], distances[(i * 5) % 9], 1 + (i * 13) % 17, i % 3);
            list.Add(record);
            expected.push_back(record);
        }
        // The direction must match the comparator: far to near goes with the blended order, near
        // to far with the opaque one.
        const auto compare = farthestFirst ? Renderer::RenderInfoWithAlpha_SortFunc : Renderer::RenderInfo_SortFunc;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const RenderInfo& a, const RenderInfo& b) { return compare(a, b) < 0; });
        r.SortByPriorityAndDistance(list, farthestFirst);
        ASSERT_EQ(list.GetCount(), expected.size());
        for (u32 i = 0; i < list.GetCount(); ++i) {
            // Asks for a tie instead of identical records, because records with 0.0 and -0.0, for
            // example, are equal to the comparator and may stand in either order.
            EXPECT_EQ(compare(list[i], expected[i]), 0) << i;
            if (i > 0) {
                EXPECT_LE(compare(list[i - 1], list[i]), 0) << i;
            }
        }
    }
}

TEST(RendererTest, NaNDistancesSortLastNearToFarAndFirstFarToNear) {
    RecordWorld world;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GFXMaterial* blended = NewMaterial();
    blended->SetOpacity(100);
    world.SetupCamera(world.pCamera);
    Renderer& r = *world.pRenderer;
    r.aShapeObjects.RemoveAll(false);
    // Enough records that the sort leaves its small-list path; every third object at NaN (a script can put it
    // there), listed as the culling would have listed it.
    const u32 kCount = 96;
    // Odd indices are blended and even ones opaque, 48 of each. The multiples of 3 get NaN: of the
    // 32, the 16 even ones fall into the opaque list and the 16 odd ones into the blended list,
    // which is kCount / 6 for each.
    for (u32 i = 0; i < kCount; ++i) {
        Object* shape = world.Shape(i + 1, Vector3(0.0f, 0.0f, -3.0f - float(i % 11)));
        GiveMesh(shape, world.pMesh.get(), {i % 2 ? blended : world.pCaster});
        // The distance is measured to the sphere's centre, so one NaN coordinate is enough to make
        // the whole distance NaN.
        if (i % 3 == 0) shape->oBoundingSphere.centre.x = nan;
        r.aShapeObjects.Add(shape);
    }
    r.SortShapeObjects(world.pCamera);
    for (const Array<RenderInfo>* list : {&r.aShapeRenderInfos, &r.aShapeRenderInfosWithAlpha}) {
        const bool farFirst = list == &r.aShapeRenderInfosWithAlpha;
        ASSERT_EQ(list->GetCount(), kCount / 2);
        u32 nanCount = 0;
        for (u32 i = 0; i < list->GetCount(); ++i) {
            const float distance = (*list)[i].fDistance;
            if (std::isnan(distance)) {
                ++nanCount;
                continue;
            }
            // Near to far, NaN at the end; far to near, NaN at the start.
            EXPECT_EQ(nanCount, farFirst ? kCount / 6 : 0u) << "a number at " << i;
            // A NaN neighbour is passed over, since any comparison with it is false and would fail
            // at the border between NaN and numbers. Equal distances are allowed because the
            // positions repeat every 11 shapes.
            if (i > 0 && !std::isnan((*list)[i - 1].fDistance)) {
                if (farFirst) EXPECT_GE((*list)[i - 1].fDistance, distance);
                else EXPECT_LE((*list)[i - 1].fDistance, distance);
            }
        }
        // Counting them at the end makes sure that no record with NaN was dropped on the way, and
        // for the opaque list that they all came after the numbers.
        EXPECT_EQ(nanCount, kCount / 6);
    }
    blended->Release();
}

// With the device's material sort the opaque list runs material by material, each near to far; without it the
// whole list runs near to far.
TEST(RendererTest, OpaqueListSortsByMaterialFirstOnlyWhenTheDeviceAsks) {
    for (const bool byMaterial : {false, true}) {
        RecordWorld world;
        GFXMaterial* other = NewMaterial();
        world.SetupCamera(world.pCamera);
        Renderer& r = *world.pRenderer;
        // The switch belongs to the device and is read when sorting, so it is set before
        // SortShapeObjects; a new world for each round keeps it from carrying over.
        r.pGFXDevice->bSortOpaqueByMaterial = byMaterial;
        r.aShapeObjects.RemoveAll(false);
        // Enough records that the sort leaves its small-list path, the two materials alternating with distance.
        const u32 kCount = 40;
        // Each shape stands one unit farther than the one before, so no two distances are equal
        // and the checks below can ask for strictly rising values.
        for (u32 i = 0; i < kCount; ++i) {
            Object* shape = world.Shape(i + 1, Vector3(0.0f, 0.0f, -3.0f - float(i)));
            GiveMesh(shape, world.pMesh.get(), {i % 2 ? other : world.pCaster});
            r.aShapeObjects.Add(shape);
        }
        r.SortShapeObjects(world.pCamera);
        ASSERT_EQ(r.aShapeRenderInfos.GetCount(), kCount);
        u32 materialChanges = 0;
        for (u32 i = 1; i < kCount; ++i) {
            const RenderInfo& previous = r.aShapeRenderInfos[i - 1];
            const RenderInfo& current = r.aShapeRenderInfos[i];
            if (previous.pMaterial != current.pMaterial) {
                ++materialChanges;
                if (byMaterial) {
                    // Materials are ordered by address, so the one that comes first can differ
                    // from run to run. The test therefore compares the two pointers and does not
                    // name a material.
                    EXPECT_LT(previous.pMaterial, current.pMaterial);
                }
            } else {
                // Within a run of one material the distance must rise in both modes; after a
                // change of material with the material sort on, it may fall back to a near one.
                EXPECT_LT(previous.fDistance, current.fDistance) << "byMaterial " << byMaterial << " at " << i;
            }
            if (!byMaterial) {
                EXPECT_LT(previous.fDistance, current.fDistance) << "at " << i;
            }
        }
        // Sorted by distance alone, the alternating materials change at each of the 39 steps
        // between 40 records. Sorted by material they form two blocks with a single change.
        EXPECT_EQ(materialChanges, byMaterial ? 1u : kCount - 1) << "byMaterial " << byMaterial;
        other->Release();
    }
}

}  // namespace
}  // namespace RendererTest
