#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexWindow.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kNone = 0xFFFFFFFF;

// Relabelling of index values as the welding pass does it: "every entry that holds u now holds i". Entries that
// hold one value form a class; moving label u onto i merges u's class into i's, so each step costs about one
// union instead of a scan of every index.
class IndexRelabelling {
public:
    // Gives every value that the list holds a class of its own, labelled with the value.
    bool Init(const Array<u32, 0>& indices, u32 valueCount) {
        if (aOwner.AddEmpty(valueCount, false) == Array<u32, 0>::kInvalidIndex ||
            aParent.AddEmpty(valueCount, false) == Array<u32, 0>::kInvalidIndex ||
            aLabel.AddEmpty(valueCount, false) == Array<u32, 0>::kInvalidIndex)
            return false;
        for (u32 v = 0; v < valueCount; ++v) aOwner[v] = kNone;
        for (u32 k = 0; k < indices.GetCount(); ++k) {
            const u32 v = indices[k];
            aOwner[v] = v;
            aParent[v] = v;
            aLabel[v] = v;
        }
        return true;
    }
    // Every entry holding u now holds i.
    void Move(u32 u, u32 i) {
        const u32 from = aOwner[u];
        if (from == kNone || u == i) return;
        aOwner[u] = kNone;
        const u32 to = aOwner[i];
        if (to == kNone) {
            aLabel[from] = i;
            aOwner[i] = from;
        } else {
            aParent[from] = to;
        }
    }
    // Returns what an entry that held `value` at the start holds now.
    u32 GetLabel(u32 value) {
        u32 root = value;
        while (aParent[root] != root) root = aParent[root];
        while (aParent[value] != root) {
            const u32 next = aParent[value];
            aParent[value] = root;
            value = next;
        }
        return aLabel[root];
    }

private:
    Array<u32, 0> aOwner;   // by label: the root of the class holding it, kNone when no entry holds it
    Array<u32, 0> aParent;  // union-find links between classes
    Array<u32, 0> aLabel;   // by root: the value its entries hold
};

// Returns whether the list is 0, 1, 2, ... as BuildIB makes it.
bool IsIdentity(const Array<u32, 0>& indices) {
    for (u32 k = 0; k < indices.GetCount(); ++k)
        if (indices[k] != k) return false;
    return true;
}

// Whether two positions may weld: the test Compare makes first, on the copied positions, so that the many
// candidates of a window that lie elsewhere are turned away without reading the vertices.
bool PositionsClose(const Vector3& a, const Vector3& b) {
    const float tolerance = 0.0001f;
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

// Welds the entries of the list: for every vertex i but the last, every vertex equal to i among its window's
// candidates has its references moved onto i. In a group of equal vertices the references end on the highest
// member with a pass of its own.
bool WeldIndices(const GFXVertexBuffer& vertices, const Array<Vector3, 0>& positions, const GFXVertexWindow& window,
                 Array<u32, 0>& indices) {
    const u32 vertexCount = vertices.GetVertexCount();
    if (indices.GetCount() == vertexCount && IsIdentity(indices)) {
        // Entry u is the only reference to vertex u.
        for (u32 i = 0; i + 1 < vertexCount; ++i)
            window.ForEachCandidate(i, [&](u32 u, const Vector3& position) {
                if (PositionsClose(positions[i], position) && vertices.Compare(i, u)) indices[u] = i;
            });
        return true;
    }
    IndexRelabelling labels;
    if (!labels.Init(indices, vertexCount)) return false;
    for (u32 i = 0; i + 1 < vertexCount; ++i)
        window.ForEachCandidate(i, [&](u32 u, const Vector3& position) {
            if (PositionsClose(positions[i], position) && vertices.Compare(i, u)) labels.Move(u, i);
        });
    for (u32 k = 0; k < indices.GetCount(); ++k) indices[k] = labels.GetLabel(indices[k]);
    return true;
}

// Keeps the vertices the list still names, in their order: renumbers the list and moves each kept vertex down
// to its new slot. Returns the number kept, or kNone when memory is short.
u32 DropUnreferencedVertices(GFXVertexBuffer& vertices, Array<u32, 0>& indices) {
    const u32 vertexCount = vertices.GetVertexCount();
    Array<u32, 0> newNumber;
    if (newNumber.AddEmpty(vertexCount, false) == Array<u32, 0>::kInvalidIndex) return kNone;
    for (u32 v = 0; v < vertexCount; ++v) newNumber[v] = kNone;
    for (u32 k = 0; k < indices.GetCount(); ++k) newNumber[indices[k]] = 0;
    u32 kept = 0;
    u8* data = vertices.GetLockPointer();
    const u32 stride = vertices.GetStride();
    for (u32 v = 0; v < vertexCount; ++v) {
        if (newNumber[v] == kNone) continue;
        // A slot whose own vertex already equals the one moving there keeps its data.
        if (!vertices.Compare(kept, v)) std::memmove(data + u64(kept) * stride, data + u64(v) * stride, stride);
        newNumber[v] = kept++;
    }
    for (u32 k = 0; k < indices.GetCount(); ++k) indices[k] = newNumber[indices[k]];
    return kept;
}

}  // namespace

