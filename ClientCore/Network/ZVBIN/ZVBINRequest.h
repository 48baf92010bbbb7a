#pragma once

#include <atomic>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Types.h"

struct sockaddr_in;

namespace Veltane {
namespace ClientCore {

using EngineCore::String;
using EngineCore::u16;
using EngineCore::u32;

class NetworkManager;

// One connection of the binary peer protocol: a TCP socket to a host (or, on the host, from one client), the user
// it carries, the received bytes not yet cut into frames, the two input banks the socket thread fills and the main
// thread drains, and the outgoing queues. A local connection (the host's own user) has no socket: what it is given
// to send reaches its own input banks at once.
//
// Threads: the socket thread connects, reads, writes and cuts frames; the main thread drains the banks into the
// front queues, processes them and queues outgoing frames. Fields both threads touch are atomic or under the
// connection's own locks; the host name, port and socket change only while the socket thread is stopped or on it.
class ZVBINRequest {
public:
    // Transports chosen by number; only TCP does work.
    enum Protocol : int { kProtocolTCP = 1, kProtocolBLT = 2, kProtocolPSP = 3, kProtocolWII = 4 };
    // The port of a connection pointed nowhere.
    static constexpr u16 kNoPort = 65535;
    // The most a working buffer holds: one whole frame of the longest payload. Bytes skipped before a frame's start
    // give their room to the frame; a full buffer that holds no frame's start closes the connection.
    static constexpr u32 kMaxWorkingSize = 17 + (1u << 20);
    // What a host's connection without a user may hold and send before it has one: room for a session-info
    // command, a ping or an audio connection's opening frame, and a few stray bytes. A stranger's open connections
    // must cost the host little.
    static constexpr u32 kMaxWorkingSizeWithoutUser = 256;
    static constexpr u32 kMaxPayloadWithoutUser = 64;
    // Seconds a host's connection may stay without a user before it is closed.
    static constexpr float kAskLimit = 10.0f;

    // The most bytes one outgoing queue holds unless changed: a few frames of the longest payload. A peer that
    // reads nothing must not make the host keep without end what the others send it.
    static constexpr u32 kMaxOutgoingSize = 4u << 20;
    // A sender whose own frames fill more than this part of a receiver's relay cap is held back.
    static constexpr u32 kHoldBackShareDivisor = 8;
    // Seconds a receiver may take no byte of what waits for it before it is let go.
    static constexpr float kStallLimit = 20.0f;

    // Threaded, not connected, host "LocalHost", port 65535, user 0, input bank 1.
    ZVBINRequest();
    // Sends the user-left notice when connected, then disconnects.
    ~ZVBINRequest();
    ZVBINRequest(const ZVBINRequest&) = delete;
    ZVBINRequest& operator=(const ZVBINRequest&) = delete;

    // Sets the network manager that gives the proxy, the game manager and the peer connection manager.
    void SetNetworkManager(NetworkManager* manager) { pNetworkManager = manager; }
    // Returns the network manager, or null.
    NetworkManager* GetNetworkManager() const { return pNetworkManager; }
    // Sets the transport (Protocol).
    void SetProtocol(int protocol) { iProtocol = protocol; }
    // Returns the transport.
    int GetProtocol() const { return iProtocol; }
    // Takes an open socket (an accepted client); -1 forgets it without closing.
    void SetSocket(int socket) { iSocket.store(socket, std::memory_order_release); }
    // Returns the socket, -1 when closed.
    int GetSocket() const { return iSocket.load(std::memory_order_acquire); }
    // Sets the peer id of transports without sockets.
    void SetPeerID(const char* peer) { sPeerID = peer ? peer : ""; }
    // Returns the peer id, "" when empty.
    const char* GetPeerID() const { return sPeerID.CStr(); }
    // Returns the host this connection goes to, or this machine's address while listening.
    const String& GetHostName() const { return sHostName; }
    // Returns the port (65535 when unset).
    u16 GetHostPort() const { return iPort; }
    // Returns the received bytes not yet cut into frames (socket thread).
    EngineCore::Buffer& GetWorkingBuffer() { return oWorkingBuffer; }

