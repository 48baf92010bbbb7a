// The download cache's speed claim beside its limit: a 256 MiB body, in 64 KiB chunks, through the body
// processor and the file manager's writer, one processor call per frame as the HTTP layer makes them, against a
// plain fwrite loop of the same chunks into a file (target: at least 0.7 of the fwrite throughput, with at most
// two 0x480000-byte data buffers held; the "buffers" counter reports the most the cache held).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClientCore/Cache/CacheBodyProcessors.h"
#include "ClientCore/Cache/CacheGameEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "bench/BenchTempHome.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::FileManager;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u64;

namespace {

const u32 kBodySize = 256u << 20;
const u32 kChunkSize = 64u << 10;
const char kName[] = "Resources/big.bin";
// What is left of a frame once the body processor has been called (a 60 Hz frame leaves far more).
const useconds_t kFrameRestMicroseconds = 50;

// A home folder of its own, so that the cache lives in a fresh temporary folder removed at the end.
struct Fixture {
    BenchTempHome oHome;
    std::string sFolder;
    std::vector<char> aChunk;

    Fixture() : oHome("bench-cache"), sFolder(oHome.Folder()), aChunk(kChunkSize) {
        for (u32 i = 0; i < kChunkSize; ++i) aChunk[i] = char(i * 31u + (i >> 9));
        Veltane::EngineCore::Crc32::Init();
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

double Fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }
const int kRepetitions = 3;

// The data buffers of the entry that hold a whole block.
u32 FullBlocks(CacheFileEntry* entry) {
    u32 count = 0;
    for (u32 i = 0; i < entry->aDataBuffers.GetCount(); ++i)
        count += entry->aDataBuffers[i]->GetCapacity() >= CacheEntry::kDataBufferSize;
    return count;
}

void BM_CacheProcessFileAndWriter(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    FileManager files;
    Kernel::GetInstance()->pFileManager = &files;
    CacheManager cache;
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n";
    u32 mostBlocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cache.SetGameKey(String());
        cache.SendFileRequest(String(kName), String("http://host/big.bin"), String(), String(), nullptr, nullptr,
                              nullptr, false);
        CacheFileEntry* entry = cache.GetGameEntry()->GetCacheFile(String(kName));
        state.ResumeTiming();
        for (u32 sent = 0; sent < kBodySize;) {
            const bool done = sent + kChunkSize == kBodySize;
            const u32 status = CacheProcessFile(fixture.aChunk.data(), kChunkSize, kBodySize, done,
                                                sent ? "" : header.c_str(), entry, &cache);
            // Bytes the cache cannot take yet wait for the next frame. A short sleep stands for the rest of that
            // frame: spinning on sched_yield instead steals the writer's processor time on a virtual machine.
            if (status != kBodyNotTaken)
                sent += kChunkSize;
            else
                usleep(kFrameRestMicroseconds);
            files.Update();
            mostBlocks = std::max(mostBlocks, FullBlocks(entry));
        }
        // Done once the last byte is written and the file closed.
        while (entry->WriteFile()) {
            files.Update();
            usleep(kFrameRestMicroseconds);
        }
        state.PauseTiming();
        unlink(entry->sLocalPath.CStr());
        state.ResumeTiming();
    }
    Kernel::GetInstance()->pFileManager = nullptr;
    state.counters["buffers"] = mostBlocks;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBodySize);
}
BENCHMARK(BM_CacheProcessFileAndWriter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);

void BM_FwriteLoop(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    const std::string path = fixture.sFolder + "/fwrite.bin";
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            state.SkipWithError("cannot create the file");
            return;
        }
        for (u32 sent = 0; sent < kBodySize; sent += kChunkSize)
            if (std::fwrite(fixture.aChunk.data(), 1, kChunkSize, file) != kChunkSize) state.SkipWithError("write");
        std::fclose(file);
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBodySize);
}
BENCHMARK(BM_FwriteLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
