// The draw call on llvmpipe: passes and their lights, the fall-back to
// smaller passes, projector passes, and the pixels that the combiners and
// the fragment programs give for each texture effect.
#include "GFXDevicePipelineGLTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;
using namespace Veltane::Testing;

namespace {

// Ctx gives the blend factors and dirty bits compared with the context's fields, and VB the vertex
// formats and lock modes. The tests set the device's inputs, call Draw through DrawDefault, then
// judge the result by the recorded calls, by the context or by pixels read back.
typedef GFXDeviceContext Ctx;
typedef GFXVertexBuffer VB;

// Draws a full-screen quad through Draw, with the matrices at identity unless a test moves them.
class DrawGLTest : public PipelineGLTest {
protected:
    void SetUp() override {
        PipelineGLTest::SetUp();
        // The corners at -1 and 1, together with the identity matrices below, put the quad
        // straight onto the edges of the viewport, so a pixel read anywhere belongs to it.
        pQuad = MakeQuad(0.0f, VB::kVertexFormatPNT0);
        oDevice.SetVertexSource(pQuad);
        oDevice.oInputDatas.iPrimitiveType = GFXDevice::kPrimitiveTriangleStrip;
        const Matrix44 identity = Matrix44::Identity();
        oDevice.SetModelMatrix(&identity, nullptr);
        oDevice.SetViewMatrix(&identity, nullptr);
        oDevice.SetProjMatrix(&identity);
        oDevice.SetDepthBufferAcces(true, true);
        // Emissive, ambient and specular are black and no light is set, so a draw comes out black
        // until a test adds a light or an emissive colour. That is what makes the expected colours
        // computable by hand.
        pMaterial->SetEmissiveColor(0x000000FF);
        pMaterial->SetAmbientColor(0x000000FF);
        pMaterial->SetSpecularColor(0x000000FF);
        pMaterial->SetDiffuseColor(0xFFFFFFFF);
        // Type 1 multiplies the lit colour by the base map alone, without an effect map.
        pMaterial->SetTextureEffectType(1);
        oDevice.oInputDatas.cAmbientColor = 0x000000FF;
    }
    void TearDown() override {
        GLRecorder::Uninstall();
        // The lists hold addresses of lights that belong to the test bodies, and those locals are
        // gone when TearDown runs. The lists are emptied before the base class does its own
        // clean-up.
        oDevice.oInputDatas.aDirectionalLights.RemoveAll(false);
        oDevice.oInputDatas.aPointLights.RemoveAll(false);
        oDevice.oInputDatas.aProjectors.RemoveAll(false);
        PipelineGLTest::TearDown();
    }

    // A quad over the whole viewport at depth z, facing +z, as a strip, with colours when the format has them.
    VB* MakeQuad(float z, u32 format, u32 colour = 0xFFFFFFFF) {
        VB* quad = nullptr;
        EXPECT_TRUE(VB::Create(format, VB::kUsageStatic, 4, quad));
        // Bottom left, bottom right, top left, top right: in this order a strip makes two
        // triangles that cover the quad, both with the same winding.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        quad->Lock(VB::kLockModeWrite, 0, 0, VB::kLockOptionNone);
        for (u32 i = 0; i < 4; ++i) {
            u8* vertex = quad->GetLockPointer() + size_t(i) * quad->GetStride();
            const float position[3] = {corners[i][0], corners[i][1], z};
            const float normal[3] = {0, 0, 1};
            // Maps -1 to 0 and 1 to 1, so the texture spans the quad exactly once.
            const float uv[2] = {(corners[i][0] + 1) * 0.5f, (corners[i][1] + 1) * 0.5f};
            std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentPosition), position, sizeof(position));
            // A component that the format lacks has no offset to write to. The check lets one
            // function fill formats with and without normals, texture coordinates or colours.
            if (quad->GetComponentOffset(VB::kComponentNormal) != VB::kNoComponent)
                std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentNormal), normal, sizeof(normal));
            if (quad->GetComponentOffset(VB::kComponentTexCoord0) != VB::kNoComponent)
                std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentTexCoord0), uv, sizeof(uv));
            if (quad->GetComponentOffset(VB::kComponentColor) != VB::kNoComponent) {
                // The bytes are taken out by shifts, red first, so their order in the vertex does
                // not depend on the byte order of the machine.
                const u8 rgba[4] = {u8(colour >> 24), u8(colour >> 16), u8(colour >> 8), u8(colour)};
                std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentColor), rgba, sizeof(rgba));
            }
        }
        quad->Unlock();
        return Hold(quad);
    }
    // A texture of one colour, RGBA bytes, two levels short of a chain so it samples alike everywhere.
    GFXTexture* MakeFlatTexture(const u8 rgba[4]) {
        std::vector<u8> texels(8 * 8 * 4);
        for (size_t i = 0; i < texels.size(); i += 4) std::memcpy(&texels[i], rgba, 4);
        return MakeTexture(8, 1, texels.data());
    }
    std::vector<u8> ReadPixel(u32 x, u32 y) {
        std::vector<u8> pixel(4);
        GLCALL(glReadPixels)(GLint(x), GLint(y), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    }
    void ClearFrame(GFXColor colour = 0x000000FF) {
        // The viewport is set up before the clear, and the clear counts as an operation of the
        // context: the redraw tests rely on it to start a frame with nothing kept.
        oDevice.SetupViewport();
        oDevice.Clear(true, true, false, colour);
    }
    // Draws with the common arguments.
    bool DrawDefault(float opacity = 1.0f, float depthBias = 0.0f) {
        return oDevice.Draw(false, false, GFXDevice::kDrawPassAll, opacity, depthBias, 1.0f);
    }
    // Leaves the device without programs, as on a fixed-function driver.
    void UseFixedFunction() {
        oDevice.oInputDatas.bUseVertexPrograms = false;
        oDevice.oInputDatas.bUseFragmentPrograms = false;
    }

    VB* pQuad = nullptr;
};

// ---------------------------------------------------------------------------
// Passes

