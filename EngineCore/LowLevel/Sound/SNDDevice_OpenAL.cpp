#include "EngineCore/LowLevel/Sound/SNDDevice_OpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>

#include <cmath>
#include <cstring>
#include <new>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSeparator = "--------------------------------------------";
// Capability word that tells the library can capture audio.
const u32 kCaptureCapsWord = 5;

struct ErrorText {
    unsigned int iCode;
    const char* pText;
};

// Error codes of ALUT and OpenAL with the warning each gives.
const ErrorText kErrorTexts[] = {
    {512, "SND Driver Error : ALUT ran out of memory."},
    {515, "SND Driver Error : ALUT has not been initialised."},
    {516, "SND Driver Error : There is no current AL context."},
    {517, "SND Driver Error : There was already an AL error on entry to alutCreateBufferFromFileImage."},
    {518, "SND Driver Error : There was already an ALC error on entry to alutCreateBufferFromFileImage."},
    {524, "SND Driver Error : There was an error generating an AL buffer."},
    {525, "SND Driver Error : There was an error passing buffer data to AL."},
    {527, "SND Driver Error : Unsupported file type."},
    {528, "SND Driver Error : Unsupported mode within an otherwise usable file type."},
    {529, "SND Driver Error : The sound data was corrupt or truncated."},
    {AL_INVALID_NAME, "SND Driver Error : AL_INVALID_NAME"},
    {AL_INVALID_ENUM, "SND Driver Error : AL_INVALID_ENUM"},
    {AL_INVALID_VALUE, "SND Driver Error : AL_INVALID_VALUE"},
    {AL_INVALID_OPERATION, "SND Driver Error : AL_INVALID_OPERATION"},
    {AL_OUT_OF_MEMORY, "SND Driver Error : AL_OUT_OF_MEMORY"},
};

// A string the library may not give.
const char* OrUnknown(const char* text) { return text ? text : "Unknown"; }

// A rolloff this small plays the source relative to the listener, unattenuated.
const float kRelativeRolloff = 0.000001f;
// VAG data decodes to at most this many bytes per input byte, and always plays at this rate.
const u32 kVAGExpansion = 8;
const ALsizei kVAGFrequency = 44100;
const char kOggMagic[4] = {'O', 'g', 'g', 'S'};
const char kVAGMagic[4] = {'V', 'A', 'G', 'p'};
const char* const kTooManyChannels = "Too many audio channels (1 or 2 supported)";

ALenum Format16(unsigned int channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

bool StartsWith(const char* data, unsigned int size, const char (&magic)[4]) {
    return data && size >= sizeof(magic) && std::memcmp(data, magic, sizeof(magic)) == 0;
}

ALint SourceInteger(ALuint source, ALenum attribute) {
    ALint value = 0;
    alGetSourcei(source, attribute, &value);
    return value;
}

ALint BufferInteger(ALuint buffer, ALenum attribute) {
    ALint value = 0;
    alGetBufferi(buffer, attribute, &value);
    return value;
}

// Returns the size in bytes of the buffer the source plays.
ALint SourceBufferSize(ALuint source) { return BufferInteger(static_cast<ALuint>(SourceInteger(source, AL_BUFFER)), AL_SIZE); }

}  // namespace

SNDDevice_OpenAL::ALStream::ALStream()
    : pAudioBuffer(nullptr), pMovie(nullptr), iNextBuffer(0), iChannel(-1), iQueued(0) {
    for (unsigned int& buffer : aBuffers) buffer = 0;
}

SNDDevice_OpenAL::SNDDevice_OpenAL(SNDDevice& device)
    : SNDDeviceBackEnd(device),
      iSourceCount(0),
      iNextSoundSource(kStreamSources),
      pStreamScratch(nullptr),
      pCaptureSource(&oALCCapture) {
    for (unsigned int& source : aSources) source = 0;
    for (ALStream*& stream : aStreams) stream = nullptr;
}

