#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The slot part of a stream id, and the runs the bits above it hold before they wrap.
const unsigned int kStreamSlotIdMask = (1u << SNDDevice::kStreamRunShift) - 1;
const u32 kStreamRunMask = 0xFFFFFFFFu >> SNDDevice::kStreamRunShift;
const float kDefaultMasterVolume = 0.5f;
const float kDefaultRecordingQuality = 0.1f;
const u16 kDefaultAudioCaptureFrequency = 11025;
// The microphone is captured in mono.
const u8 kAudioCaptureChannels = 1;

// Holds the device mutex while it lives.
class DeviceLock {
public:
    explicit DeviceLock(Thread::Mutex& mutex) : oMutex(mutex) { oMutex.Lock(); }
    ~DeviceLock() { oMutex.Unlock(); }

private:
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    Thread::Mutex& oMutex;
};

}  // namespace

SNDDevice::SNDDevice()
    : oCaps(),
      iBackEnd(kBackEndOpenAL),
      bInitialized(false),
      bRecording(false),
      fMasterVolume(kDefaultMasterVolume),
      fMusicsVolume(1.0f),
      fSoundsVolume(1.0f),
      iAudioCaptureChannels(kAudioCaptureChannels),
      iAudioCaptureFrequency(kDefaultAudioCaptureFrequency),
      fAudioCaptureActivityLevel(0.0f),
      iAudioCaptureSpectrumLevelCount(kMaxSpectrumLevelCount),
      fRecordingQuality(kDefaultRecordingQuality),
      pRecordingStream(nullptr),
      pSpectrumAnalyzer(nullptr),
      pSpectrumSampleIter(nullptr),
      iStreamRun(0),
      oConverterThread(*this),
      oOpenAL(*this),
      oOpenSL(*this),
      oNoLibrary(*this) {
    aBackEnds[kBackEndNone] = nullptr;
    aBackEnds[kBackEndOpenAL] = &oOpenAL;
    aBackEnds[kBackEndOpenSL] = &oOpenSL;
    aBackEnds[kBackEndFSound] = &oNoLibrary;
    aBackEnds[kBackEndAX] = &oNoLibrary;
    aBackEnds[kBackEndPSP] = &oNoLibrary;
    for (float& level : aAudioCaptureSpectrumLevels) level = 0.0f;
}

SNDDevice::~SNDDevice() {
    // The thread plays its mix through the back ends: it ends before they do.
    oConverterThread.StopAndWait();
    if (bInitialized) Shutdown();
    DestroyRecordingStream();
    EnableAudioCaptureSpectrumAnalyzer(false);
}

float SNDDevice::ClampVolume(float volume) {
    if (!(volume > 0.0f)) return 0.0f;
    if (volume >= 1.0f) return 1.0f;
    return volume;
}

SNDDeviceBackEnd* SNDDevice::GetSelectedBackEnd() const {
    if (iBackEnd <= kBackEndNone || iBackEnd >= kBackEndCount) return nullptr;
    return aBackEnds[iBackEnd];
}

SNDDeviceBackEnd* SNDDevice::GetBackEndForChannel(int channel) const {
    // The back ends index their source tables with the channel.
    if (channel < 0 || channel >= kChannelCount) return nullptr;
    return GetActiveBackEnd();
}

unsigned int SNDDevice::GetStreamSlotId(unsigned int id) const {
    const unsigned int slotId = id & kStreamSlotIdMask;
    if (id >> kStreamRunShift != iStreamRun || slotId == 0 || slotId > kStreamCount) return 0;
    return slotId;
}

SNDDeviceBackEnd* SNDDevice::GetBackEndForStream(unsigned int id) const {
    if (GetStreamSlotId(id) == 0) return nullptr;
    return GetActiveBackEnd();
}

bool SNDDevice::Init() {
    SNDDeviceBackEnd* backEnd = GetSelectedBackEnd();
    if (!backEnd) return false;
    const bool started = !bInitialized;
    bInitialized = backEnd->Init();
    // A converter thread that ran on through a restart plays its mix and its voices again.
    if (started && bInitialized) oConverterThread.OnDeviceInit();
    return bInitialized;
}

