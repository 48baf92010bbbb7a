// What the device requests of the current context for a draw: viewport,
// render states, material colours and lights; the frame bracket and render
// target switches on real contexts; and a mirrored cube drawn on llvmpipe.
#include "GFXDeviceGLTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GL/PNGWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;
using namespace Veltane::Testing;

namespace {

typedef GFXDeviceContext Ctx;

// A texture record the alpha test can look at; it is never made on the device.
class FormatTexture : public GFXTexture {
public:
    // Sets the format alone; the viewport test fills in width and height itself.
    explicit FormatTexture(u32 format) { eFormat = format; }
};

class GFXDeviceRenderStatesGLTest : public DeviceGLTest {
protected:
    void SetUp() override {
        DeviceGLTest::SetUp();
        // A failed assertion here ends the set-up, and the test body is then not run.
        ASSERT_TRUE(GFXMaterial::Create(pMaterial));
        pAlphaTexture = new FormatTexture(GFXTexture::kFormatRGBA);
        pOpaqueTexture = new FormatTexture(GFXTexture::kFormatRGB);
    }
    void TearDown() override {
        // The device lets go of material, colour source and override first, so it does not hold on
        // to objects whose references the fixture gives up next.
        oDevice.SetMaterial(nullptr);
        oDevice.SetColorSource(nullptr);
        oDevice.SetMaterialOverriddenBaseMap(nullptr, 0);
        pMaterial->Release();
        pAlphaTexture->Release();
        pOpaqueTexture->Release();
        // The pass lists hold pointers to lights in the fixture or on a test's stack, so they are
        // emptied before the base TearDown works on the device.
        oDevice.oInputDatas.aPassDirectionalLights.RemoveAll(false);
        oDevice.oInputDatas.aPassPointLights.RemoveAll(false);
        DeviceGLTest::TearDown();
    }
    // Runs SetupRS from a context with nothing dirty; returns the bits it raised.
    u32 RunSetupRS() {
        // Clears the flags but keeps the context's values, so a bit comes back when a request
        // differs from what the context already had. The second flag word is cleared too but is
        // not part of the result.
        pContext->iDirtyFlags = 0;
        pContext->iDirtyFlags2 = 0;
        EXPECT_TRUE(oDevice.SetupRS());
        return pContext->iDirtyFlags;
    }

