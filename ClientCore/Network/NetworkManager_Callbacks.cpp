// The kernel's five network services, which the network manager installs: scripts open URLs, host a session,
// search the local network, sign in and disconnect through them.
#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::Crc32;
using EngineCore::Kernel;

namespace {

// Form field names of a sign-in.
const char kLoginField[] = "LOGIN";
const char kPasswordField[] = "PWD";

// Appends "name=value" to the HTTP manager's form body. The value is escaped as a form value: a login or
// password holding "&", "+" or "%" would otherwise add fields or reach the server as other characters.
void AddFormField(HTTPConnectionManager& http, const char* name, const String& value) {
    String escaped = value;
    escaped.URLEncode();
    Buffer bytes;
    bytes.AddData(escaped.GetLength(), escaped.CStr());
    http.AddPostValue(String(name), bytes, 0);
}

}  // namespace

void NetworkManager::InstallKernelCallbacks(bool install) {
    void* user = install ? this : nullptr;
    pKernel->SetOpenURLCallback(install ? ConnectionOpenURL : nullptr, user);
    pKernel->SetNetworkCreateHostCallback(install ? CreateHost : nullptr, user);
    pKernel->SetNetworkSearchLANServerCallback(install ? SearchLANServer : nullptr, user);
    pKernel->SetNetworkAuthenticateCallback(install ? ConnectionNetworkAuthenticate : nullptr, user);
    pKernel->SetNetworkDisconnectCallback(install ? ConnectionNetworkDisconnect : nullptr, user);
}

void NetworkManager::ForgetPeerServers() {
    pNetworkInfos->ClearCurrentServer();
    pNetworkInfos->RemoveAllPeerServers();
    if (Kernel::NetworkInfosRecord* record = pKernel ? pKernel->GetNetworkInfos() : nullptr)
        record->oServers.RemoveAll(true);
}

void NetworkManager::ConnectionOpenURL(const String& url, const String& target, void* user) {
    NetworkManager* manager = static_cast<NetworkManager*>(user);
    if (manager && manager->pHTTPConnectionManager) manager->pHTTPConnectionManager->OpenURL(url, target);
}

void NetworkManager::CreateHost(u16 port, void* user) {
    NetworkManager* manager = static_cast<NetworkManager*>(user);
    if (manager && manager->pZVBINConnectionManager) manager->pZVBINConnectionManager->CreateHost(port);
}

void NetworkManager::SearchLANServer(u16 port, void* user) {
    NetworkManager* manager = static_cast<NetworkManager*>(user);
    if (!manager || !manager->pZVBINConnectionManager || !manager->pNetworkInfos) return;
    manager->ForgetPeerServers();
    manager->pNetworkInfos->iNetworkStatus = NetworkInfos::kStatusPending;
    manager->pZVBINConnectionManager->SearchLANServerOnPort(port);
}

void NetworkManager::ConnectionNetworkAuthenticate(const String& url, const String& login, const String& password,
                                                   void* user) {
    NetworkManager* manager = static_cast<NetworkManager*>(user);
    if (!manager || !manager->pHTTPConnectionManager || !manager->pNetworkInfos) return;
    NetworkInfos* infos = manager->pNetworkInfos;
    manager->ForgetPeerServers();

    // Without a URL the script signs in with the server the network configuration declared.
    ServerInfos* server = infos->GetAuthenticateServer();
    String address = url;
    if (address.IsEmpty() && server) address = server->sHost;
    if (address.IsEmpty()) return;
    // A declared server keeps its address even when the script names another one: its cookie goes along.
    if (!server) {
        infos->iAuthenticateServerKey = Crc32::Compute(address);
        server = infos->GetAuthenticateServer();
        if (server) server->sHost = address;
    }
    infos->iNetworkStatus = NetworkInfos::kStatusPending;

    HTTPConnectionManager& http = *manager->pHTTPConnectionManager;
    AddFormField(http, kLoginField, login);
    AddFormField(http, kPasswordField, password);
    http.SendPostMessage(manager->BuildValidUrl(address, String()), server ? server->sSessionCookie : String(),
                         MessageBuilder::GetXMLCallback(), nullptr, manager);
}

void NetworkManager::ConnectionNetworkDisconnect(void* user) {
    NetworkManager* manager = static_cast<NetworkManager*>(user);
    if (!manager || !manager->pHTTPConnectionManager || !manager->pNetworkInfos) return;
    if (manager->pZVBINConnectionManager) manager->pZVBINConnectionManager->SetHost(String(), ZVBINRequest::kNoPort);
    manager->ClearNetworkInfos();
    if (Kernel::NetworkInfosRecord* record = manager->pKernel ? manager->pKernel->GetNetworkInfos() : nullptr) {
        record->oServers.RemoveAll(true);
        record->iCurrentServer = 0;
        record->oPlayerEnvironmentURL.Empty();
    }
    manager->UpdateNetworkInfos();
}

}  // namespace ClientCore
}  // namespace Veltane
