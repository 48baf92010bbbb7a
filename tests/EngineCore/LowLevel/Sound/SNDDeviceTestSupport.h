#pragma once

// The recording back end of the sound-device tests, shared with the tests of the sound resources: it starts, writes
// down every call it receives with its arguments, and answers like a library that plays.

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace SNDDeviceTest {

using namespace Veltane::EngineCore;

// A back end that starts, writes down every call it receives with its
// arguments, and answers like a library that plays.
class RecordingBackEnd : public SNDDeviceBackEnd {
public:
    explicit RecordingBackEnd(SNDDevice& device) : SNDDeviceBackEnd(device) {}

    bool Init() override { return Note("Init"), true; }
    bool Shutdown() override { return Note("Shutdown"), true; }
    void Update(const Vector3& position, const Vector3&, const Vector3&) override {
        Note("Update " + std::to_string(position.x));
    }
    int PlaySound(SNDSound*, float volume, bool, float, const float*, float, float, float) override {
        fLastVolume = volume;
        return Note("PlaySound"), 9;
    }
    int PlayMusic(SNDMusic*, float volume, bool, float) override {
        fLastVolume = volume;
        return Note("PlayMusic"), 0;
    }
    bool IsChannelPlaying(int channel) const override { return Note("IsChannelPlaying", channel), true; }
    void StopChannel(int channel) override { Note("StopChannel", channel); }
    void StopAllChannels() override { Note("StopAllChannels"); }
    void SetMasterVolume(float volume) override { fLastVolume = volume; }
    void SetAllChannelsVolume(float volume) override { fLastVolume = volume; }
    void SetChannelVolume(int channel, float volume) override {
        fLastVolume = volume;
        Note("SetChannelVolume", channel);
    }
    void StreamClose(unsigned int id) override { Note("StreamClose", static_cast<int>(id)); }
    float StreamGetLength(unsigned int id) const override { return Note("StreamGetLength", static_cast<int>(id)), 2; }
    bool EnableAudioCapture(bool enable) override { return Note(enable ? "Capture on" : "Capture off"), enable; }
    bool SampleLoad(unsigned int& id, const char* data, unsigned int size, bool isPCM, unsigned int channels,
                    unsigned int frequency) override {
        aSamples.push_back({std::string(data, size), isPCM, channels, frequency});
        Note("SampleLoad");
        if (!bSampleLoads) return false;
        id = static_cast<unsigned int>(aSamples.size());
        return true;
    }
    void SampleFree(unsigned int id) override { Note("SampleFree", static_cast<int>(id)); }
    float SampleGetLength(unsigned int) const override { return fSampleLength; }
    bool StreamOpen(unsigned int& id, const char* data, unsigned int size) override {
        pStreamData = data;
        iStreamSize = size;
        Note("StreamOpen");
        if (!bStreamOpens) return false;
        id = 1;
        return true;
    }
    float StreamGetCursor(unsigned int id) const override {
        return Note("StreamGetCursor", static_cast<int>(id)), fStreamCursor;
    }

    void Note(const std::string& call) const { aCalls.push_back(call); }
    void Note(const std::string& call, int argument) const { aCalls.push_back(call + " " + std::to_string(argument)); }

    // One sample handed to SampleLoad.
    struct Sample {
        std::string sBytes;
        bool bPCM;
        unsigned int iChannels;
        unsigned int iFrequency;
    };

    mutable std::vector<std::string> aCalls;
    float fLastVolume = -1.0f;
    std::vector<Sample> aSamples;   // every SampleLoad, in order; a loaded sample's id is its position plus one
    bool bSampleLoads = true;       // what SampleLoad answers
    float fSampleLength = 1.5f;     // what SampleGetLength answers
    bool bStreamOpens = true;       // what StreamOpen answers (stream id 1)
    const char* pStreamData = nullptr;
    unsigned int iStreamSize = 0;
    float fStreamCursor = 0.25f;    // what StreamGetCursor answers
};

// A device whose OpenAL entry is the recording back end.
struct RecordedDevice {
    RecordedDevice() : oBackEnd(oDevice) { oDevice.aBackEnds[SNDDevice::kBackEndOpenAL] = &oBackEnd; }
    // The device shuts down while its back end still lives.
    ~RecordedDevice() { oDevice.Shutdown(); }
    SNDDevice oDevice;
    RecordingBackEnd oBackEnd;
};

}  // namespace SNDDeviceTest
