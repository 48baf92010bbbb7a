#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// The video capture front end: turns captured images into a capture texture
// that HUD video-capture elements hold open by reference count. This player
// has no platform capture, so the capture only starts once a capture back end
// is installed in the thread.
class VIDDevice {
public:
    // What the platform's capture offers; nothing fills it in this player.
    struct Caps {
        u32 iReserved = 0;
    };

    // An initialised device that does not capture.
    VIDDevice();
    // Stops the capture, frees the texture, then ends the thread.
    ~VIDDevice();

    // Sets the initialised flag; true.
    bool Init();
    // Returns whether the device is initialised.
    bool IsInitialized() const { return bInitialized != 0; }
    // Changes nothing; false.
    bool Reset() { return false; }
    // Returns the capabilities record.
    const Caps& GetCaps() const { return oCaps; }
    // Stops the capture and frees the texture; the device stays initialised. True.
    bool Shutdown();

    // Starts the capture unless it runs; returns whether it captures.
    bool CaptureStart();
    // Stops the capture and frees the texture.
    void CaptureStop();
    // Takes one reference on the capture, starting it first; false, without a reference, when no capture can run.
    bool CaptureAddRef();
    // Drops one reference on the capture; the last one stops it.
    void CaptureRelease();
    // Returns the number of references held on the capture.
    u32 GetCaptureRefCount() const { return iCaptureRefCount; }
    // Gives the size of the captured images; false, and 0 x 0, while nothing is captured.
    bool CaptureGetImageSize(unsigned short& width, unsigned short& height) const;
    // Copies the current image as packed red, green, blue rows; false while nothing is captured.
    bool CaptureGetImageData(unsigned char* data);
    // Returns the texture the captured images are shown in, with the current image uploaded into its corner; null
    // while nothing is captured.
    GFXTexture* CaptureGetTexture();
    // Returns the thread that holds the platform capture.
    VIDDeviceThread& GetThread() { return oThread; }

private:
    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;

    // Makes sure a texture holds the current image size; false (with no texture) when none can.
    bool CaptureCheckTexture();
    // Releases the texture and frees the pixel buffer.
    void FreeTexture();

    Caps oCaps;
    u32 bInitialized;
    u32 bCapturing;
    VIDDeviceThread oThread;
    GFXTexture* pTexture;  // one reference
    u8* pPixelBuffer;      // texture width x height x texel size bytes
    u32 iPixelBufferSize;
    u32 iCaptureRefCount;
};

}  // namespace EngineCore
}  // namespace Veltane
