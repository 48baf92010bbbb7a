#pragma once

#include <atomic>
#include <chrono>

#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Veltane {
namespace ClientCore {

// Every connection of the binary peer protocol and the one socket thread that serves them all. As a client it
// keeps the buffer request (messages) and the stream request (audio) to one host, connects them, keeps them alive
// and reconnects after failures. As the host it also listens, accepts clients, relays messages, commands and audio
// between users, and lets its own user take part through the two requests, which become local. On the main thread
// it drains every connection once per frame.
//
// Hand-overs between the threads: role changes stop the socket thread first and restart it after; what the socket
// thread learns that the main thread owns (commands that read the game, the servers a search found, the kernel's
// session state) waits in slots that the main thread's RunOneFrame takes.
class ZVBINConnectionManager : public EngineCore::Thread {
public:
    // Transports; only TCP does work.
    enum Protocol : int { kProtocolTCP = 1, kProtocolBLT = 2, kProtocolPSP = 3, kProtocolWII = 4 };
    // The scene filter that reaches every user.
    static constexpr u32 kAllScenes = 0xFFFFFFFFu;
    // The most connections without a user a host keeps: a newcomer past it closes the oldest, so that strangers
    // who open connections and never join cannot keep players from joining.
    static constexpr u32 kMaxConnectionsWithoutUser = 64;
    // What a host keeps of relayed frames for receivers that read slowly or not at all, in full outgoing queues:
    // with more receivers than this, each queue's relay cap shrinks so that all of them together hold no more,
    // down to a 64th of a queue. Memory then grows with the session only as far as its floor.
    static constexpr u32 kRelayBudgetQueues = 8;
    static constexpr u32 kRelayCapFloorDivisor = 64;
    // The source of the /24 prefixes a LAN search probes: fills `prefixes` (address with last byte 0, first byte
    // most significant) and returns how many, at most `capacity`.
    typedef u32 (*LANPrefixFunction)(u32* prefixes, u32 capacity);

    // Thread not started, not hosting, no search, protocol TCP; creates the buffer request and the stream request.
    ZVBINConnectionManager();
    // Stops the thread and waits for it, then destroys every connection.
    ~ZVBINConnectionManager() override;
    ZVBINConnectionManager(const ZVBINConnectionManager&) = delete;
    ZVBINConnectionManager& operator=(const ZVBINConnectionManager&) = delete;

    // Sets the owner, on the manager and on both requests.
    void SetNetworkManager(NetworkManager* manager);
    // True for TCP only.
    static bool IsProtocolAvailable(Protocol protocol) { return protocol == kProtocolTCP; }
    // The thread's body.
    int Run() override;

    // Client role: points both requests at a host and starts the thread; an empty host or port 65535 drops every
    // connection, stops hosting and clears the session state. Asked during RunOneFrame, it is carried out at its end.
    void SetHost(const String& host, u16 port);
    // Host role: listens on the port, makes the requests local, registers this host as the current server with
    // session "Default" and starts the thread. Port 0 or 65535 stops hosting and clears the session state.
    void CreateHost(u16 port);
    // Stops the thread, drops every connection, recreates the two requests, and restarts the thread if it ran.
    void Reset();
    // Main thread, once per frame: hands what arrived on every connection to its processing.
    void RunOneFrame();

