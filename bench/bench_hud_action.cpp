// HUD actions moving elements, beside their limit. 1000 actions each move one
// element over 1 s with a linear InterpolatePosition, run for 100 frames of
// 0.01 s by their tree; the limit is a plain loop that applies the same
// interpolation factors (ComputeDeltaFactor over the same times) to an array
// of positions. Target: within 3x of the limit, and no allocation in a frame.
// "per_action_frame" is the time per action per frame; "allocs_per_frame"
// counts the engine heap's allocations while the frames run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "BenchAllocations.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kActions = 1000;
const u32 kFrames = 100;
const float kFrameTime = 0.01f;
const float kDurationMs = 1000.0f;

using BenchAllocations::CountingAlloc;
std::atomic<u64>& gAllocations = BenchAllocations::gBlocks;

void SetPerActionFrame(benchmark::State& state) {
    state.counters["per_action_frame"] = benchmark::Counter(
        double(kActions) * double(kFrames) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HUDActionsInterpolatePosition(benchmark::State& state) {
    HUDTree* tree = new HUDTree;
    std::vector<HUDElement*> elements;
    std::vector<HUDAction*> actions;
    for (u32 i = 0; i < kActions; ++i) {
        HUDElement* element = tree->CreateElement(HUDElement::kTypeLabel, nullptr);
        HUDAction* action = tree->CreateAction(nullptr);
        action->BeginCommand(HUDAction::kCommandTypeInterpolatePosition);
        action->PushCommandArgument(static_cast<const void*>(element));
        action->PushCommandArgument(float(i % 100));
        action->PushCommandArgument(50.0f);
        action->PushCommandArgument(float(HUDAction::kInterpolatorTypeLinear));
        action->PushCommandArgument(kDurationMs);
        action->EndCommand();
        elements.push_back(element);
        actions.push_back(action);
    }
    u64 allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (u32 i = 0; i < kActions; ++i) {
            elements[i]->oPosition = Vector2(-1.0f, -1.0f);
            tree->StopAction(actions[i], false);
            tree->CallAction(actions[i]);
        }
        Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&CountingAlloc, nullptr);
        gAllocations = 0;
        state.ResumeTiming();
        for (u32 frame = 0; frame < kFrames; ++frame) tree->RunOneFrame(kFrameTime);
        state.PauseTiming();
        allocations += gAllocations.load();
        Memory::SetHeapFunctions(previous, nullptr);
        benchmark::DoNotOptimize(elements[0]->oPosition);
        state.ResumeTiming();
    }
    tree->Release();
    SetPerActionFrame(state);
    state.counters["allocs_per_frame"] = double(allocations) / double(kFrames * state.iterations());
}

void BM_LimitArrayOfFactors(benchmark::State& state) {
    HUDAction factors;
    std::vector<float> x(kActions), y(kActions), targetX(kActions);
    std::vector<float> elapsed(kActions);
    for (u32 i = 0; i < kActions; ++i) targetX[i] = float(i % 100) * 0.02f - 1.0f;
    const float duration = kDurationMs * 0.001f;
    for (auto _ : state) {
        for (u32 i = 0; i < kActions; ++i) x[i] = y[i] = -1.0f, elapsed[i] = 0.0f;
        for (u32 frame = 0; frame < kFrames; ++frame) {
            for (u32 i = 0; i < kActions; ++i) {
                const float t1 = elapsed[i] + kFrameTime < duration ? elapsed[i] + kFrameTime : duration;
                const float f = factors.ComputeDeltaFactor(HUDAction::kInterpolatorTypeLinear, elapsed[i], t1, duration);
                x[i] += f * (targetX[i] - x[i]);
                y[i] += f * (0.0f - y[i]);
                elapsed[i] = t1;
            }
        }
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
    }
    SetPerActionFrame(state);
}

BENCHMARK(BM_HUDActionsInterpolatePosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitArrayOfFactors)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
