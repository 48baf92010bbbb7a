// The picture a movie converts: each texel against a double-precision
// conversion of the library's own decode, flipped into the texture, in both
// byte orders and for a picture region inside a padded frame; the colour key;
// and the black picture a stop leaves.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <gtest/gtest.h>

#include <cmath>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "MovieTestSupport.h"

namespace Veltane {
namespace EngineCore {
namespace {

using MovieTestSupport::MovieWorld;
using MovieTestSupport::TestMovie;
using Testing::OggTheoraWriter;

// Red, green and blue of a luma and chroma sample, each offset computed in double precision and rounded down as
// the fixed-point arithmetic does.
std::vector<int> ReferenceRGB(int y, int cb, int cr) {
    const double u = cb - 128, v = cr - 128;
    auto clamp = [](double value) { return int(std::min(255.0, std::max(0.0, value))); };
    return {clamp(y + std::floor(1.402 * v)), clamp(y - (std::floor(0.344136 * u) + std::floor(0.714136 * v))),
            clamp(y + std::floor(1.772 * u))};
}

class MOVMoviePixelsGLTest : public DeviceGLTestSupport::DeviceGLTest {
protected:
    // Opens the clip with the device choosing `format` for movie textures and converts its first picture.
    TestMovie* FirstPicture(const OggTheoraWriter::Clip& clip, u32 format) {
        oDevice.oCaps.iColor32TextureFormat = format;
        TestMovie* movie = oWorld.Open(clip);
        if (!movie) return nullptr;
        oWorld.Pass(0.0f);
        EXPECT_TRUE(movie->FrameWaitsForUpload());
        return movie;
    }
    // The texel at column x of texture row `row`, as red, green, blue (and alpha when it has one).
    static std::vector<int> Texel(const TestMovie* movie, u32 x, u32 row) {
        const u32 size = movie->Texture()->GetTexelSize();
        const u8* texel = movie->Pixels() + (size_t(row) * movie->TextureWidth() + x) * size;
        const bool bgr = movie->Texture()->GetFormat() == GFXTexture::kFormatBGRA;
        std::vector<int> rgba = {texel[bgr ? 2 : 0], texel[1], texel[bgr ? 0 : 2]};
        if (size == 4) rgba.push_back(texel[3]);
        return rgba;
    }

    MovieWorld oWorld;
};

TEST_F(MOVMoviePixelsGLTest, EveryTexelIsTheDecodedPictureFlippedAndConverted) {
    struct Case {
        int iWidth, iHeight, iPictureX, iPictureY;
        u32 iFormat;
    };
    // Odd sizes convert their last column and row; a region at an odd column starts halfway through a chroma pair.
    const Case cases[] = {{320, 240, 0, 0, GFXTexture::kFormatRGBA},  {320, 240, 0, 0, GFXTexture::kFormatBGRA},
                          {320, 180, 0, 0, GFXTexture::kFormatRGBA},  {320, 180, 0, 12, GFXTexture::kFormatBGRA},
                          {320, 180, 0, 12, GFXTexture::kFormatRGB},  {33, 17, 0, 0, GFXTexture::kFormatRGBA},
                          {33, 17, 0, 0, GFXTexture::kFormatRGB},     {1, 1, 0, 0, GFXTexture::kFormatBGRA},
                          {19, 9, 3, 5, GFXTexture::kFormatRGBA},     {20, 10, 1, 3, GFXTexture::kFormatBGRA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iWidth) + "x" + std::to_string(c.iHeight) + " at " + std::to_string(c.iPictureX) +
                     "," + std::to_string(c.iPictureY) + ", format " + std::to_string(c.iFormat));
        OggTheoraWriter::Clip clip;
        clip.iWidth = c.iWidth;
        clip.iHeight = c.iHeight;
        clip.iPictureX = c.iPictureX;
        clip.iPictureY = c.iPictureY;
        clip.iFrames = 2;
        const std::vector<OggTheoraWriter::Picture> reference = OggTheoraWriter::Decode(OggTheoraWriter::Encode(clip));
        ASSERT_EQ(reference.size(), 2u);
        const OggTheoraWriter::Picture& picture = reference[0];
        TestMovie* movie = FirstPicture(clip, c.iFormat);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->Texture()->GetFormat(), c.iFormat);
        const u32 texelSize = c.iFormat == GFXTexture::kFormatRGB ? 3 : 4;
        const u32 textureWidth = movie->TextureWidth(), textureHeight = movie->TextureHeight();
        EXPECT_EQ(movie->PixelBytes(), textureWidth * textureHeight * texelSize);

