// The client's frame and its loading states: from the loading pack to the
// data pack and its network configuration, then the game, with the option
// exchange of the panels and the watch over stops and rendering failures.
#include "ClientCore/Engine/ClientEngine.h"

#include <cmath>
#include <limits>
#include <new>

#include "ClientCore/Cache/CacheCallbacks.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemCursor.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::AIVariable;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::INPDevice;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::PakFile;

namespace {

const int kLogCategoryPacks = 102;
const int kLogCategoryApplication = 113;
const int kLogCategoryGraphics = 114;
const int kLogCategoryConfiguration = 115;
// Statuses are compared with this exactly, so anything short of 1 counts as not yet complete.
const float kCompleteStatus = 1.0f;
// The cache's status of a file whose transfer failed: it will never come.
const float kFailedStatus = -2.0f;
const char kGameExtension[] = "gam";
const char kErrorCategory[] = "ClientCore_Error";
const char kCannotCreateDevice[] = "Cannot create Graphics Device";
const char kCannotLoadApplication[] = "Cannot load Application";
const char kRenderLevelKey[] = "RenderLevel";
const char kForcedFailsafeKey[] = "ForcedFailsafe";
const char kOptionLanguage[] = "US";
const char kModeAbout[] = "about";
const char kModeOptions[] = "options";
const char kProcessorBlanks[] = " \t";

// The game options the client follows.
const u32 kOptionFullscreen = 0;
const u32 kOptionNetworkStreams = 10;
const u32 kOptionViewportRotation = 12;
const u32 kOptionFullscreenWidth = 14;
const u32 kOptionFullscreenHeight = 15;
// GameSetOption drops any option number above this before it looks at the individual cases.
const u32 kLastClientOption = 15;

// The option variables the panels' game reads and writes.
const char kVarClearCacheNow[] = "VyrOption.Message_ClearCacheNow";
// Acts as the gate for the panel's edits: ReadOptionVariables takes the other settings only once
// this variable is true.
const char kVarQuitOnOK[] = "VyrOption.Message_QuitOnOK";
const char kVarFullWidth[] = "VyrOption.FullWidth";
const char kVarFullHeight[] = "VyrOption.FullHeight";
const char kVarRenderType[] = "VyrOption.RenderType";
const char kVarAALevel[] = "VyrOption.AALevel";
const char kVarShadowLevel[] = "VyrOption.ShadowLevel";
const char kVarPostRELevel[] = "VyrOption.PostRELevel";
const char kVarReflectLevel[] = "VyrOption.ReflectLevel";
const char kVarMusicLevel[] = "VyrOption.MusicLevel";
const char kVarSoundLevel[] = "VyrOption.SoundLevel";
const char kVarEmptyCacheOnQuit[] = "VyrOption.EmptyCacheOnQuit";

// Panels exchange option variables with their game, where other clients get the full-screen
// shortcut and the context menu.
bool IsPanel(s32 clientType) {
    return clientType == ClientEngine::kClientTypeOptions || clientType == ClientEngine::kClientTypeAbout;
}

// Adding a variable can yield null, in which case the value is dropped without an error. AddNumber
// and AddBoolean behave the same way.
void AddString(GamePlayer* player, const char* name, const String& value) {
    if (AIVariable* variable = player->AddEnvironmentVariable(String(name))) variable->SetStringValue(value);
}

void AddNumber(GamePlayer* player, const char* name, float value) {
    if (AIVariable* variable = player->AddEnvironmentVariable(String(name))) variable->SetNumberValue(value);
}

void AddBoolean(GamePlayer* player, const char* name, bool value) {
    if (AIVariable* variable = player->AddEnvironmentVariable(String(name))) variable->SetBooleanValue(value);
}

// The user's variable of that name, or null.
AIVariable* FindVariable(GamePlayer* player, const char* name) {
    // The collection is reached through a const view, but ReadOptionVariables has to lower the
    // request flags it finds, hence the cast.
    return const_cast<AIVariable*>(player->GetEnvironmentVariables().Get(String(name)));
}

// A number a script gave, truncated toward zero; values no integer holds (NaN, huge) read as the nearest bound.
s32 Truncate(float value) {
    // NaN is handled first because every comparison with it is false, and converting it to an
    // integer would be undefined; it reads as 0. As a float the upper bound rounds to 2147483648,
    // so the >= test stops that value before the cast. Ordinary values lose their fraction: 2.9
    // gives 2 and -2.9 gives -2.
    if (std::isnan(value)) return 0;
    if (value <= float(std::numeric_limits<s32>::min())) return std::numeric_limits<s32>::min();
    if (value >= float(std::numeric_limits<s32>::max())) return std::numeric_limits<s32>::max();
    return static_cast<s32>(value);
}

// Whether a number variable holds a level from 0 to `last`: anything else names no level and is not taken.
bool ReadLevel(const AIVariable* variable, s32 last, s32& level) {
    // The output is written even when the level is refused, so callers must use it only after a
    // true result. Truncation comes before the range check: -0.5 becomes 0 and is accepted, while
    // -1 is refused.
    level = Truncate(variable->GetNumberValue());
    return level >= 0 && level <= last;
}

// The status of a pack in the cache: 1 complete, below 1 still coming (or failed).
float PackStatus(const String& url, CacheManager* cache) { return CacheGetFileStatus(url, cache); }

// Whether the pack's download failed, which is then logged. A pack that never comes would hold the player on its
// loading game (or on nothing) for ever: like a pack that cannot be opened, it is a game that cannot be loaded, an
// error of the application, which a host reads as a failed game.
bool HasDownloadFailed(float status, const String& url) {
    // Only this exact value means failure. Any other status short of complete is treated as a
    // transfer still under way.
    if (status != kFailedStatus) return false;
    Log::ErrorF(kLogCategoryApplication, "%s failed to download", url.CStr());
    return true;
}

}  // namespace

