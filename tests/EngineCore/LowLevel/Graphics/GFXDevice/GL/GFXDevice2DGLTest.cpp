// 2D drawing on llvmpipe: the bracket's requests and what the first shape
// sends, the colour rule, the blend modes in pixels, the ring of 2D vertices,
// the shapes' vertices, rotations in pixels and the screen rotation.
#include "GFXDevice2DTestSupport.h"

#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::Device2DTestSupport;
using namespace Veltane::Testing;

namespace {

typedef GFXDeviceContext Ctx;

const float kPi = 3.14159265f;
// The corners of the whole viewport in the coordinates the 2D calls take, which run from -1 to 1
// on both axes whatever the size in pixels.
const Vector2 kFullMin(-1.0f, -1.0f);
const Vector2 kFullMax(1.0f, 1.0f);

class GFXDevice2DGLTest : public Device2DTest {
protected:
    // With a square frame one unit covers the same number of pixels on both axes, so radii need no
    // aspect correction in the expected values.
    void SetUp() override { Open(64, 64); }
    void TearDown() override {
        // A failed ASSERT leaves a test before its own Uninstall, so the recorder is removed here
        // as well, ahead of the base class teardown.
        GLRecorder::Uninstall();
        Device2DTest::TearDown();
    }

    // A rectangle with the common defaults: no rotation, filled, no crop, identity mapping, clamped and filtered.
    bool Rect(const Vector2& a, const Vector2& b, GFXColor colour, u8 mode, const GFXTexture* texture = nullptr,
              float cropLeft = 0.0f) {
        // The arguments after the texture are four crops starting with the left one, the texture
        // offset in u and v, its scale in u and v, and the clamp and filter switches.
        return oDevice.Draw2DRectangle(a, b, 0.0f, true, colour, mode, texture, cropLeft, 0.0f, 0.0f, 0.0f, 0.0f,
                                       0.0f, 1.0f, 1.0f, 1, 1, 1);
    }
};

// Matches the whole recorded text, arguments included, so a call with one different parameter does
// not count.
bool Recorded(const std::string& call) {
    const std::vector<std::string>& calls = GLRecorder::GetCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::string AllCalls() {
    std::string text;
    for (const std::string& call : GLRecorder::GetCalls()) text += call + "\n";
    return text;
}

TEST_F(GFXDevice2DGLTest, BeginRequestsThe2DStatesTheFirstShapeSendsThemAndEndDropsTheSources) {
    ASSERT_TRUE(oDevice.oCaps.bTextureEnvCombine);
    // Leftovers of a 3D draw that the bracket must drop.
    pContext->aTextureStages[2].iTexture = oDevice.pNoiseTexture->GetDeviceHandle();
    oDevice.SetMaterial(oDevice.pDummyMaterial);

    // Begin only places requests in pContext, and the checks below read them there. The GL calls
    // are looked for later, when the first shape is drawn.
    ASSERT_TRUE(oDevice.Draw2DBegin());
    EXPECT_TRUE(oDevice.bIn2D);
    const Ctx::TextureStage& stage0 = pContext->aTextureStages[0];
    EXPECT_EQ(u32(Ctx::kOne), stage0.eColorOp) << "modulate twice";
    EXPECT_EQ(u32(Ctx::kArgTexture), stage0.aeColorArg[0]);
    EXPECT_EQ(u32(Ctx::kArgConstant), stage0.aeColorArg[1]);
    EXPECT_EQ(u32(Ctx::kZero), stage0.eAlphaOp) << "modulate";
    EXPECT_EQ(u32(Ctx::kArgTexture), stage0.aeAlphaArg[0]);
    EXPECT_EQ(u32(Ctx::kArgConstant), stage0.aeAlphaArg[1]);
    EXPECT_EQ(u32(Ctx::kWrapClampEdge), stage0.eAddressU);
    EXPECT_EQ(u32(Ctx::kWrapClampEdge), stage0.eAddressV);
    EXPECT_EQ(0x1Au, stage0.eMinFilter);
    EXPECT_EQ(u32(Ctx::kMagLinear), stage0.eMagFilter);
    EXPECT_EQ(u32(Ctx::kTexGenNone), stage0.eTexGen);
    EXPECT_FALSE(stage0.bUseTextureMatrix);
    // Covers the noise texture planted in stage 2 above; left bound, it would take part in the 2D
    // shapes.
    for (u32 i = 1; i < Ctx::kMaxTextureStages; ++i) EXPECT_EQ(0u, pContext->aTextureStages[i].iTexture) << i;
    EXPECT_TRUE(pContext->bBlend);
    EXPECT_EQ(u32(Ctx::kSrcAlpha), pContext->eBlendSrc);
    EXPECT_EQ(u32(Ctx::kOneMinusSrcAlpha), pContext->eBlendDst);
    EXPECT_TRUE(pContext->bAlphaTest);
    EXPECT_EQ(u32(Ctx::kGreater), pContext->eAlphaFunc);
    EXPECT_FALSE(pContext->bDepthTest || pContext->bDepthWrite || pContext->bLighting || pContext->bCullFace ||
                 pContext->bFog);
    EXPECT_TRUE(pContext->bLineSmooth);
    EXPECT_EQ(u32(Ctx::kShadeSmooth), pContext->eShadeModel);
    EXPECT_EQ(oDevice.p2DRenderingBuffer, oDevice.oInputDatas.pVertexSource);
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pIndexSource);
    // The projection keeps x and y and negates z.
    const Vector3 corner = oDevice.oInputDatas.mProj.TransformVector34(Vector3(0.5f, -0.25f, 0.5f));
    EXPECT_FLOAT_EQ(0.5f, corner.x);
    EXPECT_FLOAT_EQ(-0.25f, corner.y);
    EXPECT_FLOAT_EQ(-0.5f, corner.z);

    // Installed after Draw2DBegin, so what is recorded comes from the shape alone.
    GLRecorder::Install();
    GLRecorder::Clear();
    ASSERT_TRUE(Rect(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0x80808080u, 0));
    const std::string calls = AllCalls();
    for (const char* call : {"glTexEnvi(0x2300, 0x2200, 34160)", "glTexEnvi(0x2300, 0x8571, 8448)",
                             "glTexEnvi(0x2300, 0x8573, 2)", "glTexEnvi(0x2300, 0x8580, 5890)",
                             "glTexEnvi(0x2300, 0x8581, 34166)", "glTexEnvi(0x2300, 0x8588, 5890)",
                             "glTexEnvi(0x2300, 0x8589, 34166)", "glEnable(0xB20)", "glDisable(0xB71)",
                             "glEnable(0xBE2)", "glBlendFunc(0x302, 0x303)", "glEnable(0xBC0)",
                             "glDrawArrays(0x6, 0, 4)"})
        EXPECT_TRUE(Recorded(call)) << call << "\n" << calls;
    // A second shape of the same state sends no state again.
    GLRecorder::Clear();
    // Only the position differs from the first shape, so the cached state already matches and
    // sending it again would be wasted work.
    ASSERT_TRUE(Rect(Vector2(-0.25f, -0.25f), Vector2(0.25f, 0.25f), 0x80808080u, 0));
    EXPECT_FALSE(Recorded("glBlendFunc(0x302, 0x303)")) << AllCalls();
    EXPECT_TRUE(GLRecorder::GetCallsOf("glTexEnvi").empty()) << AllCalls();
    GLRecorder::Uninstall();

    ASSERT_TRUE(oDevice.Draw2DEnd());
    EXPECT_FALSE(oDevice.bIn2D);
    EXPECT_FALSE(pContext->bLineSmooth);
    // End lets go of the ring as vertex source, so a later 3D draw cannot pick up 2D vertices by
    // accident.
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pVertexSource);
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pMaterial);
}

