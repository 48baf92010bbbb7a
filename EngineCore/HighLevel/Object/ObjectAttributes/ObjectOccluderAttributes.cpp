/*
 * Keeps a triangle list together with the local box around it, and derives the owner's world box
 * from that local box alone. Load appends triangles and refreshes the local box, whereas
 * AddTriangle leaves that to a later ComputeLocalBoundingBox call. An all-zero local box stands
 * for having no shape.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

bool IsAllZero(const Box& box) { return box.min == Vector3() && box.max == Vector3(); }

}  // namespace

ObjectOccluderAttributes::ObjectOccluderAttributes() {}

ObjectOccluderAttributes::~ObjectOccluderAttributes() { aTriangles.RemoveAll(true); }

void ObjectOccluderAttributes::AddTriangle(const Vector3& v0, const Vector3& v1, const Vector3& v2) {
    Triangle triangle;
    triangle.aVertices[0] = v0;
    triangle.aVertices[1] = v1;
    triangle.aVertices[2] = v2;
    aTriangles.Add(triangle);
}

// The box starts from a real vertex because merging into an all-zero box would pull in the origin:
// vertices with x from 5 to 8 would give 0 to 8.
void ObjectOccluderAttributes::ComputeLocalBoundingBox() {
    oLocalBoundingBox = Box();
    if (aTriangles.GetCount() == 0) return;
    const Vector3& first = aTriangles[0].aVertices[0];
    oLocalBoundingBox = Box(first, first);
    for (u32 i = 0; i < aTriangles.GetCount(); ++i)
        for (const Vector3& vertex : aTriangles[i].aVertices) oLocalBoundingBox.Merge(Box(vertex, vertex));
}

bool ObjectOccluderAttributes::ComputeBoundingBox(Box& box) const {
    if (IsAllZero(oLocalBoundingBox) || !pOwner) {
        box = Box();
        return false;
    }
    box = PlaceLocalBox(oLocalBoundingBox);
    return true;
}

bool ObjectOccluderAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    // The count comes first so that Load can check it against the section; two triangles take 4 +
    // 72 bytes.
    file << aTriangles.GetCount();
    for (u32 i = 0; i < aTriangles.GetCount(); ++i)
        for (const Vector3& vertex : aTriangles[i].aVertices) file << vertex;
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool ObjectOccluderAttributes::Load(File& file, u8) {
    const bool opened = file.BeginReadSection();
    u32 count = 0;
    if (opened) file >> count;
    if (!opened || file.HasReadError()) {
        file.EndReadSection();
        Log::Error(kLogCategoryLoadSave, "Truncated occluder section");
        return false;
    }
    // The count is checked against the section before anything is appended: a short or forged count loads
    // nothing rather than half a shape.
    const u32 spare = aTriangles.GetCapacity() - aTriangles.GetCount();
    // The product is taken in 64 bits: 0x40000000 triangles of 36 bytes would wrap to 0 in 32 bits
    // and pass. The size test runs first, so an impossible count never reaches Grow. With 3 free
    // places and 10 triangles, Grow is asked for 7 before the first is added.
    if (u64(count) * kTriangleRecordBytes > file.GetReadableSize() || (count > spare && !aTriangles.Grow(count - spare))) {
        file.EndReadSection();
        Log::ErrorF(kLogCategoryLoadSave, "Occluder section announces %u triangles it does not hold", count);
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        Triangle triangle;
        for (Vector3& vertex : triangle.aVertices) file >> vertex;
        aTriangles.Add(triangle);
    }
    file.EndReadSection();
    // Covers the triangles held before as well as those just read.
    ComputeLocalBoundingBox();
    return true;
}

bool ObjectOccluderAttributes::Copy(const Object& source) {
    const ObjectOccluderAttributes* other =
        static_cast<const ObjectOccluderAttributes*>(source.GetAttributes(Object::kTypeOccluder));
    // Copying from itself must stop here, before the list that would be the source is emptied.
    if (other == this) return true;
    aTriangles.RemoveAll(false);
    if (!other) return true;
    aTriangles.Copy(other->aTriangles);
    oLocalBoundingBox = other->oLocalBoundingBox;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
