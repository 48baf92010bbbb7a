#include "ClientCore/Engine/ClientEngine.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/MenuContext.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemMenu.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Player/VyrClient.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "Support/GL/GLTestHarness.h"
#include "Support/GL/LogCapture.h"
#include "Support/GL/XvfbDisplay.h"
#include "Support/Network/HTTPTestServer.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"
#include "tests/ClientCore/Engine/LoadingTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using LoadingTest::WriteGamePack;
using Veltane::EngineCore::AIVariable;
namespace FileManagerTestSupport = Veltane::EngineCore::FileManagerTestSupport;
using Veltane::EngineCore::GamePlayer;
using Veltane::EngineCore::HUDTree;
using Veltane::EngineCore::INPDevice;
using Veltane::EngineCore::Kernel;
using Veltane::Testing::GLTestHarness;
using Veltane::Testing::LogCapture;
using Veltane::Testing::XvfbDisplay;

namespace {

const int kWindowX = 40;
const int kWindowY = 30;
const int kWindowWidth = 320;
const int kWindowHeight = 240;

// The loading game's user AI (its first handled frame is the game's second): at once it installs and launches the data pack the start-up document
// names, with the configuration it names.
const char kLoadingAI[] =
    "local n = ( application.getCurrentUserEnvironmentVariable ( \"Frames\" ) or 0 ) + 1\n"
    "application.setCurrentUserEnvironmentVariable ( \"Frames\", n )\n"
    "if n == 1 then\n"
    "  local sPack = application.getCurrentUserEnvironmentVariable ( \"VyrStartUpOptions.PackURI\" )\n"
    "  system.install ( sPack )\n"
    "  system.launch ( sPack, application.getCurrentUserEnvironmentVariable ( \"VyrStartUpOptions.ConfigURI\" ) )\n"
    "end\n";
// The main game's user AI: it asks to quit on its second handled frame, the game's third.
const char kMainAI[] =
    "local n = ( application.getCurrentUserEnvironmentVariable ( \"Frames\" ) or 0 ) + 1\n"
    "application.setCurrentUserEnvironmentVariable ( \"Frames\", n )\n"
    "if n == 2 then application.quit ( ) end\n";
// The panels' game: it does nothing of its own.
const char kPanelAI[] = "";

// The player in an OpenGL window of a private Xvfb server, with every per-user folder in a temporary folder.
class ClientLoadingThreads : public ::testing::Test {
protected:
    void SetUp() override {
        GLTestHarness::PrepareEnvironment();
        setenv("ALSOFT_DRIVERS", "null", 0);
        std::string whyNot;
        ASSERT_TRUE(XvfbDisplay::Start(whyNot)) << whyNot;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        pWindow = SDL_CreateWindow("Veltane", kWindowX, kWindowY, kWindowWidth, kWindowHeight,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        ASSERT_NE(pWindow, nullptr) << SDL_GetError();
        WaitForWindow(kWindowX, kWindowY, kWindowWidth, kWindowHeight);
    }
    void TearDown() override {
        VyrClient_Shutdown();
        if (pWindow) SDL_DestroyWindow(pWindow);
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    std::string Pack(const char* name) const { return oFolders.oFolder.Path() + "/" + name; }
    static std::string FileURL(const std::string& path) { return "file://" + path; }

    // Starts the client as the stand-alone host does, on the window.
    void StartClient(s32 clientType) {
        ASSERT_TRUE(VyrClient_Init(nullptr));
        VyrClient_SetClientType(clientType);
        VyrClient_SetInputContainer(pWindow, 0, 0, kWindowWidth, kWindowHeight);
        VyrClient_SetGraphicContainer(pWindow, 0, 0, kWindowWidth, kWindowHeight);
        VyrClient_SetFullscreen(false);
    }

    // Pumps the window's events until it shows at that place and size, or about ten seconds have passed (a hang
    // bound: a busy machine's display server may take a while); whether it did.
    bool WaitForWindow(int x, int y, int width, int height) {
        for (int tries = 0; tries < 1000; ++tries) {
            SDL_PumpEvents();
            int wx = 0, wy = 0, ww = 0, wh = 0;
            SDL_GetWindowPosition(pWindow, &wx, &wy);
            SDL_GetWindowSize(pWindow, &ww, &wh);
            if (wx == x && wy == y && ww == width && wh == height) return true;
            SDL_Delay(10);
        }
        return false;
    }
    std::string Geometry() {
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(pWindow, &x, &y);
        SDL_GetWindowSize(pWindow, &width, &height);
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
    }

    void PushButton(Uint8 button, bool down) {
        SDL_Event event = {};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = SDL_GetWindowID(pWindow);
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&event);
    }

    void PushKey(SDL_Scancode scancode, SDL_Keycode keycode, bool down) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(pWindow);
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = keycode;
        SDL_PushEvent(&event);
    }

    GamePlayer* CurrentUser() {
        Veltane::EngineCore::Game* game = Engine()->GetGame();
        return game ? game->GetCurrentPlayer() : nullptr;
    }

