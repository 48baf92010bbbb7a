// The generic fragment program: an ARB fragment program written from a
// fragment program identifier alone, combining base and effect maps by the
// texture effect, adding the lightmap, lighting per pixel with optional
// normal and specular maps, and applying the Fresnel colour and opacity.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXProgramTextWriter.h"

#include <cstdio>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDevice D;

// Local parameters the fragment pipeline fills.
constexpr u32 kFirstLightLocal = 5;

// What the identifier asks of the program, decoded once.
struct FragmentShape {
    u32 iEffect;
    u32 iDirLights;
    u32 iPointLights;
    bool bVertexColor;
    bool bFog;
    bool bSpecularMap;
    bool bNormalMap;
    bool bSharpLighting;
    bool bSpecular;
    bool bNormalMapBaseUV;
    bool bSpecularMapBaseUV;
    bool bLightMap;
    bool bNormalMapTwoChannel;
    bool bEffectByBaseAlpha;
    bool bFresnelOpacity;
    bool bFresnelInvOpacity;
    bool bEffectIntensity;
    bool bNormalMapIntensity;
    bool bAlphaKill;
    // Derived.
    bool bLights;
    bool bFresnel;
    bool bOverlay;
    bool bBurst;
    bool bTangentSpace;  // lights read through a normal map, in tangent space
    u32 iBaseUnit;
    u32 iEffectUnit;
};

FragmentShape DecodeFragmentShape(u32 id) {
    FragmentShape s = {};
    s.iEffect = id & 0xFF;
    s.bVertexColor = (id >> 8) & 1;
    s.bFog = (id >> 9) & 1;
    s.iDirLights = (id >> 10) & 3;
    s.iPointLights = (id >> 12) & 3;
    s.bSpecularMap = (id >> 14) & 1;
    s.bNormalMap = (id >> 15) & 1;
    s.bSharpLighting = (id >> 16) & 1;
    s.bSpecular = (id >> 17) & 1;
    s.bNormalMapBaseUV = (id >> 18) & 1;
    s.bSpecularMapBaseUV = (id >> 19) & 1;
    s.bLightMap = (id >> 21) & 1;
    s.bNormalMapTwoChannel = (id >> 22) & 1;
    s.bEffectByBaseAlpha = (id >> 23) & 1;
    s.bFresnelOpacity = (id >> 24) & 1;
    s.bFresnelInvOpacity = (id >> 26) & 1;
    s.bEffectIntensity = (id >> 28) & 1;
    s.bNormalMapIntensity = (id >> 29) & 1;
    s.bAlphaKill = (id >> 30) & 1;
    s.bLights = s.iDirLights + s.iPointLights > 0;
    s.bFresnel = (id >> 24) & 0xF;
    s.bOverlay = s.iEffect == D::kTextureEffectOverlay;
    s.bBurst = s.iEffect == D::kTextureEffectBurst;
    s.bTangentSpace = s.bLights && s.bNormalMap;
    // The lightmap takes unit 0 and pushes the maps up; distortion reads its effect on the base unit.
    s.iBaseUnit = s.bLightMap ? 1 : 0;
    s.iEffectUnit = s.iBaseUnit + 1;
    return s;
}

// The first unit after the surface maps.
u32 FirstFreeUnit(const FragmentShape& s) {
    if (s.iEffect == D::kTextureEffectNone || s.iEffect > D::kTextureEffectLast) return s.iBaseUnit;
    if (s.iEffect == D::kTextureEffectBaseOnly) return s.iBaseUnit + 1;
    return s.iBaseUnit + 2;
}

void EmitNormaliseFrameVector(GFXProgramTextWriter& w, const char* r, const char* v) {
    char target[32];
    std::snprintf(target, sizeof(target), "%s.w,", r);
    char source[32];
    std::snprintf(source, sizeof(source), "%s,", v);
    char scaled[32];
    std::snprintf(scaled, sizeof(scaled), "%s,", r);
    w.AddF("DP3 %-14s%-16s%s;\n", target, source, v);
    w.AddF("RSQ %-14s%s.w;\n", target, r);
    w.AddF("MUL %-14s%-16s%s.w;\n", scaled, source, r);
}

