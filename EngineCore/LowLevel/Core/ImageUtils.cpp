/*
 * Works on raw pixel buffers owned by the caller: reorders channels, blends one image over
 * another, resizes, turns, mirrors, and packs three channels into 16 bits or back. Convert finds
 * each channel through one table of byte offsets, while BitBlt takes pixels through a packed
 * 32-bit colour, blends that and unpacks it again. Resample, Rotate and Flip know only the bytes
 * per pixel and treat those bytes alike, whatever the format. No state is kept between calls;
 * Rotate and the vertical Flip read from a temporary copy that they free before returning. Rows
 * lie tightly packed, except that the source of Resample may have longer ones.
 */
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u8 kCategoryTextures = 23;
const char* const kSourcePath = "EngineCore/LowLevel/Core/ImageUtils";
// Sizes the layout table and bounds the format checks, so a new format needs this number and a
// table row changed together.
const u32 kLastPixelFormat = 10;
const u8 kOpaque = 255;

// Where each channel of a layout lies within its pixel; alpha -1 when the
// layout has none (it then reads as opaque).
struct ChannelOffsets {
    s32 iRed, iGreen, iBlue, iAlpha;
    u32 iBytes;
};

// Indexed directly by format number, so the rows must stay in the order of the format values. Row
// 0 has a size of 0 bytes, the same answer GetBytesPerPixel gives for a number past the table.
const ChannelOffsets kLayouts[kLastPixelFormat + 1] = {
    {0, 0, 0, -1, 0},  // no layout
    {0, 1, 2, -1, 3},  // RGB
    {2, 1, 0, -1, 3},  // BGR
    {0, 1, 2, 3, 4},   // RGBA
    {0, 1, 2, 3, 4},   // RGBA
    {2, 1, 0, 3, 4},   // BGRA
    {2, 1, 0, 3, 4},   // BGRA
    {1, 2, 3, 0, 4},   // ARGB
    {1, 2, 3, 0, 4},   // ARGB
    {3, 2, 1, 0, 4},   // ABGR
    {3, 2, 1, 0, 4},   // ABGR
};

// The formats whose pairs share one byte layout name the same group.
u32 LayoutGroup(u32 format) { return format <= ImageUtils::kPixelFormatBGR ? format : (format + 1) / 2 * 2; }

// Besides choosing the supported pairs, this keeps both numbers within kLayouts, which Convert
// indexes straight afterwards.
bool IsRefusedPair(u32 sourceFormat, u32 destinationFormat) {
    if (sourceFormat == 0 || destinationFormat == 0) return true;
    if (sourceFormat > kLastPixelFormat || destinationFormat > kLastPixelFormat) return true;
    // Blue-first layouts with alpha are never a source, and the alpha-first
    // layouts do not convert into them.
    if (sourceFormat >= ImageUtils::kPixelFormatRGBA2 && sourceFormat <= ImageUtils::kPixelFormatBGRA2) return true;
    const bool destinationIsBGRA = destinationFormat == ImageUtils::kPixelFormatBGRA ||
                                   destinationFormat == ImageUtils::kPixelFormatBGRA2;
    return sourceFormat >= ImageUtils::kPixelFormatARGB && destinationIsBGRA;
}

void ConvertPixel(const u8* source, const ChannelOffsets& from, u8* destination, const ChannelOffsets& to) {
    // Every channel is read before any is written, so a pixel may convert onto itself.
    const u8 red = source[from.iRed];
    const u8 green = source[from.iGreen];
    const u8 blue = source[from.iBlue];
    // A source without alpha yields 255; in the other direction, a destination without alpha
    // simply drops the value.
    const u8 alpha = from.iAlpha >= 0 ? source[from.iAlpha] : kOpaque;
    destination[to.iRed] = red;
    destination[to.iGreen] = green;
    destination[to.iBlue] = blue;
    if (to.iAlpha >= 0) destination[to.iAlpha] = alpha;
}

