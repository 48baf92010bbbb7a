#pragma once
// The limit of the dynamics benchmarks: a world, hash space and contact group stepped by bare physics library
// calls with the engine's contact callback stripped of its controllers. Each benchmark adds its own bodies.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

namespace BenchDynamics {

using Veltane::EngineCore::SceneDynamicsManager;

struct BareDynamicsWorld {
    BareDynamicsWorld() {
        SceneDynamicsManager::Init();
        pWorld = dWorldCreate();
        dWorldSetContactSurfaceLayer(pWorld, 0.001);
        dWorldSetGravity(pWorld, 0, -9.81, 0);
        pSpace = dHashSpaceCreate(nullptr);
        pContacts = dJointGroupCreate(0);
    }
    ~BareDynamicsWorld() {
        dJointGroupDestroy(pContacts);
        dSpaceDestroy(pSpace);
        dWorldDestroy(pWorld);
    }
    // The engine's callback without its controllers: every body moves, every surface is the default one.
    static void NearCallback(void* data, dGeomID first, dGeomID second) {
        BareDynamicsWorld* world = static_cast<BareDynamicsWorld*>(data);
        dBodyID b1 = dGeomGetBody(first);
        dBodyID b2 = dGeomGetBody(second);
        if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact)) return;
        dContact contacts[SceneDynamicsManager::kMaxContactsPerPair];
        const int count = dCollide(first, second, SceneDynamicsManager::kMaxContactsPerPair, &contacts[0].geom,
                                   sizeof(dContact));
        for (int i = 0; i < count; ++i) {
            dSurfaceParameters& surface = contacts[i].surface;
            surface.mode = dContactApprox1 | dContactSoftCFM | dContactBounce;
            surface.mu = 1.0;
            surface.mu2 = 0;
            surface.bounce = 0;
            surface.bounce_vel = 0;
            surface.soft_cfm = 0.00001f;
            dJointAttach(dJointCreateContact(world->pWorld, world->pContacts, &contacts[i]), b1, b2);
        }
    }
    // One frame of 1/60 s: two fixed steps, as the scene takes them.
    void Frame() {
        for (int step = 0; step < 2; ++step) {
            dSpaceCollide(pSpace, this, NearCallback);
            dWorldSetQuickStepNumIterations(pWorld, 10);
            dWorldQuickStep(pWorld, SceneDynamicsManager::kDefaultFixedTimeStep);
            dJointGroupEmpty(pContacts);
        }
    }

    dWorldID pWorld;
    dSpaceID pSpace;
    dJointGroupID pContacts;
};

// Times `frames` frames of a fresh World each iteration; building and destroying it are not timed.
template <class World>
void RunBareFrames(benchmark::State& state, int frames) {
    for (auto _ : state) {
        state.PauseTiming();
        World* world = new World;
        state.ResumeTiming();
        for (int frame = 0; frame < frames; ++frame) world->Frame();
        state.PauseTiming();
        delete world;
        state.ResumeTiming();
    }
}

}  // namespace BenchDynamics