// Runs one frame in a fixed order: a pending stop or restart first, then cursor and network, then
// the loading state, and last the game. A result of 0 means that there is no game to run or that
// the frame ended in a stop or failure; 1 means the client is running or still waiting.
s32 ClientEngine::RunBusyFrame() {
    if (iFrameWork & (kWorkStop | kWorkRestart)) return RunStopOrRestart();
    // Without a game the cursor is the host's.
    if (pGame) UpdateCursor();
    if (pNetworkManager) {
        // The network moves before the loading states look at the cache, so a pack completed
        // during this call can be opened in the same frame.
        pNetworkManager->RunOneFrame();
        if (pFileManager) pFileManager->Update();
    }
    // Until the loading game names the main pack there is nothing to ask the cache about: a player without a game
    // waits there, and goes straight on.
    const bool loading = iState == kStateLoadingPackAsked || iState == kStateConfigurationAwaited ||
                         (iState == kStateMainPackAwaited && !sMainPackURL.IsEmpty());
    if (loading) {
        s32 result = 1;
        // A false return ends the frame with the result the state chose. True lets the game run,
        // which is how the loading game stays alive while the main pack downloads.
        if (!RunLoadingState(result)) return result;
    }
    return pGame ? RunGameFrame() : 0;
}

s32 ClientEngine::RunStopOrRestart() {
    // Only a stop of the main game hands the cursor back to the host.
    if (pGame || (WantStop() && iState == kStateMainGame)) UpdateCursor();
    // A restart wins when both requests are pending, and InitLoading then clears both flags. In
    // kStateNone there is nothing to close, so loading starts directly.
    if (WantRestart()) {
        if (iState != kStateNone) CloseGame(true);
        InitLoading();
        return 0;
    }
    CloseGame(false);
    return 0;
}

// Returns true when the frame may go on to the game, and false when it must end with `result`.
// States without loading work pass straight through.
bool ClientEngine::RunLoadingState(s32& result) {
    switch (iState) {
        case kStateLoadingPackAsked: return RunLoadingPackState(result);
        case kStateMainPackAwaited:
            if (!RunMainPackState(result)) return false;
            // RunMainPackState may have just moved to the configuration state. Running that state
            // at once means that a pack without a configuration reaches the main game in the same
            // frame it was loaded.
            return iState != kStateConfigurationAwaited || RunConfigurationState(result);
        case kStateConfigurationAwaited: return RunConfigurationState(result);
        default: return true;
    }
}

