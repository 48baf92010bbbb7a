#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

extern char** environ;

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::Log;
using EngineCore::s16;

namespace {

const int kLogCategoryHTTP = 102;
const int kLogCategoryNetwork = 116;
const char kFileScheme[] = "file://";
const char kHTTPScheme[] = "http://";
const char kSchemeSeparator[] = "://";
const char kDefaultTarget[] = "_self";
const char kDesktopOpener[] = "xdg-open";
// The only schemes handed to the desktop: anything else could start a local program or file.
const char* const kOpenableSchemes[] = {"http://", "https://"};
// Transfers that may run at once: more would only compete for the same line.
const s16 kMinTransfers = 1;
const s16 kMaxTransfers = 8;
const s32 kEmbeddedClientType = 0;
// The socket thread's pace: a short pause after activity, a pause growing by 1 ms per idle pass up to 500 ms,
// and a wait for sockets of at most 100 ms.
const s32 kActiveSleepMs = 1;
const s32 kInitialSleepMs = 10;
const s32 kMaxSleepMs = 500;
const int kPollTimeoutMs = 100;
// Long pauses are cut into slices so that a stop request is seen quickly.
const s32 kSleepSliceMs = 10;

bool BeginsWith(const String& text, const char* prefix) { return strncmp(text.CStr(), prefix, strlen(prefix)) == 0; }

bool BeginsWithNoCase(const String& text, const char* prefix) {
    return strncasecmp(text.CStr(), prefix, strlen(prefix)) == 0;
}

// Looks at every byte of the text, even past a NUL, since requests are built from its whole length.
bool HasLineBreak(const String& text) {
    const u32 length = text.GetLength();
    return length && (std::memchr(text.CStr(), '\r', length) || std::memchr(text.CStr(), '\n', length));
}

}  // namespace

HTTPConnectionManager::HTTPConnectionManager()
    : pNetworkManager(nullptr),
      pGetCallback(nullptr),
      pPostCallback(nullptr),
      pProgressCallback(nullptr),
      pCancelCallback(nullptr),
      pOpenUrlTargetCallback(nullptr),
      pGetCallbackEx(nullptr),
      pPostCallbackEx(nullptr),
      pProgressCallbackEx(nullptr),
      pCancelCallbackEx(nullptr),
      pOpenUrlTargetCallbackEx(nullptr),
      pGetUser(nullptr),
      pPostUser(nullptr),
      pProgressUser(nullptr),
      pCancelUser(nullptr),
      pOpenUrlTargetUser(nullptr),
      bBareLineFeeds(false),
      iIdleSleep(kInitialSleepMs),
      iProtocol(HTTPRequest::kProtocolTCP),
      iMaxTransfers(1),
      bStop(0),
      pResolving(nullptr),
      iActiveCount(0) {
    SetName("HTTPConnectionManagerThread");
    aActive.Add(nullptr);
}

HTTPConnectionManager::~HTTPConnectionManager() {
    // The thread walks the channels and their requests: it ends before any of them goes.
    bStop.store(1, std::memory_order_release);
    Wait();
    DestroyQueue();
    for (u32 i = 0; i < aActive.GetCount(); ++i) {
        CancelHTTPConnection(int(i));
        HTTPRequest::Destroy(aActive[i]);
        aActive[i] = nullptr;
    }
    aActive.RemoveAll(true);
    ReapOpeners();
}

// ---------------------------------------------------------------------------
// Host functions

void HTTPConnectionManager::SetHTTPGetCallback(GetCallback callback, bool bareLineFeeds) {
    pGetCallback = callback;
    bBareLineFeeds = bareLineFeeds;
}

void HTTPConnectionManager::SetHTTPGetCallbackEx(GetCallbackEx callback, void* user, bool bareLineFeeds) {
    pGetCallbackEx = callback;
    pGetUser = user;
    bBareLineFeeds = bareLineFeeds;
}

