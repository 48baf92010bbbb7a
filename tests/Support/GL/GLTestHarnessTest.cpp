// The harness checks itself: probes, failure images, the closing error check
// and the recording layer, each against a frame the test draws.
#include "Support/GL/GLTestHarness.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Support/GL/GLRecorder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

// Multiples of 51, so the divisions by 255 give 0.2, 0.4, 0.8 and 1, which an 8-bit frame stores
// as these same bytes.
const u8 kClearRGBA[4] = {51, 102, 204, 255};

void ClearFrame() {
    GLCALL(glClearColor)(kClearRGBA[0] / 255.0f, kClearRGBA[1] / 255.0f, kClearRGBA[2] / 255.0f, 1.0f);
    GLCALL(glClear)(GL_COLOR_BUFFER_BIT);
}

// Expects the clear colour shifted by the given steps. Each sum must stay within 0 to 255, because
// the cast to u8 wraps.
GLTestHarness::Probe ProbeAt(u32 x, u32 y, int dr, int dg, int db) {
    return {x, y, {u8(kClearRGBA[0] + dr), u8(kClearRGBA[1] + dg), u8(kClearRGBA[2] + db), kClearRGBA[3]}};
}

// PNG stores its integers with the high byte first: 00 00 00 40 reads as 64. The caller makes sure
// that four bytes remain.
u32 ReadU32(const std::vector<u8>& bytes, size_t at) {
    return (u32(bytes[at]) << 24) | (u32(bytes[at + 1]) << 16) | (u32(bytes[at + 2]) << 8) | bytes[at + 3];
}

// Decodes the harness's own PNGs (8-bit RGBA, filter 0) with zlib as the oracle; empty on any fault.
std::vector<u8> DecodePNG(const std::string& path, u32& width, u32& height) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::vector<u8> bytes;
    // An int, so that EOF stays distinct from a byte of 0xFF.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<u8>(c));
    std::fclose(file);
    const u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(signature, signature + 8, bytes.begin())) return {};
    std::vector<u8> idat;
    // A chunk has 12 bytes besides its data: length, type and CRC, four each.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const u32 length = ReadU32(bytes, at);
        if (at + 12 + length > bytes.size()) return {};
        const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
        // The CRC covers the type and the data but not the length field, hence the start at the
        // type and the 4 extra bytes.
        const uLong crc = crc32(0L, bytes.data() + at + 4, length + 4);
        if (crc != ReadU32(bytes, at + 8 + length)) return {};
        if (type == "IHDR") {
            width = ReadU32(bytes, at + 8);
            height = ReadU32(bytes, at + 12);
            // Bit depth 8 and colour type 6, which is RGBA.
            if (bytes[at + 16] != 8 || bytes[at + 17] != 6) return {};
        } else if (type == "IDAT") {
            // The data of all IDAT chunks together forms one zlib stream, so it is joined before
            // it is inflated.
            idat.insert(idat.end(), bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
        }
        at += 12 + length;
    }
    // Each row starts with a filter byte: a 64 x 64 image takes 257 * 64 = 16448 bytes.
    std::vector<u8> raw(static_cast<size_t>(width * 4 + 1) * height);
    uLongf rawSize = raw.size();
    // A longer stream makes uncompress fail for lack of room; a shorter one is caught by the size
    // comparison.
    if (uncompress(raw.data(), &rawSize, idat.data(), idat.size()) != Z_OK || rawSize != raw.size()) return {};
    std::vector<u8> pixels;
    for (u32 y = 0; y < height; ++y) {
        // Filter 0 stores the row's bytes unchanged, so they can be copied without undoing a
        // prediction.
        if (raw[y * (width * 4 + 1)] != 0) return {};
        const u8* row = raw.data() + y * (width * 4 + 1) + 1;
        pixels.insert(pixels.end(), row, row + width * 4);
    }
    return pixels;
}

// Adds just a suite name, which CurrentTestName also puts into the image file names.
class GLTestHarnessTest : public GLTest {};

