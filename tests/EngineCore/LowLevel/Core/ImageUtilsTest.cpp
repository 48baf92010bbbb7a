/*
 * Pins down the pixel operations on tiny pictures whose results can be worked out by hand: layout
 * conversion, resampling, blending, quarter turns, mirroring and 16-bit packing. Conversion is
 * compared with a small model of its own: LayoutOf gives the channel order of a format,
 * IsSupportedPair says which pairs must be accepted, and MakePixels and ExpectedPixels write the
 * same channel values in the source's and the target's order. Buffers are filled with 0xEE where a
 * test has to show that bytes were left alone.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {
typedef std::vector<u8> Bytes;

// Channel order of each layout as the format table names it ("" for no layout).
std::string LayoutOf(u32 format) {
    // The index is the format number. Neighbouring numbers from 3 on share an order, so for this
    // model 3 and 4 differ only in which conversions are allowed.
    static const char* const kLayouts[] = {"", "RGB", "BGR", "RGBA", "RGBA", "BGRA", "BGRA",
                                           "ARGB", "ARGB", "ABGR", "ABGR"};
    return format <= 10 ? kLayouts[format] : "";
}

// Formats 4 to 6 are accepted as targets but not as sources, and sources with alpha in front (7 to
// 10) cannot go to BGRA (5 and 6). Formats 1 to 3 convert to all ten layouts.
bool IsSupportedPair(u32 from, u32 to) {
    if (LayoutOf(from).empty() || LayoutOf(to).empty()) return false;
    if (from >= 4 && from <= 6) return false;
    return !(from >= 7 && (to == 5 || to == 6));
}

// Pixels whose channels are all different: red 10 + 4i, green 11 + 4i, blue 12 + 4i, alpha 13 + 4i.
Bytes MakePixels(u32 format, u32 count) {
    const std::string layout = LayoutOf(format);
    Bytes pixels;
    for (u32 i = 0; i < count; ++i) {
        for (char channel : layout) pixels.push_back(u8(std::string("RGBA").find(channel) + 10 + 4 * i));
    }
    return pixels;
}

// Works from the channel names alone, without the source bytes, so both functions must keep to the
// same value formula. An alpha the source lacks becomes 255, which no generated channel can equal:
// with 5 pixels the largest is 13 + 4 × 4 = 29.
Bytes ExpectedPixels(u32 from, u32 to, u32 count) {
    const bool sourceHasAlpha = LayoutOf(from).size() == 4;
    Bytes pixels;
    for (u32 i = 0; i < count; ++i) {
        for (char channel : LayoutOf(to)) {
            pixels.push_back(channel == 'A' && !sourceHasAlpha ? 255 : u8(std::string("RGBA").find(channel) + 10 + 4 * i));
        }
    }
    return pixels;
}
}  // namespace

TEST(ImageUtils, ConvertFollowsTheFormatTableInSeparateAndSharedBuffers) {
    const u32 kPixels = 5;
    // 0 and 11 lie just outside the table at either end and must be refused as source and as
    // target.
    for (u32 from = 0; from <= 11; ++from) {
        for (u32 to = 0; to <= 11; ++to) {
            SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
            Bytes source = MakePixels(from, kPixels);
            // Makes room for four bytes a pixel, since the same buffer is later widened in place:
            // 5 pixels of RGB fill 15 bytes and need 20 as RGBA.
            source.resize(kPixels * 4, 0xEE);
            Bytes destination(kPixels * 4, 0xEE);
            const bool supported = IsSupportedPair(from, to);
            EXPECT_EQ(ImageUtils::Convert(kPixels, 1, source.data(), from, destination.data(), to), supported);
            if (!supported) {
                EXPECT_EQ(destination, Bytes(kPixels * 4, 0xEE)) << "a refused pair writes nothing";
                continue;
            }
            Bytes expected = ExpectedPixels(from, to, kPixels);
            EXPECT_EQ(Bytes(destination.begin(), destination.begin() + expected.size()), expected);
            // One buffer, as wide as the wider layout: widening runs backwards, the rest forwards.
            EXPECT_TRUE(ImageUtils::Convert(kPixels, 1, source.data(), from, source.data(), to));
            EXPECT_EQ(Bytes(source.begin(), source.begin() + expected.size()), expected) << "in place";
        }
    }
}

TEST(ImageUtils, ConvertCasesAndRefusals) {
    // The two spare bytes take the growth from 6 to 8. Written front to back, the first pixel's
    // alpha would land on byte 3 and destroy the 4 before it was read.
    Bytes shared = {1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_TRUE(ImageUtils::Convert(2, 1, shared.data(), 1, shared.data(), 3));
    EXPECT_EQ(shared, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));

    Bytes out(4, 0);
    const Bytes bgr = {10, 20, 30};
    EXPECT_TRUE(ImageUtils::Convert(1, 1, bgr.data(), 2, out.data(), 1));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{30, 20, 10}));
    const Bytes argb = {40, 10, 20, 30};
    EXPECT_TRUE(ImageUtils::Convert(1, 1, argb.data(), 7, out.data(), 3));
    EXPECT_EQ(out, (Bytes{10, 20, 30, 40}));

    // Formats 3 and 4 have the same order, so converting a buffer onto itself must succeed and
    // change nothing.
    Bytes same = {9, 8, 7, 6};
    EXPECT_TRUE(ImageUtils::Convert(1, 1, same.data(), 3, same.data(), 4));
    EXPECT_EQ(same, (Bytes{9, 8, 7, 6}));

    Bytes untouched(4, 0xEE);
    EXPECT_FALSE(ImageUtils::Convert(0, 1, argb.data(), 7, untouched.data(), 3)) << "width 0";
    EXPECT_FALSE(ImageUtils::Convert(1, 0, argb.data(), 7, untouched.data(), 3)) << "height 0";
    EXPECT_FALSE(ImageUtils::Convert(1, 1, nullptr, 7, untouched.data(), 3));
    EXPECT_FALSE(ImageUtils::Convert(1, 1, argb.data(), 7, nullptr, 3));
    EXPECT_EQ(untouched, Bytes(4, 0xEE));
}

TEST(ImageUtils, ResampleHalvesExactlyAndTakesFourEqualTaps) {
    const Bytes square = {1, 2, 3, 5};
    u8 mean = 0;
    // The last argument is the row length of the source, where 0 means that the rows follow each
    // other without a gap.
    ImageUtils::Resample(2, 2, 1, square.data(), 1, 1, &mean, 0);
    EXPECT_EQ(mean, 2) << "(1 + 2 + 3 + 5) >> 2";

    const u8 a = 10, b = 100, c = 201;
    const Bytes row = {a, b, c};
    Bytes out(2);
    ImageUtils::Resample(3, 1, 1, row.data(), 2, 1, out.data(), 0);
    // With a single source row both vertical taps fall on it, so each column counts twice: (20 +
    // 200) >> 2 = 55 and (200 + 402) >> 2 = 150.
    EXPECT_EQ(out, (Bytes{u8((2 * a + 2 * b) >> 2), u8((2 * b + 2 * c) >> 2)}));

    // Rows of 8 pixels of which the picture uses 4: the last 4 of every row are never read.
    Bytes wide(8 * 2, 255);
    // Row 0 holds 0, 4, 8, 12 and row 1 holds 1, 5, 9, 13. The 255s behind them would raise the
    // result visibly if they were read.
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 4; ++x) wide[y * 8 + x] = u8(4 * x + y);
    Bytes half(2);
    ImageUtils::Resample(4, 2, 1, wide.data(), 2, 1, half.data(), 8);
    EXPECT_EQ(half, (Bytes{u8((0 + 1 + 4 + 5) >> 2), u8((8 + 9 + 12 + 13) >> 2)}));
    Bytes third(1);
    ImageUtils::Resample(4, 2, 1, wide.data(), 1, 1, third.data(), 8);
    // Even at a quarter of the width only four pixels count, columns 0 and 1 of both rows: 10 >> 2
    // = 2. Taking the rows as 4 long would find row 1 in the padding.
    EXPECT_EQ(third[0], u8((0 + 4 + 5 + 1) >> 2)) << "the four-tap path reads row 1 at the row length";

    // Enlarging repeats source pixels; three-byte pixels keep their channels apart.
    const Bytes pixel = {10, 20, 30};
    Bytes big(2 * 2 * 3);
    ImageUtils::Resample(1, 1, 3, pixel.data(), 2, 2, big.data(), 0);
    EXPECT_EQ(big, (Bytes{10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}));

    Bytes none(4, 0xEE);
    ImageUtils::Resample(0, 2, 1, square.data(), 2, 2, none.data(), 0);
    ImageUtils::Resample(2, 2, 1, square.data(), 0, 2, none.data(), 0);
    EXPECT_EQ(none, Bytes(4, 0xEE)) << "empty sides write nothing";
}

TEST(ImageUtils, BitBltBlendsAndClips) {
    const Bytes source = {200, 0, 0, 128};
    Bytes destination = {0, 0, 200, 255};
    ImageUtils::BitBlt(1, 1, 3, source.data(), 0, 0, 1, 1, 3, destination.data());
    // The destination's weight is w = 255 × (255 - 128) / 255 = 127 and the total t = 128 + w =
    // 255. Red is 200 × 128 / 255 = 100.4 and blue 200 × 127 / 255 = 99.6, cut to 99.
    EXPECT_EQ(destination, (Bytes{100, 0, 99, 255})) << "w = 127, t = 255, channels truncated";
    Bytes translucent = {0, 0, 200, 100};
    ImageUtils::BitBlt(1, 1, 3, source.data(), 0, 0, 1, 1, 3, translucent.data());
    // Here w = 100 × 127 / 255 = 49 after truncation and t = 128 + 49 = 177. Dividing by t rather
    // than 255 gives red 200 × 128 / 177 = 144 and blue 200 × 49 / 177 = 55.
    EXPECT_EQ(translucent, (Bytes{144, 0, 55, 177})) << "w = 49, t = 177 becomes the alpha";

    const Bytes clear = {1, 2, 3, 0};
    Bytes kept = {9, 9, 9, 255};
    ImageUtils::BitBlt(1, 1, 3, clear.data(), 0, 0, 1, 1, 3, kept.data());
    EXPECT_EQ(kept, (Bytes{9, 9, 9, 255})) << "source alpha 0 draws nothing";

    const Bytes halfRed = {200, 50, 0, 128};
    Bytes empty = {7, 50, 7, 0};
    ImageUtils::BitBlt(1, 1, 3, halfRed.data(), 0, 0, 1, 1, 3, empty.data());
    EXPECT_EQ(empty, halfRed) << "over alpha 0 the source is copied with its alpha";

    // Equal channels keep their value; a 3-byte BGR destination drops alpha.
    Bytes bgr = {50, 50, 50};
    const Bytes grey = {50, 50, 50, 77};
    ImageUtils::BitBlt(1, 1, 3, grey.data(), 0, 0, 1, 1, 2, bgr.data());
    EXPECT_EQ(bgr, (Bytes{50, 50, 50}));

    // A 4 × 1 opaque source at x = -2 draws only its columns 2 and 3; at x = width nothing.
    const Bytes row = {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255};
    struct Case {
        s32 x, y;
        Bytes expectedReds;
    };
    // At x = 0 the fourth source column is cut off on the right, and at x = 1 the last two are.
    // The target is one row high, so y = -1 and y = 1 both miss it.
    const Case cases[] = {{-2, 0, {3, 4, 0}}, {0, 0, {1, 2, 3}}, {1, 0, {0, 1, 2}}, {3, 0, {0, 0, 0}},
                          {0, -1, {0, 0, 0}}, {0, 1, {0, 0, 0}}};
    for (const Case& c : cases) {
        // The target starts with alpha 0, so drawn pixels are copied unblended and the reds show
        // exactly which column landed where.
        Bytes target(3 * 4, 0);
        ImageUtils::BitBlt(4, 1, 3, row.data(), c.x, c.y, 3, 1, 3, target.data());
        EXPECT_EQ((Bytes{target[0], target[4], target[8]}), c.expectedReds) << "x " << c.x << " y " << c.y;
    }
}

TEST(ImageUtils, RotateTurnsAQuarterAndBack) {
    // Two pixels side by side, a left of b, row 0 at the bottom.
    Bytes pair = {'a', 'b'};
    ImageUtils::Rotate(2, 1, 1, pair.data(), false);
    EXPECT_EQ(pair, (Bytes{'a', 'b'})) << "anticlockwise: a at the bottom, b on top";
    pair = {'a', 'b'};
    ImageUtils::Rotate(2, 1, 1, pair.data(), true);
    EXPECT_EQ(pair, (Bytes{'b', 'a'})) << "clockwise: b at the bottom, a on top";

    const Bytes original = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    Bytes image = original;
    ImageUtils::Rotate(3, 2, 3, image.data(), false);
    // A pixel at (x, y) moves to column height - 1 - y of row x: 1, 2, 3 from (0, 0) goes to
    // column 1 of row 0, and 10, 11, 12 from (0, 1) to column 0.
    EXPECT_EQ(image, (Bytes{10, 11, 12, 1, 2, 3, 13, 14, 15, 4, 5, 6, 16, 17, 18, 7, 8, 9})) << "now 2 × 3";
    // The sides are those of the picture as it now lies in the buffer, so they have to be swapped
    // for the turn back.
    ImageUtils::Rotate(2, 3, 3, image.data(), true);
    EXPECT_EQ(image, original);
}

TEST(ImageUtils, FlipMirrorsRowsOrColumns) {
    // Each pixel is two bytes wide and moves as a unit; the middle one of an odd number stays in
    // place.
    Bytes row = {1, 1, 2, 2, 3, 3};
    ImageUtils::Flip(3, 1, 2, row.data(), false);
    EXPECT_EQ(row, (Bytes{3, 3, 2, 2, 1, 1}));
    ImageUtils::Flip(3, 1, 2, row.data(), true);
    EXPECT_EQ(row, (Bytes{3, 3, 2, 2, 1, 1})) << "one row flipped top to bottom stays";
    Bytes rows = {1, 2, 3, 4, 5, 6};
    ImageUtils::Flip(2, 3, 1, rows.data(), true);
    EXPECT_EQ(rows, (Bytes{5, 6, 3, 4, 1, 2}));
}

TEST(ImageUtils, R5G6B5PacksAndExpands) {
    // The fourth byte of each pixel is only skipped. In the second pixel, 7 >> 3, 3 >> 2 and 7 >>
    // 3 are all 0, the largest values that vanish in each channel.
    const Bytes pixels = {255, 255, 255, 0, 7, 3, 7, 0, 0x88, 0x44, 0x22, 0};
    u16 packed[3];
    EXPECT_TRUE(ImageUtils::CompressR5G6B5(3, 1, 4, pixels.data(), packed));
    EXPECT_EQ(packed[0], 0xFFFF);
    EXPECT_EQ(packed[1], 0x0000) << "low bits are dropped";
    // 17 << 11 | 17 << 5 | 4, which is 0x8A24.
    EXPECT_EQ(packed[2], (0x88 >> 3) << 11 | (0x44 >> 2) << 5 | (0x22 >> 3));

    const u16 values[2] = {0xFFFF, 0x0000};
    Bytes out(6, 0xEE);
    EXPECT_TRUE(ImageUtils::DecompressR5G6B5(2, 1, 3, values, out.data()));
    // Expanding only shifts back, 31 << 3 = 248 and 63 << 2 = 252, without filling the low bits,
    // so white does not return to 255.
    EXPECT_EQ(out, (Bytes{248, 252, 248, 0, 0, 0}));
    Bytes strided(8, 0xEE);
    ImageUtils::DecompressR5G6B5(2, 1, 4, values, strided.data());
    EXPECT_EQ(strided, (Bytes{248, 252, 248, 0xEE, 0, 0, 0, 0xEE})) << "other bytes of a pixel stay";
}
