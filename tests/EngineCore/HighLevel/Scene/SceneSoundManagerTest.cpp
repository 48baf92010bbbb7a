/*
 * Checks how a scene's sound manager starts, cross-fades and stops its music, mostly by comparing
 * the calls that reach a test back end with expected text. A Player ties one manager to a
 * MusicWorld; a test makes a request, runs frames of a chosen length and reads the calls. Reading
 * the calls also empties the record, so a check sees what happened since the last read, and set-up
 * calls have to be read away first. Later tests put several managers on one channel, run the
 * volume fade by itself, and take the list of musics through saving, loading, searching and
 * removal.
 */
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneMusicTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"

using namespace Veltane::EngineCore;
using ResourceTestSupport::LogRecorder;
using SceneMusicTest::MusicWorld;
using ::testing::ElementsAre;

namespace SceneSoundManagerTest {

// Holds one entry per recorded call, or one per frame when it comes from Player::Frames.
typedef std::vector<std::string> Calls;

// A manager with the referenced musics "a" (index 0) and "b" (index 1) and its volume settled at 1.
struct Player {
    Player() {
        SNDMusic* a = oWorld.Music("a");
        SNDMusic* b = oWorld.Music("b");
        oManager.AddReferencedMusic(a);
        oManager.AddReferencedMusic(b);
        // The manager's list took its own reference to each music when it was added, so the
        // creator's can go and both musics stay alive.
        a->Release();
        b->Release();
        // A new volume takes effect when a frame runs, even with a fade time of 0. Without the
        // frame of 0 s below, the volume would still be at its starting value 0, and the channel
        // volumes the tests expect would not come out.
        oManager.SetMusicVolume(1.0f, 0.0f);
        oManager.RunOneFrame(0.0f);
    }
    // The pointer comes without a reference for the caller, and an index past the count gives
    // null.
    SNDMusic* Music(u32 index) const { return oManager.GetReferencedMusicAt(index); }
    // Runs `count` frames of `dt` seconds and returns the calls of each, joined by "; ".
    Calls Frames(int count, float dt) {
        // The calls are read after each frame, so an entry belongs to one frame. Two volumes sent
        // in one frame give "Volume 0 0.5; Volume 1 0.5"; a frame that sends nothing gives an
        // empty string, which keeps positions in step with frame numbers.
        Calls frames;
        for (int i = 0; i < count; ++i) {
            oManager.RunOneFrame(dt);
            std::string joined;
            for (const std::string& call : oWorld.Calls()) joined += (joined.empty() ? "" : "; ") + call;
            frames.push_back(joined);
        }
        return frames;
    }
    // Makes music `index` current on a new channel, at the music volume.
    void PlayNow(u32 index) {
        // With a cross-fade time of 0 the first frame ends the transition and makes the music
        // current, and the second sends the music volume to its channel, so both are needed. The
        // read at the end throws these calls away.
        oManager.SetNextMusic(index, 0.0f);
        oManager.RunOneFrame(0.0f);
        oManager.RunOneFrame(0.0f);
        oWorld.Calls();
    }

    // Declared before the manager, so it is constructed first and destroyed last: the manager's
    // destructor may still stop channels, and the world must be there to receive it.
    MusicWorld oWorld;
    SceneSoundManager oManager;
};

}  // namespace SceneSoundManagerTest

using SceneSoundManagerTest::Calls;
using SceneSoundManagerTest::Player;

