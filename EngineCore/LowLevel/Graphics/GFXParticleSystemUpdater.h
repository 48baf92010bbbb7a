#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class GFXParticleSystemInstance;
class Scene;

// Runs particle updates away from the main thread, on one worker named
// "GFXParticleSystemUpdaterThread". Instances queue themselves with the time
// to simulate and their scene; the worker takes the queue in order. One
// producer (the main thread) and one consumer (the worker): only the worker
// moves the head and only the main thread adds, and an item leaves the queue
// only once its update has ended, so an empty queue means no update runs.
class GFXParticleSystemUpdater : public Thread {
public:
    // Slots of the queue.
    static constexpr u32 kQueueCapacity = 256;

    // Names the worker and starts it; a worker that cannot start leaves the updater refusing every push.
    GFXParticleSystemUpdater() : GFXParticleSystemUpdater(true) {}
    // Stops the worker after the update in progress and waits for it to end.
    ~GFXParticleSystemUpdater() override;

protected:
    // Names the worker and starts it only when `start` is set. A class deriving from the updater passes false:
    // a worker started in this constructor would run while the derived part is still being built.
    explicit GFXParticleSystemUpdater(bool start);

public:
    // Queues one update of `instance` by `timeStep` seconds in `scene`; false when the queue is full or the
    // worker does not run, since the item would then never be taken.
    bool PushParticleSystem(GFXParticleSystemInstance* instance, float timeStep, const Scene* scene);
    // The worker's loop: runs the queued updates until a stop is asked; returns 0.
    int Run() override;
    // Waits until the queue is empty or the worker has stopped; returns whether the worker still runs. Scenes
    // call it before they let go of objects whose particles may still be queued.
    virtual bool Flush();
    // Asks the worker to stop after the update in progress and waits until it has ended. Queued items are not
    // run; their instances see the worker stopped.
    void Stop();
    // Returns the number of queued updates, the running one included.
    u32 GetQueuedCount() const { return iCount.load(std::memory_order_acquire); }

    // A random number in (0, 1): on the worker from the updater's own generator, elsewhere from Math::Rand.
    // Particle emission draws through it so that the two threads never share a generator's state.
    static float Rand();

private:
    struct Item {
        GFXParticleSystemInstance* pInstance;  // not owned
        const Scene* pScene;                   // not owned
        float fTimeStep;                       // seconds
    };

    // Steps the worker's own generator.
    float NextRandom();

    std::atomic<u32> bStopRequest;
    Thread::Mutex oLock;  // guards the count and the head
    Item aItems[kQueueCapacity];
    std::atomic<u32> iCount;
    std::atomic<u32> iHead;
    s32 iRandomState;  // the worker's generator; only the worker steps it
};

}  // namespace EngineCore
}  // namespace Veltane
