#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include <unistd.h>

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

namespace Veltane {
namespace EngineCore {

namespace {

const useconds_t kIdleSleepMicroseconds = 1000;
const useconds_t kFlushSleepMicroseconds = 10000;

// The same minimal-standard generator as Math::Rand, with a state of the worker's own.
const s64 kRandModulus = 2147483647;
const s64 kRandMultiplier = 16807;
const float kRandScale = 1.0f / 2147483648.0f;
const float kRandLargestBelowOne = 0.99999994f;

// The updater whose worker runs on this thread, null on every other thread.
thread_local GFXParticleSystemUpdater* pWorkerUpdater = nullptr;

}  // namespace

GFXParticleSystemUpdater::GFXParticleSystemUpdater(bool start)
    : bStopRequest(0), aItems(), iCount(0), iHead(0), iRandomState(1) {
    // Seeded from the main thread's generator, so that a seeded run stays repeatable.
    iRandomState = static_cast<s32>(Math::Rand() * static_cast<float>(kRandModulus - 1)) + 1;
    SetName("GFXParticleSystemUpdaterThread");
    if (start) Start();
}

GFXParticleSystemUpdater::~GFXParticleSystemUpdater() { Stop(); }

void GFXParticleSystemUpdater::Stop() {
    bStopRequest.store(1, std::memory_order_release);
    Wait();
}

bool GFXParticleSystemUpdater::PushParticleSystem(GFXParticleSystemInstance* instance, float timeStep,
                                                  const Scene* scene) {
    if (!IsRunning()) return false;
    if (iCount.load(std::memory_order_acquire) == kQueueCapacity) return false;
    oLock.Lock();
    const u32 count = iCount.load(std::memory_order_relaxed);
    // Only this thread adds, so a queue that was not full is not full now; the worker may only have made room.
    if (count != kQueueCapacity) {
        Item& item = aItems[(iHead.load(std::memory_order_relaxed) + count) % kQueueCapacity];
        item.pInstance = instance;
        item.pScene = scene;
        item.fTimeStep = timeStep;
        iCount.store(count + 1, std::memory_order_release);
    }
    oLock.Unlock();
    return true;
}

int GFXParticleSystemUpdater::Run() {
    pWorkerUpdater = this;
    while (bStopRequest.load(std::memory_order_acquire) == 0) {
        if (iCount.load(std::memory_order_acquire) == 0) {
            usleep(kIdleSleepMicroseconds);
            continue;
        }
        // Only this thread moves the head, so the head item is read without the lock.
        const Item item = aItems[iHead.load(std::memory_order_relaxed)];
        item.pInstance->UpdateParticles(item.fTimeStep, item.pScene);
        oLock.Lock();
        const u32 count = iCount.load(std::memory_order_relaxed);
        if (count != 0) {
            iHead.store((iHead.load(std::memory_order_relaxed) + 1) % kQueueCapacity, std::memory_order_relaxed);
            iCount.store(count - 1, std::memory_order_release);
        }
        oLock.Unlock();
        usleep(0);
    }
    pWorkerUpdater = nullptr;
    return 0;
}

bool GFXParticleSystemUpdater::Flush() {
    while (IsRunning() && iCount.load(std::memory_order_acquire) != 0) usleep(kFlushSleepMicroseconds);
    return IsRunning();
}

float GFXParticleSystemUpdater::Rand() { return pWorkerUpdater ? pWorkerUpdater->NextRandom() : Math::Rand(); }

float GFXParticleSystemUpdater::NextRandom() {
    iRandomState = static_cast<s32>((static_cast<s64>(iRandomState) * kRandMultiplier) % kRandModulus);
    const float f = static_cast<float>(iRandomState) * kRandScale;
    return f < 1.0f ? f : kRandLargestBelowOne;
}

}  // namespace EngineCore
}  // namespace Veltane
