#pragma once

// A sound device back end whose channels keep a state, shared by the sound controller's tests and the sound
// package's: what is asked of the device is written down, and the test decides which channels play, loop or are
// paused.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundResourceTestSupport.h"

namespace SoundControllerTest {

using namespace Veltane::EngineCore;

// A back end whose channels keep a state: what the controller asks of the device is written down, and the
// test decides which channels play, loop or are paused.
class ChannelBackEnd : public SNDDeviceBackEnd {
public:
    explicit ChannelBackEnd(SNDDevice& device) : SNDDeviceBackEnd(device) {}
    bool Init() override { return true; }
    bool Shutdown() override { return true; }
    int PlaySound(SNDSound*, float volume, bool loop, float, const float* position, float rolloff, float reference,
                  float) override {
        const int channel = iNextChannel++;
        aChannels[channel] = {true, false, loop};
        Note("PlaySound " + std::to_string(channel) + " volume " + Number(volume) + " loop " + std::to_string(loop) +
             " rolloff " + Number(rolloff) + " reference " + Number(reference) +
             (position ? " at " + Number(position[0]) + "," + Number(position[1]) + "," + Number(position[2])
                       : " unplaced"));
        return channel;
    }
    bool IsChannelPlaying(int channel) const override {
        const auto found = aChannels.find(channel);
        return found != aChannels.end() && (found->second.bLoop || found->second.bPlaying);
    }
    bool IsChannelPaused(int channel) const override {
        const auto found = aChannels.find(channel);
        return found != aChannels.end() && found->second.bPaused;
    }
    void PauseChannel(int channel, bool pause) override {
        aChannels[channel].bPaused = pause;
        aChannels[channel].bPlaying = !pause;
        Note(std::string(pause ? "Pause " : "Resume ") + std::to_string(channel));
    }
    void StopChannel(int channel) override {
        aChannels[channel] = {false, false, false};
        Note("Stop " + std::to_string(channel));
    }
    void SetChannelVolume(int channel, float volume) override {
        Note("Volume " + std::to_string(channel) + " " + Number(volume));
    }
    void SetChannelLooping(int channel, bool loop) override {
        aChannels[channel].bLoop = loop;
        Note("Looping " + std::to_string(channel) + " " + std::to_string(loop));
    }
    void SetChannelPosition(int channel, const Vector3& p) override {
        Note("Position " + std::to_string(channel) + " " + Number(p.x) + "," + Number(p.y) + "," + Number(p.z));
    }

    static std::string Number(float value) {
        char text[32];
        snprintf(text, sizeof(text), "%g", value);
        return text;
    }
    void Note(const std::string& call) { aCalls.push_back(call); }
    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(aCalls);
        return calls;
    }

    struct Channel {
        bool bPlaying;
        bool bPaused;
        bool bLoop;
    };
    std::map<int, Channel> aChannels;
    std::vector<std::string> aCalls;
    int iNextChannel = 8;
};

// A kernel with a resource factory, a device started on the channel back end, and a bank of two sounds: "zero"
// at 0 and "three" at 3.
struct ChannelWorld : SoundResourceTest::SoundWorld {
    ChannelWorld() : SoundWorld(false), oBackEnd(oDevice.oDevice) {
        oDevice.oDevice.aBackEnds[SNDDevice::kBackEndOpenAL] = &oBackEnd;
        oDevice.oDevice.Init();
        pBank = SoundResourceTest::NewNamed<SoundBank>("bank");
        for (u32 id : {0u, 3u}) {
            SNDSound* sound = SoundResourceTest::NewNamed<SNDSound>(id ? "three" : "zero");
            pBank->SetSound(id, sound);
            sound->Release();
        }
    }
    ~ChannelWorld() {
        pBank->Release();
        oDevice.oDevice.Shutdown();
    }
    ChannelBackEnd oBackEnd;
    SoundBank* pBank;
};

}  // namespace SoundControllerTest
