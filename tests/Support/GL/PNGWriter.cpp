/*
 * Builds a whole PNG in memory and then writes it out in one go. The pixels are copied row by row,
 * compressed as one zlib stream and wrapped in chunks. The path is opened after compression has
 * succeeded, so an earlier failure leaves an existing file as it was.
 */
#include "Support/GL/PNGWriter.h"

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace Veltane {
namespace Testing {

using namespace EngineCore;

namespace {

const u8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const u8 kBitDepth = 8;
const u8 kColorTypeRGBA = 6;
const u8 kFilterNone = 0;
const u32 kBytesPerPixel = 4;

// Most significant byte first, whatever the host's order: 1024 gives 00 00 04 00.
void PutU32(std::vector<u8>& out, u32 value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<u8>(value >> shift));
}

// A chunk is its length, its type and data, then the CRC of type and data.
void PutChunk(std::vector<u8>& out, const char* type, const std::vector<u8>& data) {
    PutU32(out, static_cast<u32>(data.size()));
    const size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, Crc32::Compute(static_cast<unsigned>(out.size() - typeStart), out.data() + typeStart));
}

}  // namespace

bool PNGWriter::WriteRGBA(const char* path, u32 width, u32 height, const u8* pixels) {
    Crc32::Init();
    std::vector<u8> header;
    PutU32(header, width);
    PutU32(header, height);
    header.insert(header.end(), {kBitDepth, kColorTypeRGBA, 0, 0, 0});

    // Every row starts with its filter byte.
    const u32 rowSize = width * kBytesPerPixel;
    std::vector<u8> raw;
    // A 2 x 3 image has rows of 8 bytes and takes (8 + 1) * 3 = 27 bytes here.
    raw.reserve(static_cast<size_t>(rowSize + 1) * height);
    for (u32 y = 0; y < height; ++y) {
        raw.push_back(kFilterNone);
        raw.insert(raw.end(), pixels + static_cast<size_t>(y) * rowSize, pixels + static_cast<size_t>(y + 1) * rowSize);
    }
    std::vector<u8> compressed(compressBound(static_cast<uLong>(raw.size())));
    // Goes in as the buffer's capacity and comes back as the bytes used.
    unsigned compressedSize = static_cast<unsigned>(compressed.size());
    if (!Compressor::CompressZLIB(raw.data(), static_cast<unsigned>(raw.size()), compressed.data(), &compressedSize))
        return false;
    compressed.resize(compressedSize);

    std::vector<u8> file(kSignature, kSignature + sizeof(kSignature));
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", compressed);
    PutChunk(file, "IEND", {});

    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes first so that a short write still closes the file; its result counts because
    // buffered bytes may fail only when flushed.
    return std::fclose(out) == 0 && written;
}

}  // namespace Testing
}  // namespace Veltane
