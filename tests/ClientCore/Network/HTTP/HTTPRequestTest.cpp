/*
 * Runs HTTPRequest over real loopback sockets against scripted HTTP servers and SOCKS4 proxies,
 * and checks what its callback, log lines and state report. Time is faked: idle limits are reached
 * by moving a shared clock, while real-time deadlines only catch hangs. A typical case builds a
 * server, replaces the body recorder, makes a request for the server's port and lets the fixture's
 * loop play both socket thread and main thread. The recorder's answers steer the request, so most
 * tests differ only in the server's script and the callback's rule. The clock and the collected
 * log lines are globals shared by the tests, so the log is cleared before each test.
 */
#include "ClientCore/Network/HTTP/HTTPRequest.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "Support/Network/HTTPTestServer.h"
#include "Support/Network/SOCKS4TestProxy.h"
#include "Support/Network/TestSockets.h"

namespace Veltane {
namespace ClientCore {
namespace {

using EngineCore::Log;
using EngineCore::Timer;
using EngineCore::u32;
using Test::HTTPTestServer;
using Test::SOCKS4TestProxy;
namespace TestSockets = Test::TestSockets;

// The clock every Timer reads while a test runs: time passes only when a test says so.
std::atomic<EngineCore::u64> gNow(1000000000ull);
// Has the plain function signature Timer takes as a clock source. The value counts nanoseconds, as
// AdvanceSeconds shows, so the start value is 1 s.
EngineCore::u64 FakeNow() { return gNow.load(); }
// Converts to whole nanoseconds: 0.3 s adds 300000000. The clock is not reset between tests, so
// checks must rest on differences and not on absolute times.
void AdvanceSeconds(double seconds) { gNow += EngineCore::u64(seconds * 1e9); }

// Filled by RecordLog and emptied in SetUp; a test that checks the lines of one case among several
// clears it again before that case.
std::vector<std::string> gLogLines;
void RecordLog(int category, const char* text) { gLogLines.push_back(std::to_string(category) + " " + text); }

bool Logged(const std::string& line) {
    for (const std::string& logged : gLogLines)
        if (logged.find(line) != std::string::npos) return true;
    return false;
}

// What the body callback saw in one call.
struct BodyCall {
    // Stays empty when the call reports a failure or passes no bytes.
    std::string bytes;
    // The size exactly as the callback got it. It may be kFailedBodySize, which is a marker and
    // not a length, so it need not equal bytes.size().
    u32 size;
    // The length the response stated, or 0 when it stated none.
    u32 total;
    bool done;
};

// Records every callback call and answers with the test's rule (default: consume, 0 once done).
struct BodyRecorder {
    std::vector<BodyCall> aCalls;
    // When empty, RecordBody falls back on its default rule; when set, its result goes back to the
    // request unchanged.
    std::function<u32(const BodyCall&)> oAnswer;
    // Joins the bytes of the calls that report no failure. This equals the body only if the
    // callback consumed what it saw: with kKeepBody the same bytes come again, and calls with
    // "abc" and "abcdef" would give "abcabcdef".
    std::string Received() const {
        std::string all;
        for (const BodyCall& call : aCalls)
            if (call.size != HTTPRequest::kFailedBodySize) all += call.bytes;
        return all;
    }
};

// The request calls this with the recorder's address as user1. Tests assign a new value to oBody
// instead of making another object, so that address stays valid for the whole test.
u32 RecordBody(const char* bytes, u32 size, u32 total, bool done, const char*, void* user1, void*) {
    BodyRecorder* recorder = static_cast<BodyRecorder*>(user1);
    BodyCall call{"", size, total, done};
    // The failure size must not reach assign, which would read that many bytes from the pointer.
    if (bytes && size != HTTPRequest::kFailedBodySize) call.bytes.assign(bytes, size);
    recorder->aCalls.push_back(call);
    if (recorder->oAnswer) return recorder->oAnswer(call);
    // The call was already stored, so the answers run 101, 102, 103 and so on. They must differ
    // from call to call, because a repeated progress value does not restart the idle timer.
    return done ? 0 : u32(recorder->aCalls.size() + 100);
}

class HTTPRequestTest : public ::testing::Test {
protected:
    // The fake clock is in place before a test can create a request, so no timer starts on real
    // time and is later compared with fake time.
    void SetUp() override {
        Timer::SetClockSource(FakeNow);
        gLogLines.clear();
        Log::SetWarningCallback(RecordLog);
        Log::SetErrorCallback(RecordLog);
        Log::SetMessageCallback(RecordLog);
    }
    void TearDown() override {
        // Goes first, so the request ends while the fake clock and the log callbacks are still
        // installed, and while oNetwork and oBody still exist. The pointer is still null in a test
        // that made no request.
        HTTPRequest::Destroy(pRequest);
        Timer::SetClockSource(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        Log::SetMessageCallback(nullptr);
    }

    // Replaces the previous request, so a loop can call it once per case. It leaves oBody alone: a
    // test with several cases must assign a new recorder itself, or the calls of the last case
    // would still be counted.
    HTTPRequest* MakeGet(uint16_t port) {
        HTTPRequest::Destroy(pRequest);
        pRequest = HTTPRequest::CreateGetRequest("http://127.0.0.1/file", "", RecordBody, &oBody, nullptr, false);
        // The URL names no port, so the port of the test's own server is given here.
        pRequest->SetHost("127.0.0.1", port);
        pRequest->SetNetworkManager(&oNetwork);
        return pRequest;
    }

    // Drives the request as the socket thread and the main thread do, one pass per frame: wait on the socket
    // for the events it asks for, connect, send or receive, then hand the body over. Stops when the request is
    // finished (true) or `until` holds (true), or after a generous real-time bound that only catches a hang.
    bool Run(const std::function<bool()>& until = nullptr, const std::function<void()>& eachPass = nullptr) {
        // Uses the real clock, because the fake one stands still unless a test moves it and could
        // not end a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // Runs before the socket is looked at, so a server part released or time advanced here
            // can take effect in the same pass.
            if (eachPass) eachPass();
            const short events = pRequest->GetPollEvents();
            pollfd entry = {pRequest->GetSocket(), events, 0};
            // Waits at most 10 ms, so that eachPass and until are asked again soon even when the
            // socket stays quiet. Without a socket or wanted events nothing is polled and Connect
            // takes the step.
            const int ready = (entry.fd >= 0 && events) ? poll(&entry, 1, 10) : 0;
            if (entry.fd < 0 || !events) pRequest->Connect();
            else if (ready > 0 && (entry.revents & POLLOUT) && pRequest->IsSending()) pRequest->SendRequest();
            else if (ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR))) {
                // A readable or closed socket does not mean a response. ReceiveRequest is tried
                // only once the request has left and POLLIN is all it waits for; in other states,
                // or when it returns false, Connect takes the step. The order of the conditions
                // matters, since ReceiveRequest must not be called earlier.
                if (pRequest->IsSending() || pRequest->GetPollEvents() != POLLIN || !pRequest->ReceiveRequest())
                    pRequest->Connect();
            } else if (ready == 0) {
                // A quiet socket still gets a Connect call each pass, so a wait that no byte ends,
                // as with a silent proxy, can run out.
                pRequest->Connect();
            }
            // An unreachable request ends the loop without a test failure; callers that expect
            // this check for false.
            if (pRequest->IsUnreachable()) return false;
            // Comes before until, so that until already sees the callback calls of this pass.
            if (ProcessOnce()) return true;
            if (until && until()) return true;
        }
        // Records the failure itself, so tests that ignore the result of Run still fail on a hang.
        ADD_FAILURE() << "the transfer hung";
        return false;
    }

