#pragma once

#include "ClientCore/Engine/GraphicOptions.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {
class Game;
class GFXDevice;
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
    // The client types: embedded in another host, the stand-alone host, the options and the about panels.
    static constexpr s32 kClientTypeEmbedded = 0;
    static constexpr s32 kClientTypeStandalone = 1;
    static constexpr s32 kClientTypeOptions = 2;
    static constexpr s32 kClientTypeAbout = 3;
    // The loading states: nothing loaded, loading pack asked, loading game running, main pack awaited, network
    // configuration awaited, main game running.
    static constexpr s32 kStateNone = 0;
    static constexpr s32 kStateLoadingPackAsked = 1;
    static constexpr s32 kStateLoadingGame = 2;
    static constexpr s32 kStateMainPackAwaited = 3;
    static constexpr s32 kStateConfigurationAwaited = 4;
    static constexpr s32 kStateMainGame = 5;
    // Rendering failures tolerated before the render level is lowered for the next start.
    static constexpr s32 kMaxRenderingErrors = 3;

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
    void Stop() { iFrameWork |= kWorkStop; }
    // Asks the next frame to start loading again.
    void Restart() { iFrameWork |= kWorkRestart; }
    // Returns whether a stop is asked.
    bool WantStop() const { return (iFrameWork & kWorkStop) != 0; }
    // One frame of the client: cursor, stop and restart requests, network and files, the loading states, the
    // game's frame, the option exchange or the full-screen shortcut, rendering failures. Returns 1 for a frame
    // that ran or waits for the network configuration, 0 when it closed, stopped, failed a load, found no game or
    // handled rendering failures.
    s32 RunOneFrame() {
        // A player without a game spends its frames here by the million: they cost the checks and the files.
        if (__builtin_expect(IsIdleFrame(), 1)) {
            if (pFileManager->HasWork()) pFileManager->Update();
            return 0;
        }
        return RunBusyFrame();
    }
    // Starts loading: the loading pack, or without one the wait for a main pack; false without kernel.
    bool InitLoading();
    // Opens a downloaded pack (devices made first when needed) and starts its game; false, logged, on failure.
    bool LoadPackFile(const String& url);
    // Ends the current game and forgets the packs; true.
    bool CloseGame(bool restarting);
    // Writes the player's version into the configuration file, for a browser plug-in host only.
    void SaveRegistryState();
    // Same as SaveRegistryState.
    void LoadRegistryState();

    // Records the drawing window and its rectangle in the options; a new rectangle of the same window resizes the
    // windowed display.
    void SetGraphicContainer(void* container, s32 top, s32 left, s32 bottom, s32 right);
    // Records the input window and its rectangle, and hands them to the input device unless full screen.
    void SetInputContainer(void* container, s32 top, s32 left, s32 bottom, s32 right);
    // Requests full-screen or windowed display; before the device exists only the options record it.
    void SetFullScreenState(bool fullScreen);
    // Toggles between full-screen and windowed display.
    void ChangeFullScreenState();
    // Stores the viewport rotation code (0 none, 1 -90, 2 180, 3 90 degrees) and rotates the devices.
    void SetViewportRotation(s32 rotation);
    // Creates the graphics device in the window or full screen as the options say; the device, or null.
    EngineCore::GFXDevice* InitGraphics(void* container);
    // Creates the graphics device at that place and size with those levels (or resets an initialised one); the
    // device, or null.
    EngineCore::GFXDevice* _InitGraphics(EngineCore::s16 x, EngineCore::s16 y, EngineCore::u16 width,
                                         EngineCore::u16 height, bool fullScreen, GraphicOptions::eAA aa,
                                         GraphicOptions::eShadow shadow, GraphicOptions::ePostRE postRE,
                                         void* container);
    // Brings the running device in line with the options: display state, rotation, shadows.
    void ApplyGraphicsOptions();
    // Sets the sound device's volumes from the options' sound and music levels.
    void ApplyAudioOptions();
    // Passes the cache and download options to the cache and HTTP managers.
    void ApplyCacheOptions();
    // Follows the HUD's cursor requests with the system cursor.
    void UpdateCursor();
    // Opens the context menu on a right click in the window (leaves full screen instead).
    void DisplayMenuContext();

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
    // Returns the loading state (kStateNone to kStateMainGame).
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
    bool WantRestart() const { return (iFrameWork & kWorkRestart) != 0; }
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
    // A game's option callback: full screen, download channels, viewport rotation and full-screen size.
    static void GameSetOption(EngineCore::Game* game, u32 option, u32 value, void* user);
    // A game's stop callback: in the main game, leaves full screen, opens the quit URL and tells the host.
    static void GameStop(EngineCore::Game* game, void* user);
    // A game's overlay player: true when the host plays the movie.
    static bool GamePlayOverlayMovie(EngineCore::Game* game, const String& movie, void* user);
    // A game's overlay stopper: tells the host.
    static void GameStopOverlayMovie(EngineCore::Game* game, void* user);

