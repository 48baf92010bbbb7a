#include <gtest/gtest.h>

#include <vector>

#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace {

using namespace HUDTest;

TEST(HUDTimer, ARunningTimerTicksOnceTheTimeReachesItsTickTimeAndAtMostOnceAFrame) {
    const struct {
        const char* sCase;
        float fTickTime;
        std::vector<float> aFrames;
        std::vector<int> aTicks;  // frames (from 1) that tick
    } cases[] = {
        {"1 s over frames of 0.4 s", 1.0f, {0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f}, {3, 6}},
        {"a tick time of 0", 0.0f, {0.1f, 0.1f, 0.1f}, {1, 2, 3}},
        {"one frame of 3 s", 1.0f, {3.0f, 0.1f}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        HUDTimer timer;
        timer.fTickTime = c.fTickTime;
        timer.iFlags = HUDTimer::kFlagRunning;
        std::vector<int> ticks;
        for (size_t i = 0; i < c.aFrames.size(); ++i) {
            if (timer.RunOneFrame(c.aFrames[i])) ticks.push_back(int(i + 1));
        }
        EXPECT_EQ(ticks, c.aTicks);
    }
}

// The timer commands of an action, each run in a frame of its own: pausing keeps the time, stopping resets it at
// the next start, and a timer that is not running neither ticks nor counts.
TEST(HUDTimer, PauseKeepsTheTimeStopResetsItAtTheNextStart) {
    TreeFixture f;
    HUDTimer* timer = f.pTree->CreateTimer("t");
    timer->fTickTime = 10.0f;
    auto run = [&](HUDAction::CommandType command) {
        HUDAction* action = f.pTree->CreateAction(nullptr);
        AddHandleCommand(action, command, timer);
        f.pTree->CallAction(action);
        f.pTree->RunOneFrame(1.0f);
        f.pTree->DestroyAction(action);
    };
    const struct {
        HUDAction::CommandType eCommand;
        u32 iFlags;
        float fElapsed;  // after the frame in which the command ran, and one more
    } steps[] = {
        {HUDAction::kCommandTypeStartTimer, HUDTimer::kFlagRunning, 1.0f},
        {HUDAction::kCommandTypePauseTimer, HUDTimer::kFlagPaused, 2.0f},
        {HUDAction::kCommandTypeStartTimer, HUDTimer::kFlagRunning, 3.0f},
        {HUDAction::kCommandTypeStopTimer, 0, 4.0f},
        {HUDAction::kCommandTypeStartTimer, HUDTimer::kFlagRunning, 1.0f},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(int(step.eCommand));
        run(step.eCommand);
        f.pTree->RunOneFrame(1.0f);
        EXPECT_EQ(timer->iFlags, step.iFlags);
        EXPECT_FLOAT_EQ(timer->fElapsedTime, step.fElapsed);
    }
}

TEST(HUDTimer, ATickDoesNotRestartItsActionWhileItRuns) {
    TreeFixture f;
    HUDTimer* timer = f.pTree->CreateTimer(nullptr);
    HUDAction* action = f.pTree->CreateAction(nullptr);
    AddSleep(action, 1000.0f);
    timer->pOnTickAction = action;
    timer->fTickTime = 0.0f;
    timer->iFlags = HUDTimer::kFlagRunning;
    for (int frame = 0; frame < 3; ++frame) f.pTree->RunOneFrame(0.25f);
    EXPECT_FLOAT_EQ(action->fElapsedTime, 0.75f);
}

}  // namespace
