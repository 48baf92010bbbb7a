#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class AIInstance;
class AIModel;
class AIScriptAPI;
class Buffer;
class DVProcessor;
class FileManager;
class GFXDevice;
class GFXParticleSystemUpdater;
class GFXRenderTarget;
class Game;
class GameFactory;
class INPDevice;
class Localization;
class LocationManager;
class MOVPlayer;
class ObjectFactory;
class ObjectModelFactory;
class Renderer;
class ResourceFactory;
class SNDDevice;
class Scene;
class SceneFactory;
class Script;
class Timer;
class VIDDevice;
class WEBBrowser;

// The one object of the engine core that every part reaches: the engine-wide
// managers, factories and devices, the work path, the engine mode and the
// folders of the packs being loaded. Reached through GetInstance; the record
// is public so that the engine's parts can read its members directly.
class Kernel {
public:
    // What the engine runs as.
    enum Mode : u32 {
        kModeEditor = 0,   // resources keep edition data and the editing overlays are drawn
        kModeRuntime = 1,  // the player
    };

    // Header kind that new engine files are written with, unless their owner says otherwise.
    static constexpr u32 kDefaultHeaderKind = 3;

    // Script byte code that the host linked into its program: the bytes are the host's and must outlive their
    // registration.
    struct ScriptByteCodeRef {
        u32 iSize;           // number of bytes
        const u8* pBytes;    // the byte code, not copied
    };

    // The servers and sessions the client reports to scripts.
    struct NetworkInfosRecord;
    // A server the client knows of, keyed by the CRC-32 of its name.
    struct ServerInfos;
    // A session of a server, keyed by the CRC-32 of its name.
    struct SessionInfos;

    // What GetCacheFileProperty reads of an image in the cache; 3 to 5 are accepted and yield nothing.
    enum FileProperty : u32 {
        kFilePropertyWidth = 1,
        kFilePropertyHeight = 2,
    };

    // Host services: plain functions the client installs, each handed back its user pointer.
    typedef void (*CacheAddFileCallback)(const String& name, const String& url, const String& postData, bool stream,
                                         void* user);
    typedef float (*CacheGetFileStatusCallback)(const String& name, void* user);
    typedef float (*CacheGetFileSendStatusCallback)(const String& name, void* user);
    typedef bool (*CacheCreateFileCallback)(const String& name, const Buffer& data, void* user);
    typedef bool (*CacheDeleteFileCallback)(const String& name, void* user);
    typedef bool (*CacheSendFileCallback)(const String& name, const String& url, void* user);
    typedef void (*CacheClearCallback)(void* user);
    typedef bool (*PackLaunchCallback)(const String& packURI, const String& configurationURI, void* user);
    typedef void (*OpenURLCallback)(const String& url, const String& target, void* user);
    typedef void (*NetworkCreateHostCallback)(u16 port, void* user);
    typedef void (*NetworkSearchLANServerCallback)(u16 port, void* user);
    typedef void (*NetworkAuthenticateCallback)(const String& url, const String& login, const String& password,
                                                void* user);
    typedef void (*NetworkDisconnectCallback)(void* user);
    typedef void (*RefreshEditorUICallback)();
    typedef void (*SetEditorProgressCallback)(float progress);
    typedef void (*DebugAIStackCallback)(const String& text, const AIInstance* instance, void* user);

    // One installed host service: the function (null: not installed) and its user pointer.
    template <class F>
    struct HostCallback {
        F pFunction = nullptr;
        void* pUser = nullptr;
    };

    // Returns the kernel; never null, usable before Init.
    static Kernel* GetInstance();

    // Longest pause between two looks at the pending resources while the kernel shuts down.
    static constexpr u32 kPendingResourcesPollMicroseconds = 100000;
    // Looks at the pending resources before shut-down gives up on them (three seconds).
    static constexpr u32 kPendingResourcesMaxPolls = 30;

    // Runtime mode, default header kind, everything else empty or null; creates nothing.
    Kernel();
    // Shuts the engine down if it still runs, then empties the byte code table, the pack names and the work path.
    ~Kernel();

