/*
 * Runs music script functions from a model's handler and checks both the scene's sound manager and
 * the calls that reach a recording back end. A play request first makes a music pending, and the
 * manager's frames then carry the cross-fade forward, so the tests step frames by hand between a
 * request and its result. Recorded calls are drained between steps, so that each check sees just
 * what its own request caused. The table of functions is also compared text by text with the
 * expected names, arguments, help and flags.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Music.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Scene/SceneMusicTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;

namespace MusicPackageTest {

// s the harness scene, in every handler.
const char kMusicLocals[] = "local s = object.getScene(ai.getLinkedObject()) ";

// The harness scene referencing the musics "a", "b" and "c" (indices 0 to 2), its volume settled at 1, with the
// object also running the model a/b/m, whose handler runs the test's Lua text: names a script gives are then
// looked for under a/b when a function takes them relative to the model.
class MusicPackage : public ::testing::Test {
protected:
    // Each music is released once added, because the manager holds its own reference. The volume
    // is set with no fade and one frame is run, so that it has settled before a test starts. The
    // handler merely forwards to the global __m_run, which lets Run swap the script without
    // building the model again.
    void SetUp() override {
        pManager = oHarness.pScene->pSoundManager;
        for (const char* name : {"a", "b", "c"}) {
            SNDMusic* music = oWorld.Music(name);
            pManager->AddReferencedMusic(music);
            music->Release();
        }
        pManager->SetMusicVolume(1.0f, 0.0f);
        pManager->RunOneFrame(0.0f);
        AIModel* m = oModels.Model("a/b/m");
        AIStackTest::Models::HandlerScript(
            m, "onRun", AIStackTest::Models::Member(m, "_Handler_onRun", "function m.onRun() return __m_run() end"));
        pM = oHarness.pObject->GetAIController()->AddAIInstance(m);
    }
    // Clears the manager while the fixture's members still exist, as their destructors run only
    // after this.
    void TearDown() override { pManager->Clear(); }

    // Works in two steps: a command defines the global __m_run with the test's text, then the
    // model's handler calls it. Going through the handler is what makes a/b/m the running model
    // during the call. The newline before "end" keeps a Lua line comment at the end of the text
    // from swallowing it.
    std::vector<std::string> Run(const std::string& text) {
        EXPECT_TRUE(oHarness.RunCommand("__m_run = function() " + std::string(kMusicLocals) + text + "\nend")) << text;
        EXPECT_TRUE(pM->CallHandler("onRun", 0, nullptr)) << text << "\n" << oHarness.oLog.All();
        return oHarness.TakeProbes();
    }
    // Returns the back end calls recorded since the last time and empties the record, so a bare
    // Calls() is used to discard what a setup step caused.
    std::vector<std::string> Calls() { return oWorld.Calls(); }
    SNDMusic* Music(u32 index) const { return pManager->GetReferencedMusicAt(index); }

    // Comes before the harness so that it is constructed first and destroyed after it.
    SceneMusicTest::MusicWorld oWorld;
    Harness oHarness;
    AIStackTest::Models oModels;
    SceneSoundManager* pManager = nullptr;
    AIInstance* pM = nullptr;
};

}  // namespace MusicPackageTest

using MusicPackageTest::MusicPackage;

TEST_F(MusicPackage, RowsAndHelpTexts) {
    struct Row {
        const char* sName;
        const char* sReturns;
        const char* sArguments;
        const char* sHelp;
        u32 iFlag;
    };
    const Row rows[] = {
        {"play", "", "hScene, nMusicIndex, nFadeTime",
         "Call this function to play the music linked to the scene, which index is specified.\n"
         "Only one music can be played at a time.",
         0},
        {"pause", "", "hScene, nFadeTime", "Call this function to pause the currently playing music.", 1},
        {"stop", "", "hScene, nFadeTime", "Call this function to stop the currently playing music.", 0},
        {"setVolume", "", "hScene, nVolume, nFadeTime",
         "Call this function to set the playback volume of the currently playing music.", 0},
        {"getPlaybackProgress", "nValue", "hScene",
         "Call this function to get the playback progress of the currently playing music. The value is between 0 "
         "and 1.",
         0},
        {"playAdditional", "bOK", "hScene, nMusicName, nFadeTime",
         "Call this function to play the music that is not linked to the scene.\n"
         "Only one music can be played at a time.",
         0},
        {"enableSpectrumAnalyzer", "", "hScene, bEnable",
         "Call this function to enable the spectrum analyzer for music playback.", 1},
        {"getSpectrumLevel", "nValue", "hScene, nFrequency",
         "Call this function to enable the spectrum analyzer magnitude, given a frequency value.", 1},
    };
    // Must hold before the loop, which indexes eight rows, and before the check of the entry that
    // follows them.
    ASSERT_EQ(oAIScriptAPI_Music.GetFunctionsCount(), 8u);
    EXPECT_EQ(oAIScriptAPI_Music.GetConstantsCount(), 0u);
    EXPECT_STREQ(oAIScriptAPI_Music.GetName(), "music");
    for (u32 i = 0; i < 8; ++i) {
        const ScriptAPIFunctionDesc& row = AIScriptAPI_Music::aTheFunctions[i];
        EXPECT_STREQ(row.pName, rows[i].sName);
        EXPECT_STREQ(row.pReturns, rows[i].sReturns) << rows[i].sName;
        EXPECT_STREQ(row.pArguments, rows[i].sArguments) << rows[i].sName;
        EXPECT_STREQ(row.pHelp, rows[i].sHelp) << rows[i].sName;
        EXPECT_EQ(row.iFlag, rows[i].iFlag) << rows[i].sName;
    }
    // The row after the last function has a null name and ends the table.
    EXPECT_EQ(AIScriptAPI_Music::aTheFunctions[8].pName, nullptr);
}

TEST_F(MusicPackage, PlayStopAndIndicesPastTheCount) {
    Run("music.play(s, 0, 2)");
    EXPECT_THAT(Calls(), ElementsAre("Play 0 0 loop"));
    EXPECT_EQ(pManager->pNextMusic, Music(0));
    EXPECT_FLOAT_EQ(pManager->fCrossFadeTime, 2.0f);
    // Puts the fade a quarter of the way, 0.5 s of 2 s, so that a restart by the next request
    // would show.
    pManager->RunOneFrame(0.5f);
    Calls();
    Run("music.play(s, 0, 7)");
    EXPECT_THAT(Calls(), ElementsAre()) << "the pending music is not restarted";
    // Time and elapsed time stay at 2 and 0.5. A restarted fade would read 7 and 0.
    EXPECT_FLOAT_EQ(pManager->fCrossFadeTime, 2.0f);
    EXPECT_FLOAT_EQ(pManager->fCrossFadeElapsedTime, 0.5f);

    // play with an index past the count (and -1, which reads 4294967295) fades out as stop does.
    for (const char* request : {"music.play(s, 99, 1)", "music.play(s, -1, 1)", "music.stop(s, 1)"}) {
        // Each round begins by making music 1 current with no fade. The frames that follow let the
        // change finish, so the request under test has a current music to fade out.
        Run("music.play(s, 1, 0)");
        pManager->RunOneFrame(0.0f);
        pManager->RunOneFrame(0.0f);
        Calls();
        Run(request);
        EXPECT_EQ(pManager->pNextMusic, nullptr) << request;
        // The music stays current while it fades out; only the pending one is null at this point.
        EXPECT_EQ(pManager->GetCurrentMusic(), Music(1)) << request;
        EXPECT_FLOAT_EQ(pManager->fCrossFadeTime, 1.0f) << request;
        // This frame spans the whole 1 s fade, and after the zero-length one that follows no music
        // is current.
        pManager->RunOneFrame(1.0f);
        pManager->RunOneFrame(0.0f);
        EXPECT_EQ(pManager->GetCurrentMusic(), nullptr) << request;
    }

    // A bad handle changes nothing.
    Calls();
    // Four kinds of wrong handle: nil, an object's handle in place of a scene's, a number and a
    // string.
    Run("music.play(nil, 0, 1) music.play(ai.getLinkedObject(), 0, 1) music.stop(42, 1) music.setVolume('s', 0, 0)");
    EXPECT_THAT(Calls(), ElementsAre());
    EXPECT_EQ(pManager->pNextMusic, nullptr);

    // Without a fade the new volume is in force after the next frame, whatever that frame's
    // length.
    Run("music.setVolume(s, 0.25, 0)");
    pManager->RunOneFrame(0.1f);
    EXPECT_FLOAT_EQ(pManager->GetMusicVolume(), 0.25f);
    // With a fade the request stores a target and a duration for later frames to work through.
    Run("music.setVolume(s, 0.75, 2)");
    EXPECT_FLOAT_EQ(pManager->fMusicVolumeTarget, 0.75f);
    EXPECT_FLOAT_EQ(pManager->fMusicVolumeFadeTime, 2.0f);
}

TEST_F(MusicPackage, PlayAdditionalTakesTheNameAsItIs) {
    oWorld.oWorld.WriteMusic("Theme", "OggS Theme");
    // A music named with folders lives under those folders' own resources root.
    ResourceTestSupport::WriteFile(oWorld.oWorld.sWork + "a/b/Resources/Musics/Other.mus", "OggS Other");
    // Leaves music 0 pending, so that the failed lookups below have something they could wrongly
    // replace.
    Run("music.play(s, 0, 0)");
    pManager->RunOneFrame(0.0f);
    Calls();

    EXPECT_THAT(Run("probe(music.playAdditional(s, 'Missing', 1))"), ElementsAre("false"));
    EXPECT_THAT(Calls(), ElementsAre()) << "nothing changes";
    EXPECT_EQ(pManager->pNextMusic, Music(0));
    // Under the running model a/b a relative lookup would find a/b/Other; the name is taken as it stands.
    EXPECT_THAT(Run("probe(music.playAdditional(s, 'Other', 1))"), ElementsAre("false"));
    // A failed lookup must return before the manager is touched, so music 0 is still pending.
    EXPECT_EQ(pManager->pNextMusic, Music(0));

    EXPECT_THAT(Run("probe(music.playAdditional(s, 'Theme', 0.5))"), ElementsAre("true"));
    EXPECT_THAT(Calls(), ElementsAre("Play 1 0 loop"));
    // Stops the test here on null, since the next lines dereference the pointer.
    ASSERT_NE(pManager->pNextMusic, nullptr);
    EXPECT_STREQ(pManager->pNextMusic->GetName().CStr(), "Theme");
    EXPECT_EQ(pManager->pNextMusic->GetRefCount(), 1u) << "the manager's own reference; the factory's was released";
    EXPECT_FLOAT_EQ(pManager->fCrossFadeTime, 0.5f);

    // With its folders spelled out, the file that 'Other' alone did not reach is found, and the
    // music keeps the full path as its name.
    EXPECT_THAT(Run("probe(music.playAdditional(s, 'a/b/Other', 1))"), ElementsAre("true"));
    EXPECT_STREQ(pManager->pNextMusic->GetName().CStr(), "a/b/Other");

    // "" and a value that is no string fade out, and are true.
    for (const char* name : {"''", "nil", "{}"}) {
        // Makes Theme pending again in each round, because the call under test has just cleared it
        // in the round before. Its own back end calls are then discarded, so the single call
        // counted below is the stop.
        Run("music.playAdditional(s, 'Theme', 0)");
        Calls();
        EXPECT_THAT(Run(std::string("probe(music.playAdditional(s, ") + name + ", 2))"), ElementsAre("true")) << name;
        EXPECT_EQ(pManager->pNextMusic, nullptr) << name;
        EXPECT_FLOAT_EQ(pManager->fCrossFadeTime, 2.0f) << name;
        EXPECT_EQ(Calls().size(), 1u) << name << ": the pending music is stopped";
    }
    // An invalid scene answers false whatever the name is, so the true of a fade-out needs a valid
    // scene handle.
    EXPECT_THAT(Run("probe(music.playAdditional(nil, 'Theme', 1), music.playAdditional(42, '', 1))"),
                ElementsAre("false, false"));
    EXPECT_EQ(pManager->pNextMusic, nullptr);
}

TEST_F(MusicPackage, ProgressPauseAndTheSpectrum) {
    EXPECT_THAT(Run("probe(music.getPlaybackProgress(s), music.getPlaybackProgress(nil))"), ElementsAre("0, 0"))
        << "no current music";
    Run("music.play(s, 2, 0)");
    pManager->RunOneFrame(0.0f);
    ASSERT_EQ(pManager->GetCurrentMusic(), Music(2));
    // The cases below rest on this length, as it is what the cursor is divided by.
    ASSERT_FLOAT_EQ(Music(2)->GetLength(), 2.0f) << "what the recording back end reports";
    struct Case {
        float fCursor;
        const char* sProgress;
    };
    // Progress is cursor over length, clamped to 0 to 1: 0.5 / 2 = 0.25, while 5 / 2 = 2.5 becomes
    // 1 and -1 becomes 0. NaN compares false with every number, so it has a case of its own and
    // must read 0.
    const Case cases[] = {{0.5f, "0.25"}, {2.0f, "1"}, {5.0f, "1"}, {-1.0f, "0"}, {std::nanf(""), "0"}};
    for (const Case& c : cases) {
        oWorld.oBackEnd.fStreamCursor = c.fCursor;
        EXPECT_THAT(Run("probe(music.getPlaybackProgress(s))"), ElementsAre(c.sProgress)) << c.fCursor;
    }

    // Drops earlier log lines so that the count covers this one script.
    oHarness.oLog.Lines().clear();
    Run("music.pause(s, 1) music.pause(s, 1) music.pause(nil, 1) music.pause(ai.getLinkedObject(), 1)");
    // Four calls but two warnings: the handle is checked first, so nil and the object's handle log
    // nothing, and the warning is repeated for each valid call.
    EXPECT_EQ(oHarness.oLog.Count("W music.pause : not yet implemented"), 2) << oHarness.oLog.All();
    EXPECT_EQ(pManager->GetCurrentMusic(), Music(2)) << "pause changes nothing";

    // The level reads 0 both before and after the analyser is enabled. The two probe calls give
    // two separate strings, one for each state.
    EXPECT_THAT(Run("probe(music.getSpectrumLevel(s, 0), music.getSpectrumLevel(s, 440)) "
                    "music.enableSpectrumAnalyzer(s, true) "
                    "probe(music.getSpectrumLevel(s, 0), music.getSpectrumLevel(s, 440), music.getSpectrumLevel(nil, 1))"),
                ElementsAre("0, 0", "0, 0, 0"));
}
