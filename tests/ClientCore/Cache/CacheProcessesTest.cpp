// The cache in processes of their own (veltane_cache_fetch): a disk slowed by a library loaded in front of the C
// library's writes, and two players that share one cache folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore/Cache/CacheCallbacks.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "Support/Network/FolderHTTPServer.h"
#include "tests/Support/CacheFetch/StreamSupport.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

extern char** environ;

using namespace CacheTest;
using Veltane::ClientCore::CacheOpenFile;
using Veltane::EngineCore::Crc32;
using Veltane::EngineCore::File;
using Veltane::EngineCore::PakFile;
using Veltane::EngineCore::FileManagerTestSupport::PatternBytes;
using Veltane::EngineCore::FileManagerTestSupport::TempFolder;
using Veltane::Test::CountDescriptors;
using Veltane::Test::DrainStream;
using Veltane::Test::FolderHTTPServer;

namespace {

// The environment that puts the slow-disk library in front of a fetch's writes under `home`, with its settings
// (names and values, such as "VELTANE_SLOW_WRITE_RATE=1048576").
std::vector<std::string> SlowDisk(const std::string& home, std::vector<std::string> settings) {
    settings.push_back(std::string("LD_PRELOAD=") + VELTANE_SLOW_WRITE);
    settings.push_back("VELTANE_SLOW_WRITE_FOLDER=" + home + "/");
    // A sanitizer's runtime would refuse to start behind a library loaded before it.
    settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    return settings;
}

// One veltane_cache_fetch run, its output gathered in a file.
class FetchProcess {
public:
    // Starts a fetch of `url` as `name` into the cache under `home`, with `environment` added to this process's
    // (see SlowDisk) and `clock` as its clock argument (a scale, or "control:PATH"), then `options`.
    FetchProcess(const std::string& home, const std::string& url, const std::string& name,
                 const std::vector<std::string>& environment, const std::string& clock,
                 const std::vector<std::string>& options = {})
        : sOutput(home + "/fetch-" + std::to_string(++iRuns) + ".txt") {
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            bool replaced = false;
            for (const std::string& added : environment)
                replaced = replaced || text.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0;
            if (!replaced) variables.push_back(text);
        }
        variables.insert(variables.end(), environment.begin(), environment.end());
        std::vector<const char*> arguments = {VELTANE_CACHE_FETCH, home.c_str(), url.c_str(), name.c_str(),
                                              clock.c_str()};
        for (const std::string& option : options) arguments.push_back(option.c_str());
        arguments.push_back(nullptr);
        std::vector<char*> pointers;
        for (std::string& variable : variables) pointers.push_back(&variable[0]);
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, sOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bStarted = posix_spawn(&iPid, VELTANE_CACHE_FETCH, &actions, nullptr,
                               const_cast<char* const*>(arguments.data()), pointers.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~FetchProcess() {
        if (bStarted && !bEnded) kill(iPid, SIGKILL);
        Wait();
    }

    // Waits for the program; its exit status, or -1 when it did not start or end by itself.
    int Wait() {
        while (bStarted && !bEnded) Poll(0);
        return bStarted ? iStatus : -1;
    }
    // Waits for the program at most `seconds`, a bound only a hang reaches; false, with the program ended, when
    // it had to be ended.
    bool EndsWithin(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!HasEnded() && std::chrono::steady_clock::now() < end) usleep(1000);
        const bool ended = HasEnded();
        Kill();
        Wait();
        return ended;
    }
    // Whether the program has ended (or never started), without waiting.
    bool HasEnded() {
        if (bStarted && !bEnded) Poll(WNOHANG);
        return !bStarted || bEnded;
    }
    // Ends it at once.
    void Kill() {
        if (bStarted && !bEnded) kill(iPid, SIGKILL);
    }
    // What it printed.
    std::string Output() const { return ReadFile(sOutput); }

private:
    void Poll(int options) {
        int status = 0;
        const pid_t ended = waitpid(iPid, &status, options);
        if (ended == 0 || (ended < 0 && errno == EINTR)) return;
        iStatus = ended == iPid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        bEnded = true;
    }

