/*
 * Drives the scene's physics stepping and checks what comes out: step counts, interpolated
 * positions, contacts, and the memory and log lines behind them. DynamicsScene puts a real manager
 * into a test scene, and tests push frames in either through the scene or straight into the
 * manager, which skips the scene's own handling of frame time and pause. Drifter turns a
 * controller's state into a step count and an interpolation fraction. Pair leaves out stepping
 * altogether and runs a single collision pass by hand, so contacts can be counted before anything
 * moves.
 */
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace Veltane::EngineCore;
using SceneTest::SceneWorld;

typedef DYNController Dyn;

// The frame table below pins its size: 0.1 s gives 12 steps with nothing left over, so one step is
// 1/120 s, about 0.00833 s.
const float kDefaultStep = SceneDynamicsManager::kDefaultFixedTimeStep;

// A scene with a real dynamics world, and the tools to put bodies in it.
struct DynamicsScene : SceneWorld {
    // pDynamics is read after Replace, so it names the new manager and not the one it displaced.
    DynamicsScene() {
        Replace(pScene->pDynamicsManager, new SceneDynamicsManager);
        pDynamics = pScene->pDynamicsManager;
    }
    // Adds an object at `position` with a sphere body of radius 0.5 whose dynamics are on.
    Dyn* AddSphere(const Vector3& position, u16 flags = Dyn::kDynamicsEnabled | Dyn::kCollisionsEnabled |
                                                         Dyn::kRotationsEnabled | Dyn::kGravityEnabled) {
        Object* object = Add(0, 0, position);
        object->CreateDYNController();
        object->pDYNController->iBehaviourFlags = flags;
        // Only the shape is described here. GetODEBody() stays null until a frame runs at least
        // one step, which several tests use as the sign that no controller was called.
        object->pDYNController->CreateSphereBody(0.5f);
        return object->pDYNController;
    }
    // The manager the scene holds, kept as a shortcut; this struct never deletes it.
    SceneDynamicsManager* pDynamics;
};

// A sphere drifting along x at 1 unit a second, touching nothing: its clock counts the steps and its object shows
// alpha as the fraction of the last step's way.
struct Drifter {
    // With only the dynamics flag set there is no gravity to bend the path and no collision to
    // reset the contact clock.
    explicit Drifter(DynamicsScene& world) : pDyn(world.AddSphere(Vector3(), Dyn::kDynamicsEnabled)) {
        // Without damping the speed stays at 1, so the steps are all equally long.
        pDyn->vLinearDamping = Vector3();
        pDyn->vLinearVelocity = Vector3(1.0f, 0.0f, 0.0f);
    }
    int Steps(float step = kDefaultStep) const {
        // The clock is a sum of float steps and may land just beside a whole multiple, hence
        // rounding instead of truncating.
        return static_cast<int>(std::lround(pDyn->fTimeSinceLastContact / step));
    }
    // Needs at least one step to have run: before that both step positions are equal and the
    // division is 0/0. After one step of 1/120 s with 0.00167 s left over, the object has gone a
    // fifth of the way and the result is 0.2.
    float Alpha() const {
        const float from = pDyn->oPreviousStep.vTranslation.x;
        const float to = pDyn->oNextStep.vTranslation.x;
        return (pDyn->pOwner->oTransform.translation.x - from) / (to - from);
    }
    Dyn* pDyn;
};

TEST(SceneDynamicsManager, ThePhysicsLibraryAllocatesThroughTheEngine) {
    SceneDynamicsManager::Init();
    dAllocFunction* alloc = dGetAllocHandler();
    dReallocFunction* realloc = dGetReallocHandler();
    dFreeFunction* release = dGetFreeHandler();
    ASSERT_NE(alloc, nullptr);
    // Count and size are taken as a baseline after Init, so each later check sees only what this
    // test allocates.
    const u32 blocks = Memory::GetAllocCount();
    const u32 bytes = Memory::GetAllocSize();
    EXPECT_EQ(alloc(0), nullptr);
    u8* block = static_cast<u8*>(alloc(20));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), blocks + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << "a 16-byte header keeps blocks aligned";
    for (u8 i = 0; i < 20; ++i) block[i] = i;
    u8* grown = static_cast<u8*>(realloc(block, 20, 4000));
    ASSERT_NE(grown, nullptr);
    // Growing from 20 to 4000 bytes may move the block, but its first 20 bytes must come along.
    for (u8 i = 0; i < 20; ++i) EXPECT_EQ(grown[i], i);
    release(grown, 1);  // the library's size is not needed: the block knows its own
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
    EXPECT_EQ(realloc(alloc(8), 8, 0), nullptr) << "a new size of 0 frees the block";
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    {
        // The inner scope destroys the manager before the last check, which proves that it gives
        // back all it took.
        SceneDynamicsManager manager;
        EXPECT_GT(Memory::GetAllocCount(), blocks) << "the world is the engine's memory";
    }
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}

