/*
 * Divides a scene's space into a binary tree of boxes held in one array, files objects into it,
 * works out which boxes see each other over the terrain, and reads and writes the result.
 * Sectorize sizes the root from terrain and shapes, splits it recursively, then re-files the
 * objects; RebuildPVS runs it first, tests the leaves in pairs and merges the results upward.
 * Sectors name each other by index, and a child's index is above its parent's, which Load checks
 * before it accepts a tree. The walks down and the climbs up the parents rely on that order to
 * end.
 */
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

const float kLargestFloat = 3.4028235e38f;
// Where sight lines between two sectors start and end: fractions across x and z, and the height fraction.
const float kSightFractions[3] = {0.01f, 0.5f, 0.99f};
const float kSightHeight = 0.99f;
// Boxes that reach past a sector by less than this still lie inside it.
const float kContainmentTolerance = 1e-6f;
// The record holds the flags from this scene file version on.
const u8 kFirstVersionWithFlags = 30;
// Bytes of one sector in the record, without its visibility bits.
const u32 kSectorRecordBytes = 3 * 4 + 1 + 4 + 4 + 6 * 4;

// The tolerance loosens both sides, so a box that touches a sector's face, or passes it by a
// rounding error, still counts as inside.
bool IsInside(const Box& inner, const Box& outer) {
    for (int axis = 0; axis < 3; ++axis) {
        if (inner.min[axis] + kContainmentTolerance < outer.min[axis]) return false;
        if (inner.max[axis] - kContainmentTolerance > outer.max[axis]) return false;
    }
    return true;
}

bool Contains(const Box& box, const Vector3& point) {
    for (int axis = 0; axis < 3; ++axis) {
        if (point[axis] < box.min[axis] || point[axis] > box.max[axis]) return false;
    }
    return true;
}

bool IsAllZero(const Box& box) {
    for (int axis = 0; axis < 3; ++axis) {
        if (box.min[axis] != 0.0f || box.max[axis] != 0.0f) return false;
    }
    return true;
}

// A link is either absent or leads to a later entry of the array. Asking for more than the
// parent's index rules out loops and self-links, and the count keeps the index in range.
bool IsValidChild(u32 child, u32 parent, u32 count) {
    return child == SceneSectorManager::kNoSector || (child > parent && child < count);
}

float Extent(const Box& box, int axis) { return std::fabs(box.max[axis] - box.min[axis]); }

}  // namespace

SceneSectorManager::SceneSectorManager()
    : pScene(nullptr),
      iFlags(0),
      iMaxDepth(kDefaultMaxDepth),
      vMinLeafSize(kDefaultMinLeafSize, kDefaultMinLeafSize, kDefaultMinLeafSize) {}

SceneSectorManager::~SceneSectorManager() { Clear(); }

void SceneSectorManager::SetConstraintToTerrainHBounds(bool constraint) {
    if (constraint) iFlags |= kFlagConstraintToTerrainHBounds;
    else iFlags &= ~kFlagConstraintToTerrainHBounds;
}

void SceneSectorManager::Clear() { aSectors.RemoveAll(true); }

void SceneSectorManager::ClearPVS() {
    for (u32 i = 0; i < aSectors.GetCount(); ++i) aSectors[i].oPVS.Destroy();
}

bool SceneSectorManager::HasTerrainChunks() const {
    return pScene && pScene->pTerrain && pScene->pTerrain->GetChunkCount() != 0;
}

// ---------------------------------------------------------------------------
// Building

bool SceneSectorManager::Sectorize() {
    if (!pScene) return false;
    // The old tree goes before the new depth is checked, so a refusal below leaves no tree. A full
    // tree of depth d has 2^(d+1) - 1 sectors: depth 10 reserves 2048 places for at most 2047. The
    // depth is tested before the shift, which bounds the shift too.
    Clear();
    // The whole tree is reserved up front, so that building never moves the sectors.
    if (iMaxDepth > kMaxDepth || !aSectors.Grow(2u << iMaxDepth)) {
        Log::ErrorF(kLogCategoryNone, "Scene '%s' cannot hold a sector tree of depth %u", pScene->oName.CStr(),
                    iMaxDepth);
        return false;
    }
    AddSector(kNoSector, ComputeRootSectorBoundingBox());
    RecursivelySectorize(0, iMaxDepth);
    // Sector indices stored before the rebuild refer to the old tree, so objects and terrain chunk
    // nodes are filed again once the new one is complete.
    pScene->ForceUpdateAllObjectsSectors();
    if (pScene->pTerrain) pScene->pTerrain->oChunkTree.UpdateNodesSectors();
    Log::MessageF(kLogCategoryNone, "Scene '%s' successfully sectorized (%d sectors)", pScene->oName.CStr(),
                  static_cast<int>(aSectors.GetCount()));
    return true;
}

