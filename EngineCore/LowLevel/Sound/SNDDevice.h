#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDDeviceBackEnd.h"
#include "EngineCore/LowLevel/Sound/SNDDevice_OpenAL.h"

namespace Veltane {
namespace EngineCore {

class FFTransform;
struct FFTSampleIter;

// The engine's one sound device: a front end over a sound library. Each
// operation checks that the device is initialised, scales what it passes by
// the musics or sounds volume, and calls the selected back end; until the
// device is initialised, or with a back-end number it does not know, every
// operation gives its idle result. Back end 1, OpenAL, is the one that plays.
// Channels 0 to 7 belong to streams (musics, movie sound, PCM streams), 8 and
// above to sounds; stream ids are 1 to 8 until the first shutdown, then carry
// the number of shutdowns so far above their slot; 0 and -1 mean none.
class SNDDevice {
public:
    // Back-end numbers.
    enum BackEnd {
        kBackEndNone = 0,
        kBackEndOpenAL = 1,
        kBackEndOpenSL = 2,
        kBackEndFSound = 3,
        kBackEndAX = 4,
        kBackEndPSP = 5,
        kBackEndCount = 6
    };

    // Channels of the back ends' source tables.
    static constexpr int kChannelCount = 64;
    // Stream slots; a stream id is a slot plus one, in its low byte.
    static constexpr unsigned int kStreamCount = 8;
    // Bits above which a stream id holds the run of the device (its shutdowns so far) that handed it out.
    static constexpr unsigned int kStreamRunShift = 8;
    // The channel of nothing.
    static constexpr int kNoChannel = -1;
    // Spectrum levels the capture can measure.
    static constexpr u32 kMaxSpectrumLevelCount = 256;
    // The comment tag recordings are encoded with.
    static constexpr const char* kRecordingEncoderTag = "Orvik/Quorin";

    // What the library offers; the last word tells that it can capture audio.
    struct Caps {
        u32 aWords[6];
    };

    // A device on back end 1, not initialised, master volume 0.5, musics and sounds volumes 1.
    SNDDevice();
    // Stops the converter thread, then shuts the device down when it is initialised.
    virtual ~SNDDevice();

    // Starts the back end; stores and returns whether it started (true at once when already started).
    bool Init();
    // Returns whether the device is initialised.
    bool IsInitialized() const { return bInitialized; }
    // Returns the library's capabilities.
    const Caps& GetCaps() const { return oCaps; }
    // Stops recording and capture, then the back end; the device is uninitialised afterwards. True.
    bool Shutdown();
    // The game's reset: stops recording, every channel and the capture; the device stays initialised. False.
    virtual bool Reset();
    // Places the listener (position, facing direction, up) and keeps streams and capture going; once a frame.
    virtual void Update(const Vector3& position, const Vector3& front, const Vector3& up);

    // Plays a sound at volume x sounds volume; its channel, or -1 (also for a null sound).
    int PlaySound(SNDSound* sound, float volume, bool loop, float priority, const float* position, float rolloff,
                  float referenceDistance, float startOffset);
    // Plays a music (always looping) at volume x musics volume; its channel, or -1 (also for a null music).
    int PlayMusic(SNDMusic* music, float volume, bool loop, float unused);
    // Returns whether the channel plays.
    bool IsChannelPlaying(int channel) const;
    // Returns whether the channel is paused.
    bool IsChannelPaused(int channel) const;
    // Returns how far the channel has played, 0 to 1.
    float GetChannelPlaybackProgress(int channel) const;
    // Moves the channel to a point 0 to 1 of its sample.
    void SetChannelPlaybackProgress(int channel, float progress);
    // Pauses or resumes the channel.
    void PauseChannel(int channel, bool pause);
    // Pauses or resumes every channel.
    void PauseAllChannels(bool pause);
    // Stops the channel.
    void StopChannel(int channel);
    // Stops every channel.
    void StopAllChannels();
    // Mutes or unmutes the channel.
    void MuteChannel(int channel, bool mute);
    // Mutes or unmutes every channel.
    void MuteAllChannels(bool mute);
    // Sets the channel's pitch.
    void SetChannelPitch(int channel, float pitch);
    // Sets whether the channel loops.
    void SetChannelLooping(int channel, bool loop);
    // Places the channel's source.
    void SetChannelPosition(int channel, const Vector3& position);
    // Sets the channel's distance rolloff.
    void SetChannelRolloffFactor(int channel, float rolloff);

