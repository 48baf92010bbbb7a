// A 256 MiB download from the test server through the HTTP connection manager into a file, the client's frames
// run at 60 Hz and back to back, beside curl writing the same body into a file (the limit; target: at least 0.5
// of curl's throughput at 60 Hz). Both report bytes_per_second; the peak resident memory is a counter.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Support/Network/HTTPTestServer.h"

extern char** environ;

using namespace Veltane::ClientCore;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u64;

namespace {

const u64 kBodySize = 256ull << 20;
const char kTarget[] = "/tmp/veltane_bench_http_manager.bin";

Veltane::Test::HTTPTestServer& Server() {
    static Veltane::Test::HTTPTestServer server(
        {{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n"}, kBodySize});
    return server;
}

struct Download {
    FILE* pFile = nullptr;
    u64 iBytes = 0;
    u32 iCalls = 0;
    bool bEnded = false;
};

u32 WriteBody(const char* bytes, u32 size, u32, bool done, const char*, void* user1, void*) {
    Download* download = static_cast<Download*>(user1);
    if (size == HTTPRequest::kFailedBodySize) {
        download->bEnded = true;
        return 0;
    }
    if (size && bytes) {
        fwrite(bytes, 1, size, download->pFile);
        download->iBytes += size;
    }
    if (done) download->bEnded = true;
    return done ? 0 : ++download->iCalls + 1;
}

double PeakMiB() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_ManagerDownload(benchmark::State& state) {
    const useconds_t framePause = useconds_t(state.range(0));
    Veltane::EngineCore::Crc32::Init();
    const std::string url = "http://127.0.0.1:" + std::to_string(Server().GetPort()) + "/big";
    NetworkManager network;
    network.Init(nullptr, nullptr);
    for (auto _ : state) {
        Download download;
        download.pFile = fopen(kTarget, "wb");
        network.GetHTTPConnectionManager()->SendGetMessage(url.c_str(), "", WriteBody, &download, nullptr);
        while (!download.bEnded) {
            network.RunOneFrame();
            if (framePause) usleep(framePause);
        }
        fclose(download.pFile);
        if (download.iBytes != kBodySize) state.SkipWithError("the body did not arrive whole");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBodySize));
    state.counters["peak_MiB"] = PeakMiB();
    unlink(kTarget);
}

void BM_CurlDownload(benchmark::State& state) {
    const std::string url = "http://127.0.0.1:" + std::to_string(Server().GetPort()) + "/big";
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("curl"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                        const_cast<char*>(kTarget), const_cast<char*>(url.c_str()), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBodySize));
    unlink(kTarget);
}

}  // namespace

// Frames 16667 us apart (60 Hz) and back to back (0).
BENCHMARK(BM_ManagerDownload)->Arg(16667)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_MAIN();