    GFXMaterial* pMaterial = nullptr;
    GFXTexture* pAlphaTexture = nullptr;
    GFXTexture* pOpaqueTexture = nullptr;
    // White light shared by the table's cases; some of them need no more than its presence in a
    // list.
    GFXLight oLight = {GFXLight::kLightTypeDirectional, 0, Vector3(0, 0, -1), 0.0f, 0xFFFFFFFF};
};

Matrix44 Scaled(float x, float y, float z) {
    Matrix44 m = Matrix44::Identity();
    // Elements 0, 5 and 10 are the diagonal. One negative factor makes the determinant negative,
    // which mirrors the model and reverses the winding of its triangles.
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

// One render-state case: inputs written into the device, then what the context must have been asked.
struct StateCase {
    // Shown through SCOPED_TRACE, so a failing check names its case.
    const char* pName;
    // Runs after the loop has put the inputs back to neutral, so a case writes no more than what
    // it is about.
    std::function<void(GFXDevice&, GFXMaterial*, GFXTexture* alpha, GFXTexture* opaque, GFXLight*)> fSet;
    // Runs after SetupRS and sees both the context and the values the device derived for itself,
    // such as the effective opacity.
    std::function<void(const Ctx&, const GFXDevice&)> fCheck;
};

void UseMaterial(GFXDevice& d, GFXMaterial* m) { d.SetMaterial(m); }

const std::vector<StateCase>& StateCases() {
    // Built on the first call and kept for the whole run; the lambdas capture nothing and get all
    // they work on as arguments.
    static const std::vector<StateCase> cases = {
        // Culling.
        {"plain material culls back faces", [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight*) {
             UseMaterial(d, m);
         },
         [](const Ctx& c, const GFXDevice&) {
             // The starting point of the culling cases: back faces are culled, and mirroring,
             // drawing upside down or reversed culling each swap the side, so two swaps cancel
             // out.
             EXPECT_TRUE(c.bCullFace);
             EXPECT_EQ(Ctx::kCullBack, c.eCullMode);
             EXPECT_FALSE(c.bNormalize);
         }},
        {"double-sided draws both faces", [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight*) {
             m->SetDoubleSided(true);
             UseMaterial(d, m);
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_FALSE(c.bCullFace); }},
        {"double-sided reversed culls front faces",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight*) {
             m->SetDoubleSided(true);
             UseMaterial(d, m);
             // With both faces drawn there would be no culling; the reversal turns it on again,
             // for the front faces.
             d.oInputDatas.bDrawReverseCulling = true;
         },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_TRUE(c.bCullFace);
             EXPECT_EQ(Ctx::kCullFront, c.eCullMode);
         }},
        {"double-sided reversed and mirrored culls back faces",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight*) {
             m->SetDoubleSided(true);
             UseMaterial(d, m);
             d.oInputDatas.bDrawReverseCulling = true;
             // A factor of -1 on x mirrors the model, a second swap on top of the reversal, which
             // leads back to culling back faces.
             d.oInputDatas.mModel = Scaled(-1, 1, 1);
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_EQ(Ctx::kCullBack, c.eCullMode); }},
        {"mirroring model culls front faces", [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight*) {
             d.oInputDatas.mModel = Scaled(1, -1, 1);
         },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_TRUE(c.bCullFace);
             EXPECT_EQ(Ctx::kCullFront, c.eCullMode);
         }},
        {"mirroring model drawn upside down culls back faces",
         [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight*) {
             d.oInputDatas.mModel = Scaled(1, -1, 1);
             // Upside down flips the projection's vertical axis and with it the winding on screen,
             // which undoes the swap made by the mirrored y.
             d.oInputDatas.bRenderUpsideDown = true;
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_EQ(Ctx::kCullBack, c.eCullMode); }},
        // Normalisation.
        {"scaled model renormalises normals", [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight*) {
             // Stretching x by 2 leaves transformed normals with lengths other than 1, so
             // fixed-function lighting needs them renormalised.
             d.oInputDatas.mModel = Scaled(2, 1, 1);
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_TRUE(c.bNormalize); }},
        {"scaled model with vertex programs leaves them to the program",
         [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight*) {
             d.oInputDatas.mModel = Scaled(2, 1, 1);
             d.oInputDatas.bUseVertexPrograms = true;
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_FALSE(c.bNormalize); }},
        // Fill.
        {"wireframe is always offset", [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight*) {
             d.oInputDatas.bDrawWireframe = true;
             d.oInputDatas.fDrawLineWidth = 3.0f;
         },
         [](const Ctx& c, const GFXDevice&) {
             // The fill mode is compared by number with a constant named for something else; the
             // message says which mode is meant.
             EXPECT_EQ(u32(Ctx::kArgTexture), c.eFillMode) << "lines";
             // The offset is switched on although its amount is 0 here: wireframe alone is enough
             // to enable it.
             EXPECT_TRUE(c.bPolygonOffset);
             EXPECT_EQ(0.0f, c.fPolygonOffset);
             EXPECT_EQ(3.0f, c.fLineWidth);
         }},
        {"a filled draw is offset only by a depth offset",
         [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight*) { d.oInputDatas.fDrawDepthOffset = -2.0f; },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_EQ(u32(Ctx::kArgConstant), c.eFillMode) << "solid";
             EXPECT_TRUE(c.bPolygonOffset);
             EXPECT_EQ(-2.0f, c.fPolygonOffset);
         }},
        // Blending and the alpha test.
        {"opaque additive adds without alpha test",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight*) {
             m->SetUseAdditiveBlending(true);
             // The threshold is set on purpose, to show that full-opacity additive drawing leaves
             // the alpha test off all the same.
             m->SetOpacityThreshold(51);
             UseMaterial(d, m);
         },
         [](const Ctx& c, const GFXDevice& d) {
             EXPECT_TRUE(c.bBlend);
             EXPECT_EQ(u32(Ctx::kOne), c.eBlendSrc);
             EXPECT_EQ(u32(Ctx::kOne), c.eBlendDst);
             EXPECT_FALSE(c.bAlphaTest);
             EXPECT_EQ(1.0f, d.oInputDatas.fEffectiveOpacity);
         }},
        {"additive at half opacity weighs by alpha",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight*) {
             m->SetUseAdditiveBlending(true);
             m->SetOpacityThreshold(51);
             UseMaterial(d, m);
             // Opacity below 1 changes the source factor from one to source alpha and brings the
             // alpha test in, with 51 / 255 = 0.2 as its reference.
             d.oInputDatas.fDrawOpacity = 0.5f;
         },
         [](const Ctx& c, const GFXDevice& d) {
             EXPECT_TRUE(c.bBlend);
             EXPECT_EQ(u32(Ctx::kSrcAlpha), c.eBlendSrc);
             EXPECT_EQ(u32(Ctx::kOne), c.eBlendDst);
             EXPECT_TRUE(c.bAlphaTest);
             EXPECT_FLOAT_EQ(0.2f, c.fAlphaRef);
             EXPECT_EQ(0.5f, d.oInputDatas.fEffectiveOpacity);
         }},
        {"alpha-tested texture with alpha draws unblended",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture* alpha, GFXTexture*, GFXLight*) {
             m->SetBaseMap(alpha);
             // Mode 1 tests the texture's alpha instead of blending by it; the reference becomes
             // 128 / 255, about 0.502.
             m->SetBaseMapAlphaMode(1);
             m->SetOpacityThreshold(128);
             UseMaterial(d, m);
         },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_FALSE(c.bBlend);
             EXPECT_TRUE(c.bAlphaTest);
             EXPECT_EQ(u32(Ctx::kGreater), c.eAlphaFunc);
             EXPECT_FLOAT_EQ(128.0f / 255.0f, c.fAlphaRef);
         }},
        {"alpha-tested texture without alpha draws with neither",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture* opaque, GFXLight*) {
             // Same alpha mode as the case before, but the RGB format has no alpha to test, so the
             // mode has no effect.
             m->SetBaseMap(opaque);
             m->SetBaseMapAlphaMode(1);
             UseMaterial(d, m);
         },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_FALSE(c.bBlend);
             EXPECT_FALSE(c.bAlphaTest);
         }},
        {"an override's alpha texture stands for the material's",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture* alpha, GFXTexture* opaque, GFXLight*) {
             m->SetBaseMap(opaque);
             UseMaterial(d, m);
             // The material's own map is opaque, so the blending checked below can only come from
             // the overriding texture's format.
             d.SetMaterialOverriddenBaseMap(alpha, GFXMaterial::kTextureMapTypeTexture);
         },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_TRUE(c.bBlend) << "alpha mode 0 blends by the texture's alpha";
             EXPECT_EQ(u32(Ctx::kOneMinusSrcAlpha), c.eBlendDst);
         }},
        {"half opacity over an opaque texture blends with the alpha test",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture* opaque, GFXLight*) {
             m->SetBaseMap(opaque);
             m->SetOpacity(255);
             m->SetOpacityThreshold(10);
             UseMaterial(d, m);
             // The material itself is at full opacity, 255; the override brings the effective
             // value to 0.5, and that alone turns on blending over an opaque texture.
             d.oInputDatas.vOverriddenOpacity = Vector2(0.5f, 1.0f);
         },
         [](const Ctx& c, const GFXDevice& d) {
             EXPECT_TRUE(c.bBlend);
             EXPECT_EQ(u32(Ctx::kSrcAlpha), c.eBlendSrc);
             EXPECT_EQ(u32(Ctx::kOneMinusSrcAlpha), c.eBlendDst);
             EXPECT_TRUE(c.bAlphaTest);
             EXPECT_FLOAT_EQ(10.0f / 255.0f, c.fAlphaRef);
             EXPECT_EQ(0.5f, d.oInputDatas.fEffectiveOpacity);
         }},
        {"an additive pass adds, writes no depth and fogs in black",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight*) {
             m->SetUseDepthWrite(true);
             UseMaterial(d, m);
             // Both depth-write flags are on, so the pass being additive is what keeps depth from
             // being written.
             d.oInputDatas.bDepthWrite = true;
             d.oInputDatas.bAdditivePass = true;
             d.oInputDatas.bDrawFog = true;
             d.oInputDatas.fDrawFogDensity = 0.1f;
             d.oInputDatas.cDrawFogColor = 0x336699FF;
         },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_FALSE(c.bDepthWrite);
             EXPECT_TRUE(c.bBlend);
             EXPECT_EQ(u32(Ctx::kOne), c.eBlendDst);
             EXPECT_TRUE(c.bFog);
             // The scene's 0x336699 gives way to opaque black: an additive pass sums onto what is
             // there, and a coloured fog would be added again with each pass.
             EXPECT_EQ(0x000000FFu, c.cFogColor);
         }},
        {"depth writes need the device's and the material's", [](GFXDevice& d, GFXMaterial* m, GFXTexture*,
                                                                  GFXTexture*, GFXLight*) {
             m->SetUseDepthWrite(true);
             UseMaterial(d, m);
             // The loop starts every case with this flag off; here it and the material's flag are
             // both on, which lets the write through.
             d.oInputDatas.bDepthWrite = true;
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_TRUE(c.bDepthWrite); }},
        // Fog.
        {"fog takes the scene's colour and distances", [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*,
                                                          GFXLight*) {
             d.oInputDatas.bDrawFog = true;
             d.oInputDatas.fDrawFogDensity = 0.25f;
             // Colours are packed as red, green, blue, alpha from the top byte down, and the fog
             // colour reaches the context unchanged.
             d.oInputDatas.cDrawFogColor = 0x336699FF;
             d.oInputDatas.fDrawFogNear = 2.0f;
             d.oInputDatas.fDrawFogFar = 50.0f;
         },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_TRUE(c.bFog);
             EXPECT_EQ(0.25f, c.fFogDensity);
             EXPECT_EQ(0x336699FFu, c.cFogColor);
             EXPECT_EQ(2.0f, c.fFogNear);
             EXPECT_EQ(50.0f, c.fFogFar);
         }},
        {"height fog without vertex programs draws no fog",
         [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight*) {
             d.oInputDatas.bDrawFog = true;
             d.oInputDatas.fDrawFogDensity = 0.25f;
             // Fog is on and its density is not 0, so the height flag without vertex programs is
             // what turns it off.
             d.oInputDatas.bDrawFogByHeight = true;
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_FALSE(c.bFog); }},
        {"fog of density 0 is off", [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight*) {
             // Density stays at the 0 the loop put there, which counts as no fog even though fog
             // is asked for.
             d.oInputDatas.bDrawFog = true;
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_FALSE(c.bFog); }},
        // Material colours.
        {"no material nor lights: flat grey", [](GFXDevice&, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight*) {},
         [](const Ctx& c, const GFXDevice& d) {
             EXPECT_EQ(u32(Ctx::kShadeFlat), c.eShadeModel);
             // With neither material nor lights the current colour falls back to opaque mid grey,
             // 0x80 in each colour channel.
             EXPECT_EQ(0x808080FFu, c.cCurrentColor);
             EXPECT_FALSE(c.bBlend);
             EXPECT_FALSE(c.bLighting);
             EXPECT_EQ(1.0f, d.oInputDatas.fEffectiveOpacity);
         }},
        {"no material under lights: white diffuse", [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*,
                                                       GFXLight* light) {
             // One light in the pass is enough to change the fallback from flat grey to a
             // smooth-shaded white material.
             d.oInputDatas.aPassDirectionalLights.Add(light);
         },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_EQ(u32(Ctx::kShadeSmooth), c.eShadeModel);
             EXPECT_EQ(0x000000FFu, c.cMaterialEmissive);
             EXPECT_EQ(0xFFFFFFFFu, c.cMaterialDiffuse);
             EXPECT_EQ(0xFFFFFFFFu, c.cMaterialSpecular);
             EXPECT_EQ(1u, c.iMaterialShininess);
         }},
        {"unlit material: emission and scene ambient, saturating",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight*) {
             // Green starts at 0xF0 so that the sum overflows: 240 + 96 = 336 is held at 0xFF,
             // while red gives 16 + 64 = 0x50 and blue 0 + 32 = 0x20.
             m->SetEmissiveColor(0x10F000FF);
             m->SetAmbientColor(0x80C040FF);
             UseMaterial(d, m);
             d.oInputDatas.cAmbientColor = 0x808080FF;
         },
         [](const Ctx& c, const GFXDevice&) {
             // Scene ambient 128/255 on 128, 192, 64, 255: 64.25, 96.38, 32.13, 255 truncated; added and held.
             EXPECT_EQ(0x50FF20FFu, c.cMaterialEmissive);
             EXPECT_EQ(0x50FF20FFu, c.cCurrentColor);
             EXPECT_EQ(u32(Ctx::kShadeSmooth), c.eShadeModel);
         }},
        {"a pre-lit receiver with vertex colours emits nothing",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight*) {
             m->SetEmissiveColor(0xFFFFFFFF);
             m->SetPreLightingReceiver(true);
             UseMaterial(d, m);
             // The buffer stays empty: its presence as the colour source is what counts, as
             // nothing is drawn here.
             GFXVertexBuffer* colours = nullptr;
             GFXVertexBuffer::CreateEmpty(colours);
             d.SetColorSource(colours);
             // The local reference is given up at once; the buffer stays the device's colour
             // source until the loop resets it.
             colours->Release();
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_EQ(0u, c.cMaterialEmissive); }},
        {"lit material: overrides blend by their alpha", [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*,
                                                            GFXLight* light) {
             m->SetDiffuseColor(0x000000FF);
             m->SetSpecularColor(0x20406080);
             // Fixed-function GL takes shininess exponents up to 128, so 255 comes out as 128
             // below.
             m->SetShininess(255);
             UseMaterial(d, m);
             d.oInputDatas.cOverriddenDiffuse = 0xFF000080;   // half weight toward red with alpha 0x80
             d.oInputDatas.cOverriddenSpecular = 0x11223344;  // weight 0x44 of 255
             // The shared light is directional by type but goes into the point list; for the
             // material colours it matters only that the pass has a light.
             d.oInputDatas.aPassPointLights.Add(light);
         },
         [](const Ctx& c, const GFXDevice&) {
             // Red 0 + 128 x 255 / 255; alpha 255 + trunc(128 x -127 / 255) = 255 - 63 toward zero.
             EXPECT_EQ(0x800000C0u, c.cMaterialDiffuse);
             EXPECT_EQ(0x800000C0u, c.cCurrentColor);
             // Weight 68: 0x20 + 68 x (0x11 - 0x20) / 255 = 32 - 4, then 64 - 8, 96 - 12, 128 - 16.
             EXPECT_EQ(0x1C385470u, c.cMaterialSpecular);
             // The ambient term is 0 in a lit pass, alpha included.
             EXPECT_EQ(0u, c.cMaterialAmbient);
             EXPECT_EQ(128u, c.iMaterialShininess);
         }},
        {"without combiners or programs the colours double",
         [](GFXDevice& d, GFXMaterial* m, GFXTexture*, GFXTexture*, GFXLight* light) {
             // The loop puts the capabilities back before the next case, so switching them off
             // here does not leak.
             d.oCaps.bTextureEnvCombine = false;
             d.oCaps.bFragmentPrograms = false;
             // Each channel shows one effect of doubling: 0x80 becomes 256 and is held at 0xFF,
             // 0x40 becomes 0x80, and 0x01 becomes 0x02.
             m->SetEmissiveColor(0x80400180);
             // The two values sit on either side of the limit: 0x7F doubles to 0xFE and still
             // fits, 0x81 doubles to 258 and is held at 0xFF.
             m->SetDiffuseColor(0x7F8100FF);
             UseMaterial(d, m);
             d.oInputDatas.aPassDirectionalLights.Add(light);
         },
         [](const Ctx& c, const GFXDevice&) {
             EXPECT_EQ(0xFF8002FFu, c.cMaterialEmissive) << "alpha not doubled, but lit by the ambient";
             EXPECT_EQ(0xFEFF00FFu, c.cMaterialDiffuse);
         }},
        // Lights.
        {"no pass lights: lighting off", [](GFXDevice& d, GFXMaterial*, GFXTexture*, GFXTexture*, GFXLight* light) {
             // SetupRS looks at the pass lists when it decides on lighting, so a light known to
             // the frame alone does not switch it on.
             d.AddLight(light);  // a frame light, not one of the pass
         },
         [](const Ctx& c, const GFXDevice&) { EXPECT_FALSE(c.bLighting); }},
    };
    return cases;
}

