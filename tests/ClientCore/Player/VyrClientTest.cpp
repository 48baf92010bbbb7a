/*
 * Drives a client through its plain function interface and reads the effects back from the engine,
 * its options, the kernel and the HUD behind it. The first group calls the functions with no
 * engine running, where they must do nothing and return neutral values. The fixtures start an
 * engine before each test and shut it down afterwards; the kernel is shared by the whole process,
 * so a test that left it running would make the next start fail. The remaining tests cover the
 * start-up document, options, frames, pixel maps, the virtual keyboard and the log callbacks.
 */
#include "ClientCore/Player/VyrClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Game/GameManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGLTestSupport.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace EngineTest;
using Veltane::ClientCore::GraphicOptions;
using Veltane::EngineCore::GFXPixelMap;
using Veltane::EngineCore::Game;
using Veltane::EngineCore::HUDElement;
using Veltane::EngineCore::HUDTree;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::Log;
using Veltane::EngineCore::Resource;
using Veltane::EngineCore::String;

namespace {

TEST(VyrClient, EveryFunctionIsHarmlessWithoutEngine) {
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    EXPECT_FALSE(VyrClient_Stopped());
    // Shutting down what was never started is allowed, and the calls after it must still find no
    // engine and cope with that.
    VyrClient_Shutdown();
    VyrClient_LoadPack("a", "b", "c");
    VyrClient_DisplayOption("a");
    VyrClient_DisplayAbout("a");
    VyrClient_SetClientType(0);
    VyrClient_Pause(true);
    VyrClient_SetGraphicContainer(nullptr, 0, 0, 1, 1);
    VyrClient_SetInputContainer(nullptr, 0, 0, 1, 1);
    VyrClient_SetFullscreen(true);
    EXPECT_FALSE(VyrClient_IsFullScreen());
    VyrClient_SetOption(kVyrClientOptionWidth, 5);
    VyrClient_SetOpenURLCallback(nullptr, nullptr);
    VyrClient_SetWakeUpConnectionCallback(nullptr, nullptr);
    VyrClient_SetPlayOverlayMovieCallback(nullptr, nullptr);
    VyrClient_SetStopOverlayMovieCallback(nullptr, nullptr);
    const char* arguments[] = {"x"};
    EXPECT_FALSE(VyrClient_CallHUDAction("action", 1, arguments));
    EXPECT_FALSE(VyrClient_InstallCurrentUserEventHook("Model", "onHit", nullptr, nullptr));
    VyrClient_UninstallCurrentUserEventHook("Model", "onHit");
    const VyrClient_Argument argument = {kVyrClientArgumentString, {}};
    EXPECT_FALSE(VyrClient_SendEventToCurrentUser("Model", "onHit", 1, &argument));
    VyrClient_OnOverlayMovieStopped();
    EXPECT_EQ(VyrClient_GetPixelMapHandle("map"), nullptr);
    EXPECT_FALSE(VyrClient_LockPixelMap(nullptr));
    EXPECT_EQ(VyrClient_GetPixelMapWidth(nullptr), 0);
    EXPECT_EQ(VyrClient_GetPixelMapHeight(nullptr), 0);
    // An arbitrary value that a refused read must leave alone. The null outputs beside it are
    // accepted too.
    uint8_t red = 7;
    VyrClient_GetPixelMapPixel(nullptr, 0, 0, &red, nullptr, nullptr, nullptr);
    EXPECT_EQ(red, 7);
    VyrClient_SetPixelMapPixel(nullptr, 0, 0, 1, 2, 3, 4);
    VyrClient_UnlockPixelMap(nullptr);
    EXPECT_FALSE(VyrClient_IsVirtualKeyboardNeeded());
    VyrClient_OnVirtualKeyboardTextChanged("text");
    VyrClient_OnVirtualKeyboardValidate();
    // The answer without an engine is an empty string rather than null, so a host can use it as
    // text without a check.
    EXPECT_STREQ(VyrClient_GetVirtualKeyboardText(), "");
    EXPECT_FALSE(VyrClient_iPhone_IsMultiTouchEnabled());
    // None of the calls above may have started the kernel as a side effect.
    EXPECT_FALSE(Kernel::GetInstance()->bInitialized);
}

TEST(VyrClient, ThePointerWideArgumentKeepsItsText) {
    static const char kText[] = "a text anywhere in memory";
    VyrClient_Argument argument;
    argument.iKind = kVyrClientArgumentString;
    argument.oValue.pString = kText;
    EXPECT_EQ(argument.oValue.pString, kText);
    // The value has to be at least as wide as a pointer: a 32-bit field would cut off the upper
    // half of a 64-bit address, and the text would be lost.
    EXPECT_GE(sizeof(argument.oValue), sizeof(void*));
}

// One engine per test, in temporary player folders; its kernel's worker thread runs meanwhile.
class VyrClientThreads : public ::testing::Test {
protected:
    // If this fails, the test body is skipped but TearDown still runs, which works because
    // Shutdown tolerates a missing engine.
    void SetUp() override { ASSERT_TRUE(VyrClient_Init(oFolders.WorkPath().c_str())); }
    void TearDown() override {
        VyrClient_Shutdown();
        // The next test's Init is refused while an engine exists, so the kernel must really be
        // down at this point.
        EXPECT_FALSE(Kernel::GetInstance()->bInitialized);
    }
    // Members are built before SetUp and destroyed after TearDown, so the driver setting and the
    // folders are in place for the engine's whole life. SDL's dummy driver needs no display.
    ScopedEnvironment oVideoDriver{"SDL_VIDEODRIVER", "dummy"};
    PlayerFolders oFolders;
};

TEST_F(VyrClientThreads, ASecondInitChangesNothing) {
    Veltane::ClientCore::ClientEngine* engine = Engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(VyrClient_Init("/elsewhere"));
    EXPECT_EQ(Engine(), engine);
    // The refused call passed another path, which must not replace the one the running kernel
    // works with.
    EXPECT_STREQ(Kernel::GetInstance()->GetWorkPath().CStr(), oFolders.WorkPath().c_str());
}

TEST_F(VyrClientThreads, LoadPackWritesTheStartUpDocument) {
    // Long enough to overrun or be cut by a fixed path buffer. It is declared before the table
    // because the table keeps only its c_str() pointer.
    const std::string longPath = "/" + std::string(4000, 'p') + ".zvk";
    struct Case {
        const char* pName;
        const char* pData;
        const char* pConfig;
        std::string sPackURI;
        std::string sConfigURI;
    };
    const Case cases[] = {
        {"a local path", "/games/demo.zvk", nullptr, "file:///games/demo.zvk", "none"},
        {"a URL", "http://host/demo.zvk", "http://host/net.xml", "http://host/demo.zvk", "http://host/net.xml"},
        {"a local configuration", "demo.zvk", "net.xml", "file://demo.zvk", "file://net.xml"},
        {"escaped texts", "http://h/a.zvk?x=1&y=<2>\"", "c&d.xml", "http://h/a.zvk?x=1&amp;y=&lt;2&gt;&quot;",
         "file://c&amp;d.xml"},
        {"a path of 4000 bytes", longPath.c_str(), nullptr, "file://" + longPath, "none"},
    };
    for (const Case& c : cases) {
        VyrClient_LoadPack("file:///res/VyrStartup.zvk", c.pData, c.pConfig);
        EXPECT_STREQ(Engine()->GetLoadingData().CStr(), "file:///res/VyrStartup.zvk") << c.pName;
        const std::string expected = "<VyrStartUp><VE i=\"0\" n=\"Startup\">"
                                     "<V t=\"2\" n=\"VyrStartUpOptions.PackURI\">" + c.sPackURI + "</V>"
                                     "<V t=\"2\" n=\"VyrStartUpOptions.ConfigURI\">" + c.sConfigURI + "</V>"
                                     "</VE></VyrStartUp>";
        EXPECT_EQ(Engine()->GetStartUpEnv().CStr(), expected) << c.pName;
    }

    // Without a data pack only the loading pack is kept; the document stays as it was.
    VyrClient_LoadPack("", nullptr, nullptr);
    EXPECT_TRUE(Engine()->GetLoadingData().IsEmpty());
    // The last case had no configuration, so its document contains "none". Finding that here shows
    // that a call without a data pack did not clear the document.
    EXPECT_NE(std::string(Engine()->GetStartUpEnv().CStr()).find("none"), std::string::npos);
}

TEST_F(VyrClientThreads, OptionsAndPanels) {
    Veltane::ClientCore::OptionsManager* options = Engine()->GetOptionsManager();
    // These three ids must not touch the failsafe setting, and that is the only thing checked
    // about them.
    VyrClient_SetOption(0x40, 1);
    VyrClient_SetOption(0x80, 1);
    VyrClient_SetOption(0x1000, 1);
    EXPECT_EQ(options->GetFailsafe(), false);

    VyrClient_SetOption(kVyrClientOptionPosX, 0xFFFF);  // a signed 16-bit value
    VyrClient_SetOption(kVyrClientOptionPosY, 12);
    // 0x10280 has a bit above the low 16; cutting it off leaves 0x280, which is 640.
    VyrClient_SetOption(kVyrClientOptionWidth, 0x10280);  // the low 16 bits
    VyrClient_SetOption(kVyrClientOptionHeight, 480);
    VyrClient_SetOption(kVyrClientOptionAllowFullScreen, 0);
    // The setting reads back as a bool, so 2 counts as on just like 1.
    VyrClient_SetOption(kVyrClientOptionForceFailsafe, 2);
    VyrClient_SetOption(kVyrClientOptionAppAALevel, 0xFFFF);
    VyrClient_SetOption(kVyrClientOptionAppShadowLevel, 1);
    VyrClient_SetOption(kVyrClientOptionAppShadowLevel, 2);  // no such level: refused
    VyrClient_SetOption(kVyrClientOptionAppPostRELevel, 1);
    VyrClient_SetOption(kVyrClientOptionAppReflectLevel, 1);
    EXPECT_EQ(options->GetPosX(), -1);
    EXPECT_EQ(options->GetPosY(), 12);
    EXPECT_EQ(options->GetWidth(), 0x280);
    EXPECT_EQ(options->GetHeight(), 480);
    EXPECT_FALSE(options->GetFullScreenAllow());
    EXPECT_TRUE(options->GetFailsafe());
    // The refused 2 must leave the level set by the 1 before it, which reads back as kShadowNone.
    EXPECT_EQ(options->GetAppShadowLevel(), GraphicOptions::kShadowNone);

    // The containers' rectangles arrive as left, top, right, bottom.
    int window = 0;
    VyrClient_SetGraphicContainer(&window, 10, 20, 650, 500);
    EXPECT_EQ(Engine()->GetGraphicContainer(), &window);
    EXPECT_EQ(options->GetPosX(), 10);
    EXPECT_EQ(options->GetPosY(), 20);
    // The options store a position and a size, not edges: 650 - 10 = 640 wide and 500 - 20 = 480
    // high.
    EXPECT_EQ(options->GetWidth(), 640);
    EXPECT_EQ(options->GetHeight(), 480);
    VyrClient_SetInputContainer(&window, 1, 2, 3, 4);
    int32_t top, left, bottom, right;
    // This getter hands the edges out as top, left, bottom, right, an order unlike the one they
    // were set in. Four different numbers make a mix-up visible: 1, 2, 3, 4 come back as 2, 1, 4,
    // 3.
    Engine()->GetInputRect(top, left, bottom, right);
    EXPECT_EQ(std::vector<int32_t>({top, left, bottom, right}), std::vector<int32_t>({2, 1, 4, 3}));

    VyrClient_DisplayAbout("file:///about.zvk");
    // Showing a panel does two things in one call: it sets the client type and makes the given
    // pack the loading pack.
    EXPECT_EQ(Engine()->GetClientType(), 3);
    EXPECT_STREQ(Engine()->GetLoadingData().CStr(), "file:///about.zvk");
    VyrClient_DisplayOption("file:///options.zvk");
    EXPECT_EQ(Engine()->GetClientType(), 2);
    VyrClient_SetClientType(1);
    EXPECT_EQ(Engine()->GetClientType(), 1);
}

TEST_F(VyrClientThreads, FramesRunUntilAStopIsAsked) {
    EXPECT_EQ(VyrClient_RunOneFrame(), 0) << "no game runs yet";
    EXPECT_FALSE(VyrClient_Stopped());
    Engine()->Stop();
    EXPECT_TRUE(VyrClient_Stopped());
    // A stop does not tear the engine down, so a host may still ask for a frame before it shuts
    // down and gets 0.
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
}

// The host's pixel map functions on a map whose texture lives on a real device: a map can only be locked when its
// texture matches it.
class VyrClientPixelMap : public VyrClientThreads {
protected:
    void SetUp() override {
        // Must come before the base SetUp, because that starts the engine and the environment has
        // to be ready by then.
        Veltane::Testing::GLTestHarness::PrepareEnvironment();
        VyrClientThreads::SetUp();
    }
};

TEST_F(VyrClientPixelMap, PixelMapsRefuseCoordinatesOutsideThem) {
    // Created after the engine has started and, as a local, destroyed before TearDown shuts the
    // kernel down.
    Veltane::EngineCore::DeviceGLTestSupport::KernelDevice device;
    ASSERT_TRUE(device.Init(16, 16));
    EXPECT_EQ(VyrClient_GetPixelMapHandle("nothing"), nullptr);
    Resource* created = Kernel::GetInstance()->pResourceFactory->CreatePersistantResource(Resource::kTypePixelMap,
                                                                                         "map");
    ASSERT_NE(created, nullptr);
    GFXPixelMap* map = static_cast<GFXPixelMap*>(created);
    ASSERT_TRUE(map->Resize(3, 2));
    void* handle = VyrClient_GetPixelMapHandle("map");
    // The handle is the map's own address, passed through the interface as a void pointer.
    ASSERT_EQ(handle, map);
    EXPECT_EQ(VyrClient_GetPixelMapWidth(handle), 3);
    EXPECT_EQ(VyrClient_GetPixelMapHeight(handle), 2);
    ASSERT_TRUE(VyrClient_LockPixelMap(handle));
    struct Case {
        uint16_t x, y;
        bool bInside;
    };
    // In a map of 3 by 2 the last pixel is (2, 1), so the refused cases step just past the width,
    // just past the height and past both, and then try the largest 16-bit values.
    const Case cases[] = {{0, 0, true}, {2, 1, true}, {3, 0, false}, {0, 2, false}, {2, 2, false}, {65535, 65535, false}};
    // A refused read leaves the outputs as they were; a refused write touches no pixel, least of all the next
    // row's first one, which (3, 0) would reach.
    const uint8_t kUntouched = 0xEE;
    for (const Case& c : cases) {
        VyrClient_SetPixelMapPixel(handle, c.x, c.y, 0x11, 0x22, 0x33, 0x44);
        uint8_t r = kUntouched, g = kUntouched, b = kUntouched, a = kUntouched;
        VyrClient_GetPixelMapPixel(handle, c.x, c.y, &r, &g, &b, &a);
        const std::vector<uint8_t> expected = c.bInside ? std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}
                                                        : std::vector<uint8_t>(4, kUntouched);
        EXPECT_EQ(std::vector<uint8_t>({r, g, b, a}), expected) << c.x << "," << c.y;
    }
    uint8_t r = 9;
    // (0, 1) is the pixel that (3, 0) would hit, since 0 * 3 + 3 = 1 * 3 + 0. Reading 0 and not
    // 0x11 shows that the refused write did not spill into the next row.
    VyrClient_GetPixelMapPixel(handle, 0, 1, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 0) << "new pixels are transparent black";
    VyrClient_UnlockPixelMap(handle);
    // (1, 1) was not written by the cases above and r is 0 already, so the 0 expected below fits
    // both a refused read and a pixel that is still blank. Only a write that got through could
    // show 0xFF.
    VyrClient_SetPixelMapPixel(handle, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF);
    VyrClient_GetPixelMapPixel(handle, 1, 1, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 0) << "written while unlocked";
    map->Release();
    map->Release();
}

