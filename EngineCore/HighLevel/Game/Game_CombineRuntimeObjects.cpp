// Merging a runtime group of shapes into one runtime shape: the members' meshes are copied into one new mesh, in
// the group's space, and the new object is placed where the group is.

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kAllControllers = Object::kControllerAI | Object::kControllerAnim | Object::kControllerNAV |
                            Object::kControllerDYN | Object::kControllerSound;
// A merged subset stays below this many vertices, so that 16-bit indices can address all of them.
const u32 kMaxMergedVertexCount = 0xFFFF;
// A placement whose determinant differs from 1 by this much scales its normals.
const float kUnitDeterminantTolerance = 1e-6f;
// Normals shorter than this (squared) have no direction left to keep.
const float kMinSquaredNormalLength = 1e-10f;

ObjectShapeAttributes* ShapeOf(const Object& object) {
    return static_cast<ObjectShapeAttributes*>(object.GetAttributes(Object::kTypeShape));
}

// Whether a member's mesh can be merged: a plain runtime shape, without controllers, showing an unskinned mesh
// without curves, per-object material overrides or a lightmap texture.
bool IsCombinableMember(const Object* member) {
    if (!member || !(member->GetID() & Game::kRuntimeObjectIDFlag)) return false;
    if (member->iType != Object::kTypeShape || (member->iStatusFlags & kAllControllers)) return false;
    const ObjectShapeAttributes* shape = ShapeOf(*member);
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh || (mesh->GetMeshFlags() & GFXMesh::kMeshFlagSkinned)) return false;
    if (shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves) return false;
    if (instance->GetStateFlags() & GFXMeshInstance::kStateFlagOverrides) return false;
    return !((instance->GetStateFlags() & GFXMeshInstance::kStateFlagLightMapTexture) &&
             instance->GetLightMapTexture());
}

bool IsCombinableGroup(const Object* group) {
    if (!group || group->iType != Object::kTypeGroup) return false;
    const ObjectGroupAttributes* members = group->GetGroupAttributes();
    if (!members || members->GetSubObjectCount() == 0) return false;
    for (u32 i = 0; i < members->GetSubObjectCount(); ++i) {
        if (!IsCombinableMember(members->GetSubObjectAt(i))) return false;
    }
    return true;
}

float Determinant33(const Matrix44& m) {
    return m.m[0] * (m.m[5] * m.m[10] - m.m[9] * m.m[6]) - m.m[4] * (m.m[1] * m.m[10] - m.m[9] * m.m[2]) +
           m.m[8] * (m.m[1] * m.m[6] - m.m[5] * m.m[2]);
}

// The material of a slot, null past the list.
GFXMaterial* MaterialAt(const GFXMeshInstance& instance, u32 slot) {
    return slot < instance.GetMaterialCount() ? instance.GetMaterialAt(slot) : nullptr;
}

// The colour buffer of a slot when the instance uses colour buffers, else null.
GFXVertexBuffer* ColorVBAt(const GFXMeshInstance& instance, u32 slot) {
    if (!(instance.GetStateFlags() & GFXMeshInstance::kStateFlagColorVBs)) return nullptr;
    return slot < instance.GetColorVBCount() ? instance.GetColorVBAt(slot) : nullptr;
}

u32 VertexCountOf(const GFXVertexBuffer* buffer) { return buffer ? buffer->GetVertexCount() : 0; }
u32 IndexCountOf(const GFXIndexBuffer* buffer) { return buffer ? buffer->GetIndexCount() : 0; }

// One subset of a member, as it is to be merged.
struct MergeSource {
    GFXMeshSubset* pSubset;
    GFXVertexBuffer* pVB;
    GFXIndexBuffer* pIB;       // null for a subset without indices
    GFXMaterial* pMaterial;    // null: none
    GFXVertexBuffer* pColors;  // null: none
};

// Whether target subset t of the new mesh can take the source: the same vertex format, indices, primitive type,
// material and colour stream, and room for its vertices.
bool CanTake(const GFXMeshSubset& target, u32 t, const GFXMeshInstance& instance, const MergeSource& source) {
    const GFXVertexBuffer* vertices = target.GetVB();
    if (!vertices || !source.pVB || vertices->GetVertexFormat() != source.pVB->GetVertexFormat()) return false;
    if ((target.GetIB() != nullptr) != (source.pIB != nullptr)) return false;
    if (target.GetPrimitiveType() != source.pSubset->GetPrimitiveType()) return false;
    if (MaterialAt(instance, t) != source.pMaterial) return false;
    if ((ColorVBAt(instance, t) != nullptr) != (source.pColors != nullptr)) return false;
    return u64(vertices->GetVertexCount()) + source.pVB->GetVertexCount() < kMaxMergedVertexCount;
}

