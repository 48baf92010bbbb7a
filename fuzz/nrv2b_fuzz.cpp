// NRV2B streams of old packs, after a two-byte output capacity: whatever the
// bytes, the decoder stays inside its input and its output.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "fuzz/FuzzInput.h"

using Veltane::EngineCore::Compressor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> output;
    unsigned int length;
    FuzzInput::DecodeWithCapacity(&Compressor::DecompressUCL, data, size, output, length);
    return 0;
}