TEST_F(GFXDeviceRenderStatesGLTest, EachDrawAsksForItsRenderStates) {
    // Saved because a case may switch capabilities off; they are put back before every case and
    // once more after the loop.
    const GFXDevice::Caps caps = oDevice.oCaps;
    for (const StateCase& c : StateCases()) {
        SCOPED_TRACE(c.pName);
        // A fresh device state and material for every case.
        GFXMaterial* material = nullptr;
        // A new material per case keeps one case's setters from showing in the next.
        ASSERT_TRUE(GFXMaterial::Create(material));
        oDevice.oCaps = caps;
        GFXDevice::InputDatas& in = oDevice.oInputDatas;
        oDevice.SetMaterial(nullptr);
        oDevice.SetColorSource(nullptr);
        oDevice.ResetMaterialOverrides();
        // The inputs are put back by hand to a neutral draw; an input that a new case changes must
        // be reset here as well, or it carries over into later cases.
        in.mModel = Matrix44::Identity();
        in.mModelInv = Matrix44::Identity();
        in.bDrawReverseCulling = in.bRenderUpsideDown = in.bUseVertexPrograms = in.bDrawWireframe = false;
        in.bAdditivePass = in.bDrawFog = in.bDrawFogByHeight = in.bDepthWrite = false;
        in.fDrawDepthOffset = in.fDrawFogDensity = 0.0f;
        // The neutral value for opacity and line width is 1, not 0: an opacity below 1 would turn
        // on blending in cases that do not expect it.
        in.fDrawOpacity = in.fDrawLineWidth = 1.0f;
        in.cAmbientColor = 0x000000FF;
        in.aPassDirectionalLights.RemoveAll(false);
        in.aPassPointLights.RemoveAll(false);
        in.aDirectionalLights.RemoveAll(false);
        // The context goes back to its defaults, so the checks see what this case's SetupRS asked
        // for and not what an earlier one left.
        pContext->Reset();

        c.fSet(oDevice, material, pAlphaTexture, pOpaqueTexture, &oLight);
        RunSetupRS();
        c.fCheck(*pContext, oDevice);
        // Holds for every case, whatever its material, fog or lights.
        EXPECT_EQ(u32(Ctx::kLessEqual), pContext->eDepthFunc);
        // The device lets go of the material before the loop gives up its own reference.
        oDevice.SetMaterial(nullptr);
        material->Release();
    }
    oDevice.oCaps = caps;
}

