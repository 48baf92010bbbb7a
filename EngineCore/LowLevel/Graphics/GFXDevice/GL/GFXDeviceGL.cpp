// The OpenGL bodies of the device's start-up and shut-down.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"

#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSeparator = GFXDevice::kLogSeparator;

// The quality hints, in the order they are set.
const GLenum kQualityHints[] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                                GL_POLYGON_SMOOTH_HINT, GL_FOG_HINT};

// Leaves no context current and lets go of the current and the window render targets.
void ReleaseRenderTargets(GFXDevice& device) {
    // Leaving the target gives back a context the device was serving.
    device.SetRenderTarget(nullptr);
    GFXDeviceContext::SetCurrent(nullptr);
    DropReference(device.pDefaultRenderTarget);
}

}  // namespace

bool GFXDevice::Init_GL(u16, u16, u16, u16, bool, bool, u8, bool, void*, bool bLowRenderLevel, bool) {
    Log::Message(kLogCategoryRendering, kSeparator);
    Log::Message(kLogCategoryRendering, "Using OpenGL device driver");
    Log::Message(kLogCategoryRendering, kSeparator);

    if (!GFXDeviceGL_DetectCaps(&oCaps, nullptr, bLowRenderLevel)) {
        ReleaseRenderTargets(*this);
        return false;
    }

    oInputDatas.bUseVertexPrograms = oCaps.bVertexPrograms;
    oInputDatas.bUseFragmentPrograms = oCaps.bFragmentPrograms;
    if (pDefaultRenderTarget) pDefaultRenderTarget->Release();
    pDefaultRenderTarget = oInputDatas.pRenderTarget;
    if (pDefaultRenderTarget) pDefaultRenderTarget->AddRef();

    // Software renderers get the fastest paths: quality hints cost them most.
    const GLenum quality = oCaps.bHardwareRendering ? GL_NICEST : GL_FASTEST;
    for (GLenum hint : kQualityHints) GLCALL(glHint)(hint, quality);
    GLCALL(glFlush)();
    GLCALL(glFinish)();

    // The stage count follows the texture units found just now: start the window's cache over from them.
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) {
        context->Reset();
        context->ApplyChanges();
    }

    // The built-in resources go through the device's own hardware creation, which needs it initialised.
    bInitialized = true;
    if (!CreateBuiltInResources()) {
        Log::Warning(kLogCategoryRendering, "Could not create the device's built-in resources");
        ReleaseRenderTargets(*this);
        bInitialized = false;
        return false;
    }
    return true;
}

bool GFXDevice::Shutdown_GL() {
    // The effects' framebuffer object goes too: the window's GL context that owns both is about to go.
    for (u32* framebuffer : {&iTextureModeFBO, &iFramebufferModeFBO}) {
        if (*framebuffer == 0) continue;
        GLCALL(glDeleteFramebuffersEXT)(1, framebuffer);
        *framebuffer = 0;
    }
    ReleaseRenderTargets(*this);
    bInitialized = false;
    Log::Message(kLogCategoryRendering, "Graphic device shut down...");
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
