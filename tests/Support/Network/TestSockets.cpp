#include "Support/Network/TestSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
