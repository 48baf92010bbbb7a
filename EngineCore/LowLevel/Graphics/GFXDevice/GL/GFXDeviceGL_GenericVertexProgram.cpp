// The generic vertex program: an ARB vertex program written from a vertex
// program identifier alone (and two capabilities), covering GPU skinning,
// transformation, per-vertex lighting or the hand-over to per-pixel lighting,
// fog and the texture coordinate sets of every unit.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXProgramTextWriter.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Texture coordinate sets a generic program writes at most.
constexpr u32 kMaxStages = 4;
// Skinning reads the bone indices and weights of at most four influences, one per component.
constexpr u32 kMaxInfluences = 4;
// The palette never holds more bones than GPU skinning accepts.
constexpr u32 kMaxPaletteBones = 64;
// Locals 0 and 1 carry the height fog; the palette starts after them.
constexpr u32 kFirstPaletteLocal = 2;

const char kComponents[kMaxInfluences] = {'x', 'y', 'z', 'w'};

// Texture coordinate generation modes.
enum TexGenMode : u32 { kTexGenNone = 0, kTexGenSphereMap = 1, kTexGenObjectLinear = 2, kTexGenEyeLinear = 3 };

// What the identifier asks of the program, decoded once.
struct VertexShape {
    u32 iInfluences;
    u32 iDirLights;
    u32 iPointLights;
    bool bVertexColor;
    bool bVertexColorAlpha;
    bool bPerPixelLighting;
    bool bTangentFrame;
    bool bLightMap;
    bool bFog;
    bool bHeightFog;
    bool bTexCoord1;
    bool bEyeNormal;
    u32 aTexGenMode[kMaxStages];
    bool aTexMatrix[kMaxStages];
    u32 iStages;  // texture units written, at most four
    // Derived.
    bool bSkinning;
    bool bLights;
    bool bEyePosition;  // the eye-space position is computed
    bool bNormal;       // the eye-space normal is computed
    bool bVertexLighting;
    bool bModelViewRows;
};

VertexShape DecodeVertexShape(u32 id, u32 textureUnits) {
    VertexShape s = {};
    // An identifier is never built with more than four influences; more would name components that do not exist.
    s.iInfluences = id & 7;
    if (s.iInfluences > kMaxInfluences) s.iInfluences = kMaxInfluences;
    s.iDirLights = (id >> 3) & 3;
    s.iPointLights = (id >> 5) & 3;
    s.bVertexColor = (id >> 7) & 1;
    s.bPerPixelLighting = (id >> 8) & 1;
    s.bTangentFrame = (id >> 21) & 1;
    s.bLightMap = (id >> 22) & 1;
    s.bVertexColorAlpha = (id >> 23) & 1;
    s.bFog = (id >> 24) & 1;
    s.bHeightFog = (id >> 25) & 1;
    s.bTexCoord1 = (id >> 26) & 1;
    s.bEyeNormal = (id >> 27) & 1;
    const bool eyePositionBit = (id >> 28) & 1;
    bool anyEyeMode = false, anyMode = false;
    for (u32 i = 0; i < kMaxStages; ++i) {
        s.aTexGenMode[i] = (id >> (9 + 3 * i)) & 3;
        s.aTexMatrix[i] = (id >> (11 + 3 * i)) & 1;
        // Every stage's mode counts here, even past the units drawn, so the shared parts stay the same.
        anyEyeMode |= s.aTexGenMode[i] == kTexGenSphereMap || s.aTexGenMode[i] == kTexGenEyeLinear;
        anyMode |= s.aTexGenMode[i] != kTexGenNone;
    }
    s.iStages = textureUnits < kMaxStages ? textureUnits : kMaxStages;
    s.bSkinning = s.iInfluences > 0;
    s.bLights = s.iDirLights + s.iPointLights > 0;
    s.bEyePosition = eyePositionBit || s.iPointLights > 0 || s.bTangentFrame || anyEyeMode;
    s.bNormal = s.bLights || anyMode || s.bEyeNormal;
    s.bVertexLighting = s.bLights && !s.bPerPixelLighting;
    s.bModelViewRows = s.bEyePosition || (s.bPerPixelLighting && s.bTangentFrame && s.bLights);
    return s;
}

