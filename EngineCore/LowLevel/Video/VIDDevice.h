#pragma once

namespace Veltane {
namespace EngineCore {

// The video capture front end. Capture never starts on this platform; for now
// the device only exists for the kernel to own and shut down.
class VIDDevice {
public:
    // A device that captures nothing.
    VIDDevice() {}
    // Frees what the device holds.
    ~VIDDevice() {}

    // Stops the capture; nothing is capturing here.
    void Shutdown() {}

private:
    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
