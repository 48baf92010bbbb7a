// The client's display: the host's windows, the graphics device in a window
// or full screen, viewport rotation, the options pushed into the devices and
// managers, the system cursor and the context menu.
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemCursor.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::GFXDevice;
using EngineCore::GFXRenderTarget;
using EngineCore::HUDTree;
using EngineCore::INPDevice;
using EngineCore::s16;
using EngineCore::u16;
using EngineCore::u8;

namespace {

// The viewport angle, in degrees, of each rotation code.
const s16 kRotationAngles[] = {0, -90, 180, 90};
// Derived from the table so that the range check in RotateDevices follows it: four angles give the
// valid codes 0 to 3.
const s32 kRotationCodeCount = s32(sizeof(kRotationAngles) / sizeof(kRotationAngles[0]));
// Multisample counts asked of the device for the two anti-aliasing levels that ask for any.
const u8 kTwoSamples = 2;
const u8 kFourSamples = 4;
// Forced software rendering keeps full screen at the second listed size once the first listed is above this.
const u16 kSoftwareFullWidthLimit = 640;
// Levels are percentages.
const float kLevelScale = 0.01f;

// A missing kernel, a missing device and a device not yet initialised all come back as null, so
// callers need a single test before they touch the device.
GFXDevice* InitialisedDevice(EngineCore::Kernel* kernel) {
    GFXDevice* device = kernel ? kernel->pGFXDevice : nullptr;
    return device && device->IsInitialized() ? device : nullptr;
}

INPDevice* InitialisedInput(EngineCore::Kernel* kernel) {
    INPDevice* input = kernel ? kernel->pINPDevice : nullptr;
    return input && input->IsInitialized() ? input : nullptr;
}

// Sets the input device's rectangle from top, left, bottom and right.
void SetInputRect(INPDevice* input, s32 top, s32 left, s32 bottom, s32 right) {
    // The device takes a position and a size, not edges: top 10, left 20, bottom 110, right 220
    // become x 20, y 10, width 200, height 100. The unsigned casts expect bottom and right to be
    // no smaller than top and left.
    input->SetWindowRect(u16(left), u16(top), u16(right - left), u16(bottom - top));
}

}  // namespace

// Records the window rectangle in the options in every case, but touches the live render target
// only when the container is the one already known. A new container is just remembered:
// InitGraphics receives it when LoadPackFile first initialises the device.
void ClientEngine::SetGraphicContainer(void* container, s32 top, s32 left, s32 bottom, s32 right) {
    if (!pOptionsManager) return;
    OptionsManager& options = *pOptionsManager;
    // The old rectangle has to be read before the setters replace it. The comparison further down
    // uses what the options hold afterwards, not the raw arguments, so a call that changes nothing
    // does not resize the target.
    const s32 oldX = options.GetPosX(), oldY = options.GetPosY();
    const u16 oldWidth = options.GetWidth(), oldHeight = options.GetHeight();
    options.SetPosX(static_cast<s16>(left));
    options.SetPosY(static_cast<s16>(top));
    options.SetWidth(static_cast<u16>(right - left));
    options.SetHeight(static_cast<u16>(bottom - top));
    if (container != pGraphicContainer) {
        pGraphicContainer = container;
        return;
    }
    GFXDevice* device = InitialisedDevice(pKernel);
    GFXRenderTarget* target = device ? device->pDefaultRenderTarget : nullptr;
    // In full screen the target is left alone. The new rectangle waits in the options, and
    // LeaveFullScreen applies it on the way back to a window.
    if (!target || options.GetFullScreenState()) return;
    if (oldX == options.GetPosX() && oldY == options.GetPosY() && oldWidth == options.GetWidth() &&
        oldHeight == options.GetHeight())
        return;
    target->Reposition(u16(options.GetPosX()), u16(options.GetPosY()));
    target->Resize(options.GetWidth(), options.GetHeight());
}

// Attaches input to the host's window at once when windowed and the input device is ready.
// Otherwise only the container and the rectangle are kept, for LoadPackFile, InitGraphics and
// LeaveFullScreen to use later.
void ClientEngine::SetInputContainer(void* container, s32 top, s32 left, s32 bottom, s32 right) {
    if (!pOptionsManager) return;
    pInputContainer = container;
    const bool fullScreen = InitialisedDevice(pKernel) && pOptionsManager->GetFullScreenState();
    INPDevice* input = InitialisedInput(pKernel);
    if (!fullScreen && input) {
        input->SetWindow(container);
        SetInputRect(input, top, left, bottom, right);
        input->EnableMouseHandling();
        input->EnableKeyboardHandling();
        input->EnableJoypadHandling();
    }
    // Stored even in full screen, where the device was not given them: LeaveFullScreen needs the
    // latest windowed rectangle to restore the input area.
    iInputTop = top;
    iInputLeft = left;
    iInputBottom = bottom;
    iInputRight = right;
}

