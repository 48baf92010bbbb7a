/*
 * Exercises OptionsManager from its first defaults to the files it leaves behind: how user,
 * application and forced settings combine in the getters, how a load limits or resets values, and
 * how a save merges them into an existing file. Tests write a small configuration file, let the
 * manager load it, change fields through setters, then compare the getters or the exact file text.
 * The kernel, the log callback and the script limits are shared by the whole process, so helper
 * objects with destructors put the first two back. Locals are destroyed in reverse order, so a
 * manager declared after its folders and devices ends while they still exist.
 */
#include "ClientCore/Engine/OptionsManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/External/LUA/LUATimeLimit.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::GFXDevice;
using Veltane::EngineCore::kLUAMemoryDefaultLimit;
using Veltane::EngineCore::LUAMemoryWrapper_GetLimit;
using Veltane::EngineCore::LUATimeLimit;
using Veltane::EngineCore::u64;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::Localization;
using Veltane::EngineCore::Log;
using Veltane::EngineCore::String;

namespace Veltane {
namespace ClientCore {
// Puts a current display mode in, as Init finds one on a machine with a display.
struct OptionsManagerTestAccess {
    // Lets a test reach the fallback of GetFullWidth and GetFullHeight with a known size, without
    // calling Init and without a display.
    static void SetCurrentMode(OptionsManager& options, u16 width, u16 height) {
        options.oGraphic.oCurrentDisplayMode = {width, height};
    }
};
}  // namespace ClientCore
}  // namespace Veltane

namespace {

// The callback below captures nothing and so cannot know its recorder, which is why the lines go
// to one list that all recorders share.
std::vector<std::string>& Messages() {
    static std::vector<std::string> lines;
    return lines;
}

// Collects the log's messages while it lives.
struct MessageRecorder {
    // Clearing comes first, so a test counts only the messages logged since its own recorder
    // began.
    MessageRecorder() {
        Messages().clear();
        Log::SetMessageCallback([](int, const char* text) { Messages().push_back(text); });
    }
    // This removes the callback instead of putting an earlier one back, so recorders must not be
    // nested.
    ~MessageRecorder() { Log::SetMessageCallback(nullptr); }
};

// A kernel with a localization and a graphics device on SDL's display-less driver, as the client has one.
struct KernelWithDevices {
    // The pointers set here are borrowed: the kernel refers to members of this object, which must
    // therefore outlive each use of the kernel's localization and device in the test.
    KernelWithDevices() : oVideoDriver("SDL_VIDEODRIVER", "dummy") {
        Veltane::EngineCore::Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pLocalization = &oLocalization;
        kernel->pGFXDevice = &oDevice;
    }
    // The kernel outlives the test, so its pointers are cleared here, before the members they
    // refer to are destroyed.
    ~KernelWithDevices() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pLocalization = nullptr;
        kernel->pGFXDevice = nullptr;
        LocalizationOptions::SetLocalization(nullptr, 0);
    }
    // Must stay the first member: members are built in order of declaration and destroyed in
    // reverse, so the driver variable is set before oDevice is built and lasts until oDevice is
    // gone.
    ScopedEnvironment oVideoDriver;
    Localization oLocalization;
    GFXDevice oDevice;
};

// Reads one key through a fresh Config, independent of any manager. A missing key leaves the start
// value alone, so "<absent>" tells it from a key with an empty value.
std::string Value(const std::string& path, const char* key) {
    Config config(true, String(path.c_str()));
    String value("<absent>");
    config.GetStringValue(String(key), value);
    return value.CStr();
}

}  // namespace

