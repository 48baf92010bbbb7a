// Detection and GL start-up against each driver row: ctest runs this suite
// once per row with Mesa's overrides set (VELTANE_GL_ROW names the row; a run
// without it is the plain driver).
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"
#include "GFXDeviceGLTestSupport.h"
#include "Support/GL/GLRecorder.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include <cstdlib>
#include <cstring>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

// Both tests look up their row here, so a driver's expected results are stated once. The gl10 row
// also records what a failed detection must leave behind: vendor and version both 0.
struct CapsRow {
    const char* pName;
    bool bDetects;
    u32 iVendor;
    // Major times ten plus minor, so 21 is GL 2.1; 0 where detection fails.
    u32 iGLVersion;
    u32 iTextureUnits;
    bool bHardware;
    bool bVertexBuffers;
    bool bDrawRangeElements;
    // Kept apart from bVertexPrograms, since the entry points can be loaded while detection
    // reports no programs: gl15 and microsoft have the slots but not the capability.
    bool bProgramSlots;
    bool bVertexPrograms;
    bool bFragmentPrograms;
    bool bExtensionLines;
};

// Mesa's programs report 1048576 native instructions: trusted from GL 2.0 on only.
const CapsRow kRows[] = {
    // name       detects vendor version units hardware vbo   range  slots  vp     fp     ext lines
    {"mesa",      true,  0, 32, 8, true,  true,  true,  true,  true,  true,  true},
    {"ati13",     true,  2, 13, 8, true,  false, false, true,  false, false, true},
    {"gl15",      true,  0, 15, 8, true,  true,  true,  true,  false, false, true},
    {"gl20",      true,  0, 20, 8, true,  true,  true,  true,  true,  true,  true},
    {"gl21",      true,  0, 21, 8, true,  true,  true,  true,  true,  true,  true},
    {"microsoft", true,  6, 11, 2, false, false, false, true,  false, false, false},
    {"novp",      true,  0, 32, 8, true,  true,  true,  false, false, false, true},
    {"gl10",      false, 0, 0,  0, false, false, false, true,  false, false, false},
};

// An unset variable means the plain driver. An unknown name adds a failure without ending the
// test, so the first row is returned to give the caller a valid reference.
const CapsRow& CurrentRow() {
    const char* name = std::getenv("VELTANE_GL_ROW");
    if (!name) name = "mesa";
    for (const CapsRow& row : kRows)
        if (std::strcmp(row.pName, name) == 0) return row;
    ADD_FAILURE() << "unknown driver row " << name;
    return kRows[0];
}

// Only as many characters as the prefix has are compared, and a line shorter than the prefix does
// not match.
bool AnyLineStartsWith(const LogCapture& log, const char* prefix) {
    for (const std::string& text : log.GetTexts())
        if (text.compare(0, std::strlen(prefix), prefix) == 0) return true;
    return false;
}

class GFXDeviceGLRowTest : public GLTest {};

TEST_F(GFXDeviceGLRowTest, DetectsTheRowsDriver) {
    const CapsRow& row = CurrentRow();
    SCOPED_TRACE(row.pName);
    LogCapture log;
    GFXDevice::Caps caps;
    ASSERT_EQ(row.bDetects, GFXDeviceGL_DetectCaps(&caps, nullptr, false));
    // This runs over a stretch of slot numbers, so it relies on the program entry points standing
    // together in the slot list. It comes before the early return because gl10 is expected to have
    // these slots too.
    for (u32 slot = kGLSlot_glBindProgramARB; slot <= kGLSlot_glVertexAttribPointerARB; ++slot)
        EXPECT_EQ(row.bProgramSlots, glDriver[slot] != nullptr) << "slot " << slot;
    EXPECT_EQ(row.iVendor, caps.iVendor);
    EXPECT_EQ(row.iGLVersion, caps.iGLVersion);
    if (!row.bDetects) {
        // Nothing is logged past the driver line.
        ASSERT_EQ(4u, log.GetLines().size());
        EXPECT_EQ(0u, log.GetTexts().back().find("GL Driver : 1.0"));
        return;
    }
    EXPECT_EQ(row.iTextureUnits, caps.iMaxTextureUnits);
    EXPECT_EQ(row.bHardware, caps.bHardwareRendering);
    // Swap interval control follows the hardware flag in each row, so it has no column of its own;
    // the same goes for fragment program shadow and fragment programs below.
    EXPECT_EQ(row.bHardware, caps.bSwapIntervalControl);
    EXPECT_EQ(row.bVertexBuffers, caps.bVertexBufferObjects);
    EXPECT_EQ(row.bDrawRangeElements, caps.bDrawRangeElements);
    EXPECT_EQ(row.bDrawRangeElements ? 3000u : 0u, caps.iMaxElementsVertices);
    EXPECT_EQ(row.bVertexPrograms, caps.bVertexPrograms);
    EXPECT_EQ(row.bFragmentPrograms, caps.bFragmentPrograms);
    EXPECT_EQ(row.bFragmentPrograms, caps.bFragmentProgramShadow);
    EXPECT_EQ(row.bVertexPrograms ? 1u : 0u, caps.iVPMaxAddressRegisters);
    EXPECT_EQ(row.bFragmentPrograms ? 8u : 0u, caps.iFPMaxImageUnits);
    EXPECT_EQ(row.bExtensionLines, AnyLineStartsWith(log, "GL Extension Found : "));
    EXPECT_EQ(row.bExtensionLines, log.Find("GL Extensions :") >= 0);
    EXPECT_TRUE(caps.bQuadPrimitives && caps.bCubeMaps && caps.bMultitexture);
    EXPECT_EQ(1u, caps.iColor24TextureFormat);
    EXPECT_EQ(3u, caps.iColor32TextureFormat);
    EXPECT_GT(caps.iMaxTextureSize, 0u);
    EXPECT_STRNE("", caps.aDeviceName);
}

