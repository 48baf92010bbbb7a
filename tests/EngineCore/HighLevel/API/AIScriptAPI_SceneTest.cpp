/*
 * Checks the Lua package for scenes by running short scripts against a harness game and comparing
 * what they probe, as strings, with the values expected. Most tests go both ways: the script calls
 * the package, then the C++ side reads the fields of the scene, the game or the message manager to
 * see what was stored. The base fixture supplies the harness, a model named Lamp and the script
 * runner, and a derived fixture adds a resource factory and a texture for the sea and sky tests.
 * Queued work, such as sent events and destroyed objects, takes effect when a test steps the
 * harness or empties the queue itself.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Scene.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/HighLevel/Game/GameObjectsTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The scene of the harness object as the local s of every handler.
const char kScene[] = "local s = object.getScene(ai.getLinkedObject()) ";

// The message types the flush offered to the recording callback, in order.
std::vector<int>& Offered() {
    // One list shared by the callback and the tests. Being static it outlives a test, so the
    // fixture's SetUp empties it; within a test the entries add up.
    static std::vector<int> offered;
    return offered;
}
bool RecordFlush(CommandBuffer* queue, void*) {
    // The record's length, then its type; the cursor goes back for the delivery.
    const u32 start = queue->GetReadCursor();
    u16 length = 0;
    u8 type = 0;
    // The reads must run in this order, since the length comes before the type, and && skips the
    // second if the first fails. The conditional applies to both reads together: a failed read
    // records -1, which no u8 type can equal.
    Offered().push_back(queue->Read_u16(length) && queue->Read_u8(type) ? type : -1);
    queue->SetReadCursor(start);
    // With false returned, the message still goes on to its normal delivery, which the events test
    // relies on.
    return false;
}

// Base fixture: a test passes Lua text to Run and gets back the probed values. oHarness is
// declared first, so it is built before oFactories and destroyed after it.
class ScenePackage : public ::testing::Test {
protected:
    void SetUp() override {
        Offered().clear();
        // A model whose default object is an invisible light.
        Object* light = ObjectTest::NewObject(Object::kTypeLight);
        // Clears the visible bit alone and leaves the other flags. An object made from Lamp can
        // then be told from one made with an empty model name, which is visible.
        light->iStatusFlags &= ~static_cast<u32>(Object::kStatusVisible);
        oFactories.Model("Lamp", light);
    }

    // Runs the Lua text on the harness object's AI, with s the scene, and returns what it probed.
    std::vector<std::string> Run(const std::string& text) {
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. After a script error the probes are still returned, so the caller's own check
        // runs too.
        EXPECT_TRUE(oHarness.RunOnObject(kScene + text)) << text;
        return oHarness.TakeProbes();
    }
    // Adds a user of that ID to the game.
    void AddUser(u32 id) {
        // Registers the user with the game alone. Membership of the scene is a separate AddPlayer
        // call, so a test can have an ID in one list and not in the other.
        GamePlayer* user = new GamePlayer;
        user->SetID(id);
        user->SetGame(oHarness.pGame);
        oHarness.pGame->oPlayers.Add(id, user);
    }

    Harness oHarness;
    GameObjectsTest::ObjectFactories oFactories;
};

// Pins the package's table: name, sizes, sample records at fixed indexes, closing records and
// constant values. Adding or moving a function shifts the indexes, so the counts and samples here
// must change with it.
TEST_F(ScenePackage, OpensWithItsRecordsAndConstants) {
    EXPECT_STREQ(oAIScriptAPI_Scene.GetName(), "scene");
    // ASSERT, because the lookups below index up to 120 and 121 and mean nothing if the table has
    // another size.
    ASSERT_EQ(oAIScriptAPI_Scene.GetFunctionsCount(), 121u);
    ASSERT_EQ(oAIScriptAPI_Scene.GetConstantsCount(), 11u);
    struct Record {
        u32 iIndex;
        const char* pName;
        const char* pReturns;
        const char* pArguments;
    };
    const Record kRecords[] = {
        {0, "getName", "sName", "hScene"},
        {3, "sendEventToAllUsers", "", "hScene, sAIModel, sEvent, ..."},
        {12, "combineRuntimeObjectsGroup", "hObject", "hScene, hGroupObject"},
        {13, "setBackgroundColor", "", "hScene, r, g, b"},
        {82, "getObjectCount", "nCount", "hScene"},
        {83, "getObjectAt", "hObject", "hScene, nIndex"},
        {85, "getFirstHitColliderEx", "hHitObject, nHitDist, nHitSurfaceID, x, y, z, i, j, k",
         "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength"},
        {120, "launchRay", "bHit, x, y, z, i, j, k, d",
         "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength"},
    };
    for (const Record& expected : kRecords) {
        const ScriptAPIFunctionDesc* record = oAIScriptAPI_Scene.GetFunctionAt(expected.iIndex);
        EXPECT_STREQ(record->pName, expected.pName);
        EXPECT_STREQ(record->pReturns, expected.pReturns) << expected.pName;
        EXPECT_STREQ(record->pArguments, expected.pArguments) << expected.pName;
    }
    for (u32 i = 0; i < 121; ++i) {
        const ScriptAPIFunctionDesc* record = oAIScriptAPI_Scene.GetFunctionAt(i);
        EXPECT_STREQ(record->pHelp, "") << record->pName;
        // Record 120, launchRay, is the one expected to carry flag 1; the other 120 records carry
        // 0.
        EXPECT_EQ(record->iFlag, i == 120 ? 1u : 0u) << record->pName;
    }
    // Index 121 is one past the last counted function, where a record with a null name ends the
    // table. The constants end the same way at index 11.
    EXPECT_EQ(AIScriptAPI_Scene::aTheFunctions[121].pName, nullptr) << "the closing record";
    EXPECT_EQ(AIScriptAPI_Scene::aTheConstants[11].pName, nullptr) << "the closing record";

    // Clamp is 1 and Repeat 0, in that order; rays miss in a scene without colliders.
    EXPECT_THAT(Run("probe(scene.kAddressingModeClamp, scene.kAddressingModeRepeat, scene.kFilteringModeNearest, "
                    "scene.kFilteringModeBilinear, scene.kFilteringModeTrilinear, scene.kSkyBoxFaceFront, "
                    "scene.kSkyBoxFaceRight, scene.kSkyBoxFaceBack, scene.kSkyBoxFaceLeft, scene.kSkyBoxFaceTop, "
                    "scene.kSkyBoxFaceBottom) "
                    "probe(scene.getFirstHitCollider(s, 0, 0, 0, 0, 0, 1, 10)) probe(scene.launchRay(s, 0, 0, 0, 0, 0, 1, 9))"),
                ElementsAre("1, 0, 0, 1, 2, 0, 1, 2, 3, 4, 5", "nil, 0, 0", "false, 0, 0, 0, 0, 0, 0, 0"));
}

TEST_F(ScenePackage, UsersAreListedByAscendingID) {
    // The test adds 7 and 5 to the game, while user 2, which the script also finds, is already
    // there from the harness.
    for (u32 id : {7u, 5u}) AddUser(id);
    // Added out of order on purpose: 7, 2, 5, 9 must read back as 2, 5, 7 and then 9's place. The
    // count stays 4 although 9 gives no user, so a script walking the list must expect nil before
    // the end. Index 4 is past the end and gives nil as well.
    for (u32 id : {7u, 2u, 5u, 9u}) oHarness.pScene->AddPlayer(id);
    // User 9 is in the scene's list but not in the game: its place answers nil.
    EXPECT_THAT(Run("probe(scene.getName(s), scene.getUserCount(s)) "
                    "for i = 0, 4 do local u = scene.getUserAt(s, i) probe(u and user.getID(u)) end "
                    "probe(scene.getUserAt(s, -1), scene.getUserCount(nil), scene.getName(ai.getLinkedObject()))"),
                ElementsAre("'HarnessScene', 4", "2", "5", "7", "nil", "nil", "nil, 0, ''"));
}

// Tags go in as 'bb', 'ab', 'a' and come out as 'a', 'ab', 'bb': the shorter one first, then equal
// lengths by their bytes. Lookup is case sensitive, so 'AB' finds nothing, and 'a\0b' gives nil
// instead of being cut at the zero byte and matching 'a'. An object without a tag, or a nil scene,
// reads as an empty string.
TEST_F(ScenePackage, TagsAreListedByLengthThenBytes) {
    EXPECT_THAT(Run("local o = {} for i = 1, 3 do o[i] = scene.createRuntimeObject(s, '') end "
                    "probe(scene.setRuntimeObjectTag(s, o[1], 'bb'), scene.setRuntimeObjectTag(s, o[2], 'ab'), "
                    "scene.setRuntimeObjectTag(s, o[3], 'a'), scene.getTaggedObjectCount(s)) "
                    "local n = scene.getTaggedObjectCount(s) "
                    "probe(scene.getTaggedObjectTagAt(s, 0), scene.getTaggedObjectTagAt(s, 1), "
                    "scene.getTaggedObjectTagAt(s, 2), scene.getTaggedObjectTagAt(s, n), scene.getTaggedObjectTagAt(s, -1)) "
                    "probe(object.isEqualTo(scene.getTaggedObjectAt(s, 0), o[3]), scene.getTaggedObjectAt(s, n), "
                    "object.isEqualTo(scene.getTaggedObject(s, 'ab'), o[2]), scene.getTaggedObject(s, 'AB'), "
                    "scene.getTaggedObject(s, 'a\\0b'), scene.getObjectTag(s, o[1]), "
                    "scene.getObjectTag(s, ai.getLinkedObject()), scene.getObjectTag(nil, o[1]))"),
                ElementsAre("true, true, true, 3", "'a', 'ab', 'bb', nil, nil", "true, nil, true, nil, nil, 'bb', '', ''"));
}

// The rows build on each other, so their order matters: each starts from the tags the previous one
// left. A refused call must leave both r1's tag and the number of tags as they were.
TEST_F(ScenePackage, SetRuntimeObjectTagTable) {
    // r1 starts with no tag, r2 with "held"; the harness object is one of the scene file's.
    struct Row {
        const char* pCall;
        const char* pResult;
        const char* pTagOfR1;
        u32 iTagCount;
    };
    // The count starts at 1 for 'held', rises to 2 with 'first', stays 2 when 'second' replaces it
    // and returns to 1 with the empty tag. Clearing an object that has no tag still answers true,
    // while setting 'held' again on r2, which already owns it, answers false.
    const Row kRows[] = {
        {"scene.setRuntimeObjectTag(s, ai.getLinkedObject(), 't')", "false", "", 1},
        {"scene.setRuntimeObjectTag(s, r1, '')", "true", "", 1},
        {"scene.setRuntimeObjectTag(s, r1, 'held')", "false", "", 1},
        {"scene.setRuntimeObjectTag(s, r2, 'held')", "false", "", 1},
        {"scene.setRuntimeObjectTag(nil, r1, 'first')", "false", "", 1},
        {"scene.setRuntimeObjectTag(s, r1, 'x\\0y')", "false", "", 1},
        {"scene.setRuntimeObjectTag(s, r1, 'first')", "true", "first", 2},
        // A new tag replaces the old one.
        {"scene.setRuntimeObjectTag(s, r1, 'second')", "true", "second", 2},
        {"scene.setRuntimeObjectTag(s, r1, '')", "true", "", 1},
    };
    Run("r1, r2 = scene.createRuntimeObject(s, ''), scene.createRuntimeObject(s, '') "
        "scene.setRuntimeObjectTag(s, r2, 'held')");
    // Handles live for one call: the rows reach the objects through their tags' IDs instead.
    const u32 r1 = Game::kFirstAutomaticRuntimeObjectID;
    for (const Row& row : kRows) {
        // Fetches both objects afresh by position: new runtime objects are listed last, so r1 is
        // at count - 2 and r2 at count - 1. These locals hide the globals of the same name set
        // above. No row may create or remove an object, or the positions would shift.
        const std::string prelude = "local r1, r2 = scene.getObjectAt(s, scene.getObjectCount(s) - 2), "
                                    "scene.getObjectAt(s, scene.getObjectCount(s) - 1) ";
        EXPECT_THAT(Run(prelude + "probe(" + row.pCall + ")"), ElementsAre(row.pResult)) << row.pCall;
        // Automatic IDs are handed out in sequence, so r1 has the first one and r2 the one after
        // it.
        const String* tag = oHarness.pScene->GetObjectTag(oHarness.pGame->GetRuntimeObject(r1));
        // A null tag means the object has none; it is read as an empty string to match the table.
        EXPECT_EQ(tag ? tag->CStr() : "", std::string(row.pTagOfR1)) << row.pCall;
        EXPECT_EQ(oHarness.pScene->oTagObjects.GetCount(), row.iTagCount) << row.pCall;
        EXPECT_EQ(oHarness.pScene->GetTaggedObject(String("held")), oHarness.pGame->GetRuntimeObject(r1 + 1));
    }
    EXPECT_EQ(oHarness.oLog.Count("already in use"), 0) << "refused before the scene is asked";

    // An object named by two tags (the scene can hold both) loses both to the empty tag.
    oHarness.pScene->AddObjectTag(String("one"), r1);
    // Both tags are added on the scene directly, since the script setter replaces an object's tag
    // and could not produce this state. The one tag left at the end is r2's 'held'.
    oHarness.pScene->AddObjectTag(String("two"), r1);
    EXPECT_THAT(Run("probe(scene.setRuntimeObjectTag(s, scene.getTaggedObject(s, 'one'), ''), "
                    "scene.getTaggedObject(s, 'one'), scene.getTaggedObject(s, 'two'), scene.getTaggedObjectCount(s))"),
                ElementsAre("true, nil, nil, 1"));
}

TEST_F(ScenePackage, RuntimeObjectsAreMadeListedLastAndDestroyedAtTheFrameEnd) {
    // With n objects beforehand, e lands at index n and l at n + 1, so n + 2 is past the end and
    // gives nil. The first created object's hash code is 2147483656, probed as 8 after the
    // subtraction, while the scene's first object answers 7. An unknown model, a nil scene, a path
    // in the model name and combining an object that is no group each give nil.
    EXPECT_THAT(Run("local n = scene.getObjectCount(s) local e = scene.createRuntimeObject(s, '') "
                    "local l = scene.createRuntimeObject(s, 'Lamp') "
                    "probe(scene.getObjectCount(s) - n, object.isVisible(e), object.isKindOf(e, object.kTypeDummy), "
                    "object.getHashCode(e) - 2147483648, object.isVisible(l), object.isKindOf(l, object.kTypeLight), "
                    "object.getModelName(l)) "
                    "probe(object.isEqualTo(scene.getObjectAt(s, n + 1), l), object.getHashCode(scene.getObjectAt(s, 0)), "
                    "scene.getObjectAt(s, n + 2), scene.getObjectAt(s, -1)) "
                    "probe(scene.createRuntimeObject(s, 'Nope'), scene.createRuntimeObject(nil, ''), "
                    "scene.createRuntimeObject(s, '../Lamp'), scene.combineRuntimeObjectsGroup(s, e))"),
                ElementsAre("2, true, true, 8, false, true, 'Lamp'", "true, 7, nil, nil", "nil, nil, nil, nil"));

    // Destruction: the tag and the group go at once, the object at the end of the frame.
    const std::vector<std::string> before =
        Run("local p, c = scene.createRuntimeObject(s, ''), scene.createRuntimeObject(s, '') "
            "object.setParent(c, p, false) scene.setRuntimeObjectTag(s, c, 'child') "
            "local n = scene.getObjectCount(s) scene.destroyRuntimeObject(s, c) scene.destroyRuntimeObject(s, c) "
            "scene.destroyRuntimeObject(s, ai.getLinkedObject()) "
            "probe(scene.getObjectTag(s, c), scene.getTaggedObject(s, 'child'), object.isKindOf(p, object.kTypeGroup), "
            "object.getParent(c), scene.getObjectCount(s) - n, object.isEqualTo(scene.getObjectAt(s, 0), "
            "ai.getLinkedObject()))");
    // The count has not changed yet, because the destroyed child stays listed until the queue is
    // emptied. It was destroyed twice and the linked object once, which sets up the next checks:
    // the double request must remove one object, and the scene file's object must remain.
    EXPECT_THAT(before, ElementsAre("'', nil, false, nil, 0, true"));
    const u32 count = oHarness.pScene->oObjects.GetCount();
    // Stands in for the end of the frame; without this call the child would stay in the scene's
    // list.
    oHarness.pGame->DestroyQueuedRuntimeObjects();
    EXPECT_EQ(oHarness.pScene->oObjects.GetCount(), count - 1) << "destroyed once, with the frame";
    EXPECT_EQ(oHarness.pScene->GetObject(Harness::kObjectID), oHarness.pObject) << "the scene file's object stays";
}

TEST_F(ScenePackage, AnObjectTheSceneRefusesIsDestroyedAndGivesNil) {
    // A scene object already holds the ID the game hands out next.
    const u32 next = oHarness.pGame->iNextRuntimeObjectID;
    // Takes the very ID that the game will give to its next runtime object, so adding that object
    // to the scene must clash.
    Object* squatter = ObjectTest::NewObject(0, next);
    oHarness.pScene->RestoreObject(squatter);
    // Drops the test's own reference. The scene's reference keeps the object alive for the
    // comparison with GetObject further down.
    squatter->Release();
    const u32 count = oHarness.pScene->oObjects.GetCount();
    // Creation must undo itself fully when the scene refuses: the game forgets the new object and
    // the scene's count and the squatter are untouched. The clashing ID is used up all the same,
    // so the following creation gets a free one and succeeds.
    EXPECT_THAT(Run("probe(scene.createRuntimeObject(s, ''))"), ElementsAre("nil"));
    EXPECT_EQ(oHarness.pGame->GetRuntimeObject(next), nullptr) << "not kept by the game";
    EXPECT_EQ(oHarness.pScene->oObjects.GetCount(), count);
    EXPECT_EQ(oHarness.pScene->GetObject(next), squatter);
    EXPECT_THAT(Run("probe(object.isKindOf(scene.createRuntimeObject(s, ''), object.kTypeDummy))"),
                ElementsAre("true"))
        << "the next one succeeds";
}

// Follows an event from the script call through the flush callback to the local user's handler,
// then checks the cases in which it must not arrive or must not be sent at all.
TEST_F(ScenePackage, EventsToAllUsersAreOfferedThenReachTheLocalUserInTheScene) {
    MessageManager& messages = *oHarness.pGame->pMessageManager;
    messages.SetAIMessageFlushCallback(RecordFlush, nullptr);
    oHarness.pScene->AddPlayer(Harness::kLocalUserID);
    // Remembers the length of the log, so that the lines compared below are those of this one
    // call.
    const size_t logged = oHarness.oLog.Lines().size();
    // Of the seven arguments, the table and the scene handle are dropped with a warning each. The
    // other five arrive in order, and the nil among them keeps its place.
    Run("scene.sendEventToAllUsers(s, 'UserAI', 'onProbe', 1, {}, 'two', s, nil, ai.getLinkedObject(), false)");
    const std::vector<std::string> lines(oHarness.oLog.Lines().begin() + logged, oHarness.oLog.Lines().end());
    EXPECT_THAT(lines, ElementsAre("W Unsupported argument : please contact support (because it should be)",
                                   "W Unsupported handle argument type : only use object handles"));
    // Sending only queues the message; the step flushes and delivers it. Run has already taken its
    // own probes, so the ones read after the step come from the handler.
    oHarness.Step(0.0f);
    EXPECT_THAT(Offered(), ElementsAre(MessageManager::kMessageScenePlayersEvent));
    const std::vector<std::string> delivered = oHarness.TakeProbes();
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_THAT(delivered[0], ::testing::MatchesRegex("1, 'two', nil, h2#[0-9]+, false"));

    // Outside the scene the local user gets nothing, though the message is still offered.
    oHarness.pScene->RemovePlayer(Harness::kLocalUserID);
    Run("scene.sendEventToAllUsers(s, 'UserAI', 'onProbe', 'away')");
    oHarness.Step(0.0f);
    EXPECT_THAT(oHarness.TakeProbes(), IsEmpty());
    // The list is not emptied within the test: one entry from the first event and one from this.
    EXPECT_EQ(Offered().size(), 2u);

    // Not sent without a model or event name, nor for a bad scene: nothing is left for the next message.
    oHarness.pScene->AddPlayer(Harness::kLocalUserID);
    // Each refused call carries an argument, 'stray', to show that nothing pushed for it stays
    // behind. Otherwise it would turn up in front of 'alone' in the next event that is really
    // sent.
    Run("scene.sendEventToAllUsers(s, '', 'onProbe', 'stray') scene.sendEventToAllUsers(s, 'UserAI', nil, 'stray') "
        "scene.sendEventToAllUsers(ai.getLinkedObject(), 'UserAI', 'onProbe', 'stray')");
    EXPECT_EQ(messages.GetArgumentCount(), 0u);
    Run("scene.sendEventToAllUsers(s, 'UserAI', 'onProbe', 'alone')");
    oHarness.Step(0.0f);
    EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("'alone'"));
    messages.SetAIMessageFlushCallback(nullptr, nullptr);
}

// Creates, reparents and destroys objects from a handler that runs inside the scene's own frame
// loop, where the object list changes while it is in use. Frame 1 makes a first pair; frame 2
// makes a second and destroys the first; frame 3 makes a third, destroys the second and, with made
// at 6, the runner too.
TEST_F(ScenePackage, HandlersInsideTheScenesFrameCreateReparentAndDestroyObjects) {
    AIStackTest::Models models;
    AIModel* frameModel = models.Model("FrameAI");
    // The handler only calls a Lua global, which the command below defines before the first frame
    // runs.
    AIStackTest::Models::Handler(frameModel, "onEnterFrame", " __frame() ");
    // The index loop can destroy as it goes because destruction is queued and the positions do not
    // move under it. Old objects are detached from their parent first. The hash code test spares
    // the scene file's object, whose code lies below that bound.
    ASSERT_TRUE(oHarness.RunCommand(
        "made = 0 "
        "function __frame() local me = ai.getLinkedObject() local s = object.getScene(me) "
        "  local a, b = scene.createRuntimeObject(s, ''), scene.createRuntimeObject(s, 'Lamp') made = made + 2 "
        "  object.setParent(b, a, true) object.setParent(a, me, false) "
        "  for i = 0, scene.getObjectCount(s) - 1 do local o = scene.getObjectAt(s, i) "
        "    if object.getHashCode(o) ~= object.getHashCode(me) and object.getHashCode(o) > 2147483648 and "
        "       not object.isEqualTo(o, a) and not object.isEqualTo(o, b) then "
        "      object.setParent(o, nil, true) scene.destroyRuntimeObject(s, o) end end "
        "  if made >= 6 then scene.destroyRuntimeObject(s, me) end "
        "end"));
    // First runtime object of this test, so it gets the first automatic ID, the one looked up at
    // the end.
    Object* runner = oHarness.pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_NE(runner, nullptr);
    ASSERT_TRUE(oHarness.pScene->AddObject(runner));
    runner->CreateAIController();
    runner->GetAIController()->AddAIInstance(frameModel);
    // Three frames bring the runner to its own destruction; the fourth runs without it. The queue
    // is emptied after each frame, never during one.
    for (int frame = 0; frame < 4; ++frame) {
        oHarness.pScene->RunOneFrame(0.016f);
        oHarness.pGame->DestroyQueuedRuntimeObjects();
    }
    EXPECT_EQ(oHarness.pGame->GetRuntimeObject(Game::kFirstAutomaticRuntimeObjectID), nullptr)
        << "the runner destroyed itself";
    // A count of 1 also means that the third pair is gone, though the script never destroyed it:
    // still parented under the runner, it went along with it.
    EXPECT_EQ(oHarness.pScene->oObjects.GetCount(), 1u) << "only the scene file's object is left";
    EXPECT_EQ(oHarness.oLog.Count("E "), 0) << oHarness.oLog.All();
}

}  // namespace

// ---------------------------------------------------------------------------
// Ocean

namespace {

// The package with a resource factory, so that a sea has a grid, and a registered texture "Foam".
class SceneOceanPackage : public ScenePackage {
protected:
    // The base SetUp runs first, then the factory goes into the global kernel. The texture is
    // created through oResources and the test keeps one reference to it, which the reference
    // counts below include.
    void SetUp() override {
        ScenePackage::SetUp();
        Kernel::GetInstance()->pResourceFactory = &oResources;
        pFoam = oResources.CreatePersistantResource(Resource::kTypeTexture, String("Foam"));
    }
    void TearDown() override {
        // The sea has to go while the factory is still installed. This fixture's members are
        // destroyed before the harness in the base class, so oResources would otherwise be gone
        // before the scene. The kernel's pointer is cleared for the same reason: it must not
        // outlive the factory.
        if (Scene* scene = oHarness.pObject->pScene) scene->DestroyOcean(false);
        pFoam->Release();
        Kernel::GetInstance()->pResourceFactory = nullptr;
    }
    Scene* GetScene() const { return oHarness.pObject->pScene; }

    ResourceFactory oResources;
    Resource* pFoam = nullptr;
};

}  // namespace

// 65600 is 65536 + 64, so its low sixteen bits ask for a grid of 64. Sizes 48 and 0, a zero second
// argument and a nil scene are refused. A refused call on a valid scene also removes the sea that
// was there: the surface colour falls from 1, 1, 1 to 0, 0, 0.
TEST_F(SceneOceanPackage, CreateOceanTakesTheLowSixteenBitsAndFailsWithoutASea) {
    EXPECT_THAT(Run("probe(scene.createOcean(s, 64, 1, 1), scene.getOceanSurfaceColor(s)) "
                    "probe(scene.createOcean(s, 48, 1, 1)) probe(scene.getOceanHeight(s, 0, 0), "
                    "scene.getOceanNormal(s, 0, 0)) "
                    "probe(scene.createOcean(s, 64, 1, 1), scene.createOcean(s, 0, 1, 1), scene.getOceanSurfaceColor(s)) "
                    "probe(scene.createOcean(s, 65600, 1, 1), scene.createOcean(s, 64, 0, 1), scene.createOcean(nil, 64, 1, 1))"),
                ElementsAre("true, 1, 1, 1", "false", "0, 0, 1, 0", "true, false, 0, 0, 0", "true, false, false"));
    EXPECT_FALSE(GetScene()->HasOcean());
    // Created again on its own, because the script above ended with a failed call that left no sea
    // to inspect.
    EXPECT_THAT(Run("probe(scene.createOcean(s, 65600, 1, 1))"), ElementsAre("true"));
    EXPECT_EQ(GetScene()->iOceanGridSize, 64u);
}

TEST_F(SceneOceanPackage, SettingsWithoutASeaAndTheSurfaceColourFactor) {
    // Without a sea: height 0, normal up, no surface colour, and the factor and distance setters change nothing.
    EXPECT_THAT(Run("scene.setOceanSurfaceColorFactor(s, 0.5) scene.setOceanSurfaceColorMaxDistance(s, 5) "
                    "scene.setOceanSurfaceColor(s, 0, 0, 0) "
                    "probe(scene.getOceanHeight(s, 1, 2), scene.getOceanSurfaceColorFactor(s), "
                    "scene.getOceanSurfaceColorMaxDistance(s), scene.getOceanNormal(s, 1, 2)) "
                    "probe(scene.getOceanSurfaceColor(s))"),
                ElementsAre("0, 0, 0, 0, 1, 0", "0, 0, 0"));
    // The getters answered 0 for lack of a sea, yet the fields keep their values: the colour in
    // the upper three bytes, the factor in the lowest, and a distance of 1000 rather than 5.
    EXPECT_EQ(GetScene()->oOceanReflectionColor, 0xFFFFFF7Fu);
    EXPECT_EQ(GetScene()->fOceanSurfaceColorMaxDistance, 1000.0f);

    // The factor is stored as a byte: 0.5 * 255 is 127.5, cut to 127, hence 127.000008 when scaled
    // back. Setting the colour must leave that byte alone. NaN becomes 0 and 3 becomes 1, while
    // the distance is kept as given.
    EXPECT_THAT(Run("scene.createOcean(s, 16, 1, 4) scene.setOceanSurfaceColorFactor(s, 0.5) "
                    "probe(scene.getOceanSurfaceColorFactor(s) * 255) "
                    "scene.setOceanSurfaceColor(s, 1, 0, 0.2) "
                    "probe(scene.getOceanSurfaceColorFactor(s) * 255, scene.getOceanSurfaceColor(s)) "
                    "scene.setOceanSurfaceColorFactor(s, 0 / 0) probe(scene.getOceanSurfaceColorFactor(s)) "
                    "scene.setOceanSurfaceColorFactor(s, 3) probe(scene.getOceanSurfaceColorFactor(s)) "
                    "scene.setOceanSurfaceColorMaxDistance(s, 5) probe(scene.getOceanSurfaceColorMaxDistance(s))"),
                ElementsAre("127.000008", "127.000008, 1, 0, 0.200000018", "0", "1", "5"));
}

// No sea is created here: these settings belong to the scene and can be set and read without one.
// Numbers out of the usual range, such as -3 and -9, come back unchanged. The colour alone loses
// precision, as 0.5 is stored as 127 of 255 and reads 0.498039246.
TEST_F(SceneOceanPackage, PlainSettingsAreStoredUnclamped) {
    EXPECT_THAT(Run("scene.setOceanWavesAmplitude(s, -3) scene.setOceanWavesMeanHeight(s, 7) "
                    "scene.setOceanWavesFrequency(s, 0.5) scene.setOceanUnderwaterFogDensity(s, 2) "
                    "scene.setOceanUnderwaterFogColor(s, 1, 0.5, 0) scene.setOceanFoamMapTiling(s, 3) "
                    "scene.setOceanNormalMapTiling(s, 4) scene.setOceanReflectionNoiseScale(s, 5) "
                    "scene.setOceanRefractionNoiseScale(s, 6) scene.setOceanFresnelPower(s, 7) "
                    "scene.setOceanFresnelBias(s, 8) scene.setOceanReflectorBias(s, -9) "
                    "probe(scene.getOceanWavesAmplitude(s), scene.getOceanWavesMeanHeight(s), "
                    "scene.getOceanWavesFrequency(s), scene.getOceanUnderwaterFogDensity(s), "
                    "scene.getOceanUnderwaterFogColor(s)) "
                    "probe(scene.getOceanFoamMapTiling(s), scene.getOceanNormalMapTiling(s), "
                    "scene.getOceanReflectionNoiseScale(s), scene.getOceanRefractionNoiseScale(s), "
                    "scene.getOceanFresnelPower(s), scene.getOceanFresnelBias(s), scene.getOceanReflectorBias(s)) "
                    "probe(scene.getOceanWavesAmplitude(nil), scene.getOceanUnderwaterFogColor(nil))"),
                ElementsAre("-3, 7, 0.5, 2, 1, 0.498039246, 0", "3, 4, 5, 6, 7, 8, -9", "0, 0, 0, 0"));
    // Red is the highest byte and alpha the lowest: 1, 0.5, 0 gives FF, 7F, 00, with alpha full.
    EXPECT_EQ(GetScene()->oOceanUnderwaterFogColor, 0xFF7F00FFu);
}

TEST_F(SceneOceanPackage, FoamMapsByNameAndDestroyOceanTakesThemAlong) {
    Run("scene.createOcean(s, 16, 1, 4) scene.setOceanFoamMap(s, 'Foam')");
    EXPECT_EQ(GetScene()->pOceanFoamMap, pFoam);
    // For the foam map an unknown name clears the texture, unlike the background texture, which
    // keeps its old one.
    Run("scene.setOceanFoamMap(s, 'Nothing by that name')");
    EXPECT_EQ(GetScene()->pOceanFoamMap, nullptr);
    Run("scene.setOceanFoamMap(s, 'Foam') scene.destroyOcean(s)");
    EXPECT_EQ(GetScene()->pOceanFoamMap, nullptr);
    EXPECT_FALSE(GetScene()->HasOcean());
    // Shows that both the replaced map and the one held by the destroyed sea gave their references
    // back.
    EXPECT_EQ(pFoam->GetRefCount(), 1u) << "only the test's reference is left";
}

// ---------------------------------------------------------------------------
// Background, sky, ambient light, fog and post effects

TEST_F(SceneOceanPackage, LookSettingsKeepTheirRangesAndReadBack) {
    // Values are chosen beyond the limits on purpose. The first colour level is cut from 3 to 2
    // and the others to between 0 and 1, as are the saturations and the last filter value; fog
    // density keeps its -1.
    const char* const sets =
        "scene.setColorLevels(s, 3, 1, -1, 2) scene.setColorSaturation(s, 0.25, 2, -1, 0.5) "
        "scene.setMonochromeFilter(s, 0.1, 0.2, 0.3, 7) scene.setFogDensity(s, -1) "
        "scene.setBackgroundColor(s, 0.5, 0.5, 0.5) scene.setSkyBoxColor(s, 1, 0, 2) scene.setAmbientColor(s, 0, 1, 0) "
        "scene.setShadowAmbientColor(s, 0.2, 0.4, 0.6) scene.setFogColor(s, 1, 1, 1) ";
    // The digits show how a value is stored. The filter's 0.1 reads 0.100000001, a plain float,
    // while the shadow colour's 0.2 passes through a byte, 51 of 255, and reads 0.200000018.
    EXPECT_THAT(Run(std::string(sets) +
                    "probe(scene.getColorLevels(s)) probe(scene.getColorSaturation(s)) "
                    "probe(scene.getMonochromeFilter(s)) probe(scene.getFogDensity(s)) "
                    "probe(scene.getBackgroundColor(s)) probe(scene.getSkyBoxColor(s)) probe(scene.getAmbientColor(s)) "
                    "probe(scene.getShadowAmbientColor(s)) probe(scene.getFogColor(s)) "
                    "probe(scene.getColorLevels(nil)) probe(scene.getFogColor(nil))"),
                ElementsAre("2, 1, 0, 1", "0.25, 1, 0, 0.5", "0.100000001, 0.200000003, 0.300000012, 1", "-1",
                            "0.498039246, 0.498039246, 0.498039246", "1, 0, 1", "0, 1, 0",
                            "0.200000018, 0.400000036, 0.600000024", "1, 1, 1", "0, 0, 0, 0", "0, 0, 0"));

    // Each single-value setter by its range: below, NaN and above.
    struct Row {
        const char* pSetter;
        const char* pGetter;
        const char* pRead;  // after -5, NaN, then 10
    };
    // NaN ends at the lower bound, the same as -5. Contrast starts at -1 and lets 10 through;
    // bloom intensity stops at 3 and the other three at 1.
    const Row rows[] = {
        {"setColorContrast", "getColorContrast", "-1, -1, 10"},
        {"setBloomIntensity", "getBloomIntensity", "0, 0, 3"},
        {"setBloomThreshold", "getBloomThreshold", "0, 0, 1"},
        {"setBloomColoring", "getBloomColoring", "0, 0, 1"},
        {"setBloomMotionBlurFactor", "getBloomMotionBlurFactor", "0, 0, 1"},
    };
    for (const Row& row : rows) {
        const std::string set = std::string("scene.") + row.pSetter + "(s, ";
        const std::string get = std::string("scene.") + row.pGetter + "(s)";
        // Reads after each set and keeps the results in locals, so that one probe shows all three.
        EXPECT_THAT(Run(set + "-5) local a = " + get + " " + set + "0/0) local b = " + get + " " + set +
                        "10) probe(a, b, " + get + ")"),
                    ElementsAre(row.pRead))
            << row.pSetter;
    }
    // The intensity is still 3, left by the 10 in the table above, which shows that the setter
    // with a nil scene changed nothing.
    EXPECT_THAT(Run("scene.setColorContrast(s, -5) scene.setBloomIntensity(nil, 2) probe(scene.getBloomIntensity(s), "
                    "scene.getColorContrast(s), scene.getBloomIntensity(nil))"),
                ElementsAre("3, -1, 0"));
}

TEST_F(SceneOceanPackage, BackgroundAndSkyTexturesByName) {
    Scene* scene = GetScene();
    // The cast holds because the fixture created this resource with the texture type.
    GFXTexture* foam = static_cast<GFXTexture*>(pFoam);
    // A background name that finds nothing keeps the texture; an empty one removes it.
    Run("scene.setBackgroundTexture(s, 'Foam') scene.setBackgroundTexture(s, 'Nothing by that name')");
    EXPECT_EQ(scene->pBackgroundTexture, foam);
    Run("scene.setBackgroundTexture(s, '')");
    EXPECT_EQ(scene->pBackgroundTexture, nullptr);

    // The modes are cut to a byte, not checked: 258 is 256 + 2 and is stored as 2, and -1 becomes
    // 255.
    Run("scene.setBackgroundTextureUVOffset(s, 0.25, -1) scene.setBackgroundTextureUVScale(s, 2, 3) "
        "scene.setBackgroundTextureAddressingMode(s, scene.kAddressingModeClamp, 258) "
        "scene.setBackgroundTextureFilteringMode(s, -1)");
    EXPECT_EQ(scene->oBackgroundTextureUVOffset.x, 0.25f);
    EXPECT_EQ(scene->oBackgroundTextureUVOffset.y, -1.0f);
    EXPECT_EQ(scene->oBackgroundTextureUVScale.x, 2.0f);
    EXPECT_EQ(scene->oBackgroundTextureUVScale.y, 3.0f);
    EXPECT_EQ(scene->iBackgroundTextureWrapU, 1);
    EXPECT_EQ(scene->iBackgroundTextureWrapV, 2) << "the low 8 bits, stored unchanged";
    EXPECT_EQ(scene->iBackgroundTextureFilteringMode, 255);

    // Faces by constant; 256 is the front (its low 8 bits), 6 none; a name that finds nothing clears the face.
    struct Row {
        const char* pCall;
        // A pointer to member, so that a row can name the field its call should change.
        GFXTexture* Scene::*pFace;
        bool bSet;
    };
    // The rows run in order on one scene: six faces are set, then the top and the front are
    // cleared, which leaves four.
    const Row rows[] = {
        {"scene.setSkyBoxFaceMap(s, scene.kSkyBoxFaceFront, 'Foam')", &Scene::pSkyBoxTextureNegativeZ, true},
        {"scene.setSkyBoxFaceMap(s, scene.kSkyBoxFaceRight, 'Foam')", &Scene::pSkyBoxTexturePositiveX, true},
        {"scene.setSkyBoxFaceMap(s, scene.kSkyBoxFaceBack, 'Foam')", &Scene::pSkyBoxTexturePositiveZ, true},
        {"scene.setSkyBoxFaceMap(s, scene.kSkyBoxFaceLeft, 'Foam')", &Scene::pSkyBoxTextureNegativeX, true},
        {"scene.setSkyBoxFaceMap(s, scene.kSkyBoxFaceTop, 'Foam')", &Scene::pSkyBoxTexturePositiveY, true},
        {"scene.setSkyBoxFaceMap(s, scene.kSkyBoxFaceBottom, 'Foam')", &Scene::pSkyBoxTextureNegativeY, true},
        {"scene.setSkyBoxFaceMap(s, scene.kSkyBoxFaceTop, 'Nothing by that name')", &Scene::pSkyBoxTexturePositiveY,
         false},
        {"scene.setSkyBoxFaceMap(s, 256, '')", &Scene::pSkyBoxTextureNegativeZ, false},
    };
    for (const Row& row : rows) {
        Run(row.pCall);
        // The member access binds tighter than ->*, so row.pFace is read first and then applied to
        // the scene.
        EXPECT_EQ(scene->*row.pFace, row.bSet ? foam : nullptr) << row.pCall;
    }
    // The empty name would clear any face that was wrongly matched. The nil scene is paired with
    // face 1, the right one, which the next line checks; the reference count covers the others.
    Run("scene.setSkyBoxFaceMap(s, 6, '') scene.setSkyBoxFaceMap(s, -1, '') scene.setSkyBoxFaceMap(nil, 1, '')");
    EXPECT_EQ(scene->pSkyBoxTexturePositiveX, foam) << "no face 6, -1, nor a bad handle changes anything";
    // The background texture was removed earlier, so it holds no reference here.
    EXPECT_EQ(pFoam->GetRefCount(), 1u + 4u) << "the test's reference and the four faces still set";
    EXPECT_EQ(oHarness.oLog.Count("E "), 0) << oHarness.oLog.All();
}
