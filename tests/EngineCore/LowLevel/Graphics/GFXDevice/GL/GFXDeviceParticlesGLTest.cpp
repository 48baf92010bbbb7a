// Particle drawing on llvmpipe: the bracket's requests, the quads written into
// the particle buffer (axes, rotation, colour bytes, opacity), where batches
// land in the buffer, and what the frame shows.
#include "GFXDeviceImmediateTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::ImmediateTestSupport;
using namespace Veltane::Testing;

namespace {

typedef GFXDeviceContext Ctx;

// An angle of 65535 stands for this many radians, so one step is a 65535th of a turn.
const float kParticleFullTurn = 6.2831853f;

class GFXDeviceParticlesGLTest : public ImmediateTest {
protected:
    void SetUp() override { OpenWithCamera(64, 64); }
    void TearDown() override {
        // Repeated here for the case where an ASSERT ends a test before it takes the recorder out
        // itself. It comes before the base TearDown, so closing the device is not recorded.
        GLRecorder::Uninstall();
        ImmediateTest::TearDown();
    }
};

GFXParticle MakeTestParticle(const Vector3& position, float size, GFXColor colour, u16 angle) {
    // The empty braces zero the fields that are not set below, so no test depends on leftover
    // memory.
    GFXParticle particle = {};
    particle.oPosition = position;
    particle.fSize = size;
    particle.iColor = colour;
    particle.iRotationAngle = angle;
    return particle;
}

void ExpectCornerNear(const Vector3& expected, const Vector3& actual, float tolerance, const std::string& what) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

TEST_F(GFXDeviceParticlesGLTest, BeginRequestsBlendedAlphaTestedTextureTimesColourAndEndDropsTheSources) {
    // Leftovers of a lit 3D draw that the bracket must drop.
    pContext->aTextureStages[1].iTexture = oDevice.pNoiseTexture->GetDeviceHandle();
    // Lighting and a texture on stage 1 are set beforehand, so the later checks show that Begin
    // clears them.
    pContext->bLighting = true;
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    EXPECT_TRUE(oDevice.bInParticles);
    EXPECT_EQ(oDevice.pParticleBuffer, oDevice.oInputDatas.pVertexSource);
    EXPECT_EQ(oDevice.pParticleBuffer, oDevice.oInputDatas.pColorSource);
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pIndexSource);
    EXPECT_TRUE(pContext->bDepthTest);
    EXPECT_FALSE(pContext->bDepthWrite) << "no material: depth writing stays off";
    EXPECT_FALSE(pContext->bLighting || pContext->bCullFace || pContext->bFog || pContext->bNormalize ||
                 pContext->bPolygonOffset);
    EXPECT_TRUE(pContext->bBlend);
    EXPECT_EQ(u32(Ctx::kSrcAlpha), pContext->eBlendSrc);
    EXPECT_TRUE(pContext->bAlphaTest);
    EXPECT_EQ(u32(Ctx::kGreater), pContext->eAlphaFunc);
    // With the strict comparison, a reference of 0 drops exactly the fragments whose alpha is 0.
    // The last test relies on this to hide a particle of opacity 0.
    EXPECT_EQ(0.0f, pContext->fAlphaRef);
    EXPECT_EQ(u32(Ctx::kShadeFlat), pContext->eShadeModel);
    EXPECT_EQ(u32(Ctx::kArgConstant), pContext->eFillMode) << "solid";
    // Bound by reference, so the trail checks at the end read the new state of the same stage
    // through it.
    const Ctx::TextureStage& stage = pContext->aTextureStages[0];
    EXPECT_EQ(u32(Ctx::kZero), stage.eColorOp) << "modulate";
    EXPECT_EQ(u32(Ctx::kArgTexture), stage.aeColorArg[0]);
    EXPECT_EQ(u32(Ctx::kOneMinusSrcColor), stage.aeColorArg[1]) << "primary colour";
    EXPECT_EQ(u32(Ctx::kZero), stage.eAlphaOp);
    EXPECT_EQ(u32(Ctx::kArgTexture), stage.aeAlphaArg[0]);
    EXPECT_EQ(u32(Ctx::kOneMinusSrcColor), stage.aeAlphaArg[1]);
    EXPECT_EQ(u32(Ctx::kWrapClampEdge), stage.eAddressU);
    EXPECT_EQ(u32(Ctx::kWrapClampEdge), stage.eAddressV);
    EXPECT_EQ(0x1Bu, stage.eMinFilter) << "linear, nearest mipmap";
    EXPECT_EQ(u32(Ctx::kMagLinear), stage.eMagFilter);
    EXPECT_EQ(0u, pContext->aTextureStages[1].iTexture);
    ASSERT_TRUE(oDevice.DrawParticlesEnd());
    EXPECT_FALSE(oDevice.bInParticles);
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pVertexSource);
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pColorSource);

    // Trails open the same bracket, smooth, repeated along v and without mipmaps.
    ASSERT_TRUE(oDevice.DrawTrailBegin());
    EXPECT_TRUE(oDevice.bInTrail);
    EXPECT_EQ(oDevice.pTrailBuffer, oDevice.oInputDatas.pVertexSource);
    EXPECT_EQ(u32(Ctx::kShadeSmooth), pContext->eShadeModel);
    EXPECT_EQ(u32(Ctx::kWrapClampEdge), stage.eAddressU);
    EXPECT_EQ(u32(Ctx::kWrapRepeat), stage.eAddressV);
    EXPECT_EQ(0x1Au, stage.eMinFilter) << "linear";
    ASSERT_TRUE(oDevice.DrawTrailEnd());
    EXPECT_FALSE(oDevice.bInTrail);
}