// Packed colour of BitBlt: red in the high byte, alpha in the low byte; 0 for a layout it does not blend.
u32 ReadBlendPixel(u32 format, const u8* pixel) {
    switch (format) {
        case ImageUtils::kPixelFormatBGR:
            return (u32(pixel[2]) << 24) | (u32(pixel[1]) << 16) | (u32(pixel[0]) << 8) | kOpaque;
        case ImageUtils::kPixelFormatRGBA:
            return (u32(pixel[0]) << 24) | (u32(pixel[1]) << 16) | (u32(pixel[2]) << 8) | pixel[3];
        case ImageUtils::kPixelFormatBGRA:
            return (u32(pixel[2]) << 24) | (u32(pixel[1]) << 16) | (u32(pixel[0]) << 8) | pixel[3];
        default:
            return 0;
    }
}

// The inverse of ReadBlendPixel for the same three layouts. BGR has no place for alpha and loses
// it; for another format the pixel is left as it was.
void WriteBlendPixel(u32 format, u32 colour, u8* pixel) {
    const u8 red = u8(colour >> 24), green = u8(colour >> 16), blue = u8(colour >> 8), alpha = u8(colour);
    switch (format) {
        case ImageUtils::kPixelFormatBGR:
            pixel[0] = blue, pixel[1] = green, pixel[2] = red;
            break;
        case ImageUtils::kPixelFormatRGBA:
            pixel[0] = red, pixel[1] = green, pixel[2] = blue, pixel[3] = alpha;
            break;
        case ImageUtils::kPixelFormatBGRA:
            pixel[0] = blue, pixel[1] = green, pixel[2] = red, pixel[3] = alpha;
            break;
        default:
            break;
    }
}

u8 BlendChannel(u32 source, u32 destination, float sourceWeight, float destinationWeight) {
    // Equal channels keep their value exactly; single precision would round them down.
    if (source == destination) return u8(source);
    // The conversion truncates, so a mixed channel is rounded down, not to nearest.
    return u8(u32(sourceWeight * float(source) + destinationWeight * float(destination)));
}

// Puts source over destination with colours not premultiplied by alpha. Example: source alpha 128
// over an opaque pixel gives weight 127 and total 255, so a channel of 200 over 100 becomes
// (128·200 + 127·100) / 255 = 150.2, stored as 150, with result alpha 255.
u32 Blend(u32 source, u32 destination) {
    const u32 sourceAlpha = source & 0xFF;
    const u32 destinationAlpha = destination & 0xFF;
    // A fully transparent destination has no colour worth mixing in, and an opaque source hides
    // whatever is below.
    if (destinationAlpha == 0 || sourceAlpha == kOpaque) return source;
    // The destination counts only for the part the source lets through, scaled by its own alpha.
    // The integer division can reach 0: source alpha 254 over destination alpha 100 gives 1·100 /
    // 255 = 0, and the source is then kept unchanged, its alpha included.
    const u32 weight = ((kOpaque - sourceAlpha) * destinationAlpha) / kOpaque;
    if (weight == 0) return source;
    const u32 total = sourceAlpha + weight;
    const float inverse = 1.0f / float(total);
    const float sourceWeight = float(sourceAlpha) * inverse;
    const float destinationWeight = float(weight) * inverse;
    u32 result = total > kOpaque ? kOpaque : total;
    // The low byte already holds the resulting alpha, so the loop covers just blue, green and red
    // at bits 8, 16 and 24.
    for (u32 shift = 8; shift <= 24; shift += 8) {
        result |= u32(BlendChannel((source >> shift) & 0xFF, (destination >> shift) & 0xFF, sourceWeight,
                                   destinationWeight))
                  << shift;
    }
    return result;
}

