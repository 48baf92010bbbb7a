// Strings through the engine's buffer pools beside the same work through the
// C heap: construct from a text, assign a text of the same size, release.
// Limits: a buffer above the pools' sizes (100 bytes), which goes through the
// memory facade to the heap, costs at most 1.5 times malloc and free; a
// pooled one (48 bytes) costs at most half of malloc and free. The summary
// after the table puts each engine figure beside its limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringManager.h"

using Veltane::EngineCore::String;
using Veltane::EngineCore::StringManager;

namespace {

char aTextA[128];
char aTextB[128];

void PrepareTexts(size_t length) {
    std::memset(aTextA, 'a', length);
    std::memset(aTextB, 'b', length);
    aTextA[length] = aTextB[length] = '\0';
}

void BM_PooledString(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    PrepareTexts(length);
    for (auto _ : state) {
        String s(aTextA);
        s = aTextB;
        benchmark::DoNotOptimize(s.GetBuffer());
    }
}

void BM_MallocFree(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    PrepareTexts(length);
    for (auto _ : state) {
        const size_t size = std::strlen(aTextA) + 1;
        char* buffer = static_cast<char*>(std::malloc(size));
        std::memcpy(buffer, aTextA, size);
        std::memcpy(buffer, aTextB, std::strlen(aTextB) + 1);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
}

// The buffer path alone: what a string pays for its memory.
void BM_PoolBuffer(benchmark::State& state) {
    const auto size = static_cast<Veltane::EngineCore::u32>(state.range(0) + 1);
    StringManager* manager = StringManager::GetInstance();
    for (auto _ : state) {
        char* buffer = manager->GetBuffer(size);
        // Read-only barrier: the read-write form of this library's barrier
        // is miscompiled by this compiler when the value's address is taken.
        benchmark::DoNotOptimize(static_cast<const char*>(buffer));
        manager->ReleaseBuffer(size, buffer);
    }
}

void BM_MallocBuffer(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0) + 1);
    for (auto _ : state) {
        char* buffer = static_cast<char*>(std::malloc(size));
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
}

// The facade alone, as every container and large string reaches it.
void BM_FacadeMallocFree(benchmark::State& state) {
    const auto size = static_cast<Veltane::EngineCore::u32>(state.range(0));
    for (auto _ : state) {
        void* block = Veltane::EngineCore::Memory::OptimizedMalloc(size, 0, __FILE__, __LINE__);
        benchmark::DoNotOptimize(static_cast<const void*>(block));
        Veltane::EngineCore::Memory::OptimizedFree(block, size);
    }
}

// Keeps the fastest repetition of every row: on a busy machine the minimum
// is the figure least disturbed by other work.
class LimitReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double nanoseconds = run.GetAdjustedRealTime();
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            auto found = aFastest.find(name);
            if (found == aFastest.end() || nanoseconds < found->second) aFastest[name] = nanoseconds;
        }
    }
    // Prints the engine's row beside the limit drawn from its peer's row.
    void PrintLimit(const char* what, const char* engine, const char* peer, double factor) const {
        auto e = aFastest.find(engine);
        auto p = aFastest.find(peer);
        if (e == aFastest.end() || p == aFastest.end()) return;
        const double limit = p->second * factor;
        std::printf("%-34s engine %6.2f ns   limit %6.2f ns (%.2fx %s %.2f ns)   ratio %.2f   %s\n", what, e->second,
                    limit, factor, peer, p->second, e->second / p->second, e->second <= limit ? "within" : "OVER");
    }

private:
    std::map<std::string, double> aFastest;
};

}  // namespace

BENCHMARK(BM_PoolBuffer)->Arg(8)->Arg(24)->Arg(48)->Arg(100)->Repetitions(5);
BENCHMARK(BM_MallocBuffer)->Arg(8)->Arg(24)->Arg(48)->Arg(100)->Repetitions(5);
BENCHMARK(BM_FacadeMallocFree)->Arg(100)->Repetitions(5);
BENCHMARK(BM_PooledString)->Arg(8)->Arg(24)->Arg(48)->Arg(100);
BENCHMARK(BM_MallocFree)->Arg(8)->Arg(24)->Arg(48)->Arg(100);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    LimitReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFastest repetition of each row, beside its limit:\n");
    reporter.PrintLimit("heap path (100-byte buffer)", "BM_PoolBuffer/100", "BM_MallocBuffer/100", 1.5);
    reporter.PrintLimit("facade malloc and free (100 bytes)", "BM_FacadeMallocFree/100", "BM_MallocBuffer/100", 1.5);
    reporter.PrintLimit("pool path (48-byte buffer)", "BM_PoolBuffer/48", "BM_MallocBuffer/48", 0.5);
    benchmark::Shutdown();
    return 0;
}
