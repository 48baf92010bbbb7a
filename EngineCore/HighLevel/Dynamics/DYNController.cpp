#include "EngineCore/HighLevel/Dynamics/DYNController.h"

#include <ode/ode.h>

#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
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

const Vector3 kDefaultDamping(0.01f, 0.01f, 0.01f);
const Vector3 kDefaultGuardBoxMin(-9999.0f, -9999.0f, -9999.0f);
const Vector3 kDefaultGuardBoxMax(9999.0f, 9999.0f, 9999.0f);

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A point the physics library can place a body at.
bool IsUsablePoint(double x, double y, double z) {
    const double limit = DYNController::kFarthestCoordinate;
    return std::fabs(x) < limit && std::fabs(y) < limit && std::fabs(z) < limit;  // false for NaN too
}
bool IsUsablePoint(const Vector3& v) { return IsUsablePoint(v.x, v.y, v.z); }

// A quaternion the physics library can normalise.
bool IsUsableRotation(const double q[4]) {
    const double squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    return std::isfinite(squared) && squared > kLeastRotation;
}

bool IsUsableVelocity(const dReal* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

Vector3 ToVector3(const dReal* v) {
    return Vector3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

bool Differs(const Vector3& a, const Vector3& b) {
    return !(std::fabs(a.x - b.x) < kSamePlacement && std::fabs(a.y - b.y) < kSamePlacement &&
             std::fabs(a.z - b.z) < kSamePlacement);
}

bool Differs(const Quaternion& a, const Quaternion& b) {
    return !(std::fabs(a.x - b.x) < kSamePlacement && std::fabs(a.y - b.y) < kSamePlacement &&
             std::fabs(a.z - b.z) < kSamePlacement && std::fabs(a.w - b.w) < kSamePlacement);
}

// One velocity component after damping `d` over `step`.
float Damp(float v, float d, float step) {
    const float factor = 1.0f - d * step;
    if (factor <= 0.0f) return 0.0f;
    if (factor >= 1.0f) return v;
    return v * factor;
}

bool Damps(const Vector3& damping) {
    return damping.x > kLeastDamping || damping.y > kLeastDamping || damping.z > kLeastDamping;
}

// Hands a velocity a script wrote to the body, waking the body first when `wake` and the velocity is not zero;
// false, with nothing handed over, for a velocity that is not finite.
bool HandOverVelocity(dBodyID body, const Vector3& v, bool wake, void (*set)(dBodyID, dReal, dReal, dReal)) {
    if (!IsFinite(v)) return false;
    if (wake && v != Vector3()) dBodyEnable(body);
    set(body, v.x, v.y, v.z);
    return true;
}

void SetFlag(u16& flags, u16 flag, bool on) {
    if (on) flags |= flag;
    else flags &= static_cast<u16>(~flag);
}

}  // namespace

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
    if (Memory::Alloc(pMass, false, "EngineCore/HighLevel/Dynamics/DYNController", __LINE__, kMemoryCategory)) {
        dMassSetZero(pMass);
    }
}

DYNController::~DYNController() {
    DestroyBodyAndGeom();
    Memory::Free(pMass);
}

// ---------------------------------------------------------------------------
// Persistence

bool DYNController::Save(File& file) {
    file.BeginWriteSection();
    file << iBodyKind << vBodySize << vBodyOffset << vCenterOfGravityOffset << iBehaviourFlags;
    file << fMass << fFriction << fSoftness << fBounce << fBounceThreshold;
    file << vLinearDamping << vAngularDamping << fLinearSpeedLimit;
    file << fAutoIdleLinearThreshold << fAutoIdleAngularThreshold << fAutoIdleTime;
    file << vGuardBoxMin << vGuardBoxMax;
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool DYNController::Load(File& file, u8 version) {
    DestroyBodyAndGeom();
    bRefusalLogged = false;
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return false;
    }
    bool loaded = true;
    if (version >= kFirstVersionWithSettings) {
        // A section cut short keeps every setting rather than half of them.
        if (file.GetReadableSize() < kSectionSize) {
            Log::Error(kLogCategoryLoadSave, "Dynamics controller section too short");
            loaded = false;
        } else {
            file >> iBodyKind >> vBodySize >> vBodyOffset >> vCenterOfGravityOffset >> iBehaviourFlags;
            file >> fMass >> fFriction >> fSoftness >> fBounce >> fBounceThreshold;
            file >> vLinearDamping >> vAngularDamping >> fLinearSpeedLimit;
            file >> fAutoIdleLinearThreshold >> fAutoIdleAngularThreshold >> fAutoIdleTime;
            file >> vGuardBoxMin >> vGuardBoxMax;
            iChangedBits = kChangedAll;
        }
    }
    file.EndReadSection();
    return loaded;
}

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

