#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::Crc32;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Memory;
using EngineCore::u8;

namespace {

const int kLogCategoryNetwork = 116;
const u32 kMinSleepMs = 1;
const u32 kMaxSleepMs = 500;
const u32 kSleepSliceMs = 10;
const u32 kStopPollMs = 10;
const float kRetryDelay = 5.0f;
const float kPingInterval = 20.0f;
const u32 kMaxFailures = 2;
const char kDefaultSession[] = "Default";

}  // namespace

std::atomic<int> ZVBINConnectionManager::iPollTimeoutMs(ZVBINConnectionManager::kPollTimeoutMs);

// Holds the connections list for a lookup on the main thread unless RunOneFrame already does. The socket thread
// looks without the lock, and must not read the draining flag, which only the main thread writes.
class ZVBINConnectionManager::ListAccess {
public:
    explicit ListAccess(ZVBINConnectionManager& manager)
        : oManager(manager), bLocked(!manager.OnSocketThread() && !manager.bDraining) {
        if (bLocked) oManager.oConnectionsLock.Lock();
    }
    ~ListAccess() {
        if (bLocked) oManager.oConnectionsLock.Unlock();
    }

private:
    ZVBINConnectionManager& oManager;
    bool bLocked;
};

// ---------------------------------------------------------------------------
// Construction

