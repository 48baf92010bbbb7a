#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class Frustum;
class GFXMesh;
class GFXTexture;
class Object;
class ObjectModel;
class Ray3;
class Scene;

// The terrain of a scene, owned by the scene: a regular grid of square chunks
// (index = column + row × count along X, columns along +X, rows along +Z),
// the authoring layers they were made from, the lighting colours and the
// chunk tree that picks the level of detail and answers the height queries.
class Terrain : public CategoryAllocated<0> {
public:
    // Flag bits of the terrain.
    static constexpr u32 kFlagDynShadowReceiver = 0x04;  // the active nodes receive dynamic shadows
    static constexpr u32 kFlagDynShadowCaster = 0x08;    // the active nodes cast dynamic shadows
    static constexpr u32 kFlagDynamicLighting = 0x10;
    static constexpr u32 kFlagBorderNormalsOnly = 0x40;
    static constexpr u32 kFlagNoChunkTreeNodeTextureNamesInSearch = 0x80;
    // The scene's dynamics manager builds collision geometry for the chunks.
    static constexpr u32 kFlagCollisions = 0x20;
    // The version of the terrain section this system writes; a newer one is read as this one.
    static constexpr u8 kSectionVersion = 36;

    // Parameters and resource slots of a geometry modifier.
    static constexpr u8 kGeometryModifierParameterCount = 8;
    static constexpr u8 kGeometryModifierResourceCount = 2;
    // A geometry modifier: an edited change to the terrain's shape, kept and saved but never applied here, with the
    // chunks it affects and a mask for each.
    struct GeometryModifier {
        GeometryModifier();
        u8 iOption;                   // stored without meaning
        u8 iType;
        u8 iOperatorType;
        float fAmount;
        float fSoftness;
        float fHeightMin;
        float fHeightMax;
        float fDotMin;
        float fDotMax;
        float afParameters[kGeometryModifierParameterCount];
        Resource* apResources[kGeometryModifierResourceCount];   // one reference each, or null
        Array<u32, 22> aAffectedChunks;                           // each chunk once, in the order of addition
        IntegerHashTable<TerrainMaskMap, 22> oChunkMasks;         // one mask per affected chunk
    };
    // The blend operator of a material layer: stored in one byte, written back unchanged, interpreted nowhere.
    enum Operator : u8 { kOperatorDefault = 0 };
    // The layer or curve FindClosestRoad answers when it finds nothing.
    static constexpr u32 kNoRoad = 0xFFFFFFFFu;
    // An entry of the visible chunk list.
    struct VisibleChunk {
        float fSquaredDistance;
        u32 iFlags;       // 2: the chunk's box lies wholly inside the view frustum
        u32 iChunkIndex;
    };

    // An empty terrain without scene: no chunks, default colours and settings.
    Terrain();
    // Removes the chunks, then the layers and modifiers, then frees the rest.
    virtual ~Terrain();

    // Links the terrain to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Reads the scene file's terrain section (the caller opened it) into this new terrain: chunks, modifiers,
    // layers, chunk tree and flags. False, logged, when a part was damaged: what was read whole is kept, and the
    // chunk tree is built from the chunks when its own record cannot be used.
    virtual bool Load(File& file);
    // Writes the terrain section inside the section the caller opened; false, logged, when a count or index does
    // not fit its 16 bits, a layer record cannot be written in this version, or a write was lost.
    virtual bool Save(File& file);
    // Write and read the chunks record in its section; false, logged, when a count does not fit or the section is
    // damaged (the chunks read whole are kept).
    bool SaveChunks(File& file);
    bool LoadChunks(File& file, u8 version);
    // Write and read the chunk tree record in its section; a record that cannot be read leaves the tree built
    // from the chunks, and false.
    bool SaveChunkTree(File& file);
    bool LoadChunkTree(File& file, u8 version);
    // Write and read the material layers record (the four lighting colours first), the vegetation layers record and
    // the road layers record, each in its section. Saving fails, logged, when a count or chunk index does not fit its
    // 16 bits. Loading reads into a terrain without layers of that kind and gives false, logged, when the section is
    // damaged (the layers read whole stay): entries naming a chunk that is not loaded are dropped, and so are the
    // chunks' vegetation entries whose key names no layer.
    bool SaveTerrainMaterialLayers(File& file);
    bool LoadTerrainMaterialLayers(File& file, u8 version);
    bool SaveTerrainVegetationLayers(File& file);
    bool LoadTerrainVegetationLayers(File& file, u8 version);
    bool SaveTerrainRoadLayers(File& file);
    bool LoadTerrainRoadLayers(File& file, u8 version);
    // Appends the resources of that type the terrain uses, each once; true when anything was appended.
    bool SearchReferencedResources(u32 type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipAuthoringSources) const;
    // Appends the object models of the mesh vegetation layers, each once, and the models they use; true when
    // anything was found.
    bool SearchReferencedObjectModels(u32 objectType, Array<ObjectModel*>& models) const;