// Steps 1 to 5: header, constants, temporaries and the interpolated inputs.
void EmitDeclarations(GFXProgramTextWriter& w, const FragmentShape& s) {
    w.Add("!!ARBfp1.0\n");
    w.Add("OPTION ARB_precision_hint_fastest;\n");
    // GL applies the exponential fog after the program, with the fixed-function fog state.
    if (s.bFog) w.Add("OPTION ARB_fog_exp;\n");
    w.Add("PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };\n");
    w.Add("PARAM  uFPEffectParams = program.local[1];\n");
    w.Add("PARAM  uFPAmbient   = program.local[0];\n");
    w.Add("TEMP   rOut0;\n");
    w.Add("TEMP   rTmp0;\n");
    w.Add("TEMP   rBaseUV;\n");
    w.Add("ATTRIB vColor = fragment.color.primary;\n");
    if (s.bLights) {
        if (s.iPointLights > 0) w.Add("ATTRIB vEyePos = fragment.texcoord[7];\n");
        w.Add("TEMP   rHalf;\n");
        if (s.bNormalMap) {
            w.Add("TEMP   rNormal;\n");
            w.Add("TEMP   rBitangent;\n");
            w.Add("TEMP   rTangent;\n");
            // The vertex program puts the tangent in vNormal and the normal in vTangent; the names are labels.
            w.Add("ATTRIB vNormal    = fragment.texcoord[4];\n");
            w.Add("ATTRIB vBitangent = fragment.texcoord[5];\n");
            w.Add("ATTRIB vTangent   = fragment.texcoord[6];\n");
            EmitNormaliseFrameVector(w, "rNormal", "vNormal");
            EmitNormaliseFrameVector(w, "rBitangent", "vBitangent");
            EmitNormaliseFrameVector(w, "rTangent", "vTangent");
        }
    }
    if (s.bLightMap) {
        w.Add("TEMP rLightMap;\n");
        w.AddF("TEX  rLightMap, fragment.texcoord[%u], texture[%u], 2D;\n", 0u, 0u);
    }
    if (s.bBurst) w.Add("TEMP rBurstMap;\n");
    if (s.bOverlay) w.Add("TEMP rOverlayMap;\n");
}

void SampleBase(GFXProgramTextWriter& w, const FragmentShape& s) {
    w.AddF("MOV  rBaseUV, fragment.texcoord[%u];\n", s.iBaseUnit);
    w.AddF("TXP  rOut0, rBaseUV, texture[%u], 2D;\n", s.iBaseUnit);
}

void SampleEffect(GFXProgramTextWriter& w, const FragmentShape& s) {
    w.AddF("TXP  rTmp0, fragment.texcoord[%u], texture[%u], 2D;\n", s.iEffectUnit, s.iEffectUnit);
}

// The effect weighted by the base alpha and by its intensity, each fading toward `neutral`.
void WeightEffectByLerp(GFXProgramTextWriter& w, const FragmentShape& s, const char* neutral) {
    if (s.bEffectByBaseAlpha) w.AddF("LRP rTmp0, rOut0.w, rTmp0, %s;\n", neutral);
    if (s.bEffectIntensity) w.AddF("LRP rTmp0, uFPEffectParams.x, rTmp0, %s;\n", neutral);
}

