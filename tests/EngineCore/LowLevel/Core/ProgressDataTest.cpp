/*
 * Checks how progress records pass a stop request between parent and child, and how one record
 * behaves when a producer and an observer thread share it. A stop goes down to the child added
 * last and reaches the parent's own flag on removal of that child, so the tests depend on the
 * order of add, stop and remove. The producer's setters are called through Operation, which makes
 * them public. The threaded tests cover the busy flag that holds a stop back, and a parent whose
 * children come and go while another thread keeps stopping it.
 */
#include "EngineCore/LowLevel/Core/ProgressData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Veltane::EngineCore;

namespace {

// A producer: exposes the changes an operation makes to its own record.
class Operation : public ProgressData {
public:
    using ProgressData::LowerBusy;
    using ProgressData::RaiseBusy;
    using ProgressData::SetProgressCurrent;
    using ProgressData::SetProgressCurrentItem;
    using ProgressData::SetProgressTitle;
    using ProgressData::SetProgressTotal;
};

// The callback takes no argument, so it counts into a global, which a test must zero before its
// first change.
int gNotifications = 0;
void CountNotification() { ++gNotifications; }

TEST(ProgressDataTest, StopGoesOneLevelDownAndComesBackUpOnRemoval) {
    Operation parent, first, second;
    parent.StopProgress();
    EXPECT_TRUE(parent.IsProgressStopped()) << "no child: the record itself";

    parent.ResetProgress();
    EXPECT_FALSE(parent.IsProgressStopped()) << "a reset record can be reused";
    parent.AddProgressChild(&first);
    // The order of adding matters: second is added last, so it becomes the active child and first
    // must stay untouched by the stop.
    parent.AddProgressChild(&second);
    EXPECT_EQ(first.GetParentProgress(), &parent);
    EXPECT_EQ(parent.GetProgressChildCount(), 2u);
    parent.StopProgress();
    EXPECT_FALSE(parent.IsProgressStopped());
    EXPECT_FALSE(first.IsProgressStopped());
    EXPECT_TRUE(second.IsProgressStopped()) << "only the active child";

    // Removal takes no argument and drops the child added last. Here that is second, whose set
    // flag moves up to the parent while first stays attached.
    parent.RemoveProgressChild();
    EXPECT_TRUE(parent.IsProgressStopped()) << "copied up from the removed child";
    EXPECT_EQ(parent.GetProgressChildCount(), 1u);
    EXPECT_EQ(second.GetParentProgress(), &parent) << "the link is left as it was";

    // The remaining child never stopped: removing it copies its clear flag up.
    parent.RemoveProgressChild();
    EXPECT_FALSE(parent.IsProgressStopped());
    EXPECT_EQ(parent.GetProgressChildCount(), 0u);

    // Without children the record copies its own flag onto itself.
    parent.StopProgress();
    parent.RemoveProgressChild();
    EXPECT_TRUE(parent.IsProgressStopped());
    EXPECT_EQ(parent.GetProgressChildCount(), 0u);
}

TEST(ProgressDataTest, DestroyingAParentStopsItsActiveChild) {
    Operation child;
    {
        // The inner scope ends the parent's life while child still exists. The parent's destructor
        // writes to the child, so an attached child must outlive its parent or be removed first.
        Operation parent;
        parent.AddProgressChild(&child);
    }
    EXPECT_TRUE(child.IsProgressStopped());
}

TEST(ProgressDataTest, ProducerChangesNotifyAndResetClearsThem) {
    Operation op;
    gNotifications = 0;
    op.SetProgressNotification(CountNotification);
    op.SetProgressTitle(String("Building packfile"));
    op.SetProgressTotal(10);
    op.SetProgressCurrent(3);
    op.SetProgressCurrentItem(String("a.txt"));
    // Title, total, current and current item make four changes, so exactly one notification is
    // expected for each.
    EXPECT_EQ(gNotifications, 4);
    EXPECT_EQ(op.GetProgressTitle(), "Building packfile");
    EXPECT_EQ(op.GetProgressCurrentItem(), "a.txt");
    EXPECT_EQ(op.GetProgressCurrent(), 3u);
    EXPECT_EQ(op.GetProgressTotal(), 10u);

    // The stop gives the reset a set flag to clear; without it the last check would hold even if
    // the reset left the flag alone.
    op.StopProgress();
    op.ResetProgress();
    EXPECT_EQ(op.GetProgressCurrent(), 0u);
    EXPECT_EQ(op.GetProgressTotal(), 0u);
    EXPECT_TRUE(op.GetProgressTitle().IsEmpty());
    EXPECT_TRUE(op.GetProgressCurrentItem().IsEmpty());
    EXPECT_FALSE(op.IsProgressStopped());
}

TEST(ProgressDataThreads, StopWaitsForTheProducerToLowerTheBusyFlag) {
    Operation op;
    // Raised before the thread starts, so the observer cannot find the record idle and return
    // early.
    op.RaiseBusy();
    std::atomic<bool> returned(false);
    std::thread observer([&] {
        op.StopProgress();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load()) << "the stop must wait while the producer changes the record";
    EXPECT_FALSE(op.IsProgressStopped());
    // The flag has to go down before the join: the observer is still waiting for it, and joining
    // first would hang both threads.
    op.LowerBusy();
    observer.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(op.IsProgressStopped());
}

TEST(ProgressDataThreads, ObserversStopWhileTheProducerNestsChildren) {
    Operation parent;
    std::atomic<bool> done(false);
    std::thread observer([&] {
        while (!done.load()) {
            parent.StopProgress();
            (void)parent.GetProgressCurrent();
            (void)parent.GetProgressTitle();
        }
    });
    // Each child lives for one pass, so it must be removed before the pass ends, or the parent
    // would keep a pointer to a destroyed object while the observer is using it.
    for (int i = 0; i < 2000; ++i) {
        Operation child;
        parent.AddProgressChild(&child);
        parent.SetProgressCurrent(static_cast<u32>(i));
        parent.SetProgressTitle(String("step"));
        parent.RemoveProgressChild();
    }
    // Set before the join, since the observer's loop ends on nothing else.
    done = true;
    observer.join();
    EXPECT_EQ(parent.GetProgressChildCount(), 0u);
}

}  // namespace
