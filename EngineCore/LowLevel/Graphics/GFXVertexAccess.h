#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

// Reads and writes the float components of locked vertices and the entries of
// locked index lists, byte-wise, so that no alignment is assumed of the data.
class GFXVertexAccess {
public:
    // Returns the three floats at a component offset of a vertex.
    static Vector3 GetVector3(const u8* vertices, u32 stride, u32 vertex, u32 offset) {
        Vector3 v;
        std::memcpy(&v.x, vertices + u64(vertex) * stride + offset, 3 * sizeof(float));
        return v;
    }
    // Writes three floats at a component offset of a vertex.
    static void SetVector3(u8* vertices, u32 stride, u32 vertex, u32 offset, const Vector3& v) {
        std::memcpy(vertices + u64(vertex) * stride + offset, &v.x, 3 * sizeof(float));
    }
    // Returns the float at a byte offset of a vertex.
    static float GetFloat(const u8* vertices, u32 stride, u32 vertex, u32 offset) {
        float f;
        std::memcpy(&f, vertices + u64(vertex) * stride + offset, sizeof(float));
        return f;
    }
    // Writes two floats (texture coordinates) at a component offset of a vertex.
    static void SetFloat2(u8* vertices, u32 stride, u32 vertex, u32 offset, float u, float v) {
        const float uv[2] = {u, v};
        std::memcpy(vertices + u64(vertex) * stride + offset, uv, sizeof(uv));
    }
    // Returns entry k of an index list of 2- or 4-byte entries; any other size reads as 0xFFFFFFFF.
    static u32 GetIndex(const u8* indices, u32 indexSize, u32 k) {
        if (indexSize == GFXIndexBuffer::kIndexSize16) {
            u16 index;
            std::memcpy(&index, indices + u64(k) * 2, 2);
            return index;
        }
        if (indexSize == GFXIndexBuffer::kIndexSize32) {
            u32 index;
            std::memcpy(&index, indices + u64(k) * 4, 4);
            return index;
        }
        return 0xFFFFFFFF;
    }
    // Writes entry k of an index list of 2- or 4-byte entries (a 16-bit entry keeps the low bits); other sizes
    // are never written.
    static void SetIndex(u8* indices, u32 indexSize, u32 k, u32 value) {
        if (indexSize == GFXIndexBuffer::kIndexSize16) {
            const u16 index = u16(value);
            std::memcpy(indices + u64(k) * 2, &index, 2);
        } else if (indexSize == GFXIndexBuffer::kIndexSize32) {
            std::memcpy(indices + u64(k) * 4, &value, 4);
        }
    }

private:
    GFXVertexAccess() = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
