// Scene frame: Scene::RunOneFrame over 1 000, 4 096 and 10 000 objects whose
// controllers do nothing, seen from a camera, beside the limit: a plain loop
// over an array of the same objects doing the same tests and calls. Four
// settings: no camera-dependent flag, activation by distance, by frustum, and
// distance clipping. The counter "allocs" gives the engine allocator calls per
// frame (0 expected in the steady state); ns per object is 1e9 divided by
// items_per_second, and the ratio is read off BM_SceneRunOneFrame against
// BM_PlainLoop with the same arguments.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

const float kFrameTime = 1.0f / 60.0f;
const u32 kSettings[] = {0, Object::kStatusActivationByDistance, Object::kStatusActivationByFrustum,
                         Object::kStatusDistanceClipping};
const u32 kCameraDependentFlags =
    Object::kStatusActivationByDistance | Object::kStatusActivationByFrustum | Object::kStatusDistanceClipping;

// A scene of `count` objects with an empty animation controller and one setting, spread above and below the
// camera's default frustum (everything above y = 0) and around its activation distance.
struct World {
    World(u32 count, u32 setting) {
        Kernel::GetInstance()->pObjectFactory = &oFactory;
        pScene = new Scene;
        Object* camera = oFactory.CreateObject(static_cast<u32>(Object::kTypeCamera), 0);
        pScene->AddObject(camera, true);
        pScene->SetActiveCamera(camera);
        camera->Release();
        for (u32 i = 0; i < count; ++i) {
            Object* object = oFactory.CreateObject(0u, 0);
            object->iStatusFlags |= setting;
            object->CreateAnimController();
            const float y = static_cast<float>(i % 200) - 50.0f;
            object->oTransform.SetTranslation(Vector3(static_cast<float>(i % 7), y, 0.0f), kGlobalSpace);
            pScene->AddObject(object, true);
            aObjects.push_back(object);
            object->Release();
        }
        pScene->RunOneFrame(kFrameTime);  // transitions settle; what follows is the steady state
    }
    ~World() {
        pScene->Release();
        Kernel::GetInstance()->pObjectFactory = nullptr;
    }

    ObjectFactory oFactory;
    Scene* pScene;
    std::vector<Object*> aObjects;
};

void BM_SceneRunOneFrame(benchmark::State& state) {
    World world(static_cast<u32>(state.range(0)), kSettings[state.range(1)]);
    u32 allocations = 0;
    for (auto _ : state) {
        const u32 before = Memory::GetAllocCount();
        world.pScene->RunOneFrame(kFrameTime);
        allocations += Memory::GetAllocCount() - before;
    }
    state.counters["allocs"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same decisions and calls over a plain array: no table, no references held, no sensor list, no camera step.
void BM_PlainLoop(benchmark::State& state) {
    World world(static_cast<u32>(state.range(0)), kSettings[state.range(1)]);
    const Object* camera = world.pScene->GetActiveCamera();
    const Frustum& frustum =
        static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera))->GetFrustum();
    const Vector3 eye = camera->oTransform.translation;
    for (auto _ : state) {
        for (Object* object : world.aObjects) {
            const u32 status = object->iStatusFlags;
            bool active = true;
            if (status & kCameraDependentFlags) {
                const float distance = (object->oBoundingSphere.centre - eye).GetLength();
                active = !(status & Object::kStatusActivationByFrustum) || object->IsInFrustum(frustum);
                if (status & Object::kStatusActivationByDistance) active = active && distance < object->fActivationDistance;
                if (status & Object::kStatusDistanceClipping) object->UpdateDistanceClipping(distance, kFrameTime);
            }
            if (active) object->iStateFlags |= Object::kStateActive;
            else object->iStateFlags &= ~static_cast<u32>(Object::kStateActive);
            if (active) object->RunOneFrame(kFrameTime, camera);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Arguments(benchmark::internal::Benchmark* bench) {
    for (int setting = 0; setting < 4; ++setting) {
        for (int count : {1000, 4096, 10000}) bench->Args({count, setting});
    }
}

BENCHMARK(BM_SceneRunOneFrame)->Apply(Arguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Apply(Arguments)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
