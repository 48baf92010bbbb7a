#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Network/NetworkManager.h"

namespace Veltane {
namespace ClientCore {

GameManager::GameManager() : pNetworkManager(nullptr), pGame(nullptr) {}

GameManager::~GameManager() {
    if (pNetworkManager) pNetworkManager->SetGameManager(nullptr);
}

bool GameManager::Init(NetworkManager* networkManager) {
    pNetworkManager = networkManager;
    return true;
}

void GameManager::InitGame(EngineCore::Game* game, const String& packURL) {
    pGame = game;
    sPackURL = packURL;
}

void GameManager::Reset(bool restart) {
    pGame = nullptr;
    sPackURL.Empty();
    if (pNetworkManager) pNetworkManager->Reset(restart);
}

}  // namespace ClientCore
}  // namespace Veltane
