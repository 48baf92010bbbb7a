#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Sound/SNDCaptureSource.h"
#include "EngineCore/LowLevel/Sound/SNDDeviceBackEnd.h"

namespace Veltane {
namespace EngineCore {

// The OpenAL back end of the sound device: it starts the library through
// ALUT on the default output device and creates up to 64 sources, 0 to 7 for
// streams and 8 and above for sounds. Sounds play from samples in 3D; musics,
// movie sound and PCM streams play as queues of buffers on the stream source
// of their slot, topped up by two buffers a frame in Update.
class SNDDevice_OpenAL : public SNDDeviceBackEnd {
public:
    // Sources the back end creates at most.
    static constexpr u32 kMaxSources = 64;
    // Sources kept for streams; sounds take the ones above.
    static constexpr u32 kStreamSources = 8;
    // Buffers each stream queues in a ring.
    static constexpr u32 kStreamBuffers = 64;
    // Bytes of PCM a music buffer holds at most.
    static constexpr u32 kStreamBufferSize = 16384;
    // Buffers a stream is topped up with per frame at most.
    static constexpr u32 kRefillsPerUpdate = 2;
    // The lowest pitch a channel takes.
    static constexpr float kMinPitch = 0.03125f;
    // Samples the capture device's ring holds, and the most one frame takes.
    static constexpr u32 kCaptureRingSamples = 16384;

    // One open stream: a music decoded from its Ogg data, a movie's sound, or a PCM buffer, on the source of its
    // slot. It neither owns nor frees the PCM buffer, the movie or the music's data.
    struct ALStream {
        ALStream();

        SNDStream::AudioBuffer* pAudioBuffer;  // set for a PCM stream
        MOVMovie* pMovie;                      // set for a movie's sound
        OGGMemoryFile oOggReader;              // opened for a music only
        unsigned int aBuffers[kStreamBuffers];
        u32 iNextBuffer;  // the ring's next buffer to fill
        s32 iChannel;     // the source it plays on, -1 while it does not play
        u32 iQueued;      // buffers queued on the source after the last update
    };

    // A back end of `device` with no source.
    explicit SNDDevice_OpenAL(SNDDevice& device);
    // Frees the stream records still open.
    ~SNDDevice_OpenAL() override;

    // Starts OpenAL, fills the device's capabilities, logs the driver and creates the sources; false, logged, when
    // OpenAL cannot start. True at once when the device is already initialised.
    bool Init() override;
    // Stops the channels, deletes the sources, frees the stream records and closes OpenAL; true.
    bool Shutdown() override;
    // Places the listener and tops up every playing stream by at most two buffers.
    void Update(const Vector3& position, const Vector3& front, const Vector3& up) override;

    // Plays a sample on the next free sound source; its channel, or -1 when none is free.
    int PlaySound(SNDSound* sound, float volume, bool loop, float priority, const float* position, float rolloff,
                  float referenceDistance, float startOffset) override;
    // Queues the first 64 buffers of a music on its slot's source and plays it; its channel, or -1. A music that
    // plays already keeps its place and queue and only takes the volume (a paused one resumes).
    int PlayMusic(SNDMusic* music, float volume, bool loop, float unused) override;
    // True when the source loops (whatever its state) or plays.
    bool IsChannelPlaying(int channel) const override;
    // True when the source is paused.
    bool IsChannelPaused(int channel) const override;
    // The source's byte offset over its buffer's size, 0 to 1, while it loops or plays; else 0.
    float GetChannelPlaybackProgress(int channel) const override;
    // Moves a looping or playing source to that share (clamped to 0..1) of its buffer.
    void SetChannelPlaybackProgress(int channel, float progress) override;
    // Pauses, or plays, the source.
    void PauseChannel(int channel, bool pause) override;
    // Pauses, or plays, every source whatever its state.
    void PauseAllChannels(bool pause) override;
    // Stops and rewinds the source, drops its queue and idles the streams on it.
    void StopChannel(int channel) override;
    // Stops every source in index order.
    void StopAllChannels() override;
    // Sets the source's pitch, never below 0.03125.
    void SetChannelPitch(int channel, float pitch) override;
    // Sets whether the source loops.
    void SetChannelLooping(int channel, bool loop) override;
    // Places the source.
    void SetChannelPosition(int channel, const Vector3& position) override;
    // Sets the rolloff; a rolloff of about 0 makes the source relative to the listener.
    void SetChannelRolloffFactor(int channel, float rolloff) override;

    // Stores the clamped volume as the device's master volume and the listener's gain.
    void SetMasterVolume(float volume) override;
    // Sets the gain of every source.
    void SetAllChannelsVolume(float volume) override;
    // Sets the source's gain.
    void SetChannelVolume(int channel, float volume) override;

