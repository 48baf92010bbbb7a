/*
 * Checks what a game holds and does from construction to release, without loading a scene or
 * running a frame. Construction reads the Kernel singleton: its mode and work path decide the pack
 * folder, and its devices receive part of the default options. The tests therefore prepare the
 * kernel before calling new Game and put it back afterwards, since later tests share it. Other
 * tests follow an applied option to the host callback and compare the allocator's totals before
 * and after a game's life. A game starts with one reference, which each test gives back with
 * Release.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "GameTestSupport.h"

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;
using GameTest::KernelDevices;

namespace {

TEST(GameTest, NewGameHoldsTheRecordDefaults) {
    Game* game = new Game;
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetRefCount(), 1u);
    EXPECT_TRUE(game->oName.IsEmpty());
    EXPECT_EQ(game->bRunning, 0u);
    EXPECT_EQ(game->bPaused, 0u);
    EXPECT_EQ(game->bRestartRequested, 0u);
    EXPECT_EQ(game->bStopRequested, 0u);
    EXPECT_NE(game->pMessageManager, nullptr);
    EXPECT_NE(game->pAIStack, nullptr);
    EXPECT_NE(game->pEditionData, nullptr);
    // 0xFFFFFFFF means there is no current user yet, while the default user ID already has a
    // usable value, 0.
    EXPECT_EQ(game->iCurrentPlayerID, 0xFFFFFFFFu);
    EXPECT_EQ(game->iDefaultPlayerID, 0u);
    EXPECT_EQ(game->pCurrentPlayerScene, nullptr);
    EXPECT_EQ(game->pPreloadingScene, nullptr);
    EXPECT_EQ(game->oPlayers.GetCount(), 0u);
    EXPECT_EQ(game->oReferencedScenes.GetCount(), 0u);
    EXPECT_EQ(game->oRuntimeObjects.GetCount(), 0u);
    EXPECT_EQ(game->iNextRuntimeObjectID, 0x80000008u);
    EXPECT_EQ(game->aMainAIModels.GetCount(), 0u);
    EXPECT_EQ(game->pMainObjectModel, nullptr);
    EXPECT_EQ(game->pMainCameraModel, nullptr);
    EXPECT_EQ(game->GetFrameTime(), 0.03f);
    EXPECT_EQ(game->GetAverageFrameTime(), 0.03f);
    EXPECT_EQ(game->GetFrameTimeSamples().GetCapacity(), 0u) << "no sample storage until a reset";
    EXPECT_EQ(game->GetTotalFrameTime(), 0.0f);
    EXPECT_EQ(game->GetMinFrameTime(), 0.001f);
    EXPECT_EQ(game->GetMaxFrameTime(), 0.1f);
    EXPECT_EQ(game->iFrameCount, 0u);
    // Compared with the kernel's current value instead of a constant, because the game copies its
    // header kind from there.
    EXPECT_EQ(game->iHeaderKind, Kernel::GetInstance()->iDefaultHeaderKind);
    EXPECT_EQ(game->iGameIdentifier, 0u);
    EXPECT_TRUE(game->oOverlayMovieName.IsEmpty());
    EXPECT_EQ(game->pOverlayMovie, nullptr);
    EXPECT_TRUE(game->oPackPath.IsEmpty());
    EXPECT_TRUE(game->oPackFolder.IsEmpty()) << "runtime mode";
    EXPECT_EQ(game->oOptionCallback.pFunction, nullptr);
    EXPECT_EQ(game->oStopCallback.pFunction, nullptr);
    EXPECT_EQ(game->oNewConnectedPlayerIDs.GetCount(), 0u);
    EXPECT_EQ(game->oNewDisconnectedPlayerIDs.GetCount(), 0u);

    // Every option starts at 0 but for the defaults, option 22 included.
    const u32 defaults[Game::kOptionCount] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 4, 1024, 1, 0, 0, 1};
    for (u32 option = 0; option < Game::kOptionCount; ++option)
        EXPECT_EQ(game->GetOption(option), defaults[option]) << "option " << option;
    game->Release();
}

TEST(GameTest, EditorModeGamesTakeTheWorkPathAsPackFolder) {
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetWorkPath(String("/work/project/"));
    // The mode matters only while the constructor runs, so it is switched around each new Game.
    // The work path stays set for both games, which leaves the mode as the only difference between
    // them.
    kernel->iMode = Kernel::kModeEditor;
    Game* editorGame = new Game;
    kernel->iMode = Kernel::kModeRuntime;
    Game* runtimeGame = new Game;
    // Clearing the path before the checks also shows that the editor game keeps its own copy of
    // the folder and does not look it up in the kernel again.
    kernel->SetWorkPath(String());
    EXPECT_EQ(editorGame->oPackFolder, "/work/project/");
    EXPECT_TRUE(runtimeGame->oPackFolder.IsEmpty());
    editorGame->Release();
    runtimeGame->Release();
}

TEST(GameTest, DefaultOptionsReachTheDevicesAtConstruction) {
    // The devices have to be in the kernel before the game is created, because the constructor is
    // what passes the options on to them.
    KernelDevices devices;
    // These starting values differ from what the default options would set, so a write by the
    // constructor shows: the swap interval must go from 3 to 0 and occlusion from 0 to 1, while
    // the volume must stay at 0.5.
    devices.oSNDDevice.SetMasterVolume(0.5f);
    devices.oGFXDevice.oInputDatas.iSwapInterval = 3;
    devices.oRenderer.GetOcclusionManager()->bEnabled = 0;
    Game* game = new Game;
    const GFXDevice::InputDatas& input = devices.oGFXDevice.oInputDatas;
    EXPECT_EQ(input.iTextureAnisotropyLevel, 2u);
    EXPECT_EQ(input.iSwapInterval, 0u);
    EXPECT_TRUE(input.bUseVertexPrograms);
    EXPECT_TRUE(input.bUseFragmentPrograms);
    EXPECT_EQ(input.iViewportRotation, 0);
    EXPECT_TRUE(devices.Shadows().bCascadedEnabled);
    EXPECT_EQ(devices.Shadows().iRequestedCascadeCount, 4u);
    EXPECT_EQ(devices.Shadows().iRequestedMapSize, 1024u);
    EXPECT_TRUE(devices.Shadows().bSoftEnabled);
    EXPECT_EQ(devices.Shadows().iPCFSampleCount, 0u);
    EXPECT_FALSE(devices.Shadows().bFixedResolution);
    EXPECT_EQ(devices.oRenderer.GetOcclusionManager()->bEnabled, 1u);
    EXPECT_EQ(devices.oSNDDevice.GetMasterVolume(), 0.5f) << "the volume is not applied at construction";
    EXPECT_FALSE(devices.oGFXDevice.GetFullScreenState()) << "full screen is not applied at construction";
    game->Release();
}

struct CallbackCall {
    Game* pGame;
    u32 iOption;
    u32 iValue;
    void* pUserData;
};
// A global, because the callback is a plain function pointer and cannot capture a local list. A
// test that uses it has to clear it first.
std::vector<CallbackCall> gOptionCalls;
void RecordOption(Game* game, u32 option, u32 value, void* userData) {
    gOptionCalls.push_back({game, option, value, userData});
}
// These stubs are never expected to run; the test only compares their addresses. NoStop serves
// both stop callbacks, which share a signature.
void NoStop(Game*, void*) {}
void NoSceneChange(GamePlayer*, void*) {}
bool NoFileSave(GamePlayer*, const String&, const Buffer&, void*) { return false; }
bool NoExternalMovie(Game*, const String&, void*) { return false; }

TEST(GameTest, HostCallbacksInstallAndANullFunctionUninstalls) {
    Game* game = new Game;
    // Only the address of this variable matters, as a recognisable user data pointer.
    int owner = 0;
    gOptionCalls.clear();
    game->SetOptionCallback(RecordOption, &owner);
    // The last argument asks for the option to be applied as well as set. The call for option 6
    // passes false, so only option 5 is recorded.
    game->SetOption(5, 7, true);
    game->SetOption(6, 8, false);
    ASSERT_EQ(gOptionCalls.size(), 1u) << "only an applied option reaches the callback";
    EXPECT_EQ(gOptionCalls[0].pGame, game);
    EXPECT_EQ(gOptionCalls[0].iOption, 5u);
    EXPECT_EQ(gOptionCalls[0].iValue, 7u);
    EXPECT_EQ(gOptionCalls[0].pUserData, &owner);
    // The null function alone uninstalls the callback, even though user data is still passed. The
    // option itself goes on being stored, as the value 9 below shows.
    game->SetOptionCallback(nullptr, &owner);
    game->SetOption(5, 9, true);
    EXPECT_EQ(gOptionCalls.size(), 1u) << "uninstalled";
    EXPECT_EQ(game->GetOption(5), 9u);

    // Every setter stores its function and user data, and a null function clears it.
    game->SetStopCallback(NoStop, &owner);
    game->SetPlayerSceneChangedCallback(NoSceneChange, &owner);
    game->SetPlayerFileSaveCallback(NoFileSave, &owner);
    game->SetPlayOverlayExternalMovieCallback(NoExternalMovie, &owner);
    game->SetStopOverlayExternalMovieCallback(NoStop, &owner);
    EXPECT_EQ(game->oStopCallback.pFunction, NoStop);
    EXPECT_EQ(game->oStopCallback.pUserData, &owner);
    EXPECT_EQ(game->oPlayerSceneChangedCallback.pFunction, NoSceneChange);
    EXPECT_EQ(game->oPlayerFileSaveCallback.pFunction, NoFileSave);
    EXPECT_EQ(game->oPlayOverlayExternalMovieCallback.pFunction, NoExternalMovie);
    EXPECT_EQ(game->oStopOverlayExternalMovieCallback.pFunction, NoStop);
    EXPECT_EQ(game->oStopOverlayExternalMovieCallback.pUserData, &owner);
    game->SetStopCallback(nullptr, nullptr);
    game->SetPlayerSceneChangedCallback(nullptr, nullptr);
    game->SetPlayerFileSaveCallback(nullptr, nullptr);
    game->SetPlayOverlayExternalMovieCallback(nullptr, nullptr);
    game->SetStopOverlayExternalMovieCallback(nullptr, nullptr);
    EXPECT_EQ(game->oStopCallback.pFunction, nullptr);
    EXPECT_EQ(game->oPlayerSceneChangedCallback.pFunction, nullptr);
    EXPECT_EQ(game->oPlayerFileSaveCallback.pFunction, nullptr);
    EXPECT_EQ(game->oPlayOverlayExternalMovieCallback.pFunction, nullptr);
    EXPECT_EQ(game->oStopOverlayExternalMovieCallback.pFunction, nullptr);
    game->Release();
}

TEST(GameTest, ReleasingAGameGivesBackEverythingItAllocated) {
    // The string pools and the log keep blocks of their own once used.
    (new Game)->Release();
    const u32 count = Memory::GetAllocCount();
    const u32 size = Memory::GetAllocSize();
    Game* game = new Game;
    // A new game has no sample storage and an empty unload queue. Filling both gives the
    // destructor more to free than a fresh game would.
    game->ResetAverageFrameTimeSampleQueue(16);
    game->aSceneUnloadQueue.Add(7);
    game->Release();
    // The count and the size are both compared, since an equal number of blocks could still hide a
    // different number of bytes.
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

}  // namespace
