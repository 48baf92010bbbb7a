// The device's shadow pass on llvmpipe: the render state and stages each kind
// of shadow map asks for, the program chosen by cascade and filter, and the
// picture: a receiver plane darkened to the ambient colour where a depth map
// puts it in shadow, graded by percentage-closer filtering, and the soft pass
// projecting a colour texture.
#include "GFXDevice2DTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::Device2DTestSupport;
using namespace Veltane::Testing;

namespace ShadowsGLTest {
namespace {

// Sets up shadow maps on a device with a 64 x 64 frame and checks the pass in two ways: by reading
// the context's cached state and the recorded GL calls, and by comparing pixels read back from the
// frame. The fixture supplies the receiver, the light's matrix and the maps. A test fills the
// shadow slots from 0 upward, then calls Begin, Draw and End in that order, since Begin turns the
// slots into texture stages and End undoes them. The recorder is installed just before the calls a
// test wants to count.
typedef GFXDeviceContext Ctx;
typedef GFXVertexBuffer VB;

// The three colour channels differ, so a swapped channel shows up in the pictures. The alpha of 10
// must not survive: the tests expect 255 in the texture factor and 1.0 in the program constant.
const GFXColor kAmbient = MakeGFXColor(64, 32, 128, 10);
// Inside the -1 to 1 depth range of the projection. LightPlanes turns it into -0.5 * -0.8 + 0.5 =
// 0.9, so a map depth of 0.5 shadows the receiver and a depth of 1 leaves it lit.
const float kReceiverZ = -0.8f;

// With identity model and view matrices and a -1 to 1 orthographic projection, the receiver's x
// and y run straight across the frame. A 64-texel map therefore lines up with the 64-pixel frame
// one to one, which the pixel positions in the picture tests rely on.
class ShadowsTest : public Device2DTest {
protected:
    void SetUp() override {
        Open(64, 64);
        GFXDevice::InputDatas& in = oDevice.oInputDatas;
        const Matrix44 identity = Matrix44::Identity();
        oDevice.SetModelMatrix(&identity, nullptr);
        oDevice.SetViewMatrix(&identity, nullptr);
        Matrix44 projection;
        projection.CreateOrtho(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f);
        oDevice.SetProjMatrix(&projection);
        oDevice.SetShadowAmbient(kAmbient);
        // DrawShadow draws nothing while fog is off, so every test needs this on. The tiny density
        // keeps the fog from tinting the colours that the picture tests compare exactly.
        in.bDrawFog = true;
        in.fDrawFogDensity = 1e-6f;
        in.cDrawFogColor = 0xFFFFFFFF;
        pReceiver = MakeReceiver();
        oDevice.SetVertexSource(pReceiver);
        in.iPrimitiveType = GFXDevice::kPrimitiveTriangleStrip;
    }
    void TearDown() override {
        // Some tests end with the recorder still installed, so it is taken out here before the
        // clean-up makes GL calls of its own.
        GLRecorder::Uninstall();
        for (u8 i = 0; i < 4; ++i) {
            // The device's slots are emptied before the textures are released below, so that no
            // slot still refers to a texture the fixture has given up.
            oDevice.SetShadowDepthTexture(i, nullptr);
            oDevice.SetShadowColorTexture(i, nullptr);
            oDevice.SetShadowPBuffer(i, nullptr);
        }
        oDevice.SetVertexSource(nullptr);
        for (GFXTexture* texture : aTextures) texture->Release();
        if (pReceiver) pReceiver->Release();
        Device2DTest::TearDown();
    }

