/*
 * Creates, renumbers and destroys a game's users, moves the current user between scenes and tells
 * that user's AI instances who came and went. Creating and destroying users queues their IDs;
 * HandleNewConnectedPlayers and HandleNewDisconnectedPlayers later turn the queues into events, so
 * oPlayers changes before scripts hear of it. SetCurrentPlayerScene swaps the scene and rebuilds
 * its user list silently, while UpdateCurrentPlayerScenePlayerList compares that list with
 * oPlayers and reports the differences. The main models are read when the default user is created,
 * so they have to be set before that.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kEnterSession = "onUserEnterSession";
const char* const kLeaveSession = "onUserLeaveSession";
const char* const kEnterScene = "onUserEnterScene";
const char* const kLeaveScene = "onUserLeaveScene";
const float kNoPreloading = -1.0f;

// Queues the ID once, as key and value (a queued key is refused).
void QueuePlayerID(IntegerHashTable<u32>& ids, u32 id) { ids.Add(id, id); }

}  // namespace

// A known ID returns its user as it is, and the other two IDs are then ignored. They matter for
// the default user only, and each must carry the runtime flag or be kNextRuntimeObjectID, as
// CreateRuntimeObject demands.
GamePlayer* Game::CreatePlayer(u32 id, u32 mainObjectID, u32 mainCameraID) {
    if (GamePlayer** existing = oPlayers.Get(id)) return *existing;
    // The slot is taken with a null user first, so a refused insertion returns before anything is
    // allocated.
    if (!oPlayers.Add(id, nullptr)) return nullptr;
    GamePlayer* player = new GamePlayer;
    if (!player) {
        oPlayers.Remove(id);
        return nullptr;
    }
    *oPlayers.Get(id) = player;
    player->SetID(id);
    player->SetGame(this);

    if (id == iDefaultPlayerID) {
        AIController* controller = player->GetAIController();
        for (u32 i = 0; controller && i < aMainAIModels.GetCount(); ++i) controller->AddAIInstance(aMainAIModels[i]);
        if (pMainObjectModel) {
            if (Object* object = CreateRuntimeObject(pMainObjectModel, mainObjectID)) player->SetMainObject(object);
        }
        if (pMainCameraModel) {
            if (Object* camera = CreateRuntimeObject(pMainCameraModel, mainCameraID)) player->SetMainCamera(camera);
        }
        AffectPlayerInitialEnvironment(player);
    }
    QueuePlayerID(oNewConnectedPlayerIDs, id);
    Log::MessageF(kLogCategoryGame, "Created player %d", id);
    return player;
}

// The main object and camera go at once, with their group members, while the user is still there
// to name them. An entry with a null user is dropped without a leave event.
void Game::DestroyPlayer(u32 id) {
    GamePlayer** entry = oPlayers.Get(id);
    if (!entry) return;
    if (GamePlayer* player = *entry) {
        if (player->GetMainObject()) DestroyRuntimeObject(player->GetMainObject()->GetID(), false, true);
        if (player->GetMainCamera()) DestroyRuntimeObject(player->GetMainCamera()->GetID(), false, true);
        player->Release();
        QueuePlayerID(oNewDisconnectedPlayerIDs, id);
        Log::MessageF(kLogCategoryGame, "Destroyed player %d", id);
    }
    oPlayers.Remove(id);
}

void Game::DestroyAllPlayers() {
    // Has to come before the users go: without a current user SetCurrentPlayerScene returns early,
    // and the game would keep its scene and the reference to it.
    SetCurrentPlayerScene(nullptr);
    while (oPlayers.GetCount()) DestroyPlayer(oPlayers.GetKeyAt(0));
}

// Moves the default user to a new key, or just records the ID when there is no such user yet. From
// 0 to 7, the user is added under 7, renumbered, made current and dropped from 0; a user already
// at 7 makes Add refuse, and nothing changes.
bool Game::SetDefaultPlayerID(u32 id) {
    const u32 oldID = iDefaultPlayerID;
    if (id == oldID) return true;
    GamePlayer** entry = oPlayers.Get(oldID);
    if (!entry) {
        iDefaultPlayerID = id;
        return true;
    }
    // Everything is checked before anything changes, so a refused move leaves the users as they were.
    GamePlayer* player = *entry;
    if (!player || !oPlayers.Add(id, player)) return false;
    iDefaultPlayerID = id;
    player->SetID(id);
    iCurrentPlayerID = id;
    oPlayers.Remove(oldID);
    // A join still queued under the old ID is the moved user's own: it must not announce a user that is gone.
    if (oNewConnectedPlayerIDs.Get(oldID)) {
        oNewConnectedPlayerIDs.Remove(oldID);
        QueuePlayerID(oNewConnectedPlayerIDs, id);
    }
    Log::MessageF(kLogCategoryGame, "Changed default user ID from %#.8x to %#.8x", oldID, id);
    return true;
}

void Game::SendPlayerEvent(GamePlayer* current, const char* handler, u32 userID) {
    AIController* controller = current->GetAIController();
    for (u32 i = 0; controller && i < controller->GetAIInstanceCount(); ++i)
        SendPlayerEvent(current, controller->GetAIInstanceAt(i), handler, userID);
}

bool Game::SendPlayerEvent(GamePlayer* current, AIInstance* instance, const char* handler, u32 userID) {
    // Checked before anything is pushed, so a refused event leaves no arguments behind for the
    // next message.
    if (!pMessageManager || !instance->IsActive() || !instance->GetModel()->HasEventHandler(handler)) return false;
    pMessageManager->PushMessageArgument(handler);
    pMessageManager->PushMessageArgument(static_cast<float>(userID));
    pMessageManager->SendAIMessage(current, instance->GetModel()->GetLuaName().CStr(), MessageManager::kMessagePlayerEvent);
    return true;
}

// Offers the queued IDs to the AI instances of the current user, then empties the queue even if no
// instance took the event.
void Game::HandlePlayerSessionEvents(IntegerHashTable<u32>& ids, const char* handler) {
    if (!ids.GetCount()) return;
    // Without a current user the IDs wait for a later frame.
    GamePlayer* current = GetCurrentPlayer();
    if (!current) return;
    AIController* controller = current->GetAIController();
    for (u32 i = 0; controller && i < controller->GetAIInstanceCount(); ++i) {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        for (u32 k = 0; k < ids.GetCount(); ++k) {
            const u32 id = ids.GetKeyAt(k);
            // A refusal depends on the instance and the handler, not on the ID, so the remaining
            // IDs would be refused too. The user's own ID is skipped without ending the loop.
            if (id != current->GetID() && !SendPlayerEvent(current, instance, handler, id)) break;
        }
    }
    ids.RemoveAll(true);
}

void Game::HandleNewConnectedPlayers() { HandlePlayerSessionEvents(oNewConnectedPlayerIDs, kEnterSession); }

void Game::HandleNewDisconnectedPlayers() { HandlePlayerSessionEvents(oNewDisconnectedPlayerIDs, kLeaveSession); }

// The first pass adds users who share the current scene ID and are not listed yet, the second
// drops those who left the scene or the game. The list is changed before the event goes out, and
// the current user gets no event about itself.
void Game::UpdateCurrentPlayerScenePlayerList() {
    GamePlayer* current = GetCurrentPlayer();
    Scene* scene = pCurrentPlayerScene;
    if (!current || !scene) return;
    const u32 sceneID = current->GetCurrentSceneID();
    for (u32 i = 0; i < oPlayers.GetCount(); ++i) {
        GamePlayer* player = oPlayers.GetValueAt(i);
        if (!player || player->GetCurrentSceneID() != sceneID || scene->HasPlayer(oPlayers.GetKeyAt(i))) continue;
        const u32 id = oPlayers.GetKeyAt(i);
        scene->AddPlayer(id);
        if (id != current->GetID()) SendPlayerEvent(current, kEnterScene, id);
    }
    // The index moves on only past an entry that stays. After a removal another entry can take the
    // same index, and advancing would skip it.
    for (u32 i = 0; i < scene->oPlayers.GetCount();) {
        const u32 id = scene->oPlayers.GetKeyAt(i);
        GamePlayer** entry = oPlayers.Get(id);
        if (entry && *entry && (*entry)->GetCurrentSceneID() == sceneID) {
            ++i;
            continue;
        }
        scene->RemovePlayer(id);
        if (id != current->GetID()) SendPlayerEvent(current, kLeaveScene, id);
    }
}

// Sends no events, unlike the update above, so a scene change does not report the users already
// there as arriving.
void Game::RebuildCurrentPlayerScenePlayerList() {
    GamePlayer* current = GetCurrentPlayer();
    Scene* scene = pCurrentPlayerScene;
    if (!current || !scene) return;
    scene->RemoveAllPlayers();
    for (u32 i = 0; i < oPlayers.GetCount(); ++i) {
        GamePlayer* player = oPlayers.GetValueAt(i);
        if (player && player->GetCurrentSceneID() == current->GetCurrentSceneID()) scene->AddPlayer(oPlayers.GetKeyAt(i));
    }
}

void Game::SetCurrentPlayerScene(Scene* scene) {
    pPreloadingScene = nullptr;
    if (scene == pCurrentPlayerScene) return;
    GamePlayer* player = GetCurrentPlayer();
    if (!player) return;
    player->SetActiveCamera(nullptr);
    player->SetSoundSourceObject(nullptr);

    Object* mainObject = player->GetMainObject();
    Object* mainCamera = player->GetMainCamera();
    if (pCurrentPlayerScene) {
        // The main object and camera leave first, so DeactivateAllObjects does not reach them and
        // they can move on to the next scene.
        if (mainObject) pCurrentPlayerScene->RemoveObject(mainObject, true);
        if (mainCamera) pCurrentPlayerScene->RemoveObject(mainCamera, true);
        pCurrentPlayerScene->DeactivateAllObjects();
        pCurrentPlayerScene->Release();
    }
    pCurrentPlayerScene = scene;
    if (scene) {
        scene->AddRef();
        if (mainObject) {
            scene->AddObject(mainObject);
            mainObject->iStateFlags |= Object::kStateActive;
        }
        if (mainCamera) {
            scene->AddObject(mainCamera);
            scene->SetActiveCamera(mainCamera);
        } else {
            player->SetActiveCamera(scene->GetActiveCamera());
        }
    }
    // Must precede the rebuild, which picks users by comparing their scene ID with the current
    // user's. 0 stands for no scene.
    player->SetCurrentSceneID(scene ? scene->iID : 0);
    RebuildCurrentPlayerScenePlayerList();
    if (oPlayerSceneChangedCallback.pFunction)
        oPlayerSceneChangedCallback.pFunction(player, oPlayerSceneChangedCallback.pUserData);
}

// Asking again for the scene being preloaded returns true without a restart, and the current scene
// is refused. While a current scene is set, passing null stops a running preload and returns
// false.
bool Game::StartCurrentPlayerScenePreloading(Scene* scene) {
    if (scene == pPreloadingScene) return true;
    if (scene == pCurrentPlayerScene) return false;
    if (pPreloadingScene) pPreloadingScene->StopPreloading();
    pPreloadingScene = scene;
    return scene ? scene->StartPreloading() : false;
}

float Game::GetCurrentPlayerScenePreloadingStatus() const {
    return pPreloadingScene ? pPreloadingScene->GetPreloadingStatus() : kNoPreloading;
}

void Game::ReplaceObjectModel(ObjectModel*& slot, ObjectModel* model) {
    // Without this test, storing the same model again could release its last reference and leave
    // the slot with a dead pointer.
    if (model == slot) return;
    if (slot) slot->Release();
    slot = model;
    if (slot) slot->AddRef();
}

void Game::SetPlayerMainObjectModel(ObjectModel* model) { ReplaceObjectModel(pMainObjectModel, model); }

void Game::SetPlayerMainCameraModel(ObjectModel* model) { ReplaceObjectModel(pMainCameraModel, model); }

// The list holds one reference per model, taken only once the model is stored; null and duplicates
// are refused. Users already created do not receive the model.
bool Game::AddPlayerMainAIModel(AIModel* model) {
    if (!model) return false;
    for (u32 i = 0; i < aMainAIModels.GetCount(); ++i) {
        if (aMainAIModels[i] == model) return false;
    }
    if (aMainAIModels.Add(model) == Array<AIModel*>::kInvalidIndex) return false;
    model->AddRef();
    return true;
}

void Game::RemovePlayerMainAIModelAt(u32 index) {
    if (index >= aMainAIModels.GetCount()) return;
    AIModel* model = aMainAIModels[index];
    aMainAIModels.RemoveAt(index, 1);
    model->Release();
}

void Game::RemoveAllPlayerMainAIModels() {
    while (aMainAIModels.GetCount()) RemovePlayerMainAIModelAt(0);
    aMainAIModels.RemoveAll(true);
}

}  // namespace EngineCore
}  // namespace Veltane
