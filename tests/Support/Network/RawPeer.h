#pragma once

// A peer of the binary protocol played by hand in tests: a plain blocking socket to 127.0.0.1 (or another loopback
// address) that sends bytes as given and reads what arrives while the engine's frames go on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace Veltane {
namespace Test {

class RawPeer {
public:
    // The longest a test waits for bytes that should come: far beyond any normal delay, only a hang stops there.
    static constexpr int kHangBoundMs = 60000;

    // Connects to the loopback address and port; IsOpen tells whether it did.
    explicit RawPeer(uint16_t port, const char* address = "127.0.0.1") {
        iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, address, &to.sin_addr);
        if (iSocket >= 0 && connect(iSocket, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) Close();
    }
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool IsOpen() const { return iSocket >= 0; }
    // Sends every byte; false when the peer went away.
    bool Send(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t sent = send(iSocket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            at += size_t(sent);
        }
        return true;
    }
    // Reads exactly `count` bytes, calling `pump` between waits; what arrived when the hang bound or the end of
    // the stream came first.
    std::string Read(size_t count, const std::function<void()>& pump, int boundMs = kHangBoundMs) {
        std::string bytes;
        const auto start = std::chrono::steady_clock::now();
        while (bytes.size() < count && iSocket >= 0) {
            pollfd entry = {iSocket, POLLIN, 0};
            if (poll(&entry, 1, 1) > 0) {
                char chunk[65536];
                const size_t wanted = count - bytes.size() < sizeof(chunk) ? count - bytes.size() : sizeof(chunk);
                const ssize_t got = recv(iSocket, chunk, wanted, 0);
                if (got <= 0) break;
                bytes.append(chunk, size_t(got));
                continue;
            }
            if (pump) pump();
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(boundMs)) break;
        }
        return bytes;
    }
    // Reads one whole frame (its 17-byte header first); "" when none came.
    std::string ReadFrame(const std::function<void()>& pump, int boundMs = kHangBoundMs) {
        std::string header = Read(17, pump, boundMs);
        if (header.size() < 17) return "";
        uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = length << 8 | uint8_t(header[5 + i]);
        return header + Read(length, pump, boundMs);
    }
    // Whether the engine closed this connection (end of stream) within the bound.
    bool WaitClosed(const std::function<void()>& pump, int boundMs = kHangBoundMs) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(boundMs)) {
            pollfd entry = {iSocket, POLLIN, 0};
            if (poll(&entry, 1, 1) > 0) {
                char chunk[4096];
                const ssize_t got = recv(iSocket, chunk, sizeof(chunk), 0);
                if (got <= 0) return true;
            } else if (pump) {
                pump();
            }
        }
        return false;
    }
    // Closes with a reset instead of an orderly end, as a crashed machine's peer would look.
    void Reset() {
        linger hard = {1, 0};
        setsockopt(iSocket, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        Close();
    }
    void Close() {
        if (iSocket >= 0) close(iSocket);
        iSocket = -1;
    }
    int Socket() const { return iSocket; }

private:
    int iSocket;
};

}  // namespace Test
}  // namespace Veltane
