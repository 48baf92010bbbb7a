// Reads arbitrary bytes as the index-buffer block of a mesh file, then works
// the loaded buffer the way meshes do: its index range, narrowing to 16 bits,
// a copy with an offset and back to a block. Whatever the bytes, nothing is
// read or written outside the file or the indices, the range holds every
// index, and a block that loads saves back to what a second load and save give.
//
// The seeds in fuzz/corpus/index_buffer are written by the buffer's own Save
// (make_fuzz_corpus).

#include "BufferBlockFuzz.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Veltane::EngineCore;
using namespace BufferBlockFuzz;

namespace {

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
    Released<GFXIndexBuffer> buffer;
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
    Released<GFXIndexBuffer> copy;
    const uint32_t offset = 0xFFF0;
    GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, indices.GetIndexCount(), copy.p);
    if (copy.p && !copy.p->CopyRange(&indices, 0, 0, indices.GetIndexCount(), &offset)) std::abort();
    if (!indices.Optimize()) std::abort();

    // The first save loads and saves back byte for byte.
    Released<GFXIndexBuffer> again;
    MemoryFile reread(first.GetStream().GetData(), first.GetStream().GetSize());
    if (!GFXIndexBuffer::CreateEmpty(again.p) || !again.p->Load(reread)) std::abort();
    MemoryFile second;
    if (!again.p->Save(second)) std::abort();
    if (!second.SameBytes(first)) std::abort();
    return 0;
}