void HTTPConnectionManager::SetHTTPPostCallback(PostCallback callback, bool bareLineFeeds) {
    pPostCallback = callback;
    bBareLineFeeds = bareLineFeeds;
}

void HTTPConnectionManager::SetHTTPPostCallbackEx(PostCallbackEx callback, void* user, bool bareLineFeeds) {
    pPostCallbackEx = callback;
    pPostUser = user;
    bBareLineFeeds = bareLineFeeds;
}

void HTTPConnectionManager::SetHTTPProgressCallbackEx(ProgressCallbackEx callback, void* user) {
    pProgressCallbackEx = callback;
    pProgressUser = user;
}

void HTTPConnectionManager::SetHTTPCancelCallbackEx(CancelCallbackEx callback, void* user) {
    pCancelCallbackEx = callback;
    pCancelUser = user;
}

void HTTPConnectionManager::SetHTTPOpenUrlTargetCallbackEx(OpenUrlTargetCallbackEx callback, void* user) {
    pOpenUrlTargetCallbackEx = callback;
    pOpenUrlTargetUser = user;
}

// ---------------------------------------------------------------------------
// Queuing

void HTTPConnectionManager::SendGetMessage(String url, const String& cookie, CacheBodyCallback callback, void* user1,
                                           void* user2) {
    QueueRequest(url, cookie, callback, user1, user2, 0, nullptr, nullptr);
}

void HTTPConnectionManager::SendPostMessage(String url, const String& cookie, CacheBodyCallback callback,
                                            void* user1, void* user2) {
    QueueRequest(url, cookie, callback, user1, user2, 1, nullptr, nullptr);
}

void HTTPConnectionManager::SendBuffer(String url, const String& cookie, const Buffer& data, const String& fileName,
                                       CacheBodyCallback callback, void* user1, void* user2) {
    QueueRequest(url, cookie, callback, user1, user2, 2, &data, &fileName);
}

s32 HTTPConnectionManager::GetClientType() const { return pNetworkManager ? pNetworkManager->GetClientType() : 1; }

void HTTPConnectionManager::QueueRequest(String url, const String& cookie, CacheBodyCallback callback, void* user1,
                                         void* user2, int kind, const Buffer* data, const String* fileName) {
    String host;
    int port = 0;
    if (NetworkManager::GetHTTPHostName(url, host, port)) url += "/";

    // A line break would end the request line or the Host line early and let the rest of the URL write header
    // lines of its own: such a URL is never sent, and names no host whose cookie it could take or keep.
    const bool lineBreak = HasLineBreak(url);
    String sentCookie;
    u32 serverID = 0;
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    if (GetClientType() != kEmbeddedClientType && !lineBreak) {
        sentCookie = cookie;
        ServerInfos* record = infos ? infos->GetHTTPServer(host) : nullptr;
        const bool existed = record != nullptr;
        if (!record && infos) record = infos->AddHTTPServer(host, String());
        if (sentCookie.IsEmpty() && existed) sentCookie = record->sSessionCookie;
        if (record) serverID = record->iKey;
    }

    HTTPRequest* request = nullptr;
    const char* failure = nullptr;
    switch (kind) {
        case 0:
            request = HTTPRequest::CreateGetRequest(url, sentCookie, callback, user1, user2, bBareLineFeeds);
            failure = "Failed to create HTTP Get Request.";
            break;
        case 1:
            request = HTTPRequest::CreateDataPostRequest(url, sentCookie, oPostBuffer, callback, user1, user2,
                                                         bBareLineFeeds);
            failure = "Failed to create HTTP Post Request.";
            ClearPostBuffer();
            break;
        default:
            request = HTTPRequest::CreateFilePostRequest(url, sentCookie, *data, *fileName, callback, user1, user2,
                                                         bBareLineFeeds);
            failure = "Failed to create HTTP File Post Request.";
            break;
    }
    if (!request) {
        Log::Warning(kLogCategoryNetwork, failure);
        return;
    }
    request->SetProtocol(iProtocol);
    request->SetServerID(serverID);
    request->SetHost(host, EngineCore::u16(port));
    request->SetNetworkManager(pNetworkManager);
    // Another scheme would go in clear to port 80 with an empty Host line: it fails as an unreachable server.
    const bool otherScheme = url.FindFirst(kSchemeSeparator, 0, String::kNotFound, true, false) != String::kNotFound &&
                             !BeginsWithNoCase(url, kHTTPScheme);
    if (lineBreak) {
        // The URL itself stays out of the log, where its line break would forge a line.
        Log::Error(kLogCategoryHTTP, "HTTP request refused : its URL holds a line break.");
        request->SetUnreachable();
    } else if (otherScheme || port == 0) {
        Log::ErrorF(kLogCategoryHTTP, otherScheme ? "%s : only http URLs are fetched." : "%s : invalid port.",
                    url.CStr());
        request->SetUnreachable();
    }
    aQueue.Add(request);
}

