/*
 * Drives a dynamics controller against a live ODE world and compares what ODE holds with what the
 * controller stores. One group of tests covers the settings as data: their saved bytes, reading
 * them back, and copying them between controllers. The others follow a setting along its path: a
 * field is written, its bit in iChangedBits is raised, UpdateBeforeODE hands it to the body, and
 * the step hooks apply forces before ODE's step and read velocity and place back after it. The
 * last tests feed in zero, NaN, infinite and huge values and check that the body keeps its last
 * usable state or is not built.
 */
#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using FileTest::MemoryFile;

typedef DYNController Dyn;

// Several expected numbers rest on this step: a one-step force of 1 reaches ODE as 1 / (1/120) =
// 120, and a damping of 72 takes 72 / 120 = 0.6 of the speed in one step.
const float kStep = 1.0f / 120.0f;

// A controller on an object, with a world to build its body in (a manager without scene). The hooks run by hand,
// in the order the manager runs them.
struct Rig {
    Rig() : pObject(ObjectTest::NewObject(0, 5)) {
        // The controller belongs to the object, so pDyn is a borrowed pointer and is good only as
        // long as pObject is held.
        pObject->CreateDYNController();
        pDyn = pObject->pDYNController;
    }
    // This body runs before the members are destroyed, so the object and its controller let go of
    // the ODE body and geom while oWorld still exists.
    ~Rig() { pObject->Release(); }
    // Builds the body (a sphere of radius 0.5 unless it has a kind) and hands the settings over.
    void Build() {
        // A test that wants another shape or a damaged kind must set it before calling this; the
        // default applies only while the kind is still kBodyNone.
        if (pDyn->iBodyKind == Dyn::kBodyNone) pDyn->CreateSphereBody(0.5f);
        // The body has to exist before UpdateBeforeODE runs, because that call is what passes
        // mass, flags, limits and placement on to it. UpdateAfterODE is not part of the rig, so
        // tests that look at the object's transform afterwards call it themselves.
        pDyn->CreateODEBody(oWorld.GetODEWorld(), oWorld.GetODESpace());
        pDyn->UpdateBeforeODE();
    }
    // One fixed step with its two hooks.
    void Step(float step = kStep) {
        // Forces must be in ODE's accumulators before the step, and the result can be read back,
        // damped and clamped only after it. Both hooks need the same step length as ODE, since
        // impulses are divided by it and damping is multiplied by it.
        pDyn->StepBeforeODE(step);
        dWorldQuickStep(oWorld.GetODEWorld(), step);
        pDyn->StepAfterODE(step);
    }
    // Null until a body is built and again once it is dropped. The two readers below pass it
    // straight to ODE, so they need a live body.
    dBodyID Body() const { return pDyn->GetODEBody(); }
    Vector3 BodyVelocity() const {
        const dReal* v = dBodyGetLinearVel(Body());
        return Vector3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    }
    Vector3 BodyPosition() const {
        const dReal* p = dBodyGetPosition(Body());
        return Vector3(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    }

    SceneDynamicsManager oWorld;
    Object* pObject;
    DYNController* pDyn;
};

// Little-endian bytes written by hand, the independent side of the section's golden test.
struct Bytes {
    // The comma expression appends the byte and then yields the object itself, which lets a whole
    // section be written as one chain of calls.
    Bytes& U8(u8 v) { return v8.push_back(v), *this; }
    // Low byte first: 0x00F6 becomes F6 00. U32 splits into two halves the same way, so the order
    // doesn't depend on the machine running the test.
    Bytes& U16(u16 v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes& U32(u32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes& F(float f) {
        u32 bits;
        // Copies the bit pattern instead of converting the value, so 0.1f is compared as the exact
        // four bytes it has in memory.
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    Bytes& V(float x, float y, float z) { return F(x).F(y).F(z); }
    std::vector<u8> v8;
};

// Gives every saved setting a value of its own.
void Configure(Dyn& dyn) {
    dyn.CreateBoxBody(Vector3(1.0f, 2.0f, 3.0f));
    dyn.vBodyOffset = Vector3(0.5f, 0.25f, 0.125f);
    dyn.vCenterOfGravityOffset = Vector3(-1.0f, -2.0f, -3.0f);
    dyn.iBehaviourFlags = 0x00F6;
    dyn.fMass = 12.5f;
    dyn.fFriction = 0.75f;
    dyn.fSoftness = 0.001f;
    dyn.fBounce = 0.3f;
    dyn.fBounceThreshold = 2.0f;
    dyn.vLinearDamping = Vector3(0.1f, 0.2f, 0.3f);
    dyn.vAngularDamping = Vector3(0.4f, 0.5f, 0.6f);
    dyn.fLinearSpeedLimit = 42.0f;
    dyn.fAutoIdleLinearThreshold = 0.02f;
    dyn.fAutoIdleAngularThreshold = 0.03f;
    dyn.fAutoIdleTime = 0.4f;
    dyn.vGuardBoxMin = Vector3(-5.0f, -6.0f, -7.0f);
    dyn.vGuardBoxMax = Vector3(5.0f, 6.0f, 7.0f);
    // Not part of the saved section. It differs from the 999 a loaded controller reports, so the
    // tests can tell that Load does not bring it along while Copy does.
    dyn.fMaxAngularSpeed = 50.0f;
}

// Compares the settings that both Load and Copy carry over. fMaxAngularSpeed is left out because
// the two treat it differently; each test checks it on its own.
void ExpectSameSettings(const Dyn& a, const Dyn& b) {
    EXPECT_EQ(a.iBodyKind, b.iBodyKind);
    EXPECT_EQ(a.vBodySize, b.vBodySize);
    EXPECT_EQ(a.vBodyOffset, b.vBodyOffset);
    EXPECT_EQ(a.vCenterOfGravityOffset, b.vCenterOfGravityOffset);
    EXPECT_EQ(a.iBehaviourFlags, b.iBehaviourFlags);
    EXPECT_EQ(a.fMass, b.fMass);
    EXPECT_EQ(a.fFriction, b.fFriction);
    EXPECT_EQ(a.fSoftness, b.fSoftness);
    EXPECT_EQ(a.fBounce, b.fBounce);
    EXPECT_EQ(a.fBounceThreshold, b.fBounceThreshold);
    EXPECT_EQ(a.vLinearDamping, b.vLinearDamping);
    EXPECT_EQ(a.vAngularDamping, b.vAngularDamping);
    EXPECT_EQ(a.fLinearSpeedLimit, b.fLinearSpeedLimit);
    EXPECT_EQ(a.fAutoIdleLinearThreshold, b.fAutoIdleLinearThreshold);
    EXPECT_EQ(a.fAutoIdleAngularThreshold, b.fAutoIdleAngularThreshold);
    EXPECT_EQ(a.fAutoIdleTime, b.fAutoIdleTime);
    EXPECT_EQ(a.vGuardBoxMin, b.vGuardBoxMin);
    EXPECT_EQ(a.vGuardBoxMax, b.vGuardBoxMax);
}

TEST(DYNController, SectionIsGoldenAndReadsBackFromVersion31) {
    Rig rig;
    Configure(*rig.pDyn);
    MemoryFile file(true);
    ASSERT_TRUE(rig.pDyn->Save(file));
    // The order of this chain is the file layout: size, kind, three vectors, flags, then the
    // scalar and vector settings. Reordering fields in Save breaks this comparison even if Load is
    // changed to match, which protects records already written.
    const std::vector<u8> expected = Bytes()
                                         .U32(Dyn::kSectionSize)
                                         .U8(2)
                                         .V(1, 2, 3)
                                         .V(0.5f, 0.25f, 0.125f)
                                         .V(-1, -2, -3)
                                         .U16(0x00F6)
                                         .F(12.5f)
                                         .F(0.75f)
                                         .F(0.001f)
                                         .F(0.3f)
                                         .F(2.0f)
                                         .V(0.1f, 0.2f, 0.3f)
                                         .V(0.4f, 0.5f, 0.6f)
                                         .F(42.0f)
                                         .F(0.02f)
                                         .F(0.03f)
                                         .F(0.4f)
                                         .V(-5, -6, -7)
                                         .V(5, 6, 7)
                                         .v8;
    // The part after the four size bytes adds up to 1 for the kind, 36 for three vectors, 2 for
    // the flags, 20 for five floats, 24 for the dampings, 16 for four floats and 24 for the guard
    // box: 123.
    ASSERT_EQ(expected.size(), 4u + 123u);
    EXPECT_EQ(file.Bytes(), expected);

    // Version 31 is the oldest one expected to read this layout, and the current record version
    // has to read the same bytes with the same result.
    for (u8 version : {u8(31), Object::kRecordVersion}) {
        Rig back;
        // Cleared first, so the full mask checked below can only come from Load.
        back.pDyn->iChangedBits = 0;
        file.Rewind();
        EXPECT_TRUE(back.pDyn->Load(file, version)) << int(version);
        EXPECT_EQ(file.GetCursor(), expected.size());
        ExpectSameSettings(*back.pDyn, *rig.pDyn);
        EXPECT_EQ(back.pDyn->fMaxAngularSpeed, 999.0f) << "not stored";
        EXPECT_EQ(back.pDyn->iChangedBits, 0xFFFFFFFFu) << "everything is handed over again";
    }
}

TEST(DYNController, OldOrShortSectionsKeepTheSettingsButDropTheBody) {
    Rig source;
    Configure(*source.pDyn);
    MemoryFile file(true);
    source.pDyn->Save(file);
    std::vector<u8> shortSection = file.Bytes();
    // Four size bytes and 100 bytes of settings, cut off in the middle of the usual 123.
    shortSection.resize(4 + 100);
    // The size is stored low byte first, so for a size below 256 changing this one byte is enough
    // to make it say 100, in agreement with the shortened data.
    shortSection[0] = 100;

    // The two rows differ in what Load reports: an old version counts as success although nothing
    // is taken from it, while a wrong size is a failure even in a later version. In both, the
    // cursor must end behind the section so that whatever follows it in a record can still be
    // read.
    struct Case {
        const char* pName;
        std::vector<u8> aBytes;
        u8 iVersion;
        bool bLoaded;
    } cases[] = {
        {"version 30 reads nothing", file.Bytes(), 30, true},
        {"a section of 100 bytes", shortSection, 40, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        // A body is built first, so that the null check after Load shows it was dropped and not
        // just missing from the start.
        rig.Build();
        ASSERT_NE(rig.Body(), nullptr);
        // With the bits at zero, the check at the end shows that a section which is not taken over
        // marks nothing as changed, unlike a full load, which sets all bits.
        rig.pDyn->iChangedBits = 0;
        const Dyn defaults;
        MemoryFile in(true);
        in.Load(c.aBytes);
        EXPECT_EQ(rig.pDyn->Load(in, c.iVersion), c.bLoaded) << c.pName;
        EXPECT_EQ(in.GetCursor(), c.aBytes.size()) << c.pName << ": the section is skipped whole";
        EXPECT_EQ(rig.Body(), nullptr) << c.pName;
        // The section holds a mass of 12.5 and a guard box up to (5, 6, 7); matching a fresh
        // controller instead shows that no part of it was applied before it was turned down.
        EXPECT_EQ(rig.pDyn->fMass, defaults.fMass) << c.pName;
        EXPECT_EQ(rig.pDyn->vGuardBoxMax, defaults.vGuardBoxMax) << c.pName;
        EXPECT_EQ(rig.pDyn->iChangedBits, 0u) << c.pName;
    }
}

TEST(DYNController, CopyTakesSettingsOnly) {
    Rig source;
    Configure(*source.pDyn);
    // Set on the source only, so the zero expected in the copy shows that motion is left behind.
    source.pDyn->vLinearVelocity = Vector3(1, 2, 3);
    Rig copy;
    // The destination gets a sphere body while the source is set up as a box. Copy changes the
    // stored kind but leaves the standing body alone; the full mask it sets marks the shape as
    // changed along with everything else.
    copy.Build();
    copy.pDyn->vConstantForce = Vector3(4, 5, 6);
    copy.pDyn->iChangedBits = 0;
    EXPECT_TRUE(copy.pDyn->Copy(*source.pDyn));
    ExpectSameSettings(*copy.pDyn, *source.pDyn);
    EXPECT_EQ(copy.pDyn->fMaxAngularSpeed, 50.0f);
    EXPECT_EQ(copy.pDyn->vLinearVelocity, Vector3()) << "velocities are not copied";
    EXPECT_EQ(copy.pDyn->vConstantForce, Vector3(4, 5, 6)) << "forces are not copied";
    EXPECT_NE(copy.Body(), nullptr) << "the destination's body stays";
    EXPECT_EQ(copy.pDyn->iChangedBits, 0xFFFFFFFFu);
}

TEST(DYNController, SettingsReachTheBodyOnceThroughTheirBits) {
    Rig rig;
    Dyn& dyn = *rig.pDyn;
    // These fields are written without raising any bit, so reaching the body at all depends on the
    // bits of a new controller already being set. Leaving out gravity, rotations and collisions
    // makes three ODE switches go to 0, away from ODE's own defaults.
    dyn.iBehaviourFlags = Dyn::kDynamicsEnabled | Dyn::kAutoIdleEnabled;  // no gravity, rotations or collisions
    dyn.fAutoIdleLinearThreshold = 0.25f;
    dyn.fAutoIdleAngularThreshold = 0.5f;
    dyn.fAutoIdleTime = 2.0f;
    dyn.fMaxAngularSpeed = 7.0f;
    dyn.fMass = 3.0f;
    rig.Build();
    dBodyID body = rig.Body();
    ASSERT_NE(body, nullptr);
    // The body's user data leads back to its controller, the link through which code holding only
    // an ODE body can find it.
    EXPECT_EQ(dBodyGetData(body), &dyn);
    EXPECT_EQ(dBodyGetAutoDisableFlag(body), 1);
    // The chosen values 0.25, 0.5, 2, 7 and 3 are exact in both float and double, so they can be
    // compared without allowing for the conversion.
    EXPECT_DOUBLE_EQ(dBodyGetAutoDisableLinearThreshold(body), 0.25);
    EXPECT_DOUBLE_EQ(dBodyGetAutoDisableAngularThreshold(body), 0.5);
    EXPECT_DOUBLE_EQ(dBodyGetAutoDisableTime(body), 2.0);
    EXPECT_DOUBLE_EQ(dBodyGetMaxAngularSpeed(body), 7.0);
    EXPECT_EQ(dBodyGetGravityMode(body), 0);
    EXPECT_EQ(dBodyGetGyroscopicMode(body), 0);
    EXPECT_EQ(dGeomIsEnabled(dyn.GetODEGeom()), 0);
    EXPECT_TRUE(dBodyIsEnabled(body));
    dMass mass;
    dBodyGetMass(body, &mass);
    EXPECT_DOUBLE_EQ(mass.mass, 3.0);

    // The consumed bits are clear; the ones read at contact or step time stay.
    const u32 readDirectly = Dyn::kChangedFriction | Dyn::kChangedSoftness | Dyn::kChangedBounce |
                             Dyn::kChangedBounceThreshold | Dyn::kChangedLinearDamping |
                             Dyn::kChangedAngularDamping | Dyn::kChangedGuardBox | Dyn::kChangedGuardBoxSwitch;
    // The mask looks at the low 24 bits and ignores the upper eight. Within them, a bit that
    // UpdateBeforeODE newly consumes, or stops consuming, makes this comparison fail.
    EXPECT_EQ(dyn.iChangedBits & 0x00FFFFFFu, readDirectly);
    // Gravity is switched on behind the controller's back. If UpdateBeforeODE passed on its flags
    // without looking at the bits, the mode would fall back to 0.
    dBodySetGravityMode(body, 1);
    dyn.UpdateBeforeODE();
    EXPECT_EQ(dBodyGetGravityMode(body), 1) << "an unchanged setting is not handed over again";

    // kInfiniteMass is the largest finite float, a marker for bodies that forces cannot move. A
    // real infinity is a different case and is refused, as the last test shows.
    dyn.fMass = Dyn::kInfiniteMass;
    dyn.iChangedBits |= Dyn::kChangedMass;
    dyn.UpdateBeforeODE();
    EXPECT_TRUE(dBodyIsKinematic(body)) << "the largest float makes a live body kinematic";
}

TEST(DYNController, KinematicBodiesHaveAMassRecordOfOne) {
    Rig rig;
    // Here the marker is present when the body is built, while the test before sets it on a body
    // that already has a mass of 3.
    rig.pDyn->fMass = Dyn::kInfiniteMass;
    rig.Build();
    ASSERT_NE(rig.Body(), nullptr);
    EXPECT_TRUE(dBodyIsKinematic(rig.Body()));
    dMass mass;
    // ODE recognises a kinematic body by its inverse mass of zero, so its mass record can still
    // hold an ordinary number; the test pins that number to 1 and not to the largest float.
    dBodyGetMass(rig.Body(), &mass);
    EXPECT_DOUBLE_EQ(mass.mass, 1.0);
}

// The inertia of a solid sphere and box written out: a sphere 2/5 m r^2 about every axis, a box m/12 times the sum
// of the squares of the two other sides; a new mass scales it.
TEST(DYNController, TheInertiaFollowsTheShapeAndTheMass) {
    const struct {
        const char* pName;
        u8 iKind;
        Vector3 vSize;
        // With m = 12 the factor m/12 is 1, so box 1 x 2 x 3 gives 4 + 9 = 13, 1 + 9 = 10 and 1 +
        // 4 = 5. The sphere of radius 2 gives 0.4 * 12 * 4 = 19.2. The second box has its sides in
        // another order, to catch swapped axes.
        double aInertia[3];  // for a mass of 12
    } rows[] = {
        {"sphere of radius 2", Dyn::kBodySphere, Vector3(2, 0, 0), {19.2, 19.2, 19.2}},
        {"box 1 x 2 x 3", Dyn::kBodyBox, Vector3(1, 2, 3), {13.0, 10.0, 5.0}},
        {"box 3 x 1 x 2", Dyn::kBodyBox, Vector3(3, 1, 2), {5.0, 13.0, 10.0}},
    };
    for (const auto& row : rows) {
        Rig rig;
        if (row.iKind == Dyn::kBodySphere) rig.pDyn->CreateSphereBody(row.vSize.x);
        else rig.pDyn->CreateBoxBody(row.vSize);
        rig.pDyn->fMass = 12.0f;
        rig.Build();
        ASSERT_NE(rig.Body(), nullptr) << row.pName;
        // The first pass checks the inertia built for mass 12, and the end of the pass sets 24.
        // The second pass then expects everything doubled, for example 13 becoming 26, without a
        // rebuild of the body.
        for (double scale : {1.0, 2.0}) {
            dMass mass;
            dBodyGetMass(rig.Body(), &mass);
            EXPECT_NEAR(mass.mass, 12.0 * scale, 1e-9) << row.pName;
            for (int axis = 0; axis < 3; ++axis) {
                // ODE stores the tensor as three rows of four numbers, so the diagonal sits at
                // indices 0, 5 and 10.
                EXPECT_NEAR(mass.I[axis * 5], row.aInertia[axis] * scale, 1e-6) << row.pName << " axis " << axis;
            }
            rig.pDyn->fMass = 24.0f;
            rig.pDyn->iChangedBits |= Dyn::kChangedMass;
            rig.pDyn->UpdateBeforeODE();
        }
    }
}

TEST(DYNController, ABodyRebuiltAfterAShapeChangeTakesEverySettingAndTheObjectsPlace) {
    Rig rig;
    Dyn& dyn = *rig.pDyn;
    dyn.iBehaviourFlags = Dyn::kDynamicsEnabled;  // gravity off, collisions off
    dyn.vBodyOffset = Vector3(0.0f, 1.0f, 0.0f);
    rig.pObject->oTransform.translation = Vector3(3.0f, 0.0f, 0.0f);
    rig.Build();
    dBodyID first = rig.Body();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rig.BodyPosition(), Vector3(3.0f, 1.0f, 0.0f)) << "the body centre is the object plus its offset";

    // Build used the same radius of 0.5, so nothing changes and the dBodyID held from before stays
    // valid.
    dyn.CreateSphereBody(0.5f);
    EXPECT_EQ(rig.Body(), first) << "the same radius builds nothing";
    // The sign is dropped: -2 is stored as a radius of 2. As that differs from 0.5, the old body
    // is gone when the call returns, and the pointer in first must not be used any more.
    dyn.CreateSphereBody(-2.0f);
    EXPECT_EQ(rig.Body(), nullptr) << "a new radius drops the body at once";
    EXPECT_EQ(dyn.vBodySize.x, 2.0f);
    EXPECT_TRUE(dyn.iChangedBits & Dyn::kChangedBody);

    // The object stands where the controller last placed it: only a forced placement moves the new body there.
    rig.Build();
    ASSERT_NE(rig.Body(), nullptr);
    EXPECT_EQ(rig.BodyPosition(), Vector3(3.0f, 1.0f, 0.0f));
    // The first Build already consumed these bits. ODE starts a new body with gravity and the
    // gyroscopic term on and a new geom enabled, so the zeros here show that the settings were
    // handed over a second time.
    EXPECT_EQ(dBodyGetGravityMode(rig.Body()), 0) << "consumed settings are handed to the new body too";
    EXPECT_EQ(dGeomIsEnabled(dyn.GetODEGeom()), 0);
    EXPECT_EQ(dBodyGetGyroscopicMode(rig.Body()), 0);
}

TEST(DYNController, AOneStepForceActsInTheFirstStepAndAConstantOneInAll) {
    Rig rig;
    Dyn& dyn = *rig.pDyn;
    dyn.iBehaviourFlags = Dyn::kDynamicsEnabled;
    rig.Build();
    dyn.vOneStepForce = Vector3(1.0f, 0.0f, 0.0f);
    dyn.vConstantForce = Vector3(0.0f, 0.0f, 2.0f);
    // The one-step force is an impulse: 1 / kStep = 120 acts for 1/120 of a second and so adds a
    // momentum of 1 whatever the step length. In the second and third step it has to be gone.
    const float expectedX[] = {1.0f / kStep, 0.0f, 0.0f};
    for (float x : expectedX) {
        // The step is written out here instead of using Rig::Step because ODE clears its force
        // accumulators while stepping; the force can be read only between the first hook and
        // dWorldQuickStep.
        dyn.StepBeforeODE(kStep);
        const dReal* force = dBodyGetForce(rig.Body());
        EXPECT_NEAR(force[0], x, 1e-3);
        EXPECT_NEAR(force[2], 2.0, 1e-6);
        dWorldQuickStep(rig.oWorld.GetODEWorld(), kStep);
        dyn.StepAfterODE(kStep);
    }
    EXPECT_NEAR(dyn.fTimeSinceLastContact, 3 * kStep, 1e-6);
    EXPECT_EQ(dyn.vConstantForce, Vector3(0.0f, 0.0f, 2.0f)) << "kept until the frame ends";
    // The constant force lasts for all fixed steps of a frame and is cleared by this call, so
    // whoever wants it to go on has to set it again each frame.
    dyn.UpdateAfterODE(0.0f);
    EXPECT_EQ(dyn.vConstantForce, Vector3());

    // Without Build there is no body. StepBeforeODE must still use up the one-step force, or it
    // would hit a body created later, and must still advance the contact time.
    Rig bodiless;
    bodiless.pDyn->vOneStepForce = Vector3(5.0f, 0.0f, 0.0f);
    bodiless.pDyn->StepBeforeODE(kStep);
    EXPECT_EQ(bodiless.pDyn->vOneStepForce, Vector3()) << "discarded without a body too";
    EXPECT_NEAR(bodiless.pDyn->fTimeSinceLastContact, kStep, 1e-7);
}

TEST(DYNController, VelocitiesAndForcesWakeARestingBody) {
    Rig rig;
    Dyn& dyn = *rig.pDyn;
    dyn.iBehaviourFlags = Dyn::kDynamicsEnabled;
    rig.Build();
    const struct {
        const char* pName;
        // The lambdas change the one controller shared by all rows, so each row has to leave
        // nothing behind that could wake the body in the next.
        std::function<void()> fPush;
        bool bAwake;
    } cases[] = {
        {"a velocity", [&] { dyn.vLinearVelocity = Vector3(0, 5, 0), dyn.iChangedBits |= Dyn::kChangedLinearVelocity; },
         true},
        {"a zero velocity", [&] { dyn.vLinearVelocity = Vector3(), dyn.iChangedBits |= Dyn::kChangedLinearVelocity; },
         false},
        {"a force", [&] { dyn.vConstantForce = Vector3(1, 0, 0); }, true},
        {"a force below 1e-6", [&] { dyn.vConstantForce = Vector3(1e-7f, 0, 0); }, false},
        {"a torque impulse", [&] { dyn.vOneStepTorque = Vector3(0, 0, 1e-3f); }, true},
    };
    for (const auto& c : cases) {
        // Each row starts from a body put to sleep, so being enabled afterwards is the effect of
        // that row's push.
        dBodyDisable(rig.Body());
        c.fPush();
        // Both hooks run because the pushes take different ways: a velocity is announced by its
        // changed bit, while forces and torques are plain fields without one.
        dyn.UpdateBeforeODE();
        dyn.StepBeforeODE(kStep);
        EXPECT_EQ(dBodyIsEnabled(rig.Body()) != 0, c.bAwake) << c.pName;
        // UpdateAfterODE, which would clear the constant force, does not run here, so it is
        // removed by hand. The one-step torque needs no such care, as StepBeforeODE uses it up.
        dyn.vConstantForce = Vector3();
    }
}

TEST(DYNController, DampingLimitsGuardBoxAndSwitchesAfterAStep) {
    // Damping leaves 1 - damping * step of the speed: 10 * (1 - 72/120) = 4. At 500 / 120, about
    // 4.2, that factor would be negative and turn the body round, so the expected speed is 0. A
    // speed limit scales the whole vector: (3, 4, 0) has length 5, so a limit of 2.5 halves it and
    // keeps its direction.
    struct Case {
        const char* pName;
        std::function<void(Dyn&)> fSetUp;
        Vector3 vVelocity;      // given to the body before the step
        Vector3 vExpected;      // the stored velocity after it
    } cases[] = {
        {"no damping", [](Dyn& d) { d.vLinearDamping = Vector3(); }, Vector3(10, 10, 0), Vector3(10, 10, 0)},
        {"damping 0.6 on x", [](Dyn& d) { d.vLinearDamping = Vector3(0.6f * 120.0f, 0, 0); }, Vector3(10, 10, 0),
         Vector3(4, 10, 0)},
        {"damping beyond one step stops", [](Dyn& d) { d.vLinearDamping = Vector3(500.0f, 0, 0); },
         Vector3(10, 10, 0), Vector3(0, 10, 0)},
        {"speed limit 0 stops", [](Dyn& d) { d.fLinearSpeedLimit = 0.0f; }, Vector3(3, 4, 0), Vector3()},
        {"speed limit 2.5 halves", [](Dyn& d) { d.fLinearSpeedLimit = 2.5f; }, Vector3(3, 4, 0),
         Vector3(1.5f, 2, 0)},
        {"speed limit 9999 is none", [](Dyn& d) { d.fLinearSpeedLimit = 9999.0f; }, Vector3(20000, 0, 0),
         Vector3(20000, 0, 0)},
        {"dynamics off", [](Dyn& d) { d.iBehaviourFlags &= ~Dyn::kDynamicsEnabled; }, Vector3(10, 0, 0),
         Vector3()},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Gravity is left off and the damping is zeroed before fSetUp runs, so that the velocity
        // after the step differs from the given one only through the setting of the row.
        rig.pDyn->iBehaviourFlags = Dyn::kDynamicsEnabled | Dyn::kRotationsEnabled;
        rig.pDyn->vLinearDamping = Vector3();
        c.fSetUp(*rig.pDyn);
        rig.Build();
        // Given to the ODE body after Build, because Build hands over the controller's stored
        // velocity and could overwrite an earlier value.
        dBodySetLinearVel(rig.Body(), c.vVelocity.x, c.vVelocity.y, c.vVelocity.z);
        rig.Step();
        for (int axis = 0; axis < 3; ++axis) {
            // The stored velocity and the body's own have to agree: a limit applied only to the
            // stored copy would leave ODE moving the body at the old speed in the next step.
            EXPECT_NEAR(rig.pDyn->vLinearVelocity[axis], c.vExpected[axis], 1e-3) << c.pName << " axis " << axis;
            EXPECT_NEAR(rig.BodyVelocity()[axis], c.vExpected[axis], 1e-3) << c.pName << " axis " << axis;
        }
    }
}

TEST(DYNController, TheGuardBoxHoldsTheBodyCentreAndStopsOnlyClampedAxes) {
    Rig rig;
    Dyn& dyn = *rig.pDyn;
    dyn.iBehaviourFlags = Dyn::kDynamicsEnabled | Dyn::kGuardBoxEnabled;
    dyn.vLinearDamping = Vector3();
    dyn.vBodyOffset = Vector3(2.0f, 0.0f, 0.0f);  // the object at the origin, its body centre at x = 2
    dyn.vGuardBoxMin = Vector3(-1.0f, -100.0f, -100.0f);
    dyn.vGuardBoxMax = Vector3(1.0f, 100.0f, 100.0f);
    rig.Build();
    // The step carries the centre from x = 2 to about 2.008, outside the box's limit of 1. It is
    // put back to 1 and loses its x speed, while y moves by 0.025, far inside its limits, and
    // keeps 3.
    dBodySetLinearVel(rig.Body(), 1.0, 3.0, 0.0);
    rig.Step();
    EXPECT_FLOAT_EQ(rig.BodyPosition().x, 1.0f);
    EXPECT_EQ(dyn.vLinearVelocity.x, 0.0f);
    EXPECT_NEAR(dyn.vLinearVelocity.y, 3.0f, 1e-5) << "an axis inside the box keeps its speed";
    EXPECT_NEAR(rig.BodyVelocity().y, 3.0f, 1e-5);
    // The clamp acts on the body centre, not on the object: with the centre at 1 and an offset of
    // 2, the object comes out at 1 - 2 = -1.
    EXPECT_NEAR(dyn.oNextStep.vTranslation.x, -1.0f, 1e-5) << "the object is the body centre less the offset";
}

TEST(DYNController, RotationsOffKeepTheObjectsRotationAndStopTheSpin) {
    Rig rig;
    Dyn& dyn = *rig.pDyn;
    dyn.iBehaviourFlags = Dyn::kDynamicsEnabled;
    // With zero angular damping the controller does not write the angular velocity back, so ODE's
    // own spin of 5 is expected to survive the first step unchanged.
    dyn.vAngularDamping = Vector3();
    rig.Build();
    dBodySetAngularVel(rig.Body(), 0.0, 5.0, 0.0);
    rig.Step();
    const dReal* spin = dBodyGetAngularVel(rig.Body());
    EXPECT_EQ(spin[1], 5.0) << "written back as stored only where damping acts";
    // So weak a damping would only take 5 down to about 4.9996 in one step. The exact zero
    // expected next therefore comes from the stored angular velocity and not from the damping.
    dyn.vAngularDamping = Vector3(0.01f, 0.01f, 0.01f);
    rig.Step();
    EXPECT_EQ(dBodyGetAngularVel(rig.Body())[1], 0.0) << "the stored angular velocity (zero) is written back";
    // ODE has been turning its body at 5 radians a second during these steps; the object must not
    // pick up any of that while rotations are off.
    dyn.UpdateAfterODE(0.5f);
    EXPECT_TRUE(rig.pObject->oTransform.rotation.IsIdentity());
}

TEST(DYNController, ValuesThePhysicsLibraryRefusesNeverReachIt) {
    // Stands outside the blocks so that it gathers the messages of all of them for the count at
    // the end.
    AIStackTest::LogLines log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        Rig rig;
        rig.pDyn->CreateSphereBody(0.0f);
        rig.Build();
        EXPECT_EQ(rig.Body(), nullptr) << "a sphere of radius 0 has no inertia";
        // The bit is consumed although no body came of it, so a shape that cannot be built is not
        // tried again on each update.
        EXPECT_FALSE(rig.pDyn->iChangedBits & Dyn::kChangedBody);
    }
    {
        Rig rig;
        rig.pDyn->CreateBoxBody(Vector3(1.0f, 0.0f, 1.0f));
        rig.Build();
        EXPECT_EQ(rig.Body(), nullptr) << "a flat box";
    }
    {
        Rig rig;
        // Written straight into the field, past the Create methods, so the changed bit has to be
        // raised by hand as well.
        rig.pDyn->iBodyKind = 7;  // as a damaged record may give it
        rig.pDyn->iChangedBits |= Dyn::kChangedBody;
        rig.Build();
        EXPECT_EQ(rig.Body(), nullptr) << "an unknown kind";
    }
    {
        Rig rig;
        rig.pDyn->fMass = 4.0f;
        rig.Build();
        rig.pDyn->fMass = 0.0f;
        rig.pDyn->iChangedBits |= Dyn::kChangedMass;
        rig.pDyn->UpdateBeforeODE();
        dMass mass;
        dBodyGetMass(rig.Body(), &mass);
        EXPECT_DOUBLE_EQ(mass.mass, 4.0) << "mass 0 keeps the previous mass";
    }
    // The body is first built at a usable place, then the object gets one of these. The rows with
    // a bad rotation keep the translation (1, 2, 3), so one expected position serves all four.
    const struct {
        const char* pName;
        Vector3 vTranslation;
        Quaternion qRotation;
    } placements[] = {
        {"NaN translation", Vector3(nan, 0, 0), Quaternion()},
        {"translation 1e10 away", Vector3(1e10f, 0, 0), Quaternion()},
        {"zero rotation", Vector3(1, 2, 3), Quaternion(0, 0, 0, 0)},
        {"NaN rotation", Vector3(1, 2, 3), Quaternion(nan, 0, 0, 1)},
    };
    for (const auto& p : placements) {
        Rig rig;
        rig.pObject->oTransform.translation = Vector3(1.0f, 2.0f, 3.0f);
        rig.Build();
        rig.pObject->oTransform.translation = p.vTranslation;
        rig.pObject->oTransform.rotation = p.qRotation;
        rig.pDyn->UpdateBeforeODE();
        EXPECT_EQ(rig.BodyPosition(), Vector3(1.0f, 2.0f, 3.0f)) << p.pName;
        // ODE keeps w first in a quaternion. An absolute value of 1 there means no turn, the
        // rotation the body had before the bad placement.
        const dReal* q = dBodyGetQuaternion(rig.Body());
        EXPECT_TRUE(std::isfinite(q[0]) && std::fabs(q[0]) == 1.0) << p.pName;
    }
    {
        Rig rig;
        rig.pDyn->iBehaviourFlags = Dyn::kDynamicsEnabled;
        rig.pObject->oTransform.translation = Vector3(1.0f, 2.0f, 3.0f);
        rig.Build();
        // A finite force passes any check for NaN or infinity, so the trouble shows only in the
        // place ODE computes. StepAfterODE has to catch it there and go back to the place before
        // the step.
        rig.pDyn->vOneStepForce = Vector3(1e30f, 0.0f, 0.0f);
        rig.Step();
        EXPECT_EQ(rig.BodyPosition(), Vector3(1.0f, 2.0f, 3.0f)) << "a step thrown far away is put back";
        EXPECT_EQ(rig.BodyVelocity(), Vector3()) << "at rest";
        EXPECT_EQ(rig.pDyn->vLinearVelocity, Vector3());
        // The one-step force is used up and the velocity was zeroed, so a second step must have
        // nothing left that moves the body.
        rig.Step();
        EXPECT_EQ(rig.BodyPosition(), Vector3(1.0f, 2.0f, 3.0f)) << "and stays there";
    }
    EXPECT_GE(log.Count("unusable"), 1) << log.All();
}

// Settings written on the controller itself that the library cannot take (it aborts the process on an infinite
// mass's NaN inertia and on a NaN rotation inside a step): each is kept from it, and a moving body goes on moving
// with a finite place, the step never having to be put back.
TEST(DYNController, SettingsThatAreNotFiniteAreKeptFromTheLibrary) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // bStops marks the row whose bad value still has a meaning: a limit of minus infinity acts
    // like any limit at or below zero and halts the body. The NaN rows are treated as if the
    // setting were not there. The offset of 3e38 per axis is finite, but turning it can add
    // components up beyond the float maximum of about 3.4e38.
    const struct {
        const char* pName;
        std::function<void(Dyn&)> fSpoil;
        bool bStops;
    } rows[] = {
        {"infinite mass", [&](Dyn& d) { d.fMass = inf; }, false},
        {"NaN mass", [&](Dyn& d) { d.fMass = nan; }, false},
        {"NaN offset", [&](Dyn& d) { d.vBodyOffset = Vector3(nan, 0, 0); }, false},
        {"infinite offset", [&](Dyn& d) { d.vBodyOffset = Vector3(0, -inf, 0); }, false},
        {"offset turned beyond the float range", [&](Dyn& d) { d.vBodyOffset = Vector3(3e38f, 3e38f, 3e38f); }, false},
        {"NaN damping", [&](Dyn& d) { d.vLinearDamping = Vector3(nan, nan, nan); }, false},
        {"NaN angular damping", [&](Dyn& d) { d.vAngularDamping = Vector3(nan, nan, nan); }, false},
        {"NaN speed limit", [&](Dyn& d) { d.fLinearSpeedLimit = nan; }, false},
        {"speed limit -infinity", [&](Dyn& d) { d.fLinearSpeedLimit = -inf; }, true},
        {"NaN auto-idle settings",
         [&](Dyn& d) {
             // These values reach the body only through their bits, so all of them are raised;
             // otherwise the NaNs would never be offered and the row would prove nothing.
             d.iBehaviourFlags |= Dyn::kAutoIdleEnabled;
             d.fAutoIdleLinearThreshold = d.fAutoIdleAngularThreshold = d.fAutoIdleTime = nan;
             d.iChangedBits |= Dyn::kChangedAutoIdle | Dyn::kChangedAutoIdleLinearThreshold |
                               Dyn::kChangedAutoIdleAngularThreshold | Dyn::kChangedAutoIdleTime;
         },
         false},
    };
    for (const auto& row : rows) {
        // A recorder for each row, so a put-back reported in one row cannot fail another.
        AIStackTest::LogLines log;
        Rig rig;
        Dyn& dyn = *rig.pDyn;
        dyn.iBehaviourFlags = Dyn::kDynamicsEnabled | Dyn::kRotationsEnabled;
        dyn.fMass = 4.0f;
        rig.Build();
        ASSERT_NE(rig.Body(), nullptr) << row.pName;
        dBodyID body = rig.Body();
        // The spin matters for the offset rows: with the body turning, the offset has to be
        // rotated again in each step, which brings the bad values into the placement.
        dBodySetLinearVel(body, 1.0, 0.0, 0.0);
        dBodySetAngularVel(body, 0.0, 2.0, 0.0);
        // Spoiled only after Build, so each row tests how a live, moving body is protected and not
        // whether one gets built.
        row.fSpoil(dyn);
        // Raised for all rows: the mass rows need it to be read at all, and the others just hand
        // over the valid 4 again.
        dyn.iChangedBits |= Dyn::kChangedMass;
        // Called again while a body stands, with the bad setting in place. It must neither replace
        // nor drop that body, which the comparison of the two pointers below checks.
        dyn.CreateODEBody(rig.oWorld.GetODEWorld(), rig.oWorld.GetODESpace());
        dyn.UpdateBeforeODE();
        for (int step = 0; step < 5; ++step) rig.Step();
        dyn.UpdateAfterODE(1.0f);
        ASSERT_EQ(rig.Body(), body) << row.pName << ": the body is kept";
        dMass mass;
        dBodyGetMass(body, &mass);
        EXPECT_DOUBLE_EQ(mass.mass, 4.0) << row.pName;
        EXPECT_FALSE(log.Has("unusable step result")) << row.pName << ": " << log.All();
        const Vector3 v = rig.BodyVelocity();
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << row.pName;
        // The body started at 1 on x. Five steps may take a little off it through damping, hence
        // the bound of 0.9 and not an exact value.
        if (row.bStops) EXPECT_EQ(v, Vector3()) << row.pName;
        else EXPECT_GT(v.x, 0.9f) << row.pName << ": still moving";
        EXPECT_TRUE(std::isfinite(dBodyGetAutoDisableLinearThreshold(body)) &&
                    std::isfinite(dBodyGetAutoDisableAngularThreshold(body)) &&
                    std::isfinite(dBodyGetAutoDisableTime(body)))
            << row.pName;
        // Filled by UpdateAfterODE above, so this covers the last stage, where a bad offset would
        // otherwise spread from the body to the object.
        const Vector3 t = rig.pObject->oTransform.translation;
        EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z)) << row.pName;
    }
    // An infinite mass, or a size that is not finite, builds no body, as a NaN mass does.
    for (const Vector3& size : {Vector3(1, 1, 1), Vector3(nan, 1, 1), Vector3(1, inf, 1)}) {
        Rig rig;
        rig.pDyn->CreateBoxBody(size);
        // True only for the first size, which is valid and therefore gets the infinite mass; NaN
        // and infinity fail the comparison, so the other two rows keep the default mass and test
        // the size alone.
        if (size.x == 1 && size.y == 1) rig.pDyn->fMass = inf;
        rig.Build();
        EXPECT_EQ(rig.Body(), nullptr) << size.x << " " << size.y;
    }
}

}  // namespace
