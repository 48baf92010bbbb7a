#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Veltane {
namespace EngineCore {

float GFXRenderable::GetKernelTime() {
    const Timer* timer = Kernel::GetInstance()->pTimer;
    return timer ? timer->GetElapsed() : 0.0f;
}

void GFXRenderable::UpdateRenderingTime() { fLastRenderingTime = GetKernelTime(); }

float GFXRenderable::GetLastRenderingTimeDelta() const { return GetKernelTime() - fLastRenderingTime; }

}  // namespace EngineCore
}  // namespace Veltane
