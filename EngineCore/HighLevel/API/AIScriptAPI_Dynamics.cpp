#include "EngineCore/HighLevel/API/AIScriptAPI_Dynamics.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;
typedef DYNController Dyn;

// Returns the dynamics controller of the object the first argument names, or null.
DYNController* GetController(lua_State* state) {
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerDYN);
    return object ? object->pDYNController : nullptr;
}

// A setting that scripts cannot make negative: below 0, or NaN, it is 0.
float AtLeastZero(float value) { return value > 0.0f ? value : 0.0f; }

Vector3 AtLeastZero(const Vector3& v) { return Vector3(AtLeastZero(v.x), AtLeastZero(v.y), AtLeastZero(v.z)); }

// Stores a value into a setting of the controller the first argument names and raises the setting's bit.
template <class T>
void Store(lua_State* state, T Dyn::*field, const T& value, u32 bit) {
    if (DYNController* controller = GetController(state)) {
        controller->*field = value;
        controller->iChangedBits |= bit;
    }
}

// Sets a switch from the boolean second argument and raises its bit.
int Switch(lua_State* state, u16 flag, u32 bit) {
    if (DYNController* controller = GetController(state)) {
        if (Rules::GetBoolean(state, 2)) controller->iBehaviourFlags |= flag;
        else controller->iBehaviourFlags &= static_cast<u16>(~flag);
        controller->iChangedBits |= bit;
    }
    return 0;
}

// Pushes a number setting, 0 without a controller.
int PushSetting(lua_State* state, float Dyn::*field) {
    const DYNController* controller = GetController(state);
    Rules::PushNumber(state, controller ? controller->*field : 0.0f);
    return 1;
}

// Pushes a vector setting, three zeros without a controller.
int PushSetting(lua_State* state, Vector3 Dyn::*field) {
    const DYNController* controller = GetController(state);
    return Rules::PushVector3(state, controller ? controller->*field : Vector3());
}

// Turns a vector a script gives in `space` into global space: rotation only, so that the object's place and scale
// do not change it. Spaces other than parent and local are global.
Vector3 ToGlobal(const Object& object, Vector3 v, u32 space) {
    const Transform& transform = object.oTransform;
    if (space == kParentSpace) {
        if ((transform.flags & Transform::kHasParent) && transform.parent) {
            transform.parent->LocalToGlobal(v, false, true, false, false);
        }
    } else if (space == kLocalSpace) {
        transform.LocalToGlobal(v, false, true, false, false);
    }
    return v;
}

// Turns a global vector into `space`, as ToGlobal the other way.
Vector3 FromGlobal(const Object& object, Vector3 v, u32 space) {
    if (space == kParentSpace) object.oTransform.GlobalToParent(v, false, true, false, false);
    else if (space == kLocalSpace) object.oTransform.GlobalToLocal(v, false, true, false, false);
    return v;
}

// Adds the vector of arguments 2 to 4, given in the space of argument 5, to an accumulator.
int AddVector(lua_State* state, Vector3 Dyn::*accumulator) {
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerDYN);
    if (object) {
        object->pDYNController->*accumulator +=
            ToGlobal(*object, Rules::GetVector3(state, 2), Rules::GetUnsignedInteger(state, 5));
    }
    return 0;
}

// Replaces a velocity with the vector of arguments 2 to 4 in the space of argument 5 and raises its bit.
int SetVelocity(lua_State* state, Vector3 Dyn::*velocity, u32 bit) {
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerDYN);
    if (object) {
        object->pDYNController->*velocity =
            ToGlobal(*object, Rules::GetVector3(state, 2), Rules::GetUnsignedInteger(state, 5));
        object->pDYNController->iChangedBits |= bit;
    }
    return 0;
}

// Pushes a velocity in the space of argument 2.
int PushVelocity(lua_State* state, Vector3 Dyn::*velocity) {
    const Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerDYN);
    if (!object) return Rules::PushNumbers(state, 0.0f, 3);
    return Rules::PushVector3(state, FromGlobal(*object, object->pDYNController->*velocity,
                                                Rules::GetUnsignedInteger(state, 2)));
}

