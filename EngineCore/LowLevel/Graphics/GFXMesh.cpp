/*
 * Owns a list of subsets and maintains what depends on them: bounding volumes, a counted skeleton
 * reference and a change stamp. Loading reads flags, volumes, subsets and then a skeleton name, in
 * the order that saving writes them, and a refused body ends with no subsets. The bulk edits go
 * through ForEachSubset, while the two searches discard work by stored bounds before they read
 * triangles. ForEachSubset does not refresh those bounds, so ComputeBoundingVolumes has to run
 * between moving vertices and searching.
 */
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXChangeStamp.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Versions of the mesh file that added a field.
const u8 kVersionWithSphere = 3;
// Equal to the version that Save writes, so a freshly saved file brings both volumes and
// LoadContent does not recompute them.
const u8 kVersionWithBox = 9;

// The smallest a subset can be in a file: flags, primitive type and a vertex block in its shorter form.
const u32 kMinSubsetBytes = 4 + 4 + 6;

// Where the bounding box starts before the first vertex widens it, and the smallest sphere radius.
const float kEmptyBoxLimit = 9999999.0f;
const float kMinSphereRadius = 0.01f;

}  // namespace

GFXMesh::GFXMesh() : Resource(kTypeMesh), iMeshFlags(0), pSkeleton(nullptr), iChangeStamp(GFXChangeStamp::Take()) {
    SetFlags(kFlagCanBeSaved);
}

GFXMesh::~GFXMesh() {
    DestroyAllSubsets();
    if (pSkeleton) pSkeleton->Release();
}

bool GFXMesh::Create(GFXMesh*& resource) {
    resource = new GFXMesh;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate mesh.");
    return resource != nullptr;
}

// ---------------------------------------------------------------------------
// Subsets and skeleton

GFXMeshSubset* GFXMesh::CreateSubset() {
    GFXMeshSubset* subset = new GFXMeshSubset;
    if (!subset) return nullptr;
    // The mesh owns the subset only once the array has accepted it, so a failed Add has to delete
    // it here or nothing would.
    if (aSubsets.Add(subset) == Array<GFXMeshSubset*, 14>::kInvalidIndex) {
        delete subset;
        return nullptr;
    }
    iChangeStamp = GFXChangeStamp::Take();
    return subset;
}

// Pointers handed out earlier by CreateSubset or GetSubsetAt dangle after this call. The stamp is
// renewed even when the list was already empty.
void GFXMesh::DestroyAllSubsets() {
    for (u32 i = 0; i < aSubsets.GetCount(); ++i) delete aSubsets[i];
    aSubsets.RemoveAll(true);
    iChangeStamp = GFXChangeStamp::Take();
}

// The result is the largest stamp found, so it relies on Take handing out growing values. A
// destroyed subset can no longer contribute its stamp, which is why DestroyAllSubsets renews the
// mesh's own.
u64 GFXMesh::ComputeChangeStamp() const {
    u64 newest = iChangeStamp;
    for (u32 i = 0; i < aSubsets.GetCount(); ++i) {
        const u64 subset = aSubsets[i]->ComputeChangeStamp();
        if (subset > newest) newest = subset;
    }
    return newest;
}

void GFXMesh::SetSkeleton(GFXSkeleton* skeleton) {
    // Without this return, setting the same skeleton again could release its last reference before
    // AddRef takes a new one.
    if (skeleton == pSkeleton) return;
    if (pSkeleton) pSkeleton->Release();
    pSkeleton = skeleton;
    iChangeStamp = GFXChangeStamp::Take();
    if (!pSkeleton) {
        iMeshFlags &= ~u32(kMeshFlagSkinned);
        return;
    }
    pSkeleton->AddRef();
    iMeshFlags |= kMeshFlagSkinned;
    // Joints are resolved only for the subsets present now, so a subset added later is not
    // covered. LoadContent therefore sets the skeleton after its subsets are read.
    for (u32 i = 0; i < aSubsets.GetCount(); ++i) aSubsets[i]->ComputeInfluencingJointsIndices(pSkeleton);
}

u32 GFXMesh::ComputeSystemMemoryUsed() const {
    // Summed in 64 bits and capped: two subsets of 3000000000 bytes report 4294967295 instead of
    // wrapping to 1705032704.
    u64 bytes = Resource::ComputeSystemMemoryUsed();
    for (u32 i = 0; i < aSubsets.GetCount(); ++i) bytes += aSubsets[i]->ComputeSystemMemoryUsed();
    return bytes > UINT32_MAX ? UINT32_MAX : u32(bytes);
}

