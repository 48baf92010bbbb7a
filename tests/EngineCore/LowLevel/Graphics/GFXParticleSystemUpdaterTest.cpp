#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"

using namespace Veltane::EngineCore;

namespace ParticleUpdaterTest {

using namespace ParticleTestSupport;
typedef GFXParticleSystemInstance PI;

// Waits until `done` holds; fails the test after a bound that only catches a hang.
template <class Predicate>
bool WaitFor(Predicate done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        usleep(500);
    }
    return true;
}

int RefuseCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// Declared after an instance, so that it is destroyed first: waits within the hang bound until the instance has
// no update in flight. An update that never ends (a pending bit left set with nothing queued) fails the test and
// stops the worker, so that the instance's destructor, which waits for it too, returns.
class SettledInstance {
public:
    SettledInstance(GFXParticleSystemUpdater& updater, const PI& instance) : rUpdater(updater), rInstance(instance) {}
    ~SettledInstance() {
        const bool settled = WaitFor([this] {
            const u32 state = rInstance.GetState();
            return !(state & PI::kStateUpdatePending) || (state & PI::kStateUpdateDone);
        });
        if (settled) return;
        ADD_FAILURE() << "an update of the instance never ended";
        rUpdater.Stop();
    }

private:
    GFXParticleSystemUpdater& rUpdater;
    const PI& rInstance;
};

// A threaded system: every particle born at the restart, long lives, a steady speed along x.
GFXParticleSystem* ThreadedSystem() {
    GFXParticleSystem* system = QuietSystem(4);
    system->SetSystemUseSynchronousUpdate(false);
    system->SetEmitterType(GFXParticleSystem::kEmitterTypeCone);
    system->SetParticleInitialSpeed(1.0f);
    system->SetParticleInitialSpeedRandom(0.0f);
    return system;
}

TEST(GFXParticleSystemUpdaterThreads, AFullQueueRefusesAndTheQueuedUpdatesRunInOrder) {
    StartGate gate;
    GFXParticleSystemUpdater updater;
    EXPECT_STREQ(updater.GetName(), "GFXParticleSystemUpdaterThread");
    // Instances without a system: their update only marks them done.
    std::vector<std::unique_ptr<PI>> instances;
    for (u32 i = 0; i <= GFXParticleSystemUpdater::kQueueCapacity; ++i) instances.emplace_back(new PI);
    for (u32 i = 0; i < GFXParticleSystemUpdater::kQueueCapacity; ++i)
        ASSERT_TRUE(updater.PushParticleSystem(instances[i].get(), 0.1f, nullptr)) << i;
    EXPECT_FALSE(updater.PushParticleSystem(instances.back().get(), 0.1f, nullptr)) << "the 257th";
    EXPECT_EQ(updater.GetQueuedCount(), GFXParticleSystemUpdater::kQueueCapacity);

    gate.Release();
    auto done = [&](u32 i) { return (instances[i]->GetState() & PI::kStateUpdateDone) != 0; };
    // Whenever an update has ended, every one queued before it has too. Reading from the last queued down, a done
    // update seen means every earlier one was done before that read, while the worker goes on finishing others.
    ASSERT_TRUE(WaitFor([&] {
        bool seenDone = false;
        bool all = true;
        for (u32 i = GFXParticleSystemUpdater::kQueueCapacity; i-- > 0;) {
            const bool ended = done(i);
            if (seenDone) { EXPECT_TRUE(ended) << i; }
            seenDone = seenDone || ended;
            all = all && ended;
        }
        return all;
    }));
    EXPECT_FALSE(done(GFXParticleSystemUpdater::kQueueCapacity));
    EXPECT_TRUE(updater.Flush());
    EXPECT_EQ(updater.GetQueuedCount(), 0u);

    updater.Stop();
    EXPECT_FALSE(updater.IsRunning());
    EXPECT_FALSE(updater.Flush()) << "after the thread ended";
    EXPECT_FALSE(updater.PushParticleSystem(instances[0].get(), 0.1f, nullptr)) << "nothing would take it";
}

