#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "navigation" script package, opened as a global table in every game's Lua state: scripts steer an object's
// navigation controller (nodes, targets, speeds, height, path length) and switch nodes of a scene's mesh on or
// off. Nodes are plain numbers of the scene's mesh.
class AIScriptAPI_Navigation : public ScriptAPIStaticPackage<AIScriptAPI_Navigation> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "navigation";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 18;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Navigation oAIScriptAPI_Navigation;

// navigation.setTargetNode(hObject, hNode): bOK.
int AIScriptAPI_Navigation_setTargetNode(lua_State* state);
// navigation.setAcceleration(hObject, nAccel).
int AIScriptAPI_Navigation_setAcceleration(lua_State* state);
// navigation.setSpeedLimit(hObject, nLimit): a negative limit stores 0.
int AIScriptAPI_Navigation_setSpeedLimit(lua_State* state);
// navigation.setHeightOffset(hObject, nHeight).
int AIScriptAPI_Navigation_setHeightOffset(lua_State* state);
// navigation.getNode(hObject): hNode, nil when none.
int AIScriptAPI_Navigation_getNode(lua_State* state);
// navigation.getTargetNode(hObject): hNode, nil when none.
int AIScriptAPI_Navigation_getTargetNode(lua_State* state);
// navigation.getTargetNodeDistance(hObject): nDistance.
int AIScriptAPI_Navigation_getTargetNodeDistance(lua_State* state);
// navigation.getSpeed(hObject): nSpeed.
int AIScriptAPI_Navigation_getSpeed(lua_State* state);
// navigation.getVelocity(hObject): vx, vy, vz in global space.
int AIScriptAPI_Navigation_getVelocity(lua_State* state);
// navigation.setRandomTargetNode(hObject): bOK.
int AIScriptAPI_Navigation_setRandomTargetNode(lua_State* state);
// navigation.setNearestTargetNode(hObject, hOtherObject): bOK.
int AIScriptAPI_Navigation_setNearestTargetNode(lua_State* state);
// navigation.setNearestNode(hObject, hOtherObject): bOK; gives the object a controller when it has none.
int AIScriptAPI_Navigation_setNearestNode(lua_State* state);
// navigation.setPathMaxLength(hObject, nMaxLength).
int AIScriptAPI_Navigation_setPathMaxLength(lua_State* state);
// navigation.enableNodesInBox(hScene, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ, bEnable).
int AIScriptAPI_Navigation_enableNodesInBox(lua_State* state);
// navigation.enableNode(hScene, hNode, bEnable).
int AIScriptAPI_Navigation_enableNode(lua_State* state);
// navigation.getNodeTranslation(hScene, hNode): x, y, z, or three nils.
int AIScriptAPI_Navigation_getNodeTranslation(lua_State* state);
// navigation.isNodeOnBorder(hScene, hNode): bYes.
int AIScriptAPI_Navigation_isNodeOnBorder(lua_State* state);
// navigation.isNodeEnabled(hScene, hNode): bYes.
int AIScriptAPI_Navigation_isNodeEnabled(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
