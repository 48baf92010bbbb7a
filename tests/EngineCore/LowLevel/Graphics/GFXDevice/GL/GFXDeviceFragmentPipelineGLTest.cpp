// The fragment stage of a pass: texture combiner chains by effect type and
// driver, with their fall-backs, and the program path's texture units and
// parameters.
#include "GFXDevicePipelineGLTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;
using namespace Veltane::Testing;

namespace {

typedef GFXDeviceContext Ctx;

// Each test starts with three textures of its own, set as the material's base and effect maps and
// as the device's lightmap, so a handle found on a stage names the map. Tests then set
// capabilities and pass settings by hand, call SetupFPU_FFP or SetupFPU_PFP, and read the stages
// back from the context.
class FragmentPipelineGLTest : public PipelineGLTest {
protected:
    void SetUp() override {
        PipelineGLTest::SetUp();
        pBase = MakeTexture(8, 1);
        pEffect = MakeTexture(8, 1);
        pLight = MakeTexture(8, 1);
        pMaterial->SetBaseMap(pBase);
        pMaterial->SetEffectMap(pEffect);
        oDevice.SetLightMap(pLight);
    }

    // Names the map bound on a stage: B base, E effect, L lightmap, D dummy, - none.
    char MapOf(u32 stage) const {
        const u32 name = Stage(stage).iTexture;
        if (name == 0) return '-';
        if (name == pBase->GetDeviceHandle()) return 'B';
        if (name == pEffect->GetDeviceHandle()) return 'E';
        if (name == pLight->GetDeviceHandle()) return 'L';
        if (name == oDevice.pDummyTexture->GetDeviceHandle()) return 'D';
        // No expected chain contains '?', so a texture from elsewhere, such as the 0xBEEF that
        // FillStages leaves, fails the comparison.
        return '?';
    }
    // Writes the first `stages` stages as "map colourOp:args alphaOp:args", joined by " | "; each operation
    // shows the sources it reads.
    std::string Chain(u32 stages) const {
        std::string text;
        for (u32 i = 0; i < stages; ++i) {
            const Ctx::TextureStage& s = Stage(i);
            // Interpolate reads three sources, replace one and the others two, so arguments the
            // operation ignores stay out of the text. "B 3:10,11,6 4:10" is the base map with
            // colour interpolated from 10, 11 and 6 and alpha replaced by 10.
            const u32 colorArgs = s.eColorOp == 3 ? 3 : s.eColorOp == 4 ? 1 : 2;
            const u32 alphaArgs = s.eAlphaOp == 4 ? 1 : 2;
            if (i) text += " | ";
            text += MapOf(i);
            text += " " + std::to_string(s.eColorOp) + ":";
            for (u32 a = 0; a < colorArgs; ++a) text += (a ? "," : "") + std::to_string(s.aeColorArg[a]);
            text += " " + std::to_string(s.eAlphaOp) + ":";
            for (u32 a = 0; a < alphaArgs; ++a) text += (a ? "," : "") + std::to_string(s.aeAlphaArg[a]);
        }
        return text;
    }
    // Puts a texture on every stage, so that unbinding shows.
    void FillStages() {
        // Only the context's record is written, with no GL call. Every stage up to
        // kMaxTextureStages gets the mark, so a test can tell a stage that was unbound (0) from
        // one that was never touched (0xBEEF).
        for (u32 i = 0; i < Ctx::kMaxTextureStages; ++i) pContext->aTextureStages[i].iTexture = 0xBEEF;
    }