    PlayerFolders oFolders;
    SDL_Window* pWindow = nullptr;
};

TEST_F(ClientLoadingThreads, FromTheLoadingPackToTheMainGameAndItsStop) {
    ASSERT_TRUE(WriteGamePack(Pack("loading.zvk"), "Loading", kLoadingAI));
    ASSERT_TRUE(WriteGamePack(Pack("main.zvk"), "Main", kMainAI));
    StartClient(ClientEngine::kClientTypeStandalone);
    VyrClient_LoadPack(FileURL(Pack("loading.zvk")).c_str(), Pack("main.zvk").c_str(), nullptr);
    ClientEngine* engine = Engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateNone);

    // The first frame only starts loading.
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateLoadingPackAsked);
    EXPECT_EQ(engine->GetGame(), nullptr);

    // The loading pack is complete: its game starts with the start-up document, and runs.
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateLoadingGame);
    ASSERT_NE(engine->GetGame(), nullptr);
    EXPECT_STREQ(engine->GetGame()->oName.CStr(), "Loading");
    EXPECT_TRUE(Kernel::GetInstance()->pGFXDevice->IsInitialized());
    const AIVariable* packURI = CurrentUser()->GetEnvironmentVariables().Get(String("VyrStartUpOptions.PackURI"));
    ASSERT_NE(packURI, nullptr);
    EXPECT_EQ(std::string(packURI->GetStringValue().CStr()), FileURL(Pack("main.zvk")));
    EXPECT_TRUE(engine->GetStartUpEnv().IsEmpty()) << "handed over once";

    // Its script installs and launches the data pack.
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);

    EXPECT_EQ(engine->GetState(), ClientEngine::kStateMainPackAwaited);
    EXPECT_EQ(std::string(engine->GetMainPackURL().CStr()), FileURL(Pack("main.zvk")));
    EXPECT_TRUE(engine->GetConfigurationURI().IsEmpty());

    // Nearly there is not there: the loading game keeps running.
    CacheFileEntry* entry = engine->GetCacheManager()->FindCacheFile(engine->GetMainPackURL());
    ASSERT_NE(entry, nullptr);
    entry->ClearFlag(CacheEntry::kFlagComplete);
    entry->iReceived = 99;
    entry->iTotal = 100;
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateMainPackAwaited);
    EXPECT_STREQ(engine->GetGame()->oName.CStr(), "Loading");
    entry->SetFlag(CacheEntry::kFlagComplete);

    // Complete: without configuration the main game runs in the frame its pack opens.
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateMainGame);
    ASSERT_NE(engine->GetGame(), nullptr);
    EXPECT_STREQ(engine->GetGame()->oName.CStr(), "Main");
    EXPECT_EQ(engine->GetGame()->iFrameCount, 1u);
    EXPECT_FALSE(VyrClient_Stopped());

    // The main game quits on its third frame; the next frame sees it stopped.
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_FALSE(VyrClient_Stopped());
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    EXPECT_TRUE(VyrClient_Stopped());
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateNone);
    EXPECT_EQ(engine->GetGame(), nullptr);
}

TEST_F(ClientLoadingThreads, ARestartClosesTheRunningGameAndLoadsAgain) {
    ASSERT_TRUE(WriteGamePack(Pack("loading.zvk"), "Loading", kPanelAI));
    StartClient(ClientEngine::kClientTypeStandalone);
    VyrClient_LoadPack(FileURL(Pack("loading.zvk")).c_str(), Pack("main.zvk").c_str(), nullptr);
    ClientEngine* engine = Engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    ASSERT_NE(engine->GetGame(), nullptr);

    engine->Restart();
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    EXPECT_EQ(engine->GetGame(), nullptr) << "the running game is closed";
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateLoadingPackAsked);
    EXPECT_FALSE(engine->WantRestart());
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    ASSERT_NE(engine->GetGame(), nullptr);
    EXPECT_STREQ(engine->GetGame()->oName.CStr(), "Loading");
}

// A player without a loading pack waits with nothing to do, frame after frame; it must still hear a stop, a
// restart and a main pack named by the host.
TEST_F(ClientLoadingThreads, AWaitingPlayerStillStopsRestartsAndOpensTheMainPack) {
    ASSERT_TRUE(WriteGamePack(Pack("main.zvk"), "Main", kPanelAI));
    StartClient(ClientEngine::kClientTypeStandalone);
    ClientEngine* engine = Engine();
    ASSERT_NE(engine, nullptr);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateMainPackAwaited);

    engine->Stop();
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateNone) << "the stop closes";
    engine->Restart();
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateMainPackAwaited) << "the restart waits again";
    EXPECT_FALSE(engine->WantStop());

    const String url(FileURL(Pack("main.zvk")).c_str());
    engine->GetCacheManager()->SendFileRequest(url, url, String(), String(), nullptr, nullptr, nullptr, false);
    ASSERT_TRUE(Kernel::GetInstance()->Launch(url, String("none")));
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_EQ(engine->GetState(), ClientEngine::kStateMainGame);
    ASSERT_NE(engine->GetGame(), nullptr);
    EXPECT_STREQ(engine->GetGame()->oName.CStr(), "Main");
}

