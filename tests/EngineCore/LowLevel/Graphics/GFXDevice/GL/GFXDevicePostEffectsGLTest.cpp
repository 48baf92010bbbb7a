// Post-effect drawing and the window's full-screen effects on llvmpipe: the
// programs, parameters and blend states each primitive asks for, the pictures
// they draw (read back and, with $VELTANE_FRAME_DUMP set, written as PNG), the
// effect textures and support flags, and the effect chain's copies and state.
#include "GFXDevice2DTestSupport.h"

#include "Support/GL/GLRecorder.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::Device2DTestSupport;
using namespace Veltane::Testing;

namespace PostEffectsGLTest {
namespace {

typedef GFXDevice::SfxBlendType Blend;
typedef GFXRenderTarget RT;

class PostEffectsTest : public Device2DTest {
protected:
    void SetUp() override { Open(64, 64); }
    void TearDown() override {
        GLRecorder::Uninstall();
        for (GFXTexture* texture : aHeld) texture->Release();
        Device2DTest::TearDown();
    }

    GFXTexture* Colour(u16 width, u16 height, const Bytes& texels) {
        GFXTexture* texture = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(texture));
        EXPECT_TRUE(texture->CreateColor32(width, height, GFXTexture::kUsageStatic, 0, texels.data(),
                                           GFXTexture::kFormatRGBA, false));
        aHeld.push_back(texture);
        return texture;
    }
    GFXTexture* Flat(u16 width, u16 height) { return Colour(width, height, Solid(width, height, 10, 20, 30, 255)); }
    GFXTexture* Depth(u16 width, u16 height) {
        GFXTexture* texture = nullptr;
        EXPECT_TRUE(GFXTexture::CreateEmpty(texture));
        EXPECT_TRUE(texture->CreateDepth24(width, height, GFXTexture::kUsageRenderTarget, 0));
        aHeld.push_back(texture);
        return texture;
    }
    // The GL name of a special fragment program, compiled or not.
    u32 FragmentProgram(u32 number) {
        const GFXDevice::FragmentProgram* program = oDevice.aSpecialFragmentPrograms.Get(number);
        return program ? program->iId : 0;
    }
    // The fragment program bound by the last draw, as the recorder saw it.
    u32 LastBoundFragmentProgram() {
        u32 last = 0;
        const std::string prefix = "glBindProgramARB(0x" + Hex(GL_FRAGMENT_PROGRAM_ARB) + ", 0x";
        for (const std::string& call : GLRecorder::GetCalls())
            if (call.compare(0, prefix.size(), prefix) == 0)
                last = u32(std::stoul(call.substr(prefix.size()), nullptr, 16));
        return last;
    }
    static std::string Hex(u32 value) {
        char text[16];
        std::snprintf(text, sizeof(text), "%X", value);
        return text;
    }
    const float* FP(u32 index) const { return pContext->afFPParams[index]; }
    const float* VP(u32 index) const { return pContext->afVPParams[index]; }