TEST(SceneDynamicsManager, FixedStepsFollowTheFrames) {
    struct Case {
        const char* pName;
        std::vector<float> aFrames;
        int iSteps;
        float fAlpha;  // -1: no step ran, nothing built
    } cases[] = {
        {"frames of 0.001 s never step", {0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f,
                                          0.001f}, 0, -1.0f},
        {"0.5 s counts as 0.1 s: 12 steps", {0.5f}, 12, 0.0f},
        {"two frames of 0.005 s: one step, alpha 0.2", {0.005f, 0.005f}, 1, 0.2f},
    };
    for (const Case& c : cases) {
        // A new world for each case, so no leftover time or contact clock carries over.
        DynamicsScene world;
        Drifter drifter(world);
        for (float frame : c.aFrames) world.pScene->RunOneFrame(frame);
        EXPECT_EQ(drifter.Steps(), c.iSteps) << c.pName;
        if (c.fAlpha < 0.0f) {
            EXPECT_EQ(drifter.pDyn->GetODEBody(), nullptr) << c.pName << ": no hook ran";
            EXPECT_EQ(world.pDynamics->GetStepAccumulator(), 0.0f) << c.pName;
        } else {
            EXPECT_NEAR(drifter.Alpha(), c.fAlpha, 0.01f) << c.pName;
        }
    }

    DynamicsScene world;
    Drifter drifter(world);
    // Goes straight to the manager. 0.005 s is shorter than a step, so it is only stored.
    world.pDynamics->RunOneFrame(0.005f);
    EXPECT_EQ(drifter.pDyn->GetODEBody(), nullptr) << "a frame without a step calls no controller";
    EXPECT_FLOAT_EQ(world.pDynamics->GetStepAccumulator(), 0.005f);
    world.pScene->SetPaused(true);
    world.pScene->RunOneFrame(0.5f);
    EXPECT_FLOAT_EQ(world.pDynamics->GetStepAccumulator(), 0.005f) << "a paused scene does not step";
}

// With a body, two frames of 0.005 s would leave 0.00167 s after the step. The only object here
// has no controller, and once a step falls due the remainder is dropped too, so the accumulator is
// exactly 0.
TEST(SceneDynamicsManager, WithoutBodiesTheAccumulatorStartsOver) {
    DynamicsScene world;
    world.Add(0);
    world.pDynamics->RunOneFrame(0.005f);
    EXPECT_FLOAT_EQ(world.pDynamics->GetStepAccumulator(), 0.005f);
    world.pDynamics->RunOneFrame(0.005f);
    EXPECT_EQ(world.pDynamics->GetStepAccumulator(), 0.0f);
}

