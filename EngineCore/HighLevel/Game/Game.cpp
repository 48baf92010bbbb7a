/*
 * Sets up and tears down one game, holds its numbered options and paces its frames. An option goes
 * through SetOption, which stores the number and, when asked to apply it, calls the host's option
 * callback and then ApplyOption, which pushes it to a device or to the main renderer. Constructor
 * defaults and values read from a file take that same route, while a shadow preset writes several
 * slots directly. Frame timing is a separate path: UpdateFrameTimer measures, sleeps when the
 * frame was short, and records a clamped time that feeds a trimmed average. The kernel instance
 * must exist before a game is constructed, since the devices and the renderer are all reached
 * through it.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <thread>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/HighLevel/Game/Game";
const u8 kAIMemoryCategory = 11;

// Marks the absence of a current user. Zero cannot serve for this, because iDefaultPlayerID starts
// at 0.
const u32 kNoUser = 0xFFFFFFFFu;
const u32 kFirstRuntimeObjectID = 0x80000008u;
// In seconds. It stands for both the last and the average frame time until the first frame is
// recorded.
const float kDefaultFrameTime = 0.03f;
const float kDefaultMinFrameTime = 0.001f;
// In seconds. A longer frame is recorded as this value, so a long stall advances the game's time
// by a tenth of a second at most under the defaults.
const float kDefaultMaxFrameTime = 0.1f;
// Longest sleep a frame can ask for, in milliseconds (what a u32 holds).
const float kLongestSleep = 4294967040.0f;
// Below this the average frame time gives no meaningful rate.
const float kSmallestAverageFrameTime = 1e-6f;

// The options every game starts with, applied in this order.
struct OptionValue {
    u32 iOption;
    u32 iValue;
};
// kOptionDynamicShadowsQuality is absent here: applying it would overwrite the buffer count, blur,
// sample count and map size with those of a preset. Slots not listed keep the zero given by the
// constructor.
const OptionValue kDefaultOptions[] = {
    {Game::kOptionTexturesQuality, 1},
    {Game::kOptionSwapInterval, 0},
    {Game::kOptionTerrainsQuality, 0},
    {Game::kOptionNetworkStreams, 1},
    {Game::kOptionShadersQuality, 2},
    {Game::kOptionViewportRotation, 0},
    {Game::kOptionAutomaticVirtualKeyboard, 0},
    {Game::kOptionDynamicShadowsBufferCount, 4},
    {Game::kOptionDynamicShadowsBufferSize, 1024},
    {Game::kOptionDynamicShadowsScreenSpaceBlur, 1},
    {Game::kOptionDynamicShadowsPCFSampleCount, 0},
    {Game::kOptionDynamicShadowsConstantSampling, 0},
    {Game::kOptionHardwareOcclusion, 1},
};

// The options the game file keeps, in the order of its options section.
const u32 kFileOptions[] = {
    Game::kOptionTexturesQuality,
    Game::kOptionSwapInterval,
    Game::kOptionTerrainsQuality,
    Game::kOptionNetworkStreams,
    Game::kOptionShadersQuality,
    Game::kOptionViewportRotation,
    Game::kOptionAutomaticVirtualKeyboard,
    Game::kOptionDynamicShadowsBufferCount,
    Game::kOptionDynamicShadowsBufferSize,
    Game::kOptionDynamicShadowsScreenSpaceBlur,
    Game::kOptionDynamicShadowsPCFSampleCount,
    Game::kOptionDynamicShadowsConstantSampling,
    Game::kOptionHardwareOcclusion,
};
const u32 kFileOptionCount = sizeof(kFileOptions) / sizeof(kFileOptions[0]);
// Thirteen options of four bytes each make 52 bytes. The section holds bare values without option
// numbers, so reordering, inserting or removing an entry of kFileOptions changes what the values
// in existing files mean.
const u32 kOptionsSectionSize = kFileOptionCount * 4;

// Texture quality 0..4 asks for anisotropy 1, 2, 4, 8, 16.
const u32 kMaxTexturesQuality = 4;
// Swap intervals the device accepts.
const u32 kMaxSwapInterval = 4;
// Viewport rotation in degrees for option values 0..3.
const s16 kViewportRotations[] = {0, -90, 180, 90};

// Dynamic shadow presets 1..5: cascades, soft shadows, PCF samples; every preset uses 1024-texel maps.
struct ShadowPreset {
    u16 iCascadeCount;
    bool bSoftShadows;
    u16 iPCFSampleCount;
};
// Indexed by the option value minus one. ApplyShadowPreset hands these numbers to the shadow
// manager without the checks ApplyOption makes, so an entry must itself respect kMaxShadowCascades
// and kValidPCFSampleCounts.
const ShadowPreset kShadowPresets[] = {
    {3, false, 0}, {3, true, 0}, {4, true, 0}, {4, true, 4}, {4, true, 8},
};
const u32 kShadowPresetCount = sizeof(kShadowPresets) / sizeof(kShadowPresets[0]);
const u16 kPresetShadowMapSize = 1024;

const u32 kMaxShadowCascades = 4;
// ApplyOption narrows the accepted size to 16 bits, so an entry has to stay below 65536. The
// warning texts below spell out the accepted values and must be changed together with these
// tables.
const u32 kValidShadowMapSizes[] = {128, 256, 512, 1024, 2048, 4096};
const u32 kValidPCFSampleCounts[] = {0, 4, 8};
const char* const kInvalidBufferCount = "kOptionDynamicShadowsBufferCount : invalid parameter (use 1, 2, 3 or 4)";
const char* const kInvalidBufferSize =
    "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)";
const char* const kInvalidPCFSampleCount = "kOptionDynamicShadowsPCFSampleCount : invalid parameter (use 0, 4 or 8)";

// The array is taken by reference so that its length is deduced; a plain pointer would not
// compile.
template <size_t N>
bool IsOneOf(u32 value, const u32 (&valid)[N]) {
    for (u32 v : valid) {
        if (v == value) return true;
    }
    return false;
}

}  // namespace

Game::Game()
    : bRunning(0),
      bPaused(0),
      bRestartRequested(0),
      bStopRequested(0),
      pMessageManager(nullptr),
      pAIStack(nullptr),
      iCurrentPlayerID(kNoUser),
      iDefaultPlayerID(0),
      pCurrentPlayerScene(nullptr),
      pPreloadingScene(nullptr),
      iNextRuntimeObjectID(kFirstRuntimeObjectID),
      pMainObjectModel(nullptr),
      pMainCameraModel(nullptr),
      pEditionData(nullptr),
      fFrameTime(kDefaultFrameTime),
      fAverageFrameTime(kDefaultFrameTime),
      fTotalFrameTime(0.0f),
      fMinFrameTime(kDefaultMinFrameTime),
      fMaxFrameTime(kDefaultMaxFrameTime),
      iFrameCount(0),
      iHeaderKind(static_cast<u8>(Kernel::GetInstance()->iDefaultHeaderKind)),
      iGameIdentifier(0),
      pOverlayMovie(nullptr),
      aOptions(),
      oPlayerSceneChangedCallback(),
      oPlayerEnvironmentSaveCallback(),
      oPlayerEnvironmentLoadCallback(),
      oPlayerEnvironmentVariableSaveCallback(),
      oPlayerEnvironmentVariableLoadCallback(),
      oPlayerFileSaveCallback(),
      oStopCallback(),
      oPlayOverlayExternalMovieCallback(),
      oStopOverlayExternalMovieCallback(),
      oOptionCallback() {
    // The option callback is still empty here, so the host is not told of the defaults. It can
    // read them with GetOption once it holds the game.
    ApplyDefaultOptions();
    CreateMessageManager();
    CreateEditionData();
    Kernel* kernel = Kernel::GetInstance();
    // Running out of memory here is logged and does not stop construction; the script API is
    // loaded only into a stack that was really allocated.
    if (Memory::Alloc(pAIStack, true, kSourceFile, __LINE__, kAIMemoryCategory))
        pAIStack->LoadAPI(kernel->pAIScriptAPI);
    else
        Log::Error(kLogCategoryGame, "Not enougth memory to allocate AIStack");
    if (kernel->GetMode() == Kernel::kModeEditor) oPackFolder = kernel->GetWorkPath();
}

Game::~Game() {
    const double average = fAverageFrameTime;
    // An average of 0.02 s gives 50 frames per second. A game destroyed before its first frame
    // reports about 33.3, from the default of 0.03 s.
    const double rate = std::fabs(average) < kSmallestAverageFrameTime ? 0.0 : 1.0 / average;
    Log::MessageF(kLogCategoryNone, "Average FPS : %f", rate);
    StopOverlayMovie();
    // Users first: they hold runtime objects as their main object and camera.
    DropPlayersAndRuntimeContent();
    // Without a current user the scene change above does nothing, and the scene would stay held.
    if (pCurrentPlayerScene) pCurrentPlayerScene->Release();
    pCurrentPlayerScene = nullptr;
    ReleaseMadeOfContent();
    DestroyEditionData();
    DestroyMessageManager();
    // The factory pointer is tested because it may already be null when the game goes away.
    if (GameFactory* factory = GetFactory()) factory->RemoveGame(this);
    Memory::Free(pAIStack);
}

GameFactory* Game::GetFactory() { return Kernel::GetInstance()->pGameFactory; }

void Game::SetPlayerSceneChangedCallback(PlayerSceneChangedCallback function, void* userData) {
    oPlayerSceneChangedCallback = {function, userData};
}

void Game::SetPlayerFileSaveCallback(PlayerFileSaveCallback function, void* userData) {
    oPlayerFileSaveCallback = {function, userData};
}

void Game::SetStopCallback(StopCallback function, void* userData) { oStopCallback = {function, userData}; }

void Game::SetPlayOverlayExternalMovieCallback(PlayOverlayExternalMovieCallback function, void* userData) {
    oPlayOverlayExternalMovieCallback = {function, userData};
}

void Game::SetStopOverlayExternalMovieCallback(StopOverlayExternalMovieCallback function, void* userData) {
    oStopOverlayExternalMovieCallback = {function, userData};
}

// While a function is set, it hears of each applied option before the engine acts on it, and the
// fullscreen switch is left to it. Passing a null function gives that switch back to the game.
void Game::SetOptionCallback(OptionCallback function, void* userData) { oOptionCallback = {function, userData}; }

// ---------------------------------------------------------------------------
// Options

void Game::ApplyDefaultOptions() {
    for (const OptionValue& option : kDefaultOptions) SetOption(option.iOption, option.iValue, true);
}

// With `apply` false only the slot changes: neither the callback nor a device hears of it. The
// value is stored before ApplyOption checks it, so GetOption returns what was last asked for,
// which may differ from what is in effect. A buffer count of 7 is stored and logged as invalid,
// and the shadow manager keeps its earlier count.
void Game::SetOption(u32 option, u32 value, bool apply) {
    // Scripts pass any number they are given: it must never index past the slots.
    if (option >= kOptionCount) {
        Log::WarningF(kLogCategoryNone, "Option %u ignored: options are numbered 0 to %u", option, kOptionCount - 1);
        return;
    }
    aOptions[option] = value;
    if (!apply) return;
    if (oOptionCallback.pFunction) oOptionCallback.pFunction(this, option, value, oOptionCallback.pUserData);
    ApplyOption(option, value);
}

u32 Game::GetOption(u32 option) const {
    // The 0 returned for an unknown option looks the same as a stored 0; only the warning tells
    // them apart.
    if (option >= kOptionCount) {
        Log::WarningF(kLogCategoryNone, "Option %u ignored: options are numbered 0 to %u", option, kOptionCount - 1);
        return 0;
    }
    return aOptions[option];
}

// Works in two stages. The first switch serves options that need only a device and returns from
// each of its cases; the others fall through to the second switch, which needs the main renderer.
// An option with a case in neither, such as kOptionNetworkStreams, is merely stored and reported
// to the callback.
void Game::ApplyOption(u32 option, u32 value) {
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel->pGFXDevice;
    switch (option) {
        case kOptionFullscreen:
            // With an option callback the host switches the display itself.
            if (oOptionCallback.pFunction || !device) return;
            if (value == 0) {
                device->SwitchToWindowed();
            } else {
                // The size comes from two other slots, so width and height must be set before
                // fullscreen is applied. Changing them later has no effect on the display until
                // fullscreen is applied again.
                device->SwitchToFullScreen(static_cast<u16>(aOptions[kOptionFullscreenWidth]),
                                           static_cast<u16>(aOptions[kOptionFullscreenHeight]));
            }
            return;
        case kOptionTexturesQuality: {
            if (!device || value > kMaxTexturesQuality) return;
            // A device that has not detected its capabilities yet knows no maximum: 1 (no anisotropy) is safe.
            const u32 maximum = device->oCaps.iMaxAnisotropy ? device->oCaps.iMaxAnisotropy : 1;
            // Quality 3 asks for 1 << 3 = 8; on a device whose maximum is 4, the level becomes 4.
            // The range check above also keeps the shift small.
            const u32 level = 1u << value;
            device->oInputDatas.iTextureAnisotropyLevel = level < maximum ? level : maximum;
            return;
        }
        case kOptionSwapInterval:
            if (device && value <= kMaxSwapInterval) device->SetSwapInterval(static_cast<int>(value));
            return;
        case kOptionShadersQuality:
            if (!device) return;
            // Each step enables one more program type, and only if the device supports it: 0 means
            // none, 1 vertex programs, 2 vertex and fragment programs. A value above 2 leaves both
            // switches as they were.
            if (value == 0) {
                device->oInputDatas.bUseVertexPrograms = false;
                device->oInputDatas.bUseFragmentPrograms = false;
            } else if (value == 1) {
                device->oInputDatas.bUseVertexPrograms = device->oCaps.bVertexPrograms;
                device->oInputDatas.bUseFragmentPrograms = false;
            } else if (value == 2) {
                device->oInputDatas.bUseVertexPrograms = device->oCaps.bVertexPrograms;
                device->oInputDatas.bUseFragmentPrograms = device->oCaps.bFragmentPrograms;
            }
            return;
        case kOptionViewportRotation: {
            if (value >= sizeof(kViewportRotations) / sizeof(kViewportRotations[0])) return;
            const s16 degrees = kViewportRotations[value];
            // Graphics and input receive the same angle, so that input positions keep matching the
            // rotated picture. Either device may be missing without holding back the other.
            if (device) device->oInputDatas.iViewportRotation = degrees;
            if (kernel->pINPDevice) kernel->pINPDevice->SetViewportRotation(degrees);
            return;
        }
        case kOptionAudioMasterVolume:
            // The option is a percentage: 50 becomes 0.5. No upper bound is applied here, so 200
            // is passed on as 2.0.
            if (kernel->pSNDDevice) kernel->pSNDDevice->SetMasterVolume(static_cast<float>(value) * 0.01f);
            return;
        default:
            break;
    }

    // The shadow and occlusion settings live in the main renderer; until it exists they are only stored.
    Renderer* renderer = kernel->GetMainRenderer();
    if (!renderer) return;
    RendererShadowManager* shadows = renderer->GetShadowManager();
    switch (option) {
        case kOptionDynamicShadowsQuality:
            ApplyShadowPreset(value);
            return;
        case kOptionDynamicShadowsBufferCount:
            if (value < 1 || value > kMaxShadowCascades) {
                Log::Warning(kLogCategoryNone, kInvalidBufferCount);
                return;
            }
            // A single buffer means plain shadows: a value of 1 turns cascading off and still sets
            // the count to 1.
            shadows->EnableCascadedShadows(value > 1);
            shadows->SetShadowCascadeCount(static_cast<u16>(value));
            return;
        case kOptionDynamicShadowsBufferSize:
            if (!IsOneOf(value, kValidShadowMapSizes)) {
                Log::Warning(kLogCategoryNone, kInvalidBufferSize);
                return;
            }
            shadows->SetShadowMapSize(static_cast<u16>(value));
            return;
        case kOptionDynamicShadowsScreenSpaceBlur:
            shadows->EnableSoftShadows(value != 0);
            return;
        case kOptionDynamicShadowsPCFSampleCount:
            if (!IsOneOf(value, kValidPCFSampleCounts)) {
                Log::Warning(kLogCategoryNone, kInvalidPCFSampleCount);
                return;
            }
            shadows->SetShadowPCFSampleCount(static_cast<u16>(value));
            return;
        case kOptionDynamicShadowsConstantSampling:
            shadows->EnableFixedResolution(value != 0);
            return;
        case kOptionHardwareOcclusion:
            renderer->GetOcclusionManager()->bEnabled = value != 0;
            return;
        default:
            return;
    }
}

// Requires a main renderer, which ApplyOption has checked before calling. Value 0 turns shadows
// off and leaves the detail options alone; a value above 5 changes nothing. Value 4 picks the
// entry {4, true, 4}: four cascades, soft shadows, 4 PCF samples, and 1024-texel maps.
void Game::ApplyShadowPreset(u32 value) {
    RendererShadowManager* shadows = Kernel::GetInstance()->GetMainRenderer()->GetShadowManager();
    if (value == 0) {
        shadows->bShadowsEnabled = 0;
        return;
    }
    if (value > kShadowPresetCount) return;
    const ShadowPreset& preset = kShadowPresets[value - 1];
    // The preset overwrites the options it sets without applying them again.
    shadows->bShadowsEnabled = 1;
    shadows->EnableCascadedShadows(true);
    shadows->SetShadowCascadeCount(preset.iCascadeCount);
    // Writing the slots keeps GetOption in step with the shadow manager. The reverse does not
    // hold: changing a detail option later leaves the quality slot at the preset's number.
    aOptions[kOptionDynamicShadowsBufferCount] = preset.iCascadeCount;
    shadows->EnableSoftShadows(preset.bSoftShadows);
    aOptions[kOptionDynamicShadowsScreenSpaceBlur] = preset.bSoftShadows ? 1 : 0;
    shadows->SetShadowPCFSampleCount(preset.iPCFSampleCount);
    aOptions[kOptionDynamicShadowsPCFSampleCount] = preset.iPCFSampleCount;
    shadows->SetShadowMapSize(kPresetShadowMapSize);
    aOptions[kOptionDynamicShadowsBufferSize] = kPresetShadowMapSize;
}

// If the section cannot be opened, nothing is written and the caller is not told.
void Game::SaveOptionsData(File& file) {
    if (!file.BeginWriteSection()) return;
    for (u32 option : kFileOptions) file << aOptions[option];
    file.EndWriteSection();
}

void Game::LoadOptionsData(File& file, u8 version) {
    // For an earlier version the function returns before touching the file, so no section is
    // entered or skipped.
    if (version < kOptionsSectionVersion) return;
    // A failed entry still opens the section, so it is always closed again.
    if (file.BeginReadSection()) {
        // A short section would have the reader apply bytes of the next one as options.
        if (file.GetCurrentSectionSize() < kOptionsSectionSize) {
            Log::Error(kLogCategoryLoadSave, "Game options section is too short: options left as they are");
        } else {
            for (u32 option : kFileOptions) {
                u32 value = 0;
                file >> value;
                // Loaded values pass through the same checks and callback as values set by a
                // script, so an invalid number in a file is stored but not put into effect.
                SetOption(option, value, true);
            }
        }
    }
    file.EndReadSection();
}

// ---------------------------------------------------------------------------
// Frame timer

void Game::UpdateFrameTimer() {
    // The elapsed time is taken before the sleep and recorded without it; the clamp to the minimum
    // accounts for the wait instead. With a minimum of 0.02 s and a measured 0.0125 s, the thread
    // sleeps 7 ms and 0.02 s is recorded.
    oFrameTimer.Update();
    const float measured = oFrameTimer.GetElapsed();
    const u32 sleep = GetFrameSleepTime(measured);
    if (sleep) std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
    RecordFrameTime(measured);
}

u32 Game::GetFrameSleepTime(float measured) const {
    // Written as a negation so that a NaN on either side also returns 0 and never reaches the
    // integer conversion.
    if (!(measured < fMinFrameTime)) return 0;
    // Scripts set the minimum unchecked: a huge one must not overflow the conversion.
    const float milliseconds = (fMinFrameTime - measured) * 1000.0f;
    // The fraction is cut off: with the default minimum of 0.001 s, a frame of 0.0004 s leaves 0.6
    // ms, which becomes 0 and skips the sleep.
    return milliseconds < kLongestSleep ? static_cast<u32>(milliseconds) : static_cast<u32>(kLongestSleep);
}

void Game::RecordFrameTime(float measured) {
    // The minimum is applied last so that it wins over a maximum set below it.
    float frameTime = measured;
    if (frameTime > fMaxFrameTime) frameTime = fMaxFrameTime;
    if (frameTime < fMinFrameTime) frameTime = fMinFrameTime;
    fFrameTime = frameTime;
    // Adds up clamped times, so the total can drift from real time: a stall of 0.25 s counts as
    // 0.1 s under the default maximum.
    fTotalFrameTime += frameTime;
    oFrameTimer.Reset();

    // Without a sample queue there is nothing to average, so the average simply follows the last
    // frame.
    if (oFrameTimeSamples.GetCapacity() == 0) {
        fAverageFrameTime = fFrameTime;
        return;
    }
    // A sample has to leave a full queue before the new one goes in, which keeps the average on a
    // window of recent frames.
    if (oFrameTimeSamples.IsFull()) oFrameTimeSamples.Pop();
    oFrameTimeSamples.Push(fFrameTime);
    UpdateAverageFrameTime();
}

// Averages the samples without the shortest and the longest, so that a single spike does not move
// the result. For 0.016, 0.017 and 0.050, only 0.017 remains.
void Game::UpdateAverageFrameTime() {
    const u32 none = 0xFFFFFFFFu;  // no sample index
    u32 smallest = none;
    u32 largest = none;
    float smallestValue = FLT_MAX;
    float largestValue = FLT_MIN;
    const u32 count = oFrameTimeSamples.GetCount();
    for (u32 i = 0; i < count; ++i) {
        const float sample = *oFrameTimeSamples.GetAt(i);
        if (sample < smallestValue) {
            smallestValue = sample;
            smallest = i;
        }
        if (sample > largestValue) {
            largestValue = sample;
            largest = i;
        }
    }
    float sum = 0.0f;
    u32 summed = 0;
    for (u32 i = 0; i < count; ++i) {
        // Compares positions, not values, so just one copy of a repeated extreme is dropped: 0.01,
        // 0.01, 0.02 and 0.05 lose the first 0.01 and the 0.05, giving 0.015.
        if (i == smallest || i == largest) continue;
        sum += *oFrameTimeSamples.GetAt(i);
        ++summed;
    }
    // With one sample, or two different ones, nothing is left to sum, and the last frame time is
    // used instead of dividing by zero.
    fAverageFrameTime = summed ? sum / static_cast<float>(summed) : fFrameTime;
}

// The requested count is only a wish: it is brought within the allowed bounds, so 0 yields the
// smallest permitted window rather than switching averaging off.
void Game::ResetAverageFrameTimeSampleQueue(u32 count) {
    u32 capacity = count;
    if (capacity < kMinFrameTimeSampleCount) capacity = kMinFrameTimeSampleCount;
    if (capacity > kMaxFrameTimeSampleCount) capacity = kMaxFrameTimeSampleCount;
    oFrameTimeSamples.SetCapacity(capacity);
}

}  // namespace EngineCore
}  // namespace Veltane