// Waits for the loading pack, opens it, and gives its game either the panel's option variables or
// the start-up document before that game's first frame.
bool ClientEngine::RunLoadingPackState(s32& result) {
    const float status = PackStatus(sLoadingPackURL, pCacheManager);
    if (HasDownloadFailed(status, sLoadingPackURL)) {
        Stop();
        result = 0;
        return false;
    }
    // Nothing to open yet, and nothing wrong: the frame goes on and the status is asked again next
    // time.
    if (status != kCompleteStatus) return true;
    if (!LoadPackFile(sLoadingPackURL)) {
        Stop();
        GameStop(nullptr, this);
        result = 0;
        return false;
    }
    GamePlayer* user = pGame ? pGame->GetCurrentPlayer() : nullptr;
    // A panel also needs a current player to hold its variables. Without one it takes the other
    // branch, like an ordinary client.
    if (IsPanel(iClientType) && user) {
        GiveOptionVariables();
        SystemCursor::SetArrow();
    } else if (!sStartUpXML.IsEmpty() && pGameManager) {
        Log::Message(kLogCategoryApplication, sStartUpXML.CStr());
        // The game manager applies its "VE" element to user 0 before this frame's game frame.
        pGameManager->CreateFromString(sStartUpXML.CStr());
        // A start-up document that does not parse is only dropped: it must not read as a bad configuration.
        pGameManager->GetDocument()->ClearError();
        // Emptied once handed over, so that the same document is not applied a second time.
        sStartUpXML.Empty();
    }
    // The state must change only after LoadPackFile, which recognises the loading pack by
    // kStateLoadingPackAsked and keeps it in the root cache folder.
    SetState(kStateLoadingGame);
    return true;
}

// Replaces the loading game with the main pack's game once the download is complete. Until then it
// returns true, so the loading game keeps running.
bool ClientEngine::RunMainPackState(s32& result) {
    const float status = PackStatus(sMainPackURL, pCacheManager);
    if (HasDownloadFailed(status, sMainPackURL)) {
        Stop();
        result = 0;
        return false;
    }
    if (status != kCompleteStatus) return true;
    // The loading game is stopped and released before the new pack is opened, because LoadPackFile
    // puts the new game in pGame and would overwrite the old pointer.
    if (pGame) {
        if (pGame->IsRunning()) pGame->Stop();
        pGame->Release();
        SetGame(nullptr);
    }
    if (!LoadPackFile(sMainPackURL)) {
        Stop();
        GameStop(nullptr, this);
        result = 0;
        return false;
    }
    // A configuration that cannot be asked for would hold the game back for ever: it goes on without.
    if (!sConfigurationURI.IsEmpty() && !(pGameManager && pGameManager->GetEnvironnementConfig(sConfigurationURI))) {
        Log::Error(kLogCategoryConfiguration, "Malformed network configuration");
        sConfigurationURI.Empty();
    }
    // Entered even when there is no configuration: RunConfigurationState sees the empty address
    // and moves on to the main game.
    SetState(kStateConfigurationAwaited);
    return true;
}

// Holds the main game back until its network configuration has been applied. While waiting it
// returns false with a result of 1, so the client stays busy but the game gets no frame.
bool ClientEngine::RunConfigurationState(s32& result) {
    if (sConfigurationURI.IsEmpty()) {
        SetState(kStateMainGame);
        return true;
    }
    result = 1;
    if (!pGameManager) return false;
    // Tested before IsEmpty, since a failed transfer leaves the document empty and would otherwise
    // look like one that is still coming.
    if (pGameManager->HasNetworkDocumentFailed()) {
        // A configuration whose transfer failed or that does not parse never fills the document: the game goes on
        // without it.
        Log::Error(kLogCategoryConfiguration, "Malformed network configuration");
        sConfigurationURI.Empty();
        SetState(kStateMainGame);
        return false;
    }
    // Empty at this point means that the configuration has not arrived yet.
    if (pGameManager->IsEmpty()) return false;
    pGameManager->RunOneFrame();
    // Empty after the manager's frame means the opposite of the test above: the document was there
    // and has now been consumed. If something is left, the next frame continues with it.
    if (pGameManager->IsEmpty()) {
        sConfigurationURI.Empty();
        SetState(kStateMainGame);
    }
    // False even when the configuration has just been finished, so the main game's first frame is
    // the next one.
    return false;
}