u32 SceneSectorManager::AddSector(u32 parent, const Box& box) {
    const u32 index = aSectors.AddEmpty(1, true);
    if (index == Array<Sector, 18>::kInvalidIndex) return kNoSector;
    aSectors[index].iParent = parent;
    aSectors[index].oBox = box;
    return index;
}

Box SceneSectorManager::ComputeRootSectorBoundingBox() const {
    Box box;
    if (!pScene) return box;
    const Scene::ObjectFastAccessCache::ObjectTable& shapes =
        pScene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kShapes);
    if (HasTerrainChunks()) {
        // The terrain's box, a tenth of its height looser above and below, then the shapes around it.
        box = pScene->pTerrain->oBoundingBox;
        // A terrain from y 0 to 50 gives a margin of 5 and a root from -5 to 55, before shapes
        // extend it.
        const float margin = Extent(box, 1) * 0.1f;
        box.min.y -= margin;
        box.max.y += margin;
        // With the flag set, shapes can only stretch the root up and down. One that lies beyond
        // the terrain's sides then fails the root test in UpdateObject and is filed outside the
        // tree.
        const bool keepHorizontal = (iFlags & kFlagConstraintToTerrainHBounds) != 0;
        for (u32 i = 0; i < shapes.GetCount(); ++i) {
            const Box& shape = shapes.GetValueAt(i)->oBoundingBox;
            if (!keepHorizontal) {
                box.Merge(shape);
                continue;
            }
            if (shape.min.y < box.min.y) box.min.y = shape.min.y;
            if (shape.max.y > box.max.y) box.max.y = shape.max.y;
        }
    } else if (shapes.GetCount() != 0) {
        // The box starts inside out, so the first merged shape replaces every bound and the origin
        // is not drawn in by accident.
        box = Box(Vector3(kLargestFloat, kLargestFloat, kLargestFloat),
                  Vector3(-kLargestFloat, -kLargestFloat, -kLargestFloat));
        for (u32 i = 0; i < shapes.GetCount(); ++i) box.Merge(shapes.GetValueAt(i)->oBoundingBox);
    }
    // An all-zero box is returned before the padding below, so it stays without size.
    if (IsAllZero(box)) return box;
    // A flat or thin scene still gets sectors of at least the smallest leaf size.
    for (int axis = 0; axis < 3; ++axis) {
        // The shortfall is shared by both sides: an extent of 4 with a smallest leaf of 16 misses
        // 12, so the box grows by 6 each way and keeps its centre.
        const float missing = vMinLeafSize[axis] - Extent(box, axis);
        if (missing <= 0.0f) continue;
        box.min[axis] -= missing * 0.5f;
        box.max[axis] += missing * 0.5f;
    }
    return box;
}

void SceneSectorManager::RecursivelySectorize(u32 sector, u32 depthLeft) {
    if (depthLeft == 0) return;
    const Box box = aSectors[sector].oBox;
    // Both children start with the parent's whole box and are linked before an axis is sought. If
    // none is found, they stay in the tree at full size and the parent's split axis stays
    // kAxisNone, so a first child does not imply a split plane.
    const u32 first = AddSector(sector, box);
    const u32 second = AddSector(sector, box);
    if (first == kNoSector || second == kNoSector) return;
    aSectors[sector].iFirstChild = first;
    aSectors[sector].iSecondChild = second;

    // Height is tried only once the longer horizontal side is too short to halve, so the tree
    // first divides the ground plan and then separates the layers.
    u32 axis = FindBestSplitAxis(sector, true, false);
    if (axis == kAxisNone) axis = FindBestSplitAxis(sector, false, true);
    if (axis == kAxisNone) return;
    const int coordinate = static_cast<int>(axis) - 1;
    float position = (box.min[coordinate] + box.max[coordinate]) * 0.5f;
    float height = 0.0f;
    // When no chunk lies wholly inside the box, `position` keeps the middle. Otherwise the cut is
    // at the highest such chunk's top, which puts that ground in the lower child and the space
    // above it in the upper one.
    if (axis == kAxisY && HasTerrainChunks() && FindTerrainHeightMaxInBox(box, height)) {
        // A sector that the terrain fills to its top has nothing above the ground to set apart.
        if (std::fabs(box.max.y - height) < kContainmentTolerance) return;
        position = height;
    }

    aSectors[sector].iSplitAxis = static_cast<u8>(axis);
    aSectors[sector].fSplitPosition = position;
    // A box from 0 to 100 cut at 50 gives the first child 50 to 100 and the second 0 to 50. The
    // two share the plane itself.
    aSectors[first].oBox.min[coordinate] = position;
    aSectors[second].oBox.max[coordinate] = position;
    RecursivelySectorize(first, depthLeft - 1);
    RecursivelySectorize(second, depthLeft - 1);
}

