// The cache in processes of their own (veltane_cache_fetch): a disk slowed by a library loaded in front of the C
// library's writes, and two players that share one cache folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/PakFile.h"
#include "Support/Network/FolderHTTPServer.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

extern char** environ;

using namespace CacheTest;
using Veltane::EngineCore::Crc32;
using Veltane::EngineCore::PakFile;
using Veltane::EngineCore::FileManagerTestSupport::PatternBytes;
using Veltane::EngineCore::FileManagerTestSupport::TempFolder;
using Veltane::Test::FolderHTTPServer;

namespace {

// One veltane_cache_fetch run, its output gathered in a file.
class FetchProcess {
public:
    // Starts a fetch of `url` as `name` into the cache under `home`; `slowRate` bytes a second for its writes under
    // `home` (0: the disk as it is), its idle timers `clockScale` times faster than the machine's.
    FetchProcess(const std::string& home, const std::string& url, const std::string& name, long slowRate,
                 double clockScale)
        : sOutput(home + "/fetch-" + std::to_string(++iRuns) + ".txt") {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            if (slowRate <= 0 || (text.rfind("LD_PRELOAD=", 0) != 0 && text.rfind("ASAN_OPTIONS=", 0) != 0))
                environment.push_back(text);
        }
        if (slowRate > 0) {
            environment.push_back(std::string("LD_PRELOAD=") + VELTANE_SLOW_WRITE);
            environment.push_back("VELTANE_SLOW_WRITE_FOLDER=" + home + "/");
            environment.push_back("VELTANE_SLOW_WRITE_RATE=" + std::to_string(slowRate));
            // A sanitizer's runtime would refuse to start behind a library loaded before it.
            environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
        }
        const std::string scale = std::to_string(clockScale);
        std::vector<const char*> arguments = {VELTANE_CACHE_FETCH, home.c_str(), url.c_str(), name.c_str(),
                                              scale.c_str(), nullptr};
        std::vector<char*> variables;
        for (std::string& variable : environment) variables.push_back(&variable[0]);
        variables.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, sOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bStarted = posix_spawn(&iPid, VELTANE_CACHE_FETCH, &actions, nullptr,
                               const_cast<char* const*>(arguments.data()), variables.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~FetchProcess() { Wait(); }

    // Waits for the program; its exit status, or -1 when it did not start or end by itself.
    int Wait() {
        if (bStarted && !bEnded) {
            int status = 0;
            while (waitpid(iPid, &status, 0) < 0 && errno == EINTR) {
            }
            iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            bEnded = true;
        }
        return bStarted ? iStatus : -1;
    }
    // What it printed.
    std::string Output() const { return ReadFile(sOutput); }

private:
    static int iRuns;
    std::string sOutput;
    pid_t iPid = 0;
    bool bStarted = false;
    bool bEnded = false;
    int iStatus = -1;
};
int FetchProcess::iRuns = 0;

// What a fetch that got `body` whole prints.
std::string WholeOutput(const std::string& body) {
    char line[64];
    std::snprintf(line, sizeof(line), "progress 1\nbody %zu %08x\n", body.size(),
                  Crc32::Compute(unsigned(body.size()), body.data()));
    return line;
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

TEST_F(CacheProcessesTest, ADownloadOntoASlowDiskArrivesWhole) {
    // At 1 MiB/s one data buffer takes over 4 s to write, which the timers, ten times faster, see as 45 s: more
    // than a stall may last. The writer moves all along: each 256 KiB it puts on disk is 2.5 s to them, so a busy
    // machine would have to hold the writer back for 2 s to fail the download.
    const std::string body = PatternBytes(20u << 20, 5);
    ASSERT_TRUE(WriteFile(sSite + "/slow.bin", body));
    FolderHTTPServer server(sSite);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";
    FetchProcess fetch(sHome, server.Url("slow.bin"), "slow.bin", 1 << 20, 10.0);
    EXPECT_EQ(fetch.Wait(), 0) << fetch.Output();
    EXPECT_EQ(fetch.Output(), WholeOutput(body));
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

    FetchProcess first(sHome, url, "Shared.zvk", 2 << 20, 1.0);
    // The second starts once the first has begun to write the file.
    std::string path;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    struct stat status;
    while (std::chrono::steady_clock::now() < end &&
           ((path = FindCacheFile(sHome)).empty() || stat(path.c_str(), &status) != 0 ||
            status.st_size == 0))
        usleep(10000);
    ASSERT_FALSE(path.empty()) << "the first player wrote no cache file: " << first.Output();
    FetchProcess second(sHome, url, "Shared.zvk", 2 << 20, 1.0);
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    // Each used a whole pack, and the file holds one download behind one header.
    EXPECT_EQ(first.Output(), WholeOutput(pack));
    EXPECT_EQ(second.Output(), WholeOutput(pack));
    const std::string file = ReadFile(path);
    ASSERT_GT(file.size(), 10u);
    const size_t header = u8(file[8]) | size_t(u8(file[9])) << 8;
    EXPECT_EQ(file.size(), header + pack.size());
    EXPECT_TRUE(file.compare(0, 4, "ZVC2") == 0 && file.compare(header, std::string::npos, pack) == 0)
        << "the cache file does not hold the pack whole";
}

}  // namespace