    // The receiver: a plane over the whole view at kReceiverZ, as a strip.
    VB* MakeReceiver() {
        VB* quad = nullptr;
        EXPECT_TRUE(VB::Create(VB::kVertexFormatPNT0, VB::kUsageStatic, 4, quad));
        // Zigzag order, so the strip's two triangles share a diagonal. The first one runs
        // counter-clockwise seen from +z, the side the normal points to. The pass culls faces, so
        // reordering the corners can make the plane vanish.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        quad->Lock(VB::kLockModeWrite, 0, 0, VB::kLockOptionNone);
        for (u32 i = 0; i < 4; ++i) {
            // Stride and component offsets come from the buffer, so the vertex layout is not
            // hard-coded here. Only position and normal are written.
            u8* vertex = quad->GetLockPointer() + size_t(i) * quad->GetStride();
            const float position[3] = {corners[i][0], corners[i][1], kReceiverZ};
            const float normal[3] = {0, 0, 1};
            std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentPosition), position, sizeof(position));
            std::memcpy(vertex + quad->GetComponentOffset(VB::kComponentNormal), normal, sizeof(normal));
        }
        quad->Unlock();
        return quad;
    }
    // A depth map seen from above: `occluder` depth in the centre square of `inner` texels a side, 1 elsewhere.
    GFXTexture* DepthMap(u16 size, u16 inner, float occluder) {
        GFXTexture* texture = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(texture));
        EXPECT_TRUE(texture->CreateDepth24(size, size, GFXTexture::kUsageRenderTarget, 0));
        aTextures.push_back(texture);
        // Depth 1 is the far end of the map: the receiver at 0.9 is nearer than that, so these
        // texels leave it lit.
        std::vector<float> depths(size_t(size) * size, 1.0f);
        // For size 64 and inner 32 this is 16, so texels 16 to 47 hold the occluder. `inner` must
        // not exceed `size`, or the negative difference would wrap to a huge index.
        const u16 first = (size - inner) / 2;
        for (u16 y = first; y < first + inner; ++y)
            for (u16 x = first; x < first + inner; ++x) depths[size_t(y) * size + x] = occluder;
        GLCALL(glBindTexture)(GL_TEXTURE_2D, texture->GetDeviceHandle());
        GLCALL(glTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        // The bind above went straight to GL, behind the context's record of what is bound.
        // Without this call the context could take a stale binding for the current one and skip a
        // bind it needs.
        GFXDeviceContext::ForgetTextureBindings_GL();
        return texture;
    }
    // `texels` must hold width * height * 4 bytes, as RGBA rows without padding.
    GFXTexture* ColourMap(u16 width, u16 height, const Bytes& texels) {
        GFXTexture* texture = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(texture));
        EXPECT_TRUE(texture->CreateColor32(width, height, GFXTexture::kUsageStatic, 0, texels.data(),
                                           GFXTexture::kFormatRGBA, false));
        aTextures.push_back(texture);
        return texture;
    }
    // The light seen straight down -z: x and y onto the map's [0, 1], the depth of z = kReceiverZ at 0.9; stored
    // as the planes, S first.
    static Matrix44 LightPlanes() {
        return Matrix44(0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, -0.5f, 0.5f, 0.0f, 0.0f, 0.0f,
                        1.0f);
    }
    // Puts the same map and matrix in the first `count` slots, so whichever cascade a pixel falls
    // into gives the same picture. Slots from `count` on keep what they had.
    void SetDepthMaps(u32 count, GFXTexture* map) {
        const Matrix44 planes = LightPlanes();
        for (u8 i = 0; i < count; ++i) {
            oDevice.SetShadowDepthTexture(i, map);
            oDevice.SetShadowMatrix(i, &planes);
            oDevice.SetShadowSplitDistance(i, 100.0f);
        }
    }
    // One pass over the receiver onto a white frame.
    void DrawPass(bool fixedFunction = false) {
        // The pass multiplies the frame by its own colour, so on white the result can be read
        // directly: lit pixels stay 255 and shadowed ones become the ambient colour.
        ClearFrame(0xFFFFFFFF);
        oDevice.Clear(false, true, false, 0xFFFFFFFF);
        // A failed ASSERT returns from this helper only; the calling test carries on and reads the
        // cleared frame.
        ASSERT_TRUE(oDevice.DrawShadowBegin());
        EXPECT_TRUE(oDevice.DrawShadow(fixedFunction));
        EXPECT_TRUE(oDevice.DrawShadowEnd());
    }
    std::vector<int> RGB(const Bytes& frame, u32 x, u32 y) const {
        std::vector<int> p = Pixel(frame, x, y);
        p.resize(3);
        return p;
    }
    static std::string Hex(u32 value) {
        char text[16];
        std::snprintf(text, sizeof(text), "%X", value);
        return text;
    }
    // The fragment programs the recorded draws bound, by their special numbers (-1 for another name).
    std::vector<int> BoundShadowPrograms() {
        std::vector<int> numbers;
        // Must match the recorder's text exactly: upper-case hexadecimal without leading zeros,
        // which is why Hex uses %X. The program's name follows the prefix, and stoul stops at the
        // first character that is not a hex digit.
        const std::string prefix = "glBindProgramARB(0x" + Hex(GL_FRAGMENT_PROGRAM_ARB) + ", 0x";
        for (const std::string& call : GLRecorder::GetCalls()) {
            if (call.compare(0, prefix.size(), prefix) != 0) continue;
            const u32 name = u32(std::stoul(call.substr(prefix.size()), nullptr, 16));
            int number = -1;
            for (u32 n = 32; n <= 36; ++n) {
                // A special program that does not exist comes back null and cannot match. Name 0,
                // which unbinds, is left out of the result below.
                const GFXDevice::FragmentProgram* program = oDevice.aSpecialFragmentPrograms.Get(n);
                if (program && program->iId == name) number = int(n);
            }
            // A program bound again for the same draw counts once.
            if (name != 0 && (numbers.empty() || numbers.back() != number)) numbers.push_back(number);
        }
        return numbers;
    }

    VB* pReceiver = nullptr;
    // Each map is listed once when it is made, however many slots it is put in, so TearDown
    // releases it once.
    std::vector<GFXTexture*> aTextures;
};

