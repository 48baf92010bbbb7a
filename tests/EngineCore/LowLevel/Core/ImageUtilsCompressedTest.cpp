/*
 * Checks the decoders for DXT1, DXT3 and DXT5 blocks and for DDS files built around them. Small
 * helpers assemble blocks bit by bit, so the expected colours and alphas can be worked out by
 * hand. Later tests cover pictures that do not fill their last blocks, a mipped file with
 * reference pixels, and headers whose sizes or formats must be refused.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "EngineCore/LowLevel/Core/ImageTestSupport.h"

using namespace Veltane::EngineCore;
using namespace ImageTest;

namespace {

// Stores the low byte first and drops whatever lies above 16 bits.
void PutU16(Bytes& bytes, size_t offset, u32 value) {
    bytes[offset] = u8(value);
    bytes[offset + 1] = u8(value >> 8);
}

// One colour block, words little-endian as files keep them (the host's order here).
Bytes ColourBlock(u16 c0, u16 c1, u32 indices) {
    // Eight bytes: two 5-6-5 endpoint colours, then 32 bits holding sixteen 2-bit indices.
    Bytes block(8);
    PutU16(block, 0, c0);
    PutU16(block, 2, c1);
    PutU32(block, 4, indices);
    return block;
}

// The same 2-bit index for all 16 pixels.
u32 AllIndices(u32 index) {
    u32 indices = 0;
    // The index must be 0..3, or it would spill into the next pixel's bits. Index 2 gives
    // 0xAAAAAAAA.
    for (u32 i = 0; i < 16; ++i) indices |= index << (2 * i);
    return indices;
}

// Puts four 16-bit alpha rows, four bits a pixel with the leftmost pixel lowest, ahead of the
// colour block, 16 bytes in all.
Bytes DXT3Block(const u16 (&alphaRows)[4], const Bytes& colour) {
    Bytes block(8);
    for (u32 y = 0; y < 4; ++y) PutU16(block, 2 * y, alphaRows[y]);
    block.insert(block.end(), colour.begin(), colour.end());
    return block;
}

// A DXT5 block whose pixel i takes alpha index i % 8.
Bytes DXT5Block(u8 a0, u8 a1, const Bytes& colour) {
    Bytes block = {a0, a1, 0, 0, 0, 0, 0, 0};
    u64 bits = 0;
    // Sixteen 3-bit indices make 48 bits, which need a 64-bit accumulator and fill the six bytes
    // after the two alpha endpoints.
    for (u32 i = 0; i < 16; ++i) bits |= u64(i % 8) << (3 * i);
    for (u32 i = 0; i < 6; ++i) block[2 + i] = u8(bits >> (8 * i));
    block.insert(block.end(), colour.begin(), colour.end());
    return block;
}

std::string TestData(const char* name) { return std::string(VELTANE_TEST_DATA) + "/textures/" + name; }

}  // namespace

TEST(ImageUtilsCompressed, BlockPalettesAndAlphaFollowTheFormats) {
    // Channels expand by shifting alone, so white is 248, 252, 248. With the first endpoint
    // larger, index 2 is two thirds of it: 496 / 3 rounds to 165 and 504 / 3 is 168.
    const Bytes white = ColourBlock(0xFFFF, 0x0000, AllIndices(2));
    // With the smaller endpoint first, DXT1 takes index 2 as the half, 124, but index 3 still as
    // two thirds of the second endpoint, 165. DXT3 and DXT5 ignore the endpoint order, so index 2
    // is one third there, 83.
    const Bytes threeColour3 = ColourBlock(0x0000, 0xFFFF, AllIndices(3));
    const Bytes threeColour2 = ColourBlock(0x0000, 0xFFFF, AllIndices(2));
    // Read from the lowest nibble up, the first row holds 0, 8, F, 0. A nibble is multiplied by
    // 17, so 8 becomes 136 and F becomes 255.
    const u16 nibbles[4] = {0xF80, 0, 0, 0};
    // For the DXT5 alphas, a larger first endpoint gives sevenths: index 2 of 255 and 0 is 6 * 255
    // / 7, rounded to 219. Otherwise the steps are fifths, so index 2 of 0 and 255 is 51, and
    // indices 6 and 7 are fixed at 0 and 255.
    struct Case {
        const char* pName;
        u32 iFormat;
        Bytes oBlock;
        std::vector<std::vector<u8>> aFirstPixels;  // expected channels of pixels 0, 1, ...
    } cases[] = {
        {"DXT1 four colours, index 2", 11, white, {{165, 168, 165}}},
        {"DXT1 three colours, index 3 blends", 11, threeColour3, {{165, 168, 165}}},
        {"DXT1 three colours, index 2 halves", 11, threeColour2, {{124, 126, 124}}},
        {"DXT3 colour uses four colours, index 3", 12, DXT3Block(nibbles, threeColour3), {{165, 168, 165, 0}}},
        {"DXT3 colour uses four colours, index 2", 12, DXT3Block(nibbles, threeColour2), {{83, 84, 83, 0}}},
        {"DXT3 nibbles 0, 8, F", 12, DXT3Block(nibbles, white), {{165, 168, 165, 0}, {165, 168, 165, 136}, {165, 168, 165, 255}}},
        {"DXT5 colour uses four colours", 13, DXT5Block(0, 0, threeColour2), {{83, 84, 83, 0}}},
        {"DXT5 seven-step palette",
         13,
         DXT5Block(255, 0, threeColour3),
         {{165, 168, 165, 255}, {165, 168, 165, 0}, {165, 168, 165, 219}, {165, 168, 165, 182},
          {165, 168, 165, 146}, {165, 168, 165, 109}, {165, 168, 165, 73}, {165, 168, 165, 36}}},
        {"DXT5 five-step palette with 0 and 255",
         13,
         DXT5Block(0, 255, threeColour3),
         {{165, 168, 165, 0}, {165, 168, 165, 255}, {165, 168, 165, 51}, {165, 168, 165, 102},
          {165, 168, 165, 153}, {165, 168, 165, 204}, {165, 168, 165, 0}, {165, 168, 165, 255}}},
        {"DXT5 equal endpoints take the five-step palette",
         13,
         DXT5Block(100, 100, threeColour3),
         {{165, 168, 165, 100}, {165, 168, 165, 100}, {165, 168, 165, 100}, {165, 168, 165, 100},
          {165, 168, 165, 100}, {165, 168, 165, 100}, {165, 168, 165, 0}, {165, 168, 165, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // DXT1 decodes to three bytes a pixel without alpha, the other two formats to four.
        const u32 bytes = c.iFormat == 11 ? 3 : 4;
        // The filler differs from every expected channel value, so a pixel the decoder failed to
        // write shows up as a mismatch.
        Bytes pixels(16 * bytes, 0xEE);
        bool decoded = false;
        if (c.iFormat == 11) decoded = ImageUtils::DecompressDXT1(4, 4, c.oBlock.data(), pixels.data());
        if (c.iFormat == 12) decoded = ImageUtils::DecompressDXT3(4, 4, c.oBlock.data(), pixels.data());
        if (c.iFormat == 13) decoded = ImageUtils::DecompressDXT5(4, 4, c.oBlock.data(), pixels.data());
        EXPECT_TRUE(decoded);
        for (size_t i = 0; i < c.aFirstPixels.size(); ++i) {
            EXPECT_EQ(c.aFirstPixels[i], std::vector<u8>(pixels.begin() + i * bytes, pixels.begin() + (i + 1) * bytes))
                << "pixel " << i;
        }
    }
}

TEST(ImageUtilsCompressed, PartialBlocksAreReadWholeAndClippedOnWrite) {
    // 6 × 6 takes 2 × 2 blocks, each of its own grey; exact-size buffers let AddressSanitizer see overruns.
    const u16 greys[4] = {0x0000, 0x0841, 0x1082, 0x18C3};
    Bytes blocks;
    for (u16 grey : greys) {
        // Index 0 picks the first endpoint in either palette mode, so the second one has no
        // influence. 0x0841 holds 1, 2, 1, which expands to 8, 8, 8.
        const Bytes block = ColourBlock(grey, 0, AllIndices(0));
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    ASSERT_EQ(32u, blocks.size());
    Bytes pixels(6 * 6 * 3);
    ASSERT_TRUE(ImageUtils::DecompressDXT1(6, 6, blocks.data(), pixels.data()));
    for (u32 y = 0; y < 6; ++y) {
        for (u32 x = 0; x < 6; ++x) {
            // Blocks run row by row, two to a row: pixel 5,5 falls in block 3 and must read 24.
            const u32 block = (y / 4) * 2 + x / 4;
            EXPECT_EQ(u8(block * 8), pixels[(y * 6 + x) * 3]) << x << "," << y;
        }
    }
    Bytes one(2 * 2 * 3);
    // Even a 2 x 2 picture uses up a whole 8-byte block. Offset 24 is the fourth and last one, so
    // reading any further would leave the buffer.
    ASSERT_TRUE(ImageUtils::DecompressDXT1(2, 2, blocks.data() + 24, one.data()));
    EXPECT_EQ(Bytes(12, 24), one);
}

TEST(ImageUtilsCompressed, DDSFirstLevelDecodes) {
    // 24- and 32-bit pictures come out with red and blue exchanged.
    Bytes rgb = MakeDDS("DDS ", 2, 1, 0, 0x40, "\0\0\0\0", 24);
    rgb.insert(rgb.end(), {1, 2, 3, 4, 5, 6});
    Bytes pixels(6);
    // Width and height 0 are accepted here, and the 2 x 1 size comes from the header.
    ASSERT_TRUE(ImageUtils::DecompressDDS(rgb.data(), u32(rgb.size()), 0, 0, pixels.data()));
    EXPECT_EQ(Bytes({3, 2, 1, 6, 5, 4}), pixels);
    EXPECT_FALSE(ImageUtils::DecompressDDS(rgb.data(), u32(rgb.size() - 1), 0, 0, pixels.data()));
    Bytes rgba = MakeDDS("DDS ", 1, 1, 0, 0x41, "\0\0\0\0", 32);
    rgba.insert(rgba.end(), {1, 2, 3, 4});
    ASSERT_TRUE(ImageUtils::DecompressDDS(rgba.data(), u32(rgba.size()), 0, 0, pixels.data()));
    // The fourth byte, alpha, stays in place while red and blue trade places.
    EXPECT_EQ(Bytes({3, 2, 1, 4}), Bytes(pixels.begin(), pixels.begin() + 4));

    // A mipped DXT5 file from an independent encoder: level 0 matches that encoder's own decoding within
    // its expansion of 5- and 6-bit colours (ours keeps the low bits 0).
    const Bytes dds = ReadWholeFile(TestData("mipped_dxt5.dds"));
    const Bytes expected = ReadWholeFile(TestData("mipped_dxt5.rgba"));
    // The header's 128 bytes plus levels of 8, 2, 1, 1 and 1 blocks of 16 bytes: 128 + 208 = 336.
    // Levels smaller than a block still take a whole one.
    ASSERT_EQ(336u, dds.size());
    ASSERT_EQ(16u * 8 * 4, expected.size());
    u32 width, height, bytesPerPixel, format, mipCount;
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosDDS(dds.data(), u32(dds.size()), width, height, bytesPerPixel, format, mipCount));
    EXPECT_EQ(5u, mipCount);
    Bytes decoded(16 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressDDS(dds.data(), u32(dds.size()), 16, 8, decoded.data()));
    for (size_t i = 0; i < decoded.size(); ++i) {
        // Shifting 31 up gives 248 where full expansion gives 255, a gap of 7. The limit of 10
        // leaves a little room for rounding in the blends.
        EXPECT_NEAR(expected[i], decoded[i], 10) << "byte " << i;
    }
    // Level 0 alone is enough; a byte less is not.
    const Bytes levelZero(dds.begin(), dds.begin() + 128 + 128);
    // Level 0 of 16 x 8 is 4 x 2 blocks, 128 bytes, so the decoder must not insist on the smaller
    // levels that the header announces.
    EXPECT_TRUE(ImageUtils::DecompressDDS(levelZero.data(), u32(levelZero.size()), 16, 8, decoded.data()));
    const Bytes cut(dds.begin(), dds.begin() + 128 + 127);
    EXPECT_FALSE(ImageUtils::DecompressDDS(cut.data(), u32(cut.size()), 16, 8, decoded.data()));

    Bytes dxt2 = MakeDDS("DDS ", 4, 4, 0, 0x4, "DXT2", 0);
    dxt2.resize(128 + 16);
    // The 16 bytes a 4 x 4 block of this kind needs are present, so the format code is what gets
    // it refused.
    EXPECT_FALSE(ImageUtils::DecompressDDS(dxt2.data(), u32(dxt2.size()), 4, 4, decoded.data()));
    // The DDZ reader must turn down a file that starts with the plain DDS magic, though its
    // contents are otherwise valid.
    EXPECT_FALSE(ImageUtils::DecompressDDZ(dds.data(), u32(dds.size()), 16, 8, decoded.data()));
}

TEST(ImageUtilsCompressed, DDSSizesAreCheckedIn64Bits) {
    // 65536 × 65537 × 3 wraps to 196608 in 32 bits: the data behind the header is far too short for it.
    Bytes huge = MakeDDS("DDS ", 65536, 65537, 0, 0x40, "\0\0\0\0", 24);
    // The data has exactly the wrapped length, so a size check done in 32 bits would find it
    // sufficient.
    huge.resize(128 + 196608);
    // Sixteen bytes are enough because the refusal has to come before any pixel is written.
    Bytes pixels(16);
    EXPECT_FALSE(ImageUtils::DecompressDDS(huge.data(), u32(huge.size()), 0, 0, pixels.data()));
}