bool SNDDevice::Shutdown() {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return true;
    if (bRecording) StopRecording();
    DestroyRecordingStream();
    EnableAudioCaptureSpectrumAnalyzer(false);
    backEnd->EnableAudioCapture(false);
    // The converter thread may be registering a buffer: the slots go with the library under the device mutex.
    oMutex.Lock();
    backEnd->Shutdown();
    bInitialized = false;
    oMutex.Unlock();
    oConverterThread.OnDeviceShutdown();
    // The stream records went with the library, and the slots are handed out again from the next Init: the ids of
    // this run must never reach the streams of the next.
    iStreamRun = (iStreamRun + 1) & kStreamRunMask;
    return true;
}

bool SNDDevice::Reset() {
    StopRecording();
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (backEnd) {
        StopAllChannels();
        if (bRecording) StopRecording();
        backEnd->EnableAudioCapture(false);
    }
    return false;
}

void SNDDevice::Update(const Vector3& position, const Vector3& front, const Vector3& up) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->Update(position, front, up);
}

// Every entry that reaches a channel or a stream slot holds the device mutex: the converter thread takes and
// gives back stream slots at any time, and stopping a channel (also from there) replaces its source in the table.
int SNDDevice::PlaySound(SNDSound* sound, float volume, bool loop, float priority, const float* position,
                         float rolloff, float referenceDistance, float startOffset) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !sound) return kNoChannel;
    DeviceLock lock(oMutex);
    return backEnd->PlaySound(sound, volume * fSoundsVolume, loop, priority, position, rolloff, referenceDistance,
                              startOffset);
}

int SNDDevice::PlayMusic(SNDMusic* music, float volume, bool loop, float unused) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !music) return kNoChannel;
    DeviceLock lock(oMutex);
    return backEnd->PlayMusic(music, volume * fMusicsVolume, loop, unused);
}

bool SNDDevice::IsChannelPlaying(int channel) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return false;
    DeviceLock lock(oMutex);
    return backEnd->IsChannelPlaying(channel);
}

bool SNDDevice::IsChannelPaused(int channel) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return false;
    DeviceLock lock(oMutex);
    return backEnd->IsChannelPaused(channel);
}

float SNDDevice::GetChannelPlaybackProgress(int channel) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return 0.0f;
    DeviceLock lock(oMutex);
    return backEnd->GetChannelPlaybackProgress(channel);
}

void SNDDevice::SetChannelPlaybackProgress(int channel, float progress) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->SetChannelPlaybackProgress(channel, progress);
}

void SNDDevice::PauseChannel(int channel, bool pause) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->PauseChannel(channel, pause);
}

void SNDDevice::PauseAllChannels(bool pause) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->PauseAllChannels(pause);
}

void SNDDevice::StopChannel(int channel) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->StopChannel(channel);
}

void SNDDevice::StopAllChannels() {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->StopAllChannels();
}

void SNDDevice::MuteChannel(int channel, bool mute) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->MuteChannel(channel, mute);
}

void SNDDevice::MuteAllChannels(bool mute) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->MuteAllChannels(mute);
}

void SNDDevice::SetChannelPitch(int channel, float pitch) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->SetChannelPitch(channel, pitch);
}

void SNDDevice::SetChannelLooping(int channel, bool loop) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->SetChannelLooping(channel, loop);
}

void SNDDevice::SetChannelPosition(int channel, const Vector3& position) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->SetChannelPosition(channel, position);
}

void SNDDevice::SetChannelRolloffFactor(int channel, float rolloff) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->SetChannelRolloffFactor(channel, rolloff);
}

void SNDDevice::SetMasterVolume(float volume) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return;
    fMasterVolume = ClampVolume(volume);
    // The back end clamps for itself.
    backEnd->SetMasterVolume(volume);
}

void SNDDevice::SetMusicsVolume(float volume) {
    if (GetActiveBackEnd()) fMusicsVolume = ClampVolume(volume);
}