// ---------------------------------------------------------------------------
// Recorded: state, stages, programs

TEST_F(ShadowsTest, WithoutMapZeroNothingBegins) {
    GFXTexture* map = DepthMap(16, 8, 0.5f);
    oDevice.SetShadowDepthTexture(1, map);
    // Begin sets flat shading when it succeeds, so smooth shading still in place afterwards shows
    // that it gave up before touching the state.
    pContext->eShadeModel = Ctx::kShadeSmooth;
    EXPECT_FALSE(oDevice.DrawShadowBegin());
    EXPECT_EQ(u32(Ctx::kShadeSmooth), pContext->eShadeModel);  // nothing changed
    GLRecorder::Install();
    EXPECT_TRUE(oDevice.DrawShadow(false));
    EXPECT_TRUE(GLRecorder::GetCallsOf("glDrawArrays").empty());
}

TEST_F(ShadowsTest, TheStateAndStagesOfADepthMap) {
    GFXTexture* map = DepthMap(16, 8, 0.5f);
    SetDepthMaps(1, map);
    ASSERT_TRUE(oDevice.DrawShadowBegin());
    EXPECT_TRUE(oDevice.bInShadow);
    // A reference, not a copy: the checks after DrawShadowEnd read the state that End left behind.
    const Ctx& c = *pContext;
    EXPECT_EQ(u32(Ctx::kArgConstant), c.eFillMode);
    EXPECT_TRUE(c.bPolygonOffset);
    // A negative offset pulls the pass towards the viewer, so it can win the depth test against
    // the same surface already drawn.
    EXPECT_EQ(-1.0f, c.fPolygonOffset);
    EXPECT_TRUE(c.bCullFace);
    EXPECT_TRUE(c.bBlend);
    // Zero times the source plus the source colour times the frame: the pass can only darken what
    // is there, or leave it.
    EXPECT_EQ(u32(Ctx::kZero), c.eBlendSrc);
    EXPECT_EQ(u32(Ctx::kSrcColor), c.eBlendDst);
    EXPECT_TRUE(c.bAlphaTest);
    EXPECT_EQ(0.0f, c.fAlphaRef);
    EXPECT_FALSE(c.bDepthWrite);
    EXPECT_TRUE(c.bFog);
    EXPECT_EQ(1e-6f, c.fFogDensity);
    EXPECT_FALSE(c.bLighting);
    EXPECT_EQ(u32(Ctx::kShadeFlat), c.eShadeModel);
    EXPECT_EQ(0x000000FFu, c.cCurrentColor);

    // The map on stage 0, compared; the ambient colour added on stage 1; nothing after.
    const Ctx::TextureStage& depth = c.aTextureStages[0];
    EXPECT_EQ(map->GetDeviceHandle(), depth.iTexture);
    EXPECT_TRUE(depth.bDepthCompare);
    EXPECT_EQ(u32(Ctx::kMinNearest), depth.eMinFilter);
    EXPECT_EQ(u32(Ctx::kWrapClampBorder), depth.eAddressU);
    EXPECT_EQ(u32(Ctx::kTexGenEyeLinear), depth.eTexGen);
    // The comparison gives 0 in shadow and 1 in light. Adding the ambient red of 64/255 yields 64
    // in shadow, while in light the sum passes 1 and is clamped to white.
    const Ctx::TextureStage& ambient = c.aTextureStages[1];
    EXPECT_EQ(oDevice.pDummyTexture->GetDeviceHandle(), ambient.iTexture);
    EXPECT_EQ(u32(Ctx::kSrcColor), ambient.eColorOp);  // previous + constant
    EXPECT_EQ(u32(Ctx::kArgPrevious), ambient.aeColorArg[0]);
    EXPECT_EQ(u32(Ctx::kArgConstant), ambient.aeColorArg[1]);
    EXPECT_EQ(MakeGFXColor(64, 32, 128, 255), c.cTextureFactor);
    EXPECT_EQ(0u, c.aTextureStages[2].iTexture);

    EXPECT_TRUE(oDevice.DrawShadowEnd());
    EXPECT_FALSE(c.aTextureStages[0].bDepthCompare);
    EXPECT_FALSE(oDevice.bInShadow);
}

