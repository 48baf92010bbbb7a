// The shadow pass: receivers drawn again over the finished frame with the
// frame multiplied by the shadow colour, white where lit and the shadow
// ambient colour where the shadow maps put them in shadow. Up to four maps
// (cascades) sit on the first stages, their coordinates generated from eye
// planes; one map is resolved by the fixed-function stages, several by a
// special fragment program that picks the cascade by the eye depth.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceStageRequests.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;
using namespace GFXDeviceStageRequests;

const u32 kMaxShadowMaps = 4;
const u32 kMinLinear = 0x1A;
// Eye-linear coordinate generation in the vertex configuration.
const u8 kTexGenModeEyePlanes = 3;
// The receiver is pulled toward the viewer so that it wins against its own depth in the frame.
const float kShadowPolygonOffset = -1.0f;
const GFXColor kOpaqueBlack = 0x000000FFu;

// The shadow fragment programs: by cascade count, and the filtered ones of four cascades.
const u32 kFPShadow2 = 32;
const u32 kFPShadow3 = 33;
const u32 kFPShadow4 = 34;
const u32 kFPShadow4PCF4 = 35;
const u32 kFPShadow4PCF8 = 36;
// Fragment locals 0 to 3 carry the tags of "uFPCustom0" to "uFPCustom3".
const u8 kFPCustomTag0 = 30;
const float kPCFScaleEpsilon = 1e-10f;
const float kFadeEpsilon = 1e-6f;
const u8 kPCF8Samples = 8;
const u8 kPCF4Samples = 4;

GFXColor OpaqueAmbient(GFXColor ambient) { return (ambient & 0xFFFFFF00u) | 0xFFu; }

// The texture factor has no dirty bit: it reaches GL with the stages walked.
void RequestTextureFactor(Context& context, u32 stage, GFXColor colour) {
    context.cTextureFactor = colour;
    CoverStage(context, stage);
}

void RequestSampling(Context& context, u32 stage, u32 wrap, u32 minFilter, u32 magFilter) {
    Context::TextureStage& record = context.aTextureStages[stage];
    RequestStage(context, stage, record.eAddressU, wrap, 0);
    RequestStage(context, stage, record.eAddressV, wrap, 0);
    RequestStage(context, stage, record.eMinFilter, minFilter, 0);
    RequestStage(context, stage, record.eMagFilter, magFilter, 0);
}

void RequestCombiners(Context& context, u32 stage, u32 colourOp, u32 colourArg0, u32 colourArg1, u32 alphaOp,
                      u32 alphaArg0) {
    Context::TextureStage& record = context.aTextureStages[stage];
    RequestStage(context, stage, record.eColorOp, colourOp, Context::kStageColorOp);
    RequestStage(context, stage, record.aeColorArg[0], colourArg0, Context::kStageColorArg0);
    RequestStage(context, stage, record.aeColorArg[1], colourArg1, Context::kStageColorArg1);
    RequestStage(context, stage, record.eAlphaOp, alphaOp, Context::kStageAlphaOp);
    RequestStage(context, stage, record.aeAlphaArg[0], alphaArg0, Context::kStageAlphaArg0);
}

void RequestEyePlanes(Context& context, u32 stage) {
    RequestStage(context, stage, context.aTextureStages[stage].eTexGen, Context::kTexGenEyeLinear,
                 Context::kStageTexGen);
}

// Empties the stages from `first` up to the last texture unit, under the request rule: each is covered.
void ClearStagesFrom(Context& context, u32 first, u32 units) {
    for (u32 stage = first; stage < units; ++stage) SetStageTexture(context, stage, 0, true);
}

// A depth or colour map on its stage: clamped to its border, coordinates from eye planes, the colour the
// texel's and the alpha the primary colour's.
void BindMapTexture(Context& context, u32 stage, const GFXTexture& texture, u32 minFilter, u32 magFilter) {
    SetStageTexture(context, stage, texture.GetDeviceHandle(), texture.IsPowerOfTwo());
    RequestSampling(context, stage, Context::kWrapClampBorder, minFilter, magFilter);
    RequestEyePlanes(context, stage);
    RequestCombiners(context, stage, Context::kSrcAlpha, Context::kArgTexture, Context::kArgTexture,
                     Context::kSrcAlpha, Context::kOneMinusSrcColor);
}