// The recorded passes: for each draw call, the lights GL held on for it as "d<count>" for directional lights and
// the ranges of its point lights, e.g. "d2 p1,2,3". The contexts send only the light state that changed, so the
// lights are followed through the recorded calls from a recording started with them forgotten (all off).
std::vector<std::string> RecordedPasses() {
    const unsigned kLights = GFXDeviceContext::kMaxLights;
    bool lighting = true;  // whatever it is, no light is on yet
    bool on[kLights] = {};
    // The tests give their point lights the ranges 1, 2, 3 and so on. The same number comes back
    // as the linear attenuation, so it serves as the light's name in the pass text.
    float range[kLights] = {};  // the linear attenuation: 0 for a directional light
    std::vector<std::string> passes;
    for (const std::string& call : GLRecorder::GetCalls()) {
        unsigned cap = 0, light = 0;
        float value = 0;
        if (std::sscanf(call.c_str(), "glEnable(0x%x)", &cap) == 1 ||
            std::sscanf(call.c_str(), "glDisable(0x%x)", &cap) == 1) {
            // The third letter tells the two calls apart: E in glEnable, D in glDisable.
            const bool enable = call[2] == 'E';
            if (cap == GL_LIGHTING) lighting = enable;
            else if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + kLights) on[cap - GL_LIGHT0] = enable;
        } else if (std::sscanf(call.c_str(), "glLightf(0x%x, 0x1208, %f)", &light, &value) == 2 && light >= GL_LIGHT0 &&
                   light < GL_LIGHT0 + kLights) {
            range[light - GL_LIGHT0] = value;
        } else if (call.compare(0, 10, "glDrawArra") == 0 || call.compare(0, 12, "glDrawElemen") == 0 ||
                   call.compare(0, 17, "glDrawRangeElemen") == 0) {
            u32 directional = 0;
            std::string points;
            // With GL_LIGHTING off the loop does not run at all, and lights still enabled are not
            // counted: the pass reads "d0".
            for (unsigned i = 0; lighting && i < kLights; ++i) {
                if (!on[i]) continue;
                if (range[i] > 0) points += (points.empty() ? "" : ",") + std::to_string(int(range[i]));
                else ++directional;
            }
            std::string pass = "d" + std::to_string(directional);
            if (!points.empty()) pass += " p" + points;
            passes.push_back(pass);
        }
    }
    return passes;
}

// Starts a recording of passes: every light off, and the contexts told so, so that they send their lights in full.
void StartRecordingPasses() {
    // RecordedPasses begins with all lights off. If a context still remembered a light as sent, it
    // would not send it again, and the pass text would miss a light that GL really uses.
    GFXDeviceContext::ForgetLightSettings_GL();
    for (GLenum light = GL_LIGHT0; light < GL_LIGHT0 + GFXDeviceContext::kMaxLights; ++light) GLCALL(glDisable)(light);
    GLRecorder::Clear();
}

// Joins the passes with " | ", so that a whole sequence compares, and prints on failure, as one
// string.
std::string Join(const std::vector<std::string>& passes) {
    std::string text;
    for (size_t i = 0; i < passes.size(); ++i) text += (i ? " | " : "") + passes[i];
    return text;
}

// Each case sets lights, limits and material, draws once and compares the sequence of passes. Both
// the split and the order are fixed by it: directional lights are taken first, and points fill
// what the limits leave.
TEST_F(DrawGLTest, LightsAreBatchedIntoPassesUnderTheLimits) {
    UseFixedFunction();
    std::vector<GFXLight> directional(4, GFXLight{GFXLight::kLightTypeDirectional, 0, Vector3(0, 0, -1), 0, 0x404040FF});
    std::vector<GFXLight> point(5, GFXLight{GFXLight::kLightTypePoint, 0, Vector3(0, 0, 1), 0, 0x404040FF});
    // Ranges 1 to 5 tell the five otherwise equal point lights apart in the pass text.
    for (u32 i = 0; i < point.size(); ++i) point[i].fRange = float(i + 1);
    struct Case {
        const char* pName;
        u32 iDir;
        u32 iPoint;
        u32 aiLimits[3];  // directional, point, total
        GFXColor cDiffuse;
        bool bPreLit;
        const char* pPasses;
    };
    // Two directional and five point lights under limits of 3, 3 and 6 give a first pass with both
    // directional lights and points 1 to 3, then a pass with points 4 and 5. Under 3, 2 and 5 the
    // first pass is full at three and two, and point 3 goes into the second.
    const Case cases[] = {
        {"no lights: one unlit pass", 0, 0, {3, 3, 6}, 0xFFFFFFFF, false, "d0"},
        {"black diffuse and specular: unlit", 2, 2, {3, 3, 6}, 0x000000FF, false, "d0"},
        {"four directional: 3 then 1", 4, 0, {3, 3, 6}, 0xFFFFFFFF, false, "d3 | d1"},
        {"2 directional and 5 point", 2, 5, {3, 3, 6}, 0xFFFFFFFF, false, "d2 p1,2,3 | d0 p4,5"},
        {"after a point fall-back", 3, 3, {3, 2, 5}, 0xFFFFFFFF, false, "d3 p1,2 | d0 p3"},
        {"all limits at one: the point light is left out", 1, 1, {1, 1, 1}, 0xFFFFFFFF, false, "d1"},
        {"pre-lit vertex colours get an unlit pass first", 1, 1, {3, 3, 6}, 0xFFFFFFFF, true, "d0 | d1 p1"},
    };
    VB* colours = MakeQuad(0.0f, VB::kVertexFormatPC, 0x202020FF);
    GLRecorder::Install();
    for (const Case& c : cases) {
        GFXDevice::InputDatas& in = oDevice.oInputDatas;
        in.aDirectionalLights.RemoveAll(false);
        in.aPointLights.RemoveAll(false);
        for (u32 i = 0; i < c.iDir; ++i) in.aDirectionalLights.Add(&directional[i]);
        for (u32 i = 0; i < c.iPoint; ++i) in.aPointLights.Add(&point[i]);
        // The limits are members that a failed draw lowers for good, so each case writes all three
        // rather than trusting what an earlier draw left.
        oDevice.iMaxDirLightsPerPass = c.aiLimits[0];
        oDevice.iMaxPointLightsPerPass = c.aiLimits[1];
        oDevice.iMaxLightsPerPass = c.aiLimits[2];
        pMaterial->SetDiffuseColor(c.cDiffuse);
        pMaterial->SetPreLightingReceiver(c.bPreLit);
        // The colour source is set only for the pre-lit case. Its colours go out in a pass without
        // lights, and the lit pass is then added on top.
        oDevice.SetColorSource(c.bPreLit ? colours : nullptr);
        StartRecordingPasses();
        EXPECT_TRUE(DrawDefault()) << c.pName;
        EXPECT_EQ(c.pPasses, Join(RecordedPasses())) << c.pName;
        // The flag that marks an added pass must be down again after Draw, or the first pass of
        // the next draw would be treated as an added one.
        EXPECT_FALSE(in.bAdditivePass) << c.pName;
    }
    pMaterial->SetPreLightingReceiver(false);
    oDevice.SetColorSource(nullptr);
}