// Step 6: the surface colour rOut0 by texture effect.
void EmitSurface(GFXProgramTextWriter& w, const FragmentShape& s) {
    switch (s.iEffect) {
        case D::kTextureEffectBaseOnly:
            SampleBase(w, s);
            return;
        case D::kTextureEffectModulate:
            SampleBase(w, s);
            SampleEffect(w, s);
            // The effect fades to white where the base alpha is 0.
            WeightEffectByLerp(w, s, "uFPConstant1.w");
            w.Add("MUL  rOut0.rgb, rOut0, rTmp0;\n");
            return;
        case D::kTextureEffectVertexAlphaBlend:
            SampleBase(w, s);
            SampleEffect(w, s);
            WeightEffectByLerp(w, s, "rOut0");
            // The base where the vertex alpha is 1, the effect where it is 0.
            w.Add("LRP  rOut0.rgb, vColor.a, rOut0, rTmp0;\n");
            return;
        case D::kTextureEffectDecal:
            SampleBase(w, s);
            SampleEffect(w, s);
            if (s.bEffectByBaseAlpha) w.Add("MUL rTmp0.a, rOut0.w, rTmp0.w;\n");
            if (s.bEffectIntensity) w.Add("MUL rTmp0.a, uFPEffectParams.x, rTmp0.w;\n");
            w.Add("LRP  rOut0.rgb, rTmp0.a, rTmp0, rOut0;\n");
            return;
        case D::kTextureEffectDistortion:
            // The pipeline binds the effect map on the base unit: the base map is read at coordinates offset by
            // the difference of the effect map's channels.
            w.AddF("TEX  rOut0, fragment.texcoord[%u], texture[%u], 2D;\n", s.iBaseUnit, s.iBaseUnit);
            w.Add("ADD  rBaseUV, rOut0.xyzw, -rOut0.yxzw;\n");
            w.AddF("MAD  rBaseUV, rBaseUV, uFPEffectParams.xyzz, fragment.texcoord[%u];\n", s.iEffectUnit);
            w.AddF("TXP  rOut0, rBaseUV, texture[%u], 2D;\n", s.iEffectUnit);
            return;
        case D::kTextureEffectAdd:
            SampleBase(w, s);
            SampleEffect(w, s);
            if (!s.bEffectByBaseAlpha) {
                w.Add(s.bEffectIntensity ? "MAD rOut0.rgb, rTmp0, uFPEffectParams.x, rOut0;\n"
                                         : "ADD rOut0.rgb, rTmp0, rOut0;\n");
                return;
            }
            if (s.bEffectIntensity) w.Add("MUL rOut0.a, rOut0.w, uFPEffectParams.x;\n");
            w.Add("MAD rOut0.rgb, rOut0.w, rTmp0, rOut0;\n");
            return;
        case D::kTextureEffectBurst:
            SampleBase(w, s);
            w.AddF("TXP  rBurstMap, fragment.texcoord[%u], texture[%u], 2D;\n", s.iEffectUnit, s.iEffectUnit);
            return;
        case D::kTextureEffectAlphaModulate:
            SampleBase(w, s);
            SampleEffect(w, s);
            WeightEffectByLerp(w, s, "uFPConstant1.w");
            w.Add("MUL  rOut0.a, rOut0.w, rTmp0.w;\n");
            return;
        case D::kTextureEffectOverlay:
            SampleBase(w, s);
            w.AddF("TXP  rOverlayMap, fragment.texcoord[%u], texture[%u], 2D;\n", s.iEffectUnit, s.iEffectUnit);
            w.Add("MUL  rOut0.a, rOut0.w, rOverlayMap.w;\n");
            return;
        default:
            // No base map: white.
            w.AddF("MOV  rBaseUV, fragment.texcoord[%u];\n", s.iBaseUnit);
            w.Add("MOV  rOut0, uFPConstant1.w;\n");
            return;
    }
}

