// The terrain's per-frame update: the chunk tree's level of detail, then the
// vegetation instance lists the renderer draws. Chunks are walked from the
// farthest to the nearest and each chunk's anchors are kept sorted the same
// way, so that the nearest instances end every list: the renderer draws a
// layer's last instances when it cannot draw them all.
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <algorithm>
#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// A chunk lies wholly inside the view frustum: its anchors skip the plane tests.
const u32 kVisibleChunkInsideFrustum = 2;
// The smallest half squared range that AppendInstances divides by; below it the reciprocal is
// taken as 0, so a view distance of 0 causes no division by zero.
const float kMinFade = 1e-6f;
// The anchor's colour alpha is its scale × 255 and each axis component is × 127: 1 / (255 × 127).
const float kAnchorAxisScale = 3.0878495e-05f;
// A grass instance's culling radius is twice its size; a mesh's twice its bounding sphere.
const float kCullingRadiusFactor = 2.0f;

// Farther first; a NaN distance (a camera at NaN) counts as the farthest, so that the order stays a strict weak
// ordering and the sort cannot run past its range.
inline bool IsFarther(float a, float b) {
    if (a > b) return true;
    return std::isnan(a) && !std::isnan(b);
}

// The three-way form of IsFarther for void-pointer sort callbacks: 9 against 4 gives -1, so the
// farther one comes first, and two NaNs give 0.
int CompareFartherFirst(float a, float b) {
    if (IsFarther(a, b)) return -1;
    return IsFarther(b, a) ? 1 : 0;
}

// The culling radius of a layer's instances; false for a mesh layer without a mesh to draw.
bool ComputeCullingRadius(const TerrainVegetationLayer& layer, float& radius) {
    // A grass size vector of length 5 gives a radius of 10.
    if (layer.iType == TerrainVegetationLayer::kTypeGrass) {
        radius = kCullingRadiusFactor * std::sqrt(layer.vGrassSize.GetSquaredLength());
        return true;
    }
    // Any link from the model to its mesh may be null; each guard passes the null on, so that one
    // test at the end covers them all.
    const Object* object = layer.pModel ? layer.pModel->GetDefaultObject() : nullptr;
    const ObjectShapeAttributes* shape =
        object ? static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh) return false;
    radius = kCullingRadiusFactor * mesh->GetBoundingSphere().radius;
    return true;
}

// Whether the point lies no farther than `radius` outside any of the frustum's six planes.
inline bool IsNearFrustum(const Frustum& frustum, const Vector3& point, float radius) {
    // The distance is signed and negative on the outer side. The test is conservative: a point
    // beyond a corner may pass all six planes and still lie outside.
    for (const Plane& plane : frustum.aPlanes) {
        if (plane.GetDistance(point) < -radius) return false;
    }
    return true;
}

}  // namespace

int Terrain::ChunkSortFunc(const void* a, const void* b) {
    return CompareFartherFirst(static_cast<const VisibleChunk*>(a)->fSquaredDistance,
                               static_cast<const VisibleChunk*>(b)->fSquaredDistance);
}

int TerrainChunk::VegetationAnchorSortFunc(const void* a, const void* b) {
    return CompareFartherFirst(static_cast<const EntityAnchor*>(a)->fSortKey,
                               static_cast<const EntityAnchor*>(b)->fSortKey);
}

// Re-sorts one layer's anchors when the camera has moved enough to change their order. `entry` is
// an index into the vegetation table, not the layer key stored there.
void TerrainChunk::UpdateVegetationLayer(const Vector3& camera, u32 entry) {
    if (!pObject || entry >= oVegetationTable.GetCount()) return;
    VegetationInfos& infos = oVegetationTable.GetValueAt(entry);
    const Vector3 centre = pObject->oTransform.ComputeGlobalTranslation();
    const Vector3& last = infos.vLastSortPosition;
    // A camera exactly at the world origin skips these shortcuts and sorts on every call.
    if (camera.x != 0.0f || camera.y != 0.0f || camera.z != 0.0f) {
        const float near = Vector3(camera.x - centre.x, -centre.y, camera.z - centre.z).GetSquaredLength();
        // The squared horizontal diagonal of the chunk's box: 30 by 40 gives 2500. It is compared
        // with squared distances only, so no root is needed.
        const float dx = oBoundingBox.min.x - oBoundingBox.max.x, dz = oBoundingBox.min.z - oBoundingBox.max.z;
        const float diagonal = dx * dx + dz * dz;
        const float moved = (camera.x - last.x) * (camera.x - last.x) + (camera.z - last.z) * (camera.z - last.z);
        if (near < diagonal) {
            // `moved` is a squared length, so kNearSortMove is a squared threshold too.
            if (moved <= kNearSortMove) return;
        } else {
            // Seen from outside the chunk, the order depends mainly on the viewing direction. It
            // is kept while the direction from the centre has turned little and the camera has
            // moved no more than the diagonal.
            Vector3 u(camera.x - centre.x, 0.0f, camera.z - centre.z);
            Vector3 w(last.x - centre.x, 0.0f, last.z - centre.z);
            // A direction too short to normalise becomes the zero vector, which makes the dot
            // product below 0 instead of dividing by a length near zero.
            u = u.GetSquaredLength() > kMinSortDirection ? u.GetNormalized() : Vector3();
            w = w.GetSquaredLength() > kMinSortDirection ? w.GetNormalized() : Vector3();
            if (u.Dot(w) >= kFarSortTurn && moved <= diagonal) return;
        }
    }
    EntityAnchor* anchors = infos.aAnchors.GetData();
    const u32 count = infos.aAnchors.GetCount();
    // All keys are computed before the sort, so the comparison reads fixed values. Anchor
    // positions are offsets from the chunk's centre.
    for (u32 i = 0; i < count; ++i) anchors[i].fSortKey = (camera - (centre + anchors[i].vPosition)).GetSquaredLength();
    std::sort(anchors, anchors + count,
              [](const EntityAnchor& a, const EntityAnchor& b) { return IsFarther(a.fSortKey, b.fSortKey); });
    // Stored only after a real sort, so that small camera moves add up until they pass a
    // threshold.
    infos.vLastSortPosition = camera;
}

