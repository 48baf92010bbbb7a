// The pipeline configurations: each draw condensed into the few facts that
// shape its vertex and fragment programs, and their packing into the program
// identifiers that key the program caches and drive the text generators.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Reduces the current draw's input data to a vertex and a fragment configuration, then packs each
// into a 32-bit identifier. SetupVPUConfig has to run before SetupFPUConfig, which reads the light
// map decision from oVPUConfig. Both work from the same lights of the current pass and the same
// material flags, and switch a feature off when something it depends on is absent. The two
// identifier functions change no state: they shift the finished fields into place, and return 0
// when the device lacks that kind of program.
typedef GFXMaterial M;
typedef GFXDevice D;

// GPU skinning needs three locals per joint plus room for everything else the program declares.
constexpr u32 kMaxGPUSkinningJoints = 64;
// Held back from the joint matrices when SetupVPUConfig decides whether a skeleton fits.
constexpr u32 kGPUSkinningReservedLocals = 32;

// Weights of an override: at or below these the material's value stays whole.
constexpr float kNoOverrideWeight = 0.0f;
// Intensities below this are worth a scaling instruction in the program.
constexpr float kFullIntensity = 0.999f;

// The base-map alpha mode that weights the effect by the base map's alpha.
constexpr u8 kAlphaModeEffectByBaseAlpha = 2;

// First bits of the fields in the vertex program identifier.
enum VertexBit : u32 {
    // Three bits, so at most 7 influences; the two light counts after it have two bits each, so at
    // most 3 lights of a kind.
    kVPBoneInfluences = 0,
    kVPDirLights = 3,
    kVPPointLights = 5,
    kVPVertexColor = 7,
    kVPPerPixelLighting = 8,
    // Four stages of three bits fill bits 9 to 20, which is why the next field starts at 21.
    kVPTexGenMode0 = 9,   // stage i: mode at 9 + 3i, matrix flag at 11 + 3i
    kVPTangentFrame = 21,
    kVPLightMap = 22,
    kVPVertexColorAlpha = 23,
    kVPFog = 24,
    kVPHeightFog = 25,
    kVPTexCoord1 = 26,
    kVPEyeNormal = 27,
    kVPEyePosition = 28
};

// First bits of the fields in the fragment program identifier.
enum FragmentBit : u32 {
    // Eight bits wide, the full range of the effect type.
    kFPTextureEffect = 0,
    kFPVertexColor = 8,
    kFPFog = 9,
    kFPDirLights = 10,
    kFPPointLights = 12,
    kFPSpecularMap = 14,
    kFPNormalMap = 15,
    kFPSharpLighting = 16,
    kFPSpecular = 17,
    kFPNormalMapBaseUV = 18,
    kFPSpecularMapBaseUV = 19,
    kFPParallax = 20,
    kFPLightMap = 21,
    kFPNormalMapTwoChannel = 22,
    kFPEffectByBaseAlpha = 23,
    kFPFresnelOpacity = 24,
    kFPFresnelColor = 25,
    kFPFresnelInvOpacity = 26,
    kFPReserved27 = 27,
    kFPEffectIntensity = 28,
    kFPNormalMapIntensity = 29,
    kFPAlphaKill = 30
};

// A null buffer counts as lacking the component, so callers may pass optional sources directly.
bool HasComponent(const GFXVertexBuffer* buffer, u32 component) {
    return buffer && buffer->GetComponentOffset(component) != GFXVertexBuffer::kNoComponent;
}

// True when at least one of the given flags is set, not necessarily all of them; a null material
// has none.
bool HasFlag(const GFXMaterial* material, u32 flags) { return material && (material->GetMaterialFlags() & flags); }

bool HasFlag2(const GFXMaterial* material, u32 flags) {
    return material && (material->GetMaterialFlags2() & flags);
}

// The receiver flag is required for both kinds, and the type 2 flag then tells them apart, so a
// material is never a receiver of both.
bool IsPreLitReceiver(const GFXMaterial* material, bool type2) {
    return HasFlag(material, M::kFlagPreLightingReceiver) && HasFlag(material, M::kFlagPreLightingType2) == type2;
}

