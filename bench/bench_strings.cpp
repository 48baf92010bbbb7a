// Strings through the engine's buffer pools beside the same work through the
// C heap: construct from a text, assign a text of the same size, release.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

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

}  // namespace

BENCHMARK(BM_PoolBuffer)->Arg(8)->Arg(24)->Arg(48)->Arg(100);
BENCHMARK(BM_MallocBuffer)->Arg(8)->Arg(24)->Arg(48)->Arg(100);
BENCHMARK(BM_PooledString)->Arg(8)->Arg(24)->Arg(48)->Arg(100);
BENCHMARK(BM_MallocFree)->Arg(8)->Arg(24)->Arg(48)->Arg(100);

BENCHMARK_MAIN();
