/*
 * Checks driver detection, start-up and shutdown of the GL device against a plain Mesa driver
 * whose answers are known in advance. Tables of flags and log lines are compared with what
 * GFXDeviceGL_DetectCaps fills in and logs, at normal and at low render level. Other tests change
 * the driver's answers, by refusing glGetString queries through GLRecorder or by swapping a
 * glDriver slot, and check how detection copes. The last ones start devices and follow the
 * target's reference count, the current context and the log. The driver table is shared by the
 * tests, so a swapped slot has to be put back.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "GFXDeviceGLTestSupport.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

typedef GFXDevice::Caps Caps;

using DeviceGLTestSupport::kSeparator;

// The names every probe of the plain driver finds; the three it misses are listed apart.
const char* const kFoundExtensions[] = {
    "GL_ARB_multitexture", "GL_ARB_texture_env_combine", "GL_ARB_texture_env_add", "GL_EXT_draw_range_elements",
    "GL_EXT_texture_edge_clamp", "GL_ARB_texture_border_clamp", "GL_ARB_texture_mirrored_repeat",
    "GL_ARB_texture_compression", "GL_EXT_texture_compression_s3tc", "GL_EXT_bgra", "GL_APPLE_packed_pixels",
    "GL_ARB_texture_cube_map", "GL_ARB_texture_rectangle", "GL_EXT_texture_lod_bias", "GL_ARB_pixel_buffer_object",
    "GL_ARB_vertex_buffer_object", "GL_ARB_vertex_program", "GL_ARB_fragment_program",
    "GL_EXT_gpu_program_parameters", "GL_ARB_depth_texture", "GL_ARB_shadow", "GL_ARB_fragment_program_shadow",
    "GL_SGIS_generate_mipmap", "GL_EXT_framebuffer_object", "GL_EXT_framebuffer_blit",
    "GL_EXT_texture_filter_anisotropic", "GL_ARB_occlusion_query", "GL_ARB_draw_buffers", "GL_ARB_multisample"};

// The lines stand in the order detection must log them: three header lines, the 29 names above,
// the five listed here, of which three are not found, and a separator, 38 lines in all. The tests
// use this size to find where the next part of the log begins.
std::vector<std::string> PlainMesaExtensionBlock() {
    std::vector<std::string> lines = {kSeparator, "GL Extensions :", kSeparator};
    for (const char* name : kFoundExtensions) lines.push_back(std::string("GL Extension Found : ") + name);
    lines.push_back("GL Extension Not Found : GL_APPLE_pixel_buffer");
    lines.push_back("GL Extension Found : GL_ARB_texture_float");
    lines.push_back("GL Extension Found : GL_ARB_texture_env_crossbar");
    lines.push_back("GL Extension Not Found : GL_ATI_meminfo");
    lines.push_back("GL Extension Not Found : GL_AMD_performance_monitor");
    lines.push_back(kSeparator);
    return lines;
}

// A range that runs past the end gives an empty list instead of reading beyond the log, so a log
// that is too short fails the comparison with the expected lines.
std::vector<std::string> Slice(const std::vector<std::string>& lines, size_t first, size_t count) {
    if (first + count > lines.size()) return {};
    return std::vector<std::string>(lines.begin() + first, lines.begin() + first + count);
}

// pFlag is a pointer to member, so one loop can read each row's flag from a Caps object with
// caps.*flag.pFlag and name the row that fails.
struct FlagCase {
    const char* pName;
    bool Caps::*pFlag;
    bool bPlain;     // on the plain driver
    bool bLowLevel;  // on the plain driver at low render level
};

// Rows whose two columns differ are the capabilities that low render level turns off, such as
// vertex programs and rectangle textures; occlusion queries and draw buffers stay on. A new flag
// needs a row here to be checked by the two tests that walk the table.
const FlagCase kFlagCases[] = {
    {"always true 1", &Caps::bAlwaysTrue1, true, true},
    {"multitexture", &Caps::bMultitexture, true, true},
    {"vertex buffers", &Caps::bVertexBufferObjects, true, true},
    {"compression", &Caps::bTextureCompression, true, true},
    {"PVRTC", &Caps::bPVRTCCompression, false, false},
    {"BGRA", &Caps::bBGRAPackedPixels, true, true},
    {"edge clamp", &Caps::bEdgeClamp, true, true},
    {"border clamp", &Caps::bBorderClamp, true, true},
    {"mirrored repeat", &Caps::bMirroredRepeat, true, true},
    {"border clamp 2", &Caps::bBorderClamp2, true, true},
    {"LOD bias", &Caps::bLODBias, true, true},
    {"generate mipmap", &Caps::bGenerateMipmap, true, true},
    {"always true 2", &Caps::bAlwaysTrue2, true, true},
    {"env add", &Caps::bTextureEnvAdd, true, true},
    {"env combine", &Caps::bTextureEnvCombine, true, true},
    {"combiner never set", &Caps::bCombinerNeverSet, false, false},
    {"env crossbar", &Caps::bTextureEnvCrossbar, true, true},
    {"not low render level", &Caps::bNotLowRenderLevel, true, false},
    {"anisotropic", &Caps::bAnisotropicFiltering, false, false},  // found, but left off on this rasteriser
    {"always true 3", &Caps::bAlwaysTrue3, true, true},
    {"cube maps", &Caps::bCubeMaps, true, true},
    {"rectangle", &Caps::bTextureRectangle, true, false},
    {"Apple pixel buffer", &Caps::bApplePixelBuffer, false, false},
    {"non power of two", &Caps::bNonPowerOfTwo, false, false},
    {"Apple pixel buffer 2", &Caps::bApplePixelBuffer2, false, false},
    {"always false 1", &Caps::bAlwaysFalse1, false, false},
    {"depth textures", &Caps::bDepthTextures, true, false},
    {"shadow", &Caps::bShadowComparison, true, false},
    {"multisample", &Caps::bMultisample, true, false},
    {"swap interval", &Caps::bSwapIntervalControl, true, true},
    {"vertex programs", &Caps::bVertexPrograms, true, false},
    {"fragment programs", &Caps::bFragmentPrograms, true, false},
    {"fragment program shadow", &Caps::bFragmentProgramShadow, true, false},
    {"framebuffer objects", &Caps::bFramebufferObjects, true, false},
    {"quads", &Caps::bQuadPrimitives, true, true},
    {"always false 2", &Caps::bAlwaysFalse2, false, false},
    {"draw range elements", &Caps::bDrawRangeElements, true, false},
    {"pixel buffer objects", &Caps::bPixelBufferObjects, true, true},
    {"occlusion queries", &Caps::bOcclusionQueries, true, true},
    {"program parameter arrays", &Caps::bProgramParameterArrays, true, false},
    {"draw buffers", &Caps::bDrawBuffers, true, true},
    {"hardware", &Caps::bHardwareRendering, true, true},
    {"always true 4", &Caps::bAlwaysTrue4, true, true},
    {"always true 5", &Caps::bAlwaysTrue5, true, true},
    {"always false 3", &Caps::bAlwaysFalse3, false, false},
};

class GFXDeviceGLTest : public GLTest {};

// The log is checked as one sequence in three slices: four head lines, the extension block and the
// limits. Each slice starts where the one before ends, so a line added or lost early on makes the
// later comparisons fail as well.
TEST_F(GFXDeviceGLTest, DetectsThePlainDriverWithItsExactLog) {
    LogCapture log;
    Caps caps;
    ASSERT_TRUE(GFXDeviceGL_DetectCaps(&caps, nullptr, false));
    for (const FlagCase& flag : kFlagCases) EXPECT_EQ(flag.bPlain, caps.*flag.pFlag) << flag.pName;
    EXPECT_EQ(GFXDevice::kVendorOther, caps.iVendor);
    EXPECT_EQ(32u, caps.iGLVersion);
    EXPECT_EQ(8u, caps.iMaxTextureUnits);
    EXPECT_EQ(3000u, caps.iMaxElementsVertices);
    EXPECT_EQ(3000u, caps.iMaxElementsIndices);
    EXPECT_EQ(8u, caps.iFPMaxImageUnits);  // the driver offers 32
    EXPECT_EQ(16u, caps.aiFixedAt16[0]);
    EXPECT_EQ(16u, caps.aiFixedAt16[1]);
    EXPECT_EQ(0u, caps.iAlwaysZero);
    // The exact string ties the test to this Mesa release; with another one, this line and the
    // head below have to change together.
    EXPECT_STREQ("4.5 (Compatibility Profile) Mesa 22.3.6", caps.aDriverVersion);

    const std::vector<std::string> texts = log.GetTexts();
    const std::vector<std::string> head = {kSeparator, "GL Vendor : Mesa/X.org",
                                           std::string("GL Device : ") + caps.aDeviceName,
                                           "GL Driver : 4.5 (Compatibility Profile) Mesa 22.3.6"};
    EXPECT_EQ(head, Slice(texts, 0, head.size()));
    const std::vector<std::string> extensions = PlainMesaExtensionBlock();
    EXPECT_EQ(extensions, Slice(texts, head.size(), extensions.size()));
    const std::vector<std::string> limits = {
        "GPU Max Capabilities :", kSeparator, "GPU Max Texture Units : 8 ( 4 recommended ).",
        "GPU Max Hardware Lights : 8", "GPU Max Draw Buffers : 8", kSeparator,
        "GPU Max Texture Size : 16384 ( 16384 rectangles, 16384 cubemaps )", "GPU Max Texture Anisotropy : 1",
        "GPU Max Point Size : 255", "GPU Min Line Width : 1.00", "GPU Max Line Width : 255.00",
        "GPU Max Elements Vertices : 3000", "GPU Max Elements Indices : 3000", kSeparator,
        "GPU Max Vertex Program Instructions : 1048576", "GPU Max Vertex Program Temporaries : 4096",
        "GPU Max Vertex Program Parameters : 2048 ( 2048 local, 256 env )",
        "GPU Max Vertex Program Attributes : 16", "GPU Max Vertex Program Address Registers : 1", kSeparator,
        "GPU Max Fragment Program Instructions : 1048576", "GPU Max Fragment Program TEX Instructions : 1048576",
        "GPU Max Fragment Program TEX Indirections : 1048576",
        "GPU Max Fragment Program ALU Instructions : 1048576", "GPU Max Fragment Program Temporaries : 4096",
        "GPU Max Fragment Program Parameters : 2048 ( 2048 local, 256 env )",
        "GPU Max Fragment Program Attributes : 32", "GPU Max Fragment Program Texture Coords : 8",
        "GPU Max Fragment Program Image Units : 8", kSeparator};
    EXPECT_EQ(limits, Slice(texts, head.size() + extensions.size(), limits.size()));
    // Without this, extra lines after the limits would go unnoticed.
    EXPECT_EQ(head.size() + extensions.size() + limits.size(), texts.size());

    // Categories: the extension block is a debug block, the rest is rendering.
    const std::vector<LogCapture::Line>& lines = log.GetLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        // With four head lines and 38 extension lines, these are the indexes 4 to 41.
        const bool extensionLine = i >= head.size() && i < head.size() + extensions.size();
        EXPECT_EQ(extensionLine ? kLogCategoryDebug : kLogCategoryRendering, lines[i].iCategory) << lines[i].sText;
        EXPECT_EQ(lines[i].sText.find("Not Found") != std::string::npos ? 'W' : 'M', lines[i].cKind);
    }
}

TEST_F(GFXDeviceGLTest, LowRenderLevelLogsTheSameExtensionsYetClearsTheirFlags) {
    LogCapture full;
    Caps caps;
    ASSERT_TRUE(GFXDeviceGL_DetectCaps(&caps, nullptr, false));
    const std::vector<std::string> fullTexts = full.GetTexts();
    full.Clear();
    // The same Caps object is filled a second time, so the zeros below must really be written:
    // iMaxElementsVertices holds 3000 after the first run and has to be 0 after this one.
    ASSERT_TRUE(GFXDeviceGL_DetectCaps(&caps, nullptr, true));
    const std::vector<std::string> lowTexts = full.GetTexts();
    const size_t extensionLines = PlainMesaExtensionBlock().size();
    // The extension block follows the four head lines. It is the same in both logs, so a line
    // saying that an extension was found does not mean that its flag is set.
    EXPECT_EQ(Slice(fullTexts, 4, extensionLines), Slice(lowTexts, 4, extensionLines));

    for (const FlagCase& flag : kFlagCases) EXPECT_EQ(flag.bLowLevel, caps.*flag.pFlag) << flag.pName;
    EXPECT_EQ(0u, caps.iMaxTextureRectangleSize);
    EXPECT_EQ(1u, caps.iMaxAnisotropy);
    EXPECT_EQ(0u, caps.iMaxElementsVertices);
    EXPECT_EQ(0u, caps.iVPMaxInstructions);
    EXPECT_EQ(0u, caps.iVPMaxLocalParameters);
    EXPECT_EQ(0u, caps.iFPMaxInstructions);
    EXPECT_EQ(0u, caps.iFPMaxImageUnits);
}

// A driver that gives no string: each case refuses one glGetString query.
TEST_F(GFXDeviceGLTest, RefusedStringsAreNeverRead) {
    struct Case {
        const char* pWhat;
        GLenum eName;
        // False for the version alone: detection can go on without a vendor, renderer or extension
        // string, but not without knowing the GL version.
        bool bDetects;
        const char* pLogLine;
    };
    const Case cases[] = {
        {"vendor", GL_VENDOR, true, "GL Vendor : "},
        {"renderer", GL_RENDERER, true, "GL Device : "},
        {"version", GL_VERSION, false, "GL Driver : "},  // fails as GL 1.0 does
        {"extensions", GL_EXTENSIONS, true, "GL Extension Not Found : GL_ARB_multitexture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        // Paired with Uninstall at the end of the loop body, so that each case runs with its own
        // refusal only.
        GLRecorder::Install();
        GLRecorder::Refuse(kGLSlot_glGetString, c.eName);
        LogCapture log;
        Caps caps;
        EXPECT_EQ(c.bDetects, GFXDeviceGL_DetectCaps(&caps, nullptr, false));
        EXPECT_GE(log.Find(c.pLogLine), 0);
        // Shows that detection really went through the recorded entry point, so that the refusal
        // was put to use.
        EXPECT_FALSE(GLRecorder::GetCallsOf("glGetString").empty());
        if (c.eName == GL_VENDOR) {
            EXPECT_EQ(GFXDevice::kVendorOther, caps.iVendor);
        }
        if (c.eName == GL_RENDERER) {
            EXPECT_STREQ("", caps.aDeviceName);
        }
        if (c.eName == GL_VERSION) {
            // The separator, vendor, device and driver lines: detection stops there, before the
            // extension block.
            EXPECT_EQ(4u, log.GetLines().size());
        }
        if (c.eName == GL_EXTENSIONS) {
            // Every probed name, alternatives included, is missing, and every probed flag is cleared.
            size_t missing = 0;
            for (const LogCapture::Line& line : log.GetLines()) missing += line.cKind == 'W';
            // Ten more than the 34 names in the plain driver's block, because a probe that has
            // alternatives goes on to the next name when one is missing.
            EXPECT_EQ(44u, missing);
            EXPECT_FALSE(caps.bMultitexture || caps.bVertexPrograms || caps.bCubeMaps || caps.bDrawBuffers);
            // Quads and hardware rendering do not hang on the extension string, while the texture
            // units drop to the single one left without multitexture.
            EXPECT_TRUE(caps.bQuadPrimitives && caps.bHardwareRendering);
            EXPECT_EQ(1u, caps.iMaxTextureUnits);
        }
        GLRecorder::Uninstall();
    }
}

// The pipelines address eight texture units at most: a driver reporting more is held to eight. Mesa reports
// eight itself, so a stand-in for glGetIntegerv reports sixteen.
GLProc gRealGetIntegerv = nullptr;
// The real function runs first, so every other query keeps its true answer, and only the texture
// unit count is overwritten. gRealGetIntegerv has to be set before this goes into the slot, since
// the call is made through it.
void GetIntegervWithSixteenUnits(GLenum name, GLint* values) {
    reinterpret_cast<void (*)(GLenum, GLint*)>(gRealGetIntegerv)(name, values);
    if (name == GL_MAX_TEXTURE_UNITS_ARB) values[0] = 16;
}

TEST_F(GFXDeviceGLTest, ADriverReportingMoreThanEightTextureUnitsIsHeldToEight) {
    gRealGetIntegerv = glDriver[kGLSlot_glGetIntegerv];
    glDriver[kGLSlot_glGetIntegerv] = reinterpret_cast<GLProc>(&GetIntegervWithSixteenUnits);
    LogCapture log;
    Caps caps;
    const bool detected = GFXDeviceGL_DetectCaps(&caps, nullptr, false);
    glDriver[kGLSlot_glGetIntegerv] = gRealGetIntegerv;
    ASSERT_TRUE(detected);
    EXPECT_EQ(8u, caps.iMaxTextureUnits);
    EXPECT_GE(log.Find("GPU Max Texture Units : 8 ( 4 recommended )."), 0);
}

// A test drawing through a device of its own ends with the error check too: the test device runs it before
// shutting down, after the fixture has let go of its context.
TEST_F(GFXDeviceGLTest, ATestDeviceLeftWithAnErrorPendingFailsTheTest) {
    // The macro passes only if the block produces exactly one non-fatal failure containing this
    // text. 0xFFFF is no valid capability, so glEnable raises GL_INVALID_ENUM, 0x0500. The device
    // is declared inside the block because its destruction reports the error; if Init fails, no
    // error is raised and the missing failure fails the test.
    EXPECT_NONFATAL_FAILURE(
        {
            DeviceGLTestSupport::KernelDevice device;
            if (device.Init(16, 16)) GLCALL(glEnable)(0xFFFF);
            GFXDeviceContext::MakeCurrent(nullptr);
        },
        "GL error 0x00000500 is pending");
    // The block ends with no context current, so the harness's own is made current again for the
    // rest of the fixture.
    EXPECT_TRUE(oHarness.MakeCurrent());
}

// Refusing the version string makes detection fail inside Init_GL, after the device has been given
// a target. The start-up must then undo its work and stop before the first glHint.
TEST_F(GFXDeviceGLTest, AFailedDetectionReleasesTheTargetAndLeavesNoContextCurrent) {
    GFXRenderTarget* target = oHarness.GetRenderTarget();
    GFXDevice device;
    device.eDriver = GFXDevice::kDriverGL;
    device.SetRenderTarget(target);
    GLRecorder::Install();
    GLRecorder::Refuse(kGLSlot_glGetString, GL_VERSION);
    EXPECT_FALSE(device.Init_GL(0, 0, 64, 64, false, true, 0, false, nullptr, false, false));
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_EQ(nullptr, device.oInputDatas.pRenderTarget);
    EXPECT_EQ(1u, target->GetRefCount());
    EXPECT_EQ(nullptr, GFXDeviceContext::GetCurrent());
    EXPECT_FALSE(GFXDeviceGL_EGL::IsAnyCurrent());
    EXPECT_TRUE(GLRecorder::GetCallsOf("glHint").empty());
}

TEST_F(GFXDeviceGLTest, InitAndShutdownOnAHeadlessWindowTarget) {
    LogCapture log;
    {
        DeviceGLTestSupport::KernelDevice kernelDevice;
        GFXDevice& device = kernelDevice.oDevice;
        ASSERT_TRUE(device.Init(0, 0, 32, 32, false, true, 4, false, GFXDeviceGL_EGL::GetHeadlessWindow(), false,
                                false));
        EXPECT_EQ(GFXDevice::kDriverGL, device.eDriver);
        EXPECT_EQ(1u, GFXDeviceContext::eDeviceDriver);
        ASSERT_NE(nullptr, device.pDefaultRenderTarget);
        EXPECT_EQ(device.pDefaultRenderTarget, device.oInputDatas.pRenderTarget);
        // The device created this target itself, and the two references match its two pointers to
        // it, the default and the current one.
        EXPECT_EQ(2u, device.pDefaultRenderTarget->GetRefCount());
        EXPECT_EQ(device.pDefaultRenderTarget->GetDeviceContext(), GFXDeviceContext::GetCurrent());
        GFXRenderTarget* stored = nullptr;
        EXPECT_TRUE(device.GetDefaultRenderTarget(&stored));
        EXPECT_EQ(device.pDefaultRenderTarget, stored);

        const std::vector<std::string> texts = log.GetTexts();
        ASSERT_GE(texts.size(), 6u);
        EXPECT_EQ("Primary Display Adapter : Unknown", texts[0]);
        // A display, when there is one, adds its mode lines before the binder's.
        const int driver = log.Find("Using OpenGL device driver");
        // Strictly above 0, because the separator one line earlier is read next and index -1 would
        // be out of range.
        ASSERT_GT(driver, 0);
        EXPECT_EQ((std::vector<std::string>{kSeparator, "Using OpenGL device driver", kSeparator}),
                  Slice(texts, size_t(driver) - 1, 3));
        const int created = log.Find("Created window render target : 32x32");
        ASSERT_GT(created, 0);
        EXPECT_EQ(kSeparator, texts[size_t(created) - 1]);
        const int threading = log.Find("GL context multi-threading enabled : No");
        EXPECT_GT(threading, 0);
        // Together with the next line this fixes the order of start-up: the threading message,
        // then the window target, then the GL driver's own banner.
        EXPECT_LT(threading, created);
        EXPECT_LT(created, driver);
        EXPECT_EQ("Graphic device initialized !", texts.back());
        log.Clear();
        // Destroying an initialised device shuts it down.
    }
    EXPECT_EQ((std::vector<std::string>{"Graphic device shutting down...", "Graphic device shut down..."}),
              log.GetTexts());
    EXPECT_EQ(nullptr, GFXDeviceContext::GetCurrent());
    EXPECT_FALSE(GFXDeviceGL_EGL::IsAnyCurrent());
}

}  // namespace