ZVBINConnectionManager::ZVBINConnectionManager()
    : pListenerRequest(nullptr),
      pBufferRequest(nullptr),
      pStreamRequest(nullptr),
      pNetworkManager(nullptr),
      bStop(false),
      bHosting(false),
      iLANSearchPort(-1),
      iSleep(kMinSleepMs),
      iProtocol(kProtocolTCP),
      iSocketThread(0),
      bHandingOver(false),
      bDraining(false),
      bRoleChangePending(false),
      iPendingPort(ZVBINRequest::kNoPort),
      bSessionClearAsked(false),
      bSearchResultReady(false),
      iSearchResultPort(0),
      bSearchProbedAny(false),
      iHostedGameID(0),
      iReceivers(0),
      iWakeFD(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      bEvicting(false),
      bAcceptPaused(false) {
    SetName("ZVBINConnectionManager");
    CreateRequests();
}

ZVBINConnectionManager::~ZVBINConnectionManager() {
    StopThread(true);
    DestroyConnections();
    if (iWakeFD >= 0) close(iWakeFD);
}

void ZVBINConnectionManager::WakeSocketThread() {
    if (iWakeFD < 0) return;
    const uint64_t one = 1;
    // A full counter already wakes the thread: a failed write loses nothing.
    if (write(iWakeFD, &one, sizeof(one)) < 0) return;
}

void ZVBINConnectionManager::SetNetworkManager(NetworkManager* manager) {
    pNetworkManager = manager;
    for (u32 i = 0; i < aConnections.GetCount(); ++i)
        if (aConnections[i]) aConnections[i]->SetNetworkManager(manager);
    if (pListenerRequest) pListenerRequest->SetNetworkManager(manager);
}

void ZVBINConnectionManager::CreateRequests() {
    Memory::Alloc(pBufferRequest, true, __FILE__, __LINE__, 17);
    Memory::Alloc(pStreamRequest, true, __FILE__, __LINE__, 17);
    for (ZVBINRequest* request : {pBufferRequest, pStreamRequest}) {
        if (!request) continue;
        request->SetProtocol(iProtocol);
        request->SetNetworkManager(pNetworkManager);
        aConnections.Add(request);
    }
    if (pStreamRequest) pStreamRequest->SetStream(true);
}

void ZVBINConnectionManager::DestroyConnections() {
    Memory::Free(pListenerRequest);
    pListenerRequest = nullptr;
    bHosting.store(false, std::memory_order_release);
    for (u32 i = 0; i < aConnections.GetCount(); ++i) Memory::Free(aConnections[i]);
    aConnections.RemoveAll(true);
    pBufferRequest = nullptr;
    pStreamRequest = nullptr;
}

bool ZVBINConnectionManager::OnSocketThread() const {
    const unsigned long id = iSocketThread.load(std::memory_order_acquire);
    return id != 0 && pthread_equal(pthread_t(id), pthread_self());
}

// ---------------------------------------------------------------------------
// The thread

bool ZVBINConnectionManager::StopThread(bool handOver) {
    if (!IsRunning()) {
        Wait();  // reaps a thread that ended by itself
        return false;
    }
    bHandingOver.store(handOver, std::memory_order_release);
    bStop.store(true, std::memory_order_release);
    // Every other wait of the socket thread is sliced, so this ends within a slice.
    WakeSocketThread();
    while (IsRunning()) usleep(kStopPollMs * 1000);
    Wait();
    bHandingOver.store(false, std::memory_order_release);
    return true;
}

void ZVBINConnectionManager::StartThread() {
    if (IsRunning()) return;
    Wait();
    bSessionClearAsked.store(false, std::memory_order_release);
    bStop.store(false, std::memory_order_release);
    iSleep.store(kMinSleepMs, std::memory_order_release);
    if (!Start()) Log::Warning(kLogCategoryNetwork, "Cannot start the peer connection thread.");
}

int ZVBINConnectionManager::Run() {
    iSocketThread.store(static_cast<unsigned long>(pthread_self()), std::memory_order_release);
    int result = 0;
    try {
        result = iProtocol == kProtocolTCP ? TCP_Run() : 0;
    } catch (...) {
        Log::Error(kLogCategoryNetwork, "Unhandled exception in the peer connection thread.");
    }
    iSocketThread.store(0, std::memory_order_release);
    return result;
}

int ZVBINConnectionManager::TCP_Run() {
    while (!IsStopping()) {
        if (iLANSearchPort.load(std::memory_order_acquire) >= 0) {
            _TCP_SearchLANServerOnPort(iLANSearchPort.load(std::memory_order_acquire));
            if (IsStopping()) break;
        }
        const bool listening = pListenerRequest && pListenerRequest->Connected();
        if ((pBufferRequest && pBufferRequest->IsDead() && !listening) || (pStreamRequest && pStreamRequest->IsDead())) {
            bStop.store(true, std::memory_order_release);
            break;
        }
        if (!ServePass()) {
            bStop.store(true, std::memory_order_release);
            break;
        }
        SleepSliced(iSleep.load(std::memory_order_acquire));
    }
    // A role change stops the thread only to hand the connections over: the session and a pending search stay.
    if (!bHandingOver.load(std::memory_order_acquire)) {
        if (iLANSearchPort.load(std::memory_order_acquire) >= 0)
            _TCP_SearchLANServerOnPort(iLANSearchPort.load(std::memory_order_acquire));
        if (NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr) {
            infos->iCurrentServerKey = 0;
            infos->iServerStatus = NetworkInfos::kStatusNone;
            infos->iCurrentSessionKey = 0;
            infos->iSessionStatus = NetworkInfos::kStatusNone;
        }
        bSessionClearAsked.store(true, std::memory_order_release);
    }
    return 0;
}

void ZVBINConnectionManager::SleepSliced(u32 milliseconds) const {
    for (u32 left = milliseconds; left && !IsStopping();) {
        const u32 slice = left < kSleepSliceMs ? left : kSleepSliceMs;
        usleep(slice * 1000);
        left -= slice;
    }
}

bool ZVBINConnectionManager::ServePass() {
    const bool hosting = IsHosting();
    EngineCore::Array<pollfd, 0> polled;
    EngineCore::Array<ZVBINRequest*, 0> watched;
    if (iWakeFD >= 0) polled.Add(pollfd{iWakeFD, POLLIN, 0});
    const u32 wakeEntries = polled.GetCount();
    // Out of descriptors, the listener stays readable while no newcomer can be taken: it is not watched for a
    // while, or every pass would end at once.
    const bool listening = pListenerRequest && pListenerRequest->Connected() &&
                           std::chrono::steady_clock::now() >= oAcceptPausedUntil;
    if (listening) polled.Add(pollfd{pListenerRequest->GetSocket(), POLLIN, 0});
    const u32 firstConnection = polled.GetCount();
    if (hosting) CountReceivers();
    // A connection waiting out its retry delay is not watched, yet it is still to be served.
    bool retrying = false;
    // A released sender with frames in its buffer is served without waiting for its socket.
    bool framesWaiting = false;

    for (u32 i = 0; i < aConnections.GetCount() && !IsStopping(); ++i) {
        ZVBINRequest* c = aConnections[i];
        if (!c) continue;
        const bool own = c == pBufferRequest || c == pStreamRequest;
        if (own && (hosting || !c->IsValid())) continue;
        // The audio connection opens only when there is audio to send.
        if (c == pStreamRequest && !c->Connected() && !c->HasOutgoingStream()) continue;
        const bool remote = hosting && !own;
        // Bytes for a peer whose socket refused them can never go: they are freed, and hold no sender back.
        if (remote && c->HasWriteFailed()) c->DiscardOutgoing();
        // A client that closed its end while held back still has the frames it sent whole routed, in order and
        // before its departure: they wait for the receiver that held it, which takes them or is let go at the
        // stall limit.
        bool routing = false;
        if (remote && !c->IsDead() && c->HasFailed() && c->HasFramesWaiting()) {
            if (!IsHeldBack(c)) c->Receive();
            routing = c->HasFramesWaiting();
        }
        // A client that left, broke the protocol or hung up is let go at once on the host.
        if (remote && (c->IsDead() || (c->HasHungUp() && !routing))) {
            DropHostedConnection(c);
            --i;
            continue;
        }
        // A stranger's connection that has no user by the ask limit costs the host for nothing.
        if (remote && c->GetUserID() == 0 && !c->IsStream() && c->AskTimedOut()) {
            Log::WarningF(kLogCategoryNetwork, "Peer connection closed : no user within %.0f s.",
                          double(ZVBINRequest::kAskLimit));
            DropHostedConnection(c);
            --i;
            continue;
        }
        // A receiver that reads, however slowly, holds its senders back; one that takes nothing at all for the
        // stall limit would hold them for ever, and is let go. This holds for one that is held back itself, or
        // still routes its last frames: two that hold each other must not stop the session.
        if (remote && c->HasStalled()) {
            Log::WarningF(kLogCategoryNetwork,
                          "Peer connection closed : user %u reads too slowly (nothing taken for %.0f s, %u bytes waiting).",
                          c->GetUserID(), double(ZVBINRequest::kStallLimit), c->GetOutgoingHeld());
            DropHostedConnection(c);
            --i;
            continue;
        }
        const float heldFor = remote ? c->HeldBackSeconds() : 0.0f;
        if (routing) {
            // Its peer sends no more: frames that could not be routed within the stall limit never will be.
            if (heldFor > ZVBINRequest::kStallLimit) {
                Log::WarningF(kLogCategoryNetwork,
                              "Peer connection closed : user %u closed its end; its last frames waited %.0f s.",
                              c->GetUserID(), double(ZVBINRequest::kStallLimit));
                DropHostedConnection(c);
                --i;
                continue;
            }
            // What waits for it still goes out (its peer may only have closed its sending end), and a send that
            // fails frees the senders it holds.
            if (c->Connected() && c->GetOutgoingHeld()) {
                polled.Add(pollfd{c->GetSocket(), POLLOUT, 0});
                watched.Add(c);
            }
            continue;
        }
        // A client's audio connection that failed (its host closed it, or it went away) is opened again when
        // there is voice to send, with its key first.
        if (!hosting && c == pStreamRequest && c->Connected() && c->HasFailed()) {
            c->Disconnect();
            c->ClearFailures();
            continue;
        }
        if (!hosting && !c->IsDead() && !c->Connected() && c->Connect() && !c->IsStream()) c->AskHandshake(false);

        const bool messages = !c->IsStream();
        if (messages && c->Connected() && c->IdleTimeOut()) {
            if (!c->IsPingPending()) {
                c->ResetIdleTimeOut();
                QueuePing(c, c->GetUserID());
                c->SetPingPending(true);
            } else if (hosting) {
                // No data for 20 s after the keep-alive ping: the peer is gone even if its end never closed.
                Log::WarningF(kLogCategoryNetwork, "Peer connection closed : user %u silent after its keep-alive ping.",
                              c->GetUserID());
                DropHostedConnection(c);
                --i;
                continue;
            } else {
                c->ResetIdleTimeOut();
                c->CountFailure();
            }
        }
        if (messages && c->GetFailureCount()) {
            c->GetRetryTimer().Update();
            if (c->GetRetryTimer().GetElapsed() < kRetryDelay) {
                retrying = true;
                continue;
            }
            c->IdleTimeOut();
            if (c->GetRetryTimer().GetElapsed() > c->GetIdleSeconds()) {
                c->ClearFailures();  // data arrived since the failure
            } else if (c->GetFailureCount() > kMaxFailures) {
                if (hosting && !own) {
                    DropHostedConnection(c);
                    --i;
                } else {
                    c->SetDropped();
                }
                continue;
            } else if (c == pBufferRequest && !hosting) {
                if (c->Reconnect()) {
                    c->AskHandshake(true);
                    c->ResetIdleTimeOut();
                }
            }
        }
        if (c->IsDead() || !c->Connected()) continue;
        // A sender held back is not read: its frames wait in its socket, and TCP slows it down.
        const bool heldBack = hosting && !own && IsHeldBack(c);
        if (heldBack) c->KeepAliveWhileHeldBack();
        framesWaiting = framesWaiting || (!heldBack && c->HasFramesWaiting());
        // A socket is always writable: waiting for that on one with nothing to send would end every wait at once.
        // One that failed is written to as well, so that its failures are counted and it is retried or let go.
        const bool writing = c->GetOutgoingHeld() || c->GetFailureCount() || c->HasFailed();
        const short events = short((heldBack ? 0 : POLLIN) | (writing ? POLLOUT : 0));
        if (!events) continue;
        polled.Add(pollfd{c->GetSocket(), events, 0});
        watched.Add(c);
    }
    if (!hosting && pBufferRequest && pBufferRequest->Connected() && !pBufferRequest->IsDead() &&
        ReadPingTimer() > kPingInterval)
        QueuePing(pBufferRequest, pBufferRequest->GetUserID());

    if (!watched.GetCount() && !hosting && !retrying) return false;
    if (polled.GetCount() == wakeEntries && !hosting) return true;
    int ready;
    const int timeout = framesWaiting ? 0 : iPollTimeoutMs.load(std::memory_order_relaxed);
    do ready = poll(polled.GetData(), polled.GetCount(), timeout);
    while (ready < 0 && errno == EINTR);
    if ((ready <= 0 && !framesWaiting) || IsStopping()) return true;

    if (wakeEntries && (polled[0].revents & POLLIN)) {
        uint64_t count;
        if (read(iWakeFD, &count, sizeof(count)) < 0) count = 0;  // already drained
    }
    bool moved = false;
    for (u32 j = 0; j < watched.GetCount() && !IsStopping(); ++j) {
        ZVBINRequest* c = watched[j];
        const short events = polled[firstConnection + j].revents;
        const bool reading = polled[firstConnection + j].events & POLLIN;
        // Frames left in a released sender's buffer are routed now, though no more bytes may come.
        const bool waiting = reading && c->HasFramesWaiting();
        if (!events && !waiting) continue;
        const EngineCore::u64 before = c->GetBytesMoved();
        bool ok = true;
        if (reading && (waiting || (events & (POLLIN | POLLHUP | POLLERR)))) ok = c->Receive() != 0;
        if (events & POLLOUT) ok = c->Send() != 0 && ok;
        // One failure a pass at most: a failed connection fails both ways, and counts once.
        if (!ok) c->CountFailure();
        moved = moved || c->GetBytesMoved() != before;
    }
    // Accepting may let the oldest strangers go, which frees them: only once the pass over the connections it
    // watched is done.
    if (listening && (polled[wakeEntries].revents & POLLIN)) AcceptClients();
    u32 sleep = iSleep.load(std::memory_order_acquire);
    for (u32 j = 0; j < aConnections.GetCount(); ++j) {
        const ZVBINRequest* c = aConnections[j];
        if (c && c->Connected()) sleep = kMinSleepMs;
        else if (sleep < kMaxSleepMs) ++sleep;
    }
    // While bytes flow the next pass comes at once: a pause after every 16 KiB would cap a session's throughput
    // at a few MiB a second on a busy machine.
    iSleep.store(moved ? 0 : sleep, std::memory_order_release);
    return true;
}

void ZVBINConnectionManager::AcceptClients() {
    // A few at a time: a burst of newcomers must not keep the thread from the connections it serves.
    const u32 kAcceptsPerPass = 16;
    const auto hasNoUser = [this](const ZVBINRequest* c) {
        return c && c != pBufferRequest && c != pStreamRequest && !c->IsStream() && c->GetUserID() == 0;
    };
    u32 withoutUser = 0;
    for (u32 i = 0; i < aConnections.GetCount(); ++i) withoutUser += hasNoUser(aConnections[i]);
    for (u32 n = 0; n < kAcceptsPerPass; ++n) {
        const int client = accept4(pListenerRequest->GetSocket(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (!bAcceptPaused)
                    Log::WarningF(kLogCategoryNetwork, "Peer connection refused : no descriptor for a newcomer (%s).",
                                  strerror(errno));
                bAcceptPaused = true;
                oAcceptPausedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollTimeoutMs);
            }
            return;  // none left, or a failed accept, which is ignored
        }
        bAcceptPaused = false;
        if (withoutUser < kMaxConnectionsWithoutUser) bEvicting = false;
        for (u32 i = 0; i < aConnections.GetCount() && withoutUser >= kMaxConnectionsWithoutUser; ++i) {
            ZVBINRequest* c = aConnections[i];
            if (!hasNoUser(c)) continue;
            if (!bEvicting)
                Log::WarningF(kLogCategoryNetwork,
                              "Peer connection closed : %u connections have no user; the oldest go first.",
                              withoutUser);
            bEvicting = true;
            DropHostedConnection(c);
            --i;
            --withoutUser;
        }
        if (AddConnection(client)) ++withoutUser;
        else close(client);
    }
}

