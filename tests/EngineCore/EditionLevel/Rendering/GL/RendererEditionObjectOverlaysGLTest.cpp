// The overlays of selected objects drawn on llvmpipe: an occluder's
// triangle, a bounding box and a rigid body's sphere, probed where the
// objects put them.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "tests/EngineCore/EditionLevel/Scene/EditionWorldTestSupport.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "tests/EngineCore/EditionLevel/Rendering/GL/EditionFrameGLTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Veltane::EngineCore;

struct ObjectOverlayDrawer : RendererEditionManager {
    using RendererEditionManager::DrawObjectBoundingBoxes;
    using RendererEditionManager::DrawObjectRigidBody;
    using RendererEditionManager::DrawOccluderObject;
    void DrawQueued() {
        for (u32 i = 0; i < Get3DQueries().GetCount(); ++i) ProcessDrawQuery(Get3DQueries()[i]);
        ClearQueries();
    }
};

class RendererEditionObjectOverlaysGLTest : public EditionFrameGLTest::EditionFrameTest {};

TEST_F(RendererEditionObjectOverlaysGLTest, AnOccluderABoundingBoxAndARigidBodyInTheirColours) {
    ObjectOverlayDrawer manager;
    ASSERT_TRUE(manager.HasInternalResources());
    ASSERT_TRUE(oHarness.MakeCurrent());
    EditionWorldTest::EditionWorld world;
    // Lines sit at .47 or .53 of a unit so that they cross pixel centres.
    Object* occluder = world.Add(Object::kTypeOccluder, Vector3(0, 0, 0));
    static_cast<ObjectOccluderAttributes*>(occluder->GetAttributes(Object::kTypeOccluder))
        ->AddTriangle(Vector3(-1.5f, -1.47f, 0), Vector3(-0.5f, -1.47f, 0), Vector3(-1.5f, -0.47f, 0));
    world.M().ToggleObjectSelection(occluder);
    Object* boxed = world.Add(0, Vector3(1, 1, 0));
    boxed->oBoundingBox = Box(Vector3(0.53f, 0.53f, -0.5f), Vector3(1.53f, 1.53f, 0.5f));
    Object* body = world.Add(0, Vector3(-1, 1, 0));
    ASSERT_TRUE(body->CreateDYNController());
    body->pDYNController->CreateSphereBody(0.5f);

    oDevice.Clear(true, true, true, 0x000000FFu);
    manager.DrawOccluderObject(occluder);
    manager.DrawObjectBoundingBoxes(boxed);
    manager.DrawObjectRigidBody(body);
    manager.DrawQueued();
    Dump("edition-object-overlays.png");
    EXPECT_TRUE(oHarness.CheckProbes({{16, 8, {255, 0, 255, 255}},    // the selected occluder, magenta
                                      // An awake body's sphere: green 0x40FF40 (0x40 shown at twice its value) at 0x88
                                      // over black.
                                      {16, 48, {68, 136, 68, 192}},
                                      {48, 40, {0, 255, 255, 255}},   // the box's lower edge, teal shown full
                                      {48, 56, {0, 255, 255, 255}},   // its upper edge
                                      {48, 48, {0, 0, 0, 255}},       // nothing inside
                                      {20, 20, {0, 0, 0, 255}}}));    // nor inside the triangle
}

}  // namespace