// The material's fifth colour is its Fresnel colour; the alpha is the Fresnel intensity.
GFXColor FresnelColor(const GFXMaterial* material) { return material->GetFifthColor(); }

// The lowest byte, alpha, is masked off: 0x000000FF is opaque black and lights nothing, while
// 0x01000000 counts as lit.
bool LightsRGB(GFXColor colour) { return (colour & 0xFFFFFF00u) != 0; }

// An effect type keeps its meaning only with what it needs; otherwise the base map is drawn alone.
u8 ResolveTextureEffect(u8 type, bool hasBase, bool hasEffect, bool vertexColorStream, bool additivePass) {
    // Types beyond the last known one skip the checks and pass through unchanged when there is a
    // base map.
    if (type <= D::kTextureEffectLast) {
        switch (type) {
            case D::kTextureEffectModulate:
            case D::kTextureEffectDecal:
            case D::kTextureEffectDistortion:
            case D::kTextureEffectAdd:
            case D::kTextureEffectAlphaModulate:
            case D::kTextureEffectOverlay:
                if (!hasEffect) type = D::kTextureEffectBaseOnly;
                break;
            case D::kTextureEffectVertexAlphaBlend:
                // This blend needs both the colour stream, for its alpha, and a second map to
                // blend towards.
                if (!(vertexColorStream && hasEffect)) type = D::kTextureEffectBaseOnly;
                break;
            case D::kTextureEffectBurst:
                // Burst is also dropped in additive passes, where the base map is then drawn
                // alone.
                if (!hasEffect || additivePass) type = D::kTextureEffectBaseOnly;
                break;
            default:
                break;
        }
    }
    // The base map has the final say: without one the result is None, even when an effect map is
    // present.
    return hasBase ? type : u8(D::kTextureEffectNone);
}

// A bool converts to 0 or 1, so this touches no bit but the one at the shift: Bit(true, 24) is
// 0x01000000.
u32 Bit(bool value, u32 shift) { return u32(value) << shift; }

}  // namespace

// Accepts a draw without a material: the features that depend on one are then off. It leaves
// aTexGenMode and aTexMatrix untouched.
bool GFXDevice::SetupVPUConfig() {
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    const GFXVertexBuffer* colours = in.pColorSource;
    VPUConfig& config = oVPUConfig;
    const u32 dirLights = in.aPassDirectionalLights.GetCount();
    const u32 pointLights = in.aPassPointLights.GetCount();
    const bool anyLight = dirLights + pointLights != 0;

    // Pre-lighting belongs to the first pass only.
    config.bVertexColor = IsPreLitReceiver(material, false) && !in.bAdditivePass &&
                          HasComponent(colours, GFXVertexBuffer::kComponentColor);
    // Unlike the pre-lit colour above, this is not limited to the first pass.
    config.bVertexColorAlpha = material && material->GetTextureEffectType() == kTextureEffectVertexAlphaBlend &&
                               HasComponent(colours, GFXVertexBuffer::kComponentColor);
    // The counts go into two-bit fields unchecked, so a pass must hold at most 3 lights of each
    // kind.
    config.iDirLightCount = anyLight ? u8(dirLights) : 0;
    config.iPointLightCount = anyLight ? u8(pointLights) : 0;
    config.bPerPixelLighting = anyLight && in.bUseFragmentPrograms && HasFlag(material, M::kFlagPerPixelDynLighting) &&
                               in.bUsePerPixelLighting;
    // The tangent frame serves normal mapping, so it needs per-pixel lighting, a tangent source
    // and either kind of normal map.
    config.bTangentFrame = config.bPerPixelLighting && in.pTangentSource &&
                           HasFlag(material, M::kFlagNormalMapTexture | M::kFlagNormalMapClip);
    // Needs a second texture unit, since the light map is sampled beside the base map.
    config.bLightMap = IsPreLitReceiver(material, true) && !in.bAdditivePass && in.pLightMap && in.pLightMapSource &&
                       oCaps.iMaxTextureUnits >= 2;
    config.bFog = in.bDrawFog && in.fDrawFogDensity > 0.0f;
    config.bHeightFog = config.bFog && in.bDrawFogByHeight;
    config.bTexCoord1 = HasComponent(in.pVertexSource, GFXVertexBuffer::kComponentTexCoord1);
    // The material is tested first because FresnelColor dereferences it. A colour whose alpha, the
    // intensity, is zero does not ask for the normal.
    config.bEyeNormal =
        material && (HasFlag(material, M::kFlagFresnelOpacity) || GetGFXColorAlpha(FresnelColor(material)) != 0);
    config.bEyePosition = bInShadow;

    // Both skinning flags are device members and outlive the draw, so an unskinned draw has to
    // clear them. Past this point the vertex source is known to be non-null.
    if (!HasComponent(in.pVertexSource, GFXVertexBuffer::kComponentJointIndices)) {
        bSkinning = false;
        bGPUSkinning = false;
        config.iBoneInfluences = 0;
        return true;
    }
    bSkinning = true;
    const u32 joints = in.aSkinningMatrices.GetCount();
    // Three locals per joint plus the reserve must stay strictly below the limit: 64 joints need 3
    // * 64 + 32 = 224, so the device must offer at least 225. A larger skeleton keeps bSkinning
    // set but gets no influences in the vertex program.
    bGPUSkinning = in.bUseVertexPrograms && joints <= kMaxGPUSkinningJoints &&
                   3 * joints + kGPUSkinningReservedLocals < oCaps.iVPMaxLocalParameters;
    config.iBoneInfluences = bGPUSkinning ? in.pVertexSource->GetMaxSkinningWeights() : 0;
    return true;
}

