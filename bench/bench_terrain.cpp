// Terrain chunk border unification over 64 × 64 chunks of 33 × 33 samples,
// beside a plain loop that averages the same edge pairs in the same order on
// bare arrays (the limit: only the pairs, no map accessors). The engine figure
// is registered right before its limit's.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "EngineCore/HighLevel/Terrain/Terrain.h"

using namespace Veltane::EngineCore;

namespace {

const int kChunksPerSide = 64;
// Chunks are 32 units wide, so 33 samples give a spacing of one unit, and neighbours each hold
// their own copy of the shared border.
const int kSamples = 33;

// Repeatable heights from 0 to 25, under the chunk boxes' top of 30; both benchmarks start from
// them. Chunk 1, sample 10: (7 + 130) % 101 = 36, which gives 9.0.
float StartHeight(int chunk, int e) { return static_cast<float>((chunk * 7 + e * 13) % 101) * 0.25f; }

// Built on the first call, then kept for the whole process, so set-up stays out of the timing.
// Later calls get the terrain as earlier unifications left it, not the starting heights.
Terrain& SharedTerrain() {
    static Terrain* terrain = nullptr;
    if (terrain) return *terrain;
    terrain = new Terrain;
    for (int row = 0; row < kChunksPerSide; ++row) {
        for (int column = 0; column < kChunksPerSide; ++column) {
            u32 index = 0;
            terrain->AddChunk(index);
            terrain->SetChunkBoundingBoxAt(index, Box(Vector3(column * 32.0f, 0.0f, row * 32.0f),
                                                      Vector3(column * 32.0f + 32.0f, 30.0f, row * 32.0f + 32.0f)));
            TerrainGeometryMap& map = terrain->GetChunkAt(index).oGeometryMap;
            map.SetSize(kSamples);
            map.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
            for (int e = 0; e < kSamples * kSamples; ++e)
                map.SetHeight(static_cast<u8>(e % kSamples), static_cast<u8>(e / kSamples), StartHeight(index, e));
        }
    }
    terrain->ComputeBoundingBox();
    return *terrain;
}

void BM_UnifyChunksBorders(benchmark::State& state) {
    Terrain& terrain = SharedTerrain();
    for (auto _ : state) {
        terrain.UnifyChunksBorders();
        benchmark::DoNotOptimize(terrain.GetChunkAt(0).oGeometryMap.GetHeight(0, kSamples - 1));
    }
}
BENCHMARK(BM_UnifyChunksBorders)->Unit(benchmark::kMillisecond);

// The limit: the same samples as bare arrays, each edge pair averaged in the engine's order.
struct PlainChunk {
    std::vector<float> aHeights;
    std::vector<int8_t> aNormals;  // x, y, z per sample
};

// Merges one sample pair and writes the same result to both chunks. Two normals of (0, 127, 0) sum
// to (0, 2, 0), are scaled to length 1 and stored as 127 again.
void PlainUnify(PlainChunk& a, int ea, PlainChunk& b, int eb) {
    float nx = a.aNormals[ea * 3] / 127.0f + b.aNormals[eb * 3] / 127.0f;
    float ny = a.aNormals[ea * 3 + 1] / 127.0f + b.aNormals[eb * 3 + 1] / 127.0f;
    float nz = a.aNormals[ea * 3 + 2] / 127.0f + b.aNormals[eb * 3 + 2] / 127.0f;
    const float squared = nx * nx + ny * ny + nz * nz;
    if (squared > 1e-10f) {
        // Divided by the length, as the engine does, so that both give the same bytes.
        const float length = static_cast<float>(std::sqrt(static_cast<double>(squared)));
        nx /= length, ny /= length, nz /= length;
    } else {
        // Opposite normals cancel out; a zero normal is stored rather than dividing by a length
        // near zero.
        nx = ny = nz = 0.0f;
    }
    // The cast through int drops the fraction towards zero.
    const int8_t bytes[3] = {static_cast<int8_t>(static_cast<int>(nx * 127.0f)),
                             static_cast<int8_t>(static_cast<int>(ny * 127.0f)),
                             static_cast<int8_t>(static_cast<int>(nz * 127.0f))};
    const float h = (b.aHeights[eb] + a.aHeights[ea]) * 0.5f;
    for (int k = 0; k < 3; ++k) a.aNormals[ea * 3 + k] = b.aNormals[eb * 3 + k] = bytes[k];
    a.aHeights[ea] = h;
    b.aHeights[eb] = h;
}

void BM_UnifyChunksBorders_PlainLoop(benchmark::State& state) {
    const int w = kChunksPerSide, n = w * w, last = kSamples - 1;
    std::vector<PlainChunk> chunks(n);
    for (int c = 0; c < n; ++c) {
        chunks[c].aHeights.resize(kSamples * kSamples);
        chunks[c].aNormals.assign(kSamples * kSamples * 3, 0);
        for (int e = 0; e < kSamples * kSamples; ++e) {
            chunks[c].aHeights[e] = StartHeight(c, e);
            // Straight up, matching the normal given to the engine's maps.
            chunks[c].aNormals[e * 3 + 1] = 127;
        }
    }
    // j runs towards chunk k + 1 and i towards chunk k + w, the next row.
    auto at = [](int i, int j) { return i + j * kSamples; };
    for (auto _ : state) {
        for (int k = 0; k < n; ++k) {
            PlainChunk& own = chunks[k];
            // The modulo stops pairs from wrapping between rows: chunk 63 has no N neighbour and
            // chunk 64 no S one.
            const bool hasN = k + 1 < n && (k + 1) % w != 0, hasS = k != 0 && k % w != 0;
            const bool hasE = k + w < n, hasW = k >= w;
            for (int i = 0; i <= last; ++i) {
                const bool edgeRow = i == 0 || i == last;
                // Visits border samples only: the first and last i take every j, the others jump
                // from 0 to 32 and end, 128 samples in all.
                for (int j = 0; j <= last; j = (edgeRow || j == last) ? j + 1 : last) {
                    // A corner can pass two of these tests, and the second average then uses the
                    // first one's result, so their order affects the values. Each shared edge is
                    // also merged twice per pass, once from either chunk.
                    if (hasN && j == last) PlainUnify(own, at(i, last), chunks[k + 1], at(i, 0));
                    if (hasS && j == 0) PlainUnify(own, at(i, 0), chunks[k - 1], at(i, last));
                    if (hasE && i == last) PlainUnify(own, at(last, j), chunks[k + w], at(0, j));
                    if (hasW && i == 0) PlainUnify(own, at(0, j), chunks[k - w], at(last, j));
                }
            }
        }
        benchmark::DoNotOptimize(chunks[0].aHeights[last]);
    }
}
BENCHMARK(BM_UnifyChunksBorders_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
