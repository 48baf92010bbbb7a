#pragma once

#include <atomic>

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

// A server the client knows of: a server of the peer protocol, or an HTTP server (environment, authenticate or data
// server, or a host whose session cookie the HTTP transfers to it send and renew).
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
// statuses. The status and key words are atomic: the peer protocol's socket thread stores them too.
class NetworkInfos {
public:
    // Status values shared with the scripts: the network status takes the first four, the server and session
    // statuses none, pending and connected.
    enum Status : u32 {
        kStatusNone = 0,
        kStatusPending = 1,
        kStatusAuthenticated = 2,
        kStatusSearchFinished = 3,
        kStatusConnected = 2
    };

    // Empty tables, every key and status 0.
    NetworkInfos() {}
    NetworkInfos(const NetworkInfos&) = delete;
    NetworkInfos& operator=(const NetworkInfos&) = delete;

    // Returns the peer protocol server under the key, null when there is none.
    ServerInfos* GetServer(u32 key) { return aServers.Get(key); }
    // Returns the peer protocol server under the key, adding an empty one (its key set) when missing; null when
    // memory is short.
    ServerInfos* AddServer(u32 key);
    // Returns the HTTP server record under the key, null when there is none.
    ServerInfos* GetHTTPServer(u32 key) { return aHTTPServers.Get(key); }
    // Returns the HTTP server record of the name (under its CRC-32), null when there is none.
    ServerInfos* GetHTTPServer(const String& name);
    // Finds or adds the record of the name and sets its key, host and session cookie; null when memory is short.
    ServerInfos* AddHTTPServer(const String& name, const String& cookie);
    // Returns the environment server's record, created when missing; null without an environment server.
    ServerInfos* GetEnvironnmentServer() { return GetNamedServer(iEnvironmentServerKey.load()); }
    // Returns the authenticate server's record, created when missing; null without an authenticate server.
    ServerInfos* GetAuthenticateServer() { return GetNamedServer(iAuthenticateServerKey.load()); }
    // Returns the data server's record, created when missing; null without a data server.
    ServerInfos* GetDataServer() { return GetNamedServer(iDataServerKey.load()); }
    // Returns the number of HTTP server records.
    u32 GetHTTPServerCount() const { return aHTTPServers.GetCount(); }
    // Returns the number of peer protocol servers.
    u32 GetServerCount() const { return aServers.GetCount(); }
    // Returns the peer protocol servers, keyed by the CRC-32 of their names.
    const EngineCore::IntegerHashTable<ServerInfos, 0>& GetServers() const { return aServers; }
    // Returns the HTTP servers, keyed by the CRC-32 of their URL or host name.
    const EngineCore::IntegerHashTable<ServerInfos, 0>& GetHTTPServers() const { return aHTTPServers; }
    // Empties both tables, freeing their storage.
    void RemoveAllServers();
    // Empties the peer protocol servers' table alone, freeing its storage; the HTTP servers stay.
    void RemoveAllPeerServers() { aServers.RemoveAll(true); }
    // Forgets the current server and session: keys and statuses 0.
    void ClearCurrentServer();
    // Moves a pending network status to `status`; other statuses stay.
    void EndPendingStatus(u32 status);

    std::atomic<u32> iEnvironmentServerKey{0};
    std::atomic<u32> iAuthenticateServerKey{0};
    std::atomic<u32> iDataServerKey{0};
    std::atomic<u32> iNetworkStatus{kStatusNone};
    std::atomic<u32> iCurrentServerKey{0};
    std::atomic<u32> iServerStatus{kStatusNone};
    std::atomic<u32> iCurrentSessionKey{0};
    std::atomic<u32> iSessionStatus{kStatusNone};

private:
    // The HTTP server record under a named server's key, created when missing; null for key 0.
    ServerInfos* GetNamedServer(u32 key);

    EngineCore::IntegerHashTable<ServerInfos, 0> aServers;
    EngineCore::IntegerHashTable<ServerInfos, 0> aHTTPServers;
};

}  // namespace ClientCore
}  // namespace Veltane