    std::vector<GFXTexture*> aHeld;
};

// ---------------------------------------------------------------------------
// Primitives: programs, parameters, blending

TEST_F(PostEffectsTest, PrimitivesSelectTheirProgramsByTextureAddressing) {
    GFXTexture* square = Flat(64, 64);     // normalised
    GFXTexture* rectangle = Flat(60, 40);  // addressed in texels
    GLRecorder::Install();
    struct Case {
        const char* sName;
        std::function<bool()> fDraw;
        u32 iProgram;
    };
    const Case cases[] = {
        {"by-pass normalised", [&] { return oDevice.DrawSfxByPass(square, Blend::kSfxBlendOpacity, 1.0f); }, 14},
        {"by-pass rectangle", [&] { return oDevice.DrawSfxByPass(rectangle, Blend::kSfxBlendOpacity, 1.0f); }, 15},
        {"saturation normalised, rectangle",
         [&] { return oDevice.DrawSfxSaturation(square, Blend::kSfxBlendOpacity, 1.0f, rectangle, 1.0f); }, 20},
        {"saturation rectangle, normalised",
         [&] { return oDevice.DrawSfxSaturation(rectangle, Blend::kSfxBlendOpacity, 1.0f, square, 1.0f); }, 19},
        {"blur U rectangle", [&] { return oDevice.DrawSfxBlur3U(rectangle, Blend::kSfxBlendOpacity, 1.0f); }, 7},
        {"blur V normalised", [&] { return oDevice.DrawSfxBlur3V(square, Blend::kSfxBlendOpacity, 1.0f); }, 8},
        {"high pass", [&] { return oDevice.DrawSfxHiPass(square, Blend::kSfxBlendOpacity, 1.0f, 0.5f, 1.0f); }, 16},
        {"monochrome", [&] { return oDevice.DrawSfxMonochrome(rectangle, Blend::kSfxBlendAlpha, 1, 1, 1, 1); }, 3},
        {"contrast", [&] { return oDevice.DrawSfxContrast(square, Blend::kSfxBlendOpacity, 1.0f); }, 4},
        {"luminance", [&] { return oDevice.DrawSfxLuminance(square, Blend::kSfxBlendOpacity, 1.0f); }, 0},
        {"colour", [&] { return oDevice.DrawSfxColor(0xFFFFFFFF, Blend::kSfxBlendOpacity, 1.0f); }, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ASSERT_TRUE(oDevice.DrawSfxBegin());
        EXPECT_TRUE(c.fDraw());
        EXPECT_EQ(FragmentProgram(c.iProgram), LastBoundFragmentProgram());
        EXPECT_NE(0u, LastBoundFragmentProgram());
        oDevice.DrawSfxEnd();
    }
}

TEST_F(PostEffectsTest, PrimitivesLoadTheirParameters) {
    GFXTexture* square = Flat(64, 32);
    GFXTexture* rectangle = Flat(60, 40);
    GFXTexture* depth = Depth(60, 40);
    ASSERT_TRUE(oDevice.DrawSfxBegin());

    // Depth blend: a c below 1e-6 gives 0 in place of 1/c, and the depth band's inverse.
    ASSERT_TRUE(oDevice.DrawSfxDepthBlend(rectangle, Blend::kSfxBlendAlpha, 0.5f, depth, 1.0f, 101.0f, 1e-7f, 0.25f));
    EXPECT_EQ(0.0f, FP(0)[0]);
    EXPECT_FLOAT_EQ(1.0f / (2.0f * 0.25f * 0.75f), FP(1)[0]);
    EXPECT_FLOAT_EQ(1.0f / 100.0f, FP(3)[2]);
    EXPECT_FLOAT_EQ(-100.0f / 101.0f, FP(3)[1]);
    EXPECT_EQ(60.0f, FP(2)[2]);

    // Distortion: frequency 25 is limited to 10, size 0.01 to 0.1, strength to 1. The phase runs with the
    // device's clock, which a frame's beginning moves on.
    oDevice.oTimer.Update();
    ASSERT_GT(oDevice.oTimer.GetElapsed(), 0.0f);
    ASSERT_TRUE(oDevice.DrawSfxDistortion(square, Blend::kSfxBlendOpacity, 1.0f, 3.0f, 25.0f, 0.01f));
    EXPECT_FLOAT_EQ(0.1f, FP(0)[0]);
    EXPECT_FLOAT_EQ(6.2831855f * 10.0f * oDevice.oTimer.GetElapsed(), FP(0)[2]);
    EXPECT_EQ(1.0f, FP(0)[3]);
    EXPECT_EQ(64.0f, FP(2)[0]);
    EXPECT_EQ(32.0f, FP(2)[1]);

    // Velocity blur: the opacity spread over its taps, the matrices' columns in locals 2 to 9.
    Matrix44 previous = Matrix44::Identity();
    previous.m[12] = 7.0f;
    ASSERT_TRUE(oDevice.DrawSfxVelocityBlur(rectangle, Blend::kSfxBlendOpacity, 0.7f, depth, previous,
                                            Matrix44::Identity()));
    EXPECT_FLOAT_EQ(0.7f * 0.0714285746f, FP(1)[0]);
    EXPECT_EQ(7.0f, FP(5)[0]);
    EXPECT_FALSE(pContext->bBlend);  // the program weighs its taps: no blending whatever the opacity

    // Blurs: tap offsets in fractions of the side for a normalised texture, texels for a rectangle one.
    ASSERT_TRUE(oDevice.DrawSfxBlur3V(square, Blend::kSfxBlendOpacity, 0.4f));
    EXPECT_FLOAT_EQ(0.75f / 32.0f, VP(0)[0]);
    EXPECT_FLOAT_EQ(1.75f / 32.0f, VP(0)[1]);
    EXPECT_FLOAT_EQ(0.4f, FP(1)[3]);
    ASSERT_TRUE(oDevice.DrawSfxBlur3U(rectangle, Blend::kSfxBlendOpacity, 1.0f));
    EXPECT_FLOAT_EQ(2.75f, VP(0)[2]);
    EXPECT_EQ(60.0f, VP(1)[0]);
    EXPECT_EQ(40.0f, VP(1)[1]);
    const float weights[4] = {0.3f, 0.2f, 0.1f, 0.05f};
    for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(weights[i], FP(0)[i]);
    oDevice.DrawSfxEnd();

    // Null textures draw nothing.
    EXPECT_FALSE(oDevice.DrawSfxByPass(nullptr, Blend::kSfxBlendOpacity, 1.0f));
    EXPECT_FALSE(oDevice.DrawSfxSaturation(square, Blend::kSfxBlendOpacity, 1.0f, nullptr, 1.0f));
    EXPECT_FALSE(oDevice.DrawSfxVelocityBlur(square, Blend::kSfxBlendOpacity, 1.0f, nullptr, previous, previous));
}

TEST_F(PostEffectsTest, BlendTypesBlendBelowFullOpacity) {
    struct Case {
        u32 iType;
        float fOpacity;
        bool bBlend;
        u32 eSource;
        u32 eDestination;
    };
    typedef GFXDeviceContext C;
    const Case cases[] = {
        {0, 0.999f, true, C::kSrcAlpha, C::kZero},          {0, 1.0f, false, 0, 0},
        {1, 0.999f, true, C::kSrcAlpha, C::kOneMinusSrcAlpha}, {1, 1.0f, false, 0, 0},
        {2, 1.0f, true, C::kZero, C::kSrcColor},            {3, 1.0f, true, C::kDstColor, C::kSrcColor},
        {4, 1.0f, true, C::kSrcAlpha, C::kOne},             {4, 0.5f, true, C::kSrcAlpha, C::kOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.iType << " opacity " << c.fOpacity);
        pContext->Reset();
        oDevice.SetupAlphaBlending(Blend(c.iType), c.fOpacity);
        EXPECT_EQ(c.bBlend, pContext->bBlend);
        if (!c.bBlend) continue;
        EXPECT_EQ(c.eSource, pContext->eBlendSrc);
        EXPECT_EQ(c.eDestination, pContext->eBlendDst);
    }
    // Any other type leaves the state alone.
    pContext->Reset();
    pContext->bBlend = true;
    oDevice.SetupAlphaBlending(Blend(5), 1.0f);
    EXPECT_TRUE(pContext->bBlend);
}

TEST_F(PostEffectsTest, EmptyPrimitivesDrawNothing) {
    ClearFrame(0x204060FF);
    GFXTexture* square = Flat(64, 64);
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    EXPECT_FALSE(oDevice.DrawSfxSSAO(0xFFFFFFFF, Blend::kSfxBlendOpacity, 1.0f, 1.0f, square, 1.0f, 10.0f));
    EXPECT_FALSE(oDevice.DrawSfxDepthOutline(0xFFFFFFFF, Blend::kSfxBlendOpacity, 1.0f, 1.0f, square, 1.0f, 10.0f));
    EXPECT_TRUE(oDevice.DrawSfxSobelU(square, Blend::kSfxBlendOpacity, 1.0f));
    EXPECT_TRUE(oDevice.DrawSfxSobelV(square, Blend::kSfxBlendOpacity, 1.0f));
    oDevice.DrawSfxEnd();
    EXPECT_EQ((std::vector<int>{0x20, 0x40, 0x60, 0xFF}), Pixel(10, 50));
}

// ---------------------------------------------------------------------------
// Primitives: pictures

TEST_F(PostEffectsTest, ByPassCopiesExactlyWithAndWithoutPrograms) {
    const Bytes texels = Noise(64 * 64 * 4, 7);
    GFXTexture* texture = Colour(64, 64, texels);
    for (bool programs : {true, false}) {
        SCOPED_TRACE(programs ? "programs" : "fixed function");
        oDevice.oInputDatas.bUseFragmentPrograms = programs;
        ClearFrame(0x000000FF);
        ASSERT_TRUE(oDevice.DrawSfxBegin());
        EXPECT_TRUE(oDevice.DrawSfxByPass(texture, Blend::kSfxBlendOpacity, 1.0f));
        oDevice.DrawSfxEnd();
        Dump(programs ? "sfx_bypass" : "sfx_bypass_ffp");
        const Bytes frame = ReadFrame();
        u32 wrong = 0;
        for (size_t i = 0; i < frame.size(); i += 4)
            for (size_t c = 0; c < 3; ++c) wrong += frame[i + c] != texels[i + c];
        EXPECT_EQ(0u, wrong);
    }

    // A rectangle texture, addressed in texels, covers the whole frame on the fixed path too.
    Bytes halves = Solid(60, 40, 200, 0, 0, 255);
    for (u32 y = 0; y < 40; ++y)
        for (u32 x = 30; x < 60; ++x) halves[(y * 60 + x) * 4 + 1] = 200;
    GFXTexture* rectangle = Colour(60, 40, halves);
    oDevice.oInputDatas.bUseFragmentPrograms = false;
    ClearFrame(0x000000FF);
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    EXPECT_TRUE(oDevice.DrawSfxByPass(rectangle, Blend::kSfxBlendOpacity, 1.0f));
    oDevice.DrawSfxEnd();
    EXPECT_EQ((std::vector<int>{200, 0, 0, 255}), Pixel(5, 60));
    EXPECT_EQ((std::vector<int>{200, 200, 0, 255}), Pixel(60, 5));
    oDevice.oInputDatas.bUseFragmentPrograms = true;
}

TEST_F(PostEffectsTest, ColourIsScaledByTheOpacity) {
    ClearFrame(0xFFFFFFFF);
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    // The frame times the colour shows the colour drawn, alpha included.
    ASSERT_TRUE(oDevice.DrawSfxColor(MakeGFXColor(255, 128, 0, 255), Blend::kSfxBlendModulate, 0.5f));
    EXPECT_EQ(MakeGFXColor(127, 64, 0, 127), pContext->cCurrentColor);
    EXPECT_EQ(MakeGFXColor(127, 64, 0, 127), pContext->cMaterialEmissive);
    oDevice.DrawSfxEnd();
    Dump("sfx_colour");
    EXPECT_EQ((std::vector<int>{127, 64, 0, 127}), Pixel(32, 32));
}

// The value of a linearly filtered tap at texel position x (centres at i + 0.5) of a row that is 1 at `line`.
double LinearTap(double x, int line) {
    const double left = std::floor(x - 0.5);
    const double weight = x - 0.5 - left;
    return (int(left) == line ? 1.0 - weight : 0.0) + (int(left) + 1 == line ? weight : 0.0);
}

TEST_F(PostEffectsTest, BlurSpreadsALineAsItsTapsAndWeightsPredict) {
    const int line = 30;
    Bytes texels(64 * 64 * 4, 0);
    for (u32 y = 0; y < 64; ++y)
        for (u32 c = 0; c < 4; ++c) texels[(y * 64 + line) * 4 + c] = 255;
    GFXTexture* texture = Colour(64, 64, texels);
    ClearFrame(0x000000FF);
    ASSERT_TRUE(oDevice.DrawSfxBegin());
    ASSERT_TRUE(oDevice.DrawSfxBlur3U(texture, Blend::kSfxBlendOpacity, 1.0f));
    oDevice.DrawSfxEnd();
    Dump("sfx_blur_u");

    const double offsets[7] = {-2.75, -1.75, -0.75, 0.0, 0.75, 1.75, 2.75};
    const double weights[7] = {0.05, 0.1, 0.2, 0.3, 0.2, 0.1, 0.05};
    const Bytes frame = ReadFrame();
    for (int x = line - 5; x <= line + 5; ++x) {
        double expected = 0.0;
        for (int t = 0; t < 7; ++t) expected += weights[t] * LinearTap(x + 0.5 + offsets[t], line);
        const int actual = frame[(size_t(20) * 64 + x) * 4];
        EXPECT_NEAR(expected * 255.0, actual, 1.0 + 1e-9) << "column " << x;
    }
    // The blur runs along U only: every row is alike.
    EXPECT_EQ(Pixel(frame, line + 1, 3), Pixel(frame, line + 1, 60));
}

// ---------------------------------------------------------------------------
// Full-screen effects: textures, support and the chain

class FSFXTest : public PostEffectsTest {
protected:
    void SetUp() override {}
    RT* Target() { return oDevice.GetRenderTarget(); }
    void OpenWithEffects(u16 width, u16 height) {
        Open(width, height);
        ASSERT_TRUE(Target()->EnableFSFXSupport(true));
    }
    // Runs one frame of the effects over what was drawn: prepare, the scene drawn by `scene`, perform.
    template <class Scene>
    void Frame(Scene scene) {
        Target()->PrepareFSFX();
        scene();
        Target()->PerformFSFX();
    }
    u32 CopyCount() { return u32(GLRecorder::GetCallsOf("glCopyTexImage2D").size()); }
};

TEST_F(FSFXTest, TexturesFollowTheWindowSize) {
    LogCapture log;
    OpenWithEffects(100, 60);
    EXPECT_GE(log.Find("Created Bloom Textures : 50x30, 25x15, 6x3"), 0);
    RT* target = Target();
    struct Case {
        GFXTexture* pTexture;
        u16 iWidth, iHeight;
    };
    const Case cases[] = {{target->pFSFXColor, 100, 60},          {target->pFSFXDepth, 100, 60},
                          {target->pFSFXRenderDepth, 100, 60},    {target->pFSFXHalfColor, 50, 30},
                          {target->apFSFXQuarterColor[1], 25, 15}, {target->apFSFXSixteenthColor[0], 6, 3},
                          {target->pFSFXSixteenthDepth, 6, 3}};
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, c.pTexture);
        EXPECT_EQ(c.iWidth, c.pTexture->GetWidth());
        EXPECT_EQ(c.iHeight, c.pTexture->GetHeight());
    }
    for (u32 type = 0; type < RT::kFSFXTypeCount; ++type) EXPECT_TRUE(target->abFSFXSupported[type]) << type;