// Step 7: the normal the lights and the Fresnel term read; in tangent space from a normal map, else in eye space.
void EmitNormal(GFXProgramTextWriter& w, const FragmentShape& s, u32& unit) {
    w.Add("TEMP rEyeSpaceNormal;\n");
    if (s.bTangentSpace) {
        if (s.bNormalMapBaseUV)
            w.AddF("TEX rEyeSpaceNormal, rBaseUV, texture[%u], 2D;\n", unit);
        else
            w.AddF("TEX rEyeSpaceNormal, fragment.texcoord[%u], texture[%u], 2D;\n", unit, unit);
        if (!s.bNormalMapTwoChannel) {
            w.Add("MAD rEyeSpaceNormal, rEyeSpaceNormal, uFPConstant1.x, -uFPConstant1.w;\n");
        } else {
            // x in alpha, y in green; z = sqrt(1 - x^2 - y^2).
            w.Add("MAD rEyeSpaceNormal, rEyeSpaceNormal.wyzz, uFPConstant1.x, -uFPConstant1.w;\n");
            w.Add("MAD    rEyeSpaceNormal.z, -rEyeSpaceNormal.x, rEyeSpaceNormal.x, uFPConstant1.w;\n");
            w.Add("MAD    rEyeSpaceNormal.z, -rEyeSpaceNormal.y, rEyeSpaceNormal.y, rEyeSpaceNormal.z;\n");
            w.Add("RSQ    rEyeSpaceNormal.z, rEyeSpaceNormal.z;\n");
            w.Add("RCP    rEyeSpaceNormal.z, rEyeSpaceNormal.z;\n");
        }
        if (s.bNormalMapIntensity)
            w.Add("LRP rEyeSpaceNormal, uFPEffectParams.w, rEyeSpaceNormal, uFPConstant1.zzwz;\n");
        ++unit;
    } else {
        w.Add("ATTRIB vNormal = fragment.texcoord[4];\n");
        w.Add("MOV rEyeSpaceNormal, vNormal;\n");
    }
    w.Add("DP3 rEyeSpaceNormal.w,  rEyeSpaceNormal, rEyeSpaceNormal;\n");
    w.Add("RSQ rEyeSpaceNormal.w,  rEyeSpaceNormal.w;\n");
    w.Add("MUL rEyeSpaceNormal,    rEyeSpaceNormal, rEyeSpaceNormal.w;\n");
}

// Brings an eye-space vector into tangent space.
void EmitToTangentSpace(GFXProgramTextWriter& w, const char* target, const char* vector) {
    w.AddF("DP3 %s.x, rNormal,    %s;\n", target, vector);
    w.AddF("DP3 %s.y, rBitangent, %s;\n", target, vector);
    w.AddF("DP3 %s.z, rTangent,   %s;\n", target, vector);
}

// Step 8: Fresnel = (1 - n.v)^2, the view direction taken as (0.01, 0.01, 1.0).
void EmitFresnelTerm(GFXProgramTextWriter& w, const FragmentShape& s) {
    w.Add("TEMP rFresnelTerm;\n");
    if (s.bTangentSpace) {
        EmitToTangentSpace(w, "rTmp0", "uFPConstant1.zzwz");
        w.Add("DP3_SAT rFresnelTerm.x, rEyeSpaceNormal, rTmp0;\n");
    } else {
        w.Add("DP3_SAT rFresnelTerm.x, rEyeSpaceNormal, uFPConstant1.zzww;\n");
    }
    w.Add("ADD rFresnelTerm.x, uFPConstant1.w, -rFresnelTerm.x;\n");
    w.Add("POW rFresnelTerm.x, rFresnelTerm.x, uFPConstant1.x;\n");
}

void EmitSpecularPower(GFXProgramTextWriter& w) { w.Add("POW     rTmp0.z, rTmp0.z, uFPSpecular.w;\n"); }

void EmitDirectionalFactors(GFXProgramTextWriter& w, const FragmentShape& s, u32 i) {
    const u32 local = kFirstLightLocal + 3 * i;
    w.AddF("PARAM  uFPLight%uDir  = program.local[%u];\n", i, local);
    if (s.bSpecular) w.AddF("PARAM  uFPLight%uHalf = program.local[%u];\n", i, local + 1);
    if (!s.bTangentSpace) {
        w.AddF("DP3_SAT rTmp0.y, rEyeSpaceNormal, uFPLight%uDir;\n", i);
        if (s.bSpecular) {
            w.AddF("DP3_SAT rTmp0.z, rEyeSpaceNormal, uFPLight%uHalf;\n", i);
            EmitSpecularPower(w);
        }
        return;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "uFPLight%uDir", i);
    EmitToTangentSpace(w, "rTmp0", name);
    if (s.bSpecular) {
        std::snprintf(name, sizeof(name), "uFPLight%uHalf", i);
        EmitToTangentSpace(w, "rHalf", name);
    }
    w.Add("DP3_SAT rTmp0.y, rEyeSpaceNormal, rTmp0;\n");
    if (s.bSpecular) {
        w.Add("DP3_SAT rTmp0.z, rEyeSpaceNormal, rHalf;\n");
        EmitSpecularPower(w);
    }
}

