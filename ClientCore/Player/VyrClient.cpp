/*
 * Turns the flat functions a host calls into calls on one client engine, held in the process-wide
 * pointer pClientEngine. VyrClient_Init fills that pointer, VyrClient_Shutdown clears it, and
 * calls that need the engine start from it and give up at the first missing link. Games are
 * reached by two roads: pause, stop and overlay movie calls take the kernel's first game, while
 * HUD, event and keyboard calls take the game manager's game. Pixel maps travel as untyped
 * handles, looked up once by name and then passed back for each lock, read or write.
 */
#include "ClientCore/Player/VyrClient.h"

#include <new>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using Veltane::ClientCore::ClientEngine;
using Veltane::ClientCore::GameManager;
using Veltane::ClientCore::NetworkManager;
using Veltane::ClientCore::OptionsManager;
using Veltane::EngineCore::Game;
using Veltane::EngineCore::GamePlayer;
using Veltane::EngineCore::HUDElement;
using Veltane::EngineCore::HUDTree;
using Veltane::EngineCore::GFXColor;
using Veltane::EngineCore::GFXPixelMap;
using Veltane::ClientCore::GraphicOptions;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::Log;
using Veltane::EngineCore::Memory;
using Veltane::EngineCore::Resource;
using Veltane::EngineCore::String;
using Veltane::EngineCore::entityDefault;

namespace {

ClientEngine* pClientEngine = nullptr;

const char kSchemeSeparator[] = "://";
const char kFileScheme[] = "file://";
const char kNoConfiguration[] = "none";
// VyrClient_LoadPack glues these pieces together in the order head, pack variable, configuration
// variable, tail. Each variable head needs its own kVariableTail, or the XML no longer closes.
const char kStartUpHead[] = "<VyrStartUp><VE i=\"0\" n=\"Startup\">";
const char kPackURIHead[] = "<V t=\"2\" n=\"VyrStartUpOptions.PackURI\">";
const char kConfigURIHead[] = "<V t=\"2\" n=\"VyrStartUpOptions.ConfigURI\">";
const char kVariableTail[] = "</V>";
const char kStartUpTail[] = "</VE></VyrStartUp>";

// The URI as the loading game reads it: kept when it names a scheme, else a local file; escaped for XML.
String StartUpURI(const char* uri) {
    String text(uri);
    if (text.FindFirst(kSchemeSeparator, 0, String::kNotFound, true, false) == String::kNotFound)
        text = String(kFileScheme) + text;
    // Escaping comes last so that it covers the whole URI; a raw & or < would break the document
    // the URI is pasted into.
    entityDefault.Entity2Ref(text, &text);
    return text;
}

// The first game the kernel knows, or null; only games of a started kernel count.
Game* GetFirstGame() {
    Kernel* kernel = Kernel::GetInstance();
    // The tests run from left to right: the factory is not touched before the kernel is
    // initialized, and index 0 is read only once the count is known to be above zero.
    if (!kernel->bInitialized || !kernel->pGameFactory || kernel->pGameFactory->GetGameCount() == 0) return nullptr;
    return kernel->pGameFactory->GetGameAt(0);
}

GameManager* GetGameManager() { return pClientEngine ? pClientEngine->GetGameManager() : nullptr; }

OptionsManager* GetOptionsManager() { return pClientEngine ? pClientEngine->GetOptionsManager() : nullptr; }

// A level beyond the last its options know names no level at all: it is refused, with a warning.
bool IsLevel(uint32_t code, uint32_t value, uint32_t last) {
    // The bound is inclusive, and the test is made on the unsigned value before any cast to an
    // enum. With a last level of 3, 3 passes and 4 is refused, and so is a host's -1, which
    // arrives as 4294967295.
    if (value <= last) return true;
    Log::WarningF(0, "Option 0x%x : no level %u", code, value);
    return false;
}

// A handle carries no type, so the cast is right only for a pointer that came from
// VyrClient_GetPixelMapHandle. Callers test for null first.
GFXPixelMap* AsPixelMap(void* handle) { return static_cast<GFXPixelMap*>(handle); }

// The HUD of the current user of the game the game manager runs; null without engine, game or user.
HUDTree* GetCurrentUserHUDTree() {
    GameManager* manager = GetGameManager();
    Game* game = manager ? manager->GetGame() : nullptr;
    GamePlayer* user = game ? game->GetCurrentPlayer() : nullptr;
    return user ? user->GetHUDTree() : nullptr;
}

// The current user's focused element when it is an edit box: the only element a virtual keyboard types into.
HUDElement* GetFocusedEdit() {
    const HUDTree* tree = GetCurrentUserHUDTree();
    // The focus is looked up on each call and not remembered, so a change of focus between two
    // keyboard calls redirects or ends the typing.
    HUDElement* focused = tree ? tree->GetFocusedElement() : nullptr;
    return focused && focused->iType == HUDElement::kTypeEdit ? focused : nullptr;
}

}  // namespace

