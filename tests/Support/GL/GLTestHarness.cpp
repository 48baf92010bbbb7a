/*
 * Opens an offscreen EGL context, rejects it unless its renderer is llvmpipe, and compares the
 * drawn frame with expected pixels. Open comes first; BindEntryPoints then fills the engine's
 * table, the test draws, CheckProbes reads the frame back, and Close looks for a pending error
 * before it releases the render target. The fixture at the end runs this order around each test.
 * The output folder for failure images is one global shared by all harnesses, so a test that
 * changes it must put it back.
 */
#include "Support/GL/GLTestHarness.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/PNGWriter.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Veltane {
namespace Testing {

using namespace EngineCore;

namespace {

const u16 kTestSize = 64;
const u32 kBytesPerPixel = 4;

std::string gOutputFolder = VELTANE_GL_FAILURE_DIR;

// The harness reads GL itself, past the table, so that the recorder and
// refused calls never change what a check sees.
template <class F>
F Direct(const char* name) {
    // The caller must name the function's exact type, because the cast hides a mismatch from the
    // compiler.
    return reinterpret_cast<F>(GFXDeviceGL_EGL::GetProcAddress(name));
}

std::string CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside_a_test";
    // Names of parameterised tests contain slashes, which would be read as folders in an image
    // path.
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// GL's rows run from the bottom; images are written from the top.
std::vector<u8> FlipRows(const std::vector<u8>& pixels, u32 width, u32 height) {
    std::vector<u8> flipped(pixels.size());
    const size_t row = static_cast<size_t>(width) * kBytesPerPixel;
    for (u32 y = 0; y < height; ++y)
        std::memcpy(flipped.data() + y * row, pixels.data() + (height - 1 - y) * row, row);
    return flipped;
}

}  // namespace

void GLTestHarness::PrepareEnvironment() {
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", "2", 0);
}

void GLTestHarness::SetOutputFolder(const std::string& folder) { gOutputFolder = folder; }

const std::string& GLTestHarness::GetOutputFolder() { return gOutputFolder; }

GLTestHarness::GLTestHarness() : pRenderTarget(nullptr) {}

GLTestHarness::~GLTestHarness() { Close(); }

::testing::AssertionResult GLTestHarness::Open(u16 width, u16 height, GFXDeviceGL_EGL::Profile profile) {
    // The variables must be set before the context is created, because Mesa reads them while it
    // sets up its driver.
    PrepareEnvironment();
    Close();
    pRenderTarget = GFXRenderTarget::Create(GFXDeviceGL_EGL::Create(width, height, profile));
    if (!pRenderTarget) return ::testing::AssertionFailure() << "no llvmpipe EGL context could be created";
    // The harness stands in for the window creation, which picks the GL back end.
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverGL;
    // A failure from here on leaves pRenderTarget set, so Close or the destructor still releases
    // it.
    if (!pRenderTarget->MakeCurrent()) return ::testing::AssertionFailure() << "the harness context is not current";
    auto getString = Direct<const GLubyte* (*)(GLenum)>("glGetString");
    const char* renderer = reinterpret_cast<const char*>(getString(GL_RENDERER));
    if (!renderer || !std::strstr(renderer, "llvmpipe"))
        return ::testing::AssertionFailure() << "the context is not llvmpipe but " << (renderer ? renderer : "(null)");
    return ::testing::AssertionSuccess();
}

void GLTestHarness::Close() {
    // Makes a second Close do nothing, so the destructor can follow TearDown without a second
    // check or release.
    if (!pRenderTarget) return;
    // The check needs the live context, so it precedes the release. EXPECT_TRUE records a failure
    // without returning, so the release still happens.
    EXPECT_TRUE(CheckNoGLErrorOn(pRenderTarget));
    pRenderTarget->Release();
    pRenderTarget = nullptr;
}

bool GLTestHarness::MakeCurrent() { return pRenderTarget && pRenderTarget->MakeCurrent(); }

void GLTestHarness::BindEntryPoints() {
    GFXDeviceDriverGL_InitCore(true);
    GFXDeviceDriverGL_InitExtensions(true);
}

::testing::AssertionResult GLTestHarness::CheckProbes(const std::vector<Probe>& probes) {
    // Emptied first, so that a passing check does not leave the paths of an earlier failure
    // behind.
    aWrittenImages.clear();
    if (!pRenderTarget) return ::testing::AssertionFailure() << "no harness context";
    const u32 width = pRenderTarget->GetWidth();
    const u32 height = pRenderTarget->GetHeight();
    std::vector<u8> actual(static_cast<size_t>(width) * height * kBytesPerPixel);
    // The offsets below take a row to be exactly width * 4 bytes. With an alignment of 8, a frame
    // 5 pixels wide would get rows of 24 bytes instead of 20.
    Direct<void (*)(GLenum, GLint)>("glPixelStorei")(GL_PACK_ALIGNMENT, 1);
    Direct<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels")(
        0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, actual.data());

