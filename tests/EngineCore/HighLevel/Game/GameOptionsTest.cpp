/*
 * Checks how a game's numbered options travel from SetOption to the graphics, input and sound
 * devices and the renderer's shadow manager, and how they are saved and loaded. The last argument
 * of SetOption decides whether a value is applied or just stored, so the tests compare the value
 * read back with GetOption against the state of the device. RecordCall and gCalls capture what the
 * option callback receives, which also reveals the order in which a loaded section is applied. The
 * save and load tests share one pair of tables, kFileOrder and kFileValues, that fixes the
 * section's layout.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "GameTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>

using namespace Veltane::EngineCore;
using FileTest::MemoryFile;
using GameTest::KernelDevices;
using GameTest::LogRecorder;

namespace {

// A game made with devices and a renderer in the kernel.
struct GameWithDevices {
    // Members are built in declaration order, so oDevices is in place before this initializer runs
    // new Game. Swapping the two fields would build the game before its devices exist.
    GameWithDevices() : pGame(new Game) {}
    // The destructor body runs before the members are destroyed, so the game is released while the
    // devices are still there.
    ~GameWithDevices() { pGame->Release(); }
    KernelDevices oDevices;
    Game* pGame;
};

// One row of the effect table: iOption is set to iValue with apply on, then fCheck looks for the
// result in the devices. sName is printed on failure, so it states the expected effect.
struct EffectCase {
    const char* sName;
    u32 iOption;
    u32 iValue;
    std::function<bool(KernelDevices&)> fCheck;
};

// Out-of-range rows prove that nothing was applied by finding the default still there: anisotropy
// 2, swap interval 0, both shader kinds on, rotation 0.
TEST(GameOptionsTest, AppliedOptionsDriveDevicesAndRenderer) {
    const EffectCase cases[] = {
        {"anisotropy 4 -> 16 under a cap of 16", 1, 4,
         [](KernelDevices& d) { return d.oGFXDevice.oInputDatas.iTextureAnisotropyLevel == 16; }},
        {"anisotropy 3 -> 8", 1, 3,
         [](KernelDevices& d) { return d.oGFXDevice.oInputDatas.iTextureAnisotropyLevel == 8; }},
        {"anisotropy 5 out of range leaves 2", 1, 5,
         [](KernelDevices& d) { return d.oGFXDevice.oInputDatas.iTextureAnisotropyLevel == 2; }},
        {"swap interval 4", 4, 4, [](KernelDevices& d) { return d.oGFXDevice.oInputDatas.iSwapInterval == 4; }},
        {"swap interval 5 out of range leaves 0", 4, 5,
         [](KernelDevices& d) { return d.oGFXDevice.oInputDatas.iSwapInterval == 0; }},
        {"shaders 0 turns both off", 11, 0,
         [](KernelDevices& d) {
             return !d.oGFXDevice.oInputDatas.bUseVertexPrograms && !d.oGFXDevice.oInputDatas.bUseFragmentPrograms;
         }},
        {"shaders 1 keeps vertex programs only", 11, 1,
         [](KernelDevices& d) {
             return d.oGFXDevice.oInputDatas.bUseVertexPrograms && !d.oGFXDevice.oInputDatas.bUseFragmentPrograms;
         }},
        {"shaders 3 out of range leaves both on", 11, 3,
         [](KernelDevices& d) {
             return d.oGFXDevice.oInputDatas.bUseVertexPrograms && d.oGFXDevice.oInputDatas.bUseFragmentPrograms;
         }},
        {"viewport 1 is -90 on screen and input", 12, 1,
         [](KernelDevices& d) {
             // Both devices have to agree on the rotation, otherwise input positions would be
             // turned differently from the picture.
             return d.oGFXDevice.oInputDatas.iViewportRotation == -90 && d.oINPDevice.GetViewportRotation() == -90;
         }},
        {"viewport 2 is 180", 12, 2,
         [](KernelDevices& d) {
             return d.oGFXDevice.oInputDatas.iViewportRotation == 180 && d.oINPDevice.GetViewportRotation() == 180;
         }},
        {"viewport 3 is 90", 12, 3,
         [](KernelDevices& d) {
             return d.oGFXDevice.oInputDatas.iViewportRotation == 90 && d.oINPDevice.GetViewportRotation() == 90;
         }},
        {"viewport 4 out of range leaves 0", 12, 4,
         [](KernelDevices& d) {
             return d.oGFXDevice.oInputDatas.iViewportRotation == 0 && d.oINPDevice.GetViewportRotation() == 0;
         }},
        {"one shadow buffer is not cascaded", 16, 1,
         [](KernelDevices& d) { return !d.Shadows().bCascadedEnabled && d.Shadows().iRequestedCascadeCount == 1; }},
        {"two shadow buffers are cascaded", 16, 2,
         [](KernelDevices& d) { return d.Shadows().bCascadedEnabled && d.Shadows().iRequestedCascadeCount == 2; }},
        {"shadow map 4096", 17, 4096, [](KernelDevices& d) { return d.Shadows().iRequestedMapSize == 4096; }},
        {"no screen space blur", 18, 0, [](KernelDevices& d) { return !d.Shadows().bSoftEnabled; }},
        {"PCF 8", 19, 8, [](KernelDevices& d) { return d.Shadows().iPCFSampleCount == 8; }},
        {"constant sampling", 20, 7, [](KernelDevices& d) { return d.Shadows().bFixedResolution; }},
        {"hardware occlusion off", 21, 0,
         [](KernelDevices& d) { return d.oRenderer.GetOcclusionManager()->bEnabled == 0; }},
        {"master volume 25%", 22, 25,
         [](KernelDevices& d) { return std::fabs(d.oSNDDevice.GetMasterVolume() - 0.25f) < 1e-6f; }},
    };
    for (const EffectCase& c : cases) {
        // A new game and devices per row keep one row's setting out of the next. With a shared
        // pair, the anisotropy 5 row would find the 8 left by the row before it instead of the
        // default 2.
        GameWithDevices g;
        g.pGame->SetOption(c.iOption, c.iValue, true);
        EXPECT_TRUE(c.fCheck(g.oDevices)) << c.sName;
        // This holds for refused values too: option 1 set to 5 reads back as 5 although the device
        // stays at 2.
        EXPECT_EQ(g.pGame->GetOption(c.iOption), c.iValue) << c.sName << ": the value itself is stored";
    }
}

// The level asked for is limited by iMaxAnisotropy: value 4 asks for 16, the device allows 8, so 8
// is used. The stored option stays 4, so the cap does not alter what was chosen.
TEST(GameOptionsTest, AnisotropyIsCappedByTheDevice) {
    GameWithDevices g;
    g.oDevices.oGFXDevice.oCaps.iMaxAnisotropy = 8;
    g.pGame->SetOption(Game::kOptionTexturesQuality, 4, true);
    EXPECT_EQ(g.oDevices.oGFXDevice.oInputDatas.iTextureAnisotropyLevel, 8u);
    EXPECT_EQ(g.pGame->GetOption(Game::kOptionTexturesQuality), 4u);
    // A device that has not detected its capabilities knows no maximum: no anisotropy rather than a level of 0.
    g.oDevices.oGFXDevice.oCaps.iMaxAnisotropy = 0;
    // Taking the smaller of the wanted level and a maximum of 0 would give 0; the expected level
    // is 1.
    g.pGame->SetOption(Game::kOptionTexturesQuality, 2, true);
    EXPECT_EQ(g.oDevices.oGFXDevice.oInputDatas.iTextureAnisotropyLevel, 1u);
}

// Presets 1 to 5 write the buffer count, size, blur and PCF options together with the matching
// shadow manager settings.
TEST(GameOptionsTest, ShadowPresetsOverwriteTheirOptions) {
    struct Row {
        u32 iQuality;
        u16 iCascades;
        bool bSoft;
        u16 iPCF;
    };
    // Read a row as quality, cascades, blur, PCF samples: {4, 4, true, 4} means preset 4 gives
    // four cascades, soft shadows and 4 samples.
    const Row rows[] = {{1, 3, false, 0}, {2, 3, true, 0}, {3, 4, true, 0}, {4, 4, true, 4}, {5, 4, true, 8}};
    for (const Row& row : rows) {
        GameWithDevices g;
        // 256 differs from the 1024 that the presets write, so the size checks below fail if a
        // preset leaves the option alone. It has to be set before the preset, or it would be the
        // later value and stand.
        g.pGame->SetOption(Game::kOptionDynamicShadowsBufferSize, 256, true);
        g.pGame->SetOption(Game::kOptionDynamicShadowsQuality, row.iQuality, true);
        RendererShadowManager& shadows = g.oDevices.Shadows();
        EXPECT_EQ(shadows.bShadowsEnabled, 1u) << "preset " << row.iQuality;
        EXPECT_TRUE(shadows.bCascadedEnabled) << "preset " << row.iQuality;
        EXPECT_EQ(shadows.iRequestedCascadeCount, row.iCascades) << "preset " << row.iQuality;
        EXPECT_EQ(shadows.bSoftEnabled, row.bSoft) << "preset " << row.iQuality;
        EXPECT_EQ(shadows.iPCFSampleCount, row.iPCF) << "preset " << row.iQuality;
        EXPECT_EQ(shadows.iRequestedMapSize, 1024u) << "preset " << row.iQuality;
        // The preset must also show in the separate options 16 to 19, not just in the renderer, so
        // that both tell the same story afterwards.
        EXPECT_EQ(g.pGame->GetOption(16), row.iCascades) << "preset " << row.iQuality;
        EXPECT_EQ(g.pGame->GetOption(17), 1024u) << "preset " << row.iQuality;
        EXPECT_EQ(g.pGame->GetOption(18), row.bSoft ? 1u : 0u) << "preset " << row.iQuality;
        EXPECT_EQ(g.pGame->GetOption(19), row.iPCF) << "preset " << row.iQuality;
    }

    // Quality 0 turns shadows off and leaves the options; above 5 nothing happens.
    for (u32 quality : {0u, 6u}) {
        GameWithDevices g;
        // Raised by hand so the two qualities can be told apart: 0 has to clear the flag, 6 has to
        // leave it at 1.
        g.oDevices.Shadows().bShadowsEnabled = 1;
        // Presets 1, 2, 3 and 5 would replace this 4 with 0 or 8, so finding it again below shows
        // that none of them ran.
        g.pGame->SetOption(Game::kOptionDynamicShadowsPCFSampleCount, 4, true);
        g.pGame->SetOption(Game::kOptionDynamicShadowsQuality, quality, true);
        EXPECT_EQ(g.oDevices.Shadows().bShadowsEnabled, quality == 0 ? 0u : 1u) << "quality " << quality;
        EXPECT_EQ(g.pGame->GetOption(16), 4u) << "quality " << quality;
        EXPECT_EQ(g.pGame->GetOption(17), 1024u) << "quality " << quality;
        EXPECT_EQ(g.pGame->GetOption(18), 1u) << "quality " << quality;
        EXPECT_EQ(g.pGame->GetOption(19), 4u) << "quality " << quality;
        EXPECT_EQ(g.oDevices.Shadows().iPCFSampleCount, 4u) << "quality " << quality;
    }
}

// An unsupported value gives exactly one warning and is still returned by GetOption, while the
// shadow manager keeps its settings. The rows probe both ends of the count range (0 and 5), a size
// between two supported ones (300), one above the largest (8192) and an unsupported sample count
// (2).
TEST(GameOptionsTest, InvalidShadowValuesAreWarnedAndStoredOnly) {
    struct Row {
        u32 iOption;
        u32 iValue;
        const char* sWarning;
    };
    const Row rows[] = {
        {16, 0, "W kOptionDynamicShadowsBufferCount : invalid parameter (use 1, 2, 3 or 4)"},
        {16, 5, "W kOptionDynamicShadowsBufferCount : invalid parameter (use 1, 2, 3 or 4)"},
        {17, 300, "W kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
        {17, 8192, "W kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
        {19, 2, "W kOptionDynamicShadowsPCFSampleCount : invalid parameter (use 0, 4 or 8)"},
    };
    for (const Row& row : rows) {
        GameWithDevices g;
        // The manager is not copyable: its settings are.
        auto settings = [](const RendererShadowManager& s) {
            // make_tuple copies the values, so the snapshot taken before SetOption does not follow
            // later changes to the manager.
            return std::make_tuple(s.bCascadedEnabled, s.iRequestedCascadeCount, s.iRequestedMapSize, s.iPCFSampleCount);
        };
        const auto before = settings(g.oDevices.Shadows());
        // Created after the game, so the comparison below is about what SetOption logs.
        LogRecorder log;
        g.pGame->SetOption(row.iOption, row.iValue, true);
        EXPECT_EQ(LogRecorder::Lines(), std::vector<std::string>{row.sWarning}) << row.iOption << "=" << row.iValue;
        EXPECT_EQ(g.pGame->GetOption(row.iOption), row.iValue);
        EXPECT_EQ(settings(g.oDevices.Shadows()), before);
    }
}

// With no renderer the preset is not expanded into the separate options and the size is not
// checked: 300, which gives a warning when a renderer is present, is stored silently.
TEST(GameOptionsTest, WithoutARendererShadowOptionsAreOnlyStored) {
    KernelDevices devices(false);
    Game* game = new Game;
    LogRecorder log;
    game->SetOption(Game::kOptionDynamicShadowsQuality, 3, true);
    game->SetOption(Game::kOptionDynamicShadowsBufferSize, 300, true);
    EXPECT_EQ(game->GetOption(Game::kOptionDynamicShadowsQuality), 3u);
    EXPECT_EQ(game->GetOption(Game::kOptionDynamicShadowsBufferCount), 4u) << "no preset without a renderer";
    EXPECT_EQ(game->GetOption(Game::kOptionDynamicShadowsBufferSize), 300u);
    EXPECT_TRUE(LogRecorder::Lines().empty());
    game->Release();
}

// Shared by several tests and not emptied by RecordCall, so a test has to clear it before it
// relies on the contents.
std::vector<std::pair<u32, u32>> gCalls;
void RecordCall(Game*, u32 option, u32 value, void*) { gCalls.push_back({option, value}); }

// With no callback the device itself is asked to switch; with one, the device is left alone and
// the callback is told instead. The stored option changes either way, even when the device
// refuses.
TEST(GameOptionsTest, FullScreenSwitchesTheDeviceUnlessTheHostTakesItOver) {
    GameWithDevices g;
    GFXDevice& device = g.oDevices.oGFXDevice;
    // The device has no window here: its switches refuse and nothing changes.
    g.pGame->SetOption(Game::kOptionFullscreenWidth, 0x10320, false);  // only the low 16 bits are a size
    // The sizes are stored before the switch is applied. In the width above, 0x10320 has 0x0320,
    // or 800, in its low 16 bits.
    g.pGame->SetOption(Game::kOptionFullscreenHeight, 600, false);
    g.pGame->SetOption(Game::kOptionFullscreen, 1, true);
    EXPECT_FALSE(device.GetFullScreenState());
    // The option records what was asked for, not what the device achieved.
    EXPECT_EQ(g.pGame->GetOption(Game::kOptionFullscreen), 1u);
    g.pGame->SetOption(Game::kOptionFullscreen, 0, true);
    EXPECT_FALSE(device.GetFullScreenState());

    gCalls.clear();
    g.pGame->SetOptionCallback(RecordCall, nullptr);
    g.pGame->SetOption(Game::kOptionFullscreen, 1, true);
    // The pair {0, 1} is option number 0, full screen, with value 1.
    EXPECT_EQ(gCalls, (std::vector<std::pair<u32, u32>>{{0, 1}}));
    EXPECT_FALSE(device.GetFullScreenState()) << "the host switches";
    // The host records the state without applying it.
    g.pGame->SetOption(Game::kOptionFullscreen, 0, false);
    // Still the one earlier call: an unapplied set does not call back, so a host can report its
    // own state without being asked to switch again.
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(g.pGame->GetOption(Game::kOptionFullscreen), 0u);
}

// If these values were applied, the anisotropy and the volume would move away from 2 and 0.5, so
// finding both unchanged shows that they went no further than the option slots.
TEST(GameOptionsTest, UnappliedOptionsAreStoredOnly) {
    GameWithDevices g;
    g.pGame->SetOption(5, 7, false);
    g.pGame->SetOption(Game::kOptionTexturesQuality, 4, false);
    g.pGame->SetOption(Game::kOptionAudioMasterVolume, 10, false);
    EXPECT_EQ(g.pGame->GetOption(5), 7u);
    EXPECT_EQ(g.pGame->GetOption(Game::kOptionTexturesQuality), 4u);
    EXPECT_EQ(g.oDevices.oGFXDevice.oInputDatas.iTextureAnisotropyLevel, 2u);
    EXPECT_EQ(g.oDevices.oSNDDevice.GetMasterVolume(), 0.5f) << "the device's own default";
}

TEST(GameOptionsTest, OptionNumbersPastTheSlotsAreIgnoredWithAWarning) {
    Game* game = new Game;
    // Compared again at the end to catch a bad number that lands in a valid slot, as 33 would in
    // slot 1 if it were cut to its low five bits.
    u32 before[Game::kOptionCount];
    for (u32 i = 0; i < Game::kOptionCount; ++i) before[i] = game->GetOption(i);
    gCalls.clear();
    game->SetOptionCallback(RecordCall, nullptr);
    // 32 is the first number past the end. The two large ones are the highest signed and unsigned
    // 32-bit values; the last would pass a signed comparison as -1.
    for (u32 option : {32u, 33u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        LogRecorder log;
        game->SetOption(option, 123, true);
        EXPECT_EQ(LogRecorder::Lines().size(), 1u) << "option " << option;
        EXPECT_EQ(game->GetOption(option), 0u) << "option " << option;
        // The second line comes from GetOption, which warns as well and answers 0.
        EXPECT_EQ(LogRecorder::Lines().size(), 2u) << "option " << option;
    }
    EXPECT_TRUE(gCalls.empty()) << "an ignored option reaches no callback";
    for (u32 i = 0; i < Game::kOptionCount; ++i) EXPECT_EQ(game->GetOption(i), before[i]) << "option " << i;
    // The last slot is an ordinary one.
    game->SetOption(31, 9, true);
    EXPECT_EQ(game->GetOption(31), 9u);
    game->Release();
}

// The body of an options section with thirteen distinct values, in file order.
const u32 kFileOrder[] = {1, 4, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
// Each value belongs to the option at the same index in kFileOrder: index 8 pairs option 17 with
// 512.
const u32 kFileValues[] = {3, 2, 7, 0, 1, 3, 1, 2, 512, 0, 8, 1, 0};

// Writes each word low byte first, so 512 becomes 00 02 00 00. Shifting keeps the result
// independent of the byte order of the machine running the test.
std::vector<u8> LittleEndian(const std::vector<u32>& words) {
    std::vector<u8> bytes;
    for (u32 w : words)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<u8>(w >> shift));
    return bytes;
}

TEST(GameOptionsTest, TheOptionsSectionHoldsThirteenValuesInFileOrder) {
    Game* game = new Game;
    for (u32 i = 0; i < 13; ++i) game->SetOption(kFileOrder[i], kFileValues[i], false);
    game->SetOption(Game::kOptionFullscreen, 1, false);  // not in the file
    game->SetOption(Game::kOptionAudioMasterVolume, 80, false);
    MemoryFile file(true);
    game->SaveOptionsData(file);
    // Thirteen values of 4 bytes make 52; the size field does not count its own 4 bytes.
    std::vector<u32> expected = {52};
    expected.insert(expected.end(), std::begin(kFileValues), std::end(kFileValues));
    EXPECT_EQ(file.Bytes(), LittleEndian(expected));
    game->Release();
}

TEST(GameOptionsTest, LoadingTheSectionAppliesEachValueInFileOrder) {
    MemoryFile file(true);
    std::vector<u32> words = {52};
    words.insert(words.end(), std::begin(kFileValues), std::end(kFileValues));
    words.push_back(0xC0FFEE);  // what follows the section
    file.Load(LittleEndian(words));

    GameWithDevices g;
    gCalls.clear();
    g.pGame->SetOptionCallback(RecordCall, nullptr);
    // 12 is the file version; the section is skipped for version 11, as a later test checks.
    g.pGame->LoadOptionsData(file, 12);
    std::vector<std::pair<u32, u32>> expected;
    for (u32 i = 0; i < 13; ++i) expected.push_back({kFileOrder[i], kFileValues[i]});
    // The callback is told of each value as it is applied, so this list proves the order as well
    // as the contents.
    EXPECT_EQ(gCalls, expected);
    for (u32 i = 0; i < 13; ++i) EXPECT_EQ(g.pGame->GetOption(kFileOrder[i]), kFileValues[i]);
    // Option 1 is loaded as 3, which asks for level 8.
    EXPECT_EQ(g.oDevices.oGFXDevice.oInputDatas.iTextureAnisotropyLevel, 8u) << "applied, not only stored";
    EXPECT_EQ(g.oDevices.Shadows().iRequestedMapSize, 512u);
    u32 next = 0;
    file >> next;
    EXPECT_EQ(next, 0xC0FFEEu) << "the reader stops at the end of the section";
}

// Loading is all or nothing: when the thirteen values are not all there, even those that could be
// read are dropped and the options keep their defaults.
TEST(GameOptionsTest, OlderOrDamagedFilesLeaveTheDefaults) {
    struct Row {
        const char* sName;
        std::vector<u8> bytes;
        u8 iVersion;
        bool bError;
    };
    std::vector<u32> whole = {52};
    whole.insert(whole.end(), std::begin(kFileValues), std::end(kFileValues));
    // The row that cuts this to 30 bytes keeps the size field, six whole values and two bytes of
    // the seventh.
    const std::vector<u8> wholeBytes = LittleEndian(whole);
    // The size of 8 covers just two values, so reading thirteen regardless would take 0xAAAA and
    // 0xBBBB for options.
    std::vector<u32> shortSection = {8, 3, 2, 0xAAAA, 0xBBBB};  // two values, then someone else's data
    const Row rows[] = {
        {"version 11 has no section", wholeBytes, 11, false},
        {"section cut short by the end of the file", std::vector<u8>(wholeBytes.begin(), wholeBytes.begin() + 30), 12,
         true},
        {"size field cut short", {52, 0}, 12, true},
        {"section shorter than thirteen values", LittleEndian(shortSection), 12, true},
        {"empty file", {}, 12, true},
    };
    for (const Row& row : rows) {
        Game* game = new Game;
        // An untouched game supplies the defaults, so the test needs no list of them.
        Game* reference = new Game;
        MemoryFile file(true);
        file.Load(row.bytes);
        LogRecorder log;
        game->LoadOptionsData(file, row.iVersion);
        for (u32 i = 0; i < Game::kOptionCount; ++i)
            EXPECT_EQ(game->GetOption(i), reference->GetOption(i)) << row.sName << ", option " << i;
        if (row.iVersion < 12) {
            EXPECT_EQ(file.GetCursor(), 0u) << row.sName << ": nothing read";
        }
        // A failure may show as a log line or as the file's read error, and either one counts. The
        // version 11 row must show neither.
        EXPECT_EQ(!LogRecorder::Lines().empty() || file.HasReadError(), row.bError) << row.sName;
        game->Release();
        reference->Release();
    }
}

}  // namespace
