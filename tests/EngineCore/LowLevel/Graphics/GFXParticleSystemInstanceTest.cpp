/*
 * Exercises a particle system instance through birth, motion, collision, its bounding box, its
 * isosurface and saving. The simulation tests take a system from QuietSystem, change a few
 * settings, hand it to an instance and step that with RunOneFrame. Their first frame has length 0:
 * it performs the restart, so the starting particles can be read, or rewritten through Writable,
 * before any time passes. The instance lives in an inner block and is destroyed before the test
 * releases its system. The last test saves and loads an instance through a memory file and a
 * resource factory instead of stepping it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace ParticleInstanceTest {

using namespace ParticleTestSupport;
typedef GFXParticleSystem PS;
typedef GFXParticleSystemInstance PI;

// An instance driving `system`, which it holds; the caller releases the system.
struct Emitter {
    explicit Emitter(GFXParticleSystem* system) { oInstance.SetParticleSystem(system); }
    PI oInstance;
};

// Runs a table of small cases through one driver loop. A row's fSetUp changes the system before an
// instance is attached, then its fCheck steps that instance and holds the expectations.
TEST(GFXParticleSystemInstance, SeededSynchronousRuns) {
    struct Row {
        const char* sCase;
        std::function<void(GFXParticleSystem*)> fSetUp;
        // A failing ASSERT inside the check returns from the lambda alone, so the driver loop
        // still destroys the emitter and releases the system.
        std::function<void(PI&)> fCheck;
    };
    const Row rows[] = {
        {"defaults restart with trunc(128 / 255 x 128) = 64 particles and no delay",
         [](GFXParticleSystem* s) {
             s->SetParticleMaxCount(128);
             // The setting ends up as a byte, here 128. The added 1e-4 lifts the scaled value to
             // about 128.03, so that rounding in the division cannot make it truncate to 127. Then
             // 128 x 128 / 255 = 64.25 gives 64 particles.
             s->SetParticleInitialyAlive(128.0f / 255.0f + 1e-4f);
         },
         [](PI& pi) {
             EXPECT_FALSE(pi.RunOneFrame(0.0f, nullptr) && pi.GetParticleCount() != 64);
             EXPECT_EQ(pi.GetParticleCount(), 64);
             EXPECT_EQ(pi.GetGenerationDelay(), 0.0f);
         }},
        {"initially alive 0: a delay below 1 s, drawn anew at each restart",
         [](GFXParticleSystem* s) { s->SetParticleInitialyAlive(0.0f); },
         [](PI& pi) {
             // With nothing born at the restart the frame reports false, although the instance is
             // merely waiting out its delay.
             EXPECT_FALSE(pi.RunOneFrame(0.0f, nullptr));
             const float first = pi.GetGenerationDelay();
             EXPECT_GT(first, 0.0f);
             EXPECT_LT(first, 1.0f);
             // Stop followed by a frame is enough for a new delay to be drawn; no Play comes in
             // between. The fixed seed makes the inequality with the first delay repeatable.
             pi.Stop();
             pi.RunOneFrame(0.0f, nullptr);
             EXPECT_NE(pi.GetGenerationDelay(), first);
             EXPECT_LT(pi.GetGenerationDelay(), 1.0f);
         }},
        {"rate 0 bears none after the restart",
         [](GFXParticleSystem* s) { s->SetParticleInitialyAlive(0.0f); },
         [](PI& pi) {
             // Fifty frames of 0.1 s make 5 s, well past a delay that is below 1 s, so a count of
             // 0 comes from the rate and not from the delay.
             for (int frame = 0; frame < 50; ++frame) pi.RunOneFrame(0.1f, nullptr);
             EXPECT_EQ(pi.GetParticleCount(), 0);
         }},
        {"factor 0 bears none at full rate",
         [](GFXParticleSystem* s) {
             s->SetParticleInitialyAlive(0.0f);
             s->SetParticleGenerationRate(1.0f);
         },
         [](PI& pi) {
             // The factor belongs to the instance and scales the rate of the system. Raising it
             // back to 1 on the same instance shows that the factor alone held the births back.
             pi.fGenerationRateFactor = 0.0f;
             for (int frame = 0; frame < 50; ++frame) pi.RunOneFrame(0.1f, nullptr);
             EXPECT_EQ(pi.GetParticleCount(), 0);
             pi.fGenerationRateFactor = 1.0f;
             for (int frame = 0; frame < 50; ++frame) pi.RunOneFrame(0.1f, nullptr);
             EXPECT_GT(pi.GetParticleCount(), 0) << "the same instance bears with factor 1";
         }},
        {"rate 255 bears the maximum count a second: 500 of 1000 in half a second, beside trunc(1000 / 255) = 3 "
         "born at the restart",
         [](GFXParticleSystem* s) {
             s->SetParticleMaxCount(1000);
             // Byte 1 of 255, again nudged upwards against truncation. With a maximum of 1000 this
             // gives 1000 / 255 = 3.92, cut to 3 particles at the restart.
             s->SetParticleInitialyAlive(1.0f / 255.0f + 1e-4f);
             s->SetParticleGenerationRate(1.0f);
         },
         [](PI& pi) {
             pi.RunOneFrame(0.0f, nullptr);
             EXPECT_EQ(pi.GetParticleCount(), 3);
             // A quarter of a birth interval past the half second keeps the count off a boundary.
             pi.RunOneFrame(0.00025f, nullptr);
             // At 1000 births a second the interval is 0.001 s, so 50 frames of 0.01 s are worth
             // 500 births. With the 3 from the restart that makes 503, well under the maximum of
             // 1000, so the capacity does not limit the count.
             for (int frame = 0; frame < 50; ++frame) pi.RunOneFrame(0.01f, nullptr);
             // Births lag their frame's time by one frame.
             pi.RunOneFrame(0.0f, nullptr);
             EXPECT_EQ(pi.GetParticleCount(), 503);
         }},
        {"life 0 dies in its first update",
         [](GFXParticleSystem* s) { s->SetParticleLifeTime(0.0f); },
         [](PI& pi) {
             pi.RunOneFrame(0.0f, nullptr);
             // The restart frame bears the particles without updating them, so even with life 0
             // the full 16 are there until the next frame.
             EXPECT_EQ(pi.GetParticleCount(), 16);
             EXPECT_FALSE(pi.RunOneFrame(0.01f, nullptr));
             EXPECT_EQ(pi.GetParticleCount(), 0);
         }},
        {"time 1 = 0 starts at colour 1",
         [](GFXParticleSystem* s) {
             s->SetParticleTime1(0.0f);
             s->SetParticleColor0(0x10101010u);
             // The two colours differ in each of their four bytes, so any remainder of colour 0 in
             // the blend would break the exact comparison below.
             s->SetParticleColor1(0x80604020u);
         },
         [](PI& pi) {
             pi.RunOneFrame(0.0f, nullptr);
             pi.RunOneFrame(0.001f, nullptr);
             for (u32 i = 0; i < pi.GetParticleCount(); ++i) ASSERT_EQ(pi.GetParticles()[i].iColor, 0x80604020u);
         }},
        {"spin 0 with a rotation speed steps back one unit per update",
         [](GFXParticleSystem* s) { s->SetParticleRotationSpeed(1.0f); },
         [](PI& pi) {
             pi.RunOneFrame(0.0f, nullptr);
             // Spin and angle are overwritten to make the step predictable. Angle 100 shows the
             // plain step to 99, and angle 0 shows the wrap to 65534, where ordinary 16-bit
             // wrapping would give 65535.
             GFXParticle* particles = Writable(pi);
             particles[0].iSpin = 0;
             particles[0].iRotationAngle = 0;
             particles[1].iSpin = 0;
             particles[1].iRotationAngle = 100;
             pi.RunOneFrame(0.01f, nullptr);
             EXPECT_EQ(pi.GetParticles()[0].iRotationAngle, 65534) << "0 - 1 modulo 65535";
             EXPECT_EQ(pi.GetParticles()[1].iRotationAngle, 99);
         }},
        {"maximum count 0: no block, RunOneFrame false every frame",
         [](GFXParticleSystem* s) { s->SetParticleMaxCount(0); },
         [](PI& pi) {
             // Several frames are run because an instance without particles must keep answering
             // false, not just on its first frame.
             for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(pi.RunOneFrame(0.1f, nullptr));
             EXPECT_EQ(pi.GetCapacity(), 0);
             EXPECT_EQ(pi.GetParticles(), nullptr);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sCase);
        // Seeding again for each row makes its random draws independent of the rows before it, so
        // rows can be added or reordered without changing other results.
        Math::SetRandomSeed(1234);
        GFXParticleSystem* system = QuietSystem(16);
        row.fSetUp(system);
        {
            // The block ends the emitter's life before the Release below, so the instance does not
            // outlive the test's hold on the system.
            Emitter emitter(system);
            row.fCheck(emitter.oInstance);
        }
        system->Release();
    }
}

// Bears 500 particles at once on each emitter shape and measures their distance from the emitter,
// with a zero-length frame so that none has moved yet.
TEST(GFXParticleSystemInstance, EmitterShapesPlaceParticlesOnTheirShape) {
    struct Row {
        PS::EmitterType eType;
        float fRadius;
        bool bOnTheRadius;  // else within it
        bool bFlat;         // in the emitter's plane z = 0
    };
    const Row rows[] = {
        {PS::kEmitterTypeDisc, 3.0f, false, true},
        {PS::kEmitterTypeRing, 2.0f, true, true},
        {PS::kEmitterTypeSphere, 5.0f, true, false},
    };
    const Vector3 translation(1.0f, 2.0f, 3.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.eType));
        Math::SetRandomSeed(99);
        GFXParticleSystem* system = QuietSystem(500);
        system->SetEmitterType(row.eType);
        system->SetEmitterParam(0, 0.3f);
        // Parameter 1 is the radius that the checks below expect. Parameter 0 gets a clearly
        // different value, so reading the wrong one would show up in the distances.
        system->SetEmitterParam(1, row.fRadius);
        {
            Emitter emitter(system);
            emitter.oInstance.oTranslation = translation;
            emitter.oInstance.RunOneFrame(0.0f, nullptr);
            ASSERT_EQ(emitter.oInstance.GetParticleCount(), 500);
            float largest = 0.0f;
            for (u32 i = 0; i < 500; ++i) {
                // Taking the translation off again leaves the place within the shape, and at the
                // same time proves that the emitter's translation was applied at birth.
                const Vector3 offset = emitter.oInstance.GetParticles()[i].oPosition - translation;
                const float distance = offset.GetLength();
                largest = std::max(largest, distance);
                // The emission's fast sine is within a few thousandths of the real one.
                if (row.bOnTheRadius) {
                    ASSERT_NEAR(distance, row.fRadius, 0.01f * row.fRadius) << i;
                } else {
                    ASSERT_LE(distance, row.fRadius * 1.01f) << i;
                }
                if (row.bFlat) {
                    // Exact equality holds here: a flat shape adds 0 to the translation's z of 3,
                    // and subtracting 3 leaves exactly 0.
                    ASSERT_EQ(offset.z, 0.0f);
                }
            }
            // For the disc the upper bound alone would also accept particles heaped at the centre,
            // so at least one of the 500 has to come within a tenth of the rim.
            EXPECT_GT(largest, row.fRadius * 0.9f) << "the shape is filled out";
        }
        system->Release();
    }
}

// Integrates one particle a second time in double precision, with the same order of steps as the
// engine, and compares the two after 40 frames of 0.02 s.
TEST(GFXParticleSystemInstance, AFallingParticleFollowsADoublePrecisionLoop) {
    Math::SetRandomSeed(7);
    GFXParticleSystem* system = QuietSystem(1);
    system->SetParticleInitialSpeed(0.5f);
    system->SetParticleInitialSpeedRandom(0.0f);
    system->SetParticleGravity(1.0f);
    system->SetParticleGravityRandom(0.0f);
    system->SetParticleFriction(0.25f);
    {
        Emitter emitter(system);
        PI& pi = emitter.oInstance;
        // The factor divides the ageing in the loop below: a frame adds 0.02 x 8 / 4 = 0.04, so
        // the age reaches 1.6 after 40 frames. The particle has to survive them all for the
        // comparison to mean anything.
        pi.fLifeTimeFactor = 4.0f;
        pi.RunOneFrame(0.0f, nullptr);
        ASSERT_EQ(pi.GetParticleCount(), 1);
        // A copy and not a reference, because the particle in the block is changed by the frames
        // that follow.
        const GFXParticle start = pi.GetParticles()[0];
        double p[3] = {start.oPosition.x, start.oPosition.y, start.oPosition.z};
        double v[3] = {start.oVelocity.x, start.oVelocity.y, start.oVelocity.z};
        double age = 0.0;
        // The setting 0.25 x 127 = 31.75 is cut to 31, so the loop must use 31 / 127 and not 0.25.
        // The whole factor comes to about 0.078.
        const double f = 31.0 / 127.0 * 0.02 * 16.0;  // friction byte 31, frames of 0.02 s
        for (int frame = 0; frame < 40; ++frame) {
            pi.RunOneFrame(0.02f, nullptr);
            age += 0.02 * 8.0 / 4.0;
            // The order matters to the tolerance of 1e-4: the position moves with the velocity
            // from before this frame, then gravity is applied, and friction then acts on the
            // velocity that already includes gravity.
            for (int a = 0; a < 3; ++a) p[a] += v[a] * 0.02;
            v[1] -= 0.02 * 127.0 * 0.03125;
            for (int a = 0; a < 3; ++a) v[a] -= v[a] * f * age / 255.0;
        }
        ASSERT_EQ(pi.GetParticleCount(), 1);
        const GFXParticle& end = pi.GetParticles()[0];
        EXPECT_NEAR(end.oPosition.x, p[0], 1e-4);
        EXPECT_NEAR(end.oPosition.y, p[1], 1e-4);
        EXPECT_NEAR(end.oPosition.z, p[2], 1e-4);
        EXPECT_NEAR(end.oVelocity.y, v[1], 1e-4);
        // Gravity takes 127 x 0.03125 = 3.97 off the vertical velocity each second, about 3.2 over
        // the 0.8 s run. The margin of 2 makes sure that gravity acted at all, in case both loops
        // agreed on a particle that hardly moved.
        EXPECT_LT(end.oVelocity.y, start.oVelocity.y - 2.0f) << "it fell";
    }
    system->Release();
}

// A dynamics manager whose colliders are the plane y = 0.
struct PlaneDynamics : SceneDynamicsManager {
    // Reports a hit when the ray starts on or above the plane and ends on or below it. From y =
    // 0.05 a drop of 0.1 ends at -0.05 and hits; a ray that starts below misses. The normal is
    // written on a hit only, while the counter rises on every call.
    bool LaunchRayOnObjectStaticGeomFast(const Vector3& origin, const Vector3& direction, float length,
                                         Vector3& normal) override {
        ++iCasts;
        if (!(origin.y >= 0.0f && origin.y + direction.y * length <= 0.0f)) return false;
        normal = Vector3(0.0f, 1.0f, 0.0f);
        return true;
    }
    int iCasts = 0;
};

// Checks collisions against terrain with threaded updates, then against colliders with updates
// that finish inside the frame. Both parts share one scene and one dynamics manager, so the cast
// counter covers the whole test.
TEST(GFXParticleSystemInstance, ParticlesMeetThePlane) {
    SceneTest::SceneWorld world;
    Scene* scene = world.pScene;
    scene->pTerrain = new PlaneTerrain;
    PlaneDynamics* dynamics = new PlaneDynamics;
    world.Replace(scene->pDynamicsManager, dynamics);
    // The scene has to report a collider for the second part. The object's own shape plays no
    // role, since PlaneDynamics answers rays from its plane alone.
    world.Add(Object::kTypeCollider);
    ASSERT_TRUE(scene->ContainsObjectsOfType(Object::kTypeCollider));

    struct Row {
        const char* sCase;
        bool bDestroy;
    };
    for (const Row& row : {Row{"terrain: none stays below y = 0", false}, Row{"terrain, destroy: they die", true}}) {
        SCOPED_TRACE(row.sCase);
        Math::SetRandomSeed(5);
        GFXParticleSystem* system = QuietSystem(64);
        system->SetSystemUseSynchronousUpdate(false);
        system->SetSystemUseCollisionsWithTerrain(true);
        system->SetSystemDestroyParticleOnCollision(row.bDestroy);
        system->SetParticleInitialSpeed(1.0f);
        system->SetParticleGravity(1.0f);
        system->SetParticleGravityRandom(0.0f);
        {
            Emitter emitter(system);
            emitter.oInstance.oTranslation = Vector3(0.0f, 1.0f, 0.0f);
            emitter.oInstance.RunOneFrame(0.0f, scene);
            for (int frame = 0; frame < 100; ++frame) {
                emitter.oInstance.RunOneFrame(0.05f, scene);
                // A threaded update is taken a frame later: let it end, as a frame's drawing would.
                world.oUpdater.GFXParticleSystemUpdater::Flush();
            }
            // The last threaded update has ended but has not been taken yet. One more frame of
            // length 0 takes it, so the checks see the final positions without starting further
            // motion.
            emitter.oInstance.RunOneFrame(0.0f, scene);
            for (u32 i = 0; i < emitter.oInstance.GetParticleCount(); ++i)
                ASSERT_GE(emitter.oInstance.GetParticles()[i].oPosition.y, 0.0f);
            EXPECT_EQ(emitter.oInstance.GetParticleCount(), row.bDestroy ? 0 : 64) << "they die, or slide and stay";
        }
        system->Release();
    }

    // A collider hit keeps the part along the surface; the update runs at once, on the main thread.
    GFXParticleSystem* system = QuietSystem(1);
    system->SetSystemUseSynchronousUpdate(false);
    system->SetSystemUseCollisionsWithColliders(true);
    {
        KernelUpdaterScope scope(&world.oUpdater);
        Emitter emitter(system);
        PI& pi = emitter.oInstance;
        pi.RunOneFrame(0.0f, scene);
        GFXParticle& particle = Writable(pi)[0];
        // Starts 0.05 above the plane and falls at 1 per second, so a frame of 0.1 s would end at
        // y = -0.05 and the ray must hit.
        particle.oPosition = Vector3(0.0f, 0.05f, 0.0f);
        particle.oVelocity = Vector3(1.0f, -1.0f, 0.0f);
        pi.RunOneFrame(0.1f, scene);
        // With both bits clear the result was already taken inside RunOneFrame, which is why no
        // Flush is needed here, unlike in the loop above.
        EXPECT_EQ(pi.GetState() & (PI::kStateUpdatePending | PI::kStateUpdateDone), 0u) << "taken in the frame";
        // The part of the velocity along the normal is removed: (1, -1, 0) loses its -1 in y and
        // keeps the 1 in x. Over 0.1 s the particle therefore slides to x = 0.1.
        EXPECT_EQ(pi.GetParticles()[0].oVelocity, Vector3(1.0f, 0.0f, 0.0f));
        EXPECT_FLOAT_EQ(pi.GetParticles()[0].oPosition.x, 0.1f);
        // The count runs from the start of the test, so a total of 1 also shows that neither the
        // terrain rows nor the restart frame cast a ray.
        EXPECT_EQ(dynamics->iCasts, 1);

        system->SetSystemDestroyParticleOnCollision(true);
        // The first hit took away the downward velocity, so it has to be set again for the
        // particle to meet the plane a second time.
        Writable(pi)[0].oVelocity = Vector3(1.0f, -1.0f, 0.0f);
        pi.RunOneFrame(0.1f, scene);
        EXPECT_EQ(pi.GetParticleCount(), 0);
    }
    system->Release();
}

// Places an emitter under a child transform and checks both modes: particles held in world space,
// and particles held in the owner's space.
TEST(GFXParticleSystemInstance, AnOwnerTransformPlacesWorldParticles) {
    Math::SetRandomSeed(3);
    GFXParticleSystem* system = QuietSystem(4);
    Transform parent;
    parent.SetTranslation(Vector3(10.0f, 0.0f, 0.0f), kGlobalSpace);
    parent.Update();
    Transform owner;
    owner.SetParent(&parent, false);
    // Given in the parent's space, so the owner's world place is (10, 0, 0) + (0, 5, 0) = (10, 5,
    // 0), the point expected below.
    owner.SetTranslation(Vector3(0.0f, 5.0f, 0.0f), kParentSpace);
    owner.Update();
    {
        Emitter emitter(system);
        emitter.oInstance.pObjectTransform = &owner;
        emitter.oInstance.RunOneFrame(0.0f, nullptr);
        EXPECT_EQ(emitter.oInstance.GetParticles()[0].oPosition, Vector3(10.0f, 5.0f, 0.0f));
        const Box& box = emitter.oInstance.GetBoundingBox();
        // The four particles share one point, so the box has no extent and both corners equal that
        // point.
        EXPECT_EQ(box.min, Vector3(10.0f, 5.0f, 0.0f));
        EXPECT_EQ(box.max, Vector3(10.0f, 5.0f, 0.0f));
        system->SetSystemUseObjectTransform(true);
        // The flag changes how particles are placed at birth. Stop and Play make the next frame
        // bear them anew, so the check does not read positions left from world space.
        emitter.oInstance.Stop();
        emitter.oInstance.Play();
        emitter.oInstance.RunOneFrame(0.0f, nullptr);
        EXPECT_EQ(emitter.oInstance.GetParticles()[0].oPosition, Vector3()) << "object space keeps local places";
        EXPECT_EQ(emitter.oInstance.GetBoundingBox().min, Vector3(10.0f, 5.0f, 0.0f)) << "the box is in world";
    }
    system->Release();
}

// A side the particles move out to follows them at once; a side they leave moves `blend` of the way in.
TEST(GFXParticleSystemInstance, TheBoxGrowsAtOnceAndShrinksByTheBlend) {
    GFXParticleSystem* system = QuietSystem(4);
    {
        Emitter emitter(system);
        PI& pi = emitter.oInstance;
        pi.RunOneFrame(0.0f, nullptr);
        ASSERT_EQ(pi.GetParticleCount(), 4);
        ASSERT_EQ(pi.GetBoundingBox().min, Vector3());
        // The steps build on each other's box, starting from the origin, so their order matters.
        // In the first, x max jumps from 0 to 4 while x min moves a quarter of the way, to 1. In
        // the second the place is 2 with blend 0.5: x min goes from 1 to 1.5 and x max from 4 to
        // 3. Blend 1 closes the box on the particles.
        const struct {
            Vector3 place;  // of every particle
            float blend;
            Vector3 min, max;
        } steps[] = {
            {Vector3(4, -4, 8), 0.25f, Vector3(1, -4, 2), Vector3(4, -1, 8)},
            {Vector3(2, -2, 2), 0.5f, Vector3(1.5f, -3, 2), Vector3(3, -1.5f, 5)},
            {Vector3(2, -2, 2), 1.0f, Vector3(2, -2, 2), Vector3(2, -2, 2)},
        };
        for (const auto& step : steps) {
            GFXParticle* particles = Writable(pi);
            for (u32 i = 0; i < pi.GetParticleCount(); ++i) particles[i].oPosition = step.place;
            // Called directly, without a frame, so that the blend is the test's own and no motion
            // or birth disturbs the positions just written.
            pi.UpdateBoundingBox(step.blend);
            EXPECT_EQ(pi.GetBoundingBox().min, step.min) << "blend " << step.blend;
            EXPECT_EQ(pi.GetBoundingBox().max, step.max) << "blend " << step.blend;
        }
    }
    system->Release();
}

TEST(GFXParticleSystemInstance, IsosurfaceOfOneParticleIsASphere) {
    Math::SetRandomSeed(11);
    GFXParticleSystem* system = QuietSystem(1);
    system->SetSystemGenerateIsosurface(true);
    // Four equal sizes keep the particle's size from changing with its age; the four equal colours
    // below do the same for its colour.
    system->SetParticleSize0(0.5f);
    system->SetParticleSize1(0.5f);
    system->SetParticleSize2(0.5f);
    system->SetParticleSize3(0.5f);
    system->SetParticleColor0(0xFFFFFFFFu);
    system->SetParticleColor1(0xFFFFFFFFu);
    system->SetParticleColor2(0xFFFFFFFFu);
    system->SetParticleColor3(0xFFFFFFFFu);
    {
        Emitter emitter(system);
        PI& pi = emitter.oInstance;
        const Vector3 centre(2.0f, -1.0f, 0.5f);
        pi.oTranslation = centre;
        pi.RunOneFrame(0.0f, nullptr);
        pi.RunOneFrame(0.01f, nullptr);
        const float size = pi.GetParticles()[0].fSize;
        // The size must exceed 0.2 so that the sphere's radius is above 0.47, nearly seven grid
        // steps, and the speck at the centre cannot be confused with it.
        ASSERT_GT(size, 0.2f);
        // The surface lies where size / distance squared equals the threshold 0.9. A size of 0.5,
        // for instance, gives a radius of about 0.745, which fits inside the widened box.
        const float radius = std::sqrt(size / 0.9f);
        const float step = (2.0f * 1.1111112f) / 32.0f;  // the box is the one point, widened on each side
        // A reference, so the check after the particle's death reads the same array once it has
        // been emptied. Positions and normals alternate in it, so a triangle takes six entries.
        const Array<Vector3, 0>& vertices = pi.GetIsosurfaceVertices();
        ASSERT_GT(vertices.GetCount(), 200u);
        ASSERT_EQ(vertices.GetCount() % 6, 0u) << "whole triangles";
        // The particle sits on the grid point at the box's centre, which it leaves at 0: a speck of surface
        // closes around that point, one step across; everything else is the sphere.
        u32 onTheSphere = 0;
        for (u32 i = 0; i < vertices.GetCount(); i += 2) {
            const Vector3 offset = vertices[i] - centre;
            // A grid step is about 0.069, so this skips the speck around the centre, whose
            // vertices would fail the radius check.
            if (offset.GetLength() < step) continue;
            ++onTheSphere;
            ASSERT_NEAR(offset.GetLength(), radius, step) << i;
            ASSERT_GT(vertices[i + 1].Dot(offset), 0.0f) << "normals point away";
        }
        // Half the entries are positions. Allowing fewer than 100 of them to be skipped keeps the
        // loop from passing by ignoring most of the surface.
        EXPECT_GT(onTheSphere, vertices.GetCount() / 2 - 100);
        GFXVertexBuffer* vb = pi.GetIsosurfaceVB();
        ASSERT_NE(vb, nullptr);
        EXPECT_EQ(vb->GetUsedVertexCount(), vertices.GetCount() / 2);
        float written[3];
        // Vertex 5 of the buffer matches entry 10 of the array, because the array holds two
        // entries per vertex. Copying the bytes avoids reading floats through a byte pointer.
        std::memcpy(written, vb->GetVertexData() + vb->GetStride() * 5, sizeof(written));
        EXPECT_EQ(Vector3(written[0], written[1], written[2]), vertices[10]);

        // No particle: the array is empty and the buffer shows what it showed.
        const u32 used = vb->GetUsedVertexCount();
        Writable(pi)[0].iLife = 0;
        pi.RunOneFrame(0.01f, nullptr);
        ASSERT_EQ(pi.GetParticleCount(), 0);
        EXPECT_EQ(vertices.GetCount(), 0u);
        EXPECT_EQ(vb->GetUsedVertexCount(), used);
    }
    system->Release();
}

// First checks the triangle table against the edge corners for all 256 cubes, then feeds in more
// triangles than the vertex buffer holds and checks which ones it keeps.
TEST(GFXParticleSystemInstance, IsosurfaceBufferKeepsTheFirstVerticesAndTheTableIsSound) {
    // Every row lists exactly the edges whose corners fall on either side, three by three.
    for (u32 index = 0; index < 256; ++index) {
        u32 crossing = 0;
        for (u32 e = 0; e < 12; ++e) {
            const u32 a = PI::aEdgeCorners[e][0], b = PI::aEdgeCorners[e][1];
            // Bit c of the index says that corner c is inside, so an edge is crossed when the bits
            // of its two ends differ. For index 1 those are the three edges at corner 0: 0, 3 and
            // 8.
            if (((index >> a) & 1) != ((index >> b) & 1)) crossing |= 1u << e;
        }
        u32 listed = 0, n = 0;
        // A negative entry ends the row. The bound of 16 keeps the scan inside a row that lacks
        // one, and the check for at most 15 below then fails.
        for (; n < 16 && PI::aTrianglesTable[index][n] >= 0; ++n) listed |= 1u << PI::aTrianglesTable[index][n];
        ASSERT_EQ(listed, crossing) << index;
        ASSERT_EQ(n % 3, 0u) << index;
        ASSERT_LE(n, 15u) << index;
    }
    const s8 row1[] = {0, 8, 3, -1};
    // The masks above ignore the order of the edges, so two rows are compared entry by entry. With
    // corners 0 and 1 inside, edge 0 between them is not crossed and the four remaining edges form
    // two triangles.
    const s8 row3[] = {1, 8, 3, 9, 8, 1, -1};
    EXPECT_EQ(std::memcmp(PI::aTrianglesTable[1], row1, sizeof(row1)), 0);
    EXPECT_EQ(std::memcmp(PI::aTrianglesTable[3], row3, sizeof(row3)), 0);

    GFXParticleSystem* system = QuietSystem(1);
    system->SetSystemGenerateIsosurface(true);
    {
        Emitter emitter(system);
        PI& pi = emitter.oInstance;
        pi.RunOneFrame(0.0f, nullptr);
        ASSERT_NE(pi.GetIsosurfaceVB(), nullptr);
        // One corner in: one triangle per cell, each placed a step further along x.
        Vector3 positions[8];
        Vector3 normals[8];
        // Corner 0 alone is above the threshold 0.9, which sets bit 0 and gives cube index 1, a
        // row with a single triangle.
        float values[8] = {1.0f, 0, 0, 0, 0, 0, 0, 0};
        PI::IsosurfaceGridCell cell;
        for (u32 c = 0; c < 8; ++c) {
            // The cell stores pointers into the local arrays, so rewriting positions in the loop
            // below moves the cell without filling it again.
            cell.apPositions[c] = &positions[c];
            cell.apValues[c] = &values[c];
            cell.apNormals[c] = &normals[c];
        }
        const u32 cells = 11000;  // 33000 vertices
        for (u32 i = 0; i < cells; ++i) {
            // Using the cell number as x makes each triangle's place different, so the last vertex
            // in the buffer shows which triangles were kept.
            for (u32 c = 0; c < 8; ++c) positions[c] = Vector3(float(i), float(c), 0.0f);
            ASSERT_EQ(pi.IsosurfaceIndexCube(cell, 0.9f), 1);
            pi.IsosurfaceCalculateIntersection(cell, 1, 0.9f);
        }
        pi.UpdateIsosurfaceVB();
        GFXVertexBuffer* vb = pi.GetIsosurfaceVB();
        EXPECT_EQ(vb->GetUsedVertexCount(), PI::kIsosurfaceMaxVertices);
        float last[3];
        std::memcpy(last, vb->GetVertexData() + vb->GetStride() * (PI::kIsosurfaceMaxVertices - 1), sizeof(last));
        // The buffer's last vertex must equal the array's vertex of the same number, so the first
        // vertices were kept and the later ones left out.
        EXPECT_EQ(Vector3(last[0], last[1], last[2]), pi.GetIsosurfaceVertices()[2 * (PI::kIsosurfaceMaxVertices - 1)]);
    }
    system->Release();
}

// Saves an instance and loads it back under three conditions: with its system registered, with the
// system missing, and from each shortened form of the saved bytes.
TEST(GFXParticleSystemInstance, InstanceSectionRoundTrip) {
    BareFactoryScope scope;
    ResourceFactory& factory = scope.oFactory;
    GFXParticleSystem* system = nullptr;
    ASSERT_TRUE(GFXParticleSystem::Create(system));
    system->SetName(String("@@ImPOrT@@sparks"));
    system->SetSystemUseAutoStart(false);
    {
        FileTest::MemoryFile file(true);
        PI source;
        source.SetParticleSystem(system);
        source.oTranslation = Vector3(1.0f, 2.0f, 3.0f);
        // A unit quaternion, as 0.36 + 0.64 = 1, so normalising it would not alter the expected
        // value beyond rounding.
        source.oOrientation = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
        ASSERT_TRUE(source.Save(file));
        // Kept apart from the file, because the loop at the end replaces the file's contents with
        // shorter and shorter or longer pieces of these bytes.
        const std::vector<u8> bytes = file.Bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("@@ImPOrT@@"), std::string::npos);

        // The section names it without the prefix, which is how a pack registers it.
        system->SetName(String("sparks"));
        // Load finds the system by name among the factory's resources, so it must be registered
        // under the saved name before the file is read.
        factory.AddPersistantResource(system);
        file.Rewind();
        PI copy;
        EXPECT_TRUE(copy.Load(file));
        EXPECT_EQ(copy.GetParticleSystem(), system);
        EXPECT_EQ(copy.GetState() & (PI::kStatePaused | PI::kStateStopped), u32(PI::kStatePaused | PI::kStateStopped))
            << "a system without auto-start leaves it stopped";
        EXPECT_EQ(copy.oTranslation, source.oTranslation);
        EXPECT_EQ(copy.oOrientation, source.oOrientation);

        // A missing system: false, the placement read all the same.
        factory.RemovePersistantResource(system);
        file.Rewind();
        PI lost;
        EXPECT_FALSE(lost.Load(file));
        EXPECT_EQ(lost.GetParticleSystem(), nullptr);
        EXPECT_EQ(lost.oTranslation, source.oTranslation);
        EXPECT_EQ(lost.oOrientation, source.oOrientation);

        // Every cut fails and leaves the placement alone.
        for (size_t size = 0; size < bytes.size(); ++size) {
            file.Load(std::vector<u8>(bytes.begin(), bytes.begin() + size));
            PI cut;
            EXPECT_FALSE(cut.Load(file)) << size;
            EXPECT_EQ(cut.oTranslation, Vector3()) << size;
        }
    }
    system->Release();
}

}  // namespace ParticleInstanceTest
