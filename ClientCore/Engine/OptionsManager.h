#pragma once

#include "ClientCore/Engine/CacheOptions.h"
#include "ClientCore/Engine/GraphicOptions.h"
#include "ClientCore/Engine/SoundOptions.h"
#include "ClientCore/Engine/ToolsOptions.h"

namespace Veltane {
namespace EngineCore {
class Kernel;
}

namespace ClientCore {

using EngineCore::String;

// Every setting of the player in one record. The user's part is read from the
// configuration file at start-up and written back when the user confirms the
// options; a user level other than 0 always wins over the application's.
class OptionsManager {
public:
    // Builds the records with their defaults; no kernel, no specific configuration.
    OptionsManager();
    // Writes the specific configuration file, if one is set and holds entries, then closes the log file.
    ~OptionsManager();
    OptionsManager(const OptionsManager&) = delete;
    OptionsManager& operator=(const OptionsManager&) = delete;

    // Reads the configuration, opens the log, builds the player's texts and detects the display modes.
    void Init(EngineCore::Kernel* kernel);
    // Reads the options from `path` (the default file when empty); `skipWindow` keeps the window size.
    void LoadRegistryState(String path, bool skipWindow);
    // Writes the 13 option keys into `path` (the default file when empty); without `force`, only into an
    // existing file with entries named by a non-empty path.
    void SaveRegistryState(String path, bool force);
    // Sets a configuration file other than the default one and, when not empty, reads it.
    void SetSpecifigConfig(String path);
    // Opens the log file at the log path.
    void OpenLog();
    // Closes the log file.
    void CloseLog();

