// Grass drawing on llvmpipe: the bracket's requests, the batches through the grass buffer, the sway of the tops
// on the processor and in the special vertex program, the alpha reference and the filters, and a field of grass.
#include "GFXDeviceImmediateTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ImmediateTestSupport;
using namespace Veltane::Testing;

namespace GFXDeviceGrassTest {

typedef GFXDeviceContext Ctx;
// The sine is 1 here, so a corner placed at this x with z = 0 sways by the full amplitude.
const float kHalfPi = 1.5707963f;

class GFXDeviceGrassGLTest : public ImmediateTest {
protected:
    // Small enough to read back whole, yet large enough for the centre of a blade to shift by more
    // than a pixel.
    void SetUp() override { OpenWithCamera(64, 64); }
    void TearDown() override {
        // The dump comes first because it needs the device, which the base TearDown closes.
        // Uninstalling here also covers a test that an ASSERT ended before its own Uninstall.
        if (HasFailure()) Dump("grass_failure");
        GLRecorder::Uninstall();
        ImmediateTest::TearDown();
    }
};

// An instance of the unit quad scaled by (width, height), its bottom centre at `at`.
GFXEntityAnchor Blade(const Vector3& at, float width, float height, GFXColor colour) {
    GFXEntityAnchor anchor;
    // Elements 0 and 5 scale x and y, and 12 to 14 hold the translation; depth keeps a scale of 1.
    // The unit quad runs from -0.5 to 0.5 in x and from 0 to 1 in y, so width 1 and height 2 at
    // (0, -1, 1) span x from -0.5 to 0.5 and y from -1 to 1.
    anchor.oTransform = Matrix44::Identity();
    anchor.oTransform.m[0] = width;
    anchor.oTransform.m[5] = height;
    anchor.oTransform.m[12] = at.x, anchor.oTransform.m[13] = at.y, anchor.oTransform.m[14] = at.z;
    anchor.iColor = colour;
    return anchor;
}

TEST_F(GFXDeviceGrassGLTest, BeginRequestsDepthWrittenAlphaTestedTextureTimesColourAndEndDropsTheSources) {
    // Both are set against what grass needs, so the checks for false below show that Begin clears
    // them rather than finding them clear.
    pContext->bLighting = true;
    pContext->bCullFace = true;
    ASSERT_TRUE(oDevice.DrawGrassBegin());
    EXPECT_TRUE(oDevice.bInGrass);
    EXPECT_EQ(oDevice.pGrassBuffer, oDevice.oInputDatas.pVertexSource);
    EXPECT_EQ(oDevice.pGrassBuffer, oDevice.oInputDatas.pColorSource);
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pIndexSource);
    EXPECT_TRUE(pContext->bDepthTest && pContext->bDepthWrite && pContext->bAlphaTest && pContext->bBlend);
    EXPECT_FALSE(pContext->bLighting || pContext->bCullFace || pContext->bFog || pContext->bNormalize ||
                 pContext->bPolygonOffset);
    EXPECT_EQ(u32(Ctx::kSrcAlpha), pContext->eBlendSrc);
    EXPECT_EQ(u32(Ctx::kOneMinusSrcAlpha), pContext->eBlendDst);
    EXPECT_EQ(u32(Ctx::kGreater), pContext->eAlphaFunc) << "alpha not above the reference is discarded";
    EXPECT_EQ(u32(Ctx::kShadeFlat), pContext->eShadeModel);
    // A reference, not a copy: the filter loop further down reads through it what each DrawGrass
    // has just set.
    const Ctx::TextureStage& stage = pContext->aTextureStages[0];
    // The stage fields are compared as plain numbers, so the enumerators here serve for their
    // values; the messages give the meaning those values have in a texture stage.
    EXPECT_EQ(u32(Ctx::kZero), stage.eColorOp) << "modulate";
    EXPECT_EQ(u32(Ctx::kArgTexture), stage.aeColorArg[0]);
    EXPECT_EQ(u32(Ctx::kOneMinusSrcColor), stage.aeColorArg[1]) << "primary colour";
    EXPECT_EQ(u32(Ctx::kWrapClampEdge), stage.eAddressU);
    EXPECT_EQ(u32(Ctx::kWrapClampEdge), stage.eAddressV);
    EXPECT_EQ(0x1Bu, stage.eMinFilter) << "linear, nearest mipmap";
    EXPECT_EQ(u32(Ctx::kMagLinear), stage.eMagFilter);

