// Reads arbitrary bytes as the texture file of a pixel map brush: the first
// byte picks the extension (modulo 5: tga, jpg, dds, pvr, ddz), the rest is
// written as the only texture file of the work folder, and
// GFXPixelMap::CreateBrushFromTexture makes a brush from it through the
// image header readers and decoders. Whatever the bytes, no decoder reads or
// writes outside its buffers, and a brush that was made holds exactly its
// width × height pixels, its sides within the reader's bound.
//
// The seeds in fuzz/corpus/pixel_map_brush are written by the engine's image
// writers through fuzz/make_fuzz_corpus.cpp.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/FuzzWorkFolder.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/TextureFuzz.h"

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;

namespace {

const char* const kExtensions[] = {"tga", "jpg", "dds", "pvr", "ddz"};
const size_t kExtensionCount = sizeof(kExtensions) / sizeof(*kExtensions);

// The work folder's texture folder, made once in a fresh folder.
const std::string& TextureFolder() {
    static std::string textures;
    if (!textures.empty()) return textures;
    const std::string work = FuzzWorkFolder::Make("brush-fuzz") + "/";
    Kernel::GetInstance()->SetWorkPath(String(work.c_str()));
    Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
    textures = work + ResourceFactory::kResourcesRoot;
    mkdir(textures.c_str(), 0700);
    textures += ResourceFactory::GetTypeFolder(Resource::kTypeTexture);
    mkdir(textures.c_str(), 0700);
    return textures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const std::string& folder = TextureFolder();
    static ResourceFactory* factory = new ResourceFactory;  // kept to the end: the engine's statics outlive the runs
    Kernel::GetInstance()->pResourceFactory = factory;
    for (const char* extension : kExtensions) unlink((folder + "brush." + extension).c_str());
    if (!TextureFuzz::WriteInput(folder + "brush." + kExtensions[data[0] % kExtensionCount], data + 1, size - 1))
        return 0;

    GFXPixelMap* map = nullptr;
    if (!GFXPixelMap::Create(map)) return 0;
    if (map->CreateBrushFromTexture(String("b"), String("brush"))) {
        const GFXPixelMap::Brush* brush = map->GetBrush(String("b"));
        Check(brush && brush->iWidth >= 1 && brush->iHeight >= 1 && brush->iWidth <= GFXPixelMap::kMaxBrushFileSide &&
              brush->iHeight <= GFXPixelMap::kMaxBrushFileSide &&
              brush->aPixels.GetCount() == u32(brush->iWidth) * brush->iHeight * 4);
    }
    map->Release();
    return 0;
}
