// Drawing into textures, framebuffer objects and pixel buffers, and occlusion
// queries, on llvmpipe: the GL calls each mode makes and refuses to make, the
// pictures drawn into targets as a later draw reads them, sample counts, and
// the neutral answers of the back ends this platform lacks.
#include "GFXDevice2DTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Window_SDL.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/LogCapture.h"
#include "Support/GL/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::Device2DTestSupport;
using namespace Veltane::Testing;

namespace RenderToTextureGLTest {
namespace {

// Opposite corners of the whole target in the -1 to 1 coordinates that Rect takes.
const Vector2 kFullMin(-1.0f, -1.0f);
const Vector2 kFullMax(1.0f, 1.0f);

// Builds the text the tests look up in the recorder's list: the name, then the arguments in
// parentheses.
std::string Call(const char* name, const std::string& arguments) { return std::string(name) + "(" + arguments + ")"; }

// Upper-case digits without leading zeros, so 0 becomes "0x0". The longest u32, "0xFFFFFFFF",
// needs 11 bytes with its terminator and fits the 16.
std::string Hex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

// The recorded attachment calls, as the recorder writes them.
std::string AttachTexture(GLenum attachment, GLenum target, u32 name) {
    // The trailing 0 is the mip level. With name 0 the same call takes a texture off the
    // attachment point, which is how the tests recognise a detach.
    return Call("glFramebufferTexture2DEXT", Hex(GL_FRAMEBUFFER_EXT) + ", " + Hex(attachment) + ", " + Hex(target) +
                                                 ", " + Hex(name) + ", 0");
}
// Render buffers have no mip level, so this call ends with the name.
std::string AttachRenderBuffer(GLenum attachment, u32 name) {
    return Call("glFramebufferRenderbufferEXT",
                Hex(GL_FRAMEBUFFER_EXT) + ", " + Hex(attachment) + ", " + Hex(GL_RENDERBUFFER_EXT) + ", " + Hex(name));
}

// Compares whole strings among the calls since the last Clear, so a call with one differing
// argument does not count as recorded.
bool Recorded(const std::string& call) {
    const std::vector<std::string>& calls = GLRecorder::GetCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// One call per line, streamed into failed expectations so that the report shows what was really
// called.
std::string AllCalls() {
    std::string text;
    for (const std::string& call : GLRecorder::GetCalls()) text += call + "\n";
    return text;
}

// Opens a 64 x 64 device for each test and owns the textures a test makes. Helpers register every
// texture in aHeld, so a test that stops at a failed ASSERT still has them released by TearDown.
class GFXDeviceRenderToTextureGLTest : public Device2DTest {
protected:
    void SetUp() override { Open(64, 64); }
    void TearDown() override {
        // The recorder goes first, so the clean-up calls below run without it.
        GLRecorder::Uninstall();
        // The back end test switches both driver numbers and may stop before it puts them back.
        // Under another driver the destroy calls reach no GL, so the textures' GL objects would
        // stay behind.
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverGL;
        // The shutdown test arrives here with the device already closed, and its driver number is
        // then left alone.
        if (oDevice.IsInitialized()) oDevice.eDriver = GFXDevice::kDriverGL;
        // Comes before the base class takes the device down, because releasing a texture needs the
        // device and its context.
        ReleaseHeld();
        Device2DTest::TearDown();
    }

    // A colour texture to draw into (usage 2), or of another usage.
    GFXTexture* Colour(u16 width, u16 height, u32 usage = GFXTexture::kUsageRenderTarget) {
        // The texture is registered before its storage is made, so a failed creation does not leak
        // it.
        GFXTexture* texture = Hold();
        EXPECT_TRUE(texture->CreateColor32(width, height, usage, 0, nullptr, GFXTexture::kFormatRGBA, false));
        return texture;
    }
    // A depth render buffer (usage 3) or depth texture (usage 2).
    GFXTexture* Depth(u16 width, u16 height, u32 usage) {
        GFXTexture* texture = Hold();
        EXPECT_TRUE(texture->CreateDepth24(width, height, usage, 0));
        return texture;
    }
    // A colour texture whose one level has no texels: attached, it leaves the set incomplete.
    GFXTexture* ZeroSized() {
        GFXTexture* texture = Hold();
        // Made with direct GL calls because the picture without texels has to be set up by hand.
        // The name is unknown to the device and goes into aRawNames for ReleaseHeld to delete.
        GLCALL(glGenTextures)(1, &texture->iGLName);
        GLCALL(glBindTexture)(GL_TEXTURE_2D, texture->iGLName);
        GLCALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        GLCALL(glBindTexture)(GL_TEXTURE_2D, 0);
        // The binds above went past the context, so any binding it remembers may no longer match
        // GL and must be dropped before the next textured draw.
        GFXDeviceContext::ForgetTextureBindings_GL();
        aRawNames.push_back(texture->iGLName);
        return texture;
    }
    // Every texture of the fixture starts here: an empty object that ReleaseHeld releases once.
    GFXTexture* Hold() {
        GFXTexture* texture = nullptr;
        GFXTexture::CreateEmpty(texture);
        aHeld.push_back(texture);
        return texture;
    }
    // Asks GL itself and not the device's own fields, so a test can compare the two. 0 is the
    // window's framebuffer.
    static u32 BoundFramebuffer() { return u32(DeviceGLTestSupport::GetInteger(GL_FRAMEBUFFER_BINDING_EXT)); }

    // A filled 2D rectangle, its colour on the half scale, optionally textured.
    bool Rect(const Vector2& a, const Vector2& b, GFXColor colour, const GFXTexture* texture = nullptr) {
        // On the half scale 0x80 is full strength: 0x800000FF draws pure red, and 0x808080FF shows
        // a texture with its own colours.
        return oDevice.Draw2DRectangle(a, b, 0.0f, true, colour, 0, texture, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0);
    }
    // Shows the texture over the whole window and returns the frame.
    Bytes Show(const GFXTexture* texture, const char* dumpName) {
        // Black first, so colour found in the frame can come from the texture alone and not from
        // an earlier picture.
        ClearFrame(0x000000FFu);
        EXPECT_TRUE(oDevice.Draw2DBegin());
        EXPECT_TRUE(Rect(kFullMin, kFullMax, 0x808080FFu, texture));
        EXPECT_TRUE(oDevice.Draw2DEnd());
        Dump(dumpName);
        return ReadFrame();
    }
    // The tolerance absorbs rounding: 0x80 doubled is 256/255 of full strength, not exactly 1.
    // Alpha is not compared.
    void ExpectPixel(const Bytes& frame, u32 x, u32 y, int r, int g, int b, int tolerance = 2) {
        const std::vector<int> pixel = Pixel(frame, x, y);
        EXPECT_NEAR(r, pixel[0], tolerance) << x << "," << y;
        EXPECT_NEAR(g, pixel[1], tolerance) << x << "," << y;
        EXPECT_NEAR(b, pixel[2], tolerance) << x << "," << y;
    }
    // True when neither mode remembers a colour or a depth. Together with BoundFramebuffer it
    // shows that a refused or ended mode left nothing behind in the device or in GL.
    bool NoTarget() const {
        const GFXDevice::InputDatas& in = oDevice.oInputDatas;
        return !in.pTextureModeColor && !in.pTextureModeDepth && !in.pFramebufferModeColor &&
               !in.pFramebufferModeDepth;
    }

    void ReleaseHeld() {
        // The test made the raw names: the textures must not give them back to the device.
        for (GFXTexture* texture : aHeld) {
            // The name is cleared before Release and deleted directly afterwards, so a raw name is
            // deleted once.
            if (std::find(aRawNames.begin(), aRawNames.end(), texture->iGLName) != aRawNames.end())
                texture->iGLName = 0;
            texture->Release();
        }
        // Both lists end empty, so a second call does nothing. The shutdown test relies on this:
        // it calls ReleaseHeld itself and TearDown calls it again.
        aHeld.clear();
        for (u32 name : aRawNames) GLCALL(glDeleteTextures)(1, &name);
        aRawNames.clear();
    }

    std::vector<GFXTexture*> aHeld;
    // Names that came from glGenTextures in ZeroSized and not from the device.
    std::vector<u32> aRawNames;
};

// --- Modes, as the GL calls show them -----------------------------------------------------------------------------

TEST_F(GFXDeviceRenderToTextureGLTest, RefusedRequestsMakeNoGLCallAndKeepTheBinding) {
    GFXTexture* colour = Colour(16, 16);
    GFXTexture* staticColour = Colour(16, 16, GFXTexture::kUsageStatic);
    GFXTexture* renderBuffer = Depth(16, 16, GFXTexture::kUsageRenderBuffer);
    GFXTexture* depthTexture = Depth(16, 16, GFXTexture::kUsageRenderTarget);
    GFXTexture* staticDepth = Depth(16, 16, GFXTexture::kUsageStatic);
    GLRecorder::Install();
    // The rows cover missing objects and objects of the wrong usage. Depth alone is accepted as a
    // texture made for drawing into, so a render buffer and a static depth texture are refused
    // there, although the same render buffer is a good partner for a colour texture.
    const struct {
        const char* pWhat;
        bool bFramebufferMode;
        GFXTexture* pColour;
        GFXTexture* pDepth;
    } cases[] = {
        {"texture mode: nothing", false, nullptr, nullptr},
        {"texture mode: colour without depth", false, colour, nullptr},
        {"texture mode: neither a render target nor a render buffer", false, staticColour, depthTexture},
        {"texture mode: depth only, a render buffer", false, nullptr, renderBuffer},
        {"texture mode: depth only, a static depth texture", false, nullptr, staticDepth},
        {"framebuffer mode: no colour", true, nullptr, renderBuffer},
        {"framebuffer mode: no depth", true, colour, nullptr},
        {"framebuffer mode: neither a render target nor a render buffer", true, staticColour, depthTexture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        GLRecorder::Clear();
        EXPECT_FALSE(c.bFramebufferMode ? oDevice.EnableRenderToFramebuffer(c.pColour, c.pDepth)
                                        : oDevice.EnableRenderToTexture(c.pColour, c.pDepth));
        // An empty list means the request was turned down before a framebuffer object was made or
        // bound, so there is nothing to undo.
        EXPECT_TRUE(GLRecorder::GetCalls().empty()) << AllCalls();
        EXPECT_TRUE(NoTarget());
    }

    // The framebuffer mode cannot start inside the texture mode.
    ASSERT_TRUE(oDevice.EnableRenderToTexture(colour, renderBuffer));
    // Kept to show below that the refused request leaves the texture mode's object bound. The
    // opposite nesting, texture mode inside framebuffer mode, is allowed and has its own test.
    const u32 textureMode = BoundFramebuffer();
    GLRecorder::Clear();
    EXPECT_FALSE(oDevice.EnableRenderToFramebuffer(colour, renderBuffer));
    // The list is checked before BoundFramebuffer asks GL for the binding, so that query cannot
    // appear in it.
    EXPECT_TRUE(GLRecorder::GetCalls().empty()) << AllCalls();
    EXPECT_EQ(textureMode, BoundFramebuffer());
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
    EXPECT_EQ(0u, BoundFramebuffer());

    // Without framebuffer objects both modes refuse, silently.
    oDevice.oCaps.bFramebufferObjects = false;
    GLRecorder::Clear();
    // The same pair was accepted a moment ago, so the missing capability is the one reason left
    // for the refusal.
    EXPECT_FALSE(oDevice.EnableRenderToTexture(colour, renderBuffer));
    EXPECT_FALSE(oDevice.EnableRenderToFramebuffer(colour, renderBuffer));
    EXPECT_TRUE(GLRecorder::GetCalls().empty()) << AllCalls();
    oDevice.oCaps.bFramebufferObjects = true;
}

TEST_F(GFXDeviceRenderToTextureGLTest, DepthObjectsAreAttachedByTheirKind) {
    GFXTexture* colour = Colour(16, 16);
    GFXTexture* renderBuffer = Depth(16, 16, GFXTexture::kUsageRenderBuffer);
    GFXTexture* depthTexture = Depth(16, 16, GFXTexture::kUsageRenderTarget);
    GLRecorder::Install();

    // Depth only: no colour is drawn or read, and a colour left by an earlier target is taken off.
    ASSERT_TRUE(oDevice.EnableRenderToTexture(nullptr, depthTexture)) << AllCalls();
    // 0x0 is GL_NONE. A framebuffer object whose draw or read buffer names an empty colour
    // attachment counts as incomplete under the EXT extension, so both have to be switched off for
    // a depth-only pass.
    EXPECT_TRUE(Recorded("glDrawBuffer(0x0)")) << AllCalls();
    EXPECT_TRUE(Recorded("glReadBuffer(0x0)"));
    EXPECT_TRUE(Recorded(AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0)));
    // 16 x 16 is a power of two, so the target is GL_TEXTURE_2D. The 100 x 60 texture further down
    // uses the rectangle target instead.
    EXPECT_TRUE(Recorded(AttachTexture(GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depthTexture->GetDeviceHandle())));
    EXPECT_TRUE(GLRecorder::GetCallsOf("glFramebufferRenderbufferEXT").empty()) << AllCalls();
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pTextureModeColor);
    EXPECT_EQ(depthTexture, oDevice.oInputDatas.pTextureModeDepth);
    // Drops the calls of the enable, so the next expectation can be met by the disable alone.
    GLRecorder::Clear();
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
    // The depth texture is taken off when the pass ends, so it is no longer attached to the object
    // when a later draw reads it.
    EXPECT_TRUE(Recorded(AttachTexture(GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, 0))) << AllCalls();
    EXPECT_EQ(0u, BoundFramebuffer());
    EXPECT_TRUE(NoTarget());

    // Colour with a render buffer: the depth goes on as a render buffer.
    GLRecorder::Clear();
    ASSERT_TRUE(oDevice.EnableRenderToTexture(colour, renderBuffer));
    // The draw buffer is state of the framebuffer object, and the texture mode uses one object
    // again and again. After the depth-only pass it still says none, so a pass with colour must
    // set it back or nothing would be drawn.
    EXPECT_TRUE(Recorded(Call("glDrawBuffer", Hex(GL_COLOR_ATTACHMENT0_EXT)))) << AllCalls();
    EXPECT_TRUE(Recorded(AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colour->GetDeviceHandle())));
    EXPECT_TRUE(Recorded(AttachRenderBuffer(GL_DEPTH_ATTACHMENT_EXT, renderBuffer->GetDeviceHandle())));
    EXPECT_TRUE(oDevice.DisableRenderToTexture());

