/*
 * Draws the editor's overlays one at a time into a 64 x 64 frame and checks them by reading pixels
 * back and by counting recorded GL calls. A test sets the scene and the editor's options through
 * E(), calls Look or LookFrom to place the camera and clear the frame, draws through the manager,
 * then asks KindAt or Read what showed. Draws made while GLRecorder is installed still reach the
 * frame. The last test instead runs whole frames over broken scene data and then checks that the
 * materials and the device still draw normally.
 */
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"
#include "tests/EngineCore/EditionLevel/Scene/EditionWorldTestSupport.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GL/PNGWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using DeviceGLTestSupport::DeviceGLTest;
using Veltane::Testing::GLRecorder;

// The manager's drawings, callable one by one.
struct OverlayDrawer : RendererEditionManager {
    using RendererEditionManager::DrawGravityTool;
    using RendererEditionManager::DrawNavMesh;
    using RendererEditionManager::DrawRotationTool;
    using RendererEditionManager::DrawScaleTool;
    using RendererEditionManager::DrawSectors;
    using RendererEditionManager::DrawTerrainGizmos;
    using RendererEditionManager::DrawTranslationTool;
};

// What a pixel shows, told apart by its channels: the lit heads shade their colour, so only the balance counts.
std::string Kind(const std::vector<int>& p) {
    // The checks run from dark to plain to coloured and the order matters: black would otherwise
    // pass as grey. Colours go by ratios, so a shaded red of (90, 20, 20) is still red, while (76,
    // 76, 76) is grey and (210, 210, 210) is light.
    const int r = p[0], g = p[1], b = p[2];
    const int top = std::max({r, g, b});
    if (top < 8) return "none";
    if (top - std::min({r, g, b}) <= 8) return top < 200 ? "grey" : "light";
    if (r > 2 * g && r > 2 * b) return "red";
    if (g > 2 * r && g > 2 * b) return "green";
    if (b > 2 * r && b > 2 * g) return "blue";
    // Red and green must both be over twice blue and differ by less than a quarter of their sum:
    // (200, 150, 0) gives 200 < 350 and is yellow, (200, 110, 0) gives 360 against 310 and is
    // other.
    if (r > 2 * b && g > 2 * b && std::abs(r - g) * 4 < r + g) return "yellow";
    return "other";
}

// The harness's 64 x 64 frame seen by the scene's active camera, through an orthographic view of (-2, -2) to (2, 2)
// (16 pixels a unit) unless a test sets a perspective one.
class RendererEditionOverlaysGLTest : public DeviceGLTest {
protected:
    // The scene's camera and the projection must exist before the closing Look, which hands both
    // to the device and gives the test a cleared frame. The base class goes first because the
    // device and the harness are its own.
    void SetUp() override {
        DeviceGLTest::SetUp();
        pWorld.reset(new EditionWorldTest::EditionWorld);
        ASSERT_TRUE(oDevice.SetRenderTarget(oHarness.GetRenderTarget()));
        ASSERT_TRUE(oDevice.CreateDummyTexture() && oDevice.Create2DQuadBuffer() &&
                    oDevice.Create2DRenderingBuffer(GFXDevice::k2DRenderingVertexCount));
        pCamera = pWorld->Add(Object::kTypeCamera, Vector3(0, 0, 5));
        pWorld->pScene->SetActiveCamera(pCamera);
        oProjection.CreateOrtho(Vector2(-2.0f, -2.0f), Vector2(2.0f, 2.0f), 0.1f, 100.0f);
        pManager = new OverlayDrawer;
        ASSERT_TRUE(pManager->HasInternalResources());
        pRenderer = new Renderer;
        pManager->SetRenderer(pRenderer);
        pManager->pCurrentScene = pWorld->pScene;
        ASSERT_TRUE(oHarness.MakeCurrent());
        Look(Vector3(0, 0, 5), Quaternion());
    }
    void TearDown() override {
        // An ASSERT that fails in a test returns with the recorder still installed, so it is
        // removed here whatever happened. The manager goes before the renderer it was given, both
        // go before the device's built-in resources, and the world goes before the base class
        // ends.
        GLRecorder::Uninstall();
        delete pManager;
        delete pRenderer;
        oDevice.ReleaseBuiltInResources();
        oDevice.SetRenderTarget(nullptr);
        pWorld.reset();
        DeviceGLTest::TearDown();
    }
    SceneEditionManager& E() { return pWorld->M(); }

