// A player's download cache alone, in a process of its own, for tests that run two of them on one cache folder or
// slow its disk down:
//
//   veltane_cache_fetch HOME URL NAME [CLOCK_SCALE [no-validation]]
//
// Fetches URL into the cache under HOME/.local/share as NAME (a name ending in ".zvk" is a pack the cache opens
// once whole), running frames until its progress is final, then waits for its writes. It prints "progress P" and,
// when complete, "body SIZE CRC" for the bytes behind the header of the file the cache says is whole. Its idle
// timers run CLOCK_SCALE times faster than the machine's clock (1 when not given). A CLOCK_SCALE of
// "control:PATH" hands the clock to the test instead: PATH holds 64-bit words that the process maps, the first the
// time in nanoseconds that the test sets; the program raises the fourth at every frame it has run and sets the
// fifth while a transfer holds bytes its callback, the cache, did not take. With
// "no-validation" a whole copy found in the cache is used without asking the server. VELTANE_FETCH_READ_DELAY_MS in
// the environment makes it wait that long between being told the file is whole and reading it, as a player whose
// script asks for the file a while later does.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Timer.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::FileManager;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;

namespace {

double gClockScale = 1.0;
const auto gStart = std::chrono::steady_clock::now();
// The words a test shares with the process: the time it sets, the frames run here, and whether a transfer is held.
std::atomic<Veltane::EngineCore::u64>* gControl = nullptr;
const int kClockWord = 0;
const int kFramesWord = 3;
const int kHeldWord = 4;
const size_t kControlWords = 5;

// Publishes what the frame left for the test.
void PublishFrame(const NetworkManager& network) {
    if (!gControl) return;
    const HTTPConnectionManager* http = network.GetHTTPConnectionManager();
    bool held = false;
    for (u32 channel = 0; http && channel < u32(http->GetDownloadChannelCount()); ++channel) {
        const HTTPRequest* request = http->GetRequestInChannel(channel);
        held = held || (request && request->IsHeldByCallback());
    }
    gControl[kHeldWord].store(held, std::memory_order_release);
    gControl[kFramesWord].fetch_add(1, std::memory_order_acq_rel);
}

Veltane::EngineCore::u64 ScaledClock() {
    if (gControl) return gControl[kClockWord].load(std::memory_order_acquire);
    const auto elapsed = std::chrono::steady_clock::now() - gStart;
    return Veltane::EngineCore::u64(1e9 + gClockScale * double(std::chrono::nanoseconds(elapsed).count()));
}

// Maps the test's control file; false when it cannot.
bool MapControl(const char* path) {
    const int file = open(path, O_RDWR);
    if (file < 0) return false;
    void* words = mmap(nullptr, kControlWords * 8, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    if (words == MAP_FAILED) return false;
    gControl = static_cast<std::atomic<Veltane::EngineCore::u64>*>(words);
    return true;
}

// Runs frames until `done` holds; false after ten minutes, which only a hang takes.
template <typename Done>
bool RunFrames(NetworkManager& network, FileManager& files, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        network.RunOneFrame();
        files.Update();
        PublishFrame(network);
        usleep(1000);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        fprintf(stderr, "usage: veltane_cache_fetch HOME URL NAME [CLOCK_SCALE [no-validation]]\n");
        return 2;
    }
    setenv("HOME", argv[1], 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    const char kControlPrefix[] = "control:";
    if (argc >= 5 && std::strncmp(argv[4], kControlPrefix, sizeof(kControlPrefix) - 1) == 0) {
        if (!MapControl(argv[4] + sizeof(kControlPrefix) - 1)) {
            fprintf(stderr, "veltane_cache_fetch: cannot map %s\n", argv[4]);
            return 2;
        }
    } else if (argc >= 5) {
        gClockScale = atof(argv[4]);
    }
    Veltane::EngineCore::Timer::SetClockSource(ScaledClock);
    Veltane::EngineCore::Crc32::Init();

    Kernel* kernel = Kernel::GetInstance();
    kernel->SetWorkPath(String((std::string(argv[1]) + "/work/").c_str()));
    FileManager files;
    kernel->pFileManager = &files;
    int status = 1;
    {
        NetworkManager network;
        network.Init(nullptr, nullptr);
        CacheManager cache;
        cache.Init(&network, kernel);
        cache.SetGameKey(String("game"));
        // Without validation a whole copy found in the cache is used as it is, without asking the server.
        if (argc == 6 && std::strcmp(argv[5], "no-validation") == 0) cache.UseW3CValidation(false);
        const String name(argv[3]);
        cache.SendFileRequest(name, String(argv[2]), String(), String(), nullptr, nullptr, nullptr, false);
        float progress = -1.0f;
        const bool ended = RunFrames(network, files, [&] {
            progress = cache.GetCacheFileProgress(name);
            return progress >= 1.0f || progress == -2.0f;
        });
        CacheFileEntry* entry = cache.FindCacheFile(name);
        if (ended && entry) RunFrames(network, files, [&] { return !entry->WriteFile(); });
        printf("progress %g\n", ended ? double(progress) : -3.0);
        if (ended && progress >= 1.0f && entry) {
            if (const char* delay = getenv("VELTANE_FETCH_READ_DELAY_MS")) usleep(useconds_t(atoi(delay)) * 1000u);
            // Read as the engine reads a cached file: from the precache when it holds the file, else by its name.
            Buffer body;
            String path = entry->sLocalPath;
            const bool read = files.OpenFileInPrecache(path, &body, entry->iHeaderSize, 0) ||
                              body.LoadFromFile(entry->sLocalPath.CStr(), entry->iHeaderSize, 0);
            printf("body %u %08x\n", read ? body.GetSize() : 0u,
                   read ? Veltane::EngineCore::Crc32::Compute(body.GetSize(), body.GetData()) : 0u);
            status = 0;
        }
        network.Reset(false);
    }
    kernel->pFileManager = nullptr;
    fflush(stdout);
    return status;
}
