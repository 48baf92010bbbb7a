/*
 * Checks the delta a GFXRenderable reports: the kernel's current time less the time kept by the
 * last UpdateRenderingTime. The test puts its own Timer in the shared kernel, where the time
 * changes only on Update, so floats can be compared exactly. The previous timer is put back at the
 * end.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include <gtest/gtest.h>

#include <time.h>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"

using namespace Veltane::EngineCore;

namespace {
// Lets the monotonic clock move on by a millisecond.
void WaitAMoment() {
    const timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}
}  // namespace

TEST(GFXRenderable, DeltaIsTheKernelTimeSinceTheLastDraw) {
    Kernel* kernel = Kernel::GetInstance();
    Timer* previous = kernel->pTimer;
    Timer timer;
    kernel->pTimer = &timer;
    WaitAMoment();
    timer.Update();
    const float start = timer.GetElapsed();
    // With a start of 0, the later results 0 and -start could not be told apart.
    ASSERT_GT(start, 0.0f);

    GFXRenderable renderable;
    EXPECT_EQ(renderable.GetLastRenderingTimeDelta(), start) << "a new renderable reports the full current time";
    renderable.UpdateRenderingTime();
    EXPECT_EQ(renderable.GetLastRenderingTime(), start);
    EXPECT_EQ(renderable.GetLastRenderingTimeDelta(), 0.0f);
    WaitAMoment();
    timer.Update();
    EXPECT_EQ(renderable.GetLastRenderingTimeDelta(), timer.GetElapsed() - start);
    EXPECT_GT(renderable.GetLastRenderingTimeDelta(), 0.0f);

    kernel->pTimer = nullptr;
    EXPECT_EQ(renderable.GetLastRenderingTimeDelta(), -start) << "without a timer the kernel time is 0";
    kernel->pTimer = previous;
}
