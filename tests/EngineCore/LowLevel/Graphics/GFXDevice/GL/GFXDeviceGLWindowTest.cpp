/*
 * Tests how window render targets are created, resized and switched between windowed and
 * full-screen contexts, and what they log on the way. Three settings are used: a fake pixel format
 * chooser that records what it is asked, a headless pixel buffer, and a real SDL window on a
 * private X server. The fake keeps its state in statics, so the base fixture resets it before each
 * test and uninstalls it afterwards. Devices that go through Init sit in a KernelDevice, whose
 * destructor shuts them down and gives the kernel its previous members back.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Window.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Window_SDL.h"
#include "GFXDeviceGLTestSupport.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/LogCapture.h"
#include "Support/GL/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

typedef GFXDeviceGL_Window Window;

using DeviceGLTestSupport::kSeparator;

// A platform whose windows offer `iRealSamples` samples: it refuses any request for more, and records each
// request as its first attribute and the samples it asks for.
struct FakePlatform {
    static int iRealSamples;
    // Counts from zero: with 3, the first three requests are judged by their samples and the
    // fourth is refused; with 0 every request is refused.
    static int iRefuseFrom;  // the request number from which every request is refused; -1 never
    static std::vector<std::pair<s32, int>> aRequests;

    // Walks a list of attributes ended by kPixelFormatNone. Some are bare flags and others are
    // followed by a value, which has to be stepped over so that it is not read as an attribute or
    // as the end of the list. A list without a samples entry counts as asking for 0 samples.
    static bool Choose(void*, const s32* attributes) {
        int samples = 0;
        for (const s32* a = attributes; *a != Window::kPixelFormatNone; ++a) {
            if (*a == Window::kPixelFormatSamples) samples = *++a;
            else if (*a == Window::kPixelFormatDepthSize || *a == Window::kPixelFormatSampleBuffers) ++a;
        }
        // Recorded before the verdict, so refused requests are listed too and the size checked
        // below already includes this one.
        aRequests.push_back({attributes[0], samples});
        if (iRefuseFrom >= 0 && int(aRequests.size()) > iRefuseFrom) return false;
        return samples <= iRealSamples;
    }
};
int FakePlatform::iRealSamples = 0;
int FakePlatform::iRefuseFrom = -1;
std::vector<std::pair<s32, int>> FakePlatform::aRequests;

class GFXDeviceGLWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        GLTestHarness::PrepareEnvironment();
        FakePlatform::iRealSamples = 0;
        FakePlatform::iRefuseFrom = -1;
        FakePlatform::aRequests.clear();
    }
    // The chooser is set through a static function and would otherwise stay in place for later
    // tests, some of which need the platform's own answer.
    void TearDown() override {
        Window::SetPixelFormatChooser(nullptr);
        GFXDeviceContext::MakeCurrent(nullptr);
    }
    // Gives the sample counts alone, in the order they were requested, so that a whole fallback
    // sequence can be compared at once.
    static std::vector<int> RequestedSamples() {
        std::vector<int> samples;
        for (const auto& request : FakePlatform::aRequests) samples.push_back(request.second);
        return samples;
    }
};

TEST_F(GFXDeviceGLWindowTest, PixelFormatsAreTriedFromFourSamplesDownToNone) {
    // Each row holds the samples asked for, the most the fake grants, the requests expected in
    // order and the expected multisampling flag. In {4, 2}, the request for 4 is refused and the
    // one for 2 accepted, so {4, 2} is tried and the result is multisampled.
    const struct {
        u8 iAsked;
        int iReal;
        std::vector<int> aTried;
        bool bMultisampled;
    } cases[] = {
        {4, 4, {4}, true},        {4, 2, {4, 2}, true},   {4, 0, {4, 2, 0}, false},
        {2, 4, {2}, true},        {2, 0, {2, 0}, false},  {0, 4, {0}, false},
        {3, 4, {0}, false},  // only 2 and 4 are multisampled requests
    };
    Window::SetPixelFormatChooser(FakePlatform::Choose);
    for (const auto& c : cases) {
        FakePlatform::aRequests.clear();
        FakePlatform::iRealSamples = c.iReal;
        // Starts as the opposite of the expected answer, so the check passes only if the call
        // writes the flag.
        bool multisampled = !c.bMultisampled;
        EXPECT_TRUE(Window::ChooseBestPixelFormat(GFXDeviceGL_EGL::GetHeadlessWindow(), c.iAsked, false, multisampled));
        EXPECT_EQ(c.aTried, RequestedSamples()) << "asked " << int(c.iAsked) << ", real " << c.iReal;
        EXPECT_EQ(c.bMultisampled, multisampled) << "asked " << int(c.iAsked) << ", real " << c.iReal;
    }
    // Full screen asks the same lists for the full screen; nothing offered at all is a failure.
    FakePlatform::aRequests.clear();
    // The last row left the fake granting 4 samples, so only this setting makes it refuse. All
    // three steps, 4, 2 and 0, are then tried before the call gives up.
    FakePlatform::iRefuseFrom = 0;
    bool multisampled = true;
    EXPECT_FALSE(Window::ChooseBestPixelFormat(GFXDeviceGL_EGL::GetHeadlessWindow(), 4, true, multisampled));
    // The flag went in as true, so a failed choice must clear it as well as return false.
    EXPECT_FALSE(multisampled);
    ASSERT_EQ(3u, FakePlatform::aRequests.size());
    for (const auto& request : FakePlatform::aRequests) EXPECT_EQ(Window::kPixelFormatFullScreen, request.first);
}

TEST_F(GFXDeviceGLWindowTest, ThePlatformAnswersWhatTheDrawableOffers) {
    // The headless pixel buffer: depth 24, double buffered as far as swaps go, no multisampling.
    void* headless = GFXDeviceGL_EGL::GetHeadlessWindow();
    // A depth of 24 is exactly what the pixel buffer has, so this list passes, while the next one
    // fails on its depth of 32 alone.
    const s32 plain[] = {Window::kPixelFormatWindow, Window::kPixelFormatDoubleBuffer, Window::kPixelFormatAccelerated,
                         Window::kPixelFormatDepthSize, 24, Window::kPixelFormatNone};
    const s32 deeper[] = {Window::kPixelFormatDepthSize, 32, Window::kPixelFormatNone};
    const s32 twoSamples[] = {Window::kPixelFormatSampleBuffers, 1, Window::kPixelFormatSamples, 2,
                              Window::kPixelFormatNone};
    EXPECT_TRUE(Window::ChoosePixelFormat(headless, plain));
    EXPECT_FALSE(Window::ChoosePixelFormat(headless, deeper));
    EXPECT_FALSE(Window::ChoosePixelFormat(headless, twoSamples));
    EXPECT_FALSE(Window::ChoosePixelFormat(nullptr, plain));
}

TEST_F(GFXDeviceGLWindowTest, CreationFailuresLogTheirErrorAndReleaseTheTarget) {
    // A window no platform knows: SDL refuses a context on it.
    static char strangerWindow[512] = {};
    // The rows stop creation at successive stages. With 4 samples asked and none granted, the
    // windowed format takes three requests (4, 2, 0) and the last succeeds. Refusing from 3
    // therefore hits the first full-screen request, while refusing from 0 already fails the
    // windowed one. With -1 the formats are found and the unknown window fails at context
    // creation.
    const struct {
        const char* pName;
        void* pWindow;
        int iRefuseFrom;
        const char* pError;
    } cases[] = {
        {"no format", GFXDeviceGL_EGL::GetHeadlessWindow(), 0, "Could not find valid window pixel format"},
        {"no full-screen format", GFXDeviceGL_EGL::GetHeadlessWindow(), 3,
         "Could not find valid fullscreen pixel format"},
        {"no windowed context", strangerWindow, -1, "Could not create window rendering context"},
    };
    Window::SetPixelFormatChooser(FakePlatform::Choose);
    for (const auto& c : cases) {
        FakePlatform::aRequests.clear();
        FakePlatform::iRefuseFrom = c.iRefuseFrom;
        // Declared before the device, so it is destroyed after it and still captures whatever the
        // device logs while going away.
        LogCapture log;
        GFXDevice device;
        device.eDriver = GFXDevice::kDriverGL;
        EXPECT_EQ(nullptr, device.CreateWindowRenderTarget(0, 0, 16, 16, false, true, 4, c.pWindow, false)) << c.pName;
        const int error = log.Find(c.pError);
        // Must stop the test here: a missing message gives -1, which would index far outside the
        // lines below.
        ASSERT_GE(error, 0) << c.pName;
        EXPECT_EQ('E', log.GetLines()[size_t(error)].cKind);
        EXPECT_EQ(-1, log.Find("Created window render target : 16x16")) << c.pName;
        EXPECT_EQ(nullptr, GFXDeviceContext::GetCurrent());
    }
}

TEST_F(GFXDeviceGLWindowTest, WithoutAWindowTheTargetHasADeviceContextButNoGLContext) {
    LogCapture log;
    GFXDevice device;
    device.eDriver = GFXDevice::kDriverGL;
    // A null window is not an error, unlike an unknown one: the target is still made with its size
    // and position, but it has no drawable and cannot be made current.
    GFXRenderTarget* target = device.CreateWindowRenderTarget(3, 4, 40, 30, false, true, 4, nullptr, false);
    ASSERT_NE(nullptr, target);
    ASSERT_NE(nullptr, target->GetDeviceContext());
    EXPECT_EQ(nullptr, target->GetDrawable());
    EXPECT_EQ(40, target->GetWidth());
    EXPECT_EQ(30, target->GetHeight());
    EXPECT_FALSE(target->MakeCurrent());
    EXPECT_EQ((std::vector<std::string>{kSeparator, "Created window render target : 40x30"}), log.GetTexts());
    // Nothing to move or resize without a window.
    EXPECT_TRUE(target->Reposition(9, 9));
    // Reposition reports success yet leaves the stored position at 3, whereas Resize reports that
    // nothing changed.
    EXPECT_EQ(3, target->iPositionX);
    EXPECT_FALSE(target->Resize(50, 50));
    // The target was requested directly and the device was never initialised, so the test releases
    // it itself.
    target->Release();
}

TEST_F(GFXDeviceGLWindowTest, LowRenderLevelAsksForNoMultisampling) {
    Window::SetPixelFormatChooser(FakePlatform::Choose);
    FakePlatform::iRealSamples = 4;
    for (bool low : {false, true}) {
        FakePlatform::aRequests.clear();
        // Made anew on each pass, so the first device is shut down and the kernel restored before
        // the second is installed.
        DeviceGLTestSupport::KernelDevice kernelDevice;
        GFXDevice& device = kernelDevice.oDevice;
        // Calls the device's Init directly because the helper's own Init always asks for 0 samples
        // and a normal render level.
        ASSERT_TRUE(device.Init(0, 0, 16, 16, false, true, 4, false, GFXDeviceGL_EGL::GetHeadlessWindow(), low, false));
        // Windowed, then full-screen context.
        const std::vector<int> expected = low ? std::vector<int>{0, 0} : std::vector<int>{4, 4};
        // The fake grants 4 samples, so each of the two contexts needs a single request and the
        // list has two entries either way.
        EXPECT_EQ(expected, RequestedSamples()) << "low " << low;
        EXPECT_EQ(low ? 0u : 1u, device.oInputDatas.iMultisampleResult);
    }
}

// The headless window: a pixel buffer stands in, so every path runs except the display's.
class GFXDeviceGLHeadlessWindowTest : public GFXDeviceGLWindowTest {
protected:
    // The base set-up comes first because it prepares the environment that the device's Init
    // relies on. The kernel device is a member, so it is already installed by then, as Init needs.
    void SetUp() override {
        GFXDeviceGLWindowTest::SetUp();
        ASSERT_TRUE(oDevice.Init(5, 6, 32, 24, false, true, 0, false, GFXDeviceGL_EGL::GetHeadlessWindow(), false,
                                 false));
        pTarget = oDevice.pDefaultRenderTarget;
    }
    DeviceGLTestSupport::KernelDevice oKernelDevice;
    // Bound to a member of oKernelDevice, which therefore has to stay declared above it. The
    // kernel device is destroyed with the fixture, after TearDown has run.
    GFXDevice& oDevice = oKernelDevice.oDevice;
    GFXRenderTarget* pTarget = nullptr;
};

TEST_F(GFXDeviceGLHeadlessWindowTest, TheTargetHoldsItsRectangleAndBothContexts) {
    const GFXDeviceContext* context = pTarget->GetDeviceContext();
    EXPECT_EQ(GFXDeviceGL_EGL::GetHeadlessWindow(), pTarget->pWindow);
    EXPECT_EQ(5, pTarget->iPositionX);
    EXPECT_EQ(6, pTarget->iPositionY);
    EXPECT_EQ((std::vector<float>{0, 0, 1, 1}), std::vector<float>(pTarget->afViewport, pTarget->afViewport + 4));
    ASSERT_NE(nullptr, context->pGLWindowContext);
    ASSERT_NE(nullptr, context->pGLFullScreenContext);
    // The two contexts are separate objects, and pGLContext points at whichever is in use, which
    // is the windowed one after creation.
    EXPECT_NE(context->pGLWindowContext, context->pGLFullScreenContext);
    EXPECT_EQ(context->pGLWindowContext, context->pGLContext);
    EXPECT_TRUE(context->pGLContext->IsCurrent());
    EXPECT_FALSE(pTarget->GetFullScreenState());
    // The creation cleared the frame to opaque black.
    u8 pixel[4] = {1, 1, 1, 1};
    GLCALL(glReadPixels)(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 255}), std::vector<u8>(pixel, pixel + 4));
}

TEST_F(GFXDeviceGLHeadlessWindowTest, ResizeRepositionSwapIntervalAndNoDisplayForFullScreen) {
    LogCapture log;
    // Asking for the current size returns false and does no work, so nothing is logged.
    EXPECT_FALSE(pTarget->Resize(32, 24));
    EXPECT_TRUE(log.GetLines().empty());
    // The texture sizes logged are a half, a quarter and a sixteenth of the window, rounded down:
    // 40x20 gives 20x10, 10x5 and 2x1.
    EXPECT_TRUE(pTarget->Resize(40, 20));
    // The effect textures are made again at the new size.
    EXPECT_EQ((std::vector<std::string>{"Resizing window from 32x24 to 40x20",
                                        "Created Bloom Textures : 20x10, 10x5, 2x1"}),
              log.GetTexts());
    EXPECT_EQ(kLogCategoryDebug, log.GetLines()[0].iCategory);
    EXPECT_EQ(40, pTarget->GetWidth());
    EXPECT_TRUE(pTarget->Reposition(7, 8));
    EXPECT_EQ(7, pTarget->iPositionX);

    EXPECT_TRUE(oDevice.SetSwapInterval(10));
    // The interval is capped: a request for 10 succeeds but is stored as 4.
    EXPECT_EQ(4u, oDevice.oInputDatas.iSwapInterval);
    // A pixel buffer has no display to fill: the switch refuses and changes nothing.
    EXPECT_FALSE(oDevice.SwitchToFullScreen(0, 0));
    EXPECT_FALSE(oDevice.GetFullScreenState());
    // Already windowed, so this succeeds and keeps the 40 wide size.
    EXPECT_TRUE(oDevice.SwitchToWindowed());
    EXPECT_EQ(40, pTarget->GetWidth());
}

TEST_F(GFXDeviceGLWindowTest, WithoutAWindowTargetTheSwitchesRefuse) {
    GFXDevice device;
    EXPECT_FALSE(device.SwitchToFullScreen(640, 480));
    EXPECT_FALSE(device.SwitchToWindowed());
    EXPECT_FALSE(device.SetSwapInterval(2)) << "no back end yet";
    // The interval is stored even though the call returned false.
    EXPECT_EQ(2u, device.oInputDatas.iSwapInterval);
}

// Under a private Xvfb server: a real SDL window with its two GL contexts.
class GFXDeviceGLWindowXvfb : public GFXDeviceGLWindowTest {
protected:
    void SetUp() override {
        GFXDeviceGLWindowTest::SetUp();
        std::string whyNot;
        ASSERT_TRUE(XvfbDisplay::Start(whyNot)) << whyNot;
    }
};

// The device is never initialised here: display modes can be queried without a window or a
// context.
TEST_F(GFXDeviceGLWindowXvfb, ReportsTheScreenItRunsOnQueryAfterQuery) {
    // Queries in a row: each must find the display the one before found.
    GFXDevice device;
    for (int query = 0; query < 4; ++query) {
        // Zeroed on each pass, so a query that succeeds without filling in the mode is caught.
        GFXDevice::DisplayMode current = {0, 0};
        ASSERT_TRUE(device.DetectCurrentDisplayMode(current)) << "query " << query;
        EXPECT_EQ(XvfbDisplay::kScreenWidth, current.iWidth);
        EXPECT_EQ(XvfbDisplay::kScreenHeight, current.iHeight);
        Array<GFXDevice::DisplayMode> modes;
        ASSERT_TRUE(device.DetectValidDisplayModes(modes)) << "query " << query;
        bool listed = false;
        for (u32 i = 0; i < modes.GetCount(); ++i)
            listed |= modes[i].iWidth == XvfbDisplay::kScreenWidth && modes[i].iHeight == XvfbDisplay::kScreenHeight;
        EXPECT_TRUE(listed);
    }
}

// Reads the pixel at (x, y) of the buffer drawn into: what the next swap shows.
std::vector<u8> DrawnPixel(int x, int y) {
    u8 pixel[4] = {0, 0, 0, 0};
    // OpenGL counts rows from the bottom. One RGBA pixel is four bytes, so the default pack
    // alignment adds no padding.
    GLCALL(glReadPixels)(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return std::vector<u8>(pixel, pixel + 4);
}

TEST_F(GFXDeviceGLWindowXvfb, InitClearSwapResizeAndFullScreenOnAWindow) {
    // The test owns this window. It outlives the device, which lives in the inner block, and is
    // destroyed only after the contexts made on it are gone.
    void* window = GFXDeviceGL_Window_SDL::CreateWindow("test", 64, 48, 0);
    ASSERT_NE(nullptr, window);
    // Kept outside the inner block so that the lines logged by the device's shutdown at the end of
    // that block can still be read.
    LogCapture log;
    {
        DeviceGLTestSupport::KernelDevice kernelDevice;
        GFXDevice& device = kernelDevice.oDevice;
        ASSERT_TRUE(device.Init(0, 0, 64, 48, false, true, 0, false, window, false, false));
        const std::string currentMode = "Current Display Mode : " + std::to_string(XvfbDisplay::kScreenWidth) +
                                        " x " + std::to_string(XvfbDisplay::kScreenHeight);
        EXPECT_GE(log.Find(currentMode), 0);
        EXPECT_GE(log.Find("Valid Display Modes :"), 0);
        EXPECT_GT(log.Find("Created window render target : 64x48"), log.Find("GL context multi-threading enabled : No"));
        GFXRenderTarget* target = device.pDefaultRenderTarget;
        GFXDeviceContext* context = target->GetDeviceContext();
        EXPECT_EQ(context, GFXDeviceContext::GetCurrent());

        context->Clear(true, false, false, 0x33CC66FF);
        // The packed colour holds red in its top byte and alpha in its lowest. The pixel is read
        // before the swap, since the back buffer's contents are not guaranteed afterwards.
        EXPECT_EQ((std::vector<u8>{0x33, 0xCC, 0x66, 0xFF}), DrawnPixel(10, 10));
        context->Swap();
        EXPECT_EQ(GLenum(GL_NO_ERROR), GLCALL(glGetError)());

        log.Clear();
        EXPECT_FALSE(target->Resize(64, 48));
        EXPECT_TRUE(target->Resize(80, 60));
        EXPECT_EQ((std::vector<std::string>{"Resizing window from 64x48 to 80x60",
                                            "Created Bloom Textures : 40x30, 20x15, 5x3"}),
                  log.GetTexts());
        int width = 0, height = 0;
        // Asks SDL itself, to show that the real window was resized and not only the size the
        // target stores.
        SDL_GetWindowSize(static_cast<SDL_Window*>(window), &width, &height);
        EXPECT_EQ(80, width);
        EXPECT_EQ(60, height);

        // Full screen at the display's size, twice; then windowed at the size from before, twice. The
        // full-screen context keeps GL state of its own: the cache starts over rather than believe the window's.
        context->bBlend = true;
        // The blend field is only the cached value; the dirty flag makes ApplyChanges send it to
        // GL. Blending is thus on in the windowed context, and the checks after the switch show
        // both the cache and the full-screen context with it off.
        context->iDirtyFlags |= GFXDeviceContext::kDirtyBlend;
        context->ApplyChanges();
        log.Clear();
        EXPECT_TRUE(device.SwitchToFullScreen(0, 0));
        EXPECT_FALSE(context->bBlend);
        EXPECT_FALSE(GLCALL(glIsEnabled)(GL_BLEND));
        EXPECT_TRUE(device.GetFullScreenState());
        EXPECT_EQ(context->pGLFullScreenContext, context->pGLContext);
        EXPECT_TRUE(context->pGLContext->IsCurrent());
        EXPECT_EQ(XvfbDisplay::kScreenWidth, target->GetWidth());
        EXPECT_TRUE(device.SwitchToFullScreen(0, 0));
        // A switch resizes: one line for the size, one for the effect textures made again.
        EXPECT_EQ(2u, log.GetLines().size()) << "the second switch changes nothing";
        EXPECT_TRUE(device.SwitchToWindowed());
        EXPECT_FALSE(device.GetFullScreenState());
        EXPECT_EQ(context->pGLWindowContext, context->pGLContext);
        // Full screen had overwritten the target's size, so 80x60 must come from what was
        // remembered before the switch.
        EXPECT_EQ(80, target->GetWidth());
        EXPECT_EQ(60, target->GetHeight());
        EXPECT_TRUE(device.SwitchToWindowed());
        // Two lines from entering full screen and two from leaving it; the repeated calls succeed
        // without logging.
        EXPECT_EQ(4u, log.GetLines().size()) << "the second switch changes nothing";

        // Shutting down goes back to the window first.
        EXPECT_TRUE(device.SwitchToFullScreen(0, 0));
        // Cleared last, so the first line captured from here on is the first one of the shutdown.
        log.Clear();
    }
    const std::vector<std::string> texts = log.GetTexts();
    // Guards the indexing below: the shutdown notice comes first, then the resize back to the
    // window.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ("Graphic device shutting down...", texts[0]);
    EXPECT_EQ("Resizing window from " + std::to_string(XvfbDisplay::kScreenWidth) + "x" +
                  std::to_string(XvfbDisplay::kScreenHeight) + " to 80x60",
              texts[1]);
    EXPECT_EQ(nullptr, GFXDeviceContext::GetCurrent());
    GFXDeviceGL_Window_SDL::DestroyWindow(window);
}

}  // namespace
