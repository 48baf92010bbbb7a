// The file manager's two speed claims, each beside its limit:
// - streaming a 64 MiB disk file through the manager's refilled windows, against a plain fread loop over the
//   same file (target: at least 0.8 of the fread throughput);
// - opening a 1 MiB file that the precache holds, against opening it from the disk.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kStreamedFileSize = 64u << 20;
const u32 kSmallFileSize = 1u << 20;
// The fread loop reads in the chunks the manager's worker uses.
const u32 kFreadChunk = FileManager::kReadChunkSize;

// The files live in a fresh temporary folder made when the program starts and removed when it ends.
struct Fixture {
    std::string sFolder;
    std::string sStreamed;
    std::string sSmall;

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-files-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) std::abort();
        sFolder = name.data();
        sStreamed = sFolder + "/streamed.bin";
        sSmall = sFolder + "/small.bin";
        Write(sStreamed, kStreamedFileSize);
        Write(sSmall, kSmallFileSize);
    }
    ~Fixture() {
        nftw(sFolder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 8,
             FTW_DEPTH | FTW_PHYS);
    }
    static void Write(const std::string& path, u32 size) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) std::abort();
        std::vector<u8> chunk(1 << 20);
        for (u32 i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<u8>(i * 31u + (i >> 9));
        for (u32 done = 0; done < size; done += static_cast<u32>(chunk.size()))
            if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) std::abort();
        std::fclose(file);
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// The same work for both readers: a sum over the bytes, so that every byte is touched once.
u64 Consume(const u8* bytes, u32 count) {
    u64 sum = 0;
    for (u32 i = 0; i < count; ++i) sum += bytes[i];
    return sum;
}

// The machines these run on are shared: the fastest of several runs shows what each reader can do.
double Fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }
const int kRepetitions = 5;

// Installs a file manager in the kernel for one benchmark.
struct ManagerScope {
    FileManager oManager;
    ManagerScope() { Kernel::GetInstance()->pFileManager = &oManager; }
    ~ManagerScope() { Kernel::GetInstance()->pFileManager = nullptr; }
};

void BM_StreamThroughManagerWindows(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    ManagerScope scope;
    for (auto _ : state) {
        File file;
        if (!file.OpenForLoad(fixture.sStreamed.c_str(), true, "", false, nullptr, true)) {
            state.SkipWithError("cannot open the streamed file");
            return;
        }
        u64 sum = 0;
        u64 total = 0;
        for (bool more = true; more;) {
            file.LockStream(true);
            Buffer& window = file.GetStream();
            const u32 size = window.GetSize();
            sum += Consume(window.GetData(), size);
            total += size;
            window.RemoveLeft(size);
            more = file.IsStreaming();
            file.LockStream(false);
            if (size == 0) sched_yield();
        }
        if (total != kStreamedFileSize) state.SkipWithError("the stream lost bytes");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamedFileSize);
}
BENCHMARK(BM_StreamThroughManagerWindows)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);

void BM_StreamThroughFreadLoop(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    std::vector<u8> chunk(kFreadChunk);
    for (auto _ : state) {
        FILE* file = std::fopen(fixture.sStreamed.c_str(), "rb");
        if (!file) {
            state.SkipWithError("cannot open the streamed file");
            return;
        }
        u64 sum = 0;
        for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;)
            sum += Consume(chunk.data(), static_cast<u32>(n));
        std::fclose(file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamedFileSize);
}
BENCHMARK(BM_StreamThroughFreadLoop)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);

// Opens the 1 MiB file whole once per iteration.
void OpenSmallFile(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        File file;
        if (!file.OpenForLoad(fixture.sSmall.c_str(), true, "", false, nullptr, false)) state.SkipWithError("open");
        benchmark::DoNotOptimize(file.GetStream().GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSmallFileSize);
}

void BM_OpenFromPrecache(benchmark::State& state) {
    ManagerScope scope;
    // The runtime mode keeps a file read from disk in the precache: the first open fills it.
    Kernel::GetInstance()->iMode = Kernel::kModeRuntime;
    {
        File file;
        file.OpenForLoad(TheFixture().sSmall.c_str(), true, "", false, nullptr, false);
    }
    if (!scope.oManager.GetPreloadedFile(String(TheFixture().sSmall.c_str()))) state.SkipWithError("not precached");
    OpenSmallFile(state);
}
BENCHMARK(BM_OpenFromPrecache)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ComputeStatistics("min", Fastest);

void BM_OpenFromDisk(benchmark::State& state) {
    // Without a file manager nothing is kept: every open reads the disk.
    Kernel::GetInstance()->pFileManager = nullptr;
    OpenSmallFile(state);
}
BENCHMARK(BM_OpenFromDisk)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
