#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <limits>

namespace JointsTest {

using namespace Veltane::EngineCore;
typedef DYNController Dyn;

// Used both as the fixed step and as the time passed for each frame. The hinge-2 test divides only
// the step by four, to get several steps within one frame.
const float kFrame = 1.0f / 60.0f;
const float kPi = 3.1415927f;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A scene stepped by a real dynamics world.
struct JointScene : SceneTest::SceneWorld {
    // The manager has to be replaced first, because the step length is set on the manager that the
    // scene holds at that moment.
    JointScene() {
        Replace(pScene->pDynamicsManager, new SceneDynamicsManager);
        pScene->pDynamicsManager->SetFixedTimeStep(kFrame);
    }
    // An object at `position` with a sphere body of radius 0.5, dynamics on, unless `shape` is false.
    Object* Body(const Vector3& position, bool shape = true, bool gravity = true) {
        Object* object = Add(0, 0, position);
        object->CreateDYNController();
        Dyn* dyn = object->pDYNController;
        dyn->iBehaviourFlags = Dyn::kDynamicsEnabled | Dyn::kCollisionsEnabled | Dyn::kRotationsEnabled |
                               (gravity ? Dyn::kGravityEnabled : 0);
        // With `shape` false the controller exists but has no body shape, the state in which joint
        // creation is refused.
        if (shape) dyn->CreateSphereBody(0.5f);
        return object;
    }
    // Created joints and changed parameters reach ODE while a frame runs, so a test must call this
    // before it inspects the solver side.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) pScene->RunOneFrame(kFrame);
    }
};

// Null has two meanings here: no record with this id, or a record whose ODE joint is not built. A
// test that must tell them apart also checks GetJoint. The object must already have a controller.
dJointID Solver(const Object* object, u32 id) {
    const Dyn::Joint* joint = object->pDYNController->GetJoint(id);
    return joint ? joint->pODEJoint : nullptr;
}

// Reads three neighbouring floats, so the pointer may be the start of a vector or a position
// inside a joint's value array. The caller must make sure that two more floats follow it.
void ExpectVector(const float* values, const Vector3& expected, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(values[i], expected[i], 1e-5f) << what << " component " << i;
}

TEST(DYNControllerJoints, CreationNeedsABodyShapeAndBuildsInTheNextFrame) {
    JointScene world;
    Object* object = world.Body(Vector3(), false);
    Dyn* dyn = object->pDYNController;
    EXPECT_FALSE(dyn->CreateBallJoint(1, nullptr)) << "no body shape yet";
    dyn->CreateSphereBody(0.5f);
    ASSERT_TRUE(dyn->CreateHingeJoint(1, nullptr));
    EXPECT_EQ(Solver(object, 1), nullptr) << "built at the next frame only";
    EXPECT_FALSE(dyn->CreateBallJoint(1, nullptr)) << "a taken id";
    // The refused ball joint used the same id, so a kind that is still hinge shows that the failed
    // call did not overwrite the record.
    EXPECT_EQ(dyn->GetJoint(1)->iKind, Dyn::kJointHinge) << "the first joint is kept";
    EXPECT_FALSE(dyn->CreateBallJoint(2, object)) << "a joint to itself";
    world.Frames(1);
    ASSERT_NE(Solver(object, 1), nullptr);
    EXPECT_EQ(dJointGetType(Solver(object, 1)), dJointTypeHinge);
    // ODE's body 0 is the joint's owner and body 1 its partner. A null body 1 is how ODE reports
    // an attachment to the static world.
    EXPECT_EQ(dJointGetBody(Solver(object, 1), 0), dyn->GetODEBody());
    EXPECT_EQ(dJointGetBody(Solver(object, 1), 1), nullptr) << "tied to the world";
    // The frame that builds the joints must also clear this bit, or the controller would go on
    // reporting joint changes already dealt with.
    EXPECT_FALSE(dyn->iChangedBits & Dyn::kChangedJoints);
}