u32 SceneSectorManager::FindBestSplitAxis(u32 sector, bool horizontal, bool vertical) const {
    const Box& box = aSectors[sector].oBox;
    const float dx = Extent(box, 0), dy = Extent(box, 1), dz = Extent(box, 2);
    u32 axis = kAxisNone;
    if (horizontal && vertical && dy >= dx) axis = dy > dz ? kAxisY : kAxisZ;
    else if (horizontal) axis = dx > dz ? kAxisX : kAxisZ;
    else if (vertical) axis = kAxisY;
    if (axis == kAxisNone) return kAxisNone;
    const int coordinate = static_cast<int>(axis) - 1;
    // Half the extent is what a cut through the middle would leave: with a smallest leaf of 16, a
    // side of 40 passes with 20 and a side of 30 fails with 15.
    return Extent(box, coordinate) * 0.5f >= vMinLeafSize[coordinate] ? axis : u32(kAxisNone);
}

bool SceneSectorManager::FindTerrainHeightMaxInBox(const Box& box, float& height) const {
    height = -kLargestFloat;
    if (!HasTerrainChunks()) return false;
    const Terrain& terrain = *pScene->pTerrain;
    for (u32 c = 0; c < terrain.GetChunkCount(); ++c) {
        const Box& chunk = terrain.GetChunkAt(c).oBoundingBox;
        // Chunks that cross the box's border are left out, so the height comes only from ground
        // that lies entirely within this sector.
        if (IsInside(chunk, box) && chunk.max.y > height) height = chunk.max.y;
    }
    return height != -kLargestFloat;
}

// ---------------------------------------------------------------------------
// Walks

u32 SceneSectorManager::FindSector(const Vector3& point) const {
    if (aSectors.GetCount() == 0 || !Contains(aSectors[0].oBox, point)) return kNoSector;
    return RecursivelyFindSector(0, point);
}

u32 SceneSectorManager::RecursivelyFindSector(u32 sector, const Vector3& point) const {
    // The walk goes down one level per step; the links were checked to lead only to deeper sectors.
    for (;;) {
        const Sector& current = aSectors[sector];
        // Bounds count as inside, so a point exactly on the split plane lies in both children and
        // goes to the first, the upper one.
        if (current.iFirstChild != kNoSector && Contains(aSectors[current.iFirstChild].oBox, point))
            sector = current.iFirstChild;
        else if (current.iSecondChild != kNoSector && Contains(aSectors[current.iSecondChild].oBox, point))
            sector = current.iSecondChild;
        else
            return sector;
    }
}

void SceneSectorManager::UpdateObject(Object* object, const Box* box) {
    if (!object || aSectors.GetCount() == 0) return;
    const Box& bounds = box ? *box : object->oBoundingBox;
    // An object that does not fit the root gets kNoSector, which AreSectorsOverlapping treats as
    // touching everything, so it is not ruled out by its place.
    object->iSector = IsInside(bounds, aSectors[0].oBox) ? RecursivelyFindBestSector(0, bounds) : kNoSector;
}

u32 SceneSectorManager::RecursivelyFindBestSector(u32 sector, const Box& box) const {
    for (;;) {
        const Sector& current = aSectors[sector];
        // A box that crosses the split plane fits neither child and stays with the parent. With a
        // split at 50, a box from 45 to 55 stops here, while one from 60 to 70 goes on into the
        // first child.
        if (current.iFirstChild != kNoSector && IsInside(box, aSectors[current.iFirstChild].oBox))
            sector = current.iFirstChild;
        else if (current.iSecondChild != kNoSector && IsInside(box, aSectors[current.iSecondChild].oBox))
            sector = current.iSecondChild;
        else
            return sector;
    }
}

bool SceneSectorManager::AreSectorsOverlapping(u32 first, u32 second) const {
    if (first == second || first == kNoSector || second == kNoSector) return true;
    const u32 count = aSectors.GetCount();
    // Two boxes of the tree share space when one is an ancestor of the other, so each side climbs
    // its parents looking for the other. The root's parent, kNoSector, is not below the count and
    // ends the climb.
    for (u32 s = first; s < count; s = aSectors[s].iParent)
        if (s == second) return true;
    for (u32 s = second; s < count; s = aSectors[s].iParent)
        if (s == first) return true;
    return false;
}