// The render state both passes draw with.
void RequestShadowState(Context& context, const GFXDevice::InputDatas& in) {
    context.Request(context.eFillMode, Context::kArgConstant, Context::kDirtyFillMode);
    context.Request(context.bPolygonOffset, true, Context::kDirtyPolygonOffset);
    context.Request(context.fPolygonOffset, kShadowPolygonOffset, Context::kDirtyPolygonOffsetValue);
    context.Request(context.bCullFace, true, Context::kDirtyCullFace);
    context.Request(context.bNormalize, false, Context::kDirtyNormalize);
    context.Request(context.bBlend, true, Context::kDirtyBlend);
    context.Request(context.eBlendSrc, Context::kZero, Context::kDirtyBlendSrc);
    context.Request(context.eBlendDst, Context::kSrcColor, Context::kDirtyBlendDst);
    context.Request(context.bAlphaTest, true, Context::kDirtyAlphaTest);
    context.Request(context.fAlphaRef, 0.0f, Context::kDirtyAlphaRef);
    context.Request(context.bDepthWrite, false, Context::kDirtyDepthWrite);
    context.Request(context.bFog, true, Context::kDirtyFog);
    context.Request(context.fFogDensity, in.fDrawFogDensity, Context::kDirtyFogDensity);
    context.Request(context.cFogColor, in.cDrawFogColor, Context::kDirtyFogColor);
    context.Request(context.bLighting, false, Context::kDirtyLighting);
    context.Request(context.eShadeModel, Context::kShadeFlat, Context::kDirtyShadeModel);
    context.Request(context.cCurrentColor, kOpaqueBlack, Context::kDirtyCurrentColor);
}

// The context reset, viewport and camera matrices both pass beginnings start from.
Context* BeginPass(GFXDevice& device) {
    Context* context = Context::GetCurrent();
    if (!context) return nullptr;
    context->Reset();
    device.SetupViewport();
    context->mProjection = device.oInputDatas.mProj;
    context->mView = device.oInputDatas.mView;
    RequestShadowState(*context, device.oInputDatas);
    return context;
}

// The cull side of a receiver: a mirrored model matrix turns its faces inside out.
void RequestCullSide(Context& context, const Matrix44& model) {
    const float* m = model.m;
    const float determinant = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                              m[8] * (m[1] * m[6] - m[5] * m[2]);
    context.Request(context.eCullMode, determinant < 0.0f ? Context::kCullFront : Context::kCullBack,
                    Context::kDirtyCullMode);
}

void WriteFP(Context& context, u32 index, float x, float y, float z, float w) {
    float* slot = context.afFPParams[index];
    slot[0] = x;
    slot[1] = y;
    slot[2] = z;
    slot[3] = w;
    context.aiFPParamTags[index] = u8(kFPCustomTag0 + index);
    if (context.iFPParamEnd < index + 1) context.iFPParamEnd = index + 1;
}

}  // namespace

bool GFXDevice::SetupShadowPBuffer(u8 index, unsigned int stage) {
    GFXPBuffer* buffer = oInputDatas.apShadowPBuffers[index];
    Context* context = Context::GetCurrent();
    if (!buffer || !context || !buffer->BindColorToTexture()) return false;
    const GFXDeviceContext* surface = buffer->GetDeviceContext();
    SetStageTexture(*context, stage, surface ? surface->iPBufferTexture : 0, true);
    RequestSampling(*context, stage, Context::kWrapClampBorder, kMinLinear, Context::kMagLinear);
    RequestEyePlanes(*context, stage);
    RequestTextureFactor(*context, stage, OpaqueAmbient(oInputDatas.cShadowAmbient));
    // Lit texels are white; the ambient colour lifts the shadowed ones.
    RequestCombiners(*context, stage, Context::kSrcColor, Context::kArgTexture, Context::kArgConstant,
                     Context::kSrcAlpha, Context::kArgTexture);
    return true;
}

bool GFXDevice::SetupShadowDepthTexture(u8 index, unsigned int stage) {
    const GFXTexture* texture = oInputDatas.apShadowDepthTextures[index];
    Context* context = Context::GetCurrent();
    if (!texture || !context) return true;
    BindMapTexture(*context, stage, *texture, Context::kMinNearest, Context::kMagNearest);
    Context::TextureStage& record = context->aTextureStages[stage];
    RequestStage(*context, stage, record.bDepthCompare, true, 0);
    RequestStage(*context, stage, record.iMaxAnisotropy, 1u, 0);

    // The comparison gives 1 where lit and 0 in shadow; the next stage adds the ambient colour, so lit texels
    // come out white and shadowed ones the ambient colour.
    const u32 ambientStage = stage + 1;
    if (ambientStage >= UsableStages(oCaps.iMaxTextureUnits) || !pDummyTexture) return true;
    SetStageTexture(*context, ambientStage, pDummyTexture->GetDeviceHandle(), true);
    RequestSampling(*context, ambientStage, Context::kWrapClampEdge, kMinLinear, Context::kMagLinear);
    RequestStage(*context, ambientStage, context->aTextureStages[ambientStage].eTexGen, Context::kTexGenNone,
                 Context::kStageTexGen);
    RequestTextureFactor(*context, ambientStage, OpaqueAmbient(oInputDatas.cShadowAmbient));
    RequestCombiners(*context, ambientStage, Context::kSrcColor, Context::kArgPrevious, Context::kArgConstant,
                     Context::kSrcAlpha, Context::kArgPrevious);
    return true;
}

