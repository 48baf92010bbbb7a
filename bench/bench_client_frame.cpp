// The client's frame while no game is loaded beside its limit, the file
// manager's update alone: a million frames each. Target: at most 2 times the
// limit, and no allocation per frame (the "allocations" counter).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "BenchAllocations.h"
#include "ClientCore/Player/VyrClient.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

const int kFrames = 1000000;

using BenchAllocations::CountingAlloc;
std::atomic<u64>& iHeapCalls = BenchAllocations::gBlocks;

// The client runs in a folder of its own, with the per-user folders beside it.
void StartClient() {
    static std::string folder;
    if (!folder.empty()) return;
    char pattern[] = "/tmp/bench-client-XXXXXX";
    folder = mkdtemp(pattern);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    VyrClient_Init((folder + "/work").c_str());
}

void BM_VyrClientRunOneFrame(benchmark::State& state) {
    StartClient();
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, nullptr);
    iHeapCalls = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) benchmark::DoNotOptimize(VyrClient_RunOneFrame());
    }
    state.counters["allocations"] = double(iHeapCalls.load()) / double(state.iterations());
    Memory::SetHeapFunctions(previous, nullptr);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_FileManagerUpdate(benchmark::State& state) {
    StartClient();
    FileManager* files = Kernel::GetInstance()->GetFileManager();
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) files->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

BENCHMARK(BM_VyrClientRunOneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManagerUpdate)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
