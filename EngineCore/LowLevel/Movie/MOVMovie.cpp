#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

MOVMovie::MOVMovie()
    : Resource(kTypeMovie),
      pTexture(nullptr),
      iFrameWidth(0),
      iFrameHeight(0),
      oTransparentColorKey(0),
      bTransparentColorKey(false),
      iFlags(0),
      iVorbisHeaderCount(0),
      iAudioChannelCount(0),
      iAudioFrequency(0),
      iDecodedAudioReady(0) {}

void MOVMovie::ClearDecodedAudioBuffer() {
    aDecodedAudioBuffer.RemoveAll(false);
    iDecodedAudioReady.store(0, std::memory_order_release);
}

bool MOVMovie::Create(MOVMovie*& resource) {
    resource = new MOVMovie;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate movie");
    return resource != nullptr;
}

// The decoder is not in this player yet: a movie has nothing to show, so it
// refuses to play and counts as ended.
bool MOVMovie::Play() { return false; }

void MOVMovie::Pause() {}

void MOVMovie::Stop() {}

float MOVMovie::GetPlaybackProgress() const { return 1.0f; }

// Nothing is buffered and nothing plays without a decoder.
float MOVMovie::GetBufferringProgress() const { return 0.0f; }

float MOVMovie::GetPlaybackCursorInSeconds() const { return 0.0f; }

// The key is kept for the frames a decoder will produce.
void MOVMovie::EnableTransparentColorKey(GFXColor key) {
    oTransparentColorKey = key;
    bTransparentColorKey = true;
}

void MOVMovie::DisableTransparentColorKey() { bTransparentColorKey = false; }

// Without a decoder no stream ever opens, so there is no frame to show.
GFXTexture* MOVMovie::GetTexture() { return pTexture; }

}  // namespace EngineCore
}  // namespace Veltane
