/*
 * Gives drawing code one target with a size, a current context and copies out of it, whether it
 * stands on its own device context or on a pixel buffer. The device context holds the size and the
 * GL drawables, and most methods work through it. A target starts with no drawable; one is
 * attached afterwards, and from then on the target destroys it. Moving and resizing also need a
 * window, and a new size restarts the full-screen effects.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Window.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kInitialFSFXState = GFXRenderTarget::kFSFXStateNoMotionBlurHistory | GFXRenderTarget::kFSFXStateNoBloomHistory;

}  // namespace

GFXRenderTarget::GFXRenderTarget()
    : pWindow(nullptr), afViewport{0.0f, 0.0f, 1.0f, 1.0f}, iPositionX(0), iPositionY(0), pDeviceContext(nullptr),
      bFullScreen(false), bReserved(false), pPBuffer(nullptr), iFSFXState(kInitialFSFXState), abFSFXSupported(),
      abFSFXEnabled(), afFSFXParameters(), mFSFXPreviousCamera(Matrix44::Identity()),
      mFSFXCurrentCamera(Matrix44::Identity()), pFSFXColor(nullptr), pFSFXDepth(nullptr), pFSFXRenderDepth(nullptr),
      pFSFXHalfColor(nullptr), apFSFXQuarterColor(), apFSFXSixteenthColor(), pFSFXHalfDepth(nullptr),
      pFSFXQuarterDepth(nullptr), pFSFXSixteenthDepth(nullptr) {
    // Levels and saturation need nothing but the colour buffer.
    abFSFXSupported[kFSFXLevels] = true;
    abFSFXSupported[kFSFXSaturation] = true;
}

// The result has an empty device context and no window, so Reposition and Resize change nothing
// until both are set.
GFXRenderTarget* GFXRenderTarget::CreateWindowTarget() {
    GFXRenderTarget* target = new GFXRenderTarget();
    if (!target) return nullptr;
    target->pDeviceContext = GFXDeviceContext::Create(nullptr);
    if (!target->pDeviceContext) {
        target->Release();
        return nullptr;
    }
    return target;
}

// Takes over the drawable in every case: if the target cannot be made, the drawable is destroyed
// here, so the caller must not use or free it after a null result.
GFXRenderTarget* GFXRenderTarget::Create(GFXDeviceGL_EGL* drawable) {
    if (!drawable) return nullptr;
    GFXRenderTarget* target = CreateWindowTarget();
    if (!target) {
        GFXDeviceGL_EGL::Destroy(drawable);
        return nullptr;
    }
    GFXDeviceContext* context = target->pDeviceContext;
    // Both pointers name one drawable. Destroy_GL looks at pGLContext only when the window and
    // full-screen pointers are both null, so it is destroyed once.
    context->pGLContext = context->pGLWindowContext = drawable;
    context->iWidth = drawable->GetWidth();
    context->iHeight = drawable->GetHeight();
    return target;
}

// Fails for every argument and leaves the out pointer unwritten.
bool GFXRenderTarget::Create(u16, u16, u16, u16, bool, bool, GFXRenderTarget**) { return false; }

GFXRenderTarget::~GFXRenderTarget() {
    EnableFSAASupport(false);
    EnableFSFXSupport(false);
    // Made while the device had what the effects need; released even when it no longer says so.
    ReleaseFSFXTextures();
    // Only the GL back end makes contexts, so its destruction serves whatever number is set now.
    Destroy_GL();
}

void GFXRenderTarget::Destroy_GL() {
    if (!pDeviceContext) return;
    GFXDeviceContext* context = pDeviceContext;
    GFXDeviceGL_Drawable* contexts[2] = {context->pGLWindowContext, context->pGLFullScreenContext};
    // A target made over a lone pixel buffer has it as its only GL context.
    if (!contexts[0] && !contexts[1]) contexts[0] = context->pGLContext;
    for (GFXDeviceGL_Drawable* glContext : contexts) {
        if (!glContext) continue;
        // Detached before it is destroyed, so that the current context does not keep pointing at a
        // dead drawable.
        if (glContext->IsCurrent() && GFXDeviceContext::GetCurrent() == context) GFXDeviceContext::MakeCurrent(nullptr);
        GFXDeviceGL_Drawable::Destroy(glContext);
    }
    context->pGLContext = context->pGLWindowContext = context->pGLFullScreenContext = nullptr;
    GFXDeviceContext::Destroy(context);
    // With the pointer null, a second call returns at once.
    pDeviceContext = nullptr;
}

GFXDeviceGL_Drawable* GFXRenderTarget::GetDrawable() const {
    return pDeviceContext ? pDeviceContext->pGLContext : nullptr;
}

// The target's own context wins even while its width is 0; the pixel buffer is asked only when
// there is none, and 0 means neither exists.
u16 GFXRenderTarget::GetWidth() const {
    if (pDeviceContext) return pDeviceContext->iWidth;
    const GFXDeviceContext* buffer = pPBuffer ? pPBuffer->GetDeviceContext() : nullptr;
    return buffer ? buffer->iWidth : 0;
}

u16 GFXRenderTarget::GetHeight() const {
    if (pDeviceContext) return pDeviceContext->iHeight;
    const GFXDeviceContext* buffer = pPBuffer ? pPBuffer->GetDeviceContext() : nullptr;
    return buffer ? buffer->iHeight : 0;
}

// True also when there is nothing to move, so the result does not tell whether the position
// changed.
bool GFXRenderTarget::Reposition(u16 x, u16 y) {
    if (!pWindow || !pDeviceContext || (x == iPositionX && y == iPositionY)) return true;
    iPositionX = x;
    iPositionY = y;
    GFXDeviceGL_Window::HandleResize(pWindow, pDeviceContext->pGLContext, x, y, pDeviceContext->iWidth,
                                     pDeviceContext->iHeight);
    return true;
}

// True only when the size changed: 800x600 to 1024x600 gives true, while the same size again gives
// false, as does a missing window.
bool GFXRenderTarget::Resize(u16 width, u16 height) {
    if (!pWindow || !pDeviceContext) return false;
    if (width == pDeviceContext->iWidth && height == pDeviceContext->iHeight) return false;
    Log::MessageF(kLogCategoryDebug, "Resizing window from %dx%d to %dx%d", pDeviceContext->iWidth,
                  pDeviceContext->iHeight, width, height);
    pDeviceContext->iWidth = width;
    pDeviceContext->iHeight = height;
    GFXDeviceGL_Window::HandleResize(pWindow, pDeviceContext->pGLContext, iPositionX, iPositionY, width, height);
    // Switched off and on only after the new size is stored, so that whatever enabling sets up
    // sees that size.
    EnableFSFXSupport(false);
    EnableFSFXSupport(true);
    return true;
}

// Only OpenGL copies: the other back ends' copies fail.
bool GFXRenderTarget::CopyToTexture(GFXTexture* texture) {
    return GFXDeviceContext::eDeviceDriver == GFXDevice::kDriverGL && CopyToTexture_GL(texture);
}

bool GFXRenderTarget::CopyToPixelBuffer(GFXPixelBuffer* buffer, u16 x, u16 y, u16 width, u16 height) {
    return GFXDeviceContext::eDeviceDriver == GFXDevice::kDriverGL &&
           CopyToPixelBuffer_GL(buffer, x, y, width, height);
}

// Without a device context this passes null, the same call Destroy_GL uses to detach.
bool GFXRenderTarget::MakeCurrent() { return GFXDeviceContext::MakeCurrent(pDeviceContext); }

}  // namespace EngineCore
}  // namespace Veltane