    static int iRuns;
    std::string sOutput;
    pid_t iPid = 0;
    bool bStarted = false;
    bool bEnded = false;
    int iStatus = -1;
};
int FetchProcess::iRuns = 0;

// The line a fetch prints for bytes it read: `label`, their size and CRC.
std::string BytesLine(const char* label, const std::string& bytes) {
    char line[64];
    std::snprintf(line, sizeof(line), "%s %zu %08x\n", label, bytes.size(),
                  Crc32::Compute(unsigned(bytes.size()), bytes.data()));
    return line;
}

// What a fetch that got `body` whole prints.
std::string WholeOutput(const std::string& body) { return "progress 1\n" + BytesLine("body", body); }

// What a fetch that kept `kept` open, then got `then` whole, prints.
std::string KeptOutput(const std::string& kept, const std::string& then) {
    return WholeOutput(kept) + "kept open\n" + (then.empty() ? "" : WholeOutput(then)) + BytesLine("kept", kept);
}

// Bytes that no compressor shrinks, so that a pack holds as many as it is given.
std::string NoiseBytes(u32 size) {
    std::string bytes(size, '\0');
    u32 state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    return bytes;
}

// The one file under the home's cache folder: its path, empty when none or several.
std::string FindCacheFile(const std::string& home) {
    std::string found;
    int count = 0;
    FILE* list = popen(("find '" + home + "/.local' -path '*/.cache/*' -type f 2>/dev/null").c_str(), "r");
    if (!list) return found;
    char line[4096];
    while (std::fgets(line, sizeof(line), list)) {
        found = line;
        if (!found.empty() && found.back() == '\n') found.pop_back();
        ++count;
    }
    pclose(list);
    return count == 1 ? found : std::string();
}

class CacheProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Crc32::Init();
        sSite = oFolder / "site";
        ASSERT_EQ(mkdir(sSite.c_str(), 0700), 0);
        sHome = oFolder / "home";
        ASSERT_EQ(mkdir(sHome.c_str(), 0700), 0);
    }

    TempFolder oFolder;
    std::string sSite;
    std::string sHome;
};

// The words a test shares with a fetch process run with "control:PATH": the clock its timers read, the writes the
// slow-disk library lets through, the writes asked for, the frames the process has run, and whether a transfer
// holds bytes the cache did not take.
class FetchControl {
public:
    enum Word { kClock = 0, kAllowed = 1, kAsked = 2, kFrames = 3, kHeld = 4, kWords = 5 };

