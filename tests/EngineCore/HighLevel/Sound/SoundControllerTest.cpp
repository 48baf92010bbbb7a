/*
 * Drives a sound controller against a recording back end and checks the exact text of the device
 * calls it makes. A test builds a world, calls the controller, then compares what Take returns.
 * Take also empties the record, so an expectation covers just the calls since the previous Take.
 * Channel numbers start at 8 and rise by one with each started sound, which makes the expected
 * numbers predictable. The last two tests check the saved bytes and the resource search instead of
 * device calls.
 */
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundControllerTestSupport.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "tests/EngineCore/LowLevel/Core/FileTestSupport.h"

using namespace Veltane::EngineCore;

namespace SoundControllerTest {

// The channel world with an object owning a controller that holds the bank.
struct ControllerWorld : ChannelWorld {
    // The ChannelWorld base is built first, so pBank and the started device already exist here.
    ControllerWorld() {
        pObject = ObjectTest::NewObject(0, 1);
        pObject->CreateSoundController();
        pController = pObject->pSoundController;
        pController->SetSoundBank(pBank);
        pObject->oTransform.translation = Vector3(1, 2, 3);
    }
    // Runs before the base destructor, so the object is released while the bank reference and the
    // device are still there.
    ~ControllerWorld() { pObject->Release(); }
    Object* pObject;
    SoundController* pController;
};

// Naming the type lets an expected list be written as Calls({...}). The parentheses keep its
// commas from splitting the EXPECT_EQ macro's arguments.
typedef std::vector<std::string> Calls;

}  // namespace SoundControllerTest

using namespace SoundControllerTest;

TEST(SoundControllerTest, PlayStartsOnceAndResumesAPausedIndexWithTheNewSettings) {
    ControllerWorld w;
    SoundController& c = *w.pController;
    c.PlaySound(3, 0.5f, false, 7.0f);
    EXPECT_EQ(w.oBackEnd.Take(), Calls({"PlaySound 8 volume 0.5 loop 0 rolloff 0 reference 1 unplaced"}))
        << "attenuation off: rolloff 0, reference 1, no position";
    // The volume and loop differ from the first call, so the empty record also shows that a
    // playing sound does not take new settings.
    c.PlaySound(3, 0.9f, true, 7.0f);
    EXPECT_EQ(w.oBackEnd.Take(), Calls()) << "a playing index is not restarted";
    EXPECT_TRUE(c.IsSoundPlaying(3));
    c.PauseSound(3);
    EXPECT_TRUE(c.IsSoundPaused(3));
    c.EnableDistanceAttenuation(true);
    // Drops the pause and anything recorded while attenuation was switched on, leaving only what
    // the next play asks for.
    w.oBackEnd.Take();
    // The paused sound keeps channel 8: a fresh start would have been recorded as PlaySound 9.
    c.PlaySound(3, 0.25f, true, 7.0f);
    EXPECT_EQ(w.oBackEnd.Take(), Calls({"Resume 8", "Volume 8 0.25", "Looping 8 1", "Position 8 1,2,3"}));
    // Indices the bank has no sound for, or beyond its limit, do nothing.
    for (u32 index : {1u, 4u, 4000000000u}) {
        c.PlaySound(index, 1.0f, false, 0.0f);
        c.StopSound(index);
        c.PauseSound(index);
        EXPECT_FALSE(c.IsSoundPlaying(index));
    }
    EXPECT_EQ(w.oBackEnd.Take(), Calls());
}

TEST(SoundControllerTest, AttenuatedSoundsFollowTheObject) {
    ControllerWorld w;
    SoundController& c = *w.pController;
    c.EnableDistanceAttenuation(true);
    c.SetAttenuationRolloffFactor(0.5f);
    c.SetAttenuationReferenceDistance(4.0f);
    c.PlaySound(0, 1.0f, true, 0.0f);
    EXPECT_EQ(w.oBackEnd.Take(), Calls({"PlaySound 8 volume 1 loop 1 rolloff 0.5 reference 4 at 1,2,3"}));
    w.pObject->oTransform.translation = Vector3(5, 6, 7);
    // The translation is written straight into the transform, so the controller is told of the
    // move by hand.
    c.OnObjectUpdate();
    EXPECT_EQ(w.oBackEnd.Take(), Calls({"Position 8 5,6,7"}));
    c.EnableDistanceAttenuation(false);
    c.OnObjectUpdate();
    EXPECT_EQ(w.oBackEnd.Take(), Calls()) << "unplaced sounds stay where they are";
    c.Reinit();
    EXPECT_EQ(w.oBackEnd.Take(), Calls({"Stop 8"}));
    EXPECT_EQ(c.GetChannel(0), -1);
}

