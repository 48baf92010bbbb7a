#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Log;
using EngineCore::u64;
using EngineCore::u8;

namespace {

const int kLogCategoryNetwork = 116;
const u32 kHeaderSize = MessageBuilder::kFrameHeaderSize;
// A message frame's record: u16 size S, u8 kind, u32 target, and at least the rest of a record; the record fills
// the payload exactly (L = S + 2).
const u32 kRecordSizeFieldSize = 2;
const u32 kMinRecordSize = 5;
const u32 kRecordKindAt = 2;
const u32 kRecordTargetAt = 3;
// Where the sender and the word sit in a frame header.
const u32 kFrameSenderAt = 9;
const u32 kFrameWordAt = 13;

const char kDefaultHostName[] = "LocalHost";
const u32 kWorkingBufferSize = 1048576;
const u32 kMaxSendSize = 16384;
const float kIdleLimit = 20.0f;
// Waits on the network are cut into slices so that a stop request is seen within one slice; a connect (direct,
// to the proxy, or the proxy's answer) gives up after its limit instead of holding the socket thread.
const int kWaitSliceMs = 100;
const int kConnectLimitMs = 10000;
// A SOCKS4 reply that has said this much and then pauses is complete.
const int kProxyPauseMs = 10;

const u8 kSocksVersion = 4;
const u8 kSocksConnect = 1;
const u8 kSocksGranted = 0x5A;
const u32 kSocksReplySize = 8;
const u32 kSocksShortReplySize = 3;
const char kProxyDenied[] = "Proxy NetworkRequest Denied";

enum Queue { kQueueAI, kQueueSystem, kQueueStream };
enum Handshake : u32 { kAskSessionInfo = 1, kAskWholeHandshake = 2 };

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// A reset is the peer's end closing as surely as an orderly close: a peer that closed with unread data, or with a
// zero linger, resets its connection instead of ending it.
bool PeerClosed(ssize_t count, int error) { return count == 0 || (count < 0 && error == ECONNRESET); }

int PendingBytes(int socket) {
    int pending = 0;
    return ioctl(socket, FIONREAD, &pending) == 0 ? pending : 0;
}

// Polls one socket for up to `milliseconds`: >0 ready, 0 not yet, <0 error.
int PollOne(int socket, short events, int milliseconds) {
    pollfd entry = {socket, events, 0};
    int ready;
    do ready = poll(&entry, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    if (ready > 0 && (entry.revents & (POLLERR | POLLNVAL)) && !(entry.revents & events)) return -1;
    return ready;
}

}  // namespace

std::atomic<u32> ZVBINRequest::iMaxOutgoingSize(ZVBINRequest::kMaxOutgoingSize);

// ---------------------------------------------------------------------------
// Construction and identity

ZVBINRequest::ZVBINRequest()
    : bPingPending(false),
      bThreaded(true),
      bStream(false),
      iUserID(0),
      iSceneID(0),
      bIdleResetAsked(false),
      iFailureCount(0),
      iCurrentInputBank(1),
      pNetworkManager(nullptr),
      sHostName(kDefaultHostName),
      iPort(kNoPort),
      iProtocol(kProtocolTCP),
      iSocket(-1),
      bFailed(false),
      bDropped(false),
      bUnreachable(false),
      bHungUp(false),
      bClosed(false),
      iAskedHandshake(0),
      bDroppingLocal(false),
      pHeldBackFor(nullptr),
      bWriteFailed(false),
      bHasAudioKey(false),
      bVoiceDropped(false),
      bAskedForUser(false),
      iBytesMoved(0),
      bFramesWaiting(false) {
    // The working buffer's 1 MiB is reserved by the first read: local connections and listeners never read.
}

ZVBINRequest::~ZVBINRequest() {
    // The peer learns at once that this user left.
    // An audio connection carries stream frames only: the departure goes on the message connection.
    if (pNetworkManager && Connected() && IsThreaded() && !IsStream()) SendUserLeftNow();
    Disconnect();
}

bool ZVBINRequest::IsValid() const { return iPort != kNoPort && sHostName != kDefaultHostName; }

bool ZVBINRequest::StopAsked() const {
    const ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
    return peers && peers->IsStopping();
}

void ZVBINRequest::ResetIdleTimeOut() {
    bIdleResetAsked.store(true, std::memory_order_release);
    bPingPending.store(false, std::memory_order_release);
}

bool ZVBINRequest::IdleTimeOut() {
    if (bIdleResetAsked.exchange(false, std::memory_order_acq_rel)) oIdleTimer.Reset();
    oIdleTimer.Update();
    return oIdleTimer.GetElapsed() > kIdleLimit;
}

bool ZVBINRequest::GiveUserID(u32 id, bool stream) {
    oIdentityLock.Lock();
    const u32 user = GetUserID();
    const bool given = !IsDead() && (user == 0 || user == id);
    if (given && user == 0) {
        SetUserID(id);
        if (stream) SetStream(true);
    }
    oIdentityLock.Unlock();
    return given;
}

void ZVBINRequest::Close() {
    oIdentityLock.Lock();
    bClosed.store(true, std::memory_order_release);
    oIdentityLock.Unlock();
}

void ZVBINRequest::SetDropped() {
    oIdentityLock.Lock();
    bDropped.store(true, std::memory_order_release);
    oIdentityLock.Unlock();
}

void ZVBINRequest::CountFailure() {
    oRetryTimer.Reset();
    iFailureCount.fetch_add(1, std::memory_order_acq_rel);
}

void ZVBINRequest::SetHost(const String& host, u16 port) {
    const bool same = host == sHostName && port == iPort;
    if (pNetworkManager && Connected() && !same && !IsStream()) SendUserLeftNow();
    ClearFailures();
    bUnreachable.store(false, std::memory_order_release);
    // A connection given up earlier may be pointed at a host again: it is live once more.
    bDropped.store(false, std::memory_order_release);
    // So may one closed for its peer's sake (a protocol fault, or a host that read nothing until the outgoing cap
    // freed the queue). Its socket may have stopped in the middle of a frame: it is not kept, even for the same host.
    const bool closed = bClosed.exchange(false, std::memory_order_acq_rel);
    oRetryTimer.Reset();
    if (same && !closed) return;
    Disconnect();
    sHostName = host;
    iPort = port;
}

// ---------------------------------------------------------------------------
// Transport

int ZVBINRequest::Connect() {
    if (iProtocol != kProtocolTCP) return 0;
    if (sHostName.IsEmpty() || iPort == 0) {
        bUnreachable.store(true, std::memory_order_release);
        return 0;
    }
    sockaddr_in address;
    int socketID = InitAddress(address, false) ? OpenSocket(address, false) : -1;
    if (socketID < 0 && pNetworkManager && !pNetworkManager->GetProxyHost().IsEmpty() && !StopAsked()) {
        sockaddr_in proxy;
        socketID = InitAddress(proxy, true) ? OpenSocket(proxy, true) : -1;
        if (socketID >= 0) {
            SetSocket(socketID);
            if (!ConnectToProxy()) {
                Disconnect();
                socketID = -1;
            }
        }
    }
    if (socketID < 0) {
        SetSocket(-1);
        bUnreachable.store(!(pNetworkManager && pNetworkManager->WakeUpConnection()), std::memory_order_release);
        return 0;
    }
    SetSocket(socketID);
    // A fresh socket starts clean: bytes of the old one are no frames of this one, and a failure of the old one
    // must not keep a recovered connection failing. The rest of a frame the old socket sent in part would be no
    // frame to the new peer: it goes.
    oWorkingBuffer.SetDataSize(0);
    for (Outgoing* queue : {&oOutgoingMessages, &oOutgoingStream}) {
        queue->oLock.Lock();
        if (queue->iFrameLeft) TakeFromQueue(*queue, queue->iFrameLeft);
        queue->oLock.Unlock();
    }
    // An audio connection shows the key its host gave before any voice: only the user's own client knows it.
    oAudioKeyLock.Lock();
    const bool keyed = bHasAudioKey && IsStream();
    u8 key[sizeof(aAudioKey)];
    std::memcpy(key, aAudioKey, sizeof(key));
    oAudioKeyLock.Unlock();
    if (keyed) {
        Buffer opening;
        MessageBuilder::AppendFrameHeader(&opening, MessageBuilder::kFrameSystem, sizeof(key), GetUserID(),
                                          MessageBuilder::kCommandAudioKey);
        opening.AddData(sizeof(key), key);
        oOutgoingStream.oLock.Lock();
        PutFirst(oOutgoingStream, opening.GetData(), opening.GetSize());
        oOutgoingStream.oLock.Unlock();
    }
    bUnreachable.store(false, std::memory_order_release);
    bFailed.store(false, std::memory_order_release);
    bWriteFailed.store(false, std::memory_order_release);
    bHungUp.store(false, std::memory_order_release);
    return 1;
}

int ZVBINRequest::Reconnect() {
    if (iProtocol != kProtocolTCP) return 0;
    if (Connected()) Disconnect();
    return Connect();
}

void ZVBINRequest::Disconnect() {
    const int socketID = iSocket.exchange(-1, std::memory_order_acq_rel);
    if (socketID < 0) return;
    shutdown(socketID, SHUT_RDWR);
    close(socketID);
}

bool ZVBINRequest::InitAddress(sockaddr_in& address, bool viaProxy) const {
    if (sHostName.IsEmpty() || iPort == 0) return false;
    const char* name = sHostName.CStr();
    int port = iPort;
    if (viaProxy && pNetworkManager && !pNetworkManager->GetProxyHost().IsEmpty()) {
        name = pNetworkManager->GetProxyHost().CStr();
        port = pNetworkManager->GetProxyPort();
    }
    if (port <= 0 || port > 0xFFFF) return false;
    const u32 resolved = HTTPRequest::ResolveAddress(name);
    if (resolved == 0) return false;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = resolved;
    address.sin_port = htons(u16(port));
    return true;
}

int ZVBINRequest::OpenSocket(const sockaddr_in& address, bool noDelay) const {
    const int socketID = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketID < 0) return -1;
    if (noDelay) {
        const int on = 1;
        setsockopt(socketID, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    // A silent host would hold the socket thread in a blocking connect for minutes: the connect is waited for
    // in slices, up to its limit, and given up when the thread is asked to stop.
    if (connect(socketID, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        bool connected = false;
        if (errno == EINPROGRESS || errno == EINTR) {
            for (int waited = 0; waited < kConnectLimitMs && !StopAsked(); waited += kWaitSliceMs) {
                const int ready = PollOne(socketID, POLLOUT, kWaitSliceMs);
                if (ready == 0) continue;
                int error = 0;
                socklen_t size = sizeof(error);
                connected = ready > 0 && getsockopt(socketID, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                break;
            }
        }
        if (!connected) {
            close(socketID);
            return -1;
        }
    }
    return socketID;
}

bool ZVBINRequest::SendWhole(const u8* bytes, u32 size) {
    const int socketID = GetSocket();
    u32 sent = 0;
    for (int waited = 0; sent < size && waited < kConnectLimitMs && !StopAsked();) {
        const ssize_t count = send(socketID, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += u32(count);
        } else if (count < 0 && WouldBlock(errno)) {
            if (PollOne(socketID, POLLOUT, kWaitSliceMs) < 0) return false;
            waited += kWaitSliceMs;
        } else {
            return false;
        }
    }
    return sent == size;
}

bool ZVBINRequest::ConnectToProxy() {
    // The host is resolved here; one that does not resolve is named 255.255.255.255, and the proxy refuses it.
    const u32 resolved = HTTPRequest::ResolveAddress(sHostName.CStr());
    const u32 destination = resolved ? resolved : INADDR_NONE;
    Buffer request;
    const u8 head[4] = {kSocksVersion, kSocksConnect, u8(iPort >> 8), u8(iPort & 0xFF)};
    request.AddData(4, head);
    if (destination == INADDR_ANY) request.AddData(sHostName.GetLength() + 1, sHostName.CStr());
    else request.AddData(4, &destination);  // already in network byte order
    const u8 emptyUser = 0;
    request.AddData(1, &emptyUser);
    if (!SendWhole(request.GetData(), request.GetSize())) return false;

    // Only the reply's bytes are read: whatever follows them is the host's first frame.
    const int socketID = GetSocket();
    u8 reply[kSocksReplySize] = {};
    u32 got = 0;
    for (int waited = 0; got < kSocksReplySize && waited < kConnectLimitMs && !StopAsked();) {
        if (got >= kSocksShortReplySize && PollOne(socketID, POLLIN, kProxyPauseMs) == 0) break;
        const int ready = PollOne(socketID, POLLIN, kWaitSliceMs);
        if (ready == 0) {
            waited += kWaitSliceMs;
            continue;
        }
        const ssize_t count = ready > 0 ? recv(socketID, reply + got, kSocksReplySize - got, 0) : -1;
        if (count > 0) got += u32(count);
        else if (count == 0) break;
        else if (!WouldBlock(errno)) return false;
    }
    if (StopAsked()) return false;
    if (got >= 2 && reply[1] == kSocksGranted) return true;
    if (pNetworkManager) pNetworkManager->SetPendingNetworkError(kProxyDenied);
    return false;
}

int ZVBINRequest::CreateHost(u16 port) {
    if (iProtocol != kProtocolTCP) return 0;
    iPort = port;
    if (port == 0) {
        Log::Warning(kLogCategoryNetwork, "Cannot create listener  : invalid port.");
        return 0;
    }
    Disconnect();
    const int socketID = HTTPRequest::OpenListeningSocket(port, SOCK_NONBLOCK);
    if (socketID < 0) return 0;
    SetSocket(socketID);
    if (pNetworkManager) sHostName = pNetworkManager->GetCurrentIP();
    Log::MessageF(kLogCategoryNetwork, "Server created on port %d.", int(port));
    return 1;
}

int ZVBINRequest::ReceiveData(Buffer* buffer) {
    if (iProtocol != kProtocolTCP || !buffer) return 0;
    const int socketID = GetSocket();
    if (socketID < 0) {
        bFailed.store(true, std::memory_order_release);
        return -1;
    }
    // Linux reports a socket whose peer closed its end readable for ever with nothing pending: only a read tells
    // that end from a wake-up with no data, so that a departed peer fails at once instead of never.
    if (PendingBytes(socketID) <= 0) {
        u8 probe;
        const ssize_t peeked = recv(socketID, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        const int error = errno;
        if (peeked < 0 && WouldBlock(error)) return 0;
        if (peeked <= 0) {
            if (PeerClosed(peeked, error)) bHungUp.store(true, std::memory_order_release);
            bFailed.store(true, std::memory_order_release);
            return -1;
        }
    }
    u32 size = buffer->GetSize();
    const u32 limit = GetWorkingLimit();
    if (size == buffer->GetCapacity()) {
        const u32 capacity = buffer->GetCapacity();
        const u32 grown = capacity == 0 ? (kWorkingBufferSize < limit ? kWorkingBufferSize : limit)
                          : capacity < limit / 2 ? capacity * 2 : limit;
        if (grown > capacity && !buffer->Reserve(grown)) return 0;
    }
    const u32 room = buffer->GetCapacity() - size;
    if (room == 0) return 0;
    ssize_t count;
    do count = recv(socketID, buffer->GetData() + size, room, MSG_DONTWAIT);
    while (count < 0 && errno == EINTR);
    if (count <= 0) {
        const int error = errno;
        if (count < 0 && WouldBlock(error)) return 0;
        if (PeerClosed(count, error)) bHungUp.store(true, std::memory_order_release);
        bFailed.store(true, std::memory_order_release);
        return -1;
    }
    size += u32(count);
    buffer->SetDataSize(size);
    // The buffer doubles when a read fills it, so a burst is read without waiting, up to one whole frame.
    if (size == buffer->GetCapacity() && size < limit) buffer->Reserve(size < limit / 2 ? size * 2 : limit);
    return int(count);
}

int ZVBINRequest::SendData(const Buffer& buffer) { return SendBytes(buffer.GetData(), buffer.GetSize()); }

int ZVBINRequest::SendBytes(const u8* bytes, u32 size) {
    if (iProtocol != kProtocolTCP) return 0;
    if (size == 0) return 0;
    const int socketID = GetSocket();
    if (socketID < 0) {
        bFailed.store(true, std::memory_order_release);
        return -1;
    }
    const u32 count = size < kMaxSendSize ? size : kMaxSendSize;
    ssize_t sent;
    // A peer that has gone away must fail this send, not raise SIGPIPE in the whole program.
    do sent = send(socketID, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        const int error = errno;
        if (!WouldBlock(error)) {
            // A reset says the peer is gone, whether a read or a write meets it first.
            if (PeerClosed(-1, error)) bHungUp.store(true, std::memory_order_release);
            bFailed.store(true, std::memory_order_release);
            bWriteFailed.store(true, std::memory_order_release);
        }
        return -1;
    }
    return int(sent);
}

int ZVBINRequest::GetNetworkError() const {
    const int socketID = GetSocket();
    if (iProtocol != kProtocolTCP || socketID < 0) return 0;
    int error = 0;
    socklen_t size = sizeof(error);
    return getsockopt(socketID, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

// ---------------------------------------------------------------------------
// The socket thread's side

int ZVBINRequest::Send() {
    if (!IsThreaded()) return 1;
    if (!Connected()) {
        Connect();
        if (!Connected()) return 0;
    }
    // One socket carries both queues when voice is relayed to a listener's message connection: they take turns
    // only between frames, so that a voice frame never lands inside a message frame partly sent. A queue left in
    // the middle of a frame goes first next time.
    oOutgoingStream.oLock.Lock();
    const bool streamFirst = oOutgoingStream.iFrameLeft != 0;
    oOutgoingStream.oLock.Unlock();
    for (Outgoing* queue : {streamFirst ? &oOutgoingStream : &oOutgoingMessages,
                            streamFirst ? &oOutgoingMessages : &oOutgoingStream}) {
        queue->oLock.Lock();
        const bool sent = SendQueue(*queue);
        const bool midFrame = queue->iFrameLeft != 0;
        queue->oLock.Unlock();
        if (!sent || midFrame) break;
    }
    return HasFailed() ? 0 : 1;
}

bool ZVBINRequest::SendQueue(Outgoing& queue) {
    const u32 size = queue.oBytes.GetSize();
    const u32 left = size > queue.iSent ? size - queue.iSent : 0;
    const int sent = left ? SendBytes(queue.oBytes.GetData() + queue.iSent, left) : 0;
    if (sent > 0) {
        iBytesMoved += u32(sent);
        TakeFromQueue(queue, u32(sent));
        oStallTimer.Reset();  // the peer takes what it is sent, however slowly
    }
    return sent >= 0;
}

void ZVBINRequest::CountForSender(Outgoing& queue, u32 sender, u32 count) {
    const u32 last = queue.aSpans.GetCount();
    if (last > queue.iFirstSpan && queue.aSpans[last - 1].iSender == sender) queue.aSpans[last - 1].iBytes += count;
    else queue.aSpans.Add(Span{sender, count});
    for (u32 i = 0; i < queue.aBySender.GetCount(); ++i) {
        if (queue.aBySender[i].iSender != sender) continue;
        queue.aBySender[i].iBytes += count;
        return;
    }
    queue.aBySender.Add(Span{sender, count});
}

void ZVBINRequest::Uncount(EngineCore::Array<Span, 0>& bySender, u32 sender, u32 bytes) {
    for (u32 i = 0; i < bySender.GetCount(); ++i) {
        if (bySender[i].iSender != sender) continue;
        bySender[i].iBytes -= bytes < bySender[i].iBytes ? bytes : bySender[i].iBytes;
        if (!bySender[i].iBytes) bySender.RemoveAt(i, 1);
        return;
    }
}

bool ZVBINRequest::DropOldestFrames(Outgoing& queue, u32 size) {
    u8* bytes = queue.oBytes.GetData();
    const u32 end = queue.oBytes.GetSize();
    // The frame being sent stays: the peer has its start.
    const u32 from = queue.iSent + queue.iFrameLeft;
    u32 to = from;
    while (to < end && u64(end - queue.iSent - (to - from)) + size > GetMaxOutgoingSize()) {
        const u32 rest = end - to;
        const u64 frame = rest >= kHeaderSize ? u64(kHeaderSize) + MessageBuilder::ReadFrameWord(bytes + to + 5) : rest;
        to += frame < rest ? u32(frame) : rest;
    }
    if (to > from) {
        // The dropped bytes come off the counts of the senders whose spans they lay in.
        u32 at = queue.iSent;
        for (u32 i = queue.iFirstSpan; i < queue.aSpans.GetCount() && at < to; ++i) {
            Span& span = queue.aSpans[i];
            const u32 spanEnd = at + span.iBytes;
            const u32 first = at > from ? at : from;
            const u32 last = spanEnd < to ? spanEnd : to;
            if (last > first) {
                span.iBytes -= last - first;
                Uncount(queue.aBySender, span.iSender, last - first);
            }
            at = spanEnd;
        }
        std::memmove(bytes + from, bytes + to, end - to);
        queue.oBytes.SetDataSize(end - (to - from));
    }
    return u64(queue.oBytes.GetSize() - queue.iSent) + size <= GetMaxOutgoingSize();
}

void ZVBINRequest::PutFirst(Outgoing& queue, const u8* frame, u32 size) {
    Buffer rest;
    rest.AddData(queue.oBytes.GetSize() - queue.iSent, queue.oBytes.GetData() + queue.iSent);
    queue.oBytes.SetDataSize(queue.iSent);
    queue.oBytes.AddData(size, frame);
    queue.oBytes.AddData(rest.GetSize(), rest.GetData());
    const u32 sender = size >= kHeaderSize ? MessageBuilder::ReadFrameWord(frame + kFrameSenderAt) : 0;
    queue.aSpans.InsertAt(queue.iFirstSpan, Span{sender, size});
    for (u32 i = 0; i < queue.aBySender.GetCount(); ++i) {
        if (queue.aBySender[i].iSender != sender) continue;
        queue.aBySender[i].iBytes += size;
        return;
    }
    queue.aBySender.Add(Span{sender, size});
}

void ZVBINRequest::EmptyQueue(Outgoing& queue) {
    queue.oBytes.SetDataSize(0);
    queue.oBytes.FreeExtra();
    queue.iSent = 0;
    queue.iFrameLeft = 0;
    queue.aSpans.RemoveAll(true);
    queue.iFirstSpan = 0;
    queue.aBySender.RemoveAll(true);
}

void ZVBINRequest::TakeFromQueue(Outgoing& queue, u32 count) {
    for (u32 left = count; left && queue.iFirstSpan < queue.aSpans.GetCount();) {
        Span& span = queue.aSpans[queue.iFirstSpan];
        const u32 take = left < span.iBytes ? left : span.iBytes;
        span.iBytes -= take;
        left -= take;
        if (take) Uncount(queue.aBySender, span.iSender, take);
        if (!span.iBytes) ++queue.iFirstSpan;
    }
    // Spans gone are removed once they are as many as those left, as the bytes are.
    if (queue.iFirstSpan == queue.aSpans.GetCount()) {
        queue.aSpans.RemoveAll(false);
        queue.iFirstSpan = 0;
    } else if (queue.iFirstSpan >= queue.aSpans.GetCount() - queue.iFirstSpan) {
        queue.aSpans.RemoveAt(0, queue.iFirstSpan);
        queue.iFirstSpan = 0;
    }
    const u8* bytes = queue.oBytes.GetData();
    const u32 size = queue.oBytes.GetSize();
    for (u32 at = queue.iSent; count && at < size;) {
        if (!queue.iFrameLeft) {
            // Only whole frames are queued; a length that reaches past the queue counts as its rest, so that a
            // damaged queue can never keep the other one waiting for bytes that will not come.
            const u32 rest = size - at;
            const u64 frame = rest >= kHeaderSize ? u64(kHeaderSize) + MessageBuilder::ReadFrameWord(bytes + at + 5) : rest;
            queue.iFrameLeft = frame < rest ? u32(frame) : rest;
        }
        const u32 take = count < queue.iFrameLeft ? count : queue.iFrameLeft;
        queue.iFrameLeft -= take;
        count -= take;
        at += take;
        queue.iSent = at;
    }
    if (queue.iSent >= size) {
        queue.oBytes.SetDataSize(0);
        queue.iSent = 0;
        queue.iFrameLeft = 0;
    } else if (queue.iSent >= size - queue.iSent) {
        // Moved only when as many bytes went out as are left: each byte is moved about once.
        queue.oBytes.RemoveLeft(queue.iSent);
        queue.iSent = 0;
    }
}

const Buffer& ZVBINRequest::Unsent(Outgoing& queue) {
    queue.oLock.Lock();
    queue.oBytes.RemoveLeft(queue.iSent);
    queue.iSent = 0;
    queue.oLock.Unlock();
    return queue.oBytes;
}

int ZVBINRequest::Receive() {
    if (!IsThreaded()) return 1;
    if (!Connected()) {
        Connect();
        if (!Connected()) return 0;
    }
    // Once failed, a connection reports failure until it reconnects; only frames it received whole before, held
    // back for a receiver, are still routed: the peer sent them, and may have closed right after its last word.
    if (IsClosed() || (HasFailed() && !bFramesWaiting)) return 0;
    // While the main thread does not take the input, a peer that keeps sending is left in its socket, where TCP
    // slows it down, instead of held here without bound. The bank checked is the one the bytes would go to: the
    // other may hold little while this one is never drained.
    Bank& bank = ChooseInputBank();
    bank.oStreamLock.Lock();
    bank.oMessageLock.Lock();
    const bool full = HeldBy(bank) >= GetMaxOutgoingSize();
    bank.oMessageLock.Unlock();
    bank.oStreamLock.Unlock();
    if (full) {
        if (HasFailed()) return 0;
        // Bytes wait unread because this side holds back, not because the peer fell silent.
        if (PendingBytes(GetSocket()) > 0) ResetIdleTimeOut();
        return 1;
    }
    if (!HasFailed()) {
        const int read = ReceiveData(&oWorkingBuffer);
        if (read > 0) iBytesMoved += u32(read);
    }
    if (HasFailed() && !bFramesWaiting) {
        LogClosedMidFrame();
        return 0;
    }
    bank.oStreamLock.Lock();
    bank.oMessageLock.Lock();
    const u32 consumed = SplitWorkingBuffer(&oWorkingBuffer, &bank.oAI, &bank.oSystem, &bank.oStream);
    bank.oMessageLock.Unlock();
    bank.oStreamLock.Unlock();
    if (consumed) {
        ResetIdleTimeOut();
        if (consumed >= oWorkingBuffer.GetSize()) oWorkingBuffer.SetDataSize(0);
        else oWorkingBuffer.RemoveLeft(consumed);
    } else if (oWorkingBuffer.GetSize() >= GetWorkingLimit() && !bFramesWaiting) {
        // The buffer holds one whole frame of the longest payload, not the bytes skipped before it: those go, and
        // the frame has its room. Bytes that hold no frame's start at all would otherwise pile up without end.
        const u64 start = MessageBuilder::FindFrame(oWorkingBuffer.GetData(), oWorkingBuffer.GetSize(), 0);
        if (start > 0 && start < oWorkingBuffer.GetSize()) {
            oWorkingBuffer.RemoveLeft(u32(start));
        } else {
            Log::ErrorF(kLogCategoryNetwork, "Peer connection closed : %u bytes received hold no whole frame.",
                        oWorkingBuffer.GetSize());
            oWorkingBuffer.SetDataSize(0);
            Close();
        }
    }
    if (!HasFailed()) return 1;
    if (!bFramesWaiting) LogClosedMidFrame();
    return 0;
}

u32 ZVBINRequest::GetWorkingLimit() const {
    const ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
    const bool withoutUser = peers && peers->IsHosting() && IsThreaded() && !IsStream() && GetUserID() == 0;
    return withoutUser ? kMaxWorkingSizeWithoutUser : kMaxWorkingSize;
}

void ZVBINRequest::LogClosedMidFrame() {
    if (HasHungUp() && oWorkingBuffer.GetSize())
        Log::WarningF(kLogCategoryNetwork, "Peer connection closed by its peer in the middle of a frame (%u bytes).",
                      oWorkingBuffer.GetSize());
}

u64 ZVBINRequest::HeldBy(const Bank& bank) {
    return u64(bank.oAI.GetSize()) + bank.oSystem.GetSize() + bank.oStream.GetSize();
}

ZVBINRequest::Bank& ZVBINRequest::ChooseInputBank() {
    u32 chosen = iCurrentInputBank.load(std::memory_order_acquire);
    for (u32 index : {1u, 0u}) {
        Bank& bank = aBanks[index];
        bank.oStreamLock.Lock();
        bank.oMessageLock.Lock();
        const bool empty = HeldBy(bank) == 0;
        bank.oMessageLock.Unlock();
        bank.oStreamLock.Unlock();
        if (empty) {
            chosen = index;
            break;
        }
    }
    iCurrentInputBank.store(chosen, std::memory_order_release);
    return aBanks[chosen];
}

// ---------------------------------------------------------------------------
// The main thread's side

bool ZVBINRequest::DrainBanks(int queue) {
    // The bank that is not current holds the older bytes: it is drained first, so that nothing waits in it until
    // the socket thread happens to choose it again.
    const u32 current = iCurrentInputBank.load(std::memory_order_acquire);
    for (u32 index : {1u - current, current}) {
        Bank& bank = aBanks[index];
        EngineCore::Thread::Mutex& lock = queue == kQueueStream ? bank.oStreamLock : bank.oMessageLock;
        Buffer& from = queue == kQueueAI ? bank.oAI : queue == kQueueSystem ? bank.oSystem : bank.oStream;
        Buffer& to = queue == kQueueAI ? oFrontAI : queue == kQueueSystem ? oFrontSystem : oFrontStream;
        lock.Lock();
        if (from.GetSize()) {
            if (!to.GetSize()) to.Swap(from);
            else to.AddData(from.GetSize(), from.GetData());
            from.SetDataSize(0);
        }
        lock.Unlock();
    }
    const Buffer& front = queue == kQueueAI ? oFrontAI : queue == kQueueSystem ? oFrontSystem : oFrontStream;
    return front.GetSize() != 0;
}

bool ZVBINRequest::GetInputAIMessages() { return DrainBanks(kQueueAI); }

bool ZVBINRequest::GetInputSystemMessages() { return DrainBanks(kQueueSystem); }

bool ZVBINRequest::GetInputStream() { return DrainBanks(kQueueStream); }

// ---------------------------------------------------------------------------
// Queuing

void ZVBINRequest::DeliverLocal(const u8* ai, u32 aiSize, const u8* system, u32 systemSize, const u8* stream,
                                u32 streamSize) {
    // A local connection's input goes through its banks like a read: the socket thread relays into it too, and
    // only the main thread may touch the front queues.
    Bank& bank = ChooseInputBank();
    bank.oStreamLock.Lock();
    bank.oMessageLock.Lock();
    // A local connection has no socket to slow its peers down: while the main thread does not drain its input,
    // what would take a bank past the outgoing queues' cap is dropped instead of held, once logged.
    const bool fits = HeldBy(bank) + aiSize + systemSize + streamSize <= GetMaxOutgoingSize();
    if (fits) {
        if (aiSize) bank.oAI.AddData(aiSize, ai);
        if (systemSize) bank.oSystem.AddData(systemSize, system);
        if (streamSize) bank.oStream.AddData(streamSize, stream);
    }
    bank.oMessageLock.Unlock();
    bank.oStreamLock.Unlock();
    const bool wasDropping = bDroppingLocal.exchange(!fits, std::memory_order_acq_rel);
    if (!fits && !wasDropping)
        Log::WarningF(kLogCategoryNetwork,
                      "Local peer input dropped : %u bytes would take it past %u bytes not yet processed.",
                      aiSize + systemSize + streamSize, GetMaxOutgoingSize());
}

void ZVBINRequest::SplitLocal(const u8* frames, u32 size) {
    Buffer received;
    received.AddData(size, frames);
    CommandBuffer ai, system;
    Buffer stream;
    SplitWorkingBuffer(&received, &ai, &system, &stream);
    DeliverLocal(ai.GetData(), ai.GetSize(), system.GetData(), system.GetSize(), stream.GetData(), stream.GetSize());
}

int ZVBINRequest::SendSystemMessage(u32 code) { return SendSystemMessage(code, GetUserID()); }

int ZVBINRequest::SendSystemMessage(u32 code, u32 user) {
    Buffer frame;
    GameManager* games = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    if (!MessageBuilder::BuildServerMessage_BIN(games, user, MessageBuilder::ServerCommandCode(code), &frame) ||
        !frame.GetSize())
        return 1;
    if (IsThreaded()) QueueMessage(frame.GetData(), frame.GetSize());
    else SplitLocal(frame.GetData(), frame.GetSize());
    return 1;
}

int ZVBINRequest::SendAIMessages(const Buffer& frames) {
    if (IsThreaded()) QueueMessage(frames.GetData(), frames.GetSize());
    else SplitLocal(frames.GetData(), frames.GetSize());
    return 1;
}

int ZVBINRequest::SendAIMessages(u32 size, const void* data) {
    if (IsThreaded()) QueueMessage(static_cast<const u8*>(data), size);
    else DeliverLocal(static_cast<const u8*>(data), size, nullptr, 0, nullptr, 0);
    return 1;
}

int ZVBINRequest::SendStream(const Buffer& frames) { return SendStream(frames.GetSize(), frames.GetData()); }

int ZVBINRequest::SendStream(u32 size, const void* data) {
    RelayStream(static_cast<const u8*>(data), size);
    return 1;
}

bool ZVBINRequest::QueueOutgoing(Outgoing& queue, const u8* bytes, u32 size, bool forUser) {
    if (!size) return true;
    queue.oLock.Lock();
    const u32 at = queue.oBytes.GetSize();
    u32 held = at - queue.iSent;
    // Voice is late or lost, never the session: a full audio queue drops its oldest frames, once logged.
    if (u64(held) + size > GetMaxOutgoingSize() && &queue == &oOutgoingStream) {
        const bool fits = DropOldestFrames(queue, size);
        if (!bVoiceDropped)
            Log::WarningF(kLogCategoryNetwork, "Peer voice dropped : user %u takes it too slowly; the oldest goes.",
                          GetUserID());
        bVoiceDropped = true;
        if (!fits) {
            queue.oLock.Unlock();
            return false;
        }
        held = queue.oBytes.GetSize() - queue.iSent;
    } else if (&queue == &oOutgoingStream && u64(held) + size <= GetMaxOutgoingSize() / 2) {
        bVoiceDropped = false;
    }
    const u32 atNow = queue.oBytes.GetSize();
    if (u64(held) + size > GetMaxOutgoingSize()) {
        // The peer does not read what it is sent: it is let go, and what waited for it is freed at once.
        EmptyQueue(queue);
        queue.oLock.Unlock();
        if (!IsClosed())
            Log::ErrorF(kLogCategoryNetwork,
                        "Peer connection closed : user %u reads too slowly (%u bytes queued, %u more would pass %u).",
                        GetUserID(), held, size, GetMaxOutgoingSize());
        Close();
        return false;
    }
    const bool added = queue.oBytes.AddData(size, bytes);
    // The socket thread waits to write only on sockets with bytes to send: it is told when this one has some.
    if (added && held == 0 && IsThreaded())
        if (ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr)
            peers->WakeSocketThread();
    if (added) CountForSender(queue, size >= kHeaderSize ? MessageBuilder::ReadFrameWord(bytes + kFrameSenderAt) : 0, size);
    if (added && forUser && size >= kHeaderSize)
        MessageBuilder::WriteFrameWord(queue.oBytes.GetData() + atNow + kFrameWordAt, GetUserID());
    queue.oLock.Unlock();
    return added;
}

void ZVBINRequest::QueueMessage(const u8* frame, u32 size) {
    QueueOutgoing(oOutgoingMessages, frame, size, false);
}

void ZVBINRequest::RelayMessage(const u8* frame, u32 size) {
    const u32 user = GetUserID();
    if (IsThreaded()) {
        QueueOutgoing(oOutgoingMessages, frame, size, true);
        return;
    }
    if (size < kHeaderSize + kRecordSizeFieldSize + kMinRecordSize) return;
    Buffer record;
    record.AddData(size - kHeaderSize, frame + kHeaderSize);
    record.GetData()[kRecordKindAt] = MessageBuilder::kRecordForUser;
    MessageBuilder::WriteFrameWord(record.GetData() + kRecordTargetAt, user);
    DeliverLocal(record.GetData(), record.GetSize(), nullptr, 0, nullptr, 0);
}

void ZVBINRequest::RelaySystemFrame(const u8* frame, u32 size) {
    if (IsThreaded()) QueueMessage(frame, size);
    else DeliverLocal(nullptr, 0, frame, size, nullptr, 0);
}

void ZVBINRequest::RelayStream(const u8* frame, u32 size) {
    if (!size) return;
    if (!IsThreaded()) {
        DeliverLocal(nullptr, 0, nullptr, 0, frame, size);
        return;
    }
    QueueOutgoing(oOutgoingStream, frame, size, false);
}

bool ZVBINRequest::HasOutgoingStream() {
    oOutgoingStream.oLock.Lock();
    const bool waiting = oOutgoingStream.oBytes.GetSize() > oOutgoingStream.iSent;
    oOutgoingStream.oLock.Unlock();
    return waiting;
}

u32 ZVBINRequest::GetOutgoingHeld() {
    u32 held = 0;
    for (Outgoing* queue : {&oOutgoingMessages, &oOutgoingStream}) {
        queue->oLock.Lock();
        held += queue->oBytes.GetSize() - queue->iSent;
        queue->oLock.Unlock();
    }
    return held;
}

u32 ZVBINRequest::GetOutgoingHeldFor(u32 sender) {
    u32 held = 0;
    for (Outgoing* queue : {&oOutgoingMessages, &oOutgoingStream}) {
        queue->oLock.Lock();
        for (u32 i = 0; i < queue->aBySender.GetCount(); ++i)
            if (queue->aBySender[i].iSender == sender) held += queue->aBySender[i].iBytes;
        queue->oLock.Unlock();
    }
    return held;
}

bool ZVBINRequest::HoldBackIfFull(ZVBINRequest* receiver, u32 size, u32 relayCap) {
    // Only a remote sender can be held back, by leaving its bytes in its socket; the host's own user is bounded by
    // the cap alone. A receiver whose socket refused its bytes takes none: waiting for it would wait for ever.
    if (!receiver || receiver == this || !IsThreaded() || !receiver->IsThreaded() || receiver->HasWriteFailed())
        return false;
    // A frame that does not fit in what is left still goes while a share of room is left: waiting for the queue
    // to empty would wait for as long as other senders, each within its share, keep it busy, and one longer than
    // the relay cap would never go at all. The queue stays within its relay cap and one frame, and never passes
    // the cap of every queue, which would close a receiver that reads.
    const u32 share = GetHoldBackShare(relayCap);
    const u32 held = receiver->GetOutgoingHeld();
    const bool full = receiver->GetOutgoingHeldFor(GetUserID()) > share ||
                      u64(held) + size > GetMaxOutgoingSize() ||
                      (u64(held) + size > relayCap && held > relayCap - share);
    if (!full) return false;
    pHeldBackFor.store(receiver, std::memory_order_release);
    return true;
}

bool ZVBINRequest::IsStillHeldBy(ZVBINRequest* receiver, u32 relayCap) {
    // Released once the receiver has taken half of what held it, so that a sender is not stopped and started per
    // frame.
    const u32 share = GetHoldBackShare(relayCap);
    return receiver->GetOutgoingHeldFor(GetUserID()) > share / 2 || receiver->GetOutgoingHeld() > relayCap - share;
}

void ZVBINRequest::GiveAudioKey() {
    if (!IsThreaded()) return;
    oAudioKeyLock.Lock();
    if (!bHasAudioKey) bHasAudioKey = getrandom(aAudioKey, sizeof(aAudioKey), 0) == ssize_t(sizeof(aAudioKey));
    const bool has = bHasAudioKey;
    u8 key[sizeof(aAudioKey)];
    std::memcpy(key, aAudioKey, sizeof(key));
    oAudioKeyLock.Unlock();
    if (!has) {
        Log::ErrorF(kLogCategoryNetwork, "Peer audio key not made for user %u : no random bytes.", GetUserID());
        return;
    }
    Buffer frame;
    MessageBuilder::AppendFrameHeader(&frame, MessageBuilder::kFrameSystem, sizeof(key), GetUserID(),
                                      MessageBuilder::kCommandAudioKey);
    frame.AddData(sizeof(key), key);
    QueueMessage(frame.GetData(), frame.GetSize());
}

bool ZVBINRequest::HasAudioKey(const u8* key) {
    oAudioKeyLock.Lock();
    // Every byte is compared, so that the time taken tells nothing of where a guess went wrong.
    u8 difference = bHasAudioKey ? 0 : 1;
    for (u32 i = 0; i < sizeof(aAudioKey); ++i) difference |= u8(aAudioKey[i] ^ key[i]);
    oAudioKeyLock.Unlock();
    return difference == 0;
}

void ZVBINRequest::SetAudioKey(const u8* key) {
    oAudioKeyLock.Lock();
    std::memcpy(aAudioKey, key, sizeof(aAudioKey));
    bHasAudioKey = true;
    oAudioKeyLock.Unlock();
}

bool ZVBINRequest::AskTimedOut() {
    oAskTimer.Update();
    return oAskTimer.GetElapsed() > kAskLimit;
}

float ZVBINRequest::HeldBackSeconds() {
    if (!GetHeldBackFor()) {
        oHeldTimer.Reset();
        return 0.0f;
    }
    oHeldTimer.Update();
    return oHeldTimer.GetElapsed();
}

void ZVBINRequest::DiscardOutgoing() {
    for (Outgoing* queue : {&oOutgoingMessages, &oOutgoingStream}) {
        queue->oLock.Lock();
        EmptyQueue(*queue);
        queue->oLock.Unlock();
    }
}

void ZVBINRequest::KeepAliveWhileHeldBack() {
    const int socketID = GetSocket();
    if (bFramesWaiting || (socketID >= 0 && PendingBytes(socketID) > 0)) ResetIdleTimeOut();
}

bool ZVBINRequest::HasStalled() {
    if (GetOutgoingHeld() == 0) {
        oStallTimer.Reset();
        return false;
    }
    oStallTimer.Update();
    return oStallTimer.GetElapsed() > kStallLimit;
}

void ZVBINRequest::SendUserLeftNow() {
    // The bare command reads no game data, so it is safe on the socket thread too, which destroys the
    // connections it gives up.
    Buffer frame;
    MessageBuilder::AppendFrameHeader(&frame, MessageBuilder::kFrameSystem, 0, GetUserID(),
                                      MessageBuilder::kCommandUserLeft);
    QueueMessage(frame.GetData(), frame.GetSize());
    Send();
}

void ZVBINRequest::AskHandshake(bool whole) {
    iAskedHandshake.fetch_or(whole ? kAskWholeHandshake : kAskSessionInfo, std::memory_order_acq_rel);
}

bool ZVBINRequest::QueueAskedHandshake() {
    const u32 asked = iAskedHandshake.load(std::memory_order_acquire);
    if (!asked) return false;
    SendSystemMessage(MessageBuilder::kCommandSessionInfo);
    if (asked & kAskWholeHandshake) {
        SendSystemMessage(MessageBuilder::kCommandJoin);
        SendSystemMessage(MessageBuilder::kCommandUserScene);
    }
    // Cleared once queued: the host takes a claim of an id only from a session-info command that comes first.
    iAskedHandshake.fetch_and(~asked, std::memory_order_acq_rel);
    return true;
}

// ---------------------------------------------------------------------------
// Cutting frames


u32 ZVBINRequest::SplitWorkingBuffer(Buffer* received, CommandBuffer* ai, CommandBuffer* system, Buffer* stream) {
    if (!received || IsClosed()) return 0;
    u8* bytes = received->GetData();
    const u64 size = received->GetSize();
    ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
    // The local user as the socket thread may read it: the buffer request's id, which the main thread sets along
    // with the game manager's.
    const ZVBINRequest* own = peers ? peers->GetBufferRequest() : nullptr;
    const u32 ownUser = own ? own->GetUserID() : 0;
    const bool hosting = peers && peers->IsHosting();

    bFramesWaiting = false;
    u64 consumed = 0;
    for (u64 at = MessageBuilder::FindFrame(bytes, size, 0); at < size; at = MessageBuilder::FindFrame(bytes, size, consumed)) {
        const u32 length = MessageBuilder::ReadFrameWord(bytes + at + 5);
        // Lengths are checked before any sum: a stated length near 4 GiB must not wrap the frame's end.
        if (length > MessageBuilder::kMaxFramePayloadSize) {
            Log::ErrorF(kLogCategoryNetwork, "Peer frame refused : a payload of %u bytes is beyond %u; connection closed.",
                        length, MessageBuilder::kMaxFramePayloadSize);
            Close();
            return u32(size);
        }
        // Before it has a user a connection may only ask for one, ping, or open its audio connection: it is
        // given no room for more.
        if (hosting && length > kMaxPayloadWithoutUser && IsThreaded() && !IsStream() && GetUserID() == 0) {
            Log::WarningF(kLogCategoryNetwork,
                          "Peer connection refused : a connection without a user sent a frame of %u bytes.", length);
            Close();
            return u32(size);
        }
        if (at + kHeaderSize + length > size) break;  // the rest of the frame has not arrived
        const Routed routed = RouteFrame(bytes + at, length, ownUser, hosting, ai, system, stream);
        if (routed == kRefused) {
            Close();
            return u32(size);
        }
        if (routed == kWaiting) {
            bFramesWaiting = true;
            break;
        }
        consumed = at + kHeaderSize + length;
    }
    return u32(consumed);
}

bool ZVBINRequest::AcceptSender(const u8* frame, u32 length, u32 ownUser, bool hosting) {
    // Only the host's remote connections are checked: a client takes what its host sends, and a local connection
    // carries the host's own user.
    ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
    if (!hosting || !peers || !IsThreaded()) return true;
    const u8 type = frame[4];
    const u32 sender = MessageBuilder::ReadFrameWord(frame + 9);
    const u32 user = GetUserID();
    if (IsStream()) {
        // An audio connection carries its user's voice and nothing else.
        if (type == MessageBuilder::kFrameStream && sender == user) return true;
        Log::WarningF(kLogCategoryNetwork,
                      "Peer connection refused : user %u's audio connection sent a frame of type %u as user %u.", user,
                      unsigned(type), sender);
        return false;
    }
    // Before it knows its id a client asks for one and may ping; about no user it says nothing else, since the
    // host would relay a join or a departure of "user 0" to everyone.
    const u32 code = MessageBuilder::ReadFrameWord(frame + kFrameWordAt);
    const bool aboutNoUser = sender == 0 && type == MessageBuilder::kFrameSystem &&
                             (code == MessageBuilder::kCommandSessionInfo || code == MessageBuilder::kCommandPing);
    if (user != 0) {
        if (sender == user || aboutNoUser) return true;
        Log::WarningF(kLogCategoryNetwork, "Peer connection refused : user %u's connection sent a frame as user %u.",
                      user, sender);
        return false;
    }
    if (sender == 0) {
        if (aboutNoUser) {
            if (code == MessageBuilder::kCommandSessionInfo) bAskedForUser.store(true, std::memory_order_release);
            return true;
        }
        Log::WarningF(kLogCategoryNetwork,
                      "Peer connection refused : a connection without a user sent a frame of type %u, word %u.",
                      unsigned(type), code);
        return false;
    }
    if (sender == ownUser) {
        Log::WarningF(kLogCategoryNetwork, "Peer connection refused : a connection spoke as the host's own user %u.",
                      sender);
        return false;
    }
    const bool audioKey = type == MessageBuilder::kFrameSystem && code == MessageBuilder::kCommandAudioKey;
    if (type == MessageBuilder::kFrameStream || audioKey) {
        // An audio connection opens with the key its user was given on its message connection: only that user's
        // own client can open it, and so speak as that user or hear what is meant for it.
        if (!peers->HasLiveMessageConnection(sender, this)) {
            Log::WarningF(kLogCategoryNetwork,
                          "Peer connection refused : an audio connection for user %u, who has no live connection.",
                          sender);
            return false;
        }
        if (!audioKey || length != MessageBuilder::kAudioKeySize || !peers->AudioKeyMatches(sender, frame + kHeaderSize)) {
            Log::WarningF(kLogCategoryNetwork,
                          "Peer connection refused : an audio connection for user %u came without its key.", sender);
            return false;
        }
        // Closed meanwhile by the main thread: it speaks for no one, and its closing was logged.
        if (!GiveUserID(sender, true)) return false;
        peers->CloseOlderAudioConnections(sender, this);
        return true;
    }
    // A reconnecting user takes its id back with the handshake's first command, and only an id this host gave
    // whose connection has ended: ids are given in order, and a guessed one must not take a live player's place.
    if (peers->HasLiveMessageConnection(sender, this)) {
        Log::WarningF(kLogCategoryNetwork, "Peer connection refused : user %u is connected; a new connection claimed it.",
                      sender);
        return false;
    }
    if (bAskedForUser.load(std::memory_order_acquire)) {
        // One connection, one user: a connection that asked for a new id cannot take an old one as well.
        Log::WarningF(kLogCategoryNetwork, "Peer connection refused : a connection that asked for an id claimed user %u.",
                      sender);
        return false;
    }
    if (!peers->WasUserGiven(sender)) {
        Log::WarningF(kLogCategoryNetwork, "Peer connection refused : a connection claimed user %u, never given.", sender);
        return false;
    }
    const bool sessionInfo = type == MessageBuilder::kFrameSystem && code == MessageBuilder::kCommandSessionInfo &&
                             length >= 4;
    if (!sessionInfo || MessageBuilder::ReadFrameWord(frame + kHeaderSize) != peers->GetHostedGameID()) {
        Log::WarningF(kLogCategoryNetwork,
                      "Peer connection refused : a claim of user %u came without a session-info command of this game.",
                      sender);
        return false;
    }
    return GiveUserID(sender, false);
}

ZVBINRequest::Routed ZVBINRequest::RouteFrame(u8* frame, u32 length, u32 ownUser, bool hosting, CommandBuffer* ai,
                                              CommandBuffer* system, Buffer* stream) {
    const u8 type = frame[4];
    const bool message = type == MessageBuilder::kFrameUserMessage || type == MessageBuilder::kFrameSceneMessage ||
                         type == MessageBuilder::kFrameBroadcastMessage;
    // A damaged frame is refused as such, whoever it claims to come from.
    if (message && !RecordFillsFrame(frame, length)) return kRefused;
    // A connection that speaks for a user it may not is closed, and nothing it sent in that frame goes anywhere.
    if (!AcceptSender(frame, length, ownUser, hosting)) return kRefused;
    switch (type) {
        case MessageBuilder::kFrameSystem:
            if (system) system->AddData(kHeaderSize + length, frame);
            return kRouted;
        case MessageBuilder::kFrameStream:
            if (stream) stream->AddData(kHeaderSize + length, frame);
            return kRouted;
        case MessageBuilder::kFrameUserMessage:
        case MessageBuilder::kFrameSceneMessage:
        case MessageBuilder::kFrameBroadcastMessage:
            return RouteMessage(frame, length, ownUser, hosting, ai);
        default:
            return kRouted;  // a frame of another kind is skipped
    }
}

bool ZVBINRequest::RecordFillsFrame(const u8* frame, u32 length) {
    const u8* record = frame + kHeaderSize;
    const u32 recordSize = length >= kRecordSizeFieldSize ? u32(record[0]) | u32(record[1]) << 8 : 0;
    // The record must fill the payload exactly, and be long enough to hold its kind and target.
    if (length >= kRecordSizeFieldSize + kMinRecordSize && recordSize >= kMinRecordSize &&
        recordSize + kRecordSizeFieldSize == length)
        return true;
    Log::ErrorF(kLogCategoryNetwork,
                "Peer frame refused : a message frame of %u bytes holds a record of %u bytes; connection closed.", length,
                recordSize + kRecordSizeFieldSize);
    return false;
}

ZVBINRequest::Routed ZVBINRequest::RouteMessage(u8* frame, u32 length, u32 ownUser, bool hosting, CommandBuffer* ai) {
    u8* record = frame + kHeaderSize;
    const u8 type = frame[4];
    const u32 word = MessageBuilder::ReadFrameWord(frame + 13);
    ZVBINConnectionManager* peers = pNetworkManager ? pNetworkManager->GetZVBINConnectionManager() : nullptr;
    if (word == ownUser) {
        if (type != MessageBuilder::kFrameUserMessage) {
            // A scene or broadcast message that reached this user is delivered as a message for this user.
            record[kRecordKindAt] = MessageBuilder::kRecordForUser;
            MessageBuilder::WriteFrameWord(record + kRecordTargetAt, ownUser);
        }
        const bool forThisUser = record[kRecordKindAt] == MessageBuilder::kRecordForUser &&
                                 MessageBuilder::ReadFrameWord(record + kRecordTargetAt) == ownUser;
        if (!forThisUser) {
            // Only a message for this user may reach the game: any other record would act on its objects.
            Log::WarningF(kLogCategoryNetwork, "Peer frame dropped : a message of kind %u for user %u.",
                          unsigned(record[kRecordKindAt]), MessageBuilder::ReadFrameWord(record + kRecordTargetAt));
            return kRouted;
        }
        if (ai) ai->AddData(length, record);
        return kRouted;
    }
    if (!hosting || !peers) return kRouted;  // a client keeps only its own
    if (type == MessageBuilder::kFrameUserMessage) {
        if (ZVBINRequest* target = peers->GetBufferRequestForUser(word)) {
            if (HoldBackIfFull(target, kHeaderSize + length, peers->GetRelayCap())) return kWaiting;
            target->QueueMessage(frame, kHeaderSize + length);
        }
        return kRouted;
    }
    const u32 scene = type == MessageBuilder::kFrameSceneMessage ? word : ZVBINConnectionManager::kAllScenes;
    return peers->BroadcastAIMessages(kHeaderSize + length, frame, GetUserID(), scene, this) ? kRouted : kWaiting;
}

}  // namespace ClientCore
}  // namespace Veltane
