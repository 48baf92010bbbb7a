/*
 * Drives the sensor script package from Lua and checks both sides of it: what the script reads
 * back, and what the calls leave on the C++ objects. Each test starts with fresh objects in the
 * harness scene; the script reaches them through the registered obj function, and its probe calls
 * become the strings that are compared. State stays on the objects between runs within a test, so
 * later scripts often build on the sensors an earlier one added. The last test goes beyond the
 * package and steps the scene until a collision handler runs.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Sensor.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace SensorPackageTest {

using ::testing::ElementsAre;

// Kept at namespace scope because the Lua functions that swap the heap are lambdas without
// captures, so they have nowhere else to hand the allocator from one to the other.
Memory::HeapAllocFunction gPreviousHeap = nullptr;

// A heap that refuses the first block of a sensor list (four sensors behind the block header).
void* RefuseSensorLists(size_t size) {
    // The match is on the exact byte count, so everything else still reaches malloc. It depends on
    // the list's first block holding four sensors: with another first capacity nothing would be
    // refused and the out-of-memory test would fail.
    return size == 4 * sizeof(ObjectSensor) + Memory::kBlockHeaderSize ? nullptr : std::malloc(size);
}

// In the harness scene: obj(0) a plain object, obj(1) one scaled by 2 at the origin.
class SensorPackage : public ::testing::Test {
protected:
    void SetUp() override {
        ObjectPackageTest::Objects() = {ObjectTest::NewObject(0), ObjectTest::NewObject(0)};
        for (Object* object : ObjectPackageTest::Objects()) ASSERT_TRUE(oHarness.pScene->AddObject(object, true));
        Object* scaled = ObjectPackageTest::Objects()[1];
        scaled->oTransform.scale = Vector3(2, 2, 2);
        // The scale is written straight into the field, so the flags telling that it is set and
        // that the transform is stale are raised by hand before the update.
        scaled->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
        scaled->Update(true);
        lua_register(oHarness.State(), "obj", ObjectPackageTest::PushObject);
    }
    // Gives back one reference per entry, so a test that appends an object to the list must add a
    // reference for it first. The harness is a member and outlives this call, so the scene still
    // exists while the references are dropped.
    void TearDown() override {
        for (Object* object : ObjectPackageTest::Objects()) object->Release();
        ObjectPackageTest::Objects().clear();
    }
    // Runs the text on the object's AI and returns what it probed, one line per probe call.
    std::vector<std::string> Run(const std::string& text) {
        // A failing script is reported with its text but does not stop the test; the probes made
        // so far are still returned.
        EXPECT_TRUE(oHarness.RunOnObject(text)) << text;
        return oHarness.TakeProbes();
    }

    ScriptAPITest::Harness oHarness;
};

TEST_F(SensorPackage, RecordsAndConstants) {
    const char* const names[] = {"getCount",          "setActiveAt",       "isActiveAt",        "setAllActive",
                                 "removeAll",         "removeAt",          "add",               "getIDAt",
                                 "setIDAt",           "getShapeTypeAt",    "setSphereCenterAt", "setSphereRadiusAt",
                                 "getSphereCenterAt", "getSphereRadiusAt", "setBoxCenterAt",    "setBoxSizeAt",
                                 "getBoxCenterAt",    "getBoxSizeAt"};
    EXPECT_STREQ(oAIScriptAPI_Sensor.GetName(), "sensor");
    ASSERT_EQ(oAIScriptAPI_Sensor.GetFunctionsCount(), 18u);
    for (u32 i = 0; i < 18; ++i) {
        // Records are compared by index, so the order of the names above is part of what is
        // checked.
        const ScriptAPIFunctionDesc* record = oAIScriptAPI_Sensor.GetFunctionAt(i);
        EXPECT_STREQ(record->pName, names[i]);
        EXPECT_STREQ(record->pHelp, "") << names[i];
        EXPECT_EQ(record->iFlag, 0u) << names[i];
    }
    ASSERT_EQ(oAIScriptAPI_Sensor.GetConstantsCount(), 2u);
    EXPECT_STREQ(oAIScriptAPI_Sensor.GetConstantAt(0)->pName, "kShapeTypeBox");
    EXPECT_EQ(oAIScriptAPI_Sensor.GetConstantAt(0)->oValue.fNumber, 2.0f);
    EXPECT_STREQ(oAIScriptAPI_Sensor.GetConstantAt(1)->pName, "kShapeTypeSphere");
    EXPECT_EQ(oAIScriptAPI_Sensor.GetConstantAt(1)->oValue.fNumber, 1.0f);
}

TEST_F(SensorPackage, AddAndRemoveGiveAndTakeTheAttributes) {
    Object* object = ObjectPackageTest::Objects()[0];
    // The new box reads back a size of zero, and the sphere getter answers 1 for it: the sphere
    // calls do not check the sensor's shape type.
    EXPECT_THAT(Run("local h = obj(0) probe(sensor.add(h, sensor.kShapeTypeBox), sensor.getCount(h), "
                    "sensor.getShapeTypeAt(h, 0)) probe(sensor.getBoxSizeAt(h, 0)) probe(sensor.getSphereRadiusAt(h, 0))"),
                ElementsAre("true, 1, 2", "0, 0, 0", "1"));
    EXPECT_TRUE(object->iType & Object::kTypeSensor);
    // Only the low byte of the type counts: 258 - 256 = 2, the box. A new sensor starts active.
    EXPECT_THAT(Run("local h = obj(0) sensor.add(h, 258) probe(sensor.getShapeTypeAt(h, 1), sensor.isActiveAt(h, 1))"),
                ElementsAre("2, true"));
    // Index 7 is past the end and removes nothing, so the count stays 2. Removing index 0 twice
    // then empties the list, after which isActiveAt answers false, not nil.
    EXPECT_THAT(Run("local h = obj(0) sensor.removeAt(h, 7) probe(sensor.getCount(h)) sensor.removeAt(h, 0) "
                    "probe(sensor.getCount(h)) sensor.removeAt(h, 0) probe(sensor.getCount(h), sensor.isActiveAt(h, 0))"),
                ElementsAre("2", "1", "0, false"));
    EXPECT_FALSE(object->iType & Object::kTypeSensor) << "the last removal takes the attributes away";
    EXPECT_EQ(object->GetAttributes(Object::kTypeSensor), nullptr);
    EXPECT_THAT(Run("local h = obj(0) sensor.add(h, 1) sensor.add(h, 1) sensor.removeAll(h) probe(sensor.getCount(h))"),
                ElementsAre("0"));
    EXPECT_FALSE(object->iType & Object::kTypeSensor);
    // Nil and a plain number are not object handles, so add answers false for them. The valid add
    // between them succeeds although removeAll has just taken the attributes away.
    EXPECT_THAT(Run("probe(sensor.add(nil, 1), sensor.add(obj(0), 1), sensor.add(12, 1))"),
                ElementsAre("false, true, false"));
}

TEST_F(SensorPackage, AddWithoutMemoryLeavesTheObjectAsItWas) {
    // The script refuses the list's block only around the call, so that the handler's own work is not refused.
    lua_register(oHarness.State(), "refuseLists", [](lua_State*) {
        gPreviousHeap = Memory::SetHeapFunctions(RefuseSensorLists, nullptr);
        return 0;
    });
    lua_register(oHarness.State(), "allowLists", [](lua_State*) {
        Memory::SetHeapFunctions(gPreviousHeap, nullptr);
        return 0;
    });
    Object* object = ObjectPackageTest::Objects()[0];
    // The result waits in a local until the normal heap is back, because probe may itself
    // allocate.
    EXPECT_THAT(Run("local h = obj(0) refuseLists() local ok = sensor.add(h, 2) allowLists() probe(ok)"),
                ElementsAre("false"));
    // A failed first add must leave neither the type bit nor an empty attributes object behind.
    EXPECT_FALSE(object->iType & Object::kTypeSensor);
    EXPECT_EQ(object->GetAttributes(Object::kTypeSensor), nullptr);
}

TEST_F(SensorPackage, ActiveFlagsAndIDs) {
    // IDs keep their low byte: 300 becomes 300 - 256 = 44, while 255 is the largest that survives
    // whole.
    EXPECT_THAT(Run("local h = obj(0) sensor.add(h, 1) sensor.add(h, 1) sensor.setActiveAt(h, 1, false) "
                    "probe(sensor.isActiveAt(h, 0), sensor.isActiveAt(h, 1)) sensor.setAllActive(h, false) "
                    "probe(sensor.isActiveAt(h, 0)) sensor.setAllActive(h, true) probe(sensor.isActiveAt(h, 1)) "
                    "sensor.setIDAt(h, 0, 300) sensor.setIDAt(h, 1, 255) probe(sensor.getIDAt(h, 0), sensor.getIDAt(h, 1))"),
                ElementsAre("true, false", "false", "true", "44, 255"));
}

TEST_F(SensorPackage, SpheresAndBoxesShareCornerA) {
    const Box expected(Vector3(1, 2, 3), Vector3(4, 4, 4));
    // Size 4 centred on 2 spans 0 to 4; resizing to 2 keeps the centre, giving 1 to 3.
    EXPECT_THAT(Run("local h = obj(0) sensor.add(h, sensor.kShapeTypeBox) sensor.setBoxSizeAt(h, 0, 4, 4, 4) "
                    "sensor.setBoxCenterAt(h, 0, 2, 2, 2, 2) probe(sensor.getBoxCenterAt(h, 0, 2)) "
                    "sensor.setBoxSizeAt(h, 0, 2, 2, 2) probe(sensor.getBoxCenterAt(h, 0, 2)) probe(sensor.getBoxSizeAt(h, 0))"),
                ElementsAre("2, 2, 2", "2, 2, 2", "2, 2, 2"));
    // The reference is taken after the first script, since the attributes exist only once a sensor
    // was added. It stays usable because the later scripts edit the sensor and never remove it.
    const ObjectSensorAttributes& sensors =
        *static_cast<ObjectSensorAttributes*>(ObjectPackageTest::Objects()[0]->GetAttributes(Object::kTypeSensor));
    EXPECT_EQ(sensors.GetSensorLocalBoxAt(0).min, Vector3(1, 1, 1)) << "(0..4) resized to 2 about its centre";
    EXPECT_EQ(sensors.GetSensorLocalBoxAt(0).max, Vector3(3, 3, 3));
    // The sphere's centre is the box's minimum corner.
    Run("local h = obj(0) sensor.setBoxCenterAt(h, 0, 2, 2, 2, 2) sensor.setBoxSizeAt(h, 0, 4, 4, 4) "
        "sensor.setSphereCenterAt(h, 0, 1, 2, 3, 2)");
    // The box was 0 to 4 again before the sphere's centre was set, so only the minimum corner
    // moved.
    EXPECT_EQ(sensors.GetSensorLocalBoxAt(0).min, Vector3(1, 2, 3));
    EXPECT_EQ(sensors.GetSensorLocalBoxAt(0).max, Vector3(4, 4, 4));
    // On x the box runs from 1 to 4, centre 2.5. Size -2 puts the minimum at 3.5 and the maximum
    // at 1.5, and the getter still reports 2, without the sign.
    EXPECT_THAT(Run("local h = obj(0) sensor.setBoxSizeAt(h, 0, -2, 2, 2) probe(sensor.getBoxSizeAt(h, 0))"),
                ElementsAre("2, 2, 2"))
        << "a negative size swaps the corners";
    EXPECT_GT(sensors.GetSensorLocalBoxAt(0).min.x, sensors.GetSensorLocalBoxAt(0).max.x);
}

TEST_F(SensorPackage, PointsConvertWithTheObjectsScaleRadiiDoNot) {
    // The last argument picks the space: 0 and 1 apply the object's scale of 2, so the stored 1
    // reads as 2, while 2 and the unknown value 5 give the stored point. The radius stays 3
    // whatever the scale.
    EXPECT_THAT(Run("local h = obj(1) sensor.add(h, 1) sensor.setSphereCenterAt(h, 0, 1, 0, 0, 2) "
                    "sensor.setSphereRadiusAt(h, 0, 3) probe(sensor.getSphereCenterAt(h, 0, 0)) "
                    "probe(sensor.getSphereCenterAt(h, 0, 1)) probe(sensor.getSphereCenterAt(h, 0, 5)) "
                    "probe(sensor.getSphereRadiusAt(h, 0))"),
                ElementsAre("2, 0, 0", "2, 0, 0", "1, 0, 0", "3"));
    // Setting converts the other way: 4 in space 0 is stored as 4 / 2 = 2, but in space 5 it is
    // stored as 4. The box centre follows the same rule, 6 stored as 3 and read back as 6.
    EXPECT_THAT(Run("local h = obj(1) sensor.setSphereCenterAt(h, 0, 4, 0, 0, 0) probe(sensor.getSphereCenterAt(h, 0, 2)) "
                    "sensor.setSphereCenterAt(h, 0, 4, 0, 0, 5) probe(sensor.getSphereCenterAt(h, 0, 2)) "
                    "sensor.add(h, 2) sensor.setBoxCenterAt(h, 1, 6, 0, 0, 0) probe(sensor.getBoxCenterAt(h, 1, 2)) "
                    "probe(sensor.getBoxCenterAt(h, 1, 0))"),
                ElementsAre("2, 0, 0", "4, 0, 0", "3, 0, 0", "6, 0, 0"));
}

TEST_F(SensorPackage, FailuresPushTheirValues) {
    // With no sensors the count is 0 and the active state false, while the other getters push nil,
    // once per component for points and sizes. The setter and the removals do nothing.
    EXPECT_THAT(Run("local h = obj(0) probe(sensor.getCount(h), sensor.isActiveAt(h, 0), sensor.getIDAt(h, 0), "
                    "sensor.getShapeTypeAt(h, 0), sensor.getSphereRadiusAt(h, 0)) probe(sensor.getSphereCenterAt(h, 0, 0)) "
                    "probe(sensor.getBoxSizeAt(h, 0)) sensor.setIDAt(h, 0, 3) sensor.removeAt(h, 0) sensor.removeAll(h)"),
                ElementsAre("0, false, nil, nil, nil", "nil, nil, nil", "nil, nil, nil"));
    // With one sensor, index 1 is just past the end and -1 is before the start. The radius written
    // at index 1 must not land on sensor 0, which keeps its 1.
    EXPECT_THAT(Run("local h = obj(0) sensor.add(h, 1) probe(sensor.getIDAt(h, 1), sensor.isActiveAt(h, -1)) "
                    "probe(sensor.getBoxCenterAt(h, 1, 0)) sensor.setSphereRadiusAt(h, 1, 9) probe(sensor.getSphereRadiusAt(h, 0))"),
                ElementsAre("nil, false", "nil, nil, nil", "1"));
    EXPECT_THAT(oHarness.Sweep(), ::testing::IsEmpty());
}

TEST_F(SensorPackage, SensorsPlacedByAScriptMakeAnotherObjectsHandlerRun) {
    AIStackTest::Models models;
    AIModel* watcher = models.Model("Watcher");
    AIStackTest::Models::HandlerScript(
        watcher, "onSensorCollision",
        AIStackTest::Models::Member(watcher, "_Handler_onSensorCollision",
                                    "function Watcher.onSensorCollision(...) probe('Watcher', ...) end"));
    Object* other = ObjectPackageTest::Objects()[0];
    other->CreateAIController();
    other->GetAIController()->AddAIInstance(watcher);
    // The harness object's script gives itself and the other object overlapping spheres.
    oHarness.pObject->AddRef();
    // Becomes obj(2) for the script; the reference added above balances the release in TearDown.
    ObjectPackageTest::Objects().push_back(oHarness.pObject);
    // The IDs differ so that the handler's arguments show which sensor belongs to which object.
    EXPECT_THAT(Run("local me, it = obj(2), obj(0) sensor.add(it, 1) sensor.setIDAt(it, 0, 5) "
                    "sensor.add(me, 1) sensor.setIDAt(me, 0, 9) probe(sensor.getCount(it), sensor.getCount(me))"),
                ElementsAre("1, 1"));
    oHarness.pScene->RunOneFrame(0.0f);
    oHarness.Step(0.0f);
    const std::vector<std::string> probes = oHarness.TakeProbes();
    ASSERT_EQ(probes.size(), 1u);
    // The watcher's own sensor ID, 5, comes first and the other object's, 9, last. The text
    // between them starts with h and varies, so just the two ends are compared.
    EXPECT_EQ(probes[0].substr(0, 15), "'Watcher', 5, h") << probes[0];
    EXPECT_EQ(probes[0].substr(probes[0].size() - 3), ", 9") << probes[0];
}

}  // namespace SensorPackageTest