TEST_F(DrawGLTest, AddedPassesAreOffsetAdditiveAndCarryNoEmissiveLight) {
    UseFixedFunction();
    GFXLight light = {GFXLight::kLightTypeDirectional, 0, Vector3(0, 0, -1), 0, 0x404040FF};
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    // The list takes the same light four times. With three directional lights to a pass the draw
    // splits into three and one, which produces the added pass this test is about.
    for (u32 i = 0; i < 4; ++i) in.aDirectionalLights.Add(&light);
    pMaterial->SetEmissiveColor(0x102030FF);
    in.cOverriddenEmissive = 0x405060A0;
    in.cOverriddenAmbient = 0x01020304;
    GLRecorder::Install();
    // The caller's depth bias of 2 is used to show that the added pass counts on from it and does
    // not replace it.
    ASSERT_TRUE(DrawDefault(1.0f, 2.0f));

    // The second pass adds onto the first, one polygon-offset unit nearer.
    const std::vector<std::string> calls = GLRecorder::GetCalls();
    const auto firstDraw = std::find_if(calls.begin(), calls.end(),
                                        [](const std::string& call) { return call.compare(0, 6, "glDraw") == 0; });
    ASSERT_NE(calls.end(), firstDraw);
    // Whatever comes after the first draw call belongs to the second pass, so state found here was
    // sent for that pass and not for the first.
    const std::vector<std::string> second(firstDraw + 1, calls.end());
    // 0x302 is GL_SRC_ALPHA and 0x1 is GL_ONE: the second pass is added to what the first one
    // left.
    EXPECT_NE(second.end(), std::find(second.begin(), second.end(), "glBlendFunc(0x302, 0x1)"));
    // The caller's bias of 2 and one more step for the second pass make 3, sent as a negative
    // offset, towards the viewer.
    EXPECT_NE(second.end(), std::find(second.begin(), second.end(), "glPolygonOffset(-3, -3)"));
    EXPECT_FLOAT_EQ(-3.0f, in.fDrawDepthOffset) << "the last pass's offset stays";
    // Emission does not depend on the lights, so leaving it in each pass would add it to the
    // picture once for every pass.
    EXPECT_EQ(0x000000FFu, pContext->cMaterialEmissive) << "the added pass's emission is black";
    EXPECT_EQ(0x405060A0u, in.cOverriddenEmissive) << "the caller's overrides come back";
    EXPECT_EQ(0x01020304u, in.cOverriddenAmbient);
}

TEST_F(DrawGLTest, NothingToDrawIsDoneWithoutADrawCall) {
    GLRecorder::Install();
    pMaterial->SetOpacity(255);
    EXPECT_TRUE(DrawDefault(1e-6f)) << "opacity at the threshold";
    // x is the opacity to use and y its weight. At weight 1 the material's own opacity no longer
    // counts, and the result is 0.
    oDevice.oInputDatas.vOverriddenOpacity = Vector2(0.0f, 1.0f);
    EXPECT_TRUE(DrawDefault()) << "an override of full weight to zero";
    oDevice.ResetMaterialOverrides();
    oDevice.SetVertexSource(nullptr);
    EXPECT_TRUE(DrawDefault()) << "no vertex source";
    // The recording has not been cleared since the start of the test, so this one check covers the
    // three draws above. Each of them reported success without reaching a draw call.
    EXPECT_EQ(0u, RecordedPasses().size());
    oDevice.SetVertexSource(pQuad);
    oDevice.SetMaterial(nullptr);
    EXPECT_TRUE(DrawDefault()) << "no material";
    EXPECT_EQ(0u, RecordedPasses().size());
    oDevice.SetMaterial(pMaterial);
}

// ---------------------------------------------------------------------------
// Fall-back

// A device with per-pixel lighting on the fragment program path, whose programs the recorder can refuse.
class DrawFallBackGLTest : public DrawGLTest {
protected:
    void SetUp() override {
        DrawGLTest::SetUp();
        ASSERT_TRUE(oDevice.oCaps.bFragmentPrograms);
        // Vertex programs are off so that fragment programs alone decide whether a pass can be
        // drawn.
        oDevice.oInputDatas.bUseVertexPrograms = false;
        oDevice.oInputDatas.bUseFragmentPrograms = true;
        oDevice.oInputDatas.bUsePerPixelLighting = true;
        pMaterial->SetUsePerPixelDynLighting(true);
        // The draw lists take addresses of these elements. The vector gets its five lights here
        // and must not grow while a list refers to it.
        aLights.assign(5, GFXLight{GFXLight::kLightTypePoint, 0, Vector3(0, 0, 1), 0, 0x202020FF});
        for (u32 i = 0; i < aLights.size(); ++i) aLights[i].fRange = float(i + 1);
    }
    void SetPointLights(u32 count) {
        oDevice.oInputDatas.aPointLights.RemoveAll(false);
        for (u32 i = 0; i < count; ++i) oDevice.oInputDatas.aPointLights.Add(&aLights[i]);
    }
    // Makes the query on the fragment program target fail, so the device takes a program it has
    // just made as unusable. Programs made before the call go on working, which the test of a
    // partly drawn object depends on.
    static void RefuseNewFragmentPrograms() {
        GLRecorder::Install();
        GLRecorder::Refuse(kGLSlot_glGetProgramivARB, GL_FRAGMENT_PROGRAM_ARB);
    }

    std::vector<GFXLight> aLights;
};

TEST_F(DrawFallBackGLTest, EveryFailureLowersOneLimitUntilAllAreOne) {
    // Even a single point light cannot be drawn, because no program has been made for it yet and
    // each new one is refused.
    SetPointLights(1);
    RefuseNewFragmentPrograms();
    LogCapture log;
    EXPECT_FALSE(DrawDefault());
    std::vector<std::string> warnings;
    for (const LogCapture::Line& line : log.GetLines())
        if (line.sText.compare(0, 12, "Falling back") == 0) warnings.push_back(line.sText);
    // From the starting limits of 3 the point limit goes down first, to 2 and 1, then the
    // directional limit, and last the total, which drops straight to 1. That makes five attempts
    // after the first before Draw gives up.
    const std::vector<std::string> expected = {
        "Falling back to max 2 point light(s) per pass",       "Falling back to max 1 point light(s) per pass",
        "Falling back to max 2 directional light(s) per pass", "Falling back to max 1 directional light(s) per pass",
        "Falling back to max 1 light(s) per pass",
    };
    EXPECT_EQ(expected, warnings);
    EXPECT_EQ(1u, oDevice.iMaxDirLightsPerPass);
    EXPECT_EQ(1u, oDevice.iMaxPointLightsPerPass);
    EXPECT_EQ(1u, oDevice.iMaxLightsPerPass);
    EXPECT_EQ(0u, RecordedPasses().size());

    log.Clear();
    // The second draw starts from the lowered limits, so it fails without working its way down the
    // list and without repeating the warnings.
    EXPECT_FALSE(DrawDefault()) << "the limits stay lowered";
    for (const LogCapture::Line& line : log.GetLines())
        EXPECT_NE(0, line.sText.compare(0, 12, "Falling back")) << "nothing more to lower";
}

