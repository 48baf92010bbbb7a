#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

class GFXVertexBuffer;

// Writes the vertices of a generated shape, one after the other, into a
// format-1 buffer that it holds locked for writing while it lives. When the
// lock fails nothing is written and the buffer keeps its zeros; a vertex past
// the buffer's count is never written.
class GFXShapeWriter {
public:
    // Locks the whole buffer for writing.
    explicit GFXShapeWriter(GFXVertexBuffer* buffer);
    // Unlocks the buffer, which uploads what was written.
    ~GFXShapeWriter();
    GFXShapeWriter(const GFXShapeWriter&) = delete;
    GFXShapeWriter& operator=(const GFXShapeWriter&) = delete;

    // Writes the next vertex's position and texture coordinates; its normal keeps its zeros.
    void Add(const Vector3& position, float u, float v);
    // Writes the next vertex's position, normal and texture coordinates.
    void Add(const Vector3& position, const Vector3& normal, float u, float v);
    // Returns the number of vertices added, written or not.
    u32 GetAddedCount() const { return iAdded; }

private:
    // Returns the next vertex to write, or null when none can be.
    u8* Next();

    GFXVertexBuffer* pBuffer;
    u8* pData;  // null when the lock failed
    u32 iCount;
    u32 iAdded;
};

}  // namespace EngineCore
}  // namespace Veltane
