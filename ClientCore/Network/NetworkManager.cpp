#include "ClientCore/Network/NetworkManager.h"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;

namespace {

const char kHTTPScheme[] = "http://";
const char kSchemeSeparator[] = "://";
// A rooted URL replaces the reference's path from the first "/" at or after this index, which skips the
// scheme's own slashes and, for hosts of three characters or more, lands on the one ending the host.
const u32 kHostSearchStart = 10;
const s32 kStandaloneClientType = 1;
const s32 kDefaultProxyPort = 1080;
const size_t kHostNameSize = 255;

// The private subnets a machine is reached by on a local network: 10/8, 172.16/12 and only the two
// 192.168 subnets home routers use.
bool IsPrivateAddress(u32 address) {
    return (address >> 24) == 10 || (address >> 20) == 0xAC1 || (address >> 8) == 0xC0A800 ||
           (address >> 8) == 0xC0A801;
}

}  // namespace

NetworkManager::NetworkManager()
    : pKernel(nullptr),
      pHTTPConnectionManager(nullptr),
      pZVBINConnectionManager(nullptr),
      pGameManager(nullptr),
      pWakeUpConnectionCallback(nullptr),
      pWakeUpConnectionUser(nullptr),
      iClientType(kStandaloneClientType),
      bStopped(0),
      iProxyPort(kDefaultProxyPort) {}

NetworkManager::~NetworkManager() {
    bStopped = 1;
    if (pKernel) pKernel->SetOpenURLCallback(nullptr, nullptr);
    Memory::Free(pHTTPConnectionManager);
    Memory::Free(pZVBINConnectionManager);
    if (pGameManager) pGameManager->Init(nullptr);
}

bool NetworkManager::Init(Kernel* kernel, GameManager* gameManager) {
    pKernel = kernel;
    pGameManager = gameManager;
    if (!pHTTPConnectionManager && Memory::Alloc(pHTTPConnectionManager, true, __FILE__, __LINE__, 0))
        pHTTPConnectionManager->SetNetworkManager(this);
    if (!pZVBINConnectionManager) Memory::Alloc(pZVBINConnectionManager, true, __FILE__, __LINE__, 0);
    if (pKernel) pKernel->SetOpenURLCallback(ConnectionOpenURL, this);
    return true;
}

void NetworkManager::SetNetwork_WakeUpConnectionCallback(WakeUpConnectionCallback callback, void* user) {
    pWakeUpConnectionCallback = callback;
    pWakeUpConnectionUser = user;
}

bool NetworkManager::WakeUpConnection() {
    return pWakeUpConnectionCallback ? pWakeUpConnectionCallback(pWakeUpConnectionUser) : false;
}

void NetworkManager::SetProxy(const String& host, s32 port) {
    sProxyHost = host;
    iProxyPort = port;
}

void NetworkManager::SetPendingNetworkError(const String& message) {
    oPendingNetworkErrorLock.Lock();
    sPendingNetworkError = message;
    oPendingNetworkErrorLock.Unlock();
}

String NetworkManager::TakePendingNetworkError() {
    oPendingNetworkErrorLock.Lock();
    String message = sPendingNetworkError;
    sPendingNetworkError.Empty();
    oPendingNetworkErrorLock.Unlock();
    return message;
}

String NetworkManager::GetCurrentIP() const {
    char name[kHostNameSize + 1] = {};
    if (gethostname(name, kHostNameSize) != 0) return String();
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) return String();
    String result(name);
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        const u32 value = ntohl(address.s_addr);
        if (value == INADDR_NONE || !IsPrivateAddress(value)) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address, text, sizeof(text))) result = text;
    }
    freeaddrinfo(list);
    return result;
}

void NetworkManager::SetHTTPRootURLIfEmpty(const String& url) {
    if (!pHTTPConnectionManager || !pHTTPConnectionManager->GetHTTPRootURL().IsEmpty()) return;
    ChangeHTTPRootURL(url);
}

void NetworkManager::SetHTTPRootURL(const String& url) { ChangeHTTPRootURL(url); }

void NetworkManager::ChangeHTTPRootURL(const String& url) {
    if (!pHTTPConnectionManager) return;
    if (url.FindFirst(kHTTPScheme, 0, String::kNotFound, false, false) == String::kNotFound) return;
    const u32 lastSlash = url.FindLast("/", 0, String::kNotFound, true, false);
    pHTTPConnectionManager->SetHTTPRootURL(lastSlash == String::kNotFound ? url : url.Left(lastSlash + 1));
    Log::MessageF(0, "change Source Page to %s ", pHTTPConnectionManager->GetHTTPRootURL().CStr());
}

String NetworkManager::BuildValidUrl(const String& url, const String& base) const {
    if (url.FindFirst(kSchemeSeparator, 0, String::kNotFound, true, false) != String::kNotFound) return url;
    String reference;
    if (!base.IsEmpty()) reference = base;
    else if (pHTTPConnectionManager) reference = pHTTPConnectionManager->GetHTTPRootURL();
    if (reference.IsEmpty()) return url;

    if (!url.IsEmpty() && url[0] == '/') {
        // Without a "/" past the host the whole reference stands in front of the rooted URL.
        const u32 cut = reference.FindFirst("/", kHostSearchStart, String::kNotFound, true, false);
        if (cut != String::kNotFound) reference = reference.Left(cut);
    }
    return reference + url;
}

void NetworkManager::Reset(bool restart) {
    bStopped = 1;
    if (pHTTPConnectionManager) pHTTPConnectionManager->Reset(restart);
    bStopped = restart ? 0 : 1;
}

void NetworkManager::ConnectionOpenURL(const String& url, const String& target, void* user) {
    NetworkManager* manager = static_cast<NetworkManager*>(user);
    if (manager && manager->pHTTPConnectionManager) manager->pHTTPConnectionManager->OpenURL(url, target);
}

}  // namespace ClientCore
}  // namespace Veltane
