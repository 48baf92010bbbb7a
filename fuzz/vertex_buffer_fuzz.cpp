// Reads arbitrary bytes as the vertex-buffer block of a mesh or object file,
// then works the loaded buffer the way meshes do: skinning weights, fixed
// point, colours, a copy into another format and back to a block. Whatever the
// bytes, nothing is read or written outside the file or the vertices, and a
// block that loads saves back to what a second load and save give.
//
// The seeds in fuzz/corpus/vertex_buffer are written by the buffer's own Save
// (make_fuzz_corpus).

#include "BufferBlockFuzz.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Veltane::EngineCore;
using namespace BufferBlockFuzz;

namespace {

// Copies into the widest format stay small enough to run often.
const uint32_t kMaxCopiedVertices = 1u << 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX || DeclaredBytes(data, size) > kMaxDeclaredBytes) return 0;
    MemoryFile input(data, size);
    Released<GFXVertexBuffer> buffer;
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
    Released<GFXVertexBuffer> copy;
    if (vertices.GetVertexCount() <= kMaxCopiedVertices)
        GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNCT0T1T2W, GFXVertexBuffer::kUsageStatic,
                                vertices.GetVertexCount(), copy.p);
    if (copy.p && !copy.p->CopyRange(&vertices, 0, 0, vertices.GetVertexCount(), nullptr)) std::abort();
    vertices.ChangeVertexFormat(GFXVertexBuffer::kVertexFormatT0NP);

    // The first save loads and saves back byte for byte.
    Released<GFXVertexBuffer> again;
    MemoryFile reread(first.GetStream().GetData(), first.GetStream().GetSize());
    if (!GFXVertexBuffer::CreateEmpty(again.p) || !again.p->Load(reread)) std::abort();
    MemoryFile second;
    if (!again.p->Save(second)) std::abort();
    if (!second.SameBytes(first)) std::abort();
    return 0;
}