// The virtual keyboard reaches the focused edit box of the current user of the game the client runs.
TEST_F(VyrClientThreads, TheVirtualKeyboardTypesIntoTheCurrentUsersFocusedEditBox) {
    // A game of the kernel's factory (the HUD reads its options there), written as an editor writes it.
    Kernel* kernel = Kernel::GetInstance();
    const Kernel::Mode mode = kernel->iMode;
    ASSERT_TRUE(WriteFile(oFolders.WorkPath() + "Games/.keep", ""));
    kernel->iMode = Kernel::kModeEditor;
    Game* written = new Game;
    written->oName = "Keys";
    // The result is kept and checked only after the object is released and the kernel's mode is
    // put back, so that a failed save does not leave the kernel in editor mode.
    const bool saved = written->Save();
    written->Release();
    kernel->iMode = mode;
    ASSERT_TRUE(saved);
    // This is another object than the one saved above, obtained by name from the factory; the test
    // gives its reference back at the end.
    Game* game = kernel->pGameFactory->GetGame(String("Keys"));
    ASSERT_NE(game, nullptr);

    // Until the game manager runs it, the game has no current user for the keyboard.
    EXPECT_FALSE(VyrClient_IsVirtualKeyboardNeeded());
    EXPECT_STREQ(VyrClient_GetVirtualKeyboardText(), "");
    // From here on the game has a current player, which the next line needs to reach the HUD tree.
    Engine()->GetGameManager()->InitGame(game, String());
    HUDTree* tree = game->GetCurrentPlayer()->GetHUDTree();
    ASSERT_NE(tree, nullptr);
    // Both elements get the same flags, so the only difference that matters below is their type.
    const unsigned focusable = HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    HUDElement* edit = tree->CreateElement(HUDElement::kTypeEdit, nullptr);
    HUDElement* button = tree->CreateElement(HUDElement::kTypeButton, nullptr);
    ASSERT_TRUE(edit && button);
    edit->iFlags |= focusable;
    button->iFlags |= focusable;
    edit->EditSetText(String("typed"));
    button->SetText(String("OK"));

    // Without focus nothing is typed into.
    VyrClient_OnVirtualKeyboardTextChanged("lost");
    EXPECT_STREQ(edit->oText.CStr(), "typed");
    EXPECT_STREQ(VyrClient_GetVirtualKeyboardText(), "");

    // The focused edit box: its text both ways, the keyboard wanted only when the game's option asks for it.
    ASSERT_TRUE(tree->SetFocusedElement(edit));
    // Focus alone is not enough: the game's option is still off at this point.
    EXPECT_FALSE(VyrClient_IsVirtualKeyboardNeeded());
    game->SetOption(Game::kOptionAutomaticVirtualKeyboard, 1, false);
    EXPECT_TRUE(VyrClient_IsVirtualKeyboardNeeded());
    EXPECT_STREQ(VyrClient_GetVirtualKeyboardText(), "typed");
    VyrClient_OnVirtualKeyboardTextChanged("new text");
    EXPECT_STREQ(edit->oText.CStr(), "new text");
    // "new text" has 8 characters, so the cursor stands behind the last one.
    EXPECT_EQ(edit->iEditCursorPos, 8) << "the cursor at its end";
    EXPECT_STREQ(VyrClient_GetVirtualKeyboardText(), "new text");
    // An empty text is a real change, as when the user deletes everything, and must not be
    // ignored.
    VyrClient_OnVirtualKeyboardTextChanged("");
    EXPECT_STREQ(VyrClient_GetVirtualKeyboardText(), "");

    // A focused button is no edit box: its label is neither read nor replaced.
    ASSERT_TRUE(tree->SetFocusedElement(button));
    // The game's option is still on, so the answer is no because of the element's type.
    EXPECT_FALSE(VyrClient_IsVirtualKeyboardNeeded());
    EXPECT_STREQ(VyrClient_GetVirtualKeyboardText(), "");
    VyrClient_OnVirtualKeyboardTextChanged("typed over");
    EXPECT_STREQ(button->oText.CStr(), "OK");

    // Validating ends the editing.
    ASSERT_TRUE(tree->SetFocusedElement(edit));
    VyrClient_OnVirtualKeyboardValidate();
    EXPECT_EQ(tree->GetFocusedElement(), nullptr);
    // Again with the option on: what is missing now is the focus.
    EXPECT_FALSE(VyrClient_IsVirtualKeyboardNeeded());

    // Takes the game away from the manager before the test releases its own reference, so that the
    // game is no longer the running one when it goes.
    Engine()->GetGameManager()->InitGame(nullptr, String());
    game->Release();
}

// The callbacks are plain function pointers, so the lambdas passed for them cannot capture a local
// vector. A static behind a function gives them a place to write to.
std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

TEST(VyrClient, LogCallbacksWorkWithoutEngine) {
    LogLines().clear();
    // The callbacks are given in the order message, warning, error. Each adds its own letter, so a
    // text that reached the wrong one would show in the list.
    VyrClient_SetLogCallbacks([](int, const char* t) { LogLines().push_back(std::string("m ") + t); },
                              [](int, const char* t) { LogLines().push_back(std::string("w ") + t); },
                              [](int, const char* t) { LogLines().push_back(std::string("e ") + t); });
    Log::Message(0, "one");
    Log::Warning(0, "two");
    Log::Error(0, "three");
    // Null removes the callbacks. "four" must therefore not arrive, and log lines of later tests
    // do not end up in this list.
    VyrClient_SetLogCallbacks(nullptr, nullptr, nullptr);
    Log::Message(0, "four");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"m one", "w two", "e three"}));
}

}  // namespace
