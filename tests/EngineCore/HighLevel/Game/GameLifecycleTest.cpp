/*
 * Takes a game through run, resume, pause, stop and reset, and checks what each leaves behind: the
 * flags, the users, the frame count and the state of the video processor. Starting a stopped game
 * goes through a reset first, then re-initialises the loaded scenes and resumes video; an
 * exception on the way ends in a stopped game. The remaining tests cover the quit message sent by
 * a stop, the destruction of a game, and the edition data section of a game file. The worlds come
 * from FrameWorld, whose recorders write to one shared trace.
 */
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "GameFrameTestSupport.h"
#include "GameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using GameFrameTest::Count;
using GameFrameTest::FrameWorld;
using GameFrameTest::Position;
using GameFrameTest::RecordingMovie;
using GameFrameTest::RecordingScene;
using GameFrameTest::Trace;

enum State { kStopped, kRunning, kPaused };

// A paused game is reached through Run, because pausing a stopped game gives the paused state
// without building a user.
void Enter(Game* game, State state) {
    if (state != kStopped) game->Run();
    if (state == kPaused) game->Pause();
}

// Stopped means that neither flag is set; both being set at once is a failure in itself.
State StateOf(const Game* game) {
    EXPECT_FALSE(game->IsRunning() && game->IsPaused());
    return game->IsRunning() ? kRunning : game->IsPaused() ? kPaused : kStopped;
}

// ---------------------------------------------------------------------------
// States

TEST(GameLifecycleTest, StateTable) {
    // Run and Resume do the same to a stopped game but differ on a paused one: both set it
    // running, yet only Resume wakes the video processor. Stop and Reset leave video paused from
    // each state, even from stopped.
    enum Op { kRun, kResume, kPause, kStop, kReset };
    struct Case {
        State eFrom;
        Op eOp;
        State eTo;
        bool bBuiltUp;       // a fresh default user was made
        bool bVideoPaused;   // the video processor's state afterwards
    } cases[] = {
        {kStopped, kRun, kRunning, true, false},     {kStopped, kResume, kRunning, true, false},
        {kStopped, kPause, kPaused, false, true},    {kStopped, kStop, kStopped, false, true},
        {kStopped, kReset, kStopped, false, true},   {kRunning, kRun, kRunning, false, false},
        {kRunning, kResume, kRunning, false, false}, {kRunning, kPause, kPaused, false, true},
        {kRunning, kStop, kStopped, false, true},    {kRunning, kReset, kStopped, false, true},
        {kPaused, kRun, kRunning, false, true},      {kPaused, kResume, kRunning, false, false},
        {kPaused, kPause, kPaused, false, true},     {kPaused, kStop, kStopped, false, true},
        {kPaused, kReset, kStopped, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.eFrom) + " op " + std::to_string(c.eOp));
        FrameWorld w;
        Game* game = w.pGame;
        Enter(game, c.eFrom);
        GamePlayer* before = game->GetCurrentPlayer();
        // The extra reference keeps the old user alive through the operation. Otherwise a new user
        // could be placed at the same address and pass for the old one in the comparison below.
        if (before) before->AddRef();
        switch (c.eOp) {
            case kRun: EXPECT_TRUE(game->Run()); break;
            case kResume: game->Resume(); break;
            case kPause: game->Pause(); break;
            case kStop: EXPECT_TRUE(game->Stop()); break;
            case kReset: EXPECT_TRUE(game->Reset()); break;
        }
        EXPECT_EQ(StateOf(game), c.eTo);
        GamePlayer* after = game->GetCurrentPlayer();
        // A user is expected if the game does not end stopped and either had one before or has
        // just been built up. Stopped then paused, for example, gives a paused game with no user.
        EXPECT_EQ(after != nullptr, c.eTo != kStopped && (c.eFrom != kStopped || c.bBuiltUp));
        if (before && after) {
            EXPECT_EQ(after, before) << "from running or paused only the flags change";
        }
        if (c.eTo == kStopped) {
            EXPECT_EQ(game->oPlayers.GetCount(), 0u);
            EXPECT_EQ(game->iFrameCount, 0u);
        }
        EXPECT_EQ(w.oVideo.IsPaused(), c.bVideoPaused);
        EXPECT_EQ(Kernel::GetInstance()->pCurrentGame, nullptr) << "the kernel's current game is left clear";
        // Only the test's own reference may remain, so an operation that holds the game while it
        // works must let go of it again.
        EXPECT_EQ(game->GetRefCount(), 1u);
        if (before) before->Release();
    }
}

TEST(GameLifecycleTest, RunBuildsTheDefaultUserAndMakesScenesHUDAndAIReady) {
    FrameWorld w;
    // The reset clears every referenced scene; only one that is loaded afterwards is re-initialised.
    w.ReferencedScene("Loaded")->bStaysLoaded = true;
    w.ReferencedScene("Unloaded");
    // The default user is built from the game's main AI models, so this one model leads to the
    // single instance counted below.
    w.pGame->AddPlayerMainAIModel(w.pHero);
    // A value other than 0, to show that the reset overwrites it before the user is made.
    w.pGame->iDefaultPlayerID = 7;
    ASSERT_TRUE(w.pGame->Run());
    EXPECT_EQ(w.pGame->iCurrentPlayerID, 0u) << "the reset sets the default user ID to 0 first";
    GamePlayer* player = w.pGame->GetCurrentPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetAIController()->GetAIInstanceCount(), 1u);
    EXPECT_EQ(Count("scene reinit Loaded"), 1u);
    EXPECT_EQ(Count("scene reinit Unloaded"), 0u) << "only loaded scenes";
    EXPECT_EQ(Count("scene clear Unloaded"), 1u);
    EXPECT_LT(Position("scene clear Loaded"), Position("scene reinit Loaded")) << "the reset comes first";
    EXPECT_LT(Position("scene reinit Loaded"), Position("video resume"));
}

