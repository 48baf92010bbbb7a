// Post-effect drawing: full-screen quads drawn through the special programs
// with one or two textures, the pieces the render target's full-screen
// effects are built from. Each primitive chooses its programs by whether its
// textures are addressed normalised or in texels, loads its local parameters
// and draws the device's unit quad as two triangles.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceStageRequests.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;
using namespace GFXDeviceStageRequests;

const float kEpsilon = 1e-6f;
const float kTwoPi = 6.2831855f;

// The special programs of the primitives: the vertex programs, then each fragment program's normalised number
// (the rectangle one follows it).
const u32 kVPScreen = 5;
const u32 kVPBlurU = 1;
const u32 kVPBlurV = 2;
const u32 kFPLuminance = 0;
const u32 kFPMonochrome = 2;
const u32 kFPContrast = 4;
const u32 kFPBlurU = 6;
const u32 kFPBlurV = 8;
const u32 kFPByPass = 14;
const u32 kFPHiPass = 16;
const u32 kFPSaturation = 18;
const u32 kFPDepthBlend = 22;
const u32 kFPVelocityBlur = 26;
const u32 kFPDistortion = 30;
const u32 kFPColor = 44;

// Vertex program locals: the texture coordinate offset and scale. Their tags are the 2D drawing's.
const u32 kVPOffset = 0;
const u32 kVPScale = 1;
const u8 kVPOffsetTag = 'A';
const u8 kVPScaleTag = 'B';
// Fragment program local i carries the tag of "uFPCustom<i>".
const u8 kFPCustomTag0 = 30;

// The unit quad: four corners drawn as a fan of two triangles.
const u32 kQuadVertices = 4;

const u32 kMinLinear = 0x1A;

// Blur taps: the distances of the three taps on each side in texels, and the weights of the centre and of the
// first, second and third taps on each side (they sum to 1).
const float kBlurTaps[3] = {0.75f, 1.75f, 2.75f};
const float kBlurWeights[4] = {0.3f, 0.2f, 0.1f, 0.05f};
// Luminance weights of red, green and blue.
const float kLumaR = 0.299f;
const float kLumaG = 0.587f;
const float kLumaB = 0.114f;
// Velocity blur: the opacity spread over fourteen taps.
const float kVelocityTapWeight = 0.0714285746f;
// Distortion limits.
const float kMaxDistortionFrequency = 10.0f;
const float kMinDistortionSize = 0.1f;
const float kMaxDistortionSize = 1000.0f;

void WriteVP(Context& context, u32 index, u8 tag, float x, float y, float z, float w) {
    context.SetVertexLocal(index, x, y, z, w, tag);
}

void WriteFP(Context& context, u32 index, float x, float y, float z, float w) {
    context.SetFragmentLocal(index, x, y, z, w, u8(kFPCustomTag0 + index));
}

void WriteFP(Context& context, u32 index, const Matrix44& m, u32 column) {
    WriteFP(context, index, m.m[4 * column], m.m[4 * column + 1], m.m[4 * column + 2], m.m[4 * column + 3]);
}

float Width(const GFXTexture* t) { return float(t->GetWidth()); }
float Height(const GFXTexture* t) { return float(t->GetHeight()); }

float Clamp(float value, float lo, float hi) { return value < lo ? lo : (value > hi ? hi : value); }

u8 ScaleChannel(u8 channel, float opacity) {
    const float scaled = Clamp(float(channel) / 255.0f * opacity, 0.0f, 1.0f);
    return u8(scaled * 255.0f);
}

}  // namespace