    // Sets the window's horizontal position.
    void SetPosX(s16 x) { oGraphic.iPosX = x; }
    // Sets the window's vertical position.
    void SetPosY(s16 y) { oGraphic.iPosY = y; }
    // Returns the window's horizontal position.
    s32 GetPosX() const { return oGraphic.iPosX; }
    // Returns the window's vertical position.
    s32 GetPosY() const { return oGraphic.iPosY; }
    // Sets the window's client width.
    void SetWidth(u16 width) { oGraphic.iWidth = width; }
    // Sets the window's client height.
    void SetHeight(u16 height) { oGraphic.iHeight = height; }
    // Returns the window's client width.
    u16 GetWidth() const { return oGraphic.iWidth; }
    // Returns the window's client height.
    u16 GetHeight() const { return oGraphic.iHeight; }
    // Sets the full-screen width; 0 means the current display mode's.
    void SetFullWidth(u16 width) { oGraphic.iFullWidth = width; }
    // Sets the full-screen height; 0 means the current display mode's.
    void SetFullHeight(u16 height) { oGraphic.iFullHeight = height; }
    // Returns the full-screen width, or the current display mode's when none is set.
    u16 GetFullWidth() const;
    // Returns the full-screen height, or the current display mode's when none is set.
    u16 GetFullHeight() const;
    // Sets the viewport rotation: 0 upright, 1 -90 degrees, 2 180 degrees, 3 90 degrees.
    void SetViewportRotation(s32 rotation) { oGraphic.iViewportRotation = rotation; }
    // Returns the viewport rotation.
    s32 GetViewportRotation() const { return oGraphic.iViewportRotation; }
    // Stores the wanted full-screen state and tells the first game, without it calling back.
    void SetFullScreenState(bool fullScreen);
    // Returns whether full screen is wanted and allowed.
    bool GetFullScreenState() const;
    // Sets whether full screen may be used at all.
    void SetAllowFullScreen(bool allow) { oGraphic.bAllowFullScreen = allow; }
    // Returns whether full screen may be used at all.
    bool GetFullScreenAllow() const { return oGraphic.bAllowFullScreen; }
    // Caps the effective render level at fail-safe.
    void SetForceFailsafe(bool force) { oGraphic.bForceFailsafe = force; }
    // Returns whether the render level is capped at fail-safe.
    bool GetFailsafe() const { return oGraphic.bForceFailsafe; }
    // Forces software rendering.
    void SetForceSoftRender(bool force) { oGraphic.bForceSoftRender = force; }
    // Returns whether software rendering is forced.
    bool GetForceSoftRender() const { return oGraphic.bForceSoftRender; }
    // Sets the user's render level.
    void SetRenderLevel(GraphicOptions::eRender level) { oGraphic.eRenderLevel = level; }
    // Returns the effective render level: 0 under forced software rendering, at most 1 in fail-safe mode.
    GraphicOptions::eRender GetRenderLevel() const;
    // Sets the user's anti-aliasing level.
    void SetAALevel(GraphicOptions::eAA level) { oGraphic.eAALevel = level; }
    // Returns the user's anti-aliasing level.
    GraphicOptions::eAA GetAALevel() const { return oGraphic.eAALevel; }
    // Sets the user's shadow level.
    void SetShadowLevel(GraphicOptions::eShadow level) { oGraphic.eShadowLevel = level; }
    // Returns the user's shadow level.
    GraphicOptions::eShadow GetShadowLevel() const { return oGraphic.eShadowLevel; }
    // Sets the user's post-render-effect level.
    void SetPostRELevel(GraphicOptions::ePostRE level) { oGraphic.ePostRELevel = level; }
    // Returns the user's post-render-effect level.
    GraphicOptions::ePostRE GetPostRELevel() const { return oGraphic.ePostRELevel; }
    // Sets the user's reflection level.
    void SetReflectLevel(GraphicOptions::eReflection level) { oGraphic.eReflectLevel = level; }
    // Returns the user's reflection level.
    GraphicOptions::eReflection GetReflectLevel() const { return oGraphic.eReflectLevel; }
    // Sets the application's anti-aliasing level (an eAA value, or -1 to give way to z-buffer effects).
    void SetAppAALevel(s16 level) { oGraphic.iAppAALevel = level; }
    // Returns the anti-aliasing level to use: 1 when the application turns it off, else the user's when set.
    s32 GetAppAALevel() const;
    // Sets the application's shadow level.
    void SetAppShadowLevel(GraphicOptions::eShadow level) { oGraphic.eAppShadowLevel = level; }
    // Returns the user's shadow level when set, else the application's.
    GraphicOptions::eShadow GetAppShadowLevel() const;
    // Sets the application's post-render-effect level.
    void SetAppPostRELevel(GraphicOptions::ePostRE level) { oGraphic.eAppPostRELevel = level; }
    // Returns the user's post-render-effect level when set, else the application's.
    GraphicOptions::ePostRE GetAppPostRELevel() const;
    // Sets the application's reflection level.
    void SetAppReflectLevel(GraphicOptions::eReflection level) { oGraphic.eAppReflectLevel = level; }
    // Returns the user's reflection level when set, else the application's.
    GraphicOptions::eReflection GetAppReflectLevel() const;
    // Sets the clear colour's red, green and blue; alpha stays.
    void SetClearColor(u8 red, u8 green, u8 blue);
    // Returns the clear colour's four bytes, red first in memory, as one word.
    u32 GetClearColor() const;
    // Sets the music level (negative: muted).
    void SetMusicLevel(s32 level) { oSound.iMusicLevel = level; }
    // Returns the music level (negative: muted).
    s32 GetMusicLevel() const { return oSound.iMusicLevel; }
    // Sets the sound level (negative: muted).
    void SetSoundLevel(s32 level) { oSound.iSoundLevel = level; }
    // Returns the sound level (negative: muted).
    s32 GetSoundLevel() const { return oSound.iSoundLevel; }
    // Sets the log file's path.
    void SetLogPath(const String& path) { oTools.sLogPath = path; }
    // Returns the log file's path.
    const String& GetLogPath() const { return oTools.sLogPath; }
    // Sets whether a log file is written.
    void SetShowLog(bool show) { oTools.bShowLog = show; }
    // Returns whether a log file is written.
    bool GetShowLog() const { return oTools.bShowLog; }
    // Sets whether the download cache is emptied when a game ends.
    void SetEmptyCacheOnQuit(bool empty) { oCache.bEmptyCacheOnQuit = empty; }
    // Returns whether the download cache is emptied when a game ends.
    bool GetEmptyCacheOnQuit() const { return oCache.bEmptyCacheOnQuit; }
    // Sets the cache size in megabytes.
    void SetCacheSizeInMB(u16 size) { oCache.iCacheSizeInMB = size; }
    // Returns the cache size in megabytes.
    u16 GetCacheSizeInMB() const { return oCache.iCacheSizeInMB; }
    // Sets the number of simultaneous downloads.
    void SetDownloadChannel(u16 count) { oCache.iDownloadChannel = count; }
    // Returns the number of simultaneous downloads.
    u16 GetDownloadChannel() const { return oCache.iDownloadChannel; }
    // Returns the display modes the main display offers.
    const EngineCore::Array<EngineCore::GFXDevice::DisplayMode>& GetDisplayModes() const {
        return oGraphic.aDisplayModes;
    }
    // Returns the kernel given to Init.
    EngineCore::Kernel* GetCoreKernel() const { return pKernel; }

private:
    // Tests stand in for a display on machines that have none.
    friend struct OptionsManagerTestAccess;

    // Fills the display modes and the current mode from the kernel's graphics device.
    void DetectDisplayModes();

    EngineCore::Kernel* pKernel;
    GraphicOptions oGraphic;
    SoundOptions oSound;
    ToolsOptions oTools;
    CacheOptions oCache;
    String sSpecificConfig;
};

}  // namespace ClientCore
}  // namespace Veltane
