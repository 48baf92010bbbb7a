/*
 * Brings the player engine up and down, and carries settings and callbacks between the host and
 * the managers. Init starts the kernel, gives it the work path and then builds the managers; the
 * destructor frees them before it shuts the kernel down. Both share the word iFrameWork with the
 * frame loop: after a change to the game, state, main pack or HTTP manager pointer,
 * UpdateFrameWork must run, or the idle test would read stale bits. The work path and client type
 * may be set before Init, which picks them up.
 */
#include "ClientCore/Engine/ClientEngine.h"

#include <csignal>
#include <cstring>

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemCursor.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::File;
using EngineCore::FileUtils;
using EngineCore::Game;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;

const char ClientEngine::kPlayerVersion[] = "2.1.5.8";

namespace {

const int kLogCategorySystem = 110;
const char kLogFileName[] = "VyrLog.txt";
const char kCacheFolder[] = ".cache";
const char kVersionKey[] = "CurrentVersion";

// Copies a text into a block of the engine's heap; null for null or when memory is short.
char* CopyText(const char* text) {
    // The size counts the terminating zero, so "abc" takes 4 bytes; FreeText works out the same
    // size again.
    if (!text) return nullptr;
    const u32 size = static_cast<u32>(strlen(text)) + 1;
    char* copy = static_cast<char*>(Memory::OptimizedMalloc(size, 0, __FILE__, __LINE__));
    if (copy) memcpy(copy, text, size);
    return copy;
}

// The block's size is measured from the text itself, so a copy must not be shortened or lengthened
// in place. Clearing the pointer makes a second call do nothing.
void FreeText(char*& text) {
    if (!text) return;
    Memory::OptimizedFree(text, static_cast<u32>(strlen(text)) + 1);
    text = nullptr;
}

}  // namespace

// The two bits set here keep the first frame from being idle. The idle test checks iFrameWork
// before it follows pFrameHTTPConnectionManager, which is still null, so kWorkNoFrameManagers must
// stay set until that pointer is filled.
ClientEngine::ClientEngine()
    : iFrameWork(kWorkRestart | kWorkNoFrameManagers),
      iState(0),
      pFileManager(nullptr),
      pFrameHTTPConnectionManager(nullptr),
      pGame(nullptr),
      pNetworkManager(nullptr),
      pKernel(nullptr),
      pGameManager(nullptr),
      pCacheManager(nullptr),
      pOptionsManager(nullptr),
      pMenuContext(nullptr),
      pInputContainer(nullptr),
      pGraphicContainer(nullptr),
      iInputTop(0),
      iInputLeft(0),
      iInputBottom(0),
      iInputRight(0),
      pWorkPath(nullptr),
      bContextMenuEnabled(1),
      iClientType(kClientTypeStandalone),
      pStopCallback(nullptr),
      pStopUser(nullptr),
      iRenderingErrorCount(0),
      pPlayOverlayMovieCallback(nullptr),
      pPlayOverlayMovieUser(nullptr),
      pStopOverlayMovieCallback(nullptr),
      pStopOverlayMovieUser(nullptr),
      bCursorWantedVisible(1),
      bCursorShown(1),
      iLastCursorShape(0),
      bFullScreenShortcutDown(0),
      bRenderingFailureHandled(0) {}

bool ClientEngine::Init() {
    pKernel = Kernel::GetInstance();
    // The arrow is the cursor of every window the host opens; it is set again in case a game changed it.
    SystemCursor::SetArrow();
    // A kernel that already runs belongs to someone else. Forgetting the pointer keeps the
    // destructor from shutting that kernel down.
    if (!pKernel || pKernel->bInitialized) {
        pKernel = nullptr;
        return false;
    }
    pKernel->Init(Kernel::kModeRuntime);

    iRenderingErrorCount = 0;
    // A peer that hangs up must fail the write, not end the player.
    signal(SIGPIPE, SIG_IGN);

    SetupWorkPath();
    // Cleared before CreateManagers, because the cache manager's Init installs its own callbacks
    // in File; clearing them later would cut the cache off.
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    File::SetCloseCacheFileCallback(nullptr, nullptr);
    pKernel->SetPackLaunchCallback(KernelPackLaunch, this);

    if (!CreateManagers()) return false;
    LoadRegistryState();
    LogSystemDescription();
    return true;
}

