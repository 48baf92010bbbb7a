// Height map files: arbitrary bytes read as the part of an "hmp" file after
// its header. Whatever the bytes, the reader stays inside the data, reserves
// nothing the data cannot fill, and a map it loaded holds exactly width ×
// height values, which its lookups read inside; such a map is written and
// read back to the same bytes.
// The seeds in fuzz/corpus/terrain_height_map are written by
// TerrainHeightMap::SaveContent through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    FuzzFile file(data, static_cast<u32>(size));
    TerrainHeightMap* map = nullptr;
    if (!TerrainHeightMap::Create(map)) return 0;
    const bool loaded = map->LoadContent(file);
    Check(file.GetCursor() <= size);
    Check(!loaded || map->GetValues().GetCount() == static_cast<u32>(map->GetWidth()) * map->GetHeight());
    map->GetInterpolatedValue(0.999f, 0.5f);
    map->GetInterpolatedValue(-1.0f, 2.0f);
    if (loaded) {
        FuzzFile saved;
        map->SaveContent(saved);
        saved.Rewind();
        TerrainHeightMap* again = nullptr;
        if (TerrainHeightMap::Create(again)) {
            Check(again->LoadContent(saved));
            Check(again->GetValues().GetCount() == map->GetValues().GetCount());
            FuzzFile second;
            again->SaveContent(second);
            Check(second.GetStream().GetSize() == saved.GetStream().GetSize() &&
                  std::memcmp(second.GetStream().GetData(), saved.GetStream().GetData(), saved.GetStream().GetSize()) == 0);
            again->Release();
        }
    }
    map->Release();
    return 0;
}
