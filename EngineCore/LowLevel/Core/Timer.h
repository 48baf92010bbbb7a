#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// A stopwatch over the machine's monotonic clock. It measures the seconds
// since its last Reset; the value changes only when its owner calls Update.
class Timer {
public:
    // Starts the timer at 0, calibrating the shared clock scale on first use.
    Timer();

    // Marks the shared clock scale as set up; nothing needs measuring.
    static void Calibrate();
    // Restarts the timer: elapsed becomes 0.
    void Reset();
    // Refreshes elapsed from the clock.
    void Update();
    // Returns the seconds from the last Reset to the last Update.
    float GetElapsed() const { return fElapsed; }

private:
    // Returns the monotonic clock's current tick count (nanoseconds).
    static u64 GetTicks();

    float fElapsed;
    u64 iStart;
};

}  // namespace EngineCore
}  // namespace Veltane