// Runs each row on a new Player. A frame sends volumes for the time that passed before it, and the
// transition ends in the frame that finds its time used up. Over 2 s in steps of 0.5 s, music 0
// gets 0, 0.25, 0.5 and 0.75; the fifth frame just ends the transition, and the sixth sends 1.
TEST(SceneSoundManagerTest, TransitionsFrameByFrame) {
    struct Case {
        const char* sName;
        std::function<void(Player&)> fSetUp;     // what happened before: calls made then are not checked
        std::function<void(Player&)> fRequest;   // the request whose calls are checked
        // The number after Play, Stop or Volume is the channel, not the music's index: music 1
        // requested from idle shows up as "Play 0 0 loop".
        Calls oRequestCalls;
        float fFrameTime;
        Calls oFrames;                           // the calls of each following frame
        int iCurrent;                            // the referenced music current at the end, -1 none
        int iCurrentChannel;
    };
    // Cross-fade times of 0 and of NaN both end in the first frame. NaN needs its own row because
    // ordered comparisons with it are false, so a test for "time is up" could go unmet for good
    // and leave the transition hanging.
    const Case cases[] = {
        {"idle, music 0 over 2 s", [](Player&) {}, [](Player& p) { p.oManager.SetNextMusic(0, 2.0f); },
         {"Play 0 0 loop"}, 0.5f,
         {"Volume 0 0", "Volume 0 0.25", "Volume 0 0.5", "Volume 0 0.75", "", "Volume 0 1", "Volume 0 1"}, 0, 0},
        {"fade out over 1 s, then idle", [](Player& p) { p.PlayNow(0); },
         [](Player& p) { p.oManager.SetNextMusic(SceneSoundManager::kNoMusicIndex, 1.0f); }, {}, 0.25f,
         {"Volume 0 1", "Volume 0 0.75", "Volume 0 0.5", "Volume 0 0.25", "Stop 0", "", ""}, -1, -1},
        {"an index past the count fades out as well", [](Player& p) { p.PlayNow(0); },
         [](Player& p) { p.oManager.SetNextMusic(2, 0.5f); }, {}, 0.25f, {"Volume 0 1", "Volume 0 0.5", "Stop 0", ""},
         -1, -1},
        {"the pending index again changes nothing",
         [](Player& p) {
             // One frame of 0.5 s brings the 1 s cross-fade half way. The repeated request's 5 s
             // is ignored, so the next frames go on with 0.5 and 0.75 and the third stops channel
             // 0; a restart would begin at 0 again.
             p.PlayNow(0);
             p.oManager.SetNextMusic(1, 1.0f);
             p.oManager.RunOneFrame(0.5f);
         },
         [](Player& p) { p.oManager.SetNextMusic(1, 5.0f); }, {}, 0.25f,
         {"Volume 0 0.5; Volume 1 0.5", "Volume 0 0.25; Volume 1 0.75", "Stop 0", "Volume 1 1"}, 1, 1},
        {"the current music while another is pending: faded in again on a new channel",
         [](Player& p) {
             // Music 0 still sounds on channel 0 when it is asked for again, so for a while it
             // plays on two channels. Channel 1 is stopped at once and a new fade of 0.5 s begins:
             // channel 0 starts from 1 and falls while channel 2 rises from 0.
             p.PlayNow(0);
             p.oManager.SetNextMusic(1, 1.0f);
             p.oManager.RunOneFrame(0.5f);
         },
         [](Player& p) { p.oManager.SetNextMusicAdditional(p.Music(0), 0.5f); }, {"Stop 1", "Play 2 0 loop"}, 0.25f,
         {"Volume 0 1; Volume 2 0", "Volume 0 0.5; Volume 2 0.5", "Stop 0", "Volume 2 1"}, 0, 2},
        {"the current music with nothing pending changes nothing", [](Player& p) { p.PlayNow(0); },
         [](Player& p) { p.oManager.SetNextMusicAdditional(p.Music(0), 1.0f); }, {}, 0.25f, {"Volume 0 1"}, 0, 0},
        {"a device that cannot play: the transition still ends",
         [](Player& p) {
             // Music 0 has to start before the refusal is switched on, or there would be nothing
             // to fade out. The new music becomes current with channel -1, so no volume is sent
             // for it and the last frame is empty.
             p.PlayNow(0);
             p.oWorld.oBackEnd.bRefuse = true;
         },
         [](Player& p) { p.oManager.SetNextMusic(1, 0.5f); }, {"Play -1 0 loop"}, 0.25f,
         {"Volume 0 1", "Volume 0 0.5", "Stop 0", ""}, 1, -1},
        {"a cross-fade time of 0 ends in the first frame", [](Player& p) { p.PlayNow(0); },
         [](Player& p) { p.oManager.SetNextMusic(1, 0.0f); }, {"Play 1 0 loop"}, 0.1f, {"Stop 0", "Volume 1 1"}, 1, 1},
        {"a cross-fade time that is not a number ends as well", [](Player&) {},
         [](Player& p) { p.oManager.SetNextMusic(1, std::nanf("")); }, {"Play 0 0 loop"}, 0.1f, {"", "Volume 0 1"}, 1,
         0},
        // Musics that play on the channel of their stream (as OpenAL's do): the current music asked for again is
        // restarted on its own channel, which goes on at the music volume.
        {"a channel shared by the current and the next music keeps playing",
         [](Player& p) {
             // Here the next channel is the current one, 0. Channel 1 is stopped, but channel 0
             // must be neither faded nor stopped: both frames send it 1, where an ordinary 0.5 s
             // fade would send 1 and then 0.5.
             p.oWorld.oBackEnd.bChannelPerMusic = true;
             p.PlayNow(0);
             p.oManager.SetNextMusic(1, 1.0f);
             p.oManager.RunOneFrame(0.5f);
         },
         [](Player& p) { p.oManager.SetNextMusicAdditional(p.Music(0), 0.5f); }, {"Stop 1", "Play 0 0 loop"}, 0.25f,
         {"Volume 0 1", "Volume 0 1"}, 0, 0},
        // The next channel is then the current one: a further request fades that music out instead of cutting it.
        {"a request after the current music was asked for again on its channel fades it out",
         [](Player& p) {
             // The set-up repeats the row above together with its request, so this request starts
             // with next and current channel both 0. It makes no calls itself; the fade then sends
             // 1 and 0.5, and the third frame stops the channel.
             p.oWorld.oBackEnd.bChannelPerMusic = true;
             p.PlayNow(0);
             p.oManager.SetNextMusic(1, 1.0f);
             p.oManager.RunOneFrame(0.5f);
             p.oManager.SetNextMusicAdditional(p.Music(0), 0.5f);
         },
         [](Player& p) { p.oManager.SetNextMusic(SceneSoundManager::kNoMusicIndex, 0.5f); }, {}, 0.25f,
         {"Volume 0 1", "Volume 0 0.5", "Stop 0", ""}, -1, -1},
    };
    for (const Case& c : cases) {
        Player p;
        c.fSetUp(p);
        p.oWorld.Calls();
        c.fRequest(p);
        EXPECT_EQ(p.oWorld.Calls(), c.oRequestCalls) << c.sName;
        // The expected list decides how many frames run, so the two lists have equal length. A
        // trailing empty string in a row is what proves that the manager falls silent.
        EXPECT_EQ(p.Frames(static_cast<int>(c.oFrames.size()), c.fFrameTime), c.oFrames) << c.sName;
        // The -1 for "none" has to be sorted out before the cast, which would turn it into the
        // index 4294967295.
        EXPECT_EQ(p.oManager.GetCurrentMusic(), c.iCurrent < 0 ? nullptr : p.Music(static_cast<u32>(c.iCurrent)))
            << c.sName;
        EXPECT_EQ(p.oManager.iCurrentChannel, c.iCurrentChannel) << c.sName;
        EXPECT_EQ(p.oManager.pNextMusic, p.oManager.GetCurrentMusic()) << c.sName << ": no transition left";
        // Normally no next channel is left. The second form allows for a music asked for again on
        // its own channel, where next and current are the same number.
        EXPECT_TRUE(p.oManager.iNextChannel == -1 || p.oManager.iNextChannel == c.iCurrentChannel) << c.sName;
    }
}