// Colours are given at half strength, with 0x80 as neutral, and must be doubled exactly once. With
// combine or fragment programs the requested colour stays as given; with neither, the device
// doubles it up front. 0x7F becomes 0xFE, 0x80 saturates to 0xFF instead of wrapping to 0, and
// alpha 0xC0 is left alone.
TEST_F(GFXDevice2DGLTest, TheColourIsDoubledOnlyWhenNothingElseDoublesIt) {
    const struct {
        const char* pWhat;
        bool bCombine;
        bool bFragmentPrograms;
        GFXColor cGiven;
        GFXColor cRequested;
    } cases[] = {
        {"combine", true, true, 0x7F7F7FFFu, 0x7F7F7FFFu},
        {"combine", true, true, 0x80FF00C0u, 0x80FF00C0u},
        {"programs only", false, true, 0x7F7F7FFFu, 0x7F7F7FFFu},
        {"neither", false, false, 0x7F7F7FFFu, 0xFEFEFEFFu},
        {"neither", false, false, 0x80FF00C0u, 0xFFFF00C0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        oDevice.oCaps.bTextureEnvCombine = c.bCombine;
        oDevice.oCaps.bFragmentPrograms = c.bFragmentPrograms;
        ASSERT_TRUE(oDevice.Draw2DBegin());
        ASSERT_TRUE(Rect(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), c.cGiven, 0));
        // The same colour goes to three places, so they have to stay in step whichever one the
        // active path reads.
        EXPECT_EQ(c.cRequested, pContext->cCurrentColor);
        EXPECT_EQ(c.cRequested, pContext->cMaterialEmissive);
        EXPECT_EQ(c.cRequested, pContext->cTextureFactor);
        // The line follows the same rule.
        ASSERT_TRUE(oDevice.Draw2DLine(Vector2(-1.0f, 0.0f), Vector2(1.0f, 0.0f), c.cGiven, 2));
        EXPECT_EQ(c.cRequested, pContext->cCurrentColor);
        // The line was drawn with mode 2, the additive one, which adds to the frame at full
        // weight.
        EXPECT_EQ(u32(Ctx::kOne), pContext->eBlendDst);
        ASSERT_TRUE(oDevice.Draw2DEnd());
    }
}