// The joint records: joints are not simulated yet, so each pushes its failure values (creators false).
template <u32 Index>
int Joint(lua_State* state) {
    return Rules::PushFailureValues(state, AIScriptAPI_Dynamics::aTheFunctions[Index].pReturns);
}

// The body creators: any object gets a controller first; false when the handle names nothing or the controller
// cannot be made.
DYNController* GetOrCreateController(lua_State* state) {
    Object* object = Rules::GetObject(state, 1);
    if (!object) return nullptr;
    if (!object->pDYNController && !object->CreateDYNController()) return nullptr;
    return object->pDYNController;
}

// ---------------------------------------------------------------------------
// Bodies, materials and behaviour

int AIScriptAPI_Dynamics_getBodyType(lua_State* state) {
    const DYNController* controller = GetController(state);
    if (!controller || controller->iBodyKind == Dyn::kBodyNone) lua_pushnil(state);
    else Rules::PushNumber(state, controller->iBodyKind);
    return 1;
}

int AIScriptAPI_Dynamics_createSphereBody(lua_State* state) {
    DYNController* controller = GetOrCreateController(state);
    if (controller) controller->CreateSphereBody(Rules::GetNumber(state, 2));
    Rules::PushBoolean(state, controller != nullptr);
    return 1;
}

int AIScriptAPI_Dynamics_createBoxBody(lua_State* state) {
    DYNController* controller = GetOrCreateController(state);
    if (controller) controller->CreateBoxBody(Rules::GetVector3(state, 2));
    Rules::PushBoolean(state, controller != nullptr);
    return 1;
}

int AIScriptAPI_Dynamics_setOffset(lua_State* state) {
    if (DYNController* controller = GetController(state)) controller->vBodyOffset = Rules::GetVector3(state, 2);
    return 0;
}

int AIScriptAPI_Dynamics_getOffset(lua_State* state) { return PushSetting(state, &Dyn::vBodyOffset); }

int AIScriptAPI_Dynamics_setMass(lua_State* state) {
    Store(state, &Dyn::fMass, AtLeastZero(Rules::GetNumber(state, 2)), Dyn::kChangedMass);
    return 0;
}

int AIScriptAPI_Dynamics_getMass(lua_State* state) { return PushSetting(state, &Dyn::fMass); }

int AIScriptAPI_Dynamics_setFriction(lua_State* state) {
    Store(state, &Dyn::fFriction, AtLeastZero(Rules::GetNumber(state, 2)), Dyn::kChangedFriction);
    return 0;
}

int AIScriptAPI_Dynamics_getFriction(lua_State* state) { return PushSetting(state, &Dyn::fFriction); }

int AIScriptAPI_Dynamics_setSoftness(lua_State* state) {
    Store(state, &Dyn::fSoftness, AtLeastZero(Rules::GetNumber(state, 2)), Dyn::kChangedSoftness);
    return 0;
}

int AIScriptAPI_Dynamics_getSoftness(lua_State* state) { return PushSetting(state, &Dyn::fSoftness); }

int AIScriptAPI_Dynamics_setBounce(lua_State* state) {
    Store(state, &Dyn::fBounce, AtLeastZero(Rules::GetNumber(state, 2)), Dyn::kChangedBounce);
    return 0;
}

int AIScriptAPI_Dynamics_getBounce(lua_State* state) { return PushSetting(state, &Dyn::fBounce); }

int AIScriptAPI_Dynamics_setBounceThreshold(lua_State* state) {
    Store(state, &Dyn::fBounceThreshold, AtLeastZero(Rules::GetNumber(state, 2)), Dyn::kChangedBounceThreshold);
    return 0;
}

int AIScriptAPI_Dynamics_getBounceThreshold(lua_State* state) { return PushSetting(state, &Dyn::fBounceThreshold); }