TEST(DYNControllerJoints, DefaultGeometryIsKeptInTheTurnedObjectsFrame) {
    JointScene world;
    Object* object = world.Body(Vector3(1, 2, 3));
    // Turned 90 degrees about Z: the world's X is the object's Y, the world's Y its -X.
    object->oTransform.SetRotation(Quaternion(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)), kGlobalSpace);
    Object* other = world.Body(Vector3(3, 2, 3));
    // Placed exactly on the object, so no direction leads from one to the other. This gives slider
    // 6 its zero axis.
    Object* twin = world.Body(Vector3(1, 2, 3));
    Dyn* dyn = object->pDYNController;
    // Converting both world axes first pins down the sign of the quarter turn. If the rotation
    // convention changed, the test would fail here and not only in the joint rows that depend on
    // it.
    Vector3 worldX(1, 0, 0), worldY(0, 1, 0);
    object->oTransform.GlobalToLocal(worldX, false, true, false, false);
    object->oTransform.GlobalToLocal(worldY, false, true, false, false);
    ExpectVector(&worldY.x, Vector3(-1, 0, 0), "the turn itself");
    ExpectVector(&worldX.x, Vector3(0, 1, 0), "the turn itself");

    ASSERT_TRUE(dyn->CreateBallJoint(1, other));
    ASSERT_TRUE(dyn->CreateHingeJoint(2, other));
    ASSERT_TRUE(dyn->CreateHinge2Joint(3, other));
    ASSERT_TRUE(dyn->CreateSliderJoint(4, other));
    ASSERT_TRUE(dyn->CreateSliderJoint(5, nullptr));
    ASSERT_TRUE(dyn->CreateSliderJoint(6, twin));
    ASSERT_TRUE(dyn->CreateUniversalJoint(7, other));
    ASSERT_TRUE(dyn->CreateHinge2Joint(8, nullptr));
    // The object is at (1, 2, 3) and the other at (3, 2, 3), so the midpoint is one unit along the
    // world's X, which the turned object sees as its own Y.
    const Vector3 middle(0, 1, 0);  // (2, 2, 3) seen from the object
    // Each row names a joint, the index where a vector starts in its value array, and the expected
    // vector. For example, hinge 2 keeps its anchor from index 0 and its axis from index 3. Slider
    // 4 points at a partner two units away, yet its stored axis has length one.
    const struct {
        u32 iId;
        int iFirst;
        Vector3 vExpected;
    } rows[] = {
        {1, 0, Vector3()},          {2, 0, Vector3()},          {2, 3, Vector3(-1, 0, 0)},
        {3, 0, middle},             {3, 3, Vector3(-1, 0, 0)},   {3, 6, Vector3(0, 1, 0)},
        {4, 0, Vector3(0, 1, 0)},  {5, 0, Vector3(0, 1, 0)},   {6, 0, Vector3()},
        {7, 0, middle},             {7, 3, Vector3(-1, 0, 0)},   {7, 6, Vector3(0, 1, 0)},
        {8, 0, Vector3()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "joint " << row.iId << " values from " << row.iFirst);
        ExpectVector(dyn->GetJoint(row.iId)->aValues + row.iFirst, row.vExpected, "default");
    }
    // In a hinge, indices 6 to 9 hold the low stop, high stop, ERP and CFM. Infinite stops leave
    // the angle free, so a new hinge turns without limits.
    const float* hinge = dyn->GetJoint(2)->aValues;
    EXPECT_EQ(hinge[6], -kInf);
    EXPECT_EQ(hinge[7], kInf);
    EXPECT_FLOAT_EQ(hinge[8], 0.5f);
    EXPECT_FLOAT_EQ(hinge[9], 0.01f);
    const float* wheel = dyn->GetJoint(3)->aValues;
    EXPECT_FLOAT_EQ(wheel[9], 0.5f);
    EXPECT_EQ(wheel[11], -kInf);
    // Zero motor power means a new hinge-2 joint does not drive its wheel until a power is set.
    EXPECT_EQ(wheel[16], 0.0f);
    EXPECT_EQ(dyn->GetJoint(7)->aValues[14], kInf);
    // The zero slider axis is built along the object's Y axis, and the record keeps the zero.
    world.Frames(1);
    for (u32 id = 1; id <= 7; ++id) EXPECT_NE(Solver(object, id), nullptr) << id;
    EXPECT_EQ(Solver(object, 8), nullptr) << "a hinge-2 joint needs two bodies";
    dVector3 axis;
    // ODE returns the axis in world coordinates. The object's Y axis is the world's X after the
    // turn, hence the 1 in the first component.
    dJointGetSliderAxis(Solver(object, 6), axis);
    EXPECT_NEAR(axis[0], 1.0, 1e-5) << "the object's Y axis, turned";
    ExpectVector(dyn->GetJoint(6)->aValues, Vector3(), "kept zero");
    dJointGetHinge2Anchor(Solver(object, 3), axis);
    EXPECT_NEAR(axis[0], 2.0, 1e-4) << "the midpoint";
}