    // Starts the engine in the mode: the core tables, the log and memory categories, the dynamics library, the
    // script memory pools, then every engine-wide member. Nothing on a kernel already started (the mode stays).
    void Init(Mode mode);
    // Stops the engine, destroying every member in a fixed order; the host callbacks and the scene to render stay.
    // Nothing on a kernel that is not started.
    void Shutdown();
    // Names the engine's log categories; called by Init.
    void RegisterLogCategories();
    // Names the engine's memory categories; called by Init.
    void RegisterAllocCategories();
    // Nothing: the player keeps no named timers.
    void RegisterTimers() {}
    // Nothing: the player keeps no named counters.
    void RegisterCounters() {}

    // One engine frame: the clock, the file manager, the location service, then every running game is run and
    // drawn. False when the kernel is not started or a game's frame failed.
    bool RunOneFrame();
    // Draws and presents one frame of the current game (or, without one, of the scene to render) on the main
    // render target; `swapFirst` presents the previous frame before drawing this one.
    void Render(bool swapFirst);
    // Sets the scene drawn when no game is current (no reference taken); nothing before Init.
    void SetSceneToRenderOnMainRenderTarget(Scene* scene);
    // Returns 1 when the last render caught an exception while drawing, else 0.
    u32 GetLastRenderingError() const { return bLastRenderingError; }

    // Sets the root folder of relative file names.
    void SetWorkPath(const String& path) { oWorkPath = path; }
    // Returns the root folder of relative file names (empty until the client sets it).
    const String& GetWorkPath() const { return oWorkPath; }
    // Returns the engine mode.
    Mode GetMode() const { return iMode; }
    // Returns the file manager, null before Init.
    FileManager* GetFileManager() const { return pFileManager; }
    // Returns the main renderer, creating it once the graphics device is initialised; null before that or
    // when it cannot be allocated.
    Renderer* GetMainRenderer();

    // Pushes the folder of a model or scene being loaded; the names it refers to are relative to it.
    void PushPackName(const String& name);
    // Pops the innermost folder; nothing when none is pushed.
    void PopPackName();
    // Returns the innermost folder, or an empty name when none is pushed.
    const String& GetPackName() const;

    // Registers byte code under a script name; false, with nothing changed, when the name is taken.
    bool RegisterLinkedScriptByteCode(const char* name, u32 size, const u8* bytes);
    // Forgets the byte code of a script name; nothing when it is not registered.
    void UnregisterLinkedScriptByteCode(const char* name);
    // Returns the byte code registered under a script name, or null.
    const ScriptByteCodeRef* GetLinkedScriptByteCode(const String& name) const;

    // Installs the host's cache add-file service (null removes it); likewise for the setters below.
    void SetCacheAddFileCallback(CacheAddFileCallback f, void* user) { oCacheAddFile = {f, user}; }
    void SetCacheGetFileStatusCallback(CacheGetFileStatusCallback f, void* user) { oCacheGetFileStatus = {f, user}; }
    void SetCacheGetFileSendStatusCallback(CacheGetFileSendStatusCallback f, void* user) {
        oCacheGetFileSendStatus = {f, user};
    }
    void SetCacheCreateFileCallback(CacheCreateFileCallback f, void* user) { oCacheCreateFile = {f, user}; }
    void SetCacheDeleteFileCallback(CacheDeleteFileCallback f, void* user) { oCacheDeleteFile = {f, user}; }
    void SetCacheSendFileCallback(CacheSendFileCallback f, void* user) { oCacheSendFile = {f, user}; }
    void SetCacheClearCallback(CacheClearCallback f, void* user) { oCacheClear = {f, user}; }
    void SetPackLaunchCallback(PackLaunchCallback f, void* user) { oPackLaunch = {f, user}; }
    void SetOpenURLCallback(OpenURLCallback f, void* user) { oOpenURL = {f, user}; }
    void SetNetworkCreateHostCallback(NetworkCreateHostCallback f, void* user) { oNetworkCreateHost = {f, user}; }
    void SetNetworkSearchLANServerCallback(NetworkSearchLANServerCallback f, void* user) {
        oNetworkSearchLANServer = {f, user};
    }
    void SetNetworkAuthenticateCallback(NetworkAuthenticateCallback f, void* user) {
        oNetworkAuthenticate = {f, user};
    }
    void SetNetworkDisconnectCallback(NetworkDisconnectCallback f, void* user) { oNetworkDisconnect = {f, user}; }
    void SetRefreshEditorUICallback(RefreshEditorUICallback f) { pRefreshEditorUI = f; }
    void SetSetEditorProgressCallback(SetEditorProgressCallback f) { pSetEditorProgress = f; }
    void SetDebugAIStackCallback(DebugAIStackCallback f, void* user) { oDebugAIStack = {f, user}; }