    // Released, only levels and saturation stay supported.
    EXPECT_TRUE(target->EnableFSFXSupport(false));
    EXPECT_EQ(nullptr, target->pFSFXColor);
    EXPECT_EQ(nullptr, target->apFSFXSixteenthColor[1]);
    EXPECT_FALSE(target->abFSFXSupported[RT::kFSFXBloom]);
    EXPECT_TRUE(target->abFSFXSupported[RT::kFSFXLevels]);
    target->EnableFSFX(RT::kFSFXBloom, true);
    EXPECT_FALSE(target->abFSFXEnabled[RT::kFSFXBloom]);
}

TEST_F(FSFXTest, AnEffectNeedsEveryTextureItDrawsInto) {
    // Below 16 pixels a side the sixteenth textures cannot be made: bloom is unsupported, the colour effects are.
    OpenWithEffects(40, 12);
    RT* target = Target();
    EXPECT_EQ(nullptr, target->apFSFXSixteenthColor[0]);
    EXPECT_FALSE(target->abFSFXSupported[RT::kFSFXBloom]);
    EXPECT_TRUE(target->abFSFXSupported[RT::kFSFXDepthBlur]);
    EXPECT_TRUE(target->abFSFXSupported[RT::kFSFXMotionBlur]);
    target->EnableFSFX(RT::kFSFXBloom, true);
    EXPECT_FALSE(target->abFSFXEnabled[RT::kFSFXBloom]);
}

