// Checksums and decompression beside their peers: the engine's CRC-32 beside
// zlib's and a plain byte-at-a-time loop, MD5 on the same buffers, and the
// engine's NRV2B decoder beside the UCL library's safe decoder on one stream.
// Each engine figure is registered right before its peer's.

#include <benchmark/benchmark.h>
#include <ucl/ucl.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Md5.h"

using namespace Veltane::EngineCore;

namespace {

// The two sizes, 1 MiB and 64 MiB, are handed to the checksum benchmarks as their argument and
// come back through state.range(0).
const size_t kSmall = 1u << 20;
const size_t kLarge = 64u << 20;

// Returns one of two buffers filled on first use, so the filling stays outside the timed loops. A
// size other than kSmall lands in the large buffer, and a third size would refill it and spoil
// references already handed out. The fixed seed gives peers the same bytes on every run.
const std::vector<u8>& RandomBuffer(size_t size) {
    static std::vector<u8> small, large;
    std::vector<u8>& buffer = size == kSmall ? small : large;
    if (buffer.size() != size) {
        buffer.resize(size);
        std::mt19937 random(42);
        for (u8& b : buffer) b = static_cast<u8>(random());
    }
    return buffer;
}

// The plain definition: one table lookup per byte.
u32 aPlainTable[256];
// Starts from all ones and inverts at the end, as zlib's crc32 does, so an empty input gives 0.
// The table must have been filled by SetUpTables first.
u32 PlainCrc(const u8* data, size_t length) {
    u32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = aPlainTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Must run before the CRC benchmarks, since nothing in them prepares a table.
void SetUpTables() {
    Crc32::Init();
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        // Eight steps of the bit-reflected CRC-32 division, one for each bit of the index. Index
        // 128 shifts down to 1 in seven steps and the eighth leaves 0xEDB88320, which is entry
        // 128.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        aPlainTable[i] = c;
    }
}

void BM_Crc32_Engine(benchmark::State& state) {
    const std::vector<u8>& data = RandomBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Crc32::Compute(static_cast<unsigned int>(data.size()), data.data()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void BM_Crc32_Zlib(benchmark::State& state) {
    const std::vector<u8>& data = RandomBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void BM_Crc32_PlainLoop(benchmark::State& state) {
    const std::vector<u8>& data = RandomBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(PlainCrc(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void BM_Md5_Engine(benchmark::State& state) {
    const std::vector<u8>& data = RandomBuffer(static_cast<size_t>(state.range(0)));
    unsigned char digest[16];
    for (auto _ : state) {
        // A finished context cannot be carried on, so each pass starts a new one. Its set-up and
        // final block are timed too, but weigh little beside 1 MiB.
        Md5::MD5_CTX context;
        Md5::MD5Init(&context);
        Md5::MD5Update(&context, data.data(), static_cast<unsigned int>(data.size()));
        Md5::MD5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

// A compressible sample: text-like words with repeats near and far.
const std::vector<u8>& UclSample() {
    static std::vector<u8> data;
    if (data.empty()) {
        std::mt19937 random(5);
        const char* words[] = {"mesh ", "bone ", "scene ", "texture ", "sound ", "\n", "AAAAAAAAAAAA"};
        // The last piece may overshoot 4 MiB by up to 62 bytes, so the users of the sample take
        // its real size from the vector.
        while (data.size() < (4u << 20)) {
            // Picks 0 to 6 append a word, 7 copies earlier data and 8 adds one random byte. A 7
            // drawn before 70000 bytes exist also adds a random byte.
            const u32 pick = random() % 9;
            if (pick < 7) {
                data.insert(data.end(), words[pick], words[pick] + strlen(words[pick]));
            } else if (pick == 7 && data.size() > 70000) {
                // The copy starts 1 to 65536 bytes back, which the 70000-byte threshold keeps
                // inside the data.
                const size_t from = data.size() - 1 - random() % 65536;
                const size_t count = 4 + random() % 60;
                // Copying byte by byte lets the source overlap what is being appended: from
                // distance 1 the last byte is simply repeated. The source index stays below the
                // size because both grow by one each turn.
                for (size_t i = 0; i < count; ++i) data.push_back(data[from + i]);
            } else {
                data.push_back(static_cast<u8>(random()));
            }
        }
    }
    return data;
}

const std::vector<u8>& UclStream() {
    static std::vector<u8> stream;
    if (stream.empty()) {
        const std::vector<u8>& data = UclSample();
        // Leaves room for a stream that comes out longer than its input; the compressor then sets
        // length to what it really wrote.
        stream.resize(data.size() + data.size() / 8 + 256);
        ucl_uint length = static_cast<ucl_uint>(stream.size());
        if (ucl_nrv2b_99_compress(data.data(), static_cast<ucl_uint>(data.size()), stream.data(), &length, nullptr, 10,
                                  nullptr, nullptr) != UCL_E_OK) {
            // A failed compression leaves the stream empty, and the next call tries again.
            length = 0;
        }
        stream.resize(length);
    }
    return stream;
}

void BM_NRV2B_Engine(benchmark::State& state) {
    const std::vector<u8>& stream = UclStream();
    // The first call of UclStream compresses the sample here, before the timing starts. The output
    // has exactly the size of the sample, with no slack.
    std::vector<u8> output(UclSample().size());
    for (auto _ : state) {
        // Passed by address, so it is set to the full capacity again for every pass.
        unsigned int length = static_cast<unsigned int>(output.size());
        const bool ok =
            Compressor::DecompressUCL(stream.data(), static_cast<unsigned int>(stream.size()), output.data(), &length);
        if (!ok) state.SkipWithError("engine decode failed");
        benchmark::DoNotOptimize(output.data());
    }
    // The rate counts decoded bytes, not compressed ones, in both decoder benchmarks, so the two
    // figures compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(output.size()));
}

void BM_NRV2B_UclSafe(benchmark::State& state) {
    const std::vector<u8>& stream = UclStream();
    std::vector<u8> output(UclSample().size());
    for (auto _ : state) {
        ucl_uint length = static_cast<ucl_uint>(output.size());
        if (ucl_nrv2b_decompress_safe_8(stream.data(), static_cast<ucl_uint>(stream.size()), output.data(), &length,
                                        nullptr) != UCL_E_OK) {
            state.SkipWithError("library decode failed");
        }
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(output.size()));
}

}  // namespace

BENCHMARK(BM_Crc32_Engine)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Crc32_Zlib)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Crc32_PlainLoop)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Md5_Engine)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_NRV2B_Engine);
BENCHMARK(BM_NRV2B_UclSafe);

int main(int argc, char** argv) {
    // The UCL library has to be initialised before its compressor or decoder is called, hence a
    // main of its own instead of BENCHMARK_MAIN.
    if (ucl_init() != UCL_E_OK) return 1;
    SetUpTables();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever is left is an error and
    // ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
