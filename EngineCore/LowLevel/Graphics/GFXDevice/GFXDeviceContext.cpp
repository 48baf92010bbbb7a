#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

namespace Veltane {
namespace EngineCore {

u32 GFXDeviceContext::eDeviceDriver = 0;
GFXDeviceContext* GFXDeviceContext::pCurrent = nullptr;

GFXDeviceContext* GFXDeviceContext::Create(GFXDeviceGL_EGL* drawable) {
    if (!drawable) return nullptr;
    void* block = Memory::OptimizedMalloc(sizeof(GFXDeviceContext), 0, __FILE__, __LINE__);
    return block ? new (block) GFXDeviceContext(drawable) : nullptr;
}

void GFXDeviceContext::Destroy(GFXDeviceContext* context) {
    if (!context) return;
    if (pCurrent == context) MakeCurrent(nullptr);
    context->~GFXDeviceContext();
    Memory::OptimizedFree(context, sizeof(GFXDeviceContext));
}

bool GFXDeviceContext::MakeCurrent(GFXDeviceContext* context) {
    if (!context) {
        pCurrent = nullptr;
        return GFXDeviceGL_EGL::MakeNoneCurrent();
    }
    if (!context->pDrawable->MakeCurrent()) return false;
    pCurrent = context;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
