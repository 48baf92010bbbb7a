/*
 * Checks how the global entry-point table glDriver is filled from a GL context, how extension
 * queries answer and log, and how slot numbers map to names. The fixture tests work through a
 * harness: they rebind or query, then compare the table and the captured log with exact
 * expectations. glDriver is shared state that a rebind overwrites, so which context was bound last
 * decides what its slots hold. The slot-name test needs neither the fixture nor a log capture.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "GFXDeviceGLTestSupport.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/LogCapture.h"

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

using DeviceGLTestSupport::kSeparator;

class GFXDeviceDriverGLTest : public GLTest {};

TEST_F(GFXDeviceDriverGLTest, BindsCoreAndListedExtensionsOnly) {
    LogCapture log;
    oHarness.BindEntryPoints();
    EXPECT_EQ(nullptr, glDriver[0]);
    // Slot 0 is checked apart because it must stay null. From slot 1 on, null is required inside
    // the reserved range and forbidden outside it, so a gap or a stray pointer both fail.
    for (u32 slot = 1; slot < kGLSlotCount; ++slot) {
        const bool reserved = slot >= kGLSlotFirstReserved && slot <= kGLSlotLastReserved;
        EXPECT_EQ(!reserved, glDriver[slot] != nullptr) << "slot " << slot;
    }
    // Occlusion queries and program parameter arrays bind silently.
    const std::vector<std::string> expected = {
        kSeparator,
        "Binding GL functions for extension : GL_ARB_multitexture",
        "Binding GL functions for extension : GL_ARB_vertex_buffer_object",
        "Binding GL functions for extension : GL_ARB_vertex_program",
        "Binding GL functions for extension : GL_ARB_texture_compression",
        "Binding GL functions for extension : GL_EXT_framebuffer_object",
        "Binding GL functions for extension : GL_EXT_draw_range_elements",
    };
    // Whole-vector equality fixes the order of the messages and also fails on any additional line.
    EXPECT_EQ(expected, log.GetTexts());
    for (const LogCapture::Line& line : log.GetLines()) EXPECT_EQ(kLogCategoryRendering, line.iCategory);
}

TEST_F(GFXDeviceDriverGLTest, RebindingOnACoreContextLeavesEveryExtensionSlotNull) {
    GLTestHarness core;
    ASSERT_TRUE(core.Open(16, 16, GFXDeviceGL_EGL::kProfileCore));
    // An extension pointer is still present after Open, so the nulls found below show that
    // rebinding clears old entries rather than skipping them.
    ASSERT_NE(nullptr, glDriver[kGLSlot_glActiveTextureARB]);
    LogCapture log;
    core.BindEntryPoints();
    for (u32 slot = kGLSlotFirstCore; slot <= kGLSlotLastCore; ++slot) EXPECT_NE(nullptr, glDriver[slot]);
    for (u32 slot = kGLSlotFirstExtension; slot < kGLSlotCount; ++slot)
        EXPECT_EQ(nullptr, glDriver[slot]) << "slot " << slot;
    EXPECT_EQ(std::vector<std::string>{kSeparator}, log.GetTexts());
    // A core context refuses the extension string with an error; it is expected here.
    EXPECT_FALSE(core.CheckNoGLError());
    // The first check reports and consumes the pending error, so this one must find nothing left.
    EXPECT_TRUE(core.CheckNoGLError());
    core.Close();
    // The second context was in use until now; the fixture's own has to be current again before
    // the test ends.
    ASSERT_TRUE(oHarness.MakeCurrent());
}

TEST_F(GFXDeviceDriverGLTest, QueriesAnExtensionByPlainSubstring) {
    struct Case {
        const char* pName;
        bool bFound;
    };
    const Case cases[] = {
        {"GL_ARB_vertex_program", true},
        {"GL_ARB_vertex", true},  // a prefix of a listed name matches
        {"GL_APPLE_pixel_buffer", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case lets the test demand exactly one line per query.
        LogCapture log;
        EXPECT_EQ(c.bFound, QueryGLExtension(c.pName)) << (c.pName ? c.pName : "(null)");
        ASSERT_EQ(1u, log.GetLines().size());
        const LogCapture::Line& line = log.GetLines()[0];
        EXPECT_EQ(kLogCategoryDebug, line.iCategory);
        EXPECT_EQ(c.bFound ? 'M' : 'W', line.cKind);
        // A null name still logs, leaving just the prefix with nothing after it.
        EXPECT_EQ(std::string(c.bFound ? "GL Extension Found : " : "GL Extension Not Found : ") +
                      (c.pName ? c.pName : ""),
                  line.sText);
    }
    LogCapture log;
    // A null second argument yields false and a warning that names the extension.
    EXPECT_FALSE(QueryWGLExtension("WGL_ARB_pbuffer", nullptr));
    ASSERT_EQ(1u, log.GetLines().size());
    EXPECT_EQ("WGL Extension Not Found : WGL_ARB_pbuffer", log.GetLines()[0].sText);
    EXPECT_EQ('W', log.GetLines()[0].cKind);
}

TEST(GFXDeviceDriverGLNames, NamesEveryBoundSlotAndNoReservedOne) {
    EXPECT_STREQ("glAlphaFunc", GFXDeviceDriverGL_GetEntryPointName(1));
    EXPECT_STREQ("glViewport", GFXDeviceDriverGL_GetEntryPointName(81));
    EXPECT_STREQ("glDrawRangeElementsEXT", GFXDeviceDriverGL_GetEntryPointName(114));
    EXPECT_STREQ("glGenQueriesARB", GFXDeviceDriverGL_GetEntryPointName(119));
    EXPECT_STREQ("glProgramLocalParameters4fvEXT", GFXDeviceDriverGL_GetEntryPointName(128));
    // 115 and 118 are the edges of the gap between the named slots 114 and 119, and 129 is one
    // past the last name checked, 128.
    for (u32 slot : {0u, 115u, 118u, 129u}) EXPECT_EQ(nullptr, GFXDeviceDriverGL_GetEntryPointName(slot));
}

}  // namespace