// Six strips over a known background, one per case; each pixel is worked out from the blend equations.
TEST_F(GFXDevice2DGLTest, BlendModesInPixels) {
    TestTexture white(8, 8, Solid(8, 8, 255, 255, 255, 255));
    // Black texels make the texture's own contribution vanish, so what strip 1 shows depends on
    // alpha 64 alone.
    TestTexture faint(8, 8, Solid(8, 8, 0, 0, 0, 64));
    TestTexture tint(8, 8, Solid(8, 8, 128, 255, 255, 255));
    ASSERT_TRUE(white.Get() && faint.Get() && tint.Get());
    ClearFrame(0x4080C0FFu);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    // Strip i covers a third of a unit in x, so six of them fill -1 to 1, each about 10.7 pixels
    // wide in the 64 pixel frame.
    auto strip = [](int i) { return std::make_pair(Vector2(-1.0f + i / 3.0f, -1.0f), Vector2(-1.0f + (i + 1) / 3.0f, 1.0f)); };

    // 0: alpha blending of (255, 128, 0) at alpha 128.
    ASSERT_TRUE(Rect(strip(0).first, strip(0).second, 0x80400080u, 0));
    // 1: the frame times a black texel of alpha 64; stage 1 whitens by 1 - alpha, so 3/4 of the frame stays.
    ASSERT_TRUE(Rect(strip(1).first, strip(1).second, 0x808080FFu, 1, faint.Get()));
    // Mode 1 needs a second stage for the whitening, and the dummy texture is bound there to keep
    // that stage active.
    EXPECT_EQ(faint.Get() ? oDevice.pDummyTexture->GetDeviceHandle() : 0u, pContext->aTextureStages[1].iTexture);
    // 2: the frame times an opaque (128, 255, 255) texel.
    ASSERT_TRUE(Rect(strip(2).first, strip(2).second, 0x808080FFu, 1, tint.Get()));
    // 3: additive (64, 64, 64); stage 1 is off again.
    ASSERT_TRUE(Rect(strip(3).first, strip(3).second, 0x202020FFu, 2));
    EXPECT_EQ(0u, pContext->aTextureStages[1].iTexture);
    // 4: mode 5 keeps the additive factors.
    ASSERT_TRUE(Rect(strip(4).first, strip(4).second, 0x202020FFu, 5));
    EXPECT_EQ(u32(Ctx::kSrcAlpha), pContext->eBlendSrc);
    EXPECT_EQ(u32(Ctx::kOne), pContext->eBlendDst);
    // 5: the neutral colour over a white texture draws it unchanged.
    ASSERT_TRUE(Rect(strip(5).first, strip(5).second, 0x808080FFu, 0, white.Get()));
    EXPECT_TRUE(pContext->bBlend) << "a texture with alpha is blended";
    ASSERT_TRUE(oDevice.Draw2DEnd());
    Dump("2d-blend-modes");

    const Bytes frame = ReadFrame();
    // The background is (64, 128, 192). Strip 0 in red gives 255 * 0.5 + 64 * 0.5, about 160.
    // Strip 1 keeps 3/4 of 64, which is 48. Strip 2 gives 64 * 128 / 255, about 32. Strips 3 and 4
    // add 64 to each channel, and blue stops at 255 instead of reaching 256.
    const std::vector<std::vector<int>> expected = {
        {160, 128, 96, 255}, {48, 96, 144, 255}, {32, 128, 192, 255},
        {128, 192, 255, 255}, {128, 192, 255, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 6; ++i) {
        // The integer steps give columns 5, 15, 26, 37, 47 and 58, each well inside its strip, so
        // edge pixels cannot disturb the result. The fourth expected value is not compared.
        const std::vector<int> pixel = Pixel(frame, u32(i * 64 / 6 + 5), 32);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(expected[i][channel], pixel[channel], 2) << "strip " << i << " channel " << channel;
    }
}

TEST_F(GFXDevice2DGLTest, TheOpaqueShortcutTurnsBlendingAndAlphaTestOff) {
    // Both textures hold fully opaque texels, so the differing results come from the format alone:
    // a format with alpha is blended whatever its texels contain.
    TestTexture withAlpha(8, 8, Solid(8, 8, 255, 255, 255, 255), GFXTexture::kFormatRGBA);
    TestTexture withoutAlpha(8, 8, Solid(8, 8, 255, 255, 255, 255), GFXTexture::kFormatRGB);
    const struct {
        const char* pWhat;
        u8 iMode;
        bool bFilled;
        GFXColor cColour;
        const GFXTexture* pTexture;
        bool bBlended;
    } cases[] = {
        {"opaque, untextured", 0, true, 0xFF0000FFu, nullptr, false},
        {"opaque, texture without alpha", 0, true, 0xFF0000FFu, withoutAlpha.Get(), false},
        {"texture with alpha", 0, true, 0xFF0000FFu, withAlpha.Get(), true},
        {"translucent", 0, true, 0xFF0000FEu, nullptr, true},
        {"outline", 0, false, 0xFF0000FFu, nullptr, true},
        {"additive", 2, true, 0xFF0000FFu, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        // A new bracket per case switches blending and alpha test back on, so an opaque case
        // cannot leave them off for the next one.
        ASSERT_TRUE(oDevice.Draw2DBegin());
        ASSERT_TRUE(oDevice.Draw2DRectangle(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0.0f, c.bFilled, c.cColour,
                                            c.iMode, c.pTexture, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1));
        EXPECT_EQ(c.bBlended, pContext->bBlend);
        EXPECT_EQ(c.bBlended, pContext->bAlphaTest);
        ASSERT_TRUE(oDevice.Draw2DEnd());
    }
}

TEST_F(GFXDevice2DGLTest, BlendColorDrawsAHalvedColourOverTheViewport) {
    ClearFrame(0x000000FFu);
    // Called outside a bracket; BlendColor opens and closes its own, which the bIn2D check below
    // confirms. Each colour channel is halved because drawing doubles it again, and alpha is 255 *
    // 0.5 cut down to 127.
    ASSERT_TRUE(oDevice.BlendColor(0xFFFFFFFFu, 0.5f));
    EXPECT_EQ(0x7F7F7F7Fu, pContext->cCurrentColor) << "(127, 127, 127) with alpha 127";
    EXPECT_FALSE(oDevice.bIn2D);
    Dump("2d-blend-color");
    // Twice 127, times 127/255, over black.
    for (u32 xy : {0u, 32u, 63u}) {
        const std::vector<int> pixel = Pixel(xy, xy);
        for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(127, pixel[channel], 2) << xy;
    }
    // A full fade covers the frame with the colour itself.
    ASSERT_TRUE(oDevice.BlendColor(0x204080FFu, 1.0f));
    // 0x20, 0x40 and 0x80 are even, so halving and doubling returns them exactly. An odd channel
    // loses one step, as 255 goes to 127 and back to 254, which the tolerance of 2 absorbs.
    const std::vector<int> pixel = Pixel(10, 50);
    EXPECT_NEAR(0x20, pixel[0], 2);
    EXPECT_NEAR(0x40, pixel[1], 2);
    EXPECT_NEAR(0x80, pixel[2], 2);
}

TEST_F(GFXDevice2DGLTest, RectanglesTakeTheQuadOrTheRing) {
    TestTexture picture(640, 480, Solid(640, 480, 255, 255, 255, 255));
    ASSERT_NE(nullptr, picture.Get());
    // The ring case below rests on this: for such a texture the coordinates run up to 640 and 480
    // and not up to 1.
    ASSERT_FALSE(picture.Get()->IsPowerOfTwo());
    ASSERT_TRUE(oDevice.Draw2DBegin());

    // The plain rectangle: the unit quad placed by the model matrix, both ring words untouched.
    oDevice.i2DFirstVertex = 50;
    // 50 and 100 are planted so that a write to either word shows up; the quad path must leave
    // both as they are.
    oDevice.i2DNextVertex = 100;
    ASSERT_TRUE(Rect(Vector2(-0.5f, -0.25f), Vector2(0.5f, 0.75f), 0x808080FFu, 0));
    EXPECT_EQ(50u, oDevice.i2DFirstVertex);
    EXPECT_EQ(100u, oDevice.i2DNextVertex);
    EXPECT_EQ(oDevice.p2DRenderingBuffer, oDevice.oInputDatas.pVertexSource) << "the ring is the source again";
    const Matrix44& model = oDevice.oInputDatas.mModel;
    // The translation is the rectangle's lower left corner, and the scale is its extent: 0.5 -
    // (-0.5) = 1.
    EXPECT_FLOAT_EQ(-0.5f, model.m[12]);
    EXPECT_FLOAT_EQ(-0.25f, model.m[13]);
    EXPECT_FLOAT_EQ(1.0f, model.m[0]) << "a unit width is not scaled";

    // A rectangle texture goes through the ring, addressed in texels.
    ASSERT_TRUE(Rect(kFullMin, kFullMax, 0x808080FFu, 0, picture.Get()));
    // The run starts where the next free vertex was, at 100, and its four corners move that word
    // on to 104.
    EXPECT_EQ(100u, oDevice.i2DFirstVertex);
    EXPECT_EQ(104u, oDevice.i2DNextVertex);
    std::vector<Vertex2D> run = LastRun();
    ASSERT_EQ(4u, run.size());
    EXPECT_FLOAT_EQ(0.0f, run[0].u);
    EXPECT_FLOAT_EQ(0.0f, run[0].v);
    EXPECT_FLOAT_EQ(640.0f, run[2].u);
    EXPECT_FLOAT_EQ(480.0f, run[2].v);

    // A crop moves the edge and its texture coordinate.
    ASSERT_TRUE(oDevice.Draw2DRectangle(kFullMin, kFullMax, 0.0f, false, 0x808080FFu, 0, nullptr, 0.25f, 0.0f, 0.0f,
                                        0.0f, 0.125f, 0.0f, 2.0f, 1.0f, 1, 1, 1));
    run = LastRun();
    ASSERT_EQ(5u, run.size()) << "an outline closes on its first corner";
    EXPECT_FLOAT_EQ(-0.5f, run[0].x);
    // A left crop of 0.25 removes a quarter of the width 2, so the edge moves from -1 to -0.5. The
    // coordinate follows as crop times scale plus offset, 0.25 * 2 + 0.125 = 0.625.
    EXPECT_FLOAT_EQ(0.25f * 2.0f + 0.125f, run[0].u);
    EXPECT_FLOAT_EQ(1.0f, run[1].x);
    EXPECT_FLOAT_EQ(run[0].x, run[4].x);
    EXPECT_FLOAT_EQ(run[0].y, run[4].y);
    ASSERT_TRUE(oDevice.Draw2DEnd());
}

TEST_F(GFXDevice2DGLTest, TheRingAppendsUntilAShapeWouldReachItsEnd) {
    // The limits in the table below are worked out for this buffer size and have to change along
    // with it.
    ASSERT_EQ(4096u, oDevice.p2DRenderingBuffer->GetVertexCount());
    ASSERT_TRUE(oDevice.Draw2DBegin());
    const struct {
        u32 iNext;
        u32 iFirst;
        u32 iNextAfter;
        bool bDiscard;
    } cases[] = {
        {4091, 4091, 4095, false},  // 4091 + 4 ends below 4096
        {4092, 0, 4, true},         // 4092 + 4 does not
        {0, 0, 4, false},
    };
    GLRecorder::Install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iNext);
        oDevice.i2DNextVertex = c.iNext;
        GLRecorder::Clear();
        // The crop of 0.1 is there to force the ring; a plain rectangle would use the unit quad
        // and leave both ring words alone.
        ASSERT_TRUE(Rect(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0x808080FFu, 0, nullptr, 0.1f));
        // A shape must end strictly below 4096, so 4092 starts again at 0. The last case also
        // begins at 0 but without a discard, which ties the discard to the wrap and not to the
        // position.
        EXPECT_EQ(c.iFirst, oDevice.i2DFirstVertex);
        EXPECT_EQ(c.iNextAfter, oDevice.i2DNextVertex);
        // A discard re-specifies the whole buffer; an append only rewrites its range.
        EXPECT_EQ(c.bDiscard, !GLRecorder::GetCallsOf("glBufferDataARB").empty()) << AllCalls();
        EXPECT_FALSE(GLRecorder::GetCallsOf("glBufferSubDataARB").empty());
        // The draw names its first vertex, so shapes appended to the ring share one vertex setup.
        // Comparing the full list also proves that there was just one draw.
        EXPECT_EQ(std::vector<std::string>{"glDrawArrays(0x6, " + std::to_string(c.iFirst) + ", 4)"},
                  GLRecorder::GetCallsOf("glDrawArrays"));
    }
    GLRecorder::Uninstall();
    ASSERT_TRUE(oDevice.Draw2DEnd());
}

