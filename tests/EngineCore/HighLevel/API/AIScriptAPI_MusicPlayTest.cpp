#include "EngineCore/HighLevel/API/AIScriptAPI_Music.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"

#include <AL/al.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lua5.1/lua.hpp>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "EngineCore/LowLevel/Sound/WaveMixTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"
#include "Support/Sound/OggVorbisWriter.h"

using namespace Veltane::EngineCore;

// The mixing clock. OpenAL Soft's wave writer mixes as much sound as its monotonic clock says has played: a machine
// that stops the process for a while would have it mix all of that at once when it goes on, at the gains the fade
// had when it stopped. Once StartTestClock has run (in the test's own child process), CLOCK_MONOTONIC stands still
// for the whole process but for what AdvanceTestClock adds, so the scene, the device and the mixer all follow the
// test's steps. The program's own clock_gettime comes before the C library's, for the libraries it loads too, and
// answers the C library's until a test starts the clock.
namespace MixClock {
namespace {

std::atomic<bool> gOn(false);
std::atomic<long long> gNanoseconds(0);

using ClockGetTime = int (*)(clockid_t, timespec*);
ClockGetTime LibraryClock() {
    static const ClockGetTime real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

void StartTestClock() {
    timespec now{};
    LibraryClock()(CLOCK_MONOTONIC, &now);
    gNanoseconds.store(now.tv_sec * 1000000000LL + now.tv_nsec);
    gOn.store(true);
}

void AdvanceTestClock(double seconds) { gNanoseconds.fetch_add(static_cast<long long>(seconds * 1e9)); }

}  // namespace
}  // namespace MixClock

extern "C" int clock_gettime(clockid_t clock, timespec* time) {
    if (clock != CLOCK_MONOTONIC || !MixClock::gOn.load(std::memory_order_acquire))
        return MixClock::LibraryClock()(clock, time);
    const long long now = MixClock::gNanoseconds.load(std::memory_order_acquire);
    time->tv_sec = now / 1000000000LL;
    time->tv_nsec = now % 1000000000LL;
    return 0;
}

// A scene's music as the player plays it: two musics written at test time, a scene saved and loaded again by the
// engine, scripts cross-fading with the music package, the OpenAL device on the library's wave writer (on the test's
// clock),
// and what it mixed read back per channel: the first music sounds only on the left, the second only on the right.
namespace MusicPlayTest {

using Veltane::Testing::OggVorbisWriter;

const long kRate = 44100;
// The frames of one window in which the levels are measured: 50 ms.
const size_t kWindow = 2205;

Scene* pPlayed = nullptr;

// it(): a new handle on the scene played.
int PushScene(lua_State* state) {
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeScene, pPlayed);
    return 1;
}

// One second of a sine in one channel of a stereo stream, the other silent, encoded.
std::string OneSided(bool left, float hertz) {
    const std::vector<short> mono = OggVorbisWriter::Sine(1.0f, 1, kRate, hertz);
    std::vector<short> stereo(mono.size() * 2, 0);
    for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i + (left ? 0 : 1)] = mono[i];
    return OggVorbisWriter::Encode(stereo, 2, kRate, 0.3f);
}

// The root-mean-square level of each window, left and right.
struct Levels {
    std::vector<double> aLeft, aRight;
};
Levels Measure(const std::vector<short>& mixed) {
    Levels levels;
    for (size_t start = 0; start + 2 * kWindow <= mixed.size(); start += 2 * kWindow) {
        double left = 0.0, right = 0.0;
        for (size_t i = start; i < start + 2 * kWindow; i += 2) {
            left += double(mixed[i]) * mixed[i];
            right += double(mixed[i + 1]) * mixed[i + 1];
        }
        levels.aLeft.push_back(std::sqrt(left / kWindow));
        levels.aRight.push_back(std::sqrt(right / kWindow));
    }
    return levels;
}

// Exit codes of the child.
enum Outcome {
    kFine = 0,
    kNothingMixed = 2,
    kSceneNotLoaded = 3,
    kFirstNeverAlone = 4,
    kSecondNeverAloneAfter = 5,
    kNoOverlap = 6,
    kStillPlaying = 7,
    kNoFade = 8,
};

// Runs frames of the paused or running scene and the device for `seconds` of the test clock (MixClock),
// in steps of 10 ms that the mixer is given real time to mix: however long the machine stops the process, the
// scene, the device and the mixer all see the same steps.
void Play(Scene* scene, SNDDevice& device, double seconds) {
    const float kStep = 0.01f;
    for (double played = 0.0; played < seconds; played += kStep) {
        MixClock::AdvanceTestClock(kStep);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        scene->RunOneFrame(kStep);
        device.Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0));
    }
}

