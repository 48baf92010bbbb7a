// The terrain's per-frame update (Terrain::Update) of one grass layer of 10^5 and 10^6 anchors over 16 × 16 chunks
// from a still camera that sees part of the terrain, beside its limit: a plain loop over flat copies of the same
// anchors with the same sector-free chunk tests, distance, plane and fade tests and transform, into a std::vector.
// Each engine figure is registered right before its limit's and reports its allocations per frame. A frame whose
// camera moved enough to sort every chunk's anchors again is measured apart.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "bench/BenchAllocations.h"
#include "bench/TerrainBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kSide = 16;
const float kChunkWidth = 32.0f;
const float kViewDistance = 400.0f;

struct World : TerrainBenchSupport::TerrainWorld {
    explicit World(u32 anchors) {
        u32 layer = 0;
        pTerrain->AddVegetationLayer(layer);
        pTerrain->SetVegetationLayerGrassViewDistanceAt(layer, kViewDistance);
        pTerrain->SetVegetationLayerGrassSizeAt(layer, Vector2(0.5f, 1.0f));
        const u32 perChunk = anchors / (kSide * kSide);
        u32 seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (u32 row = 0; row < kSide; ++row) {
            for (u32 column = 0; column < kSide; ++column) {
                const u32 index = AddFlatChunk(row, column, kChunkWidth, 0.0f, 2.0f);
                pTerrain->AddChunkVegetationLayerInfluence(index, layer);
                TerrainChunk::VegetationInfos* infos = pTerrain->GetChunkAt(index).oVegetationTable.Get(layer);
                infos->aAnchors.Grow(perChunk);
                for (u32 a = 0; a < perChunk; ++a) {
                    const Vector3 at((next() - 0.5f) * kChunkWidth, 0.0f, (next() - 0.5f) * kChunkWidth);
                    const float turn = next() * 6.2831855f;
                    pTerrain->AddChunkVegetationAnchor(index, layer, at, Vector3(std::cos(turn), 0, std::sin(turn)),
                                                       Vector3(0, 1, 0), Vector3(-std::sin(turn), 0, std::cos(turn)),
                                                       0.5f + 0.5f * next(), 0x40A030FFu);
                }
            }
        }
        pTerrain->RebuildChunkTree();
        pTerrain->SetNodeScreenSizeThreshold(2.0f);  // the tree lists its roots only: the grass is measured
        // Above one corner, looking across the terrain: part of it in view, part of it crossing the frustum.
        Place(Vector3(10.0f, 20.0f, kSide * kChunkWidth - 10.0f));
    }
    u32 Instances() const { return pTerrain->aVegetationLayers[0].aInstances.GetCount(); }
};

