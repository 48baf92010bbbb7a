// The fragment stage of a draw pass: the maps bound to texture units and
// either a chain of texture combiners (fixed-function drivers) or a generic
// fragment program with its parameters. Everything is requested from the
// current context; nothing here calls the graphics API.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;
typedef GFXDevice D;

// Combiner operations and sources, in the context's numbering.
enum CombinerOp : u8 { kOpModulate = 0, kOpModulate2X = 1, kOpAdd = 2, kOpInterpolate = 3, kOpReplace = 4 };
enum CombinerSource : u8 {
    kSrcPrimary = 6,   // the lit vertex colour
    kSrcPrevious = 7,  // the previous stage's result
    kSrcConstant = 8,  // the texture factor, which carries the opacity
    kSrcTexture = 9,   // this stage's texture
    kSrcTexture0 = 10,
    kSrcTexture1 = 11
};
constexpr u8 kNoSource = 0xFF;

// Which map a combiner stage binds.
enum StageMap : u8 { kMapLight, kMapBase, kMapEffect, kMapDummy };

// One combiner stage: its map, colour operation and sources, alpha operation and sources.
struct CombinerStage {
    StageMap eMap;
    u8 iColorOp;
    u8 aColorArgs[3];
    u8 iAlphaOp;
    u8 aAlphaArgs[2];
};

// A chain of at most three stages after the optional lightmap stage.
struct CombinerChain {
    u8 iCount;
    CombinerStage aStages[3];
};

constexpr u8 N = kNoSource;
// The lightmap adds onto the lit colour; the chain after it reads the sum as the previous stage.
constexpr CombinerStage kLightMapStage = {kMapLight, kOpAdd, {kSrcPrimary, kSrcTexture, N}, kOpReplace, {kSrcPrimary, N}};
// The lit colour applied last, doubled, with the opacity on the alpha.
constexpr CombinerStage kLightingTail(StageMap map) {
    return {map, kOpModulate2X, {kSrcPrevious, kSrcPrimary, N}, kOpModulate, {kSrcPrevious, kSrcConstant}};
}
constexpr CombinerStage Stage(StageMap map, u8 colorOp, u8 c0, u8 c1, u8 c2, u8 alphaOp, u8 a0, u8 a1) {
    return {map, colorOp, {c0, c1, c2}, alphaOp, {a0, a1}};
}

// The lit colour is the previous stage after a lightmap, the primary colour otherwise.
CombinerChain LitChain(u8 type, u8 lit) {
    const u8 P = lit;
    switch (type) {
        case D::kTextureEffectNone:
            return {1, {Stage(kMapDummy, kOpModulate2X, P, kSrcTexture, N, kOpModulate, kSrcConstant, kSrcTexture)}};
        case D::kTextureEffectModulate:
            return {2,
                    {Stage(kMapBase, kOpModulate, P, kSrcTexture, N, kOpModulate, kSrcConstant, kSrcTexture),
                     Stage(kMapEffect, kOpModulate2X, kSrcPrevious, kSrcTexture, N, kOpReplace, kSrcPrevious, N)}};
        case D::kTextureEffectAlphaModulate:
            return {2,
                    {Stage(kMapBase, kOpModulate2X, P, kSrcTexture, N, kOpModulate, kSrcConstant, kSrcTexture),
                     Stage(kMapEffect, kOpReplace, kSrcPrevious, N, N, kOpModulate, kSrcPrevious, kSrcTexture)}};
        case D::kTextureEffectOverlay:
            return {2,
                    {Stage(kMapBase, kOpModulate2X, P, kSrcTexture, N, kOpModulate, kSrcConstant, kSrcTexture),
                     Stage(kMapEffect, kOpInterpolate, kSrcPrevious, kSrcTexture, kSrcPrevious, kOpModulate,
                           kSrcPrevious, kSrcTexture)}};
        default:  // base map only
            return {1, {Stage(kMapBase, kOpModulate2X, P, kSrcTexture, N, kOpModulate, kSrcConstant, kSrcTexture)}};
    }
}

