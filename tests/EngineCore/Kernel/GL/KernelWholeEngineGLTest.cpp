#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "Support/GL/GLTestHarness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

using namespace Veltane::EngineCore;
using namespace Veltane::Testing;

namespace {

using FileManagerTestSupport::TempFolder;

const u32 kFrames = 5;

// Writes the game "Demo" with the game's own writer under `source`, then packs it with the pack builder into
// `output`/demo.zvk. The work path is left at `source`.
bool WriteDemoPack(const std::string& source, const std::string& output) {
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetWorkPath(String(source.c_str()));
    if (!FileManagerTestSupport::WriteFile(source + GameFactory::kGamesFolder + ".keep", "")) return false;
    Game* game = new Game;
    game->oName = "Demo";
    AIVariable score;
    score.SetNumberValue(3.0f);
    game->SetPlayerInitialEnvironmentVariable(String("score"), score);
    const bool saved = game->Save();
    game->Release();
    if (!saved) return false;
    PakFile builder;
    builder.SetName("demo");
    return builder.AddFile("Games/Demo.gam", false) && builder.BuildPakFile("", output.c_str(), false, true);
}

// The whole engine as the client drives it: start, open a pack, load its game, run frames, stop.
class KernelWholeEngineGLTest : public GLTest {};

TEST_F(KernelWholeEngineGLTest, RunsAGameFromAPackAndStopsWithoutALeak) {
    TempFolder folder;
    const std::string source = folder / "source/";
    const std::string output = folder / "packs";
    const std::string run = folder / "run/";
    ASSERT_EQ(mkdir(output.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(run.c_str(), 0755), 0);

    // The string pools are made on first use and live as long as the program: made before the count starts.
    for (const char* text : {"a 16-byte text", "a string of twenty-some", "a string that takes a block of the largest pool"})
        String warm(text);
    const u32 blocks = Memory::GetAllocCount();
    const u32 bytes = Memory::GetAllocSize();
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModeRuntime);
    ASSERT_TRUE(WriteDemoPack(source, output));

    // The client's side: the work folder (holding no game file), the devices, the main render target, the pack.
    kernel->SetWorkPath(String(run.c_str()));
    GFXDevice* device = kernel->pGFXDevice;
    ASSERT_TRUE(device->Init(0, 0, 64, 64, false, true, 0, false, nullptr, false, false));
    kernel->pMainRenderTarget = device->pDefaultRenderTarget;
    kernel->pMainRenderTarget->AddRef();
    PakFile* pak = new PakFile;
    ASSERT_TRUE(pak->LoadPakFile((output + "/demo.zvk").c_str(), false, nullptr, String(), 0));
    pak->SetUsePakSystem(true);
    ASSERT_TRUE(kernel->GetFileManager()->AddPakFile(pak));

    Game* game = kernel->pGameFactory->GetGame(String("Demo"));
    ASSERT_NE(game, nullptr);
    const AIVariable* score = game->GetPlayerInitialEnvironmentVariable(String("score"));
    ASSERT_NE(score, nullptr) << "the game came out of the pack whole";
    EXPECT_EQ(score->GetNumberValue(), 3.0f);
    game->SetMinFrameTime(0.0f);
    ASSERT_TRUE(game->Run());

    for (u32 frame = 0; frame < kFrames; ++frame) {
        EXPECT_TRUE(kernel->RunOneFrame()) << frame;
        EXPECT_EQ(kernel->GetLastRenderingError(), 0u) << frame;
    }
    EXPECT_EQ(game->iFrameCount, kFrames);
    EXPECT_NE(kernel->pMainRenderer, nullptr);
    EXPECT_EQ(kernel->pCurrentGame, nullptr);
    EXPECT_EQ(game->GetRefCount(), 1u) << "the test's: the kernel held one only around each frame";

    kernel->Shutdown();  // destroys the game with the factory, the pack with the file manager
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

}  // namespace
