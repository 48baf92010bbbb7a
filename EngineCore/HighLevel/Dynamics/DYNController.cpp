/*
 * Ties one object to a rigid body of the ODE library: settings are kept as members with a changed
 * bit each, handed to the body before it is stepped, and the body's placement is carried back to
 * the object. CreateODEBody has to succeed before CreateODEJoints can build, since joints wait for
 * their bodies. UpdateBeforeODE then passes on changed settings and outside moves, StepBeforeODE
 * applies forces, and StepAfterODE checks the result and shifts oNextStep into oPreviousStep.
 * UpdateAfterODE blends those two placements into the object's transform. oCurrent remembers what
 * was last written there, which is how PushTransform tells an outside move from the controller's
 * own.
 */
#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include <ode/ode.h>

#include <cmath>
#include <limits>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Placements differing by less than this in every component count as the same: an object nobody moved is not
// written back into its body, which would wake it.
const float kSamePlacement = 1e-6f;
// Forces and torques shorter than this are not handed over.
const float kLeastForce = 1e-6f;
// Damping components at or below this do not damp.
const float kLeastDamping = 1e-6f;
// Squared quaternion lengths at or below this give no rotation.
const double kLeastRotation = 1e-12;
// The maximum angular speed a new body gets.
const float kDefaultMaxAngularSpeed = 999.0f;
// Every changed bit of a setting, without the two build bits.
const u32 kSettingBits = 0x003FFFFF;

// Damping is a share of the velocity lost per second: with 0.01 and a step of 0.02 the factor in
// Damp is 1 - 0.01 * 0.02 = 0.9998.
const Vector3 kDefaultDamping(0.01f, 0.01f, 0.01f);
// These bounds have no effect until kGuardBoxEnabled is set; the constructor leaves that flag off.
const Vector3 kDefaultGuardBoxMin(-9999.0f, -9999.0f, -9999.0f);
const Vector3 kDefaultGuardBoxMax(9999.0f, 9999.0f, 9999.0f);

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A point the physics library can place a body at.
bool IsUsablePoint(double x, double y, double z) {
    // The comparison is strict, so a coordinate exactly at the limit is refused, and an infinite
    // one fails as well.
    const double limit = DYNController::kFarthestCoordinate;
    return std::fabs(x) < limit && std::fabs(y) < limit && std::fabs(z) < limit;  // false for NaN too
}
bool IsUsablePoint(const Vector3& v) { return IsUsablePoint(v.x, v.y, v.z); }

// A quaternion the physics library can normalise.
bool IsUsableRotation(const double q[4]) {
    // A NaN or infinite component makes the sum non-finite, so one test covers all four. The bound
    // of 1e-12 on the square is a length of 1e-6; a unit quaternion gives 1.
    const double squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    return std::isfinite(squared) && squared > kLeastRotation;
}

