// HUDTemplate::RemoveAllElements of N element descriptors nested three deep
// (a container holding a container holding a label, N/3 times), beside its
// limit: the same descriptors destroyed one by one from a plain array. The
// removal that follows parent tags again after every descriptor would be
// quadratic; the cost per descriptor should stay flat from 10^3 to 10^4 and
// near the limit's. The single-subtree runs remove one nest out of N with
// RemoveElement, which walks the whole table once: its cost grows with N,
// not with the subtree, and stays one walk.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTemplateTestSupport.h"

using namespace Veltane::EngineCore;

namespace {

// The machines these run on are shared: the fastest of several runs shows what each path can do.
double Fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }
const int kRepetitions = 5;
const u32 kNestDepth = 3;

// Fills a template with `count` descriptors, `count` / 3 nests of a container, a container and a label, every
// field off its default.
void FillNests(HUDTemplate& hud, u32 count) {
    static const HUDElement::Type kLevels[kNestDepth] = {HUDElement::kTypeContainer, HUDElement::kTypeContainer,
                                                          HUDElement::kTypeLabel};
    char tag[16];
    char parent[16];
    for (u32 i = 0; i < count; ++i) {
        const u32 level = i % kNestDepth;
        std::snprintf(tag, sizeof(tag), "n%06u.%u", i / kNestDepth, level);
        HUDTemplate::ElementDesc* element = hud.CreateElement(String(tag), kLevels[level]);
        if (!element) std::abort();
        HUDTemplateTest::FillElement(*element, i);
        if (level) {
            std::snprintf(parent, sizeof(parent), "n%06u.%u", i / kNestDepth, level - 1);
            element->oParentTag = parent;
        }
    }
}

// Returns a new template filled by FillNests; aborts when it cannot be made.
HUDTemplate* NewNests(u32 count) {
    HUDTemplate* hud = nullptr;
    if (!HUDTemplate::Create(hud)) std::abort();
    FillNests(*hud, count);
    return hud;
}

void BM_HUDTemplateRemoveAll_Engine(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        HUDTemplate* hud = NewNests(count);
        state.ResumeTiming();
        hud->RemoveAllElements();
        state.PauseTiming();
        if (hud->aElements.GetCount()) state.SkipWithError("elements left");
        hud->Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// The limit: the same descriptors, made the same way, destroyed from a plain array.
void BM_HUDTemplateRemoveAll_PlainArray(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        HUDTemplate* hud = NewNests(count);
        Array<HUDTemplate::ElementDesc*> plain;
        for (u32 i = 0; i < count; ++i) plain.Add(hud->aElements.GetValueAt(i));
        // The template lets go of its entries without destroying them: the array owns them now.
        hud->aElements.RemoveAll(true);
        state.ResumeTiming();
        for (u32 i = 0; i < plain.GetCount(); ++i) Memory::Free(plain[i]);
        plain.RemoveAll(true);
        state.PauseTiming();
        hud->Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_HUDTemplateRemoveOneNest_Engine(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        HUDTemplate* hud = NewNests(count);
        const String first("n000000.0");
        state.ResumeTiming();
        hud->RemoveElement(first);
        state.PauseTiming();
        if (hud->aElements.GetCount() != count - kNestDepth) state.SkipWithError("wrong removal");
        hud->Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

}  // namespace

BENCHMARK(BM_HUDTemplateRemoveAll_Engine)->Arg(999)->Arg(9999)->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_HUDTemplateRemoveAll_PlainArray)->Arg(999)->Arg(9999)->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_HUDTemplateRemoveOneNest_Engine)->Arg(999)->Arg(9999)->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)->ComputeStatistics("min", Fastest);

BENCHMARK_MAIN();
