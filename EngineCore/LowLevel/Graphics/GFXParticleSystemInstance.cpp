/*
 * Runs one emitter of a shared particle system: particles are born, aged, moved, collided and
 * coloured, and a bounding box is kept around them. One memory block holds two arrays: the main
 * thread reads the front one while an update works on the back one. RunOneFrame takes over a
 * finished update, copies front to back, snapshots the emitter's placement into oInputs and has
 * UpdateParticles run on the updater's worker or in place. The pending and done bits say who owns
 * the back array, so freeing it, refilling it or swapping the system must wait for an update in
 * flight first.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char kSourceFile[] = "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance";
// One millisecond between two looks at the state bits while the main thread waits for the worker.
const useconds_t kPendingSleepMicroseconds = 1000;
const float kEpsilon = 0.000001f;
// Compared with a squared length, so a direction shorter than 0.00001 counts as none.
const float kDirectionEpsilon = 1e-10f;
// Angles wrap modulo 65535, not 65536: a full turn is 65535 steps and lands on the starting value
// again.
const u32 kAngleModulus = 65535;
// Deeper transform chains than this are cut: scene hierarchies are far shallower.
const u32 kMaxTransformDepth = 256;
// Samples of the bounding box beside particle 0.
const u32 kBoxSamples = 16;

// The emission's fast sine, for x in -pi .. pi: a parabola, then a correction towards the real curve.
float FastSin(float x) {
    // The factors are 4/pi and 4/pi squared, which make the parabola hit 0 at 0 and pi and 1 at
    // pi/2. For x = pi/6 it gives 0.556, and the correction below brings that to 0.5.
    const float y = 1.2732395f * x - 0.4052847f * x * std::fabs(x);
    return 0.225f * (y * std::fabs(y) - y) + y;
}

// The fast cosine: the fast sine a quarter turn on, brought back into -pi .. pi.
float FastCos(float x) {
    // Only the upper end can leave the range: x = pi becomes 3pi/2, then -pi/2, whose sine is -1.
    // An x outside -pi to pi is not brought back far enough.
    float shifted = x + Math::kHalfPi;
    if (shifted > Math::kPi) shifted -= Math::kTwoPi;
    return FastSin(shifted);
}

// Keeps the part of a velocity that runs along a surface of normal n.
Vector3 SlideAlong(const Vector3& velocity, const Vector3& n) {
    // Averages the velocity with its mirror image, which cancels the part along n. With n = (0, 1,
    // 0), the velocity (1, -2, 0) mirrors to (1, 2, 0) and the result is (1, 0, 0). This holds
    // only for n of length 1.
    return (velocity + (velocity - n * (2.0f * velocity.Dot(n)))) * 0.5f;
}

// Rotates v by q as q v q*, v taken as a quaternion with w = 0.
Vector3 RotateByQuaternion(const Quaternion& q, const Vector3& v) {
    // The conjugate stands in for the inverse, which is right only for a unit quaternion; another
    // length would also scale v.
    const Quaternion r = q * Quaternion(v.x, v.y, v.z, 0.0f) * q.GetConjugate();
    return Vector3(r.x, r.y, r.z);
}

// The sign of w is ignored because q and -q describe the same rotation.
bool IsIdentity(const Quaternion& q) {
    return std::fabs(q.x) < kEpsilon && std::fabs(q.y) < kEpsilon && std::fabs(q.z) < kEpsilon &&
           std::fabs(std::fabs(q.w) - 1.0f) < kEpsilon;
}

// Moves a channel k / 255 of the way to its target, the division truncating towards zero.
u32 BlendChannel(u32 from, u32 to, int k) {
    // The arithmetic is signed because the target may be the lower one: from 200 to 100 with k =
    // 127 the step is -12700 / 255 = -49, giving 151.
    return static_cast<u32>(static_cast<int>(from) + k * (static_cast<int>(to) - static_cast<int>(from)) / 255);
}

GFXColor BlendColor(GFXColor from, GFXColor to, float u) {
    // Written as a negated comparison so that a NaN fraction also returns the first colour instead
    // of reaching the integer cast below.
    if (!(u >= kEpsilon)) return from;
    if (u > 0.999999f) return to;
    const int k = static_cast<int>(u * 255.0f);
    GFXColor result = 0;
    // Each 8-bit channel is blended apart and masked, so no channel can carry into its neighbour.
    for (u32 shift = 0; shift < 32; shift += 8)
        result |= (BlendChannel((from >> shift) & 0xFF, (to >> shift) & 0xFF, k) & 0xFF) << shift;
    return result;
}

// The place of an age between two keys; a segment of no length counts as its start.
float SegmentFraction(float age, float start, float end) {
    // The last segment has no length when the second key time is 255, the end of life; without the
    // test an age equal to the life would give 0 / 0.
    const float length = end - start;
    return length > 0.0f ? (age - start) / length : 0.0f;
}

}  // namespace

// The life factor starts at 1 because MoveParticles divides by it. The null block makes the first
// RunOneFrame with a system allocate and restart.
GFXParticleSystemInstance::GFXParticleSystemInstance()
    : fGenerationRateFactor(1.0f),
      fUniformScale(1.0f),
      fLifeTimeFactor(1.0f),
      pObjectTransform(nullptr),
      iState(0),
      pSystem(nullptr),
      pFrontParticles(nullptr),
      iCapacity(0),
      iParticleCount(0),
      fGenerationTime(0.0f),
      fGenerationDelay(0.0f),
      pBackParticles(nullptr),
      iBackCount(0),
      fPendingTime(0.0f),
      pIsosurfaceVB(nullptr) {}

// The particle list goes first because destroying it waits for the worker, which may still be
// reading the system released last.
GFXParticleSystemInstance::~GFXParticleSystemInstance() {
    DestroyParticleList();
    DestroyIsosurface();
    if (pSystem) pSystem->Release();
}

// Takes a reference on the new system and drops the one on the old. The particle block stays as it
// is; RunOneFrame compares its capacity with the new system's maximum count and rebuilds it if
// they differ.
void GFXParticleSystemInstance::SetParticleSystem(GFXParticleSystem* system) {
    if (system == pSystem) return;
    // A running update reads the system: it may not go away under it.
    WaitForPendingUpdate();
    if (pSystem) pSystem->Release();
    pSystem = system;
    if (!pSystem) return;
    pSystem->AddRef();
    // Without auto-start the instance is left paused and stopped. With it the state bits are not
    // touched, so an instance that was paused stays paused.
    if (!pSystem->HasSystemFlag(GFXParticleSystem::kFlagAutoStart)) {
        iParticleCount = 0;
        SetStateBits(kStatePaused | kStateStopped);
    }
}

// Clears the pause only. If the stopped bit is still set, the next RunOneFrame goes through
// Reinit, which then spawns the initial share.
void GFXParticleSystemInstance::Play() { ClearStateBits(kStatePaused); }

// Halts emission, not motion: UpdateParticles still ages and moves the living particles until they
// die.
void GFXParticleSystemInstance::Pause() { SetStateBits(kStatePaused); }

// Empties only the front count, since a worker may be busy with the back array. Reinit clears that
// one on the next frame, after waiting.
void GFXParticleSystemInstance::Stop() {
    iParticleCount = 0;
    SetStateBits(kStatePaused | kStateStopped);
}

// ---------------------------------------------------------------------------
// The hand-over between the main thread and the updater's worker

bool GFXParticleSystemInstance::IsUpdateInFlight() const {
    // Both bits are tested on one read of the state, so they belong to the same moment.
    const u32 state = GetState();
    if (!(state & kStateUpdatePending) || (state & kStateUpdateDone)) return false;
    // A worker that has stopped will never take a queued item: nothing touches the back array any more.
    const GFXParticleSystemUpdater* updater = Kernel::GetInstance()->pParticleSystemUpdater;
    return updater && updater->IsRunning();
}

// Returns once the worker is finished or has stopped. It leaves the state bits alone, so a
// finished update stays to be taken or discarded by the caller. The updating thread must not call
// it on its own instance, as the done bit is set only at the end of UpdateParticles.
void GFXParticleSystemInstance::WaitForPendingUpdate() const {
    while (IsUpdateInFlight()) usleep(kPendingSleepMicroseconds);
}

// Copies everything an update reads from the instance's placement and factors, so the main thread
// may change them while the worker runs. Call it only while no update is in flight, as it
// overwrites the inputs in place.
void GFXParticleSystemInstance::TakeUpdateInputs() {
    oInputs.oTranslation = oTranslation;
    oInputs.oOrientation = oOrientation;
    oInputs.fGenerationRateFactor = fGenerationRateFactor;
    oInputs.fUniformScale = fUniformScale;
    oInputs.fLifeTimeFactor = fLifeTimeFactor;
    // Cleared first, so that having no object transform, or failing to get memory for the copies,
    // leaves the update without a transform rather than with an old one.
    oInputs.pTransform = nullptr;
    oInputs.aTransforms.RemoveAll(false);
    if (!pObjectTransform) return;
    // The chain is counted before copying so that the array gets its full size at once: the copies
    // hold pointers to each other, which a later reallocation would break.
    u32 depth = 0;
    for (const Transform* t = pObjectTransform; t && depth < kMaxTransformDepth;
         t = (t->flags & Transform::kHasParent) ? t->parent : nullptr)
        ++depth;
    if (oInputs.aTransforms.AddEmpty(depth, true) == Array<Transform, 0>::kInvalidIndex) return;
    const Transform* source = pObjectTransform;
    for (u32 i = 0; i < depth; ++i) {
        oInputs.aTransforms[i] = *source;
        source = (source->flags & Transform::kHasParent) ? source->parent : nullptr;
    }
    // The copies point at each other, never at the live chain.
    for (u32 i = 0; i < depth; ++i) {
        Transform& copy = oInputs.aTransforms[i];
        // A chain of three links copy 0 to copy 1 and copy 1 to copy 2. The last copy loses its
        // parent flag, which also closes a chain cut at the depth limit.
        if (i + 1 < depth) {
            copy.parent = &oInputs.aTransforms[i + 1];
        } else {
            copy.parent = nullptr;
            copy.flags &= ~Transform::kHasParent;
        }
    }
    oInputs.pTransform = &oInputs.aTransforms[0];
}

// Works on the snapshot, not on pObjectTransform, so the worker can call it. Positions are passed
// with translation and scale, velocities and steps with neither.
Vector3 GFXParticleSystemInstance::ToWorld(const Vector3& v, bool withTranslation, bool withScale) const {
    Vector3 world = v;
    if (oInputs.pTransform) oInputs.pTransform->LocalToGlobal(world, withTranslation, true, withScale, true);
    return world;
}

// Call it only when no worker is using the back array. The copy fits because both arrays have the
// same capacity.
void GFXParticleSystemInstance::PublishBackArray() {
    if (iBackCount) std::memcpy(pFrontParticles, pBackParticles, sizeof(GFXParticle) * iBackCount);
    iParticleCount = iBackCount;
}

// Publishing comes first because the box is measured on the front array. Both bits are cleared
// together, which frees the instance for the next launch.
void GFXParticleSystemInstance::TakeUpdateResult(float dt) {
    PublishBackArray();
    UpdateBoundingBox(dt);
    UpdateIsosurfaceVB();
    ClearStateBits(kStateUpdatePending | kStateUpdateDone);
}

// ---------------------------------------------------------------------------
// The frame

bool GFXParticleSystemInstance::RunOneFrame(float dt, const Scene* scene) {
    // The result tells whether the front array holds particles. With a threaded update these are
    // from an earlier launch, so what is shown lags by at least one frame.
    if (!pSystem) {
        DestroyParticleList();
        DestroyIsosurface();
        return false;
    }
    // A changed maximum count throws the block away and restarts the effect at the new size. This
    // frame then only spawns the initial share. A count of 0 gets no block, so nothing is
    // simulated.
    if (iCapacity != pSystem->GetParameters().iMaxCount || !pFrontParticles) {
        DestroyParticleList();
        DestroyIsosurface();
        if (CreateParticleList()) {
            CreateIsosurface();
            Reinit();
        }
        return iParticleCount != 0;
    }
    if (HasState(kStateStopped)) {
        Reinit();
        return iParticleCount != 0;
    }
    const u32 state = GetState();
    if ((state & kStateUpdatePending) && (state & kStateUpdateDone)) TakeUpdateResult(dt);
    // Time gathers while the worker is busy. If one frame of 0.016 s finds the update still
    // running and the next finds it done, the new update is launched with 0.032 s.
    fPendingTime += dt;
    if (HasState(kStateUpdatePending)) {
        if (IsUpdateInFlight()) return iParticleCount != 0;
        // The worker stopped with this update still queued: it will never run, so the main thread takes over.
        ClearStateBits(kStateUpdatePending);
    }
    // Nothing lives and nothing may be born, so no update is launched. The gathered time is
    // dropped, or Play would begin with one huge step.
    if (HasState(kStatePaused) && iParticleCount == 0) {
        fPendingTime = 0.0f;
        return false;
    }
    // An update changes particles in place, so the back array must start as a copy of what is
    // shown.
    if (iParticleCount) std::memcpy(pBackParticles, pFrontParticles, sizeof(GFXParticle) * iParticleCount);
    iBackCount = iParticleCount;
    TakeUpdateInputs();
    // Must precede the launch: the worker may finish and set the done bit before
    // PushParticleSystem even returns.
    SetStateBits(kStateUpdatePending);
    LaunchUpdate(scene, dt);
    return iParticleCount != 0;
}

void GFXParticleSystemInstance::LaunchUpdate(const Scene* scene, float dt) {
    // Collider collisions hold the dynamics manager's lock, which only the main thread may take.
    const u32 flags = pSystem->GetSystemFlags();
    const bool threaded =
        !(flags & (GFXParticleSystem::kFlagSynchronousUpdate | GFXParticleSystem::kFlagCollisionsWithColliders));
    GFXParticleSystemUpdater* updater = Kernel::GetInstance()->pParticleSystemUpdater;
    if (threaded && updater && updater->IsRunning()) {
        if (updater->PushParticleSystem(this, fPendingTime, scene)) {
            // The gathered time is cleared only once the queue has accepted it; on a refusal it
            // stays for the next try.
            fPendingTime = 0.0f;
        } else {
            // A full queue: the next frame tries again with the time of both frames.
            ClearStateBits(kStateUpdatePending);
        }
        return;
    }
    // In place, the update sets the done bit itself and the result is taken in the same frame, so
    // there is no lag. The box blends by this frame's dt, not by the gathered time.
    UpdateParticles(fPendingTime, scene);
    fPendingTime = 0.0f;
    TakeUpdateResult(dt);
}

// Restarts the effect from empty arrays. It waits first because it rewrites the inputs and the
// back array that a worker could be using.
void GFXParticleSystemInstance::Reinit() {
    WaitForPendingUpdate();
    fGenerationTime = 0.0f;
    // With no initial share the first birth is put off by a random delay, so emitters restarted
    // together do not emit in step.
    fGenerationDelay = (pSystem && pSystem->GetParameters().iInitiallyAlive > 0) ? 0.0f : Math::Rand();
    fPendingTime = 0.0f;
    iParticleCount = 0;
    iBackCount = 0;
    if (pSystem && pBackParticles && !HasState(kStatePaused)) {
        TakeUpdateInputs();
        // The default share of 128 on a capacity of 128 gives 128 / 255 x 128 = 64.25, so 64
        // particles. The inputs were taken just before because CreateOneParticle reads them.
        const u32 count =
            static_cast<u32>(pSystem->GetParameters().iInitiallyAlive / 255.0f * static_cast<float>(iCapacity));
        for (u32 i = 0; i < count && iBackCount < iCapacity; ++i) CreateOneParticle();
        PublishBackArray();
    }
    // A blend of 1 makes the box jump to the new particles instead of shrinking slowly from its
    // old extent.
    UpdateBoundingBox(1.0f);
    ClearStateBits(kStateStopped);
}

// ---------------------------------------------------------------------------
// The particle block

bool GFXParticleSystemInstance::CreateParticleList() {
    // Both arrays come from a single allocation, front half first, so only pFrontParticles is ever
    // freed.
    const u32 capacity = pSystem ? pSystem->GetParameters().iMaxCount : 0;
    if (capacity == 0) return false;
    const u32 records = 2 * capacity;
    void* block = Memory::OptimizedMallocWithHeader(records * static_cast<u32>(sizeof(GFXParticle)), records, 0,
                                                    kSourceFile, __LINE__);
    if (!block) {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate particles");
        return false;
    }
    pFrontParticles = static_cast<GFXParticle*>(block);
    pBackParticles = pFrontParticles + capacity;
    iCapacity = static_cast<u16>(capacity);
    iParticleCount = 0;
    iBackCount = 0;
    return true;
}

// The capacity is reset only after the free, which needs it for the block's size. Clearing both
// bits discards a finished update, whose result would otherwise be copied into a null array.
void GFXParticleSystemInstance::DestroyParticleList() {
    WaitForPendingUpdate();
    if (pFrontParticles)
        Memory::OptimizedFreeWithHeader(pFrontParticles, 2u * iCapacity * static_cast<u32>(sizeof(GFXParticle)));
    pFrontParticles = nullptr;
    pBackParticles = nullptr;
    iCapacity = 0;
    iParticleCount = 0;
    iBackCount = 0;
    ClearStateBits(kStateUpdatePending | kStateUpdateDone);
}

// ---------------------------------------------------------------------------
// Emission

void GFXParticleSystemInstance::CreateSomeParticles(float dt) {
    const GFXParticleSystem::Parameters& p = pSystem->GetParameters();
    // The rate is a share of the maximum count per second: the defaults give 128 / 255 x 128,
    // about 64 births a second, one every 0.0156 s.
    const float rate = p.iGenerationRate / 255.0f * oInputs.fGenerationRateFactor;
    if (iBackCount < iCapacity && rate > kEpsilon) {
        const float interval = 1.0f / (rate * static_cast<float>(p.iMaxCount));
        // Each birth uses up one interval and the rest is carried over: 0.04 s gathered gives two
        // births and leaves about 0.009 s. Time also gathers while the array is full, so freed
        // places are then refilled quickly.
        while (fGenerationTime - fGenerationDelay > interval) {
            CreateOneParticle();
            fGenerationTime -= interval;
            if (iBackCount >= iCapacity) break;
        }
    }
    // Added after the loop, so the time of this update is turned into births by the next one.
    fGenerationTime += dt;
}

void GFXParticleSystemInstance::CreateOneParticle() {
    // The caller must have checked that the back array has room. Placement comes from oInputs, so
    // this works on the worker as well as in Reinit.
    const GFXParticleSystem::Parameters& p = pSystem->GetParameters();
    GFXParticle& particle = pBackParticles[iBackCount++];
    const Vector3& t = oInputs.oTranslation;
    // Types without a shape are born at the emitter, standing still.
    Vector3 position = t;
    Vector3 direction;
    const float p0 = p.afEmitterParams[0];
    const float p1 = p.afEmitterParams[1];
    switch (p.iEmitterType) {
        // A point in a cube from -1 to 1 per axis; only its direction counts, as the speed is
        // applied below.
        case GFXParticleSystem::kEmitterTypePoint: {
            const float r1 = GFXParticleSystemUpdater::Rand();
            const float r2 = GFXParticleSystemUpdater::Rand();
            const float r3 = GFXParticleSystemUpdater::Rand();
            direction = Vector3(2.0f * r1 - 1.0f, 2.0f * r2 - 1.0f, 2.0f * r3 - 1.0f);
            break;
        }
        // An angle of 0 points along -Z. The angle is drawn evenly, so directions gather towards
        // the axis.
        case GFXParticleSystem::kEmitterTypeCone: {
            const float theta = p0 * GFXParticleSystemUpdater::Rand();
            const float phi = Math::kTwoPi * GFXParticleSystemUpdater::Rand() - Math::kPi;
            const float sinTheta = FastSin(theta);
            direction = Vector3(sinTheta * FastSin(phi), sinTheta * FastCos(phi), -FastCos(theta));
            break;
        }
        // The distance is drawn evenly along the radius, so births are denser near the centre. A
        // tilt of 0 shoots along -Z, pi/2 straight outwards.
        case GFXParticleSystem::kEmitterTypeDisc: {
            const float rho = p1 * GFXParticleSystemUpdater::Rand();
            const float phi = Math::kTwoPi * GFXParticleSystemUpdater::Rand() - Math::kPi;
            const float cosPhi = FastCos(phi), sinPhi = FastSin(phi);
            position = t + Vector3(rho * cosPhi, rho * sinPhi, 0.0f);
            direction = Vector3(cosPhi * FastSin(p0), sinPhi * FastSin(p0), -FastCos(p0));
            break;
        }
        case GFXParticleSystem::kEmitterTypeRing: {
            const float phi = Math::kTwoPi * GFXParticleSystemUpdater::Rand() - Math::kPi;
            const float cosPhi = FastCos(phi), sinPhi = FastSin(phi);
            position = t + Vector3(p1 * cosPhi, p1 * sinPhi, 0.0f);
            direction = Vector3(cosPhi * FastSin(p0), sinPhi * FastSin(p0), -FastCos(p0));
            break;
        }
        // Both angles run through a full turn, which places births at distance p1 and denser
        // towards the two Z poles.
        case GFXParticleSystem::kEmitterTypeSphere: {
            const float phi1 = Math::kTwoPi * GFXParticleSystemUpdater::Rand() - Math::kPi;
            const float phi2 = Math::kTwoPi * GFXParticleSystemUpdater::Rand() - Math::kPi;
            const float cosPhi2 = FastCos(phi2);
            position = t + Vector3(cosPhi2 * FastCos(phi1), cosPhi2 * FastSin(phi1), FastSin(phi2)) * p1;
            direction = position * p0;
            break;
        }
        default:
            break;
    }

    particle.fAge = 0.0f;
    // The random share only shortens a life: with the defaults it falls between about 64 and 128
    // eighths of a second, 8 to 16 seconds. Gravity and speed below are reduced in the same way.
    particle.iLife = static_cast<u8>(p.iLifeTime / 255.0f *
                                     (1.0f - p.iLifeTimeRandom / 255.0f * GFXParticleSystemUpdater::Rand()) * 255.0f);
    particle.iGravity = static_cast<s8>(p.iGravity / 127.0f *
                                        (1.0f - p.iGravityRandom / 255.0f * GFXParticleSystemUpdater::Rand()) * 127.0f);
    const float speed = p.iInitialSpeed / 255.0f *
                        (1.0f - p.iInitialSpeedRandom / 255.0f * GFXParticleSystemUpdater::Rand()) * 8.0f;
    const float squared = direction.GetSquaredLength();
    // Scales the direction to the drawn speed whatever its length; one too short to divide by
    // leaves the particle standing still.
    particle.oVelocity = squared > kDirectionEpsilon ? direction * (speed / Math::Sqrt(squared)) : Vector3();
    particle.iColor = p.aiColors[0];
    // A lasting factor from 127 to 255, about half to full size, which MoveParticles applies again
    // whenever it recomputes the size.
    particle.iSizeFactor = static_cast<u8>((0.5f * GFXParticleSystemUpdater::Rand() + 0.5f) * 255.0f);
    particle.fSize = particle.iSizeFactor * p.afSizes[0] / 255.0f;
    if (p.iRotationSpeed / 255.0f > kEpsilon) {
        particle.iRotationAngle = static_cast<u16>(GFXParticleSystemUpdater::Rand() * 65535.0f);
        const float magnitude = 1.0f - p.iRotationSpeedRandom / 255.0f * GFXParticleSystemUpdater::Rand();
        const float sense = 2.0f * GFXParticleSystemUpdater::Rand() - 1.0f;
        // The sign gives the sense of rotation and the magnitude a share of the system's rotation
        // speed, 127 being all of it.
        particle.iSpin = sense > 0.0f   ? static_cast<s8>(magnitude * 127.0f)
                         : sense < 0.0f ? static_cast<s8>(-magnitude * 127.0f)
                                        : 0;
    } else {
        particle.iRotationAngle = 0;
        particle.iSpin = 0;
    }
    if (!IsIdentity(oInputs.oOrientation)) {
        // Only the offset from the emitter is turned, so the emitter itself stays in place.
        position = t + RotateByQuaternion(oInputs.oOrientation, position - t);
        particle.oVelocity = RotateByQuaternion(oInputs.oOrientation, particle.oVelocity);
    }
    // Particles are moved to world space once, at birth, and later moves of the object leave them
    // behind. With the object transform flag they stay in object space and follow it.
    if (oInputs.pTransform && !pSystem->HasSystemFlag(GFXParticleSystem::kFlagObjectTransform)) {
        position = ToWorld(position, true, true);
        particle.oVelocity = ToWorld(particle.oVelocity, false, false);
    }
    particle.oPosition = position;
}

// ---------------------------------------------------------------------------
// The update

void GFXParticleSystemInstance::UpdateParticles(float dt, const Scene* scene) {
    // Newborn particles are moved in the same update. The done bit below is set even when there is
    // nothing to update, or a waiting main thread would not be let go.
    if (pSystem && pBackParticles) {
        if (!HasState(kStatePaused)) CreateSomeParticles(dt);
        MoveParticles(dt, scene);
        if (pSystem->HasSystemFlag(GFXParticleSystem::kFlagGenerateIsosurface) && aIsosurfaceGrid.GetCount())
            UpdateIsosurface(dt);
    }
    // The last act: from here on the main thread owns the back array again.
    SetStateBits(kStateUpdateDone);
}

void GFXParticleSystemInstance::MoveParticles(float dt, const Scene* scene) {
    const GFXParticleSystem::Parameters& p = pSystem->GetParameters();
    // Held within -1 to 1 so that the share of velocity taken below, friction x age / life, cannot
    // exceed the whole and reverse the motion. A negative value speeds particles up.
    float friction = p.iFriction / 127.0f * dt * 16.0f;
    if (friction < -1.0f) friction = -1.0f;
    if (friction > 1.0f) friction = 1.0f;
    const Terrain* terrain = (p.iFlags & GFXParticleSystem::kFlagCollisionsWithTerrain) && scene ? scene->pTerrain
                                                                                               : nullptr;
    SceneDynamicsManager* dynamics =
        (p.iFlags & GFXParticleSystem::kFlagCollisionsWithColliders) && scene &&
                scene->ContainsObjectsOfType(Object::kTypeCollider)
            ? scene->pDynamicsManager
            : nullptr;
    const bool objectSpace = (p.iFlags & GFXParticleSystem::kFlagObjectTransform) && oInputs.pTransform;
    const bool destroyOnCollision = (p.iFlags & GFXParticleSystem::kFlagDestroyParticleOnCollision) != 0;
    // Ages count in eighths of a second: 0.5 s adds 4. A life factor of 2 halves the step and so
    // doubles the life.
    const float ageStep = dt * 8.0f / oInputs.fLifeTimeFactor;
    const float sizeMultiplier = p.fScale * oInputs.fUniformScale;
    // 255 x 257 = 65535, one full turn per second at the highest rotation speed.
    const u32 spinRate = static_cast<u32>(p.iRotationSpeed * 257u);
    const float time1 = p.iTime1 / 255.0f;
    const float time2 = p.iTime2 / 255.0f;

    // Held across the whole loop because each ray query needs it; an early return from the loop
    // would leave it locked.
    if (dynamics) dynamics->GetMutex().Lock();
    u32 i = 0;
    while (i < iBackCount) {
        GFXParticle& particle = pBackParticles[i];
        particle.fAge += ageStep;
        bool dies = particle.fAge > particle.iLife;
        if (!dies && dynamics) {
            Vector3 step = particle.oVelocity * dt;
            const float length = step.GetLength();
            // A step of almost no length cannot hit anything and would make the division by length
            // below meaningless.
            if (length > kEpsilon) {
                Vector3 origin = particle.oPosition;
                if (objectSpace) {
                    origin = ToWorld(origin, true, true);
                    step = ToWorld(step, false, false);
                }
                Vector3 normal;
                // The ray covers just this update's path and is cast before the move, so a
                // particle is turned or destroyed before it passes through a surface.
                if (dynamics->LaunchRayOnObjectStaticGeomFast(origin, step / length, length, normal)) {
                    if (destroyOnCollision)
                        dies = true;
                    else
                        particle.oVelocity = SlideAlong(particle.oVelocity, normal);
                }
            }
        }
        if (!dies) {
            particle.oPosition += particle.oVelocity * dt;
            // 0.03125 is 1/32, so a gravity of 127 takes about 3.97 units per second off y each
            // second.
            if (particle.iGravity != 0) particle.oVelocity.y -= dt * particle.iGravity * 0.03125f;
            // The loss grows with age: friction 0.32 at half the life takes 16 percent of the
            // velocity. The life test prevents a division by zero.
            if (std::fabs(friction) > kEpsilon && particle.iLife != 0)
                particle.oVelocity -= particle.oVelocity * (friction * particle.fAge / particle.iLife);
            if (terrain) {
                const Vector3 place = objectSpace ? ToWorld(particle.oPosition, true, true) : particle.oPosition;
                float height = 0.0f;
                Vector3 normal;
                if (terrain->GetHeightAndNormal(place.x, place.z, height, normal) && particle.oPosition.y < height) {
                    if (destroyOnCollision) {
                        dies = true;
                    } else {
                        particle.oPosition.y = height;
                        particle.oVelocity = SlideAlong(particle.oVelocity, normal);
                    }
                }
            }
        }
        // Records change places here, so an index does not identify the same particle from one
        // update to the next.
        if (dies) {
            // The last record takes the dead one's place and is looked at next.
            particle = pBackParticles[--iBackCount];
            continue;
        }

        const float life = particle.iLife;
        const float t1 = time1 * life;
        const float t2 = time2 * life;
        u32 key;
        float u;
        // With the default key times and a life of 128 the segments end at 42.7 and 85.3. Age 64
        // falls in the second at u = 0.5, giving a size of 1.0 + 0.5 x (0.5 - 1.0) = 0.75 before
        // scaling. If the first time lies after the second, the middle segment is skipped.
        if (particle.fAge < t1) {
            key = 0;
            u = particle.fAge / t1;
        } else if (particle.fAge < t2) {
            key = 1;
            u = SegmentFraction(particle.fAge, t1, t2);
        } else {
            key = 2;
            u = SegmentFraction(particle.fAge, t2, life);
        }
        particle.iColor = BlendColor(p.aiColors[key], p.aiColors[key + 1], u);
        particle.fSize = (p.afSizes[key] + u * (p.afSizes[key + 1] - p.afSizes[key])) * sizeMultiplier *
                         (particle.iSizeFactor / 255.0f);

        if (spinRate != 0) {
            // At full speed and spin, 0.25 s turns by 16383 steps, a quarter turn. The remainder
            // keeps long steps below one turn before the cast.
            const float turn = std::fmod(spinRate / 127.0f * dt * std::abs(particle.iSpin),
                                         static_cast<float>(kAngleModulus));
            u32 step = turn > 0.0f ? static_cast<u32>(turn) : 0;
            // At least one step, so a slow spin in a short update is not truncated to a
            // standstill.
            if (step < 1) step = 1;
            const u32 angle = particle.iRotationAngle;
            // Turning back adds the modulus first so that the unsigned value cannot drop below
            // zero: angle 5 less 10 steps becomes 65530.
            particle.iRotationAngle = static_cast<u16>(particle.iSpin > 0 ? (angle + step) % kAngleModulus
                                                                          : (angle + kAngleModulus - step) %
                                                                                kAngleModulus);
        }
        ++i;
    }
    if (dynamics) dynamics->GetMutex().Unlock();
}

// ---------------------------------------------------------------------------
// The bounding box

void GFXParticleSystemInstance::UpdateBoundingBox(float blend) {
    // Runs on the main thread, so it reads the front array and the live object transform instead
    // of the snapshot.
    const bool objectSpace =
        pSystem && pSystem->HasSystemFlag(GFXParticleSystem::kFlagObjectTransform) && pObjectTransform;
    auto toWorld = [this](Vector3 v) {
        if (pObjectTransform) pObjectTransform->LocalToGlobal(v, true, true, true, true);
        return v;
    };
    // With no particles the box shrinks to a point at the emitter.
    if (iParticleCount == 0) {
        const Vector3 place = toWorld(oTranslation);
        oBoundingBox = Box(place, place);
        return;
    }
    const Vector3 first = objectSpace ? toWorld(pFrontParticles[0].oPosition) : pFrontParticles[0].oPosition;
    Box fresh(first, first);
    for (u32 s = 0; s < kBoxSamples; ++s) {
        // Particle 0 is already in the box, so the draw starts at 1: with 100 particles it falls
        // between 1 and 99. The next line holds it within the array.
        const u32 index = static_cast<u32>(Math::Rand() * static_cast<float>(iParticleCount - 2) + 1.0f);
        const u32 safe = index < iParticleCount ? index : iParticleCount - 1;
        const Vector3 place = objectSpace ? toWorld(pFrontParticles[safe].oPosition) : pFrontParticles[safe].oPosition;
        fresh.Merge(Box(place, place));
    }
    for (int axis = 0; axis < 3; ++axis) {
        float& low = oBoundingBox.min[axis];
        float& high = oBoundingBox.max[axis];
        // The box grows at once but shrinks by a share of the gap: from a low side of 0, a new
        // minimum of -1 is taken as it is, while 1 with a blend of 0.1 gives 0.1. This evens out
        // samples that miss outlying particles.
        low = fresh.min[axis] > low ? low + blend * (fresh.min[axis] - low) : fresh.min[axis];
        high = fresh.max[axis] < high ? high + blend * (fresh.max[axis] - high) : fresh.max[axis];
    }
}

// ---------------------------------------------------------------------------
// The instance section of an object record

bool GFXParticleSystemInstance::Save(File& file) const {
    if (!BeginSaveSection(file, pSystem)) return false;
    // Load reads these two in the same order, and its kFieldBytes must match their seven floats.
    file << oTranslation << oOrientation;
    return file.EndWriteSection();
}

bool GFXParticleSystemInstance::Load(File& file) {
    // The translation and the orientation after the name.
    const u32 kFieldBytes = 7 * sizeof(float);
    bool begun = false;
    Resource* system = BeginLoadSection(file, Resource::kTypeParticleSystem, kFieldBytes, begun);
    // Without a begun section there is nothing to read or to close.
    if (!begun) return false;
    if (system) {
        SetParticleSystem(static_cast<GFXParticleSystem*>(system));
        system->Release();  // the instance holds its own reference
    }
    // Read into locals so that a section that fails to end properly leaves the old placement. The
    // system has already been switched by then.
    Vector3 translation;
    Quaternion orientation;
    file >> translation >> orientation;
    if (!EndLoadSection(file)) return false;
    oTranslation = translation;
    oOrientation = orientation;
    // A system that could not be had still lets the placement be read and applied, but the result
    // is false.
    return system != nullptr;
}

bool GFXParticleSystemInstance::SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                                          bool onlyModified) const {
    return SearchResourceAndItsOwn(pSystem, filter, references, onlyModified);
}

}  // namespace EngineCore
}  // namespace Veltane
