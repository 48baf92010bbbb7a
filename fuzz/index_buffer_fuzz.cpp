// Reads arbitrary bytes as the index-buffer block of a mesh file, then works
// the loaded buffer the way meshes do: its index range, narrowing to 16 bits,
// a copy with an offset and back to a block. Whatever the bytes, nothing is
// read or written outside the file or the indices, the range holds every
// index, and a block that loads saves back to what a second load and save give.
//
// The seeds in fuzz/corpus/index_buffer are written by the buffer's own Save
// (make_fuzz_corpus).

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Veltane::EngineCore;

namespace {

// Blocks that declare more index bytes than this are skipped: they are legal
// and allocate what they declare, which only measures the fuzzer's memory limit.
const uint64_t kMaxDeclaredBytes = 1u << 18;

class MemoryFile : public File {
public:
    MemoryFile() { bBinary = true; }
    MemoryFile(const uint8_t* data, size_t size) : MemoryFile() {
        if (size) GetStream().WriteDataAt(static_cast<u32>(size), data, 0);
    }
};

uint32_t ReadU32(const uint8_t* data) { return data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24; }

// The bytes a block declares: count x index size from either header form.
uint64_t DeclaredBytes(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t first = ReadU32(data);
    if (first == 0xFFFFFFFF) return size < 10 ? 0 : uint64_t(ReadU32(data + 5)) * data[9];
    return size < 5 ? 0 : uint64_t(first) * data[4];
}

struct Released {
    GFXIndexBuffer* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

uint32_t IndexAt(const GFXIndexBuffer& buffer, uint32_t i) {
    if (buffer.GetIndexSize() == 2) {
        uint16_t index;
        std::memcpy(&index, buffer.GetIndexData() + 2 * i, 2);
        return index;
    }
    uint32_t index;
    std::memcpy(&index, buffer.GetIndexData() + 4 * i, 4);
    return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX || DeclaredBytes(data, size) > kMaxDeclaredBytes) return 0;
    MemoryFile input(data, size);
    Released buffer;
    if (!GFXIndexBuffer::CreateEmpty(buffer.p)) return 0;
    if (!buffer.p->Load(input)) return 0;
    GFXIndexBuffer& indices = *buffer.p;
    if (indices.GetIndexSize() != 2 && indices.GetIndexSize() != 4) std::abort();
    if ((indices.GetIndexCount() != 0) != (indices.GetIndexData() != nullptr)) std::abort();
    if (indices.GetIndexCount() == 0) return 0;
    for (uint32_t i = 0; i < indices.GetIndexCount(); ++i) {
        const uint32_t index = IndexAt(indices, i);
        if (index < indices.GetMinIndex() || index > indices.GetMaxIndex()) std::abort();
    }

    MemoryFile first;
    if (!indices.Save(first)) std::abort();
    Released copy;
    const uint32_t offset = 0xFFF0;
    GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, indices.GetIndexCount(), copy.p);
    if (copy.p && !copy.p->CopyRange(&indices, 0, 0, indices.GetIndexCount(), &offset)) std::abort();
    if (!indices.Optimize()) std::abort();

    // The first save loads and saves back byte for byte.
    Released again;
    MemoryFile reread(first.GetStream().GetData(), first.GetStream().GetSize());
    if (!GFXIndexBuffer::CreateEmpty(again.p) || !again.p->Load(reread)) std::abort();
    MemoryFile second;
    if (!again.p->Save(second)) std::abort();
    if (second.GetStream().GetSize() != first.GetStream().GetSize() ||
        std::memcmp(second.GetStream().GetData(), first.GetStream().GetData(), first.GetStream().GetSize()))
        std::abort();
    return 0;
}
