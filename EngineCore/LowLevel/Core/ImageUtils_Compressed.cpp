// Software decoding of block-compressed pictures: DXT1, DXT3 and DXT5 blocks,
// the first level of DDS files and of PVR files.

#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {
const char* const kSourcePath = "EngineCore/LowLevel/Core/ImageUtils_Compressed";
const u32 kBlockSide = 4;
const u32 kBlockPixels = kBlockSide * kBlockSide;
const u32 kDXT1BlockBytes = 8;
const u32 kDXT35BlockBytes = 16;
// DXT3 and DXT5 keep their colour block behind 8 bytes of alpha.
const u32 kColourBlockOffset = 8;
const u32 kDDSHeaderSize = 128;
const u32 kPVRHeaderSize = 52;
const u32 kPVROffsetFlags = 16;
const u8 kPVRType2BitA = 12;
const u8 kPVRType2BitB = 24;
// PVRTC codes blocks of 8 × 4 (2 bits a texel) or 4 × 4 (4 bits) texels and never fewer than 2 × 2 blocks.
const u32 kPVRTC2MinWidth = 16;
const u32 kPVRTC4MinWidth = 8;
const u32 kPVRTCMinHeight = 8;

typedef u8 BlockPixels[kBlockPixels][4];

u16 ReadHostU16(const u8* bytes) {
    u16 value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

u32 ReadHostU32(const u8* bytes) {
    u32 value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// Rewrites one little-endian word in place as a number in the host's order.
void LittleEndianToHost16(u8* bytes) {
    const u16 value = u16(bytes[0] | (bytes[1] << 8));
    std::memcpy(bytes, &value, sizeof(value));
}

void LittleEndianToHost32(u8* bytes) {
    const u32 value = u32(bytes[0]) | (u32(bytes[1]) << 8) | (u32(bytes[2]) << 16) | (u32(bytes[3]) << 24);
    std::memcpy(bytes, &value, sizeof(value));
}

// Expands a 5-6-5 colour by shifting only: the low bits stay 0.
void ExpandColour(u16 colour, u8* channels) {
    channels[0] = u8((colour >> 8) & 0xF8);
    channels[1] = u8((colour >> 3) & 0xFC);
    channels[2] = u8((colour << 3) & 0xF8);
}

// Decodes the colour part of a block into the block's 16 pixels. Only DXT1
// knows the three-colour mode; its fourth colour is still a blend, never transparent.
void DecodeColourBlock(const u8* block, bool threeColourMode, BlockPixels& out) {
    const u16 c0 = ReadHostU16(block);
    const u16 c1 = ReadHostU16(block + 2);
    const u32 indices = ReadHostU32(block + 4);
    u8 a[3], b[3];
    ExpandColour(c0, a);
    ExpandColour(c1, b);
    u8 palette[4][3];
    const bool fourColours = !threeColourMode || c0 > c1;
    for (u32 c = 0; c < 3; ++c) {
        palette[0][c] = a[c];
        palette[1][c] = b[c];
        palette[2][c] = fourColours ? u8((2 * a[c] + b[c] + 1) / 3) : u8((a[c] + b[c]) / 2);
        palette[3][c] = u8((a[c] + 2 * b[c] + 1) / 3);
    }
    for (u32 i = 0; i < kBlockPixels; ++i) {
        const u8* colour = palette[(indices >> (2 * i)) & 3];
        out[i][0] = colour[0];
        out[i][1] = colour[1];
        out[i][2] = colour[2];
        out[i][3] = 255;
    }
}

void DecodeDXT1Block(const u8* block, BlockPixels& out) { DecodeColourBlock(block, true, out); }

void DecodeDXT3Block(const u8* block, BlockPixels& out) {
    DecodeColourBlock(block + kColourBlockOffset, false, out);
    for (u32 y = 0; y < kBlockSide; ++y) {
        const u16 row = ReadHostU16(block + 2 * y);
        for (u32 x = 0; x < kBlockSide; ++x) {
            const u8 value = u8((row >> (4 * x)) & 0xF);
            out[4 * y + x][3] = u8(value | (value << 4));
        }
    }
}

void DecodeDXT5Block(const u8* block, BlockPixels& out) {
    DecodeColourBlock(block + kColourBlockOffset, false, out);
    const u32 a0 = block[0];
    const u32 a1 = block[1];
    u8 palette[8];
    palette[0] = u8(a0);
    palette[1] = u8(a1);
    if (a0 > a1) {
        for (u32 k = 1; k <= 6; ++k) palette[k + 1] = u8(((7 - k) * a0 + k * a1 + 3) / 7);
    } else {
        for (u32 k = 1; k <= 4; ++k) palette[k + 1] = u8(((5 - k) * a0 + k * a1 + 2) / 5);
        palette[6] = 0;
        palette[7] = 255;
    }
    // The indices are a 48-bit little-endian number, read byte by byte.
    u64 bits = 0;
    for (u32 i = 0; i < 6; ++i) bits |= u64(block[2 + i]) << (8 * i);
    for (u32 i = 0; i < kBlockPixels; ++i) out[i][3] = palette[(bits >> (3 * i)) & 7];
}

// Walks the blocks row by row and writes each block's pixels that fall inside
// the picture; blocks reaching past the right or bottom edge are still consumed whole.
void DecodeBlocks(u16 width, u16 height, const u8* blocks, u32 blockBytes, u32 bytesPerPixel, u8* pixels,
                  void (*decodeBlock)(const u8*, BlockPixels&)) {
    BlockPixels decoded;
    for (u32 by = 0; by < height; by += kBlockSide) {
        for (u32 bx = 0; bx < width; bx += kBlockSide) {
            decodeBlock(blocks, decoded);
            blocks += blockBytes;
            for (u32 y = 0; y < kBlockSide && by + y < height; ++y) {
                u8* out = pixels + (u64(by + y) * width + bx) * bytesPerPixel;
                for (u32 x = 0; x < kBlockSide && bx + x < width; ++x) {
                    std::memcpy(out, decoded[4 * y + x], bytesPerPixel);
                    out += bytesPerPixel;
                }
            }
        }
    }
}

u32 BlockBytes(u32 format) {
    if (format == ImageUtils::kPixelFormatDXT1) return kDXT1BlockBytes;
    if (format == ImageUtils::kPixelFormatDXT3 || format == ImageUtils::kPixelFormatDXT5) return kDXT35BlockBytes;
    return 0;
}

u64 PVRTCLevelSize(bool twoBit, u32 width, u32 height) {
    const u64 w = twoBit ? (width > kPVRTC2MinWidth ? width : kPVRTC2MinWidth)
                         : (width > kPVRTC4MinWidth ? width : kPVRTC4MinWidth);
    const u64 h = height > kPVRTCMinHeight ? height : kPVRTCMinHeight;
    return w * h * (twoBit ? 2 : 4) / 8;
}
}  // namespace

bool ImageUtils::DecompressDXT1(u16 width, u16 height, const u8* blocks, u8* pixels) {
    DecodeBlocks(width, height, blocks, kDXT1BlockBytes, 3, pixels, DecodeDXT1Block);
    return true;
}

bool ImageUtils::DecompressDXT3(u16 width, u16 height, const u8* blocks, u8* pixels) {
    DecodeBlocks(width, height, blocks, kDXT35BlockBytes, 4, pixels, DecodeDXT3Block);
    return true;
}

bool ImageUtils::DecompressDXT5(u16 width, u16 height, const u8* blocks, u8* pixels) {
    DecodeBlocks(width, height, blocks, kDXT35BlockBytes, 4, pixels, DecodeDXT5Block);
    return true;
}

u64 ImageUtils::GetLevelSize(u32 format, u32 width, u32 height) {
    const u32 blockBytes = BlockBytes(format);
    if (blockBytes) return (u64(width) + 3) / 4 * ((u64(height) + 3) / 4) * blockBytes;
    if (format >= kPixelFormatPVRTC2 && format <= kPixelFormatPVRTC4Alpha) {
        return PVRTCLevelSize(format == kPixelFormatPVRTC2 || format == kPixelFormatPVRTC2Alpha, width, height);
    }
    return u64(width) * height * GetBytesPerPixel(format);
}

u32 ImageUtils::GetMipLevelCount(u32 width, u32 height) {
    u32 larger = width > height ? width : height;
    u32 levels = 1;
    while (larger > 1) {
        larger >>= 1;
        ++levels;
    }
    return levels;
}

u64 ImageUtils::GetChainSize(u32 format, u32 width, u32 height, u32 levelCount) {
    u64 total = 0;
    for (u32 level = 0; level < levelCount && level < 32; ++level) {
        const u32 w = width >> level ? width >> level : 1;
        const u32 h = height >> level ? height >> level : 1;
        total += GetLevelSize(format, w, h);
    }
    return total;
}

void ImageUtils::ConvertDXTBlocksToHostOrder(u32 format, u8* blocks, u32 size) {
    const u32 blockBytes = BlockBytes(format);
    if (!blocks || blockBytes == 0) return;
    for (u32 offset = 0; size - offset >= blockBytes; offset += blockBytes) {
        u8* block = blocks + offset;
        if (format == kPixelFormatDXT3) {
            for (u32 i = 0; i < 4; ++i) LittleEndianToHost16(block + 2 * i);
        }
        u8* colour = format == kPixelFormatDXT1 ? block : block + kColourBlockOffset;
        LittleEndianToHost16(colour);
        LittleEndianToHost16(colour + 2);
        LittleEndianToHost32(colour + 4);
    }
}

bool ImageUtils::DecompressDDS(const u8* data, u32 size, u32, u32, u8* pixels) {
    u32 width, height, bytesPerPixel, format, mipCount;
    if (!pixels || !ReadHeaderInfosDDS(data, size, width, height, bytesPerPixel, format, mipCount)) return false;
    const u8* body = data + kDDSHeaderSize;
    const u64 available = size - kDDSHeaderSize;
    if (format == kPixelFormatRGB || format == kPixelFormatARGB) {
        // Stored blue, green, red (alpha): exchanging the outer bytes gives RGB or RGBA.
        const u64 count = u64(width) * height;
        if (available < count * bytesPerPixel) return false;
        for (u64 i = 0; i < count; ++i) {
            const u8* in = body + i * bytesPerPixel;
            u8* out = pixels + i * bytesPerPixel;
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (bytesPerPixel == 4) out[3] = in[3];
        }
        return true;
    }
    // The decoders take 16-bit sides; the caller sized the pixels for the full ones, which are no smaller.
    const u16 decodedWidth = u16(width);
    const u16 decodedHeight = u16(height);
    const u64 levelSize = GetLevelSize(format, decodedWidth, decodedHeight);
    if (levelSize == 0 || available < levelSize) return false;
    // Only the first level is decoded, so only its blocks are copied into host order.
    u8* blocks = static_cast<u8*>(Memory::OptimizedMalloc(u32(levelSize), 0, kSourcePath, __LINE__));
    if (!blocks) return false;
    std::memcpy(blocks, body, levelSize);
    ConvertDXTBlocksToHostOrder(format, blocks, u32(levelSize));
    bool decoded = false;
    if (format == kPixelFormatDXT1) decoded = DecompressDXT1(decodedWidth, decodedHeight, blocks, pixels);
    if (format == kPixelFormatDXT3) decoded = DecompressDXT3(decodedWidth, decodedHeight, blocks, pixels);
    if (format == kPixelFormatDXT5) decoded = DecompressDXT5(decodedWidth, decodedHeight, blocks, pixels);
    Memory::OptimizedFree(blocks, u32(levelSize));
    return decoded;
}

bool ImageUtils::DecompressDDZ(const u8*, u32, u32, u32, u8*) { return false; }

bool ImageUtils::DecompressPVR(const u8* data, u32 size, u32 width, u32 height, u8* pixels) {
    u32 fileWidth, fileHeight, bytesPerPixel;
    if (!pixels || !ReadHeaderInfosPVR(data, size, fileWidth, fileHeight, bytesPerPixel)) return false;
    if (fileWidth != width || fileHeight != height) return false;
    const u8 pixelType = data[kPVROffsetFlags];
    const bool twoBit = pixelType == kPVRType2BitA || pixelType == kPVRType2BitB;
    // Every other pixel type is taken as 4-bit PVRTC.
    if (u64(size) - kPVRHeaderSize < PVRTCLevelSize(twoBit, width, height)) {
        Log::WarningF(kLogCategoryLoadSave, "PVRTC picture of %ux%u texels is cut short", width, height);
        return false;
    }
    const u8* level = data + kPVRHeaderSize;
    if (bytesPerPixel == 4) return DecompressPVRTC(level, twoBit, width, height, pixels);
    // Without alpha the texels are decoded beside the output and narrowed into it.
    const u64 bufferSize = u64(width) * height * 4;
    u8* rgba = bufferSize <= UINT32_MAX
                   ? static_cast<u8*>(Memory::OptimizedMalloc(u32(bufferSize), 0, kSourcePath, __LINE__))
                   : nullptr;
    if (!rgba) {
        Log::WarningF(kLogCategoryLoadSave, "Could not allocate memory for texture (%ux%u)", width, height);
        return false;
    }
    const bool decoded = DecompressPVRTC(level, twoBit, width, height, rgba) &&
                         Convert(width, height, rgba, kPixelFormatRGBA, pixels, kPixelFormatRGB);
    Memory::OptimizedFree(rgba, u32(bufferSize));
    return decoded;
}

}  // namespace EngineCore
}  // namespace Veltane