        int worst = 0;
        for (u32 row = 0; row < textureHeight; ++row) {
            for (u32 x = 0; x < textureWidth; ++x) {
                const std::vector<int> texel = Texel(movie, x, row);
                if (row >= u32(c.iHeight) || x >= u32(c.iWidth)) {
                    // Outside the picture the texture stays opaque black.
                    const std::vector<int> black = texelSize == 4 ? std::vector<int>{0, 0, 0, 255}
                                                                  : std::vector<int>{0, 0, 0};
                    ASSERT_EQ(texel, black) << x << "," << row;
                    continue;
                }
                // Texture row 0 holds the picture's bottom row.
                const size_t at = size_t(c.iHeight - 1 - row) * c.iWidth + x;
                const std::vector<int> expected = ReferenceRGB(picture.aY[at], picture.aCb[at], picture.aCr[at]);
                for (int channel = 0; channel < 3; ++channel)
                    worst = std::max(worst, std::abs(texel[channel] - expected[channel]));
                if (texelSize == 4) { ASSERT_EQ(texel[3], 255); }
            }
        }
        EXPECT_LE(worst, 1);
        if (c.iWidth < 320) {
            oWorld.Drop(movie);
            continue;
        }
        // The bars in order along the top row of the picture, which is the texture's last row of it.
        for (int bar = 0; bar < 8; ++bar) {
            const std::vector<int> texel = Texel(movie, u32(bar * 40 + 20), u32(c.iHeight - 1));
            const OggTheoraWriter::RGB colour = OggTheoraWriter::kBars[bar];
            EXPECT_NEAR(texel[0], colour.r, 12) << bar;
            EXPECT_NEAR(texel[1], colour.g, 12) << bar;
            EXPECT_NEAR(texel[2], colour.b, 12) << bar;
        }
        const std::vector<int> band = Texel(movie, 100, 0);
        EXPECT_NEAR(band[2], OggTheoraWriter::kBand.b, 12) << "the band lies along the bottom";
        oWorld.Drop(movie);
    }
}

TEST_F(MOVMoviePixelsGLTest, TheColourKeyClearsAlphaExactlyInsideItsRanges) {
    OggTheoraWriter::Clip clip;
    clip.iFrames = 2;
    struct Case {
        u32 iFormat;
        GFXColor oKey;
        u32 iKeyedAtLeast;
    };
    // (250, 10, 10) with a tolerance of 10 covers the red bar; a tolerance of 0 only the exact colour.
    const Case cases[] = {{GFXTexture::kFormatRGBA, 0xFA0A0A0Au, 1000},
                          {GFXTexture::kFormatBGRA, 0xFA0A0A0Au, 1000},
                          {GFXTexture::kFormatRGBA, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iFormat);
        oDevice.oCaps.iColor32TextureFormat = c.iFormat;
        TestMovie* movie = oWorld.Open(clip);
        ASSERT_NE(movie, nullptr);
        GFXColor key = c.oKey;
        if (key == 0) {
            // The exact colour of one texel of the red bar, tolerance 0.
            oWorld.Pass(0.0f);
            const std::vector<int> texel = Texel(movie, 5 * 40 + 20, 200);
            key = (u32(texel[0]) << 24) | (u32(texel[1]) << 16) | (u32(texel[2]) << 8);
            movie->Stop();
            movie->GetTexture();
            movie->Play();
        }
        movie->EnableTransparentColorKey(key);
        oWorld.Pass(0.0f);
        ASSERT_TRUE(movie->FrameWaitsForUpload());
        const int tolerance = int(key & 0xFF);
        const int keyRGB[3] = {int(key >> 24), int((key >> 16) & 0xFF), int((key >> 8) & 0xFF)};
        u32 keyed = 0;
        for (u32 row = 0; row < 240; ++row) {
            for (u32 x = 0; x < 320; ++x) {
                const std::vector<int> texel = Texel(movie, x, row);
                bool inside = true;
                for (int channel = 0; channel < 3; ++channel)
                    inside = inside && std::abs(texel[channel] - keyRGB[channel]) <= tolerance;
                ASSERT_EQ(texel[3], inside ? 0 : 255) << x << "," << row;
                keyed += inside;
            }
        }
        EXPECT_GE(keyed, std::max(1u, c.iKeyedAtLeast));
        movie->DisableTransparentColorKey();
        for (u32 i = 3; i < movie->PixelBytes(); i += 4) ASSERT_EQ(movie->Pixels()[i], 255);
        oWorld.Drop(movie);
    }
}

TEST_F(MOVMoviePixelsGLTest, ThreeByteTexelsGetNoAlpha) {
    oDevice.oCaps.iColor32TextureFormat = GFXTexture::kFormatRGB;
    OggTheoraWriter::Clip clip;
    clip.iFrames = 2;
    TestMovie* movie = oWorld.Open(clip);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->Texture()->GetTexelSize(), 3u);
    movie->EnableTransparentColorKey(0xFA0A0A0Au);
    oWorld.Pass(0.0f);
    ASSERT_TRUE(movie->FrameWaitsForUpload());
    // The red bar keeps its colour in all three bytes; nothing was written past the buffer.
    const std::vector<int> red = Texel(movie, 5 * 40 + 20, 200);
    EXPECT_GT(red[0], 230);
    EXPECT_LT(red[1], 25);
    movie->DisableTransparentColorKey();
    EXPECT_EQ(Texel(movie, 5 * 40 + 20, 200), red);
    oWorld.Drop(movie);
}

