/*
 * Checks the ARB assembly texts the device generates against the driver's own compiler. For each
 * draw of the table the test gets a vertex and a fragment program ID, has the device turn each ID
 * into text, and passes the text to a helper that loads it into a throwaway program object. The
 * helper's result carries the driver's message and the whole text, so a failure can be read from
 * the log.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GenericProgramTable.h"

#include <cstring>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;

namespace {

class GenericProgramsGLTest : public DeviceGLTest {
protected:
    // Compiles a text on a fresh program and reports whether the driver took it whole and within its limits.
    ::testing::AssertionResult Compiles(GLenum target, const char* text) {
        if (!text) return ::testing::AssertionFailure() << "no text";
        GLuint name = 0;
        GLCALL(glGenProgramsARB)(1, &name);
        GLCALL(glBindProgramARB)(target, name);
        GLCALL(glProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
        // The driver sets this to -1 when the text loads without error; it has to be read before
        // another program text is loaded.
        const GLint errorPosition = GetInteger(GL_PROGRAM_ERROR_POSITION_ARB);
        // A text can load and still exceed what the hardware runs natively. Starting from 0 makes
        // an unanswered query count as a failure.
        GLint underLimits = 0;
        GLCALL(glGetProgramivARB)(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &underLimits);
        GLCALL(glBindProgramARB)(target, 0);
        GLCALL(glDeleteProgramsARB)(1, &name);
        if (errorPosition != -1) {
            const GLubyte* error = GLCALL(glGetString)(GL_PROGRAM_ERROR_STRING_ARB);
            return ::testing::AssertionFailure() << "error at " << errorPosition << ": "
                                                 << (error ? reinterpret_cast<const char*>(error) : "") << "\n"
                                                 << text;
        }
        if (!underLimits) return ::testing::AssertionFailure() << "over the native limits\n" << text;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(GenericProgramsGLTest, EveryTableDrawCompilesWithinTheNativeLimits) {
    ASSERT_TRUE(oDevice.oCaps.bVertexPrograms && oDevice.oCaps.bFragmentPrograms);
    for (const GenericProgramTable::Draw& draw : GenericProgramTable::Draws()) {
        const u32 vertex = oDevice.GetGenericVertexProgramID(draw.oVertex);
        const u32 fragment = oDevice.GetGenericFragmentProgramID(draw.oFragment);
        u16 bones = 0;
        EXPECT_TRUE(Compiles(GL_VERTEX_PROGRAM_ARB, oDevice.GenGenericProgramString_ARBVP(vertex, &bones)))
            << draw.sName;
        // The bone count is checked for skinned draws only.
        if (draw.oVertex.iBoneInfluences) {
            EXPECT_EQ(64, bones) << draw.sName;
        }
        EXPECT_TRUE(Compiles(GL_FRAGMENT_PROGRAM_ARB, oDevice.GenGenericProgramString_ARBFP(fragment))) << draw.sName;
    }
}

}  // namespace
