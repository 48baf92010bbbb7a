#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <atomic>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// A movie: an Ogg file of Theora video and optional Vorbis audio, read as a
// stream. The movie player's thread drives its steps (audio, video, picture
// conversion) about every millisecond under the movie's mutex; the main
// thread draws its picture through GetTexture, and the sound device takes its
// decoded audio. The picture is stored bottom row first in the lower-left
// part of a power-of-two texture.
class MOVMovie : public Resource {
public:
    // Bits of the movie's flag word.
    enum MovieFlag : u32 {
        kFlagPaused = 1,
        kFlagStopRequested = 2,
        kFlagBuffering = 4,
        kFlagStreamNotOpen = 16,  // no data yet, or the headers were incomplete while the file streamed in
        kFlagColorKey = 32,
    };
    // Which decoder reads the file.
    enum StreamKind : u32 {
        kStreamKindNone = 0,
        kStreamKindOGG = 1,
        kStreamKindVFW = 2,  // a second decoder this player does not have
    };

    // Allocates an empty movie with one reference; false, with a null pointer, when memory is short.
    static bool Create(MOVMovie*& resource);
    // Leaves the sound device and the movie player, closes the stream, frees the picture.
    ~MOVMovie() override;

    // Opens the resource's own file; false, with a warning, when it holds no playable movie.
    bool Load() override;
    // Closes everything and loads again.
    bool Reload() override;
    // Writes nothing; true.
    bool Save() override;
    // Opens a movie file under the work folder by its name there ("intro.ogg"); false when it cannot play.
    bool LoadExternal(const String& name);

    // Plays (clears the pause); true.
    virtual bool Play();
    // Pauses; the player thread leaves the movie alone.
    virtual void Pause();
    // Pauses and rewinds to the start at the next GetTexture, leaving a black picture.
    virtual void Stop();
    // Returns the texture, uploading a converted picture when one is due; null before the stream opened.
    virtual GFXTexture* GetTexture();
    // Makes texels within the key's tolerance (its alpha byte) of the key's colour transparent.
    virtual void EnableTransparentColorKey(GFXColor key);
    // Makes every texel opaque again from the next picture on.
    virtual void DisableTransparentColorKey();
    // Returns the start time of the frame being shown, in seconds.
    virtual float GetPlaybackCursorInSeconds() const;
    // Returns how much of the file has been played, 0 to 1 (1 once a complete file has ended).
    virtual float GetPlaybackProgress() const;
    // Returns how full the stream's window is, 0 to 1.
    virtual float GetBufferringProgress() const;

    // Returns the number of audio channels; 0 without sound.
    int GetAudioChannelCount() const;
    // Returns the audio sample rate; 0 without sound.
    int GetAudioFrequency() const;
    // Returns the stream's lowest bit rate; 0 without sound.
    int GetAudioMinimalBitRate() const;
    // Returns the stream's nominal bit rate; 0 without sound.
    int GetAudioNominalBitRate() const;
    // Returns the stream's highest bit rate; 0 without sound.
    int GetAudioMaximalBitRate() const;

    // Takes the decoded audio's mutex.
    void LockDecodedAudioBuffer() { oAudioMutex.Lock(); }
    // Releases the decoded audio's mutex.
    void UnlockDecodedAudioBuffer() { oAudioMutex.Unlock(); }
    // Returns whether the decoded audio holds samples the sound device may take.
    bool IsDecodedAudioBufferReady() const;
    // Empties the decoded audio, keeping its storage.
    void ClearDecodedAudioBuffer();
    // Returns the decoded audio: interleaved 16-bit samples; read under the decoded audio's mutex.
    const Array<s16>& GetDecodedAudioBuffer() const { return aDecodedAudio; }
    // Returns how many of the Vorbis stream's three headers were read: 0 when the movie has no sound.
    u32 GetVorbisHeaderCount() const { return iVorbisHeaderCount; }

    // Takes the movie's mutex, which covers the stream state, the clock and the steps.
    void Lock() { oMutex.Lock(); }
    // Releases the movie's mutex.
    void Unlock() { oMutex.Unlock(); }
    // Takes the movie's mutex when it is free; true only when this call took it.
    bool TryLock() { return oMutex.TryLock(); }
    // Player thread: keeps the decoded audio filled around the clock; false only while no stream is open.
    bool BufferAndDecodeAudio();
    // Player thread: decodes the next due frame; true when one is ready to show.
    bool BufferFrame();
    // Player thread: converts a buffered frame into the pixel buffer unless the last one waits for upload.
    bool DecodeFrame();
    // Uploads the whole pixel buffer into the texture.
    void UploadFrame();