// Needs a game, which RunBusyFrame checks. A stop can be requested by several of the steps, so it
// is tested again between them to avoid running a frame for a game that is about to close.
s32 ClientEngine::RunGameFrame() {
    if (pGameManager) pGameManager->RunOneFrame();
    if (WantStop()) return 0;
    if (pGame->IsRunning()) pKernel->RunOneFrame();
    if (iState == kStateMainGame) {
        // In the main game the stop request mirrors the game itself: one that has ended by its own
        // doing stops the client. The loading game is exempt, since its end must not close the
        // client before the main pack arrives.
        SetStopWanted(!pGame->IsRunning());
        if (WantStop()) return 0;
    }
    if (IsPanel(iClientType)) {
        // ReadOptionVariables uses the cache manager without testing it, so this check has to
        // stay.
        if (pCacheManager) ReadOptionVariables();
    } else {
        HandleFullScreenShortcut();
        DisplayMenuContext();
    }
    if (WantStop()) return 0;
    if (HandleRenderingErrors()) return 0;
    return 1;
}

void ClientEngine::HandleFullScreenShortcut() {
    const INPDevice* input = pKernel->pINPDevice;
    const bool down = input && input->IsKeyDown(INPDevice::kKeyReturn) &&
                      (input->IsKeyDown(INPDevice::kKeyLAlt) || input->IsKeyDown(INPDevice::kKeyRAlt));
    // One toggle per press: a held shortcut would otherwise switch the display back and forth every frame.
    if (down && !bFullScreenShortcutDown) ChangeFullScreenState();
    // Updated on every call, releases included. Over frames reading down, down, up, down, the
    // display toggles on the first and the fourth.
    bFullScreenShortcutDown = down;
}

// Returns true only on the frame where rendering is given up, and RunGameFrame then returns 0.
// Before that, errors are merely counted and the game goes on.
bool ClientEngine::HandleRenderingErrors() {
    if (!pKernel->GetLastRenderingError()) return false;
    // The count is not reset by a good frame here, so scattered errors add up. The first
    // kMaxRenderingErrors are tolerated and the next one triggers the stop.
    ++iRenderingErrorCount;
    // Once is enough: the configuration is lowered one level per start, and the host hears of the stop once.
    if (iRenderingErrorCount <= kMaxRenderingErrors || bRenderingFailureHandled) return false;
    bRenderingFailureHandled = 1;
    // The lower level goes to the saved configuration, not to the running options: a current level
    // of 2 is saved as 1. At kRenderSoftware there is nothing lower, so nothing is written.
    if (pOptionsManager && pOptionsManager->GetRenderLevel() > GraphicOptions::kRenderSoftware) {
        Config config(true, String());
        config.SetIntValue(String(kRenderLevelKey), s32(pOptionsManager->GetRenderLevel()) - 1);
        config.SetIntValue(String(kForcedFailsafeKey), 1);
        config.Save();
    }
    GameStop(pGame, this);
    return true;
}

