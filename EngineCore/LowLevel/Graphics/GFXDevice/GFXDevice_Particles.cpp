// Particle drawing: one textured quad per particle, built on the processor
// every frame into the shared particle buffer, whose corner coordinates were
// written once when it was made. Each call is one lock and one draw; batches
// are appended one after another through the buffer so that the batches of a
// frame stay valid while the driver reads them, and only a wrap discards.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceStageRequests.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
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

// The special programs of particles and trails on a back end without fixed-function stages.
const u32 kParticleVertexProgram = 4;
const u32 kParticleFragmentProgram = 42;
// The minifying filter of the context that is linear between the nearest mipmap's texels.
const u32 kMinLinearMipNearest = 0x1B;
// A particle's angle: 65535 is one whole turn.
const float kAngleToRadians = 9.5875264e-05f;

const u32 kVerticesPerQuad = 4;
const u32 kVerticesPerTrianglePair = 6;
// The corners each vertex of a particle takes: a quad, or the triangles (V0, V1, V2) and (V3, V0, V2).
const u8 kCornerOrder[kVerticesPerTrianglePair] = {0, 1, 2, 3, 0, 2};

// The two in-plane axes of a call, and what turning them about the facing axis C needs: for a vector v,
// R(v) = (C x v) sin + (v |C|^2 - C (C.v)) cos + C (C.v), the parts that do not depend on the angle computed once.
struct QuadAxes {
    Vector3 vA, vB;
    Vector3 vCrossA, vCrossB;    // C x A, C x B
    Vector3 vCosA, vCosB;        // A |C|^2 - C (C.A), and for B
    Vector3 vAlongA, vAlongB;    // C (C.A), C (C.B)

    QuadAxes(const Vector3& a, const Vector3& b, const Vector3& c) : vA(a), vB(b) {
        const float cc = c.Dot(c);
        vCrossA = c.Cross(a);
        vCrossB = c.Cross(b);
        vAlongA = c * c.Dot(a);
        vAlongB = c * c.Dot(b);
        vCosA = a * cc - vAlongA;
        vCosB = b * cc - vAlongB;
    }
};

}  // namespace

bool GFXDevice::DrawImmediateBegin(GFXVertexBuffer* buffer, bool smoothShading, bool repeatV, u32 minFilter) {
    Context* context = Context::GetCurrent();
    if (context) context->Reset();
    SetupImmediateSources(buffer, buffer);

    if (context) {
        // Depth writing is left to the render state set-up; the destination factor is chosen per call.
        context->Request(context->eFillMode, Context::kArgConstant, Context::kDirtyFillMode);
        context->Request(context->bDepthTest, true, Context::kDirtyDepthTest);
        context->Request(context->bLighting, false, Context::kDirtyLighting);
        context->Request(context->bBlend, true, Context::kDirtyBlend);
        context->Request(context->eBlendSrc, Context::kSrcAlpha, Context::kDirtyBlendSrc);
        // Fully transparent fragments are discarded: the reset left the comparison at greater-than.
        context->Request(context->bAlphaTest, oCaps.aiUnusedByGL[5] == 0, Context::kDirtyAlphaTest);
        context->Request(context->fAlphaRef, 0.0f, Context::kDirtyAlphaRef);
        context->Request(context->bCullFace, false, Context::kDirtyCullFace);
        context->Request(context->bFog, false, Context::kDirtyFog);
        context->Request(context->eShadeModel, smoothShading ? Context::kShadeSmooth : Context::kShadeFlat,
                         Context::kDirtyShadeModel);
        context->Request(context->bNormalize, false, Context::kDirtyNormalize);
        context->Request(context->bPolygonOffset, false, Context::kDirtyPolygonOffset);
    }

    if (!oCaps.bAlwaysTrue1) {
        if (!SetupSpecialLinkedProgram(kParticleVertexProgram, kParticleFragmentProgram)) return false;
    } else if (context && oCaps.bTextureEnvCombine) {
        RequestTextureTimesColour(*context);
        SwitchStagesOff(*context, 1, oCaps.iMaxTextureUnits);
    }

    if (context)
        RequestPlainSampling(*context, repeatV ? Context::kWrapRepeat : Context::kWrapClampEdge, minFilter,
                             Context::kMagLinear);
    return true;
}