void BM_Engine_TerrainUpdate(benchmark::State& state) {
    World world(static_cast<u32>(state.range(0)));
    // Two frames: the first sorts every chunk and grows the lists.
    world.pTerrain->Update(world.pCamera);
    world.pTerrain->Update(world.pCamera);
    BenchAllocations::gBlocks = 0;
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        world.pTerrain->Update(world.pCamera);
        benchmark::DoNotOptimize(world.pTerrain->aVegetationLayers[0].aInstances.GetData());
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["allocations_per_frame"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
    state.counters["instances"] = double(world.Instances());
}
BENCHMARK(BM_Engine_TerrainUpdate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The limit: each chunk's anchors copied into a flat vector, the same tests written out in one loop.
struct PlainChunk {
    Box oBox;
    Vector3 vCentre;
    std::vector<TerrainChunk::EntityAnchor> aAnchors;
};

void BM_Limit_TerrainUpdate(benchmark::State& state) {
    World world(static_cast<u32>(state.range(0)));
    world.pTerrain->Update(world.pCamera);  // sorted as the engine's, so that both visit the same order
    std::vector<PlainChunk> chunks;
    for (u32 c = 0; c < world.pTerrain->GetChunkCount(); ++c) {
        const TerrainChunk& chunk = world.pTerrain->GetChunkAt(c);
        const TerrainChunk::VegetationInfos& infos = chunk.oVegetationTable.GetValueAt(0);
        chunks.push_back({chunk.oBoundingBox, chunk.pObject->oTransform.ComputeGlobalTranslation(),
                          std::vector<TerrainChunk::EntityAnchor>(infos.aAnchors.GetData(),
                                                                  infos.aAnchors.GetData() + infos.aAnchors.GetCount())});
    }
    const Frustum frustum = world.Camera().GetFrustum();
    const Vector3 eye = world.pCamera->oTransform.ComputeGlobalTranslation();
    const Vector2 size(0.5f, 1.0f);
    const float radius = 2.0f * std::sqrt(size.GetSquaredLength());
    std::vector<std::pair<float, u32>> visible;
    // Room for every anchor, written in place: no capacity test per instance.
    size_t total = 0;
    for (const PlainChunk& chunk : chunks) total += chunk.aAnchors.size();
    std::vector<GFXEntityAnchor> out(total);
    size_t kept = 0;
    visible.reserve(chunks.size());
    for (auto _ : state) {
        kept = 0;
        visible.clear();
        for (u32 c = 0; c < chunks.size(); ++c) {
            const int placement = frustum.Intersect(chunks[c].oBox);
            if (placement == Frustum::kOutside) continue;
            visible.push_back({(chunks[c].vCentre - eye).GetSquaredLength(), c | (placement == Frustum::kInside ? 0x80000000u : 0u)});
        }
        std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const float farthest = kViewDistance * kViewDistance, fade = farthest * 0.5f, inverse = 1.0f / fade;
        for (const auto& v : visible) {
            const PlainChunk& chunk = chunks[v.second & 0x7FFFFFFFu];
            const bool inside = (v.second & 0x80000000u) != 0;
            for (const TerrainChunk::EntityAnchor& anchor : chunk.aAnchors) {
                const Vector3 world = chunk.vCentre + anchor.vPosition;
                const float squared = (eye - world).GetSquaredLength();
                if (!(squared <= farthest)) continue;
                if (!inside) {
                    int p = 0;
                    while (p < 6 && frustum.aPlanes[p].GetDistance(world) >= -radius) ++p;
                    if (p < 6) continue;
                }
                u32 alpha = 255;
                if (squared > fade) {
                    const float scaled = (inverse * (fade - squared) + 1.0f) * 255.0f;
                    alpha = scaled > 0.0f ? (scaled < 255.0f ? u32(scaled) : 255u) : 0u;
                }
                const float s = float(anchor.iColor & 0xFF) * (1.0f / (255.0f * 127.0f));
                GFXEntityAnchor& instance = out[kept++];
                float* m = instance.oTransform.m;
                m[0] = anchor.aXAxis[0] * s * size.x, m[1] = anchor.aXAxis[1] * s * size.x, m[2] = anchor.aXAxis[2] * s * size.x, m[3] = 0;
                m[4] = anchor.aYAxis[0] * s * size.y, m[5] = anchor.aYAxis[1] * s * size.y, m[6] = anchor.aYAxis[2] * s * size.y, m[7] = 0;
                m[8] = anchor.aZAxis[0] * s * size.x, m[9] = anchor.aZAxis[1] * s * size.x, m[10] = anchor.aZAxis[2] * s * size.x, m[11] = 0;
                m[12] = world.x, m[13] = world.y, m[14] = world.z, m[15] = 1;
                instance.iColor = (anchor.iColor & ~0xFFu) | alpha;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["instances"] = double(kept);
}
BENCHMARK(BM_Limit_TerrainUpdate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A frame whose camera has moved farther than a chunk's diagonal, so that every chunk within the view distance
// sorts its anchors again.
void BM_Engine_TerrainUpdateSorting(benchmark::State& state) {
    World world(static_cast<u32>(state.range(0)));
    const Vector3 spots[2] = {Vector3(10.0f, 20.0f, kSide * kChunkWidth - 10.0f),
                              Vector3(60.0f, 20.0f, kSide * kChunkWidth - 10.0f)};
    const Frustum frustum = world.Camera().GetFrustum();
    int frame = 0;
    for (auto _ : state) {
        world.pCamera->oTransform.SetTranslation(spots[frame++ & 1], kGlobalSpace);
        world.Camera().oFrustum = frustum;
        world.pTerrain->Update(world.pCamera);
    }
    state.counters["instances"] = double(world.Instances());
}
BENCHMARK(BM_Engine_TerrainUpdateSorting)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