// Gives the slot a vertex buffer of `count` more entries: the present one resized, or a new one of the format.
// `install` hands a new buffer to its owner, which takes its own reference.
template <class Install>
bool GrowVB(GFXVertexBuffer* present, u32 format, u32 count, Install install) {
    if (count == 0) return true;
    if (present) return present->Resize(present->GetVertexCount() + count);
    GFXVertexBuffer* created = nullptr;
    const bool made = GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, count, created);
    if (made) install(created);
    if (created) created->Release();
    return made;
}

bool GrowIB(GFXMeshSubset& target, const GFXIndexBuffer* source) {
    const u32 count = IndexCountOf(source);
    if (count == 0) return true;
    GFXIndexBuffer* present = target.GetIB();
    if (present) return present->Resize(present->GetIndexCount() + count);
    GFXIndexBuffer* created = nullptr;
    const bool made = GFXIndexBuffer::Create(source->GetIndexSize(), GFXIndexBuffer::kUsageStatic, count, created);
    if (made) target.SetIB(created);
    if (created) created->Release();
    return made;
}

// Swaps the first and third entries of every whole triangle of a locked range of `count` entries of `size` bytes.
void ReverseTriangles(u8* entries, u32 count, u32 size) {
    u8 scratch[256];
    for (u32 first = 0; first + 3 <= count; first += 3) {
        u8* a = entries + size_t(first) * size;
        u8* c = a + size_t(2) * size;
        std::memcpy(scratch, a, size);
        std::memcpy(a, c, size);
        std::memcpy(c, scratch, size);
    }
}

void ReverseVertexTriangles(GFXVertexBuffer* buffer, u32 first, u32 count) {
    if (!buffer || count == 0 || !buffer->Lock(GFXVertexBuffer::kLockModeReadWrite, first, count,
                                               GFXVertexBuffer::kLockOptionNone))
        return;
    ReverseTriangles(buffer->GetLockPointer(), count, buffer->GetStride());
    buffer->Unlock();
}

// A mirroring placement turns the copied faces inside out: their corners are put back in the other order.
void RestoreWinding(GFXMeshSubset& target, GFXVertexBuffer* colors, u32 b, u32 c, u32 i, const MergeSource& source) {
    GFXIndexBuffer* indices = target.GetIB();
    if (indices) {
        const u32 count = IndexCountOf(source.pIB);
        if (count == 0 ||
            !indices->Lock(GFXIndexBuffer::kLockModeReadWrite, i, count, GFXIndexBuffer::kLockOptionNone))
            return;
        ReverseTriangles(indices->GetLockPointer(), count, indices->GetIndexSize());
        indices->Unlock();
        return;
    }
    ReverseVertexTriangles(target.GetVB(), b, VertexCountOf(source.pVB));
    ReverseVertexTriangles(colors, c, VertexCountOf(source.pColors));
}

// A scaling placement leaves the copied normals longer or shorter than 1: each is brought back to unit length.
void RenormalizeNormals(GFXVertexBuffer* vertices, u32 first, u32 count) {
    const u8 offset = vertices ? vertices->GetComponentOffset(GFXVertexBuffer::kComponentNormal)
                               : GFXVertexBuffer::kNoComponent;
    if (offset == GFXVertexBuffer::kNoComponent || count == 0 ||
        !vertices->Lock(GFXVertexBuffer::kLockModeReadWrite, first, count, GFXVertexBuffer::kLockOptionNone))
        return;
    u8* vertex = vertices->GetLockPointer() + offset;
    for (u32 v = 0; v < count; ++v, vertex += vertices->GetStride()) {
        Vector3 normal;
        std::memcpy(&normal, vertex, sizeof(normal));
        const float squared = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
        normal = squared > kMinSquaredNormalLength ? normal * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
        std::memcpy(vertex, &normal, sizeof(normal));
    }
    vertices->Unlock();
}

// Returns the first subset of the new mesh that can take the source, or a new one; null when none can be made.
GFXMeshSubset* FindTargetSubset(GFXMesh& mesh, const GFXMeshInstance& instance, const MergeSource& source, u32& t) {
    for (t = 0; t < mesh.GetSubsetCount(); ++t) {
        if (CanTake(*mesh.GetSubsetAt(t), t, instance, source)) return mesh.GetSubsetAt(t);
    }
    GFXMeshSubset* created = mesh.CreateSubset();
    if (created) {
        created->SetPrimitiveType(static_cast<GFXMeshSubset::PrimitiveType>(source.pSubset->GetPrimitiveType()));
    }
    return created;
}

