#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "Support/Network/HTTPTestServer.h"
#include "Support/Network/TestSockets.h"

namespace Veltane {
namespace ClientCore {
namespace ConnectionManagerTest {

using EngineCore::Log;
using EngineCore::Timer;
using EngineCore::u32;
using Test::HTTPTestServer;
namespace TestSockets = Test::TestSockets;

// Time passes for the transfers' idle timers only when a test says so.
std::atomic<EngineCore::u64> gClock(1000000000ull);
EngineCore::u64 ClockNow() { return gClock.load(); }
void PassSeconds(double seconds) { gClock += EngineCore::u64(seconds * 1e9); }

// Warnings and errors come from the main thread and the socket thread.
std::mutex gLogLock;
std::vector<std::string> gLogged;
void RecordLine(int, const char* text) {
    std::lock_guard<std::mutex> lock(gLogLock);
    gLogged.push_back(text);
}
int CountLogged(const std::string& text) {
    std::lock_guard<std::mutex> lock(gLogLock);
    int count = 0;
    for (const std::string& line : gLogged) count += line == text ? 1 : 0;
    return count;
}

// What one request's callback saw: sizes in order, and the bytes of the bodies.
struct Calls {
    std::vector<u32> aSizes;
    std::string sBytes;
    bool bDoneSeen = false;
};

u32 RecordCall(const char* bytes, u32 size, u32, bool done, const char*, void* user1, void*) {
    Calls* calls = static_cast<Calls*>(user1);
    // A running transfer is shown its (empty) body every frame: only what arrived, ends or fails counts.
    if (size == 0 && !done) return 1;
    calls->aSizes.push_back(size);
    if (bytes && size != HTTPRequest::kFailedBodySize) calls->sBytes.append(bytes, size);
    calls->bDoneSeen = calls->bDoneSeen || done;
    return done ? 0 : 1;
}

std::string Answer200(const std::string& body, const std::string& extra = "") {
    return "HTTP/1.0 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HTTPConnectionManagerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // Host records are keyed by the CRC of the host name; the kernel builds the table in the player.
        EngineCore::Crc32::Init();
        Timer::SetClockSource(ClockNow);
        {
            std::lock_guard<std::mutex> lock(gLogLock);
            gLogged.clear();
        }
        Log::SetWarningCallback(RecordLine);
        Log::SetErrorCallback(RecordLine);
        oNetwork.Init(nullptr, nullptr);
        pHttp = oNetwork.GetHTTPConnectionManager();
    }
    void TearDown() override {
        oNetwork.Reset(false);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        Timer::SetClockSource(nullptr);
    }

