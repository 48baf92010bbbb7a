// The renderer's culling of the scene into render lists, and their sorting.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// A clipping factor or an opacity at or below this shows nothing.
const float kInvisible = 0.000001f;
// A distance below this is taken as the camera standing in the object.
const float kTooNear = 0.000001f;
// An object found hidden in more consecutive occlusion results than this is culled.
const u32 kOccludedCountLimit = 3;
// The base-map alpha mode in which the device tests each pixel's alpha against the opacity threshold.
const GFXMaterial::TextureAlphaMode kAlphaModeTest = 1;
// The material's own alpha settings and the map kinds whose texture may carry alpha.
const u32 kBaseMapKinds = GFXMaterial::kFlagBaseMapTexture | GFXMaterial::kFlagBaseMapClip |
                          GFXMaterial::kFlagBaseRenderMap | GFXMaterial::kFlagBaseMapMovie;
const u32 kBlendingFlags = GFXMaterial::kFlagAdditiveBlending | GFXMaterial::kFlagFresnelOpacity;

typedef const Scene::ObjectFastAccessCache::ObjectTable ObjectTable;

bool HasParent(const Object* object) { return (object->iStatusFlags & Object::kStatusHasParent) && object->pParent; }

// The first of the object and its ancestors with distance clipping on, or null.
const Object* FindClippingAncestor(const Object* object) {
    for (const Object* up = object; up; up = HasParent(up) ? up->pParent : nullptr)
        if (up->iStatusFlags & Object::kStatusDistanceClipping) return up;
    return nullptr;
}

// Whether the object or an ancestor has distance clipping on and has faded out.
bool IsClippedByDistance(const Object* object) {
    for (const Object* up = object; up; up = HasParent(up) ? up->pParent : nullptr)
        if ((up->iStatusFlags & Object::kStatusDistanceClipping) && up->fClippingOpacity < kInvisible) return true;
    return false;
}

// Whether the point lies in the box; a point on a face counts as inside.
bool BoxContains(const Box& box, const Vector3& point) {
    for (int i = 0; i < 3; ++i)
        if (point[i] < box.min[i] || point[i] > box.max[i]) return false;
    return true;
}

template <class T>
T* GetBlock(const Object* object, u32 type) {
    return static_cast<T*>(object->GetAttributes(type));
}

GFXMeshInstance* GetMeshInstance(const Object* object) {
    const ObjectShapeAttributes* shape = GetBlock<ObjectShapeAttributes>(object, Object::kTypeShape);
    return shape ? shape->GetMeshInstance() : nullptr;
}

// Objects lie scattered over memory: asking early for the fields the culling and the list building read
// first hides their latency behind the work on the objects before them.
constexpr u32 kPrefetchAhead = 4;
void PrefetchObject(const Object* object) {
    __builtin_prefetch(&object->iStatusFlags);
    __builtin_prefetch(&object->oBoundingBox);
    __builtin_prefetch(&object->oBoundingSphere);
}

// Whether the mesh instance is seen at all: its opacity byte shows something.
bool IsInstanceVisible(const GFXMeshInstance* instance) {
    return GFXColorChannelToFloat(instance->GetOpacity()) > kInvisible;
}

bool HasAlphaFormat(const GFXTexture* texture) {
    switch (texture->GetFormat()) {
        case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21:
            return true;
        default:
            return false;
    }
}

// The buffer the subset will be drawn from: the instance's interleaved copy when the device draws those.
GFXVertexBuffer* GetDrawnVertexBuffer(const GFXDevice* device, GFXMeshInstance* instance, const GFXMeshSubset* subset,
                                      u32 index) {
    if (device && device->bRequestRuntimeInterleavedVBs) return instance->GetRuntimeInterleavedVB(index);
    return subset->GetVB();
}

bool IsOccluderInstance(const GFXMeshInstance* instance) {
    return instance && (instance->GetInstanceFlags() & GFXMeshInstance::kInstanceFlagOccluder);
}

// Whether an occluder shape is drawn into the depth that the occlusion queries test: it has a mesh and is drawn
// opaque, not faded, before the other shapes. A faded one is drawn among the blended, after the queries.
bool WritesQueryDepth(const Object* shape, const GFXMeshInstance* instance) {
    return IsOccluderInstance(instance) && instance->GetMesh() &&
           Renderer::ComputeFadeFactor(shape) * GFXColorChannelToFloat(instance->GetOpacity()) >= 1.0f;
}

