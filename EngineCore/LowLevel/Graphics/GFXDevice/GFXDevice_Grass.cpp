// Grass drawing: one textured quad per vegetation instance, placed by the
// instance's own matrix and written on the processor into the shared grass
// buffer, whose corner coordinates were written once when it was made. The
// tops of the quads sway in the wind, in the special vertex program when the
// device runs vertex programs and the grass has a texture, else here. Any number of instances is drawn in
// batches of a buffer each; batches follow one another through the buffer and
// only a wrap discards it.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceStageRequests.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;
typedef GFXVertexBuffer VB;
using namespace GFXDeviceStageRequests;

const u32 kGrassVertexProgram = 0;
// Locals of the sway program: the phase and amplitude, then the sine and cosine series.
const u32 kWindLocal = 0, kSineLocal = 1, kCosineLocal = 2;
const u8 kWindTag = 70, kSineTag = 71, kCosineTag = 72;
// The sine series of x, x³, x⁵, x⁷ and the cosine series of x², x⁴, x⁶, x⁸. The x³ term is the program's own
// (not −1/6): it keeps the program's sway within about 2% of the amplitude of the exact one.
const float kSineSeries[4] = {1.0f, -0.16161616f, 0.0083333f, -0.00019841f};
const float kCosineSeries[4] = {-0.5f, 0.041666664f, -0.0013888889f, 0.000024801588f};

const u32 kVerticesPerQuad = 4;
const u32 kVerticesPerTrianglePair = 6;
// The corners each vertex of an instance takes: a quad, or the triangles (BL, BR, TR) and (TL, BL, TR).
const u8 kCornerOrder[kVerticesPerTrianglePair] = {0, 1, 2, 3, 0, 2};
// The unit quad standing on its bottom edge: bottom left, bottom right, top right, top left.
const Vector3 kQuadCorners[4] = {Vector3(-0.5f, 0.0f, 0.0f), Vector3(0.5f, 0.0f, 0.0f), Vector3(0.5f, 1.0f, 0.0f),
                                 Vector3(-0.5f, 1.0f, 0.0f)};
const u32 kTopRight = 2, kTopLeft = 3;

// Filters of a texture filtering mode: nearest, bilinear, trilinear, then the two without mipmaps.
struct Filters {
    u32 iMin, iMag;
};
const Filters kFilteringModes[] = {
    {0x18, Context::kMagNearest}, {0x1B, Context::kMagLinear}, {0x1C, Context::kMagLinear},
    {0x17, Context::kMagNearest}, {0x1A, Context::kMagLinear}};
// The filters the Begin sets: linear between the texels of the nearest mipmap.
const Filters kBeginFilters = {0x1B, Context::kMagLinear};

enum Sway { kSwayNone, kSwayCPU, kSwayGPU };

}  // namespace

void GFXDevice::ComputeGrassSway(Vector3& topRight, Vector3& topLeft, float phase, float amplitude) {
    const float right = amplitude * std::cos(phase + topRight.x) * std::sin(phase + topRight.z);
    const float left = amplitude * std::sin(phase + topLeft.x) * std::cos(phase + topLeft.z);
    topRight += Vector3(right, right, right);
    topLeft += Vector3(left, left, left);
}

bool GFXDevice::DrawGrassBegin() {
    Context* context = Context::GetCurrent();
    if (context) context->Reset();
    SetupImmediateSources(pGrassBuffer, pGrassBuffer);

    if (context) {
        context->Request(context->eFillMode, Context::kArgConstant, Context::kDirtyFillMode);
        context->Request(context->bDepthTest, true, Context::kDirtyDepthTest);
        context->Request(context->bDepthWrite, true, Context::kDirtyDepthWrite);
        context->Request(context->bLighting, false, Context::kDirtyLighting);
        context->Request(context->bAlphaTest, true, Context::kDirtyAlphaTest);
        context->Request(context->bBlend, true, Context::kDirtyBlend);
        context->Request(context->eBlendSrc, Context::kSrcAlpha, Context::kDirtyBlendSrc);
        context->Request(context->eBlendDst, Context::kOneMinusSrcAlpha, Context::kDirtyBlendDst);
        context->Request(context->bCullFace, false, Context::kDirtyCullFace);
        context->Request(context->eShadeModel, Context::kShadeFlat, Context::kDirtyShadeModel);
        context->Request(context->bNormalize, false, Context::kDirtyNormalize);
        context->Request(context->bPolygonOffset, false, Context::kDirtyPolygonOffset);

        // Grass has no fragment program of its own: stage 0 multiplies the texture by the vertex colour.
        if (oCaps.bTextureEnvCombine) {
            RequestTextureTimesColour(*context);
            SwitchStagesOff(*context, 1, oCaps.iMaxTextureUnits);
        }
        RequestPlainSampling(*context, Context::kWrapClampEdge, kBeginFilters.iMin, kBeginFilters.iMag);
    }
    bInGrass = true;
    return true;
}