    explicit FetchControl(const std::string& path) : sPath(path) {
        const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (file < 0) return;
        if (ftruncate(file, kWords * 8) == 0) {
            void* words = mmap(nullptr, kWords * 8, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
            if (words != MAP_FAILED) pWords = static_cast<std::atomic<uint64_t>*>(words);
        }
        close(file);
    }
    ~FetchControl() {
        if (pWords) munmap(pWords, kWords * 8);
    }
    bool IsMapped() const { return pWords != nullptr; }
    std::string Argument() const { return "control:" + sPath; }
    uint64_t Get(Word word) const { return pWords[word].load(std::memory_order_acquire); }
    void Add(Word word, uint64_t amount) { pWords[word].fetch_add(amount, std::memory_order_acq_rel); }
    // Waits until the process has begun and ended `count` more frames, so that it has looked at what was set before;
    // false when it ended first.
    bool WaitFrames(FetchProcess& process, uint64_t count) {
        const uint64_t until = Get(kFrames) + count;
        while (Get(kFrames) < until) {
            if (process.HasEnded()) return false;
            usleep(200);
        }
        return true;
    }

private:
    std::string sPath;
    std::atomic<uint64_t>* pWords = nullptr;
};

TEST_F(CacheProcessesTest, ADownloadOntoASlowDiskArrivesWhole) {
    // The test is the disk and the clock: the writer puts one write on disk when the test allows it, and between
    // two writes the clock moves on by most of a stall limit. One data buffer takes many such steps to write, far
    // more than a stall may last, yet the writer moves all along, so the download must arrive whole. Nothing here
    // depends on how fast the machine runs: the clock stands still whenever the test does.
    const uint64_t kStallLimitPart = 15ull * 1000000000ull;
    // More than the cache and the HTTP layer hold between them, so that the cache must refuse bytes for a while.
    const std::string body = PatternBytes(24u << 20, 5);
    ASSERT_TRUE(WriteFile(sSite + "/slow.bin", body));
    FolderHTTPServer server(sSite);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    FetchControl control(oFolder / "control");
    ASSERT_TRUE(control.IsMapped());
    control.Add(FetchControl::kClock, 1000000000ull);
    FetchProcess fetch(sHome, server.Url("slow.bin"), "slow.bin",
                       SlowDisk(sHome, {"VELTANE_SLOW_WRITE_CONTROL=" + control.Argument().substr(8)}),
                       control.Argument());
    u32 steps = 0;
    while (!fetch.HasEnded()) {
        // The writer asks for its next write: every write before it is on disk and counted. The transfer looks at
        // the cache in the next frames; then, if the cache refuses bytes because its writer is behind, the clock
        // moves on by most of a stall. While the cache takes bytes, or waits for the server, the clock stands: the
        // server's pace is not what the test shows.
        while (control.Get(FetchControl::kAsked) <= control.Get(FetchControl::kAllowed) && !fetch.HasEnded())
            usleep(200);
        if (!control.WaitFrames(fetch, 2)) break;
        if (control.Get(FetchControl::kHeld)) {
            control.Add(FetchControl::kClock, kStallLimitPart);
            if (!control.WaitFrames(fetch, 2)) break;
            ++steps;
        }
        control.Add(FetchControl::kAllowed, 1);
    }
    EXPECT_EQ(fetch.Wait(), 0) << fetch.Output();
    EXPECT_EQ(fetch.Output(), WholeOutput(body));
    // The cache refused bytes for many steps: far longer, on the process's clock, than a stall may last.
    EXPECT_GT(steps, 20u);
}

TEST_F(CacheProcessesTest, TwoPlayersOnOneCacheFolderNeverMixTheirBytes) {
    // A pack of 4 MiB, built by the engine's own builder, onto a disk that takes about two seconds to write it.
    EngineTest::PlayerFolders folders;
    ASSERT_TRUE(WriteFile(folders.WorkPath() + "src/noise.bin", NoiseBytes(4u << 20)));
    PakFile builder;
    builder.SetName(String("Shared"));
    ASSERT_TRUE(builder.AddFile(String("src/noise.bin"), true));
    ASSERT_TRUE(builder.BuildPakFile(String(), String(sSite.c_str()), false, false));
    const std::string pack = ReadFile(sSite + "/Shared.zvk");
    ASSERT_GT(pack.size(), 4u << 20);
    FolderHTTPServer server(sSite);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    const std::string url = server.Url("Shared.zvk");

    const std::vector<std::string> slow = SlowDisk(sHome, {"VELTANE_SLOW_WRITE_RATE=2097152"});
    FetchProcess first(sHome, url, "Shared.zvk", slow, "1");
    // The second starts once the first has begun to write the file.
    std::string path;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    struct stat status;
    while (std::chrono::steady_clock::now() < end &&
           ((path = FindCacheFile(sHome)).empty() || stat(path.c_str(), &status) != 0 ||
            status.st_size == 0))
        usleep(10000);
    ASSERT_FALSE(path.empty()) << "the first player wrote no cache file: " << first.Output();
    FetchProcess second(sHome, url, "Shared.zvk", slow, "1");
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    // Each used a whole pack, and the file holds one download behind one header.
    EXPECT_EQ(first.Output(), WholeOutput(pack));
    EXPECT_EQ(second.Output(), WholeOutput(pack));
    // What was being written was the new version beside the file: the one file left is the file itself.
    path = FindCacheFile(sHome);
    const std::string file = ReadFile(path);
    ASSERT_GT(file.size(), 10u);
    const size_t header = u8(file[8]) | size_t(u8(file[9])) << 8;
    EXPECT_EQ(file.size(), header + pack.size());
    EXPECT_TRUE(file.compare(0, 4, "ZVC2") == 0 && file.compare(header, std::string::npos, pack) == 0)
        << "the cache file does not hold the pack whole";
}

// Points the served name at another version at once, as a site that publishes a new version does.
bool Publish(const std::string& served, const std::string& version) {
    const std::string next = served + ".next";
    unlink(next.c_str());
    return symlink(version.c_str(), next.c_str()) == 0 && rename(next.c_str(), served.c_str()) == 0;
}

TEST_F(CacheProcessesTest, ThreePlayersOnOneCacheFolderOnlyCallWholeWhatTheServerServed) {
    // Three players fetch one file into one cache folder while the site publishes another version of it every few
    // milliseconds until they are done; in some rounds one player is killed. Whoever ends whole must hold a
    // version the server served, however the players met: a player told the file is whole reads it after the
    // download lock has gone, and another player renewing the file meanwhile must not put a filling file under its
    // name, whether the first downloaded the file or found it whole. The file manager's preload opens late here, and
    // each player reads a while after it was told, which holds that window open in every round. Every fourth round
    // serves files too large for the precache, which a player reads from the disk by name.
    const int kRounds = 12;
    const int kVersions = 4;
    const int kMostFlips = 30000;  // a minute of publishing: a bound only a hang reaches
    const double kHangBoundSeconds = 60.0;
    const std::string served = sSite + "/shared.bin";
    // The versions, small and large, each of a length of its own so that every player revalidating sees a change,
    // and what a player that got each whole prints.
    std::vector<std::string> smallNames, largeNames, wholeOutputs;
    for (int v = 0; v < 2 * kVersions; ++v) {
        const bool large = v >= kVersions;
        const std::string bytes = PatternBytes(
            (large ? FileManager::kMaxEntrySize + 1 : u32(96 << 10)) + u32(v % kVersions) * 4099u, u32(v + 1));
        const std::string name = "version-" + std::to_string(v) + ".bin";
        ASSERT_TRUE(WriteFile(sSite + "/" + name, bytes));
        (large ? largeNames : smallNames).push_back(name);
        wholeOutputs.push_back(WholeOutput(bytes));
    }
    ASSERT_TRUE(Publish(served, smallNames[0]));
    FolderHTTPServer server(sSite);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    const std::string url = server.Url("shared.bin");
    // A disk of 50 MiB/s: a large version takes longer to write than a player waits before it reads, so a player
    // that read a renewed file would find it still filling.
    const std::vector<std::string> lateReads = SlowDisk(
        sHome, {"VELTANE_SLOW_OPEN_MS=40", "VELTANE_FETCH_READ_DELAY_MS=40", "VELTANE_SLOW_WRITE_RATE=52428800"});

    int wholeCount = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Large rounds are even ones, so that every player in them revalidates.
        const std::vector<std::string>& names = round % 4 == 2 ? largeNames : smallNames;
        ASSERT_TRUE(Publish(served, names[0]));
        std::vector<std::unique_ptr<FetchProcess>> players;
        const int killed = round % 3 == 1 ? (round / 3) % 3 : -1;
        for (int i = 0; i < 3; ++i) {
            // In odd rounds the last player trusts a whole copy it finds without asking the server.
            const bool trusting = i == 2 && round % 2 == 1;
            players.emplace_back(new FetchProcess(sHome, url, "shared.bin", lateReads, "1",
                                                  trusting ? std::vector<std::string>{"no-validation"}
                                                           : std::vector<std::string>{}));
            usleep(5000);
        }
        auto running = [&] {
            for (auto& player : players)
                if (!player->HasEnded()) return true;
            return false;
        };
        for (int flip = 1; flip < kMostFlips && running(); ++flip) {
            ASSERT_TRUE(Publish(served, names[size_t(flip) % names.size()]));
            if (flip == 10 * (round % 6) && killed >= 0) players[size_t(killed)]->Kill();
            usleep(2000);
        }
        for (auto& player : players)
            ASSERT_TRUE(player->EndsWithin(kHangBoundSeconds)) << "a player hung in round " << round << ": "
                                                               << player->Output();
        for (int i = 0; i < 3; ++i) {
            if (i == killed) continue;
            const std::string output = players[size_t(i)]->Output();
            EXPECT_EQ(players[size_t(i)]->Wait(), 0) << "round " << round << ", player " << i << ": " << output;
            const bool known = std::find(wholeOutputs.begin(), wholeOutputs.end(), output) != wholeOutputs.end();
            EXPECT_TRUE(known) << "round " << round << ", player " << i << " called whole what no version is: "
                               << output;
            wholeCount += known ? 1 : 0;
        }
    }
    EXPECT_GT(wholeCount, 0);
}

