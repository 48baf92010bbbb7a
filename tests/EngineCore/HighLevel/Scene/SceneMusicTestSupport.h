#pragma once

// A sound device whose music channels are written down, shared by the scene sound manager's tests and the music
// package's: each PlayMusic, StopChannel and channel volume is noted with its channel and volume, in order, and
// the test decides which channel a music gets.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SoundResourceTestSupport.h"

namespace SceneMusicTest {

using namespace Veltane::EngineCore;

// The recording back end with music channels: by default every PlayMusic takes a new channel from 0 on; with
// bChannelPerMusic a music always gets the same channel, as the OpenAL back end's stream slots do; with bRefuse
// the device cannot play (channel -1).
class MusicBackEnd : public SNDDeviceTest::RecordingBackEnd {
public:
    explicit MusicBackEnd(SNDDevice& device) : RecordingBackEnd(device) {}

    int PlayMusic(SNDMusic* music, float volume, bool loop, float) override {
        int channel = -1;
        if (!bRefuse) {
            if (!bChannelPerMusic) {
                channel = iNextChannel++;
            } else if (aMusicChannels.count(music)) {
                channel = aMusicChannels[music];
            } else {
                channel = aMusicChannels[music] = iNextChannel++;
            }
        }
        Note("Play " + std::to_string(channel) + " " + Number(volume) + (loop ? " loop" : ""));
        return channel;
    }
    void StopChannel(int channel) override { Note("Stop " + std::to_string(channel)); }
    void SetChannelVolume(int channel, float volume) override {
        Note("Volume " + std::to_string(channel) + " " + Number(volume));
    }

    static std::string Number(float value) {
        char text[32];
        snprintf(text, sizeof(text), "%g", value);
        return text;
    }
    // Returns the calls noted since the last Take and forgets them.
    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(aCalls);
        return calls;
    }

    bool bRefuse = false;
    bool bChannelPerMusic = false;
    int iNextChannel = 0;
    std::map<SNDMusic*, int> aMusicChannels;
};

// A work folder, a resource factory and a started device on the music back end, installed in the kernel.
struct MusicWorld {
    MusicWorld() : oWorld(false), oBackEnd(oWorld.oDevice.oDevice) {
        SNDDevice& device = oWorld.oDevice.oDevice;
        pPrevious = device.aBackEnds[SNDDevice::kBackEndOpenAL];
        device.aBackEnds[SNDDevice::kBackEndOpenAL] = &oBackEnd;
        device.Init();
        oBackEnd.Take();
    }
    ~MusicWorld() {
        SNDDevice& device = oWorld.oDevice.oDevice;
        device.Shutdown();
        device.aBackEnds[SNDDevice::kBackEndOpenAL] = pPrevious;
    }
    // Writes a music file and returns the music loaded through the factory, with the caller's reference.
    SNDMusic* Music(const std::string& name) {
        oWorld.WriteMusic(name, "OggS " + name);
        Resource* music = oWorld.oFactory.GetResource(Resource::kTypeMusic, String(name.c_str()));
        oBackEnd.Take();
        return static_cast<SNDMusic*>(music);
    }
    // Returns the music calls since the last Take, leaving out the stream calls of loading and closing musics.
    std::vector<std::string> Calls() {
        std::vector<std::string> kept;
        for (const std::string& call : oBackEnd.Take())
            if (call.compare(0, 6, "Stream") != 0) kept.push_back(call);
        return kept;
    }

    SoundResourceTest::SoundWorld oWorld;
    MusicBackEnd oBackEnd;
    SNDDeviceBackEnd* pPrevious;
};

}  // namespace SceneMusicTest
