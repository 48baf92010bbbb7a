#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// What a face copies of each vertex: the position, the normal and the three texture coordinate sets.
const struct {
    u8 iComponent;
    u8 iSize;
} kCopiedComponents[] = {
    {GFXVertexBuffer::kComponentPosition, 12}, {GFXVertexBuffer::kComponentNormal, 12},
    {GFXVertexBuffer::kComponentTexCoord0, 8}, {GFXVertexBuffer::kComponentTexCoord1, 8},
    {GFXVertexBuffer::kComponentTexCoord2, 8},
};

// Two faces are the same when their corners agree this closely.
const float kSamePositionTolerance = 0.000001f;

ObjectShapeAttributes* ShapeOf(const Object* object) {
    return object ? static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
}

GFXMeshSubset* SubsetOf(const Object* object, u32 index) {
    const ObjectShapeAttributes* shape = ShapeOf(object);
    const GFXMesh* mesh = shape ? shape->GetMesh() : nullptr;
    return mesh && index < mesh->GetSubsetCount() ? mesh->GetSubsetAt(index) : nullptr;
}

// Copies what both formats have of the copied components from one vertex to another.
void CopyVertex(const GFXVertexBuffer& from, const u8* source, const GFXVertexBuffer& to, u8* target) {
    for (const auto& c : kCopiedComponents) {
        const u8 in = from.GetComponentOffset(c.iComponent), out = to.GetComponentOffset(c.iComponent);
        if (in != GFXVertexBuffer::kNoComponent && out != GFXVertexBuffer::kNoComponent) {
            std::memcpy(target + out, source + in, c.iSize);
        }
    }
}

bool SamePosition(const float* a, const Vector3& b) {
    return std::fabs(a[0] - b.x) <= kSamePositionTolerance && std::fabs(a[1] - b.y) <= kSamePositionTolerance &&
           std::fabs(a[2] - b.z) <= kSamePositionTolerance;
}

// A named mesh of one subset holding a vertex buffer of `count` vertices of the format; null when the name is
// refused or a part cannot be made (nothing is then left behind).
GFXMesh* CreateSplitMesh(const String& name, u8 format, u32 count) {
    ResourceFactory* resources = Kernel::GetInstance()->pResourceFactory;
    GFXMesh* mesh = resources ? static_cast<GFXMesh*>(resources->CreatePersistantResource(Resource::kTypeMesh, name))
                              : nullptr;
    if (!mesh) return nullptr;
    GFXMeshSubset* subset = mesh->CreateSubset();
    GFXVertexBuffer* vertices = nullptr;
    const bool made = GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, count, vertices);
    if (subset && vertices && (made || count == 0)) {
        subset->SetVB(vertices);
        vertices->Release();
        return mesh;
    }
    if (vertices) vertices->Release();
    mesh->Release();
    return nullptr;
}

