/*
 * Recomputes the normals of a mesh subset in several ways and projects texture coordinates from
 * them. The flat normals and the texture projection need a vertex for each triangle corner, so
 * they expand an indexed subset with RemoveIB and afterwards make and weld a new index list with
 * BuildIB and OptimizeIB. The averaging methods keep the vertices as they are: they copy positions
 * and normals out of the locked buffer, sum the normals found at each position and normalise the
 * sums. Lists and components are checked before anything is changed.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexWindow.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

// Points closer than this on every axis share a position for the averaging.
const float kSamePositionTolerance = 0.0001f;
// The tighter bound of the angle-limited smoothing.
const float kSmoothPositionTolerance = 0.00001f;

// The unit normal of a triangle whose corners run counter-clockwise seen from its front; a degenerate
// triangle gets (0, 0, 0).
Vector3 FaceNormal(const Vector3& a, const Vector3& b, const Vector3& c) {
    // With both edges at unit length, the cross product's length depends only on the angle between
    // them, so a tiny triangle does not yield a tiny product.
    const Vector3 e1 = (b - a).GetNormalized();
    const Vector3 e2 = (c - b).GetNormalized();
    // For a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) the cross product is (0, 0, 0.707), hence
    // the second normalisation to (0, 0, 1).
    return e1.Cross(e2).GetNormalized();
}

bool SamePosition(const Vector3& a, const Vector3& b, float tolerance) {
    // The test is a box, not a distance, and it does not chain: with A near B and B near C, A and
    // C may still be apart. A NaN coordinate matches nothing, not even itself.
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

// Sums, for every point, the given normals of every point at its position (found in a distance window) and
// normalises the sum; false when memory is short.
bool AverageAtPositions(const Array<Vector3, 0>& positions, const Array<Vector3, 0>& normals,
                        const Vector3& reference, Array<Vector3, 0>& averaged) {
    const u32 count = positions.GetCount();
    GFXVertexWindow window;
    if (!window.Build(positions.GetData(), count, reference)) return false;
    // Results are written from index 0, so the caller passes an empty array.
    if (averaged.AddEmpty(count, true) == Array<Vector3, 0>::kInvalidIndex) return false;
    for (u32 p = 0; p < count; ++p) {
        Vector3 sum;
        // The window only narrows the search; SamePosition decides. Because nearness does not
        // chain, each point gets a sum of its own instead of sharing one with a group.
        window.ForEachCandidate(p, [&](u32 q, const Vector3& position) {
            if (SamePosition(position, positions[p], kSamePositionTolerance)) sum += normals[q];
        });
        averaged[p] = sum.GetNormalized();
    }
    return true;
}

// A null buffer counts as having no component, so callers use this as their null check for pVB
// too.
bool HasComponent(const GFXVertexBuffer* buffer, u32 component) {
    return buffer && buffer->GetComponentOffset(component) != GFXVertexBuffer::kNoComponent;
}

}  // namespace

// Gives every corner of a triangle the triangle's own normal, which makes the subset flat shaded.
// Vertices must not be shared while this happens, or a later triangle would overwrite the normal
// of an earlier one.
bool GFXMeshSubset::ComputeNormals() {
    if (iPrimitiveType != kPrimitiveTypeTriangleList || !HasComponent(pVB, GFXVertexBuffer::kComponentNormal) ||
        !HasComponent(pVB, GFXVertexBuffer::kComponentPosition))
        return false;
    Array<u32, 0> indices;
    // A bad list is refused here, before RemoveIB changes the subset.
    if (!ReadCheckedIndexList(indices)) return false;
    const bool wasIndexed = pIB != nullptr;
    if (wasIndexed) {
        RemoveIB();
        // An expansion that could not be made leaves the indices to follow.
        if (pIB && !ReadCheckedIndexList(indices)) return false;
    }
    if (pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        // Pointer, stride and offsets are fetched after RemoveIB, which replaces pVB when it
        // succeeds.
        u8* data = pVB->GetLockPointer();
        const u32 stride = pVB->GetStride();
        const u32 positionOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        const u32 normalOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
        // A quad of 4 vertices and 6 indices has 6 corners either way: 6 vertices once expanded,
        // or 6 indices if pIB is still there.
        const u32 cornerCount = pIB ? indices.GetCount() : pVB->GetVertexCount();
        // Writing k + 2 on the left avoids the unsigned wrap that cornerCount - 2 would give for
        // fewer than two corners. With 7 corners the loop runs for k = 0 and 3, and corner 6 keeps
        // its normal.
        for (u32 k = 0; k + 2 < cornerCount; k += 3) {
            const u32 corners[3] = {pIB ? indices[k] : k, pIB ? indices[k + 1] : k + 1, pIB ? indices[k + 2] : k + 2};
            const Vector3 normal = FaceNormal(GFXVertexAccess::GetVector3(data, stride, corners[0], positionOffset),
                                              GFXVertexAccess::GetVector3(data, stride, corners[1], positionOffset),
                                              GFXVertexAccess::GetVector3(data, stride, corners[2], positionOffset));
            for (const u32 v : corners) GFXVertexAccess::SetVector3(data, stride, v, normalOffset, normal);
        }
        pVB->Unlock();
    }
    if (wasIndexed) {
        // The new list is 0, 1, 2, ..., and OptimizeIB then welds the corners that compare equal.
        BuildIB();
        OptimizeIB();
    }
    return true;
}

// Fills normals, which must come in empty, with one averaged normal per vertex and leaves the
// vertex buffer unwritten. Each triangle corner counts as one unit normal whatever the triangle's
// area: a cube corner touched by two triangles of the X face and one each of Y and Z sums to (2,
// 1, 1), not (1, 1, 1).
bool GFXMeshSubset::ComputeAverageNormals(Array<Vector3, 0>& normals) {
    if (iPrimitiveType != kPrimitiveTypeTriangleList || !HasComponent(pVB, GFXVertexBuffer::kComponentNormal) ||
        !HasComponent(pVB, GFXVertexBuffer::kComponentPosition))
        return false;
    const u32 vertexCount = pVB->GetVertexCount();
    // The array stays empty here, which the overload without arguments takes as nothing to write.
    if (vertexCount == 0) return true;
    Array<u32, 0> indices;
    if (!ReadCheckedIndexList(indices)) return false;
    const u32 cornerCount = pIB ? indices.GetCount() : vertexCount;
    Array<Vector3, 0> faceNormals, positions, averaged;
    if (faceNormals.AddEmpty(cornerCount, true) == Array<Vector3, 0>::kInvalidIndex ||
        positions.AddEmpty(cornerCount, true) == Array<Vector3, 0>::kInvalidIndex ||
        normals.AddEmpty(vertexCount, true) == Array<Vector3, 0>::kInvalidIndex)
        return false;
    if (!pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) return false;
    const u8* data = pVB->GetLockPointer();
    const u32 stride = pVB->GetStride();
    const u32 positionOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    const u32 normalOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
    for (u32 k = 0; k < cornerCount; ++k)
        positions[k] = GFXVertexAccess::GetVector3(data, stride, pIB ? indices[k] : k, positionOffset);
    // A corner of an incomplete last triangle adds nothing to the sums.
    for (u32 k = 0; k + 2 < cornerCount; k += 3)
        faceNormals[k] = faceNormals[k + 1] = faceNormals[k + 2] =
            FaceNormal(positions[k], positions[k + 1], positions[k + 2]);
    // Vertices that no corner names keep the normal they have.
    for (u32 v = 0; v < vertexCount; ++v) normals[v] = GFXVertexAccess::GetVector3(data, stride, v, normalOffset);
    pVB->Unlock();

    // The window is built relative to the box's minimum corner, so the box is brought up to date
    // first.
    ComputeBoundingBox();
    if (!AverageAtPositions(positions, faceNormals, oBoundingBox.min, averaged)) return false;
    // Corners that name the same vertex also share its position and so its average; the order of
    // these writes makes no difference.
    for (u32 k = 0; k < cornerCount; ++k) normals[pIB ? indices[k] : k] = averaged[k];
    return true;
}

// Computes the averages first and locks for writing only afterwards, so a failed computation
// leaves the vertex buffer untouched.
bool GFXMeshSubset::ComputeAverageNormals() {
    Array<Vector3, 0> normals;
    if (!ComputeAverageNormals(normals)) return false;
    if (normals.GetCount() == 0 || !pVB->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return true;
    const u32 normalOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
    for (u32 v = 0; v < normals.GetCount(); ++v)
        GFXVertexAccess::SetVector3(pVB->GetLockPointer(), pVB->GetStride(), v, normalOffset, normals[v]);
    pVB->Unlock();
    return true;
}

// Averages the normals already stored instead of deriving them from triangles, so it needs neither
// indices nor a triangle list, and each vertex counts once however many triangles use it. It
// returns true on every path, also when there is nothing to average or memory is short; the stored
// normals then stay.
bool GFXMeshSubset::AverageNormals() {
    if (!HasComponent(pVB, GFXVertexBuffer::kComponentNormal) || !HasComponent(pVB, GFXVertexBuffer::kComponentPosition))
        return true;
    const u32 vertexCount = pVB->GetVertexCount();
    if (vertexCount == 0) return true;
    ComputeBoundingBox();
    if (!pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return true;
    u8* data = pVB->GetLockPointer();
    const u32 stride = pVB->GetStride();
    const u32 positionOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    const u32 normalOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
    Array<Vector3, 0> positions, normals, averaged;
    if (positions.AddEmpty(vertexCount, false) != Array<Vector3, 0>::kInvalidIndex &&
        normals.AddEmpty(vertexCount, false) != Array<Vector3, 0>::kInvalidIndex) {
        for (u32 v = 0; v < vertexCount; ++v) {
            positions[v] = GFXVertexAccess::GetVector3(data, stride, v, positionOffset);
            normals[v] = GFXVertexAccess::GetVector3(data, stride, v, normalOffset);
        }
        // The buffer is written only once all averages exist, so there is no half-averaged state.
        if (AverageAtPositions(positions, normals, oBoundingBox.min, averaged))
            for (u32 v = 0; v < vertexCount; ++v) GFXVertexAccess::SetVector3(data, stride, v, normalOffset, averaged[v]);
    }
    pVB->Unlock();
    return true;
}

// Averages each normal with those at the same position that lie within the angle, given in
// radians, so sharper creases survive. It compares every pair of vertices: 10,000 vertices take
// 100 million position tests.
bool GFXMeshSubset::SmoothNormals(float angle) {
    if (!HasComponent(pVB, GFXVertexBuffer::kComponentNormal) || !HasComponent(pVB, GFXVertexBuffer::kComponentPosition))
        return true;
    const u32 vertexCount = pVB->GetVertexCount();
    if (vertexCount == 0) return true;
    // The cosine falls as the angle grows from 0 to pi, so a dot product of unit normals below the
    // limit means too wide an angle. For 0.5 the limit is about 0.878: normals 20 degrees apart
    // (0.940) blend, 30 degrees apart (0.866) do not.
    const float limit = float(std::cos(double(angle)));
    if (!pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return true;
    u8* data = pVB->GetLockPointer();
    const u32 stride = pVB->GetStride();
    const u32 positionOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    const u32 normalOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
    Array<Vector3, 0> positions, normals;
    if (positions.AddEmpty(vertexCount, false) != Array<Vector3, 0>::kInvalidIndex &&
        normals.AddEmpty(vertexCount, false) != Array<Vector3, 0>::kInvalidIndex) {
        for (u32 v = 0; v < vertexCount; ++v) {
            positions[v] = GFXVertexAccess::GetVector3(data, stride, v, positionOffset);
            normals[v] = GFXVertexAccess::GetVector3(data, stride, v, normalOffset);
        }
        // Sums read the copied normals, so vertices already rewritten do not influence later ones.
        // The limit is measured from v alone: with normals at 0, 20 and 40 degrees and a limit of
        // 30, the middle one blends all three and the outer ones two each.
        for (u32 v = 0; v < vertexCount; ++v) {
            Vector3 sum;
            for (u32 w = 0; w < vertexCount; ++w)
                if (SamePosition(positions[w], positions[v], kSmoothPositionTolerance) &&
                    !(normals[v].Dot(normals[w]) < limit))
                    sum += normals[w];
            GFXVertexAccess::SetVector3(data, stride, v, normalOffset, sum.GetNormalized());
        }
    }
    pVB->Unlock();
    return true;
}

// Projects each triangle along the axis its normals point to most and uses the other two
// coordinates, times scale, as its first texture coordinates. Corners need their own vertices
// because neighbouring triangles may use different planes.
bool GFXMeshSubset::ComputeTexCoordsCubic(float scale) {
    if (!pVB || pVB->GetVertexCount() == 0 || iPrimitiveType != kPrimitiveTypeTriangleList ||
        !HasComponent(pVB, GFXVertexBuffer::kComponentNormal) || !HasComponent(pVB, GFXVertexBuffer::kComponentPosition) ||
        !HasComponent(pVB, GFXVertexBuffer::kComponentTexCoord0))
        return false;
    const bool wasIndexed = pIB != nullptr;
    if (wasIndexed) {
        Array<u32, 0> indices;
        // The list is read only to refuse a bad one before the expansion.
        if (!ReadCheckedIndexList(indices)) return false;
        RemoveIB();
        // The projection reads consecutive vertices: an expansion that could not be made is not projected.
        if (pIB) return false;
    }
    if (pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        u8* data = pVB->GetLockPointer();
        const u32 stride = pVB->GetStride();
        const u32 positionOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        const u32 normalOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
        const u32 texCoordOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
        for (u32 k = 0; k + 2 < pVB->GetVertexCount(); k += 3) {
            Vector3 sum;
            for (u32 c = 0; c < 3; ++c) sum += GFXVertexAccess::GetVector3(data, stride, k + c, normalOffset);
            // Only the relative sizes matter, so the sum is not normalised; absolute values give
            // opposite faces the same plane.
            const float ax = std::fabs(sum.x), ay = std::fabs(sum.y), az = std::fabs(sum.z);
            // The two axes of the plane the triangle faces most.
            int first = 0, second = 1;
            // A sum of (0.2, -2.5, 0.4) is largest in y and selects x and z. When x and y tie
            // above z, y wins; a tie with z for the largest goes to z, which keeps x and y.
            if (ax > ay && ax > az) {
                first = 1;
                second = 2;
            } else if (ay > az) {
                second = 2;
            }
            for (u32 c = 0; c < 3; ++c) {
                const Vector3 p = GFXVertexAccess::GetVector3(data, stride, k + c, positionOffset);
                // With scale 0.5, the point (4, 6, 8) on a triangle facing z gets (2, 3).
                GFXVertexAccess::SetFloat2(data, stride, k + c, texCoordOffset, scale * p[first], scale * p[second]);
            }
        }
        pVB->Unlock();
    }
    if (wasIndexed) {
        // Welding comes after the projection, so that the comparison of vertices sees the new
        // coordinates.
        BuildIB();
        OptimizeIB();
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
