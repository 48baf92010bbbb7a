// Reflection and refraction maps on llvmpipe: a mirror in the plane y = 0, a
// camera above it, a red box above the mirror and a green one below. The
// reflection map shows what lies above, seen from the camera mirrored in the
// plane; the refraction map what lies below, seen from the camera itself.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/RenderMapSceneTestSupport.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ReflectionsGLTest {
namespace {

using namespace RenderMapSceneTest;

const GFXColor kRed = 0xFF0000FFu;
const GFXColor kGreen = 0x00FF00FFu;
const GFXColor kReflectionClear = 0x402000FFu;
const GFXColor kRefractionClear = 0x002040FFu;
const u32 kMapSide = 128;
const Vector3 kEye(0.0f, 5.0f, 10.0f);
// A quarter turn: the camera sees one unit up or down for each unit ahead at the edge of the map.
const float kFieldOfView = 0.7853982f;

// Where a point lands in a map seen from a camera at `eye` looking along -Z: its row from the bottom.
float MapRow(float pointY, float eyeY, float distance) {
    return (1.0f + (pointY - eyeY) / distance) * 0.5f * float(kMapSide);
}

class MirrorScene : public BoxScene {
public:
    ::testing::AssertionResult Open() {
        ::testing::AssertionResult opened = BoxScene::Open(kEye);
        if (!opened) return opened;
        CameraOf(pCamera)->fFieldOfView = kFieldOfView;
        pRed = AddBox(Vector3(0.0f, 2.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f), kRed);
        pGreen = AddBox(Vector3(0.0f, -2.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f), kGreen);
        // The mirror's negative Z axis, its plane's normal, points up.
        pMirror = oScene.Add(Object::kTypeReflector, Object::kStatusVisible);
        Quaternion turn;
        turn.SetAngles(-1.5707964f, 0.0f, 0.0f);
        pMirror->oTransform.SetRotation(turn, kGlobalSpace);
        pMirror->oTransform.scale = Vector3(10.0f, 10.0f, 1.0f);
        pMirror->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
        pMirror->Update(true);
        Block()->cReflectionClearColor = kReflectionClear;
        Block()->cRefractionClearColor = kRefractionClear;
        // The maps are culled with the frustum the main view left: a first frame gives the camera its projection.
        if (!DrawFrame()) return ::testing::AssertionFailure() << "first frame";
        return ::testing::AssertionSuccess();
    }
    ~MirrorScene() {
        for (GFXRenderMap* map : {pReflection, pRefraction})
            if (map) map->Release();
    }
    ObjectReflectorAttributes* Block() const {
        return static_cast<ObjectReflectorAttributes*>(pMirror->GetAttributes(Object::kTypeReflector));
    }
    // Gives the mirror new maps (without textures yet) for the sides asked.
    void GiveMaps(bool reflection, bool refraction) {
        Block()->SetReflectionRenderMap(reflection ? NewMap(pReflection) : nullptr);
        Block()->SetRefractionRenderMap(refraction ? NewMap(pRefraction) : nullptr);
    }
    RendererReflectionManager* Manager() const { return pRenderer->pReflectionManager; }
    // Places the camera, the boxes and the mirror where Open put them, raised by `height`: every map and frame
    // looks the same, while the mirror's plane no longer passes through the origin.
    void Lift(float height) {
        const Vector3 up(0.0f, height, 0.0f);
        const struct {
            Object* pObject;
            Vector3 vPlace;
        } places[] = {{pCamera, kEye}, {pRed, Vector3(0.0f, 2.0f, 0.0f)}, {pGreen, Vector3(0.0f, -2.0f, 0.0f)},
                      {pMirror, Vector3(0.0f, 0.0f, 0.0f)}};
        for (const auto& place : places) {
            place.pObject->oTransform.SetTranslation(place.vPlace + up, kGlobalSpace);
            place.pObject->Update(true);
        }
    }

    Object* pRed = nullptr;
    Object* pGreen = nullptr;
    Object* pMirror = nullptr;
    GFXRenderMap* pReflection = nullptr;
    GFXRenderMap* pRefraction = nullptr;

private:
    static GFXRenderMap* NewMap(GFXRenderMap*& slot) {
        if (slot) slot->Release();
        GFXRenderMap::Create(slot);
        slot->SetDesiredWidth(kMapSide);
        slot->SetDesiredHeight(kMapSide);
        return slot;
    }
};

class RendererReflectionsGLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(oWorld.Open()); }
    // The map's picture, empty when it was never drawn.
    static Pixels MapPicture(const GFXRenderMap* map) {
        const GFXTexture* texture = map->GetColorTexture();
        return texture && texture->GetWidth() ? ReadTexture(texture) : Pixels();
    }
    MirrorScene oWorld;
};