// The number of bone matrices that fit in the locals left once everything else is declared.
u32 PaletteSize(const VertexShape& s, u32 maxLocals) {
    s32 budget = s.bSkinning ? s32(maxLocals) : 0;
    if (s.bModelViewRows) budget -= 4;
    if (s.bNormal) budget -= 3;
    budget -= 5;  // the model-view-projection rows and the constant
    if (s.bHeightFog) budget -= 2;
    for (u32 i = 0; i < s.iStages; ++i) {
        if (s.aTexGenMode[i] == kTexGenObjectLinear) budget -= 2;
        if (s.aTexGenMode[i] == kTexGenEyeLinear) budget -= 4;
        if (s.aTexMatrix[i]) budget -= 2;
    }
    budget -= 1;  // the emission
    if (s.bVertexLighting) budget -= 2 + 3 * s32(s.iDirLights) + 2 * s32(s.iPointLights);
    if (budget < 3 || !s.bSkinning) return 0;
    const u32 bones = u32(budget) / 3;
    return bones < kMaxPaletteBones ? bones : kMaxPaletteBones;
}

void DeclareAttributes(GFXProgramTextWriter& w, const VertexShape& s) {
    w.Add("ATTRIB aPosition = vertex.position;\n");
    w.Add("ATTRIB aNormal = vertex.normal;\n");
    if (!s.bLightMap) {
        w.Add("ATTRIB aTexCoord0 = vertex.texcoord[0];\n");
        if (s.bTexCoord1) w.Add("ATTRIB aTexCoord1 = vertex.texcoord[1];\n");
    } else {
        w.Add("ATTRIB aTexCoord0 = vertex.texcoord[1];\n");
        w.Add("ATTRIB aLmpCoord = vertex.texcoord[0];\n");
        if (s.bTexCoord1) w.Add("ATTRIB aTexCoord1 = vertex.texcoord[2];\n");
    }
    if (s.bVertexColor || s.bVertexColorAlpha) w.Add("ATTRIB aColor = vertex.color;\n");
    if (s.bSkinning) {
        w.Add("ATTRIB aWeight = vertex.attrib[1];\n");
        w.Add("ATTRIB aMatrix = vertex.attrib[5];\n");
    }
    if (s.bTangentFrame) w.Add("ATTRIB aTangent = vertex.attrib[6];\n");
}

void DeclareParameters(GFXProgramTextWriter& w, const VertexShape& s, u32 paletteSize) {
    if (s.bModelViewRows)
        for (u32 row = 0; row < 4; ++row)
            w.AddF("PARAM uVPModelViewRow%u = state.matrix.modelview.row[%u];\n", row, row);
    if (s.bNormal)
        for (u32 row = 0; row < 3; ++row)
            w.AddF("PARAM uVPModelViewITRow%u = state.matrix.modelview.invtrans.row[%u];\n", row, row);
    for (u32 row = 0; row < 4; ++row) w.AddF("PARAM uVPModelViewProjRow%u = state.matrix.mvp.row[%u];\n", row, row);
    w.Add("PARAM uVPConstant0 = { 3.0, 2.0, 1.0, 0.0 };\n");
    if (s.bHeightFog) {
        w.Add("PARAM uVPModelMatrixRow1 = program.local[0];\n");
        w.Add("PARAM uVPHeightFogParams = program.local[1];\n");
    }
    for (u32 i = 0; i < s.iStages; ++i) {
        if (s.aTexGenMode[i] == kTexGenObjectLinear) {
            w.AddF("PARAM uVPTexGen%uRow0 = state.texgen[%u].object.s ;\n", i, i);
            w.AddF("PARAM uVPTexGen%uRow1 = state.texgen[%u].object.t ;\n", i, i);
        } else if (s.aTexGenMode[i] == kTexGenEyeLinear) {
            w.AddF("PARAM uVPTexGen%uRow0 = state.texgen[%u].eye.s ;\n", i, i);
            w.AddF("PARAM uVPTexGen%uRow1 = state.texgen[%u].eye.t ;\n", i, i);
            w.AddF("PARAM uVPTexGen%uRow2 = state.texgen[%u].eye.r ;\n", i, i);
            w.AddF("PARAM uVPTexGen%uRow3 = state.texgen[%u].eye.q ;\n", i, i);
        }
        if (s.aTexMatrix[i]) {
            w.AddF("PARAM uVPTexMod%uRow0 = state.matrix.texture[%u].row[0] ;\n", i, i);
            w.AddF("PARAM uVPTexMod%uRow1 = state.matrix.texture[%u].row[1] ;\n", i, i);
        }
    }
    w.Add("PARAM uVPEmissive = state.material.emission;\n");
    if (s.bVertexLighting) {
        w.Add("PARAM uVPShininess = state.material.shininess;\n");
        w.Add("PARAM uVPSpecular = state.material.specular;\n");
        // GL lights 0 .. D-1 hold the directional lights, the point lights follow.
        for (u32 i = 0; i < s.iDirLights; ++i) {
            w.AddF("PARAM uVPLight%uDir = state.light[%u].position;\n", i, i);
            w.AddF("PARAM uVPLight%uHalf = state.light[%u].half;\n", i, i);
            w.AddF("PARAM uVPLight%uColor = state.light[%u].diffuse;\n", i, i);
        }
        for (u32 j = s.iDirLights; j < s.iDirLights + s.iPointLights; ++j) {
            w.AddF("PARAM uVPLight%uPos = state.light[%u].position;\n", j, j);
            w.AddF("PARAM uVPLight%uColor = state.light[%u].diffuse;\n", j, j);
        }
    }
    if (s.bSkinning && paletteSize > 0)
        w.AddF("PARAM mMat[] = { program.local[%u..%u] };\n", kFirstPaletteLocal, 3 * paletteSize + 1);
}

