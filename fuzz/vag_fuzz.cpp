// VAG sample data after a two-byte output capacity: the decoder writes whole
// frames of 56 bytes inside the capacity and never reads past the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDDevice.h"

using Veltane::EngineCore::SNDDevice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned int capacity = data[0] | (data[1] << 8);
    // Exactly the input after the prefix, in a block of its own, so that a read past it is reported.
    const std::vector<char> input(data + 2, data + size);
    std::vector<char> output(capacity);
    unsigned int written = 0;
    bool flag = false;
    if (!SNDDevice::DecompressVAG(input.data(), static_cast<unsigned int>(input.size()), capacity, output.data(),
                                  written, flag))
        __builtin_trap();
    if (written > capacity || written % 56 != 0 || flag) __builtin_trap();
    return 0;
}