// Requires a material, which is dereferenced without a test, and an oVPUConfig already filled for
// the same draw.
bool GFXDevice::SetupFPUConfig() {
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    FPUConfig& config = oFPUConfig;
    const u32 units = oCaps.iMaxTextureUnits;
    const u32 dirLights = in.aPassDirectionalLights.GetCount();
    const u32 pointLights = in.aPassPointLights.GetCount();
    const bool anyLight = dirLights + pointLights != 0;

    // Step 1 and 2: the lit colours as the overrides leave them decide whether there is anything to light.
    const GFXColor diffuse = BlendOverriddenColor(material->GetDiffuseColor(), in.cOverriddenDiffuse);
    const GFXColor specular = BlendOverriddenColor(material->GetSpecularColor(), in.cOverriddenSpecular);
    // An override that blends the diffuse colour to black switches diffuse lighting off, however
    // many lights the pass has.
    const bool diffuseOn = anyLight && LightsRGB(diffuse);
    config.bSpecular = anyLight && LightsRGB(specular);

    // Steps 3 and 4: which maps the draw has.
    const bool hasBase = in.pOverriddenBaseMap ||
                         HasFlag(material, M::kFlagBaseMapTexture | M::kFlagBaseMapClip | M::kFlagBaseRenderMap |
                                               M::kFlagBaseMapMovie) ||
                         HasFlag2(material, M::kFlag2BasePixelMap);
    // Not constant, because step 13 may still take the effect map away.
    bool hasEffect = (in.pOverriddenEffectMap ||
                      HasFlag(material, M::kFlagEffectMapTexture | M::kFlagEffectMapClip | M::kFlagEffectRenderMap) ||
                      HasFlag2(material, M::kFlag2EffectPixelMap | M::kFlag2EffectMapMovie)) &&
                     units >= 2;

    // Steps 5 to 12: lighting, fog, alpha kill and the extra maps.
    const bool perPixel =
        (diffuseOn || config.bSpecular) && HasFlag(material, M::kFlagPerPixelDynLighting) && in.bUsePerPixelLighting;
    config.bSharpLighting = perPixel && HasFlag(material, M::kFlagSharpDynLighting);
    config.bFog = in.bDrawFog && in.fDrawFogDensity > 0.0f;
    // The GL back end always has fixed-function texture stages, which test alpha themselves.
    const GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    config.bAlphaKill = !oCaps.bAlwaysTrue1 && context && context->bAlphaTest;
    // Takes at least three units, and a specular colour that survived the overrides; otherwise the
    // map would have nothing to scale.
    config.bSpecularMap = HasFlag(material, M::kFlagSpecularMapTexture | M::kFlagSpecularMapClip) && units > 2 &&
                          perPixel && config.bSpecular;
    config.bNormalMap = HasFlag(material, M::kFlagNormalMapTexture | M::kFlagNormalMapClip) && units > 2 && perPixel &&
                        in.pTangentSource;
    // Tied to the map being in use, so a leftover material flag cannot produce a second identifier
    // for the same program. The normal map's flag follows the same rule.
    config.bSpecularMapBaseUV = config.bSpecularMap && HasFlag(material, M::kFlagSpecularMapUseBaseMapUVs);
    config.bNormalMapBaseUV = config.bNormalMap && HasFlag(material, M::kFlagNormalMapUseBaseMapUVs);
    config.bEffectByBaseAlpha = hasBase && material->GetBaseMapAlphaMode() == kAlphaModeEffectByBaseAlpha;
    // Starts from the vertex side's decision, so the fragment program cannot expect light map
    // coordinates that the vertex program does not supply.
    config.bLightMap = oVPUConfig.bLightMap && in.pLightMap && in.pLightMapSource && units >= 2 && !in.bAdditivePass;

    // Step 13: without fragment programs an effect weighted by the base alpha cannot be drawn at all.
    float effectIntensity = 1.0f;
    if (config.bEffectByBaseAlpha && !in.bUseFragmentPrograms) {
        // Must happen before the effect is resolved below, so that a type needing the effect map
        // falls back to the base map alone.
        hasEffect = false;
    } else if (hasEffect) {
        effectIntensity = material->GetTextureEffectParameter(0);
        const Vector2& override = in.vOverriddenEffectIntensity;
        // The override holds the value in x and its weight in y. A material intensity of 0.8 with
        // an override of (0.2, 0.5) becomes 0.8 * 0.5 + 0.5 * 0.2 = 0.5.
        if (override.y > kNoOverrideWeight)
            effectIntensity = effectIntensity * (1.0f - override.y) + override.y * override.x;
    }
    // Step 14.
    float normalMapIntensity = 1.0f;
    const Vector2& normalOverride = in.vOverriddenNormalMapIntensity;
    // The same blend, but against a full intensity of 1: an override of (0.4, 0.5) gives 0.5 * 0.4
    // + 0.5 = 0.7.
    if (config.bNormalMap && normalOverride.y > kNoOverrideWeight)
        normalMapIntensity = normalOverride.y * normalOverride.x + (1.0f - normalOverride.y);

    // Steps 15 and 16.
    config.iTextureEffect = ResolveTextureEffect(material->GetTextureEffectType(), hasBase, hasEffect,
                                                 bVertexColorStream, in.bAdditivePass);
    // Lights are counted here just when they are evaluated per pixel. The vertex configuration
    // keeps its counts either way, so the two can differ for the same draw.
    config.iDirLightCount = perPixel ? u8(dirLights) : 0;
    config.iPointLightCount = perPixel ? u8(pointLights) : 0;
    config.bVertexColor = true;
    const GFXTexture* normalMap = config.bNormalMap ? material->GetNormalMap() : nullptr;
    // A normal map whose format has alpha is marked as two-channel; with normal mapping off the
    // pointer is null and the flag stays clear.
    config.bNormalMapTwoChannel = normalMap && FormatHasAlpha(normalMap->GetFormat());
    config.bParallax = false;
    config.bFresnelOpacity = HasFlag(material, M::kFlagFresnelOpacity);
    config.bFresnelColor = GetGFXColorAlpha(FresnelColor(material)) != 0;
    config.bFresnelInvOpacity = HasFlag(material, M::kFlagFresnelInvOpacity);
    config.bReserved27 = false;
    // The identifier records whether scaling is needed, not by how much. Draws with intensities of
    // 0.3 and 0.6 therefore share a program and differ in the floats stored below.
    config.bEffectIntensity = effectIntensity < kFullIntensity;
    config.bNormalMapIntensity = normalMapIntensity < kFullIntensity;
    config.fEffectIntensity = effectIntensity;
    config.fNormalMapIntensity = normalMapIntensity;
    return true;
}