// Types 3, 4, 6 and 7 mix the two maps before lighting: on two units with the crossbar, else on three.
CombinerChain MixChain(u8 type, bool crossbar) {
    u8 op = kOpAdd;
    u8 crossArgs[3] = {kSrcTexture0, kSrcTexture1, N};
    u8 plainArgs[3] = {kSrcTexture, kSrcPrevious, N};
    if (type == D::kTextureEffectVertexAlphaBlend) {
        op = kOpInterpolate;
        const u8 cross[3] = {kSrcTexture0, kSrcTexture1, kSrcPrimary};
        const u8 plain[3] = {kSrcPrevious, kSrcTexture, kSrcPrimary};
        for (u32 i = 0; i < 3; ++i) crossArgs[i] = cross[i], plainArgs[i] = plain[i];
    } else if (type == D::kTextureEffectDecal) {
        op = kOpInterpolate;
        const u8 cross[3] = {kSrcTexture1, kSrcTexture0, kSrcTexture1};
        const u8 plain[3] = {kSrcTexture, kSrcPrevious, kSrcTexture};
        for (u32 i = 0; i < 3; ++i) crossArgs[i] = cross[i], plainArgs[i] = plain[i];
    }
    if (crossbar)
        return {2,
                {Stage(kMapBase, op, crossArgs[0], crossArgs[1], crossArgs[2], kOpReplace, kSrcTexture0, N),
                 kLightingTail(kMapEffect)}};
    return {3,
            {Stage(kMapBase, kOpReplace, kSrcTexture, N, N, kOpReplace, kSrcTexture, N),
             Stage(kMapEffect, op, plainArgs[0], plainArgs[1], plainArgs[2], kOpReplace, kSrcPrevious, N),
             kLightingTail(kMapDummy)}};
}

// Requests one stage's operations and sources, raising the stage's dirty bit of each changed field.
void RequestCombiner(Context& context, u32 stage, const CombinerStage& combiner) {
    Context::TextureStage& record = context.aTextureStages[stage];
    auto request = [&](u32& field, u32 value, u32 bit) {
        if (field == value) return;
        field = value;
        record.iDirtyFlags |= bit;
    };
    static const u32 kColorArgBits[3] = {Context::kStageColorArg0, Context::kStageColorArg1, Context::kStageColorArg2};
    static const u32 kAlphaArgBits[2] = {Context::kStageAlphaArg0, Context::kStageAlphaArg1};
    request(record.eColorOp, combiner.iColorOp, Context::kStageColorOp);
    for (u32 i = 0; i < 3; ++i)
        if (combiner.aColorArgs[i] != kNoSource) request(record.aeColorArg[i], combiner.aColorArgs[i], kColorArgBits[i]);
    request(record.eAlphaOp, combiner.iAlphaOp, Context::kStageAlphaOp);
    for (u32 i = 0; i < 2; ++i)
        if (combiner.aAlphaArgs[i] != kNoSource) request(record.aeAlphaArg[i], combiner.aAlphaArgs[i], kAlphaArgBits[i]);
    if (context.iTextureStageCount < stage + 1) context.iTextureStageCount = stage + 1;
}

// Binds a combiner stage's map.
void BindStageMap(GFXDevice& device, StageMap map, u32 stage) {
    switch (map) {
        case kMapLight: device.SetupLightMapTexture(stage); break;
        case kMapBase: device.SetupBaseTexture(stage); break;
        case kMapEffect: device.SetupEffectTexture(stage); break;
        case kMapDummy: device.SetupDummyTexture(stage); break;
    }
}

// The opacity as a byte: truncated, and held to 0..255 (a draw may ask for more than opaque).
u8 OpacityByte(float opacity) {
    const float scaled = opacity * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return u8(scaled);
}

}  // namespace

bool GFXDevice::SetupFPU() {
    if (!SetupFPUConfig()) return false;
    return oInputDatas.bUseFragmentPrograms ? SetupFPU_PFP() : SetupFPU_FFP();
}

// Chooses the combiner chain of the configuration's effect type, rewriting the type to 1 where the driver cannot
// build it; false for a type it does not know.
static bool SelectCombinerChain(GFXDevice& device, bool lightMapUsable, CombinerChain& chain) {
    const GFXDevice::Caps& caps = device.oCaps;
    u8& type = device.oFPUConfig.iTextureEffect;
    if (type > D::kTextureEffectLast) return false;
    const bool threeUnits = caps.iMaxTextureUnits >= 3;
    const bool mixable = caps.bTextureEnvCrossbar || threeUnits;
    const u8 lit = lightMapUsable ? u8(kSrcPrevious) : u8(kSrcPrimary);
    switch (type) {
        case D::kTextureEffectModulate:
        case D::kTextureEffectAlphaModulate:
        case D::kTextureEffectOverlay:
            if (lightMapUsable && !threeUnits) break;
            chain = LitChain(type, lit);
            return true;
        case D::kTextureEffectVertexAlphaBlend:
        case D::kTextureEffectDecal:
            if (lightMapUsable || !mixable) break;
            chain = MixChain(type, caps.bTextureEnvCrossbar);
            return true;
        case D::kTextureEffectAdd:
        case D::kTextureEffectBurst:
            if (!caps.bTextureEnvAdd || device.oFPUConfig.bLightMap || !mixable) break;
            chain = MixChain(type, caps.bTextureEnvCrossbar);
            return true;
        case D::kTextureEffectDistortion:
            // The bump-environment operation has no GL combiner: the distortion draws as the base map alone.
            break;
        default:
            chain = LitChain(type, lit);
            return true;
    }
    type = D::kTextureEffectBaseOnly;
    chain = LitChain(type, lit);
    return true;
}