    // Returns whether the movie is paused (the player thread and the sound device leave it alone).
    bool IsPaused() const { return HasMovieFlags(kFlagPaused); }
    // Returns the flag word (MovieFlag bits).
    u32 GetMovieFlags() const { return iMovieFlags.load(std::memory_order_acquire); }
    // Returns the stream kind.
    u32 GetStreamKind() const { return iStreamKind; }
    // Returns the frames per second; 0 while no stream is open.
    float GetFrameRate() const { return fFrameRate.load(std::memory_order_acquire); }
    // Returns the seconds the player thread has played.
    float GetPlaybackClock() const { return fPlaybackClock.load(std::memory_order_acquire); }
    // Player thread, under the movie's mutex: moves the clock on.
    void AdvancePlaybackClock(float seconds) {
        fPlaybackClock.store(fPlaybackClock.load(std::memory_order_relaxed) + seconds, std::memory_order_release);
    }
    // Returns the start time of the frame being decoded (the playback cursor).
    double GetNextFrameTime() const { return fNextFrameTime.load(std::memory_order_acquire); }
    // Player thread, under the movie's mutex: ends buffering, restarting the audio at the next frame's time.
    void EndBuffering();
    // Returns the width of the movie's picture in pixels; 0 until its stream has opened.
    u16 GetFrameWidth() const { return iFrameWidth; }
    // Returns the height of the movie's picture in pixels; 0 until its stream has opened.
    u16 GetFrameHeight() const { return iFrameHeight; }

protected:
    // An empty movie: no stream, no flags, no texture.
    MOVMovie();

    // After an open: makes the texture and the pixel buffer and registers with the player and the sound device.
    bool OnOpenStream();
    // Rewinds a stopped movie: closes the stream and opens it again.
    void ReallyStop();
    // The side itself when it is a power of two (1 included), else the next power of two above it.
    static u64 PowerOfTwoAtLeast(u64 side) {
        u64 power = 1;
        while (power < side) power <<= 1;
        return power;
    }
    // Fills the pixel buffer with opaque black and uploads it.
    void Clear();
    // Retries the open of a stream that was not open yet, under the movie's mutex.
    void RetryOpen();
    // Uploads the converted picture and hands the pixel buffer back to the player thread.
    void UploadDecodedFrame();
    // Sets or clears flag bits atomically.
    void SetMovieFlags(u32 bits) { iMovieFlags.fetch_or(bits, std::memory_order_acq_rel); }
    void ClearMovieFlags(u32 bits) { iMovieFlags.fetch_and(~bits, std::memory_order_acq_rel); }
    bool HasMovieFlags(u32 bits) const { return (GetMovieFlags() & bits) != 0; }
    // Releases the texture and frees the pixel buffer.
    void FreePicture();
    // Leaves the sound device and the movie player of the kernel.
    void UnregisterEverywhere();
    // Joins the sound device and the movie player of the kernel.
    void RegisterEverywhere();

    // The Ogg back end (MOVMovie_OGG.cpp).
    bool OGGStreamOpen(const char* name, bool unused = false, unsigned int unusedSize = 0);
    void OGGStreamClose();
    bool OGGStreamBufferFrame();
    bool OGGStreamDecodeFrame();
    bool OGGStreamBufferAndDecodeAudio();
    float OGGStreamGetPlaybackCursorInSeconds() const;
    float OGGStreamGetPlaybackProgress() const;
    float OGGStreamGetBufferProgress() const;
    int OGGGetAudioChannelCount() const;
    int OGGGetAudioFrequency() const;
    int OGGGetAudioMinimalBitRate() const;
    int OGGGetAudioNominalBitRate() const;
    int OGGGetAudioMaximalBitRate() const;
    bool OGGIsDecodedAudioBufferReady() const;
    void OGGClearDecodedAudioBuffer();