    // Runs frames until `done` holds; the bound only catches a hang.
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            oNetwork.RunOneFrame();
            usleep(1000);
        }
        return true;
    }
    std::string Url(uint16_t port, const char* path = "/file") {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    NetworkManager oNetwork;
    HTTPConnectionManager* pHttp = nullptr;
};

TEST_F(HTTPConnectionManagerThreads, OneChannelRunsRequestsInTurn) {
    HTTPTestServer::Answer answer;
    answer.aParts = {Answer200("abc")};
    HTTPTestServer server(answer);
    Calls calls[3];
    for (Calls& c : calls) pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", RecordCall, &c, nullptr);
    EXPECT_EQ(pHttp->GetRequestInQueueCount(), 3u);
    oNetwork.RunOneFrame();
    EXPECT_EQ(pHttp->GetRequestInQueueCount(), 2u);
    EXPECT_EQ(pHttp->GetRequestInProgressCount(), 1u);
    ASSERT_TRUE(RunUntil([&] { return pHttp->GetRequestInQueueCount() + pHttp->GetRequestInProgressCount() == 0; }));
    for (const Calls& c : calls) {
        EXPECT_EQ(c.sBytes, "abc");
        EXPECT_TRUE(c.bDoneSeen);
    }
    EXPECT_EQ(server.GetConnectionCount(), 3);
}

TEST_F(HTTPConnectionManagerThreads, ChannelsStartOnePerFrameAndRefillTwoFramesAfterAnEnd) {
    pHttp->SetDownloadChannelCount(0);
    EXPECT_EQ(pHttp->GetDownloadChannelCount(), 1);
    pHttp->SetDownloadChannelCount(99);
    EXPECT_EQ(pHttp->GetDownloadChannelCount(), 8);

    // A silent server keeps every channel busy.
    HTTPTestServer::Answer silent;
    silent.bSilent = true;
    HTTPTestServer server(silent);
    Calls calls[9];
    for (Calls& c : calls) pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", RecordCall, &c, nullptr);
    for (u32 frame = 1; frame <= 8; ++frame) {
        oNetwork.RunOneFrame();
        EXPECT_EQ(pHttp->GetRequestInProgressCount(), frame) << "at most one start per frame";
    }
    oNetwork.RunOneFrame();
    EXPECT_EQ(pHttp->GetRequestInQueueCount(), 1u) << "every channel is busy";

    // One transfer ends in frame N: it is swept in N+1, and the waiting one starts in N+2.
    pHttp->DropRequests(&calls[0]);
    EXPECT_EQ(pHttp->GetRequestInProgressCount(), 8u) << "finished requests count until swept";
    oNetwork.RunOneFrame();
    EXPECT_EQ(pHttp->GetRequestInProgressCount(), 7u);
    EXPECT_EQ(pHttp->GetRequestInQueueCount(), 1u);
    oNetwork.RunOneFrame();
    EXPECT_EQ(pHttp->GetRequestInProgressCount(), 8u);
    EXPECT_EQ(pHttp->GetRequestInQueueCount(), 0u);
    EXPECT_TRUE(calls[0].aSizes.empty()) << "a dropped request hears nothing";
}

TEST_F(HTTPConnectionManagerThreads, AUrlWithoutPathIsSentWithTheRootTarget) {
    HTTPTestServer::Answer answer;
    answer.aParts = {Answer200("")};
    HTTPTestServer server(answer);
    Calls calls;
    pHttp->SendGetMessage(("http://127.0.0.1:" + std::to_string(server.GetPort())).c_str(), "", RecordCall, &calls,
                          nullptr);
    ASSERT_TRUE(RunUntil([&] { return calls.bDoneSeen; }));
    EXPECT_EQ(server.GetRequest().rfind("GET / HTTP/1.0\r\n", 0), 0u)
        << "[" << server.GetRequest() << "]";
}

TEST_F(HTTPConnectionManagerThreads, OneCookiePerHostForClientsOtherThanTheEmbeddedOne) {
    HTTPTestServer::Answer answer;
    answer.aParts = {Answer200("x", "Set-Cookie: a=b; Path=/\r\n")};
    HTTPTestServer server(answer);
    const struct {
        int clientType;
        const char* expectedCookie;  // on the second request to the same host, "" for none
    } cases[] = {{1, "Cookie: a=b;"}, {0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clientType);
        oNetwork.Reset(true);
        oNetwork.SetClientType(c.clientType);
        Calls first, second, upload, other;
        pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", RecordCall, &first, nullptr);
        ASSERT_TRUE(RunUntil([&] { return first.bDoneSeen && pHttp->GetRequestInProgressCount() == 0; }));
        EXPECT_EQ(server.GetRequest().find("Cookie:"), std::string::npos) << server.GetRequest();

        pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", RecordCall, &second, nullptr);
        ASSERT_TRUE(RunUntil([&] { return second.bDoneSeen; }));
        const bool sent = server.GetRequest().find("Cookie: a=b;") != std::string::npos;
        EXPECT_EQ(sent, *c.expectedCookie != 0) << server.GetRequest();

        // A cookie the caller gives wins over the one kept for the host.
        Calls given;
        pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "mine=1", RecordCall, &given, nullptr);
        ASSERT_TRUE(RunUntil([&] { return given.bDoneSeen; }));
        EXPECT_EQ(server.GetRequest().find("Cookie: a=b;"), std::string::npos) << server.GetRequest();
        EXPECT_EQ(server.GetRequest().find("Cookie: mine=1;") != std::string::npos, *c.expectedCookie != 0)
            << server.GetRequest();

        EngineCore::Buffer data;
        data.AddData(3, "xyz");
        pHttp->SendBuffer(Url(server.GetPort()).c_str(), "", data, "f.txt", RecordCall, &upload, nullptr);
        ASSERT_TRUE(RunUntil([&] { return upload.bDoneSeen; }));
        EXPECT_EQ(server.GetRequest().find("Cookie: a=b;") != std::string::npos, *c.expectedCookie != 0);

        // Another name of the same machine is another host: no cookie of its own yet.
        pHttp->SendGetMessage(("http://localhost:" + std::to_string(server.GetPort()) + "/").c_str(), "",
                              RecordCall, &other, nullptr);
        ASSERT_TRUE(RunUntil([&] { return other.bDoneSeen; }));
        EXPECT_EQ(server.GetRequest().find("Cookie:"), std::string::npos) << server.GetRequest();
    }
}

