// TGA encoding (uncompressed and run-length), decoding of true-colour pictures
// and the TGA header reader.

#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {
const u32 kHeaderSize = 18;
const u32 kOffsetIdLength = 0;
const u32 kOffsetColourMapType = 1;
const u32 kOffsetImageType = 2;
const u32 kOffsetWidth = 12;
const u32 kOffsetHeight = 14;
const u32 kOffsetDepth = 16;
const u32 kOffsetDescriptor = 17;
const u8 kImageTypeColourMapped = 1;
const u8 kImageTypeTrueColour = 2;
const u8 kImageTypeColourMappedRunLength = 9;
const u8 kImageTypeTrueColourRunLength = 10;
const u8 kDescriptorTopRowFirst = 0x20;
const u8 kPacketRun = 0x80;
const u32 kMaxPacketPixels = 128;
// The header keeps each side in 16 bits.
const u32 kMaxSide = 0xFFFF;

// Writes into a caller's buffer of fixed capacity; every write is checked against it.
class TGAWriter {
public:
    TGAWriter(u8* output, u32 capacity, u32 bytesPerPixel, bool sourceIsBGR)
        : pOutput(output), iCapacity(capacity), iSize(0), iBytesPerPixel(bytesPerPixel), bSourceIsBGR(sourceIsBGR) {}

    // Returns whether `count` more bytes fit.
    bool HasRoom(u64 count) const { return iSize + count <= iCapacity; }
    // Appends one byte; the caller checked the room.
    void PutByte(u8 value) { pOutput[iSize++] = value; }
    // Appends one pixel stored blue, green, red (alpha); the caller checked the room.
    void PutPixel(const u8* pixel) {
        u8* out = pOutput + iSize;
        if (bSourceIsBGR) {
            std::memcpy(out, pixel, iBytesPerPixel);
        } else {
            out[0] = pixel[2];
            out[1] = pixel[1];
            out[2] = pixel[0];
            if (iBytesPerPixel == 4) out[3] = pixel[3];
        }
        iSize += iBytesPerPixel;
    }
    // Returns the bytes written.
    u32 GetSize() const { return iSize; }

private:
    u8* pOutput;
    u32 iCapacity;
    u32 iSize;
    u32 iBytesPerPixel;
    bool bSourceIsBGR;
};

// Writes one row as run and raw packets that never cross the row's end. Runs
// are cut greedily at 128 pixels; pixels that start no run of two join raw
// packets of at most 128. False when the packets would not fit.
bool WriteRunLengthRow(TGAWriter& writer, const u8* row, u32 width, u32 bytesPerPixel) {
    auto pixel = [&](u32 i) { return row + u64(i) * bytesPerPixel; };
    auto equal = [&](u32 a, u32 b) { return std::memcmp(pixel(a), pixel(b), bytesPerPixel) == 0; };
    u32 i = 0;
    while (i < width) {
        u32 run = 1;
        while (i + run < width && run < kMaxPacketPixels && equal(i + run, i)) ++run;
        if (run > 1) {
            if (!writer.HasRoom(1 + bytesPerPixel)) return false;
            writer.PutByte(u8(kPacketRun | (run - 1)));
            writer.PutPixel(pixel(i));
            i += run;
            continue;
        }
        u32 count = 1;
        while (i + count < width && count < kMaxPacketPixels &&
               !(i + count + 1 < width && equal(i + count, i + count + 1))) {
            ++count;
        }
        if (!writer.HasRoom(1 + u64(count) * bytesPerPixel)) return false;
        writer.PutByte(u8(count - 1));
        for (u32 k = 0; k < count; ++k) writer.PutPixel(pixel(i + k));
        i += count;
    }
    return true;
}

// Stores one decoded pixel red, green, blue (alpha) from blue, green, red (alpha).
inline void PutDecodedPixel(u8* out, const u8* stored, u32 bytesPerPixel) {
    out[0] = stored[2];
    out[1] = stored[1];
    out[2] = stored[0];
    if (bytesPerPixel == 4) out[3] = stored[3];
}

