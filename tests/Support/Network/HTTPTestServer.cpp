/*
 * Plays one prepared answer on each connection whose request arrives whole, on a single background
 * thread, so that a test decides when bytes go out. Run accepts a client, Serve stores its request
 * under oLock, then sends the parts and the filler. Release and WaitRelease meet through a counter
 * under the same lock, and the short polls let bStop end the waiting loops.
 */
#include "Support/Network/HTTPTestServer.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "Support/Network/TestSockets.h"

namespace Veltane {
namespace Test {

namespace {
const int kPollMilliseconds = 20;
const size_t kFillerChunk = 1 << 20;
}  // namespace

HTTPTestServer::HTTPTestServer(const Answer& answer)
    : oAnswer(answer), iListener(-1), iPort(0), bStop(false), iConnections(0), iReleases(0) {
    iListener = TestSockets::Listen(16, &iPort);
    if (iListener < 0) {
        iPort = 0;
        return;
    }
    // Started last, so iListener and iPort no longer change once the thread runs. Without a
    // listener oThread stays empty and the destructor skips the join.
    oThread = std::thread(&HTTPTestServer::Run, this);
}

HTTPTestServer::~HTTPTestServer() {
    bStop = true;
    oReleased.notify_all();
    // The join comes before the listener is closed, because Run still polls and accepts on it
    // until then.
    if (oThread.joinable()) oThread.join();
    TestSockets::Close(iListener);
}

void HTTPTestServer::Release() {
    std::lock_guard<std::mutex> hold(oLock);
    // Releases are counted, so two calls made before the thread waits still let two parts go.
    ++iReleases;
    oReleased.notify_all();
}

std::string HTTPTestServer::GetRequest() const {
    std::lock_guard<std::mutex> hold(oLock);
    return sRequest;
}

void HTTPTestServer::Run() {
    while (!bStop) {
        if (!TestSockets::WaitReadable(iListener, kPollMilliseconds)) continue;
        int client = accept(iListener, nullptr, nullptr);
        if (client < 0) continue;
        ++iConnections;
        Serve(client);
        TestSockets::Close(client);
    }
}

void HTTPTestServer::Serve(int client) {
    std::string request;
    if (!ReadRequest(client, request)) return;
    {
        std::lock_guard<std::mutex> hold(oLock);
        sRequest = request;
    }
    if (oAnswer.bSilent) return WaitClose(client);
    for (size_t i = 0; i < oAnswer.aParts.size(); ++i) {
        // The first part goes at once: three parts need two releases.
        if (i > 0 && !WaitRelease()) return;
        if (!TestSockets::SendAll(client, oAnswer.aParts[i].data(), oAnswer.aParts[i].size())) return;
    }
    if (oAnswer.iFillerBytes) {
        static const std::string filler(kFillerChunk, 'x');
        for (uint64_t left = oAnswer.iFillerBytes; left && !bStop;) {
            // A filler of 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB.
            const size_t count = size_t(std::min<uint64_t>(left, filler.size()));
            if (!TestSockets::SendAll(client, filler.data(), count)) return;
            left -= count;
        }
    }
    if (oAnswer.bKeepOpen) WaitClose(client);
}

bool HTTPTestServer::ReadRequest(int client, std::string& request) {
    size_t headerEnd = std::string::npos;
    // npos exceeds the size of any request, so the size test below fails until the header's end is
    // found.
    size_t wanted = std::string::npos;
    char bytes[65536];
    while (!bStop) {
        if (headerEnd == std::string::npos) {
            headerEnd = request.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                headerEnd += 4;
                size_t length = 0;
                for (size_t line = 0; line < headerEnd;) {
                    const size_t next = request.find("\r\n", line);
                    if (strncasecmp(request.c_str() + line, "Content-Length:", 15) == 0)
                        length = size_t(std::strtoull(request.c_str() + line + 15, nullptr, 10));
                    line = next + 2;
                }
                // A header of 80 bytes stating a body of 20 waits for 100 bytes; without a
                // Content-Length the header alone is enough.
                wanted = headerEnd + length;
            }
        }
        if (request.size() >= wanted) return true;
        if (!TestSockets::WaitReadable(client, kPollMilliseconds)) continue;
        const ssize_t count = recv(client, bytes, sizeof(bytes), 0);
        if (count <= 0) return false;
        request.append(bytes, size_t(count));
    }
    return false;
}

bool HTTPTestServer::WaitRelease() {
    std::unique_lock<std::mutex> hold(oLock);
    while (!bStop && iReleases == 0) oReleased.wait_for(hold, std::chrono::milliseconds(kPollMilliseconds));
    if (bStop) return false;
    --iReleases;
    return true;
}

void HTTPTestServer::WaitClose(int client) {
    char byte;
    while (!bStop) {
        if (!TestSockets::WaitReadable(client, kPollMilliseconds)) continue;
        if (recv(client, &byte, 1, 0) <= 0) return;
    }
}

}  // namespace Test
}  // namespace Veltane
