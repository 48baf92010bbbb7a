#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// How strongly a layer or geometry modifier acts on one chunk: a square grid of bytes over the chunk, 0 no effect,
// 255 full effect; cell (i, j), i the first coordinate, is byte j × size + i. Size 0 holds no bytes and stands for
// full effect everywhere.
class TerrainMaskMap {
public:
    // Size 0: full effect.
    TerrainMaskMap() : iSize(0) {}
    // Copies the size and the bytes.
    TerrainMaskMap(const TerrainMaskMap& other) : iSize(0) { *this = other; }
    // Without memory for the bytes the copy is left as it was.
    TerrainMaskMap& operator=(const TerrainMaskMap& other) {
        if (aValues.Copy(other.aValues)) iSize = other.iSize;
        return *this;
    }

    // Gives the map n × n cells, all 0 (nothing for the current size); false, with size 0 and no bytes, when
    // memory is short.
    bool SetSize(u8 size);
    // Returns the bilinear value (0 to 1) at chunk coordinates (u, v), clamped into 0..1; 1.0 for size 0.
    float GetInterpolatedValue(float u, float v) const;
    // Reads a mask record; false, with a logged error and size 0, when the record is cut short or memory is short
    // (the record's bytes are consumed as far as the file holds them).
    bool Load(File& file);
    // Writes a mask record, first collapsing a map that is full everywhere to size 0; true.
    bool Save(File& file);

    // The chunk list of a layer or geometry modifier: 16-bit count, then each chunk's 16-bit index, each followed by
    // its mask record when `withMasks`. Reading appends to `chunks` and `masks` (a default mask for a record without
    // masks); a chunk named twice keeps its first entry, the repeat's mask being read past. False, logged, when the
    // count runs past the bytes or a mask record is cut short (the entries read whole stay).
    static bool LoadChunkList(File& file, bool withMasks, Array<u32, 22>& chunks,
                              IntegerHashTable<TerrainMaskMap, 22>& masks);
    // Writes the chunk list in that form, with masks; a chunk without mask is written fully covered.
    static void SaveChunkList(File& file, const Array<u32, 22>& chunks, IntegerHashTable<TerrainMaskMap, 22>& masks);
    // Appends the chunk with a default mask; false when it is listed already or memory is short (nothing changed).
    static bool AddChunk(Array<u32, 22>& chunks, IntegerHashTable<TerrainMaskMap, 22>& masks, u32 chunk);
    // Removes the chunk's first place in the list and its mask, each when present.
    static void RemoveChunk(Array<u32, 22>& chunks, IntegerHashTable<TerrainMaskMap, 22>& masks, u32 chunk);

    // Returns the cells per side.
    u8 GetSize() const { return iSize; }
    // Returns the cells, row after row, for painting; size² bytes.
    u8* GetValues() { return aValues.GetData(); }
    const u8* GetValues() const { return aValues.GetData(); }

private:
    u8 iSize;
    Array<u8, 22> aValues;
};

}  // namespace EngineCore
}  // namespace Veltane