TEST(GameLifecycleTest, AnExceptionDuringStartUpLeavesTheGameStopped) {
    FrameWorld w;
    struct Throwing : RecordingScene {
        // The scene has to stay loaded through the reset, or its Reinit would not be called and
        // nothing would throw.
        Throwing() : RecordingScene("Bad") { bStaysLoaded = true; }
        void Reinit() override { throw 1; }
    };
    Throwing* scene = new Throwing;
    // Entered in the table directly, because ReferencedScene can only make plain recording scenes.
    w.pGame->oReferencedScenes.Add(scene->iID, Game::SceneRef{scene, 0});
    GameTest::LogRecorder log;
    EXPECT_FALSE(w.pGame->Run());
    EXPECT_EQ(StateOf(w.pGame), kStopped);
    ASSERT_EQ(GameTest::LogRecorder::Lines().size(), 1u);
    EXPECT_EQ(GameTest::LogRecorder::Lines()[0], "E Unhandled exception... engine stopped.");
}

// The user ends up with three instances that could answer the quit message, but only the active
// one with a non-custom handler may do so, hence the count of 1. Delivery happens inside Stop
// itself, without a frame being run.
TEST(GameLifecycleTest, StopDeliversApplicationWillQuitAtOnce) {
    FrameWorld w;
    GamePlayer* player = w.RunningWithUser();
    // A custom handler of the name and an inactive instance are not told.
    AIModel* custom = nullptr;
    AIModel::Create(custom);
    custom->SetName(String("Custom"));
    AIHandler handler;
    handler.SetAsCustom(true);
    custom->aHandlers.Add(String("onApplicationWillQuit"), handler);
    player->GetAIController()->aInstances.Add(new GameFrameTest::RecordingInstance(custom));
    GameFrameTest::RecordingInstance* sleeping = new GameFrameTest::RecordingInstance(w.pHero);
    // Clearing the flags makes the instance inactive, although its model, Hero, handles the
    // message.
    sleeping->iFlags = 0;
    player->GetAIController()->aInstances.Add(sleeping);
    // A message queued before the stop is dropped: the stop resets the queue first.
    w.pGame->pMessageManager->PushMessageArgument("onUserEnterSession");
    w.pGame->pMessageManager->SendAIMessage(player, "Hero", MessageManager::kMessagePlayerEvent);

    Trace().clear();
    EXPECT_TRUE(w.pGame->Stop());
    EXPECT_EQ(Count("ai onApplicationWillQuit"), 1u);
    EXPECT_EQ(Count("ai onUserEnterSession"), 0u);
    EXPECT_EQ(StateOf(w.pGame), kStopped);
    custom->Release();

    Trace().clear();
    // The game has no users left, so a second stop succeeds but has no one to tell.
    EXPECT_TRUE(w.pGame->Stop());
    EXPECT_EQ(Count("ai onApplicationWillQuit"), 0u) << "a stopped game only resets";
}

TEST(GameLifecycleTest, DestructionTellsTheFactoryAndTheHost) {
    FrameWorld w;
    GameFactory factory;
    Kernel::GetInstance()->pGameFactory = &factory;
    Game* game = new Game;
    game->oName = "Gone";
    int stops = 0;
    game->SetStopOverlayExternalMovieCallback([](Game*, void* stops) { ++*static_cast<int*>(stops); }, &stops);
    game->Release();
    // No movie was ever played here; the destruction reports the stop all the same.
    EXPECT_EQ(stops, 1) << "the host hears the overlay movie stop";
    EXPECT_FALSE(factory.RemoveGame(game));
    // FrameWorld does not reset this pointer, so it has to be cleared before the local factory
    // goes out of scope.
    Kernel::GetInstance()->pGameFactory = nullptr;
}

TEST(GameLifecycleTest, EditionSectionBeforeVersionSixIsNotRead) {
    FrameWorld w;
    GameTest::LogRecorder log;
    FileTest::MemoryFile file(true);
    w.pGame->pEditionData->AddTestScriptCommand(String("go"));
    EXPECT_TRUE(w.pGame->SaveEditionData(file));
    const u32 end = file.GetCursor();
    // Twelve bytes in all. The last two terms, 4 + 2, are the string, "go" being two characters
    // long.
    EXPECT_EQ(end, 4u + 1u + 1u + 4u + 2u) << "section size, version, count, one string";
    // Nothing is read from a version 5 file; a version 6 file's list takes the place of the one held.
    FileTest::MemoryFile reader(true);
    reader.Load(file.Bytes());
    // The same bytes are offered twice with only the version argument changed. For version 5 the
    // cursor stays at 0, so the refusal comes before anything is read.
    EXPECT_FALSE(w.pGame->LoadEditionData(reader, 5));
    EXPECT_EQ(reader.GetCursor(), 0u);
    EXPECT_TRUE(w.pGame->LoadEditionData(reader, 6));
    EXPECT_EQ(reader.GetCursor(), end);
    // The game already held one command and the file brings one more; a count of 1 and not 2 shows
    // that the list was replaced.
    EXPECT_EQ(w.pGame->pEditionData->GetTestScriptCommandCount(), 1u);
    w.pGame->DestroyEditionData();
    EXPECT_FALSE(w.pGame->SaveEditionData(file)) << "no edition data to write";
    EXPECT_TRUE(w.pGame->CreateEditionData());
    EXPECT_TRUE(w.pGame->CreateMessageManager()) << "an existing manager is kept";
}

}  // namespace
