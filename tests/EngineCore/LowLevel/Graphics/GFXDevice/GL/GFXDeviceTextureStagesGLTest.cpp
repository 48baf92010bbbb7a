// What the texture stage bindings request of the current context: which map
// object a stage shows, its filters and wrapping, and the coordinate mapping
// and texture matrix of the mapping modifiers.
#include "GFXDevicePipelineGLTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;
using namespace Veltane::Testing;

namespace {

// Each test calls the device's stage set-up functions directly, without drawing, and reads back
// what they left in the context's stage table and in the vertex program configuration. The input
// is a shared material, the device's overrides and its matrices; the result is a texture handle,
// filters, wrapping, a coordinate mode with its planes, and a texture matrix. Since all of this
// state outlives a call, the tests first plant values that the call should replace, or should
// leave alone, and then compare. The filter, wrapping and mode numbers are the values the context
// itself stores.
typedef GFXDeviceContext Ctx;
typedef GFXMaterial M;

// Stage requests on a device that filters like a hardware renderer, with an anisotropy level of 4.
class TextureStagesGLTest : public PipelineGLTest {
protected:
    // The base class sets the device up first. Both settings decide expected values below: without
    // hardware rendering, filtering modes 1 and 2 fall back to the filters of mode 0, and the
    // level of 4 is what the anisotropic modes must request.
    void SetUp() override {
        PipelineGLTest::SetUp();
        oDevice.oCaps.bHardwareRendering = true;
        oDevice.oInputDatas.iTextureAnisotropyLevel = 4;
    }
};

TEST_F(TextureStagesGLTest, TheBaseMapComesFromTheOverrideThenTheMaterialThenTheDummy) {
    // A second argument of 0 gives a texture with mipmaps, 1 a texture of a single level.
    GFXTexture* mipmapped = MakeTexture(8, 0);
    GFXTexture* single = MakeTexture(8, 1);
    GFXTexture* other = MakeTexture(8, 0);
    GFXTexture* frame = MakeTexture(8, 0);
    GFXTexture* movieFrame = MakeTexture(8, 0);
    GFXTextureClip* clip = nullptr;
    ASSERT_TRUE(GFXTextureClip::Create(clip));
    // With a single frame in the clip, the expected texture can be named in the table.
    Hold(clip)->AddTexture(frame);
    GFXTextureClip* emptyClip = nullptr;
    ASSERT_TRUE(GFXTextureClip::Create(emptyClip));
    Hold(emptyClip);
    GFXRenderMap* renderMap = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(renderMap));
    Hold(renderMap);
    // Drawn-into textures may hold a chain all the same: the binding must not use it.
    const std::vector<u8> texels(8 * 8 * 4, 0x80);
    ASSERT_TRUE(renderMap->GetColorTexture()->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 8, 8, texels.data(), 0,
                                                               false, 0));
    GFXPixelMap* pixelMap = nullptr;
    ASSERT_TRUE(GFXPixelMap::Create(pixelMap));
    Hold(pixelMap);
    ASSERT_TRUE(pixelMap->GetTexture()->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 8, 8, texels.data(), 0, false, 0));
    // One movie shows a frame and the other has none, which makes the second an override that is
    // set but has nothing to bind.
    MOVMovie* movie = Hold(new FrameMovie(movieFrame));
    MOVMovie* blankMovie = Hold(new FrameMovie(nullptr));

    // Override types and material kinds share their numbering: 1 texture, 2 clip, 3 render map, 4
    // movie, 5 pixel map. Kind 0 leaves the material without a base map.
    struct Case {
        const char* pName;
        u8 iOverrideType;
        Resource* pOverride;
        u8 iMaterialKind;
        Resource* pMaterialMap;
        GFXTexture* pExpected;
        u32 iMinFilter;
    };
    GFXTexture* dummy = oDevice.pDummyTexture;
    // The last two movie rows differ in one point. A blank movie over a material texture falls
    // back to that texture, because the kinds differ. Over a material movie it takes that movie's
    // place as the candidate of its kind, so nothing is left to show and the dummy is bound.
    const Case cases[] = {
        {"no map: the dummy, filtered as if mipmapped", 0, nullptr, 0, nullptr, dummy, 0x1C},
        {"material texture with mipmaps", 0, nullptr, 1, mipmapped, mipmapped, 0x1C},
        {"material texture of one level", 0, nullptr, 1, single, single, 0x1A},
        {"material render map: no mipmaps", 0, nullptr, 3, renderMap, renderMap->GetColorTexture(), 0x1A},
        {"material movie: no mipmaps", 0, nullptr, 4, movie, movieFrame, 0x1A},
        {"material pixel map: no mipmaps", 0, nullptr, 5, pixelMap, pixelMap->GetTexture(), 0x1A},
        {"material clip: the frame at the scene time", 0, nullptr, 2, clip, frame, 0x1C},
        {"texture override over the material's", 1, other, 1, mipmapped, other, 0x1C},
        {"clip override without frames falls back", 2, emptyClip, 1, mipmapped, mipmapped, 0x1C},
        {"movie override without a frame falls back", 4, blankMovie, 1, single, single, 0x1A},
        {"clip override with frames ends the search", 2, clip, 3, renderMap, frame, 0x1C},
        {"override type 0 is skipped", 0, other, 1, mipmapped, mipmapped, 0x1C},
        {"override type 6 is skipped", 6, other, 1, mipmapped, mipmapped, 0x1C},
        {"an override keeps its kind's candidate from the material", 4, blankMovie, 4, movie, dummy, 0x1C},
    };
    // Mode 2 asks for 0x1C on a map with mipmaps and 0x1A on one without, so the minification
    // filter tells how the binding classed the map.
    pMaterial->SetTextureFilteringMode(2);
    for (const Case& c : cases) {
        // The material is shared by all rows, so each setter also has to displace the map kind
        // that the previous row left on it.
        switch (c.iMaterialKind) {
            case 0: pMaterial->SetBaseMap(nullptr); break;
            case 1: pMaterial->SetBaseMap(static_cast<GFXTexture*>(c.pMaterialMap)); break;
            case 2: pMaterial->SetBaseMapClip(static_cast<GFXTextureClip*>(c.pMaterialMap)); break;
            case 3: pMaterial->SetBaseRenderMap(static_cast<GFXRenderMap*>(c.pMaterialMap)); break;
            case 4: pMaterial->SetBaseMapMovie(static_cast<MOVMovie*>(c.pMaterialMap)); break;
            case 5: pMaterial->SetBasePixelMap(static_cast<GFXPixelMap*>(c.pMaterialMap)); break;
        }
        // Overrides outlast a binding; without this reset a row could still find the one of the
        // row before.
        oDevice.ResetMaterialOverrides();
        oDevice.SetMaterialOverriddenBaseMap(c.pOverride, c.iOverrideType);
        // Handle and count are zeroed so that the checks see this call's request and not the
        // previous row's. Binding stage 1 must then raise the count to 2, one more than the
        // stage's index.
        pContext->aTextureStages[1].iTexture = 0;
        pContext->iTextureStageCount = 0;
        EXPECT_TRUE(oDevice.SetupBaseTexture(1));
        EXPECT_EQ(c.pExpected->GetDeviceHandle(), Stage(1).iTexture) << c.pName;
        EXPECT_EQ(c.iMinFilter, Stage(1).eMinFilter) << c.pName;
        EXPECT_EQ(0x1Eu, Stage(1).eMagFilter) << c.pName;
        EXPECT_EQ(0x1Fu, Stage(1).eTexGen) << c.pName;
        EXPECT_EQ(2u, pContext->iTextureStageCount) << c.pName;
    }

    // The effect map follows the same rules from its own flags and override.
    pMaterial->SetEffectMapMovie(movie);
    oDevice.ResetMaterialOverrides();
    EXPECT_TRUE(oDevice.SetupEffectTexture(2));
    EXPECT_EQ(movieFrame->GetDeviceHandle(), Stage(2).iTexture);
    EXPECT_EQ(0x1Au, Stage(2).eMinFilter);
    // The movie frame and this texture both get 0x1A, so only the handle can show that the
    // override won over the material's movie.
    oDevice.SetMaterialOverriddenEffectMap(single, M::kTextureMapTypeTexture);
    EXPECT_TRUE(oDevice.SetupEffectTexture(2));
    EXPECT_EQ(single->GetDeviceHandle(), Stage(2).iTexture);
}

