#pragma once

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/GLTestHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace DeviceGLTestSupport {

typedef std::vector<u8> Bytes;

// The rule the device writes above and below each block of its log.
const char* const kSeparator = "--------------------------------------------";

// Looks a GL function up past the engine's table, for reading back what the table has no slot for.
template <class F>
F Direct(const char* name) {
    return reinterpret_cast<F>(GFXDeviceGL_EGL::GetProcAddress(name));
}

inline GLint GetInteger(GLenum name) {
    GLint value[4] = {};
    GLCALL(glGetIntegerv)(name, value);
    return value[0];
}

// Returns the recorded calls whose text starts with one of the prefixes, in order.
inline std::vector<std::string> CallsStartingWith(const std::vector<std::string>& prefixes) {
    std::vector<std::string> calls;
    for (const std::string& call : Testing::GLRecorder::GetCalls()) {
        for (const std::string& prefix : prefixes) {
            if (call.compare(0, prefix.size(), prefix) != 0) continue;
            calls.push_back(call);
            break;
        }
    }
    return calls;
}

// Pseudo-random bytes that differ from one seed to the next.
inline Bytes Noise(size_t size, u32 seed) {
    Bytes bytes(size);
    u32 state = seed * 2654435761u + 1;
    for (u8& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = u8(state >> 24);
    }
    return bytes;
}

// A device installed in the kernel beside a resource factory of its own, as the kernel's start-up leaves them:
// Init makes the device's built-in resources through both. The device is shut down before the kernel gets its
// previous members back.
class KernelDevice {
public:
    KernelDevice() {
        Kernel* kernel = Kernel::GetInstance();
        pPreviousDevice = kernel->pGFXDevice;
        pPreviousFactory = kernel->pResourceFactory;
        pPreviousRenderer = kernel->pMainRenderer;
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
    }
    ~KernelDevice() {
        // Every test drawing through the device ends with no GL error pending on its context.
        if (oDevice.IsInitialized()) {
            EXPECT_TRUE(Testing::GLTestHarness::CheckNoGLErrorOn(oDevice.GetRenderTarget()));
        }
        // A main renderer the kernel made on this device while it was installed goes with it.
        Kernel* kernel = Kernel::GetInstance();
        if (kernel->pMainRenderer != pPreviousRenderer) {
            Memory::Free(kernel->pMainRenderer);
            kernel->pMainRenderer = pPreviousRenderer;
        }
        oDevice.Shutdown();
        kernel->pGFXDevice = pPreviousDevice;
        kernel->pResourceFactory = pPreviousFactory;
    }
    KernelDevice(const KernelDevice&) = delete;
    KernelDevice& operator=(const KernelDevice&) = delete;

    // Initialises the device on the headless window at the size.
    bool Init(u16 width, u16 height) {
        return oDevice.Init(0, 0, width, height, false, true, 0, false, GFXDeviceGL_EGL::GetHeadlessWindow(), false,
                            false);
    }

    ResourceFactory oFactory;  // made before the device and destroyed after it
    GFXDevice oDevice;

private:
    GFXDevice* pPreviousDevice;
    ResourceFactory* pPreviousFactory;
    Renderer* pPreviousRenderer;
};

// An initialised OpenGL device with the plain driver's capabilities on the harness context, installed in the
// kernel as resources reach it, and the harness context drawing for it.
class DeviceGLTest : public Testing::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        oDevice.eDriver = GFXDevice::kDriverGL;
        ASSERT_TRUE(GFXDeviceGL_DetectCaps(&oDevice.oCaps, nullptr, false));
        oDevice.bInitialized = true;
        pContext = oHarness.GetRenderTarget()->GetDeviceContext();
        ASSERT_EQ(pContext, GFXDeviceContext::GetCurrent());
        pContext->pDevice = &oDevice;
        pContext->Reset();
        pPrevious = Kernel::GetInstance()->pGFXDevice;
        pPreviousRenderer = Kernel::GetInstance()->pMainRenderer;
        Kernel::GetInstance()->pGFXDevice = &oDevice;
    }
    void TearDown() override {
        // A main renderer the kernel made on this device while it was installed goes with it.
        Kernel* kernel = Kernel::GetInstance();
        if (kernel->pMainRenderer != pPreviousRenderer) {
            Memory::Free(kernel->pMainRenderer);
            kernel->pMainRenderer = pPreviousRenderer;
        }
        kernel->pGFXDevice = pPrevious;
        // The harness owns the context: the device must not shut it down.
        oDevice.bInitialized = false;
        pContext->pDevice = nullptr;
        GLTest::TearDown();
    }

    // Reads one level of a texture back in the format and type, rows packed.
    static Bytes ReadLevel(GLenum target, u32 name, u32 level, GLenum format, GLenum type, u32 bytesPerPixel) {
        const GLenum binding = target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
                                   ? GL_TEXTURE_CUBE_MAP
                                   : target;
        GLCALL(glBindTexture)(binding, name);
        GLint width = 0, height = 0;
        GLCALL(glGetTexLevelParameteriv)(target, GLint(level), GL_TEXTURE_WIDTH, &width);
        GLCALL(glGetTexLevelParameteriv)(target, GLint(level), GL_TEXTURE_HEIGHT, &height);
        Bytes pixels(size_t(width) * height * bytesPerPixel);
        if (pixels.empty()) return pixels;
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        Direct<void (*)(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage")(target, GLint(level), format, type,
                                                                               pixels.data());
        GLCALL(glPixelStorei)(GL_PACK_ALIGNMENT, 4);
        return pixels;
    }
    // Reads the stored blocks of one level of a compressed 2D texture.
    static Bytes ReadCompressedLevel(u32 name, u32 level) {
        GLCALL(glBindTexture)(GL_TEXTURE_2D, name);
        GLint size = 0;
        GLCALL(glGetTexLevelParameteriv)(GL_TEXTURE_2D, GLint(level), GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        Bytes blocks(size_t(size > 0 ? size : 0));
        if (blocks.empty()) return blocks;
        Direct<void (*)(GLenum, GLint, void*)>("glGetCompressedTexImage")(GL_TEXTURE_2D, GLint(level), blocks.data());
        return blocks;
    }

    GFXDevice oDevice;
    GFXDeviceContext* pContext = nullptr;
    GFXDevice* pPrevious = nullptr;
    Renderer* pPreviousRenderer = nullptr;
};

}  // namespace DeviceGLTestSupport
}  // namespace EngineCore
}  // namespace Veltane
