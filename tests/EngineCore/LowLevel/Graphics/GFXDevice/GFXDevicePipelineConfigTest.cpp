/*
 * Checks how a device condenses its material, sources, lights and capabilities into a vertex and a
 * fragment record, and how it packs these into 32-bit program identifiers. SetupVPUConfig and
 * SetupFPUConfig read oInputDatas, oCaps and the material and fill oVPUConfig and oFPUConfig; the
 * two identifier functions then turn a record into bits. The fixture gives each test the same
 * plain starting state, with one material and one vertex source. The tests change a few inputs at
 * a time and look at the record or at the identifier. Several of them build on what their earlier
 * steps left set, so the order of their lines matters.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

typedef GFXVertexBuffer VB;

// A device without GL whose capabilities are those of a plain programmable driver, with a material, a vertex
// source and lights to condense into configurations.
class PipelineConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        GFXDevice::Caps& caps = oDevice.oCaps;
        // The tests lower this to 2 and to 1 to see maps and effects fall away for lack of units.
        caps.iMaxTextureUnits = 4;
        caps.iVPMaxLocalParameters = 256;
        caps.bVertexPrograms = true;
        caps.bFragmentPrograms = true;
        caps.bAlwaysTrue1 = true;
        // Having the capability is not enough: the inputs must ask for programs too. Tests switch
        // these flags off on their own to get the fallbacks while oCaps stays as it is.
        oDevice.oInputDatas.bUseVertexPrograms = true;
        oDevice.oInputDatas.bUseFragmentPrograms = true;
        // The renderer starts each object with no override.
        oDevice.ResetMaterialOverrides();
        // Creation gives the fixture its own reference and SetMaterial adds one for the device, so
        // a test may put another material in the device and still use pMaterial afterwards.
        GFXMaterial::Create(pMaterial);
        oDevice.SetMaterial(pMaterial);
        SetSource(VB::kVertexFormatPNT0);
    }
    void TearDown() override {
        // The lists point at oLight and oJoint, which are members of the fixture. oDevice is
        // declared before them and so destroyed after them, which is why the lists are emptied
        // here.
        oDevice.oInputDatas.aPassDirectionalLights.RemoveAll(false);
        oDevice.oInputDatas.aPassPointLights.RemoveAll(false);
        oDevice.oInputDatas.aSkinningMatrices.RemoveAll(false);
        oDevice.SetMaterial(nullptr);
        oDevice.SetVertexSource(nullptr);
        oDevice.SetColorSource(nullptr);
        oDevice.SetTangentSource(nullptr);
        oDevice.SetLightMapSource(nullptr);
        oDevice.SetLightMap(nullptr);
        // The device's slots are empty by now, so what is given back is the one reference the
        // fixture kept for each buffer and texture its helpers made.
        for (RefCounter* held : aHeld) held->Release();
        pMaterial->Release();
    }

    // Makes a buffer of a few vertices of the format; the fixture keeps it alive.
    VB* MakeBuffer(u32 format, u8 maxWeights = 0) {
        VB* buffer = nullptr;
        EXPECT_TRUE(VB::Create(format, VB::kUsageStatic, 3, buffer));
        // Needs a format that has weights. Only the first vertex is given any: with 3, its first
        // three weight bytes become 10 and the buffer then reports three influences. The maximum
        // is worked out after the bytes are written, because the vertex set-up takes its influence
        // count from it.
        if (maxWeights) {
            buffer->Lock(VB::kLockModeWrite, 0, 0, VB::kLockOptionNone);
            u8* weights = buffer->GetLockPointer() + buffer->GetComponentOffset(VB::kComponentWeights);
            for (u8 i = 0; i < maxWeights; ++i) weights[i] = 10;
            buffer->Unlock();
            buffer->CalculateSkinningMaxWeights();
        }
        aHeld.push_back(buffer);
        return buffer;
    }
    void SetSource(u32 format, u8 maxWeights = 0) { oDevice.SetVertexSource(MakeBuffer(format, maxWeights)); }
    GFXTexture* MakeTexture(u32 format = GFXTexture::kFormatRGB) {
        GFXTexture* texture = nullptr;
        GFXTexture::CreateEmpty(texture);
        // The texture stays empty. Its format alone matters here, since it decides whether a
        // normal map counts as a two-channel one.
        texture->eFormat = format;
        aHeld.push_back(texture);
        return texture;
    }
    // Fills the lists of the current pass, which the set-ups count, and not the object's lists
    // that AddLight feeds. The same light is added each time, as the tests look only at how many
    // there are. The old entries go first, so a call replaces the counts and does not add to them.
    void SetLights(u32 directional, u32 point) {
        GFXDevice::InputDatas& in = oDevice.oInputDatas;
        in.aPassDirectionalLights.RemoveAll(false);
        in.aPassPointLights.RemoveAll(false);
        for (u32 i = 0; i < directional; ++i) in.aPassDirectionalLights.Add(&oLight);
        for (u32 i = 0; i < point; ++i) in.aPassPointLights.Add(&oLight);
    }
    // The number of joints is what decides about skinning, so one matrix is added over and over.
    void SetJoints(u32 count) {
        oDevice.oInputDatas.aSkinningMatrices.RemoveAll(false);
        for (u32 i = 0; i < count; ++i) oDevice.oInputDatas.aSkinningMatrices.Add(&oJoint);
    }
    // Runs both set-ups and packs both records.
    void Identify(u32& vertex, u32& fragment) {
        // ASSERT needs a function returning void, which is why the results come back through
        // references. A failure leaves only this function and the caller runs on, so callers start
        // their variables at 0.
        ASSERT_TRUE(oDevice.SetupVPUConfig());
        ASSERT_TRUE(oDevice.SetupFPUConfig());
        vertex = oDevice.GetGenericVertexProgramID(oDevice.oVPUConfig);
        fragment = oDevice.GetGenericFragmentProgramID(oDevice.oFPUConfig);
    }
    // Runs the vertex set-up first, so oVPUConfig is fresh for the caller's checks as well. The
    // result refers to the device's own record and is not a copy: a reference kept by a test shows
    // new values after the next call.
    const GFXDevice::FPUConfig& Fragment() {
        EXPECT_TRUE(oDevice.SetupVPUConfig());
        EXPECT_TRUE(oDevice.SetupFPUConfig());
        return oDevice.oFPUConfig;
    }

    GFXDevice oDevice;
    GFXMaterial* pMaterial = nullptr;
    std::vector<RefCounter*> aHeld;
    GFXLight oLight = {GFXLight::kLightTypePoint, 0, Vector3(), 1.0f, 0xFFFFFFFF};
    Matrix44 oJoint;
};

TEST_F(PipelineConfigTest, SameInputsGiveSameIdentifiersAndFogDensityFlipsOnlyTheFogBits) {
    pMaterial->SetBaseMap(MakeTexture());
    pMaterial->SetEffectMap(MakeTexture());
    pMaterial->SetTextureEffectType(2);
    pMaterial->SetDiffuseColor(0x808080FF);
    // A black specular colour keeps the specular bit, 17, out of the fragment identifier expected
    // at the end.
    pMaterial->SetSpecularColor(0x000000FF);
    pMaterial->SetUsePerPixelDynLighting(true);
    oDevice.oInputDatas.bUsePerPixelLighting = true;
    SetLights(2, 1);
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    // Fog asked for at density 0 counts as no fog, so the fog bit has to stay clear at first.
    in.bDrawFog = true;
    in.fDrawFogDensity = 0.0f;

    u32 vertex = 0, fragment = 0, vertexAgain = 0, fragmentAgain = 0;
    Identify(vertex, fragment);
    // A second run on untouched inputs would differ if a set-up added to the record of the run
    // before instead of starting it afresh.
    Identify(vertexAgain, fragmentAgain);
    EXPECT_EQ(vertex, vertexAgain);
    EXPECT_EQ(fragment, fragmentAgain);
    EXPECT_NE(0u, vertex);
    EXPECT_EQ(0u, vertex & (1u << 24));

    // The density is the only input that changes between the two draws, so the earlier identifiers
    // must come back with exactly one more bit each.
    in.fDrawFogDensity = 0.02f;
    u32 foggedVertex = 0, foggedFragment = 0;
    Identify(foggedVertex, foggedFragment);
    EXPECT_EQ(vertex | 1u << 24, foggedVertex);
    EXPECT_EQ(fragment | 1u << 9, foggedFragment);
    // The vertex identifier of this draw: 2 + 1 lights, per-pixel lighting; the fragment one: modulate, vertex
    // colour, per-pixel 2 + 1 lights.
    EXPECT_EQ(1u << 24 | 1u << 8 | 1u << 5 | 2u << 3, foggedVertex);
    // The low bits hold effect type 2, bit 8 the vertex colour and bit 9 the fog; the directional
    // count starts at bit 10 and the point count at bit 12, which makes 0x1B02.
    EXPECT_EQ(1u << 12 | 2u << 10 | 1u << 9 | 1u << 8 | 2u, foggedFragment);
}

TEST_F(PipelineConfigTest, IdentifiersAreZeroWithoutTheProgramExtensions) {
    GFXDevice::VPUConfig vertex = {};
    vertex.iDirLightCount = 3;
    vertex.bFog = true;
    vertex.aTexGenMode[3] = 3;
    GFXDevice::FPUConfig fragment = {};
    fragment.iTextureEffect = 9;
    fragment.bVertexColor = true;
    // Three directional lights from bit 3 up give 0x18, the fog is bit 24, and mode 3 of the last
    // stage starts at bit 18.
    EXPECT_EQ(0x18u | 1u << 24 | 3u << 18, oDevice.GetGenericVertexProgramID(vertex));
    // Effect type 9 sits in the low bits and the vertex colour adds 0x100.
    EXPECT_EQ(0x109u, oDevice.GetGenericFragmentProgramID(fragment));
    // The records stay as they were, so the 0 can only come from the look at oCaps. Here the
    // capability alone decides, not the bUse flags of the inputs.
    oDevice.oCaps.bVertexPrograms = false;
    oDevice.oCaps.bFragmentPrograms = false;
    EXPECT_EQ(0u, oDevice.GetGenericVertexProgramID(vertex));
    EXPECT_EQ(0u, oDevice.GetGenericFragmentProgramID(fragment));
}

TEST_F(PipelineConfigTest, EveryFieldPacksAtItsOwnBits) {
    struct Case {
        const char* pName;
        void (*fSet)(GFXDevice::VPUConfig&);
        u32 iBits;
    };
    // A texture stage n has its two-bit mode at bit 9 + 3n and its matrix flag at bit 11 + 3n:
    // stage 3 lies at 18 and 20. The fog at bit 24 has no row, as the tests above cover it.
    const Case cases[] = {
        {"influences 4", [](GFXDevice::VPUConfig& c) { c.iBoneInfluences = 4; }, 4u},
        {"directional 3", [](GFXDevice::VPUConfig& c) { c.iDirLightCount = 3; }, 3u << 3},
        {"point 3", [](GFXDevice::VPUConfig& c) { c.iPointLightCount = 3; }, 3u << 5},
        {"vertex colour", [](GFXDevice::VPUConfig& c) { c.bVertexColor = true; }, 1u << 7},
        {"per pixel", [](GFXDevice::VPUConfig& c) { c.bPerPixelLighting = true; }, 1u << 8},
        {"stage 0 mode 3", [](GFXDevice::VPUConfig& c) { c.aTexGenMode[0] = 3; }, 3u << 9},
        {"stage 0 matrix", [](GFXDevice::VPUConfig& c) { c.aTexMatrix[0] = true; }, 1u << 11},
        {"stage 1 mode 2", [](GFXDevice::VPUConfig& c) { c.aTexGenMode[1] = 2; }, 2u << 12},
        {"stage 2 matrix", [](GFXDevice::VPUConfig& c) { c.aTexMatrix[2] = true; }, 1u << 17},
        {"stage 3 mode 1", [](GFXDevice::VPUConfig& c) { c.aTexGenMode[3] = 1; }, 1u << 18},
        {"stage 3 matrix", [](GFXDevice::VPUConfig& c) { c.aTexMatrix[3] = true; }, 1u << 20},
        {"tangent frame", [](GFXDevice::VPUConfig& c) { c.bTangentFrame = true; }, 1u << 21},
        {"lightmap", [](GFXDevice::VPUConfig& c) { c.bLightMap = true; }, 1u << 22},
        {"vertex alpha", [](GFXDevice::VPUConfig& c) { c.bVertexColorAlpha = true; }, 1u << 23},
        {"height fog", [](GFXDevice::VPUConfig& c) { c.bHeightFog = true; }, 1u << 25},
        {"second set", [](GFXDevice::VPUConfig& c) { c.bTexCoord1 = true; }, 1u << 26},
        {"eye normal", [](GFXDevice::VPUConfig& c) { c.bEyeNormal = true; }, 1u << 27},
        {"eye position", [](GFXDevice::VPUConfig& c) { c.bEyePosition = true; }, 1u << 28},
    };
    for (const Case& c : cases) {
        // The record starts as all zeros and gets one field, so the identifier must equal the bits
        // of that field exactly. A field that lands in the wrong place or spills into a neighbour
        // fails its row.
        GFXDevice::VPUConfig config = {};
        c.fSet(config);
        EXPECT_EQ(c.iBits, oDevice.GetGenericVertexProgramID(config)) << c.pName;
    }
    struct FragmentCase {
        const char* pName;
        void (*fSet)(GFXDevice::FPUConfig&);
        u32 iBits;
    };
    // The effect type, the vertex colour and the fog, which lie below bit 10, have no row here;
    // the tests above cover them.
    const FragmentCase fragmentCases[] = {
        {"directional 3", [](GFXDevice::FPUConfig& c) { c.iDirLightCount = 3; }, 3u << 10},
        {"point 2", [](GFXDevice::FPUConfig& c) { c.iPointLightCount = 2; }, 2u << 12},
        {"specular map", [](GFXDevice::FPUConfig& c) { c.bSpecularMap = true; }, 1u << 14},
        {"normal map", [](GFXDevice::FPUConfig& c) { c.bNormalMap = true; }, 1u << 15},
        {"sharp", [](GFXDevice::FPUConfig& c) { c.bSharpLighting = true; }, 1u << 16},
        {"specular", [](GFXDevice::FPUConfig& c) { c.bSpecular = true; }, 1u << 17},
        {"normal base UV", [](GFXDevice::FPUConfig& c) { c.bNormalMapBaseUV = true; }, 1u << 18},
        {"specular base UV", [](GFXDevice::FPUConfig& c) { c.bSpecularMapBaseUV = true; }, 1u << 19},
        {"parallax", [](GFXDevice::FPUConfig& c) { c.bParallax = true; }, 1u << 20},
        {"lightmap", [](GFXDevice::FPUConfig& c) { c.bLightMap = true; }, 1u << 21},
        {"two channel", [](GFXDevice::FPUConfig& c) { c.bNormalMapTwoChannel = true; }, 1u << 22},
        {"by base alpha", [](GFXDevice::FPUConfig& c) { c.bEffectByBaseAlpha = true; }, 1u << 23},
        {"fresnel opacity", [](GFXDevice::FPUConfig& c) { c.bFresnelOpacity = true; }, 1u << 24},
        {"fresnel colour", [](GFXDevice::FPUConfig& c) { c.bFresnelColor = true; }, 1u << 25},
        {"fresnel inverse", [](GFXDevice::FPUConfig& c) { c.bFresnelInvOpacity = true; }, 1u << 26},
        {"reserved", [](GFXDevice::FPUConfig& c) { c.bReserved27 = true; }, 1u << 27},
        {"effect intensity", [](GFXDevice::FPUConfig& c) { c.bEffectIntensity = true; }, 1u << 28},
        {"normal intensity", [](GFXDevice::FPUConfig& c) { c.bNormalMapIntensity = true; }, 1u << 29},
        {"alpha kill", [](GFXDevice::FPUConfig& c) { c.bAlphaKill = true; }, 1u << 30},
    };
    for (const FragmentCase& c : fragmentCases) {
        GFXDevice::FPUConfig config = {};
        c.fSet(config);
        EXPECT_EQ(c.iBits, oDevice.GetGenericFragmentProgramID(config)) << c.pName;
    }
}

TEST_F(PipelineConfigTest, SkinningChoosesTheGPUOnlyWhenThePaletteFitsTheLocals) {
    struct Case {
        const char* pName;
        u32 iFormat;
        u32 iJoints;
        u32 iLocals;
        bool bUseVertexPrograms;
        bool bSkinning;
        bool bGPU;
        u8 iInfluences;
    };
    // When the palette does not fit, bSkinning stays true and only the GPU flag falls, so the two
    // must not be taken for one. The influences then go to 0, which keeps skinning out of the
    // vertex program. With 4 joints the need is 3 x 4 + 32 = 44, far below 256, so in the last two
    // rows the room is not what decides.
    const Case cases[] = {
        {"64 joints at 224 locals: 3 x 64 + 32 is not below", VB::kVertexFormatPNT0W, 64, 224, true, true, false, 0},
        {"64 joints at 225 locals", VB::kVertexFormatPNT0W, 64, 225, true, true, true, 3},
        {"65 joints, however many locals", VB::kVertexFormatPNT0W, 65, 100000, true, true, false, 0},
        {"no vertex programs", VB::kVertexFormatPNT0W, 4, 256, false, true, false, 0},
        {"no skinning data", VB::kVertexFormatPNT0, 4, 256, true, false, false, 0},
    };
    for (const Case& c : cases) {
        // Only the weighted format has weight bytes to fill, so the other one is made without
        // weights.
        SetSource(c.iFormat, c.iFormat == VB::kVertexFormatPNT0W ? 3 : 0);
        SetJoints(c.iJoints);
        oDevice.oCaps.iVPMaxLocalParameters = c.iLocals;
        oDevice.oInputDatas.bUseVertexPrograms = c.bUseVertexPrograms;
        // Leftovers of an earlier draw must not survive.
        oDevice.bSkinning = oDevice.bGPUSkinning = true;
        oDevice.oVPUConfig.iBoneInfluences = 4;
        ASSERT_TRUE(oDevice.SetupVPUConfig());
        EXPECT_EQ(c.bSkinning, oDevice.bSkinning) << c.pName;
        EXPECT_EQ(c.bGPU, oDevice.bGPUSkinning) << c.pName;
        EXPECT_EQ(c.iInfluences, oDevice.oVPUConfig.iBoneInfluences) << c.pName;
    }
}

TEST_F(PipelineConfigTest, OverrideColoursBlendByTheOverrideAlpha) {
    struct Case {
        GFXColor cMaterial;
        GFXColor cOverride;
        GFXColor cExpected;
    };
    // Each channel c moves to c + (o - c) x a / 255 in whole numbers, where o is the override's
    // channel and a its alpha. The alpha channel moves too: in the third row it goes from 0 toward
    // 128 by 128 x 128 / 255 = 64.25, which gives 0x40. In the fourth, red goes from 255 down by
    // 128 to 127, or 0x7F.
    const Case cases[] = {
        {0x10203040, 0xFFFFFF00, 0x10203040},  // alpha 0 keeps the material's colour
        {0x10203040, 0x0A0B0CFF, 0x0A0B0CFF},  // alpha 255 takes the override's four bytes
        {0x00000000, 0xFF000080, 0x80000040},  // alpha 128: red 0 toward 255 gives 128
        {0xFF000000, 0x00000080, 0x7F000040},  // truncation toward zero going down
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cExpected, GFXDevice::BlendOverriddenColor(c.cMaterial, c.cOverride)) << std::hex << c.cOverride;

    // The effective diffuse colour decides whether per-pixel lighting has anything to light.
    pMaterial->SetDiffuseColor(0x000000FF);
    pMaterial->SetSpecularColor(0x000000FF);
    pMaterial->SetUsePerPixelDynLighting(true);
    oDevice.oInputDatas.bUsePerPixelLighting = true;
    SetLights(1, 0);
    oDevice.oInputDatas.cOverriddenDiffuse = 0xFF000000;
    EXPECT_EQ(0, Fragment().iDirLightCount) << "alpha 0 keeps the black diffuse";
    oDevice.oInputDatas.cOverriddenDiffuse = 0x01000080;
    EXPECT_EQ(0, Fragment().iDirLightCount) << "1 x 128 / 255 truncates to 0";
    // 2 x 128 / 255 is just over 1, so red becomes 1, and a diffuse of 1 in a single channel is
    // enough for the light to count.
    oDevice.oInputDatas.cOverriddenDiffuse = 0x02000080;
    EXPECT_EQ(1, Fragment().iDirLightCount);
    // With alpha 255 the override replaces the black specular colour by full green, which turns
    // the specular term on.
    oDevice.oInputDatas.cOverriddenSpecular = 0x00FF00FF;
    EXPECT_TRUE(Fragment().bSpecular);
}

TEST_F(PipelineConfigTest, TextureEffectsFallBackWithoutWhatTheyNeed) {
    struct Case {
        const char* pName;
        u8 iType;
        bool bBase;
        bool bEffect;
        bool bColorStream;
        bool bAdditive;
        u8 iExpected;
    };
    // The fallback has two levels: an effect that lacks something it needs becomes 1, which needs
    // only the base map, and without a base map the result is 0. A type outside the known ones
    // goes through unchanged as long as there is a base map.
    const Case cases[] = {
        {"4 without effect", 4, true, false, false, false, 1},
        {"4 without base or effect", 4, false, false, false, false, 0},
        {"4 with both", 4, true, true, false, false, 4},
        {"2 without effect", 2, true, false, false, false, 1},
        {"3 with colour stream and effect", 3, true, true, true, false, 3},
        {"3 without colour stream", 3, true, true, false, false, 1},
        {"3 without effect", 3, true, false, true, false, 1},
        {"7 in a first pass", 7, true, true, false, false, 7},
        {"7 in an additive pass", 7, true, true, false, true, 1},
        {"9 with effect", 9, true, true, false, false, 9},
        {"0 stays", 0, true, true, false, false, 0},
        {"12 beyond the types stays", 12, true, false, false, false, 12},
        {"12 without base", 12, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        // A new material for each row, so no map set for one row is still there in the next.
        GFXMaterial* material = nullptr;
        GFXMaterial::Create(material);
        material->SetTextureEffectType(c.iType);
        if (c.bBase) material->SetBaseMap(MakeTexture());
        if (c.bEffect) material->SetEffectMap(MakeTexture());
        oDevice.SetMaterial(material);
        // The device holds its own reference by now, which keeps the material alive until the next
        // SetMaterial replaces it.
        material->Release();
        // Written directly, because no colour source is set in this test; effect type 3 depends on
        // the flag.
        oDevice.bVertexColorStream = c.bColorStream;
        oDevice.oInputDatas.bAdditivePass = c.bAdditive;
        EXPECT_EQ(c.iExpected, Fragment().iTextureEffect) << c.pName;
    }
    // One texture unit cannot hold an effect map.
    pMaterial->SetTextureEffectType(4);
    pMaterial->SetBaseMap(MakeTexture());
    pMaterial->SetEffectMap(MakeTexture());
    oDevice.SetMaterial(pMaterial);
    oDevice.oInputDatas.bAdditivePass = false;
    // Shows that the effect holds with four units, so the fall to 1 below is due to the unit count
    // and nothing else.
    EXPECT_EQ(4, Fragment().iTextureEffect);
    oDevice.oCaps.iMaxTextureUnits = 1;
    EXPECT_EQ(1, Fragment().iTextureEffect);
}

TEST_F(PipelineConfigTest, LightCountsFollowThePassAndStopAtThree) {
    pMaterial->SetDiffuseColor(0xFFFFFFFF);
    pMaterial->SetUsePerPixelDynLighting(true);
    oDevice.oInputDatas.bUsePerPixelLighting = true;
    SetLights(3, 3);
    const GFXDevice::FPUConfig& fragment = Fragment();
    EXPECT_EQ(3, fragment.iDirLightCount);
    EXPECT_EQ(3, fragment.iPointLightCount);
    // Both records carry the counts while lighting is per pixel. 3 is also the largest number a
    // two-bit field can hold, so a higher count would spill into the next field of the identifier.
    EXPECT_EQ(3, oDevice.oVPUConfig.iDirLightCount);
    EXPECT_EQ(3, oDevice.oVPUConfig.iPointLightCount);
    EXPECT_TRUE(oDevice.oVPUConfig.bPerPixelLighting);
    const u32 id = oDevice.GetGenericVertexProgramID(oDevice.oVPUConfig);
    EXPECT_EQ(3u, id >> 3 & 3);
    EXPECT_EQ(3u, id >> 5 & 3);
    // None of the vertex fields tabled above reaches bit 31, so it stays 0 even with both counts
    // at their largest.
    EXPECT_EQ(0u, id & 0x80000000u);

    // Per-pixel lighting wants the object's permission, and the vertex program then lights per vertex.
    oDevice.oInputDatas.bUsePerPixelLighting = false;
    EXPECT_EQ(0, Fragment().iDirLightCount);
    EXPECT_FALSE(oDevice.oVPUConfig.bPerPixelLighting);
    // The lights are not lost when the fragment program drops them: its count falls to 0 while the
    // vertex record keeps all three.
    EXPECT_EQ(3, oDevice.oVPUConfig.iDirLightCount);
}

TEST_F(PipelineConfigTest, VertexFlagsFollowTheMaterialAndSources) {
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    // A type-2 pre-lit receiver gets the lightmap only in the first pass and with two units.
    pMaterial->SetPreLightingReceiver(true);
    pMaterial->SetPreLightingType(GFXMaterial::kPreLightingType2);
    // The lightmap takes two things, a source with its texture coordinates and the texture itself,
    // so both are set before the first check.
    oDevice.SetLightMapSource(MakeBuffer(VB::kVertexFormatPNT0T1));
    oDevice.SetLightMap(MakeTexture());
    EXPECT_TRUE(Fragment().bLightMap);
    EXPECT_TRUE(oDevice.oVPUConfig.bLightMap);
    // From here one condition at a time is taken away and put back, so that each false has a
    // single cause.
    in.bAdditivePass = true;
    EXPECT_FALSE(Fragment().bLightMap);
    EXPECT_FALSE(oDevice.oVPUConfig.bLightMap);
    in.bAdditivePass = false;
    oDevice.oCaps.iMaxTextureUnits = 1;
    EXPECT_FALSE(Fragment().bLightMap);
    oDevice.oCaps.iMaxTextureUnits = 4;

    // A type-1 receiver takes its colour from a colour stream, only in the first pass.
    pMaterial->SetPreLightingType(1);
    oDevice.SetColorSource(MakeBuffer(VB::kVertexFormatPC));
    ASSERT_TRUE(oDevice.SetupVPUConfig());
    EXPECT_TRUE(oDevice.oVPUConfig.bVertexColor);
    // The lightmap and its source are still set from above, so this shows that the pre-lighting
    // type chooses between the colour stream and the lightmap.
    EXPECT_FALSE(oDevice.oVPUConfig.bLightMap);
    in.bAdditivePass = true;
    ASSERT_TRUE(oDevice.SetupVPUConfig());
    EXPECT_FALSE(oDevice.oVPUConfig.bVertexColor);
    in.bAdditivePass = false;
    oDevice.SetColorSource(MakeBuffer(VB::kVertexFormatPNT0));
    ASSERT_TRUE(oDevice.SetupVPUConfig());
    EXPECT_FALSE(oDevice.oVPUConfig.bVertexColor) << "a colour source without colours";

    // Effect type 3 takes the vertex alpha; height fog needs fog; Fresnel opacity needs the eye normal; shadow
    // drawing needs the eye position; a second set is seen in the vertex source.
    oDevice.SetColorSource(MakeBuffer(VB::kVertexFormatPC));
    pMaterial->SetTextureEffectType(3);
    pMaterial->SetUseFresnelOpacity(true);
    in.bDrawFogByHeight = true;
    in.bDrawFog = true;
    oDevice.bInShadow = true;
    SetSource(VB::kVertexFormatPNCT0T1);
    ASSERT_TRUE(oDevice.SetupVPUConfig());
    // A reference to the device's record, so the checks after the second set-up see the new values
    // without fetching it again.
    const GFXDevice::VPUConfig& v = oDevice.oVPUConfig;
    EXPECT_TRUE(v.bVertexColorAlpha);
    EXPECT_FALSE(v.bFog) << "density 0";
    EXPECT_FALSE(v.bHeightFog);
    EXPECT_TRUE(v.bEyeNormal);
    EXPECT_TRUE(v.bEyePosition);
    EXPECT_TRUE(v.bTexCoord1);
    // Fog and height fog were both asked for above and only the density was missing, so this one
    // change turns both flags on.
    in.fDrawFogDensity = 1.0f;
    ASSERT_TRUE(oDevice.SetupVPUConfig());
    EXPECT_TRUE(v.bFog);
    EXPECT_TRUE(v.bHeightFog);
    oDevice.bInShadow = false;
}

TEST_F(PipelineConfigTest, PerPixelMapsNeedThreeUnitsATangentSourceAndLighting) {
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    pMaterial->SetDiffuseColor(0xFFFFFFFF);
    pMaterial->SetSpecularColor(0x808080FF);
    pMaterial->SetUsePerPixelDynLighting(true);
    pMaterial->SetBaseMap(MakeTexture());
    pMaterial->SetNormalMap(MakeTexture(GFXTexture::kFormatDXT5));
    pMaterial->SetSpecularMap(MakeTexture());
    pMaterial->SetNormalMapUseBaseMapUVs(true);
    pMaterial->SetUseSharpDynLighting(true);
    in.bUsePerPixelLighting = true;
    // x is the intensity to move to and y how far to go: half of the way from 1 to 0.5 gives the
    // 0.75 expected below.
    in.vOverriddenNormalMapIntensity = Vector2(0.5f, 0.5f);
    SetLights(1, 1);
    oDevice.SetTangentSource(MakeBuffer(VB::kVertexFormatTg));

    // Read before the next Fragment() call, which writes the same record again.
    const GFXDevice::FPUConfig& f = Fragment();
    EXPECT_TRUE(f.bNormalMap);
    EXPECT_TRUE(f.bNormalMapTwoChannel) << "DXT5 carries x in alpha";
    EXPECT_TRUE(f.bNormalMapBaseUV);
    EXPECT_TRUE(f.bSpecularMap);
    // Only the normal map was told to use the base map's coordinates; the specular map has a flag
    // of its own.
    EXPECT_FALSE(f.bSpecularMapBaseUV);
    EXPECT_TRUE(f.bSharpLighting);
    EXPECT_TRUE(f.bNormalMapIntensity);
    EXPECT_FLOAT_EQ(0.75f, f.fNormalMapIntensity);
    EXPECT_TRUE(oDevice.oVPUConfig.bTangentFrame);

    // Two units are too few for either map, although the material still has both.
    oDevice.oCaps.iMaxTextureUnits = 2;
    EXPECT_FALSE(Fragment().bNormalMap);
    EXPECT_FALSE(Fragment().bSpecularMap);
    oDevice.oCaps.iMaxTextureUnits = 4;
    // With the units back and the tangents gone, only the normal map falls away. The specular map
    // needs no tangent frame and stays, and the vertex program stops passing one on.
    oDevice.SetTangentSource(nullptr);
    EXPECT_FALSE(Fragment().bNormalMap);
    EXPECT_TRUE(Fragment().bSpecularMap);
    EXPECT_FALSE(oDevice.oVPUConfig.bTangentFrame);
    pMaterial->SetSpecularColor(0x000000FF);
    EXPECT_FALSE(Fragment().bSpecularMap) << "no specular term to modulate";
}

TEST_F(PipelineConfigTest, EffectIntensityBlendsTowardTheOverride) {
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    pMaterial->SetBaseMap(MakeTexture());
    pMaterial->SetEffectMap(MakeTexture());
    pMaterial->SetTextureEffectType(6);
    // Parameter 0 is the effect's own intensity, used as it is while no override has any weight.
    pMaterial->SetTextureEffectParameter(0, 0.4f);
    EXPECT_FLOAT_EQ(0.4f, Fragment().fEffectIntensity);
    EXPECT_TRUE(Fragment().bEffectIntensity);
    in.vOverriddenEffectIntensity = Vector2(1.0f, 0.5f);
    // Half of the way from the material's 0.4 to the override's 1.0: 0.4 + 0.6 x 0.5 = 0.7.
    EXPECT_FLOAT_EQ(0.7f, Fragment().fEffectIntensity);
    // A weight of 1 takes the override whole, and the material's 0.4 no longer counts.
    in.vOverriddenEffectIntensity = Vector2(1.0f, 1.0f);
    EXPECT_FALSE(Fragment().bEffectIntensity) << "an intensity of 1 needs no scaling";

    // Weighting by the base alpha needs fragment programs; without them the effect is dropped.
    pMaterial->SetBaseMapAlphaMode(2);
    EXPECT_TRUE(Fragment().bEffectByBaseAlpha);
    EXPECT_EQ(6, Fragment().iTextureEffect);
    // Only the request is withdrawn and the capability in oCaps stays, so the input flag by itself
    // must bring the fallback to type 1.
    in.bUseFragmentPrograms = false;
    EXPECT_EQ(1, Fragment().iTextureEffect);
    EXPECT_FLOAT_EQ(1.0f, Fragment().fEffectIntensity);
}

}  // namespace
