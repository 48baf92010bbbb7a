// Object gizmos drawn on llvmpipe: colours, blending over a known background
// and sizes on screen, probed where the scene's geometry puts them.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "tests/EngineCore/EditionLevel/Scene/EditionWorldTestSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "tests/EngineCore/EditionLevel/Rendering/GL/EditionFrameGLTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Veltane::EngineCore;

struct GizmoDrawer : RendererEditionManager {
    using RendererEditionManager::DrawCameraObject;
    using RendererEditionManager::DrawHelperObject;
    using RendererEditionManager::DrawLightObject;
    using RendererEditionManager::DrawProjectorObject;
    using RendererEditionManager::DrawSensorObject;
    void DrawQueued() {
        for (u32 i = 0; i < Get3DQueries().GetCount(); ++i) ProcessDrawQuery(Get3DQueries()[i]);
        ClearQueries();
    }
};

// The edition frame with a manager drawing gizmos, cleared to the background of each test.
class RendererEditionGizmosGLTest : public EditionFrameGLTest::EditionFrameTest {
protected:
    void SetUp() override {
        EditionFrameTest::SetUp();
        pManager = new GizmoDrawer;
        ASSERT_TRUE(pManager->HasInternalResources());
        ASSERT_TRUE(oHarness.MakeCurrent());
    }
    void TearDown() override {
        delete pManager;
        EditionFrameTest::TearDown();
    }
    void Background(GFXColor colour) { oDevice.Clear(true, true, true, colour); }

    GizmoDrawer* pManager = nullptr;
};

TEST_F(RendererEditionGizmosGLTest, AnUnselectedCameraIsHalfTransparentBlackAndASelectedOneOpaqueDarkGrey) {
    EditionWorldTest::EditionWorld world;
    Object* unselected = world.Add(Object::kTypeCamera, Vector3(-1, 0, 0));
    Object* selected = world.Add(Object::kTypeCamera, Vector3(1, 0, 0));
    world.M().ToggleObjectSelection(selected);
    Background(0xFFFFFFFFu);
    oDevice.SetColorBufferAcces(true);
    oDevice.SetDepthBufferAcces(true, false);
    pManager->DrawCameraObject(unselected);
    pManager->DrawCameraObject(selected);
    Dump("edition-camera-gizmos.png");
    // The model is seen from behind, a small block at each camera. Without depth writes its back and front
    // layers both blend: white under black at 127 twice, 255 x (128 / 255)^2 = 64. The device shows self-lit
    // colours at twice their value: dark grey 0x40 comes out 128, opaque.
    EXPECT_TRUE(oHarness.CheckProbes({{15, 31, {64, 64, 64, 159}},
                                      {47, 31, {128, 128, 128, 255}},
                                      {32, 32, {255, 255, 255, 255}},
                                      {16, 45, {255, 255, 255, 255}}}));
}

TEST_F(RendererEditionGizmosGLTest, AHelperHundredUnitsFromTheCameraIsACubeOfEdgeTwoAndAHalf) {
    EditionWorldTest::EditionWorld world;
    Object* camera = world.Add(Object::kTypeCamera, Vector3(0, 0, 100));
    world.pScene->SetActiveCamera(camera);
    pManager->pCurrentScene = world.pScene;
    Object* helper = world.Add(0, Vector3(0, 0, 0));
    Background(0x000000FFu);
    oDevice.SetColorBufferAcces(true);
    oDevice.SetDepthBufferAcces(true, false);
    EXPECT_TRUE(pManager->DrawHelperObject(helper));
    Dump("edition-helper-gizmo.png");
    // 2.5 units: 40 pixels, from pixel 12 to 51 on both axes, unselected yellow (0x80 shown full) at 127
    // over black.
    const u8 y = 127, a = 191;
    EXPECT_TRUE(oHarness.CheckProbes({{32, 32, {y, y, 0, a}},
                                      {13, 32, {y, y, 0, a}},
                                      {50, 32, {y, y, 0, a}},
                                      {32, 13, {y, y, 0, a}},
                                      {32, 50, {y, y, 0, a}},
                                      {10, 32, {0, 0, 0, 255}},
                                      {53, 32, {0, 0, 0, 255}},
                                      {32, 10, {0, 0, 0, 255}},
                                      {32, 53, {0, 0, 0, 255}}}));
}

