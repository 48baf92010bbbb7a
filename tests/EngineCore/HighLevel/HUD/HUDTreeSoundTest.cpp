/*
 * Checks how the HUD tree ties a sound ID of its bank to one device channel, through the slot
 * array aSoundChannels, where -1 stands for no channel. The table tests drive a tree against a
 * recording device, then compare the text of the calls that reached it, the slot left behind and
 * the progress read through that slot. The last test plays a generated WAV file on a real
 * SNDDevice instead, because there the answer about a paused channel comes from the sound library.
 * That device has to be registered in the kernel and started before the tree plays anything.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/EngineCore/HighLevel/HUD/HUDSoundTestSupport.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"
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

TEST(HUDTreeSound, EachSoundKeepsOneChannelThroughPlaysPausesStopsFramesAndBankChanges) {
    struct Case {
        const char* sWhat;
        std::function<void(SoundTree&)> fAct;
        std::vector<std::string> aCalls;  // what reached the device
        u32 iSoundID;                     // the sound whose slot is looked at after
        s32 iSlot;
        float fProgress;                  // its playback progress after (the channel's is set to 0.5)
    } cases[] = {
        {"two plays: one channel, the second changes nothing",
         [](SoundTree& t) {
             t.pTree->PlaySound(1, 0.25f, true);
             t.pTree->PlaySound(1, 0.75f, false);
         },
         {"PlaySound 8 0.25 loop 0.5 nowhere 0 1 0"}, 1, 8, 0.5f},
        {"pause then play before the frame: resumed with the new volume and looping",
         [](SoundTree& t) {
             // The pause leaves channel 8 in the slot, so the second play finds it, resumes it and
             // then sends the new volume 0.75 and the new looping mode. A second PlaySound line
             // here would mean that the slot had been lost.
             t.pTree->PlaySound(1, 0.25f, true);
             t.pTree->PauseSound(1);
             t.pTree->PlaySound(1, 0.75f, false);
         },
         {"PlaySound 8 0.25 loop 0.5 nowhere 0 1 0", "Pause 8", "Resume 8", "Volume 8 0.75", "Looping 8 once"}, 1, 8,
         0.5f},
        {"a paused sound keeps its slot over frames and resumes",
         [](SoundTree& t) {
             t.pTree->PlaySound(0, 1.0f, false);
             t.pTree->PauseSound(0);
             t.pTree->RunOneFrame(0.0f);
             t.pTree->RunOneFrame(0.0f);
             t.pTree->ResumeSound(0);
             // The second pause checks that a resume leaves the sound in a state that can be
             // paused again. The play after the frame must still find channel 8 and resume it, not
             // start channel 9.
             t.pTree->PauseSound(0);
             t.pTree->RunOneFrame(0.0f);
             t.pTree->PlaySound(0, 0.5f, true);
         },
         {"PlaySound 8 1 once 0.5 nowhere 0 1 0", "Pause 8", "Resume 8", "Pause 8", "Resume 8", "Volume 8 0.5",
          "Looping 8 loop"},
         0, 8, 0.5f},
        {"stop frees the slot: the next play starts a new channel",
         [](SoundTree& t) {
             t.pTree->PlaySound(1, 1.0f, false);
             t.pTree->SetSoundVolume(1, 0.5f);
             t.pTree->StopSound(1);
             // The slot is -1 by now, so this pause must not reach the device: the expected calls
             // go straight from Stop 8 to the play on channel 9.
             t.pTree->PauseSound(1);
             t.pTree->PlaySound(1, 1.0f, false);
         },
         {"PlaySound 8 1 once 0.5 nowhere 0 1 0", "Volume 8 0.5", "Stop 8", "PlaySound 9 1 once 0.5 nowhere 0 1 0"},
         1, 9, 0.5f},
        {"an ended sound is forgotten by the next frame only",
         [](SoundTree& t) {
             t.pTree->PlaySound(0, 1.0f, false);
             // The 0.5 makes the check below meaningful: the slot still points at the ended
             // channel until a frame runs, so the progress is read from it. After the frame the
             // slot is -1, the progress is 0 and the resume sends nothing.
             t.oSound.oBackEnd.aChannels[8].fProgress = 0.5f;
             t.oSound.oBackEnd.End(8);
             EXPECT_FLOAT_EQ(t.pTree->GetSoundPlaybackProgress(0), 0.5f) << "not before the frame";
             t.pTree->RunOneFrame(0.0f);
             t.pTree->ResumeSound(0);
         },
         {"PlaySound 8 1 once 0.5 nowhere 0 1 0"}, 0, -1, 0.0f},
        {"a looping sound is never taken for ended",
         [](SoundTree& t) {
             t.pTree->PlaySound(3, 1.0f, true);
             t.pTree->RunOneFrame(0.0f);
         },
         {"PlaySound 8 1 loop 0.5 nowhere 0 1 0"}, 3, 8, 0.5f},
        {"without a bank the slots and the sounds stay; nothing else happens",
         [](SoundTree& t) {
             t.pTree->PlaySound(3, 1.0f, true);
             // From here until the bank is back, the stop and the pause reach no channel and the
             // progress reads 0. The frames leave slot 3 at 8 even after the channel has ended,
             // which the slot check after the act confirms.
             t.pTree->SetSoundBank(nullptr);
             t.pTree->PlaySound(0, 1.0f, false);
             t.pTree->StopSound(3);
             t.pTree->PauseSound(3);
             EXPECT_EQ(t.pTree->GetSoundPlaybackProgress(3), 0.0f);
             t.pTree->RunOneFrame(0.0f);
             t.oSound.oBackEnd.End(8);
             t.pTree->RunOneFrame(0.0f);
             t.pTree->SetSoundBank(t.oSound.pBank);
         },
         {"PlaySound 8 1 loop 0.5 nowhere 0 1 0"}, 3, 8, 0.5f},
        {"a reset keeps the slots and the sounds; later calls do nothing until a bank comes",
         [](SoundTree& t) {
             t.pTree->PlaySound(3, 1.0f, true);
             t.pTree->Reset();
             t.pTree->StopSound(3);
             t.pTree->PlaySound(1, 1.0f, false);
             t.pTree->SetSoundBank(t.oSound.pBank);
             // This volume change proves that the slot survived the reset: once a bank is set it
             // reaches channel 8, although the stop and the play before it had no effect.
             t.pTree->SetSoundVolume(3, 0.5f);
         },
         {"PlaySound 8 1 loop 0.5 nowhere 0 1 0", "Volume 8 0.5"}, 3, 8, 0.5f},
    };
    for (const Case& c : cases) {
        SoundTree t;
        c.fAct(t);
        EXPECT_EQ(t.Calls(), c.aCalls) << c.sWhat;
        // The slot array grows only on use, so its length has to be checked before the slot is
        // read. A failure ends the whole test, and the remaining cases do not run.
        ASSERT_GT(t.pTree->aSoundChannels.GetCount(), c.iSoundID) << c.sWhat;
        EXPECT_EQ(t.pTree->aSoundChannels[c.iSoundID], c.iSlot) << c.sWhat;
        // Gives each recorded channel the same progress, so that a live slot reads 0.5 and an
        // emptied one 0. That tells the two apart without depending on what the case did to the
        // channel.
        for (auto& channel : t.oSound.oBackEnd.aChannels) channel.second.fProgress = 0.5f;
        EXPECT_FLOAT_EQ(t.pTree->GetSoundPlaybackProgress(c.iSoundID), c.fProgress) << c.sWhat;
    }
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
        // A new tree for each case starts with no slots, so the counts are not affected by the
        // case before. The bank is shared, and the recorder of t is read once after the loop to
        // show that no case reached the device.
        HUDTest::TreeFixture fresh;
        fresh.pTree->SetSoundBank(t.oSound.pBank);
        fresh.pTree->PlaySound(c.iSoundID, 1.0f, false);
        EXPECT_EQ(fresh.pTree->aSoundChannels.GetCount(), c.iSlotsAfterPlay) << c.sWhat;
        // Pause, volume and stop check the ID against the limit only, so the gap at 2 grows the
        // array to 2 + 1 = 3 slots, while 4 and 0xFFFFFFFF leave it empty.
        fresh.pTree->PauseSound(c.iSoundID);
        fresh.pTree->SetSoundVolume(c.iSoundID, 1.0f);
        fresh.pTree->StopSound(c.iSoundID);
        EXPECT_EQ(fresh.pTree->aSoundChannels.GetCount(), c.iSlotsAfterPause) << c.sWhat;
        EXPECT_EQ(fresh.pTree->GetSoundPlaybackProgress(c.iSoundID), 0.0f) << c.sWhat;
    }
    EXPECT_THAT(t.Calls(), IsEmpty());
}

TEST(HUDTreeSound, ThePlaySoundCommandPlaysOnceAtTheByteVolume) {
    SoundTree t;
    HUDAction* action = t.pTree->CreateAction("a");
    action->BeginCommand(HUDAction::kCommandTypePlaySound);
    action->PushCommandArgument(3.0f);
    // The command takes its volume as a byte value: 51 / 255 = 0.2, which is the volume expected
    // at the device.
    action->PushCommandArgument(51.0f);
    action->EndCommand();
    t.pTree->CallAction(action);
    t.pTree->RunOneFrame(0.0f);
    EXPECT_THAT(t.Calls(), ElementsAre("PlaySound 8 0.2 once 0.5 nowhere 0 1 0"));
}

// A mono 16-bit WAV image of `samples` samples at 8 kHz: long enough to be caught playing, paused and resumed.
std::string SoundFile(u32 samples) {
    std::string out = "RIFF";
    // Writes the low byte first whatever the byte order of the machine, as WAV requires: 8000 is
    // 0x1F40 and becomes 40 1F 00 00.
    auto put = [&out](u32 value) {
        for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xFF);
    };
    // The RIFF size counts what follows this field: 4 bytes of WAVE, 24 of the format chunk, 8 of
    // the data header and 2 per sample. For 80000 samples that is 160036.
    put(36 + samples * 2);
    out += "WAVEfmt ";
    put(16);
    out += std::string("\x01\x00\x01\x00", 4);
    put(8000);
    put(16000);
    out += std::string("\x02\x00\x10\x00", 4);
    out += "data";
    put(samples * 2);
    // The length 2 is needed because both literals begin with a zero byte. Without it the string
    // would end there and no sample data would be added.
    for (u32 i = 0; i < samples; ++i) out += std::string(i % 2 ? "\x00\x10" : "\x00\xF0", 2);
    return out;
}

// A work folder, a resource factory and the sound device started on the library's null driver, in the kernel.
struct LibraryWorld {
    LibraryWorld() {
        // The last argument 0 keeps a driver already chosen in the environment. The variable has
        // to be set before Init, which starts the library.
        setenv("ALSOFT_DRIVERS", "null", 0);
        sWork = oFolder / "work/";
        Kernel* kernel = Kernel::GetInstance();
        kernel->SetWorkPath(String(sWork.c_str()));
        kernel->pResourceFactory = &oFactory;
        kernel->pSNDDevice = &oDevice;
        // The result is kept for the test to assert on, since a fatal assertion cannot be used in
        // a constructor.
        bStarted = oDevice.Init();
    }
    ~LibraryWorld() {
        if (pBank) pBank->Release();
        // The converter thread is joined before the device shuts down, and the kernel pointers are
        // cleared only after both, so they stay valid while the two are still winding down.
        oDevice.oConverterThread.StopAndWait();
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pSNDDevice = nullptr;
        kernel->pResourceFactory = nullptr;
        kernel->SetWorkPath(String());
    }
    ResourceTestSupport::TempFolder oFolder;
    std::string sWork;
    ResourceFactory oFactory;
    SNDDevice oDevice;
    SoundBank* pBank = nullptr;
    bool bStarted;
};

TEST(HUDTreeSound, OnTheLibrarysNullDriverAPausedSoundKeepsItsChannelOverFramesAndResumes) {
    // The library reports a paused source that does not loop as not playing: the frame must not take it for ended.
    LibraryWorld w;
    ASSERT_TRUE(w.bStarted) << "the sound library did not start on its null driver";
    ASSERT_TRUE(ResourceTestSupport::WriteFile(w.sWork + "Resources/Sounds/beep.snd", SoundFile(80000)));
    SNDSound* sound = static_cast<SNDSound*>(w.oFactory.GetResource(Resource::kTypeSound, String("beep")));
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(SoundBank::Create(w.pBank));
    w.pBank->SetSound(2, sound);
    sound->Release();
    SNDDevice& device = w.oDevice;

    // Declared after w and therefore destroyed before it, so the tree goes while the bank and the
    // device it uses still exist.
    HUDTest::TreeFixture t;
    t.pTree->SetSoundBank(w.pBank);
    t.pTree->PlaySound(2, 1.0f, false);
    const s32 channel = t.pTree->aSoundChannels[2];
    ASSERT_GE(channel, 0);
    EXPECT_TRUE(device.IsChannelPlaying(channel));
    t.pTree->PauseSound(2);
    EXPECT_TRUE(device.IsChannelPaused(channel));
    EXPECT_FALSE(device.IsChannelPlaying(channel)) << "what the frame's pass is told";
    t.pTree->RunOneFrame(0.0f);
    t.pTree->RunOneFrame(0.0f);
    EXPECT_EQ(t.pTree->aSoundChannels[2], channel) << "the paused sound keeps its channel";
    t.pTree->ResumeSound(2);
    EXPECT_FALSE(device.IsChannelPaused(channel));
    EXPECT_TRUE(device.IsChannelPlaying(channel));
    t.pTree->RunOneFrame(0.0f);
    EXPECT_EQ(t.pTree->aSoundChannels[2], channel);
    t.pTree->StopSound(2);
    EXPECT_FALSE(device.IsChannelPlaying(channel));
    EXPECT_EQ(t.pTree->aSoundChannels[2], -1);
}

}  // namespace
