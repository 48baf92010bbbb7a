// The game's frame timer beside the same bookkeeping written with the
// standard library: recording one frame time into a full 64-sample ring,
// restarting the frame clock and averaging the ring without its extremes
// (std::chrono::steady_clock, std::minmax_element and std::accumulate over a
// std::deque). Target: within 2x of the peer, and no allocation per
// frame (the "allocs/frame" counter must read 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <numeric>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kRingSize = 64;

// Frame times that vary the way real frames do, without a clock.
float FrameTime(u32 i) { return 0.016f + 0.001f * static_cast<float>((i * 7u) % 13u); }

void BM_GameRecordFrameTime(benchmark::State& state) {
    Game* game = new Game;
    game->SetMinFrameTime(0.0f);
    game->ResetAverageFrameTimeSampleQueue(kRingSize);
    for (u32 i = 0; i < kRingSize; ++i) game->RecordFrameTime(FrameTime(i));
    const u32 allocations = Memory::GetAllocCount();
    u32 i = 0;
    for (auto _ : state) {
        game->RecordFrameTime(FrameTime(i++));
        benchmark::DoNotOptimize(game->GetAverageFrameTime());
    }
    state.counters["allocs/frame"] =
        static_cast<double>(Memory::GetAllocCount() - allocations) / static_cast<double>(state.iterations());
    game->Release();
}
BENCHMARK(BM_GameRecordFrameTime);

void BM_StdDequeAverage(benchmark::State& state) {
    std::deque<float> ring;
    for (u32 i = 0; i < kRingSize; ++i) ring.push_back(FrameTime(i));
    u32 i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
        const float frame = std::min(std::max(FrameTime(i++), 0.0f), 0.1f);
        ring.pop_front();
        ring.push_back(frame);
        const auto extremes = std::minmax_element(ring.begin(), ring.end());
        const float sum = std::accumulate(ring.begin(), ring.end(), 0.0f) - *extremes.first - *extremes.second;
        benchmark::DoNotOptimize(sum / static_cast<float>(ring.size() - 2));
    }
}
BENCHMARK(BM_StdDequeAverage);

}  // namespace

BENCHMARK_MAIN();