void HTTPConnectionManager::AddPostValue(const String& text) { oPostBuffer.AddData(text.GetLength(), text.CStr()); }

void HTTPConnectionManager::AddPostValue(const String& name, const Buffer& value, u32 sizeHint) {
    if (sizeHint) oPostBuffer.Reserve(oPostBuffer.GetSize() + sizeHint);
    if (name.IsEmpty()) return;
    if (oPostBuffer.GetSize()) oPostBuffer.AddData(1, "&");
    oPostBuffer.AddData(name.GetLength(), name.CStr());
    oPostBuffer.AddData(1, "=");
    oPostBuffer.AddData(value.GetSize(), value.GetData());
}

void HTTPConnectionManager::SetDownloadChannelCount(s16 count) {
    iMaxTransfers = count < kMinTransfers ? kMinTransfers : count > kMaxTransfers ? kMaxTransfers : count;
    if (aActive.GetCount() >= u32(iMaxTransfers)) return;
    oMutex.Lock();
    while (aActive.GetCount() < u32(iMaxTransfers)) aActive.Add(nullptr);
    oMutex.Unlock();
}

u32 HTTPConnectionManager::GetRequestInQueueCount() const {
    u32 count = 0;
    for (u32 i = 0; i < aQueue.GetCount(); ++i) count += aQueue[i] ? 1 : 0;
    return count;
}

u32 HTTPConnectionManager::GetRequestInProgressCount() const { return iActiveCount; }

// ---------------------------------------------------------------------------
// The main thread's frame

void HTTPConnectionManager::RunOneFrame() {
    ReapOpeners();
    if (aQueue.GetCount() == 0 && iActiveCount == 0) return;
    const bool hostMode = IsHostMode();
    // A thread that was leaving when its last request came must not leave running transfers behind.
    if (!hostMode && iActiveCount && !IsRunning()) Start();

    bool changed = false;
    // Sweep the requests finished in an earlier frame.
    bool anyDead = false;
    for (u32 i = 0; i < aActive.GetCount() && !anyDead; ++i) anyDead = aActive[i] && aActive[i]->IsDead();
    if (anyDead) {
        oMutex.Lock();
        for (u32 i = 0; i < aActive.GetCount(); ++i) {
            HTTPRequest* request = aActive[i];
            // The one whose name the thread resolves right now goes on the next frame.
            if (!request || !request->IsDead() || request == pResolving) continue;
            aActive[i] = nullptr;
            HTTPRequest::Destroy(request);
            --iActiveCount;
            changed = true;
        }
        oMutex.Unlock();
    }

    // The socket thread holds the mutex only for work that does not wait: when it is busy, the channels are
    // looked at on the next frame instead.
    if (iActiveCount && oMutex.TryLock()) {
        for (u32 channel = 0; channel < aActive.GetCount(); ++channel) {
            HTTPRequest* request = aActive[channel];
            if (!request || request->IsDead()) continue;
            if (ProcessSlot(channel, hostMode)) changed = true;
        }
        oMutex.Unlock();
    }
    // No request starts in a frame that swept or finished one.
    if (!changed) StartNextRequest();
}