// Output row of the k-th stored row: bottom row first in the output either way.
inline u8* OutputRow(u8* pixels, u32 k, u32 height, u64 rowBytes, bool topRowFirst) {
    return pixels + u64(topRowFirst ? height - 1 - k : k) * rowBytes;
}

bool DecodeUncompressed(const u8* stored, u64 available, u32 width, u32 height, u32 bytesPerPixel, bool topRowFirst,
                        u8* pixels) {
    const u64 rowBytes = u64(width) * bytesPerPixel;
    if (rowBytes * height > available) return false;
    for (u32 k = 0; k < height; ++k) {
        u8* out = OutputRow(pixels, k, height, rowBytes, topRowFirst);
        const u8* in = stored + k * rowBytes;
        for (u32 x = 0; x < width; ++x) PutDecodedPixel(out + u64(x) * bytesPerPixel, in + u64(x) * bytesPerPixel, bytesPerPixel);
    }
    return true;
}

// Packets may run across a row's end; the rest of a packet past the last row is dropped.
bool DecodeRunLength(const u8* stored, u64 available, u32 width, u32 height, u32 bytesPerPixel, bool topRowFirst,
                     u8* pixels) {
    const u64 rowBytes = u64(width) * bytesPerPixel;
    u64 position = 0;
    u32 row = 0;
    u32 column = 0;
    u8* out = OutputRow(pixels, 0, height, rowBytes, topRowFirst);
    while (row < height) {
        if (position >= available) return false;
        const u8 header = stored[position++];
        const u32 count = (header & 0x7F) + 1u;
        const bool isRun = (header & kPacketRun) != 0;
        if (position + (isRun ? 1 : count) * u64(bytesPerPixel) > available) return false;
        for (u32 k = 0; k < count && row < height; ++k) {
            PutDecodedPixel(out + u64(column) * bytesPerPixel, stored + position, bytesPerPixel);
            if (!isRun) position += bytesPerPixel;
            if (++column == width) {
                column = 0;
                if (++row < height) out = OutputRow(pixels, row, height, rowBytes, topRowFirst);
            }
        }
        if (isRun) position += bytesPerPixel;
    }
    return true;
}
}  // namespace

bool ImageUtils::ReadHeaderInfosTGA(const u8* data, u32 size, u32& width, u32& height, u32& bytesPerPixel) {
    if (!data || size < kHeaderSize) return false;
    width = ReadU16(data + kOffsetWidth);
    height = ReadU16(data + kOffsetHeight);
    bytesPerPixel = data[kOffsetDepth] / 8u;
    return true;
}

u64 ImageUtils::GetTGAWorstCaseSize(u32 width, u32 height, u32 bytesPerPixel, bool runLength) {
    const u64 rowBytes = u64(width) * bytesPerPixel;
    const u64 packetHeaders = runLength ? (u64(width) + kMaxPacketPixels - 1) / kMaxPacketPixels : 0;
    return kHeaderSize + u64(height) * (rowBytes + packetHeaders);
}