SNDDevice_OpenAL::~SNDDevice_OpenAL() {
    for (ALStream*& stream : aStreams) {
        delete stream;
        stream = nullptr;
    }
    delete[] pStreamScratch;
}

void SNDDevice_OpenAL::PrintError(unsigned int code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.iCode == code) {
            Log::Warning(kLogCategoryDebug, entry.pText);
            return;
        }
    }
    Log::WarningF(kLogCategoryDebug, "SND Driver Error : %d", static_cast<int>(code));
}

bool SNDDevice_OpenAL::Init() {
    if (oDevice.IsInitialized()) return true;
    // The default output device, a context on it, and that context made current.
    if (!alutInit(nullptr, nullptr)) {
        Log::Warning(kLogCategoryNone, "OpenAL could not be initialized.");
        return false;
    }
    alGetError();
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    const bool canCapture = device && alcIsExtensionPresent(device, "ALC_EXT_CAPTURE") == ALC_TRUE;
    for (u32 i = 0; i < kCaptureCapsWord; ++i) oDevice.oCaps.aWords[i] = 0;
    oDevice.oCaps.aWords[kCaptureCapsWord] = canCapture ? 1 : 0;
    LogDriver(canCapture);
    InitStructures();
    return true;
}

void SNDDevice_OpenAL::LogDriver(bool canCapture) const {
    Log::Message(kLogCategoryNone, kSeparator);
    Log::MessageF(kLogCategoryNone, "SND Driver Vendor : %s", OrUnknown(alGetString(AL_VENDOR)));
    Log::MessageF(kLogCategoryNone, "SND Driver : %s", OrUnknown(alGetString(AL_RENDERER)));
    Log::MessageF(kLogCategoryNone, "SND Driver Version : %s", OrUnknown(alGetString(AL_VERSION)));
    Log::MessageF(kLogCategoryNone, "SND Output default specifier : %s",
                  OrUnknown(alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER)));
    if (canCapture)
        Log::MessageF(kLogCategoryNone, "SND Capture default specifier : %s",
                      OrUnknown(alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER)));
    Log::Message(kLogCategoryNone, kSeparator);
}

void SNDDevice_OpenAL::InitStructures() {
    iSourceCount = 0;
    iNextSoundSource = kStreamSources;
    for (unsigned int& source : aSources) source = 0;
    for (ALStream*& stream : aStreams) {
        delete stream;
        stream = nullptr;
    }
    // The library may offer fewer sources than asked for; the device plays with what it has.
    while (iSourceCount < kMaxSources) {
        alGenSources(1, &aSources[iSourceCount]);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            aSources[iSourceCount] = 0;
            PrintError(static_cast<unsigned int>(error));
            return;
        }
        ++iSourceCount;
    }
}

bool SNDDevice_OpenAL::Shutdown() {
    for (u32 i = 0; i < iSourceCount; ++i) StopChannel(static_cast<int>(i));
    // The records' buffers go with the context: their owners' closes come when the device is idle and do nothing,
    // so the records are freed here.
    for (u32 slot = 0; slot < kStreamSources; ++slot) {
        if (aStreams[slot]) CloseSlot(slot);
    }
    for (u32 i = 0; i < iSourceCount; ++i) {
        ALuint source = aSources[i];
        if (alIsSource(source)) alDeleteSources(1, &source);
        aSources[i] = 0;
    }
    iSourceCount = 0;
    // Errors of earlier calls are never read; ALUT refuses to close with one pending, and the device then stays open
    // and no later Init can start the library again.
    alGetError();
    // Releases the context and closes the device.
    alutExit();
    return true;
}

unsigned int SNDDevice_OpenAL::SourceOf(int channel) const {
    if (channel < 0 || static_cast<u32>(channel) >= iSourceCount) return 0;
    return aSources[channel];
}

