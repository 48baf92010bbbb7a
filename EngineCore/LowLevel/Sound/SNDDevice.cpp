#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

const float kDefaultMasterVolume = 0.5f;
const float kDefaultRecordingQuality = 0.1f;
const u16 kDefaultAudioCaptureFrequency = 11025;
// The microphone is captured in mono.
const u8 kAudioCaptureChannels = 1;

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

SNDDeviceBackEnd* SNDDevice::GetBackEndForStream(unsigned int id) const {
    if (id == 0 || id > kStreamCount) return nullptr;
    return GetActiveBackEnd();
}

bool SNDDevice::Init() {
    SNDDeviceBackEnd* backEnd = GetSelectedBackEnd();
    if (!backEnd) return false;
    bInitialized = backEnd->Init();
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
    oMutex.Lock();
    backEnd->Update(position, front, up);
    oMutex.Unlock();
}

int SNDDevice::PlaySound(SNDSound* sound, float volume, bool loop, float priority, const float* position,
                         float rolloff, float referenceDistance, float startOffset) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !sound) return kNoChannel;
    return backEnd->PlaySound(sound, volume * fSoundsVolume, loop, priority, position, rolloff, referenceDistance,
                              startOffset);
}

int SNDDevice::PlayMusic(SNDMusic* music, float volume, bool loop, float unused) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !music) return kNoChannel;
    return backEnd->PlayMusic(music, volume * fMusicsVolume, loop, unused);
}

bool SNDDevice::IsChannelPlaying(int channel) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    return backEnd && backEnd->IsChannelPlaying(channel);
}

bool SNDDevice::IsChannelPaused(int channel) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    return backEnd && backEnd->IsChannelPaused(channel);
}

float SNDDevice::GetChannelPlaybackProgress(int channel) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    return backEnd ? backEnd->GetChannelPlaybackProgress(channel) : 0.0f;
}

void SNDDevice::SetChannelPlaybackProgress(int channel, float progress) {
    if (SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel)) backEnd->SetChannelPlaybackProgress(channel, progress);
}

void SNDDevice::PauseChannel(int channel, bool pause) {
    if (SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel)) backEnd->PauseChannel(channel, pause);
}

void SNDDevice::PauseAllChannels(bool pause) {
    if (SNDDeviceBackEnd* backEnd = GetActiveBackEnd()) backEnd->PauseAllChannels(pause);
}

// Stopping a channel walks the stream slots, which the converter thread fills and empties: under the device mutex.
void SNDDevice::StopChannel(int channel) {
    SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel);
    if (!backEnd) return;
    oMutex.Lock();
    backEnd->StopChannel(channel);
    oMutex.Unlock();
}

void SNDDevice::StopAllChannels() {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd) return;
    oMutex.Lock();
    backEnd->StopAllChannels();
    oMutex.Unlock();
}

void SNDDevice::MuteChannel(int channel, bool mute) {
    if (SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel)) backEnd->MuteChannel(channel, mute);
}

void SNDDevice::MuteAllChannels(bool mute) {
    if (SNDDeviceBackEnd* backEnd = GetActiveBackEnd()) backEnd->MuteAllChannels(mute);
}

void SNDDevice::SetChannelPitch(int channel, float pitch) {
    if (SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel)) backEnd->SetChannelPitch(channel, pitch);
}

void SNDDevice::SetChannelLooping(int channel, bool loop) {
    if (SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel)) backEnd->SetChannelLooping(channel, loop);
}

void SNDDevice::SetChannelPosition(int channel, const Vector3& position) {
    if (SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel)) backEnd->SetChannelPosition(channel, position);
}

void SNDDevice::SetChannelRolloffFactor(int channel, float rolloff) {
    if (SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel)) backEnd->SetChannelRolloffFactor(channel, rolloff);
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
    if (SNDDeviceBackEnd* backEnd = GetActiveBackEnd()) backEnd->SetAllChannelsVolume(volume);
}

void SNDDevice::SetMusicChannelVolume(int channel, float volume) {
    if (SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel)) backEnd->SetChannelVolume(channel, volume * fMusicsVolume);
}

void SNDDevice::SetSoundChannelVolume(int channel, float volume) {
    if (SNDDeviceBackEnd* backEnd = GetBackEndForChannel(channel)) backEnd->SetChannelVolume(channel, volume * fSoundsVolume);
}

bool SNDDevice::SampleLoad(unsigned int& id, const char* data, unsigned int size, bool isPCM, unsigned int channels,
                           unsigned int frequency) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    return backEnd && backEnd->SampleLoad(id, data, size, isPCM, channels, frequency);
}

void SNDDevice::SampleFree(unsigned int id) {
    if (SNDDeviceBackEnd* backEnd = GetActiveBackEnd()) backEnd->SampleFree(id);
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
    oMutex.Lock();
    const bool opened = backEnd->StreamOpen(id, data, size);
    oMutex.Unlock();
    return opened;
}

void SNDDevice::StreamClose(unsigned int id) {
    SNDDeviceBackEnd* backEnd = GetBackEndForStream(id);
    if (!backEnd) return;
    oMutex.Lock();
    backEnd->StreamClose(id);
    oMutex.Unlock();
}

float SNDDevice::StreamGetLength(unsigned int id) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForStream(id);
    return backEnd ? backEnd->StreamGetLength(id) : 0.0f;
}

float SNDDevice::StreamGetCursor(unsigned int id) const {
    SNDDeviceBackEnd* backEnd = GetBackEndForStream(id);
    return backEnd ? backEnd->StreamGetCursor(id) : 0.0f;
}

bool SNDDevice::RegisterMovie(MOVMovie* movie) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !movie) return false;
    oMutex.Lock();
    const bool registered = backEnd->RegisterMovie(movie);
    oMutex.Unlock();
    return registered;
}

void SNDDevice::UnregisterMovie(MOVMovie* movie) {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !movie) return;
    oMutex.Lock();
    backEnd->UnregisterMovie(movie);
    oMutex.Unlock();
}

float SNDDevice::GetMovieQueuedTime(MOVMovie* movie) const {
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    if (!backEnd || !movie) return 0.0f;
    return backEnd->GetMovieQueuedTime(movie);
}

// The converter thread registers and withdraws its buffers while the frame's update walks the stream slots: both
// take the device mutex.
bool SNDDevice::RegisterPCMStream(SNDStream::AudioBuffer* buffer) {
    if (!buffer) return false;
    oMutex.Lock();
    SNDDeviceBackEnd* backEnd = GetActiveBackEnd();
    const bool registered = backEnd && backEnd->RegisterPCMStream(buffer);
    oMutex.Unlock();
    return registered;
}

void SNDDevice::UnregisterPCMStream(SNDStream::AudioBuffer* buffer) {
    if (!buffer) return;
    oMutex.Lock();
    if (SNDDeviceBackEnd* backEnd = GetActiveBackEnd()) backEnd->UnregisterPCMStream(buffer);
    oMutex.Unlock();
}

bool SNDDevice::RegisterStream(SNDStream* stream) { return oConverterThread.RegisterStream(stream); }

void SNDDevice::UnregisterStream(SNDStream* stream) { oConverterThread.UnregisterStream(stream); }

}  // namespace EngineCore
}  // namespace Veltane
