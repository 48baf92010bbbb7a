/*
 * Captures 16-bit mono sound through ALC, with pDevice as the only state: while it is null,
 * everything here but Open does nothing or returns 0.
 */
#include "EngineCore/LowLevel/Sound/SNDCaptureSource.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace Veltane {
namespace EngineCore {

namespace {

ALCdevice* AsDevice(void* device) { return static_cast<ALCdevice*>(device); }

}  // namespace

bool SNDCaptureSource_ALC::Open(u32 frequency, u32 ringSamples) {
    Close();
    const ALCchar* name = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
    // The ring is counted in samples, not bytes: 4410 at 22050 Hz hold 0.2 seconds.
    pDevice = alcCaptureOpenDevice(name, frequency, AL_FORMAT_MONO16, static_cast<ALCsizei>(ringSamples));
    return pDevice != nullptr;
}

void SNDCaptureSource_ALC::Close() {
    if (pDevice) alcCaptureCloseDevice(AsDevice(pDevice));
    pDevice = nullptr;
}

void SNDCaptureSource_ALC::Start() {
    if (pDevice) alcCaptureStart(AsDevice(pDevice));
}

void SNDCaptureSource_ALC::Stop() {
    if (pDevice) alcCaptureStop(AsDevice(pDevice));
}

u32 SNDCaptureSource_ALC::GetAvailableSampleCount() {
    if (!pDevice) return 0;
    // Stays 0 if the query fails and writes nothing.
    ALCint count = 0;
    alcGetIntegerv(AsDevice(pDevice), ALC_CAPTURE_SAMPLES, 1, &count);
    return count > 0 ? static_cast<u32>(count) : 0;
}

void SNDCaptureSource_ALC::TakeSamples(s16* out, u32 count) {
    // Asking for more than GetAvailableSampleCount reports is an ALC error, so callers query
    // first.
    if (pDevice && count) alcCaptureSamples(AsDevice(pDevice), out, static_cast<ALCsizei>(count));
}

}  // namespace EngineCore
}  // namespace Veltane
