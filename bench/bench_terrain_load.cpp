// Terrain::Load of a terrain section of 64 × 64 chunks of 33 × 33 samples (heights as 8-bit offsets, normals on
// the border samples only) from a memory File, beside its limit: a plain loop that decodes the same bytes into
// flat arrays and rebuilds the same interior normals, with nothing else (no chunk objects, no chunk tree). The
// engine figure is registered right before its limit's; destroying the loaded terrain is not timed.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace {

const int kChunksPerSide = 64;
const int kSamples = 33;
const float kChunkWidth = 32.0f;

// A File over bytes held in memory, read again from the start for each load.
class SectionFile : public File {
public:
    SectionFile() { bBinary = true; }
    void Rewind() { iCursor = 0; }
};

// The section Terrain::Save writes for the terrain: heights of one smooth function within 2.5 units, so that
// every chunk takes 8-bit offsets, and flag 0x40 for border normals only.
SectionFile& SharedSection() {
    static SectionFile* file = nullptr;
    if (file) return *file;
    Crc32::Init();
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->pObjectFactory) kernel->pObjectFactory = new ObjectFactory;
    if (!kernel->pResourceFactory) kernel->pResourceFactory = new ResourceFactory;
    Terrain terrain;
    terrain.SetChunkSize(kSamples - 1);
    for (int row = 0; row < kChunksPerSide; ++row) {
        for (int column = 0; column < kChunksPerSide; ++column) {
            u32 index = 0;
            terrain.AddChunk(index);
            const Vector3 low(column * kChunkWidth, 0.0f, row * kChunkWidth);
            terrain.SetChunkBoundingBoxAt(index, Box(low, low + Vector3(kChunkWidth, 2.5f, kChunkWidth)));
            terrain.SetChunkPositionAt(index, low + Vector3(kChunkWidth / 2, 0.0f, kChunkWidth / 2));
            TerrainGeometryMap& map = terrain.GetChunkAt(index).oGeometryMap;
            map.SetSize(kSamples);
            for (int j = 0; j < kSamples; ++j) {
                for (int i = 0; i < kSamples; ++i) {
                    const float gx = static_cast<float>(column * (kSamples - 1) + j);
                    const float gz = static_cast<float>(row * (kSamples - 1) + i);
                    map.SetHeight(u8(i), u8(j), 1.25f + 0.6f * std::sin(gx * 0.1f) + 0.6f * std::cos(gz * 0.13f));
                }
            }
            map.ComputeNormals(false);
        }
    }
    terrain.iFlags = Terrain::kFlagBorderNormalsOnly;
    terrain.RebuildChunkTree();
    file = new SectionFile;
    terrain.Save(*file);
    return *file;
}

void BM_TerrainLoad(benchmark::State& state) {
    SectionFile& file = SharedSection();
    u32 chunks = 0;
    for (auto _ : state) {
        file.Rewind();
        Terrain* terrain = new Terrain;
        terrain->Load(file);
        chunks = terrain->GetChunkCount();
        state.PauseTiming();
        delete terrain;
        state.ResumeTiming();
    }
    state.counters["chunks"] = chunks;
}
BENCHMARK(BM_TerrainLoad)->Unit(benchmark::kMillisecond);

// The limit: every chunk's heights and normal bytes in two flat arrays.
struct PlainTerrain {
    std::vector<float> aHeights;
    std::vector<int8_t> aNormals;  // x, y, z per sample
};

struct Reader {
    const u8* p;
    template <class T>
    T Get() {
        T value;
        std::memcpy(&value, p, sizeof(T));
        p += sizeof(T);
        return value;
    }
    void Skip(u32 n) { p += n; }
};

struct V3 {
    float x, y, z;
};

V3 Unit(float x, float y, float z) {
    const float squared = x * x + y * y + z * z;
    if (!(squared > 1e-10f)) return V3{0.0f, 0.0f, 0.0f};
    const float length = std::sqrt(squared);
    return V3{x / length, y / length, z / length};
}