bool HTTPConnectionManager::ProcessSlot(u32 channel, bool hostMode) {
    HTTPRequest* request = aActive[channel];
    const u32 byteCount = request->GetByteCount();
    if (hostMode && (pProgressCallback || pProgressCallbackEx)) PollHost(channel, request);
    // Until the header arrives the byte count counts request bytes sent: only answer bytes are traffic, so that
    // a server that takes a request and never answers fails instead of handing over an empty body as complete.
    if (request->GetByteCount() && !request->GetResponseHeader().IsEmpty()) request->SetTraffic();

    if (request->IsUnreachable()) {
        request->ClearStatusOK();
        request->ProcessRequest();
        ClearPendingNetworkStatus();
        CancelHTTPConnection(int(channel));
        return true;
    }

    // A refused answer ends as soon as its header says so: its body is of no use, and a callback shown the
    // failure size before the end would end the transfer as "cannot be processed" or as "failed" depending on
    // how the bytes happened to arrive.
    if (!request->IsStatusOK() && !request->GetResponseHeader().IsEmpty()) request->SetDone();
    if (!request->IsDone()) {
        if (request->ProcessRequest()) {
            // A callback that answered finished or failed hears nothing more, even before the header: its owner
            // may be gone.
            const bool headerKnown = !request->GetResponseHeader().IsEmpty();
            if (request->HasCallback() || (headerKnown && request->HasNoLength())) {
                CancelHTTPConnection(int(channel));
                return true;
            }
            return false;
        }
        if (hostMode && request->GetByteCount() != byteCount) request->RestartIdleTimer();
        const bool stopped = pNetworkManager && pNetworkManager->IsStopped();
        if (!stopped && !request->IdleTimeOut()) return false;
        if (!EndIdleRequest(request, stopped)) return false;
        CancelHTTPConnection(int(channel));
        return true;
    }

    if (!request->IsStatusOK()) {
        Log::WarningF(kLogCategoryHTTP, "%s failed", request->GetURL().CStr());
        request->ProcessRequest();
        ClearPendingNetworkStatus();
        CancelHTTPConnection(int(channel));
        return true;
    }
    if (!request->ProcessRequest()) {
        if (!request->IdleTimeOut()) return false;
        // A done body that its callback never takes whole: the bytes there are count as all there is.
        request->SetContentLength(request->GetByteCount());
        if (!request->ProcessRequest()) {
            // Still not taken: the callback hears that the transfer failed, as after a stall, or its owner would
            // wait for the rest for good (a download cache whose writer was behind never completed nor failed).
            request->ClearStatusOK();
            request->ProcessRequest();
        }
        if (!request->HasNoLength()) Log::WarningF(kLogCategoryHTTP, "%s timeout", request->GetURL().CStr());
    }
    CancelHTTPConnection(int(channel));
    return true;
}

bool HTTPConnectionManager::EndIdleRequest(HTTPRequest* request, bool stopped) {
    // A body its callback holds whole has stopped the reading: the server's end was never seen, so what arrived
    // is not all there is, and the transfer fails instead of passing as complete.
    if (!request->HasTraffic() || request->IsBodyFull()) {
        request->ClearStatusOK();
        request->ProcessRequest();
    } else {
        request->SetDone();
        if (!request->ProcessRequest()) {
            // A server without a stated length ended by going quiet while the callback was still busy: the whole
            // body waits for it, with the limit of a stall, instead of failing at once. A stated length that was
            // never reached is a stall, and fails.
            if (!stopped && request->HasNoLength() && request->IsHeldByCallback()) {
                request->RestartIdleTimer();
                return false;
            }
            request->ClearStatusOK();
            request->ProcessRequest();
        }
    }
    ClearPendingNetworkStatus();
    if (!request->HasNoLength()) Log::WarningF(kLogCategoryHTTP, "%s timeout", request->GetURL().CStr());
    return true;
}

