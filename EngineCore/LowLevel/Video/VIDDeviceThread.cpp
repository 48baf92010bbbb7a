/*
 * Passes capture requests to the installed back end and refuses them when there is none or capture
 * has not started. The thread's own loop does no capture work; it only sleeps until the exit flag
 * is set, and images are copied on the caller's thread under the mutex.
 */
#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

#include <unistd.h>

#include "EngineCore/LowLevel/Video/VIDCaptureBackEnd.h"

namespace Veltane {
namespace EngineCore {

namespace {

const float kCapturePeriod = 0.2f;
const useconds_t kIdleMicroseconds = 100000;
const useconds_t kWaitMicroseconds = 10000;
const u32 kPackedTexelSize = 3;

}  // namespace

VIDDeviceThread::VIDDeviceThread() : bExit(0), bCapturing(0), fCapturePeriod(kCapturePeriod), pBackEnd(nullptr) {
    SetName("VIDDeviceThread");
}

VIDDeviceThread::~VIDDeviceThread() {
    // Run must have returned before the members go, since it reads this flag; a sleeping loop can
    // take about 100 ms to notice it.
    bExit.store(1, std::memory_order_release);
    while (IsRunning()) usleep(kWaitMicroseconds);
    Wait();
}

int VIDDeviceThread::Run() {
    while (!bExit.load(std::memory_order_acquire)) usleep(kIdleMicroseconds);
    return 0;
}

bool VIDDeviceThread::CaptureStart() {
    // A repeated start returns here, so the back end is not started twice without a stop between.
    if (bCapturing) return true;
    bCapturing = InternalCaptureStart();
    return bCapturing != 0;
}

void VIDDeviceThread::CaptureStop() {
    if (!bCapturing) return;
    InternalCaptureStop();
    bCapturing = 0;
}

bool VIDDeviceThread::InternalCaptureStart() { return pBackEnd && pBackEnd->Start(); }

void VIDDeviceThread::InternalCaptureStop() {
    if (pBackEnd) pBackEnd->Stop();
}

bool VIDDeviceThread::CaptureGetImageSize(unsigned short& width, unsigned short& height) const {
    width = 0;
    height = 0;
    // The sizes are cleared again on failure because the back end may have written to them before
    // returning false.
    if (!bCapturing || !pBackEnd || !pBackEnd->GetImageSize(width, height)) {
        width = 0;
        height = 0;
        return false;
    }
    return true;
}

bool VIDDeviceThread::CaptureGetImageData(unsigned char* data) {
    unsigned short width = 0, height = 0;
    if (!data || !CaptureGetImageSize(width, height)) return false;
    // The caller's buffer must hold width x height x 3 bytes: a 640 x 480 image has 1920-byte rows
    // and needs 921600 bytes.
    return CaptureGetImageData(data, width, height, u32(width) * kPackedTexelSize, kPackedTexelSize);
}

bool VIDDeviceThread::CaptureGetImageData(unsigned char* data, u16 width, u16 height, u32 rowPitch, u32 texelSize) {
    if (!data || !bCapturing || !pBackEnd) return false;
    Lock();
    const bool copied = pBackEnd->CopyImage(data, width, height, rowPitch, texelSize);
    Unlock();
    return copied;
}

}  // namespace EngineCore
}  // namespace Veltane
