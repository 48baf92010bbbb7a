// 24-bit BMP writing and reading, and binary PPM writing.

#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstdio>
#include <cstring>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {
// Builds a whole BMP in memory before dumping it to disk, decodes one from a buffer the caller
// holds, and streams a PPM straight to a file. The BMP writer and reader share the offsets and the
// padded row length below, so a layout change must suit both. The writer keeps the caller's row
// order and stores BGR; the reader reverses the rows and leaves BGR, so a picture written and read
// back has its rows reversed and red and blue exchanged.
const u32 kHeaderSize = 54;
// Follows the 14-byte file header: 14 + 40 gives the 54 bytes above.
const u32 kInfoHeaderSize = 40;
const u16 kMagic = 0x4D42;  // "BM"
const u32 kOffsetFileSize = 2;
const u32 kOffsetPixels = 10;
const u32 kOffsetInfoSize = 14;
const u32 kOffsetWidth = 18;
const u32 kOffsetHeight = 22;
const u32 kOffsetPlanes = 26;
const u32 kOffsetBitsPerPixel = 28;
const u32 kOffsetCompression = 30;
const u32 kOffsetImageSize = 34;
const u32 kStoredBytesPerPixel = 3;
const u32 kStoredBitsPerPixel = 24;
const u32 kCompressionNone = 0;

// Rows are padded with zeros to a multiple of 4 bytes.
u64 PaddedRowBytes(u32 width) { return (u64(width) * kStoredBytesPerPixel + 3) & ~u64(3); }
}  // namespace

bool ImageUtils::WriteBMP(const char* path, u32 width, u32 height, u32 bytesPerPixel, const u8* pixels) {
    if (!path || !pixels || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
    // A 5 × 2 picture has 15 colour bytes a row, padded to 16, so the file takes 54 + 32 = 86
    // bytes.
    const u64 rowBytes = PaddedRowBytes(width);
    const u64 fileSize = kHeaderSize + rowBytes * height;
    // The header's sides are signed 32-bit fields. With both within that range the 64-bit size
    // cannot wrap, so its own comparison holds.
    if (width > INT32_MAX || height > INT32_MAX || fileSize > UINT32_MAX) {
        Log::WarningF(kLogCategoryLoadSave, "Image too large for a BMP file : '%s'", path);
        return false;
    }
    Buffer file;
    if (!file.Reserve(u32(fileSize)) || !file.SetDataSize(u32(fileSize))) return false;
    u8* out = file.GetData();
    // The pixel loop skips the row padding, and the compression field is not set below; both rely
    // on this zero fill.
    std::memset(out, 0, fileSize);
    WriteU16(out, kMagic);
    WriteU32(out + kOffsetFileSize, u32(fileSize));
    WriteU32(out + kOffsetPixels, kHeaderSize);
    WriteU32(out + kOffsetInfoSize, kInfoHeaderSize);
    WriteU32(out + kOffsetWidth, width);
    WriteU32(out + kOffsetHeight, height);
    WriteU16(out + kOffsetPlanes, 1);
    WriteU16(out + kOffsetBitsPerPixel, kStoredBitsPerPixel);
    WriteU32(out + kOffsetImageSize, u32(rowBytes * height));
    for (u32 row = 0; row < height; ++row) {
        u8* stored = out + kHeaderSize + row * rowBytes;
        const u8* in = pixels + u64(row) * width * bytesPerPixel;
        for (u32 x = 0; x < width; ++x, in += bytesPerPixel, stored += kStoredBytesPerPixel) {
            // Stored order is blue, green, red; a fourth source byte is dropped.
            stored[0] = in[2];
            stored[1] = in[1];
            stored[2] = in[0];
        }
    }
    if (!file.DumpToFile(path)) {
        Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", path);
        return false;
    }
    return true;
}

bool ImageUtils::DecompressBMP(const u8* data, u32 size, u32 width, u32 height, u8* pixels) {
    if (!data || size < kHeaderSize || width == 0 || height == 0 || !pixels) return false;
    // Read as signed, so a negative height, which marks a top-down file, never equals the
    // requested one and is refused.
    const s64 storedWidth = s32(ReadU32(data + kOffsetWidth));
    const s64 storedHeight = s32(ReadU32(data + kOffsetHeight));
    if (storedWidth != s64(width) || storedHeight != s64(height)) return false;
    if (ReadU16(data + kOffsetBitsPerPixel) != kStoredBitsPerPixel ||
        ReadU32(data + kOffsetCompression) != kCompressionNone) {
        Log::Warning(kLogCategoryLoadSave, "Unsupported BMP image: only uncompressed bottom-up 24-bit pictures");
        return false;
    }
    const u64 start = ReadU32(data + kOffsetPixels);
    const u64 rowBytes = PaddedRowBytes(width);
    // The last row may lack its padding: 2 × 2 pixels need 8 + 6 bytes, not 16.
    const u64 pixelBytes = u64(width) * kStoredBytesPerPixel;
    // The image size field is checked as stored, and the rows against what they really need.
    if (start + ReadU32(data + kOffsetImageSize) > size || start + (height - 1) * rowBytes + pixelBytes > size) {
        Log::Warning(kLogCategoryLoadSave, "BMP image data is shorter than its header promises");
        return false;
    }
    // Rows are stored bottom first; the output holds the top row first.
    for (u32 k = 0; k < height; ++k) {
        // The source advances by padded rows, the output by tightly packed ones.
        std::memcpy(pixels + u64(height - 1 - k) * pixelBytes, data + start + k * rowBytes, pixelBytes);
    }
    return true;
}

bool ImageUtils::WritePPM(const char* path, u32 width, u32 height, u32 bytesPerPixel, const u8* pixels) {
    // The file holds three bytes a pixel, and so must the buffer it is written from.
    if (!path || !pixels || bytesPerPixel != 3) return false;
    const u64 bytes = u64(width) * height * bytesPerPixel;
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", path);
        return false;
    }
    bool written = std::fprintf(file, "P6\n%u %u\n255\n", width, height) > 0;
    // Skipped when the header failed; a short write counts as failure.
    written = written && std::fwrite(pixels, 1, bytes, file) == bytes;
    // Closing flushes buffered bytes, so a full disk may only show here.
    if (std::fclose(file) != 0) written = false;
    if (!written) Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", path);
    return written;
}

}  // namespace EngineCore
}  // namespace Veltane
