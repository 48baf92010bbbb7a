// Software decoding of PVRTC pictures, 2 and 4 bits a texel.
//
// A PVRTC picture is a grid of 64-bit words, one per block of 8 × 4 (2 bits) or
// 4 × 4 (4 bits) texels, stored in Morton order. Each word carries two
// low-resolution colours, A and B, and one modulation value per texel. A texel's
// colour is a blend of A and B, each of them first upscaled bilinearly from the
// four block centres around the texel, wrapping round the picture's edges.

#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u32 kWordBytes = 8;
const u32 kBlockHeight = 4;
const u32 kBlockWidth2Bit = 8;
const u32 kBlockWidth4Bit = 4;
// Fewer than 2 × 2 blocks are never stored: smaller pictures use the corner of a 2 × 2 grid.
const u32 kMinBlocks = 2;
// Modulation weights are eighths of colour B.
const u32 kFullWeight = 8;
// The weights of the four 2-bit codes in the standard modes.
const u32 kStandardWeights[4] = {0, 3, 5, 8};
// The 4-bit punch-through mode: code 2 is half of each colour with alpha 0.
const u32 kPunchThroughWeights[4] = {0, 4, 4, 8};
const u32 kPunchThroughCode = 2;

// The colour word's bit 0 chooses the modulation mode of its block.
const u32 kModeBit = 1;
// Each colour's top bit tells its opaque layout from its translucent one.
const u32 kOpaqueBit = 0x8000;

// How the stored codes of a 2-bit block in the interpolated mode fill the texels between them.
enum Interpolation { kDirect, kBoth, kHorizontal, kVertical };

// A colour at the formats' common precision: red, green and blue on 5 bits, alpha on 4.
struct Colour {
    u32 aChannels[4];
};

// Widens a field of `bits` bits to 5 by repeating its high bits below it.
u32 WidenTo5(u32 value, u32 bits) { return (value << (5 - bits)) | (value >> (2 * bits - 5)); }

// Colour B, the high half of the colour word: RGB 555 opaque, else ARGB 3444.
Colour UnpackColourB(u32 half) {
    if (half & kOpaqueBit) return {{(half >> 10) & 0x1F, (half >> 5) & 0x1F, half & 0x1F, 0xF}};
    return {{WidenTo5((half >> 8) & 0xF, 4), WidenTo5((half >> 4) & 0xF, 4), WidenTo5(half & 0xF, 4),
             ((half >> 12) & 0x7) << 1}};
}

// Colour A, the low half of the colour word above the mode bit: RGB 554 opaque, else ARGB 3443.
Colour UnpackColourA(u32 half) {
    if (half & kOpaqueBit) return {{(half >> 10) & 0x1F, (half >> 5) & 0x1F, WidenTo5((half >> 1) & 0xF, 4), 0xF}};
    return {{WidenTo5((half >> 8) & 0xF, 4), WidenTo5((half >> 4) & 0xF, 4), WidenTo5((half >> 1) & 0x7, 3),
             ((half >> 12) & 0x7) << 1}};
}

// The word index of a block: the bits of x and y interleaved (y in the lower place) as far as the smaller side
// reaches, then the rest of the larger side's coordinate above them.
u32 MortonIndex(u32 x, u32 y, u32 blocksX, u32 blocksY) {
    const u32 smaller = blocksX < blocksY ? blocksX : blocksY;
    u32 index = 0;
    u32 shift = 0;
    for (u32 bit = 1; bit < smaller; bit <<= 1, ++shift) {
        if (y & bit) index |= 1u << (2 * shift);
        if (x & bit) index |= 1u << (2 * shift + 1);
    }
    const u32 rest = blocksX < blocksY ? y : x;
    return index | ((rest >> shift) << (2 * shift));
}

bool IsPowerOfTwo(u32 side) { return side != 0 && (side & (side - 1)) == 0; }