void GFXDevice::SetupAlphaBlending(SfxBlendType type, float opacity) {
    Context* context = Context::GetCurrent();
    if (!context) return;
    u32 source;
    u32 destination;
    bool blend = true;
    switch (type) {
        case kSfxBlendOpacity:
            source = Context::kSrcAlpha;
            destination = Context::kZero;
            blend = opacity < 1.0f;
            break;
        case kSfxBlendAlpha:
            source = Context::kSrcAlpha;
            destination = Context::kOneMinusSrcAlpha;
            blend = opacity < 1.0f;
            break;
        case kSfxBlendModulate:
            source = Context::kZero;
            destination = Context::kSrcColor;
            break;
        case kSfxBlendModulate2X:
            source = Context::kDstColor;
            destination = Context::kSrcColor;
            break;
        case kSfxBlendAdd:
            source = Context::kSrcAlpha;
            destination = Context::kOne;
            break;
        default:
            return;
    }
    context->Request(context->bBlend, blend, Context::kDirtyBlend);
    if (!blend) return;
    context->Request(context->eBlendSrc, source, Context::kDirtyBlendSrc);
    context->Request(context->eBlendDst, destination, Context::kDirtyBlendDst);
}

bool GFXDevice::DrawSfxBegin() {
    Context* context = Context::GetCurrent();
    if (context) context->Reset();
    RemoveAllLights();

    InputDatas& in = oInputDatas;
    in.mProj.CreateOrtho(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f);
    in.mView.SetIdentity();
    in.mViewInv.SetIdentity();
    // The unit quad onto the whole view: x and y scaled by 2 and moved by -1, depth flattened.
    in.mModel.SetIdentity();
    in.mModel.m[0] = 2.0f;
    in.mModel.m[5] = 2.0f;
    in.mModel.m[10] = 0.0f;
    in.mModel.m[12] = -1.0f;
    in.mModel.m[13] = -1.0f;
    in.mModelInv.SetIdentity();

    if (p2DQuadBuffer) p2DQuadBuffer->SetUsedVertexCount(kQuadVertices);
    SetupImmediateSources(p2DQuadBuffer, nullptr);

    if (context) {
        context->Request(context->eFillMode, Context::kArgConstant, Context::kDirtyFillMode);
        context->Request(context->eShadeModel, Context::kShadeSmooth, Context::kDirtyShadeModel);
        context->Request(context->bAlphaTest, false, Context::kDirtyAlphaTest);
        context->Request(context->bColorWrite, true, Context::kDirtyColorWrite);
        context->Request(context->bDepthTest, false, Context::kDirtyDepthTest);
        context->Request(context->bDepthWrite, false, Context::kDirtyDepthWrite);
        context->Request(context->bLighting, false, Context::kDirtyLighting);
        context->Request(context->bBlend, false, Context::kDirtyBlend);
        context->Request(context->eBlendSrc, Context::kSrcAlpha, Context::kDirtyBlendSrc);
        context->Request(context->eBlendDst, Context::kOneMinusSrcAlpha, Context::kDirtyBlendDst);
        context->Request(context->bCullFace, false, Context::kDirtyCullFace);
        context->Request(context->bFog, false, Context::kDirtyFog);
        context->Request(context->bColorMaterial, false, Context::kDirtyColorMaterial);
        context->Request(context->bNormalize, false, Context::kDirtyNormalize);
        context->Request(context->bPolygonOffset, false, Context::kDirtyPolygonOffset);
        const u32 stages = UsableStages(oCaps.iMaxTextureUnits);
        for (u32 stage = 0; stage < stages; ++stage) {
            Context::TextureStage& record = context->aTextureStages[stage];
            SetStageTexture(*context, stage, 0, true);
            RequestStage(*context, stage, record.eAddressU, Context::kWrapClampEdge, 0);
            RequestStage(*context, stage, record.eAddressV, Context::kWrapClampEdge, 0);
            RequestStage(*context, stage, record.eMinFilter, kMinLinear, 0);
            RequestStage(*context, stage, record.eMagFilter, Context::kMagLinear, 0);
            RequestStage(*context, stage, record.bUseTextureMatrix, false, Context::kStageTextureMatrix);
            RequestStage(*context, stage, record.eTexGen, Context::kTexGenNone, Context::kStageTexGen);
        }
    }
    bInPostEffect = true;
    return true;
}

