#include "EngineCore/LowLevel/Core/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Veltane::EngineCore;

TEST(Timer, ElapsedChangesOnlyInUpdate) {
    Timer timer;
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(timer.GetElapsed(), 0.0f);

    timer.Update();
    const float first = timer.GetElapsed();
    EXPECT_GT(first, 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(timer.GetElapsed(), first);

    timer.Reset();
    EXPECT_EQ(timer.GetElapsed(), 0.0f);
}

TEST(Timer, ElapsedNeverDecreasesBetweenResets) {
    Timer timer;
    float previous = 0.0f;
    // More updates than the shared scale's resampling period.
    for (int i = 0; i < 1000; ++i) {
        timer.Update();
        ASSERT_GE(timer.GetElapsed(), previous) << "update " << i;
        previous = timer.GetElapsed();
    }
}

TEST(Timer, ElapsedMeasuresSecondsAfterASleep) {
    Timer timer;
    timer.Update();
    const float before = timer.GetElapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    timer.Update();
    const float slept = timer.GetElapsed() - before;
    // A loaded machine may oversleep by any amount, never undersleep: the upper bound only catches a wrong unit.
    EXPECT_GE(slept, 0.19f);
    EXPECT_LT(slept, 60.0f);
}

namespace {
u64 gTimerTestNow = 0;
u64 TimerTestNow() { return gTimerTestNow; }
}  // namespace

TEST(Timer, AReplacedClockDrivesEveryTimerUntilRestored) {
    gTimerTestNow = 5000000000ull;
    Timer::SetClockSource(TimerTestNow);
    Timer timer;
    gTimerTestNow += 2500000000ull;
    timer.Update();
    EXPECT_FLOAT_EQ(timer.GetElapsed(), 2.5f);
    Timer::SetClockSource(nullptr);
    // Back on the machine's clock, whose ticks are unrelated to the replaced ones.
    timer.Reset();
    timer.Update();
    EXPECT_LT(timer.GetElapsed(), 1.0f);
}
