#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "tests/EngineCore/EditionLevel/Scene/EditionWorldTestSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDevice2DTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/GL/PNGWriter.h"
#include "tests/EngineCore/EditionLevel/Rendering/GL/EditionFrameGLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using DeviceGLTestSupport::DeviceGLTest;
typedef RendererEditionManager M;

// Draws the queued figures of a manager as Draw does at its end, without the scene around them.
struct QueryDrawer : RendererEditionManager {
    using RendererEditionManager::DrawBottomLeftAxis;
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

namespace {

TEST_F(RendererEditionQueriesGLTest, QueriesOfOneColourAndFigureAfterTheFirstAreDrawnWithoutASetUp) {
    for (int i = 0; i < 4; ++i)
        pManager->QueryDraw3DLine(Vector3(-1.5f, 0.1f * i, 0), Vector3(1.5f, 0.1f * i, 0), 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i)
        pManager->QueryDraw3DAABox(Vector3(0.5f * i, -1, 0), Vector3(0.5f * i + 0.25f, -0.75f, 1), 0xFF0000FFu);
    const u32 before = oDevice.iRedrawCount;
    pManager->DrawQueued();
    EXPECT_EQ(oDevice.iRedrawCount - before, 3u + 2u);
}

TEST_F(RendererEditionQueriesGLTest, ACircleAroundAVerticalNormalLiesFlatSeenEdgeOn) {
    // A normal of length 2 straight up: normalised, it needs another up vector than itself to place the circle.
    pManager->QueryDraw3DCircle(Vector3(0, 0.53f, 0), Vector3(0, 2, 0), 1.0f, 0xFFFF00FFu);
    pManager->DrawQueued();
    Dump("edition-flat-circle-query.png");
    // In the ground plane, seen from the front: a flat line 32 pixels long through row 40.
    EXPECT_TRUE(oHarness.CheckProbes({{20, 40, {255, 255, 0, 255}},
                                      {44, 40, {255, 255, 0, 255}},
                                      {32, 44, {0, 0, 0, 255}},
                                      {32, 36, {0, 0, 0, 255}},
                                      {8, 40, {0, 0, 0, 255}}}));
}

}  // namespace

namespace {

using Device2DTestSupport::Device2DTest;
using Device2DTestSupport::Solid;
using Device2DTestSupport::TestTexture;

const u16 kWidth = 320, kHeight = 240;
const GFXColor kGrey = 0x606060FFu;

// The editor's texts and 2D overlays on a 320 x 240 frame cleared grey, with a default font of white glyph cells
// made in code: every character draws as a block of its colour, one cell wide. A cell is as wide as it is tall
// on the screen: 3/4 of its height in 2D units on this frame.
class RendererEditionTextsGLTest : public Device2DTest {
protected:
    void SetUp() override {
        Open(kWidth, kHeight);
        if (HasFatalFailure()) return;
        pGlyphs.reset(new TestTexture(64, 64, Solid(64, 64, 255, 255, 255, 255)));
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeTexture, pFont));
        pFont->StaticFontSetTexture(pGlyphs->Get());
        ASSERT_TRUE(oDevice.SetDefaultFont(pFont));
        pManager = new QueryDrawer;
        ASSERT_TRUE(pManager->HasInternalResources());
        ClearFrame(kGrey);
    }
    void TearDown() override {
        delete pManager;
        if (pFont) pFont->Release();
        pGlyphs.reset();
        Device2DTest::TearDown();
    }
    // The columns of the row whose pixels are far from the grey (or, `white`, bright): the first, the last and how
    // many.
    struct Run {
        int iFirst = -1, iLast = -1, iCount = 0;
    };
    Run RowRun(const Device2DTestSupport::Bytes& frame, u32 row, bool white = false) const {
        Run run;
        for (u32 x = 0; x < iWidth; ++x) {
            const std::vector<int> p = Pixel(frame, x, row);
            if (white ? p[0] <= 200 : std::abs(p[0] - 0x60) + std::abs(p[1] - 0x60) + std::abs(p[2] - 0x60) < 60)
                continue;
            if (run.iFirst < 0) run.iFirst = int(x);
            run.iLast = int(x);
            ++run.iCount;
        }
        return run;
    }
    // The centre of the pixels of one pure colour (channel values above 200 where the colour has them, under 60
    // elsewhere); (-1, -1) when there is none.
    Vector2 Centroid(const Device2DTestSupport::Bytes& frame, bool r, bool g, bool b) const {
        float sx = 0.0f, sy = 0.0f, n = 0.0f;
        for (u32 y = 0; y < iHeight; ++y)
            for (u32 x = 0; x < iWidth; ++x) {
                const std::vector<int> p = Pixel(frame, x, y);
                if ((p[0] > 200) == r && (p[1] > 200) == g && (p[2] > 200) == b && (r || p[0] < 60) &&
                    (g || p[1] < 60) && (b || p[2] < 60)) {
                    sx += float(x);
                    sy += float(y);
                    n += 1.0f;
                }
            }
        return n > 0.0f ? Vector2(sx / n, sy / n) : Vector2(-1.0f, -1.0f);
    }