TEST_F(GFXDevice2DGLTest, EllipsesAndRoundRectangles) {
    ASSERT_TRUE(oDevice.Draw2DBegin());
    const Vector2 lo(-0.5f, -0.25f);
    const Vector2 hi(0.5f, 0.75f);
    // An ellipse takes 34 vertices either way, the crops unread.
    for (bool filled : {true, false}) {
        SCOPED_TRACE(filled);
        std::vector<std::vector<Vertex2D>> runs;
        for (float crop : {0.0f, 0.3f}) {
            ASSERT_TRUE(oDevice.Draw2DEllipsoid(lo, hi, 0.0f, filled, 0x808080FFu, 0, nullptr, crop, crop, crop, crop,
                                                0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1));
            runs.push_back(LastRun());
        }
        ASSERT_EQ(34u, runs[0].size());
        for (size_t i = 0; i < runs[0].size(); ++i) {
            // Compared exactly, not within a tolerance: if the crops are unread, both runs come
            // from identical arithmetic.
            EXPECT_EQ(runs[0][i].x, runs[1][i].x) << i;
            EXPECT_EQ(runs[0][i].u, runs[1][i].u) << i;
        }
        // A filled ellipse puts its centre in vertex 0, so its rim starts one vertex later. Eight
        // steps make a quarter, hence 32 make the full turn, and 33 rim points plus the centre
        // give 34.
        const size_t rim = filled ? 1 : 0;
        EXPECT_FLOAT_EQ(0.5f, runs[0][rim].x) << "the rim starts at the right end";
        EXPECT_FLOAT_EQ(0.25f, runs[0][rim].y);
        EXPECT_NEAR(0.0f, runs[0][rim + 8].x, 1e-6f) << "a quarter of the rim is at the top";
        EXPECT_NEAR(0.75f, runs[0][rim + 8].y, 1e-6f);
        if (filled) {
            EXPECT_FLOAT_EQ(0.5f, runs[0][0].u);
        }
    }

    // Round rectangles: 38 or 37 vertices; radius 0 puts every corner point on its corner.
    for (bool filled : {true, false}) {
        ASSERT_TRUE(oDevice.Draw2DRoundRectangle(lo, hi, 0.0f, filled, 0x808080FFu, 0, nullptr, 0, 0, 0, 0, 0, 0, 1, 1,
                                                 1, 1, 1, 0.0f));
        const std::vector<Vertex2D> run = LastRun();
        // Four corners of nine points make 36, and one more closes the outline, which gives 37.
        // The filled shape adds its centre in front for 38.
        ASSERT_EQ(filled ? 38u : 37u, run.size());
        const size_t first = filled ? 1 : 0;
        // The corners run counter-clockwise from the upper right, in the order in which the
        // vertices are laid out.
        const float cornersX[4] = {hi.x, lo.x, lo.x, hi.x};
        const float cornersY[4] = {hi.y, hi.y, lo.y, lo.y};
        for (size_t corner = 0; corner < 4; ++corner) {
            for (size_t j = 0; j < 9; ++j) {
                const Vertex2D& v = run[first + corner * 9 + j];
                EXPECT_FLOAT_EQ(cornersX[corner], v.x) << corner << " " << j;
                EXPECT_FLOAT_EQ(cornersY[corner], v.y) << corner << " " << j;
            }
        }
    }

    // A radius beyond half the smaller side is limited to it; the corner follows the fast sine, which stays
    // within a thousandth of the sine.
    ASSERT_TRUE(oDevice.Draw2DRoundRectangle(lo, hi, 0.0f, true, 0x808080FFu, 0, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                             1, 5.0f));
    const std::vector<Vertex2D> run = LastRun();
    const float radius = 0.5f;  // half of the 1.0 side on a square viewport
    for (size_t j = 0; j < 9; ++j) {
        // Nine points span one quarter: j = 0 lies at angle 0 and j = 8 at 8 * pi / 16, which is
        // pi / 2.
        const float theta = float(j) * kPi / 16.0f;
        const Vertex2D& v = run[1 + j];
        EXPECT_NEAR(hi.x - radius + radius * std::cos(theta), v.x, 0.0011f) << j;
        EXPECT_NEAR(hi.y - radius + radius * std::sin(theta), v.y, 0.0011f) << j;
        // Texture coordinates follow the point across the rectangle.
        EXPECT_NEAR(v.x - lo.x, v.u, 1e-5f) << j;
    }
    // The closing point is (0.5, 0.25), the same place as the first corner point at angle 0.
    EXPECT_FLOAT_EQ(hi.x, run.back().x) << "the outline closes on the right side";
    EXPECT_FLOAT_EQ(hi.y - radius, run.back().y);

    // A reversed rectangle draws and requests nothing.
    const u32 next = oDevice.i2DNextVertex;
    const u32 dirty = pContext->iDirtyFlags;
    const Matrix44 model = oDevice.oInputDatas.mModel;
    // The left edge at 0.5 lies beyond the right edge at -0.5. The call still reports success, and
    // its colour and mode differ from the current ones so that a stray request would show in the
    // checks below.
    EXPECT_TRUE(oDevice.Draw2DRoundRectangle(hi, Vector2(lo.x, hi.y + 1.0f), 0.0f, true, 0x00FF00FFu, 2, nullptr, 0,
                                             0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0.1f));
    EXPECT_EQ(next, oDevice.i2DNextVertex);
    EXPECT_EQ(dirty, pContext->iDirtyFlags);
    EXPECT_NE(0x00FF00FFu, pContext->cCurrentColor);
    EXPECT_EQ(model, oDevice.oInputDatas.mModel);
    ASSERT_TRUE(oDevice.Draw2DEnd());
}