// Works on a manager that was neither initialized nor loaded, so the first checks fix the built-in
// defaults. The rest sets pairs of user and application levels and reads the combined result.
TEST(OptionsManagerTest, ComputedGettersLetAUserLevelWin) {
    OptionsManager options;
    EXPECT_EQ(options.GetRenderLevel(), GraphicOptions::kRenderNormal);
    EXPECT_EQ(options.GetAppAALevel(), 1);
    EXPECT_EQ(options.GetSoundLevel(), 100);
    EXPECT_EQ(options.GetCacheSizeInMB(), 100);
    EXPECT_EQ(options.GetDownloadChannel(), 1);
    EXPECT_FALSE(options.GetShowLog());

    // User level 0 leaves the decision to the application, so 0 over 3 gives 3. Any other user
    // level here wins, even over a higher one: 2 over 3 gives 2.
    const struct {
        int user, app, expected;
    } aa[] = {{0, 3, 3}, {2, 3, 2}, {1, 0, 1}, {0, 0, 0}};
    for (const auto& c : aa) {
        options.SetAALevel(GraphicOptions::eAA(c.user));
        options.SetAppAALevel(s16(c.app));
        EXPECT_EQ(options.GetAppAALevel(), c.expected) << c.user << " over " << c.app;
    }
    // One side makes no choice and the other asks for none, first with the application deciding
    // and then, for the post effects, with the user. In both cases "none" must come out, as it is
    // a real choice and not a missing one.
    options.SetShadowLevel(GraphicOptions::kShadowNoChoice);
    options.SetAppShadowLevel(GraphicOptions::kShadowNone);
    EXPECT_EQ(options.GetAppShadowLevel(), GraphicOptions::kShadowNone);
    options.SetPostRELevel(GraphicOptions::kPostRENone);
    options.SetAppPostRELevel(GraphicOptions::kPostRENoChoice);
    EXPECT_EQ(options.GetAppPostRELevel(), GraphicOptions::kPostRENone);
    options.SetAppReflectLevel(GraphicOptions::kReflectionNone);
    EXPECT_EQ(options.GetAppReflectLevel(), GraphicOptions::kReflectionNone);

    // An application level of -1 is the exception to the user's priority: four samples were
    // chosen, yet the getter gives 1 and the log explains it. The recorder starts only here, so
    // the single message belongs to this case.
    MessageRecorder recorder;
    options.SetAALevel(GraphicOptions::kAAFourSamples);
    options.SetAppAALevel(-1);
    EXPECT_EQ(options.GetAppAALevel(), 1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Antialias disabled to enable Post Render Effects based on Zbuffer.");

    // Forced software rendering beats forced failsafe, as the third row shows. Failsafe replaces
    // the normal level but leaves a chosen software level as it is.
    const struct {
        GraphicOptions::eRender level;
        bool failsafe, soft;
        GraphicOptions::eRender expected;
    } render[] = {{GraphicOptions::kRenderNormal, true, false, GraphicOptions::kRenderFailsafe},
                  {GraphicOptions::kRenderSoftware, true, false, GraphicOptions::kRenderSoftware},
                  {GraphicOptions::kRenderNormal, true, true, GraphicOptions::kRenderSoftware},
                  {GraphicOptions::kRenderNormal, false, false, GraphicOptions::kRenderNormal}};
    for (const auto& c : render) {
        options.SetRenderLevel(c.level);
        options.SetForceFailsafe(c.failsafe);
        options.SetForceSoftRender(c.soft);
        EXPECT_EQ(options.GetRenderLevel(), c.expected) << c.level << c.failsafe << c.soft;
    }

    options.SetFullScreenState(true);
    EXPECT_TRUE(options.GetFullScreenState());
    // The permission masks the stored state when it is read: full screen was set to true just
    // before, and the getter still answers false.
    options.SetAllowFullScreen(false);
    EXPECT_FALSE(options.GetFullScreenState());

    options.SetClearColor(1, 2, 3);
    // Compares the bytes as they lie in memory, red, green, blue and then a full alpha of 0xFF, so
    // the check does not depend on how the integer's value is ordered.
    const u32 color = options.GetClearColor();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&color), 4), std::string("\x01\x02\x03\xFF", 4));
}

