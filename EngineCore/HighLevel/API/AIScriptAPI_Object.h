#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "object" script package: scripts read and change the transforms of scene objects in global, parent and
// local space, walk and change their hierarchy, read their kind, visibility and bounds, drive their AI models
// and send them events, and name the spaces, kinds and controllers through its constants. Object handles that name
// nothing, or name something other than an object, give every function its failure values.
class AIScriptAPI_Object : public ScriptAPIStaticPackage<AIScriptAPI_Object> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "object";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 57;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 20;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Object oAIScriptAPI_Object;

// The script functions, one per record, as Lua calls them: each returns the number of results it pushed. The
// transform functions are in AIScriptAPI_Object.cpp, identity, hierarchy, visibility and bounds in
// AIScriptAPI_Object_Identity.cpp, AI models, events and variables in AIScriptAPI_Object_AI.cpp.
// getHashCode(hObject): nHashCode.
int AIScriptAPI_Object_getHashCode(lua_State* state);
// isEqualTo(hObject, hOtherObject): bYes.
int AIScriptAPI_Object_isEqualTo(lua_State* state);
// isKindOf(hObject, kType): bYes.
int AIScriptAPI_Object_isKindOf(lua_State* state);
// hasController(hObject, kControllerType): bYes.
int AIScriptAPI_Object_hasController(lua_State* state);
// getScene(hObject): hScene.
int AIScriptAPI_Object_getScene(lua_State* state);
// getParent(hObject): hObject.
int AIScriptAPI_Object_getParent(lua_State* state);
// setParent(hObject, hParent, bKeepGlobalTransform).
int AIScriptAPI_Object_setParent(lua_State* state);
// getModelName(hObject): sName.
int AIScriptAPI_Object_getModelName(lua_State* state);
// enableDistanceClipping(hObject, bEnable).
int AIScriptAPI_Object_enableDistanceClipping(lua_State* state);
// setDistanceClippingThresholds(hObject, nInDistance, nOutDistance).
int AIScriptAPI_Object_setDistanceClippingThresholds(lua_State* state);
// setDistanceClippingFadeTime(hObject, nTime).
int AIScriptAPI_Object_setDistanceClippingFadeTime(lua_State* state);
// sendEvent(hObject, sAIModelName, sEventName, ...).
int AIScriptAPI_Object_sendEvent(lua_State* state);
// postEvent(hObject, nDelay, sAIModelName, sEventName, ...).
int AIScriptAPI_Object_postEvent(lua_State* state);
// getTranslation(hObject, kSpace): x, y, z: the translation seen from the space (none in local space).
int AIScriptAPI_Object_getTranslation(lua_State* state);
// getRotation(hObject, kSpace): x, y, z: the rotation seen from the space, as three angles in degrees.
int AIScriptAPI_Object_getRotation(lua_State* state);
// getScale(hObject): x, y, z: the stored scale; 1, 1, 1 for a bad handle.
int AIScriptAPI_Object_getScale(lua_State* state);
// getDirection(hObject, kSpace): x, y, z: the way the object faces (its -Z axis) in the space.
int AIScriptAPI_Object_getDirection(lua_State* state);
// getXAxis(hObject, kSpace): x, y, z: the X axis in the space.
int AIScriptAPI_Object_getXAxis(lua_State* state);
// getYAxis(hObject, kSpace): x, y, z: the Y axis in the space.
int AIScriptAPI_Object_getYAxis(lua_State* state);
// getZAxis(hObject, kSpace): x, y, z: the Z axis in the space.
int AIScriptAPI_Object_getZAxis(lua_State* state);
// resetTranslation(hObject, kSpace): sets the translation to zero in the space.
int AIScriptAPI_Object_resetTranslation(lua_State* state);
// matchTranslation(hObject, hOtherObject, kSpace): gives the object the other's translation in the space.
int AIScriptAPI_Object_matchTranslation(lua_State* state);
// setTranslation(hObject, nTx, nTy, nTz, kSpace): sets the translation in the space.
int AIScriptAPI_Object_setTranslation(lua_State* state);
// translate(hObject, nTx, nTy, nTz, kSpace): moves the object in the space.
int AIScriptAPI_Object_translate(lua_State* state);
// translateTo(hObject, nTx, nTy, nTz, kSpace, nFactor): moves the object part of the way from its global translation to the target.
int AIScriptAPI_Object_translateTo(lua_State* state);
// resetRotation(hObject, kSpace): sets the rotation to none in the space.
int AIScriptAPI_Object_resetRotation(lua_State* state);
// matchRotation(hObject, hOtherObject, kSpace): gives the object the other's rotation in the space.
int AIScriptAPI_Object_matchRotation(lua_State* state);
// setRotation(hObject, nRx, nRy, nRz, kSpace): sets the three-angle rotation in the space.
int AIScriptAPI_Object_setRotation(lua_State* state);
// setRotationYPR(hObject, nYaw, nPitch, nRoll, kSpace): sets the yaw-pitch-roll rotation in the space.
int AIScriptAPI_Object_setRotationYPR(lua_State* state);
// rotate(hObject, nRx, nRy, nRz, kSpace): turns the object by the three-angle rotation in the space.
int AIScriptAPI_Object_rotate(lua_State* state);
// rotateYPR(hObject, nYaw, nPitch, nRoll, kSpace): turns the object by the yaw-pitch-roll rotation in the space.
int AIScriptAPI_Object_rotateYPR(lua_State* state);
// rotateTo(hObject, nRx, nRy, nRz, kSpace, nFactor): turns the object part of the way from its global rotation to the three-angle rotation.
int AIScriptAPI_Object_rotateTo(lua_State* state);
// rotateToYPR(hObject, nYaw, nPitch, nRoll, kSpace, nFactor): turns the object part of the way from its global rotation to the yaw-pitch-roll rotation.
int AIScriptAPI_Object_rotateToYPR(lua_State* state);
// rotateAround(hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace): swings the object around the point and turns it.
int AIScriptAPI_Object_rotateAround(lua_State* state);
// rotateAroundTo(hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace, nFactor): as rotateAround, with the whole rotation whatever the factor.
int AIScriptAPI_Object_rotateAroundTo(lua_State* state);
// lookAt(hObject, nPx, nPy, nPz, kSpace, nFactor): turns the object's direction toward the point, Y up.
int AIScriptAPI_Object_lookAt(lua_State* state);
// lookAtWithUp(hObject, nPx, nPy, nPz, nUx, nUy, nUz, kSpace, nFactor): turns the object's direction toward the point, Y toward the up vector.
int AIScriptAPI_Object_lookAtWithUp(lua_State* state);
// setUniformScale(hObject, nScale): sets the stored scale on all three axes.
int AIScriptAPI_Object_setUniformScale(lua_State* state);
// setScale(hObject, nSx, nSy, nSz): sets the stored scale.
int AIScriptAPI_Object_setScale(lua_State* state);
// isActive(hObject): bActive.
int AIScriptAPI_Object_isActive(lua_State* state);
// setVisible(hObject, bVisible).
int AIScriptAPI_Object_setVisible(lua_State* state);
// isVisible(hObject): bVisible.
int AIScriptAPI_Object_isVisible(lua_State* state);
// getDistanceToObject(hObject, hOtherObject): nDistance.
int AIScriptAPI_Object_getDistanceToObject(lua_State* state);
// getBoundingSphereRadius(hObject): nRadius.
int AIScriptAPI_Object_getBoundingSphereRadius(lua_State* state);
// getBoundingSphereCenter(hObject): x, y, z.
int AIScriptAPI_Object_getBoundingSphereCenter(lua_State* state);
// getBoundingBoxMin(hObject): x, y, z.
int AIScriptAPI_Object_getBoundingBoxMin(lua_State* state);
// getBoundingBoxMax(hObject): x, y, z.
int AIScriptAPI_Object_getBoundingBoxMax(lua_State* state);
// addAIModel(hObject, sAIModel): bOK.
int AIScriptAPI_Object_addAIModel(lua_State* state);
// removeAIModel(hObject, sAIModel).
int AIScriptAPI_Object_removeAIModel(lua_State* state);
// getAIModelCount(hObject): nCount.
int AIScriptAPI_Object_getAIModelCount(lua_State* state);
// getAIModelNameAt(hObject, nIndex): sName.
int AIScriptAPI_Object_getAIModelNameAt(lua_State* state);
// hasAIModel(hObject, sAIModel): bYes.
int AIScriptAPI_Object_hasAIModel(lua_State* state);
// getAIVariable(hObject, sAIModel, sVariable): vValue.
int AIScriptAPI_Object_getAIVariable(lua_State* state);
// transformVector(hObject, nVx, nVy, nVz, kSrcSpace, kDstSpace): x, y, z: the vector converted between the spaces, turned only; unchanged for a bad handle.
int AIScriptAPI_Object_transformVector(lua_State* state);
// transformPoint(hObject, nPx, nPy, nPz, kSrcSpace, kDstSpace): x, y, z: the point converted between the spaces; unchanged for a bad handle.
int AIScriptAPI_Object_transformPoint(lua_State* state);
// interpolateTranslation(positions 2 to 10): deprecated: sets the translation between two points.
int AIScriptAPI_Object_interpolateTranslation(lua_State* state);
// interpolateRotation(positions 2 to 10): deprecated: sets the rotation between two three-angle rotations.
int AIScriptAPI_Object_interpolateRotation(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