void SNDDevice_OpenAL::Update(const Vector3& position, const Vector3& front, const Vector3& up) {
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    const ALfloat orientation[6] = {front.x, front.y, front.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
    for (ALStream* stream : aStreams) {
        if (stream && stream->iChannel >= 0) UpdateStream(*stream);
    }
    UpdateCapture();
}

// Capture ------------------------------------------------------------------------------------------------------------

bool SNDDevice_OpenAL::EnableAudioCapture(bool enable) {
    if (oDevice.GetCaps().aWords[kCaptureCapsWord] == 0) return false;
    SNDCaptureSource& source = *pCaptureSource;
    if (!enable) {
        if (!source.IsOpen()) return true;
        source.Stop();
        source.Close();
        oCaptureBuffer.SetDataSize(0);
        oCaptureBuffer.FreeExtra();
        return true;
    }
    source.Close();
    oCaptureBuffer.SetDataSize(0);
    oCaptureBuffer.FreeExtra();
    static const u16 kFallbackRates[] = {44100, 22050, 11025, 8000, 5000};
    u16 rate = oDevice.GetAudioCaptureFrequency();
    bool opened = source.Open(rate, kCaptureRingSamples);
    for (u32 i = 0; !opened && i < sizeof(kFallbackRates) / sizeof(kFallbackRates[0]); ++i) {
        rate = kFallbackRates[i];
        opened = source.Open(rate, kCaptureRingSamples);
    }
    if (!opened) return false;
    oDevice.iAudioCaptureFrequency = rate;
    source.Start();
    return true;
}

void SNDDevice_OpenAL::SetCaptureSource(SNDCaptureSource* source) {
    if (pCaptureSource->IsOpen()) {
        pCaptureSource->Stop();
        pCaptureSource->Close();
    }
    pCaptureSource = source ? source : &oALCCapture;
}

void SNDDevice_OpenAL::UpdateCapture() {
    SNDCaptureSource& source = *pCaptureSource;
    if (!source.IsOpen()) return;
    u32 count = source.GetAvailableSampleCount();
    if (count == 0) return;
    // The ring holds no more: a larger count is not the library's, and the rest waits for the next frame.
    if (count > kCaptureRingSamples) count = kCaptureRingSamples;
    const u32 bytes = count * 2;
    if (oCaptureBuffer.GetCapacity() < bytes && !oCaptureBuffer.Reserve(bytes)) return;
    oCaptureBuffer.SetDataSize(bytes);
    source.TakeSamples(reinterpret_cast<s16*>(oCaptureBuffer.GetData()), count);
    oDevice.ProcessCapturedData(reinterpret_cast<const char*>(oCaptureBuffer.GetData()), bytes);
    oCaptureBuffer.SetDataSize(0);
}

void SNDDevice_OpenAL::UpdateStream(ALStream& stream) {
    const ALuint source = SourceOf(stream.iChannel);
    // 1. What played is the oldest part of the ring.
    ALint processed = SourceInteger(source, AL_BUFFERS_PROCESSED);
    while (processed-- > 0) {
        ALuint done = 0;
        alSourceUnqueueBuffers(source, 1, &done);
    }
    // 2. Top up by two buffers at most; a buffer that cannot be filled is tried again next time.
    ALint queued = SourceInteger(source, AL_BUFFERS_QUEUED);
    if (queued < static_cast<ALint>(kStreamBuffers)) {
        const u32 refills = std::min<u32>(kRefillsPerUpdate, kStreamBuffers - static_cast<u32>(queued));
        for (u32 i = 0; i < refills; ++i) {
            ALuint buffer = stream.aBuffers[stream.iNextBuffer];
            if (!UpdateStreamBuffer(stream, buffer)) break;
            alSourceQueueBuffers(source, 1, &buffer);
            stream.iNextBuffer = (stream.iNextBuffer + 1) % kStreamBuffers;
        }
    }
    // 3.
    queued = SourceInteger(source, AL_BUFFERS_QUEUED);
    // 4. A fresh stream starts once data came, and one that ran dry starts again.
    if (stream.pMovie && stream.pMovie->IsPaused()) {
        alSourcePause(source);
    } else if (SourceInteger(source, AL_LOOPING) != AL_TRUE && SourceInteger(source, AL_SOURCE_STATE) != AL_PLAYING &&
               queued > 0) {
        alSourcePlay(source);
    }
    // 5.
    stream.iQueued = queued > 0 ? static_cast<u32>(queued) : 0;
}

bool SNDDevice_OpenAL::UpdateStreamBuffer(ALStream& stream, unsigned int buffer) {
    if (SNDStream::AudioBuffer* pcm = stream.pAudioBuffer) {
        pcm->oLock.Lock();
        const u32 size = pcm->oBytes.GetSize();
        const u8 channels = pcm->iChannelCount;
        if (size == 0 || channels > 2) {
            pcm->oLock.Unlock();
            return false;
        }
        // Whole samples of every channel only.
        const u32 frame = 2u * (channels ? channels : 1u);
        const u32 usable = size - size % frame;
        alBufferData(buffer, Format16(channels), pcm->oBytes.GetData(), static_cast<ALsizei>(usable), pcm->iFrequency);
        pcm->oBytes.SetDataSize(0);
        pcm->oLock.Unlock();
        return usable != 0;
    }
    if (MOVMovie* movie = stream.pMovie) {
        if (!movie->IsDecodedAudioBufferReady()) return false;
        movie->LockDecodedAudioBuffer();
        const u32 count = movie->GetDecodedAudioBuffer().GetCount();
        const int channels = movie->GetAudioChannelCount();
        if (count == 0) {
            movie->UnlockDecodedAudioBuffer();
            return false;
        }
        if (channels > 2) {
            Log::Warning(kLogCategoryNone, kTooManyChannels);
            movie->UnlockDecodedAudioBuffer();
            return false;
        }
        const u32 usable = channels == 2 ? count & ~1u : count;
        alBufferData(buffer, Format16(channels == 2 ? 2 : 1), movie->GetDecodedAudioBuffer().GetData(),
                     static_cast<ALsizei>(usable * sizeof(s16)), movie->GetAudioFrequency());
        movie->ClearDecodedAudioBuffer();
        movie->UnlockDecodedAudioBuffer();
        return usable != 0;
    }
    // A music: one buffer of PCM; at the end the reader rewinds, so the music loops without a gap.
    if (!pStreamScratch) {
        pStreamScratch = new (std::nothrow) char[kStreamBufferSize];
        if (!pStreamScratch) return false;
    }
    long read = stream.oOggReader.Read(pStreamScratch, kStreamBufferSize);
    // A music whose PCM ends on a buffer's edge fills that last buffer whole and only then finds its end: it starts
    // again here, or it would run dry and stay silent while it still counts as playing.
    if (read == 0 && stream.oOggReader.Rewind()) read = stream.oOggReader.Read(pStreamScratch, kStreamBufferSize);
    if (read <= 0) return false;
    alBufferData(buffer, Format16(stream.oOggReader.GetChannelCount()), pStreamScratch, static_cast<ALsizei>(read),
                 static_cast<ALsizei>(stream.oOggReader.GetFrequency()));
    if (read < static_cast<long>(kStreamBufferSize)) stream.oOggReader.Rewind();
    return true;
}

bool SNDDevice_OpenAL::IsSourceFree(u32 index) const {
    const ALuint source = aSources[index];
    if (!alIsSource(source) || SourceInteger(source, AL_LOOPING) == AL_TRUE) return false;
    const ALint state = SourceInteger(source, AL_SOURCE_STATE);
    return state == AL_STOPPED || state == AL_INITIAL;
}

int SNDDevice_OpenAL::PlaySound(SNDSound* sound, float volume, bool loop, float, const float* position, float rolloff,
                                float referenceDistance, float startOffset) {
    // From the source taken last, then round from the first sound source.
    u32 found = kMaxSources;
    for (u32 i = iNextSoundSource; i < iSourceCount && found == kMaxSources; ++i) {
        if (IsSourceFree(i)) found = i;
    }
    for (u32 i = kStreamSources; i < iNextSoundSource && i < iSourceCount && found == kMaxSources; ++i) {
        if (IsSourceFree(i)) found = i;
    }
    if (found == kMaxSources) return SNDDevice::kNoChannel;
    iNextSoundSource = found + 1 >= iSourceCount ? kStreamSources : found;
    const ALuint source = aSources[found];
    if (position)
        alSource3f(source, AL_POSITION, position[0], position[1], position[2]);
    else
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcei(source, AL_SOURCE_RELATIVE, rolloff <= kRelativeRolloff ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
    alSourcef(source, AL_REFERENCE_DISTANCE, referenceDistance);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(sound->GetSampleHandle()));
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, volume);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_SEC_OFFSET, startOffset);
    alSourcePlay(source);
    return static_cast<int>(found);
}