// The picture as a grid of words, addressed with wrap-around.
class PVRTCGrid {
public:
    PVRTCGrid(const u8* data, bool twoBit, u32 width, u32 height)
        : pData(data),
          bTwoBit(twoBit),
          iBlockWidth(twoBit ? kBlockWidth2Bit : kBlockWidth4Bit),
          iBlocksX(Blocks(width, iBlockWidth)),
          iBlocksY(Blocks(height, kBlockHeight)) {}

    // Decodes the texel at column x, row y into red, green, blue and alpha.
    void DecodeTexel(u32 x, u32 y, u8* rgba) const {
        u8 a[4], b[4];
        UpscaledColours(x, y, a, b);
        bool punchThrough = false;
        const u32 weight = bTwoBit ? Weight2Bit(s64(x), s64(y)) : Weight4Bit(x, y, punchThrough);
        for (u32 c = 0; c < 4; ++c) rgba[c] = u8((a[c] * (kFullWeight - weight) + b[c] * weight) / kFullWeight);
        if (punchThrough) rgba[3] = 0;
    }

private:
    static u32 Blocks(u32 side, u32 blockSide) {
        const u32 blocks = side / blockSide;
        return blocks > kMinBlocks ? blocks : kMinBlocks;
    }

    const u8* Word(s64 blockX, s64 blockY) const {
        const u32 x = u32((blockX % iBlocksX + iBlocksX) % iBlocksX);
        const u32 y = u32((blockY % iBlocksY + iBlocksY) % iBlocksY);
        return pData + u64(MortonIndex(x, y, iBlocksX, iBlocksY)) * kWordBytes;
    }
    static u32 Modulation(const u8* word) { return ImageUtils::ReadU32(word); }
    static u32 ColourWord(const u8* word) { return ImageUtils::ReadU32(word + 4); }

    // Colours A and B at the texel, each blended from the four block centres around it and widened to 8 bits.
    void UpscaledColours(u32 x, u32 y, u8* a, u8* b) const {
        // Block centres sit half a block in: texels before the first centre blend with the last block.
        const s64 fromX = s64(x) - s64(iBlockWidth / 2);
        const s64 fromY = s64(y) - s64(kBlockHeight / 2);
        const s64 blockX = fromX >= 0 ? fromX / iBlockWidth : -1;
        const s64 blockY = fromY >= 0 ? fromY / kBlockHeight : -1;
        const u32 u = u32(fromX - blockX * iBlockWidth);
        const u32 v = u32(fromY - blockY * kBlockHeight);
        const u8* corners[4] = {Word(blockX, blockY), Word(blockX + 1, blockY), Word(blockX, blockY + 1),
                                Word(blockX + 1, blockY + 1)};
        const u32 weights[4] = {(iBlockWidth - u) * (kBlockHeight - v), u * (kBlockHeight - v),
                                (iBlockWidth - u) * v, u * v};
        u32 sumA[4] = {0, 0, 0, 0};
        u32 sumB[4] = {0, 0, 0, 0};
        for (u32 k = 0; k < 4; ++k) {
            const u32 colours = ColourWord(corners[k]);
            const Colour colourA = UnpackColourA(colours & 0xFFFF);
            const Colour colourB = UnpackColourB(colours >> 16);
            for (u32 c = 0; c < 4; ++c) {
                sumA[c] += colourA.aChannels[c] * weights[k];
                sumB[c] += colourB.aChannels[c] * weights[k];
            }
        }
        const u32 total = iBlockWidth * kBlockHeight;
        for (u32 c = 0; c < 4; ++c) {
            a[c] = Widen(sumA[c], total, c == 3);
            b[c] = Widen(sumB[c], total, c == 3);
        }
    }

    // A blended channel (a sum of weights `total`) widened to 8 bits by repeating its high bits: 5 bits of
    // colour give 8v + v/4, 4 bits of alpha 16v + v.
    static u8 Widen(u32 sum, u32 total, bool alpha) {
        if (alpha) return u8(16 * sum / total + sum / total);
        return u8(8 * sum / total + sum / (4 * total));
    }