// Two scenes that play the same music share the channel of its stream: the one that leaves it first does not stop
// it under the other, whether it fades out, clears or goes; the last to leave stops it.
TEST(SceneSoundManagerTest, AChannelTwoScenesShareStopsWhenTheLastLeavesIt) {
    Player p;
    p.oWorld.oBackEnd.bChannelPerMusic = true;
    p.PlayNow(0);
    // Makes another scene play music 0 at volume 1 and then drops the calls this caused.
    // SetNextMusicAdditional takes the music itself instead of an index, so the other scene needs
    // no entry in its own list.
    auto playMusic0 = [&p](SceneSoundManager& other) {
        other.SetMusicVolume(1.0f, 0.0f);
        other.SetNextMusicAdditional(p.Music(0), 0.0f);
        other.RunOneFrame(0.0f);
        other.RunOneFrame(0.0f);
        EXPECT_EQ(other.iCurrentChannel, 0) << "the music's own channel";
        p.oWorld.Calls();
    };
    const struct {
        const char* sName;
        std::function<void(SceneSoundManager&)> fLeave;
    } leaves[] = {
        {"fades out", [](SceneSoundManager& other) {
             // A fade time of 0 ends within the one frame below, so the scene has left the channel
             // before the calls are read.
             other.SetNextMusicAdditional(nullptr, 0.0f);
             other.RunOneFrame(0.1f);
         }},
        {"is cleared", [](SceneSoundManager& other) { other.Clear(); }},
        {"is reinitialised", [](SceneSoundManager& other) { other.Reinit(); }},
    };
    for (const auto& leave : leaves) {
        // Made inside the loop, so each way of leaving starts with two scenes on channel 0 and
        // ends with the first one alone.
        SceneSoundManager other;
        playMusic0(other);
        leave.fLeave(other);
        EXPECT_EQ(p.oWorld.Calls(), Calls()) << leave.sName << ": the channel plays on for the first scene";
        // Not being stopped is half of it: the first scene must also still know the channel as its
        // own and go on sending it the volume.
        EXPECT_EQ(p.Frames(1, 0.1f), Calls({"Volume 0 1"})) << leave.sName;
    }
    {
        // The block ends this scene while it is playing, so here the destructor does the leaving.
        // The check has to stand after the block for that reason.
        SceneSoundManager other;
        playMusic0(other);
    }
    EXPECT_EQ(p.oWorld.Calls(), Calls()) << "a scene that goes leaves the channel to the other";
    // The same for the music a scene is fading in.
    p.oManager.SetNextMusic(1, 1.0f);
    {
        SceneSoundManager other;
        // The first scene has music 1 merely pending, on channel 1, so a pending channel must
        // count as in use just as a current one does. One frame is enough to make the music
        // current in the second scene.
        other.SetNextMusicAdditional(p.Music(1), 0.0f);
        other.RunOneFrame(0.0f);
        EXPECT_EQ(other.iCurrentChannel, 1);
        p.oWorld.Calls();
        other.Clear();
        EXPECT_EQ(p.oWorld.Calls(), Calls()) << "the music the first scene fades in plays on";
    }
    // Music 0 is current and music 1 pending, so asking for music 0 drops channel 1. This time the
    // stop does go out, which shows that the second scene's hold on the channel ended with its
    // Clear.
    p.oManager.SetNextMusic(0, 0.0f);
    EXPECT_EQ(p.oWorld.Calls(), Calls({"Stop 1", "Play 0 0 loop"})) << "back to music 0 alone, which plays on";
    // The first scene leaves while the second still plays; then the second, the last, stops the channel.
    SceneSoundManager other;
    playMusic0(other);
    p.oManager.Clear();
    EXPECT_EQ(p.oWorld.Calls(), Calls()) << "the second scene still plays it";
    other.SetNextMusicAdditional(nullptr, 0.0f);
    other.RunOneFrame(0.1f);
    EXPECT_EQ(p.oWorld.Calls(), Calls({"Stop 0"})) << "the last scene on the channel stops it";
}

