#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "server" script package: the status, name and ping delays of the current server, its sessions, the choice
// of the current session and events sent to the server. A server handle carries the server's key, the CRC-32 of
// its name; every function but sendEvent acts only for the current server and otherwise answers 0, "" or nil.
class AIScriptAPI_Server : public ScriptAPIStaticPackage<AIScriptAPI_Server> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "server";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 10;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 3;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Server oAIScriptAPI_Server;

// getStatus(hServer): the current server's status (kStatusNone, kStatusPending, kStatusConnected).
int AIScriptAPI_Server_getStatus(lua_State* state);
// getName(hServer): the current server's name.
int AIScriptAPI_Server_getName(lua_State* state);
// getCurrentPingDelay(hServer): the last ping delay measured with the current server.
int AIScriptAPI_Server_getCurrentPingDelay(lua_State* state);
// getAveragePingDelay(hServer): the average ping delay with the current server.
int AIScriptAPI_Server_getAveragePingDelay(lua_State* state);
// getSessionCount(hServer): the number of sessions of the current server.
int AIScriptAPI_Server_getSessionCount(lua_State* state);
// getSessionNameAt(hServer, nIndex): the name of the session at the index, in the order of their keys.
int AIScriptAPI_Server_getSessionNameAt(lua_State* state);
// getSessionUserCountAt(hServer, nIndex): the number of users of that session.
int AIScriptAPI_Server_getSessionUserCountAt(lua_State* state);
// setCurrentSession(hServer, sName): asks to join the named session ("" to leave), listing it when unknown.
int AIScriptAPI_Server_setCurrentSession(lua_State* state);
// getCurrentSession(hServer): a handle of the current session, or nil.
int AIScriptAPI_Server_getCurrentSession(lua_State* state);
// sendEvent(hServer, sAIModel, sEvent, ...): queues the event for the AI model, addressed to the server.
int AIScriptAPI_Server_sendEvent(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