bool ImageUtils::CompressTGA(u32 width, u32 height, u32 bytesPerPixel, const u8* pixels, u8* output,
                             u32& outputSize, bool runLength, bool sourceIsBGR) {
    if (!pixels || !output || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
    if (width > kMaxSide || height > kMaxSide) {
        Log::WarningF(kLogCategoryLoadSave, "TGA images are at most %u pixels wide and high", kMaxSide);
        return false;
    }
    TGAWriter writer(output, outputSize, bytesPerPixel, sourceIsBGR);
    if (!writer.HasRoom(kHeaderSize)) return false;
    u8 header[kHeaderSize] = {};
    header[kOffsetImageType] = runLength ? kImageTypeTrueColourRunLength : kImageTypeTrueColour;
    WriteU16(header + kOffsetWidth, width);
    WriteU16(header + kOffsetHeight, height);
    header[kOffsetDepth] = u8(bytesPerPixel * 8);
    for (u8 byte : header) writer.PutByte(byte);

    const u64 rowBytes = u64(width) * bytesPerPixel;
    if (!runLength) {
        if (!writer.HasRoom(rowBytes * height)) return false;
        const u64 count = u64(width) * height;
        for (u64 i = 0; i < count; ++i) writer.PutPixel(pixels + i * bytesPerPixel);
    } else {
        for (u32 row = 0; row < height; ++row) {
            if (!WriteRunLengthRow(writer, pixels + row * rowBytes, width, bytesPerPixel)) return false;
        }
    }
    outputSize = writer.GetSize();
    return true;
}

bool ImageUtils::WriteTGA(const char* path, u32 width, u32 height, u32 bytesPerPixel, const u8* pixels,
                          bool runLength, bool sourceIsBGR) {
    if (!path) return false;
    const u64 worstCase = GetTGAWorstCaseSize(width, height, bytesPerPixel, runLength);
    Buffer file;
    if (worstCase > UINT32_MAX || !file.Reserve(u32(worstCase))) return false;
    u32 size = file.GetCapacity();
    // The file is encoded whole before it is opened, so that a failed encode leaves no file.
    if (!CompressTGA(width, height, bytesPerPixel, pixels, file.GetData(), size, runLength, sourceIsBGR)) return false;
    file.SetDataSize(size);
    if (!file.DumpToFile(path)) {
        Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", path);
        return false;
    }
    return true;
}

bool ImageUtils::CanHoldTGA(const u8* data, u32 size) {
    if (!data || size < kHeaderSize) return false;
    const u64 start = u64(kHeaderSize) + data[kOffsetIdLength];
    if (start > size) return false;
    const u64 available = size - start;
    const u64 pixels = u64(ReadU16(data + kOffsetWidth)) * ReadU16(data + kOffsetHeight);
    const u64 bytesPerPixel = data[kOffsetDepth] / 8u;
    if (data[kOffsetImageType] == kImageTypeTrueColour) return pixels * bytesPerPixel <= available;
    // Every packet is a header byte and at least one pixel, for at most 128 pixels. Other types are measured as
    // run-length too, as the decoder reads them.
    return (pixels + kMaxPacketPixels - 1) / kMaxPacketPixels * (1 + bytesPerPixel) <= available;
}

bool ImageUtils::DecompressTGA(const u8* data, u32 size, u32 width, u32 height, u8* pixels) {
    if (!data || size < kHeaderSize || width == 0 || height == 0 || !pixels) return false;
    if (ReadU16(data + kOffsetWidth) != width || ReadU16(data + kOffsetHeight) != height) return false;
    const u8 imageType = data[kOffsetImageType];
    const u8 depth = data[kOffsetDepth];
    if (data[kOffsetColourMapType] != 0 || imageType == kImageTypeColourMapped ||
        imageType == kImageTypeColourMappedRunLength || (depth != 24 && depth != 32)) {
        Log::WarningF(kLogCategoryLoadSave, "Unsupported TGA image (type %u, depth %u): only 24 and 32-bit true colour",
                      imageType, depth);
        return false;
    }
    const u32 bytesPerPixel = depth / 8;
    const u32 start = kHeaderSize + data[kOffsetIdLength];
    if (start > size) return false;
    const bool topRowFirst = (data[kOffsetDescriptor] & kDescriptorTopRowFirst) != 0;
    const bool decoded = imageType == kImageTypeTrueColour
                             ? DecodeUncompressed(data + start, size - start, width, height, bytesPerPixel, topRowFirst, pixels)
                             : DecodeRunLength(data + start, size - start, width, height, bytesPerPixel, topRowFirst, pixels);
    if (!decoded) Log::Warning(kLogCategoryLoadSave, "TGA image data is shorter than its header promises");
    return decoded;
}

}  // namespace EngineCore
}  // namespace Veltane