// The kernel's work folder, resource factory and sound device for one run, handed back when it ends.
struct KernelWorld {
    explicit KernelWorld(const std::string& work) : pKernel(Kernel::GetInstance()) {
        pKernel->SetWorkPath(String(work.c_str()));
        pKernel->pResourceFactory = &oFactory;
        pKernel->pSNDDevice = &oDevice;
    }
    ~KernelWorld() {
        oDevice.oConverterThread.StopAndWait();
        oDevice.Shutdown();
        pKernel->pSNDDevice = nullptr;
        pKernel->pResourceFactory = nullptr;
        pKernel->SetWorkPath(String());
    }
    KernelWorld(const KernelWorld&) = delete;
    KernelWorld& operator=(const KernelWorld&) = delete;

    Kernel* pKernel;
    ResourceFactory oFactory;
    SNDDevice oDevice;
};

// Plays the cross-fade and returns the outcome before the mix is measured.
int PlayCrossFade(const std::string& left, const std::string& right) {
    ResourceTestSupport::TempFolder folder;
    const std::string work = folder / "work/";
    ResourceTestSupport::WriteFile(work + "Resources/Musics/Left.mus", left);
    ResourceTestSupport::WriteFile(work + "Resources/Musics/Right.mus", right);
    ResourceTestSupport::WriteFile(work + "Scenes/.keep", "");
    KernelWorld world(work);
    ResourceFactory& factory = world.oFactory;
    SNDDevice& device = world.oDevice;
    int outcome = device.Init() ? kFine : kNothingMixed;
    if (outcome == kFine) {
        ScriptAPITest::Harness harness;
        Scene* scene = harness.oScenes.GetScene(String("Music"));
        for (const char* name : {"Left", "Right"}) {
            Resource* music = factory.GetResource(Resource::kTypeMusic, String(name));
            scene->pSoundManager->AddReferencedMusic(static_cast<SNDMusic*>(music));
            if (music) music->Release();
        }
        // Saved, then read back: the musics come from the scene file's record.
        const bool loaded = scene->Save() && scene->Reload() && scene->pSoundManager->GetReferencedMusicCount() == 2;
        pPlayed = scene;
        lua_register(harness.State(), "it", PushScene);
        if (!loaded) {
            outcome = kSceneNotLoaded;
        } else {
            harness.RunOnObject("music.play(it(), 0, 0)");
            Play(scene, device, 0.8);
            scene->SetPaused(true);
            harness.RunOnObject("music.play(it(), 1, 1.2)");
            Play(scene, device, 2.0);
            scene->Clear();
            for (int channel = 0; channel < static_cast<int>(SNDDevice::kStreamCount); ++channel)
                if (device.IsChannelPlaying(channel)) outcome = kStillPlaying;
            Play(scene, device, 0.2);
        }
        pPlayed = nullptr;
        scene->Release();
    }
    return outcome;
}

// Reads the cross-fade off the levels: the left music alone first, the right one alone later, both heard at once
// between them, the left level falling and the right one rising there.
int Judge(const Levels& levels) {
    const size_t count = levels.aLeft.size();
    static const double kHeard = 500.0;
    auto alone = [](double one, double other) { return one > kHeard && other < one / 8.0; };
    size_t lastLeft = count, firstRight = count;
    for (size_t i = 0; i < count; ++i)
        if (alone(levels.aLeft[i], levels.aRight[i])) lastLeft = i;
    if (lastLeft == count) return kFirstNeverAlone;
    for (size_t i = lastLeft + 1; i < count && firstRight == count; ++i)
        if (alone(levels.aRight[i], levels.aLeft[i])) firstRight = i;
    if (firstRight == count) return kSecondNeverAloneAfter;
    // A 1.2 s fade leaves several windows in which both sound.
    size_t both = 0;
    for (size_t i = lastLeft + 1; i < firstRight; ++i)
        both += levels.aLeft[i] > kHeard / 4.0 && levels.aRight[i] > kHeard / 4.0;
    if (both < 6) return kNoOverlap;
    const size_t third = (firstRight - lastLeft) / 3;
    const double leftEarly = levels.aLeft[lastLeft + third], leftLate = levels.aLeft[firstRight - third];
    const double rightEarly = levels.aRight[lastLeft + third], rightLate = levels.aRight[firstRight - third];
    return leftEarly > leftLate && rightEarly < rightLate ? kFine : kNoFade;
}

}  // namespace MusicPlayTest