    // Prepares the terrain for a view from the camera (null: nothing happens): the chunk tree picks the nodes to
    // draw, then every vegetation layer's instance list is refilled from the visible chunks, farthest first.
    virtual void Update(Object* camera);
    // Orders two visible chunk entries farthest first: -1 when the first is farther, 1 when nearer, 0 when equal;
    // a NaN distance counts as the farthest.
    static int ChunkSortFunc(const void* a, const void* b);
    // Give the ground height, normal or both under (x, z), bilinear inside its chunk; false, the outputs untouched,
    // when the point lies outside the terrain's box (bounds inclusive, y ignored). Particle updates call these from
    // the updater thread: they only read the chunks.
    bool GetHeight(float x, float z, float& height) const;
    bool GetNormal(float x, float z, Vector3& normal) const;
    virtual bool GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const;
    // Finds where the ray first meets the meshes of the nodes drawn now; `distance` (may be null) gets what the mesh
    // search reports for the nearest hit. False when nothing is hit.
    bool SearchNearestActiveNodeIntersection(const Ray3& ray, float* distance) const;
    // Appends `count` points of the circle on the ground (the centre's y where there is none); false, nothing
    // appended, for a count of 2 or less.
    bool SearchActiveNodeProjectedCirclePoints(const Vector3& centre, float radius, u32 count, Array<Vector3>& points);
    // Replaces the list by the four corners of the flat quad (x from centre[1] and size[1], z from centre[0] and
    // size[0]); true when the list holds them.
    bool ComputeSplatVertices(const Vector2& centre, const Vector2& size, float, Array<GFXVertexV1N1T2>& vertices);
    // Returns the chunk tree's loading progress, 0 to 1.
    float GetLoadingProgress() const { return oChunkTree.GetLoadingProgress(); }

    // Sets the URL the node textures are downloaded from, ending in "/" (empty: the pack).
    void SetDatasURL(const String& url);
    // Returns the URL the node textures are downloaded from, or an empty text for the pack.
    const String& GetDatasURL() const { return oDatasURL; }
    // Stores the threshold in the terrain and in the chunk tree.
    void SetNodeScreenSizeThreshold(float threshold);
    // Stores the cells per side of a chunk's node mesh.
    void SetChunkSize(u8 size) { iChunkSize = size; }
    // Stores the chunk texture size.
    void SetChunkTextureSize(u16 size) { iChunkTextureSize = size; }
    // Stores the texture filtering mode (0 nearest, 1 bilinear, 2 trilinear).
    void SetTextureFilteringMode(u8 mode) { iTextureFilteringMode = mode; }
    // Store the lighting colours.
    void SetMaterialEmissive(const GFXColor& color) { iMaterialEmissive = color; }
    void SetMaterialAmbient(const GFXColor& color) { iMaterialAmbient = color; }
    void SetMaterialDiffuse(const GFXColor& color) { iMaterialDiffuse = color; }
    void SetMaterialSpecular(const GFXColor& color) { iMaterialSpecular = color; }