bool VyrClient_Init(const char* workPath) {
    // One engine per process: a second one would share and then shut down the first one's kernel.
    if (pClientEngine) return false;
    // Alloc stores the new engine straight into the global, so the other functions can see it
    // before Init has run. It stays there whatever Init answers, until VyrClient_Shutdown removes
    // it.
    if (!Memory::Alloc(pClientEngine, true, __FILE__, __LINE__, 0)) return false;
    pClientEngine->SetWorkPath(workPath);
    return pClientEngine->Init();
}

// Called once a millisecond for the life of the player, idle most of it: the idle path is kept within one cache
// line.
[[gnu::aligned(64)]] int32_t VyrClient_RunOneFrame() { return pClientEngine ? pClientEngine->RunOneFrame() : 0; }

bool VyrClient_Stopped() {
    if (!pClientEngine) return false;
    // The engine's own wish needs no game and is asked first. With no game yet the answer is
    // false, so a host loop does not end before the first game exists.
    if (pClientEngine->WantStop()) return true;
    Game* game = GetFirstGame();
    return game && !game->IsRunning();
}

void VyrClient_Shutdown() {
    ClientEngine* engine = pClientEngine;
    // The global is cleared before the engine stops, so a call that comes back into these
    // functions during Stop finds no engine instead of one half torn down. The local pointer keeps
    // it for Stop and then Free.
    pClientEngine = nullptr;
    if (!engine) return;
    engine->Stop();
    Memory::Free(engine);
}

void VyrClient_LoadPack(const char* loadingPack, const char* dataPack, const char* configuration) {
    if (!pClientEngine) return;
    pClientEngine->SetLoadingData(String(loadingPack));
    // Without a data pack only the loading pack changes; a start-up document set earlier is not
    // replaced.
    if (!dataPack) return;
    String xml(kStartUpHead);
    xml += kPackURIHead;
    xml += StartUpURI(dataPack);
    xml += kVariableTail;
    xml += kConfigURIHead;
    xml += configuration ? StartUpURI(configuration) : String(kNoConfiguration);
    xml += kVariableTail;
    xml += kStartUpTail;
    pClientEngine->SetStartUpEnv(xml);
}

void VyrClient_DisplayOption(const char* pack) {
    if (!pClientEngine) return;
    pClientEngine->SetClientType(ClientEngine::kClientTypeOptions);
    pClientEngine->SetLoadingData(String(pack));
}

void VyrClient_DisplayAbout(const char* pack) {
    if (!pClientEngine) return;
    pClientEngine->SetClientType(ClientEngine::kClientTypeAbout);
    pClientEngine->SetLoadingData(String(pack));
}

void VyrClient_SetClientType(int32_t clientType) {
    if (pClientEngine) pClientEngine->SetClientType(clientType);
}

void VyrClient_Pause(bool pause) {
    if (!pClientEngine) return;
    // The game is looked up at the moment of the call, so a pause asked before a game exists is
    // dropped and not kept for later.
    Game* game = GetFirstGame();
    if (!game) return;
    if (pause) game->Pause();
    else game->Run();
}

void VyrClient_SetGraphicContainer(void* container, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The host gives left, top, right, bottom, but the engine takes top, left, bottom, right. All
    // four are int32_t, so the compiler would not notice a wrong order.
    if (pClientEngine) pClientEngine->SetGraphicContainer(container, top, left, bottom, right);
}

void VyrClient_SetInputContainer(void* container, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (pClientEngine) pClientEngine->SetInputContainer(container, top, left, bottom, right);
}

void VyrClient_SetFullscreen(bool fullScreen) {
    if (pClientEngine) pClientEngine->SetFullScreenState(fullScreen);
}

