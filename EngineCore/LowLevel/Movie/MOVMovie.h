#pragma once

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
    // Returns the texture the movie's frames are shown in; null until its stream has opened.
    virtual GFXTexture* GetTexture();

protected:
    // An empty resource of its type.
    MOVMovie();

    GFXTexture* pTexture;  // made when the stream opens; null before
};

}  // namespace EngineCore
}  // namespace Veltane