    // Appends a chunk with flags 0, the box ±16 and a shape-and-collider object; `index` gets its index. False
    // when memory is short.
    bool AddChunk(u32& index);
    // Destroys the chunk and moves the later ones down one index.
    void RemoveChunkAt(u32 index);
    // Removes every chunk, the last first.
    void RemoveAllChunks();
    // Returns the number of chunks.
    u32 GetChunkCount() const { return aChunks.GetCount(); }
    // Returns chunk `index`; it must exist.
    TerrainChunk& GetChunkAt(u32 index) { return aChunks[index]; }
    const TerrainChunk& GetChunkAt(u32 index) const { return aChunks[index]; }
    // Replaces the chunk's box.
    void SetChunkBoundingBoxAt(u32 index, const Box& box);
    // Gives the chunk's object an instance of the mesh.
    void SetChunkMeshAt(u32 index, GFXMesh* mesh);
    // Sets the chunk object's global translation.
    void SetChunkPositionAt(u32 index, const Vector3& position);
    // Assign the chunk's baked texture names.
    void SetChunkAlbedoMapNameAt(u32 index, const String& name);
    void SetChunkNormalMapNameAt(u32 index, const String& name);
    void SetChunkLightMapNameAt(u32 index, const String& name);
    // Set or clear the chunk's modified flags; setting one lets the chunk tree refresh what depends on it.
    void SetChunkGeometryModifiedFlagAt(u32 index, bool on);
    void SetChunkAlbedoMapModifiedFlagAt(u32 index, bool on);
    void SetChunkNormalMapModifiedFlagAt(u32 index, bool on);
    void SetChunkLightMapModifiedFlagAt(u32 index, bool on);
    // Recomputes the terrain's box and chunk counts from the chunks' boxes.
    void ComputeBoundingBox();
    // Refits the chunk box's height range to its geometry map, and the terrain's box when that changes it.
    void UpdateChunkBoundingBoxAt(u32 index);
    // Recomputes the box, then builds the chunk tree.
    void RebuildChunkTree();
    // Finds the chunk whose box holds the point (its height ignored when `ignoreHeight`); false, `index`
    // untouched, when none does.
    bool GetContainingChunk(u32& index, const Vector3& point, bool ignoreHeight) const;
    // Finds the chunk whose position is nearest the point (the lowest index on ties); false without chunks.
    bool GetNearestChunk(u32& index, const Vector3& point) const;
    // The eight grid neighbours (N +X, S −X, E +Z, W −Z); false, `neighbour` untouched, when there is none.
    bool GetChunkNAdjacentChunk(u32 index, u32& neighbour) const;
    bool GetChunkSAdjacentChunk(u32 index, u32& neighbour) const;
    bool GetChunkEAdjacentChunk(u32 index, u32& neighbour) const;
    bool GetChunkWAdjacentChunk(u32 index, u32& neighbour) const;
    bool GetChunkNEAdjacentChunk(u32 index, u32& neighbour) const;
    bool GetChunkNWAdjacentChunk(u32 index, u32& neighbour) const;
    bool GetChunkSEAdjacentChunk(u32 index, u32& neighbour) const;
    bool GetChunkSWAdjacentChunk(u32 index, u32& neighbour) const;

    // Makes chunk k's edge samples agree with its existing edge neighbours' (mean height, renormalised normal sum).
    void UnifyChunkBorders(u32 index);
    // Unifies every chunk's borders, in chunk order.
    void UnifyChunksBorders();

