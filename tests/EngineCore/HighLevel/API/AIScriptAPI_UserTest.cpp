/*
 * Checks the user functions of the script API against a harness with a local user, ID 1, and a
 * remote one, ID 2. Scripts run on the object with both users bound to locals by kUsers, and C++
 * sets up or inspects the users, the log and the message queue around them. Events need a Step of
 * the harness before their handler runs, so those tests read the probes in stages.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_User.h"

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// hud(): a HUD component handle, which the user functions must not take for anything of theirs.
int PushHUDHandle(lua_State* state) {
    // Static, so the address inside the handle stays valid after the call returns. The value
    // itself plays no part.
    static int component;
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeHUDComponent, &component);
    return 1;
}

// The local and the remote user as locals of the handler: me, them.
const char kUsers[] = "local me, them = application.getCurrentUser(), application.getUser(2) ";

TEST(AIScriptAPI_User, IdentityLocalityAndScene) {
    Harness harness;
    // Handles that name no user give neutral results, 0, false and '', instead of failing the
    // script. These probes stay recorded until the single TakeProbes after the second run.
    ASSERT_TRUE(harness.RunOnObject(std::string(kUsers) +
                                    "probe(user.getID(me), user.isLocal(me), user.getSceneName(me)) "
                                    "probe(user.getID(them), user.isLocal(them)) "
                                    "probe(user.getID(ai.getLinkedObject()), user.isLocal(nil), user.getSceneName(5))"));
    harness.pLocalUser->SetCurrentSceneID(harness.pScene->iID);
    ASSERT_TRUE(harness.RunOnObject(std::string(kUsers) + "probe(user.getSceneName(me))"));
    EXPECT_THAT(harness.TakeProbes(),
                ElementsAre("1, true, ''", "2, false", "0, false, ''", "'HarnessScene'"));
}

TEST(AIScriptAPI_User, MainCameraAndObjectOnlyOfTheLocalUser) {
    Harness harness;
    Object* cameras[2] = {ObjectTest::NewObject(Object::kTypeCamera), ObjectTest::NewObject(Object::kTypeCamera)};
    Object* body = ObjectTest::NewObject(0);
    harness.pLocalUser->SetMainCamera(cameras[0]);
    harness.pRemoteUser->SetMainCamera(cameras[1]);
    harness.pRemoteUser->SetMainObject(body);
    // The local user has a camera but no main object, the remote one has both and still reads nil
    // twice. In "h2#3" the 3 is the handle's number: me and them took 1 and 2.
    ASSERT_TRUE(harness.RunOnObject(std::string(kUsers) +
                                    "probe(user.getMainCamera(me), user.getMainObject(me), user.getMainCamera(them), "
                                    "user.getMainObject(them))"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("h2#3, nil, nil, nil"));
    for (Object* object : {cameras[0], cameras[1], body}) object->Release();
}

TEST(AIScriptAPI_User, EventsPackTheirArgumentsAndDropForeignHandlesWithAWarning) {
    Harness harness;
    lua_register(harness.State(), "hud", PushHUDHandle);
    MessageManager& messages = *harness.pGame->pMessageManager;
    // The nil argument keeps its place while the HUD handle is left out altogether, so 5 moves up
    // and the handler sees two values. The warning comes during the call, before the event is
    // delivered.
    ASSERT_TRUE(harness.RunOnObject(std::string(kUsers) +
                                    "user.sendEvent(me, 'UserAI', 'onProbe', nil, hud(), 5) probe('sent')"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("'sent'")) << "never during the call";
    EXPECT_EQ(harness.oLog.Count("W Unsupported handle argument type : only use object handles"), 1)
        << harness.oLog.All();
    harness.Step(0.0f);
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("nil, 5")) << "the event name, no object, then 5";

    ASSERT_TRUE(harness.RunOnObject(std::string(kUsers) +
                                    "user.postEvent(me, 2, 'UserAI', 'onProbe', 'late', {}) "
                                    "user.sendEvent(ai.getLinkedObject(), 'UserAI', 'onProbe', 'lost') "
                                    "user.sendEvent(me, 'Missing', 'onProbe', 'dropped')"));
    EXPECT_EQ(harness.oLog.Count("W Unsupported argument : please contact support (because it should be)"), 1);
    EXPECT_EQ(messages.GetArgumentCount(), 0u) << "nothing packed for a handle that names no user";
    // The delay is 2 seconds: at 1.5 nothing has arrived, neither 'late' nor the two events
    // without a valid target, and at 2.1 'late' comes alone because the {} was left out.
    harness.Step(1.5f);
    EXPECT_THAT(harness.TakeProbes(), IsEmpty());
    harness.Step(0.6f);
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("'late'"));
}

TEST(AIScriptAPI_User, SoundSourceObjectAndParameters) {
    Harness harness;
    ASSERT_TRUE(harness.RunOnObject(std::string(kUsers) +
                                    "user.setLocalSoundSourceObject(me, ai.getLinkedObject()) "
                                    "probe(user.getLocalSoundSourceObject(me)) "
                                    "user.setLocalSoundSourceObject(me, nil) "
                                    "probe(user.getLocalSoundSourceObject(me))"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("h2#4", "nil"));

    struct Row {
        const char* pValue;
        const char* pStored;
    };
    // Both setters follow the same rule: negative numbers, NaN (0/0) and nil store 0, and a
    // numeric string is converted. The -1 and nil rows come after 2.5 and 3, so their 0 is really
    // written and not left over.
    const Row kRows[] = {{"2.5", "2.5"}, {"-1", "0"}, {"0/0", "0"}, {"'3'", "3"}, {"nil", "0"}};
    for (const Row& row : kRows) {
        ASSERT_TRUE(harness.RunOnObject(std::string(kUsers) + "user.setLocalSoundSourceRolloffFactor(me, " +
                                        row.pValue + ") user.setLocalSoundSourceReferenceDistance(me, " + row.pValue +
                                        ") probe(user.getLocalSoundSourceRolloffFactor(me), "
                                        "user.getLocalSoundSourceReferenceDistance(me))"));
        EXPECT_THAT(harness.TakeProbes(), ElementsAre(std::string(row.pStored) + ", " + row.pStored)) << row.pValue;
    }
    // A handle of another kind names no user: nothing changes.
    ASSERT_TRUE(harness.RunOnObject("user.setLocalSoundSourceRolloffFactor(ai.getLinkedObject(), 7) "
                                    "probe(user.getLocalSoundSourceRolloffFactor(ai.getLinkedObject()))"));
    EXPECT_THAT(harness.TakeProbes(), ElementsAre("0"));
}

}  // namespace
