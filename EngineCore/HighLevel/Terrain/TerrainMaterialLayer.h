#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class File;
class RefCounter;

// A surface material of a terrain: authoring data naming the maps it paints, their tiling and blend, the parameters
// its painting was made with, and a mask per chunk it covers. Drawing reads none of it: the chunks carry baked
// textures. Held by value in the terrain's array and moved bitwise; the terrain keeps the chunks' material tables
// matching the chunk lists.
class TerrainMaterialLayer {
public:
    // Flag bits; the others are kept as read.
    static constexpr u8 kFlagUseTerrainUVSpace = 0x04;
    static constexpr u8 kFlagDisappearUnderRoads = 0x08;

    // White, unit tiling, the full slope and height ranges, no chunks.
    TerrainMaterialLayer();
    // Releases the two resource references; the names, chunk list and masks go with their members.
    ~TerrainMaterialLayer();

    // Writes the layer record, each chunk of the list followed by its mask (a full mask as one byte); true.
    bool Save(File& file);
    // Reads a layer record of terrain section `version` into this new layer, each field as far as the version holds
    // it. A chunk named twice keeps its first entry: the repeat's mask is read past. False when the record runs past
    // the data (what was read stays).
    bool Load(File& file, u8 version);
    // Returns the fewest bytes a layer record of that version takes.
    static u32 GetLeastRecordSize(u8 version);

    u8 iFirstByte;               // kept as read, meaning nothing here
    u8 iFlags;
    u8 iOperator;                // a Terrain::Operator, kept as read
    String oAlbedoMapName;       // texture painted by the layer; empty for none
    String oNormalMapName;       // normal map of the layer; empty for none
    RefCounter* apResources[2];  // one reference each, or null; nothing here fills them and they are not stored
    GFXColor iColor;
    Vector2 vUVOffset;
    Vector2 vUVScale;
    float fSoftness;
    float afHeightRange[4];
    float afSlopeRange[4];
    u16 iRelaxingIterations;
    Array<u32, 22> aChunks;                    // the chunks covered, in the order of addition, each once
    IntegerHashTable<TerrainMaskMap, 22> oMasks;  // one per chunk of the list
    String oName;

private:
    TerrainMaterialLayer(const TerrainMaterialLayer&) = delete;
    TerrainMaterialLayer& operator=(const TerrainMaterialLayer&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