    // The filtering modes: nearest, bilinear, trilinear, nearest and linear without mipmaps; others keep the Begin's.
    const GFXEntityAnchor blade = Blade(Vector3(), 1.0f, 1.0f, 0xFFFFFFFFu);
    const struct {
        u8 iMode;
        u32 iMin, iMag;
    } modes[] = {{0, 0x18, Ctx::kMagNearest}, {1, 0x1B, Ctx::kMagLinear}, {2, 0x1C, Ctx::kMagLinear},
                 {3, 0x17, Ctx::kMagNearest}, {4, 0x1A, Ctx::kMagLinear}, {5, 0x1A, Ctx::kMagLinear}};
    for (const auto& m : modes) {
        // The fourth argument is the alpha reference, which belongs to the draw and not to the
        // bracket: it is checked after each call, as the filters are.
        ASSERT_TRUE(oDevice.DrawGrass(&blade, 1, nullptr, 0.25f, 0.0f, 0.0f, m.iMode));
        EXPECT_EQ(m.iMin, stage.eMinFilter) << int(m.iMode);
        EXPECT_EQ(m.iMag, stage.eMagFilter) << int(m.iMode);
        EXPECT_EQ(0.25f, pContext->fAlphaRef);
    }
    ASSERT_TRUE(oDevice.DrawGrassEnd());
    EXPECT_FALSE(oDevice.bInGrass);
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pVertexSource);
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pColorSource);
}

TEST_F(GFXDeviceGrassGLTest, ManyInstancesDrawInBatchesOfABufferEachFullOnesFromVertexZero) {
    ASSERT_TRUE(oDevice.DrawGrassBegin());
    // The blades are all alike because only their number matters; 40000 is more than two full
    // buffers of quads.
    const std::vector<GFXEntityAnchor> many(40000, Blade(Vector3(), 0.1f, 0.1f, 0xFFFFFFFFu));
    GLRecorder::Install();
    // The buffer has 65536 vertices. Quads take four each, so 16384 fill it and 40000 leave 40000
    // - 2 x 16384 = 7232, or 28928 vertices. Triangles take six each, so 10922 fit in 65532
    // vertices, and 12000 leave 1078, or 6468 vertices. A batch is appended only if it ends below
    // 65536: 28928 + 40 is, while 65496 + 40 reaches the end and goes to vertex 0. In the recorded
    // calls 0x7 is GL_QUADS and 0x4 is GL_TRIANGLES.
    const struct {
        const char* pWhat;
        u32 iNextBefore, iCount;
        bool bQuads;
        std::vector<std::string> aDraws;
        u32 iNextAfter;
    } cases[] = {
        {"40000 as quads: 16384, 16384 and 7232", 8, 40000, true,
         {"glDrawArrays(0x7, 0, 65536)", "glDrawArrays(0x7, 0, 65536)", "glDrawArrays(0x7, 0, 28928)"}, 28928},
        {"a small batch is appended", 28928, 10, true, {"glDrawArrays(0x7, 28928, 40)"}, 28968},
        {"one that would end exactly at the buffer's end starts at 0", 65536 - 40, 10, true,
         {"glDrawArrays(0x7, 0, 40)"}, 40},
        {"without quads: 10922 a batch, six vertices each", 0, 12000, false,
         {"glDrawArrays(0x4, 0, 65532)", "glDrawArrays(0x4, 0, 6468)"}, 6468},
    };
    for (const auto& c : cases) {
        oDevice.oCaps.bQuadPrimitives = c.bQuads;
        // Setting the position by hand makes each row independent of where the one before it
        // stopped.
        oDevice.iGrassNextVertex = c.iNextBefore;
        // Drops the calls of the previous row, so that the comparison sees this row's draws alone.
        GLRecorder::Clear();
        ASSERT_TRUE(oDevice.DrawGrass(many.data(), c.iCount, nullptr, 0.0f, 0.0f, 0.0f, 1));
        EXPECT_EQ(c.aDraws, GLRecorder::GetCallsOf("glDrawArrays")) << c.pWhat;
        EXPECT_EQ(c.iNextAfter, oDevice.iGrassNextVertex) << c.pWhat;
    }
    // A count of zero and a null array both succeed without drawing.
    GLRecorder::Clear();
    EXPECT_TRUE(oDevice.DrawGrass(many.data(), 0, nullptr, 0.0f, 0.0f, 0.0f, 1));
    EXPECT_TRUE(oDevice.DrawGrass(nullptr, 5, nullptr, 0.0f, 0.0f, 0.0f, 1));
    EXPECT_TRUE(GLRecorder::GetCallsOf("glDrawArrays").empty());
    GLRecorder::Uninstall();
    // The last row left quad primitives switched off.
    oDevice.oCaps.bQuadPrimitives = true;
    ASSERT_TRUE(oDevice.DrawGrassEnd());
}