    GFXTexture* pBase = nullptr;
    GFXTexture* pEffect = nullptr;
    GFXTexture* pLight = nullptr;
};

TEST_F(FragmentPipelineGLTest, CombinerChainsByEffectTypeLightmapAndUnits) {
    // P 6 lit colour, V 7 previous, K 8 constant, T 9 texture, T0 10, T1 11; colour operations 0 modulate,
    // 1 modulate x2, 2 add, 3 interpolate, 4 replace.
    const std::string L = "L 2:6,9 4:6 | ";
    // The closing operations of types 3, 4 and 6: previous times lit colour, doubled, and previous
    // alpha times the constant alpha. With crossbar they fit on the effect map's stage, because
    // stage 0 can already read T1; without it they need a third stage, which carries the dummy
    // texture.
    const std::string tail = "1:7,6 0:7,8";
    struct Case {
        u8 iType;
        bool bLightMap;
        bool bEnvAdd;
        bool bCrossbar;
        u32 iUnits;
        // The type SetupFPU_FFP leaves in the configuration. Where a row falls back, it falls to
        // type 1: type 2 with a usable lightmap needs three stages, so with two units it resolves
        // to 1 and the effect map is dropped.
        u8 iResolved;
        std::string sChain;
    };
    // When the lightmap is usable, L takes stage 0 and the next map moves to stage 1, where its
    // colour starts from previous (7) instead of the lit colour (6).
    const Case cases[] = {
        {0, false, true, false, 3, 0, "D 1:6,9 0:8,9"},
        {0, true, true, false, 2, 0, L + "D 1:7,9 0:8,9"},
        {1, false, true, false, 3, 1, "B 1:6,9 0:8,9"},
        {1, true, true, false, 2, 1, L + "B 1:7,9 0:8,9"},
        {1, true, false, false, 3, 1, "B 1:6,9 0:8,9"},  // no environment add: the lightmap is not usable
        {2, false, true, false, 2, 2, "B 0:6,9 0:8,9 | E 1:7,9 4:7"},
        {2, true, true, false, 3, 2, L + "B 0:7,9 0:8,9 | E 1:7,9 4:7"},
        {2, true, true, false, 2, 1, L + "B 1:7,9 0:8,9"},
        {3, false, true, true, 2, 3, "B 3:10,11,6 4:10 | E " + tail},
        {3, false, true, false, 3, 3, "B 4:9 4:9 | E 3:7,9,6 4:7 | D " + tail},
        {3, false, true, false, 2, 1, "B 1:6,9 0:8,9"},
        {3, true, true, true, 4, 1, L + "B 1:7,9 0:8,9"},
        {4, false, true, true, 2, 4, "B 3:11,10,11 4:10 | E " + tail},
        {4, false, true, false, 3, 4, "B 4:9 4:9 | E 3:9,7,9 4:7 | D " + tail},
        {4, true, true, false, 4, 1, L + "B 1:7,9 0:8,9"},
        {5, false, true, true, 4, 1, "B 1:6,9 0:8,9"},  // no bump environment in GL
        {6, false, true, true, 2, 6, "B 2:10,11 4:10 | E " + tail},
        {6, false, true, false, 3, 6, "B 4:9 4:9 | E 2:9,7 4:7 | D " + tail},
        {6, false, false, true, 3, 1, "B 1:6,9 0:8,9"},
        {7, true, false, true, 3, 1, "B 1:6,9 0:8,9"},  // any lightmap forbids it, usable or not
        {7, false, true, false, 2, 1, "B 1:6,9 0:8,9"},
        {8, false, true, false, 2, 8, "B 1:6,9 0:8,9 | E 4:7 0:7,9"},
        {8, true, true, false, 3, 8, L + "B 1:7,9 0:8,9 | E 4:7 0:7,9"},
        {8, true, true, false, 2, 1, L + "B 1:7,9 0:8,9"},
        {9, false, true, false, 2, 9, "B 1:6,9 0:8,9 | E 3:7,9,7 0:7,9"},
        {9, true, true, false, 3, 9, L + "B 1:7,9 0:8,9 | E 3:7,9,7 0:7,9"},
    };
    oDevice.oCaps.bTextureEnvCombine = true;
    for (const Case& c : cases) {
        const std::string name = "type " + std::to_string(c.iType) + (c.bLightMap ? " lightmap" : "") +
                                 (c.bEnvAdd ? "" : " no-add") + (c.bCrossbar ? " crossbar" : "") + " units " +
                                 std::to_string(c.iUnits);
        // Everything a case varies is set anew, because SetupFPU_FFP writes the resolved type back
        // over the requested one.
        oDevice.oCaps.bTextureEnvAdd = c.bEnvAdd;
        oDevice.oCaps.bTextureEnvCrossbar = c.bCrossbar;
        oDevice.oCaps.iMaxTextureUnits = c.iUnits;
        oDevice.oFPUConfig.iTextureEffect = c.iType;
        oDevice.oFPUConfig.bLightMap = c.bLightMap;
        FillStages();
        EXPECT_TRUE(oDevice.SetupFPU_FFP()) << name;
        EXPECT_EQ(c.iResolved, oDevice.oFPUConfig.iTextureEffect) << name;
        const u32 used = u32(std::count(c.sChain.begin(), c.sChain.end(), '|')) + 1;
        EXPECT_EQ(c.sChain, Chain(used)) << name;
        // With type 1, no lightmap and three units, one stage is used, and stages 1 and 2 must
        // have lost their 0xBEEF.
        for (u32 stage = used; stage < c.iUnits; ++stage) EXPECT_EQ('-', MapOf(stage)) << name << " stage " << stage;
        EXPECT_EQ(0xBEEFu, Stage(c.iUnits).iTexture) << name << ": stages past the units are left alone";
    }
}

TEST_F(FragmentPipelineGLTest, WithoutCombinersOnlyTheBaseMapIsDrawnAndUnknownTypesBindNothing) {
    oDevice.oCaps.iMaxTextureUnits = 4;
    oDevice.oCaps.bTextureEnvCombine = false;
    for (u8 type = 0; type <= 9; ++type) {
        oDevice.oFPUConfig.iTextureEffect = type;
        FillStages();
        oDevice.SetupFPU_FFP();
        EXPECT_EQ(type == 0 ? '-' : 'B', MapOf(0)) << "type " << int(type);
        EXPECT_EQ('-', MapOf(1)) << "type " << int(type);
    }

    oDevice.oCaps.bTextureEnvCombine = true;
    // Type 10 is one past the range the loop covers, and combiners are back on, so the warning can
    // only come from the type. The setup still returns true: an unknown type binds nothing instead
    // of failing the pass.
    oDevice.oFPUConfig.iTextureEffect = 10;
    FillStages();
    LogCapture log;
    EXPECT_TRUE(oDevice.SetupFPU_FFP());
    ASSERT_EQ(1u, log.GetLines().size());
    EXPECT_EQ('W', log.GetLines()[0].cKind);
    EXPECT_EQ("FFP : Material texture combinaison not currently supported", log.GetLines()[0].sText);
    for (u32 stage = 0; stage < 4; ++stage) EXPECT_EQ('-', MapOf(stage)) << stage;
}

// Opacity is clamped to 0..1 and scaled by 255 with the fraction cut: 0.5 gives 127.5 and so 127,
// 1.5 gives 255, and both -0.1 and NAN give 0. The alpha sits in the low byte of the constant, and
// the colour bytes become zero.
TEST_F(FragmentPipelineGLTest, TheOpacityRidesOnTheConstantAlpha) {
    oDevice.oCaps.bTextureEnvCombine = true;
    oDevice.oFPUConfig.iTextureEffect = 1;
    const struct {
        float fOpacity;
        u8 iAlpha;
    } cases[] = {{1.0f, 255}, {1.5f, 255}, {0.5f, 127}, {-0.1f, 0}, {NAN, 0}};
    for (const auto& c : cases) {
        // This start value differs from every expected constant, so each case is a change and must
        // raise the flag, even 1.5, which gives the same 255 as the case before it.
        pContext->cTextureFactor = 0x12345678;
        pContext->iDirtyFlags = 0;
        oDevice.oInputDatas.fEffectiveOpacity = c.fOpacity;
        oDevice.SetupFPU_FFP();
        EXPECT_EQ(GFXColor(c.iAlpha), pContext->cTextureFactor) << "opacity " << c.fOpacity;
        EXPECT_TRUE(pContext->iDirtyFlags & Ctx::kDirtyStageCount) << "every stage needs the new constant";
    }
    // The last opacity is still set and yields the same constant 0, so nothing needs sending
    // again.
    pContext->iDirtyFlags = 0;
    oDevice.SetupFPU_FFP();
    EXPECT_FALSE(pContext->iDirtyFlags & Ctx::kDirtyStageCount) << "an unchanged constant";
}

TEST_F(FragmentPipelineGLTest, ProgramUnitsFollowTheGeneratedProgramsOrder) {
    ASSERT_TRUE(oDevice.oCaps.bFragmentPrograms);
    GFXTexture* normal = MakeTexture(8, 1);
    GFXTexture* specular = MakeTexture(8, 1);
    pMaterial->SetNormalMap(normal);
    pMaterial->SetSpecularMap(specular);
    struct Case {
        u8 iType;
        bool bLightMap;
        bool bNormal;
        bool bSpecular;
        const char* pUnits;
    };
    // Each letter is the map on the next unit. The order is lightmap, base, effect, normal,
    // specular, except that type 5 puts effect before base; a map the pass does not use leaves no
    // gap, as "BS" shows.
    const Case cases[] = {
        {5, true, false, false, "LEB"},  {2, false, true, true, "BENS"}, {0, true, false, false, "L"},
        {1, false, false, true, "BS"},   {9, true, true, false, "LBEN"}, {10, false, false, false, ""},
    };
    for (const Case& c : cases) {
        oDevice.oFPUConfig = GFXDevice::FPUConfig();
        oDevice.oFPUConfig.iTextureEffect = c.iType;
        oDevice.oFPUConfig.bLightMap = c.bLightMap;
        oDevice.oFPUConfig.bNormalMap = c.bNormal;
        oDevice.oFPUConfig.bSpecularMap = c.bSpecular;
        oDevice.oFPUConfig.bVertexColor = true;
        // Clearing matters because the loop below stops at the first empty stage. Five stages are
        // looked at, one more than the longest expected string, so a surplus unit would show.
        for (u32 i = 0; i < 5; ++i) pContext->aTextureStages[i].iTexture = 0;
        EXPECT_TRUE(oDevice.SetupFPU_PFP()) << c.pUnits;
        std::string units;
        for (u32 i = 0; i < 5 && Stage(i).iTexture; ++i) {
            const u32 name = Stage(i).iTexture;
            units += name == normal->GetDeviceHandle() ? 'N' : name == specular->GetDeviceHandle() ? 'S' : MapOf(i);
        }
        EXPECT_EQ(c.pUnits, units) << "type " << int(c.iType);
        EXPECT_NE(0u, pContext->iFragmentProgram);
    }
}

TEST_F(FragmentPipelineGLTest, ProgramParametersCarryOpacitySpecularAndEyeSpaceLights) {
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    // For a directional light vPosition holds the direction. The first one is zero, so its half
    // vector must come out as the eye axis (0, 0, 1), as parameter 6 expects.
    GFXLight directional[2] = {{GFXLight::kLightTypeDirectional, 0, Vector3(0.0f, 0.0f, 0.0f), 0.0f, 0xFF8000FF},
                               {GFXLight::kLightTypeDirectional, 0, Vector3(1.0f, 0.0f, 0.0f), 0.0f, 0x00FF00FF}};
    GFXLight point = {GFXLight::kLightTypePoint, 0, Vector3(1.0f, 2.0f, 3.0f), 7.5f, 0xFFFFFFFF};
    in.aPassDirectionalLights.Add(&directional[0]);
    in.aPassDirectionalLights.Add(&directional[1]);
    in.aPassPointLights.Add(&point);
    // A turned and shifted view: directions turn with it, positions move too.
    Matrix44 view;
    Quaternion turn;
    turn.SetAngles(0.0f, Math::kHalfPi, 0.0f);
    view.CreateTransfo(Vector3(0.0f, 0.0f, -4.0f), turn);
    oDevice.SetViewMatrix(&view, nullptr);
    pContext->cMaterialDiffuse = 0x80FF40FF;
    pContext->cMaterialSpecular = 0x336699FF;
    in.cDrawFogColor = 0xFF000000;
    in.fDrawFogDensity = 2.0f;
    pMaterial->SetShininess(255);
    GFXDevice::FPUConfig& config = oDevice.oFPUConfig;
    config = GFXDevice::FPUConfig();
    config.iTextureEffect = 1;
    config.iDirLightCount = 2;
    config.iPointLightCount = 1;
    config.bVertexColor = true;
    config.bSpecular = true;
    config.fEffectIntensity = 0.25f;
    config.fNormalMapIntensity = 0.75f;
    in.fEffectiveOpacity = 0.5f;
    ASSERT_TRUE(oDevice.SetupFPU_PFP());

    struct Expected {
        u32 iIndex;
        u8 iTag;
        float afValue[4];
    };
    const Vector3 position = view.TransformVector44(point.vPosition);
    // The direction is only rotated, not shifted, and negated so that it points towards the light.
    // The half vector lies midway between that and the eye axis.
    const Vector3 towards = -view.TransformVector33(directional[1].vPosition);
    const Vector3 half = (towards + Vector3(0, 0, 1)).GetNormalized();
    // Light colours arrive multiplied by the material diffuse: 0xFF8000FF times 0x80FF40FF gives
    // (0x80/255, 0x80/255, 0) in parameter 7. Opacity 0.5 is stored as 127/255, cut to a byte as
    // on the combiner path, and shininess 255 arrives as exponent 128.
    const Expected expected[] = {
        {0, 3, {0, 0, 0, 127.0f / 255.0f}},
        {1, 1, {0.25f, -0.25f, 1.0f, 0.75f}},
        {2, 2, {1.0f, 0.0f, 0.0f, 2.0f * 1.442695f}},
        {3, 4, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 128.0f}},
        {5, 6, {0, 0, 0, 0}},
        {6, 12, {0, 0, 1, 0}},
        {7, 18, {0x80 / 255.0f, 0x80 / 255.0f, 0, 0}},
        {8, 7, {towards.x, towards.y, towards.z, 0}},
        {9, 13, {half.x, half.y, half.z, 0}},
        {10, 19, {0, 1.0f, 0, 0}},
        {11, 26, {position.x, position.y, position.z, 7.5f}},
        {12, 20, {0x80 / 255.0f, 1.0f, 0x40 / 255.0f, 7.5f}},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(e.iTag, pContext->aiFPParamTags[e.iIndex]) << "parameter " << e.iIndex;
        for (u32 k = 0; k < 4; ++k)
            EXPECT_NEAR(e.afValue[k], pContext->afFPParams[e.iIndex][k], 1e-4f) << "parameter " << e.iIndex << "." << k;
    }
    // The range is half open: 13 is one past the last parameter checked, 12.
    EXPECT_EQ(0u, pContext->iFPParamFirst);
    EXPECT_EQ(13u, pContext->iFPParamEnd);