TEST_F(GFXDeviceRenderStatesGLTest, RepeatedRequestsRaiseNoDirtyBit) {
    oDevice.SetMaterial(pMaterial);
    oDevice.oInputDatas.aPassDirectionalLights.Add(&oLight);
    oDevice.oInputDatas.bDrawFog = true;
    oDevice.oInputDatas.fDrawFogDensity = 0.5f;
    EXPECT_NE(0u, RunSetupRS());
    // Works because RunSetupRS clears the flags but not the values: an identical request finds
    // them equal and raises nothing.
    EXPECT_EQ(0u, RunSetupRS()) << "the same draw again changes nothing";
    oDevice.oInputDatas.fDrawOpacity = 0.5f;
    // Half opacity turns on blending and the alpha test. The reference and function bits may come
    // along and are masked out; any other bit fails the comparison.
    EXPECT_EQ(u32(Ctx::kDirtyBlend | Ctx::kDirtyAlphaTest), RunSetupRS() & ~u32(Ctx::kDirtyAlphaRef | Ctx::kDirtyAlphaFunc));

    // The buffer-access setters record their values and change the context only where they differ.
    pContext->iDirtyFlags = 0;
    // The depth test is passed as it stands and the write flag negated, so exactly one bit may be
    // raised.
    oDevice.SetDepthBufferAcces(pContext->bDepthTest, !pContext->bDepthWrite);
    EXPECT_EQ(u32(Ctx::kDirtyDepthWrite), pContext->iDirtyFlags);
    pContext->iDirtyFlags = 0;
    // Asks for the colour write already in force, which must add no bit to the stencil one
    // expected below.
    oDevice.SetColorBufferAcces(pContext->bColorWrite);
    oDevice.SetStencilBufferAcces(true, false);
    EXPECT_EQ(u32(Ctx::kDirtyStencilTest), pContext->iDirtyFlags);
    // The device's own inputs must record the request too, not just the context.
    EXPECT_TRUE(oDevice.oInputDatas.bStencilTest);
}

