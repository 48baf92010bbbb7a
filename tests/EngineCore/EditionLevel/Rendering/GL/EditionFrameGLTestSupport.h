#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/GL/PNGWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace EditionFrameGLTest {

using namespace Veltane::EngineCore;

// The harness's 64 x 64 frame seen from z = 5 down -z through an orthographic view of (-2, -2) to (2, 2): one
// world unit is 16 pixels and the origin is the frame's centre. The kernel has a resource factory of its own.
class EditionFrameTest : public DeviceGLTestSupport::DeviceGLTest {
protected:
    void SetUp() override {
        DeviceGLTest::SetUp();
        pPreviousFactory = Kernel::GetInstance()->pResourceFactory;
        Kernel::GetInstance()->pResourceFactory = &oFactory;
        ASSERT_TRUE(oDevice.SetRenderTarget(oHarness.GetRenderTarget()));
        ASSERT_TRUE(oDevice.CreateDummyTexture() && oDevice.Create2DQuadBuffer() &&
                    oDevice.Create2DRenderingBuffer(GFXDevice::k2DRenderingVertexCount));
        Matrix44 view = Matrix44::Identity(), inverse = Matrix44::Identity(), projection;
        view.m[14] = -5.0f;
        inverse.m[14] = 5.0f;
        projection.CreateOrtho(Vector2(-2.0f, -2.0f), Vector2(2.0f, 2.0f), 0.1f, 100.0f);
        oDevice.SetViewMatrix(&view, &inverse);
        oDevice.SetProjMatrix(&projection);
    }
    void TearDown() override {
        oDevice.ReleaseBuiltInResources();
        oDevice.SetRenderTarget(nullptr);
        Kernel::GetInstance()->pResourceFactory = pPreviousFactory;
        DeviceGLTest::TearDown();
    }
    // Writes the frame as PNG, upright, into $VELTANE_FRAME_DUMP when it is set, for people to look at.
    void Dump(const char* name) {
        const char* folder = std::getenv("VELTANE_FRAME_DUMP");
        if (!folder) return;
        std::vector<u8> pixels(64 * 64 * 4), upright(64 * 64 * 4);
        GLCALL(glReadPixels)(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (u32 row = 0; row < 64; ++row)
            std::copy_n(&pixels[row * 64 * 4], 64 * 4, &upright[(63 - row) * 64 * 4]);
        Veltane::Testing::PNGWriter::WriteRGBA((std::string(folder) + "/" + name).c_str(), 64, 64, upright.data());
    }

    ResourceFactory oFactory;
    ResourceFactory* pPreviousFactory = nullptr;
};

}  // namespace EditionFrameGLTest