TEST_F(RendererReflectionsGLTest, TheViewCameraIsTheCameraMirroredInThePlane) {
    const Plane plane = oWorld.Block()->GetPlane();
    ASSERT_NEAR(1.0f, plane.b, 1e-5f);
    ASSERT_NEAR(0.0f, plane.d, 1e-5f);
    oWorld.GiveMaps(true, false);
    ASSERT_TRUE(oWorld.DrawFrame());
    const Object* view = oWorld.Manager()->GetViewCamera();
    ASSERT_NE(nullptr, view);
    const Vector3 position = view->oTransform.ComputeGlobalTranslation();
    EXPECT_NEAR(0.0f, position.x, 1e-4f);
    EXPECT_NEAR(-5.0f, position.y, 1e-4f);
    EXPECT_NEAR(10.0f, position.z, 1e-4f);
    const struct {
        Vector3 vGot, vExpected;
    } axes[] = {{view->oTransform.ComputeGlobalXAxis(), Vector3(1, 0, 0)},
                {view->oTransform.ComputeGlobalYAxis(), Vector3(0, 1, 0)},
                {view->oTransform.ComputeGlobalZAxis(), Vector3(0, 0, 1)}};
    for (const auto& axis : axes)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis.vExpected[i], axis.vGot[i], 1e-5f);
    EXPECT_EQ(nullptr, BoxScene::CameraOf(const_cast<Object*>(view))->GetRenderMap()) << "the map is taken away";

    // A camera looking down at the mirror: the view camera looks up, its X and Z axes mirrored and its Y axis the
    // mirrored one turned over, so that it stays a rotation.
    Quaternion pitch;
    pitch.SetAngles(0.5f, 0.3f, 0.0f);
    oWorld.pCamera->oTransform.SetRotation(pitch, kGlobalSpace);
    oWorld.pCamera->Update(true);
    ASSERT_TRUE(oWorld.DrawFrame());
    const Transform& eye = oWorld.pCamera->oTransform;
    const auto mirrored = [](Vector3 v) { return Vector3(v.x, -v.y, v.z); };
    const struct {
        Vector3 vGot, vExpected;
    } tilted[] = {{view->oTransform.ComputeGlobalXAxis(), mirrored(eye.ComputeGlobalXAxis())},
                  {view->oTransform.ComputeGlobalYAxis(), mirrored(eye.ComputeGlobalYAxis()) * -1.0f},
                  {view->oTransform.ComputeGlobalZAxis(), mirrored(eye.ComputeGlobalZAxis())}};
    for (const auto& axis : tilted)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis.vExpected[i], axis.vGot[i], 1e-4f) << i;
    const Renderer& renderer = *oWorld.pRenderer;
    EXPECT_EQ(0u, renderer.bReflectionPass | renderer.bRefractionPass | renderer.bFogOverridden);
}

TEST_F(RendererReflectionsGLTest, TheReflectionShowsWhatIsAboveAndTheRefractionWhatIsBelow) {
    oWorld.GiveMaps(true, true);
    // The whole scene raised by 3: the refraction keeps what lies below y = 3, which the green box does.
    for (float height : {0.0f, 3.0f}) {
        SCOPED_TRACE(height);
        oWorld.Lift(height);
        // The maps are culled with the frustum of the frame before.
        ASSERT_TRUE(oWorld.DrawFrame());
        ASSERT_TRUE(oWorld.DrawFrame());
        ASSERT_NEAR(-height, oWorld.Block()->GetPlane().d, 1e-5f);
        const Pixels reflection = MapPicture(oWorld.pReflection);
        const Pixels refraction = MapPicture(oWorld.pRefraction);
        Dump(ReadFrame(), kFrameSize, kFrameSize, "mirror-main.png");
        Dump(reflection, kMapSide, kMapSide, "mirror-reflection.png");
        Dump(refraction, kMapSide, kMapSide, "mirror-refraction.png");
        ASSERT_EQ(size_t(kMapSide) * kMapSide * 4, reflection.size());
        ASSERT_EQ(reflection.size(), refraction.size());

        // Seen from (0, -5, 10) the red box, 7 above and 10 ahead, sits high in the map; the green one is clipped.
        const u32 mirrored = u32(MapRow(2.0f, -5.0f, 10.0f));
        EXPECT_TRUE(IsColour(PixelAt(reflection, kMapSide, kMapSide / 2, mirrored), kRed));
        EXPECT_EQ(0u, CountColour(reflection, kGreen)) << "what lies below the mirror is not reflected";
        EXPECT_GT(CountColour(reflection, kRed), 20u);
        EXPECT_TRUE(IsColour(PixelAt(reflection, kMapSide, 2, 2), kReflectionClear)) << "the reflection's clear colour";
        // Seen from the camera itself the green box, 7 below, sits low; the red one is clipped.
        const u32 below = u32(MapRow(-2.0f, 5.0f, 10.0f));
        EXPECT_TRUE(IsColour(PixelAt(refraction, kMapSide, kMapSide / 2, below), kGreen));
        EXPECT_EQ(0u, CountColour(refraction, kRed)) << "what lies above the mirror is not refracted";
        EXPECT_TRUE(IsColour(PixelAt(refraction, kMapSide, 2, kMapSide - 3), kRefractionClear));
        // The main view still sees the red box and is drawn after the maps with its own clear colour.
        const Pixels frame = ReadFrame();
        EXPECT_GT(CountColour(frame, kRed), 50u);
        EXPECT_TRUE(IsColour(PixelAt(frame, kFrameSize, 2, kFrameSize - 3), 0x203040FFu));
        EXPECT_EQ(1.0f, oWorld.Target()->afViewport[2]);
    }
}

