#include "EngineCore/LowLevel/Core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

using namespace Veltane::EngineCore;

namespace {

// A worker whose body waits at a gate until released, then counts its runs.
class GatedWorker : public Thread {
public:
    int Run() override {
        bStarted.store(true);
        while (!bRelease.load()) std::this_thread::yield();
        iRuns.fetch_add(1);
        return 0;
    }
    std::atomic<bool> bStarted{false};
    std::atomic<bool> bRelease{false};
    std::atomic<int> iRuns{0};
};

// A worker that loops until its owner asks it to stop, as engine workers do.
class PollingWorker : public Thread {
public:
    int Run() override {
        while (!bStop.load(std::memory_order_acquire)) {
            iLoops.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        bWaitFromSelf.store(Wait());
        return 0;
    }
    std::atomic<bool> bStop{false};
    std::atomic<int> iLoops{0};
    std::atomic<bool> bWaitFromSelf{true};
};

int RefusingCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

}  // namespace

TEST(ThreadThreads, RunningFromStartUntilTheBodyReturns) {
    GatedWorker worker;
    EXPECT_FALSE(worker.IsRunning());
    ASSERT_TRUE(worker.Start());
    // True at once, whether or not the body has begun.
    EXPECT_TRUE(worker.IsRunning());
    // A second start while running launches nothing.
    EXPECT_TRUE(worker.Start());
    worker.bRelease.store(true);
    ASSERT_TRUE(worker.Wait());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.iRuns.load(), 1);

    // A finished thread can be started again.
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Wait());
    EXPECT_EQ(worker.iRuns.load(), 2);
}

TEST(ThreadThreads, RefusedStartReturnsFalseAndIsNotRunning) {
    GatedWorker worker;
    worker.bRelease.store(true);
    Thread::CreateFunction previous = Thread::SetCreateFunction(&RefusingCreate);
    EXPECT_FALSE(worker.Start());
    Thread::SetCreateFunction(previous);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.Wait());
    EXPECT_FALSE(worker.bStarted.load());

    // The same object starts normally once the system agrees.
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Wait());
    EXPECT_EQ(worker.iRuns.load(), 1);
}

TEST(ThreadThreads, WorkerIsStoppedAndWaitedFor) {
    PollingWorker worker;
    ASSERT_TRUE(worker.Start());
    while (worker.iLoops.load() < 3) std::this_thread::yield();
    worker.bStop.store(true, std::memory_order_release);
    ASSERT_TRUE(worker.Wait());
    EXPECT_FALSE(worker.IsRunning());
    // The body cannot wait for its own end.
    EXPECT_FALSE(worker.bWaitFromSelf.load());
    // Waiting again, or on a thread never started, returns at once.
    EXPECT_TRUE(worker.Wait());
}

TEST(ThreadThreads, TryLockIsTrueOnlyWhenTheLockWasTaken) {
    Thread::Mutex mutex;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        mutex.Lock();
        held.store(true);
        while (!release.load()) std::this_thread::yield();
        mutex.Unlock();
    });
    while (!held.load()) std::this_thread::yield();
    EXPECT_FALSE(mutex.TryLock());
    release.store(true);
    holder.join();

    ASSERT_TRUE(mutex.TryLock());
    // Now held by this thread: another thread cannot take it.
    bool otherTook = true;
    std::thread other([&] { otherTook = mutex.TryLock(); });
    other.join();
    EXPECT_FALSE(otherTook);
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(Thread, NameAndPriorityAreBounded) {
    GatedWorker worker;
    EXPECT_STREQ(worker.GetName(), "");
    EXPECT_EQ(worker.GetPriority(), 0.0f);

    const std::string longName(100, 'n');
    worker.SetName(longName.c_str());
    EXPECT_EQ(std::string(worker.GetName()), longName.substr(0, 63));
    worker.SetName(nullptr);
    EXPECT_STREQ(worker.GetName(), "");

    const struct {
        float requested, stored;
    } cases[] = {{2.0f, 1.0f}, {-5.0f, -1.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {-1.0f, -1.0f}};
    for (const auto& c : cases) {
        worker.SetPriority(c.requested);
        EXPECT_EQ(worker.GetPriority(), c.stored) << "requested " << c.requested;
    }
}