// One directional light, two point lights and fog, with all else off, pack to 1 << 3 | 2 << 5 | 1
// << 24 = 0x01000048. A field that outgrows its bits spills into its neighbour: four directional
// lights would read as one point light.
u32 GFXDevice::GetGenericVertexProgramID(const VPUConfig& config) const {
    if (!oCaps.bVertexPrograms) return 0;
    // Producers keep every field within its bits, so no field is masked.
    u32 id = u32(config.iBoneInfluences) << kVPBoneInfluences | u32(config.iDirLightCount) << kVPDirLights |
             u32(config.iPointLightCount) << kVPPointLights | Bit(config.bVertexColor, kVPVertexColor) |
             Bit(config.bPerPixelLighting, kVPPerPixelLighting) | Bit(config.bTangentFrame, kVPTangentFrame) |
             Bit(config.bLightMap, kVPLightMap) | Bit(config.bVertexColorAlpha, kVPVertexColorAlpha) |
             Bit(config.bFog, kVPFog) | Bit(config.bHeightFog, kVPHeightFog) | Bit(config.bTexCoord1, kVPTexCoord1) |
             Bit(config.bEyeNormal, kVPEyeNormal) | Bit(config.bEyePosition, kVPEyePosition);
    for (u32 stage = 0; stage < 4; ++stage) {
        // For stage 2 the mode lands in bits 15 and 16 and the matrix flag in bit 17. A mode above
        // 3 would run into that flag. Both arrays must already describe this draw when the
        // identifier is built.
        id |= u32(config.aTexGenMode[stage]) << (kVPTexGenMode0 + 3 * stage);
        id |= Bit(config.aTexMatrix[stage], kVPTexGenMode0 + 3 * stage + 2);
    }
    return id;
}

