// TGA decoding of outside bytes at the size its header gives.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Veltane::EngineCore;

namespace {
// Larger pictures would only measure the heap; the decoder treats every size alike.
const uint64_t kMaxPixels = 1u << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    u32 width = 0, height = 0, bytesPerPixel = 0;
    if (!ImageUtils::ReadHeaderInfosTGA(data, u32(size), width, height, bytesPerPixel)) return 0;
    if (width == 0 || height == 0 || uint64_t(width) * height > kMaxPixels) return 0;
    // Exactly the bytes the decoder may write: 4 a pixel at depth 32, else 3.
    const size_t pixelBytes = bytesPerPixel == 4 ? 4 : 3;
    std::vector<u8> pixels(size_t(width) * height * pixelBytes);
    const bool decoded = ImageUtils::DecompressTGA(data, u32(size), width, height, pixels.data());
    // The size check callers make before allocating must never refuse a file the decoder takes.
    if (decoded && !ImageUtils::CanHoldTGA(data, u32(size))) __builtin_trap();
    return 0;
}
