#pragma once

// A whole device initialised on a headless window, for the 2D drawing tests:
// the built-in textures and 2D buffers exist, and the frame can be read back,
// written out as PNG and its 2D ring read vertex by vertex.

#include "GFXDeviceGLTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GL/PNGWriter.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace Device2DTestSupport {

using DeviceGLTestSupport::Bytes;
using DeviceGLTestSupport::KernelDevice;

// One vertex of the 2D ring: position x, y and texture coordinates u, v.
struct Vertex2D {
    float x, y, u, v;
};

inline Vertex2D ReadVertex(const GFXVertexBuffer* buffer, u32 index) {
    const u8* vertex = buffer->GetVertexData() + size_t(index) * buffer->GetStride();
    float xyz[3];
    float uv[2];
    std::memcpy(xyz, vertex + buffer->GetComponentOffset(GFXVertexBuffer::kComponentPosition), sizeof(xyz));
    std::memcpy(uv, vertex + buffer->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0), sizeof(uv));
    return {xyz[0], xyz[1], uv[0], uv[1]};
}

// A texture made from RGBA texels, one reference held by the test.
class TestTexture {
public:
    TestTexture(u16 width, u16 height, const Bytes& texels, u32 format = GFXTexture::kFormatRGBA) {
        if (GFXTexture::CreateEmpty(pTexture) &&
            !pTexture->CreateColor32(width, height, GFXTexture::kUsageStatic, 0, texels.data(), format, false)) {
            pTexture->Release();
            pTexture = nullptr;
        }
    }
    ~TestTexture() {
        if (pTexture) pTexture->Release();
    }
    TestTexture(const TestTexture&) = delete;
    TestTexture& operator=(const TestTexture&) = delete;
    GFXTexture* Get() const { return pTexture; }

private:
    GFXTexture* pTexture = nullptr;
};

// Texels of one colour.
inline Bytes Solid(u32 width, u32 height, u8 r, u8 g, u8 b, u8 a) {
    Bytes texels(size_t(width) * height * 4);
    for (size_t i = 0; i < texels.size(); i += 4) {
        texels[i] = r;
        texels[i + 1] = g;
        texels[i + 2] = b;
        texels[i + 3] = a;
    }
    return texels;
}

// The device of a 2D test, initialised at the frame's size with its window context current.
class Device2DTest : public ::testing::Test {
protected:
    void Open(u16 width, u16 height) {
        Testing::GLTestHarness::PrepareEnvironment();
        iWidth = width;
        iHeight = height;
        ASSERT_TRUE(oKernelDevice.Init(width, height));
        pContext = GFXDeviceContext::GetCurrent();
        ASSERT_NE(nullptr, pContext);
    }
    void TearDown() override { GFXDeviceContext::MakeCurrent(nullptr); }

    // Clears the frame to the colour.
    void ClearFrame(GFXColor colour) {
        oDevice.SetupViewport();
        oDevice.Clear(true, false, false, colour);
    }
    Bytes ReadFrame() const {
        Bytes frame(size_t(iWidth) * iHeight * 4);
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        GLCALL(glReadPixels)(0, 0, iWidth, iHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 4);
        return frame;
    }
    // The pixel at window coordinates from the bottom-left corner.
    std::vector<int> Pixel(const Bytes& frame, u32 x, u32 y) const {
        const u8* p = &frame[(size_t(y) * iWidth + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    std::vector<int> Pixel(u32 x, u32 y) const { return Pixel(ReadFrame(), x, y); }
    // Writes the frame as PNG, top row first, into $VELTANE_FRAME_DUMP when it is set, for people to look at.
    void Dump(const char* name) const {
        const char* folder = std::getenv("VELTANE_FRAME_DUMP");
        if (!folder) return;
        const Bytes frame = ReadFrame();
        Bytes flipped(frame.size());
        const size_t row = size_t(iWidth) * 4;
        for (u32 y = 0; y < iHeight; ++y) std::memcpy(&flipped[y * row], &frame[(iHeight - 1 - y) * row], row);
        Testing::PNGWriter::WriteRGBA((std::string(folder) + "/" + name + ".png").c_str(), iWidth, iHeight,
                                      flipped.data());
    }
    // The vertices of the last run written into the 2D ring.
    std::vector<Vertex2D> LastRun() const {
        std::vector<Vertex2D> vertices;
        for (u32 i = oDevice.i2DFirstVertex; i < oDevice.i2DNextVertex; ++i)
            vertices.push_back(ReadVertex(oDevice.p2DRenderingBuffer, i));
        return vertices;
    }

    KernelDevice oKernelDevice;
    GFXDevice& oDevice = oKernelDevice.oDevice;
    GFXDeviceContext* pContext = nullptr;
    u16 iWidth = 0;
    u16 iHeight = 0;
};

}  // namespace Device2DTestSupport
}  // namespace EngineCore
}  // namespace Veltane