// Whether a process has printed `text`.
bool HasPrinted(FetchProcess& process, const std::string& text) { return process.Output().find(text) != std::string::npos; }

TEST_F(CacheProcessesTest, APlayerKeepingALargeFileNeverHoldsUpAnotherThatRenewsIt) {
    // A file too large for the precache is read by its name for as long as its player keeps it (a movie, a long
    // sound): other players on the same cache folder read it beside that one, and one that fetches a new version
    // gets it without waiting for the first to let go, while the first reads on in the version it was given.
    const double kHangBoundSeconds = 60.0;
    const uint64_t kKeptNanoseconds = 60ull * 1000000000ull;
    const std::string oldBody = PatternBytes(16u << 20, 3);
    const std::string newBody = PatternBytes((16u << 20) + 4099u, 4);
    ASSERT_GT(oldBody.size(), FileManager::kMaxEntrySize);
    ASSERT_TRUE(WriteFile(sSite + "/large-1.bin", oldBody));
    ASSERT_TRUE(WriteFile(sSite + "/large-2.bin", newBody));
    FolderHTTPServer server(sSite);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    const std::string oldURL = server.Url("large-1.bin"), newURL = server.Url("large-2.bin");
    {
        FetchProcess first(sHome, oldURL, "large.bin", {}, "1");
        ASSERT_TRUE(first.EndsWithin(kHangBoundSeconds)) << first.Output();
        ASSERT_EQ(first.Output(), WholeOutput(oldBody));
    }

    // The holder's clock is the test's: it moves a millisecond per millisecond until the holder has the file open,
    // and then stands for as long as the others take, so that the holder is still holding whatever their pace.
    FetchControl control(oFolder / "control");
    ASSERT_TRUE(control.IsMapped());
    control.Add(FetchControl::kClock, 1000000000ull);
    FetchProcess holder(sHome, oldURL, "large.bin", {"VELTANE_FETCH_KEEP_MS=60000"}, control.Argument(), {"keep"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangBoundSeconds);
    while (!HasPrinted(holder, "kept open") && !holder.HasEnded() && std::chrono::steady_clock::now() < end) {
        control.Add(FetchControl::kClock, 1000000ull);
        usleep(1000);
    }
    ASSERT_TRUE(HasPrinted(holder, "kept open")) << holder.Output();

    FetchProcess reader(sHome, oldURL, "large.bin", {}, "1");
    ASSERT_TRUE(reader.EndsWithin(kHangBoundSeconds)) << "a reader waited for the holder: " << reader.Output();
    EXPECT_EQ(reader.Output(), WholeOutput(oldBody));
    FetchProcess renewer(sHome, newURL, "large.bin", {}, "1");
    ASSERT_TRUE(renewer.EndsWithin(kHangBoundSeconds)) << "the renewal waited for the holder: " << renewer.Output();
    EXPECT_EQ(renewer.Output(), WholeOutput(newBody));
    EXPECT_FALSE(holder.HasEnded()) << holder.Output();

    // A minute later on its clock the holder reads the rest: the version it was given, whole.
    control.Add(FetchControl::kClock, kKeptNanoseconds);
    ASSERT_TRUE(holder.EndsWithin(kHangBoundSeconds)) << holder.Output();
    EXPECT_EQ(holder.Output(), KeptOutput(oldBody, ""));
    const std::string file = ReadFile(FindCacheFile(sHome));
    EXPECT_TRUE(file.size() > newBody.size() && file.compare(file.size() - newBody.size(), newBody.size(), newBody) == 0)
        << "the name does not hold the new version";
}

TEST_F(CacheProcessesTest, PlayersEachKeepingAFileAnotherRenewsNeverWaitForEachOther) {
    // Players in a ring on one cache folder: each keeps its file open and then needs a newer version of the next
    // one's, which that player keeps. Files too large for the precache are read by name for as long as they are kept.
    const double kHangBoundSeconds = 60.0;
    const u32 kSizes[2] = {8u << 20, 16u << 20};
    FolderHTTPServer server(sSite);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    for (int players : {2, 3}) {
        SCOPED_TRACE(std::to_string(players) + " players");
        const std::string home = oFolder / ("home" + std::to_string(players));
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        std::vector<std::string> names, oldBodies, newBodies;
        for (int f = 0; f < players; ++f) {
            names.push_back("ring" + std::to_string(players) + "-" + std::to_string(f) + ".bin");
            // The ring of two takes the sizes the fault was seen with; a ring of three, files just past the
            // precache's limit, which are enough.
            const u32 size = players == 2 ? kSizes[f] : FileManager::kMaxEntrySize + (u32(f) + 1) * 4096u;
            oldBodies.push_back(PatternBytes(size, u32(10 * players + f)));
            newBodies.push_back(PatternBytes(size + 4099u, u32(20 * players + f)));
            ASSERT_TRUE(WriteFile(sSite + "/old-" + names[f], oldBodies[f]));
            ASSERT_TRUE(WriteFile(sSite + "/new-" + names[f], newBodies[f]));
        }
        auto url = [&](const char* version, int f) { return server.Url(version + names[size_t(f)]); };
        for (int f = 0; f < players; ++f) {
            FetchProcess first(home, url("old-", f), names[size_t(f)], {}, "1");
            ASSERT_TRUE(first.EndsWithin(kHangBoundSeconds)) << first.Output();
            ASSERT_EQ(first.Output(), WholeOutput(oldBodies[size_t(f)]));
        }

        // Each keeps the old version of its file open until all do; then each renews the next one's.
        const std::string barrier = home + "/barrier";
        std::vector<std::unique_ptr<FetchProcess>> ring;
        for (int f = 0; f < players; ++f) {
            const int next = (f + 1) % players;
            ring.emplace_back(new FetchProcess(home, url("old-", f), names[size_t(f)],
                                               {"VELTANE_FETCH_BARRIER=" + barrier}, "1",
                                               {"keep", "then", url("new-", next), names[size_t(next)]}));
        }
        auto allKept = [&] {
            for (auto& player : ring)
                if (!HasPrinted(*player, "kept open") || player->HasEnded()) return false;
            return true;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangBoundSeconds);
        while (!allKept() && std::chrono::steady_clock::now() < end) usleep(1000);
        ASSERT_TRUE(allKept()) << ring[0]->Output();
        ASSERT_TRUE(WriteFile(barrier, ""));

        for (int f = 0; f < players; ++f) {
            FetchProcess& player = *ring[size_t(f)];
            ASSERT_TRUE(player.EndsWithin(kHangBoundSeconds)) << "player " << f << " waited: " << player.Output();
            EXPECT_EQ(player.Output(), KeptOutput(oldBodies[size_t(f)], newBodies[size_t((f + 1) % players)]))
                << "player " << f;
        }
    }
}

TEST_F(CacheProcessesTest, ANewVersionLeftByAKilledPlayerIsNeverTakenForWhole) {
    // A player killed while it writes a new version leaves it half written beside the file: the file stays the
    // last whole version, and the next player that renews it writes its own version whole.
    const double kHangBoundSeconds = 60.0;
    const std::string oldBody = PatternBytes(1u << 20, 5);
    const std::string newBody = PatternBytes((4u << 20) + 4099u, 6);
    ASSERT_TRUE(WriteFile(sSite + "/old.bin", oldBody));
    ASSERT_TRUE(WriteFile(sSite + "/new.bin", newBody));
    FolderHTTPServer server(sSite);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    {
        FetchProcess first(sHome, server.Url("old.bin"), "file.bin", {}, "1");
        ASSERT_TRUE(first.EndsWithin(kHangBoundSeconds)) << first.Output();
        ASSERT_EQ(first.Output(), WholeOutput(oldBody));
    }
    const std::string path = FindCacheFile(sHome);
    ASSERT_FALSE(path.empty());
    const std::string whole = ReadFile(path);

    // A disk of 1 MiB/s: the new version takes seconds to write, and the player is killed partway.
    {
        FetchProcess killed(sHome, server.Url("new.bin"), "file.bin", SlowDisk(sHome, {"VELTANE_SLOW_WRITE_RATE=1048576"}),
                            "1");
        std::string renewal;
        struct stat status;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangBoundSeconds);
        while (std::chrono::steady_clock::now() < end && !killed.HasEnded()) {
            FILE* list = popen(("ls '" + path + "'.* 2>/dev/null").c_str(), "r");
            char line[4096] = {};
            if (list && std::fgets(line, sizeof(line), list)) renewal = std::string(line, std::strcspn(line, "\n"));
            if (list) pclose(list);
            if (!renewal.empty() && stat(renewal.c_str(), &status) == 0 && status.st_size > (1 << 20)) break;
            usleep(10000);
        }
        ASSERT_FALSE(killed.HasEnded()) << "the renewal ended before it could be killed: " << killed.Output();
        killed.Kill();
    }
    EXPECT_TRUE(ReadFile(path) == whole) << "a half-written version stands under the name";

    // A player that trusts what it finds takes the old version, whole.
    FetchProcess trusting(sHome, server.Url("new.bin"), "file.bin", {}, "1", {"no-validation"});
    ASSERT_TRUE(trusting.EndsWithin(kHangBoundSeconds)) << trusting.Output();
    EXPECT_EQ(trusting.Output(), WholeOutput(oldBody));
    // One that asks the server renews it, over what the killed one left.
    FetchProcess renewing(sHome, server.Url("new.bin"), "file.bin", {}, "1");
    ASSERT_TRUE(renewing.EndsWithin(kHangBoundSeconds)) << renewing.Output();
    EXPECT_EQ(renewing.Output(), WholeOutput(newBody));
    EXPECT_EQ(FindCacheFile(sHome), path) << "the half-written version was left beside the file";
}

