// Spheres of 32, 128 and 255 segments made by the mesh generator, beside the
// limit: a plain loop writing the same welded sphere directly, its
// (n + 1) x (n + 1) grid of vertices with radial normals and its index list of
// 6 n n entries (target: time growing within 1.5 times the vertex count's
// growth). A third figure times the welding alone (BuildIB and OptimizeIB of
// the sphere's plain list), the share of the generator's time that goes to it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

using namespace Veltane::EngineCore;

namespace {

GFXMesh* NewMesh() {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) std::abort();
    return mesh;
}

void BM_GenerateSphere_Engine(benchmark::State& state) {
    GFXMesh* mesh = NewMesh();
    u32 vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mesh->DestroyAllSubsets();
        GFXMeshSubset* subset = mesh->CreateSubset();
        state.ResumeTiming();
        GFXMeshGenerator::GetInstance()->GenerateSphere(subset, Vector3(0, 0, 0), 1.0f, u8(state.range(0)));
        vertices = subset->GetVB()->GetVertexCount();
    }
    state.counters["vertices"] = vertices;
    mesh->Release();
}

// The welding alone: the sphere's plain list (expanded back from a generated sphere) indexed and welded.
void BM_GenerateSphere_WeldOnly(benchmark::State& state) {
    GFXMesh* source = NewMesh();
    GFXMeshSubset* sphere = source->CreateSubset();
    GFXMeshGenerator::GetInstance()->GenerateSphere(sphere, Vector3(0, 0, 0), 1.0f, u8(state.range(0)));
    sphere->RemoveIB();
    GFXVertexBuffer* plain = sphere->GetVB();
    GFXMesh* mesh = NewMesh();
    for (auto _ : state) {
        state.PauseTiming();
        mesh->DestroyAllSubsets();
        GFXMeshSubset* subset = mesh->CreateSubset();
        GFXVertexBuffer* copy = nullptr;
        if (!GFXVertexBuffer::Create(1, 0, plain->GetVertexCount(), copy)) std::abort();
        std::memcpy(copy->GetVertexData(), plain->GetVertexData(), size_t(plain->GetVertexCount()) * plain->GetStride());
        subset->SetVB(copy);
        copy->Release();
        state.ResumeTiming();
        subset->BuildIB();
        subset->OptimizeIB();
    }
    mesh->Release();
    source->Release();
}

// The limit: the welded sphere written directly.
void BM_GenerateSphere_PlainLoop(benchmark::State& state) {
    const u32 n = u32(state.range(0));
    struct Vertex {
        float p[3], nrm[3], t[2];
    };
    for (auto _ : state) {
        std::vector<Vertex> vertices((n + 1) * (n + 1));
        std::vector<u32> indices(6 * n * n);
        for (u32 s = 0; s <= n; ++s) {
            const double p = 2.0 * M_PI * s / n;
            for (u32 b = 0; b <= n; ++b) {
                const double t = M_PI * b / n;
                const float x = float(std::sin(t) * std::cos(p)), y = float(std::cos(t)), z = float(std::sin(t) * std::sin(p));
                vertices[s * (n + 1) + b] = {{x, y, z}, {x, y, z}, {float(s) / n, float(b) / n}};
            }
        }
        u32* index = indices.data();
        for (u32 s = 0; s < n; ++s)
            for (u32 b = 0; b < n; ++b) {
                const u32 a = s * (n + 1) + b, c = a + n + 1;
                *index++ = a, *index++ = c, *index++ = c + 1, *index++ = c + 1, *index++ = a + 1, *index++ = a;
            }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["vertices"] = double((n + 1) * (n + 1));
}

}  // namespace

BENCHMARK(BM_GenerateSphere_Engine)->Arg(32)->Arg(128)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateSphere_WeldOnly)->Arg(32)->Arg(128)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateSphere_PlainLoop)->Arg(32)->Arg(128)->Arg(255)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
