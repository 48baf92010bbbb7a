// A HUD tree creating and destroying tagged elements (z-orders spread over
// the whole range, a tenth of them moved into containers), beside its limit:
// the same elements in a std::vector stable-sorted once by z-order, with a
// std::unordered_map of their tags. The tree keeps itself in z-order after
// every creation and z-order change. Target: the cost per element at 5000
// elements within 2x of that at 1000. Tags come in two orders: ascending, as
// template instancing makes them, and shuffled. The "per_element" counter is
// the time per element.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

using namespace Veltane::EngineCore;

namespace {

// One element in this many is a container; one in kChildEvery goes into the last container made.
const u32 kContainerEvery = 50;
const u32 kChildEvery = 10;

struct Plan {
    std::vector<std::string> aTags;
    std::vector<u8> aZOrders;
};

Plan MakePlan(u32 count, bool shuffledTags) {
    Plan plan;
    std::mt19937 random(48);
    for (u32 i = 0; i < count; ++i) {
        char tag[32];
        std::snprintf(tag, sizeof(tag), "menu.e%05u", i);
        plan.aTags.push_back(tag);
        plan.aZOrders.push_back(u8(random()));
    }
    if (shuffledTags) std::shuffle(plan.aTags.begin(), plan.aTags.end(), random);
    return plan;
}

void SetPerElement(benchmark::State& state, u32 count) {
    state.counters["per_element"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}

void BM_HUDTreeCreateDestroy(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    const Plan plan = MakePlan(count, state.range(1) != 0);
    std::vector<HUDElement*> created(count);
    for (auto _ : state) {
        HUDTree* tree = new HUDTree;
        HUDElement* container = nullptr;
        for (u32 i = 0; i < count; ++i) {
            const bool isContainer = i % kContainerEvery == 0;
            HUDElement* e = tree->CreateElement(isContainer ? HUDElement::kTypeContainer : HUDElement::kTypeLabel,
                                                plan.aTags[i].c_str());
            e->SetZOrder(plan.aZOrders[i]);
            if (isContainer) {
                container = e;
            } else if (i % kChildEvery == 0) {
                container->ContainerAddChild(e);
            }
            created[i] = e;
        }
        benchmark::DoNotOptimize(tree->aRootElements.GetData());
        // Last made first: children go before their containers.
        for (u32 i = count; i-- > 0;) tree->DestroyElement(created[i]);
        tree->Release();
    }
    SetPerElement(state, count);
}

void BM_VectorLimitCreateDestroy(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    const Plan plan = MakePlan(count, state.range(1) != 0);
    for (auto _ : state) {
        std::vector<HUDElement*> elements;
        std::unordered_map<std::string, HUDElement*> tags;
        std::vector<std::vector<HUDElement*>> containers;
        for (u32 i = 0; i < count; ++i) {
            HUDElement* e = new HUDElement;
            const bool isContainer = i % kContainerEvery == 0;
            e->SetType(isContainer ? HUDElement::kTypeContainer : HUDElement::kTypeLabel);
            e->iZOrder = plan.aZOrders[i];
            tags.emplace(plan.aTags[i], e);
            if (isContainer) {
                containers.emplace_back();
            } else if (i % kChildEvery == 0) {
                containers.back().push_back(e);
                continue;
            }
            elements.push_back(e);
        }
        const auto byZOrder = [](const HUDElement* a, const HUDElement* b) { return a->iZOrder < b->iZOrder; };
        std::stable_sort(elements.begin(), elements.end(), byZOrder);
        for (auto& children : containers) std::stable_sort(children.begin(), children.end(), byZOrder);
        benchmark::DoNotOptimize(elements.data());
        for (auto& entry : tags) delete entry.second;
    }
    SetPerElement(state, count);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int shuffled = 0; shuffled <= 1; ++shuffled) {
        b->Args({1000, shuffled});
        b->Args({5000, shuffled});
    }
    b->ArgNames({"elements", "shuffled_tags"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_HUDTreeCreateDestroy)->Apply(Sizes);
BENCHMARK(BM_VectorLimitCreateDestroy)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
