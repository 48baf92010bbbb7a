// Feeds arbitrary bytes to a game's message manager as AI message records
// received from the network, then delivers them to a small world: a loaded
// scene with an object whose AI has variables, a runtime object, and two users
// of which the local one is in the scene. Events the game sends itself, their
// arguments made from the same bytes, go before and after the received ones,
// and one is posted. Before delivery the records are also scanned for an
// object being destroyed. Every event's arguments are read as a handler call
// reads them, onto the Lua stack and as variables, and an input ending in 'R'
// resets the messages as the first of them starts. Whatever the bytes,
// nothing is read or written outside the queue, and the flush leaves the
// queue empty.
//
// The seeds in fuzz/corpus/ai_message were written by the message manager
// itself: build this file with -DAI_MESSAGE_FUZZ_WRITE_SEEDS (no fuzzer) and
// run it with the corpus folder as its argument.

#include "EngineCore/HighLevel/AI/AIArguments.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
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

#include <lua.hpp>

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

// Reads each event's arguments as a handler call would, onto the Lua stack and as variables.
class ReadingInstance : public AIInstance {
public:
    explicit ReadingInstance(AIModel* model) : AIInstance(model), pGame(nullptr), bResetFirst(false) {}
    bool CallHandler(const char*, const AIArguments& arguments) override {
        if (bResetFirst) {
            bResetFirst = false;
            pGame->pMessageManager->Reset();
        }
        AIStack& stack = *pGame->pAIStack;
        lua_State* state = stack.GetLuaState();
        const int top = lua_gettop(state);
        Check(lua_checkstack(state, arguments.GetCount() + 1) != 0);
        arguments.Push(state, stack);
        Check(lua_gettop(state) == top + arguments.GetCount());
        lua_settop(state, top);
        AIVariable values[MessageManager::kMaxArgumentCount];
        arguments.CopyTo(values);
        return true;
    }
    Game* pGame;
    bool bResetFirst;
};

ReadingInstance* AddReadingInstance(AIController* controller, AIModel* model, Game* game) {
    ReadingInstance* instance = new ReadingInstance(model);
    instance->pGame = game;
    controller->aInstances.Add(instance);
    return instance;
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
        pReader = AddReadingInstance(pObject->GetAIController(), enemy, pGame);
        pScene->RestoreObject(pObject);
        pRuntime = oObjects.CreateObject(0u, 0);
        pRuntime->SetID(0x80000008u);
        pRuntime->CreateAIController();
        AddReadingInstance(pRuntime->GetAIController(), enemy, pGame);
        pGame->oRuntimeObjects.Add(pRuntime->GetID(), pRuntime);
        for (u32 id : {0u, 4u}) {
            GamePlayer* player = new GamePlayer;
            player->SetID(id);
            AddReadingInstance(player->GetAIController(), hero, pGame);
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
    ReadingInstance* pReader;  // the object's
};

// Sends (or, when `delay` is not negative, posts) an event to the object made of up to 24 of the bytes from `at`
// on: each byte a boolean, a number, a text of the bytes after it, or an object.
void SendOwnEvent(World& world, const uint8_t* data, size_t size, size_t at, float delay) {
    MessageManager& messages = *world.pGame->pMessageManager;
    messages.PushMessageArgument("onOwn");
    const size_t end = at + 24 < size ? at + 24 : size;
    for (size_t i = at; i < end; ++i) {
        switch (data[i] % 4) {
            case 0:
                messages.PushMessageArgument((data[i] & 0x10) != 0);
                break;
            case 1:
                messages.PushMessageArgument(static_cast<float>(data[i]) - 100.0f);
                break;
            case 2:
                messages.PushMessageArgument(reinterpret_cast<const char*>(data + i + 1), (data[i] >> 2) % (end - i));
                break;
            default:
                messages.PushMessageArgument(data[i] & 0x10 ? world.pRuntime : nullptr);
                break;
        }
    }
    if (delay < 0.0f) {
        messages.SendAIMessage(world.pObject, "Enemy", MessageManager::kMessageObjectEvent);
    } else {
        messages.PostAIMessage(world.pObject, "Enemy", MessageManager::kMessageObjectEvent, delay);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size > (1u << 20)) return 0;
    MessageManager& messages = *world.pGame->pMessageManager;
    world.pGame->pAIStack->Reset();
    world.pReader->bResetFirst = size && data[size - 1] == 'R';
    SendOwnEvent(world, data, size, 0, -1.0f);
    const u32 before = messages.GetImmediateQueue().GetSize();
    CommandBuffer received;
    received.AddData(static_cast<u32>(size), data);
    messages.SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, &received);
    Check(messages.GetImmediateQueue().GetSize() - before <= size);
    SendOwnEvent(world, data, size, size / 2, -1.0f);
    SendOwnEvent(world, data, size, size / 3, 0.0f);
    messages.UpdateAIPendingMessages(0.1f);
    messages.InvalidateObjectReferences(world.pRuntime);
    messages.FlushAIMessages();
    Check(messages.GetImmediateQueue().GetSize() == 0);
    world.pReader->bResetFirst = false;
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
