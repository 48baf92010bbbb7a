// Render maps on a real device: the square power-of-two side a frame buffer
// gives them, held to the desired size, and the depth render buffer that
// comes along where the device draws into textures.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDevice2DTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace RenderMapGLTest {
namespace {

class GFXRenderMapGLTest : public Device2DTestSupport::Device2DTest {
protected:
    void SetUp() override { Open(16, 16); }
};

TEST_F(GFXRenderMapGLTest, TheSideIsTheSmallerPowerOfTwoHeldToTheDesiredSize) {
    const struct {
        u16 iWidth, iHeight, iDesiredWidth, iDesiredHeight, iSide;
    } cases[] = {
        {320, 240, 256, 256, 128},    // 256 and 128: the smaller
        {3000, 3000, 256, 256, 256},  // held to the desired size
        {1000, 1000, 64, 512, 64},    // the smaller desired side wins
        {512, 512, 100, 100, 100},    // the desired size is not rounded
        {0, 0, 256, 256, 1},          // no size gives 1
        {64, 64, 256, 256, 64},       // a power of two stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.iWidth << "x" << c.iHeight << " desired " << c.iDesiredWidth << "x"
                                          << c.iDesiredHeight);
        GFXRenderMap* map = nullptr;
        ASSERT_TRUE(GFXRenderMap::Create(map));
        map->SetDesiredWidth(c.iDesiredWidth);
        map->SetDesiredHeight(c.iDesiredHeight);
        LogCapture log;
        ASSERT_TRUE(map->AdjustSizeToFrameBuffer(c.iWidth, c.iHeight));
        EXPECT_EQ(c.iSide, map->GetColorTexture()->GetWidth());
        EXPECT_EQ(c.iSide, map->GetColorTexture()->GetHeight());
        EXPECT_EQ(u32(GFXTexture::kUsageRenderTarget), map->GetColorTexture()->GetUsage());
        char text[96];
        std::snprintf(text, sizeof(text), "Resized RenderMap : %dx%d (desired : %dx%d)", c.iSide, c.iSide,
                      c.iDesiredWidth, c.iDesiredHeight);
        EXPECT_NE(-1, log.Find(text));
        ASSERT_NE(nullptr, map->GetDepthTexture());
        EXPECT_EQ(u32(GFXTexture::kUsageRenderBuffer), map->GetDepthTexture()->GetUsage());
        EXPECT_EQ(c.iSide, map->GetDepthTexture()->GetWidth());
        // The same side again changes nothing.
        log.Clear();
        const u32 colourName = map->GetColorTexture()->GetDeviceHandle();
        EXPECT_TRUE(map->AdjustSizeToFrameBuffer(c.iWidth, c.iHeight));
        EXPECT_EQ(colourName, map->GetColorTexture()->GetDeviceHandle());
        EXPECT_TRUE(log.GetLines().empty());
        map->Release();
    }
}

TEST_F(GFXRenderMapGLTest, WithoutFramebufferObjectsThereIsNoDepthBuffer) {
    GFXRenderMap* map = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(map));
    EXPECT_EQ(GFXRenderMap::kDefaultDesiredSide, map->GetDesiredWidth());
    oDevice.oCaps.bFramebufferObjects = false;
    EXPECT_TRUE(map->AdjustSizeToDesiredSize());
    oDevice.oCaps.bFramebufferObjects = true;
    EXPECT_EQ(GFXRenderMap::kDefaultDesiredSide, map->GetColorTexture()->GetWidth());
    EXPECT_EQ(nullptr, map->GetDepthTexture());
    map->Release();
}

}  // namespace
}  // namespace RenderMapGLTest