bool GFXDevice::DrawGrassEnd() {
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    bInGrass = false;
    return true;
}

bool GFXDevice::DrawGrass(const GFXEntityAnchor* anchors, u32 count, GFXTexture* texture, float alphaRef,
                          float windAmplitude, float windSpeed, u8 filteringMode) {
    GFXVertexBuffer* buffer = pGrassBuffer;
    if (!anchors || count == 0 || !buffer) return true;

    Context* context = Context::GetCurrent();
    if (context) {
        SetStageTexture(*context, 0, texture ? texture->GetDeviceHandle() : 0, !texture || texture->IsPowerOfTwo());
        context->Request(context->fAlphaRef, alphaRef, Context::kDirtyAlphaRef);
        if (filteringMode < sizeof(kFilteringModes) / sizeof(kFilteringModes[0])) {
            Context::TextureStage& stage = context->aTextureStages[0];
            RequestStage(*context, 0, stage.eMinFilter, kFilteringModes[filteringMode].iMin, 0);
            RequestStage(*context, 0, stage.eMagFilter, kFilteringModes[filteringMode].iMag, 0);
        }
    }
    SetupRS_Matrices();

    // The corner coordinates were written in groups of k from vertex 0: every batch starts on a multiple of k.
    const u32 k = oCaps.bQuadPrimitives ? kVerticesPerQuad : kVerticesPerTrianglePair;
    const u32 capacity = buffer->GetVertexCount();
    const u32 batch = capacity / k;
    if (batch == 0) return true;
    const float phase = windSpeed * oTimer.GetElapsed();
    // A NaN amplitude is no wind either. The program sways by the corners' texture coordinates, which are streamed
    // only to a stage that holds a texture: untextured grass sways here instead, or it would stand still.
    const bool program = oInputDatas.bUseVertexPrograms && texture;
    const Sway sway = !(windAmplitude > 0.0f) ? kSwayNone : (program ? kSwayGPU : kSwayCPU);
    const u32 stride = buffer->GetStride();
    const u32 positionOffset = buffer->GetComponentOffset(VB::kComponentPosition);
    const u32 colourOffset = buffer->GetComponentOffset(VB::kComponentColor);

    for (u32 done = 0; done < count;) {
        const u32 m = count - done < batch ? count - done : batch;
        const u32 n = k * m;
        const bool append = u64(iGrassNextVertex) + n < capacity;
        const u32 start = append ? iGrassNextVertex : 0;
        iGrassFirstVertex = start;
        if (!buffer->Lock(VB::kLockModeWrite, start, n, append ? VB::kLockOptionNoOverwrite : VB::kLockOptionDiscard)) {
            done += m;
            continue;
        }
        u8* vertex = buffer->GetLockPointer();
        for (u32 i = done; i < done + m; ++i) {
            const GFXEntityAnchor& anchor = anchors[i];
            Vector3 corners[4];
            for (u32 c = 0; c < 4; ++c) corners[c] = anchor.oTransform.TransformVector34(kQuadCorners[c]);
            if (sway == kSwayCPU) ComputeGrassSway(corners[kTopRight], corners[kTopLeft], phase, windAmplitude);
            // Red, green, blue, alpha in memory order.
            const u8 rgba[4] = {GetGFXColorRed(anchor.iColor), GetGFXColorGreen(anchor.iColor),
                                GetGFXColorBlue(anchor.iColor), GetGFXColorAlpha(anchor.iColor)};
            for (u32 v = 0; v < k; ++v, vertex += stride) {
                std::memcpy(vertex + positionOffset, &corners[kCornerOrder[v]].x, 3 * sizeof(float));
                std::memcpy(vertex + colourOffset, rgba, sizeof(rgba));
            }
        }
        buffer->Unlock();
        iGrassNextVertex = start + n;

        if (context) {
            context->iVertexProgram = 0;
            if (sway == kSwayGPU && CreateSpecialVertexProgram(kGrassVertexProgram)) {
                context->SetVertexLocal(kWindLocal, phase, windAmplitude, 0.0f, 1.0f, kWindTag);
                context->SetVertexLocal(kSineLocal, kSineSeries[0], kSineSeries[1], kSineSeries[2], kSineSeries[3],
                                        kSineTag);
                context->SetVertexLocal(kCosineLocal, kCosineSeries[0], kCosineSeries[1], kCosineSeries[2],
                                        kCosineSeries[3], kCosineTag);
                const VertexProgram* program = aSpecialVertexPrograms.Get(kGrassVertexProgram);
                context->iVertexProgram = program ? program->iId : 0;
            }
        }
        oInputDatas.iPrimitiveType = k == kVerticesPerQuad ? kPrimitiveQuadList : kPrimitiveTriangleList;
        DrawPrimitives();
        done += m;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