bool SameBox(const Box& a, const Box& b) {
    for (int i = 0; i < 3; ++i)
        if (!(a.min[i] == b.min[i]) || !(a.max[i] == b.max[i])) return false;
    return true;
}

bool SameMatrix(const Matrix44& a, const Matrix44& b) {
    for (int i = 0; i < 16; ++i)
        if (!(a.m[i] == b.m[i])) return false;
    return true;
}

// Whether the material draws the subset nearer the eye than its place: a depth offset pulls its depth closer, and
// an outline's wide lines, pulled closer too, reach past the silhouette.
bool DrawsNearerThanItStands(const GFXMaterial* material) {
    return material && (material->GetDepthOffset() != 0 || (material->GetMaterialFlags() & GFXMaterial::kFlagOutline));
}

// Whether the object may light pixels that its box, drawn for a query, covers no sample of: a line's pixels lie
// beside it, where its box may be flat; a billboard turns to the eye whatever way its box lies; a particle reaches
// past its centre by its size and a trail past its anchors by the way it came; a material may draw it nearer than
// its box, so that it shows in front of the depth that hides the box.
bool DrawsBeyondItsBox(const Object* object) {
    if (object->iType & Object::kTypeSfx) return true;
    const ObjectShapeAttributes* shape = GetBlock<ObjectShapeAttributes>(object, Object::kTypeShape);
    if (!shape) return false;
    if (shape->GetCurveCount() > 0) return true;
    const GFXMeshInstance* instance = shape->GetMeshInstance();
    if (instance && (instance->GetInstanceFlags() & (GFXMeshInstance::kInstanceFlagPointBillboard |
                                                     GFXMeshInstance::kInstanceFlagAxisBillboard)))
        return true;
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    for (u32 i = 0; mesh && i < mesh->GetSubsetCount(); ++i) {
        const u32 type = mesh->GetSubsetAt(i)->GetPrimitiveType();
        if (type == GFXMeshSubset::kPrimitiveTypeLineList || type == GFXMeshSubset::kPrimitiveTypeLineStrip) return true;
        if (i < instance->GetMaterialCount() && DrawsNearerThanItStands(instance->GetMaterialAt(i))) return true;
    }
    return false;
}

// Whether the object's box is worth a query from the eye: not kept out of occlusion, and the eye not inside it.
bool IsQueryCandidate(const Object* object, const Vector3& eye) {
    return !(object->iStatusFlags & Object::kStatusNeverOccluded) && !BoxContains(object->oBoundingBox, eye);
}

// Whether the culling of an earlier kind in this view queued the object already, under the same tests: the
// reflectors go first, then the shapes (an occluder shape is not queried). One entry an object keeps a round's
// list no longer than the objects in view.
bool IsQueuedByEarlierKind(const Object* object, bool afterShapes) {
    if (object->iType & Object::kTypeReflector) return true;
    return afterShapes && (object->iType & Object::kTypeShape) && !IsOccluderInstance(GetMeshInstance(object));
}

bool IsBatchableFormat(u8 format) { return format == 1 || format == 15 || format == 17 || format == 18; }

bool HasLightMapFor(const GFXMeshInstance* instance, u32 index) {
    const u8 state = instance->GetStateFlags();
    return (state & GFXMeshInstance::kStateFlagLightMapTexture) && (state & GFXMeshInstance::kStateFlagLightMapVBs) &&
           index < instance->GetLightMapVBCount() && instance->GetLightMapVBAt(index);
}

bool HasColorVBFor(const GFXMeshInstance* instance, u32 index) {
    return (instance->GetStateFlags() & GFXMeshInstance::kStateFlagColorVBs) && index < instance->GetColorVBCount() &&
           instance->GetColorVBAt(index);
}

bool HasOverrides(const GFXMeshInstance* instance) {
    return (instance->GetStateFlags() & GFXMeshInstance::kStateFlagOverrides) != 0;
}

bool IsBatchable(const GFXMeshInstance* instance, u32 index, const GFXMaterial* material,
                 const GFXVertexBuffer* buffer, u32 maxVertices, float fade) {
    return buffer->GetVertexCount() < maxVertices && IsBatchableFormat(buffer->GetVertexFormat()) &&
           !(material->GetMaterialFlags() & GFXMaterial::kFlagDynLightingReceiver) &&
           !HasLightMapFor(instance, index) && !HasOverrides(instance) && !instance->IsSkinned() && fade >= 1.0f;
}