u32 GFXMesh::ComputeDeviceMemoryUsed() const {
    u64 bytes = Resource::ComputeDeviceMemoryUsed();
    for (u32 i = 0; i < aSubsets.GetCount(); ++i) bytes += aSubsets[i]->ComputeDeviceMemoryUsed();
    return bytes > UINT32_MAX ? UINT32_MAX : u32(bytes);
}

// ---------------------------------------------------------------------------
// Bounding volumes

void GFXMesh::ComputeBoundingVolumes() {
    if (aSubsets.GetCount() == 0) Log::WarningF(kLogCategoryNone, "Mesh '%s' has no subsets", oName.CStr());
    // The box starts inside out so that the first vertex sets both ends: after (2, 3, 4) alone,
    // min and max are both (2, 3, 4). If no vertex can be read, it stays inside out.
    Box box(Vector3(kEmptyBoxLimit, kEmptyBoxLimit, kEmptyBoxLimit),
            Vector3(-kEmptyBoxLimit, -kEmptyBoxLimit, -kEmptyBoxLimit));
    for (u32 i = 0; i < aSubsets.GetCount(); ++i) {
        {
            // The braces end this reader before the subset is asked to compute its own box. A
            // reader that could not lock adds no vertices and the loop moves on to the next
            // subset.
            GFXMeshSubset::TriangleReader reader(*aSubsets[i], GFXMeshSubset::TriangleReader::kAccessPositions);
            for (u32 v = 0; reader.IsLocked() && v < reader.GetVertexCount(); ++v) {
                const Vector3 position = reader.GetPosition(v);
                box.Merge(Box(position, position));
            }
        }
        aSubsets[i]->ComputeBoundingBox();
    }
    // The sphere is centred on the box, so a second pass finds the farthest vertex from that centre.
    const Vector3 centre = box.GetCentre();
    // Starting from the minimum keeps the radius above zero even for a mesh whose vertices all lie
    // in one point.
    float radius = kMinSphereRadius;
    for (u32 i = 0; i < aSubsets.GetCount(); ++i) {
        GFXMeshSubset::TriangleReader reader(*aSubsets[i], GFXMeshSubset::TriangleReader::kAccessPositions);
        for (u32 v = 0; reader.IsLocked() && v < reader.GetVertexCount(); ++v) {
            const float distance = (reader.GetPosition(v) - centre).GetLength();
            if (distance > radius) radius = distance;
        }
    }
    oBoundingBox = box;
    oBoundingSphere = Sphere(centre, radius);
    SetFlags(kFlagModified);
}

void GFXMesh::ResetEmptyBoundingVolumes() {
    Log::WarningF(kLogCategoryLoadSave, "Mesh '%s' has no subsets", oName.CStr());
    oBoundingSphere = Sphere();
    oBoundingBox = Box();
}

// ---------------------------------------------------------------------------
// Load and save

bool GFXMesh::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool loaded = LoadContent(file, version);
    file.Close();
    // Cleared after the content is read, because ComputeBoundingVolumes sets the flag when an
    // older version is loaded, and loading alone is not an edit.
    ClearFlags(kFlagModified);
    return loaded;
}

bool GFXMesh::Reload() {
    DestroyAllSubsets();
    // LoadContent touches the skeleton only when the file has the skinned flag or is cut short, so
    // the old one must go here or it would stay on a mesh whose file no longer names any.
    SetSkeleton(nullptr);
    return Load();
}