TEST_F(GFXDeviceParticlesGLTest, QuadsFaceTheCameraOrLieFlatSpinByTheirAngleAndFadeByTheOpacity) {
    // A turned camera and a turned, unevenly scaled object.
    Quaternion cameraTurn;
    cameraTurn.SetAngles(0.3f, 0.5f, 0.1f);
    PlaceCamera(Vector3(1.0f, 2.0f, 6.0f), cameraTurn);
    Matrix44 cameraWorld;
    // The position is left at zero because only directions are taken from this matrix; its columns
    // give the axes the quads must follow.
    cameraWorld.CreateTransfo(Vector3(), cameraTurn);
    const Vector3 cameraX = cameraWorld.TransformVector33(Vector3(1, 0, 0));
    const Vector3 cameraY = cameraWorld.TransformVector33(Vector3(0, 1, 0));
    const Vector3 cameraZ = cameraWorld.TransformVector33(Vector3(0, 0, 1));
    Quaternion objectTurn;
    objectTurn.SetAngles(-0.4f, 0.2f, 0.7f);
    Matrix44 model;
    // A different scale on each axis shows any mix-up between the model matrix and its inverse,
    // which a plain rotation or an even scale could hide.
    model.CreateTransfo(Vector3(3.0f, -1.0f, 2.0f), objectTurn, Vector3(2.0f, 1.0f, 0.5f));
    Matrix44 modelInverse;
    modelInverse.SetAffineInverse(model);

    const Vector3 up(0, 1, 0);
    // Each row gives the switches for DrawParticles and the result to expect: A and B span the
    // quad, C is the axis it spins about, and the last number is the alpha byte. In object space
    // the axes go through the inverse model, so that the model matrix brings them back to the
    // camera's axes when drawing: an axis along a side scaled by 2 is halved first. Opacity 0.5
    // gives 127.5, which is cut to 127.
    const struct Case {
        const char* pWhat;
        bool bFacingUp;
        bool bObjectSpace;
        bool bRotated;
        u16 iAngle;
        float fOpacity;
        bool bQuads;
        Vector3 oA, oB, oC;  // the axes before the spin
        u8 iAlpha;
    } cases[] = {
        {"billboard: the camera's x and y", false, false, false, 0, 1.0f, true, cameraX, cameraY, cameraZ, 255},
        {"facing up: (0, 0, 1) and (1, 0, 0)", true, false, false, 0, 1.0f, true, Vector3(0, 0, 1), Vector3(1, 0, 0),
         up, 255},
        {"object space: the camera's axes through the inverse model", false, true, false, 0, 1.0f, true,
         modelInverse.TransformVector33(cameraX), modelInverse.TransformVector33(cameraY),
         modelInverse.TransformVector33(cameraZ), 255},
        {"facing up in object space: turned as well", true, true, false, 0, 1.0f, true,
         modelInverse.TransformVector33(Vector3(0, 0, 1)), modelInverse.TransformVector33(Vector3(1, 0, 0)),
         modelInverse.TransformVector33(up), 255},
        {"an angle is ignored when not rotated", false, false, false, 9000, 1.0f, true, cameraX, cameraY, cameraZ,
         255},
        {"a quarter turn about the camera's z", false, false, true, 16384, 1.0f, true, cameraX, cameraY, cameraZ, 255},
        {"a quarter turn about y when facing up", true, false, true, 16384, 1.0f, true, Vector3(0, 0, 1),
         Vector3(1, 0, 0), up, 255},
        {"angle 65535 is a whole turn", false, false, true, 65535, 1.0f, true, cameraX, cameraY, cameraZ, 255},
        {"opacity 0.5 turns 255 into 127", false, false, false, 0, 0.5f, true, cameraX, cameraY, cameraZ, 127},
        {"opacity 0 gives alpha 0", false, false, false, 0, 0.0f, true, cameraX, cameraY, cameraZ, 0},
        {"six vertices without quad primitives", false, false, true, 5000, 1.0f, false, cameraX, cameraY, cameraZ,
         255},
    };
    for (const Case& c : cases) {
        oDevice.oCaps.bQuadPrimitives = c.bQuads;
        // Both matrices are set for all rows, including those not in object space, whose axes must
        // come out untouched by them.
        oDevice.SetModelMatrix(&model, &modelInverse);
        ASSERT_TRUE(oDevice.DrawParticlesBegin());
        // Two particles that differ in place, size and colour, so that a wrong stride or a size
        // taken from the neighbour shows up.
        const std::vector<GFXParticle> particles = {MakeTestParticle(Vector3(0.5f, -0.25f, 1.0f), 0.5f, 0x112233FFu, c.iAngle),
                                                    MakeTestParticle(Vector3(-2.0f, 1.0f, 0.0f), 1.5f, 0xA0B0C0FFu, c.iAngle)};
        ASSERT_TRUE(oDevice.DrawParticles(particles.data(), u32(particles.size()), nullptr, false, c.bObjectSpace,
                                          c.fOpacity, c.bFacingUp, c.bRotated));
        // Reading back after End works because the buffer keeps its contents and the first and
        // next positions stay as the draw left them.
        ASSERT_TRUE(oDevice.DrawParticlesEnd());

        // The spin as the rotation about C by the angle, from the quaternion's own formula.
        Vector3 a = c.oA, b = c.oB;
        if (c.bRotated) {
            Quaternion spin;
            // An axis and angle make a proper rotation only if the axis has length 1, and C loses
            // that length when it passes through the unevenly scaled inverse. An angle of 16384 is
            // 16384 / 65535 of a turn, just over 90 degrees.
            spin.SetAxisAngle(c.oC.GetNormalized(), float(c.iAngle) * kParticleFullTurn / 65535.0f);
            a = spin.TransformVector(a);
            b = spin.TransformVector(b);
        }
        const u32 k = c.bQuads ? 4 : 6;
        // Vertices 4 and 5 repeat corners 0 and 2, so six vertices make the triangles 0, 1, 2 and
        // 3, 0, 2. The first four are the same in both layouts, and one table serves for both.
        const u32 order[6] = {0, 1, 2, 3, 0, 2};
        // An ASSERT, because the reads below would take vertices from outside this batch if the
        // count were wrong.
        ASSERT_EQ(2 * k, oDevice.iParticleNextVertex - oDevice.iParticleFirstVertex) << c.pWhat;
        for (u32 p = 0; p < particles.size(); ++p) {
            // The size is half a side: the corners lie one size along each axis from the centre,
            // so a particle of size 0.5 is one unit across.
            const Vector3 sa = a * particles[p].fSize;
            const Vector3 sb = b * particles[p].fSize;
            const Vector3& centre = particles[p].oPosition;
            const Vector3 corners[4] = {centre - sa - sb, centre + sa - sb, centre + sa + sb, centre - sa + sb};
            for (u32 i = 0; i < k; ++i) {
                const Vertex vertex = ReadImmediateVertex(oDevice.pParticleBuffer, oDevice.iParticleFirstVertex + p * k + i);
                const std::string what = std::string(c.pWhat) + ", particle " + std::to_string(p) + ", vertex " +
                                         std::to_string(i);
                ExpectCornerNear(corners[order[i]], vertex.oPosition, 2e-5f, what);
                // Red, green, blue, alpha in memory order, whatever the machine's word order.
                const GFXColor colour = particles[p].iColor;
                // Only alpha is changed by the opacity. 0xA0B0C0FF at opacity 0.5 would be stored
                // as A0 B0 C0 7F.
                EXPECT_EQ((std::vector<int>{int(colour >> 24), int(colour >> 16) & 0xFF, int(colour >> 8) & 0xFF, c.iAlpha}),
                          Bytes4(vertex.aRGBA))
                    << what;
            }
        }
    }
}

