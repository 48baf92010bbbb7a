/*
 * Copies parts of a rendered frame into a pixel buffer and into a texture, and compares single
 * pixels with known colours. SetUp paints the harness's frame in two halves, so a pixel's colour
 * tells whether its row came from below or above the middle. Buffers are filled with a marker byte
 * first, which shows how far a read wrote. Recorded GL calls show when a request must not reach GL
 * at all.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

// The halves meet between rows 31 and 32; the coordinates worked out below rely on 64.
const u32 kSize = 64;  // the harness's frame
const u8 kRed[4] = {255, 0, 0, 255};
const u8 kBlue[4] = {0, 0, 255, 255};

// A frame red in its lower half and blue above.
class GFXRenderTargetGLTest : public GLTest {
protected:
    // Clears the whole frame to blue, then the lower half to red through a scissor rectangle. The
    // scissor test is switched off again so that it cannot restrict later drawing. The base SetUp
    // comes first because it provides the harness and its GL context.
    void SetUp() override {
        GLTest::SetUp();
        pTarget = oHarness.GetRenderTarget();
        auto scissor = reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei)>(
            GFXDeviceGL_EGL::GetProcAddress("glScissor"));
        GLCALL(glClearColor)(0.0f, 0.0f, 1.0f, 1.0f);
        GLCALL(glClear)(GL_COLOR_BUFFER_BIT);
        GLCALL(glEnable)(GL_SCISSOR_TEST);
        scissor(0, 0, kSize, kSize / 2);
        GLCALL(glClearColor)(1.0f, 0.0f, 0.0f, 1.0f);
        GLCALL(glClear)(GL_COLOR_BUFFER_BIT);
        GLCALL(glDisable)(GL_SCISSOR_TEST);
    }

    // Fills each byte with 0xAB, which neither colour contains, so untouched bytes can be
    // recognised. The caller releases the buffer.
    GFXPixelBuffer* MakeBuffer(u32 pixels, u32 format) {
        GFXPixelBuffer* buffer = nullptr;
        EXPECT_TRUE(GFXPixelBuffer::Create(pixels, format, buffer));
        if (buffer) std::memset(buffer->GetPixelData(), 0xAB, size_t(pixels) * buffer->GetBytesPerPixel());
        return buffer;
    }

    GFXRenderTarget* pTarget = nullptr;
};

TEST_F(GFXRenderTargetGLTest, CopyToPixelBufferReadsRowsBottomUpAndClampsAtTheEdges) {
    // Reaching past the right edge: four columns are inside, so rows are four pixels long, bottom row first.
    GFXPixelBuffer* buffer = MakeBuffer(10 * 10, GFXPixelBuffer::kPixelFormatRGBA);
    // The region starts at (60, 28). Only 64 - 60 = 4 columns remain, while all 10 rows fit, so
    // row 3 of the result is frame row 31, the last red one.
    ASSERT_TRUE(pTarget->CopyToPixelBuffer(buffer, kSize - 4, kSize / 2 - 4, 10, 10));
    const u8* pixels = buffer->GetPixelData();
    EXPECT_EQ(0, std::memcmp(kRed, pixels + (3 * 4 + 3) * 4, 4));  // (63, 31)
    EXPECT_EQ(0, std::memcmp(kBlue, pixels + (4 * 4) * 4, 4));     // (60, 32)
    EXPECT_EQ(0, std::memcmp(kBlue, pixels + (9 * 4 + 3) * 4, 4)); // (63, 37)
    EXPECT_EQ(0xAB, pixels[10 * 4 * 4]);                           // nothing past the 4 x 10 read
    buffer->Release();

    // The same clamp in unsigned arithmetic: a region from the last column is one pixel wide.
    buffer = MakeBuffer(kSize, GFXPixelBuffer::kPixelFormatBGR);
    // In 16 bits 63 + 65535 would wrap to 62, so the clamp has to compare without that sum
    // wrapping.
    ASSERT_TRUE(pTarget->CopyToPixelBuffer(buffer, kSize - 1, 0, 0xFFFF, 1));
    const u8 redAsBGR[3] = {0, 0, 255};
    EXPECT_EQ(0, std::memcmp(redAsBGR, buffer->GetPixelData(), 3));
    EXPECT_EQ(0xAB, buffer->GetPixelData()[3]);
    buffer->Release();
}

// A region that is empty or wholly outside counts as success with nothing read, while a buffer
// that is too small or missing is a failure.
TEST_F(GFXRenderTargetGLTest, CopyToPixelBufferReadsNothingFromOutsideOrIntoTooLittle) {
    GFXPixelBuffer* buffer = MakeBuffer(16, GFXPixelBuffer::kPixelFormatRGBA);
    const struct {
        u16 iX, iY, iWidth, iHeight;
    } outside[] = {{kSize, 0, 4, 4}, {0, kSize, 4, 4}, {0xFFFF, 0xFFFF, 4, 4}, {0, 0, 0, 4}};
    GLRecorder::Install();
    for (const auto& region : outside) {
        EXPECT_TRUE(pTarget->CopyToPixelBuffer(buffer, region.iX, region.iY, region.iWidth, region.iHeight));
    }
    EXPECT_TRUE(GLRecorder::GetCallsOf("glReadPixels").empty());
    LogCapture log;
    // The whole region lies inside the frame, so no clamping shrinks it and the size check must
    // refuse it before glReadPixels.
    EXPECT_FALSE(pTarget->CopyToPixelBuffer(buffer, 0, 0, 5, 4));  // 20 pixels into 16
    EXPECT_EQ(1u, log.GetTexts().size());
    EXPECT_TRUE(GLRecorder::GetCallsOf("glReadPixels").empty());
    EXPECT_EQ(0xAB, buffer->GetPixelData()[0]);
    EXPECT_FALSE(pTarget->CopyToPixelBuffer(nullptr, 0, 0, 1, 1));
    buffer->Release();
}

// A texture smaller than the frame receives the lower left part; one of the frame's size has its
// storage defined again by the copy.
TEST_F(GFXRenderTargetGLTest, CopyToTextureTakesTheLowerLeftPartOrTheWholeFrame) {
    GFXTexture* texture = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(texture));
    // The texture object starts empty, so its GL name, size and format are filled in by hand to
    // match the 32x32 storage.
    GLCALL(glGenTextures)(1, &texture->iGLName);
    GLCALL(glBindTexture)(GL_TEXTURE_2D, texture->iGLName);
    GLCALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, kSize / 2, kSize / 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    texture->iWidth = texture->iHeight = kSize / 2;
    texture->eFormat = 5;
    ASSERT_TRUE(pTarget->CopyToTexture(texture));
    auto getTexImage = reinterpret_cast<void (*)(GLenum, GLint, GLenum, GLenum, void*)>(
        GFXDeviceGL_EGL::GetProcAddress("glGetTexImage"));
    std::vector<u8> pixels(kSize * kSize * 4);
    getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(0, std::memcmp(kRed, pixels.data(), 4));
    // The last pixel is (31, 31), still red, so the copy took the lower left quarter and was not
    // scaled.
    EXPECT_EQ(0, std::memcmp(kRed, pixels.data() + (kSize / 2 * kSize / 2 - 1) * 4, 4));
    EXPECT_TRUE(GLCALL(glIsEnabled)(GL_TEXTURE_2D));

    // At the frame's size the texture is made anew, unless its format names nothing to copy.
    texture->iWidth = texture->iHeight = kSize;
    GLRecorder::Install();
    // With format 0 the call succeeds but makes neither kind of copy.
    texture->eFormat = 0;
    EXPECT_TRUE(pTarget->CopyToTexture(texture));
    EXPECT_TRUE(GLRecorder::GetCallsOf("glCopyTexImage2D").empty());
    EXPECT_TRUE(GLRecorder::GetCallsOf("glCopyTexSubImage2D").empty());
    texture->eFormat = 5;
    EXPECT_TRUE(pTarget->CopyToTexture(texture));
    EXPECT_EQ((std::vector<std::string>{"glCopyTexImage2D(0xDE1, 0, 0x1908, 0, 0, 64, 64, 0)"}),
              GLRecorder::GetCallsOf("glCopyTexImage2D"));
    getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Pixel (63, 63) lies in the upper half, so blue here shows that the copy reached the far
    // corner.
    EXPECT_EQ(0, std::memcmp(kBlue, pixels.data() + (kSize * kSize - 1) * 4, 4));
    GLCALL(glDeleteTextures)(1, &texture->iGLName);
    texture->Release();
}

}  // namespace