// A heap that refuses the blocks of 1 MiB and more that every request reserves for its transfers.
void* RefuseTransferBuffers(size_t size) { return size >= (1u << 20) ? nullptr : std::malloc(size); }

TEST_F(HTTPConnectionManagerThreads, SendPostMessageEmptiesTheFormBody) {
    pHttp->AddPostValue("a=1");
    pHttp->SendPostMessage("http://127.0.0.1:1/post", "", nullptr, nullptr, nullptr);
    EXPECT_EQ(pHttp->GetPostBuffer().GetSize(), 0u);
    ASSERT_EQ(pHttp->GetRequestInQueueCount(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pHttp->GetRequestInQueueAt(0)->GetRequestBody().GetData()),
                          pHttp->GetRequestInQueueAt(0)->GetRequestBody().GetSize()),
              "a=1");

    // Also when the request cannot be made: the values do not linger into the next post.
    pHttp->AddPostValue("b=2");
    const EngineCore::Memory::HeapAllocFunction previous =
        EngineCore::Memory::SetHeapFunctions(RefuseTransferBuffers, nullptr);
    pHttp->SendPostMessage("http://127.0.0.1:1/post", "", nullptr, nullptr, nullptr);
    EngineCore::Memory::SetHeapFunctions(previous, nullptr);
    EXPECT_EQ(pHttp->GetPostBuffer().GetSize(), 0u);
    EXPECT_EQ(pHttp->GetRequestInQueueCount(), 1u) << "nothing more queued";
    EXPECT_EQ(CountLogged("Failed to create HTTP Post Request."), 1);
}