// The material's base map blends by its alpha: a map kind is set, the map has alpha and the alpha mode is 0.
bool BlendsByBaseMapAlpha(const GFXMaterial* material) {
    const bool mapKind = (material->GetMaterialFlags() & kBaseMapKinds) ||
                         (material->GetMaterialFlags2() & GFXMaterial::kFlag2BasePixelMap);
    if (!mapKind) return false;
    const GFXTexture* map = material->GetBaseMap(0.0f);
    return map && HasAlphaFormat(map) && material->GetBaseMapAlphaMode() == 0;
}

bool IsBlended(const GFXMeshInstance* instance, u32 index, const GFXMaterial* material,
               const GFXTexture* overriddenBaseMap, float fade) {
    if (fade * GFXColorChannelToFloat(instance->GetOpacity()) < 1.0f) return true;
    if (material->GetOpacity() != 255) return true;
    if (BlendsByBaseMapAlpha(material)) return true;
    if (material->GetMaterialFlags() & kBlendingFlags) return true;
    if (overriddenBaseMap && HasAlphaFormat(overriddenBaseMap)) return true;
    if (HasOverrides(instance) && index < instance->GetMaterialOverrideCount()) {
        const GFXMeshInstance::MaterialOverride& override = instance->GetMaterialOverrideAt(index);
        if (override.fOpacityWeight > 0.0f && override.fOpacity < 1.0f) return true;
    }
    return false;
}

// Whether the device may test the subset's alpha against its threshold: the depth it writes then has holes that a
// threshold raised, a threshold override or a base map swapped or rewritten in place opens without any change the
// renderer could compare. Counted by the mode alone, whatever the map: a map that gains alpha opens them too.
bool IsAlphaTested(const GFXMaterial* material) { return material->GetBaseMapAlphaMode() == kAlphaModeTest; }

// Whether an occluder's opaque subset is drawn before the queries: neither alpha-tested nor pulled toward the eye by
// a depth offset, which would write a depth nearer than the surface and open a hole when it is lowered, nor skinned:
// a joint that turns in place moves the skin within the same box, matrix and mesh, so nothing compared would see it.
bool DrawsBeforeQueries(const GFXMeshInstance* instance, const GFXMaterial* material) {
    return !IsAlphaTested(material) && material->GetDepthOffset() == 0 && !instance->IsSkinned();
}

// Whether the subset fills, with no holes, the depth that the occlusion queries test: opaque, writing depth and drawn
// before the queries.
bool FillsQueryDepth(const GFXMeshInstance* instance, u32 index, const GFXMaterial* material,
                     const GFXTexture* overriddenBaseMap, float fade) {
    return (material->GetMaterialFlags() & GFXMaterial::kFlagDepthWrite) && DrawsBeforeQueries(instance, material) &&
           !IsBlended(instance, index, material, overriddenBaseMap, fade);
}

// Screen size: the box diagonal over its distance from the eye, by the camera's factor, held to 0..1.
float ComputeScreenSize(const Box& box, const Vector3& eye, float factor) {
    const float diagonal = (box.max - box.min).GetLength();
    const float distance = (box.GetCentre() - eye).GetLength();
    float ratio = distance < kTooNear ? 0.0f : diagonal / distance;
    ratio *= factor;
    if (!(ratio > 0.0f)) return 0.0f;
    return ratio > 1.0f ? 1.0f : ratio;
}

template <class T>
int CompareAscending(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Distances ascending, a NaN (an object placed at NaN) as the largest: without a total order the sort could
// read outside the list.
int CompareDistances(float a, float b) {
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? 1 : -1);
    return CompareAscending(a, b);
}

// The last keys of the shape comparators: object address, then subset.
int CompareObjectThenSubset(const RenderInfo& a, const RenderInfo& b) {
    if (int c = CompareAscending(a.pObject, b.pObject)) return c;
    return CompareAscending(a.iSubset, b.iSubset);
}

// Sorts the list by the comparator; the order among equal records is not kept. The comparator is a template
// argument so that the sort calls it directly, inlined, rather than through a pointer for every comparison.
template <int (*Compare)(const RenderInfo&, const RenderInfo&)>
void SortList(Array<RenderInfo>& list) {
    RenderInfo* first = list.GetData();
    std::sort(first, first + list.GetCount(),
              [](const RenderInfo& a, const RenderInfo& b) { return Compare(a, b) < 0; });
}

// A distance as bits whose unsigned order is CompareDistances' order: the two zeros alike, every NaN alike and
// after every number; reversed for a list that runs from far to near.
u32 OrderedDistanceBits(float distance, bool farthestFirst) {
    u32 bits = 0xFFFFFFFFu;
    if (!std::isnan(distance)) {
        if (distance == 0.0f) distance = 0.0f;
        std::memcpy(&bits, &distance, sizeof(bits));
        bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    }
    return farthestFirst ? ~bits : bits;
}

}  // namespace

