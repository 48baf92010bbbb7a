/*
 * Checks how a game creates, renames, announces and removes its users, and how the current user
 * moves between scenes. Creating or destroying a user only notes its ID in a pending list; the
 * HandleNew... calls later turn those IDs into AI messages, and the handlers run when the messages
 * are flushed. Entering and leaving a scene works in a similar way:
 * UpdateCurrentPlayerScenePlayerList compares the scene's user list with each user's scene ID and
 * posts the differences. Only the default user receives the main AI models, object, camera and
 * environment, so those must be set on the game before that user is created.
 */
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "GameObjectsTestSupport.h"
#include "GameTestSupport.h"
#include "GameWorldTestSupport.h"

#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"

using namespace Veltane::EngineCore;
using FileManagerTestSupport::TempFolder;
using FileManagerTestSupport::WriteFile;
using GameObjectsTest::ObjectFactories;
using GameTest::LogRecorder;
using GameWorldTest::Calls;
using GameWorldTest::World;

namespace {

// A world whose current user 0 runs "Hero", which handles every user event, beside "Custom", whose handlers are
// custom, and "Deaf", which has none.
struct UsersWorld : World {
    UsersWorld() {
        for (const char* handler : {"onUserEnterSession", "onUserLeaveSession", "onUserEnterScene", "onUserLeaveScene"}) {
            // Fresh handlers for each event name: Hero gets the plain one and Custom the one
            // marked custom, so the two models differ only in that flag.
            AIHandler handled, custom;
            custom.SetAsCustom(true);
            Model("Hero")->aHandlers.Add(String(handler), handled);
            Model("Custom")->aHandlers.Add(String(handler), custom);
        }
        // Custom, Hero and Deaf all sit on the same user. The expected call lists name Hero alone,
        // which shows that the other two are skipped without stopping the event from reaching it.
        pCurrent = Player(0, "Custom");
        Instance(pCurrent->GetAIController(), "Hero");
        Instance(pCurrent->GetAIController(), "Deaf");
        pGame->iCurrentPlayerID = 0;
    }
    // Runs the queued AI messages and returns the handler calls they made. Clearing the record
    // first limits the result to this flush, so successive checks in a test do not see each
    // other's calls.
    std::vector<std::string> Flush() {
        Calls().clear();
        Messages().FlushAIMessages();
        return Calls();
    }
    GamePlayer* pCurrent;
};

Object* Camera() { return ObjectTest::NewObject(Object::kTypeCamera); }

}  // namespace

TEST(GameUsersTest, TheDefaultUserGetsTheMainModelsObjectsAndEnvironment) {
    World w;
    ObjectFactories f;
    AIModel* hero = w.Model("Hero");
    AIModel* hud = w.Model("HUD");
    EXPECT_TRUE(w.pGame->AddPlayerMainAIModel(hero));
    EXPECT_FALSE(w.pGame->AddPlayerMainAIModel(hero)) << "no model twice";
    EXPECT_FALSE(w.pGame->AddPlayerMainAIModel(nullptr));
    EXPECT_TRUE(w.pGame->AddPlayerMainAIModel(hud));
    // The refused duplicate and the null model took no reference; only the first successful add
    // did. Removing the model from the list at the end brings the count back to 1.
    EXPECT_EQ(hero->GetRefCount(), 2u) << "one added reference";
    w.pGame->SetPlayerMainObjectModel(f.Model("Avatar", ObjectTest::NewObject(Object::kTypeShape)));
    w.pGame->SetPlayerMainCameraModel(f.Model("Eye", Camera()));
    AIVariable gold;
    gold.SetType(AIVariable::kTypeNumber);
    w.pGame->SetPlayerInitialEnvironmentVariable(String("gold"), gold);

    // The two 0x80000000 arguments request automatic IDs for the main object and the main camera.
    // User 4 is not the default user, ID 0, and is created first on purpose: had it been given
    // objects, the local user's would not start at 0x80000008.
    GamePlayer* remote = w.pGame->CreatePlayer(4, 0x80000000u, 0x80000000u);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->GetAIController()->GetAIInstanceCount(), 0u) << "remote users get none of it";
    EXPECT_EQ(remote->GetMainObject(), nullptr);

    GamePlayer* local = w.pGame->CreatePlayer(0, 0x80000000u, 0x80000000u);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetID(), 0u);
    EXPECT_EQ(local->GetGame(), w.pGame);
    ASSERT_EQ(local->GetAIController()->GetAIInstanceCount(), 2u);
    EXPECT_EQ(local->GetAIController()->GetAIInstanceAt(0)->GetModel(), hero) << "in list order";
    EXPECT_EQ(local->GetAIController()->GetAIInstanceAt(1)->GetModel(), hud);
    ASSERT_NE(local->GetMainObject(), nullptr);
    ASSERT_NE(local->GetMainCamera(), nullptr);
    EXPECT_EQ(local->GetMainObject()->GetID(), 0x80000008u);
    EXPECT_EQ(local->GetMainCamera()->GetID(), 0x80000009u);
    EXPECT_EQ(w.pGame->GetRuntimeObject(0x80000009u), local->GetMainCamera());
    EXPECT_EQ(local->GetEnvironmentVariables().GetCount(), 1u);

    EXPECT_EQ(w.pGame->CreatePlayer(0, 0x80000000u, 0x80000000u), local) << "an existing ID returns its user";
    EXPECT_EQ(w.pGame->oRuntimeObjects.GetCount(), 2u) << "and makes nothing";
    // Users 4 and 0 are pending. Asking for user 0 again added no second join.
    EXPECT_EQ(w.pGame->oNewConnectedPlayerIDs.GetCount(), 2u);

    w.pGame->DestroyPlayer(0);
    EXPECT_EQ(w.pGame->oRuntimeObjects.GetCount(), 0u) << "its main object and camera go with it";
    EXPECT_EQ(w.pGame->oNewDisconnectedPlayerIDs.GetCount(), 1u);
    // Destroying a user that is already gone does nothing, so no second departure is noted.
    w.pGame->DestroyPlayer(0);
    EXPECT_EQ(w.pGame->oNewDisconnectedPlayerIDs.GetCount(), 1u);

    // Index 5 lies outside the two-entry list and is ignored. Removing index 0 then shifts the
    // remaining model down to the front.
    w.pGame->RemovePlayerMainAIModelAt(5);
    w.pGame->RemovePlayerMainAIModelAt(0);
    EXPECT_EQ(w.pGame->aMainAIModels[0], hud);
    EXPECT_EQ(hero->GetRefCount(), 1u);
}

