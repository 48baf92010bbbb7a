#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// The occluder block: an invisible shape that hides what lies behind it, kept
// as triangles in the owner's local space with their local box. The editor
// draws it from the triangles; the owner's world box comes from the local box.
class ObjectOccluderAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // One triangle of the shape, its vertices in the order they were given.
    struct Triangle {
        Vector3 aVertices[3];
    };

    // Bytes of one triangle in the record: three vertices of three floats.
    static constexpr u32 kTriangleRecordBytes = 3 * 3 * 4;

    // A block without triangles.
    ObjectOccluderAttributes();
    // Frees the triangles.
    ~ObjectOccluderAttributes() override;

    // Appends the triangles of a section to those there are and recomputes the local box; false, with nothing
    // appended and the error logged, when the section cannot be opened or holds fewer triangles than it counts.
    bool Load(File& file, u8 version) override;
    // Writes the triangles in a section; false when a write was lost.
    bool Save(File& file) override;
    // Takes the source's triangles and its local box as it stands, without recomputing it; true.
    bool Copy(const Object& source) override;
    // Writes the world box of the local box's corners through the owner's transform; false, with an all-zero box,
    // while the local box is all zero.
    bool ComputeBoundingBox(Box& box) const override;

    // Appends a triangle; the local box stays as it was until ComputeLocalBoundingBox.
    void AddTriangle(const Vector3& v0, const Vector3& v1, const Vector3& v2);
    // Makes the local box the box of every vertex; all zero without triangles.
    void ComputeLocalBoundingBox();

    // Returns how many triangles the block holds.
    u32 GetTriangleCount() const { return aTriangles.GetCount(); }
    // Returns a triangle (index below GetTriangleCount).
    const Triangle& GetTriangleAt(u32 index) const { return aTriangles[index]; }
    // Returns the local box as last computed.
    const Box& GetLocalBoundingBox() const { return oLocalBoundingBox; }

private:
    Array<Triangle, 0> aTriangles;
    Box oLocalBoundingBox;
};

}  // namespace EngineCore
}  // namespace Veltane
