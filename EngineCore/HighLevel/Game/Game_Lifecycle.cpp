// The life of a game: running, pausing, stopping and resetting it, one frame
// of it, the overlay movie, and the message manager and edition data it owns.

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/HighLevel/Game/Game_Lifecycle";
const u8 kMessagesMemoryCategory = 15;
const char* const kApplicationWillQuit = "onApplicationWillQuit";
const float kMovieEnded = 1.0f;

// Where the listener sits without a camera: at the origin, looking down -Z with Y up.
const Vector3 kDefaultListenerPosition(0.0f, 0.0f, 0.0f);
const Vector3 kDefaultListenerForward(0.0f, 0.0f, -1.0f);
const Vector3 kDefaultListenerUp(0.0f, 1.0f, 0.0f);

void PauseVideoProcessor(bool pause) {
    if (DVProcessor* processor = Kernel::GetInstance()->pDVProcessor) processor->Pause(pause);
}

}  // namespace

// ---------------------------------------------------------------------------
// States

bool Game::Run() {
    if (bRunning || bPaused) {
        bPaused = 0;
        bRunning = 1;
        return true;
    }
    Reset();
    // Scenes, HUD and AI run code of their own here: whatever escapes them must not take the engine down.
    try {
        PrepareDefaultPlayer();
    } catch (...) {
        Log::Error(kLogCategoryDebug, "Unhandled exception... engine stopped.");
        return false;
    }
    bPaused = 0;
    bRunning = 1;
    return true;
}

void Game::PrepareDefaultPlayer() {
    // The default user chooses the IDs of its own main object and camera.
    CreatePlayer(iDefaultPlayerID, kNextRuntimeObjectID, kNextRuntimeObjectID);
    iCurrentPlayerID = iDefaultPlayerID;
    if (GamePlayer* player = GetCurrentPlayer()) {
        for (u32 i = 0; i < oReferencedScenes.GetCount(); ++i) {
            Scene* scene = oReferencedScenes.GetValueAt(i).pScene;
            if (scene && scene->IsLoaded()) scene->Reinit();
        }
        if (HUDTree* tree = player->GetHUDTree()) tree->Reset();
        if (AIController* controller = player->GetAIController()) controller->Reinit();
    }
    PauseVideoProcessor(false);
}

bool Game::Stop() {
    if (bRunning || bPaused) {
        MakeKernelCurrentGame();
        if (pMessageManager) pMessageManager->Reset();
        SendOnApplicationWillQuit();
        // Flushed now, so that the AI handles the event before the reset takes its users away.
        if (pMessageManager) pMessageManager->FlushAIMessages();
        ClearKernelCurrentGame();
    }
    return Reset();
}

bool Game::Reset() {
    oFrameTimer.Reset();
    ResetAverageFrameTimeSampleQueue(kDefaultFrameTimeSampleCount);
    MakeKernelCurrentGame();
    Kernel* kernel = Kernel::GetInstance();
    if (pMessageManager) pMessageManager->Reset();
    if (kernel->pDVProcessor) {
        kernel->pDVProcessor->Reset();
        kernel->pDVProcessor->Pause(true);
    }
    StopOverlayMovie();
    if (kernel->pMOVPlayer) kernel->pMOVPlayer->Reset();
    if (kernel->pSNDDevice) kernel->pSNDDevice->Reset();
    DropPlayersAndRuntimeContent();
    UnloadAllReferencedScenes();
    // Cleared last: when the kernel held the last reference, clearing destroys the game.
    iDefaultPlayerID = 0;
    fTotalFrameTime = 0.0f;
    bRunning = 0;
    bPaused = 0;
    iFrameCount = 0;
    ClearKernelCurrentGame();
    return true;
}

void Game::DropPlayersAndRuntimeContent() {
    DestroyAllPlayers();
    DestroyAllRuntimeObjects();
    RemoveAllObjectModelsForcedToBeLoaded();
    RemoveAllResourcesForcedToBeLoaded();
}

void Game::ReleaseMadeOfContent() {
    RemoveAllPlayerMainAIModels();
    SetPlayerMainObjectModel(nullptr);
    SetPlayerMainCameraModel(nullptr);
    RemoveAllReferencedScenes();
}

void Game::Pause() {
    bPaused = 1;
    bRunning = 0;
    PauseVideoProcessor(true);
}

void Game::Resume() {
    if (!bRunning && !bPaused) {
        Run();
        return;
    }
    bPaused = 0;
    bRunning = 1;
    PauseVideoProcessor(false);
}

