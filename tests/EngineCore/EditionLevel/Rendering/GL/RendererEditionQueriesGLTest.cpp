#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "tests/EngineCore/EditionLevel/Scene/EditionWorldTestSupport.h"

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "tests/EngineCore/EditionLevel/Rendering/GL/EditionFrameGLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;

// Draws the queued figures of a manager as Draw does at its end, without the scene around them.
struct QueryDrawer : RendererEditionManager {
    using RendererEditionManager::DrawInfoBox;
    using RendererEditionManager::DrawSelectionRectangle;
    void DrawQueued() {
        for (u32 i = 0; i < Get3DQueries().GetCount(); ++i) ProcessDrawQuery(Get3DQueries()[i]);
        for (u32 i = 0; i < Get2DQueries().GetCount(); ++i) ProcessDrawQuery(Get2DQueries()[i]);
    }
};

// The edition frame with a manager drawing queries over black.
class RendererEditionQueriesGLTest : public EditionFrameGLTest::EditionFrameTest {
protected:
    void SetUp() override {
        EditionFrameTest::SetUp();
        pManager = new QueryDrawer;
        ASSERT_TRUE(pManager->HasInternalResources());
        ASSERT_TRUE(oHarness.MakeCurrent());
        oDevice.Clear(true, true, true, 0x000000FFu);
    }
    void TearDown() override {
        delete pManager;
        EditionFrameTest::TearDown();
    }

    QueryDrawer* pManager = nullptr;
};

TEST_F(RendererEditionQueriesGLTest, ABoxQueryCoversItsBoxAndAlphaBlendsAtHalf) {
    pManager->QueryDraw3DAABox(Vector3(0, 0, 0), Vector3(1, 1, 1), 0xFF0000FFu);
    pManager->QueryDraw3DAABox(Vector3(-1, -1, 0), Vector3(0, 0, 1), 0x00FF0080u);
    pManager->DrawQueued();
    Dump("edition-box-queries.png");
    // Pixel rows from the bottom: the unit box spans pixels 32 to 47 on both axes.
    EXPECT_TRUE(oHarness.CheckProbes({{40, 40, {255, 0, 0, 255}},
                                      {50, 40, {0, 0, 0, 255}},
                                      {24, 24, {0, 128, 0, 191}},
                                      {8, 8, {0, 0, 0, 255}}}));
}

TEST_F(RendererEditionQueriesGLTest, ALineRunsBetweenItsEndsAndEqualEndsDrawNothing) {
    pManager->QueryDraw3DLine(Vector3(-1.5f, 0.53f, 0), Vector3(1.5f, 0.53f, 0), 0xFFFFFFFFu);
    pManager->QueryDraw3DLine(Vector3(0, -1, 0), Vector3(0, -1, 0), 0xFFFFFFFFu);
    pManager->DrawQueued();
    Dump("edition-line-queries.png");
    EXPECT_TRUE(oHarness.CheckProbes({{32, 40, {255, 255, 255, 255}}, {32, 16, {0, 0, 0, 255}}}));
}


TEST_F(RendererEditionQueriesGLTest, LinesShowThroughNearerGeometryAndSpheresDoNot) {
    // A depth buffer cleared nearer than every query stands for a wall in front of them.
    GLCALL(glClearDepth)(0.01);
    GLCALL(glClear)(GL_DEPTH_BUFFER_BIT);
    GLCALL(glClearDepth)(1.0);
    pManager->QueryDraw3DSphere(Vector3(0, 0, 0), 1.0f, 0xFF0000FFu);
    pManager->QueryDraw3DLine(Vector3(-1.5f, 0.53f, 0), Vector3(1.5f, 0.53f, 0), 0xFFFFFFFFu);
    pManager->DrawQueued();
    Dump("edition-wall-queries.png");
    EXPECT_TRUE(oHarness.CheckProbes({{32, 40, {255, 255, 255, 255}}, {32, 28, {0, 0, 0, 255}}}));
}

TEST_F(RendererEditionQueriesGLTest, ASphereAndACircleDrawAroundTheirCentre) {
    pManager->QueryDraw3DSphere(Vector3(1, 1, 0), 0.5f, 0x0000FFFFu);
    pManager->QueryDraw3DCircle(Vector3(-1, -1, 0), Vector3(0, 0, 2), 0.5f, 0xFFFF00FFu);
    pManager->DrawQueued();
    Dump("edition-sphere-circle-queries.png");
    // The circle faces the viewer (normal +z) and is hollow; the sphere is filled.
    EXPECT_TRUE(oHarness.CheckProbes({{48, 48, {0, 0, 255, 255}}, {16, 16, {0, 0, 0, 255}}, {58, 58, {0, 0, 0, 255}}}));
}

TEST_F(RendererEditionQueriesGLTest, TheRubberBandIsAFaintFillInALightFrameAndAnEmptyInfoBoxShowsNothing) {
    EditionWorldTest::EditionWorld world;
    SceneEditionManager& edition = world.M();
    edition.SetRectangleSelectionStart(Vector2(-0.5f, -0.5f));
    edition.SetRectangleSelectionEnd(Vector2(0.5f, 0.5f));
    pManager->DrawSelectionRectangle(world.pScene);
    EXPECT_TRUE(oHarness.CheckProbes({{32, 32, {0, 0, 0, 255}}})) << "selection mode 0 draws no band";

    edition.SetSelectionMode(SceneEditionManager::kSelectionModeRectangle);
    pManager->DrawSelectionRectangle(world.pScene);
    pManager->DrawInfoBox(world.pScene);
    Dump("edition-rubber-band.png");
    // 0x22 at alpha 0x44 over black, the 2D mode drawing colours at twice their value: 2 x 34 x 68 / 255 = 18.
    EXPECT_TRUE(oHarness.CheckProbes({{32, 32, {18, 18, 18, 205}}, {32, 6, {0, 0, 0, 255}}}));
}

}  // namespace

namespace {

TEST_F(RendererEditionQueriesGLTest, ACylinderRunsAlongItsEndsWithItsRadius) {
    pManager->QueryDraw3DCylinder(Vector3(-1.5f, 0.5f, 0), Vector3(1.5f, 0.5f, 0), 0.25f, 0x00FFFFFFu);
    pManager->QueryDraw3DCylinder(Vector3(1, -1, 0), Vector3(1, -1, 0), 0.5f, 0xFFFFFFFFu);
    pManager->DrawQueued();
    Dump("edition-cylinder-queries.png");
    // A bar 48 pixels long and 8 tall around row 40; the cylinder of equal ends draws nothing.
    EXPECT_TRUE(oHarness.CheckProbes({{12, 40, {0, 255, 255, 255}},
                                      {52, 40, {0, 255, 255, 255}},
                                      {32, 46, {0, 0, 0, 255}},
                                      {4, 40, {0, 0, 0, 255}},
                                      {48, 16, {0, 0, 0, 255}}}));
}

}  // namespace

namespace {

TEST_F(RendererEditionQueriesGLTest, AQueryNamingAnObjectFollowsItMovedAfterQueueing) {
    EditionWorldTest::EditionWorld world;
    Object* object = world.Add(Object::kTypeLight, Vector3(0, 0, 0));
    pManager->QueryDraw3DSphere(object, 0.5f, 0x0000FFFFu);
    object->oTransform.SetTranslation(Vector3(1, 1, 0), kParentSpace);
    object->oTransform.Update();
    pManager->DrawQueued();
    EXPECT_TRUE(oHarness.CheckProbes({{48, 48, {0, 0, 255, 255}}, {32, 32, {0, 0, 0, 255}}}));
}

}  // namespace