// A pack that cannot be loaded, as the loading pack or as the data pack its game launches, fails the game: an error
// of the application (which the player program ends on with a failure), and the client stops.
TEST_F(ClientLoadingThreads, LoadFailuresAreLoggedAndStop) {
    ASSERT_TRUE(WriteGamePack(Pack("loading.zvk"), "Loading", kLoadingAI));
    ASSERT_TRUE(WriteGamePack(Pack("main.zvk"), "Main", kMainAI));
    ASSERT_TRUE(WriteGamePack(Pack("nogame.zvk"), "", ""));
    const std::string good = FileManagerTestSupport::ReadFile(Pack("main.zvk"));
    std::string flipped = good;
    for (size_t i = 30; i < 40 && i < flipped.size(); ++i) flipped[i] = char(~flipped[i]);
    FileManagerTestSupport::WriteFile(Pack("garbage.zvk"), "not a pack at all");
    FileManagerTestSupport::WriteFile(Pack("empty.zvk"), "");
    FileManagerTestSupport::WriteFile(Pack("short.zvk"), good.substr(0, good.size() / 2));
    FileManagerTestSupport::WriteFile(Pack("flipped.zvk"), flipped);
    const struct {
        std::string loading;
        std::string data;  // launched by the loading game; none when empty
        std::string line;  // the error's text, when only one can come
    } cases[] = {
        {Pack("garbage.zvk"), "", FileURL(Pack("garbage.zvk")) + " failed to load"},
        {Pack("empty.zvk"), "", FileURL(Pack("empty.zvk")) + " failed to load"},
        {Pack("nogame.zvk"), "", "Cannot load Application : Games/"},
        {Pack("loading.zvk"), Pack("empty.zvk"), FileURL(Pack("empty.zvk")) + " failed to load"},
        {Pack("loading.zvk"), Pack("garbage.zvk"), FileURL(Pack("garbage.zvk")) + " failed to load"},
        {Pack("loading.zvk"), Pack("short.zvk"), FileURL(Pack("short.zvk")) + " failed to load"},
        // Flipped table bytes fail the pack or, read as another table, its game.
        {Pack("loading.zvk"), Pack("flipped.zvk"), ""},
    };
    for (const auto& c : cases) {
        const std::string name = c.loading + " " + c.data;
        StartClient(ClientEngine::kClientTypeStandalone);
        VyrClient_LoadPack(FileURL(c.loading).c_str(), c.data.empty() ? nullptr : c.data.c_str(), nullptr);
        LogCapture log;
        for (int frame = 0; frame < 8 && !VyrClient_Stopped(); ++frame) VyrClient_RunOneFrame();
        EXPECT_EQ(VyrClient_RunOneFrame(), 0) << name;
        EXPECT_TRUE(VyrClient_Stopped()) << name;
        EXPECT_EQ(Engine()->GetGame(), nullptr) << name;
        bool found = false;
        for (const auto& line : log.GetLines())
            found |= line.cKind == 'E' && line.iCategory == 113 && (c.line.empty() || line.sText == c.line);
        EXPECT_TRUE(found) << name;
        VyrClient_Shutdown();
    }
}

// A configuration that cannot be had (a missing file, a failed transfer, a text that does not parse) is reported,
// and the game runs without it; one that can is applied before the game runs.
TEST_F(ClientLoadingThreads, AConfigurationThatCannotBeReadLetsTheGameRun) {
    ASSERT_TRUE(WriteGamePack(Pack("loading.zvk"), "Loading", kLoadingAI));
    ASSERT_TRUE(WriteGamePack(Pack("main.zvk"), "Main", kPanelAI));
    const std::string good = "<C><U><L idu='40'/></U></C>";
    const std::string broken = "<C><U><L idu='41'/></U>cut off";
    auto served = [](const std::string& status, const std::string& body) {
        Veltane::Test::HTTPTestServer::Answer answer;
        const std::string length = std::to_string(body.size());
        answer.aParts = {"HTTP/1.0 " + status + "\r\nContent-Length: " + length + "\r\n\r\n" + body};
        return answer;
    };
    const struct {
        const char* pCase;
        Veltane::Test::HTTPTestServer::Answer oAnswer;  // served when the URI is http
        bool bHTTP;
        bool bMalformed;
        u32 iLocalUser;
    } cases[] = {
        {"a missing file", {}, false, true, 0},
        {"not found", served("404 Not Found", "<html>no</html>"), true, true, 0},
        {"not XML", served("200 OK", broken), true, true, 0},
        {"a configuration", served("200 OK", good), true, false, 40},
    };
    for (const auto& c : cases) {
        Veltane::Test::HTTPTestServer server(c.oAnswer);
        const std::string uri =
            c.bHTTP ? "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/net.xml" : Pack("net.xml");
        StartClient(ClientEngine::kClientTypeStandalone);
        VyrClient_LoadPack(FileURL(Pack("loading.zvk")).c_str(), Pack("main.zvk").c_str(), uri.c_str());
        LogCapture log;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Engine()->GetState() != ClientEngine::kStateMainGame && std::chrono::steady_clock::now() < deadline) {
            VyrClient_RunOneFrame();
            usleep(1000);
        }
        EXPECT_EQ(Engine()->GetState(), ClientEngine::kStateMainGame) << c.pCase << ": the game does not wait for ever";
        ASSERT_NE(Engine()->GetGame(), nullptr) << c.pCase;
        EXPECT_STREQ(Engine()->GetGame()->oName.CStr(), "Main") << c.pCase;
        bool found = false;
        for (const auto& line : log.GetLines())
            found |= line.cKind == 'E' && line.iCategory == 115 && line.sText == "Malformed network configuration";
        EXPECT_EQ(found, c.bMalformed) << c.pCase;
        EXPECT_EQ(Engine()->GetGameManager()->GetLocalUserID(), c.iLocalUser) << c.pCase;
        VyrClient_Shutdown();
    }
}