// The cache of a player in this process, next to other players run as processes on the same cache folder.
class CachePlayersTest : public CacheFixture {
protected:
    // Asks this player's cache for the file at the URL and runs its frames until the file is whole or has failed;
    // its last progress.
    float Fetch(const String& name, const std::string& url) {
        oCache.SendFileRequest(name, String(url.c_str()), String(), String(), nullptr, nullptr, nullptr, false);
        float progress = 0.0f;
        UpdateUntil(oFiles, [&] {
            oNetwork.RunOneFrame();
            progress = oCache.GetCacheFileProgress(name);
            return progress >= 1.0f || progress == -2.0f;
        }, 60.0);
        return progress;
    }
};

TEST_F(CachePlayersTest, APackOpenedByOnePlayerStaysReadableWhileAnotherRenewsIt) {
    const std::string site = oFolders.oFolder / "site";
    ASSERT_EQ(mkdir(site.c_str(), 0700), 0);
    // Two versions of one pack, of other lengths and contents, built by the engine's own builder.
    auto buildPack = [&](const std::string& content) {
        EXPECT_TRUE(WriteFile(oFolders.WorkPath() + "src/entry.bin", content));
        PakFile builder;
        builder.SetName(String("Renewed"));
        EXPECT_TRUE(builder.AddFile(String("src/entry.bin"), false));
        EXPECT_TRUE(builder.BuildPakFile(String(), String(site.c_str()), false, false));
        return ReadFile(site + "/Renewed.zvk");
    };
    const std::string oldEntry = PatternBytes(300000, 7);
    const std::string oldPack = buildPack(oldEntry);
    FolderHTTPServer server(site);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    const std::string url = server.Url("Renewed.zvk");

    // This player fetches the pack, and the cache opens it.
    oCache.SetGameKey(String("game"));
    const String name("Renewed.zvk");
    ASSERT_EQ(Fetch(name, url), 1.0f);
    ASSERT_EQ(oFiles.GetPakFileCount(), 1u);

    // The site publishes a new pack, and another player renews the cached copy.
    const std::string newPack = buildPack(PatternBytes(200000, 8));
    ASSERT_NE(newPack, oldPack);
    {
        FetchProcess other(oFolders.oFolder.Path(), url, "Renewed.zvk", {}, "1");
        ASSERT_TRUE(other.EndsWithin(60.0)) << "the other player hung: " << other.Output();
        EXPECT_EQ(other.Wait(), 0) << other.Output();
        EXPECT_EQ(other.Output(), WholeOutput(newPack));
    }
    const std::string file = ReadFile(PathOf("Renewed.zvk"));
    ASSERT_GT(file.size(), newPack.size());
    EXPECT_EQ(file.substr(file.size() - newPack.size()), newPack) << "the other player did not renew the file";

    // The pack this player opened still reads the version it was given.
    String entry("Renewed/src/entry.bin");
    Buffer data;
    u32 total = 0;
    ASSERT_TRUE(oFiles.OpenFileInPackFile(entry, &data, total, nullptr, 0, 0));
    EXPECT_TRUE(BytesOf(data) == oldEntry) << "the open pack reads " << data.GetSize() << " bytes that are not its own";
}