    // Colour with a depth texture: the depth goes on as a texture, never as a render buffer of the same number.
    GLRecorder::Clear();
    ASSERT_TRUE(oDevice.EnableRenderToTexture(colour, depthTexture));
    EXPECT_TRUE(Recorded(AttachTexture(GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depthTexture->GetDeviceHandle())))
        << AllCalls();
    // Texture names and render buffer names are counted separately in GL, so the same number can
    // exist as both. Attaching by the wrong call could pick up an unrelated object without an
    // error.
    EXPECT_TRUE(GLRecorder::GetCallsOf("glFramebufferRenderbufferEXT").empty()) << AllCalls();
    GLRecorder::Clear();
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
    EXPECT_TRUE(Recorded(AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0))) << AllCalls();
    EXPECT_TRUE(Recorded(AttachTexture(GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, 0)));
    // The detach follows the kind of the depth as well: it was attached as a texture, so it comes
    // off through the texture call.
    EXPECT_TRUE(GLRecorder::GetCallsOf("glFramebufferRenderbufferEXT").empty()) << AllCalls();

    // A disable with nothing drawn into changes no binding.
    GLRecorder::Clear();
    // Ending a mode that is not active reports success, so callers may disable without asking
    // first.
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
    EXPECT_TRUE(oDevice.DisableRenderToFramebuffer());
    EXPECT_TRUE(GLRecorder::GetCalls().empty()) << AllCalls();
}