// Fills the panel's variables with system facts and current options before its game runs. The
// caller must have checked both the game and its current player.
void ClientEngine::GiveOptionVariables() {
    GamePlayer* user = pGame->GetCurrentPlayer();
    AddString(user, "VyrOption.OS", SystemInfo::GetOSVersion());
    AddString(user, "VyrOption.Language", String(kOptionLanguage));
    AddString(user, "VyrOption.Mode", String(iClientType == kClientTypeAbout ? kModeAbout : kModeOptions));
    if (pKernel->pGFXDevice) AddString(user, "VyrOption.Video", pKernel->pGFXDevice->DetectPrimaryDisplayAdapter());
    AddString(user, "VyrOption.Engine", String(kPlayerVersion));
    AddString(user, "VyrOption.Memory", SystemInfo::GetTotalRAM());
    String processor = SystemInfo::GetProcessorType(0);
    processor.TrimLeft(kProcessorBlanks).TrimRight(kProcessorBlanks);
    AddString(user, "VyrOption.Processor", processor);
    if (pOptionsManager) {
        const OptionsManager& options = *pOptionsManager;
        AddBoolean(user, "VyrOption.FailSafeForced", options.GetForceSoftRender());
        // Script variables hold floats, so enum levels are passed as their numeric values.
        // ReadLevel turns them back into levels when the panel confirms.
        AddNumber(user, kVarAALevel, float(u32(options.GetAALevel())));
        AddNumber(user, kVarPostRELevel, float(u32(options.GetPostRELevel())));
        AddNumber(user, kVarShadowLevel, float(u32(options.GetShadowLevel())));
        AddNumber(user, kVarReflectLevel, float(u32(options.GetReflectLevel())));
        AddNumber(user, kVarRenderType, float(u32(options.GetRenderLevel())));
        AddNumber(user, kVarFullWidth, float(options.GetFullWidth()));
        AddNumber(user, kVarFullHeight, float(options.GetFullHeight()));
        const auto& modes = options.GetDisplayModes();
        // One variable per display mode, numbered from 0: a first mode of 1024 by 768 becomes
        // VyrOption.Res0 with the text "1024x768".
        for (u32 i = 0; i < modes.GetCount(); ++i) {
            String name, size;
            name.Format("VyrOption.Res%i", i);
            size.Format("%ix%i", modes[i].iWidth, modes[i].iHeight);
            AddString(user, name.CStr(), size);
        }
        AddNumber(user, kVarSoundLevel, float(options.GetSoundLevel()));
        AddNumber(user, kVarMusicLevel, float(options.GetMusicLevel()));
        AddBoolean(user, kVarEmptyCacheOnQuit, options.GetEmptyCacheOnQuit());
    }
    // Both requests start false, so ReadOptionVariables does nothing until the panel raises one of
    // them.
    AddBoolean(user, kVarQuitOnOK, false);
    AddBoolean(user, kVarClearCacheNow, false);
}

// Polled every frame while a panel runs. Clearing the cache is an immediate request of its own;
// the settings are read and saved only when the panel confirms.
void ClientEngine::ReadOptionVariables() {
    GamePlayer* user = pGame->GetCurrentPlayer();
    if (!user) return;
    AIVariable* clear = FindVariable(user, kVarClearCacheNow);
    if (clear && clear->GetBooleanValue()) {
        // The flag is lowered before the work, so one request clears the cache once instead of on
        // every frame.
        clear->SetBooleanValue(false);
        pCacheManager->CleanCache(true);
    }
    AIVariable* quit = FindVariable(user, kVarQuitOnOK);
    if (!quit || !quit->GetBooleanValue()) return;
    // Lowered even when there is no options manager to receive the values, so the confirmation is
    // not seen again next frame.
    quit->SetBooleanValue(false);
    if (!pOptionsManager) return;
    OptionsManager& options = *pOptionsManager;
    s32 level = 0;
    if (const AIVariable* v = FindVariable(user, kVarFullWidth))
        options.SetFullWidth(static_cast<EngineCore::u16>(Truncate(v->GetNumberValue())));
    if (const AIVariable* v = FindVariable(user, kVarFullHeight))
        options.SetFullHeight(static_cast<EngineCore::u16>(Truncate(v->GetNumberValue())));
    // A missing variable or a level outside the range leaves the option as it was; the same holds
    // for the four levels that follow.
    if (const AIVariable* v = FindVariable(user, kVarRenderType))
        if (ReadLevel(v, GraphicOptions::kRenderNormal, level))
            options.SetRenderLevel(static_cast<GraphicOptions::eRender>(level));
    if (const AIVariable* v = FindVariable(user, kVarAALevel))
        if (ReadLevel(v, GraphicOptions::kAAFourSamples, level))
            options.SetAALevel(static_cast<GraphicOptions::eAA>(level));
    if (const AIVariable* v = FindVariable(user, kVarShadowLevel))
        if (ReadLevel(v, GraphicOptions::kShadowNone, level))
            options.SetShadowLevel(static_cast<GraphicOptions::eShadow>(level));
    if (const AIVariable* v = FindVariable(user, kVarPostRELevel))
        if (ReadLevel(v, GraphicOptions::kPostRENone, level))
            options.SetPostRELevel(static_cast<GraphicOptions::ePostRE>(level));
    if (const AIVariable* v = FindVariable(user, kVarReflectLevel))
        if (ReadLevel(v, GraphicOptions::kReflectionNone, level))
            options.SetReflectLevel(static_cast<GraphicOptions::eReflection>(level));
    // Volumes have no range check here, unlike the levels above. ApplyAudioOptions treats negative
    // ones as silence.
    if (const AIVariable* v = FindVariable(user, kVarMusicLevel)) options.SetMusicLevel(Truncate(v->GetNumberValue()));
    if (const AIVariable* v = FindVariable(user, kVarSoundLevel)) options.SetSoundLevel(Truncate(v->GetNumberValue()));
    if (const AIVariable* v = FindVariable(user, kVarEmptyCacheOnQuit))
        options.SetEmptyCacheOnQuit(v->GetBooleanValue());
    // Saved once, after all the variables have been taken, so a confirmation is stored as a whole.
    options.SaveRegistryState(String(), true);
}