    // Asks the host to download the URL into its cache under the cache name of `name`.
    void AddCacheFile(const String& name, const String& url, const String& postData, bool stream);
    // Returns the download progress of a cache file (1 or more: complete); -1 when it cannot be asked.
    float GetCacheFileStatus(const String& name);
    // Returns the upload progress of a cache file (1 or more: complete); -1 when it cannot be asked.
    float GetCacheFileSendStatus(const String& name);
    // Stores data as a cache file.
    bool CreateCacheFile(const String& name, const Buffer& data);
    // Deletes a cache file.
    bool DeleteCacheFile(const String& name);
    // Uploads a cache file to a URL.
    bool SendCacheFile(const String& name, const String& url);
    // Empties the host's cache.
    void ClearCache();
    // Reads the width or height of a cache image (tga, jpg, dds, ddz) into `value`; false, value untouched,
    // otherwise.
    bool GetCacheFileProperty(const String& name, FileProperty property, float& value);

    // Asks the host to download a pack.
    void Install(const String& packURI);
    // Returns whether the host holds the whole pack.
    bool IsInstalled(const String& packURI);
    // Returns the pack's download progress; 0 when it cannot be asked.
    float GetInstallationStatus(const String& packURI);
    // Asks the host to run another pack; false when it cannot.
    bool Launch(const String& packURI, const String& configurationURI);
    // Asks the host to open a URL.
    void OpenURL(const String& url, const String& target);
    // Asks the host to open a server on the port; the network status becomes 1.
    void NetworkCreateHost(u16 port);
    // Asks the host to look for servers on the local network.
    void NetworkSearchLANServer(u16 port);
    // Asks the host to log in at a URL; the network status becomes 1.
    void NetworkAuthenticate(const String& url, const String& login, const String& password);
    // Asks the host to leave the network; the network status becomes 0.
    void NetworkDisconnect();
    // Returns the network record (null outside Init and Shutdown).
    NetworkInfosRecord* GetNetworkInfos() { return pNetworkInfos; }
    // Returns the current connection ping: always 0 in the player.
    float GetConnectionPing() const { return 0.0f; }
    // Returns the average connection ping: always 0 in the player.
    float GetConnectionAveragePing() const { return 0.0f; }

    // Asks the editor to refresh its interface.
    void RefreshEditorUI();
    // Reports the progress of a long editing operation.
    void SetEditorProgress(float progress);
    // Hands the editor a script stack text.
    void DebugAIStack(const String& text, const AIInstance* instance);
    // Returns whether the editor listens to script stacks.
    bool IsDebugAIStackActive() const { return oDebugAIStack.pFunction != nullptr; }

    // Sets the script line of the last AI error.
    void SetLastAIErrorScriptLine(u32 line) { iLastAIErrorLine = line; }
    // Returns the script line of the last AI error.
    u32 GetLastAIErrorScriptLine() const { return iLastAIErrorLine; }
    // Holds the script of the last AI error (releasing the previous one).
    void SetLastAIErrorScript(Script* script);
    // Returns the script of the last AI error.
    Script* GetLastAIErrorScript() const { return pLastAIErrorScript; }
    // Holds the AI model of the last AI error (releasing the previous one).
    void SetLastAIErrorModel(AIModel* model);
    // Returns the AI model of the last AI error.
    AIModel* GetLastAIErrorModel() const { return pLastAIErrorModel; }

