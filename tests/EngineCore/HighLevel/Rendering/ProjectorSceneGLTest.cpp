// Projectors on llvmpipe: a map thrown from a projector onto a wall in front of the camera, read back and saved.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ShapeSceneTest {
namespace {

const float kProjectorDistance = 3.0f;
const float kProjectorAngle = 0.2f;  // half angle, radians
const float kWallFront = 0.01f;      // the wall's front face, z
const GFXColor kWallColor = 0x202020FFu;

// The clock the device's scene time is read from while a test holds it, in nanoseconds.
u64 sClockNow = 0;
u64 TestClock() { return sClockNow; }

void DumpFrame(const std::vector<u8>& frame, const char* name) {
    if (const char* folder = std::getenv("VELTANE_FRAME_DUMP"))
        CubeScene::SaveFrame(frame, std::string(folder) + "/" + name);
}

GFXTexture* NewTexture(u16 side, const std::vector<u8>& rgb) {
    GFXTexture* texture = nullptr;
    if (!GFXTexture::CreateEmpty(texture)) return nullptr;
    texture->CreateFromMemory(GFXTexture::kFormatRGB, GFXTexture::kUsageStatic, side, side, rgb.data(), 1, false, 0);
    return texture;
}

GFXTexture* NewPlainTexture(u8 r, u8 g, u8 b) {
    std::vector<u8> rgb;
    for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), {r, g, b});
    return NewTexture(2, rgb);
}

// The cube scene with the cube hidden, a grey wall across the view at z = 0 and a projector 3 in front of it
// looking at it, adding its map.
class ProjectorSceneGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(oCube.Open());
        oCube.pCube->iStatusFlags &= ~Object::kStatusVisible;
        GFXMesh* wallMesh = nullptr;
        ASSERT_TRUE(GFXMesh::Create(wallMesh));
        GFXMeshSubset* subset = wallMesh->CreateSubset();
        ASSERT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(4, 4, 2 * kWallFront), Vector3()));
        wallMesh->ComputeBoundingVolumes();
        pWallMaterial = RendererTest::NewMaterial();
        pWallMaterial->SetEmissiveColor(0x000000FFu);
        // Dark, so that what the projector adds stays below white.
        pWallMaterial->SetAmbientColor(kWallColor);
        pWallMaterial->SetDiffuseColor(kWallColor);
        pWallMaterial->SetSpecularColor(0x000000FFu);
        pWallMaterial->SetDynLightingReceiver(true);
        pWallMaterial->SetUseFog(false);
        Object* wall = oCube.oScene.Add(Object::kTypeShape, Object::kStatusVisible);
        RendererTest::GiveMesh(wall, wallMesh, {pWallMaterial});
        wallMesh->Release();

        pProjector = oCube.oScene.Add(Object::kTypeProjector, Object::kStatusVisible,
                                      Vector3(0.0f, 0.0f, kProjectorDistance));
        Block().SetPerspFov(kProjectorAngle);
        Block().SetClipMax(10.0f);
        Block().SetColor(0xFFFFFFFFu);
        // The adding mode: the map's colour times the projector's colour and opacity comes on top of the wall.
        Block().SetBlendMode(2);
        pProjector->Update(true);
        pQuadrants = NewTexture(8, QuadrantTexels());
        ASSERT_NE(pQuadrants, nullptr);
    }
    void TearDown() override {
        if (pQuadrants) pQuadrants->Release();
        if (pWallMaterial) pWallMaterial->Release();
    }
    ObjectProjectorAttributes& Block() const {
        return *static_cast<ObjectProjectorAttributes*>(pProjector->GetAttributes(Object::kTypeProjector));
    }
    std::vector<u8> Draw(const char* dump) {
        EXPECT_TRUE(oCube.DrawFrame());
        const std::vector<u8> frame = oCube.ReadFrame();
        DumpFrame(frame, dump);
        return frame;
    }
    // The frame pixel of a point on the wall's face, from the camera at (0, 0, 5) with its default angle.
    static const u8* WallPixel(const std::vector<u8>& frame, float x, float y) {
        const double half = (kCameraDistance - kWallFront) * std::tan(0.3839724);
        return CubeScene::PixelAt(frame, u32((x / half + 1.0) * 0.5 * kFrameSize),
                                  u32((y / half + 1.0) * 0.5 * kFrameSize));
    }
    // Where the projector's own matrices put a wall point in its map: (u, v) from 0 to 1 inside the frustum.
    Vector2 MapCoordinates(float x, float y) const {
        const Matrix44 m = Block().oProjectionMatrix * pProjector->oTransform.inverseGlobalMatrix;
        const Vector4 clip = m.TransformVector44(Vector4(Vector3(x, y, kWallFront), 1.0f));
        return Vector2(0.5f * clip.x / clip.w + 0.5f, 0.5f * clip.y / clip.w + 0.5f);
    }
    // The wall point whose map coordinates are (u, v).
    Vector2 WallPointAt(float u, float v) const {
        const float half = (kProjectorDistance - kWallFront) * std::tan(kProjectorAngle);
        return Vector2((2.0f * u - 1.0f) * half, (2.0f * v - 1.0f) * half);
    }
    // How much the projection added to each channel of a wall point, against a frame without projector.
    static std::vector<int> Added(const std::vector<u8>& lit, const std::vector<u8>& plain, float x, float y) {
        const u8* a = WallPixel(lit, x, y);
        const u8* b = WallPixel(plain, x, y);
        return {int(a[0]) - b[0], int(a[1]) - b[1], int(a[2]) - b[2]};
    }

    CubeScene oCube;
    GFXMaterial* pWallMaterial = nullptr;
    Object* pProjector = nullptr;
    GFXTexture* pQuadrants = nullptr;
};

