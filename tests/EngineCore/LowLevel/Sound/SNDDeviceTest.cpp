/*
 * Checks what SNDDevice passes on to its back end and what it answers by itself. Most tests use a
 * RecordedDevice, whose back end writes calls into aCalls and the last volume it was given into
 * fLastVolume; the tests then compare those with the device's own return values. The recorder
 * answers like a working library (channel 9, true, length 2), so a -1, false or 0 from the device
 * shows that the call was stopped before the back end. Init has to come first for anything to
 * reach the recorder. The stub back ends and the defaults are tested on a plain SNDDevice.
 */
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SNDDeviceTestSupport.h"

using namespace Veltane::EngineCore;

namespace {

using SNDDeviceTest::RecordedDevice;

// A sound and a music to play, released at the end.
struct Resources {
    // Both pointers are filled through a reference and belong to this struct from here on.
    Resources() {
        SNDSound::Create(pSound);
        SNDMusic::Create(pMusic);
    }
    // Gives the references back even when a failed ASSERT leaves the test early. A copy of the
    // struct would release the same objects twice, so it is only used as a local.
    ~Resources() {
        pSound->Release();
        pMusic->Release();
    }
    SNDSound* pSound = nullptr;
    SNDMusic* pMusic = nullptr;
};

}  // namespace

// Without Init each call has to end inside the device, which the empty call list at the end
// confirms. As r is declared after d, the resources are released before the device is shut down
// and destroyed.
TEST(SNDDeviceTest, BeforeInitEveryOperationIsIdle) {
    RecordedDevice d;
    Resources r;
    SNDDevice& device = d.oDevice;
    EXPECT_FALSE(device.IsInitialized());
    for (u32 word : device.GetCaps().aWords) EXPECT_EQ(word, 0u) << "capabilities start zero";
    EXPECT_EQ(device.PlaySound(r.pSound, 1.0f, false, 0.0f, nullptr, 1.0f, 1.0f, 0.0f), -1);
    EXPECT_EQ(device.PlayMusic(r.pMusic, 1.0f, true, 1.0f), -1);
    EXPECT_FALSE(device.IsChannelPlaying(9));
    EXPECT_EQ(device.GetChannelPlaybackProgress(9), 0.0f);
    // The id starts at a value no load would give here, so a refused load that still wrote to it
    // would show.
    unsigned int id = 77;
    const char data[] = "OggS....";
    EXPECT_FALSE(device.SampleLoad(id, data, sizeof(data), true, 1, 22050));
    EXPECT_FALSE(device.StreamOpen(id, data, sizeof(data)));
    EXPECT_EQ(id, 77u);
    // The setters are ignored before Init: 0.2 is given, yet the defaults 0.5, 1.0 and 1.0 remain.
    device.SetMasterVolume(0.2f);
    device.SetMusicsVolume(0.2f);
    device.SetSoundsVolume(0.2f);
    EXPECT_EQ(device.GetMasterVolume(), 0.5f);
    EXPECT_EQ(device.GetMusicsVolume(), 1.0f);
    EXPECT_EQ(device.GetSoundsVolume(), 1.0f);
    device.Update(Vector3(1, 2, 3), Vector3(0, 0, -1), Vector3(0, 1, 0));
    EXPECT_TRUE(device.Shutdown()) << "nothing to shut down";
    // The flag is set directly, so the device counts as recording although no capture was ever
    // started.
    device.bRecording = true;
    EXPECT_FALSE(device.Reset());
    EXPECT_FALSE(device.IsRecording()) << "a reset stops the recording even so";
    EXPECT_TRUE(d.oBackEnd.aCalls.empty());
}

