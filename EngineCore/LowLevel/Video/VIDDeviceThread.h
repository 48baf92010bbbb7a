#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class VIDCaptureBackEnd;

// "VIDDeviceThread": the platform video capture. The platform has none in
// this player: capture only starts when a capture back end is installed, and
// nothing starts the thread itself.
class VIDDeviceThread : public Thread {
public:
    // A thread that is not running and does not capture.
    VIDDeviceThread();
    // Asks the thread to end and waits for it, then frees the image buffer.
    ~VIDDeviceThread() override;

    // Returns at once when asked to end; otherwise sleeps 100 ms at a time until asked.
    int Run() override;

    // Installs the platform's capture (null: none); the caller keeps it alive while it is installed.
    void SetCaptureBackEnd(VIDCaptureBackEnd* backEnd) { pBackEnd = backEnd; }
    // Starts capturing unless it already does; returns whether it captures.
    bool CaptureStart();
    // Stops capturing.
    void CaptureStop();
    // Gives the current image's size; 0 x 0 and false while nothing is captured.
    bool CaptureGetImageSize(unsigned short& width, unsigned short& height) const;
    // Copies the current image as packed red, green, blue rows; false while nothing is captured.
    bool CaptureGetImageData(unsigned char* data);
    // Copies at most the width x height corner of the current image into rows `rowPitch` bytes apart of
    // `texelSize`-byte texels.
    bool CaptureGetImageData(unsigned char* data, u16 width, u16 height, u32 rowPitch, u32 texelSize);
    // Takes and releases the thread's mutex, which guards the captured image.
    void Lock() { oMutex.Lock(); }
    void Unlock() { oMutex.Unlock(); }
    // Asks the thread to end.
    void Stop() { bExit.store(1, std::memory_order_release); }

private:
    // Starts the platform capture; false without one.
    bool InternalCaptureStart();
    // Stops the platform capture.
    void InternalCaptureStop();

    std::atomic<u32> bExit;
    u32 bCapturing;
    float fCapturePeriod;  // 0.2 s; nothing reads it in this player
    Timer oTimer;
    Thread::Mutex oMutex;
    Buffer oImage;
    VIDCaptureBackEnd* pBackEnd;
};

}  // namespace EngineCore
}  // namespace Veltane