bool GFXDevice::DrawSfxEnd() {
    SetIndexSource(nullptr);
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetMaterial(nullptr);
    PostDrawCleanup();
    bInPostEffect = false;
    return true;
}

namespace {

// Whether a texture is addressed with normalised coordinates: a power-of-two one, or any on a device with
// non-power-of-two textures.
bool IsNormalised(const GFXDevice& device, const GFXTexture* texture) {
    return texture->IsPowerOfTwo() || device.oCaps.bNonPowerOfTwo;
}

// The fragment program of a one-texture primitive: the normalised number, or the rectangle one after it.
u32 PickProgram(const GFXDevice& device, u32 normalised, const GFXTexture* texture) {
    return IsNormalised(device, texture) ? normalised : normalised + 1;
}

// Vertex locals 0 and 1: the offset, and the coordinate scale (texels for a rectangle texture).
void WriteScreenLocals(const GFXDevice& device, Context& context, const GFXTexture* texture) {
    WriteVP(context, kVPOffset, kVPOffsetTag, 0.0f, 0.0f, 0.0f, 0.0f);
    if (!texture || IsNormalised(device, texture))
        WriteVP(context, kVPScale, kVPScaleTag, 1.0f, 1.0f, 1.0f, 1.0f);
    else
        WriteVP(context, kVPScale, kVPScaleTag, Width(texture), Height(texture), 1.0f, 1.0f);
}

// Puts a texture on a stage, leaving a stage that holds it alone.
void BindStage(Context& context, u32 stage, const GFXTexture* texture) {
    SetStageTexture(context, stage, texture->GetDeviceHandle(), texture->IsPowerOfTwo());
}

}  // namespace

// The common ending of a texture primitive: blending, the quad, and stage 1 emptied again when it was used.
static bool DrawSfxQuad(GFXDevice& device, GFXDevice::SfxBlendType blend, float opacity, bool usedStage1) {
    device.SetupAlphaBlending(blend, opacity);
    device.oInputDatas.iPrimitiveType = GFXDevice::kPrimitiveTriangleFan;
    device.DrawPrimitives();
    Context* context = Context::GetCurrent();
    if (usedStage1 && context) SetStageTexture(*context, 1, 0, true);
    return true;
}

// Selects the screen vertex program and a fragment program; false without both kinds of program.
static bool SetupScreenPrograms(GFXDevice& device, u32 vertex, u32 fragment) {
    const GFXDevice::InputDatas& in = device.oInputDatas;
    if (!in.bUseVertexPrograms || !in.bUseFragmentPrograms) return false;
    return device.SetupSpecialLinkedProgram(vertex, fragment);
}

// Selects a fragment program alone, with no vertex program current.
static bool SetupFragmentProgramAlone(GFXDevice& device, u32 fragment) {
    if (!device.oInputDatas.bUseFragmentPrograms || !device.CreateSpecialFragmentProgram(fragment)) return false;
    const GFXDevice::FragmentProgram* program = device.aSpecialFragmentPrograms.Get(fragment);
    Context* context = Context::GetCurrent();
    if (!program || program->iId == GFXDevice::kFailedProgram || !context) return false;
    context->iVertexProgram = 0;
    context->iFragmentProgram = program->iId;
    return true;
}

