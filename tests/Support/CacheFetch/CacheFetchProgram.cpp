// A player's download cache alone, in a process of its own, for tests that run two of them on one cache folder or
// slow its disk down:
//
//   veltane_cache_fetch HOME URL NAME [CLOCK_SCALE [OPTION...]]
//
// Fetches URL into the cache under HOME/.local/share as NAME (a name ending in ".zvk" is a pack the cache opens
// once whole), running frames until its progress is final, then waits for its writes. It prints "progress P" and,
// when complete, "body SIZE CRC" for the bytes the engine reads when it opens NAME whole. Its idle timers run
// CLOCK_SCALE times faster than the machine's clock (1 when not given). A CLOCK_SCALE of "control:PATH" hands the
// clock to the test instead: PATH holds 64-bit words that the process maps, the first the time in nanoseconds that
// the test sets; the program raises the fourth at every frame it has run and sets the fifth while a transfer holds
// bytes its callback, the cache, did not take. Options:
//   no-validation     a whole copy found in the cache is used without asking the server;
//   keep              once NAME is whole, it is opened as a stream, as a long sound or a movie is, and kept open
//                     with its first window read until everything else is done; then the rest is read, and
//                     "kept SIZE CRC" printed for all it gave;
//   then URL2 NAME2   once NAME is whole (and kept), URL2 is fetched as NAME2 and printed the same way;
//   repeat N          then NAME is asked for N more times, each a renewal of the entry this process holds, printed
//                     the same way, and "descriptors N" printed for the files the process has open at the end.
// The environment may hold: VELTANE_FETCH_READ_DELAY_MS, a wait between being told a file is whole and reading
// it, as a player whose script asks for the file a while later does; VELTANE_FETCH_BARRIER, a path: once NAME is
// kept, the program prints "kept open" and runs frames until the path exists; VELTANE_FETCH_KEEP_MS, how long
// (on the program's clock) the kept file stays open after everything else before it is read to its end.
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
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "tests/Support/CacheFetch/StreamSupport.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::File;
using Veltane::EngineCore::FileManager;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;
using Veltane::Test::CountDescriptors;
using Veltane::Test::DrainStream;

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

// Prints the size and CRC of bytes read, after `label`.
void PrintBytes(const char* label, u32 size, const void* data) {
    printf("%s %u %08x\n", label, size, Veltane::EngineCore::Crc32::Compute(size, data));
    fflush(stdout);
}

// One player: a cache, a file manager and a network manager in this process.
class Player {
public:
    Player(Kernel* kernel, bool validation) {
        kernel->pFileManager = &oFiles;
        oNetwork.Init(nullptr, nullptr);
        oCache.Init(&oNetwork, kernel);
        oCache.SetGameKey(String("game"));
        // Without validation a whole copy found in the cache is used as it is, without asking the server.
        if (!validation) oCache.UseW3CValidation(false);
    }
    ~Player() {
        oKept.Close();
        oNetwork.Reset(false);
    }

    // Runs frames until `done` holds; false after ten minutes, which only a hang takes.
    template <typename Done>
    bool RunFrames(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            oNetwork.RunOneFrame();
            oFiles.Update();
            PublishFrame(oNetwork);
            usleep(1000);
        }
        return true;
    }

    // Fetches the URL as the name and prints what it got; false unless the file is whole.
    bool Fetch(const char* url, const String& name) {
        oCache.SendFileRequest(name, String(url), String(), String(), nullptr, nullptr, nullptr, false);
        float progress = -1.0f;
        const bool ended = RunFrames([&] {
            progress = oCache.GetCacheFileProgress(name);
            return progress >= 1.0f || progress == -2.0f;
        });
        CacheFileEntry* entry = oCache.FindCacheFile(name);
        if (ended && entry) RunFrames([&] { return !entry->WriteFile(); });
        printf("progress %g\n", ended ? double(progress) : -3.0);
        fflush(stdout);
        if (!ended || progress < 1.0f || !entry) return false;
        if (const char* delay = getenv("VELTANE_FETCH_READ_DELAY_MS")) usleep(useconds_t(atoi(delay)) * 1000u);
        // Read as the engine reads a file it opens whole.
        File file;
        const bool read = file.OpenForLoad(name.CStr(), true, "", false, nullptr, false);
        const Buffer& body = file.GetStream();
        PrintBytes("body", read ? body.GetSize() : 0u, read ? body.GetData() : nullptr);
        return true;
    }

    // Opens the name as a stream and takes its first window; false when it does not open.
    bool Keep(const String& name) {
        if (!oKept.OpenForLoad(name.CStr(), true, "", false, nullptr, true)) return false;
        oKept.LockStream(true);
        Buffer& window = oKept.GetStream();
        sKept.assign(reinterpret_cast<const char*>(window.GetData()), window.GetSize());
        window.SetDataSize(0);
        oKept.LockStream(false);
        return true;
    }

    // Reads the rest of the kept stream and prints all it gave.
    void PrintKept() {
        if (!oKept.IsOpen()) return;
        if (!DrainStream(oKept, sKept)) sKept += "<timed out>";
        PrintBytes("kept", u32(sKept.size()), sKept.data());
    }

private:
    FileManager oFiles;
    NetworkManager oNetwork;
    CacheManager oCache;
    File oKept;
    std::string sKept;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: veltane_cache_fetch HOME URL NAME [CLOCK_SCALE [OPTION...]]\n");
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
    bool validation = true, keep = false;
    int repeats = 0;
    const char* thenURL = nullptr;
    const char* thenName = nullptr;
    for (int i = 5; i < argc; ++i) {
        if (std::strcmp(argv[i], "no-validation") == 0) {
            validation = false;
        } else if (std::strcmp(argv[i], "keep") == 0) {
            keep = true;
        } else if (std::strcmp(argv[i], "repeat") == 0 && i + 1 < argc) {
            repeats = atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "then") == 0 && i + 2 < argc) {
            thenURL = argv[++i];
            thenName = argv[++i];
        } else {
            fprintf(stderr, "veltane_cache_fetch: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    Veltane::EngineCore::Timer::SetClockSource(ScaledClock);
    Veltane::EngineCore::Crc32::Init();

    Kernel* kernel = Kernel::GetInstance();
    kernel->SetWorkPath(String((std::string(argv[1]) + "/work/").c_str()));
    int status = 1;
    {
        Player player(kernel, validation);
        const String name(argv[3]);
        bool whole = player.Fetch(argv[2], name);
        if (whole && keep) {
            whole = player.Keep(name);
            printf(whole ? "kept open\n" : "not kept\n");
            fflush(stdout);
            if (const char* barrier = getenv("VELTANE_FETCH_BARRIER"))
                player.RunFrames([&] { return access(barrier, F_OK) == 0; });
        }
        if (whole && thenURL) whole = player.Fetch(thenURL, String(thenName));
        for (int i = 0; whole && i < repeats; ++i) whole = player.Fetch(argv[2], name);
        if (repeats) printf("descriptors %d\n", CountDescriptors());
        if (const char* keepFor = getenv("VELTANE_FETCH_KEEP_MS")) {
            const Veltane::EngineCore::u64 until = ScaledClock() + Veltane::EngineCore::u64(atoll(keepFor)) * 1000000u;
            player.RunFrames([&] { return ScaledClock() >= until; });
        }
        player.PrintKept();
        if (whole) status = 0;
    }
    kernel->pFileManager = nullptr;
    fflush(stdout);
    return status;
}
