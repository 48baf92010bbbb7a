// Path finding on the navigation mesh beside a plain A* (the limit): grids of
// 10^4 and 10^5 nodes, searched from corner to corner over an open field, a
// maze of disabled walls and towards a goal fenced off by a wall. The plain
// A* walks the same links with the same costs, heuristic and stopping rule
// (the search ends when the goal enters the open set), on a
// std::priority_queue whose stale entries are skipped. Target: the engine
// within 2x of the limit on the open field. Each engine row is followed by
// its limit's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <queue>
#include <vector>

#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Veltane::EngineCore;

namespace {

enum Layout { kOpenField = 0, kMaze = 1, kFenced = 2 };

const char* const kLayoutNames[] = {"open field", "maze", "fenced goal"};

// A side x side grid of precision 1, with walls by layout; start and goal at opposite corners.
struct Grid {
    Grid(int side, Layout layout) {
        Log::SetMessageCallback(Quiet);
        for (int x = 0; x < side; ++x) {
            for (int z = 0; z < side; ++z) {
                SceneNavigationManager::Node node = {};
                node.iCluster = SceneNavigationManager::kNone;
                node.vPosition = Vector3(float(x), 0.0f, float(z));
                for (auto& link : node.aLinks) link = SceneNavigationManager::kNone;
                oMesh.aNodes.Add(node);
            }
        }
        oMesh.Remesh();
        Log::SetMessageCallback(nullptr);
        // Sorted by x then z: node x * side + z.
        for (int x = 0; x < side; ++x) {
            for (int z = 0; z < side; ++z) {
                bool wall = false;
                if (layout == kMaze && x % 4 == 2) wall = (x % 8 == 2) ? z < side - 2 : z > 1;
                // Two nodes thick, so that no diagonal link steps over it: the far corner is cut off.
                if (layout == kFenced) wall = x + z == side + side / 2 || x + z == side + side / 2 + 1;
                if (wall) oMesh.aNodes[u32(x * side + z)].iFlags |= SceneNavigationManager::kFlagDisabled;
            }
        }
        iStart = 0;
        iGoal = u32(side * side - 1);
    }
    static void Quiet(int, const char*) {}

    SceneNavigationManager oMesh;
    u32 iStart;
    u32 iGoal;
};

// The limit: A* over the mesh's links on a binary heap of the standard library, lazy deletion, generation marks.
class PlainAStar {
public:
    explicit PlainAStar(const SceneNavigationManager& mesh)
        : oMesh(mesh), aG(mesh.GetNodeCount()), aParent(mesh.GetNodeCount()), aSeen(mesh.GetNodeCount(), 0),
          aClosed(mesh.GetNodeCount(), 0) {}

    bool FindPath(u32 start, u32 goal, std::vector<u32>& path) {
        if (start == goal) return true;
        ++iGeneration;
        const Vector3& target = oMesh.aNodes[goal].vPosition;
        std::priority_queue<Entry> open;
        aG[start] = 0.0f;
        aParent[start] = SceneNavigationManager::kNone;
        aSeen[start] = iGeneration;
        open.push(Entry{0.0f, start});
        while (aSeen[goal] != iGeneration) {
            if (open.empty()) return false;
            const Entry top = open.top();
            open.pop();
            if (aClosed[top.iNode] == iGeneration) continue;
            aClosed[top.iNode] = iGeneration;
            const SceneNavigationManager::Node& current = oMesh.aNodes[top.iNode];
            for (u32 slot = 0; slot < 8; ++slot) {
                const u32 n = current.aLinks[slot];
                if (n == SceneNavigationManager::kNone || aClosed[n] == iGeneration) continue;
                const SceneNavigationManager::Node& next = oMesh.aNodes[n];
                if (next.iFlags & SceneNavigationManager::kFlagDisabled) continue;
                const float g = aG[top.iNode] + (slot < 4 ? 10.0f : 14.0f);
                if (aSeen[n] == iGeneration && !(g < aG[n])) continue;
                aSeen[n] = iGeneration;
                aG[n] = g;
                aParent[n] = top.iNode;
                const float h = 10.0f * (std::fabs(next.vPosition.x - target.x) + std::fabs(next.vPosition.z - target.z));
                open.push(Entry{g + h, n});
            }
        }
        for (u32 n = goal; n != SceneNavigationManager::kNone; n = aParent[n]) path.push_back(n);
        return true;
    }

private:
    struct Entry {
        float fF;
        u32 iNode;
        bool operator<(const Entry& other) const { return fF > other.fF; }
    };
    const SceneNavigationManager& oMesh;
    std::vector<float> aG;
    std::vector<u32> aParent;
    std::vector<u32> aSeen;
    std::vector<u32> aClosed;
    u32 iGeneration = 0;
};

void BM_FindPath_Engine(benchmark::State& state) {
    Grid grid(int(state.range(0)), Layout(state.range(1)));
    Array<u32> path;
    for (auto _ : state) {
        path.RemoveAll(false);
        benchmark::DoNotOptimize(grid.oMesh.FindPath(grid.iStart, grid.iGoal, path));
    }
    state.SetLabel(kLayoutNames[state.range(1)]);
    state.counters["path"] = path.GetCount();
}

void BM_FindPath_PlainAStar(benchmark::State& state) {
    Grid grid(int(state.range(0)), Layout(state.range(1)));
    PlainAStar search(grid.oMesh);
    std::vector<u32> path;
    for (auto _ : state) {
        path.clear();
        benchmark::DoNotOptimize(search.FindPath(grid.iStart, grid.iGoal, path));
    }
    state.SetLabel(kLayoutNames[state.range(1)]);
    state.counters["path"] = double(path.size());
}

}  // namespace

// Sides 100 and 316: 10^4 and about 10^5 nodes.
BENCHMARK(BM_FindPath_Engine)->Args({100, kOpenField})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_PlainAStar)->Args({100, kOpenField})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_Engine)->Args({316, kOpenField})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_PlainAStar)->Args({316, kOpenField})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_Engine)->Args({100, kMaze})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_PlainAStar)->Args({100, kMaze})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_Engine)->Args({316, kMaze})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_PlainAStar)->Args({316, kMaze})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_Engine)->Args({100, kFenced})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_PlainAStar)->Args({100, kFenced})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_Engine)->Args({316, kFenced})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPath_PlainAStar)->Args({316, kFenced})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
