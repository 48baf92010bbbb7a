#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class GFXTexture;

// A movie: an Ogg file of Theora video and optional Vorbis audio, read as a stream.
class MOVMovie : public Resource {
public:
    // Allocates an empty movie with one reference; false, with a null pointer, when memory is short.
    static bool Create(MOVMovie*& resource);

    // Starts playing; false when the movie cannot play.
    virtual bool Play();
    // Pauses a playing movie; nothing otherwise.
    virtual void Pause();
    // Stops a playing movie; nothing otherwise.
    virtual void Stop();
    // Returns how far playback has come: 1.0 and above once the movie has ended.
    virtual float GetPlaybackProgress() const;
    // Returns how much of the stream is buffered ahead, from 0 to 1; 0 without a stream.
    virtual float GetBufferringProgress() const;
    // Returns the playback position in seconds; 0 without a stream.
    virtual float GetPlaybackCursorInSeconds() const;
    // Keys out the colour of `key` (red, green, blue, and the tolerance in the alpha byte) in decoded frames.
    virtual void EnableTransparentColorKey(GFXColor key);
    // Stops keying out: every pixel of the frame is opaque again.
    virtual void DisableTransparentColorKey();
    // Returns the texture the movie's frames are shown in; null until its stream has opened.
    virtual GFXTexture* GetTexture();
    // Returns the width of the movie's frames in pixels; 0 until its stream has opened.
    u16 GetFrameWidth() const { return iFrameWidth; }
    // Returns the height of the movie's frames in pixels; 0 until its stream has opened.
    u16 GetFrameHeight() const { return iFrameHeight; }

    // The decoded sound, as the sound device takes it. Returns the Vorbis header packets read: 0 without sound.
    u32 GetVorbisHeaderCount() const { return iVorbisHeaderCount; }
    // Returns whether the movie is paused.
    bool IsPaused() const { return (iFlags.load(std::memory_order_acquire) & kFlagPaused) != 0; }
    // Returns the sound's channel count; 0 without sound.
    int GetAudioChannelCount() const { return iAudioChannelCount; }
    // Returns the sound's frequency in Hz; 0 without sound.
    int GetAudioFrequency() const { return iAudioFrequency; }
    // Takes the decoded sound's lock.
    void LockDecodedAudioBuffer() { oDecodedAudioMutex.Lock(); }
    // Releases the decoded sound's lock.
    void UnlockDecodedAudioBuffer() { oDecodedAudioMutex.Unlock(); }
    // Returns whether decoded samples wait for the sound device.
    bool IsDecodedAudioBufferReady() const { return iDecodedAudioReady.load(std::memory_order_acquire) != 0; }
    // Returns the decoded interleaved samples; read them under the lock.
    const s16* GetDecodedAudioSamples() const { return aDecodedAudioBuffer.GetData(); }
    // Returns how many samples are decoded; read it under the lock.
    u32 GetDecodedAudioSampleCount() const { return aDecodedAudioBuffer.GetCount(); }
    // Empties the decoded sound, keeping its storage; under the lock.
    void ClearDecodedAudioBuffer();

protected:
    // The paused bit of the flags.
    static constexpr u32 kFlagPaused = 1;

    // An empty resource of its type.
    MOVMovie();

    GFXTexture* pTexture;  // made when the stream opens; null before
    u16 iFrameWidth;       // the frame fills the lower-left part of a texture that may be larger
    u16 iFrameHeight;
    GFXColor oTransparentColorKey;  // red, green, blue and the tolerance in the alpha byte
    bool bTransparentColorKey;      // decoded frames are keyed
    std::atomic<u32> iFlags;                 // 1 paused
    u32 iVorbisHeaderCount;                  // 0 without sound, 3 once its headers are read
    int iAudioChannelCount;
    int iAudioFrequency;
    Array<s16, 0> aDecodedAudioBuffer;       // interleaved samples decoded ahead for the sound device
    Thread::Mutex oDecodedAudioMutex;        // guards the decoded samples
    std::atomic<u32> iDecodedAudioReady;     // the samples may be taken
};

}  // namespace EngineCore
}  // namespace Veltane