TEST_F(GLTestHarnessTest, ProbesAcceptTwoStepsPerChannelAndNoMore) {
    ClearFrame();
    struct Case {
        GLTestHarness::Probe oProbe;
        bool bPasses;
    };
    // Two steps either way pass and three fail, at the first and last pixels of the frame and
    // inside it.
    const Case cases[] = {
        {ProbeAt(0, 0, 0, 0, 0), true},      {ProbeAt(63, 63, 2, -2, 2), true},
        {ProbeAt(10, 20, 3, 0, 0), false},   {ProbeAt(10, 20, 0, 0, -3), false},
        {{64, 0, {51, 102, 204, 255}}, false},  // outside the 64 x 64 frame
    };
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char folder[] = "/tmp/veltane-gl-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string previous = GLTestHarness::GetOutputFolder();
    GLTestHarness::SetOutputFolder(folder);
    for (const Case& c : cases) {
        EXPECT_EQ(c.bPasses, bool(oHarness.CheckProbes({c.oProbe}))) << c.oProbe.iX << ", " << c.oProbe.iY;
        // Later failing cases write the same file names again, and the folder must be empty for
        // rmdir.
        for (const std::string& path : oHarness.GetWrittenImages()) std::remove(path.c_str());
    }
    GLTestHarness::SetOutputFolder(previous);
    // rmdir fails on a folder that still has files, so this also shows that GetWrittenImages
    // listed every image written.
    EXPECT_EQ(0, rmdir(folder));
}

TEST_F(GLTestHarnessTest, AWrongExpectationWritesActualExpectedAndDifferenceImages) {
    ClearFrame();
    // Only the pixel at (5, 3) is drawn red, so both orientations show in the images.
    GLCALL(glEnable)(GL_SCISSOR_TEST);
    // The scissor box limits glClear, so the second clear colours a single pixel.
    reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei)>(GFXDeviceGL_EGL::GetProcAddress("glScissor"))(5, 3,
                                                                                                          1, 1);
    GLCALL(glClearColor)(1.0f, 0.0f, 0.0f, 1.0f);
    GLCALL(glClear)(GL_COLOR_BUFFER_BIT);
    GLCALL(glDisable)(GL_SCISSOR_TEST);

    char folder[] = "/tmp/veltane-gl-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string previous = GLTestHarness::GetOutputFolder();
    GLTestHarness::SetOutputFolder(folder);
    const GLTestHarness::Probe wrong = {5, 3, {0, 255, 0, 255}};
    // The first probe is correct, so the failure must come from the second one alone.
    const ::testing::AssertionResult result = oHarness.CheckProbes({ProbeAt(0, 0, 0, 0, 0), wrong});
    // Put back before the checks below, because a failed ASSERT would leave the test with the
    // folder still changed.
    GLTestHarness::SetOutputFolder(previous);
    EXPECT_FALSE(result);
    // Red is 255 where 0 was expected, and it is the first channel compared, so the message names
    // channel 0.
    EXPECT_NE(std::string::npos, std::string(result.message()).find("pixel (5, 3) channel 0 is 255"));

    const std::vector<std::string> images = oHarness.GetWrittenImages();
    ASSERT_EQ(3u, images.size());
    const char* suffixes[] = {"_actual.png", "_expected.png", "_difference.png"};
    // Pixel (5, 3) from the bottom is row 60 from the top of a 64-row image.
    const size_t at = (static_cast<size_t>(60) * 64 + 5) * 4;
    // The pixel in the actual, expected and difference images. The last is |255 - 0|, |0 - 255|,
    // |0 - 0| and the fixed alpha of 255.
    const u8 wanted[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 0, 255}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(suffixes[i]);
        EXPECT_NE(std::string::npos, images[i].find(suffixes[i]));
        u32 width = 0, height = 0;
        const std::vector<u8> pixels = DecodePNG(images[i], width, height);
        // DecodePNG returns no pixels on a fault, so this has to stop the test before the pixel at
        // offset 15380 is read.
        ASSERT_EQ(64u * 64u * 4u, pixels.size());
        EXPECT_EQ(64u, width);
        EXPECT_EQ(64u, height);
        EXPECT_EQ(std::vector<u8>(wanted[i], wanted[i] + 4), std::vector<u8>(pixels.begin() + at, pixels.begin() + at + 4));
        // The image's first pixel is (0, 63) in the window, which neither the red clear nor a
        // probe touches: the difference is 0 there and the other two images hold the clear colour.
        const u8 elsewhere = i == 2 ? 0 : kClearRGBA[0];
        EXPECT_EQ(elsewhere, pixels[0]);
        std::remove(images[i].c_str());
    }
    EXPECT_EQ(0, rmdir(folder));
}