// Scenes that share a music's channel go in every order (the first made, the last made, one between others), each
// while others still play it: none stops it under the others, and once they are all gone the first scene, alone
// again, stops it when it leaves. A manager left linked after it went would be read once freed.
TEST(SceneSoundManagerTest, ScenesThatShareAChannelGoInAnyOrder) {
    Player p;
    p.oWorld.oBackEnd.bChannelPerMusic = true;
    // next_permutation visits all 3! = 6 orders only when it starts from the sorted one; the loop
    // ends when it returns false.
    std::vector<int> order = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::PrintToString(order));
        // Each round ends with the first scene idle and channel 0 stopped, so the music has to be
        // started again.
        p.PlayNow(0);
        std::vector<SceneSoundManager*> others;
        for (int i = 0; i < 3; ++i) {
            // Created with new because local variables would be destroyed in one fixed order, and
            // this test has to choose the order itself.
            others.push_back(new SceneSoundManager);
            others.back()->SetNextMusicAdditional(p.Music(0), 0.0f);
            others.back()->RunOneFrame(0.0f);
            others.back()->RunOneFrame(0.0f);
            EXPECT_EQ(others.back()->iCurrentChannel, 0);
        }
        p.oWorld.Calls();
        for (int gone : order) {
            delete others[static_cast<size_t>(gone)];
            EXPECT_EQ(p.oWorld.Calls(), Calls()) << "scene " << gone << " goes while others play the channel";
        }
        p.oManager.SetNextMusic(SceneSoundManager::kNoMusicIndex, 0.0f);
        p.oManager.RunOneFrame(0.1f);
        EXPECT_EQ(p.oWorld.Calls(), Calls({"Stop 0"})) << "the last scene on the channel stops it";
    } while (std::next_permutation(order.begin(), order.end()));
}

