/*
 * Owns the client's HTTP and peer connection managers and its network information, and runs them
 * one frame at a time. Init creates the managers and ties them to the kernel; RunOneFrame then
 * runs both, exchanges state with the kernel and picks up an error left under the lock by a
 * connection thread. Reset clears the shared state and resets the managers without destroying
 * them, while the destructor takes everything down. The remaining functions split host, port and
 * URL text, choose a local address and complete relative URLs.
 */
#include "ClientCore/Network/NetworkManager.h"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdlib>

#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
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
const int kLogCategoryNetwork = 116;
const int kDefaultServerPort = 5354;
const int kDefaultHTTPPort = 80;
const int kMaxPort = 65535;
const u32 kBroadcastAddress = 0xFFFFFFFFu;

// A port written after a colon, read as its leading decimal digits (0 when there are none). A number outside
// 0...65535 would wrap to some other port when cut to 16 bits: it reads as 0, which connections refuse.
int ReadPort(const char* text, const char* end) {
    long value = 0;
    for (; text < end && *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Testing after each digit keeps the value far below overflow however long the text is:
        // "65536" returns 0 at its last digit, while "80abc" stops at the letter and gives 80.
        if (value > kMaxPort) return 0;
    }
    return int(value);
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
      pNetworkInfos(nullptr),
      bStopped(0),
      iProxyPort(kDefaultProxyPort) {
    // Only the network information exists before Init; the two connection managers stay null until
    // then.
    Memory::Alloc(pNetworkInfos, true, __FILE__, __LINE__, 0);
}

NetworkManager* NetworkManager::GetNewNetworkManager() {
    NetworkManager* manager = nullptr;
    return Memory::Alloc(manager, true, __FILE__, __LINE__, 0) ? manager : nullptr;
}

NetworkManager::~NetworkManager() {
    bStopped = 1;
    // The kernel holds this manager as the callbacks' user data, so they are withdrawn before
    // anything they could reach is freed.
    if (pKernel) InstallKernelCallbacks(false);
    // The HTTP manager's destructor waits for its socket thread, which reads the proxy and the network
    // information through this manager: both outlive it.
    Memory::Free(pHTTPConnectionManager);
    Memory::Free(pZVBINConnectionManager);
    Memory::Free(pNetworkInfos);
    if (pGameManager) pGameManager->Init(nullptr);
}

bool NetworkManager::Init(Kernel* kernel, GameManager* gameManager) {
    pKernel = kernel;
    pGameManager = gameManager;
    // The null tests let Init run again without replacing managers that exist, and a new one is
    // told of this manager only when its allocation succeeded.
    if (!pHTTPConnectionManager && Memory::Alloc(pHTTPConnectionManager, true, __FILE__, __LINE__, 0))
        pHTTPConnectionManager->SetNetworkManager(this);
    if (!pZVBINConnectionManager && Memory::Alloc(pZVBINConnectionManager, true, __FILE__, __LINE__, 0))
        pZVBINConnectionManager->SetNetworkManager(this);

    String host;
    // Starts from the present port, so a call that leaves the value untouched keeps it.
    s32 port = iProxyPort;
    if (SystemInfo::GetProxySettings(&host, &port)) {
        // Success with an empty host means no proxy and drops the one set before; when the call
        // fails, the earlier proxy settings stay.
        if (host.IsEmpty()) {
            sProxyHost.Empty();
            iProxyPort = -1;
        } else {
            Log::MessageF(0, "Socks Proxy Host : %s ", host.CStr());
            Log::MessageF(0, "Socks Proxy Port : %i ", int(port));
            sProxyHost = host;
            iProxyPort = port;
        }
    }

    if (pKernel) {
        InstallKernelCallbacks(true);
        // Exactly four bytes are copied, without the terminating zero. The magic is static, so it
        // is shared by all code that uses MessageBuilder.
        std::memcpy(MessageBuilder::sMagicNumber, pKernel->GetMode() == Kernel::kModeEditor ? "KMS3" : "KMN3", 4);
    }
    return true;
}

void NetworkManager::RunOneFrame() {
    if (pZVBINConnectionManager) pZVBINConnectionManager->RunOneFrame();
    if (pHTTPConnectionManager) pHTTPConnectionManager->RunOneFrame();
    // Runs after both managers, so a status they change in this frame is already part of the
    // exchange.
    if (pKernel && pKernel->bInitialized) UpdateNetworkInfos();
    const String error = TakePendingNetworkError();
    if (error.IsEmpty()) return;
    Log::Warning(kLogCategoryNetwork, error.CStr());
    if (pNetworkInfos) {
        // Only the two statuses are cleared; the current server and session keys and the network
        // status stay. The exchange has already run, so the kernel's record can learn of this in
        // the next frame at the earliest.
        pNetworkInfos->iServerStatus = NetworkInfos::kStatusNone;
        pNetworkInfos->iSessionStatus = NetworkInfos::kStatusNone;
    }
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
    // There is one slot, not a queue: a second message set before the next frame replaces the
    // first.
    sPendingNetworkError = message;
    oPendingNetworkErrorLock.Unlock();
}

String NetworkManager::TakePendingNetworkError() {
    oPendingNetworkErrorLock.Lock();
    String message = sPendingNetworkError;
    // Copying and emptying happen under the same lock, so a message set by another thread between
    // the two steps can't be lost.
    sPendingNetworkError.Empty();
    oPendingNetworkErrorLock.Unlock();
    return message;
}

String NetworkManager::GetCurrentIP() const {
    // The extra zeroed byte keeps the name terminated even when gethostname fills all 255
    // characters.
    char name[kHostNameSize + 1] = {};
    if (gethostname(name, kHostNameSize) != 0) return String();
    addrinfo hints = {};
    // Asking for IPv4 alone makes the sockaddr_in cast below valid, and a single socket type
    // avoids the same address being listed once per type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) return String();
    EngineCore::Array<u32, 0> addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next)
        addresses.Add(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr));
    freeaddrinfo(list);
    // An empty array is passed as null with count 0 rather than indexed; the host name is then the
    // answer.
    return PickCurrentIP(String(name), addresses.GetCount() ? &addresses[0] : nullptr, addresses.GetCount());
}