void ClientEngine::SetupWorkPath() {
    // A host path of "/tmp/game" becomes "/tmp/game/", and one that ends in a slash stays as it
    // is. A null or empty path falls back to the system work directory, taken as returned.
    String path = pWorkPath ? String(pWorkPath) : String();
    if (path.IsEmpty())
        path = SystemInfo::GetWorkDirectory();
    else if (!path.EndsBy(String("/")))
        path += '/';
    FileUtils::CreateDirectory(path);
    pKernel->SetWorkPath(path);
}

// The order matters: the options come first because the cache reads one at the end, and the cache
// needs the network manager. On failure the method returns at once, and the pointers not yet
// reached are still null for the destructor.
bool ClientEngine::CreateManagers() {
    if (!Memory::Alloc(pOptionsManager, true, __FILE__, __LINE__, 0)) return false;
    pOptionsManager->SetLogPath(SystemInfo::GetEngineDirectory() + String(kLogFileName));
    pOptionsManager->SetShowLog(true);
    pOptionsManager->Init(pKernel);

    if (!Memory::Alloc(pMenuContext, true, __FILE__, __LINE__, 0)) return false;
    pMenuContext->InitControls(this);

    if (!Memory::Alloc(pNetworkManager, true, __FILE__, __LINE__, 0)) return false;
    // The frame hands finished file work over only in an engine whose network manager exists.
    pFileManager = pKernel->GetFileManager();
    if (!Memory::Alloc(pGameManager, true, __FILE__, __LINE__, 0)) return false;
    // The network and game managers each need the other, so both are allocated before either is
    // initialised.
    pNetworkManager->Init(pKernel, pGameManager);
    // Left null without a file manager, so that this one pointer tells whether both can run.
    // UpdateFrameWork then clears or keeps kWorkNoFrameManagers to match.
    pFrameHTTPConnectionManager = pFileManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    UpdateFrameWork();
    pGameManager->Init(pNetworkManager);
    // Passes on a type chosen before Init, when SetClientType had no network manager to tell.
    pNetworkManager->SetClientType(iClientType);

    if (!Memory::Alloc(pCacheManager, true, __FILE__, __LINE__, 0)) return false;
    pCacheManager->Init(pNetworkManager, pKernel);
    // Comes after Init, which sets a cache path of its own. The folder lies under the system work
    // directory even when the host gave another work path.
    pCacheManager->SetCachePath(SystemInfo::GetWorkDirectory() + String(kCacheFolder));
    // The empty key gives the cache a game entry before any game is loaded; without one it would
    // refuse to create files.
    pCacheManager->SetGameKey(String());
    pCacheManager->SetClearCacheOnQuit(pOptionsManager->GetEmptyCacheOnQuit());
    return true;
}

void ClientEngine::LogSystemDescription() const {
    // A count of zero skips the loop, and the display, system and version lines are still logged.
    const s32 processors = SystemInfo::GetNumberOfProcessors();
    for (s32 i = 0; i < processors; ++i) {
        Log::MessageF(kLogCategorySystem, "Processor %i :", i);
        Log::MessageF(kLogCategorySystem, "Processor Type : %s", SystemInfo::GetProcessorType(u32(i)).CStr());
        Log::MessageF(kLogCategorySystem, "Processor Speed : %s", SystemInfo::GetProcessorSpeed(u32(i)).CStr());
    }
    Log::MessageF(kLogCategorySystem, "Display Settings : %s", SystemInfo::GetDisplaySettings().CStr());
    Log::MessageF(kLogCategorySystem, "OSVersion : %s", SystemInfo::GetOSVersion().CStr());
    Log::MessageF(kLogCategorySystem, "Plugin Version release : %s", kPlayerVersion);
}