TEST(SceneDynamicsManager, SettingsAreKeptInBoundsAndStepsMustBePositive) {
    AIStackTest::LogLines log;
    SceneDynamicsManager manager;
    const struct {
        u32 iGiven;
        u32 iStored;
    } iterations[] = {{0, 1}, {1, 1}, {57, 57}, {100, 100}, {500, 100}};
    for (const auto& c : iterations) {
        manager.SetIterationsPerStep(c.iGiven);
        EXPECT_EQ(manager.GetIterationsPerStep(), c.iStored) << c.iGiven;
    }
    // A valid value other than the default comes first, so a refusal that keeps the old step can
    // be told from one that falls back to the default.
    manager.SetFixedTimeStep(0.02f);
    for (float refused : {0.0f, -0.01f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
        manager.SetFixedTimeStep(refused);
        EXPECT_EQ(manager.GetFixedTimeStep(), 0.02f) << refused;
    }
    EXPECT_EQ(log.Count("Refused dynamics time step"), 4);
    manager.Reinit();
    EXPECT_EQ(manager.GetFixedTimeStep(), kDefaultStep);
    EXPECT_EQ(manager.GetIterationsPerStep(), 10u);

    // A tiny step still ends the frame.
    DynamicsScene world;
    Drifter drifter(world);
    // 0.05 s would need about 50 million steps of this size, so the loop must end at the cap.
    // Steps() gets the same tiny step, because the clock advances by it.
    world.pDynamics->SetFixedTimeStep(1e-9f);
    world.pDynamics->RunOneFrame(0.05f);
    EXPECT_EQ(drifter.Steps(1e-9f), int(SceneDynamicsManager::kMaxStepsPerFrame));
}

TEST(SceneDynamicsManager, ItsOwnByteAndTheLibraryConfiguration) {
    AIStackTest::LogLines log;
    SceneDynamicsManager manager;
    FileTest::MemoryFile file(true);
    EXPECT_TRUE(manager.Save(file));
    EXPECT_EQ(file.Bytes(), std::vector<u8>{1});
    file.Load(std::vector<u8>{0xEE});
    EXPECT_TRUE(manager.Load(file)) << "any byte is taken";
    EXPECT_EQ(file.GetCursor(), 1u);

    manager.PrintODEConfiguration();
    ASSERT_GE(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0], "M ODE Configuration :");
    std::string joined;
    for (size_t i = 1; i < log.Lines().size(); ++i) {
        // Each log line starts with a letter and a space, so the search for a second space begins
        // at index 2.
        EXPECT_EQ(log.Lines()[i].find(' ', 2), std::string::npos) << "one piece a line";
        joined += log.Lines()[i].substr(2) + " ";
    }
    // Every piece was joined with a trailing space, so the text is looked for at the start of the
    // joined string instead of compared for equality.
    EXPECT_EQ(joined.find(dGetConfiguration()), 0u) << "the pieces give the text back";
}

TEST(SceneDynamicsManager, HooksRunInAscendingObjectID) {
    DynamicsScene world;
    // Made in one order, numbered in the other: the fast-access table's order is not the ID order.
    Object* first = SceneWorld::Make(0);
    Object* second = SceneWorld::Make(0);
    // IDs follow the order of adding, so the object made last gets the lowest one.
    for (Object* object : {second, first}) {
        world.pScene->AddObject(object, true);
        object->CreateDYNController();
        // The objects are used again below, so the test relies on the scene keeping them alive
        // after this Release.
        object->Release();
    }
    Dyn* third = world.AddSphere(Vector3());
    world.pDynamics->RunOneFrame(0.02f);
    const Array<DYNController*, 13>& stepped = world.pDynamics->GetSteppedControllers();
    // 0.02 s holds two steps, yet the list has three entries: a controller appears once, not once
    // per step.
    ASSERT_EQ(stepped.GetCount(), 3u);
    EXPECT_EQ(stepped[0], second->pDYNController);
    EXPECT_EQ(stepped[1], first->pDYNController);
    EXPECT_EQ(stepped[2], third);
    EXPECT_LT(second->GetID(), first->GetID());
}

TEST(SceneDynamicsManager, ASphereDroppedOnAKinematicBoxRestsOnIt) {
    DynamicsScene world;
    Object* ground = world.Add(0);
    ground->CreateDYNController();
    Dyn* box = ground->pDYNController;
    box->CreateBoxBody(Vector3(10.0f, 1.0f, 10.0f));
    // Infinite mass and no gravity flag make the box a support that pushes the ball but does not
    // move itself.
    box->fMass = Dyn::kInfiniteMass;
    box->iBehaviourFlags = Dyn::kDynamicsEnabled | Dyn::kCollisionsEnabled;
    Dyn* ball = world.AddSphere(Vector3(0.0f, 3.0f, 0.0f));
    Object* object = ball->pOwner;

    for (int frame = 0; frame < 180; ++frame) {
        world.pScene->RunOneFrame(1.0f / 60.0f);
        const float from = ball->oPreviousStep.vTranslation.y;
        const float to = ball->oNextStep.vTranslation.y;
        const float shown = object->oTransform.translation.y;
        // Min and max are needed because the ball may move up as well as down between two steps;
        // the small margin absorbs float rounding.
        EXPECT_TRUE(shown >= std::min(from, to) - 1e-5f && shown <= std::max(from, to) + 1e-5f)
            << "frame " << frame << ": the object is shown between the last two steps";
    }
    EXPECT_NEAR(object->oTransform.translation.y, 1.0f, 0.02f) << "the ball rests on the box top (0.5 + 0.5)";
    EXPECT_NEAR(ground->oTransform.translation.y, 0.0f, 1e-6f) << "the kinematic box does not fall";
    EXPECT_LT(ball->vLinearVelocity.GetLength(), 0.05f);

    // A script moves the object: the body jumps there and the interpolation starts again from the new place.
    object->oTransform.SetTranslation(Vector3(20.0f, 5.0f, 0.0f), kGlobalSpace);
    // Slightly longer than one step, so a step is sure to run and pick up the new place.
    world.pScene->RunOneFrame(0.001f + kDefaultStep);
    EXPECT_NEAR(dBodyGetPosition(ball->GetODEBody())[0], 20.0, 1e-4);
    EXPECT_NEAR(object->oTransform.translation.x, 20.0f, 1e-4f) << "the object does not slide back";
    // The previous step must already hold the new height. The tolerance leaves room for the little
    // the ball falls in a step.
    EXPECT_NEAR(ball->oPreviousStep.vTranslation.y, 5.0f, 1e-2f);
}