// Rebuilds the instance lists in a fixed order: tree, emptied lists, visible chunks, then sorting
// and appending per chunk and layer. Without a camera the previous lists stay as they are.
void Terrain::Update(Object* camera) {
    if (!camera) return;
    oChunkTree.Update(camera);
    const u32 layerCount = aVegetationLayers.GetCount();
    if (layerCount == 0) return;
    // Emptied before the chunk loop, because several chunks append to the same layer's list.
    for (u32 l = 0; l < layerCount; ++l) aVegetationLayers[l].aInstances.RemoveAll(false);

    const Vector3 eye = camera->oTransform.ComputeGlobalTranslation();
    const ObjectCameraAttributes* attributes =
        static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    const Frustum frustum = attributes ? attributes->GetFrustum() : Frustum();
    CollectVisibleChunks(eye, frustum);

    for (u32 v = 0; v < aVisibleChunks.GetCount(); ++v) {
        const VisibleChunk& visible = aVisibleChunks[v];
        TerrainChunk& chunk = aChunks[visible.iChunkIndex];
        // The object is not null here, as CollectVisibleChunks leaves out chunks without one.
        const Vector3 centre = chunk.pObject->oTransform.ComputeGlobalTranslation();
        const bool inside = (visible.iFlags & kVisibleChunkInsideFrustum) != 0;
        // Estimates the nearest distance to the chunk from its bounding sphere: a centre 100 away
        // and a box diagonal of 60 give 70, so a layer with a view distance of 50 is skipped and
        // one with 80 is kept. Inside the sphere the gap is 0.
        const float reach = (eye - centre).GetLength() - 0.5f * (chunk.oBoundingBox.max - chunk.oBoundingBox.min).GetLength();
        const float gap = reach > 0.0f ? reach : 0.0f;
        for (u32 e = 0; e < chunk.oVegetationTable.GetCount(); ++e) {
            const u32 key = chunk.oVegetationTable.GetKeyAt(e);
            // The table key is the layer's index, so an entry beyond the layer array has nothing
            // to draw into.
            if (key >= layerCount) continue;
            TerrainVegetationLayer& layer = aVegetationLayers[key];
            const float range = layer.fGrassViewDistance;
            float radius = 0.0f;
            // The negated comparison also skips the layer when the gap or the range is NaN.
            if (!ComputeCullingRadius(layer, radius) || !(gap <= range)) continue;
            // The sort must come before the append, which copies anchors in their current order.
            // Culled layers are not sorted.
            chunk.UpdateVegetationLayer(eye, e);
            AppendInstances(layer, chunk.oVegetationTable.GetValueAt(e), centre, eye, frustum, inside, radius);
        }
    }
}

