// Geometry batching: runs of small subsets that share a material are copied,
// already carried to world space, into one pair of dynamic buffers and drawn
// with a single draw and the identity model matrix. The shape drawing decides
// which subsets join; this file owns the buffers and the copy.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXVertexBuffer VB;
typedef GFXIndexBuffer IB;

// The room test leaves space for this many more subsets of the largest batchable size.
const u32 kHeadroomSubsets = 8;
const float kUnitDeterminantTolerance = 1e-6f;
const float kTooSmallW = 1e-6f;
const float kZeroSquaredLength = 1e-10f;
const GFXColor kNeutralColor = 0xFFFFFFFFu;

bool HasColor(u8 format) { return format == VB::kVertexFormatPNCT0 || format == VB::kVertexFormatT0CNP; }

// How a subset's vertices are carried to world space.
enum class Carry { kTranslate, kRigid, kRenormalise };

struct WorldTransform {
    Carry eCarry;
    Matrix44 m;
    Vector3 vOffset;  // kTranslate: the translation over w
};

WorldTransform MakeWorldTransform(const Matrix44& m) {
    WorldTransform t;
    t.m = m;
    const float* a = m.m;
    const bool identity33 = a[0] == 1.0f && a[1] == 0.0f && a[2] == 0.0f && a[4] == 0.0f && a[5] == 1.0f &&
                            a[6] == 0.0f && a[8] == 0.0f && a[9] == 0.0f && a[10] == 1.0f;
    if (identity33) {
        const float w = std::fabs(a[15]) < kTooSmallW ? 0.0f : 1.0f / a[15];
        t.eCarry = Carry::kTranslate;
        t.vOffset = Vector3(a[12] * w, a[13] * w, a[14] * w);
        return t;
    }
    const float determinant = a[0] * (a[5] * a[10] - a[6] * a[9]) - a[4] * (a[1] * a[10] - a[2] * a[9]) +
                              a[8] * (a[1] * a[6] - a[2] * a[5]);
    t.eCarry = std::fabs(determinant - 1.0f) <= kUnitDeterminantTolerance ? Carry::kRigid : Carry::kRenormalise;
    return t;
}

Vector3 ReadVector(const u8* at) {
    Vector3 v;
    std::memcpy(&v.x, at, sizeof(float));
    std::memcpy(&v.y, at + 4, sizeof(float));
    std::memcpy(&v.z, at + 8, sizeof(float));
    return v;
}

void WriteVector(u8* at, const Vector3& v) {
    std::memcpy(at, &v.x, sizeof(float));
    std::memcpy(at + 4, &v.y, sizeof(float));
    std::memcpy(at + 8, &v.z, sizeof(float));
}

// One source vertex written into one batch vertex: position and normal carried, texture coordinates copied,
// the colour from the colour source's same vertex when the batch carries colours.
struct VertexCopy {
    const VB* pSource;
    const u8* pSourceData;
    const u8* pColorData;  // null: no colour source
    u8 iColorStride;
    u8 iColorOffset;
    const VB* pTarget;
    WorldTransform oTransform;

    void Copy(u32 from, u8* to) const {
        const u8* vertex = pSourceData + size_t(from) * pSource->GetStride();
        const Vector3 position = ReadVector(vertex + pSource->GetComponentOffset(VB::kComponentPosition));
        const Vector3 normal = ReadVector(vertex + pSource->GetComponentOffset(VB::kComponentNormal));
        Vector3 carriedPosition, carriedNormal = normal;
        if (oTransform.eCarry == Carry::kTranslate) {
            carriedPosition = position + oTransform.vOffset;
        } else {
            carriedPosition = oTransform.m.TransformVector34(position);
            carriedNormal = oTransform.m.TransformVector33(normal);
            if (oTransform.eCarry == Carry::kRenormalise) {
                const float squared = carriedNormal.GetSquaredLength();
                carriedNormal = squared <= kZeroSquaredLength ? Vector3() : carriedNormal * (1.0f / std::sqrt(squared));
            }
        }
        WriteVector(to + pTarget->GetComponentOffset(VB::kComponentPosition), carriedPosition);
        WriteVector(to + pTarget->GetComponentOffset(VB::kComponentNormal), carriedNormal);
        std::memcpy(to + pTarget->GetComponentOffset(VB::kComponentTexCoord0),
                    vertex + pSource->GetComponentOffset(VB::kComponentTexCoord0), 2 * sizeof(float));
        const u8 colorOffset = pTarget->GetComponentOffset(VB::kComponentColor);
        if (colorOffset == VB::kNoComponent) return;
        if (pColorData)
            std::memcpy(to + colorOffset, pColorData + size_t(from) * iColorStride + iColorOffset, sizeof(GFXColor));
        else
            std::memcpy(to + colorOffset, &kNeutralColor, sizeof(GFXColor));
    }
};

// Reads index i of a locked index buffer.
u32 ReadIndex(const u8* data, u8 size, u32 i) {
    if (size == IB::kIndexSize16) {
        u16 index;
        std::memcpy(&index, data + size_t(i) * 2, 2);
        return index;
    }
    u32 index;
    std::memcpy(&index, data + size_t(i) * 4, 4);
    return index;
}

