#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Veltane {
namespace Test {

// A test-only SOCKS4 proxy on 127.0.0.1. It records the request of each connection and answers it as its mode
// says; a granted connection is relayed to the relay port, whatever destination the request named.
class SOCKS4TestProxy {
public:
    enum Mode {
        kGrant,    // answers 00 5A and relays
        kRefuse,   // answers 00 5B and closes
        kSilent,   // never answers
        kCloseNow  // reads the request and closes without answering
    };

    // Starts listening and serving; GetPort is 0 when it could not.
    SOCKS4TestProxy(Mode mode, uint16_t relayPort);
    // Stops the thread and closes every socket.
    ~SOCKS4TestProxy();
    SOCKS4TestProxy(const SOCKS4TestProxy&) = delete;
    SOCKS4TestProxy& operator=(const SOCKS4TestProxy&) = delete;

    // Returns the port it listens on.
    uint16_t GetPort() const { return iPort; }
    // Returns the bytes of the last request, up to and including the NUL ending its user id.
    std::string GetRequest() const;

private:
    void Run();
    void Serve(int client);
    // Copies bytes both ways until either side closes or the proxy stops.
    void Relay(int client, int server);

    Mode eMode;
    uint16_t iRelayPort;
    int iListener;
    uint16_t iPort;
    std::atomic<bool> bStop;
    mutable std::mutex oLock;
    std::string sRequest;
    std::thread oThread;
};

}  // namespace Test
}  // namespace Veltane