int SNDDevice_OpenAL::PlayMusic(SNDMusic* music, float volume, bool, float) {
    // A music keeps its id across a restart: one of an earlier run gives 0 here and reaches no record.
    const u32 id = oDevice.GetStreamSlotId(music->GetStreamHandle());
    ALStream* const record = MusicStream(id);
    if (!record) return SNDDevice::kNoChannel;
    const u32 slot = id - 1;
    ALStream& stream = *record;
    const ALuint source = SourceOf(static_cast<int>(slot));
    // A queue that ran dry (every buffer played before an update came) leaves the source stopped: it starts again
    // below with a full queue, from where its reader is.
    if (stream.iChannel == static_cast<s32>(slot) && SourceInteger(source, AL_SOURCE_STATE) != AL_STOPPED) {
        // Already playing (asked for again during a cross-fade, or by a second scene): it keeps its place and only
        // takes the new volume. Filling the ring again would move the reader a whole queue ahead, and a playing
        // source refuses a new buffer list. A paused one plays on.
        alSourcef(source, AL_GAIN, volume);
        if (SourceInteger(source, AL_SOURCE_STATE) != AL_PLAYING) alSourcePlay(source);
        return static_cast<int>(slot);
    }
    stream.iChannel = static_cast<s32>(slot);
    stream.iNextBuffer = 0;
    stream.iQueued = 0;
    // A buffer still queued on the source cannot take new data: a source that ran dry lets its queue go first.
    alSourcei(source, AL_BUFFER, 0);
    while (stream.iQueued < kStreamBuffers && UpdateStreamBuffer(stream, stream.aBuffers[stream.iNextBuffer])) {
        ++stream.iQueued;
        stream.iNextBuffer = (stream.iNextBuffer + 1) % kStreamBuffers;
    }
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    if (stream.iQueued) alSourceQueueBuffers(source, static_cast<ALsizei>(stream.iQueued), stream.aBuffers);
    alSourcef(source, AL_GAIN, volume);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcePlay(source);
    return static_cast<int>(slot);
}