TEST_F(GFXDeviceRenderStatesGLTest, LightsAreHandedOverInModelSpace) {
    // The model turns a quarter about z, then moves 5 along x.
    Matrix44 model = Matrix44::Identity();
    // Elements 0 to 3 are the image of the x axis and 4 to 7 that of the y axis: x turns to +y and
    // y to -x, while element 12 holds the shift along x.
    model.m[0] = 0.0f;
    model.m[1] = 1.0f;
    model.m[4] = -1.0f;
    model.m[5] = 0.0f;
    model.m[12] = 5.0f;
    // No inverse is handed in, so the device has to find the way back into model space by itself.
    oDevice.SetModelMatrix(&model, nullptr);
    GFXLight sun = {GFXLight::kLightTypeDirectional, 0, Vector3(0, 1, 0), 0.0f, 0xFF8000FF};
    GFXLight lamp = {GFXLight::kLightTypePoint, 0, Vector3(5, 1, 0), 0.125f, 0x00FF00FF};
    oDevice.oInputDatas.aPassDirectionalLights.Add(&sun);
    oDevice.oInputDatas.aPassPointLights.Add(&lamp);
    RunSetupRS();
    EXPECT_TRUE(pContext->bLighting);
    ASSERT_EQ(1u, pContext->aDirectionalLights.GetCount());
    ASSERT_EQ(1u, pContext->aPointLights.GetCount());
    const Ctx::DirectionalLight& d = pContext->aDirectionalLights[0];
    // The packed colour 0xFF8000FF is split into bytes, and its alpha has no part in the record.
    EXPECT_EQ((std::vector<int>{255, 128, 0}), (std::vector<int>{d.iRed, d.iGreen, d.iBlue}));
    // World +y is model +x; the record points towards the light.
    EXPECT_NEAR(-1.0f, d.afDirection[0], 1e-6f);
    EXPECT_NEAR(0.0f, d.afDirection[1], 1e-6f);
    const Ctx::PointLight& p = pContext->aPointLights[0];
    // The lamp at (5, 1, 0) less the shift is (0, 1, 0), and a quarter turn back gives (1, 0, 0).
    EXPECT_NEAR(1.0f, p.afPosition[0], 1e-6f);
    EXPECT_NEAR(0.0f, p.afPosition[1], 1e-6f);
    // Attenuation passes through unchanged; the model here has no scale.
    EXPECT_EQ(0.125f, p.fAttenuation);
    // The records are rebuilt, not appended, on the next set-up.
    RunSetupRS();
    EXPECT_EQ(1u, pContext->aDirectionalLights.GetCount());
}

