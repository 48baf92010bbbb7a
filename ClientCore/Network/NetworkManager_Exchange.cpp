// The exchange of the client's network information with the kernel's network record, where the network, server
// and session script packages read the client's view and leave their requests.
#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Crc32;
using EngineCore::Kernel;
using EngineCore::Log;

namespace {

typedef Kernel::NetworkInfosRecord KernelRecord;

// The environment method that saves one form field per variable.
const u32 kEnvironmentMethodFields = 1;

// Takes a server the script asked for (status pending with a key of its own); true when it did. Otherwise the
// record mirrors the client's server status.
bool TakeServerRequest(KernelRecord& kernel, NetworkInfos& infos) {
    if (kernel.iCurrentServerStatus == NetworkInfos::kStatusPending &&
        kernel.iCurrentServer != infos.iCurrentServerKey.load()) {
        infos.iCurrentServerKey = kernel.iCurrentServer;
        const u32 status = kernel.iCurrentServer ? NetworkInfos::kStatusPending : NetworkInfos::kStatusNone;
        infos.iServerStatus = status;
        kernel.iCurrentServerStatus = status;
        return true;
    }
    kernel.iCurrentServerStatus = infos.iServerStatus.load();
    return false;
}

// Takes a session the script asked for, only on a connected server: until then the request waits in the record.
// True when it took one. Otherwise the record mirrors the client's session status.
bool TakeSessionRequest(KernelRecord& kernel, NetworkInfos& infos) {
    if (kernel.iCurrentSessionStatus == NetworkInfos::kStatusPending &&
        kernel.iCurrentSession != infos.iCurrentSessionKey.load()) {
        if (infos.iServerStatus.load() != NetworkInfos::kStatusConnected) return false;
        infos.iCurrentSessionKey = kernel.iCurrentSession;
        const u32 status = kernel.iCurrentSession ? NetworkInfos::kStatusPending : NetworkInfos::kStatusNone;
        infos.iSessionStatus = status;
        kernel.iCurrentSessionStatus = status;
        return true;
    }
    kernel.iCurrentSessionStatus = infos.iSessionStatus.load();
    return false;
}

// Lists on each side the servers the other side knows. Only the counts are compared: a side with as many servers
// as the other takes none of them, and no server is ever removed here.
void ExchangeServers(KernelRecord& kernel, NetworkInfos& infos) {
    if (infos.GetServerCount() < kernel.oServers.GetCount()) {
        for (u32 i = 0; i < kernel.oServers.GetCount(); ++i) {
            const u32 key = kernel.oServers.GetKeyAt(i);
            if (infos.GetServer(key)) continue;
            ServerInfos* server = infos.AddServer(key);
            if (!server) continue;
            const String& name = kernel.oServers.GetValueAt(i).oName;
            server->sName = name;
            Log::MessageF(0, "----- BuildHostName %s - %s", name.CStr(), server->sHost.CStr());
            // A server a script named "host:port" becomes one the client can connect to.
            int port = 0;
            NetworkManager::BuildHostName(name, server->sHost, port);
            server->iPort = port;
            kernel.iCurrentServerStatus = NetworkInfos::kStatusPending;
            infos.iServerStatus = NetworkInfos::kStatusPending;
        }
    }
    if (kernel.oServers.GetCount() < infos.GetServerCount()) {
        const EngineCore::IntegerHashTable<ServerInfos, 0>& servers = infos.GetServers();
        for (u32 i = 0; i < servers.GetCount(); ++i) {
            const u32 key = servers.GetKeyAt(i);
            if (kernel.oServers.Get(key) || !kernel.oServers.AddEmpty(key)) continue;
            kernel.oServers.Get(key)->oName = servers.GetValueAt(i).sName;
        }
    }
}

// Follows an environment URL that a script changed: the environment server becomes that URL (none for ""), and
// environments are saved one form field per variable.
void FollowEnvironmentURL(const KernelRecord& kernel, NetworkInfos& infos, GameManager* games) {
    const String& url = kernel.oPlayerEnvironmentURL;
    const u32 key = Crc32::Compute(url);
    if (key == infos.iEnvironmentServerKey.load()) return;
    infos.iEnvironmentServerKey = key;
    if (!infos.iDataServerKey.load()) infos.iDataServerKey = key;
    ServerInfos* server = infos.GetEnvironnmentServer();
    if (games) games->SetEnvironmentMethod(kEnvironmentMethodFields);
    if (server && !(server->sHost == url)) {
        server->sHost = url;
        server->sSessionCookie.Empty();
    }
}

// While the client is connected and not in a session yet, the record lists exactly the connected server's
// sessions, plus the one a script asks for, which the client learns of in turn.
void ExchangeSessions(KernelRecord& kernel, NetworkInfos& infos) {
    if (infos.iServerStatus.load() != NetworkInfos::kStatusConnected ||
        infos.iSessionStatus.load() == NetworkInfos::kStatusConnected)
        return;
    const u32 serverKey = infos.iCurrentServerKey.load();
    ServerInfos* client = infos.GetServer(serverKey);
    Kernel::ServerInfos* mirror = kernel.oServers.Get(serverKey);
    if (!client || !mirror) return;
    for (u32 i = 0; i < client->aSessions.GetCount(); ++i) {
        const u32 key = client->aSessions.GetKeyAt(i);
        Kernel::SessionInfos* session = mirror->oSessions.Get(key);
        if (!session && mirror->oSessions.AddEmpty(key)) session = mirror->oSessions.Get(key);
        if (!session) continue;
        session->oName = client->aSessions.GetValueAt(i).sName;
        session->iUserCount = client->aSessions.GetValueAt(i).iUserCount;
    }
    for (u32 i = 0; i < mirror->oSessions.GetCount();) {
        const u32 key = mirror->oSessions.GetKeyAt(i);
        if (client->aSessions.Get(key)) {
            ++i;
            continue;
        }
        if (key != kernel.iCurrentSession) {
            mirror->oSessions.RemoveAt(i);  // the next session moves into this place
            continue;
        }
        if (client->aSessions.AddEmpty(key)) {
            SessionInfos* session = client->aSessions.Get(key);
            session->sName = mirror->oSessions.GetValueAt(i).oName;
            session->iUserCount = mirror->oSessions.GetValueAt(i).iUserCount;
        }
        ++i;
    }
}

// Mirrors the connected server's ping delays.
void CopyPingDelays(KernelRecord& kernel, NetworkInfos& infos) {
    const u32 key = infos.iCurrentServerKey.load();
    if (infos.iServerStatus.load() != NetworkInfos::kStatusConnected || !key) return;
    const ServerInfos* server = infos.GetServer(key);
    if (!server) return;
    kernel.fCurrentPingDelay = server->fCurrentPingDelay;
    kernel.fAveragePingDelay = server->fAveragePingDelay;
}

}  // namespace

