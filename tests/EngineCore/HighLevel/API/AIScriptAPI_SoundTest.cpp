/*
 * Runs Lua text against a harness object and checks what the sound functions return and which
 * calls reach a recording sound back end. The fixture gives the object a controller and a bank,
 * Run executes the text and hands back the probed values, and Calls takes the back-end calls made
 * since it was last asked. Sound state carries over from one Run to the next within a test, so the
 * steps of a test depend on their order.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Sound.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include "EngineCore/HighLevel/Sound/SoundControllerTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;

namespace {

// h the harness object and s its scene, in every handler.
const char kSoundLocals[] = "local h = ai.getLinkedObject() local s = object.getScene(h) ";

// The harness object, with a sound controller holding the channel world's bank of "zero" at 0 and "three" at 3.
class SoundPackage : public ::testing::Test {
protected:
    void SetUp() override {
        oHarness.pObject->CreateSoundController();
        oHarness.pObject->pSoundController->SetSoundBank(oWorld.pBank);
    }
    // A failing script is reported but does not end the test. The locals are declared anew for
    // each call, since a Lua local ends with its chunk.
    std::vector<std::string> Run(const std::string& text) {
        EXPECT_TRUE(oHarness.RunOnObject(kSoundLocals + text)) << text;
        return oHarness.TakeProbes();
    }
    std::vector<std::string> Calls() { return oWorld.oBackEnd.Take(); }

    // Members are destroyed in reverse order, so oHarness goes first, while the world whose bank
    // its controller was given still exists.
    SoundControllerTest::ChannelWorld oWorld;
    Harness oHarness;
};

}  // namespace

TEST_F(SoundPackage, RowsPlayAndTheDeprecatedPlaySound) {
    ASSERT_EQ(AIScriptAPI_Sound::kFunctionsCount, 15u);
    const char* names[] = {"play", "pause", "resume", "stop", "setVolume", "setPitch", "isPlaying", "isPaused",
                           "getPlaybackProgress", "setPlaybackProgress", "getName", "enableSpatialization",
                           "setSpatializationRolloffFactor", "setSpatializationReferenceDistance", "playSound"};
    for (u32 i = 0; i < 15; ++i) {
        const ScriptAPIFunctionDesc& row = AIScriptAPI_Sound::aTheFunctions[i];
        EXPECT_STREQ(row.pName, names[i]);
        EXPECT_EQ(row.iFlag, i == 14 ? 1u : 0u) << names[i];
        EXPECT_STREQ(row.pHelp, i == 14 ? "Deprecated..." : "") << names[i];
    }
    // An entry with a null name ends the table, one past the 15 counted rows.
    EXPECT_EQ(AIScriptAPI_Sound::aTheFunctions[15].pName, nullptr);

    Run("sound.playSound(h, 3)");
    EXPECT_EQ(Calls(), std::vector<std::string>({"PlaySound 8 volume 1 loop 0 rolloff 0 reference 1 unplaced"}));
    EXPECT_THAT(Run("probe(sound.isPlaying(h, 3), sound.isPaused(h, 3))"), ElementsAre("true, false"));
    // Playing a paused sound resumes it and then applies the new volume and looping; no second
    // PlaySound appears.
    Run("sound.pause(h, 3) sound.play(h, 3, 0.5, true, 2)");
    EXPECT_EQ(Calls(), std::vector<std::string>({"Pause 8", "Resume 8", "Volume 8 0.5", "Looping 8 1"}));
    // The index equal to the bank's sound count holds no sound.
    Run("sound.play(h, 2, 1, false, 0)");
    EXPECT_EQ(Calls(), std::vector<std::string>());
    EXPECT_THAT(Run("probe(sound.isPlaying(h, 2))"), ElementsAre("false"));
    // The spatialization settings make no back-end call of their own. They show up in the next
    // PlaySound, as rolloff 3, reference 9 and a position where the first play was unplaced.
    Run("sound.enableSpatialization(h, true) sound.setSpatializationRolloffFactor(h, 3) "
        "sound.setSpatializationReferenceDistance(h, 9) sound.stop(h, 3) sound.play(h, 0, 1, false, 0)");
    SoundController& controller = *oHarness.pObject->pSoundController;
    EXPECT_TRUE(controller.IsDistanceAttenuationEnabled());
    EXPECT_EQ(Calls(), std::vector<std::string>({"Stop 8", "PlaySound 9 volume 1 loop 0 rolloff 3 reference 9 at 0,0,0"}));
}

TEST_F(SoundPackage, FailuresGiveEmptyNamesAndHandlesAreCheckedByType) {
    EXPECT_THAT(Run("probe(sound.getName(h, 3), sound.getName(h, 0))"), ElementsAre("'three', 'zero'"));
    // No sound at the index, the scene's handle, nothing, and an object without bank: "" every time.
    EXPECT_THAT(Run("probe(sound.getName(h, 1), sound.getName(s, 3), sound.getName(nil, 3), sound.getName(h, 99))"),
                ElementsAre("'', '', '', ''"));
    Run("sound.play(s, 3, 1, false, 0) sound.playSound(s, 0) sound.playSound(42, 0)");
    EXPECT_EQ(Calls(), std::vector<std::string>()) << "a scene handle is no object";
    EXPECT_THAT(Run("probe(sound.isPlaying(s, 3), sound.isPaused(s, 3), sound.getPlaybackProgress(s, 3))"),
                ElementsAre("false, false, 0"));
    // First the controller stays without a bank, then it goes too. This order matters because the
    // bank is removed through the controller.
    oHarness.pObject->pSoundController->SetSoundBank(nullptr);
    EXPECT_THAT(Run("sound.play(h, 3, 1, false, 0) probe(sound.getName(h, 3), sound.isPlaying(h, 3))"),
                ElementsAre("'', false"));
    oHarness.pObject->DestroySoundController();
    EXPECT_THAT(Run("probe(sound.getName(h, 3))"), ElementsAre("''"));
}