// Most values in the file are out of range on purpose, to show which are cut, which fall back to a
// default and which are limited.
TEST(OptionsManagerTest, LoadClampsLevelsAndResetsAbsentKeys) {
    PlayerFolders folders;
    const std::string path = folders.oFolder / "options.cfg";
    ASSERT_TRUE(WriteFile(path,
                          "WindowResWidth=70000\nResHeight=600\nRenderLevel=-1\nAALevel=4\nShadowLevel=1\n"
                          "PostRELevel=2\nSoundLevel=250\nMusicLevel=-30\nShowLog=0\nEmptyCacheOnQuit=2\n"
                          "ScriptTimeLimit=5000\nScriptMemoryLimit=64\n"));
    OptionsManager options;
    // These values differ from the expected ones, so a field the load failed to touch would show.
    // Height 480 and full width 1280 have no key in the file and must go back to 0.
    options.SetHeight(480);
    options.SetFullWidth(1280);
    options.SetRenderLevel(GraphicOptions::kRenderFailsafe);
    options.SetShowLog(true);
    options.SetEmptyCacheOnQuit(true);
    options.LoadRegistryState(String(path.c_str()), false);
    // The width is kept in 16 bits, so 70000 wraps to 70000 - 65536 = 4464 instead of being
    // limited.
    EXPECT_EQ(options.GetWidth(), 70000 & 0xFFFF);
    EXPECT_EQ(options.GetHeight(), 0);  // absent: back to the default
    EXPECT_EQ(options.GetFullWidth(), 0);
    EXPECT_EQ(options.GetFullHeight(), 600);
    EXPECT_EQ(options.GetRenderLevel(), GraphicOptions::kRenderNormal);
    // A level one past the last valid one is not cut down to the nearest: 3 stands for four
    // samples, but 4 gives no choice.
    EXPECT_EQ(options.GetAALevel(), GraphicOptions::kAANoChoice);
    EXPECT_EQ(options.GetShadowLevel(), GraphicOptions::kShadowNone);
    EXPECT_EQ(options.GetPostRELevel(), GraphicOptions::kPostRENoChoice);
    // Volumes lose their sign and are then limited to 100: 250 becomes 100 and -30 becomes 30.
    EXPECT_EQ(options.GetSoundLevel(), 100);
    EXPECT_EQ(options.GetMusicLevel(), 30);
    EXPECT_FALSE(options.GetShowLog());
    // The key holds 2, which does not count as true, so the flag set before the load is turned
    // off.
    EXPECT_FALSE(options.GetEmptyCacheOnQuit());
    EXPECT_EQ(LUATimeLimit::GetLimit(), 5000u);
    // The file gives megabytes and the limit is held in bytes: 64 << 20 is 67108864.
    EXPECT_EQ(LUAMemoryWrapper_GetLimit(), u64(64) << 20);

    // The skip-window flag keeps the window size; the most negative level has an absolute value too.
    ASSERT_TRUE(WriteFile(path, "WindowResWidth=800\nSoundLevel=-2147483648\nEmptyCacheOnQuit=1\n"));
    // The file says 800, but the second argument is true, so 640 must survive this load.
    options.SetWidth(640);
    options.LoadRegistryState(String(path.c_str()), true);
    EXPECT_EQ(options.GetWidth(), 640);
    EXPECT_EQ(options.GetSoundLevel(), 100);
    EXPECT_TRUE(options.GetEmptyCacheOnQuit());
    // The script limits belong to the process and not to the manager. A file without their keys
    // must reset them, or the 5000 and 64 of the previous load would stay in force.
    EXPECT_EQ(LUATimeLimit::GetLimit(), LUATimeLimit::kDefaultLimitMilliseconds);
    EXPECT_EQ(LUAMemoryWrapper_GetLimit(), kLUAMemoryDefaultLimit);
    ASSERT_TRUE(WriteFile(path, "ScriptTimeLimit=-5\nScriptMemoryLimit=-5\n"));
    options.LoadRegistryState(String(path.c_str()), true);
    EXPECT_EQ(LUATimeLimit::GetLimit(), LUATimeLimit::kDefaultLimitMilliseconds);
    EXPECT_EQ(LUAMemoryWrapper_GetLimit(), kLUAMemoryDefaultLimit);

    // No default file: nothing changes.
    options.SetShowLog(true);
    // An empty path stands for the default file. When that file is missing the load stops before
    // the reset of absent keys, unlike a file that exists but lacks a key.
    options.LoadRegistryState(String(), false);
    EXPECT_TRUE(options.GetShowLog());
    EXPECT_EQ(options.GetWidth(), 640);
}