TEST(SoundControllerTest, TheFrameForgetsEndedChannelsAndStopsPausedOnesItForgets) {
    ControllerWorld w;
    SoundController& c = *w.pController;
    c.PlaySound(0, 1.0f, false, 0.0f);  // channel 8
    c.PlaySound(3, 1.0f, true, 0.0f);   // channel 9, looping
    c.PauseSound(0);
    c.PauseSound(3);
    w.oBackEnd.Take();
    // In the back end, pausing clears bPlaying, but a channel with bLoop set still reports that it
    // is playing. So channel 9 looks alive while paused and channel 8 looks ended, although both
    // were paused the same way.
    c.RunOneFrame(0.016f);
    // The paused looping sound keeps its channel; the paused one-shot is stopped before it is forgotten.
    EXPECT_EQ(w.oBackEnd.Take(), Calls({"Stop 8"}));
    EXPECT_EQ(c.GetChannel(0), -1);
    EXPECT_EQ(c.GetChannel(3), 9);
    c.ResumeSound(0);
    EXPECT_EQ(w.oBackEnd.Take(), Calls()) << "the resume of a forgotten sound does nothing";
    c.PlaySound(0, 1.0f, false, 0.0f);
    // Channel 10, because 8 and 9 were already handed out and numbers are not reused.
    EXPECT_EQ(w.oBackEnd.Take(), Calls({"PlaySound 10 volume 1 loop 0 rolloff 0 reference 1 unplaced"}))
        << "play starts it anew";
    // A sound that ended by itself is forgotten too.
    w.oBackEnd.aChannels[10].bPlaying = false;
    c.RunOneFrame(0.016f);
    // Nothing is recorded: unlike the paused one-shot, a sound that has ended gets no stop call.
    EXPECT_EQ(w.oBackEnd.Take(), Calls());
    EXPECT_EQ(c.GetChannel(0), -1);
}

TEST(SoundControllerTest, SectionNamesTheBankUnderThePack) {
    ControllerWorld w;
    struct Case {
        const char* pName;
        bool bWithBank;
        std::string sBytes;  // S, L, name
    };
    // S counts the bytes after itself: 4 for a lone zero L, and 8 for L = 4 plus the four letters
    // of "bank". The explicit string lengths are needed because the bytes contain zeros.
    const Case cases[] = {
        {"without bank", false, std::string("\x04\0\0\0\0\0\0\0", 8)},
        {"with bank", true, std::string("\x08\0\0\0\x04\0\0\0bank", 12)},
    };
    for (const Case& c : cases) {
        SoundController controller;
        if (c.bWithBank) controller.SetSoundBank(w.pBank);
        FileTest::MemoryFile file(true);
        ASSERT_TRUE(controller.Save(file)) << c.pName;
        const Buffer& bytes = file.GetStream();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()), c.sBytes) << c.pName;
    }
    // Loading asks the factory for the bank under the kernel's pack name.
    ResourceTestSupport::WriteFile(w.sWork + "pk/Resources/SoundBanks/bank.snb",
                                   std::string("\x03\0\0\0QmX\x02\0\0\0\0", 12));
    Kernel::GetInstance()->PushPackName(String("pk/"));
    FileTest::MemoryFile in(true);
    in.Load(cases[1].sBytes);
    SoundController loaded;
    // EXPECT rather than ASSERT, which would leave the test on failure and skip the PopPackName
    // below. The pack name would then stay pushed on the shared kernel.
    EXPECT_TRUE(loaded.Load(in));
    Kernel::GetInstance()->PopPackName();
    ASSERT_NE(loaded.pSoundBank, nullptr);
    // The section holds only "bank"; the "pk/" prefix comes from the pack name pushed during the
    // load.
    EXPECT_STREQ(loaded.pSoundBank->GetName().CStr(), "pk/bank");
}

TEST(SoundControllerTest, SearchesReachTheBankAndItsSounds) {
    ControllerWorld w;
    struct Case {
        Resource::Type iFilter;
        std::vector<std::string> aNames;
    };
    const Case cases[] = {
        {Resource::kTypeSoundBank, {"bank"}},
        {Resource::kTypeSound, {"zero", "three"}},
        {Resource::kTypeAll, {"bank", "zero", "three"}},
        {Resource::kTypeMusic, {}},
    };
    for (const Case& c : cases) {
        Array<ResourceRef, 0> references;
        // The return value tells whether anything matched, so it must be false exactly when the
        // expected list is empty.
        EXPECT_EQ(w.pController->SearchReferencedResources(c.iFilter, references, false), !c.aNames.empty());
        std::vector<std::string> names;
        for (u32 i = 0; i < references.GetCount(); ++i) names.push_back(references[i].oName.CStr());
        // The comparison is ordered: the bank comes before its sounds, and the sounds follow by
        // index, 0 then 3.
        EXPECT_EQ(names, c.aNames) << "type " << c.iFilter;
    }
}