// Both factors of a point light fade by clamp(1 - (d w)^2, 0, 1), w being its attenuation factor.
void EmitPointFactors(GFXProgramTextWriter& w, const FragmentShape& s, u32 n, u32 local) {
    w.AddF("PARAM  uFPLight%uPos  = program.local[%u];\n", n, local);
    w.AddF("SUB rTmp4,   uFPLight%uPos, vEyePos;\n", n);
    w.Add("DP3 rTmp4.w, rTmp4,       rTmp4;\n");
    w.Add("RSQ rTmp4.w, rTmp4.w;\n");
    w.Add("MUL rTmp1,   rTmp4,       rTmp4.w;\n");
    if (!s.bTangentSpace) {
        if (s.bSpecular) {
            w.Add("DP3 rHalf.w, vEyePos, vEyePos;\n");
            w.Add("RSQ rHalf.w, rHalf.w;\n");
            w.Add("MAD rHalf,  -vEyePos,     rHalf.w, rTmp1;\n");
            w.Add("DP3 rHalf.w, rHalf,       rHalf;\n");
            w.Add("RSQ rHalf.w, rHalf.w;\n");
            w.Add("MUL rHalf,   rHalf,       rHalf.w;\n");
        }
        w.Add("DP3_SAT rTmp0.y, rEyeSpaceNormal, rTmp1;\n");
    } else {
        EmitToTangentSpace(w, "rTmp0", "rTmp1");
        if (s.bSpecular) {
            // The half vector is built in eye space, then brought into tangent space.
            w.Add("DP3 rHalf.w, vEyePos, vEyePos;\n");
            w.Add("RSQ rHalf.w, rHalf.w;\n");
            w.Add("MAD rTmp1,  -vEyePos,     rHalf.w, rTmp1;\n");
            w.Add("DP3 rTmp1.w, rTmp1,       rTmp1;\n");
            w.Add("RSQ rTmp1.w, rTmp1.w;\n");
            w.Add("MUL rTmp1,   rTmp1,       rTmp1.w;\n");
            EmitToTangentSpace(w, "rHalf", "rTmp1");
        }
        w.Add("DP3_SAT rTmp0.y, rEyeSpaceNormal, rTmp0;\n");
    }
    if (s.bSpecular) {
        w.Add("DP3_SAT rTmp0.z, rEyeSpaceNormal, rHalf;\n");
        EmitSpecularPower(w);
    }
    w.Add("RCP rTmp4.w, rTmp4.w;\n");
    w.AddF("MUL rTmp4.w, rTmp4.w, uFPLight%uPos.w;\n", n);
    w.Add("MAD_SAT rTmp4.w, -rTmp4.w, rTmp4.w, uFPConstant1.w;\n");
    w.Add("MUL rTmp0, rTmp0, rTmp4.w;\n");
}