    // Wraps an accepted socket into a new connection appended to the list; null when memory is short.
    ZVBINRequest* AddConnection(int socket);
    // Removes the connection from the list and destroys it (a connection not in the list is destroyed too).
    void RemoveConnection(ZVBINRequest* connection);
    // The message connection of a user: a client's buffer request; on the host, for user 0 the first new client
    // connection, else the first one of that user; null when none.
    ZVBINRequest* GetBufferRequestForUser(u32 user);
    // The stream connection of a user: a client's stream request; on the host the first stream connection of the
    // user (for 0: not the stream request), else any connection of that user; null when none.
    ZVBINRequest* GetStreamRequestForUser(u32 user);
    // Hands stream frames to the user's stream connection (GetStreamRequestForUser, then SendStream) while the
    // list is held, so that the socket thread cannot free the connection in between; false when there is none.
    bool SendStreamToUser(u32 user, u32 size, const void* frames);
    // Whether the user's stream connection holds more of `from`'s frames than its share (or has no room for
    // `size` bytes more), so that `from`, the connection that would relay a frame of that size to it, is held
    // back (ZVBINRequest::HoldBackIfFull) and relays none yet.
    bool HoldsBackStream(u32 user, ZVBINRequest* from, u32 size);
    // The same searches by peer id.
    ZVBINRequest* GetBufferRequestFromPeerID(const String& peer);
    ZVBINRequest* GetStreamRequestFromPeerID(const String& peer);
    // Sends the command about `user` to every live message connection but those of user `except`; 0 when it
    // could not be built.
    u32 BroadcastSystemMessage(u32 code, u32 user, u32 except);
    // Relays a message frame to every live message connection of a user but the sender's, of the scene unless
    // kAllScenes, rewritten for each receiver. A receiver whose queue is over its share holds back `from`, the
    // connection the frame came from, when there is one: then the frame goes to no one yet, and false is returned.
    bool BroadcastAIMessages(u32 size, const void* frame, u32 sender, u32 scene, ZVBINRequest* from = nullptr);
    // Whether a connection that takes a broadcast of `sender` to the scene holds more of `from`'s frames than its
    // share (or has no room for `size` bytes more), so that `from`, the connection that would relay it, is held
    // back (ZVBINRequest::HoldBackIfFull) and relays none yet.
    bool HoldsBackBroadcast(ZVBINRequest* from, u32 sender, u32 scene, u32 size);
    // The bytes of relayed frames one receiver's queues may hold before their senders are held back
    // (ZVBINRequest::HoldBackIfFull), for as many receivers as the host last counted (either thread).
    u32 GetRelayCap() const { return RelayCapFor(iReceivers.load(std::memory_order_relaxed)); }
    // The relay cap for a host with that many connections of users: a full outgoing queue
    // (ZVBINRequest::GetMaxOutgoingSize) each while they are at most kRelayBudgetQueues, then their part of that
    // many, never below the floor.
    static u32 RelayCapFor(u32 receivers);
    // Whether the user's live message connection gave it this audio key (either thread).
    bool AudioKeyMatches(u32 user, const EngineCore::u8* key);
    // Whether a remote message connection other than `except`, neither dead nor hung up, carries the user.
    bool HasLiveMessageConnection(u32 user, const ZVBINRequest* except);
    // Closes the user's remote audio connections other than `newest`: a user has one, and a client opens a new one
    // only when the old is gone to it, so the old one would be heard by no one and hold back who speaks to it.
    void CloseOlderAudioConnections(u32 user, const ZVBINRequest* newest);
    // Notes that this host gave the id to a connection (main thread).
    void NoteUserGiven(u32 user);
    // Whether this host gave the id to a connection since it began hosting (either thread).
    bool WasUserGiven(u32 user);
    // Returns the game id a claim of an id must bring, as the main thread last saw it (either thread).
    u32 GetHostedGameID() const { return iHostedGameID.load(std::memory_order_acquire); }
    // Relays stream frames to every live stream connection but the sender's, of the scene unless kAllScenes.
    void BroadcastStream(u32 size, const void* frame, u32 sender, u32 scene);
    // Wakes the socket thread from its wait: a connection has bytes to send (either thread).
    void WakeSocketThread();
    // Asks for a LAN search on the port; the socket thread runs it (started when needed).
    void SearchLANServerOnPort(u16 port);

    // Returns the client's message connection (the host user's local one while hosting).
    ZVBINRequest* GetBufferRequest() { return pBufferRequest; }
    // Returns the client's audio connection (the host user's local one while hosting).
    ZVBINRequest* GetStreamRequest() { return pStreamRequest; }
    // Returns the listening connection, null unless hosting.
    ZVBINRequest* GetListenerRequest() { return pListenerRequest; }
    // Returns whether this side hosts the session.
    bool IsHosting() const { return bHosting.load(std::memory_order_acquire); }
    // Sets the role flag alone, without listening (CreateHost sets it with the listener).
    void SetHosting(bool hosting) { bHosting.store(hosting, std::memory_order_release); }
    // Returns whether the socket thread is asked to stop; its waits end within one slice then.
    bool IsStopping() const { return bStop.load(std::memory_order_acquire); }
    // Restarts the round-trip clock of pings about the local user.
    void RestartPingTimer();
    // Returns the seconds since the last ping about the local user.
    float ReadPingTimer();
    // Returns the number of connections in the list (main thread).
    u32 GetConnectionCount();
    // Returns the connection at the index, null past the end (main thread).
    ZVBINRequest* GetConnectionAt(u32 index);
    // Returns the milliseconds the thread sleeps between passes.
    u32 GetSleep() const { return iSleep.load(std::memory_order_acquire); }

    // Whether an IPv4 address (first byte most significant) lies in a subnet a LAN search probes: 10/8,
    // 172.16/12, 192.168.0/24 and 192.168.1/24.
    static bool IsLANAddress(u32 address);
    // Replaces where the searched prefixes come from (null restores the machine's interfaces).
    static void SetLANPrefixFunction(LANPrefixFunction function);
    // The longest the socket thread waits on its sockets in one pass.
    static constexpr int kPollTimeoutMs = 100;
    // Sets that wait (kPollTimeoutMs unless set); bytes queued for a connection and a stop end it at once.
    static void SetPollTimeout(int milliseconds) { iPollTimeoutMs.store(milliseconds, std::memory_order_relaxed); }

private:
    // Locks the connections list for a main-thread reader outside RunOneFrame; the socket thread, which alone
    // changes the list, and RunOneFrame, which holds the lock, read it as it is.
    class ListAccess;