    // Puts the camera there, turned so, and gives the device its view and projection; clears the frame.
    void Look(const Vector3& at, const Quaternion& rotation, GFXColor clear = 0x000000FFu) {
        pCamera->oTransform.SetTranslation(at, kParentSpace);
        pCamera->oTransform.SetRotation(rotation, kParentSpace);
        pCamera->oTransform.Update();
        // The view matrix is the inverse of the camera's placement. The device also gets the
        // placement itself, as the inverse of the view.
        oDevice.SetViewMatrix(&pCamera->oTransform.inverseGlobalMatrix, &pCamera->oTransform.globalMatrix);
        oDevice.SetProjMatrix(&oProjection);
        oDevice.Clear(true, true, true, clear);
        oDevice.oInputDatas.cAmbientColor = 0x000000FFu;
    }
    // The camera looking at the origin from the direction, upright.
    void LookFrom(const Vector3& direction) {
        // The camera looks down its own -z, so its z axis is the direction back towards it. x is
        // up crossed with z, and y is z crossed with x. A vertical direction makes x a zero vector
        // that cannot be normalised, so callers must pass a slanted one.
        const Vector3 z = direction.GetNormalized();
        const Vector3 x = Vector3(z.z, 0.0f, -z.x).GetNormalized();  // up (0, 1, 0) x z
        const Vector3 y = Vector3(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
        Matrix44 placement(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1);
        Vector3 t, s, h;
        Quaternion q;
        ASSERT_TRUE(placement.ExtractTransfo(t, q, s, h));
        Look(z * 10.0f, q);
    }
    // The pixel (from the bottom-left) a world point falls on.
    std::pair<int, int> PixelOf(const Vector3& p) const {
        // Projection times view takes the point to -1 to 1 across the frame, and (ndc + 1) x 32
        // takes that to pixels 0 to 64. With the orthographic view straight down -z, world x = 1
        // gives 0.5 and so pixel 48. Nothing clamps the result, so points must lie within the
        // view.
        const Matrix44 viewProjection = oProjection * pCamera->oTransform.inverseGlobalMatrix;
        const Vector3 ndc = viewProjection.TransformVector44(p);
        return {int((ndc.x + 1.0f) * 32.0f), int((ndc.y + 1.0f) * 32.0f)};
    }
    std::vector<u8> Read() const {
        std::vector<u8> pixels(64 * 64 * 4);
        GLCALL(glReadPixels)(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static std::vector<int> At(const std::vector<u8>& frame, int x, int y) {
        // Four bytes a pixel, rows from the bottom as glReadPixels returns them; x and y are not
        // checked and must be 0 to 63.
        const u8* p = &frame[(y * 64 + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    std::string KindAt(const Vector3& world) {
        const std::pair<int, int> p = PixelOf(world);
        return Kind(At(Read(), p.first, p.second));
    }
    void Dump(const char* name) {
        const char* folder = std::getenv("VELTANE_FRAME_DUMP");
        if (!folder) return;
        std::vector<u8> pixels = Read(), upright(pixels.size());
        for (u32 row = 0; row < 64; ++row) std::copy_n(&pixels[row * 64 * 4], 64 * 4, &upright[(63 - row) * 64 * 4]);
        Veltane::Testing::PNGWriter::WriteRGBA((std::string(folder) + "/" + name).c_str(), 64, 64, upright.data());
    }
    // A recorded call is its name followed by its arguments, so the name is matched as a prefix.
    // Immediate drawing with glBegin is not counted; the grid and navigation tests look at those
    // calls themselves.
    static u32 DrawCalls() {
        u32 n = 0;
        for (const std::string& call : GLRecorder::GetCalls())
            n += call.rfind("glDrawElements", 0) == 0 || call.rfind("glDrawRangeElements", 0) == 0 ||
                 call.rfind("glDrawArrays", 0) == 0;
        return n;
    }

    std::unique_ptr<EditionWorldTest::EditionWorld> pWorld;
    Object* pCamera = nullptr;
    Matrix44 oProjection;
    OverlayDrawer* pManager = nullptr;
    Renderer* pRenderer = nullptr;
};

// Axis numbers 1 to 3 select X, Y and Z, and 4 selects them all. Disabled beats selected: axis 1
// with X disabled shows grey. The gravity tool has no Y handle, so nothing shows there even when Y
// is enabled. The draw counts go with the parts: 6 for three axes, 4 for gravity's two, 7 for
// scale with its centre cube.
TEST_F(RendererEditionOverlaysGLTest, HandlesShowTheirAxesInTheirColoursSelectedYellowAndDisabledGrey) {
    enum Tool { kTranslation, kGravity, kRotation, kScale };
    struct Case {
        Tool eTool;
        bool bTurned;  // an object turned by a quarter about Y
        u8 iAxis;
        bool abEnabled[3];
        const char* aHeads[3];  // what shows 0.8 s along X, Y and Z of the tool frame
        u32 iDraws;
    };
    const Case cases[] = {
        {kTranslation, false, 0, {true, true, true}, {"red", "green", "blue"}, 6},
        {kTranslation, true, 0, {true, true, true}, {"red", "green", "blue"}, 6},
        {kTranslation, false, 4, {true, true, true}, {"yellow", "yellow", "yellow"}, 6},
        {kTranslation, false, 1, {false, true, true}, {"grey", "green", "blue"}, 6},
        {kGravity, false, 4, {true, true, true}, {"yellow", "none", "yellow"}, 4},
        {kGravity, false, 3, {true, false, false}, {"red", "none", "grey"}, 4},
        {kRotation, false, 2, {true, true, true}, {"red", "yellow", "blue"}, 6},
        {kRotation, true, 4, {true, false, true}, {"yellow", "grey", "yellow"}, 6},
        {kScale, false, 4, {true, true, true}, {"yellow", "yellow", "yellow"}, 7},
        {kScale, false, 3, {true, true, false}, {"red", "green", "grey"}, 7},
    };
    const float s = 2.0f;
    int index = 0;
    for (const Case& c : cases) {
        // A slanted direction keeps the three handles apart on screen. At s = 2 the sampled point
        // is 1.6 units along its axis, inside the view's half-width of 2 from whichever side it is
        // seen.
        LookFrom(Vector3(1.0f, 0.8f, 1.3f));
        Quaternion rotation;
        if (c.bTurned) rotation.SetAxisAngle(Vector3(0, 1, 0), 1.5707964f);
        Matrix44 frame;
        frame.CreateTransfo(Vector3(), rotation);
        GLRecorder::Install();
        GLRecorder::Clear();
        const bool x = c.abEnabled[0], y = c.abEnabled[1], z = c.abEnabled[2];
        switch (c.eTool) {
            case kTranslation: pManager->DrawTranslationTool(Vector3(), rotation, s, c.iAxis, x, y, z); break;
            case kGravity: pManager->DrawGravityTool(Vector3(), rotation, s, c.iAxis, x, y, z); break;
            case kRotation: pManager->DrawRotationTool(Vector3(), rotation, s, c.iAxis, x, y, z); break;
            case kScale: pManager->DrawScaleTool(Vector3(), rotation, s, c.iAxis, x, y, z); break;
        }
        EXPECT_EQ(DrawCalls(), c.iDraws) << "case " << index;
        GLRecorder::Uninstall();
        Dump(("edition-handles-" + std::to_string(index) + ".png").c_str());
        for (u32 a = 0; a < 3; ++a) {
            // Row a of the tool's matrix is its axis a in world space, so a turned object's
            // colours are looked for along its own axes.
            const Vector3 axis(frame.m[4 * a], frame.m[4 * a + 1], frame.m[4 * a + 2]);
            EXPECT_EQ(KindAt(axis * (0.8f * s)), c.aHeads[a]) << "case " << index << ", axis " << a;
        }
        if (c.eTool == kScale) {
            EXPECT_EQ(KindAt(Vector3()), "grey") << "the centre cube, case " << index;
        }
        ++index;
    }
    // The turned object's Z arrow lies along world X, where an unturned X arrow would be.
    LookFrom(Vector3(1.0f, 0.8f, 1.3f));
    Quaternion turned;
    turned.SetAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    Matrix44 frame;
    frame.CreateTransfo(Vector3(), turned);
    // m[8] is the world x of the tool's Z axis. A quarter turn about Y makes it 1 or -1, and its
    // sign then tells on which side the blue head is looked for, whichever way the rotation turns.
    ASSERT_NEAR(std::fabs(frame.m[8]), 1.0f, 1e-5f);
    pManager->DrawTranslationTool(Vector3(), turned, s, 0, true, true, true);
    EXPECT_EQ(KindAt(Vector3(0.8f * s * frame.m[8], 0, 0)), "blue");
}

// The object sits half a unit left and down at distance 10, and a whole unit at 20. Both places
// lie in the same direction from the camera at the origin, so the handles start at the same pixel,
// and the scale has to double for them to cover as many pixels.
TEST_F(RendererEditionOverlaysGLTest, HandlesKeepTheirSizeOnScreenAtTwiceTheDistance) {
    oProjection.CreatePersp(0.15f, 0.15f, 0.1f, 100.0f);
    Object* object = pWorld->Add(Object::kTypeLight, Vector3(0, 0, -10));
    E().ToggleObjectSelection(object);
    E().SetToolMode(SceneEditionManager::kToolModeTranslation);
    E().SetMouseRay(Ray3(Vector3(0, 0, 0), Vector3(0, 0, -100)));
    std::vector<u32> covered;
    std::vector<float> scales;
    for (float distance : {10.0f, 20.0f}) {
        object->oTransform.SetTranslation(Vector3(-0.05f * distance, -0.05f * distance, -distance), kParentSpace);
        object->oTransform.Update();
        E().ComputeToolScale();
        scales.push_back(E().GetToolScale());
        Look(Vector3(0, 0, 0), Quaternion());
        pManager->DrawTranslationTool(object->oTransform.ComputeGlobalTranslation(), Quaternion(), E().GetToolScale(),
                                      0, true, true, true);
        Dump(distance == 10.0f ? "edition-handles-near.png" : "edition-handles-far.png");
        const std::vector<u8> frame = Read();
        u32 n = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) n += Kind(At(frame, x, y)) != "none";
        covered.push_back(n);
    }
    EXPECT_NEAR(scales[1], 2.0f * scales[0], 1e-4f);
    // A minimum comes first, since two empty frames would agree with each other below.
    EXPECT_GT(covered[0], 20u);
    EXPECT_NEAR(float(covered[1]), float(covered[0]), 0.1f * float(covered[0])) << "the same pixels at twice the distance";
}

// Bit 0x020000 of the filter shows the grid and 0x040000 colours its axes; the second alone draws
// nothing. 20 cells go 20 units to each side of the origin at 8 lines a cell, plus 4 lines, or 5
// with the option: 2 x 164 = 328 or 2 x 165 = 330 vertices.
TEST_F(RendererEditionOverlaysGLTest, TheGridFollowsTheEditorsCellsAndAxisOption) {
    E().SetGridCellCount(20);
    E().SetGridCellSize(1.0f);
    GLRecorder::Install();
    for (u32 filter : {0u, 0x040000u}) {
        GLRecorder::Clear();
        E().SetDisplayFilter(filter);
        EXPECT_TRUE(pManager->DrawGrid(pWorld->pScene));
        EXPECT_TRUE(GLRecorder::GetCallsOf("glBegin").empty()) << "grid display off";
    }
    for (bool option : {false, true}) {
        GLRecorder::Clear();
        E().SetDisplayFilter(0x020000u | (option ? 0x040000u : 0u));
        EXPECT_TRUE(pManager->DrawGrid(pWorld->pScene));
        const std::vector<std::string> vertices = GLRecorder::GetCallsOf("glVertex3f");
        EXPECT_EQ(vertices.size(), 2u * (20 * 8 + (option ? 5 : 4)));
        EXPECT_NE(std::find(vertices.begin(), vertices.end(), "glVertex3f(0, 0, 20)"), vertices.end());
        EXPECT_NE(std::find(vertices.begin(), vertices.end(), "glVertex3f(-20, 0, 0)"), vertices.end());
        const std::vector<std::string> colours = GLRecorder::GetCallsOf("glColor4f");
        auto has = [&colours](const char* call) { return std::find(colours.begin(), colours.end(), call) != colours.end(); };
        EXPECT_TRUE(has("glColor4f(0.298039, 0.298039, 0.298039, 1)") && has("glColor4f(0.4, 0.4, 0.4, 1)"));
        EXPECT_EQ(has("glColor4f(1, 0, 0, 1)"), option) << "red X axis";
        EXPECT_EQ(has("glColor4f(0, 1, 0, 1)"), option) << "green Y axis";
    }
    GLRecorder::Uninstall();

    // Seen from above: a grid of 10 cells of 0.18 with its coloured axes.
    E().SetGridCellCount(10);
    // 10 cells of 0.18 reach 1.8 units, just within the 2 the view shows, so the corner at 1.9 is
    // in the frame but past the grid. The coloured axes are on because the last pass of the loop
    // above left both filter bits set.
    E().SetGridCellSize(0.18f);
    Quaternion down;
    down.SetAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    Look(Vector3(0, 5, 0), down);
    pManager->DrawGrid(pWorld->pScene);
    Dump("edition-grid.png");
    const std::vector<u8> frame = Read();
    // A line is thin and may fall on the pixel beside the computed one, so the 3 x 3 pixels around
    // the point are searched.
    auto anyNear = [&](const Vector3& p, const char* kind) {
        const std::pair<int, int> c = PixelOf(p);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Kind(At(frame, c.first + dx, c.second + dy)) == kind) return true;
        return false;
    };
    EXPECT_TRUE(anyNear(Vector3(1.0f, 0, 0), "red"));
    EXPECT_TRUE(anyNear(Vector3(0, 0, 1.0f), "blue"));
    EXPECT_TRUE(anyNear(Vector3(-1.0f, 0, 0), "grey"));
    EXPECT_EQ(Kind(At(frame, PixelOf(Vector3(1.9f, 0, 1.9f)).first, PixelOf(Vector3(1.9f, 0, 1.9f)).second)), "none")
        << "past 10 cells";
}

// The count comes from the scene's file unchecked: two billion cells would be sixteen billion vertices a frame.
TEST_F(RendererEditionOverlaysGLTest, AGridOfMoreThanAThousandCellsIsDrawnWithAThousand) {
    E().SetDisplayFilter(SceneEditionManager::kDisplayGrid);
    E().SetGridCellSize(0.5f);
    GLRecorder::Install();
    // Cell counts and the vertices they draw, in that order: a count the device takes as negative draws the axes.
    const std::pair<u32, size_t> cases[] = {{1000u, 2u * (1000 * 8 + 4)},
                                            {1001u, 2u * (1000 * 8 + 4)},
                                            {0x7FFFFFFFu, 2u * (1000 * 8 + 4)},
                                            {0x80000000u, 2u * 4}};
    for (const auto& c : cases) {
        GLRecorder::Clear();
        E().SetGridCellCount(c.first);
        EXPECT_TRUE(pManager->DrawGrid(pWorld->pScene));
        const std::vector<std::string> vertices = GLRecorder::GetCallsOf("glVertex3f");
        // Stop at the first miss: a count that was not bounded would take hours.
        ASSERT_EQ(vertices.size(), c.second) << c.first << " cells";
        if (c.first < 0x80000000u) {
            EXPECT_NE(std::find(vertices.begin(), vertices.end(), "glVertex3f(0, 0, 500)"), vertices.end());
        }
    }
    EXPECT_EQ(E().GetGridCellCount(), 0x80000000u) << "the scene keeps the count it was given";
    GLRecorder::Uninstall();
}

// With nothing selected the leaves are drawn; a selected object shows its own sector and no other;
// a selected chunk shows the sector of its object. The samples at x = -0.75, 0.375 and 1.125 fall
// in leaves 1, 3 and 4, and the one at 1.8 falls outside the root.
TEST_F(RendererEditionOverlaysGLTest, SectorsShowLeavesOrTheSectorsOfTheSelection) {
    // The root splits into leaf 1 on the left and inner sector 2 on the right, which splits into leaves 3 and 4.
    Array<SceneSectorManager::Sector, 18>& sectors = pWorld->pScene->pSectorManager->aSectors;
    const Box boxes[5] = {Box(Vector3(-1.5f, -1, -1), Vector3(1.5f, 1, 1)), Box(Vector3(-1.5f, -1, -1), Vector3(0, 1, 1)),
                          Box(Vector3(0, -1, -1), Vector3(1.5f, 1, 1)), Box(Vector3(0, -1, -1), Vector3(0.75f, 1, 1)),
                          Box(Vector3(0.75f, -1, -1), Vector3(1.5f, 1, 1))};
    for (const Box& box : boxes) sectors[sectors.AddEmpty(1, true)].oBox = box;
    sectors[0].iFirstChild = 1;
    sectors[0].iSecondChild = 2;
    sectors[2].iFirstChild = 3;
    sectors[2].iSecondChild = 4;
    sectors[1].iParent = sectors[2].iParent = 0;
    sectors[3].iParent = sectors[4].iParent = 2;
    E().SetDisplayFilter(SceneEditionManager::kDisplaySectors);
    // A box seen through both its faces: two layers of full green (0x80 on the device's half scale) at a fifth,
    // about 92 over black; a box over another, four layers, about 150.
    auto green = [&](float x) { return At(Read(), PixelOf(Vector3(x, 0, 0)).first, 32)[1]; };
    auto shades = [&]() { return std::vector<int>{green(-0.75f), green(0.375f), green(1.125f), green(1.8f)}; };

    pManager->DrawSectors(pWorld->pScene);
    Dump("edition-sectors-leaves.png");
    auto near = [](const std::vector<int>& seen, const std::vector<int>& expected) {
        for (size_t i = 0; i < seen.size(); ++i)
            if (std::abs(seen[i] - expected[i]) > 5) return false;
        return true;
    };
    // The 92 is two blended layers: 255 x 0.2 = 51, then 51 x 0.8 + 51, about 92. A leaf drawn
    // twice or under its parent would come near 150 and miss the margin of 5.
    std::vector<int> seen = shades();
    EXPECT_TRUE(near(seen, {92, 92, 92, 0})) << "every leaf once, no inner sector: " << seen[0] << " " << seen[1]
                                             << " " << seen[2];

    Object* object = pWorld->Add(Object::kTypeLight, Vector3(1, 0, 0));
    E().ToggleObjectSelection(object);
    // Sector 3 is a leaf and lights one sample. Sector 2 is the inner one: its own box covers both
    // right-hand samples at 92, so its children are not drawn over it. Sector 9 does not exist,
    // and then nothing is drawn rather than all the leaves.
    for (u32 sector : {3u, 2u, 9u}) {
        object->iSector = sector;
        Look(Vector3(0, 0, 5), Quaternion());
        pManager->DrawSectors(pWorld->pScene);
        seen = shades();
        const std::vector<int> expected =
            sector == 3 ? std::vector<int>{0, 92, 0, 0} : sector == 2 ? std::vector<int>{0, 92, 92, 0} : std::vector<int>{0, 0, 0, 0};
        EXPECT_TRUE(near(seen, expected)) << "the selected object's own sector " << sector << ", none for a stale one: "
                                          << seen[0] << " " << seen[1] << " " << seen[2];
    }

    // Selected chunks take precedence over selected objects.
    ASSERT_TRUE(pWorld->pScene->CreateTerrain());
    u32 chunk = 0;
    ASSERT_TRUE(pWorld->pScene->pTerrain->AddChunk(chunk));
    pWorld->pScene->pTerrain->GetChunkAt(chunk).pObject->iSector = 1;
    E().SetTerrainChunkSelected(chunk, true, false);
    Look(Vector3(0, 0, 5), Quaternion());
    pManager->DrawSectors(pWorld->pScene);
    EXPECT_TRUE(near(shades(), {92, 0, 0, 0}));
}

// Nodes are sorted into passes by state, in the order red, magenta, grey, yellow, green, and each
// node is drawn once. Node 0, selected and occupied, shows up in red alone; node 1, disabled and a
// border, in grey alone. The 130 plain nodes split into 64 + 64 + 2. A pass without nodes still
// opens an empty batch, so seven batches are expected.
TEST_F(RendererEditionOverlaysGLTest, TheNavigationMeshIsDrawnInFivePassesOfBatchesOf64) {
    SceneNavigationManager* navigation = pWorld->pScene->pNavigationManager;
    ASSERT_TRUE(navigation->AddNode(Vector3(-1, 1, 0)) && navigation->AddNode(Vector3(1, 1, 0)));
    navigation->aNodes[0].iSelected = 1;
    navigation->aNodes[0].iFlags = SceneNavigationManager::kFlagOccupied;
    navigation->aNodes[1].iFlags = SceneNavigationManager::kFlagDisabled | SceneNavigationManager::kFlagBorder;
    for (u32 i = 0; i < 130; ++i) ASSERT_TRUE(navigation->AddNode(Vector3(-1.5f + 0.023f * float(i), -1, 0)));
    E().SetDisplayFilter(SceneEditionManager::kDisplayNavigation);

    GLRecorder::Install();
    EXPECT_TRUE(pManager->DrawNavMesh(pWorld->pScene));
    struct Batch {
        std::string sColour, sSize;
        u32 iPoints;
        bool operator==(const Batch& o) const { return sColour == o.sColour && sSize == o.sSize && iPoints == o.iPoints; }
    };
    std::vector<Batch> batches;
    std::string colour, size;
    for (const std::string& call : GLRecorder::GetCalls()) {
        // Keeps what is between the brackets: the name with its opening bracket is 11 characters,
        // and taking 12 off the length drops the closing one too. Colour and size are remembered
        // until the next glBegin, which stamps them on its batch, as GL's own state would.
        if (call.rfind("glColor4ub(", 0) == 0) colour = call.substr(11, call.size() - 12);
        // Size 1 is ignored: the passes draw at 3, 5 or 7, and it would replace the size noted for
        // them.
        if (call.rfind("glPointSize(", 0) == 0 && call != "glPointSize(1)") size = call.substr(12, call.size() - 13);
        if (call == "glBegin(0x0)") batches.push_back({colour, size, 0});
        if (call.rfind("glVertex3f(", 0) == 0 && !batches.empty()) ++batches.back().iPoints;
    }
    GLRecorder::Uninstall();
    const std::string red = "0xFF, 0x0, 0x0, 0xFF", magenta = "0xFF, 0x0, 0xFF, 0xFF", grey = "0x40, 0x40, 0x40, 0xFF";
    const std::string yellow = "0xFF, 0xFF, 0x0, 0xFF", green = "0x0, 0xFF, 0x0, 0xFF";
    const std::vector<Batch> expected = {{red, "5", 1},     {magenta, "7", 0},   {grey, "3", 1},  {yellow, "3", 64},
                                         {yellow, "3", 64}, {yellow, "3", 2},    {green, "5", 0}};
    std::string seen;
    for (const Batch& b : batches) seen += "[" + b.sColour + " size " + b.sSize + ": " + std::to_string(b.iPoints) + "] ";
    EXPECT_TRUE(batches == expected) << seen;

    // Drawn a second time for the pixels, with the recorder gone and the frame cleared. The yellow
    // sample is number 50 of the row, at x = -1.5 + 1.15 = -0.35.
    Look(Vector3(0, 0, 5), Quaternion());
    pManager->DrawNavMesh(pWorld->pScene);
    Dump("edition-navmesh.png");
    EXPECT_EQ(KindAt(Vector3(-1, 1, 0)), "red");
    EXPECT_EQ(KindAt(Vector3(1, 1, 0)), "grey");
    EXPECT_EQ(KindAt(Vector3(-1.5f + 0.023f * 50, -1, 0)), "yellow");
}

// The mesh with its vertices sent to GL: the test helpers write them into the buffers' system copies only.
MeshTestSupport::MeshPtr Uploaded(MeshTestSupport::MeshPtr mesh) {
    // A lock and unlock with no edit in between makes the buffer send its system copy; Unlock is
    // called only when Lock succeeded.
    for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) {
        GFXVertexBuffer* vertices = mesh->GetSubsetAt(i)->GetVB();
        if (vertices->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, 0)) vertices->Unlock();
    }
    return mesh;
}

// A chunk mesh of (n + 1) x (n + 1) vertices over the square (-1.5, -1.5) to (1.5, 1.5) facing +z, row by row.
MeshTestSupport::MeshPtr GridMesh(u32 n) {
    // Vertex (i, j) has index j x (n + 1) + i, which the mask checks below rely on. For n = 8 the
    // first cell's triangles are 0, 1, 10 and 0, 10, 9, both anticlockwise seen from +z. n must be
    // at least 1, as the positions divide by it.
    std::vector<Vector3> positions;
    std::vector<u32> indices;
    for (u32 j = 0; j <= n; ++j)
        for (u32 i = 0; i <= n; ++i) positions.push_back(Vector3(-1.5f + 3.0f * i / n, -1.5f + 3.0f * j / n, 0));
    for (u32 j = 0; j < n; ++j)
        for (u32 i = 0; i < n; ++i) {
            const u32 a = j * (n + 1) + i;
            for (u32 k : {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1}) indices.push_back(k);
        }
    MeshTestSupport::MeshPtr mesh = MeshTestSupport::NewMesh();
    MeshTestSupport::AddSubset(*mesh, positions, indices);
    mesh->ComputeBoundingVolumes();
    return Uploaded(std::move(mesh));
}

// The preview keeps one colour buffer for each chunk it shows, with as many vertices as the
// chunk's mesh. The big chunk's mesh changes with the resolution while the small one stays a quad
// of 4 vertices, so both a matching and a far too small buffer are filled.
TEST_F(RendererEditionOverlaysGLTest, TheMaskPreviewColoursTheChunkVerticesWithinItsBuffers) {
    ASSERT_TRUE(pWorld->pScene->CreateTerrain());
    Terrain& terrain = *pWorld->pScene->pTerrain;
    u32 big = 0, small = 0, layer = 0;
    ASSERT_TRUE(terrain.AddChunk(big) && terrain.AddChunk(small) && terrain.AddMaterialLayer(layer));
    ASSERT_TRUE(terrain.AddChunkMaterialLayerInfluence(big, layer) &&
                terrain.AddChunkMaterialLayerInfluence(small, layer));
    // A mask of 32 cells whose every cell holds its own value.
    for (u32 chunk : {big, small}) {
        TerrainMaskMap* mask = terrain.aMaterialLayers[layer].oMasks.Get(chunk);
        ASSERT_TRUE(mask && mask->SetSize(32));
        for (u32 i = 0; i < 32 * 32; ++i) mask->GetValues()[i] = u8(i * 7 + 3);
    }
    const u8* values = terrain.aMaterialLayers[layer].oMasks.Get(big)->GetValues();
    MeshTestSupport::MeshPtr quad = Uploaded(MeshTestSupport::QuadMesh());
    terrain.SetChunkMeshAt(small, quad.get());
    E().SetTerrainMaterialLayerSelected(layer, true);

    for (u8 resolution : {32, 16, 8}) {
        SCOPED_TRACE(int(resolution));
        terrain.iChunkSize = resolution;
        MeshTestSupport::MeshPtr grid = GridMesh(resolution);
        terrain.SetChunkMeshAt(big, grid.get());
        OverlayDrawer manager;
        manager.SetRenderer(pRenderer);
        E().ClearTerrainChunkSelection();
        E().SetTerrainChunkSelected(small, true, false);
        E().SetPaintMode(3);
        manager.DrawTerrainGizmos(pWorld->pScene);
        EXPECT_EQ(manager.GetTerrainGizmoBuffers().GetCount(), 0u) << "paint mode 3 shows no mask";

        // The quad has four vertices where the mapping reaches hundreds: the cells past them are left out.
        E().SetPaintMode(4);
        manager.DrawTerrainGizmos(pWorld->pScene);
        ASSERT_EQ(manager.GetTerrainGizmoBuffers().GetCount(), 1u);
        EXPECT_EQ(manager.GetTerrainGizmoBuffers()[0]->GetVertexCount(), 4u);

        // The next frame the bigger chunk comes first: the entry made for the quad is made again at its size.
        E().ClearTerrainChunkSelection();
        // Selection order decides the entry: the big chunk, selected first, takes entry 0, which
        // held the quad's 4 vertices a moment ago.
        E().SetTerrainChunkSelected(big, true, false);
        E().SetTerrainChunkSelected(small, true, false);
        Look(Vector3(0, 0, 5), Quaternion(), 0xC0C0C0FFu);
        manager.DrawTerrainGizmos(pWorld->pScene);
        Dump(("edition-mask-" + std::to_string(resolution) + ".png").c_str());
        ASSERT_EQ(manager.GetTerrainGizmoBuffers().GetCount(), 2u);
        GFXVertexBuffer* colours = manager.GetTerrainGizmoBuffers()[0];
        const u32 side = resolution + 1u;
        ASSERT_EQ(colours->GetVertexCount(), side * side);
        // Each vertex takes the last of the cells that map onto it: the cell at the far corner of its block.
        const u32 k = 32u / resolution;
        const u8* bytes = colours->GetVertexData();
        for (u32 j = 0; j < resolution; ++j)
            for (u32 i = 0; i < resolution; ++i) {
                // A vertex stands for a block of k x k cells, with k = 1, 2 or 4 for 32, 16 and 8.
                // At resolution 16, vertex (1, 0) takes row 1, column 3, which is cell 35: 35 x 7
                // + 3 = 248, halved to 124. The last row and column of vertices are not compared,
                // since no cell of a 32-cell mask maps onto them.
                const u8 expected = values[(k * j + k - 1) * 32 + k * i + k - 1] >> 1;
                const u8* colour = bytes + 4 * (j * side + i);
                ASSERT_TRUE(colour[0] == expected && colour[1] == expected && colour[2] == expected &&
                            colour[3] == expected)
                    << "vertex " << i << ", " << j;
            }
        // The mask shades the chunk it lies on, cell by cell, and nothing beside it.
        const std::vector<u8> frame = Read();
        std::vector<int> shades;
        for (int x = 12; x < 52; x += 4) shades.push_back(At(frame, x, 20)[0]);
        EXPECT_GT(*std::max_element(shades.begin(), shades.end()) - *std::min_element(shades.begin(), shades.end()), 20);
        EXPECT_EQ(At(frame, 2, 2)[0], 0xC0);
    }

    // A resolution the masks do not map onto shows no preview and makes no buffer.
    terrain.iChunkSize = 12;
    // The chunks, the layer and the paint mode are still set from the loop, so the resolution
    // alone keeps the preview away: 12 does not divide 32.
    OverlayDrawer manager;
    manager.SetRenderer(pRenderer);
    manager.DrawTerrainGizmos(pWorld->pScene);
    EXPECT_EQ(manager.GetTerrainGizmoBuffers().GetCount(), 0u);
}

}  // namespace

// A damaged file can hold a mask of any size up to 255 cells: on a chunk of 8, 16 or 32 cells the columns past its
// edge would run on into the next row of vertices.
TEST_F(RendererEditionOverlaysGLTest, AMaskLargerThanTheChunkColoursNoVertexPastTheChunksEdge) {
    ASSERT_TRUE(pWorld->pScene->CreateTerrain());
    Terrain& terrain = *pWorld->pScene->pTerrain;
    u32 chunk = 0, layer = 0;
    ASSERT_TRUE(terrain.AddChunk(chunk) && terrain.AddMaterialLayer(layer) &&
                terrain.AddChunkMaterialLayerInfluence(chunk, layer));
    TerrainMaskMap* mask = terrain.aMaterialLayers[layer].oMasks.Get(chunk);
    ASSERT_TRUE(mask && mask->SetSize(64));
    // Columns and rows 36 and on lie past the edge at every resolution: they hold 254, the others 2.
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) mask->GetValues()[y * 64 + x] = x >= 36 || y >= 36 ? 254 : 2;
    E().SetTerrainMaterialLayerSelected(layer, true);
    E().SetTerrainChunkSelected(chunk, true, false);
    E().SetPaintMode(4);
    // The vertices on the edge may take cells too: their block starts at cell 32 and ends at 32,
    // 33 or 35 for resolutions 32, 16 and 8. That is why the high values begin at 36.
    for (u8 resolution : {32, 16, 8}) {
        SCOPED_TRACE(int(resolution));
        terrain.iChunkSize = resolution;
        MeshTestSupport::MeshPtr grid = Uploaded(GridMesh(resolution));
        terrain.SetChunkMeshAt(chunk, grid.get());
        OverlayDrawer manager;
        manager.SetRenderer(pRenderer);
        manager.DrawTerrainGizmos(pWorld->pScene);
        ASSERT_EQ(manager.GetTerrainGizmoBuffers().GetCount(), 1u);
        const GFXVertexBuffer* colours = manager.GetTerrainGizmoBuffers()[0];
        ASSERT_EQ(colours->GetVertexCount(), (resolution + 1u) * (resolution + 1u));
        const u8* bytes = colours->GetVertexData();
        // Cells of 2 are halved to 1 and cells of 254 would give 127, so a single other value
        // betrays a cell taken from past the edge.
        for (u32 v = 0; v < colours->GetVertexCount(); ++v)
            ASSERT_TRUE(bytes[4 * v] == 1 && bytes[4 * v + 3] == 1) << "vertex " << v << ": " << int(bytes[4 * v]);
    }
}

