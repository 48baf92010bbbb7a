// A list's rows on llvmpipe through the renderer's frame: bands in the even, odd and selected colours, and a top
// band cut in half by the scroll position.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDevice2DTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace {

using Device2DTestSupport::Device2DTest;

const u16 kListWidth = 320, kListHeight = 240;
// Opaque row colours of channels below 128: the device draws such half-scale colours doubled.
const GFXColor kEven = 0x102030FFu, kOdd = 0x302010FFu, kSelected = 0x103818FFu;

// What the frame shows of a half-scale colour's channel.
int Shown(GFXColor colour, int channel) { return std::min(255, 2 * int((colour >> (24 - 8 * channel)) & 0xFF)); }

class RendererHUDListGLTest : public Device2DTest {
protected:
    void Start() {
        Open(kListWidth, kListHeight);
        if (HasFatalFailure()) return;
        Kernel::GetInstance()->pMainRenderTarget = oDevice.GetRenderTarget();
        pRenderer.reset(new Renderer);
        pRenderer->SetDefaultClearColor(0x000000FFu);
        pTree = new HUDTree;
        // A list over the whole screen, without a background or border of its own: rows of 30 pixels.
        pList = pTree->CreateElement(HUDElement::kTypeList, nullptr);
        pList->oPosition = Vector2(0.0f, 0.0f);
        pList->oSize = Vector2(2.0f, 2.0f);
        pList->oBackgroundColor = 0;
        pList->oBorderColor = 0;
        pList->ListSetItemsBackgroundColorEven(kEven);
        pList->ListSetItemsBackgroundColorOdd(kOdd);
        pList->ListSetItemsBackgroundColorSelected(kSelected);
    }
    void TearDown() override {
        if (pTree) pTree->Release();
        pRenderer.reset();
        Kernel::GetInstance()->pMainRenderTarget = nullptr;
        Device2DTest::TearDown();
    }
    Device2DTestSupport::Bytes DrawFrame(const char* dumpName) {
        pRenderer->GetHUDManager()->DrawTree(pTree);
        EXPECT_TRUE(pRenderer->Draw(static_cast<Scene*>(nullptr), true));
        Dump(dumpName);
        return ReadFrame();
    }
    // Expects the colour at a pixel row counted from the top, in the items area.
    void ExpectBand(const Device2DTestSupport::Bytes& frame, int rowFromTop, GFXColor colour, const std::string& what) {
        const std::vector<int> pixel = Pixel(frame, 100, u32(kListHeight - 1 - rowFromTop));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], Shown(colour, c), 1) << what << " at row " << rowFromTop;
    }

    std::unique_ptr<Renderer> pRenderer;
    HUDTree* pTree = nullptr;
    HUDElement* pList = nullptr;
};

TEST_F(RendererHUDListGLTest, FourRowsInTheirColoursWithTheSecondSelected) {
    Start();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 4; ++i) pList->ListAddItem(String(), nullptr);
    pList->ListSelectItemAt(1, true);
    const Device2DTestSupport::Bytes frame = DrawFrame("hud_list_rows");
    const GFXColor colours[4] = {kEven, kSelected, kEven, kOdd};
    for (int k = 0; k < 4; ++k) {
        // Each band spans 30 pixel rows; one row in from either edge is the band's own colour.
        ExpectBand(frame, 30 * k + 1, colours[k], "band " + std::to_string(k) + " top");
        ExpectBand(frame, 30 * k + 15, colours[k], "band " + std::to_string(k));
        ExpectBand(frame, 30 * k + 28, colours[k], "band " + std::to_string(k) + " bottom");
    }
    const std::vector<int> below = Pixel(frame, 100, u32(kListHeight - 1 - 125));
    EXPECT_EQ(below[0] + below[1] + below[2], 0) << "under the last row the clear colour shows";
}

TEST_F(RendererHUDListGLTest, ScrolledHalfARowTheTopBandIsHalfTall) {
    Start();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 16; ++i) pList->ListAddItem(String(), nullptr);
    // Sixteen rows make two list heights: the range is 0.5, and 1/32 scrolls half a row.
    pList->ListSetVScrollPos(1.0f / 32.0f);
    const Device2DTestSupport::Bytes frame = DrawFrame("hud_list_scrolled");
    ExpectBand(frame, 1, kEven, "the first band");
    ExpectBand(frame, 13, kEven, "the first band's end");
    ExpectBand(frame, 17, kOdd, "the second band");
    ExpectBand(frame, 43, kOdd, "the second band's end");
    ExpectBand(frame, 47, kEven, "the third band");
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
