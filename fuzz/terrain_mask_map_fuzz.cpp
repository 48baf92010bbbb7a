// Terrain mask records: arbitrary bytes read as a sequence of mask records,
// as layer and modifier records carry them. Whatever the bytes, the reader
// stays inside the data, a map it loaded holds exactly size² cells that its
// lookups read inside, and a loaded map is written and read back to the same
// size and cells.
// The seeds in fuzz/corpus/terrain_mask_map are written by
// TerrainMaskMap::Save through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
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
    for (int record = 0; record < 8; ++record) {
        TerrainMaskMap map;
        const bool loaded = map.Load(file);
        Check(file.GetCursor() <= size);
        map.GetInterpolatedValue(-2.0f, 0.5f);
        map.GetInterpolatedValue(0.999f, 3.0f);
        if (!loaded) break;
        const u32 cells = static_cast<u32>(map.GetSize()) * map.GetSize();
        TerrainMaskMap copy = map;
        FuzzFile saved;
        map.Save(saved);
        saved.Rewind();
        TerrainMaskMap again;
        Check(again.Load(saved));
        Check(again.GetSize() == map.GetSize());
        Check(cells == 0 || map.GetSize() == 0 || std::memcmp(again.GetValues(), copy.GetValues(), cells) == 0);
    }
    return 0;
}
