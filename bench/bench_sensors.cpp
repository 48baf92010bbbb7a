// Sensor pass: Scene::UpdateSensors over 1 000 sensor objects spread on a
// plane, a tenth of them overlapping a neighbour, every object with an AI
// model handling "onSensorCollision", beside the peer: a plain all-pairs test
// of the same sensors (their world spheres taken once a frame, then every pair
// tested and the same messages queued). Both throw the queued messages away
// after each frame. The counter "allocs" gives the engine allocator calls per
// frame (0 expected once the message queue has grown); the ratio is read off
// BM_UpdateSensors against BM_AllPairs.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kObjects = 1000;
const u32 kRow = 32;            // objects per row of the plane
const float kSpacing = 10.0f;   // between neighbours on the plane
const float kRadius = 1.0f;     // of every sensor sphere
const char* const kHandler = "onSensorCollision";

// A processed game and a scene of sensor objects, every twentieth one moved next to the one before it.
struct World {
    World() {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = &oFactory;
        kernel->pSceneFactory = &oScenes;
        pGame = new Game;
        kernel->pCurrentGame = pGame;
        AIModel::Create(pModel);
        pModel->SetName(String("Watcher"));
        pModel->aHandlers.Add(String(kHandler), AIHandler());
        pScene = new Scene;
        for (u32 i = 0; i < kObjects; ++i) {
            Object* object = oFactory.CreateObject(static_cast<u32>(Object::kTypeSensor), 0);
            object->CreateAIController();
            object->GetAIController()->AddAIInstance(pModel);
            ObjectSensorAttributes* sensors =
                static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
            u32 index;
            sensors->CreateSensor(index);
            sensors->SetSensorLocalSphereAt(index, Sphere(Vector3(), kRadius));
            const u32 spot = i % 20 == 1 ? i - 1 : i;
            Vector3 position(kSpacing * (spot % kRow), 0.0f, kSpacing * (spot / kRow));
            if (spot != i) position.x += kRadius;
            object->oTransform.SetTranslation(position, kGlobalSpace);
            object->Update(true);
            pScene->AddObject(object, true);
            aObjects.push_back(object);
            object->Release();
        }
        aSpheres.resize(kObjects);
    }
    ~World() {
        pScene->Release();
        pModel->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pCurrentGame = nullptr;
        pGame->Release();
        kernel->pSceneFactory = nullptr;
        kernel->pObjectFactory = nullptr;
    }
    // Lists every object as the frame does.
    void ListFrameSensors() {
        pScene->aFrameSensors.RemoveAll(false);
        for (Object* object : aObjects) pScene->aFrameSensors.Add(object);
    }

    ObjectFactory oFactory;
    SceneFactory oScenes;
    Game* pGame;
    AIModel* pModel;
    Scene* pScene;
    std::vector<Object*> aObjects;
    std::vector<Sphere> aSpheres;  // the peer's scratch
};

// Queues the message the pass queues for one side of an overlap.
void Tell(MessageManager& messages, const AIModel& model, const Object& target, u8 ownID, const Object& other,
          u8 otherID) {
    messages.PushMessageArgument(kHandler);
    messages.PushMessageArgument(static_cast<float>(ownID));
    messages.PushMessageArgument(&other);
    messages.PushMessageArgument(static_cast<float>(otherID));
    messages.SendAIMessage(&target, model.GetLuaName().CStr(), MessageManager::kMessageObjectEvent);
}

void BM_UpdateSensors(benchmark::State& state) {
    World world;
    MessageManager& messages = *world.pGame->pMessageManager;
    u64 allocations = 0;
    u64 queued = 0;
    for (auto _ : state) {
        world.ListFrameSensors();
        const u32 before = Memory::GetAllocCount();
        world.pScene->UpdateSensors();
        allocations += Memory::GetAllocCount() - before;
        queued += messages.GetImmediateQueue().GetSize();
        messages.Reset();
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["queue_bytes"] = benchmark::Counter(static_cast<double>(queued), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_AllPairs(benchmark::State& state) {
    World world;
    MessageManager& messages = *world.pGame->pMessageManager;
    u64 queued = 0;
    for (auto _ : state) {
        world.ListFrameSensors();
        const u32 count = world.pScene->aFrameSensors.GetCount();
        for (u32 i = 0; i < count; ++i) {
            const ObjectSensorAttributes* sensors = static_cast<const ObjectSensorAttributes*>(
                world.pScene->aFrameSensors[i]->GetAttributes(Object::kTypeSensor));
            world.aSpheres[i] = sensors->GetSensorSphereAt(0);
        }
        for (u32 i = 0; i < count; ++i) {
            const Sphere& a = world.aSpheres[i];
            for (u32 j = i + 1; j < count; ++j) {
                const Sphere& b = world.aSpheres[j];
                const float reach = a.radius + b.radius;
                if ((a.centre - b.centre).GetSquaredLength() >= reach * reach) continue;
                const Object& objectA = *world.pScene->aFrameSensors[i];
                const Object& objectB = *world.pScene->aFrameSensors[j];
                Tell(messages, *world.pModel, objectA, 0, objectB, 0);
                Tell(messages, *world.pModel, objectB, 0, objectA, 0);
            }
        }
        queued += messages.GetImmediateQueue().GetSize();
        messages.Reset();
    }
    state.counters["queue_bytes"] = benchmark::Counter(static_cast<double>(queued), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

}  // namespace

BENCHMARK(BM_UpdateSensors)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllPairs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