// Most comparisons end at the key; only records of the same priority and distance read their object and subset.
// The records move once, into the order found, instead of at every exchange of the sort.
void Renderer::SortByPriorityAndDistance(Array<RenderInfo>& list, bool farthestFirst) {
    const u32 count = list.GetCount();
    if (count < 2) return;
    aSortKeys.RemoveAll(false);
    aSortedRenderInfos.RemoveAll(false);
    if (aSortKeys.AddEmpty(count, false) == Array<SortKey>::kInvalidIndex ||
        aSortedRenderInfos.AddEmpty(count, false) == Array<RenderInfo>::kInvalidIndex) {
        // Without room for the keys the records are sorted where they lie.
        if (farthestFirst) SortList<RenderInfoWithAlpha_SortFunc>(list);
        else SortList<RenderInfo_SortFunc>(list);
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        const RenderInfo& record = list[i];
        aSortKeys[i].iKey = u64(0xFFFFu - record.iPriority) << 32 | OrderedDistanceBits(record.fDistance, farthestFirst);
        aSortKeys[i].pRecord = &record;
    }
    SortKey* first = aSortKeys.GetData();
    std::sort(first, first + count, [](const SortKey& a, const SortKey& b) {
        if (a.iKey != b.iKey) return a.iKey < b.iKey;
        return CompareObjectThenSubset(*a.pRecord, *b.pRecord) < 0;
    });
    for (u32 i = 0; i < count; ++i) aSortedRenderInfos[i] = *aSortKeys[i].pRecord;
    list.Swap(aSortedRenderInfos);
}

int Renderer::RenderInfo_SortFunc(const RenderInfo& a, const RenderInfo& b) {
    if (int c = CompareAscending(b.iPriority, a.iPriority)) return c;
    if (int c = CompareDistances(a.fDistance, b.fDistance)) return c;
    return CompareObjectThenSubset(a, b);
}

int Renderer::RenderInfo_SortFunc_FirstByMaterial(const RenderInfo& a, const RenderInfo& b) {
    if (int c = CompareAscending(b.iPriority, a.iPriority)) return c;
    if (int c = CompareAscending(a.pMaterial, b.pMaterial)) return c;
    if (int c = CompareDistances(a.fDistance, b.fDistance)) return c;
    return CompareObjectThenSubset(a, b);
}

int Renderer::RenderInfoWithAlpha_SortFunc(const RenderInfo& a, const RenderInfo& b) {
    if (int c = CompareAscending(b.iPriority, a.iPriority)) return c;
    if (int c = CompareDistances(b.fDistance, a.fDistance)) return c;
    return CompareObjectThenSubset(a, b);
}

float Renderer::ComputeFadeFactor(const Object* object) {
    const Object* clipping = FindClippingAncestor(object);
    return clipping ? clipping->fClippingOpacity : 1.0f;
}

int Renderer::RenderInfo_SortFunc_Particles(const RenderInfo& a, const RenderInfo& b) {
    if (int c = CompareAscending(b.iPriority, a.iPriority)) return c;
    return CompareAscending(a.pObject, b.pObject);
}

int Renderer::RenderInfo_SortFunc_Trails(const RenderInfo& a, const RenderInfo& b) {
    return RenderInfo_SortFunc_Particles(a, b);
}

bool Renderer::IsInFrustum(const Object* object) const { return object->IsInFrustum(oFrustum); }