String NetworkManager::PickCurrentIP(const String& hostName, const u32* addresses, u32 count) {
    String result = hostName;
    for (u32 i = 0; i < count; ++i) {
        const u32 value = addresses[i];
        if (value == kBroadcastAddress || !ZVBINConnectionManager::IsLANAddress(value)) continue;
        in_addr address;
        address.s_addr = htonl(value);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address, text, sizeof(text))) result = text;
    }
    return result;
}

void NetworkManager::BuildHostName(const String& address, String& host, int& port) {
    const u32 colon = address.FindFirst(":", 0, String::kNotFound, true, false);
    if (colon == String::kNotFound) {
        host = address;
        port = kDefaultServerPort;
        return;
    }
    host = address.Left(colon);
    // "example:6000" gives host "example" and port 6000; "example:" has no digits after the colon
    // and gives port 0, not the default.
    port = ReadPort(address.CStr() + colon + 1, address.CStr() + address.GetLength());
}

bool NetworkManager::GetHTTPHostName(const String& url, String& host, int& port) {
    const char* text = url.CStr();
    const u32 length = url.GetLength();
    const u32 separator = url.FindFirst("://", 0, String::kNotFound, true, false);
    const u32 start = separator == String::kNotFound ? 0 : separator + 3;
    u32 end = url.FindFirst("/", start, String::kNotFound, true, false);
    const bool noPath = end == String::kNotFound;
    if (noPath) end = length;
    u32 colon = start;
    while (colon < end && text[colon] != ':') ++colon;
    // Emptied first, so a URL with nothing before its colon or slash yields an empty host instead
    // of the caller's old value.
    host = String();
    if (colon > start) host.AddData(colon - start, text + start);
    port = colon < end ? ReadPort(text + colon + 1, text + end) : kDefaultHTTPPort;
    return noPath;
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
    // The caller's base takes precedence over the root URL; with neither, the URL is returned as
    // it came.
    if (!base.IsEmpty()) reference = base;
    else if (pHTTPConnectionManager) reference = pHTTPConnectionManager->GetHTTPRootURL();
    if (reference.IsEmpty()) return url;

    if (!url.IsEmpty() && url[0] == '/') {
        // Without a "/" past the host the whole reference stands in front of the rooted URL.
        const u32 cut = reference.FindFirst("/", kHostSearchStart, String::kNotFound, true, false);
        if (cut != String::kNotFound) reference = reference.Left(cut);
    }
    // Nothing is put between the two parts, so a base meant for relative names has to end in "/".
    return reference + url;
}

void NetworkManager::Reset(bool restart) {
    // Set even for a restart, so IsStopped() answers true until both managers have been reset.
    bStopped = 1;
    if (pNetworkInfos) {
        ClearNetworkInfos();
        if (Kernel::NetworkInfosRecord* record = pKernel ? pKernel->GetNetworkInfos() : nullptr) {
            record->oServers.RemoveAll(true);
            record->iNetworkStatus = NetworkInfos::kStatusNone;
            record->iCurrentServer = 0;
            record->iCurrentServerStatus = NetworkInfos::kStatusNone;
            record->fCurrentPingDelay = 0.0f;
            record->fAveragePingDelay = 0.0f;
            record->iCurrentSession = 0;
            record->iCurrentSessionStatus = NetworkInfos::kStatusNone;
            // The closed game's environment URL would otherwise come back with the exchange below, and the next
            // game would save its players' environments to the server of the one before.
            record->oPlayerEnvironmentURL.Empty();
        }
        // Both sides have been cleared by now; exchanging earlier could carry old servers or a
        // pending request from one to the other.
        UpdateNetworkInfos();
    }
    if (pHTTPConnectionManager) pHTTPConnectionManager->Reset(restart);
    if (pZVBINConnectionManager) pZVBINConnectionManager->Reset();
    bStopped = restart ? 0 : 1;
}

// Uses pNetworkInfos without a test, so the caller makes sure it isn't null, as Reset does.
void NetworkManager::ClearNetworkInfos() {
    // The authenticate server stays known: a later game may sign in again with it.
    pNetworkInfos->iNetworkStatus = NetworkInfos::kStatusNone;
    pNetworkInfos->ClearCurrentServer();
    pNetworkInfos->iEnvironmentServerKey = 0;
    pNetworkInfos->iDataServerKey = 0;
    // This also removes the authenticate server's record. Its key remains, so
    // GetAuthenticateServer() adds a new record with only the key set, without the old host or
    // session cookie.
    pNetworkInfos->RemoveAllServers();
}

}  // namespace ClientCore
}  // namespace Veltane