bool GFXDevice::DrawSfxByPass(GFXTexture* texture, SfxBlendType blend, float opacity) {
    Context* context = Context::GetCurrent();
    if (!texture || !context) return false;
    const InputDatas& in = oInputDatas;
    if (in.bUseVertexPrograms && in.bUseFragmentPrograms) {
        if (!SetupSpecialLinkedProgram(kVPScreen, PickProgram(*this, kFPByPass, texture))) return false;
        WriteScreenLocals(*this, *context, texture);
        WriteFP(*context, 0, 0.0f, 0.0f, 0.0f, opacity);
    } else {
        // The fixed-function stage: the texel with the opacity as alpha; a rectangle texture is reached through
        // a texture matrix that scales the quad's coordinates to texels. A primitive before it in the block may
        // have left its programs current.
        context->iVertexProgram = 0;
        context->iFragmentProgram = 0;
        Context::TextureStage& stage = context->aTextureStages[0];
        const bool rectangle = !IsNormalised(*this, texture);
        if (rectangle) {
            Matrix44 scale = Matrix44::Identity();
            scale.m[0] = Width(texture);
            scale.m[5] = Height(texture);
            stage.mTextureMatrix = scale;
            stage.iDirtyFlags |= Context::kStageTextureMatrix;
        }
        RequestStage(*context, 0, stage.bUseTextureMatrix, rectangle, Context::kStageTextureMatrix);
        RequestStage(*context, 0, stage.eColorOp, Context::kSrcAlpha, Context::kStageColorOp);
        RequestStage(*context, 0, stage.aeColorArg[0], Context::kArgTexture, Context::kStageColorArg0);
        RequestStage(*context, 0, stage.eAlphaOp, Context::kSrcAlpha, Context::kStageAlphaOp);
        RequestStage(*context, 0, stage.aeAlphaArg[0], Context::kArgConstant, Context::kStageAlphaArg0);
        // The texture factor has no dirty bit: it reaches GL with the stages walked, and stage 0 is.
        context->cTextureFactor = MakeGFXColor(255, 255, 255, ScaleChannel(255, opacity));
    }
    BindStage(*context, 0, texture);
    return DrawSfxQuad(*this, blend, opacity, false);
}

// The one-texture primitives through the screen vertex program: the programs, locals 0 and 1, the texture on
// stage 0; the caller writes the fragment locals and draws.
static Context* BeginScreenPrimitive(GFXDevice& device, GFXTexture* texture, u32 fragment) {
    Context* context = Context::GetCurrent();
    if (!texture || !context) return nullptr;
    if (!SetupScreenPrograms(device, kVPScreen, PickProgram(device, fragment, texture))) return nullptr;
    WriteScreenLocals(device, *context, texture);
    BindStage(*context, 0, texture);
    return context;
}

bool GFXDevice::DrawSfxHiPass(GFXTexture* texture, SfxBlendType blend, float opacity, float threshold,
                              float saturation) {
    Context* context = BeginScreenPrimitive(*this, texture, kFPHiPass);
    if (!context) return false;
    WriteFP(*context, 0, threshold, threshold, threshold, opacity);
    WriteFP(*context, 1, kLumaR, kLumaG, kLumaB, saturation);
    return DrawSfxQuad(*this, blend, opacity, false);
}

bool GFXDevice::DrawSfxLuminance(GFXTexture* texture, SfxBlendType blend, float opacity) {
    Context* context = BeginScreenPrimitive(*this, texture, kFPLuminance);
    if (!context) return false;
    WriteFP(*context, 0, kLumaR, kLumaG, kLumaB, opacity);
    return DrawSfxQuad(*this, blend, opacity, false);
}

bool GFXDevice::DrawSfxContrast(GFXTexture* texture, SfxBlendType blend, float contrast) {
    Context* context = BeginScreenPrimitive(*this, texture, kFPContrast);
    if (!context) return false;
    WriteFP(*context, 0, 0.5f, 0.5f, 0.5f, 0.5f);
    WriteFP(*context, 1, contrast, contrast, contrast, contrast);
    return DrawSfxQuad(*this, blend, contrast, false);
}

bool GFXDevice::DrawSfxMonochrome(GFXTexture* texture, SfxBlendType blend, float opacity, float r, float g,
                                  float b) {
    Context* context = BeginScreenPrimitive(*this, texture, kFPMonochrome);
    if (!context) return false;
    WriteFP(*context, 0, r, g, b, opacity);
    return DrawSfxQuad(*this, blend, opacity, false);
}