TEST_F(GFXDeviceGrassGLTest, OnTheProcessorOnlyTheTopsSwayAndColoursGoOutRedFirst) {
    // With programs off the swayed corners are written into the buffer itself, where the test can
    // read them back without looking at pixels.
    oDevice.oInputDatas.bUseVertexPrograms = false;
    ASSERT_TRUE(oDevice.DrawGrassBegin());
    // With no speed the phase is 0. Blade 0's top left lies at x = pi/2, z = 0; blade 1's top right does.
    const GFXEntityAnchor blades[2] = {Blade(Vector3(kHalfPi + 0.5f, 0, 0), 1.0f, 1.0f, 0x11223344u),
                                       Blade(Vector3(kHalfPi - 0.5f, 0, 0), 1.0f, 1.0f, 0x11223344u)};
    // At z = 0 a top left corner moves by amplitude x sin x and a top right one by amplitude x cos
    // x x sin 0 = 0. Blade 0's top left, at x = pi/2, therefore moves by the whole 0.25. The last
    // row shows that a negative amplitude counts as none.
    const struct {
        float fAmplitude;
        float fTopLeftShift0;  // blade 0's top left moves by this on x, y and z; the top rights, at z = 0, stay
    } cases[] = {{0.25f, 0.25f}, {0.0f, 0.0f}, {-1.0f, 0.0f}};
    for (const auto& c : cases) {
        // Starting from vertex 0 puts corner v of blade b at index b * 4 + v, which the reads
        // below rely on.
        oDevice.iGrassNextVertex = 0;
        ASSERT_TRUE(oDevice.DrawGrass(blades, 2, nullptr, 0.0f, c.fAmplitude, 0.0f, 1));
        for (u32 b = 0; b < 2; ++b) {
            const Vector3 centre(blades[b].oTransform.m[12], 0, 0);
            // The order is bottom left, bottom right, top right, top left, so v = 3 is the top
            // left corner and v = 0 and 1 are the roots, which must stay put.
            const Vector3 corners[4] = {centre + Vector3(-0.5f, 0, 0), centre + Vector3(0.5f, 0, 0),
                                        centre + Vector3(0.5f, 1, 0), centre + Vector3(-0.5f, 1, 0)};
            for (u32 v = 0; v < 4; ++v) {
                Vector3 expected = corners[v];
                // The wind adds the same shift to x, y and z.
                if (b == 0 && v == 3) expected += Vector3(1, 1, 1) * c.fTopLeftShift0;
                // Blade 1's top left lies one unit left of pi/2, so with amplitude 0.25 it moves
                // by 0.25 x sin(pi/2 - 1), about 0.135. That differs from blade 0's shift and
                // shows that the phase comes from each corner's own position, not from the blade.
                if (b == 1 && v == 3 && c.fAmplitude > 0.0f)
                    expected += Vector3(1, 1, 1) * (c.fAmplitude * std::sin(kHalfPi - 1.0f));
                const Vertex vertex = ReadImmediateVertex(oDevice.pGrassBuffer, b * 4 + v);
                const std::string what = "amplitude " + std::to_string(c.fAmplitude) + ", blade " +
                                         std::to_string(b) + ", corner " + std::to_string(v);
                EXPECT_NEAR(expected.x, vertex.oPosition.x, 1e-5f) << what;
                EXPECT_NEAR(expected.y, vertex.oPosition.y, 1e-5f) << what;
                EXPECT_NEAR(expected.z, vertex.oPosition.z, 1e-5f) << what;
                // The colour word holds red in its highest byte, so 0x11223344 must lie in memory
                // as 11 22 33 44.
                EXPECT_EQ((std::vector<int>{0x11, 0x22, 0x33, 0x44}), Bytes4(vertex.aRGBA)) << what;
            }
        }
    }
    ASSERT_TRUE(oDevice.DrawGrassEnd());
}