    // Sets the user id this connection speaks for.
    void SetUserID(u32 id) { iUserID.store(id, std::memory_order_release); }
    // Gives the connection the user (and, with `stream`, makes it an audio connection) unless it is closed or given
    // up, or carries another user: false then, and it is given nothing. True when it carries the user, whether
    // given now or before. Either thread: a connection closed or given up at the same time is never given one.
    bool GiveUserID(u32 id, bool stream);
    // Returns the user id this connection speaks for (0 until one is given or, on the host, claimed).
    u32 GetUserID() const { return iUserID.load(std::memory_order_acquire); }
    // Sets whether the socket thread serves it (false: a local connection).
    void SetThreaded(bool threaded) { bThreaded.store(threaded, std::memory_order_release); }
    // Returns whether the socket thread serves it.
    bool IsThreaded() const { return bThreaded.load(std::memory_order_acquire); }
    // Sets whether it carries audio stream frames instead of messages.
    void SetStream(bool stream) { bStream.store(stream, std::memory_order_release); }
    // Returns whether it carries audio stream frames.
    bool IsStream() const { return bStream.load(std::memory_order_acquire); }
    // Sets the scene its user is in, as the host last learnt it (for scene relays).
    void SetSceneID(u32 scene) { iSceneID.store(scene, std::memory_order_release); }
    // Returns the scene its user is in, 0 when unknown.
    u32 GetSceneID() const { return iSceneID.load(std::memory_order_acquire); }

    // Whether the socket is open or the peer id set.
    bool Connected() const { return GetSocket() >= 0 || !sPeerID.IsEmpty(); }
    // Whether it points at a real host: a port other than 65535 and a host other than "LocalHost".
    bool IsValid() const;
    // Whether it was dropped, found unreachable or closed for breaking the protocol.
    bool IsDead() const { return IsDropped() || IsUnreachable() || IsClosed(); }
    // Whether a read or write failed since the last connect.
    bool HasFailed() const { return bFailed.load(std::memory_order_acquire); }
    // Whether the manager gave it up after repeated failures.
    bool IsDropped() const { return bDropped.load(std::memory_order_acquire); }
    // Gives it up; once it returns, no user is given to it any more (GiveUserID).
    void SetDropped();
    // Whether connecting gave up.
    bool IsUnreachable() const { return bUnreachable.load(std::memory_order_acquire); }
    // Whether a write to the socket failed since the last connect: what waits for the peer will not reach it.
    bool HasWriteFailed() const { return bWriteFailed.load(std::memory_order_acquire); }
    // Whether the peer closed its end, or stayed silent past its keep-alive ping.
    bool HasHungUp() const { return bHungUp.load(std::memory_order_acquire); }
    // Closes the connection for the protocol's sake: nothing more is taken from it, no user is given to it any more
    // (GiveUserID), and the socket thread lets it go. Callable from either thread.
    void Close();
    // Returns whether it was closed.
    bool IsClosed() const { return bClosed.load(std::memory_order_acquire); }

    // Restarts the idle clock and clears ping pending; callable from either thread (the socket thread applies it).
    void ResetIdleTimeOut();
    // Brings the idle clock up to date (socket thread); true when more than 20 s passed.
    bool IdleTimeOut();
    // Returns the idle clock's seconds as of the last IdleTimeOut (socket thread).
    float GetIdleSeconds() const { return oIdleTimer.GetElapsed(); }
    // Whether a keep-alive ping went out with no data since.
    bool IsPingPending() const { return bPingPending.load(std::memory_order_acquire); }
    // Sets or clears ping pending.
    void SetPingPending(bool pending) { bPingPending.store(pending, std::memory_order_release); }
    // Returns the retry clock (socket thread): seconds since the last failure or since the host was set.
    EngineCore::Timer& GetRetryTimer() { return oRetryTimer; }
    // Returns the failures since the last recovery.
    u32 GetFailureCount() const { return iFailureCount.load(std::memory_order_acquire); }
    // Counts one failure and restarts the retry clock (socket thread).
    void CountFailure();
    // Forgets the failures (socket thread).
    void ClearFailures() { iFailureCount.store(0, std::memory_order_release); }

    // Points the connection at a host: a connected connection going elsewhere first tells its peer its user left.
    // The same host and port only clear the failures, unless it was closed: then it drops its socket too. Either
    // way a connection given up or closed is live again.
    void SetHost(const String& host, u16 port);

