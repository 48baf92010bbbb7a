#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

const u32 kPassSleepMicroseconds = 1000;
// Mix time without any voice after which the voices drop what they missed.
const float kMissedVoiceSeconds = 0.2f;
const u8 kMixChannels = 2;

// A sample under a 16.16 gain: gains of 1.0 and above leave it as it is.
s64 ApplyGain(s32 gain, s32 sample) {
    if (gain >= SNDStream::kUnitGain) return sample;
    return (static_cast<s64>(gain) * sample) >> 16;
}

// Adds a voice to a mixed value: v + a - v·a, so that loud voices together stay within range.
s16 Combine(s16 mixed, s64 voice) {
    const s64 value = mixed + voice - ((static_cast<s64>(mixed) * voice) >> 16);
    return SNDStream::SaturateSample(value);
}

}  // namespace

SNDConverterThread::SNDConverterThread(SNDDevice& device)
    : bStop(false),
      iMixedStreamCount(0),
      fMixClock(0.0f),
      fLastMixTime(0.0f),
      fLastMixInterval(0.0f),
      fMixTimeAllowance(0.0f),
      oDevice(device),
      bServicing(false),
      bMixRegistered(false) {
    SetName("SNDConverterThread");
    oMix.iChannelCount = kMixChannels;
    oMix.iFrequency = kDefaultMixFrequency;
}

SNDConverterThread::~SNDConverterThread() {
    StopAndWait();
    // Streams that outlive the thread must not reach back into it.
    for (u32 i = 0; i < aStreams.GetCount(); ++i) aStreams[i]->pConverterThread = nullptr;
}

void SNDConverterThread::StopAndWait() {
    bStop.store(true, std::memory_order_release);
    Wait();
}

bool SNDConverterThread::RemoveFromList(SNDStream* stream) {
    for (u32 i = 0; i < aStreams.GetCount(); ++i) {
        if (aStreams[i] != stream) continue;
        aStreams.RemoveAt(i, 1);
        stream->pConverterThread = nullptr;
        if ((stream->iMode & SNDStream::kModeMix) && iMixedStreamCount) --iMixedStreamCount;
        return true;
    }
    return false;
}

void SNDConverterThread::PlaceVoice(SNDStream* stream) {
    const bool joins = stream->iChannelCount == 1 && (iMixedStreamCount == 0 || oMix.iFrequency == stream->iFrequency);
    if (joins) {
        oMix.oLock.Lock();
        oMix.iFrequency = stream->iFrequency;
        if (iMixedStreamCount == 0) {
            oMix.oBytes.SetDataSize(0);
            oMix.oBytes.Reserve(static_cast<u32>(stream->iFrequency) * 2);
            // A new mix keeps no pacing of the last one. Its last mix time lies past its clock by the frames it
            // mixed last, and its clock stood still while no voice was mixed: kept, the first voice would wait
            // that long, mix all it had stored by then and leave a longer wait still to the next mix.
            fMixClock = 0.0f;
            fLastMixTime = 0.0f;
            fLastMixInterval = 0.0f;
            fMixTimeAllowance = 0.0f;
        }
        oMix.oLock.Unlock();
        ++iMixedStreamCount;
        return;
    }
    // Stereo, or another frequency than the mix: it plays as it is, without gains. It is the device's even when the
    // device is down and takes no slot now: the device's next start gives it one, as to the voices it held.
    stream->iMode &= ~static_cast<u32>(SNDStream::kModeMix);
    if (stream->pPCMStreamDevice) return;
    oDevice.RegisterPCMStream(&stream->oOutput);
    stream->pPCMStreamDevice = &oDevice;
}