TEST_F(GFXDeviceRenderStatesGLTest, ViewportFollowsTheTargetFractionsAndRotation) {
    GFXRenderTarget* target = oHarness.GetRenderTarget();
    ASSERT_TRUE(oDevice.SetRenderTarget(target));
    // Stands in for a colour surface; the viewport needs no more than its width and height.
    FormatTexture* surface = new FormatTexture(GFXTexture::kFormatRGBA);
    surface->iWidth = 640;
    surface->iHeight = 480;
    oDevice.oInputDatas.pTextureModeColor = surface;
    const float nan = std::nanf("");
    const struct {
        // Left, top or bottom edge aside, the order is x, y, width and height as fractions of the
        // surface: 0.25 and 0.5 of 640 x 480 give 160 and 240.
        float afFractions[4];
        s16 iRotation;
        // Fractions are cut to whole pixels, so 0.001 of 480 is 0.48 and gives 0. The largest
        // value, 2147483520, is the last float below 2^31, so it still converts to a signed GL
        // integer.
        u32 aiViewport[4];
        // Aspect is height over width: 480 / 320 = 1.5. A quarter turn either way inverts it, a
        // half turn leaves it, and a viewport without a usable ratio gets 1.
        float fAspect;
    } cases[] = {
        {{0, 0, 0.5f, 1}, 0, {0, 0, 320, 480}, 1.5f},
        {{0, 0, 0.5f, 1}, 90, {0, 0, 320, 480}, 1.0f / 1.5f},
        {{0, 0, 0.5f, 1}, -90, {0, 0, 320, 480}, 1.0f / 1.5f},
        {{0, 0, 0.5f, 1}, 180, {0, 0, 320, 480}, 1.5f},
        {{0.25f, 0.5f, 0.5f, 0.5f}, 0, {160, 240, 320, 240}, 0.75f},
        {{0, 0, 0, 1}, 0, {0, 0, 0, 480}, 1.0f},               // no width: no aspect
        {{0, 0, 1, 0.001f}, 0, {0, 0, 640, 0}, 1.0f},          // too flat to believe
        {{-0.5f, nan, -1, nan}, 0, {0, 0, 0, 0}, 1.0f},        // nonsense fractions give nothing
        {{0, 0, 1e30f, 1}, 0, {0, 0, 2147483520u, 480}, 1.0f},  // held to what GL takes
    };
    for (const auto& c : cases) {
        std::memcpy(target->afViewport, c.afFractions, sizeof(c.afFractions));
        oDevice.oInputDatas.iViewportRotation = c.iRotation;
        oDevice.SetupViewport();
        // Comparing the four numbers as one vector prints the whole viewport when any of them is
        // off.
        EXPECT_EQ((std::vector<u32>(c.aiViewport, c.aiViewport + 4)),
                  (std::vector<u32>{pContext->iViewportX, pContext->iViewportY, pContext->iViewportWidth,
                                    pContext->iViewportHeight}))
            << c.afFractions[2] << " rotation " << c.iRotation;
        EXPECT_FLOAT_EQ(c.fAspect, oDevice.oInputDatas.fViewportAspect) << c.afFractions[2];
    }
    // Without a surface of its own the target's context gives the size.
    oDevice.oInputDatas.pTextureModeColor = nullptr;
    surface->Release();
    const float whole[4] = {0, 0, 1, 1};
    std::memcpy(target->afViewport, whole, sizeof(whole));
    oDevice.oInputDatas.iViewportRotation = 0;
    oDevice.SetupViewport();
    // The harness's target is 64 x 64, so the full fractions give exactly that.
    EXPECT_EQ(64u, pContext->iViewportWidth);
    EXPECT_EQ(64u, pContext->iViewportHeight);

    // Upside down flips the second column of the projection.
    Matrix44 projection;
    // Values 1 to 16 differ from each other, so a sign flipped in the wrong place or a swapped
    // element shows up.
    for (int i = 0; i < 16; ++i) projection.m[i] = float(i + 1);
    oDevice.SetProjMatrix(&projection);
    oDevice.oInputDatas.bRenderUpsideDown = true;
    oDevice.SetupRS_Matrices();
    // Elements 4 to 6 change sign, as in 5 to -5, while element 7, the last of that column, is
    // expected to stay at 8.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((i >= 4 && i <= 6) ? -projection.m[i] : projection.m[i], pContext->mProjection.m[i]) << i;
    oDevice.SetRenderTarget(nullptr);
}