bool SNDDevice_OpenAL::IsChannelPlaying(int channel) const {
    const ALuint source = SourceOf(channel);
    if (SourceInteger(source, AL_LOOPING) == AL_TRUE) return true;
    return SourceInteger(source, AL_SOURCE_STATE) == AL_PLAYING;
}

bool SNDDevice_OpenAL::IsChannelPaused(int channel) const {
    return SourceInteger(SourceOf(channel), AL_SOURCE_STATE) == AL_PAUSED;
}

float SNDDevice_OpenAL::GetChannelPlaybackProgress(int channel) const {
    if (!IsChannelPlaying(channel)) return 0.0f;
    const ALuint source = SourceOf(channel);
    const ALint size = SourceBufferSize(source);
    // A source without a sized buffer has made no progress.
    if (size <= 0) return 0.0f;
    const float progress = static_cast<float>(SourceInteger(source, AL_BYTE_OFFSET)) / static_cast<float>(size);
    if (!(progress > 0.0f)) return 0.0f;
    return progress < 1.0f ? progress : 1.0f;
}

void SNDDevice_OpenAL::SetChannelPlaybackProgress(int channel, float progress) {
    if (!IsChannelPlaying(channel)) return;
    const ALuint source = SourceOf(channel);
    const ALint size = SourceBufferSize(source);
    // The share is kept within the sample before it becomes a byte offset (NaN gives the start).
    const float share = progress > 0.0f ? (progress < 1.0f ? progress : 1.0f) : 0.0f;
    const ALint offset = static_cast<ALint>(static_cast<float>(size) * share);
    alSourcei(source, AL_BYTE_OFFSET, offset < size ? offset : size);
}

