/*
 * Plays the server side of a SOCKS4 exchange on one background thread, one client at a time. Run
 * accepts, Serve reads the request, stores it under oLock and acts on the mode, and Relay carries
 * the bytes of a granted connection. The loops poll briefly so that bStop, set by the destructor,
 * is noticed.
 */
#include "Support/Network/SOCKS4TestProxy.h"

#include <poll.h>
#include <sys/socket.h>

#include "Support/Network/TestSockets.h"

namespace Veltane {
namespace Test {

namespace {
const int kPollMilliseconds = 20;
// Version, command, port and address come before the user id.
const size_t kFixedRequestSize = 8;
}  // namespace

SOCKS4TestProxy::SOCKS4TestProxy(Mode mode, uint16_t relayPort)
    : eMode(mode), iRelayPort(relayPort), iListener(-1), iPort(0), bStop(false) {
    iListener = TestSockets::Listen(16, &iPort);
    if (iListener < 0) {
        iPort = 0;
        return;
    }
    oThread = std::thread(&SOCKS4TestProxy::Run, this);
}

SOCKS4TestProxy::~SOCKS4TestProxy() {
    bStop = true;
    // Run uses the listener until it returns, so the join must come before the close.
    if (oThread.joinable()) oThread.join();
    TestSockets::Close(iListener);
}

std::string SOCKS4TestProxy::GetRequest() const {
    std::lock_guard<std::mutex> hold(oLock);
    return sRequest;
}

void SOCKS4TestProxy::Run() {
    while (!bStop) {
        if (!TestSockets::WaitReadable(iListener, kPollMilliseconds)) continue;
        int client = accept(iListener, nullptr, nullptr);
        if (client < 0) continue;
        Serve(client);
        TestSockets::Close(client);
    }
}

void SOCKS4TestProxy::Serve(int client) {
    std::string request;
    // The fixed fields may hold zero bytes, so a NUL ends the request only after them. An empty
    // user id gives the shortest request, nine bytes.
    while (!bStop && (request.size() <= kFixedRequestSize || request.back() != '\0')) {
        if (!TestSockets::WaitReadable(client, kPollMilliseconds)) continue;
        // One byte at a time: whatever the client sends after the NUL stays in the socket for
        // Relay.
        char byte;
        if (recv(client, &byte, 1, 0) <= 0) return;
        request += byte;
    }
    {
        std::lock_guard<std::mutex> hold(oLock);
        sRequest = request;
    }
    if (eMode == kCloseNow) return;
    if (eMode == kSilent) {
        while (!bStop) TestSockets::WaitReadable(client, kPollMilliseconds);
        return;
    }
    const char reply[8] = {0, char(eMode == kGrant ? 0x5A : 0x5B), 0, 0, 0, 0, 0, 0};
    // The grant is sent before the relay port is tried, so a failed connection shows as a close
    // after the grant.
    if (!TestSockets::SendAll(client, reply, sizeof(reply)) || eMode != kGrant) return;
    int server = TestSockets::ConnectLoopback(iRelayPort);
    if (server < 0) return;
    Relay(client, server);
    TestSockets::Close(server);
}

void SOCKS4TestProxy::Relay(int client, int server) {
    char bytes[65536];
    while (!bStop) {
        pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(entries, 2, kPollMilliseconds) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hangup or an error is read too: recv then reports it and ends the relay, where
            // skipping it would make poll return at once again and again.
            if (!(entries[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t count = recv(entries[i].fd, bytes, sizeof(bytes), 0);
            if (count <= 0) return;
            if (!TestSockets::SendAll(entries[1 - i].fd, bytes, size_t(count))) return;
        }
    }
}

}  // namespace Test
}  // namespace Veltane
