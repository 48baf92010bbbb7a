#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

namespace Veltane {
namespace EngineCore {

GFXPBuffer::GFXPBuffer() : aiBinding(), pDeviceContext(GFXDeviceContext::Create(nullptr)) {}

GFXPBuffer::~GFXPBuffer() {
    ReleaseDeviceData();
    GFXDeviceContext::Destroy(pDeviceContext);
}

bool GFXPBuffer::CreateDeviceData(u16, u16, bool) {
    const GFXDeviceContext* current = GFXDeviceContext::GetCurrent();
    if (!pDeviceContext || !current || !current->pGLContext) return false;
    // Off-screen surfaces sharing the window's objects come with the shadow maps, their only user.
    Log::Warning(kLogCategoryRendering, "Could not find valid window pixel format");
    return false;
}

void GFXPBuffer::ReleaseDeviceData() {
    // A surface is never made yet, so there is nothing to give back.
}

void GFXPBuffer::UnBind() { aiBinding[0] = aiBinding[1] = 0; }

}  // namespace EngineCore
}  // namespace Veltane
