// The client's frame while the main game runs (loading state 5) beside its
// limit, the kernel's frame alone on the same game: a game whose user stands
// in an empty scene, drawn by the device on an offscreen EGL surface. Target:
// the client's frame within 1.1 times the kernel's, and no allocation per
// frame in the client's share (the "allocations" counters: the client's
// frame less the kernel's).

#include <benchmark/benchmark.h>

#include <atomic>

#include "BenchAllocations.h"
#include "ClientGameBenchSupport.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;
using Veltane::ClientCore::ClientEngine;

namespace {

const int kFrames = 2000;

using BenchAllocations::CountingAlloc;
std::atomic<u64>& iHeapCalls = BenchAllocations::gBlocks;

// The client with its game running, made once for both benchmarks; null when it could not start.
ClientEngine* StartClient() {
    static ClientEngine* engine = ClientGameBench::StartClient(ClientEngine::kClientTypeStandalone);
    return engine;
}

template <class Frame>
void MeasureFrames(benchmark::State& state, Frame frame) {
    ClientEngine* client = StartClient();
    if (!client) {
        state.SkipWithError("the client could not start the game");
        return;
    }
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, nullptr);
    iHeapCalls = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) benchmark::DoNotOptimize(frame(client));
    }
    state.counters["allocations"] = double(iHeapCalls.load()) / double(state.iterations() * kFrames);
    Memory::SetHeapFunctions(previous, nullptr);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ClientEngineRunOneFrame(benchmark::State& state) {
    MeasureFrames(state, [](ClientEngine* client) { return client->RunOneFrame(); });
}

void BM_KernelRunOneFrame(benchmark::State& state) {
    MeasureFrames(state, [](ClientEngine*) { return Kernel::GetInstance()->RunOneFrame(); });
}

}  // namespace

BENCHMARK(BM_ClientEngineRunOneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelRunOneFrame)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