TEST(DYNControllerJoints, JointsRunInAscendingIdOrder) {
    JointScene world;
    Object* object = world.Body(Vector3());
    Dyn* dyn = object->pDYNController;
    // The ids are added out of order and include both ends of the unsigned range. Compared as
    // signed numbers, 0xFFFFFFFF would sort before 0.
    for (u32 id : {30u, 10u, 0xFFFFFFFFu, 20u, 0u}) ASSERT_TRUE(dyn->CreateBallJoint(id, nullptr));
    const u32 expected[] = {0u, 10u, 20u, 30u, 0xFFFFFFFFu};
    ASSERT_EQ(dyn->GetJoints().GetCount(), 5u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(dyn->GetJoints().GetKeyAt(i), expected[i]);
    world.Frames(1);
    // The library lists a body's joints newest first: the largest id was built last.
    dJointID newest = dBodyGetJoint(dyn->GetODEBody(), 0);
    EXPECT_EQ(newest, Solver(object, 0xFFFFFFFFu));
    EXPECT_EQ(dBodyGetJoint(dyn->GetODEBody(), 4), Solver(object, 0));
}

TEST(DYNControllerJoints, SettersClampAndReachTheSolverOncePerChange) {
    JointScene world;
    Object* object = world.Body(Vector3());
    Dyn* dyn = object->pDYNController;
    ASSERT_TRUE(dyn->CreateHingeJoint(1, nullptr));
    // This joint gets a real partner because a hinge-2 joint is not built with only one body, and
    // its parameters are read back from the solver below.
    ASSERT_TRUE(dyn->CreateHinge2Joint(2, world.Body(Vector3(2, 0, 0))));
    ASSERT_TRUE(dyn->CreateUniversalJoint(3, nullptr));
    // The rows run in order on the same three joints, so later rows rely on earlier ones. The
    // infinite motor speeds, for instance, expect the -3 stored by an earlier row. A refused value
    // must leave the old one in place, while an infinite high stop is clamped to pi and accepted.
    const struct {
        void (Dyn::*pSet)(u32, float);
        u32 iId;
        float fValue;
        int iIndex;
        float fStored;
    } rows[] = {
        {&Dyn::SetHingeJointAxisAngleLimitMin, 1, -10.0f, 6, -kPi},
        {&Dyn::SetHingeJointAxisAngleLimitMax, 1, 10.0f, 7, kPi},
        {&Dyn::SetHingeJointAxisAngleLimitERP, 1, 1.5f, 8, 1.0f},
        {&Dyn::SetHingeJointAxisAngleLimitCFM, 1, -1.0f, 9, 0.0f},
        {&Dyn::SetHinge2JointAxis2MotorPower, 2, -3.0f, 16, 0.0f},
        {&Dyn::SetHinge2JointAxis2MotorTargetSpeed, 2, -3.0f, 15, -3.0f},
        {&Dyn::SetHinge2JointAxis1SuspensionCFM, 2, 0.25f, 10, 0.25f},
        {&Dyn::SetHinge2JointAxis1SuspensionERP, 2, 0.75f, 9, 0.75f},
        {&Dyn::SetHinge2JointAxis1AngleLimitMax, 2, 0.5f, 12, 0.5f},
        {&Dyn::SetUniversalJointAxis2AngleLimitMin, 3, -4.0f, 13, -kPi},
        {&Dyn::SetUniversalJointAxis2AngleLimitCFM, 3, 2.0f, 16, 1.0f},
        {&Dyn::SetUniversalJointAxis1AngleLimitERP, 3, 0.25f, 11, 0.25f},
        {&Dyn::SetHingeJointAxisAngleLimitMin, 2, 0.5f, 6, 0.0f},  // another kind: nothing
        {&Dyn::SetHingeJointAxisAngleLimitMin, 9, 0.5f, 6, 0.0f},  // an unknown id: nothing
        // Not finite: refused, unless the clamp makes it finite.
        {&Dyn::SetHinge2JointAxis2MotorTargetSpeed, 2, kInf, 15, -3.0f},
        {&Dyn::SetHinge2JointAxis2MotorTargetSpeed, 2, -kInf, 15, -3.0f},
        {&Dyn::SetHinge2JointAxis2MotorPower, 2, kNaN, 16, 0.0f},
        {&Dyn::SetHinge2JointAxis2MotorPower, 2, kInf, 16, 0.0f},
        {&Dyn::SetHingeJointAxisAngleLimitERP, 1, kNaN, 8, 1.0f},
        {&Dyn::SetUniversalJointAxis2AngleLimitMin, 3, kNaN, 13, -kPi},
        {&Dyn::SetHingeJointAxisAngleLimitMax, 1, kInf, 7, kPi},
    };
    for (const auto& row : rows) {
        const Dyn::Joint* joint = dyn->GetJoint(row.iId);
        const float before = joint ? joint->aValues[row.iIndex] : 0.0f;
        (dyn->*row.pSet)(row.iId, row.fValue);
        // For the unknown id the setter call above is the whole test: it must return without
        // finding a record.
        if (!joint) continue;
        // Index 6 of a hinge-2 joint is part of its second axis, not a stop. The value is
        // therefore compared with the one read before the call, and the row's own expected number
        // is not used.
        if (row.iId == 2 && row.iIndex == 6) EXPECT_EQ(joint->aValues[6], before) << "another kind";
        else EXPECT_FLOAT_EQ(joint->aValues[row.iIndex], row.fStored) << row.iId << " " << row.iIndex;
    }
    world.Frames(1);
    dJointID hinge = Solver(object, 1);
    ASSERT_NE(hinge, nullptr);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(hinge, dParamLoStop), -kPi);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(hinge, dParamHiStop), kPi);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(hinge, dParamStopERP), 1.0f);
    EXPECT_FLOAT_EQ(dJointGetHinge2Param(Solver(object, 2), dParamSuspensionCFM), 0.25f);
    EXPECT_FLOAT_EQ(dJointGetHinge2Param(Solver(object, 2), dParamSuspensionERP), 0.75f);
    EXPECT_FLOAT_EQ(dJointGetHinge2Param(Solver(object, 2), dParamFMax2), 0.0f);
    EXPECT_FLOAT_EQ(dJointGetHinge2Param(Solver(object, 2), dParamHiStop), 0.5f);
    EXPECT_FLOAT_EQ(dJointGetHinge2Param(Solver(object, 2), dParamVel2), -3.0f);
    EXPECT_FLOAT_EQ(dJointGetUniversalParam(Solver(object, 3), dParamLoStop2), -kPi);
    EXPECT_FLOAT_EQ(dJointGetUniversalParam(Solver(object, 3), dParamStopCFM2), 1.0f);
    EXPECT_FLOAT_EQ(dJointGetUniversalParam(Solver(object, 3), dParamStopERP), 0.25f);
    EXPECT_EQ(dyn->GetJoint(1)->bParametersChanged, 0u);
    // Without a change nothing is sent again.
    dJointSetHingeParam(hinge, dParamStopERP, 0.125);
    world.Frames(1);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(hinge, dParamStopERP), 0.125f);
    // A new stop pair above the old one is taken whole.
    dyn->SetHingeJointAxisAngleLimitMin(1, -1.0f);
    dyn->SetHingeJointAxisAngleLimitMax(1, 0.0f);
    world.Frames(1);
    // The new low stop of 2 lies above the old high stop of 0. Both new values must arrive,
    // whatever the old pair was. They are below pi, so clamping leaves them alone.
    dyn->SetHingeJointAxisAngleLimitMin(1, 2.0f);
    dyn->SetHingeJointAxisAngleLimitMax(1, 3.0f);
    world.Frames(1);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(hinge, dParamLoStop), 2.0f);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(hinge, dParamHiStop), 3.0f);
}