TEST_F(HTTPConnectionManagerThreads, FailuresEndWithTheFailureSize) {
    const uint16_t refused = TestSockets::RefusedPort();
    const std::string refusedUrl = Url(refused);
    // A server that would answer: a URL refused before it is sent must not reach it.
    HTTPTestServer::Answer answer;
    answer.aParts = {Answer200("x")};
    HTTPTestServer server(answer);
    const char* const lineBreak = "HTTP request refused : its URL holds a line break.";
    const struct {
        std::string url;
        const char* error;  // logged when the URL is queued, "" for none
    } cases[] = {
        {refusedUrl, ""},
        {"https://127.0.0.1/file", "https://127.0.0.1/file : only http URLs are fetched."},
        {"ftp://127.0.0.1/file", "ftp://127.0.0.1/file : only http URLs are fetched."},
        {"http://127.0.0.1:99999/file", "http://127.0.0.1:99999/file : invalid port."},
        {"http://127.0.0.1:65616/file", "http://127.0.0.1:65616/file : invalid port."},  // 80 once cut to 16 bits
        {Url(server.GetPort(), "/a\r\nX-Injected: 1"), lineBreak},
        {Url(server.GetPort(), "/a\nHost: elsewhere"), lineBreak},
        {"http://127.0.0.1\r:" + std::to_string(server.GetPort()) + "/a", lineBreak},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        oNetwork.GetNetworkInfos()->iNetworkStatus = NetworkInfos::kStatusPending;
        Calls calls;
        pHttp->SendGetMessage(c.url.c_str(), "", RecordCall, &calls, nullptr);
        ASSERT_TRUE(RunUntil([&] { return !calls.aSizes.empty() && pHttp->GetRequestInProgressCount() == 0; }));
        EXPECT_EQ(calls.aSizes, std::vector<u32>{HTTPRequest::kFailedBodySize});
        EXPECT_EQ(oNetwork.GetNetworkInfos()->iNetworkStatus, u32(NetworkInfos::kStatusNone));
        if (*c.error) {
            EXPECT_EQ(CountLogged(c.error), 1);
            std::lock_guard<std::mutex> lock(gLogLock);
            gLogged.clear();
        }
    }
    EXPECT_EQ(server.GetConnectionCount(), 0);
}

TEST_F(HTTPConnectionManagerThreads, ANotFoundAnswerFails) {
    HTTPTestServer::Answer answer;
    answer.aParts = {"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"};
    HTTPTestServer server(answer);
    Calls calls;
    pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", RecordCall, &calls, nullptr);
    ASSERT_TRUE(RunUntil([&] { return pHttp->GetRequestInQueueCount() + pHttp->GetRequestInProgressCount() == 0; }));
    ASSERT_FALSE(calls.aSizes.empty());
    for (u32 size : calls.aSizes) EXPECT_EQ(size, HTTPRequest::kFailedBodySize);
    EXPECT_EQ(CountLogged(Url(server.GetPort()) + " failed"), 1);
}

TEST_F(HTTPConnectionManagerThreads, ASilentHostTimesOutWithoutHoldingTheFrames) {
    HTTPTestServer::Answer silent;
    silent.bSilent = true;
    HTTPTestServer server(silent);
    Calls calls;
    pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", RecordCall, &calls, nullptr);
    ASSERT_TRUE(RunUntil([&] { return !server.GetRequest().empty(); }));
    for (int i = 0; i < 20; ++i) oNetwork.RunOneFrame();
    EXPECT_TRUE(calls.aSizes.empty()) << "no answer is no failure yet";
    // The socket thread restarts the idle timer when its send returns, which on a busy machine may come after the
    // server has read the request: time moves on past the limit until the transfer ends.
    ASSERT_TRUE(RunUntil([&] {
        if (calls.aSizes.empty()) PassSeconds(21);
        return !calls.aSizes.empty();
    }));
    EXPECT_EQ(calls.aSizes, std::vector<u32>{HTTPRequest::kFailedBodySize});
    EXPECT_EQ(CountLogged(Url(server.GetPort()) + " timeout"), 1);
}

TEST_F(HTTPConnectionManagerThreads, AStoppedNetworkEndsTransfersAsTimeOuts) {
    HTTPTestServer::Answer silent;
    silent.bSilent = true;
    HTTPTestServer server(silent);
    oNetwork.Reset(false);
    ASSERT_TRUE(oNetwork.IsStopped());
    Calls calls;
    pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", RecordCall, &calls, nullptr);
    ASSERT_TRUE(RunUntil([&] { return !calls.aSizes.empty(); }));
    EXPECT_EQ(calls.aSizes, std::vector<u32>{HTTPRequest::kFailedBodySize});
    EXPECT_EQ(CountLogged(Url(server.GetPort()) + " timeout"), 1);
}