bool VyrClient_IsFullScreen() {
    if (!pClientEngine) return false;
    // The state comes from the graphics device and not from the last VyrClient_SetFullscreen, so
    // it can differ from what was asked.
    Kernel* kernel = pClientEngine->GetCoreKernel();
    return kernel && kernel->pGFXDevice && kernel->pGFXDevice->GetFullScreenState();
}

void VyrClient_SetOption(uint32_t code, uint32_t value) {
    OptionsManager* options = GetOptionsManager();
    if (!options) return;
    switch (code) {
        // Positions keep the low 16 bits as a signed number: 0xFFFFFFF6 becomes -10. Sizes are
        // unsigned, so a width of 65537 would become 1.
        case kVyrClientOptionPosX: options->SetPosX(static_cast<int16_t>(value)); break;
        case kVyrClientOptionPosY: options->SetPosY(static_cast<int16_t>(value)); break;
        case kVyrClientOptionWidth: options->SetWidth(static_cast<uint16_t>(value)); break;
        case kVyrClientOptionHeight: options->SetHeight(static_cast<uint16_t>(value)); break;
        case kVyrClientOptionAllowFullScreen: options->SetAllowFullScreen(value != 0); break;
        case kVyrClientOptionForceFailsafe: options->SetForceFailsafe(value != 0); break;
        case kVyrClientOptionAppAALevel: options->SetAppAALevel(static_cast<int16_t>(value)); break;
        // The three options from here on are enums and pass through IsLevel before the cast; a
        // refused value leaves the former level in place.
        case kVyrClientOptionAppShadowLevel:
            if (IsLevel(code, value, GraphicOptions::kShadowNone))
                options->SetAppShadowLevel(static_cast<GraphicOptions::eShadow>(value));
            break;
        case kVyrClientOptionAppPostRELevel:
            if (IsLevel(code, value, GraphicOptions::kPostRENone))
                options->SetAppPostRELevel(static_cast<GraphicOptions::ePostRE>(value));
            break;
        case kVyrClientOptionAppReflectLevel:
            if (IsLevel(code, value, GraphicOptions::kReflectionNone))
                options->SetAppReflectLevel(static_cast<GraphicOptions::eReflection>(value));
            break;
        default: break;
    }
}

void VyrClient_SetOpenURLCallback(VyrClient_OpenURLCallback callback, void* user) {
    // The callback goes straight to the connection manager and nothing is kept here, so one given
    // before VyrClient_Init is lost and must be given again.
    NetworkManager* network = pClientEngine ? pClientEngine->GetNetworkManager() : nullptr;
    if (network && network->GetHTTPConnectionManager())
        network->GetHTTPConnectionManager()->SetHTTPOpenUrlTargetCallbackEx(callback, user);
}

void VyrClient_SetWakeUpConnectionCallback(VyrClient_WakeUpConnectionCallback callback, void* user) {
    NetworkManager* network = pClientEngine ? pClientEngine->GetNetworkManager() : nullptr;
    if (network) network->SetNetwork_WakeUpConnectionCallback(callback, user);
}

void VyrClient_SetPlayOverlayMovieCallback(VyrClient_PlayOverlayMovieCallback callback, void* user) {
    if (pClientEngine) pClientEngine->SetClientPlayOverlayMovieCallback(callback, user);
}

void VyrClient_SetStopOverlayMovieCallback(VyrClient_StopOverlayMovieCallback callback, void* user) {
    if (pClientEngine) pClientEngine->SetClientStopOverlayMovieCallback(callback, user);
}

void VyrClient_SetLogCallbacks(VyrClient_LogCallback message, VyrClient_LogCallback warning,
                               VyrClient_LogCallback error) {
    // These go to the log itself, so a host can install them before VyrClient_Init and receive
    // what the start-up reports.
    Log::SetMessageCallback(message);
    Log::SetWarningCallback(warning);
    Log::SetErrorCallback(error);
}

bool VyrClient_CallHUDAction(const char* action, uint16_t count, const char** arguments) {
    GameManager* manager = GetGameManager();
    return manager && manager->CallHUDAction(action, count, arguments);
}

bool VyrClient_InstallCurrentUserEventHook(const char* model, const char* handler,
                                           VyrClient_EventHookCallback callback, void* user) {
    GameManager* manager = GetGameManager();
    return manager && manager->InstallCurrentUserEventHook(model, handler, callback, user);
}