bool GFXDevice::SetupShadowColorTexture(u8 index, unsigned int stage) {
    const GFXTexture* texture = oInputDatas.apShadowColorTextures[index];
    Context* context = Context::GetCurrent();
    if (!texture || !context) return true;
    BindMapTexture(*context, stage, *texture, kMinLinear, Context::kMagLinear);
    return true;
}

// The cascade: consecutive present maps from 0, each on the stage of its index. A device with fewer texture
// units than maps ends the cascade at its last unit rather than binding past it.
static u32 CountShadowMaps(const GFXDevice& device) {
    const GFXDevice::InputDatas& in = device.oInputDatas;
    const u32 units = UsableStages(device.oCaps.iMaxTextureUnits);
    u32 count = 0;
    while (count < kMaxShadowMaps && count < units &&
           (in.apShadowPBuffers[count] || in.apShadowDepthTextures[count] || in.apShadowColorTextures[count]))
        ++count;
    return count;
}

bool GFXDevice::DrawShadowBegin() {
    const InputDatas& in = oInputDatas;
    const u32 count = CountShadowMaps(*this);
    if (count == 0) return false;
    Context* context = BeginPass(*this);
    if (!context) return false;

    const u32 units = UsableStages(oCaps.iMaxTextureUnits);
    bInShadow = false;
    for (u32 i = 0; i < count; ++i) {
        bool bound;
        u32 firstCleared;
        if (in.apShadowPBuffers[i]) {
            bound = SetupShadowPBuffer(u8(i), i);
            firstCleared = i + 1;
        } else if (in.apShadowDepthTextures[i]) {
            bound = SetupShadowDepthTexture(u8(i), i);
            firstCleared = i + 2;
        } else {
            bound = SetupShadowColorTexture(u8(i), i);
            firstCleared = i + 1;
        }
        ClearStagesFrom(*context, firstCleared, units);
        bInShadow = bound;
    }
    return bInShadow;
}

// The special program of a cascade of n maps, with its locals written; 0 when none is used.
static u32 SetupShadowProgram(GFXDevice& device, Context& context, u32 count) {
    const GFXDevice::InputDatas& in = device.oInputDatas;
    const GFXTexture* depth0 = in.apShadowDepthTextures[0];
    const float width = depth0 ? float(depth0->GetWidth()) : 0.0f;
    const float scale = width > 0.0f ? in.fShadowPCFScale / width : 0.0f;
    const float texel = width > 0.0f ? 1.0f / width : 0.0f;

    u32 program = 0;
    if (count == 4) {
        const bool filtered = scale > kPCFScaleEpsilon;
        if (filtered && in.iShadowPCFSamples == kPCF8Samples && device.CreateSpecialFragmentProgram(kFPShadow4PCF8))
            program = kFPShadow4PCF8;
        else if (filtered && (in.iShadowPCFSamples == kPCF4Samples || in.iShadowPCFSamples == kPCF8Samples) &&
                 device.CreateSpecialFragmentProgram(kFPShadow4PCF4))
            program = kFPShadow4PCF4;
        else if (device.CreateSpecialFragmentProgram(kFPShadow4))
            program = kFPShadow4;
    } else if (count == 3 && device.CreateSpecialFragmentProgram(kFPShadow3)) {
        program = kFPShadow3;
    } else if (count == 2 && device.CreateSpecialFragmentProgram(kFPShadow2)) {
        program = kFPShadow2;
    }
    if (program == 0) return 0;

    const GFXColor ambient = in.cShadowAmbient;
    context.iFPParamFirst = 0;
    WriteFP(context, 0, GetGFXColorRed(ambient) / 255.0f, GetGFXColorGreen(ambient) / 255.0f,
            GetGFXColorBlue(ambient) / 255.0f, 1.0f);
    WriteFP(context, 1, in.afShadowSplitDistances[0], in.afShadowSplitDistances[1], in.afShadowSplitDistances[2],
            in.afShadowSplitDistances[3]);
    const float band = in.fShadowClipDistance - in.fShadowFadeDistance;
    WriteFP(context, 2, in.fShadowFadeDistance, std::fabs(band) < kFadeEpsilon ? 0.0f : 1.0f / band, 0.0f, 0.0f);
    if (program == kFPShadow4PCF4 || program == kFPShadow4PCF8) WriteFP(context, 3, scale, 2.0f, -1.0f, texel);
    const GFXDevice::FragmentProgram* record = device.aSpecialFragmentPrograms.Get(program);
    return record ? record->iId : 0;
}