bool GFXDevice::SetupFPU_FFP() {
    Context* context = Context::GetCurrent();
    if (!context) return true;
    const Caps& caps = oCaps;

    // The opacity rides on the constant colour's alpha; every stage must see a new one.
    const GFXColor factor = MakeGFXColor(0, 0, 0, OpacityByte(oInputDatas.fEffectiveOpacity));
    if (context->cTextureFactor != factor) {
        context->cTextureFactor = factor;
        context->iDirtyFlags |= Context::kDirtyStageCount;
    }

    u32 used = 0;
    if (!caps.bTextureEnvCombine) {
        // Plain modulation by the base map is all such a driver draws.
        if (oFPUConfig.iTextureEffect != kTextureEffectNone) {
            SetupBaseTexture(0);
            used = 1;
        }
    } else {
        const bool lightMapUsable = oFPUConfig.bLightMap && caps.bTextureEnvAdd;
        CombinerChain chain;
        if (!SelectCombinerChain(*this, lightMapUsable, chain)) {
            Log::Warning(kLogCategoryRendering, "FFP : Material texture combinaison not currently supported");
        } else {
            if (lightMapUsable) {
                SetupLightMapTexture(used);
                RequestCombiner(*context, used, kLightMapStage);
                ++used;
            }
            for (u32 i = 0; i < chain.iCount; ++i, ++used) {
                BindStageMap(*this, chain.aStages[i].eMap, used);
                RequestCombiner(*context, used, chain.aStages[i]);
            }
        }
    }

    // Units past the chain must not add a texture left there by an earlier draw.
    u32 units = caps.iMaxTextureUnits < Context::kMaxTextureStages ? caps.iMaxTextureUnits : Context::kMaxTextureStages;
    for (u32 stage = used; stage < units; ++stage) {
        Context::TextureStage& record = context->aTextureStages[stage];
        if (record.iTexture == 0) continue;
        record.iTexture = 0;
        record.bPowerOfTwo = 1;
        record.bCubeMap = 0;
        if (context->iTextureStageCount < stage + 1) context->iTextureStageCount = stage + 1;
    }
    return true;
}

// Writes one program parameter with its tag and widens the range the context uploads; indices past the
// context's table are dropped.
static void WriteFPParam(Context& context, u32 index, u8 tag, float x, float y, float z, float w) {
    if (index >= Context::kFPParamCount) return;
    float* values = context.afFPParams[index];
    values[0] = x;
    values[1] = y;
    values[2] = z;
    values[3] = w;
    context.aiFPParamTags[index] = tag;
    if (context.iFPParamEnd < index + 1) context.iFPParamEnd = index + 1;
}

namespace {

// Tags of the fragment program parameters, numbered as the context's name table.
enum FPParamTag : u8 {
    kTagEffectParams = 1,
    kTagFogParams = 2,
    kTagAmbient = 3,
    kTagSpecular = 4,
    kTagFresnel = 5,
    kTagLightDir0 = 6,
    kTagLightHalf0 = 12,
    kTagLightColor0 = 18,
    kTagLightPos0 = 24
};
// Parameters before the lights', and how many each light kind takes.
constexpr u32 kFirstLightParam = 5;
constexpr u32 kDirLightParams = 3;
constexpr u32 kPointLightParams = 2;
// The fog density feeds an exponential of base 2 in the program: scaled by 1 / ln 2.
constexpr float kInvLn2 = 1.442695f;
// The specular power byte scaled to an exponent of at most 128.
constexpr float kShininessScale = 0.5019608f;
constexpr float kByteToFloat = 1.0f / 255.0f;

float Red(GFXColor c) { return GetGFXColorRed(c) * kByteToFloat; }
float Green(GFXColor c) { return GetGFXColorGreen(c) * kByteToFloat; }
float Blue(GFXColor c) { return GetGFXColorBlue(c) * kByteToFloat; }
float Alpha(GFXColor c) { return GetGFXColorAlpha(c) * kByteToFloat; }

}  // namespace