// Refills aVisibleChunks with the chunks that pass the sector and frustum tests, farthest first.
void Terrain::CollectVisibleChunks(const Vector3& eye, const Frustum& frustum) {
    aVisibleChunks.RemoveAll(false);
    const SceneSectorManager* sectors = pScene ? pScene->pSectorManager : nullptr;
    const u32 cameraSector = sectors ? sectors->FindSector(eye) : Object::kNoSector;
    for (u32 i = 0; i < aChunks.GetCount(); ++i) {
        const Object* object = aChunks[i].pObject;
        if (!object) continue;
        // A known camera sector implies that `sectors` is not null, so the call below needs no
        // check of its own.
        if (object->iSector != Object::kNoSector && cameraSector != Object::kNoSector) {
            const u8* visibility = sectors->GetSectorVisibility(object->iSector);
            // One bit per sector: sector 10 is bit 2 of byte 1. A chunk whose sector has no
            // visibility data goes on to the frustum test.
            if (visibility && !((visibility[cameraSector / 8] >> (cameraSector % 8)) & 1)) continue;
        }
        const int placement = frustum.Intersect(aChunks[i].oBoundingBox);
        if (placement == Frustum::kOutside) continue;
        VisibleChunk entry;
        entry.fSquaredDistance = (object->oTransform.ComputeGlobalTranslation() - eye).GetSquaredLength();
        entry.iFlags = placement == Frustum::kInside ? kVisibleChunkInsideFrustum : 0;
        entry.iChunkIndex = i;
        aVisibleChunks.Add(entry);
    }
    std::sort(aVisibleChunks.GetData(), aVisibleChunks.GetData() + aVisibleChunks.GetCount(),
              [](const VisibleChunk& a, const VisibleChunk& b) {
                  return IsFarther(a.fSquaredDistance, b.fSquaredDistance);
              });
}

// Appends one chunk's surviving anchors to the layer's list as transforms and colours, keeping
// their farthest-first order.
void Terrain::AppendInstances(TerrainVegetationLayer& layer, const TerrainChunk::VegetationInfos& infos,
                              const Vector3& centre, const Vector3& eye, const Frustum& frustum, bool inside,
                              float radius) {
    const u32 count = infos.aAnchors.GetCount();
    if (count == 0) return;
    Array<GFXEntityAnchor, 0>& instances = layer.aInstances;
    // Room for every anchor at once; what the tests drop is cut off at the end.
    const u32 first = instances.AddEmpty(count, false);
    // If the list cannot grow, this chunk's instances are left out for the frame.
    if (first == Array<GFXEntityAnchor, 0>::kInvalidIndex) return;
    // Taken after AddEmpty, since growing the array may move its storage.
    GFXEntityAnchor* out = instances.GetData() + first;

    const float range = layer.fGrassViewDistance;
    const float farthest = range * range;
    // Fading starts at half the squared range: a range of 100 gives 5000, a distance of about
    // 70.7.
    const float fade = farthest * 0.5f;
    const float inverse = std::fabs(fade) >= kMinFade ? 1.0f / fade : 0.0f;
    const float sizeX = layer.vGrassSize.x * kAnchorAxisScale, sizeY = layer.vGrassSize.y * kAnchorAxisScale;
    const TerrainChunk::EntityAnchor* anchors = infos.aAnchors.GetData();
    u32 kept = 0;
    for (u32 a = 0; a < count; ++a) {
        const TerrainChunk::EntityAnchor& anchor = anchors[a];
        const Vector3 world = centre + anchor.vPosition;
        const float squared = (eye - world).GetSquaredLength();
        // Written negated so that a NaN distance drops the anchor too.
        if (!(squared <= farthest)) continue;
        if (!inside && !IsNearFrustum(frustum, world, radius)) continue;
        u32 alpha = 255;
        if (squared > fade) {
            // Falls linearly in squared distance: with a range of 100, a squared distance of 7500
            // gives 0.5 × 255 = 127.5, stored as 127, and 10000 gives 0. The clamp comes before
            // the cast, because converting an out-of-range float to u32 is undefined.
            const float scaled = (inverse * (fade - squared) + 1.0f) * 255.0f;
            alpha = scaled > 0.0f ? (scaled < 255.0f ? static_cast<u32>(scaled) : 255) : 0;
        }
        // The anchor's alpha holds its scale, not its opacity; the output colour below replaces
        // that byte with the fade. An alpha of 255 and an axis component of 127 multiply out to
        // exactly the layer's size.
        const float scale = static_cast<float>(GetGFXColorAlpha(anchor.iColor));
        const float sx = scale * sizeX, sy = scale * sizeY;
        float* m = out[kept].oTransform.m;
        // The X and Z axes take the width and the Y axis the height; the last row holds the world
        // position.
        m[0] = anchor.aXAxis[0] * sx, m[1] = anchor.aXAxis[1] * sx, m[2] = anchor.aXAxis[2] * sx, m[3] = 0.0f;
        m[4] = anchor.aYAxis[0] * sy, m[5] = anchor.aYAxis[1] * sy, m[6] = anchor.aYAxis[2] * sy, m[7] = 0.0f;
        m[8] = anchor.aZAxis[0] * sx, m[9] = anchor.aZAxis[1] * sx, m[10] = anchor.aZAxis[2] * sx, m[11] = 0.0f;
        m[12] = world.x, m[13] = world.y, m[14] = world.z, m[15] = 1.0f;
        out[kept].iColor = (anchor.iColor & ~0xFFu) | alpha;
        ++kept;
    }
    // Kept instances are packed at the front: with 7 kept of 10, the last 3 slots are removed.
    if (kept < count) instances.RemoveAt(first + kept, count - kept);
}

}  // namespace EngineCore
}  // namespace Veltane