TEST_F(GFXDeviceRenderToTextureGLTest, TheTextureModeInsideTheFramebufferModeReturnsToItsObject) {
    GFXTexture* frame = Colour(64, 64);
    GFXTexture* frameDepth = Depth(64, 64, GFXTexture::kUsageRenderBuffer);
    GFXTexture* map = Colour(16, 16);
    GFXTexture* mapDepth = Depth(16, 16, GFXTexture::kUsageRenderBuffer);

    ASSERT_TRUE(oDevice.EnableRenderToFramebuffer(frame, frameDepth));
    // The name GL reports is compared with the device's own field, then used as the place the
    // nested mode has to return to.
    const u32 framebufferMode = BoundFramebuffer();
    EXPECT_NE(0u, framebufferMode);
    EXPECT_EQ(framebufferMode, oDevice.iFramebufferModeFBO);
    ASSERT_TRUE(oDevice.EnableRenderToTexture(map, mapDepth));
    EXPECT_EQ(oDevice.iTextureModeFBO, BoundFramebuffer());
    EXPECT_NE(framebufferMode, oDevice.iTextureModeFBO);
    // The texture mode notes what was bound when it started. If its disable bound 0 instead, the
    // rest of the framebuffer mode's drawing would land in the window.
    EXPECT_EQ(framebufferMode, oDevice.iTextureModePrevious);
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
    EXPECT_EQ(framebufferMode, BoundFramebuffer()) << "back in the framebuffer mode";
    // Ending the inner mode clears its own colour and depth and leaves those of the outer mode.
    EXPECT_EQ(frame, oDevice.oInputDatas.pFramebufferModeColor);
    EXPECT_TRUE(oDevice.DisableRenderToFramebuffer());
    EXPECT_EQ(0u, BoundFramebuffer());
    EXPECT_TRUE(NoTarget());

    // A pair GL cannot draw into (a colour of no size) inside the framebuffer mode binds that mode back.
    ASSERT_TRUE(oDevice.EnableRenderToFramebuffer(frame, frameDepth));
    // Takes in the warning the refusal logs. Its text and count are checked in the next test.
    LogCapture log;
    EXPECT_FALSE(oDevice.EnableRenderToTexture(ZeroSized(), mapDepth));
    // The name was read during the first round, so this also shows that the framebuffer mode came
    // back with the same object.
    EXPECT_EQ(framebufferMode, BoundFramebuffer());
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pTextureModeDepth);
    EXPECT_TRUE(oDevice.DisableRenderToFramebuffer());
}