// Column and row taps of the four-tap resampler for one destination coordinate.
inline void ResampleTaps(float scale, u32 index, u32 last, u32& first, u32& second) {
    // The fraction only selects the taps and never weights them. Going from 5 pixels to 2, the
    // scale is 2.5 and index 1 takes pixels 2 and 3. Going from 2 to 4, the scale is 0.5 and index
    // 3 lands at 1.5, so both taps are clamped to the last pixel, 1.
    const float position = scale * float(index);
    const float lastPosition = float(last);
    first = u32(position < lastPosition ? position : lastPosition);
    second = u32(position + 1.0f < lastPosition ? position + 1.0f : lastPosition);
}

// Averages each 2 × 2 block. The taps 2·dx and 2·dx + 1 cannot pass the edge when the source is
// exactly twice as large, so neither clamping nor floating point is needed.
void ResampleHalf(u32 bytesPerPixel, const u8* source, u64 sourceRowBytes, u32 destinationWidth,
                  u32 destinationHeight, u8* destination) {
    const u64 pixelBytes = bytesPerPixel;
    for (u32 dy = 0; dy < destinationHeight; ++dy) {
        const u8* top = source + u64(2 * dy) * sourceRowBytes;
        const u8* bottom = top + sourceRowBytes;
        u8* out = destination + u64(dy) * destinationWidth * pixelBytes;
        for (u32 dx = 0; dx < destinationWidth; ++dx) {
            const u64 left = u64(2 * dx) * pixelBytes;
            const u64 right = left + pixelBytes;
            // Four bytes sum to at most 1020, so they are added in 32 bits before the shift, which
            // rounds the average down.
            for (u32 b = 0; b < bytesPerPixel; ++b) {
                *out++ = u8((u32(top[left + b]) + top[right + b] + bottom[right + b] + bottom[left + b]) >> 2);
            }
        }
    }
}
}  // namespace

u32 ImageUtils::GetBytesPerPixel(u32 format) { return format <= kLastPixelFormat ? kLayouts[format].iBytes : 0; }

bool ImageUtils::Convert(u32 width, u32 height, const u8* source, u32 sourceFormat, u8* destination,
                         u32 destinationFormat) {
    if (!source || !destination || width == 0 || height == 0) return false;
    // Refusal is tested before the same-layout copy, so a refused source format fails even when
    // both formats are equal.
    if (IsRefusedPair(sourceFormat, destinationFormat)) return false;
    const ChannelOffsets& from = kLayouts[sourceFormat];
    const ChannelOffsets& to = kLayouts[destinationFormat];
    const u64 count = u64(width) * height;
    // Formats of one group differ in number but not in bytes, so a block copy is enough; memmove
    // allows the buffers to overlap.
    if (LayoutGroup(sourceFormat) == LayoutGroup(destinationFormat)) {
        if (source != destination) std::memmove(destination, source, count * from.iBytes);
        return true;
    }
    if (to.iBytes > from.iBytes) {
        // Widening onto the same buffer: the last pixel first, so that no source
        // pixel is overwritten before it is read.
        for (u64 i = count; i-- > 0;) ConvertPixel(source + i * from.iBytes, from, destination + i * to.iBytes, to);
    } else {
        // With equal or narrower pixels the first goes first. From 4 bytes to 3 on one buffer,
        // pixel 2 is read at bytes 8 to 10 or 11 and written at 6 to 8, while the unread pixel 3
        // starts at byte 12.
        for (u64 i = 0; i < count; ++i) ConvertPixel(source + i * from.iBytes, from, destination + i * to.iBytes, to);
    }
    return true;
}

