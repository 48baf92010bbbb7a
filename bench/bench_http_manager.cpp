// A 256 MiB download from the test server through the cache (CacheManager::SendFileRequest, the HTTP connection
// manager and the file manager's writer) into its cache file, the client's frames run at 60 Hz and back to back,
// beside curl writing the same body into a file (the limit; target: at least 0.5
// of curl's throughput at 60 Hz). Both report bytes_per_second; the peak resident memory is a counter.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClientCore/Cache/CacheGameEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "Support/Network/HTTPTestServer.h"
#include "bench/BenchTempHome.h"

extern char** environ;

using namespace Veltane::ClientCore;
using Veltane::EngineCore::FileManager;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;
using Veltane::EngineCore::u64;

namespace {

const u64 kBodySize = 256ull << 20;
const char kTarget[] = "/tmp/veltane_bench_http_manager.bin";
const char kCacheName[] = "Resources/big.bin";

Veltane::Test::HTTPTestServer& Server() {
    static Veltane::Test::HTTPTestServer server(
        {{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n"}, kBodySize});
    return server;
}

double PeakMiB() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_ManagerDownloadIntoCache(benchmark::State& state) {
    const useconds_t framePause = useconds_t(state.range(0));
    // A home folder of its own, so that the cache lives in a fresh temporary folder removed at the end.
    static BenchTempHome home("bench-http-manager");
    Veltane::EngineCore::Crc32::Init();
    const std::string url = "http://127.0.0.1:" + std::to_string(Server().GetPort()) + "/big";
    FileManager files;
    Kernel* kernel = Kernel::GetInstance();
    kernel->pFileManager = &files;
    NetworkManager network;
    network.Init(nullptr, nullptr);
    CacheManager cache;
    cache.Init(&network, kernel);
    cache.SetGameKey(String());
    const String name(kCacheName);
    for (auto _ : state) {
        cache.SendFileRequest(name, String(url.c_str()), String(), String(), nullptr, nullptr, nullptr, false);
        // The client's frame as far as a download goes: the network, then the file manager.
        float progress = 0.0f;
        while (progress < 1.0f && progress != -2.0f) {
            network.RunOneFrame();
            files.Update();
            if (framePause) usleep(framePause);
            progress = cache.GetCacheFileProgress(name);
        }
        // Done once the last byte is written and the file closed.
        CacheFileEntry* entry = cache.FindCacheFile(name);
        while (entry && entry->WriteFile()) {
            files.Update();
            usleep(50);
        }
        if (progress != 1.0f) state.SkipWithError("the body did not arrive whole");
        state.PauseTiming();
        cache.RemoveCacheFile(name);
        state.ResumeTiming();
    }
    kernel->pFileManager = nullptr;
    state.SetBytesProcessed(int64_t(state.iterations() * kBodySize));
    state.counters["peak_MiB"] = PeakMiB();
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
BENCHMARK(BM_ManagerDownloadIntoCache)->Arg(16667)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_MAIN();
