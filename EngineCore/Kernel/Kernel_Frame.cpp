// The kernel's frame driver and render driver.
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/LocationManager.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

bool Kernel::RunOneFrame() {
    if (!bInitialized) return false;
    if (pTimer) pTimer->Update();
    if (pFileManager) pFileManager->Update();
    if (pLocationManager) pLocationManager->Update();
    if (!pGameFactory) return true;

    bool result = true;
    // A game's frame may load or destroy games: the count is read again before every step.
    for (u32 i = 0; i < pGameFactory->GetGameCount(); ++i) {
        Game* game = pGameFactory->GetGameAt(i);
        if (!game || !game->IsRunning() || game->IsPaused()) continue;
        if (!game->RunOneFrame()) result = false;
        // A game that stopped itself during its frame is still drawn in it.
        game->MakeKernelCurrentGame();
        Render(true);
        Game::ClearKernelCurrentGame();
    }
    return result;
}

void Kernel::Render(bool swapFirst) {
    if (!bInitialized) return;
    bLastRenderingError = 0;
    if (!pMainRenderTarget) {
        Log::Warning(kLogCategoryRendering, "Kernel::Render ( ) failed : main render target not set");
        return;
    }
    if (!GetMainRenderer()) {
        Log::Warning(kLogCategoryRendering, "Kernel::Render ( ) failed : main renderer not set");
        return;
    }
    if (!pGFXDevice || !pGFXDevice->IsInitialized()) return;

    if (pResourceFactory) pResourceFactory->FlushPendingResources();
    // The device keeps a reference to its current target: holding one here keeps the remembered target alive
    // while the main one is current.
    GFXRenderTarget* previous = pGFXDevice->GetRenderTarget();
    if (previous) previous->AddRef();
    pGFXDevice->SetRenderTarget(pMainRenderTarget);
    if (swapFirst) pGFXDevice->Swap();

    if (pCurrentGame) {
        // A driver that throws while drawing costs this frame only: the engine goes on with the cheapest settings.
        try {
            DrawCurrentGame(swapFirst);
        } catch (...) {
            Log::Warning(kLogCategoryDebug, "Unhandled exception during render... please update your drivers.");
            FallBackAfterRenderFailure();
            bLastRenderingError = 1;
        }
    } else {
        pMainRenderer->Draw(pSceneToRenderOnMainRenderTarget, true);
        if (!swapFirst) pGFXDevice->Swap();
    }

    pGFXDevice->SetRenderTarget(previous);
    if (previous) previous->Release();
}

void Kernel::DrawCurrentGame(bool swapFirst) {
    Game* game = pCurrentGame;
    if (swapFirst) game->UpdateFrameTimer();
    GamePlayer* player = game->GetCurrentPlayer();
    if (!game->oOverlayMovieName.IsEmpty()) {
        // Without a movie object the host plays the movie itself: the engine draws nothing.
        if (game->pOverlayMovie) pMainRenderer->DrawOverlayMovie(game->pOverlayMovie);
    } else {
        Scene* scene = nullptr;
        if (player) {
            scene = game->GetCurrentPlayerScene();
            player->SetupCamera();
            pMainRenderer->GetHUDManager()->DrawTree(player->GetHUDTree());
        }
        pMainRenderer->Draw(scene, true);
    }
    if (!swapFirst) {
        pGFXDevice->Swap();
        game->UpdateFrameTimer();
    }
}

void Kernel::FallBackAfterRenderFailure() {
    pGFXDevice->oInputDatas.bUseVertexPrograms = false;
    pGFXDevice->oInputDatas.bUseFragmentPrograms = false;
    pMainRenderer->GetShadowManager()->bShadowsEnabled = 0;
}

void Kernel::SetSceneToRenderOnMainRenderTarget(Scene* scene) {
    if (bInitialized) pSceneToRenderOnMainRenderTarget = scene;
}

}  // namespace EngineCore
}  // namespace Veltane