TEST_F(RendererReflectionsGLTest, TheRefractionAloneCopiedFromTheFrameWithoutFramebufferObjects) {
    oWorld.oDevice.oCaps.bFramebufferObjects = false;
    oWorld.GiveMaps(false, true);
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(nullptr, oWorld.Block()->GetReflectionRenderMap());
    EXPECT_EQ(nullptr, oWorld.pRefraction->GetDepthTexture());
    const Pixels refraction = MapPicture(oWorld.pRefraction);
    Dump(refraction, kMapSide, kMapSide, "mirror-refraction-copy.png");
    ASSERT_EQ(size_t(kMapSide) * kMapSide * 4, refraction.size());
    EXPECT_TRUE(IsColour(PixelAt(refraction, kMapSide, kMapSide / 2, u32(MapRow(-2.0f, 5.0f, 10.0f))), kGreen));
    EXPECT_EQ(0u, CountColour(refraction, kRed));
    EXPECT_EQ(1.0f, oWorld.Target()->afViewport[2]);
    EXPECT_EQ(1.0f, oWorld.Target()->afViewport[3]);
}

// Both maps fogged alike; with height fog a map fogs only what reaches below its limit (the boxes' own, in the
// boxes' space, reach down to -0.5).
TEST_F(RendererReflectionsGLTest, FogAndHeightFogReachTheMaps) {
    const GFXColor fog = 0xC0C0C0FFu;
    const struct {
        const char* sName;
        u32 iHeightFogFlags;
        float fLimit;
        bool bReflectionFogged, bRefractionFogged;
    } cases[] = {
        {"fog", 0, 0.0f, true, true},
        {"height fog above the boxes", ObjectReflectorAttributes::kFogParameterReflection |
                                           ObjectReflectorAttributes::kFogParameterRefraction,
         10.0f, true, true},
        {"height fog below the boxes, reflection", ObjectReflectorAttributes::kFogParameterReflection, -10.0f, false,
         true},
        {"height fog below the boxes, refraction", ObjectReflectorAttributes::kFogParameterRefraction, -10.0f, true,
         false},
    };
    for (GFXMaterial* material : oWorld.aMaterials) material->SetUseFog(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        oWorld.GiveMaps(true, true);
        ObjectReflectorAttributes* block = oWorld.Block();
        block->cReflectionFogColor = block->cRefractionFogColor = fog;
        block->fReflectionFogDensity = block->fRefractionFogDensity = 5.0f;
        block->iFogParameterFlags = c.iHeightFogFlags;
        block->fReflectionFogParameter = block->fRefractionFogParameter = c.fLimit;
        ASSERT_TRUE(oWorld.DrawFrame());
        const Pixels reflection = MapPicture(oWorld.pReflection);
        const Pixels refraction = MapPicture(oWorld.pRefraction);
        Dump(reflection, kMapSide, kMapSide, "mirror-reflection-fog.png");
        Dump(refraction, kMapSide, kMapSide, "mirror-refraction-fog.png");
        ASSERT_FALSE(reflection.empty() || refraction.empty());
        const u8* red = PixelAt(reflection, kMapSide, kMapSide / 2, u32(MapRow(2.0f, -5.0f, 10.0f)));
        const u8* green = PixelAt(refraction, kMapSide, kMapSide / 2, u32(MapRow(-2.0f, 5.0f, 10.0f)));
        EXPECT_EQ(c.bReflectionFogged, !IsColour(red, kRed)) << "the red box in the reflection";
        EXPECT_EQ(c.bRefractionFogged, !IsColour(green, kGreen)) << "the green box in the refraction";
        if (c.iHeightFogFlags == 0) {
            EXPECT_TRUE(IsColour(red, fog, 24)) << "the red box disappears in the reflection's fog";
        }
    }
    for (GFXMaterial* material : oWorld.aMaterials) material->SetUseFog(false);
}