const u8* SceneSectorManager::GetSectorVisibility(u32 sector) const {
    return sector < aSectors.GetCount() ? aSectors[sector].oPVS.GetBits() : nullptr;
}

// ---------------------------------------------------------------------------
// Visibility sets

bool SceneSectorManager::RebuildPVS() {
    if (!Sectorize()) return false;
    const u32 count = aSectors.GetCount();
    if (count < SceneSectorPVS::kMinSectorCount) return false;
    // A set that cannot be allocated stays without bits: writes to it do nothing and it reads as
    // seeing every sector.
    for (u32 i = 0; i < count; ++i) aSectors[i].oPVS.Create(count);
    for (u32 i = 0; i < count; ++i) {
        // Only pairs of leaves are tested, and each pair once. A full tree of depth 10 has 1024
        // leaves, which makes 523776 pairs. The bits that stand for divided sectors stay set from
        // Create, so objects filed under a divided sector remain visible from every leaf.
        if (aSectors[i].iFirstChild != kNoSector) continue;
        for (u32 j = i + 1; j < count; ++j) {
            if (aSectors[j].iFirstChild != kNoSector) continue;
            const bool visible = ComputeIfSectorsAreMutuallyVisible(i, j);
            aSectors[i].oPVS.SetSectorVisible(j, visible);
            aSectors[j].oPVS.SetSectorVisible(i, visible);
        }
    }
    RecursivelyUpdatePVS(0);
    return true;
}

void SceneSectorManager::RecursivelyUpdatePVS(u32 sector) {
    const Sector& current = aSectors[sector];
    if (current.iFirstChild == kNoSector || current.iSecondChild == kNoSector) return;
    // Both children must be final before they are merged, so the recursion finishes the lower
    // levels first.
    RecursivelyUpdatePVS(current.iFirstChild);
    RecursivelyUpdatePVS(current.iSecondChild);
    // A divided sector sees what any of its leaves sees.
    const SceneSectorPVS& first = aSectors[current.iFirstChild].oPVS;
    const SceneSectorPVS& second = aSectors[current.iSecondChild].oPVS;
    SceneSectorPVS& own = aSectors[sector].oPVS;
    for (u32 k = 0; k < aSectors.GetCount(); ++k) {
        const bool visible = !first.GetBits() || first.IsSectorVisible(k) || !second.GetBits() ||
                             second.IsSectorVisible(k);
        own.SetSectorVisible(k, visible);
    }
}

bool SceneSectorManager::ComputeIfSectorsAreMutuallyVisible(u32 first, u32 second) const {
    // Only terrain hides one sector from another.
    if (!HasTerrainChunks()) return true;
    const Terrain& terrain = *pScene->pTerrain;
    const Box& a = aSectors[first].oBox;
    const Box& b = aSectors[second].oBox;
    auto at = [](const Box& box, float fx, float fz) {
        return Vector3(box.min.x + fx * Extent(box, 0), box.min.y + kSightHeight * Extent(box, 1),
                       box.min.z + fz * Extent(box, 2));
    };
    // This answer holds only if no segment meets ground outside the two sectors, as with
    // neighbours. One blocked segment turns it to false, and one that passes over ground unblocked
    // settles it as true at once, whatever the others found.
    bool visible = true;
    // Segments join points near the top of each sector, 9 on one to 9 on the other.
    for (float fi : kSightFractions) for (float fj : kSightFractions) for (float fk : kSightFractions)
        for (float fl : kSightFractions) {
            const Vector3 p = at(a, fi, fj), q = at(b, fk, fl);
            const Vector3 d = q - p;
            const float length = d.GetLength();
            if (!(length > 0.0f)) continue;
            const Vector3 direction = d.GetSquaredLength() > Vector3::kNormalizeEpsilon ? d / length : Vector3();
            bool blocked = false, overGround = false;
            for (float s = 0.0f; s < length && !blocked; s += 1.0f) {
                const Vector3 x = p + direction * s;
                float ground = 0.0f;
                // Samples inside either sector, or where the terrain gives no height, say nothing
                // about what lies between the two and are passed over.
                if (Contains(a, x) || Contains(b, x) || !terrain.GetHeight(x.x, x.z, ground)) continue;
                if (x.y <= ground) blocked = true;
                else overGround = true;
            }
            if (blocked) visible = false;
            else if (overGround) return true;
        }
    return visible;
}

// ---------------------------------------------------------------------------
// Scene file record