void ZVBINConnectionManager::QueuePing(ZVBINRequest* connection, u32 user) {
    // A client's handshake goes first: a host takes a reconnecting user's id back only from a session-info command.
    if (!IsHosting() && connection->IsHandshakeAsked()) return;
    Buffer frame;
    MessageBuilder::AppendFrameHeader(&frame, MessageBuilder::kFrameSystem, 0, user, MessageBuilder::kCommandPing);
    if (!IsHosting() && connection == pBufferRequest) RestartPingTimer();
    connection->QueueMessage(frame.GetData(), frame.GetSize());
}

void ZVBINConnectionManager::CountReceivers() {
    u32 receivers = 0;
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        const ZVBINRequest* c = aConnections[i];
        if (c && c != pBufferRequest && c != pStreamRequest && c->GetUserID() != 0) ++receivers;
    }
    iReceivers.store(receivers, std::memory_order_relaxed);
}

u32 ZVBINConnectionManager::RelayCapFor(u32 receivers) {
    const EngineCore::u64 queue = ZVBINRequest::GetMaxOutgoingSize();
    const EngineCore::u64 part = receivers > kRelayBudgetQueues ? queue * kRelayBudgetQueues / receivers : queue;
    return u32(std::max(part, queue / kRelayCapFloorDivisor));
}