void HTTPConnectionManager::PollHost(u32 channel, HTTPRequest* request) {
    unsigned int count = request->GetByteCount();
    unsigned int total = request->GetContentLength();
    bool flag = false;
    char* data = nullptr;
    char* header = nullptr;
    const bool running =
        pProgressCallback ? pProgressCallback(int(channel), &count, &total, &flag, &data, &header)
                          : pProgressCallbackEx(int(channel), &count, &total, &flag, &data, &header, pProgressUser);
    request->TakeHostProgress(count, total, !running, header, data);
}

void HTTPConnectionManager::ClearPendingNetworkStatus() {
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    if (infos && infos->iNetworkStatus == NetworkInfos::kStatusPending) infos->iNetworkStatus = NetworkInfos::kStatusNone;
}

void HTTPConnectionManager::StartNextRequest() {
    if (iMaxTransfers < 1 || aQueue.GetCount() == 0) return;
    u32 channel = 0;
    while (channel < aActive.GetCount() && aActive[channel]) ++channel;
    if (channel >= u32(iMaxTransfers)) return;

    HTTPRequest* request = aQueue[0];
    aQueue.RemoveAt(0, 1);
    if (!request) return;
    if (IsHostMode()) {
        SendToHost(int(channel), request);
        request->ClearSending();
        // A socket thread still running from earlier transfers must leave this one alone: it would look up and
        // connect to the host name itself, and a slow lookup would hold the finished request for its length.
        request->SetPerformedByHost();
    } else if (!IsRunning()) {
        Start();
    }
    request->RestartIdleTimer();
    oMutex.Lock();
    if (channel == aActive.GetCount()) aActive.Add(request);
    else aActive[channel] = request;
    oMutex.Unlock();
    ++iActiveCount;
}

void HTTPConnectionManager::SendToHost(int channel, HTTPRequest* request) {
    const String& url = request->GetURL();
    const Buffer& body = request->GetRequestBody();
    const char* header = request->GetHeaderBlock().CStr();
    if (body.GetSize() == 0) {
        if (pGetCallbackEx) pGetCallbackEx(channel, url.CStr(), header, pGetUser);
        else if (pGetCallback) pGetCallback(channel, url.CStr(), header);
        return;
    }
    const char* bytes = reinterpret_cast<const char*>(body.GetData());
    if (pPostCallbackEx)
        pPostCallbackEx(channel, url.CStr(), bytes, body.GetSize(), request->IsUpload(), header, pPostUser);
    else if (pPostCallback)
        pPostCallback(channel, url.CStr(), bytes, body.GetSize(), request->IsUpload(), header);
}

void HTTPConnectionManager::NotifyHostCancel(int channel) {
    if (pCancelCallbackEx) pCancelCallbackEx(channel, pCancelUser);
    else if (pCancelCallback) pCancelCallback(channel);
}

void HTTPConnectionManager::CancelHTTPConnection(int channel) {
    HTTPRequest* request = (channel >= 0 && u32(channel) < aActive.GetCount()) ? aActive[channel] : nullptr;
    if (request && request->IsDead()) return;
    if (request) {
        NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
        if (infos && GetClientType() != kEmbeddedClientType && !request->GetCookie().IsEmpty() &&
            request->GetServerID() != 0) {
            if (ServerInfos* record = infos->GetHTTPServer(request->GetServerID()))
                record->sSessionCookie = request->GetCookie();
        }
        request->Cancel();
    }
    NotifyHostCancel(channel);
}

void HTTPConnectionManager::DestroyQueue() {
    for (u32 i = 0; i < aQueue.GetCount(); ++i) HTTPRequest::Destroy(aQueue[i]);
    aQueue.RemoveAll(true);
}

