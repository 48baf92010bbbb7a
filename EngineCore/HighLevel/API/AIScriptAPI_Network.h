#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "network" script package: scripts sign in with a front server, disconnect, search the local network for
// servers, host one, list the servers known and choose the current one. Nothing here talks to the network: the
// functions read and write the kernel's network record and call the kernel's network operations, whose client
// callbacks carry the requests out; the client mirrors the outcome into the record in a later frame.
class AIScriptAPI_Network : public ScriptAPIStaticPackage<AIScriptAPI_Network> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "network";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 9;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 6;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Network oAIScriptAPI_Network;

// authenticate(sURL, sLogin, sPassword): asks the client to sign in with the front server.
int AIScriptAPI_Network_authenticate(lua_State* state);
// disconnect(): asks the client to leave every server.
int AIScriptAPI_Network_disconnect(lua_State* state);
// getStatus(): the network status (kStatusNone, kStatusPending, kStatusAuthenticated, kStatusSearchFinished).
int AIScriptAPI_Network_getStatus(lua_State* state);
// getServerCount(): the number of servers known.
int AIScriptAPI_Network_getServerCount(lua_State* state);
// getServerNameAt(nIndex): the name of the server at the index, in the order of their keys; "" past the end.
int AIScriptAPI_Network_getServerNameAt(lua_State* state);
// setCurrentServer(sName): asks for the named server ("" for none), adding it to the list when unknown.
int AIScriptAPI_Network_setCurrentServer(lua_State* state);
// getCurrentServer(): a handle of the current server, or nil.
int AIScriptAPI_Network_getCurrentServer(lua_State* state);
// createServer(nPort): asks the client to host a server on the port.
int AIScriptAPI_Network_createServer(lua_State* state);
// searchForServers(nPort): asks the client to search the local network for servers on the port.
int AIScriptAPI_Network_searchForServers(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