bool ZVBINConnectionManager::IsHeldBack(ZVBINRequest* sender) {
    ZVBINRequest* receiver = sender->GetHeldBackFor();
    if (!receiver) return false;
    // The receiver is looked for in the list before it is read: it may have been let go and freed since.
    bool listed = false;
    for (u32 i = 0; i < aConnections.GetCount() && !listed; ++i) listed = aConnections[i] == receiver;
    // A receiver whose socket refused its bytes will take none: it holds no one.
    if (listed && !receiver->IsDead() && !receiver->HasWriteFailed() && sender->IsStillHeldBy(receiver, GetRelayCap()))
        return true;
    sender->ReleaseHoldBack();
    return false;
}

void ZVBINConnectionManager::DropHostedConnection(ZVBINRequest* connection) {
    // Given up first, its user read after: the main thread, which may be giving it one, either gave it before (it
    // is a user, whose departure is told) or gives it none.
    connection->SetDropped();
    const u32 user = connection->GetUserID();
    const bool audio = connection->IsStream();
    // A user who reconnected while its old connection still routed its last frames has not left.
    const bool reconnected = user && !audio && HasLiveMessageConnection(user, connection);
    RemoveConnection(connection);
    // An audio connection's end is not its user's departure: the user stays while its message connection does.
    if (audio || reconnected) return;
    // A departed user's audio connection speaks for nobody any more.
    for (u32 i = 0; user && i < aConnections.GetCount(); ++i) {
        ZVBINRequest* c = aConnections[i];
        if (c && c->IsStream() && c->IsThreaded() && c->GetUserID() == user) c->Close();
    }
    // The host's own user learns of the departure first; its processing relays it to every other user once.
    if (!user || !pBufferRequest || user == pBufferRequest->GetUserID()) return;
    Buffer frame;
    MessageBuilder::AppendFrameHeader(&frame, MessageBuilder::kFrameSystem, 0, user, MessageBuilder::kCommandUserLeft);
    pBufferRequest->RelaySystemFrame(frame.GetData(), frame.GetSize());
}