TEST_F(ShadowsTest, AColourMapHasNoAmbientStage) {
    GFXTexture* map = ColourMap(16, 16, Solid(16, 16, 255, 255, 255, 255));
    // A colour map in slot 0 is enough for Begin to succeed; no depth map is needed.
    oDevice.SetShadowColorTexture(0, map);
    ASSERT_TRUE(oDevice.DrawShadowBegin());
    EXPECT_EQ(map->GetDeviceHandle(), pContext->aTextureStages[0].iTexture);
    EXPECT_FALSE(pContext->aTextureStages[0].bDepthCompare);
    EXPECT_EQ(u32(0x1A), pContext->aTextureStages[0].eMinFilter);
    EXPECT_EQ(0u, pContext->aTextureStages[1].iTexture);
    oDevice.DrawShadowEnd();
}

TEST_F(ShadowsTest, AGapEndsTheCascade) {
    GFXTexture* map = DepthMap(16, 8, 0.5f);
    oDevice.SetShadowDepthTexture(0, map);
    // Slot 1 stays empty, so the count stops at one map and the one in slot 2 must not reach a
    // stage, neither in Begin nor in DrawShadow.
    oDevice.SetShadowDepthTexture(2, map);
    GLRecorder::Install();
    ASSERT_TRUE(oDevice.DrawShadowBegin());
    EXPECT_EQ(0u, pContext->aTextureStages[2].iTexture);
    EXPECT_TRUE(oDevice.DrawShadow(false));
    EXPECT_EQ(0u, pContext->aTextureStages[2].iTexture);
    // One map: no program, the stages resolve it.
    EXPECT_TRUE(BoundShadowPrograms().empty());
    EXPECT_FALSE(GLRecorder::GetCallsOf("glDrawArrays").empty());
    oDevice.DrawShadowEnd();
}

