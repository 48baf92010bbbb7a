/*
 * Builds a separate buffer of per-vertex tangents from positions, normals and the first texture
 * coordinates, and expands indexed subsets into plain vertex lists. BuildTangentSpace sums the
 * directions of each triangle on its three vertices, then makes each sum perpendicular to the
 * vertex normal and stores it with a handedness sign. That buffer goes by vertex number, so
 * RemoveIB, which renumbers the vertices, discards it along with the levels of detail.
 * CalculateTangentSpaceVector works out the tangent of a single triangle and touches no buffer.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

// Texture coordinates whose triangle spans less than this (as a determinant) give no direction.
const float kMinTexCoordArea = 0.000001f;

// The tangent and bitangent sums of one vertex.
struct TangentSums {
    Vector3 oTangent;
    Vector3 oBitangent;
};

}  // namespace

bool GFXMeshSubset::BuildTangentSpace() {
    if (iPrimitiveType != kPrimitiveTypeTriangleList || !pVB) return false;
    const u32 positionOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    const u32 normalOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
    const u32 texCoordOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
    if (positionOffset == GFXVertexBuffer::kNoComponent || normalOffset == GFXVertexBuffer::kNoComponent ||
        texCoordOffset == GFXVertexBuffer::kNoComponent)
        return false;
    const u32 vertexCount = pVB->GetVertexCount();
    if (vertexCount == 0) return true;
    Array<u32, 0> indices;
    // Checked before the old tangents go, so a refused list leaves them in place.
    if (!ReadCheckedIndexList(indices)) return false;

    RemoveTangentSpace();
    GFXVertexBuffer* tangents = nullptr;
    const bool created = GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatTg, GFXVertexBuffer::kUsageStatic,
                                                 vertexCount, tangents);
    if (!tangents) return false;
    // Stored before created is tested: a creation that fails may still hand back a buffer, and
    // this way the subset owns its reference.
    pTangentVB = tangents;  // the reference creation gave
    if (!created) return false;
    Array<TangentSums, 14> sums;
    if (sums.AddEmpty(vertexCount, true) == Array<TangentSums, 14>::kInvalidIndex) return false;
    if (!pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return false;
    const u8* data = pVB->GetLockPointer();
    const u32 stride = pVB->GetStride();
    const u32 cornerCount = pIB ? indices.GetCount() : vertexCount;
    for (u32 k = 0; k + 2 < cornerCount; k += 3) {
        const u32 a = pIB ? indices[k] : k;
        const u32 b = pIB ? indices[k + 1] : k + 1;
        const u32 c = pIB ? indices[k + 2] : k + 2;
        const Vector3 pa = GFXVertexAccess::GetVector3(data, stride, a, positionOffset);
        const Vector3 e1 = GFXVertexAccess::GetVector3(data, stride, b, positionOffset) - pa;
        const Vector3 e2 = GFXVertexAccess::GetVector3(data, stride, c, positionOffset) - pa;
        const float ua = GFXVertexAccess::GetFloat(data, stride, a, texCoordOffset);
        const float va = GFXVertexAccess::GetFloat(data, stride, a, texCoordOffset + 4);
        const float du1 = GFXVertexAccess::GetFloat(data, stride, b, texCoordOffset) - ua;
        const float dv1 = GFXVertexAccess::GetFloat(data, stride, b, texCoordOffset + 4) - va;
        const float du2 = GFXVertexAccess::GetFloat(data, stride, c, texCoordOffset) - ua;
        const float dv2 = GFXVertexAccess::GetFloat(data, stride, c, texCoordOffset + 4) - va;
        // The determinant is twice the signed area of the triangle in texture space, negative
        // where the texture is mirrored. For coordinates (0, 0), (1, 0), (0, 1) it is 1, the
        // tangent is e1 and the bitangent is e2.
        const float det = du1 * dv2 - du2 * dv1;
        Vector3 tangent, bitangent;
        // Below the limit the division would blow up; the triangle then adds zero vectors, and the
        // others at the vertex decide.
        if (!(std::fabs(det) < kMinTexCoordArea)) {
            const float r = 1.0f / det;
            tangent = (e1 * dv2 - e2 * dv1) * r;
            bitangent = (e2 * du1 - e1 * du2) * r;
        }
        // The vectors are added at their full length, so triangles across which the texture is
        // stretched further weigh more.
        for (const u32 v : {a, b, c}) {
            sums[v].oTangent += tangent;
            sums[v].oBitangent += bitangent;
        }
    }
    if (!pTangentVB->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        pVB->Unlock();
        return false;
    }
    u8* out = pTangentVB->GetLockPointer();
    for (u32 v = 0; v < vertexCount; ++v) {
        const Vector3 normal = GFXVertexAccess::GetVector3(data, stride, v, normalOffset);
        // Takes away the part along the normal, which must have unit length for this. With normal
        // (0, 0, 1) and sum (3, 0, 4) the dot product is 4, leaving (3, 0, 0) and so (1, 0, 0).
        const Vector3 tangent = (sums[v].oTangent - normal * normal.Dot(sums[v].oTangent)).GetNormalized();
        // A NaN handedness counts as mirrored.
        const float w = normal.Cross(sums[v].oTangent).Dot(sums[v].oBitangent) >= 0.0f ? 1.0f : -1.0f;
        const float values[4] = {tangent.x, tangent.y, tangent.z, w};
        std::memcpy(out + u64(v) * pTangentVB->GetStride(), values, sizeof(values));
    }
    pTangentVB->Unlock();
    pVB->Unlock();
    // Set last, once the buffer is filled; the failure returns above never reach it.
    iFlags |= kFlagHasTangentSpace;
    return true;
}

// The first formula yields the tangent up to its sign, and the comparison with the face normal
// settles that. For p0 = (0, 0, 0), p1 = (1, 0, 0), p2 = (0, 1, 0) with coordinates (0, 0), (1,
// 0), (0, 1) it gives (-1, 0, 0) and bitangent (0, 1, 0); their cross product opposes the normal,
// so the result is (1, 0, 0), towards growing s.
Vector3 GFXMeshSubset::CalculateTangentSpaceVector(const Vector3& p0, const Vector3& p1, const Vector3& p2, float s0,
                                                   float t0, float s1, float t1, float s2, float t2) const {
    const Vector3 normal = (p1 - p0).Cross(p2 - p0).GetNormalized();
    Vector3 tangent = ((p0 - p1) * (t2 - t0) - (p2 - p0) * (t0 - t1)).GetNormalized();
    const Vector3 bitangent = ((p0 - p1) * (s2 - s0) - (p2 - p0) * (s0 - s1)).GetNormalized();
    if (tangent.Cross(bitangent).Dot(normal) < 0.0f) tangent = -tangent;
    return tangent;
}

// Reports nothing: when it refuses or creation fails, the subset is unchanged, and callers
// recognise this by pIB still being set.
void GFXMeshSubset::RemoveIB() {
    if (!pVB || !pIB || iPrimitiveType != kPrimitiveTypeTriangleList || pVB->GetVertexCount() == 0) return;
    Array<u32, 0> indices;
    if (!ReadIndexList(indices) || !IndexListFits(indices)) return;
    const u32 count = indices.GetCount();
    GFXVertexBuffer* expanded = nullptr;
    // The same format as the source lets whole vertices be copied with the one stride.
    const bool created = GFXVertexBuffer::Create(pVB->GetVertexFormat(), pVB->GetUsage(), count, expanded);
    if (!created) {
        if (expanded) expanded->Release();
        return;
    }
    expanded->SetLightMapTexCoordSet(pVB->GetLightMapTexCoordSet());
    if (count > 0 && expanded->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        if (pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
            // The whole vertex, whatever the format: colours and further texture sets travel with it.
            const u32 stride = pVB->GetStride();
            const u8* from = pVB->GetLockPointer();
            u8* to = expanded->GetLockPointer();
            // Indices 0, 1, 2, 0, 2, 3 turn 4 vertices into 6, with slot 3 a second copy of vertex
            // 0.
            for (u32 k = 0; k < count; ++k) std::memcpy(to + u64(k) * stride, from + u64(indices[k]) * stride, stride);
            pVB->Unlock();
        }
        expanded->Unlock();
    }
    SetVB(expanded);
    // Gives up the reference from creation, only after SetVB has received the buffer.
    expanded->Release();
    SetIB(nullptr);
    // The levels' indices and the tangents refer to the old vertex numbers.
    RemoveAllLOD();
    RemoveTangentSpace();
}

}  // namespace EngineCore
}  // namespace Veltane