void SNDDevice_OpenAL::PauseChannel(int channel, bool pause) {
    const ALuint source = SourceOf(channel);
    if (pause)
        alSourcePause(source);
    else
        alSourcePlay(source);
}

void SNDDevice_OpenAL::PauseAllChannels(bool pause) {
    for (u32 i = 0; i < iSourceCount; ++i) PauseChannel(static_cast<int>(i), pause);
}

void SNDDevice_OpenAL::StopChannel(int channel) {
    const ALuint source = SourceOf(channel);
    if (!alIsSource(source)) return;
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourceStop(source);
    alSourceRewind(source);
    if (SourceInteger(source, AL_BUFFERS_QUEUED) > 0) {
        // A new source is the way to drop a whole queue.
        ALuint old = source;
        alDeleteSources(1, &old);
        ALuint fresh = 0;
        alGenSources(1, &fresh);
        aSources[channel] = fresh;
    }
    for (ALStream* stream : aStreams) {
        if (!stream || stream->iChannel != channel) continue;
        stream->iChannel = -1;
        stream->iQueued = 0;
        stream->iNextBuffer = 0;
        if (!stream->pAudioBuffer && !stream->pMovie) stream->oOggReader.Rewind();
    }
}

void SNDDevice_OpenAL::StopAllChannels() {
    for (u32 i = 0; i < iSourceCount; ++i) StopChannel(static_cast<int>(i));
}

void SNDDevice_OpenAL::SetChannelPitch(int channel, float pitch) {
    alSourcef(SourceOf(channel), AL_PITCH, pitch < kMinPitch ? kMinPitch : pitch);
}

