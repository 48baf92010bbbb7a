#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXMesh;
class Object;

// One square cell of a terrain's grid: its geometry map, its baked texture names, the scene object it is drawn and
// collided through, and its per-layer tables. Held by value in the terrain's chunk array.
class TerrainChunk {
public:
    // Flag bits.
    static constexpr u32 kFlagGeometryModified = 0x02;
    static constexpr u32 kFlagAlbedoMapModified = 0x04;
    static constexpr u32 kFlagNormalMapModified = 0x08;
    static constexpr u32 kFlagLightMapModified = 0x10;
    // The modified bits, cleared on load.
    static constexpr u32 kFlagsModified =
        kFlagGeometryModified | kFlagAlbedoMapModified | kFlagNormalMapModified | kFlagLightMapModified;

    // One vegetation instance placed on the chunk.
    struct EntityAnchor {
        Vector3 vPosition;   // relative to the chunk's position
        s8 aXAxis[3];        // instance axes, each component × 127
        s8 aYAxis[3];
        s8 aZAxis[3];
        u8 aSpare[3];
        GFXColor iColor;     // its alpha byte holds the instance scale × 255
        float fSortKey;      // squared distance to the camera at the last sort
    };
    // The anchors of one vegetation layer on the chunk.
    struct VegetationInfos {
        VegetationInfos() {}
        VegetationInfos(const VegetationInfos& other) : vLastSortPosition(other.vLastSortPosition) {
            aAnchors.Copy(other.aAnchors);
        }
        VegetationInfos& operator=(const VegetationInfos& other) {
            vLastSortPosition = other.vLastSortPosition;
            aAnchors.Copy(other.aAnchors);
            return *this;
        }
        Vector3 vLastSortPosition;           // camera position of the last sort
        Array<EntityAnchor, 22> aAnchors;
    };
    // Presence of an entry records that the material layer influences the chunk.
    typedef u8 MaterialInfos;
    // A camera near the chunk re-sorts once it has moved more than 0.01 across; a far one once it has turned by
    // more than about 25.8 degrees seen from the chunk or moved farther than the chunk's diagonal.
    static constexpr float kNearSortMove = 0.0001f;
    static constexpr float kFarSortTurn = 0.9f;
    static constexpr float kMinSortDirection = 1e-10f;

    // Flags 0, no object, an empty map and names; the box is set by the terrain.
    TerrainChunk();
    // Releases the object and frees the tables, names and map.
    ~TerrainChunk();

    // Assigns the baked albedo texture name.
    void SetAlbedoTextureName(const String& name) { oAlbedoTextureName = name; }
    // Assigns the baked normal texture name.
    void SetNormalTextureName(const String& name) { oNormalTextureName = name; }
    // Assigns the baked light texture name.
    void SetLightTextureName(const String& name) { oLightTextureName = name; }
    // Sets or clears the geometry-modified flag.
    void SetGeometryModified(bool on) { SetFlag(kFlagGeometryModified, on); }
    // Sets or clears the albedo-map-modified flag.
    void SetAlbedoMapModified(bool on) { SetFlag(kFlagAlbedoMapModified, on); }
    // Sets or clears the normal-map-modified flag.
    void SetNormalMapModified(bool on) { SetFlag(kFlagNormalMapModified, on); }
    // Sets or clears the light-map-modified flag.
    void SetLightMapModified(bool on) { SetFlag(kFlagLightMapModified, on); }
    // Gives the object an instance of the mesh with a temporary shadow-casting and -receiving material.
    void SetMesh(GFXMesh* mesh);

    // Re-sorts the anchors of the vegetation table's entry at that position (not a layer index) farthest first
    // from the camera, unless the camera moved too little since the last sort.
    void UpdateVegetationLayer(const Vector3& camera, u32 entry);
    // Orders two anchors by their sort keys farthest first: -1, 1 or 0 as Terrain::ChunkSortFunc.
    static int VegetationAnchorSortFunc(const void* a, const void* b);

    // Writes the chunk record (quantising the geometry map's heights in memory); false when a write was lost.
    bool Save(File& file);
    // Reads a chunk record of terrain section `version` into this chunk, fresh from Terrain::AddChunk. False when
    // a count runs past the section's bytes or the data ends (the caller logs and drops the chunk). A vegetation
    // key met twice keeps its first entry: the repeat's anchors are read past.
    bool Load(File& file, u8 version);
    // Returns the fewest bytes a chunk record of that version takes.
    static u32 GetLeastRecordSize(u8 version);

    u32 iFlags;
    Box oBoundingBox;                  // world box; its y range is the map's height range
    Object* pObject;                   // one reference held
    TerrainGeometryMap oGeometryMap;
    String oAlbedoTextureName;
    String oNormalTextureName;
    String oLightTextureName;
    IntegerHashTable<VegetationInfos, 22> oVegetationTable;  // keyed by vegetation layer index
    IntegerHashTable<MaterialInfos, 22> oMaterialTable;      // keyed by material layer index

private:
    TerrainChunk(const TerrainChunk&) = delete;
    TerrainChunk& operator=(const TerrainChunk&) = delete;

    void SetFlag(u32 bit, bool on) {
        if (on) iFlags |= bit;
        else iFlags &= ~bit;
    }
};

}  // namespace EngineCore
}  // namespace Veltane