    // 4 bits: two bits a texel, in the standard or the punch-through mode of the block.
    u32 Weight4Bit(u32 x, u32 y, bool& punchThrough) const {
        const u8* word = Word(x / iBlockWidth, y / kBlockHeight);
        const u32 texel = (y % kBlockHeight) * iBlockWidth + x % iBlockWidth;
        const u32 code = (Modulation(word) >> (2 * texel)) & 3;
        if (!(ColourWord(word) & kModeBit)) return kStandardWeights[code];
        punchThrough = code == kPunchThroughCode;
        return kPunchThroughWeights[code];
    }

    // 2 bits: one bit a texel, or 2-bit codes on every other texel with the texels between them interpolated.
    u32 Weight2Bit(s64 x, s64 y) const {
        const Interpolation mode = ModeOf(Word(x / iBlockWidth, y / kBlockHeight));
        // Stored texels are those whose column and row have the same parity, in every block alike.
        if (mode == kDirect || ((x ^ y) & 1) == 0) return kStandardWeights[StoredCode(x, y)];
        const u32 left = kStandardWeights[StoredCode(x - 1, y)];
        const u32 right = kStandardWeights[StoredCode(x + 1, y)];
        const u32 up = kStandardWeights[StoredCode(x, y - 1)];
        const u32 down = kStandardWeights[StoredCode(x, y + 1)];
        if (mode == kHorizontal) return (left + right + 1) / 2;
        if (mode == kVertical) return (up + down + 1) / 2;
        return (left + right + up + down + 2) / 4;
    }

    // The interpolation of a 2-bit block. In the interpolated mode the first code's low bit chooses both
    // directions (0) or one (1), and then the low bit of the code at (4, 2) tells vertical (1) from horizontal.
    static Interpolation ModeOf(const u8* word) {
        if (!(ColourWord(word) & kModeBit)) return kDirect;
        const u32 modulation = Modulation(word);
        if (!(modulation & 1)) return kBoth;
        return (modulation >> kCentreFlagBit) & 1 ? kVertical : kHorizontal;
    }
    static constexpr u32 kCentreFlagBit = 20;

    // The 2-bit code stored for the texel (x, y) of the picture, wrapping round its edges: a direct block's
    // bit gives 0 or 3. A code whose low bit serves as a mode flag takes its high bit in both places.
    u32 StoredCode(s64 x, s64 y) const {
        const s64 pictureWidth = s64(iBlocksX) * iBlockWidth;
        const s64 pictureHeight = s64(iBlocksY) * kBlockHeight;
        x = (x % pictureWidth + pictureWidth) % pictureWidth;
        y = (y % pictureHeight + pictureHeight) % pictureHeight;
        const u8* word = Word(x / iBlockWidth, y / kBlockHeight);
        const u32 column = u32(x % iBlockWidth);
        const u32 row = u32(y % kBlockHeight);
        const u32 modulation = Modulation(word);
        const Interpolation mode = ModeOf(word);
        if (mode == kDirect) return (modulation >> (row * iBlockWidth + column)) & 1 ? 3 : 0;
        const u32 slot = row * (iBlockWidth / 2) + column / 2;
        const u32 code = (modulation >> (2 * slot)) & 3;
        const bool flagged = slot == 0 || (slot == kCentreFlagBit / 2 && mode != kBoth);
        return flagged ? (code & 2 ? 3 : 0) : code;
    }

    const u8* pData;
    bool bTwoBit;
    u32 iBlockWidth;
    u32 iBlocksX;
    u32 iBlocksY;
};
}  // namespace

bool ImageUtils::DecompressPVRTC(const u8* data, bool twoBit, u32 width, u32 height, u8* pixels) {
    if (!data || !pixels) return false;
    // The word grid wraps round at powers of two only.
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
        Log::WarningF(kLogCategoryLoadSave, "PVRTC picture of %ux%u texels: its sides must be powers of two", width,
                      height);
        return false;
    }
    const PVRTCGrid grid(data, twoBit, width, height);
    u8* out = pixels;
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x, out += 4) grid.DecodeTexel(x, y, out);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