// A pack whose download fails (refused, or broken off by the server), the data pack the loading game launched or the
// loading pack itself, fails the game as a pack that cannot be opened does: an error of the application, and the
// client stops rather than wait for ever.
TEST_F(ClientLoadingThreads, APackWhoseDownloadFailsIsLoggedAndStops) {
    ASSERT_TRUE(WriteGamePack(Pack("loading.zvk"), "Loading", kLoadingAI));
    const struct {
        const char* pCase;
        const char* pAnswer;
        bool bLoadingPack;  // the served pack is the loading pack, else the data pack
    } cases[] = {
        {"not found", "HTTP/1.0 404 Not Found\r\nContent-Length: 2\r\n\r\nno", false},
        {"closed mid-body", "HTTP/1.0 200 OK\r\nContent-Length: 4000\r\n\r\nZVK-cut-off", false},
        {"the loading pack closed mid-body", "HTTP/1.0 200 OK\r\nContent-Length: 4000\r\n\r\nZVK", true},
    };
    for (const auto& c : cases) {
        Veltane::Test::HTTPTestServer::Answer answer;
        answer.aParts = {c.pAnswer};
        Veltane::Test::HTTPTestServer server(answer);
        const std::string url = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/main.zvk";
        StartClient(ClientEngine::kClientTypeStandalone);
        if (c.bLoadingPack) VyrClient_LoadPack(url.c_str(), nullptr, nullptr);
        else VyrClient_LoadPack(FileURL(Pack("loading.zvk")).c_str(), url.c_str(), nullptr);
        LogCapture log;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!VyrClient_Stopped() && std::chrono::steady_clock::now() < deadline) {
            VyrClient_RunOneFrame();
            usleep(1000);
        }
        EXPECT_TRUE(VyrClient_Stopped()) << c.pCase << ": the loading game waits for ever";
        EXPECT_EQ(VyrClient_RunOneFrame(), 0) << c.pCase;
        EXPECT_EQ(Engine()->GetGame(), nullptr) << c.pCase;
        int errors = 0;
        for (const auto& line : log.GetLines())
            errors += line.cKind == 'E' && line.iCategory == 113 && line.sText == url + " failed to download";
        EXPECT_EQ(errors, 1) << c.pCase;
        VyrClient_Shutdown();
    }
}