TEST_F(FSFXTest, AMultisampledWindowHasNoDepthEffects) {
    Open(64, 64);
    oDevice.oInputDatas.iMultisampleResult = 1;
    RT* target = Target();
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    EXPECT_EQ(nullptr, target->pFSFXDepth);
    for (RT::FSFXType type : {RT::kFSFXDepthBlur, RT::kFSFXSSAO, RT::kFSFXDepthOutline, RT::kFSFXVelocityBlur}) {
        EXPECT_FALSE(target->abFSFXSupported[type]) << type;
        target->EnableFSFX(type, true);
        EXPECT_FALSE(target->abFSFXEnabled[type]) << type;
    }
    EXPECT_TRUE(target->abFSFXSupported[RT::kFSFXBloom]);
    // Multisampled, bloom never draws the scene into the effect framebuffer.
    target->EnableFSFX(RT::kFSFXBloom, true);
    target->PrepareFSFX();
    EXPECT_EQ(0u, target->iFSFXState & RT::kFSFXStateInFramebuffer);
    oDevice.oInputDatas.iMultisampleResult = 0;
}

TEST_F(FSFXTest, BloomAloneDrawsTheSceneIntoTheColourTexture) {
    OpenWithEffects(64, 64);
    RT* target = Target();
    target->EnableFSFX(RT::kFSFXBloom, true);
    GLRecorder::Install();
    Frame([&] { ClearFrame(0x102030FF); });
    EXPECT_NE(0u, target->iFSFXState & RT::kFSFXStateInFramebuffer);
    EXPECT_EQ(0u, CopyCount());

    // With motion blur the scene goes to the window and the colour is copied once for both effects.
    target->EnableFSFX(RT::kFSFXMotionBlur, true);
    GLRecorder::Clear();
    Frame([&] { ClearFrame(0x102030FF); });
    EXPECT_EQ(0u, target->iFSFXState & RT::kFSFXStateInFramebuffer);
    EXPECT_EQ(1u, CopyCount());
    // Bloom drew onto the frame from the copy: the next effect copies again.
    EXPECT_EQ(0u, target->iFSFXState & RT::kFSFXStateColorCopied);
}