// The seven-tap blurs: tap offsets along the axis in vertex local 0, in texels for a rectangle texture and in
// fractions of the side for a normalised one.
static bool DrawSfxBlur(GFXDevice& device, GFXTexture* texture, GFXDevice::SfxBlendType blend, float opacity,
                        bool alongV) {
    Context* context = Context::GetCurrent();
    if (!texture || !context) return false;
    const u32 fragment = PickProgram(device, alongV ? kFPBlurV : kFPBlurU, texture);
    if (!SetupScreenPrograms(device, alongV ? kVPBlurV : kVPBlurU, fragment)) return false;
    WriteScreenLocals(device, *context, texture);
    float unit = 1.0f;
    if (IsNormalised(device, texture)) {
        const float side = alongV ? Height(texture) : Width(texture);
        unit = side < kEpsilon ? 0.0f : 1.0f / side;
    }
    WriteVP(*context, kVPOffset, kVPOffsetTag, kBlurTaps[0] * unit, kBlurTaps[1] * unit, kBlurTaps[2] * unit, 0.0f);
    WriteFP(*context, 0, kBlurWeights[0], kBlurWeights[1], kBlurWeights[2], kBlurWeights[3]);
    WriteFP(*context, 1, opacity, opacity, opacity, opacity);
    BindStage(*context, 0, texture);
    return DrawSfxQuad(device, blend, opacity, false);
}

bool GFXDevice::DrawSfxBlur3U(GFXTexture* texture, SfxBlendType blend, float opacity) {
    return DrawSfxBlur(*this, texture, blend, opacity, false);
}

bool GFXDevice::DrawSfxBlur3V(GFXTexture* texture, SfxBlendType blend, float opacity) {
    return DrawSfxBlur(*this, texture, blend, opacity, true);
}

// The fragment program of a two-texture primitive: the normalised number, plus 1 for a rectangle first
// texture and 2 for a rectangle second one.
static u32 PickPairProgram(const GFXDevice& device, u32 first, const GFXTexture* a, const GFXTexture* b) {
    return first + (IsNormalised(device, a) ? 0 : 1) + (IsNormalised(device, b) ? 0 : 2);
}