void DeclareOutputsAndTemporaries(GFXProgramTextWriter& w, const VertexShape& s) {
    w.Add("OUTPUT vColor = result.color.primary;\n");
    if (s.bFog) w.Add("OUTPUT vFogCoord = result.fogcoord;\n");
    if (!s.bPerPixelLighting) {
        if (s.bEyeNormal) w.Add("OUTPUT vNormal = result.texcoord[4];\n");
    } else if (!s.bTangentFrame) {
        w.Add("OUTPUT vNormal =  result.texcoord[4];\n");
    } else {
        w.Add("OUTPUT vNormal    = result.texcoord[4];\n");
        w.Add("OUTPUT vBitangent = result.texcoord[5];\n");
        w.Add("OUTPUT vTangent   = result.texcoord[6];\n");
    }
    for (u32 i = 0; i < s.iStages; ++i) w.AddF("OUTPUT vTexCoord%u = result.texcoord[%u];\n", i, i);
    if (s.bEyePosition) w.Add("OUTPUT vEyePos = result.texcoord[7];\n");
    for (u32 i = 1; i <= 4; ++i) w.AddF("TEMP     rTmp%u;\n", i);
    w.Add("TEMP     rObjPos;\n");
    if (s.bTangentFrame) w.Add("TEMP rTmp5;\n");
    if (s.bEyePosition) w.Add("TEMP rEyePos;\n");
    if (s.bVertexLighting && s.iPointLights > 0) w.Add("TEMP rHalf;\n");
}

// One influence applied to one attribute: the bone's three rows into `target` for the first influence (then
// weighted), through rTmp3 and accumulated by weight for the others.
void SkinAttribute(GFXProgramTextWriter& w, const char* op, const char* target, const char* attribute, u32 k) {
    const char weight = kComponents[k];
    const char* rows = k == 0 ? target : "rTmp3";
    for (u32 row = 0; row < 3; ++row)
        w.AddF("%s %s.%c,    mMat[ a0.x + %u ],   %s;\n", op, rows, kComponents[row], row, attribute);
    if (k == 0)
        w.AddF("MUL %s,      %s,            aWeight.%c;\n", target, target, weight);
    else
        w.AddF("MAD %s,    rTmp3,              aWeight.%c,     %s;\n", target, weight, target);
}