TEST_F(GFXDeviceGrassGLTest, TheProgramSwaysAsTheProcessorDoesAndTheAlphaReferenceDiscards) {
    // A red blade nearer the camera, whose top corners the wind pushes apart (top right by 0.8 cos 0.5 sin 1 = 0.59,
    // top left by 0.8 sin -0.5 cos 1 = -0.21); where the red lands with each way of swaying. The program reads
    // the corners' texture coordinates, which only a textured stage streams: untextured grass sways all the same.
    Device2DTestSupport::TestTexture white(2, 2, Device2DTestSupport::Solid(2, 2, 255, 255, 255, 255));
    const GFXEntityAnchor blade = Blade(Vector3(0.0f, -1.0f, 1.0f), 1.0f, 2.0f, 0xFF0000FFu);
    // Draws the same blade on opaque black and returns the centre and size of the red area, so
    // that two calls differ only by their arguments. The program switch is set before Begin, so
    // the whole bracket runs in one mode.
    auto drawn = [&](bool programs, float amplitude, GFXTexture* texture) {
        ClearAll(0x000000FFu);
        oDevice.oInputDatas.bUseVertexPrograms = programs;
        EXPECT_TRUE(oDevice.DrawGrassBegin());
        EXPECT_TRUE(oDevice.DrawGrass(&blade, 1, texture, 0.0f, amplitude, 0.0f, 1));
        EXPECT_TRUE(oDevice.DrawGrassEnd());
        return FindBlob(ReadFrame(), 0, 128);
    };
    // Amplitude 0 gives the place of the blade at rest, against which the sway is measured.
    const Blob still = drawn(false, 0.0f, white.Get());
    const Blob cpu = drawn(false, 0.8f, white.Get());
    Dump("grass_sway_cpu");
    // An empty blob has its centre at (0, 0) and a count of 0, so two empty frames would agree in
    // each comparison below. This rules that out.
    ASSERT_GT(still.iCount, 100u);
    // A total shift above 1 pixel means more than 0.5 on at least one axis. A program that left
    // the blade at rest would therefore miss one of the two 0.5 pixel tolerances below.
    EXPECT_GT(std::fabs(cpu.fX - still.fX) + std::fabs(cpu.fY - still.fY), 1.0f) << "the wind moves the blade";
    // The cast gives both list elements one type, which the loop over a braced list needs.
    for (GFXTexture* texture : {white.Get(), static_cast<GFXTexture*>(nullptr)}) {
        SCOPED_TRACE(texture ? "textured" : "untextured");
        const Blob gpu = drawn(true, 0.8f, texture);
        Dump(texture ? "grass_sway_gpu" : "grass_sway_gpu_untextured");
        // The program's series stay within about 2% of the amplitude of the exact sway: well under a pixel here.
        EXPECT_NEAR(cpu.fX, gpu.fX, 0.5f);
        EXPECT_NEAR(cpu.fY, gpu.fY, 0.5f);
        // The area is compared as well, because a blade bent in another way could still have the
        // same centre.
        EXPECT_NEAR(float(cpu.iCount), float(gpu.iCount), 0.03f * float(cpu.iCount));
    }

    // Fragments whose alpha is not above the reference are discarded.
    oDevice.oInputDatas.bUseVertexPrograms = false;
    // The reference is 128/255 and the test is strictly greater, so alpha 128 equals it and is
    // dropped while 129 passes.
    const struct {
        u8 iAlpha;
        bool bShown;
    } cases[] = {{128, false}, {129, true}};
    for (const auto& c : cases) {
        ClearAll(0x000000FFu);
        // Two units wide and high with its bottom at y = -1, this blade covers the origin, which
        // is drawn at the middle of the 64 x 64 window.
        const GFXEntityAnchor faint = Blade(Vector3(0.0f, -1.0f, 0.0f), 2.0f, 2.0f, 0xFFFFFF00u | c.iAlpha);
        ASSERT_TRUE(oDevice.DrawGrassBegin());
        ASSERT_TRUE(oDevice.DrawGrass(&faint, 1, nullptr, 128.0f / 255.0f, 0.0f, 0.0f, 1));
        ASSERT_TRUE(oDevice.DrawGrassEnd());
        // White at alpha 129 over black gives about 129, well above 64, while a discarded fragment
        // leaves the 0 of the clear.
        EXPECT_EQ(c.bShown, Pixel(32, 32)[0] > 64) << "alpha " << int(c.iAlpha);
    }
}

