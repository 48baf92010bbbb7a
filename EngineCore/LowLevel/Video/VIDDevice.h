#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// The video capture front end. Capture never starts on this platform; for now
// the device only exists for the kernel to own and shut down.
class VIDDevice {
public:
    // A device that captures nothing.
    VIDDevice() : bCaptureAvailable(false), iCaptureRefCount(0) {}
    // Frees what the device holds.
    ~VIDDevice() {}

    // Stops the capture; nothing is capturing here.
    void Shutdown() {}

    // Takes one reference on the capture, starting it first; false, without a reference, when no capture can run.
    bool CaptureAddRef() {
        if (!bCaptureAvailable) return false;
        ++iCaptureRefCount;
        return true;
    }
    // Drops one reference on the capture; the last one stops it.
    void CaptureRelease() {
        if (iCaptureRefCount != 0) --iCaptureRefCount;
    }
    // Returns the number of references held on the capture.
    u32 GetCaptureRefCount() const { return iCaptureRefCount; }
    // Returns the texture the captured pictures are shown in; null while nothing is captured.
    GFXTexture* CaptureGetTexture() const { return nullptr; }
    // Stores the size of the captured pictures; false, and 0 x 0, while nothing is captured.
    bool CaptureGetImageSize(u16& width, u16& height) const {
        width = 0;
        height = 0;
        return false;
    }

    bool bCaptureAvailable;  // a capture back end exists; none on this platform yet
    u32 iCaptureRefCount;

private:
    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
