// The TGA texture reader over outside bytes: header checks, decoding, resampling and the mip chain.

#include "EngineCore/LowLevel/Core/String.h"
#include "fuzz/TextureFuzz.h"

using namespace Veltane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = TextureFuzz::Setup("tga");
    if (!TextureFuzz::WriteInput(path, data, size)) return 0;
    GFXTexture* texture = TextureFuzz::NewTexture();
    texture->CreateFromFileTGA(String(path.c_str()));
    texture->Release();
    return 0;
}