TEST(GFXParticleSystemUpdaterThreads, AFullQueueCarriesTheTimeIntoTheNextUpdate) {
    StartGate gate;
    GFXParticleSystemUpdater updater;
    KernelUpdaterScope scope(&updater);
    PI filler;
    for (u32 i = 0; i < GFXParticleSystemUpdater::kQueueCapacity; ++i)
        ASSERT_TRUE(updater.PushParticleSystem(&filler, 0.0f, nullptr));

    GFXParticleSystem* system = ThreadedSystem();
    {
        PI instance;
        SettledInstance settled(updater, instance);
        instance.SetParticleSystem(system);
        instance.RunOneFrame(0.0f, nullptr);
        ASSERT_EQ(instance.GetParticleCount(), 4);
        instance.RunOneFrame(0.1f, nullptr);
        EXPECT_FLOAT_EQ(instance.GetPendingTime(), 0.1f) << "refused: kept for the next frame";
        EXPECT_EQ(instance.GetState() & PI::kStateUpdatePending, 0u);
        instance.RunOneFrame(0.1f, nullptr);
        EXPECT_FLOAT_EQ(instance.GetPendingTime(), 0.2f);

        gate.Release();
        ASSERT_TRUE(updater.Flush());
        instance.RunOneFrame(0.05f, nullptr);
        EXPECT_EQ(instance.GetPendingTime(), 0.0f) << "queued with both frames' time";
        ASSERT_TRUE(updater.Flush());
        instance.RunOneFrame(0.0f, nullptr);
        ASSERT_EQ(instance.GetParticleCount(), 4);
        EXPECT_NEAR(instance.GetParticles()[0].fAge, 0.25f * 8.0f, 1e-5f);
        EXPECT_NEAR(instance.GetParticles()[0].oPosition.GetLength(), 0.25f * 8.0f, 1e-3f);
    }
    system->Release();
}

TEST(GFXParticleSystemUpdaterThreads, AStopDuringAPendingUpdateWaitsRestartsThenHandsOverNothing) {
    StartGate gate;
    GFXParticleSystemUpdater updater;
    KernelUpdaterScope scope(&updater);
    GFXParticleSystem* system = ThreadedSystem();
    {
        PI instance;
        instance.SetParticleSystem(system);
        instance.RunOneFrame(0.0f, nullptr);
        instance.RunOneFrame(0.1f, nullptr);
        ASSERT_EQ(instance.GetState() & PI::kStateUpdatePending, u32(PI::kStateUpdatePending));
        instance.Stop();
        // The worker is held back: the restart must wait for it.
        std::thread opener([&] {
            usleep(20000);
            gate.Release();
        });
        EXPECT_FALSE(instance.RunOneFrame(0.1f, nullptr));
        opener.join();
        EXPECT_EQ(instance.GetState() & (PI::kStateUpdateDone | PI::kStateStopped), u32(PI::kStateUpdateDone))
            << "restarted after the update ended";
        EXPECT_FALSE(instance.RunOneFrame(0.1f, nullptr));
        EXPECT_EQ(instance.GetParticleCount(), 0) << "the handed-over result is empty";
        EXPECT_EQ(instance.GetState() & (PI::kStateUpdatePending | PI::kStateUpdateDone), 0u);
        instance.Play();
        EXPECT_FALSE(instance.RunOneFrame(0.1f, nullptr)) << "play resumes from no particle";
    }
    system->Release();
}

