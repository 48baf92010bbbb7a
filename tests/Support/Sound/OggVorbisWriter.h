#pragma once

#include <string>
#include <vector>

namespace Veltane {
namespace Testing {

// Writes Ogg Vorbis streams in memory with the reference encoder, so that
// the tests, the fuzz seeds and the benchmarks make their Ogg data at run
// time instead of keeping binary files.
class OggVorbisWriter {
public:
    // Encodes interleaved 16-bit samples (frames × channels) at `frequency` Hz and VBR `quality` (-0.1 to 1);
    // empty when the encoder refuses the settings.
    static std::string Encode(const std::vector<short>& samples, int channels, long frequency, float quality);
    // Returns `seconds` of a sine of `hertz` at `frequency` Hz, the same in every channel, at half amplitude.
    static std::vector<short> Sine(float seconds, int channels, long frequency, float hertz);
    // Encodes `seconds` of such a sine.
    static std::string EncodeSine(float seconds, int channels, long frequency, float hertz = 440.0f,
                                  float quality = 0.1f);
    // Rewrites the granule position of the stream's last page and makes the page's checksum match: a damaged but
    // well-formed stream, whose stated length is what a reader reports when the stream has
    // more than one audio page. False when the bytes are not whole pages.
    static bool SetLastGranulePosition(std::string& ogg, unsigned long long granule);
};

}  // namespace Testing
}  // namespace Veltane