bool IsUsableVelocity(const dReal* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

Vector3 ToVector3(const dReal* v) {
    return Vector3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// Written as a negated "all close" so that a NaN component counts as different. PushTransform then
// goes on to its usability test and refuses the value there, instead of taking it for an unmoved
// object.
bool Differs(const Vector3& a, const Vector3& b) {
    return !(std::fabs(a.x - b.x) < kSamePlacement && std::fabs(a.y - b.y) < kSamePlacement &&
             std::fabs(a.z - b.z) < kSamePlacement);
}

// q and -q are the same rotation but count as different here; the cost is one more write of the
// same orientation into the body.
bool Differs(const Quaternion& a, const Quaternion& b) {
    return !(std::fabs(a.x - b.x) < kSamePlacement && std::fabs(a.y - b.y) < kSamePlacement &&
             std::fabs(a.z - b.z) < kSamePlacement && std::fabs(a.w - b.w) < kSamePlacement);
}

// One velocity component after damping `d` over `step`.
float Damp(float v, float d, float step) {
    // Velocity 10 with damping 2 over a step of 0.1 has the factor 0.8 and becomes 8.
    const float factor = 1.0f - d * step;
    // Strong damping over a long step stops the body rather than reversing it: damping 20 over 0.1
    // would give the factor -1.
    if (factor <= 0.0f) return 0.0f;
    // A damping of 0 or below leaves the velocity alone, so a negative value cannot speed the body
    // up.
    if (factor >= 1.0f) return v;
    return v * factor;
}

// One damping axis is enough to run all three through Damp, which returns the undamped ones
// unchanged.
bool Damps(const Vector3& damping) {
    return damping.x > kLeastDamping || damping.y > kLeastDamping || damping.z > kLeastDamping;
}

// Hands a velocity a script wrote to the body, waking the body first when `wake` and the velocity is not zero;
// false, with nothing handed over, for a velocity that is not finite.
bool HandOverVelocity(dBodyID body, const Vector3& v, bool wake, void (*set)(dBodyID, dReal, dReal, dReal)) {
    if (!IsFinite(v)) return false;
    // The library does not step a disabled body, so a velocity given to a resting one would show
    // no effect without the wake. A zero velocity lets it rest on.
    if (wake && v != Vector3()) dBodyEnable(body);
    set(body, v.x, v.y, v.z);
    return true;
}

const float kPi = 3.1415927f;
const float kInfinity = std::numeric_limits<float>::infinity();
// Squared lengths at or below this make no joint axis: the library cannot normalise them.
const float kLeastAxis = 1e-10f;

// Keeps an angle within -pi to pi: 4.0 becomes pi, and so does infinity. NaN fails both
// comparisons and comes out as NaN, which SetJointValue then refuses.
float ClampAngle(float f) { return f <= -kPi ? -kPi : (f >= kPi ? kPi : f); }
// Used for the ERP and CFM values, which are kept within 0 to 1. NaN passes through here too and
// is left to SetJointValue.
float ClampUnit(float f) { return f <= 0.0f ? 0.0f : (f >= 1.0f ? 1.0f : f); }

void PutVector(float* values, const Vector3& v) {
    values[0] = v.x;
    values[1] = v.y;
    values[2] = v.z;
}

Vector3 GetVector(const float* values) { return Vector3(values[0], values[1], values[2]); }

// Stop values in the order the library wants them: the low stop before and after the high stop, so that a new
// pair is taken whatever the old pair was.
void SendStops(dJointID joint, void (*set)(dJointID, int, dReal), const float* stops, int lo, int hi, int erp,
               int cfm) {
    set(joint, lo, stops[0]);
    set(joint, hi, stops[1]);
    set(joint, lo, stops[0]);
    set(joint, erp, stops[2]);
    set(joint, cfm, stops[3]);
}

void SetFlag(u16& flags, u16 flag, bool on) {
    // The complement is computed as an int, so the cast brings the mask back to the 16 bits of the
    // flags.
    if (on) flags |= flag;
    else flags &= static_cast<u16>(~flag);
}

}  // namespace

// Starts without a shape or a body; only the mass record is allocated here. The body comes from
// CreateODEBody once a shape has been chosen and a world is there.
DYNController::DYNController()
    : pOwner(nullptr),
      iChangedBits(kDefaultChangedBits),
      iBehaviourFlags(kRotationsEnabled | kGravityEnabled),
      iBodyKind(kBodyNone),
      fAutoIdleLinearThreshold(0.01f),
      fAutoIdleAngularThreshold(0.01f),
      fAutoIdleTime(0.1f),
      fMass(75.0f),
      fFriction(1.0f),
      fSoftness(0.00001f),
      fBounce(0.0f),
      fBounceThreshold(0.0f),
      vLinearDamping(kDefaultDamping),
      vAngularDamping(kDefaultDamping),
      fTimeSinceLastContact(0.0f),
      vBodySize(1.0f, 1.0f, 1.0f),
      fLinearSpeedLimit(kNoSpeedLimit),
      fMaxAngularSpeed(kDefaultMaxAngularSpeed),
      oPreviousStep(),
      oNextStep(),
      oCurrent(),
      vGuardBoxMin(kDefaultGuardBoxMin),
      vGuardBoxMax(kDefaultGuardBoxMax),
      pBody(nullptr),
      pGeom(nullptr),
      pMass(nullptr),
      bRefusalLogged(false) {
    // CreateODEBody and UpdateMass test pMass for null, so without the record a body can still be
    // built; it then keeps the mass the library gave it at creation.
    if (Memory::Alloc(pMass, false, "EngineCore/HighLevel/Dynamics/DYNController", __LINE__, kMemoryCategory)) {
        dMassSetZero(pMass);
    }
}

DYNController::~DYNController() {
    // Destroying a body only detaches its joints, so the solver joints have to be destroyed on
    // their own or they would stay behind in the world.
    RemoveAllJoints();
    DestroyBodyAndGeom();
    Memory::Free(pMass);
}

// ---------------------------------------------------------------------------
// Persistence

bool DYNController::Save(File& file) {
    file.BeginWriteSection();
    // Load reads the same fields in the same order, and it refuses a section shorter than
    // kSectionSize; a field added here has to be added there and counted in that constant. Joints,
    // velocities and the maximum angular speed are not written.
    file << iBodyKind << vBodySize << vBodyOffset << vCenterOfGravityOffset << iBehaviourFlags;
    file << fMass << fFriction << fSoftness << fBounce << fBounceThreshold;
    file << vLinearDamping << vAngularDamping << fLinearSpeedLimit;
    file << fAutoIdleLinearThreshold << fAutoIdleAngularThreshold << fAutoIdleTime;
    file << vGuardBoxMin << vGuardBoxMax;
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool DYNController::Load(File& file, u8 version) {
    // The section holds no joints, so those of the old state are dropped with the body before
    // anything is read.
    RemoveAllJoints();
    DestroyBodyAndGeom();
    bRefusalLogged = false;
    if (!file.BeginReadSection()) {
        // The section calls stay paired on this path as well.
        file.EndReadSection();
        return false;
    }
    bool loaded = true;
    // For an older version no setting is read: the controller keeps the ones it has and the load
    // still counts as successful.
    if (version >= kFirstVersionWithSettings) {
        // A section cut short keeps every setting rather than half of them.
        if (file.GetReadableSize() < kSectionSize) {
            Log::Error(kLogCategoryLoadSave, "Dynamics controller section too short");
            loaded = false;
        } else {
            // Values are taken as they come. CreateODEBody turns away a kind or size it cannot
            // build, and UpdateBeforeODE keeps auto-idle settings that are not finite from the
            // body.
            file >> iBodyKind >> vBodySize >> vBodyOffset >> vCenterOfGravityOffset >> iBehaviourFlags;
            file >> fMass >> fFriction >> fSoftness >> fBounce >> fBounceThreshold;
            file >> vLinearDamping >> vAngularDamping >> fLinearSpeedLimit;
            file >> fAutoIdleLinearThreshold >> fAutoIdleAngularThreshold >> fAutoIdleTime;
            file >> vGuardBoxMin >> vGuardBoxMax;
            // Everything counts as changed, so that the body destroyed above is built again and
            // receives the loaded settings.
            iChangedBits = kChangedAll;
        }
    }
    file.EndReadSection();
    return loaded;
}

// Takes over the settings, including the maximum angular speed that Save leaves out. Velocities,
// forces, placements, joints and the solver body of `other` are not copied.
bool DYNController::Copy(const DYNController& other) {
    iBodyKind = other.iBodyKind;
    vBodySize = other.vBodySize;
    vBodyOffset = other.vBodyOffset;
    vCenterOfGravityOffset = other.vCenterOfGravityOffset;
    iBehaviourFlags = other.iBehaviourFlags;
    fMass = other.fMass;
    fFriction = other.fFriction;
    fSoftness = other.fSoftness;
    fBounce = other.fBounce;
    fBounceThreshold = other.fBounceThreshold;
    vLinearDamping = other.vLinearDamping;
    vAngularDamping = other.vAngularDamping;
    fLinearSpeedLimit = other.fLinearSpeedLimit;
    fMaxAngularSpeed = other.fMaxAngularSpeed;
    fAutoIdleLinearThreshold = other.fAutoIdleLinearThreshold;
    fAutoIdleAngularThreshold = other.fAutoIdleAngularThreshold;
    fAutoIdleTime = other.fAutoIdleTime;
    vGuardBoxMin = other.vGuardBoxMin;
    vGuardBoxMax = other.vGuardBoxMax;
    iChangedBits = kChangedAll;
    return true;
}

// Brings the controller back to rest while keeping its settings and joint records. The body
// returns with the next CreateODEBody, and the joints with the CreateODEJoints after it.
bool DYNController::Reinit() {
    vLinearVelocity = vAngularVelocity = Vector3();
    vOneStepForce = vOneStepTorque = vConstantForce = vConstantTorque = Vector3();
    // Nothing is lost by clearing these: the forced PushTransform for the new body fills all three
    // from the object's placement.
    oPreviousStep = oNextStep = oCurrent = Placement();
    iChangedBits = kChangedAll;
    bRefusalLogged = false;
    // The library detaches the joints from a destroyed body: they are built again against the new one.
    DestroySolverJoints();
    DestroyBodyAndGeom();
    return true;
}

// ---------------------------------------------------------------------------
// Body shape

void DYNController::CreateSphereBody(float radius) {
    // A negative radius counts by its magnitude, -2 as 2.
    const float r = std::fabs(radius);
    // Asking for the sphere that is already there keeps the body and its motion; only a real
    // change rebuilds it.
    if (iBodyKind == kBodySphere && vBodySize.x == r) return;
    iBodyKind = kBodySphere;
    // Only x is meaningful for a sphere. y and z keep whatever an earlier box left, which is why
    // SetUpMass uses x for all three sizes.
    vBodySize.x = r;
    // Joint records survive this. The library detaches their solver joints from the destroyed
    // body; UpdateBeforeODE later sees that they do not hold the new body and has them built
    // again.
    DestroyBodyAndGeom();
    iChangedBits |= kChangedBody;
}

void DYNController::CreateBoxBody(const Vector3& size) {
    const Vector3 s(std::fabs(size.x), std::fabs(size.y), std::fabs(size.z));
    // Compares the sizes after the signs are dropped, so (-1, 2, 3) matches an existing (1, 2, 3)
    // box and keeps its body.
    if (iBodyKind == kBodyBox && vBodySize == s) return;
    iBodyKind = kBodyBox;
    vBodySize = s;
    DestroyBodyAndGeom();
    iChangedBits |= kChangedBody;
}

// The library does not destroy a geometry along with its body, so both are destroyed here.
// Clearing the pointers makes a second call harmless. The mass record belongs to the controller
// and stays until the destructor.
void DYNController::DestroyBodyAndGeom() {
    if (pBody) dBodyDestroy(pBody);
    if (pGeom) dGeomDestroy(pGeom);
    pBody = nullptr;
    pGeom = nullptr;
}

bool DYNController::SetUpMass() {
    // The value kInfiniteMass is a marker for a kinematic body, not a mass to compute with. A mass
    // of 1 stands in for it so that the record is valid; CreateODEBody makes the body kinematic
    // afterwards.
    const double m = fMass == kInfiniteMass ? 1.0 : static_cast<double>(fMass);
    const bool sphere = iBodyKind == kBodySphere;
    // A sphere repeats its radius three times, so the loop below never looks at unused y and z
    // values.
    const double sizes[3] = {vBodySize.x, sphere ? vBodySize.x : vBodySize.y, sphere ? vBodySize.x : vBodySize.z};
    // A side or mass of 0 gives a mass record without inertia, which the library aborts on.
    for (double size : sizes) {
        if (!(size > 0.0 && std::isfinite(size))) return false;
    }
    // An infinite mass (only the largest finite float means a kinematic body) gives the library an infinite mass
    // and a NaN inertia, which it aborts on as well.
    if (!(m > 0.0 && std::isfinite(m))) return false;
    // Both calls take the total mass, not a density, and derive the inertia from it: a sphere of
    // mass 75 and radius 1 gets 0.4 * 75 * 1 * 1 = 30 about each axis.
    if (sphere) dMassSetSphereTotal(pMass, m, sizes[0]);
    else dMassSetBoxTotal(pMass, m, sizes[0], sizes[1], sizes[2]);
    return true;
}

bool DYNController::CreateODEBody(dxWorld* world, dxSpace* space) {
    // Returns true only when this call built a body; without the bit there is nothing to do.
    if (!(iChangedBits & kChangedBody)) return false;
    // The bit is spent before the checks, so a refused size is not tried and reported at every
    // call but waits until the body is marked as changed again.
    iChangedBits &= ~static_cast<u32>(kChangedBody);
    // A kind other than sphere or box (from a damaged record) builds nothing, as none does.
    if (pBody || (iBodyKind != kBodySphere && iBodyKind != kBodyBox) || !world) return false;
    // The size must suit the library before anything is built: a body without its geometry is no half-way state.
    if (pMass && !SetUpMass()) {
        WarnRefused("body size or mass");
        return false;
    }
    pBody = dBodyCreate(world);
    if (!pBody) return false;
    dBodySetPosition(pBody, 0, 0, 0);
    dBodySetForce(pBody, 0, 0, 0);
    dBodySetTorque(pBody, 0, 0, 0);
    dBodySetLinearVel(pBody, 0, 0, 0);
    dBodySetAngularVel(pBody, 0, 0, 0);
    dBodySetMaxAngularSpeed(pBody, kDefaultMaxAngularSpeed);
    // Lets code that is handed the body find its controller. The pointer is stored as it is, so
    // the controller must stay at its address while the body lives.
    dBodySetData(pBody, this);
    if (pMass) {
        // The mass goes in before the kinematic switch: setting a mass afterwards would make the
        // body dynamic again.
        dBodySetMass(pBody, pMass);
        if (fMass == kInfiniteMass) dBodySetKinematic(pBody);
    }
    // A sphere takes its radius from x; a box takes full side lengths, not halves.
    pGeom = iBodyKind == kBodySphere ? dCreateSphere(space, vBodySize.x)
                                     : dCreateBox(space, vBodySize.x, vBodySize.y, vBodySize.z);
    // From here on the geometry takes its place from the body, so the controller only has to move
    // the body.
    if (pGeom) dGeomSetBody(pGeom, pBody);
    // A new body takes every setting and starts where the object stands, whatever the last body took and
    // wherever the interpolation last put the object.
    iChangedBits |= kSettingBits;
    // An unforced push would skip an object that stands where oCurrent says, and the new body
    // would stay at the origin.
    PushTransform(true);
    return true;
}

// ---------------------------------------------------------------------------
// Joints

bool DYNController::CreateJoint(u32 id, const Object* other, u8 kind) {
    // A shape has to be chosen, but the body need not exist yet: only a record is written here,
    // and CreateODEJoints builds the solver joint from it later.
    if (iBodyKind == kBodyNone) return false;
    // The library refuses a joint between a body and itself.
    if (other && other == pOwner) {
        Log::Warning(kLogCategoryDebug, "Refused dynamics joint between an object and itself");
        return false;
    }
    if (!oJoints.AddEmpty(id)) return false;
    u32 index = 0;
    oJoints.SearchIndex(id, index);
    Joint& joint = oJoints.GetValueAt(index);
    joint.iKind = kind;
    joint.bParametersChanged = 1;
    // The other object is remembered by ID and looked up in the scene when needed, so the record
    // holds no pointer to it. 0 means the joint ties the owner to the world.
    joint.iOtherObjectID = other ? other->GetID() : 0;
    joint.pODEJoint = nullptr;
    for (float& value : joint.aValues) value = 0.0f;

    const Placement own = GetObjectPlacement();
    const Vector3 otherPosition = other ? other->oTransform.ComputeGlobalTranslation() : own.vTranslation;
    const Transform* frame = pOwner ? &pOwner->oTransform : nullptr;
    // World points and directions into the owner's frame, without scale.
    auto point = [frame](Vector3 v) {
        if (frame) frame->GlobalToLocal(v, true, true, false, false);
        return v;
    };
    auto direction = [frame](Vector3 v) {
        if (frame) frame->GlobalToLocal(v, false, true, false, false);
        return v;
    };
    float* values = joint.aValues;
    // Without another object both positions are the owner's, so the middle is the owner's own
    // place. With objects at (0, 0, 0) and (4, 2, 0) it is (2, 1, 0).
    const Vector3 middle = (own.vTranslation + otherPosition) * 0.5f;
    // Low stop, high stop, ERP and CFM, in the order SendStops reads them. The infinite stops mean
    // no limit; they are written straight into the record because SetJointValue would refuse them.
    const float openStops[4] = {-kInfinity, kInfinity, 0.5f, 0.01f};
    // The slot layout is shared with the setters, BuildJoint and SendJointParameters. A vector
    // takes three slots and a set of stops four. Hinge: anchor 0, axis 3, stops 6. Hinge-2: anchor
    // 0, axes 3 and 6, suspension ERP 9 and CFM 10, stops 11, motor speed 15 and power 16.
    // Universal: anchor 0, axes 3 and 6, stops 9 and 13. Moving a slot means changing all of these
    // places.
    switch (kind) {
    case kJointBall:
        PutVector(values, point(own.vTranslation));
        break;
    case kJointHinge:
        PutVector(values, point(own.vTranslation));
        PutVector(values + 3, direction(Vector3(0, 1, 0)));
        for (int i = 0; i < 4; ++i) values[6 + i] = openStops[i];
        break;
    case kJointHinge2:
        PutVector(values, point(middle));
        PutVector(values + 3, direction(Vector3(0, 1, 0)));
        PutVector(values + 6, direction(Vector3(1, 0, 0)));
        values[9] = 0.5f;
        values[10] = 0.0f;
        for (int i = 0; i < 4; ++i) values[11 + i] = openStops[i];
        // Motor speed and power start at 0, so the second axis turns freely until a power is set.
        values[15] = values[16] = 0.0f;
        break;
    case kJointSlider:
        if (!other) {
            // This axis is already in the owner's frame, so unlike the world directions used
            // elsewhere it is not converted.
            PutVector(values, Vector3(0, 1, 0));
        } else {
            const Vector3 d = otherPosition - own.vTranslation;
            const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
            // The axis points from the owner to the other object at length 1: an offset of (0, 3,
            // 4) gives (0, 0.6, 0.8) before the turn into the owner's frame. Two objects at the
            // same place give no direction; the zero vector is stored and BuildJoint puts the
            // local Y axis in its place.
            PutVector(values, squared <= kLeastAxis ? Vector3() : direction(d / std::sqrt(squared)));
        }
        break;
    case kJointUniversal:
        PutVector(values, point(middle));
        PutVector(values + 3, direction(Vector3(0, 1, 0)));
        PutVector(values + 6, direction(Vector3(1, 0, 0)));
        for (int i = 0; i < 4; ++i) values[9 + i] = values[13 + i] = openStops[i];
        break;
    default:
        break;
    }
    // The record waits under this bit for CreateODEJoints, as an existing body is no reason to
    // build the joint at once.
    iChangedBits |= kChangedJoints;
    return true;
}

bool DYNController::CreateBallJoint(u32 id, const Object* other) { return CreateJoint(id, other, kJointBall); }
bool DYNController::CreateHingeJoint(u32 id, const Object* other) { return CreateJoint(id, other, kJointHinge); }
bool DYNController::CreateHinge2Joint(u32 id, const Object* other) { return CreateJoint(id, other, kJointHinge2); }
bool DYNController::CreateSliderJoint(u32 id, const Object* other) { return CreateJoint(id, other, kJointSlider); }
bool DYNController::CreateUniversalJoint(u32 id, const Object* other) {
    return CreateJoint(id, other, kJointUniversal);
}

void DYNController::RemoveJoint(u32 id) {
    u32 index = 0;
    if (!oJoints.SearchIndex(id, index)) return;
    // The record holds the pointer to the solver joint, so that joint has to go before the record
    // does.
    if (dxJoint* solver = oJoints.GetValueAt(index).pODEJoint) dJointDestroy(solver);
    oJoints.RemoveAt(index);
}

// Takes the first record until none is left, because an index counted upwards would skip records
// as they move down after a removal.
void DYNController::RemoveAllJoints() {
    while (oJoints.GetCount() > 0) RemoveJoint(oJoints.GetKeyAt(0));
}

// Destroys the solver side and keeps the records. Parameters are marked as changed because a
// rebuilt solver joint starts with the library's defaults and needs its limits and motor again.
void DYNController::DestroySolverJoints() {
    for (u32 i = 0; i < oJoints.GetCount(); ++i) {
        Joint& joint = oJoints.GetValueAt(i);
        if (!joint.pODEJoint) continue;
        dJointDestroy(joint.pODEJoint);
        joint.pODEJoint = nullptr;
        joint.bParametersChanged = 1;
    }
    iChangedBits |= kChangedJoints;
}

const DYNController::Joint* DYNController::GetJoint(u32 id) const { return oJoints.Get(id); }

DYNController::Joint* DYNController::FindJoint(u32 id, u8 kind) {
    Joint* joint = oJoints.Get(id);
    // The kind has to match because the slots differ by kind: slot 6 is the low stop of a hinge
    // but the first component of a hinge-2's second axis. A setter meant for another kind finds
    // nothing and changes nothing.
    return joint && joint->iKind == kind ? joint : nullptr;
}

void DYNController::SetJointValue(u32 id, u8 kind, u32 index, float value) {
    // Stops, motor speeds and powers are handed to the solver as they are: one that is not finite is refused.
    if (!std::isfinite(value)) {
        WarnRefused("joint parameter");
        return;
    }
    // An unknown ID or a joint of another kind is passed over silently.
    if (Joint* joint = FindJoint(id, kind)) {
        joint->aValues[index] = value;
        joint->bParametersChanged = 1;
    }
}

// A vector that is not finite is stored all the same; BuildJoint replaces it for the solver.
// Anchors and axes are read there and not in SendJointParameters, so a new one counts from the
// next time the joint is built.
void DYNController::SetJointVector(u32 id, u8 kind, u32 index, const Vector3& v) {
    if (Joint* joint = FindJoint(id, kind)) {
        PutVector(joint->aValues + index, v);
        joint->bParametersChanged = 1;
    }
}

void DYNController::SetBallJointAnchor(u32 id, const Vector3& v) { SetJointVector(id, kJointBall, 0, v); }
void DYNController::SetSliderJointAxis(u32 id, const Vector3& v) { SetJointVector(id, kJointSlider, 0, v); }
void DYNController::SetHingeJointAnchor(u32 id, const Vector3& v) { SetJointVector(id, kJointHinge, 0, v); }
void DYNController::SetHingeJointAxis(u32 id, const Vector3& v) { SetJointVector(id, kJointHinge, 3, v); }
void DYNController::SetHingeJointAxisAngleLimitMin(u32 id, float f) {
    SetJointValue(id, kJointHinge, 6, ClampAngle(f));
}
void DYNController::SetHingeJointAxisAngleLimitMax(u32 id, float f) {
    SetJointValue(id, kJointHinge, 7, ClampAngle(f));
}
void DYNController::SetHingeJointAxisAngleLimitERP(u32 id, float f) { SetJointValue(id, kJointHinge, 8, ClampUnit(f)); }
void DYNController::SetHingeJointAxisAngleLimitCFM(u32 id, float f) { SetJointValue(id, kJointHinge, 9, ClampUnit(f)); }
void DYNController::SetHinge2JointAnchor(u32 id, const Vector3& v) { SetJointVector(id, kJointHinge2, 0, v); }
void DYNController::SetHinge2JointAxis1(u32 id, const Vector3& v) { SetJointVector(id, kJointHinge2, 3, v); }
void DYNController::SetHinge2JointAxis2(u32 id, const Vector3& v) { SetJointVector(id, kJointHinge2, 6, v); }
// The stops of a hinge-2 joint begin at 11, since 9 and 10 hold its suspension values.
void DYNController::SetHinge2JointAxis1AngleLimitMin(u32 id, float f) {
    SetJointValue(id, kJointHinge2, 11, ClampAngle(f));
}
void DYNController::SetHinge2JointAxis1AngleLimitMax(u32 id, float f) {
    SetJointValue(id, kJointHinge2, 12, ClampAngle(f));
}
void DYNController::SetHinge2JointAxis1AngleLimitERP(u32 id, float f) {
    SetJointValue(id, kJointHinge2, 13, ClampUnit(f));
}
void DYNController::SetHinge2JointAxis1AngleLimitCFM(u32 id, float f) {
    SetJointValue(id, kJointHinge2, 14, ClampUnit(f));
}
void DYNController::SetHinge2JointAxis2MotorTargetSpeed(u32 id, float f) { SetJointValue(id, kJointHinge2, 15, f); }
void DYNController::SetHinge2JointAxis2MotorPower(u32 id, float f) {
    // A negative power becomes 0, which leaves the motor off. The speed in slot 15 keeps its sign,
    // since that gives the direction of turning.
    SetJointValue(id, kJointHinge2, 16, f < 0.0f ? 0.0f : f);
}
void DYNController::SetHinge2JointAxis1SuspensionERP(u32 id, float f) {
    SetJointValue(id, kJointHinge2, 9, ClampUnit(f));
}
void DYNController::SetHinge2JointAxis1SuspensionCFM(u32 id, float f) {
    SetJointValue(id, kJointHinge2, 10, ClampUnit(f));
}
void DYNController::SetUniversalJointAnchor(u32 id, const Vector3& v) { SetJointVector(id, kJointUniversal, 0, v); }
void DYNController::SetUniversalJointAxis1(u32 id, const Vector3& v) { SetJointVector(id, kJointUniversal, 3, v); }
void DYNController::SetUniversalJointAxis2(u32 id, const Vector3& v) { SetJointVector(id, kJointUniversal, 6, v); }
void DYNController::SetUniversalJointAxis1AngleLimitMin(u32 id, float f) {
    SetJointValue(id, kJointUniversal, 9, ClampAngle(f));
}
void DYNController::SetUniversalJointAxis1AngleLimitMax(u32 id, float f) {
    SetJointValue(id, kJointUniversal, 10, ClampAngle(f));
}
void DYNController::SetUniversalJointAxis1AngleLimitERP(u32 id, float f) {
    SetJointValue(id, kJointUniversal, 11, ClampUnit(f));
}
void DYNController::SetUniversalJointAxis1AngleLimitCFM(u32 id, float f) {
    SetJointValue(id, kJointUniversal, 12, ClampUnit(f));
}
void DYNController::SetUniversalJointAxis2AngleLimitMin(u32 id, float f) {
    SetJointValue(id, kJointUniversal, 13, ClampAngle(f));
}
void DYNController::SetUniversalJointAxis2AngleLimitMax(u32 id, float f) {
    SetJointValue(id, kJointUniversal, 14, ClampAngle(f));
}
void DYNController::SetUniversalJointAxis2AngleLimitERP(u32 id, float f) {
    SetJointValue(id, kJointUniversal, 15, ClampUnit(f));
}
void DYNController::SetUniversalJointAxis2AngleLimitCFM(u32 id, float f) {
    SetJointValue(id, kJointUniversal, 16, ClampUnit(f));
}

Object* DYNController::FindOtherObject(const Joint& joint) const {
    // ID 0 stands for the world and has no object, and an owner outside a scene has nowhere to
    // look one up.
    if (!joint.iOtherObjectID || !pOwner || !pOwner->pScene) return nullptr;
    return pOwner->pScene->GetObject(joint.iOtherObjectID);
}

dxBody* DYNController::FindOtherBody(const Joint& joint) const {
    const Object* other = FindOtherObject(joint);
    // Null covers several cases: no such object, an object without a dynamics controller, or a
    // controller whose body is not built. Callers treat them alike, as a body that is not there
    // yet.
    if (!other || !(other->iStatusFlags & Object::kControllerDYN) || !other->pDYNController) return nullptr;
    return other->pDYNController->pBody;
}

bool DYNController::CreateODEJoints(dxWorld* world, dxSpace*) {
    if (!(iChangedBits & kChangedJoints)) return false;
    // Cleared first and set again below when something still has to wait, so a finished set of
    // joints costs nothing at later calls.
    iChangedBits &= ~static_cast<u32>(kChangedJoints);
    if (!pBody || !world) {
        // Without the own body nothing can be built: the joints wait for it.
        if (oJoints.GetCount() > 0) iChangedBits |= kChangedJoints;
        return false;
    }
    // Both bodies are brought to their objects' present places before a joint is built. The
    // library records anchors relative to the bodies at that moment, so a body at an outdated
    // place would fix the joint with a wrong offset.
    UpdateODETransform();
    bool built = false;
    bool waiting = false;
    for (u32 i = 0; i < oJoints.GetCount(); ++i) {
        Joint& joint = oJoints.GetValueAt(i);
        // Joints that already have a solver joint are left alone, so one new record does not
        // disturb the others.
        if (joint.pODEJoint) continue;
        dxBody* other = nullptr;
        if (joint.iOtherObjectID) {
            other = FindOtherBody(joint);
            // Tried again at every frame until the other body is there.
            if (!other || other == pBody) {
                waiting = true;
                continue;
            }
            FindOtherObject(joint)->pDYNController->UpdateODETransform();
        } else if (joint.iKind == kJointHinge2) {
            // The library aborts on a hinge-2 joint with one body: without another object it is never built.
            Log::WarningF(kLogCategoryDebug, "Dynamics hinge-2 joint of object %u needs another object",
                          pOwner ? pOwner->GetID() : 0u);
            // Not counted as waiting: the joint is looked at again only when something else sets
            // kChangedJoints, which keeps the warning from coming at every call.
            continue;
        }
        if (BuildJoint(joint, world, other)) built = true;
    }
    if (waiting) iChangedBits |= kChangedJoints;
    // True when at least one joint was built in this call, even if others still wait.
    return built;
}

bool DYNController::BuildJoint(Joint& joint, dxWorld* world, dxBody* other) {
    dJointID solver = nullptr;
    switch (joint.iKind) {
    case kJointBall: solver = dJointCreateBall(world, nullptr); break;
    case kJointHinge: solver = dJointCreateHinge(world, nullptr); break;
    case kJointHinge2: solver = dJointCreateHinge2(world, nullptr); break;
    case kJointSlider: solver = dJointCreateSlider(world, nullptr); break;
    case kJointUniversal: solver = dJointCreateUniversal(world, nullptr); break;
    default: break;
    }
    if (!solver) return false;
    // Anchors and axes are kept in the owner's frame, so this needs an owner.
    const Transform& frame = pOwner->oTransform;
    bool replaced = false;
    // The library cannot use a point or direction that is not finite, nor a zero direction: those are replaced
    // for the solver (the object's own position, its local Y axis); the record keeps what was set.
    auto point = [&](const float* values) {
        Vector3 v = GetVector(values);
        // A zero point in the owner's frame is the owner's own position once it is converted to
        // world space.
        if (!IsFinite(v)) {
            v = Vector3();
            replaced = true;
        }
        frame.LocalToGlobal(v, true, true, false, false);
        return v;
    };
    auto direction = [&](const float* values) {
        Vector3 v = GetVector(values);
        if (!IsFinite(v) || v.x * v.x + v.y * v.y + v.z * v.z <= kLeastAxis) {
            v = Vector3(0, 1, 0);
            replaced = true;
        }
        frame.LocalToGlobal(v, false, true, false, false);
        return v;
    };
    // The attachment comes before the anchor and axes, because the library stores those relative
    // to the attached bodies. A null `other` ties the joint to the static world.
    dJointAttach(solver, pBody, other);
    const float* values = joint.aValues;
    switch (joint.iKind) {
    case kJointBall: {
        const Vector3 a = point(values);
        dJointSetBallAnchor(solver, a.x, a.y, a.z);
        break;
    }
    case kJointHinge: {
        const Vector3 a = point(values), x = direction(values + 3);
        dJointSetHingeAnchor(solver, a.x, a.y, a.z);
        dJointSetHingeAxis(solver, x.x, x.y, x.z);
        break;
    }
    case kJointHinge2: {
        const Vector3 a = point(values), x1 = direction(values + 3), x2 = direction(values + 6);
        dJointSetHinge2Anchor(solver, a.x, a.y, a.z);
        const dReal axis1[4] = {x1.x, x1.y, x1.z, 0}, axis2[4] = {x2.x, x2.y, x2.z, 0};
        dJointSetHinge2Axes(solver, axis1, axis2);
        // Uses finite rotation for the second body, the wheel, which keeps a fast spin accurate.
        // RefreshWheelAxes supplies the axis. `other` is not null here, since CreateODEJoints
        // skips a hinge-2 joint without another body.
        dBodySetFiniteRotationMode(other, 1);
        break;
    }
    case kJointSlider: {
        const Vector3 x = direction(values);
        dJointSetSliderAxis(solver, x.x, x.y, x.z);
        break;
    }
    case kJointUniversal: {
        const Vector3 a = point(values), x1 = direction(values + 3), x2 = direction(values + 6);
        dJointSetUniversalAnchor(solver, a.x, a.y, a.z);
        dJointSetUniversalAxis1(solver, x1.x, x1.y, x1.z);
        dJointSetUniversalAxis2(solver, x2.x, x2.y, x2.z);
        break;
    }
    default: break;
    }
    if (replaced) {
        Log::WarningF(kLogCategoryDebug,
                      "Dynamics joint of object %u: unusable anchor or axis replaced by the object's own",
                      pOwner->GetID());
    }
    // Limits and motors are not sent here: bParametersChanged is still set for a joint being
    // built, so UpdateBeforeODE sends them.
    joint.pODEJoint = solver;
    return true;
}

// Covers stops, suspension and motors. Ball and slider joints have no such slots and fall through
// to the default.
void DYNController::SendJointParameters(const Joint& joint) {
    const float* values = joint.aValues;
    dJointID solver = joint.pODEJoint;
    switch (joint.iKind) {
    case kJointHinge:
        // Suppose the stops were (-1, 0) and become (1, 2): the first low stop would lie above the
        // old high stop of 0, but sent again after the high stop of 2 it fits.
        SendStops(solver, dJointSetHingeParam, values + 6, dParamLoStop, dParamHiStop, dParamStopERP,
                  dParamStopCFM);
        break;
    case kJointHinge2:
        SendStops(solver, dJointSetHinge2Param, values + 11, dParamLoStop, dParamHiStop, dParamStopERP,
                  dParamStopCFM);
        dJointSetHinge2Param(solver, dParamSuspensionERP, values[9]);
        dJointSetHinge2Param(solver, dParamSuspensionCFM, values[10]);
        dJointSetHinge2Param(solver, dParamVel2, values[15]);
        dJointSetHinge2Param(solver, dParamFMax2, values[16]);
        break;
    case kJointUniversal:
        SendStops(solver, dJointSetUniversalParam, values + 9, dParamLoStop, dParamHiStop, dParamStopERP,
                  dParamStopCFM);
        SendStops(solver, dJointSetUniversalParam, values + 13, dParamLoStop2, dParamHiStop2, dParamStopERP2,
                  dParamStopCFM2);
        break;
    default: break;
    }
}

// The library takes the finite rotation axis in world space, and a wheel's axis turns with the
// steering and the car's motion. It is therefore read from each joint and passed on anew, both per
// frame and per step.
void DYNController::RefreshWheelAxes() {
    const u32 count = oJoints.GetCount();
    for (u32 i = 0; i < count; ++i) {
        const Joint& joint = oJoints.GetValueAt(i);
        if (joint.iKind != kJointHinge2 || !joint.pODEJoint) continue;
        dxBody* other = FindOtherBody(joint);
        // The joint must still hold the body the lookup found; after that body was destroyed or
        // rebuilt, the old joint's axis does not belong to it.
        if (!other || dJointGetBody(joint.pODEJoint, 1) != other) continue;
        dVector3 axis;
        dJointGetHinge2Axis2(joint.pODEJoint, axis);
        dBodySetFiniteRotationAxis(other, axis[0], axis[1], axis[2]);
    }
}

// ---------------------------------------------------------------------------
// Placement

DYNController::Placement DYNController::GetObjectPlacement() const {
    Placement placement;
    if (!pOwner) return placement;
    const Transform& transform = pOwner->oTransform;
    // Without a parent the local values are the global ones, which saves computing them.
    const bool parented = (transform.flags & Transform::kHasParent) != 0;
    placement.vTranslation = parented ? transform.ComputeGlobalTranslation() : transform.translation;
    placement.qRotation = parented ? transform.ComputeGlobalRotation() : transform.rotation;
    return placement;
}

Vector3 DYNController::TurnBodyOffset(const Quaternion& rotation) const {
    // The common case without an offset skips the turn altogether.
    if (vBodyOffset == Vector3()) return vBodyOffset;
    // The offset turns with the object but does not scale with it.
    Transform frame;
    frame.rotation = rotation;
    frame.flags |= Transform::kRotationSet;
    Vector3 offset = vBodyOffset;
    frame.LocalToParent(offset, false, true, false, false);
    // An offset that is not finite, or turns into one that is not, would carry the object's place with it: it
    // counts as none.
    return IsFinite(offset) ? offset : Vector3();
}

// The body stands at the object's place plus the turned offset. ComputeNextStepTransform takes the
// same offset off again, so the two have to change together.
Vector3 DYNController::ComputeBodyCentre(const Placement& placement) const {
    return placement.vTranslation + TurnBodyOffset(placement.qRotation);
}

// The library keeps w first, and its sense of rotation is the opposite of the engine's for the
// same numbers, hence the negated w. (0.7071, 0, 0, 0.7071) in x, y, z, w order becomes (-0.7071,
// 0.7071, 0, 0), and the identity becomes (-1, 0, 0, 0), still no rotation. FromODEQuaternion has
// to mirror any change.
void DYNController::ToODEQuaternion(const Quaternion& rotation, double out[4]) {
    out[0] = -static_cast<double>(rotation.w);
    out[1] = rotation.x;
    out[2] = rotation.y;
    out[3] = rotation.z;
}

Quaternion DYNController::FromODEQuaternion(const double in[4]) {
    return Quaternion(static_cast<float>(in[1]), static_cast<float>(in[2]), static_cast<float>(in[3]),
                      -static_cast<float>(in[0]));
}

void DYNController::UpdateODETransform() { PushTransform(false); }

void DYNController::PushTransform(bool force) {
    if (!pBody) return;
    const Placement placement = GetObjectPlacement();
    // oCurrent is what the interpolation last gave the object. Say the body is at x = 5.0 and the
    // object was drawn at 4.9: while the object stays at 4.9 the body is left alone, but if a
    // script moves it to 20 the body follows. Comparing with the body itself would drag it back to
    // the interpolated place.
    if (force || Differs(placement.vTranslation, oCurrent.vTranslation)) {
        const Vector3 centre = ComputeBodyCentre(placement);
        if (IsUsablePoint(centre)) {
            dBodySetPosition(pBody, centre.x, centre.y, centre.z);
            // All three placements jump together, so the next interpolation does not slide the
            // object over from its old place. After a refusal they stay as they were, and the move
            // is tried again at the next push.
            oCurrent.vTranslation = oPreviousStep.vTranslation = oNextStep.vTranslation = placement.vTranslation;
        } else {
            WarnRefused("position");
        }
    }
    // Checked apart from the position, so moving an object does not also set its body back to the
    // interpolated rotation.
    if (force || Differs(placement.qRotation, oCurrent.qRotation)) {
        dQuaternion q;
        ToODEQuaternion(placement.qRotation, q);
        if (IsUsableRotation(q)) {
            dBodySetQuaternion(pBody, q);
            oCurrent.qRotation = oPreviousStep.qRotation = oNextStep.qRotation = placement.qRotation;
        } else {
            WarnRefused("rotation");
        }
    }
}

void DYNController::WarnRefused(const char* what) {
    // One message per controller until Load or Reinit clears the flag, because the same bad value
    // may be met at every frame.
    if (bRefusalLogged) return;
    bRefusalLogged = true;
    Log::WarningF(kLogCategoryDebug, "Dynamics body of object %u: unusable %s kept from the simulation",
                  pOwner ? pOwner->GetID() : 0u, what);
}

// ---------------------------------------------------------------------------
// Frame and step hooks

void DYNController::UpdateMass() {
    if (!pMass) return;
    if (fMass == kInfiniteMass) {
        dBodySetKinematic(pBody);
    } else if (fMass > 0.0f && std::isfinite(fMass)) {
        // Scales the inertia along with the mass: going from 75 to 150 doubles both. The record
        // already holds the shape's inertia from SetUpMass. Setting it also turns a kinematic body
        // back into a dynamic one.
        dMassAdjust(pMass, fMass);
        dBodySetMass(pBody, pMass);
    } else {
        // A mass of 0 has no inertia and an infinite one a NaN inertia, which the library aborts on: the body
        // keeps the mass it has.
        WarnRefused("mass");
    }
}

void DYNController::UpdateBeforeODE() {
    // Without a body no bit is taken, so the changes wait for one.
    if (!pBody) return;
    // Takes a bit and says whether it was set.
    auto take = [this](u32 bit) {
        const bool set = (iChangedBits & bit) != 0;
        iChangedBits &= ~bit;
        return set;
    };
    const bool dynamics = (iBehaviourFlags & kDynamicsEnabled) != 0;
    if (take(kChangedAutoIdle)) dBodySetAutoDisableFlag(pBody, (iBehaviourFlags & kAutoIdleEnabled) ? 1 : 0);
    // Settings the library takes as they are: one that is not finite is kept from it.
    auto finite = [this](float value) {
        if (!std::isfinite(value)) WarnRefused("auto-idle setting");
        return std::isfinite(value);
    };
    // The bit is taken before the value is tested, so a refused setting is not looked at again
    // until it changes.
    if (take(kChangedAutoIdleLinearThreshold) && finite(fAutoIdleLinearThreshold)) {
        dBodySetAutoDisableLinearThreshold(pBody, fAutoIdleLinearThreshold);
    }
    if (take(kChangedAutoIdleAngularThreshold) && finite(fAutoIdleAngularThreshold)) {
        dBodySetAutoDisableAngularThreshold(pBody, fAutoIdleAngularThreshold);
    }
    // Only the bit is cleared: the library has no linear speed limit, and ApplyDampingAndLimits
    // reads the member at each step.
    take(kChangedLinearSpeedLimit);
    if (take(kChangedMaxAngularSpeed)) dBodySetMaxAngularSpeed(pBody, fMaxAngularSpeed);
    if (take(kChangedAutoIdleTime) && finite(fAutoIdleTime)) dBodySetAutoDisableTime(pBody, fAutoIdleTime);
    if (take(kChangedDynamics)) {
        if (dynamics) dBodyEnable(pBody);
        else dBodyDisable(pBody);
    }
    // Comes after the dynamics switch so that it has the last word: with both bits set, a body
    // with dynamics on but marked idle is enabled above and put to rest here.
    if (take(kChangedIdle)) {
        if (!dynamics || (iBehaviourFlags & kIdle)) dBodyDisable(pBody);
        else dBodyEnable(pBody);
    }
    if (take(kChangedCollisions) && pGeom) {
        if (iBehaviourFlags & kCollisionsEnabled) dGeomEnable(pGeom);
        else dGeomDisable(pGeom);
    }
    if (take(kChangedGravity)) dBodySetGravityMode(pBody, (iBehaviourFlags & kGravityEnabled) ? 1 : 0);
    // In the body this switches the gyroscopic torque only. With rotations off, it is
    // ComputeNextStepTransform that keeps the object's own rotation.
    if (take(kChangedRotations)) dBodySetGyroscopicMode(pBody, (iBehaviourFlags & kRotationsEnabled) ? 1 : 0);
    UpdateODETransform();
    // Without dynamics the velocity is handed over but does not wake the body, and StepBeforeODE
    // sets it back to zero.
    if (take(kChangedLinearVelocity) && !HandOverVelocity(pBody, vLinearVelocity, dynamics, dBodySetLinearVel)) {
        WarnRefused("linear velocity");
    }
    if (take(kChangedAngularVelocity) && !HandOverVelocity(pBody, vAngularVelocity, dynamics, dBodySetAngularVel)) {
        WarnRefused("angular velocity");
    }
    if (take(kChangedMass)) UpdateMass();
    // Limits and motors of the joints whose parameters changed, once both bodies are there.
    const u32 joints = oJoints.GetCount();
    for (u32 i = 0; i < joints; ++i) {
        Joint& joint = oJoints.GetValueAt(i);
        if (!joint.pODEJoint) continue;
        // A joint the library detached (the other body was destroyed) is built again when that body is back.
        if (dJointGetBody(joint.pODEJoint, 0) != pBody) {
            dJointDestroy(joint.pODEJoint);
            joint.pODEJoint = nullptr;
            joint.bParametersChanged = 1;
            iChangedBits |= kChangedJoints;
            continue;
        }
        // Parameters for a joint between two objects stay pending while the other body cannot be
        // found.
        if (joint.bParametersChanged && (!joint.iOtherObjectID || FindOtherBody(joint))) {
            SendJointParameters(joint);
            joint.bParametersChanged = 0;
        }
    }
    RefreshWheelAxes();
}

void DYNController::StepBeforeODE(float step) {
    if (pBody) {
        if (!(iBehaviourFlags & kDynamicsEnabled)) {
            // A body without dynamics is held still: anything it picked up since the last step is
            // wiped before the solver runs.
            dBodySetForce(pBody, 0, 0, 0);
            dBodySetTorque(pBody, 0, 0, 0);
            dBodySetLinearVel(pBody, 0, 0, 0);
            dBodySetAngularVel(pBody, 0, 0, 0);
        } else {
            // The one-step force acts as an impulse: dividing by the step makes its effect
            // independent of the step's length. A value of 10 over a step of 0.02 is applied as
            // 500, which changes the momentum by 500 * 0.02 = 10.
            const Vector3 force = vConstantForce + vOneStepForce / step;
            const Vector3 torque = vConstantTorque + vOneStepTorque / step;
            if (!IsFinite(force) || !IsFinite(torque)) {
                WarnRefused("force");
            } else if (force.GetLength() >= kLeastForce || torque.GetLength() >= kLeastForce) {
                // The library skips disabled bodies, so a force has to wake one first. Forces
                // below the threshold do not get here and leave a resting body asleep.
                if (!dBodyIsEnabled(pBody)) dBodyEnable(pBody);
                // Set, not added: this replaces whatever had gathered in the body since the last
                // step.
                dBodySetForce(pBody, force.x, force.y, force.z);
                dBodySetTorque(pBody, torque.x, torque.y, torque.z);
            }
            RefreshWheelAxes();
        }
    }
    // Used up by this step, whether it was applied or refused. The constant force stays for
    // further steps of the same frame and is cleared in UpdateAfterODE.
    vOneStepForce = vOneStepTorque = Vector3();
    fTimeSinceLastContact += step;
}

// Returns false when the body's place, rotation and velocities are all usable. Otherwise it puts
// the body back and returns true, so that StepAfterODE reads nothing from the failed step.
bool DYNController::RestoreBrokenBody() {
    const dReal* position = dBodyGetPosition(pBody);
    const dReal* rotation = dBodyGetQuaternion(pBody);
    if (IsUsablePoint(position[0], position[1], position[2]) && IsUsableRotation(rotation) &&
        IsUsableVelocity(dBodyGetLinearVel(pBody)) && IsUsableVelocity(dBodyGetAngularVel(pBody))) {
        return false;
    }
    WarnRefused("step result");
    // oNextStep still holds the placement from before this step, since ComputeNextStepTransform
    // has not run yet.
    const Vector3 centre = ComputeBodyCentre(oNextStep);
    dQuaternion q;
    ToODEQuaternion(oNextStep.qRotation, q);
    if (IsUsablePoint(centre)) dBodySetPosition(pBody, centre.x, centre.y, centre.z);
    else dBodySetPosition(pBody, 0, 0, 0);
    // The identity in the library's order, w first, for the case that the kept rotation is
    // unusable as well.
    if (!IsUsableRotation(q)) q[0] = 1, q[1] = q[2] = q[3] = 0;
    dBodySetQuaternion(pBody, q);
    // Velocities and forces go too, or the next step would start from the values that spoiled this
    // one.
    dBodySetLinearVel(pBody, 0, 0, 0);
    dBodySetAngularVel(pBody, 0, 0, 0);
    dBodySetForce(pBody, 0, 0, 0);
    dBodySetTorque(pBody, 0, 0, 0);
    vLinearVelocity = vAngularVelocity = Vector3();
    return true;
}

void DYNController::StepAfterODE(float step) {
    if (!pBody) {
        vLinearVelocity = vAngularVelocity = Vector3();
        return;
    }
    // The next placement stays the last good one: the object does not move this step.
    if (RestoreBrokenBody()) {
        oPreviousStep = oNextStep;
        return;
    }
    // The library may have put the body to rest by itself during the step; kIdle passes that on to
    // whoever reads the flags.
    const bool resting = !dBodyIsEnabled(pBody);
    SetFlag(iBehaviourFlags, kIdle, resting);
    if (!(iBehaviourFlags & kDynamicsEnabled) || resting) {
        vLinearVelocity = vAngularVelocity = Vector3();
        return;
    }
    vLinearVelocity = ToVector3(dBodyGetLinearVel(pBody));
    if (iBehaviourFlags & kRotationsEnabled) vAngularVelocity = ToVector3(dBodyGetAngularVel(pBody));
    // Has to run before the placement is read: the guard box may move the body, and the next
    // placement must come from the corrected position.
    ApplyDampingAndLimits(step);
    ComputeNextStepTransform();
}

void DYNController::ApplyDampingAndLimits(float step) {
    // A reference to the member, so the velocity kept for the object and the one given to the body
    // stay the same.
    Vector3& v = vLinearVelocity;
    if (Damps(vLinearDamping)) {
        for (int axis = 0; axis < 3; ++axis) v[axis] = Damp(v[axis], vLinearDamping[axis], step);
        dBodySetLinearVel(pBody, v.x, v.y, v.z);
    }
    Vector3& w = vAngularVelocity;
    if (Damps(vAngularDamping)) {
        for (int axis = 0; axis < 3; ++axis) w[axis] = Damp(w[axis], vAngularDamping[axis], step);
        dBodySetAngularVel(pBody, w.x, w.y, w.z);
    }
    if (fLinearSpeedLimit < kNoSpeedLimit) {  // false for NaN: no limit
        // A limit below 0 (-infinity would scale the velocity to infinity) stops the body, as 0 does.
        const float limit = fLinearSpeedLimit > 0.0f ? fLinearSpeedLimit : 0.0f;
        const float length = v.GetLength();
        if (length > limit) {
            // Shortens the velocity and keeps its direction: speed 20 with a limit of 5 is scaled
            // by 0.25. The test for a tiny length avoids dividing by almost nothing when the limit
            // is 0.
            v *= length < 1e-6f ? 0.0f : limit / length;
            dBodySetLinearVel(pBody, v.x, v.y, v.z);
        }
    }
    if (iBehaviourFlags & kGuardBoxEnabled) {
        const dReal* position = dBodyGetPosition(pBody);
        dVector3 clamped = {position[0], position[1], position[2], 0};
        bool moved = false;
        // The box holds the body's centre, not the object's origin. Only the velocity across the
        // crossed side is stopped, so the body can slide along it: at x = 12 with a maximum of 10
        // and velocity (3, 1, 0), it ends at x = 10 with (0, 1, 0).
        for (int axis = 0; axis < 3; ++axis) {
            if (clamped[axis] < vGuardBoxMin[axis]) clamped[axis] = vGuardBoxMin[axis];
            else if (clamped[axis] > vGuardBoxMax[axis]) clamped[axis] = vGuardBoxMax[axis];
            else continue;
            v[axis] = 0.0f;
            moved = true;
        }
        if (moved && IsUsablePoint(clamped[0], clamped[1], clamped[2])) {
            dBodySetPosition(pBody, clamped[0], clamped[1], clamped[2]);
            dBodySetLinearVel(pBody, v.x, v.y, v.z);
        }
    }
}

void DYNController::ComputeNextStepTransform() {
    // Must come before oNextStep is overwritten: the two placements have to lie one step apart for
    // the interpolation.
    oPreviousStep = oNextStep;
    if (iBehaviourFlags & kRotationsEnabled) oNextStep.qRotation = FromODEQuaternion(dBodyGetQuaternion(pBody));
    else oNextStep.qRotation = GetObjectPlacement().qRotation;
    // The offset is turned by the object's current rotation, not the new one.
    oNextStep.vTranslation = ToVector3(dBodyGetPosition(pBody)) - TurnBodyOffset(GetObjectPlacement().qRotation);
}

void DYNController::UpdateAfterODE(float alpha) {
    ComputeCurrentTransform(alpha);
    // Constant forces last for the steps of one frame. They are cleared here, after those steps,
    // so a lasting push has to be set again for each frame.
    vConstantForce = vConstantTorque = Vector3();
}

void DYNController::ComputeCurrentTransform(float alpha) {
    if (!pBody || !(iBehaviourFlags & kDynamicsEnabled) || !dBodyIsEnabled(pBody) || !pOwner) {
        oCurrent = oNextStep;
        return;
    }
    Transform& transform = pOwner->oTransform;
    if (iBehaviourFlags & kRotationsEnabled) {
        // Along the shorter arc, not normalised afterwards.
        oCurrent.qRotation = Quaternion::Slerp(oPreviousStep.qRotation, oNextStep.qRotation, alpha);
        // oCurrent gets the same value as the object, so the next PushTransform does not mistake
        // this write for an outside move.
        transform.SetRotation(oCurrent.qRotation, kGlobalSpace);
    } else {
        oCurrent.qRotation = oNextStep.qRotation;
    }
    // Alpha 0 gives the previous step and 1 the next: from x = 2 to x = 3 with alpha 0.25 the
    // object is at 2.25.
    oCurrent.vTranslation = oPreviousStep.vTranslation + (oNextStep.vTranslation - oPreviousStep.vTranslation) * alpha;
    // Both flags are needed. Without a parent, or when its translation is not inherited, the
    // global translation can be written directly as the local one.
    const bool inherits = (transform.flags & (Transform::kHasParent | Transform::kInheritTranslation)) ==
                          (Transform::kHasParent | Transform::kInheritTranslation);
    if (inherits) {
        transform.SetTranslation(oCurrent.vTranslation, kGlobalSpace);
    } else {
        transform.translation = oCurrent.vTranslation;
        transform.flags |= Transform::kTranslationSet;
    }
    transform.flags |= Transform::kDirty;
}

}  // namespace EngineCore
}  // namespace Veltane
