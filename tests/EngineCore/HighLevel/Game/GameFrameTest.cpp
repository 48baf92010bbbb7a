/*
 * Runs single frames of a game whose input, sound, movie player, scenes, HUD tree, AI instance and
 * AI stack are replaced by recorders, then compares what they appended to the shared trace with
 * the expected steps. Creating a FrameWorld empties that trace, and a test whose set-up leaves
 * entries empties it again just before the frame it examines. The first tests cover the order of
 * steps and the requests a frame serves: messages, scene unloads, object destructions, stop and
 * restart. The later ones cover the sound listener and the overlay movie, which either the engine
 * or the host may play.
 */
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "GameFrameTestSupport.h"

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
typedef std::vector<std::string> Steps;

// A running game whose user stands in scene "Here", preloads scene "Next", has a message waiting and a scene
// "Gone" (holding one runtime object) queued for unloading.
struct BusyWorld : FrameWorld {
    BusyWorld() {
        pPlayer = RunningWithUser();
        pHere = ReferencedScene("Here");
        pGame->SetCurrentPlayerScene(pHere);
        pGame->pPreloadingScene = ReferencedScene("Next");
        pGone = ReferencedScene("Gone");
        // Both runtime objects are made by the same call, but only this one is added to "Gone".
        // After the unload one must have vanished and the other must still be there, so a frame
        // that removed all runtime objects, or none, would fail.
        pDoomed = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        pGone->AddObject(pDoomed);
        pKept = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        // This only queues the scene. The frame clears it near its end, after the movies are
        // updated, which is why "scene clear Gone" comes so late in the expected trace.
        pGame->UnloadReferencedScene(pGone->iID);
        pGame->UnloadReferencedScene(0x1234u);  // no such scene: dropped
        Probe();
        // Must stay the last step, so that the trace starts with the frame and holds nothing from
        // the set-up.
        Trace().clear();
    }
    // Queues a message for the user's AI, which the frame's flush delivers.
    void Probe() {
        // The handler's name goes in as a message argument before the send, and comes back in the
        // trace as "ai onApplicationWillQuit" once the instance of Hero is called.
        pGame->pMessageManager->PushMessageArgument("onApplicationWillQuit");
        pGame->pMessageManager->SendAIMessage(pPlayer, "Hero", MessageManager::kMessagePlayerEvent);
    }
    GamePlayer* pPlayer;
    RecordingScene* pHere;
    RecordingScene* pGone;
    Object* pDoomed;
    Object* pKept;
};

// Fixes the whole order of a frame by comparing the complete trace, so an added, missing or moved
// step fails. Waiting messages reach the AI before preloading and before the AI frame. The AI
// stack is re-initialised after the scene has been cleared, and only in the frame that unloads
// one.
TEST(GameFrameTest, OneFrameRunsItsStepsInOrder) {
    BusyWorld w;
    const u32 kept = w.pKept->GetID();
    const u32 doomed = w.pDoomed->GetID();
    // User 5 gets no recording instance, so an "ai" entry in the trace comes from user 0's
    // instance. That is where the session event of the second frame shows up.
    w.pGame->CreatePlayer(5, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);  // a user joining
    Trace().clear();
    EXPECT_TRUE(w.pGame->RunOneFrame());
    EXPECT_EQ(Trace(), (Steps{"input", "hud input", "ai onApplicationWillQuit", "preload Next", "ai frame",
                              "scene Here", "hud frame", "sound", "movies", "scene clear Gone", "ai stack reinit"}))
        << "the first frame after a reset announces no user";
    EXPECT_EQ(w.pGame->GetRuntimeObject(doomed), nullptr) << "the unloaded scene's runtime objects go with it";
    EXPECT_NE(w.pGame->GetRuntimeObject(kept), nullptr);
    // The kept object was created last and is still alive, so the next ID to hand out is the one
    // right after its own.
    EXPECT_EQ(w.pGame->iNextRuntimeObjectID, kept + 1);
    EXPECT_EQ(w.pGame->aSceneUnloadQueue.GetCount(), 0u);
    // Here, Next and Gone make three; the unload emptied Gone without removing its entry.
    EXPECT_EQ(w.pGame->GetReferencedSceneCount(), 3u) << "an unloaded scene stays referenced";
    EXPECT_EQ(w.pGame->iFrameCount, 1u);
    EXPECT_EQ(Kernel::GetInstance()->pCurrentGame, nullptr);

    Trace().clear();
    // The unload queue is empty by now and the probe message has been delivered, so this trace
    // differs from the first in three places: the session event replaces the quit event, and both
    // the scene clear and the stack re-initialisation are gone.
    EXPECT_TRUE(w.pGame->RunOneFrame());
    EXPECT_EQ(Trace(), (Steps{"input", "hud input", "ai onUserEnterSession", "preload Next", "ai frame", "scene Here",
                              "hud frame", "sound", "movies"}))
        << "the second frame announces the user, and without an unload the Lua state is kept";
}