bool GFXMeshSubset::OptimizeIB() {
    if (!pIB) return false;
    if (pIB->GetIndexCount() < 3) return true;
    // Welding finds equal vertices by position: a format without one is left as it is.
    if (!pVB || pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition) == GFXVertexBuffer::kNoComponent)
        return true;
    Array<u32, 0> indices, before;
    if (!ReadIndexList(indices)) return true;
    if (!IndexListFits(indices)) return false;
    if (!before.Copy(indices)) return true;
    ComputeBoundingBox();
    bool renumbered = false;

    if (pIB->Lock(GFXIndexBuffer::kLockModeReadWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        if (pVB->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
            const u32 vertexCount = pVB->GetVertexCount();
            const u8* data = pVB->GetLockPointer();
            const u32 stride = pVB->GetStride();
            const u32 positionOffset = pVB->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
            Array<Vector3, 0> positions;
            GFXVertexWindow window;
            u32 kept = kNone;
            if (positions.AddEmpty(vertexCount, false) != Array<Vector3, 0>::kInvalidIndex) {
                for (u32 v = 0; v < vertexCount; ++v)
                    positions[v] = GFXVertexAccess::GetVector3(data, stride, v, positionOffset);
                if (window.Build(positions.GetData(), vertexCount, oBoundingBox.min) &&
                    WeldIndices(*pVB, positions, window, indices))
                    kept = DropUnreferencedVertices(*pVB, indices);
            }
            pVB->Unlock();
            if (kept != kNone) {
                renumbered = kept != vertexCount ||
                             std::memcmp(before.GetData(), indices.GetData(), indices.GetCount() * sizeof(u32)) != 0;
                if (renumbered) RenumberLODs(before, indices, vertexCount);
                pVB->Resize(kept);
                u8* entries = pIB->GetLockPointer();
                for (u32 k = 0; k < indices.GetCount(); ++k)
                    GFXVertexAccess::SetIndex(entries, pIB->GetIndexSize(), k, indices[k]);
            }
        }
        pIB->Unlock();
    }
    pIB->Optimize();
    // The tangents belong to the old vertex numbers; the renderer builds them again when it needs them.
    if (renumbered) RemoveTangentSpace();
    return true;
}

void GFXMeshSubset::RenumberLODs(const Array<u32, 0>& before, const Array<u32, 0>& after, u32 vertexCount) {
    Array<u32, 0> newNumber;
    if (newNumber.AddEmpty(vertexCount, false) == Array<u32, 0>::kInvalidIndex) {
        RemoveAllLOD();
        return;
    }
    for (u32 v = 0; v < vertexCount; ++v) newNumber[v] = kNone;
    // Every entry that held one vertex holds the same vertex afterwards.
    for (u32 k = 0; k < before.GetCount(); ++k) newNumber[before[k]] = after[k];
    for (u32 l = aLODs.GetCount(); l-- > 0;) {
        GFXIndexBuffer* level = aLODs[l].pIB;
        bool kept = level->Lock(GFXIndexBuffer::kLockModeReadWrite, 0, 0, GFXIndexBuffer::kLockOptionNone);
        if (kept) {
            u8* entries = level->GetLockPointer();
            const u32 size = level->GetIndexSize();
            const u32 limit = size == GFXIndexBuffer::kIndexSize16 ? 0xFFFF : kNone - 1;
            for (u32 k = 0; kept && k < level->GetIndexCount(); ++k) {
                const u32 old = GFXVertexAccess::GetIndex(entries, size, k);
                kept = old < vertexCount && newNumber[old] <= limit;
            }
            for (u32 k = 0; kept && k < level->GetIndexCount(); ++k)
                GFXVertexAccess::SetIndex(entries, size, k, newNumber[GFXVertexAccess::GetIndex(entries, size, k)]);
            level->Unlock();
        }
        if (!kept) RemoveLOD(l);
    }
}

}  // namespace EngineCore
}  // namespace Veltane
