#pragma once

#include <string>
#include <vector>

namespace Veltane {
namespace Testing {

// Writes Ogg Theora clips in memory with the reference encoder, with or
// without a Vorbis stream, so that the movie tests, the fuzz seeds and the
// benchmarks make their clips at run time instead of keeping binary files.
// The picture is colour bars over a band of a second colour along its bottom
// quarter, so that left, right, top and bottom can all be told apart.
class OggTheoraWriter {
public:
    // What to encode.
    struct Clip {
        int iWidth = 320;           // picture size; the encoded frame is padded to multiples of 16
        int iHeight = 240;
        int iPictureX = 0;          // where the picture lies in the padded frame, from its top-left corner
        int iPictureY = 0;
        int iFrames = 25;
        int iFpsNumerator = 25;
        int iFpsDenominator = 1;
        bool bMoving = false;       // a gradient that moves from frame to frame under the bars
        bool bNoise = false;        // noise that changes every frame under the bars: large frames
        int iQuality = 48;          // 0 to 63
        bool bSound = false;        // a Vorbis stream beside the video
        int iChannels = 2;
        long iFrequency = 22050;
        double fSoundSeconds = 1.0;
        float fAmplitude = 0.5f;    // of the sine; above 1 the decoded samples go past full scale
        // When above 0, each sound page holds about this much sound, as common muxers write them (about a second),
        // so that a page ends long after the sound it starts with; 0 leaves the pages at the library's own size.
        double fSoundPageSeconds = 0.0;
    };

    // One colour of the bars, left to right.
    struct RGB {
        int r, g, b;
    };
    // The eight bars, left to right: white, yellow, cyan, green, magenta, red, blue, black.
    static const RGB kBars[8];
    // The colour of the band under the bars.
    static const RGB kBand;

    // Encodes the clip; empty when the encoder refuses the settings.
    static std::string Encode(const Clip& clip);
    // The number of sound frames (samples per channel) a clip's Vorbis stream carries.
    static long SoundFrames(const Clip& clip);
    // The colour of the picture at (x, y), y from the top, in frame `frame`.
    static RGB PictureColor(const Clip& clip, int x, int y, int frame);

    // One picture decoded by the library's own decoder: the picture region, top row first, each pixel's luma and the
    // chroma sample that covers it.
    struct Picture {
        int iWidth = 0, iHeight = 0;
        std::vector<unsigned char> aY, aCb, aCr;
    };
    // Decodes every frame of the clip's video stream, in order, through the library's current decoder calls, with
    // the most post-processing.
    static std::vector<Picture> Decode(const std::string& ogg);
};

}  // namespace Testing
}  // namespace Veltane
