#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "user" script package: one user of the game, given by a user handle as first argument. Its ID, whether it
// plays on this machine, the name of its scene, events to its AI models, the object and parameters its voice is
// played with, and, for a local user, its main camera and main object. A handle that names no user answers
// nil, false, 0 or "" and changes nothing.
class AIScriptAPI_User : public ScriptAPIStaticPackage<AIScriptAPI_User> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "user";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 13;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_User oAIScriptAPI_User;

// getSceneName(hUser): the name of the user's scene; "" when it is in none.
int AIScriptAPI_User_getSceneName(lua_State* state);
// isLocal(hUser): whether the user plays on this machine.
int AIScriptAPI_User_isLocal(lua_State* state);
// getID(hUser): the user's ID.
int AIScriptAPI_User_getID(lua_State* state);
// sendEvent(hUser, sAIModel, sEvent, ...): queues the event for the user's AI model.
int AIScriptAPI_User_sendEvent(lua_State* state);
// postEvent(hUser, nDelay, sAIModel, sEvent, ...): the same, nDelay seconds later.
int AIScriptAPI_User_postEvent(lua_State* state);
// setLocalSoundSourceObject(hUser, hObject): the object the user's voice is played at; nil clears it.
int AIScriptAPI_User_setLocalSoundSourceObject(lua_State* state);
// getLocalSoundSourceObject(hUser): that object, or nil.
int AIScriptAPI_User_getLocalSoundSourceObject(lua_State* state);
// setLocalSoundSourceRolloffFactor(hUser, nFactor): the voice's rolloff factor (0 for a negative one or NaN).
int AIScriptAPI_User_setLocalSoundSourceRolloffFactor(lua_State* state);
// getLocalSoundSourceRolloffFactor(hUser): the voice's rolloff factor.
int AIScriptAPI_User_getLocalSoundSourceRolloffFactor(lua_State* state);
// setLocalSoundSourceReferenceDistance(hUser, nDistance): the voice's reference distance (0 for a negative one or
// NaN).
int AIScriptAPI_User_setLocalSoundSourceReferenceDistance(lua_State* state);
// getLocalSoundSourceReferenceDistance(hUser): the voice's reference distance.
int AIScriptAPI_User_getLocalSoundSourceReferenceDistance(lua_State* state);
// getMainCamera(hUser): the main camera of a local user, or nil.
int AIScriptAPI_User_getMainCamera(lua_State* state);
// getMainObject(hUser): the main object of a local user, or nil.
int AIScriptAPI_User_getMainObject(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