TEST_F(DrawFallBackGLTest, AFailureAfterDrawnPassesGoesOnWithTheLightsNotYetDrawn) {
    // The programs of a first pass of three point lights and of passes of one point light are made now; one of
    // two point lights is not, and is refused below.
    SetPointLights(3);
    ASSERT_TRUE(DrawDefault());
    // Four lights split into three and one, so this draw makes the program for a single point
    // light that the fall-back will need.
    SetPointLights(4);
    ASSERT_TRUE(DrawDefault());

    SetPointLights(5);
    // This comes before StartRecordingPasses because it installs the recorder that
    // StartRecordingPasses then clears.
    RefuseNewFragmentPrograms();
    StartRecordingPasses();
    LogCapture log;
    EXPECT_TRUE(DrawDefault());
    // Five lights first split into three and two. The pass of three draws with its existing
    // program, the pass of two is refused, and the limit drops until the remaining lights go one
    // by one. Starting over from the first light would add points 1 to 3 twice.
    EXPECT_EQ("d0 p1,2,3 | d0 p4 | d0 p5", Join(RecordedPasses())) << "each light once";
    EXPECT_LE(0, log.Find("Falling back to max 1 point light(s) per pass"));
    EXPECT_EQ(1u, oDevice.iMaxPointLightsPerPass);
}

// ---------------------------------------------------------------------------
// Projectors

TEST_F(DrawGLTest, ProjectorBlendModesSetTheirFactors) {
    const u32 factors[5][2] = {{Ctx::kSrcAlpha, Ctx::kOneMinusSrcAlpha},
                               {Ctx::kZero, Ctx::kSrcColor},
                               {Ctx::kSrcAlpha, Ctx::kOne},
                               {Ctx::kDstColor, Ctx::kSrcColor},
                               {Ctx::kOne, Ctx::kOne}};  // mode 4: as the render states left them
    for (u8 mode = 0; mode < 5; ++mode) {
        // Both factors are set to kOne ahead of each mode, so the previous mode cannot supply the
        // answer, and mode 4 shows that it leaves the factors alone.
        pContext->eBlendSrc = Ctx::kOne;
        pContext->eBlendDst = Ctx::kOne;
        GFXDevice_Draw_SetupProjectorAlphaBlending(mode);
        EXPECT_EQ(factors[mode][0], pContext->eBlendSrc) << "mode " << int(mode);
        EXPECT_EQ(factors[mode][1], pContext->eBlendDst) << "mode " << int(mode);
    }
}

// A projector looking down -z from the origin, as the camera does, onto quads at several depths.
class ProjectorGLTest : public DrawGLTest {
protected:
    void SetUp() override {
        DrawGLTest::SetUp();
        ASSERT_TRUE(oDevice.SupportsProjectors());
        UseFixedFunction();
        // A quarter of pi both ways: a frustum 90 degrees wide and high.
        oProjection.CreatePersp(Math::kPi * 0.25f, Math::kPi * 0.25f, 0.1f, 100.0f);
        // The camera gets the same projection as the projector, and both sit at the origin looking
        // down -z. The projected map therefore covers the view at each distance.
        oDevice.SetProjMatrix(&oProjection);
        const u8 white[4] = {255, 255, 255, 255};
        pMap = MakeFlatTexture(white);
        oDevice.oInputDatas.bDrawProjectors = true;
    }
    void AddProjector(u8 blendMode, float nearDistance, float farDistance, GFXColor colour = 0x80402080) {
        const Matrix44 view = Matrix44::Identity();
        oDevice.AddProjector(&view, &oProjection, nearDistance, farDistance, GFXMaterial::kTextureMapTypeTexture,
                             pMap, colour, blendMode);
    }
    // Draws a quad filling the view at the distance, black, then its projector passes; returns the centre pixel.
    std::vector<u8> DrawAt(float distance) {
        // Seen through a 90 degree frustum, a quad as wide as twice its distance fills the view.
        VB* quad = MakeQuad(0.0f, VB::kVertexFormatPNT0);
        Matrix44 place = Matrix44::Identity();
        // At distance d a 90 degree frustum reaches d to either side; scaling the quad's half
        // width of 1 to 1.5 * d covers it with room to spare.
        place.m[0] = place.m[5] = distance * 1.5f;
        place.m[14] = -distance;
        oDevice.SetVertexSource(quad);
        oDevice.SetModelMatrix(&place, nullptr);
        ClearFrame();
        // The material is black and no light is set, so the pass of the quad itself leaves black
        // and writes the depth. Any colour in the returned pixel comes from the projector.
        EXPECT_TRUE(DrawDefault());
        return ReadPixel(kSide / 2, kSide / 2);
    }

    Matrix44 oProjection;
    GFXTexture* pMap = nullptr;
};

TEST_F(ProjectorGLTest, TheDepthBandFadesTheProjectionOutsideItsRange) {
    // Blend mode 2 adds to the frame, which makes a blocked projection read as 0 and not as some
    // mixture with the quad.
    AddProjector(2, 4.0f, 8.0f);
    // The distances lie on both sides of each limit: 3.8 and 8.5 are just outside the band of 4 to
    // 8, and 4.5 and 7.5 are inside it.
    const struct {
        float fDistance;
        bool bLit;
    } cases[] = {{2.0f, false}, {3.8f, false}, {4.5f, true}, {6.0f, true}, {7.5f, true}, {8.5f, false}, {16.0f, false}};
    // The band has to behave alike with fixed function and with programs, so the same distances
    // run through both.
    for (bool programs : {false, true}) {
        oDevice.oInputDatas.bUseVertexPrograms = programs;
        oDevice.oInputDatas.bUseFragmentPrograms = programs;
        for (const auto& c : cases) {
            const std::vector<u8> pixel = DrawAt(c.fDistance);
            // Added: the projector's colour 0x804020 where the band lets it through.
            if (c.bLit) EXPECT_NEAR(0x80, pixel[0], 2) << "distance " << c.fDistance << " programs " << programs;
            else EXPECT_LE(pixel[0], 2) << "distance " << c.fDistance << " programs " << programs;
        }
    }
}