bool DYNController::Reinit() {
    vLinearVelocity = vAngularVelocity = Vector3();
    vOneStepForce = vOneStepTorque = vConstantForce = vConstantTorque = Vector3();
    oPreviousStep = oNextStep = oCurrent = Placement();
    iChangedBits = kChangedAll;
    bRefusalLogged = false;
    DestroyBodyAndGeom();
    return true;
}

// ---------------------------------------------------------------------------
// Body shape

void DYNController::CreateSphereBody(float radius) {
    const float r = std::fabs(radius);
    if (iBodyKind == kBodySphere && vBodySize.x == r) return;
    iBodyKind = kBodySphere;
    vBodySize.x = r;
    DestroyBodyAndGeom();
    iChangedBits |= kChangedBody;
}

void DYNController::CreateBoxBody(const Vector3& size) {
    const Vector3 s(std::fabs(size.x), std::fabs(size.y), std::fabs(size.z));
    if (iBodyKind == kBodyBox && vBodySize == s) return;
    iBodyKind = kBodyBox;
    vBodySize = s;
    DestroyBodyAndGeom();
    iChangedBits |= kChangedBody;
}

void DYNController::DestroyBodyAndGeom() {
    if (pBody) dBodyDestroy(pBody);
    if (pGeom) dGeomDestroy(pGeom);
    pBody = nullptr;
    pGeom = nullptr;
}

bool DYNController::SetUpMass() {
    const double m = fMass == kInfiniteMass ? 1.0 : static_cast<double>(fMass);
    const bool sphere = iBodyKind == kBodySphere;
    const double sizes[3] = {vBodySize.x, sphere ? vBodySize.x : vBodySize.y, sphere ? vBodySize.x : vBodySize.z};
    // A side or mass of 0 gives a mass record without inertia, which the library aborts on.
    for (double size : sizes) {
        if (!(size > 0.0 && std::isfinite(size))) return false;
    }
    if (!(m > 0.0)) return false;
    if (sphere) dMassSetSphereTotal(pMass, m, sizes[0]);
    else dMassSetBoxTotal(pMass, m, sizes[0], sizes[1], sizes[2]);
    return true;
}

bool DYNController::CreateODEBody(dxWorld* world, dxSpace* space) {
    if (!(iChangedBits & kChangedBody)) return false;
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
    dBodySetData(pBody, this);
    if (pMass) {
        dBodySetMass(pBody, pMass);
        if (fMass == kInfiniteMass) dBodySetKinematic(pBody);
    }
    pGeom = iBodyKind == kBodySphere ? dCreateSphere(space, vBodySize.x)
                                     : dCreateBox(space, vBodySize.x, vBodySize.y, vBodySize.z);
    if (pGeom) dGeomSetBody(pGeom, pBody);
    // A new body takes every setting and starts where the object stands, whatever the last body took and
    // wherever the interpolation last put the object.
    iChangedBits |= kSettingBits;
    PushTransform(true);
    return true;
}

bool DYNController::CreateODEJoints(dxWorld*, dxSpace*) {
    iChangedBits &= ~static_cast<u32>(kChangedJoints);
    return false;
}

// ---------------------------------------------------------------------------
// Placement

DYNController::Placement DYNController::GetObjectPlacement() const {
    Placement placement;
    if (!pOwner) return placement;
    const Transform& transform = pOwner->oTransform;
    const bool parented = (transform.flags & Transform::kHasParent) != 0;
    placement.vTranslation = parented ? transform.ComputeGlobalTranslation() : transform.translation;
    placement.qRotation = parented ? transform.ComputeGlobalRotation() : transform.rotation;
    return placement;
}