TEST_F(ProjectorSceneGLTest, AQuadrantMapLandsWhereTheFrustumPutsItTintedAndFaded) {
    const std::vector<u8> plain = Draw("projector-none.png");
    Block().SetMapAsTexture(pQuadrants);
    const std::vector<u8> lit = Draw("projector-quadrants.png");

    // Inside the frustum each quadrant's colour is added where the matrices put it; outside nothing changes.
    for (float u : {0.25f, 0.75f}) {
        for (float v : {0.25f, 0.75f}) {
            const Vector2 p = WallPointAt(u, v);
            const Vector2 uv = MapCoordinates(p.x, p.y);
            ASSERT_NEAR(uv.x, u, 1e-3f);
            ASSERT_NEAR(uv.y, v, 1e-3f);
            const u8* colour = kQuadrantColors[QuadrantOf(u, v)];
            const std::vector<int> added = Added(lit, plain, p.x, p.y);
            for (int c = 0; c < 3; ++c) {
                if (colour[c]) EXPECT_GT(added[c], 40) << "u " << u << " v " << v << " channel " << c;
                else EXPECT_LE(added[c], 4) << "u " << u << " v " << v << " channel " << c;
            }
        }
    }
    for (const Vector2& outside : {WallPointAt(-0.2f, 0.5f), WallPointAt(1.2f, 0.5f), WallPointAt(0.5f, 1.25f)}) {
        const std::vector<int> added = Added(lit, plain, outside.x, outside.y);
        EXPECT_EQ(added, (std::vector<int>{0, 0, 0})) << outside.x << ", " << outside.y;
    }

    // A red tint keeps only red of the white quadrant; a quarter opacity adds about a quarter as much.
    const Vector2 white = WallPointAt(0.75f, 0.75f);
    EXPECT_GT(Added(lit, plain, white.x, white.y)[0], 150);
    Block().SetColor(0xFF0000FFu);
    const std::vector<u8> red = Draw("projector-red.png");
    const std::vector<int> tinted = Added(red, plain, white.x, white.y);
    EXPECT_GT(tinted[0], 40);
    EXPECT_LE(tinted[1], 4);
    EXPECT_LE(tinted[2], 4);
    Block().SetColor(0xFFFFFF40u);
    const std::vector<u8> faded = Draw("projector-faded.png");
    const int quarter = Added(faded, plain, white.x, white.y)[0];
    EXPECT_NEAR(quarter, 255 * 0x40 / 255.0, 6.0);
}

TEST_F(ProjectorSceneGLTest, AClipFollowsTimeAndARenderMapShowsWhatItHolds) {
    const std::vector<u8> plain = Draw("projector-none.png");
    const Vector2 centre = WallPointAt(0.5f, 0.5f);

    GFXTextureClip* clip = nullptr;
    ASSERT_TRUE(GFXTextureClip::Create(clip));
    for (GFXTexture* frame : {NewPlainTexture(255, 0, 0), NewPlainTexture(0, 255, 0)}) {
        clip->AddTexture(frame);
        frame->Release();
    }
    Block().SetMapAsTextureClip(clip);
    clip->Release();
    struct Case {
        float fTime;
        int iChannel;  // the frame's colour
        const char* pDump;
    };
    // The scene time is what the device's timer shows when the frame begins.
    const u64 start = 1000000000ull;
    sClockNow = start;
    Timer::SetClockSource(TestClock);
    oCube.oDevice.oTimer.Reset();
    for (const Case& c : {Case{0.25f, 0, "projector-clip-0.png"}, Case{1.75f, 1, "projector-clip-1.png"}}) {
        sClockNow = start + u64(c.fTime * 1e9);
        const std::vector<int> added = Added(Draw(c.pDump), plain, centre.x, centre.y);
        EXPECT_GT(added[c.iChannel], 40) << c.fTime;
        EXPECT_LE(added[1 - c.iChannel], 4) << c.fTime;
    }
    Timer::SetClockSource(nullptr);

    // The render map's colour texture holds a view of the four quadrants; the projector throws that view.
    GFXRenderMap* view = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(view));
    ASSERT_NE(view->GetColorTexture(), nullptr);
    const std::vector<u8> texels = QuadrantTexels();
    ASSERT_TRUE(view->GetColorTexture()->CreateFromMemory(GFXTexture::kFormatRGB, GFXTexture::kUsageStatic, 8, 8,
                                                          texels.data(), 1, false, 0));
    Block().SetMapAsRenderMap(view);
    view->Release();
    const std::vector<u8> shown = Draw("projector-render-map.png");
    for (float u : {0.25f, 0.75f}) {
        for (float v : {0.25f, 0.75f}) {
            const Vector2 p = WallPointAt(u, v);
            const u8* colour = kQuadrantColors[QuadrantOf(u, v)];
            const std::vector<int> added = Added(shown, plain, p.x, p.y);
            for (int c = 0; c < 3; ++c) {
                if (colour[c]) EXPECT_GT(added[c], 40) << "u " << u << " v " << v << " channel " << c;
                else EXPECT_LE(added[c], 4) << "u " << u << " v " << v << " channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace ShapeSceneTest