void ZVBINConnectionManager::RestartPingTimer() {
    oPingTimerLock.Lock();
    oPingTimer.Reset();
    oPingTimerLock.Unlock();
}

float ZVBINConnectionManager::ReadPingTimer() {
    oPingTimerLock.Lock();
    oPingTimer.Update();
    const float elapsed = oPingTimer.GetElapsed();
    oPingTimerLock.Unlock();
    return elapsed;
}

// ---------------------------------------------------------------------------
// Connections

ZVBINRequest* ZVBINConnectionManager::AddConnection(int socket) {
    ZVBINRequest* connection = nullptr;
    if (!Memory::Alloc(connection, true, __FILE__, __LINE__, 17)) return nullptr;
    connection->SetProtocol(iProtocol);
    connection->SetNetworkManager(pNetworkManager);
    connection->SetSocket(socket);
    connection->ResetIdleTimeOut();
    oConnectionsLock.Lock();
    const bool added = aConnections.Add(connection) != EngineCore::Array<ZVBINRequest*, 0>::kInvalidIndex;
    oConnectionsLock.Unlock();
    if (added) return connection;
    connection->SetSocket(-1);
    Memory::Free(connection);
    return nullptr;
}

void ZVBINConnectionManager::RemoveConnection(ZVBINRequest* connection) {
    if (!connection) return;
    oConnectionsLock.Lock();
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        if (aConnections[i] != connection) continue;
        aConnections.RemoveAt(i, 1);
        break;
    }
    oConnectionsLock.Unlock();
    Memory::Free(connection);
}

u32 ZVBINConnectionManager::GetConnectionCount() {
    ListAccess access(*this);
    return aConnections.GetCount();
}

ZVBINRequest* ZVBINConnectionManager::GetConnectionAt(u32 index) {
    ListAccess access(*this);
    return index < aConnections.GetCount() ? aConnections[index] : nullptr;
}

ZVBINRequest* ZVBINConnectionManager::GetBufferRequestForUser(u32 user) {
    if (!IsHosting()) return pBufferRequest;
    ListAccess access(*this);
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        ZVBINRequest* c = aConnections[i];
        if (!c || c->IsStream() || c->GetUserID() != user) continue;
        if (user == 0 && c == pBufferRequest) continue;
        return c;
    }
    return nullptr;
}

ZVBINRequest* ZVBINConnectionManager::GetStreamRequestForUser(u32 user) {
    if (!IsHosting()) return pStreamRequest;
    ListAccess access(*this);
    return FindStreamRequest(user);
}

ZVBINRequest* ZVBINConnectionManager::FindStreamRequest(u32 user) {
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        ZVBINRequest* c = aConnections[i];
        if (!c || !c->IsStream() || c->GetUserID() != user) continue;
        if (user == 0 && c == pStreamRequest) continue;
        return c;
    }
    for (u32 i = 0; i < aConnections.GetCount(); ++i)
        if (aConnections[i] && aConnections[i]->GetUserID() == user) return aConnections[i];
    return nullptr;
}

bool ZVBINConnectionManager::SendStreamToUser(u32 user, u32 size, const void* frames) {
    // A connection found on the main thread outside RunOneFrame lives only as long as the list is held: the
    // socket thread removes and frees the ones whose peer left.
    ListAccess access(*this);
    ZVBINRequest* request = IsHosting() ? FindStreamRequest(user) : pStreamRequest;
    if (!request) return false;
    request->SendStream(size, frames);
    return true;
}

bool ZVBINConnectionManager::HoldsBackStream(u32 user, ZVBINRequest* from, u32 size) {
    if (!from || !IsHosting()) return false;
    ListAccess access(*this);
    return from->HoldBackIfFull(FindStreamRequest(user), size, GetRelayCap());
}