bool Renderer::IsInFrustum(const GFXMeshSubset* subset, const Transform& transform) const {
    const Box& local = subset->GetBoundingBox();
    Box global;
    // An up-to-date transform's cached matrix is the one the subset is drawn with, and the box it places is
    // the corners' box below but for rounding and for a scale within 0.001 of 1, which the matrix keeps and
    // the conversions drop. Corner by corner stays for a stale matrix and for boxes that are not finite.
    if (transform.IsUpToDate() && local.GetPlaced(transform.globalMatrix, global))
        return oFrustum.IntersectFast(global);
    for (u32 corner = 0; corner < 8; ++corner) {
        Vector3 point((corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                      (corner & 4) ? local.max.z : local.min.z);
        transform.LocalToGlobal(point, true, true, true, true);
        if (corner == 0) {
            global.min = global.max = point;
        } else {
            global.min = Vector3(std::min(global.min.x, point.x), std::min(global.min.y, point.y),
                                 std::min(global.min.z, point.z));
            global.max = Vector3(std::max(global.max.x, point.x), std::max(global.max.y, point.y),
                                 std::max(global.max.z, point.z));
        }
    }
    return oFrustum.IntersectFast(global);
}

bool Renderer::PassesCommonTest(const Object* object) const {
    if (object->pModel && !object->pModel->iValid) return false;
    if (!(object->iStatusFlags & Object::kStatusVisible)) return false;
    if (HasParent(object) && !object->pParent->IsVisible()) return false;
    return !IsClippedByDistance(object);
}

bool Renderer::IsReflectorSeen(const Object* reflector) const {
    if (!PassesCommonTest(reflector) || !IsInFrustum(reflector)) return false;
    const Object* camera = pScene ? pScene->GetActiveCamera() : nullptr;
    return !IsOccluded(reflector, camera ? camera->oTransform.ComputeGlobalTranslation() : Vector3());
}

bool Renderer::PassesPassRules(const Object* object) const {
    if (bReflectionPass) {
        if (object->iStatusFlags & Object::kStatusNotReflectable) return false;
        if (HasParent(object) && !object->pParent->IsReflectable()) return false;
    }
    if (bRefractionPass) {
        if (object->iStatusFlags & Object::kStatusNotRefractable) return false;
        if (HasParent(object) && !object->pParent->IsRefractable()) return false;
    }
    return true;
}

u32 Renderer::FindCameraSector(const Object* camera) const {
    if (!pScene || !camera || !pScene->pSectorManager) return Object::kNoSector;
    return pScene->pSectorManager->FindSector(camera->oTransform.ComputeGlobalTranslation());
}

bool Renderer::PassesSectorRule(const Object* object, u32 cameraSector) const {
    if (object->iSector == Object::kNoSector || cameraSector == Object::kNoSector) return true;
    const SceneSectorManager* sectors = pScene->pSectorManager;
    const u8* visibility = sectors ? sectors->GetSectorVisibility(object->iSector) : nullptr;
    if (!visibility) return true;
    return (visibility[cameraSector / 8] >> (cameraSector % 8)) & 1;
}

bool Renderer::IsOccluded(const Object* object, const Vector3& eye) const {
    if (object->iStatusFlags & Object::kStatusNeverOccluded) return false;
    if (!pOcclusionManager || !pOcclusionManager->bEnabled) return false;
    // A flat view measures nothing and its wireframes hide nothing: counts still standing (a round waits, or the
    // view has just begun) would cull what it shows through and around the occluders.
    if (IsFlatDisplayMode()) return false;
    if (pOcclusionManager->GetOccludedCount(object) <= kOccludedCountLimit) return false;
    // The query of what draws beyond its box can find it hidden in full view. Tested last, for the few objects
    // counted hidden alone.
    if (DrawsBeyondItsBox(object)) return false;
    // An occluder gone since the rounds that counted may have been what hid it.
    return pOcclusionManager->aGoneOccluders.GetCount() == 0 || !pOcclusionManager->MayBeRevealed(object, eye);
}

// The counts measure what the main view's depth hides: a render map, a reflection or a refraction looks from
// elsewhere and may see the object whole, so they cull only the main view.
bool Renderer::IsOccludedInView(const Object* object, bool mainView, const Vector3& eye) const {
    return mainView && IsOccluded(object, eye);
}

// The counts were measured against the depth of the occluders watched in the last main view. One that has since
// left the scene's shapes, been hidden, stopped occluding, taken another mesh (or seen its own edited), moved
// (turned within its box too) or fallen out of sight of the camera's sector no longer hides what it hid: its old
// box goes to the manager, which keeps the counts from culling behind it until a round measures the depth without
// it. The occluders are looked up by key in the shape table, so an object gone is never followed.
void Renderer::NoteGoneOccluders(u32 cameraSector) {
    if (!pOcclusionManager) return;
    IntegerHashTable64<RendererOcclusionManager::WatchedOccluder>& watched = pOcclusionManager->oWatchedOccluders;
    if (watched.GetCount() == 0) return;
    ObjectTable* shapes = pScene ? &pScene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kShapes) : nullptr;
    for (u32 i = watched.GetCount(); i-- > 0;) {
        const RendererOcclusionManager::WatchedOccluder& entry = watched.GetValueAt(i);
        Object* const* found = shapes ? shapes->Get(watched.GetKeyAt(i)) : nullptr;
        const Object* shape = found ? *found : nullptr;
        const GFXMeshInstance* instance = shape ? GetMeshInstance(shape) : nullptr;
        if (shape && PassesCommonTest(shape) && PassesSectorRule(shape, cameraSector) &&
            WritesQueryDepth(shape, instance) &&
            instance->GetMesh() == entry.pMesh && instance->GetMesh()->ComputeChangeStamp() == entry.iMeshStamp &&
            SameBox(shape->oBoundingBox, entry.oBox) &&
            SameMatrix(shape->oTransform.globalMatrix, entry.oMatrix) &&
            (entry.iDepthMask & ~ComputeOccluderDepthMask(shape, instance)) == 0)
            continue;
        pOcclusionManager->AddGoneOccluder(entry.oBox);
        watched.RemoveAt(i);
    }
}

