#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const u8 kFullEffect = 255;
const float kByteToUnit = 0.003921569f;

// The first cell of a scaled coordinate and the weight of the next, within n cells: below 0 the first cell holds,
// from the last cell on the last cell holds.
void Cells(float scaled, u32 n, u32& first, u32& next, float& weight) {
    if (!(scaled > 0.0f)) {
        first = 0;
        weight = 0.0f;
    } else {
        first = scaled >= static_cast<float>(n - 1) ? n - 1 : static_cast<u32>(scaled);
        weight = scaled - static_cast<float>(first);
    }
    next = first + 1 < n ? first + 1 : first;
    if (next == first) weight = 1.0f;
}

}  // namespace

bool TerrainMaskMap::SetSize(u8 size) {
    if (size == iSize) return true;
    aValues.RemoveAll(false);
    const u32 count = static_cast<u32>(size) * size;
    if (count > aValues.GetCapacity()) {
        aValues.RemoveAll(true);
        if (!aValues.Grow(count)) {
            // Without bytes the map must not claim cells: it stands for full effect again.
            iSize = 0;
            return false;
        }
    }
    aValues.AddEmpty(count, false);
    if (count) std::memset(aValues.GetData(), 0, count);
    iSize = size;
    return true;
}

float TerrainMaskMap::GetInterpolatedValue(float u, float v) const {
    if (iSize == 0) return 1.0f;
    const u32 n = iSize;
    u32 i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    float wu = 0.0f, wv = 0.0f;
    Cells(n * u, n, i0, i1, wu);
    Cells(n * v, n, j0, j1, wv);
    auto b = [&](u32 i, u32 j) { return static_cast<float>(aValues[j * n + i]); };
    return ((b(i0, j0) * (1.0f - wu) + b(i1, j0) * wu) * (1.0f - wv) + (b(i0, j1) * (1.0f - wu) + b(i1, j1) * wu) * wv) *
           kByteToUnit;
}

bool TerrainMaskMap::Load(File& file) {
    u8 size = 0;
    file >> size;
    if (file.HasReadError()) {
        Log::Error(kLogCategoryLoadSave, "Terrain mask record cut short");
        SetSize(0);
        return false;
    }
    const u32 count = static_cast<u32>(size) * size;
    if (!SetSize(size)) {
        // The record's bytes are passed over so that the section goes on with what follows.
        file.SkipBytes(count);
        Log::ErrorF(kLogCategoryLoadSave, "Not enough memory for a terrain mask of %u cells", count);
        return false;
    }
    if (count == 0) return true;
    file.ReadBuffer(aValues.GetData(), 1, count);
    if (file.HasReadError()) {
        Log::Error(kLogCategoryLoadSave, "Terrain mask record cut short");
        SetSize(0);
        return false;
    }
    return true;
}

bool TerrainMaskMap::Save(File& file) {
    bool full = true;
    for (u32 i = 0; i < aValues.GetCount() && full; ++i) full = aValues[i] == kFullEffect;
    if (iSize != 0 && full) {
        aValues.RemoveAll(true);
        iSize = 0;
    }
    file << iSize;
    if (iSize) file.WriteBuffer(aValues.GetData(), 1, aValues.GetCount());
    return true;
}

bool TerrainMaskMap::LoadChunkList(File& file, bool withMasks, Array<u32, 22>& chunks,
                                   IntegerHashTable<TerrainMaskMap, 22>& masks) {
    const u32 entryBytes = 2 + (withMasks ? 1 : 0);
    u16 count = 0;
    file >> count;
    if (file.HasReadError() || static_cast<u64>(count) * entryBytes > file.GetReadableSize()) {
        Log::Error(kLogCategoryLoadSave, "Terrain chunk list runs past its record");
        return false;
    }
    for (u32 e = 0; e < count; ++e) {
        u16 chunk = 0;
        file >> chunk;
        if (file.HasReadError()) return false;
        // A repeat has no mask of its own: its record is read into one that is thrown away.
        const bool added = AddChunk(chunks, masks, chunk);
        TerrainMaskMap discarded;
        TerrainMaskMap* mask = added ? masks.Get(chunk) : &discarded;
        if (withMasks && !mask->Load(file)) return false;
    }
    return true;
}

void TerrainMaskMap::SaveChunkList(File& file, const Array<u32, 22>& chunks,
                                   IntegerHashTable<TerrainMaskMap, 22>& masks) {
    file << static_cast<u16>(chunks.GetCount());
    for (u32 e = 0; e < chunks.GetCount(); ++e) {
        file << static_cast<u16>(chunks[e]);
        TerrainMaskMap full;
        TerrainMaskMap* mask = masks.Get(chunks[e]);
        (mask ? *mask : full).Save(file);
    }
}

bool TerrainMaskMap::AddChunk(Array<u32, 22>& chunks, IntegerHashTable<TerrainMaskMap, 22>& masks, u32 chunk) {
    // The masks hold exactly the listed chunks, so the table answers for the list.
    if (masks.Get(chunk)) return false;
    if (chunks.Add(chunk) == Array<u32, 22>::kInvalidIndex) return false;
    if (masks.AddEmpty(chunk)) return true;
    chunks.RemoveAt(chunks.GetCount() - 1, 1);
    return false;
}

void TerrainMaskMap::RemoveChunk(Array<u32, 22>& chunks, IntegerHashTable<TerrainMaskMap, 22>& masks, u32 chunk) {
    for (u32 e = 0; e < chunks.GetCount(); ++e) {
        if (chunks[e] != chunk) continue;
        chunks.RemoveAt(e, 1);
        break;
    }
    masks.Remove(chunk);
}

}  // namespace EngineCore
}  // namespace Veltane