TEST_F(GFXDeviceParticlesGLTest, BatchesFollowOneAnotherAndStartAgainAtZeroWithADiscard) {
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    // More than the 16384 quads, or the 10922 pairs of triangles, that fit into the 65536 vertices
    // of the buffer.
    const std::vector<GFXParticle> many(20000, MakeTestParticle(Vector3(), 0.1f, 0xFFFFFFFFu, 0));
    GLRecorder::Install();
    // A batch is appended if it ends below 65536: 65492 + 40 = 65532 does, 65496 + 40 = 65536 does
    // not and starts at 0. Unlike grass, one call makes one batch: of 20000 particles 16384 are
    // drawn as quads, or 10922 x 6 = 65532 vertices as triangles, and the rest are left out. The
    // last row starts at 0 by appending there, so it expects no discard.
    const struct Case {
        const char* pWhat;
        u32 iNextBefore;
        u32 iCount;
        bool bQuads;
        u32 iFirst, iNext;
        bool bDiscard;
    } cases[] = {
        {"appended after the last batch", 400, 10, true, 400, 440, false},
        {"one that would end exactly at 65536 starts at 0", 65536 - 40, 10, true, 0, 40, true},
        {"one that ends below the end is appended", 65536 - 44, 10, true, 65536 - 44, 65536 - 4, false},
        {"20000 particles draw 16384 from vertex 0", 8, 20000, true, 0, 65536, true},
        {"without quads 10922 are drawn, six vertices each, appended at 0", 0, 20000, false, 0, 65532, false},
    };
    for (const Case& c : cases) {
        oDevice.oCaps.bQuadPrimitives = c.bQuads;
        // Placed by hand, so that a row does not depend on the one before.
        oDevice.iParticleNextVertex = c.iNextBefore;
        GLRecorder::Clear();
        ASSERT_TRUE(oDevice.DrawParticles(many.data(), c.iCount, nullptr, false, false, 1.0f, false, false));
        EXPECT_EQ(c.iFirst, oDevice.iParticleFirstVertex) << c.pWhat;
        EXPECT_EQ(c.iNext, oDevice.iParticleNextVertex) << c.pWhat;
        // A glBufferDataARB call gives the buffer new storage, so that vertices of earlier draws
        // still waiting in the driver are not overwritten. It is needed only when the position
        // goes back to 0.
        EXPECT_EQ(c.bDiscard, !GLRecorder::GetCallsOf("glBufferDataARB").empty()) << c.pWhat;
        const std::vector<std::string> draws = GLRecorder::GetCallsOf("glDrawArrays");
        ASSERT_EQ(1u, draws.size()) << c.pWhat;
        // 0x7 is GL_QUADS and 0x4 is GL_TRIANGLES; the count is the distance between the first and
        // the next vertex.
        EXPECT_EQ(c.bQuads ? "glDrawArrays(0x7, " + std::to_string(c.iFirst) + ", " + std::to_string(c.iNext - c.iFirst) + ")"
                           : "glDrawArrays(0x4, " + std::to_string(c.iFirst) + ", " + std::to_string(c.iNext - c.iFirst) + ")",
                  draws[0])
            << c.pWhat;
    }
    // Nothing to draw: no lock, no draw, the position kept.
    GLRecorder::Clear();
    // Any position other than 0 will do: it shows that an empty call neither moves on nor starts
    // the buffer again.
    oDevice.iParticleNextVertex = 12;
    EXPECT_TRUE(oDevice.DrawParticles(many.data(), 0, nullptr, false, false, 1.0f, false, false));
    EXPECT_TRUE(oDevice.DrawParticles(nullptr, 5, nullptr, false, false, 1.0f, false, false));
    EXPECT_EQ(12u, oDevice.iParticleNextVertex);
    EXPECT_TRUE(GLRecorder::GetCallsOf("glDrawArrays").empty());
    GLRecorder::Uninstall();
    // The last row switched quad primitives off.
    oDevice.oCaps.bQuadPrimitives = true;
    ASSERT_TRUE(oDevice.DrawParticlesEnd());
}