ZVBINRequest* ZVBINConnectionManager::GetBufferRequestFromPeerID(const String& peer) {
    if (!IsHosting()) return pBufferRequest;
    ListAccess access(*this);
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        ZVBINRequest* c = aConnections[i];
        if (c && !c->IsStream() && peer == c->GetPeerID() && c != pBufferRequest) return c;
    }
    return nullptr;
}

ZVBINRequest* ZVBINConnectionManager::GetStreamRequestFromPeerID(const String& peer) {
    if (!IsHosting()) return pStreamRequest;
    ListAccess access(*this);
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        ZVBINRequest* c = aConnections[i];
        if (c && c->IsStream() && peer == c->GetPeerID() && c != pStreamRequest) return c;
    }
    for (u32 i = 0; i < aConnections.GetCount(); ++i)
        if (aConnections[i] && peer == aConnections[i]->GetPeerID()) return aConnections[i];
    return nullptr;
}

u32 ZVBINConnectionManager::BroadcastSystemMessage(u32 code, u32 user, u32 except) {
    Buffer frame;
    GameManager* games = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    if (!MessageBuilder::BuildServerMessage_BIN(games, user, MessageBuilder::ServerCommandCode(code), &frame)) return 0;
    if (!frame.GetSize()) return 1;
    ListAccess access(*this);
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        if (TakesBroadcast(aConnections[i], except, kAllScenes))
            aConnections[i]->RelaySystemFrame(frame.GetData(), frame.GetSize());
    }
    return 1;
}

bool ZVBINConnectionManager::InSession(const ZVBINRequest* connection) const {
    // A remote connection without an id yet is no user's, and may yet turn out to be an audio connection.
    return connection->GetUserID() != 0 || !connection->IsThreaded() || !IsHosting();
}

bool ZVBINConnectionManager::TakesBroadcast(const ZVBINRequest* c, u32 sender, u32 scene) const {
    if (!c || c->IsDead() || c->IsStream() || c->GetUserID() == sender || !InSession(c)) return false;
    return scene == kAllScenes || c->GetSceneID() == scene;
}

bool ZVBINConnectionManager::HoldsBackBroadcast(ZVBINRequest* from, u32 sender, u32 scene, u32 size) {
    if (!from || !IsHosting()) return false;
    ListAccess access(*this);
    const u32 relayCap = GetRelayCap();
    for (u32 i = 0; i < aConnections.GetCount(); ++i)
        if (TakesBroadcast(aConnections[i], sender, scene) && from->HoldBackIfFull(aConnections[i], size, relayCap))
            return true;
    return false;
}

bool ZVBINConnectionManager::BroadcastAIMessages(u32 size, const void* frame, u32 sender, u32 scene,
                                                 ZVBINRequest* from) {
    // Every receiver is looked at before any takes the frame: a frame goes to all of them or, for now, to none.
    if (HoldsBackBroadcast(from, sender, scene, size)) return false;
    ListAccess access(*this);
    for (u32 i = 0; i < aConnections.GetCount(); ++i)
        if (TakesBroadcast(aConnections[i], sender, scene))
            aConnections[i]->RelayMessage(static_cast<const u8*>(frame), size);
    return true;
}

bool ZVBINConnectionManager::AudioKeyMatches(u32 user, const u8* key) {
    ListAccess access(*this);
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        ZVBINRequest* c = aConnections[i];
        if (c && c->IsThreaded() && !c->IsStream() && c->GetUserID() == user && !c->IsDead() && !c->HasHungUp() &&
            c->HasAudioKey(key))
            return true;
    }
    return false;
}

bool ZVBINConnectionManager::HasLiveMessageConnection(u32 user, const ZVBINRequest* except) {
    ListAccess access(*this);
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        const ZVBINRequest* c = aConnections[i];
        if (c && c != except && c->IsThreaded() && !c->IsStream() && c->GetUserID() == user && !c->IsDead() &&
            !c->HasHungUp())
            return true;
    }
    return false;
}

void ZVBINConnectionManager::CloseOlderAudioConnections(u32 user, const ZVBINRequest* newest) {
    ListAccess access(*this);
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        ZVBINRequest* c = aConnections[i];
        if (!c || c == newest || !c->IsThreaded() || !c->IsStream() || c->GetUserID() != user || c->IsClosed()) continue;
        Log::WarningF(kLogCategoryNetwork, "Peer connection closed : user %u opened a new audio connection.", user);
        c->Close();
    }
}

void ZVBINConnectionManager::NoteUserGiven(u32 user) {
    oGivenUsersLock.Lock();
    aGivenUsers.Add(user);
    oGivenUsersLock.Unlock();
}

bool ZVBINConnectionManager::WasUserGiven(u32 user) {
    oGivenUsersLock.Lock();
    bool given = false;
    for (u32 i = 0; i < aGivenUsers.GetCount() && !given; ++i) given = aGivenUsers[i] == user;
    oGivenUsersLock.Unlock();
    return given;
}