// Before the device is initialised only the option changes; LoadPackFile calls
// ApplyGraphicsOptions after creating the device, and that makes the switch. Afterwards the
// display is switched here, and only on a real change.
void ClientEngine::SetFullScreenState(bool fullScreen) {
    if (!pOptionsManager) return;
    if (!InitialisedDevice(pKernel)) {
        pOptionsManager->SetFullScreenState(fullScreen);
        return;
    }
    const bool before = pOptionsManager->GetFullScreenState();
    pOptionsManager->SetFullScreenState(fullScreen);
    // The state is read back instead of trusting the argument, so the display follows what the
    // options manager actually kept.
    const bool now = pOptionsManager->GetFullScreenState();
    if (now == before) return;
    if (now) EnterFullScreen();
    else LeaveFullScreen();
}

// Toggles from the device's own state, not from the option, so the result is the opposite of what
// is on screen even if the two had drifted apart.
void ClientEngine::ChangeFullScreenState() {
    GFXDevice* device = InitialisedDevice(pKernel);
    if (!device || !pOptionsManager) return;
    const bool deviceState = device->GetFullScreenState();
    pOptionsManager->SetFullScreenState(!deviceState);
    const bool now = pOptionsManager->GetFullScreenState();
    if (now == deviceState) return;
    if (now) EnterFullScreen();
    else LeaveFullScreen();
}

// Switches device and input without changing the option, which callers set beforehand. They must
// also have checked pOptionsManager, as it is used here without a test.
void ClientEngine::EnterFullScreen() {
    GFXDevice* device = InitialisedDevice(pKernel);
    if (!device) return;
    device->SwitchToFullScreen(pOptionsManager->GetFullWidth(), pOptionsManager->GetFullHeight());
    if (INPDevice* input = pKernel->pINPDevice) {
        // The windowed input rectangle is not lost by this: it stays in iInputTop and its
        // siblings, from which LeaveFullScreen restores it.
        input->SetWindowRect(0, 0, 0, 0);
        input->SetFocus(true);
    }
}

// The reverse of EnterFullScreen: the device goes back to a window first, then the input rectangle
// and the render target's place and size are restored from the values kept while full screen was
// on.
void ClientEngine::LeaveFullScreen() {
    GFXDevice* device = InitialisedDevice(pKernel);
    if (!device) return;
    device->SwitchToWindowed();
    if (INPDevice* input = pKernel->pINPDevice) SetInputRect(input, iInputTop, iInputLeft, iInputBottom, iInputRight);
    if (GFXRenderTarget* target = device->pDefaultRenderTarget) {
        target->Reposition(u16(pOptionsManager->GetPosX()), u16(pOptionsManager->GetPosY()));
        target->Resize(pOptionsManager->GetWidth(), pOptionsManager->GetHeight());
    }
}

// The option is stored whatever the device's state. With no initialised device nothing is turned
// yet, and _InitGraphics applies the stored rotation once the device exists.
void ClientEngine::SetViewportRotation(s32 rotation) {
    if (!pOptionsManager) return;
    const s32 before = pOptionsManager->GetViewportRotation();
    pOptionsManager->SetViewportRotation(rotation);
    if (InitialisedDevice(pKernel) && rotation != before) RotateDevices(rotation, true);
}

// Translates a rotation code into an angle, so code 1 gives -90 and code 3 gives 90. A code
// outside the table is ignored and the devices keep their previous angle. The kernel must exist:
// it is not tested here.
void ClientEngine::RotateDevices(s32 rotation, bool withInput) {
    if (rotation < 0 || rotation >= kRotationCodeCount) return;
    const s16 angle = kRotationAngles[rotation];
    if (pKernel->pGFXDevice) pKernel->pGFXDevice->oInputDatas.iViewportRotation = angle;
    if (withInput && pKernel->pINPDevice) pKernel->pINPDevice->SetViewportRotation(angle);
}

