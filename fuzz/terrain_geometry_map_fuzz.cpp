// Terrain geometry map records: arbitrary bytes read as one record, as each
// chunk record of a scene's terrain carries it. Whatever the bytes, the reader
// stays inside the data, and a map it loaded holds exactly N × N samples, so
// that every lookup stays inside them; such a map is written and read back
// whole, and written again. (Quantising a decoded height again may move it by
// a step, so the two writings are not compared byte for byte.)
// The seeds in fuzz/corpus/terrain_geometry_map are written by
// TerrainGeometryMap::Save through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    FuzzFile file(data, static_cast<u32>(size));
    TerrainGeometryMap map;
    const bool loaded = map.Load(file);
    const u32 n = map.GetSize();
    Check(map.GetSamples().GetCount() == n * n);
    Check(file.GetCursor() <= size);
    map.GetInterpolatedHeight(1.0f, 1.0f);
    map.GetInterpolatedNormal(0.5f, 0.25f);
    if (!loaded) return 0;
    map.ComputeNormals(false);
    FuzzFile first;
    map.Save(first);
    first.Rewind();
    TerrainGeometryMap again;
    Check(again.Load(first));
    Check(again.GetSize() == n);
    FuzzFile second;
    again.Save(second);
    Check(again.GetSamples().GetCount() == n * n);
    return 0;
}
