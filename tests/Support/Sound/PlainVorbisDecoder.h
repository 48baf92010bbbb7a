#pragma once

#include <string>

namespace Veltane {
namespace Testing {

// Decodes Ogg Vorbis bytes the plain way, straight through vorbisfile: the
// reference the engine's decoder is compared with and measured against.
class PlainVorbisDecoder {
public:
    // Opens the stream held in `ogg`, which must outlive the decoder; IsOpen tells whether the library took it.
    explicit PlainVorbisDecoder(const std::string& ogg);
    ~PlainVorbisDecoder();

    // Returns whether the library opened the stream.
    bool IsOpen() const { return bOpen; }
    // Decodes the whole stream into `out` (16-bit little-endian samples) with ov_read, reusing its storage;
    // false on a decoding error.
    bool DecodeAll(std::string& out);
    // Decodes up to `length` bytes into `out` with ov_read, starting over at the end of the stream (so the stream
    // loops); returns the bytes written, or -1 on a decoding error.
    long ReadLooping(char* out, long length);
    // Returns the stream's channel count and frequency.
    int GetChannels() const;
    long GetFrequency() const;
    // Decodes the whole stream of `ogg`; empty when the library refuses it.
    static std::string Decode(const std::string& ogg);

    // The decoder and its place in the bytes.
    struct State;

private:
    State* pState;
    bool bOpen;
};

}  // namespace Testing
}  // namespace Veltane