    // One frame of the main thread: the body goes to the callback while the response arrives or is done.
    bool ProcessOnce() {
        // Before the header is complete there is nothing to hand over. A failed request must pass
        // even without a header, or the callback would not learn of the failure.
        if (pRequest->GetResponseHeader().IsEmpty() && !pRequest->HasFailed()) return false;
        return pRequest->ProcessRequest();
    }

    // Shared by every request a test makes, so a proxy set on it stays until it is set again.
    NetworkManager oNetwork;
    BodyRecorder oBody;
    // Owned by the fixture: MakeGet and TearDown destroy it. A test that assigns it directly must
    // do so while it is still null.
    HTTPRequest* pRequest = nullptr;
};

TEST_F(HTTPRequestTest, AnswersOnARealSocket) {
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    struct Case {
        const char* name;
        HTTPTestServer::Answer answer;
        // What Received must give; empty for the failing cases, because failed calls are left out
        // of it.
        std::string body;
        u32 total;
        bool failedSize;  // every call sees the failure size
    } cases[] = {
        {"header in two reads", {{ok + "Content-Le", "ngth: 5\r\n\r\nhello"}}, "hello", 5, false},
        {"no length: done at close", {{ok + "\r\nabc", "def"}}, "abcdef", 0, false},
        {"length 0 done at once, connection open", {{ok + "Content-Length: 0\r\n\r\n"}, 0, false, true}, "", 0, false},
        {"not 200", {{"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nabc"}}, "", 3, true},
        {"a redirect whose target reads 200 OK",
         {{"HTTP/1.0 302 Found\r\nLocation: /200 OK\r\nContent-Length: 3\r\n\r\nabc"}}, "", 3, true},
        // A server that sends more than it stated: the body ends where the header says, closed or not.
        {"bytes past the length, then closed", {{ok + "Content-Length: 3\r\n\r\nabcdef"}}, "abc", 3, false},
        {"the same length twice", {{ok + "Content-Length: 3\r\nCONTENT-LENGTH: \"3\"\r\n\r\nabc"}}, "abc", 3, false},
        {"bytes past the length, left open", {{ok + "Content-Length: 3\r\n\r\nab", "cdef"}, 0, false, true}, "abc", 3,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPTestServer server(c.answer);
        ASSERT_NE(server.GetPort(), 0);
        oBody = BodyRecorder();
        MakeGet(server.GetPort());
        bool released = false;
        // The second part goes only once the first has been read and handled.
        auto release = [&] {
            // While the request is being sent, the transfer buffer holds the request's own text,
            // so its size says nothing about the response yet.
            if (released || pRequest->IsSending()) return;
            // Nothing of the response has been read so far.
            if (pRequest->GetTransferBuffer().GetSize() == 0 && pRequest->GetResponseHeader().IsEmpty()) return;
            // Either the header is still incomplete, or the callback has seen the first body
            // bytes. With "Content-Le" the first holds and "ngth: 5" may follow; with "abc" and no
            // length, "def" waits for the first callback call.
            if (pRequest->GetResponseHeader().IsEmpty() || !oBody.aCalls.empty()) {
                server.Release();
                released = true;
            }
        };
        EXPECT_TRUE(Run(nullptr, release));
        ASSERT_FALSE(oBody.aCalls.empty());
        EXPECT_EQ(oBody.Received(), c.body);
        EXPECT_TRUE(oBody.aCalls.back().done);
        EXPECT_EQ(oBody.aCalls.back().total, c.total);
        for (size_t i = 0; i < oBody.aCalls.size(); ++i) {
            // Compares two truth values, so a failing case must show the failure size in every
            // call and a good case in none.
            EXPECT_EQ(oBody.aCalls[i].size == HTTPRequest::kFailedBodySize, c.failedSize) << i;
            // Without a stated length the transfer is done only when the server has closed.
            if (i + 1 < oBody.aCalls.size()) {
                EXPECT_FALSE(oBody.aCalls[i].done) << i;
            }
        }
        // The Host line carries no port, although the server listens on a port of its own.
        EXPECT_NE(server.GetRequest().find("GET /file HTTP/1.0\r\nHost: 127.0.0.1\r\n"), std::string::npos);
    }
}

TEST_F(HTTPRequestTest, ALengthInAnyCaseEndsTheBodyAndACutOneFails) {
    // A server that closes early: only the stated length tells a cut body from a whole one, whatever the case
    // of the field's name.
    const u32 kLength = 1000000;
    for (const char* name : {"Content-Length", "content-length", "CONTENT-LENGTH"}) {
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(std::string(name) + (cut ? ", cut in half" : ", whole"));
            HTTPTestServer::Answer answer;
            answer.aParts = {"HTTP/1.0 200 OK\r\n" + std::string(name) + ": " + std::to_string(kLength) + "\r\n\r\n"};
            // The filler follows the header: 1000000 bytes for a whole body, 500000 for a cut one,
            // with the same length stated in both.
            answer.iFillerBytes = cut ? kLength / 2 : kLength;
            HTTPTestServer server(answer);
            ASSERT_NE(server.GetPort(), 0);
            oBody = BodyRecorder();
            MakeGet(server.GetPort());
            // True for the cut body as well: a failed request is also a finished one, and
            // HasFailed tells them apart.
            EXPECT_TRUE(Run());
            ASSERT_FALSE(oBody.aCalls.empty());
            EXPECT_TRUE(oBody.aCalls.back().done);
            EXPECT_EQ(pRequest->HasFailed(), cut);
            EXPECT_EQ(oBody.aCalls.back().size == HTTPRequest::kFailedBodySize, cut);
            // For a cut body the bytes handed over before the failure depend on how the reads
            // fell, so only a whole one has a size to check.
            if (!cut) {
                EXPECT_EQ(oBody.Received().size(), kLength);
                EXPECT_EQ(oBody.aCalls.back().total, kLength);
            }
        }
    }
}

TEST_F(HTTPRequestTest, CallbackAnswersDecideWhatHappensToTheBody) {
    HTTPTestServer::Answer answer{{"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nabc", "def"}};
    {
        SCOPED_TRACE("-1 keeps the bytes: the final call sees them all");
        HTTPTestServer server(answer);
        oBody = BodyRecorder();
        // Answering 0 on the final call lets the request finish; until then the bytes stay in the
        // request and come again with the new ones.
        oBody.oAnswer = [](const BodyCall& call) { return call.done ? 0u : HTTPRequest::kKeepBody; };
        MakeGet(server.GetPort());
        bool released = false;
        EXPECT_TRUE(Run(nullptr, [&] {
            // Sending "def" only after a first call guarantees two calls; otherwise both parts
            // could arrive in one read.
            if (!released && !oBody.aCalls.empty()) server.Release(), released = true;
        }));
        ASSERT_GE(oBody.aCalls.size(), 2u);
        EXPECT_EQ(oBody.aCalls.front().bytes, "abc");
        EXPECT_EQ(oBody.aCalls.back().bytes, "abcdef");
    }
    {
        SCOPED_TRACE("-2 ends the request with a warning naming the URL");
        HTTPTestServer server(answer);
        oBody = BodyRecorder();
        oBody.oAnswer = [](const BodyCall&) { return HTTPRequest::kCannotProcess; };
        MakeGet(server.GetPort());
        // The second part is never released, so the request can finish only because the callback
        // refused the first one.
        EXPECT_TRUE(Run());
        EXPECT_EQ(oBody.aCalls.size(), 1u);
        EXPECT_TRUE(Logged("102 http://127.0.0.1/file cannot be processed."));
    }
}

TEST_F(HTTPRequestTest, IdleLimitsFollowTheResponseAndTheCallback) {
    struct Case {
        const char* name;
        HTTPTestServer::Answer answer;
        u32 callbackAnswer;  // 0: the default rule
        // In seconds of the fake clock.
        double limit;
    } cases[] = {
        {"done: 2 s", {{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, 0, false, true}, 5, 2.0},
        // A done body its callback holds is the client's own pause, like a held body still being read.
        {"done, held by -16: 20 s", {{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"}, 0, false, true},
         HTTPRequest::kNotTakenNow, 20.0},
        {"done and empty, -16: 2 s", {{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, 0, false, true},
         HTTPRequest::kNotTakenNow, 2.0},
        {"no length, -16: 1 s", {{"HTTP/1.0 200 OK\r\n\r\nabc"}, 0, false, true}, HTTPRequest::kNotTakenNow, 1.0},
        {"no length, a repeated progress value: 1 s", {{"HTTP/1.0 200 OK\r\n\r\nabc"}, 0, false, true}, 7, 1.0},
        {"length stated, repeated progress value: 20 s", {{"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc"}, 0, false, true}, 7, 20.0},
        {"stalled server: 20 s", {{}, 0, true}, 0, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPTestServer server(c.answer);
        oBody = BodyRecorder();
        // A constant answer is the point here: it repeats on every frame, unlike the default rule,
        // whose values keep changing.
        if (c.callbackAnswer) oBody.oAnswer = [&](const BodyCall&) { return c.callbackAnswer; };
        MakeGet(server.GetPort());
        // A silent server never causes a callback call, so the wait ends when the request has
        // reached the server.
        const bool stalled = c.answer.bSilent;
        Run([&] { return stalled ? !server.GetRequest().empty() : !oBody.aCalls.empty(); });
        // Frames go on without new bytes: a repeated answer must not count as progress.
        for (int frame = 0; frame < 3; ++frame) {
            // Three steps of 0.3 reach 90% of the limit and the last step 110%. For 20 s that is
            // 18 s, not yet idle, and then 22 s, idle; for 1 s it is 0.9 s and 1.1 s.
            AdvanceSeconds(c.limit * 0.3);
            ProcessOnce();
        }
        EXPECT_FALSE(pRequest->IdleTimeOut());
        AdvanceSeconds(c.limit * 0.2);
        EXPECT_TRUE(pRequest->IdleTimeOut());
    }
}

TEST_F(HTTPRequestTest, ProgressAndTakenBodiesRestartTheIdleTimer) {
    // With a stated length, -16 restarts the timer when it refuses new bytes: the body stays for later. The same
    // bytes refused again are no progress, so a server that stalls there still reaches the limit.
    HTTPTestServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc"}, 0, false, true});
    oBody.oAnswer = [](const BodyCall&) { return HTTPRequest::kNotTakenNow; };
    MakeGet(server.GetPort());
    // Waits for all three bytes, since new bytes arriving later would restart the timer and spoil
    // the count.
    Run([&] { return !oBody.aCalls.empty() && oBody.aCalls.back().bytes == "abc"; });
    // 15 s lies under the limit of 20 s and 25 s over it. If the repeated refusal counted as
    // progress, the timer would start again at each ProcessOnce and the last check would fail.
    AdvanceSeconds(15);
    ProcessOnce();
    EXPECT_FALSE(pRequest->IdleTimeOut());
    AdvanceSeconds(10);
    ProcessOnce();
    EXPECT_TRUE(pRequest->IdleTimeOut()) << "25 s without a new byte";
    EXPECT_EQ(oBody.aCalls.back().bytes, "abc");
}

TEST_F(HTTPRequestTest, ACallbackThatHoldsWhileWorkingKeepsTheTransferAliveUntilItStopsWorking) {
    // The consumer's own progress (a slow disk taking earlier bytes) is no stall, held on the same bytes; once it
    // answers a plain -16 again, the stall limit runs from its last progress. A done body behaves alike.
    for (const char* response : {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc",
                                 "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"}) {
        SCOPED_TRACE(response);
        HTTPTestServer server({{response}, 0, false, true});
        oBody = BodyRecorder();
        // The callback reads this by reference, so changing it later changes the answers of the
        // same running request.
        bool working = true;
        oBody.oAnswer = [&](const BodyCall&) {
            return working ? HTTPRequest::kNotTakenNowWorking : HTTPRequest::kNotTakenNow;
        };
        MakeGet(server.GetPort());
        Run([&] { return !oBody.aCalls.empty() && oBody.aCalls.back().bytes == "abc"; });
        // Four frames of 15 s make 60 s, three times the 20 s limit, so the request survives only
        // if each working answer restarts the timer.
        for (int frame = 0; frame < 4; ++frame) {
            AdvanceSeconds(15);
            ProcessOnce();
            EXPECT_FALSE(pRequest->IdleTimeOut()) << "frame " << frame;
        }
        // The timer last restarted in the final frame above, so the plain refusals are seen at 15
        // s, within the limit, and at 25 s, beyond it.
        working = false;
        AdvanceSeconds(15);
        ProcessOnce();
        EXPECT_FALSE(pRequest->IdleTimeOut());
        AdvanceSeconds(10);
        ProcessOnce();
        EXPECT_TRUE(pRequest->IdleTimeOut()) << "25 s without a byte taken or written";
    }
}

TEST_F(HTTPRequestTest, AnUploadIsSentInSlicesOfAtMost16KiB) {
    std::string file(100000, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values, zero included, so an upload
    // handled as text that ends at a zero byte would show.
    for (size_t i = 0; i < file.size(); ++i) file[i] = char(i * 7);
    EngineCore::Buffer data;
    data.AddData(u32(file.size()), file.data());
    HTTPTestServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
    pRequest = HTTPRequest::CreateFilePostRequest("http://127.0.0.1/up", "", data, "f.bin", RecordBody, &oBody,
                                                 nullptr, false);
    pRequest->SetHost("127.0.0.1", server.GetPort());
    // Copied before anything is sent, because the same buffer later serves for reading the
    // response.
    const std::string expected(reinterpret_cast<const char*>(pRequest->GetTransferBuffer().GetData()),
                               pRequest->GetTransferBuffer().GetSize());
    u32 lastCount = 0;
    bool sliceTooLarge = false;
    EXPECT_TRUE(Run(nullptr, [&] {
        // Run sends at most once a pass, so the growth since the last pass is one slice. The last
        // slice is seen only after sending has ended, which is why an incomplete count is still
        // followed. At 16384 bytes a slice, 100000 bytes need at least seven sends.
        if (pRequest->IsSending() || lastCount < expected.size()) {
            sliceTooLarge = sliceTooLarge || pRequest->GetByteCount() - lastCount > HTTPRequest::kMaxSendSize;
            lastCount = pRequest->GetByteCount();
        }
    }));
    EXPECT_FALSE(sliceTooLarge);
    EXPECT_EQ(server.GetRequest(), expected);
    EXPECT_EQ(oBody.Received(), "ok");
}

TEST_F(HTTPRequestTest, BadResponsesEndWithAnErrorAClosedSocketAndTheFailureSize) {
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    struct Case {
        const char* name;
        std::string answer;
    } cases[] = {
        {"70 KiB of header", ok + "X-Long: " + std::string(70 * 1024, 'a')},
        {"70 KiB of header that ends", ok + "X-Long: " + std::string(70 * 1024, 'a') + "\r\n\r\n"},
        {"negative length", ok + "Content-Length: -5\r\n\r\nabc"},
        {"length -1", ok + "Content-Length: -1\r\n\r\nabc"},
        {"length beyond 32 bits", ok + "Content-Length: 99999999999\r\n\r\nabc"},
        {"chunked", ok + "transfer-encoding:  Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
        // Which of two lengths ends the body cannot be told: taking the first would keep a cut body as whole.
        {"two lengths that disagree", ok + "Content-Length: 3\r\ncontent-length : 6\r\n\r\nabcdef"},
        {"a length that is no number", ok + "Content-Length: many\r\n\r\nabc"},
        {"close mid-body", ok + "Content-Length: 10\r\n\r\nabc"},
        {"close before the header ends", ok + "Content-Length: 10\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the connection open only for the long header that never ends, which is over 60000
        // bytes and has no final newline. There the failure must come from the header's size and
        // not from the server closing.
        HTTPTestServer server({{c.answer}, 0, false, c.answer.size() > 60000 && c.answer.back() != '\n'});
        oBody = BodyRecorder();
        // Keeps the log check below from being met by a line of the previous case.
        gLogLines.clear();
        MakeGet(server.GetPort());
        EXPECT_TRUE(Run());
        EXPECT_TRUE(pRequest->HasFailed());
        EXPECT_EQ(pRequest->GetSocket(), -1);
        // Bytes that arrived before the fault may have been handed over; the last call reports the failure.
        ASSERT_FALSE(oBody.aCalls.empty());
        EXPECT_EQ(oBody.aCalls.back().size, HTTPRequest::kFailedBodySize);
        // The call marked done must be the last one and the only one.
        for (size_t i = 0; i < oBody.aCalls.size(); ++i) EXPECT_EQ(oBody.aCalls[i].done, i + 1 == oBody.aCalls.size());
        // Only the start of the line is fixed; the reason after the colon differs from case to
        // case.
        EXPECT_TRUE(Logged("102 http://127.0.0.1/file : ")) << (gLogLines.empty() ? "" : gLogLines[0]);
    }
}

TEST_F(HTTPRequestTest, AFullAcceptQueueReachesTheIdleLimitWithoutBlocking) {
    uint16_t port = 0;
    // A backlog of 0 keeps the accept queue as short as possible, so a few connections fill it.
    int listener = TestSockets::Listen(0, &port);
    ASSERT_GE(listener, 0);
    // Fill the queue of a listener that never accepts: later connections stay in progress.
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, so that connect returns at once even when the queue is full. Its result is
        // ignored, because a connection still in progress is what is wanted.
        int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        // The sockets stay open until the end; closing them earlier could make room in the queue.
        fillers.push_back(filler);
    }
    MakeGet(port);
    const auto start = std::chrono::steady_clock::now();
    // 25 passes of one fake second go past the 20 s limit. SendRequest is called with no
    // connection made, so it must return without waiting for one.
    for (int pass = 0; pass < 25; ++pass) {
        pRequest->SendRequest();
        AdvanceSeconds(1.0);
        if (pRequest->IdleTimeOut()) break;
    }
    EXPECT_TRUE(pRequest->IdleTimeOut());
    // Running into the idle limit is a different state from being unreachable.
    EXPECT_FALSE(pRequest->IsUnreachable());
    // A blocking connect would wait for the system to give up its handshake, about two minutes: only that stops here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    for (int filler : fillers) close(filler);
    close(listener);
}

TEST(TestSockets, ARefusedPortLiesBelowThePortsTheSystemHandsOutAndRefuses) {
    unsigned firstEphemeral = 0, lastEphemeral = 0;
    // Linux gives the lowest and highest port it hands out by itself, as two numbers on one line.
    FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(std::fscanf(range, "%u %u", &firstEphemeral, &lastEphemeral), 2);
    std::fclose(range);
    for (int i = 0; i < 20; ++i) {
        const uint16_t port = TestSockets::RefusedPort();
        ASSERT_NE(port, 0);
        // With a range that starts lower, the port need not lie below it, so only the refusal is
        // checked.
        if (firstEphemeral > 21000) {
            EXPECT_LT(port, firstEphemeral) << "another process may be given it meanwhile";
        }
        int client = TestSockets::ConnectLoopback(port);
        EXPECT_LT(client, 0) << "something listens on " << port;
        TestSockets::Close(client);
    }
}

TEST_F(HTTPRequestTest, ARefusedPortFallsBackOnTheSOCKS4Proxy) {
    // One server serves all cases, but only the granted one gets through to it.
    HTTPTestServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}});
    const uint16_t refused = TestSockets::RefusedPort();
    struct Case {
        const char* name;
        SOCKS4TestProxy::Mode mode;
        bool granted;
        const char* pendingError;
    } cases[] = {
        {"granted", SOCKS4TestProxy::kGrant, true, ""},
        {"refused", SOCKS4TestProxy::kRefuse, false, "Proxy NetworkRequest Denied"},
        {"closed without a reply", SOCKS4TestProxy::kCloseNow, false, "Proxy NetworkRequest Denied"},
        {"silent", SOCKS4TestProxy::kSilent, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The proxy is given the real server's port while the request asks for the refused one, so
        // receiving "hello" shows that the bytes went through the proxy.
        SOCKS4TestProxy proxy(c.mode, server.GetPort());
        oNetwork.SetProxy("127.0.0.1", proxy.GetPort());
        oBody = BodyRecorder();
        MakeGet(refused);
        const bool silent = c.mode == SOCKS4TestProxy::kSilent;
        int waited = 0;
        const bool finished = Run(nullptr, [&] {
            // The proxy never answers: time passes a second a pass until the wait gives up.
            if (silent && !proxy.GetRequest().empty() && !pRequest->IsUnreachable()) AdvanceSeconds(1.0), ++waited;
        });
        if (silent) {
            // The wait gives up at about 10 s; the small margin allows for the passes between
            // running out and being noticed.
            EXPECT_GE(waited, 10);
            EXPECT_LE(waited, 12);
        }
        // Run returns false once the request is unreachable, so it finishes only when the proxy
        // grants.
        EXPECT_EQ(finished, c.granted);
        EXPECT_EQ(pRequest->IsUnreachable(), !c.granted);
        EXPECT_STREQ(oNetwork.TakePendingNetworkError().CStr(), c.pendingError);
        // A SOCKS4 connect request: version 4, command 1, the port with its high byte first, the
        // four address bytes and a zero that ends an empty user id. Port 20000, which is 0x4E20,
        // would give 0x4E and 0x20. The list form keeps the zero bytes, which a C string would cut
        // off.
        const std::string expected = {4, 1, char(refused >> 8), char(refused & 0xFF), 127, 0, 0, 1, 0};
        EXPECT_EQ(proxy.GetRequest(), expected);
        if (c.granted) {
            EXPECT_EQ(oBody.Received(), "hello");
        }
    }
}

TEST_F(HTTPRequestTest, WithoutHostOrProxyTheRequestIsUnreachable) {
    struct Case {
        const char* name;
        const char* host;
        uint16_t port;
    } cases[] = {{"empty host", "", 80}, {"port 0", "127.0.0.1", 0}, {"refused", "127.0.0.1", TestSockets::RefusedPort()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeGet(0);
        pRequest->SetHost(c.host, c.port);
        // A refusal may not show in the first call, as connecting does not block, so up to 100
        // passes of 1 ms are allowed. No proxy is set on oNetwork here, so nothing is left to fall
        // back on.
        for (int pass = 0; pass < 100 && !pRequest->IsUnreachable(); ++pass) {
            pRequest->Connect();
            usleep(1000);
        }
        EXPECT_TRUE(pRequest->IsUnreachable());
        EXPECT_FALSE(pRequest->SendRequest());
        // Giving a new host clears the unreachable state; nothing is sent to port 1 here.
        pRequest->SetHost("127.0.0.1", 1);
        EXPECT_FALSE(pRequest->IsUnreachable());
    }
}

TEST_F(HTTPRequestTest, ReceivingWhileTheRequestIsStillSendingReadsNothing) {
    uint16_t port = 0;
    int listener = TestSockets::Listen(1, &port);
    ASSERT_GE(listener, 0);
    MakeGet(port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pRequest->Connect() && std::chrono::steady_clock::now() < deadline) usleep(1000);
    // Does not wait long, since the client's Connect has already succeeded and its connection is
    // in the queue.
    int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    // An answer that arrives before the request has left: it must not be appended to the request text.
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    ASSERT_TRUE(TestSockets::SendAll(server, answer.data(), answer.size()));
    // Makes sure the answer has arrived, so that the false from ReceiveRequest below cannot come
    // from an empty socket.
    ASSERT_TRUE(TestSockets::WaitReadable(pRequest->GetSocket(), 60000));
    const std::string text(reinterpret_cast<const char*>(pRequest->GetTransferBuffer().GetData()),
                           pRequest->GetTransferBuffer().GetSize());
    EXPECT_FALSE(pRequest->ReceiveRequest());
    EXPECT_TRUE(pRequest->GetResponseHeader().IsEmpty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pRequest->GetTransferBuffer().GetData()),
                          pRequest->GetTransferBuffer().GetSize()),
              text);
    // Searching backwards from position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(text.rfind("GET /file HTTP/1.0\r\n", 0), 0u);
    // Once sent, the same answer is read as the response.
    EXPECT_TRUE(Run());
    EXPECT_EQ(oBody.Received(), "ok");
    close(server);
    close(listener);
}

TEST_F(HTTPRequestTest, ABodyWaitingForItsCallbackStopsTheReading) {
    // Four times what a request may hold, so reading has to stop long before the body ends.
    const uint64_t size = 4ull * HTTPRequest::kMaxHeldBodySize;
    HTTPTestServer::Answer answer;
    answer.aParts = {"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n"};
    answer.iFillerBytes = size;
    HTTPTestServer server(answer);
    MakeGet(server.GetPort());
    // The socket thread's side alone: nobody takes the body.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Never calls ProcessOnce, so the body can only grow until the request calls itself full.
    while (!pRequest->IsBodyFull() && std::chrono::steady_clock::now() < deadline) {
        pollfd entry = {pRequest->GetSocket(), pRequest->GetPollEvents(), 0};
        if (entry.fd < 0 || !entry.events || poll(&entry, 1, 10) <= 0) pRequest->Connect();
        else if (pRequest->IsSending()) pRequest->SendRequest();
        else pRequest->ReceiveRequest();
    }
    ASSERT_TRUE(pRequest->IsBodyFull());
    const u32 held = pRequest->GetResponseBody().GetSize();
    EXPECT_LE(held, HTTPRequest::kMaxHeldBodySize) << "one read takes no more than a body may hold";
    // Shows that the false from ReceiveRequest below is a refusal to read and not a lack of bytes.
    ASSERT_TRUE(TestSockets::WaitReadable(pRequest->GetSocket(), 60000)) << "more is waiting";
    EXPECT_FALSE(pRequest->ReceiveRequest());
    EXPECT_EQ(pRequest->GetResponseBody().GetSize(), held) << "nothing more is read while the body is full";
    // Once the callback takes what is held, the rest arrives.
    EXPECT_TRUE(Run());
    // All bytes arrive exactly once, those held during the pause included.
    EXPECT_EQ(oBody.Received().size(), size);
}

TEST_F(HTTPRequestTest, ListenersReportTheirFailures) {
    // Lives on the stack and not in pRequest, so TearDown has nothing to destroy for it.
    HTTPRequest listener;
    EXPECT_FALSE(listener.TCP_CreateHost(0));
    EXPECT_TRUE(Logged("116 Cannot create listener  : invalid port."));

    uint16_t used = 0;
    int other = TestSockets::Listen(4, &used);
    ASSERT_GE(other, 0);
    gLogLines.clear();
    EXPECT_FALSE(listener.TCP_CreateHost(used));
    // 98 is the Linux error number for an address already in use.
    EXPECT_TRUE(Logged("116 Cannot bind listener (error code : 98)."));
    // The socket made before the failed bind must be closed again, which also lets the same object
    // try another port below.
    EXPECT_EQ(listener.GetSocket(), -1);
    close(other);

    const uint16_t free = TestSockets::RefusedPort();
    listener.SetNetworkManager(&oNetwork);
    gLogLines.clear();
    EXPECT_TRUE(listener.TCP_CreateHost(free));
    EXPECT_TRUE(Logged("116 Server created on port " + std::to_string(free) + "."));
    // Needs no accept on the other side: the system completes the handshake for a listening socket
    // by itself.
    int client = TestSockets::ConnectLoopback(free);
    EXPECT_GE(client, 0);
    TestSockets::Close(client);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Veltane
