// Feeds arbitrary bytes to a game's message manager as AI message records
// received from the network, then delivers them to a small world: a loaded
// scene with an object whose AI has variables, a runtime object, and two users
// of which the local one is in the scene. Before delivery the records are
// also scanned for an object being destroyed. Whatever the bytes, nothing is
// read or written outside the queue, and the flush leaves the queue empty.
//
// The seeds in fuzz/corpus/ai_message were written by the message manager
// itself: build this file with -DAI_MESSAGE_FUZZ_WRITE_SEEDS (no fuzzer) and
// run it with the corpus folder as its argument.

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace Veltane::EngineCore;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

AIModel* MakeModel(const char* name) {
    AIModel* model = nullptr;
    AIModel::Create(model);
    model->SetName(String(name));
    return model;
}

// The game the records are delivered in, made once for the process.
struct World {
    World() {
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = &oObjects;
        kernel->pSceneFactory = &oFactory;
        pGame = new Game;
        kernel->pCurrentGame = pGame;

        AIModel* enemy = MakeModel("Folder/Enemy");
        enemy->aVariables.AddEmpty(String("health"));
        enemy->aVariables.AddEmpty(String("name"));
        AIModel* hero = MakeModel("Hero");

        pGame->AddReferencedScene(String("Level1"), 0);
        pScene = pGame->oReferencedScenes.GetValueAt(0).pScene;
        pScene->iFlags |= Scene::kFlagLoaded;
        pScene->AddPlayer(0);
        pObject = oObjects.CreateObject(0u, 0);
        pObject->SetID(7);
        pObject->CreateAIController();
        pObject->GetAIController()->AddAIInstance(enemy);
        pScene->RestoreObject(pObject);
        pRuntime = oObjects.CreateObject(0u, 0);
        pRuntime->SetID(0x80000008u);
        pRuntime->CreateAIController();
        pRuntime->GetAIController()->AddAIInstance(enemy);
        pGame->oRuntimeObjects.Add(pRuntime->GetID(), pRuntime);
        for (u32 id : {0u, 4u}) {
            GamePlayer* player = new GamePlayer;
            player->SetID(id);
            player->GetAIController()->AddAIInstance(hero);
            pGame->oPlayers.Add(id, player);
        }
        pGame->iCurrentPlayerID = 0;
        enemy->Release();
        hero->Release();
    }

    ObjectFactory oObjects;  // declared first: it outlives every object made from it
    SceneFactory oFactory;
    Game* pGame;
    Scene* pScene;
    Object* pObject;
    Object* pRuntime;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size > (1u << 20)) return 0;
    MessageManager& messages = *world.pGame->pMessageManager;
    CommandBuffer received;
    received.AddData(static_cast<u32>(size), data);
    messages.SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, &received);
    Check(messages.GetImmediateQueue().GetSize() <= size);
    messages.InvalidateObjectReferences(world.pRuntime);
    messages.FlushAIMessages();
    Check(messages.GetImmediateQueue().GetSize() == 0);
    return 0;
}

#ifdef AI_MESSAGE_FUZZ_WRITE_SEEDS

namespace {

bool Save(const std::string& path, const CommandBuffer& queue) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(queue.GetData(), 1, queue.GetSize(), f) == queue.GetSize();
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    World& world = *new World;
    MessageManager& m = *world.pGame->pMessageManager;
    GamePlayer* remote = world.pGame->oPlayers.GetValueAt(1);
    bool saved = true;

    m.PushMessageArgument("onHit");
    m.PushMessageArgument(true);
    m.PushMessageArgument(2.5f);
    m.PushMessageArgument("text");
    m.PushMessageArgument(world.pRuntime);
    m.SendAIMessage(world.pObject, "Enemy", MessageManager::kMessageObjectEvent);
    saved = saved && Save(folder + "/object-event", m.GetImmediateQueue());
    m.Reset();

    m.PushMessageArgument("health");
    m.PushMessageArgument(10.0f);
    m.SendAIMessage(world.pObject, "Enemy", MessageManager::kMessageObjectVariable);
    m.PushMessageArgument("attack");
    m.SendAIMessage(world.pRuntime, "Enemy", MessageManager::kMessageObjectState);
    saved = saved && Save(folder + "/variable-and-state", m.GetImmediateQueue());
    m.Reset();

    m.PushMessageArgument("onJoin");
    m.PushMessageArgument(world.pObject);
    m.SendAIMessage(remote, "Hero", MessageManager::kMessagePlayerEvent);
    m.PushMessageArgument("idle");
    m.SendAIMessage(remote, "Hero", MessageManager::kMessagePlayerState);
    m.PushMessageArgument("name");
    m.PushMessageArgument("Ada");
    m.SendAIMessage(remote, "Hero", MessageManager::kMessagePlayerVariable);
    m.PushMessageArgument("onWave");
    m.PushMessageArgument(false);
    m.SendAIMessage(world.pScene, "Hero", MessageManager::kMessageScenePlayersEvent);
    saved = saved && Save(folder + "/user-and-scene", m.GetImmediateQueue());
    m.Reset();
    return saved ? 0 : 1;
}

#endif
