// Dynamics: 500 spheres and boxes dropped on a kinematic box, 600 frames of 1/60 s through Scene::RunOneFrame,
// beside the limit: the same bodies, surfaces and contact callback stepped by bare physics library calls (the
// same world settings, two steps of 1/120 s a frame, the collision pass, the quick step and the emptied contact
// group). Each iteration drops the bodies afresh; building them is not timed. The counter "allocs" gives the
// engine allocator calls over frames 2 to 600 (0 expected), and the ratio is read off BM_SceneDynamics against
// BM_BareODE.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include "BareDynamicsWorld.h"

#include <algorithm>
#include <vector>

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

const float kFrameTime = 1.0f / 60.0f;
const int kFrames = 600;
const int kBodies = 500;
const Vector3 kGroundSize(60.0f, 1.0f, 60.0f);
const float kRadius = 0.4f;
const Vector3 kBoxSize(0.8f, 0.8f, 0.8f);

// Where body i starts: a 20 by 25 grid over the ground, in five layers.
Vector3 StartOf(int i) {
    return Vector3(static_cast<float>(i % 20) * 1.5f - 15.0f, 2.0f + static_cast<float>(i % 5) * 1.2f,
                   static_cast<float>(i / 20) * 1.5f - 18.0f);
}

// A scene holding the ground and the bodies.
struct World {
    World() {
        Kernel::GetInstance()->pObjectFactory = &oFactory;
        pScene = new Scene;
        DYNController* ground = Add(Vector3());
        ground->CreateBoxBody(kGroundSize);
        ground->fMass = DYNController::kInfiniteMass;
        for (int i = 0; i < kBodies; ++i) {
            DYNController* body = Add(StartOf(i));
            if (i % 2) body->CreateBoxBody(kBoxSize);
            else body->CreateSphereBody(kRadius);
        }
    }
    ~World() {
        pScene->Release();
        Kernel::GetInstance()->pObjectFactory = nullptr;
    }
    DYNController* Add(const Vector3& position) {
        Object* object = oFactory.CreateObject(0u, 0);
        object->oTransform.SetTranslation(position, kGlobalSpace);
        pScene->AddObject(object, true);
        object->CreateDYNController();
        object->pDYNController->iBehaviourFlags |= DYNController::kDynamicsEnabled | DYNController::kCollisionsEnabled;
        // Undamped, as the library's bodies are: both sides step the same motion.
        object->pDYNController->vLinearDamping = object->pDYNController->vAngularDamping = Vector3();
        object->Release();
        return object->pDYNController;
    }

    ObjectFactory oFactory;
    Scene* pScene;
};

void BM_SceneDynamics(benchmark::State& state) {
    u64 allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World* world = new World;
        state.ResumeTiming();
        world->pScene->RunOneFrame(kFrameTime);
        const u32 before = Memory::GetAllocCount();
        for (int frame = 1; frame < kFrames; ++frame) world->pScene->RunOneFrame(kFrameTime);
        allocations += Memory::GetAllocCount() - before;
        state.PauseTiming();
        delete world;
        state.ResumeTiming();
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// The limit's world: the same settings, bodies, geometries and surfaces, with nothing of the engine around them.
struct BareWorld : BenchDynamics::BareDynamicsWorld {
    BareWorld() {
        dWorldSetAutoDisableLinearThreshold(pWorld, 0.01);
        dWorldSetAutoDisableAngularThreshold(pWorld, 0.01);
        dWorldSetAutoDisableTime(pWorld, 0.1);
        dWorldSetAutoDisableSteps(pWorld, 0);
        dMass mass;
        dBodyID ground = dBodyCreate(pWorld);
        dMassSetBoxTotal(&mass, 1.0, kGroundSize.x, kGroundSize.y, kGroundSize.z);
        dBodySetMass(ground, &mass);
        dBodySetKinematic(ground);
        dGeomSetBody(dCreateBox(pSpace, kGroundSize.x, kGroundSize.y, kGroundSize.z), ground);
        for (int i = 0; i < kBodies; ++i) {
            dBodyID body = dBodyCreate(pWorld);
            dGeomID geom;
            if (i % 2) {
                dMassSetBoxTotal(&mass, 75.0, kBoxSize.x, kBoxSize.y, kBoxSize.z);
                geom = dCreateBox(pSpace, kBoxSize.x, kBoxSize.y, kBoxSize.z);
            } else {
                dMassSetSphereTotal(&mass, 75.0, kRadius);
                geom = dCreateSphere(pSpace, kRadius);
            }
            dBodySetMass(body, &mass);
            dGeomSetBody(geom, body);
            const Vector3 start = StartOf(i);
            dBodySetPosition(body, start.x, start.y, start.z);
        }
    }
};

void BM_BareODE(benchmark::State& state) { BenchDynamics::RunBareFrames<BareWorld>(state, kFrames); }

BENCHMARK(BM_SceneDynamics)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareODE)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