    std::unique_ptr<TestTexture> pGlyphs;
    GFXFont* pFont = nullptr;
    QueryDrawer* pManager = nullptr;
};

TEST_F(RendererEditionTextsGLTest, ValueTextsShowTheirFormattedTextCentredOnTheirPosition) {
    struct Case {
        const char* pText;
        float fY;  // 2D position, x being 0
    };
    const Case cases[] = {{"-1", 0.6f}, {"-5", 0.2f}, {"3.00", -0.2f}, {"[1.00,2.50,-3.00]", -0.6f}};
    const float size = 0.05f;  // glyphs 0.1 tall: 12 pixels, and as wide
    pManager->QueryDraw2DValueU32(4294967295u, Vector2(0, cases[0].fY), size, 0xFFFFFFFFu);
    pManager->QueryDraw2DValueS32(-5, Vector2(0, cases[1].fY), size, 0xFFFFFFFFu);
    pManager->QueryDraw2DValueFloat(3.0f, Vector2(0, cases[2].fY), size, 0xFFFFFFFFu);
    pManager->QueryDraw2DValueVector3(Vector3(1.0f, 2.5f, -3.0f), Vector2(0, cases[3].fY), size, 0xFFFFFFFFu);
    char buffer[96];
    for (u32 i = 0; i < 4; ++i)
        EXPECT_STREQ(M::FormatQueryText(pManager->Get2DQueries()[i], buffer, sizeof buffer), cases[i].pText);
    pManager->DrawQueued();
    Dump("edition-value-texts");
    const Device2DTestSupport::Bytes frame = ReadFrame();

    // Each text is one unbroken white bar of its length in 12-pixel cells, centred on the screen's middle column.
    for (const Case& c : cases) {
        const u32 row = u32((c.fY + 1.0f) * 0.5f * kHeight);
        const Run run = RowRun(frame, row);
        EXPECT_EQ(run.iLast - run.iFirst + 1, run.iCount) << c.pText;
        EXPECT_NEAR(run.iCount, 12.0f * float(std::strlen(c.pText)), 1.5f) << c.pText;
        EXPECT_NEAR((run.iFirst + run.iLast) * 0.5f, kWidth * 0.5f, 1.5f) << c.pText;
        EXPECT_EQ(Pixel(frame, kWidth / 2, row)[1], 255) << c.pText;
        EXPECT_EQ(RowRun(frame, row + 8).iCount, 0) << c.pText << ": the text is 12 pixels tall";
    }
}

