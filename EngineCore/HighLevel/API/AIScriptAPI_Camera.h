#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "camera" script package, opened as a global table in every game's Lua state: scripts set a camera's view
// (field of view, distances, aspect ratio scale) and its blur and distortion effects, project and unproject points
// through it and test points and spheres against its frustum.
class AIScriptAPI_Camera : public ScriptAPIStaticPackage<AIScriptAPI_Camera> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "camera";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 30;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Camera oAIScriptAPI_Camera;

// camera.setFieldOfView(hObject, nAngle): degrees, stored in radians without a clamp.
int AIScriptAPI_Camera_setFieldOfView(lua_State* state);
// camera.getFieldOfView(hObject): nAngle in degrees, 0 on failure.
int AIScriptAPI_Camera_getFieldOfView(lua_State* state);
// camera.setMinViewDistance(hObject, nDistance): stored as given.
int AIScriptAPI_Camera_setMinViewDistance(lua_State* state);
// camera.getMinViewDistance(hObject): nDistance, 0 on failure.
int AIScriptAPI_Camera_getMinViewDistance(lua_State* state);
// camera.setMaxViewDistance(hObject, nDistance): stored as given.
int AIScriptAPI_Camera_setMaxViewDistance(lua_State* state);
// camera.getMaxViewDistance(hObject): nDistance, 0 on failure.
int AIScriptAPI_Camera_getMaxViewDistance(lua_State* state);
// camera.projectPoint(hObject, x, y, z): x, y, z projected and turned for the viewport, zeros on failure.
int AIScriptAPI_Camera_projectPoint(lua_State* state);
// camera.unprojectPoint(hObject, x, y, z): the global point, zeros on failure.
int AIScriptAPI_Camera_unprojectPoint(lua_State* state);
// camera.isPointInFrustum(hObject, x, y, z): bInFrustum, a point on a plane counting as inside.
int AIScriptAPI_Camera_isPointInFrustum(lua_State* state);
// camera.isSphereInFrustum(hObject, x, y, z, nRadius): bInFrustum, a sphere touching from outside is out.
int AIScriptAPI_Camera_isSphereInFrustum(lua_State* state);
// camera.setAspectRatioScale(hObject, nValue): stored as given.
int AIScriptAPI_Camera_setAspectRatioScale(lua_State* state);
// camera.getAspectRatioScale(hObject): nValue, 1 on failure.
int AIScriptAPI_Camera_getAspectRatioScale(lua_State* state);
// camera.setMotionBlurFactor(hObject, nValue): held to 0 to 1, NaN giving 0.
int AIScriptAPI_Camera_setMotionBlurFactor(lua_State* state);
// camera.getMotionBlurFactor(hObject): nValue, 0 on failure.
int AIScriptAPI_Camera_getMotionBlurFactor(lua_State* state);
// camera.setVelocityBlurFactor(hObject, nValue): held to 0 to 1, NaN giving 0.
int AIScriptAPI_Camera_setVelocityBlurFactor(lua_State* state);
// camera.getVelocityBlurFactor(hObject): nValue, 0 on failure.
int AIScriptAPI_Camera_getVelocityBlurFactor(lua_State* state);
// camera.setDepthBlurFactor(hObject, nValue): held to 0 to 1, NaN giving 0.
int AIScriptAPI_Camera_setDepthBlurFactor(lua_State* state);
// camera.getDepthBlurFactor(hObject): nValue, 0 on failure.
int AIScriptAPI_Camera_getDepthBlurFactor(lua_State* state);
// camera.setDepthBlurFocusRangeMin(hObject, nValue): 0 for a value not above 0; NaN is kept.
int AIScriptAPI_Camera_setDepthBlurFocusRangeMin(lua_State* state);
// camera.getDepthBlurFocusRangeMin(hObject): nValue, 0 on failure.
int AIScriptAPI_Camera_getDepthBlurFocusRangeMin(lua_State* state);
// camera.setDepthBlurFocusRangeMax(hObject, nValue): 0 for a value not above 0; NaN is kept.
int AIScriptAPI_Camera_setDepthBlurFocusRangeMax(lua_State* state);
// camera.getDepthBlurFocusRangeMax(hObject): nValue, 0 on failure.
int AIScriptAPI_Camera_getDepthBlurFocusRangeMax(lua_State* state);
// camera.setDistortionFactor(hObject, nValue): held to 0 to 1, NaN giving 0.
int AIScriptAPI_Camera_setDistortionFactor(lua_State* state);
// camera.getDistortionFactor(hObject): nValue, 0 on failure.
int AIScriptAPI_Camera_getDistortionFactor(lua_State* state);
// camera.setDistortionAmplitude(hObject, nValue): held to 0 to 1, NaN giving 0.
int AIScriptAPI_Camera_setDistortionAmplitude(lua_State* state);
// camera.getDistortionAmplitude(hObject): nValue, 0 on failure.
int AIScriptAPI_Camera_getDistortionAmplitude(lua_State* state);
// camera.setDistortionFrequency(hObject, nValue): stored as given.
int AIScriptAPI_Camera_setDistortionFrequency(lua_State* state);
// camera.getDistortionFrequency(hObject): nValue, 0 on failure.
int AIScriptAPI_Camera_getDistortionFrequency(lua_State* state);
// camera.setDistortionTiling(hObject, nValue): stored as given.
int AIScriptAPI_Camera_setDistortionTiling(lua_State* state);
// camera.getDistortionTiling(hObject): nValue, 0 on failure.
int AIScriptAPI_Camera_getDistortionTiling(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
