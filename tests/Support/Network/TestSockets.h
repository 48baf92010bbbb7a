#pragma once

#include <cstdint>
#include <string>

namespace Veltane {
namespace Test {

// Small blocking-socket helpers shared by the test-only HTTP server and SOCKS4 proxy.
namespace TestSockets {

// Opens a listening socket on 127.0.0.1 on a port the system picks; -1 on failure.
int Listen(int backlog, uint16_t* port);
// Connects a blocking socket to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(uint16_t port);
// Waits up to `milliseconds` for the socket to become readable; true when it did.
bool WaitReadable(int socket, int milliseconds);
// Sends every byte (no SIGPIPE); false when the peer went away.
bool SendAll(int socket, const void* bytes, size_t count);
// Returns a port on 127.0.0.1 where nothing listens, so that connections are refused; below the system's
// ephemeral range when it can, so that no other process is given it by chance before the test uses it.
uint16_t RefusedPort();
// Closes the socket, if any, and sets it to -1.
void Close(int& socket);

}  // namespace TestSockets
}  // namespace Test
}  // namespace Veltane
