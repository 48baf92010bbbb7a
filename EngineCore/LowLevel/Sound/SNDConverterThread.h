#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace Veltane {
namespace EngineCore {

class SNDDevice;

// The worker that services every registered audio stream about once a
// millisecond: it runs each stream's codec step and mixes the decoded voices,
// each with its own left and right gain, into one stereo buffer that the
// sound device plays. It starts with the first registration and ends by
// itself after a pass that finds no stream; the next registration starts it
// again. Only the main thread registers and unregisters streams.
class SNDConverterThread : public Thread {
public:
    // The mix's frequency until a voice joins it.
    static constexpr u16 kDefaultMixFrequency = 22050;
    // A voice whose peak is at most this is silence: it is consumed but not mixed.
    static constexpr u16 kSilentPeak = 256;

    // A thread named "SNDConverterThread" that plays its mix on `device`; not started.
    explicit SNDConverterThread(SNDDevice& device);
    // Stops the thread and waits for it, then forgets the streams still listed and frees the list and the mix.
    ~SNDConverterThread() override;

    // Opens the stream's codec, puts a mono voice of the mix's frequency into the mix (any other voice gets a PCM
    // stream of its own on the device), lists the stream and makes sure the thread runs. False when the codec does
    // not open or the thread cannot start; the stream is then not listed.
    bool RegisterStream(SNDStream* stream);
    // Unlists and stops a listed stream; a stream that is not listed is left alone.
    void UnregisterStream(SNDStream* stream);
    // Stops the thread and waits until it has ended.
    void StopAndWait();
    // The loop: one pass over the streams, then 1 ms of sleep, until a pass finds no stream.
    int Run() override;
    // One mixing step of the decoded voices; called under the list lock.
    void MixPCMStreams();
    // Called by the device once its back end has shut down: the mix and the voices' own PCM streams lost their slots.
    void OnDeviceShutdown();
    // Called by the device once its back end has started: a running thread's mix, and the voices that play on their
    // own, take slots again.
    void OnDeviceInit();
    // Returns whether a thread is committed to servicing the list (read under the list lock for an exact answer).
    bool IsServicing() const { return bServicing; }

    std::atomic<bool> bStop;
    Thread::Mutex oListLock;
    Array<SNDStream*, 0> aStreams;
    SNDStream::AudioBuffer oMix;
    u32 iMixedStreamCount;
    float fMixClock;
    float fLastMixTime;
    float fLastMixInterval;
    float fMixTimeAllowance;

private:
    // Runs one pass over the streams after `elapsed` seconds; under the list lock.
    void RunPass(float elapsed);
    // Removes the stream from the list; false when it is not listed. Under the list lock.
    bool RemoveFromList(SNDStream* stream);
    // Puts a decoding voice into the mix, or gives it a PCM stream of its own.
    void PlaceVoice(SNDStream* stream);
    // Hands the mix to the device unless it has it; under the list lock.
    void RegisterMix();
    // Adds one voice's first `samples` samples after its skip to the new frames of the mix.
    void MixVoice(const SNDStream& stream, s16* frames, u32 samples) const;

    SNDDevice& oDevice;
    // Set under the list lock: true from a registration's start until the pass that finds the list empty.
    bool bServicing;
    // Set under the list lock: whether the device holds the mix in a slot of this run.
    bool bMixRegistered;
};

}  // namespace EngineCore
}  // namespace Veltane