bool GFXMesh::LoadContent(File& file, u8 version) {
    file >> iMeshFlags;
    if (version >= kVersionWithSphere) file >> oBoundingSphere.centre >> oBoundingSphere.radius;
    if (version >= kVersionWithBox) file >> oBoundingBox.min >> oBoundingBox.max;
    u32 count = 0;
    file >> count;
    // Done before the first check, so every refusal below leaves no subsets, even when the mesh
    // held some before.
    DestroyAllSubsets();
    if (file.HasReadError()) {
        Log::ErrorF(kLogCategoryLoadSave, "Mesh '%s' is cut inside its header", oName.CStr());
        return false;
    }
    // Checked before anything is reserved for the count. The product needs 64 bits: with 14 bytes
    // per subset, a count of 306783379 would wrap to 10 in 32 bits and pass.
    if (u64(count) * kMinSubsetBytes > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Mesh '%s' declares %u subsets, more than its data holds", oName.CStr(),
                    count);
        return false;
    }
    if (count > 0) aSubsets.Grow(count);
    for (u32 i = 0; i < count; ++i) {
        GFXMeshSubset* subset = CreateSubset();
        // A subset that cannot be read leaves the file at a place the next one cannot be read from.
        if (!subset || !subset->Load(file, version)) {
            Log::ErrorF(kLogCategoryLoadSave, "Mesh '%s': subset %u cannot be read", oName.CStr(), i);
            DestroyAllSubsets();
            return false;
        }
    }
    if (iMeshFlags & kMeshFlagSkinned) LoadSkeleton(file);
    if (file.HasReadError()) {
        Log::ErrorF(kLogCategoryLoadSave, "Mesh '%s' is cut short", oName.CStr());
        DestroyAllSubsets();
        SetSkeleton(nullptr);
        return false;
    }
    // Older files hold no box, or a sphere from another rule: both come from the vertices.
    if (version < kVersionWithBox) ComputeBoundingVolumes();
    // Comes after the recomputation, so that a mesh without subsets ends with plain volumes in
    // place of the inside-out box.
    if (aSubsets.GetCount() == 0) ResetEmptyBoundingVolumes();
    return true;
}

void GFXMesh::LoadSkeleton(File& file) {
    String name;
    file >> name;
    // SaveContent writes an empty name for a skinned mesh that has no skeleton, so this is not
    // reported as a failure. A read error is left for LoadContent to detect.
    if (name.IsEmpty() || file.HasReadError()) return;
    ResourceFactory* factory = GetFactory();
    Resource* found = factory ? factory->GetResource(kTypeSkeleton, Kernel::GetInstance()->GetPackName() + name)
                              : nullptr;
    // The type is tested before the cast, since the lookup returns a general Resource.
    if (found && found->GetType() == kTypeSkeleton) {
        SetSkeleton(static_cast<GFXSkeleton*>(found));
    } else {
        // With the flag cleared, a later save writes no skeleton name, and the next load does not
        // look for one.
        iMeshFlags &= ~u32(kMeshFlagSkinned);
        Log::Warning(kLogCategoryLoadSave, "Could not load skeleton");
    }
    // SetSkeleton takes its own reference, so the one from the lookup is dropped here, also when
    // the type did not match.
    if (found) found->Release();
}

bool GFXMesh::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    const bool written = SaveContent(file);
    return CloseSavedFile(file, written, "mesh");
}

bool GFXMesh::SaveContent(File& file) {
    // The order of the writes below must stay the one LoadContent reads at the newest version; a
    // field added on one side only would shift everything after it.
    file << iMeshFlags;
    ComputeBoundingVolumes();
    file << oBoundingSphere.centre << oBoundingSphere.radius << oBoundingBox.min << oBoundingBox.max;
    file << aSubsets.GetCount();
    for (u32 i = 0; i < aSubsets.GetCount(); ++i)
        if (!aSubsets[i]->Save(file)) return false;
    // The flag, not the pointer, decides whether a name is written, because the flag is what
    // LoadContent goes by. A missing skeleton therefore still writes an empty string.
    if (iMeshFlags & kMeshFlagSkinned) file << (pSkeleton ? pSkeleton->GetNameForSave() : String());
    return true;
}

// ---------------------------------------------------------------------------
// Queries

template <class Operation>
bool GFXMesh::ForEachSubset(Operation operation) {
    // A refusal is remembered but does not stop the loop, so the remaining subsets are still
    // processed and the mesh is marked modified either way.
    bool all = true;
    for (u32 i = 0; i < aSubsets.GetCount(); ++i)
        if (!operation(*aSubsets[i])) all = false;
    SetFlags(kFlagModified);
    return all;
}

bool GFXMesh::Optimize() {
    ForEachSubset([](GFXMeshSubset& subset) {
        GFXVertexBuffer* vertices = subset.GetVB();
        if (!vertices) return true;
        vertices->OptimizeSkinningData();
        // An index buffer has to exist before OptimizeIB; one that is already there is kept and
        // only optimized.
        if (!subset.GetIB()) subset.BuildIB();
        subset.OptimizeIB();
        subset.RemoveUnusedInfluencingJoints();
        return true;
    });
    return true;
}