bool GFXDevice::DrawShadow(bool fixedFunction) {
    Context* context = Context::GetCurrent();
    if (!context) return true;
    InputDatas& in = oInputDatas;
    context->mModel = in.mModel;
    const u32 count = CountShadowMaps(*this);
    if (count == 0) return true;

    for (u32 i = 0; i < count; ++i) {
        std::memcpy(context->aTextureStages[i].afTexGenPlanes, in.amShadowMatrices[i].m,
                    sizeof(context->aTextureStages[i].afTexGenPlanes));
        oVPUConfig.aTexGenMode[i] = kTexGenModeEyePlanes;
    }
    RequestCullSide(*context, in.mModel);
    if (!SetupVPU() || !SetupVPU2() || !oVPUConfig.bFog) return true;

    context->iFragmentProgram =
        in.bUseFragmentPrograms && !fixedFunction ? SetupShadowProgram(*this, *context, count) : 0;
    // The shadow programs compare the stored depth with the r coordinate themselves and read the depth maps as
    // plain 2D textures: a sampler left comparing would hand them its 0 or 1 (undefined for a target that is
    // not a shadow one), and every pixel would come out shadowed. The stages compare only for the fixed path.
    const bool stagesCompare = context->iFragmentProgram == 0;
    for (u32 i = 0; i < count; ++i)
        if (!in.apShadowPBuffers[i] && in.apShadowDepthTextures[i])
            RequestStage(*context, i, context->aTextureStages[i].bDepthCompare, stagesCompare, 0);
    DrawPrimitives();
    PostDrawCleanup();
    return true;
}

bool GFXDevice::DrawShadowEnd() {
    const InputDatas& in = oInputDatas;
    if (Context* context = Context::GetCurrent()) {
        for (u32 i = 0; i < kMaxShadowMaps; ++i) {
            if (in.apShadowPBuffers[i] || !in.apShadowDepthTextures[i]) continue;
            RequestStage(*context, i, context->aTextureStages[i].bDepthCompare, false, 0);
        }
    }
    bInShadow = false;
    return true;
}

bool GFXDevice::DrawSoftShadowBegin() {
    Context* context = BeginPass(*this);
    if (!context) return false;
    InputDatas& in = oInputDatas;

    // The bias from clip space to the soft-shadow texture, which is half the target's size: normalised
    // coordinates for a power-of-two texture, texels for a rectangle one.
    Matrix44 bias = Matrix44::Identity();
    const GFXTexture* shadow = in.apShadowColorTextures[0];
    if (!shadow || shadow->IsPowerOfTwo()) {
        bias.m[0] = bias.m[5] = bias.m[12] = bias.m[13] = 0.5f;
    } else {
        const GFXRenderTarget* target = in.pRenderTarget;
        const float width = target ? float(target->GetWidth()) : 0.0f;
        const float height = target ? float(target->GetHeight()) : 0.0f;
        bias.m[0] = bias.m[12] = 0.25f * width;
        bias.m[5] = bias.m[13] = 0.25f * height;
    }
    in.mSoftShadowMatrix = bias * in.mProj * in.mView;
    bInShadow = SetupShadowColorTexture(0, 0);
    return bInShadow;
}

bool GFXDevice::DrawSoftShadow() {
    Context* context = Context::GetCurrent();
    if (!context) return true;
    InputDatas& in = oInputDatas;
    context->mModel = in.mModel;
    Context::TextureStage& stage = context->aTextureStages[0];
    RequestEyePlanes(*context, 0);
    // GL takes the planes as rows of the matrix: the transpose of the engine's column-major storage.
    const Matrix44 planes = in.mSoftShadowMatrix * in.mModel;
    for (u32 row = 0; row < 4; ++row)
        for (u32 column = 0; column < 4; ++column) stage.afTexGenPlanes[row][column] = planes.m[4 * column + row];
    oVPUConfig.aTexGenMode[0] = kTexGenModeEyePlanes;
    RequestCullSide(*context, in.mModel);
    if (SetupVPU() && SetupVPU2()) {
        context->iFragmentProgram = 0;
        DrawPrimitives();
        PostDrawCleanup();
    }
    return true;
}

bool GFXDevice::DrawSoftShadowEnd() {
    bInShadow = false;
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