// One bit a subset that the occluder draws opaque and writing depth, before the queries, in the low word, and one
// in the high word for such a subset drawn from both faces (the last bit of each word stands for every subset from
// the 32nd on): a material edited to blend, to leave the depth alone or to drop its back faces opens a hole in it,
// though the object, its mesh and its place stay the same.
u64 Renderer::ComputeOccluderDepthMask(const Object* shape, const GFXMeshInstance* instance) const {
    const GFXMesh* mesh = instance->GetMesh();
    const u32 count = mesh->GetSubsetCount();
    const float fade = ComputeFadeFactor(shape);
    const float sceneTime = pGFXDevice ? pGFXDevice->fSceneTime : 0.0f;
    constexpr u32 kLastBit = 31;
    constexpr u32 kBothFaces = 32;
    constexpr u64 kLastBits = (1ull << kLastBit) | (1ull << (kLastBit + kBothFaces));
    u64 mask = count > kLastBit ? kLastBits : 0;
    for (u32 index = 0; index < count; ++index) {
        const GFXMaterial* material = index < instance->GetMaterialCount() ? instance->GetMaterialAt(index) : nullptr;
        if (!material) material = pDefaultMaterial;
        const GFXTexture* overriddenBaseMap = instance->GetOverriddenBaseMapTexture(index, sceneTime);
        const bool writes = material && FillsQueryDepth(instance, index, material, overriddenBaseMap, fade);
        const bool bothFaces = writes && (material->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided);
        const u64 bits = (writes ? 1ull : 0) | (bothFaces ? 1ull << kBothFaces : 0);
        if (index < kLastBit) mask |= bits << index;
        else mask &= ~(kLastBits & ~(bits << kLastBit));
    }
    return mask;
}

bool Renderer::SetupDisplayLists(Object* camera, bool mainView) {
    aShapeObjects.RemoveAll(false);
    aSfxObjects.RemoveAll(false);
    aLightObjects.RemoveAll(false);
    aLightFactors.RemoveAll(false);
    aProjectorObjects.RemoveAll(false);
    aProjectorFactors.RemoveAll(false);
    const u32 cameraSector = FindCameraSector(camera);
    if (mainView && pOcclusionManager) {
        NoteGoneOccluders(cameraSector);
        pOcclusionManager->CollectResults();
    }

    if (pScene && camera) {
        const Vector3 eye = camera->oTransform.ComputeGlobalTranslation();
        if (mainView) CullReflectors(eye);
        CullShapes(eye, cameraSector, mainView);
        CullSfx(eye, cameraSector, mainView);
        CullLights(mainView);
        if (pGFXDevice && pGFXDevice->SupportsProjectors()) CullProjectors();
    }
    SortShapeObjects(camera);
    SortSfxObjects(camera);
    return true;
}

void Renderer::CullReflectors(const Vector3& eye) {
    ObjectTable& reflectors = pScene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kReflectors);
    for (u32 i = 0; i < reflectors.GetCount(); ++i) {
        Object* reflector = reflectors.GetValueAt(i);
        if (!PassesCommonTest(reflector) || !IsQueryCandidate(reflector, eye) || !IsInFrustum(reflector)) continue;
        if (pOcclusionManager) pOcclusionManager->AddQuery(reflector);
    }
}

