// zlib blocks of engine files and packs: the first two bytes give the output
// capacity (little-endian), the rest is the stream. What decodes must survive
// a compression round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Compressor.h"

using Veltane::EngineCore::Compressor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned int capacity = data[0] | (data[1] << 8);
    std::vector<unsigned char> output(capacity);
    unsigned int length = capacity;
    if (!Compressor::DecompressZLIB(data + 2, static_cast<unsigned int>(size - 2), output.data(), &length)) return 0;
    if (length > capacity) __builtin_trap();

    std::vector<unsigned char> packed(length + length / 100 + 64);
    unsigned int packedLength = static_cast<unsigned int>(packed.size());
    if (!Compressor::CompressZLIB(output.data(), length, packed.data(), &packedLength)) __builtin_trap();
    std::vector<unsigned char> again(length);
    unsigned int againLength = length;
    if (!Compressor::DecompressZLIB(packed.data(), packedLength, again.data(), &againLength)) __builtin_trap();
    if (againLength != length || (length && std::memcmp(again.data(), output.data(), length) != 0)) __builtin_trap();
    return 0;
}
