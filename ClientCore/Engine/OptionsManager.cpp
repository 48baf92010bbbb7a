#include "ClientCore/Engine/OptionsManager.h"

#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/External/LUA/LUATimeLimit.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Veltane {
namespace ClientCore {

using EngineCore::Game;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::LUATimeLimit;
using EngineCore::s64;

namespace {

const s32 kMaxLevel = 100;
const s16 kAppAADisabled = -1;

// Reads `key` over `fallback`: an absent key gives the fallback, so that a file without the key resets it.
s32 ReadKey(const Config& config, const char* key, s32 fallback) {
    s32 value = fallback;
    config.GetIntValue(String(key), value);
    return value;
}

// A level outside 0..`highest` (read unsigned, so negatives too) becomes `replacement`.
u32 ClampLevel(s32 value, u32 highest, u32 replacement) { return u32(value) > highest ? replacement : u32(value); }

// The absolute value capped at full level; widened first so that the most negative number has one.
s32 ReadSoundLevel(s32 value) {
    const s64 magnitude = value < 0 ? -s64(value) : s64(value);
    return magnitude > kMaxLevel ? kMaxLevel : s32(magnitude);
}

}  // namespace

OptionsManager::OptionsManager() : pKernel(nullptr) {}

OptionsManager::~OptionsManager() {
    SaveRegistryState(sSpecificConfig, false);
    // The tools record closes the log file as it goes.
}

void OptionsManager::Init(Kernel* kernel) {
    LoadRegistryState(String(), false);
    pKernel = kernel;
    // After the configuration has had its say on "ShowLog".
    oTools.OpenLog(oTools.sLogPath);
    LocalizationOptions::pLocalization = kernel ? kernel->pLocalization : nullptr;
    LocalizationOptions::BuildLocalization();
    if (LocalizationOptions::pLocalization)
        LocalizationOptions::iLanguage = LocalizationOptions::pLocalization->FindLanguage();
    DetectDisplayModes();
}

void OptionsManager::DetectDisplayModes() {
    if (!pKernel || !pKernel->pGFXDevice) return;
    pKernel->pGFXDevice->DetectValidDisplayModes(oGraphic.aDisplayModes);
    pKernel->pGFXDevice->DetectCurrentDisplayMode(oGraphic.oCurrentDisplayMode);
}

void OptionsManager::LoadRegistryState(String path, bool skipWindow) {
    Config config(true, path);
    if (config.GetEntryCount() == 0 && path.IsEmpty()) return;

    if (!skipWindow) {
        oGraphic.iWidth = u16(ReadKey(config, "WindowResWidth", 0));
        oGraphic.iHeight = u16(ReadKey(config, "WindowResHeight", 0));
    }
    oGraphic.iFullWidth = u16(ReadKey(config, "ResWidth", 0));
    oGraphic.iFullHeight = u16(ReadKey(config, "ResHeight", 0));
    oGraphic.eRenderLevel = GraphicOptions::eRender(ClampLevel(
        ReadKey(config, "RenderLevel", GraphicOptions::kRenderNormal), GraphicOptions::kRenderNormal,
        GraphicOptions::kRenderNormal));
    oGraphic.eAALevel = GraphicOptions::eAA(ClampLevel(ReadKey(config, "AALevel", 0), GraphicOptions::kAAFourSamples,
                                                       GraphicOptions::kAANoChoice));
    oGraphic.ePostRELevel = GraphicOptions::ePostRE(
        ClampLevel(ReadKey(config, "PostRELevel", 0), GraphicOptions::kPostRENone, GraphicOptions::kPostRENoChoice));
    oGraphic.eShadowLevel = GraphicOptions::eShadow(
        ClampLevel(ReadKey(config, "ShadowLevel", 0), GraphicOptions::kShadowNone, GraphicOptions::kShadowNoChoice));
    oGraphic.eReflectLevel = GraphicOptions::eReflection(ClampLevel(
        ReadKey(config, "ReflectLevel", 0), GraphicOptions::kReflectionNone, GraphicOptions::kReflectionNoChoice));
    // Levels were saved negative while muted: reading them back positive ends the mute with the run.
    oSound.iSoundLevel = ReadSoundLevel(ReadKey(config, "SoundLevel", kMaxLevel));
    oSound.iMusicLevel = ReadSoundLevel(ReadKey(config, "MusicLevel", kMaxLevel));
    oTools.bShowLog = ReadKey(config, "ShowLog", 1) > 0;
    oCache.bEmptyCacheOnQuit = ReadKey(config, "EmptyCacheOnQuit", 0) == 1;
    // How long one call into a game's scripts may run, in milliseconds; absent or not positive, the engine's own.
    const s32 scriptTimeLimit = ReadKey(config, "ScriptTimeLimit", 0);
    LUATimeLimit::SetLimit(scriptTimeLimit > 0 ? u32(scriptTimeLimit) : 0);
    // How much memory a game's scripts may hold, in MiB; absent or not positive, the engine's own.
    const s32 scriptMemoryLimit = ReadKey(config, "ScriptMemoryLimit", 0);
    EngineCore::LUAMemoryWrapper_SetLimit(scriptMemoryLimit > 0 ? EngineCore::u64(scriptMemoryLimit) << 20 : 0);
}

void OptionsManager::SaveRegistryState(String path, bool force) {
    if (!force && path.IsEmpty()) return;
    Config config(true, path);
    if (!force && config.GetEntryCount() == 0) return;

    // The effective values, so that a mode forced in this run is what the next run starts from.
    config.SetIntValue(String("WindowResWidth"), GetWidth());
    config.SetIntValue(String("WindowResHeight"), GetHeight());
    config.SetIntValue(String("ResWidth"), GetFullWidth());
    config.SetIntValue(String("ResHeight"), GetFullHeight());
    config.SetIntValue(String("RenderLevel"), GetRenderLevel());
    config.SetIntValue(String("AALevel"), GetAALevel());
    config.SetIntValue(String("ShadowLevel"), GetShadowLevel());
    config.SetIntValue(String("PostRELevel"), GetPostRELevel());
    config.SetIntValue(String("ReflectLevel"), GetReflectLevel());
    config.SetIntValue(String("MusicLevel"), GetMusicLevel());
    config.SetIntValue(String("SoundLevel"), GetSoundLevel());
    config.SetIntValue(String("EmptyCacheOnQuit"), GetEmptyCacheOnQuit() ? 1 : 0);
    config.SetIntValue(String("CacheSize"), GetCacheSizeInMB());
    config.Save();
}

void OptionsManager::SetSpecifigConfig(String path) {
    sSpecificConfig = path;
    if (!path.IsEmpty()) LoadRegistryState(path, false);
}

void OptionsManager::OpenLog() { oTools.OpenLog(oTools.sLogPath); }

void OptionsManager::CloseLog() { oTools.CloseLog(); }

u16 OptionsManager::GetFullWidth() const {
    return oGraphic.iFullWidth ? oGraphic.iFullWidth : oGraphic.oCurrentDisplayMode.iWidth;
}

u16 OptionsManager::GetFullHeight() const {
    return oGraphic.iFullHeight ? oGraphic.iFullHeight : oGraphic.oCurrentDisplayMode.iHeight;
}

void OptionsManager::SetFullScreenState(bool fullScreen) {
    oGraphic.bFullScreen = fullScreen;
    if (!pKernel || !pKernel->pGameFactory || pKernel->pGameFactory->GetGameCount() == 0) return;
    // Without the callback: the client asked for this change and must not be told of it again.
    pKernel->pGameFactory->GetGameAt(0)->SetOption(Game::kOptionFullscreen, fullScreen ? 1 : 0, false);
}

bool OptionsManager::GetFullScreenState() const { return oGraphic.bAllowFullScreen && oGraphic.bFullScreen; }

GraphicOptions::eRender OptionsManager::GetRenderLevel() const {
    if (oGraphic.bForceSoftRender) return GraphicOptions::kRenderSoftware;
    if (oGraphic.bForceFailsafe && oGraphic.eRenderLevel > GraphicOptions::kRenderFailsafe)
        return GraphicOptions::kRenderFailsafe;
    return oGraphic.eRenderLevel;
}

s32 OptionsManager::GetAppAALevel() const {
    if (oGraphic.iAppAALevel == kAppAADisabled) {
        Log::Message(0, "Antialias disabled to enable Post Render Effects based on Zbuffer.");
        return GraphicOptions::kAANone;
    }
    return oGraphic.eAALevel != GraphicOptions::kAANoChoice ? s32(oGraphic.eAALevel) : s32(oGraphic.iAppAALevel);
}

GraphicOptions::eShadow OptionsManager::GetAppShadowLevel() const {
    return oGraphic.eShadowLevel != GraphicOptions::kShadowNoChoice ? oGraphic.eShadowLevel : oGraphic.eAppShadowLevel;
}

GraphicOptions::ePostRE OptionsManager::GetAppPostRELevel() const {
    return oGraphic.ePostRELevel != GraphicOptions::kPostRENoChoice ? oGraphic.ePostRELevel : oGraphic.eAppPostRELevel;
}

GraphicOptions::eReflection OptionsManager::GetAppReflectLevel() const {
    return oGraphic.eReflectLevel != GraphicOptions::kReflectionNoChoice ? oGraphic.eReflectLevel
                                                                          : oGraphic.eAppReflectLevel;
}

void OptionsManager::SetClearColor(u8 red, u8 green, u8 blue) {
    oGraphic.aClearColor[0] = red;
    oGraphic.aClearColor[1] = green;
    oGraphic.aClearColor[2] = blue;
}

u32 OptionsManager::GetClearColor() const {
    u32 word;
    std::memcpy(&word, oGraphic.aClearColor, sizeof(word));
    return word;
}

}  // namespace ClientCore
}  // namespace Veltane