    // Builds a buffer from PCM, VAG data (mono, 44100 Hz) or a sound file image ALUT reads; false, logged.
    bool SampleLoad(unsigned int& id, const char* data, unsigned int size, bool isPCM, unsigned int channels,
                    unsigned int frequency) override;
    // Takes the buffer off every source that holds it, then deletes it.
    void SampleFree(unsigned int id) override;
    // Returns the buffer's length in seconds; 0 when it tells no size or format.
    float SampleGetLength(unsigned int id) const override;
    // Opens a music on Ogg data in the lowest free slot; false for other data or when all 8 slots are taken.
    bool StreamOpen(unsigned int& id, const char* data, unsigned int size) override;
    // Stops and frees the music in slot id - 1.
    void StreamClose(unsigned int id) override;
    // Returns the music's length in seconds.
    float StreamGetLength(unsigned int id) const override;
    // Returns the music's read position in seconds.
    float StreamGetCursor(unsigned int id) const override;
    // Plays a movie's sound in the lowest free slot; false without sound or free slot.
    bool RegisterMovie(MOVMovie* movie) override;
    // Stops and frees the slot of the movie.
    void UnregisterMovie(MOVMovie* movie) override;
    // Returns the seconds of the movie's sound queued on its source.
    float GetMovieQueuedTime(MOVMovie* movie) const override;
    // Plays a PCM buffer in the lowest free slot; false without a free slot.
    bool RegisterPCMStream(SNDStream::AudioBuffer* buffer) override;
    // Stops and frees the slot of the buffer.
    void UnregisterPCMStream(SNDStream::AudioBuffer* buffer) override;

    // Closes the microphone; or opens it at the device's capture rate, else at the first of 44100, 22050, 11025,
    // 8000 and 5000 Hz that opens, which becomes the capture rate, and starts it. False when the library offers no
    // capture or no rate opens (capture then stays off); switching off is true.
    bool EnableAudioCapture(bool enable) override;
    // Makes capture read from `source` (null: the library's capture device) from the next EnableAudioCapture on;
    // an open capture is closed first.
    void SetCaptureSource(SNDCaptureSource* source);

    // Returns how many sources were created.
    u32 GetSourceCount() const { return iSourceCount; }
    // Returns the OpenAL name of a source, 0 past the created ones.
    unsigned int GetSource(u32 index) const { return index < kMaxSources ? aSources[index] : 0; }
    // Returns the record in a stream slot, or null.
    const ALStream* GetStream(u32 slot) const { return slot < kStreamSources ? aStreams[slot] : nullptr; }
    // Returns where the search for a free sound source starts.
    u32 GetNextSoundSource() const { return iNextSoundSource; }
    // Logs the warning that names an OpenAL or ALUT error code.
    static void PrintError(unsigned int code);

private:
    // Creates sources one at a time until 64 exist or the library refuses one (logged).
    void InitStructures();
    // Logs the driver's vendor, name, version and devices.
    void LogDriver(bool canCapture) const;
    // Returns the source of a channel, 0 for one outside the created sources.
    unsigned int SourceOf(int channel) const;
    // Returns whether a sound source can take a new sound.
    bool IsSourceFree(u32 index) const;
    // Hands the samples the capture holds to the device: the last step of every Update.
    void UpdateCapture();
    // Returns the lowest free stream slot, or kStreamSources.
    u32 FindFreeSlot() const;
    // Returns the music record of stream `id` (slot id - 1), or null for another id, an empty slot, a movie or a
    // PCM stream.
    ALStream* MusicStream(unsigned int id) const;
    // Makes a record with its buffers in `slot`; null (logged) when memory or buffers are short.
    ALStream* OpenSlot(u32 slot);
    // Stops, empties and frees the record in `slot`.
    void CloseSlot(u32 slot);
    // Starts a registered movie or PCM stream's source: relative, unattenuated, paused until data comes.
    void StartStreamSource(u32 slot);
    // Fills one OpenAL buffer with the stream's next audio; true when it filled it.
    bool UpdateStreamBuffer(ALStream& stream, unsigned int buffer);
    // Unqueues what played, tops up the queue and keeps the source going.
    void UpdateStream(ALStream& stream);

    u32 iSourceCount;
    u32 iNextSoundSource;  // where the search for a free sound source starts
    unsigned int aSources[kMaxSources];
    ALStream* aStreams[kStreamSources];
    char* pStreamScratch;  // one music buffer's worth of decoded PCM
    SNDCaptureSource_ALC oALCCapture;
    SNDCaptureSource* pCaptureSource;  // the library's capture device or the one installed; never null
    Buffer oCaptureBuffer;             // the batch of samples taken in the current update
};

}  // namespace EngineCore
}  // namespace Veltane
