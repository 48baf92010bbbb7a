/*
 * Checks the light and group script packages on real objects placed in the harness scene, with the
 * camera package joining the final sweep. The fixture creates five objects, and the Lua function
 * obj(i) turns an index into a handle, so scripts can pass a light, a camera, a group or a plain
 * object to the functions. Results come back as probe text, and for the light the tests also read
 * its attributes from C++. Objects of the wrong kind are passed on purpose to pin the neutral
 * answers.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Camera.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Group.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Light.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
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

namespace {

// In the harness scene: obj(0) a light, obj(1) a camera, obj(2) a group, obj(3) and obj(4) two plain objects.
class LightAndGroupPackages : public ::testing::Test {
protected:
    // Creation order is part of the contract: the scripts address these objects by index, so
    // obj(0) must stay the light and obj(2) the group. The list is filled before obj is
    // registered, and a failed AddObject ends the setup at once.
    void SetUp() override {
        Objects() = {ObjectTest::NewObject(Object::kTypeLight), ObjectTest::NewObject(Object::kTypeCamera),
                     ObjectTest::NewObject(Object::kTypeGroup), ObjectTest::NewObject(0), ObjectTest::NewObject(0)};
        for (Object* object : Objects()) ASSERT_TRUE(oHarness.pScene->AddObject(object, true));
        // A plain pointer into object 0, good for as long as that object lives; the tests use it
        // to set and read state without going through the script functions.
        pLight = static_cast<ObjectLightAttributes*>(Objects()[0]->GetAttributes(Object::kTypeLight));
        lua_register(oHarness.State(), "obj", PushObject);
    }
    // Runs before the fixture's members are destroyed, so the harness and its scene still exist
    // while the references are given up. Clearing the shared list keeps the next test from seeing
    // pointers to released objects.
    void TearDown() override {
        for (Object* object : Objects()) object->Release();
        Objects().clear();
    }
    // Just the first probe line is returned and further ones are dropped, so a text should call
    // probe once with all its values. A text that probes nothing gives an empty string.
    std::string Probe(const std::string& text) {
        EXPECT_TRUE(oHarness.RunOnObject(text)) << text;
        const std::vector<std::string> probes = oHarness.TakeProbes();
        return probes.empty() ? "" : probes[0];
    }

    Harness oHarness;
    ObjectLightAttributes* pLight = nullptr;
};

}  // namespace

TEST_F(LightAndGroupPackages, RecordsConstantsAndHelpTexts) {
    struct Record {
        const ScriptAPIPackage* pPackage;
        // The position of the record in its package, so the test pins the order of the functions
        // as well as their texts.
        u32 iIndex;
        const char* pName;
        const char* pHelp;
    };
    const Record kRecords[] = {
        {&oAIScriptAPI_Light, 0, "getType", "Call this function to get the type of the light attached to the object."},
        {&oAIScriptAPI_Light, 1, "isDynamic",
         "Call this function to know if the light attached to the object is dynamic."},
        {&oAIScriptAPI_Light, 2, "isActive", "Call this function to know if the light attached to the object is active."},
        {&oAIScriptAPI_Light, 3, "setActive",
         "Call this function to activate or deactivate the light attached to the object."},
        {&oAIScriptAPI_Light, 4, "setColor", "Call this function to set the color of the light attached to the object."},
        {&oAIScriptAPI_Light, 5, "getColor", "Call this function to get the color of the light attached to the object."},
        {&oAIScriptAPI_Group, 0, "getSubObjectCount", "Call this function to get the number of children of the object."},
        {&oAIScriptAPI_Group, 1, "getSubObjectAt", "Call this function to get the specified child handle of the object."},
    };
    EXPECT_STREQ(oAIScriptAPI_Light.GetName(), "light");
    EXPECT_EQ(oAIScriptAPI_Light.GetFunctionsCount(), 6u);
    EXPECT_EQ(oAIScriptAPI_Light.GetConstantsCount(), 2u);
    EXPECT_STREQ(oAIScriptAPI_Group.GetName(), "group");
    EXPECT_EQ(oAIScriptAPI_Group.GetFunctionsCount(), 2u);
    EXPECT_EQ(oAIScriptAPI_Group.GetConstantsCount(), 0u);
    for (const Record& r : kRecords) {
        const ScriptAPIFunctionDesc* record = r.pPackage->GetFunctionAt(r.iIndex);
        EXPECT_STREQ(record->pName, r.pName);
        EXPECT_STREQ(record->pHelp, r.pHelp) << r.pName;
        EXPECT_EQ(record->iFlag, 0u) << r.pName;
    }
    // The constants are read through Lua here, which shows that they are registered in the
    // package's script table and not just counted.
    EXPECT_EQ(Probe("probe(light.kTypePoint, light.kTypeDirectional)"), "1, 2");
}

TEST_F(LightAndGroupPackages, ALightsTypeSwitchAndColour) {
    pLight->SetType(GFXLight::kLightTypeDirectional);
    // Both flags start set, so the rows can show that setActive changes the active one and leaves
    // the dynamic one alone.
    pLight->iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
    struct Row {
        const char* pCall;
        const char* pExpected;
    };
    // The rows run in order on one light, each starting from the state the last one left. A colour
    // part is held to 0..1 and then cut to a byte: 0.5 * 255 = 127.5 becomes 127. In the next row
    // 2 is held to 1, while -1 and the not-a-number 0/0 both end as 0.
    const Row kRows[] = {
        {"probe(light.getType(obj(0)), light.isDynamic(obj(0)), light.isActive(obj(0)))", "2, true, true"},
        {"light.setActive(obj(0), false) probe(light.isDynamic(obj(0)), light.isActive(obj(0)))", "true, false"},
        {"light.setActive(obj(0), true) probe(light.isActive(obj(0)))", "true"},
        // 0.5 packs as byte 127, read back as 127 times 1/255 in single precision.
        {"light.setColor(obj(0), 1, 0.5, 0) probe(light.getColor(obj(0)))", "1, 0.498039246, 0"},
        {"light.setColor(obj(0), 2, -1, 0/0) probe(light.getColor(obj(0)))", "1, 0, 0"},
        // A camera is no light.
        {"light.setActive(obj(1), true) light.setColor(obj(1), 1, 1, 1) "
         "probe(light.getType(obj(1)), light.isActive(obj(1)), light.isDynamic(obj(1)), light.getColor(obj(1)))",
         "nil, false, false, 0, 0, 0"},
    };
    for (const Row& row : kRows) EXPECT_EQ(Probe(row.pCall), row.pExpected) << row.pCall;
    // The second row switched the light off and the third switched it on again, so both flags must
    // be back.
    EXPECT_EQ(pLight->iFlags, u32(ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive));
    // White was sent to the camera after this colour was set, so a value with every byte 255 would
    // mean that the call had reached the light.
    EXPECT_EQ(pLight->iColor, 0xFF0000FFu) << "the last colour, alpha 255";
}

TEST_F(LightAndGroupPackages, AGroupListsItsMembersUntilTheLastLeaves) {
    // Becoming a child of the group object is what makes an object a member; the group package
    // itself has no function that adds one. Members are listed in the order they joined, so obj(3)
    // gets index 0 and obj(4) index 1.
    ASSERT_TRUE(oHarness.RunOnObject("object.setParent(obj(3), obj(2), true) object.setParent(obj(4), obj(2), true)"));
    EXPECT_EQ(Probe("local g = obj(2) probe(group.getSubObjectCount(g), object.isEqualTo(group.getSubObjectAt(g, 0), "
                    "obj(3)), object.isEqualTo(group.getSubObjectAt(g, 1), obj(4)), group.getSubObjectAt(g, 2), "
                    "group.getSubObjectAt(g, -1))"),
              "2, true, true, nil, nil");
    EXPECT_EQ(Probe("probe(group.getSubObjectCount(obj(0)), group.getSubObjectAt(obj(0), 0))"), "0, nil")
        << "a light is no group";
    // A nil parent takes obj(3) out of the group. The member behind it moves down, so obj(4) is
    // now found at index 0 and index 1 answers nil.
    ASSERT_TRUE(oHarness.RunOnObject("object.setParent(obj(3), nil, true)"));
    EXPECT_EQ(Probe("local g = obj(2) probe(group.getSubObjectCount(g), object.isEqualTo(group.getSubObjectAt(g, 0), "
                    "obj(4)), group.getSubObjectAt(g, 1))"),
              "1, true, nil")
        << "the slot the member left is past the count";
    // With the last member gone the group must answer like an object that is no group: count 0 and
    // no child.
    ASSERT_TRUE(oHarness.RunOnObject("object.setParent(obj(4), nil, true)"));
    EXPECT_EQ(Probe("probe(group.getSubObjectCount(obj(2)), group.getSubObjectAt(obj(2), 0))"), "0, nil");
}

// Every record of the three packages, swept with nils, wrong kinds and objects of their own kind, answers as many
// results as its returns text names.
TEST_F(LightAndGroupPackages, TheSweepFindsNoBrokenRule) {
    // Light has 6 functions and group 2, which leaves 30 for camera. The sum guards the sweep's
    // reach: a function that is added or dropped shows up here.
    EXPECT_EQ(oAIScriptAPI_Camera.GetFunctionsCount() + oAIScriptAPI_Light.GetFunctionsCount() +
                  oAIScriptAPI_Group.GetFunctionsCount(),
              38u);
    EXPECT_THAT(oHarness.Sweep(), ::testing::IsEmpty());
}