TEST_F(FSFXTest, MotionBlurStartsWithoutHistory) {
    OpenWithEffects(64, 64);
    RT* target = Target();
    target->EnableFSFX(RT::kFSFXMotionBlur, true);
    target->SetFSFXParameter(13, 0.6f);
    const float expected[] = {0.0f, 0.6f, 0.6f};
    for (float opacity : expected) {
        Frame([&] { ClearFrame(0x102030FF); });
        EXPECT_FLOAT_EQ(opacity, pContext->afFPParams[0][3]);
        EXPECT_EQ(0u, target->iFSFXState & RT::kFSFXStateNoMotionBlurHistory);
    }
    // Switched off, the history is forgotten; switched on again, the first frame starts afresh.
    target->EnableFSFX(RT::kFSFXMotionBlur, false);
    Frame([] {});
    EXPECT_NE(0u, target->iFSFXState & RT::kFSFXStateNoMotionBlurHistory);
    target->EnableFSFX(RT::kFSFXMotionBlur, true);
    Frame([&] { ClearFrame(0x102030FF); });
    EXPECT_FLOAT_EQ(0.0f, pContext->afFPParams[0][3]);
}

TEST_F(FSFXTest, BloomExtraBlursEndInAlternatePairs) {
    OpenWithEffects(64, 64);
    RT* target = Target();
    target->EnableFSFX(RT::kFSFXBloom, true);
    const u32 sixteenthA = target->apFSFXSixteenthColor[0]->GetDeviceHandle();
    const u32 sixteenthB = target->apFSFXSixteenthColor[1]->GetDeviceHandle();
    const u32 half = target->pFSFXHalfColor->GetDeviceHandle();
    // The parameter counts whole steps, at most 3 (the largest kernel size); each step is two passes a frame.
    const struct {
        float fParameter;
        u32 iExtra;
    } rows[] = {{0.5f, 0}, {1.5f, 1}, {2.5f, 2}, {3.5f, 3}, {1000.0f, 3}, {3e9f, 3},
                {std::numeric_limits<float>::quiet_NaN(), 0}, {-5.0f, 0}};
    for (const auto& row : rows) {
        const u32 extra = row.iExtra;
        SCOPED_TRACE(::testing::Message() << "parameter " << row.fParameter << ", extra blurs " << extra);
        target->SetFSFXParameter(2, row.fParameter);
        GLRecorder::Install();
        Frame([&] { ClearFrame(0x102030FF); });
        // The colour textures drawn into, in order: the last sixteenth before the final half holds the result.
        std::vector<u32> drawn;
        const std::string prefix = "glFramebufferTexture2DEXT(0x" + Hex(GL_FRAMEBUFFER_EXT) + ", 0x" +
                                   Hex(GL_COLOR_ATTACHMENT0_EXT) + ", 0x" + Hex(GL_TEXTURE_2D) + ", 0x";
        for (const std::string& call : GLRecorder::GetCalls()) {
            if (call.compare(0, prefix.size(), prefix) != 0) continue;
            const u32 name = u32(std::stoul(call.substr(prefix.size()), nullptr, 16));
            if (name != 0) drawn.push_back(name);  // 0: a texture taken off again
        }
        GLRecorder::Uninstall();
        // The scene's colour texture, the half, both first blurs, two a step, the half again.
        ASSERT_EQ(5u + 2u * extra, drawn.size());
        EXPECT_EQ(target->pFSFXColor->GetDeviceHandle(), drawn[0]);
        EXPECT_EQ(half, drawn.back());
        EXPECT_EQ(extra % 2 == 0 ? sixteenthA : sixteenthB, drawn[drawn.size() - 2]);
    }
}