TEST(DYNControllerJoints, AHingeKeepsItsAngleWithinItsStops) {
    JointScene world;
    Object* object = world.Body(Vector3());
    Dyn* dyn = object->pDYNController;
    ASSERT_TRUE(dyn->CreateHingeJoint(1, nullptr));
    // Puts the hinge one unit to the side of the body's centre, which gives gravity a lever arm to
    // swing the body.
    dyn->SetHingeJointAnchor(1, Vector3(1, 0, 0));
    dyn->SetHingeJointAxis(1, Vector3(0, 0, 1));
    dyn->SetHingeJointAxisAngleLimitMin(1, -kPi / 4);
    dyn->SetHingeJointAxisAngleLimitMax(1, kPi / 4);
    dyn->SetHingeJointAxisAngleLimitCFM(1, 0.0f);  // the default CFM lets a heavy body sink into its stop
    float widest = 0.0f;
    // The angle is checked after each of the 120 frames, two seconds in all, because a check at
    // the end alone would miss a passing overshoot.
    for (int frame = 0; frame < 120; ++frame) {
        world.Frames(1);
        const float angle = static_cast<float>(dJointGetHingeAngle(Solver(object, 1)));
        // The stop is a soft constraint: a swing overshoots it a little before it is pushed back.
        EXPECT_LE(std::fabs(angle), kPi / 4 + 0.1f) << "frame " << frame;
        widest = std::max(widest, std::fabs(angle));
    }
    // Guards against an empty success: a body that never moved would also stay within its stops.
    EXPECT_GT(widest, kPi / 8) << "the body swung down under gravity";
}

