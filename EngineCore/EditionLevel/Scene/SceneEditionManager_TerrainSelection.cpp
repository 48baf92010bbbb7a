/*
 * Handles the selection of terrain chunks, road points and navigation nodes, which are kept as
 * lists of numbers instead of pointers. A road point's layer, road and point index are packed into
 * one code by EncodeTerrainRoadPoint and unpacked again wherever the point is needed. Since the
 * terrain or the mesh can change after a selection, FindRoadPoint and the loops check entries
 * before using them. ComputeSelectionBoundingSphere joins these lists with the selected objects
 * into one sphere.
 */
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include <algorithm>

namespace Veltane {
namespace EngineCore {

namespace {

// A road point code: the road layer in bits 20 to 31, the road in bits 8 to 19, the control point in bits 0 to 7.
const u32 kRoadLayerShift = 20;
const u32 kRoadShift = 8;
// Twelve bits for the layer, twelve for the road and eight for the point fill the 32 bits exactly.
const u32 kRoadLayerLimit = 0xFFF;
const u32 kRoadLimit = 0xFFF;
const u32 kRoadPointLimit = 0xFF;

// Gives the list's count when the value is absent, so callers compare the result with the count.
u32 FindFirst(const Array<u32, 0>& list, u32 value) {
    u32 i = 0;
    while (i < list.GetCount() && list[i] != value) ++i;
    return i;
}

// The curve of a road, or null when the terrain does not have it.
const Curve3* RoadOf(const Terrain* terrain, u32 layer, u32 road) {
    // The pointer returned below leads into the terrain's own array, so it must not be kept across
    // changes to the road list.
    if (!terrain || layer >= terrain->aRoadLayers.GetCount()) return nullptr;
    const TerrainRoadLayer& roads = terrain->aRoadLayers[layer];
    return road < roads.aCurves.GetCount() ? &roads.aCurves[road] : nullptr;
}

Vector3 BoxCentre(const Box& box) { return (box.min + box.max) * 0.5f; }

// Joins the boxes of two spheres; the result is the joined box's centre and its largest half extent.
void MergeByBoxes(Sphere& sphere, const Vector3& centre, float radius) {
    // A sphere at the origin and one at (4, 0, 0), both of radius 1, span x from -1 to 5 and y and
    // z from -1 to 1. The result has its centre at (2, 0, 0) and radius 3.
    const Vector3 low(std::min(sphere.centre.x - sphere.radius, centre.x - radius),
                      std::min(sphere.centre.y - sphere.radius, centre.y - radius),
                      std::min(sphere.centre.z - sphere.radius, centre.z - radius));
    const Vector3 high(std::max(sphere.centre.x + sphere.radius, centre.x + radius),
                       std::max(sphere.centre.y + sphere.radius, centre.y + radius),
                       std::max(sphere.centre.z + sphere.radius, centre.z + radius));
    sphere.centre = (low + high) * 0.5f;
    sphere.radius = std::max(std::max(high.x - low.x, high.y - low.y), high.z - low.z) * 0.5f;
}

// Widens the sphere to reach the point, keeping its centre.
void Reach(Sphere& sphere, const Vector3& point) {
    const float distance = (point - sphere.centre).GetLength();
    if (distance > sphere.radius) sphere.radius = distance;
}

}  // namespace

u32 SceneEditionManager::EncodeTerrainRoadPoint(u32 layer, u32 road, u32 point) {
    // An unmasked part would spill into its neighbour and name another road's point.
    if (layer > kRoadLayerLimit || road > kRoadLimit || point > kRoadPointLimit) return kNoRoadPoint;
    // Layer 2, road 3, point 5 becomes 0x200000 + 0x300 + 5 = 0x200305.
    return layer << kRoadLayerShift | road << kRoadShift | point;
}

// Undoes the packing: 0x200305 gives layer 2, road 3 and point 5. Nothing is checked here, so the
// parts may name a road that does not exist.
void SceneEditionManager::DecodeTerrainRoadPoint(u32 code, u32& layer, u32& road, u32& point) {
    layer = code >> kRoadLayerShift;
    road = (code >> kRoadShift) & kRoadLimit;
    point = code & kRoadPointLimit;
}

void SceneEditionManager::SetListed(Array<u32, 0>& list, u32 value, bool select) {
    const u32 at = FindFirst(list, value);
    // Adding only what is absent keeps the list free of duplicates, which the toggles rely on, as
    // they drop one entry at a time.
    if (select && at == list.GetCount()) list.Add(value);
    if (!select) list.RemoveAt(at, 1);
}

// With unchecked set, selecting skips the search, which saves time over many chunks. The caller
// must then know that the chunk is not listed yet. The flag has no effect on deselecting.
void SceneEditionManager::SetTerrainChunkSelected(u32 chunk, bool select, bool unchecked) {
    if (select && unchecked) {
        aSelectedTerrainChunks.Add(chunk);
        return;
    }
    SetListed(aSelectedTerrainChunks, chunk, select);
}

void SceneEditionManager::SetTerrainRoadPointSelected(u32 code, bool select) {
    // The code for no point must not enter the list, where it would count as a selected point.
    if (code == kNoRoadPoint && select) return;
    SetListed(aSelectedTerrainRoadPoints, code, select);
}

void SceneEditionManager::ToggleTerrainChunkSelection(u32 chunk) {
    const u32 at = FindFirst(aSelectedTerrainChunks, chunk);
    if (at < aSelectedTerrainChunks.GetCount())
        aSelectedTerrainChunks.RemoveAt(at, 1);
    else
        aSelectedTerrainChunks.Add(chunk);
}

// The last branch keeps the code for no point out of the list here too.
void SceneEditionManager::ToggleTerrainRoadPointSelection(u32 code) {
    const u32 at = FindFirst(aSelectedTerrainRoadPoints, code);
    if (at < aSelectedTerrainRoadPoints.GetCount())
        aSelectedTerrainRoadPoints.RemoveAt(at, 1);
    else if (code != kNoRoadPoint)
        aSelectedTerrainRoadPoints.Add(code);
}

void SceneEditionManager::ClearNavigationNodeSelection() {
    SceneNavigationManager* mesh = pScene ? pScene->pNavigationManager : nullptr;
    // Each entry's own index is checked: the mesh may have lost nodes since they were selected.
    for (u32 i = 0; mesh && i < aSelectedNavigationNodes.GetCount(); ++i) {
        const u32 node = aSelectedNavigationNodes[i];
        // Clears the low bit alone and leaves the node's other bits as they were.
        if (mesh->IsValidNode(node)) mesh->aNodes[node].iSelected &= ~u8(1);
    }
    // The list is emptied even when there is no mesh whose nodes could be unmarked.
    aSelectedNavigationNodes.RemoveAll(false);
}

// New codes are appended, so the last entry is the most recently selected point.
u32 SceneEditionManager::GetLastSelectedTerrainRoadPoint() const {
    const u32 count = aSelectedTerrainRoadPoints.GetCount();
    return count ? aSelectedTerrainRoadPoints[count - 1] : kNoRoadPoint;
}

// Turns a code into a position, or returns false and leaves position untouched when the terrain no
// longer has that point.
bool SceneEditionManager::FindRoadPoint(u32 code, Vector3& position) const {
    u32 layer, road, point;
    DecodeTerrainRoadPoint(code, layer, road, point);
    const Curve3* curve = RoadOf(pScene ? pScene->pTerrain : nullptr, layer, road);
    if (code == kNoRoadPoint || !curve || point >= curve->GetPointCount()) return false;
    position = curve->GetPoint(point);
    return true;
}

Vector3 SceneEditionManager::GetSelectedTerrainRoadPointPositionAt(u32 i) const {
    Vector3 position;
    // An index past the end, or a code whose point is gone, returns the vector as constructed. The
    // caller cannot tell this from a real position.
    if (i < aSelectedTerrainRoadPoints.GetCount()) FindRoadPoint(aSelectedTerrainRoadPoints[i], position);
    return position;
}

Vector3 SceneEditionManager::GetLastSelectedTerrainRoadPointPosition() const {
    const u32 count = aSelectedTerrainRoadPoints.GetCount();
    return count ? GetSelectedTerrainRoadPointPositionAt(count - 1) : Vector3();
}

void SceneEditionManager::DeleteSelectedTerrainRoadPoints() {
    Terrain* terrain = pScene ? pScene->pTerrain : nullptr;
    u32* codes = aSelectedTerrainRoadPoints.GetData();
    // Highest first, so that removing a point, road or layer leaves the lower codes naming what they named.
    std::sort(codes, codes + aSelectedTerrainRoadPoints.GetCount(), [](u32 a, u32 b) { return a > b; });
    for (u32 i = 0; terrain && i < aSelectedTerrainRoadPoints.GetCount(); ++i) {
        u32 layer, road, point;
        DecodeTerrainRoadPoint(codes[i], layer, road, point);
        const Curve3* curve = RoadOf(terrain, layer, road);
        // A code whose point has vanished since it was selected is skipped.
        if (!curve || point >= curve->GetPointCount()) continue;
        terrain->RemoveRoadLayerCurvePointAt(layer, road, point);
        // A road that lost its last point is removed. Roads after it move down by one, but their
        // codes were higher and have been dealt with.
        if (curve->GetPointCount() == 0) terrain->RemoveRoadLayerCurveAt(layer, road);
    }
    aSelectedTerrainRoadPoints.RemoveAll(false);
}

// Works in two passes: the first averages the positions of the selected items to find a centre,
// the second grows a sphere from there. Both passes must skip the same stale entries.
bool SceneEditionManager::ComputeSelectionBoundingSphere(Sphere& sphere) const {
    const SceneNavigationManager* mesh = pScene ? pScene->pNavigationManager : nullptr;
    const Terrain* terrain = pScene ? pScene->pTerrain : nullptr;
    // Entries naming what no longer exists are left out, of the centre as of the sphere.
    Vector3 sum;
    u32 count = 0;
    // Objects are counted without a check, as the list is expected to hold living objects.
    for (u32 i = 0; i < aSelectedObjects.GetCount(); ++i, ++count) sum += BoxCentre(aSelectedObjects[i]->oBoundingBox);
    for (u32 i = 0; mesh && i < aSelectedNavigationNodes.GetCount(); ++i) {
        if (!mesh->IsValidNode(aSelectedNavigationNodes[i])) continue;
        sum += mesh->aNodes[aSelectedNavigationNodes[i]].vPosition;
        ++count;
    }
    for (u32 i = 0; terrain && i < aSelectedTerrainChunks.GetCount(); ++i) {
        if (aSelectedTerrainChunks[i] >= terrain->GetChunkCount()) continue;
        sum += BoxCentre(terrain->GetChunkAt(aSelectedTerrainChunks[i]).oBoundingBox);
        ++count;
    }
    Vector3 position;
    for (u32 i = 0; i < aSelectedTerrainRoadPoints.GetCount(); ++i) {
        if (!FindRoadPoint(aSelectedTerrainRoadPoints[i], position)) continue;
        sum += position;
        ++count;
    }
    // With nothing left to enclose, the caller's sphere stays unchanged, and the division by the
    // count is avoided.
    if (count == 0) return false;

    // Each item weighs the same whatever its size: centres at x = 0, 0 and 6 give 2. The radius
    // starts at zero and grows below.
    Sphere result(sum * (1.0f / float(count)), 0.0f);
    for (u32 i = 0; i < aSelectedObjects.GetCount(); ++i) {
        // Merging may move the centre, while Reach keeps it, so the order of these loops affects
        // the resulting sphere.
        MergeByBoxes(result, aSelectedObjects[i]->oBoundingSphere.centre, aSelectedObjects[i]->oBoundingSphere.radius);
    }
    for (u32 i = 0; mesh && i < aSelectedNavigationNodes.GetCount(); ++i) {
        if (mesh->IsValidNode(aSelectedNavigationNodes[i])) Reach(result, mesh->aNodes[aSelectedNavigationNodes[i]].vPosition);
    }
    for (u32 i = 0; terrain && i < aSelectedTerrainChunks.GetCount(); ++i) {
        if (aSelectedTerrainChunks[i] >= terrain->GetChunkCount()) continue;
        const Box& box = terrain->GetChunkAt(aSelectedTerrainChunks[i]).oBoundingBox;
        // Half the diagonal is the radius that encloses the box: for extents 6, 8 and 0 the
        // diagonal is 10 and the radius 5.
        MergeByBoxes(result, BoxCentre(box), (box.max - box.min).GetLength() * 0.5f);
    }
    for (u32 i = 0; i < aSelectedTerrainRoadPoints.GetCount(); ++i) {
        if (FindRoadPoint(aSelectedTerrainRoadPoints[i], position)) Reach(result, position);
    }
    sphere = result;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
