#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"

namespace Veltane {
namespace EngineCore {

class GFXCurve;
class GFXMesh;
class GFXMeshInstance;
class Ray3;

// The shape block: the geometry an object shows. It owns the object's mesh
// instance (a mesh with per-subset materials and skinning) and a list of
// coloured curves that exist only at run time. It answers ray picks against
// the mesh's triangles in world space, gives the object's box from the mesh,
// its skinning pose and its curves, keeps the mesh instance in the object
// record and lists the resources the shape needs.
class ObjectShapeAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // Flag bits, stored in the block's record.
    enum Flag : u8 {
        kFlagHasMeshInstance = 2,  // set exactly while the mesh instance exists
        kFlagHasCurves = 4,        // set by AddCurve; Save clears it when the list is empty
    };

    // No flags, no mesh instance, no curves.
    ObjectShapeAttributes();
    // Destroys the mesh instance and every curve.
    ~ObjectShapeAttributes() override;

    // Reads the block's part of an object record of `version`; an empty section keeps the state. False, logged,
    // when the section cannot be opened or the mesh instance cannot be made or read (the block then has none).
    bool Load(File& file, u8 version) override;
    // Writes the flags and the mesh instance; false, logged, when the instance cannot be written.
    bool Save(File& file) override;
    // Copies the source shape's mesh instance (never its curves); true when the source has none.
    bool Copy(const Object& source) override;
    // Appends the mesh, its skeleton, the materials and what they use, each once; true when anything was appended.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const override;
    // Puts a skinned instance back to its initial pose.
    void OnObjectReinit() override;
    // Writes the world box of the mesh, its skinning pose and the curves; false, with a zero box, without any.
    bool ComputeBoundingBox(Box& box) const override;

    // Replaces the mesh instance by a new one on `mesh` (null: an empty one); false, with no instance, when
    // memory is short.
    bool CreateMeshInstance(GFXMesh* mesh);
    // Destroys the mesh instance, if any.
    void DestroyMeshInstance();
    // Empties the mesh instance (colour buffers, materials, mesh) but keeps it.
    void ResetMeshInstance();
    // Copies `source` into the mesh instance, making an empty one first when there is none; true for null.
    bool CopyMeshInstance(const GFXMeshInstance* source);
    // Returns the mesh instance, or null.
    GFXMeshInstance* GetMeshInstance() const { return pMeshInstance; }
    // Returns the mesh of the instance, or null.
    GFXMesh* GetMesh() const;

    // Appends a new white curve without points and returns it; null when memory is short.
    GFXCurve* AddCurve();
    // Destroys the curve at `index` and moves the later ones down; nothing past the end.
    void RemoveCurveAt(u32 index);
    // Returns the number of curves.
    u32 GetCurveCount() const { return aCurves.GetCount(); }
    // Returns the curve at an index below the count.
    GFXCurve* GetCurveAt(u32 index) const { return aCurves[index]; }
    // Returns the Flag bits.
    u8 GetFlags() const { return iFlags; }

    // Picks the mesh with a world-space ray: appends per hit triangle its subset index and, when the lists are
    // given, its squared world distance from the ray start and its triangle index. False without a hit.
    bool SearchIntersectingMeshSubsets(const Ray3& ray, Array<u32>& subsets, Array<float>* distances,
                                       Array<u32>* triangles) const;
    // Writes the subset of the nearest hit (the first reported among equal distances) and, when the pointers are
    // given, its squared world distance and triangle index. False, writing nothing, without a hit.
    bool SearchNearestIntersectingMeshSubset(const Ray3& ray, u32& subset, float* distance, u32* triangle) const;

private:
    // Gathers the local box of the mesh, its skinning pose and the curves with points; false when none has one.
    bool ComputeLocalBoundingBox(Box& box) const;

    u8 iFlags;                        // Flag bits
    GFXMeshInstance* pMeshInstance;   // owned
    Array<GFXCurve*> aCurves;         // owned, in creation order
};

}  // namespace EngineCore
}  // namespace Veltane