void ZVBINConnectionManager::BroadcastStream(u32 size, const void* frame, u32 sender, u32 scene) {
    ListAccess access(*this);
    for (u32 i = 0; i < aConnections.GetCount(); ++i) {
        ZVBINRequest* c = aConnections[i];
        if (!c || c->IsDead() || !c->IsStream() || c->GetUserID() == sender) continue;
        if (scene != kAllScenes && c->GetSceneID() != scene) continue;
        c->RelayStream(static_cast<const u8*>(frame), size);
    }
}

// ---------------------------------------------------------------------------
// Roles

void ZVBINConnectionManager::SetHost(const String& host, u16 port) {
    if (bDraining) {
        // The own user-left command comes back during RunOneFrame, which holds the list: the change waits for
        // its end.
        bRoleChangePending = true;
        sPendingHost = host;
        iPendingPort = port;
        return;
    }
    ApplySetHost(host, port);
}

void ZVBINConnectionManager::ApplySetHost(const String& host, u16 port) {
    // A hand-over: the requests' hosts, ports and sockets change only while the socket thread is stopped.
    StopThread(true);
    GameManager* games = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    if (games) {
        if (pBufferRequest) pBufferRequest->SetUserID(games->GetLocalUserID());
        if (pStreamRequest) pStreamRequest->SetUserID(games->GetLocalUserID());
    }
    for (u32 i = 0; i < aConnections.GetCount(); ++i)
        if (aConnections[i]) aConnections[i]->SetHost(host, port);
    if (host.IsEmpty() || port == ZVBINRequest::kNoPort) {
        Memory::Free(pListenerRequest);
        pListenerRequest = nullptr;
        bHosting.store(false, std::memory_order_release);
        ClearSessionState();
        return;
    }
    StartThread();
}

void ZVBINConnectionManager::CreateHost(u16 port) {
    const bool wasRunning = StopThread(true);
    if (port == ZVBINRequest::kNoPort || (port == 0 && iProtocol == kProtocolTCP)) {
        bHosting.store(false, std::memory_order_release);
        if (pListenerRequest) pListenerRequest->Disconnect();
        if (pNetworkManager) ClearSessionState();
        for (ZVBINRequest* request : {pBufferRequest, pStreamRequest}) {
            if (!request) continue;
            request->Disconnect();
            request->SetThreaded(true);
        }
        if (pStreamRequest) pStreamRequest->SetStream(true);
        if (wasRunning) StartThread();
        return;
    }
    if (!pListenerRequest) {
        if (!Memory::Alloc(pListenerRequest, true, __FILE__, __LINE__, 17)) {
            if (wasRunning) StartThread();
            return;
        }
        pListenerRequest->SetProtocol(iProtocol);
        pListenerRequest->SetNetworkManager(pNetworkManager);
    } else {
        pListenerRequest->Disconnect();
    }
    if (!pListenerRequest->CreateHost(port)) {
        if (wasRunning) StartThread();
        return;
    }
    if (pNetworkManager) {
        bHosting.store(true, std::memory_order_release);
        GameManager* games = pNetworkManager->GetGameManager();
        // A new session: no id of an earlier one may be claimed back.
        oGivenUsersLock.Lock();
        aGivenUsers.RemoveAll(true);
        oGivenUsersLock.Unlock();
        iHostedGameID.store(games ? games->GetGameID() : 0, std::memory_order_release);
        for (ZVBINRequest* request : {pBufferRequest, pStreamRequest}) {
            if (!request) continue;
            request->SetThreaded(false);
            if (games) request->SetUserID(games->GetLocalUserID());
        }
        if (pStreamRequest) pStreamRequest->SetStream(true);
        RegisterHostedServer(port);
    }
    StartThread();
}

void ZVBINConnectionManager::RegisterHostedServer(u16 port) {
    char portText[8];
    snprintf(portText, sizeof(portText), "%u", unsigned(port));
    String name = pListenerRequest->GetHostName();
    name += ":";
    name += portText;
    const u32 key = Crc32::Compute(name.GetLength(), name.CStr());
    const u32 sessionKey = Crc32::Compute(sizeof(kDefaultSession) - 1, kDefaultSession);
    if (NetworkInfos* infos = pNetworkManager->GetNetworkInfos()) {
        if (ServerInfos* server = infos->AddServer(key)) {
            server->sName = name;
            server->sSessionCookie = kDefaultSession;
            server->iKey = key;
            SessionInfos session;
            session.sName = kDefaultSession;
            server->aSessions.Remove(sessionKey);
            server->aSessions.Add(sessionKey, session);
        }
        infos->iCurrentServerKey = key;
        infos->iCurrentSessionKey = sessionKey;
        infos->iServerStatus = NetworkInfos::kStatusConnected;
        infos->iSessionStatus = NetworkInfos::kStatusConnected;
    }
    Kernel* kernel = pNetworkManager->GetKernel();
    Kernel::NetworkInfosRecord* record = kernel ? kernel->GetNetworkInfos() : nullptr;
    if (!record) return;
    Kernel::ServerInfos* server = record->oServers.Get(key);
    if (!server) {
        record->oServers.Add(key, Kernel::ServerInfos());
        server = record->oServers.Get(key);
    }
    if (server) {
        server->oName = name;
        Kernel::SessionInfos session;
        session.oName = kDefaultSession;
        server->oSessions.Remove(sessionKey);
        server->oSessions.Add(sessionKey, session);
    }
    record->iCurrentServer = key;
    record->iCurrentSession = sessionKey;
    record->iCurrentServerStatus = NetworkInfos::kStatusConnected;
    record->iCurrentSessionStatus = NetworkInfos::kStatusConnected;
}

