#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "Support/GL/GLTestHarness.h"

namespace Veltane {
namespace EngineCore {
namespace TextureTestSupport {

typedef std::vector<u8> Bytes;

// Capabilities a row of a table masks on the detected device.
struct CapsRow {
    const char* pName;
    bool bTextureCompression;
    bool bBorderClamp;
    bool bTextureRectangle;
};

// An initialised OpenGL device over the harness's llvmpipe context, installed in the kernel. Compression on
// upload is off, so that textures read back exactly what they were given.
class TextureGLTest : public DeviceGLTestSupport::DeviceGLTest {
protected:
    void SetUp() override {
        DeviceGLTest::SetUp();
        oDevice.bCompressTexturesOnUpload = false;
        ASSERT_TRUE(oDevice.oCaps.bTextureCompression && oDevice.oCaps.bBorderClamp2 &&
                    oDevice.oCaps.bTextureRectangle)
            << "the rows below mask what llvmpipe has";
    }

    // Masks the device's capabilities as the row says.
    void Apply(const CapsRow& row) {
        oDevice.oCaps.bTextureCompression = row.bTextureCompression;
        oDevice.oCaps.bBorderClamp2 = row.bBorderClamp;
        oDevice.oCaps.bTextureRectangle = row.bTextureRectangle;
    }

    // Makes a texture that the test releases.
    static GFXTexture* NewTexture() {
        GFXTexture* texture = nullptr;
        GFXTexture::CreateEmpty(texture);
        return texture;
    }

    // Reads one level of the texture back as RGB or RGBA bytes (rows packed, first row first).
    static Bytes ReadLevel(const GFXTexture* texture, u32 level, bool alpha) {
        const GLenum target = texture->IsPowerOfTwo() ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
        GLCALL(glBindTexture)(target, texture->GetDeviceHandle());
        GLint width = 0, height = 0;
        GLCALL(glGetTexLevelParameteriv)(target, GLint(level), GL_TEXTURE_WIDTH, &width);
        GLCALL(glGetTexLevelParameteriv)(target, GLint(level), GL_TEXTURE_HEIGHT, &height);
        Bytes pixels(size_t(width) * height * (alpha ? 4 : 3));
        if (pixels.empty()) return pixels;
        auto getTexImage = reinterpret_cast<void (*)(GLenum, GLint, GLenum, GLenum, void*)>(
            GFXDeviceGL_EGL::GetProcAddress("glGetTexImage"));
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        getTexImage(target, GLint(level), alpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 4);
        return pixels;
    }

    // The chain CreateFromMemory builds: each level the exact halving of the one before, down to 1 × 1.
    static std::vector<Bytes> CPUChain(const Bytes& level0, u32 width, u32 height, u32 bytesPerPixel) {
        std::vector<Bytes> chain = {level0};
        while (width > 1 || height > 1) {
            const u32 w = width > 1 ? width / 2 : 1;
            const u32 h = height > 1 ? height / 2 : 1;
            Bytes next(size_t(w) * h * bytesPerPixel);
            ImageUtils::Resample(width, height, bytesPerPixel, chain.back().data(), w, h, next.data(), 0);
            chain.push_back(next);
            width = w;
            height = h;
        }
        return chain;
    }
};

}  // namespace TextureTestSupport
}  // namespace EngineCore
}  // namespace Veltane