// Appends one source subset, placed by `placement`, to the new mesh; false when a buffer cannot grow.
bool MergeSubset(GFXMesh& mesh, GFXMeshInstance& instance, const MergeSource& source, const Matrix44& placement) {
    u32 t = 0;
    GFXMeshSubset* target = FindTargetSubset(mesh, instance, source, t);
    // A subset that cannot be made leaves this part out; the rest still merges.
    if (!target) return true;
    const u32 b = VertexCountOf(target->GetVB());
    const u32 c = VertexCountOf(ColorVBAt(instance, t));
    const u32 i = IndexCountOf(target->GetIB());
    const u32 nV = VertexCountOf(source.pVB), nC = VertexCountOf(source.pColors), nI = IndexCountOf(source.pIB);

    instance.SetMaterial(t, source.pMaterial);
    const bool grown =
        GrowVB(target->GetVB(), nV ? source.pVB->GetVertexFormat() : 0, nV,
               [target](GFXVertexBuffer* created) { target->SetVB(created); }) &&
        GrowVB(ColorVBAt(instance, t), nC ? source.pColors->GetVertexFormat() : 0, nC,
               [&instance, t](GFXVertexBuffer* created) { instance.SetColorVB(t, created); }) &&
        GrowIB(*target, source.pIB);
    if (!grown) return false;

    GFXVertexBuffer* colors = ColorVBAt(instance, t);
    if (nV && !target->GetVB()->CopyRange(source.pVB, 0, b, nV, &placement)) return false;
    if (nC && !colors->CopyRange(source.pColors, 0, c, nC, nullptr)) return false;
    if (nI && !target->GetIB()->CopyRange(source.pIB, 0, i, nI, &b)) return false;

    const float determinant = Determinant33(placement);
    // Only a triangle list is made of whole triangles of three entries: swapping entries in threes would reconnect
    // the ends of lines and cut across quads, strips and fans.
    const bool triangles = target->GetPrimitiveType() == GFXMeshSubset::kPrimitiveTypeTriangleList;
    if (determinant < 0.0f && triangles) RestoreWinding(*target, colors, b, c, i, source);
    if (std::fabs(determinant - 1.0f) >= kUnitDeterminantTolerance) RenormalizeNormals(target->GetVB(), b, nV);
    return true;
}

// Appends every subset of a member's mesh, placed relative to the group; false when a buffer cannot grow.
bool MergeMember(GFXMesh& mesh, GFXMeshInstance& instance, const Object& group, const Object& member) {
    const Matrix44 placement = group.oTransform.inverseGlobalMatrix * member.oTransform.globalMatrix;
    const GFXMeshInstance& memberInstance = *ShapeOf(member)->GetMeshInstance();
    const GFXMesh& memberMesh = *memberInstance.GetMesh();
    for (u32 s = 0; s < memberMesh.GetSubsetCount(); ++s) {
        GFXMeshSubset* subset = memberMesh.GetSubsetAt(s);
        const MergeSource source = {subset, subset->GetVB(), subset->GetIB(), MaterialAt(memberInstance, s),
                                    ColorVBAt(memberInstance, s)};
        if (!MergeSubset(mesh, instance, source, placement)) return false;
    }
    return true;
}

}  // namespace

Object* Game::CombineRuntimeObjectGroup(Object* group, u32) {
    if (!IsCombinableGroup(group)) return nullptr;
    group->Update(true);

    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    if (!mesh) return nullptr;
    // The merged object always takes the next automatic ID, whatever was asked.
    Object* combined = CreateRuntimeObject(nullptr, kNextRuntimeObjectID);
    if (!combined) {
        mesh->Release();
        return nullptr;
    }
    combined->CreateAttributes(Object::kTypeShape);
    ObjectShapeAttributes* shape = ShapeOf(*combined);
    bool merged = shape && shape->CreateMeshInstance(mesh);
    const ObjectGroupAttributes* members = group->GetGroupAttributes();
    for (u32 m = 0; merged && m < members->GetSubObjectCount(); ++m) {
        merged = MergeMember(*mesh, *shape->GetMeshInstance(), *group, *members->GetSubObjectAt(m));
    }
    if (!merged) {
        // A half-merged mesh would show part of the group: nothing is made instead.
        mesh->Release();
        DestroyRuntimeObject(combined->GetID(), false, true);
        return nullptr;
    }
    mesh->ComputeBoundingVolumes();

    Transform& transform = combined->oTransform;
    transform.SetTranslation(group->oTransform.translation, kParentSpace);
    transform.SetRotation(group->oTransform.rotation, kParentSpace);
    transform.scale = group->oTransform.scale;
    transform.Update();
    combined->OnUpdate();
    combined->UpdateBoundingBox();
    // The mesh instance keeps its own reference.
    mesh->Release();
    return combined;
}

}  // namespace EngineCore
}  // namespace Veltane
