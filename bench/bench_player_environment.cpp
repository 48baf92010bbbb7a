// A local player environment file of 1 000 variables (500 numbers, 500 strings): the game manager builds the binary
// list, compresses it into the file's bytes and reads them back into its scratch table, beside zlib's compress2 at
// level 9 and uncompress of the same list alone (the limit; target: at most 1.5 times the limit, so that the file's
// own work never outgrows its compression). The disk is left out of both.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "ClientCore/Game/GameManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::AIVariable;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::StringHashTable;

namespace {

const int kVariableCount = 1000;

const StringHashTable<AIVariable>& Variables() {
    static StringHashTable<AIVariable> variables;
    if (variables.GetCount() == 0) {
        for (int i = 0; i < kVariableCount; ++i) {
            char name[32], text[48];
            std::snprintf(name, sizeof(name), "variable_%d", i);
            AIVariable value;
            if (i % 2) {
                std::snprintf(text, sizeof(text), "the text of variable %d", i);
                value.SetStringValue(text);
            } else {
                value.SetNumberValue(float(i) * 1.25f);
            }
            variables.Add(String(name), value);
        }
    }
    return variables;
}

void BM_EnvironmentFile(benchmark::State& state) {
    GameManager games;
    const String path("bench.zvs");
    Buffer list, file;
    for (auto _ : state) {
        list.SetDataSize(0);
        GameManager::BuildEnvironmentList(Variables(), list);
        if (!GameManager::BuildEnvironmentFile(list, file) || !games.ReadPlayerEnvironmentFile(file, path) ||
            games.GetEnvironmentScratch().GetCount() != u32(kVariableCount))
            state.SkipWithError("the file did not read back");
    }
    state.counters["file bytes"] = file.GetSize();
}
BENCHMARK(BM_EnvironmentFile)->Unit(benchmark::kMicrosecond);

void BM_ZlibCompressUncompress(benchmark::State& state) {
    Buffer list;
    GameManager::BuildEnvironmentList(Variables(), list);
    std::vector<Bytef> compressed(compressBound(list.GetSize()));
    std::vector<Bytef> back(list.GetSize());
    for (auto _ : state) {
        uLongf size = compressed.size();
        uLongf backSize = back.size();
        if (compress2(compressed.data(), &size, list.GetData(), list.GetSize(), 9) != Z_OK ||
            uncompress(back.data(), &backSize, compressed.data(), size) != Z_OK || backSize != list.GetSize())
            state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(BM_ZlibCompressUncompress)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