// The locks one append holds, undone together whatever happens.
struct AppendLocks {
    VB* apVertexBuffers[3] = {nullptr, nullptr, nullptr};
    IB* apIndexBuffers[2] = {nullptr, nullptr};

    bool Lock(VB* buffer, u32 mode, u32 first, u32 count, u32 option) {
        if (!buffer->Lock(mode, first, count, option)) return false;
        for (VB*& slot : apVertexBuffers)
            if (!slot) { slot = buffer; break; }
        return true;
    }
    bool Lock(IB* buffer, u32 mode, u32 first, u32 count, u32 option) {
        if (!buffer->Lock(mode, first, count, option)) return false;
        for (IB*& slot : apIndexBuffers)
            if (!slot) { slot = buffer; break; }
        return true;
    }
    ~AppendLocks() {
        for (VB* buffer : apVertexBuffers)
            if (buffer) buffer->Unlock();
        for (IB* buffer : apIndexBuffers)
            if (buffer) buffer->Unlock();
    }
};

}  // namespace

// The batch buffers stay in system memory, which the device reads when it draws them: a mirror would take one
// upload per appended subset, and a driver that must not touch a range a queued draw still reads copies the
// whole buffer for each (a software rasteriser spent ten times the unbatched frame doing so).
bool Renderer::CreateBatchingBuffers() {
    if (!pBatchIB && !IB::Create(IB::kIndexSize16, IB::kUsageDynamic, iBatchIndexCapacity, pBatchIB) && pBatchIB) {
        pBatchIB->Release();
        pBatchIB = nullptr;
    }
    if (pBatchIB) {
        pBatchIB->FreeDeviceData();
        pBatchIB->SetUsedIndexCount(0);
    }
    const bool reversed = pGFXDevice && pGFXDevice->bRequestReversedVertexFormats;
    GFXVertexBuffer** slots[2] = {reversed ? &pBatchVBFormat17 : &pBatchVBFormat1,
                                  reversed ? &pBatchVBFormat18 : &pBatchVBFormat15};
    const u8 formats[2] = {u8(reversed ? VB::kVertexFormatT0NP : VB::kVertexFormatPNT0),
                           u8(reversed ? VB::kVertexFormatT0CNP : VB::kVertexFormatPNCT0)};
    for (u32 i = 0; i < 2; ++i) {
        GFXVertexBuffer*& slot = *slots[i];
        if (slot) continue;
        if (!VB::Create(formats[i], VB::kUsageDynamic, iBatchVertexCapacity, slot) && slot) {
            slot->Release();
            slot = nullptr;
        }
        if (!slot) continue;
        slot->FreeDeviceData();
        slot->SetUsedVertexCount(0);
    }
    return true;
}

void Renderer::DestroyBatchingBuffers() {
    ClearCurrentBatch();
    bBatching = 0;
    if (pBatchIB) pBatchIB->Release();
    pBatchIB = nullptr;
    for (GFXVertexBuffer** slot : {&pBatchVBFormat1, &pBatchVBFormat15, &pBatchVBFormat17, &pBatchVBFormat18}) {
        if (*slot) (*slot)->Release();
        *slot = nullptr;
    }
}

void Renderer::ClearCurrentBatch() {
    if (pCurrentBatchVB) pCurrentBatchVB->SetUsedVertexCount(0);
    if (pCurrentBatchIB) pCurrentBatchIB->SetUsedIndexCount(0);
    pCurrentBatchVB = nullptr;
    pCurrentBatchIB = nullptr;
}

bool Renderer::AddToCurrentBatch(GFXVertexBuffer* vertices, GFXIndexBuffer* indices, GFXVertexBuffer* colors) {
    return AppendToCurrentBatch(vertices, indices, colors) == kBatchRoomLeft;
}

GFXVertexBuffer* Renderer::ChooseBatchVB(u8 format, bool colors) const {
    switch (format) {
        case VB::kVertexFormatPNT0: return colors ? pBatchVBFormat15 : pBatchVBFormat1;
        case VB::kVertexFormatPNCT0: return pBatchVBFormat15;
        case VB::kVertexFormatT0NP: return colors ? pBatchVBFormat18 : pBatchVBFormat17;
        case VB::kVertexFormatT0CNP: return pBatchVBFormat18;
        default: return nullptr;
    }
}

