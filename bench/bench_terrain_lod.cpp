// The terrain chunk tree's per-frame choice of nodes (TerrainChunkTree::Update) over 8 × 8, 32 × 32 and
// 128 × 128 chunks, along a recorded camera path that stays within one set of drawn nodes once warm (no mesh
// builds), beside its limit: a plain recursive walk over flat node records with the same screen-size and frustum
// tests, into a std::vector sorted by std::sort. Each engine figure is registered right before its limit's and
// reports its allocations per frame. A teleport between two far ends of the terrain, which builds the meshes of
// every newly drawn node, is measured apart.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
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

const float kChunkWidth = 32.0f;
const int kPathFrames = 64;

struct World : TerrainBenchSupport::TerrainWorld {
    explicit World(u32 side) {
        for (u32 row = 0; row < side; ++row) {
            for (u32 column = 0; column < side; ++column)
                AddFlatChunk(row, column, kChunkWidth, static_cast<float>((row * 7 + column * 3) % 11), 10.0f);
        }
        pTerrain->RebuildChunkTree();
        fCentre = side * kChunkWidth / 2;
        // The path circles slowly above the middle of the terrain, looking down the -z axis.
        for (int f = 0; f < kPathFrames; ++f) {
            const float a = 6.2831855f * f / kPathFrames;
            aPath.push_back(Vector3(fCentre + std::cos(a), 40.0f, fCentre + std::sin(a)));
        }
    }
    // Runs the path once, so that every node it draws has its mesh.
    void Warm() {
        for (int lap = 0; lap < 2; ++lap) {
            for (const Vector3& at : aPath) {
                Place(at);
                pTerrain->Update(pCamera);
            }
        }
    }

    float fCentre;
    std::vector<Vector3> aPath;
};

void BM_Engine_ChunkTreeUpdate(benchmark::State& state) {
    World world(static_cast<u32>(state.range(0)));
    world.Warm();
    // The camera's matrices are computed outside the measured frames, as the renderer does before the update.
    std::vector<Frustum> frustums;
    for (const Vector3& at : world.aPath) {
        world.Place(at);
        frustums.push_back(world.Camera().oFrustum);
    }
    u64 listed = 0;
    size_t frame = 0;
    BenchAllocations::gBlocks = 0;
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        world.pCamera->oTransform.SetTranslation(world.aPath[frame], kGlobalSpace);
        world.Camera().oFrustum = frustums[frame];
        world.pTerrain->Update(world.pCamera);
        listed += world.pTerrain->oChunkTree.aActiveNodes.GetCount();
        frame = (frame + 1) % world.aPath.size();
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["allocations_per_frame"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
    state.counters["nodes_listed"] = double(listed) / double(state.iterations());
}
BENCHMARK(BM_Engine_ChunkTreeUpdate)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

// The limit: the tree copied into flat records, walked with the same tests.
struct PlainNode {
    Box oBox;
    Vector3 vPosition;
    u32 aChildren[4];
    bool bHasObject;
};
struct PlainEntry {
    u32 iNode;
    float fSquaredDistance;
    u32 iVisible;
};

struct PlainWalk {
    const std::vector<PlainNode>* pNodes;
    Vector3 vCamera;
    float fFactor;
    float fThreshold;
    const Frustum* pFrustum;
    std::vector<PlainEntry>* pOut;

    void Add(u32 n) {
        const PlainNode& node = (*pNodes)[n];
        if (!node.bHasObject) return;
        pOut->push_back({n, (node.vPosition - vCamera).GetSquaredLength(),
                         pFrustum->Intersect(node.oBox) != Frustum::kOutside ? 1u : 0u});
    }
    bool Walk(u32 n) {
        const PlainNode& node = (*pNodes)[n];
        const float d = (node.oBox.GetCentre() - vCamera).GetLength();
        const float g = (node.oBox.max - node.oBox.min).GetLength();
        float s = (std::fabs(d) >= 1e-6f ? g / d : 0.0f) * fFactor;
        s = s <= 0.0f ? 0.0f : (s >= 1.0f ? 1.0f : s);
        if (s < fThreshold) return false;
        bool refined[4] = {false, false, false, false};
        bool any = false;
        for (int c = 0; c < 4; ++c) {
            if (node.aChildren[c] == TerrainChunkTree::kNoNode) continue;
            refined[c] = Walk(node.aChildren[c]);
            any = any || refined[c];
        }
        if (!any) {
            Add(n);
            return true;
        }
        for (int c = 0; c < 4; ++c) {
            if (!refined[c]) Add(node.aChildren[c]);
        }
        return true;
    }
};

void BM_Limit_ChunkTreeUpdate(benchmark::State& state) {
    World world(static_cast<u32>(state.range(0)));
    const TerrainChunkTree& tree = world.pTerrain->oChunkTree;
    std::vector<PlainNode> nodes(tree.GetNodeCount());
    for (u32 n = 0; n < tree.GetNodeCount(); ++n) {
        const TerrainChunkTree::Node& node = tree.GetNodeAt(n);
        nodes[n].oBox = node.oBox;
        nodes[n].bHasObject = node.pObject != nullptr;
        nodes[n].vPosition = node.pObject ? node.pObject->oTransform.ComputeGlobalTranslation() : Vector3();
        for (int c = 0; c < 4; ++c) nodes[n].aChildren[c] = node.aChildren[c];
    }
    std::vector<Frustum> frustums;
    for (const Vector3& at : world.aPath) {
        world.Place(at);
        frustums.push_back(world.Camera().oFrustum);
    }
    std::vector<PlainEntry> entries;
    entries.reserve(world.pTerrain->GetChunkCount());
    PlainWalk walk{&nodes, Vector3(), world.Camera().fInverseDoubledTangent, tree.fNodeScreenSizeThreshold, nullptr,
                   &entries};
    size_t frame = 0;
    for (auto _ : state) {
        entries.clear();
        walk.vCamera = world.aPath[frame];
        walk.pFrustum = &frustums[frame];
        for (u32 r = 0; r < tree.aRoots.GetCount(); ++r) {
            if (!walk.Walk(tree.aRoots[r])) walk.Add(tree.aRoots[r]);
        }
        std::sort(entries.begin(), entries.end(), [](const PlainEntry& a, const PlainEntry& b) {
            if (a.iVisible != b.iVisible) return a.iVisible > b.iVisible;
            return a.fSquaredDistance < b.fSquaredDistance;
        });
        benchmark::DoNotOptimize(entries.data());
        frame = (frame + 1) % world.aPath.size();
    }
}
BENCHMARK(BM_Limit_ChunkTreeUpdate)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

// A teleport: each frame jumps between two far corners, so that every newly drawn node builds its mesh.
void BM_Engine_ChunkTreeTeleport(benchmark::State& state) {
    World world(static_cast<u32>(state.range(0)));
    const float far = world.fCentre * 2 - 16.0f;
    const Vector3 ends[2] = {Vector3(16.0f, 40.0f, 16.0f), Vector3(far, 40.0f, far)};
    int end = 0;
    for (auto _ : state) {
        world.Place(ends[end]);
        world.pTerrain->Update(world.pCamera);
        end ^= 1;
    }
}
BENCHMARK(BM_Engine_ChunkTreeTeleport)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
