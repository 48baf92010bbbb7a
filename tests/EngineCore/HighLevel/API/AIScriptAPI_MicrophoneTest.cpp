/*
 * Drives the microphone script package with short Lua snippets and compares what the scripts read
 * back with the state of the sound device beneath. A scripted capture source stands in for real
 * input, so chosen samples and refused rates give exact results. Settings such as rate, width and
 * quality outlive a snippet, because they sit on the device, while the diffusion list belongs to
 * the harness game's local user. Within a test the steps therefore build on each other, and their
 * order matters.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Microphone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Sound/CaptureTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;

namespace MicrophonePackageTest {

// The harness game on the OpenAL device (null driver) with a scripted microphone.
class MicrophonePackage : public ::testing::Test {
protected:
    // Each probe call in the snippet becomes one string, its arguments joined by ", ", so a probe
    // of three values is matched as a single element. The probes are taken out on return, which
    // keeps one snippet's results out of the next. A failing script is reported with the log but
    // does not stop the test.
    std::vector<std::string> Run(const std::string& text) {
        EXPECT_TRUE(oHarness.RunOnObject(text)) << text << "\n" << oHarness.oLog.All();
        return oHarness.TakeProbes();
    }
    SNDDevice& Device() { return oWorld.oDevice; }

    // Declared before the harness, so the device is constructed first and destroyed last, and the
    // harness lives entirely within its lifetime.
    CaptureTest::CaptureWorld oWorld;
    Harness oHarness;
};

}  // namespace MicrophonePackageTest

using MicrophonePackageTest::MicrophonePackage;

TEST_F(MicrophonePackage, RowsRatesWidthsAndQuality) {
    const char* names[] = {"setRate", "enable", "getActivityLevel", "enableSpectrumAnalyzer", "setSpectrumWidth",
                           "getSpectrumWidth", "getSpectrumLevels", "setRecordingQuality", "startRecordingAsMusic",
                           "stopRecording", "startDiffusion", "stopDiffusion", "addUserToDiffusionList",
                           "removeUserFromDiffusionList", "isUserInDiffusionList", "emptyDiffusionList",
                           "getDiffusionListUserCount", "getDiffusionListUserIDAt"};
    // An assertion rather than an expectation, since the loop below indexes 18 rows of the table.
    ASSERT_EQ(oAIScriptAPI_Microphone.GetFunctionsCount(), 18u);
    EXPECT_EQ(oAIScriptAPI_Microphone.GetConstantsCount(), 0u);
    for (u32 i = 0; i < 18; ++i) {
        const ScriptAPIFunctionDesc& row = AIScriptAPI_Microphone::aTheFunctions[i];
        EXPECT_STREQ(row.pName, names[i]);
        EXPECT_STREQ(row.pReturns, "");
        EXPECT_STREQ(row.pHelp, "");
        EXPECT_EQ(row.iFlag, 0u);
    }
    ASSERT_TRUE(oWorld.bStarted);
    // A requested rate is mapped onto a supported one: 30000 gives 22050, not 44100. The value -1
    // ends at the same 44100 as the oversized 100000, not at the lowest rate.
    const struct {
        const char* sRate;
        unsigned int iRate;
    } rates[] = {{"30000", 22050}, {"7999", 5000}, {"100000", 44100}, {"-1", 44100}};
    for (const auto& c : rates) {
        Run(std::string("microphone.setRate(") + c.sRate + ")");
        EXPECT_EQ(Device().GetAudioCaptureFrequency(), c.iRate) << c.sRate;
    }
    // Widths: the nearest power of two (ties lower, 0 gives 2), at most 256; beyond 2^31 the search still ends.
    const struct {
        const char* sWidth;
        const char* sRead;
    } widths[] = {{"0", "2"}, {"3", "2"}, {"7", "8"}, {"1000", "256"}, {"6", "4"}, {"-1", "256"}, {"3e9", "256"}};
    // The width is read back in the same snippet, so the probe shows the value kept, not the one
    // asked for. For instance 6 lies two away from both 4 and 8 and reads 4, while 7 is nearer to
    // 8.
    for (const auto& c : widths) {
        EXPECT_THAT(Run(std::string("microphone.setSpectrumWidth(") + c.sWidth + ") probe(microphone.getSpectrumWidth())"),
                    ElementsAre(c.sRead))
            << c.sWidth;
    }
    // Quality is clamped to the range 0 to 1: 2 becomes 1, -1 becomes 0, and 0.25 passes
    // unchanged. All three are exact in a float, so plain equality is enough.
    Run("microphone.setRecordingQuality(2)");
    EXPECT_EQ(Device().GetRecordingQuality(), 1.0f);
    Run("microphone.setRecordingQuality(-1)");
    EXPECT_EQ(Device().GetRecordingQuality(), 0.0f);
    Run("microphone.setRecordingQuality(0.25)");
    EXPECT_EQ(Device().GetRecordingQuality(), 0.25f);
}

TEST_F(MicrophonePackage, CaptureLevelsAndRecordings) {
    ASSERT_TRUE(oWorld.bStarted);
    // With 11025 Hz refused, enable must still answer true by opening at another rate.
    oWorld.oCapture.aRefused = {11025};
    EXPECT_THAT(Run("probe(microphone.enable(true))"), ElementsAre("true"));
    EXPECT_EQ(Device().GetAudioCaptureFrequency(), 44100u) << "the first fallback that opens";
    // The level is the largest magnitude, sign dropped, over full scale: 16384 / 32768 = 0.5. An
    // average of these three samples would be far lower.
    oWorld.Capture({100, -16384, 5});
    EXPECT_THAT(Run("probe(microphone.getActivityLevel())"), ElementsAre("0.5"));

    // Levels: false and nothing appended while the analyser is off; a set per call once on.
    EXPECT_THAT(Run("local t = ai.set('tTable') probe(microphone.getSpectrumLevels(t), table.getSize(t))"),
                ElementsAre("false, 0"));
    EXPECT_THAT(Run("microphone.setSpectrumWidth(4) probe(microphone.enableSpectrumAnalyzer(true))"),
                ElementsAre("true"));
    // Lua evaluates the arguments left to right, so getSize runs after two successful calls and
    // sees 2 x 4 = 8 entries: levels are appended, not replaced. A nil table is answered with
    // false.
    EXPECT_THAT(Run("local t = ai.set('tTable') probe(microphone.getSpectrumLevels(t), microphone.getSpectrumLevels(t), "
                    "table.getSize(t), microphone.getSpectrumLevels(nil))"),
                ElementsAre("true, true, 8, false"));

    // One recording at a time: a music during a diffusion is refused, stopDiffusion ends it.
    EXPECT_THAT(Run("probe(microphone.startDiffusion(), microphone.startRecordingAsMusic('take'), "
                    "microphone.startDiffusion())"),
                ElementsAre("true, false, false"));
    // The two refused starts must leave the running diffusion as it was.
    EXPECT_TRUE(Device().IsRecordingForStream());
    Run("microphone.stopDiffusion()");
    EXPECT_FALSE(Device().IsRecording());
    // The same call that was refused above now succeeds, so the refusal came from the recording in
    // progress and not from the name.
    EXPECT_THAT(Run("probe(microphone.startRecordingAsMusic('take'))"), ElementsAre("true"));
    Run("microphone.stopRecording()");
    EXPECT_FALSE(Device().IsRecording());
    EXPECT_THAT(Run("probe(microphone.enable(false), microphone.enableSpectrumAnalyzer(false))"),
                ElementsAre("true, true"));
    EXPECT_FALSE(oWorld.oCapture.bOpen);
}

TEST_F(MicrophonePackage, TheLocalUsersDiffusionList) {
    // Adding 5 twice answers true both times but stores it once, hence a count of 2 after three
    // calls.
    EXPECT_THAT(Run("probe(microphone.addUserToDiffusionList(5), microphone.addUserToDiffusionList(5), "
                    "microphone.addUserToDiffusionList(9), microphone.getDiffusionListUserCount())"),
                ElementsAre("true, true, true, 2"));
    // Indices start at 0 and follow the order of adding. Index 2 equals the count and is already
    // out of range, so it gives nil, as does -1.
    EXPECT_THAT(Run("probe(microphone.getDiffusionListUserIDAt(0), microphone.getDiffusionListUserIDAt(1), "
                    "microphone.getDiffusionListUserIDAt(2), microphone.getDiffusionListUserIDAt(-1))"),
                ElementsAre("5, 9, nil, nil"));
    // Removing 77, which was never added, is harmless: only 5 goes and 9 stays.
    EXPECT_THAT(Run("microphone.removeUserFromDiffusionList(5) microphone.removeUserFromDiffusionList(77) "
                    "probe(microphone.isUserInDiffusionList(5), microphone.isUserInDiffusionList(9), "
                    "microphone.getDiffusionListUserCount())"),
                ElementsAre("false, true, 1"));
    EXPECT_THAT(Run("microphone.emptyDiffusionList() probe(microphone.getDiffusionListUserCount())"),
                ElementsAre("0"));
    // Without a local user the list functions give their neutral results.
    oHarness.pGame->iCurrentPlayerID = 999;
    // The list was emptied just before, so 0, nil and false would also come from an empty list.
    // The false from addUserToDiffusionList is what shows that no user was found.
    EXPECT_THAT(Run("probe(microphone.addUserToDiffusionList(5), microphone.getDiffusionListUserCount(), "
                    "microphone.getDiffusionListUserIDAt(0), microphone.isUserInDiffusionList(5))"),
                ElementsAre("false, 0, nil, false"));
    oHarness.pGame->iCurrentPlayerID = Harness::kLocalUserID;
}
