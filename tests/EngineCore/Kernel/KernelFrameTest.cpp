#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

using FileManagerTestSupport::TempFolder;

const char* const kNoTarget = "Kernel::Render ( ) failed : main render target not set";

// One line per render: every render of a kernel without a render target warns once, naming the current game.
std::vector<std::string>& Renders() {
    static std::vector<std::string> renders;
    return renders;
}

void RecordRender(int category, const char* text) {
    if (category != kLogCategoryRendering || std::string(text) != kNoTarget) return;
    Game* game = Kernel::GetInstance()->pCurrentGame;
    Renders().push_back(game ? game->oName.CStr() : "(none)");
}

// A started kernel whose work folder holds the games A, B and C, written by the game's own writer and loaded
// through the game factory, as the client has them before it opens the window. The file manager's worker runs.
class KernelFrameThreads : public ::testing::Test {
protected:
    void SetUp() override {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModeRuntime);
        sWork = oFolder / "work/";
        ASSERT_TRUE(FileManagerTestSupport::WriteFile(sWork + GameFactory::kGamesFolder + ".keep", ""));
        kernel->SetWorkPath(String(sWork.c_str()));
        for (const char* name : {"A", "B", "C"}) {
            Game* game = new Game;
            game->oName = name;
            ASSERT_TRUE(game->Save());
            game->Release();
            aGames.push_back(kernel->pGameFactory->GetGame(String(name)));
            ASSERT_NE(aGames.back(), nullptr);
        }
        Renders().clear();
        Log::SetWarningCallback(RecordRender);
    }
    void TearDown() override {
        Log::SetWarningCallback(nullptr);
        // The factory destroys the games, the test's references with them.
        Kernel::GetInstance()->Shutdown();
    }

    TempFolder oFolder;
    std::string sWork;
    std::vector<Game*> aGames;
};

TEST_F(KernelFrameThreads, RunsAndDrawsEachRunningGameWithItCurrentAroundItsRender) {
    Kernel* kernel = Kernel::GetInstance();
    Game* a = aGames[0];
    Game* b = aGames[1];
    Game* c = aGames[2];
    ASSERT_TRUE(a->Run() && b->Run() && c->Run());
    b->Pause();
    b->bRunning = 1;  // the record's flags are public: the paused flag wins over a running flag
    c->StopNextFrame();  // stops itself in its frame, and is still drawn in it

    EXPECT_TRUE(kernel->RunOneFrame());
    EXPECT_EQ(Renders(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(kernel->pCurrentGame, nullptr) << "the current game is set only around a game's processing";
    EXPECT_EQ(a->iFrameCount, 1u);
    EXPECT_EQ(b->iFrameCount, 0u) << "a paused game is not run";
    EXPECT_FALSE(c->IsRunning());
    for (Game* game : aGames) EXPECT_EQ(game->GetRefCount(), 1u) << game->oName.CStr();

    Renders().clear();
    EXPECT_TRUE(kernel->RunOneFrame());
    EXPECT_EQ(Renders(), (std::vector<std::string>{"A"})) << "stopped and paused games are neither run nor drawn";
    EXPECT_EQ(a->iFrameCount, 2u);
}

TEST_F(KernelFrameThreads, HandsTheFileManagersFinishedReadsOver) {
    Kernel* kernel = Kernel::GetInstance();
    const std::string path = sWork + "data.bin";
    ASSERT_TRUE(FileManagerTestSupport::WriteFile(path, "payload"));
    FileManager* files = kernel->GetFileManager();
    const u32 before = files->GetPrecacheEntryCount();  // the saved game files are precached already
    ASSERT_TRUE(files->PreloadFile(String(path.c_str())));
    // Only the main thread's update moves a finished read into the precache; the kernel's frame is where it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang bound
    while (files->GetPrecacheEntryCount() == before && std::chrono::steady_clock::now() < deadline) {
        EXPECT_TRUE(kernel->RunOneFrame());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(files->GetPrecacheEntryCount(), before + 1);
    EXPECT_NE(files->GetPreloadedFile(String(path.c_str())), nullptr);
    EXPECT_TRUE(Renders().empty()) << "no game runs: nothing is drawn";
}

}  // namespace