void SNDDevice::SetSoundsVolume(float volume) {
    if (GetActiveBackEnd()) fSoundsVolume = ClampVolume(volume);
}

void SNDDevice::SetAllChannelsVolume(float volume) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->SetAllChannelsVolume(volume);
}

void SNDDevice::SetMusicChannelVolume(int channel, float volume) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->SetChannelVolume(channel, volume * fMusicsVolume);
}

void SNDDevice::SetSoundChannelVolume(int channel, float volume) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->SetChannelVolume(channel, volume * fSoundsVolume);
}

// The library's error state is shared by the threads: a sample read by the file image reader, which refuses to
// start with an error pending, is built while the converter thread makes no calls of its own.
bool SNDDevice::SampleLoad(unsigned int& id, const char* data, unsigned int size, bool isPCM, unsigned int channels,
                           unsigned int frequency) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return false;
    DeviceLock lock(oMutex);
    return backEnd->SampleLoad(id, data, size, isPCM, channels, frequency);
}

// Freeing a sample walks the sources.
void SNDDevice::SampleFree(unsigned int id) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->SampleFree(id);
}

float SNDDevice::SampleGetLength(unsigned int id) const {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    return backEnd ? backEnd->SampleGetLength(id) : 0.0f;
}

// A music takes a stream slot while the converter thread may be taking one for its mix: every change of the slot
// table is made under the device mutex, or both could pick the same free slot.
bool SNDDevice::StreamOpen(unsigned int& id, const char* data, unsigned int size) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return false;
    DeviceLock lock(oMutex);
    unsigned int slotId = 0;
    if (!backEnd->StreamOpen(slotId, data, size)) return false;
    id = iStreamRun << kStreamRunShift | slotId;
    return true;
}

void SNDDevice::StreamClose(unsigned int id) {
    SNDDeviceBackEnd* backEnd = GetBackEndForStream(id);
    if (!backEnd) return;
    DeviceLock lock(oMutex);
    backEnd->StreamClose(GetStreamSlotId(id));
}

float SNDDevice::StreamGetLength(unsigned int id) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForStream(id);
    if (!backEnd) return 0.0f;
    DeviceLock lock(oMutex);
    return backEnd->StreamGetLength(GetStreamSlotId(id));
}

float SNDDevice::StreamGetCursor(unsigned int id) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForStream(id);
    if (!backEnd) return 0.0f;
    DeviceLock lock(oMutex);
    return backEnd->StreamGetCursor(GetStreamSlotId(id));
}

bool SNDDevice::RegisterMovie(MOVMovie* movie) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !movie) return false;
    DeviceLock lock(oMutex);
    return backEnd->RegisterMovie(movie);
}

void SNDDevice::UnregisterMovie(MOVMovie* movie) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !movie) return;
    DeviceLock lock(oMutex);
    backEnd->UnregisterMovie(movie);
}

float SNDDevice::GetMovieQueuedTime(MOVMovie* movie) const {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !movie) return 0.0f;
    DeviceLock lock(oMutex);
    return backEnd->GetMovieQueuedTime(movie);
}

// The converter thread registers and withdraws its buffers while the frame's update walks the stream slots: both
// take the device mutex.
bool SNDDevice::RegisterPCMStream(SNDStream::AudioBuffer* buffer) {
    if (!buffer) return false;
    DeviceLock lock(oMutex);
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    return backEnd && backEnd->RegisterPCMStream(buffer);
}

void SNDDevice::UnregisterPCMStream(SNDStream::AudioBuffer* buffer) {
    if (!buffer) return;
    DeviceLock lock(oMutex);
    if (SNDDeviceBackEnd* backEnd = GetActiveBackEnd()) backEnd->UnregisterPCMStream(buffer);
}

bool SNDDevice::RegisterStream(SNDStream* stream) { return oConverterThread.RegisterStream(stream); }

void SNDDevice::UnregisterStream(SNDStream* stream) { oConverterThread.UnregisterStream(stream); }

}  // namespace EngineCore
}  // namespace Veltane