void ImageUtils::BitBlt(u32 sourceWidth, u32 sourceHeight, u32 sourceFormat, const u8* source, s32 x, s32 y,
                        u32 destinationWidth, u32 destinationHeight, u32 destinationFormat, u8* destination) {
    if (!source || !destination || sourceHeight == 0) return;
    const u32 sourceBytes = GetBytesPerPixel(sourceFormat);
    const u32 destinationBytes = GetBytesPerPixel(destinationFormat);
    if (sourceBytes == 0 || destinationBytes == 0) return;
    for (u32 sy = 0; sy < sourceHeight; ++sy) {
        // Negative rows and columns wrap to large unsigned values and are clipped with the far side.
        const u32 row = u32(y) + sy;
        if (row >= destinationHeight) continue;
        for (u32 sx = 0; sx < sourceWidth; ++sx) {
            // With x = -3, source columns 0 to 2 wrap far past the width and are skipped, and
            // column 3 lands on 0.
            const u32 column = u32(x) + sx;
            if (column >= destinationWidth) continue;
            const u32 colour = ReadBlendPixel(sourceFormat, source + (u64(sy) * sourceWidth + sx) * sourceBytes);
            // Skips transparent pixels, and also every pixel of a source layout that
            // ReadBlendPixel does not handle, since it returns 0 for those.
            if ((colour & 0xFF) == 0) continue;
            u8* target = destination + (u64(row) * destinationWidth + column) * destinationBytes;
            WriteBlendPixel(destinationFormat, Blend(colour, ReadBlendPixel(destinationFormat, target)), target);
        }
    }
}

void ImageUtils::Resample(u32 sourceWidth, u32 sourceHeight, u32 bytesPerPixel, const u8* source,
                          u32 destinationWidth, u32 destinationHeight, u8* destination, u32 sourceRowLength) {
    // An empty source has no pixel to take a tap from: nothing is written.
    if (!source || !destination || sourceWidth == 0 || sourceHeight == 0) return;
    if (destinationWidth == 0 || destinationHeight == 0) return;
    // The row length counts pixels, not bytes. A value below the width, such as 0, means tightly
    // packed rows.
    const u32 rowLength = sourceRowLength > sourceWidth ? sourceRowLength : sourceWidth;
    const u64 pixelBytes = bytesPerPixel;
    const u64 sourceRowBytes = u64(rowLength) * pixelBytes;
    // Doubled in 64 bits so that a large destination size cannot wrap. Both directions must halve
    // exactly; otherwise the general path below is taken.
    if (u64(sourceWidth) == 2 * u64(destinationWidth) && u64(sourceHeight) == 2 * u64(destinationHeight)) {
        ResampleHalf(bytesPerPixel, source, sourceRowBytes, destinationWidth, destinationHeight, destination);
        return;
    }
    const float scaleX = float(sourceWidth) / float(destinationWidth);
    const float scaleY = float(sourceHeight) / float(destinationHeight);
    u8* out = destination;
    for (u32 dy = 0; dy < destinationHeight; ++dy) {
        u32 y0, y1;
        ResampleTaps(scaleY, dy, sourceHeight - 1, y0, y1);
        const u8* row0 = source + u64(y0) * sourceRowBytes;
        const u8* row1 = source + u64(y1) * sourceRowBytes;
        for (u32 dx = 0; dx < destinationWidth; ++dx) {
            u32 x0, x1;
            ResampleTaps(scaleX, dx, sourceWidth - 1, x0, x1);
            const u64 left = u64(x0) * pixelBytes;
            const u64 right = u64(x1) * pixelBytes;
            for (u32 b = 0; b < bytesPerPixel; ++b) {
                *out++ = u8((u32(row0[left + b]) + row0[right + b] + row1[right + b] + row1[left + b]) >> 2);
            }
        }
    }
}