Vector3 DYNController::TurnBodyOffset(const Quaternion& rotation) const {
    if (vBodyOffset == Vector3()) return vBodyOffset;
    // The offset turns with the object but does not scale with it.
    Transform frame;
    frame.rotation = rotation;
    frame.flags |= Transform::kRotationSet;
    Vector3 offset = vBodyOffset;
    frame.LocalToParent(offset, false, true, false, false);
    return offset;
}

Vector3 DYNController::ComputeBodyCentre(const Placement& placement) const {
    return placement.vTranslation + TurnBodyOffset(placement.qRotation);
}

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
    if (force || Differs(placement.vTranslation, oCurrent.vTranslation)) {
        const Vector3 centre = ComputeBodyCentre(placement);
        if (IsUsablePoint(centre)) {
            dBodySetPosition(pBody, centre.x, centre.y, centre.z);
            oCurrent.vTranslation = oPreviousStep.vTranslation = oNextStep.vTranslation = placement.vTranslation;
        } else {
            WarnRefused("position");
        }
    }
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
    } else if (fMass > 0.0f) {
        dMassAdjust(pMass, fMass);
        dBodySetMass(pBody, pMass);
    } else {
        // A mass of 0 has no inertia, which the library aborts on: the body keeps the mass it has.
        WarnRefused("mass");
    }
}

void DYNController::UpdateBeforeODE() {
    if (!pBody) return;
    // Takes a bit and says whether it was set.
    auto take = [this](u32 bit) {
        const bool set = (iChangedBits & bit) != 0;
        iChangedBits &= ~bit;
        return set;
    };
    const bool dynamics = (iBehaviourFlags & kDynamicsEnabled) != 0;
    if (take(kChangedAutoIdle)) dBodySetAutoDisableFlag(pBody, (iBehaviourFlags & kAutoIdleEnabled) ? 1 : 0);
    if (take(kChangedAutoIdleLinearThreshold)) dBodySetAutoDisableLinearThreshold(pBody, fAutoIdleLinearThreshold);
    if (take(kChangedAutoIdleAngularThreshold)) {
        dBodySetAutoDisableAngularThreshold(pBody, fAutoIdleAngularThreshold);
    }
    take(kChangedLinearSpeedLimit);
    if (take(kChangedMaxAngularSpeed)) dBodySetMaxAngularSpeed(pBody, fMaxAngularSpeed);
    if (take(kChangedAutoIdleTime)) dBodySetAutoDisableTime(pBody, fAutoIdleTime);
    if (take(kChangedDynamics)) {
        if (dynamics) dBodyEnable(pBody);
        else dBodyDisable(pBody);
    }
    if (take(kChangedIdle)) {
        if (!dynamics || (iBehaviourFlags & kIdle)) dBodyDisable(pBody);
        else dBodyEnable(pBody);
    }
    if (take(kChangedCollisions) && pGeom) {
        if (iBehaviourFlags & kCollisionsEnabled) dGeomEnable(pGeom);
        else dGeomDisable(pGeom);
    }
    if (take(kChangedGravity)) dBodySetGravityMode(pBody, (iBehaviourFlags & kGravityEnabled) ? 1 : 0);
    if (take(kChangedRotations)) dBodySetGyroscopicMode(pBody, (iBehaviourFlags & kRotationsEnabled) ? 1 : 0);
    UpdateODETransform();
    if (take(kChangedLinearVelocity) && !HandOverVelocity(pBody, vLinearVelocity, dynamics, dBodySetLinearVel)) {
        WarnRefused("linear velocity");
    }
    if (take(kChangedAngularVelocity) && !HandOverVelocity(pBody, vAngularVelocity, dynamics, dBodySetAngularVel)) {
        WarnRefused("angular velocity");
    }
    if (take(kChangedMass)) UpdateMass();
}

