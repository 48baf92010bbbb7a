// The engine's containers beside the standard library's: appending a million
// elements to an Array against std::vector::push_back (target: within 3x),
// and looking names up in a StringHashTable against std::map (target: at
// least as fast). Each engine row is followed by its peer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kAppendCount = 1000000;
const u32 kNameCount = 10000;

// A 16-byte element, four times the size of u32, to show what moving larger elements costs as a
// container grows.
struct Element16 {
    float f[4];
};

// Only declared: an element type without a specialisation below fails at link time.
template <class T>
T MakeElement(u32 i);
template <>
u32 MakeElement<u32>(u32 i) {
    return i;
}
template <>
Element16 MakeElement<Element16>(u32 i) {
    return Element16{{float(i), 1.0f, 2.0f, 3.0f}};
}

template <class T>
void BM_ArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        // Built inside the timed loop with nothing reserved, so each pass pays for growth from
        // empty and for the release at the end.
        Array<T> array;
        for (u32 i = 0; i < kAppendCount; ++i) array.Add(MakeElement<T>(i));
        benchmark::DoNotOptimize(array.GetData());
        // Together with the escaped data pointer, this makes the compiler treat the stored
        // elements as read, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAppendCount);
}

template <class T>
void BM_VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<T> vector;
        for (u32 i = 0; i < kAppendCount; ++i) vector.push_back(MakeElement<T>(i));
        benchmark::DoNotOptimize(vector.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAppendCount);
}

// Names shaped like the engine's: a few families of identifiers with numbers, of varied lengths.
std::vector<std::string> MakeNames() {
    static const char* const kStems[] = {"onInit", "Player", "HUD.button", "sceneObject_", "m", "EnvironmentVariable"};
    std::vector<std::string> names;
    std::set<std::string> seen;
    // Runs until enough distinct names exist, so i may go past kNameCount when duplicates are
    // skipped.
    for (u32 i = 0; names.size() < kNameCount; ++i) {
        char number[16];
        // The product wraps at 32 bits before the remainder is taken, which scatters the numbers.
        // For example, i = 1 gives 35761 and the name Player35761, and i = 2 wraps to 1013904226
        // and gives HUD.button4226.
        std::snprintf(number, sizeof(number), "%u", i * 2654435761u % 100000u);
        std::string name = std::string(kStems[i % 6]) + number;
        // The names must be unique, because each one's position becomes its value in the table and
        // in the map.
        if (seen.insert(name).second) names.push_back(name);
    }
    return names;
}

void BM_StringHashTableLookup(benchmark::State& state) {
    const std::vector<std::string> names = MakeNames();
    StringHashTable<u32> table;
    std::vector<String> queries;
    for (u32 i = 0; i < names.size(); ++i) table.Add(names[i].c_str(), i);
    // Queries in another order than the insertion, built before timing as the callers' own strings.
    for (size_t i = 0; i < names.size(); ++i) queries.push_back(String(names[(i * 7919) % names.size()].c_str()));
    for (auto _ : state) {
        u32 sum = 0;
        for (const String& query : queries) {
            // Set only when the search succeeds, so it is read only behind that check.
            u32 index;
            if (table.SearchIndex(query, index)) sum += table.GetValueAt(index);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * queries.size());
}

void BM_StdMapLookup(benchmark::State& state) {
    const std::vector<std::string> names = MakeNames();
    std::map<std::string, u32> map;
    std::vector<std::string> queries;
    for (u32 i = 0; i < names.size(); ++i) map.emplace(names[i], i);
    // 7919 shares no factor with 10000, so the steps 0, 7919, 5838 and so on reach each name
    // exactly once, in the same order as the queries of the hash table.
    for (size_t i = 0; i < names.size(); ++i) queries.push_back(names[(i * 7919) % names.size()]);
    for (auto _ : state) {
        // Every query is present, so a pass adds up 0 to 9999, which is 49995000 and fits in a
        // u32.
        u32 sum = 0;
        for (const std::string& query : queries) {
            auto it = map.find(query);
            if (it != map.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Counts single lookups, so the rate is per name and not per pass over all queries.
    state.SetItemsProcessed(state.iterations() * queries.size());
}

}  // namespace

BENCHMARK_TEMPLATE(BM_ArrayAppend, u32)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_VectorPushBack, u32)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrayAppend, Element16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_VectorPushBack, Element16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringHashTableLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdMapLookup)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