void ZVBINConnectionManager::ClearSessionState() {
    if (NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr) {
        infos->iCurrentServerKey = 0;
        infos->iServerStatus = NetworkInfos::kStatusNone;
        infos->iCurrentSessionKey = 0;
        infos->iSessionStatus = NetworkInfos::kStatusNone;
    }
    Kernel* kernel = pNetworkManager ? pNetworkManager->GetKernel() : nullptr;
    if (Kernel::NetworkInfosRecord* record = kernel ? kernel->GetNetworkInfos() : nullptr) {
        record->iCurrentServer = 0;
        record->iCurrentServerStatus = 0;
        record->iCurrentSession = 0;
        record->iCurrentSessionStatus = 0;
    }
}

void ZVBINConnectionManager::Reset() {
    const bool wasRunning = StopThread(true);
    ClearSessionState();
    DestroyConnections();
    CreateRequests();
    bRoleChangePending = false;
    if (wasRunning) StartThread();
}

// ---------------------------------------------------------------------------
// The main thread's frame

void ZVBINConnectionManager::TakeHandOvers() {
    // The thread that asked has ended by the time its ask is taken; a newer thread's role supersedes it.
    if (!IsRunning() && bSessionClearAsked.exchange(false, std::memory_order_acq_rel)) ClearSessionState();
    oSearchResultLock.Lock();
    const bool ready = bSearchResultReady;
    EngineCore::Array<u32, 0> found;
    if (ready) {
        found = aSearchFound;
        aSearchFound.RemoveAll(true);
        bSearchResultReady = false;
    }
    const u16 port = iSearchResultPort;
    const bool probedAny = bSearchProbedAny;
    oSearchResultLock.Unlock();
    if (!ready) return;
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    if (!infos) return;
    for (u32 i = 0; i < found.GetCount(); ++i) {
        char text[16];
        snprintf(text, sizeof(text), "%u.%u.%u.%u", found[i] >> 24, (found[i] >> 16) & 0xFF, (found[i] >> 8) & 0xFF,
                 found[i] & 0xFF);
        const u32 key = Crc32::Compute(u32(strlen(text)), text);
        if (ServerInfos* server = infos->AddServer(key)) {
            server->sHost = text;
            server->sName = text;
            server->iPort = port;
            server->sSessionCookie = kDefaultSession;
            server->iKey = key;
        }
    }
    infos->EndPendingStatus(probedAny ? NetworkInfos::kStatusSearchFinished : NetworkInfos::kStatusNone);
}

void ZVBINConnectionManager::RunOneFrame() {
    TakeHandOvers();
    // The socket thread checks claims against the game id, which only the main thread may read.
    GameManager* games = pNetworkManager ? pNetworkManager->GetGameManager() : nullptr;
    iHostedGameID.store(games ? games->GetGameID() : 0, std::memory_order_release);
    // The main thread never waits for the socket thread: when the list is busy, this frame takes nothing.
    if (!IsStopping() && oConnectionsLock.TryLock()) {
        bDraining = true;
        const bool hosting = IsHosting();
        for (u32 i = 0; i < aConnections.GetCount(); ++i) {
            ZVBINRequest* c = aConnections[i];
            if (!c || c->IsDead()) continue;
            c->QueueAskedHandshake();
            if (c->GetInputSystemMessages()) {
                const u32 user = MessageBuilder::ProcessSystem(&c->GetFrontSystemQueue(), pNetworkManager, c);
                // The socket thread may have refused the connection since it was looked at: one closed or given
                // up is no user's, and is told nothing.
                if (user != MessageBuilder::kNoUser && c->GiveUserID(user, false)) {
                    if (hosting) c->SendSystemMessage(MessageBuilder::kCommandSessionInfo);
                    if (hosting && !c->IsStream()) c->GiveAudioKey();
                }
            }
            if (c->GetInputAIMessages()) MessageBuilder::ProcessAIMessages(&c->GetFrontAIQueue(), pNetworkManager);
            // A sender held back for a listener keeps its voice in its input until the listener has taken more.
            if (!c->GetHeldBackFor() && c->GetInputStream()) {
                const u32 user = MessageBuilder::ProcessStream(&c->GetFrontStreamQueue(), pNetworkManager, c);
                if (user != MessageBuilder::kNoUser && c->GetUserID() == 0) c->GiveUserID(user, true);
            }
        }
        bDraining = false;
        oConnectionsLock.Unlock();
    }
    if (bRoleChangePending) {
        bRoleChangePending = false;
        ApplySetHost(sPendingHost, iPendingPort);
    }
}

}  // namespace ClientCore
}  // namespace Veltane