// Compares the whole file text, so the order counts too: a key already in the file is changed in
// place, foreign keys stay, and new ones are added at the end.
TEST(OptionsManagerTest, SaveWritesTheThirteenKeysAndKeepsOthers) {
    PlayerFolders folders;
    ASSERT_TRUE(WriteFile(folders.ConfigFile(), "Fullscreen=1\nSoundLevel=5\nCurrentVersion=2.1.5.8\n"));
    KernelWithDevices devices;
    OptionsManager options;
    // Init loads the default file, which is where the sound level of 5 comes from; the music level
    // has no key and keeps its default of 100.
    options.Init(Kernel::GetInstance());
    options.SetWidth(800);
    options.SetHeight(600);
    options.SetRenderLevel(GraphicOptions::kRenderNormal);
    options.SetForceFailsafe(true);
    options.SetAALevel(GraphicOptions::kAATwoSamples);
    // Muted for this run.
    options.SetSoundLevel(-options.GetSoundLevel());
    options.SetMusicLevel(-options.GetMusicLevel());
    options.SetEmptyCacheOnQuit(true);
    options.SaveRegistryState(String(), true);

    // The size of the display-less driver's screen is asked for, not assumed, since no full screen
    // size was set and the save writes what the getters return.
    const GFXDevice::DisplayMode current = {options.GetFullWidth(), options.GetFullHeight()};
    const std::string expected = "Fullscreen=1\nSoundLevel=-5\nCurrentVersion=2.1.5.8\nWindowResWidth=800\n"
                                 "WindowResHeight=600\nResWidth=" + std::to_string(current.iWidth) +
                                 "\nResHeight=" + std::to_string(current.iHeight) +
                                 "\nRenderLevel=1\nAALevel=2\nShadowLevel=0\nPostRELevel=0\nReflectLevel=0\n"
                                 "MusicLevel=-100\nEmptyCacheOnQuit=1\nCacheSize=100\n";
    EXPECT_EQ(ReadFile(folders.ConfigFile()), expected);

    // The mute ends with the run.
    OptionsManager next;
    // Loading takes the absolute value, so the saved -5 and -100 come back as 5 and 100.
    next.LoadRegistryState(String(), false);
    EXPECT_EQ(next.GetSoundLevel(), 5);
    EXPECT_EQ(next.GetMusicLevel(), 100);
}

TEST(OptionsManagerTest, FullScreenSizeFallsBackToTheCurrentMode) {
    PlayerFolders folders;
    OptionsManager options;
    EXPECT_EQ(options.GetFullWidth(), 0);
    OptionsManagerTestAccess::SetCurrentMode(options, 1024, 768);
    EXPECT_EQ(options.GetFullWidth(), 1024);
    EXPECT_EQ(options.GetFullHeight(), 768);
    // Each dimension falls back on its own: with only the width set, the height still comes from
    // the current mode.
    options.SetFullWidth(640);
    EXPECT_EQ(options.GetFullWidth(), 640);
    EXPECT_EQ(options.GetFullHeight(), 768);
    options.SaveRegistryState(String(), true);
    EXPECT_EQ(Value(folders.ConfigFile(), "ResWidth"), "<absent>");  // the player folder does not exist
    const std::string path = folders.oFolder / "options.cfg";
    // The explicit path lies in a folder that exists, so this save succeeds. It writes the
    // effective size, including the height of 768 that nobody set.
    options.SaveRegistryState(String(path.c_str()), true);
    EXPECT_EQ(Value(path, "ResWidth"), "640");
    EXPECT_EQ(Value(path, "ResHeight"), "768");
}