// A display without OpenGL: the device cannot be made and the load stops.
TEST(ClientDeviceThreads, ARefusedDeviceStopsTheLoad) {
    PlayerFolders folders;
    const std::string pack = folders.oFolder.Path() + "/loading.zvk";
    ASSERT_TRUE(WriteGamePack(pack, "Loading", kPanelAI));
    const char* driver = SDL_getenv("SDL_VIDEODRIVER");
    const std::string previous = driver ? driver : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("Veltane", 0, 0, 64, 48, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        LogCapture log;
        ASSERT_TRUE(VyrClient_Init(nullptr));
        VyrClient_SetInputContainer(window, 0, 0, 64, 48);
        VyrClient_SetGraphicContainer(window, 0, 0, 64, 48);
        VyrClient_LoadPack(("file://" + pack).c_str(), nullptr, nullptr);
        EXPECT_EQ(VyrClient_RunOneFrame(), 0);
        EXPECT_EQ(VyrClient_RunOneFrame(), 0);
        EXPECT_TRUE(VyrClient_Stopped());
        EXPECT_EQ(Engine()->GetGame(), nullptr);
        bool found = false;
        for (const auto& line : log.GetLines())
            found |= line.cKind == 'E' && line.iCategory == 114 &&
                     line.sText == "Cannot create Graphics Device[HTTP]VENDOR=Unknown";
        EXPECT_TRUE(found);
        VyrClient_Shutdown();
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (driver) setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
}

// The display as the host shows it: the window resized while windowed, full screen refused or toggled by the
// shortcut, the viewport rotated.
TEST_F(ClientLoadingThreads, TheDisplayFollowsTheHostAndTheShortcut) {
    ASSERT_TRUE(WriteGamePack(Pack("loading.zvk"), "Loading", kPanelAI));
    StartClient(ClientEngine::kClientTypeStandalone);
    ClientEngine* engine = Engine();
    OptionsManager* options = engine->GetOptionsManager();
    EXPECT_EQ(engine->GetGraphicContainer(), pWindow) << "the first call records the window";
    EXPECT_EQ(options->GetWidth(), kWindowWidth);
    VyrClient_LoadPack(FileURL(Pack("loading.zvk")).c_str(), nullptr, nullptr);
    VyrClient_RunOneFrame();
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    ASSERT_TRUE(Kernel::GetInstance()->pGFXDevice->IsInitialized());

    // A new rectangle of the same window resizes it while windowed.
    VyrClient_SetGraphicContainer(pWindow, 0, 0, 400, 300);
    EXPECT_TRUE(WaitForWindow(kWindowX, kWindowY, 400, 300)) << Geometry();
    VyrClient_SetGraphicContainer(pWindow, 0, 0, kWindowWidth, kWindowHeight);
    EXPECT_TRUE(WaitForWindow(kWindowX, kWindowY, kWindowWidth, kWindowHeight)) << Geometry();

    // Full screen not allowed: the display stays windowed.
    VyrClient_SetOption(kVyrClientOptionAllowFullScreen, 0);
    VyrClient_SetFullscreen(true);
    EXPECT_FALSE(VyrClient_IsFullScreen());
    EXPECT_FALSE(options->GetFullScreenState());
    VyrClient_SetOption(kVyrClientOptionAllowFullScreen, 1);

    // Alt+Return fills the screen once per press, then gives the window back its place and size.
    PushKey(SDL_SCANCODE_LALT, SDLK_LALT, true);
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_TRUE(VyrClient_IsFullScreen());
    EXPECT_TRUE(WaitForWindow(0, 0, XvfbDisplay::kScreenWidth, XvfbDisplay::kScreenHeight)) << Geometry();
    EXPECT_TRUE(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_TRUE(VyrClient_IsFullScreen()) << "held keys toggle once";
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_FALSE(VyrClient_IsFullScreen());
    EXPECT_TRUE(WaitForWindow(kWindowX, kWindowY, kWindowWidth, kWindowHeight)) << Geometry();
    EXPECT_FALSE(SDL_GetWindowFlags(pWindow) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS));
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
    PushKey(SDL_SCANCODE_LALT, SDLK_LALT, false);

    // Rotation codes 0 to 3 turn both devices; another code leaves them as they are.
    Veltane::EngineCore::GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    INPDevice* input = Kernel::GetInstance()->pINPDevice;
    engine->SetViewportRotation(1);
    EXPECT_EQ(device->oInputDatas.iViewportRotation, -90);
    EXPECT_EQ(input->GetViewportRotation(), -90);
    engine->SetViewportRotation(4);
    EXPECT_EQ(options->GetViewportRotation(), 4);
    EXPECT_EQ(device->oInputDatas.iViewportRotation, -90);
    EXPECT_EQ(input->GetViewportRotation(), -90);
    engine->SetViewportRotation(2);
    EXPECT_EQ(device->oInputDatas.iViewportRotation, 180);
}

// Stands in the context menu's slot for the desktop's box: counts its shows, answers an item and, as the box
// does when it closes, releases the right button it took.
struct FramePopUp {
    int iShown = 0;
    u32 iAnswer = 0;
    static u32 PopUp(const MenuContext::Item*, u32, void* window, void* user) {
        FramePopUp* self = static_cast<FramePopUp*>(user);
        ++self->iShown;
        SystemMenu::ReleaseRightButton(window);
        return self->iAnswer;
    }
};

TEST_F(ClientLoadingThreads, ARightPressShowsTheMenuOnceToAnEmbeddingHost) {
    ASSERT_TRUE(WriteGamePack(Pack("loading.zvk"), "Loading", kPanelAI));
    StartClient(ClientEngine::kClientTypeEmbedded);
    VyrClient_LoadPack(FileURL(Pack("loading.zvk")).c_str(), nullptr, nullptr);
    VyrClient_RunOneFrame();
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    ASSERT_TRUE(Kernel::GetInstance()->pGFXDevice->IsInitialized());
    FramePopUp popUp;
    Engine()->GetMenuContext()->SetPopUpFunction(&FramePopUp::PopUp, &popUp);
    const HUDTree* hud = CurrentUser() ? CurrentUser()->GetHUDTree() : nullptr;
    ASSERT_NE(hud, nullptr);
    ASSERT_TRUE(hud->bCursorVisible);
    // The window has the input focus (a window closed by an earlier test may have left it nowhere) and the
    // pointer is over it, as the HUD sees it.
    SDL_WarpMouseInWindow(pWindow, kWindowWidth / 2, kWindowHeight / 2);
    auto ready = [&] { return hud->bMouseInsideWindow && (SDL_GetWindowFlags(pWindow) & SDL_WINDOW_INPUT_FOCUS); };
    for (int tries = 0; tries < 1000 && !ready(); ++tries) {
        SDL_SetWindowInputFocus(pWindow);
        SDL_PumpEvents();
        VyrClient_RunOneFrame();
        SDL_Delay(10);
    }
    ASSERT_TRUE(hud->bMouseInsideWindow);
    ASSERT_TRUE(SDL_GetWindowFlags(pWindow) & SDL_WINDOW_INPUT_FOCUS);
    // Runs frames with the events of the window.
    auto frames = [](int count) {
        for (int frame = 0; frame < count; ++frame) {
            SDL_PumpEvents();
            EXPECT_EQ(VyrClient_RunOneFrame(), 1);
        }
    };

    PushButton(SDL_BUTTON_RIGHT, true);
    frames(5);
    EXPECT_EQ(popUp.iShown, 1) << "one press, one menu";
    PushButton(SDL_BUTTON_RIGHT, false);
    frames(2);
    EXPECT_EQ(popUp.iShown, 1);

    // Item 1 switches to full screen; there a press leaves full screen instead of showing the menu.
    popUp.iAnswer = 1;
    PushButton(SDL_BUTTON_RIGHT, true);
    frames(3);
    EXPECT_EQ(popUp.iShown, 2);
    EXPECT_TRUE(VyrClient_IsFullScreen());
    popUp.iAnswer = 0;
    PushButton(SDL_BUTTON_RIGHT, true);
    frames(1);
    PushButton(SDL_BUTTON_RIGHT, false);
    frames(3);
    EXPECT_FALSE(VyrClient_IsFullScreen());
    EXPECT_EQ(popUp.iShown, 2);
    EXPECT_TRUE(WaitForWindow(kWindowX, kWindowY, kWindowWidth, kWindowHeight)) << Geometry();

    // The stand-alone host never shows it.
    VyrClient_SetClientType(ClientEngine::kClientTypeStandalone);
    PushButton(SDL_BUTTON_RIGHT, true);
    frames(3);
    PushButton(SDL_BUTTON_RIGHT, false);
    frames(2);
    EXPECT_EQ(popUp.iShown, 2);
}

TEST_F(ClientLoadingThreads, RenderingFailuresLowerTheNextStartsLevelOnce) {
    ASSERT_TRUE(WriteGamePack(Pack("loading.zvk"), "Loading", kPanelAI));
    ASSERT_TRUE(FileManagerTestSupport::WriteFile(oFolders.PlayerFolder() + ".keep", ""));
    StartClient(ClientEngine::kClientTypeStandalone);
    VyrClient_LoadPack(FileURL(Pack("loading.zvk")).c_str(), nullptr, nullptr);
    VyrClient_RunOneFrame();
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    Engine()->GetOptionsManager()->SetRenderLevel(GraphicOptions::kRenderNormal);
    Engine()->GetOptionsManager()->SetForceSoftRender(false);
    // A paused game draws nothing, so the failure the test reports stands for every frame.
    VyrClient_Pause(true);
    Kernel::GetInstance()->bLastRenderingError = 1;
    for (int frame = 1; frame <= ClientEngine::kMaxRenderingErrors; ++frame)
        EXPECT_EQ(VyrClient_RunOneFrame(), 1) << "failure " << frame << " is tolerated";
    EXPECT_EQ(VyrClient_RunOneFrame(), 0);
    Config saved(true, String(oFolders.ConfigFile().c_str()));
    s32 value = -1;
    EXPECT_TRUE(saved.GetIntValue(String("RenderLevel"), value));
    EXPECT_EQ(value, GraphicOptions::kRenderFailsafe);
    EXPECT_TRUE(saved.GetIntValue(String("ForcedFailsafe"), value));
    EXPECT_EQ(value, 1);
    // Once: later failures neither write the file again nor end another frame.
    ASSERT_EQ(std::remove(oFolders.ConfigFile().c_str()), 0);
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_NE(access(oFolders.ConfigFile().c_str(), F_OK), 0);
    Kernel::GetInstance()->bLastRenderingError = 0;
}

// The options panel's game gets the option variables and answers through two of them.
TEST_F(ClientLoadingThreads, TheOptionsPanelReadsAndWritesTheOptions) {
    ASSERT_TRUE(WriteGamePack(Pack("options.zvk"), "Options", kPanelAI));
    // The host makes the player's folder, where the configuration file goes.
    ASSERT_TRUE(FileManagerTestSupport::WriteFile(oFolders.PlayerFolder() + ".keep", ""));
    StartClient(ClientEngine::kClientTypeOptions);
    VyrClient_DisplayOption(FileURL(Pack("options.zvk")).c_str());
    ClientEngine* engine = Engine();
    OptionsManager* options = engine->GetOptionsManager();
    options->SetSoundLevel(40);
    options->SetFullWidth(800);
    VyrClient_RunOneFrame();
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    GamePlayer* user = CurrentUser();
    ASSERT_NE(user, nullptr);
    const auto& variables = user->GetEnvironmentVariables();
    auto text = [&](const char* name) {
        const AIVariable* v = variables.Get(String(name));
        return v ? std::string(v->GetStringValue().CStr()) : std::string("missing");
    };
    auto number = [&](const char* name) {
        const AIVariable* v = variables.Get(String(name));
        return v && v->GetType() == AIVariable::kTypeNumber ? v->GetNumberValue() : -1.0f;
    };
    EXPECT_EQ(text("VyrOption.Mode"), "options");
    EXPECT_EQ(text("VyrOption.Language"), "US");
    EXPECT_EQ(text("VyrOption.Engine"), "2.1.5.8");
    EXPECT_EQ(text("VyrOption.Video"), "Unknown");
    EXPECT_EQ(number("VyrOption.SoundLevel"), 40.0f);
    EXPECT_EQ(number("VyrOption.FullWidth"), 800.0f);
    ASSERT_GT(options->GetDisplayModes().GetCount(), 0u);
    const auto& first = options->GetDisplayModes()[0];
    EXPECT_EQ(text("VyrOption.Res0"), std::to_string(first.iWidth) + "x" + std::to_string(first.iHeight));
    for (const char* flag : {"VyrOption.Message_QuitOnOK", "VyrOption.Message_ClearCacheNow",
                             "VyrOption.EmptyCacheOnQuit", "VyrOption.FailSafeForced"})
        EXPECT_EQ(variables.Get(String(flag))->GetType(), AIVariable::kTypeBoolean) << flag;
    const char* const named[] = {"VyrOption.OS", "VyrOption.Memory", "VyrOption.Processor", "VyrOption.AALevel",
                                 "VyrOption.PostRELevel", "VyrOption.ShadowLevel", "VyrOption.ReflectLevel",
                                 "VyrOption.RenderType", "VyrOption.FullHeight", "VyrOption.MusicLevel"};
    for (const char* name : named) EXPECT_NE(variables.Get(String(name)), nullptr) << name;

    // "Clear cache now" empties the cache folder once.
    const std::string stale = std::string(engine->GetCacheManager()->GetCachePath().CStr()) + "stale.zvc";
    ASSERT_TRUE(FileManagerTestSupport::WriteFile(stale, "old"));
    AIVariable yes;
    yes.SetBooleanValue(true);
    user->SetEnvironmentVariable(String("VyrOption.Message_ClearCacheNow"), yes);
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_NE(access(stale.c_str(), F_OK), 0);
    EXPECT_FALSE(variables.Get(String("VyrOption.Message_ClearCacheNow"))->GetBooleanValue());

    // "OK" copies the variables into the options and saves them to the configuration file.
    const struct {
        const char* name;
        float value;
    } answers[] = {{"VyrOption.FullWidth", 1024.7f}, {"VyrOption.FullHeight", 768.0f}, {"VyrOption.RenderType", 1.0f},
                   {"VyrOption.AALevel", 3.0f},      {"VyrOption.ShadowLevel", 1.0f}, {"VyrOption.PostRELevel", 1.0f},
                   {"VyrOption.ReflectLevel", 1.0f}, {"VyrOption.MusicLevel", 25.9f}, {"VyrOption.SoundLevel", -3.0f}};
    for (const auto& answer : answers) {
        AIVariable value;
        value.SetNumberValue(answer.value);
        user->SetEnvironmentVariable(String(answer.name), value);
    }
    user->SetEnvironmentVariable(String("VyrOption.EmptyCacheOnQuit"), yes);
    user->SetEnvironmentVariable(String("VyrOption.Message_QuitOnOK"), yes);
    EXPECT_EQ(VyrClient_RunOneFrame(), 1);
    EXPECT_FALSE(variables.Get(String("VyrOption.Message_QuitOnOK"))->GetBooleanValue());
    EXPECT_EQ(options->GetFullWidth(), 1024);
    EXPECT_EQ(options->GetFullHeight(), 768);
    EXPECT_EQ(options->GetAALevel(), GraphicOptions::kAAFourSamples);
    EXPECT_EQ(options->GetShadowLevel(), GraphicOptions::kShadowNone);
    EXPECT_EQ(options->GetMusicLevel(), 25) << "truncated toward zero";
    EXPECT_EQ(options->GetSoundLevel(), -3);
    EXPECT_TRUE(options->GetEmptyCacheOnQuit());
    Config saved(true, String(oFolders.ConfigFile().c_str()));
    s32 value = 0;
    EXPECT_TRUE(saved.GetIntValue(String("ResWidth"), value));
    EXPECT_EQ(value, 1024);
    EXPECT_TRUE(saved.GetIntValue(String("MusicLevel"), value));
    EXPECT_EQ(value, 25);
}

// Without a display: what the options and the games' option calls reach.
class ClientOptionsThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(oEngine.Init()); }
    PlayerFolders oFolders;
    ClientEngine oEngine;
};

