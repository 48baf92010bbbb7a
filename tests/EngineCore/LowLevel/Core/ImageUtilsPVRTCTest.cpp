// PVRTC pictures built word by word, whose texels are worked out by hand.
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "EngineCore/LowLevel/Core/ImageTestSupport.h"

using namespace Veltane::EngineCore;
using namespace ImageTest;

namespace {

// The two 16-bit colours of a word: B in the high half, A in the low one above the mode bit.
u32 OpaqueB(u32 r5, u32 g5, u32 b5) { return 0x8000 | (r5 << 10) | (g5 << 5) | b5; }
u32 OpaqueA(u32 r5, u32 g5, u32 b4) { return 0x8000 | (r5 << 10) | (g5 << 5) | (b4 << 1); }
u32 TranslucentB(u32 a3, u32 r4, u32 g4, u32 b4) { return (a3 << 12) | (r4 << 8) | (g4 << 4) | b4; }
u32 TranslucentA(u32 a3, u32 r4, u32 g4, u32 b3) { return (a3 << 12) | (r4 << 8) | (g4 << 4) | (b3 << 1); }
u32 ColourWord(u32 a, u32 b, bool modeBit) { return (b << 16) | a | (modeBit ? 1 : 0); }

const u32 kBlack = OpaqueA(0, 0, 0);
const u32 kWhiteB = OpaqueB(31, 31, 31);

struct PVRTCWord {
    u32 iModulation;
    u32 iColours;
};

// The words of a picture of blocksX × blocksY blocks, placed in Morton order (row bit below column bit, the
// larger side's remaining bits on top), each word made by `word(column, row)`.
Bytes PVRTCLevel(u32 blocksX, u32 blocksY, const std::function<PVRTCWord(u32, u32)>& word) {
    Bytes level(blocksX * blocksY * 8);
    for (u32 y = 0; y < blocksY; ++y) {
        for (u32 x = 0; x < blocksX; ++x) {
            u32 index = 0, bit = 0;
            for (; (1u << bit) < (blocksX < blocksY ? blocksX : blocksY); ++bit)
                index |= (((y >> bit) & 1) << (2 * bit)) | (((x >> bit) & 1) << (2 * bit + 1));
            index |= ((blocksX < blocksY ? y : x) >> bit) << (2 * bit);
            const PVRTCWord w = word(x, y);
            PutU32(level, index * 8, w.iModulation);
            PutU32(level, index * 8 + 4, w.iColours);
        }
    }
    return level;
}

// Every word alike.
Bytes FlatLevel(u32 blocksX, u32 blocksY, u32 modulation, u32 colours) {
    return PVRTCLevel(blocksX, blocksY, [&](u32, u32) { return PVRTCWord{modulation, colours}; });
}

// A PVR file around a level: 4-bit (type 13) or 2-bit (type 24), with or without an alpha mask.
Bytes PVRFile(u32 width, u32 height, bool twoBit, bool alpha, const Bytes& level) {
    Bytes file(52, 0);
    PutU32(file, 0, 52);
    PutU32(file, 4, height);
    PutU32(file, 8, width);
    PutU32(file, 16, twoBit ? 24 : 13);
    PutU32(file, 20, u32(level.size()));
    PutU32(file, 40, alpha ? 0xFF : 0);
    std::memcpy(&file[44], "PVR!", 4);
    file.insert(file.end(), level.begin(), level.end());
    return file;
}

Bytes Decode(const Bytes& level, bool twoBit, u32 width, u32 height) {
    Bytes rgba(width * height * 4);
    EXPECT_TRUE(ImageUtils::DecompressPVRTC(level.data(), twoBit, width, height, rgba.data()));
    return rgba;
}

Bytes Texel(const Bytes& rgba, u32 width, u32 x, u32 y) {
    const u8* at = &rgba[(y * width + x) * 4];
    return Bytes(at, at + 4);
}

TEST(ImageUtilsPVRTC, FlatColoursInEveryColourLayout) {
    struct Case {
        const char* pName;
        bool bTwoBit;
        u32 iWidth, iHeight;
        u32 iModulation;
        u32 iColours;
        Bytes aExpected;
    } cases[] = {
        // 5 bits widen to 8 as 8v + v/4: 16 gives 132; 4 bits of alpha as 17v.
        {"4-bit, all colour B (opaque 555)", false, 8, 8, 0xFFFFFFFF, ColourWord(kBlack, OpaqueB(31, 0, 16), false),
         {255, 0, 132, 255}},
        {"4-bit, all colour A (opaque 554)", false, 8, 8, 0, ColourWord(OpaqueA(1, 31, 15), kWhiteB, false),
         {8, 255, 255, 255}},
        {"4-bit, translucent B (3444)", false, 16, 8, 0xFFFFFFFF,
         ColourWord(kBlack, TranslucentB(5, 15, 0, 8), false), {255, 0, 140, 170}},
        {"4-bit, translucent A (3443)", false, 8, 16, 0, ColourWord(TranslucentA(7, 0, 15, 7), kWhiteB, false),
         {0, 255, 255, 238}},
        {"4-bit, smaller than two blocks a side", false, 4, 2, 0xFFFFFFFF,
         ColourWord(kBlack, OpaqueB(0, 31, 0), false), {0, 255, 0, 255}},
        {"2-bit direct, all colour B", true, 16, 8, 0xFFFFFFFF, ColourWord(kBlack, OpaqueB(0, 0, 31), false),
         {0, 0, 255, 255}},
        {"2-bit interpolated, all colour A", true, 32, 8, 0, ColourWord(TranslucentA(0, 15, 15, 7), kWhiteB, true),
         {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const u32 blockWidth = c.bTwoBit ? 8 : 4;
        const u32 blocksX = c.iWidth / blockWidth > 2 ? c.iWidth / blockWidth : 2;
        const u32 blocksY = c.iHeight / 4 > 2 ? c.iHeight / 4 : 2;
        const Bytes rgba = Decode(FlatLevel(blocksX, blocksY, c.iModulation, c.iColours), c.bTwoBit, c.iWidth,
                                  c.iHeight);
        for (u32 i = 0; i < c.iWidth * c.iHeight; ++i) ASSERT_EQ(c.aExpected, Texel(rgba, c.iWidth, i % c.iWidth, i / c.iWidth)) << i;
    }
}

// Black A and white B: the texel's weight of B is all that shows.
TEST(ImageUtilsPVRTC, FourBitModulationWeightsAndPunchThrough) {
    // Codes 0, 1, 2, 3 in every row of every block.
    const u32 modulation = 0xE4E4E4E4;
    const Bytes standard = Decode(FlatLevel(2, 2, modulation, ColourWord(kBlack, kWhiteB, false)), false, 8, 8);
    const Bytes punch = Decode(FlatLevel(2, 2, modulation, ColourWord(kBlack, kWhiteB, true)), false, 8, 8);
    const Bytes expectedStandard[4] = {{0, 0, 0, 255}, {95, 95, 95, 255}, {159, 159, 159, 255}, {255, 255, 255, 255}};
    // Code 2 of the punch-through mode: half of each, fully transparent.
    const Bytes expectedPunch[4] = {{0, 0, 0, 255}, {127, 127, 127, 255}, {127, 127, 127, 0}, {255, 255, 255, 255}};
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 8; ++x) {
            EXPECT_EQ(expectedStandard[x % 4], Texel(standard, 8, x, y)) << x << "," << y;
            EXPECT_EQ(expectedPunch[x % 4], Texel(punch, 8, x, y)) << x << "," << y;
        }
    }
}

TEST(ImageUtilsPVRTC, TwoBitDirectAndInterpolatedModulation) {
    // Direct: one bit a texel, set on odd columns.
    const Bytes direct = Decode(FlatLevel(2, 2, 0xAAAAAAAA, ColourWord(kBlack, kWhiteB, false)), true, 16, 8);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x) EXPECT_EQ(x % 2 ? 255 : 0, Texel(direct, 16, x, y)[0]) << x << "," << y;

