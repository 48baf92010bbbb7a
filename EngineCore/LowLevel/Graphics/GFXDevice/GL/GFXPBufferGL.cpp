// The pixel buffer's surface: an EGL pixel buffer with a context sharing the
// current context's objects, and the texture its colour is copied into.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The context current on this thread, when the device's cache and the platform agree on it; else null.
GFXDeviceContext* BoundContext() {
    GFXDeviceContext* current = GFXDeviceContext::GetCurrent();
    GFXDeviceGL_Drawable* drawable = current ? current->GetDrawable() : nullptr;
    return drawable && drawable->IsCurrent() ? current : nullptr;
}

void SelectFirstUnit(const GFXDevice* device) {
    if (device && device->oCaps.bMultitexture) GLCALL(glActiveTextureARB)(GL_TEXTURE0_ARB);
}

}  // namespace

bool GFXPBuffer::CreateDeviceData(u16 width, u16 height, bool) {
    GFXDeviceContext* current = BoundContext();
    if (!pDeviceContext || !current) return false;
    if (pDeviceContext->GetDrawable()) {
        Log::Warning(kLogCategoryRendering, "The pixel buffer has a surface already");
        return false;
    }
    // Only a context of the same platform can share objects: a window's (GLX) cannot share with an EGL buffer.
    GFXDeviceGL_Drawable* shared = current->GetDrawable();
    if (shared->GetPlatform() != GFXDeviceGL_Drawable::kPlatformEGL || width == 0 || height == 0) {
        Log::Warning(kLogCategoryRendering, "Could not find valid window pixel format");
        return false;
    }
    GFXDeviceGL_EGL* drawable = GFXDeviceGL_EGL::Create(width, height, GFXDeviceGL_EGL::kProfileCompatibility,
                                                        static_cast<GFXDeviceGL_EGL*>(shared));
    if (!drawable) {
        Log::Warning(kLogCategoryRendering, "Could not create window rendering context");
        return false;
    }

    GFXDevice* device = current->pDevice;
    u32 texture = 0;
    GLCALL(glGenTextures)(1, &texture);
    if (texture == 0) {
        GFXDeviceGL_EGL::Destroy(drawable);
        return false;
    }
    SelectFirstUnit(device);
    GLCALL(glBindTexture)(GL_TEXTURE_2D, texture);
    // One level only: a minifying filter that wants mipmaps would leave the texture incomplete, sampled black.
    GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLCALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLCALL(glBindTexture)(GL_TEXTURE_2D, 0);
    GFXDeviceContext::ForgetTextureBindings_GL();

    pDeviceContext->pDevice = device;
    pDeviceContext->pGLContext = drawable;
    pDeviceContext->iWidth = width;
    pDeviceContext->iHeight = height;
    pDeviceContext->iPBufferTexture = texture;
    return true;
}

void GFXPBuffer::ReleaseDeviceData() {
    if (!pDeviceContext) return;
    if (pDeviceContext->iPBufferTexture != 0) {
        // Any current context of the share group can delete it; without one the group takes it along when it goes.
        if (BoundContext()) {
            GLCALL(glDeleteTextures)(1, &pDeviceContext->iPBufferTexture);
            GFXDeviceContext::ForgetTextureBindings_GL();
        }
        pDeviceContext->iPBufferTexture = 0;
    }
    if (GFXDeviceGL_Drawable* drawable = pDeviceContext->GetDrawable()) {
        if (GFXDeviceContext::GetCurrent() == pDeviceContext) GFXDeviceContext::MakeCurrent(nullptr);
        GFXDeviceGL_Drawable::Destroy(drawable);
        pDeviceContext->pGLContext = nullptr;
    }
    pDeviceContext->iWidth = 0;
    pDeviceContext->iHeight = 0;
}

void GFXPBuffer::CopyColorToTexture() {
    GFXDeviceGL_Drawable* drawable = pDeviceContext ? pDeviceContext->GetDrawable() : nullptr;
    if (!drawable || !drawable->IsCurrent() || pDeviceContext->iPBufferTexture == 0) return;
    SelectFirstUnit(pDeviceContext->pDevice);
    GLCALL(glBindTexture)(GL_TEXTURE_2D, pDeviceContext->iPBufferTexture);
    GLCALL(glCopyTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, 0, 0, pDeviceContext->iWidth, pDeviceContext->iHeight);
    GLCALL(glBindTexture)(GL_TEXTURE_2D, 0);
    GFXDeviceContext::ForgetTextureBindings_GL();
}

}  // namespace EngineCore
}  // namespace Veltane