void Renderer::CullShapes(const Vector3& eye, u32 cameraSector, bool mainView) {
    ObjectTable& shapes = pScene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kShapes);
    const u32 count = shapes.GetCount();
    for (u32 i = 0; i < count; ++i) {
        Object* shape = shapes.GetValueAt(i);
        if (i + kPrefetchAhead < count) PrefetchObject(shapes.GetValueAt(i + kPrefetchAhead));
        if (!PassesCommonTest(shape) || !PassesPassRules(shape) || !PassesSectorRule(shape, cameraSector)) continue;
        GFXMeshInstance* instance = GetMeshInstance(shape);
        if (IsInFrustum(shape)) {
            if (mainView && pOcclusionManager) {
                if (IsOccluderInstance(instance)) {
                    pOcclusionManager->AddOccluder(shape);
                    if (WritesQueryDepth(shape, instance))
                        pOcclusionManager->WatchOccluder(shape, instance->GetMesh(),
                                                         instance->GetMesh()->ComputeChangeStamp(),
                                                         ComputeOccluderDepthMask(shape, instance));
                } else if (!IsQueuedByEarlierKind(shape, false) && IsQueryCandidate(shape, eye))
                    pOcclusionManager->AddQuery(shape);
            }
            const bool receiver = mainView && instance && pShadowManager &&
                                  instance->GetDynShadowReceiverCount() > 0 && IsInstanceVisible(instance);
            if (!IsOccludedInView(shape, mainView, eye)) {
                aShapeObjects.Add(shape);
                if (receiver) pShadowManager->aShadowReceivers.Add(shape);
            } else if (receiver) {
                // A hidden receiver still fits the shadow maps, so that culling never moves a shadow.
                pShadowManager->aHiddenShadowReceivers.Add(shape);
            }
        }
        // A caster outside the view may still throw its shadow into it.
        if (mainView && instance && pShadowManager && instance->GetDynShadowCasterCount() > 0 &&
            IsInstanceVisible(instance))
            pShadowManager->aShadowCasters.Add(shape);
    }
}

void Renderer::CullSfx(const Vector3& eye, u32 cameraSector, bool mainView) {
    ObjectTable& sfx = pScene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kSfx);
    for (u32 i = 0; i < sfx.GetCount(); ++i) {
        Object* object = sfx.GetValueAt(i);
        if (!PassesCommonTest(object) || !PassesPassRules(object) || !PassesSectorRule(object, cameraSector)) continue;
        if (!IsInFrustum(object)) continue;
        if (mainView && pOcclusionManager && !IsQueuedByEarlierKind(object, true) && IsQueryCandidate(object, eye))
            pOcclusionManager->AddQuery(object);
        if (!IsOccludedInView(object, mainView, eye)) aSfxObjects.Add(object);
    }
}

void Renderer::CullLights(bool mainView) {
    const u32 required = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
    ObjectTable& lights = pScene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kLights);
    for (u32 i = 0; i < lights.GetCount(); ++i) {
        Object* light = lights.GetValueAt(i);
        if (!PassesCommonTest(light)) continue;
        const ObjectLightAttributes* attributes = GetBlock<ObjectLightAttributes>(light, Object::kTypeLight);
        if (!attributes || (attributes->iFlags & required) != required || !PassesPassRules(light)) continue;
        // A directional light reaches the view from wherever it is placed.
        if (attributes->iLightType != GFXLight::kLightTypeDirectional && !IsInFrustum(light)) continue;
        aLightObjects.Add(light);
        aLightFactors.Add(ComputeFadeFactor(light));
        // The shadow flag shares the value of the dynamic-setting bit.
        if (mainView && pShadowManager && (attributes->iFlags & ObjectLightAttributes::kFlagDynamicSetting))
            pShadowManager->aShadowLights.Add(light);
    }
}

void Renderer::CullProjectors() {
    ObjectTable& projectors = pScene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kProjectors);
    for (u32 i = 0; i < projectors.GetCount(); ++i) {
        Object* projector = projectors.GetValueAt(i);
        if (projector->pModel && !projector->pModel->iValid) continue;
        if (!(projector->iStatusFlags & Object::kStatusVisible)) continue;
        if (HasParent(projector) && !projector->pParent->IsVisible()) continue;
        if (!PassesPassRules(projector)) continue;
        const Object* clipping = FindClippingAncestor(projector);
        if (clipping && !(clipping->fClippingOpacity > 0.0f)) continue;
        const float factor = clipping ? clipping->fClippingOpacity : 1.0f;
        const ObjectProjectorAttributes* attributes =
            GetBlock<ObjectProjectorAttributes>(projector, Object::kTypeProjector);
        if (!attributes || GetGFXColorAlpha(attributes->iColor) == 0 ||
            attributes->iMapType == GFXMaterial::kTextureMapTypeNone)
            continue;
        if (!IsInFrustum(projector)) continue;
        aProjectorObjects.Add(projector);
        aProjectorFactors.Add(factor);
    }
}