TEST_F(GFXDeviceRenderToTextureGLTest, AnIncompleteSetIsRefusedWithOneWarning) {
    GFXTexture* empty = ZeroSized();
    GFXTexture* depth = Depth(16, 16, GFXTexture::kUsageRenderBuffer);
    for (bool framebufferMode : {false, true}) {
        SCOPED_TRACE(framebufferMode ? "framebuffer mode" : "texture mode");
        // A fresh capture for each mode, so the count of one warning below applies to that mode
        // alone.
        LogCapture log;
        EXPECT_FALSE(framebufferMode ? oDevice.EnableRenderToFramebuffer(empty, depth)
                                     : oDevice.EnableRenderToTexture(empty, depth));
        // Completeness can be checked only with the object bound, so a refusal at this stage has
        // to restore the binding, unlike the early refusals that make no GL call.
        EXPECT_EQ(0u, BoundFramebuffer());
        EXPECT_TRUE(NoTarget());
        ASSERT_EQ(1u, log.GetLines().size());
        EXPECT_EQ('W', log.GetLines()[0].cKind);
        EXPECT_NE(std::string::npos, log.GetLines()[0].sText.find("incomplete framebuffer"));
    }
    // The object refused stays usable for a good pair.
    EXPECT_TRUE(oDevice.EnableRenderToTexture(Colour(16, 16), depth));
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
}

TEST_F(GFXDeviceRenderToTextureGLTest, EachFramebufferObjectIsMadeOnceAndDeletedAtShutdown) {
    GFXTexture* colour = Colour(16, 16);
    GFXTexture* depth = Depth(16, 16, GFXTexture::kUsageRenderBuffer);
    GLRecorder::Install();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(oDevice.EnableRenderToFramebuffer(colour, depth));
        // Both modes are active at once here, which forces two separate objects.
        ASSERT_TRUE(oDevice.EnableRenderToTexture(colour, depth));
        ASSERT_TRUE(oDevice.DisableRenderToTexture());
        ASSERT_TRUE(oDevice.DisableRenderToFramebuffer());
    }
    // One object per mode, although the loop enabled a mode 200 times.
    EXPECT_EQ(2u, GLRecorder::GetCallsOf("glGenFramebuffersEXT").size());
    EXPECT_TRUE(GLRecorder::GetCallsOf("glDeleteFramebuffersEXT").empty());
    GLRecorder::Clear();
    // The textures go while the device still works; after Shutdown there would be nothing to
    // release them through.
    ReleaseHeld();
    oDevice.Shutdown();
    EXPECT_EQ(2u, GLRecorder::GetCallsOf("glDeleteFramebuffersEXT").size()) << AllCalls();
    // The fields return to 0, so no deleted name stays behind in the device.
    EXPECT_EQ(0u, oDevice.iTextureModeFBO);
    EXPECT_EQ(0u, oDevice.iFramebufferModeFBO);
}

// --- Pictures drawn into targets ----------------------------------------------------------------------------------

TEST_F(GFXDeviceRenderToTextureGLTest, AQuadDrawnIntoATextureIsReadByALaterDraw) {
    GFXTexture* colour = Colour(64, 64);
    GFXTexture* depth = Depth(64, 64, GFXTexture::kUsageRenderBuffer);
    ClearFrame(0x00FF00FFu);  // the window's own picture, which the target must not show
    ASSERT_TRUE(oDevice.EnableRenderToTexture(colour, depth));
    // The viewport follows the target that is current, so it has to be set up after the switch and
    // before anything is drawn.
    oDevice.SetupViewport();
    EXPECT_EQ(64u, pContext->iViewportWidth);
    // Blue on the full scale: Clear takes plain 0 to 255 colours, unlike the half scale of Rect.
    oDevice.Clear(true, true, false, 0x0000FFFFu);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    ASSERT_TRUE(Rect(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0x800000FFu));  // red on the half scale
    ASSERT_TRUE(oDevice.Draw2DEnd());
    ASSERT_TRUE(oDevice.DisableRenderToTexture());
    ExpectPixel(ReadFrame(), 32, 32, 0, 255, 0);  // the window was not drawn into

    // The quad from -0.5 to 0.5 covers texels 16 to 47, as (-0.5 + 1) * 32 = 16 and (0.5 + 1) * 32
    // = 48. The texture is shown at its own size, so (32, 32) and (20, 40) are red, while (4, 4)
    // and (60, 30) lie outside and keep the blue clear.
    const Bytes frame = Show(colour, "rtt-colour-quad");
    ExpectPixel(frame, 32, 32, 255, 0, 0);
    ExpectPixel(frame, 20, 40, 255, 0, 0);
    ExpectPixel(frame, 4, 4, 0, 0, 255);
    ExpectPixel(frame, 60, 30, 0, 0, 255);
}

TEST_F(GFXDeviceRenderToTextureGLTest, ADepthOnlyPassIsReadByALaterDraw) {
    GFXTexture* depth = Depth(64, 64, GFXTexture::kUsageRenderTarget);
    ASSERT_TRUE(oDevice.EnableRenderToTexture(nullptr, depth));
    oDevice.SetupViewport();
    // Clears the depth alone, to 1.0, the value the uncovered half shows later. There is no colour
    // attachment to clear.
    oDevice.Clear(false, true, false, 0);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    // The 2D projection puts z = 0 at depth 0.5: the quad writes 0.5 where it covers the target.
    pContext->Request(pContext->bDepthTest, true, GFXDeviceContext::kDirtyDepthTest);
    // GL writes no depth while the depth test is off, so the test and the write are both
    // requested, after Draw2DBegin and before the quad they must apply to.
    pContext->Request(pContext->bDepthWrite, true, GFXDeviceContext::kDirtyDepthWrite);
    ASSERT_TRUE(Rect(Vector2(-1.0f, -1.0f), Vector2(0.0f, 1.0f), 0x808080FFu));
    ASSERT_TRUE(oDevice.Draw2DEnd());
    ASSERT_TRUE(oDevice.DisableRenderToTexture());

    // Read as a luminance texture: depth 0.5 grey on the left half, the cleared 1.0 white on the right.
    const Bytes frame = Show(depth, "rtt-depth-only");
    // 0.5 times the doubled 0x80 gives 0.5 * 256/255 * 255 = 128. The tolerance is one wider than
    // usual because the value also passes through the depth format.
    ExpectPixel(frame, 16, 32, 128, 128, 128, 3);
    ExpectPixel(frame, 48, 32, 255, 255, 255);
}

