// The HUD over the lit cube on llvmpipe: a label above it and a button across
// its lower edge, then a full-screen element that hides it.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/ShapeSceneTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ShapeSceneTest {
namespace {

const u8 kCubeClear[3] = {0x20, 0x30, 0x40};

class HUDOverCubeGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(oCube.Open());
        Kernel::GetInstance()->pMainRenderTarget = oCube.oDevice.GetRenderTarget();
        pTree = new HUDTree;
        // Every glyph an opaque white block: the text's pixels are the white ones.
        const std::vector<u8> white(64 * 64 * 4, 255);
        ASSERT_TRUE(GFXTexture::CreateEmpty(pGlyphs));
        ASSERT_TRUE(pGlyphs->CreateFromMemory(GFXTexture::kFormatRGBA, GFXTexture::kUsageStatic, 64, 64, white.data(),
                                              1, false, 0));
        ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeTexture, pFont));
        pFont->StaticFontSetTexture(pGlyphs);
        pTree->SetDefaultFont(pFont);
    }
    void TearDown() override {
        if (pTree) pTree->Release();
        if (pFont) pFont->Release();
        if (pGlyphs) pGlyphs->Release();
        Kernel::GetInstance()->pMainRenderTarget = nullptr;
    }
    // An element as the hud commands make it: position and size in percent of the screen.
    HUDElement* Add(HUDElement::Type type, float x, float y, float w, float h) {
        HUDElement* element = pTree->CreateElement(type, nullptr);
        element->oPosition = Vector2(x * 0.02f - 1.0f, y * 0.02f - 1.0f);
        element->oSize = Vector2(w * 0.02f, h * 0.02f);
        return element;
    }
    // One frame as the kernel draws it: the tree queued, then the renderer's frame of the scene.
    std::vector<u8> DrawFrame(const char* dumpName) {
        pTree->RunOneFrame(0.0f);
        oCube.pRenderer->GetHUDManager()->DrawTree(pTree);
        EXPECT_TRUE(oCube.DrawFrame());
        const std::vector<u8> frame = oCube.ReadFrame();
        if (const char* folder = std::getenv("VELTANE_FRAME_DUMP"))
            CubeScene::SaveFrame(frame, std::string(folder) + "/" + dumpName + ".png");
        return frame;
    }
    static bool IsClear(const u8* p) { return p[0] == 0x20 && p[1] == 0x30 && p[2] == 0x40; }

    CubeScene oCube;
    HUDTree* pTree = nullptr;
    GFXTexture* pGlyphs = nullptr;
    GFXFont* pFont = nullptr;
};

TEST_F(HUDOverCubeGLTest, TheCubeUnderALabelAndAButton) {
    ASSERT_TRUE(oCube.DrawFrame());
    const std::vector<u8> cubeOnly = oCube.ReadFrame();
    // The cube's lower edge on the frame, from its projected corners.
    double bottom = kFrameSize;
    for (u32 c = 0; c < 8; ++c) {
        const ScreenPoint p =
            ProjectCubePoint(Vector3((c & 1) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 4) ? 0.5f : -0.5f));
        bottom = std::min(bottom, p.y);
    }
    HUDElement* label = Add(HUDElement::kTypeLabel, 50.0f, 90.0f, 60.0f, 10.0f);
    label->SetText(String("SCORE"));
    HUDElement* button = Add(HUDElement::kTypeButton, 50.0f, float(bottom / kFrameSize * 100.0), 30.0f, 12.0f);
    button->SetText(String("OK"));
    button->oBackgroundColor = 0x3366CCFFu;
    const std::vector<u8> frame = DrawFrame("hud-over-cube");

    // The label spans columns 51 to 204 and rows 218 to 243 (from the bottom), over the clear colour: its
    // half-scale grey 0x44 is drawn as 0x88, at alpha 0xCC x 0.8 = 163.
    for (u32 x : {56u, 120u, 200u}) {
        const u8* pixel = CubeScene::PixelAt(frame, x, 221);
        for (int c = 0; c < 3; ++c) {
            const int expected = int(std::lround(0x88 * 163.0 / 255.0 + kCubeClear[c] * 92.0 / 255.0));
            EXPECT_NEAR(pixel[c], expected, 1) << x << " channel " << c;
        }
    }
    // Its text: white blocks inside its box, none beside it on its rows.
    u32 textPixels = 0;
    for (u32 y = 212; y < kFrameSize; ++y) {
        for (u32 x = 0; x < kFrameSize; ++x) {
            const u8* p = CubeScene::PixelAt(frame, x, y);
            if (p[0] < 250 || p[1] < 250 || p[2] < 250) continue;
            EXPECT_TRUE(x > 51 && x < 204 && y > 218 && y < 243) << "text outside the label at " << x << "," << y;
            ++textPixels;
        }
    }
    EXPECT_GT(textPixels, 50u);

    // The button (columns 90 to 166, 15 rows either side of the edge) is opaque over the cube: wherever the cube
    // showed, only its colour or its text shows now. Away from the HUD the cube is as it was.
    u32 overCube = 0, elsewhere = 0;
    for (u32 y = 0; y < 210; ++y) {
        for (u32 x = 0; x < kFrameSize; ++x) {
            const u8* before = CubeScene::PixelAt(cubeOnly, x, y);
            const u8* after = CubeScene::PixelAt(frame, x, y);
            const bool inButton = x > 91 && x < 165 && std::fabs(double(y) + 0.5 - bottom) < 14.0;
            const bool nearButton = x > 87 && x < 169 && std::fabs(double(y) + 0.5 - bottom) < 18.0;
            if (inButton && !IsClear(before)) {
                const bool text = after[0] > 250 && after[1] > 250 && after[2] > 250;
                EXPECT_TRUE(text || (after[0] == 0x66 && after[1] == 0xCC && after[2] == 0xFF)) << x << "," << y;
                ++overCube;
            } else if (!nearButton) {
                elsewhere += std::memcmp(before, after, 3) != 0;
            }
        }
    }
    EXPECT_GT(overCube, 100u) << "the button lies across the cube";
    EXPECT_EQ(elsewhere, 0u);
}

TEST_F(HUDOverCubeGLTest, AFullScreenOpaqueElementHidesTheCube) {
    HUDElement* cover = Add(HUDElement::kTypePicture, 50.0f, 50.0f, 100.0f, 100.0f);
    cover->oBackgroundColor = 0x102030FFu;
    cover->oBorderColor = 0;
    const std::vector<u8> frame = DrawFrame("hud-covers-cube");
    for (u32 y = 0; y < kFrameSize; y += 5)
        for (u32 x = 0; x < kFrameSize; x += 5) {
            const u8* p = CubeScene::PixelAt(frame, x, y);
            ASSERT_TRUE(p[0] == 0x20 && p[1] == 0x40 && p[2] == 0x60) << x << "," << y;
        }
    // A shape not drawn leaves no render list behind: the camera's view was skipped.
    EXPECT_EQ(oCube.pRenderer->aShapeRenderInfos.GetCount(), 0u);
}

}  // namespace
}  // namespace ShapeSceneTest