TEST_F(ShadowsTest, ProgramsByCascadeAndFilter) {
    GFXTexture* wide = DepthMap(1024, 64, 0.5f);
    GFXTexture* small = DepthMap(16, 8, 0.5f);
    // The device is given the addresses of these local objects. The map-only cases that follow
    // "four pixel buffers" set the slots back to null before the test ends, so keep such a case
    // last.
    GFXPBuffer buffers[4];
    struct Case {
        const char* sName;
        u32 iMaps;
        bool bPBuffers;
        float fScale;
        u8 iSamples;
        int iProgram;
    };
    // The filter settings matter only with four depth maps: 8 samples pick 36, 4 pick 35, and a
    // zero scale or pixel buffers fall back to 34. Two or three maps give 32 or 33 even with
    // filtering asked for.
    const Case cases[] = {
        {"four maps, PCF 8", 4, false, 0.5f, 8, 36}, {"four maps, PCF 4", 4, false, 0.5f, 4, 35},
        {"four maps, no scale", 4, false, 0.0f, 8, 34}, {"four pixel buffers", 4, true, 0.5f, 8, 34},
        {"three maps", 3, false, 0.5f, 8, 33},       {"two maps", 2, false, 0.5f, 8, 32},
    };
    for (u8 i = 0; i < 4; ++i) oDevice.SetShadowSplitDistance(i, 5.0f + float(i));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        // All four slots are emptied first, or a case with fewer maps would inherit the rest from
        // the case before it.
        for (u8 i = 0; i < 4; ++i) {
            oDevice.SetShadowDepthTexture(i, nullptr);
            oDevice.SetShadowPBuffer(i, nullptr);
        }
        for (u8 i = 0; i < c.iMaps; ++i) {
            if (c.bPBuffers)
                oDevice.SetShadowPBuffer(i, &buffers[i]);
            else
                oDevice.SetShadowDepthTexture(i, i == 0 ? wide : small);
        }
        oDevice.SetShadowPCFScale(c.fScale);
        oDevice.SetShadowPCFSamples(c.iSamples);
        oDevice.SetShadowFadeDistance(10.0f);
        oDevice.SetShadowClipDistance(14.0f);
        GLRecorder::Install();
        ASSERT_TRUE(oDevice.DrawShadowBegin());
        EXPECT_TRUE(oDevice.DrawShadow(false));
        oDevice.DrawShadowEnd();
        EXPECT_EQ(std::vector<int>{c.iProgram}, BoundShadowPrograms());
        GLRecorder::Uninstall();
        const float* ambient = pContext->afFPParams[0];
        EXPECT_FLOAT_EQ(64.0f / 255.0f, ambient[0]);
        EXPECT_EQ(1.0f, ambient[3]);
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(5.0f + float(k), pContext->afFPParams[1][k]);
        EXPECT_FLOAT_EQ(10.0f, pContext->afFPParams[2][0]);
        // The fade slope is 1 / (clip - fade), here 1 / (14 - 10) = 0.25.
        EXPECT_FLOAT_EQ(0.25f, pContext->afFPParams[2][1]);
        if (c.iProgram == 36) {
            // The first value is the scale over the width of map zero, 0.5 / 1024, and the last is
            // 1 / 1024. The other maps are 16 wide, so taking the size from one of them would fail
            // here.
            const float expected[4] = {0.00048828125f, 2.0f, -1.0f, 0.0009765625f};
            for (u32 k = 0; k < 4; ++k) EXPECT_EQ(expected[k], pContext->afFPParams[3][k]) << k;
        }
    }
    // A clip distance equal to the fade distance gives no fade slope; the fixed-function argument no program.
    oDevice.SetShadowClipDistance(10.0f);
    GLRecorder::Install();
    ASSERT_TRUE(oDevice.DrawShadowBegin());
    oDevice.DrawShadow(false);
    EXPECT_EQ(0.0f, pContext->afFPParams[2][1]);
    // Drops the program bound by the draw above, so the empty list speaks for the fixed-function
    // draw alone.
    GLRecorder::Clear();
    oDevice.DrawShadow(true);
    EXPECT_TRUE(BoundShadowPrograms().empty());
    oDevice.DrawShadowEnd();
}