TEST_F(MOVMoviePixelsGLTest, StopLeavesABlackPictureAndPlayStartsAgain) {
    OggTheoraWriter::Clip clip;
    clip.iFrames = 3;
    TestMovie* movie = oWorld.Open(clip);
    ASSERT_NE(movie, nullptr);
    oWorld.Pass(0.0f);
    movie->Pause();
    GFXTexture* texture = movie->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(movie->FrameWaitsForUpload()) << "a paused movie uploads a waiting picture at once";
    const u32 red = (200u * 512 + 220) * 4;
    DeviceGLTestSupport::Bytes shown = ReadLevel(GL_TEXTURE_2D, texture->GetDeviceHandle(), 0, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    EXPECT_GT(shown[red], 230);

    movie->Play();
    oWorld.Pass(0.1f);
    movie->Stop();
    EXPECT_EQ(movie->GetTexture(), texture);
    EXPECT_EQ(movie->GetPlaybackClock(), 0.0f);
    EXPECT_EQ(movie->GetNextFrameTime(), 0.0);
    EXPECT_EQ(movie->GetMovieFlags() & (MOVMovie::kFlagPaused | MOVMovie::kFlagStopRequested),
              u32(MOVMovie::kFlagPaused));
    shown = ReadLevel(GL_TEXTURE_2D, texture->GetDeviceHandle(), 0, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    for (size_t i = 0; i < shown.size(); i += 4) {
        ASSERT_EQ(shown[i] | shown[i + 1] | shown[i + 2], 0) << i / 4;
        ASSERT_EQ(shown[i + 3], 255);
    }
    oWorld.Pass(0.5f);
    EXPECT_EQ(movie->GetPlaybackClock(), 0.0f) << "stopped means paused";
    movie->Play();
    oWorld.Pass(0.0f);
    EXPECT_TRUE(movie->FrameWaitsForUpload()) << "the first picture again";
    EXPECT_EQ(movie->GetNextFrameTime(), movie->FrameDuration());
    oWorld.Drop(movie);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
