#pragma once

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

protected:
    // An empty resource of its type.
    MOVMovie();

    GFXTexture* pTexture;  // made when the stream opens; null before
    u16 iFrameWidth;       // the frame fills the lower-left part of a texture that may be larger
    u16 iFrameHeight;
    GFXColor oTransparentColorKey;  // red, green, blue and the tolerance in the alpha byte
    bool bTransparentColorKey;      // decoded frames are keyed
};

}  // namespace EngineCore
}  // namespace Veltane
