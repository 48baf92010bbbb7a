#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class GFXMeshSubset;
class GFXSkeleton;
class Ray3;

// A mesh: an ordered list of subsets, a bounding sphere and box over all their
// vertices and, for a skinned mesh, the skeleton its subsets' joints resolve
// against. Mesh instances draw it on objects; picking, dynamics and the
// editing tools query it by ray and by box.
class GFXMesh : public Resource {
public:
    // The file version this system writes.
    static constexpr u8 kFileVersion = 9;
    // Mesh flag bits; the others are kept as loaded and written back.
    enum MeshFlag : u32 {
        kMeshFlagSkinned = 1,  // the mesh has a skeleton
    };

    // Allocates an empty mesh with one reference; false, with a null pointer, when memory is short.
    static bool Create(GFXMesh*& resource);
    // Destroys every subset and releases the skeleton.
    ~GFXMesh() override;

    // Returns the resource's own bytes and each subset's.
    u32 ComputeSystemMemoryUsed() const override;
    // Returns the resource's own device bytes and every subset's buffers.
    u32 ComputeDeviceMemoryUsed() const override;
    // Reads the mesh's file; false, with no subsets left, when the file is refused.
    bool Load() override;
    // Destroys the subsets, lets the skeleton go and reads the file again.
    bool Reload() override;
    // Recomputes the bounding volumes and writes the mesh's file in the newest version.
    bool Save() override;
    // Reads the body that follows the file header of the given version, fetching the skeleton it names; false,
    // logged, when a subset cannot be read (the subsets read so far are destroyed).
    bool LoadContent(File& file, u8 version);
    // Recomputes the bounding volumes and writes the body that follows the file header.
    bool SaveContent(File& file);

    // Appends a new empty subset and returns it; null when memory is short.
    GFXMeshSubset* CreateSubset();
    // Destroys every subset.
    void DestroyAllSubsets();
    // Replaces the skeleton (null: none), keeping the skinned flag in step and resolving every subset's joints.
    void SetSkeleton(GFXSkeleton* skeleton);
    // Recomputes the bounding box and sphere from every vertex position, and every subset's box.
    void ComputeBoundingVolumes();
    // Sorts the skinning weights, indexes and welds every subset with vertices and drops unused joints; true.
    bool Optimize();
    // Runs the subset operation of the same name on every subset; false when one of them refused. Each of
    // these marks the mesh modified.
    bool ComputeNormals();
    bool ComputeAverageNormals();
    bool AverageNormals();
    bool ComputeTexCoordsCubic(float scale);
    bool ComputeTexCoordsPlanar(float scale);
    bool ComputeTexCoordsSpherical(float scale);
    bool ComputeTexCoordsCylindrical(float scale);

    // Appends, for every front-facing triangle of a triangle-list subset that the ray hits, the subset's position
    // and, when given, the squared distance and the triangle number; without either list a subset is listed once.
    // Nothing is tested when the ray misses the stored bounding sphere. True when anything was appended.
    bool SearchIntersectingSubsets(const Ray3& ray, Array<u32, 0>& subsets, Array<float, 0>* distances,
                                   Array<u32, 0>* triangles) const;
    // Appends the three corners of every triangle that overlaps the box, from the triangle-list subsets whose own
    // box overlaps it; true when anything was appended.
    bool SearchIntersectingTriangles(const Box& box, Array<Vector3, 0>& corners) const;

    // Returns the mesh flags.
    u32 GetMeshFlags() const { return iMeshFlags; }
    // Returns the bounding sphere.
    const Sphere& GetBoundingSphere() const { return oBoundingSphere; }
    // Returns the bounding box.
    const Box& GetBoundingBox() const { return oBoundingBox; }
    // Returns the number of subsets.
    u32 GetSubsetCount() const { return aSubsets.GetCount(); }
    // Returns the subset at a position below the count.
    GFXMeshSubset* GetSubsetAt(u32 index) const { return aSubsets[index]; }
    // Returns the skeleton, or null.
    GFXSkeleton* GetSkeleton() const { return pSkeleton; }
    // Returns the newest GFXChangeStamp over the mesh, its subsets and their buffers: it changes whenever what the
    // mesh draws may have changed (a subset made, destroyed or edited in place, a buffer rewritten), and a mesh
    // made later at the same address never answers an earlier mesh's stamp.
    u64 ComputeChangeStamp() const;

protected:
    // An empty resource of its type, which can be saved.
    GFXMesh();

private:
    // Runs a subset operation on every subset and marks the mesh modified; false when any returned false.
    template <class Operation>
    bool ForEachSubset(Operation operation);
    // Reads the skeleton name and fetches the skeleton it names.
    void LoadSkeleton(File& file);
    // Fills the sphere and box with zeros and warns of a mesh without subsets.
    void ResetEmptyBoundingVolumes();

    u32 iMeshFlags;
    Sphere oBoundingSphere;
    Box oBoundingBox;
    Array<GFXMeshSubset*, 14> aSubsets;  // owned, in draw and file order
    GFXSkeleton* pSkeleton;              // one reference held; null when not skinned
    u64 iChangeStamp;                    // taken when made and when the subset list or the skeleton changes
};

}  // namespace EngineCore
}  // namespace Veltane