TEST(GameFrameTest, DeferredDestructionsAreServedAtTheEndOfTheFrame) {
    FrameWorld w;
    w.RunningWithUser();
    Object* object = w.pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    const u32 id = object->GetID();
    // Asked for during the AI frame: the object lives through the rest of the frame.
    bool aliveAfterAI = false;
    // The action is called from inside the recording instance's frame, so the request is made in
    // the middle of the AI step. Looking the object up straight after the request shows that it
    // was queued and not carried out on the spot.
    w.pInstance->fAction = [&] {
        w.pGame->DestroyRuntimeObject(id, true, true);
        aliveAfterAI = w.pGame->GetRuntimeObject(id) != nullptr;
    };
    w.pGame->RunOneFrame();
    EXPECT_TRUE(aliveAfterAI);
    EXPECT_EQ(w.pGame->GetRuntimeObject(id), nullptr);
    EXPECT_EQ(w.pGame->aRuntimeObjectDestructionQueue.GetCount(), 0u);
}

// The flag decides separately about the AI step and about the scene and HUD steps after it. An AI
// that pauses the game therefore still finishes its own step, but the scene and HUD frames are
// skipped. A failing AI skips nothing and only turns the frame's result to false. In the last row
// the AI would fail too, but it never runs, so the result stays true.
TEST(GameFrameTest, TheRunningFlagIsReadAgainAfterTheAIStep) {
    struct Case {
        const char* sName;
        bool bPausedBefore;
        bool bPausedByAI;
        bool bAIResult;
        Steps aExpected;
        bool bResult;
    } cases[] = {
        {"runs", false, false, true, {"ai frame", "scene Here", "hud frame"}, true},
        {"failing AI", false, false, false, {"ai frame", "scene Here", "hud frame"}, false},
        {"paused by its AI", false, true, true, {"ai frame"}, true},
        {"paused", true, false, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        FrameWorld w;
        w.RunningWithUser();
        w.pGame->SetCurrentPlayerScene(w.ReferencedScene("Here"));
        w.pInstance->bResult = c.bAIResult;
        if (c.bPausedByAI) w.pInstance->fAction = [&] { w.pGame->Pause(); };
        if (c.bPausedBefore) w.pGame->Pause();
        Trace().clear();
        EXPECT_EQ(w.pGame->RunOneFrame(), c.bResult);
        // Keeps just the three steps that depend on the running flag, in their order. The four
        // that run in any state are counted separately below.
        Steps frame;
        for (const std::string& step : Trace())
            if (step == "ai frame" || step == "scene Here" || step == "hud frame") frame.push_back(step);
        EXPECT_EQ(frame, c.aExpected);
        EXPECT_EQ(Count("input") + Count("hud input") + Count("sound") + Count("movies"), 4u)
            << "input, HUD input, sound and movies run whatever the state";
    }
}

TEST(GameFrameTest, WithoutACurrentUserOnlyTheDevicesRun) {
    FrameWorld w;
    // The flag is set by hand because Run() would also build a default user. Without a user there
    // is no HUD tree to feed, so even "hud input" is missing from the trace.
    w.pGame->bRunning = 1;
    EXPECT_TRUE(w.pGame->RunOneFrame());
    EXPECT_EQ(Trace(), (Steps{"input", "sound", "movies"}));
}

// The request is served at the start of the next frame, before input is read. The quit message
// still reaches the AI, the users are removed, and the frame reports success although it did
// nothing else.
TEST(GameFrameTest, StopRequestStopsTheGameAndTellsTheHostOnce) {
    FrameWorld w;
    w.RunningWithUser();
    int stops = 0;
    // The counter travels as the callback's user pointer and comes back as its second argument, so
    // the lambda captures nothing.
    w.pGame->SetStopCallback([](Game*, void* stops) { ++*static_cast<int*>(stops); }, &stops);
    w.pGame->StopNextFrame();
    Trace().clear();
    EXPECT_TRUE(w.pGame->RunOneFrame());
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(w.pGame->IsRunning());
    EXPECT_EQ(w.pGame->oPlayers.GetCount(), 0u);
    EXPECT_EQ(Count("ai onApplicationWillQuit"), 1u);
    EXPECT_EQ(Count("input"), 0u) << "nothing else runs in that frame";
    // A second frame on the stopped game must not call the host again, so the count stays at 1.
    w.pGame->RunOneFrame();
    EXPECT_EQ(stops, 1) << "the request was served";
}

TEST(GameFrameTest, RestartRequestRebuildsTheGameAndGoesOnWithTheFrame) {
    FrameWorld w;
    w.RunningWithUser();
    w.pGame->RunOneFrame();
    w.pGame->RestartNextFrame();
    Trace().clear();
    EXPECT_TRUE(w.pGame->RunOneFrame());
    // Position gives the trace's size for a step that is not there, so a missing left-hand step
    // fails these comparisons as well as a late one.
    EXPECT_LT(Position("ai onApplicationWillQuit"), Position("sound reset"));
    EXPECT_LT(Position("sound reset"), Position("input"));
    EXPECT_TRUE(w.pGame->IsRunning());
    EXPECT_NE(w.pGame->GetCurrentPlayer(), nullptr) << "the default user is made again";
    // The frame before the restart had already brought the count to 1. The restart sets it back to
    // 0 and the rest of this frame counts once; without the reset it would be 2.
    EXPECT_EQ(w.pGame->iFrameCount, 1u);
    EXPECT_EQ(w.pGame->bRestartRequested, 0u);
}

// The listener takes the camera's position and axes only when there is a current user with a main
// camera and a current scene. If one of them is missing, it falls back to the origin, looking
// along -Z with Y up. Each expected triple holds position, forward and up.
TEST(GameFrameTest, TheSoundListenerFollowsTheUsersCamera) {
    const Vector3 origin(0, 0, 0), down(0, 0, -1), up(0, 1, 0);
    // A quarter turn about Y puts the camera's Z axis along -X, so it looks along +X.
    const float half = 0.70710678f;
    struct Case {
        const char* sName;
        bool bUser, bCamera, bScene, bDegenerate;
        Vector3 aExpected[3];
    } cases[] = {
        {"no user", false, false, false, false, {origin, down, up}},
        {"no camera", true, false, true, false, {origin, down, up}},
        {"no scene", true, true, false, false, {origin, down, up}},
        {"camera", true, true, true, false, {Vector3(1, 2, 3), Vector3(1, 0, 0), up}},
        {"camera without direction", true, true, true, true, {Vector3(1, 2, 3), origin, origin}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        FrameWorld w;
        if (c.bUser) {
            GamePlayer* player = w.RunningWithUser();
            if (c.bCamera) {
                Object* camera = new Object(Object::kTypeCamera);
                camera->SetID(0x80000100u);
                camera->oTransform.SetTranslation(Vector3(1, 2, 3), kParentSpace);
                camera->oTransform.SetRotation(Quaternion(0, half, 0, half), kParentSpace);
                // Has to follow SetRotation, which would overwrite it. An all-zero quaternion
                // gives no axes, so forward and up are expected as zero vectors while the position
                // is still passed on.
                if (c.bDegenerate) camera->oTransform.rotation = Quaternion(0, 0, 0, 0);
                player->SetMainCamera(camera);
                // The test gives up its own reference here; the frame below still reaches the
                // camera through the user.
                camera->Release();
            }
            if (c.bScene) w.pGame->SetCurrentPlayerScene(w.ReferencedScene("Here"));
        }
        w.pGame->RunOneFrame();
        // Compared with a tolerance because the quaternion's components are rounded.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(w.oSound.aListener[i].x, c.aExpected[i].x, 1e-5f) << i;
            EXPECT_NEAR(w.oSound.aListener[i].y, c.aExpected[i].y, 1e-5f) << i;
            EXPECT_NEAR(w.oSound.aListener[i].z, c.aExpected[i].z, 1e-5f) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Overlay movie

struct MovieWorld : FrameWorld {
    MovieWorld() {
        RunningWithUser();
        // Counts what the host is told about overlay stops. That differs from the "movie stop"
        // entries in the trace, which need a movie object of the engine.
        pGame->SetStopOverlayExternalMovieCallback([](Game*, void* stops) { ++*static_cast<int*>(stops); }, &iStops);
    }
    int iStops = 0;
};

TEST(GameFrameTest, AnOverlayMovieOfTheSameNamePlaysOnce) {
    MovieWorld w;
    EXPECT_FALSE(w.pGame->PlayOverlayMovie(String())) << "an empty name with no movie playing";
    EXPECT_TRUE(Trace().empty());
    EXPECT_TRUE(w.pGame->PlayOverlayMovie(String("Intro")));
    // Asking again for the name that is playing succeeds without opening or stopping anything, so
    // the counts below stay at one.
    EXPECT_TRUE(w.pGame->PlayOverlayMovie(String("Intro")));
    EXPECT_EQ(Count("open Intro"), 1u);
    EXPECT_EQ(RecordingMovie::Live(), 1);
    EXPECT_EQ(w.pGame->GetOverlayMovieName(), String("Intro"));
    EXPECT_EQ(w.iStops, 1) << "starting a movie stops the one before, and the host hears of it";

    EXPECT_TRUE(w.pGame->PlayOverlayMovie(String("Outro")));
    // Only Intro was stopped. When Intro started there was no movie object to stop, though the
    // host was told of a stop even then.
    EXPECT_EQ(Count("movie stop"), 1u);
    EXPECT_EQ(RecordingMovie::Live(), 1) << "the first movie was released";

    Trace().clear();
    w.pGame->RunOneFrame();
    EXPECT_EQ(Count("hud cursor 0"), 1u) << "under a movie the HUD takes no input";
    EXPECT_EQ(Count("hud input"), 0u);
}

TEST(GameFrameTest, AnEngineMovieEndsByItsProgress) {
    MovieWorld w;
    ASSERT_TRUE(w.pGame->PlayOverlayMovie(String("Intro")));
    w.oMovies.pLast->fProgress = 0.99f;
    w.pGame->RunOneFrame();
    EXPECT_EQ(RecordingMovie::Live(), 1);
    // Starting the movie has already reported one stop, so the end is measured against this count
    // and not against zero.
    const int stopsBefore = w.iStops;
    w.oMovies.pLast->fProgress = 1.0f;
    Trace().clear();
    // The movie is deleted during this frame and pLast is not cleared, so it must not be used
    // after this call.
    w.pGame->RunOneFrame();
    EXPECT_EQ(RecordingMovie::Live(), 0) << "stopped and released";
    EXPECT_EQ(w.iStops, stopsBefore + 1);
    EXPECT_TRUE(w.pGame->GetOverlayMovieName().IsEmpty());
    EXPECT_LT(Position("movie stop"), Position("hud input")) << "ended before the HUD reads input in that frame";
}

// Covers both ways to fail. First the movie opens but refuses to play, and must be released again;
// then the player returns no movie at all. Neither may leave a name behind, since the name marks
// an overlay as active.
TEST(GameFrameTest, AMovieThatCannotPlayLeavesNoOverlay) {
    MovieWorld w;
    w.oMovies.bPlays = false;
    EXPECT_FALSE(w.pGame->PlayOverlayMovie(String("Broken")));
    EXPECT_EQ(RecordingMovie::Live(), 0);
    w.oMovies.bOpens = false;
    EXPECT_FALSE(w.pGame->PlayOverlayExternalMovie(String("/movies/missing.ogg")));
    EXPECT_TRUE(w.pGame->GetOverlayMovieName().IsEmpty());
}

TEST(GameFrameTest, TheHostPlaysExternalMoviesWhenItCan) {
    struct Host {
        // Stands in for the host's player: the user pointer leads back to the Host object, which
        // notes the path and answers as bAccepts says.
        static bool Play(Game*, const String& name, void* host) {
            static_cast<Host*>(host)->aPlayed.push_back(name.CStr());
            return static_cast<Host*>(host)->bAccepts;
        }
        std::vector<std::string> aPlayed;
        bool bAccepts = true;
    } host;
    MovieWorld w;
    EXPECT_TRUE(w.pGame->PlayOverlayExternalMovie(String("/movies/a.ogg"))) << "the engine's own player without a host";
    EXPECT_EQ(Count("open external /movies/a.ogg"), 1u);

    w.pGame->SetPlayOverlayExternalMovieCallback(Host::Play, &host);
    EXPECT_TRUE(w.pGame->PlayOverlayExternalMovie(String("/movies/b.ogg")));
    EXPECT_EQ(host.aPlayed, (std::vector<std::string>{"/movies/b.ogg"}));
    EXPECT_EQ(RecordingMovie::Live(), 0) << "the engine's movie was stopped and the host holds none";
    // A movie played by the host is known to the game by its name alone. With no movie object
    // there is no progress to check, so it lasts until StopOverlayMovie is called.
    EXPECT_EQ(w.pGame->pOverlayMovie, nullptr);
    w.pGame->RunOneFrame();
    EXPECT_EQ(w.pGame->GetOverlayMovieName(), String("/movies/b.ogg")) << "a host's movie does not end by itself";

    const int stopsBefore = w.iStops;
    w.pGame->StopOverlayMovie();
    EXPECT_EQ(w.iStops, stopsBefore + 1);
    EXPECT_TRUE(w.pGame->GetOverlayMovieName().IsEmpty());

    host.bAccepts = false;
    EXPECT_FALSE(w.pGame->PlayOverlayExternalMovie(String("/movies/c.ogg")));
    // A refusal by the host is final: the engine's own player is not tried in its place.
    EXPECT_EQ(Count("open external /movies/c.ogg"), 0u);
}

}  // namespace
