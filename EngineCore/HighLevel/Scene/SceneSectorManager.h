#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectorPVS.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

class File;
class Object;
class Scene;

// The sector tree of one scene: the scene's space divided into axis-aligned
// boxes, each divided box into two halves, so that every object can be filed
// under the smallest sector holding its box. Sensors skip pairs whose sectors
// cannot overlap, and the renderer skips objects whose sector cannot see the
// camera's. A scene without terrain rebuilds its tree from its shapes at every
// load; a scene with one keeps the tree, with its visibility sets, in its file.
class SceneSectorManager : public CategoryAllocated<18> {
public:
    // The index that names no sector: outside the tree.
    static const u32 kNoSector = 0xFFFFFFFFu;
    // Split axes: 0 is a sector that is not divided.
    enum Axis { kAxisNone = 0, kAxisX = 1, kAxisY = 2, kAxisZ = 3 };
    // Flag bit: the root keeps the terrain's horizontal extent.
    static const u32 kFlagConstraintToTerrainHBounds = 0x1;
    // Defaults of a new manager.
    static constexpr u32 kDefaultMaxDepth = 10;
    // The deepest tree a scene may ask for. Building reserves 2^(depth + 1) sectors, some 7 MB at this depth, and
    // the depth comes from the scene file: deeper would let a few bytes claim gigabytes, for sectors finer than any
    // scene's objects are filed in.
    static constexpr u32 kMaxDepth = 16;
    static constexpr float kDefaultMinLeafSize = 16.0f;

    // One box of the tree. The first child holds the upper part of its parent on the split axis, the second the
    // lower part; a sector without first child is a leaf.
    struct Sector {
        u32 iParent = kNoSector;       // kNoSector for the root
        u32 iFirstChild = kNoSector;   // kNoSector: a leaf
        u32 iSecondChild = kNoSector;  // kNoSector: a leaf
        u8 iSplitAxis = kAxisNone;     // Axis
        float fSplitPosition = 0.0f;   // coordinate on the split axis where the sector is divided
        Box oBox;                      // the sector's space
        SceneSectorPVS oPVS;           // sectors that may be seen from this one
    };

    // A manager without scene or sector, with the default settings.
    SceneSectorManager();
    // Frees the sector tree.
    virtual ~SceneSectorManager();

    // Links the manager to its scene.
    void SetScene(Scene* scene) { pScene = scene; }
    // Sets the smallest size a sector may be divided down to (per axis); used by the next Sectorize.
    void SetMinLeafSize(const Vector3& size) { vMinLeafSize = size; }
    // Returns the smallest size a sector may be divided down to.
    const Vector3& GetMinLeafSize() const { return vMinLeafSize; }
    // Sets how many times the root may be divided; used by the next Sectorize, which refuses more than kMaxDepth.
    void SetMaxDepth(u32 depth) { iMaxDepth = depth; }
    // Returns how many times the root may be divided.
    u32 GetMaxDepth() const { return iMaxDepth; }
    // Sets whether the root keeps the terrain's horizontal extent; used by the next Sectorize.
    void SetConstraintToTerrainHBounds(bool constraint);
    // Returns whether the root keeps the terrain's horizontal extent.
    bool GetConstraintToTerrainHBounds() const { return (iFlags & kFlagConstraintToTerrainHBounds) != 0; }

    // Forgets every sector and set; the settings stay.
    virtual void Clear();
    // Rebuilds the tree from the scene's shapes and re-files every object; false, logged, when no scene is linked,
    // or when the maximum depth is above kMaxDepth or its tree cannot be held.
    virtual bool Sectorize();
    // Rebuilds the tree, then every sector's visibility set; false when Sectorize fails or the tree has too few
    // sectors to keep sets.
    bool RebuildPVS();
    // Destroys every sector's set: every sector then sees all.
    void ClearPVS();
    // Files the object under the smallest sector holding `box`, or its own box when `box` is null; an object whose
    // box leaves the tree lies outside it. Nothing changes while there is no tree.
    virtual void UpdateObject(Object* object, const Box* box);
    // Returns the deepest sector holding the point (bounds included), or kNoSector.
    virtual u32 FindSector(const Vector3& point) const;
    // Returns whether two sectors can share space: the same sector, one outside the tree, or one inside the other.
    bool AreSectorsOverlapping(u32 first, u32 second) const;
    // Returns whether something in one sector can be seen from the other across the terrain.
    bool ComputeIfSectorsAreMutuallyVisible(u32 first, u32 second) const;
    // Returns the sector's visibility bits (bit i in byte i / 8, least significant first: sector i can be seen
    // from it), or null when the sector has none.
    virtual const u8* GetSectorVisibility(u32 sector) const;

    // Reads the sectors record (the caller opened the section) of a scene file of `version`; false, with one
    // logged error, when the record is truncated, asks for a depth above kMaxDepth (the settings and the tree then
    // stay as they were) or names sectors it does not hold (the tree is then left empty).
    virtual bool Load(File& file, u8 version);
    // Writes the sectors record inside the section the caller opened; the tree itself only for a scene with a
    // terrain, since any other scene rebuilds it at load. False when a write was lost.
    virtual bool Save(File& file);

    // Returns the number of sectors of the tree; 0 until one is built or loaded.
    u32 GetSectorCount() const { return aSectors.GetCount(); }
    // Returns a sector by index (below GetSectorCount).
    const Sector& GetSector(u32 index) const { return aSectors[index]; }

    Scene* pScene;            // the owning scene; not held
    Array<Sector, 18> aSectors;  // the tree; index 0 is the root
    u32 iFlags;               // kFlag... bits
    u32 iMaxDepth;            // how many times the root may be divided
    Vector3 vMinLeafSize;     // a sector is divided on an axis only when its halves are at least this long

private:
    // The steps of Sectorize and of the walks.
    Box ComputeRootSectorBoundingBox() const;
    void RecursivelySectorize(u32 sector, u32 depthLeft);
    u32 FindBestSplitAxis(u32 sector, bool horizontal, bool vertical) const;
    bool FindTerrainHeightMaxInBox(const Box& box, float& height) const;
    u32 RecursivelyFindSector(u32 sector, const Vector3& point) const;
    u32 RecursivelyFindBestSector(u32 sector, const Box& box) const;
    void RecursivelyUpdatePVS(u32 sector);
    // Appends a sector with that parent and box; its index, or kNoSector when the array cannot take it.
    u32 AddSector(u32 parent, const Box& box);
    // Reads one sector of a record of `count` sectors into a new slot; false when the record ends early.
    bool LoadSector(File& file, u32 count);
    // Returns whether the loaded links form a tree whose walks from the root end.
    bool HasValidLinks() const;
    // Returns whether the scene has a terrain with chunks, whose heights shape the tree and the sets.
    bool HasTerrainChunks() const;

    SceneSectorManager(const SceneSectorManager&) = delete;
    SceneSectorManager& operator=(const SceneSectorManager&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