private:
    // Completes the host's work path (or takes the per-user work folder), creates it and gives it to the kernel.
    void SetupWorkPath();
    // Builds the options, the context menu, the network and game managers and the cache; false when memory is
    // short.
    bool CreateManagers();
    // Writes the machine's description to the log.
    void LogSystemDescription() const;
    // Shows the system cursor again if the engine hid it.
    void RestoreSystemCursor();
    // Shows or hides the system cursor, only when that changes.
    void ShowSystemCursor(bool show);

    // Whether this frame has nothing to do but the files': no stop, restart, game, transfer or loading step. A
    // named main pack counts as work whatever the state: the full frame then decides, as it may for any frame.
    bool IsIdleFrame() const { return iFrameWork == 0 && !pFrameHTTPConnectionManager->HasWork(); }
    // Brings the bits of iFrameWork that follow the fields (game, state, main pack, managers) in line with them;
    // called wherever those fields change.
    void UpdateFrameWork() {
        const bool loading = ((kLoadingStates >> (u32(iState) & kStateBits)) & 1) != 0;
        iFrameWork = (iFrameWork & (kWorkStop | kWorkRestart)) | (pGame ? kWorkGame : 0u) |
                     (loading ? kWorkLoading : 0u) | (sMainPackURL.IsEmpty() ? 0u : kWorkMainPack) |
                     (pFrameHTTPConnectionManager ? 0u : kWorkNoFrameManagers);
    }
    // Sets the loading state.
    void SetState(s32 state) {
        iState = state;
        UpdateFrameWork();
    }
    // Sets the current game (null: none).
    void SetGame(EngineCore::Game* game) {
        pGame = game;
        UpdateFrameWork();
    }
    // Sets the main pack named by the loading game (empty: none).
    void SetMainPackURL(const String& url) {
        sMainPackURL = url;
        UpdateFrameWork();
    }
    // Asks for a stop, or withdraws the request.
    void SetStopWanted(bool stop) { iFrameWork = stop ? (iFrameWork | kWorkStop) : (iFrameWork & ~kWorkStop); }
    // Any frame, in full: the requests, the cursor, network and files, the loading states and the game.
    [[gnu::noinline]] s32 RunBusyFrame();
    // The frame after a stop or a restart was asked: closes the game, and loads again on a restart; 0.
    [[gnu::cold, gnu::noinline]] s32 RunStopOrRestart();
    // The frame's loading step for the current state; false when the frame is to end with its result in `result`.
    [[gnu::noinline]] bool RunLoadingState(s32& result);
    // Loading steps of the frame; each returns false when the frame is to end with its result in `result`.
    bool RunLoadingPackState(s32& result);
    bool RunMainPackState(s32& result);
    bool RunConfigurationState(s32& result);
    // The game's part of the frame, with a game loaded; the frame's result.
    s32 RunGameFrame();
    // Gives the panels' game the option variables to its current user.
    void GiveOptionVariables();
    // Reads the panels' answers back: cache cleaning, options saved on "OK".
    void ReadOptionVariables();
    // Toggles full screen once for each press of Return with the option key held.
    void HandleFullScreenShortcut();
    // Counts rendering failures; past the limit, lowers the next start's render level and stops, once. True when
    // it acted.
    bool HandleRenderingErrors();
    // Step 3 of SetFullScreenState: the device goes full screen, the input device covers the screen.
    void EnterFullScreen();
    // Step 4 of SetFullScreenState: the device goes back to the window, at its place and size.
    void LeaveFullScreen();
    // Gives the graphics and input devices the angle of a rotation code; nothing for other codes.
    void RotateDevices(s32 rotation, bool withInput);
    // Enables the renderer's shadows unless the level turns them off.
    void ApplyShadowLevel(GraphicOptions::eShadow level);

    // The states in which every frame takes a loading step (the main pack's wait only once it is named).
    static constexpr u32 kLoadingStates = (1u << kStateLoadingPackAsked) | (1u << kStateConfigurationAwaited);
    // A shift of a 32-bit word reads only this much of the state.
    static constexpr u32 kStateBits = 31;
    // The bits of iFrameWork: what keeps a frame from being idle. Stop and restart are the requests themselves;
    // the others follow fields.
    static constexpr u32 kWorkStop = 1u << 0;             // a stop is asked
    static constexpr u32 kWorkRestart = 1u << 1;          // a (re)start of loading is asked
    static constexpr u32 kWorkGame = 1u << 2;             // a game is loaded
    static constexpr u32 kWorkLoading = 1u << 3;          // the state takes a loading step every frame
    static constexpr u32 kWorkMainPack = 1u << 4;         // a main pack is named, whatever the state
    static constexpr u32 kWorkNoFrameManagers = 1u << 5;  // no file manager and HTTP manager to run yet

    // What every frame reads, side by side: the frame without a game touches nothing else. A player without a
    // game runs millions of frames, so the idle test is one word rather than a check of each field behind it.
    u32 iFrameWork;
    s32 iState;
    // The kernel's file manager, run by the frame once the network manager exists.
    EngineCore::FileManager* pFileManager;
    // The network manager's HTTP manager, kept only beside a file manager: the idle frame tests one pointer.
    HTTPConnectionManager* pFrameHTTPConnectionManager;
    EngineCore::Game* pGame;
    String sMainPackURL;
    NetworkManager* pNetworkManager;
    String sConfigurationURI;
    EngineCore::Kernel* pKernel;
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
    u32 bFullScreenShortcutDown;  // Return and the option key were down at the last frame
    u32 bRenderingFailureHandled;
};

}  // namespace ClientCore
}  // namespace Veltane
