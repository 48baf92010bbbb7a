#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// A stopwatch over the machine's monotonic clock. It measures the seconds
// since its last Reset; the value changes only when its owner calls Update.
class Timer {
public:
    // A source of monotonic nanoseconds that every timer reads.
    typedef u64 (*ClockSource)();

    // Starts the timer at 0, calibrating the shared clock scale on first use.
    Timer();

    // Marks the shared clock scale as set up; nothing needs measuring.
    static void Calibrate();
    // Replaces the clock every timer reads (null restores the machine's monotonic clock), so that time-outs can
    // be driven without waiting for them.
    static void SetClockSource(ClockSource source);
    // Returns whether a clock other than the machine's is set.
    static bool IsClockReplaced();
    // Returns the clock every timer reads, in nanoseconds.
    static u64 GetTicks();
    // Restarts the timer: elapsed becomes 0.
    void Reset();
    // Refreshes elapsed from the clock.
    void Update();
    // Returns the seconds from the last Reset to the last Update.
    float GetElapsed() const { return fElapsed; }

private:
    // Returns the machine's monotonic clock in nanoseconds.
    static u64 GetMonotonicTicks();

    float fElapsed;
    u64 iStart;
};

}  // namespace EngineCore
}  // namespace Veltane
