/*
 * Drives the sfx script package from Lua and checks what its calls leave in the C++ particle
 * emitters and polygon trails. The fixture puts four objects into the harness scene and lists them
 * where the Lua function obj(i) finds them. Run executes a script, Frames advances the effects of
 * obj(0), and Emitter and Trail then read the instances directly. The cases cover the package's
 * table of records, the bounds on factors, the conversion of points and rotations between spaces,
 * refused indices and handles, and how start, pause and stop act over time.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Sfx.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"

#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace SfxPackageTest {

// A frame of a tenth of a second is ten times the trail's 0.01 generation step, yet shorter than
// the eighth of a second between two births in the emitter test, so a single frame there need not
// bring a particle.
const float kFrame = 0.1f;

// The cast is unchecked, so the object must have been created with kTypeSfx. In this fixture that
// holds for obj(0) and obj(3), not for obj(1) or obj(2).
ObjectSfxAttributes& SfxOf(Object* object) {
    return *static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
}

// Returns whether two rotations turn alike (q and -q are the same turn).
::testing::AssertionResult SameTurn(const Quaternion& a, const Quaternion& b) {
    // For unit quaternions the dot product is the cosine of half the angle between them. The
    // tolerance of 1e-5 lets turns about half a degree apart pass, while no turn against a 90
    // degree turn gives about 0.707 and fails.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (std::fabs(std::fabs(dot) - 1.0f) < 1e-5f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") against ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

::testing::AssertionResult Near(const Vector3& a, const Vector3& b) {
    // Compares by distance because converted points carry rounding. A NaN coordinate makes the
    // comparison false and so fails.
    if ((a - b).GetLength() < 1e-4f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") against (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// The rotation a script's three angles in degrees stand for.
Quaternion Angles(float x, float y, float z) {
    // Minus pi / 180: degrees become radians with the sign turned round, so 90 is handed to
    // SetAngles as about -1.5708. Dropping the minus would make the expected rotations turn the
    // opposite way.
    const float k = -0.017453292f;
    Quaternion q;
    q.SetAngles(x * k, y * k, z * k);
    return q;
}

// In the harness scene: obj(0) an sfx object at (0, 10, 0) with two emitters and one trail, obj(1) a plain
// object, obj(2) a parent turned and unequally scaled, holding obj(3), an sfx object with one emitter and one trail.
class SfxPackage : public ::testing::Test {
protected:
    // Builds the system and the trail first, since the instances are created from them, then the
    // objects, their placements and finally the world transforms the scripts rely on.
    void SetUp() override {
        pSystem = ParticleTestSupport::QuietSystem(8);
        // The timing tests call Frames without having started anything, so the emitters have to
        // run by themselves. The same goes for the trail's flag below.
        pSystem->SetSystemUseAutoStart(true);
        GFXPolygonTrail::Create(pTrail);
        pTrail->SetUseAutoStart(true);
        // The trail test counts segments one by one and expects growth by exactly one, so it has
        // to stay under this limit of 8 between its stops.
        pTrail->SetSegmentMaxCount(8);
        pTrail->SetSegmentGenerationStep(0.01f);
        // No segment may die of age during a test: the trail test runs 11 frames, about 1.1
        // seconds, far below 100. Its counts therefore change through laying and stopping alone.
        pTrail->SetSegmentLifeTime(100.0f);

        // This is the list PushObject serves to Lua, held by reference: the position in it is the
        // i of obj(i).
        std::vector<Object*>& objects = ObjectPackageTest::Objects();
        // The list is filled before the first ASSERT that can end SetUp, because TearDown runs
        // even then and reads objects[3].
        objects = {ObjectTest::NewObject(Object::kTypeSfx), ObjectTest::NewObject(0), ObjectTest::NewObject(0),
                   ObjectTest::NewObject(Object::kTypeSfx)};
        for (Object* object : objects) ASSERT_TRUE(oHarness.pScene->AddObject(object, true));
        // The height of 10 is what tells the spaces apart later: the global point (0, 1, 0) is (0,
        // -9, 0) in this object's own space.
        objects[0]->oTransform.SetTranslation(Vector3(0, 10, 0), kGlobalSpace);
        for (int i = 0; i < 2; ++i) ASSERT_NE(nullptr, SfxOf(objects[0]).CreateParticleEmitter(pSystem));
        ASSERT_NE(nullptr, SfxOf(objects[0]).CreatePolygonTrail(pTrail));
        Transform& parent = objects[2]->oTransform;
        parent.SetTranslation(Vector3(3, -1, 2), kGlobalSpace);
        parent.SetRotation(Angles(20, 90, -10), kGlobalSpace);
        // The scale is written straight into the field, without a setter, so the next line has to
        // mark it as set and the transform as dirty by hand.
        parent.scale = Vector3(2, 0.5f, 3);
        parent.flags |= Transform::kScaleSet | Transform::kDirty;
        // The parent is linked before the child is placed, since the two calls after it give their
        // values in parent space.
        objects[3]->SetParent(objects[2], false);
        objects[3]->oTransform.SetTranslation(Vector3(1, 2, 3), kParentSpace);
        // The same 90 degrees about y that the rotation test passes with kSpace 1, so that there
        // the two cancel out exactly.
        objects[3]->oTransform.SetRotation(Angles(0, 90, 0), kParentSpace);
        ASSERT_NE(nullptr, SfxOf(objects[3]).CreateParticleEmitter(pSystem));
        ASSERT_NE(nullptr, SfxOf(objects[3]).CreatePolygonTrail(pTrail));
        // Brings the transforms up to date before a script converts anything. The parent, at 2,
        // comes before its child, at 3, so the child is computed from a finished parent.
        for (Object* object : objects) object->Update(true);
        lua_register(oHarness.State(), "obj", ObjectPackageTest::PushObject);
    }
    void TearDown() override {
        std::vector<Object*>& objects = ObjectPackageTest::Objects();
        // The loop below releases the parent, at 2, before the child, at 3, so the link between
        // them is cut first.
        objects[3]->SetParent(nullptr, false);
        for (Object* object : objects) object->Release();
        // The list outlives the fixture. Left filled, it would keep pointers to released objects
        // that obj(i) could still hand out.
        objects.clear();
        // The fixture's own references to the system and the trail go last, after the objects
        // whose instances were made from them.
        pSystem->Release();
        pTrail->Release();
    }
    // Runs the text on the object's AI and returns what it probed, one line per probe call.
    std::vector<std::string> Run(const std::string& text) {
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form. A script that fails is reported with its text and the test goes on.
        EXPECT_TRUE(oHarness.RunOnObject(text)) << text;
        return oHarness.TakeProbes();
    }
    Object* Obj(int i) const { return ObjectPackageTest::Objects()[i]; }
    // Looks the instance up anew on each call and dereferences it unchecked, so the object needs
    // sfx attributes and the index must be below its emitter count.
    GFXParticleSystemInstance& Emitter(int object, u32 index) const {
        return *SfxOf(Obj(object)).GetParticleEmitterAt(index);
    }
    GFXPolygonTrailInstance& Trail(int object) const { return *SfxOf(Obj(object)).GetPolygonTrailAt(0); }
    // Runs the sfx block of obj(0) for `count` frames.
    void Frames(int count) {
        // Calls the sfx attributes directly instead of updating the scene, so the effects of
        // obj(3) do not advance and no object moves.
        for (int i = 0; i < count; ++i) SfxOf(Obj(0)).OnObjectRunOneFrame(kFrame);
    }

    ScriptAPITest::Harness oHarness;
    GFXParticleSystem* pSystem = nullptr;
    GFXPolygonTrail* pTrail = nullptr;
};

// Holds the package's table to its exact content and order. Adding, moving or renaming a row in
// the package means changing the rows here as well.
TEST_F(SfxPackage, RecordsInTheirOrder) {
    // The last row names the same function as startParticleEmitterAt: play is a second name for
    // start. The two rows before it are the forms of translation and rotation without a kSpace
    // argument.
    const struct {
        const char* pName;
        ScriptAPIFunction pFunction;
        const char* pReturns;
        const char* pArguments;
    } rows[] = {
        {"getParticleEmitterCount", AIScriptAPI_sfx_getParticleEmitterCount, "nCount", "hObject"},
        {"startParticleEmitterAt", AIScriptAPI_sfx_startParticleEmitterAt, "", "hObject, nIndex"},
        {"startAllParticleEmitters", AIScriptAPI_sfx_startAllParticleEmitters, "", "hObject"},
        {"stopParticleEmitterAt", AIScriptAPI_sfx_stopParticleEmitterAt, "", "hObject, nIndex"},
        {"stopAllParticleEmitters", AIScriptAPI_sfx_stopAllParticleEmitters, "", "hObject"},
        {"pauseParticleEmitterAt", AIScriptAPI_sfx_pauseParticleEmitterAt, "", "hObject, nIndex"},
        {"pauseAllParticleEmitters", AIScriptAPI_sfx_pauseAllParticleEmitters, "", "hObject"},
        {"setParticleEmitterTranslationAt", AIScriptAPI_sfx_setParticleEmitterTranslationAt, "",
         "hObject, nIndex, x, y, z, kSpace"},
        {"setParticleEmitterRotationAt", AIScriptAPI_sfx_setParticleEmitterRotationAt, "",
         "hObject, nIndex, x, y, z, kSpace"},
        {"setParticleEmitterUniformScaleAt", AIScriptAPI_sfx_setParticleEmitterUniformScaleAt, "",
         "hObject, nIndex, nScale"},
        {"setParticleEmitterGenerationRateAt", AIScriptAPI_sfx_setParticleEmitterGenerationRateAt, "",
         "hObject, nIndex, nRate"},
        {"setParticleEmitterLifeTimeFactorAt", AIScriptAPI_sfx_setParticleEmitterLifeTimeFactorAt, "",
         "hObject, nIndex, nFactor"},
        {"getTrailCount", AIScriptAPI_sfx_getTrailCount, "nCount", "hObject"},
        {"setTrailAnchor0At", AIScriptAPI_sfx_setTrailAnchor0At, "", "hObject, nIndex, x, y, z, kSpace"},
        {"setTrailAnchor1At", AIScriptAPI_sfx_setTrailAnchor1At, "", "hObject, nIndex, x, y, z, kSpace"},
        {"startTrailAt", AIScriptAPI_sfx_startTrailAt, "", "hObject, nIndex"},
        {"pauseTrailAt", AIScriptAPI_sfx_pauseTrailAt, "", "hObject, nIndex"},
        {"stopTrailAt", AIScriptAPI_sfx_stopTrailAt, "", "hObject, nIndex"},
        {"startAllTrails", AIScriptAPI_sfx_startAllTrails, "", "hObject"},
        {"pauseAllTrails", AIScriptAPI_sfx_pauseAllTrails, "", "hObject"},
        {"stopAllTrails", AIScriptAPI_sfx_stopAllTrails, "", "hObject"},
        {"setParticleEmitterPositionAt", AIScriptAPI_sfx_setParticleEmitterPositionAt, "", "hObject, nIndex, x, y, z"},
        {"setParticleEmitterOrientationAt", AIScriptAPI_sfx_setParticleEmitterOrientationAt, "",
         "hObject, nIndex, x, y, z"},
        {"playParticleEmitterAt", AIScriptAPI_sfx_startParticleEmitterAt, "", "hObject, nIndex"},
    };
    EXPECT_STREQ("sfx", oAIScriptAPI_Sfx.GetName());
    // Fatal, because the loop below dereferences 24 records and must not run on a shorter table.
    ASSERT_EQ(24u, oAIScriptAPI_Sfx.GetFunctionsCount());
    EXPECT_EQ(0u, oAIScriptAPI_Sfx.GetConstantsCount());
    // The count leaves out the closing record, whose name is null, so with no constants at all
    // index 0 already is that record.
    EXPECT_EQ(nullptr, oAIScriptAPI_Sfx.GetConstantAt(0)->pName) << "only the closing record";
    for (u32 i = 0; i < 24; ++i) {
        const ScriptAPIFunctionDesc& record = *oAIScriptAPI_Sfx.GetFunctionAt(i);
        EXPECT_STREQ(rows[i].pName, record.pName);
        // Comparing the pointer as well as the name catches a row that is bound to its neighbour's
        // function.
        EXPECT_EQ(rows[i].pFunction, record.pFunction) << rows[i].pName;
        EXPECT_STREQ(rows[i].pReturns, record.pReturns) << rows[i].pName;
        EXPECT_STREQ(rows[i].pArguments, record.pArguments) << rows[i].pName;
        EXPECT_STREQ("", record.pHelp) << rows[i].pName;
        // Indices 21, 22 and 23 carry the flag: position, orientation and play.
        EXPECT_EQ(i >= 21 ? 1u : 0u, record.iFlag) << rows[i].pName << ": flag 1 on the last three only";
    }
    EXPECT_EQ(nullptr, oAIScriptAPI_Sfx.GetFunctionAt(24)->pName);
}

// Each factor has its own bounds. The generation rate is held to 0..1, so 3 gives 1 and -2 gives
// 0; the scale has a floor of 0 and no cap seen here; the life time factor has a floor of 0.0001.
// NaN ends at the floor for the rate and the life time, but passes through for the scale.
TEST_F(SfxPackage, FactorsAreBoundedAsTheyAreStored) {
    const float nan = std::nanf("");
    // The pointer to member names the field a call should write, which lets one loop serve three
    // different setters. In the scripts 0/0 is Lua's way to a NaN.
    const struct {
        const char* pCall;
        float GFXParticleSystemInstance::*pField;
        float fExpected;
    } cases[] = {
        {"setParticleEmitterGenerationRateAt(h, 1, 3)", &GFXParticleSystemInstance::fGenerationRateFactor, 1.0f},
        {"setParticleEmitterGenerationRateAt(h, 1, 0.25)", &GFXParticleSystemInstance::fGenerationRateFactor, 0.25f},
        {"setParticleEmitterGenerationRateAt(h, 1, -2)", &GFXParticleSystemInstance::fGenerationRateFactor, 0.0f},
        {"setParticleEmitterGenerationRateAt(h, 1, 0/0)", &GFXParticleSystemInstance::fGenerationRateFactor, 0.0f},
        {"setParticleEmitterUniformScaleAt(h, 1, -1)", &GFXParticleSystemInstance::fUniformScale, 0.0f},
        {"setParticleEmitterUniformScaleAt(h, 1, 0)", &GFXParticleSystemInstance::fUniformScale, 0.0f},
        {"setParticleEmitterUniformScaleAt(h, 1, 2.5)", &GFXParticleSystemInstance::fUniformScale, 2.5f},
        {"setParticleEmitterUniformScaleAt(h, 1, 0/0)", &GFXParticleSystemInstance::fUniformScale, nan},
        {"setParticleEmitterLifeTimeFactorAt(h, 1, 0)", &GFXParticleSystemInstance::fLifeTimeFactor, 0.0001f},
        {"setParticleEmitterLifeTimeFactorAt(h, 1, 0/0)", &GFXParticleSystemInstance::fLifeTimeFactor, 0.0001f},
        {"setParticleEmitterLifeTimeFactorAt(h, 1, -5)", &GFXParticleSystemInstance::fLifeTimeFactor, 0.0001f},
        {"setParticleEmitterLifeTimeFactorAt(h, 1, 4)", &GFXParticleSystemInstance::fLifeTimeFactor, 4.0f},
    };
    for (const auto& c : cases) {
        // 0.5 is not the expected result of any case, so a call that stores nothing is noticed.
        Emitter(0, 1).*c.pField = 0.5f;
        Run(std::string("local h = obj(0) sfx.") + c.pCall);
        const float stored = Emitter(0, 1).*c.pField;
        // A NaN is unequal to itself, so it needs its own test instead of EXPECT_EQ.
        if (std::isnan(c.fExpected)) EXPECT_TRUE(std::isnan(stored)) << c.pCall << ": a NaN scale passes";
        else EXPECT_EQ(c.fExpected, stored) << c.pCall;
        EXPECT_EQ(1.0f, Emitter(0, 0).*c.pField) << c.pCall << ": the other emitter keeps its default";
    }
}

// kSpace 0 is global, 1 is the parent's space, and other values such as 2, 7 and -1 leave the
// point as it is. Without a parent 0 and 1 agree: (0, 1, 0) less the object's (0, 10, 0) gives (0,
// -9, 0). The position row takes no kSpace, so its extra 0 changes nothing, and the string '5'
// counts as a number.
TEST_F(SfxPackage, PointsComeIntoTheObjectsSpace) {
    const struct {
        const char* pCall;
        Vector3 oExpected;
    } cases[] = {
        {"setParticleEmitterTranslationAt(h, 0, 0, 1, 0, 0)", Vector3(0, -9, 0)},
        {"setParticleEmitterTranslationAt(h, 0, 0, 1, 0, 1)", Vector3(0, -9, 0)},
        {"setParticleEmitterTranslationAt(h, 0, 0, 1, 0, 2)", Vector3(0, 1, 0)},
        {"setParticleEmitterTranslationAt(h, 0, 0, 1, 0, 7)", Vector3(0, 1, 0)},
        {"setParticleEmitterTranslationAt(h, 0, 0, 1, 0, -1)", Vector3(0, 1, 0)},
        {"setParticleEmitterPositionAt(h, 0, 0, 1, 0, 0)", Vector3(0, 1, 0)},
        {"setParticleEmitterPositionAt(h, 0, 4, '5', 6)", Vector3(4, 5, 6)},
        {"setTrailAnchor0At(h, 0, 1, 2, 3, 0)", Vector3(1, -8, 3)},
        {"setTrailAnchor1At(h, 0, 1, 2, 3, 2)", Vector3(1, 2, 3)},
    };
    for (const auto& c : cases) {
        Run(std::string("local h = obj(0) sfx.") + c.pCall);
        // Picks the field to read from the name of the row called: one of the two anchors,
        // otherwise the first emitter's translation.
        const Vector3& stored = std::strstr(c.pCall, "Anchor0")   ? Trail(0).oAnchor0
                                : std::strstr(c.pCall, "Anchor1") ? Trail(0).oAnchor1
                                                                  : Emitter(0, 0).oTranslation;
        // Exact equality is fair here, since obj(0) is only moved, by whole numbers, and nothing
        // gets rounded.
        EXPECT_EQ(c.oExpected, stored) << c.pCall;
    }
    EXPECT_EQ(Vector3(), Emitter(0, 1).oTranslation) << "the other emitter stays";

    // Under a turned, unequally scaled parent a global point goes through the whole chain: placed back, it is
    // where the script put it; a parent point goes through the object's own placement only.
    Run("local h = obj(3) sfx.setParticleEmitterTranslationAt(h, 0, 5, -2, 7, 0) "
        "sfx.setTrailAnchor0At(h, 0, 5, -2, 7, 0) sfx.setTrailAnchor1At(h, 0, 5, -2, 7, 1)");
    const Transform& transform = Obj(3)->oTransform;
    Vector3 back = Emitter(3, 0).oTranslation;
    // Converts in place, which is why `back` is a copy. Going back and comparing with the script's
    // point avoids working out by hand what the turned, scaled parent does to it.
    transform.LocalToGlobal(back, true, true, true, true);
    EXPECT_TRUE(Near(Vector3(5, -2, 7), back));
    // Equal to the last bit: for the same point and space, the emitter row and the anchor row must
    // convert alike.
    EXPECT_EQ(Emitter(3, 0).oTranslation, Trail(3).oAnchor0);
    back = Trail(3).oAnchor1;
    transform.LocalToParent(back, true, true, true, true);
    EXPECT_TRUE(Near(Vector3(5, -2, 7), back));
}

// The object's rotation is taken off the one given, by multiplying with its inverse on the right.
// The calls build on each other, as obj(0) keeps its 90 degree turn through the first half of the
// test.
TEST_F(SfxPackage, RotationsComeIntoTheObjectsSpace) {
    // An unparented object turned by the same angles: nothing is left in its own space.
    Run("local h = obj(0) object.setRotation(h, 0, 90, 0, object.kGlobalSpace) "
        "sfx.setParticleEmitterRotationAt(h, 0, 0, 90, 0, 0) sfx.setParticleEmitterRotationAt(h, 1, 0, 90, 0, 2)");
    EXPECT_TRUE(SameTurn(Quaternion(), Emitter(0, 0).oOrientation));
    EXPECT_TRUE(SameTurn(Angles(0, 90, 0), Emitter(0, 1).oOrientation)) << "kSpace 2 keeps the angles' rotation";
    // Guards the line before it: a SameTurn that accepted everything would be caught here.
    EXPECT_FALSE(SameTurn(Quaternion(), Emitter(0, 1).oOrientation));
    Run("local h = obj(0) sfx.setParticleEmitterRotationAt(h, 0, 30, 0, 0, 1) "
        "sfx.setParticleEmitterOrientationAt(h, 1, 10, 20, 30, 0)");
    // kSpace 1 on an object without a parent takes off the object's own turn. The order of the
    // product matters, since turns about x and y do not commute.
    EXPECT_TRUE(SameTurn(Angles(30, 0, 0) * Angles(0, 90, 0).GetFlipped(), Emitter(0, 0).oOrientation));
    EXPECT_TRUE(SameTurn(Angles(10, 20, 30), Emitter(0, 1).oOrientation)) << "no kSpace: the fifth argument is ignored";

    // Under a parent: kSpace 1 takes off the object's own rotation only, kSpace 0 the parent's as well.
    Run("local h = obj(3) sfx.setParticleEmitterRotationAt(h, 0, 0, 90, 0, 1)");
    // The child's own turn in its parent is these same 90 degrees about y, so nothing remains.
    EXPECT_TRUE(SameTurn(Quaternion(), Emitter(3, 0).oOrientation));
    Run("local h = obj(3) sfx.setParticleEmitterRotationAt(h, 0, 0, 90, 0, 0)");
    // The same angles in global space leave a rest, because the parent's turn of (20, 90, -10) is
    // taken off too.
    EXPECT_FALSE(SameTurn(Quaternion(), Emitter(3, 0).oOrientation));
    Quaternion global = Emitter(3, 0).oOrientation;
    Obj(3)->oTransform.LocalToGlobal(global);
    EXPECT_TRUE(SameTurn(Angles(0, 90, 0), global)) << "placed back, the rotation is the global one given";
}

TEST_F(SfxPackage, FailuresChangeNothingAndCountZero) {
    // Every row that takes an index, given one past the count (2 emitters, 1 trail) or -1: nothing moves. An index
    // exactly one past the last has a case of its own, where a bound off by one reaches a live instance.
    Run("local h = obj(0) sfx.stopAllTrails(h) sfx.pauseAllParticleEmitters(h)");
    // Recorded after the script has paused the emitters and stopped the trail, so a start that got
    // through with a bad index would change the state.
    const u32 emitterState = Emitter(0, 0).GetState();
    const u32 trailState = Trail(0).GetState();
    const char* const calls[] = {
        "startParticleEmitterAt(h, n)",  "playParticleEmitterAt(h, n)",
        "stopParticleEmitterAt(h, n)",   "pauseParticleEmitterAt(h, n)",
        "setParticleEmitterTranslationAt(h, n, 1, 2, 3, 2)",
        "setParticleEmitterRotationAt(h, n, 10, 20, 30, 2)",
        "setParticleEmitterUniformScaleAt(h, n, 3)",
        "setParticleEmitterGenerationRateAt(h, n, 0.5)",
        "setParticleEmitterLifeTimeFactorAt(h, n, 2)",
        "setParticleEmitterPositionAt(h, n, 1, 2, 3)",
        "setParticleEmitterOrientationAt(h, n, 10, 20, 30)",
    };
    // Kept apart from the emitter calls because obj(0) has one trail but two emitters, so the
    // first index that is too high differs.
    const char* const trailCalls[] = {"setTrailAnchor0At(h, n, 1, 2, 3, 2)", "setTrailAnchor1At(h, n, 1, 2, 3, 2)",
                                      "startTrailAt(h, n)", "pauseTrailAt(h, n)", "stopTrailAt(h, n)"};
    // 4294967296 is 2 to the power 32: cut to 32 bits it would become 0, a valid index. -1 would
    // become the largest unsigned value.
    for (const char* index : {"3", "-1", "4294967296"}) {
        for (const char* call : calls) Run(std::string("local h, n = obj(0), ") + index + " sfx." + call);
        // For trails the index "3" is swapped for "2", which is one past the count of 1; the other
        // two are used unchanged.
        for (const char* call : trailCalls) Run(std::string("local h, n = obj(0), ") + (index[0] == '3' ? "2" : index) +
                                                " sfx." + call);
    }
    // Both emitters are checked against their defaults, since a wrapped index could land on
    // either.
    for (u32 i = 0; i < 2; ++i) {
        const GFXParticleSystemInstance& emitter = Emitter(0, i);
        EXPECT_EQ(Vector3(), emitter.oTranslation) << i;
        EXPECT_TRUE(SameTurn(Quaternion(), emitter.oOrientation)) << i;
        EXPECT_EQ(1.0f, emitter.fUniformScale) << i;
        EXPECT_EQ(1.0f, emitter.fGenerationRateFactor) << i;
        EXPECT_EQ(1.0f, emitter.fLifeTimeFactor) << i;
        EXPECT_EQ(emitterState, emitter.GetState()) << i;
    }
    EXPECT_EQ(Vector3(0, 0, 0), Trail(0).oAnchor0);
    // An untouched trail starts with its anchors one unit apart on z, not both at the origin.
    EXPECT_EQ(Vector3(0, 0, -1), Trail(0).oAnchor1);
    EXPECT_EQ(trailState, Trail(0).GetState());

    // Counters: the object's counts, and 0 for nothing, a number, a table, an object without sfx and a scene
    // handle (a handle of another kind).
    EXPECT_EQ(std::vector<std::string>({"2, 1", "0, 0, 0, 0", "0, 0, 0, 0"}),
              Run("probe(sfx.getParticleEmitterCount(obj(0)), sfx.getTrailCount(obj(0))) "
                  "probe(sfx.getParticleEmitterCount(), sfx.getParticleEmitterCount(7), "
                  "sfx.getParticleEmitterCount({}), sfx.getParticleEmitterCount(obj(1))) "
                  "probe(sfx.getTrailCount(nil), sfx.getTrailCount('x'), sfx.getTrailCount(obj(1)), "
                  "sfx.getTrailCount(object.getScene(obj(0))))"));
    // The whole rows on a scene handle and on an object without sfx: nothing, and no error.
    Run("local s, o = object.getScene(obj(0)), obj(1) for _, h in ipairs({s, o}) do "
        "sfx.startAllParticleEmitters(h) sfx.stopAllTrails(h) sfx.setTrailAnchor0At(h, 0, 1, 1, 1, 0) end");
    EXPECT_EQ(emitterState, Emitter(0, 0).GetState());
    EXPECT_TRUE(oHarness.Sweep().empty());
}

TEST_F(SfxPackage, AnIndexOnePastTheLastIsRefusedLikeAnyBadIndex) {
    // A list that lost its first element keeps, one past its last slot, the pointer that moved down: an index
    // taken one too far reaches that live instance and shows here, rather than in stray memory.
    ObjectSfxAttributes& sfx = SfxOf(Obj(0));
    // The fixture's single trail is not enough: one has to be left after the first is destroyed.
    // Likewise a third emitter leaves two.
    ASSERT_NE(nullptr, sfx.CreatePolygonTrail(pTrail));
    ASSERT_NE(nullptr, sfx.CreateParticleEmitter(pSystem));
    // With trails A, B the slots become B, B with a count of 1. With emitters A, B, C they become
    // B, C, C with a count of 2.
    sfx.DestroyPolygonTrailAt(0);
    sfx.DestroyParticleEmitterAt(0);
    ASSERT_EQ(1u, sfx.GetPolygonTrailCount());
    ASSERT_EQ(2u, sfx.GetParticleEmitterCount());
    // These two checks hold only while removal leaves the old pointer behind and the getters read
    // past the count. If either changes, the test stops here instead of passing without proving
    // anything.
    ASSERT_EQ(sfx.GetPolygonTrailAt(0), sfx.GetPolygonTrailAt(1)) << "the stale slot this test relies on";
    ASSERT_EQ(sfx.GetParticleEmitterAt(1), sfx.GetParticleEmitterAt(2)) << "the stale slot this test relies on";
    GFXPolygonTrailInstance& trail = *sfx.GetPolygonTrailAt(0);
    GFXParticleSystemInstance& emitter = *sfx.GetParticleEmitterAt(1);
    // Nothing has been paused in this test, so a pause or stop that slips through sets the paused
    // bit and shows in the state.
    const u32 trailState = trail.GetState();
    const u32 emitterState = emitter.GetState();

    // Each index equals the count, 1 for trails and 2 for emitters, so a check written with <=
    // would let it through to the live instance.
    const char* const calls[] = {
        "startTrailAt(h, 1)", "pauseTrailAt(h, 1)", "stopTrailAt(h, 1)",
        "setTrailAnchor0At(h, 1, 1, 2, 3, 2)", "setTrailAnchor1At(h, 1, 1, 2, 3, 2)",
        "stopParticleEmitterAt(h, 2)", "pauseParticleEmitterAt(h, 2)",
        "setParticleEmitterTranslationAt(h, 2, 1, 2, 3, 2)", "setParticleEmitterUniformScaleAt(h, 2, 3)",
    };
    for (const char* call : calls) {
        Run(std::string("local h = obj(0) sfx.") + call);
        // Checked after every call, not once at the end, so that the message names the call that
        // got through.
        EXPECT_EQ(trailState, trail.GetState()) << call;
        EXPECT_EQ(Vector3(0, 0, 0), trail.oAnchor0) << call;
        EXPECT_EQ(Vector3(0, 0, -1), trail.oAnchor1) << call;
        EXPECT_EQ(emitterState, emitter.GetState()) << call;
        EXPECT_EQ(Vector3(), emitter.oTranslation) << call;
        EXPECT_EQ(1.0f, emitter.fUniformScale) << call;
    }
    EXPECT_TRUE(oHarness.Sweep().empty());
}

// Tells the three calls apart by the number of particles and their ages: pause keeps the
// particles, stop drops them, and a start after a stop begins with the first burst again.
TEST_F(SfxPackage, StopThenStartEmitsAfreshPauseThenStartGoesOn) {
    // Long-lived particles, all born at once and one more every eighth of a second.
    pSystem->SetParticleGenerationRate(1.0f);
    pSystem->SetParticleInitialyAlive(0.5f);
    Frames(1);
    GFXParticleSystemInstance& emitter = Emitter(0, 0);
    // Kept for the end of the test, where a fresh start must give this same number again.
    const u16 initial = emitter.GetParticleCount();
    ASSERT_GT(initial, 0u);
    Frames(3);
    const u16 before = emitter.GetParticleCount();
    ASSERT_GT(before, initial);
    // The age after four frames, copied as a value because the particle itself goes on ageing.
    const float oldest = emitter.GetParticles()[0].fAge;
    ASSERT_GT(oldest, 0.0f);

    // Paused: no birth, the live ones age on; started again, the same ones go on and new ones come.
    Run("sfx.pauseParticleEmitterAt(obj(0), 0)");
    Frames(3);
    EXPECT_EQ(before, emitter.GetParticleCount()) << "none born while paused";
    EXPECT_GT(emitter.GetParticles()[0].fAge, oldest) << "the live ones went on";
    Run("sfx.startParticleEmitterAt(obj(0), 0)");
    Frames(3);
    EXPECT_GT(emitter.GetParticleCount(), before);
    EXPECT_GT(emitter.GetParticles()[0].fAge, oldest) << "still the particles it had";

    // Stopped: the particles go at once and none comes while the emitter stays paused.
    Run("sfx.stopParticleEmitterAt(obj(0), 0)");
    // Read without a frame in between: the stop itself removes the particles, not the next update.
    EXPECT_EQ(0u, emitter.GetParticleCount());
    Frames(3);
    EXPECT_EQ(0u, emitter.GetParticleCount());
    EXPECT_TRUE(emitter.GetState() & GFXParticleSystemInstance::kStatePaused);
    Run("sfx.playParticleEmitterAt(obj(0), 0)");
    Frames(3);
    // Fatal, because with no particles the loop below would check nothing.
    ASSERT_GT(emitter.GetParticleCount(), 0u);
    for (u16 i = 0; i < emitter.GetParticleCount(); ++i)
        EXPECT_LT(emitter.GetParticles()[i].fAge, oldest) << "none of the old particles: " << i;

    // Stop then start in one go: the next frame starts afresh with the initially alive ones.
    Frames(3);
    // No frame runs between the two calls, so the start must not cancel the reset that the stop
    // asked for.
    Run("local h = obj(0) sfx.stopAllParticleEmitters(h) sfx.startAllParticleEmitters(h)");
    Frames(1);
    for (u32 e = 0; e < 2; ++e) {
        EXPECT_EQ(initial, Emitter(0, e).GetParticleCount()) << e;
        // Particles born in a frame still have age 0 at its end, so an age of exactly 0 shows that
        // the burst has just taken place.
        EXPECT_EQ(0.0f, Emitter(0, e).GetParticles()[0].fAge) << e;
    }
}

// A trail's stop clears it as an emitter's does, but its pause freezes what is there: the last
// segment stops following the anchors, and the next start lays a new one beside it.
TEST_F(SfxPackage, TrailsPauseFrozenAndStopEmpty) {
    GFXPolygonTrailInstance& trail = Trail(0);
    Frames(3);
    const u16 laid = trail.GetSegmentCount();
    ASSERT_GT(laid, 0u);
    // While running, the newest segment follows the anchors.
    Run("sfx.setTrailAnchor0At(obj(0), 0, 5, 0, 0, 2)");
    Frames(1);
    EXPECT_EQ(laid + 1, trail.GetSegmentCount());
    // Segments hold global points: the anchor (5, 0, 0) in the object's space plus its place at
    // (0, 10, 0).
    EXPECT_EQ(Vector3(5, 10, 0), trail.GetSegment(trail.GetSegmentCount() - 1).oPoint0);

    // Paused: the newest stays where it was and no segment is laid.
    Run("sfx.pauseTrailAt(obj(0), 0) sfx.setTrailAnchor0At(obj(0), 0, -5, 0, 0, 2)");
    // Read after the pause, so the test does not depend on whether pausing itself changes the
    // count.
    const u16 paused = trail.GetSegmentCount();
    const GFXPolygonTrailSegment& newest = trail.GetSegment(paused - 1);
    EXPECT_EQ(1u, newest.iFrozen);
    Frames(2);
    EXPECT_EQ(paused, trail.GetSegmentCount());
    // The anchor was moved to -5 after the pause, yet the frozen segment keeps x = 5.
    EXPECT_EQ(Vector3(5, 10, 0), trail.GetSegment(paused - 1).oPoint0);
    Run("sfx.startTrailAt(obj(0), 0)");
    Frames(1);
    EXPECT_EQ(paused + 1, trail.GetSegmentCount());
    // Index `paused` is the segment laid after the restart, and it is the one that takes the new
    // anchor.
    EXPECT_EQ(Vector3(-5, 10, 0), trail.GetSegment(paused).oPoint0);

    // Stopped: every segment goes, and none comes until started.
    Run("sfx.stopTrailAt(obj(0), 0)");
    EXPECT_EQ(0u, trail.GetSegmentCount());
    Frames(2);
    EXPECT_EQ(0u, trail.GetSegmentCount());
    Run("sfx.startAllTrails(obj(0))");
    Frames(2);
    EXPECT_GT(trail.GetSegmentCount(), 0u);
    Run("sfx.pauseAllTrails(obj(0))");
    EXPECT_TRUE(trail.GetState() & GFXPolygonTrailInstance::kStatePaused);
    EXPECT_FALSE(Trail(3).GetState() & GFXPolygonTrailInstance::kStatePaused) << "another object's trail";
}

}  // namespace SfxPackageTest