TEST_F(TextureStagesGLTest, FiltersAndWrappingFollowTheMaterialAndTheRenderer) {
    struct Case {
        u8 iMode;
        bool bHardware;
        bool bWithoutMipmaps;
        u32 iMin;
        u32 iMag;
        u32 iAnisotropy;  // the device's level is 4
    };
    // No mode in the table requests this value, so finding it afterwards proves that the call left
    // the field alone.
    const u32 kUnchanged = 0x19;
    // Modes 0 and 3 switch anisotropy off by requesting 1; the others request the device's level
    // even where software rendering lowers their filters. Modes 3 and 4 do not use mipmaps even
    // when the map has them. Mode 5 touches neither filter but still sets the anisotropy.
    const Case cases[] = {
        {0, true, false, 0x18, 0x1D, 1},  {0, true, true, 0x17, 0x1D, 1},   {1, true, false, 0x1B, 0x1E, 4},
        {1, true, true, 0x1A, 0x1E, 4},   {1, false, false, 0x18, 0x1D, 4}, {1, false, true, 0x17, 0x1D, 4},
        {2, true, false, 0x1C, 0x1E, 4},  {2, true, true, 0x1A, 0x1E, 4},   {2, false, false, 0x18, 0x1D, 4},
        {3, true, false, 0x17, 0x1D, 1},  {4, true, false, 0x1A, 0x1E, 4},  {4, false, false, 0x17, 0x1D, 4},
        {5, true, false, kUnchanged, kUnchanged, 4},
    };
    for (const Case& c : cases) {
        const std::string name = "mode " + std::to_string(c.iMode) + (c.bHardware ? " hardware" : " software") +
                                 (c.bWithoutMipmaps ? " without mipmaps" : "");
        pMaterial->SetTextureFilteringMode(c.iMode);
        oDevice.oCaps.bHardwareRendering = c.bHardware;
        pContext->aTextureStages[3].eMinFilter = kUnchanged;
        pContext->aTextureStages[3].eMagFilter = kUnchanged;
        // 7 is neither 1 nor 4, so a request that was not made would show.
        pContext->aTextureStages[3].iMaxAnisotropy = 7;
        oDevice.SetupTextureFilteringAndAddressing(pMaterial, 3, c.bWithoutMipmaps);
        EXPECT_EQ(c.iMin, Stage(3).eMinFilter) << name;
        EXPECT_EQ(c.iMag, Stage(3).eMagFilter) << name;
        EXPECT_EQ(c.iAnisotropy, Stage(3).iMaxAnisotropy) << name;
    }

    // Addressing mode 3 has no wrapping of its own and must leave both axes as they were planted.
    const u32 wraps[4] = {0x13, 0x15, 0x14, kUnchanged};
    for (u8 mode = 0; mode < 4; ++mode) {
        pMaterial->SetTextureAddressingMode(mode);
        pContext->aTextureStages[3].eAddressU = pContext->aTextureStages[3].eAddressV = kUnchanged;
        oDevice.SetupTextureFilteringAndAddressing(pMaterial, 3, false);
        EXPECT_EQ(wraps[mode], Stage(3).eAddressU) << "addressing " << int(mode);
        EXPECT_EQ(wraps[mode], Stage(3).eAddressV) << "addressing " << int(mode);
    }
}

