// The player's own helpers beside their limits: naming a cache file from its
// URL beside the bare work it stands on (two CRC-32 runs over the halves and
// one snprintf into a stack buffer). Target: at most 1.3 times the limit.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/String.h"

using namespace Veltane::EngineCore;
using Veltane::ClientCore::SystemInfo;

namespace {

const size_t kUrlCount = 1000000;
const size_t kShortestUrl = 40;
const size_t kLongestUrl = 200;

// A million URL-like keys of 40 to 200 bytes, made once.
const std::vector<String>& Urls() {
    static std::vector<String> urls;
    if (urls.empty()) {
        Crc32::Init();
        std::mt19937 random(7);
        std::uniform_int_distribution<size_t> length(kShortestUrl, kLongestUrl);
        static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789/._-?=&";
        urls.reserve(kUrlCount);
        for (size_t i = 0; i < kUrlCount; ++i) {
            std::string text = "http://host.example/";
            const size_t n = length(random);
            while (text.size() < n) text += kCharacters[random() % (sizeof(kCharacters) - 1)];
            urls.emplace_back(text.c_str());
        }
    }
    return urls;
}

void BM_ComputeKeyFileName(benchmark::State& state) {
    const std::vector<String>& urls = Urls();
    for (auto _ : state) {
        for (const String& url : urls) {
            String name = SystemInfo::ComputeKeyFileName(url);
            benchmark::DoNotOptimize(name.GetBuffer());
        }
    }
    state.SetItemsProcessed(state.iterations() * urls.size());
}

void BM_TwoCrcsAndSnprintf(benchmark::State& state) {
    const std::vector<String>& urls = Urls();
    for (auto _ : state) {
        for (const String& url : urls) {
            const u32 length = url.GetLength();
            const u32 half = length / 2;
            const u32 first = Crc32::Compute(half, url.CStr());
            const u32 second = Crc32::Compute(length - half, url.CStr() + half);
            char name[18];
            snprintf(name, sizeof(name), "%.8x%.8x1", first, second);
            benchmark::DoNotOptimize(name);
        }
    }
    state.SetItemsProcessed(state.iterations() * urls.size());
}

}  // namespace

BENCHMARK(BM_ComputeKeyFileName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoCrcsAndSnprintf)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
