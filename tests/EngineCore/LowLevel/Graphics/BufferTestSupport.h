#pragma once

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace BufferTestSupport {

// Releases a shared buffer when the test lets go of it.
struct Releaser {
    template <class T>
    void operator()(T* buffer) const {
        if (buffer) buffer->Release();
    }
};
typedef std::unique_ptr<GFXVertexBuffer, Releaser> VertexBufferPtr;
typedef std::unique_ptr<GFXIndexBuffer, Releaser> IndexBufferPtr;

// A binary File over bytes held in memory, as a loader sees a file it opened.
class BlockFile : public File {
public:
    BlockFile() { bBinary = true; }
    explicit BlockFile(const std::vector<u8>& bytes) : BlockFile() {
        if (!bytes.empty()) GetStream().WriteDataAt(u32(bytes.size()), bytes.data(), 0);
    }
    // Returns what was written.
    std::vector<u8> Bytes() const {
        return std::vector<u8>(GetStream().GetData(), GetStream().GetData() + GetStream().GetSize());
    }
};

// Returns the block a buffer saves, expecting the save to succeed.
template <class T>
std::vector<u8> SaveBlock(T& buffer) {
    BlockFile file;
    EXPECT_TRUE(buffer.Save(file));
    return file.Bytes();
}

// Loads a block into a new empty buffer, expecting Load to answer `expected`.
template <class T>
std::unique_ptr<T, Releaser> LoadBlock(const std::vector<u8>& bytes, bool expected = true) {
    T* buffer = nullptr;
    EXPECT_TRUE(T::CreateEmpty(buffer));
    BlockFile file(bytes);
    EXPECT_EQ(expected, buffer->Load(file));
    return std::unique_ptr<T, Releaser>(buffer);
}

// Appends a number little-endian, byte by byte, whatever the host.
inline void PutU32(std::vector<u8>& bytes, u32 value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(u8(value >> (8 * i)));
}
inline void PutFloat(std::vector<u8>& bytes, float value) {
    u32 bits;
    std::memcpy(&bits, &value, 4);
    PutU32(bytes, bits);
}

// Creates a buffer, failing the test's expectations through a null pointer when it cannot.
inline VertexBufferPtr MakeVertexBuffer(u32 format, u32 count, u32 usage = GFXVertexBuffer::kUsageStatic) {
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::Create(format, usage, count, buffer)) {
        if (buffer) buffer->Release();
        return nullptr;
    }
    return VertexBufferPtr(buffer);
}
inline IndexBufferPtr MakeIndexBuffer(u32 indexSize, const std::vector<u32>& indices,
                                      u32 usage = GFXIndexBuffer::kUsageStatic) {
    GFXIndexBuffer* buffer = nullptr;
    if (!GFXIndexBuffer::Create(indexSize, usage, u32(indices.size()), buffer)) {
        if (buffer) buffer->Release();
        return nullptr;
    }
    if (!indices.empty() && buffer->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, 0)) {
        for (size_t i = 0; i < indices.size(); ++i) {
            if (indexSize == 2) {
                const u16 index = u16(indices[i]);
                std::memcpy(buffer->GetLockPointer() + 2 * i, &index, 2);
            } else {
                std::memcpy(buffer->GetLockPointer() + 4 * i, &indices[i], 4);
            }
        }
        buffer->Unlock();
    }
    return IndexBufferPtr(buffer);
}

// Reads the indices of a buffer's system copy.
inline std::vector<u32> IndicesOf(const GFXIndexBuffer& buffer) {
    std::vector<u32> indices;
    for (u32 i = 0; i < buffer.GetIndexCount(); ++i) {
        if (buffer.GetIndexSize() == 2) {
            u16 index;
            std::memcpy(&index, buffer.GetIndexData() + 2 * i, 2);
            indices.push_back(index);
        } else {
            u32 index;
            std::memcpy(&index, buffer.GetIndexData() + 4 * i, 4);
            indices.push_back(index);
        }
    }
    return indices;
}

// Writes `count` floats of a component of one vertex.
inline void SetFloats(GFXVertexBuffer& buffer, u32 vertex, u32 component, std::vector<float> values) {
    u8* at = buffer.GetVertexData() + vertex * buffer.GetStride() + buffer.GetComponentOffset(component);
    std::memcpy(at, values.data(), values.size() * 4);
}
// Reads `count` floats of a component of one vertex.
inline std::vector<float> GetFloats(const GFXVertexBuffer& buffer, u32 vertex, u32 component, u32 count) {
    std::vector<float> values(count);
    const u8* at = buffer.GetVertexData() + vertex * buffer.GetStride() + buffer.GetComponentOffset(component);
    std::memcpy(values.data(), at, count * 4);
    return values;
}
// Returns the bytes of one component of one vertex.
inline u8* ComponentAt(GFXVertexBuffer& buffer, u32 vertex, u32 component) {
    return buffer.GetVertexData() + vertex * buffer.GetStride() + buffer.GetComponentOffset(component);
}

}  // namespace BufferTestSupport
}  // namespace EngineCore
}  // namespace Veltane
