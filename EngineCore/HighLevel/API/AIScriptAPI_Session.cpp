/*
 * Answers script calls about the session that the kernel's network record holds as current. Both
 * functions go through GetCurrentRecord, which compares the key in the handle with
 * iCurrentSession; the status then comes straight from the record, while the name is looked up in
 * the current server's session list. Nothing here writes to the record: the server package's
 * setCurrentSession picks the session and marks it pending.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Session.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// The kernel's network record when the first argument names its current session of a current server, else null.
const Kernel::NetworkInfosRecord* GetCurrentRecord(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = Kernel::GetInstance()->GetNetworkInfos();
    if (!record || !record->iCurrentServer) return nullptr;
    // While no session is current, iCurrentSession is 0 and a handle that names nothing matches
    // it, so getStatus still reports the stored status then.
    return Rules::GetKeyHandle(state, 1, AIStack::kHandleTypeSession) == record->iCurrentSession ? record : nullptr;
}

}  // namespace

int AIScriptAPI_Session_getStatus(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetCurrentRecord(state);
    Rules::PushUnsigned(state, record ? record->iCurrentSessionStatus : 0);
    return 1;
}

int AIScriptAPI_Session_getName(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetCurrentRecord(state);
    const Kernel::ServerInfos* server = record ? record->oServers.Get(record->iCurrentServer) : nullptr;
    const Kernel::SessionInfos* session = server ? server->oSessions.Get(record->iCurrentSession) : nullptr;
    Rules::PushString(state, session ? session->oName : String());
    return 1;
}

const ScriptAPIFunctionDesc AIScriptAPI_Session::aTheFunctions[] = {
    {"getStatus", AIScriptAPI_Session_getStatus, "nStatus", "hSession", "", 0},
    {"getName", AIScriptAPI_Session_getName, "sName", "hSession", "", 0},
    {},
};
const ScriptAPIConstantDesc AIScriptAPI_Session::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kStatusConnected", 2),
    ScriptAPIConstantDesc::Number("kStatusPending", 1),
    ScriptAPIConstantDesc::Number("kStatusNone", 0),
    {},
};
AIScriptAPI_Session oAIScriptAPI_Session;

}  // namespace EngineCore
}  // namespace Veltane
