// Vertex welding of triangle soups made from square grids of about 10^3, 10^4
// and 10^5 vertices (six corners written per cell), each beside its peer:
// - GFXMeshSubset::OptimizeIB on the soup indexed 0, 1, 2, ... as BuildIB
//   makes it, beside the mesh optimiser library's vertex remap followed by its
//   remap of the indices and of the vertices (target: within 5 times its time,
//   and growing linearly with the vertex count).
// Each engine run also reports the vertex-cache miss ratio of its index list
// (meshopt_analyzeVertexCache, a 16-entry cache) before and after, beside that
// of the library's cache optimisation of the same welded mesh: the welding
// keeps the triangle order, so it does not aim at the cache.

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kCacheSize = 16;

// A format-1 vertex.
struct SoupVertex {
    float p[3];
    float n[3];
    float t[2];
};

// The corners of a side x side grid of cells in z = 0, two triangles a cell, written in full.
std::vector<SoupVertex> GridSoup(u32 gridVertices) {
    const u32 side = u32(std::lround(std::sqrt(double(gridVertices)))) - 1;
    std::vector<SoupVertex> soup;
    soup.reserve(size_t(side) * side * 6);
    const u32 corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (u32 j = 0; j < side; ++j)
        for (u32 i = 0; i < side; ++i)
            for (const auto& c : corners) {
                const float x = float(i + c[0]), y = float(j + c[1]);
                soup.push_back({{x, y, 0}, {0, 0, 1}, {x / side, y / side}});
            }
    return soup;
}

std::vector<u32> IndicesOf(const GFXIndexBuffer& buffer) {
    std::vector<u32> indices(buffer.GetIndexCount());
    for (u32 k = 0; k < indices.size(); ++k) {
        if (buffer.GetIndexSize() == 2) {
            u16 index;
            std::memcpy(&index, buffer.GetIndexData() + 2 * k, 2);
            indices[k] = index;
        } else {
            std::memcpy(&indices[k], buffer.GetIndexData() + 4 * k, 4);
        }
    }
    return indices;
}

// A subset holding the soup with the identity index list.
GFXMeshSubset* SoupSubset(GFXMesh& mesh, const std::vector<SoupVertex>& soup) {
    GFXMeshSubset* subset = mesh.CreateSubset();
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, 0, u32(soup.size()), buffer)) std::abort();
    std::memcpy(buffer->GetVertexData(), soup.data(), soup.size() * sizeof(SoupVertex));
    subset->SetVB(buffer);
    buffer->Release();
    if (!subset->BuildIB()) std::abort();
    return subset;
}

void BM_OptimizeIB_Engine(benchmark::State& state) {
    const std::vector<SoupVertex> soup = GridSoup(u32(state.range(0)));
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) std::abort();
    u32 welded = 0;
    std::vector<u32> indices;
    for (auto _ : state) {
        state.PauseTiming();
        mesh->DestroyAllSubsets();
        GFXMeshSubset* subset = SoupSubset(*mesh, soup);
        state.ResumeTiming();
        subset->OptimizeIB();
        benchmark::DoNotOptimize(subset->GetVB()->GetVertexCount());
        welded = subset->GetVB()->GetVertexCount();
        indices = IndicesOf(*subset->GetIB());
    }
    std::vector<u32> identity(soup.size());
    for (u32 k = 0; k < identity.size(); ++k) identity[k] = k;
    std::vector<u32> cached(indices.size());
    meshopt_optimizeVertexCache(cached.data(), indices.data(), indices.size(), welded);
    state.counters["vertices"] = welded;
    state.counters["acmr_before"] =
        meshopt_analyzeVertexCache(identity.data(), identity.size(), identity.size(), kCacheSize, 0, 0).acmr;
    state.counters["acmr_after"] =
        meshopt_analyzeVertexCache(indices.data(), indices.size(), welded, kCacheSize, 0, 0).acmr;
    state.counters["acmr_cache_optimised"] =
        meshopt_analyzeVertexCache(cached.data(), cached.size(), welded, kCacheSize, 0, 0).acmr;
    mesh->Release();
}

void BM_OptimizeIB_MeshOptimizer(benchmark::State& state) {
    const std::vector<SoupVertex> soup = GridSoup(u32(state.range(0)));
    std::vector<u32> identity(soup.size());
    for (u32 k = 0; k < identity.size(); ++k) identity[k] = k;
    size_t welded = 0;
    for (auto _ : state) {
        // The engine makes its buffers anew in every run: so does the peer.
        std::vector<unsigned int> remap(soup.size());
        std::vector<unsigned int> indices(soup.size());
        welded = meshopt_generateVertexRemap(remap.data(), identity.data(), identity.size(), soup.data(), soup.size(),
                                             sizeof(SoupVertex));
        meshopt_remapIndexBuffer(indices.data(), identity.data(), identity.size(), remap.data());
        std::vector<SoupVertex> vertices(welded);
        meshopt_remapVertexBuffer(vertices.data(), soup.data(), soup.size(), sizeof(SoupVertex), remap.data());
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["vertices"] = double(welded);
}

}  // namespace

BENCHMARK(BM_OptimizeIB_Engine)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeIB_MeshOptimizer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
