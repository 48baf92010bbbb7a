#include "EngineCore/HighLevel/API/AIScriptAPI_Navigation.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// Returns the navigation controller of the object the first argument names, or null.
NAVController* GetController(lua_State* state) {
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerNAV);
    return object ? object->pNAVController : nullptr;
}

// Returns the mesh of the scene the controller's object is in, or null.
SceneNavigationManager* GetObjectMesh(const NAVController* controller) {
    const Object* owner = controller ? controller->pOwner : nullptr;
    return owner && owner->pScene ? owner->pScene->pNavigationManager : nullptr;
}

// Returns the mesh of the scene the first argument names, or null.
SceneNavigationManager* GetSceneMesh(lua_State* state) {
    Scene* scene = Rules::GetScene(state, 1);
    return scene ? scene->pNavigationManager : nullptr;
}

// Reads a node number argument into `node`; false when there is no mesh or the number names none of its nodes.
// The range is checked on the number itself, before it becomes an integer: read as an unsigned integer, -1, 2^32
// and every number past it would turn into "none", which a controller without a target takes for its own target.
// NaN reads 0 and fractions truncate, as for every integer argument; NaN is made 0 before the test, which it
// would pass whatever the node count, none included.
bool GetNodeNumber(const SceneNavigationManager* mesh, lua_State* state, int index, u32& node) {
    if (!mesh) return false;
    double number = lua_tonumber(state, index);
    if (number != number) number = 0.0;
    if (number < 0.0 || number >= static_cast<double>(mesh->GetNodeCount())) return false;
    node = Rules::ToUnsignedInteger(number);
    return true;
}

// Returns the node the argument names in the mesh, or null for a number that names none.
SceneNavigationManager::Node* GetNode(SceneNavigationManager* mesh, lua_State* state, int index) {
    u32 node = 0;
    return GetNodeNumber(mesh, state, index, node) ? &mesh->aNodes[node] : nullptr;
}

// Pushes a node number, nil for none.
int PushNode(lua_State* state, u32 node) {
    if (node == NAVController::kNone) lua_pushnil(state);
    else Rules::PushUnsigned(state, node);
    return 1;
}

int PushBoolean(lua_State* state, bool value) {
    Rules::PushBoolean(state, value);
    return 1;
}

// Targets a node found in the controller's cluster; false when none is found.
bool TargetFoundNode(NAVController& controller, u32 node) {
    return node != SceneNavigationManager::kNone && controller.SetTargetNode(node);
}

}  // namespace

int AIScriptAPI_Navigation_setTargetNode(lua_State* state) {
    NAVController* controller = GetController(state);
    u32 node = 0;
    return PushBoolean(state, controller && GetNodeNumber(GetObjectMesh(controller), state, 2, node) &&
                                  controller->SetTargetNode(node));
}

// An acceleration or a speed limit that is not finite is refused (the controller keeps its own): a NaN one would
// leave the speed NaN or uncapped for good.
int AIScriptAPI_Navigation_setAcceleration(lua_State* state) {
    NAVController* controller = GetController(state);
    float acceleration = 0.0f;
    if (controller && Rules::GetFiniteNumber(state, 2, acceleration)) controller->fAcceleration = acceleration;
    return 0;
}

int AIScriptAPI_Navigation_setSpeedLimit(lua_State* state) {
    NAVController* controller = GetController(state);
    float limit = 0.0f;
    if (controller && Rules::GetFiniteNumber(state, 2, limit)) controller->fSpeedLimit = limit < 0.0f ? 0.0f : limit;
    return 0;
}

int AIScriptAPI_Navigation_setHeightOffset(lua_State* state) {
    if (NAVController* controller = GetController(state)) controller->SetYOffset(Rules::GetNumber(state, 2));
    return 0;
}

int AIScriptAPI_Navigation_getNode(lua_State* state) {
    const NAVController* controller = GetController(state);
    return PushNode(state, controller ? controller->iCurrentNode : NAVController::kNone);
}

int AIScriptAPI_Navigation_getTargetNode(lua_State* state) {
    const NAVController* controller = GetController(state);
    return PushNode(state, controller ? controller->iTargetNode : NAVController::kNone);
}

int AIScriptAPI_Navigation_getTargetNodeDistance(lua_State* state) {
    const NAVController* controller = GetController(state);
    Rules::PushNumber(state, controller ? controller->fDistanceToTarget : 0.0f);
    return 1;
}

int AIScriptAPI_Navigation_getSpeed(lua_State* state) {
    const NAVController* controller = GetController(state);
    Rules::PushNumber(state, controller ? controller->fSpeed : 0.0f);
    return 1;
}

int AIScriptAPI_Navigation_getVelocity(lua_State* state) {
    const NAVController* controller = GetController(state);
    return Rules::PushVector3(state, controller ? controller->vVelocity : Vector3());
}

int AIScriptAPI_Navigation_setRandomTargetNode(lua_State* state) {
    NAVController* controller = GetController(state);
    SceneNavigationManager* mesh = GetObjectMesh(controller);
    return PushBoolean(state, mesh && TargetFoundNode(*controller, mesh->FindRandomNodeInCluster(controller->iCluster)));
}

int AIScriptAPI_Navigation_setNearestTargetNode(lua_State* state) {
    NAVController* controller = GetController(state);
    SceneNavigationManager* mesh = GetObjectMesh(controller);
    const Object* other = Rules::GetObject(state, 2);
    if (!mesh || !other) return PushBoolean(state, false);
    const Vector3 at = other->oTransform.ComputeGlobalTranslation();
    return PushBoolean(state, TargetFoundNode(*controller, mesh->FindNearestNodeInCluster(at, controller->iCluster)));
}