void SNDDevice_OpenAL::SetChannelLooping(int channel, bool loop) {
    alSourcei(SourceOf(channel), AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void SNDDevice_OpenAL::SetChannelPosition(int channel, const Vector3& position) {
    alSource3f(SourceOf(channel), AL_POSITION, position.x, position.y, position.z);
}

void SNDDevice_OpenAL::SetChannelRolloffFactor(int channel, float rolloff) {
    const ALuint source = SourceOf(channel);
    alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
    alSourcei(source, AL_SOURCE_RELATIVE, rolloff <= kRelativeRolloff ? AL_TRUE : AL_FALSE);
}

void SNDDevice_OpenAL::SetMasterVolume(float volume) {
    oDevice.fMasterVolume = SNDDevice::ClampVolume(volume);
    alListenerf(AL_GAIN, oDevice.fMasterVolume);
}

void SNDDevice_OpenAL::SetAllChannelsVolume(float volume) {
    for (u32 i = 0; i < iSourceCount; ++i) alSourcef(aSources[i], AL_GAIN, volume);
}

void SNDDevice_OpenAL::SetChannelVolume(int channel, float volume) { alSourcef(SourceOf(channel), AL_GAIN, volume); }

bool SNDDevice_OpenAL::SampleLoad(unsigned int& id, const char* data, unsigned int size, bool isPCM,
                                  unsigned int channels, unsigned int frequency) {
    if (!data || size == 0) return false;
    id = 0;
    if (isPCM) {
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (alIsBuffer(buffer)) {
            alBufferData(buffer, Format16(channels), data, static_cast<ALsizei>(size), static_cast<ALsizei>(frequency));
            id = buffer;
        }
    } else if (StartsWith(data, size, kVAGMagic)) {
        const u64 capacity = static_cast<u64>(size) * kVAGExpansion;
        char* work = capacity <= 0xFFFFFFFFu ? new (std::nothrow) char[capacity] : nullptr;
        unsigned int written = 0;
        bool unused = false;
        if (work && SNDDevice::DecompressVAG(data, size, static_cast<unsigned int>(capacity), work, written, unused)) {
            ALuint buffer = 0;
            alGenBuffers(1, &buffer);
            if (alIsBuffer(buffer)) {
                alBufferData(buffer, AL_FORMAT_MONO16, work, static_cast<ALsizei>(written), kVAGFrequency);
                id = buffer;
            }
        }
        delete[] work;
    } else {
        // Errors of earlier calls are never read; ALUT refuses to start with one pending.
        alGetError();
        id = alutCreateBufferFromFileImage(data, static_cast<ALsizei>(size));
    }
    if (id != 0) return true;
    const ALenum alError = alGetError();
    const ALenum alutError = alutGetError();
    PrintError(static_cast<unsigned int>(alutError != ALUT_ERROR_NO_ERROR ? alutError : alError));
    return false;
}

void SNDDevice_OpenAL::SampleFree(unsigned int id) {
    for (u32 i = 0; i < iSourceCount; ++i) {
        const ALuint source = aSources[i];
        if (static_cast<unsigned int>(SourceInteger(source, AL_BUFFER)) != id) continue;
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
    }
    ALuint buffer = id;
    alDeleteBuffers(1, &buffer);
}

float SNDDevice_OpenAL::SampleGetLength(unsigned int id) const {
    const ALint frequency = BufferInteger(id, AL_FREQUENCY);
    const ALint size = BufferInteger(id, AL_SIZE);
    const ALint bits = BufferInteger(id, AL_BITS);
    const ALint channels = BufferInteger(id, AL_CHANNELS);
    if (frequency < 1 || size < 1 || bits < 1 || channels < 1) return 0.0f;
    const ALint bytesPerSample = bits / 8;
    if (bytesPerSample < 1) return 0.0f;
    return static_cast<float>(size) / (static_cast<float>(bytesPerSample) * channels * frequency);
}

// A music keeps its stream id after a shutdown freed the records, and the slot may since hold a movie or a PCM stream
// that plays from its registration: taken for the music's, it would look already playing, and closing it would end
// another owner's sound.
SNDDevice_OpenAL::ALStream* SNDDevice_OpenAL::MusicStream(unsigned int id) const {
    ALStream* stream = id >= 1 && id <= kStreamSources ? aStreams[id - 1] : nullptr;
    return stream && !stream->pAudioBuffer && !stream->pMovie ? stream : nullptr;
}

u32 SNDDevice_OpenAL::FindFreeSlot() const {
    for (u32 slot = 0; slot < kStreamSources; ++slot) {
        if (!aStreams[slot]) return slot;
    }
    return kStreamSources;
}

SNDDevice_OpenAL::ALStream* SNDDevice_OpenAL::OpenSlot(u32 slot) {
    ALStream* stream = new (std::nothrow) ALStream;
    if (!stream) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate ALStream");
        return nullptr;
    }
    alGetError();
    alGenBuffers(static_cast<ALsizei>(kStreamBuffers), stream->aBuffers);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        PrintError(static_cast<unsigned int>(error));
        delete stream;
        return nullptr;
    }
    aStreams[slot] = stream;
    return stream;
}

