#include "EngineCore/HighLevel/API/AIScriptAPI_Server.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// A session status that asks the client to join (or, with key 0, leave) the session.
const u32 kSessionStatusPending = 1;

// The kernel's network record when the first argument names its current server, else null. A handle that names
// nothing counts as key 0, and so matches while no server is current.
Kernel::NetworkInfosRecord* GetCurrentRecord(lua_State* state) {
    Kernel::NetworkInfosRecord* record = Kernel::GetInstance()->GetNetworkInfos();
    if (!record) return nullptr;
    return Rules::GetKeyHandle(state, 1, AIStack::kHandleTypeServer) == record->iCurrentServer ? record : nullptr;
}

// The current server's entry when the first argument names the current server, else null.
Kernel::ServerInfos* GetCurrentServer(lua_State* state) {
    Kernel::NetworkInfosRecord* record = GetCurrentRecord(state);
    return record ? record->oServers.Get(record->iCurrentServer) : nullptr;
}

// The current server's session at the index argument, or null.
const Kernel::SessionInfos* GetSessionAt(lua_State* state) {
    const Kernel::ServerInfos* server = GetCurrentServer(state);
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    return server && index < server->oSessions.GetCount() ? &server->oSessions.GetValueAt(index) : nullptr;
}

}  // namespace

int AIScriptAPI_Server_getStatus(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetCurrentRecord(state);
    Rules::PushUnsigned(state, record ? record->iCurrentServerStatus : 0);
    return 1;
}

int AIScriptAPI_Server_getName(lua_State* state) {
    const Kernel::ServerInfos* server = GetCurrentServer(state);
    Rules::PushString(state, server ? server->oName : String());
    return 1;
}

int AIScriptAPI_Server_getCurrentPingDelay(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetCurrentRecord(state);
    Rules::PushNumber(state, record ? record->fCurrentPingDelay : 0.0f);
    return 1;
}

int AIScriptAPI_Server_getAveragePingDelay(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetCurrentRecord(state);
    Rules::PushNumber(state, record ? record->fAveragePingDelay : 0.0f);
    return 1;
}

int AIScriptAPI_Server_getSessionCount(lua_State* state) {
    const Kernel::ServerInfos* server = GetCurrentServer(state);
    Rules::PushUnsigned(state, server ? server->oSessions.GetCount() : 0);
    return 1;
}

int AIScriptAPI_Server_getSessionNameAt(lua_State* state) {
    const Kernel::SessionInfos* session = GetSessionAt(state);
    Rules::PushString(state, session ? session->oName : String());
    return 1;
}

int AIScriptAPI_Server_getSessionUserCountAt(lua_State* state) {
    const Kernel::SessionInfos* session = GetSessionAt(state);
    Rules::PushUnsigned(state, session ? session->iUserCount : 0);
    return 1;
}

int AIScriptAPI_Server_setCurrentSession(lua_State* state) {
    Kernel::NetworkInfosRecord* record = GetCurrentRecord(state);
    if (!record) {
        Log::Warning(kLogCategoryScripting, "You must connect to a server in order to create or connect to a session");
        return 0;
    }
    const String name = Rules::GetText(state, 2);
    const u32 key = name.IsEmpty() ? 0 : Crc32::Compute(name);
    record->iCurrentSession = key;
    record->iCurrentSessionStatus = kSessionStatusPending;
    if (!key) return 0;
    // A session the server does not list yet is listed under its name while it is asked for.
    Kernel::ServerInfos* server = record->oServers.Get(record->iCurrentServer);
    if (server && !server->oSessions.Get(key) && server->oSessions.AddEmpty(key))
        server->oSessions.Get(key)->oName = name;
    return 0;
}

int AIScriptAPI_Server_getCurrentSession(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetCurrentRecord(state);
    Rules::PushKeyHandle(state, AIStack::kHandleTypeSession, record ? record->iCurrentSession : 0);
    return 1;
}

int AIScriptAPI_Server_sendEvent(lua_State* state) {
    // Any server the handle names, current or not: the key goes as the target's user-ID word, which the client
    // routes as it routes every message for a user of another machine.
    const u32 key = Rules::GetKeyHandle(state, 1, AIStack::kHandleTypeServer);
    MessageManager* messages = Rules::GetMessageManager();
    // Nothing is packed for no message: the arguments would ride on the next one.
    if (!key || !messages) return 0;
    Rules::PushEventArguments(state, *messages, Rules::GetString(state, 3), 4, Rules::kEventArgumentsSkipWithWarning,
                              nullptr);
    messages->SendAIMessageToUser(key, Rules::GetString(state, 2), MessageManager::kMessagePlayerEvent);
    return 0;
}

const ScriptAPIFunctionDesc AIScriptAPI_Server::aTheFunctions[] = {
    {"getStatus", AIScriptAPI_Server_getStatus, "nStatus", "hServer", "", 0},
    {"getName", AIScriptAPI_Server_getName, "sName", "hServer", "", 0},
    {"getCurrentPingDelay", AIScriptAPI_Server_getCurrentPingDelay, "nDelay", "hServer", "", 0},
    {"getAveragePingDelay", AIScriptAPI_Server_getAveragePingDelay, "nDelay", "hServer", "", 0},
    {"getSessionCount", AIScriptAPI_Server_getSessionCount, "nCount", "hServer", "", 0},
    {"getSessionNameAt", AIScriptAPI_Server_getSessionNameAt, "sName", "hServer, nIndex", "", 0},
    {"getSessionUserCountAt", AIScriptAPI_Server_getSessionUserCountAt, "nCount", "hServer, nIndex", "", 0},
    {"setCurrentSession", AIScriptAPI_Server_setCurrentSession, "", "hServer, sName", "", 0},
    {"getCurrentSession", AIScriptAPI_Server_getCurrentSession, "hSession", "hServer", "", 0},
    {"sendEvent", AIScriptAPI_Server_sendEvent, "", "hServer, sAIModel, sEvent, ...", "", 0},
    {},
};
const ScriptAPIConstantDesc AIScriptAPI_Server::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kStatusConnected", 2),
    ScriptAPIConstantDesc::Number("kStatusPending", 1),
    ScriptAPIConstantDesc::Number("kStatusNone", 0),
    {},
};
AIScriptAPI_Server oAIScriptAPI_Server;

}  // namespace EngineCore
}  // namespace Veltane