TEST(DYNControllerJoints, JointsHoldBodiesAndTouchingJoinedBodiesMakeNoContact) {
    JointScene world;
    // A ball joint to the world above the body holds it hanging.
    Object* hanging = world.Body(Vector3(10, 0, 0));
    ASSERT_TRUE(hanging->pDYNController->CreateBallJoint(1, nullptr));
    hanging->pDYNController->SetBallJointAnchor(1, Vector3(0, 1, 0));
    // Two overlapping spheres without gravity: a contact would push them apart.
    Object* first = world.Body(Vector3(), true, false);
    // With radii of 0.5 and centres 0.5 apart, the spheres overlap by half a unit. Gravity is off
    // for both, so any speed found later would come from a contact or from the joint.
    Object* second = world.Body(Vector3(0.5f, 0, 0), true, false);
    ASSERT_TRUE(first->pDYNController->CreateBallJoint(1, second));
    world.Frames(60);
    EXPECT_NEAR(hanging->oTransform.translation.y, 0.0f, 0.05f);
    EXPECT_NEAR(hanging->oTransform.translation.x, 10.0f, 0.05f);
    EXPECT_LT(second->pDYNController->vLinearVelocity.GetLength(), 1e-3f);
    EXPECT_NEAR(second->oTransform.translation.x, 0.5f, 1e-3f);
}

TEST(DYNControllerJoints, Hinge2KeepsTheWheelAxisAtEveryStep) {
    JointScene world;
    // Gives four steps per frame, so handing the wheel axis over once per frame would not be
    // enough.
    world.pScene->pDynamicsManager->SetFixedTimeStep(kFrame / 4);
    Object* car = world.Body(Vector3(0, 1, 0));
    Object* wheel = world.Body(Vector3(1, 1, 0));
    Dyn* dyn = car->pDYNController;
    ASSERT_TRUE(dyn->CreateHinge2Joint(1, wheel));
    dyn->SetHinge2JointAxis2MotorTargetSpeed(1, 5.0f);
    dyn->SetHinge2JointAxis2MotorPower(1, 10.0f);
    dyn->vConstantTorque = Vector3(0, 0, 0.5f);  // keeps the car turning, so the wheel axis moves
    world.Frames(1);
    dBodyID body = wheel->pDYNController->GetODEBody();
    ASSERT_NE(Solver(car, 1), nullptr);
    // Mode 1 makes ODE turn the body by a finite rotation about a given axis, which suits a
    // fast-spinning wheel but needs that axis kept up to date.
    EXPECT_EQ(dBodyGetFiniteRotationMode(body), 1);
    EXPECT_FLOAT_EQ(dJointGetHinge2Param(Solver(car, 1), dParamFMax2), 10.0f);
    // Checked in the step itself: the last step of each frame handed over the axis before it moved.
    for (int frame = 0; frame < 30; ++frame) {
        dyn->vConstantTorque = Vector3(0, 0, 0.5f);
        world.Frames(1);
        dVector3 axis, given;
        dBodyGetFiniteRotationAxis(body, given);
        // Called directly, with no ODE step after it, so that the axis handed to the wheel and the
        // joint's own axis are both read for the same pose.
        car->pDYNController->StepBeforeODE(kFrame / 4);
        dJointGetHinge2Axis2(Solver(car, 1), axis);
        dBodyGetFiniteRotationAxis(body, given);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(given[i], axis[i], 1e-9) << "frame " << frame;
    }
}