TEST_F(FSFXTest, TheChainRunsInOrderAndCopiesOnlyWhenNeeded) {
    OpenWithEffects(64, 64);
    RT* target = Target();
    for (RT::FSFXType type : {RT::kFSFXLevels, RT::kFSFXSaturation, RT::kFSFXContrast, RT::kFSFXMonochrome})
        target->EnableFSFX(type, true);
    GLRecorder::Install();
    Frame([&] { ClearFrame(0x808080FF); });
    // Levels and saturation draw colours and copy nothing; contrast copies; it drew onto the frame from the copy,
    // so monochrome copies again.
    EXPECT_EQ(2u, CopyCount());

    // Velocity blur leaves its copy valid for the effects after it; the previous camera follows the current.
    target->EnableFSFX(RT::kFSFXContrast, false);
    target->EnableFSFX(RT::kFSFXVelocityBlur, true);
    target->mFSFXCurrentCamera.m[12] = 3.0f;
    GLRecorder::Clear();
    Frame([&] { ClearFrame(0x808080FF); });
    EXPECT_EQ(2u, CopyCount());  // colour and depth, once each
    EXPECT_EQ(3.0f, target->mFSFXPreviousCamera.m[12]);
}

// ---------------------------------------------------------------------------
// Full-screen effects: pictures