    // Interpolated: stored codes 3 on rows 0 and 2 of each block, 0 on rows 1 and 3. The low bits of the first
    // code and of the code at (4, 2) choose the mode and read as their high bits.
    struct Case {
        const char* pName;
        u32 iModulation;
        u8 iBetweenInRow;     // texel (1, 0): stored 3s left and right, 0s above and below
        u8 iBetweenInColumn;  // texel (0, 1): 0s left and right (the one on the left wraps round), 3s above and below
    } cases[] = {
        {"both directions", 0x00FF00FE, 127, 127},
        {"horizontal only", 0x00EF00FF, 255, 0},
        {"vertical only", 0x00FF00FF, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const Bytes rgba = Decode(FlatLevel(2, 2, c.iModulation, ColourWord(kBlack, kWhiteB, true)), true, 16, 8);
        EXPECT_EQ(255, Texel(rgba, 16, 0, 0)[0]) << "stored";
        EXPECT_EQ(0, Texel(rgba, 16, 1, 1)[0]) << "stored";
        EXPECT_EQ(255, Texel(rgba, 16, 4, 2)[0]) << "the flag's code reads as 3";
        EXPECT_EQ(c.iBetweenInRow, Texel(rgba, 16, 1, 0)[0]);
        EXPECT_EQ(c.iBetweenInColumn, Texel(rgba, 16, 0, 1)[0]);
        EXPECT_EQ(255, Texel(rgba, 16, 0, 0)[3]) << "no punch-through at 2 bits";
    }
}

TEST(ImageUtilsPVRTC, ColoursAreUpscaledBilinearlyWithWrapAround) {
    // Column 0 of blocks black, column 1 white; each block centre (x = 2, 6) holds its own colour and the
    // texels before the first centre blend with the last column.
    const Bytes level = PVRTCLevel(2, 2, [](u32 x, u32) {
        return PVRTCWord{0xFFFFFFFF, ColourWord(kBlack, x ? kWhiteB : OpaqueB(0, 0, 0), false)};
    });
    const Bytes rgba = Decode(level, false, 8, 8);
    const u8 expected[8] = {127, 63, 0, 63, 127, 191, 255, 191};
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) EXPECT_EQ(expected[x], Texel(rgba, 8, x, y)[1]) << x << "," << y;