bool Renderer::SortShapeObjects(Object* camera) {
    aShapeRenderInfos.RemoveAll(false);
    aShapeRenderInfosWithAlpha.RemoveAll(false);
    aCurveRenderInfos.RemoveAll(false);
    const ObjectCameraAttributes* cameraAttributes =
        camera ? GetBlock<ObjectCameraAttributes>(camera, Object::kTypeCamera) : nullptr;
    const Vector3 eye = camera ? camera->oTransform.ComputeGlobalTranslation() : Vector3();
    const float screenSizeFactor = cameraAttributes ? cameraAttributes->fInverseDoubledTangent : 0.0f;

    const u32 count = aShapeObjects.GetCount();
    for (u32 i = 0; i < count; ++i) {
        Object* shape = aShapeObjects[i];
        if (i + kPrefetchAhead < count) PrefetchObject(aShapeObjects[i + kPrefetchAhead]);
        AddShapeRenderInfos(shape, eye, screenSizeFactor);
        const ObjectShapeAttributes* attributes = GetBlock<ObjectShapeAttributes>(shape, Object::kTypeShape);
        if (!attributes) continue;
        for (u32 c = 0; c < attributes->GetCurveCount(); ++c)
            aCurveRenderInfos.Add(CurveRenderInfo{shape, attributes->GetCurveAt(c)});
    }

    if (aShapeRenderInfos.GetCount()) {
        const bool byMaterial = pGFXDevice && pGFXDevice->bSortOpaqueByMaterial;
        if (byMaterial) SortList<RenderInfo_SortFunc_FirstByMaterial>(aShapeRenderInfos);
        else SortByPriorityAndDistance(aShapeRenderInfos, false);
    }
    if (aShapeRenderInfosWithAlpha.GetCount()) SortByPriorityAndDistance(aShapeRenderInfosWithAlpha, true);
    return true;
}

void Renderer::AddShapeRenderInfos(Object* shape, const Vector3& eye, float screenSizeFactor) {
    GFXMeshInstance* instance = GetMeshInstance(shape);
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh) return;

    RenderInfo record;
    record.pObject = shape;
    record.pMeshInstance = instance;
    record.fDistance = (shape->oBoundingSphere.centre - eye).GetSquaredLength();
    record.fScreenSize = ComputeScreenSize(shape->oBoundingBox, eye, screenSizeFactor);
    record.fOpacity = ComputeFadeFactor(shape);
    const float sceneTime = pGFXDevice ? pGFXDevice->fSceneTime : 0.0f;
    const bool occluder = (instance->GetInstanceFlags() & GFXMeshInstance::kInstanceFlagOccluder) != 0;

    for (u32 index = 0; index < mesh->GetSubsetCount(); ++index) {
        const GFXMeshSubset* subset = mesh->GetSubsetAt(index);
        GFXMaterial* material = index < instance->GetMaterialCount() ? instance->GetMaterialAt(index) : nullptr;
        const GFXTexture* overriddenBaseMap = instance->GetOverriddenBaseMapTexture(index, sceneTime);
        const GFXVertexBuffer* buffer = GetDrawnVertexBuffer(pGFXDevice, instance, subset, index);
        if (!buffer || buffer->GetVertexCount() == 0) continue;
        // A skinned subset moves away from its bind-pose box: it is never culled by it.
        if (!instance->IsSkinned() && !IsInFrustum(subset, shape->oTransform)) continue;
        if (!material) material = pDefaultMaterial;
        if (!material) continue;

        const bool blended = IsBlended(instance, index, material, overriddenBaseMap, record.fOpacity);
        record.iFlags = 0;
        if (IsBatchable(instance, index, material, buffer, iBatchMaxSubsetVertices, record.fOpacity))
            record.iFlags |= RenderInfo::kFlagBatchable;
        if (HasColorVBFor(instance, index)) record.iFlags |= RenderInfo::kFlagColorVB;
        record.iVertexFormat = buffer->GetVertexFormat();
        // An occluder's alpha-tested subsets, those pulled closer by a depth offset and skinned ones are drawn with
        // the other shapes, after the queries: holes opened in them later cannot show what the counts were measured
        // as hidden behind them.
        const bool beforeQueries = occluder && !blended && DrawsBeforeQueries(instance, material);
        record.iPriority = beforeQueries ? kOccluderPriority : material->GetPriority();
        record.pMaterial = material;
        record.iSubset = index;
        (blended ? aShapeRenderInfosWithAlpha : aShapeRenderInfos).Add(record);
    }
}

}  // namespace EngineCore
}  // namespace Veltane
