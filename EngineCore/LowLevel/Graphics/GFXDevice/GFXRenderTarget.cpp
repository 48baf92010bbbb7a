#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

namespace Veltane {
namespace EngineCore {

GFXRenderTarget* GFXRenderTarget::Create(GFXDeviceGL_EGL* drawable) {
    if (!drawable) return nullptr;
    GFXDeviceContext* context = GFXDeviceContext::Create(drawable);
    GFXRenderTarget* target = context ? new GFXRenderTarget() : nullptr;
    if (!target) {
        GFXDeviceContext::Destroy(context);
        GFXDeviceGL_EGL::Destroy(drawable);
        return nullptr;
    }
    target->pDrawable = drawable;
    target->pContext = context;
    return target;
}

GFXRenderTarget::~GFXRenderTarget() {
    GFXDeviceContext::Destroy(pContext);
    GFXDeviceGL_EGL::Destroy(pDrawable);
}

// Only OpenGL copies: the other back ends' copies fail.
bool GFXRenderTarget::CopyToTexture(GFXTexture* texture) {
    return GFXDeviceContext::eDeviceDriver == GFXDevice::kDriverGL && CopyToTexture_GL(texture);
}

bool GFXRenderTarget::CopyToPixelBuffer(GFXPixelBuffer* buffer, u16 x, u16 y, u16 width, u16 height) {
    return GFXDeviceContext::eDeviceDriver == GFXDevice::kDriverGL &&
           CopyToPixelBuffer_GL(buffer, x, y, width, height);
}

bool GFXRenderTarget::MakeCurrent() { return GFXDeviceContext::MakeCurrent(pContext); }

}  // namespace EngineCore
}  // namespace Veltane