namespace {

// Values a damaged scene file or a hostile script can leave in positions, scales, sizes and ranges.
const float kHostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3e38f, -3e38f, 0.0f, 1e30f};

}  // namespace

// Builds a scene in which positions, scales, sizes, links and selections hold values that are not
// numbers, infinite, huge or out of range, then draws twelve whole frames of it. Each Draw has to
// return true, GL has to report no error, and afterwards the materials and the grid must look as
// usual. The ten object kinds are made for each of the seven values, 70 objects in all, with a
// skinned shape for each value besides.
TEST_F(RendererEditionOverlaysGLTest, HostileSceneDataDrawsAFrameThatLeavesTheMaterialsAndDeviceUsable) {
    Scene* scene = pWorld->pScene;
    E().SetDisplayFilter(0xFFFFFFFFu);
    auto* view = static_cast<ObjectCameraAttributes*>(pCamera->GetAttributes(Object::kTypeCamera));
    view->ComputeMatrices(1.0f, 0);
    pRenderer->oFrustum = view->GetFrustum();

    std::vector<GFXParticleSystem*> systems;
    MeshTestSupport::MeshPtr skinned = EditionWorldTest::CubeMesh(true);
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(skeleton));
    // A loop of parents, a root far off and joints at positions that are not numbers.
    for (const char* name : {"A", "B", "C", "D"}) skeleton->AddEmptyJoint(String(name));
    // Parents are named by the CRC-32 of the joint name. A names B and B names A, so following
    // parents from either never reaches a root; ComputeAbsoluteValues has to end all the same.
    const u32 keyA = Crc32::Compute(String("A")), keyB = Crc32::Compute(String("B"));
    skeleton->GetJointAt(0).iParentKey = keyB;
    skeleton->GetJointAt(1).iParentKey = keyA;
    skeleton->GetJointAt(2).vTranslation = Vector3(kHostile[0], kHostile[1], kHostile[3]);
    skeleton->GetJointAt(3).vTranslation = Vector3(3e38f, -3e38f, 0.0f);
    skeleton->ComputeAbsoluteValues();
    skinned->SetSkeleton(skeleton);
    skeleton->Release();

    // Every kind of object the editor draws, at, and scaled by, each hostile value, selected and visible.
    const u32 kinds[] = {Object::kTypeCamera,    0u,                     Object::kTypeLight,   Object::kTypeSensor,
                         Object::kTypeGroup,     Object::kTypeSfx,       Object::kTypeProjector,
                         Object::kTypeOccluder,  Object::kTypeReflector, Object::kTypeCollider};
    // This is the joint target for the bodies below. It has to exist when the joints are made and
    // is removed from the scene after the loop, which leaves those joints made with an object that
    // has left.
    Object* gone = pWorld->Add(0, Vector3(0, 0, 0));
    for (float v : kHostile) {
        for (u32 kind : kinds) {
            Object* object = pWorld->Add(kind, Vector3(v, v * 0.5f, -v));
            object->iStatusFlags |= Object::kStatusVisible;
            object->oTransform.scale = Vector3(v, 1.0f, v);
            object->oTransform.Update();
            object->UpdateBoundingBox();
            // GetAttributes gives null for a kind without those attributes, so each block below
            // runs only for the objects it fits.
            if (auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight))) {
                light->SetType(v == 0.0f ? GFXLight::kLightTypeDirectional : GFXLight::kLightTypePoint);
                light->fRange = v;
            }
            if (auto* camera = static_cast<ObjectCameraAttributes*>(object->GetAttributes(Object::kTypeCamera))) {
                camera->fFieldOfView = v;
                camera->ComputeMatrices(v, 0);
            }
            if (auto* projector =
                    static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector))) {
                projector->SetPerspFov(v);
                projector->SetClipMin(v);
                projector->SetAspect(v);
            }
            if (auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor))) {
                // The shape is cast from a plain number, so 200 reaches the drawing as well as the
                // small values, and the repeated 1 gives an object two sensors of one shape. The
                // emitter types further down end with 250 in the same way.
                for (u32 shape : {0u, 1u, 2u, 200u, 1u}) {
                    u32 index = 0;
                    ASSERT_TRUE(sensors->CreateSensor(index));
                    sensors->SetSensorShapeTypeAt(index, ObjectSensorShapeType(shape));
                    sensors->SetSensorLocalBoxAt(index, Box(Vector3(v, -v, v), Vector3(-v, v, 0.0f)));
                    sensors->SetSensorActiveAt(index, true);
                }
            }
            if (auto* sfx = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx))) {
                for (u8 type : {u8(GFXParticleSystem::kEmitterTypeCone), u8(GFXParticleSystem::kEmitterTypeSphere),
                                u8(GFXParticleSystem::kEmitterTypeDisc), u8(250)}) {
                    GFXParticleSystem* system = nullptr;
                    ASSERT_TRUE(GFXParticleSystem::Create(system));
                    systems.push_back(system);
                    system->SetEmitterType(GFXParticleSystem::EmitterType(type));
                    system->SetEmitterParam(0, v);
                    system->SetEmitterParam(1, v);
                    ASSERT_NE(sfx->CreateParticleEmitter(system), nullptr);
                }
            }
            if (auto* occluder =
                    static_cast<ObjectOccluderAttributes*>(object->GetAttributes(Object::kTypeOccluder)))
                occluder->AddTriangle(Vector3(v, 0, 0), Vector3(0, v, 0), Vector3(0, 0, v));
            ASSERT_TRUE(object->CreateDYNController());
            DYNController& body = *object->pDYNController;
            // Zero takes the box branch, with one size negative and one huge; the other values,
            // NaN included, become a sphere's radius.
            if (v == 0.0f) body.CreateBoxBody(Vector3(v, -1.0f, 3e38f));
            else body.CreateSphereBody(v);
            ASSERT_TRUE(body.CreateBallJoint(1, gone) && body.CreateHinge2Joint(2, pCamera));
            body.SetBallJointAnchor(1, Vector3(v, v, v));
            body.SetHinge2JointAnchor(2, Vector3(v, 0, 0));
            body.SetHinge2JointAxis1(2, Vector3(0, v, 0));
            object->oBoundingBox = Box(Vector3(v, v, v), Vector3(-v, 0.0f, v));
            object->oBoundingSphere = Sphere(Vector3(v, v, v), v);
            // v == v fails for NaN only. Sector 7 lies past the single sector added further down,
            // and so does 0xFFFFFFFF, so neither index names a sector that could be drawn.
            object->iSector = u32(v == v ? 7u : 0xFFFFFFFFu);
            E().ToggleObjectSelection(object);
        }
        Object* shape = pWorld->AddShape(skinned.get(), Vector3(v, 0, 0));
        shape->iStatusFlags |= Object::kStatusVisible;
        auto* attributes = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
        GFXSkinningData* pose = attributes->GetMeshInstance()->GetSkinningData();
        ASSERT_NE(pose, nullptr);
        // The mesh instance holds a pose of its own. Joint 2 is hung under joint 3, and joint 3
        // under index 0xFE, far past the four joints.
        pose->GetJointAt(2).iParentIndex = 3;
        pose->GetJointAt(3).iParentIndex = 0xFE;
        pose->GetJointAt(1).vPoseTranslation = Vector3(v, v, v);
        E().ToggleObjectSelection(shape);
        EXPECT_TRUE(scene->AddObjectTag(String("tag ") + String(std::to_string(v).c_str()), shape->GetID()));
    }
    ASSERT_TRUE(scene->RemoveObject(gone, true));

    // A terrain of an odd resolution with stale selections, a huge mask and roads of points that coincide or are
    // not numbers; a navigation mesh of such nodes and paths through nodes it no longer has; sectors likewise.
    ASSERT_TRUE(scene->CreateTerrain());
    Terrain& terrain = *scene->pTerrain;
    u32 chunk = 0, layer = 0, roads = 0, road = 0;
    ASSERT_TRUE(terrain.AddChunk(chunk) && terrain.AddMaterialLayer(layer) &&
                terrain.AddChunkMaterialLayerInfluence(chunk, layer) && terrain.AddRoadLayer(roads) &&
                terrain.AddRoadLayerCurveAt(roads, road));
    TerrainMaskMap* mask = terrain.aMaterialLayers[layer].oMasks.Get(chunk);
    ASSERT_TRUE(mask && mask->SetSize(255));
    MeshTestSupport::MeshPtr chunkMesh = Uploaded(GridMesh(8));
    terrain.SetChunkMeshAt(chunk, chunkMesh.get());
    terrain.SetChunkBoundingBoxAt(chunk, Box(Vector3(kHostile[0], 0, 0), Vector3(3e38f, kHostile[1], 0)));
    // Each value goes in twice, which makes neighbouring points that coincide and 14 points in
    // all, 0 to 13. The codes selected below thus name the last point, one past it, a layer and
    // curve that do not exist, and a raw number.
    for (float v : kHostile) {
        ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(roads, road, Vector3(v, 0, v)));
        ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(roads, road, Vector3(v, 0, v)));
    }
    terrain.SetRoadLayerInnerWidthAt(roads, kHostile[0]);
    // Only the first index of this list and the next one exists; the others have nothing behind
    // them.
    for (u32 index : {chunk, 9u, 0xFFFFFFFFu}) E().SetTerrainChunkSelected(index, true, false);
    for (u32 index : {layer, 5u, 0xFFFFFFFFu}) {
        E().SetTerrainMaterialLayerSelected(index, true);
        E().SetTerrainRoadLayerSelected(index, true);
    }
    for (u32 code : {SceneEditionManager::EncodeTerrainRoadPoint(0, 0, 13), SceneEditionManager::EncodeTerrainRoadPoint(0, 0, 14),
                     SceneEditionManager::EncodeTerrainRoadPoint(3, 9, 0), 0xFFFFFFFEu})
        E().SetTerrainRoadPointSelected(code, true);
    SceneNavigationManager* navigation = scene->pNavigationManager;
    for (float v : kHostile) ASSERT_TRUE(navigation->AddNode(Vector3(v, v, v)));
    navigation->aNodes[0].iSelected = 0xFF;
    navigation->aNodes[1].iFlags = 0xFFFF;
    Object* walker = pWorld->Add(0, Vector3(0, 0, 0));
    ASSERT_TRUE(walker->CreateNAVController());
    for (u32 node : {0u, 1u, 2u, 3u}) walker->pNAVController->aPath.Add(node);
    Object* lost = pWorld->Add(0, Vector3(0, 0, 0));
    ASSERT_TRUE(lost->CreateNAVController());
    for (u32 node : {0u, 0xFFFFFFFFu}) lost->pNAVController->aPath.Add(node);
    Array<SceneSectorManager::Sector, 18>& sectors = scene->pSectorManager->aSectors;
    sectors[sectors.AddEmpty(1, true)].oBox = Box(Vector3(kHostile[0], 0, 0), Vector3(3e38f, kHostile[2], 0));

    E().SetGridCellSize(kHostile[0]);
    E().SetMeasureMode(SceneEditionManager::kMeasureModeDistance);
    E().SetMeasureDistanceEnd(Vector3(kHostile[1], 0, 0));
    // The callback adds up the 3D figures queued in each frame, so the test can tell that the
    // drawings were reached and not cut short by an early return.
    u32 queued = 0;
    pManager->RegisterPrepareDrawCallback(
        [](RendererEditionManager* m, void* count) { *static_cast<u32*>(count) += m->Get3DQueries().GetCount(); },
        &queued, 0);
    GLRecorder::Install();
    for (u32 paint : {4u, 1u, 99u}) {
        for (u32 tool : {1u, 2u, 3u}) {
            // The three tools go with chunk sizes 8, 7 and 0: one that matches the chunk's mesh,
            // one that does not divide 32, and one that would be a division by zero if it were
            // used as a divisor.
            terrain.iChunkSize = u8(tool == 1 ? 8 : tool == 2 ? 7 : 0);
            E().SetPaintMode(paint);
            E().SetToolMode(SceneEditionManager::ToolMode(tool));
            oDevice.Clear(true, true, true, 0x000000FFu);
            EXPECT_TRUE(pManager->Draw(scene, pCamera)) << "paint mode " << paint << ", tool " << tool;
            EXPECT_TRUE(oHarness.CheckNoGLError());
        }
    }

    // The active camera's own view turned degenerate: joint names, tags and the axis cross project through it.
    for (float fieldOfView : {kHostile[0], 0.0f, kHostile[1]}) {
        view->fFieldOfView = fieldOfView;
        view->ComputeMatrices(fieldOfView, 0);
        EXPECT_TRUE(pManager->Draw(scene, pCamera));
        EXPECT_TRUE(oHarness.CheckNoGLError());
    }
    // The frames reached the drawings: figures were queued and meshes drawn (some 17 000 and 16 000 here).
    EXPECT_GT(queued, 1000u);
    // Both totals run over the twelve frames, nine from the loops and three with the degenerate
    // view. The limits are far below the usual totals, so a modest change in what is drawn does
    // not fail the test.
    EXPECT_GT(DrawCalls(), 1000u);
    GLRecorder::Uninstall();
    // Afterwards every internal material is as the frame found it, and the device draws as before.
    for (u32 i = 0; i < RendererEditionManager::kInternalMaterialCount; ++i) {
        // The materials are the manager's own and shared by its frames, so an opacity, depth or
        // culling change left behind would carry over into what is drawn next.
        GFXMaterial* material = pManager->GetInternalMaterial(RendererEditionManager::InternalMaterial(i));
        EXPECT_EQ(material->GetOpacity(), 255) << "material " << i;
        EXPECT_EQ(material->GetMaterialFlags() & (GFXMaterial::kFlagDepthWrite | GFXMaterial::kFlagDoubleSided),
                  u32(GFXMaterial::kFlagDepthWrite))
            << "material " << i;
    }
    // The cell size is still NaN and the camera's view still degenerate here, so both are
    // replaced: Look gives the device the orthographic view again. Without the axis option the
    // grid is grey throughout.
    E().SetDisplayFilter(SceneEditionManager::kDisplayGrid);
    E().SetGridCellSize(0.18f);
    E().SetGridCellCount(10);
    Quaternion down;
    down.SetAxisAngle(Vector3(1, 0, 0), 1.5707964f);
    Look(Vector3(0, 5, 0), down);
    pManager->DrawGrid(scene);
    const std::vector<u8> frame = Read();
    int grey = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) grey += Kind(At(frame, x, y)) == "grey";
    EXPECT_GT(grey, 1000) << "the grid still shows after the hostile frames";

    for (GFXParticleSystem* system : systems) system->Release();
}
