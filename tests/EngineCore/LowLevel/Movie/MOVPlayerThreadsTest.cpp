// The movie player's list and its thread: one entry per movie, a thread that
// ends on an empty list and is started again by the next registration, also
// when that registration comes while the thread is on its way out.
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "MovieTestSupport.h"

namespace Veltane {
namespace EngineCore {
namespace {

using MovieTestSupport::TestMovie;

// Waits until the thread has ended; false after a bound that only catches a hang.
bool WaitForEnd(MOVPlayerThread& thread) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (thread.IsRunning()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TEST(MOVPlayerThreads, RegisteringTwiceKeepsOneEntryAndUnknownMoviesAreIgnored) {
    MOVPlayer player;
    TestMovie* first = TestMovie::Make();
    TestMovie* second = TestMovie::Make();
    player.RegisterMovie(first);
    player.RegisterMovie(first);
    player.RegisterMovie(second);
    EXPECT_EQ(player.GetThread().GetMovieCount(), 2u);
    TestMovie* stranger = TestMovie::Make();
    player.UnregisterMovie(stranger);
    stranger->Release();
    player.UnregisterMovie(first);
    EXPECT_EQ(player.GetThread().GetMovieCount(), 1u);
    EXPECT_TRUE(player.GetThread().HasMovie(second));
    player.UnregisterMovie(second);
    first->Release();
    second->Release();
}

TEST(MOVPlayerThreads, TheThreadEndsOnAnEmptyListAndTheNextRegistrationStartsItAgain) {
    MOVPlayer player;
    MOVPlayerThread& thread = player.GetThread();
    EXPECT_FALSE(thread.IsRunning());
    TestMovie* movie = TestMovie::Make();
    // A movie whose stream is not open (frame rate 0) is listed but skipped.
    player.RegisterMovie(movie);
    EXPECT_TRUE(thread.IsRunning());
    player.UnregisterMovie(movie);
    ASSERT_TRUE(WaitForEnd(thread));
    // Registrations that come at every moment of the thread's way out: each one leaves it running.
    for (int round = 0; round < 200; ++round) {
        player.RegisterMovie(movie);
        ASSERT_TRUE(thread.IsRunning()) << round;
        player.UnregisterMovie(movie);
        std::this_thread::sleep_for(std::chrono::microseconds((round * 37) % 1500));
        player.RegisterMovie(movie);
        ASSERT_TRUE(thread.IsRunning()) << round;
        // A running thread with a movie to look at never ends by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_TRUE(thread.IsRunning()) << round;
        player.UnregisterMovie(movie);
        if (round % 50 == 0) { ASSERT_TRUE(WaitForEnd(thread)); }
    }
    movie->Release();
}

// The thread is destroyed right after each start, with its movie still listed, so that the stop comes before or
// just as the thread begins: it must end all the same. A lost stop would wait as long as the movie stays listed;
// past the hang bound the movie is taken off so that the destructor can return.
TEST(MOVPlayerThreads, AStopAskedForAsTheThreadStartsIsKept) {
    TestMovie* movie = TestMovie::Make();
    for (int round = 0; round < 200; ++round) {
        MOVPlayerThread* thread = new MOVPlayerThread;
        ASSERT_TRUE(thread->RegisterMovie(movie));
        ASSERT_TRUE(thread->Restart());
        std::atomic<bool> gone{false};
        std::thread destroyer([&] {
            delete thread;
            gone.store(true);
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!gone.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const bool stopped = gone.load();
        if (!stopped) thread->UnregisterMovie(movie);
        destroyer.join();
        ASSERT_TRUE(stopped) << "round " << round;
    }
    movie->Release();
}

// A thread held on its way out: it has found its list empty and decided to end, and returns from Run only when
// the test lets it.
class HeldAtItsEnd : public MOVPlayerThread {
public:
    // The thread reads this object's members until it returns: it ends before they go.
    ~HeldAtItsEnd() override {
        bLetGo.store(true);
        Wait();
    }
    int Run() override {
        RunOnePass(0.0f);
        bDecided.store(true);
        while (!bLetGo.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        return 0;
    }
    std::atomic<bool> bDecided{false};
    std::atomic<bool> bLetGo{false};
};

TEST(MOVPlayerThreads, ARegistrationWhileTheThreadIsEndingAsksForAStart) {
    HeldAtItsEnd thread;
    ASSERT_TRUE(thread.Start());
    while (!thread.bDecided.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    TestMovie* movie = TestMovie::Make();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.RegisterMovie(movie)) << "the running thread will not look at its list again";
    thread.bLetGo.store(true);
    thread.UnregisterMovie(movie);
    movie->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
