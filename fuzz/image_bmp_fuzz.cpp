// BMP decoding of outside bytes at the size its header gives.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Veltane::EngineCore;

namespace {
// Larger pictures would only measure the heap; the decoder treats every size alike.
const uint64_t kMaxPixels = 1u << 16;

u32 ReadU32(const uint8_t* bytes) {
    return u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 54 || size > UINT32_MAX) return 0;
    const u32 width = ReadU32(data + 18), height = ReadU32(data + 22);
    if (width == 0 || height == 0 || uint64_t(width) * height > kMaxPixels) return 0;
    std::vector<u8> pixels(size_t(width) * height * 3);
    ImageUtils::DecompressBMP(data, u32(size), width, height, pixels.data());
    return 0;
}