// Step 1: the object-space position, normal and tangent, skinned by the palette when asked.
void EmitObjectSpace(GFXProgramTextWriter& w, const VertexShape& s) {
    if (!s.bSkinning) {
        w.Add("MOV rObjPos, aPosition;\n");
        w.Add("MOV rTmp4,   aNormal;\n");
        if (s.bTangentFrame) w.Add("MOV rTmp5, aTangent;\n");
        return;
    }
    w.Add("ADDRESS  a0;\n");
    w.Add("MUL rTmp1,      aMatrix,               uVPConstant0.x;\n");
    // The weights are used as stored, not renormalised.
    for (u32 k = 0; k < s.iInfluences; ++k) {
        w.AddF("ARL a0.x,       rTmp1.%c;\n", kComponents[k]);
        SkinAttribute(w, "DP4", "rObjPos", "aPosition", k);
        if (s.bNormal) SkinAttribute(w, "DP3", "rTmp4", "aNormal", k);
        if (s.bTangentFrame) SkinAttribute(w, "DP3", "rTmp5", "aTangent", k);
    }
    w.Add("MOV rObjPos.w, aPosition.w;\n");
    w.Add("MOV rTmp4.w, aNormal.w;\n");
}

// target = the named rows applied to the source, one component per row.
void EmitRows(GFXProgramTextWriter& w, const char* op, const char* target, const char* rowName, u32 rowCount,
              const char* source) {
    for (u32 row = 0; row < rowCount; ++row)
        w.AddF("%s %s.%c, %s%u, %s;\n", op, target, kComponents[row], rowName, row, source);
}

void EmitNormalise(GFXProgramTextWriter& w, const char* r) {
    w.AddF("DP3 %s.w, %s,   %s;\n", r, r, r);
    w.AddF("RSQ %s.w, %s.w;\n", r, r);
    w.AddF("MUL %s,   %s,   %s.w;\n", r, r, r);
}

// Steps 2 to 7: clip position, eye position, eye normal and fog.
void EmitTransform(GFXProgramTextWriter& w, const VertexShape& s) {
    EmitRows(w, "DP4", "rTmp1", "uVPModelViewProjRow", 4, "rObjPos");
    if (s.bEyePosition) {
        EmitRows(w, "DP4", "rEyePos", "uVPModelViewRow", 4, "rObjPos");
        w.Add("MOV vEyePos, rEyePos;\n");
    }
    if (s.bNormal) {
        EmitRows(w, "DP3", "rTmp3", "uVPModelViewITRow", 3, "rTmp4");
        EmitNormalise(w, "rTmp3");
    }
    if (s.bTangentFrame && s.bSkinning) {
        EmitNormalise(w, "rTmp4");
        EmitNormalise(w, "rTmp5");
    }
    w.Add("MOV result.position, rTmp1;\n");
    if (!s.bFog) return;
    if (!s.bHeightFog) {
        // The clip-space w is the eye distance.
        w.Add("MOV vFogCoord.x,  rTmp1.w;\n");
        return;
    }
    w.Add("DP4 rTmp1.y, uVPModelMatrixRow1, rObjPos;\n");
    w.Add("ADD rTmp1.x, -rTmp1.y, uVPHeightFogParams.x;\n");
    w.Add("MAX vFogCoord.x,   rTmp1.x, uVPConstant0.w;\n");
}

void EmitDirectionalLight(GFXProgramTextWriter& w, u32 i) {
    w.AddF("DP3 rTmp4.y, rTmp3, uVPLight%uDir;\n", i);
    w.AddF("DP3 rTmp4.z, rTmp3, uVPLight%uHalf;\n", i);
    w.Add("MAX rTmp4, rTmp4, uVPConstant0.w;\n");
    w.Add("POW rTmp4.z, rTmp4.z, uVPShininess.x;\n");
    w.AddF("MUL rTmp2, rTmp4.y, uVPLight%uColor;\n", i);
    w.Add("MAD rTmp4, rTmp4.z, uVPSpecular, rTmp2;\n");
    w.Add("ADD rTmp1, rTmp1, rTmp4;\n");
}