TEST_F(HTTPConnectionManagerThreads, DropRequestsEndsARunningTransferSilently) {
    HTTPTestServer::Answer answer;
    answer.aParts = {"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nabc", "def"};
    HTTPTestServer server(answer);
    Calls calls;
    pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", RecordCall, &calls, nullptr);
    ASSERT_TRUE(RunUntil([&] { return calls.sBytes == "abc"; }));
    pHttp->DropRequests(&calls);
    server.Release();
    const size_t seen = calls.aSizes.size();
    for (int i = 0; i < 50; ++i) {
        oNetwork.RunOneFrame();
        usleep(1000);
    }
    EXPECT_EQ(calls.aSizes.size(), seen);
    EXPECT_EQ(pHttp->GetRequestInProgressCount(), 0u);
}

u32 FinishAtOnce(const char*, u32 size, u32, bool, const char*, void* user1, void*) {
    static_cast<Calls*>(user1)->aSizes.push_back(size);
    return HTTPRequest::kFinished;
}

TEST_F(HTTPConnectionManagerThreads, ACallbackThatFinishedBeforeTheHeaderHearsNothingMore) {
    HTTPTestServer::Answer silent;
    silent.bSilent = true;
    HTTPTestServer server(silent);
    Calls calls;
    pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", FinishAtOnce, &calls, nullptr);
    ASSERT_TRUE(RunUntil([&] { return pHttp->GetRequestInQueueCount() + pHttp->GetRequestInProgressCount() == 0; }));
    for (int i = 0; i < 20; ++i) oNetwork.RunOneFrame();
    EXPECT_EQ(calls.aSizes, std::vector<u32>{0u});
}

u32 NeverTake(const char*, u32 size, u32, bool done, const char*, void* user1, void*) {
    Calls* calls = static_cast<Calls*>(user1);
    calls->aSizes.push_back(size);
    calls->bDoneSeen = calls->bDoneSeen || done;
    return HTTPRequest::kNotTakenNow;
}