    // Shininess: the exponent never drops below 1.
    for (u8 power : {u8(0), u8(1)}) {
        pMaterial->SetShininess(power);
        ASSERT_TRUE(oDevice.SetupFPU_PFP());
        EXPECT_FLOAT_EQ(1.0f, pContext->afFPParams[3][3]) << "power " << int(power);
    }
    // The lists hold the addresses of this test's local lights, so they are emptied before those
    // go out of scope.
    in.aPassDirectionalLights.RemoveAll(false);
    in.aPassPointLights.RemoveAll(false);
}

TEST_F(FragmentPipelineGLTest, AProgramThatCannotBeMadeFailsThePass) {
    GLRecorder::Install();
    // A driver that cannot tell whether the program fits refuses it.
    GLRecorder::Refuse(kGLSlot_glGetProgramivARB, GL_FRAGMENT_PROGRAM_ARB);
    oDevice.oInputDatas.bUseFragmentPrograms = true;
    oDevice.oFPUConfig = GFXDevice::FPUConfig();
    oDevice.oFPUConfig.iTextureEffect = 2;
    pContext->iFragmentProgram = 0;
    EXPECT_FALSE(oDevice.SetupFPU_PFP());
    EXPECT_EQ(0u, pContext->iFragmentProgram) << "the bound program is left as it was";
    EXPECT_EQ('B', MapOf(0)) << "the maps are bound before the program is looked up";
    GLRecorder::Uninstall();
}

}  // namespace
