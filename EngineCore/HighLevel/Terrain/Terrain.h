#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectionBytes.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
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
class GFXMesh;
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
    // A layer record kept as the section held it, with the version of the terrain section it came from.
    struct KeptRecord {
        KeptRecord() : iVersion(0), bRead(false) {}
        SceneSectionBytes oBytes;
        u8 iVersion;
        bool bRead;   // false: nothing was read, the empty record is written
    };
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
    // Write and read the material, vegetation and road layer records. Their readers are not written yet: each
    // record is kept as read and written back unchanged, and a terrain that read none writes an empty one. False,
    // logged, when a section is damaged, or when a record kept from an older layout would be written as this
    // version's.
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

    // Prepares the terrain for a view from the camera (null: none): the chunk tree picks the nodes to draw.
    virtual void Update(Object* camera);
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

    // Remove a layer or modifier, releasing what it holds; the later ones move down one index.
    void RemoveMaterialLayerAt(u32 index);
    void RemoveVegetationLayerAt(u32 index);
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
    KeptRecord oMaterialLayersRecord;  // until the layers' own readers exist
    KeptRecord oVegetationLayersRecord;
    KeptRecord oRoadLayersRecord;

private:
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Empties the terrain before a load: chunks, modifiers and kept records.
    void ClearForLoad();
    // Reads a layer record's section into `record`; false, logged, when the section is damaged.
    bool LoadKeptRecord(File& file, u8 version, KeptRecord& record, const char* what);
    // Writes a kept record in its section, or `writeEmpty`'s record when none was read; false, logged, when the
    // record came from a section older than `firstVersion`, the first with this version's layout.
    bool SaveKeptRecord(File& file, const KeptRecord& record, u8 firstVersion, const char* what,
                        void (Terrain::*writeEmpty)(File&) const);
    // Write the records of a terrain without layers.
    void WriteEmptyMaterialLayers(File& file) const;
    void WriteEmptyLayerCount(File& file) const;

    // Unifies sample (i, j) of `own` with sample (ni, nj) of `other`.
    static void UnifySamples(TerrainGeometryMap& own, u8 i, u8 j, TerrainGeometryMap& other, u8 ni, u8 nj);
};

}  // namespace EngineCore
}  // namespace Veltane
