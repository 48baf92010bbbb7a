// GFXMesh::Load of one subset of N format-1 vertices and 3N 32-bit indices,
// served from the file manager's precache, beside its limit: memcpy of the
// same vertex and index bytes plus a plain min/max loop over the indices
// (target: within 1.5 times the limit's time, and linear in N from 10^4 to
// 10^5 vertices). No device is running, so no upload is measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kIndicesPerVertex = 3;

// The machines these run on are shared: the fastest of several runs shows what each path can do.
double Fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }
const int kRepetitions = 5;

// A binary File that the mesh writes its body into.
class MemoryFile : public File {
public:
    MemoryFile() { bBinary = true; }
};

// The vertex and index bytes of the measured mesh, as the limit copies them.
struct Payload {
    std::vector<u8> vertices;
    std::vector<u32> indices;
};

// Builds the mesh of `count` vertices, puts its file in the precache under the path a load looks for, and returns
// its name; the vertex and index bytes go to `payload`.
String PrecacheMesh(FileManager& manager, u32 count, Payload& payload) {
    GFXMesh* mesh = nullptr;
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    if (!GFXMesh::Create(mesh) ||
        !GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kUsageStatic, count, vertices) ||
        !GFXIndexBuffer::Create(GFXIndexBuffer::kIndexSize32, GFXIndexBuffer::kUsageStatic,
                                count * kIndicesPerVertex, indices))
        std::abort();
    float* values = reinterpret_cast<float*>(vertices->GetVertexData());
    for (u32 i = 0; i < count * 8; ++i) values[i] = float(i % 1000) * 0.01f;
    u32* triangles = reinterpret_cast<u32*>(indices->GetIndexData());
    for (u32 i = 0; i < count * kIndicesPerVertex; ++i) triangles[i] = (i * 7919u) % count;
    payload.vertices.assign(vertices->GetVertexData(), vertices->GetVertexData() + count * 32);
    payload.indices.assign(triangles, triangles + count * kIndicesPerVertex);
    GFXMeshSubset* subset = mesh->CreateSubset();
    subset->SetVB(vertices);
    subset->SetIB(indices);
    vertices->Release();
    indices->Release();

    MemoryFile file;
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, GFXMesh::kFileVersion);
    if (!mesh->SaveContent(file)) std::abort();
    mesh->Release();
    const String name = String().Format("Bench%u", count);
    String path;
    if (!ResourceFactory::BuildResourcePath(Resource::kTypeMesh, String(), name, nullptr, path) ||
        !manager.PushEntry(path, file.GetStream().GetSize(), file.GetStream().GetData()))
        std::abort();
    return name;
}

// Installs a file manager and a work path in the kernel for one benchmark.
struct PrecacheScope {
    FileManager oManager;
    PrecacheScope() {
        Crc32::Init();
        Kernel::GetInstance()->SetWorkPath(String("/nonexistent-veltane-bench/"));
        Kernel::GetInstance()->pFileManager = &oManager;
    }
    ~PrecacheScope() { Kernel::GetInstance()->pFileManager = nullptr; }
};

void BM_MeshLoad_Engine(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    PrecacheScope scope;
    Payload payload;
    const String name = PrecacheMesh(scope.oManager, count, payload);
    for (auto _ : state) {
        GFXMesh* mesh = nullptr;
        if (!GFXMesh::Create(mesh)) std::abort();
        mesh->SetName(name);
        if (!mesh->Load() || mesh->GetSubsetCount() != 1) {
            state.SkipWithError("the mesh did not load from the precache");
            mesh->Release();
            return;
        }
        benchmark::DoNotOptimize(mesh->GetSubsetAt(0)->GetIB()->GetMaxIndex());
        mesh->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// The limit: the bytes copied once and the index range found by one plain pass.
void BM_MeshLoad_MemcpyAndMinMax(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    PrecacheScope scope;
    Payload payload;
    PrecacheMesh(scope.oManager, count, payload);
    std::vector<u8> vertices(payload.vertices.size());
    std::vector<u32> indices(payload.indices.size());
    for (auto _ : state) {
        std::memcpy(vertices.data(), payload.vertices.data(), vertices.size());
        std::memcpy(indices.data(), payload.indices.data(), indices.size() * sizeof(u32));
        u32 lowest = 0xFFFFFFFF, highest = 0;
        for (u32 index : indices) {
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
        }
        benchmark::DoNotOptimize(lowest);
        benchmark::DoNotOptimize(highest);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

}  // namespace

BENCHMARK(BM_MeshLoad_Engine)
    ->Arg(10000)->Arg(30000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_MeshLoad_MemcpyAndMinMax)
    ->Arg(10000)->Arg(30000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);

BENCHMARK_MAIN();