    // Opens the socket to the host, directly or through the SOCKS proxy; 1 when connected.
    int Connect();
    // Closes if connected, then connects; 1 when connected.
    int Reconnect();
    // Shuts the socket down and closes it.
    void Disconnect();
    // The same as Disconnect.
    void Stop() { Disconnect(); }
    // Opens a listening socket on the port (0 refused); 1 when listening.
    int CreateHost(u16 port);
    // Reads what is pending into the buffer: the count read, 0 when nothing is pending, -1 on failure.
    int ReceiveData(EngineCore::Buffer* buffer);
    // Writes at most 16 384 bytes from the buffer's start: the count sent, 0 with nothing to send, -1 on failure.
    int SendData(const EngineCore::Buffer& buffer);
    // Returns the socket's pending error (SO_ERROR), 0 without a socket.
    int GetNetworkError() const;

    // Socket thread: writes the outgoing queues; 0 on failure.
    int Send();
    // Socket thread: the bytes sent and read so far.
    EngineCore::u64 GetBytesMoved() const { return iBytesMoved; }
    // Socket thread: reads and cuts what arrived into an input bank; 0 on failure. A failed connection whose whole
    // frames wait because it was held back still has them routed, as far as its receivers take them.
    int Receive();

    // Main thread: moves the input banks' AI records (the other bank first) to the front AI queue; true when it
    // holds bytes.
    bool GetInputAIMessages();
    // Main thread: moves the input banks' system frames to the front system queue; true when it holds bytes.
    bool GetInputSystemMessages();
    // Main thread: moves the input banks' stream frames to the front stream queue; true when it holds bytes.
    bool GetInputStream();
    // Returns the front AI queue (main thread).
    EngineCore::CommandBuffer& GetFrontAIQueue() { return oFrontAI; }
    // Returns the front system queue (main thread).
    EngineCore::CommandBuffer& GetFrontSystemQueue() { return oFrontSystem; }
    // Returns the front stream queue (main thread).
    EngineCore::Buffer& GetFrontStreamQueue() { return oFrontStream; }
    // Returns the bank the socket thread last chose (1 or 0).
    u32 GetCurrentInputBank() const { return iCurrentInputBank.load(std::memory_order_acquire); }

