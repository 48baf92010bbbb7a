// The renderer's shape drawing on llvmpipe: a lit, textured cube.
#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ShapeSceneTest {
namespace {

// A pixel's distance from the expected colour, the largest over red, green and blue.
int ColorDistance(const u8* pixel, const int expected[3]) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(pixel[c]) - expected[c]));
    return worst;
}

bool IsClearColor(const u8* pixel) {
    return pixel[0] == 0x20 && pixel[1] == 0x30 && pixel[2] == 0x40 && pixel[3] == 0xFF;
}

// Writes the frame where VELTANE_FRAME_DUMP points, for a person to look at.
void DumpFrame(const std::vector<u8>& frame, const char* name) {
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP"))
        CubeScene::SaveFrame(frame, std::string(folder) + "/" + name);
}

class ShapeDrawingGLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(oCube.Open()); }
    CubeScene oCube;
};

TEST_F(ShapeDrawingGLTest, ALitTexturedCube) {
    ASSERT_TRUE(oCube.DrawFrame());
    const std::vector<u8> frame = oCube.ReadFrame();
    DumpFrame(frame, "shape-cube.png");

    // The corners keep the clear colour exactly.
    for (u32 corner = 0; corner < 4; ++corner) {
        const u32 x = (corner & 1) ? kFrameSize - 1 : 0, y = (corner & 2) ? kFrameSize - 1 : 0;
        EXPECT_TRUE(IsClearColor(CubeScene::PixelAt(frame, x, y))) << "corner " << x << ", " << y;
    }

    // The silhouette covers the projected corners' bounds, within 2 pixels.
    double minX = kFrameSize, minY = kFrameSize, maxX = 0, maxY = 0;
    for (u32 c = 0; c < 8; ++c) {
        const ScreenPoint p = ProjectCubePoint(
            Vector3((c & 1) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 4) ? 0.5f : -0.5f));
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    int seenMinX = kFrameSize, seenMinY = kFrameSize, seenMaxX = -1, seenMaxY = -1;
    u32 magenta = 0;
    for (u32 y = 0; y < kFrameSize; ++y) {
        for (u32 x = 0; x < kFrameSize; ++x) {
            const u8* pixel = CubeScene::PixelAt(frame, x, y);
            if (pixel[0] > 200 && pixel[1] < 60 && pixel[2] > 200) ++magenta;
            if (IsClearColor(pixel)) continue;
            seenMinX = std::min(seenMinX, int(x)), seenMaxX = std::max(seenMaxX, int(x));
            seenMinY = std::min(seenMinY, int(y)), seenMaxY = std::max(seenMaxY, int(y));
        }
    }
    EXPECT_NEAR(seenMinX, minX, 2.0);
    EXPECT_NEAR(seenMaxX + 1, maxX, 2.0);
    EXPECT_NEAR(seenMinY, minY, 2.0);
    EXPECT_NEAR(seenMaxY + 1, maxY, 2.0);
    EXPECT_EQ(magenta, 0u) << "no subset falls back to the missing-material colour";

    // On every face turned to the camera each quadrant shows its colour, lit by ambient + N.L.
    u32 facesSeen = 0;
    for (const CubeFace& face : CubeFaces()) {
        const Vector3 normal = TurnCubeDirection(face.vNormal);
        const Vector3 centre = TurnCubeDirection(face.vNormal * 0.5f);
        const Vector3 toEye = Vector3(0.0f, 0.0f, kCameraDistance) - centre;
        if (normal.Dot(toEye) <= 0.0f) continue;
        ++facesSeen;
        const float light = FaceLight(normal);
        for (float u : {0.25f, 0.75f}) {
            for (float v : {0.25f, 0.75f}) {
                const ScreenPoint p = ProjectCubePoint(FacePoint(face, u, v));
                const u8* colour = kQuadrantColors[QuadrantOf(u, v)];
                const int expected[3] = {int(colour[0] * light), int(colour[1] * light), int(colour[2] * light)};
                const u8* pixel = CubeScene::PixelAt(frame, u32(p.x), u32(p.y));
                EXPECT_LE(ColorDistance(pixel, expected), 4)
                    << "face " << face.vNormal.x << "," << face.vNormal.y << "," << face.vNormal.z << " at u " << u
                    << " v " << v << ": " << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2])
                    << " expected " << expected[0] << " " << expected[1] << " " << expected[2];
            }
        }
    }
    EXPECT_EQ(facesSeen, 3u);

    // The next frame of the same scene is the same picture.
    ASSERT_TRUE(oCube.DrawFrame());
    EXPECT_TRUE(oCube.ReadFrame() == frame) << "a second frame differs";
}

// Cubes that differ from the first only in their place send GL their model-view and their draw, nothing more:
// the light's direction, which a place cannot turn, stays as sent. (The first draw of a frame may also bring back
// state the frame's other drawing changed.)
TEST_F(ShapeDrawingGLTest, CubesMovedBesideTheFirstSendOnlyTheirModelViewAndDraw) {
    for (const float x : {-0.75f, 0.75f}) {
        Object* cube = oCube.oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(x, 0.0f, 0.0f));
        cube->oTransform.SetRotation(CubeRotation(), kGlobalSpace);
        RendererTest::GiveMesh(cube, oCube.pMesh, {oCube.pMaterial});
    }
    ASSERT_TRUE(oCube.DrawFrame());
    Veltane::Testing::GLRecorder::Install();
    ASSERT_TRUE(oCube.DrawFrame());
    const std::vector<std::string> calls = Veltane::Testing::GLRecorder::GetCalls();
    Veltane::Testing::GLRecorder::Uninstall();
    std::vector<size_t> draws;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind("glDrawRangeElements", 0) == 0 || calls[i].rfind("glDrawElements", 0) == 0) draws.push_back(i);
    ASSERT_EQ(draws.size(), 3u) << ::testing::PrintToString(calls);
    std::vector<std::string> between;
    for (size_t i = draws[1] + 1; i < draws[2]; ++i) between.push_back(calls[i].substr(0, calls[i].find('(')));
    EXPECT_EQ(between, (std::vector<std::string>{"glLoadMatrixf"}));
}

TEST_F(ShapeDrawingGLTest, ASubsetWithoutMaterialShowsMagenta) {
    RendererTest::GiveMesh(oCube.pCube, oCube.pMesh, {nullptr});
    ASSERT_TRUE(oCube.DrawFrame());
    const std::vector<u8> frame = oCube.ReadFrame();
    DumpFrame(frame, "shape-cube-no-material.png");
    const ScreenPoint centre = ProjectCubePoint(Vector3(0.0f, 0.0f, 0.0f));
    const u8* pixel = CubeScene::PixelAt(frame, u32(centre.x), u32(centre.y));
    // Magenta emission, with a little of the scene's light on the stand-in's default colours.
    EXPECT_EQ(int(pixel[0]), 255);
    EXPECT_LT(int(pixel[1]), 32);
    EXPECT_EQ(int(pixel[2]), 255);
}

}  // namespace
}  // namespace ShapeSceneTest
