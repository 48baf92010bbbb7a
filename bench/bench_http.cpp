// One 256 MiB GET from the test server through a single HTTPRequest driven in a poll loop, its body callback
// counting and dropping the bytes, beside curl discarding the same body from the same server (the limit; target:
// at least 0.7 of curl's throughput). Both report bytes_per_second.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "Support/Network/HTTPTestServer.h"

// Measures how fast a large body can be read over loopback and thrown away. Both benchmarks share
// one server, started on first use. One drives a request inside this process, waiting on its
// socket and then sending or receiving, while CountAndDrop tallies into a Counter local to the
// iteration. The other launches a curl process per iteration, so curl's start-up is part of its
// time.
extern char** environ;

using namespace Veltane::ClientCore;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u64;

namespace {

const u64 kBodySize = 256ull << 20;

Veltane::Test::HTTPTestServer& Server() {
    static Veltane::Test::HTTPTestServer server(
        {{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n"}, kBodySize});
    return server;
}

struct Counter {
    u64 iBytes = 0;
    u32 iCalls = 0;
};

// The token starts at 2 and grows by one per call (2, 3, 4), then 0 ends the request. The size
// that marks a failed body is not counted as bytes.
u32 CountAndDrop(const char*, u32 size, u32, bool done, const char*, void* user1, void*) {
    Counter* counter = static_cast<Counter*>(user1);
    if (size != HTTPRequest::kFailedBodySize) counter->iBytes += size;
    // A changing token is progress; the final call finishes the request.
    return done ? 0 : ++counter->iCalls + 1;
}

void BM_HTTPRequestGet(benchmark::State& state) {
    const uint16_t port = Server().GetPort();
    for (auto _ : state) {
        Counter counter;
        HTTPRequest* request =
            HTTPRequest::CreateGetRequest("http://127.0.0.1/big", "", CountAndDrop, &counter, nullptr, false);
        request->SetHost("127.0.0.1", port);
        bool finished = false;
        while (!finished && !request->IsUnreachable()) {
            pollfd entry = {request->GetSocket(), request->GetPollEvents(), 0};
            // With no descriptor or no events there is nothing to poll, so Connect is called and
            // the loop condition checked again.
            if (entry.fd < 0 || !entry.events) {
                request->Connect();
                continue;
            }
            if (poll(&entry, 1, 1000) <= 0) continue;
            if (request->IsSending()) request->SendRequest();
            else request->ReceiveRequest();
            if (!request->GetResponseHeader().IsEmpty() || request->HasFailed()) finished = request->ProcessRequest();
        }
        if (counter.iBytes != kBodySize) state.SkipWithError("the body did not arrive whole");
        HTTPRequest::Destroy(request);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBodySize));
}

void BM_CurlGet(benchmark::State& state) {
    const std::string url = "http://127.0.0.1:" + std::to_string(Server().GetPort()) + "/big";
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("curl"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                        const_cast<char*>("/dev/null"), const_cast<char*>(url.c_str()), nullptr};
        pid_t pid = 0;
        int status = 0;
        // The chain waits only for a child that started, and reads the exit code only after a
        // normal exit.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBodySize));
}

}  // namespace

// Wall time is used because socket waits and curl's work in a child process would not show in this
// process's CPU time.
BENCHMARK(BM_HTTPRequestGet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurlGet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