    // Material layers. Appends a default layer; `index` gets its index. False when memory is short.
    bool AddMaterialLayer(u32& index);
    // Removes the layer and renumbers the later layers' indices in the chunks' material tables; nothing for an index
    // out of range.
    void RemoveMaterialLayerAt(u32 index);
    // Removes every material layer, the last first.
    void RemoveAllMaterialLayers();
    // Exchanges two layers whole and their indices in every chunk's material table; nothing when either is out of
    // range or they are the same.
    void SwapMaterialLayers(u32 a, u32 b);
    // Makes the layer cover the chunk with a full mask; false for a chunk or layer out of range, or a chunk the layer
    // covers already.
    bool AddChunkMaterialLayerInfluence(u32 chunk, u32 layer);
    // Makes the layer stop covering the chunk: its table entry, list place and mask go; nothing for a layer out of
    // range.
    void RemoveChunkMaterialLayerInfluence(u32 chunk, u32 layer);
    // Store one field of material layer `index` unchanged; nothing for an index out of range.
    void SetMaterialLayerNameAt(u32 index, const String& name);
    void SetMaterialLayerOperatorAt(u32 index, Operator op);
    void SetMaterialLayerColorAt(u32 index, GFXColor color);
    void SetMaterialLayerAlbedoMapNameAt(u32 index, const String& name);
    void SetMaterialLayerNormalMapNameAt(u32 index, const String& name);
    void SetMaterialLayerUVScaleAt(u32 index, const Vector2& scale);
    void SetMaterialLayerUVOffsetAt(u32 index, const Vector2& offset);
    void SetMaterialLayerRelaxingIterationsAt(u32 index, u16 iterations);
    void SetMaterialLayerSlopeRangeAt(u32 index, float a, float b, float c, float d);
    void SetMaterialLayerHeightRangeAt(u32 index, float a, float b, float c, float d);
    void SetMaterialLayerSoftnessAt(u32 index, float softness);
    void SetMaterialLayerUseTerrainUVSpaceAt(u32 index, bool on);
    void SetMaterialLayerDisappearUnderRoadsAt(u32 index, bool on);

    // Vegetation layers. Appends a default layer; `index` gets its index. False when memory is short.
    bool AddVegetationLayer(u32& index);
    // Removes the layer and its chunk entries, moving the later layers' entries down one key with their anchors and
    // sort positions; nothing for an index out of range.
    void RemoveVegetationLayerAt(u32 index);
    // Removes every vegetation layer, the last first.
    void RemoveAllVegetationLayers();
    // Exchanges the two layers' chunk entries in every chunk and their records, and empties both instance lists;
    // nothing when either is out of range.
    void SwapVegetationLayers(u32 a, u32 b);
    // Gives the chunk an empty entry for the layer and the layer the chunk with a full mask; false for a chunk or
    // layer out of range, or an entry already there.
    bool AddChunkVegetationLayerInfluence(u32 chunk, u32 layer);
    // Removes the chunk's entry with its anchors, and the chunk's list place and mask; nothing for a layer out of
    // range.
    void RemoveChunkVegetationLayerInfluence(u32 chunk, u32 layer);
    // Appends a plant to the chunk's entry for the layer: axes × 127 in signed bytes, the scale (at most 1) × 255 in
    // the colour's alpha. False when the chunk is out of range or has no entry for the layer.
    bool AddChunkVegetationAnchor(u32 chunk, u32 layer, const Vector3& position, const Vector3& xAxis,
                                  const Vector3& yAxis, const Vector3& zAxis, float scale, GFXColor color);
    // Empties the chunk's anchors for the layer, keeping the entry and its memory; nothing when there is none.
    void ClearChunkVegetationAnchorList(u32 chunk, u32 layer);
    // Store one field of vegetation layer `index` unchanged (the texture and model with one reference held);
    // nothing for an index out of range.
    void SetVegetationLayerTypeAt(u32 index, u8 type);
    void SetVegetationLayerMeshModelAt(u32 index, ObjectModel* model);
    void SetVegetationLayerGrassTextureAt(u32 index, GFXTexture* texture);
    void SetVegetationLayerGrassTextureFilteringModeAt(u32 index, u8 mode);
    void SetVegetationLayerGrassAlphaRefAt(u32 index, float value);
    void SetVegetationLayerGrassSlopeRangeAt(u32 index, float a, float b, float c, float d);
    void SetVegetationLayerGrassHeightRangeAt(u32 index, float a, float b, float c, float d);
    void SetVegetationLayerGrassWindAmplitudeAt(u32 index, float value);
    void SetVegetationLayerGrassWindSpeedAt(u32 index, float value);
    void SetVegetationLayerGrassAlbedoMapMixAt(u32 index, float value);
    void SetVegetationLayerGrassLightMapMixAt(u32 index, float value);
    void SetVegetationLayerScaleRandomFactorAt(u32 index, float value);
    void SetVegetationLayerGrassViewDistanceAt(u32 index, float value);
    void SetVegetationLayerGrassDensityAt(u32 index, float value);
    void SetVegetationLayerGrassColorAt(u32 index, GFXColor color);
    void SetVegetationLayerGrassSizeAt(u32 index, const Vector2& size);