TEST_F(GLTestHarnessTest, APendingGLErrorFailsTheClosingCheckOnce) {
    // 0xFFFF names no capability, so GL raises GL_INVALID_ENUM, 0x0500.
    GLCALL(glEnable)(0xFFFF);
    const ::testing::AssertionResult pending = oHarness.CheckNoGLError();
    EXPECT_FALSE(pending);
    EXPECT_NE(std::string::npos, std::string(pending.message()).find("0x00000500"));
    // The first check consumed the error, which also leaves nothing for the fixture's own Close to
    // report.
    EXPECT_TRUE(oHarness.CheckNoGLError());
}

// Every test drawing on a harness ends with the check, whatever its fixture: Close runs it.
TEST_F(GLTestHarnessTest, ClosingAHarnessWithAnErrorPendingFailsTheTest) {
    // Catches the failure that Close records, so it does not count against this test. If the
    // second context did not open, no error would be raised and the expectation would fail.
    EXPECT_NONFATAL_FAILURE(
        {
            GLTestHarness other;
            if (other.Open(16, 16)) GLCALL(glEnable)(0xFFFF);
            other.Close();
        },
        "GL error 0x00000500 is pending");
    // Opening the other harness made its context current, so the fixture's has to be selected
    // again.
    EXPECT_TRUE(oHarness.MakeCurrent());
}

TEST_F(GLTestHarnessTest, RecordsAndForwardsCallsAndRefusesTheChosenOne) {
    GLRecorder::Install();
    ClearFrame();
    // The colours are floats and print in decimal; the clear mask is unsigned and prints in
    // hexadecimal.
    EXPECT_EQ((std::vector<std::string>{"glClearColor(0.2, 0.4, 0.8, 1)",
                                        GLRecorder::FormatUnsignedCall("glClear", {GL_COLOR_BUFFER_BIT})}),
              GLRecorder::GetCalls());
    // The right colour in the frame shows that the wrappers forwarded both calls and did not just
    // log them.
    EXPECT_TRUE(oHarness.CheckProbes({ProbeAt(32, 32, 0, 0, 0)}));

    // A refused clear never reaches the driver: the frame keeps its colour.
    GLRecorder::Clear();
    GLRecorder::Refuse(kGLSlot_glClear);
    // This call still goes through, so a clear that slipped past the refusal would turn the frame
    // black and fail the probe below.
    GLCALL(glClearColor)(0.0f, 0.0f, 0.0f, 1.0f);
    GLCALL(glClear)(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ("glClear(0x4000) refused", GLRecorder::GetCalls().back());
    EXPECT_TRUE(oHarness.CheckProbes({ProbeAt(32, 32, 0, 0, 0)}));

    // A refusal on one argument leaves the others through; a refused query answers null.
    GLRecorder::Refuse(kGLSlot_glGetString, GL_VENDOR);
    EXPECT_EQ(nullptr, GLCALL(glGetString)(GL_VENDOR));
    EXPECT_NE(nullptr, GLCALL(glGetString)(GL_RENDERER));

    GLRecorder::Uninstall();
    EXPECT_TRUE(GLRecorder::GetCalls().empty());
    // With the refusals gone and the entry point back in its slot, the same query answers again,
    // and the log stays empty because no wrapper runs.
    EXPECT_NE(nullptr, GLCALL(glGetString)(GL_VENDOR));
    EXPECT_TRUE(GLRecorder::GetCalls().empty());
}

}  // namespace