TEST_F(ClientOptionsThreads, AudioLevelsBecomeVolumes) {
    const struct {
        s32 sound, music;
        float master, sounds, musics;
    } cases[] = {
        {0, 50, 1.0f, 0.0f, 0.5f},
        {100, 20, 1.0f, 1.0f, 0.2f},
        {-10, 30, 1.0f, 0.0f, 0.3f},
        {0, 0, 0.0f, 0.7f, 0.7f},  // only the master volume changes
    };
    setenv("ALSOFT_DRIVERS", "null", 0);
    Veltane::EngineCore::SNDDevice* sound = Kernel::GetInstance()->pSNDDevice;
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->IsInitialized() || sound->Init());
    for (const auto& c : cases) {
        sound->SetSoundsVolume(0.7f);
        sound->SetMusicsVolume(0.7f);
        oEngine.GetOptionsManager()->SetSoundLevel(c.sound);
        oEngine.GetOptionsManager()->SetMusicLevel(c.music);
        oEngine.ApplyAudioOptions();
        EXPECT_FLOAT_EQ(sound->GetMasterVolume(), c.master) << c.sound << " " << c.music;
        EXPECT_FLOAT_EQ(sound->GetSoundsVolume(), c.sounds) << c.sound << " " << c.music;
        EXPECT_FLOAT_EQ(sound->GetMusicsVolume(), c.musics) << c.sound << " " << c.music;
    }
}