TEST(SceneDynamicsManager, ContactSurfacesMixTheTwoControllers) {
    Dyn a, b;
    a.fFriction = 1.0f;
    b.fFriction = 0.2f;
    a.fBounce = 0.0f;
    b.fBounce = 0.8f;
    a.fSoftness = 0.001f;
    b.fSoftness = 0.01f;
    a.fBounceThreshold = 3.0f;
    b.fBounceThreshold = 1.5f;
    // Friction and bounce threshold take the smaller of the two values, bounce and softness the
    // larger. The inputs are spread so that neither controller supplies all four results.
    const SceneDynamicsManager::ContactSurface both = SceneDynamicsManager::MixContactSurfaces(a, &b);
    EXPECT_EQ(both.fFriction, 0.2f);
    EXPECT_EQ(both.fBounce, 0.8f);
    EXPECT_EQ(both.fSoftness, 0.01f);
    EXPECT_EQ(both.fBounceThreshold, 1.5f);
    // With no second controller, the first one's values pass through unchanged.
    const SceneDynamicsManager::ContactSurface alone = SceneDynamicsManager::MixContactSurfaces(a, nullptr);
    EXPECT_EQ(alone.fFriction, 1.0f);
    EXPECT_EQ(alone.fBounce, 0.0f);
    EXPECT_EQ(alone.fSoftness, 0.001f);
    EXPECT_EQ(alone.fBounceThreshold, 3.0f);
}

// Two touching spheres and a ground plane, collided once by hand through the manager's callback.
struct Pair {
    Pair() {
        for (Dyn* dyn : {&oFirst, &oSecond}) {
            dyn->CreateSphereBody(0.5f);
            dyn->iBehaviourFlags = Dyn::kDynamicsEnabled | Dyn::kCollisionsEnabled;
            dyn->CreateODEBody(oManager.GetODEWorld(), oManager.GetODESpace());
            // A clock well away from 0 makes a reset by a contact visible.
            dyn->fTimeSinceLastContact = 5.0f;
        }
        // Centres 0.8 apart with radii of 0.5 overlap by 0.2.
        dBodySetPosition(oSecond.GetODEBody(), 0.8, 0.0, 0.0);
        // The plane lies at y = -0.45 and the spheres reach down to -0.5, so both dip 0.05 into
        // it.
        pGround = dCreatePlane(oManager.GetODESpace(), 0, 1, 0, -0.45);
        pGroup = dJointGroupCreate(0);
    }
    // Runs before the members are destroyed, so the group and the plane go while the manager's
    // world and space still exist.
    ~Pair() {
        dJointGroupDestroy(pGroup);
        dGeomDestroy(pGround);
    }
    // Collides the space once; returns the contacts on the first and on the second body.
    std::pair<int, int> Collide() {
        // The callback takes its world and joint group from these statics, so they must be set
        // before the collision pass; they are cleared afterwards so that no pointer to this pair's
        // world remains.
        SceneDynamicsManager::pODECurrentWorld = oManager.GetODEWorld();
        SceneDynamicsManager::pODECurrentJointGroup = pGroup;
        dSpaceCollide(oManager.GetODESpace(), nullptr, SceneDynamicsManager::ODENearCollisionCallback);
        SceneDynamicsManager::pODECurrentWorld = nullptr;
        SceneDynamicsManager::pODECurrentJointGroup = nullptr;
        // The joints must be counted before the group is emptied, since emptying it destroys them
        // and the counts would be 0.
        const std::pair<int, int> counts(dBodyGetNumJoints(oFirst.GetODEBody()),
                                         dBodyGetNumJoints(oSecond.GetODEBody()));
        dJointGroupEmpty(pGroup);
        return counts;
    }
    // Declared before the controllers, so it is destroyed after them and their bodies never
    // outlive the world they were made in.
    SceneDynamicsManager oManager;
    Dyn oFirst, oSecond;
    dGeomID pGround;
    dJointGroupID pGroup;
};