// Begins a loading cycle, on a restart among others. It only sends the request and sets the state;
// the pack is opened by a later frame.
bool ClientEngine::InitLoading() {
    // Cleared before anything can return, otherwise the next frame would go back into
    // RunStopOrRestart.
    iFrameWork &= ~(kWorkStop | kWorkRestart);
    if (!pKernel) return false;
    // Only these two client types set the flag; for the others the kernel keeps the value it has.
    if (iClientType == kClientTypeStandalone) pKernel->bEmbedded = 0;
    else if (iClientType == kClientTypeEmbedded) pKernel->bEmbedded = 1;
    // Without a loading pack the client goes straight to waiting for the main pack. RunBusyFrame
    // does not query the cache there until a main pack address is set.
    if (sLoadingPackURL.IsEmpty()) {
        Log::Message(kLogCategoryPacks, "No Loading Pack");
        SetState(kStateMainPackAwaited);
        return true;
    }
    if (pCacheManager && pNetworkManager) {
        // The root address is settled before BuildValidUrl prepares the request.
        pNetworkManager->SetHTTPRootURLIfEmpty(sLoadingPackURL);
        pCacheManager->SendFileRequest(sLoadingPackURL, pNetworkManager->BuildValidUrl(sLoadingPackURL, String()),
                                       String(), String(), nullptr, nullptr, nullptr, false);
    }
    SetState(kStateLoadingPackAsked);
    return true;
}

