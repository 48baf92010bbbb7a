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

// Corners of the rectangle that covers the viewport, in clip space with identity matrices.
const float kScreenCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};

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

bool GFXDevice::BlendColor_GL(GFXColor blended) {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return false;
    // The rectangle goes through the context's cached state, so that the next draw finds the cache true.
    context->mProjection.SetIdentity();
    context->mView.SetIdentity();
    context->mModel.SetIdentity();
    context->Request(context->bBlend, true, GFXDeviceContext::kDirtyBlend);
    context->Request(context->eBlendSrc, GFXDeviceContext::kSrcAlpha, GFXDeviceContext::kDirtyBlendSrc);
    context->Request(context->eBlendDst, GFXDeviceContext::kOneMinusSrcAlpha, GFXDeviceContext::kDirtyBlendDst);
    context->Request(context->bAlphaTest, false, GFXDeviceContext::kDirtyAlphaTest);
    context->Request(context->bDepthTest, false, GFXDeviceContext::kDirtyDepthTest);
    context->Request(context->bDepthWrite, false, GFXDeviceContext::kDirtyDepthWrite);
    context->Request(context->bColorWrite, true, GFXDeviceContext::kDirtyColorWrite);
    context->Request(context->bCullFace, false, GFXDeviceContext::kDirtyCullFace);
    context->Request(context->bLighting, false, GFXDeviceContext::kDirtyLighting);
    context->Request(context->bFog, false, GFXDeviceContext::kDirtyFog);
    context->Request(context->eFillMode, GFXDeviceContext::kArgConstant, GFXDeviceContext::kDirtyFillMode);
    context->Request(context->cCurrentColor, blended, GFXDeviceContext::kDirtyCurrentColor);
    context->aTextureStages[0].iTexture = 0;
    if (context->iTextureStageCount == 0) context->iTextureStageCount = 1;
    context->ApplyChanges();
    GLCALL(glBegin)(GL_QUADS);
    for (const float* corner : kScreenCorners) GLCALL(glVertex3f)(corner[0], corner[1], 0.0f);
    GLCALL(glEnd)();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
