// The OpenGL bodies of the device's start-up and shut-down.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSeparator = GFXDevice::kLogSeparator;

// The quality hints, in the order they are set.
const GLenum kQualityHints[] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                                GL_POLYGON_SMOOTH_HINT, GL_FOG_HINT};

// The usage that marks a buffer rewritten often; any other is filled once.
const u32 kBufferUsageDynamic = 1;
// The update option that lets the buffer's old content go before the copy.
const u8 kBufferOptionDiscard = 1;

// Creates a GL buffer object of `size` bytes without data on `target` and registers its name.
bool CreateBuffer(GLenum target, Array<u32>& registry, u32& handle, u32 size, u32 usage) {
    GLuint name = 0;
    GLCALL(glGenBuffersARB)(1, &name);
    if (name == 0) return false;
    GLCALL(glBindBufferARB)(target, name);
    GLCALL(glBufferDataARB)(target, GLsizeiptrARB(size), nullptr,
                            usage == kBufferUsageDynamic ? GL_STREAM_DRAW_ARB : GL_STATIC_DRAW_ARB);
    GLCALL(glBindBufferARB)(target, 0);
    registry.AddIfNotPresent(name);
    handle = name;
    return true;
}

// Copies bytes into a GL buffer object; with the discard option the buffer is first re-specified at its own
// size and hint, so that the copy need not wait for draws still reading the old content.
bool UpdateBuffer(GLenum target, u32 handle, u32 offset, u32 size, const void* data, u8 option) {
    if (handle == 0 || !data) return false;
    GLCALL(glBindBufferARB)(target, handle);
    if (option == kBufferOptionDiscard) {
        GLint bufferSize = 0;
        GLint bufferUsage = 0;
        GLCALL(glGetBufferParameterivARB)(target, GL_BUFFER_SIZE_ARB, &bufferSize);
        GLCALL(glGetBufferParameterivARB)(target, GL_BUFFER_USAGE_ARB, &bufferUsage);
        GLCALL(glBufferDataARB)(target, bufferSize, nullptr, GLenum(bufferUsage));
    }
    GLCALL(glBufferSubDataARB)(target, GLintptrARB(offset), GLsizeiptrARB(size), data);
    GLCALL(glBindBufferARB)(target, 0);
    return true;
}

// Deletes a GL buffer object and takes its name out of the registry, keeping the others' order.
void DestroyBuffer(Array<u32>& registry, u32 handle) {
    if (handle == 0) return;
    GLuint name = handle;
    GLCALL(glDeleteBuffersARB)(1, &name);
    for (u32 i = 0; i < registry.GetCount(); ++i) {
        if (registry[i] != handle) continue;
        registry.RemoveAt(i, 1);
        break;
    }
}

}  // namespace

bool GFXDevice::Init_GL(u16, u16, u16, u16, bool, bool, u8, bool, void*, bool bLowRenderLevel, bool) {
    Log::Message(kLogCategoryRendering, kSeparator);
    Log::Message(kLogCategoryRendering, "Using OpenGL device driver");
    Log::Message(kLogCategoryRendering, kSeparator);

    if (!GFXDeviceGL_DetectCaps(&oCaps, nullptr, bLowRenderLevel)) {
        GFXDeviceContext::SetCurrent(nullptr);
        if (oInputDatas.pRenderTarget) oInputDatas.pRenderTarget->Release();
        oInputDatas.pRenderTarget = nullptr;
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

    bInitialized = true;
    // The built-in resources and the shared dynamic buffers are created here once they exist.
    return true;
}

bool GFXDevice::Shutdown_GL() {
    if (iTextureModeFBO != 0) {
        GLCALL(glDeleteFramebuffersEXT)(1, &iTextureModeFBO);
        iTextureModeFBO = 0;
    }
    GFXDeviceContext::SetCurrent(nullptr);
    if (oInputDatas.pRenderTarget) oInputDatas.pRenderTarget->Release();
    oInputDatas.pRenderTarget = nullptr;
    if (pDefaultRenderTarget) pDefaultRenderTarget->Release();
    pDefaultRenderTarget = nullptr;
    bInitialized = false;
    Log::Message(kLogCategoryRendering, "Graphic device shut down...");
    return true;
}

// Both creations fail unless the device is initialised and the driver has buffer objects; the
// vertex format and the index size do not change how GL stores the bytes.
bool GFXDevice::CreateHardwareVertexBuffer_GL(u32& handle, u32, u32 size, u32 usage) {
    handle = 0;
    if (!bInitialized || !oCaps.bVertexBufferObjects) return false;
    return CreateBuffer(GL_ARRAY_BUFFER_ARB, aHardwareVertexBuffers, handle, size, usage);
}

bool GFXDevice::UpdateHardwareVertexBuffer_GL(u32 handle, u32 offset, u32 size, const void* data, u8 option) {
    return UpdateBuffer(GL_ARRAY_BUFFER_ARB, handle, offset, size, data, option);
}

void GFXDevice::DestroyHardwareVertexBuffer_GL(u32 handle) { DestroyBuffer(aHardwareVertexBuffers, handle); }

bool GFXDevice::CreateHardwareIndexBuffer_GL(u32& handle, u32, u32 size, u32 usage) {
    handle = 0;
    if (!bInitialized || !oCaps.bVertexBufferObjects) return false;
    return CreateBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, aHardwareIndexBuffers, handle, size, usage);
}

bool GFXDevice::UpdateHardwareIndexBuffer_GL(u32 handle, u32 offset, u32 size, const void* data, u8 option) {
    return UpdateBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, handle, offset, size, data, option);
}

void GFXDevice::DestroyHardwareIndexBuffer_GL(u32 handle) { DestroyBuffer(aHardwareIndexBuffers, handle); }

}  // namespace EngineCore
}  // namespace Veltane