    // Returns the master volume, 0 to 1.
    float GetMasterVolume() const { return fMasterVolume; }
    // Returns the musics volume, 0 to 1.
    float GetMusicsVolume() const { return fMusicsVolume; }
    // Returns the sounds volume, 0 to 1.
    float GetSoundsVolume() const { return fSoundsVolume; }
    // Stores the master volume clamped to 0..1 and hands it to the back end; nothing before Init.
    void SetMasterVolume(float volume);
    // Stores the musics volume clamped to 0..1; nothing before Init. Playing musics keep their gain.
    void SetMusicsVolume(float volume);
    // Stores the sounds volume clamped to 0..1; nothing before Init. Playing sounds keep their gain.
    void SetSoundsVolume(float volume);
    // Sets the gain of every channel, unscaled.
    void SetAllChannelsVolume(float volume);
    // Sets a music channel's gain to volume x musics volume.
    void SetMusicChannelVolume(int channel, float volume);
    // Sets a sound channel's gain to volume x sounds volume.
    void SetSoundChannelVolume(int channel, float volume);

    // Builds a sample from PCM or a sound file image into `id`; false, with the id unchanged, when it cannot.
    bool SampleLoad(unsigned int& id, const char* data, unsigned int size, bool isPCM, unsigned int channels,
                    unsigned int frequency);
    // Frees a sample.
    void SampleFree(unsigned int id);
    // Returns a sample's length in seconds.
    float SampleGetLength(unsigned int id) const;
    // Opens a music stream on data that must stay alive and unchanged until StreamClose; its id goes in `id`.
    bool StreamOpen(unsigned int& id, const char* data, unsigned int size);
    // Closes a music stream.
    void StreamClose(unsigned int id);
    // Returns a stream's length in seconds.
    float StreamGetLength(unsigned int id) const;
    // Returns a stream's read position in seconds.
    float StreamGetCursor(unsigned int id) const;
    // Returns the back end's id (slot plus one) of a stream id handed out since the last shutdown; 0 for an id of an
    // earlier run, whose slot may since hold another stream, or outside the slots.
    unsigned int GetStreamSlotId(unsigned int id) const;
    // Plays a movie's sound; false when it cannot (also for a null movie).
    bool RegisterMovie(MOVMovie* movie);
    // Stops playing a movie's sound.
    void UnregisterMovie(MOVMovie* movie);
    // Returns the seconds of a movie's sound queued ahead.
    float GetMovieQueuedTime(MOVMovie* movie) const;
    // Plays a PCM buffer as a stream; false when it cannot.
    bool RegisterPCMStream(SNDStream::AudioBuffer* buffer);
    // Stops playing a PCM buffer.
    void UnregisterPCMStream(SNDStream::AudioBuffer* buffer);
    // Hands a stream to the converter thread, which opens its codec and services it; false when its codec does not
    // open (the stream is then not listed). Works whether or not the device is initialised.
    bool RegisterStream(SNDStream* stream);
    // Takes a stream from the converter thread and stops it; a stream that is not listed is left alone.
    void UnregisterStream(SNDStream* stream);

