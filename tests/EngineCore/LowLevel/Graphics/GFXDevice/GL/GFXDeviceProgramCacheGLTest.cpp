/*
 * Drives the device's caches of vertex and fragment programs on a live GL context, by creating
 * programs, looking them up and counting what was compiled or deleted. Generic programs are keyed
 * by an identifier and special ones by a number, each kind in a cache of its own. The cached
 * records are checked against the driver's own answers, and the captured log tells how often a
 * compile was tried or refused. Pair set-ups are judged by the program ids left in the current
 * context. The tests share the fixture's device, so TearDown empties the caches through
 * ReloadShaders before the base fixture closes.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "Support/GL/LogCapture.h"

#include <cstring>
#include <string>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::DeviceGLTestSupport;

namespace {

class ProgramCacheGLTest : public DeviceGLTest {
protected:
    void TearDown() override {
        // Deletes the programs a test left behind, and has to come before the base TearDown, while
        // the fixture's device can still reach GL.
        oDevice.ReloadShaders();
        DeviceGLTest::TearDown();
    }
    // Finds a generic vertex program as the vertex pipeline does: a lookup, a creation on a miss, a lookup again.
    const GFXDevice::VertexProgram* FindVertexProgram(u32 identifier) {
        const GFXDevice::VertexProgram* program = oDevice.aGenericVertexPrograms.Get(identifier);
        // A refused creation skips the second lookup and leaves null, so the next call for the
        // same identifier tries the compile again.
        if (!program && oDevice.CreateGenericVertexProgram(identifier))
            program = oDevice.aGenericVertexPrograms.Get(identifier);
        return program;
    }
    static size_t CountStartingWith(const Veltane::Testing::LogCapture& log, const std::string& prefix) {
        size_t count = 0;
        // The comparison yields 0 on a matching start, so each match adds 1; a text shorter than
        // the prefix compares unequal and adds nothing.
        for (const std::string& text : log.GetTexts()) count += text.compare(0, prefix.size(), prefix) == 0;
        return count;
    }
    static bool IsProgram(u32 id) {
        // Asks the driver itself, so the answer does not depend on what the device's caches
        // believe.
        return Direct<GLboolean (*)(GLuint)>("glIsProgramARB")(id) == GL_TRUE;
    }
};

TEST_F(ProgramCacheGLTest, EachIdentifierCompilesOnceAndIsFoundAfterwards) {
    Veltane::Testing::LogCapture log;
    const u32 identifier = 1u << 3 | 1u << 24;  // one directional light, fog
    const GFXDevice::VertexProgram* first = FindVertexProgram(identifier);
    ASSERT_NE(nullptr, first);
    // The id is copied out because later creations and lookups work on the same cache the pointer
    // leads into.
    const u32 id = first->iId;
    EXPECT_TRUE(IsProgram(id));
    // Loose lower bounds: they show that the counts were filled in from a real program without
    // fixing its exact text.
    EXPECT_GT(first->iInstructions, 10);
    EXPECT_GT(first->iTextLength, 100);
    EXPECT_EQ(id, FindVertexProgram(identifier)->iId);
    // Counted before the second creation below, so the two lookups above account for this one
    // line.
    EXPECT_EQ(1u, CountStartingWith(log, "Created generic vertex program"));
    // A second creation compiles again but caches nothing new.
    EXPECT_FALSE(oDevice.CreateGenericVertexProgram(identifier));

    const u32 fragment = 0x100 | 2;
    ASSERT_TRUE(oDevice.CreateGenericFragmentProgram(fragment));
    const GFXDevice::FragmentProgram* program = oDevice.aGenericFragmentPrograms.Get(fragment);
    ASSERT_NE(nullptr, program);
    // Identifier 0x102 is expected to sample twice, so the record must report two texture
    // instructions.
    EXPECT_EQ(2, program->iTexInstructions);
    char line[160];
    // The expected line is rebuilt from the cached record, so log and record must agree on all six
    // counts; the identifier prints as 0x00000102.
    std::snprintf(line, sizeof(line),
                  "Created generic fragment program : %#.8x (ALUIns:%d, TEXIns:%d, TEXInd:%d, Par:%d, Att:%d, Tmp:%d)",
                  fragment, program->iAluInstructions, program->iTexInstructions, program->iTexIndirections,
                  program->iParameters, program->iAttributes, program->iTemporaries);
    // A result of 0 or more means the line was found; on failure the expected text is printed.
    EXPECT_LE(0, log.Find(line)) << line;
}

TEST_F(ProgramCacheGLTest, RefusedTextsAreNotCachedAndCompileAgain) {
    Veltane::Testing::LogCapture log;
    // Four influences with no locals to spare: the palette is not declared and the text does not compile.
    oDevice.oCaps.iVPMaxLocalParameters = 8;
    EXPECT_EQ(nullptr, FindVertexProgram(4));
    EXPECT_EQ(nullptr, FindVertexProgram(4));
    EXPECT_EQ(0u, oDevice.aGenericVertexPrograms.GetCount());
    // Two requests give two errors, because a refused generic vertex program leaves no record that
    // could answer the second one.
    EXPECT_EQ(2u, CountStartingWith(log, "Vertex Program Compilation error ("));

    // A special vertex number without a program: its empty text fails to compile at every request.
    log.Clear();
    EXPECT_FALSE(oDevice.CreateSpecialVertexProgram(6));
    EXPECT_FALSE(oDevice.CreateSpecialVertexProgram(6));
    EXPECT_EQ(2u, CountStartingWith(log, "Vertex Program Compilation error ("));
    EXPECT_EQ(0u, oDevice.aSpecialVertexPrograms.GetCount());
    // A fragment number without a text is refused without a compile or a line.
    log.Clear();
    // Number 46 is one past the last fragment number with a text; 0 to 45 are walked through in
    // the test of all special programs.
    EXPECT_FALSE(oDevice.CreateSpecialFragmentProgram(46));
    EXPECT_TRUE(log.GetTexts().empty());
    EXPECT_EQ(0u, oDevice.aSpecialFragmentPrograms.GetCount());
}

TEST_F(ProgramCacheGLTest, SpecialPairsBecomeCurrentAndFailuresLeaveNoProgram) {
    EXPECT_TRUE(oDevice.CreateSpecialVertexProgram(4));
    const u32 particles = oDevice.aSpecialVertexPrograms.Get(4)->iId;
    // Special creation reports success for a number it already holds, whereas generic creation
    // above returns false on a repeat.
    EXPECT_TRUE(oDevice.CreateSpecialVertexProgram(4)) << "already cached";
    EXPECT_EQ(1u, oDevice.aSpecialVertexPrograms.GetCount());

    // 77 is a marker: it must be gone after the set-up, which shows that a failed fragment half
    // does not leave the previous program in place.
    pContext->iFragmentProgram = 77;
    // Vertex program 5 has not been created yet, so the set-up creates it, makes it current, and
    // still returns false because fragment 46 has no text.
    EXPECT_FALSE(oDevice.SetupSpecialLinkedProgram(5, 46));
    EXPECT_EQ(oDevice.aSpecialVertexPrograms.Get(5)->iId, pContext->iVertexProgram);
    EXPECT_EQ(0u, pContext->iFragmentProgram);
    EXPECT_FALSE(oDevice.SetupSpecialLinkedProgram(6, 46));
    EXPECT_EQ(0u, pContext->iVertexProgram);

    // A remembered failure counts as one, without a new compile.
    GFXDevice::FragmentProgram failed = GFXDevice::FragmentProgram();
    failed.iId = GFXDevice::kFailedProgram;
    // Number 7 compiles when asked for normally, so the refusals that follow come from this
    // planted record alone.
    oDevice.aSpecialFragmentPrograms.Add(7, failed);
    pContext->iFragmentProgram = 77;
    EXPECT_FALSE(oDevice.CreateSpecialFragmentProgram(7));
    EXPECT_FALSE(oDevice.SetupSpecialLinkedProgram(4, 7));
    EXPECT_EQ(particles, pContext->iVertexProgram);
    EXPECT_EQ(0u, pContext->iFragmentProgram);
}

TEST_F(ProgramCacheGLTest, ReloadShadersDeletesEveryProgramAndEmptiesTheCaches) {
    ASSERT_NE(nullptr, FindVertexProgram(0));
    ASSERT_TRUE(oDevice.CreateGenericFragmentProgram(0x100));
    ASSERT_TRUE(oDevice.CreateSpecialVertexProgram(5));
    GFXDevice::FragmentProgram failed = GFXDevice::FragmentProgram();
    failed.iId = GFXDevice::kFailedProgram;
    oDevice.aSpecialFragmentPrograms.Add(3, failed);
    // Ids are copied first, since the reload empties the caches; each of the three holds one
    // program, at index 0.
    const u32 ids[] = {oDevice.aGenericVertexPrograms.GetValueAt(0).iId, oDevice.aGenericFragmentPrograms.GetValueAt(0).iId,
                       oDevice.aSpecialVertexPrograms.GetValueAt(0).iId};
    for (u32 id : ids) EXPECT_TRUE(IsProgram(id));

    // Recording starts after the programs are made and covers the reload alone, so the deletions
    // counted are the reload's own.
    Veltane::Testing::GLRecorder::Install();
    EXPECT_TRUE(oDevice.ReloadShaders());
    // The failed record names no program: only the three live ones are deleted.
    EXPECT_EQ(3u, Veltane::Testing::GLRecorder::GetCallsOf("glDeleteProgramsARB").size());
    Veltane::Testing::GLRecorder::Uninstall();
    for (u32 id : ids) EXPECT_FALSE(IsProgram(id));
    EXPECT_EQ(0u, oDevice.aGenericVertexPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.aGenericFragmentPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.aSpecialVertexPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.aSpecialFragmentPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.aGenericLinkedPrograms.GetCount());
    EXPECT_EQ(0u, oDevice.aSpecialLinkedPrograms.GetCount());
    // The next draw compiles again.
    EXPECT_NE(nullptr, FindVertexProgram(0));
}

TEST_F(ProgramCacheGLTest, LinkedProgramsAndOtherBackEndsAreRefused) {
    // The key has the fragment identifier in its upper 32 bits and the vertex identifier in the
    // lower; both halves compile singly elsewhere, yet the linked form is refused.
    EXPECT_FALSE(oDevice.CreateGenericLinkedProgram(u64(0x100) << 32));
    EXPECT_FALSE(oDevice.CreateSpecialLinkedProgram(u64(42) << 32 | 5));
    EXPECT_FALSE(oDevice.DestroyLinkedProgram(1));
    // For each of these driver values the direct compiles, the creations and the destructions must
    // all return false.
    for (u32 driver : {0u, 2u, 3u, 4u, 5u, 6u, 9u}) {
        oDevice.eDriver = driver;
        GFXDevice::VertexProgram vertex = GFXDevice::VertexProgram();
        GFXDevice::FragmentProgram fragment = GFXDevice::FragmentProgram();
        EXPECT_FALSE(oDevice.CompileVertexProgram(vertex, "!!ARBvp1.0\nEND")) << driver;
        EXPECT_FALSE(oDevice.CompileFragmentProgram(fragment, "!!ARBfp1.0\nEND")) << driver;
        EXPECT_FALSE(oDevice.CreateGenericVertexProgram(0)) << driver;
        EXPECT_FALSE(oDevice.CreateGenericFragmentProgram(0x100)) << driver;
        EXPECT_FALSE(oDevice.CreateSpecialVertexProgram(4)) << driver;
        EXPECT_FALSE(oDevice.CreateSpecialFragmentProgram(0)) << driver;
        EXPECT_FALSE(oDevice.DestroyVertexProgram(1)) << driver;
        EXPECT_FALSE(oDevice.DestroyFragmentProgram(1)) << driver;
    }
    // Put back before TearDown, whose ReloadShaders runs on this same device.
    oDevice.eDriver = GFXDevice::kDriverGL;
    EXPECT_EQ(0u, oDevice.aGenericVertexPrograms.GetCount());
}

}  // namespace

namespace {

TEST_F(ProgramCacheGLTest, EverySpecialProgramCompilesButTheHeaderOnlyOnes) {
    oDevice.oCaps.bTextureRectangle = true;
    Veltane::Testing::LogCapture log;
    for (u32 number = 0; number <= 5; ++number)
        EXPECT_TRUE(oDevice.CreateSpecialVertexProgram(number)) << number << "\n"
                                                                << oDevice.GenSpecialProgramString_ARBVP(number);
    for (u32 number = 0; number <= 45; ++number) {
        const char* text = oDevice.GenSpecialProgramString_ARBFP(number);
        ASSERT_TRUE(text && *text) << number;
        // A text that stops after its header lacks the closing END the ARB grammar demands, so the
        // expected result can be read off the text itself.
        const bool headerOnly = std::strcmp(text, "!!ARBfp1.0\n") == 0;
        EXPECT_EQ(!headerOnly, oDevice.CreateSpecialFragmentProgram(number)) << number << "\n" << text;
    }
    // The header-only ones warn once and are remembered as failed.
    const size_t warnings = CountStartingWith(log, "Fragment Program Compilation error (");
    EXPECT_EQ(5u, warnings);
    for (u32 number : {26u, 27u, 28u, 37u, 39u}) {
        // The failed record answers the repeated request, which is why the warning count taken
        // above still holds further down.
        EXPECT_FALSE(oDevice.CreateSpecialFragmentProgram(number));
        EXPECT_EQ(GFXDevice::kFailedProgram, oDevice.aSpecialFragmentPrograms.Get(number)->iId);
    }
    EXPECT_FALSE(oDevice.SetupSpecialLinkedProgram(5, 26));
    EXPECT_EQ(0u, pContext->iFragmentProgram);
    EXPECT_EQ(warnings, CountStartingWith(log, "Fragment Program Compilation error ("));
    EXPECT_TRUE(oDevice.SetupSpecialLinkedProgram(5, 42));
    EXPECT_EQ(oDevice.aSpecialFragmentPrograms.Get(42)->iId, pContext->iFragmentProgram);

    // Each creation reports what the driver made of the program.
    char line[160];
    const GFXDevice::VertexProgram* vertex = oDevice.aSpecialVertexPrograms.Get(3);
    // The vertex line starts with the GL id, unlike the fragment line; number 3 prints as
    // 0x00000003.
    std::snprintf(line, sizeof(line), "Created special vertex program %d : %#.8x (Ins:%d, Par:%d, Tmp:%d)",
                  vertex->iId, 3, vertex->iInstructions, vertex->iParameters, vertex->iTemporaries);
    EXPECT_LE(0, log.Find(line)) << line;
    const GFXDevice::FragmentProgram* fragment = oDevice.aSpecialFragmentPrograms.Get(41);
    std::snprintf(line, sizeof(line),
                  "Created special fragment program : %#.8x (ALUIns:%d, TEXIns:%d, TEXInd:%d, Par:%d, Att:%d, Tmp:%d)",
                  41, fragment->iAluInstructions, fragment->iTexInstructions, fragment->iTexIndirections,
                  fragment->iParameters, fragment->iAttributes, fragment->iTemporaries);
    EXPECT_LE(0, log.Find(line)) << line;
    EXPECT_EQ(4, fragment->iTexInstructions);
}

}  // namespace