TEST_F(CachePlayersTest, AFileThePrecacheLetGoIsReadAsAWholeVersionAfterAnotherPlayerRenewedIt) {
    // A file the precache holds is read from memory, and its lock goes at once; once the precache lets it go for
    // room, a later read goes to the disk by its name, which another player may have renewed meanwhile.
    const std::string site = oFolders.oFolder / "site";
    ASSERT_EQ(mkdir(site.c_str(), 0700), 0);
    const std::string oldBody = PatternBytes(96u << 10, 5);
    ASSERT_TRUE(WriteFile(site + "/small.bin", oldBody));
    FolderHTTPServer server(site);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    const std::string url = server.Url("small.bin");

    oCache.SetGameKey(String("game"));
    const String name("small.bin");
    ASSERT_EQ(Fetch(name, url), 1.0f);
    const String path(PathOf("small.bin").c_str());
    oFiles.InvalidateEntry(path);

    // Another player renews the file with a version whose length, and so whose header, is another.
    const std::string newBody = PatternBytes(1500000, 6);
    ASSERT_TRUE(WriteFile(site + "/small.bin", newBody));
    {
        FetchProcess other(oFolders.oFolder.Path(), url, "small.bin", {}, "1");
        ASSERT_TRUE(other.EndsWithin(60.0)) << "the other player hung: " << other.Output();
        EXPECT_EQ(other.Output(), WholeOutput(newBody));
    }

    // This player opens the file again: the bytes it is pointed at are one whole version.
    String opened("small.bin");
    float wanted = 1.0f;
    unsigned int offset = 0, size = 0;
    ASSERT_TRUE(CacheOpenFile(opened, nullptr, &wanted, offset, size, &oCache));
    const std::string file = ReadFile(opened.CStr());
    ASSERT_LE(offset, file.size());
    const std::string body = file.substr(offset, size);
    EXPECT_TRUE(body == oldBody || body == newBody)
        << "the file opened by name reads " << body.size() << " bytes that are no version";
}

