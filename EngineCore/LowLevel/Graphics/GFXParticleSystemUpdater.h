#pragma once

namespace Veltane {
namespace EngineCore {

// Updates particle systems away from the main thread. For now it only exists
// for the kernel to own; its worker thread comes with the particle systems.
class GFXParticleSystemUpdater {
public:
    // An updater with nothing queued.
    GFXParticleSystemUpdater() {}
    // Frees what the updater holds.
    virtual ~GFXParticleSystemUpdater() {}

private:
    GFXParticleSystemUpdater(const GFXParticleSystemUpdater&) = delete;
    GFXParticleSystemUpdater& operator=(const GFXParticleSystemUpdater&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
