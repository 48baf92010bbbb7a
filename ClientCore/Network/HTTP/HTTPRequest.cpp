#include "ClientCore/Network/HTTP/HTTPRequest.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::s32;
using EngineCore::u16;
using EngineCore::u8;

namespace {

const int kLogCategoryHTTP = 102;
const int kLogCategoryNetwork = 116;
const u32 kTransferBufferSize = 1048576;
const u16 kUnsetPort = 65535;
const char kHTTPScheme[] = "http://";
// The Host header name starts after "http://" and ends at the first ":" or "/" from the host's second character.
const u32 kHostStart = 7;
const u32 kHostEndSearchStart = 8;
const float kDoneIdleLimit = 2.0f;
const float kNoLengthIdleLimit = 1.0f;
const float kIdleLimit = 20.0f;
// A proxy that neither answers nor closes within this time counts as refusing.
const float kProxyReplyLimit = 10.0f;
const int kListenBacklog = 1024;

const u8 kSocksVersion = 4;
const u8 kSocksConnect = 1;
const u8 kSocksGranted = 0x5A;
const u32 kSocksRequestSize = 9;
const u32 kSocksReplySize = 8;
const char kProxyDenied[] = "Proxy NetworkRequest Denied";

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A name read as a dotted IPv4 address, else resolved to its first IPv4 address.
bool ResolveIPv4(const char* name, in_addr* address) {
    if (inet_pton(AF_INET, name, address) == 1) return true;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return false;
    *address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}

// Hands `visit` the value (from past the colon to the line's end) of every header line naming the field, in any
// case and with blanks before its colon, until `visit` answers false; false then.
template <typename Visit>
bool VisitField(const String& header, const char* name, Visit visit) {
    const size_t nameLength = std::strlen(name);
    const char* text = header.CStr();
    const char* end = text + header.GetLength();
    for (const char* line = text; line < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (!lineEnd) lineEnd = end;
        if (size_t(lineEnd - line) > nameLength && strncasecmp(line, name, nameLength) == 0) {
            const char* at = line + nameLength;
            while (at < lineEnd && (*at == ' ' || *at == '\t')) ++at;
            if (at < lineEnd && *at == ':' && !visit(at + 1, lineEnd)) return false;
        }
        line = lineEnd + 1;
    }
    return true;
}

// Whether a header line names "Transfer-Encoding" with "chunked" in its value: such a body carries framing this
// client does not take apart.
bool IsChunked(const String& header) {
    return !VisitField(header, "transfer-encoding", [](const char* value, const char* lineEnd) {
        for (const char* at = value; at + 7 <= lineEnd; ++at)
            if (strncasecmp(at, "chunked", 7) == 0) return false;
        return true;
    });
}

// Whether every header line naming Content-Length states a number, and the same `length`: where they disagree, or
// one holds no number, nothing tells where the body ends, and a guess would take a cut or padded body for whole.
bool LengthsAgree(const String& header, u32 length) {
    return VisitField(header, "content-length", [length](const char* at, const char* lineEnd) {
        while (at < lineEnd && (*at == ' ' || *at == '\t' || *at == '"')) ++at;
        if (at == lineEnd || *at < '0' || *at > '9') return false;
        EngineCore::u64 value = 0;
        for (; at < lineEnd && *at >= '0' && *at <= '9' && value <= UINT32_MAX; ++at)
            value = value * 10 + EngineCore::u64(*at - '0');
        return value == length;
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

HTTPRequest::HTTPRequest()
    : pCallback(nullptr),
      pUser1(nullptr),
      pUser2(nullptr),
      iContentLength(0),
      bNoLength(0),
      bDone(0),
      bStatusOK(1),
      iByteCount(0),
      iLastStatus(0),
      iLastOfferedSize(0),
      bSending(0),
      pNetworkManager(nullptr),
      iPort(kUnsetPort),
      iProtocol(kProtocolTCP),
      iSocket(-1),
      bFailed(0),
      bDead(0),
      bUnreachable(0),
      iServerID(0),
      bTraffic(0),
      bResolved(0),
      iResolvedHost(0),
      iResolvedProxy(0),
      eConnectState(kConnectNone),
      iProxyReplySize(0),
      aProxyReply(),
      bAborted(0),
      bPerformedByHost(0) {
    oTransferBuffer.Reserve(kTransferBufferSize);
}

HTTPRequest::~HTTPRequest() {
    if (iProtocol == kProtocolTCP) Disconnect();
}

HTTPRequest* HTTPRequest::CreateGetRequest(const String& url, const String& cookie, CacheBodyCallback callback,
                                           void* user1, void* user2, bool bareLineFeeds) {
    HTTPRequest* request = nullptr;
    if (!Memory::Alloc(request, true, __FILE__, __LINE__, 0)) return nullptr;
    MessageBuilder::PrepareHTTPHeader_Get(cookie, bareLineFeeds, &request->sHeaderBlock);
    return Finish(request, url, callback, user1, user2, false);
}

HTTPRequest* HTTPRequest::CreateDataPostRequest(const String& url, const String& cookie, const Buffer& form,
                                                CacheBodyCallback callback, void* user1, void* user2,
                                                bool bareLineFeeds) {
    HTTPRequest* request = nullptr;
    if (!Memory::Alloc(request, true, __FILE__, __LINE__, 0)) return nullptr;
    MessageBuilder::PrepareHTTPHeader_Post(cookie, form, bareLineFeeds, &request->sHeaderBlock,
                                           &request->oRequestBody);
    return Finish(request, url, callback, user1, user2, true);
}

HTTPRequest* HTTPRequest::CreateFilePostRequest(const String& url, const String& cookie, const Buffer& file,
                                                const String& fileName, CacheBodyCallback callback, void* user1,
                                                void* user2, bool bareLineFeeds) {
    HTTPRequest* request = nullptr;
    if (!Memory::Alloc(request, true, __FILE__, __LINE__, 0)) return nullptr;
    MessageBuilder::PrepareHTTPHeader_FilePost(cookie, file, fileName, bareLineFeeds, &request->sHeaderBlock,
                                               &request->oRequestBody);
    request->sUploadFileName = fileName;
    return Finish(request, url, callback, user1, user2, true);
}

void HTTPRequest::Destroy(HTTPRequest* request) { Memory::Free(request); }

HTTPRequest* HTTPRequest::Finish(HTTPRequest* request, const String& url, CacheBodyCallback callback, void* user1,
                                 void* user2, bool post) {
    if (request->Init(url, callback, user1, user2) && request->BuildRequestText(post)) return request;
    Destroy(request);
    return nullptr;
}

bool HTTPRequest::Init(const String& url, CacheBodyCallback callback, void* user1, void* user2) {
    sURL = url;
    if (url.FindFirst(kHTTPScheme, 0, String::kNotFound, false, false) != String::kNotFound) {
        const char* text = url.CStr();
        const u32 length = url.GetLength();
        u32 end = kHostEndSearchStart;
        while (end < length && text[end] != ':' && text[end] != '/') ++end;
        if (end > length) end = length;
        if (end > kHostStart) sHostHeaderName.AddData(end - kHostStart, text + kHostStart);
    }
    pCallback = callback;
    pUser1 = user1;
    pUser2 = user2;
    return oTransferBuffer.GetCapacity() >= kTransferBufferSize;
}

bool HTTPRequest::BuildRequestText(bool post) {
    const bool built =
        post ? MessageBuilder::BuildHTTPMessage_Post(sURL, sHostHeaderName, sHeaderBlock, oRequestBody,
                                                     &oTransferBuffer)
             : MessageBuilder::BuildHTTPMessage_Get(sURL, sHostHeaderName, sHeaderBlock, &oTransferBuffer);
    bSending = 1;
    return built;
}

void HTTPRequest::SetHost(const String& host, u16 port) {
    sConnectHost = host;
    iPort = port;
    bUnreachable = 0;
}

// ---------------------------------------------------------------------------
// Connecting

bool HTTPRequest::Connect() {
    switch (iProtocol) {
        case kProtocolTCP: return TCP_Connect();
        default: return false;  // the other layers carry nothing
    }
}

bool HTTPRequest::TCP_Connect() {
    for (;;) {
        switch (eConnectState) {
            case kConnected: return true;
            case kConnectClosed: return false;
            case kConnectNone:
                if (sConnectHost.IsEmpty() || iPort == 0) {
                    bUnreachable = 1;
                    return false;
                }
                if (!StartConnect(false) && !StartProxy()) return GiveUp();
                break;
            case kConnectDirect: {
                const int result = ConnectResult();
                if (result == 0) return false;
                if (result > 0) {
                    eConnectState = kConnected;
                    bUnreachable = 0;
                    return true;
                }
                Disconnect();
                if (!StartProxy()) return GiveUp();
                break;
            }
            case kConnectProxy: {
                const int result = ConnectResult();
                if (result == 0) return false;
                if (result < 0 || !ConnectToProxy()) return GiveUp();
                eConnectState = kConnectProxyReply;
                oProxyTimer.Reset();
                break;
            }
            case kConnectProxyReply: {
                const int reply = ReadProxyReply();
                if (reply > 0) {
                    eConnectState = kConnected;
                    bUnreachable = 0;
                    return true;
                }
                if (reply < 0) return GiveUp();
                oProxyTimer.Update();
                return oProxyTimer.GetElapsed() > kProxyReplyLimit ? GiveUp() : false;
            }
        }
    }
}

bool HTTPRequest::StartConnect(bool proxy) {
    sockaddr_in address;
    if (!InitAddress(&address, proxy)) return false;
    const int socketID = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketID < 0) return false;
    iSocket = socketID;
    if (proxy) {
        const int noDelay = 1;
        setsockopt(iSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    }
    // A silent host would hold the socket thread for minutes in a blocking connect: the connection is finished
    // by later passes instead, within the idle limit.
    if (connect(iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
        errno != EINPROGRESS && errno != EINTR) {
        Disconnect();
        return false;
    }
    eConnectState = proxy ? kConnectProxy : kConnectDirect;
    return true;
}

bool HTTPRequest::StartProxy() {
    if (!pNetworkManager || pNetworkManager->GetProxyHost().IsEmpty()) return false;
    return StartConnect(true);
}

int HTTPRequest::ConnectResult() const {
    pollfd entry = {iSocket, POLLOUT, 0};
    int ready;
    do ready = poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
    return 1;
}

bool HTTPRequest::GiveUp() {
    Disconnect();
    eConnectState = kConnectNone;
    iProxyReplySize = 0;
    bUnreachable = (pNetworkManager && pNetworkManager->WakeUpConnection()) ? 0 : 1;
    return false;
}

u32 HTTPRequest::ResolveAddress(const char* name) {
    in_addr resolved;
    return (name && *name && ResolveIPv4(name, &resolved)) ? resolved.s_addr : 0;
}

void HTTPRequest::SetResolvedAddresses(u32 host, u32 proxy) {
    iResolvedHost = host;
    iResolvedProxy = proxy;
    bResolved = 1;
}

void HTTPRequest::TakeHostProgress(u32 count, u32 total, bool done, const char* header, const char* data) {
    iByteCount = count;
    iContentLength = total;
    bDone = done ? 1 : 0;
    if (sResponseHeader.IsEmpty() && header && *header) {
        sResponseHeader = header;
        MessageBuilder::ParseHTTPMessage(sResponseHeader, MessageBuilder::kHTTPFieldStatus, &bStatusOK);
        String length;
        bNoLength = !MessageBuilder::FindHTTPFieldValue(sResponseHeader, "Content-Length", &length);
    }
    if (count && data) oResponseBody.AddData(count, data);
}

bool HTTPRequest::InitAddress(sockaddr_in* address, bool proxy) const {
    if (sConnectHost.IsEmpty() || iPort == 0) return false;
    const char* name = sConnectHost.CStr();
    s32 port = iPort;
    const bool viaProxy = proxy && pNetworkManager && !pNetworkManager->GetProxyHost().IsEmpty();
    if (viaProxy) {
        name = pNetworkManager->GetProxyHost().CStr();
        port = pNetworkManager->GetProxyPort();
    }
    if (port <= 0 || port > 0xFFFF) return false;
    in_addr resolved;
    if (bResolved) {
        resolved.s_addr = viaProxy ? iResolvedProxy : iResolvedHost;
        if (resolved.s_addr == 0) return false;
    } else if (!ResolveIPv4(name, &resolved)) {
        return false;
    }
    std::memset(address, 0, sizeof(*address));
    address->sin_family = AF_INET;
    address->sin_addr = resolved;
    address->sin_port = htons(u16(port));
    return true;
}

bool HTTPRequest::ConnectToProxy() {
    in_addr destination;
    if (bResolved) destination.s_addr = iResolvedHost ? iResolvedHost : INADDR_NONE;
    else if (!ResolveIPv4(sConnectHost.CStr(), &destination)) destination.s_addr = INADDR_NONE;
    u8 request[kSocksRequestSize] = {kSocksVersion, kSocksConnect, u8(iPort >> 8), u8(iPort & 0xFF)};
    std::memcpy(request + 4, &destination.s_addr, 4);  // already in network byte order
    request[8] = 0;                                    // an empty user id
    ssize_t sent;
    do sent = send(iSocket, request, sizeof(request), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    iProxyReplySize = 0;
    return sent == ssize_t(sizeof(request));
}

int HTTPRequest::ReadProxyReply() {
    // Exactly the reply's 8 bytes are read: whatever follows is the server's.
    ssize_t count;
    do count = recv(iSocket, aProxyReply + iProxyReplySize, kSocksReplySize - iProxyReplySize, 0);
    while (count < 0 && errno == EINTR);
    if (count < 0) return WouldBlock(errno) ? 0 : -1;
    if (count > 0) iProxyReplySize += u32(count);
    if (count > 0 && iProxyReplySize < kSocksReplySize) return 0;
    // A proxy that closes without a whole reply refuses as surely as one that answers no.
    if (count > 0 && aProxyReply[1] == kSocksGranted) return 1;
    if (pNetworkManager) pNetworkManager->SetPendingNetworkError(kProxyDenied);
    return -1;
}

void HTTPRequest::Disconnect() {
    if (iSocket < 0) return;
    shutdown(iSocket, SHUT_RDWR);
    close(iSocket);
    iSocket = -1;
}

short HTTPRequest::GetPollEvents() const {
    switch (eConnectState) {
        case kConnectDirect:
        case kConnectProxy: return POLLOUT;
        case kConnectProxyReply: return POLLIN;
        case kConnected: return bSending ? POLLOUT : POLLIN;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Sending and receiving

int HTTPRequest::TCP_SendData() {
    if (iSocket < 0) {
        bFailed = 1;
        return -1;
    }
    const u32 size = oTransferBuffer.GetSize();
    if (size == 0) return 0;
    const u32 count = size < kMaxSendSize ? size : kMaxSendSize;
    ssize_t sent;
    // A peer that has gone away must fail this send, not raise SIGPIPE in the whole program.
    do sent = send(iSocket, oTransferBuffer.GetData(), count, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (!WouldBlock(errno)) bFailed = 1;
        return -1;
    }
    return int(sent);
}

int HTTPRequest::TCP_ReceiveData(Buffer& buffer, u32 limit) {
    if (iSocket < 0) {
        bFailed = 1;
        return -1;
    }
    if (buffer.GetSize() == buffer.GetCapacity()) {
        const u32 capacity = buffer.GetCapacity();
        if (capacity > UINT32_MAX / 2 ||
            !buffer.Reserve(capacity ? capacity * 2 : kTransferBufferSize)) {
            bFailed = 1;
            return -1;
        }
    }
    const u32 size = buffer.GetSize();
    // A buffer grown large earlier must not take more than the limit in one read.
    const u32 room = std::min(buffer.GetCapacity(), std::max(limit, size + 1)) - size;
    ssize_t count;
    do count = recv(iSocket, buffer.GetData() + size, room, 0);
    while (count < 0 && errno == EINTR);
    if (count < 0) {
        if (!WouldBlock(errno)) bFailed = 1;
        return -1;
    }
    buffer.SetDataSize(size + u32(count));
    return int(count);
}

bool HTTPRequest::SendRequest() {
    if (!bSending) return false;
    if (eConnectState != kConnected && !Connect()) return false;
    const u32 size = oTransferBuffer.GetSize();
    const int sent = TCP_SendData();
    if (bFailed) return false;
    if (sent > 0 && u32(sent) < size) {
        iByteCount += u32(sent);
        oTransferBuffer.RemoveLeft(u32(sent));
    } else if (sent > 0) {
        bSending = 0;
        oTransferBuffer.SetDataSize(0);
        iByteCount += u32(sent);
    }
    oIdleTimer.Reset();
    return true;
}

bool HTTPRequest::ReceiveRequest() {
    // The transfer buffer still holds the request text: reading now would take it for the response.
    if (bSending) return false;
    if (eConnectState != kConnected && !Connect()) return false;
    const bool headerKnown = !sResponseHeader.IsEmpty();
    if (headerKnown && IsBodyFull()) return false;
    // Body bytes go straight to the body: the transfer buffer only gathers the header.
    // A body read never holds much more than kMaxHeldBodySize, however many bytes the socket has waiting: a
    // callback that cannot take them yet keeps the rest waiting in the connection.
    const int received =
        headerKnown ? TCP_ReceiveData(oResponseBody, kMaxHeldBodySize) : TCP_ReceiveData(oTransferBuffer);
    if (received > 0) {
        if (headerKnown) {
            iByteCount += u32(received);
        } else if (MessageBuilder::SplitHTTPMessage(oTransferBuffer, &sResponseHeader, &oResponseBody)) {
            oTransferBuffer.SetDataSize(0);
            if (!ReadResponseHeader()) return false;
            iByteCount = oResponseBody.GetSize();
        } else if (oTransferBuffer.GetSize() > kMaxHeaderSize) {
            Abort("the response header exceeds 64 KiB");
            return false;
        }
        // Bytes past the stated length belong to no response: the body ends where the header says, so that a
        // server that goes on sending neither keeps the transfer from ending nor grows the body without bound.
        // They all came with this read, at the end of the body.
        if (!bNoLength && !sResponseHeader.IsEmpty() && iByteCount > iContentLength) {
            oResponseBody.SetDataSize(oResponseBody.GetSize() - (iByteCount - iContentLength));
            iByteCount = iContentLength;
        }
        bDone = !bNoLength && !sResponseHeader.IsEmpty() && iByteCount == iContentLength;
        oIdleTimer.Reset();
        return !bStatusOK || bDone;
    }
    // Nothing waiting now, or a failed read that the idle limit will end.
    if (received < 0) return false;

    // The server closed the connection.
    if (!sResponseHeader.IsEmpty()) MessageBuilder::ParseHTTPMessage(sResponseHeader, MessageBuilder::kHTTPFieldStatus, &bStatusOK);
    if (bNoLength) bDone = !sResponseHeader.IsEmpty();
    else bDone = !sResponseHeader.IsEmpty() && iByteCount == iContentLength;
    if (!bDone) {
        // Waiting on a closed socket would only reach the idle limit: the body is incomplete now.
        Abort("the server closed the connection before the end of the response");
        return false;
    }
    Disconnect();
    eConnectState = kConnectClosed;
    return true;
}

bool HTTPRequest::ReadResponseHeader() {
    if (sResponseHeader.GetLength() > kMaxHeaderSize) {
        Abort("the response header exceeds 64 KiB");
        return false;
    }
    MessageBuilder::ParseHTTPMessage(sResponseHeader, MessageBuilder::kHTTPFieldStatus, &bStatusOK);
    String length;
    bNoLength = !MessageBuilder::FindHTTPFieldValue(sResponseHeader, "Content-Length", &length);
    if (!bNoLength && !MessageBuilder::ReadHTTPContentLength(length, &iContentLength)) {
        Abort("the response states a Content-Length beyond 32 bits or negative");
        return false;
    }
    if (!bNoLength && !LengthsAgree(sResponseHeader, iContentLength)) {
        Abort("the response's Content-Length lines hold no number or disagree");
        return false;
    }
    if (IsChunked(sResponseHeader)) {
        Abort("the response is chunked, which HTTP/1.0 transfers do not take apart");
        return false;
    }
    return true;
}

void HTTPRequest::Abort(const char* reason) {
    Log::ErrorF(kLogCategoryHTTP, "%s : %s.", sURL.CStr(), reason);
    Disconnect();
    eConnectState = kConnectClosed;
    bAborted = 1;
    bFailed = 1;
    bDone = 1;
    bStatusOK = 0;
    bSending = 0;
    oTransferBuffer.SetDataSize(0);
    FreeResponseBody();
}

void HTTPRequest::FreeResponseBody() {
    oResponseBody.SetDataSize(0);
    oResponseBody.FreeExtra();
}

// ---------------------------------------------------------------------------
// The main thread's side

bool HTTPRequest::ProcessRequest() {
    if (!pCallback) {
        iLastStatus = 0;
        FreeResponseBody();
        MessageBuilder::ParseHTTPMessage(sResponseHeader, MessageBuilder::kHTTPFieldCookie, &sCookie);
        return !sResponseHeader.IsEmpty();
    }
    if (bAborted) {
        pCallback(nullptr, kFailedBodySize, iContentLength, true, sResponseHeader.CStr(), pUser1, pUser2);
        return true;
    }
    const u32 previous = iLastStatus;
    const u32 size = oResponseBody.GetSize();
    const char* bytes = size ? reinterpret_cast<const char*>(oResponseBody.GetData()) : nullptr;
    iLastStatus = pCallback(bytes, bStatusOK ? size : kFailedBodySize, iContentLength, bDone != 0,
                            sResponseHeader.CStr(), pUser1, pUser2);
    switch (iLastStatus) {
        case kFinished:
            bDone = 1;
            FreeResponseBody();
            MessageBuilder::ParseHTTPMessage(sResponseHeader, MessageBuilder::kHTTPFieldCookie, &sCookie);
            return true;
        case kNotTakenNow:
        case kNotTakenNowWorking: {
            // A callback waiting for more keeps the transfer alive only while more comes, or while it says it
            // moves itself: refusing the same bytes again and again (a stalled server, or a done body it never
            // takes) must reach the idle limit, or the channel would be held for good. A body of unknown length
            // never keeps itself alive by growing.
            const bool held = previous == kNotTakenNow || previous == kNotTakenNowWorking;
            const bool grown = !held || size != iLastOfferedSize;
            iLastOfferedSize = size;
            if ((!bNoLength && grown) || iLastStatus == kNotTakenNowWorking) oIdleTimer.Reset();
            return false;
        }
        case kCannotProcess:
            Log::WarningF(kLogCategoryHTTP, "%s cannot be processed.", sURL.CStr());
            FreeResponseBody();
            return true;
        default:
            if (iLastStatus != kKeepBody) oResponseBody.SetDataSize(0);
            // Only a changed progress token counts as progress.
            if (iLastStatus != previous) oIdleTimer.Reset();
            return false;
    }
}

bool HTTPRequest::IdleTimeOut() {
    oIdleTimer.Update();
    const bool headerKnown = !sResponseHeader.IsEmpty();
    float limit = kIdleLimit;
    // A full body stops the reading until its callback takes some: the silence is then the client's own pause,
    // not the end a server without a stated length marks by going quiet, and it gets the limit of a stall.
    // A done body its callback holds is the same pause: whether the last bytes came before the hold began is
    // only how TCP happened to cut them, so it waits as long as a held body still being read.
    if (headerKnown && bDone && !IsHeldByCallback()) limit = kDoneIdleLimit;
    else if (headerKnown && bNoLength && !IsBodyFull()) limit = kNoLengthIdleLimit;
    return oIdleTimer.GetElapsed() > limit;
}

// ---------------------------------------------------------------------------
// Listening

int HTTPRequest::OpenListeningSocket(u16 port, int typeFlags) {
    const int socketID = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | typeFlags, 0);
    if (socketID < 0) {
        Log::WarningF(kLogCategoryNetwork, "Cannot create listener (error code : %d).", errno);
        return -1;
    }
    const int reuse = 1;
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const char* failure = nullptr;
    if (setsockopt(socketID, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0)
        failure = "Cannot setup listener (error code : %d).";
    else if (bind(socketID, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        failure = "Cannot bind listener (error code : %d).";
    else if (listen(socketID, kListenBacklog) != 0)
        failure = "Cannot create listener (error code : %d).";
    if (!failure) return socketID;
    Log::WarningF(kLogCategoryNetwork, failure, errno);
    close(socketID);
    return -1;
}

bool HTTPRequest::TCP_CreateHost(u16 port) {
    iPort = port;
    if (port == 0) {
        Log::Warning(kLogCategoryNetwork, "Cannot create listener  : invalid port.");
        return false;
    }
    Disconnect();
    iSocket = OpenListeningSocket(port, 0);
    if (iSocket < 0) return false;
    if (pNetworkManager) sConnectHost = pNetworkManager->GetCurrentIP();
    Log::MessageF(kLogCategoryNetwork, "Server created on port %d.", int(port));
    return true;
}

}  // namespace ClientCore
}  // namespace Veltane