// A light's colour times its diffuse factor, and its specular term (not tinted by the light), into the sum.
void AccumulateLight(GFXProgramTextWriter& w, const FragmentShape& s, u32 n, u32 colourLocal) {
    if (s.bSharpLighting) {
        w.Add("SGE rTmp0.y, rTmp0.y, uFPConstant1.z;\n");
        if (s.bSpecular) w.Add("SGE rTmp0.z, rTmp0.z, uFPConstant1.z;\n");
    }
    w.AddF("PARAM  uFPLight%uColor = program.local[%u];\n", n, colourLocal);
    w.AddF("MUL rTmp1, uFPLight%uColor, rTmp0.y;\n", n);
    if (!s.bSpecular) {
        w.Add("ADD_SAT rTmp2.rgb, rTmp1, rTmp2;\n");
    } else if (!s.bSpecularMap) {
        w.Add("MAD_SAT rTmp0.rgb, rTmp0.z, uFPSpecular, rTmp1;\n");
        w.Add("ADD_SAT rTmp2.rgb, rTmp0, rTmp2;\n");
    } else {
        w.Add("ADD_SAT rTmp2.rgb, rTmp1, rTmp2;\n");
        w.Add("MUL     rTmp1.rgb, rSpecularMap, uFPSpecular;\n");
        w.Add("MAD_SAT rTmp2.rgb, rTmp0.z, rTmp1, rTmp2;\n");
    }
}

// Step 9: the light sum, started from the ambient term, multiplies the surface colour.
void EmitLighting(GFXProgramTextWriter& w, const FragmentShape& s, u32 unit) {
    w.Add("TEMP   rTmp1;\n");
    w.Add("TEMP   rTmp2;\n");
    w.Add("PARAM  uFPSpecular  = program.local[3];\n");
    if (s.iPointLights > 0) w.Add("TEMP   rTmp4;\n");
    if (s.bSpecularMap) {
        w.Add("TEMP rSpecularMap;\n");
        if (s.bSpecularMapBaseUV)
            w.AddF("TEX  rSpecularMap, rBaseUV, texture[%u], 2D;\n", unit);
        else
            w.AddF("TEX  rSpecularMap, fragment.texcoord[%u], texture[%u], 2D;\n", unit, unit);
    }
    w.Add(s.bVertexColor ? "ADD rTmp2.rgb, uFPAmbient, vColor;\n" : "MOV rTmp2.rgb, uFPAmbient;\n");
    for (u32 i = 0; i < s.iDirLights; ++i) {
        EmitDirectionalFactors(w, s, i);
        AccumulateLight(w, s, i, kFirstLightLocal + 3 * i + 2);
    }
    // Point lights are named after the directional ones and take two locals each.
    const u32 firstPointLocal = kFirstLightLocal + 3 * s.iDirLights;
    for (u32 j = 0; j < s.iPointLights; ++j) {
        const u32 n = s.iDirLights + j;
        EmitPointFactors(w, s, n, firstPointLocal + 2 * j);
        AccumulateLight(w, s, n, firstPointLocal + 2 * j + 1);
    }
    if (s.bLightMap) w.Add("ADD_SAT rTmp2.rgb, rTmp2, rLightMap;\n");
    w.Add("MUL rOut0.rgb, rOut0, rTmp2;\n");
}

// Step 10.
void EmitUnlit(GFXProgramTextWriter& w, const FragmentShape& s) {
    if (s.bVertexColor) {
        w.Add("ADD rTmp0.rgb, vColor, uFPAmbient;\n");
        if (s.bLightMap) w.Add("ADD_SAT rTmp0.rgb, rTmp0, rLightMap;\n");
        w.Add("MUL rOut0.rgb, rOut0, rTmp0;\n");
    } else if (s.bLightMap) {
        w.Add("ADD_SAT rTmp0.rgb, uFPAmbient, rLightMap;\n");
        w.Add("MUL rOut0.rgb, rOut0, rTmp0;\n");
    } else {
        w.Add("MUL rOut0.rgb, rOut0, uFPAmbient;\n");
    }
}

// Step 11.
void EmitFresnelColour(GFXProgramTextWriter& w) {
    w.Add("PARAM uFPFresnel = program.local[4];\n");
    w.Add("MUL rTmp0.x, rFresnelTerm.x, uFPFresnel.w;\n");
    w.Add("LRP rOut0.rgb, rTmp0.x, uFPFresnel, rOut0;\n");
}