TEST_F(HTTPConnectionManagerThreads, ACallbackThatNeverTakesItsBodyDoesNotHoldTheChannel) {
    const struct {
        const char* name;
        std::vector<std::string> parts;  // the second part never goes: the server stalls there
        double seconds;                  // the idle limit that applies
    } cases[] = {// A done body held is the client's pause like any other: it gets the stall limit too.
                 {"done", {Answer200("abc")}, 20.0},
                 {"stalled server", {"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nabc", "def"}, 20.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPTestServer::Answer answer;
        answer.aParts = c.parts;
        HTTPTestServer server(answer);
        Calls calls;
        pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", NeverTake, &calls, nullptr);
        ASSERT_TRUE(RunUntil([&] { return !calls.aSizes.empty() && calls.aSizes.back() == 3; }));
        for (int i = 0; i < 10; ++i) oNetwork.RunOneFrame();
        EXPECT_EQ(pHttp->GetRequestInProgressCount(), 1u) << "refusing is no failure yet";
        PassSeconds(c.seconds + 1);
        ASSERT_TRUE(RunUntil([&] { return pHttp->GetRequestInProgressCount() == 0; }));
        // Its owner must hear that the bytes will never be taken, or it would wait for them for good.
        EXPECT_EQ(calls.aSizes.back(), HTTPRequest::kFailedBodySize);
        server.Release();
    }
}

// A callback that holds every byte until the end, as the cache does while its disk writer is behind, and takes a
// done body whole.
struct Holder {
    u32 iLargest = 0;
    u32 iLast = 0;
    bool bTakenWhole = false;
};
u32 HoldUntilDone(const char*, u32 size, u32, bool done, const char*, void* user1, void*) {
    Holder* holder = static_cast<Holder*>(user1);
    holder->iLast = size;
    if (size == HTTPRequest::kFailedBodySize) return HTTPRequest::kNotTakenNow;
    holder->iLargest = std::max(holder->iLargest, size);
    holder->bTakenWhole = holder->bTakenWhole || done;
    return done ? 0 : HTTPRequest::kNotTakenNow;
}

TEST_F(HTTPConnectionManagerThreads, ABodyWithoutLengthThatItsCallbackHoldsIsNeverTakenAsWhole) {
    // A server that never stops sending and states no length.
    HTTPTestServer::Answer endless;
    endless.aParts = {"HTTP/1.0 200 OK\r\n\r\n"};
    endless.iFillerBytes = ~uint64_t(0);
    HTTPTestServer server(endless);
    // The transfer is dropped before the server stops, whatever happens: its sends then fail instead of waiting.
    struct DropFirst {
        HTTPConnectionManager* pHttp;
        ~DropFirst() { pHttp->Reset(false); }
    } dropFirst{pHttp};
    Holder holder;
    pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", HoldUntilDone, &holder, nullptr);
    ASSERT_TRUE(RunUntil([&] { return holder.iLargest >= HTTPRequest::kMaxHeldBodySize; }));
    // The client stopped reading: no byte comes for longer than the limit of a body without length, yet that
    // silence is the client's, not the server's end.
    PassSeconds(1.5);
    for (int i = 0; i < 10; ++i) oNetwork.RunOneFrame();
    EXPECT_EQ(pHttp->GetRequestInProgressCount(), 1u);
    EXPECT_FALSE(holder.bTakenWhole);
    // Held for longer than a stall may last, it fails.
    PassSeconds(20);
    ASSERT_TRUE(RunUntil([&] { return pHttp->GetRequestInProgressCount() == 0; }));
    EXPECT_FALSE(holder.bTakenWhole);
    EXPECT_EQ(holder.iLast, HTTPRequest::kFailedBodySize);
}

// A callback that holds its body until told to take it, then takes each batch whole.
struct Pauser {
    std::atomic<bool> bTake{false};
    u32 iLargestHeld = 0;
    uint64_t iTaken = 0;
    u32 iToken = 0;
    bool bDone = false;
    bool bFailed = false;
};
u32 PauseThenTake(const char*, u32 size, u32, bool done, const char*, void* user1, void*) {
    Pauser* pauser = static_cast<Pauser*>(user1);
    if (size == HTTPRequest::kFailedBodySize) {
        pauser->bFailed = true;
        return 0;
    }
    if (!pauser->bTake) {
        pauser->iLargestHeld = std::max(pauser->iLargestHeld, size);
        return HTTPRequest::kNotTakenNow;
    }
    pauser->iTaken += size;
    if (done) {
        pauser->bDone = true;
        return 0;
    }
    // A progress token that changes whenever bytes are taken.
    pauser->iToken = pauser->iToken % 1000 + 1;
    return pauser->iToken;
}

TEST_F(HTTPConnectionManagerThreads, ACallbackThatResumesBeforeTheStallLimitGetsTheRestAndAnEndThatIsTrue) {
    // The server sends its whole answer and closes while the client holds a full body: the close is read only once
    // the callback takes bytes again, and then decides whether the transfer was whole.
    const uint64_t kSixMiB = 6u << 20;
    const uint64_t kJustPastHeld = HTTPRequest::kMaxHeldBodySize + 100;
    struct Case {
        const char* sName;
        std::string sHeader;
        uint64_t iSent;
        bool bWhole;
        bool bKeepOpen = false;
    } cases[] = {
        {"no length, more than held", "HTTP/1.0 200 OK\r\n\r\n", kSixMiB, true},
        {"no length, exactly what is held", "HTTP/1.0 200 OK\r\n\r\n", HTTPRequest::kMaxHeldBodySize, true},
        {"stated length, all sent", "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kSixMiB) + "\r\n\r\n",
         kSixMiB, true},
        {"stated length, cut", "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kSixMiB) + "\r\n\r\n",
         kSixMiB - 1, false},
        // Whether one read takes the last 100 bytes with the rest, so that the body is done before the hold, is
        // how TCP cut them: the end must be the same either way.
        // A server without a stated length that goes quiet has ended: the body waits for its busy callback.
        {"no length, a few bytes, connection kept", "HTTP/1.0 200 OK\r\n\r\n", 100, true, true},
        {"stated length just past what is held, connection kept",
         "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kJustPastHeld) + "\r\n\r\n", kJustPastHeld, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        HTTPTestServer::Answer answer;
        answer.aParts = {c.sHeader};
        answer.iFillerBytes = c.iSent;
        answer.bKeepOpen = c.bKeepOpen;
        HTTPTestServer server(answer);
        Pauser pauser;
        pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", PauseThenTake, &pauser, nullptr);
        ASSERT_TRUE(RunUntil([&] {
            return pauser.iLargestHeld >= std::min<uint64_t>(c.iSent, HTTPRequest::kMaxHeldBodySize);
        }));
        // Held for longer than a body without length may go quiet, shorter than a stall.
        PassSeconds(5);
        for (int i = 0; i < 10; ++i) oNetwork.RunOneFrame();
        ASSERT_EQ(pHttp->GetRequestInProgressCount(), 1u)
            << "held " << pauser.iLargestHeld << ", failed " << pauser.bFailed << ", logged "
            << ::testing::PrintToString(gLogged);
        pauser.bTake = true;
        ASSERT_TRUE(RunUntil([&] { return pHttp->GetRequestInProgressCount() == 0; }));
        EXPECT_EQ(pauser.bDone, c.bWhole);
        EXPECT_EQ(pauser.bFailed, !c.bWhole);
        if (c.bWhole) EXPECT_EQ(pauser.iTaken, c.iSent);
    }
}

// A host that performs the transfers itself, recording what it is asked.
struct HostRecord {
    std::vector<std::string> aCalls;
    std::string sChunk;         // handed over on the next progress call
    bool bRunning = true;       // the answer of the progress call
    std::string sHeader;        // handed over with the first chunk
};
HostRecord* gHost = nullptr;

bool HostGet(int channel, const char* url, const char*) {
    gHost->aCalls.push_back("get " + std::to_string(channel) + " " + url);
    return true;
}
bool HostPost(int channel, const char* url, const char*, unsigned long size, bool upload, const char*) {
    gHost->aCalls.push_back("post " + std::to_string(channel) + " " + url + " " + std::to_string(size) +
                            (upload ? " upload" : ""));
    return true;
}
bool HostProgress(int, unsigned int* count, unsigned int* total, bool*, char** data, char** header) {
    *count = unsigned(gHost->sChunk.size());
    *total = 6;
    *data = gHost->sChunk.empty() ? nullptr : &gHost->sChunk[0];
    *header = gHost->sHeader.empty() ? nullptr : &gHost->sHeader[0];
    return gHost->bRunning;
}
bool HostCancel(int channel) {
    gHost->aCalls.push_back("cancel " + std::to_string(channel));
    return true;
}

TEST_F(HTTPConnectionManagerThreads, AHostPerformsTheTransfersInHostMode) {
    HostRecord host;
    gHost = &host;
    pHttp->SetHTTPGetCallback(HostGet, false);
    pHttp->SetHTTPPostCallback(HostPost, false);
    pHttp->SetHTTPCancelCallback(HostCancel);
    ASSERT_TRUE(pHttp->IsHostMode());

    // Progress chunks reach the body callback; the host's end makes the transfer done.
    pHttp->SetHTTPProgressCallback(HostProgress);
    Calls calls;
    pHttp->SendGetMessage("http://host/a", "", RecordCall, &calls, nullptr);
    oNetwork.RunOneFrame();
    EXPECT_EQ(host.aCalls, std::vector<std::string>{"get 0 http://host/a"});
    EXPECT_FALSE(pHttp->IsRunning()) << "no socket thread in host mode";
    host.sHeader = "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n";
    host.sChunk = "abc";
    oNetwork.RunOneFrame();
    host.sChunk = "def";
    host.bRunning = false;
    oNetwork.RunOneFrame();
    oNetwork.RunOneFrame();
    EXPECT_EQ(calls.sBytes, "abcdef");
    EXPECT_TRUE(calls.bDoneSeen);
    EXPECT_EQ(host.aCalls.back(), "cancel 0");

    // Without a progress function the host's transfer ends after 20 s.
    pHttp->SetHTTPProgressCallback(nullptr);
    Calls silent;
    EngineCore::Buffer data;
    data.AddData(2, "hi");
    pHttp->SendBuffer("http://host/up", "", data, "f.txt", RecordCall, &silent, nullptr);
    for (int i = 0; i < 5; ++i) oNetwork.RunOneFrame();
    const std::string post = host.aCalls.back();
    EXPECT_EQ(post.rfind("post 0 http://host/up ", 0), 0u) << post;
    EXPECT_EQ(post.substr(post.size() - 7), " upload") << post;
    EXPECT_TRUE(silent.aSizes.empty());
    PassSeconds(21);
    oNetwork.RunOneFrame();
    EXPECT_EQ(silent.aSizes, std::vector<u32>{HTTPRequest::kFailedBodySize});
    EXPECT_FALSE(pHttp->IsRunning());

    // Reset(false) tells the host nothing; Reset(true) one cancel per channel.
    pHttp->SetDownloadChannelCount(3);
    host.aCalls.clear();
    pHttp->Reset(false);
    EXPECT_TRUE(host.aCalls.empty());
    pHttp->SetDownloadChannelCount(3);
    pHttp->Reset(true);
    EXPECT_EQ(host.aCalls, (std::vector<std::string>{"cancel 0", "cancel 1", "cancel 2"}));
    pHttp->SetHTTPGetCallback(nullptr, false);
    pHttp->SetHTTPPostCallback(nullptr, false);
    pHttp->SetHTTPCancelCallback(nullptr);
    gHost = nullptr;
}

TEST_F(HTTPConnectionManagerThreads, ASocketThreadStillRunningLeavesHostTransfersAlone) {
    // A transfer over sockets first, so that the socket thread runs when the host takes over.
    HTTPTestServer::Answer answer;
    answer.aParts = {Answer200("abc")};
    HTTPTestServer server(answer);
    const auto idle = [&] { return pHttp->GetRequestInQueueCount() + pHttp->GetRequestInProgressCount() == 0; };
    Calls first;
    pHttp->SendGetMessage(Url(server.GetPort()).c_str(), "", RecordCall, &first, nullptr);
    ASSERT_TRUE(RunUntil(idle));
    ASSERT_EQ(first.sBytes, "abc");

    // The host's transfer names the same server: the thread must neither look it up nor connect to it.
    HostRecord host;
    gHost = &host;
    pHttp->SetHTTPGetCallback(HostGet, false);
    pHttp->SetHTTPPostCallback(HostPost, false);
    pHttp->SetHTTPProgressCallback(HostProgress);
    Calls hosted;
    pHttp->SendGetMessage(Url(server.GetPort(), "/hosted").c_str(), "", RecordCall, &hosted, nullptr);
    for (int frame = 0; frame < 200 && server.GetConnectionCount() == 1; ++frame) {
        oNetwork.RunOneFrame();
        usleep(1000);
    }
    host.sHeader = "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n";
    host.sChunk = "abcdef";
    host.bRunning = false;
    EXPECT_TRUE(RunUntil(idle));
    EXPECT_EQ(hosted.sBytes, "abcdef");
    EXPECT_EQ(server.GetConnectionCount(), 1);
    pHttp->SetHTTPGetCallback(nullptr, false);
    pHttp->SetHTTPPostCallback(nullptr, false);
    pHttp->SetHTTPProgressCallback(nullptr);
    gHost = nullptr;
}

}  // namespace ConnectionManagerTest
}  // namespace ClientCore
}  // namespace Veltane