TEST(GameUsersTest, TheDefaultUserIDMovesTheUserOnlyWhenTheMoveCanBeMade) {
    World w;
    LogRecorder log;
    EXPECT_TRUE(w.pGame->SetDefaultPlayerID(7)) << "before the default user exists only the ID changes";
    EXPECT_EQ(w.pGame->iDefaultPlayerID, 7u);
    EXPECT_EQ(w.pGame->oPlayers.GetCount(), 0u);
    EXPECT_TRUE(w.pGame->SetDefaultPlayerID(0));

    GamePlayer* local = w.pGame->CreatePlayer(0, 0x80000000u, 0x80000000u);
    // Makes the default user the current one as well, so that the later move has to carry both IDs
    // along.
    w.pGame->iCurrentPlayerID = 0;
    GamePlayer* remote = w.pGame->CreatePlayer(9, 0x80000000u, 0x80000000u);

    EXPECT_FALSE(w.pGame->SetDefaultPlayerID(9)) << "the ID belongs to another user";
    EXPECT_EQ(w.pGame->iDefaultPlayerID, 0u) << "a refused move changes nothing";
    // Get returns a pointer to the stored entry, or null for an absent key, hence the dereference
    // here and the null check after the move.
    EXPECT_EQ(*w.pGame->oPlayers.Get(0), local);
    EXPECT_EQ(*w.pGame->oPlayers.Get(9), remote);
    EXPECT_EQ(local->GetID(), 0u);

    // A successful move from 0 to 7 has to change five places together: the default ID, the
    // current ID, the key in the user table, the ID held by the user and the pending join. One
    // left behind would make lookups disagree.
    EXPECT_TRUE(w.pGame->SetDefaultPlayerID(7));
    EXPECT_EQ(w.pGame->iDefaultPlayerID, 7u);
    EXPECT_EQ(w.pGame->iCurrentPlayerID, 7u);
    EXPECT_EQ(w.pGame->oPlayers.Get(0), nullptr);
    EXPECT_EQ(*w.pGame->oPlayers.Get(7), local);
    EXPECT_EQ(local->GetID(), 7u);
    EXPECT_EQ(w.pGame->oNewConnectedPlayerIDs.Get(0), nullptr) << "its own join moves with it";
    EXPECT_TRUE(w.pGame->SetDefaultPlayerID(7)) << "the same ID again";
}