TEST_F(FSFXTest, LevelsAndSaturationOnAFlatFrame) {
    OpenWithEffects(64, 64);
    RT* target = Target();
    // Levels: strength 1, levels (1, 0.5, 0) give the colour (127, 63, 0) drawn twice times the frame.
    target->EnableFSFX(RT::kFSFXLevels, true);
    const float levels[] = {1.0f, 1.0f, 0.5f, 0.0f};
    for (u32 i = 0; i < 4; ++i) target->SetFSFXParameter(5 + i, levels[i]);
    Frame([&] { ClearFrame(MakeGFXColor(200, 100, 50, 255)); });
    Dump("fsfx_levels");
    std::vector<int> pixel = Pixel(32, 32);
    EXPECT_NEAR(200 * 127 * 2 / 255, pixel[0], 1);  // a level of 1 nearly keeps the frame
    EXPECT_NEAR(100 * 63 * 2 / 255, pixel[1], 1);
    EXPECT_EQ(0, pixel[2]);

    // Saturation: strength 0.5, colour (0.4, 0.2, 0) adds (51, 25, 0).
    target->EnableFSFX(RT::kFSFXLevels, false);
    target->EnableFSFX(RT::kFSFXSaturation, true);
    const float saturation[] = {0.5f, 0.4f, 0.2f, 0.0f};
    for (u32 i = 0; i < 4; ++i) target->SetFSFXParameter(9 + i, saturation[i]);
    Frame([&] { ClearFrame(MakeGFXColor(50, 50, 50, 255)); });
    Dump("fsfx_saturation");
    pixel = Pixel(32, 32);
    EXPECT_NEAR(101, pixel[0], 1);
    EXPECT_NEAR(75, pixel[1], 1);
    EXPECT_NEAR(50, pixel[2], 1);
}

