// Curve drawing: a shape's curve as one coloured line strip in the shared
// curve buffer, the control points of a poly-line or four samples a segment
// of a spline, coloured from the start colour towards the end colour.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceStageRequests.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;
typedef GFXVertexBuffer VB;
using namespace GFXDeviceStageRequests;

// Spline curves are sampled four times a segment, plus their start.
const u64 kSamplesPerSegment = 4;
const u32 kLastCurveType = Curve3::kCurveTypeCatmullRom;

}  // namespace

bool GFXDevice::DrawCurveBegin() {
    bInCurve = true;
    oInputDatas.fDrawLineWidth = 1.0f;
    oInputDatas.bDrawReverseCulling = false;
    SetupImmediateSources(pCurveBuffer, pCurveBuffer);
    if (Context* context = Context::GetCurrent()) {
        SwitchStagesOff(*context, 0, oCaps.iMaxTextureUnits);
        context->Request(context->bDepthTest, true, Context::kDirtyDepthTest);
        context->Request(context->bLighting, false, Context::kDirtyLighting);
        context->Request(context->bBlend, true, Context::kDirtyBlend);
        context->Request(context->eBlendSrc, Context::kSrcAlpha, Context::kDirtyBlendSrc);
        context->Request(context->bCullFace, false, Context::kDirtyCullFace);
        context->Request(context->bFog, false, Context::kDirtyFog);
    }
    return true;
}

bool GFXDevice::DrawCurveEnd() {
    bInCurve = false;
    return true;
}

bool GFXDevice::DrawCurve(const GFXCurve& curve, bool additive, float opacity) {
    const Curve3& shape = curve.oCurve;
    const u32 points = shape.GetPointCount();
    const GFXColor startColour = curve.GetStartColor();
    const GFXColor endColour = curve.GetEndColor();
    if (points < 2 || u32(GetGFXColorAlpha(startColour)) + GetGFXColorAlpha(endColour) == 0) return true;

    SetupRS_Matrices();
    if (Context* context = Context::GetCurrent()) {
        context->Request(context->eBlendDst, additive ? Context::kOne : Context::kOneMinusSrcAlpha,
                         Context::kDirtyBlendDst);
        context->ApplyChanges();
    }
    const u32 type = shape.GetType();
    GFXVertexBuffer* buffer = pCurveBuffer;
    if (type > kLastCurveType || !buffer) return true;

    // t runs over the whole curve, i / N; a curve longer than the buffer draws its first vertices.
    const u64 total = type == Curve3::kCurveTypePolyLine ? u64(points) : kSamplesPerSegment * points - 3;
    const u32 capacity = buffer->GetVertexCount();
    const u32 n = total < capacity ? u32(total) : capacity;
    const u32 start = u64(iCurveNextVertex) + n < capacity ? iCurveNextVertex : 0;
    iCurveFirstVertex = start;
    if (!buffer->Lock(VB::kLockModeWrite, start, n, VB::kLockOptionNone)) return true;

    float s[4], e[4];
    for (u32 c = 0; c < 4; ++c) {
        s[c] = float(GetGFXColorChannel(startColour, c)) / 255.0f;
        e[c] = float(GetGFXColorChannel(endColour, c)) / 255.0f;
    }
    u8* vertex = buffer->GetLockPointer();
    const u32 stride = buffer->GetStride();
    const u32 positionOffset = buffer->GetComponentOffset(VB::kComponentPosition);
    const u32 colourOffset = buffer->GetComponentOffset(VB::kComponentColor);
    for (u32 i = 0; i < n; ++i, vertex += stride) {
        const float t = float(i) / float(total);
        const Vector3 position = type == Curve3::kCurveTypePolyLine ? shape.GetPoint(i) : shape.Evaluate(t);
        u8 rgba[4];
        for (u32 c = 0; c < 3; ++c) rgba[c] = GFXColorChannelFromFloat(s[c] + (e[c] - s[c]) * t);
        // The opacity scales the change of alpha along the curve, not the start alpha.
        rgba[3] = GFXColorChannelFromFloat(s[3] + opacity * (e[3] - s[3]) * t);
        std::memcpy(vertex + positionOffset, &position.x, 3 * sizeof(float));
        std::memcpy(vertex + colourOffset, rgba, sizeof(rgba));
    }
    buffer->Unlock();

    oInputDatas.iPrimitiveType = kPrimitiveLineStrip;
    iCurveNextVertex = start + n;
    DrawPrimitives();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
