#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "ai" script package: the running AI instance's access to itself. It reads and writes its own variables by
// name, reaches the object or user that carries it, changes its own state and sends events to itself, always
// through the instance whose handler, state or function runs.
class AIScriptAPI_AI : public ScriptAPIStaticPackage<AIScriptAPI_AI> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "ai";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 9;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
    // Raised by set when no AI instance runs.
    static constexpr const char* kInvalidAIReference = "Invalid ai reference";
    // Raised by set for a name that is no variable of the running model.
    static constexpr const char* kInvalidAttributeName = "Invalid attribute name";
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_AI oAIScriptAPI_AI;

// set(sName [, value]): the running instance's variable of that name, after storing value when exactly two
// arguments are given. Raises "Invalid ai reference" or "Invalid attribute name".
int AIScriptAPI_AI_set(lua_State* state);
// getLinkedObject(): the object carrying the running instance, or nil.
int AIScriptAPI_AI_getLinkedObject(lua_State* state);
// getLinkedUser(): the user carrying the running instance, or nil.
int AIScriptAPI_AI_getLinkedUser(lua_State* state);
// sendStateChange(sState): queues a change of the running instance's state.
int AIScriptAPI_AI_sendStateChange(lua_State* state);
// postStateChange(nDelay, sState): the same, nDelay seconds later.
int AIScriptAPI_AI_postStateChange(lua_State* state);
// sendEvent(sEvent, ...): queues the event for the running instance's own model on its carrier.
int AIScriptAPI_AI_sendEvent(lua_State* state);
// postEvent(nDelay, sEvent, ...): the same, nDelay seconds later.
int AIScriptAPI_AI_postEvent(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