void ImageUtils::Rotate(u32 width, u32 height, u32 bytesPerPixel, u8* pixels, bool direction) {
    if (!pixels) return;
    const u64 bytes = u64(width) * height * bytesPerPixel;
    // The allocator is given a 32-bit size, so a larger image is left unturned, as it is when the
    // copy cannot be allocated.
    if (bytes == 0 || bytes > UINT32_MAX) return;
    u8* copy = static_cast<u8*>(Memory::OptimizedMalloc(u32(bytes), kCategoryTextures, kSourcePath, __LINE__));
    if (!copy) return;
    std::memcpy(copy, pixels, bytes);
    u8* out = pixels;
    for (u32 i = 0; i < width; ++i) {
        for (u32 j = 0; j < height; ++j) {
            // The output has `width` rows of `height` pixels, so the caller must swap its
            // dimensions afterwards. With rows abc and def stored top first, true gives cf, be, ad
            // (a quarter turn counterclockwise) and false gives da, eb, fc (clockwise).
            const u64 from = direction ? u64(j) * width + (width - 1 - i) : u64(height - 1 - j) * width + i;
            std::memcpy(out, copy + from * bytesPerPixel, bytesPerPixel);
            out += bytesPerPixel;
        }
    }
    Memory::OptimizedFree(copy, u32(bytes));
}

void ImageUtils::Flip(u32 width, u32 height, u32 bytesPerPixel, u8* pixels, bool vertical) {
    if (!pixels) return;
    const u64 rowBytes = u64(width) * bytesPerPixel;
    if (vertical) {
        const u64 bytes = rowBytes * height;
        if (bytes == 0 || bytes > UINT32_MAX) return;
        u8* copy = static_cast<u8*>(Memory::OptimizedMalloc(u32(bytes), kCategoryTextures, kSourcePath, __LINE__));
        if (!copy) return;
        std::memcpy(copy, pixels, bytes);
        // Vertical means that the order of the rows is reversed; each row keeps its pixels in
        // order.
        for (u32 i = 0; i < height; ++i) std::memcpy(pixels + i * rowBytes, copy + (height - 1 - i) * rowBytes, rowBytes);
        Memory::OptimizedFree(copy, u32(bytes));
        return;
    }
    for (u32 row = 0; row < height; ++row) {
        u8* line = pixels + row * rowBytes;
        // Swaps pixels in place from both ends, without a copy. Half the width is enough: for
        // width 5, 0 trades with 4 and 1 with 3, and the middle pixel stays.
        for (u32 c = 0; c < width / 2; ++c) {
            u8* left = line + u64(c) * bytesPerPixel;
            u8* right = line + u64(width - 1 - c) * bytesPerPixel;
            for (u32 b = 0; b < bytesPerPixel; ++b) {
                const u8 kept = left[b];
                left[b] = right[b];
                right[b] = kept;
            }
        }
    }
}

bool ImageUtils::CompressR5G6B5(u32 width, u32 height, u32 sourceStride, const u8* source, u16* destination) {
    const u64 count = u64(width) * height;
    for (u64 i = 0; i < count; ++i) {
        const u8* pixel = source + i * sourceStride;
        // Keeps the top 5, 6 and 5 bits of the first three bytes, the first byte highest: 255,
        // 128, 64 becomes 0xF800 | 0x0400 | 0x0008 = 0xFC08. The stride is the distance in bytes
        // from pixel to pixel, so a fourth byte is skipped.
        destination[i] = u16(((u32(pixel[0]) << 8) & 0xF800) | ((u32(pixel[1]) << 3) & 0x07E0) | (pixel[2] >> 3));
    }
    return true;
}

bool ImageUtils::DecompressR5G6B5(u32 width, u32 height, u32 destinationStride, const u16* source, u8* destination) {
    const u64 count = u64(width) * height;
    for (u64 i = 0; i < count; ++i) {
        const u32 value = source[i];
        u8* pixel = destination + i * destinationStride;
        // The lost low bits come back as 0, not as a repeat of the high ones: 0xFC08 gives 248,
        // 128, 64, and full white returns as 248, 252, 248. Bytes of the stride beyond the third
        // are not written.
        pixel[0] = u8((value >> 8) & 0xF8);
        pixel[1] = u8((value >> 3) & 0xFC);
        pixel[2] = u8((value << 3) & 0xFF);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
