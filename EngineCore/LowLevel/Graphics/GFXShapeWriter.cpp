/*
 * Fills a vertex buffer in order: each Add takes the next slot from Next and writes its components
 * at the offsets the buffer reports. The buffer is held without a reference, so it must outlive
 * the writer.
 */
#include "EngineCore/LowLevel/Graphics/GFXShapeWriter.h"

#include "EngineCore/LowLevel/Graphics/GFXVertexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Veltane {
namespace EngineCore {

GFXShapeWriter::GFXShapeWriter(GFXVertexBuffer* buffer) : pBuffer(buffer), pData(nullptr), iCount(0), iAdded(0) {
    if (pBuffer && pBuffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        pData = pBuffer->GetLockPointer();
        iCount = pBuffer->GetVertexCount();
    }
}

GFXShapeWriter::~GFXShapeWriter() {
    // The data pointer stays null when the lock failed, and then there is nothing to unlock.
    if (pData) pBuffer->Unlock();
}

u8* GFXShapeWriter::Next() {
    // Counts before the checks, so refused vertices are included: a fifth Add on a four-vertex
    // buffer writes nothing but leaves the count at 5.
    const u32 vertex = iAdded++;
    if (!pData || vertex >= iCount) return nullptr;
    // Widened to 64 bits so that the byte offset cannot wrap; vertex 3 with a stride of 32 starts
    // at byte 96.
    return pData + u64(vertex) * pBuffer->GetStride();
}

void GFXShapeWriter::Add(const Vector3& position, float u, float v) {
    u8* vertex = Next();
    if (!vertex) return;
    GFXVertexAccess::SetVector3(vertex, 0, 0, pBuffer->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                                position);
    GFXVertexAccess::SetFloat2(vertex, 0, 0, pBuffer->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0), u, v);
}

void GFXShapeWriter::Add(const Vector3& position, const Vector3& normal, float u, float v) {
    u8* vertex = Next();
    if (!vertex) return;
    GFXVertexAccess::SetVector3(vertex, 0, 0, pBuffer->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                                position);
    GFXVertexAccess::SetVector3(vertex, 0, 0, pBuffer->GetComponentOffset(GFXVertexBuffer::kComponentNormal), normal);
    GFXVertexAccess::SetFloat2(vertex, 0, 0, pBuffer->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0), u, v);
}

}  // namespace EngineCore
}  // namespace Veltane