TEST_F(GFXDeviceRenderToTextureGLTest, TheFramebufferModeDrawsIntoARectangleTexture) {
    GFXTexture* colour = Colour(100, 60);
    GFXTexture* depth = Depth(100, 60, GFXTexture::kUsageRenderBuffer);
    // The size decides the texture target. With a power of two the expectation for
    // GL_TEXTURE_RECTANGLE_ARB below would test nothing.
    ASSERT_FALSE(colour->IsPowerOfTwo());
    GLRecorder::Install();
    ASSERT_TRUE(oDevice.EnableRenderToFramebuffer(colour, depth));
    EXPECT_TRUE(Recorded(AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB,
                                       colour->GetDeviceHandle())))
        << AllCalls();
    // The attachment has been seen, and from here on the picture is what counts.
    GLRecorder::Uninstall();
    oDevice.SetupViewport();
    // Unlike in the 64 x 64 tests, this size differs from the window's, so a viewport left over
    // from the window would show up here.
    EXPECT_EQ(100u, pContext->iViewportWidth);
    EXPECT_EQ(60u, pContext->iViewportHeight);
    oDevice.Clear(true, true, false, 0x00FF00FFu);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    ASSERT_TRUE(Rect(Vector2(-1.0f, -1.0f), Vector2(0.0f, 1.0f), 0x800000FFu));  // the left half red
    ASSERT_TRUE(oDevice.Draw2DEnd());
    ASSERT_TRUE(oDevice.DisableRenderToFramebuffer());
    EXPECT_EQ(0u, BoundFramebuffer());

    // The 100 x 60 texture is squeezed into 64 x 64, so the edge at texel 50 lands at pixel 32.
    // Pixel 28 reads about texel 44, red, and pixel 36 about texel 57, green.
    const Bytes frame = Show(colour, "rtt-framebuffer-rectangle");
    ExpectPixel(frame, 10, 32, 255, 0, 0);
    ExpectPixel(frame, 28, 10, 255, 0, 0);
    ExpectPixel(frame, 36, 50, 0, 255, 0);
    ExpectPixel(frame, 60, 32, 0, 255, 0);
}

// --- Occlusion queries --------------------------------------------------------------------------------------------

class GFXDeviceOcclusionQueryGLTest : public DeviceGLTestSupport::DeviceGLTest {
protected:
    void TearDown() override {
        GLRecorder::Uninstall();
        DeviceGLTestSupport::DeviceGLTest::TearDown();
    }
    // Draws a quad in window pixels [x0, x1) x [y0, y1) of the 64 x 64 harness at depth z (-1 near, 1 far).
    static void Quad(float x0, float y0, float x1, float y1, float z) {
        // Half of 64 is 32, so pixel 0 gives -1, pixel 64 gives 1 and pixel 10 gives -0.6875. This
        // holds as long as the viewport is the full 64 x 64 and the matrices leave the vertices
        // alone.
        auto ndc = [](float pixels) { return pixels / 32.0f - 1.0f; };
        GLCALL(glBegin)(GL_QUADS);
        GLCALL(glVertex3f)(ndc(x0), ndc(y0), z);
        GLCALL(glVertex3f)(ndc(x1), ndc(y0), z);
        GLCALL(glVertex3f)(ndc(x1), ndc(y1), z);
        GLCALL(glVertex3f)(ndc(x0), ndc(y1), z);
        GLCALL(glEnd)();
    }
    // Waits for the driver, then checks the query.
    bool Finish(u32 query, u32& samples) {
        // CheckOcclusionQuery does not wait and returns false while a result is pending, so
        // without glFinish the tests would depend on timing.
        GLCALL(glFinish)();
        return oDevice.CheckOcclusionQuery(query, samples);
    }
};