    // Ogg helpers.
    bool OGGIdentifyStreams();
    bool OGGReadHeaders();
    bool OGGStartDecoders();
    bool OGGCheckPictureSize();
    bool OGGFeedData();
    void OGGQueuePage();
    void OGGQueueAllPages();
    bool OGGFeedAndQueuePages();
    bool OGGFailOpen();
    bool OGGIsAllHandedOver();
    void OGGEmptyHandedOverBuffer();
    void OGGTrimFedBytes();
    u32 OGGUnfedBytes();
    static bool OGGStreamHasQueuedPacket(ogg_stream_state& stream);
    void OGGOnDataExhausted();
    // A step's answer to running out of packets: true when the step ends here (the data is exhausted, or every byte
    // was handed over and the window emptied); `streaming` tells whether the file still streams in.
    bool OGGEndsStepWithoutPacket(bool& streaming);
    void OGGUpdateNextFrameTime();
    // The time the frame in the packet being decoded stops showing: when the frame after it is due.
    double OGGPacketEndTime();
    void OGGAppendSamples(float** pcm, int count);

    // The VFW back end: empty in this player.
    bool VFWStreamOpen(const char*) { return false; }
    void VFWStreamClose() {}
    bool VFWStreamBufferFrame() { return false; }
    bool VFWStreamDecodeFrame() { return false; }
    float VFWStreamGetPlaybackCursorInSeconds() const { return 0.0f; }
    float VFWStreamGetPlaybackProgress() const { return 0.0f; }
    float VFWStreamGetBufferProgress() const { return 0.0f; }

    std::atomic<u32> iMovieFlags;           // MovieFlag bits, from the main thread and the player thread
    std::atomic<float> fPlaybackClock;      // seconds; advanced by the player thread
    std::atomic<float> fFrameRate;          // frames per second; 0 while no stream is open
    float fFrameDuration;                   // seconds per frame
    float fAudioWindow;                     // seconds around the clock that audio is decoded
    u32 iRecentFrameCount;                  // frames of the step that last set the audio window
    u16 iFrameWidth;                        // the picture the texture shows (the stream's picture region)
    u16 iFrameHeight;
    u16 iTextureWidth;                      // the picture's size rounded up to powers of two
    u16 iTextureHeight;
    GFXTexture* pTexture;                   // one reference
    u8* pPixelBuffer;                       // texture width x height x texel size bytes
    u32 iPixelBufferSize;
    std::atomic<u32> bFrameBuffered;        // a decoded frame waits for conversion
    std::atomic<u32> bFrameDecoded;         // the pixel buffer holds a picture not yet uploaded
    GFXColor oColorKey;                     // red, green, blue; alpha is the tolerance
    u32 iStreamKind;                        // StreamKind
    Array<s16, 0> aDecodedAudio;            // interleaved samples for the sound device
    Thread::Mutex oAudioMutex;              // guards the decoded audio
    Thread::Mutex oMutex;                   // guards the stream state, the clock and the steps

    ogg_sync_state oSyncState;
    ogg_page oPage;
    ogg_packet oPacket;
    ogg_stream_state oVorbisStream;
    ogg_stream_state oTheoraStream;
    theora_info oTheoraInfo;
    theora_comment oTheoraComment;
    theora_state oTheoraState;
    vorbis_info oVorbisInfo;
    vorbis_comment oVorbisComment;
    vorbis_dsp_state oVorbisDSP;
    vorbis_block oVorbisBlock;
    bool bSyncLive;                         // the sync state and the four info and comment records are set up
    bool bTheoraInfoLive;                   // the Theora info and comment still hold what they were given
    bool bVorbisInfoLive;                   // the Vorbis info and comment still hold what they were given
    bool bTheoraDecoderLive;                // theora_decode_init ran
    bool bVorbisDecoderLive;                // vorbis_synthesis_init and vorbis_block_init ran
    u32 iTheoraHeaderCount;
    u32 iVorbisHeaderCount;
    u32 bDataPageSeen;
    String oExternalFilePath;
    File oFile;                             // opened in stream mode
    std::atomic<u32> iFeedCursor;           // bytes at the front of the file's buffer handed to the sync state
    u32 bVideoFrameReady;
    s64 iLastGranulePosition;
    std::atomic<double> fNextFrameTime;     // start time of the next frame to decode; the playback cursor
    std::atomic<u32> iConsumedBytes;        // packet bytes taken out of both streams
    s32 iPostProcessingMaximum;
    s32 iPostProcessingLevel;
    s32 iPostProcessingIncrement;
    std::atomic<u32> bDecodedAudioReady;
    double fAudioTime;                      // stream time of the next audio sample to decode
    bool bAudioStarted;                     // the stream has given its first samples since the open

private:
    MOVMovie(const MOVMovie&) = delete;
    MOVMovie& operator=(const MOVMovie&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
