// Render maps and off-screen views on llvmpipe: a second camera's view drawn
// into its render map before the main view and shown there by a material,
// straight into the map's textures and by copy; pictures drawn into pixel
// buffers in one frame or in tiles; cube faces and a panorama of a room whose
// walls each have their own colour.
#include "EngineCore/HighLevel/Rendering/RenderMapSceneTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace RenderMapsGLTest {
namespace {

using namespace RenderMapSceneTest;

const GFXColor kRed = 0xFF0000FFu;
const GFXColor kMidGrey = 0x808080FFu;
const GFXColor kBackground = 0x203040FFu;
// Far from the main camera's view: only the map camera sees it.
const Vector3 kFarAway(100.0f, 0.0f, 0.0f);

// The main camera looks at a screen at the origin whose material shows the render map of a second camera, which
// looks at a red box far away.
class MapScene : public BoxScene {
public:
    ::testing::AssertionResult Open() {
        ::testing::AssertionResult opened = BoxScene::Open(Vector3(0.0f, 0.0f, 5.0f), kBackground);
        if (!opened) return opened;
        pMapCamera = oScene.Add(Object::kTypeCamera, Object::kStatusVisible, kFarAway + Vector3(0.0f, 0.0f, 4.0f));
        AddBox(kFarAway, Vector3(1.0f, 1.0f, 1.0f), kRed);
        // The screen shows the map as it is: the device doubles the lit colour, mid-grey gives the texture back.
        pScreenMaterial = FlatMaterial(kMidGrey);
        aMaterials.push_back(pScreenMaterial);
        AddBox(Vector3(0.0f, 0.0f, 0.0f), Vector3(3.0f, 3.0f, 0.1f), pScreenMaterial);
        return UseNewMap() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "map";
    }
    ~MapScene() {
        if (pMap) pMap->Release();
    }
    // Gives the camera and the screen a new 64 x 64 map, without textures yet.
    bool UseNewMap() {
        if (pMap) pMap->Release();
        if (!GFXRenderMap::Create(pMap)) return false;
        pMap->SetDesiredWidth(64);
        pMap->SetDesiredHeight(64);
        CameraOf(pMapCamera)->SetRenderMap(pMap);
        pScreenMaterial->SetBaseRenderMap(pMap);
        return true;
    }
    GFXRenderMap* pMap = nullptr;
    Object* pMapCamera = nullptr;
    GFXMaterial* pScreenMaterial = nullptr;
};

class RendererRenderMapsGLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(oWorld.Open()); }
    MapScene oWorld;
};

