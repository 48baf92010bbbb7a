// The engine's File stream beside its limit: writing, then reading back, a
// run of mixed values (u32, float, short String, in turn) through a File, and
// the same bytes through a std::vector<uint8_t> with memcpy. The engine is run
// with no reservation at two sizes, so that a growth that turned quadratic
// would show as a falling rate per value between them.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

using namespace Veltane::EngineCore;

namespace {

const char* const kNames[] = {"node", "camera_01", "light", "a", "material_long", "x_17", "sfx", "root"};
const u32 kNameCount = sizeof(kNames) / sizeof(kNames[0]);

// A File worked in memory: binary, rewound by hand.
class MemoryFile : public File {
public:
    MemoryFile() { bBinary = 1; }
    void Rewind() { iCursor = 0; }
};

const std::vector<String>& Names() {
    static std::vector<String> names;
    if (names.empty())
        for (const char* n : kNames) names.push_back(String(n));
    return names;
}

void BM_File_Engine(benchmark::State& state) {
    const u32 count = static_cast<u32>(state.range(0));
    const std::vector<String>& names = Names();
    u64 checksum = 0;
    for (auto _ : state) {
        MemoryFile file;
        for (u32 i = 0; i < count; ++i) {
            switch (i % 3) {
                case 0: file << i; break;
                case 1: file << static_cast<float>(i) * 0.5f; break;
                default: file << names[i % kNameCount]; break;
            }
        }
        file.Rewind();
        u32 u;
        float f;
        String s;
        for (u32 i = 0; i < count; ++i) {
            switch (i % 3) {
                case 0: file >> u; checksum += u; break;
                case 1: file >> f; checksum += static_cast<u64>(f); break;
                default: file >> s; checksum += s.GetLength(); break;
            }
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

// The limit: the same encoding into a growing vector, read back with memcpy.
void BM_File_VectorMemcpy(benchmark::State& state) {
    const u32 count = static_cast<u32>(state.range(0));
    u64 checksum = 0;
    u32 lengths[kNameCount];
    for (u32 n = 0; n < kNameCount; ++n) lengths[n] = static_cast<u32>(std::strlen(kNames[n]));
    for (auto _ : state) {
        std::vector<uint8_t> data;
        size_t at = 0;
        auto put = [&](const void* p, size_t n) {
            if (at + n > data.size()) data.resize((at + n) * 2);
            std::memcpy(data.data() + at, p, n);
            at += n;
        };
        for (u32 i = 0; i < count; ++i) {
            switch (i % 3) {
                case 0: put(&i, 4); break;
                case 1: {
                    const float f = static_cast<float>(i) * 0.5f;
                    put(&f, 4);
                    break;
                }
                default: {
                    const u32 n = i % kNameCount;
                    put(&lengths[n], 4);
                    put(kNames[n], lengths[n]);
                    break;
                }
            }
        }
        size_t cursor = 0;
        u32 u;
        float f;
        char text[64];
        for (u32 i = 0; i < count; ++i) {
            switch (i % 3) {
                case 0: std::memcpy(&u, data.data() + cursor, 4); cursor += 4; checksum += u; break;
                case 1: std::memcpy(&f, data.data() + cursor, 4); cursor += 4; checksum += static_cast<u64>(f); break;
                default:
                    std::memcpy(&u, data.data() + cursor, 4);
                    cursor += 4;
                    std::memcpy(text, data.data() + cursor, u);
                    cursor += u;
                    checksum += u + static_cast<u8>(text[0]);
                    break;
            }
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

}  // namespace

BENCHMARK(BM_File_Engine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_VectorMemcpy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