TEST_F(RendererEditionGizmosGLTest, AnActiveBoxSensorIsATranslucentPurpleBox) {
    EditionWorldTest::EditionWorld world;
    Object* object = world.Add(Object::kTypeSensor, Vector3(0, 0, 0));
    auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    u32 index = 0;
    ASSERT_TRUE(sensors->CreateSensor(index));
    sensors->SetSensorShapeTypeAt(index, kObjectSensorShapeBox);
    sensors->SetSensorLocalBoxAt(index, Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    sensors->SetSensorActiveAt(index, true);
    world.M().ToggleObjectSelection(object);
    Background(0x000000FFu);
    pManager->DrawSensorObject(object);
    pManager->DrawQueued();
    Dump("edition-sensor-gizmo.png");
    // Purple (0x80 shown full) at 63 over black inside the box of pixels 16 to 48; the edges are looked at on
    // the saved frame.
    EXPECT_TRUE(oHarness.CheckProbes({{32, 32, {63, 0, 63, 208}},
                                      {24, 40, {63, 0, 63, 208}},
                                      {8, 32, {0, 0, 0, 255}},
                                      {56, 32, {0, 0, 0, 255}}}));
}

TEST_F(RendererEditionGizmosGLTest, APointLightShowsItsRangeRingsAroundABall) {
    EditionWorldTest::EditionWorld world;
    Object* object = world.Add(Object::kTypeLight, Vector3(0, 0, 0));
    auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
    light->SetType(GFXLight::kLightTypePoint);
    light->fRange = 1.5f;
    light->iFlags |= ObjectLightAttributes::kFlagDynamic;
    world.M().ToggleObjectSelection(object);
    Background(0x000000FFu);
    pManager->DrawLightObject(object);
    Dump("edition-light-gizmo.png");
    // A yellow ball of radius 0.2 (3 pixels) at the centre, nothing between it and the ring of radius 1.5 off
    // the two rings seen edge on, which cross the frame through the centre.
    EXPECT_TRUE(oHarness.CheckProbes({{32, 32, {255, 255, 0, 255}},
                                      {42, 42, {0, 0, 0, 255}},
                                      {22, 42, {0, 0, 0, 255}},
                                      {60, 60, {0, 0, 0, 255}}}));
}

TEST_F(RendererEditionGizmosGLTest, AProjectorSeenFromTheSideShowsItsFrustumInLines) {
    EditionWorldTest::EditionWorld world;
    Object* object = world.Add(Object::kTypeProjector, Vector3(-1.53f, 0, 0));
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0, 1, 0), 1.5707964f);  // -z turned onto +x: looking along +x
    object->oTransform.SetRotation(turn, kParentSpace);
    object->oTransform.Update();
    auto* projector = static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector));
    projector->SetClipMin(1.0f);
    projector->SetClipMax(3.0f);
    world.M().ToggleObjectSelection(object);
    Background(0x000000FFu);
    pManager->DrawProjectorObject(object);
    pManager->DrawQueued();
    Dump("edition-projector-gizmo.png");
    // The far rectangle edge on at x = 1.47 (pixel 55), the near one at x = -0.53 (pixel 23), both in opaque
    // green (0x20 shown at twice its value); nothing beyond the far plane nor inside the frustum off its lines.
    EXPECT_TRUE(oHarness.CheckProbes({{55, 32, {64, 255, 64, 255}},
                                      {23, 32, {64, 255, 64, 255}},
                                      {60, 32, {0, 0, 0, 255}},
                                      {40, 36, {0, 0, 0, 255}}}));
}

}  // namespace
