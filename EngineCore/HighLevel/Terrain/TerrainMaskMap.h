#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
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
