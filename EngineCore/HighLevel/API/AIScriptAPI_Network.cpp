/*
 * Backs each Lua function of the network package with a short call on the kernel. Reads, and the
 * choice of a server, go straight to the kernel's network record; sign-in, disconnecting, hosting
 * and searching go through kernel operations. A server's key in the record is the CRC-32 of its
 * name, and key 0 stands for no server. The record can be null, so every function that uses it
 * tests it first and falls back to 0, an empty name or doing nothing.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Network.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// Server statuses of the record: a script's request is pending until the client takes it.
const u32 kServerStatusNone = 0;
const u32 kServerStatusPending = 1;

// The kernel's network record, or null outside the kernel's life.
Kernel::NetworkInfosRecord* GetRecord() { return Kernel::GetInstance()->GetNetworkInfos(); }

// A port argument: the number truncated to a signed integer, of which the low 16 bits count.
u16 GetPort(lua_State* state, int index) { return static_cast<u16>(Rules::GetSignedInteger(state, index)); }

}  // namespace

int AIScriptAPI_Network_authenticate(lua_State* state) {
    Kernel::GetInstance()->NetworkAuthenticate(Rules::GetText(state, 1), Rules::GetText(state, 2),
                                               Rules::GetText(state, 3));
    // The count of Lua results is 0, so a script learns the outcome only by polling getStatus
    // later.
    return 0;
}

int AIScriptAPI_Network_disconnect(lua_State*) {
    Kernel::GetInstance()->NetworkDisconnect();
    return 0;
}

// Without a record the status is 0, the same number as kStatusNone.
int AIScriptAPI_Network_getStatus(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetRecord();
    Rules::PushUnsigned(state, record ? record->iNetworkStatus : 0);
    return 1;
}

int AIScriptAPI_Network_getServerCount(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetRecord();
    Rules::PushUnsigned(state, record ? record->oServers.GetCount() : 0);
    return 1;
}

// The index is a position, not a key, so listing another server can shift the names behind it.
int AIScriptAPI_Network_getServerNameAt(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetRecord();
    const u32 index = Rules::GetUnsignedInteger(state, 1);
    // With 3 servers the indices 0 to 2 are found and 3 gives an empty name; the record is tested
    // before its list is touched.
    const bool found = record && index < record->oServers.GetCount();
    Rules::PushString(state, found ? record->oServers.GetValueAt(index).oName : String());
    return 1;
}

int AIScriptAPI_Network_setCurrentServer(lua_State* state) {
    Kernel::NetworkInfosRecord* record = GetRecord();
    if (!record) return 0;
    const String name = Rules::GetText(state, 1);
    // An empty name takes key 0 directly, which also keeps it out of the server list below.
    const u32 key = name.IsEmpty() ? 0 : Crc32::Compute(name);
    record->iCurrentServer = key;
    // A server the client does not know yet is listed under its name, which the client reads as "host:port".
    if (key && !record->oServers.Get(key) && record->oServers.AddEmpty(key)) record->oServers.Get(key)->oName = name;
    // Pending marks the request, for "" too: the client then leaves the server it is on.
    record->iCurrentServerStatus = kServerStatusPending;
    return 0;
}

int AIScriptAPI_Network_getCurrentServer(lua_State* state) {
    const Kernel::NetworkInfosRecord* record = GetRecord();
    Rules::PushKeyHandle(state, AIStack::kHandleTypeServer, record ? record->iCurrentServer : 0);
    return 1;
}

// Resetting the status first drops a setCurrentServer request that is still pending, before the
// host is asked for.
int AIScriptAPI_Network_createServer(lua_State* state) {
    if (Kernel::NetworkInfosRecord* record = GetRecord()) record->iCurrentServerStatus = kServerStatusNone;
    // Port 70890 would arrive as 5354, since 70890 - 65536 = 5354.
    Kernel::GetInstance()->NetworkCreateHost(GetPort(state, 1));
    return 0;
}

int AIScriptAPI_Network_searchForServers(lua_State* state) {
    Kernel::GetInstance()->NetworkSearchLANServer(GetPort(state, 1));
    return 0;
}

// The array size is kFunctionsCount + 1, so a new row needs the count in the header raised with
// it.
const ScriptAPIFunctionDesc AIScriptAPI_Network::aTheFunctions[] = {
    {"authenticate", AIScriptAPI_Network_authenticate, "", "sURL, sLogin, sPassword",
     "Call this function to connect to a frontal server.", 0},
    {"disconnect", AIScriptAPI_Network_disconnect, "", "", "", 0},
    {"getStatus", AIScriptAPI_Network_getStatus, "nStatus", "", "", 0},
    {"getServerCount", AIScriptAPI_Network_getServerCount, "nCount", "", "", 0},
    {"getServerNameAt", AIScriptAPI_Network_getServerNameAt, "sName", "nIndex", "", 0},
    {"setCurrentServer", AIScriptAPI_Network_setCurrentServer, "", "sName", "", 0},
    {"getCurrentServer", AIScriptAPI_Network_getCurrentServer, "hServer", "", "", 0},
    {"createServer", AIScriptAPI_Network_createServer, "", "nPort", "", 0},
    {"searchForServers", AIScriptAPI_Network_searchForServers, "", "nPort", "", 0},
    {},
};
// The status numbers must stay equal to the values the record's iNetworkStatus takes, because
// getStatus pushes that field unconverted.
const ScriptAPIConstantDesc AIScriptAPI_Network::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kStatusAuthenticated", 2),
    ScriptAPIConstantDesc::Number("kStatusPending", 1),
    ScriptAPIConstantDesc::Number("kStatusNone", 0),
    ScriptAPIConstantDesc::Number("kStatusSearchFinished", 3),
    ScriptAPIConstantDesc::Number("kDefaultServerPort", 5354),
    ScriptAPIConstantDesc::Number("kBluetoothServerPort", 0),
    {},
};
AIScriptAPI_Network oAIScriptAPI_Network;

}  // namespace EngineCore
}  // namespace Veltane
