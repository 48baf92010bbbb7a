#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {
class Game;
}

namespace ClientCore {

using EngineCore::String;
using EngineCore::u32;

class NetworkManager;

// The bridge between the client and the game it runs. For now it keeps the
// network manager and the game handed to it, and answers the game's identity.
class GameManager {
public:
    // No network manager, no game.
    GameManager();
    // Tells the network manager that this manager goes away.
    ~GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Keeps the network manager (null when it goes away); true.
    bool Init(NetworkManager* networkManager);
    // Keeps the game to run and the URL of its pack (no game: none runs).
    void InitGame(EngineCore::Game* game, const String& packURL);
    // Forgets the game; the network is reset with the same restart flag.
    void Reset(bool restart);
    // Returns the game kept by InitGame, or null.
    EngineCore::Game* GetGame() const { return pGame; }
    // Returns the identifier of the game's pack: 0 while no game runs.
    u32 GetGameID() const { return 0; }

    // Host function called with the arguments of a hooked message: their count, the records and the user data.
    typedef void (*EventHookCallback)(unsigned char count, const void* arguments, void* user);
    // Runs a HUD action of the current user; false while no game runs.
    bool CallHUDAction(const char*, unsigned short, const char**) { return false; }
    // Hooks a handler of the current user's model; false while no game runs.
    bool InstallCurrentUserEventHook(const char*, const char*, EventHookCallback, void*) { return false; }
    // Removes a hook; nothing while none can be installed.
    void RemoveCurrentUserEventHook(const char*, const char*) {}
    // Sends the current user a message from the host; false while no game runs.
    bool AddAIMetaMessage(const char*, const char*, unsigned char, const void*) { return false; }

private:
    NetworkManager* pNetworkManager;
    EngineCore::Game* pGame;
    String sPackURL;
};

}  // namespace ClientCore
}  // namespace Veltane
