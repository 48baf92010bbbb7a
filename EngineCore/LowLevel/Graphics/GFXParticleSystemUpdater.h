#pragma once

namespace Veltane {
namespace EngineCore {

// Updates particle systems away from the main thread. For now it only exists
// for the kernel to own; its worker thread and queue come with the particle
// systems, so nothing is ever queued.
class GFXParticleSystemUpdater {
public:
    // An updater with nothing queued.
    GFXParticleSystemUpdater() {}
    // Frees what the updater holds.
    virtual ~GFXParticleSystemUpdater() {}

    // Waits until the queue is empty or the worker has stopped; scenes call it before they let go of objects whose
    // particles may still be queued.
    virtual void Flush() {}

private:
    GFXParticleSystemUpdater(const GFXParticleSystemUpdater&) = delete;
    GFXParticleSystemUpdater& operator=(const GFXParticleSystemUpdater&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