GFXDevice* ClientEngine::InitGraphics(void* container) {
    if (!pOptionsManager || !pKernel) return nullptr;
    const OptionsManager& options = *pOptionsManager;
    INPDevice* input = pKernel->pINPDevice;
    const GraphicOptions::eAA aa = static_cast<GraphicOptions::eAA>(options.GetAppAALevel());
    if (options.GetFullScreenState()) {
        if (input) {
            input->SetWindowRect(0, 0, 0, 0);
            input->SetFocus(true);
        }
        // The full-screen argument is false even on this path: the device starts windowed at the
        // full-screen size. ApplyGraphicsOptions, called next by LoadPackFile, sees that option
        // and device disagree and performs the switch.
        return _InitGraphics(0, 0, options.GetFullWidth(), options.GetFullHeight(), false, aa,
                             options.GetAppShadowLevel(), options.GetAppPostRELevel(), container);
    }
    if (input) SetInputRect(input, iInputTop, iInputLeft, iInputBottom, iInputRight);
    return _InitGraphics(static_cast<s16>(options.GetPosX()), static_cast<s16>(options.GetPosY()),
                         options.GetWidth(), options.GetHeight(), false, aa, options.GetAppShadowLevel(),
                         options.GetAppPostRELevel(), container);
}

// Creates the device once. If it is already initialised it is only reset and returned, and none of
// the arguments are used. Null means that the kernel, device or options are missing, or that Init
// failed.
GFXDevice* ClientEngine::_InitGraphics(s16 x, s16 y, u16 width, u16 height, bool fullScreen, GraphicOptions::eAA aa,
                                       GraphicOptions::eShadow shadow, GraphicOptions::ePostRE postRE,
                                       void* container) {
    GFXDevice* device = pKernel ? pKernel->pGFXDevice : nullptr;
    if (!device || !pOptionsManager) return nullptr;
    if (device->IsInitialized()) {
        device->Reset();
        return device;
    }
    OptionsManager& options = *pOptionsManager;
    device->oInputDatas.cClearColor = options.GetClearColor();
    const u8 samples = aa == GraphicOptions::kAATwoSamples    ? kTwoSamples
                       : aa == GraphicOptions::kAAFourSamples ? kFourSamples
                                                              : 0;
    const GraphicOptions::eRender level = options.GetRenderLevel();
    if (!device->Init(u16(x), u16(y), width, height, fullScreen, true, samples, postRE == GraphicOptions::kPostRENoChoice,
                      container, level == GraphicOptions::kRenderFailsafe, level == GraphicOptions::kRenderSoftware))
        return nullptr;

    // Marks software rendering as forced only when the device's capabilities call for it and the
    // user did not choose it, so that a deliberate choice is not reported as a fallback.
    options.SetForceSoftRender(!device->oCaps.bNotLowRenderLevel && level != GraphicOptions::kRenderSoftware);
    const auto& modes = options.GetDisplayModes();
    // The test is on the chosen full-screen width: with 1024 chosen and a second mode of 640x480,
    // the options become 640x480, while a width of exactly 640 is kept. The count check protects
    // the access to modes[1].
    if (options.GetForceSoftRender() && options.GetFullWidth() > kSoftwareFullWidthLimit && modes.GetCount() > 1) {
        options.SetFullWidth(modes[1].iWidth);
        options.SetFullHeight(modes[1].iHeight);
    }
    GFXRenderTarget* target = device->pDefaultRenderTarget;
    if (target != pKernel->pMainRenderTarget) {
        // The kernel's pointer owns a reference. The new target gains its reference before the old
        // one loses its own, and an unchanged target skips the whole exchange.
        if (target) target->AddRef();
        if (pKernel->pMainRenderTarget) pKernel->pMainRenderTarget->Release();
        pKernel->pMainRenderTarget = target;
    }
    ApplyShadowLevel(shadow);
    RotateDevices(options.GetViewportRotation(), false);
    return device;
}

// Shadows are on for kShadowNoChoice and off for every other level. Without a main renderer or a
// shadow manager the call does nothing.
void ClientEngine::ApplyShadowLevel(GraphicOptions::eShadow level) {
    EngineCore::Renderer* renderer = pKernel->GetMainRenderer();
    EngineCore::RendererShadowManager* shadows = renderer ? renderer->GetShadowManager() : nullptr;
    if (shadows) shadows->bShadowsEnabled = level == GraphicOptions::kShadowNoChoice ? 1 : 0;
}

void ClientEngine::ApplyGraphicsOptions() {
    GFXDevice* device = InitialisedDevice(pKernel);
    if (!device || !pOptionsManager) return;
    const bool fullScreen = pOptionsManager->GetFullScreenState();
    // While the loading pack is being opened the mode is applied even if the device already agrees
    // with the option. For a window, that pushes the stored position, size and input rectangle
    // into the new device.
    if (iState == kStateLoadingPackAsked || fullScreen != device->GetFullScreenState()) {
        if (fullScreen) EnterFullScreen();
        else LeaveFullScreen();
        RotateDevices(pOptionsManager->GetViewportRotation(), true);
    }
    ApplyShadowLevel(pOptionsManager->GetAppShadowLevel());
}

