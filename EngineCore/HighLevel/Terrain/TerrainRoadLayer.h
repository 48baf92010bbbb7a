#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class File;
class RefCounter;

// A named set of roads over a terrain, each a Catmull-Rom curve through its control points, with an inner and an
// outer width. Authoring data: nothing draws it, and the terrain's closest-road search is its one reader. Held by
// value in the terrain's array and moved bitwise.
class TerrainRoadLayer {
public:
    // FindClosestRoad passes over a layer with this flag.
    static constexpr u8 kFlagNotSearched = 0x02;

    // White, widths 2 and 8, no roads.
    TerrainRoadLayer();
    // Releases the two texture references; curves, indices and names go with their members.
    ~TerrainRoadLayer();

    // Writes the layer record: counts in 16 bits, indices as their low 16 bits; true (the terrain checks the counts
    // first).
    bool Save(File& file);
    // Reads a layer record of terrain section `version` into this new layer; every curve becomes a Catmull-Rom
    // curve whatever type it was stored with. False when a count runs past the bytes or the record past the data
    // (what was read stays).
    bool Load(File& file, u8 version);
    // Returns the fewest bytes a layer record of that version takes.
    static u32 GetLeastRecordSize(u8 version);

    u8 iFirstByte;                 // kept as read, meaning nothing here
    u8 iFlags;
    String oFirstMapName;          // kept as read
    String oSecondMapName;         // kept as read
    RefCounter* apMapTextures[2];  // one reference each, or null; nothing in the system fills them
    GFXColor iColor;
    float fValue;                  // kept as read
    float fInnerWidth;
    float fOuterWidth;
    Array<Curve3, 22> aCurves;     // the roads
    Array<u32, 22> aIndices;       // kept as read, stored in 16 bits
    String oName;

private:
    TerrainRoadLayer(const TerrainRoadLayer&) = delete;
    TerrainRoadLayer& operator=(const TerrainRoadLayer&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
