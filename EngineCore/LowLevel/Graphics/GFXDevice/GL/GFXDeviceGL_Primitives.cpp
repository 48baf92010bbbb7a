// The OpenGL body of the primitive draw: the current context's state is
// applied, then the vertex source is drawn as the current primitive type,
// through the index source when there is one.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The GL mode of each primitive type, in the order of their numbers.
const GLenum kPrimitiveModes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                                  GL_LINES,     GL_LINE_STRIP,     GL_QUADS};
const u32 kPrimitiveTypeCount = sizeof(kPrimitiveModes) / sizeof(kPrimitiveModes[0]);

// A run of vertices [iFirst, iEnd) of the vertex source.
struct VertexRange {
    u32 iFirst;
    u32 iEnd;
};

bool FindIndexType(u8 indexSize, GLenum& type) {
    switch (indexSize) {
        case GFXIndexBuffer::kIndexSize16:
            type = GL_UNSIGNED_SHORT;
            return true;
        case GFXIndexBuffer::kIndexSize32:
            type = GL_UNSIGNED_INT;
            return true;
        default:
            return false;
    }
}

// Indices in a buffer object are drawn from it; others from memory.
void DrawIndexed(GFXDeviceContext& context, GLenum mode, const GFXIndexBuffer& indices) {
    GLenum type;
    if (!FindIndexType(indices.GetIndexSize(), type)) {
        Log::Warning(kLogCategoryRendering, "Bad Index Size");
        return;
    }
    const u32 count = indices.GetUsedIndexCount();
    if (const u32 buffer = indices.GetHardwareBuffer()) {
        context.DrawIndexedPrimitiveBuffer(mode, 0, count, type, buffer, indices.GetMinIndex(),
                                           indices.GetMaxIndex());
    } else if (const u8* data = indices.GetIndexData()) {
        context.DrawIndexedPrimitivePointer(mode, 0, count, type, data, indices.GetMinIndex(),
                                            indices.GetMaxIndex());
    }
}

}  // namespace

void GFXDevice::DrawPrimitives_GL() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return;
    context->ApplyChanges();
    const GFXVertexBuffer* vertices = oInputDatas.pVertexSource;
    if (!vertices) return;
    if (oInputDatas.iPrimitiveType >= kPrimitiveTypeCount) {
        Log::Warning(kLogCategoryRendering, "Unsupported Primitive Type");
        return;
    }
    const GLenum mode = kPrimitiveModes[oInputDatas.iPrimitiveType];
    if (oInputDatas.pIndexSource) {
        DrawIndexed(*context, mode, *oInputDatas.pIndexSource);
        return;
    }
    // The immediate drawing modes draw the run they wrote into their shared buffer; only 2D drawing checks that
    // the vertex source is its buffer.
    VertexRange range = {0, vertices->GetUsedVertexCount()};
    if (bIn2D && vertices == p2DRenderingBuffer) {
        range = {i2DFirstVertex, i2DNextVertex};
    } else if (bInParticles) {
        range = {iParticleFirstVertex, iParticleNextVertex};
    } else if (bInTrail) {
        range = {iTrailFirstVertex, iTrailNextVertex};
    } else if (bInGrass) {
        range = {iGrassFirstVertex, iGrassNextVertex};
    } else if (bInCurve) {
        range = {iCurveFirstVertex, iCurveNextVertex};
    }
    context->DrawPrimitive(mode, range.iFirst, range.iEnd > range.iFirst ? range.iEnd - range.iFirst : 0);
}

}  // namespace EngineCore
}  // namespace Veltane
