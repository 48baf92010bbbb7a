// NRV2B streams of old packs: the first two bytes give the output capacity
// (little-endian), the rest is the stream. The output is a heap block of
// exactly that capacity, so any write outside it is reported.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "fuzz/FuzzInput.h"

using Veltane::EngineCore::Compressor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned int capacity, streamLength;
    const uint8_t* stream;
    if (!FuzzInput::SplitCapacity(data, size, capacity, stream, streamLength)) return 0;
    std::vector<unsigned char> output(capacity);
    unsigned int length = capacity;
    Compressor::DecompressUCL(stream, streamLength, output.data(), &length);
    if (length > capacity) __builtin_trap();
    return 0;
}