bool SceneSectorManager::Save(File& file) {
    file << iFlags << iMaxDepth << vMinLeafSize;
    // The field order here must match Load and LoadSector. Without a terrain the count is 0, so
    // only the settings are stored.
    const u32 count = pScene && pScene->pTerrain ? aSectors.GetCount() : 0;
    file << count;
    for (u32 i = 0; i < count; ++i) {
        const Sector& sector = aSectors[i];
        file << sector.iParent << sector.iFirstChild << sector.iSecondChild << sector.iSplitAxis
             << sector.fSplitPosition;
        const u32 byteCount = sector.oPVS.GetBits() ? SceneSectorPVS::ComputeByteCount(count) : 0;
        file << byteCount;
        file.WriteBuffer(sector.oPVS.GetBits(), 1, byteCount);
        file << sector.oBox.min << sector.oBox.max;
    }
    return !file.HasWriteError();
}

bool SceneSectorManager::Load(File& file, u8 version) {
    // A section left empty stores nothing: the scene builds its tree.
    if (file.GetReadableSize() == 0) return true;
    // Values are read into locals and copied to the members only after the checks, so a refused
    // header changes nothing. A version without flags leaves the current ones in force.
    u32 flags = iFlags;
    u32 depth = 0;
    Vector3 minLeafSize;
    u32 count = 0;
    if (version >= kFirstVersionWithFlags) file >> flags;
    file >> depth >> minLeafSize >> count;
    if (file.HasReadError()) {
        Log::Error(kLogCategoryLoadSave, "Truncated scene sectors record");
        return false;
    }
    if (depth > kMaxDepth) {
        Log::ErrorF(kLogCategoryLoadSave, "Scene sectors record asks for a tree of depth %u, deeper than %u", depth,
                    kMaxDepth);
        return false;
    }
    iFlags = flags;
    iMaxDepth = depth;
    vMinLeafSize = minLeafSize;
    // An empty record keeps the tree there is: the scene rebuilds one when it has none.
    if (count == 0) return true;
    // From here on a failure leaves the tree empty, though the new settings stay.
    Clear();
    // Each sector takes at least 45 bytes, so 4500 readable bytes can hold no more than 100. This
    // bounds the allocation by the data really present.
    if (count > file.GetReadableSize() / kSectorRecordBytes || !aSectors.Grow(count)) {
        Log::ErrorF(kLogCategoryLoadSave, "Scene sectors record announces %u sectors it does not hold", count);
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        if (!LoadSector(file, count)) {
            Clear();
            Log::Error(kLogCategoryLoadSave, "Truncated scene sectors record");
            return false;
        }
    }
    if (!HasValidLinks()) {
        Clear();
        Log::Error(kLogCategoryLoadSave, "Scene sectors record links sectors into no tree");
        return false;
    }
    return true;
}

bool SceneSectorManager::LoadSector(File& file, u32 count) {
    const u32 index = AddSector(kNoSector, Box());
    if (index == kNoSector) return false;
    Sector& sector = aSectors[index];
    u32 byteCount = 0;
    file >> sector.iParent >> sector.iFirstChild >> sector.iSecondChild >> sector.iSplitAxis >>
        sector.fSplitPosition >> byteCount;
    // Checking the announced size against what is left also bounds the skipping loop below.
    if (file.HasReadError() || byteCount > file.GetReadableSize()) return false;
    // Every byte of the set is read; those beyond the tree's sectors, or all of them when the tree is too small
    // to keep sets, are skipped. Bits the record does not fill stay set.
    if (byteCount != 0 && sector.oPVS.Create(count)) {
        // A tree of 100 sectors needs 13 bytes. If the record has 16, 13 are kept and 3 skipped;
        // if it has 10, the last 3 stay at all visible. The whole set must be consumed, because
        // the box follows it.
        const u32 kept = byteCount < sector.oPVS.GetByteCount() ? byteCount : sector.oPVS.GetByteCount();
        file.ReadBuffer(sector.oPVS.pBits, 1, kept);
        byteCount -= kept;
    }
    for (u8 skipped = 0; byteCount != 0; --byteCount) file >> skipped;
    file >> sector.oBox.min >> sector.oBox.max;
    return !file.HasReadError();
}

bool SceneSectorManager::HasValidLinks() const {
    // The builder appends children after their parent, so every child index is above its parent's: walks that
    // follow them down always end, and so do walks up the parents.
    const u32 count = aSectors.GetCount();
    for (u32 i = 0; i < count; ++i) {
        const Sector& sector = aSectors[i];
        // kNoSector is the largest u32, so `>= i` also refuses a second root.
        if (i == 0 ? sector.iParent != kNoSector : sector.iParent >= i) return false;
        if (!IsValidChild(sector.iFirstChild, i, count) || !IsValidChild(sector.iSecondChild, i, count)) return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
