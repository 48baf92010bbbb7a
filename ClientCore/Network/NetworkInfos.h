#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::s32;
using EngineCore::String;
using EngineCore::u32;

// A session of a server: its name and how many users it holds.
struct SessionInfos {
    String sName;
    u32 iUserCount = 0;
};

// A server the client knows of: a server of the peer protocol, or an HTTP server whose session cookie the HTTP
// transfers to it send and renew.
struct ServerInfos {
    u32 iKey = 0;
    String sHost;
    s32 iPort = -1;
    String sSessionCookie;
    String sName;
    EngineCore::IntegerHashTable<SessionInfos, 0> aSessions;
    float fCurrentPingDelay = 0.0f;
    float fAveragePingDelay = 0.0f;
};

// The client's server tables and statuses: the servers of the peer protocol, the HTTP servers with their
// cookies, the keys of the environment, authenticate and data servers and the network, server and session
// statuses.
class NetworkInfos {
public:
    // Status values shared with the scripts.
    enum Status : u32 { kStatusNone = 0, kStatusPending = 1, kStatusAuthenticated = 2, kStatusConnected = 2 };

    // Empty tables, every key and status 0.
    NetworkInfos() {}
    NetworkInfos(const NetworkInfos&) = delete;
    NetworkInfos& operator=(const NetworkInfos&) = delete;

    // Returns the HTTP server record under the key, null when there is none.
    ServerInfos* GetHTTPServer(u32 key) { return aHTTPServers.Get(key); }
    // Returns the HTTP server record of the name (under its CRC-32), null when there is none.
    ServerInfos* GetHTTPServer(const String& name);
    // Finds or adds the record of the name and sets its key, host and session cookie; null when memory is short.
    ServerInfos* AddHTTPServer(const String& name, const String& cookie);
    // Returns the number of HTTP server records.
    u32 GetHTTPServerCount() const { return aHTTPServers.GetCount(); }
    // Returns the number of peer protocol servers.
    u32 GetServerCount() const { return aServers.GetCount(); }
    // Empties both tables, freeing their storage.
    void RemoveAllServers();

    u32 iEnvironmentServerKey = 0;
    u32 iAuthenticateServerKey = 0;
    u32 iDataServerKey = 0;
    u32 iNetworkStatus = kStatusNone;
    u32 iCurrentServerKey = 0;
    u32 iServerStatus = kStatusNone;
    u32 iCurrentSessionKey = 0;
    u32 iSessionStatus = kStatusNone;

private:
    EngineCore::IntegerHashTable<ServerInfos, 0> aServers;
    EngineCore::IntegerHashTable<ServerInfos, 0> aHTTPServers;
};

}  // namespace ClientCore
}  // namespace Veltane