TEST_F(GFXDeviceRenderStatesGLTest, FrameBracketClearsOnRequestAndTargetsSwitchContexts) {
    GFXRenderTarget* target = oHarness.GetRenderTarget();
    ASSERT_TRUE(oDevice.SetRenderTarget(target));
    oDevice.oInputDatas.cClearColor = 0x204080FF;
    // White is painted past the device, so a BeginScene that does not clear leaves it visible, and
    // it cannot be mistaken for the device's own clear colour.
    GLCALL(glClearColor)(1, 1, 1, 1);
    GLCALL(glClear)(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(oDevice.BeginScene(false));
    EXPECT_TRUE(oDevice.bInScene);
    EXPECT_TRUE(oHarness.CheckProbes({{5, 5, {255, 255, 255, 255}}})) << "BeginScene(false) clears nothing";
    // A scene that is already open refuses a second one; the clears below still run inside the
    // first.
    EXPECT_FALSE(oDevice.BeginScene(true)) << "the context's scene is open";
    oDevice.Clear(true, false, false);
    EXPECT_TRUE(oHarness.CheckProbes({{5, 5, {0x20, 0x40, 0x80, 0xFF}}})) << "the clear colour";
    // The colour given here applies to this call alone: BeginScene(true) further down clears to
    // the one in the inputs again.
    oDevice.Clear(true, false, false, 0xFF0000FF);
    EXPECT_TRUE(oHarness.CheckProbes({{5, 5, {255, 0, 0, 255}}}));
    ASSERT_TRUE(oDevice.EndScene());
    EXPECT_FALSE(oDevice.bInScene);
    ASSERT_TRUE(oDevice.BeginScene(true));
    EXPECT_TRUE(oHarness.CheckProbes({{5, 5, {0x20, 0x40, 0x80, 0xFF}}})) << "BeginScene(true) clears";
    // The exact comparison relies on the timer's elapsed time standing still between BeginScene
    // and this line.
    EXPECT_EQ(oDevice.oTimer.GetElapsed(), oDevice.fSceneTime);
    ASSERT_TRUE(oDevice.EndScene());

    // The same target keeps what was set; another drops it and its context becomes current.
    GFXVertexBuffer* buffer = nullptr;
    GFXVertexBuffer::CreateEmpty(buffer);
    GFXLight light = {GFXLight::kLightTypePoint, 0, Vector3(0, 0, 0), 1.0f, 0xFFFFFFFF};
    oDevice.SetVertexSource(buffer);
    oDevice.AddLight(&light);
    // Setting the target that is already set must be harmless: the source and the light stay.
    EXPECT_TRUE(oDevice.SetRenderTarget(target));
    EXPECT_EQ(buffer, oDevice.oInputDatas.pVertexSource);
    EXPECT_EQ(1u, oDevice.oInputDatas.aPointLights.GetCount());

    GLTestHarness other;
    ASSERT_TRUE(other.Open(16, 16));
    // Opening the second harness may leave its own context current, so the first is made current
    // again and the switch checked below is the device's doing.
    ASSERT_TRUE(oHarness.MakeCurrent());
    EXPECT_TRUE(oDevice.SetRenderTarget(other.GetRenderTarget()));
    EXPECT_EQ(other.GetRenderTarget()->GetDeviceContext(), GFXDeviceContext::GetCurrent());
    // One reference is the harness's and one the device's; it drops back to 1 once the device lets
    // go of the target.
    EXPECT_EQ(2u, other.GetRenderTarget()->GetRefCount());
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pVertexSource);
    // The count is back to this test's own reference, so the device released the one it took in
    // SetVertexSource.
    EXPECT_EQ(1u, buffer->GetRefCount());
    EXPECT_EQ(0u, oDevice.oInputDatas.aPointLights.GetCount());
    EXPECT_TRUE(oDevice.SetRenderTarget(nullptr));
    // A null target leaves no context current, which is why the harness's is made current again at
    // the end, before TearDown.
    EXPECT_EQ(nullptr, GFXDeviceContext::GetCurrent());
    EXPECT_EQ(1u, other.GetRenderTarget()->GetRefCount());
    buffer->Release();
    other.Close();
    ASSERT_TRUE(oHarness.MakeCurrent());
}

// ---------------------------------------------------------------------------
// A cube with one colour per axis, drawn through the render states.

const u16 kFrameSide = 64;

GFXVertexBuffer* MakeCube() {
    // Each face as two counter-clockwise triangles seen from outside.
    const float faces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},      {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},      {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},      {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    };
    // Faces come in opposite pairs, x, y, then z, so face / 2 picks the colour: faces 2 and 3 both
    // get index 1, green. The mirror test depends on opposite faces looking alike.
    const u8 colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // Splits the quad 0-1-2-3 along its diagonal into 0-1-2 and 0-2-3, both with the quad's
    // winding.
    const int corners[6] = {0, 1, 2, 0, 2, 3};
    GFXVertexBuffer* cube = nullptr;
    // Six faces of two triangles make 36 vertices. On failure the caller gets what Create left in
    // the pointer, so it has to check for null.
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPC, GFXVertexBuffer::kUsageStatic, 36, cube))
        return cube;
    cube->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    for (int face = 0; face < 6; ++face) {
        for (int k = 0; k < 6; ++k) {
            // Vertices are packed face by face: face 2, corner 3 is vertex 2 x 6 + 3 = 15, reached
            // by the buffer's own stride.
            u8* vertex = cube->GetLockPointer() + size_t(face * 6 + k) * cube->GetStride();
            // 12 bytes are the three floats of a position, and the offset comes from the buffer,
            // so the layout is not assumed here.
            std::memcpy(vertex + cube->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                        faces[face][corners[k]], 12);
            std::memcpy(vertex + cube->GetComponentOffset(GFXVertexBuffer::kComponentColor), colours[face / 2], 4);
        }
    }
    cube->Unlock();
    return cube;
}