    // Road layers. Appends a default layer; `index` gets its index. False when memory is short.
    bool AddRoadLayer(u32& index);
    // Destroys the layer and moves the later ones down; nothing for an index out of range.
    void RemoveRoadLayerAt(u32 index);
    // Removes every road layer, the last first.
    void RemoveAllRoadLayers();
    // Exchanges two layers whole; nothing when either is out of range or they are the same.
    void SwapRoadLayers(u32 a, u32 b);
    // Store one field of road layer `index`; nothing for an index out of range.
    void SetRoadLayerNameAt(u32 index, const String& name);
    void SetRoadLayerInnerWidthAt(u32 index, float width);
    void SetRoadLayerOuterWidthAt(u32 index, float width);
    // Appends an empty Catmull-Rom curve to the layer; `curve` gets its index. False for a layer out of range or
    // when memory is short.
    bool AddRoadLayerCurveAt(u32 layer, u32& curve);
    // Removes the curve with its points; nothing for a layer or curve out of range.
    void RemoveRoadLayerCurveAt(u32 layer, u32 curve);
    // Appends a control point to the curve; false for a layer or curve out of range or when memory is short.
    bool AddRoadLayerCurvePointAt(u32 layer, u32 curve, const Vector3& point);
    // Overwrites a control point; false for a layer, curve or point out of range.
    bool SetRoadLayerCurvePointAt(u32 layer, u32 curve, u32 point, const Vector3& position);
    // Removes a control point; nothing for a layer, curve or point out of range.
    void RemoveRoadLayerCurvePointAt(u32 layer, u32 curve, u32 point);
    // Finds the road point nearest the position (over x and z alone when `horizontalOnly`), sampling every road of
    // two points or more in layers without kFlagNotSearched and refining around the best sample until the step is
    // at most half the precision. False, with layer and curve kNoRoad and `closest` at the largest float, when
    // nothing is found or the precision is not above 0.
    bool FindClosestRoad(const Vector3& position, u32& layer, u32& curve, Vector3& closest, float precision,
                         bool horizontalOnly) const;

    // Remove a modifier, releasing what it holds; the later ones move down one index.
    void RemoveGeometryModifierAt(u32 index);

