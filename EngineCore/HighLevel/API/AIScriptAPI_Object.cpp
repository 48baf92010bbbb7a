/*
 * Gives scripts control over an object's transform: reading it, setting it, moving it part of the
 * way to a target and converting vectors between spaces. Each handler resolves its handle to the
 * Transform inside the object, reads the remaining arguments by fixed position and hands them to
 * that Transform. A handle that names no object makes setters do nothing, while getters still push
 * three numbers, so a script's "x, y, z" never becomes nil. The tables at the end bind the Lua
 * names to the handlers, and their argument texts must agree with the positions read in the code.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Object.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// A bad handle's scale.
const Vector3 kUnitScale(1.0f, 1.0f, 1.0f);
// The up vector lookAt aims with.
const Vector3 kUp(0.0f, 1.0f, 0.0f);

// Returns the transform of the object the handle argument names, or null.
Transform* GetTransform(lua_State* state, int index) {
    // The result points into the object itself, so callers use it within the one call and keep no
    // copy of the pointer.
    Object* object = Rules::GetObject(state, index);
    return object ? &object->oTransform : nullptr;
}

// Returns the parent of a transform, or null.
const Transform* GetParent(const Transform& transform) {
    // The flag decides, not the pointer: without kHasParent the parent field is not even read.
    return (transform.flags & Transform::kHasParent) ? transform.parent : nullptr;
}

// Returns the translation seen from the space: global, the stored one, or none.
Vector3 GetTranslation(const Transform& transform, Space space) {
    // In parent space the stored value is the answer as it stands. Seen from its own local space
    // an object sits at the origin, so that case, like an unknown space, gives a zero vector.
    switch (space) {
        case kGlobalSpace:
            return transform.ComputeGlobalTranslation();
        case kParentSpace:
            return transform.translation;
        default:
            return Vector3();
    }
}

// Returns an approach factor held to 0..1; NaN counts as 0, so that a bad factor moves nothing.
float ClampFactor(float factor) {
    // The test is written as a negated "greater than" because every comparison with NaN is false;
    // "factor <= 0" would let NaN through. So -0.5 and NaN give 0, 0.25 stays 0.25 and 3 gives 1.
    if (!(factor > 0.0f)) return 0.0f;
    return factor < 1.0f ? factor : 1.0f;
}

// Moves the transform `factor` of the way from its global translation toward `target`, set in `space`.
void ApproachTranslation(Transform& transform, const Vector3& target, Space space, float factor) {
    // The factor is a share of the distance left, not a speed. In global space, from x = 10 toward
    // x = 20 with factor 0.25, one call gives 12.5 and the next 14.375: steps shrink, and the pace
    // depends on how often the script calls.
    const float f = ClampFactor(factor);
    const Vector3 current = transform.ComputeGlobalTranslation();
    transform.SetTranslation(current + (target - current) * f, space);
}

// Turns the transform `factor` of the way from its global rotation toward `target`, set in `space`.
void ApproachRotation(Transform& transform, const Quaternion& target, Space space, float factor) {
    // Slerp turns along the arc between the two rotations, so a factor of 0.5 toward a target 90
    // degrees away leaves 45 degrees in global space, and a second call leaves 22.5. Clamping
    // keeps it from turning past the target.
    transform.SetRotation(Quaternion::Slerp(transform.GetRotation(kGlobalSpace), target, ClampFactor(factor)), space);
}

// Converts `v` between two spaces; rotation and shear always, translation and scale as asked. The same space, or
// a space outside the three, leaves it unchanged.
void Convert(const Transform& transform, Vector3& v, u32 from, u32 to, bool withTranslation, bool withScale) {
    // The spaces are raw unsigned numbers from the script, so one upper bound each is enough to
    // reject bad ones. Past this line exactly six ordered pairs remain, and the chain below has
    // one branch for each; the order of the branches matters, as later ones rely on earlier ones
    // having taken their pair.
    if (from == to || from > kLocalSpace || to > kLocalSpace) return;
    const bool withRotation = true;
    const bool withShear = true;
    if (from == kGlobalSpace && to == kParentSpace) {
        transform.GlobalToParent(v, withTranslation, withRotation, withScale, withShear);
    } else if (from == kGlobalSpace) {
        // Only local space is left as the destination here, since global to parent was taken
        // above.
        transform.GlobalToLocal(v, withTranslation, withRotation, withScale, withShear);
    } else if (from == kParentSpace && to == kGlobalSpace) {
        // Parent space is the parent's own local space, so the parent's transform does the
        // conversion; using this object's would add its own translation and rotation. With no
        // parent, parent space is the same as global space and the vector is already right.
        if (const Transform* parent = GetParent(transform)) {
            parent->LocalToGlobal(v, withTranslation, withRotation, withScale, withShear);
        }
    } else if (from == kParentSpace) {
        transform.ParentToLocal(v, withTranslation, withRotation, withScale, withShear);
    } else if (to == kGlobalSpace) {
        // From here on the source can only be local space.
        transform.LocalToGlobal(v, withTranslation, withRotation, withScale, withShear);
    } else {
        transform.LocalToParent(v, withTranslation, withRotation, withScale, withShear);
    }
}

// transformVector and transformPoint: the vector of arguments 2 to 4 from the space of argument 5 to that of 6.
int TransformArgument(lua_State* state, bool asPoint) {
    // The vector is read before the handle is looked up, so that a bad handle gives the script its
    // own input back instead of zeros.
    Vector3 v = Rules::GetVector3(state, 2);
    if (const Transform* transform = GetTransform(state, 1)) {
        // One flag drives both translation and scale. For an unrotated, unscaled object without a
        // parent at (10, 0, 0), converting (1, 0, 0) from local to global gives (11, 0, 0) as a
        // point but still (1, 0, 0) as a vector.
        Convert(*transform, v, Rules::GetUnsignedInteger(state, 5), Rules::GetUnsignedInteger(state, 6), asPoint,
                asPoint);
    }
    return Rules::PushVector3(state, v);
}

// Sets the stored scale, which no space qualifies.
void SetScale(Transform& transform, const Vector3& scale) {
    // The field is written directly rather than through a Transform method, so the flags have to
    // be raised by hand along with it. Code here that changes the scale should go through this
    // function to keep the two together.
    transform.scale = scale;
    transform.flags |= Transform::kScaleSet | Transform::kDirty;
}

// Positions of the deprecated interpolations: two triples around an unused argument, then the space and factor.
const int kFirstValue = 2;
// The first triple takes arguments 2 to 4 and argument 5 is skipped, so the second triple takes 6
// to 8.
const int kSecondValue = 6;
const int kInterpolationSpace = 9;
const int kInterpolationFactor = 10;

}  // namespace

// ---------------------------------------------------------------------------
// Reading transforms

int AIScriptAPI_Object_getTranslation(lua_State* state) {
    const Transform* transform = GetTransform(state, 1);
    if (!transform) return Rules::PushNumbers(state, 0.0f, 3);
    return Rules::PushVector3(state, GetTranslation(*transform, Rules::GetSpace(state, 2)));
}

// Pushes the rotation as three numbers, the form setRotation reads back, not the yaw, pitch and
// roll that setRotationYPR takes.
int AIScriptAPI_Object_getRotation(lua_State* state) {
    const Transform* transform = GetTransform(state, 1);
    if (!transform) return Rules::PushNumbers(state, 0.0f, 3);
    return Rules::PushRotation(state, transform->GetRotation(Rules::GetSpace(state, 2)));
}

// Takes no space: the result is the object's own stored scale, without its parent's. A bad handle
// gives 1, 1, 1 rather than zeros, so multiplying by the result changes nothing.
int AIScriptAPI_Object_getScale(lua_State* state) {
    const Transform* transform = GetTransform(state, 1);
    return Rules::PushVector3(state, transform ? transform->scale : kUnitScale);
}

// The axis is normalized and then negated, so the length carries no scale. An object whose Z axis
// is (0, 0, 1) has the direction (0, 0, -1).
int AIScriptAPI_Object_getDirection(lua_State* state) {
    const Transform* transform = GetTransform(state, 1);
    if (!transform) return Rules::PushNumbers(state, 0.0f, 3);
    // The object faces along its −Z axis.
    return Rules::PushVector3(state, -transform->GetZAxis(Rules::GetSpace(state, 2)).GetNormalized());
}

// Unlike getDirection, the axis getters push the axis with whatever length the transform reports;
// a script that needs a unit vector has to normalize it.
int AIScriptAPI_Object_getXAxis(lua_State* state) {
    const Transform* transform = GetTransform(state, 1);
    if (!transform) return Rules::PushNumbers(state, 0.0f, 3);
    return Rules::PushVector3(state, transform->GetXAxis(Rules::GetSpace(state, 2)));
}

int AIScriptAPI_Object_getYAxis(lua_State* state) {
    const Transform* transform = GetTransform(state, 1);
    if (!transform) return Rules::PushNumbers(state, 0.0f, 3);
    return Rules::PushVector3(state, transform->GetYAxis(Rules::GetSpace(state, 2)));
}

// This axis points out of the object's back, opposite to what getDirection returns.
int AIScriptAPI_Object_getZAxis(lua_State* state) {
    const Transform* transform = GetTransform(state, 1);
    if (!transform) return Rules::PushNumbers(state, 0.0f, 3);
    return Rules::PushVector3(state, transform->GetZAxis(Rules::GetSpace(state, 2)));
}

// ---------------------------------------------------------------------------
// Translations

int AIScriptAPI_Object_resetTranslation(lua_State* state) {
    // In global space this puts the object at the world's origin, in parent space at its parent's
    // origin.
    if (Transform* transform = GetTransform(state, 1)) transform->SetTranslation(Vector3(), Rules::GetSpace(state, 2));
    return 0;
}

// Both handles must name an object; if either does not, nothing moves.
int AIScriptAPI_Object_matchTranslation(lua_State* state) {
    Transform* transform = GetTransform(state, 1);
    const Transform* other = GetTransform(state, 2);
    if (!transform || !other) return 0;
    const Space space = Rules::GetSpace(state, 3);
    // The value is read and written in the same space. In parent space this copies the offset from
    // the parent, so two objects under different parents generally end up at different places in
    // the world; global space makes them coincide.
    transform->SetTranslation(GetTranslation(*other, space), space);
    return 0;
}

// Arguments 2 to 4 are the position and 5 its space, a layout that the other setters taking one
// triple and a space share.
int AIScriptAPI_Object_setTranslation(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        transform->SetTranslation(Rules::GetVector3(state, 2), Rules::GetSpace(state, 5));
    }
    return 0;
}

// Adds to the position instead of replacing it: two calls with (1, 0, 0) in global space move the
// object by 2, while two equal setTranslation calls leave it where the first one did.
int AIScriptAPI_Object_translate(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        transform->Translate(Rules::GetVector3(state, 2), Rules::GetSpace(state, 5));
    }
    return 0;
}

// The factor comes last, after the space, and is held to 0..1 by the helper, so a large value
// lands on the target instead of overshooting.
int AIScriptAPI_Object_translateTo(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        ApproachTranslation(*transform, Rules::GetVector3(state, 2), Rules::GetSpace(state, 5),
                            Rules::GetNumber(state, 6));
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Rotations

int AIScriptAPI_Object_resetRotation(lua_State* state) {
    // The default quaternion stands for no rotation, so in parent space the object ends up aligned
    // with its parent.
    if (Transform* transform = GetTransform(state, 1)) transform->SetRotation(Quaternion(), Rules::GetSpace(state, 2));
    return 0;
}

// Follows the same rule as matchTranslation: in parent space the rotation relative to the parent
// is copied, and only global space makes both objects face the same way whatever their parents.
int AIScriptAPI_Object_matchRotation(lua_State* state) {
    Transform* transform = GetTransform(state, 1);
    const Transform* other = GetTransform(state, 2);
    if (!transform || !other) return 0;
    const Space space = Rules::GetSpace(state, 3);
    transform->SetRotation(other->GetRotation(space), space);
    return 0;
}

// Reads the triple with GetRotation, the counterpart of the PushRotation in getRotation.
int AIScriptAPI_Object_setRotation(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        transform->SetRotation(Rules::GetRotation(state, 2), Rules::GetSpace(state, 5));
    }
    return 0;
}

// Differs from setRotation only in how the triple is read: argument 2 is the yaw, 3 the pitch and
// 4 the roll. The two readings are not interchangeable, so a triple from getRotation does not
// belong here.
int AIScriptAPI_Object_setRotationYPR(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        transform->SetRotation(Rules::GetYawPitchRoll(state, 2), Rules::GetSpace(state, 5));
    }
    return 0;
}

// Turns the object further from where it is, so repeated calls add up, unlike setRotation. The
// order of successive turns matters, because rotations about different axes do not commute.
int AIScriptAPI_Object_rotate(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        transform->Rotate(Rules::GetRotation(state, 2), Rules::GetSpace(state, 5));
    }
    return 0;
}

int AIScriptAPI_Object_rotateYPR(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        transform->Rotate(Rules::GetYawPitchRoll(state, 2), Rules::GetSpace(state, 5));
    }
    return 0;
}

// The three numbers describe the rotation to reach, not a turn to add; the factor in argument 6
// says how much of the remaining way this call covers.
int AIScriptAPI_Object_rotateTo(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        ApproachRotation(*transform, Rules::GetRotation(state, 2), Rules::GetSpace(state, 5),
                         Rules::GetNumber(state, 6));
    }
    return 0;
}

// Shares ApproachRotation with rotateTo, so the factor acts the same and only the reading of the
// triple differs.
int AIScriptAPI_Object_rotateToYPR(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        ApproachRotation(*transform, Rules::GetYawPitchRoll(state, 2), Rules::GetSpace(state, 5),
                         Rules::GetNumber(state, 6));
    }
    return 0;
}

// Takes two triples, the pivot in arguments 2 to 4 and the rotation in 5 to 7, which pushes the
// space to argument 8. That one space is passed along for both.
int AIScriptAPI_Object_rotateAround(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        transform->RotateAround(Rules::GetVector3(state, 2), Rules::GetRotation(state, 5), Rules::GetSpace(state, 8));
    }
    return 0;
}

// Arguments 1 to 8 have the same positions as in rotateAround, which is why the Lua state can be
// passed on untouched.
int AIScriptAPI_Object_rotateAroundTo(lua_State* state) {
    // The factor of argument 9 was never applied: the whole rotation is.
    return AIScriptAPI_Object_rotateAround(state);
}

int AIScriptAPI_Object_lookAt(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        // Scripts give the space before the factor, but Target takes the factor first, hence
        // argument 6 is read ahead of argument 5. The factor goes to Target as it is, without
        // ClampFactor.
        transform->Target(Rules::GetVector3(state, 2), kUp, Rules::GetNumber(state, 6), Rules::GetSpace(state, 5));
    }
    return 0;
}

// The script's own up vector fills arguments 5 to 7, so the space and factor sit at 8 and 9 here,
// three places later than in lookAt.
int AIScriptAPI_Object_lookAtWithUp(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        transform->Target(Rules::GetVector3(state, 2), Rules::GetVector3(state, 5), Rules::GetNumber(state, 9),
                          Rules::GetSpace(state, 8));
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Scale and conversions

int AIScriptAPI_Object_setUniformScale(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) {
        // The one number goes to all three axes, so setUniformScale(h, 2) equals setScale(h, 2, 2,
        // 2).
        const float scale = Rules::GetNumber(state, 2);
        SetScale(*transform, Vector3(scale, scale, scale));
    }
    return 0;
}

// Replaces the stored scale rather than multiplying it: calling it twice with 2, 2, 2 leaves the
// scale at 2, not 4.
int AIScriptAPI_Object_setScale(lua_State* state) {
    if (Transform* transform = GetTransform(state, 1)) SetScale(*transform, Rules::GetVector3(state, 2));
    return 0;
}

// Treats the arguments as a direction or offset, which has no position, so only rotation and shear
// act on it.
int AIScriptAPI_Object_transformVector(lua_State* state) { return TransformArgument(state, false); }

// Treats the arguments as a position, so translation and scale act on it too.
int AIScriptAPI_Object_transformPoint(lua_State* state) { return TransformArgument(state, true); }

// ---------------------------------------------------------------------------
// Deprecated interpolations

int AIScriptAPI_Object_interpolateTranslation(lua_State* state) {
    // Unlike translateTo, the object's current position plays no part: the result depends on the
    // arguments alone. From (0, 0, 0) to (10, 0, 0) with factor 0.25 it is set to (2.5, 0, 0),
    // however often the call is repeated.
    Transform* transform = GetTransform(state, 1);
    if (!transform) return 0;
    const Vector3 first = Rules::GetVector3(state, kFirstValue);
    const Vector3 second = Rules::GetVector3(state, kSecondValue);
    const float factor = ClampFactor(Rules::GetNumber(state, kInterpolationFactor));
    transform->SetTranslation(first + (second - first) * factor, Rules::GetSpace(state, kInterpolationSpace));
    return 0;
}

// Blends between two given rotations in the same manner, ignoring the object's present one. Both
// triples are read in the form setRotation uses, not as yaw, pitch and roll.
int AIScriptAPI_Object_interpolateRotation(lua_State* state) {
    Transform* transform = GetTransform(state, 1);
    if (!transform) return 0;
    const Quaternion first = Rules::GetRotation(state, kFirstValue);
    const Quaternion second = Rules::GetRotation(state, kSecondValue);
    const float factor = ClampFactor(Rules::GetNumber(state, kInterpolationFactor));
    transform->SetRotation(Quaternion::Slerp(first, second, factor), Rules::GetSpace(state, kInterpolationSpace));
    return 0;
}

// ---------------------------------------------------------------------------
// Records

const ScriptAPIFunctionDesc AIScriptAPI_Object::aTheFunctions[] = {
    {"getHashCode", AIScriptAPI_Object_getHashCode, "nHashCode", "hObject", "Call this function to get the hashcode of the object.", 0},
    {"isEqualTo", AIScriptAPI_Object_isEqualTo, "bYes", "hObject, hOtherObject", "Call this function to know if both object handles are referencing the same object. Use this function instead of the '==', '~=' operators (handles comparaison is not currently supported).", 0},
    {"isKindOf", AIScriptAPI_Object_isKindOf, "bYes", "hObject, kType", "Call this function to know if the object is of the specified type. An object can have many types, for example be a camera and a light at the same time.", 0},
    {"hasController", AIScriptAPI_Object_hasController, "bYes", "hObject, kControllerType", "Call this function to know if the object has a controller of the specified type. An object can have many controllers, for example an AI controller and a dynamics controller at the same time.", 0},
    {"getScene", AIScriptAPI_Object_getScene, "hScene", "hObject", "Call this function to get a handle on the scene in which the object is. This function returns nil if the object is not in a scene.", 0},
    {"getParent", AIScriptAPI_Object_getParent, "hObject", "hObject", "Call this function to get a handle on the object parent object. This function returns nil if the object has no parent object.", 0},
    {"setParent", AIScriptAPI_Object_setParent, "", "hObject, hParent, bKeepGlobalTransform", "Call this function to assign a new parent (or nil) to the object.", 0},
    {"getModelName", AIScriptAPI_Object_getModelName, "sName", "hObject", "", 0},
    {"enableDistanceClipping", AIScriptAPI_Object_enableDistanceClipping, "", "hObject, bEnable", "", 0},
    {"setDistanceClippingThresholds", AIScriptAPI_Object_setDistanceClippingThresholds, "", "hObject, nInDistance, nOutDistance", "", 0},
    {"setDistanceClippingFadeTime", AIScriptAPI_Object_setDistanceClippingFadeTime, "", "hObject, nTime", "", 0},
    {"sendEvent", AIScriptAPI_Object_sendEvent, "", "hObject, sAIModelName, sEventName, ...", "", 0},
    {"postEvent", AIScriptAPI_Object_postEvent, "", "hObject, nDelay, sAIModelName, sEventName, ...", "", 0},
    {"getTranslation", AIScriptAPI_Object_getTranslation, "x, y, z", "hObject, kSpace", "", 0},
    {"getRotation", AIScriptAPI_Object_getRotation, "x, y, z", "hObject, kSpace", "", 0},
    {"getScale", AIScriptAPI_Object_getScale, "x, y, z", "hObject", "", 0},
    {"getDirection", AIScriptAPI_Object_getDirection, "x, y, z", "hObject, kSpace", "", 0},
    {"getXAxis", AIScriptAPI_Object_getXAxis, "x, y, z", "hObject, kSpace", "", 0},
    {"getYAxis", AIScriptAPI_Object_getYAxis, "x, y, z", "hObject, kSpace", "", 0},
    {"getZAxis", AIScriptAPI_Object_getZAxis, "x, y, z", "hObject, kSpace", "", 0},
    {"resetTranslation", AIScriptAPI_Object_resetTranslation, "", "hObject, kSpace", "", 0},
    {"matchTranslation", AIScriptAPI_Object_matchTranslation, "", "hObject, hOtherObject, kSpace", "", 0},
    {"setTranslation", AIScriptAPI_Object_setTranslation, "", "hObject, nTx, nTy, nTz, kSpace", "", 0},
    {"translate", AIScriptAPI_Object_translate, "", "hObject, nTx, nTy, nTz, kSpace", "", 0},
    {"translateTo", AIScriptAPI_Object_translateTo, "", "hObject, nTx, nTy, nTz, kSpace, nFactor", "", 0},
    {"resetRotation", AIScriptAPI_Object_resetRotation, "", "hObject, kSpace", "", 0},
    {"matchRotation", AIScriptAPI_Object_matchRotation, "", "hObject, hOtherObject, kSpace", "", 0},
    {"setRotation", AIScriptAPI_Object_setRotation, "", "hObject, nRx, nRy, nRz, kSpace", "", 0},
    {"setRotationYPR", AIScriptAPI_Object_setRotationYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace", "", 0},
    {"rotate", AIScriptAPI_Object_rotate, "", "hObject, nRx, nRy, nRz, kSpace", "", 0},
    {"rotateYPR", AIScriptAPI_Object_rotateYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace", "", 0},
    {"rotateTo", AIScriptAPI_Object_rotateTo, "", "hObject, nRx, nRy, nRz, kSpace, nFactor", "", 0},
    {"rotateToYPR", AIScriptAPI_Object_rotateToYPR, "", "hObject, nYaw, nPitch, nRoll, kSpace, nFactor", "", 0},
    {"rotateAround", AIScriptAPI_Object_rotateAround, "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace", "", 0},
    {"rotateAroundTo", AIScriptAPI_Object_rotateAroundTo, "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace, nFactor", "", 1},
    {"lookAt", AIScriptAPI_Object_lookAt, "", "hObject, nPx, nPy, nPz, kSpace, nFactor", "", 0},
    {"lookAtWithUp", AIScriptAPI_Object_lookAtWithUp, "", "hObject, nPx, nPy, nPz, nUx, nUy, nUz, kSpace, nFactor", "", 0},
    {"setUniformScale", AIScriptAPI_Object_setUniformScale, "", "hObject, nScale", "", 0},
    {"setScale", AIScriptAPI_Object_setScale, "", "hObject, nSx, nSy, nSz", "", 0},
    {"isActive", AIScriptAPI_Object_isActive, "bActive", "hObject", "", 0},
    {"setVisible", AIScriptAPI_Object_setVisible, "", "hObject, bVisible", "", 0},
    {"isVisible", AIScriptAPI_Object_isVisible, "bVisible", "hObject", "", 0},
    {"getDistanceToObject", AIScriptAPI_Object_getDistanceToObject, "nDistance", "hObject, hOtherObject", "", 0},
    {"getBoundingSphereRadius", AIScriptAPI_Object_getBoundingSphereRadius, "nRadius", "hObject", "", 0},
    {"getBoundingSphereCenter", AIScriptAPI_Object_getBoundingSphereCenter, "x, y, z", "hObject", "", 0},
    {"getBoundingBoxMin", AIScriptAPI_Object_getBoundingBoxMin, "x, y, z", "hObject", "", 0},
    {"getBoundingBoxMax", AIScriptAPI_Object_getBoundingBoxMax, "x, y, z", "hObject", "", 0},
    {"addAIModel", AIScriptAPI_Object_addAIModel, "bOK", "hObject, sAIModel", "", 0},
    {"removeAIModel", AIScriptAPI_Object_removeAIModel, "", "hObject, sAIModel", "", 0},
    {"getAIModelCount", AIScriptAPI_Object_getAIModelCount, "nCount", "hObject", "", 0},
    {"getAIModelNameAt", AIScriptAPI_Object_getAIModelNameAt, "sName", "hObject, nIndex", "", 0},
    {"hasAIModel", AIScriptAPI_Object_hasAIModel, "bYes", "hObject, sAIModel", "", 0},
    {"getAIVariable", AIScriptAPI_Object_getAIVariable, "vValue", "hObject, sAIModel, sVariable", "", 0},
    {"transformVector", AIScriptAPI_Object_transformVector, "x, y, z", "hObject, nVx, nVy, nVz, kSrcSpace, kDstSpace", "", 0},
    {"transformPoint", AIScriptAPI_Object_transformPoint, "x, y, z", "hObject, nPx, nPy, nPz, kSrcSpace, kDstSpace", "", 0},
    {"interpolateTranslation", AIScriptAPI_Object_interpolateTranslation, "", "", "Deprecated : do not use", 1},
    {"interpolateRotation", AIScriptAPI_Object_interpolateRotation, "", "", "Deprecated : do not use", 1},
    {},
};

namespace {

// A number constant record.
constexpr ScriptAPIConstantDesc Number(const char* name, float value, u32 flag = 0) {
    // The value travels as a float, which holds any power of two in the range of a u32 exactly, so
    // single-bit type values survive. A mask whose set bits span more than 24 places would be
    // rounded.
    return ScriptAPIConstantDesc{name, ScriptAPIConstantDesc::kTypeNumber, {value}, flag};
}

}  // namespace

// The space and object type values other than kTypeDummy come from the engine's own enumerations,
// so the numbers scripts pass back match the ones compared in C++. The controller types are plain
// numbers from 0 to 5 instead, so code that takes one has to map it by these same numbers. The
// array size is kConstantsCount + 1, which ties the number of rows to the header.
const ScriptAPIConstantDesc AIScriptAPI_Object::aTheConstants[] = {
    Number("kGlobalSpace", kGlobalSpace),
    Number("kParentSpace", kParentSpace),
    Number("kLocalSpace", kLocalSpace),
    Number("kTypeDummy", 0),
    Number("kTypeCamera", Object::kTypeCamera),
    Number("kTypeGroup", Object::kTypeGroup),
    Number("kTypeLight", Object::kTypeLight),
    Number("kTypeSfx", Object::kTypeSfx),
    Number("kTypeShape", Object::kTypeShape),
    Number("kTypeSensor", Object::kTypeSensor),
    Number("kTypeOccluder", Object::kTypeOccluder, 1),
    Number("kTypeCollider", Object::kTypeCollider),
    Number("kTypeReflector", Object::kTypeReflector),
    Number("kTypeProjector", Object::kTypeProjector),
    Number("kControllerTypeAny", 0),
    Number("kControllerTypeAI", 1),
    Number("kControllerTypeAnimation", 2),
    Number("kControllerTypeDynamics", 3),
    Number("kControllerTypeNavigation", 4),
    Number("kControllerTypeSound", 5),
    {},
};
AIScriptAPI_Object oAIScriptAPI_Object;

}  // namespace EngineCore
}  // namespace Veltane