ClientEngine::~ClientEngine() {
    // Stop only sets a request bit for a next frame, which will not come, so the game is closed
    // directly below.
    Stop();
    if (pGame) CloseGame(false);

    // This pointer was borrowed from the network manager, so it is dropped, and the work bits
    // updated, before that manager is freed.
    pFrameHTTPConnectionManager = nullptr;
    UpdateFrameWork();
    Memory::Free(pNetworkManager);
    Memory::Free(pGameManager);
    Memory::Free(pCacheManager);
    if (pOptionsManager) {
        // Must run while the kernel is up, since it asks the kernel for its mode.
        SaveRegistryState();
        Memory::Free(pOptionsManager);
    }
    Memory::Free(pMenuContext);

    if (pKernel) {
        sLoadingPackURL.Empty();
        // Goes through the setter, unlike the other texts, so that the main pack bit is cleared
        // too.
        SetMainPackURL(String());
        sConfigurationURI.Empty();
        sQuitURL.Empty();
        sStartUpXML.Empty();
        sContextMenuLocalization.Empty();
        // The callback carries this object as its user pointer, so it must be gone before the
        // object is.
        pKernel->SetPackLaunchCallback(nullptr, nullptr);
        // The file manager was obtained from the kernel, so it is forgotten here rather than
        // freed.
        pFileManager = nullptr;
        if (pKernel->bInitialized) pKernel->Shutdown();
    }
    RestoreSystemCursor();
    SystemCursor::FreeShapes();
    FreeText(pWorkPath);
}

void ClientEngine::RestoreSystemCursor() {
    // bCursorShown records the last state the engine set, so the cursor is shown again only after
    // the engine hid it.
    if (bCursorShown) return;
    SystemCursor::Show(true);
    bCursorShown = 1;
}

void ClientEngine::SaveRegistryState() {
    // The default client type is stand-alone, so nothing is written unless the host chose the
    // embedded type. The null check covers an engine whose Init failed or never ran.
    if (!pKernel || pKernel->GetMode() == Kernel::kModeEditor || iClientType != kClientTypeEmbedded) return;
    Config config(true, Config::GetDefaultConfigFile());
    config.SetStringValue(String(kVersionKey), String(kPlayerVersion));
    config.Save();
}

// No value is taken from the file into the engine; during Init this call just records the running
// version.
void ClientEngine::LoadRegistryState() { SaveRegistryState(); }

void ClientEngine::GetInputRect(s32& top, s32& left, s32& bottom, s32& right) const {
    top = iInputTop;
    left = iInputLeft;
    bottom = iInputBottom;
    right = iInputRight;
}

// Only Init passes the path to the kernel, so a later call changes the stored copy and nothing
// else. Null leaves no path.
void ClientEngine::SetWorkPath(const char* path) {
    FreeText(pWorkPath);
    pWorkPath = CopyText(path);
}

void ClientEngine::SetClientType(s32 clientType) {
    // The field is kept even without a network manager, and CreateManagers hands it over later.
    iClientType = clientType;
    if (pNetworkManager) pNetworkManager->SetClientType(clientType);
}

void ClientEngine::SetClientPlayOverlayMovieCallback(PlayOverlayMovieCallback callback, void* user) {
    pPlayOverlayMovieCallback = callback;
    pPlayOverlayMovieUser = user;
}

void ClientEngine::SetClientStopOverlayMovieCallback(StopOverlayMovieCallback callback, void* user) {
    pStopOverlayMovieCallback = callback;
    pStopOverlayMovieUser = user;
}

void ClientEngine::SetClientStopCallback(StopCallback callback, void* user) {
    pStopCallback = callback;
    pStopUser = user;
}

bool ClientEngine::CastClientPlayOverlayMovie(const char* movie) {
    // The host receives an empty text instead of null, so its function need not check for null.
    return pPlayOverlayMovieCallback ? pPlayOverlayMovieCallback(movie ? movie : "", pPlayOverlayMovieUser)
                                     : false;
}

void ClientEngine::CastClientStopOverlayMovie() {
    if (pStopOverlayMovieCallback) pStopOverlayMovieCallback(pStopOverlayMovieUser);
}

void ClientEngine::CastClientStopCallback() {
    if (pStopCallback) pStopCallback(pStopUser);
}

}  // namespace ClientCore
}  // namespace Veltane
