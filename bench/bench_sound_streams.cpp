// Voice streams: decoding 60 s of 8 kHz IMA ADPCM voice through the codec's
// decode steps (fed and clocked 0.1 s at a time, every step due, the output
// taken after each step as the mixer does) beside a memcpy of the same output
// bytes. The limit: the decoder at least 1/40 of memcpy's byte rate. The
// encoder is measured too, against real time (60 s of voice).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDStream.h"

using Veltane::EngineCore::SNDStream;
using Veltane::EngineCore::u32;

namespace {

const int kFrequency = 8000;
const int kSeconds = 60;
const float kStepSeconds = 0.1f;
const u32 kPCMBytes = kFrequency * kSeconds * 2;

// A voice-like signal: two partials under a slow swell.
std::vector<short> Voice() {
    std::vector<short> samples(kFrequency * kSeconds);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kFrequency;
        const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 1.5 * t);
        samples[i] = static_cast<short>(9000 * swell * (std::sin(2 * M_PI * 220 * t) + 0.4 * std::sin(2 * M_PI * 880 * t)));
    }
    return samples;
}

void OpenMono(SNDStream& stream, bool encode) {
    stream.SetAudioChannelCount(1);
    stream.SetAudioFrequency(kFrequency);
    stream.SetAudioEncodeQuality(1.0f);
    if (encode)
        stream.OpenStreamForEncode(nullptr, true);
    else
        stream.OpenStreamForDecode(nullptr, true);
}

// Encodes the whole voice, taking the output after each step; returns the encoded bytes.
std::vector<unsigned char> EncodeAll(const std::vector<short>& samples) {
    SNDStream stream;
    OpenMono(stream, true);
    stream.GetInputAudioBuffer().AddData(static_cast<u32>(samples.size() * 2), samples.data());
    std::vector<unsigned char> encoded;
    for (;;) {
        const u32 cursor = stream.iInputCursor;
        stream.BufferAndEncodeAudio();
        const auto& out = stream.oOutput.oBytes;
        encoded.insert(encoded.end(), out.GetData(), out.GetData() + out.GetSize());
        stream.ClearOutputAudioBuffer(out.GetSize());
        if (stream.iInputCursor == cursor) break;
    }
    return encoded;
}

const std::vector<unsigned char>& Encoded() {
    static const std::vector<unsigned char> encoded = EncodeAll(Voice());
    return encoded;
}

void BM_ADPCMDecode_Engine(benchmark::State& state) {
    const std::vector<unsigned char>& encoded = Encoded();
    // Slightly more than a step's worth of bytes arrives before each step, as from a peer a little ahead.
    const size_t chunk = static_cast<size_t>(encoded.size() * kStepSeconds / kSeconds) + 8;
    int64_t decoded = 0;
    for (auto _ : state) {
        SNDStream stream;
        OpenMono(stream, false);
        size_t fed = 0;
        while (fed < encoded.size()) {
            const size_t count = std::min(chunk, encoded.size() - fed);
            stream.ClearInputAudioBuffer();
            stream.oInput.AddData(static_cast<u32>(count), encoded.data() + fed);
            fed += count;
            stream.fClock += kStepSeconds;
            stream.BufferAndDecodeAudio();
            decoded += stream.oOutput.oBytes.GetSize();
            benchmark::DoNotOptimize(stream.oOutput.oBytes.GetData());
            stream.ClearOutputAudioBuffer(stream.oOutput.oBytes.GetSize());
        }
    }
    state.SetBytesProcessed(decoded);
}

void BM_ADPCMDecode_Memcpy(benchmark::State& state) {
    std::vector<char> from(kPCMBytes, 1), to(kPCMBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPCMBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPCMBytes));
}

void BM_ADPCMEncode_SixtySeconds(benchmark::State& state) {
    const std::vector<short> voice = Voice();
    for (auto _ : state) {
        const std::vector<unsigned char> encoded = EncodeAll(voice);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPCMBytes));
    // How many times faster than real time: 60 s of voice per iteration.
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ADPCMDecode_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ADPCMDecode_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ADPCMEncode_SixtySeconds)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
