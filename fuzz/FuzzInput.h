#pragma once

// Shapes shared by the fuzz targets for turning libFuzzer's bytes into a
// reader's input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Core/String.h"

namespace FuzzInput {

// Returns a string holding all the bytes, inner NULs included (empty when the first byte is a NUL).
inline Veltane::EngineCore::String Text(const uint8_t* data, size_t size) {
    Veltane::EngineCore::String text;
    text.AddData(static_cast<Veltane::EngineCore::u32>(size), reinterpret_cast<const char*>(data));
    return text;
}

// Reads the cut points of a target that delivers its bytes in slices: the low 3 bits of the first byte give their
// number, then two bytes each (an offset, low byte first, held to the rest's length); the rest is the input. The
// cuts come back sorted. False when the input is too short to hold them.
inline bool ReadCuts(const uint8_t* data, size_t size, std::vector<size_t>& cuts, const uint8_t*& rest,
                     size_t& length) {
    if (size < 1) return false;
    const size_t count = data[0] & 7;
    if (size < 1 + 2 * count) return false;
    rest = data + 1 + 2 * count;
    length = size - 1 - 2 * count;
    cuts.clear();
    for (size_t i = 0; i < count; ++i) {
        const size_t cut = size_t(data[1 + 2 * i]) | size_t(data[2 + 2 * i]) << 8;
        cuts.push_back(cut < length ? cut : length);
    }
    std::sort(cuts.begin(), cuts.end());
    return true;
}

// A whole-buffer decoder: input, input length, output, and the output length (capacity in, bytes out).
typedef bool (*Decoder)(const unsigned char* input, unsigned int inputLength, unsigned char* output,
                        unsigned int* outputLength);

// Decodes the input of a decoder target: two bytes of output capacity (low
// first), then the stream. The output is a heap block of exactly that
// capacity, so a write outside it is reported. Returns what the decoder
// returns (false for an input too short to hold the capacity); traps when
// the decoder reports more bytes than the capacity.
inline bool DecodeWithCapacity(Decoder decode, const uint8_t* data, size_t size, std::vector<unsigned char>& output,
                               unsigned int& length) {
    if (size < 2) return false;
    const unsigned int capacity = data[0] | (data[1] << 8);
    output.assign(capacity, 0);
    length = capacity;
    const bool decoded = decode(data + 2, static_cast<unsigned int>(size - 2), output.data(), &length);
    if (length > capacity) __builtin_trap();
    return decoded;
}

}  // namespace FuzzInput
