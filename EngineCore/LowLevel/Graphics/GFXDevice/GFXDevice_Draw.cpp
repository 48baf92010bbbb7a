// The draw call: the device's description of the next draw turned into
// passes. Lit geometry takes as many passes as its lights need under the
// per-pass limits, the later ones added onto the first; vertex-colour
// pre-lighting may add an unlit pass in front; each texture projector adds
// one more pass on top. A pass that cannot be set up lowers the limits for
// good and the draw goes on with smaller passes.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;
typedef GFXMaterial M;

// A draw this transparent is not drawn at all.
constexpr float kInvisibleOpacity = 1e-6f;
// Black at full weight: an added pass carries no emissive or ambient light.
constexpr GFXColor kNoLightOverride = 0x000000FFu;
// Each pass after the first is lifted by one more polygon-offset unit, so that it wins the depth test.
constexpr float kAddedPassOffset = 1.0f;
// Below this the depth band of a projector has no extent.
constexpr float kFlatBand = 1e-6f;
// Indices of the projector resources made at initialisation.
enum ProjectorResource : u32 { kProjectorMaterial = 0, kProjectorBand = 1, kProjectorGreyBand = 2 };
// Projector blend modes and the effect types that draw them.
enum ProjectorBlend : u8 { kBlendMix = 0, kBlendMultiply = 1, kBlendAdd = 2, kBlendMultiply2X = 3 };
constexpr u8 kBlendModeCount = 4;

bool LightsRGB(GFXColor colour) { return (colour & 0xFFFFFF00u) != 0; }

// Where the passes of a draw start: the lights already drawn and the passes already made. A retry after a
// failed pass starts where that pass started, so no light is drawn twice.
struct PassCursor {
    u32 iDirLight = 0;
    u32 iPointLight = 0;
    u32 iPass = 0;
};

// (count - 1) div limit, 0 for no light: the passes beyond the first that one kind of light needs.
u32 ExtraPasses(u32 count, u32 limit) { return count == 0 || limit == 0 ? 0 : (count - 1) / limit; }

// The row of a matrix product that maps x and y from -1..1 to 0..1, leaving z and w.
Matrix44 BiasMatrix() {
    Matrix44 bias = Matrix44::Identity();
    bias.m[0] = bias.m[5] = 0.5f;
    bias.m[12] = bias.m[13] = 0.5f;
    return bias;
}

// Copies the four rows of a matrix into a stage's S, T, R and Q planes, raising the stage's generation bit.
void RequestPlaneRows(Context& context, u32 stage, const Matrix44& matrix) {
    Context::TextureStage& record = context.aTextureStages[stage];
    float rows[4][4];
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) rows[r][c] = matrix.m[c * 4 + r];
    if (context.iTextureStageCount < stage + 1) context.iTextureStageCount = stage + 1;
    if (std::memcmp(record.afTexGenPlanes, rows, sizeof(rows)) == 0) return;
    std::memcpy(record.afTexGenPlanes, rows, sizeof(rows));
    record.iDirtyFlags |= Context::kStageTexGen;
}

}  // namespace

void GFXDevice_Draw_SetupProjectorAlphaBlending(unsigned char blendMode) {
    Context* context = Context::GetCurrent();
    if (!context || blendMode >= kBlendModeCount) return;
    static const u32 kFactors[kBlendModeCount][2] = {
        {Context::kSrcAlpha, Context::kOneMinusSrcAlpha},
        {Context::kZero, Context::kSrcColor},
        {Context::kSrcAlpha, Context::kOne},
        {Context::kDstColor, Context::kSrcColor},
    };
    context->Request(context->eBlendSrc, kFactors[blendMode][0], Context::kDirtyBlendSrc);
    context->Request(context->eBlendDst, kFactors[blendMode][1], Context::kDirtyBlendDst);
}

void GFXDevice::PostDrawCleanup() {
    InputDatas& in = oInputDatas;
    Context* context = Context::GetCurrent();
    if (in.bUseVertexPrograms) {
        if (context) context->iVertexProgram = 0;
        oVPUConfig = VPUConfig();
    }
    if (in.bUseFragmentPrograms) {
        if (context) context->iFragmentProgram = 0;
        oFPUConfig = FPUConfig();
    }
    // The stage mappings belong to the draw that set them, with or without a vertex program.
    std::memset(oVPUConfig.aTexGenMode, 0, sizeof(oVPUConfig.aTexGenMode));
    std::memset(oVPUConfig.aTexMatrix, 0, sizeof(oVPUConfig.aTexMatrix));
    if (context) context->Request(context->bColorMaterial, false, Context::kDirtyColorMaterial);
    in.fEffectiveOpacity = 0.0f;
    bSkinning = false;
    bGPUSkinning = false;
    bVertexColorStream = false;
}