    // The same across rows, at 2 bits (blocks of 8 × 4): centres at y = 2 and 6.
    const Bytes rows = PVRTCLevel(2, 2, [](u32, u32 y) {
        return PVRTCWord{0xFFFFFFFF, ColourWord(kBlack, y ? kWhiteB : OpaqueB(0, 0, 0), false)};
    });
    const Bytes twoBit = Decode(rows, true, 16, 8);
    for (u32 y = 0; y < 8; ++y) EXPECT_EQ(expected[y], Texel(twoBit, 16, 5, y)[2]) << y;
}

TEST(ImageUtilsPVRTC, BlocksAreFoundInMortonOrder) {
    for (const auto& sides : {std::make_pair(16u, 8u), std::make_pair(8u, 16u), std::make_pair(32u, 32u)}) {
        const u32 blocksX = sides.first / 4, blocksY = sides.second / 4;
        SCOPED_TRACE(std::to_string(blocksX) + "x" + std::to_string(blocksY));
        const Bytes level = PVRTCLevel(blocksX, blocksY, [](u32 x, u32 y) {
            return PVRTCWord{0xFFFFFFFF, ColourWord(kBlack, OpaqueB(x * 4, y * 4, 31), false)};
        });
        const Bytes rgba = Decode(level, false, sides.first, sides.second);
        // At a block's centre only that block counts.
        for (u32 y = 0; y < blocksY; ++y) {
            for (u32 x = 0; x < blocksX; ++x) {
                const Bytes texel = Texel(rgba, sides.first, x * 4 + 2, y * 4 + 2);
                EXPECT_EQ(x * 4 * 8 + x, texel[0]) << x << "," << y;
                EXPECT_EQ(y * 4 * 8 + y, texel[1]) << x << "," << y;
            }
        }
    }
}

TEST(ImageUtilsPVRTC, PVRFilesDecodeToRGBOrRGBAAndRefuseEveryCut) {
    const Bytes level = FlatLevel(2, 2, 0xE4E4E4E4, ColourWord(kBlack, TranslucentB(5, 15, 15, 15), true));
    const Bytes withAlpha = PVRFile(8, 8, false, true, level);
    Bytes rgba(8 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressPVR(withAlpha.data(), u32(withAlpha.size()), 8, 8, rgba.data()));
    EXPECT_EQ(Decode(level, false, 8, 8), rgba);
    EXPECT_EQ((Bytes{127, 127, 127, 0}), Texel(rgba, 8, 2, 0)) << "punched through";

    const Bytes opaque = PVRFile(8, 8, false, false, level);
    Bytes rgb(8 * 8 * 3, 0xEE);
    ASSERT_TRUE(ImageUtils::DecompressPVR(opaque.data(), u32(opaque.size()), 8, 8, rgb.data()));
    for (u32 i = 0; i < 64; ++i) ASSERT_EQ(Bytes(&rgba[i * 4], &rgba[i * 4 + 3]), Bytes(&rgb[i * 3], &rgb[i * 3 + 3]));

    // Two bits a texel: 16 × 8 in the same 32 bytes.
    const Bytes twoBit = PVRFile(16, 8, true, true, level);
    Bytes wide(16 * 8 * 4);
    ASSERT_TRUE(ImageUtils::DecompressPVR(twoBit.data(), u32(twoBit.size()), 16, 8, wide.data()));
    EXPECT_EQ(Decode(level, true, 16, 8), wide);

    // Every cut of the file is refused, and the copy is exactly as long so that a read past it shows.
    for (u32 size = 0; size < withAlpha.size(); ++size) {
        const Bytes cut(withAlpha.begin(), withAlpha.begin() + size);
        EXPECT_FALSE(ImageUtils::DecompressPVR(cut.data(), size, 8, 8, rgba.data())) << size;
    }
    LogRecorder log;
    EXPECT_FALSE(ImageUtils::DecompressPVR(withAlpha.data(), u32(withAlpha.size()), 8, 16, rgba.data()))
        << "sides not the file's";
    EXPECT_FALSE(ImageUtils::DecompressPVR(withAlpha.data(), u32(withAlpha.size()), 8, 8, nullptr));
    const Bytes uneven = PVRFile(12, 8, false, true, Bytes(3 * 2 * 8 + 8));
    Bytes out(12 * 8 * 4);
    EXPECT_FALSE(ImageUtils::DecompressPVR(uneven.data(), u32(uneven.size()), 12, 8, out.data()));
    EXPECT_TRUE(log.Contains("PVRTC picture of 12x8 texels: its sides must be powers of two"));
    EXPECT_FALSE(ImageUtils::DecompressPVR(withAlpha.data(), u32(withAlpha.size() - 1), 8, 8, rgba.data()));
    EXPECT_TRUE(log.Contains("PVRTC picture of 8x8 texels is cut short"));
}

}  // namespace