TEST_F(GFXDeviceGrassGLTest, AFieldOfSwayingBlades) {
    // The camera stands at z = 6, a little above the tips, and looks level down -z over the rows.
    PlaceCamera(Vector3(0.0f, 1.5f, 6.0f), Quaternion());
    ClearAll(0x6080C0FFu);
    std::vector<GFXEntityAnchor> field;
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 10; ++j) {
            // The remainder runs from 0 to 14, so green runs from 120 to 246 and fits in a byte;
            // the mix of i and j keeps neighbours different.
            const u8 green = u8(120 + 9 * ((i * 7 + j * 3) % 15));
            // Fifteen columns from x = -3.5 to 3.5 and ten rows from z = -1 to -5.5 make 150
            // blades, with heights cycling from 0.8 to 0.95.
            field.push_back(Blade(Vector3(-3.5f + 0.5f * i, 0.0f, -1.0f - 0.5f * j), 0.15f, 0.8f + 0.05f * (i % 4),
                                  (0x30u << 24) | (u32(green) << 16) | (0x20u << 8) | 0xFFu));
        }
    oDevice.oInputDatas.bUseVertexPrograms = true;
    Device2DTestSupport::TestTexture white(2, 2, Device2DTestSupport::Solid(2, 2, 255, 255, 255, 255));
    ASSERT_TRUE(oDevice.DrawGrassBegin());
    ASSERT_TRUE(oDevice.DrawGrass(field.data(), u32(field.size()), white.Get(), 0.0f, 0.1f, 0.0f, 1));
    ASSERT_TRUE(oDevice.DrawGrassEnd());
    Dump("grass_field");
    // The sky's green is 0x80 = 128, below the threshold of 150, so it is not counted. Blades with
    // green 156 and above are; the darkest, from 120 to 147, are not.
    EXPECT_GT(FindBlob(ReadFrame(), 1, 150).iCount, 200u) << "green blades cover part of the frame";
}

}  // namespace GFXDeviceGrassTest
