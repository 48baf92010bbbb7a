/*
 * Tests the Lua package named "object" by running script text on an AI object and comparing what
 * the script probes, or what it leaves in a Transform, with expected values. The fixture keeps six
 * objects in the shared Objects() list, and small Lua globals push handles to them, to the scene,
 * to the user, or a raw key. Transform checks rest on twins: a script drives one hierarchy, direct
 * Transform calls drive an identical one, and the two must then agree. Reset has to run between
 * such steps, because scripts change the objects in place and the next comparison assumes the
 * starting pose.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Object.h"

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ObjectPackageTest::Objects;
using ObjectPackageTest::PushObject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// scene(): a new scene handle on the harness's scene.
Harness* pCurrentHarness = nullptr;
int PushScene(lua_State* state) {
    // A Lua C function receives only the state, so the harness comes from the file-level pointer.
    // That pointer is set only between SetUp and TearDown, so scripts may call this only while a
    // test runs.
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeScene, pCurrentHarness->pScene);
    return 1;
}

// user(): a new user handle on the local user.
int PushUser(lua_State* state) {
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeUser, pCurrentHarness->pLocalUser);
    return 1;
}

// key(n): a light userdata of value n, whatever the handle table holds.
int PushKey(lua_State* state) {
    // The number is cast through uintptr_t, so no handle is created and nothing is looked up. On a
    // 64-bit build the pointer is wide enough for 4294967297, which is 2^32 + 1 and so has 1 in
    // its low 32 bits.
    lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(lua_tonumber(state, 1))));
    return 1;
}

// Three numbers as probe prints them.
std::string Text(const Vector3& v) {
    // Nine significant digits are enough to tell two different floats apart, so equal text means
    // equal values. Negative zero prints as "-0", which makes the sign of a zero count in these
    // comparisons too. The longest float takes 15 characters here, so three of them with
    // separators fit the buffer with room to spare.
    char text[96];
    std::snprintf(text, sizeof(text), "%.9g, %.9g, %.9g", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<double>(v.z));
    return text;
}

// The angles getRotation gives for a rotation.
Vector3 ScriptAngles(const Quaternion& q) {
    Vector3 angles;
    q.GetAngles(angles);
    // The minus sign undoes the negation in Angles. It also turns a zero angle into -0, which is
    // why an unturned rotation is expected to read "-0, -0, -0".
    return angles * -Math::kRadiansToDegrees;
}

// Builds the rotation that the three-angle script calls are expected to give: degrees go to
// radians and change sign, so 90 about Y becomes about -1.5708 for SetAngles. ScriptAngles is the
// way back.
Quaternion Angles(float x, float y, float z) {
    Quaternion q;
    q.SetAngles(-x * Math::kDegreesToRadians, -y * Math::kDegreesToRadians, -z * Math::kDegreesToRadians);
    return q;
}

// The counterpart for the YPR script calls. Unlike Angles it keeps the sign, so the two helpers
// must not be swapped in an expected value.
Quaternion YawPitchRoll(float yaw, float pitch, float roll) {
    Quaternion q;
    q.SetYawPitchRoll(yaw * Math::kDegreesToRadians, pitch * Math::kDegreesToRadians, roll * Math::kDegreesToRadians);
    return q;
}

// A harness with two hierarchies of a turned, unevenly scaled parent and a turned child: objects 0 and 1 are
// driven by scripts, objects 2 and 3 are their twins driven by direct Transform calls. Object 4 is a root
// object, object 5 another root the match rows read.
class ObjectPackage : public ::testing::Test {
protected:
    // The objects must exist before they are parented, and parented before Reset, since Reset
    // updates each child under its parent. The index in Objects() is the number a script passes to
    // obj(), so the order of creation fixes which object each test means.
    void SetUp() override {
        pCurrentHarness = &oHarness;
        for (int i = 0; i < 6; ++i) Objects().push_back(ObjectTest::NewObject(0));
        Objects()[1]->SetParent(Objects()[0], false);
        Objects()[3]->SetParent(Objects()[2], false);
        Reset();
        lua_State* state = oHarness.State();
        lua_register(state, "obj", PushObject);
        lua_register(state, "scene", PushScene);
        lua_register(state, "user", PushUser);
        lua_register(state, "key", PushKey);
    }
    void TearDown() override {
        // Both children are detached before any object is released, so no parent link remains
        // while the loop lets the objects go one by one.
        Objects()[1]->SetParent(nullptr, false);
        Objects()[3]->SetParent(nullptr, false);
        for (Object* object : Objects()) object->Release();
        // The list outlives the fixture. Left filled, it would make the next SetUp append after
        // released objects, and index 0 would name a dead one.
        Objects().clear();
        pCurrentHarness = nullptr;
    }

    // Puts every object back in its starting place.
    void Reset() {
        // Pair 0 covers objects 0 and 1, pair 1 covers objects 2 and 3. Both get the same numbers,
        // which is what allows a scripted object to be compared with the one two places further
        // on.
        for (int pair = 0; pair < 2; ++pair) {
            Transform& parent = Objects()[2 * pair]->oTransform;
            parent.translation = Vector3(1.0f, -2.0f, 3.0f);
            parent.rotation = Angles(30.0f, 45.0f, -60.0f);
            parent.scale = Vector3(2.0f, 3.0f, 0.5f);
            // Fields are assigned directly here, so the dirty flag is raised by hand before
            // Update. The flag is added with |=, so other flags already set, such as kScaleSet,
            // are not cleared by this line.
            parent.flags |= Transform::kDirty;
            parent.Update();
            // The child comes after its parent because its global values go through the parent,
            // which must already be up to date.
            Transform& child = Objects()[2 * pair + 1]->oTransform;
            child.translation = Vector3(4.0f, 5.0f, -6.0f);
            child.rotation = Angles(-20.0f, 10.0f, 70.0f);
            child.scale = Vector3(1.5f, 0.75f, 1.25f);
            child.flags |= Transform::kDirty;
            child.Update();
        }
        for (int i = 4; i < 6; ++i) {
            Transform& root = Objects()[i]->oTransform;
            // Assigning a fresh Transform replaces flags as well as values, so a root carries
            // nothing over from an earlier script.
            root = Transform();
            root.Update();
        }
        // Object 5 is placed away from the origin and turned, so that matching it gives a result
        // different from a plain reset.
        Objects()[5]->oTransform.translation = Vector3(7.0f, 8.0f, 9.0f);
        Objects()[5]->oTransform.rotation = Angles(5.0f, 15.0f, 25.0f);
        Objects()[5]->oTransform.Update();
    }

    // Runs the Lua text on the object's AI and returns what it probed.
    std::vector<std::string> Run(const std::string& text) {
        // The text is streamed into the failure so the script that broke is visible. The result
        // holds one string for each probe call, with that call's arguments joined by commas.
        EXPECT_TRUE(oHarness.RunOnObject(text)) << text;
        return oHarness.TakeProbes();
    }
    // Runs one call, after the Lua statements of `prelude`, and returns its results, led by their count.
    std::string Call(const std::string& call, const std::string& prelude = "") {
        // select('#', ...) counts trailing nils, so a call that returns one nil gives "1, nil"
        // while a call that returns nothing gives "0". A three-number getter gives text such as
        // "3, 4, 5, -6". The prelude runs in the same chunk, so its locals stay alive during the
        // call.
        const std::vector<std::string> probes =
            Run(prelude + " local function p(...) probe(select('#', ...), ...) end p(" + call + ")");
        // A script that fails before its probe leaves the list empty. The empty string then fails
        // the caller's comparison instead of reading past the end.
        return probes.empty() ? "" : probes[0];
    }

    // Works for every object, the twins included, despite its name. It returns a reference, so a
    // Transform& taken once in a test shows what later scripts do to that object.
    Transform& Scripted(int i) { return Objects()[i]->oTransform; }

    Harness oHarness;
};

// Expects two transforms to hold the same values.
void ExpectSameTransform(const Transform& a, const Transform& b, const std::string& row) {
    // Translation and scale are compared through their nine-digit text and rotation by its own
    // equality, so there is no tolerance: both sides must come from the same arithmetic. Flags are
    // not compared here.
    EXPECT_EQ(Text(a.translation), Text(b.translation)) << row;
    EXPECT_EQ(a.rotation, b.rotation) << row << ": " << a.rotation.x << " " << a.rotation.y << " " << a.rotation.z
                                      << " " << a.rotation.w << " vs " << b.rotation.x << " " << b.rotation.y << " "
                                      << b.rotation.z << " " << b.rotation.w;
    EXPECT_EQ(Text(a.scale), Text(b.scale)) << row;
}

// Pins the package table itself: record names by position, flags, help texts, constants, and what
// Lua sees of them. Inserting or moving a record breaks this test even if every function still
// works.
TEST_F(ObjectPackage, OpensWithItsRecordsInOrderAndItsConstants) {
    const char* const kNames[] = {
        "getHashCode", "isEqualTo", "isKindOf", "hasController", "getScene", "getParent", "setParent",
        "getModelName", "enableDistanceClipping", "setDistanceClippingThresholds", "setDistanceClippingFadeTime",
        "sendEvent", "postEvent", "getTranslation", "getRotation", "getScale", "getDirection", "getXAxis",
        "getYAxis", "getZAxis", "resetTranslation", "matchTranslation", "setTranslation", "translate",
        "translateTo", "resetRotation", "matchRotation", "setRotation", "setRotationYPR", "rotate", "rotateYPR",
        "rotateTo", "rotateToYPR", "rotateAround", "rotateAroundTo", "lookAt", "lookAtWithUp", "setUniformScale",
        "setScale", "isActive", "setVisible", "isVisible", "getDistanceToObject", "getBoundingSphereRadius",
        "getBoundingSphereCenter", "getBoundingBoxMin", "getBoundingBoxMax", "addAIModel", "removeAIModel",
        "getAIModelCount", "getAIModelNameAt", "hasAIModel", "getAIVariable", "transformVector", "transformPoint",
        "interpolateTranslation", "interpolateRotation"};
    // The loop below indexes kNames up to 56, so a name added or dropped here has to stop the
    // build rather than shift the comparison.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == 57, "the package has 57 records");
    EXPECT_STREQ(oAIScriptAPI_Object.GetName(), "object");
    // The two count checks are fatal because the loops below fetch records by fixed index, and a
    // shorter table would have nothing at those positions.
    ASSERT_EQ(oAIScriptAPI_Object.GetFunctionsCount(), 57u);
    ASSERT_EQ(oAIScriptAPI_Object.GetConstantsCount(), 20u);
    for (u32 i = 0; i < 57; ++i) {
        const ScriptAPIFunctionDesc* record = oAIScriptAPI_Object.GetFunctionAt(i);
        const std::string name = kNames[i];
        EXPECT_EQ(record->pName, name) << "position " << i;
        // Just these three names are expected to carry flag 1. A new flagged function has to be
        // added here as well.
        const bool flagged = name == "rotateAroundTo" || name == "interpolateTranslation" ||
                             name == "interpolateRotation";
        EXPECT_EQ(record->iFlag, flagged ? 1u : 0u) << name;
        EXPECT_NE(record->pFunction, nullptr) << name;
    }
    // Position 13 is getTranslation, counting from zero in kNames.
    EXPECT_EQ(oAIScriptAPI_Object.GetFunctionAt(13)->pReturns, std::string("x, y, z"));
    EXPECT_EQ(oAIScriptAPI_Object.GetFunctionAt(13)->pArguments, std::string("hObject, kSpace"));
    // Positions 55 and 56 are the two interpolate functions at the end of the table, whose
    // descriptions are expected to be blank apart from the deprecation note.
    for (u32 i : {55u, 56u}) {
        const ScriptAPIFunctionDesc* record = oAIScriptAPI_Object.GetFunctionAt(i);
        EXPECT_STREQ(record->pHelp, "Deprecated : do not use");
        EXPECT_STREQ(record->pReturns, "");
        EXPECT_STREQ(record->pArguments, "");
    }
    // Reads one element past the counted records on purpose: each array ends with a record whose
    // name is null, and that element is not part of the 57 or the 20.
    EXPECT_EQ(AIScriptAPI_Object::aTheFunctions[57].pName, nullptr) << "the closing record";
    EXPECT_EQ(AIScriptAPI_Object::aTheConstants[20].pName, nullptr) << "the closing record";

    struct Constant {
        const char* pName;
        float fValue;
    };
    // The object types from kTypeCamera on are single bits that can be combined, with kTypeDummy
    // as zero, whereas spaces and controller types are plain running numbers.
    const Constant kConstants[] = {
        {"kGlobalSpace", 0},          {"kParentSpace", 1},       {"kLocalSpace", 2},
        {"kTypeDummy", 0},            {"kTypeCamera", 1},        {"kTypeGroup", 2},
        {"kTypeLight", 4},            {"kTypeSfx", 8},           {"kTypeShape", 16},
        {"kTypeSensor", 32},          {"kTypeOccluder", 64},     {"kTypeCollider", 128},
        {"kTypeReflector", 256},      {"kTypeProjector", 512},   {"kControllerTypeAny", 0},
        {"kControllerTypeAI", 1},     {"kControllerTypeAnimation", 2}, {"kControllerTypeDynamics", 3},
        {"kControllerTypeNavigation", 4}, {"kControllerTypeSound", 5},
    };
    // Collects one probe call that names every constant, and is left open until the script is run.
    // The second probe counts the keys of the Lua table: 57 functions and 20 constants make 77.
    std::string lua = "probe(";
    for (u32 i = 0; i < 20; ++i) {
        const ScriptAPIConstantDesc* record = oAIScriptAPI_Object.GetConstantAt(i);
        EXPECT_STREQ(record->pName, kConstants[i].pName);
        EXPECT_EQ(record->iType, ScriptAPIConstantDesc::kTypeNumber);
        EXPECT_EQ(record->oValue.fNumber, kConstants[i].fValue) << kConstants[i].pName;
        // kTypeOccluder is the one constant expected to be flagged.
        EXPECT_EQ(record->iFlag, std::string(kConstants[i].pName) == "kTypeOccluder" ? 1u : 0u);
        lua += std::string(i ? ", " : "") + "object." + kConstants[i].pName;
    }
    // Lua sees every record and constant, and nothing more.
    EXPECT_THAT(Run(lua + ") local n = 0 for k in pairs(object) do n = n + 1 end probe(n)"),
                ElementsAre("0, 1, 2, 0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 0, 1, 2, 3, 4, 5", "77"));
}

// Runs each function with eight kinds of bad handle and expects the same failure result for all of
// them. The count in front matters: a script that unpacks three values must still get three when
// the handle is bad.
TEST_F(ObjectPackage, BadHandlesGiveEveryRowItsFailureValuesAndCount) {
    // Every function's results with a bad handle first and plausible numbers after it.
    struct Row {
        const char* pCall;
        const char* pResults;
    };
    // Failure values differ by function: getScale gives ones, getDistanceToObject gives nil, and
    // the two transform functions hand their input back. The box minimum is the largest float and
    // the maximum the smallest positive normal one, so minimum exceeds maximum on each axis.
    const Row kRows[] = {
        {"getHashCode(H)", "1, 0"},
        {"isEqualTo(H, obj(4))", "1, false"},
        {"isKindOf(H, 0)", "1, false"},
        {"hasController(H, 0)", "1, false"},
        {"getScene(H)", "1, nil"},
        {"getParent(H)", "1, nil"},
        {"setParent(H, obj(4), true)", "0"},
        {"getModelName(H)", "1, ''"},
        {"enableDistanceClipping(H, true)", "0"},
        {"setDistanceClippingThresholds(H, 1, 2)", "0"},
        {"setDistanceClippingFadeTime(H, 1)", "0"},
        {"sendEvent(H, 'ObjectAI', 'onProbe')", "0"},
        {"postEvent(H, 0, 'ObjectAI', 'onProbe')", "0"},
        {"getTranslation(H, 0)", "3, 0, 0, 0"},
        {"getRotation(H, 0)", "3, 0, 0, 0"},
        {"getScale(H)", "3, 1, 1, 1"},
        {"getDirection(H, 0)", "3, 0, 0, 0"},
        {"getXAxis(H, 0)", "3, 0, 0, 0"},
        {"getYAxis(H, 0)", "3, 0, 0, 0"},
        {"getZAxis(H, 0)", "3, 0, 0, 0"},
        {"resetTranslation(H, 0)", "0"},
        {"matchTranslation(H, obj(5), 0)", "0"},
        {"setTranslation(H, 1, 2, 3, 1)", "0"},
        {"translate(H, 1, 2, 3, 1)", "0"},
        {"translateTo(H, 1, 2, 3, 1, 1)", "0"},
        {"resetRotation(H, 0)", "0"},
        {"matchRotation(H, obj(5), 0)", "0"},
        {"setRotation(H, 1, 2, 3, 1)", "0"},
        {"setRotationYPR(H, 1, 2, 3, 1)", "0"},
        {"rotate(H, 1, 2, 3, 1)", "0"},
        {"rotateYPR(H, 1, 2, 3, 1)", "0"},
        {"rotateTo(H, 1, 2, 3, 1, 1)", "0"},
        {"rotateToYPR(H, 1, 2, 3, 1, 1)", "0"},
        {"rotateAround(H, 1, 2, 3, 4, 5, 6, 1)", "0"},
        {"rotateAroundTo(H, 1, 2, 3, 4, 5, 6, 1, 1)", "0"},
        {"lookAt(H, 1, 2, 3, 0, 1)", "0"},
        {"lookAtWithUp(H, 1, 2, 3, 1, 0, 0, 0, 1)", "0"},
        {"setUniformScale(H, 3)", "0"},
        {"setScale(H, 1, 2, 3)", "0"},
        {"isActive(H)", "1, false"},
        {"setVisible(H, false)", "0"},
        {"isVisible(H)", "1, false"},
        {"getDistanceToObject(H, obj(4))", "1, nil"},
        {"getBoundingSphereRadius(H)", "1, 0"},
        {"getBoundingSphereCenter(H)", "3, 3.40282347e+38, 3.40282347e+38, 3.40282347e+38"},
        {"getBoundingBoxMin(H)", "3, 3.40282347e+38, 3.40282347e+38, 3.40282347e+38"},
        {"getBoundingBoxMax(H)", "3, 1.17549435e-38, 1.17549435e-38, 1.17549435e-38"},
        {"addAIModel(H, 'ObjectAI')", "1, false"},
        {"removeAIModel(H, 'ObjectAI')", "0"},
        {"getAIModelCount(H)", "1, 0"},
        {"getAIModelNameAt(H, 0)", "1, ''"},
        {"hasAIModel(H, 'ObjectAI')", "1, false"},
        {"getAIVariable(H, 'ObjectAI', 'nNumber')", "1, nil"},
        {"transformVector(H, 1, 2, 3, 2, 0)", "3, 1, 2, 3"},
        {"transformPoint(H, 1, 2, 3, 2, 0)", "3, 1, 2, 3"},
        {"interpolateTranslation(H, 1, 2, 3, 0, 4, 5, 6, 1, 0.5)", "0"},
        {"interpolateRotation(H, 1, 2, 3, 0, 4, 5, 6, 1, 0.5)", "0"},
    };
    static_assert(sizeof(kRows) / sizeof(kRows[0]) == 57, "every record");
    // Nil, a number, a string, a table, a key the table does not hold, a key beyond 32 bits whose low bits are
    // live, and handles of a scene and a user.
    const char* const kBadHandles[] = {"nil", "3", "'x'", "{}", "key(999)", "key(4294967297)", "scene()", "user()"};
    // Object 4 is the valid second argument in several rows and the live object behind the
    // oversized key, so it is the one that would show a call that acted on the wrong object.
    const Transform before = Scripted(4);
    const size_t logged = oHarness.oLog.Lines().size();
    for (const char* handle : kBadHandles) {
        for (const Row& row : kRows) {
            std::string call = std::string("object.") + row.pCall;
            // The search is for "(H" and not "H", since getHashCode has an earlier capital H.
            // Adding 1 skips the bracket, so "object.getHashCode(H)" becomes
            // "object.getHashCode(nil)".
            call.replace(call.find("(H") + 1, 1, handle);
            // A live key 1 first, so that key(4294967297) has live low bits.
            EXPECT_EQ(Call(call, "local live = obj(4)"), row.pResults) << call;
        }
    }
    ExpectSameTransform(Scripted(4), before, "untouched by every bad handle");
    // Checked apart from the values, because a setter could mark the transform as changed while
    // leaving its numbers alone.
    EXPECT_TRUE(Scripted(4).IsUpToDate());
    EXPECT_EQ(oHarness.oLog.Lines().size(), logged) << "nothing logs:\n" << oHarness.oLog.All();
}

TEST_F(ObjectPackage, AnglesAreDegreesAndThreeAngleRotationsAreNegated) {
    Transform& object = Scripted(4);
    Run("object.setRotation(obj(4), 10, 20, 30, object.kParentSpace)");
    // Compared exactly, since the script and the helper are expected to do the same arithmetic.
    // The way back through GetAngles rounds, so the next checks allow a small tolerance.
    EXPECT_EQ(object.rotation, Angles(10.0f, 20.0f, 30.0f)) << "SetAngles of the negated radians";
    const Vector3 back = ScriptAngles(object.rotation);
    EXPECT_NEAR(back.x, 10.0f, 1e-4f);
    EXPECT_NEAR(back.y, 20.0f, 1e-4f);
    EXPECT_NEAR(back.z, 30.0f, 1e-4f);
    EXPECT_EQ(Call("object.getRotation(obj(4), object.kParentSpace)"), "3, " + Text(back));

    // Back by 57.29578 exactly: one radian about X reads -57.29578.
    object.rotation.SetAngles(0.5f, 0.0f, 0.0f);
    Vector3 radians;
    object.rotation.GetAngles(radians);
    // The factor is written out as a number here rather than taken from Math, so a change to the
    // shared constant would show up instead of moving both sides together.
    EXPECT_EQ(Call("object.getRotation(obj(4), 1)"),
              "3, " + Text(Vector3(radians.x * -57.29578f, radians.y * -57.29578f, radians.z * -57.29578f)));

    // Yaw, pitch and roll are not negated.
    Run("object.setRotationYPR(obj(4), 10, 20, 30, 1)");
    EXPECT_EQ(object.rotation, YawPitchRoll(10.0f, 20.0f, 30.0f));
    Run("object.setRotationYPR(obj(4), 90, 0, 0, 1)");
    Quaternion yaw;
    // The literal serves the same purpose for the other direction, and pitch and roll are zero so
    // that yaw alone is seen.
    yaw.SetYawPitchRoll(90.0f * 0.017453292f, 0.0f, 0.0f);
    EXPECT_EQ(object.rotation, yaw) << "degrees by 0.017453292";

    // Spaces read unsigned: 7 and -1 act as local space in the setters and read nothing in the getters.
    Reset();
    // With a quarter turn about Y, local X no longer points along parent X, so a setter that used
    // parent space by mistake would land elsewhere.
    object.rotation = Angles(0.0f, 90.0f, 0.0f);
    object.Update();
    for (const char* space : {"7", "-1"}) {
        // The expected value starts from a copy of the current transform, taken before the script
        // runs. The second pass therefore continues from where the first one left the object.
        Transform expected = object;
        // Setting a translation in local space amounts to moving by that offset from the present
        // position, so Translate gives the expected result.
        expected.Translate(Vector3(1.0f, 0.0f, 0.0f), kLocalSpace);
        Run(std::string("object.setTranslation(obj(4), 1, 0, 0, ") + space + ")");
        ExpectSameTransform(object, expected, space);
        // The same space value that moves the object in the setter gives zeros in the getters.
        EXPECT_EQ(Call(std::string("object.getTranslation(obj(4), ") + space + ")"), "3, 0, 0, 0") << space;
        EXPECT_EQ(Call(std::string("object.getRotation(obj(4), ") + space + ")"), "3, -0, -0, -0") << space;
    }
}

// Builds a table of script calls with their direct equivalents, runs both on matching hierarchies,
// then checks the getters against the scripted transforms. A new transform function needs a row in
// this table to be covered.
TEST_F(ObjectPackage, EveryTransformRowBySpaceMatchesTheTransformCall) {
    // The rows act on the scripted child (object 1) or parent (object 0); `direct` does the same to the twin.
    struct Row {
        std::string sCall;
        // Receives the twin to change and object 5 as the source for the match rows. Rows that
        // need no source ignore the second argument.
        std::function<void(Transform& twin, const Transform& other)> oDirect;
    };
    const Vector3 v(0.5f, -1.5f, 2.5f);
    const Vector3 p(-3.0f, 1.0f, 2.0f);
    const Vector3 up(0.0f, 0.0f, 1.0f);
    const Quaternion r = Angles(15.0f, -25.0f, 35.0f);
    const Quaternion ypr = YawPitchRoll(15.0f, -25.0f, 35.0f);
    std::vector<Row> rows;
    for (int s = 0; s < 3; ++s) {
        const Space space = static_cast<Space>(s);
        const std::string k = std::to_string(s);
        // The lambdas capture by value because they run after the loop has ended, when its space
        // and index variables no longer exist.
        rows.push_back({"resetTranslation(H, " + k + ")", [=](Transform& t, const Transform&) {
                            t.SetTranslation(Vector3(), space);
                        }});
        // The value read from the other object depends on the space: its global position for 0,
        // its stored one for 1, and a zero vector for 2, which leaves the target where it is.
        rows.push_back({"matchTranslation(H, obj(5), " + k + ")", [=](Transform& t, const Transform& o) {
                            t.SetTranslation(s == 0 ? o.ComputeGlobalTranslation() : s == 1 ? o.translation
                                                                                           : Vector3(),
                                             space);
                        }});
        rows.push_back({"setTranslation(H, 0.5, -1.5, 2.5, " + k + ")",
                        [=](Transform& t, const Transform&) { t.SetTranslation(v, space); }});
        rows.push_back({"translate(H, 0.5, -1.5, 2.5, " + k + ")",
                        [=](Transform& t, const Transform&) { t.Translate(v, space); }});
        rows.push_back({"resetRotation(H, " + k + ")",
                        [=](Transform& t, const Transform&) { t.SetRotation(Quaternion(), space); }});
        rows.push_back({"matchRotation(H, obj(5), " + k + ")",
                        [=](Transform& t, const Transform& o) { t.SetRotation(o.GetRotation(space), space); }});
        rows.push_back({"setRotation(H, 15, -25, 35, " + k + ")",
                        [=](Transform& t, const Transform&) { t.SetRotation(r, space); }});
        rows.push_back({"setRotationYPR(H, 15, -25, 35, " + k + ")",
                        [=](Transform& t, const Transform&) { t.SetRotation(ypr, space); }});
        rows.push_back({"rotate(H, 15, -25, 35, " + k + ")",
                        [=](Transform& t, const Transform&) { t.Rotate(r, space); }});
        rows.push_back({"rotateYPR(H, 15, -25, 35, " + k + ")",
                        [=](Transform& t, const Transform&) { t.Rotate(ypr, space); }});
        rows.push_back({"rotateAround(H, -3, 1, 2, 15, -25, 35, " + k + ")",
                        [=](Transform& t, const Transform&) { t.RotateAround(p, r, space); }});
        // The expected result is the full RotateAround, the same as in the row above, so the final
        // 0.5 is expected to have no effect.
        rows.push_back({"rotateAroundTo(H, -3, 1, 2, 15, -25, 35, " + k + ", 0.5)",
                        [=](Transform& t, const Transform&) { t.RotateAround(p, r, space); }});
        // lookAt has no up argument and is compared against an up vector of +Y, while lookAtWithUp
        // passes its own, here +Z.
        rows.push_back({"lookAt(H, -3, 1, 2, " + k + ", 0.25)",
                        [=](Transform& t, const Transform&) { t.Target(p, Vector3(0, 1, 0), 0.25f, space); }});
        rows.push_back({"lookAtWithUp(H, -3, 1, 2, 0, 0, 1, " + k + ", 1)",
                        [=](Transform& t, const Transform&) { t.Target(p, up, 1.0f, space); }});
    }
    // Scale is written straight into the field, so both flags have to be raised by hand to match
    // what the script call leaves behind.
    rows.push_back({"setUniformScale(H, 2.5)", [=](Transform& t, const Transform&) {
                        t.scale = Vector3(2.5f, 2.5f, 2.5f);
                        t.flags |= Transform::kScaleSet | Transform::kDirty;
                    }});
    rows.push_back({"setScale(H, 0.5, -1.5, 2.5)", [=](Transform& t, const Transform&) {
                        t.scale = v;
                        t.flags |= Transform::kScaleSet | Transform::kDirty;
                    }});

    // Target 0 exercises an object without a parent and target 1 one under a turned, unevenly
    // scaled parent, where the three spaces really differ.
    for (int target = 0; target < 2; ++target) {
        for (const Row& row : rows) {
            // Without this, each row would start from the pose left by the one before, and one
            // mismatch would spread to the rows after it.
            Reset();
            std::string call = "object." + row.sCall;
            call.replace(call.find("(H") + 1, 1, "obj(" + std::to_string(target) + ")");
            Run(call);
            row.oDirect(Scripted(target + 2), Scripted(5));
            const std::string where = call;
            ExpectSameTransform(Scripted(target), Scripted(target + 2), where);
            // Equal numbers are not enough: a call that forgot to mark the transform as changed
            // would pass the value checks and fail here.
            EXPECT_EQ(Scripted(target).flags, Scripted(target + 2).flags) << where;
        }
    }

    // Reads, by space, against the transform's own answers; space 3 reads as local space.
    Reset();
    for (int target = 0; target < 2; ++target) {
        const Transform& t = Scripted(target);
        const std::string h = "obj(" + std::to_string(target) + "), ";
        for (int s = 0; s < 4; ++s) {
            const Space space = static_cast<Space>(s);
            const std::string k = std::to_string(s) + ")";
            const Vector3 translation = s == 0 ? t.ComputeGlobalTranslation() : s == 1 ? t.translation : Vector3();
            EXPECT_EQ(Call("object.getTranslation(" + h + k), "3, " + Text(translation)) << h << k;
            EXPECT_EQ(Call("object.getRotation(" + h + k), "3, " + Text(ScriptAngles(t.GetRotation(space)))) << h << k;
            // The direction is the negated Z axis brought to unit length. The axis getters are
            // compared with the raw axes, without normalizing.
            EXPECT_EQ(Call("object.getDirection(" + h + k), "3, " + Text(-t.GetZAxis(space).GetNormalized()))
                << h << k;
            EXPECT_EQ(Call("object.getXAxis(" + h + k), "3, " + Text(t.GetXAxis(space))) << h << k;
            EXPECT_EQ(Call("object.getYAxis(" + h + k), "3, " + Text(t.GetYAxis(space))) << h << k;
            EXPECT_EQ(Call("object.getZAxis(" + h + k), "3, " + Text(t.GetZAxis(space))) << h << k;
        }
        EXPECT_EQ(Call("object.getScale(obj(" + std::to_string(target) + "))"), "3, " + Text(t.scale));
    }
    // The child's parent-space values are the stored ones, its global ones go through the parent.
    EXPECT_EQ(Call("object.getTranslation(obj(1), object.kParentSpace)"), "3, 4, 5, -6");
    // Guards the test setup too: if the parent did nothing, global and parent space would agree
    // and the rows above could not tell them apart.
    EXPECT_NE(Call("object.getTranslation(obj(1), object.kGlobalSpace)"), "3, 4, 5, -6");
    EXPECT_EQ(Call("object.getTranslation(obj(1), object.kLocalSpace)"), "3, 0, 0, 0");
    EXPECT_EQ(Call("object.getXAxis(obj(1), object.kLocalSpace)"), "3, 1, 0, 0");
    // Resets in local space move and turn nothing.
    const Transform before = Scripted(1);
    Run("object.resetTranslation(obj(1), object.kLocalSpace) object.resetRotation(obj(1), object.kLocalSpace)");
    ExpectSameTransform(Scripted(1), before, "local resets");
    // An unturned object faces -Z.
    EXPECT_EQ(Call("object.getDirection(obj(4), object.kGlobalSpace)"), "3, -0, -0, -1");
}

// Covers the functions that go part of the way to a target: how the factor is limited, where the
// motion starts, and which weights blend rotations.
TEST_F(ObjectPackage, ApproachClampsItsFactorAndStartsFromTheGlobalValue) {
    Transform& root = Scripted(4);
    struct Row {
        const char* pFactor;
        Vector3 oExpected;
    };
    // Reset puts object 4 at the origin, so the expected position is the factor times the target:
    // 0.25 of (10, -4, 2) is (2.5, -1, 0.5). The factor is inserted as Lua source, which lets "0 /
    // 0" produce a NaN inside the script.
    const Row kRows[] = {
        {"-1", Vector3(0.0f, 0.0f, 0.0f)},   // acts as 0
        {"0 / 0", Vector3(0.0f, 0.0f, 0.0f)}, // NaN acts as 0
        {"0.25", Vector3(2.5f, -1.0f, 0.5f)},
        {"1", Vector3(10.0f, -4.0f, 2.0f)},
        {"2", Vector3(10.0f, -4.0f, 2.0f)},  // lands exactly on the target
    };
    for (const Row& row : kRows) {
        Reset();
        Run(std::string("object.translateTo(obj(4), 10, -4, 2, object.kGlobalSpace, ") + row.pFactor + ")");
        EXPECT_EQ(Text(root.translation), Text(row.oExpected)) << row.pFactor;
    }

    // The current value is read globally whatever the space: factor 0 in parent space stores the child's global
    // position as its parent-space translation.
    Reset();
    // Taken before the script, which overwrites the child's translation. With factor 0 the target
    // has no weight, so what gets stored is purely the starting value.
    const Vector3 global = Scripted(1).ComputeGlobalTranslation();
    Run("object.translateTo(obj(1), 0, 0, 0, object.kParentSpace, 0)");
    EXPECT_EQ(Text(Scripted(1).translation), Text(global));
    Reset();
    const Quaternion globalRotation = Scripted(1).GetRotation(kGlobalSpace);
    Run("object.rotateTo(obj(1), 0, 0, 0, object.kParentSpace, 0)");
    EXPECT_EQ(Scripted(1).rotation, globalRotation);

    // At its target the linear weights apply: 0.7 R + 0.3 R.
    Reset();
    const Quaternion r = Angles(10.0f, 20.0f, 30.0f);
    root.rotation = r;
    Run("object.rotateTo(obj(4), 10, 20, 30, object.kGlobalSpace, 0.3)");
    // The weighted sum is written out instead of comparing with r, because 0.7 x + 0.3 x can
    // differ from x in the last bit and the comparison is exact.
    EXPECT_EQ(root.rotation, Quaternion(0.7f * r.x + 0.3f * r.x, 0.7f * r.y + 0.3f * r.y, 0.7f * r.z + 0.3f * r.z,
                                        0.7f * r.w + 0.3f * r.w));
    // Elsewhere the spherical weights, as Quaternion::Slerp gives them; factor 2 lands on the target.
    Reset();
    Run("object.rotateToYPR(obj(4), 90, 0, 0, object.kGlobalSpace, 0.5)");
    EXPECT_EQ(root.rotation, Quaternion::Slerp(Quaternion(), YawPitchRoll(90.0f, 0.0f, 0.0f), 0.5f));
    // Half of 90 degrees is 45, and a quaternion holds the sine of half its angle, so y is the
    // sine of 22.5 degrees, about 0.3827.
    EXPECT_NEAR(root.rotation.y, std::sin(Math::kPi / 8.0f), 1e-6f) << "half of a quarter turn about Y";
    Reset();
    Run("object.rotateTo(obj(4), 10, 20, 30, object.kGlobalSpace, 2)");
    EXPECT_EQ(root.rotation, r);

    // lookAt and lookAtWithUp turn the direction toward the point.
    Reset();
    // From (1, 1, 1) to (4, 5, 1) the offset is (3, 4, 0) with length 5, which gives the direction
    // (0.6, 0.8, 0) checked below.
    root.translation = Vector3(1.0f, 1.0f, 1.0f);
    Run("object.lookAt(obj(4), 4, 5, 1, object.kGlobalSpace, 1)");
    root.Update();
    Vector3 direction = -root.GetZAxis(kGlobalSpace);
    EXPECT_NEAR(direction.x, 0.6f, 1e-6f);
    EXPECT_NEAR(direction.y, 0.8f, 1e-6f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-6f);
    // The point lies straight along +Z from the object, and the up vector +X is at a right angle
    // to that, so the Y axis can line up with it completely.
    Run("object.lookAtWithUp(obj(4), 1, 1, 6, 1, 0, 0, object.kGlobalSpace, 1)");
    direction = -root.GetZAxis(kGlobalSpace);
    const Vector3 yAxis = root.GetYAxis(kGlobalSpace);
    EXPECT_NEAR(direction.z, 1.0f, 1e-6f);
    EXPECT_NEAR(yAxis.x, 1.0f, 1e-6f) << "Y toward the up vector";
}

// Checks vector and point conversion over pairs of spaces, including numbers that name no space,
// then the argument positions of the two deprecated interpolations.
TEST_F(ObjectPackage, ConversionsFollowTheSpacePairsAndDeprecatedRowsReadTheirPositions) {
    Reset();
    const Transform& child = Scripted(1);
    const Transform& parent = Scripted(0);
    const Vector3 v(0.5f, -1.5f, 2.5f);
    // The conversion of each pair, with `withTranslationAndScale` for points.
    const auto convert = [&](int from, int to, bool point) {
        Vector3 r = v;
        // Equal spaces and numbers outside 0 to 2 return the input unchanged, so a pair such as -1
        // to 5 expects 0.5, -1.5, 2.5 back.
        if (from == to || from > 2 || to > 2 || from < 0 || to < 0) return r;
        if (from == 0 && to == 1) child.GlobalToParent(r, point, true, point, true);
        if (from == 0 && to == 2) child.GlobalToLocal(r, point, true, point, true);
        // The child's parent space is the local space of the parent object, so this pair goes
        // through the parent's transform and not the child's.
        if (from == 1 && to == 0) parent.LocalToGlobal(r, point, true, point, true);
        if (from == 1 && to == 2) child.ParentToLocal(r, point, true, point, true);
        if (from == 2 && to == 0) child.LocalToGlobal(r, point, true, point, true);
        if (from == 2 && to == 1) child.LocalToParent(r, point, true, point, true);
        return r;
    };
    // Values 3, -1 and 5 are not valid spaces. They are mixed with valid ones on the other side,
    // so a check of only one of the two arguments would be caught.
    for (int from : {0, 1, 2, 3, -1}) {
        for (int to : {0, 1, 2, 5}) {
            const std::string pair = std::to_string(from) + ", " + std::to_string(to) + ")";
            EXPECT_EQ(Call("object.transformVector(obj(1), 0.5, -1.5, 2.5, " + pair), "3, " + Text(convert(from, to, false)))
                << pair;
            EXPECT_EQ(Call("object.transformPoint(obj(1), 0.5, -1.5, 2.5, " + pair), "3, " + Text(convert(from, to, true)))
                << pair;
        }
    }
    // Parent to global of an object without a parent gives the input back.
    EXPECT_EQ(Call("object.transformPoint(obj(5), 0.5, -1.5, 2.5, 1, 0)"), "3, 0.5, -1.5, 2.5");
    EXPECT_NE(Call("object.transformVector(obj(1), 0.5, -1.5, 2.5, 2, 0)"),
              Call("object.transformPoint(obj(1), 0.5, -1.5, 2.5, 2, 0)"))
        << "a vector is not moved";

    // Deprecated interpolations: 2 to 4 and 6 to 8, 5 read and ignored, then the space and the factor.
    Reset();
    // The 1e30 sits in the ignored fifth position and would swamp the result if it were read as a
    // coordinate. A quarter of the way from (1, 2, 3) to (5, 6, 7) adds 1 to each, giving (2, 3,
    // 4).
    Run("object.interpolateTranslation(obj(1), 1, 2, 3, 1e30, 5, 6, 7, object.kParentSpace, 0.25)");
    EXPECT_EQ(Text(Scripted(1).translation), Text(Vector3(2.0f, 3.0f, 4.0f)));
    // At factor 0 the result is the first position given in the call, not the object's current
    // one, which the line above left at (2, 3, 4).
    Run("object.interpolateTranslation(obj(1), 1, 2, 3, 0, 5, 6, 7, object.kParentSpace, -3)");
    EXPECT_EQ(Text(Scripted(1).translation), Text(Vector3(1.0f, 2.0f, 3.0f))) << "factor held to 0";
    Run("object.interpolateRotation(obj(1), 10, 0, 0, 1e30, 0, 50, 0, object.kGlobalSpace, 0.5)");
    // Object 3 still has the starting pose under a parent equal to the child's, so setting the
    // global rotation on a copy of it gives the matching stored rotation. Translations have
    // drifted apart by now, so rotation alone is compared.
    Transform twin = Scripted(3);
    twin.SetRotation(Quaternion::Slerp(Angles(10.0f, 0.0f, 0.0f), Angles(0.0f, 50.0f, 0.0f), 0.5f), kGlobalSpace);
    EXPECT_EQ(Scripted(1).rotation, twin.rotation);
}

// Sweep returns a list of findings, so a failure prints the entries themselves rather than a bare
// true or false.
TEST_F(ObjectPackage, TheSweepFindsNoBrokenRule) { EXPECT_THAT(oHarness.Sweep(), IsEmpty()); }

}  // namespace
