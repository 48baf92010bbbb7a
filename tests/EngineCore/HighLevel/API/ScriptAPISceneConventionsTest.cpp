#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"

#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;

namespace {

typedef ScriptAPISceneConventions SceneRules;

Harness* pHarness = nullptr;
Object* pLight = nullptr;

// kinds(h): whether h passes the object test, the light kind test, the camera kind test, the AI controller test,
// the sound controller test and the scene test.
int Kinds(lua_State* state) {
    lua_pushboolean(state, SceneRules::GetObject(state, 1) != nullptr);
    lua_pushboolean(state, SceneRules::GetObjectOfKind(state, 1, Object::kTypeLight) != nullptr);
    lua_pushboolean(state, SceneRules::GetObjectOfKind(state, 1, Object::kTypeCamera) != nullptr);
    lua_pushboolean(state, SceneRules::GetObjectWithController(state, 1, Object::kControllerAI) != nullptr);
    lua_pushboolean(state, SceneRules::GetObjectWithController(state, 1, Object::kControllerSound) != nullptr);
    lua_pushboolean(state, SceneRules::GetScene(state, 1) != nullptr);
    return 6;
}

// light(), scene(): new handles on the test's light object and the harness's scene.
int PushLight(lua_State* state) {
    SceneRules::PushHandle(state, AIStack::kHandleTypeObject, pLight);
    return 1;
}
int PushScene(lua_State* state) {
    SceneRules::PushHandle(state, AIStack::kHandleTypeScene, pHarness->pScene);
    return 1;
}

// resource(name, model): the full name of a resource seen from the running model, its name set to `model` while
// the name is built.
int ResourceName(lua_State* state) {
    AIModel* model = pHarness->pObjectModel;
    const String previous = model->GetName();
    model->SetName(String(lua_tostring(state, 2)));
    String full;
    SceneRules::BuildResourceName(lua_tostring(state, 1), full);
    model->SetName(previous);
    lua_pushstring(state, full.IsEmpty() ? "" : full.CStr());
    return 1;
}

// texture(name): whether a texture of that name was found.
int FindTexture(lua_State* state) {
    Resource* resource = SceneRules::GetResource(Resource::kTypeTexture, lua_tostring(state, 1));
    lua_pushboolean(state, resource != nullptr);
    if (resource) resource->Release();
    return 1;
}

class SceneConventions : public ::testing::Test {
protected:
    void SetUp() override {
        pHarness = &oHarness;
        pLight = ObjectTest::NewObject(Object::kTypeLight);
        lua_State* state = oHarness.State();
        lua_register(state, "kinds", Kinds);
        lua_register(state, "light", PushLight);
        lua_register(state, "scene", PushScene);
        lua_register(state, "resource", ResourceName);
        lua_register(state, "texture", FindTexture);
    }
    void TearDown() override {
        pLight->Release();
        pLight = nullptr;
        pHarness = nullptr;
    }
    Harness oHarness;
};

TEST_F(SceneConventions, KindTestsNeedTheBlockOrControllerAndHandlesOfTheirOwnType) {
    ASSERT_TRUE(oHarness.RunOnObject(
        "probe(kinds(light())) probe(kinds(ai.getLinkedObject())) probe(kinds(scene())) "
        "probe(kinds(ai.getLinkedUser())) probe(kinds(nil))"));
    EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("true, true, false, false, false, false",
                                                   "true, false, false, true, false, false",
                                                   "false, false, false, false, false, true",
                                                   "false, false, false, false, false, false",
                                                   "false, false, false, false, false, false"));
}

TEST_F(SceneConventions, ResourceNamesTakeTheRunningModelsFolders) {
    ASSERT_TRUE(oHarness.RunOnObject(
        "probe(resource('x', 'a/b/m'), resource('x', 'm'), resource('c/x', 'a/m'), resource('', 'a/b/m'))"));
    // Outside every instance there is no model to take folders from.
    ASSERT_TRUE(oHarness.RunCommand("probe(resource('x', 'a/b/m'))"));
    EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("'a/b/x', 'x', 'a/c/x', 'a/b/'", "'x'"));

    // Names that would lead outside the game's folders are refused before any look-up, and logged; the others
    // find nothing here, quietly.
    struct Row {
        const char* pName;
        bool bRefused;
    };
    const Row kRows[] = {{"../x", true},  {"a/../../x", true}, {"/etc/x", true}, {"a/..", true},
                         {"..x/y", false}, {"a/x..", false},   {"x", false},     {"", false}};
    for (const Row& row : kRows) {
        oHarness.oLog.Lines().clear();
        ASSERT_TRUE(oHarness.RunOnObject(std::string("probe(texture('") + row.pName + "'))"));
        EXPECT_THAT(oHarness.TakeProbes(), ElementsAre("false")) << row.pName;
        EXPECT_EQ(oHarness.oLog.Has(std::string("E Resource name refused: it leads outside the game's folders : ") +
                                    row.pName),
                  row.bRefused)
            << row.pName;
    }
}

}  // namespace