// The sea's reflector is not in the object table: it comes first, whatever the tests the others pass.
TEST_F(RendererReflectionsGLTest, TheOceansReflectorComesFirstWithoutATest) {
    Scene* scene = oWorld.oScene.pScene;
    ASSERT_TRUE(scene->CreateOcean(8, 1.0f, 4.0f));
    ASSERT_NE(nullptr, scene->pOceanReflector);
    for (bool oceanVisible : {true, false}) {
        SCOPED_TRACE(oceanVisible ? "visible" : "hidden");
        if (!oceanVisible) scene->pOceanReflector->iStatusFlags &= ~u32(Object::kStatusVisible);
        ASSERT_TRUE(oWorld.DrawFrame());
        const Array<Object*>& reflectors = oWorld.Manager()->aReflectors;
        ASSERT_EQ(2u, reflectors.GetCount());
        EXPECT_EQ(scene->pOceanReflector, reflectors[0]);
        EXPECT_EQ(oWorld.pMirror, reflectors[1]);
    }
}

TEST_F(RendererReflectionsGLTest, NoMapsFromThePlaneBehindItOrWhileTheMirrorIsHidden) {
    const struct {
        const char* sName;
        Vector3 vEye;
        bool bDrawn;
    } places[] = {{"above", kEye, true}, {"on the plane", Vector3(0.0f, 0.0f, 10.0f), false},
                  {"below", Vector3(0.0f, -5.0f, 10.0f), false}};
    // The last place is the first again: the camera ends above the mirror.
    for (const auto& place : {places[0], places[1], places[2], places[0]}) {
        SCOPED_TRACE(place.sName);
        oWorld.GiveMaps(true, true);
        oWorld.pCamera->oTransform.SetTranslation(place.vEye, kGlobalSpace);
        oWorld.pCamera->Update(true);
        ASSERT_TRUE(oWorld.DrawFrame());
        EXPECT_EQ(place.bDrawn, !MapPicture(oWorld.pReflection).empty());
        EXPECT_EQ(place.bDrawn, !MapPicture(oWorld.pRefraction).empty());
    }

    // Found hidden in four rounds: no maps while the queries are on, both once they are off.
    RendererOcclusionManager* occlusion = oWorld.pRenderer->pOcclusionManager;
    const u64 key = u64(reinterpret_cast<uintptr_t>(oWorld.pMirror));
    for (u32 enabled : {1u, 0u}) {
        oWorld.GiveMaps(true, true);
        occlusion->bEnabled = enabled;
        occlusion->oOccludedCounts.RemoveAll(false);
        occlusion->oOccludedCounts.Add(key, 4);
        ASSERT_TRUE(oWorld.DrawFrame());
        EXPECT_EQ(enabled == 0, !MapPicture(oWorld.pReflection).empty()) << "queries " << enabled;
        EXPECT_EQ(enabled == 0, !MapPicture(oWorld.pRefraction).empty()) << "queries " << enabled;
    }
    occlusion->bEnabled = 1;

    // An invisible mirror, or one out of the view, gets nothing.
    oWorld.GiveMaps(true, true);
    oWorld.pMirror->iStatusFlags &= ~u32(Object::kStatusVisible);
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_TRUE(MapPicture(oWorld.pReflection).empty());
    EXPECT_EQ(0u, oWorld.Manager()->aReflectors.GetCount());
}

TEST(RendererReflectionManagerTest, WithoutItsCameraTheManagerDrawsNothing) {
    MirrorScene world;
    ASSERT_TRUE(world.Open());
    EXPECT_EQ(nullptr, world.Manager()->pViewCamera) << "made when a reflector is first seen";
    world.GiveMaps(true, true);
    // Without an object factory the camera cannot be made.
    Kernel* kernel = Kernel::GetInstance();
    ObjectFactory* objects = kernel->pObjectFactory;
    kernel->pObjectFactory = nullptr;
    ASSERT_TRUE(world.DrawFrame());
    kernel->pObjectFactory = objects;
    EXPECT_EQ(nullptr, world.Manager()->pViewCamera);
    EXPECT_EQ(0, world.pReflection->GetColorTexture()->GetWidth());
    ASSERT_TRUE(world.DrawFrame());
    EXPECT_NE(nullptr, world.Manager()->pViewCamera);
    EXPECT_EQ(128, world.pReflection->GetColorTexture()->GetWidth());
}

}  // namespace
}  // namespace ReflectionsGLTest
