// Terrain::FindClosestRoad over 100 roads of 20 control points at precision 0.01, beside its limit: a plain loop over
// the same points in flat arrays that samples and refines the same Catmull-Rom curves with the same steps (the
// parameter along the control polygon's length, a step of 1 / 19 then halved around the best sample), with none of
// the layer and curve bookkeeping. Each iteration asks for one of 16 positions spread over the roads.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchAllocations.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

const int kRoads = 100;
const int kPoints = 20;
const float kPrecision = 0.01f;
const int kPositions = 16;

// Road r winds along x at z = 10 r, its points 5 apart with a gentle sway.
Vector3 RoadPoint(int road, int point) {
    return Vector3(5.0f * point, 1.0f + std::sin(0.7f * point + road), 10.0f * road + 2.0f * std::cos(0.3f * point));
}

Vector3 Position(int k) { return Vector3(3.0f + 6.0f * k, 4.0f, 61.0f * k); }

Terrain& SharedTerrain() {
    static Terrain* terrain = nullptr;
    if (terrain) return *terrain;
    terrain = new Terrain;
    for (int r = 0; r < kRoads; ++r) {
        // Ten layers of ten roads.
        u32 layer = static_cast<u32>(r / 10), curve = 0;
        if (r % 10 == 0) terrain->AddRoadLayer(layer);
        terrain->AddRoadLayerCurveAt(layer, curve);
        for (int p = 0; p < kPoints; ++p) terrain->AddRoadLayerCurvePointAt(layer, curve, RoadPoint(r, p));
    }
    return *terrain;
}

void BM_Engine_FindClosestRoad(benchmark::State& state) {
    Terrain& terrain = SharedTerrain();
    int k = 0;
    u32 layer = 0, curve = 0;
    Vector3 closest;
    BenchAllocations::gBlocks = 0;
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain.FindClosestRoad(Position(k), layer, curve, closest, kPrecision, false));
        benchmark::DoNotOptimize(closest);
        k = (k + 1) % kPositions;
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["allocations_per_query"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
}
BENCHMARK(BM_Engine_FindClosestRoad)->Unit(benchmark::kMicrosecond);

// The limit.
struct P3 {
    float x, y, z;
};

float CatmullRom(float p0, float p1, float p2, float p3, float t) {
    const float t2 = t * t, t3 = t2 * t;
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

// The curve at u in [0, 1]: span i from point i to i + 1, the end points standing in for missing neighbours.
P3 Evaluate(const P3* p, int n, float u) {
    if (!(u > 0.0f)) u = 0.0f;
    if (u > 1.0f) u = 1.0f;
    const float s = u * static_cast<float>(n - 1);
    const int i = static_cast<int>(s);
    const int j = i + 1 < n - 1 ? i + 1 : n - 1;
    if (i == j) return p[j];
    const float f = s - static_cast<float>(i);
    const P3& a = i > 0 ? p[i - 1] : p[i];
    const P3& d = j + 1 < n ? p[j + 1] : p[j];
    return P3{CatmullRom(a.x, p[i].x, p[j].x, d.x, f), CatmullRom(a.y, p[i].y, p[j].y, d.y, f),
              CatmullRom(a.z, p[i].z, p[j].z, d.z, f)};
}

void BM_Limit_FindClosestRoad(benchmark::State& state) {
    std::vector<P3> points;
    for (int r = 0; r < kRoads; ++r)
        for (int p = 0; p < kPoints; ++p) {
            const Vector3 v = RoadPoint(r, p);
            points.push_back(P3{v.x, v.y, v.z});
        }
    int k = 0;
    for (auto _ : state) {
        const Vector3 q = Position(k);
        float best = 3.4028235e38f;
        int bestRoad = -1;
        P3 closest{0.0f, 0.0f, 0.0f};
        for (int r = 0; r < kRoads; ++r) {
            const P3* p = &points[static_cast<size_t>(r) * kPoints];
            float length = 0.0f;
            for (int i = 1; i < kPoints; ++i) {
                const float dx = p[i].x - p[i - 1].x, dy = p[i].y - p[i - 1].y, dz = p[i].z - p[i - 1].z;
                length += std::sqrt(dx * dx + dy * dy + dz * dz);
            }
            float step = 1.0f / (kPoints - 1);
            if (step < kPrecision) step = kPrecision;
            float start = 0.0f, end = length, around = 0.0f;
            for (;;) {
                for (float t = start; t <= end; t += step) {
                    const P3 e = Evaluate(p, kPoints, t / length);
                    const float dx = e.x - q.x, dy = e.y - q.y, dz = e.z - q.z;
                    const float d = dx * dx + dy * dy + dz * dz;
                    if (d < best) best = d, bestRoad = r, closest = e, around = t;
                }
                end = around + step < length ? around + step : length;
                start = around - step > 0.0f ? around - step : 0.0f;
                step *= 0.5f;
                if (!(step > kPrecision * 0.5f)) break;
            }
        }
        benchmark::DoNotOptimize(bestRoad);
        benchmark::DoNotOptimize(closest);
        k = (k + 1) % kPositions;
    }
}
BENCHMARK(BM_Limit_FindClosestRoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
