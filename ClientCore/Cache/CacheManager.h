#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {
class Kernel;
}

namespace ClientCore {

using EngineCore::String;

class NetworkManager;

// The download cache under the work folder. For now it keeps its settings:
// the network and kernel it works with, its folder, the key of the game whose
// files it holds and whether it is emptied when the player quits.
class CacheManager {
public:
    // No network, no kernel, no folder.
    CacheManager();
    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    // Keeps the network manager and the kernel; true.
    bool Init(NetworkManager* networkManager, EngineCore::Kernel* kernel);
    // Sets the cache folder.
    void SetCachePath(const String& path) { sCachePath = path; }
    // Returns the cache folder.
    const String& GetCachePath() const { return sCachePath; }
    // Sets the key of the game whose files are cached.
    void SetGameKey(const String& key) { sGameKey = key; }
    // Sets whether the cache is emptied when the player quits.
    void SetClearCacheOnQuit(bool clear) { bClearCacheOnQuit = clear; }
    // Returns whether the cache is emptied when the player quits.
    bool GetClearCacheOnQuit() const { return bClearCacheOnQuit; }
    // Keeps the URL of the pack whose game now runs (empty: none).
    void InitGame(const String& packURL) { sGamePackURL = packURL; }

private:
    NetworkManager* pNetworkManager;
    EngineCore::Kernel* pKernel;
    String sCachePath;
    String sGameKey;
    String sGamePackURL;
    bool bClearCacheOnQuit;
};

}  // namespace ClientCore
}  // namespace Veltane
