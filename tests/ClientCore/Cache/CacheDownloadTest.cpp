// Downloads into the cache from a plain static web server (Python's http.server), through the cache's own
// request path, the HTTP connection manager and the file manager's writer thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "Support/Network/FolderHTTPServer.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

using namespace CacheTest;
using Veltane::EngineCore::Log;
using Veltane::EngineCore::PakFile;
using Veltane::EngineCore::FileManagerTestSupport::PatternBytes;
using Veltane::Test::FolderHTTPServer;

namespace {

const u32 kLargeFileSize = 64u << 20;
// The header the cache writes in front of every download: "ZVC2", the day, the header size, then its texts.
const size_t kDownloadHeaderSizeAt = 8;

std::vector<std::string> gDownloadWarnings;
void RecordDownloadWarning(int, const char* text) { gDownloadWarnings.push_back(text); }

class CacheDownloadTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        gDownloadWarnings.clear();
        Log::SetWarningCallback(RecordDownloadWarning);
        sSite = oFolders.oFolder / "site";
        ASSERT_TRUE(WriteFile(sSite + "/.keep", ""));
    }
    void TearDown() override {
        Log::SetWarningCallback(nullptr);
        CacheFixture::TearDown();
    }

    // Runs client frames (the network, then the file manager) until the name's progress is final: 1 or -2.
    float Fetch(const char* name, const std::string& url) {
        const String key(name[0] ? name : url.c_str());
        oCache.SendFileRequest(String(name), String(url.c_str()), String(), String(), nullptr, nullptr, nullptr,
                               false);
        float progress = -1.0f;
        const bool ended = UpdateUntil(
            oFiles,
            [&] {
                oNetwork.RunOneFrame();
                progress = oCache.GetCacheFileProgress(key);
                return progress >= 1.0f || progress == -2.0f;
            },
            120.0);
        EXPECT_TRUE(ended) << "the download hung";
        if (progress >= 1.0f) Settle(oCache.FindCacheFile(key));
        return progress;
    }
    // Whether the cache file holds a ZVC2 header and then exactly `body`.
    static ::testing::AssertionResult HoldsBehindHeader(const std::string& path, const std::string& body) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return ::testing::AssertionFailure() << path << " is missing";
        // Room for the largest header a u16 can state, and one byte more than expected, so a longer file shows.
        std::string bytes(0x10000 + body.size() + 1, '\0');
        bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file));
        std::fclose(file);
        if (bytes.size() < kDownloadHeaderSizeAt + 2 || bytes.compare(0, 4, "ZVC2") != 0)
            return ::testing::AssertionFailure() << "no ZVC2 header";
        const size_t header = u8(bytes[kDownloadHeaderSizeAt]) | size_t(u8(bytes[kDownloadHeaderSizeAt + 1])) << 8;
        if (header > bytes.size() || bytes.size() - header != body.size())
            return ::testing::AssertionFailure() << "a body of " << bytes.size() - header << " bytes behind a header of "
                                                 << header << ", not " << body.size();
        if (bytes.compare(header, body.size(), body) != 0) return ::testing::AssertionFailure() << "the bytes differ";
        return ::testing::AssertionSuccess();
    }
    // Nothing queued or running in the HTTP manager.
    bool HttpIdle() { return Http().GetRequestInQueueCount() + Http().GetRequestInProgressCount() == 0; }

    std::string sSite;
};

TEST_F(CacheDownloadTest, PacksAndLargeFilesArriveWholeBehindTheirHeader) {
    // A pack written by the engine's own builder, and a 64 MiB file.
    const std::string work = oFolders.WorkPath();
    ASSERT_TRUE(WriteFile(work + "src/a.txt", PatternBytes(5000, 1)));
    ASSERT_TRUE(WriteFile(work + "src/b.txt", "second entry"));
    PakFile builder;
    builder.SetName(String("Game"));
    ASSERT_TRUE(builder.AddFile(String("src/a.txt"), false));
    ASSERT_TRUE(builder.AddFile(String("src/b.txt"), false));
    ASSERT_TRUE(builder.BuildPakFile(String(), String(sSite.c_str()), false, true));
    const std::string pack = ReadFile(sSite + "/Game.zvk");
    ASSERT_GT(pack.size(), 25u);
    const std::string large = PatternBytes(kLargeFileSize, 3);
    ASSERT_TRUE(WriteFile(sSite + "/big.bin", large));

    FolderHTTPServer server(sSite);
    ASSERT_NE(server.GetPort(), 0) << "python3 -m http.server did not start";

    EXPECT_FLOAT_EQ(Fetch("Game.zvk", server.Url("Game.zvk")), 1.0f);
    EXPECT_TRUE(HoldsBehindHeader(PathOf("Game.zvk"), pack));
    // A file named by its URL alone is kept under the URL.
    const std::string bigUrl = server.Url("big.bin");
    EXPECT_FLOAT_EQ(Fetch("", bigUrl), 1.0f);
    EXPECT_TRUE(HoldsBehindHeader(PathOf(bigUrl.c_str()), large));

    // Asked again, complete files stop at the first call: nothing reaches the network.
    ASSERT_TRUE(HttpIdle());
    oCache.SendFileRequest(String("Game.zvk"), String(server.Url("Game.zvk").c_str()), String(), String(), nullptr,
                           nullptr, nullptr, false);
    oCache.SendFileRequest(String(), String(bigUrl.c_str()), String(), String(), nullptr, nullptr, nullptr, false);
    EXPECT_TRUE(HttpIdle());
    EXPECT_FLOAT_EQ(oCache.GetCacheFileProgress(String("Game.zvk")), 1.0f);

    // A file the server does not have fails, and says so.
    const std::string missing = server.Url("missing.zvk");
    EXPECT_FLOAT_EQ(Fetch("missing.zvk", missing), -2.0f);
    int failed = 0;
    for (const std::string& line : gDownloadWarnings) failed += line == missing + " failed" ? 1 : 0;
    EXPECT_EQ(failed, 1) << ::testing::PrintToString(gDownloadWarnings);
}

}  // namespace