// Runs one pass's set-up in its fixed order; false at the first step that fails.
static bool SetupPass(GFXDevice& device) {
    return device.SetupRS() && device.SetupVPU() && device.SetupFPU() && device.SetupVPU2();
}

// The draw's opacity: the material's, blended with the override, times the draw's factor.
static float ComputeDrawOpacity(const GFXDevice::InputDatas& in) {
    const Vector2& weight = in.vOverriddenOpacity;
    return (float(in.pMaterial->GetOpacity()) / 255.0f * (1.0f - weight.y) + weight.x * weight.y) * in.fDrawOpacity;
}

// Whether the lights can change the colour at all: black diffuse and specular reflect nothing.
static bool IsLitDraw(const GFXDevice::InputDatas& in) {
    if (in.aDirectionalLights.GetCount() + in.aPointLights.GetCount() == 0) return false;
    const GFXColor diffuse = GFXDevice::BlendOverriddenColor(in.pMaterial->GetDiffuseColor(), in.cOverriddenDiffuse);
    const GFXColor specular =
        GFXDevice::BlendOverriddenColor(in.pMaterial->GetSpecularColor(), in.cOverriddenSpecular);
    return LightsRGB(diffuse) || LightsRGB(specular);
}

// Whether the vertex colours carry light the fixed pipeline cannot add to lit passes: they get a pass of their own.
static bool NeedsPreLitPass(const GFXDevice::InputDatas& in) {
    const u32 flags = in.pMaterial->GetMaterialFlags();
    const GFXVertexBuffer* colours = in.pColorSource;
    return colours && colours->GetComponentOffset(GFXVertexBuffer::kComponentColor) != GFXVertexBuffer::kNoComponent &&
           (flags & M::kFlagPreLightingReceiver) && !(flags & M::kFlagPreLightingType2) && !in.bUseVertexPrograms;
}

// Fills the pass light lists from the cursor: directional lights up to their limit, then point lights up to
// theirs, neither past the pass's total.
static void SelectPassLights(GFXDevice& device, PassCursor& cursor) {
    GFXDevice::InputDatas& in = device.oInputDatas;
    u32 taken = 0;
    for (u32 dir = 0; dir < device.iMaxDirLightsPerPass && taken < device.iMaxLightsPerPass &&
                      cursor.iDirLight < in.aDirectionalLights.GetCount();
         ++dir, ++taken)
        in.aPassDirectionalLights.Add(in.aDirectionalLights[cursor.iDirLight++]);
    for (u32 point = 0; point < device.iMaxPointLightsPerPass && taken < device.iMaxLightsPerPass &&
                        cursor.iPointLight < in.aPointLights.GetCount();
         ++point, ++taken)
        in.aPassPointLights.Add(in.aPointLights[cursor.iPointLight++]);
}

// Puts the first pass's settings in the inputs as DrawLightPasses does for a draw of one pass, the only kind a
// redraw repeats.
static void PrepareFirstPass(GFXDevice& device, float depthBias) {
    GFXDevice::InputDatas& in = device.oInputDatas;
    in.bAdditivePass = false;
    in.fDrawDepthOffset = -depthBias - 0.0f;
    in.aPassDirectionalLights.RemoveAll(false);
    in.aPassPointLights.RemoveAll(false);
    PassCursor first;
    if (IsLitDraw(in)) SelectPassLights(device, first);
}

// Draws the light passes from the cursor on. On a failed pass returns false with the cursor where that pass
// started; the pass is neither submitted nor cleaned up.
static bool DrawLightPasses(GFXDevice& device, float depthBias, PassCursor& cursor) {
    GFXDevice::InputDatas& in = device.oInputDatas;
    const bool lit = IsLitDraw(in);
    const u32 dirLeft = in.aDirectionalLights.GetCount() - cursor.iDirLight;
    const u32 pointLeft = in.aPointLights.GetCount() - cursor.iPointLight;
    // A retry after drawn passes has only the lights still to draw; none left means nothing more to do.
    if (cursor.iPass > 0 && (!lit || dirLeft + pointLeft == 0)) return true;

    u32 passes = 1;
    if (lit) {
        const u32 dirExtra = ExtraPasses(dirLeft, device.iMaxDirLightsPerPass);
        const u32 pointExtra = ExtraPasses(pointLeft, device.iMaxPointLightsPerPass);
        passes = (dirExtra > pointExtra ? dirExtra : pointExtra) + 1;
    }
    const bool preLitPass = lit && cursor.iPass == 0 && NeedsPreLitPass(in);
    if (preLitPass) ++passes;

    const GFXColor emissive = in.cOverriddenEmissive;
    const GFXColor ambient = in.cOverriddenAmbient;
    bool drawn = true;
    for (u32 local = 0; local < passes; ++local) {
        const u32 k = cursor.iPass;
        in.bAdditivePass = k != 0;
        in.fDrawDepthOffset = -depthBias - (k != 0 ? kAddedPassOffset : 0.0f);
        in.aPassDirectionalLights.RemoveAll(false);
        in.aPassPointLights.RemoveAll(false);
        PassCursor next = cursor;
        if (lit && !(preLitPass && local == 0)) SelectPassLights(device, next);
        if (k != 0) {
            in.cOverriddenEmissive = kNoLightOverride;
            in.cOverriddenAmbient = kNoLightOverride;
        }
        device.BeginRedrawWatch();
        if (!SetupPass(device)) {
            drawn = false;
            break;
        }
        // Only a draw of one pass can be made again from its record.
        if (passes == 1 && k == 0) device.RecordPassForRedraw();
        device.DrawPrimitives();
        device.PostDrawCleanup();
        cursor = next;
        ++cursor.iPass;
    }
    in.bAdditivePass = false;
    in.cOverriddenEmissive = emissive;
    in.cOverriddenAmbient = ambient;
    return drawn;
}