// Both calls come in the middle of a cross-fade, with channel 0 current and channel 1 pending, so
// two channels must be stopped. Clear empties the list of musics as well, while Reinit keeps it
// and puts the volume and fade times back to their defaults.
TEST(SceneSoundManagerTest, ReinitAndClearStopTheChannelsTheyForget) {
    for (bool clear : {false, true}) {
        Player p;
        p.PlayNow(0);
        p.oManager.SetNextMusic(1, 1.0f);
        p.oWorld.Calls();
        SNDMusic* a = p.Music(0);
        // This reference keeps the music alive after Clear gives up the manager's two, so its
        // count can still be read. It is taken before the starting count is noted, which leaves
        // the manager's own references as the whole difference.
        a->AddRef();
        const u32 references = a->GetRefCount();
        if (clear) {
            p.oManager.Clear();
            EXPECT_EQ(p.oManager.GetReferencedMusicCount(), 0u);
            EXPECT_EQ(a->GetRefCount(), references - 2) << "the list's and the current music's references";
        } else {
            p.oManager.Reinit();
            EXPECT_EQ(p.oManager.GetReferencedMusicCount(), 2u) << "the scene's musics stay";
            EXPECT_EQ(a->GetRefCount(), references - 1) << "the current music's reference";
        }
        a->Release();
        EXPECT_THAT(p.oWorld.Calls(), ElementsAre("Stop 0", "Stop 1")) << (clear ? "Clear" : "Reinit");
        EXPECT_EQ(p.oManager.GetCurrentMusic(), nullptr);
        EXPECT_EQ(p.oManager.pNextMusic, nullptr);
        EXPECT_EQ(p.oManager.iCurrentChannel, -1);
        EXPECT_EQ(p.oManager.iNextChannel, -1);
        if (!clear) {
            EXPECT_FLOAT_EQ(p.oManager.GetMusicVolume(), 0.0f) << "the defaults again";
            EXPECT_FLOAT_EQ(p.oManager.fMusicVolumeFadeTime, 0.5f);
            EXPECT_FLOAT_EQ(p.oManager.fCrossFadeTime, 0.5f);
        }
        // Nothing remembered reaches the channels a later music gets.
        EXPECT_EQ(p.Frames(1, 0.1f), Calls({""}));
    }
}

