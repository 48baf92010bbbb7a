// Reads arbitrary bytes as a pixel map file ("pmp"): the engine file header,
// then the body of flags and size, as GFXPixelMap::Load reads a file it
// opened. Whatever the bytes, the reader stays inside the data; a map it
// read is written, read back and written again, and both writings are the
// same bytes. No device is installed, so every size is refused by the
// texture: the map then keeps the file's size without pixels, and neither
// locking nor reading a pixel may reach memory it does not have.
//
// The seeds in fuzz/corpus/pixel_map are written by the map's own saver
// through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

bool ReadMap(GFXPixelMap* map, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    const bool read = map->LoadContent(in);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    return read;
}

void WriteMap(const GFXPixelMap* map, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, GFXPixelMap::kFileVersion);
    map->SaveContent(out);
    out.Rewind();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static ResourceFactory* factory = new ResourceFactory;  // kept to the end: the engine's statics outlive the runs
    Kernel::GetInstance()->pResourceFactory = factory;
    FuzzFile file(data, static_cast<u32>(size));
    GFXPixelMap* map = nullptr;
    if (!GFXPixelMap::Create(map)) return 0;
    if (ReadMap(map, file)) {
        Check(!map->Lock());
        GFXColor colour = 0;
        Check(!map->GetPixel(0, 0, colour));
        Check(!map->CreateBrushFromRectangle(String("b"), 0, 0, 65535, 65535));
        FuzzFile first;
        WriteMap(map, first);
        GFXPixelMap* copy = nullptr;
        if (GFXPixelMap::Create(copy)) {
            Check(ReadMap(copy, first));
            Check(copy->GetWidth() == map->GetWidth() && copy->GetHeight() == map->GetHeight());
            FuzzFile second;
            WriteMap(copy, second);
            Check(SameBytes(first, second));
            copy->Release();
        }
    }
    map->Release();
    return 0;
}