    // Builds the command about `user` and queues it (a local connection takes it into its own input); 1.
    int SendSystemMessage(u32 code, u32 user);
    // Builds the command about this connection's user and queues it; 1.
    int SendSystemMessage(u32 code);
    // Queues message frames; a local connection cuts them at once into its own input. 1.
    int SendAIMessages(const EngineCore::Buffer& frames);
    // Queues bytes on the outgoing messages; a local connection takes them as AI records. 1.
    int SendAIMessages(u32 size, const void* data);
    // Queues stream frames; a local connection takes them into its own stream input. 1.
    int SendStream(const EngineCore::Buffer& frames);
    // Queues stream frames; a local connection takes them into its own stream input. 1.
    int SendStream(u32 size, const void* data);
    // Appends a whole frame to the outgoing messages, under their lock. Bytes that would take a queue past its cap
    // are dropped and close the connection with a logged error, so that it is let go; this holds for every relay
    // below as well.
    void QueueMessage(const EngineCore::u8* frame, u32 size);
    // Hands this connection a message frame relayed for its user: a threaded one sends it with the word rewritten
    // to its user; a local one takes the payload as a record for its user.
    void RelayMessage(const EngineCore::u8* frame, u32 size);
    // Hands this connection a whole system frame: queued to send, or taken into a local connection's input.
    void RelaySystemFrame(const EngineCore::u8* frame, u32 size);
    // Hands this connection stream frames: queued to send, or taken into a local connection's input.
    void RelayStream(const EngineCore::u8* frame, u32 size);
    // Whether stream bytes wait to be sent (either thread).
    bool HasOutgoingStream();
    // Returns the bytes both outgoing queues hold to send (either thread).
    u32 GetOutgoingHeld();
    // Returns the bytes of frames sent by `sender` that both outgoing queues hold to send (either thread).
    u32 GetOutgoingHeldFor(u32 sender);
    // The share of a receiver's queue that one sender's frames may fill before that sender is held back, for a
    // queue whose relays are capped at `relayCap` bytes.
    static u32 GetHoldBackShare(u32 relayCap) { return relayCap / kHoldBackShareDivisor; }
    // Called before relaying this sender's frame of `size` bytes to `receiver`: when the receiver's queue holds
    // more than this sender's share of its frames, or the frame would take a queue that has less than a share of
    // room left past `relayCap` (ZVBINConnectionManager::GetRelayCap), or past the cap of every queue, this sender
    // is held back (its socket is not read) until the receiver has taken the bytes, or is gone, and true is
    // returned: the frame is not relayed yet. A sender is held for its own bytes only, never for another's volume,
    // so a receiver's queue stays within one share and one frame for each sender, and within its relay cap and one
    // frame.
    bool HoldBackIfFull(ZVBINRequest* receiver, u32 size, u32 relayCap);
    // Whether the receiver still holds this sender back: its own bytes there above half its share, or the queue
    // near its relay cap.
    bool IsStillHeldBy(ZVBINRequest* receiver, u32 relayCap);
    // Socket thread: whether whole frames wait in the working buffer because this sender was held back; they are
    // routed once it is released, whether or not more bytes arrive.
    bool HasFramesWaiting() const { return bFramesWaiting; }
    // Returns the receiver this sender is held back for, or null.
    ZVBINRequest* GetHeldBackFor() const { return pHeldBackFor.load(std::memory_order_acquire); }
    // Lets a held-back sender be read again.
    void ReleaseHoldBack() { pHeldBackFor.store(nullptr, std::memory_order_release); }
    // Socket thread: the seconds this sender has been held back without a break, 0 when it is not.
    float HeldBackSeconds();
    // Frees every byte waiting to be sent (socket thread).
    void DiscardOutgoing();
    // Socket thread, for a sender held back: bytes that wait in its socket because this side holds back are no
    // silence, so its idle clock restarts.
    void KeepAliveWhileHeldBack();
    // Socket thread: whether the connection has been open for longer than kAskLimit (the clock starts when it is
    // made); the host closes one that has no user by then.
    bool AskTimedOut();
    // Socket thread: whether bytes have waited to be sent with none taken by the peer for more than the stall
    // limit. A queue that is empty, or took bytes, restarts the clock.
    bool HasStalled();
    // Sets the most bytes each outgoing queue of every connection, and each input bank of a local one, may hold
    // (kMaxOutgoingSize unless set).
    static void SetMaxOutgoingSize(u32 bytes) { iMaxOutgoingSize.store(bytes, std::memory_order_relaxed); }
    // Returns the most bytes each outgoing queue may hold.
    static u32 GetMaxOutgoingSize() { return iMaxOutgoingSize.load(std::memory_order_relaxed); }
    // Returns the message bytes not yet sent; read them only while the socket thread is stopped.
    const EngineCore::Buffer& GetOutgoingMessages() const { return Unsent(oOutgoingMessages); }
    // Returns the stream bytes not yet sent; read them only while the socket thread is stopped.
    const EngineCore::Buffer& GetOutgoingStreams() const { return Unsent(oOutgoingStream); }

    // Host, main thread: gives the connection's user its audio key (made on first use) on this connection.
    void GiveAudioKey();
    // Whether the bytes are this connection's audio key; false while it has none (either thread).
    bool HasAudioKey(const EngineCore::u8* key);
    // Client: keeps the key the host gave, which this (audio) connection shows first whenever it opens.
    void SetAudioKey(const EngineCore::u8* key);
    // Asks the main thread to queue a session-info command (after a connect) or the whole handshake (session-info,
    // join, user-scene, after a reconnect): those commands read the game's data, which only the main thread may.
    void AskHandshake(bool whole);
    // Main thread: queues the commands asked with AskHandshake, in order; false when none were asked.
    bool QueueAskedHandshake();
    // Whether a handshake was asked and is not queued yet: nothing else may go out before it.
    bool IsHandshakeAsked() const { return iAskedHandshake.load(std::memory_order_acquire) != 0; }

    // Cuts the received bytes into frames and routes each (payloads of AI messages for this client to `ai`, whole
    // system frames to `system`, whole stream frames to `stream`; the last two may be null). Returns how many
    // bytes at the front were consumed (foreign bytes before a consumed frame included); the caller removes them.
    // A frame that breaks the protocol (a stated length beyond kMaxFramePayloadSize, a message frame whose record
    // does not fill it) closes the connection with a logged error, and every received byte counts as consumed.
    u32 SplitWorkingBuffer(EngineCore::Buffer* received, EngineCore::CommandBuffer* ai,
                           EngineCore::CommandBuffer* system, EngineCore::Buffer* stream);

