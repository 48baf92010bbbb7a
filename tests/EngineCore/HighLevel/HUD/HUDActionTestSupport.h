#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTestSupport.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

#include <string>
#include <vector>

namespace HUDTest {

// A game the kernel runs, with user 0 as the current user, a runtime shape as its main object and a runtime camera
// as its main camera; the HUD tree the test drives is the user's.
struct ActionGame {
    ActionGame() : pGame(new Game) {
        ObjectTest::SharedFactory();
        Kernel::GetInstance()->pCurrentGame = pGame;
        pUser = pGame->CreatePlayer(0, 0, 0);
        pGame->iCurrentPlayerID = 0;
        pObject = AddObject(1);
        pCamera = AddObject(2, Object::kTypeCamera);
        pUser->SetMainObject(pObject);
        pUser->SetMainCamera(pCamera);
        pTree = pUser->GetHUDTree();
    }
    ~ActionGame() {
        Kernel::GetInstance()->pCurrentGame = nullptr;
        pGame->Release();
    }
    // Adds a runtime object numbered kNextRuntimeObjectID + n.
    Object* AddObject(u32 n, u32 type = Object::kTypeShape) {
        Object* object = ObjectTest::NewObject(type);
        pGame->AddRuntimeObjectRecursive(Game::kNextRuntimeObjectID + n, object);
        object->Release();
        return object;
    }
    const CommandBuffer& Queue() const { return pGame->pMessageManager->GetImmediateQueue(); }

    Game* pGame;
    GamePlayer* pUser;
    Object* pObject;
    Object* pCamera;
    HUDTree* pTree;
};

// One queued AI message, read back from the message manager's record.
struct QueuedMessage {
    u8 iType = 0;
    std::string sModel;
    std::vector<std::string> aArguments;  // each as "b:1", "f:2.5" or "s:text"
};

// Reads the records of a message queue; the target is skipped (an object is two u32, a user one).
inline std::vector<QueuedMessage> ReadQueue(const CommandBuffer& queue) {
    std::vector<QueuedMessage> messages;
    const u8* data = queue.GetData();
    const u32 size = queue.GetSize();
    auto u32At = [&](u32 at) { return u32(data[at]) | u32(data[at + 1]) << 8 | u32(data[at + 2]) << 16 | u32(data[at + 3]) << 24; };
    u32 at = 0;
    while (at + 2 <= size) {
        const u32 end = at + 2 + (u32(data[at]) | u32(data[at + 1]) << 8);
        QueuedMessage message;
        u32 p = at + 2;
        message.iType = data[p++];
        p += message.iType & 0x10 ? 4 : 8;
        const u32 modelLength = u32At(p);
        p += 4;
        message.sModel.assign(reinterpret_cast<const char*>(data + p), modelLength ? modelLength - 1 : 0);
        p += modelLength;
        const u8 count = data[p++];
        for (u8 i = 0; i < count && p < end; ++i) {
            const u8 tag = data[p++];
            if (tag == MessageManager::kArgumentBoolean) {
                message.aArguments.push_back(std::string("b:") + (data[p] ? "1" : "0"));
                p += 1;
            } else if (tag == MessageManager::kArgumentFloat) {
                float value;
                const u32 bits = u32At(p);
                std::memcpy(&value, &bits, 4);
                message.aArguments.push_back("f:" + std::to_string(value));
                p += 4;
            } else if (tag == MessageManager::kArgumentString) {
                const u32 length = u32At(p);
                message.aArguments.push_back("s:" + std::string(reinterpret_cast<const char*>(data + p + 4), length ? length - 1 : 0));
                p += 4 + length;
            } else {
                break;
            }
        }
        messages.push_back(message);
        at = end;
    }
    return messages;
}

}  // namespace HUDTest