// Draws one cube twice, plain and mirrored in its own x, and expects the same picture, which holds
// only if culling follows the reversed winding.
TEST_F(GFXDeviceRenderStatesGLTest, AMirroredCubeShowsTheFacesOfThePlainOne) {
    GFXVertexBuffer* cube = MakeCube();
    ASSERT_NE(nullptr, cube);
    ASSERT_TRUE(oDevice.SetRenderTarget(oHarness.GetRenderTarget()));
    oDevice.SetVertexSource(cube);
    oDevice.oInputDatas.iPrimitiveType = GFXDevice::kPrimitiveTriangleList;
    Quaternion turn;
    // Turned about two axes so that three faces, one of each colour, look at the viewer.
    turn.SetAngles(0.6f, 0.8f, 0.0f);
    Matrix44 placement;
    placement.CreateTransfo(Vector3(0, 0, 0), turn, 0.5f);

    // Each frame goes through the same steps: clear, model matrix, viewport, render states,
    // streams, draw, read back. The matrix comes before SetupRS, because the cull side is chosen
    // from it.
    auto draw = [&](const Matrix44& model) {
        oDevice.Clear(true, true, false, 0x000000FF);
        oDevice.SetModelMatrix(&model, nullptr);
        oDevice.SetupViewport();
        oDevice.SetupRS();
        // The streams are pointed at the cube's vertex data by hand; both share one block and
        // stride and differ in offset.
        pContext->apStreamData[Ctx::kStreamPosition] = cube->GetVertexData();
        pContext->aiStreamStride[Ctx::kStreamPosition] = cube->GetStride();
        pContext->aiStreamOffset[Ctx::kStreamPosition] = cube->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
        pContext->apStreamData[Ctx::kStreamColor] = cube->GetVertexData();
        pContext->aiStreamStride[Ctx::kStreamColor] = cube->GetStride();
        pContext->aiStreamOffset[Ctx::kStreamColor] = cube->GetComponentOffset(GFXVertexBuffer::kComponentColor);
        oDevice.DrawPrimitives();
        // Four bytes a pixel make 64 x 64 x 4 = 16384; a row of 256 bytes fits GL's default pack
        // alignment without padding.
        Bytes frame(size_t(kFrameSide) * kFrameSide * 4);
        GLCALL(glReadPixels)(0, 0, kFrameSide, kFrameSide, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        return frame;
    };
    const Bytes plain = draw(placement);
    // The flip applies in the cube's own space, before the turn. The cube is symmetric and both
    // its x faces are red, so the outside looks the same, but the winding of every triangle is
    // reversed.
    const Matrix44 mirrored = placement * [] {
        Matrix44 m = Matrix44::Identity();
        m.m[0] = -1.0f;
        return m;
    }();
    const Bytes mirror = draw(mirrored);

    // The plain cube shows three faces, each of its own colour.
    u32 shown[3] = {0, 0, 0};
    // Steps through whole pixels and counts for each axis those whose channel is above 200; the
    // background is black and counts for none.
    for (size_t i = 0; i < plain.size(); i += 4)
        for (int axis = 0; axis < 3; ++axis) shown[axis] += plain[i + axis] > 200;
    for (int axis = 0; axis < 3; ++axis) EXPECT_GT(shown[axis], 150u) << "axis " << axis;
    size_t differing = 0;
    // Counts channels, not pixels, and lets differences of up to 2 pass as rounding; fewer than 40
    // may differ, which leaves room for a few edge pixels.
    for (size_t i = 0; i < plain.size(); ++i) differing += std::abs(int(plain[i]) - int(mirror[i])) > 2;
    EXPECT_LT(differing, 40u) << "the mirror shows the outside, not the inside; see "
                              << GLTestHarness::GetOutputFolder();
    // The frames are written when the comparison fails, or on request through the environment
    // variable.
    if (differing >= 40u || std::getenv("VELTANE_KEEP_FRAMES")) {
        // The result is ignored, as the folder may exist from an earlier run.
        mkdir(GLTestHarness::GetOutputFolder().c_str(), 0755);
        for (const auto& frame : {std::make_pair("plain", &plain), std::make_pair("mirrored", &mirror)}) {
            const std::string path = GLTestHarness::GetOutputFolder() + "/cube_" + frame.first + ".png";
            PNGWriter::WriteRGBA(path.c_str(), kFrameSide, kFrameSide, frame.second->data());
        }
    }

    oDevice.SetVertexSource(nullptr);
    // The context still points into the cube's vertex data, so the pointers are cleared before the
    // release takes that memory away.
    std::memset(pContext->apStreamData, 0, sizeof(pContext->apStreamData));
    cube->Release();
    oDevice.SetRenderTarget(nullptr);
    ASSERT_TRUE(oHarness.MakeCurrent());
}

}  // namespace