TEST(GameUsersTest, SessionEventsReachTheCurrentUsersAIWithTheOtherUsersIDs) {
    UsersWorld w;
    w.pGame->oNewConnectedPlayerIDs.Add(0, 0);  // the current user's own join is never announced
    // Users 5 and 3 are created in descending order but announced as 3, then 5, because the
    // pending IDs are walked in ascending order.
    w.pGame->CreatePlayer(5, 0x80000000u, 0x80000000u);
    w.pGame->CreatePlayer(3, 0x80000000u, 0x80000000u);
    w.pGame->CreatePlayer(9, 0x80000000u, 0x80000000u);
    // User 9 leaves before its join was handled. Both events are still delivered, and handling
    // joins before departures keeps its enter ahead of its leave.
    w.pGame->DestroyPlayer(9);
    w.pGame->HandleNewConnectedPlayers();
    w.pGame->HandleNewDisconnectedPlayers();
    EXPECT_EQ(w.Flush(), (std::vector<std::string>{"Hero.onUserEnterSession(3)", "Hero.onUserEnterSession(5)",
                                                   "Hero.onUserEnterSession(9)", "Hero.onUserLeaveSession(9)"}));
    EXPECT_EQ(w.pGame->oNewConnectedPlayerIDs.GetCount(), 0u);
    EXPECT_EQ(w.pGame->oNewDisconnectedPlayerIDs.GetCount(), 0u);

    w.pGame->iCurrentPlayerID = 42;  // no such user: the IDs wait
    w.pGame->CreatePlayer(6, 0x80000000u, 0x80000000u);
    w.pGame->HandleNewConnectedPlayers();
    EXPECT_EQ(w.pGame->oNewConnectedPlayerIDs.GetCount(), 1u);
    // With a valid current user again, the ID that was kept is announced exactly once, so handling
    // joins too early loses nothing.
    w.pGame->iCurrentPlayerID = 0;
    w.pGame->HandleNewConnectedPlayers();
    EXPECT_EQ(w.Flush(), (std::vector<std::string>{"Hero.onUserEnterSession(6)"}));
}

TEST(GameUsersTest, SceneEventsFollowTheUsersSceneIDs) {
    UsersWorld w;
    Scene* scene = w.LoadedScene("Level1");
    w.pGame->SetCurrentPlayerScene(scene);
    EXPECT_TRUE(scene->HasPlayer(0));
    GamePlayer* remote = w.pGame->CreatePlayer(5, 0x80000000u, 0x80000000u);
    // User 5 exists but has not reported this scene's ID, so it must not be listed yet.
    w.pGame->UpdateCurrentPlayerScenePlayerList();
    EXPECT_FALSE(scene->HasPlayer(5));

    remote->SetCurrentSceneID(scene->iID);
    w.pGame->UpdateCurrentPlayerScenePlayerList();
    EXPECT_TRUE(scene->HasPlayer(5));
    // The user is already in the list, so a repeated update posts nothing and the flush shows a
    // single enter event. User 0, the current one, is not announced to itself.
    w.pGame->UpdateCurrentPlayerScenePlayerList();  // nothing new
    EXPECT_EQ(w.Flush(), (std::vector<std::string>{"Hero.onUserEnterScene(5)"}));

    remote->SetCurrentSceneID(0x1234);
    // The update has two reasons to drop a user: user 5 now reports another scene, and 77 has no
    // user behind it at all. Both give a leave event, while user 0 stays because its scene ID
    // still matches.
    scene->AddPlayer(77);  // a user the game does not know
    w.pGame->UpdateCurrentPlayerScenePlayerList();
    EXPECT_FALSE(scene->HasPlayer(5));
    EXPECT_FALSE(scene->HasPlayer(77));
    EXPECT_TRUE(scene->HasPlayer(0));
    EXPECT_EQ(w.Flush(), (std::vector<std::string>{"Hero.onUserLeaveScene(5)", "Hero.onUserLeaveScene(77)"}));
}

namespace {
// Global because the scene callback is a plain function pointer. It records the user once per
// reported change.
std::vector<GamePlayer*> gSceneChanges;
void RecordSceneChange(GamePlayer* player, void*) { gSceneChanges.push_back(player); }
}  // namespace

