#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;

// A height map resource ("hmp" files under "HeightMaps/"): a grid of width × height float values, value (x, y) at
// x + y × width, that terrain geometry modifiers reference.
class TerrainHeightMap : public Resource {
public:
    // The file version this system writes.
    static constexpr u8 kFileVersion = 0;

    // Allocates an empty height map with one reference; false, with a null pointer, when memory is short.
    static bool Create(TerrainHeightMap*& resource);
    // Frees the values.
    ~TerrainHeightMap() override;

    // Reads the resource's file; false, logged, when it cannot be opened or its values do not match its size.
    bool Load() override;
    // Empties the values and reads the file again.
    bool Reload() override;
    // Writes the resource's file; false when it cannot be written.
    bool Save() override;
    // Reads the part after the file header into the map (emptied first); false, logged, with an empty map, when
    // the value count is not width × height or runs past the file.
    bool LoadContent(File& file);
    // Writes the part after the file header.
    void SaveContent(File& file) const;

    // Gives the map width × height values of undefined content (nothing for the current size); false, with no
    // values and the old size, when memory is short.
    bool SetSize(u16 width, u16 height);
    // Stores the unit size; true.
    bool SetUnitSize(u16 unitSize) {
        iUnitSize = unitSize;
        return true;
    }
    // Stores value (x, y); nothing outside the grid.
    void SetValue(u16 x, u16 y, float value);
    // Gives every value that value.
    void Clear(float value);
    // Gives the smallest value (3.4028235e38 without values) and the largest (at least 1.1754944e-38).
    void FindValueRange(float& minimum, float& maximum) const;
    // Returns the bilinear value at column fraction u and row fraction v (0 to 1, clamped); 1.0 for a map without
    // values.
    float GetInterpolatedValue(float u, float v) const;

    // Returns the number of values per row.
    u16 GetWidth() const { return iWidth; }
    // Returns the number of rows.
    u16 GetHeight() const { return iHeight; }
    // Returns the unit size.
    u16 GetUnitSize() const { return iUnitSize; }
    // Returns value (x, y); both must lie inside the grid.
    float GetValue(u16 x, u16 y) const { return aValues[x + static_cast<u32>(y) * iWidth]; }
    // Returns the values, in element order.
    const Array<float, 22>& GetValues() const { return aValues; }

    u8 iFirstOption;    // stored and written back without meaning
    u8 iSecondOption;   // stored and written back without meaning

protected:
    // An empty resource of its type, which can be saved.
    TerrainHeightMap();

private:
    // Returns whether the map holds values to look up: a map with one side 0 holds none.
    bool HasValues() const { return iWidth != 0 && iHeight != 0 && aValues.GetCount() != 0; }

    u16 iWidth;
    u16 iHeight;
    u16 iUnitSize;
    Array<float, 22> aValues;
};

}  // namespace EngineCore
}  // namespace Veltane
