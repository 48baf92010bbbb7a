#include "Support/Network/TestSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace Veltane {
namespace Test {
namespace TestSockets {

namespace {
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Ports picked outside the ephemeral range start here, above the well-known and most registered services.
const unsigned kLowestPickedPort = 20000;
// The room below the ephemeral range worth picking from; with less, the system's own pick is used.
const unsigned kPickedPortSpan = 1000;
const int kPortAttempts = 100;

// True when a listener could bind the port on 127.0.0.1 (nothing listens or is connected from it there).
bool IsFree(uint16_t port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const sockaddr_in address = Loopback(port);
    const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(probe);
    return bound;
}
}  // namespace

int Listen(int backlog, uint16_t* port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, backlog) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

int ConnectLoopback(uint16_t port) {
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return -1;
    sockaddr_in address = Loopback(port);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(client);
        return -1;
    }
    return client;
}

bool WaitReadable(int socket, int milliseconds) {
    pollfd entry = {socket, POLLIN, 0};
    int ready;
    do ready = poll(&entry, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool SendAll(int socket, const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count) {
        const ssize_t sent = send(socket, at, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        at += sent;
        count -= size_t(sent);
    }
    return true;
}

uint16_t RefusedPort() {
    // A port the system hands out for bind(0) or an outgoing connection can be taken by any process between this
    // check and the test's use of it, so the port comes from below the system's ephemeral range when there is room.
    unsigned firstEphemeral = 32768, lastEphemeral = 60999;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%u %u", &firstEphemeral, &lastEphemeral) != 2) firstEphemeral = 32768;
        std::fclose(range);
    }
    if (firstEphemeral > kLowestPickedPort + kPickedPortSpan) {
        std::mt19937 pick(std::random_device{}());
        std::uniform_int_distribution<unsigned> ports(kLowestPickedPort, firstEphemeral - 1);
        for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
            const uint16_t port = uint16_t(ports(pick));
            if (IsFree(port)) return port;
        }
    }
    uint16_t port = 0;
    int listener = Listen(1, &port);
    Close(listener);
    return port;
}

void Close(int& socket) {
    if (socket < 0) return;
    close(socket);
    socket = -1;
}

}  // namespace TestSockets
}  // namespace Test
}  // namespace Veltane
