#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXTexture;
class ObjectModel;

// A vegetation layer of a terrain: grass drawn as textured quads, or instances of an object model, placed on the
// anchors the covered chunks hold under the layer's index. Density, ranges and mixes are authoring values, stored
// and never evaluated. Held by value in the terrain's array and moved bitwise.
class TerrainVegetationLayer {
public:
    // Grass drawn with a texture.
    static constexpr u8 kTypeGrass = 0;
    // Instances of an object model.
    static constexpr u8 kTypeMesh = 1;
    // Flag bits; the others are kept as read.
    static constexpr u8 kFlagHidden = 0x02;
    static constexpr u8 kFlagInReflections = 0x04;
    static constexpr u8 kFlagInRefractions = 0x08;

    // Grass without texture, grey, unit size, the default ranges and wind, no chunks.
    TerrainVegetationLayer();
    // Releases the grass texture and the mesh model; the rest goes with its members.
    ~TerrainVegetationLayer();

    // Holds the texture (null: none), releasing the one held; nothing when it holds it already.
    void SetGrassTexture(GFXTexture* texture);
    // Holds the model (null: none), releasing the one held; nothing when it holds it already.
    void SetMeshModel(ObjectModel* model);
    // Writes the layer record, each chunk of the list followed by its mask (a full mask as one byte); true.
    bool Save(File& file);
    // Reads a layer record of terrain section `version` into this new layer; a texture or model name is looked up
    // under the current pack name. A chunk named twice keeps its first entry: the repeat's mask is read past. False
    // when the record runs past the data (what was read stays).
    bool Load(File& file, u8 version);
    // Returns the fewest bytes a layer record of that version takes.
    static u32 GetLeastRecordSize(u8 version);

    u8 iType;                   // kTypeGrass, kTypeMesh, or another value kept as read (nothing drawn)
    u8 iFlags;
    u8 iGrassTextureFilteringMode;
    GFXTexture* pGrassTexture;  // one reference held, or null
    ObjectModel* pModel;        // one reference held, or null
    GFXColor iGrassColor;
    Vector2 vGrassSize;         // x scales an instance's X and Z axes, y its Y axis
    float fScaleRandomFactor;
    float fGrassViewDistance;
    float fGrassAlphaRef;
    float fGrassDensity;
    float afGrassSlopeRange[4];
    float fGrassWindAmplitude;
    float fGrassWindSpeed;
    Array<u32, 22> aChunks;                       // the chunks covered, in the order of addition, each once
    IntegerHashTable<TerrainMaskMap, 22> oMasks;  // one per chunk of the list
    float fGrassAlbedoMapMix;
    float fGrassLightMapMix;
    float afGrassHeightRange[4];
    u32 iMaxVisibleInstances;              // not stored
    Array<GFXEntityAnchor, 0> aInstances;  // this frame's instances, refilled by every update; not stored
    String oName;

private:
    // Takes the grass texture or the mesh model of that full name, as the type asks; null when there is none.
    void LoadReference(const String& name);

    TerrainVegetationLayer(const TerrainVegetationLayer&) = delete;
    TerrainVegetationLayer& operator=(const TerrainVegetationLayer&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
