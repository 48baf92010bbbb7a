// A HUD panel drawn into a render map from a script, on llvmpipe: the label leaves the screen for the map, the map's
// texture holds it (drawn straight into the texture, or drawn in the frame and copied), a render-map component
// shows the map on screen, and the label comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDevice2DTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

namespace Veltane {
namespace EngineCore {
namespace {

using ::testing::ElementsAre;

const GFXColor kClearColor = 0x305070FFu;
const std::vector<int> kClearPixel = {0x30, 0x50, 0x70, 0xFF};
const std::vector<int> kRed = {0xFF, 0x00, 0x00, 0xFF};

// The label: centre (25 %, 50 %), size 30 % x 40 % of the screen, red, no border.
const char kMakeLabel[] =
    "local h = hud.newComponent(me, hud.kComponentTypeLabel, 'label') "
    "hud.setComponentPosition(h, 25, 50) hud.setComponentSize(h, 30, 40) "
    "hud.setComponentBackgroundColor(h, 255, 0, 0, 255) hud.setComponentBorderColor(h, 0, 0, 0, 0) ";

// Whether the output is drawn into the texture (framebuffer objects) or drawn in the frame and copied.
class HUDOutputGLTest : public Device2DTestSupport::Device2DTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Open(320, 240);
        if (HasFatalFailure()) return;
        if (!GetParam()) oDevice.oCaps.bFramebufferObjects = false;
        Kernel::GetInstance()->pMainRenderTarget = oDevice.GetRenderTarget();
        pRenderer.reset(new Renderer);
        pRenderer->SetDefaultClearColor(kClearColor);
        pMap = static_cast<GFXRenderMap*>(
            oKernelDevice.oFactory.CreatePersistantResource(Resource::kTypeRenderMap, String("panel")));
        ASSERT_NE(pMap, nullptr);
        pHarness.reset(new ScriptAPITest::Harness);
    }
    void TearDown() override {
        pHarness.reset();
        if (pMap) pMap->Release();
        pRenderer.reset();
        Kernel::GetInstance()->pMainRenderTarget = nullptr;
        Device2DTest::TearDown();
    }
    // Runs the text on the object's AI with `me` the current user; returns what it probed.
    std::vector<std::string> Run(const std::string& text) {
        EXPECT_TRUE(pHarness->RunOnObject("local me = application.getCurrentUser() " + text)) << text;
        return pHarness->TakeProbes();
    }
    HUDTree* Tree() const { return pHarness->pLocalUser->GetHUDTree(); }
    // One frame as the kernel draws it, saved for people to look at, read back.
    Device2DTestSupport::Bytes DrawFrame(const std::string& name) {
        Tree()->RunOneFrame(0.0f);
        pRenderer->GetHUDManager()->DrawTree(Tree());
        EXPECT_TRUE(pRenderer->Draw(static_cast<Scene*>(nullptr), true));
        Dump((name + (GetParam() ? "_rtt" : "_copy")).c_str());
        return ReadFrame();
    }
    // The pixel under a point given in percent of the screen.
    std::vector<int> At(const Device2DTestSupport::Bytes& frame, float x, float y) const {
        return Pixel(frame, u32(x * 0.01f * iWidth), u32(y * 0.01f * iHeight));
    }
    // The map's colour texture read back as RGBA, first row first, with its side.
    std::vector<u8> ReadMap(u32& side) const {
        GFXTexture* texture = pMap->GetColorTexture();
        side = texture ? texture->GetWidth() : 0;
        std::vector<u8> texels(size_t(side) * side * 4);
        if (!side) return texels;
        GLCALL(glBindTexture)(GL_TEXTURE_2D, texture->GetDeviceHandle());
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        DeviceGLTestSupport::Direct<void (*)(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage")(
            GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 4);
        GLCALL(glBindTexture)(GL_TEXTURE_2D, 0);
        return texels;
    }

    std::unique_ptr<Renderer> pRenderer;
    std::unique_ptr<ScriptAPITest::Harness> pHarness;
    GFXRenderMap* pMap = nullptr;
};

TEST_P(HUDOutputGLTest, AScriptMovesARedLabelIntoTheMapShowsTheMapAndBringsTheLabelBack) {
    Run(kMakeLabel);
    Device2DTestSupport::Bytes frame = DrawFrame("hud_output_1_label");
    EXPECT_EQ(At(frame, 25, 50), kRed) << "the label on screen";

    EXPECT_THAT(Run("probe(hud.setComponentOffscreenOutput(hud.getComponent(me, 'label'), 'panel'))"),
                ElementsAre("true"));
    frame = DrawFrame("hud_output_2_in_map");
    for (float x : {15.0f, 25.0f, 35.0f}) EXPECT_EQ(At(frame, x, 50), kClearPixel) << "the label left the screen";

    // The map covers the whole HUD space: the label's box is the same fraction of the texture.
    u32 side = 0;
    const std::vector<u8> texels = ReadMap(side);
    ASSERT_GT(side, 0u);
    EXPECT_EQ(side, GetParam() ? u32(GFXRenderMap::kDefaultDesiredSide) : 128u)
        << "the desired side, or the largest power of two the frame holds";
    auto texel = [&](float u, float v) {
        const u8* t = &texels[(size_t(v * side) * side + size_t(u * side)) * 4];
        return std::vector<int>{t[0], t[1], t[2], t[3]};
    };
    for (float u : {0.12f, 0.25f, 0.38f})
        for (float v : {0.32f, 0.5f, 0.68f}) EXPECT_EQ(texel(u, v), kRed) << "inside the label at " << u << "," << v;
    for (float u : {0.05f, 0.45f, 0.75f}) EXPECT_EQ(texel(u, 0.5f), (std::vector<int>{0, 0, 0, 0})) << u;
    EXPECT_EQ(texel(0.25f, 0.25f), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(texel(0.25f, 0.75f), (std::vector<int>{0, 0, 0, 0}));

    // A render-map component over the right half shows the map: the label at a quarter across, half up.
    Run("local r = hud.newComponent(me, hud.kComponentTypeRenderMap, 'shown') "
        "hud.setComponentPosition(r, 75, 50) hud.setComponentSize(r, 40, 40) "
        "hud.setComponentBackgroundColor(r, 0, 0, 0, 0) hud.setComponentBorderColor(r, 0, 0, 0, 0) "
        "hud.setRenderMap(r, 'panel')");
    frame = DrawFrame("hud_output_3_shown");
    EXPECT_EQ(At(frame, 65, 50), kRed) << "the map on screen, the label in it";
    EXPECT_EQ(At(frame, 85, 50), kClearPixel) << "around the label the map is transparent";
    EXPECT_EQ(At(frame, 25, 50), kClearPixel);

    EXPECT_THAT(Run("probe(hud.setComponentOffscreenOutput(hud.getComponent(me, 'label'), ''))"),
                ElementsAre("true"));
    EXPECT_EQ(Tree()->oOffscreenOutputs.GetCount(), 0u) << "the emptied output went";
    EXPECT_EQ(pMap->GetRefCount(), 2u) << "held by the test and the render-map component";
    frame = DrawFrame("hud_output_4_back");
    EXPECT_EQ(At(frame, 25, 50), kRed) << "the label is back on screen";
}

INSTANTIATE_TEST_SUITE_P(Paths, HUDOutputGLTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "IntoTheTexture" : "ByCopy");
                         });

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
