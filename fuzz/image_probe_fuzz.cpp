// The image header readers over outside bytes: TGA, DDS, PVR and JPG.

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Veltane::EngineCore;

// Passes one input to each reader in turn, whatever format it resembles, and drops both the
// answers and the out values, so only a fault inside a reader can end a run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers take a 32-bit length, which the cast below would otherwise cut short.
    if (size > UINT32_MAX) return 0;
    const u32 length = u32(size);
    u32 width, height, bytesPerPixel, format, mipCount;
    ImageUtils::ReadHeaderInfosTGA(data, length, width, height, bytesPerPixel);
    ImageUtils::ReadHeaderInfosDDS(data, length, width, height, bytesPerPixel, format, mipCount);
    ImageUtils::ReadHeaderInfosDDS(data, length, width, height, bytesPerPixel);
    ImageUtils::ReadHeaderInfosPVR(data, length, width, height, bytesPerPixel, format, mipCount);
    ImageUtils::ReadHeaderInfosPVR(data, length, width, height, bytesPerPixel);
    ImageUtils::ReadHeaderInfosJPG(data, length, width, height);
    return 0;
}
