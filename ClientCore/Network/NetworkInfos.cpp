#include "ClientCore/Network/NetworkInfos.h"

#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Crc32;

ServerInfos* NetworkInfos::GetHTTPServer(const String& name) { return aHTTPServers.Get(Crc32::Compute(name)); }

ServerInfos* NetworkInfos::AddHTTPServer(const String& name, const String& cookie) {
    const u32 key = Crc32::Compute(name);
    ServerInfos* record = aHTTPServers.Get(key);
    if (!record) {
        if (!aHTTPServers.AddEmpty(key)) return nullptr;
        record = aHTTPServers.Get(key);
        if (!record) return nullptr;
    }
    record->iKey = key;
    record->sHost = name;
    record->sSessionCookie = cookie;
    return record;
}

void NetworkInfos::RemoveAllServers() {
    aHTTPServers.RemoveAll(true);
    aServers.RemoveAll(true);
}

}  // namespace ClientCore
}  // namespace Veltane
