#pragma once

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {
class FileManager;
class Game;
class Kernel;
}  // namespace EngineCore

namespace ClientCore {

using EngineCore::s32;
using EngineCore::String;
using EngineCore::u32;

class CacheManager;
class GameManager;
class MenuContext;
class NetworkManager;
class OptionsManager;

// The player engine behind the exported functions: it starts the kernel,
// owns the client's five managers, keeps the host's windows and callbacks and
// drives one frame of the client per host tick. One exists per process.
class ClientEngine {
public:
    // Host function told when the main game stops.
    typedef void (*StopCallback)(void* user);
    // Host function asked to play an overlay movie; true when the host plays it itself.
    typedef bool (*PlayOverlayMovieCallback)(const char* movie, void* user);
    // Host function asked to stop the overlay movie it plays.
    typedef void (*StopOverlayMovieCallback)(void* user);

    // The version the player reports in its log and configuration file.
    static const char kPlayerVersion[];
    // The client type of the stand-alone host.
    static constexpr s32 kClientTypeStandalone = 1;

    // Nothing loaded, no managers; the first frame starts loading.
    ClientEngine();
    // Stops, closes the game, destroys the managers in a fixed order and shuts the kernel down.
    ~ClientEngine();
    ClientEngine(const ClientEngine&) = delete;
    ClientEngine& operator=(const ClientEngine&) = delete;

    // Starts the kernel in the player's mode and builds the managers; false when the kernel already runs or
    // memory is short (what was built stays for the destructor).
    bool Init();
    // Asks the next frame to stop.
    void Stop() { bStop = 1; }
    // Asks the next frame to start loading again.
    void Restart() { bRestart = 1; }
    // Returns whether a stop is asked.
    bool WantStop() const { return bStop != 0; }
    // One frame of the client: stop and restart requests, then the network and the file manager. Returns 1 for
    // a frame that ran, 0 when it closed the game or found none to run.
    s32 RunOneFrame();
    // Ends the current game and forgets the packs; true.
    bool CloseGame(bool restarting);
    // Writes the player's version into the configuration file, for a browser plug-in host only.
    void SaveRegistryState();
    // Same as SaveRegistryState.
    void LoadRegistryState();

    // Records the drawing window and its rectangle in the options.
    void SetGraphicContainer(void* container, s32 top, s32 left, s32 bottom, s32 right);
    // Records the input window and its rectangle.
    void SetInputContainer(void* container, s32 top, s32 left, s32 bottom, s32 right);
    // Records the wanted full-screen state in the options.
    void SetFullScreenState(bool fullScreen);

    // Returns the kernel, null before Init.
    EngineCore::Kernel* GetCoreKernel() const { return pKernel; }
    // Returns the current game, or null.
    EngineCore::Game* GetGame() const { return pGame; }
    // Returns the network manager, or null.
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    // Returns the game manager, or null.
    GameManager* GetGameManager() const { return pGameManager; }
    // Returns the cache manager, or null.
    CacheManager* GetCacheManager() const { return pCacheManager; }
    // Returns the options manager, or null.
    OptionsManager* GetOptionsManager() const { return pOptionsManager; }
    // Returns the context menu, or null.
    MenuContext* GetMenuContext() const { return pMenuContext; }
    // Returns the window that receives input, or null.
    void* GetInputContainer() const { return pInputContainer; }
    // Returns the window drawn into, or null.
    void* GetGraphicContainer() const { return pGraphicContainer; }
    // Returns the input window's rectangle as top, left, bottom, right.
    void GetInputRect(s32& top, s32& left, s32& bottom, s32& right) const;
    // Returns the work path given by the host (null before SetWorkPath); Init completes it.
    const char* GetWorkPath() const { return pWorkPath; }
    // Returns the URL opened when the main game stops.
    const String& GetQuitURL() const { return sQuitURL; }
    // Returns the client type.
    s32 GetClientType() const { return iClientType; }
    // Returns a copy of the text kept for the context menu.
    String GetContextMenuLocalization() const { return sContextMenuLocalization; }
    // Returns the loading state: 0 nothing loaded, 1 loading pack asked, 3 main pack awaited, 5 game running.
    s32 GetState() const { return iState; }
    // Returns the pack loaded first.
    const String& GetLoadingData() const { return sLoadingPackURL; }
    // Returns the start-up document handed to the loading game.
    const String& GetStartUpEnv() const { return sStartUpXML; }
    // Returns the main pack named by the loading game.
    const String& GetMainPackURL() const { return sMainPackURL; }
    // Returns the network configuration to read after the main pack.
    const String& GetConfigurationURI() const { return sConfigurationURI; }
    // Returns whether a (re)start of loading is asked.
    bool WantRestart() const { return bRestart != 0; }
    // Returns whether the context menu may be shown.
    bool IsContextMenuEnabled() const { return bContextMenuEnabled != 0; }

