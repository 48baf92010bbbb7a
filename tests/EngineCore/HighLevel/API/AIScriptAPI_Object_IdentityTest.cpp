#include "EngineCore/HighLevel/API/AIScriptAPI_Object.h"

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ObjectPackageTest::Objects;
using ObjectPackageTest::PushObject;
using ::testing::ElementsAre;

namespace {

// The test's objects: 0 a point light of range 1 (a 2 by 2 by 2 box), 1 a dummy, 2 a parent with two children
// 3 and 4, 5 a root dummy. None is in a scene.
class ObjectIdentity : public ::testing::Test {
protected:
    enum { kLight = 0, kDummy = 1, kParent = 2, kFirstChild = 3, kSecondChild = 4, kRoot = 5 };

    void SetUp() override {
        Objects().push_back(ObjectTest::NewObject(Object::kTypeLight));
        for (int i = 1; i < 6; ++i) Objects().push_back(ObjectTest::NewObject(0));
        ObjectLightAttributes* light =
            static_cast<ObjectLightAttributes*>(Objects()[kLight]->GetAttributes(Object::kTypeLight));
        light->SetType(GFXLight::kLightTypePoint);
        light->fRange = 1.0f;
        Objects()[kParent]->CreateAttributes(Object::kTypeGroup);
        for (int child : {kFirstChild, kSecondChild}) {
            Objects()[child]->oTransform.translation = Vector3(1.0f, 2.0f, 3.0f);
            Objects()[kParent]->GetGroupAttributes()->AddSubObject(Objects()[child], false);
        }
        Objects()[kParent]->oTransform.translation = Vector3(10.0f, 0.0f, 0.0f);
        for (Object* object : Objects()) {
            object->iStatusFlags |= Object::kStatusVisible;
            object->Update(true);
        }
        lua_register(oHarness.State(), "obj", PushObject);
    }
    void TearDown() override {
        for (Object* object : Objects()) {
            if (ObjectGroupAttributes* group = object->GetGroupAttributes()) group->RemoveAllSubObjects(false);
        }
        for (Object* object : Objects()) object->Release();
        Objects().clear();
    }

    // Runs the Lua text on the harness object's AI and returns what it probed.
    std::vector<std::string> Run(const std::string& text) {
        EXPECT_TRUE(oHarness.RunOnObject(text)) << text;
        return oHarness.TakeProbes();
    }
    // Returns the results of one call, led by their count.
    std::string Call(const std::string& call) {
        const std::vector<std::string> probes =
            Run("local function p(...) probe(select('#', ...), ...) end p(" + call + ")");
        return probes.empty() ? "" : probes[0];
    }