bool GFXDevice::DrawParticlesBegin() {
    if (!DrawImmediateBegin(pParticleBuffer, false, false, kMinLinearMipNearest)) return false;
    bInParticles = true;
    return true;
}

bool GFXDevice::DrawParticlesEnd() {
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    bInParticles = false;
    return true;
}

bool GFXDevice::DrawParticles(const GFXParticle* particles, u32 count, GFXTexture* texture, bool additive,
                              bool objectSpace, float opacity, bool facingUp, bool rotated) {
    GFXVertexBuffer* buffer = pParticleBuffer;
    if (!particles || count == 0 || !buffer) return true;

    // The corner coordinates were written in groups of k from vertex 0: every batch starts on a multiple of k.
    const u32 k = oCaps.bQuadPrimitives ? kVerticesPerQuad : kVerticesPerTrianglePair;
    const u32 capacity = buffer->GetVertexCount();
    if (count > capacity / k) count = capacity / k;
    const u32 n = k * count;
    if (n == 0) return true;
    const bool append = u64(iParticleNextVertex) + n < capacity;
    const u32 start = append ? iParticleNextVertex : 0;
    iParticleFirstVertex = start;
    if (!buffer->Lock(VB::kLockModeWrite, start, n, append ? VB::kLockOptionNoOverwrite : VB::kLockOptionDiscard))
        return true;

    SetupRS_Matrices();
    if (Context* context = Context::GetCurrent()) {
        SetStageTexture(*context, 0, texture ? texture->GetDeviceHandle() : 0, !texture || texture->IsPowerOfTwo());
        context->Request(context->eBlendDst, additive ? Context::kOne : Context::kOneMinusSrcAlpha,
                         Context::kDirtyBlendDst);
    }

    Vector3 a(0.0f, 0.0f, 1.0f), b(1.0f, 0.0f, 0.0f), c(0.0f, 1.0f, 0.0f);
    if (!facingUp) {
        const float* eye = oInputDatas.mEyeRotation;
        a = Vector3(eye[0], eye[1], eye[2]);
        b = Vector3(eye[3], eye[4], eye[5]);
        c = Vector3(eye[6], eye[7], eye[8]);
    }
    if (objectSpace) {
        // The quads keep their size and orientation in the world whatever the object's transform.
        const Matrix44& inverse = oInputDatas.mModelInv;
        a = inverse.TransformVector33(a);
        b = inverse.TransformVector33(b);
        c = inverse.TransformVector33(c);
    }
    const QuadAxes axes(a, b, c);

    u8* vertex = buffer->GetLockPointer();
    const u32 stride = buffer->GetStride();
    const u32 positionOffset = buffer->GetComponentOffset(VB::kComponentPosition);
    const u32 colourOffset = buffer->GetComponentOffset(VB::kComponentColor);
    for (u32 p = 0; p < count; ++p) {
        const GFXParticle& particle = particles[p];
        Vector3 sa = axes.vA;
        Vector3 sb = axes.vB;
        if (rotated) {
            const float angle = float(particle.iRotationAngle) * kAngleToRadians;
            const float sine = std::sin(angle);
            const float cosine = std::cos(angle);
            sa = axes.vCrossA * sine + axes.vCosA * cosine + axes.vAlongA;
            sb = axes.vCrossB * sine + axes.vCosB * cosine + axes.vAlongB;
        }
        sa *= particle.fSize;
        sb *= particle.fSize;
        const Vector3& centre = particle.oPosition;
        const Vector3 corners[4] = {centre - sa - sb, centre + sa - sb, centre + sa + sb, centre - sa + sb};
        const GFXColor colour = particle.iColor;
        const u8 rgba[4] = {GetGFXColorRed(colour), GetGFXColorGreen(colour), GetGFXColorBlue(colour),
                            GFXColorChannelFromFloat(opacity * (float(GetGFXColorAlpha(colour)) / 255.0f))};
        for (u32 i = 0; i < k; ++i, vertex += stride) {
            std::memcpy(vertex + positionOffset, &corners[kCornerOrder[i]].x, 3 * sizeof(float));
            std::memcpy(vertex + colourOffset, rgba, sizeof(rgba));
        }
    }
    buffer->Unlock();

    iParticleNextVertex = start + n;
    oInputDatas.iPrimitiveType = k == kVerticesPerQuad ? kPrimitiveQuadList : kPrimitiveTriangleList;
    DrawPrimitives();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