// While time is left, a frame moves the volume by its share of the distance to the target; the
// first frame after the time is used up sets the target itself. A new manager goes from 0 to 1 in
// 0.5 s, so 0.1 s adds 0.2.
TEST(SceneSoundManagerTest, VolumeFades) {
    MusicWorld world;
    {
        // From 0 to 1 over the first half second.
        SceneSoundManager manager;
        EXPECT_EQ(manager.GetMusicVolume(), 0.0f);
        for (float expected : {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}) {
            manager.RunOneFrame(0.1f);
            EXPECT_NEAR(manager.GetMusicVolume(), expected, 1e-5f);
        }
        manager.RunOneFrame(0.1f);
        EXPECT_NEAR(manager.GetMusicVolume(), 1.0f, 1e-5f);
    }
    struct Case {
        const char* sName;
        float fTarget, fFadeTime;
        std::vector<float> aFrames;     // frame times
        std::vector<float> aVolumes;    // the volume after each
    };
    // Going from 0 to 3 in 1 s, frames of 0.5 s would reach 1.5 and 3 but are held at 1; the third
    // frame sets 3. Going from 0 to 0.5 in 0.5 s, only 0.1 s is left after the first 0.4 s, yet
    // the next 0.3 s counts in full and gives 0.7, before the last frame sets 0.5.
    const Case cases[] = {
        {"a fade time of 0 sets the target next frame", 0.5f, 0.0f, {0.01f}, {0.5f}},
        {"unclamped with a fade time of 0", 3.0f, 0.0f, {0.01f}, {3.0f}},
        {"below 0 too", -1.0f, 0.0f, {0.01f}, {-1.0f}},
        {"clamped while fading, the target at the end", 3.0f, 1.0f, {0.5f, 0.5f, 0.1f}, {1.0f, 1.0f, 3.0f}},
        {"a frame past the time left passes the target, the next sets it", 0.5f, 0.5f, {0.4f, 0.3f, 0.1f},
         {0.4f, 0.7f, 0.5f}},
        {"linear", 0.5f, 1.0f, {0.25f, 0.25f, 0.25f, 0.25f}, {0.125f, 0.25f, 0.375f, 0.5f}},
    };
    for (const Case& c : cases) {
        SceneSoundManager manager;
        manager.fMusicVolume = 0.0f;
        manager.SetMusicVolume(c.fTarget, c.fFadeTime);
        for (size_t i = 0; i < c.aFrames.size(); ++i) {
            manager.RunOneFrame(c.aFrames[i]);
            EXPECT_NEAR(manager.GetMusicVolume(), c.aVolumes[i], 1e-5f) << c.sName << " frame " << i;
        }
    }
}

