/*
 * Covers what GFXDevice does without a working back end: its constructed defaults, the front ends
 * and Shutdown on a driver number that has no body, and the choice and ordering of display modes.
 * The GFXDeviceTest fixture routes log messages and warnings into gLines, so a test can prove that
 * a call logged nothing or exactly one line. The display mode tests work on hand-written mode
 * lists through static functions, except for the last one, whose outcome depends on the DISPLAY
 * variable.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Messages and warnings share this list in order of arrival, so an empty list proves that neither
// kind was logged. It is global because the callback is a plain function with no place for a
// fixture pointer.
std::vector<std::string> gLines;
void OnLine(int, const char* text) { gLines.push_back(text); }

class GFXDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLines.clear();
        Log::SetMessageCallback(OnLine);
        Log::SetWarningCallback(OnLine);
    }
    void TearDown() override {
        // Unhooks OnLine so that it does not stay installed for the display mode tests, which do
        // not use this fixture.
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
    }
};

// The diagonal of a 4x4 matrix sits at indices 0, 5, 10 and 15, the multiples of 5. The comparison
// is exact, which holds because defaults are assigned and not computed.
bool IsIdentity(const Matrix44& m) {
    for (int i = 0; i < 16; ++i)
        if (m.m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

bool IsZero(const Matrix44& m) {
    for (float value : m.m)
        if (value != 0.0f) return false;
    return true;
}

TEST_F(GFXDeviceTest, ConstructsWithItsDefaultsAndNoGL) {
    GFXDevice device;
    const GFXDevice::InputDatas& in = device.oInputDatas;
    EXPECT_EQ(GFXDevice::kDriverNone, device.eDriver);
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_EQ(nullptr, device.pDefaultRenderTarget);
    EXPECT_EQ(0u, device.oCaps.iGLVersion);
    EXPECT_FALSE(device.oCaps.bHardwareRendering);
    EXPECT_EQ(3u, device.iMaxDirLightsPerPass);
    EXPECT_EQ(3u, device.iMaxPointLightsPerPass);
    EXPECT_EQ(6u, device.iMaxLightsPerPass);

    EXPECT_TRUE(IsIdentity(in.mProj) && IsIdentity(in.mView) && IsIdentity(in.mModel));
    for (const Matrix44& shadow : in.amShadowMatrices) EXPECT_TRUE(IsIdentity(shadow));
    // The inverses start as zeros although mView and mModel start as identity, so they hold no
    // usable inverse until something fills them.
    EXPECT_TRUE(IsZero(in.mViewInv) && IsZero(in.mModelInv) && IsZero(in.mSoftShadowMatrix));
    EXPECT_EQ(0.0f, in.vTileOffset.x);
    EXPECT_EQ(1.0f, in.vTileScale.x);
    EXPECT_EQ(1.0f, in.vTileScale.y);
    EXPECT_EQ(1.0f, in.qViewRotation.w);
    EXPECT_EQ(0.0f, in.qViewRotation.x);
    EXPECT_EQ(1.0f, in.vViewScale.z);
    const float identity33[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(identity33[i], in.mEyeRotation[i]) << i;

    const struct {
        const char* pName;
        GFXColor cValue;
        GFXColor cExpected;
    } colours[] = {
        // Weight 0: a material drawn before any pass resets the overrides keeps its own colours, not black.
        {"emissive override", in.cOverriddenEmissive, 0}, {"ambient override", in.cOverriddenAmbient, 0},
        {"diffuse override", in.cOverriddenDiffuse, 0},   {"specular override", in.cOverriddenSpecular, 0},
        {"ambient", in.cAmbientColor, 0x000000FF},                 {"clear", in.cClearColor, 0x000000FF},
        {"shadow ambient", in.cShadowAmbient, 0x888888FF},         {"fog", in.cDrawFogColor, 0},
    };
    // The low byte of a GFXColor is alpha, so 0x000000FF is opaque black while 0 has no weight at
    // all.
    for (const auto& colour : colours) EXPECT_EQ(colour.cExpected, colour.cValue) << colour.pName;

    // Integer settings are cast to float to share one table; values as small as 8 and 1 convert
    // exactly, so comparing with EXPECT_EQ is sound.
    const struct {
        const char* pName;
        float fValue;
        float fExpected;
    } scalars[] = {
        {"shadow split 0", in.afShadowSplitDistances[0], FLT_MAX}, {"shadow split 3", in.afShadowSplitDistances[3], FLT_MAX},
        {"shadow clip", in.fShadowClipDistance, FLT_MAX},          {"shadow fade", in.fShadowFadeDistance, FLT_MAX},
        {"shadow PCF scale", in.fShadowPCFScale, 0.5f},            {"shadow PCF samples", float(in.iShadowPCFSamples), 8},
        {"swap interval", float(in.iSwapInterval), 1},             {"base UV scale", in.vAdditionalBaseMapUVScale.y, 1},
        {"effect UV scale", in.vAdditionalEffectMapUVScale.x, 1},  {"opacity", in.fDrawOpacity, 1},
        {"line width", in.fDrawLineWidth, 1},                      {"anisotropy", float(in.iTextureAnisotropyLevel), 1},
        {"fog far", in.fDrawFogFar, 1},                            {"fog near", in.fDrawFogNear, 0},
        {"viewport aspect", in.fViewportAspect, 1},                {"depth offset", in.fDrawDepthOffset, 0},
    };
    for (const auto& scalar : scalars) EXPECT_EQ(scalar.fExpected, scalar.fValue) << scalar.pName;
    EXPECT_EQ(nullptr, in.pRenderTarget);
    EXPECT_EQ(0u, in.aProjectors.GetCount());
    EXPECT_TRUE(gLines.empty());
}

// Every front end, called on a back end without a body, answers its neutral value.
TEST_F(GFXDeviceTest, FrontEndsWithoutABackEndAnswerTheirNeutralValue) {
    // Each lambda turns its front end's own neutral value, a null pointer or false, into true, so
    // that one loop can check them all.
    const struct {
        const char* pName;
        std::function<bool(GFXDevice&)> fCallIsNeutral;
    } frontEnds[] = {
        {"CreateWindowRenderTarget",
         [](GFXDevice& d) { return d.CreateWindowRenderTarget(0, 0, 8, 8, false, true, 0, nullptr, false) == nullptr; }},
        {"DrawBatteryIcon", [](GFXDevice& d) { return !d.DrawBatteryIcon(); }},
        {"DrawProfilerStatistics", [](GFXDevice& d) { return !d.DrawProfilerStatistics(); }},
    };
    for (u32 driver : {u32(GFXDevice::kDriverNone), 7u}) {
        for (const auto& frontEnd : frontEnds) {
            // A fresh device per call keeps one front end from changing the state that the next
            // one sees.
            GFXDevice device;
            device.eDriver = driver;
            EXPECT_TRUE(frontEnd.fCallIsNeutral(device)) << frontEnd.pName << " on back end " << driver;
        }
    }
    EXPECT_TRUE(gLines.empty());
}

TEST_F(GFXDeviceTest, ShutdownOfADeviceNeverInitialisedDoesNothing) {
    {
        GFXDevice device;
        EXPECT_TRUE(device.Shutdown());
        // The temporary dies at the end of this statement, so its destructor has also run before
        // gLines is checked below.
        EXPECT_EQ(1u, GFXDevice().DetectBestDriver(false, false));
    }  // destruction skips Shutdown too
    EXPECT_TRUE(gLines.empty());
}

TEST_F(GFXDeviceTest, ShutdownOnABackEndWithoutABodyFailsAndStaysInitialised) {
    GFXDevice device;
    device.eDriver = 7;
    // The flag is set by hand to get past the early exit of the previous test, where an
    // uninitialised device reports success without logging.
    device.bInitialized = true;
    EXPECT_FALSE(device.Shutdown());
    EXPECT_TRUE(device.IsInitialized());
    EXPECT_EQ(std::vector<std::string>{"Graphic device shutting down..."}, gLines);
    // The failed Shutdown left the flag set. Clearing it makes the destructor take the
    // uninitialised path, which skips Shutdown.
    device.bInitialized = false;
}

}  // namespace

namespace {

typedef GFXDevice::PlatformDisplayMode Mode;

Array<Mode> Modes(const std::vector<Mode>& modes) {
    Array<Mode> out;
    for (const Mode& mode : modes) out.Add(mode);
    return out;
}

// Turns the modes into text such as "800x600", so one vector comparison checks both the sizes and
// their order, and a mismatch prints readably.
std::vector<std::string> Sizes(const Array<GFXDevice::DisplayMode>& modes) {
    std::vector<std::string> sizes;
    for (u32 i = 0; i < modes.GetCount(); ++i)
        sizes.push_back(std::to_string(modes[i].iWidth) + "x" + std::to_string(modes[i].iHeight));
    return sizes;
}

TEST(GFXDeviceDisplayModes, KeepsSafeUnstretchedModesOfTheCurrentDepthOncePerSizeByPixelCount) {
    const Array<Mode> available = Modes({
        {1280, 800, 32, 60, true, false},
        {1024, 768, 32, 60, true, false},
        {1024, 768, 32, 75, true, false},
        {1024, 768, 32, 70, true, false},   // lower than the 75 Hz it meets first: dropped
        {1152, 864, 32, 60, true, false},
        {800, 600, 16, 60, true, false},    // other depth
        {640, 480, 32, 60, true, true},     // stretched
        {1600, 1200, 32, 60, false, false}, // not safe
        {800, 600, 32, 0, true, false},
        {800, 600, 32, 0, true, false},     // same rate: passed over, then listed again
    });
    Array<Mode> useful;
    GFXDevice::SelectModesUsefulForOpenGL(available, 32, useful);
    // Of ten modes, three fail on depth, stretching or safety. The 60 Hz entry of 1024x768 gives
    // way to 75 Hz and the 70 Hz one is dropped, which leaves five, with 800x600 still in twice.
    ASSERT_EQ(5u, useful.GetCount());
    EXPECT_EQ(800, useful[0].iWidth);
    EXPECT_EQ(800, useful[1].iWidth);
    EXPECT_EQ(1024, useful[2].iWidth);
    EXPECT_EQ(75, useful[2].iRefreshRate);

    Array<GFXDevice::DisplayMode> sizes;
    sizes.Add({1, 1});  // emptied first
    EXPECT_TRUE(GFXDevice::ListDistinctSizes(useful, sizes));
    // The two 800x600 entries fold into one. The order is by pixel count, not by height: 1152x864
    // has 995328 pixels and so comes before 1280x800 with 1024000.
    EXPECT_EQ((std::vector<std::string>{"800x600", "1024x768", "1152x864", "1280x800"}), Sizes(sizes));

    // No mode has depth 24, so the earlier five results must be cleared from the output, not left
    // behind. An empty input then makes ListDistinctSizes return false and empty its own output.
    GFXDevice::SelectModesUsefulForOpenGL(available, 24, useful);
    EXPECT_EQ(0u, useful.GetCount());
    EXPECT_FALSE(GFXDevice::ListDistinctSizes(useful, sizes));
    EXPECT_EQ(0u, sizes.GetCount());
}

// Pixel count decides first: 1280x800 ranks above the base in spite of its lower depth and rate,
// and 800x600 ranks below it even at 120 Hz. Depth comes next, so 16 bits at 85 Hz loses to 32
// bits at 60 Hz.
TEST(GFXDeviceDisplayModes, ComparesPixelsThenDepthThenRate) {
    const Mode base = {1024, 768, 32, 60, true, false};
    const struct {
        Mode oOther;
        int iExpected;
    } cases[] = {
        {{1024, 768, 32, 60, true, false}, 0},
        {{768, 1024, 32, 60, false, true}, 0},  // same pixel count; the flags do not order
        {{1280, 800, 16, 50, true, false}, -1},
        {{1024, 768, 16, 85, true, false}, 1},
        {{1024, 768, 32, 75, true, false}, -1},
        {{800, 600, 32, 120, true, false}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.iExpected, GFXDevice::CompareModes(base, c.oOther)) << c.oOther.iWidth << "x" << c.oOther.iHeight;
        // Swapping the arguments must flip the sign, and a tie must stay 0, or a sort built on
        // this comparison would have no consistent order.
        EXPECT_EQ(-c.iExpected, GFXDevice::CompareModes(c.oOther, base));
    }
}

TEST(GFXDeviceDisplayModes, WithoutADisplayThereIsNoModeAndNoFullScreen) {
    GFXDevice device;
    EXPECT_FALSE(device.GetFullScreenState());
    // A DISPLAY that is set but empty counts as no display. The full screen check above runs in
    // either case.
    if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) GTEST_SKIP() << "a display is present";
    // 7 and 9 are marker values: a failed detection must leave the caller's mode as it was. The
    // list below behaves differently and is emptied even on failure.
    GFXDevice::DisplayMode current = {7, 9};
    EXPECT_FALSE(device.DetectCurrentDisplayMode(current));
    EXPECT_EQ(7, current.iWidth);
    Array<GFXDevice::DisplayMode> modes;
    modes.Add({1, 1});
    EXPECT_FALSE(device.DetectValidDisplayModes(modes));
    EXPECT_EQ(0u, modes.GetCount());
}

}  // namespace
