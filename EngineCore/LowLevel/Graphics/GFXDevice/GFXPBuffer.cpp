/*
 * Keeps a device context alive from construction until after the surface is released, because that
 * context holds the surface's GL context and texture name.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

namespace Veltane {
namespace EngineCore {

GFXPBuffer::GFXPBuffer() : aiBinding(), pDeviceContext(GFXDeviceContext::Create(nullptr)) {}

GFXPBuffer::~GFXPBuffer() {
    ReleaseDeviceData();
    GFXDeviceContext::Destroy(pDeviceContext);
}

void GFXPBuffer::UnBind() { aiBinding[0] = aiBinding[1] = 0; }

}  // namespace EngineCore
}  // namespace Veltane