TEST(DYNControllerJoints, APartnerWithoutABodyWaitsAndAVanishedOneLeavesNothingBehind) {
    JointScene world;
    Object* object = world.Body(Vector3());
    Object* partner = world.Add(0, 0, Vector3(2, 0, 0));
    Dyn* dyn = object->pDYNController;
    // Creation succeeds although the partner has no controller yet; only the building of the ODE
    // joint has to wait.
    ASSERT_TRUE(dyn->CreateHingeJoint(1, partner));
    world.Frames(3);
    EXPECT_EQ(Solver(object, 1), nullptr) << "no controller on the partner";
    // The flag must stay set while the joint waits, so that the parameters are sent once it is
    // finally built.
    EXPECT_EQ(dyn->GetJoint(1)->bParametersChanged, 1u) << "nothing sent";
    partner->CreateDYNController();
    world.Frames(2);
    EXPECT_EQ(Solver(object, 1), nullptr) << "no body shape yet";
    partner->pDYNController->CreateSphereBody(0.5f);
    world.Frames(1);
    ASSERT_NE(Solver(object, 1), nullptr) << "built in the frame the body appeared";
    EXPECT_EQ(dJointGetBody(Solver(object, 1), 1), partner->pDYNController->GetODEBody());
    EXPECT_EQ(dyn->GetJoint(1)->bParametersChanged, 0u);

    // The partner resets: the joint is built again against its new body.
    partner->pDYNController->Reinit();
    world.Frames(2);
    ASSERT_NE(Solver(object, 1), nullptr);
    EXPECT_EQ(dJointGetBody(Solver(object, 1), 1), partner->pDYNController->GetODEBody());
    // The owner resets: rebuilt against the owner's new body.
    dyn->Reinit();
    world.Frames(1);
    ASSERT_NE(Solver(object, 1), nullptr);
    EXPECT_EQ(dJointGetBody(Solver(object, 1), 0), dyn->GetODEBody());

    // The partner goes away: the joint waits again, and nothing reads the gone object.
    ASSERT_TRUE(world.pScene->RemoveObject(partner, true));
    world.Frames(3);
    EXPECT_EQ(Solver(object, 1), nullptr);
    // Together with the null solver joint above, this shows that the joint is waiting and has not
    // been deleted.
    ASSERT_NE(dyn->GetJoint(1), nullptr);
}

TEST(DYNControllerJoints, RemovalLoadAndDestructionDestroyTheSolverJoints) {
    JointScene world;
    Object* object = world.Body(Vector3());
    Object* other = world.Body(Vector3(2, 0, 0));
    Dyn* dyn = object->pDYNController;
    for (u32 id = 1; id <= 3; ++id) ASSERT_TRUE(dyn->CreateBallJoint(id, other));
    // This joint belongs to the other controller but is attached to the same body, so ODE counts
    // four joints on it, three of them its own.
    ASSERT_TRUE(other->pDYNController->CreateHinge2Joint(1, object));
    world.Frames(1);
    dBodyID body = dyn->GetODEBody();
    EXPECT_EQ(dBodyGetNumJoints(body), 4);
    // No frame runs before the next count, so removal must destroy the ODE joint at once. The
    // unknown id 99 must change nothing, which takes the count from 4 to 3.
    dyn->RemoveJoint(2);
    dyn->RemoveJoint(99);
    EXPECT_EQ(dBodyGetNumJoints(body), 3);
    EXPECT_EQ(dyn->GetJoint(2), nullptr);
    dyn->RemoveAllJoints();
    // The one left is the hinge-2 owned by the other controller: removing all joints covers only a
    // controller's own.
    EXPECT_EQ(dBodyGetNumJoints(body), 1);
    EXPECT_EQ(dyn->GetJoints().GetCount(), 0u);
    // Joints are no part of the record: Load removes them, Copy takes none.
    ASSERT_TRUE(dyn->CreateBallJoint(5, nullptr));
    world.Frames(1);
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(dyn->Save(file));
    // Saving leaves the position behind the written data, so loading must start again from the
    // beginning.
    file.Rewind();
    ASSERT_TRUE(dyn->Load(file, 40));
    EXPECT_EQ(dyn->GetJoints().GetCount(), 0u);
    // Gives the source a joint again after loading removed it, as otherwise the copy would have
    // nothing it could wrongly take over.
    ASSERT_TRUE(dyn->CreateBallJoint(5, nullptr));
    EXPECT_TRUE(other->pDYNController->Copy(*dyn));
    EXPECT_EQ(other->pDYNController->GetJoints().GetCount(), 1u) << "its own kept, none taken";
    // The object with the hinge-2 goes while its partner's joint is built; then the owner goes too.
    world.Frames(1);
    ASSERT_TRUE(world.pScene->RemoveObject(object, true));
    // The other controller still holds a hinge-2 record naming the removed object. These frames,
    // and the teardown of the world at the end of the scope, must get by without touching it.
    world.Frames(2);
}

}  // namespace JointsTest