TEST(OptionsManagerTest, DestructionWritesOnlyASpecificConfiguration) {
    PlayerFolders folders;
    ASSERT_TRUE(WriteFile(folders.ConfigFile(), "SoundLevel=50\n"));
    const std::string specific = folders.oFolder / "specific.cfg";
    ASSERT_TRUE(WriteFile(specific, "AALevel=3\n"));
    {
        OptionsManager options;
        options.LoadRegistryState(String(), false);
        // This change must be lost: the manager was loaded from the default file, and its
        // destruction does not write there.
        options.SetSoundLevel(10);
    }
    EXPECT_EQ(ReadFile(folders.ConfigFile()), "SoundLevel=50\n");
    {
        OptionsManager options;
        // Naming a specific file loads it at once, which the level read on the next line proves,
        // and makes it the target of the write at destruction.
        options.SetSpecifigConfig(String(specific.c_str()));
        EXPECT_EQ(options.GetAALevel(), GraphicOptions::kAAFourSamples);
        options.SetSoundLevel(10);
    }
    EXPECT_EQ(Value(specific, "SoundLevel"), "10");
    EXPECT_EQ(Value(folders.ConfigFile(), "SoundLevel"), "50");
    // A specific file without entries is left alone.
    ASSERT_TRUE(WriteFile(specific, "# nothing\n"));
    { OptionsManager options; options.SetSpecifigConfig(String(specific.c_str())); }
    EXPECT_EQ(ReadFile(specific), "# nothing\n");
}

TEST(OptionsManagerTest, ConfirmingCreatesTheDefaultFile) {
    PlayerFolders folders;
    ASSERT_TRUE(Veltane::EngineCore::FileUtils::CreateDirectory(Veltane::EngineCore::String(folders.PlayerFolder().c_str())));
    OptionsManager options;
    // Without the confirming second argument a missing default file stays missing, which ReadFile
    // reports as "<missing>".
    options.SaveRegistryState(String(), false);
    EXPECT_EQ(ReadFile(folders.ConfigFile()), "<missing>");
    options.SaveRegistryState(String(), true);
    Config written(true, String());
    EXPECT_EQ(written.GetEntryCount(), 13);
}

TEST(OptionsManagerTest, LogFileIsReplacedAtEachStartAndCanBeTurnedOff) {
    PlayerFolders folders;
    const std::string logPath = folders.PlayerFolder() + "VyrLog.txt";
    ASSERT_TRUE(WriteFile(logPath, "an earlier run\n"));
    {
        KernelWithDevices devices;
        OptionsManager options;
        // The path and the flag must be set before Init, which opens the log. No configuration
        // file exists yet, so Init's load leaves the flag on.
        options.SetLogPath(String(logPath.c_str()));
        options.SetShowLog(true);
        options.Init(Kernel::GetInstance());
        Log::Warning(0, "a warning");
        Log::Error(0, "an error");
    }
    const std::string text = ReadFile(logPath);
    EXPECT_EQ(text.find("an earlier run"), std::string::npos);
    EXPECT_NE(text.find("!!! a warning\n"), std::string::npos) << text;
    EXPECT_NE(text.find("XXX an error\n"), std::string::npos) << text;

    // "ShowLog=0" in the configuration: no file.
    remove(logPath.c_str());
    ASSERT_TRUE(WriteFile(folders.ConfigFile(), "ShowLog=0\n"));
    {
        OptionsManager options;
        options.SetLogPath(String(logPath.c_str()));
        options.SetShowLog(true);
        // Init loads the configuration before it decides about the log, so ShowLog=0 overrules the
        // setter above. It also accepts a null kernel.
        options.Init(nullptr);
        Log::Warning(0, "not written");
    }
    EXPECT_EQ(ReadFile(logPath), "<missing>");

    // A folder that cannot be written: the player runs on without a file.
    {
        OptionsManager options;
        options.SetLogPath(String((folders.oFolder.Path() + "/no/such/folder/VyrLog.txt").c_str()));
        options.SetShowLog(true);
        // Opens the log directly, because Init would first load the ShowLog=0 written above and
        // never try the path. Nothing is compared here: the test passes if all three calls return.
        options.OpenLog();
        Log::Warning(0, "nowhere to go");
        options.CloseLog();
    }
}