void ClientEngine::ApplyAudioOptions() {
    if (!pKernel || !pKernel->pSNDDevice || !pOptionsManager) return;
    EngineCore::SNDDevice* sound = pKernel->pSNDDevice;
    const s32 soundLevel = pOptionsManager->GetSoundLevel();
    const s32 musicLevel = pOptionsManager->GetMusicLevel();
    // With both levels at zero or below, muting the master is enough and the separate volumes are
    // left alone. Otherwise the master returns to 1, so levels 80 and 0 give sounds at 0.8 and
    // music at 0.
    if (soundLevel <= 0 && musicLevel <= 0) {
        sound->SetMasterVolume(0.0f);
        return;
    }
    sound->SetMasterVolume(1.0f);
    const float sounds = float(soundLevel) * kLevelScale;
    const float musics = float(musicLevel) * kLevelScale;
    // A negative level is raised to zero, as when one level is -5 and the other 50. There is no
    // upper limit here.
    sound->SetSoundsVolume(sounds > 0.0f ? sounds : 0.0f);
    sound->SetMusicsVolume(musics > 0.0f ? musics : 0.0f);
}

// Called for each game loaded. The download channel setting serves twice: any count above zero
// turns on W3C validation in the cache, and the count itself goes to the HTTP connections.
void ClientEngine::ApplyCacheOptions() {
    if (!pOptionsManager) return;
    const u16 channels = pOptionsManager->GetDownloadChannel();
    if (pCacheManager) {
        pCacheManager->SetClearCacheOnQuit(pOptionsManager->GetEmptyCacheOnQuit());
        pCacheManager->UseW3CValidation(channels > 0);
    }
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    if (http) http->SetDownloadChannelCount(static_cast<s16>(channels));
}

// Only a change reaches SystemCursor, so UpdateCursor can call this every frame. Showing or hiding
// the cursor elsewhere would leave bCursorShown out of step.
void ClientEngine::ShowSystemCursor(bool show) {
    if ((bCursorShown != 0) == show) return;
    SystemCursor::Show(show);
    bCursorShown = show ? 1 : 0;
}

void ClientEngine::UpdateCursor() {
    // When the main game stops, the host gets back a visible arrow whatever the HUD last asked
    // for. The remembered shape is reset too, so the next game's first shape is compared with the
    // default.
    if (WantStop() && iState == kStateMainGame) {
        ShowSystemCursor(true);
        SystemCursor::SetArrow();
        iLastCursorShape = HUDTree::kCursorShapeDefault;
        return;
    }
    if (!pGameManager || !pGame) return;
    EngineCore::GamePlayer* user = pGame->GetCurrentPlayer();
    const HUDTree* hud = user ? user->GetHUDTree() : nullptr;
    const bool windowed = !(pOptionsManager && pOptionsManager->GetFullScreenState());
    u32 shape = HUDTree::kCursorShapeDefault;
    // A mouse outside the window matters only when windowed; in full screen the HUD keeps control
    // of the cursor. With the cursor hidden, or without a HUD, the shape falls back to the
    // default.
    if (!hud || (!hud->bMouseInsideWindow && windowed)) {
        ShowSystemCursor(true);
    } else if (hud->bCursorVisible) {
        ShowSystemCursor(true);
        shape = hud->GetCursorShape();
    } else {
        ShowSystemCursor(false);
    }
    // Setting a shape costs a trip to the display: it is set only when it changes.
    if (shape == iLastCursorShape) return;
    SystemCursor::SetShape(u8(shape));
    iLastCursorShape = shape;
}

// Serves embedded clients only, and needs a visible HUD cursor inside the window with the right
// button down. RunGameFrame calls it each frame for clients that are not panels.
void ClientEngine::DisplayMenuContext() {
    if (!pGame || !pGameManager || !bContextMenuEnabled || !pInputContainer) return;
    if (iClientType != kClientTypeEmbedded) return;
    EngineCore::GamePlayer* user = pGame->GetCurrentPlayer();
    const HUDTree* hud = user ? user->GetHUDTree() : nullptr;
    const INPDevice* input = pKernel->pINPDevice;
    if (!hud || !hud->bCursorVisible || !hud->bMouseInsideWindow || !input || !input->IsMouseRButtonDown()) return;
    GFXDevice* device = InitialisedDevice(pKernel);
    // In full screen the click first returns to the window instead of opening the menu. Going
    // through SetFullScreenState keeps the option and the device in agreement.
    if (device && device->GetFullScreenState()) SetFullScreenState(false);
    else if (pMenuContext) pMenuContext->ShowMenuContext(pInputContainer);
}

}  // namespace ClientCore
}  // namespace Veltane