TEST_F(TextureStagesGLTest, NormalLightAndBuiltInMapsHaveFixedFilters) {
    // Filtering mode 0 and addressing mode 2 are picked because their results, 0x18 or 0x17 with
    // 0x1D and wrapping 0x14, differ from the fixed values of the maps below. A map that ignores
    // the material can thus be told from one that follows it.
    pMaterial->SetTextureFilteringMode(0);
    pMaterial->SetTextureAddressingMode(2);
    GFXTexture* mipmapped = MakeTexture(8, 0);
    GFXTexture* single = MakeTexture(8, 1);
    pMaterial->SetNormalMap(mipmapped);
    pMaterial->SetSpecularMap(mipmapped);
    oDevice.SetupNormalTexture(0);
    EXPECT_EQ(mipmapped->GetDeviceHandle(), Stage(0).iTexture);
    EXPECT_EQ(0x1Cu, Stage(0).eMinFilter) << "a mipmapped normal map is always linear-mipmap-linear";
    EXPECT_EQ(0x1Eu, Stage(0).eMagFilter);
    EXPECT_EQ(0x14u, Stage(0).eAddressU);
    oDevice.SetupSpecularTexture(1);
    EXPECT_EQ(0x18u, Stage(1).eMinFilter) << "the specular map keeps the material's filter";
    // With a single level there is no chain to blend, and the normal map gets the same pair that
    // mode 0 gives a map without mipmaps.
    pMaterial->SetNormalMap(single);
    oDevice.SetupNormalTexture(0);
    EXPECT_EQ(0x17u, Stage(0).eMinFilter);
    EXPECT_EQ(0x1Du, Stage(0).eMagFilter);

    // The lightmap takes neither filter nor wrapping from the material: it is linear with 0x15 on
    // both axes, although the material asks for mode 0 and 0x14.
    oDevice.SetLightMap(single);
    pContext->aTextureStages[2].iMaxAnisotropy = 7;
    oDevice.SetupLightMapTexture(2);
    EXPECT_EQ(single->GetDeviceHandle(), Stage(2).iTexture);
    EXPECT_EQ(1u, Stage(2).bPowerOfTwo);
    EXPECT_EQ(0x15u, Stage(2).eAddressU);
    EXPECT_EQ(0x15u, Stage(2).eAddressV);
    EXPECT_EQ(0x1Au, Stage(2).eMinFilter);
    EXPECT_EQ(0x1Eu, Stage(2).eMagFilter);
    EXPECT_EQ(7u, Stage(2).iMaxAnisotropy) << "the lightmap leaves the anisotropy alone";
    // The flag changes both filters of the lightmap, and it is read at binding time, so the stage
    // has to be bound again.
    oDevice.oInputDatas.bLightMapNearestFiltering = true;
    oDevice.SetupLightMapTexture(2);
    EXPECT_EQ(0x17u, Stage(2).eMinFilter);
    EXPECT_EQ(0x1Du, Stage(2).eMagFilter);

    oDevice.SetupDummyTexture(4);
    EXPECT_EQ(oDevice.pDummyTexture->GetDeviceHandle(), Stage(4).iTexture);
    EXPECT_EQ(0x13u, Stage(4).eAddressU);
    EXPECT_EQ(0x17u, Stage(4).eMinFilter);
    oDevice.SetupNoiseTexture(5);
    EXPECT_EQ(oDevice.pNoiseTexture->GetDeviceHandle(), Stage(5).iTexture);
    EXPECT_EQ(0x1Du, Stage(5).eMagFilter);
    // Stages 0 to 5 have been bound by now, and the count is the highest index plus one.
    EXPECT_EQ(6u, pContext->iTextureStageCount);

    // A stage past the context's table is refused rather than written outside it.
    oDevice.SetupBaseTexture(Ctx::kMaxTextureStages);
    EXPECT_EQ(6u, pContext->iTextureStageCount);
}