// Step 12: the burst map is added after lighting, a glow.
void EmitBurst(GFXProgramTextWriter& w, const FragmentShape& s) {
    if (s.bEffectByBaseAlpha) {
        if (s.bEffectIntensity) w.Add("MUL rOut0.a, rOut0.w, uFPEffectParams.x;\n");
        w.Add("MAD_SAT rOut0.rgb, rOut0.w, rBurstMap, rOut0;\n");
        return;
    }
    w.Add(s.bEffectIntensity ? "MAD_SAT rOut0.rgb, uFPEffectParams.x, rBurstMap, rOut0;\n"
                             : "ADD_SAT rOut0.rgb, rBurstMap, rOut0;\n");
}

// Step 13: the output alpha from the texture's alpha or from the opacity alone (when the base alpha weighted
// the effect), moved by the Fresnel term. The inverse mode wins when both Fresnel bits are set, which is how
// the material stores it. With an overlay the alpha also lands in rOut0.a for the final blend.
void EmitAlpha(GFXProgramTextWriter& w, const FragmentShape& s) {
    const char* out = s.bOverlay ? "rOut0.a" : "result.color.a";
    if (!s.bEffectByBaseAlpha) {
        if (!s.bFresnelInvOpacity && !s.bFresnelOpacity) {
            w.AddF("MUL_SAT %s, rOut0.a, uFPAmbient.a;\n", out);
        } else {
            w.Add("MUL_SAT rOut0.a, rOut0.a, uFPAmbient.a;\n");
            w.AddF(s.bFresnelInvOpacity ? "LRP %s, rFresnelTerm.x, uFPConstant1.z, rOut0.a;\n"
                                        : "LRP %s, rFresnelTerm.x, rOut0.a, uFPConstant1.z;\n",
                   out);
        }
    } else if (s.bFresnelInvOpacity) {
        w.AddF("LRP %s, rFresnelTerm.x, uFPConstant1.z, uFPAmbient.a;\n", out);
    } else if (s.bFresnelOpacity) {
        w.AddF("LRP %s, rFresnelTerm.x, uFPAmbient.a, uFPConstant1.z;\n", out);
    } else {
        if (s.bOverlay) w.Add("MOV rOut0.a, uFPAmbient.a;\n");
        w.Add("MOV result.color.a, uFPAmbient.a;\n");
        return;
    }
    if (s.bOverlay) w.Add("MOV result.color.a, rOut0.a;\n");
}

// Steps 14 and 15: the lit colour is doubled and clamped; an overlay shows where the base alpha is 0.
void EmitFinalColour(GFXProgramTextWriter& w, const FragmentShape& s) {
    // No GL back end sets the alpha kill bit: GL tests alpha itself.
    if (s.bAlphaKill) w.Add("KIL result.color.a;\n");
    if (!s.bOverlay) {
        w.Add("MUL_SAT result.color.rgb, rOut0, uFPConstant1.x;\n");
        return;
    }
    w.Add("MUL_SAT rOut0.rgb, rOut0, uFPConstant1.x;\n");
    w.Add("LRP  result.color.rgb, rOut0.a, rOut0, rOverlayMap;\n");
}

}  // namespace

const char* GFXDevice::GenGenericProgramString_ARBFP(u32 identifier) const {
    const FragmentShape shape = DecodeFragmentShape(identifier);
    u32 unit = FirstFreeUnit(shape);

    GFXProgramTextWriter w(oFragmentProgramText);
    EmitDeclarations(w, shape);
    EmitSurface(w, shape);
    if (shape.bFresnel || shape.bLights) EmitNormal(w, shape, unit);
    if (shape.bFresnel) EmitFresnelTerm(w, shape);
    if (shape.bLights)
        EmitLighting(w, shape, unit);
    else
        EmitUnlit(w, shape);
    if (shape.bFresnel) EmitFresnelColour(w);
    if (shape.bBurst) EmitBurst(w, shape);
    EmitAlpha(w, shape);
    EmitFinalColour(w, shape);
    w.Add("END");
    return w.Finish();
}

}  // namespace EngineCore
}  // namespace Veltane