// Lowers the per-pass limits one step, point lights first; false when every limit is at one already.
static bool LowerLightLimits(GFXDevice& device) {
    if (device.iMaxPointLightsPerPass > 1) {
        --device.iMaxPointLightsPerPass;
        --device.iMaxLightsPerPass;
        Log::WarningF(kLogCategoryRendering, "Falling back to max %d point light(s) per pass",
                      int(device.iMaxPointLightsPerPass));
        return true;
    }
    if (device.iMaxDirLightsPerPass > 1) {
        --device.iMaxDirLightsPerPass;
        --device.iMaxLightsPerPass;
        Log::WarningF(kLogCategoryRendering, "Falling back to max %d directional light(s) per pass",
                      int(device.iMaxDirLightsPerPass));
        return true;
    }
    if (device.iMaxLightsPerPass > 1) {
        --device.iMaxLightsPerPass;
        Log::WarningF(kLogCategoryRendering, "Falling back to max %d light(s) per pass", int(device.iMaxLightsPerPass));
        return true;
    }
    return false;
}

// Sets the overrides that make the projector material draw one projector in its blend mode.
static void SetProjectorOverrides(GFXDevice& device, GFXMaterial* material, const GFXDevice::Projector& projector) {
    static const u8 kEffectTypes[kBlendModeCount] = {GFXDevice::kTextureEffectAlphaModulate,
                                                     GFXDevice::kTextureEffectOverlay,
                                                     GFXDevice::kTextureEffectModulate,
                                                     GFXDevice::kTextureEffectOverlay};
    const u8 mode = projector.iBlendMode;
    if (mode >= kBlendModeCount) return;
    GFXDevice::InputDatas& in = device.oInputDatas;
    const GFXColor colour = projector.cColor;
    device.SetMaterialOverriddenBaseMap(projector.pMap, projector.iMapType);
    Resource* band = device.apProjectorResources[mode == kBlendMultiply2X ? kProjectorGreyBand : kProjectorBand];
    device.SetMaterialOverriddenEffectMap(band, M::kTextureMapTypeTexture);
    material->SetTextureEffectType(kEffectTypes[mode]);
    // The multiplying modes weight the emission by the projector's alpha; the others replace it.
    const bool weighted = mode == kBlendMultiply || mode == kBlendMultiply2X;
    in.cOverriddenEmissive = weighted ? colour : GFXColor((colour & 0xFFFFFF00u) | 0xFFu);
    in.vOverriddenOpacity = Vector2(GetGFXColorAlpha(colour) / 255.0f, 1.0f);
}