    u32 bInitialized;                                // Init has completed
    Mode iMode;                                      // what the engine runs as
    u32 bEmbedded;                                   // running inside a browser plug-in
    u32 iDefaultHeaderKind;                          // header kind of new engine files
    Timer* pTimer;                                   // the engine clock
    ObjectFactory* pObjectFactory;
    ObjectModelFactory* pObjectModelFactory;
    ResourceFactory* pResourceFactory;
    SceneFactory* pSceneFactory;
    GameFactory* pGameFactory;
    AIScriptAPI* pAIScriptAPI;                       // in the "AI" memory category
    String oWorkPath;                                // root of relative file names
    Array<String, 0> aPackNames;                     // folders of the loads in progress, innermost last
    String oEmptyPackName;                           // what GetPackName answers with no folder pushed
    GFXDevice* pGFXDevice;
    INPDevice* pINPDevice;
    SNDDevice* pSNDDevice;
    MOVPlayer* pMOVPlayer;
    VIDDevice* pVIDDevice;
    DVProcessor* pDVProcessor;
    WEBBrowser* pWEBBrowser;
    GFXParticleSystemUpdater* pParticleSystemUpdater;
    Game* pCurrentGame;                              // holds a reference while a game is processed
    Scene* pSceneToRenderOnMainRenderTarget;         // no reference held
    Renderer* pMainRenderer;                         // created on first need
    GFXRenderTarget* pMainRenderTarget;              // holds a reference
    FileManager* pFileManager;
    Localization* pLocalization;
    NetworkInfosRecord* pNetworkInfos;
    LocationManager* pLocationManager;
    u32 iLastAIErrorLine;                            // line of the last script error
    Script* pLastAIErrorScript;                      // holds a reference
    AIModel* pLastAIErrorModel;                      // holds a reference
    HostCallback<CacheAddFileCallback> oCacheAddFile;
    HostCallback<CacheGetFileStatusCallback> oCacheGetFileStatus;
    HostCallback<CacheGetFileSendStatusCallback> oCacheGetFileSendStatus;
    HostCallback<CacheCreateFileCallback> oCacheCreateFile;
    HostCallback<CacheDeleteFileCallback> oCacheDeleteFile;
    HostCallback<CacheSendFileCallback> oCacheSendFile;
    HostCallback<CacheClearCallback> oCacheClear;
    HostCallback<PackLaunchCallback> oPackLaunch;
    HostCallback<OpenURLCallback> oOpenURL;
    HostCallback<NetworkCreateHostCallback> oNetworkCreateHost;
    HostCallback<NetworkSearchLANServerCallback> oNetworkSearchLANServer;
    HostCallback<NetworkAuthenticateCallback> oNetworkAuthenticate;
    HostCallback<NetworkDisconnectCallback> oNetworkDisconnect;
    RefreshEditorUICallback pRefreshEditorUI = nullptr;
    SetEditorProgressCallback pSetEditorProgress = nullptr;
    HostCallback<DebugAIStackCallback> oDebugAIStack;
    StringHashTable<ScriptByteCodeRef, 0> oLinkedScriptByteCodes;  // by script name
    u32 bLastRenderingError;                         // the last render failed

private:
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // Finishes the pending resources, polling while any remain, for a few seconds at most.
    void WaitForPendingResources();
    // Names the pending resources that shut-down leaves behind.
    void LogPendingResources() const;
    // Lets go of the last AI error, the current game and the main render target.
    void ReleaseHeldReferences();
    // Stops the devices that have a stop of their own, keeping them for their destruction.
    void ShutdownDevices();
    // Writes what the factories still hold to the log.
    void DumpFactories() const;
    // Draws the current game's frame; may throw whatever the drawing throws.
    void DrawCurrentGame(bool swapFirst);
    // Drops to the lowest shader and shadow settings after a render failed, leaving the game's options as stored.
    void FallBackAfterRenderFailure();
};

struct Kernel::SessionInfos {
    String oName;         // empty in a new entry
    u32 iUserCount = 0;   // set by whoever adds the entry
};

struct Kernel::ServerInfos {
    String oName;                                // empty in a new entry
    IntegerHashTable<SessionInfos, 0> oSessions;  // by CRC-32 of the session name
};

// Filled by the client's network manager, read and selected by the network, server and session script packages.
struct Kernel::NetworkInfosRecord {
    IntegerHashTable<ServerInfos, 0> oServers;  // by CRC-32 of the server name
    u32 iNetworkStatus = 0;                     // 1 after a host or login request, 0 after a disconnection
    u32 iCurrentServer = 0;                     // key of the selected server, 0 for none
    u32 iCurrentServerStatus = 0;
    float fCurrentPingDelay = 0.0f;
    float fAveragePingDelay = 0.0f;
    u32 iCurrentSession = 0;                    // key of the selected session, 0 for none
    u32 iCurrentSessionStatus = 0;              // 2: in a session, AI messages for distant users are relayed
    String oPlayerEnvironmentURL;
    u8 iPlayerEnvironmentMethod = 0;
};

}  // namespace EngineCore
}  // namespace Veltane