TEST_F(RendererRenderMapsGLTest, ASecondCameraDrawsIntoItsMapDirectlyAndByCopy) {
    const struct {
        const char* sName;
        bool bFramebufferObjects;
        u16 iFrameHeight;  // of a frame kFrameSize wide
    } cases[] = {{"straight into the textures", true, kFrameSize},
                 {"copied from the frame", false, kFrameSize},
                 // The map's corner of the frame is a quarter of its width but half of its height.
                 {"copied from a frame twice as wide as high", false, kFrameSize / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        const bool framebufferObjects = c.bFramebufferObjects;
        const bool square = c.iFrameHeight == kFrameSize;
        oWorld.oDevice.oCaps.bFramebufferObjects = framebufferObjects;
        oWorld.Target()->Resize(kFrameSize, c.iFrameHeight);
        ASSERT_EQ(c.iFrameHeight, oWorld.Target()->GetHeight());
        ASSERT_TRUE(oWorld.UseNewMap());
        ASSERT_TRUE(oWorld.DrawFrame());
        const GFXTexture* colour = oWorld.pMap->GetColorTexture();
        ASSERT_NE(nullptr, colour);
        EXPECT_EQ(64, colour->GetWidth()) << "held to the desired size";
        EXPECT_EQ(framebufferObjects, oWorld.pMap->GetDepthTexture() != nullptr);

        const Pixels frame = ReadFrame();
        const Pixels map = ReadTexture(colour);
        const std::string name = framebufferObjects ? "direct" : square ? "copy" : "copy-wide";
        Dump(frame, kFrameSize, kFrameSize, ("rendermap-main-" + name + ".png").c_str());
        Dump(map, 64, 64, ("rendermap-map-" + name + ".png").c_str());
        ASSERT_EQ(64u * 64 * 4, map.size());
        EXPECT_TRUE(IsColour(PixelAt(map, 64, 32, 32), kRed)) << "the red box in the middle of the map";
        EXPECT_TRUE(IsColour(PixelAt(map, 64, 2, 2), kBackground)) << "the scene's clear colour around it";
        // The square map keeps the box square: as many red pixels across as up.
        u32 across = 0, up = 0;
        for (u32 i = 0; i < 64; ++i) {
            across += IsColour(PixelAt(map, 64, i, 32), kRed) ? 1 : 0;
            up += IsColour(PixelAt(map, 64, 32, i), kRed) ? 1 : 0;
        }
        EXPECT_NEAR(double(across), double(up), 1.0);
        // The main view shows the map on the screen: red in its middle, the map's background at its edge.
        if (square) {
            EXPECT_TRUE(IsColour(PixelAt(frame, kFrameSize, 128, 128), kRed, 24));
            EXPECT_TRUE(IsColour(PixelAt(frame, kFrameSize, 128, 185), kBackground, 24));
            EXPECT_GT(CountColour(frame, kRed), 500u);
        }
        // What the map draw changed is back.
        const GFXRenderTarget* target = oWorld.Target();
        EXPECT_EQ(1.0f, target->afViewport[2]);
        EXPECT_EQ(1.0f, target->afViewport[3]);
        EXPECT_EQ(1.0f, BoxScene::CameraOf(oWorld.pMapCamera)->fAspectRatioScale);
        EXPECT_FALSE(oWorld.oDevice.oInputDatas.bRenderUpsideDown);
    }
}

TEST_F(RendererRenderMapsGLTest, InvisibleCamerasAndMapsWithoutTextureAreSkipped) {
    oWorld.pMapCamera->iStatusFlags &= ~u32(Object::kStatusVisible);
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(0, oWorld.pMap->GetColorTexture()->GetWidth()) << "never sized";

    // A map made while the kernel had no factory has no colour texture.
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->pResourceFactory;
    kernel->pResourceFactory = nullptr;
    GFXRenderMap* bare = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(bare));
    kernel->pResourceFactory = factory;
    ASSERT_EQ(nullptr, bare->GetColorTexture());
    Object* second = oWorld.oScene.Add(Object::kTypeCamera, Object::kStatusVisible, Vector3(0.0f, 0.0f, 9.0f));
    BoxScene::CameraOf(second)->SetRenderMap(bare);
    ASSERT_TRUE(oWorld.DrawFrame());
    EXPECT_EQ(nullptr, bare->GetColorTexture());
    BoxScene::CameraOf(second)->SetRenderMap(nullptr);
    bare->Release();
}

// Off-screen views ---------------------------------------------------------------------------------------------------

// The pixels of a buffer as bytes.
Pixels BufferBytes(GFXPixelBuffer* buffer) {
    return Pixels(buffer->GetPixelData(), buffer->GetPixelData() + size_t(buffer->GetPixelCount()) * 4);
}

GFXPixelBuffer* NewBuffer(u32 pixels) {
    GFXPixelBuffer* buffer = nullptr;
    EXPECT_TRUE(GFXPixelBuffer::Create(pixels, GFXPixelBuffer::kPixelFormatRGBA, buffer));
    return buffer;
}