TEST_F(ProjectorGLTest, ProjectorPassesUseTheirEffectTypesAndResetEveryOverride) {
    const u8 effectTypes[4] = {8, 9, 2, 9};
    GFXMaterial* projectorMaterial = static_cast<GFXMaterial*>(oDevice.apProjectorResources[0]);
    GFXDevice::InputDatas& in = oDevice.oInputDatas;
    for (u8 mode = 0; mode < 4; ++mode) {
        // Without this the projectors of earlier modes would stay in the list, and the pass count
        // would grow with each mode.
        in.aProjectors.RemoveAll(false);
        AddProjector(mode, 1.0f, 10.0f);
        // The overrides are set to values other than their defaults, so that finding the defaults
        // after the draw proves that they were reset.
        in.cOverriddenDiffuse = 0x11223344;
        in.vOverriddenOpacity = Vector2(0.5f, 0.5f);
        oDevice.SetMaterialOverriddenBaseMap(pMap, GFXMaterial::kTextureMapTypeTexture);
        GLRecorder::Install();
        GLRecorder::Clear();
        DrawAt(5.0f);
        // One pass for the quad itself and one for the projector.
        EXPECT_EQ(2u, RecordedPasses().size()) << "mode " << int(mode);
        EXPECT_EQ(effectTypes[mode], projectorMaterial->GetTextureEffectType()) << "mode " << int(mode);
        EXPECT_EQ(pMaterial, in.pMaterial) << "the caller's material comes back";
        EXPECT_EQ(0u, in.cOverriddenDiffuse) << "mode " << int(mode);
        EXPECT_EQ(0.0f, in.vOverriddenOpacity.y) << "mode " << int(mode);
        EXPECT_EQ(nullptr, in.pOverriddenBaseMap) << "mode " << int(mode);
        EXPECT_EQ(nullptr, in.pOverriddenEffectMap) << "mode " << int(mode);
        GLRecorder::Uninstall();
    }

    // Wireframe draws never project.
    GLRecorder::Install();
    // The projector is still in the list, so the single pass shows that the wireframe flag alone
    // keeps it out.
    EXPECT_TRUE(oDevice.Draw(true, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(1u, RecordedPasses().size());
}

// ---------------------------------------------------------------------------
// Pixels

// The colour a texture effect gives on black, by the formulas of the combiners: P the lit colour, a the
// opacity, b and e the base and effect texels, all 0..1.
struct EffectCase {
    u8 iType;
    u8 aBase[4];
    u8 aEffect[4];
};

// Works out the picture on the CPU for a draw onto black, independently of the combiners and the
// programs, which are then both held against the same numbers.
std::vector<float> ExpectedEffect(const EffectCase& c, float lit) {
    std::vector<float> out(3);
    float b[4], e[4];
    for (u32 i = 0; i < 4; ++i) b[i] = c.aBase[i] / 255.0f, e[i] = c.aEffect[i] / 255.0f;
    // The lit colour counts double and is cut at 1: an emissive byte of 80 gives 160 / 255, and
    // from half brightness upwards the factor is 1.
    const float p = std::min(1.0f, 2.0f * lit);
    float alpha = b[3];
    for (u32 i = 0; i < 3; ++i) {
        float colour = 0;
        switch (c.iType) {
            case 1: colour = p * b[i]; break;
            case 2: colour = p * b[i] * e[i]; break;
            // The effect map's alpha mixes the two maps before lighting. With alpha 96, base red
            // 200 and effect red 40, the mix is about 0.548, and a light factor of 0.627 brings it
            // to about 88 in a byte.
            case 4: colour = p * (e[i] * e[3] + b[i] * (1 - e[3])); break;
            case 6: colour = p * std::min(1.0f, b[i] + e[i]); break;
            case 8: colour = p * b[i]; break;
            // Here the base map's alpha does the mixing, and the effect colour is added unlit, so
            // it does not darken with the light.
            case 9: colour = p * b[i] * b[3] + e[i] * (1 - b[3]); break;
        }
        out[i] = std::min(1.0f, colour);
    }
    if (c.iType == 8 || c.iType == 9) alpha = b[3] * e[3];
    // Blended onto black by the draw's own alpha.
    for (float& channel : out) channel *= alpha;
    return out;
}

TEST_F(DrawGLTest, TextureEffectsGiveTheCombinerFormulasWithAndWithoutPrograms) {
    const EffectCase cases[] = {
        {1, {200, 100, 50, 255}, {0, 0, 0, 255}},     {2, {200, 100, 50, 255}, {128, 255, 64, 255}},
        {4, {200, 100, 50, 255}, {40, 220, 90, 96}},  {6, {100, 60, 20, 255}, {90, 150, 30, 255}},
        {8, {200, 100, 50, 255}, {0, 0, 0, 160}},     {9, {200, 100, 50, 192}, {30, 60, 250, 255}},
    };
    const u8 emissive = 0x50;
    // There are no lights in this test, so this emissive grey is the entire lit colour, and it is
    // what ExpectedEffect receives as lit.
    pMaterial->SetEmissiveColor(MakeGFXColor(emissive, emissive, emissive, 255));
    for (bool programs : {true, false}) {
        // Where the driver has no programs, both rounds run on the combiners instead of failing.
        oDevice.oInputDatas.bUseVertexPrograms = programs && oDevice.oCaps.bVertexPrograms;
        oDevice.oInputDatas.bUseFragmentPrograms = programs && oDevice.oCaps.bFragmentPrograms;
        for (const EffectCase& c : cases) {
            const std::string name = std::string(programs ? "programs" : "combiners") + " type " +
                                     std::to_string(c.iType);
            pMaterial->SetBaseMap(MakeFlatTexture(c.aBase));
            pMaterial->SetEffectMap(MakeFlatTexture(c.aEffect));
            pMaterial->SetTextureEffectType(c.iType);
            ClearFrame();
            ASSERT_TRUE(DrawDefault()) << name;
            const std::vector<float> expected = ExpectedEffect(c, emissive / 255.0f);
            const std::vector<u8> pixel = ReadPixel(kSide / 2, kSide / 2);
            for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(expected[i] * 255.0f, pixel[i], 2.0f) << name << " channel " << i;
        }
    }
}

TEST_F(DrawGLTest, ADirectionalLightLightsByTheAngleWithAndWithoutPrograms) {
    // Shining down and into the screen: 0.8 of its light falls on the quad, which faces +z.
    GFXLight light = {GFXLight::kLightTypeDirectional, 0, Vector3(0.0f, -0.6f, -0.8f), 0, 0xFFC080FF};
    oDevice.oInputDatas.aDirectionalLights.Add(&light);
    pMaterial->SetDiffuseColor(0x604020FF);
    const u8 base[4] = {200, 150, 100, 255};
    pMaterial->SetBaseMap(MakeFlatTexture(base));
    const float lightRGB[3] = {1.0f, 0xC0 / 255.0f, 0x80 / 255.0f};
    const float diffuse[3] = {0x60 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f};
    for (bool programs : {true, false}) {
        oDevice.oInputDatas.bUseVertexPrograms = programs && oDevice.oCaps.bVertexPrograms;
        oDevice.oInputDatas.bUseFragmentPrograms = programs && oDevice.oCaps.bFragmentPrograms;
        ClearFrame();
        ASSERT_TRUE(DrawDefault());
        const std::vector<u8> pixel = ReadPixel(kSide / 2, kSide / 2);
        for (u32 i = 0; i < 3; ++i) {
            // For red this is 2 * 1.0 * 0.376 * 0.8 = 0.602, and times the base texel of 200 about
            // 120. The diffuse colour is kept low so that the doubling does not run into the limit
            // of 1 and hide an error.
            const float lit = std::min(1.0f, 2.0f * lightRGB[i] * diffuse[i] * 0.8f);
            EXPECT_NEAR(lit * base[i], pixel[i], 2.0f) << (programs ? "programs" : "fixed function") << " channel " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Programs kept bound

TEST_F(DrawGLTest, ProgramsStayBoundBetweenDrawsUntilTheDeviceCompilesOrDeletesOne) {
    ASSERT_TRUE(oDevice.oCaps.bVertexPrograms && oDevice.oCaps.bFragmentPrograms);
    oDevice.oInputDatas.bUseVertexPrograms = oDevice.oInputDatas.bUseFragmentPrograms = true;
    const u8 base[4] = {200, 100, 50, 255};
    pMaterial->SetBaseMap(MakeFlatTexture(base));
    // White emission saturates the light factor, so the picture equals the base texture, and the
    // opacity change below is the one thing that alters a program parameter.
    pMaterial->SetEmissiveColor(0xFFFFFFFF);
    // 0x8620 and 0x8804 are the vertex and fragment program targets. These prefixes cover binding,
    // parameters and switching the targets on or off.
    const std::vector<std::string> programCalls = {"glBindProgramARB", "glProgramLocalParameter",
                                                   "glEnable(0x8620)", "glEnable(0x8804)",
                                                   "glDisable(0x8620)", "glDisable(0x8804)"};
    // Asks GL for the binding rather than the context, whose own record is what the later part of
    // this test puts in doubt.
    auto boundProgram = [](GLenum target) {
        GLint bound = -1;
        GLCALL(glGetProgramivARB)(target, GL_PROGRAM_BINDING_ARB, &bound);
        return bound;
    };
    // This first draw makes, binds and fills the programs; its pixel and the two bound names are
    // the reference for the rest of the test.
    ClearFrame();
    ASSERT_TRUE(DrawDefault());
    const std::vector<u8> reference = ReadPixel(kSide / 2, kSide / 2);
    const GLint vertexProgram = boundProgram(GL_VERTEX_PROGRAM_ARB);
    const GLint fragmentProgram = boundProgram(GL_FRAGMENT_PROGRAM_ARB);
    ASSERT_NE(0, vertexProgram);
    ASSERT_NE(0, fragmentProgram);

    GLRecorder::Install();
    ClearFrame();
    // The clear comes before this line so that its calls do not count as calls of the draw.
    GLRecorder::Clear();
    ASSERT_TRUE(DrawDefault());
    EXPECT_TRUE(CallsStartingWith(programCalls).empty()) << ::testing::PrintToString(CallsStartingWith(programCalls));
    EXPECT_EQ(reference, ReadPixel(kSide / 2, kSide / 2));

    // A changed opacity reaches the fragment program as its one changed parameter.
    pMaterial->SetOpacity(128);
    GLRecorder::Clear();
    ASSERT_TRUE(DrawDefault());
    const std::vector<std::string> changed = CallsStartingWith(programCalls);
    ASSERT_EQ(1u, changed.size()) << ::testing::PrintToString(changed);
    // rfind with position 0 tests the beginning of the text: one call that sends a single
    // parameter, starting at index 0, to the fragment program.
    EXPECT_EQ(0u, changed[0].rfind("glProgramLocalParameters4fvEXT(0x8804, 0x0, 1, ", 0)) << changed[0];
    // The opacity goes back to full, since the draws below are compared with the reference pixel
    // taken at 255.
    pMaterial->SetOpacity(255);

    // The device's own program work binds or deletes programs behind the context: the next draw binds its
    // programs and sends their parameters again, and draws the same picture.
    const u32 kUnusedProgram = 0x7FFF;
    // Each entry does program work directly on the device, between two draws that are otherwise
    // the same.
    const struct {
        const char* pName;
        std::function<void()> fWork;
    } kWork[] = {
        {"a vertex program compiled", [&] { oDevice.CreateGenericVertexProgram(1u << 3 | 1u << 24); }},
        {"a fragment program compiled", [&] { oDevice.CreateGenericFragmentProgram(0x100 | 2); }},
        {"a program deleted", [&] { oDevice.DestroyFragmentProgram(kUnusedProgram); }},
    };
    for (const auto& work : kWork) {
        SCOPED_TRACE(work.pName);
        work.fWork();
        ClearFrame();
        GLRecorder::Clear();
        ASSERT_TRUE(DrawDefault());
        const std::vector<std::string> calls = CallsStartingWith({"glBindProgramARB", "glProgramLocalParameter"});
        // The names must be those of the first draw: the programs are bound again, not made again.
        EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(),
                                         GLRecorder::FormatUnsignedCall("glBindProgramARB",
                                                                        {GL_VERTEX_PROGRAM_ARB, u32(vertexProgram)})))
            << ::testing::PrintToString(calls);
        EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(),
                                         GLRecorder::FormatUnsignedCall("glBindProgramARB",
                                                                        {GL_FRAGMENT_PROGRAM_ARB, u32(fragmentProgram)})));
        EXPECT_FALSE(CallsStartingWith({"glProgramLocalParameters4fvEXT(0x8804, 0x0, "}).empty());
        EXPECT_EQ(vertexProgram, boundProgram(GL_VERTEX_PROGRAM_ARB));
        EXPECT_EQ(fragmentProgram, boundProgram(GL_FRAGMENT_PROGRAM_ARB));
        EXPECT_EQ(reference, ReadPixel(kSide / 2, kSide / 2));
    }
}

TEST_F(DrawGLTest, AMapOffsetMovesTheTextureByWholeTexels) {
    // Four columns of distinct colours; an offset of a quarter moves each column one place to the left.
    std::vector<u8> texels(4 * 4 * 4);
    const u8 columns[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) std::memcpy(&texels[(y * 4 + x) * 4], columns[x], 4);
    pMaterial->SetBaseMap(MakeTexture(4, 1, texels.data()));
    pMaterial->SetTextureFilteringMode(0);
    // 2 * 128 / 255 is just above 1 and is cut there, so each pixel shows its texel's colour
    // unchanged.
    pMaterial->SetEmissiveColor(0x808080FF);
    UseFixedFunction();
    for (float offset : {0.0f, 0.25f}) {
        oDevice.oInputDatas.vAdditionalBaseMapUVOffset = Vector2(offset, 0.0f);
        ClearFrame();
        ASSERT_TRUE(DrawDefault());
        for (u32 column = 0; column < 4; ++column) {
            // Reads the middle of each quarter of the frame, as far as possible from the borders
            // between columns.
            const std::vector<u8> pixel = ReadPixel(column * kSide / 4 + kSide / 8, kSide / 2);
            // An offset of 0.25 is one texel of four. Column 0 then shows green, and column 3
            // wraps round to the red of column 0.
            const u8* expected = columns[(column + (offset > 0 ? 1 : 0)) % 4];
            for (u32 i = 0; i < 3; ++i)
                EXPECT_NEAR(expected[i], pixel[i], 2) << "offset " << offset << " column " << column;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Redraws

// Three lit, textured quads side by side, each drawn by its own Draw: the second and third differ from the
// first only in their place unless a case changes something between the first and the second.
class RedrawGLTest : public DrawGLTest {
protected:
    struct Frame {
        std::vector<u8> aPixels;
        u32 iRedraws;
    };
    struct Case {
        const char* sName;
        std::function<void()> fChange;
        u32 iRedraws;  // made again without set-up, of the two draws after the change
        bool bSamePixels;
    };

    // A fresh material, texture, light and inputs for each frame, so that no change of one frame leaks into the
    // next; the frame starts from a clear, an operation of the context, so nothing is kept across frames.
    void Build() {
        GFXMaterial* material = nullptr;
        ASSERT_TRUE(GFXMaterial::Create(material));
        Hold(material);
        material->SetDiffuseColor(0xC08040FF);
        material->SetEmissiveColor(0x202020FF);
        material->SetTextureEffectType(1);
        const u8 texels[4] = {200, 150, 100, 255};
        pBaseMap = MakeFlatTexture(texels);
        material->SetBaseMap(pBaseMap);
        oDevice.SetMaterial(material);
        oDevice.ResetMaterialOverrides();
        oDevice.SetVertexSource(pQuad);
        // The list receives the addresses of these members, so a case can edit a light in place
        // while the list itself stays the same.
        oLight = GFXLight{GFXLight::kLightTypeDirectional, 0, Vector3(0.0f, -0.6f, -0.8f), 0, 0xFFFFFFFF};
        oSecondLight = GFXLight{GFXLight::kLightTypeDirectional, 0, Vector3(0.6f, 0.0f, -0.8f), 0, 0x4080FFFF};
        oDevice.oInputDatas.aDirectionalLights.RemoveAll(false);
        oDevice.oInputDatas.aDirectionalLights.Add(&oLight);
        // Cases lower the limits, and so can a failed draw; each frame starts again from 3.
        oDevice.iMaxDirLightsPerPass = oDevice.iMaxPointLightsPerPass = oDevice.iMaxLightsPerPass = 3;
        fBias = 0.0f;
        fOpacity = 1.0f;
        fMirror = 1.0f;
        fTurn = 0.0f;
        oDevice.SetColorSource(nullptr);
        oDevice.bInParticles = false;
        pQuad->SetUsedVertexCount(4);
    }
    // Puts the quad, scaled to a fifth, at x (mirrored when fMirror is -1).
    void Place(float x) {
        Matrix44 model = Matrix44::Identity();
        // A factor of -1 flips x, which turns the winding of the quad round and with it the side
        // that culling takes for the front.
        model.m[0] = 0.2f * fMirror;
        model.m[5] = 0.2f;
        // Turns the quad about the x axis by fTurn, keeping the scale of a fifth in y.
        if (fTurn != 0.0f) {
            model.m[5] = 0.2f * std::cos(fTurn);
            model.m[6] = 0.2f * std::sin(fTurn);
            model.m[9] = -std::sin(fTurn);
            model.m[10] = std::cos(fTurn);
        }
        model.m[12] = x;
        oDevice.SetModelMatrix(&model, nullptr);
        // The sign flips for the next placement, so the two quads after the change lean opposite
        // ways and their matrices differ in more than the position.
        fTurn = -fTurn;
    }
    // Three quads are drawn with the change between the first and the second. The second draw
    // tests whether the change is noticed, and the third whether the new state is then kept, so a
    // frame can count two redraws at most.
    Frame DrawFrame(bool redraw, const std::function<void()>& change) {
        Build();
        oDevice.bRedrawUnchangedDraws = redraw;
        ClearFrame();
        const u32 before = oDevice.iRedrawCount;
        Place(-0.6f);
        // The first draw passes fixed values, not fOpacity and fBias, as it stands for the state
        // before the change.
        EXPECT_TRUE(DrawDefault(1.0f, 0.0f));
        change();
        Place(0.0f);
        EXPECT_TRUE(DrawDefault(fOpacity, fBias));
        Place(0.6f);
        EXPECT_TRUE(DrawDefault(fOpacity, fBias));
        Frame frame;
        // The device's counter runs on across frames, so a frame's own share is the difference.
        frame.iRedraws = oDevice.iRedrawCount - before;
        frame.aPixels.resize(size_t(kSide) * kSide * 4);
        GLCALL(glReadPixels)(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, frame.aPixels.data());
        oDevice.bRedrawUnchangedDraws = true;
        return frame;
    }
    // Each case is drawn twice, with redraws switched off and on. The first frame is the reference
    // for the pixels, and its count of 0 shows that the switch really works.
    void CheckCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const Frame full = DrawFrame(false, c.fChange);
            const Frame redrawn = DrawFrame(true, c.fChange);
            EXPECT_EQ(0u, full.iRedraws) << c.sName;
            EXPECT_EQ(c.iRedraws, redrawn.iRedraws) << c.sName;
            if (c.bSamePixels) {
                EXPECT_TRUE(full.aPixels == redrawn.aPixels) << c.sName << ": the frames differ";
            }
        }
    }
    // Fetched when a case runs, not when the table is built: Build makes a new material for each
    // frame, and a pointer kept from earlier would refer to an old one.
    GFXMaterial* Material() { return oDevice.oInputDatas.pMaterial; }

    // Kept so that a case can fill the same texture object again, which the material still points
    // to.
    GFXTexture* pBaseMap = nullptr;
    GFXLight oLight;
    GFXLight oSecondLight;
    float fBias = 0.0f;
    float fOpacity = 1.0f;
    float fMirror = 1.0f;
    float fTurn = 0.0f;  // about x, the other way at each placement
};

TEST_F(RedrawGLTest, ADrawThatDiffersOnlyInPlaceSendsItsMatrixAndTheCall) {
    for (bool programs : {true, false}) {
        oDevice.oInputDatas.bUseVertexPrograms = programs && oDevice.oCaps.bVertexPrograms;
        oDevice.oInputDatas.bUseFragmentPrograms = programs && oDevice.oCaps.bFragmentPrograms;
        Build();
        ClearFrame();
        Place(-0.6f);
        ASSERT_TRUE(DrawDefault());
        // Counting starts after the first draw, which follows a clear and has nothing to repeat.
        const u32 before = oDevice.iRedrawCount;
        Place(0.0f);
        ASSERT_TRUE(DrawDefault());
        // Installed only now, so the recording shows the third draw alone, with the second already
        // a redraw.
        GLRecorder::Install();
        GLRecorder::Clear();
        Place(0.6f);
        ASSERT_TRUE(DrawDefault());
        EXPECT_EQ(before + 2, oDevice.iRedrawCount);
        const std::vector<std::string>& calls = GLRecorder::GetCalls();
        // A matrix and a draw call are the full cost of a redraw. Any state sent besides them
        // would show up as a third call.
        ASSERT_EQ(2u, calls.size()) << Join(calls);
        EXPECT_EQ(0u, calls[0].find("glLoadMatrixf")) << calls[0];
        EXPECT_EQ(0u, calls[1].find("glDrawArrays")) << calls[1];
        GLRecorder::Uninstall();
    }
}

TEST_F(RedrawGLTest, WhatTheSetUpReadsChangedDrawsInFullAndTheFrameIsTheSame) {
    const u8 red[4] = {255, 0, 0, 255};
    // The number is 2 when nothing that set-up reads has changed, 1 when the second draw is made
    // in full and the third repeats it, and 0 for draws that are not repeated at all. A new input
    // to the draw's set-up needs a case here.
    const std::vector<Case> cases = {
        {"nothing", [] {}, 2, true},
        {"turned", [this] { fTurn = 0.7f; }, 2, true},
        {"used vertices in place", [this] { pQuad->SetUsedVertexCount(3); }, 1, true},
        {"particle run", [this] {
             oDevice.bInParticles = true;
             // The run starts at vertex 1 and not at 0, so drawing it with the earlier range would
             // give a different picture.
             oDevice.iParticleFirstVertex = 1;
             oDevice.iParticleNextVertex = 4;
         }, 1, true},
        {"vertex colours", [this] {
             oDevice.SetColorSource(MakeQuad(0.0f, VB::kVertexFormatPCT0, 0x30C060FF));
         }, 1, true},
        {"material colour", [this] { Material()->SetDiffuseColor(0x40FF40FF); }, 1, true},
        {"material map", [&] { Material()->SetBaseMap(MakeFlatTexture(red)); }, 1, true},
        {"map made again in place", [&] {
             // The texture object stays the same and only its contents and size change, so
             // comparing the material's map pointer would not notice it.
             const std::vector<u8> texels(16 * 16 * 4, 0x60);
             EXPECT_TRUE(pBaseMap->CreateFromMemory(GFXTexture::kFormatRGB, GFXTexture::kUsageStatic, 16, 16,
                                                    texels.data(), 1, false, 0));
         }, 1, true},
        {"diffuse override", [this] { oDevice.oInputDatas.cOverriddenDiffuse = 0x0000FF80; }, 1, true},
        {"light colour in place", [this] { oLight.cColor = 0xFF0000FF; }, 1, true},
        {"light direction in place", [this] { oLight.vPosition = Vector3(0.0f, 0.0f, -1.0f); }, 1, true},
        {"light added", [this] { oDevice.oInputDatas.aDirectionalLights.Add(&oSecondLight); }, 1, true},
        {"vertex source", [this] { oDevice.SetVertexSource(MakeQuad(0.0f, VB::kVertexFormatPNT0)); }, 1, true},
        {"depth bias", [this] { fBias = 2.0f; }, 1, true},
        {"opacity", [this] { fOpacity = 0.5f; }, 1, true},
        {"mirrored", [this] { fMirror = -1.0f; }, 1, true},
        {"lights per pass", [this] { oDevice.iMaxLightsPerPass = 2; }, 1, true},
        {"context request", [this] { pContext->Request(pContext->bBlend, !pContext->bBlend, Ctx::kDirtyBlend); }, 1,
         true},
        {"context field written", [this] {
             // Written straight into the field, without Request and its dirty bit, and flipped so
             // that the value differs whatever it was before.
             u32& filter = pContext->aTextureStages[0].eMagFilter;
             filter = filter == Ctx::kMagLinear ? Ctx::kMagNearest : Ctx::kMagLinear;
         }, 1, true},
        {"context operation", [this] { pContext->ApplyChanges(); }, 1, true},
        {"textures bound elsewhere", [] { GFXDeviceContext::ForgetTextureBindings_GL(); }, 1, true},
        {"two passes", [this] {
             // Two directional lights with room for one in a pass make two passes; such a draw is
             // not repeated, although nothing changes between the second and the third.
             oDevice.oInputDatas.aDirectionalLights.Add(&oSecondLight);
             oDevice.iMaxDirLightsPerPass = oDevice.iMaxLightsPerPass = 1;
         }, 0, true},
        {"world coordinates", [this] {
             // Starting from an empty modifier, the mapping type is the one thing this case
             // changes.
             GFXMaterial::TextureMappingModifier modifier = {};
             modifier.iMappingType = 2;
             Material()->SetBaseMapModifier(modifier);
         }, 0, true},
        {"movie", [&] {
             FrameMovie* movie = Hold(new FrameMovie(MakeFlatTexture(red)));
             oDevice.SetMaterialOverriddenBaseMap(movie, GFXMaterial::kTextureMapTypeMovie);
         }, 0, true},
        // The clock moves between the two frames: only the count can be compared.
        {"waves", [this] {
             GFXMaterial::TextureMappingModifier modifier = {};
             modifier.iActiveWaves = GFXMaterial::kActiveWaveUOffset;
             Material()->SetBaseMapModifier(modifier);
         }, 0, false},
    };
    // The whole table runs on both paths, since programs and fixed function have different state
    // to set up and so different ways of missing a change.
    for (bool programs : {true, false}) {
        SCOPED_TRACE(programs ? "programs" : "fixed function");
        oDevice.oInputDatas.bUseVertexPrograms = programs && oDevice.oCaps.bVertexPrograms;
        oDevice.oInputDatas.bUseFragmentPrograms = programs && oDevice.oCaps.bFragmentPrograms;
        CheckCases(cases);
    }
}
