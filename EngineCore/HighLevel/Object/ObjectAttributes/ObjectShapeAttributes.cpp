/*
 * Serves ray picks, bounding boxes and the object record from one mesh instance and a list of
 * curves. A pick carries the world ray into the owner's local space, lets the mesh test it there
 * and turns the hit distances back into world ones; a box is gathered in local space first and
 * then placed in the world. CreateMeshInstance and DestroyMeshInstance change the instance pointer
 * and its flag bit together, and Load and Copy go through them, because that bit tells a reader
 * whether an instance follows in the record. Curves are neither written by Save nor touched by
 * Copy.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Records up to this version have no flags byte and always carry a mesh instance.
const u8 kLastVersionWithoutFlags = 28;
// A local ray direction shorter than this (squared) has no direction to measure hits along.
const float kMinSqrDirectionLength = 1e-10f;

// Stands for "no joints box": the test is exact, so a box with any nonzero coordinate counts as
// real.
bool IsAllZero(const Box& box) { return box.min == Vector3() && box.max == Vector3(); }

// Appends {type, name} once, when the wanted type takes it and, if asked, the resource was modified.
bool AddReference(const Resource& resource, Resource::Type type, Resource::Type wanted, bool onlyModified,
                  Array<ResourceRef>& references) {
    if (wanted != Resource::kTypeAll && wanted != type) return false;
    if (onlyModified && !resource.HasBeenModified()) return false;
    return references.AddIfNotPresent(ResourceRef{static_cast<u8>(type), resource.GetName()});
}

}  // namespace

ObjectShapeAttributes::ObjectShapeAttributes() : iFlags(0), pMeshInstance(nullptr) {}

// The curve list holds plain pointers, so its curves are deleted one by one here.
ObjectShapeAttributes::~ObjectShapeAttributes() {
    DestroyMeshInstance();
    for (u32 i = 0; i < aCurves.GetCount(); ++i) delete aCurves[i];
}

// Mesh instance ------------------------------------------------------------------------------------------------------

bool ObjectShapeAttributes::CreateMeshInstance(GFXMesh* mesh) {
    // The old instance goes first, so a failed allocation leaves the block with neither an
    // instance nor the flag.
    DestroyMeshInstance();
    pMeshInstance = new GFXMeshInstance;
    if (!pMeshInstance) {
        Log::Error(kLogCategoryNone, "Not enough memory to allocate mesh instance");
        return false;
    }
    if (mesh) pMeshInstance->SetMesh(mesh);
    iFlags |= kFlagHasMeshInstance;
    return true;
}

// Clearing the pointer and the flag makes a second call harmless, since deleting null does
// nothing.
void ObjectShapeAttributes::DestroyMeshInstance() {
    delete pMeshInstance;
    pMeshInstance = nullptr;
    iFlags &= ~kFlagHasMeshInstance;
}

// The instance and its flag stay, so pointers to the instance remain valid and Save still writes
// it.
void ObjectShapeAttributes::ResetMeshInstance() {
    if (!pMeshInstance) return;
    pMeshInstance->ClearColorVBs();
    pMeshInstance->ClearMaterials();
    pMeshInstance->SetMesh(nullptr);
}

bool ObjectShapeAttributes::CopyMeshInstance(const GFXMeshInstance* source) {
    if (!source) return true;
    // An existing instance is reused and its address kept. One made here stays in the block even
    // when the copy after it fails.
    if (!pMeshInstance && !CreateMeshInstance(nullptr)) return false;
    return pMeshInstance->Copy(source);
}

GFXMesh* ObjectShapeAttributes::GetMesh() const { return pMeshInstance ? pMeshInstance->GetMesh() : nullptr; }

// Curves -------------------------------------------------------------------------------------------------------------

GFXCurve* ObjectShapeAttributes::AddCurve() {
    GFXCurve* curve = new GFXCurve;
    if (!curve) return nullptr;
    // The list takes ownership only when Add succeeds; until then the curve must be deleted here
    // or it would leak.
    if (aCurves.Add(curve) == Array<GFXCurve*>::kInvalidIndex) {
        delete curve;
        return nullptr;
    }
    iFlags |= kFlagHasCurves;
    return curve;
}

void ObjectShapeAttributes::RemoveCurveAt(u32 index) {
    if (index >= aCurves.GetCount()) return;
    // Delete comes before RemoveAt, which moves the next curve into this slot.
    delete aCurves[index];
    aCurves.RemoveAt(index, 1);
}

// Picks --------------------------------------------------------------------------------------------------------------

bool ObjectShapeAttributes::SearchIntersectingMeshSubsets(const Ray3& ray, Array<u32>& subsets,
                                                          Array<float>* distances, Array<u32>* triangles) const {
    const GFXMesh* mesh = GetMesh();
    if (!mesh || !pOwner) return false;
    const Matrix44& world = pOwner->oTransform.globalMatrix;
    // A flattened owner (a scale of 0) has no local space to test the ray in.
    Matrix44 toLocal;
    if (!toLocal.SetInverse(world)) return false;
    // Both ends are transformed as points, so the owner's scale changes the ray's length and local
    // distances differ from world ones.
    const Ray3 local(toLocal.TransformVector34(ray.start), toLocal.TransformVector34(ray.end));
    // The lists are appended to, so entries before this index belong to the caller and must not be
    // converted.
    const u32 first = distances ? distances->GetCount() : 0;
    if (!mesh->SearchIntersectingSubsets(local, subsets, distances, triangles)) return false;
    if (!distances) return true;

    // The mesh measures along the local ray; the caller measures in the world.
    Vector3 direction = local.end - local.start;
    const float sqrLength = direction.Dot(direction);
    // A ray that is nearly a point gets a zero direction instead of a division by almost zero; its
    // hits are then measured from the ray's start.
    direction = sqrLength > kMinSqrDirectionLength ? direction * (1.0f / Math::Sqrt(sqrLength)) : Vector3();
    // Each squared local distance becomes a point on the local ray, goes to the world and is
    // measured again. With an owner at the origin scaled by 2 and a ray from x = 0, a local hit at
    // 3 arrives as 9, lands at world x = 6 and is stored as 36.
    for (u32 i = first; i < distances->GetCount(); ++i) {
        const Vector3 localHit = local.start + direction * Math::Sqrt((*distances)[i]);
        const Vector3 offset = world.TransformVector34(localHit) - ray.start;
        (*distances)[i] = offset.Dot(offset);
    }
    return true;
}

bool ObjectShapeAttributes::SearchNearestIntersectingMeshSubset(const Ray3& ray, u32& subset, float* distance,
                                                                u32* triangle) const {
    // Fresh lists let one index name the same hit in all three, and the early return leaves the
    // caller's outputs unwritten.
    Array<u32> subsets;
    Array<float> distances;
    Array<u32> triangles;
    if (!SearchIntersectingMeshSubsets(ray, subsets, &distances, &triangles)) return false;
    // Strictly smaller only: among equal distances the first reported wins.
    u32 best = 0;
    // Squared distances order hits as plain ones do, so no root is needed. For 9, 4, 4 best moves
    // to 1 and stays there.
    for (u32 i = 1; i < distances.GetCount(); ++i) {
        if (distances[i] < distances[best]) best = i;
    }
    subset = subsets[best];
    if (distance) *distance = distances[best];
    if (triangle) *triangle = triangles[best];
    return true;
}

// Box ----------------------------------------------------------------------------------------------------------------

bool ObjectShapeAttributes::ComputeLocalBoundingBox(Box& box) const {
    bool found = false;
    if (const GFXMesh* mesh = GetMesh()) {
        // The first box found is assigned, not merged, so whatever the caller's box held has no
        // part in the result.
        box = mesh->GetBoundingBox();
        found = true;
        // A mesh implies an instance, as GetMesh gives null without one. Merging an all-zero
        // joints box would drag the origin in: a mesh spanning 5 to 6 would grow to 0 to 6.
        const GFXSkinningData* skinning = pMeshInstance->IsSkinned() ? pMeshInstance->GetSkinningData() : nullptr;
        if (skinning && !IsAllZero(skinning->GetJointsBoundingBox())) box.Merge(skinning->GetJointsBoundingBox());
    }
    for (u32 i = 0; i < aCurves.GetCount(); ++i) {
        const Curve3& curve = aCurves[i]->oCurve;
        // A curve without points keeps its bounds at the origin, which is no part of the shape.
        if (curve.GetPointCount() == 0) continue;
        if (found) {
            box.Merge(curve.GetBounds());
        } else {
            box = curve.GetBounds();
            found = true;
        }
    }
    return found;
}

bool ObjectShapeAttributes::ComputeBoundingBox(Box& box) const {
    Box local;
    if (!pOwner || !ComputeLocalBoundingBox(local)) {
        box = Box();
        return false;
    }
    box = PlaceLocalBox(local);
    return true;
}

// Record, copy, references, notifications ----------------------------------------------------------------------------

bool ObjectShapeAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    // The bits are brought in line with the pointer and the list before they are written, as Load
    // trusts them.
    if (!pMeshInstance) iFlags &= ~kFlagHasMeshInstance;
    if (aCurves.GetCount() == 0) iFlags &= ~kFlagHasCurves;
    file << iFlags;
    bool saved = true;
    if ((iFlags & kFlagHasMeshInstance) && !pMeshInstance->Save(file)) {
        Log::Warning(kLogCategoryLoadSave, "Could not save mesh instance data");
        saved = false;
    }
    // The section is closed even after a failed instance, keeping BeginWriteSection paired.
    file.EndWriteSection();
    return saved;
}

bool ObjectShapeAttributes::Load(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        Log::Warning(kLogCategoryLoadSave, "Could not read shape attributes");
        return false;
    }
    // Returning before the flags are read is what leaves the present instance and flags as they
    // are.
    if (file.GetCurrentSectionSize() == 0) {
        file.EndReadSection();
        return true;
    }
    if (version > kLastVersionWithoutFlags) {
        file >> iFlags;
    } else {
        // Older records get the bits a flags byte would have given: flags of 4 become (4 | 2) & ~4
        // = 2.
        iFlags = static_cast<u8>((iFlags | kFlagHasMeshInstance) & ~kFlagHasCurves);
    }
    bool loaded = true;
    if (!(iFlags & kFlagHasMeshInstance)) {
        DestroyMeshInstance();  // the record has none, and the flag must not claim one
    } else if (!CreateMeshInstance(nullptr) || !pMeshInstance->Load(file, version)) {
        // Drops a half-read instance together with the flag taken from the record.
        DestroyMeshInstance();
        Log::Warning(kLogCategoryLoadSave, "Could not load mesh instance data");
        loaded = false;
    }
    file.EndReadSection();
    return loaded;
}

bool ObjectShapeAttributes::Copy(const Object& source) {
    const ObjectAttributes* block = source.GetAttributes(Object::kTypeShape);
    // A source without a shape block, or this very block, leaves everything unchanged and counts
    // as success.
    if (!block || block == this) return true;
    return CopyMeshInstance(static_cast<const ObjectShapeAttributes*>(block)->pMeshInstance);
}

bool ObjectShapeAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references,
                                                      bool onlyModified, bool) const {
    const GFXMesh* mesh = GetMesh();
    // Without a mesh nothing is listed, not even materials the instance may hold.
    if (!mesh) return false;
    bool appended = AddReference(*mesh, Resource::kTypeMesh, type, onlyModified, references);
    const GFXSkeleton* skeleton = mesh->GetSkeleton();
    if ((mesh->GetMeshFlags() & GFXMesh::kMeshFlagSkinned) && skeleton) {
        appended |= AddReference(*skeleton, Resource::kTypeSkeleton, type, onlyModified, references);
    }
    const u32 slots = pMeshInstance->GetMaterialCount();
    // Stops at the smaller count: 4 subsets with 2 material slots visit slots 0 and 1.
    for (u32 i = 0; i < mesh->GetSubsetCount() && i < slots; ++i) {
        const GFXMaterial* material = pMeshInstance->GetMaterialAt(i);
        if (!material) continue;
        appended |= AddReference(*material, Resource::kTypeMaterial, type, onlyModified, references);
        // The material's textures and maps follow it, whatever type was asked for.
        appended |= material->SearchReferencedResources(type, references, onlyModified, false);
    }
    return appended;
}

void ObjectShapeAttributes::OnObjectReinit() {
    if (!pMeshInstance || !pMeshInstance->IsSkinned()) return;
    // Skinning data may be missing even on a skinned instance, hence the second check.
    if (GFXSkinningData* skinning = pMeshInstance->GetSkinningData()) skinning->SetInitialPose();
}

}  // namespace EngineCore
}  // namespace Veltane
