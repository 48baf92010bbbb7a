#include "ClientCore/Cache/CacheManager.h"

namespace Veltane {
namespace ClientCore {

CacheManager::CacheManager() : pNetworkManager(nullptr), pKernel(nullptr), bClearCacheOnQuit(false) {}

bool CacheManager::Init(NetworkManager* networkManager, EngineCore::Kernel* kernel) {
    pNetworkManager = networkManager;
    pKernel = kernel;
    return true;
}

}  // namespace ClientCore
}  // namespace Veltane