// Replaces the generation planes of the two projector stages: the map seen from the projector on stage 0, and
// on stage 1 the depth band, which fades the projection out before the near and past the far distance.
static void RequestProjectorStages(GFXDevice& device, Context& context, const GFXDevice::Projector& projector) {
    const Matrix44& model = device.oInputDatas.mModel;
    const Matrix44 viewModel = projector.mFirst * model;
    RequestPlaneRows(context, 0, BiasMatrix() * projector.mProjection * viewModel);
    Context::TextureStage& mapStage = context.aTextureStages[0];
    mapStage.eAddressU = Context::kWrapClampBorder;
    mapStage.eAddressV = Context::kWrapClampBorder;

    // A quarter turn about x makes the distance in front of the projector, which looks down -z, the second
    // coordinate. The turn must take -z to +y: the opposite turn would put every lit point before the band.
    Quaternion quarterTurn;
    quarterTurn.SetAngles(-Math::kHalfPi, 0.0f, 0.0f);
    Matrix44 turn;
    turn.CreateTransfo(Vector3(0.0f, 0.0f, 0.0f), quarterTurn);
    const GFXTexture* band = static_cast<const GFXTexture*>(device.apProjectorResources[kProjectorBand]);
    const float nearDistance = projector.fFirstDistance;
    const float farDistance = projector.fSecondDistance;
    // Half a band texel of margin at each end keeps the fade inside the range.
    const float margin = band && band->GetWidth() ? (farDistance - nearDistance) / float(band->GetWidth()) : 0.0f;
    const float extent = farDistance - nearDistance + 2.0f * margin;
    Matrix44 toBand = Matrix44::Identity();
    toBand.m[5] = 0.0f;
    if (std::fabs(extent) >= kFlatBand) {
        toBand.m[5] = 1.0f / extent;
        toBand.m[13] = (margin - nearDistance) / extent;
    }
    RequestPlaneRows(context, 1, toBand * turn * viewModel);
    Context::TextureStage& bandStage = context.aTextureStages[1];
    bandStage.eMinFilter = Context::kMinNearest;
    bandStage.eMagFilter = Context::kMagNearest;
}

// One additive pass per projector with the projector material; every material override is reset afterwards.
static void DrawProjectorPasses(GFXDevice& device, float depthBias) {
    GFXDevice::InputDatas& in = device.oInputDatas;
    GFXMaterial* projectorMaterial = static_cast<GFXMaterial*>(device.apProjectorResources[kProjectorMaterial]);
    if (!projectorMaterial) return;
    in.bAdditivePass = true;
    in.fDrawDepthOffset = -kAddedPassOffset - depthBias;
    in.aPassDirectionalLights.RemoveAll(false);
    in.aPassPointLights.RemoveAll(false);
    // Held across the swap: the device may be the material's last holder.
    GFXMaterial* remembered = in.pMaterial;
    if (remembered) remembered->AddRef();
    device.SetMaterial(projectorMaterial);
    device.ResetMaterialOverrides();

    for (u32 i = 0; i < in.aProjectors.GetCount(); ++i) {
        const GFXDevice::Projector& projector = in.aProjectors[i];
        SetProjectorOverrides(device, projectorMaterial, projector);
        if (!SetupPass(device)) continue;
        Context* context = Context::GetCurrent();
        if (context) {
            context->Request(context->bBlend, true, Context::kDirtyBlend);
            context->Request(context->bAlphaTest, true, Context::kDirtyAlphaTest);
            context->Request(context->fAlphaRef, 0.0f, Context::kDirtyAlphaRef);
            GFXDevice_Draw_SetupProjectorAlphaBlending(projector.iBlendMode);
            RequestProjectorStages(device, *context, projector);
        }
        device.DrawPrimitives();
        device.PostDrawCleanup();
    }

    in.bAdditivePass = false;
    device.SetMaterial(remembered);
    if (remembered) remembered->Release();
    device.ResetMaterialOverrides();
}

bool GFXDevice::Draw(bool bWireframe, bool bReverseCulling, DrawPass, float fOpacity, float fDepthBias,
                     float fLineWidth) {
    InputDatas& in = oInputDatas;
    in.bDrawWireframe = bWireframe;
    in.bDrawReverseCulling = bReverseCulling;
    float lineWidth = fLineWidth;
    if (lineWidth > oCaps.fMaxLineWidth) lineWidth = oCaps.fMaxLineWidth;
    if (!(lineWidth > oCaps.fMinLineWidth)) lineWidth = oCaps.fMinLineWidth;
    in.fDrawLineWidth = lineWidth;
    in.fDrawOpacity = fOpacity;
    SetupViewport();
    if (!in.pVertexSource || !in.pMaterial) return true;
    // Without a context no pass can be set up, and lowering the limits for that would be wrong for good.
    if (!GFXDeviceContext::GetCurrent()) return false;
    if (ComputeDrawOpacity(in) <= kInvisibleOpacity) return true;
    if (oRedraw.bValid && bRedrawUnchangedDraws) {
        // The depth bias reaches the set-up only as the pass's depth offset, which the inputs carry.
        PrepareFirstPass(*this, fDepthBias);
        if (Redraw()) return true;
    }

    // The set-up below changes what a redraw would put back.
    oRedraw.bValid = false;
    PassCursor cursor;
    while (!DrawLightPasses(*this, fDepthBias, cursor)) {
        if (!LowerLightLimits(*this)) return false;
    }
    if (in.bDrawProjectors && !bWireframe && in.aProjectors.GetCount() > 0) DrawProjectorPasses(*this, fDepthBias);
    else KeepForRedraw();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
