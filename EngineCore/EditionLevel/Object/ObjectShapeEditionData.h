#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// The editor's settings of a shape object: its levels of detail, each a
// screen size and a factor, and its custom lightmap texture coordinates and
// size. Kept inside the object's edition record, which owns it.
class ObjectShapeEditionData {
public:
    // Version of the record this build writes.
    static constexpr u8 kVersion = 3;
    // The most levels a record holds: their count is a byte wherever it is set or stored.
    static constexpr u32 kMaxLODCount = 255;
    // Screen size and factor of a level added by SetLODCount.
    static constexpr u8 kDefaultLODScreenSize = 127;
    static constexpr u8 kDefaultLODFactor = 127;
    // Flag bit: the shape uses custom lightmap texture coordinates. The other bits are kept as they come.
    static constexpr u32 kFlagCustomLightmapTexCoords = 0x1;

    // One level of detail.
    struct LOD {
        u8 iScreenSize;
        u8 iFactor;
    };

    // No flags, no levels, a lightmap of 0 by 0.
    ObjectShapeEditionData();
    // Frees the levels.
    ~ObjectShapeEditionData();

    // Returns whether the shape uses custom lightmap texture coordinates.
    bool UseCustomLightmapTexCoords() const { return (iFlags & kFlagCustomLightmapTexCoords) != 0; }
    // Sets or clears the custom lightmap texture coordinates bit, keeping the other bits.
    void SetCustomLightmapTexCoords(bool use);
    // Returns all the flag bits.
    u32 GetFlags() const { return iFlags; }
    // Returns the custom lightmap width.
    u16 GetCustomLightmapWidth() const { return iCustomLightmapWidth; }
    // Returns the custom lightmap height.
    u16 GetCustomLightmapHeight() const { return iCustomLightmapHeight; }
    // Sets the custom lightmap width.
    void SetCustomLightmapWidth(u16 width) { iCustomLightmapWidth = width; }
    // Sets the custom lightmap height.
    void SetCustomLightmapHeight(u16 height) { iCustomLightmapHeight = height; }

    // Returns the number of levels.
    u32 GetLODCount() const { return aLODs.GetCount(); }
    // Returns the screen size of the level at an index below the count.
    u8 GetLODScreenSizeAt(u32 index) const { return aLODs[index].iScreenSize; }
    // Returns the factor of the level at an index below the count.
    u8 GetLODFactorAt(u32 index) const { return aLODs[index].iFactor; }
    // Appends default levels or drops the last ones until there are `count` (the storage stays).
    void SetLODCount(u8 count);
    // Sets the screen size of the level at the index; nothing at or beyond the count.
    void SetLODScreenSizeAt(u8 index, u8 screenSize);
    // Sets the factor of the level at the index; nothing at or beyond the count.
    void SetLODFactorAt(u8 index, u8 factor);

    // Writes the record at the cursor, always in the current version; true.
    bool Save(File& file) const;
    // Reads a record at the cursor, appending its levels to those held (at most kMaxLODCount in all); a version
    // above the current one is read as the current one. False when the record does not fit the bytes left of
    // the open section; the fields read before stay.
    bool Load(File& file);
    // Takes copies of the other record's levels, flags and lightmap size; true.
    bool Copy(const ObjectShapeEditionData& other);

private:
    ObjectShapeEditionData(const ObjectShapeEditionData&) = delete;
    ObjectShapeEditionData& operator=(const ObjectShapeEditionData&) = delete;

    u32 iFlags;                  // kFlagCustomLightmapTexCoords and bits kept as they come
    Array<LOD> aLODs;            // at most kMaxLODCount
    u16 iCustomLightmapWidth;
    u16 iCustomLightmapHeight;
};

}  // namespace EngineCore
}  // namespace Veltane
