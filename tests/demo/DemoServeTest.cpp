// The demo's data pack as the player meets it on the network: `scripts/demo.sh play` given the URL of a small
// server of this test's own on 127.0.0.1, which hands the pack out a part at a time, or breaks off. The loading
// game shows the download on its bar and launches the pack once it is whole; a download that breaks off ends the
// player with the status of a failed game and a logged error, never a crash. Last, the script's own server: on
// 127.0.0.1 alone, and gone when the player ends.
#include "tests/demo/DemoTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Support/Network/HTTPTestServer.h"

using namespace DemoTest;
using Veltane::Test::HTTPTestServer;

namespace {

// The loading game's bar, from the demo writer: centred in the window, 1.2 x 0.1 viewport units (-1 to 1 across),
// the dark track (32, 32, 32) behind the green bar (64, 224, 96) that fills from the left.
const int kBarLeft = kWindowX + int(0.2f * kWindowWidth);
const int kBarWidth = int(0.6f * kWindowWidth);
const int kBarRow = kWindowY + kWindowHeight / 2;
const RGB kBarGreen = {64, 224, 96};
const RGB kTrackDark = {32, 32, 32};
const int kBarTolerance = 12;
// How long the held download may take to show on the bar, and the whole pack to be opened: hang bounds only.
const double kShowLimitSeconds = 60.0;
const std::chrono::milliseconds kExitLimit(60000);

// The column of the bar at that share of its width.
int BarColumn(double share) { return kBarLeft + int(share * kBarWidth); }

// Whether the bar shows the share: green left of it, the dark track right of it (a few columns either side, for the
// rounding of a value stored in 255 steps).
bool BarShows(const Screenshot& shot, double share) {
    const int edge = BarColumn(share);
    return Near(shot.At(edge - 6, kBarRow), kBarGreen, kBarTolerance) &&
           Near(shot.At(edge + 6, kBarRow), kTrackDark, kBarTolerance) &&
           Near(shot.At(kBarLeft + 2, kBarRow), kBarGreen, kBarTolerance) &&
           Near(shot.At(kBarLeft + kBarWidth - 3, kBarRow), kTrackDark, kBarTolerance);
}

// Whether the demo's scene shows: its sky a few pixels inside the window's top corners.
bool ShowsTheDemo(const Screenshot& shot) {
    return Near(shot.At(kWindowX + 4, kWindowY + 4), kSkyColor, kExactTolerance) &&
           Near(shot.At(kWindowX + kWindowWidth - 5, kWindowY + 4), kSkyColor, kExactTolerance);
}

// The head of an answer of 200 for a body of that length.
std::string Head(size_t length) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

// The addresses (as /proc/net/tcp writes them, "0100007F" for 127.0.0.1) that listen on the TCP port; none once
// nothing does.
std::vector<std::string> ListeningAddresses(int port) {
    char portText[8];
    std::snprintf(portText, sizeof(portText), "%04X", port);
    std::vector<std::string> addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const std::string& line : Lines(ReadText(table))) {
            std::istringstream words(line);
            std::string slot, local, remote, state;
            words >> slot >> local >> remote >> state;
            const size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == portText)
                addresses.push_back(local.substr(0, colon));
        }
    }
    return addresses;
}

// The port of the pack's URL in the player's log (the start-up document names "http://127.0.0.1:PORT/Demo.zvk");
// 0 when not there yet.
int ServedPort(const std::string& log) {
    const std::string head = "http://127.0.0.1:";
    const size_t at = log.find(head);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + head.size());
}

class DemoServe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The packs written and packed as `make run` does; the loading pack goes beside the player.
        iPackStatus = RunCommand("bash '" + kScript + "' pack '" + kBuildFolder + "' >/dev/null");
        sPack = ReadText(kBuildFolder + "/demo/Demo.zvk");
    }
    void SetUp() override {
        ASSERT_EQ(iPackStatus, 0) << "scripts/demo.sh pack failed";
        ASSERT_GT(sPack.size(), 1000u);
        pDisplay = XOpenDisplay(nullptr);
        ASSERT_NE(pDisplay, nullptr) << "no display: the demo's test runs on a display of its own";
    }
    void TearDown() override {
        if (pDisplay) XCloseDisplay(pDisplay);
    }
    // Waits up to `seconds` for a screenshot that satisfies `test`, or for the player to end; the last one.
    template <typename Test>
    Screenshot WaitFor(DemoPlayer& player, double seconds, Test test) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        for (;;) {
            Screenshot shot(pDisplay);
            if (test(shot) || Clock::now() >= end || !player.IsRunning()) return shot;
            std::this_thread::sleep_for(kPoll);
        }
    }
    static std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    static std::string PackURL(const HTTPTestServer& server) {
        return "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/Demo.zvk";
    }

    static int iPackStatus;
    static std::string sPack;
    Display* pDisplay = nullptr;
    UserFolders oFolders;
};

int DemoServe::iPackStatus = -1;
std::string DemoServe::sPack;