Renderer::BatchAppend Renderer::AppendToCurrentBatch(GFXVertexBuffer* vertices, GFXIndexBuffer* indices,
                                                     GFXVertexBuffer* colors) {
    if (!vertices || !pGFXDevice || vertices->IsUsingFixedPointValues()) return kBatchRefused;
    for (const u32 component : {VB::kComponentPosition, VB::kComponentNormal, VB::kComponentTexCoord0})
        if (vertices->GetComponentOffset(component) == VB::kNoComponent) return kBatchRefused;
    const u8 format = vertices->GetVertexFormat();
    // A subset whose own vertices carry colours and that has no separate colour buffer is its own colour source.
    if (!colors && HasColor(format)) colors = vertices;
    if (colors && colors->GetComponentOffset(VB::kComponentColor) == VB::kNoComponent) colors = nullptr;

    GFXVertexBuffer* batchVB = pCurrentBatchVB;
    GFXIndexBuffer* batchIB = pCurrentBatchIB;
    if (!batchVB) {
        batchVB = ChooseBatchVB(format, colors != nullptr);
        batchIB = indices ? pBatchIB : nullptr;
        if (!batchVB || (indices && !batchIB)) return kBatchRefused;
    }
    const u32 sourceVertices = vertices->GetUsedVertexCount();
    const u32 sourceIndices = indices ? indices->GetUsedIndexCount() : 0;
    if (sourceVertices == 0 || (indices && sourceIndices == 0)) return kBatchRefused;
    if (colors && colors != vertices && colors->GetUsedVertexCount() < sourceVertices) colors = nullptr;
    if (indices && indices->GetIndexSize() != IB::kIndexSize16 && indices->GetIndexSize() != IB::kIndexSize32)
        return kBatchRefused;

    // Room is tested before anything is written: a de-indexed subset adds a vertex per index, and batchable
    // subsets are limited in vertices only.
    const bool deindex = indices && !batchIB;
    const u32 V = batchVB->GetUsedVertexCount();
    const u32 I = batchIB ? batchIB->GetUsedIndexCount() : 0;
    const u32 newVertices = deindex ? sourceIndices : sourceVertices;
    const u32 newIndices = batchIB ? (indices ? sourceIndices : sourceVertices) : 0;
    if (u64(V) + newVertices > batchVB->GetVertexCount()) return kBatchRefused;
    if (batchIB && u64(I) + newIndices > batchIB->GetIndexCount()) return kBatchRefused;

    // Every lock is taken before anything is written: a refused one leaves the batch as it was.
    AppendLocks locks;
    if (!locks.Lock(vertices, VB::kLockModeRead, 0, 0, VB::kLockOptionNone)) return kBatchRefused;
    if (colors && colors != vertices && !locks.Lock(colors, VB::kLockModeRead, 0, 0, VB::kLockOptionNone))
        return kBatchRefused;
    if (indices && !locks.Lock(indices, IB::kLockModeRead, 0, 0, IB::kLockOptionNone)) return kBatchRefused;
    const u32 option = V == 0 ? VB::kLockOptionDiscard : VB::kLockOptionNoOverwrite;
    if (!locks.Lock(batchVB, VB::kLockModeWrite, V, newVertices, option)) return kBatchRefused;
    if (batchIB && !locks.Lock(batchIB, IB::kLockModeWrite, I, newIndices, option)) return kBatchRefused;

    // An index naming no vertex of the subset would reach another subset's vertices, or none.
    const u8* sourceIndexData = indices ? indices->GetLockPointer() : nullptr;
    const u8 indexSize = indices ? indices->GetIndexSize() : 0;
    for (u32 i = 0; i < sourceIndices; ++i)
        if (ReadIndex(sourceIndexData, indexSize, i) >= sourceVertices) return kBatchRefused;

    Matrix44 model;
    pGFXDevice->GetModelMatrix(&model);
    VertexCopy copy;
    copy.pSource = vertices;
    copy.pSourceData = vertices->GetLockPointer();
    copy.pColorData = colors ? colors->GetLockPointer() : nullptr;
    copy.iColorStride = colors ? colors->GetStride() : 0;
    copy.iColorOffset = colors ? colors->GetComponentOffset(VB::kComponentColor) : 0;
    copy.pTarget = batchVB;
    copy.oTransform = MakeWorldTransform(model);

    u8* target = batchVB->GetLockPointer();
    const u32 stride = batchVB->GetStride();
    if (deindex) {
        for (u32 i = 0; i < sourceIndices; ++i) copy.Copy(ReadIndex(sourceIndexData, indexSize, i), target + i * stride);
    } else {
        for (u32 i = 0; i < sourceVertices; ++i) copy.Copy(i, target + i * stride);
    }
    if (batchIB) {
        u16* written = reinterpret_cast<u16*>(batchIB->GetLockPointer());
        for (u32 i = 0; i < newIndices; ++i)
            written[i] = u16(V + (indices ? ReadIndex(sourceIndexData, indexSize, i) : i));
        batchIB->SetUsedIndexCount(I + newIndices);
    }
    batchVB->SetUsedVertexCount(V + newVertices);
    pCurrentBatchVB = batchVB;
    pCurrentBatchIB = batchIB;

    const u32 vertexRoom = kHeadroomSubsets * iBatchMaxSubsetVertices;
    const u32 indexRoom = kHeadroomSubsets * iBatchMaxSubsetIndices;
    const u32 reachedIndices = batchIB ? I + newIndices : 0;
    const bool room = u64(V) + newVertices + vertexRoom < iBatchVertexCapacity &&
                      u64(reachedIndices) + indexRoom < iBatchIndexCapacity;
    return room ? kBatchRoomLeft : kBatchFull;
}

}  // namespace EngineCore
}  // namespace Veltane