// Copies the triangles of a plain triangle list into two new meshes, the listed faces into `selection` and the
// others into `rest`, both in order; false, with no mesh left, when a mesh cannot be made.
bool SplitSubset(const GFXMeshSubset& picked, const Array<u32, 0>& faces, const String& restName,
                 const String& selectionName, GFXMesh*& rest, GFXMesh*& selection) {
    GFXVertexBuffer* source = picked.GetVB();
    GFXMeshSubset::TriangleReader reader(picked, GFXMeshSubset::TriangleReader::kAccessPositions);
    if (!source || !reader.IsLocked()) return false;

    // Marks rather than the list itself: a face listed past the triangles, or twice, cannot unbalance the counts.
    const u32 triangles = reader.GetVertexCount() / 3;
    Array<u8, 0> marked;
    if (triangles && marked.AddEmpty(triangles, false) == Array<u8, 0>::kInvalidIndex) return false;
    if (triangles) std::memset(marked.GetData(), 0, triangles);
    u32 selected = 0;
    for (u32 i = 0; i < faces.GetCount(); ++i) {
        if (faces[i] < triangles && !marked[faces[i]]) {
            marked[faces[i]] = 1;
            ++selected;
        }
    }
    if (selected == 0) return false;

    // Both new buffers take the format of the vertices they receive.
    const u8 format = source->GetVertexFormat();
    rest = CreateSplitMesh(restName, format, (triangles - selected) * 3);
    selection = rest ? CreateSplitMesh(selectionName, format, selected * 3) : nullptr;
    GFXVertexBuffer* outputs[2] = {rest ? rest->GetSubsetAt(0)->GetVB() : nullptr,
                                   selection ? selection->GetSubsetAt(0)->GetVB() : nullptr};
    u8* cursors[2] = {};
    bool locked = selection != nullptr;
    for (u32 i = 0; locked && i < 2; ++i) {
        if (outputs[i]->GetVertexCount() == 0) continue;
        locked = outputs[i]->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
        cursors[i] = locked ? outputs[i]->GetLockPointer() : nullptr;
    }
    if (locked) {
        const u8* vertices = source->GetLockPointer();
        const u32 stride = source->GetStride(), outStride = GFXVertexBuffer::GetFormatStride(format);
        for (u32 t = 0; t < triangles; ++t) {
            u8*& cursor = cursors[marked[t]];
            for (u32 k = 0; k < 3; ++k, cursor += outStride) {
                CopyVertex(*source, vertices + (t * 3 + k) * stride, *outputs[marked[t]], cursor);
            }
        }
    }
    for (u32 i = 0; i < 2; ++i) {
        if (cursors[i]) outputs[i]->Unlock();
    }
    if (locked) {
        rest->Optimize();
        selection->Optimize();
        return true;
    }
    if (rest) rest->Release();
    if (selection) selection->Release();
    rest = selection = nullptr;
    return false;
}

}  // namespace

