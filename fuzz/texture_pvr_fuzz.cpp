// The PVR texture reader and the PVRTC decoder over outside bytes.

#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "fuzz/TextureFuzz.h"

using namespace Veltane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The header probe and decoder below take the size as u32, which would cut a longer input's
    // length.
    if (size > UINT32_MAX) return 0;
    const std::string& path = TextureFuzz::Setup("pvr");
    if (!TextureFuzz::WriteInput(path, data, size)) return 0;
    GFXTexture* texture = TextureFuzz::NewTexture();
    texture->CreateFromFilePVR(String(path.c_str()));
    texture->Release();

    u32 width, height, bytesPerPixel;
    // Multiplied in 32 bits, a header's 65536 × 65536 would wrap to 0 and pass the limit.
    if (ImageUtils::ReadHeaderInfosPVR(data, u32(size), width, height, bytesPerPixel) &&
        uint64_t(width) * height <= uint64_t(TextureFuzz::kMaxTextureSize) * TextureFuzz::kMaxTextureSize) {
        // Four bytes per pixel whatever bytesPerPixel the header gave, so 8 × 8 takes 256 bytes.
        std::vector<u8> pixels(size_t(width) * height * 4);
        ImageUtils::DecompressPVR(data, u32(size), width, height, pixels.data());
    }
    return 0;
}
