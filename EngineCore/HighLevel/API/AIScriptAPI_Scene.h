#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "scene" script package: scripts reach a scene through a scene handle, list its users, objects and tags,
// create, tag and destroy runtime objects in it, send events to the AI of its users, and set its background,
// sky, ambient light, fog, post effects and sea, cast rays at its colliders, sensors and terrain, tune its terrain
// and its rigid-body steps, pause it, and set the sizes and distances at which its drawing drops per-pixel effects.
class AIScriptAPI_Scene : public ScriptAPIStaticPackage<AIScriptAPI_Scene> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "scene";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 121;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 11;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Scene oAIScriptAPI_Scene;

// The script functions on users, objects, tags and events, as Lua calls them: each returns the number of results
// it pushed.
// getName(hScene): sName.
int AIScriptAPI_Scene_getName(lua_State* state);
// getUserCount(hScene): nCount.
int AIScriptAPI_Scene_getUserCount(lua_State* state);
// getUserAt(hScene, nIndex): hUser: users in ascending ID order.
int AIScriptAPI_Scene_getUserAt(lua_State* state);
// sendEventToAllUsers(hScene, sAIModel, sEvent, ...): the event for that AI model of the scene's users.
int AIScriptAPI_Scene_sendEventToAllUsers(lua_State* state);
// getTaggedObjectCount(hScene): nCount.
int AIScriptAPI_Scene_getTaggedObjectCount(lua_State* state);
// getTaggedObjectAt(hScene, nIndex): hObject: tags ordered by length, then byte by byte.
int AIScriptAPI_Scene_getTaggedObjectAt(lua_State* state);
// getTaggedObjectTagAt(hScene, nIndex): sTag: nil, not "", on failure.
int AIScriptAPI_Scene_getTaggedObjectTagAt(lua_State* state);
// getTaggedObject(hScene, sTag): hObject.
int AIScriptAPI_Scene_getTaggedObject(lua_State* state);
// getObjectTag(hScene, hObject): sTag.
int AIScriptAPI_Scene_getObjectTag(lua_State* state);
// setRuntimeObjectTag(hScene, hObject, sTag): bOK: a new tag replaces the old one; "" removes it.
int AIScriptAPI_Scene_setRuntimeObjectTag(lua_State* state);
// createRuntimeObject(hScene, sModel): hObject: a runtime object of the model ("" for an empty, visible one).
int AIScriptAPI_Scene_createRuntimeObject(lua_State* state);
// destroyRuntimeObject(hScene, hObject): tag and group go at once, the object at the end of the frame.
int AIScriptAPI_Scene_destroyRuntimeObject(lua_State* state);
// combineRuntimeObjectsGroup(hScene, hGroupObject): hObject: one shape object merging the group's meshes.
int AIScriptAPI_Scene_combineRuntimeObjectsGroup(lua_State* state);
// getObjectCount(hScene): nCount.
int AIScriptAPI_Scene_getObjectCount(lua_State* state);
// getObjectAt(hScene, nIndex): hObject: in ascending unsigned ID order, runtime objects last.
int AIScriptAPI_Scene_getObjectAt(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