void DYNController::StepBeforeODE(float step) {
    if (pBody) {
        if (!(iBehaviourFlags & kDynamicsEnabled)) {
            dBodySetForce(pBody, 0, 0, 0);
            dBodySetTorque(pBody, 0, 0, 0);
            dBodySetLinearVel(pBody, 0, 0, 0);
            dBodySetAngularVel(pBody, 0, 0, 0);
        } else {
            const Vector3 force = vConstantForce + vOneStepForce / step;
            const Vector3 torque = vConstantTorque + vOneStepTorque / step;
            if (!IsFinite(force) || !IsFinite(torque)) {
                WarnRefused("force");
            } else if (force.GetLength() >= kLeastForce || torque.GetLength() >= kLeastForce) {
                if (!dBodyIsEnabled(pBody)) dBodyEnable(pBody);
                dBodySetForce(pBody, force.x, force.y, force.z);
                dBodySetTorque(pBody, torque.x, torque.y, torque.z);
            }
        }
    }
    vOneStepForce = vOneStepTorque = Vector3();
    fTimeSinceLastContact += step;
}

bool DYNController::RestoreBrokenBody() {
    const dReal* position = dBodyGetPosition(pBody);
    const dReal* rotation = dBodyGetQuaternion(pBody);
    if (IsUsablePoint(position[0], position[1], position[2]) && IsUsableRotation(rotation) &&
        IsUsableVelocity(dBodyGetLinearVel(pBody)) && IsUsableVelocity(dBodyGetAngularVel(pBody))) {
        return false;
    }
    WarnRefused("step result");
    const Vector3 centre = ComputeBodyCentre(oNextStep);
    dQuaternion q;
    ToODEQuaternion(oNextStep.qRotation, q);
    if (IsUsablePoint(centre)) dBodySetPosition(pBody, centre.x, centre.y, centre.z);
    else dBodySetPosition(pBody, 0, 0, 0);
    if (!IsUsableRotation(q)) q[0] = 1, q[1] = q[2] = q[3] = 0;
    dBodySetQuaternion(pBody, q);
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
    const bool resting = !dBodyIsEnabled(pBody);
    SetFlag(iBehaviourFlags, kIdle, resting);
    if (!(iBehaviourFlags & kDynamicsEnabled) || resting) {
        vLinearVelocity = vAngularVelocity = Vector3();
        return;
    }
    vLinearVelocity = ToVector3(dBodyGetLinearVel(pBody));
    if (iBehaviourFlags & kRotationsEnabled) vAngularVelocity = ToVector3(dBodyGetAngularVel(pBody));
    ApplyDampingAndLimits(step);
    ComputeNextStepTransform();
}

void DYNController::ApplyDampingAndLimits(float step) {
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
    if (fLinearSpeedLimit < kNoSpeedLimit) {
        const float length = v.GetLength();
        if (length > fLinearSpeedLimit) {
            v *= length < 1e-6f ? 0.0f : fLinearSpeedLimit / length;
            dBodySetLinearVel(pBody, v.x, v.y, v.z);
        }
    }
    if (iBehaviourFlags & kGuardBoxEnabled) {
        const dReal* position = dBodyGetPosition(pBody);
        dVector3 clamped = {position[0], position[1], position[2], 0};
        bool moved = false;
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
    oPreviousStep = oNextStep;
    if (iBehaviourFlags & kRotationsEnabled) oNextStep.qRotation = FromODEQuaternion(dBodyGetQuaternion(pBody));
    else oNextStep.qRotation = GetObjectPlacement().qRotation;
    // The offset is turned by the object's current rotation, not the new one.
    oNextStep.vTranslation = ToVector3(dBodyGetPosition(pBody)) - TurnBodyOffset(GetObjectPlacement().qRotation);
}

void DYNController::UpdateAfterODE(float alpha) {
    ComputeCurrentTransform(alpha);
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
        transform.SetRotation(oCurrent.qRotation, kGlobalSpace);
    } else {
        oCurrent.qRotation = oNextStep.qRotation;
    }
    oCurrent.vTranslation = oPreviousStep.vTranslation + (oNextStep.vTranslation - oPreviousStep.vTranslation) * alpha;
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