    // The socket thread's loop.
    int TCP_Run();
    // One pass over the connections; false when a client has nothing left to serve.
    bool ServePass();
    // The host's search of GetStreamRequestForUser, with the list already held.
    ZVBINRequest* FindStreamRequest(u32 user);
    // Gives up a client connection on the host and tells the host's own user that its user left.
    void DropHostedConnection(ZVBINRequest* connection);
    // Socket thread: whether the sender is held back for a receiver still listed, live and over half its share;
    // releases it otherwise.
    bool IsHeldBack(ZVBINRequest* sender);
    // Socket thread, hosting: counts the remote connections that have a user, for the relay cap.
    void CountReceivers();
    // Accepts the clients waiting on the listener, closing the oldest connections without a user past the cap.
    void AcceptClients();
    // Whether relays reach the connection: not a remote one that has no id yet.
    bool InSession(const ZVBINRequest* connection) const;
    // Whether a connection takes a message broadcast by `sender` to the scene (or kAllScenes).
    bool TakesBroadcast(const ZVBINRequest* connection, u32 sender, u32 scene) const;
    // Queues a ping about `user` on the connection, built on the socket thread (it reads no game data).
    void QueuePing(ZVBINRequest* connection, u32 user);
    // Sleeps for the milliseconds in slices, ending early when stop is asked.
    void SleepSliced(u32 milliseconds) const;
    // Stops the thread and waits for it; with handOver it leaves the session state and a pending search alone.
    // Returns whether it was running.
    bool StopThread(bool handOver);
    // Clears stop and starts the thread.
    void StartThread();
    // The client role change, with the thread stopped.
    void ApplySetHost(const String& host, u16 port);
    // Registers this host as the current server in both tables, with session "Default".
    void RegisterHostedServer(u16 port);
    // Clears the current server and session and their statuses, here and in the kernel.
    void ClearSessionState();
    // Destroys every connection, the listener and the two requests, on a stopped thread.
    void DestroyConnections();
    // Creates the two requests and puts them first in the list.
    void CreateRequests();
    // Main thread: takes what the socket thread left in the hand-over slots.
    void TakeHandOvers();
    // The search itself, on the socket thread.
    void _TCP_SearchLANServerOnPort(int port);
    // Probes one /24 prefix; fills the found addresses. False when stop was asked.
    bool ProbePrefix(u32 prefix, int port, EngineCore::Array<u32, 0>& found);
    // Whether the caller runs on the socket thread.
    bool OnSocketThread() const;

    ZVBINRequest* pListenerRequest;
    ZVBINRequest* pBufferRequest;
    ZVBINRequest* pStreamRequest;
    EngineCore::Array<ZVBINRequest*, 0> aConnections;
    EngineCore::Thread::Mutex oConnectionsLock;
    NetworkManager* pNetworkManager;
    EngineCore::Timer oPingTimer;
    EngineCore::Thread::Mutex oPingTimerLock;
    std::atomic<bool> bStop;
    std::atomic<bool> bHosting;
    std::atomic<int> iLANSearchPort;
    std::atomic<u32> iSleep;
    int iProtocol;
    std::atomic<unsigned long> iSocketThread;  // the running socket thread's id, 0 when none
    std::atomic<bool> bHandingOver;
    bool bDraining;  // main thread only: RunOneFrame holds the connections lock
    bool bRoleChangePending;
    String sPendingHost;
    u16 iPendingPort;
    // Hand-over slots filled by the socket thread.
    std::atomic<bool> bSessionClearAsked;
    EngineCore::Thread::Mutex oSearchResultLock;
    bool bSearchResultReady;
    EngineCore::Array<u32, 0> aSearchFound;
    u16 iSearchResultPort;
    bool bSearchProbedAny;
    // The ids given while hosting, for the socket thread's check of a reconnecting user's claim.
    EngineCore::Thread::Mutex oGivenUsersLock;
    EngineCore::Array<u32, 0> aGivenUsers;
    std::atomic<u32> iHostedGameID;
    std::atomic<u32> iReceivers;  // the host's remote connections that have a user, counted each socket pass
    int iWakeFD;  // an eventfd the socket thread also waits on; -1 when none could be made
    bool bEvicting;  // socket thread only: the cap of connections without a user is met, which was logged once
    // Socket thread only: out of descriptors, newcomers wait in the listener's backlog until then (logged once).
    bool bAcceptPaused;
    std::chrono::steady_clock::time_point oAcceptPausedUntil;

    static std::atomic<int> iPollTimeoutMs;
};

}  // namespace ClientCore
}  // namespace Veltane