TEST_F(CachePlayersTest, AFileRenewedOverAndOverKeepsOnlyTheVersionsItsStreamsRead) {
    // A game that asks for a large file again and again (a feed, a live texture) renews it each time and reads each
    // version by the name the cache gives, past the precache's limit. Every version it reads must be whole, a stream
    // opened on the first must read the first to its end, and the versions no stream reads must not stay open.
    const std::string site = oFolders.oFolder / "site";
    ASSERT_EQ(mkdir(site.c_str(), 0700), 0);
    FolderHTTPServer server(site);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    const std::string url = server.Url("large.bin");
    // Each version has a modification time of its own: the server tells versions apart by the second.
    auto publish = [&](int version) {
        const std::string body = PatternBytes(FileManager::kMaxEntrySize + 1000 + u32(version), u32(version));
        EXPECT_TRUE(WriteFile(site + "/large.bin", body));
        const timeval times[2] = {{1700000000 + 10 * version, 0}, {1700000000 + 10 * version, 0}};
        EXPECT_EQ(utimes((site + "/large.bin").c_str(), times), 0);
        return body;
    };

    oCache.SetGameKey(String("game"));
    const String name("large.bin");
    const std::string first = publish(1);
    ASSERT_EQ(Fetch(name, url), 1.0f);
    File kept;
    ASSERT_TRUE(kept.OpenForLoad(name.CStr(), true, "", false, nullptr, true));
    const int before = CountDescriptors();
    const int kRenewals = 12;
    for (int version = 2; version < 2 + kRenewals; ++version) {
        const std::string body = publish(version);
        ASSERT_EQ(Fetch(name, url), 1.0f) << "renewal to version " << version;
        File whole;
        ASSERT_TRUE(whole.OpenForLoad(name.CStr(), true, "", false, nullptr, false));
        EXPECT_TRUE(BytesOf(whole.GetStream()) == body) << "version " << version << " was not read whole";
    }
    // The stream's version and the current one stay open, and no other, however busy the worker was with the
    // stream when each was renewed; one per renewal would run a long game out of descriptors.
    EXPECT_LE(CountDescriptors(), before + 2) << "after " << kRenewals << " renewals";
    std::string streamed;
    ASSERT_TRUE(DrainStream(kept, streamed)) << "the stream hung";
    EXPECT_TRUE(streamed == first) << "the stream opened on the first version did not read it whole";
}

}  // namespace