bool GFXMesh::ComputeNormals() {
    return ForEachSubset([](GFXMeshSubset& subset) { return subset.ComputeNormals(); });
}

bool GFXMesh::ComputeAverageNormals() {
    return ForEachSubset([](GFXMeshSubset& subset) { return subset.ComputeAverageNormals(); });
}

bool GFXMesh::AverageNormals() {
    return ForEachSubset([](GFXMeshSubset& subset) { return subset.AverageNormals(); });
}

bool GFXMesh::ComputeTexCoordsCubic(float scale) {
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsCubic(scale); });
}

bool GFXMesh::ComputeTexCoordsPlanar(float scale) {
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsPlanar(scale); });
}

bool GFXMesh::ComputeTexCoordsSpherical(float scale) {
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsSpherical(scale); });
}

bool GFXMesh::ComputeTexCoordsCylindrical(float scale) {
    return ForEachSubset([scale](GFXMeshSubset& subset) { return subset.ComputeTexCoordsCylindrical(scale); });
}

bool GFXMesh::SearchIntersectingSubsets(const Ray3& ray, Array<u32, 0>& subsets, Array<float, 0>* distances,
                                        Array<u32, 0>* triangles) const {
    // Tests the sphere stored by the last load or recomputation, so a mesh whose vertices moved
    // outside it can be missed until the volumes are recomputed.
    if (aSubsets.GetCount() == 0 || !ray.Intersect(oBoundingSphere)) return false;
    const bool firstHitOnly = !distances && !triangles;
    bool found = false;
    for (u32 i = 0; i < aSubsets.GetCount(); ++i) {
        const GFXMeshSubset& subset = *aSubsets[i];
        if (subset.GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList) continue;
        GFXMeshSubset::TriangleReader reader(subset, GFXMeshSubset::TriangleReader::kAccessIndicesRequired);
        if (!reader.IsLocked()) continue;
        for (u32 t = 0; t < reader.GetTriangleCount(); ++t) {
            Vector3 corners[3];
            float sqrDist = 0.0f;
            if (!reader.GetCorners(t, corners)) continue;
            if (!ray.Intersect(corners[0], corners[1], corners[2], sqrDist, true)) continue;
            // The lists grow in step, one entry per hit: if the ray hits triangles 5 and 9 of
            // subset 2, subsets gains 2, 2 and triangles gains 5, 9. Hits come in subset and
            // triangle order, not by distance, so a caller wanting the nearest must compare.
            subsets.Add(i);
            if (distances) distances->Add(sqrDist);
            if (triangles) triangles->Add(t);
            found = true;
            if (firstHitOnly) break;
        }
    }
    return found;
}

bool GFXMesh::SearchIntersectingTriangles(const Box& box, Array<Vector3, 0>& corners) const {
    const Vector3 centre = box.GetCentre();
    const Vector3 halfExtents = box.GetHalfExtents();
    bool found = false;
    for (u32 i = 0; i < aSubsets.GetCount(); ++i) {
        const GFXMeshSubset& subset = *aSubsets[i];
        if (subset.GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList) continue;
        const Box& own = subset.GetBoundingBox();
        const Vector3 ownCentre = own.GetCentre();
        const Vector3 ownHalfExtents = own.GetHalfExtents();
        bool overlaps = true;
        // Boxes are apart when, on some axis, their centres lie farther apart than the half
        // extents add up to. Centres at 0 and 5 with half extents of 2 each give 5 > 4, so the
        // subset is skipped; at a distance of 4 they touch and its triangles are tested.
        for (int axis = 0; axis < 3; ++axis)
            if (std::fabs(centre[axis] - ownCentre[axis]) > halfExtents[axis] + ownHalfExtents[axis]) overlaps = false;
        if (!overlaps) continue;
        GFXMeshSubset::TriangleReader reader(subset, GFXMeshSubset::TriangleReader::kAccessIndicesRequired);
        if (!reader.IsLocked()) continue;
        for (u32 t = 0; t < reader.GetTriangleCount(); ++t) {
            Vector3 triangle[3];
            if (!reader.GetCorners(t, triangle) || !box.Intersect(triangle[0], triangle[1], triangle[2])) continue;
            for (u32 k = 0; k < 3; ++k) corners.Add(triangle[k]);
            found = true;
        }
    }
    return found;
}

}  // namespace EngineCore
}  // namespace Veltane