void HTTPConnectionManager::Reset(bool notifyHost) {
    bStop.store(1, std::memory_order_release);
    oMutex.Lock();
    DestroyQueue();
    const bool cancelInstalled = pCancelCallback || pCancelCallbackEx;
    for (u32 i = 0; i < aActive.GetCount(); ++i) {
        if (notifyHost && cancelInstalled) NotifyHostCancel(int(i));
        HTTPRequest::Destroy(aActive[i]);
    }
    aActive.RemoveAll(true);
    aActive.Add(nullptr);
    iActiveCount = 0;
    pResolving = nullptr;
    oMutex.Unlock();
    bStop.store(0, std::memory_order_release);
}

void HTTPConnectionManager::DropRequests(const void* user1) {
    for (u32 i = aQueue.GetCount(); i-- > 0;) {
        if (!aQueue[i] || aQueue[i]->GetUser1() != user1) continue;
        HTTPRequest::Destroy(aQueue[i]);
        aQueue.RemoveAt(i, 1);
    }
    // Running transfers end now; the next frame's sweep destroys them, and their callback hears nothing more.
    for (u32 i = 0; i < aActive.GetCount(); ++i) {
        HTTPRequest* request = aActive[i];
        if (!request || request->IsDead() || request->GetUser1() != user1) continue;
        request->ClearCallback();
        request->Cancel();
        NotifyHostCancel(int(i));
    }
}

// ---------------------------------------------------------------------------
// The socket thread

int HTTPConnectionManager::Run() { return iProtocol == HTTPRequest::kProtocolTCP ? TCP_Run() : 0; }

int HTTPConnectionManager::TCP_Run() {
    while (!bStop.load(std::memory_order_acquire)) {
        const PassResult result = TCP_Pass();
        if (result == kPassMoved) {
            // Bytes moved: the next poll waits for the sockets themselves, so a running transfer is read as fast as
            // its data comes, not once per pause.
            iIdleSleep.store(0, std::memory_order_relaxed);
            continue;
        }
        if (result == kPassActive) {
            iIdleSleep.store(kActiveSleepMs, std::memory_order_relaxed);
        } else {
            const s32 sleep = iIdleSleep.load(std::memory_order_relaxed) + 1;
            iIdleSleep.store(sleep < kMaxSleepMs ? sleep : kMaxSleepMs, std::memory_order_relaxed);
        }
        for (s32 left = iIdleSleep.load(std::memory_order_relaxed);
             left > 0 && !bStop.load(std::memory_order_acquire); left -= kSleepSliceMs)
            usleep(u32(left < kSleepSliceMs ? left : kSleepSliceMs) * 1000);
    }
    return 0;
}

