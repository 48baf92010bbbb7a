#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// Where the OpenAL back end takes microphone samples from: the library's
// capture device by default, or a source of the embedding program's own (a
// test feeding chosen samples) installed with SNDDevice_OpenAL::SetCaptureSource.
// Samples are 16-bit mono in the host's byte order.
class SNDCaptureSource {
public:
    virtual ~SNDCaptureSource() {}

    // Opens the default capture device at `frequency` Hz with a ring of `ringSamples`; false when it cannot (the
    // source is then closed).
    virtual bool Open(u32 frequency, u32 ringSamples) = 0;
    // Closes the device without stopping it first; nothing when none is open.
    virtual void Close() = 0;
    // Returns whether a device is open.
    virtual bool IsOpen() const = 0;
    // Starts delivering samples.
    virtual void Start() = 0;
    // Stops delivering samples.
    virtual void Stop() = 0;
    // Returns how many samples wait to be taken.
    virtual u32 GetAvailableSampleCount() = 0;
    // Takes `count` waiting samples into `out`.
    virtual void TakeSamples(s16* out, u32 count) = 0;
};

// The capture device of the library (ALC's capture extension).
class SNDCaptureSource_ALC : public SNDCaptureSource {
public:
    // No device.
    SNDCaptureSource_ALC() : pDevice(nullptr) {}
    // Closes a device left open.
    ~SNDCaptureSource_ALC() override { Close(); }

    // Opens ALC's default capture device for 16-bit mono.
    bool Open(u32 frequency, u32 ringSamples) override;
    void Close() override;
    bool IsOpen() const override { return pDevice != nullptr; }
    void Start() override;
    void Stop() override;
    u32 GetAvailableSampleCount() override;
    void TakeSamples(s16* out, u32 count) override;

private:
    SNDCaptureSource_ALC(const SNDCaptureSource_ALC&) = delete;
    SNDCaptureSource_ALC& operator=(const SNDCaptureSource_ALC&) = delete;

    void* pDevice;  // the ALCdevice, kept opaque so that this header needs no ALC header
};

}  // namespace EngineCore
}  // namespace Veltane