TEST_F(RendererEditionTextsGLTest, TheInfoBoxShowsItsTextInAVeilAndNothingForAnEmptyText) {
    EditionWorldTest::EditionWorld world;
    const u32 row = u32((1.0f - 0.7f) * 0.5f * kHeight);  // the box's middle, y = -0.7
    pManager->DrawInfoBox(world.pScene);  // never set
    world.M().SetInfoBoxText(String(""));
    pManager->DrawInfoBox(world.pScene);
    const Device2DTestSupport::Bytes empty = ReadFrame();
    EXPECT_EQ(RowRun(empty, row).iCount, 0) << "no box for an empty text";
    EXPECT_EQ(Pixel(empty, 64, row), (std::vector<int>{0x60, 0x60, 0x60, 255}));

    world.M().SetInfoBoxText(String("SAVED"));
    pManager->DrawInfoBox(world.pScene);
    Dump("edition-info-box");
    const Device2DTestSupport::Bytes frame = ReadFrame();
    EXPECT_EQ(Pixel(frame, kWidth / 2, row)[0], 255) << "white text in the middle";
    EXPECT_EQ(Pixel(frame, 16, row)[0], 0x60) << "nothing beyond the box";
    const int veil = Pixel(frame, 48, row)[0];
    EXPECT_NEAR(veil, 0x60 / 2, 2) << "black at half alpha over the grey";
    // The text: five cells 0.09 tall (the box's 0.2 x 0.45), 10.8 pixels wide, spaced by 0.05 of a cell, centred.
    const Run text = RowRun(frame, row, true);
    EXPECT_NEAR((text.iFirst + text.iLast) * 0.5f, kWidth * 0.5f, 1.5f);
    EXPECT_NEAR(text.iLast - text.iFirst + 1, 5 * 10.8f + 4 * 0.54f, 2.0f);
    EXPECT_EQ(Pixel(frame, kWidth / 2, row + 20)[0], 0x60) << "the box ends at y = -0.6";
}

TEST_F(RendererEditionTextsGLTest, TheAxisCrossTurnsWithTheCameraAndIgnoresItsMoves) {
    EditionWorldTest::EditionWorld world;
    Object* camera = world.Add(Object::kTypeCamera, Vector3(0, 0, 10));
    world.pScene->SetActiveCamera(camera);
    auto* attributes = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    world.M().SetDisplayFilter(0x200000);
    auto frame = [&](const Vector3& at, float turn) {
        Quaternion q;
        q.SetAxisAngle(Vector3(0, 1, 0), turn);
        camera->oTransform.SetTranslation(at, kParentSpace);
        camera->oTransform.SetRotation(q, kParentSpace);
        camera->oTransform.Update();
        attributes->ComputeMatrices(float(kWidth) / float(kHeight), 0);
        ClearFrame(kGrey);
        EXPECT_TRUE(pManager->DrawBottomLeftAxis(world.pScene));
        return ReadFrame();
    };
    // The cross's centre is the bottom-left corner's point (-0.9, -0.9): 16 pixels from the left, 12 from the
    // bottom. Only the labels show (their lines have no alpha), 1.5 units out along each world axis.
    const Vector2 corner(0.05f * kWidth, 0.05f * kHeight);
    const Device2DTestSupport::Bytes front = frame(Vector3(0, 0, 10), 0.0f);
    Dump("edition-axis-front");
    const Vector2 x = Centroid(front, true, false, false), y = Centroid(front, false, true, false),
                  z = Centroid(front, false, false, true);
    EXPECT_GT(x.x, corner.x + 8.0f) << "X to the right";
    EXPECT_NEAR(x.y, corner.y, 1.5f);
    EXPECT_NEAR(y.x, corner.x, 1.5f);
    EXPECT_GT(y.y, corner.y + 8.0f) << "Y up";
    EXPECT_NEAR(z.x, corner.x, 1.5f) << "Z towards the viewer";
    EXPECT_NEAR(z.y, corner.y, 1.5f);

    // A quarter turn to the left: the camera looks along -X, world Z runs to the screen's right, X at the viewer.
    const Device2DTestSupport::Bytes turned = frame(Vector3(0, 0, 10), 1.5707964f);
    Dump("edition-axis-turned");
    const Vector2 tx = Centroid(turned, true, false, false), tz = Centroid(turned, false, false, true);
    EXPECT_NEAR(tx.x, corner.x, 1.5f) << "X towards the viewer";
    EXPECT_NEAR(tx.y, corner.y, 1.5f);
    EXPECT_NEAR(tz.x, x.x, 1.5f) << "Z to the right, where X was";
    EXPECT_NEAR(tz.y, corner.y, 1.5f);

    // Moving the camera without turning it leaves the cross as it was.
    EXPECT_TRUE(frame(Vector3(40, -7, 3), 1.5707964f) == turned);
    EXPECT_TRUE(frame(Vector3(-5, 20, 60), 0.0f) == front);
}

}  // namespace
