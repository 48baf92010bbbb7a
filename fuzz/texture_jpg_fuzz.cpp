// The JPG texture reader over outside bytes: the header probe, the decoder thread and its completion.

#include <chrono>
#include <thread>

#include "EngineCore/LowLevel/Core/String.h"
#include "fuzz/TextureFuzz.h"

using namespace Veltane::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = TextureFuzz::Setup("jpg");
    if (!TextureFuzz::WriteInput(path, data, size)) return 0;
    GFXTexture* texture = TextureFuzz::NewTexture();
    if (texture->CreateFromFileJPG(String(path.c_str()))) {
        while (!texture->FinishLoading()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    texture->Release();
    return 0;
}
