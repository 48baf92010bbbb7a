// Ray casts on static geometry: 10^4 segments cast with SceneDynamicsManager::LaunchRayOnObjectStaticGeom at the
// geometry of 100 and of 1000 collider objects (a 2 × 2 × 2 box each, on a grid), beside the limit: a bare loop
// over the same library geometries that sets the same ray, reads each geometry's box, compares it with the ray's
// and collides the overlapping ones, keeping the nearest contact. The counter "allocs" gives the engine allocator
// calls over all the engine's casts (0 expected); "hits" shows both sides found the same number of hits. The
// ratio is read off BM_LaunchRayOnObjectStaticGeom/N against BM_BareRayLoop/N.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cfloat>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

using namespace Veltane::EngineCore;

namespace {

const int kSegments = 10000;
const float kSpacing = 6.0f;

// A scene of `count` box colliders on a square grid in y = 0, and the segments cast at them: from random points
// above the grid to random points below it, some long, some short, so that a share of them hit.
struct World {
    explicit World(int count) {
        Kernel::GetInstance()->pObjectFactory = &oFactory;
        Crc32::Init();
        pScene = new Scene;
        GFXMesh::Create(pMesh);
        GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(2, 2, 2), Vector3());
        int side = 1;
        while (side * side < count) ++side;
        for (int i = 0; i < count; ++i) {
            Object* object = oFactory.CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
            static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->CreateMeshInstance(pMesh);
            object->oTransform.SetTranslation(Vector3((i % side) * kSpacing, 0, (i / side) * kSpacing), kGlobalSpace);
            object->Update(true);
            pScene->AddObject(object, true);
            object->Release();
        }
        const float extent = side * kSpacing;
        Math::SetRandomSeed(17);
        for (int i = 0; i < kSegments; ++i) {
            const Vector3 from(Math::Rand() * extent, 3 + Math::Rand() * 4, Math::Rand() * extent);
            const Vector3 to(from.x + (Math::Rand() - 0.5f) * 8, -3 - Math::Rand() * 4, from.z + (Math::Rand() - 0.5f) * 8);
            aSegments.push_back(Ray3(from, to));
        }
    }
    ~World() {
        pScene->Release();
        pMesh->Release();
        Kernel::GetInstance()->pObjectFactory = nullptr;
    }
    SceneDynamicsManager& Dynamics() { return *pScene->pDynamicsManager; }

    ObjectFactory oFactory;
    Scene* pScene;
    GFXMesh* pMesh = nullptr;
    std::vector<Ray3> aSegments;
};

void BM_LaunchRayOnObjectStaticGeom(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    SceneDynamicsManager& dynamics = world.Dynamics();
    u64 allocations = 0, hits = 0;
    for (auto _ : state) {
        const u32 before = Memory::GetAllocCount();
        for (const Ray3& segment : world.aSegments) {
            Object* object = nullptr;
            Vector3 point, normal;
            float distance = 0;
            u8 surface = 0;
            hits += dynamics.LaunchRayOnObjectStaticGeom(segment, object, point, normal, distance, surface);
            benchmark::DoNotOptimize(distance);
        }
        allocations += Memory::GetAllocCount() - before;
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

// The limit: the manager's own geometries, walked by hand with a ray of the library's.
void BM_BareRayLoop(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    const SceneDynamicsManager::StaticGeomTable& table = world.Dynamics().GetObjectStaticGeoms();
    std::vector<dGeomID> geoms;
    for (u32 i = 0; i < table.GetCount(); ++i) geoms.push_back(table.GetValueAt(i)->pGeom);
    dGeomID ray = dCreateRay(nullptr, 0);
    u64 hits = 0;
    for (auto _ : state) {
        for (const Ray3& segment : world.aSegments) {
            const Vector3 d = segment.end - segment.start;
            const float length = d.GetLength();
            const Vector3 direction = d * (1.0f / length);
            dGeomRaySet(ray, segment.start.x, segment.start.y, segment.start.z, direction.x, direction.y, direction.z);
            dGeomRaySetLength(ray, length);
            dReal rayBox[6];
            dGeomGetAABB(ray, rayBox);
            dContactGeom contacts[SceneDynamicsManager::kMaxContactsPerPair];
            dReal best = FLT_MAX;
            for (dGeomID geom : geoms) {
                dReal box[6];
                dGeomGetAABB(geom, box);
                if (rayBox[0] > box[1] || box[0] > rayBox[1] || rayBox[2] > box[3] || box[2] > rayBox[3] ||
                    rayBox[4] > box[5] || box[4] > rayBox[5])
                    continue;
                const int count = dCollide(ray, geom, SceneDynamicsManager::kMaxContactsPerPair, contacts,
                                           sizeof(dContactGeom));
                for (int c = 0; c < count; ++c)
                    if (contacts[c].depth < best) best = contacts[c].depth;
            }
            hits += best < FLT_MAX;
            benchmark::DoNotOptimize(best);
        }
    }
    dGeomDestroy(ray);
    state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_LaunchRayOnObjectStaticGeom)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRayLoop)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