void VyrClient_UninstallCurrentUserEventHook(const char* model, const char* handler) {
    if (GameManager* manager = GetGameManager()) manager->RemoveCurrentUserEventHook(model, handler);
}

bool VyrClient_SendEventToCurrentUser(const char* model, const char* handler, uint8_t count,
                                      const void* arguments) {
    GameManager* manager = GetGameManager();
    return manager && manager->AddAIMetaMessage(model, handler, count, arguments);
}

void VyrClient_OnOverlayMovieStopped() {
    if (!pClientEngine) return;
    if (Game* game = GetFirstGame()) game->StopOverlayMovie();
}

void* VyrClient_GetPixelMapHandle(const char* name) {
    if (!pClientEngine || !name) return nullptr;
    Kernel* kernel = pClientEngine->GetCoreKernel();
    if (!kernel || !kernel->pResourceFactory) return nullptr;
    const String resourceName(name);
    // The search comes first, so a name it does not find answers null without reaching
    // GetResource.
    if (!kernel->pResourceFactory->SearchResource(Resource::kTypePixelMap, resourceName)) return nullptr;
    return kernel->pResourceFactory->GetResource(Resource::kTypePixelMap, resourceName);
}

bool VyrClient_LockPixelMap(void* handle) { return handle && AsPixelMap(handle)->Lock(); }

uint16_t VyrClient_GetPixelMapWidth(void* handle) { return handle ? AsPixelMap(handle)->GetWidth() : 0; }

uint16_t VyrClient_GetPixelMapHeight(void* handle) { return handle ? AsPixelMap(handle)->GetHeight() : 0; }

void VyrClient_GetPixelMapPixel(void* handle, uint16_t x, uint16_t y, uint8_t* red, uint8_t* green, uint8_t* blue,
                                uint8_t* alpha) {
    GFXColor colour = 0;
    // A failed read returns before any output is written, so a caller that needs a known value
    // must preset its variables.
    if (!handle || !AsPixelMap(handle)->GetPixel(x, y, colour)) return;
    // Red sits in the top byte and alpha in the lowest: 0x11223344 gives 0x11, 0x22, 0x33 and
    // 0x44. A null output skips that channel.
    if (red) *red = uint8_t(colour >> 24);
    if (green) *green = uint8_t(colour >> 16);
    if (blue) *blue = uint8_t(colour >> 8);
    if (alpha) *alpha = uint8_t(colour);
}

void VyrClient_SetPixelMapPixel(void* handle, uint16_t x, uint16_t y, uint8_t red, uint8_t green, uint8_t blue,
                                uint8_t alpha) {
    if (handle) AsPixelMap(handle)->SetPixel(x, y, Veltane::EngineCore::MakeGFXColor(red, green, blue, alpha));
}

void VyrClient_UnlockPixelMap(void* handle) {
    if (handle) AsPixelMap(handle)->Unlock();
}

bool VyrClient_IsVirtualKeyboardNeeded() {
    const HUDTree* tree = GetCurrentUserHUDTree();
    return tree && tree->IsVirtualKeyboardNeeded();
}

void VyrClient_OnVirtualKeyboardTextChanged(const char* text) {
    if (HUDElement* edit = GetFocusedEdit()) edit->EditSetText(String(text));
}

void VyrClient_OnVirtualKeyboardValidate() {
    // Once the focus is gone GetFocusedEdit finds nothing, so a host that wants the typed text
    // must fetch it before this call.
    if (HUDTree* tree = GetCurrentUserHUDTree()) tree->SetFocusedElement(nullptr);
}

const char* VyrClient_GetVirtualKeyboardText() {
    const HUDElement* edit = GetFocusedEdit();
    // The pointer leads into the element's own string, so the host must copy the text to keep it
    // beyond the next change.
    return edit ? edit->oText.CStr() : "";
}

void VyrClient_iPhone_OnMouseMoved(float, float) {}

void VyrClient_iPhone_OnMouseButtonPressed() {}

void VyrClient_iPhone_OnMouseButtonReleased() {}

void VyrClient_iPhone_OnDeviceMoved(float, float, float) {}

void VyrClient_iPhone_OnTouchesChanged(int32_t, const float*) {}

bool VyrClient_iPhone_IsMultiTouchEnabled() { return false; }
