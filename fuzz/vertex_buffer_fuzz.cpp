// Reads arbitrary bytes as the vertex-buffer block of a mesh or object file,
// then works the loaded buffer the way meshes do: skinning weights, fixed
// point, colours, a copy into another format and back to a block. Whatever the
// bytes, nothing is read or written outside the file or the vertices, and a
// block that loads saves back to what a second load and save give.
//
// The seeds in fuzz/corpus/vertex_buffer are written by the buffer's own Save
// (make_fuzz_corpus).

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Veltane::EngineCore;

namespace {

// Blocks that declare more vertex bytes than this are skipped: they are legal
// and allocate what they declare, which only measures the fuzzer's memory limit.
const uint64_t kMaxDeclaredBytes = 1u << 18;
// Copies into the widest format stay small enough to run often.
const uint32_t kMaxCopiedVertices = 1u << 12;

class MemoryFile : public File {
public:
    MemoryFile() { bBinary = true; }
    MemoryFile(const uint8_t* data, size_t size) : MemoryFile() {
        if (size) GetStream().WriteDataAt(static_cast<u32>(size), data, 0);
    }
};

uint32_t ReadU32(const uint8_t* data) { return data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24; }

// The bytes a block declares: count x stride from either header form.
uint64_t DeclaredBytes(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t first = ReadU32(data);
    if (first == 0xFFFFFFFF) return size < 10 ? 0 : uint64_t(ReadU32(data + 5)) * data[9];
    return size < 5 ? 0 : uint64_t(first) * data[4];
}

struct Released {
    GFXVertexBuffer* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX || DeclaredBytes(data, size) > kMaxDeclaredBytes) return 0;
    MemoryFile input(data, size);
    Released buffer;
    if (!GFXVertexBuffer::CreateEmpty(buffer.p)) return 0;
    if (!buffer.p->Load(input)) return 0;
    GFXVertexBuffer& vertices = *buffer.p;
    if (vertices.GetStride() != GFXVertexBuffer::GetFormatStride(vertices.GetVertexFormat())) std::abort();
    if ((vertices.GetVertexCount() != 0) != (vertices.GetVertexData() != nullptr)) std::abort();
    if (vertices.GetVertexCount() == 0) return 0;

    MemoryFile first;
    if (!vertices.Save(first)) std::abort();
    vertices.OptimizeSkinningData();
    vertices.SetUseFixedPointValues(true);
    vertices.SetUseFixedPointValues(false);
    bool hasColor = false, hasAlpha = false;
    vertices.AnalyzeColorValues(hasColor, hasAlpha);
    vertices.FlipTexCoords(true, true);
    Released copy;
    if (vertices.GetVertexCount() <= kMaxCopiedVertices)
        GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNCT0T1T2W, GFXVertexBuffer::kUsageStatic,
                                vertices.GetVertexCount(), copy.p);
    if (copy.p && !copy.p->CopyRange(&vertices, 0, 0, vertices.GetVertexCount(), nullptr)) std::abort();
    vertices.ChangeVertexFormat(GFXVertexBuffer::kVertexFormatT0NP);

    // The first save loads and saves back byte for byte.
    Released again;
    MemoryFile reread(first.GetStream().GetData(), first.GetStream().GetSize());
    if (!GFXVertexBuffer::CreateEmpty(again.p) || !again.p->Load(reread)) std::abort();
    MemoryFile second;
    if (!again.p->Save(second)) std::abort();
    if (second.GetStream().GetSize() != first.GetStream().GetSize() ||
        std::memcmp(second.GetStream().GetData(), first.GetStream().GetData(), first.GetStream().GetSize()))
        std::abort();
    return 0;
}