bool GFXDevice::DrawSfxSaturation(GFXTexture* first, SfxBlendType blend, float opacity, GFXTexture* second,
                                  float saturation) {
    Context* context = Context::GetCurrent();
    if (!first || !second || !context) return false;
    if (!SetupScreenPrograms(*this, kVPScreen, PickPairProgram(*this, kFPSaturation, first, second))) return false;
    // Both textures share the coordinates: the program scales them per texture.
    WriteVP(*context, kVPOffset, kVPOffsetTag, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVP(*context, kVPScale, kVPScaleTag, 1.0f, 1.0f, 1.0f, 1.0f);
    WriteFP(*context, 0, saturation, saturation, saturation, opacity);
    WriteFP(*context, 1, Width(first), Height(first), Width(second), Height(second));
    BindStage(*context, 0, first);
    BindStage(*context, 1, second);
    return DrawSfxQuad(*this, blend, opacity, true);
}

bool GFXDevice::DrawSfxDepthBlend(GFXTexture* colour, SfxBlendType blend, float opacity, GFXTexture* depth,
                                  float zNear, float zFar, float c, float d) {
    Context* context = Context::GetCurrent();
    if (!colour || !depth || !context) return false;
    if (!SetupScreenPrograms(*this, kVPScreen, PickPairProgram(*this, kFPDepthBlend, colour, depth))) return false;
    WriteVP(*context, kVPOffset, kVPOffsetTag, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteVP(*context, kVPScale, kVPScaleTag, 1.0f, 1.0f, 1.0f, 1.0f);
    const float band = 2.0f * d * (1.0f - d);
    WriteFP(*context, 0, std::fabs(c) < kEpsilon ? 0.0f : 1.0f / c, c, 0.0f, opacity);
    WriteFP(*context, 1, std::fabs(band) < kEpsilon ? 0.0f : 1.0f / band, d, 1.0f, opacity);
    WriteFP(*context, 2, Width(colour), Height(colour), Width(depth), Height(depth));
    WriteFP(*context, 3, 1.0f / zNear, (zNear - zFar) / (zNear * zFar), 1.0f / (zFar - zNear), 0.0f);
    BindStage(*context, 0, colour);
    BindStage(*context, 1, depth);
    return DrawSfxQuad(*this, blend, opacity, true);
}

bool GFXDevice::DrawSfxDistortion(GFXTexture* texture, SfxBlendType blend, float opacity, float strength,
                                  float frequency, float size) {
    Context* context = Context::GetCurrent();
    if (!texture || !context) return false;
    if (!SetupFragmentProgramAlone(*this, PickProgram(*this, kFPDistortion, texture))) return false;
    const float strengthUsed = strength > 0.0f ? (strength < 1.0f ? strength : 1.0f) : 0.0f;
    const float sizeUsed = Clamp(size, kMinDistortionSize, kMaxDistortionSize);
    const float frequencyUsed = frequency > 0.0f ? (frequency < kMaxDistortionFrequency ? frequency
                                                                                        : kMaxDistortionFrequency)
                                                 : 0.0f;
    const float phase = kTwoPi * frequencyUsed * oTimer.GetElapsed();
    WriteFP(*context, 0, sizeUsed, sizeUsed, phase, strengthUsed);
    WriteFP(*context, 1, 2.0f, -1.0f, 1.0f, 5.0f);
    WriteFP(*context, 2, Width(texture), Height(texture), 0.0f, 0.0f);
    BindStage(*context, 0, texture);
    return DrawSfxQuad(*this, blend, opacity, false);
}

bool GFXDevice::DrawSfxVelocityBlur(GFXTexture* colour, SfxBlendType blend, float opacity, GFXTexture* depth,
                                    const Matrix44& previous, const Matrix44& currentInverse) {
    Context* context = Context::GetCurrent();
    if (!colour || !depth || !context) return false;
    if (!SetupFragmentProgramAlone(*this, PickPairProgram(*this, kFPVelocityBlur, colour, depth))) return false;
    WriteFP(*context, 0, Width(colour), Height(colour), Width(depth), Height(depth));
    WriteFP(*context, 1, opacity * kVelocityTapWeight, 0.5f, 1.0f, 2.0f);
    for (u32 column = 0; column < 4; ++column) {
        WriteFP(*context, 2 + column, previous, column);
        WriteFP(*context, 6 + column, currentInverse, column);
    }
    BindStage(*context, 0, colour);
    BindStage(*context, 1, depth);
    // The program weighs its taps itself: the result is laid on unblended.
    return DrawSfxQuad(*this, blend, 1.0f, true);
}

bool GFXDevice::DrawSfxColor(GFXColor colour, SfxBlendType blend, float opacity) {
    Context* context = Context::GetCurrent();
    if (!context) return false;
    const InputDatas& in = oInputDatas;
    if (in.bUseVertexPrograms && in.bUseFragmentPrograms) {
        if (!SetupSpecialLinkedProgram(kVPScreen, kFPColor)) return false;
        WriteScreenLocals(*this, *context, nullptr);
    } else {
        context->iVertexProgram = 0;
        context->iFragmentProgram = 0;
        if (!oCaps.bTextureEnvCombine && oCaps.bCombinerNeverSet)
            RequestStage(*context, 0, context->aTextureStages[0].eColorOp, Context::kZero, Context::kStageColorOp);
    }
    const GFXColor drawn =
        MakeGFXColor(ScaleChannel(GetGFXColorRed(colour), opacity), ScaleChannel(GetGFXColorGreen(colour), opacity),
                     ScaleChannel(GetGFXColorBlue(colour), opacity), ScaleChannel(GetGFXColorAlpha(colour), opacity));
    context->Request(context->cCurrentColor, drawn, Context::kDirtyCurrentColor);
    context->Request(context->cMaterialEmissive, drawn, Context::kDirtyMaterialEmissive);
    SetStageTexture(*context, 0, 0, true);
    return DrawSfxQuad(*this, blend, opacity, false);
}

}  // namespace EngineCore
}  // namespace Veltane