TEST_F(GFXDeviceGLRowTest, InitGLSetsTheRowsHintsOrReleasesTheTarget) {
    const CapsRow& row = CurrentRow();
    SCOPED_TRACE(row.pName);
    GFXRenderTarget* target = oHarness.GetRenderTarget();
    DeviceGLTestSupport::KernelDevice kernelDevice;
    GFXDevice& device = kernelDevice.oDevice;
    // Init_GL is called directly, so the driver and the target it works on are set by hand first.
    // Depending on the row, it must either start fully or give back what it took.
    device.eDriver = GFXDevice::kDriverGL;
    device.SetRenderTarget(target);
    LogCapture log;
    GLRecorder::Install();
    const bool initialised = device.Init_GL(0, 0, 64, 64, false, true, 0, false, nullptr, false, false);
    EXPECT_EQ(row.bDetects, initialised);
    EXPECT_EQ(row.bDetects, device.IsInitialized());
    const std::vector<std::string> texts = log.GetTexts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{GFXDevice::kLogSeparator, "Using OpenGL device driver",
                                        GFXDevice::kLogSeparator}),
              std::vector<std::string>(texts.begin(), texts.begin() + 3));
    if (!row.bDetects) {
        EXPECT_EQ(nullptr, device.oInputDatas.pRenderTarget);
        EXPECT_EQ(nullptr, device.pDefaultRenderTarget);
        // The count is back to 1, so the failed device keeps no reference to the target.
        EXPECT_EQ(1u, target->GetRefCount());
        EXPECT_EQ(nullptr, GFXDeviceContext::GetCurrent());
        EXPECT_FALSE(GFXDeviceGL_EGL::IsAnyCurrent());
        EXPECT_TRUE(GLRecorder::GetCallsOf("glHint").empty());
        return;
    }
    const u32 quality = row.bHardware ? GL_NICEST : GL_FASTEST;
    const u32 hints[] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                         GL_POLYGON_SMOOTH_HINT, GL_FOG_HINT};
    // The order of this list matters: the recorded calls must be the five hints, then flush and
    // finish, with nothing in between.
    std::vector<std::string> expectedTail;
    for (u32 hint : hints) expectedTail.push_back(GLRecorder::FormatUnsignedCall("glHint", {hint, quality}));
    expectedTail.push_back("glFlush()");
    expectedTail.push_back("glFinish()");
    // The device's own textures and buffers are made after these.
    const std::vector<std::string>& calls = GLRecorder::GetCalls();
    // If the first hint was never recorded, first equals the end and the distance is 0, so the
    // ASSERT stops the test before a range past the end is built.
    const auto first = std::find(calls.begin(), calls.end(), expectedTail[0]);
    ASSERT_GE(calls.end() - first, std::ptrdiff_t(expectedTail.size()));
    EXPECT_EQ(expectedTail, std::vector<std::string>(first, first + expectedTail.size()));
    EXPECT_EQ(target, device.pDefaultRenderTarget);
    // Two more than the 1 that Shutdown leaves below; the device points at the target both as its
    // default and as the current one.
    EXPECT_EQ(3u, target->GetRefCount());
    EXPECT_EQ(row.bVertexPrograms, device.oInputDatas.bUseVertexPrograms);
    EXPECT_EQ(row.bFragmentPrograms, device.oInputDatas.bUseFragmentPrograms);

    // Emptied so that the last check sees only the lines of the shutdown.
    log.Clear();
    EXPECT_TRUE(device.Shutdown());
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_EQ(1u, target->GetRefCount());
    EXPECT_FALSE(GFXDeviceGL_EGL::IsAnyCurrent());
    EXPECT_EQ((std::vector<std::string>{"Graphic device shutting down...", "Graphic device shut down..."}),
              log.GetTexts());
}

}  // namespace