    // Keeps a private copy of the folder given by the host.
    void SetWorkPath(const char* path);
    // Sets the URL opened when the main game stops.
    void SetQuitURL(const String& url) { sQuitURL = url; }
    // Sets the pack loaded first.
    void SetLoadingData(const String& url) { sLoadingPackURL = url; }
    // Sets the start-up document handed to the loading game.
    void SetStartUpEnv(const String& xml) { sStartUpXML = xml; }
    // Sets the text kept for the context menu.
    void SetContextMenuLocalization(const String& text) { sContextMenuLocalization = text; }
    // Sets whether the context menu may be shown.
    void EnableContextMenu(bool enable) { bContextMenuEnabled = enable; }
    // Sets the client type, here and in the network manager.
    void SetClientType(s32 clientType);
    // Installs the host's overlay player (null removes it).
    void SetClientPlayOverlayMovieCallback(PlayOverlayMovieCallback callback, void* user);
    // Installs the host's overlay stopper (null removes it).
    void SetClientStopOverlayMovieCallback(StopOverlayMovieCallback callback, void* user);
    // Installs the host's stop listener (null removes it).
    void SetClientStopCallback(StopCallback callback, void* user);

    // Asks the host to play an overlay movie; false without a host function (the game then plays it).
    bool CastClientPlayOverlayMovie(const char* movie);
    // Asks the host to stop its overlay movie; nothing without a host function.
    void CastClientStopOverlayMovie();
    // Tells the host that the main game stopped; nothing without a host function.
    void CastClientStopCallback();

    // The kernel's pack-launch service: names the main pack and its configuration ("none": no configuration).
    static bool KernelPackLaunch(const String& pack, const String& configuration, void* user);

private:
    // Completes the host's work path (or takes the per-user work folder), creates it and gives it to the kernel.
    void SetupWorkPath();
    // Builds the options, the context menu, the network and game managers and the cache; false when memory is
    // short.
    bool CreateManagers();
    // Writes the machine's description to the log.
    void LogSystemDescription() const;
    // Starts loading: the loading pack, or without one the wait for a main pack; false without kernel.
    bool InitLoading();
    // Shows the system cursor again if the engine hid it.
    void RestoreSystemCursor();

    s32 iState;
    String sMainPackURL;
    String sConfigurationURI;
    EngineCore::Kernel* pKernel;
    EngineCore::FileManager* pFileManager;  // the kernel's, kept from Init for the frame
    EngineCore::Game* pGame;
    NetworkManager* pNetworkManager;
    GameManager* pGameManager;
    CacheManager* pCacheManager;
    OptionsManager* pOptionsManager;
    MenuContext* pMenuContext;
    void* pInputContainer;
    void* pGraphicContainer;
    s32 iInputTop;
    s32 iInputLeft;
    s32 iInputBottom;
    s32 iInputRight;
    String sLoadingPackURL;
    String sQuitURL;
    String sStartUpXML;
    String sContextMenuLocalization;
    char* pWorkPath;
    u32 bStop;
    u32 bRestart;
    u32 bContextMenuEnabled;
    s32 iClientType;
    StopCallback pStopCallback;
    void* pStopUser;
    s32 iRenderingErrorCount;
    PlayOverlayMovieCallback pPlayOverlayMovieCallback;
    void* pPlayOverlayMovieUser;
    StopOverlayMovieCallback pStopOverlayMovieCallback;
    void* pStopOverlayMovieUser;
    u32 bCursorWantedVisible;
    u32 bCursorShown;
    u32 iLastCursorShape;
};

}  // namespace ClientCore
}  // namespace Veltane
