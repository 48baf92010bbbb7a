#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The base of everything the renderer draws per object instance. It remembers
// the kernel time at which the instance was last drawn, so that work for
// instances nobody saw (joint animation, particle updates) can be skipped.
class GFXRenderable {
public:
    // Never drawn: the last rendering time is 0.
    GFXRenderable() : fLastRenderingTime(0.0f) {}
    // Subclasses release their own data.
    virtual ~GFXRenderable() {}

    // Stores the kernel timer's current time as the last rendering time.
    void UpdateRenderingTime();
    // Returns the kernel timer's current time minus the last rendering time.
    float GetLastRenderingTimeDelta() const;
    // Returns the kernel time at which the instance was last drawn.
    float GetLastRenderingTime() const { return fLastRenderingTime; }

private:
    // The kernel timer's current time; 0 before the kernel has a timer.
    static float GetKernelTime();

    float fLastRenderingTime;
};

}  // namespace EngineCore
}  // namespace Veltane