// Opens a downloaded pack and makes its game current. Graphics, input and sound are brought up on
// the way if they are not initialised yet, so the second pack reuses what the first one set up. On
// false the callers stop the client.
bool ClientEngine::LoadPackFile(const String& url) {
    Log::MessageF(kLogCategoryPacks, "Loading %s", url.CStr());
    if (pNetworkManager) pNetworkManager->SetHTTPRootURLIfEmpty(sLoadingPackURL);

    EngineCore::GFXDevice* device = pKernel->pGFXDevice;
    // A kernel without a graphics device is allowed and the pack still loads. A device that exists
    // but cannot be initialised makes the load fail.
    if (device && !device->IsInitialized()) {
        if (!InitGraphics(pGraphicContainer)) {
            const String text =
                LocalizationOptions::GetTranslationFor(String(kErrorCategory), String(kCannotCreateDevice));
            Log::ErrorF(kLogCategoryGraphics, "%s[HTTP]VENDOR=%s", text.CStr(),
                        device->DetectPrimaryDisplayAdapter().CStr());
            return false;
        }
        // Must follow InitGraphics, which creates the device windowed: this call makes the switch
        // to full screen if the options ask for it.
        ApplyGraphicsOptions();
    }

    if (INPDevice* input = pKernel->pINPDevice) {
        if (!input->IsInitialized()) input->Init();
        EngineCore::GFXRenderTarget* target = pKernel->pMainRenderTarget;
        // The host's input container comes first, then the window of the main render target, then
        // none. That target is set by _InitGraphics, so graphics has to come before input.
        input->SetWindow(pInputContainer ? pInputContainer : target ? target->pWindow : nullptr);
        input->EnableMouseHandling();
        input->EnableKeyboardHandling();
        input->EnableJoypadHandling();
    }

    if (pKernel->pSNDDevice && !pKernel->pSNDDevice->IsInitialized()) {
        pKernel->pSNDDevice->Init();
        // Levels are pushed once, right after the device is initialised; later packs do not repeat
        // it.
        ApplyAudioOptions();
    }

    // Without a cache manager the address itself is used as the file path, with no header to skip.
    const String localPath = pCacheManager ? pCacheManager->GetCacheFileLocalPath(url) : url;
    const u32 headerSize = pCacheManager ? pCacheManager->GetCacheFileHeaderSize(url) : 0;
    // Starts as the games folder and is passed to LoadPakFile by address; GetGame below then uses
    // what it holds to find the game.
    String gameName = pKernel->pGameFactory ? pKernel->pGameFactory->GetGamesFolder() : String();
    PakFile* pack = new (std::nothrow) PakFile;
    // The steps short-circuit, so a failed allocation or an unreadable pack is never given to the
    // file manager. Only a pack it accepted is kept.
    if (pack && pack->LoadPakFile(localPath, false, &gameName, String(kGameExtension), headerSize) &&
        pKernel->GetFileManager() && pKernel->GetFileManager()->AddPakFile(pack)) {
        Log::MessageF(kLogCategoryPacks, "%s loaded", url.CStr());
        pack->SetUsePakSystem(true);
    } else {
        // A pack that cannot be opened is a game that cannot be loaded: an error of the application, which a
        // host reads as a failed game.
        Log::ErrorF(kLogCategoryApplication, "%s failed to load", url.CStr());
        // The file manager did not take the pack, so it is still owned here. Deleting null is
        // harmless when the allocation itself failed.
        delete pack;
        // Without this RunBusyFrame would still find a game to run after the failed load.
        SetGame(nullptr);
        if (pGameManager) pGameManager->InitGame(nullptr, String());
        return false;
    }

    SetGame(pKernel->pGameFactory ? pKernel->pGameFactory->GetGame(gameName) : nullptr);
    if (!pGame) {
        const String text =
            LocalizationOptions::GetTranslationFor(String(kErrorCategory), String(kCannotLoadApplication));
        Log::ErrorF(kLogCategoryApplication, "%s : %s", text.CStr(), gameName.CStr());
        return false;
    }

    // The callbacks are static functions, so the engine travels as the user pointer and each
    // callback casts it back.
    pGame->SetOptionCallback(GameSetOption, this);
    pGame->SetPackPath(localPath);
    // The game is told of overlay movies only when the host supplied the matching callback;
    // otherwise null is registered.
    pGame->SetPlayOverlayExternalMovieCallback(pPlayOverlayMovieCallback ? GamePlayOverlayMovie : nullptr, this);
    pGame->SetStopOverlayExternalMovieCallback(pStopOverlayMovieCallback ? GameStopOverlayMovie : nullptr, this);

    // The loading pack's game keeps the root cache folder: only the data pack has a folder of its own.
    const String gameURL = iState == kStateLoadingPackAsked ? String() : url;
    if (pCacheManager) pCacheManager->InitGame(gameURL);
    ApplyCacheOptions();
    pGame->SetStopCallback(GameStop, this);
    // The game manager receives the game last, once its options, paths and callbacks are in place.
    if (pGameManager) pGameManager->InitGame(pGame, gameURL);
    return true;
}

