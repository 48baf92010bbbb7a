#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// The sound device: the listener, the playing sounds, the master volume and
// the microphone capture. The capture fills the recording buffer on the
// device's converter thread, so the buffer is read only under its lock.
class SNDDevice {
public:
    // A silent device at full volume, not recording.
    SNDDevice();
    // Frees the recording buffer.
    virtual ~SNDDevice();

    // Places the listener (position, forward and up vectors) and updates the playing sounds.
    virtual void Update(const Vector3& position, const Vector3& forward, const Vector3& up);
    // Stops the microphone recording and every sound channel.
    virtual void Reset();

    // Sets the master volume (1.0 full).
    void SetMasterVolume(float volume) { fMasterVolume = volume; }
    // Returns the master volume.
    float GetMasterVolume() const { return fMasterVolume; }

    // Returns whether the microphone is being recorded for streaming to other users.
    bool IsRecordingForStream() const { return bRecordingForStream; }
    // Takes the recording buffer's lock.
    void LockRecordingBuffer() { oRecordingMutex.Lock(); }
    // Returns the captured samples; read it only under the lock.
    Buffer& GetRecordingBuffer() { return oRecordingBuffer; }
    // Drops the captured samples; call it only under the lock.
    void ClearRecordingBuffer() { oRecordingBuffer.SetDataSize(0); }
    // Releases the recording buffer's lock.
    void UnlockRecordingBuffer() { oRecordingMutex.Unlock(); }
    // Returns the number of channels of the captured samples.
    u8 GetAudioCaptureChannels() const { return iAudioCaptureChannels; }
    // Returns the sample rate of the captured samples, in Hz.
    u16 GetAudioCaptureFrequency() const { return iAudioCaptureFrequency; }

    float fMasterVolume;
    bool bRecordingForStream;
    u8 iAudioCaptureChannels;
    u16 iAudioCaptureFrequency;
    Buffer oRecordingBuffer;        // captured samples not yet sent
    Thread::Mutex oRecordingMutex;  // guards oRecordingBuffer

private:
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