TEST(SNDDeviceTest, VolumesAreClampedAndScaleWhatReachesTheBackEnd) {
    RecordedDevice d;
    Resources r;
    SNDDevice& device = d.oDevice;
    ASSERT_TRUE(device.Init());
    struct Clamp {
        float fGiven;
        float fStored;
    };
    // NaN compares false with everything, so a clamp made of plain comparisons could let it
    // through; here it has to end as 0.
    const Clamp clamps[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {0.0f, 0.0f},
                            {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Clamp& c : clamps) {
        device.SetSoundsVolume(c.fGiven);
        EXPECT_EQ(device.GetSoundsVolume(), c.fStored) << c.fGiven;
        device.SetMusicsVolume(c.fGiven);
        EXPECT_EQ(device.GetMusicsVolume(), c.fStored) << c.fGiven;
        device.SetMasterVolume(c.fGiven);
        EXPECT_EQ(device.GetMasterVolume(), c.fStored) << c.fGiven;
    }
    // The getter would give 1.0 for this input, but the back end receives the raw 1.5.
    device.SetMasterVolume(1.5f);
    EXPECT_EQ(d.oBackEnd.fLastVolume, 1.5f) << "the back end clamps for itself";

    // The stored sounds volume is 0, so the sound starts at 0.8 * 0 = 0. An unclamped -1 would
    // have sent -0.8.
    device.SetSoundsVolume(-1.0f);
    EXPECT_EQ(device.PlaySound(r.pSound, 0.8f, false, 0.0f, nullptr, 1.0f, 1.0f, 0.0f), 9);
    EXPECT_EQ(d.oBackEnd.fLastVolume, 0.0f);

    // Sound and music channels end in the same back end call and differ only in the factor: 0.8 *
    // 0.5 = 0.4 for the sound, 0.8 * 0.25 = 0.2 for the music.
    device.SetSoundsVolume(0.5f);
    device.SetSoundChannelVolume(9, 0.8f);
    EXPECT_FLOAT_EQ(d.oBackEnd.fLastVolume, 0.4f);
    device.SetMusicsVolume(0.25f);
    device.SetMusicChannelVolume(0, 0.8f);
    EXPECT_FLOAT_EQ(d.oBackEnd.fLastVolume, 0.2f);
    EXPECT_EQ(device.PlayMusic(r.pMusic, 0.8f, true, 1.0f), 0);
    EXPECT_FLOAT_EQ(d.oBackEnd.fLastVolume, 0.2f);
    // Either factor still in force would have turned this into 0.4 or 0.2.
    device.SetAllChannelsVolume(0.8f);
    EXPECT_EQ(d.oBackEnd.fLastVolume, 0.8f) << "unscaled";
}

TEST(SNDDeviceTest, NullResourcesChannelsAndStreamsOutsideTheTablesAreRefused) {
    RecordedDevice d;
    SNDDevice& device = d.oDevice;
    ASSERT_TRUE(device.Init());
    // Init has left its own entry, which would spoil the check for an empty list.
    d.oBackEnd.aCalls.clear();
    EXPECT_EQ(device.PlaySound(nullptr, 1.0f, false, 0.0f, nullptr, 1.0f, 1.0f, 0.0f), -1);
    EXPECT_EQ(device.PlayMusic(nullptr, 1.0f, true, 1.0f), -1);
    EXPECT_FALSE(device.RegisterMovie(nullptr));
    // Channels run from 0 to kChannelCount - 1, so the count itself is the first one refused at
    // the top.
    for (int channel : {-1, SNDDevice::kChannelCount, 1 << 30}) {
        EXPECT_FALSE(device.IsChannelPlaying(channel));
        device.StopChannel(channel);
        device.SetSoundChannelVolume(channel, 1.0f);
    }
    // Stream ids run from 1 to kStreamCount, unlike channels: 0 is refused and kStreamCount is
    // still valid. The recorder would have answered a length of 2, so 0 comes from the device.
    for (unsigned int id : {0u, SNDDevice::kStreamCount + 1, 0xFFFFFFFFu}) {
        device.StreamClose(id);
        EXPECT_EQ(device.StreamGetLength(id), 0.0f);
    }
    EXPECT_TRUE(d.oBackEnd.aCalls.empty());
    // The last valid values on each side do get through: channels 63 and 0, streams 1 and 8.
    EXPECT_TRUE(device.IsChannelPlaying(SNDDevice::kChannelCount - 1));
    device.StopChannel(0);
    device.StreamClose(1);
    EXPECT_EQ(device.StreamGetLength(SNDDevice::kStreamCount), 2.0f);
    EXPECT_EQ(d.oBackEnd.aCalls, (std::vector<std::string>{"IsChannelPlaying 63", "StopChannel 0", "StreamClose 1",
                                                           "StreamGetLength 8"}));
}

TEST(SNDDeviceTest, ShutdownAndResetStopInOrder) {
    RecordedDevice d;
    SNDDevice& device = d.oDevice;
    ASSERT_TRUE(device.Init());
    EXPECT_TRUE(device.Init()) << "again while initialised";
    // The recorder writes down only the x of the position, which std::to_string prints with six
    // decimals.
    device.Update(Vector3(4, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
    device.bRecording = true;
    EXPECT_FALSE(device.Reset());
    EXPECT_TRUE(device.IsInitialized()) << "a reset keeps the device";
    EXPECT_FALSE(device.IsRecording());
    // Reset has cleared the flag, so it is set again to give Shutdown a recording to stop. That is
    // why the list below holds "Capture off" twice.
    device.bRecording = true;
    EXPECT_TRUE(device.Shutdown());
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_FALSE(device.IsRecording());
    // A second Shutdown succeeds without reaching the back end: "Shutdown" appears once in the
    // list.
    EXPECT_TRUE(device.Shutdown());
    EXPECT_EQ(d.oBackEnd.aCalls,
              (std::vector<std::string>{"Init", "Init", "Update 4.000000", "StopAllChannels", "Capture off",
                                        "Capture off", "Shutdown"}));
}

// Back ends 2 to 5 are libraries this platform lacks: one starts and plays
// nothing, the others never start. Numbers outside 1 to 5 select nothing.
TEST(SNDDeviceTest, TheStubBackEndsAnswerTheirTable) {
    // fMasterAfterSet is what the getter gives after setting 0.2: 0.2 where the device started and
    // stored it, the default 0.5 where the setter was ignored.
    struct Case {
        u32 iBackEnd;
        bool bStarts;
        float fMasterAfterSet;
    };
    const Case cases[] = {
        {SNDDevice::kBackEndOpenSL, true, 0.2f}, {SNDDevice::kBackEndFSound, false, 0.5f},
        {SNDDevice::kBackEndAX, false, 0.5f},    {SNDDevice::kBackEndPSP, false, 0.5f},
        {SNDDevice::kBackEndNone, false, 0.5f},  {SNDDevice::kBackEndCount, false, 0.5f},
    };
    Resources r;
    for (const Case& c : cases) {
        // A new device for each case, so that no volume or start state carries over; the back end
        // is chosen before Init.
        SNDDevice device;
        device.iBackEnd = c.iBackEnd;
        EXPECT_EQ(device.Init(), c.bStarts) << "back end " << c.iBackEnd;
        EXPECT_EQ(device.IsInitialized(), c.bStarts);
        // Also holds for the back end that starts: being initialised does not mean that a channel
        // is handed out.
        EXPECT_EQ(device.PlaySound(r.pSound, 1.0f, false, 0.0f, nullptr, 1.0f, 1.0f, 0.0f), -1);
        EXPECT_EQ(device.PlayMusic(r.pMusic, 1.0f, true, 1.0f), -1);
        EXPECT_FALSE(device.IsChannelPlaying(8));
        EXPECT_FALSE(device.IsChannelPaused(8));
        EXPECT_EQ(device.GetChannelPlaybackProgress(8), 0.0f);
        unsigned int id = 5;
        EXPECT_FALSE(device.SampleLoad(id, "abcd", 4, true, 1, 44100));
        EXPECT_FALSE(device.StreamOpen(id, "OggS", 4));
        EXPECT_EQ(id, 5u);
        EXPECT_EQ(device.SampleGetLength(1), 0.0f);
        EXPECT_EQ(device.StreamGetLength(1), 0.0f);
        EXPECT_EQ(device.StreamGetCursor(1), 0.0f);
        device.SetMasterVolume(0.2f);
        EXPECT_FLOAT_EQ(device.GetMasterVolume(), c.fMasterAfterSet) << "back end " << c.iBackEnd;
        // A started device clamps 3.0 to 1.0; the others keep 0.5.
        device.SetMasterVolume(3.0f);
        EXPECT_FLOAT_EQ(device.GetMasterVolume(), c.bStarts ? 1.0f : 0.5f);
        EXPECT_TRUE(device.Shutdown());
        EXPECT_FALSE(device.IsInitialized());
    }
}

// Other tests lean on these values. RecordedDevice only replaces the OpenAL entry and never sets
// iBackEnd, so its recorder is reached because OpenAL is the default.
TEST(SNDDeviceTest, ANewDeviceHasItsDefaults) {
    SNDDevice device;
    EXPECT_EQ(device.iBackEnd, static_cast<u32>(SNDDevice::kBackEndOpenAL));
    EXPECT_EQ(device.GetMasterVolume(), 0.5f);
    EXPECT_EQ(device.GetMusicsVolume(), 1.0f);
    EXPECT_EQ(device.GetSoundsVolume(), 1.0f);
    EXPECT_EQ(device.GetAudioCaptureChannels(), 1u);
    EXPECT_EQ(device.GetAudioCaptureFrequency(), 11025u);
    EXPECT_FALSE(device.IsRecording());
}