    // Starts as a copy of the frame, so the images can differ just at the probed pixels.
    std::vector<u8> expected = actual;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    bool failed = false;
    for (const Probe& probe : probes) {
        // Such a probe must not reach the offset below: in a 64-pixel-wide frame, (64, 0) would
        // land on pixel (0, 1).
        if (probe.iX >= width || probe.iY >= height) {
            failed = true;
            result = ::testing::AssertionFailure() << "probe (" << probe.iX << ", " << probe.iY << ") is outside the frame";
            continue;
        }
        // The rows run from the bottom, as the probes do: (5, 3) in a 64-pixel-wide frame is at
        // byte (3 * 64 + 5) * 4 = 788.
        u8* pixel = actual.data() + (static_cast<size_t>(probe.iY) * width + probe.iX) * kBytesPerPixel;
        for (u32 c = 0; c < kBytesPerPixel; ++c) {
            // Both bytes are promoted to int before the subtraction, so 51 against 54 gives -3 and
            // not a wrapped value.
            if (std::abs(pixel[c] - probe.aRGBA[c]) <= kProbeTolerance) continue;
            if (!failed) result = ::testing::AssertionFailure();
            failed = true;
            result << "pixel (" << probe.iX << ", " << probe.iY << ") channel " << c << " is " << int(pixel[c])
                   << ", expected " << int(probe.aRGBA[c]) << " within " << kProbeTolerance << "; ";
            // One wrong channel is enough to report the pixel, so the rest are not listed.
            break;
        }
        // Probes that passed are copied too, so a deviation within the tolerance still shows in
        // the difference image.
        std::memcpy(expected.data() + (pixel - actual.data()), probe.aRGBA, kBytesPerPixel);
    }
    if (!failed) return result;

    std::vector<u8> difference(actual.size());
    // Alpha is set to 255 because equal alphas would give 0 and make the difference image fully
    // transparent.
    for (size_t i = 0; i < actual.size(); ++i)
        difference[i] = (i % kBytesPerPixel == 3) ? 255 : static_cast<u8>(std::abs(actual[i] - expected[i]));
    mkdir(gOutputFolder.c_str(), 0755);
    const std::string stem = gOutputFolder + "/" + CurrentTestName();
    const struct {
        const char* pSuffix;
        const std::vector<u8>* pPixels;
    } images[] = {{"_actual.png", &actual}, {"_expected.png", &expected}, {"_difference.png", &difference}};
    for (const auto& image : images) {
        const std::string path = stem + image.pSuffix;
        // A path is listed only when its file was written, so the list can hold fewer than three.
        if (PNGWriter::WriteRGBA(path.c_str(), width, height, FlipRows(*image.pPixels, width, height).data()))
            aWrittenImages.push_back(path);
    }
    return result << "images in " << stem << "_*.png";
}

::testing::AssertionResult GLTestHarness::CheckNoGLErrorOn(GFXRenderTarget* target) {
    if (!target) return ::testing::AssertionSuccess();
    // GL keeps errors per context, so the target's context must be current before the query.
    if (!target->MakeCurrent()) return ::testing::AssertionFailure() << "the context cannot be made current";
    return CheckNoGLError();
}

::testing::AssertionResult GLTestHarness::CheckNoGLError() {
    const GLenum error = Direct<GLenum (*)()>("glGetError")();
    if (error == GL_NO_ERROR) return ::testing::AssertionSuccess();
    char text[16];
    // Gives eight digits after the prefix: 0x500 becomes "0x00000500".
    std::snprintf(text, sizeof(text), "%#.8x", error);
    return ::testing::AssertionFailure() << "GL error " << text << " is pending";
}

void GLTest::SetUp() {
    // A failed ASSERT returns before the binding; GoogleTest then skips the test body but still
    // runs TearDown.
    ASSERT_TRUE(oHarness.Open(kTestSize, kTestSize));
    oHarness.BindEntryPoints();
}

void GLTest::TearDown() {
    // Takes the wrappers out even when a test left early with the recorder installed, so they do
    // not stay in the shared table. It changes no slot when nothing was installed.
    GLRecorder::Uninstall();
    oHarness.Close();
}

}  // namespace Testing
}  // namespace Veltane