int AIScriptAPI_Dynamics_setLinearDamping(lua_State* state) {
    const float d = AtLeastZero(Rules::GetNumber(state, 2));
    Store(state, &Dyn::vLinearDamping, Vector3(d, d, d), Dyn::kChangedLinearDamping);
    return 0;
}

int AIScriptAPI_Dynamics_setLinearDampingEx(lua_State* state) {
    Store(state, &Dyn::vLinearDamping, AtLeastZero(Rules::GetVector3(state, 2)), Dyn::kChangedLinearDamping);
    return 0;
}

int AIScriptAPI_Dynamics_getLinearDamping(lua_State* state) { return PushSetting(state, &Dyn::vLinearDamping); }

int AIScriptAPI_Dynamics_setAngularDamping(lua_State* state) {
    const float d = AtLeastZero(Rules::GetNumber(state, 2));
    Store(state, &Dyn::vAngularDamping, Vector3(d, d, d), Dyn::kChangedAngularDamping);
    return 0;
}

int AIScriptAPI_Dynamics_setAngularDampingEx(lua_State* state) {
    Store(state, &Dyn::vAngularDamping, AtLeastZero(Rules::GetVector3(state, 2)), Dyn::kChangedAngularDamping);
    return 0;
}

int AIScriptAPI_Dynamics_getAngularDamping(lua_State* state) { return PushSetting(state, &Dyn::vAngularDamping); }

int AIScriptAPI_Dynamics_setLinearSpeedLimit(lua_State* state) {
    Store(state, &Dyn::fLinearSpeedLimit, AtLeastZero(Rules::GetNumber(state, 2)), Dyn::kChangedLinearSpeedLimit);
    return 0;
}

int AIScriptAPI_Dynamics_setGuardBox(lua_State* state) {
    if (DYNController* controller = GetController(state)) {
        controller->vGuardBoxMin = Rules::GetVector3(state, 2);
        controller->vGuardBoxMax = Rules::GetVector3(state, 5);
        controller->iChangedBits |= Dyn::kChangedGuardBox;
    }
    return 0;
}

int AIScriptAPI_Dynamics_enableDynamics(lua_State* state) {
    return Switch(state, Dyn::kDynamicsEnabled, Dyn::kChangedDynamics);
}

int AIScriptAPI_Dynamics_enableCollisions(lua_State* state) {
    return Switch(state, Dyn::kCollisionsEnabled, Dyn::kChangedCollisions);
}

int AIScriptAPI_Dynamics_enableRotations(lua_State* state) {
    return Switch(state, Dyn::kRotationsEnabled, Dyn::kChangedRotations);
}

int AIScriptAPI_Dynamics_enableGuardBox(lua_State* state) {
    return Switch(state, Dyn::kGuardBoxEnabled, Dyn::kChangedGuardBoxSwitch);
}

int AIScriptAPI_Dynamics_enableGravity(lua_State* state) {
    return Switch(state, Dyn::kGravityEnabled, Dyn::kChangedGravity);
}

int AIScriptAPI_Dynamics_enableAutoIdle(lua_State* state) {
    return Switch(state, Dyn::kAutoIdleEnabled, Dyn::kChangedAutoIdle);
}

int AIScriptAPI_Dynamics_setAutoIdleLinearThreshold(lua_State* state) {
    Store(state, &Dyn::fAutoIdleLinearThreshold, Rules::GetNumber(state, 2), Dyn::kChangedAutoIdleLinearThreshold);
    return 0;
}

int AIScriptAPI_Dynamics_setAutoIdleAngularThreshold(lua_State* state) {
    Store(state, &Dyn::fAutoIdleAngularThreshold, Rules::GetNumber(state, 2), Dyn::kChangedAutoIdleAngularThreshold);
    return 0;
}

int AIScriptAPI_Dynamics_setAutoIdleTime(lua_State* state) {
    Store(state, &Dyn::fAutoIdleTime, Rules::GetNumber(state, 2), Dyn::kChangedAutoIdleTime);
    return 0;
}