void Game::MakeKernelCurrentGame() {
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->pCurrentGame == this) return;
    AddRef();
    Game* previous = kernel->pCurrentGame;
    kernel->pCurrentGame = this;
    if (previous) previous->Release();
}

void Game::ClearKernelCurrentGame() {
    Kernel* kernel = Kernel::GetInstance();
    Game* game = kernel->pCurrentGame;
    // Unset first: a game destroyed by this release must not find itself current.
    kernel->pCurrentGame = nullptr;
    if (game) game->Release();
}

// ---------------------------------------------------------------------------
// Frame

bool Game::RunOneFrame() {
    if (bRestartRequested) {
        Stop();
        Run();
        bRestartRequested = 0;
    }
    if (bStopRequested) {
        Stop();
        if (oStopCallback.pFunction) oStopCallback.pFunction(this, oStopCallback.pUserData);
        bStopRequested = 0;
        return true;
    }
    Kernel* kernel = Kernel::GetInstance();
    if (kernel->pINPDevice) kernel->pINPDevice->Update();
    if (!oOverlayMovieName.IsEmpty() && pOverlayMovie && pOverlayMovie->GetPlaybackProgress() >= kMovieEnded)
        StopOverlayMovie();
    MakeKernelCurrentGame();

    // Users announced during a reset would reach an AI that has not run a frame yet.
    if (iFrameCount != 0) {
        HandleNewConnectedPlayers();
        HandleNewDisconnectedPlayers();
        UpdateCurrentPlayerScenePlayerList();
    }
    if (GamePlayer* player = GetCurrentPlayer()) {
        if (HUDTree* tree = player->GetHUDTree()) {
            // Under an overlay movie the HUD takes no input.
            if (oOverlayMovieName.IsEmpty())
                tree->UpdateFromInput();
            else
                tree->SetCursorShape(HUDTree::kCursorShapeDefault);
        }
    }
    if (pMessageManager) {
        pMessageManager->UpdateAIPendingMessages(fFrameTime);
        pMessageManager->FlushAIMessages();
    }
    const bool result = RunCurrentPlayerFrame();
    UpdateSoundListener();
    if (kernel->pMOVPlayer) kernel->pMOVPlayer->Update();
    DestroyQueuedRuntimeObjects();
    if (ServeSceneUnloadQueue() && pAIStack) pAIStack->Reinit();
    ++iFrameCount;
    ClearKernelCurrentGame();
    return result;
}

bool Game::RunCurrentPlayerFrame() {
    GamePlayer* player = GetCurrentPlayer();
    if (!player) return true;
    // The AI may stop the game or pause it during its frame: the user is held and the running flag read again.
    player->AddRef();
    bool result = true;
    if (pPreloadingScene) pPreloadingScene->StepPreloading();
    if (bRunning && player->GetAIController()) result = player->GetAIController()->RunOneFrame(fFrameTime);
    if (bRunning && pCurrentPlayerScene) pCurrentPlayerScene->RunOneFrame(fFrameTime);
    if (bRunning && player->GetHUDTree()) player->GetHUDTree()->RunOneFrame(fFrameTime);
    player->Release();
    return result;
}

void Game::UpdateSoundListener() {
    SNDDevice* device = Kernel::GetInstance()->pSNDDevice;
    if (!device) return;
    Vector3 position = kDefaultListenerPosition;
    Vector3 forward = kDefaultListenerForward;
    Vector3 up = kDefaultListenerUp;
    GamePlayer* player = GetCurrentPlayer();
    Object* camera = nullptr;
    if (player) camera = player->GetActiveCamera() ? player->GetActiveCamera() : player->GetMainCamera();
    if (camera && pCurrentPlayerScene) {
        const Transform& transform = camera->oTransform;
        position = transform.ComputeGlobalTranslation();
        // A camera looks down its -Z axis; a degenerate axis gives no direction rather than a wild one.
        forward = -transform.ComputeGlobalZAxis().Normalize();
        up = transform.ComputeGlobalYAxis();
    }
    device->Update(position, forward, up);
}

bool Game::ServeSceneUnloadQueue() {
    const bool served = aSceneUnloadQueue.GetCount() != 0;
    while (aSceneUnloadQueue.GetCount()) {
        const u32 last = aSceneUnloadQueue.GetCount() - 1;
        const SceneRef* ref = oReferencedScenes.Get(aSceneUnloadQueue[last]);
        if (ref && ref->pScene) {
            Scene* scene = ref->pScene;
            for (u32 i = 0; i < oRuntimeObjects.GetCount();) {
                // A destroyed object leaves the table, so the next one takes its place.
                const bool inScene = oRuntimeObjects.GetValueAt(i)->pScene == scene;
                if (!inScene || !DestroyRuntimeObject(oRuntimeObjects.GetKeyAt(i), false, false)) ++i;
            }
            AdjustNextValidRuntimeObjectID();
            scene->Clear();
        }
        aSceneUnloadQueue.RemoveAt(last, 1);
    }
    return served;
}