int AIScriptAPI_Navigation_setNearestNode(lua_State* state) {
    Object* object = Rules::GetObject(state, 1);
    const Object* other = Rules::GetObject(state, 2);
    if (!object || !object->pScene || !object->pScene->pNavigationManager || !other) return PushBoolean(state, false);
    if (!object->pNAVController && !object->CreateNAVController()) return PushBoolean(state, false);
    const u32 node = object->pScene->pNavigationManager->FindNearestNode(other->oTransform.ComputeGlobalTranslation());
    if (node == SceneNavigationManager::kNone) return PushBoolean(state, false);
    object->pNAVController->SetCurrentNode(node);
    return PushBoolean(state, true);
}

int AIScriptAPI_Navigation_setPathMaxLength(lua_State* state) {
    if (NAVController* controller = GetController(state)) controller->SetPathMaxLength(Rules::GetNumber(state, 2));
    return 0;
}

int AIScriptAPI_Navigation_enableNodesInBox(lua_State* state) {
    SceneNavigationManager* mesh = GetSceneMesh(state);
    if (!mesh) return 0;
    const Vector3 a = Rules::GetVector3(state, 2);
    const Vector3 b = Rules::GetVector3(state, 5);
    const Box box(Vector3(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z),
                  Vector3(a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y, a.z < b.z ? b.z : a.z));
    mesh->EnableNodesInBox(box, Rules::GetBoolean(state, 8));
    return 0;
}

int AIScriptAPI_Navigation_enableNode(lua_State* state) {
    SceneNavigationManager::Node* node = GetNode(GetSceneMesh(state), state, 2);
    if (!node) return 0;
    if (Rules::GetBoolean(state, 3)) node->iFlags &= static_cast<u16>(~SceneNavigationManager::kFlagDisabled);
    else node->iFlags |= SceneNavigationManager::kFlagDisabled;
    return 0;
}

int AIScriptAPI_Navigation_getNodeTranslation(lua_State* state) {
    const SceneNavigationManager::Node* node = GetNode(GetSceneMesh(state), state, 2);
    if (node) return Rules::PushVector3(state, node->vPosition);
    for (int i = 0; i < 3; ++i) lua_pushnil(state);
    return 3;
}

int AIScriptAPI_Navigation_isNodeOnBorder(lua_State* state) {
    const SceneNavigationManager::Node* node = GetNode(GetSceneMesh(state), state, 2);
    return PushBoolean(state, node && (node->iFlags & SceneNavigationManager::kFlagBorder));
}

int AIScriptAPI_Navigation_isNodeEnabled(lua_State* state) {
    const SceneNavigationManager::Node* node = GetNode(GetSceneMesh(state), state, 2);
    return PushBoolean(state, node && !(node->iFlags & SceneNavigationManager::kFlagDisabled));
}

const ScriptAPIFunctionDesc AIScriptAPI_Navigation::aTheFunctions[] = {
    {"setTargetNode", AIScriptAPI_Navigation_setTargetNode, "bOK", "hObject, hNode", "", 0},
    {"setAcceleration", AIScriptAPI_Navigation_setAcceleration, "", "hObject, nAccel", "", 0},
    {"setSpeedLimit", AIScriptAPI_Navigation_setSpeedLimit, "", "hObject, nLimit", "", 0},
    {"setHeightOffset", AIScriptAPI_Navigation_setHeightOffset, "", "hObject, nHeight", "", 0},
    {"getNode", AIScriptAPI_Navigation_getNode, "hNode", "hObject", "", 0},
    {"getTargetNode", AIScriptAPI_Navigation_getTargetNode, "hNode", "hObject", "", 0},
    {"getTargetNodeDistance", AIScriptAPI_Navigation_getTargetNodeDistance, "nDistance", "hObject", "", 0},
    {"getSpeed", AIScriptAPI_Navigation_getSpeed, "nSpeed", "hObject", "", 0},
    {"getVelocity", AIScriptAPI_Navigation_getVelocity, "vx, vy, vz", "hObject", "", 0},
    {"setRandomTargetNode", AIScriptAPI_Navigation_setRandomTargetNode, "bOK", "hObject", "", 0},
    {"setNearestTargetNode", AIScriptAPI_Navigation_setNearestTargetNode, "bOK", "hObject, hOtherObject", "", 0},
    {"setNearestNode", AIScriptAPI_Navigation_setNearestNode, "bOK", "hObject, hOtherObject", "", 0},
    {"setPathMaxLength", AIScriptAPI_Navigation_setPathMaxLength, "", "hObject, nMaxLength", "", 0},
    {"enableNodesInBox", AIScriptAPI_Navigation_enableNodesInBox, "",
     "hScene, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ, bEnable", "", 0},
    {"enableNode", AIScriptAPI_Navigation_enableNode, "", "hScene, hNode, bEnable", "", 0},
    {"getNodeTranslation", AIScriptAPI_Navigation_getNodeTranslation, "x, y, z", "hScene, hNode", "", 0},
    {"isNodeOnBorder", AIScriptAPI_Navigation_isNodeOnBorder, "bYes", "hScene, hNode", "", 0},
    {"isNodeEnabled", AIScriptAPI_Navigation_isNodeEnabled, "bYes", "hScene, hNode", "", 0},
    {}};
const ScriptAPIConstantDesc AIScriptAPI_Navigation::aTheConstants[] = {{}};
AIScriptAPI_Navigation oAIScriptAPI_Navigation;

}  // namespace EngineCore
}  // namespace Veltane
