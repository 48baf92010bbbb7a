/*
 * Keeps peer and HTTP server records in two hash tables with integer keys and adds missing records
 * on demand. HTTP records are filed under the CRC-32 of their name, so a lookup by name and one by
 * stored key meet at the same record. Resetting the current server leaves both tables alone.
 */
#include "ClientCore/Network/NetworkInfos.h"

#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Crc32;

namespace {

// The record under the key, inserted empty (its key set) when missing; null when the insertion fails.
ServerInfos* FindOrAdd(EngineCore::IntegerHashTable<ServerInfos, 0>& table, u32 key) {
    ServerInfos* record = table.Get(key);
    if (!record) {
        if (!table.AddEmpty(key)) return nullptr;
        record = table.Get(key);
        if (!record) return nullptr;
        record->iKey = key;
    }
    return record;
}

}  // namespace

ServerInfos* NetworkInfos::AddServer(u32 key) { return FindOrAdd(aServers, key); }

ServerInfos* NetworkInfos::GetHTTPServer(const String& name) { return aHTTPServers.Get(Crc32::Compute(name)); }

ServerInfos* NetworkInfos::AddHTTPServer(const String& name, const String& cookie) {
    const u32 key = Crc32::Compute(name);
    ServerInfos* record = FindOrAdd(aHTTPServers, key);
    if (!record) return nullptr;
    record->iKey = key;
    record->sHost = name;
    record->sSessionCookie = cookie;
    return record;
}

// Key 0 stands for no server; without the test, FindOrAdd would insert a record under 0.
ServerInfos* NetworkInfos::GetNamedServer(u32 key) { return key ? FindOrAdd(aHTTPServers, key) : nullptr; }

void NetworkInfos::RemoveAllServers() {
    aHTTPServers.RemoveAll(true);
    aServers.RemoveAll(true);
}

void NetworkInfos::ClearCurrentServer() {
    iCurrentServerKey = 0;
    iCurrentSessionKey = 0;
    iServerStatus = kStatusNone;
    iSessionStatus = kStatusNone;
}

void NetworkInfos::EndPendingStatus(u32 status) {
    u32 pending = kStatusPending;
    // Test and store are one atomic step, so a status stored meanwhile by another thread survives.
    iNetworkStatus.compare_exchange_strong(pending, status);
}

}  // namespace ClientCore
}  // namespace Veltane