// Binds the maps in the order the generated program declares its texture units.
static void BindProgramUnits(GFXDevice& device) {
    const GFXDevice::FPUConfig& config = device.oFPUConfig;
    u32 unit = 0;
    if (config.bLightMap) device.SetupLightMapTexture(unit++);
    switch (config.iTextureEffect) {
        case D::kTextureEffectNone:
            break;
        case D::kTextureEffectBaseOnly:
            device.SetupBaseTexture(unit++);
            break;
        case D::kTextureEffectDistortion:
            // The distortion map is read first: its result moves the base map's coordinates.
            device.SetupEffectTexture(unit++);
            device.SetupBaseTexture(unit++);
            break;
        default:
            if (config.iTextureEffect > D::kTextureEffectLast) break;
            device.SetupBaseTexture(unit++);
            device.SetupEffectTexture(unit++);
            break;
    }
    if (config.bNormalMap) device.SetupNormalTexture(unit++);
    if (config.bSpecularMap) device.SetupSpecularTexture(unit);
}

// Writes the per-pixel lights of the pass in eye space: directional lights first, then point lights.
static void WriteLightParams(const GFXDevice& device, Context& context) {
    const GFXDevice::InputDatas& in = device.oInputDatas;
    const GFXDevice::FPUConfig& config = device.oFPUConfig;
    const GFXColor diffuse = context.cMaterialDiffuse;
    const u32 dirCount = config.iDirLightCount < in.aPassDirectionalLights.GetCount()
                             ? config.iDirLightCount
                             : in.aPassDirectionalLights.GetCount();
    const u32 pointCount =
        config.iPointLightCount < in.aPassPointLights.GetCount() ? config.iPointLightCount : in.aPassPointLights.GetCount();
    for (u32 i = 0; i < dirCount; ++i) {
        const GFXLight* light = in.aPassDirectionalLights[i];
        const Vector3 towards = -in.mView.TransformVector33(light->vPosition).GetNormalized();
        const Vector3 half = (towards + Vector3(0.0f, 0.0f, 1.0f)).GetNormalized();
        const u32 first = kFirstLightParam + kDirLightParams * i;
        WriteFPParam(context, first, u8(kTagLightDir0 + i), towards.x, towards.y, towards.z, 0.0f);
        WriteFPParam(context, first + 1, u8(kTagLightHalf0 + i), half.x, half.y, half.z, 0.0f);
        WriteFPParam(context, first + 2, u8(kTagLightColor0 + i), Red(light->cColor) * Red(diffuse),
                     Green(light->cColor) * Green(diffuse), Blue(light->cColor) * Blue(diffuse), 0.0f);
    }
    for (u32 j = 0; j < pointCount; ++j) {
        const GFXLight* light = in.aPassPointLights[j];
        const Vector3 position = in.mView.TransformVector44(light->vPosition);
        const u32 first = kFirstLightParam + kDirLightParams * dirCount + kPointLightParams * j;
        const u32 number = dirCount + j;
        WriteFPParam(context, first, u8(kTagLightPos0 + number), position.x, position.y, position.z, light->fRange);
        WriteFPParam(context, first + 1, u8(kTagLightColor0 + number), Red(light->cColor) * Red(diffuse),
                     Green(light->cColor) * Green(diffuse), Blue(light->cColor) * Blue(diffuse), light->fRange);
    }
}

bool GFXDevice::SetupFPU_PFP() {
    Context* context = Context::GetCurrent();
    if (!context) return false;
    BindProgramUnits(*this);

    const u32 id = GetGenericFragmentProgramID(oFPUConfig);
    const FragmentProgram* program = aGenericFragmentPrograms.Get(id);
    if (!program && CreateGenericFragmentProgram(id)) program = aGenericFragmentPrograms.Get(id);
    if (!program || program->iId == kFailedProgram) return false;
    context->iFragmentProgram = program->iId;
    context->iFPParamFirst = 0;

    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    const FPUConfig& config = oFPUConfig;
    WriteFPParam(*context, 0, kTagAmbient, 0.0f, 0.0f, 0.0f, OpacityByte(in.fEffectiveOpacity) * kByteToFloat);
    WriteFPParam(*context, 1, kTagEffectParams, config.fEffectIntensity, -config.fEffectIntensity, 1.0f,
                 config.fNormalMapIntensity);
    WriteFPParam(*context, 2, kTagFogParams, Red(in.cDrawFogColor), Green(in.cDrawFogColor), Blue(in.cDrawFogColor),
                 in.fDrawFogDensity * kInvLn2);
    const GFXColor specular = context->cMaterialSpecular;
    const float shininess = material ? float(material->GetShininess()) * kShininessScale : 0.0f;
    WriteFPParam(*context, 3, kTagSpecular, Red(specular), Green(specular), Blue(specular),
                 shininess > 1.0f ? shininess : 1.0f);
    const GFXColor fresnel = material ? material->GetFifthColor() : GFXColor(0);
    WriteFPParam(*context, 4, kTagFresnel, Red(fresnel), Green(fresnel), Blue(fresnel), Alpha(fresnel));
    WriteLightParams(*this, *context);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