// The coloured pixels' bounding box: columns and rows of the frame whose pixels are not the background.
struct Box {
    // Starts as an inverted box, so the first pixel found sets all four edges through min and max.
    // If nothing is drawn, iRight stays at -1.
    int iLeft = 1 << 30, iRight = -1, iBottom = 1 << 30, iTop = -1;
    // Both edges are inclusive, hence the extra 1: columns 5 to 9 are five pixels wide.
    int Width() const { return iRight - iLeft + 1; }
    int Height() const { return iTop - iBottom + 1; }
};

// Uses a 4:3 frame, where one unit is 320 pixels in x but 240 in y, so a rotation that ignores the
// aspect ratio becomes visible.
class GFXDevice2DWideGLTest : public Device2DTest {
protected:
    void SetUp() override { Open(640, 480); }

    Box FindDrawn() const {
        const Bytes frame = ReadFrame();
        Box box;
        for (int y = 0; y < iHeight; ++y) {
            for (int x = 0; x < iWidth; ++x) {
                // Tests the green byte only. The shapes in these tests are drawn with green 0x80,
                // which doubles to full strength, over a black background.
                if (frame[(size_t(y) * iWidth + x) * 4 + 1] < 128) continue;
                box.iLeft = std::min(box.iLeft, x);
                box.iRight = std::max(box.iRight, x);
                box.iBottom = std::min(box.iBottom, y);
                box.iTop = std::max(box.iTop, y);
            }
        }
        return box;
    }
};