TEST(MusicPackageThreads, ScriptsCrossFadeASceneMusicOnTheDeviceWhileTheSceneIsPaused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string left = MusicPlayTest::OneSided(true, 440.0f);
    const std::string right = MusicPlayTest::OneSided(false, 660.0f);
    ASSERT_FALSE(left.empty());
    EXPECT_EXIT(
        {
            int outcome = MusicPlayTest::kFine;
            const std::vector<short> mixed = WaveMixTest::MixedToWave([&] {
                MixClock::StartTestClock();
                outcome = MusicPlayTest::PlayCrossFade(left, right);
                return outcome == MusicPlayTest::kFine;
            });
            if (outcome == MusicPlayTest::kFine)
                outcome = mixed.empty() ? MusicPlayTest::kNothingMixed : MusicPlayTest::Judge(MusicPlayTest::Measure(mixed));
            exit(outcome);
        },
        ::testing::ExitedWithCode(0), "");
}

// A script that goes back to the current music before the cross-fade to another ends: on the device (the library's
// null driver) the current music plays on the channel of its stream, so asking for it again must leave its reader
// and its queue as they were, while the music faded in is stopped.
TEST(MusicPackagePlayTest, TheCurrentMusicAskedForAgainDuringACrossFadeKeepsItsPlace) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    ResourceTestSupport::TempFolder folder;
    const std::string work = folder / "work/";
    // The first music is longer than two full queues (about 6 s each), so a second fill would not wrap.
    ResourceTestSupport::WriteFile(work + "Resources/Musics/Long.mus",
                                   MusicPlayTest::OggVorbisWriter::EncodeSine(13.0f, 2, MusicPlayTest::kRate));
    ResourceTestSupport::WriteFile(work + "Resources/Musics/Other.mus",
                                   MusicPlayTest::OggVorbisWriter::EncodeSine(1.0f, 2, MusicPlayTest::kRate, 660.0f));
    MusicPlayTest::KernelWorld world(work);
    ResourceFactory& factory = world.oFactory;
    SNDDevice& device = world.oDevice;
    ASSERT_TRUE(device.Init());
    {
        ScriptAPITest::Harness harness;
        Scene* scene = harness.pScene;
        SceneSoundManager& manager = *scene->pSoundManager;
        for (const char* name : {"Long", "Other"}) {
            Resource* music = factory.GetResource(Resource::kTypeMusic, String(name));
            ASSERT_NE(music, nullptr) << name;
            manager.AddReferencedMusic(static_cast<SNDMusic*>(music));
            music->Release();
        }
        MusicPlayTest::pPlayed = scene;
        lua_register(harness.State(), "it", MusicPlayTest::PushScene);
        ASSERT_TRUE(harness.RunOnObject("music.play(it(), 0, 0)"));
        scene->RunOneFrame(0.0f);
        scene->RunOneFrame(0.0f);
        const int channel = manager.iCurrentChannel;
        ASSERT_GE(channel, 0);
        const unsigned int id = manager.GetReferencedMusicAt(0)->GetStreamHandle();
        const float cursor = device.StreamGetCursor(id);
        ASSERT_TRUE(harness.RunOnObject("music.play(it(), 1, 2)"));
        scene->RunOneFrame(0.5f);
        const int other = manager.iNextChannel;
        ASSERT_GE(other, 0);
        ASSERT_NE(other, channel);
        alGetError();
        ASSERT_TRUE(harness.RunOnObject("music.play(it(), 0, 2)"));
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        EXPECT_FLOAT_EQ(device.StreamGetCursor(id), cursor) << "the reader stays where it was";
        ALint queued = 0;
        alGetSourcei(device.oOpenAL.GetSource(static_cast<u32>(channel)), AL_BUFFERS_QUEUED, &queued);
        EXPECT_EQ(queued, 64) << "nothing queued again";
        EXPECT_FALSE(device.IsChannelPlaying(other)) << "the music faded in is stopped";
        // It goes on as the current music, at the music volume, its queue topped up within 64 buffers.
        for (int frame = 0; frame < 3; ++frame) {
            scene->RunOneFrame(0.1f);
            device.Update(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0));
        }
        EXPECT_EQ(manager.GetCurrentMusic(), manager.GetReferencedMusicAt(0));
        EXPECT_EQ(manager.iCurrentChannel, channel);
        EXPECT_TRUE(device.IsChannelPlaying(channel));
        alGetSourcei(device.oOpenAL.GetSource(static_cast<u32>(channel)), AL_BUFFERS_QUEUED, &queued);
        EXPECT_LE(queued, 64);
        ALfloat gain = 0.0f;
        alGetSourcef(device.oOpenAL.GetSource(static_cast<u32>(channel)), AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, manager.GetMusicVolume());
        MusicPlayTest::pPlayed = nullptr;
        manager.Clear();
    }
}