void SceneEditionManager::SetTemporaryPreviewObject(Object* object) {
    if (!object) {
        if (!pTemporaryPreviewObject) return;
        aSelectedFaces.RemoveAll(true);
        pPreviewObject = nullptr;
        return;
    }
    if (object == pPreviewObject || !(object->iType & Object::kTypeShape)) return;
    aSelectedFaces.RemoveAll(true);
    pPreviewObject = object;
    if (!pTemporaryPreviewObject) {
        ObjectFactory* factory = Object::GetFactory();
        pTemporaryPreviewObject = factory ? factory->CreateObject(object->iType, 0) : nullptr;
        if (!pTemporaryPreviewObject) return;
    }
    pTemporaryPreviewObject->Copy(*object, true);
    ObjectShapeAttributes* copy = ShapeOf(pTemporaryPreviewObject);
    if (!copy) return;
    copy->DestroyMeshInstance();

    ResourceFactory* resources = Kernel::GetInstance()->pResourceFactory;
    GFXMesh* mesh =
        resources ? static_cast<GFXMesh*>(resources->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    if (!mesh) return;
    GFXMeshSubset* subset = mesh->CreateSubset();
    const GFXMesh* source = ShapeOf(object) ? ShapeOf(object)->GetMesh() : nullptr;
    const GFXVertexBuffer* first =
        source && source->GetSubsetCount() ? source->GetSubsetAt(0)->GetVB() : nullptr;
    GFXVertexBuffer* highlight = nullptr;
    if (subset && first &&
        GFXVertexBuffer::Create(first->GetVertexFormat(), GFXVertexBuffer::kUsageDynamic, first->GetVertexCount(),
                                highlight)) {
        highlight->SetUsedVertexCount(0);
        subset->SetVB(highlight);
    }
    if (highlight) highlight->Release();
    copy->CreateMeshInstance(mesh);
    mesh->Release();
}

void SceneEditionManager::ToggleObjectFaceSelection(u32 subsetIndex, u32 face) {
    if (subsetIndex != iPickedMeshSubset || !pPreviewObject || !pTemporaryPreviewObject) return;
    const GFXMeshSubset* source = SubsetOf(pPreviewObject, subsetIndex);
    const GFXMeshSubset* target = SubsetOf(pTemporaryPreviewObject, 0);
    GFXVertexBuffer* highlight = target ? target->GetVB() : nullptr;
    if (!source || !source->GetVB() || !highlight) return;

    // The reader locks the source and checks every index against its vertices.
    GFXMeshSubset::TriangleReader reader(*source, GFXMeshSubset::TriangleReader::kAccessIndicesRequired);
    if (!reader.IsLocked() || face >= reader.GetTriangleCount()) return;
    u32 corners[3];
    for (u32 k = 0; k < 3; ++k) {
        corners[k] = reader.GetCornerVertex(face * 3 + k);
        if (corners[k] >= reader.GetVertexCount()) return;
    }
    const GFXVertexBuffer& from = *source->GetVB();
    const u8* vertices = from.GetLockPointer();
    const u32 capacity = highlight->GetVertexCount(), used = highlight->GetUsedVertexCount();
    const u32 stride = highlight->GetStride();
    const u8 position = highlight->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    u32 listed = Array<u32, 0>::kInvalidIndex;
    for (u32 i = 0; i < aSelectedFaces.GetCount() && listed == Array<u32, 0>::kInvalidIndex; ++i) {
        if (aSelectedFaces[i] == face) listed = i;
    }
    if (listed == Array<u32, 0>::kInvalidIndex && capacity - used < 3) return;  // no room for another face
    if (!highlight->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return;
    u8* data = highlight->GetLockPointer();

    if (listed != Array<u32, 0>::kInvalidIndex) {
        for (u32 first = 0; position != GFXVertexBuffer::kNoComponent && first + 3 <= used; first += 3) {
            bool same = true;
            for (u32 k = 0; same && k < 3; ++k) {
                float at[3];
                std::memcpy(at, data + (first + k) * stride + position, sizeof(at));
                same = SamePosition(at, reader.GetPosition(corners[k]));
            }
            if (!same) continue;
            std::memmove(data + first * stride, data + (first + 3) * stride, (used - first - 3) * stride);
            std::memset(data + (used - 3) * stride, 0, 3 * stride);
            highlight->SetUsedVertexCount(used - 3);
            aSelectedFaces.RemoveAt(listed, 1);
            break;
        }
    } else if (aSelectedFaces.Add(face) != Array<u32, 0>::kInvalidIndex) {
        for (u32 k = 0; k < 3; ++k) {
            CopyVertex(from, vertices + corners[k] * from.GetStride(), *highlight, data + (used + k) * stride);
        }
        highlight->SetUsedVertexCount(used + 3);
    }
    highlight->Unlock();
    pTemporaryPreviewObject->oTransform.Update();
    if (ObjectShapeAttributes* shape = ShapeOf(pTemporaryPreviewObject)) {
        if (GFXMesh* mesh = shape->GetMesh()) mesh->ComputeBoundingVolumes();
    }
    pTemporaryPreviewObject->UpdateBoundingBox();
}

bool SceneEditionManager::ExplodeMeshFromSelection(GFXMesh** restOut, GFXMesh** selectionOut,
                                                   const String& restName, const String& selectionName) {
    if (restOut) *restOut = nullptr;
    if (selectionOut) *selectionOut = nullptr;
    if (aSelectedFaces.GetCount() == 0 || !pPreviewObject || !restOut || !selectionOut) return false;
    GFXMeshSubset* picked = SubsetOf(pPreviewObject, iPickedMeshSubset);
    if (!picked || !picked->GetVB()) {
        Log::Warning(kLogCategoryGame, "The split needs the picked subset of the preview object's mesh");
        return false;
    }
    // The split reads three vertices per triangle: a subset of another kind, or one whose indices cannot be
    // expanded (RemoveIB leaves such a subset as it was), would give wrong triangles.
    if (picked->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList) {
        Log::Error(kLogCategoryGame, "The split needs a triangle list: the picked subset is not one");
        return false;
    }
    if (picked->GetIB()) {
        picked->RemoveIB();
        if (picked->GetIB()) {
            Log::Error(kLogCategoryGame, "The split cannot expand the picked subset's indices: nothing is split");
            return false;
        }
    }
    GFXMesh* rest = nullptr;
    GFXMesh* selection = nullptr;
    const bool split = SplitSubset(*picked, aSelectedFaces, restName, selectionName, rest, selection);
    // The preview mesh is left a plain triangle list: optimising it would index and weld it again, and the editor
    // keeps naming its faces by their place in that list.
    if (!split) return false;
    *restOut = rest;
    *selectionOut = selection;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