    // Opens or closes the microphone (closing it ends a recording first); whether that worked: false before Init,
    // without a library that captures, or when no capture rate opens.
    bool EnableAudioCapture(bool enable);
    // Snaps the rate down to 44100, 22050, 11025, 8000 or 5000 Hz and stores it; nothing before Init. An open
    // microphone keeps its rate until capture is switched on again.
    void SetAudioCaptureFrequency(unsigned int frequency);
    // Returns the number of channels of the captured samples: 1.
    u8 GetAudioCaptureChannels() const { return iAudioCaptureChannels; }
    // Returns the sample rate of the captured samples, in Hz.
    u16 GetAudioCaptureFrequency() const { return iAudioCaptureFrequency; }
    // Returns the loudness of the last captured batch: its largest magnitude over 32768.
    float GetAudioCaptureActivityLevel() const { return fAudioCaptureActivityLevel; }
    // Stores min(count, 256) as the number of spectrum levels the analysis writes.
    void SetAudioCaptureSpectrumLevelCount(unsigned int count);
    // Returns the number of spectrum levels.
    u32 GetAudioCaptureSpectrumLevelCount() const { return iAudioCaptureSpectrumLevelCount; }
    // Returns spectrum level `index`; 0 from 256 on.
    float GetAudioCaptureSpectrumLevelAt(unsigned int index) const;
    // Creates (a transform of 2048 samples at the capture rate) or destroys the spectrum analyser; false only when
    // switching on without a library that captures.
    bool EnableAudioCaptureSpectrumAnalyzer(bool enable);
    // Returns whether the spectrum analyser exists.
    bool IsAudioCaptureSpectrumAnalyzerEnabled() const { return pSpectrumAnalyzer != nullptr; }
    // Stores the quality clamped to 0..1 (NaN gives 0).
    void SetRecordingQuality(float quality);
    // Returns the recording quality, 0 to 1.
    float GetRecordingQuality() const { return fRecordingQuality; }

    // Starts gathering the captured samples for the music cache file `name`.mus, written when the recording stops;
    // false before Init or while a recording runs.
    bool StartRecordingAsMusic(const String& name);
    // Starts feeding the captured samples to a new encoding stream of the converter thread, whose output the
    // recording-buffer functions then answer; false before Init, while a recording runs, or when the stream cannot
    // be made or its codec does not open.
    bool StartRecordingAsStream();
    // Ends the recording, if any: a stream leaves the converter thread (its output is still answered); a music
    // is normalised, encoded and handed to Kernel::CreateCacheFile.
    void StopRecording();
    // Returns whether a recording runs.
    bool IsRecording() const { return bRecording; }
    // Returns whether the microphone is being recorded for streaming to other users.
    bool IsRecordingForStream() const { return bRecording && pRecordingStream; }
    // Takes the lock of the recording buffer: the stream's output lock once a stream recorded, else the device's.
    void LockRecordingBuffer();
    // Returns the recording stream's output once a stream recorded, else the captured samples of a music; read it
    // only under the lock.
    Buffer& GetRecordingBuffer();
    // Drops what the recording buffer holds (all of it has been taken); call it only under the lock.
    void ClearRecordingBuffer();
    // Releases the lock LockRecordingBuffer took.
    void UnlockRecordingBuffer();

    // Takes a batch of captured 16-bit samples: the running recording gets them, then the levels are measured.
    void ProcessCapturedData(const char* samples, unsigned int byteCount);
    // Measures the activity level of a batch and, with the analyser on and 128 samples or more, its spectrum.
    void ComputeActivityAndSpectrumLevels(const char* samples, unsigned int byteCount);
    // Scales the recorded samples so that their peak reaches 32767; silence and a full peak are left alone.
    void NormalizeCapturedData();
    // Encodes the recorded samples as one Ogg Vorbis stream (mono, the capture rate, the recording quality) into
    // the encoded recording; false when the encoder refuses the settings.
    bool VorbisEncodeCapturedData();
    // Returns the Ogg Vorbis stream of the last encoding.
    const Buffer& GetEncodedRecording() const { return oEncodedRecording; }

    // Returns a volume clamped to 0..1; anything not above 0 (NaN included) gives 0.
    static float ClampVolume(float volume);

    // The largest PCM size an Ogg Vorbis sample may decode to: a damaged header can claim any length.
    static constexpr u32 kMaxDecodedOGGSize = 256u << 20;
    // Reads the channels, sampling rate, length in seconds and decoded 16-bit PCM size of Ogg Vorbis data; false,
    // with the outputs untouched, for data that is not Ogg Vorbis. A stream whose decoded size is unknown or above
    // kMaxDecodedOGGSize is reported, with a logged error, as decoding to 0 bytes.
    static bool ReadHeaderInfosOGG(const char* data, unsigned int size, unsigned int& channels,
                                   unsigned int& frequency, float& seconds, unsigned int& pcmBytes);
    // Decodes a whole Ogg Vorbis stream to 16-bit PCM into `out` (capacity bytes); false for data that is not Ogg
    // Vorbis, and false with `overflow` set when a piece did not fit (the pieces that fitted are in `out`).
    static bool DecompressOGG(const char* data, unsigned int size, unsigned int capacity, char* out,
                              unsigned int& written, bool& overflow);
    // Decodes VAG ADPCM (a 64-byte header, then 16-byte frames) to mono 16-bit PCM into `out`; stops at the end of
    // the data, at a frame flagged as the end, or when a frame's output would not fit. True; the flag is not written.
    static bool DecompressVAG(const char* data, unsigned int size, unsigned int capacity, char* out,
                              unsigned int& written, bool& unused);

