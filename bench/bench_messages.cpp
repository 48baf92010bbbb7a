// AI messages: 10^4 sends and 10^4 posts with random delays, then the ageing,
// flush and delivery of all of them to an object's AI instance, beside the
// limit: the same number of records of the same size appended to a plain
// std::vector<u8>. A post walks the pending queue to its sorted place, so a
// post costs at most linear time in the queue; the sends, the ageing and the
// flush are linear in the records. The ratio is read off BM_MessagesSendPostFlush
// against BM_VectorAppendRecords.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kMessageCount = 10000;

// A game being processed with one runtime object whose AI runs the model the messages name.
struct World {
    World() {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = &oObjects;
        kernel->pSceneFactory = &oFactory;
        pGame = new Game;
        kernel->pCurrentGame = pGame;
        AIModel* model = nullptr;
        AIModel::Create(model);
        model->SetName(String("Enemy"));
        pObject = oObjects.CreateObject(0u, 0);
        pObject->SetID(0x80000008u);
        pObject->CreateAIController();
        pObject->GetAIController()->AddAIInstance(model);
        model->Release();
        pGame->oRuntimeObjects.Add(pObject->GetID(), pObject);
    }
    ~World() {
        Kernel::GetInstance()->pCurrentGame = nullptr;
        pGame->oRuntimeObjects.RemoveAll(true);
        pObject->Release();
        pGame->Release();
        Kernel::GetInstance()->pSceneFactory = nullptr;
        Kernel::GetInstance()->pObjectFactory = nullptr;
    }
    ObjectFactory oObjects;  // declared first: it outlives every object made from it
    SceneFactory oFactory;
    Game* pGame;
    Object* pObject;
};

std::vector<float> RandomDelays() {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> delay(0.0f, 1.0f);
    std::vector<float> delays(kMessageCount);
    for (float& d : delays) d = delay(random);
    return delays;
}

void BM_MessagesSendPostFlush(benchmark::State& state) {
    World world;
    MessageManager& m = *world.pGame->pMessageManager;
    const std::vector<float> delays = RandomDelays();
    for (auto _ : state) {
        for (u32 i = 0; i < kMessageCount; ++i) {
            m.PushMessageArgument("onHit");
            m.PushMessageArgument(static_cast<float>(i));
            m.SendAIMessage(world.pObject, "Enemy", MessageManager::kMessageObjectEvent);
        }
        for (u32 i = 0; i < kMessageCount; ++i) {
            m.PushMessageArgument("onLater");
            m.PushMessageArgument(static_cast<float>(i));
            m.PostAIMessage(world.pObject, "Enemy", MessageManager::kMessageObjectEvent, delays[i]);
        }
        m.UpdateAIPendingMessages(2.0f);
        m.FlushAIMessages();
        benchmark::DoNotOptimize(m.GetImmediateQueue().GetSize());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kMessageCount);
}
BENCHMARK(BM_MessagesSendPostFlush)->Unit(benchmark::kMillisecond);

// The parts apart, to show where the time goes.
void BM_MessagesSendFlush(benchmark::State& state) {
    World world;
    MessageManager& m = *world.pGame->pMessageManager;
    for (auto _ : state) {
        for (u32 i = 0; i < 2 * kMessageCount; ++i) {
            m.PushMessageArgument("onHit");
            m.PushMessageArgument(static_cast<float>(i));
            m.SendAIMessage(world.pObject, "Enemy", MessageManager::kMessageObjectEvent);
        }
        m.FlushAIMessages();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kMessageCount);
}
BENCHMARK(BM_MessagesSendFlush)->Unit(benchmark::kMillisecond);

void BM_MessagesPostOnly(benchmark::State& state) {
    World world;
    MessageManager& m = *world.pGame->pMessageManager;
    const std::vector<float> delays = RandomDelays();
    for (auto _ : state) {
        for (u32 i = 0; i < kMessageCount; ++i) {
            m.PushMessageArgument("onLater");
            m.PushMessageArgument(static_cast<float>(i));
            m.PostAIMessage(world.pObject, "Enemy", MessageManager::kMessageObjectEvent, delays[i]);
        }
        state.PauseTiming();
        m.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessageCount);
}
BENCHMARK(BM_MessagesPostOnly)->Unit(benchmark::kMillisecond);

// The limit: as many records of the same size appended to a byte vector that keeps its capacity.
void BM_VectorAppendRecords(benchmark::State& state) {
    World world;
    MessageManager& m = *world.pGame->pMessageManager;
    m.PushMessageArgument("onHit");
    m.PushMessageArgument(1.0f);
    m.SendAIMessage(world.pObject, "Enemy", MessageManager::kMessageObjectEvent);
    const std::vector<u8> record(m.GetImmediateQueue().GetData(),
                                 m.GetImmediateQueue().GetData() + m.GetImmediateQueue().GetSize());
    m.Reset();
    std::vector<u8> bytes;
    for (auto _ : state) {
        bytes.clear();
        for (u32 i = 0; i < 2 * kMessageCount; ++i) bytes.insert(bytes.end(), record.begin(), record.end());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kMessageCount);
}
BENCHMARK(BM_VectorAppendRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
