/*
 * Looks for game servers on the local network by trying to connect to nearly every host of each
 * /24 the machine belongs to. A search request is only a stored port number; the connection
 * manager's thread picks it up, gathers prefixes from a replaceable function and probes them one
 * after another. Each probe is a non-blocking TCP connect followed by a ping frame, and a host
 * with bytes pending afterwards is recorded as found. Results are handed over under a lock, and a
 * stop request is checked between steps so that shutdown never waits out a full search.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;

namespace {

// Host numbers probed in each /24: 1 to 246, never 127.
const u32 kFirstHost = 1;
const u32 kLastHost = 246;
const u32 kSkippedHost = 127;
const u32 kMaxPrefixes = 64;
// Longest single poll, and so roughly how long a stop request can go unseen while waiting.
const int kWaitSliceMs = 100;
const int kConnectWaitMs = 15000;
const int kAnswerWaitMs = 30000;

// The /24 prefixes of the machine's IPv4 interface addresses that lie in a searched subnet, each once.
u32 MachinePrefixes(u32* prefixes, u32 capacity) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    u32 count = 0;
    for (const ifaddrs* entry = list; entry && count < capacity; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const u32 address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if (!ZVBINConnectionManager::IsLANAddress(address)) continue;
        const u32 prefix = address & 0xFFFFFF00u;
        bool known = false;
        for (u32 i = 0; i < count && !known; ++i) known = prefixes[i] == prefix;
        if (!known) prefixes[count++] = prefix;
    }
    freeifaddrs(list);
    return count;
}

std::atomic<ZVBINConnectionManager::LANPrefixFunction> gPrefixFunction{MachinePrefixes};

// One probe: its socket (-1 once closed), its address and whether its ping went out.
struct Probe {
    int iSocket;
    u32 iAddress;
    // True while the connect is still in progress; only such probes are polled for POLLOUT.
    bool bConnecting;
    bool bPinged;
};

void CloseProbe(Probe& probe) {
    if (probe.iSocket >= 0) close(probe.iSocket);
    probe.iSocket = -1;
    probe.bConnecting = false;
    probe.bPinged = false;
}

// A ping sent only in part counts as a failure and closes the probe, since nothing here would send
// the rest.
void SendPing(Probe& probe, const Buffer& ping) {
    probe.bConnecting = false;
    const ssize_t sent = send(probe.iSocket, ping.GetData(), ping.GetSize(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == ssize_t(ping.GetSize())) probe.bPinged = true;
    else CloseProbe(probe);
}

}  // namespace

bool ZVBINConnectionManager::IsLANAddress(u32 address) {
    return (address >> 24) == 10 || (address >> 20) == 0xAC1 || (address >> 8) == 0xC0A800 ||
           (address >> 8) == 0xC0A801;
}

void ZVBINConnectionManager::SetLANPrefixFunction(LANPrefixFunction function) {
    // Null restores the interface scan, so the stored pointer can be called without a check.
    gPrefixFunction.store(function ? function : MachinePrefixes, std::memory_order_release);
}

void ZVBINConnectionManager::SearchLANServerOnPort(u16 port) {
    // Stored before the running check, so that a thread started below, or one already running,
    // finds the port.
    iLANSearchPort.store(port, std::memory_order_release);
    if (iProtocol != kProtocolTCP) return;
    // A running thread takes the request at the start of its next pass, or on its way out.
    if (!IsRunning()) StartThread();
}

void ZVBINConnectionManager::_TCP_SearchLANServerOnPort(int port) {
    // Cleared before the search rather than after, so that a request made while this one runs is
    // not erased.
    iLANSearchPort.store(-1, std::memory_order_release);
    u32 prefixes[kMaxPrefixes];
    const u32 count = IsStopping() ? 0 : gPrefixFunction.load(std::memory_order_acquire)(prefixes, kMaxPrefixes);
    EngineCore::Array<u32, 0> found;
    bool probedAny = false;
    for (u32 i = 0; i < count && i < kMaxPrefixes && !IsStopping(); ++i) {
        if (!ProbePrefix(prefixes[i], port, found)) break;
        probedAny = true;
    }
    // The server table and the status belong to the main thread: the result waits for its next frame.
    oSearchResultLock.Lock();
    // Added to whatever earlier results still wait, which is why the flag below also keeps the
    // earlier value while a result is untaken.
    for (u32 i = 0; i < found.GetCount(); ++i) aSearchFound.Add(found[i]);
    iSearchResultPort = u16(port);
    bSearchProbedAny = probedAny || (bSearchResultReady && bSearchProbedAny);
    bSearchResultReady = true;
    oSearchResultLock.Unlock();
}

bool ZVBINConnectionManager::ProbePrefix(u32 prefix, int port, EngineCore::Array<u32, 0>& found) {
    EngineCore::Array<Probe, 0> probes;
    for (u32 host = kFirstHost; host <= kLastHost && !IsStopping(); ++host) {
        if (host == kSkippedHost) continue;
        const int socketID = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // A socket that cannot be made, for instance when descriptors run out, skips that host
        // only; up to 245 are open at once.
        if (socketID < 0) continue;
        sockaddr_in address;
        std::memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(prefix | host);
        address.sin_port = htons(u16(port));
        Probe probe = {socketID, prefix | host, true, false};
        if (connect(socketID, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) probe.bConnecting = false;
        else if (errno != EINPROGRESS && errno != EINTR) {
            close(socketID);
            continue;
        }
        probes.Add(probe);
    }
    Buffer ping;
    MessageBuilder::AppendFrameHeader(&ping, MessageBuilder::kFrameSystem, 0, 0, MessageBuilder::kCommandPing);
    for (u32 i = 0; i < probes.GetCount(); ++i)
        if (!probes[i].bConnecting) SendPing(probes[i], ping);

    // Every probe is awaited until it connects, fails or the limit passes, not only the first to answer.
    EngineCore::Array<pollfd, 0> polled;
    EngineCore::Array<u32, 0> index;
    // Counts passes, not time: at most 150 polls of up to 100 ms, fewer milliseconds when polls
    // return early.
    for (int waited = 0; waited < kConnectWaitMs && !IsStopping(); waited += kWaitSliceMs) {
        polled.RemoveAll(false);
        index.RemoveAll(false);
        for (u32 i = 0; i < probes.GetCount(); ++i) {
            if (!probes[i].bConnecting) continue;
            polled.Add(pollfd{probes[i].iSocket, POLLOUT, 0});
            // Maps a position in the poll list back to its probe, as the two differ once some
            // probes are left out.
            index.Add(i);
        }
        if (!polled.GetCount()) break;
        if (poll(polled.GetData(), polled.GetCount(), kWaitSliceMs) <= 0) continue;
        for (u32 j = 0; j < polled.GetCount(); ++j) {
            if (!polled[j].revents) continue;
            Probe& probe = probes[index[j]];
            int error = 0;
            socklen_t size = sizeof(error);
            // A failed connect also wakes the poll, so SO_ERROR decides whether the socket is
            // really connected.
            if (getsockopt(probe.iSocket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) SendPing(probe, ping);
            else CloseProbe(probe);
        }
    }
    bool pinged = false;
    for (u32 i = 0; i < probes.GetCount(); ++i) {
        if (probes[i].bConnecting) CloseProbe(probes[i]);
        pinged = pinged || probes[i].bPinged;
    }

    // Any bytes pending after the ping count as an answer; what they say is not examined.
    for (int waited = 0; pinged && waited < kAnswerWaitMs && !IsStopping(); waited += kWaitSliceMs) {
        polled.RemoveAll(false);
        index.RemoveAll(false);
        for (u32 i = 0; i < probes.GetCount(); ++i) {
            if (!probes[i].bPinged) continue;
            polled.Add(pollfd{probes[i].iSocket, POLLIN, 0});
            index.Add(i);
        }
        if (poll(polled.GetData(), polled.GetCount(), kWaitSliceMs) <= 0) continue;
        for (u32 j = 0; j < polled.GetCount(); ++j) {
            // A peer that closed makes its socket readable with nothing pending; the byte count
            // keeps it from passing for an answer.
            int pending = 0;
            if ((polled[j].revents & POLLIN) && ioctl(polled[j].fd, FIONREAD, &pending) == 0 && pending > 0)
                found.Add(probes[index[j]].iAddress);
        }
        break;
    }
    const bool stopped = IsStopping();
    // Probes closed earlier hold -1 and are passed over, so no descriptor is closed twice.
    for (u32 i = 0; i < probes.GetCount(); ++i) CloseProbe(probes[i]);
    return !stopped;
}

}  // namespace ClientCore
}  // namespace Veltane