bool SNDConverterThread::RegisterStream(SNDStream* stream) {
    if (!stream) return false;
    if (stream->iMode & SNDStream::kModeDecode) {
        if (!stream->OpenStreamForDecode(nullptr, true)) return false;
    } else if (stream->iMode & SNDStream::kModeEncode) {
        if (!stream->OpenStreamForEncode(nullptr, true)) return false;
    }
    oListLock.Lock();
    // A stream registered twice keeps its one place in the mix.
    if (stream->pConverterThread != this) {
        if (stream->iMode & SNDStream::kModeMix) PlaceVoice(stream);
        aStreams.Add(stream);
        stream->pConverterThread = this;
    }
    // The decision to start is taken under the lock under which the thread decides to end, so a stream listed
    // here is always serviced: either the running thread's next pass finds it, or a new thread is started.
    const bool start = !bServicing;
    bServicing = true;
    oListLock.Unlock();
    if (!start) return true;
    // A thread that has decided to end finishes withdrawing the mix before the next one puts it back.
    Wait();
    bStop.store(false, std::memory_order_release);
    if (Start()) return true;
    Log::Error(kLogCategorySound, "SNDConverterThread could not start");
    oListLock.Lock();
    bServicing = false;
    oListLock.Unlock();
    UnregisterStream(stream);
    return false;
}

void SNDConverterThread::UnregisterStream(SNDStream* stream) {
    if (!stream) return;
    oListLock.Lock();
    const bool listed = RemoveFromList(stream);
    oListLock.Unlock();
    if (listed) stream->ReallyStop();
}

void SNDConverterThread::RegisterMix() {
    if (!bMixRegistered) bMixRegistered = oDevice.RegisterPCMStream(&oMix);
}

void SNDConverterThread::OnDeviceShutdown() {
    oListLock.Lock();
    bMixRegistered = false;
    oListLock.Unlock();
}

void SNDConverterThread::OnDeviceInit() {
    oListLock.Lock();
    // A thread that has not reached its loop yet registers the mix there; one that has decided to end keeps none.
    if (bServicing) RegisterMix();
    for (u32 i = 0; i < aStreams.GetCount(); ++i) {
        SNDStream* stream = aStreams[i];
        if (stream->pPCMStreamDevice == &oDevice) oDevice.RegisterPCMStream(&stream->oOutput);
    }
    oListLock.Unlock();
}

int SNDConverterThread::Run() {
    Timer timer;
    // The device may restart while the thread runs: the mix is registered under the list lock, so that the
    // restart's registration and this one never both take a slot.
    oListLock.Lock();
    RegisterMix();
    oListLock.Unlock();
    for (;;) {
        oListLock.Lock();
        if (bStop.load(std::memory_order_acquire) || aStreams.GetCount() == 0) {
            bServicing = false;
            bMixRegistered = false;
            bStop.store(true, std::memory_order_release);
            oListLock.Unlock();
            break;
        }
        timer.Update();
        const float elapsed = timer.GetElapsed();
        timer.Reset();
        try {
            RunPass(elapsed);
        } catch (...) {
            // A failing codec or mix costs this pass only.
        }
        oListLock.Unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(kPassSleepMicroseconds));
    }
    oDevice.UnregisterPCMStream(&oMix);
    return 0;
}

void SNDConverterThread::RunPass(float elapsed) {
    for (u32 i = 0; i < aStreams.GetCount(); ++i) {
        SNDStream* stream = aStreams[i];
        stream->fClock += elapsed;
        if (stream->iMode & SNDStream::kModeDecode)
            stream->BufferAndDecodeAudio();
        else if (stream->iMode & SNDStream::kModeEncode)
            stream->BufferAndEncodeAudio();
    }
    if (iMixedStreamCount == 0) return;
    fMixClock += elapsed;
    MixPCMStreams();
}

void SNDConverterThread::MixVoice(const SNDStream& stream, s16* frames, u32 samples) const {
    const u8* voice = stream.oOutput.oBytes.GetData() + (stream.iOutputSkip & ~1u);
    const s32 left = stream.iLeftGain.load(std::memory_order_acquire);
    const s32 right = stream.iRightGain.load(std::memory_order_acquire);
    for (u32 i = 0; i < samples; ++i) {
        s16 sample;
        std::memcpy(&sample, voice + 2 * i, sizeof(sample));
        if (sample == 0) continue;
        frames[2 * i] = Combine(frames[2 * i], ApplyGain(left, sample));
        frames[2 * i + 1] = Combine(frames[2 * i + 1], ApplyGain(right, sample));
    }
}

