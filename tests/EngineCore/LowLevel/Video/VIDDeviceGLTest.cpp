// The capture front end: nothing to capture on this platform, and, through a
// capture back end the test installs, a texture sized from the image that
// shrinking images keep and growing ones rebuild, filled in its corner.
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Video/VideoTestSupport.h"

namespace Veltane {
namespace EngineCore {
namespace {

using VideoTestSupport::TestCapture;

// The fixture lends its own resource factory to the kernel for the length of each test. The
// factory goes in after the base class has set up and comes out before the base tears down, so the
// kernel never keeps a pointer to a destroyed member.
class VIDDeviceGLTest : public DeviceGLTestSupport::DeviceGLTest {
protected:
    void SetUp() override {
        DeviceGLTest::SetUp();
        Kernel::GetInstance()->pResourceFactory = &oFactory;
    }
    void TearDown() override {
        Kernel::GetInstance()->pResourceFactory = nullptr;
        DeviceGLTest::TearDown();
    }
    ResourceFactory oFactory;
};

TEST_F(VIDDeviceGLTest, WithoutACaptureNothingStarts) {
    VIDDevice video;
    EXPECT_FALSE(video.CaptureAddRef());
    EXPECT_EQ(video.GetCaptureRefCount(), 0u);
    EXPECT_EQ(video.CaptureGetTexture(), nullptr);
    // The sizes start at 7 so that the zeros checked below prove the failed call wrote them.
    unsigned short width = 7, height = 7;
    EXPECT_FALSE(video.CaptureGetImageSize(width, height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    u8 image[3] = {};
    EXPECT_FALSE(video.CaptureGetImageData(image));
}

TEST_F(VIDDeviceGLTest, TheTextureFollowsTheImageSize) {
    // The capture is declared before the device, so it is destroyed after the device whose thread
    // holds its address.
    TestCapture capture;
    VIDDevice video;
    video.GetThread().SetCaptureBackEnd(&capture);
    ASSERT_TRUE(video.CaptureAddRef());
    EXPECT_EQ(video.CaptureGetTexture(), nullptr) << "no image yet";
    struct Case {
        u16 iWidth, iHeight;
        u16 iTextureWidth, iTextureHeight;  // a kept texture keeps its size, a rebuilt one fits the image
    };
    // The order matters, since each case starts from the texture the last one left. A rebuilt side
    // is the next power of two above the image's: 256 gives 512, 600 gives 1024 and 240 gives 256.
    // The 1 by 0 case has no image and drops the texture, so the final 320 by 240 gets a new 512
    // by 256 one instead of keeping 1024 by 512.
    const Case cases[] = {{256, 256, 512, 512}, {320, 240, 512, 512}, {100, 50, 512, 512}, {600, 300, 1024, 512},
                          {1, 0, 0, 0}, {320, 240, 512, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iWidth) + "x" + std::to_string(c.iHeight));
        capture.iWidth = c.iWidth;
        capture.iHeight = c.iHeight;
        GFXTexture* texture = video.CaptureGetTexture();
        if (c.iTextureWidth == 0) {
            EXPECT_EQ(texture, nullptr) << "no image, no texture";
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), c.iTextureWidth);
        EXPECT_EQ(texture->GetHeight(), c.iTextureHeight);
        // The image fills the texture's corner, rows a texture width apart.
        const DeviceGLTestSupport::Bytes texels =
            ReadLevel(GL_TEXTURE_2D, texture->GetDeviceHandle(), 0, GL_RGBA, GL_UNSIGNED_BYTE, 4);
        // The image's last pixel is checked because a wrong row pitch would misplace it. For 320
        // by 240 in a 512 wide texture it is texel 239 * 512 + 319, and its red is 319 cut to a
        // byte, 63.
        const u32 x = c.iWidth - 1, y = c.iHeight - 1;
        const u8* texel = &texels[(size_t(y) * c.iTextureWidth + x) * 4];
        EXPECT_EQ(texel[0], u8(x));
        EXPECT_EQ(texel[1], u8(y));
        EXPECT_EQ(texel[2], 0x80);
    }
}

TEST_F(VIDDeviceGLTest, EveryReferenceNeedsItsRelease) {
    TestCapture capture;
    capture.iWidth = 320;
    capture.iHeight = 240;
    VIDDevice video;
    video.GetThread().SetCaptureBackEnd(&capture);
    ASSERT_TRUE(video.CaptureAddRef());
    ASSERT_TRUE(video.CaptureAddRef());
    // Two references share a single start of the back end.
    EXPECT_EQ(capture.iStarts, 1);
    EXPECT_NE(video.CaptureGetTexture(), nullptr);
    video.CaptureRelease();
    EXPECT_EQ(video.GetCaptureRefCount(), 1u);
    EXPECT_EQ(capture.iStops, 0);
    EXPECT_NE(video.CaptureGetTexture(), nullptr);
    video.CaptureRelease();
    EXPECT_EQ(video.GetCaptureRefCount(), 0u);
    EXPECT_EQ(capture.iStops, 1);
    // The capture still reports a 320 by 240 image here, so the null texture comes from the
    // missing reference.
    EXPECT_EQ(video.CaptureGetTexture(), nullptr);
    // From here the back end's start returns false, and the count must stay at 0, so the failed
    // call needs no release.
    capture.bAvailable = false;
    EXPECT_FALSE(video.CaptureAddRef()) << "a capture that cannot start takes no reference";
    EXPECT_EQ(video.GetCaptureRefCount(), 0u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