TEST_F(GFXDeviceParticlesGLTest, TexturedAdditiveParticlesLandWhereTheProjectionPutsThem) {
    // A white disc on transparent texels, drawn additively in orange over dark blue.
    const u32 side = 16;
    Device2DTestSupport::Bytes texels(side * side * 4, 0);
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) {
            const float dx = float(x) + 0.5f - side / 2.0f, dy = float(y) + 0.5f - side / 2.0f;
            // Distances are taken from texel centres, hence the half. 36 is the square of the
            // radius, so the disc is 12 texels across and leaves a transparent margin on each
            // side.
            if (dx * dx + dy * dy < 36.0f) std::fill(&texels[(y * side + x) * 4], &texels[(y * side + x) * 4 + 4], 255);
        }
    Device2DTestSupport::TestTexture disc(side, side, texels);
    // A null texture is a valid argument that draws a plain square, so without this check a failed
    // upload would go unnoticed until the pixels are compared.
    ASSERT_NE(nullptr, disc.Get());

    ClearAll(0x000040FFu);
    // The places are in opposite quarters of the window and at different depths, so the two blobs
    // cannot overlap and the perspective division counts.
    const Vector3 places[2] = {Vector3(1.0f, 0.6f, 0.0f), Vector3(-1.2f, -0.8f, -1.0f)};
    ASSERT_TRUE(oDevice.DrawParticlesBegin());
    const std::vector<GFXParticle> particles = {MakeTestParticle(places[0], 0.3f, 0xFF8000FFu, 0)};
    ASSERT_TRUE(oDevice.DrawParticles(particles.data(), 1, disc.Get(), true, false, 1.0f, false, false));
    // Opacity 0 draws nothing: every alpha is 0 and the alpha test drops it.
    const std::vector<GFXParticle> hidden = {MakeTestParticle(Vector3(0.0f, 0.0f, 0.0f), 0.5f, 0xFFFFFFFFu, 0)};
    // This one sits at the origin, the middle of the window, where the last check looks for the
    // untouched clear colour.
    ASSERT_TRUE(oDevice.DrawParticles(hidden.data(), 1, nullptr, false, false, 0.0f, false, false));
    // A null texture shows the vertex colour alone, blended by its alpha.
    const std::vector<GFXParticle> plain = {MakeTestParticle(places[1], 0.3f, 0x00FF00FFu, 0)};
    ASSERT_TRUE(oDevice.DrawParticles(plain.data(), 1, nullptr, false, false, 1.0f, false, false));
    ASSERT_TRUE(oDevice.DrawParticlesEnd());
    Dump("particles");

    const Device2DTestSupport::Bytes frame = ReadFrame();
    // The projection assumes an identity model matrix, which is what the fixture sets when it
    // opens.
    const Vector2 orange = Project(places[0]);
    // Orange is the only colour in the frame with red above 128, so the blob holds that particle
    // alone.
    const Blob red = FindBlob(frame, 0, 128);
    EXPECT_GT(red.iCount, 10u);
    EXPECT_NEAR(orange.x, red.fX, 2.0f);
    EXPECT_NEAR(orange.y, red.fY, 2.0f);
    // Adding (255, 128, 0) to the clear colour (0, 0, 64) gives (255, 128, 64); an ordinary blend
    // at full alpha would have removed the blue.
    EXPECT_EQ((std::vector<int>{255, 128, 64, 255}), PixelAt(frame, orange)) << "added to the blue";
    const Vector2 green = Project(places[1]);
    // The threshold of 200 leaves out the orange disc, whose green is only 128.
    const Blob greenBlob = FindBlob(frame, 1, 200);
    EXPECT_NEAR(green.x, greenBlob.fX, 2.0f);
    EXPECT_NEAR(green.y, greenBlob.fY, 2.0f);
    // At full alpha the ordinary blend replaces the background, so here no blue is left.
    EXPECT_EQ((std::vector<int>{0, 255, 0, 255}), PixelAt(frame, green));
    EXPECT_EQ((std::vector<int>{0, 0, 64, 255}), Pixel(frame, iWidth / 2, iHeight / 2)) << "the hidden particle";
}

}  // namespace