TEST(SceneDynamicsManager, IdleBodiesMakeNoContactsUnlessAMovingOneHitsThem) {
    struct Case {
        const char* pName;
        bool bFirstIdle, bSecondIdle;
        int iFirst, iSecond;  // contacts on each body (ground and pair)
    } cases[] = {
        {"both moving", false, false, 2, 2},
        {"both idle: none between them, none with the ground", true, true, 0, 0},
        {"a moving body hits an idle one", false, true, 2, 1},
    };
    for (const Case& c : cases) {
        Pair pair;
        if (c.bFirstIdle) pair.oFirst.iBehaviourFlags |= Dyn::kIdle;
        if (c.bSecondIdle) pair.oSecond.iBehaviourFlags |= Dyn::kIdle;
        const std::pair<int, int> counts = pair.Collide();
        EXPECT_EQ(counts.first, c.iFirst) << c.pName;
        EXPECT_EQ(counts.second, c.iSecond) << c.pName;
    }
}

TEST(SceneDynamicsManager, ABodyWithDynamicsOffIsGroundToTheOther) {
    Pair pair;
    // With the plane out of the way, the contact between the spheres is the only one possible.
    dGeomDisable(pair.pGround);
    pair.oFirst.iBehaviourFlags &= ~Dyn::kDynamicsEnabled;
    const std::pair<int, int> counts = pair.Collide();
    EXPECT_EQ(counts.first, 0) << "the contact is attached to the enabled body only";
    EXPECT_EQ(counts.second, 1);
    EXPECT_EQ(pair.oFirst.fTimeSinceLastContact, 0.0f) << "both clocks start again";
    EXPECT_EQ(pair.oSecond.fTimeSinceLastContact, 0.0f);
}

TEST(SceneDynamicsManager, ABoxFlatOnTheGroundTouchesItAtEveryCorner) {
    Pair pair;
    pair.oFirst.CreateBoxBody(Vector3(1.0f, 1.0f, 1.0f));
    // Builds the body anew, because the one from the constructor still has the sphere's shape. The
    // unit cube reaches down to -0.5, so its four lower corners lie 0.05 under the plane.
    ASSERT_TRUE(pair.oFirst.CreateODEBody(pair.oManager.GetODEWorld(), pair.oManager.GetODESpace()));
    // Moves the second sphere out of reach, so only ground contacts count for the box.
    dBodySetPosition(pair.oSecond.GetODEBody(), 10.0, 0.0, 0.0);
    EXPECT_EQ(pair.Collide().first, 4) << "one contact per corner, not one per pair";
}

TEST(SceneDynamicsManager, PlayGoesOnAfterValuesTheLibraryRefuses) {
    AIStackTest::LogLines log;
    DynamicsScene world;
    Dyn* ball = world.AddSphere(Vector3(0.0f, 3.0f, 0.0f));
    Dyn* flat = world.AddSphere(Vector3(5.0f, 3.0f, 0.0f));
    // A radius of 0 gives the library no usable shape; this controller must end up without a body
    // while the ball goes on.
    flat->CreateSphereBody(0.0f);
    // Refused, so the step stays as it was and the frames below still step.
    world.pDynamics->SetFixedTimeStep(0.0f);
    world.pScene->RunOneFrame(0.05f);
    ball->pOwner->oTransform.SetTranslation(Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0), kGlobalSpace);
    world.pScene->RunOneFrame(0.05f);
    // A finite position comes back before the force is applied, so the huge force is tested by
    // itself and not on top of the NaN.
    ball->pOwner->oTransform.SetTranslation(Vector3(0.0f, 3.0f, 0.0f), kGlobalSpace);
    ball->vOneStepForce = Vector3(0.0f, 1e30f, 0.0f);
    for (int frame = 0; frame < 10; ++frame) world.pScene->RunOneFrame(0.05f);
    const dReal* position = dBodyGetPosition(ball->GetODEBody());
    // The comparison is also false for NaN, so this catches a position that is no longer a number
    // as well as one flung far away.
    EXPECT_TRUE(std::fabs(position[1]) < 100.0) << position[1];
    EXPECT_EQ(flat->GetODEBody(), nullptr);
    EXPECT_GE(log.Count("unusable"), 2) << log.All();
}

}  // namespace