TEST_F(ShadowsTest, MirroredReceiversCullFrontFacesAndFogOffSkips) {
    GFXTexture* map = DepthMap(16, 8, 0.5f);
    SetDepthMaps(1, map);
    ASSERT_TRUE(oDevice.DrawShadowBegin());
    Matrix44 mirrored = Matrix44::Identity();
    // Negating one axis gives a negative determinant and reverses the winding on screen. The
    // matrix changes between draws of a single Begin, so the cull side has to be chosen in each
    // DrawShadow.
    mirrored.m[0] = -1.0f;
    oDevice.SetModelMatrix(&mirrored, nullptr);
    oDevice.DrawShadow(false);
    EXPECT_EQ(u32(Ctx::kCullFront), pContext->eCullMode);
    const Matrix44 identity = Matrix44::Identity();
    oDevice.SetModelMatrix(&identity, nullptr);
    oDevice.DrawShadow(false);
    EXPECT_EQ(u32(Ctx::kCullBack), pContext->eCullMode);

    oDevice.oInputDatas.bDrawFog = false;
    GLRecorder::Install();
    EXPECT_TRUE(oDevice.DrawShadow(false));
    EXPECT_TRUE(GLRecorder::GetCallsOf("glDrawArrays").empty());
    oDevice.DrawShadowEnd();
}

TEST_F(ShadowsTest, MapsBeyondTheTextureUnitsEndTheCascade) {
    GFXTexture* map = DepthMap(16, 8, 0.5f);
    SetDepthMaps(4, map);
    const u32 units = oDevice.oCaps.iMaxTextureUnits;
    // Leaves stages 0 and 1 only, so two of the four maps are dropped. The real limit is put back
    // at the end of the test.
    oDevice.oCaps.iMaxTextureUnits = 2;
    GLRecorder::Install();
    ASSERT_TRUE(oDevice.DrawShadowBegin());
    EXPECT_EQ(map->GetDeviceHandle(), pContext->aTextureStages[1].iTexture);
    EXPECT_EQ(0u, pContext->aTextureStages[2].iTexture);
    oDevice.DrawShadow(false);
    // Two maps fit: the two-cascade program.
    EXPECT_EQ(std::vector<int>{32}, BoundShadowPrograms());
    oDevice.DrawShadowEnd();
    oDevice.oCaps.iMaxTextureUnits = units;
}

// ---------------------------------------------------------------------------
// Pictures

TEST_F(ShadowsTest, ADepthMapDarkensTheReceiverUnderTheOccluder) {
    // The occluder covers the centre quarter of the map, nearer the light than the receiver.
    GFXTexture* map = DepthMap(64, 32, 0.5f);
    SetDepthMaps(1, map);
    DrawPass();
    Dump("shadow_depth_map");
    const Bytes frame = ReadFrame();
    const std::vector<int> ambient = {64, 32, 128};
    const std::vector<int> white = {255, 255, 255};
    // The occluder covers pixels 16 to 47 both ways, so (17, 46) is just inside a corner and (14,
    // 32) just outside the left edge. The square is centred, so the frame's row order does not
    // matter.
    EXPECT_EQ(ambient, RGB(frame, 32, 32));
    EXPECT_EQ(ambient, RGB(frame, 17, 46));
    EXPECT_EQ(white, RGB(frame, 14, 32));
    EXPECT_EQ(white, RGB(frame, 2, 60));
}

// The number of pixels along row 32 strictly between the ambient colour and white.
u32 GradedPixels(const Bytes& frame, u32 width) {
    u32 graded = 0;
    for (u32 x = 0; x < width; ++x) {
        const int red = frame[(size_t(32) * width + x) * 4];
        // Ambient red is 64 and white is 255; the margin of 2 keeps rounding from counting as
        // grading, so only 67 to 252 count.
        if (red > 64 + 2 && red < 255 - 2) ++graded;
    }
    return graded;
}

