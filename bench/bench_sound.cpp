// Decoding a whole Ogg Vorbis sample: the engine's DecompressOGG (the memory
// reader, pieces of 32 KiB copied into the output) beside a plain vorbisfile
// loop (ov_open_callbacks, then ov_read straight into one preallocated
// buffer), on 60 s of a stereo 44.1 kHz stream made at start-up with the
// reference encoder. The limit: the engine within 1.1x of the plain loop.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "Support/Sound/OggVorbisWriter.h"
#include "Support/Sound/PlainVorbisDecoder.h"

using Veltane::EngineCore::SNDDevice;
using Veltane::Testing::OggVorbisWriter;
using Veltane::Testing::PlainVorbisDecoder;

namespace {

const std::string& SixtySecondsStereo() {
    static const std::string ogg = OggVorbisWriter::EncodeSine(60.0f, 2, 44100, 440.0f, 0.4f);
    return ogg;
}

// 60 s of 16-bit stereo at 44.1 kHz.
const unsigned int kPCMBytes = 60u * 44100u * 2u * 2u;

void BM_DecompressOGG_Engine(benchmark::State& state) {
    const std::string& ogg = SixtySecondsStereo();
    std::vector<char> out(kPCMBytes);
    for (auto _ : state) {
        unsigned int written = 0;
        bool overflow = false;
        if (!SNDDevice::DecompressOGG(ogg.data(), static_cast<unsigned int>(ogg.size()), kPCMBytes, out.data(),
                                      written, overflow))
            state.SkipWithError("the engine did not decode the stream");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPCMBytes));
}

void BM_DecompressOGG_PlainVorbisfile(benchmark::State& state) {
    const std::string& ogg = SixtySecondsStereo();
    std::string out;
    out.reserve(kPCMBytes);
    for (auto _ : state) {
        PlainVorbisDecoder decoder(ogg);
        if (!decoder.DecodeAll(out) || out.size() != kPCMBytes) state.SkipWithError("vorbisfile did not decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPCMBytes));
}

}  // namespace

BENCHMARK(BM_DecompressOGG_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressOGG_PlainVorbisfile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