// Instances on the worker read their system's parameters: a reload in place must not change them under a queued
// or running update, so it waits for the queue to empty.
TEST(GFXParticleSystemUpdaterThreads, AReloadWaitsForTheQueuedUpdatesOfItsInstances) {
    StartGate gate;
    GFXParticleSystemUpdater updater;
    KernelUpdaterScope scope(&updater);
    GFXParticleSystem* system = ThreadedSystem();
    // The file the reload reads: the same kind of system, slower and with room for more particles.
    GFXParticleSystem* edited = ThreadedSystem();
    edited->SetParticleInitialSpeed(0.5f);
    edited->SetParticleMaxCount(8);
    FileTest::MemoryFile saved(true);
    edited->SaveContent(saved);
    edited->Release();
    {
        std::vector<std::unique_ptr<PI>> instances;
        for (int i = 0; i < 4; ++i) {
            instances.emplace_back(new PI);
            instances.back()->SetParticleSystem(system);
            instances.back()->RunOneFrame(0.0f, nullptr);
            instances.back()->RunOneFrame(0.1f, nullptr);
        }
        ASSERT_EQ(updater.GetQueuedCount(), 4u) << "held back by the gate";
        std::thread opener([&] {
            usleep(20000);
            gate.Release();
        });
        FileTest::MemoryFile file(true);
        file.Load(saved.Bytes());
        EXPECT_TRUE(system->LoadContent(file, GFXParticleSystem::kFileVersion));
        EXPECT_EQ(updater.GetQueuedCount(), 0u) << "the reload waited for the queued updates";
        opener.join();
        EXPECT_EQ(system->GetParameters().iMaxCount, 8);
        EXPECT_EQ(system->GetParameters().iInitialSpeed, GFXParticleSystem::UnitToByte(0.5f));

        // The instances go on with the reloaded system, on the worker again.
        for (int frame = 0; frame < 3; ++frame) {
            for (auto& instance : instances) instance->RunOneFrame(0.05f, nullptr);
            ASSERT_TRUE(updater.Flush());
        }
        for (auto& instance : instances) EXPECT_EQ(instance->GetCapacity(), 8);
    }
    system->Release();
}

TEST(GFXParticleSystemUpdaterThreads, AThreadThatCouldNotStartRefusesAndTheMainThreadUpdates) {
    const Thread::CreateFunction previous = Thread::SetCreateFunction(&RefuseCreate);
    GFXParticleSystemUpdater updater;
    Thread::SetCreateFunction(previous);
    KernelUpdaterScope scope(&updater);
    EXPECT_FALSE(updater.IsRunning());
    EXPECT_TRUE(updater.Flush() == false);
    GFXParticleSystem* system = ThreadedSystem();
    {
        PI instance;
        EXPECT_FALSE(updater.PushParticleSystem(&instance, 0.1f, nullptr));
        instance.SetParticleSystem(system);
        instance.RunOneFrame(0.0f, nullptr);
        instance.RunOneFrame(0.1f, nullptr);
        EXPECT_EQ(instance.GetState() & (PI::kStateUpdatePending | PI::kStateUpdateDone), 0u);
        EXPECT_NEAR(instance.GetParticles()[0].fAge, 0.8f, 1e-5f) << "updated in the frame";
    }  // destroying it does not wait for an item that never ran
    system->Release();
}

TEST(GFXParticleSystemUpdaterThreads, ThreadedFramesRunWhileTheMainThreadDraws) {
    GFXParticleSystemUpdater updater;
    KernelUpdaterScope scope(&updater);
    GFXParticleSystem* system = ThreadedSystem();
    system->SetParticleMaxCount(200);
    system->SetParticleGenerationRate(1.0f);
    system->SetSystemGenerateIsosurface(true);
    Transform owner;
    owner.SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kGlobalSpace);
    owner.Update();
    {
        PI instance;
        instance.SetParticleSystem(system);
        instance.pObjectTransform = &owner;
        float drawn = 0.0f;
        for (int frame = 0; frame < 40; ++frame) {
            instance.RunOneFrame(0.02f, nullptr);
            // What the renderer reads while the worker updates the other array; the main thread moves things.
            for (u32 i = 0; i < instance.GetParticleCount(); ++i) drawn += instance.GetParticles()[i].fSize;
            instance.oTranslation.x += 0.01f;
            owner.SetTranslation(Vector3(1.0f + frame * 0.1f, 2.0f, 3.0f), kGlobalSpace);
            owner.Update();
            usleep(1000);
        }
        EXPECT_GT(drawn, 0.0f);
        EXPECT_GT(instance.GetParticleCount(), 0);
    }
    system->Release();
}

}  // namespace ParticleUpdaterTest
