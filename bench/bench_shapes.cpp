// Ray picks on a shape of 10,000 triangles, each beside its limit: the mesh's
// own search with the ray already in the mesh's space and the three result
// lists given, which is what the shape's pick wraps. The shape adds the ray's
// move into local space, the distance fix-up and its temporary lists.
// - 1 hit: one layer of 100 × 50 quads and a ray through one of them
//   (target: the shape within 1.1 times the limit's time);
// - 100 hits: 100 stacked layers of 10 × 5 quads and a ray through all of them.
// The counter "allocs/pick" gives the heap blocks each pick asks for.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "BenchAllocations.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kTriangleCount = 10000;

using BenchAllocations::CountingAlloc;
std::atomic<u64>& gAllocations = BenchAllocations::gBlocks;

// A mesh of `layers` layers at z = 0, -1, -2, … of columns × rows unit quads in the x-y plane, facing +z.
GFXMesh* MakeGrid(u32 layers, u32 columns, u32 rows) {
    const u32 quads = layers * columns * rows;
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kUsageStatic, quads * 4,
                                 vertices) ||
        !GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, quads * 6, indices) ||
        !indices->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, 0)) {
        std::abort();
    }
    const u32 position = vertices->GetComponentOffset(GFXVertexBuffer::kComponentPosition);
    u32 quad = 0;
    for (u32 l = 0; l < layers; ++l) {
        for (u32 r = 0; r < rows; ++r) {
            for (u32 c = 0; c < columns; ++c, ++quad) {
                const float corners[4][3] = {{float(c), float(r), -float(l)},
                                             {float(c + 1), float(r), -float(l)},
                                             {float(c + 1), float(r + 1), -float(l)},
                                             {float(c), float(r + 1), -float(l)}};
                for (u32 k = 0; k < 4; ++k) {
                    std::memcpy(vertices->GetVertexData() + (quad * 4 + k) * vertices->GetStride() + position,
                                corners[k], sizeof(corners[k]));
                }
                const u32 order[6] = {0, 1, 2, 0, 2, 3};
                for (u32 k = 0; k < 6; ++k) {
                    const u32 index = quad * 4 + order[k];
                    std::memcpy(indices->GetLockPointer() + (quad * 6 + k) * 4, &index, 4);
                }
            }
        }
    }
    indices->Unlock();
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(mesh)) std::abort();
    GFXMeshSubset* subset = mesh->CreateSubset();
    subset->SetVB(vertices);
    subset->SetIB(indices);
    vertices->Release();
    indices->Release();
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// A shape object on the mesh, moved and scaled, with the world ray through the quad at (0.25, 0.4) local.
struct Scene {
    explicit Scene(bool hundredHits) {
        Crc32::Init();
        Kernel::GetInstance()->pObjectFactory = &oFactory;
        pMesh = hundredHits ? MakeGrid(100, 10, 5) : MakeGrid(1, 100, 50);
        pObject = oFactory.CreateObject(Object::kTypeShape, 0);
        pShape = static_cast<ObjectShapeAttributes*>(pObject->GetAttributes(Object::kTypeShape));
        if (!pShape->CreateMeshInstance(pMesh)) std::abort();
        pObject->oTransform.SetTranslation(Vector3(5, 6, 7), kParentSpace);
        pObject->oTransform.scale = Vector3(2, 2, 2);
        pObject->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
        pObject->Update(true);
        oLocalRay = Ray3(Vector3(0.25f, 0.4f, 1.0f), Vector3(0.25f, 0.4f, -200.0f));
        const Matrix44& world = pObject->oTransform.globalMatrix;
        oWorldRay = Ray3(world.TransformVector34(oLocalRay.start), world.TransformVector34(oLocalRay.end));
    }
    ~Scene() {
        pObject->Release();
        pMesh->Release();
        Kernel::GetInstance()->pObjectFactory = nullptr;
    }

    ObjectFactory oFactory;
    GFXMesh* pMesh;
    Object* pObject;
    ObjectShapeAttributes* pShape;
    Ray3 oLocalRay, oWorldRay;
};

void Report(benchmark::State& state, u64 allocations) {
    state.counters["allocs/pick"] = double(allocations) / double(state.iterations());
}

void BM_NearestPick_Shape(benchmark::State& state) {
    Scene scene(state.range(0) == 100);
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    const u64 before = gAllocations.load();
    for (auto _ : state) {
        u32 subset = 0, triangle = 0;
        float distance = 0.0f;
        if (!scene.pShape->SearchNearestIntersectingMeshSubset(scene.oWorldRay, subset, &distance, &triangle)) {
            std::abort();
        }
        benchmark::DoNotOptimize(distance);
    }
    Report(state, gAllocations.load() - before);
    Memory::SetHeapFunctions(previous, std::free);
}

// The limit: the mesh's own search with the local ray and fresh lists, which the shape cannot do without.
void BM_NearestPick_MeshLimit(benchmark::State& state) {
    Scene scene(state.range(0) == 100);
    const Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, std::free);
    const u64 before = gAllocations.load();
    for (auto _ : state) {
        Array<u32> subsets, triangles;
        Array<float> distances;
        if (!scene.pMesh->SearchIntersectingSubsets(scene.oLocalRay, subsets, &distances, &triangles)) std::abort();
        benchmark::DoNotOptimize(distances.GetData());
    }
    Report(state, gAllocations.load() - before);
    Memory::SetHeapFunctions(previous, std::free);
}

}  // namespace

BENCHMARK(BM_NearestPick_Shape)->Arg(1)->Arg(100);
BENCHMARK(BM_NearestPick_MeshLimit)->Arg(1)->Arg(100);

BENCHMARK_MAIN();
