#pragma once

// Shapes shared by the fuzz targets for turning libFuzzer's bytes into a
// reader's input.

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace FuzzInput {

// Returns a string holding all the bytes, inner NULs included (empty when the first byte is a NUL).
inline Veltane::EngineCore::String Text(const uint8_t* data, size_t size) {
    Veltane::EngineCore::String text;
    text.AddData(static_cast<Veltane::EngineCore::u32>(size), reinterpret_cast<const char*>(data));
    return text;
}

// Splits the input of a decoder target: two bytes of output capacity (low
// first), then the stream. False when the input is too short to hold them.
inline bool SplitCapacity(const uint8_t* data, size_t size, unsigned int& capacity, const uint8_t*& stream,
                          unsigned int& streamLength) {
    if (size < 2) return false;
    capacity = data[0] | (data[1] << 8);
    stream = data + 2;
    streamLength = static_cast<unsigned int>(size - 2);
    return true;
}

}  // namespace FuzzInput
