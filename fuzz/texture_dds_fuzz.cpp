// The DDS and DDZ texture readers (the magic picks one) and the DDS decoder over outside bytes.

#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "fuzz/TextureFuzz.h"

using namespace Veltane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const std::string& path = TextureFuzz::Setup("dds");
    if (!TextureFuzz::WriteInput(path, data, size)) return 0;
    GFXTexture* texture = TextureFuzz::NewTexture();
    const String name(path.c_str());
    if (size >= 4 && data[2] == 'Z') {
        texture->CreateFromFileDDZ(name);
    } else {
        texture->CreateFromFileDDS(name);
    }
    texture->Release();

    u32 width, height, bytesPerPixel;
    if (ImageUtils::ReadHeaderInfosDDS(data, u32(size), width, height, bytesPerPixel) &&
        uint64_t(width) * height <= uint64_t(TextureFuzz::kMaxTextureSize) * TextureFuzz::kMaxTextureSize) {
        // Exactly the bytes the decoder may write.
        std::vector<u8> pixels(size_t(width) * height * bytesPerPixel);
        ImageUtils::DecompressDDS(data, u32(size), width, height, pixels.data());
    }
    return 0;
}
