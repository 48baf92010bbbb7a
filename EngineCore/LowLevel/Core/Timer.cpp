#include "EngineCore/LowLevel/Core/Timer.h"

#include <time.h>

#include <atomic>

namespace Veltane {
namespace EngineCore {

namespace {
// Updates between two samplings of the clock scale.
const int kScaleResamplePeriod = 200;
const u64 kNanosecondsPerSecond = 1000000000ull;

// Timers are updated from worker threads too: the shared scale and countdown
// are atomics so that no update reads a torn or stale value.
std::atomic<bool> bProcessorCalibrated(false);
std::atomic<float> fScale(0.0f);
std::atomic<int> iScaleResampleCounter(0);
std::atomic<Timer::ClockSource> pClockSource(nullptr);
}  // namespace

Timer::Timer() : fElapsed(0.0f), iStart(0) {
    if (!bProcessorCalibrated.load(std::memory_order_acquire)) Calibrate();
    Reset();
}

void Timer::Calibrate() { bProcessorCalibrated.store(true, std::memory_order_release); }

void Timer::Reset() {
    iStart = GetTicks();
    fElapsed = 0.0f;
}

void Timer::Update() {
    if (iScaleResampleCounter.fetch_sub(1, std::memory_order_acq_rel) - 1 < 0) {
        // The monotonic clock counts nanoseconds, so the timebase is 1/1.
        const float numerator = 1.0f;
        const float denominator = 1.0f;
        fScale.store(numerator / denominator * 1.0e-9f, std::memory_order_release);
        iScaleResampleCounter.store(kScaleResamplePeriod, std::memory_order_release);
    }
    const u64 difference = GetTicks() - iStart;
    fElapsed = static_cast<float>(difference) * fScale.load(std::memory_order_acquire);
}

void Timer::SetClockSource(ClockSource source) { pClockSource.store(source, std::memory_order_release); }

bool Timer::IsClockReplaced() { return pClockSource.load(std::memory_order_acquire) != nullptr; }

u64 Timer::GetTicks() {
    const ClockSource source = pClockSource.load(std::memory_order_acquire);
    return source ? source() : GetMonotonicTicks();
}

u64 Timer::GetMonotonicTicks() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<u64>(now.tv_sec) * kNanosecondsPerSecond + static_cast<u64>(now.tv_nsec);
}

}  // namespace EngineCore
}  // namespace Veltane
