#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace Testing {

using EngineCore::s64;
using EngineCore::u8;
using EngineCore::u16;
using EngineCore::u32;

// Writes images for people to look at when a rendering test fails.
class PNGWriter {
public:
    // Writes width x height RGBA pixels, rows from the top, as an 8-bit RGBA PNG; false when the file cannot be made.
    static bool WriteRGBA(const char* path, u32 width, u32 height, const u8* pixels);
};

}  // namespace Testing
}  // namespace Veltane