int AIScriptAPI_Dynamics_setIdle(lua_State* state) { return Switch(state, Dyn::kIdle, Dyn::kChangedIdle); }

int AIScriptAPI_Dynamics_isIdle(lua_State* state) {
    const DYNController* controller = GetController(state);
    Rules::PushBoolean(state, !controller || (controller->iBehaviourFlags & Dyn::kIdle));
    return 1;
}

int AIScriptAPI_Dynamics_getLastCollisionTime(lua_State* state) {
    return PushSetting(state, &Dyn::fTimeSinceLastContact);
}

int AIScriptAPI_Dynamics_setCenterOfGravityOffset(lua_State*) { return 0; }

int AIScriptAPI_Dynamics_getCenterOfGravityOffset(lua_State* state) {
    return PushSetting(state, &Dyn::vCenterOfGravityOffset);
}

// ---------------------------------------------------------------------------
// Forces and velocities

int AIScriptAPI_Dynamics_addConstantForce(lua_State* state) { return AddVector(state, &Dyn::vConstantForce); }

int AIScriptAPI_Dynamics_addConstantTorque(lua_State* state) { return AddVector(state, &Dyn::vConstantTorque); }

int AIScriptAPI_Dynamics_addPonctualForce(lua_State* state) { return AddVector(state, &Dyn::vOneStepForce); }

int AIScriptAPI_Dynamics_addPonctualTorque(lua_State* state) { return AddVector(state, &Dyn::vOneStepTorque); }

int AIScriptAPI_Dynamics_getAngularVelocity(lua_State* state) { return PushVelocity(state, &Dyn::vAngularVelocity); }

int AIScriptAPI_Dynamics_setAngularVelocity(lua_State* state) {
    return SetVelocity(state, &Dyn::vAngularVelocity, Dyn::kChangedAngularVelocity);
}

int AIScriptAPI_Dynamics_getLinearVelocity(lua_State* state) { return PushVelocity(state, &Dyn::vLinearVelocity); }

int AIScriptAPI_Dynamics_setLinearVelocity(lua_State* state) {
    return SetVelocity(state, &Dyn::vLinearVelocity, Dyn::kChangedLinearVelocity);
}

int AIScriptAPI_Dynamics_getLinearSpeed(lua_State* state) {
    const DYNController* controller = GetController(state);
    Rules::PushNumber(state, controller ? controller->vLinearVelocity.GetLength() : 0.0f);
    return 1;
}

}  // namespace

