/*
 * Drives the script package for rigid-body dynamics through a real Lua state and checks what it
 * returns, what it leaves in the object's controller and what ends up in the ODE body. The fixture
 * puts test objects in a shared list that scripts read through `obj(i)`; a call's results come
 * back as one text led by their count. Setters write to the controller and raise change bits, and
 * a scene frame then carries the settings to ODE, so tests that look at the ODE body or a built
 * joint run frames first. Later tests feed numbers that are not finite into the setters and check
 * that neither controller nor body takes them on.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Dynamics.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "EngineCore/HighLevel/API/ObjectPackageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ObjectPackageTest::Objects;
using ObjectPackageTest::PushObject;
using ::testing::IsEmpty;

namespace {

// obj(0): the harness's object, in its scene; obj(1): an object without dynamics, outside every scene.
class DynamicsPackage : public ::testing::Test {
protected:
    enum { kInScene = 0, kBare = 1 };

    // The order of the two pushes fixes the script indices: the harness's object becomes `obj(0)`
    // and the new one `obj(1)`. A test may push more objects behind them, and these get the next
    // indices.
    void SetUp() override {
        Objects().push_back(oHarness.pObject);
        Objects().push_back(ObjectTest::NewObject(0));
        lua_register(oHarness.State(), "obj", PushObject);
    }
    void TearDown() override {
        // Starts at 1 because the object at 0 belongs to the harness and was not created here.
        // Objects that a test appended are released too, so a test must push only objects whose
        // reference it gives up.
        for (size_t i = kBare; i < Objects().size(); ++i) Objects()[i]->Release();
        // The list is reached through a function and outlives the fixture, so entries left behind
        // would shift the indices of the next test.
        Objects().clear();
    }
    // Runs one call, after the Lua statements of `prelude`, and returns its results, led by their count.
    std::string Call(const std::string& call, const std::string& prelude = "") {
        // The leading count tells a returned nil from no result: a call that returns nil gives "1,
        // nil", and one that returns nothing gives "0". The prelude runs in the same chunk, so its
        // locals can be used in `call`.
        const std::string text = prelude + " local function p(...) probe(select('#', ...), ...) end p(" + call + ")";
        // EXPECT and not ASSERT, since the fatal form returns without a value and cannot be used
        // in a function that returns a string. The script's text is printed on failure.
        EXPECT_TRUE(oHarness.RunOnObject(text)) << text;
        const std::vector<std::string> probes = oHarness.TakeProbes();
        // Only the first probe is handed back, so a prelude must not probe on its own account.
        return probes.empty() ? "" : probes[0];
    }
    void Run(const std::string& text) { EXPECT_TRUE(oHarness.RunOnObject(text)) << text; }
    // Read anew at each use, because the pointer is null until a body or controller is created and
    // changes when a test destroys the controller.
    DYNController* Dyn() const { return oHarness.pObject->pDYNController; }
    // One scene frame of `seconds`.
    void Frame(float seconds) { oHarness.pScene->RunOneFrame(seconds); }

    // GoogleTest builds a new fixture for each test, so every test begins with its own scene and
    // an object without a controller.
    Harness oHarness;
};

// Checks the table itself by index, without running a function of the package. A row inserted or
// dropped in the middle shifts the later ones and shows up at the last index or in the alias
// pairs.
TEST_F(DynamicsPackage, RecordsConstantsAndAliases) {
    const AIScriptAPI_Dynamics& package = oAIScriptAPI_Dynamics;
    ASSERT_EQ(package.GetFunctionsCount(), 88u);
    ASSERT_EQ(package.GetConstantsCount(), 2u);
    EXPECT_STREQ(package.GetName(), "dynamics");
    EXPECT_STREQ(package.GetFunctionAt(0)->pName, "getBodyType");
    EXPECT_STREQ(package.GetFunctionAt(87)->pName, "addConstantTorque");
    // The flags are summed and not counted, so 10 stands for ten marked rows as long as a flag is
    // 0 or 1.
    u32 flagged = 0;
    u32 helped = 0;
    for (u32 i = 0; i < 88; ++i) {
        flagged += package.GetFunctionAt(i)->iFlag;
        helped += package.GetFunctionAt(i)->pHelp[0] != '\0';
    }
    EXPECT_EQ(flagged, 10u);
    EXPECT_EQ(helped, 3u);
    // Each pair names two rows that must hold the same function pointer; row 85, for instance,
    // must run the very function of row 21.
    const struct {
        u32 iAlias, iOriginal;
    } aliases[] = {{84, 23}, {85, 21}, {86, 24}, {87, 22}, {61, 63}, {62, 64}};
    for (const auto& a : aliases) {
        EXPECT_EQ(package.GetFunctionAt(a.iAlias)->pFunction, package.GetFunctionAt(a.iOriginal)->pFunction)
            << package.GetFunctionAt(a.iAlias)->pName;
    }
    // The first 2 is the number of values probed; the constants themselves are 1 for the sphere
    // and 2 for the box, the same numbers getBodyType answers with.
    EXPECT_EQ(Call("dynamics.kTypeSphere, dynamics.kTypeBox"), "2, 1, 2");
}

// Follows one object from no controller to a box body and then through the settings. No frame runs
// here, so the values and change bits seen are the ones the setters left.
TEST_F(DynamicsPackage, BodiesAndSettings) {
    EXPECT_EQ(Call("dynamics.getBodyType(obj(0))"), "1, nil") << "no controller yet";
    EXPECT_EQ(Call("dynamics.createSphereBody(obj(0), -2)"), "1, true");
    ASSERT_NE(Dyn(), nullptr);
    EXPECT_TRUE(oHarness.pObject->iStatusFlags & Object::kControllerDYN);
    EXPECT_EQ(Call("dynamics.getBodyType(obj(0))"), "1, 1");
    EXPECT_EQ(Dyn()->vBodySize.x, 2.0f) << "radius -2 gives 2";
    // The box replaces the sphere on the same object, and each negative edge is taken by its size:
    // 1, -2, 3 is stored as 1, 2, 3.
    EXPECT_EQ(Call("dynamics.createBoxBody(obj(0), 1, -2, 3)"), "1, true");
    EXPECT_EQ(Dyn()->vBodySize, Vector3(1, 2, 3));

    // Each row sets a value and reads it back in one script. Negative mass and softness read as 0,
    // NaN as a bounce threshold reads as 0, one linear damping value fills three axes, and of the
    // angular damping 1, -2, 3 only the negative axis becomes 0.
    const struct {
        const char* pSet;
        const char* pGet;
        const char* pResult;
    } rows[] = {
        {"dynamics.setMass(h, -5)", "dynamics.getMass(h)", "1, 0"},
        {"dynamics.setFriction(h, 0.5)", "dynamics.getFriction(h)", "1, 0.5"},
        {"dynamics.setSoftness(h, -1)", "dynamics.getSoftness(h)", "1, 0"},
        {"dynamics.setBounce(h, 0.25)", "dynamics.getBounce(h)", "1, 0.25"},
        {"dynamics.setBounceThreshold(h, 0/0)", "dynamics.getBounceThreshold(h)", "1, 0"},
        {"dynamics.setLinearDamping(h, 0.5)", "dynamics.getLinearDamping(h)", "3, 0.5, 0.5, 0.5"},
        {"dynamics.setAngularDampingEx(h, 1, -2, 3)", "dynamics.getAngularDamping(h)", "3, 1, 0, 3"},
        {"dynamics.setOffset(h, 1, 2, 3)", "dynamics.getOffset(h)", "3, 1, 2, 3"},
        {"dynamics.setCenterOfGravityOffset(h, 1, 2, 3)", "dynamics.getCenterOfGravityOffset(h)", "3, 0, 0, 0"},
        {"dynamics.setIdle(h, true)", "dynamics.isIdle(h)", "1, true"},
    };
    // The rows share one object, so their settings add up; the change bits checked at the end of
    // the test count on the mass and idle rows having run.
    for (const auto& row : rows) {
        EXPECT_EQ(Call(row.pGet, std::string("local h = obj(0) ") + row.pSet), row.pResult) << row.pSet;
    }
    // The minimum x of 5 lies above the maximum x of -5 on purpose, to show that the two corners
    // are neither swapped nor sorted.
    Run("local h = obj(0) dynamics.setGuardBox(h, 5, 1, 2, -5, 3, 4) dynamics.enableGravity(h, false) "
        "dynamics.enableDynamics(h, true) dynamics.setAutoIdleTime(h, -1)");
    EXPECT_EQ(Dyn()->vGuardBoxMin, Vector3(5, 1, 2)) << "bounds stored as given";
    EXPECT_EQ(Dyn()->vGuardBoxMax, Vector3(-5, 3, 4));
    // Masking with both flags and comparing with one checks two things at once: dynamics is
    // switched on and gravity is switched off.
    EXPECT_EQ(Dyn()->iBehaviourFlags & (DYNController::kGravityEnabled | DYNController::kDynamicsEnabled),
              DYNController::kDynamicsEnabled);
    EXPECT_EQ(Dyn()->fAutoIdleTime, -1.0f) << "stored unclamped";
    // The mass and idle bits come from the table rows, the other four from the script just above.
    // Masking before the comparison leaves out bits raised by other setters.
    const u32 raised = DYNController::kChangedGuardBox | DYNController::kChangedGravity |
                       DYNController::kChangedDynamics | DYNController::kChangedAutoIdleTime |
                       DYNController::kChangedMass | DYNController::kChangedIdle;
    EXPECT_EQ(Dyn()->iChangedBits & raised, raised);
}

// The controller's stored mass and the mass of the ODE body part ways here: the script reads 0
// while the body goes on with 4.
TEST_F(DynamicsPackage, ANegativeMassKeepsTheBodysMass) {
    Run("local h = obj(0) dynamics.createSphereBody(h, 1) dynamics.setMass(h, 4)");
    // The ODE body does not come with createSphereBody; it is there after a frame, so the mass of
    // 4 has to be stepped in before the negative one is tried.
    Frame(0.02f);
    ASSERT_NE(Dyn()->GetODEBody(), nullptr);
    Run("dynamics.setMass(obj(0), -5)");
    // Gives the controller a frame in which it could pass the changed mass on; without it the body
    // would trivially still weigh 4.
    Frame(0.02f);
    EXPECT_EQ(Call("dynamics.getMass(obj(0))"), "1, 0");
    dMass mass;
    dBodyGetMass(Dyn()->GetODEBody(), &mass);
    EXPECT_DOUBLE_EQ(mass.mass, 4.0);
}

TEST_F(DynamicsPackage, ForcesActForTheirFrameAndVelocitiesReadBack) {
    // With mass 1, no gravity and no damping, speed is simply force times simulated time, which
    // lets the test compute the expected value exactly.
    Run("local h = obj(0) dynamics.createSphereBody(h, 1) dynamics.setMass(h, 1) dynamics.enableDynamics(h, true) "
        "dynamics.enableGravity(h, false) dynamics.setLinearDamping(h, 0)");
    Frame(0.02f);
    ASSERT_NE(Dyn()->GetODEBody(), nullptr);
    Run("dynamics.addForce(obj(0), 1, 0, 0) dynamics.addConstantForce(obj(0), 1, 0, 0)");
    EXPECT_EQ(Dyn()->vConstantForce, Vector3(2, 0, 0)) << "the alias adds to the same force";
    // Must be read before the frame, which uses the leftover time up. The frame simulates whole
    // fixed steps only: were the step 0.01 with 0.005 left over, 0.025 would give 2 steps and a
    // speed of 2 * 2 * 0.01 = 0.04.
    const float accumulator = oHarness.pScene->pDynamicsManager->GetStepAccumulator();
    const int steps = static_cast<int>((accumulator + 0.02f) / SceneDynamicsManager::kDefaultFixedTimeStep);
    Frame(0.02f);
    const float speed = 2.0f * steps * SceneDynamicsManager::kDefaultFixedTimeStep;
    EXPECT_NEAR(Dyn()->vLinearVelocity.x, speed, 1e-5f);
    EXPECT_EQ(Dyn()->vConstantForce, Vector3()) << "gone once the frame stepped";
    // A second frame without a new call must leave the speed as it was; a force kept by mistake
    // would raise it again.
    Frame(0.02f);
    EXPECT_NEAR(Dyn()->vLinearVelocity.x, speed, 1e-5f) << "no force in the next frame";

    // The speed is the length of the velocity, so 3, 4, 0 gives 5. No frame lies between, so the
    // getters answer from the controller.
    EXPECT_EQ(Call("dynamics.getLinearSpeed(obj(0))", "dynamics.setLinearVelocity(obj(0), 3, 4, 0, 0)"), "1, 5");
    EXPECT_EQ(Call("dynamics.getLinearVelocity(obj(0), 0)"), "3, 3, 4, 0");
    EXPECT_TRUE(Dyn()->iChangedBits & DYNController::kChangedLinearVelocity);
}

// Gives the object a place, a scale and a turn at once, so that a vector which is wrongly moved or
// scaled on its way between spaces differs from one that is only turned.
TEST_F(DynamicsPackage, SpacesOfForcesAndVelocities) {
    Object* object = oHarness.pObject;
    Run("dynamics.createSphereBody(obj(0), 1)");
    object->oTransform.translation = Vector3(10.0f, 20.0f, 30.0f);
    object->oTransform.scale = Vector3(3.0f, 3.0f, 3.0f);
    object->oTransform.SetRotation(Quaternion().SetAngles(0.3f, 1.2f, -0.4f), kGlobalSpace);
    // The translation and scale were written straight into the fields, so the transform is marked
    // dirty and updated before its axes are read.
    object->oTransform.flags |= Transform::kDirty;
    object->oTransform.Update();
    Vector3 zAxis = object->oTransform.ComputeGlobalZAxis();
    // The scale of 3 may be part of the axis, while a force of length 1 must stay of length 1, so
    // the expected direction is brought to unit length.
    zAxis.Normalize();

    // Space 2 is the object's own: a force of 0, 0, 1 comes out along the object's Z axis as seen
    // in the world.
    Run("dynamics.addForce(obj(0), 0, 0, 1, 2)");
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(Dyn()->vConstantForce[axis], zAxis[axis], 1e-5f) << axis;
    // For this object without a parent, spaces 0 and 1 agree, and 7, a number outside the known
    // spaces, is treated like 0 as well.
    const struct {
        const char* pSpace;
        Vector3 vAdded;
    } globalRows[] = {{"0", Vector3(1, 2, 3)}, {"7", Vector3(1, 2, 3)}, {"1", Vector3(1, 2, 3)}};
    for (const auto& row : globalRows) {
        // Cleared for each row because impulses add up; otherwise the second row would find 2, 4,
        // 6.
        Dyn()->vOneStepForce = Vector3();
        Run(std::string("dynamics.addLinearImpulse(obj(0), 1, 2, 3, ") + row.pSpace + ")");
        EXPECT_EQ(Dyn()->vOneStepForce, row.vAdded) << "kSpace " << row.pSpace << " without parent";
    }
    Run("dynamics.setAngularVelocity(obj(0), 0, 0, 2, 2)");
    // The round trip through two rotations leaves rounding errors, so the script compares squares:
    // below 1e-10 means within 0.00001 of 0, 0, 2.
    EXPECT_EQ(Call("x * x < 1e-10, y * y < 1e-10, (z - 2) * (z - 2) < 1e-10",
                   "local x, y, z = dynamics.getAngularVelocity(obj(0), 2)"),
              "3, true, true, true")
        << "read back in the same space";
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(Dyn()->vAngularVelocity[axis], 2.0f * zAxis[axis], 1e-5f);
}

// Each getter has a fixed answer when there is no controller, and it keeps the usual number of
// results: a vector still gives three zeros. An object without a controller counts as idle, as
// does nil, and a setter returns nothing.
TEST_F(DynamicsPackage, FailureValuesWithoutAController) {
    const struct {
        const char* pCall;
        const char* pResult;
    } rows[] = {
        {"dynamics.getBodyType(obj(1))", "1, nil"},
        {"dynamics.isIdle(obj(1))", "1, true"},
        {"dynamics.isIdle(nil)", "1, true"},
        {"dynamics.getLastCollisionTime(obj(1))", "1, 0"},
        {"dynamics.getMass(obj(1))", "1, 0"},
        {"dynamics.getLinearVelocity(obj(1), 0)", "3, 0, 0, 0"},
        {"dynamics.getLinearSpeed(obj(1))", "1, 0"},
        {"dynamics.getOffset(obj(1))", "3, 0, 0, 0"},
        {"dynamics.createSphereBody(nil, 1)", "1, false"},
        {"dynamics.createBallJoint(obj(0), obj(1), 'j')", "1, false"},
        {"dynamics.setMass(obj(1), 3)", "0"},
    };
    for (const auto& row : rows) EXPECT_EQ(Call(row.pCall), row.pResult) << row.pCall;
    EXPECT_EQ(Objects()[kBare]->pDYNController, nullptr) << "setters make no controller";
}

// Takes the reasons for refusing a joint away one at a time, then checks how setters convert
// values and which joint they touch. The order of the calls matters, since each step builds on the
// joints and controllers left by the previous ones.
TEST_F(DynamicsPackage, JointsAreNamedConvertedAndHandedToTheController) {
    // Joints are kept under the checksum of their name, so the C++ side has to compute the same
    // key to look one up.
    const u32 j = Crc32::Compute("j");
    EXPECT_EQ(Call("dynamics.createBallJoint(obj(0), nil, 'j')"), "1, false") << "no controller";
    Run("dynamics.createSphereBody(obj(1), 1)");
    EXPECT_EQ(Call("dynamics.createHingeJoint(obj(0), obj(1), 'j')"), "1, false") << "no controller yet";
    // A controller alone is not enough: this one has no body shape yet, which is the last thing
    // that stops the hinge.
    oHarness.pObject->CreateDYNController();
    EXPECT_EQ(Call("dynamics.createHingeJoint(obj(0), obj(1), 'j')"), "1, false") << "no body shape";
    Run("dynamics.createSphereBody(obj(0), 1)");
    // The partner loses its controller so that the kinds can be told apart: a hinge-2 is refused
    // without a second controller, while a ball and a hinge are still made.
    Objects()[kBare]->DestroyDYNController();
    EXPECT_EQ(Call("dynamics.createHinge2Joint(obj(0), obj(1), 'w')"), "1, false") << "needs two controllers";
    EXPECT_EQ(Call("dynamics.createBallJoint(obj(0), obj(1), 'b')"), "1, true");
    EXPECT_EQ(Dyn()->GetJoint(Crc32::Compute("b"))->iOtherObjectID, 0u) << "tied to the world";
    EXPECT_EQ(Call("dynamics.createHingeJoint(obj(0), obj(1), 'j')"), "1, true");
    EXPECT_EQ(Dyn()->GetJoint(j)->iOtherObjectID, Objects()[kBare]->GetID());
    // Names are shared by the joints of all kinds on a controller: 'j' is already a hinge, so a
    // slider cannot take it.
    EXPECT_EQ(Call("dynamics.createSliderJoint(obj(0), nil, 'j')"), "1, false") << "a name twice";
    EXPECT_EQ(Call("dynamics.createSliderJoint(obj(0), nil, nil)"), "1, true");
    EXPECT_EQ(Call("dynamics.createUniversalJoint(obj(0), nil, '')"), "1, false") << "nil and '' are key 0";
    ASSERT_NE(Dyn()->GetJoint(0), nullptr);

    // Degrees are held to the range up to 180 before the conversion: 270 becomes 180 and is stored
    // as 3.1415927, while -45 passes and becomes -0.7853982.
    Run("dynamics.setHingeJointAxisAngleLimitMin(obj(0), 'j', 270)");
    EXPECT_FLOAT_EQ(Dyn()->GetJoint(j)->aValues[6], 3.1415927f);
    Run("dynamics.setHingeJointAxisAngleLimitMin(obj(0), 'j', -45)");
    EXPECT_FLOAT_EQ(Dyn()->GetJoint(j)->aValues[6], -0.7853982f);
    // The value lands as 0.25 because it is a ratio and not an angle; taken for degrees it would
    // be about 0.0044.
    Run("dynamics.setHingeJointAxisAngleLimitERP(obj(0), 'j', 0.25)");
    EXPECT_FLOAT_EQ(Dyn()->GetJoint(j)->aValues[8], 0.25f) << "unconverted";
    const Vector3 before(Dyn()->GetJoint(Crc32::Compute("b"))->aValues[0], 0, 0);
    // A setter checks the kind of the joint it finds. 'b' exists but is a ball joint, so the hinge
    // setter must leave its values alone.
    Run("dynamics.setHingeJointAnchor(obj(0), 'b', 5, 5, 5, 2)");
    EXPECT_EQ(Dyn()->GetJoint(Crc32::Compute("b"))->aValues[0], before.x) << "a ball joint: nothing";

    // Turned 90 degrees about Z: a global axis is turned back into the object's frame; local is kept.
    oHarness.pObject->oTransform.SetRotation(Quaternion(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)), kGlobalSpace);
    // The shift of 7 is there to expose a mistake: an axis is a direction, so only the turn may
    // act on it.
    oHarness.pObject->oTransform.SetTranslation(Vector3(7, 0, 0), kGlobalSpace);
    Run("dynamics.setSliderJointAxis(obj(0), nil, 0, 1, 0, 0)");
    Vector3 expected(0, 1, 0);
    // The expected axis comes from the transform itself with only one of its four switches on. For
    // a quarter turn about Z, the world's Y axis falls on the object's X axis, hence the check
    // that the first value has size 1.
    oHarness.pObject->oTransform.GlobalToLocal(expected, false, true, false, false);
    // Points into the joint's own values, so the result of the second axis call is seen through
    // the same pointer.
    const float* axis = Dyn()->GetJoint(0)->aValues;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i], expected[i], 1e-5f);
    EXPECT_NEAR(std::fabs(axis[0]), 1.0f, 1e-5f) << "turned, not moved";
    Run("dynamics.setSliderJointAxis(obj(0), '', 0, 1, 0, 2)");
    EXPECT_EQ(Vector3(axis[0], axis[1], axis[2]), Vector3(0, 1, 0));

    // The hinge-2 rows, with a partner that has a body.
    Objects()[kBare]->CreateDYNController();
    // This time the partner's body is made from C++, which is enough for the hinge-2 that was
    // refused earlier.
    Objects()[kBare]->pDYNController->CreateSphereBody(1);
    ASSERT_EQ(Call("dynamics.createHinge2Joint(obj(0), obj(1), 'w')"), "1, true");
    const float* wheel = Dyn()->GetJoint(Crc32::Compute("w"))->aValues;
    // Hinge-2 angles, motor speeds and accelerations are given in degrees and stored in radians:
    // 90 becomes 1.5707964 and 100 becomes 1.7453292. A negative acceleration is stored as 0.
    Run("dynamics.setHinge2JointAxis1AngleMin(obj(0), 'w', 90)");
    EXPECT_FLOAT_EQ(wheel[11], 1.5707964f);
    Run("dynamics.setHinge2JointAxis2MotorSpeedLimit(obj(0), 'w', 100)");
    EXPECT_FLOAT_EQ(wheel[15], 1.7453292f);
    Run("dynamics.setHinge2JointAxis2MotorAcceleration(obj(0), 'w', 100)");
    EXPECT_FLOAT_EQ(wheel[16], 1.7453292f);
    Run("dynamics.setHinge2JointAxis2MotorAcceleration(obj(0), 'w', -100)");
    EXPECT_EQ(wheel[16], 0.0f);
    // Again the wrong kind: 10 degrees would be about 0.1745, so a value of 0.01 shows that the
    // universal joint's setter did not write into the hinge-2.
    Run("dynamics.setUniversalJointAxis2AngleLimitMax(obj(0), 'w', 10)");
    EXPECT_FLOAT_EQ(wheel[14], 0.01f) << "another kind: the stop CFM kept";
    // Destroying a name that no joint has is no script error. `wheel` points into the joint
    // destroyed here and must not be read afterwards.
    Run("dynamics.destroyJoint(obj(0), 'w') dynamics.destroyJoint(obj(0), 'none')");
    EXPECT_EQ(Dyn()->GetJoint(Crc32::Compute("w")), nullptr);
    // The ODE joint is made while frames run, not by the create call, so a few frames pass before
    // it is looked for.
    for (int frame = 0; frame < 3; ++frame) Frame(0.05f);
    EXPECT_NE(Dyn()->GetJoint(0)->pODEJoint, nullptr) << "the slider to the world is built";
}

TEST_F(DynamicsPackage, TheHinge2AliasRowsShareTheirFunctions) {
    const AIScriptAPI_Dynamics& package = oAIScriptAPI_Dynamics;
    // Walks the table up to the row without a name that ends it, and compares the text of the
    // names.
    auto find = [&](const char* name) {
        for (const ScriptAPIFunctionDesc* f = package.aTheFunctions; f->pName; ++f) {
            if (std::strcmp(f->pName, name) == 0) return f->pFunction;
        }
        // The cast gives both returns of the lambda one type; a bare nullptr would stop the return
        // type from being deduced.
        return static_cast<ScriptAPIFunction>(nullptr);
    };
    EXPECT_EQ(find("setHinge2JointAxis1AngleMin"), find("setHinge2JointAxis1AngleLimitMin"));
    EXPECT_EQ(find("setHinge2JointAxis1AngleMax"), find("setHinge2JointAxis1AngleLimitMax"));
    EXPECT_NE(find("setHinge2JointAxis1AngleMin"), find("setHinge2JointAxis1AngleMax"));
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// For the arrays ODE hands out: 3 numbers for a position or velocity, 4 for a quaternion.
bool IsFinite(const dReal* v, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// What a number a script gives may be as a float: NaN, both infinities and a number beyond the float range.
const char* const kNotFinite[] = {"0/0", "1/0", "-1/0", "1e39"};

// Every setter of the package, fed a number that is not finite in each number argument in turn while a body with a
// joint of every kind moves: the setting is refused, nothing reaches the physics library (which aborts on an
// infinite mass or NaN inertia), no step has to be put back, and the object keeps a finite place.
TEST_F(DynamicsPackage, NumbersThatAreNotFiniteNeverReachThePhysics) {
    // Collects the log from here on, so that a complaint about an unusable step can be searched
    // for after each call.
    AIStackTest::LogLines log;
    Object* partner = ObjectTest::NewObject(0);
    ASSERT_TRUE(oHarness.pScene->AddObject(partner, true));
    // Becomes `obj(2)`, as the fixture already filled 0 and 1, and is released with the others in
    // TearDown.
    Objects().push_back(partner);
    partner->oTransform.translation = Vector3(2, 0, 0);
    Run("local h, o = obj(0), obj(2) dynamics.createSphereBody(o, 0.5) dynamics.enableDynamics(o, true) "
        "dynamics.createBoxBody(h, 1, 1, 1) dynamics.enableDynamics(h, true) dynamics.enableCollisions(h, true) "
        "dynamics.enableGuardBox(h, true) dynamics.enableGravity(h, false) dynamics.setOffset(h, 0, 1, 0) "
        "dynamics.createBallJoint(h, nil, 'b') dynamics.createHingeJoint(h, o, 'hi') "
        "dynamics.createHinge2Joint(h, o, 'w') dynamics.createSliderJoint(h, o, 's') "
        "dynamics.createUniversalJoint(h, o, 'u') dynamics.setLinearVelocity(h, 1, 0, 0, 0)");
    // The body and the joints must exist in ODE before the bad numbers come, or there would be
    // nothing for them to reach.
    for (int frame = 0; frame < 3; ++frame) Frame(0.05f);
    DYNController& dyn = *Dyn();
    ASSERT_NE(dyn.GetODEBody(), nullptr);
    ASSERT_NE(dyn.GetJoint(Crc32::Compute("w"))->pODEJoint, nullptr) << "the joints are built";

    // The joint a setter names follows its name.
    auto jointOf = [](const std::string& name) {
        // Has to come before the test for "Hinge", which also matches the hinge-2 names. A
        // function that names no kind of joint falls through to the ball joint.
        if (name.find("Hinge2") != std::string::npos) return "'w'";
        if (name.find("Hinge") != std::string::npos) return "'hi'";
        if (name.find("Universal") != std::string::npos) return "'u'";
        if (name.find("Slider") != std::string::npos) return "'s'";
        return "'b'";
    };
    u32 tried = 0;
    for (const ScriptAPIFunctionDesc* f = oAIScriptAPI_Dynamics.aTheFunctions; f->pName; ++f) {
        // The arguments by their names: handles, names, spaces and switches get usable values, the rest numbers.
        std::vector<std::string> arguments;
        std::vector<size_t> numbers;
        // Cuts the argument text of the record at each comma and space. For "hObject, nMass" the
        // first name runs from 0 to 7 and the next starts at 9; after the last one `start` lies
        // beyond the end and stops the loop.
        std::string list = f->pArguments;
        for (size_t start = 0; start < list.size();) {
            size_t end = list.find(", ", start);
            if (end == std::string::npos) end = list.size();
            const std::string name = list.substr(start, end - start);
            start = end + 2;
            if (name == "hObject") arguments.push_back("h");
            else if (name == "hOtherObject") arguments.push_back("o");
            else if (name == "sJointName") arguments.push_back(jointOf(f->pName));
            else if (name == "kSpace") arguments.push_back("0");
            else if (name[0] == 'b') arguments.push_back("true");
            else {
                // Remembers where the number stands and puts a harmless 1 there. A function
                // without numbers leaves the list empty and is not called at all.
                numbers.push_back(arguments.size());
                arguments.push_back("1");
            }
        }
        for (size_t position : numbers) {
            for (const char* bad : kNotFinite) {
                std::vector<std::string> call = arguments;
                // Only one argument is bad at a time, so that each is checked by itself and a good
                // neighbour cannot hide it.
                call[position] = bad;
                std::string text = std::string("local h, o = obj(0), obj(2) dynamics.") + f->pName + "(";
                for (size_t i = 0; i < call.size(); ++i) text += (i ? ", " : "") + call[i];
                text += ")";
                Run(text);
                // The frame is the point of the test: it carries whatever the setter stored over
                // to ODE.
                Frame(0.05f);
                ++tried;
                const float settings[] = {dyn.fMass, dyn.fFriction, dyn.fSoftness, dyn.fBounce, dyn.fBounceThreshold,
                                          dyn.fLinearSpeedLimit, dyn.fAutoIdleLinearThreshold,
                                          dyn.fAutoIdleAngularThreshold, dyn.fAutoIdleTime};
                for (float setting : settings) ASSERT_TRUE(std::isfinite(setting)) << text;
                const Vector3 vectors[] = {dyn.vBodySize, dyn.vBodyOffset, dyn.vLinearDamping, dyn.vAngularDamping,
                                           dyn.vGuardBoxMin, dyn.vGuardBoxMax, dyn.vLinearVelocity,
                                           dyn.vAngularVelocity, dyn.vConstantForce, dyn.vOneStepForce};
                for (const Vector3& v : vectors) ASSERT_TRUE(IsFinite(v)) << text;
                for (const char* name : {"b", "hi", "w", "s", "u"}) {
                    for (float value : dyn.GetJoint(Crc32::Compute(name))->aValues) {
                        ASSERT_FALSE(std::isnan(value)) << text;  // open stops are infinite on purpose
                    }
                }
                const float* wheel = dyn.GetJoint(Crc32::Compute("w"))->aValues;
                // The motor's speed limit and acceleration are no stops, so unlike other joint
                // values they may not be infinite either.
                ASSERT_TRUE(std::isfinite(wheel[15]) && std::isfinite(wheel[16])) << text << ": motor";
                // Fetched again after each frame, since a call that changes the shape may leave
                // the controller with another body.
                dBodyID body = dyn.GetODEBody();
                ASSERT_NE(body, nullptr) << text;
                ASSERT_TRUE(IsFinite(dBodyGetPosition(body), 3) && IsFinite(dBodyGetQuaternion(body), 4) &&
                            IsFinite(dBodyGetLinearVel(body), 3) && IsFinite(dBodyGetAngularVel(body), 3))
                    << text;
                ASSERT_TRUE(IsFinite(oHarness.pObject->oTransform.translation)) << text;
                ASSERT_FALSE(log.Has("unusable")) << text << ": " << log.All();
            }
        }
    }
    // 4 * 103 = 412 calls. The fixed total catches an argument that drops out of the sweep
    // unnoticed, for example because its name now starts with another letter.
    EXPECT_EQ(tried, 4u * 103u) << "the 103 number arguments of the setters, each with every value";
}

// An infinite mass is refused like a NaN one, whether set before the body exists or on a live body; the largest
// finite float still makes the body kinematic, and a large finite mass is taken.
TEST_F(DynamicsPackage, OnlyTheLargestFiniteMassIsInfinite) {
    // A refused mass leaves what was there: 4 on a live body, and 75 when no other mass was set
    // before the body was made. An expected value of 0 marks the rows where the body must become
    // kinematic.
    const struct {
        const char* pMass;
        bool bBeforeBody;
        float fExpected;  // 0: kinematic
    } rows[] = {
        {"1e39", true, 75.0f},  {"1e39", false, 4.0f},  {"1/0", false, 4.0f}, {"0/0", false, 4.0f},
        {"-1/0", false, 4.0f},  {"1e30", false, 1e30f}, {"3.4028235e38", false, 0.0f},
        {"3.4028235e38", true, 0.0f},
    };
    for (const auto& row : rows) {
        Run("dynamics.createSphereBody(obj(0), 1) dynamics.enableDynamics(obj(0), true)");
        if (row.bBeforeBody) {
            Run(std::string("dynamics.setMass(obj(0), ") + row.pMass + ")");
        } else {
            // Gives the live body a known mass, so that a refused one can be told from one that
            // was taken.
            Run("dynamics.setMass(obj(0), 4)");
        }
        // Builds the body with the mass set so far; only after this does a row for a live body
        // send its own mass.
        for (int frame = 0; frame < 2; ++frame) Frame(0.05f);
        ASSERT_NE(Dyn()->GetODEBody(), nullptr) << row.pMass;
        if (!row.bBeforeBody) Run(std::string("dynamics.setMass(obj(0), ") + row.pMass + ")");
        for (int frame = 0; frame < 3; ++frame) Frame(0.05f);
        dBodyID body = Dyn()->GetODEBody();
        if (row.fExpected == 0.0f) {
            EXPECT_TRUE(dBodyIsKinematic(body)) << row.pMass;
        } else {
            dMass mass;
            dBodyGetMass(body, &mass);
            EXPECT_FALSE(dBodyIsKinematic(body)) << row.pMass;
            // The mass went through a float, so the expected value is the float widened to double:
            // 1e30 as a float is not exactly 1e30 as a double.
            EXPECT_DOUBLE_EQ(mass.mass, static_cast<double>(row.fExpected)) << row.pMass << (row.bBeforeBody ? " before" : " after");
            EXPECT_TRUE(std::isfinite(mass.I[0]) && mass.I[0] > 0.0) << row.pMass;
        }
        EXPECT_TRUE(IsFinite(dBodyGetQuaternion(body), 4)) << row.pMass;
        // Drops the body together with its mass, so that the next row starts from the default
        // again.
        Objects()[0]->DestroyDYNController();
    }
}

TEST_F(DynamicsPackage, TheSweepFindsNoBrokenRule) {
    EXPECT_THAT(oHarness.Sweep(), IsEmpty());
    // Runs on after the sweep, so that whatever its calls left in the controller also goes through
    // the physics.
    for (int frame = 0; frame < 5; ++frame) Frame(0.05f);
}

}  // namespace
