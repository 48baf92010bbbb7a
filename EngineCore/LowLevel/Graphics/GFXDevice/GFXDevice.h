#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The graphics device: the rendering context and everything drawn through it.
// The kernel creates one; the client initialises it once it has a window.
class GFXDevice {
public:
    // A device without a rendering context.
    GFXDevice();
    // Releases the device.
    ~GFXDevice();

    // Returns whether the device has been initialised and has a rendering context.
    bool IsInitialized() const { return bInitialized != 0; }

private:
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;

    u32 bInitialized;
};

}  // namespace EngineCore
}  // namespace Veltane