const ScriptAPIFunctionDesc AIScriptAPI_Dynamics::aTheFunctions[] = {
    {"getBodyType", AIScriptAPI_Dynamics_getBodyType, "kType", "hObject",
     "Call this function to get the type of the rigid body attached to the object, and nil if none.", 0},
    {"createSphereBody", AIScriptAPI_Dynamics_createSphereBody, "bOK", "hObject, nRadius",
     "Call this function to create a sphere rigid body, of the specified radius, and attach it to the object.", 0},
    {"createBoxBody", AIScriptAPI_Dynamics_createBoxBody, "bOK", "hObject, nSx, nSy, nSz",
     "Call this function to create a box rigid body, of the specified size, and attach it to the object.", 0},
    {"setOffset", AIScriptAPI_Dynamics_setOffset, "", "hObject, x, y, z", "", 0},
    {"getOffset", AIScriptAPI_Dynamics_getOffset, "x, y, z", "hObject", "", 0},
    {"setMass", AIScriptAPI_Dynamics_setMass, "", "hObject, nMass", "", 0},
    {"getMass", AIScriptAPI_Dynamics_getMass, "nMass", "hObject", "", 0},
    {"setFriction", AIScriptAPI_Dynamics_setFriction, "", "hObject, nCoef", "", 0},
    {"getFriction", AIScriptAPI_Dynamics_getFriction, "nFriction", "hObject", "", 0},
    {"setSoftness", AIScriptAPI_Dynamics_setSoftness, "", "hObject, nCoef", "", 1},
    {"getSoftness", AIScriptAPI_Dynamics_getSoftness, "nSoftness", "hObject", "", 1},
    {"setBounce", AIScriptAPI_Dynamics_setBounce, "", "hObject, nCoef", "", 0},
    {"getBounce", AIScriptAPI_Dynamics_getBounce, "nBounce", "hObject", "", 0},
    {"setBounceThreshold", AIScriptAPI_Dynamics_setBounceThreshold, "", "hObject, nThreshold", "", 0},
    {"getBounceThreshold", AIScriptAPI_Dynamics_getBounceThreshold, "nThreshold", "hObject", "", 0},
    {"setLinearDamping", AIScriptAPI_Dynamics_setLinearDamping, "", "hObject, nCoef", "", 0},
    {"setLinearDampingEx", AIScriptAPI_Dynamics_setLinearDampingEx, "", "hObject, x, y, z", "", 0},
    {"getLinearDamping", AIScriptAPI_Dynamics_getLinearDamping, "x, y, z", "hObject", "", 0},
    {"setAngularDamping", AIScriptAPI_Dynamics_setAngularDamping, "", "hObject, nCoef", "", 0},
    {"setAngularDampingEx", AIScriptAPI_Dynamics_setAngularDampingEx, "", "hObject, x, y, z", "", 0},
    {"getAngularDamping", AIScriptAPI_Dynamics_getAngularDamping, "x, y, z", "hObject", "", 0},
    {"addForce", AIScriptAPI_Dynamics_addConstantForce, "", "hObject, x, y, z, kSpace", "", 0},
    {"addTorque", AIScriptAPI_Dynamics_addConstantTorque, "", "hObject, x, y, z, kSpace", "", 0},
    {"addLinearImpulse", AIScriptAPI_Dynamics_addPonctualForce, "", "hObject, x, y, z, kSpace", "", 0},
    {"addAngularImpulse", AIScriptAPI_Dynamics_addPonctualTorque, "", "hObject, x, y, z, kSpace", "", 0},
    {"getAngularVelocity", AIScriptAPI_Dynamics_getAngularVelocity, "vx, vy, vz", "hObject, kSpace", "", 0},
    {"setAngularVelocity", AIScriptAPI_Dynamics_setAngularVelocity, "", "hObject, x, y, z, kSpace", "", 0},
    {"getLinearVelocity", AIScriptAPI_Dynamics_getLinearVelocity, "vx, vy, vz", "hObject, kSpace", "", 0},
    {"setLinearVelocity", AIScriptAPI_Dynamics_setLinearVelocity, "", "hObject, x, y, z, kSpace", "", 0},
    {"getLinearSpeed", AIScriptAPI_Dynamics_getLinearSpeed, "nSpeed", "hObject", "", 0},
    {"setLinearSpeedLimit", AIScriptAPI_Dynamics_setLinearSpeedLimit, "", "hObject, nLimit", "", 0},
    {"setGuardBox", AIScriptAPI_Dynamics_setGuardBox, "", "hObject, xmin, ymin, zmin, xmax, ymax, zmax", "", 0},
    {"enableDynamics", AIScriptAPI_Dynamics_enableDynamics, "", "hObject, bEnable", "", 0},
    {"enableCollisions", AIScriptAPI_Dynamics_enableCollisions, "", "hObject, bEnable", "", 0},
    {"enableRotations", AIScriptAPI_Dynamics_enableRotations, "", "hObject, bEnable", "", 0},
    {"enableGuardBox", AIScriptAPI_Dynamics_enableGuardBox, "", "hObject, bEnable", "", 0},
    {"enableGravity", AIScriptAPI_Dynamics_enableGravity, "", "hObject, bEnable", "", 0},
    {"enableAutoIdle", AIScriptAPI_Dynamics_enableAutoIdle, "", "hObject, bEnable", "", 0},
    {"setAutoIdleLinearThreshold", AIScriptAPI_Dynamics_setAutoIdleLinearThreshold, "", "hObject, nThreshold", "", 0},
    {"setAutoIdleAngularThreshold", AIScriptAPI_Dynamics_setAutoIdleAngularThreshold, "", "hObject, nThreshold", "", 0},
    {"setAutoIdleTime", AIScriptAPI_Dynamics_setAutoIdleTime, "", "hObject, nTime", "", 0},
    {"setIdle", AIScriptAPI_Dynamics_setIdle, "", "hObject, bIdle", "", 0},
    {"isIdle", AIScriptAPI_Dynamics_isIdle, "bIdle", "hObject", "", 0},
    {"getLastCollisionTime", AIScriptAPI_Dynamics_getLastCollisionTime, "nTime", "hObject", "", 0},
    {"createBallJoint", Joint<44>, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createSliderJoint", Joint<45>, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHingeJoint", Joint<46>, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHinge2Joint", Joint<47>, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createUniversalJoint", Joint<48>, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"destroyJoint", Joint<49>, "", "hObject, sJointName", "", 0},
    {"setBallJointAnchor", Joint<50>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setSliderJointAxis", Joint<51>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAnchor", Joint<52>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAxis", Joint<53>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAxisAngleLimitMin", Joint<54>, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitMax", Joint<55>, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitERP", Joint<56>, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitCFM", Joint<57>, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAnchor", Joint<58>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis1", Joint<59>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis2", Joint<60>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis1AngleMin", Joint<63>, "", "hObject, sJointName, nAngle", "", 1},
    {"setHinge2JointAxis1AngleMax", Joint<64>, "", "hObject, sJointName, nAngle", "", 1},
    {"setHinge2JointAxis1AngleLimitMin", Joint<63>, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitMax", Joint<64>, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitERP", Joint<65>, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitCFM", Joint<66>, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis2MotorSpeedLimit", Joint<67>, "", "hObject, sJointName, nSpeed", "", 0},
    {"setHinge2JointAxis2MotorAcceleration", Joint<68>, "", "hObject, sJointName, nPower", "", 0},
    {"setHinge2JointAxis1SuspensionERP", Joint<69>, "", "hObject, sJointName, nValue", "", 0},
    {"setHinge2JointAxis1SuspensionCFM", Joint<70>, "", "hObject, sJointName, nValue", "", 0},
    {"setUniversalJointAnchor", Joint<71>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis1", Joint<72>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis2", Joint<73>, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis1AngleLimitMin", Joint<74>, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitMax", Joint<75>, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitERP", Joint<76>, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitCFM", Joint<77>, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMin", Joint<78>, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMax", Joint<79>, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitERP", Joint<80>, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitCFM", Joint<81>, "", "hObject, sJointName, nAngle", "", 0},
    {"setCenterOfGravityOffset", AIScriptAPI_Dynamics_setCenterOfGravityOffset, "", "hObject, x, y, z", "", 1},
    {"getCenterOfGravityOffset", AIScriptAPI_Dynamics_getCenterOfGravityOffset, "x, y, z", "hObject", "", 1},
    {"addPonctualForce", AIScriptAPI_Dynamics_addPonctualForce, "", "", "", 1},
    {"addConstantForce", AIScriptAPI_Dynamics_addConstantForce, "", "", "", 1},
    {"addPonctualTorque", AIScriptAPI_Dynamics_addPonctualTorque, "", "", "", 1},
    {"addConstantTorque", AIScriptAPI_Dynamics_addConstantTorque, "", "", "", 1},
    {},
};

const ScriptAPIConstantDesc AIScriptAPI_Dynamics::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kTypeSphere", DYNController::kBodySphere),
    ScriptAPIConstantDesc::Number("kTypeBox", DYNController::kBodyBox),
    {},
};

AIScriptAPI_Dynamics oAIScriptAPI_Dynamics;

}  // namespace EngineCore
}  // namespace Veltane