// A point light fades as max(1 - (d w)^2, 0), w being the attenuation the device passes in the diffuse alpha.
void EmitPointLight(GFXProgramTextWriter& w, u32 j) {
    w.AddF("SUB rTmp4, uVPLight%uPos, rEyePos;\n", j);
    w.Add("DP3 rTmp2.w, rTmp4,   rTmp4;\n");
    w.Add("RSQ rTmp2.w, rTmp2.w;\n");
    w.Add("MUL rTmp4,   rTmp4,   rTmp2.w;\n");
    w.Add("RCP rTmp2.w, rTmp2.w;\n");
    w.AddF("MUL rTmp2.z, rTmp2.w, uVPLight%uColor.w;\n", j);
    w.Add("MAD rTmp2.z, -rTmp2.z, rTmp2.z, uVPConstant0.z;\n");
    w.Add("MAX rTmp2.z, rTmp2.z, uVPConstant0.w;\n");
    w.Add("DP3 rHalf.w, rEyePos, rEyePos;\n");
    w.Add("RSQ rHalf.w, rHalf.w;\n");
    w.Add("MAD rHalf,  -rEyePos, rHalf.w, rTmp4;\n");
    w.Add("DP3 rHalf.w, rHalf,   rHalf;\n");
    w.Add("RSQ rHalf.w, rHalf.w;\n");
    w.Add("MUL rHalf,   rHalf,   rHalf.w;\n");
    w.Add("DP3 rTmp4.y, rTmp3, rTmp4;\n");
    w.Add("DP3 rTmp4.z, rTmp3, rHalf;\n");
    w.Add("MAX rTmp4, rTmp4, uVPConstant0.w;\n");
    w.Add("POW rTmp4.z, rTmp4.z, uVPShininess.x;\n");
    w.Add("MUL rTmp4, rTmp4, rTmp2.z;\n");
    w.AddF("MUL rTmp2, rTmp4.y, uVPLight%uColor;\n", j);
    w.Add("MAD rTmp4, rTmp4.z, uVPSpecular, rTmp2;\n");
    w.Add("ADD rTmp1, rTmp1, rTmp4;\n");
}

// The tangent frame in eye space. vNormal carries the tangent and vTangent the normal: the fragment program
// reads them under the same names, so its three dot products come out along tangent, bitangent and normal.
void EmitTangentFrame(GFXProgramTextWriter& w) {
    w.Add("XPD rTmp2, rTmp5, rTmp4;\n");
    w.Add("MUL rTmp2, rTmp2, aTangent.w;\n");
    EmitRows(w, "DP3", "vNormal", "uVPModelViewRow", 3, "rTmp5");
    EmitRows(w, "DP3", "vBitangent", "uVPModelViewRow", 3, "rTmp2");
    EmitRows(w, "DP3", "vTangent", "uVPModelViewRow", 3, "rTmp4");
}

// Step 8: the output colour, lit per vertex or handed on unlit.
void EmitColour(GFXProgramTextWriter& w, const VertexShape& s) {
    const char* base = s.bVertexColor ? "aColor" : "uVPEmissive";
    if (!s.bLights) {
        if (s.bEyeNormal) w.Add("MOV vNormal, rTmp3;\n");
        w.AddF("MOV vColor,   %s;\n", base);
        w.Add(s.bVertexColorAlpha ? "MOV vColor.w, aColor.w;\n" : "MOV vColor.w, uVPConstant0.z;\n");
        return;
    }
    w.AddF("MOV rTmp1, %s;\n", base);
    if (s.bVertexLighting) {
        // No ambient term here: the colour is the base plus the diffuse and specular sums, unclamped.
        if (s.bEyeNormal) w.Add("MOV vNormal, rTmp3;\n");
        for (u32 i = 0; i < s.iDirLights; ++i) EmitDirectionalLight(w, i);
        for (u32 j = s.iDirLights; j < s.iDirLights + s.iPointLights; ++j) EmitPointLight(w, j);
    } else if (!s.bTangentFrame) {
        w.Add("MOV vNormal, rTmp3;\n");
    } else {
        EmitTangentFrame(w);
    }
    w.Add(s.bVertexColorAlpha ? "MOV rTmp1.w, aColor.w;\n" : "MOV rTmp1.w, uVPConstant0.z;\n");
    w.Add("MOV vColor, rTmp1;\n");
}