HTTPConnectionManager::PassResult HTTPConnectionManager::TCP_Pass() {
    pollfd entries[kMaxTransfers];
    HTTPRequest* requests[kMaxTransfers];
    u32 channels[kMaxTransfers];
    u32 count = 0;
    // A transfer whose body waits for its callback is left unread, but still counts as running.
    bool held = false;
    HTTPRequest* resolve = nullptr;
    String host;
    String proxy;

    oMutex.Lock();
    for (u32 i = 0; i < aActive.GetCount() && count < u32(kMaxTransfers); ++i) {
        HTTPRequest* request = aActive[i];
        if (!request || request->IsDead() || request->IsUnreachable() || request->IsPerformedByHost()) continue;
        if (request->GetSocket() < 0) {
            if (!request->IsResolved()) {
                // Name lookups may wait on the name service: one per pass, with the mutex free.
                if (!resolve) {
                    resolve = request;
                    host = request->GetConnectHost();
                    pResolving = request;
                }
                continue;
            }
            request->Connect();
            if (request->GetSocket() < 0) continue;
        }
        if (request->IsBodyFull()) {
            held = true;
            continue;
        }
        entries[count].fd = request->GetSocket();
        entries[count].events = short(request->GetPollEvents() | POLLIN);
        entries[count].revents = 0;
        requests[count] = request;
        channels[count] = i;
        ++count;
    }
    if (resolve && pNetworkManager) proxy = pNetworkManager->GetProxyHost();
    oMutex.Unlock();

    if (resolve) {
        const u32 hostAddress = HTTPRequest::ResolveAddress(host.CStr());
        const u32 proxyAddress = proxy.IsEmpty() ? 0 : HTTPRequest::ResolveAddress(proxy.CStr());
        oMutex.Lock();
        // Reset may have destroyed it meanwhile: then it is no longer the one being resolved.
        if (pResolving == resolve) resolve->SetResolvedAddresses(hostAddress, proxyAddress);
        pResolving = nullptr;
        oMutex.Unlock();
    }
    const PassResult waited = (resolve || held) ? kPassActive : kPassIdle;
    if (count == 0) return waited;

    int ready;
    do ready = poll(entries, count, (resolve || held) ? 0 : kPollTimeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return waited;

    bool moved = false;
    oMutex.Lock();
    for (u32 k = 0; k < count; ++k) {
        const short events = entries[k].revents;
        if (!events) continue;
        // The main thread may have ended the request while the thread waited.
        HTTPRequest* request = requests[k];
        if (channels[k] >= aActive.GetCount() || aActive[channels[k]] != request || request->IsDead() ||
            request->GetSocket() != entries[k].fd)
            continue;
        const u32 bytesBefore = request->GetByteCount();
        const bool headerBefore = !request->GetResponseHeader().IsEmpty();
        if (request->IsSending()) {
            if (events & (POLLOUT | POLLERR | POLLHUP)) request->SendRequest();
            else if (events & POLLIN) request->Connect();
        } else if (events & (POLLIN | POLLERR | POLLHUP)) {
            request->ReceiveRequest();
        }
        // Only bytes that moved let the thread poll again at once: a socket that stays ready without giving
        // anything (an error, a connection under way) is paced like before.
        if (request->GetByteCount() != bytesBefore || headerBefore == request->GetResponseHeader().IsEmpty())
            moved = true;
    }
    oMutex.Unlock();
    return moved ? kPassMoved : kPassActive;
}

// ---------------------------------------------------------------------------
// Opening URLs

void HTTPConnectionManager::OpenURL(const String& url, const String& target) {
    if (url.IsEmpty()) return;
    const bool embedded = GetClientType() == kEmbeddedClientType;
    const char* shownTarget = target.IsEmpty() ? kDefaultTarget : target.CStr();
    if (!BeginsWith(url, kFileScheme) || embedded) {
        if (pOpenUrlTargetCallback) {
            pOpenUrlTargetCallback(url.CStr(), shownTarget);
            return;
        }
        if (pOpenUrlTargetCallbackEx) {
            pOpenUrlTargetCallbackEx(url.CStr(), shownTarget, pOpenUrlTargetUser);
            return;
        }
    }
    if (embedded) return;

    bool openable = false;
    for (const char* scheme : kOpenableSchemes) openable = openable || BeginsWithNoCase(url, scheme);
    if (!openable) {
        Log::WarningF(kLogCategoryHTTP, "Refused to open %s : only http and https URLs are opened", url.CStr());
        return;
    }
    if (!StartDesktopOpener(url))
        Log::WarningF(kLogCategoryHTTP, "Could not start %s for %s", kDesktopOpener, url.CStr());
}

bool HTTPConnectionManager::StartDesktopOpener(const String& url) {
    // The URL is one argument of its own: no shell ever sees it.
    char* argv[] = {const_cast<char*>(kDesktopOpener), const_cast<char*>(url.CStr()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, kDesktopOpener, nullptr, nullptr, argv, environ) != 0) return false;
    aOpeners.Add(pid);
    return true;
}

void HTTPConnectionManager::ReapOpeners() {
    for (u32 i = aOpeners.GetCount(); i-- > 0;) {
        if (waitpid(aOpeners[i], nullptr, WNOHANG) != 0) aOpeners.RemoveAt(i, 1);
    }
}

}  // namespace ClientCore
}  // namespace Veltane