V3 Cross(const V3& a, const V3& b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The interior normals of one chunk from its heights, with the engine's eight neighbours and cross products.
void PlainNormals(const float* h, int8_t* normals, int n, float u) {
    for (int j = 1; j < n - 1; ++j) {
        for (int i = 1; i < n - 1; ++i) {
            const float c = h[i + j * n];
            auto d = [&](int a, int b) { return h[a + b * n] - c; };
            const V3 p[8] = {Unit(u, d(i, j + 1), 0.0f),      Unit(u, d(i - 1, j + 1), -u),
                             Unit(0.0f, d(i - 1, j), -u),     Unit(-u, d(i - 1, j - 1), -u),
                             Unit(-u, d(i, j - 1), 0.0f),     Unit(-u, d(i + 1, j - 1), u),
                             Unit(0.0f, d(i + 1, j), u),      Unit(u, d(i + 1, j + 1), u)};
            // Summed quadrant by quadrant, as the engine adds them, so that both round alike.
            V3 sum{0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 8; k += 2) {
                const V3 a = Cross(p[k], p[k + 1]), b = Cross(p[k + 1], p[(k + 2) % 8]);
                sum.x += a.x + b.x, sum.y += a.y + b.y, sum.z += a.z + b.z;
            }
            const V3 unit = Unit(sum.x, sum.y, sum.z);
            int8_t* out = normals + 3 * (i + j * n);
            out[0] = static_cast<int8_t>(static_cast<int>(unit.x * 127.0f));
            out[1] = static_cast<int8_t>(static_cast<int>(unit.y * 127.0f));
            out[2] = static_cast<int8_t>(static_cast<int>(unit.z * 127.0f));
        }
    }
}

void PlainLoad(const u8* bytes, PlainTerrain& out) {
    Reader r{bytes};
    r.Skip(1 + 4 + 24);  // version, the chunks section's size, the box
    const u32 count = r.Get<u16>();
    r.Skip(2 + 2 + 1 + 2);
    const u32 samples = kSamples * kSamples;
    out.aHeights.resize(static_cast<size_t>(count) * samples);
    out.aNormals.assign(static_cast<size_t>(count) * samples * 3, 0);
    for (u32 c = 0; c < count; ++c) {
        r.Skip(4 + 12 + 24);  // flags, position, box
        r.Skip(1);            // record version
        const int n = r.Get<u8>();
        const float unit = r.Get<u8>();
        const u8 flags = r.Get<u8>();
        r.Skip(1);
        const float base = r.Get<float>();
        const u32 stored = r.Get<u16>();
        float* heights = &out.aHeights[static_cast<size_t>(c) * samples];
        int8_t* normals = &out.aNormals[static_cast<size_t>(c) * samples * 3];
        for (u32 e = 0; e < stored; ++e) {
            heights[e] = static_cast<float>(r.Get<u8>()) * 0.01f + base;
            const int i = static_cast<int>(e % n), j = static_cast<int>(e / n);
            if ((flags & 0x08) && i != 0 && j != 0 && i != n - 1 && j != n - 1) continue;
            const int x = r.Get<int8_t>(), z = r.Get<int8_t>();
            const int xz = x * x + z * z;
            normals[3 * e] = static_cast<int8_t>(x);
            normals[3 * e + 1] = xz > 16129 ? 0 : static_cast<int8_t>(static_cast<int>(std::sqrt(16129.0f - xz)));
            normals[3 * e + 2] = static_cast<int8_t>(z);
        }
        for (int name = 0; name < 3; ++name) r.Skip(r.Get<u32>());
        r.Skip(4);  // no vegetation entries
        PlainNormals(heights, normals, n, unit);
    }
}

void BM_TerrainLoad_PlainLoop(benchmark::State& state) {
    const u8* bytes = SharedSection().GetStream().GetData();
    for (auto _ : state) {
        PlainTerrain* loaded = new PlainTerrain;
        PlainLoad(bytes, *loaded);
        benchmark::DoNotOptimize(loaded->aNormals.data());
        state.PauseTiming();
        delete loaded;  // freed outside the timing, as the engine's terrain is
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TerrainLoad_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
