// Dynamics joints: a chain of 50 boxes, each hinged to the one before with stops of +-45 degrees, the first hinged
// to the world, 600 frames of 1/60 s through Scene::RunOneFrame, beside the limit: the same chain, joints, stops
// and contact callback stepped by bare physics library calls (two steps of 1/120 s a frame). Each iteration
// builds the chain afresh; building it is not timed. The ratio is read off BM_SceneJointChain against
// BM_BareJointChain.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include "BareDynamicsWorld.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/Kernel/Kernel.h"

using namespace Veltane::EngineCore;

namespace {

const float kFrameTime = 1.0f / 60.0f;
const int kFrames = 600;
const int kLinks = 50;
const float kSide = 0.8f;
const float kStop = 0.7853982f;

// Where link i starts: a horizontal row at height 60, one unit apart; the hinge of link i is half a unit before it.
Vector3 StartOf(int i) { return Vector3(static_cast<float>(i), 60.0f, 0.0f); }

struct Chain {
    Chain() {
        Kernel::GetInstance()->pObjectFactory = &oFactory;
        pScene = new Scene;
        Object* previous = nullptr;
        for (int i = 0; i < kLinks; ++i) {
            Object* object = oFactory.CreateObject(0u, 0);
            object->oTransform.SetTranslation(StartOf(i), kGlobalSpace);
            pScene->AddObject(object, true);
            object->CreateDYNController();
            DYNController* dyn = object->pDYNController;
            dyn->iBehaviourFlags |= DYNController::kDynamicsEnabled | DYNController::kCollisionsEnabled;
            dyn->vLinearDamping = dyn->vAngularDamping = Vector3();
            dyn->CreateBoxBody(Vector3(kSide, kSide, kSide));
            dyn->CreateHingeJoint(1, previous);
            dyn->SetHingeJointAnchor(1, Vector3(-0.5f, 0.0f, 0.0f));
            dyn->SetHingeJointAxis(1, Vector3(0.0f, 0.0f, 1.0f));
            dyn->SetHingeJointAxisAngleLimitMin(1, -kStop);
            dyn->SetHingeJointAxisAngleLimitMax(1, kStop);
            object->Release();
            previous = object;
        }
    }
    ~Chain() {
        pScene->Release();
        Kernel::GetInstance()->pObjectFactory = nullptr;
    }
    ObjectFactory oFactory;
    Scene* pScene;
};

void BM_SceneJointChain(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Chain* chain = new Chain;
        state.ResumeTiming();
        for (int frame = 0; frame < kFrames; ++frame) chain->pScene->RunOneFrame(kFrameTime);
        state.PauseTiming();
        delete chain;
        state.ResumeTiming();
    }
}

// The limit's chain: the same world settings, bodies, joints, stops and surfaces, with nothing of the engine.
struct BareWorld : BenchDynamics::BareDynamicsWorld {
    BareWorld() {
        dMass mass;
        dBodyID previous = nullptr;
        for (int i = 0; i < kLinks; ++i) {
            dBodyID body = dBodyCreate(pWorld);
            dMassSetBoxTotal(&mass, 75.0, kSide, kSide, kSide);
            dBodySetMass(body, &mass);
            dGeomSetBody(dCreateBox(pSpace, kSide, kSide, kSide), body);
            const Vector3 start = StartOf(i);
            dBodySetPosition(body, start.x, start.y, start.z);
            dJointID hinge = dJointCreateHinge(pWorld, nullptr);
            dJointAttach(hinge, body, previous);
            dJointSetHingeAnchor(hinge, start.x - 0.5, start.y, start.z);
            dJointSetHingeAxis(hinge, 0, 0, 1);
            dJointSetHingeParam(hinge, dParamLoStop, -kStop);
            dJointSetHingeParam(hinge, dParamHiStop, kStop);
            dJointSetHingeParam(hinge, dParamLoStop, -kStop);
            dJointSetHingeParam(hinge, dParamStopERP, 0.5);
            dJointSetHingeParam(hinge, dParamStopCFM, 0.01);
            previous = body;
        }
    }
};

void BM_BareJointChain(benchmark::State& state) { BenchDynamics::RunBareFrames<BareWorld>(state, kFrames); }

BENCHMARK(BM_SceneJointChain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareJointChain)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
