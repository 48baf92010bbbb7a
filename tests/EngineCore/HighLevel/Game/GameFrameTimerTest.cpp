/*
 * Checks how a game turns measured frame durations into a sleep time, a bounded frame time, a
 * running total and an average over a ring of recent samples. Most tests hand durations in seconds
 * straight to the game. The last one goes through UpdateFrameTimer, with the timer's clock
 * replaced by a variable that the test moves forward.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Measured frame durations are handed to the game directly: the clock is the
// test's, so nothing here sleeps but the one test of the real sleep.
TEST(GameFrameTimerTest, FramesSleepUpToTheMinimumAndAreClamped) {
    struct Row {
        const char* sName;
        float fMin;
        float fMax;
        float fMeasured;
        u32 iSleepMs;
        float fFrameTime;
    };
    // With a minimum of 0.02 s, a frame of 0.005 s leaves 15 ms to sleep, while one of 0.0195 s
    // leaves only half a millisecond and does not sleep. Where the bounds cross, 0.3 is cut to
    // 0.02 and then raised to 0.05, so the minimum has to be applied last.
    const Row rows[] = {
        {"short frame sleeps the rest of the minimum", 0.02f, 0.1f, 0.005f, 15, 0.02f},
        {"under 1 ms left: no sleep, still clamped", 0.02f, 0.1f, 0.0195f, 0, 0.02f},
        {"long frame is clamped to the maximum", 0.001f, 0.1f, 0.5f, 0, 0.1f},
        {"the minimum wins over a smaller maximum", 0.05f, 0.02f, 0.3f, 0, 0.05f},
        {"the minimum wins for short frames too", 0.05f, 0.02f, 0.01f, 40, 0.05f},
        {"frame between the bounds is kept", 0.001f, 0.1f, 0.04f, 0, 0.04f},
    };
    for (const Row& row : rows) {
        Game* game = new Game;
        game->SetMinFrameTime(row.fMin);
        game->SetMaxFrameTime(row.fMax);
        EXPECT_EQ(game->GetFrameSleepTime(row.fMeasured), row.iSleepMs) << row.sName;
        game->RecordFrameTime(row.fMeasured);
        EXPECT_EQ(game->GetFrameTime(), row.fFrameTime) << row.sName;
        EXPECT_EQ(game->GetTotalFrameTime(), row.fFrameTime) << row.sName;
        EXPECT_EQ(game->GetAverageFrameTime(), row.fFrameTime) << row.sName << ": no ring yet, so the frame time";
        game->RecordFrameTime(row.fMeasured);
        // Doubling a float is exact, so the total can be compared without a tolerance.
        EXPECT_EQ(game->GetTotalFrameTime(), row.fFrameTime + row.fFrameTime) << row.sName;
        game->Release();
    }
}

TEST(GameFrameTimerTest, AnAbsurdMinimumSleepsAsLongAsAU32AllowsWithoutOverflow) {
    Game* game = new Game;
    game->SetMinFrameTime(1e12f);
    // 1e12 seconds are 1e15 ms, far beyond a u32. The expected value is 4294967040, the largest
    // float below 2^32; the next float up would no longer fit.
    EXPECT_EQ(game->GetFrameSleepTime(0.0f), 0xFFFFFF00u);
    game->Release();
}

// One smallest and one largest sample are dropped and the rest averaged, so 1 2 3 2 9 gives (2 + 3
// + 2) / 3. With 2 and 5 nothing remains, and the last frame time, 5, is returned. With 3 and 3 a
// single sample counts as both extremes, so the other one remains.
TEST(GameFrameTimerTest, AverageLeavesOutTheSmallestAndTheLargestSample) {
    struct Row {
        const char* sName;
        std::vector<float> samples;
        float fAverage;
    };
    const Row rows[] = {
        {"one sample: the frame time", {1.0f}, 1.0f},
        {"two different samples: both left out, the frame time", {2.0f, 5.0f}, 5.0f},
        {"two equal samples: only the first left out", {3.0f, 3.0f}, 3.0f},
        {"1 2 3 2 9: 1 and 9 left out", {1.0f, 2.0f, 3.0f, 2.0f, 9.0f}, 7.0f / 3.0f},
    };
    for (const Row& row : rows) {
        Game* game = new Game;
        // Bounds wide enough that no sample is clamped before it enters the ring.
        game->SetMinFrameTime(0.0f);
        game->SetMaxFrameTime(100.0f);
        game->ResetAverageFrameTimeSampleQueue(16);
        for (float s : row.samples) game->RecordFrameTime(s);
        EXPECT_FLOAT_EQ(game->GetAverageFrameTime(), row.fAverage) << row.sName;
        game->Release();
    }
}

TEST(GameFrameTimerTest, TheRingKeepsTheNewestSamplesWithinItsClampedCapacity) {
    struct Row {
        u32 iRequested;
        u32 iCapacity;
    };
    // Requests are held between 3 and 64. Three is the fewest samples that leave one over once
    // both extremes are dropped.
    const Row rows[] = {{0, 3}, {2, 3}, {3, 3}, {10, 10}, {64, 64}, {65, 64}, {1000, 64}};
    Game* game = new Game;
    for (const Row& row : rows) {
        // From the second row on, this puts a sample into the existing ring, so the count of 0
        // below shows that the reset empties it.
        game->RecordFrameTime(0.05f);
        game->ResetAverageFrameTimeSampleQueue(row.iRequested);
        EXPECT_EQ(game->GetFrameTimeSamples().GetCapacity(), row.iCapacity) << "asked " << row.iRequested;
        EXPECT_EQ(game->GetFrameTimeSamples().GetCount(), 0u) << "asked " << row.iRequested << ": emptied";
    }

    // Capacity 3: the fourth sample pushes the oldest out.
    game->SetMinFrameTime(0.0f);
    game->SetMaxFrameTime(1000.0f);
    game->ResetAverageFrameTimeSampleQueue(3);
    for (float s : {1.0f, 50.0f, 3.0f, 100.0f}) game->RecordFrameTime(s);
    // The cast is there to call GetAt, and the test changes nothing through it. Index 0 is the
    // oldest sample, 50, because 1 was pushed out.
    Queue<float>& ring = const_cast<Queue<float>&>(game->GetFrameTimeSamples());
    ASSERT_EQ(ring.GetCount(), 3u);
    EXPECT_EQ(*ring.GetAt(0), 50.0f);
    EXPECT_EQ(*ring.GetAt(2), 100.0f);
    EXPECT_EQ(game->GetAverageFrameTime(), 50.0f) << "3 and 100 left out";
    game->Release();
}

TEST(GameFrameTimerTest, TotalFrameTimeIsNeverNegative) {
    Game* game = new Game;
    for (float total : {-5.0f, 0.0f}) {
        game->SetTotalFrameTime(total);
        EXPECT_EQ(game->GetTotalFrameTime(), 0.0f) << total;
    }
    game->SetTotalFrameTime(2.5f);
    EXPECT_EQ(game->GetTotalFrameTime(), 2.5f);
    game->Release();
}

// The test clock's reading in nanoseconds.
u64 gFrameTimerTestNow = 0;
u64 FrameTimerTestNow() { return gFrameTimerTestNow; }
// Puts the machine's clock back however the test ends.
struct FrameTimerTestClock {
    FrameTimerTestClock() { Timer::SetClockSource(FrameTimerTestNow); }
    ~FrameTimerTestClock() { Timer::SetClockSource(nullptr); }
};

TEST(GameFrameTimerTest, UpdateSleepsAwayTheMinimumAndRestartsTheTimer) {
    // The frame's length comes from the test's clock, so a busy machine cannot stretch it past the minimum; only
    // the sleep is real.
    gFrameTimerTestNow = 1000000000ull;
    // Installed before the game is made and its timer reset, so that the start of the frame is
    // read from the test's clock too.
    const FrameTimerTestClock testClock;
    Game* game = new Game;
    game->SetMinFrameTime(0.02f);
    game->oFrameTimer.Reset();
    gFrameTimerTestNow += 4000000ull;  // 16 ms short of the minimum
    const auto start = std::chrono::steady_clock::now();
    game->UpdateFrameTimer();
    const auto slept = std::chrono::steady_clock::now() - start;
    // The bound of 15 still holds if the remaining time comes out just under 16 ms as a float and
    // is cut to whole milliseconds.
    EXPECT_GE(slept, std::chrono::milliseconds(15)) << "the rest of the minimum is slept";
    EXPECT_EQ(game->GetFrameTime(), 0.02f) << "after a sleep the frame time is the minimum exactly";
    // The test's clock stood still during the real sleep, so without a restart the timer would
    // still show the 4 ms from before.
    game->oFrameTimer.Update();
    EXPECT_EQ(game->oFrameTimer.GetElapsed(), 0.0f) << "the timer restarted after the sleep";
    game->Release();
}

}  // namespace
