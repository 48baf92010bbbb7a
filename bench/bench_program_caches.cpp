// Finding a compiled program by its identifier among 10, 100 and 1000
// cached ones, as every draw does: the device's program cache beside
// std::lower_bound over a sorted vector of the same pairs (the limit). Each
// iteration looks every identifier up once, in a shuffled order.

#include <benchmark/benchmark.h>

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

typedef std::pair<u32, GFXDevice::VertexProgram> Entry;

// Identifiers spread like packed configurations, and the order they are asked for in.
struct Identifiers {
    explicit Identifiers(u32 count) {
        std::mt19937 random(count);
        while (aSorted.size() < count) {
            const u32 id = random() | 1u;
            const auto at = std::lower_bound(aSorted.begin(), aSorted.end(), id,
                                             [](const Entry& e, u32 key) { return e.first < key; });
            if (at != aSorted.end() && at->first == id) continue;
            GFXDevice::VertexProgram program = GFXDevice::VertexProgram();
            program.iId = u32(aSorted.size() + 1);
            aSorted.insert(at, Entry(id, program));
        }
        for (const Entry& e : aSorted) aQueries.push_back(e.first);
        std::shuffle(aQueries.begin(), aQueries.end(), random);
    }
    std::vector<Entry> aSorted;
    std::vector<u32> aQueries;
};

void BM_ProgramLookup_Engine(benchmark::State& state) {
    const Identifiers ids(u32(state.range(0)));
    GFXDevice device;
    for (const Entry& e : ids.aSorted) device.aGenericVertexPrograms.Add(e.first, e.second);
    for (auto _ : state) {
        u32 sum = 0;
        for (u32 id : ids.aQueries) sum += device.aGenericVertexPrograms.Get(id)->iId;
        benchmark::DoNotOptimize(sum);
    }
    device.aGenericVertexPrograms.RemoveAll(true);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ProgramLookup_LowerBound(benchmark::State& state) {
    const Identifiers ids(u32(state.range(0)));
    for (auto _ : state) {
        u32 sum = 0;
        for (u32 id : ids.aQueries) {
            const auto at = std::lower_bound(ids.aSorted.begin(), ids.aSorted.end(), id,
                                             [](const Entry& e, u32 key) { return e.first < key; });
            sum += at->second.iId;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_ProgramLookup_Engine)->ArgName("programs")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_ProgramLookup_LowerBound)->ArgName("programs")->Arg(10)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