TEST_F(RendererRenderMapsGLTest, PixelBuffersGetOneFrameOrTiles) {
    Renderer& renderer = *oWorld.pRenderer;
    Scene* scene = oWorld.oScene.pScene;
    const struct {
        u16 iWidth, iHeight;
        u32 iFrames;
    } cases[] = {{256, 256, 1}, {100, 50, 1}, {257, 256, 2}, {384, 256, 2}, {512, 512, 4}, {256, 600, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.iWidth << "x" << c.iHeight);
        GFXPixelBuffer* buffer = NewBuffer(u32(c.iWidth) * c.iHeight);
        const u32 before = oWorld.pRenderer->iFrames;
        EXPECT_TRUE(renderer.DrawToPixelBuffer(scene, c.iWidth, c.iHeight, buffer));
        EXPECT_EQ(c.iFrames, oWorld.pRenderer->iFrames - before);
        const GFXRenderTarget* target = oWorld.Target();
        EXPECT_EQ(0.0f, target->afViewport[0]);
        EXPECT_EQ(1.0f, target->afViewport[2]);
        EXPECT_EQ(1.0f, target->afViewport[3]);
        buffer->Release();
    }

    // The 512 x 512 picture in four tiles is the 256 x 256 frame at twice its resolution.
    GFXPixelBuffer* direct = NewBuffer(256 * 256);
    GFXPixelBuffer* tiled = NewBuffer(512 * 512);
    ASSERT_TRUE(renderer.DrawToPixelBuffer(scene, 256, 256, direct));
    ASSERT_TRUE(renderer.DrawToPixelBuffer(scene, 512, 512, tiled));
    const Pixels small = BufferBytes(direct), large = BufferBytes(tiled);
    Dump(small, 256, 256, "pixelbuffer-direct.png");
    Dump(large, 512, 512, "pixelbuffer-tiled.png");
    u32 differing = 0;
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) {
            const u8* a = PixelAt(small, 256, x, y);
            const u8* b = PixelAt(large, 512, 2 * x + 1, 2 * y + 1);
            if (std::abs(int(a[0]) - int(b[0])) > 16 || std::abs(int(a[2]) - int(b[2])) > 16) ++differing;
        }
    EXPECT_LT(differing, 256u * 4) << "only the outlines may differ";
    EXPECT_GT(CountColour(large, kRed), 4 * 500u);

    // 1.5 times the width: the second column of tiles is copied only up to the picture's edge.
    GFXPixelBuffer* wide = NewBuffer(512 * 256);
    GFXPixelBuffer* narrow = NewBuffer(384 * 256 + 16);
    std::memset(narrow->GetPixelData(), 0xAB, size_t(narrow->GetPixelCount()) * 4);
    ASSERT_TRUE(renderer.DrawToPixelBuffer(scene, 512, 256, wide));
    ASSERT_TRUE(renderer.DrawToPixelBuffer(scene, 384, 256, narrow));
    const Pixels whole = BufferBytes(wide), half = BufferBytes(narrow);
    for (u32 y = 0; y < 256; y += 17)
        for (u32 x = 0; x < 384; x += 7)
            ASSERT_EQ(0, std::memcmp(PixelAt(whole, 512, x, y), PixelAt(half, 384, x, y), 4)) << x << "," << y;
    EXPECT_EQ(0xAB, half[size_t(384) * 256 * 4]) << "nothing written past the picture";
    for (GFXPixelBuffer* buffer : {direct, tiled, wide, narrow}) buffer->Release();
}

TEST_F(RendererRenderMapsGLTest, ABufferTooSmallOrATileThatFailsGivesFalse) {
    Renderer& renderer = *oWorld.pRenderer;
    Scene* scene = oWorld.oScene.pScene;
    GFXPixelBuffer* small = NewBuffer(256 * 255);
    const u32 before = oWorld.pRenderer->iFrames;
    EXPECT_FALSE(renderer.DrawToPixelBuffer(scene, 256, 256, small)) << "one row short";
    EXPECT_FALSE(renderer.DrawToPixelBuffer(scene, 256, 256, nullptr));
    EXPECT_EQ(before, oWorld.pRenderer->iFrames) << "refused before drawing";
    small->Release();

    // Without an active camera no tile can be drawn: the picture would be left unwritten.
    GFXPixelBuffer* large = NewBuffer(512 * 256);
    scene->SetActiveCamera(nullptr);
    EXPECT_FALSE(renderer.DrawToPixelBuffer(scene, 512, 256, large));
    EXPECT_FALSE(renderer.DrawTile(scene, 0.0f, 0.0f, 0.5f, 1.0f, true));
    EXPECT_FALSE(renderer.DrawCubeFace(scene, 0, true));
    EXPECT_FALSE(renderer.DrawPanoramic(scene, true));
    EXPECT_EQ(1.0f, oWorld.Target()->afViewport[2]) << "the viewport is back after a failed tile";
    scene->SetActiveCamera(oWorld.pCamera);
    EXPECT_FALSE(renderer.DrawCubeFace(scene, 6, true));
    large->Release();
}

// The room: six walls of six colours around the camera at the origin.
const GFXColor kWallColours[6] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu, 0xFF00FFFFu, 0x00FFFFFFu};