TEST_F(TextureStagesGLTest, TextureMatricesScaleOffsetAndTurnAboutTheCentre) {
    const Vector2 offset(0.5f, 0.0f);
    const Vector2 scale(2.0f, 1.0f);
    // The dirty flags are cleared first, so the texture matrix bit found below was set by this
    // call.
    pContext->aTextureStages[1].iDirtyFlags = 0;
    oDevice.SetupTextureMappingModifier(nullptr, offset, scale, Vector3(0.0f, 0.0f, 0.0f), 1);
    // The reference is to the live stage, so the checks further down see what later calls change
    // without fetching it again.
    const Ctx::TextureStage& stage = Stage(1);
    EXPECT_TRUE(stage.bUseTextureMatrix);
    EXPECT_TRUE(stage.iDirtyFlags & Ctx::kStageTextureMatrix);
    EXPECT_FLOAT_EQ(2.0f, stage.mTextureMatrix.m[0]);
    EXPECT_FLOAT_EQ(1.0f, stage.mTextureMatrix.m[5]);
    EXPECT_FLOAT_EQ(0.5f, stage.mTextureMatrix.m[12]) << "the offset is not scaled";
    EXPECT_TRUE(oDevice.oVPUConfig.aTexMatrix[1]);

    // Repeating the request sends nothing new.
    pContext->aTextureStages[1].iDirtyFlags = 0;
    oDevice.SetupTextureMappingModifier(nullptr, offset, scale, Vector3(0.0f, 0.0f, 0.0f), 1);
    EXPECT_EQ(0u, stage.iDirtyFlags);

    // With a turn, the offset is applied before the scale and both work about the centre: u' = 2
    // (u + 0.5 - c) + c = 2u + 1 - c. A centre x of 0.25 gives a translation of 0.75, and -1.5
    // gives 2.5. In y, scale 1 and offset 0 cancel the centre out. The angle of 1e-5 is small
    // enough to vanish in the tolerance but is not zero; with an angle of exactly 0 the same
    // offset came out unscaled, as 0.5.
    const float centres[3][2] = {{0.0f, 0.0f}, {0.25f, 0.75f}, {-1.5f, 2.0f}};
    for (const auto& centre : centres) {
        oDevice.SetupTextureMappingModifier(nullptr, offset, scale, Vector3(centre[0], centre[1], 1e-5f), 1);
        EXPECT_NEAR(1.0f - centre[0], stage.mTextureMatrix.m[12], 1e-4f) << "centre x " << centre[0];
        EXPECT_NEAR(0.0f, stage.mTextureMatrix.m[13], 1e-4f) << "centre y " << centre[1];
        EXPECT_NEAR(2.0f, stage.mTextureMatrix.m[0], 1e-4f);
    }

    // A quarter turn about the centre (0.5, 0.5) maps the centre onto itself and turns the axes.
    oDevice.SetupTextureMappingModifier(nullptr, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f),
                                        Vector3(0.5f, 0.5f, Math::kHalfPi), 1);
    const Vector3 centre = stage.mTextureMatrix.TransformVector34(Vector3(0.5f, 0.5f, 0.0f));
    EXPECT_NEAR(0.5f, centre.x, 1e-5f);
    EXPECT_NEAR(0.5f, centre.y, 1e-5f);
    // The cosine of a quarter turn is 0, so u no longer depends on the incoming u.
    EXPECT_NEAR(0.0f, stage.mTextureMatrix.m[0], 1e-5f);

    // The identity leaves the matrix as the binding requested it.
    oDevice.SetupDummyTexture(1);
    // The centre of 0.3 must not matter here: with no turn, no offset and unit scale there is
    // nothing to apply, and the stage keeps its matrix switched off.
    oDevice.SetupTextureMappingModifier(nullptr, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), Vector3(0.3f, 0.3f, 0.0f),
                                        1);
    EXPECT_FALSE(stage.bUseTextureMatrix);
}