// The server sends the first half of the pack and holds the rest: the bar stands at half, the loading game runs.
// Released, the rest comes, and the client opens the pack and plays the demo.
TEST_F(DemoServe, TheLoadingGameShowsTheDownloadOnItsBarThenLaunchesThePack) {
    const size_t half = sPack.size() / 2;
    HTTPTestServer::Answer answer;
    answer.aParts = {Head(sPack.size()) + sPack.substr(0, half), sPack.substr(half)};
    HTTPTestServer server(answer);
    ASSERT_NE(server.GetPort(), 0);
    DemoPlayer player(oFolders, {"ALSOFT_DRIVERS=null"}, PackURL(server));

    const Screenshot loading = WaitFor(player, kShowLimitSeconds, [](const Screenshot& s) { return BarShows(s, 0.5); });
    const std::string picture = loading.SaveTo(kShotFolder, "demo-loading");
    EXPECT_TRUE(BarShows(loading, 0.5)) << "the bar does not stand at half: " << picture << "; standard error:\n"
                                        << player.StandardError();
    EXPECT_FALSE(ShowsTheDemo(loading));
    EXPECT_EQ(server.GetRequest().rfind("GET /Demo.zvk ", 0), 0u) << server.GetRequest();

    server.Release();
    const Screenshot shown = WaitFor(player, kShowLimitSeconds, ShowsTheDemo);
    EXPECT_TRUE(ShowsTheDemo(shown)) << "the demo did not show: " << shown.Save(TestName()) << "; standard error:\n"
                                     << player.StandardError();
    std::chrono::milliseconds took(0);
    EXPECT_EQ(player.Terminate(kStopHangLimit, took), 0) << player.StandardError() << player.HangReport();
    EXPECT_EQ(server.GetConnectionCount(), 1);

    const std::string log = ReadText(oFolders.LogFile());
    EXPECT_NE(log.find("Loading " + PackURL(server)), std::string::npos) << log;
    EXPECT_NE(log.find(PackURL(server) + " loaded"), std::string::npos) << log;
    EXPECT_FALSE(HasSanitizerReport(player.StandardError())) << player.StandardError();
}

// Downloads that break off: each ends the player with 2, a failed game, after the one error that says so.
TEST_F(DemoServe, ADownloadThatBreaksOffEndsWith2AndALoggedError) {
    const struct {
        const char* sName;
        bool bWithHead;
        size_t iBodyBytes;
    } cases[] = {
        {"the server closes mid-download", true, sPack.size() / 3},
        {"the server closes without an answer", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        UserFolders folders;
        HTTPTestServer::Answer answer;
        answer.aParts = {(c.bWithHead ? Head(sPack.size()) : std::string()) + sPack.substr(0, c.iBodyBytes)};
        HTTPTestServer server(answer);
        ASSERT_NE(server.GetPort(), 0);
        DemoPlayer player(folders, {"ALSOFT_DRIVERS=null"}, PackURL(server));
        EXPECT_EQ(player.WaitForExit(kExitLimit), 2) << player.StandardError();

        const std::string line = "vyrplayer: error: " + PackURL(server) + " failed to download";
        const std::vector<std::string> lines = Lines(player.StandardError());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << player.StandardError();
        // Beside it only the transfer's own report of the break, and the device's capability probe.
        for (const std::string& other : lines) {
            EXPECT_TRUE(other.find(PackURL(server)) != std::string::npos ||
                        other.rfind("vyrplayer: warning: GL Extension Not Found : ", 0) == 0)
                << other;
        }
        EXPECT_NE(ReadText(folders.LogFile()).find(PackURL(server) + " failed to download"), std::string::npos);
        EXPECT_FALSE(HasSanitizerReport(player.StandardError())) << player.StandardError();
    }
}

// The script's own server: Python's http.server on 127.0.0.1 alone, on a port the system picked, which ends with the
// player, whether a signal stops the player or the player ends by itself (the served folder without the pack).
TEST_F(DemoServe, TheScriptServesOn127001AloneAndItsServerEndsWithThePlayer) {
    const struct {
        const char* sName;
        bool bWithPack;
        int iStatus;
    } cases[] = {
        {"stopped by SIGTERM", true, 0},
        {"ending by itself", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        UserFolders folders;
        const std::string served = folders.Path() + "/served";
        ASSERT_EQ(RunCommand("mkdir -p '" + served + "'" +
                             (c.bWithPack ? " && cp '" + kBuildFolder + "/demo/Demo.zvk' '" + served + "/'" : "")),
                  0);
        DemoPlayer player(folders, {"ALSOFT_DRIVERS=null"}, served);
        int port = 0;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
        while (!(port = ServedPort(ReadText(folders.LogFile()))) && player.IsRunning() && Clock::now() < end)
            std::this_thread::sleep_for(kPoll);
        ASSERT_GT(port, 0) << player.StandardError();
        if (c.bWithPack) {
            EXPECT_EQ(ListeningAddresses(port), std::vector<std::string>({"0100007F"}));
            std::chrono::milliseconds took(0);
            EXPECT_EQ(player.Terminate(kStopHangLimit, took), c.iStatus)
                << player.StandardError() << player.HangReport();
        } else {
            EXPECT_EQ(player.WaitForExit(kExitLimit), c.iStatus) << player.StandardError();
        }
        // The script has ended: its server with it.
        EXPECT_EQ(ListeningAddresses(port), std::vector<std::string>()) << "port " << port;
    }
}

}  // namespace