TEST_F(GFXDeviceOcclusionQueryGLTest, QueriesCountTheSamplesThatPassTheDepthTest) {
    ASSERT_TRUE(oDevice.oCaps.bOcclusionQueries);
    u32 query = 0;
    ASSERT_TRUE(oDevice.CreateOcclusionQuery(query));
    ASSERT_NE(0u, query);
    GLCALL(glViewport)(0, 0, 64, 64);
    GLCALL(glEnable)(GL_DEPTH_TEST);
    // With GL_LESS and a depth buffer cleared to 1.0, a quad at z = 0 passes, because it lies at
    // depth 0.5.
    GLCALL(glDepthFunc)(GL_LESS);
    GLCALL(glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // A start value no quad here can produce, so a count that was never stored is noticed.
    u32 samples = 12345;
    ASSERT_TRUE(oDevice.BeginOcclusionQuery(query));
    Quad(10, 10, 20, 20, 0.0f);
    oDevice.EndOcclusionQuery(query);
    ASSERT_TRUE(Finish(query, samples));
    EXPECT_EQ(100u, samples) << "a 10 x 10 quad";

    // Behind a nearer quad nothing passes.
    Quad(0, 0, 64, 64, -0.5f);
    // The near quad is drawn before the query begins, so its own samples are not counted. It
    // leaves depth 0.25, and the quad at 0.5 fails GL_LESS everywhere.
    ASSERT_TRUE(oDevice.BeginOcclusionQuery(query));
    Quad(10, 10, 20, 20, 0.0f);
    oDevice.EndOcclusionQuery(query);
    ASSERT_TRUE(Finish(query, samples));
    EXPECT_EQ(0u, samples);
    // Removes the near quad's depth, which would otherwise hide the next quad and turn its count
    // of 20 into 0.
    GLCALL(glClear)(GL_DEPTH_BUFFER_BIT);

    // A result the driver does not have yet leaves the out value; the next check stores it.
    ASSERT_TRUE(oDevice.BeginOcclusionQuery(query));
    Quad(0, 0, 5, 4, 0.0f);
    oDevice.EndOcclusionQuery(query);
    GLCALL(glFinish)();
    GLRecorder::Install();
    // The result is ready after glFinish, so the driver's missing answer is imitated by refusing
    // the entry point that asks for it. Once the refusal is lifted, the same query yields 5 x 4 =
    // 20.
    GLRecorder::Refuse(kGLSlot_glGetQueryObjectuivARB);
    samples = 777;
    EXPECT_FALSE(oDevice.CheckOcclusionQuery(query, samples));
    EXPECT_EQ(777u, samples);
    GLRecorder::ClearRefusals();
    EXPECT_TRUE(oDevice.CheckOcclusionQuery(query, samples));
    EXPECT_EQ(20u, samples);

    // Name 0: begin fails without a call, end still ends the counting in progress, check fails.
    ASSERT_TRUE(oDevice.BeginOcclusionQuery(query));
    // The successful begin is dropped from the list, so the empty list below speaks for name 0
    // alone.
    GLRecorder::Clear();
    EXPECT_FALSE(oDevice.BeginOcclusionQuery(0));
    EXPECT_TRUE(GLRecorder::GetCalls().empty());
    oDevice.EndOcclusionQuery(0);
    // glEndQueryARB takes a target and no query name, so an end with name 0 closes whichever query
    // is counting.
    EXPECT_EQ((std::vector<std::string>{Call("glEndQueryARB", Hex(GL_SAMPLES_PASSED_ARB))}), GLRecorder::GetCalls());
    samples = 5;
    EXPECT_FALSE(oDevice.CheckOcclusionQuery(0, samples));
    EXPECT_EQ(5u, samples);
    EXPECT_TRUE(Finish(query, samples)) << "the query ended by name 0 has its result";

    GLRecorder::Clear();
    oDevice.DestroyOcclusionQuery(0);
    EXPECT_TRUE(GLRecorder::GetCalls().empty());
    oDevice.DestroyOcclusionQuery(query);
    // Exactly one delete, for the real query; name 0 was dropped before reaching GL.
    EXPECT_EQ(1u, GLRecorder::GetCallsOf("glDeleteQueriesARB").size());

    // Without the flag creation fails before the back end is asked.
    oDevice.oCaps.bOcclusionQueries = false;
    GLRecorder::Clear();
    u32 refused = 99;
    EXPECT_FALSE(oDevice.CreateOcclusionQuery(refused));
    EXPECT_TRUE(GLRecorder::GetCalls().empty());
    EXPECT_EQ(99u, refused);
}

// --- Pixel buffers ------------------------------------------------------------------------------------------------

TEST_F(GFXDeviceRenderToTextureGLTest, APixelBufferIsDrawnIntoAndItsTextureShowsIt) {
    // The context the buffer is made against, and the one every switch below has to come back to.
    GFXDeviceContext* window = GFXDeviceContext::GetCurrent();
    GFXPBuffer buffer;
    {
        LogCapture log;
        buffer.ReleaseDeviceData();  // never made: nothing happens
        ASSERT_TRUE(buffer.CreateDeviceData(32, 32, false));
        EXPECT_TRUE(log.GetLines().empty());
    }
    GFXDeviceContext* own = buffer.GetDeviceContext();
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(32u, own->iWidth);
    EXPECT_NE(0u, own->iPBufferTexture);
    EXPECT_TRUE(buffer.BindColorToTexture());
    EXPECT_FALSE(buffer.BindDepthToTexture());
    // The refusal keeps the existing surface, which the rest of the test goes on to use.
    EXPECT_FALSE(buffer.CreateDeviceData(32, 32, false)) << "it has a surface already";

    ASSERT_TRUE(oDevice.EnableRenderToPBuffer(&buffer));
    EXPECT_EQ(own, GFXDeviceContext::GetCurrent());
    // The window's context is stored in a single static slot while the buffer is drawn into. A
    // second switch would overwrite it with the buffer's own context, leaving no way back.
    EXPECT_EQ(window, GFXDevice::pBackupContext);
    // A second switch would lose the window's context: refused, nothing changed.
    {
        LogCapture log;
        EXPECT_FALSE(oDevice.EnableRenderToPBuffer(&buffer));
        EXPECT_EQ(1u, log.GetLines().size());
    }
    EXPECT_EQ(own, GFXDeviceContext::GetCurrent());
    EXPECT_EQ(window, GFXDevice::pBackupContext);
    oDevice.SetupViewport();
    // The viewport is that of the buffer's context, which is current now, and not of the window.
    EXPECT_EQ(32u, own->iViewportWidth);
    oDevice.Clear(true, true, false, 0x0000FFFFu);
    ASSERT_TRUE(oDevice.Draw2DBegin());
    ASSERT_TRUE(Rect(Vector2(-1.0f, -1.0f), Vector2(0.0f, 1.0f), 0x808000FFu));  // the left half yellow
    ASSERT_TRUE(oDevice.Draw2DEnd());
    // The picture reaches the buffer's texture with this switch back, so it must come before the
    // texture is shown.
    ASSERT_TRUE(oDevice.DisableRenderToPBuffer());
    EXPECT_EQ(window, GFXDeviceContext::GetCurrent());
    EXPECT_EQ(nullptr, GFXDevice::pBackupContext);
    EXPECT_EQ(nullptr, oDevice.oInputDatas.pCurrentPBuffer);

    // The window's context reads the texture the buffer's context copied into.
    GFXTexture* shown = Hold();
    // Borrows the buffer's texture through an empty wrapper, with the size filled in by hand
    // because nothing was created through it. The two contexts share textures, which is why the
    // name is valid in the window's.
    shown->iGLName = own->iPBufferTexture;
    shown->iWidth = shown->iHeight = 32;
    const Bytes frame = Show(shown, "rtt-pixel-buffer");
    shown->iGLName = 0;  // the buffer owns its texture
    // The 32 pixels are stretched to 64, so the yellow left half ends at pixel 32: 10 lies inside
    // it and 54 in the blue.
    ExpectPixel(frame, 10, 32, 255, 255, 0);
    ExpectPixel(frame, 54, 32, 0, 0, 255);
    buffer.ReleaseDeviceData();
    // The context object outlives its surface and can still be asked, but it has no drawable any
    // more.
    EXPECT_EQ(nullptr, buffer.GetDeviceContext()->GetDrawable());
    EXPECT_EQ(window, GFXDeviceContext::GetCurrent());
}

TEST_F(GFXDeviceRenderToTextureGLTest, APixelBufferNeedsACurrentContext) {
    GFXPBuffer buffer;
    GFXDeviceContext* window = GFXDeviceContext::GetCurrent();
    // With no context current there is nothing for the buffer to be made from, and creation fails
    // without a log line.
    ASSERT_TRUE(GFXDeviceContext::MakeCurrent(nullptr));
    LogCapture log;
    EXPECT_FALSE(buffer.CreateDeviceData(32, 32, false));
    EXPECT_TRUE(log.GetLines().empty());
    EXPECT_EQ(nullptr, buffer.GetDeviceContext()->GetDrawable());
    // Put back before the device is used again, so the refusals below are due to the buffer and
    // not to a missing context.
    ASSERT_TRUE(GFXDeviceContext::MakeCurrent(window));
    // Nothing to draw into: a null buffer and one without a surface are refused, the window kept.
    EXPECT_FALSE(oDevice.EnableRenderToPBuffer(nullptr));
    // The failed creation above left this buffer without a surface, which is the case wanted here.
    EXPECT_FALSE(oDevice.EnableRenderToPBuffer(&buffer));
    EXPECT_EQ(window, GFXDeviceContext::GetCurrent());
    EXPECT_TRUE(oDevice.DisableRenderToPBuffer()) << "nothing to switch back from";
    EXPECT_EQ(window, GFXDeviceContext::GetCurrent());
}

TEST(GFXDevicePBufferWindowGLTest, AWindowContextCannotShareWithAPixelBuffer) {
    GLTestHarness::PrepareEnvironment();
    std::string whyNot;
    ASSERT_TRUE(XvfbDisplay::Start(whyNot)) << whyNot;
    void* window = GFXDeviceGL_Window_SDL::CreateWindow("test", 32, 32, 0);
    ASSERT_NE(nullptr, window);
    {
        // The inner scope ends the buffer first, then the device, both before DestroyWindow takes
        // away the window the device draws to.
        DeviceGLTestSupport::KernelDevice kernelDevice;
        ASSERT_TRUE(kernelDevice.oDevice.Init(0, 0, 32, 32, false, true, 0, false, window, false, false));
        GFXPBuffer buffer;
        LogCapture log;
        EXPECT_FALSE(buffer.CreateDeviceData(32, 32, false));
        // Creation fails with this one logged message, while the same call succeeds silently in
        // the fixture's device, which has no such window.
        EXPECT_EQ((std::vector<std::string>{"Could not find valid window pixel format"}), log.GetTexts());
        EXPECT_EQ(nullptr, buffer.GetDeviceContext()->GetDrawable());
    }
    GFXDeviceGL_Window_SDL::DestroyWindow(window);
}

// --- Back ends this platform lacks ---------------------------------------------------------------------------------

TEST_F(GFXDeviceRenderToTextureGLTest, InactiveBackEndsAnswerNeutrallyWithoutAGLCall) {
    // Everything the calls need is made while the GL driver is still selected, since creation
    // fails under the other numbers.
    GFXTexture* colour = Colour(16, 16);
    GFXTexture* depth = Depth(16, 16, GFXTexture::kUsageRenderBuffer);
    GFXPBuffer buffer;
    ASSERT_TRUE(buffer.CreateDeviceData(8, 8, false));
    GFXRenderTarget* target = oDevice.GetRenderTarget();
    GFXTexture* copy = Colour(16, 16);
    GFXPixelBuffer* pixels = nullptr;
    GLRecorder::Install();
    // The numbers 2 to 6 are back ends that exist but are inactive here; 0 and 7 stand for no back
    // end. The two groups differ in what a failed creation does to its out values.
    for (u32 driver : {0u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        SCOPED_TRACE(driver);
        // The device and the context class each keep their own driver number, so both are
        // switched; otherwise half of the calls would still go to GL.
        oDevice.eDriver = driver;
        GFXDeviceContext::eDeviceDriver = driver;
        GLRecorder::Clear();
        const bool inactive = driver >= 2 && driver <= 6;
        u32 name = 1234;
        u32 upload = 77;
        EXPECT_FALSE(oDevice.CreateHardwareTexture2D(name, GFXTexture::kFormatRGBA, 4, 4, 1, 0, nullptr,
                                                     GFXTexture::kFormatRGBA, upload, 0));
        // With 0 and 7 the out values are reset to 0, while 2 to 6 leave the 1234 and 77 as they
        // were.
        EXPECT_EQ(inactive ? 1234u : 0u, name) << "an inactive back end changes nothing";
        EXPECT_EQ(inactive ? 77u : 0u, upload);
        // Every operation has to answer false, even the disable calls, which under GL report
        // success when there is nothing to end. A braced list is evaluated in order, so each
        // enable runs before its disable.
        const bool results[] = {
            oDevice.CreateHardwareVertexBuffer(name, 1, 64, 0),
            oDevice.CreateHardwareIndexBuffer(name, 2, 64, 0),
            oDevice.CreateHardwareRenderBuffer(name, 15, 4, 4),
            oDevice.CreateHardwareTextureCUBE(name, GFXTexture::kFormatRGBA, 4, 1, nullptr, GFXTexture::kFormatRGBA),
            oDevice.UpdateHardwareVertexBuffer(1, 0, 4, &name, 0),
            oDevice.UpdateHardwareIndexBuffer(1, 0, 4, &name, 0),
            oDevice.UpdateHardwareTexture2D(1, 0, 0, 0, 1, 1, 1, &name, GFXTexture::kFormatRGBA, 0),
            oDevice.UpdateHardwareTextureCUBE(1, 0, 0, 0, 1, 1, nullptr, GFXTexture::kFormatRGBA),
            oDevice.EnableRenderToFramebuffer(colour, depth),
            oDevice.DisableRenderToFramebuffer(),
            oDevice.EnableRenderToTexture(colour, depth),
            oDevice.DisableRenderToTexture(),
            oDevice.EnableRenderToPBuffer(&buffer),
            oDevice.DisableRenderToPBuffer(),
            oDevice.CreateOcclusionQuery(name),
            oDevice.BeginOcclusionQuery(1),
            oDevice.CheckOcclusionQuery(1, name),
            oDevice.CreateGenericVertexProgram(1),
            oDevice.CreateSpecialVertexProgram(1),
            oDevice.DestroyVertexProgram(1),
            oDevice.CreateGenericFragmentProgram(1),
            oDevice.CreateSpecialFragmentProgram(1),
            oDevice.DestroyFragmentProgram(1),
            oDevice.CreateGenericLinkedProgram(1),
            oDevice.CreateSpecialLinkedProgram(1),
            oDevice.DestroyLinkedProgram(1),
            oDevice.SetSwapInterval(1),
            oDevice.DrawBatteryIcon(),
            oDevice.CreateWindowRenderTarget(0, 0, 8, 8, false, false, 0, nullptr, false) != nullptr,
            GFXDeviceContext::SetCurrent(pContext),
            target->CopyToTexture(copy),
            target->CopyToPixelBuffer(pixels, 0, 0, 1, 1),
        };
        // The number in the message is the position in the list above, from 0: operation 9 is
        // DisableRenderToFramebuffer.
        for (size_t i = 0; i < sizeof(results) / sizeof(results[0]); ++i) EXPECT_FALSE(results[i]) << "operation " << i;
        GFXDevice::VertexProgram vertexProgram = {};
        GFXDevice::FragmentProgram fragmentProgram = {};
        // Both texts hold just a header and an end, so the refusal is due to the back end and not
        // to a fault in the program.
        EXPECT_FALSE(oDevice.CompileVertexProgram(vertexProgram, "!!ARBvp1.0\nEND"));
        EXPECT_FALSE(oDevice.CompileFragmentProgram(fragmentProgram, "!!ARBfp1.0\nEND"));
        // These calls return nothing; the empty call list at the end of the round is what checks
        // them.
        oDevice.DestroyHardwareVertexBuffer(1);
        oDevice.DestroyHardwareIndexBuffer(1);
        oDevice.DestroyHardwareRenderBuffer(1);
        oDevice.DestroyHardwareTexture2D(1, 1);
        oDevice.DestroyHardwareTextureCUBE(1);
        oDevice.DestroyOcclusionQuery(1);
        oDevice.EndOcclusionQuery(1);
        oDevice.DrawPrimitives();
        pContext->ApplyChanges();
        pContext->Clear(true, true, true, 0);
        pContext->Flush(true);
        pContext->Swap();
        pContext->SetupStreams();
        pContext->CloseStreams();
        pContext->SetupShaders();
        pContext->CloseShaders();
        pContext->DrawPrimitive(GL_TRIANGLES, 0, 3);

        // A context of another back end opens no scene, and closes none.
        pContext->iFlags &= ~GFXDeviceContext::kFlagInScene;
        // The flag is cleared before the begin and set before the end, so each call would have
        // something to change if it acted. Both must fail and leave the flag as it was.
        EXPECT_FALSE(pContext->BeginScene());
        EXPECT_EQ(0u, pContext->iFlags & GFXDeviceContext::kFlagInScene);
        pContext->iFlags |= GFXDeviceContext::kFlagInScene;
        EXPECT_FALSE(pContext->EndScene());
        EXPECT_NE(0u, pContext->iFlags & GFXDeviceContext::kFlagInScene);
        pContext->iFlags &= ~GFXDeviceContext::kFlagInScene;

        // Covers the whole round, as the list was cleared right after the driver was switched.
        EXPECT_TRUE(GLRecorder::GetCalls().empty()) << AllCalls();
        EXPECT_TRUE(NoTarget());
        // Neither the pixel buffer switch nor SetCurrent may have moved the current context.
        EXPECT_EQ(pContext, GFXDeviceContext::GetCurrent());
    }
    // TearDown also restores this, but the local pixel buffer goes out of scope before TearDown
    // runs, so the GL driver has to be back by the end of the body.
    oDevice.eDriver = GFXDevice::kDriverGL;
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverGL;
}

TEST(GFXDeviceInactiveBackEndGLTest, AStoredNumberIsReplacedByOpenGLAtInit) {
    GLTestHarness::PrepareEnvironment();
    DeviceGLTestSupport::KernelDevice kernelDevice;
    GFXDevice& device = kernelDevice.oDevice;
    // Set before Init, as a number kept from elsewhere would be. Neither the detection nor Init
    // may hold on to it.
    device.eDriver = GFXDevice::kDriverD3D;
    EXPECT_EQ(u32(GFXDevice::kDriverGL), device.DetectBestDriver(true, true));
    ASSERT_TRUE(kernelDevice.Init(16, 16));
    EXPECT_EQ(u32(GFXDevice::kDriverGL), device.eDriver);
    // Equal numbers alone would not prove that GL is in use, so a frame is cleared and read back.
    ASSERT_TRUE(device.BeginScene(false));
    device.SetupViewport();
    device.Clear(true, false, false, 0xFF8000FFu);
    u8 pixel[4] = {};
    // Reads one pixel at the centre of the 16 x 16 target. The clear colour 0xFF8000FF holds red
    // in the top byte, then green, so 0xFF and 0x80 are expected unchanged.
    GLCALL(glReadPixels)(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(0xFF, pixel[0]);
    EXPECT_EQ(0x80, pixel[1]);
    EXPECT_TRUE(device.EndScene());
    // Unbinds the context before kernelDevice goes out of scope, so none is current while the
    // device is taken down.
    GFXDeviceContext::MakeCurrent(nullptr);
}

}  // namespace
}  // namespace RenderToTextureGLTest