TEST_F(TextureStagesGLTest, WavesRunOnTheDeviceClock) {
    ASSERT_TRUE(pMaterial->CreateBaseMapModifier());
    // The modifier is edited as a copy and handed back through the setter; the pointer used for
    // the expected value is fetched again after that.
    M::TextureMappingModifier waves = *pMaterial->GetBaseMapModifier();
    // Only these two waves are active, so the U scale must stay 1, which the last check confirms.
    waves.iActiveWaves = M::kActiveWaveUOffset | M::kActiveWaveVScale;
    waves.oUOffsetWave.iType = Wave::kWaveTypeSawtooth;
    waves.oUOffsetWave.fAmplitude = 1.0f;
    waves.oUOffsetWave.fFrequency = 0.25f;
    waves.oVScaleWave.fBase = 3.0f;
    ASSERT_TRUE(pMaterial->SetBaseMapModifier(waves));
    const M::TextureMappingModifier* modifier = pMaterial->GetBaseMapModifier();
    oDevice.fSceneTime = 1000.25f;  // the scene time must not drive the waves
    // The timer is advanced once and read before the binding. The comparison with the wave's value
    // at t holds only while the binding uses this same elapsed time, so no further update may come
    // in between.
    oDevice.oTimer.Update();
    const float t = oDevice.oTimer.GetElapsed();
    oDevice.SetupBaseTexture(0);
    const Matrix44& matrix = Stage(0).mTextureMatrix;
    EXPECT_TRUE(Stage(0).bUseTextureMatrix);
    EXPECT_FLOAT_EQ(modifier->oUOffsetWave.Evaluate(t), matrix.m[12]);
    EXPECT_FLOAT_EQ(3.0f, matrix.m[5]);
    EXPECT_FLOAT_EQ(1.0f, matrix.m[0]);
}