    Harness oHarness;
};

TEST_F(ObjectIdentity, KindAndControllerTables) {
    struct Row {
        const char* pCall;
        const char* pResult;
    };
    Objects()[kRoot]->iStatusFlags |= Object::kControllerAI | Object::kControllerAnim | Object::kControllerNAV |
                                      Object::kControllerDYN | Object::kControllerSound;
    Objects()[kDummy]->iStatusFlags |= Object::kControllerDYN;
    const Row kRows[] = {
        // A mask of several kinds asks for any of them; 0 asks for no block at all; 2147483647 for anything.
        {"isKindOf(obj(0), object.kTypeCamera + object.kTypeLight)", "1, true"},
        {"isKindOf(obj(0), object.kTypeCamera)", "1, false"},
        {"isKindOf(obj(0), object.kTypeDummy)", "1, false"},
        {"isKindOf(obj(1), object.kTypeDummy)", "1, true"},
        {"isKindOf(obj(0), 2147483647)", "1, true"},
        {"isKindOf(obj(1), 2147483647)", "1, true"},
        {"isKindOf(obj(0), -1)", "1, true"},
        {"isKindOf(obj(2), object.kTypeGroup)", "1, true"},
        {"isKindOf(nil, 2147483647)", "1, false"},
        // Constants 0 to 5 name any, AI, animation, dynamics, navigation and sound; 6 and up name nothing.
        {"hasController(obj(5), 0)", "1, true"},
        {"hasController(obj(5), 1)", "1, true"},
        {"hasController(obj(5), 2)", "1, true"},
        {"hasController(obj(5), 3)", "1, true"},
        {"hasController(obj(5), 4)", "1, true"},
        {"hasController(obj(5), 5)", "1, true"},
        {"hasController(obj(5), 6)", "1, false"},
        {"hasController(obj(5), -1)", "1, false"},
        {"hasController(obj(1), object.kControllerTypeAny)", "1, true"},
        {"hasController(obj(1), object.kControllerTypeDynamics)", "1, true"},
        {"hasController(obj(1), object.kControllerTypeNavigation)", "1, false"},
        {"hasController(obj(1), object.kControllerTypeAI)", "1, false"},
        {"hasController(obj(0), object.kControllerTypeAny)", "1, false"},
        {"hasController(nil, 0)", "1, false"},
        // Two bad handles compare equal; two handles of one object too, though they are different values.
        {"isEqualTo(nil, nil)", "1, true"},
        {"isEqualTo(obj(1), obj(1))", "1, true"},
        {"obj(1) == obj(1)", "1, false"},
        {"isEqualTo(obj(1), nil)", "1, false"},
        {"isEqualTo(obj(1), obj(5))", "1, false"},
    };
    for (const Row& row : kRows) {
        const std::string call = row.pCall[0] == 'o' ? row.pCall : std::string("object.") + row.pCall;
        EXPECT_EQ(Call(call), row.pResult) << call;
    }
    Objects()[kRoot]->iStatusFlags &= Object::kSettingsStatusFlags;
    Objects()[kDummy]->iStatusFlags &= Object::kSettingsStatusFlags;
}

TEST_F(ObjectIdentity, IdentityModelClippingAndActivity) {
    Objects()[kDummy]->SetID(0x80000008u);
    ObjectModel* model = new ObjectModel(String("Props/Crate"));
    Objects()[kRoot]->SetModel(model);
    Objects()[kRoot]->iStateFlags |= Object::kStateActive;
    Objects()[kDummy]->iStateFlags &= ~static_cast<u32>(Object::kStateActive);
    EXPECT_THAT(Run("probe(object.getHashCode(obj(1)) - 2147483648, object.getHashCode(ai.getLinkedObject())) "
                    "probe(object.getModelName(obj(5)), object.getModelName(obj(1))) "
                    "probe(object.isActive(obj(5)), object.isActive(obj(1)))"),
                ElementsAre("8, 7", "'Props/Crate', ''", "true, false"));
    Objects()[kRoot]->DetachModel();
    model->Release();

    // Thresholds and the fade time are stored as given, in any order and sign.
    Run("local o = obj(1) object.enableDistanceClipping(o, 0) "
        "object.setDistanceClippingThresholds(o, 50, -3) object.setDistanceClippingFadeTime(o, 2.5)");
    const Object& dummy = *Objects()[kDummy];
    EXPECT_TRUE(dummy.iStatusFlags & Object::kStatusDistanceClipping) << "0 reads true";
    EXPECT_EQ(dummy.fClippingNearDistance, 50.0f);
    EXPECT_EQ(dummy.fClippingFarDistance, -3.0f);
    EXPECT_EQ(dummy.fClippingFadeTime, 2.5f);
    Run("object.enableDistanceClipping(obj(1), false)");
    EXPECT_FALSE(dummy.iStatusFlags & Object::kStatusDistanceClipping);
}

TEST_F(ObjectIdentity, SceneHandlesEvenOutsideAScene) {
    // The harness object's scene answers scene functions; an object outside every scene still gets a handle,
    // which every scene function finds bad.
    EXPECT_THAT(Run("local s = object.getScene(ai.getLinkedObject()) probe(scene.getName(s), scene.getObjectCount(s)) "
                    "local none = object.getScene(obj(1)) probe(type(none), scene.getName(none), "
                    "scene.getObjectCount(none), scene.getObjectAt(none, 0), scene.getTaggedObjectTagAt(none, 0)) "
                    "probe(object.getScene(nil))"),
                ElementsAre("'HarnessScene', 1", "'userdata', '', 0, nil, nil", "nil"));
}

TEST_F(ObjectIdentity, SetParentTable) {
    struct Row {
        const char* pLua;
        int iObject;
        int iParent;  // -1: none
        bool bParentIsGroup;
        Vector3 oTranslation;  // stored, relative to the parent
    };
    const Row kRows[] = {
        // Keeping the global transform turns the parent's translation into the stored one; otherwise the stored
        // translation stays and the object moves with its new parent.
        {"object.setParent(obj(5), obj(2), true)", kRoot, kParent, true, Vector3(-10.0f, 0.0f, 0.0f)},
        {"object.setParent(obj(5), obj(2), false)", kRoot, kParent, true, Vector3()},
        // A new parent that is the object itself or one of its descendants leaves it with none.
        {"object.setParent(obj(3), obj(3), false)", kFirstChild, -1, true, Vector3(1.0f, 2.0f, 3.0f)},
        {"object.setParent(obj(2), obj(3), false)", kParent, -1, true, Vector3(10.0f, 0.0f, 0.0f)},
        // Moving a child between parents; nil detaches.
        {"object.setParent(obj(3), obj(1), false)", kFirstChild, kDummy, true, Vector3(1.0f, 2.0f, 3.0f)},
        {"object.setParent(obj(3), nil, true)", kFirstChild, -1, true, Vector3(11.0f, 2.0f, 3.0f)},
        {"object.setParent(obj(3), 'x', true)", kFirstChild, -1, true, Vector3(11.0f, 2.0f, 3.0f)},
    };
    for (const Row& row : kRows) {
        TearDown();
        SetUp();
        Run(row.pLua);
        const Object& object = *Objects()[row.iObject];
        const Object* expected = row.iParent < 0 ? nullptr : Objects()[row.iParent];
        EXPECT_EQ(object.iStatusFlags & Object::kStatusHasParent ? object.pParent : nullptr, expected) << row.pLua;
        EXPECT_EQ(object.oTransform.translation.x, row.oTranslation.x) << row.pLua;
        EXPECT_EQ(object.oTransform.translation.y, row.oTranslation.y) << row.pLua;
        EXPECT_EQ(object.oTransform.translation.z, row.oTranslation.z) << row.pLua;
        EXPECT_TRUE(Objects()[kParent]->IsKindOf(Object::kTypeGroup)) << row.pLua << ": 2 keeps a member";
        EXPECT_FALSE(Objects()[kFirstChild]->IsKindOf(Object::kTypeGroup)) << row.pLua << ": refused, no group";
        EXPECT_EQ(Run("probe(object.getParent(obj(" + std::to_string(row.iObject) + ")) ~= nil)")[0],
                  row.iParent < 0 ? "false" : "true")
            << row.pLua;
    }

    // The last child taken away takes the group with it.
    TearDown();
    SetUp();
    EXPECT_THAT(Run("object.setParent(obj(3), nil, false) probe(object.isKindOf(obj(2), object.kTypeGroup)) "
                    "object.setParent(obj(4), obj(5), false) probe(object.isKindOf(obj(2), object.kTypeGroup), "
                    "object.isKindOf(obj(5), object.kTypeGroup), object.isEqualTo(object.getParent(obj(4)), obj(5)))"),
                ElementsAre("true", "false, true, true"));
}

TEST_F(ObjectIdentity, VisibilityFollowsTheAncestors) {
    EXPECT_THAT(Run("local p, c = obj(2), obj(3) probe(object.isVisible(p), object.isVisible(c)) "
                    "object.setVisible(p, false) probe(object.isVisible(p), object.isVisible(c)) "
                    "object.setVisible(p, true) object.setVisible(c, false) "
                    "probe(object.isVisible(p), object.isVisible(c), object.isVisible(obj(4)))"),
                ElementsAre("true, true", "false, false", "true, false, true"));
    EXPECT_TRUE(Objects()[kSecondChild]->iStatusFlags & Object::kStatusVisible) << "untouched by the parent's switch";
}

TEST_F(ObjectIdentity, DistanceAndBoundsAreUpToDateInTheSameCall) {
    // A 2 by 2 by 2 box: its diagonal is about 3.4641; scripts get a quarter of it.
    EXPECT_THAT(Run("local o = obj(0) object.translate(o, 5, 0, 0, object.kGlobalSpace) "
                    "probe(object.getBoundingSphereRadius(o)) probe(object.getBoundingSphereCenter(o)) "
                    "probe(object.getBoundingBoxMin(o)) probe(object.getBoundingBoxMax(o))"),
                ElementsAre("0.866025388", "5, 0, 0", "4, -1, -1", "6, 1, 1"));
    // A moved parent moves its children's bounds before they are read; distances are between global positions.
    EXPECT_THAT(Run("object.translate(obj(2), 0, 4, 0, object.kGlobalSpace) "
                    "probe(object.getBoundingSphereCenter(obj(3))) probe(object.getBoundingBoxMax(obj(2))) "
                    "probe(object.getDistanceToObject(obj(3), obj(5)), object.getDistanceToObject(obj(3), obj(4)), "
                    "object.getDistanceToObject(obj(3), nil), object.getDistanceToObject(nil, obj(3)))"),
                ElementsAre("11, 6, 3", "11.5, 6.5, 3.5", "12.884099, 0, nil, nil"));
    EXPECT_THAT(Run("probe(object.getBoundingSphereCenter(nil)) probe(object.getBoundingBoxMin(key)) "
                    "probe(object.getBoundingBoxMax(obj)) probe(object.getBoundingSphereRadius(nil))"),
                ElementsAre("3.40282347e+38, 3.40282347e+38, 3.40282347e+38",
                            "3.40282347e+38, 3.40282347e+38, 3.40282347e+38",
                            "1.17549435e-38, 1.17549435e-38, 1.17549435e-38", "0"));
}

}  // namespace