    // A worker that decodes one Ogg Vorbis stream in the background. Its owner fills the four inputs (blocks of
    // the engine allocator with their size in the header word, which the decompressor frees) before Start and
    // reads the results once it has stopped running.
    class OGGDecompressor : public Thread {
    public:
        // A thread named "OGGDecompressorThread" with nothing to decode.
        OGGDecompressor();
        // Waits for the run to end, then frees the input and the output.
        ~OGGDecompressor() override;
        // Decodes the input into the output once; 0 when it ran through, 1 when an exception ended it.
        int Run() override;

        char* pInput;              // the Ogg bytes, owned
        u32 iInputSize;            // bytes of input
        u32 iOutputCapacity;       // bytes the output holds
        char* pOutput;             // the PCM, owned
        u32 iWritten;              // PCM bytes produced
        bool bOverflow;            // the output was too small
    };

    Caps oCaps;
    u32 iBackEnd;
    std::atomic<bool> bInitialized;  // read by the converter thread when it registers its mix
    bool bRecording;
    float fMasterVolume;
    float fMusicsVolume;
    float fSoundsVolume;
    u8 iAudioCaptureChannels;
    u16 iAudioCaptureFrequency;
    float fAudioCaptureActivityLevel;
    u32 iAudioCaptureSpectrumLevelCount;
    float fRecordingQuality;
    float aAudioCaptureSpectrumLevels[kMaxSpectrumLevelCount];
    String oRecordingFileName;            // the cache file of a recording as music; empty for a stream
    SNDStream* pRecordingStream;          // owned; kept after its recording stops, until the next one or Shutdown
    Buffer oRecordingBuffer;              // captured samples of a recording as music
    Thread::Mutex oRecordingMutex;        // guards oRecordingBuffer
    Buffer oEncodedRecording;             // the Ogg Vorbis stream of a recording as music
    FFTransform* pSpectrumAnalyzer;       // owned; null while the analyser is off
    FFTSampleIter* pSpectrumSampleIter;   // owned with the analyser
    u32 iStreamRun;                       // shutdowns so far, kept in the stream ids above their slot
    // Guards the back end's source and stream slot tables: held by every entry that reaches a channel or a slot,
    // by the update and by the converter thread's registrations. Taken after the converter's list lock, before the
    // locks of the buffers the update copies from.
    mutable Thread::Mutex oMutex;
    SNDConverterThread oConverterThread;

    SNDDevice_OpenAL oOpenAL;
    SNDDeviceBackEnd_Silent oOpenSL;
    SNDDeviceBackEnd oNoLibrary;  // the libraries this platform lacks
    // The back end of each number; entry 0 is none.
    SNDDeviceBackEnd* aBackEnds[kBackEndCount];

private:
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    // Deletes the stream of an earlier recording as stream, if any.
    void DestroyRecordingStream();
    // Appends a batch to the recording: the samples of a music, or the input of the recording stream.
    void RecordCapturedData(const char* samples, unsigned int byteCount);
    // Returns the back end the number selects, or null for a number outside 1 to 5.
    SNDDeviceBackEnd* GetSelectedBackEnd() const;
    // Returns the selected back end once the device is initialised, else null: the one test behind every operation.
    SNDDeviceBackEnd* GetActiveBackEnd() const { return bInitialized ? GetSelectedBackEnd() : nullptr; }
    // Returns the back end for an operation on a channel: null as well for a channel outside the tables.
    SNDDeviceBackEnd* GetBackEndForChannel(int channel) const;
    // Returns the back end for an operation on a stream: null as well for an id of an earlier run or outside the slots.
    SNDDeviceBackEnd* GetBackEndForStream(unsigned int id) const;
};

}  // namespace EngineCore
}  // namespace Veltane
