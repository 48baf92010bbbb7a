// Reads arbitrary bytes as a whole render map file: the engine file header,
// then the flags and the desired size, as GFXRenderMap::Load reads a file it
// opened. Whatever the bytes, the reader stays inside the data and a refused
// file leaves the map as it was; a map it read is written, read back and
// written again, and both writings are the same bytes.
//
// No resource factory is installed, so the map makes no texture.
//
// The seeds in fuzz/corpus/render_map are written by GFXRenderMap::SaveContent
// through fuzz/make_fuzz_corpus.cpp.

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "fuzz/GameFileFuzz.h"

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

GFXRenderMap* NewMap() {
    GFXRenderMap* map = nullptr;
    if (!GFXRenderMap::Create(map)) __builtin_trap();
    return map;
}

bool ReadMap(GFXRenderMap* map, FuzzFile& in) {
    u8 kind = 0;
    u8 version = 0;
    if (!Resource::ReadFileHeader(in, kind, version)) return false;
    return map->LoadContent(in);
}

void WriteMap(const GFXRenderMap* map, FuzzFile& out) {
    Resource::WriteFileHeader(out, Resource::kHeaderKindX, GFXRenderMap::kFileVersion);
    map->SaveContent(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile in(data, static_cast<u32>(size));
    GFXRenderMap* map = NewMap();
    const bool loaded = ReadMap(map, in);
    Check(in.GetCursor() <= in.GetStream().GetSize());
    if (!loaded) {
        Check(map->GetRenderMapFlags() == 0);
        Check(map->GetDesiredWidth() == GFXRenderMap::kDefaultDesiredSide);
    } else {
        FuzzFile first;
        WriteMap(map, first);
        first.Rewind();
        GFXRenderMap* again = NewMap();
        Check(ReadMap(again, first));
        FuzzFile second;
        WriteMap(again, second);
        Check(SameBytes(first, second));
        again->Release();
    }
    map->Release();
    return 0;
}
