/*
 * Checks the `application` script functions against the game, kernel and user state they act on.
 * Most tests run Lua on the harness object, take the probed results as text, and then look at the
 * Game, GamePlayer or log directly. Scene tests use SceneHarness, which adds a second scene to
 * move to; environment tests install callbacks that write their arguments into a shared list.
 * Several tests hang temporary devices or records on the Kernel singleton and take them off again
 * before those go out of scope.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Application.h"

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Objects a test hands to its handlers through thing(i).
std::vector<Object*> aThings;

int PushThing(lua_State* state) {
    // The index counts from 0 and must lie inside aThings, so a test fills the list before its
    // snippet calls thing(i).
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeObject,
                                     aThings[static_cast<size_t>(lua_tonumber(state, 1))]);
    return 1;
}

// A harness whose local user is in the harness scene, with a second loaded scene "Other" that has a terrain.
struct SceneHarness : Harness {
    SceneHarness() {
        // Makes the harness scene the current one, so that a move to "Other" has a scene to leave.
        pGame->SetCurrentPlayerScene(pScene);
        pGame->AddReferencedScene(String("Other"), 0);
        // The game files its scenes under the CRC of their name, hence the lookup by hash right
        // after adding the reference.
        pOther = pGame->oReferencedScenes.Get(Crc32::Compute("Other"))->pScene;
        // Marking the scene as loaded by hand lets a move to it succeed without scene data.
        pOther->iFlags |= Scene::kFlagLoaded;
        // The streaming URL is kept by the terrain, so without one there would be nothing to read
        // it back from.
        pOther->pTerrain = new Terrain;
        // Drops what the setup logged, since some tests expect an empty log.
        oLog.Lines().clear();
    }
    // Runs before the Harness destructor, while pGame still exists, and detaches the user from the
    // scene ahead of the teardown.
    ~SceneHarness() { pGame->SetCurrentPlayerScene(nullptr); }
    // Runs `text` on the object and returns what it probed.
    std::vector<std::string> Probe(const std::string& text) {
        // A failing snippet is reported with its text and the log, and the probes made before the
        // failure are still returned.
        EXPECT_TRUE(RunOnObject(text)) << text << "\n" << oLog.All();
        return TakeProbes();
    }
    // Borrowed from the game's scene reference; not released here.
    Scene* pOther;
};

TEST(AIScriptAPI_Application, RecordsAndConstantsOpenAsTheApplicationTable) {
    Harness harness;
    EXPECT_EQ(oAIScriptAPI_Application.GetFunctionsCount(), 54u);
    EXPECT_EQ(oAIScriptAPI_Application.GetConstantsCount(), 32u);
    // The argument text is what documents the optional URL; the scene test below relies on that
    // argument being optional.
    EXPECT_STREQ(oAIScriptAPI_Application.GetFunctionAt(8)->pArguments, "sName, sStreamingURL=\"\"");
    // Counts the entries of the Lua table itself, so a record that failed to register would show
    // even if the C++ counts were right. The remove and unset names share one function, which
    // rawequal confirms, yet both count towards the 54 because pairs walks names.
    ASSERT_TRUE(harness.RunCommand(
        "local functions, numbers = 0, 0 "
        "for k, v in pairs(application) do if type(v) == 'function' then functions = functions + 1 "
        "elseif type(v) == 'number' then numbers = numbers + 1 end end "
        "probe(functions, numbers, application.kOptionAudioMasterVolume, application.kResourceTypeHUD, "
        "application.kStatusNone, application.kResourceTypeTrail, "
        "rawequal(application.removeCurrentUserEnvironmentVariable, "
        "application.unsetCurrentUserEnvironmentVariable))"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("54, 32, 22, 19, 1, 20, true"));
}

TEST(AIScriptAPI_Application, WithoutAGameEveryFunctionGivesItsEmptyAnswer) {
    Harness harness;
    Kernel* kernel = Kernel::GetInstance();
    // Takes the game away from the kernel while the harness keeps its own pointer, so the
    // functions find no current game.
    kernel->pCurrentGame = nullptr;
    const bool ran = harness.RunCommand(
        "probe(application.getName(), application.getUserCount(), application.getCurrentUser(), "
        "application.getCurrentUserSceneName(), application.setCurrentUserScene('HarnessScene'), "
        "application.getCurrentUserScenePreloadingStatus(), application.getCurrentUserViewportAspectRatio(), "
        "application.getCurrentUserEnvironmentVariableStatus('x'), application.getLastFrameTime(), "
        "application.getOption(1), application.saveCurrentUserEnvironment())");
    // Put back before the assertion, because a failed ASSERT returns at once and would leave the
    // kernel without its game.
    kernel->pCurrentGame = harness.pGame;
    ASSERT_TRUE(ran);
    // The neutral answers differ by function: -1 for the preloading status, 1 for the aspect ratio
    // so that it can still be used as a factor, and 1, the value of kStatusNone, for a variable's
    // status.
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("'', 0, nil, nil, false, -1, 1, 1, 0, 0, false"));
}

// The frame that restarts the game stops it, which releases the kernel's reference: the harness keeps its own.
TEST(AIScriptAPI_Application, ARestartAskedByAScriptHappensOnTheNextFrame) {
    Harness harness;
    ASSERT_EQ(harness.pGame->GetRefCount(), 2u) << "the harness's reference and the kernel's";
    ASSERT_TRUE(harness.RunCommand("application.restart()"));
    // The script's request only takes effect inside this frame, which stops the game and runs it
    // again. The stop gives up the kernel's reference, so the count goes from 2 to 1.
    harness.pGame->RunOneFrame();
    EXPECT_TRUE(harness.pGame->IsRunning()) << "stopped and run again";
    EXPECT_EQ(harness.pGame->GetRefCount(), 1u) << "a frame leaves the kernel without a current game";
}

TEST(AIScriptAPI_Application, UsersInIDOrderAndThePackFolder) {
    Harness harness;
    // Added as 9 and then 0 to a game that already has users 1 and 2. Listing them as 0 1 2 9
    // shows that the order follows the ID and not the time of joining.
    for (u32 id : {9u, 0u}) {
        GamePlayer* user = new GamePlayer;
        user->SetID(id);
        user->SetGame(harness.pGame);
        harness.pGame->oPlayers.Add(id, user);
    }
    ASSERT_TRUE(harness.RunOnObject(
        "local n = application.getUserCount() local ids = '' "
        "for i = 0, n - 1 do ids = ids .. user.getID(application.getUserAt(i)) .. ' ' end "
        "probe(n, ids, application.getUserAt(n), application.getUserAt(-1), application.getUserAt(0.9) ~= nil, "
        "user.getID(application.getUser(9)), application.getUser(3))"));
    // getUserAt takes a position and getUser an ID: position 4 is past the end, while ID 9 exists.
    // A position of 0.9 is cut to 0 and finds a user; -1 finds none.
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("4, '0 1 2 9 ', nil, nil, true, 9, nil"));

    struct Row {
        const char* pPath;
        const char* pFolder;
    };
    // Backslashes become slashes and slashes at the end go, even two of them. A path without a
    // folder part comes back as it is.
    const Row kRows[] = {{"C:\\games\\demo\\", "C:/games/demo"},
                         {"/srv/packs/demo//", "/srv/packs/demo"},
                         {"demo.zvk", "demo.zvk"},
                         {"", ""}};
    harness.pGame->oName = String("Demo");
    for (const Row& row : kRows) {
        harness.pGame->oPackPath = String(row.pPath);
        ASSERT_TRUE(harness.RunOnObject("probe(application.getName(), application.getPackDirectory())"));
        EXPECT_THAT(harness.TakeProbes(), ElementsAre(std::string("'Demo', '") + row.pFolder + "'")) << row.pPath;
    }
}

// The URL is written only when the call has exactly two arguments. A move queues the scene that
// was left for unloading, and the result tells whether the wanted scene was reached.
TEST(AIScriptAPI_Application, SetCurrentUserSceneMovesTheUserAndSetsTheStreamingURLOnlyWhenGiven) {
    SceneHarness h;
    Game& game = *h.pGame;
    // Bound once and read after several calls, so it follows the terrain's current URL.
    const String& url = h.pOther->pTerrain->GetDatasURL();

    EXPECT_THAT(h.Probe("probe(application.setCurrentUserScene('HarnessScene'), "
                        "application.getCurrentUserSceneName())"),
                ElementsAre("true, 'HarnessScene'"));
    EXPECT_THAT(h.oLog.Lines(), IsEmpty()) << "asking for the current scene is silent";

    EXPECT_THAT(h.Probe("probe(application.setCurrentUserScene('Other', 'http://data/'))"), ElementsAre("true"));
    EXPECT_EQ(game.GetCurrentPlayerScene(), h.pOther);
    EXPECT_STREQ(url.CStr(), "http://data/");
    EXPECT_TRUE(h.oLog.Has("M Changing current user scene to : 'Other'")) << h.oLog.All();
    // Asserted, since the next line reads entry 0.
    ASSERT_EQ(game.aSceneUnloadQueue.GetCount(), 1u);
    EXPECT_EQ(game.aSceneUnloadQueue[0], h.pScene->iID) << "the scene left is unloaded";

    // One argument less, or one more: the URL stays.
    EXPECT_THAT(h.Probe("probe(application.setCurrentUserScene('HarnessScene'), "
                        "application.setCurrentUserScene('Other'), application.setCurrentUserScene('HarnessScene'), "
                        "application.setCurrentUserScene('Other', 'http://else/', 1))"),
                ElementsAre("true, true, true, true"));
    EXPECT_STREQ(url.CStr(), "http://data/");

    // A name that finds no scene: the user leaves its scene, which is unloaded.
    game.aSceneUnloadQueue.RemoveAll(true);
    // The user is in 'Other' when the lookup fails, so the call answers false and also takes the
    // user out of its scene. Asked again from no scene at all, the same name answers true, because
    // finding none matches being in none.
    EXPECT_THAT(h.Probe("probe(application.setCurrentUserScene('Nope'), application.getCurrentUserScene())"),
                ElementsAre("false, nil"));
    EXPECT_EQ(game.GetCurrentPlayerScene(), nullptr);
    ASSERT_EQ(game.aSceneUnloadQueue.GetCount(), 1u);
    EXPECT_EQ(game.aSceneUnloadQueue[0], h.pOther->iID);
    h.oLog.Lines().clear();
    EXPECT_THAT(h.Probe("probe(application.setCurrentUserScene('Nope'))"), ElementsAre("true"))
        << "no scene found while in none";
    EXPECT_THAT(h.oLog.Lines(), IsEmpty());

    // Paths add their scene first, but never one outside the game's folders.
    const u32 scenes = game.GetReferencedSceneCount();
    // Three ways out of the game's folders: a leading '..', an absolute path, and 'a/../../b',
    // where the first '..' cancels 'a' and the second climbs above the start. Preloading applies
    // the same rule as changing scene.
    EXPECT_THAT(h.Probe("probe(application.setCurrentUserScene('../Scenes/Other'), "
                        "application.setCurrentUserScene('/abs/Other'), "
                        "application.startCurrentUserScenePreloading('a/../../b'))"),
                ElementsAre("false, false, false"));
    EXPECT_EQ(h.oLog.Count("E Invalid scene path"), 3) << h.oLog.All();
    // The refusal comes before the scene is added, so no reference is left behind.
    EXPECT_EQ(game.GetReferencedSceneCount(), scenes);
    EXPECT_THAT(h.Probe("probe(application.setCurrentUserScene('Folder/Missing'))"), ElementsAre("false"));
    // A path inside the folders does add its reference, although the scene cannot be entered and
    // the call answers false. The flags mark it as external and added at run time.
    ASSERT_EQ(game.GetReferencedSceneCount(), scenes + 1);
    const Game::SceneRef* added = game.oReferencedScenes.Get(Crc32::Compute("Folder/Missing"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->iFlags, Game::kSceneRefExternal | Game::kSceneRefRuntime);
}

TEST(AIScriptAPI_Application, SceneQueriesPreloadingAndTaggedObjects) {
    SceneHarness h;
    // Ties the tag to the harness object's ID; the lookup by tag then gives that object, and
    // 'wall', which was not added, gives nil.
    ASSERT_TRUE(h.pScene->AddObjectTag(String("door"), Harness::kObjectID));
    // Lua evaluates the arguments from left to right, so the status of -1 is read before either
    // preloading call. An unknown scene cannot be preloaded, while one already loaded counts as
    // success.
    EXPECT_THAT(h.Probe("probe(application.getCurrentUserScene(), application.getCurrentUserSceneTaggedObject('door'), "
                        "application.getCurrentUserSceneTaggedObject('wall'), "
                        "application.getCurrentUserScenePreloadingStatus(), "
                        "application.startCurrentUserScenePreloading('Nope'), "
                        "application.startCurrentUserScenePreloading('HarnessScene'))"),
                ElementsAre("h4#1, h2#2, nil, -1, false, true"));
}

TEST(AIScriptAPI_Application, CamerasAndMainObjectOfTheCurrentUser) {
    Harness harness;
    lua_register(harness.State(), "thing", PushThing);
    // Entries 0 and 1 are cameras and entry 2 is a plain object, for the check on what may become
    // the active camera.
    aThings = {ObjectTest::NewObject(Object::kTypeCamera), ObjectTest::NewObject(Object::kTypeCamera),
               ObjectTest::NewObject(0)};
    GamePlayer& me = *harness.pLocalUser;
    ASSERT_TRUE(harness.RunOnObject("probe(application.getCurrentUserActiveCamera(), "
                                    "application.getCurrentUserMainCamera(), application.getCurrentUserMainObject())"));
    // No active camera is set at this point, so the next probe shows the main camera standing in
    // for it.
    me.SetMainCamera(aThings[0]);
    me.SetMainObject(aThings[2]);
    ASSERT_TRUE(harness.RunOnObject("probe(application.getCurrentUserActiveCamera(), "
                                    "application.getCurrentUserMainObject())"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("nil, nil, nil", "h2#1, h2#2")) << "the main camera serves";

    ASSERT_TRUE(harness.RunOnObject("application.setCurrentUserActiveCamera(thing(1))"));
    EXPECT_EQ(me.GetActiveCamera(), aThings[1]);
    ASSERT_TRUE(harness.RunOnObject("application.setCurrentUserActiveCamera(thing(2)) "
                                    "application.setCurrentUserActiveCamera(application.getCurrentUser())"));
    // Both a plain object and a user handle were offered, and the camera set before stays in
    // place.
    EXPECT_EQ(me.GetActiveCamera(), aThings[1]) << "only cameras are taken";
    ASSERT_TRUE(harness.RunOnObject("application.resetCurrentUserActiveCamera()"));
    EXPECT_EQ(me.GetActiveCamera(), nullptr);
    // The user lets go of the camera and the object before the test releases them, so it is not
    // left with pointers to them.
    me.SetMainCamera(nullptr);
    me.SetMainObject(nullptr);
    for (Object* object : aThings) object->Release();
    aThings.clear();
}

// Sizes come from the render target's pixels times the viewport fractions, and a quarter turn
// swaps width and height.
TEST(AIScriptAPI_Application, ViewportSizesFollowTheRenderTargetAndTurnWithIt) {
    Harness harness;
    GFXDevice device;
    GFXRenderTarget* target = GFXRenderTarget::CreateWindowTarget();
    // Writes the size straight into the context, as there is no real window to take it from.
    target->GetDeviceContext()->iWidth = 800;
    target->GetDeviceContext()->iHeight = 600;
    // The device is a local, so this pointer has to be cleared before the test ends.
    Kernel::GetInstance()->pGFXDevice = &device;
    const std::string probe =
        "probe(application.getCurrentUserViewportWidth(), application.getCurrentUserViewportHeight(), "
        "application.getCurrentUserViewportAspectRatio())";
    ASSERT_TRUE(harness.RunOnObject(probe));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("0, 0, 1")) << "without a render target";

    device.oInputDatas.pRenderTarget = target;
    struct Row {
        s16 iRotation;
        float fWidthFraction, fHeightFraction;
        const char* pExpected;
    };
    // The fractions apply before the turn. At 90 degrees and half width, 800 x 600 becomes 400 x
    // 600 and is reported as 600 x 400, ratio 1.5. With no height the ratio is 1 when upright;
    // with no width, a turned viewport gives 0. 180 degrees swaps nothing.
    const Row kRows[] = {
        {0, 1.0f, 1.0f, "800, 600, 1.33333337"},   {180, 1.0f, 1.0f, "800, 600, 1.33333337"},
        {90, 1.0f, 1.0f, "600, 800, 0.75"},         {-90, 1.0f, 1.0f, "600, 800, 0.75"},
        {0, 0.5f, 1.0f, "400, 600, 0.666666687"},  {90, 0.5f, 1.0f, "600, 400, 1.5"},
        {0, 1.0f, 0.0f, "800, 0, 1"},              {90, 0.0f, 1.0f, "600, 0, 0"},
    };
    for (const Row& row : kRows) {
        device.oInputDatas.iViewportRotation = row.iRotation;
        // Entries 2 and 3 of the viewport are its width and height as fractions of the target.
        target->afViewport[2] = row.fWidthFraction;
        target->afViewport[3] = row.fHeightFraction;
        ASSERT_TRUE(harness.RunOnObject(probe));
        EXPECT_THAT(harness.TakeProbes(), ElementsAre(row.pExpected))
            << row.iRotation << " degrees, " << row.fWidthFraction << " x " << row.fHeightFraction;
    }
    // The kernel and device drop their pointers before the target is released and the device goes
    // out of scope.
    device.oInputDatas.pRenderTarget = nullptr;
    Kernel::GetInstance()->pGFXDevice = nullptr;
    target->Release();
}

// The frames themselves are read back by the screenshot GL test; here, the names a script may give.
TEST(AIScriptAPI_Application, ScreenshotsKeepTheirFileInItsFolder) {
    Harness harness;
    // Accepts whatever it is handed, so the refusals counted below come from the name check and
    // not from the save.
    harness.pGame->SetPlayerFileSaveCallback([](GamePlayer*, const String&, const Buffer&, void*) { return true; },
                                             nullptr);
    ASSERT_TRUE(harness.RunOnObject("application.saveCurrentUserScreen('shot.jpg', 10, 20) "
                                    "probe(application.saveCurrentUserViewportToTexture('tex', 70000, 5)) "
                                    "application.saveCurrentUserScreen('../shot.jpg', 10, 20) "
                                    "application.saveCurrentUserScreen('/tmp/shot.jpg', 10, 20) "
                                    "probe(application.saveCurrentUserViewportToTexture('a/../../tex', 0, 0))"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("false", "false")) << "no render target to read";
    // The two plain names add no such error; '../shot.jpg', '/tmp/shot.jpg' and 'a/../../tex' add
    // one each. The texture call with the good name still answers false, for lack of a target.
    EXPECT_EQ(harness.oLog.Count("E Invalid screenshot file name"), 3) << harness.oLog.All();
}

TEST(AIScriptAPI_Application, OptionsWarnAndStoreAllTheSame) {
    Harness harness;
    GameTest::KernelDevices devices;
    struct Row {
        u32 iOption;
        double fValue;
        const char* pWarning;  // null: none
        const char* pStored;
    };
    // A warning does not stop the store: 300 is reported for option 17 and read back all the same.
    // Number 32 lies past the last slot, so its 7 is dropped and reads as 0.
    const Row kRows[] = {
        {17, 300, "kOptionDynamicShadowsBufferSize : invalid parameter", "300"},
        {17, 512, nullptr, "512"},
        {16, 5, "kOptionDynamicShadowsBufferCount : invalid parameter", "5"},
        {19, 3, "kOptionDynamicShadowsPCFSampleCount : invalid parameter", "3"},
        {13, 70000, nullptr, "70000"},  // stored only
        {32, 7, nullptr, "0"},  // no slot: ignored, read as 0
    };
    for (const Row& row : kRows) {
        // Cleared for each row, so a warning found below belongs to this option and not to an
        // earlier one.
        harness.oLog.Lines().clear();
        ASSERT_TRUE(harness.RunOnObject("application.setOption(" + std::to_string(row.iOption) + ", " +
                                        std::to_string(row.fValue) + ") probe(application.getOption(" +
                                        std::to_string(row.iOption) + "))"));
        EXPECT_THAT(harness.TakeProbes(), ElementsAre(row.pStored)) << row.iOption;
        if (row.pWarning) {
            EXPECT_TRUE(harness.oLog.Has(std::string("W ") + row.pWarning)) << harness.oLog.All();
        }
    }
    // No row stores 7 in a real slot, so finding a 7 would mean that option 32 was written over a
    // neighbour.
    for (u32 option = 0; option < Game::kOptionCount; ++option) {
        EXPECT_NE(harness.pGame->GetOption(option), 7u) << "option 32 wrote slot " << option;
    }
}

TEST(AIScriptAPI_Application, FrameTimesAndTheirResets) {
    Harness harness;
    Game& game = *harness.pGame;
    struct Row {
        const char* pLua;
        u32 iSamples;
        float fTotal;
    };
    // The sample count is held between 3 and 64: 1 becomes 3, 100 becomes 64, 10 stays. A request
    // of -1 ends at the upper limit, not the lower. The total keeps 2.5 but turns a negative or
    // not-a-number value into 0; the last row leaves it alone and so still reads 0.
    const Row kRows[] = {
        {"application.resetAverageFrameTime(1) application.resetTotalFrameTime(-5)", 3, 0.0f},
        {"application.resetAverageFrameTime(100) application.resetTotalFrameTime(2.5)", 64, 2.5f},
        {"application.resetAverageFrameTime(10) application.resetTotalFrameTime(0/0)", 10, 0.0f},
        {"application.resetAverageFrameTime(-1)", 64, 0.0f},
    };
    for (const Row& row : kRows) {
        ASSERT_TRUE(harness.RunOnObject(row.pLua));
        EXPECT_EQ(game.GetFrameTimeSamples().GetCapacity(), row.iSamples) << row.pLua;
        EXPECT_EQ(game.GetTotalFrameTime(), row.fTotal) << row.pLua;
    }
    // restart and quit come last in one handler and merely raise their flags, so both can be seen
    // set afterwards.
    ASSERT_TRUE(harness.RunOnObject("application.setMinFrameTime(0.25) application.setMaxFrameTime(0.5) "
                                    "probe(application.getLastFrameTime(), application.getAverageFrameTime(), "
                                    "application.getTotalFrameTime()) application.restart() application.quit()"));
    EXPECT_EQ(game.GetMinFrameTime(), 0.25f);
    EXPECT_EQ(game.GetMaxFrameTime(), 0.5f);
    char expected[64];
    // Nine significant digits are enough to tell any two floats apart, and the text must match the
    // probe's number format. The total is 0 from the last row above.
    std::snprintf(expected, sizeof(expected), "%.9g, %.9g, 0", game.GetFrameTime(), game.GetAverageFrameTime());
    EXPECT_THAT(harness.TakeProbes(), ElementsAre(expected));
    EXPECT_TRUE(game.bRestartRequested);
    EXPECT_TRUE(game.bStopRequested);
}

// ---------------------------------------------------------------------------
// The current user's environment

std::vector<std::string> aEnvironmentCalls;

// The user pointer given at registration carries a label, which names the recorded line: player 1
// saving Slot1 gives "save(1, Slot1)". The true it returns is what the script receives as the
// result.
bool RecordEnvironment(GamePlayer* player, const String& environment, void* what) {
    aEnvironmentCalls.push_back(std::string(static_cast<const char*>(what)) + "(" +
                                std::to_string(player->GetID()) + ", " + environment.CStr() + ")");
    return true;
}

// Same label scheme with the variable's name added, as in "saveVariable(1, Slot2, v)".
bool RecordVariable(GamePlayer* player, const String& environment, const String& variable, void* what) {
    aEnvironmentCalls.push_back(std::string(static_cast<const char*>(what)) + "(" +
                                std::to_string(player->GetID()) + ", " + environment.CStr() + ", " +
                                variable.CStr() + ")");
    return true;
}

// A refused value is logged and changes nothing in an existing variable: setting 'n' to nil leaves
// 5. For a new name the entry is still made, which is why 't' is counted and listed although it
// reads as nil. '12' stays a string and is not turned into a number.
TEST(AIScriptAPI_ApplicationEnvironment, KeepsNumbersStringsAndBooleansOnly) {
    Harness harness;
    ASSERT_TRUE(harness.RunOnObject(
        "application.setCurrentUserEnvironmentVariable('n', 5) "
        "application.setCurrentUserEnvironmentVariable('s', '12') "
        "application.setCurrentUserEnvironmentVariable('b', false) "
        "application.setCurrentUserEnvironmentVariable('t', {}) "
        "application.setCurrentUserEnvironmentVariable('n', nil) "
        "local get = application.getCurrentUserEnvironmentVariable "
        "probe(get('n'), get('s'), type(get('s')), get('b'), get('t'), get('missing')) "
        "local count, names = application.getCurrentUserEnvironmentVariableCount(), '' "
        "for i = 0, count - 1 do names = names .. application.getCurrentUserEnvironmentVariableNameAt(i) end "
        "probe(count, names, application.getCurrentUserEnvironmentVariableNameAt(count))"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("5, '12', 'string', false, nil, nil", "4, 'bnst', ''"));
    // One warning for the table and one for the nil.
    EXPECT_EQ(harness.oLog.Count("W application.setCurrentUserEnvironmentVariable : invalid variable type."), 2)
        << harness.oLog.All();
    // Variables of other kinds (from the game's initial environment) read as nil.
    AIVariable table;
    table.SetType(AIVariable::kTypeTable);
    // Stores from C++ a kind that the script setter refuses, replacing the 5.
    harness.pLocalUser->SetEnvironmentVariable(String("n"), table);
    ASSERT_TRUE(harness.RunOnObject("probe(application.getCurrentUserEnvironmentVariable('n'))"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("nil"));
}

TEST(AIScriptAPI_ApplicationEnvironment, UnsetTakesPatternsAndClearEmpties) {
    Harness harness;
    for (const char* name : {"a", "aOne", "aTwo", "Apple", "b", "ba"}) {
        AIVariable value;
        value.SetBooleanValue(true);
        harness.pLocalUser->SetEnvironmentVariable(String(name), value);
    }
    // Lists the names in the table's own order, which is not the order of insertion: Apple was
    // added before b but comes out last.
    auto names = [&harness]() {
        std::string text;
        const StringHashTable<AIVariable>& variables = harness.pLocalUser->GetEnvironmentVariables();
        for (u32 i = 0; i < variables.GetCount(); ++i) text += std::string(variables.GetKeyAt(i).CStr()) + " ";
        return text;
    };
    ASSERT_TRUE(harness.RunOnObject("application.unsetCurrentUserEnvironmentVariable('a*')"));
    EXPECT_EQ(names(), "b ba Apple ") << "lower-case 'a' only";
    ASSERT_TRUE(harness.RunOnObject("application.unsetCurrentUserEnvironmentVariable('') "
                                    "application.removeCurrentUserEnvironmentVariable('b')"));
    // Without a star the name has to match in full, so 'b' goes and 'ba' stays.
    EXPECT_EQ(names(), "ba Apple ");
    ASSERT_TRUE(harness.RunOnObject("application.clearCurrentUserEnvironment() "
                                    "probe(application.getCurrentUserEnvironmentVariableCount())"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("0"));
}

// The same four save and load calls run twice, first with no callbacks, where they answer false,
// and then with them.
TEST(AIScriptAPI_ApplicationEnvironment, StatusesCallbacksAndURL) {
    Harness harness;
    Game& game = *harness.pGame;
    Kernel::NetworkInfosRecord network;
    Kernel* kernel = Kernel::GetInstance();
    // The record is a local, so the pointer is cleared again once the snippets have run.
    kernel->pNetworkInfos = &network;
    // The list is shared by the whole program, so it starts out with whatever ran before.
    aEnvironmentCalls.clear();
    harness.pLocalUser->AddEnvironmentVariable(String("saving"))->SetStatus(AIScriptAPI_Application::kStatusSaving);
    harness.pLocalUser->AddEnvironmentVariable(String("ready"));
    const std::string calls =
        "probe(application.saveCurrentUserEnvironment(), application.loadCurrentUserEnvironment('Slot2')) "
        "application.saveCurrentUserEnvironmentVariable('v') application.loadCurrentUserEnvironmentVariable('w') ";
    ASSERT_TRUE(harness.RunOnObject(calls));
    EXPECT_THAT(aEnvironmentCalls, IsEmpty());
    // Callbacks take their user pointer as void*, hence the const_cast; the recorders only read
    // the label.
    game.SetPlayerEnvironmentSaveCallback(RecordEnvironment, const_cast<char*>("save"));
    game.SetPlayerEnvironmentLoadCallback(RecordEnvironment, const_cast<char*>("load"));
    game.SetPlayerEnvironmentVariableSaveCallback(RecordVariable, const_cast<char*>("saveVariable"));
    game.SetPlayerEnvironmentVariableLoadCallback(RecordVariable, const_cast<char*>("loadVariable"));
    ASSERT_TRUE(harness.RunOnObject("application.setCurrentUserEnvironmentName('Slot1') " + calls +
                                    "local status = application.getCurrentUserEnvironmentVariableStatus "
                                    "probe(status('saving'), status('ready'), status('missing')) "
                                    "application.setCurrentUserEnvironmentURL('http://host/env') "
                                    "probe(application.getCurrentUserEnvironmentURL())"));
    kernel->pNetworkInfos = nullptr;
    // The statuses read 3 for the variable marked as saving, 0 for an untouched one and 1,
    // kStatusNone, for a name that does not exist.
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("false, false", "true, true", "3, 0, 1", "'http://host/env'"));
    // Loading 'Slot2' also makes it the current environment, so the two variable calls after it
    // report Slot2 although Slot1 was set first.
    EXPECT_THAT(aEnvironmentCalls, ElementsAre("save(1, Slot1)", "load(1, Slot2)", "saveVariable(1, Slot2, v)",
                                               "loadVariable(1, Slot2, w)"));
    // The record started without this setting from the script; giving the environment an http URL
    // is what the test expects to select method 1.
    EXPECT_EQ(network.iPlayerEnvironmentMethod, 1u);
}

}  // namespace
