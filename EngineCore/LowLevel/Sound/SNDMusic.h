#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// A music: a long piece played as a stream. The whole file stays in memory,
// encoded, for the life of the music, and the sound device decodes it while
// it plays; the bytes must not move while a stream is open on them.
class SNDMusic : public Resource {
public:
    // Allocates an empty music with one reference; false, with a null pointer, when memory is short.
    static bool Create(SNDMusic*& resource);
    // Closes the device's stream and frees the file bytes.
    ~SNDMusic() override;

    // Returns the base's figure plus the held file bytes.
    u32 ComputeSystemMemoryUsed() const override;
    // Reads the file, keeps its bytes and opens a device stream on them; false without an initialised device or a
    // readable file, or when the stream does not open (the bytes are kept either way).
    bool Load() override;
    // Closes the device's stream and loads again from the file.
    bool Reload() override;
    // Writes nothing: clears the modified flag; true.
    bool Save() override;

    // Returns the stream's playback position in seconds; 0 when the music has no stream.
    float GetCursor() const;
    // Returns the device's stream handle, 0 when no stream is open.
    u32 GetStreamHandle() const { return iStreamHandle; }
    // Returns the stream's length in seconds.
    float GetLength() const { return fLength; }
    // Returns the music file's bytes, encoded.
    const Buffer& GetFileBytes() const { return oFileBytes; }

protected:
    // An empty resource of its type.
    SNDMusic();

private:
    // Closes the device's stream when one is open.
    void CloseStream();

    Buffer oFileBytes;
    unsigned int iStreamHandle;
    float fLength;
};

}  // namespace EngineCore
}  // namespace Veltane