// SetupFPUConfig sets bVertexColor for every draw, so an identifier made from its result has at
// least bit 8 set and differs from the 0 that means no fragment programs.
u32 GFXDevice::GetGenericFragmentProgramID(const FPUConfig& config) const {
    if (!oCaps.bFragmentPrograms) return 0;
    // The effect type takes the low byte unshifted, so with vertex colour and one directional
    // light the identifier is 0x500 plus the effect type.
    return u32(config.iTextureEffect) << kFPTextureEffect | u32(config.iDirLightCount) << kFPDirLights |
           u32(config.iPointLightCount) << kFPPointLights | Bit(config.bVertexColor, kFPVertexColor) |
           Bit(config.bFog, kFPFog) | Bit(config.bSpecularMap, kFPSpecularMap) |
           Bit(config.bNormalMap, kFPNormalMap) | Bit(config.bSharpLighting, kFPSharpLighting) |
           Bit(config.bSpecular, kFPSpecular) | Bit(config.bNormalMapBaseUV, kFPNormalMapBaseUV) |
           Bit(config.bSpecularMapBaseUV, kFPSpecularMapBaseUV) | Bit(config.bParallax, kFPParallax) |
           Bit(config.bLightMap, kFPLightMap) | Bit(config.bNormalMapTwoChannel, kFPNormalMapTwoChannel) |
           Bit(config.bEffectByBaseAlpha, kFPEffectByBaseAlpha) | Bit(config.bFresnelOpacity, kFPFresnelOpacity) |
           Bit(config.bFresnelColor, kFPFresnelColor) | Bit(config.bFresnelInvOpacity, kFPFresnelInvOpacity) |
           Bit(config.bReserved27, kFPReserved27) | Bit(config.bEffectIntensity, kFPEffectIntensity) |
           Bit(config.bNormalMapIntensity, kFPNormalMapIntensity) | Bit(config.bAlphaKill, kFPAlphaKill);
}

}  // namespace EngineCore
}  // namespace Veltane