TEST_F(FSFXTest, MonochromeGreysWithTheTint) {
    OpenWithEffects(64, 64);
    RT* target = Target();
    target->EnableFSFX(RT::kFSFXMonochrome, true);
    const float tint[] = {1.0f, 1.0f, 0.5f, 0.25f};
    for (u32 i = 0; i < 4; ++i) target->SetFSFXParameter(14 + i, tint[i]);
    Frame([&] { ClearFrame(MakeGFXColor(200, 100, 50, 255)); });
    Dump("fsfx_monochrome");
    const double grey = 0.299 * 200 + 0.587 * 100 + 0.114 * 50;
    const std::vector<int> pixel = Pixel(10, 10);
    EXPECT_NEAR(grey, pixel[0], 2);
    EXPECT_NEAR(grey * 0.5, pixel[1], 2);
    EXPECT_NEAR(grey * 0.25, pixel[2], 2);
}

TEST_F(FSFXTest, BloomSpreadsABrightSquareIntoItsDarkBorder) {
    OpenWithEffects(64, 64);
    RT* target = Target();
    target->EnableFSFX(RT::kFSFXBloom, true);
    const float bloom[] = {1.0f, 0.5f, 1.0f, 1.0f, 0.0f};  // intensity, threshold, extra blurs, colour kept, history
    for (u32 i = 0; i < 5; ++i) target->SetFSFXParameter(i, bloom[i]);
    const GFXColor dark = MakeGFXColor(20, 20, 20, 255);

    // A dark frame has nothing above the threshold: it stays as it was.
    Frame([&] { ClearFrame(dark); });
    Dump("fsfx_bloom_dark");
    std::vector<int> centre = Pixel(32, 32);
    centre.resize(3);
    EXPECT_EQ((std::vector<int>{20, 20, 20}), centre);

    Frame([&] {
        ClearFrame(dark);
        ASSERT_TRUE(oDevice.Draw2DBegin());
        oDevice.Draw2DRectangle(Vector2(-0.25f, -0.25f), Vector2(0.25f, 0.25f), 0.0f, true, 0xFFFFFFFF, 0, nullptr,
                                0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1);
        oDevice.Draw2DEnd();
    });
    Dump("fsfx_bloom_square");
    const Bytes frame = ReadFrame();
    // The square (pixels 24 to 39) stays bright; just outside it the border is lit, far away it stays dark.
    EXPECT_EQ(255, Pixel(frame, 32, 32)[0]);
    EXPECT_GT(Pixel(frame, 42, 32)[0], 20 + 10);
    EXPECT_GT(Pixel(frame, 42, 32)[0], Pixel(frame, 50, 32)[0]);
    EXPECT_NEAR(20, Pixel(frame, 2, 2)[0], 2);
}

}  // namespace
}  // namespace PostEffectsGLTest