void NetworkManager::UpdateNetworkInfos() {
    KernelRecord* kernel = pKernel ? pKernel->GetNetworkInfos() : nullptr;
    if (!kernel || !pNetworkInfos) return;
    NetworkInfos& infos = *pNetworkInfos;
    kernel->iNetworkStatus = infos.iNetworkStatus.load();
    bool taken = TakeServerRequest(*kernel, infos);
    taken = TakeSessionRequest(*kernel, infos) || taken;
    ExchangeServers(*kernel, infos);
    FollowEnvironmentURL(*kernel, infos, pGameManager);
    ExchangeSessions(*kernel, infos);
    CopyPingDelays(*kernel, infos);
    // A status that changed on its own asks for nothing: only a request taken now moves the connection.
    if (taken) ApplyTakenRequest();
}

void NetworkManager::ApplyTakenRequest() {
    ZVBINConnectionManager* peers = pZVBINConnectionManager;
    if (!peers) return;
    NetworkInfos& infos = *pNetworkInfos;
    switch (infos.iServerStatus.load()) {
        case NetworkInfos::kStatusNone:
            peers->SetHost(String(), ZVBINRequest::kNoPort);
            return;
        case NetworkInfos::kStatusPending: {
            const u32 key = infos.iCurrentServerKey.load();
            const ServerInfos* server = key ? infos.GetServer(key) : nullptr;
            if (server) peers->SetHost(server->sHost, static_cast<u16>(server->iPort));
            else peers->SetHost(String(), ZVBINRequest::kNoPort);
            return;
        }
        default: {
            ZVBINRequest* request = peers->GetBufferRequest();
            const u32 session = infos.iSessionStatus.load();
            if (!request) return;
            if (session == NetworkInfos::kStatusNone) request->SendSystemMessage(MessageBuilder::kCommandUserLeft);
            else if (session == NetworkInfos::kStatusPending) request->SendSystemMessage(MessageBuilder::kCommandJoin);
            return;
        }
    }
}

}  // namespace ClientCore
}  // namespace Veltane