void Game::SendOnApplicationWillQuit() {
    GamePlayer* player = GetCurrentPlayer();
    AIController* controller = player ? player->GetAIController() : nullptr;
    if (!controller || !pMessageManager) return;
    for (u32 i = 0; i < controller->GetAIInstanceCount(); ++i) {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        AIModel* model = instance->GetModel();
        if (!instance->IsActive() || !model->HasEventHandler(kApplicationWillQuit)) continue;
        pMessageManager->PushMessageArgument(kApplicationWillQuit);
        pMessageManager->SendAIMessage(player, model->GetLuaName().CStr(), MessageManager::kMessagePlayerEvent);
    }
}

// ---------------------------------------------------------------------------
// Overlay movie

bool Game::PlayOverlayMovie(const String& name) { return StartOverlayMovie(name, false); }

bool Game::PlayOverlayExternalMovie(const String& name) { return StartOverlayMovie(name, true); }

bool Game::StartOverlayMovie(const String& name, bool external) {
    if (name == oOverlayMovieName) return !oOverlayMovieName.IsEmpty();
    StopOverlayMovie();
    if (external && oPlayOverlayExternalMovieCallback.pFunction) {
        // The host plays it: the engine holds no movie, only the name.
        if (oPlayOverlayExternalMovieCallback.pFunction(this, name, oPlayOverlayExternalMovieCallback.pUserData))
            oOverlayMovieName = name;
        return !oOverlayMovieName.IsEmpty();
    }
    MOVPlayer* player = Kernel::GetInstance()->pMOVPlayer;
    MOVMovie* movie = nullptr;
    if (player) movie = external ? player->OpenExternalMovie(name) : player->OpenMovie(name);
    if (movie) {
        if (movie->Play()) {
            pOverlayMovie = movie;
            oOverlayMovieName = name;
        } else {
            movie->Release();
        }
    }
    return !oOverlayMovieName.IsEmpty();
}

void Game::StopOverlayMovie() {
    // The host hears of every stop, whoever played the movie.
    if (oStopOverlayExternalMovieCallback.pFunction)
        oStopOverlayExternalMovieCallback.pFunction(this, oStopOverlayExternalMovieCallback.pUserData);
    if (pOverlayMovie) {
        pOverlayMovie->Stop();
        pOverlayMovie->Release();
        pOverlayMovie = nullptr;
    }
    oOverlayMovieName.Empty();
}

// ---------------------------------------------------------------------------
// Message manager and edition data

bool Game::CreateMessageManager() {
    if (!pMessageManager && !Memory::Alloc(pMessageManager, true, kSourceFile, __LINE__, kMessagesMemoryCategory))
        Log::Error(kLogCategoryGame, "Not enougth memory to allocate MessageManager");
    return pMessageManager != nullptr;
}

void Game::DestroyMessageManager() { Memory::Free(pMessageManager); }

bool Game::CreateEditionData() {
    DestroyEditionData();
    if (!Memory::Alloc(pEditionData, true, kSourceFile, __LINE__, 0))
        Log::Error(kLogCategoryGame, "Not enougth memory to allocate GameEditionData");
    return pEditionData != nullptr;
}

void Game::DestroyEditionData() { Memory::Free(pEditionData); }

bool Game::SaveEditionData(File& file) {
    if (!file.BeginWriteSection()) return false;
    const bool result = pEditionData ? pEditionData->Save(file) : false;
    file.EndWriteSection();
    return result;
}

bool Game::LoadEditionData(File& file, u8 version) {
    if (version < kEditionSectionVersion) return false;
    // A failed entry still opens a section (cut at the end of the data), so it is closed in every case.
    const bool entered = file.BeginReadSection();
    bool result = entered && pEditionData;
    // A game saved without edition data leaves the section empty: the record reads nothing and keeps its commands.
    // A section with content is the file's list and takes the place of the one held: the record appends what it
    // reads, so a reload would otherwise add the file's commands again after the same ones.
    if (result && file.GetCurrentSectionSize() != 0) {
        pEditionData->RemoveAllTestScriptCommands();
        result = pEditionData->Load(file);
    }
    file.EndReadSection();
    return result;
}

}  // namespace EngineCore
}  // namespace Veltane
