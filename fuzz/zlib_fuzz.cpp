// zlib blocks of engine files and packs, after a two-byte output capacity:
// the decoder stays inside its buffers, and what decodes survives a
// compression round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "fuzz/FuzzInput.h"

using Veltane::EngineCore::Compressor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> output;
    unsigned int length;
    if (!FuzzInput::DecodeWithCapacity(&Compressor::DecompressZLIB, data, size, output, length)) return 0;

    std::vector<unsigned char> packed(length + length / 100 + 64);
    unsigned int packedLength = static_cast<unsigned int>(packed.size());
    if (!Compressor::CompressZLIB(output.data(), length, packed.data(), &packedLength)) __builtin_trap();
    std::vector<unsigned char> again(length);
    unsigned int againLength = length;
    if (!Compressor::DecompressZLIB(packed.data(), packedLength, again.data(), &againLength)) __builtin_trap();
    if (againLength != length || (length && std::memcmp(again.data(), output.data(), length) != 0)) __builtin_trap();
    return 0;
}
