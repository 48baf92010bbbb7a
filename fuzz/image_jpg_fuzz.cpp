// JPG decoding of outside bytes: the header reader, then DecompressJPG at the
// picture's own size and at another size (through the resampling temporary).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Veltane::EngineCore;

namespace {
// Larger pictures would only measure the heap; the decoder treats every size alike.
const uint64_t kMaxPixels = 1u << 18;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    u32 width = 0, height = 0;
    ImageUtils::ReadHeaderInfosJPG(data, u32(size), width, height);
    if (width == 0 || height == 0 || uint64_t(width) * height > kMaxPixels) return 0;
    std::vector<u8> pixels(size_t(width) * height * 3);
    ImageUtils::DecompressJPG(data, u32(size), width, height, pixels.data());
    ImageUtils::DecompressJPG(data, u32(size), width / 2 + 1, height / 3 + 1, pixels.data());
    return 0;
}