TEST_F(GFXDevice2DWideGLTest, AShapeTurnedAQuarterKeepsItsSizeInPixels) {
    ClearFrame(0x000000FFu);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    // The turn takes the rectangle through the ring.
    ASSERT_TRUE(oDevice.Draw2DRectangle(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), kPi / 2.0f, true, 0x008000FFu, 0,
                                        nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1));
    ASSERT_TRUE(oDevice.Draw2DEnd());
    Dump("2d-quarter-turn");
    const Box box = FindDrawn();
    // The unturned rectangle is 320 by 240 pixels, so a quarter turn must swap the two. Turned in
    // viewport units without regard to the aspect, the square from -0.5 to 0.5 would map onto
    // itself and stay 320 by 240.
    EXPECT_NEAR(240, box.Width(), 2);
    EXPECT_NEAR(320, box.Height(), 2);
    EXPECT_NEAR(320, (box.iLeft + box.iRight + 1) / 2, 1) << "turned about its centre";
    EXPECT_NEAR(240, (box.iBottom + box.iTop + 1) / 2, 1);
}

TEST_F(GFXDevice2DWideGLTest, TheScreenRotationTurnsThe2DPicture) {
    const struct {
        s16 iRotation;
        int iX, iY;  // where the point (0, 1) lands, in pixels
    } cases[] = {
        {90, 639, 240},  // the middle of the right edge
        {45, 320, 479},  // not honoured: the top middle
        {0, 320, 479},
        {180, 320, 0},
        {-90, 0, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iRotation);
        // Set ahead of Draw2DBegin, so the whole bracket runs under one rotation.
        oDevice.oInputDatas.iViewportRotation = c.iRotation;
        ClearFrame(0x000000FFu);
        ASSERT_TRUE(oDevice.Draw2DBegin());
        // A small square whose top edge holds (0, 1).
        ASSERT_TRUE(oDevice.Draw2DRectangle(Vector2(-0.05f, 0.9f), Vector2(0.05f, 1.0f), 0.0f, true, 0x008000FFu, 0,
                                            nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1));
        ASSERT_TRUE(oDevice.Draw2DEnd());
        const Box box = FindDrawn();
        // Has to stop the test here: an empty box has its left edge above its right one, and
        // std::clamp is undefined for such a range.
        ASSERT_GE(box.iRight, 0) << "something is drawn";
        // Clamping finds the column of the box nearest to the expected point, so the distance is 0
        // when the point lies inside. At rotation 0 the square spans roughly columns 304 to 335,
        // which contain 320.
        EXPECT_LE(std::abs(std::clamp(c.iX, box.iLeft, box.iRight) - c.iX), 1);
        EXPECT_LE(std::abs(std::clamp(c.iY, box.iBottom, box.iTop) - c.iY), 1);
        // The square is about 32 pixels wide. Without this limit a picture that fills the frame
        // would pass both distance checks.
        EXPECT_LT(box.Width(), 64);
    }
    oDevice.oInputDatas.iViewportRotation = 0;
}

}  // namespace
