#pragma once

#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace Veltane {
namespace EngineCore {

class MOVMovie;
class SNDDevice;
class SNDMusic;
class SNDSound;
class Vector3;

// One sound library under the sound device. The device calls a back end only
// once it is initialised and has checked its arguments (a sound, music or
// movie is never null, channels and stream ids lie in the tables, volumes are
// already scaled). Every operation here answers its neutral result, so a back
// end overrides only what its library does; the libraries this platform
// lacks are this class as it stands.
class SNDDeviceBackEnd {
public:
    // A back end of `device`, whose volumes and capabilities it may write.
    explicit SNDDeviceBackEnd(SNDDevice& device) : oDevice(device) {}
    virtual ~SNDDeviceBackEnd() {}

    // Starts the library; false when it cannot.
    virtual bool Init() { return false; }
    // Stops the library; whether it stopped.
    virtual bool Shutdown() { return false; }
    // Places the listener and keeps the streams and the capture going; once a frame, under the device mutex.
    virtual void Update(const Vector3&, const Vector3&, const Vector3&) {}

    // Plays a sample on a free sound channel; the channel, or -1.
    virtual int PlaySound(SNDSound*, float, bool, float, const float*, float, float, float) { return -1; }
    // Plays a music on its stream channel; the channel, or -1.
    virtual int PlayMusic(SNDMusic*, float, bool, float) { return -1; }
    // Returns whether the channel plays (or loops).
    virtual bool IsChannelPlaying(int) const { return false; }
    // Returns whether the channel is paused.
    virtual bool IsChannelPaused(int) const { return false; }
    // Returns how far the channel has played, 0 to 1.
    virtual float GetChannelPlaybackProgress(int) const { return 0.0f; }
    // Moves the channel to a point 0 to 1 of its sample.
    virtual void SetChannelPlaybackProgress(int, float) {}
    // Pauses or resumes the channel.
    virtual void PauseChannel(int, bool) {}
    // Pauses or resumes every channel.
    virtual void PauseAllChannels(bool) {}
    // Stops the channel.
    virtual void StopChannel(int) {}
    // Stops every channel.
    virtual void StopAllChannels() {}
    // Mutes or unmutes the channel.
    virtual void MuteChannel(int, bool) {}
    // Mutes or unmutes every channel.
    virtual void MuteAllChannels(bool) {}
    // Sets the channel's pitch.
    virtual void SetChannelPitch(int, float) {}
    // Sets whether the channel loops.
    virtual void SetChannelLooping(int, bool) {}
    // Places the channel's source.
    virtual void SetChannelPosition(int, const Vector3&) {}
    // Sets the channel's distance rolloff.
    virtual void SetChannelRolloffFactor(int, float) {}

    // Applies the master volume as the library's global gain.
    virtual void SetMasterVolume(float) {}
    // Sets the gain of every channel.
    virtual void SetAllChannelsVolume(float) {}
    // Sets the channel's gain.
    virtual void SetChannelVolume(int, float) {}

    // Builds a sample from PCM or a sound file image; false, with the id unchanged, when it cannot.
    virtual bool SampleLoad(unsigned int&, const char*, unsigned int, bool, unsigned int, unsigned int) {
        return false;
    }
    // Frees a sample.
    virtual void SampleFree(unsigned int) {}
    // Returns a sample's length in seconds.
    virtual float SampleGetLength(unsigned int) const { return 0.0f; }
    // Opens a music stream on data that stays alive until it is closed; false, with the id unchanged, when it cannot.
    virtual bool StreamOpen(unsigned int&, const char*, unsigned int) { return false; }
    // Closes a music stream.
    virtual void StreamClose(unsigned int) {}
    // Returns a stream's length in seconds.
    virtual float StreamGetLength(unsigned int) const { return 0.0f; }
    // Returns a stream's read position in seconds.
    virtual float StreamGetCursor(unsigned int) const { return 0.0f; }
    // Plays a movie's sound as a stream; false when it cannot.
    virtual bool RegisterMovie(MOVMovie*) { return false; }
    // Stops playing a movie's sound.
    virtual void UnregisterMovie(MOVMovie*) {}
    // Returns the seconds of a movie's sound queued ahead.
    virtual float GetMovieQueuedTime(MOVMovie*) const { return 0.0f; }
    // Plays a PCM buffer as a stream; false when it cannot.
    virtual bool RegisterPCMStream(SNDStream::AudioBuffer*) { return false; }
    // Stops playing a PCM buffer.
    virtual void UnregisterPCMStream(SNDStream::AudioBuffer*) {}
    // Opens or closes the microphone; whether it is open afterwards.
    virtual bool EnableAudioCapture(bool) { return false; }

protected:
    SNDDevice& oDevice;

private:
    SNDDeviceBackEnd(const SNDDeviceBackEnd&) = delete;
    SNDDeviceBackEnd& operator=(const SNDDeviceBackEnd&) = delete;
};

// The back end of a library that starts but plays nothing: the device counts
// as initialised and keeps its master volume.
class SNDDeviceBackEnd_Silent : public SNDDeviceBackEnd {
public:
    // A silent back end of `device`.
    explicit SNDDeviceBackEnd_Silent(SNDDevice& device) : SNDDeviceBackEnd(device) {}

    // True.
    bool Init() override { return true; }
    // True.
    bool Shutdown() override { return true; }
    // Stores the volume, clamped to 0..1, as the device's master volume.
    void SetMasterVolume(float volume) override;
};

}  // namespace EngineCore
}  // namespace Veltane
