#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "session" script package: the status and name of the current session of the current server. A session
// handle carries the session's key, the CRC-32 of its name; a handle of any other session answers 0 or "".
class AIScriptAPI_Session : public ScriptAPIStaticPackage<AIScriptAPI_Session> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "session";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 2;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 3;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Session oAIScriptAPI_Session;

// getStatus(hSession): the current session's status (kStatusNone, kStatusPending, kStatusConnected).
int AIScriptAPI_Session_getStatus(lua_State* state);
// getName(hSession): the current session's name.
int AIScriptAPI_Session_getName(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
