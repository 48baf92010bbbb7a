#pragma once

// What the vertex and index buffer block targets share: the file they read
// from, the size a block declares and the release of the buffers they make.

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/File.h"

namespace BufferBlockFuzz {

// Blocks that declare more element bytes than this are skipped: they are legal
// and allocate what they declare, which only measures the fuzzer's memory limit.
const uint64_t kMaxDeclaredBytes = 1u << 18;

// A binary File over bytes held in memory, as a loader sees a file it opened.
class MemoryFile : public Veltane::EngineCore::File {
public:
    MemoryFile() { bBinary = true; }
    MemoryFile(const uint8_t* data, size_t size) : MemoryFile() {
        if (size) GetStream().WriteDataAt(static_cast<Veltane::EngineCore::u32>(size), data, 0);
    }
    // Returns whether both files hold the same bytes.
    bool SameBytes(const MemoryFile& other) const {
        const Veltane::EngineCore::Buffer& a = GetStream();
        const Veltane::EngineCore::Buffer& b = other.GetStream();
        if (a.GetSize() != b.GetSize()) return false;
        for (uint32_t i = 0; i < a.GetSize(); ++i)
            if (a.GetData()[i] != b.GetData()[i]) return false;
        return true;
    }
};

inline uint32_t ReadU32(const uint8_t* data) {
    return data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
}

// The bytes a block declares, count times element size, from either header form: the marked one (marker,
// header byte, count, element size) or the older one (count, element size).
inline uint64_t DeclaredBytes(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t first = ReadU32(data);
    if (first == 0xFFFFFFFF) return size < 10 ? 0 : uint64_t(ReadU32(data + 5)) * data[9];
    return size < 5 ? 0 : uint64_t(first) * data[4];
}

// Holds a buffer's reference until the input is done.
template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

}  // namespace BufferBlockFuzz
