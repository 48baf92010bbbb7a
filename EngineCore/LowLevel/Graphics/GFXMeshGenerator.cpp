#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kFaceCount = 6;
const u32 kFaceVertexCount = 4;
const u32 kFaceIndexCount = 6;

// One face of the unit cube seen from inside: the outward axis it lies on, and the two axes its corners run
// along, chosen so that corners 0, 1, 2, 3 turn counter-clockwise seen from the centre.
struct CubeFace {
    float aAxis[3];
    float aU[3];
    float aV[3];
};
const CubeFace kFaces[kFaceCount] = {
    {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},    // +X
    {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  // -X
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // +Y
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // -Y
    {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},   // +Z
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},   // -Z
};
// Corner signs along U and V, and the texture coordinates they get.
const float kCornerSigns[kFaceVertexCount][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
const u16 kFaceIndices[kFaceIndexCount] = {0, 1, 2, 0, 2, 3};
// The same corners wound the other way, for faces seen from outside.
const u16 kOutwardFaceIndices[kFaceIndexCount] = {0, 2, 1, 0, 3, 2};

// Releases a buffer when the scope ends; the subset keeps its own reference.
template <class T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
};

void WriteFloats(u8* vertex, u8 offset, const float* values, u32 count) {
    std::memcpy(vertex + offset, values, count * sizeof(float));
}

// Writes the face's four vertices from `first` on, into a buffer locked for writing. Seen from inside the normal
// points at the centre; seen from outside it points away and u runs the other way, so the picture is not
// mirrored.
void WriteFaceVertices(GFXVertexBuffer& buffer, u32 first, const CubeFace& face, const Vector3& half,
                       const Vector3& centre, bool outward) {
    u8* data = buffer.GetLockPointer();
    const float halfSize[3] = {half.x, half.y, half.z};
    const float centreAt[3] = {centre.x, centre.y, centre.z};
    const float side = outward ? 1.0f : -1.0f;
    const float normal[3] = {side * face.aAxis[0], side * face.aAxis[1], side * face.aAxis[2]};
    for (u32 corner = 0; corner < kFaceVertexCount; ++corner) {
        const float su = kCornerSigns[corner][0];
        const float sv = kCornerSigns[corner][1];
        float position[3];
        for (u32 k = 0; k < 3; ++k)
            position[k] = centreAt[k] + (face.aAxis[k] + su * face.aU[k] + sv * face.aV[k]) * halfSize[k];
        const float uv[2] = {(1.0f - side * su) * 0.5f, (1.0f - sv) * 0.5f};
        u8* vertex = data + (first + corner) * buffer.GetStride();
        WriteFloats(vertex, buffer.GetComponentOffset(GFXVertexBuffer::kComponentPosition), position, 3);
        WriteFloats(vertex, buffer.GetComponentOffset(GFXVertexBuffer::kComponentNormal), normal, 3);
        WriteFloats(vertex, buffer.GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0), uv, 2);
    }
}

bool FillFaceVertices(GFXVertexBuffer& buffer, const CubeFace& face, const Vector3& half) {
    if (!buffer.Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return false;
    WriteFaceVertices(buffer, 0, face, half, Vector3(0.0f, 0.0f, 0.0f), false);
    buffer.Unlock();
    return true;
}

bool FillFaceIndices(GFXIndexBuffer& buffer) {
    if (!buffer.Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) return false;
    std::memcpy(buffer.GetLockPointer(), kFaceIndices, sizeof(kFaceIndices));
    buffer.Unlock();
    return true;
}

}  // namespace

GFXMeshGenerator* GFXMeshGenerator::GetInstance() {
    static GFXMeshGenerator generator;
    return &generator;
}

bool GFXMeshGenerator::GenerateVRCube(GFXMesh* mesh, const Vector3& size) {
    if (!mesh) return false;
    mesh->DestroyAllSubsets();
    const Vector3 half = size * 0.5f;
    for (const CubeFace& face : kFaces) {
        Held<GFXVertexBuffer> vertices;
        Held<GFXIndexBuffer> indices;
        GFXMeshSubset* subset = nullptr;
        const bool made =
            GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kUsageStatic,
                                    kFaceVertexCount, vertices.p) &&
            GFXIndexBuffer::Create(GFXIndexBuffer::kIndexSize16, GFXIndexBuffer::kUsageStatic, kFaceIndexCount,
                                   indices.p) &&
            FillFaceVertices(*vertices.p, face, half) && FillFaceIndices(*indices.p) &&
            (subset = mesh->CreateSubset()) != nullptr;
        if (!made) {
            mesh->DestroyAllSubsets();
            return false;
        }
        subset->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeTriangleList);
        subset->SetVB(vertices.p);
        subset->SetIB(indices.p);
        subset->ComputeBoundingBox();
    }
    mesh->ComputeBoundingVolumes();
    return true;
}

bool GFXMeshGenerator::GenerateBox(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre) {
    if (!subset) return false;
    Held<GFXVertexBuffer> vertices;
    Held<GFXIndexBuffer> indices;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kUsageStatic,
                                 kFaceCount * kFaceVertexCount, vertices.p) ||
        !GFXIndexBuffer::Create(GFXIndexBuffer::kIndexSize16, GFXIndexBuffer::kUsageStatic,
                                kFaceCount * kFaceIndexCount, indices.p) ||
        !vertices.p->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return false;
    for (u32 f = 0; f < kFaceCount; ++f)
        WriteFaceVertices(*vertices.p, f * kFaceVertexCount, kFaces[f], size * 0.5f, centre, true);
    vertices.p->Unlock();
    if (!indices.p->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) return false;
    u16* index = reinterpret_cast<u16*>(indices.p->GetLockPointer());
    for (u32 f = 0; f < kFaceCount; ++f)
        for (u32 i = 0; i < kFaceIndexCount; ++i) *index++ = u16(f * kFaceVertexCount + kOutwardFaceIndices[i]);
    indices.p->Unlock();
    subset->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->SetVB(vertices.p);
    subset->SetIB(indices.p);
    subset->ComputeBoundingBox();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