// The stage's coordinates through the first two rows of its texture matrix.
void EmitTexMatrix(GFXProgramTextWriter& w, u32 i, const char* source) {
    w.AddF("DP4 vTexCoord%u.x, %s, uVPTexMod%uRow0;\n", i, source, i);
    w.AddF("DP4 vTexCoord%u.y, %s, uVPTexMod%uRow1;\n", i, source, i);
}

// The classic sphere map of the reflected eye vector: s,t = 0.5 + r.xy / (2 |r + (0, 0, 1)|).
void EmitSphereMap(GFXProgramTextWriter& w) {
    w.Add("DP3 rTmp4.w, rEyePos, rEyePos;\n");
    w.Add("RSQ rTmp4.w, rTmp4.w;\n");
    w.Add("MUL rTmp4, rEyePos, rTmp4.w;\n");
    w.Add("DP3 rTmp4.w, -rTmp4, rTmp3 ;\n");
    w.Add("MUL rTmp4.w, rTmp4.w, uVPConstant0.y;\n");
    w.Add("MAD rTmp4,   rTmp4.w, rTmp3, rTmp4;\n");
    w.Add("ADD rTmp4,   rTmp4, uVPConstant0.wwzw;\n");
    w.Add("DP3 rTmp4.w, rTmp4, rTmp4;\n");
    w.Add("RSQ rTmp4.w, rTmp4.w;\n");
    w.Add("RCP rTmp2,    uVPConstant0.y;\n");
    w.Add("MUL rTmp4.xy, rTmp4, rTmp2;\n");
    w.Add("MAD rTmp4.xy, rTmp4.w, rTmp4, rTmp2;\n");
    w.Add("MOV rTmp4.zw, uVPConstant0.wzwz;\n");
}

// Step 9: every texture coordinate set the units read.
void EmitTexCoords(GFXProgramTextWriter& w, const VertexShape& s) {
    for (u32 i = 0; i < s.iStages; ++i) {
        switch (s.aTexGenMode[i]) {
            case kTexGenNone: {
                // With a lightmap the mesh's sets move up one unit behind the lightmap's.
                const u32 secondSetStage = s.bLightMap ? 2 : 1;
                const char* source = "aTexCoord0";
                if (i == 0 && s.bLightMap)
                    source = "aLmpCoord";
                else if (i == secondSetStage && s.bTexCoord1)
                    source = "aTexCoord1";
                w.AddF("MOV vTexCoord%u, %s;\n", i, source);
                if (s.aTexMatrix[i]) EmitTexMatrix(w, i, source);
                continue;
            }
            case kTexGenSphereMap:
                EmitSphereMap(w);
                break;
            case kTexGenObjectLinear:
                w.Add("MOV rTmp4, uVPConstant0.wwwz;\n");
                for (u32 row = 0; row < 2; ++row)
                    w.AddF("DP4 rTmp4.%c, uVPTexGen%uRow%u, rObjPos;\n", kComponents[row], i, row);
                break;
            default:
                for (u32 row = 0; row < 4; ++row)
                    w.AddF("DP4 rTmp4.%c, uVPTexGen%uRow%u, rEyePos;\n", kComponents[row], i, row);
                break;
        }
        w.AddF("MOV vTexCoord%u, rTmp4;\n", i);
        if (s.aTexMatrix[i]) EmitTexMatrix(w, i, "rTmp4");
    }
}

}  // namespace

const char* GFXDevice::GenGenericProgramString_ARBVP(u32 identifier, u16* paletteSize) const {
    const VertexShape shape = DecodeVertexShape(identifier, oCaps.iMaxTextureUnits);
    const u32 bones = PaletteSize(shape, oCaps.iVPMaxLocalParameters);
    if (paletteSize) *paletteSize = u16(bones);

    GFXProgramTextWriter w(oVertexProgramText);
    w.Add("!!ARBvp1.0\n");
    DeclareAttributes(w, shape);
    DeclareParameters(w, shape, bones);
    DeclareOutputsAndTemporaries(w, shape);
    EmitObjectSpace(w, shape);
    EmitTransform(w, shape);
    EmitColour(w, shape);
    EmitTexCoords(w, shape);
    w.Add("END");
    return w.Finish();
}

}  // namespace EngineCore
}  // namespace Veltane
