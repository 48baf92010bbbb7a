/*
 * Checks how a game numbers, registers and destroys the objects it creates at run time. IDs carry
 * the top bit 0x80000000; asking for exactly that value draws the next automatic ID, while a
 * higher value is taken literally. The tests share one cycle: build a World and its factories,
 * create objects from a model or from null, then compare the sorted key list, the next-ID counter
 * and the logged warnings. Destruction is either immediate or queued by ID until
 * DestroyQueuedRuntimeObjects runs. The table holds a reference of its own, so a test that
 * inspects an object after its removal must first take another.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "GameObjectsTestSupport.h"
#include "GameTestSupport.h"
#include "GameWorldTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"

using namespace Veltane::EngineCore;
using GameObjectsTest::ObjectFactories;
using GameTest::LogRecorder;
using GameWorldTest::World;

namespace {

const std::string kNoRuntimeFlag = "W Trying to create a runtime object without the ID runtime flag... ignored";
const std::string kIDInUse = "W Could not create a runtime object : ID already in use...";
const std::string kNotRuntime = "W Trying to delete a non-runtime object... ignored";

std::vector<u32> Keys(const Game& game) {
    std::vector<u32> keys;
    for (u32 i = 0; i < game.oRuntimeObjects.GetCount(); ++i) keys.push_back(game.oRuntimeObjects.GetKeyAt(i));
    return keys;
}

// Creates an empty runtime object and returns its ID, or 0 when none was created.
u32 Create(Game& game, u32 id) {
    Object* object = game.CreateRuntimeObject(nullptr, id);
    return object ? object->GetID() : 0;
}

}  // namespace

TEST(GameRuntimeObjectsTest, IDsComeFromTheAutomaticRangeOrMoveItOn) {
    struct Case {
        u32 iRequested;
        u32 iExpected;  // 0: refused
        u32 iNextAfter;
    };
    // The rows run in order on a single game, so each one starts from the counter the row before
    // it left. Row three, for example, asks for 0x80001000 and leaves 0x80001001, which row four
    // then receives as its automatic ID. Reordering or inserting a row changes the expectations
    // below it.
    const Case cases[] = {
        {0x80000000u, 0x80000008u, 0x80000009u},  // the first automatic ID
        {0x80000000u, 0x80000009u, 0x8000000Au},
        {0x80001000u, 0x80001000u, 0x80001001u},  // an explicit ID far above moves the next one on
        {0x80000000u, 0x80001001u, 0x80001002u},
        {0x80000002u, 0x80000002u, 0x80001002u},  // an explicit ID below the automatic range is taken as it is
        {5u, 0u, 0x80001002u},                    // no runtime flag
        {0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu},
        {0x80000000u, 0xFFFFFFFFu, 0x00000000u},  // the last ID there is
        {0x80000000u, 0u, 0x00000000u},           // none left: never a scene object's ID
        {0xFFFFFFFFu, 0u, 0x00000000u},           // taken
    };
    World w;
    ObjectFactories f;
    LogRecorder log;
    for (const Case& c : cases) {
        EXPECT_EQ(Create(*w.pGame, c.iRequested), c.iExpected) << std::hex << c.iRequested;
        EXPECT_EQ(w.pGame->iNextRuntimeObjectID, c.iNextAfter) << std::hex << c.iRequested;
    }
    // Keys come out in ascending order, not in order of creation: 0x80000002 was created fifth but
    // is listed first. The three refused rows leave no entry.
    EXPECT_EQ(Keys(*w.pGame), (std::vector<u32>{0x80000002u, 0x80000008u, 0x80000009u, 0x80001000u, 0x80001001u,
                                                 0xFFFFFFFEu, 0xFFFFFFFFu}));
    // The request for ID 5 is the first refusal in the table, so its warning is the first line
    // recorded.
    EXPECT_EQ(LogRecorder::Lines().at(0), kNoRuntimeFlag);
}

TEST(GameRuntimeObjectsTest, AClashIsWarnedTwiceAndLeavesTheTableAsItWas) {
    World w;
    ObjectFactories f;
    Object* first = w.pGame->CreateRuntimeObject(nullptr, 0x80000010u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRefCount(), 1u) << "the table holds the only reference";
    // Recording starts only after the first creation succeeded, so the two expected lines both
    // come from the single clashing call.
    LogRecorder log;
    EXPECT_EQ(w.pGame->CreateRuntimeObject(nullptr, 0x80000010u), nullptr);
    EXPECT_EQ(LogRecorder::Lines(), (std::vector<std::string>{kIDInUse, kIDInUse}));
    EXPECT_EQ(Keys(*w.pGame), (std::vector<u32>{0x80000010u}));
    EXPECT_EQ(w.pGame->GetRuntimeObject(0x80000010u), first);
}

TEST(GameRuntimeObjectsTest, AGroupRegistersItsMembersDepthFirstUnderConsecutiveIDs) {
    World w;
    ObjectFactories f;
    // Five objects in all: the outer group takes 0x80000008, its first shape 9, the inner group A,
    // the shape inside that B, and the last shape C. The counter therefore ends at 0x8000000D.
    ObjectModel* model = f.Model("Convoy", ObjectFactories::Group(
        {ObjectFactories::Shape(), ObjectFactories::Group({ObjectFactories::Shape()}), ObjectFactories::Shape()}));
    Object* group = w.pGame->CreateRuntimeObject(model, 0x80000000u);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Keys(*w.pGame), (std::vector<u32>{0x80000008u, 0x80000009u, 0x8000000Au, 0x8000000Bu, 0x8000000Cu}));
    ObjectGroupAttributes* members = group->GetGroupAttributes();
    ASSERT_EQ(members->GetSubObjectCount(), 3u);
    EXPECT_EQ(members->GetSubObjectAt(0)->GetID(), 0x80000009u);
    EXPECT_EQ(members->GetSubObjectAt(1)->GetID(), 0x8000000Au);
    EXPECT_EQ(members->GetSubObjectAt(1)->GetGroupAttributes()->GetSubObjectAt(0)->GetID(), 0x8000000Bu)
        << "a member's own members come before the next member";
    EXPECT_EQ(members->GetSubObjectAt(2)->GetID(), 0x8000000Cu);
    EXPECT_EQ(members->GetSubObjectAt(2)->pParent, group);
    EXPECT_EQ(w.pGame->iNextRuntimeObjectID, 0x8000000Du);
}

TEST(GameRuntimeObjectsTest, AGroupThatClashesPartWayIsTakenBackWhole) {
    World w;
    ObjectFactories f;
    ObjectModel* model = f.Model("Pair", ObjectFactories::Group({ObjectFactories::Shape(), ObjectFactories::Shape()}));
    // Registered without moving the automatic IDs on: the second member will want this ID.
    Object* squatter = ObjectTest::NewObject(0);
    // The counter still stands at 0x80000008 after this direct registration. The pair's group then
    // draws 8 and its first member 9, and the second member meets the occupied A, so the failure
    // comes after two entries have already been made.
    ASSERT_TRUE(w.pGame->AddRuntimeObjectRecursive(0x8000000Au, squatter));
    // Registration took a reference for the table, so the test can give up its own and the entry
    // remains.
    squatter->Release();
    LogRecorder log;
    EXPECT_EQ(w.pGame->CreateRuntimeObject(model, 0x80000000u), nullptr);
    EXPECT_EQ(LogRecorder::Lines(), (std::vector<std::string>{kIDInUse, kIDInUse}));
    EXPECT_EQ(Keys(*w.pGame), (std::vector<u32>{0x8000000Au})) << "the group and its first member are taken back";
    EXPECT_EQ(w.pGame->GetRuntimeObject(0x8000000Au), squatter);
}

TEST(GameRuntimeObjectsTest, DestroyingRefusesSceneIDsAndUnknownIDsAsSpecified) {
    World w;
    ObjectFactories f;
    LogRecorder log;
    // The second argument chooses deferred destruction, the third whether group members are
    // destroyed too. An ID without the runtime flag is refused with a warning in both modes.
    EXPECT_FALSE(w.pGame->DestroyRuntimeObject(5, false, true));
    EXPECT_FALSE(w.pGame->DestroyRuntimeObject(5, true, true));
    EXPECT_EQ(LogRecorder::Lines(), (std::vector<std::string>{kNotRuntime, kNotRuntime}));
    EXPECT_FALSE(w.pGame->DestroyRuntimeObject(0x80000040u, false, true)) << "immediate, not registered";
    // A deferred request for an unknown runtime ID reports success yet queues nothing and logs
    // nothing, whereas the immediate form returns false.
    EXPECT_TRUE(w.pGame->DestroyRuntimeObject(0x80000040u, true, true)) << "deferred, not registered";
    EXPECT_EQ(w.pGame->aRuntimeObjectDestructionQueue.GetCount(), 0u) << "nothing queued";
    EXPECT_EQ(LogRecorder::Lines().size(), 2u);
}

TEST(GameRuntimeObjectsTest, ADeferredDestructionSkipsTheObjectUntilTheEndOfTheFrame) {
    World w;
    ObjectFactories f;
    Scene* scene = w.LoadedScene("Level1");
    ObjectModel* model = f.Model("Pair", ObjectFactories::Group({ObjectFactories::Shape(), ObjectFactories::Shape()}));
    Object* group = w.pGame->CreateRuntimeObject(model, 0x80000000u);
    // The loose object gets 0x8000000B, after the group's 8 and its members' 9 and A. It is the
    // control that must survive the flush.
    Object* loose = w.pGame->CreateRuntimeObject(nullptr, 0x80000000u);
    scene->AddObject(group);
    ASSERT_EQ(Keys(*w.pGame).size(), 4u);

    // Deferring without members still takes them along at the end of the frame.
    EXPECT_TRUE(w.pGame->DestroyRuntimeObject(group->GetID(), true, false));
    EXPECT_TRUE(w.pGame->DestroyRuntimeObject(group->GetID(), true, false));
    EXPECT_EQ(w.pGame->GetRuntimeObject(0x80000008u), group) << "still there during the frame";
    EXPECT_TRUE(group->iStateFlags & Object::kStateDestructionPending);
    EXPECT_EQ(w.pGame->aRuntimeObjectDestructionQueue.GetCount(), 2u) << "an ID may be queued twice";

    // The queue holds the group's ID twice, so the second entry finds the object already gone and
    // must be passed over.
    w.pGame->DestroyQueuedRuntimeObjects();
    EXPECT_EQ(Keys(*w.pGame), (std::vector<u32>{loose->GetID()}));
    EXPECT_EQ(scene->GetObject(0x80000008u), nullptr) << "the group left its scene";
    EXPECT_EQ(w.pGame->aRuntimeObjectDestructionQueue.GetCount(), 0u);
}

TEST(GameRuntimeObjectsTest, AnImmediateDestructionDeactivatesAndDetachesOrDestroysTheMembers) {
    World w;
    ObjectFactories f;
    ObjectModel* model = f.Model("Pair", ObjectFactories::Group({ObjectFactories::Shape(), ObjectFactories::Shape()}));
    Object* kept = w.pGame->CreateRuntimeObject(model, 0x80000000u);
    // Without this reference the object would be freed when the table drops its own, and the
    // checks that follow would read freed memory.
    kept->AddRef();  // a holder outside the game
    Object* member = kept->GetGroupAttributes()->GetSubObjectAt(0);
    member->AddRef();

    EXPECT_TRUE(w.pGame->DestroyRuntimeObject(kept->GetID(), false, false));
    EXPECT_EQ(kept->iStateFlags & Object::kStateActive, 0u);
    EXPECT_EQ(kept->GetGroupAttributes()->GetSubObjectCount(), 0u) << "members detached";
    EXPECT_EQ(member->pParent, nullptr);
    EXPECT_EQ(Keys(*w.pGame), (std::vector<u32>{0x80000009u, 0x8000000Au})) << "members stay registered";
    EXPECT_EQ(kept->GetRefCount(), 1u) << "the table's reference is dropped";
    kept->Release();
    member->Release();

    // The two members left from the first group still occupy 9 and A. Finding the same two keys
    // after this group is destroyed shows that its three entries were removed and the older ones
    // untouched.
    Object* whole = w.pGame->CreateRuntimeObject(model, 0x80000000u);
    EXPECT_TRUE(w.pGame->DestroyRuntimeObject(whole->GetID(), false, true));
    EXPECT_EQ(Keys(*w.pGame), (std::vector<u32>{0x80000009u, 0x8000000Au})) << "with members, all three go";
}

TEST(GameRuntimeObjectsTest, DestroyingAllStartsTheAutomaticIDsAgain) {
    World w;
    ObjectFactories f;
    Scene* scene = w.LoadedScene("Level1");
    ObjectModel* model = f.Model("Pair", ObjectFactories::Group({ObjectFactories::Shape(), ObjectFactories::Shape()}));
    Object* group = w.pGame->CreateRuntimeObject(model, 0x80000100u);
    // Only a member enters the scene, not its group, so clearing must take an object out of a
    // scene even when its parent was never there.
    scene->AddObject(group->GetGroupAttributes()->GetSubObjectAt(1));
    w.pGame->CreateRuntimeObject(nullptr, 0x80000000u);
    // A registered object whose parent is a runtime object that the game does not know.
    Object* orphanParent = ObjectFactories::Group({});
    orphanParent->SetID(0x80000200u);
    Object* child = ObjectTest::NewObject(0);
    orphanParent->GetGroupAttributes()->AddSubObject(child, false);
    // The child now has three references: its creator's, its parent's and the table's. The release
    // below drops the first and DestroyAllRuntimeObjects the third, which leaves the count of 1
    // checked later.
    ASSERT_TRUE(w.pGame->AddRuntimeObjectRecursive(0x80000001u, child));
    child->Release();

    w.pGame->DestroyAllRuntimeObjects();
    EXPECT_EQ(w.pGame->oRuntimeObjects.GetCount(), 0u);
    EXPECT_EQ(scene->oObjects.GetCount(), 0u);
    EXPECT_EQ(w.pGame->iNextRuntimeObjectID, 0x80000008u);
    EXPECT_EQ(child->GetRefCount(), 1u) << "only its parent holds the orphan now";
    orphanParent->Release();
    EXPECT_EQ(Create(*w.pGame, 0x80000000u), 0x80000008u);
}

TEST(GameRuntimeObjectsTest, AdjustingTheNextIDCountsRegisteredAndQueuedIDs) {
    World w;
    ObjectFactories f;
    w.pGame->AdjustNextValidRuntimeObjectID();
    EXPECT_EQ(w.pGame->iNextRuntimeObjectID, 0x80000008u) << "nothing registered or queued";

    // Creating 0x20 and 0x30 moves the counter past 0x30. Once 0x30 is destroyed, adjusting brings
    // it back down to 0x80000021, so the counter can fall as well as rise.
    Create(*w.pGame, 0x80000020u);
    Create(*w.pGame, 0x80000030u);
    w.pGame->DestroyRuntimeObject(0x80000030u, false, true);
    w.pGame->AdjustNextValidRuntimeObjectID();
    EXPECT_EQ(w.pGame->iNextRuntimeObjectID, 0x80000021u) << "one above the highest registered";

    Create(*w.pGame, 0x80000050u);
    w.pGame->DestroyRuntimeObject(0x80000050u, true, true);
    // Goes straight into the queue with no object behind it. The highest registered ID is
    // 0x80000050, so a result of 0x80000061 can only come from the queue.
    w.pGame->aRuntimeObjectDestructionQueue.Add(0x80000060u);
    w.pGame->AdjustNextValidRuntimeObjectID();
    EXPECT_EQ(w.pGame->iNextRuntimeObjectID, 0x80000061u) << "the highest is only queued";
}