void SNDConverterThread::MixPCMStreams() {
    // 1. The mono bytes due since the last mix.
    const float frequency = static_cast<float>(oMix.iFrequency);
    const float due = fMixClock - fLastMixTime + fMixTimeAllowance;
    const float dueSamples = due * frequency;
    if (!(dueSamples > -1073741824.0f && dueSamples < 1073741824.0f)) return;
    const s64 wanted = 2 * static_cast<s64>(static_cast<s32>(dueSamples));
    if (wanted < 0) return;
    // 2. The voices that have something to give, and the least any of them has.
    u32 least = 0;
    bool candidate = false;
    for (u32 i = 0; i < aStreams.GetCount(); ++i) {
        SNDStream* stream = aStreams[i];
        stream->iContributing = 0;
        if (!(stream->iMode & SNDStream::kModeMix)) continue;
        const u32 size = stream->oOutput.oBytes.GetSize();
        if (size == 0) continue;
        if (stream->iLeftGain.load(std::memory_order_acquire) <= 0 &&
            stream->iRightGain.load(std::memory_order_acquire) <= 0)
            continue;
        if (size <= stream->iOutputSkip) continue;
        const u32 available = size - stream->iOutputSkip;
        if (!candidate || available < least) least = available;
        candidate = true;
        stream->iContributing = stream->iPeak > kSilentPeak ? 1 : 0;
    }
    // 3. No voice for a while: each voice drops the stretch it missed.
    if (!candidate) {
        if (due > kMissedVoiceSeconds) {
            for (u32 i = 0; i < aStreams.GetCount(); ++i) {
                SNDStream* stream = aStreams[i];
                if ((stream->iMode & SNDStream::kModeMix) && stream->iDecoded)
                    stream->ClearOutputAudioBuffer(static_cast<u32>(
                        std::min<u64>(static_cast<u64>(wanted) + stream->iOutputSkip, 0xFFFFFFFFu)));
            }
            fLastMixTime = fMixClock;
        }
        return;
    }
    // 4. The mix waits for the slowest voice.
    if (least < wanted) {
        fLastMixTime = fMixClock;
        return;
    }
    // 5. Room for the new frames, and the pacing of the next step.
    oMix.oLock.Lock();
    Buffer& mix = oMix.oBytes;
    const u32 start = mix.GetSize() & ~1u;
    const u64 newSize = static_cast<u64>(start) + 2u * static_cast<u64>(least);
    if (newSize > 0xFFFFFFFFu || !mix.Reserve(static_cast<u32>(newSize))) {
        Log::Error(kLogCategorySound, "SNDConverterThread: no room for the mix");
        oMix.oLock.Unlock();
        return;
    }
    const float sinceLast = fMixClock - fLastMixTime;
    if (fLastMixInterval > 0.0f && fLastMixInterval < sinceLast + fMixTimeAllowance)
        fMixTimeAllowance += sinceLast - fLastMixInterval;
    fLastMixInterval = sinceLast;
    fLastMixTime = fMixClock + static_cast<float>(least) / (2.0f * frequency);
    // 6. Frames no voice reaches stay silent; each contributing voice is added in list order.
    const u32 samples = least / 2;
    s16* frames = reinterpret_cast<s16*>(mix.GetData() + start);
    std::memset(frames, 0, static_cast<size_t>(samples) * 2 * sizeof(s16));
    for (u32 i = 0; i < aStreams.GetCount(); ++i) {
        if (aStreams[i]->iContributing) MixVoice(*aStreams[i], frames, samples);
    }
    for (u32 i = 0; i < aStreams.GetCount(); ++i) {
        SNDStream* stream = aStreams[i];
        if (stream->iMode & SNDStream::kModeMix)
            stream->ClearOutputAudioBuffer(
                static_cast<u32>(std::min<u64>(static_cast<u64>(least) + stream->iOutputSkip, 0xFFFFFFFFu)));
    }
    // 7.
    mix.SetDataSize(static_cast<u32>(start + static_cast<u64>(samples) * 2 * sizeof(s16)));
    oMix.oLock.Unlock();
}

}  // namespace EngineCore
}  // namespace Veltane