// Takes the game down and returns cache, manager, addresses and buffers to their state without a
// game. It also works when no game is loaded.
bool ClientEngine::CloseGame(bool restarting) {
    // Done before the game is stopped: GameStop ignores stops outside kStateMainGame, so closing
    // from here does not notify the host or open the quit address.
    SetState(kStateNone);
    Game* game = pGame;
    // The engine lets go of the game first and finishes with the local pointer, so code that runs
    // during the reset no longer finds it in pGame.
    SetGame(nullptr);
    if (pGameManager) pGameManager->Reset(restarting);
    if (game) {
        if (game->IsRunning()) game->Stop();
        // Release gives up only this reference, so the game may live on. Its overlay callbacks are
        // removed first so that it no longer calls into this engine through them.
        game->SetPlayOverlayExternalMovieCallback(nullptr, nullptr);
        game->SetStopOverlayExternalMovieCallback(nullptr, nullptr);
        game->Release();
    }
    // An empty name returns the cache to its root folder, as for a loading pack.
    if (pCacheManager) pCacheManager->InitGame(String());
    if (pGameManager) pGameManager->InitGame(nullptr, String());
    SetMainPackURL(String());
    sConfigurationURI.Empty();
    // These buffers are shared statics, not members, so they would keep the last game's data and
    // memory. They are emptied first, then their spare memory is given back.
    MessageBuilder::oProcessCommandBuffer.SetDataSize(0);
    MessageBuilder::oProcessCommandBuffer.FreeExtra();
    MessageBuilder::oProcessBuffer.SetDataSize(0);
    MessageBuilder::oProcessBuffer.FreeExtra();
    return true;
}

// Callback through which the main pack is named. It only records the address and the state; the
// next frames wait for the download and load it, so the calling game is not torn down during its
// own call.
bool ClientEngine::KernelPackLaunch(const String& pack, const String& configuration, void* user) {
    ClientEngine* engine = static_cast<ClientEngine*>(user);
    if (!engine) return false;
    engine->SetMainPackURL(pack);
    // The word "none" stands for no configuration and becomes an empty address, which
    // RunConfigurationState skips.
    engine->sConfigurationURI = configuration == "none" ? String() : configuration;
    engine->SetState(kStateMainPackAwaited);
    return true;
}

// Follows the options a game sets. Full screen goes through the engine, so the display switches at
// once; rotation and full-screen size are only stored in the options here.
void ClientEngine::GameSetOption(Game*, u32 option, u32 value, void* user) {
    ClientEngine* engine = static_cast<ClientEngine*>(user);
    if (!engine || option > kLastClientOption) return;
    OptionsManager* options = engine->pOptionsManager;
    switch (option) {
        case kOptionFullscreen: engine->SetFullScreenState(value != 0); break;
        case kOptionNetworkStreams:
            if (engine->pNetworkManager && engine->pNetworkManager->GetHTTPConnectionManager())
                engine->pNetworkManager->GetHTTPConnectionManager()->SetDownloadChannelCount(
                    static_cast<EngineCore::s16>(value));
            break;
        case kOptionViewportRotation:
            if (options) options->SetViewportRotation(s32(value));
            break;
        case kOptionFullscreenWidth:
            if (options) options->SetFullWidth(static_cast<EngineCore::u16>(value));
            break;
        case kOptionFullscreenHeight:
            if (options) options->SetFullHeight(static_cast<EngineCore::u16>(value));
            break;
        // Numbers within the range but without a case, such as 1 or 11, are ignored.
        default: break;
    }
}

// Reports the end of the main game to the host. In any other state it does nothing, so the loading
// game's end and CloseGame do not count as a stop.
void ClientEngine::GameStop(Game*, void* user) {
    ClientEngine* engine = static_cast<ClientEngine*>(user);
    if (!engine || engine->iState != kStateMainGame) return;
    // Full screen is left first, so the quit page and the host's own reaction appear with the
    // display back in its window.
    engine->SetFullScreenState(false);
    NetworkManager* network = engine->pNetworkManager;
    if (network && network->GetHTTPConnectionManager() && !engine->sQuitURL.IsEmpty())
        network->GetHTTPConnectionManager()->OpenURL(engine->sQuitURL, String("_self"));
    // The host is told even when there was no quit address or no connection to open it with.
    engine->CastClientStopCallback();
}

// The result is the host's answer, and false when there is no engine to ask.
bool ClientEngine::GamePlayOverlayMovie(Game*, const String& movie, void* user) {
    ClientEngine* engine = static_cast<ClientEngine*>(user);
    return engine && engine->CastClientPlayOverlayMovie(movie.CStr());
}

void ClientEngine::GameStopOverlayMovie(Game*, void* user) {
    if (ClientEngine* engine = static_cast<ClientEngine*>(user)) engine->CastClientStopOverlayMovie();
}

}  // namespace ClientCore
}  // namespace Veltane
