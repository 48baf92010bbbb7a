#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/EngineCore/HighLevel/HUD/HUDSoundTestSupport.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"

namespace {

using namespace Veltane::EngineCore;
using HUDSoundTest::RecordedSound;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A tree with a bank holding sounds 0, 1 and 3 (limit 4, a gap at 2), on the recording sound device.
struct SoundTree : HUDTest::TreeFixture {
    SoundTree() : oSound({0, 1, 3}) { pTree->SetSoundBank(oSound.pBank); }
    std::vector<std::string> Calls() { return oSound.oBackEnd.Take(); }
    RecordedSound oSound;
};

TEST(HUDTreeSound, OneChannelPerSoundResumedWithTheNewVolumeWhenPaused) {
    SoundTree t;
    t.pTree->PlaySound(1, 0.25f, true);
    t.pTree->PlaySound(1, 0.75f, false);
    EXPECT_THAT(t.Calls(), ElementsAre("PlaySound 8 0.25 loop 0.5 nowhere 0 1 0"))
        << "a sound that plays is neither restarted nor changed";
    t.pTree->PauseSound(1);
    t.pTree->RunOneFrame(0.0f);
    t.pTree->PlaySound(1, 0.75f, false);
    EXPECT_THAT(t.Calls(), ElementsAre("Pause 8", "Resume 8", "Volume 8 0.75", "Looping 8 once"))
        << "a paused channel keeps its slot over a frame and is resumed, then given volume and looping";
    t.pTree->SetSoundVolume(1, 0.5f);
    t.pTree->StopSound(1);
    t.pTree->PlaySound(1, 1.0f, false);
    EXPECT_THAT(t.Calls(), ElementsAre("Volume 8 0.5", "Stop 8", "PlaySound 9 1 once 0.5 nowhere 0 1 0"))
        << "stopping frees the slot: the next play takes a new channel";
    t.pTree->PauseSound(1);
    t.pTree->ResumeSound(1);
    EXPECT_THAT(t.Calls(), ElementsAre("Pause 9", "Resume 9"));
}

TEST(HUDTreeSound, AnEndedSoundFreesItsSlotAtTheNextFrame) {
    SoundTree t;
    t.pTree->PlaySound(0, 1.0f, false);
    t.oSound.oBackEnd.aChannels[8].fProgress = 0.5f;
    EXPECT_FLOAT_EQ(t.pTree->GetSoundPlaybackProgress(0), 0.5f);
    t.oSound.oBackEnd.End(8);
    EXPECT_FLOAT_EQ(t.pTree->GetSoundPlaybackProgress(0), 0.5f) << "forgotten only by the frame";
    t.pTree->RunOneFrame(0.0f);
    EXPECT_EQ(t.pTree->aSoundChannels[0], -1);
    EXPECT_EQ(t.pTree->GetSoundPlaybackProgress(0), 0.0f);
    t.Calls();
    t.pTree->ResumeSound(0);
    EXPECT_THAT(t.Calls(), IsEmpty());
}

TEST(HUDTreeSound, IDsBeyondTheBankOrWithoutASoundDoNothing) {
    SoundTree t;
    struct Case {
        const char* sWhat;
        u32 iSoundID;
        u32 iSlotsAfterPlay;  // the slots play leaves
        u32 iSlotsAfterPause;  // the slots pause leaves after it
    } cases[] = {
        {"the limit itself", 4, 0, 0},
        {"far beyond", 0xFFFFFFFFu, 0, 0},
        {"a gap below the limit: play makes no slot, other operations do", 2, 0, 3},
    };
    for (const Case& c : cases) {
        HUDTest::TreeFixture fresh;
        fresh.pTree->SetSoundBank(t.oSound.pBank);
        fresh.pTree->PlaySound(c.iSoundID, 1.0f, false);
        EXPECT_EQ(fresh.pTree->aSoundChannels.GetCount(), c.iSlotsAfterPlay) << c.sWhat;
        fresh.pTree->PauseSound(c.iSoundID);
        fresh.pTree->SetSoundVolume(c.iSoundID, 1.0f);
        fresh.pTree->StopSound(c.iSoundID);
        EXPECT_EQ(fresh.pTree->aSoundChannels.GetCount(), c.iSlotsAfterPause) << c.sWhat;
        EXPECT_EQ(fresh.pTree->GetSoundPlaybackProgress(c.iSoundID), 0.0f) << c.sWhat;
    }
    EXPECT_THAT(t.Calls(), IsEmpty());
}

TEST(HUDTreeSound, WithoutABankNothingPlaysAndTheSlotsStay) {
    SoundTree t;
    t.pTree->PlaySound(3, 1.0f, true);
    t.pTree->SetSoundBank(nullptr);
    t.pTree->PlaySound(0, 1.0f, false);
    t.pTree->StopSound(3);
    EXPECT_EQ(t.pTree->GetSoundPlaybackProgress(3), 0.0f);
    t.pTree->Reset();
    ASSERT_EQ(t.pTree->aSoundChannels.GetCount(), 4u) << "neither clearing the bank nor a reset drops the slots";
    EXPECT_EQ(t.pTree->aSoundChannels[3], 8);
    EXPECT_THAT(t.Calls(), ElementsAre("PlaySound 8 1 loop 0.5 nowhere 0 1 0")) << "the sound goes on";
    t.pTree->SetSoundBank(t.oSound.pBank);
    t.pTree->StopSound(3);
    EXPECT_THAT(t.Calls(), ElementsAre("Stop 8"));
}

TEST(HUDTreeSound, ThePlaySoundCommandPlaysOnceAtTheByteVolume) {
    SoundTree t;
    HUDAction* action = t.pTree->CreateAction("a");
    action->BeginCommand(HUDAction::kCommandTypePlaySound);
    action->PushCommandArgument(3.0f);
    action->PushCommandArgument(51.0f);
    action->EndCommand();
    t.pTree->CallAction(action);
    t.pTree->RunOneFrame(0.0f);
    EXPECT_THAT(t.Calls(), ElementsAre("PlaySound 8 0.2 once 0.5 nowhere 0 1 0"));
}

}  // namespace