    // Appends a modifier with the default fields; `index` gets its index. False when memory is short.
    bool AddGeometryModifier(u32& index);
    // Removes every modifier, the last first.
    void RemoveAllGeometryModifiers();
    // Store one field of modifier `index`; nothing for an index, parameter number or slot out of range.
    void SetGeometryModifierTypeAt(u32 index, u8 type);
    void SetGeometryModifierOperatorTypeAt(u32 index, u8 type);
    void SetGeometryModifierAmountAt(u32 index, float amount);
    void SetGeometryModifierSoftnessAt(u32 index, float softness);
    void SetGeometryModifierHeightMinAt(u32 index, float value);
    void SetGeometryModifierHeightMaxAt(u32 index, float value);
    void SetGeometryModifierDotMinAt(u32 index, float value);
    void SetGeometryModifierDotMaxAt(u32 index, float value);
    void SetGeometryModifierParameterAt(u32 index, u8 parameter, float value);
    // Holds the resource (null: none) in the slot, releasing the one it held; nothing when it holds it already.
    void SetGeometryModifierResourceAt(u32 index, u8 slot, Resource* resource);
    // Adds the chunk to the modifier's affected chunks with a full-effect mask; nothing when it is there already.
    void AddGeometryModifierAffectedChunkAt(u32 index, u32 chunk);
    // Removes the chunk and its mask from the modifier.
    void RemoveGeometryModifierAffectedChunkAt(u32 index, u32 chunk);
    // Removes every affected chunk and mask of the modifier.
    void RemoveGeometryModifierAllAffectedChunksAt(u32 index);
    // Writes the modifiers' section; false, with a logged error, when a count or chunk index does not fit its
    // 16 bits or the section cannot be written.
    bool SaveGeometryModifiers(File& file);
    // Reads the modifiers' section of a terrain section of `version`, appending the modifiers; false, logged, when
    // the section cannot be opened or is damaged (what was read whole is kept).
    bool LoadGeometryModifiers(File& file, u8 version);

    Array<TerrainChunk, 22> aChunks;
    Array<GeometryModifier, 22> aGeometryModifiers;
    Array<TerrainVegetationLayer, 22> aVegetationLayers;
    Array<TerrainRoadLayer, 22> aRoadLayers;
    Array<TerrainMaterialLayer, 22> aMaterialLayers;
    GFXColor iMaterialEmissive;
    GFXColor iMaterialAmbient;
    GFXColor iMaterialDiffuse;
    GFXColor iMaterialSpecular;
    Box oBoundingBox;
    u16 iChunkCountX;
    u16 iChunkCountZ;
    u8 iChunkSize;
    u8 iTextureFilteringMode;
    u16 iChunkTextureSize;
    u32 iFlags;
    float fNodeScreenSizeThreshold;
    Scene* pScene;                     // the owning scene; not held
    TerrainChunkTree oChunkTree;
    Array<VisibleChunk, 22> aVisibleChunks;
    String oDatasURL;                  // where node textures come from when not empty

private:
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Empties the terrain before a load: chunks, modifiers and layers.
    void ClearForLoad();
    // Lists the chunks that pass the sector and frustum tests from `eye`, farthest first.
    void CollectVisibleChunks(const Vector3& eye, const Frustum& frustum);
    // Appends to the layer's instance list the anchors of one chunk entry within its view distance and near the
    // frustum (every one when the chunk is `inside` it), with their transforms and faded colours.
    void AppendInstances(TerrainVegetationLayer& layer, const TerrainChunk::VegetationInfos& infos,
                         const Vector3& centre, const Vector3& eye, const Frustum& frustum, bool inside, float radius);
    // Drops the entries of a material or vegetation layer just read that name a chunk not loaded; true when none did.
    bool DropUnloadedChunks(Array<u32, 22>& chunks, IntegerHashTable<TerrainMaskMap, 22>& masks) const;
    // Drops the chunks' vegetation entries whose key names no layer; true when none did.
    bool DropUnownedVegetationEntries();
    // Returns the largest of `largest`, the list's count and its chunk indices: what a save stores in 16 bits.
    static u32 LargestStoredValue(const Array<u32, 22>& chunks, u32 largest);
    // Stores one field of the element `index`; nothing for an index out of range.
    template <class Element, class Field, u8 C>
    static void SetField(Array<Element, C>& elements, u32 index, Field Element::*field, Field value) {
        if (index < elements.GetCount()) elements[index].*field = value;
    }
    // Exchanges two elements of a layer array as raw bytes, as the array itself moves them.
    template <class Element, u8 C>
    static void SwapElements(Array<Element, C>& elements, u32 a, u32 b);

    // Unifies sample (i, j) of `own` with sample (ni, nj) of `other`.
    static void UnifySamples(TerrainGeometryMap& own, u8 i, u8 j, TerrainGeometryMap& other, u8 ni, u8 nj);
};

}  // namespace EngineCore
}  // namespace Veltane