TEST(GameUsersTest, ChangingSceneMovesTheMainObjectAndCamera) {
    World w;
    ObjectFactories f;
    w.pGame->SetPlayerMainObjectModel(f.Model("Avatar", ObjectTest::NewObject(Object::kTypeShape)));
    w.pGame->SetPlayerMainCameraModel(f.Model("Eye", Camera()));
    GamePlayer* local = w.pGame->CreatePlayer(0, 0x80000000u, 0x80000000u);
    w.pGame->iCurrentPlayerID = 0;
    Object* avatar = local->GetMainObject();
    Object* eye = local->GetMainCamera();
    Scene* first = w.LoadedScene("Level1");
    Scene* second = w.LoadedScene("Level2");
    // An ordinary object placed in the first scene. It belongs to no user, so it stays behind and
    // shows whether that scene is deactivated.
    Object* prop = ObjectTest::NewObject(0);
    prop->SetID(3);
    first->RestoreObject(prop);
    gSceneChanges.clear();
    w.pGame->SetPlayerSceneChangedCallback(RecordSceneChange, nullptr);

    w.pGame->SetCurrentPlayerScene(first);
    EXPECT_EQ(w.pGame->GetCurrentPlayerScene(), first);
    EXPECT_EQ(first->GetObject(avatar->GetID()), avatar);
    EXPECT_EQ(first->GetActiveCamera(), eye);
    EXPECT_EQ(local->GetCurrentSceneID(), first->iID);

    // Clears the active flag by hand, so that finding it set afterwards proves that entering the
    // second scene activated the avatar.
    avatar->iStateFlags = 0;
    w.pGame->SetCurrentPlayerScene(second);
    EXPECT_EQ(first->GetObject(avatar->GetID()), nullptr);
    EXPECT_EQ(first->GetObject(eye->GetID()), nullptr);
    EXPECT_EQ(prop->iStateFlags & Object::kStateActive, 0u) << "the scene left behind is deactivated";
    EXPECT_EQ(second->GetObject(avatar->GetID()), avatar);
    EXPECT_TRUE(avatar->iStateFlags & Object::kStateActive);
    EXPECT_EQ(local->GetCurrentSceneID(), second->iID);
    EXPECT_TRUE(second->HasPlayer(0));

    w.pGame->pPreloadingScene = first;
    w.pGame->SetCurrentPlayerScene(second);
    EXPECT_EQ(w.pGame->pPreloadingScene, nullptr) << "the same scene only ends the preloading";
    // Three calls to SetCurrentPlayerScene, two reports: from no scene to the first, and from the
    // first to the second. Setting the second again is not a change.
    EXPECT_EQ(gSceneChanges, (std::vector<GamePlayer*>{local, local}));

    // The ID has to be read now, because the avatar may no longer exist once the users are
    // destroyed.
    const u32 avatarID = avatar->GetID();  // the avatar goes with its user
    w.pGame->DestroyAllPlayers();
    EXPECT_EQ(w.pGame->GetCurrentPlayerScene(), nullptr);
    EXPECT_EQ(second->GetObject(avatarID), nullptr);
    EXPECT_EQ(w.pGame->oPlayers.GetCount(), 0u);
    prop->Release();
}

TEST(GameUsersTest, PreloadingTheNextSceneReportsItsStatus) {
    TempFolder folder;
    WriteFile(folder / "Scenes/Next.scn", SceneTest::EmptySceneFile());
    FileManager manager;
    Kernel* kernel = Kernel::GetInstance();
    // The kernel only borrows this local manager, so the pointer is cleared at the end, before the
    // manager goes out of scope.
    kernel->pFileManager = &manager;
    kernel->SetWorkPath(String((folder.Path() + "/").c_str()));
    {
        // The inner block makes the world end while the file manager and work path are still in
        // place.
        UsersWorld w;
        Scene* current = w.LoadedScene("Level1");
        w.pGame->SetCurrentPlayerScene(current);
        // -1 reports that no preloading is under way, which keeps it apart from a real progress
        // value.
        EXPECT_FLOAT_EQ(w.pGame->GetCurrentPlayerScenePreloadingStatus(), -1.0f);
        EXPECT_FALSE(w.pGame->StartCurrentPlayerScenePreloading(current));
        EXPECT_EQ(w.pGame->pPreloadingScene, nullptr);

        w.pGame->AddReferencedScene(String("Next"), 0);
        // Referenced scenes are keyed by the CRC-32 of their name, so the test computes the same
        // key to find the entry.
        Scene* next = w.pGame->oReferencedScenes.Get(Crc32::Compute("Next"))->pScene;
        EXPECT_TRUE(w.pGame->StartCurrentPlayerScenePreloading(next));
        EXPECT_TRUE(w.pGame->StartCurrentPlayerScenePreloading(next)) << "already preloading";
        EXPECT_FALSE(w.pGame->StartCurrentPlayerScenePreloading(current)) << "the current scene is refused";
        EXPECT_EQ(w.pGame->pPreloadingScene, next) << "and leaves the preloading alone";
        // The scene file is an empty one, and its preloading is already reported complete without
        // any frame being run in between.
        EXPECT_FLOAT_EQ(w.pGame->GetCurrentPlayerScenePreloadingStatus(), 1.0f);

        w.pGame->AddReferencedScene(String("Missing"), 0);
        Scene* missing = w.pGame->oReferencedScenes.Get(Crc32::Compute("Missing"))->pScene;
        // This name was referenced like the other, but no file was written for it in the temporary
        // folder, so starting must fail.
        EXPECT_FALSE(w.pGame->StartCurrentPlayerScenePreloading(missing)) << "no file to preload from";
    }
    kernel->pFileManager = nullptr;
    kernel->SetWorkPath(String());
}
