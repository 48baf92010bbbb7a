/*
 * Makes a coarser index list for a subset by repeatedly merging one vertex into a neighbour and
 * dropping the triangles this flattens. GenerateLOD drives the work: it collects the interior
 * edges and border vertices once, copies the indices into a working list, then collapses one edge
 * per round under a single read lock on the vertex buffer. The edge and index lists are carried
 * from round to round and must stay in step, since each round picks only from the updated edges.
 * Collapses rewrite indices, not vertex data, so the new level draws from the subset's own vertex
 * buffer.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Matches no vertex: the collapse of an empty or unscorable edge list.
const u32 kNoVertex = 0xFFFFFFFF;
// Below every score a real edge can have.
const float kLowestScore = -999999.0f;
// Turns an index count into a triangle count, three indices to a triangle.
const float kOneThird = 0.33333334f;

bool Contains(const Array<u32, 0>& list, u32 value) {
    for (u32 i = 0; i < list.GetCount(); ++i)
        if (list[i] == value) return true;
    return false;
}

// Direction is ignored because neighbouring triangles usually run their common edge in opposite
// ways.
bool Joins(const GFXMeshSubset::GFXLODEdge& edge, u32 a, u32 b) {
    return (edge.iFrom == a && edge.iTo == b) || (edge.iFrom == b && edge.iTo == a);
}

// Whether triangle t of the list holds both vertices among its corners.
bool TriangleHolds(const Array<u32, 0>& indices, u32 t, u32 a, u32 b) {
    const u32* corners = &indices[3 * t];
    const bool hasA = corners[0] == a || corners[1] == a || corners[2] == a;
    const bool hasB = corners[0] == b || corners[1] == b || corners[2] == b;
    return hasA && hasB;
}

// Removes every edge for which the test holds, keeping the order of the others.
template <class Test>
void RemoveEdges(Array<GFXMeshSubset::GFXLODEdge, 0>& edges, Test test) {
    // Compacts in place: the write position never passes the read position. The test runs once per
    // edge, before the copy, so it may also edit an edge it keeps; callers use this to rename and
    // turn edges.
    u32 kept = 0;
    for (u32 e = 0; e < edges.GetCount(); ++e)
        if (!test(edges[e])) edges[kept++] = edges[e];
    edges.RemoveAt(kept, edges.GetCount() - kept);
}

}  // namespace

bool GFXMeshSubset::FindCollapsableEdgeList(Array<GFXLODEdge, 0>& edges, Array<u32, 0>& border) const {
    if (!pVB || !pIB) return false;
    // Emptied before the indices are read, so a failed read leaves both lists empty.
    edges.RemoveAll(false);
    border.RemoveAll(false);
    Array<u32, 0> indices;
    if (!ReadIndexList(indices) || !IndexListFits(indices)) return false;
    const u32 triangleCount = indices.GetCount() / 3;
    // An edge is interior when another triangle holds both its ends; otherwise both ends are
    // border vertices. For triangles 0 1 2 and 2 1 3 only 1-2 is interior, but all four vertices
    // are border, so the last pass drops it and the result is false. The search compares triangles
    // pairwise, so its cost grows with the square of their count.
    for (u32 t = 0; t < triangleCount; ++t) {
        for (u32 c = 0; c < 3; ++c) {
            const u32 a = indices[3 * t + c];
            const u32 b = indices[3 * t + (c + 1) % 3];
            bool shared = false;
            for (u32 other = 0; other < triangleCount && !shared; ++other)
                shared = other != t && TriangleHolds(indices, other, a, b);
            if (shared) {
                const GFXLODEdge edge = {a, b};
                edges.Add(edge);
            } else {
                if (!Contains(border, a)) border.Add(a);
                if (!Contains(border, b)) border.Add(b);
            }
        }
    }
    // An interior edge was recorded from each triangle that holds it, such as 1-2 and then 2-1;
    // only the first record stays.
    for (u32 e = 0; e < edges.GetCount(); ++e) {
        const GFXLODEdge first = edges[e];
        u32 kept = e + 1;
        for (u32 later = e + 1; later < edges.GetCount(); ++later)
            if (!Joins(edges[later], first.iFrom, first.iTo)) edges[kept++] = edges[later];
        edges.RemoveAt(kept, edges.GetCount() - kept);
    }
    // A collapse never moves a border vertex: edges leave the border, and edges between two border vertices go.
    RemoveEdges(edges, [&](GFXLODEdge& edge) {
        if (!Contains(border, edge.iFrom)) return false;
        if (Contains(border, edge.iTo)) return true;
        const u32 from = edge.iFrom;
        edge.iFrom = edge.iTo;
        edge.iTo = from;
        return false;
    });
    return edges.GetCount() > 0;
}

bool GFXMeshSubset::CollapseEdge(Array<GFXLODEdge, 0>& edges, const Array<u32, 0>& border, Array<u32, 0>& indices,
                                 GFXVertexBuffer* vertices, Array<u32, 0>& removed) const {
    removed.RemoveAll(false);
    if (!vertices || !vertices->GetLockPointer()) return false;
    const u8* data = vertices->GetLockPointer();
    const u32 stride = vertices->GetStride();
    const u32 positionOffset = vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    const u32 normalOffset = vertices->GetComponentOffset(GFXVertexBuffer::kComponentNormal);
    if (positionOffset == GFXVertexBuffer::kNoComponent || normalOffset == GFXVertexBuffer::kNoComponent) return false;

    // Short edges between vertices that face the same way go first.
    const float diagonal = (oBoundingBox.max - oBoundingBox.min).GetLength();
    float bestScore = kLowestScore;
    u32 from = kNoVertex, to = kNoVertex;
    for (u32 e = 0; e < edges.GetCount(); ++e) {
        const u32 u = edges[e].iFrom, v = edges[e].iTo;
        const float length = (GFXVertexAccess::GetVector3(data, stride, u, positionOffset) -
                              GFXVertexAccess::GetVector3(data, stride, v, positionOffset))
                                 .GetLength();
        const float agreement = GFXVertexAccess::GetVector3(data, stride, u, normalOffset)
                                    .Dot(GFXVertexAccess::GetVector3(data, stride, v, normalOffset));
        // With unit normals and a box around the vertices, length adds 0 to 1 and agreement -2 to
        // 2, so facing outweighs length: a tenth of the diagonal with equal normals scores 2.9,
        // half of it with perpendicular normals 0.5.
        const float score = (1.0f - length / diagonal) + 2.0f * agreement;
        // On a tie the earlier edge wins. If no edge wins, both ends stay kNoVertex, which matches
        // no index or edge, so nothing changes and the result is false.
        if (score > bestScore) {
            bestScore = score;
            from = u;
            to = v;
        }
    }

    for (u32 k = 0; k < indices.GetCount(); ++k)
        if (indices[k] == from) indices[k] = to;
    const bool toOnBorder = Contains(border, to);
    // Renames the merged vertex in the edges while keeping the rule that no edge starts on the
    // border. When the target is a border vertex, edges to other border vertices go and the rest
    // are turned to end on it.
    RemoveEdges(edges, [&](GFXLODEdge& edge) {
        if (edge.iTo == from) edge.iTo = to;
        if (edge.iFrom != from) return false;
        if (!toOnBorder) {
            edge.iFrom = to;
            return false;
        }
        if (Contains(border, edge.iTo)) return true;
        edge.iFrom = edge.iTo;
        edge.iTo = to;
        return false;
    });
    // Away from the border, the collapsed edge itself has become an edge from the target to
    // itself.
    RemoveEdges(edges, [&](const GFXLODEdge& edge) { return edge.iFrom == to && edge.iTo == to; });

    // A triangle with two corners on the target has no area left; its third corner is the one
    // remaining.
    for (u32 k = 0; k + 2 < indices.GetCount(); k += 3) {
        const u32 a = indices[k], b = indices[k + 1], c = indices[k + 2];
        u32 remaining;
        if (a == to && b == to) {
            remaining = c;
        } else if (a == to && c == to) {
            remaining = b;
        } else if (b == to && c == to) {
            remaining = a;
        } else {
            continue;
        }
        removed.Add(k);
        // The two edges from the merged vertices to the remaining corner now coincide, and every
        // copy is dropped as a candidate.
        RemoveEdges(edges, [&](const GFXLODEdge& edge) { return Joins(edge, to, remaining); });
    }
    // Positions ascend and each removal shifts later ones down by three: 6 and 15 are removed at 6
    // and 12.
    for (u32 r = 0; r < removed.GetCount(); ++r) indices.RemoveAt(removed[r] - 3 * r, 3);
    return removed.GetCount() > 0;
}

u32 GFXMeshSubset::GenerateLOD(float threshold, float keep) {
    if (!pVB) return 0;
    // The score needs normals; a format without them gets no level.
    if (pVB->GetComponentOffset(GFXVertexBuffer::kComponentNormal) == GFXVertexBuffer::kNoComponent ||
        pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition) == GFXVertexBuffer::kNoComponent)
        return 0;
    // Consecutive vertices share no edges, so welding must come first for interior edges to exist.
    // The subset keeps this index buffer even when no level results.
    if (!pIB) {
        BuildIB();
        OptimizeIB();
    }
    // A share outside 0 to 1 (or none at all) would turn the target into a count that is never reached.
    if (!(keep >= 0.0f)) keep = 0.0f;
    if (keep > 1.0f) keep = 1.0f;

    Array<GFXLODEdge, 0> edges;
    Array<u32, 0> border;
    if (!FindCollapsableEdgeList(edges, border)) return 0;
    Array<u32, 0> indices;
    ReadIndexList(indices);
    // The triangle scan needs whole triangles: an incomplete last one is left out of the level.
    indices.RemoveAt(indices.GetCount() - indices.GetCount() % 3, indices.GetCount() % 3);
    const u32 fullCount = pIB->GetIndexCount();
    // Triangles to remove: 600 indices and a keep of 0.25 give 150 of 200.
    const u32 target = u32((1.0f - keep) * float(fullCount) * kOneThird);

    u32 removedTotal = 0;
    if (pVB->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        Array<u32, 0> removed;
        bool more = true;
        while (more) {
            more = CollapseEdge(edges, border, indices, pVB, removed);
            removedTotal += removed.GetCount();
            // Checked after a collapse, so one is tried even for a target of 0, and a collapse
            // that flattens several triangles can overshoot.
            more = more && edges.GetCount() > 0 && removedTotal < target;
        }
        pVB->Unlock();
    }

    if (indices.GetCount() > 0) {
        GFXIndexBuffer* level = nullptr;
        if (GFXIndexBuffer::Create(GFXIndexBuffer::kIndexSize32, GFXIndexBuffer::kUsageStatic, indices.GetCount(),
                                   level)) {
            if (level->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
                for (u32 k = 0; k < indices.GetCount(); ++k)
                    GFXVertexAccess::SetIndex(level->GetLockPointer(), GFXIndexBuffer::kIndexSize32, k, indices[k]);
                level->Unlock();
            }
            level->Optimize();
            AddLOD(level, threshold);
        }
        // AddLOD took its own reference, so the one from creation is given back.
        if (level) level->Release();
        Log::MessageF(kLogCategoryNone, "%d faces removed ( %d%% left )", int(removedTotal),
                      int(100.0 * indices.GetCount() / fullCount));
        iFlags |= kFlagHasLOD;
    }
    return edges.GetCount();
}

}  // namespace EngineCore
}  // namespace Veltane