void SNDDevice_OpenAL::CloseSlot(u32 slot) {
    ALStream* stream = aStreams[slot];
    if (stream->iChannel >= 0) StopChannel(stream->iChannel);
    alDeleteBuffers(static_cast<ALsizei>(kStreamBuffers), stream->aBuffers);
    if (!stream->pMovie) stream->oOggReader.Close();
    delete stream;
    aStreams[slot] = nullptr;
}

bool SNDDevice_OpenAL::StreamOpen(unsigned int& id, const char* data, unsigned int size) {
    if (!StartsWith(data, size, kOggMagic)) return false;
    const u32 slot = FindFreeSlot();
    if (slot == kStreamSources) return false;
    ALStream* stream = OpenSlot(slot);
    if (!stream) return false;
    if (!stream->oOggReader.Open(data, size)) {
        CloseSlot(slot);
        return false;
    }
    id = slot + 1;
    return true;
}

void SNDDevice_OpenAL::StreamClose(unsigned int id) {
    if (MusicStream(id)) CloseSlot(id - 1);
}

float SNDDevice_OpenAL::StreamGetLength(unsigned int id) const {
    const ALStream* stream = id >= 1 && id <= kStreamSources ? aStreams[id - 1] : nullptr;
    return stream ? stream->oOggReader.GetLengthInSeconds() : 0.0f;
}

float SNDDevice_OpenAL::StreamGetCursor(unsigned int id) const {
    const ALStream* stream = id >= 1 && id <= kStreamSources ? aStreams[id - 1] : nullptr;
    return stream ? stream->oOggReader.GetReadCursorInSeconds() : 0.0f;
}

void SNDDevice_OpenAL::StartStreamSource(u32 slot) {
    const ALuint source = SourceOf(static_cast<int>(slot));
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(source, AL_BUFFER, 0);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcef(source, AL_GAIN, 1.0f);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcePlay(source);
    alSourcePause(source);
}

bool SNDDevice_OpenAL::RegisterMovie(MOVMovie* movie) {
    if (movie->GetVorbisHeaderCount() == 0) return false;
    const u32 slot = FindFreeSlot();
    if (slot == kStreamSources) return false;
    ALStream* stream = OpenSlot(slot);
    if (!stream) return false;
    stream->pMovie = movie;
    stream->iChannel = static_cast<s32>(slot);
    StartStreamSource(slot);
    return true;
}

void SNDDevice_OpenAL::UnregisterMovie(MOVMovie* movie) {
    for (u32 slot = 0; slot < kStreamSources; ++slot) {
        if (aStreams[slot] && aStreams[slot]->pMovie == movie) {
            CloseSlot(slot);
            return;
        }
    }
}

float SNDDevice_OpenAL::GetMovieQueuedTime(MOVMovie* movie) const {
    for (const ALStream* stream : aStreams) {
        if (!stream || stream->pMovie != movie) continue;
        const float rate = static_cast<float>(movie->GetAudioFrequency()) * movie->GetAudioChannelCount() * 2.0f;
        // A movie whose sound has no format yet has nothing measurable queued.
        if (!(rate > 0.0f)) return 0.0f;
        return static_cast<float>(stream->iQueued) * kStreamBufferSize / rate;
    }
    return 0.0f;
}

bool SNDDevice_OpenAL::RegisterPCMStream(SNDStream::AudioBuffer* buffer) {
    const u32 slot = FindFreeSlot();
    if (slot == kStreamSources) return false;
    ALStream* stream = OpenSlot(slot);
    if (!stream) return false;
    stream->pAudioBuffer = buffer;
    stream->iChannel = static_cast<s32>(slot);
    StartStreamSource(slot);
    return true;
}

void SNDDevice_OpenAL::UnregisterPCMStream(SNDStream::AudioBuffer* buffer) {
    for (u32 slot = 0; slot < kStreamSources; ++slot) {
        if (aStreams[slot] && aStreams[slot]->pAudioBuffer == buffer) {
            CloseSlot(slot);
            return;
        }
    }
}

}  // namespace EngineCore
}  // namespace Veltane
