// Encoding a recording as music: SNDDevice::VorbisEncodeCapturedData on 60 s of mono 11025 Hz captured samples,
// beside the reference encoder loop of libvorbis (the tests' Ogg writer) on the same samples at the same quality
// (the limit). Target: within 1.1x. Counter realtime_x is how many times faster than real time the engine encodes:
// the encoding runs inside StopRecording on the main thread, so it stalls that frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "Support/Sound/OggVorbisWriter.h"

using namespace Veltane::EngineCore;
using Veltane::Testing::OggVorbisWriter;

namespace {

const long kRate = 11025;
const float kSeconds = 60.0f;
const float kQuality = 0.1f;

template <class Work>
double Time(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VorbisEncodeCapturedData(benchmark::State& state) {
    // A voice-like signal: two tones and a little noise, at half scale.
    std::vector<short> samples = OggVorbisWriter::Sine(kSeconds, 1, kRate, 220.0f);
    const std::vector<short> second = OggVorbisWriter::Sine(kSeconds, 1, kRate, 1330.0f);
    unsigned int seed = 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        samples[i] = static_cast<short>(samples[i] / 2 + second[i] / 4 + static_cast<int>((seed >> 16) % 512) - 256);
    }
    SNDDevice device;
    device.iAudioCaptureFrequency = static_cast<u16>(kRate);
    device.SetRecordingQuality(kQuality);
    double engineSeconds = 1e300, limitSeconds = 1e300;
    size_t engineBytes = 0, limitBytes = 0;
    for (auto _ : state) {
        device.oRecordingBuffer.SetDataSize(0);
        device.oRecordingBuffer.AddData(static_cast<u32>(samples.size() * 2), samples.data());
        bool encoded = false;
        engineSeconds = std::min(engineSeconds, Time([&] { encoded = device.VorbisEncodeCapturedData(); }));
        if (!encoded) {
            state.SkipWithError("the engine did not encode");
            break;
        }
        engineBytes = device.GetEncodedRecording().GetSize();
        std::string reference;
        limitSeconds = std::min(limitSeconds, Time([&] { reference = OggVorbisWriter::Encode(samples, 1, kRate, kQuality); }));
        limitBytes = reference.size();
    }
    state.counters["engine_ms"] = engineSeconds * 1e3;
    state.counters["limit_ms"] = limitSeconds * 1e3;
    state.counters["ratio"] = engineSeconds / limitSeconds;
    state.counters["realtime_x"] = kSeconds / engineSeconds;
    state.counters["engine_bytes"] = static_cast<double>(engineBytes);
    state.counters["limit_bytes"] = static_cast<double>(limitBytes);
}
BENCHMARK(BM_VorbisEncodeCapturedData)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