    // Builds the address of the host (or, with viaProxy, of the proxy); false for an empty host, port 0 or an
    // unknown name.
    bool InitAddress(sockaddr_in& address, bool viaProxy) const;
    // Asks the SOCKS4 proxy the socket is connected to for the host; false when refused.
    bool ConnectToProxy();

private:
    // One input bank: what the socket thread cut while the main thread may be draining the other bank.
    struct Bank {
        EngineCore::CommandBuffer oAI;
        EngineCore::CommandBuffer oSystem;
        EngineCore::Buffer oStream;
        EngineCore::Thread::Mutex oMessageLock;  // the AI and system queues
        EngineCore::Thread::Mutex oStreamLock;   // the stream queue
    };
    // One outgoing queue: its bytes, how many of them went out already, and its lock. Sent bytes are removed
    // from the front only once they are as many as those left, so that a long queue is not moved after every send.
    // The queue holds whole frames back to back; iFrameLeft is what is still to go of the frame being sent (0
    // between frames), so that the two queues of one socket take turns only between frames.
    //
    // What waits is also counted by sender (the sender field of each frame), so that a sender is held back for its
    // own bytes at a receiver and never for another's: aSpans are runs of one sender's bytes in queue order, from
    // iFirstSpan on, each with the bytes of it still to go; aBySender the sum for each sender that has any.
    struct Span {
        u32 iSender;
        u32 iBytes;
    };
    struct Outgoing {
        EngineCore::Buffer oBytes;
        u32 iSent = 0;
        u32 iFrameLeft = 0;
        EngineCore::Array<Span, 0> aSpans;
        u32 iFirstSpan = 0;
        EngineCore::Array<Span, 0> aBySender;
        EngineCore::Thread::Mutex oLock;
    };

    // Removes the sent bytes from the queue's front and returns its bytes: what it holds to send is unchanged.
    static const EngineCore::Buffer& Unsent(Outgoing& queue);
    // Writes at most 16 384 of the bytes: the count sent, 0 with nothing to send, -1 on failure.
    int SendBytes(const EngineCore::u8* bytes, u32 size);
    // Writes what one queue holds, as far as the socket takes it; call it under the queue's lock. Returns false
    // when the write failed.
    bool SendQueue(Outgoing& queue);
    // Counts `count` bytes from the queue's unsent front as gone: frame by frame, so that iFrameLeft stays right,
    // and sender by sender. Call it under the queue's lock.
    static void TakeFromQueue(Outgoing& queue, u32 count);
    // Counts bytes appended to the queue as the sender's. Call it under the queue's lock.
    static void CountForSender(Outgoing& queue, u32 sender, u32 count);
    // Takes bytes off a sender's count in a queue's tally.
    static void Uncount(EngineCore::Array<Span, 0>& bySender, u32 sender, u32 bytes);
    // Empties the queue and its counts. Call it under the queue's lock.
    static void EmptyQueue(Outgoing& queue);
    // Drops whole frames after the one being sent until `size` more bytes fit under the cap; false when they
    // cannot. Call it under the queue's lock.
    static bool DropOldestFrames(Outgoing& queue, u32 size);
    // Puts a whole frame first among the bytes still to send (at a frame's start). Call it under the queue's lock.
    static void PutFirst(Outgoing& queue, const EngineCore::u8* frame, u32 size);