TEST_F(ShadowsTest, FilteringGradesTheEdge) {
    GFXTexture* map = DepthMap(64, 32, 0.5f);
    SetDepthMaps(4, map);
    // The receiver is 0.8 from the eye, far short of the fade at 50, so the shadow keeps its full
    // strength.
    oDevice.SetShadowFadeDistance(50.0f);
    oDevice.SetShadowClipDistance(60.0f);
    oDevice.SetShadowPCFScale(1.5f);
    u32 graded[3] = {};
    const u8 samples[3] = {0, 4, 8};
    for (u32 i = 0; i < 3; ++i) {
        oDevice.SetShadowPCFSamples(samples[i]);
        // The unfiltered run needs a zero scale as well; the end of the loop body restores 1.5 for
        // the filtered runs.
        if (samples[i] == 0) oDevice.SetShadowPCFScale(0.0f);
        DrawPass();
        Dump(i == 0 ? "shadow_pcf0" : (i == 1 ? "shadow_pcf4" : "shadow_pcf8"));
        const Bytes frame = ReadFrame();
        graded[i] = GradedPixels(frame, 64);
        EXPECT_EQ(64, RGB(frame, 32, 32)[0]) << int(samples[i]);
        // Pixel 8 is eight texels from the shadow's edge at 16, and pixel 32 is sixteen, so
        // filtering must leave both untouched.
        EXPECT_EQ(255, RGB(frame, 8, 32)[0]) << int(samples[i]);
        oDevice.SetShadowPCFScale(1.5f);
    }
    EXPECT_EQ(0u, graded[0]);
    EXPECT_GT(graded[1], 0u);
    EXPECT_GT(graded[2], 0u);
}

TEST_F(ShadowsTest, TheSoftPassProjectsAColourTexture) {
    // A 32 x 32 shadow picture, half the frame's size: its left half dark grey, its right half white.
    Bytes texels(32 * 32 * 4);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            const u8 value = x < 16 ? 100 : 255;
            u8* t = &texels[(y * 32 + x) * 4];
            t[0] = t[1] = t[2] = value;
            t[3] = 255;
        }
    oDevice.SetShadowColorTexture(0, ColourMap(32, 32, texels));
    ClearFrame(0xFFFFFFFF);
    oDevice.Clear(false, true, false, 0xFFFFFFFF);
    ASSERT_TRUE(oDevice.DrawSoftShadowBegin());
    EXPECT_TRUE(oDevice.bInShadow);
    // A power-of-two picture is reached with the half-size bias: clip space onto [0, 1].
    Matrix44 bias = Matrix44::Identity();
    // The diagonal halves x and y and the translation adds a half, so -1 maps to 0 and 1 maps to
    // 1.
    bias.m[0] = bias.m[5] = bias.m[12] = bias.m[13] = 0.5f;
    EXPECT_EQ(bias * oDevice.oInputDatas.mProj, oDevice.oInputDatas.mSoftShadowMatrix);
    EXPECT_TRUE(oDevice.DrawSoftShadow());
    EXPECT_TRUE(oDevice.DrawSoftShadowEnd());
    EXPECT_FALSE(oDevice.bInShadow);
    Dump("shadow_soft");
    const Bytes frame = ReadFrame();
    // The 32-texel picture spans 64 pixels, so pixel 10 falls on texel 5 in the grey half and
    // pixel 54 on texel 27 in the white half. Both stay clear of the seam at pixel 32, where a
    // filter could blend the two.
    EXPECT_EQ((std::vector<int>{100, 100, 100}), RGB(frame, 10, 32));
    EXPECT_EQ((std::vector<int>{255, 255, 255}), RGB(frame, 54, 32));
}

}  // namespace
}  // namespace ShadowsGLTest
