// NRV2B streams of old packs: the first two bytes give the output capacity
// (little-endian), the rest is the stream. The output is a heap block of
// exactly that capacity, so any write outside it is reported.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Core/Compressor.h"

using Veltane::EngineCore::Compressor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned int capacity = data[0] | (data[1] << 8);
    std::vector<unsigned char> output(capacity);
    unsigned int length = capacity;
    Compressor::DecompressUCL(data + 2, static_cast<unsigned int>(size - 2), output.data(), &length);
    if (length > capacity) __builtin_trap();
    return 0;
}
