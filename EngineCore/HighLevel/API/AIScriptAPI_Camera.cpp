/*
 * Lets scripts read and change a camera object's settings, project points to and from its view,
 * and test points and spheres against its frustum. Each function finds the camera from its first
 * argument through GetCamera and still answers when there is none. Plain float settings share
 * PushValue and StoreValue, which reach the field through a member pointer; a setter only stores
 * and leaves the matrices alone. The projection and frustum functions therefore call
 * EnsureCameraIsUpToDate before they use the camera's matrices or frustum, and projection also
 * allows for the viewport's rotation.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Camera.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;
// Points to a float member of the camera block, so that one getter helper and one setter helper
// can serve all the plain float settings.
typedef float ObjectCameraAttributes::*CameraValue;

// Scripts give and receive the field of view in degrees while the camera block holds radians;
// these two factors convert each way.
const float kDegreesToRadians = 0.017453292f;
const float kRadiansToDegrees = 57.29578f;
// A viewport narrower than this fraction of its target gives no usable ratio: the last matrices stay.
const float kMinViewportWidth = 0.001f;
// Viewport rotations, in degrees.
const s16 kQuarterTurn = 90;
const s16 kHalfTurn = 180;

// Returns the camera block of the object the first argument names, or null.
ObjectCameraAttributes* GetCamera(lua_State* state) {
    // The same kind is used to find the object and to fetch its attributes, which is what makes
    // the downcast valid. Callers must test the result for null before using it.
    Object* object = Rules::GetObjectOfKind(state, 1, Object::kTypeCamera);
    return object ? static_cast<ObjectCameraAttributes*>(object->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// Returns the graphics device's viewport rotation in degrees, 0 without a device.
s16 GetViewportRotation() {
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    return device ? device->oInputDatas.iViewportRotation : 0;
}

// Recomputes the camera's matrices for the screen it draws to: ratio 1 for a render map, else that of the device's
// render target's viewport. Without a target, or with one of no size, the last matrices stay.
void EnsureCameraIsUpToDate(ObjectCameraAttributes& camera) {
    // The rotation goes into ComputeMatrices on both paths, with a render map or without, so it is
    // read before they part.
    const s16 rotation = GetViewportRotation();
    if (camera.GetRenderMap()) {
        camera.ComputeMatrices(1.0f, rotation);
        return;
    }
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    GFXRenderTarget* target = nullptr;
    // The target is tested as well as the return value, so a call that succeeds but leaves the
    // pointer null also keeps the last matrices.
    if (!device || !device->GetRenderTarget(&target) || !target) return;
    // The width test is a negated >= rather than a <, so that a NaN width also returns here.
    // Together these checks keep the division below from a zero width.
    if (target->GetWidth() == 0 || target->GetHeight() == 0 || !(target->afViewport[2] >= kMinViewportWidth)) return;
    // The viewport's size is stored as fractions of the target, so it is multiplied by the
    // target's size to get pixels.
    const float width = target->afViewport[2] * static_cast<float>(target->GetWidth());
    const float height = target->afViewport[3] * static_cast<float>(target->GetHeight());
    // The ratio is height over width, the inverse of what the application package gives scripts. A
    // full viewport on a 1280 by 720 target gives 720 / 1280 = 0.5625; one covering only half the
    // width gives 720 / 640 = 1.125.
    camera.ComputeMatrices(height / width, rotation);
}

// Turns projected x and y by the viewport rotation; `back` undoes the turn.
void TurnForViewport(Vector3& p, s16 rotation, bool back) {
    // Both inputs are copied first because p.x is overwritten before p.y is worked out from the
    // old x.
    const float x = p.x;
    const float y = p.y;
    // A half turn is its own inverse, so `back` plays no part in it. Rotations other than 180, 90
    // and -90 leave the point as it is, and z is not touched in any case.
    if (rotation == kHalfTurn) {
        p.x = -x;
        p.y = -y;
    } else if (rotation == kQuarterTurn) {
        // With a rotation of 90, (0.5, 0.2) becomes (-0.2, 0.5); turning that back gives (0.5,
        // 0.2) again. The -90 case below uses the same two formulas with their roles exchanged.
        p.x = back ? y : -y;
        p.y = back ? -x : x;
    } else if (rotation == -kQuarterTurn) {
        p.x = back ? -y : y;
        p.y = back ? x : -x;
    }
}

// Pushes a value of the camera, `failure` without one.
int PushValue(lua_State* state, CameraValue value, float failure = 0.0f) {
    // The failure value lets a getter answer a number even without a camera, so scripts get one
    // result either way.
    const ObjectCameraAttributes* camera = GetCamera(state);
    Rules::PushNumber(state, camera ? camera->*value : failure);
    return 1;
}

// Stores the second argument, passed through `filter`, as a value of the camera.
int StoreValue(lua_State* state, CameraValue value, float (*filter)(float)) {
    // The filter runs before the store, so the field receives only the filtered value and a later
    // getter returns that, not what the script passed. Without a camera the second argument is not
    // even read.
    if (ObjectCameraAttributes* camera = GetCamera(state)) camera->*value = filter(Rules::GetNumber(state, 2));
    return 0;
}

// Fills StoreValue's filter parameter for settings that have no limits here.
float AsGiven(float value) { return value; }

// Held to 0 to 1; written so that NaN, which fails every comparison, gives 0.
float UnitRange(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// 0 for a value not above 0; NaN, which is neither, is kept.
float NotNegative(float value) { return value <= 0.0f ? 0.0f : value; }

}  // namespace

int AIScriptAPI_Camera_setFieldOfView(lua_State* state) {
    // Converts by hand instead of using StoreValue, whose filters do not change units: 60 degrees
    // is stored as about 1.0472 radians.
    if (ObjectCameraAttributes* camera = GetCamera(state))
        camera->fFieldOfView = Rules::GetNumber(state, 2) * kDegreesToRadians;
    return 0;
}

int AIScriptAPI_Camera_getFieldOfView(lua_State* state) {
    const ObjectCameraAttributes* camera = GetCamera(state);
    Rules::PushNumber(state, camera ? camera->fFieldOfView * kRadiansToDegrees : 0.0f);
    return 1;
}

// The minimum and maximum view distances are stored independently and unfiltered; setting one does
// not adjust the other.
int AIScriptAPI_Camera_setMinViewDistance(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fNearDistance, AsGiven);
}
int AIScriptAPI_Camera_getMinViewDistance(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fNearDistance);
}
int AIScriptAPI_Camera_setMaxViewDistance(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fFarDistance, AsGiven);
}
int AIScriptAPI_Camera_getMaxViewDistance(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fFarDistance);
}

int AIScriptAPI_Camera_projectPoint(lua_State* state) {
    ObjectCameraAttributes* camera = GetCamera(state);
    // Answers three zeros, so a script that assigns x, y and z gets numbers with or without a
    // camera.
    if (!camera) return Rules::PushNumbers(state, 0.0f, 3);
    // Has to come before the matrix is read: the setters do not recompute it, and the render
    // target's size or rotation may have changed since the last time.
    EnsureCameraIsUpToDate(*camera);
    Vector3 p = camera->oViewProjectionMatrix.TransformVector44(Rules::GetVector3(state, 2));
    // The turn applies to projected coordinates, so it follows the matrix. unprojectPoint takes
    // the two steps in the opposite order.
    TurnForViewport(p, GetViewportRotation(), false);
    return Rules::PushVector3(state, p);
}

int AIScriptAPI_Camera_unprojectPoint(lua_State* state) {
    ObjectCameraAttributes* camera = GetCamera(state);
    if (!camera) return Rules::PushNumbers(state, 0.0f, 3);
    EnsureCameraIsUpToDate(*camera);
    Vector3 p = Rules::GetVector3(state, 2);
    // Undoes the turn first, because the inverse matrix expects the point as it was before
    // projectPoint turned it. Swapping the steps would break the round trip whenever the viewport
    // is rotated.
    TurnForViewport(p, GetViewportRotation(), true);
    return Rules::PushVector3(state, camera->oInverseViewProjectionMatrix.TransformVector44(p));
}

int AIScriptAPI_Camera_isPointInFrustum(lua_State* state) {
    ObjectCameraAttributes* camera = GetCamera(state);
    // Matters only without a camera, where it gives false; with one, the frustum test below
    // overwrites it.
    bool inside = camera != nullptr;
    if (camera) {
        EnsureCameraIsUpToDate(*camera);
        const Vector3 p = Rules::GetVector3(state, 2);
        inside = camera->GetFrustum().Contains(p);
    }
    Rules::PushBoolean(state, inside);
    return 1;
}

int AIScriptAPI_Camera_isSphereInFrustum(lua_State* state) {
    ObjectCameraAttributes* camera = GetCamera(state);
    bool inside = false;
    if (camera) {
        EnsureCameraIsUpToDate(*camera);
        // The centre takes arguments 2 to 4, which leaves the radius as argument 5.
        inside = camera->GetFrustum().IntersectFast(Sphere(Rules::GetVector3(state, 2), Rules::GetNumber(state, 5)));
    }
    Rules::PushBoolean(state, inside);
    return 1;
}

int AIScriptAPI_Camera_setAspectRatioScale(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fAspectRatioScale, AsGiven);
}
// Answers 1 without a camera, unlike the other getters, which answer 0.
int AIScriptAPI_Camera_getAspectRatioScale(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fAspectRatioScale, 1.0f);
}
// Held to 0 to 1 on the way in: after a script sets 1.5 the getter returns 1, and after -0.2 it
// returns 0. The velocity and depth blur factors follow the same rule.
int AIScriptAPI_Camera_setMotionBlurFactor(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fMotionBlurFactor, UnitRange);
}
int AIScriptAPI_Camera_getMotionBlurFactor(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fMotionBlurFactor);
}
int AIScriptAPI_Camera_setVelocityBlurFactor(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fVelocityBlurFactor, UnitRange);
}
int AIScriptAPI_Camera_getVelocityBlurFactor(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fVelocityBlurFactor);
}
int AIScriptAPI_Camera_setDepthBlurFactor(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fDepthBlurFactor, UnitRange);
}
int AIScriptAPI_Camera_getDepthBlurFactor(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fDepthBlurFactor);
}
// A negative distance is stored as 0, and there is no upper limit. The two ends of the focus range
// are filtered separately and not compared with each other.
int AIScriptAPI_Camera_setDepthBlurFocusRangeMin(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fDepthBlurFocusRangeMin, NotNegative);
}
int AIScriptAPI_Camera_getDepthBlurFocusRangeMin(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fDepthBlurFocusRangeMin);
}
int AIScriptAPI_Camera_setDepthBlurFocusRangeMax(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fDepthBlurFocusRangeMax, NotNegative);
}
int AIScriptAPI_Camera_getDepthBlurFocusRangeMax(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fDepthBlurFocusRangeMax);
}
int AIScriptAPI_Camera_setDistortionFactor(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fDistortionFactor, UnitRange);
}
int AIScriptAPI_Camera_getDistortionFactor(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fDistortionFactor);
}
int AIScriptAPI_Camera_setDistortionAmplitude(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fDistortionAmplitude, UnitRange);
}
int AIScriptAPI_Camera_getDistortionAmplitude(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fDistortionAmplitude);
}
// Frequency and tiling are stored as given, whereas the distortion factor and amplitude are held
// to 0 to 1.
int AIScriptAPI_Camera_setDistortionFrequency(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fDistortionFrequency, AsGiven);
}
int AIScriptAPI_Camera_getDistortionFrequency(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fDistortionFrequency);
}
int AIScriptAPI_Camera_setDistortionTiling(lua_State* state) {
    return StoreValue(state, &ObjectCameraAttributes::fDistortionTiling, AsGiven);
}
int AIScriptAPI_Camera_getDistortionTiling(lua_State* state) {
    return PushValue(state, &ObjectCameraAttributes::fDistortionTiling);
}

// Builds the Lua name and the C++ function name from one token, so the two cannot drift apart:
// setFieldOfView yields "setFieldOfView" and AIScriptAPI_Camera_setFieldOfView. A new function has
// to follow that naming to be listed here.
#define CAMERA_RECORD(name, returns, arguments) {#name, AIScriptAPI_Camera_##name, returns, arguments, "", 0}
// The empty record at the end closes the table, so new records go before it.
const ScriptAPIFunctionDesc AIScriptAPI_Camera::aTheFunctions[] = {
    CAMERA_RECORD(setFieldOfView, "", "hObject, nAngle"),
    CAMERA_RECORD(getFieldOfView, "nAngle", "hObject"),
    CAMERA_RECORD(setMinViewDistance, "", "hObject, nDistance"),
    CAMERA_RECORD(getMinViewDistance, "nDistance", "hObject"),
    CAMERA_RECORD(setMaxViewDistance, "", "hObject, nDistance"),
    CAMERA_RECORD(getMaxViewDistance, "nDistance", "hObject"),
    CAMERA_RECORD(projectPoint, "x, y, z", "hObject, x, y, z"),
    CAMERA_RECORD(unprojectPoint, "x, y, z", "hObject, x, y, z"),
    CAMERA_RECORD(isPointInFrustum, "bInFrustum", "hObject, x, y, z"),
    CAMERA_RECORD(isSphereInFrustum, "bInFrustum", "hObject, x, y, z, nRadius"),
    CAMERA_RECORD(setAspectRatioScale, "", "hObject, nValue"),
    CAMERA_RECORD(getAspectRatioScale, "nValue", "hObject"),
    CAMERA_RECORD(setMotionBlurFactor, "", "hObject, nValue"),
    CAMERA_RECORD(getMotionBlurFactor, "nValue", "hObject"),
    CAMERA_RECORD(setVelocityBlurFactor, "", "hObject, nValue"),
    CAMERA_RECORD(getVelocityBlurFactor, "nValue", "hObject"),
    CAMERA_RECORD(setDepthBlurFactor, "", "hObject, nValue"),
    CAMERA_RECORD(getDepthBlurFactor, "nValue", "hObject"),
    CAMERA_RECORD(setDepthBlurFocusRangeMin, "", "hObject, nValue"),
    CAMERA_RECORD(getDepthBlurFocusRangeMin, "nValue", "hObject"),
    CAMERA_RECORD(setDepthBlurFocusRangeMax, "", "hObject, nValue"),
    CAMERA_RECORD(getDepthBlurFocusRangeMax, "nValue", "hObject"),
    CAMERA_RECORD(setDistortionFactor, "", "hObject, nValue"),
    CAMERA_RECORD(getDistortionFactor, "nValue", "hObject"),
    CAMERA_RECORD(setDistortionAmplitude, "", "hObject, nValue"),
    CAMERA_RECORD(getDistortionAmplitude, "nValue", "hObject"),
    CAMERA_RECORD(setDistortionFrequency, "", "hObject, nValue"),
    CAMERA_RECORD(getDistortionFrequency, "nValue", "hObject"),
    CAMERA_RECORD(setDistortionTiling, "", "hObject, nValue"),
    CAMERA_RECORD(getDistortionTiling, "nValue", "hObject"),
    {}};
#undef CAMERA_RECORD
// The camera package offers scripts no constants, so its table holds just the closing record.
const ScriptAPIConstantDesc AIScriptAPI_Camera::aTheConstants[] = {{}};
AIScriptAPI_Camera oAIScriptAPI_Camera;

}  // namespace EngineCore
}  // namespace Veltane