TEST_F(TextureStagesGLTest, ModifierKindsGenerateCoordinatesFromTheirPlanes) {
    ASSERT_TRUE(pMaterial->CreateBaseMapModifier());
    M::TextureMappingModifier kind = *pMaterial->GetBaseMapModifier();
    Matrix44 model;
    Quaternion turn;
    // Turn, scale 2 and translation together make the world position differ from the object
    // position, so a kind that used the wrong space would miss its expected value.
    turn.SetAngles(0.3f, 0.2f, 0.1f);
    model.CreateTransfo(Vector3(4.0f, 5.0f, 6.0f), turn, 2.0f);
    // The planes of the world kinds are built from the model matrix, so it has to be set before
    // the stage is bound.
    oDevice.SetModelMatrix(&model, nullptr);

    // A point of the object must get s and t from the axes of its world or object position.
    const Vector3 point(0.5f, -1.0f, 2.0f);
    const Vector3 world = model.TransformVector34(point);
    struct Case {
        u8 iKind;
        float fS;
        float fT;
    };
    // Each kind drops one axis: 2 to 4 take xy, yz and xz of the world position, 6 to 8 the same
    // pairs of the object position.
    const Case cases[] = {
        {2, world.x, world.y}, {3, world.y, world.z}, {4, world.x, world.z},
        {6, point.x, point.y}, {7, point.y, point.z}, {8, point.x, point.z},
    };
    for (const Case& c : cases) {
        kind.iMappingType = c.iKind;
        pMaterial->SetBaseMapModifier(kind);
        // Cleared for each kind, since the six share the mode 2 and a leftover would pass the
        // check.
        oDevice.oVPUConfig.aTexGenMode[0] = 0;
        oDevice.SetupBaseTexture(0);
        // Row 0 gives s and row 1 gives t, each as the dot product of its plane with (x, y, z, 1)
        // of the object-space point. World kinds therefore need the model transform inside the
        // planes.
        const float(*planes)[4] = Stage(0).afTexGenPlanes;
        const float s = planes[0][0] * point.x + planes[0][1] * point.y + planes[0][2] * point.z + planes[0][3];
        const float t = planes[1][0] * point.x + planes[1][1] * point.y + planes[1][2] * point.z + planes[1][3];
        EXPECT_NEAR(c.fS, s, 1e-4f) << "kind " << int(c.iKind);
        EXPECT_NEAR(c.fT, t, 1e-4f) << "kind " << int(c.iKind);
        EXPECT_EQ(0x23u, Stage(0).eTexGen);
        EXPECT_EQ(2u, oDevice.oVPUConfig.aTexGenMode[0]);
    }

    kind.iMappingType = 1;
    pMaterial->SetBaseMapModifier(kind);
    oDevice.SetupBaseTexture(0);
    EXPECT_EQ(0x20u, Stage(0).eTexGen);
    EXPECT_EQ(1u, oDevice.oVPUConfig.aTexGenMode[0]);

    // Projected: the screen position through the bias and the camera tile, before the division by q.
    Matrix44 projection;
    projection.CreatePersp(1.0f, 60.0f, 0.5f, 100.0f);
    oDevice.SetProjMatrix(&projection);
    Matrix44 view = Matrix44::Identity();
    view.m[14] = -10.0f;
    oDevice.SetViewMatrix(&view, nullptr);
    // Offset and scale place the tile within the full image: the centre of the screen maps to 0.5
    // x 0.5 + 0.1 = 0.35 in s and 0.25 x 0.5 + 0.2 = 0.325 in t.
    oDevice.SetTileOffsetAndScale(Vector2(0.1f, 0.2f), Vector2(0.5f, 0.25f));
    kind.iMappingType = 5;
    pMaterial->SetBaseMapModifier(kind);
    oDevice.SetupBaseTexture(0);
    EXPECT_EQ(0x24u, Stage(0).eTexGen);
    EXPECT_EQ(3u, oDevice.oVPUConfig.aTexGenMode[0]);
    // The expected value is computed separately from the three matrices, in the order model, view,
    // projection.
    const Vector4 clip = (projection * view * model).TransformVector44(Vector4(point.x, point.y, point.z, 1.0f));
    const float(*planes)[4] = Stage(0).afTexGenPlanes;
    float coordinates[4];
    // All four rows are needed here, because the projected coordinates are divided by q, the
    // fourth one.
    for (u32 row = 0; row < 4; ++row)
        coordinates[row] = planes[row][0] * point.x + planes[row][1] * point.y + planes[row][2] * point.z + planes[row][3];
    // q must equal the clip w; the bias and the tile act on s and t only, or the division below
    // would give another position.
    EXPECT_NEAR(clip.w, coordinates[3], 1e-3f);
    EXPECT_NEAR(0.5f * (0.5f * clip.x / clip.w + 0.5f) + 0.1f, coordinates[0] / coordinates[3], 1e-4f);
    EXPECT_NEAR(0.25f * (0.5f * clip.y / clip.w + 0.5f) + 0.2f, coordinates[1] / coordinates[3], 1e-4f);

    // The stage entries of the configuration last until the draw's clean-up, with or without programs.
    oDevice.SetupTextureMappingModifier(nullptr, Vector2(0.5f, 0.0f), Vector2(1.0f, 1.0f), Vector3(0, 0, 0), 0);
    EXPECT_TRUE(oDevice.oVPUConfig.aTexMatrix[0]);
    // Turning vertex programs off before the clean-up checks that the entries are cleared on that
    // path too; otherwise the next draw would inherit this one's coordinate mode and matrix flag.
    oDevice.oInputDatas.bUseVertexPrograms = false;
    oDevice.PostDrawCleanup();
    EXPECT_EQ(0u, oDevice.oVPUConfig.aTexGenMode[0]);
    EXPECT_FALSE(oDevice.oVPUConfig.aTexMatrix[0]);
}

}  // namespace