TEST(SceneSoundManagerTest, TheSoundRecord) {
    MusicWorld world;
    SNDMusic* intro = world.Music("Intro");
    SNDMusic* imported = SoundResourceTest::NewNamed<SNDMusic>("@@ImPOrT@@Battle");
    SceneSoundManager manager;
    EXPECT_EQ(manager.GetCurrentMusicLength(), 0.0f) << "idle";
    EXPECT_EQ(manager.GetCurrentMusicPlaybackCursor(), 0.0f) << "idle";
    // Noted before the manager sees the music, so later counts show exactly what the managers
    // hold.
    const u32 references = intro->GetRefCount();
    manager.AddReferencedMusic(intro);
    // The repeated music and the null leave no entry, so four calls end in two entries.
    manager.AddReferencedMusic(intro);
    manager.AddReferencedMusic(nullptr);
    manager.AddReferencedMusic(imported);
    EXPECT_EQ(manager.GetReferencedMusicCount(), 2u);
    EXPECT_EQ(intro->GetRefCount(), references + 1) << "one entry, one reference";

    FileTest::MemoryFile file(true);
    ASSERT_TRUE(manager.Save(file));
    // The version is one byte; the count and the name lengths take four bytes each, low byte
    // first, and names have no closing zero. That makes 1 + 4 + 4 + 5 + 4 + 6 = 24 bytes.
    const std::vector<u8> golden = {1, 2, 0, 0, 0, 5, 0, 0, 0, 'I', 'n', 't', 'r', 'o',
                                    6, 0, 0, 0, 'B', 'a', 't', 't', 'l', 'e'};
    EXPECT_EQ(file.Bytes(), golden) << "version 1, the count, the names without the import prefix";

    // Loading through the factory under the kernel's pack name: a missing music is logged and skipped.
    world.oWorld.WriteMusic("Battle", "OggS Battle");
    std::vector<u8> record = {1, 3, 0, 0, 0, 4, 0, 0, 0, 'G', 'o', 'n', 'e', 0, 0, 0, 0};
    // Byte 5 is where the first name's length stands, after version and count, so this appends
    // both saved names. The record now lists "Gone", an empty name, "Intro" and "Battle", hence
    // the count's low byte goes from 3 to 4.
    record.insert(record.end(), golden.begin() + 5, golden.end());
    record[1] = 4;
    FileTest::MemoryFile in(true);
    in.Load(record);
    SceneSoundManager loaded;
    {
        LogRecorder log;
        EXPECT_TRUE(loaded.Load(in));
        EXPECT_TRUE(log.Has("Cannot load Resource 'Gone'"));
    }
    ASSERT_EQ(loaded.GetReferencedMusicCount(), 2u) << "the empty name is skipped, the names after Gone load";
    EXPECT_EQ(loaded.GetReferencedMusicAt(0), intro) << "the registered music";
    EXPECT_STREQ(loaded.GetReferencedMusicAt(1)->GetName().CStr(), "Battle");
    EXPECT_EQ(loaded.GetReferencedMusicAt(2), nullptr);

    // A count beyond the section's bytes (each name takes 4 bytes at least) stops at its end with a logged error.
    struct Overrun {
        const char* sName;
        std::vector<u8> aRecord;
        const char* sLogged;
        u32 iReferenced;
    };
    // Nine bytes follow the count, room for at most 9 / 4 = 2 names. In the first record the name
    // claims 6 characters and 5 follow, so nothing is referenced. In the second, "Intro" is whole
    // and stays referenced although Load returns false.
    const Overrun overruns[] = {
        {"a count far beyond", {1, 0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0, 'I', 'n', 't', 'r', 'o'},
         "lists 4294967295 musics, more than its 9 bytes hold", 0},
        {"one more than 9 bytes hold (2)", {1, 3, 0, 0, 0, 5, 0, 0, 0, 'I', 'n', 't', 'r', 'o'},
         "lists 3 musics, more than its 9 bytes hold", 1},
    };
    for (const Overrun& overrun : overruns) {
        FileTest::MemoryFile in(true);
        in.Load(overrun.aRecord);
        SceneSoundManager bounded;
        LogRecorder log;
        EXPECT_FALSE(bounded.Load(in)) << overrun.sName;
        EXPECT_TRUE(log.Has(overrun.sLogged)) << overrun.sName;
        EXPECT_EQ(bounded.GetReferencedMusicCount(), overrun.iReferenced) << overrun.sName << ": the names that fit";
    }
    SceneSoundManager bounded;
    FileTest::MemoryFile empty(true);
    EXPECT_TRUE(bounded.Load(empty)) << "an empty section references nothing";

    // Each music once; the type filter and the modified-only flag.
    Array<ResourceRef> found;
    // True means that something was added. The second search uses the same array, which already
    // holds both musics, so it returns false and the count stays 2.
    EXPECT_TRUE(manager.SearchReferencedResources(Resource::kTypeAll, found, false));
    EXPECT_FALSE(manager.SearchReferencedResources(Resource::kTypeMusic, found, false));
    ASSERT_EQ(found.GetCount(), 2u);
    EXPECT_EQ(found[0].iType, static_cast<u8>(Resource::kTypeMusic));
    // The search reports the full name with its import prefix, unlike the saved record.
    EXPECT_STREQ(found[1].oName.CStr(), "@@ImPOrT@@Battle");
    Array<ResourceRef> others;
    EXPECT_FALSE(manager.SearchReferencedResources(Resource::kTypeSound, others, false));
    EXPECT_FALSE(manager.SearchReferencedResources(Resource::kTypeMusic, others, true));
    intro->SetFlags(Resource::kFlagModified);
    EXPECT_TRUE(manager.SearchReferencedResources(Resource::kTypeMusic, others, true));
    EXPECT_EQ(others.GetCount(), 1u);

    manager.RemoveReferencedMusic(intro);
    EXPECT_EQ(manager.GetReferencedMusicAt(0), imported);
    // Removing intro moved the imported music to index 0, so index 1 is past the end and this call
    // must change nothing. The next one removes the last entry.
    manager.RemoveReferencedMusicAt(1);
    manager.RemoveReferencedMusicAt(0);
    EXPECT_EQ(manager.GetReferencedMusicCount(), 0u);
    EXPECT_EQ(intro->GetRefCount(), references + 1) << "the loaded manager's reference";
    loaded.Clear();
    EXPECT_EQ(intro->GetRefCount(), references);
    // The creator's references go last, because the counts above are read through these pointers.
    intro->Release();
    imported->Release();
}
