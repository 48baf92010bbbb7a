#pragma once

// A sound device in the kernel whose back end records what the HUD asks of it, with a sound bank of sounds at the
// IDs a test chooses, shared by the HUD tree's sound tests and the hud package's tests.

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace HUDSoundTest {

using namespace Veltane::EngineCore;

// A back end that starts, writes down every channel call with its arguments, and plays like a library: channels
// from 8 on, each playing (or paused) until the test ends it, at the progress the test gives it.
class RecordingBackEnd : public SNDDeviceBackEnd {
public:
    struct Channel {
        bool bPlaying;
        bool bPaused;
        float fProgress;
    };

    explicit RecordingBackEnd(SNDDevice& device) : SNDDeviceBackEnd(device) {}

    bool Init() override { return true; }
    bool Shutdown() override { return true; }
    int PlaySound(SNDSound*, float volume, bool loop, float priority, const float* position, float rolloff,
                  float referenceDistance, float offset) override {
        const int channel = iNextChannel++;
        aChannels[channel] = {true, false, 0.0f};
        Note("PlaySound " + std::to_string(channel) + " " + Number(volume) + (loop ? " loop" : " once") + " " +
             Number(priority) + (position ? " at" : " nowhere") + " " + Number(rolloff) + " " +
             Number(referenceDistance) + " " + Number(offset));
        return channel;
    }
    bool IsChannelPlaying(int channel) const override {
        const auto found = aChannels.find(channel);
        // As the libraries do, a paused channel does not count as playing.
        return found != aChannels.end() && found->second.bPlaying && !found->second.bPaused;
    }
    bool IsChannelPaused(int channel) const override {
        const auto found = aChannels.find(channel);
        return found != aChannels.end() && found->second.bPaused;
    }
    float GetChannelPlaybackProgress(int channel) const override {
        const auto found = aChannels.find(channel);
        return found != aChannels.end() ? found->second.fProgress : 0.0f;
    }
    void PauseChannel(int channel, bool pause) override {
        aChannels[channel].bPaused = pause;
        Note((pause ? "Pause " : "Resume ") + std::to_string(channel));
    }
    void StopChannel(int channel) override {
        aChannels[channel].bPlaying = false;
        Note("Stop " + std::to_string(channel));
    }
    void SetChannelLooping(int channel, bool loop) override {
        Note("Looping " + std::to_string(channel) + (loop ? " loop" : " once"));
    }
    void SetChannelVolume(int channel, float volume) override {
        Note("Volume " + std::to_string(channel) + " " + Number(volume));
    }

    // Returns the calls recorded since the last look and forgets them.
    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(aCalls);
        return calls;
    }
    // Ends a channel's sound, as the library does when a sample has played through.
    void End(int channel) { aChannels[channel].bPlaying = false; }

    static std::string Number(float value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.6g", value);
        return text;
    }
    void Note(const std::string& call) { aCalls.push_back(call); }

    std::vector<std::string> aCalls;
    std::map<int, Channel> aChannels;
    int iNextChannel = 8;
};

// The kernel's sound device, started on the recording back end while this lives, and a bank holding a sound at
// each ID the test names.
class RecordedSound {
public:
    explicit RecordedSound(std::initializer_list<u32> soundIDs) : oBackEnd(oDevice) {
        oDevice.aBackEnds[SNDDevice::kBackEndOpenAL] = &oBackEnd;
        oDevice.Init();
        Kernel::GetInstance()->pSNDDevice = &oDevice;
        SoundBank::Create(pBank);
        for (u32 id : soundIDs) {
            SNDSound* sound = nullptr;
            SNDSound::Create(sound);
            pBank->SetSound(id, sound);
            sound->Release();
        }
    }
    ~RecordedSound() {
        pBank->Release();
        Kernel::GetInstance()->pSNDDevice = nullptr;
        oDevice.Shutdown();
    }

    SNDDevice oDevice;
    RecordingBackEnd oBackEnd;
    SoundBank* pBank = nullptr;
};

}  // namespace HUDSoundTest
