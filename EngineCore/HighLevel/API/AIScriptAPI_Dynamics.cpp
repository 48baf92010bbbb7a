/*
 * Gives Lua scripts control of an object's rigid body: shape, material, damping, switches, forces,
 * velocities and joints. The first argument names the object, and shared helpers find its
 * DYNController, check the numbers and reach the member that a pointer-to-member picks. Settings
 * other than the body offset are written along with a bit in iChangedBits, forces are added to
 * accumulators, and joint calls go to controller methods under a key made from the joint's name.
 * The two body creators make a missing controller, so they come first for a new object; without
 * one, setters change nothing and getters push a fallback value.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Dynamics.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;
// Short because it is written in every pointer-to-member below: `float Dyn::*field` lets one
// helper serve all the float settings, with the field chosen by the calling function.
typedef DYNController Dyn;

// Returns the dynamics controller of the object the first argument names, or null.
DYNController* GetController(lua_State* state) {
    // Helpers that call GetObjectWithController themselves use pDYNController without testing it,
    // so they depend on this lookup giving null for an object that has no such controller.
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerDYN);
    return object ? object->pDYNController : nullptr;
}

// A setting that scripts cannot make negative: below 0, or NaN, it is 0.
float AtLeastZero(float value) { return value > 0.0f ? value : 0.0f; }

// Each component is treated alone, so (-1, 2, NaN) becomes (0, 2, 0) instead of being dropped as a
// whole.
Vector3 AtLeastZero(const Vector3& v) { return Vector3(AtLeastZero(v.x), AtLeastZero(v.y), AtLeastZero(v.z)); }

// Stores a value into a setting of the controller the first argument names and raises the setting's bit.
template <class T>
void Store(lua_State* state, T Dyn::*field, const T& value, u32 bit) {
    // Without a controller nothing is stored and nothing is reported to the script; a setting has
    // to be made after the body is created.
    if (DYNController* controller = GetController(state)) {
        controller->*field = value;
        // ORed in, so the bits of earlier setters stay raised. The functions here only raise bits;
        // none of them clears one, so several settings can be changed in a row without losing
        // track of any.
        controller->iChangedBits |= bit;
    }
}

// Every number a script hands on its way to the physics library must be finite there: an infinite mass or a NaN
// setting aborts the library inside a step. A value that is not finite as a float leaves the setting as it was.

// Stores the number of argument 2, below 0 made 0 when `atLeastZero`, into a setting and raises its bit.
void StoreNumber(lua_State* state, float Dyn::*field, u32 bit, bool atLeastZero) {
    float value = 0.0f;
    // Refusing and clamping are separate steps: with `atLeastZero`, -5 is stored as 0 and its bit
    // is raised, while NaN or infinity stores nothing and raises nothing. Without it, -5 is stored
    // as -5.
    if (Rules::GetFiniteNumber(state, 2, value)) Store(state, field, atLeastZero ? AtLeastZero(value) : value, bit);
}

// Stores the number of argument 2, below 0 made 0, into the three components of a vector setting.
void StoreUniform(lua_State* state, Vector3 Dyn::*field, u32 bit) {
    float value = 0.0f;
    // One number fills all three axes: 0.3 is stored as (0.3, 0.3, 0.3), and -1 as three zeros.
    if (Rules::GetFiniteNumber(state, 2, value)) Store(state, field, AtLeastZero(Vector3(value, value, value)), bit);
}

// Stores the vector of arguments 2 to 4, each component below 0 made 0, into a vector setting.
void StoreVector(lua_State* state, Vector3 Dyn::*field, u32 bit) {
    Vector3 v;
    // The vector is taken or refused as a whole: when the check fails, none of the three
    // components is written and the bit stays as it was.
    if (Rules::GetFiniteVector3(state, 2, v)) Store(state, field, AtLeastZero(v), bit);
}

// Sets a switch from the boolean second argument and raises its bit.
int Switch(lua_State* state, u16 flag, u32 bit) {
    if (DYNController* controller = GetController(state)) {
        // For the clearing branch, `~flag` is computed as an int, and the cast cuts it back to 16
        // bits: a flag of 0x0004 gives the mask 0xFFFB, which drops that one flag and keeps the
        // other fifteen.
        if (Rules::GetBoolean(state, 2)) controller->iBehaviourFlags |= flag;
        else controller->iBehaviourFlags &= static_cast<u16>(~flag);
        // Raised for both on and off, and also when the flag already had the wanted value, since
        // the old value is not compared.
        controller->iChangedBits |= bit;
    }
    // A switch hands nothing back, so a script cannot tell from the call whether a controller was
    // found.
    return 0;
}

// Pushes a number setting, 0 without a controller.
int PushSetting(lua_State* state, float Dyn::*field) {
    const DYNController* controller = GetController(state);
    // A result is pushed in either case because the function promises Lua one value. A script
    // therefore cannot tell a missing controller from a setting that really is 0.
    Rules::PushNumber(state, controller ? controller->*field : 0.0f);
    return 1;
}

// Pushes a vector setting, three zeros without a controller.
int PushSetting(lua_State* state, Vector3 Dyn::*field) {
    const DYNController* controller = GetController(state);
    // PushVector3 supplies the result count that Lua gets, so the three components reach the
    // script as separate values and not as a table.
    return Rules::PushVector3(state, controller ? controller->*field : Vector3());
}

// Turns a vector a script gives in `space` into global space: rotation only, so that the object's place and scale
// do not change it. Spaces other than parent and local are global.
Vector3 ToGlobal(const Object& object, Vector3 v, u32 space) {
    const Transform& transform = object.oTransform;
    // An object with no parent has the global frame as its parent space, so its vector passes
    // through unchanged. Both the flag and the pointer are tested before the parent is used.
    if (space == kParentSpace) {
        if ((transform.flags & Transform::kHasParent) && transform.parent) {
            transform.parent->LocalToGlobal(v, false, true, false, false);
        }
    } else if (space == kLocalSpace) {
        // Of the four switches only the second, rotation, is on. The first is the one ToLocal
        // turns on for points; turning it on here would add the object's position to a force or a
        // velocity.
        transform.LocalToGlobal(v, false, true, false, false);
    }
    // `v` is a copy, so the transforms above turn it in place without touching the caller's
    // vector.
    return v;
}

// Turns a global vector into `space`, as ToGlobal the other way.
Vector3 FromGlobal(const Object& object, Vector3 v, u32 space) {
    // The case of an object without a parent is left to GlobalToParent here, where ToGlobal tests
    // for it itself. A space that is neither parent nor local returns the global vector as it is.
    if (space == kParentSpace) object.oTransform.GlobalToParent(v, false, true, false, false);
    else if (space == kLocalSpace) object.oTransform.GlobalToLocal(v, false, true, false, false);
    return v;
}

// Adds the vector of arguments 2 to 4, given in the space of argument 5, to an accumulator.
int AddVector(lua_State* state, Vector3 Dyn::*accumulator) {
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerDYN);
    Vector3 v;
    // The object is tested first, so the vector is read only when there is a controller to receive
    // it.
    if (object && Rules::GetFiniteVector3(state, 2, v)) {
        // Added, not assigned: two calls with (0, 0, 5) in global space raise the accumulator by
        // (0, 0, 10). The vector is turned with the rotation the object has at this moment, so
        // turning the object later does not turn what was already added. No bit of iChangedBits is
        // raised, unlike in SetVelocity.
        object->pDYNController->*accumulator += ToGlobal(*object, v, Rules::GetUnsignedInteger(state, 5));
    }
    return 0;
}

// Replaces a velocity with the vector of arguments 2 to 4 in the space of argument 5 and raises its bit.
int SetVelocity(lua_State* state, Vector3 Dyn::*velocity, u32 bit) {
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerDYN);
    Vector3 v;
    if (object && Rules::GetFiniteVector3(state, 2, v)) {
        // Velocities are kept in global space, so a local one is converted once, with the current
        // rotation. It replaces the old velocity whole; a script that wants to change one
        // component has to read the other two first and pass them back.
        object->pDYNController->*velocity = ToGlobal(*object, v, Rules::GetUnsignedInteger(state, 5));
        object->pDYNController->iChangedBits |= bit;
    }
    return 0;
}

// Pushes a velocity in the space of argument 2.
int PushVelocity(lua_State* state, Vector3 Dyn::*velocity) {
    const Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerDYN);
    // The failure path pushes three values as well, so a script that assigns vx, vy, vz gets
    // numbers and not nil.
    if (!object) return Rules::PushNumbers(state, 0.0f, 3);
    // The inverse of the turn in SetVelocity: while the object keeps its rotation, setting and
    // then reading in the same space gives the same vector back, apart from rounding.
    return Rules::PushVector3(state, FromGlobal(*object, object->pDYNController->*velocity,
                                                Rules::GetUnsignedInteger(state, 2)));
}

// The body creators: any object gets a controller first; false when the handle names nothing or the controller
// cannot be made.
DYNController* GetOrCreateController(lua_State* state) {
    // Plain GetObject, because GetObjectWithController would turn away the very objects that still
    // need a controller.
    Object* object = Rules::GetObject(state, 1);
    if (!object) return nullptr;
    // An existing controller is reused, so creating a second body on an object keeps the
    // controller and does not make another. The `&&` makes CreateDYNController run only when there
    // is none.
    if (!object->pDYNController && !object->CreateDYNController()) return nullptr;
    return object->pDYNController;
}

// ---------------------------------------------------------------------------
// Joints

// The key of the joint the name argument names: the CRC-32 of the name; nil and "" give 0.
u32 GetJointKey(lua_State* state, int index) { return Crc32::Compute(Rules::GetString(state, index)); }

// Angles and motor speeds come in degrees.
const float kRadiansPerDegree = 0.017453292f;

// Turns a point (`point`) or a direction a script gives in `space` into the object's own frame, without scale.
Vector3 ToLocal(const Object& object, Vector3 v, u32 space, bool point) {
    // A space that is neither global nor parent leaves the vector as given, so an unknown value
    // counts as local here, while ToGlobal takes it as global. For an unrotated object at (10, 0,
    // 0), the global point (12, 0, 0) becomes (2, 0, 0), but the direction (1, 0, 0) stays (1, 0,
    // 0).
    if (space == kGlobalSpace) object.oTransform.GlobalToLocal(v, point, true, false, false);
    else if (space == kParentSpace) object.oTransform.ParentToLocal(v, point, true, false, false);
    return v;
}

// The shape shared by the five joint creators of the controller, which lets CreateJoint take any
// of them: the joint's key, then the other object, which may be null.
typedef bool (Dyn::*JointCreator)(u32, const Object*);

// Declares a joint tied to the object of argument 2; `needsOther`: only to an object with a controller. Without
// `needsOther`, `worldWithoutController` ties the body to the world when that object has no controller.
int CreateJoint(lua_State* state, JointCreator create, bool needsOther, bool worldWithoutController) {
    DYNController* controller = GetController(state);
    // May be null when argument 2 names no object. That is not an error in itself; `needsOther`
    // decides below whether it is accepted.
    const Object* other = Rules::GetObject(state, 2);
    const bool otherHasController = other && other->pDYNController;
    bool ok = false;
    // With `needsOther` false the call goes on even when argument 2 names nothing, and the creator
    // then receives null. With it true, both objects must have a controller or the script gets
    // false.
    if (controller && (otherHasController || !needsOther)) {
        // Replaces an object that has no controller by null, which the creator takes as the world.
        // Without this flag the creator is handed that object as it is.
        if (worldWithoutController && !otherHasController) other = nullptr;
        ok = (controller->*create)(GetJointKey(state, 3), other);
    }
    // Pushed on every path, so the script gets false, never nil, when a controller is missing or
    // the creator refuses.
    Rules::PushBoolean(state, ok);
    return 1;
}

// Hands the vector of arguments 3 to 5, in the space of argument 6, to a joint setter.
int SetJointVector(lua_State* state, void (Dyn::*set)(u32, const Vector3&), bool point) {
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerDYN);
    Vector3 v;
    if (object && Rules::GetFiniteVector3(state, 3, v)) {
        // The name takes argument 2, so the vector and its space sit one place further on than in
        // AddVector. The conversion happens once, at the call: the setter receives a vector in the
        // body's own frame.
        v = ToLocal(*object, v, Rules::GetUnsignedInteger(state, 6), point);
        (object->pDYNController->*set)(GetJointKey(state, 2), v);
    }
    return 0;
}

// Hands the number of argument 3, times `factor`, to a joint setter.
int SetJointNumber(lua_State* state, void (Dyn::*set)(u32, float), float factor) {
    DYNController* controller = GetController(state);
    float value = 0.0f;
    // The check comes before the multiplication, which is enough: the factors passed in are 1 and
    // kRadiansPerDegree, neither above 1, so a finite number stays finite.
    if (controller && Rules::GetFiniteNumber(state, 3, value)) {
        (controller->*set)(GetJointKey(state, 2), value * factor);
    }
    return 0;
}

// The one joint kind that passes `worldWithoutController`: if the second object has no controller,
// or the handle names none, the body is tied to the world.
int AIScriptAPI_Dynamics_createBallJoint(lua_State* state) {
    return CreateJoint(state, &Dyn::CreateBallJoint, false, true);
}
// Accepts a missing second object, and passes a second object without a controller on to the
// creator instead of replacing it by null as the ball joint does.
int AIScriptAPI_Dynamics_createSliderJoint(lua_State* state) {
    return CreateJoint(state, &Dyn::CreateSliderJoint, false, false);
}
int AIScriptAPI_Dynamics_createHingeJoint(lua_State* state) {
    return CreateJoint(state, &Dyn::CreateHingeJoint, false, false);
}
// The one kind that needs a controller on both sides; with a second handle that names nothing, or
// an object without a body controller, the result is false and no creator runs.
int AIScriptAPI_Dynamics_createHinge2Joint(lua_State* state) {
    return CreateJoint(state, &Dyn::CreateHinge2Joint, true, false);
}
int AIScriptAPI_Dynamics_createUniversalJoint(lua_State* state) {
    return CreateJoint(state, &Dyn::CreateUniversalJoint, false, false);
}

// The joint is found by the CRC-32 of its name, so the name must be the one given at creation. Two
// joints of one controller need different names, since the key is all that tells them apart.
int AIScriptAPI_Dynamics_destroyJoint(lua_State* state) {
    if (DYNController* controller = GetController(state)) controller->RemoveJoint(GetJointKey(state, 2));
    return 0;
}

// An anchor is a point, so the last argument is true and the object's position counts in the
// conversion. The other anchor setters do the same.
int AIScriptAPI_Dynamics_setBallJointAnchor(lua_State* state) {
    return SetJointVector(state, &Dyn::SetBallJointAnchor, true);
}
// An axis is a direction, so the last argument is false and only the object's rotation is undone.
// Passing true would make the axis depend on where the object stands.
int AIScriptAPI_Dynamics_setSliderJointAxis(lua_State* state) {
    return SetJointVector(state, &Dyn::SetSliderJointAxis, false);
}
int AIScriptAPI_Dynamics_setHingeJointAnchor(lua_State* state) {
    return SetJointVector(state, &Dyn::SetHingeJointAnchor, true);
}
int AIScriptAPI_Dynamics_setHingeJointAxis(lua_State* state) {
    return SetJointVector(state, &Dyn::SetHingeJointAxis, false);
}
int AIScriptAPI_Dynamics_setHinge2JointAnchor(lua_State* state) {
    return SetJointVector(state, &Dyn::SetHinge2JointAnchor, true);
}
// Axis 1 and axis 2 are converted separately, each with the space its own call gives, so a script
// may give one in local and the other in global space.
int AIScriptAPI_Dynamics_setHinge2JointAxis1(lua_State* state) {
    return SetJointVector(state, &Dyn::SetHinge2JointAxis1, false);
}
int AIScriptAPI_Dynamics_setHinge2JointAxis2(lua_State* state) {
    return SetJointVector(state, &Dyn::SetHinge2JointAxis2, false);
}
int AIScriptAPI_Dynamics_setUniversalJointAnchor(lua_State* state) {
    return SetJointVector(state, &Dyn::SetUniversalJointAnchor, true);
}
int AIScriptAPI_Dynamics_setUniversalJointAxis1(lua_State* state) {
    return SetJointVector(state, &Dyn::SetUniversalJointAxis1, false);
}
int AIScriptAPI_Dynamics_setUniversalJointAxis2(lua_State* state) {
    return SetJointVector(state, &Dyn::SetUniversalJointAxis2, false);
}
// Scripts give degrees and the controller gets radians: -45 is handed on as about -0.785.
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMin(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHingeJointAxisAngleLimitMin, kRadiansPerDegree);
}
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMax(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHingeJointAxisAngleLimitMax, kRadiansPerDegree);
}
// Passed on with a factor of 1, although its record in the table names the argument nAngle; the
// degree conversion belongs to the Min and Max setters alone.
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitERP(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHingeJointAxisAngleLimitERP, 1.0f);
}
int AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitCFM(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHingeJointAxisAngleLimitCFM, 1.0f);
}
// Published under two script names, setHinge2JointAxis1AngleLimitMin and
// setHinge2JointAxis1AngleMin, so a change here reaches scripts that use either.
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMin(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHinge2JointAxis1AngleLimitMin, kRadiansPerDegree);
}
// Also published under two names, like the lower limit; 30 degrees is handed on as about 0.524.
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMax(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHinge2JointAxis1AngleLimitMax, kRadiansPerDegree);
}
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitERP(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHinge2JointAxis1AngleLimitERP, 1.0f);
}
int AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitCFM(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHinge2JointAxis1AngleLimitCFM, 1.0f);
}
// The script name says limit, but the value goes to the controller's motor target speed. It is
// converted from degrees: 360 becomes about 6.283.
int AIScriptAPI_Dynamics_setHinge2JointAxis2MotorSpeedLimit(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHinge2JointAxis2MotorTargetSpeed, kRadiansPerDegree);
}
// Ends in the controller's motor power, and is scaled by the degree factor like the speed: 180
// becomes about 3.142. Dropping the factor would make existing scripts' motors about 57 times
// stronger.
int AIScriptAPI_Dynamics_setHinge2JointAxis2MotorAcceleration(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHinge2JointAxis2MotorPower, kRadiansPerDegree);
}
// The two suspension values are plain numbers, so they go through unscaled.
int AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionERP(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHinge2JointAxis1SuspensionERP, 1.0f);
}
int AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionCFM(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetHinge2JointAxis1SuspensionCFM, 1.0f);
}
// The universal joint has a set of four limit values for each axis. Min and Max are converted from
// degrees, ERP and CFM are not.
int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMin(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetUniversalJointAxis1AngleLimitMin, kRadiansPerDegree);
}
int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMax(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetUniversalJointAxis1AngleLimitMax, kRadiansPerDegree);
}
int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitERP(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetUniversalJointAxis1AngleLimitERP, 1.0f);
}
int AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitCFM(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetUniversalJointAxis1AngleLimitCFM, 1.0f);
}
// Goes to axis 2's own setter; the limits set for axis 1 are not touched.
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMin(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetUniversalJointAxis2AngleLimitMin, kRadiansPerDegree);
}
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMax(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetUniversalJointAxis2AngleLimitMax, kRadiansPerDegree);
}
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitERP(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetUniversalJointAxis2AngleLimitERP, 1.0f);
}
int AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitCFM(lua_State* state) {
    return SetJointNumber(state, &Dyn::SetUniversalJointAxis2AngleLimitCFM, 1.0f);
}

// ---------------------------------------------------------------------------
// Bodies, materials and behaviour

int AIScriptAPI_Dynamics_getBodyType(lua_State* state) {
    // An object can have a controller and still no body, so both cases give nil. Otherwise the
    // number is the one to compare with kTypeSphere and kTypeBox from the constants table.
    const DYNController* controller = GetController(state);
    if (!controller || controller->iBodyKind == Dyn::kBodyNone) lua_pushnil(state);
    else Rules::PushNumber(state, controller->iBodyKind);
    return 1;
}

// A size that is not finite is refused before any controller is made: false, and the body stays as it was.
int AIScriptAPI_Dynamics_createSphereBody(lua_State* state) {
    float radius = 0.0f;
    // The order matters: the radius is checked first, and GetOrCreateController, which may add a
    // controller to the object, runs only when the check passes.
    DYNController* controller = Rules::GetFiniteNumber(state, 2, radius) ? GetOrCreateController(state) : nullptr;
    if (controller) controller->CreateSphereBody(radius);
    // True means that a controller was there to take the body; false means that the radius was
    // refused, the handle named nothing or no controller could be made.
    Rules::PushBoolean(state, controller != nullptr);
    return 1;
}

int AIScriptAPI_Dynamics_createBoxBody(lua_State* state) {
    Vector3 size;
    // Follows createSphereBody, with the three sizes taken or refused together before a controller
    // is made.
    DYNController* controller = Rules::GetFiniteVector3(state, 2, size) ? GetOrCreateController(state) : nullptr;
    if (controller) controller->CreateBoxBody(size);
    Rules::PushBoolean(state, controller != nullptr);
    return 1;
}

int AIScriptAPI_Dynamics_setOffset(lua_State* state) {
    DYNController* controller = GetController(state);
    Vector3 offset;
    // Written directly, without a clamp, because an offset may point either way along each axis.
    // Unlike the Store helpers, this raises no bit in iChangedBits.
    if (controller && Rules::GetFiniteVector3(state, 2, offset)) controller->vBodyOffset = offset;
    return 0;
}

int AIScriptAPI_Dynamics_getOffset(lua_State* state) { return PushSetting(state, &Dyn::vBodyOffset); }

// A negative mass is stored as 0. Like the other material setters, this writes only the
// controller's field and its bit; no physics call is made here.
int AIScriptAPI_Dynamics_setMass(lua_State* state) {
    StoreNumber(state, &Dyn::fMass, Dyn::kChangedMass, true);
    return 0;
}

int AIScriptAPI_Dynamics_getMass(lua_State* state) { return PushSetting(state, &Dyn::fMass); }

int AIScriptAPI_Dynamics_setFriction(lua_State* state) {
    StoreNumber(state, &Dyn::fFriction, Dyn::kChangedFriction, true);
    return 0;
}

int AIScriptAPI_Dynamics_getFriction(lua_State* state) { return PushSetting(state, &Dyn::fFriction); }

int AIScriptAPI_Dynamics_setSoftness(lua_State* state) {
    StoreNumber(state, &Dyn::fSoftness, Dyn::kChangedSoftness, true);
    return 0;
}

int AIScriptAPI_Dynamics_getSoftness(lua_State* state) { return PushSetting(state, &Dyn::fSoftness); }

int AIScriptAPI_Dynamics_setBounce(lua_State* state) {
    StoreNumber(state, &Dyn::fBounce, Dyn::kChangedBounce, true);
    return 0;
}

int AIScriptAPI_Dynamics_getBounce(lua_State* state) { return PushSetting(state, &Dyn::fBounce); }

// The threshold is clamped at 0 like the bounce itself, but has a bit of its own, so either can be
// changed without marking the other.
int AIScriptAPI_Dynamics_setBounceThreshold(lua_State* state) {
    StoreNumber(state, &Dyn::fBounceThreshold, Dyn::kChangedBounceThreshold, true);
    return 0;
}

int AIScriptAPI_Dynamics_getBounceThreshold(lua_State* state) { return PushSetting(state, &Dyn::fBounceThreshold); }

// Takes one coefficient for all axes, while getLinearDamping returns three numbers: after setting
// 0.2, a script reads 0.2, 0.2, 0.2.
int AIScriptAPI_Dynamics_setLinearDamping(lua_State* state) {
    StoreUniform(state, &Dyn::vLinearDamping, Dyn::kChangedLinearDamping);
    return 0;
}

// Writes the same field and raises the same bit as setLinearDamping, so whichever of the two is
// called last wins.
int AIScriptAPI_Dynamics_setLinearDampingEx(lua_State* state) {
    StoreVector(state, &Dyn::vLinearDamping, Dyn::kChangedLinearDamping);
    return 0;
}

int AIScriptAPI_Dynamics_getLinearDamping(lua_State* state) { return PushSetting(state, &Dyn::vLinearDamping); }

// Angular damping mirrors the linear pair: a uniform and a per-axis setter share one field, and
// the getter returns its three components.
int AIScriptAPI_Dynamics_setAngularDamping(lua_State* state) {
    StoreUniform(state, &Dyn::vAngularDamping, Dyn::kChangedAngularDamping);
    return 0;
}

int AIScriptAPI_Dynamics_setAngularDampingEx(lua_State* state) {
    StoreVector(state, &Dyn::vAngularDamping, Dyn::kChangedAngularDamping);
    return 0;
}

int AIScriptAPI_Dynamics_getAngularDamping(lua_State* state) { return PushSetting(state, &Dyn::vAngularDamping); }

// A limit below 0 is stored as 0, like the other clamped settings.
int AIScriptAPI_Dynamics_setLinearSpeedLimit(lua_State* state) {
    StoreNumber(state, &Dyn::fLinearSpeedLimit, Dyn::kChangedLinearSpeedLimit, true);
    return 0;
}

int AIScriptAPI_Dynamics_setGuardBox(lua_State* state) {
    DYNController* controller = GetController(state);
    Vector3 low, high;
    // Both corners are read before either is stored, so one refused number in arguments 2 to 7
    // leaves the old box whole. The corners are not sorted: the script has to give the lower one
    // first.
    if (controller && Rules::GetFiniteVector3(state, 2, low) && Rules::GetFiniteVector3(state, 5, high)) {
        controller->vGuardBoxMin = low;
        controller->vGuardBoxMax = high;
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

// Switches the box on or off under a different bit from the one setGuardBox raises, so the corners
// can be set while the box is off and are kept when it is switched.
int AIScriptAPI_Dynamics_enableGuardBox(lua_State* state) {
    return Switch(state, Dyn::kGuardBoxEnabled, Dyn::kChangedGuardBoxSwitch);
}

int AIScriptAPI_Dynamics_enableGravity(lua_State* state) {
    return Switch(state, Dyn::kGravityEnabled, Dyn::kChangedGravity);
}

int AIScriptAPI_Dynamics_enableAutoIdle(lua_State* state) {
    return Switch(state, Dyn::kAutoIdleEnabled, Dyn::kChangedAutoIdle);
}

// The three auto-idle numbers pass false for `atLeastZero`, so a negative value is kept: -1 is
// stored as -1. NaN and infinity are still refused.
int AIScriptAPI_Dynamics_setAutoIdleLinearThreshold(lua_State* state) {
    StoreNumber(state, &Dyn::fAutoIdleLinearThreshold, Dyn::kChangedAutoIdleLinearThreshold, false);
    return 0;
}

int AIScriptAPI_Dynamics_setAutoIdleAngularThreshold(lua_State* state) {
    StoreNumber(state, &Dyn::fAutoIdleAngularThreshold, Dyn::kChangedAutoIdleAngularThreshold, false);
    return 0;
}

int AIScriptAPI_Dynamics_setAutoIdleTime(lua_State* state) {
    StoreNumber(state, &Dyn::fAutoIdleTime, Dyn::kChangedAutoIdleTime, false);
    return 0;
}

// Idle is kept as one of the behaviour flags, so a script sets it through the same path as the
// enable calls, with its own changed bit.
int AIScriptAPI_Dynamics_setIdle(lua_State* state) { return Switch(state, Dyn::kIdle, Dyn::kChangedIdle); }

int AIScriptAPI_Dynamics_isIdle(lua_State* state) {
    const DYNController* controller = GetController(state);
    // An object without a controller counts as idle, so a script that waits for a body to come to
    // rest does not wait forever on one that has none. The `||` also turns the masked flag into a
    // plain true or false.
    Rules::PushBoolean(state, !controller || (controller->iBehaviourFlags & Dyn::kIdle));
    return 1;
}

int AIScriptAPI_Dynamics_getLastCollisionTime(lua_State* state) {
    // The field handed back is fTimeSinceLastContact. Without a controller the result is 0, the
    // same as for a contact with no time elapsed.
    return PushSetting(state, &Dyn::fTimeSinceLastContact);
}

int AIScriptAPI_Dynamics_setCenterOfGravityOffset(lua_State*) { return 0; }

int AIScriptAPI_Dynamics_getCenterOfGravityOffset(lua_State* state) {
    return PushSetting(state, &Dyn::vCenterOfGravityOffset);
}

// ---------------------------------------------------------------------------
// Forces and velocities

int AIScriptAPI_Dynamics_addConstantForce(lua_State* state) { return AddVector(state, &Dyn::vConstantForce); }

// Goes into its own accumulator, apart from the constant force, and is published as both addTorque
// and addConstantTorque.
int AIScriptAPI_Dynamics_addConstantTorque(lua_State* state) { return AddVector(state, &Dyn::vConstantTorque); }

// Published as addLinearImpulse and addPonctualForce. The vector is added to vOneStepForce as
// given, with no division by time or mass here.
int AIScriptAPI_Dynamics_addPonctualForce(lua_State* state) { return AddVector(state, &Dyn::vOneStepForce); }

// The turning counterpart, published as addAngularImpulse and addPonctualTorque; calls made before
// the accumulator is emptied add up.
int AIScriptAPI_Dynamics_addPonctualTorque(lua_State* state) { return AddVector(state, &Dyn::vOneStepTorque); }

int AIScriptAPI_Dynamics_getAngularVelocity(lua_State* state) { return PushVelocity(state, &Dyn::vAngularVelocity); }

int AIScriptAPI_Dynamics_setAngularVelocity(lua_State* state) {
    return SetVelocity(state, &Dyn::vAngularVelocity, Dyn::kChangedAngularVelocity);
}

// Reads the same field that setLinearVelocity writes, so a script sees a new velocity at once, in
// the space it asks for.
int AIScriptAPI_Dynamics_getLinearVelocity(lua_State* state) { return PushVelocity(state, &Dyn::vLinearVelocity); }

int AIScriptAPI_Dynamics_setLinearVelocity(lua_State* state) {
    return SetVelocity(state, &Dyn::vLinearVelocity, Dyn::kChangedLinearVelocity);
}

// Takes no space argument because turning a vector does not change its length: (3, 4, 0) gives 5
// in any of the three spaces.
int AIScriptAPI_Dynamics_getLinearSpeed(lua_State* state) {
    const DYNController* controller = GetController(state);
    Rules::PushNumber(state, controller ? controller->vLinearVelocity.GetLength() : 0.0f);
    return 1;
}

}  // namespace

// Each record ties a script name to its function, followed by the result names, the argument names
// and a help text. Script names need not match the C++ ones: addForce runs addConstantForce, and
// addLinearImpulse runs addPonctualForce. Some functions appear twice so that both names work;
// removing a record breaks scripts that call it by that name. The empty record closes the list and
// has to stay last.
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
    {"createBallJoint", AIScriptAPI_Dynamics_createBallJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createSliderJoint", AIScriptAPI_Dynamics_createSliderJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHingeJoint", AIScriptAPI_Dynamics_createHingeJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createHinge2Joint", AIScriptAPI_Dynamics_createHinge2Joint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"createUniversalJoint", AIScriptAPI_Dynamics_createUniversalJoint, "bOK", "hObject, hOtherObject, sJointName", "", 0},
    {"destroyJoint", AIScriptAPI_Dynamics_destroyJoint, "", "hObject, sJointName", "", 0},
    {"setBallJointAnchor", AIScriptAPI_Dynamics_setBallJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setSliderJointAxis", AIScriptAPI_Dynamics_setSliderJointAxis, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAnchor", AIScriptAPI_Dynamics_setHingeJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAxis", AIScriptAPI_Dynamics_setHingeJointAxis, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHingeJointAxisAngleLimitMin", AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitMax", AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitERP", AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setHingeJointAxisAngleLimitCFM", AIScriptAPI_Dynamics_setHingeJointAxisAngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAnchor", AIScriptAPI_Dynamics_setHinge2JointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis1", AIScriptAPI_Dynamics_setHinge2JointAxis1, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis2", AIScriptAPI_Dynamics_setHinge2JointAxis2, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setHinge2JointAxis1AngleMin", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMin, "", "hObject, sJointName, nAngle", "", 1},
    {"setHinge2JointAxis1AngleMax", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMax, "", "hObject, sJointName, nAngle", "", 1},
    {"setHinge2JointAxis1AngleLimitMin", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitMax", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitERP", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis1AngleLimitCFM", AIScriptAPI_Dynamics_setHinge2JointAxis1AngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setHinge2JointAxis2MotorSpeedLimit", AIScriptAPI_Dynamics_setHinge2JointAxis2MotorSpeedLimit, "", "hObject, sJointName, nSpeed", "", 0},
    {"setHinge2JointAxis2MotorAcceleration", AIScriptAPI_Dynamics_setHinge2JointAxis2MotorAcceleration, "", "hObject, sJointName, nPower", "", 0},
    {"setHinge2JointAxis1SuspensionERP", AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionERP, "", "hObject, sJointName, nValue", "", 0},
    {"setHinge2JointAxis1SuspensionCFM", AIScriptAPI_Dynamics_setHinge2JointAxis1SuspensionCFM, "", "hObject, sJointName, nValue", "", 0},
    {"setUniversalJointAnchor", AIScriptAPI_Dynamics_setUniversalJointAnchor, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis1", AIScriptAPI_Dynamics_setUniversalJointAxis1, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis2", AIScriptAPI_Dynamics_setUniversalJointAxis2, "", "hObject, sJointName, x, y, z, kSpace", "", 0},
    {"setUniversalJointAxis1AngleLimitMin", AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitMax", AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitERP", AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis1AngleLimitCFM", AIScriptAPI_Dynamics_setUniversalJointAxis1AngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMin", AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMin, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitMax", AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitMax, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitERP", AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitERP, "", "hObject, sJointName, nAngle", "", 0},
    {"setUniversalJointAxis2AngleLimitCFM", AIScriptAPI_Dynamics_setUniversalJointAxis2AngleLimitCFM, "", "hObject, sJointName, nAngle", "", 0},
    {"setCenterOfGravityOffset", AIScriptAPI_Dynamics_setCenterOfGravityOffset, "", "hObject, x, y, z", "", 1},
    {"getCenterOfGravityOffset", AIScriptAPI_Dynamics_getCenterOfGravityOffset, "x, y, z", "hObject", "", 1},
    {"addPonctualForce", AIScriptAPI_Dynamics_addPonctualForce, "", "", "", 1},
    {"addConstantForce", AIScriptAPI_Dynamics_addConstantForce, "", "", "", 1},
    {"addPonctualTorque", AIScriptAPI_Dynamics_addPonctualTorque, "", "", "", 1},
    {"addConstantTorque", AIScriptAPI_Dynamics_addConstantTorque, "", "", "", 1},
    {},
};

// Taken straight from the controller's enum, the same values getBodyType pushes, so scripts can
// compare the two without knowing the numbers. There is no constant for a missing body, which is
// reported as nil.
const ScriptAPIConstantDesc AIScriptAPI_Dynamics::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kTypeSphere", DYNController::kBodySphere),
    ScriptAPIConstantDesc::Number("kTypeBox", DYNController::kBodyBox),
    {},
};

AIScriptAPI_Dynamics oAIScriptAPI_Dynamics;

}  // namespace EngineCore
}  // namespace Veltane
