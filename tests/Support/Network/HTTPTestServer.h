#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Veltane {
namespace Test {

// A test-only HTTP server on 127.0.0.1 (a port the system picks). It serves its connections one after another
// on a thread of its own: reads each request in full (header and stated body), then plays its answer.
class HTTPTestServer {
public:
    // What the server does with every connection.
    struct Answer {
        std::vector<std::string> aParts;  // sent in order; the server waits for a Release between two parts
        uint64_t iFillerBytes = 0;        // then this many body bytes, for large transfers
        bool bSilent = false;             // reads the request and never answers
        bool bKeepOpen = false;           // keeps the connection open after the answer until the client closes
    };

    // Starts listening and serving; GetPort is 0 when it could not.
    explicit HTTPTestServer(const Answer& answer);
    // Stops the thread and closes every socket.
    ~HTTPTestServer();
    HTTPTestServer(const HTTPTestServer&) = delete;
    HTTPTestServer& operator=(const HTTPTestServer&) = delete;

    // Returns the port it listens on.
    uint16_t GetPort() const { return iPort; }
    // Lets the next part of the answer go.
    void Release();
    // Returns the last request received in full (empty before the first).
    std::string GetRequest() const;
    // Returns how many connections were accepted.
    int GetConnectionCount() const { return iConnections.load(); }

private:
    void Run();
    void Serve(int client);
    bool ReadRequest(int client, std::string& request);
    // Waits for a Release; false when the server stops first.
    bool WaitRelease();
    // Waits until the server stops or the client closes.
    void WaitClose(int client);

    Answer oAnswer;
    int iListener;
    uint16_t iPort;
    std::atomic<bool> bStop;
    std::atomic<int> iConnections;
    mutable std::mutex oLock;
    std::condition_variable oReleased;
    int iReleases;
    std::string sRequest;
    std::thread oThread;
};

}  // namespace Test
}  // namespace Veltane