    // Whether the socket thread was asked to stop (waits end early then).
    bool StopAsked() const;
    // A non-blocking connect to the address, waited for in slices; the socket, or -1.
    int OpenSocket(const sockaddr_in& address, bool noDelay) const;
    // Sends every byte of a short request within the connect limit; false on failure.
    bool SendWhole(const EngineCore::u8* bytes, u32 size);
    // The bank the socket thread fills next: 1 when empty, else 0 when empty, else the current one.
    Bank& ChooseInputBank();
    // The bytes a bank holds for the main thread to take; call it under the bank's locks.
    static EngineCore::u64 HeldBy(const Bank& bank);
    // The most the working buffer may hold: little for a host's connection that has no user yet.
    u32 GetWorkingLimit() const;
    // Logs a peer that closed its end with part of a frame received (socket thread).
    void LogClosedMidFrame();
    // Moves one queue of both banks (the other bank first) to the front queue.
    bool DrainBanks(int queue);
    // Takes bytes into a local connection's input, as a read would; drops them when the bank they would go to
    // already holds near the outgoing queues' cap.
    void DeliverLocal(const EngineCore::u8* ai, u32 aiSize, const EngineCore::u8* system, u32 systemSize,
                      const EngineCore::u8* stream, u32 streamSize);
    // Cuts frames a local connection was given into its own input.
    void SplitLocal(const EngineCore::u8* frames, u32 size);
    // Appends bytes to one outgoing queue under its lock, the word of the appended frame rewritten to this
    // connection's user when `forUser`; false, with the bytes dropped and the connection closed, when the queue
    // would pass its cap.
    bool QueueOutgoing(Outgoing& queue, const EngineCore::u8* bytes, u32 size, bool forUser);
    // Appends a user-left command about this connection's user to the outgoing messages and sends it at once.
    void SendUserLeftNow();
    enum Routed { kRouted, kRefused, kWaiting };
    // Routes one whole frame: kRefused when it breaks the protocol and the connection must close, kWaiting when a
    // receiver's queue holds this sender back and the frame stays where it is.
    Routed RouteFrame(EngineCore::u8* frame, u32 length, u32 ownUser, bool hosting, EngineCore::CommandBuffer* ai,
                    EngineCore::CommandBuffer* system, EngineCore::Buffer* stream);
    // Whether a message frame's record fills it exactly and holds its kind and target; false, logged, when not.
    static bool RecordFillsFrame(const EngineCore::u8* frame, u32 length);
    // Routes a message frame ("M", "B", "C") whose record fills it.
    Routed RouteMessage(EngineCore::u8* frame, u32 length, u32 ownUser, bool hosting, EngineCore::CommandBuffer* ai);
    // On the host, whether this connection may speak for the frame's sender; false, with one logged line, when it
    // may not. A new connection's first stream frame makes it its user's audio connection (while that user's
    // message connection is live); a new connection's first claim of an id must be a session-info command of this
    // game, for an id the host gave whose connection has ended; later frames speak for the connection's user only.
    bool AcceptSender(const EngineCore::u8* frame, u32 length, u32 ownUser, bool hosting);

    std::atomic<bool> bPingPending;
    std::atomic<bool> bThreaded;
    std::atomic<bool> bStream;
    std::atomic<u32> iUserID;
    std::atomic<u32> iSceneID;
    EngineCore::Buffer oWorkingBuffer;
    EngineCore::Timer oIdleTimer;
    std::atomic<bool> bIdleResetAsked;
    EngineCore::Timer oRetryTimer;
    std::atomic<u32> iFailureCount;
    EngineCore::CommandBuffer oFrontSystem;
    EngineCore::CommandBuffer oFrontAI;
    EngineCore::Buffer oFrontStream;
    EngineCore::Buffer oSystemScratch;
    Bank aBanks[2];
    std::atomic<u32> iCurrentInputBank;
    // Mutable: reading a queue drops the front bytes already sent, which leaves what it holds to send as it was.
    mutable Outgoing oOutgoingMessages;
    mutable Outgoing oOutgoingStream;
    NetworkManager* pNetworkManager;
    String sHostName;
    u16 iPort;
    int iProtocol;
    String sPeerID;
    std::atomic<int> iSocket;
    std::atomic<bool> bFailed;
    std::atomic<bool> bDropped;
    std::atomic<bool> bUnreachable;
    std::atomic<bool> bHungUp;
    std::atomic<bool> bClosed;
    // Taken to close or give up the connection and to give it a user, so that the two never cross.
    EngineCore::Thread::Mutex oIdentityLock;
    std::atomic<u32> iAskedHandshake;
    std::atomic<bool> bDroppingLocal;  // a local connection's input is full: logged once until it takes bytes again
    std::atomic<ZVBINRequest*> pHeldBackFor;  // compared with the list's entries only, never followed unchecked
    EngineCore::Timer oStallTimer;  // socket thread only
    EngineCore::Timer oHeldTimer;   // socket thread only
    EngineCore::Timer oAskTimer;    // socket thread only
    std::atomic<bool> bWriteFailed;
    EngineCore::Thread::Mutex oAudioKeyLock;
    EngineCore::u8 aAudioKey[16];
    bool bHasAudioKey;  // under oAudioKeyLock
    bool bVoiceDropped;  // under the outgoing stream's lock: dropping old voice was logged
    std::atomic<bool> bAskedForUser;  // on the host: this connection asked for a new id
    EngineCore::u64 iBytesMoved;  // socket thread only
    bool bFramesWaiting;  // socket thread only

    static std::atomic<u32> iMaxOutgoingSize;
};

}  // namespace ClientCore
}  // namespace Veltane