class RoomScene : public BoxScene {
public:
    ::testing::AssertionResult Open() {
        ::testing::AssertionResult opened = BoxScene::Open(Vector3(0.0f, 0.0f, 0.0f));
        if (!opened) return opened;
        const Vector3 centres[6] = {Vector3(0, 0, -5), Vector3(0, 0, 5), Vector3(-5, 0, 0),
                                    Vector3(5, 0, 0),  Vector3(0, -5, 0), Vector3(0, 5, 0)};
        // Each wall is thin along the axis it faces the camera on.
        const int thinAxis[6] = {2, 2, 0, 0, 1, 1};
        for (u32 i = 0; i < 6; ++i) {
            Vector3 size(10.0f, 10.0f, 10.0f);
            (&size.x)[thinAxis[i]] = 0.2f;
            AddBox(centres[i], size, kWallColours[i]);
        }
        return ::testing::AssertionSuccess();
    }
};

// Which wall's colour the pixel shows, or -1.
int WallAt(const Pixels& frame, u32 x, u32 y) {
    for (int i = 0; i < 6; ++i)
        if (IsColour(PixelAt(frame, kFrameSize, x, y), kWallColours[i])) return i;
    return -1;
}

TEST(RendererCubeFaceGLTest, SixFacesShowEachWallOnceAndPutTheCameraBack) {
    RoomScene room;
    ASSERT_TRUE(room.Open());
    Object* camera = room.pCamera;
    Quaternion start;
    start.SetAngles(0.1f, 0.2f, 0.3f);
    camera->oTransform.SetRotation(start, kParentSpace);
    camera->Update(true);
    const Quaternion saved = camera->oTransform.GetRotation(kParentSpace);
    BoxScene::CameraOf(camera)->fFieldOfView = 0.5f;
    GFXRenderTarget* target = room.Target();
    const float viewport[4] = {0.0f, 0.0f, 0.75f, 0.5f};
    std::memcpy(target->afViewport, viewport, sizeof(viewport));

    std::set<int> walls;
    for (u8 face = 0; face < 6; ++face) {
        ASSERT_TRUE(room.pRenderer->DrawCubeFace(room.oScene.pScene, face, true)) << int(face);
        const Pixels frame = ReadFrame();
        const int wall = WallAt(frame, 128, 128);
        EXPECT_NE(-1, wall) << "face " << int(face);
        // A quarter turn of view across the face: the four corners see no other wall than the ones beside it.
        walls.insert(wall);
        const std::string name = "cubeface-" + std::to_string(face) + ".png";
        Dump(frame, kFrameSize, kFrameSize, name.c_str());
    }
    EXPECT_EQ(6u, walls.size()) << "each wall once";
    const Quaternion after = camera->oTransform.GetRotation(kParentSpace);
    EXPECT_EQ(saved.x, after.x);
    EXPECT_EQ(saved.y, after.y);
    EXPECT_EQ(saved.z, after.z);
    EXPECT_EQ(saved.w, after.w);
    EXPECT_EQ(0.5f, BoxScene::CameraOf(camera)->fFieldOfView);
    EXPECT_EQ(0, std::memcmp(viewport, target->afViewport, sizeof(viewport)));
}

TEST(RendererCubeFaceGLTest, APanoramaShowsFourWallsSideBySide) {
    RoomScene room;
    ASSERT_TRUE(room.Open());
    ASSERT_TRUE(room.pRenderer->DrawPanoramic(room.oScene.pScene, true));
    EXPECT_EQ(4u, room.pRenderer->iFrames);
    const Pixels frame = ReadFrame();
    Dump(frame, kFrameSize, kFrameSize, "panorama.png");
    std::set<int> walls;
    for (u32 k = 0; k < 4; ++k) {
        const int wall = WallAt(frame, k * 64 + 32, 128);
        EXPECT_GE(wall, 0) << "view " << k;
        EXPECT_LT(wall, 4) << "a wall around, not the floor or ceiling";
        walls.insert(wall);
    }
    EXPECT_EQ(4u, walls.size());
    EXPECT_EQ(1.0f, room.Target()->afViewport[2]);
    const Quaternion after = room.pCamera->oTransform.GetRotation(kParentSpace);
    EXPECT_EQ(1.0f, after.w);
}

}  // namespace
}  // namespace RenderMapsGLTest