TEST_F(ClientOptionsThreads, DownloadChannelsAndCacheOptions) {
    const struct {
        u16 channels;
        s16 transfers;
        bool w3c;
    } cases[] = {{0, 1, false}, {3, 3, true}, {8, 8, true}, {12, 8, true}};
    HTTPConnectionManager* http = oEngine.GetNetworkManager()->GetHTTPConnectionManager();
    for (const auto& c : cases) {
        oEngine.GetOptionsManager()->SetDownloadChannel(c.channels);
        oEngine.GetOptionsManager()->SetEmptyCacheOnQuit(c.w3c);
        oEngine.ApplyCacheOptions();
        EXPECT_EQ(http->GetDownloadChannelCount(), c.transfers) << c.channels;
        EXPECT_EQ(oEngine.GetCacheManager()->GetW3CValidation(), c.w3c) << c.channels;
        EXPECT_EQ(oEngine.GetCacheManager()->GetClearCacheOnQuit(), c.w3c) << c.channels;
    }
}

TEST_F(ClientOptionsThreads, GameOptionsTheClientFollows) {
    OptionsManager* options = oEngine.GetOptionsManager();
    options->SetAllowFullScreen(true);
    HTTPConnectionManager* http = oEngine.GetNetworkManager()->GetHTTPConnectionManager();
    ClientEngine::GameSetOption(nullptr, 0, 1, &oEngine);
    EXPECT_TRUE(options->GetFullScreenState()) << "recorded until a device exists";
    ClientEngine::GameSetOption(nullptr, 0, 0, &oEngine);
    EXPECT_FALSE(options->GetFullScreenState());
    ClientEngine::GameSetOption(nullptr, 10, 5, &oEngine);
    EXPECT_EQ(http->GetDownloadChannelCount(), 5);
    ClientEngine::GameSetOption(nullptr, 10, 0xFFFF, &oEngine);
    EXPECT_EQ(http->GetDownloadChannelCount(), 1) << "taken as signed 16-bit";
    ClientEngine::GameSetOption(nullptr, 12, 3, &oEngine);
    EXPECT_EQ(options->GetViewportRotation(), 3);
    ClientEngine::GameSetOption(nullptr, 14, 0x10320, &oEngine);
    ClientEngine::GameSetOption(nullptr, 15, 0x10258, &oEngine);
    EXPECT_EQ(options->GetFullWidth(), 0x320) << "the low 16 bits";
    EXPECT_EQ(options->GetFullHeight(), 0x258);
    // Options the client does not follow, or past its last one, change nothing.
    for (u32 option : {1u, 11u, 13u, 16u, 31u}) ClientEngine::GameSetOption(nullptr, option, 7, &oEngine);
    ClientEngine::GameSetOption(nullptr, 0, 1, nullptr);
    EXPECT_FALSE(options->GetFullScreenState());
    EXPECT_EQ(options->GetViewportRotation(), 3);
    EXPECT_EQ(options->GetFullWidth(), 0x320);
    EXPECT_EQ(http->GetDownloadChannelCount(), 1);
}

}  // namespace
