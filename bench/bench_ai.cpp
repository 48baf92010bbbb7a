// Deep copy of an AI variable table of ten thousand numbers and short strings,
// beside copying a std::vector of std::variant<float, std::string> of the same
// content (target: within 2x of the peer).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "EngineCore/HighLevel/AI/AIVariable.h"

using namespace Veltane::EngineCore;

namespace {

const unsigned kElementCount = 10000;

// Even indices hold numbers and odd ones strings, 5000 of each; MakeVector must follow the same
// pattern for the comparison to hold.
AIVariable MakeTable() {
    AIVariable::Table items;
    AIVariable element;
    // The longest text, "item9999", takes 9 bytes with its terminator.
    char text[16];
    for (unsigned i = 0; i < kElementCount; ++i) {
        if (i % 2) {
            std::snprintf(text, sizeof(text), "item%u", i);
            element.SetStringValue(String(text));
        } else {
            element.SetNumberValue(static_cast<float>(i));
        }
        items.Add(element);
    }
    AIVariable table;
    table.SetTableValue(&items);
    return table;
}

// Strings of at most eight characters fit inside the std::string object in the common standard
// libraries, so copying this vector there takes little more than its one block.
std::vector<std::variant<float, std::string>> MakeVector() {
    std::vector<std::variant<float, std::string>> items;
    char text[16];
    for (unsigned i = 0; i < kElementCount; ++i) {
        if (i % 2) {
            std::snprintf(text, sizeof(text), "item%u", i);
            items.emplace_back(std::string(text));
        } else {
            items.emplace_back(static_cast<float>(i));
        }
    }
    return items;
}

void BM_AIVariableTableCopy(benchmark::State& state) {
    const AIVariable source = MakeTable();
    for (auto _ : state) {
        // The copy dies at the end of each iteration, so its destruction is timed too, as in the
        // peer.
        AIVariable copy = source;
        // Keeps the compiler from discarding the otherwise unused copy.
        benchmark::DoNotOptimize(copy.GetTableValue());
    }
    // Counts elements, so the reported rate is elements per second and not tables.
    state.SetItemsProcessed(state.iterations() * kElementCount);
}
BENCHMARK(BM_AIVariableTableCopy);

void BM_VariantVectorCopy(benchmark::State& state) {
    const std::vector<std::variant<float, std::string>> source = MakeVector();
    for (auto _ : state) {
        std::vector<std::variant<float, std::string>> copy = source;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * kElementCount);
}
BENCHMARK(BM_VariantVectorCopy);

}  // namespace

BENCHMARK_MAIN();
