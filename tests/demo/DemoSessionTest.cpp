#include "tests/demo/DemoTestSupport.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "Support/Network/PeerFrames.h"
#include "Support/Network/RawPeer.h"
#include "Support/Network/TestSockets.h"

using namespace DemoTest;

namespace {

// The demo's session as two people meet it: two players on this test's display, each with user folders of its
// own and the network configuration beside its pack, one hosting the session on a port of 127.0.0.1, the other
// joining it over the peer protocol.

// The session label the demo's user AI shows at the top right (viewport units -1 to 1, its centre given), probed
// clear of its centred text at its left end; its colours on the screen: slate while the user is alone, green while
// another user is in the session, the last message in white.
struct Rectangle {
    int iLeft, iTop, iRight, iBottom;  // inclusive
};
int PixelX(float x) { return kWindowX + int((x + 1.0f) * 0.5f * kWindowWidth); }
int PixelY(float y) { return kWindowY + int((1.0f - y) * 0.5f * kWindowHeight); }
const Rectangle kSessionLabel = {PixelX(0.79f - 0.18f), PixelY(0.91f + 0.04f), PixelX(0.79f + 0.18f) - 1,
                                 PixelY(0.91f - 0.04f) - 1};
const int kProbeX = kSessionLabel.iLeft + 3;
const int kProbeY = (kSessionLabel.iTop + kSessionLabel.iBottom) / 2;
const RGB kSlate = {64, 96, 160};
const RGB kGreen = {32, 192, 64};
const int kLabelTolerance = 12;
// Text pixels: near white.
bool IsText(const RGB& c) { return c.r >= 160 && c.g >= 160 && c.b >= 160; }

// The host's user, as its network configuration names it.
const int kHostUser = 1;
// The greetings: the joiner's, and the host's answer.
const char kJoinerGreeting[] = "Cool";
const char kHostAnswer[] = "Come on in";
// Bounds that only catch a hang: a busy machine starts two software-drawn players slowly, and their messages go out
// a frame at a time, which may take seconds there.
const double kStartLimitSeconds = 60.0;
const double kSessionLimitSeconds = 180.0;
// What the host logs when its keep-alive drops a peer that stayed silent after its ping: a connection it refuses
// must be closed for the refusal, not left to this.
const char kKeepAliveDrop[] = "silent after its keep-alive ping";

// The texts of the log's lines of one kind ("..." message, "!!!" warning, "XXX" error), after their time stamps.
std::vector<std::string> LogTexts(const UserFolders& folders, const std::string& kind = "...") {
    std::vector<std::string> texts;
    const std::string marker = "] " + kind + " ";
    for (const std::string& line : Lines(ReadText(folders.LogFile()))) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) texts.push_back(line.substr(at + marker.size()));
    }
    return texts;
}
// Whether a message line of exactly that text was logged.
bool Logged(const UserFolders& folders, const std::string& text) {
    const std::vector<std::string> texts = LogTexts(folders);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}
// The user of the first line "User N <rest>" logged, or -1.
int LoggedUser(const UserFolders& folders, const std::string& rest) {
    for (const std::string& text : LogTexts(folders)) {
        int user = -1;
        char tail[128] = {};
        if (std::sscanf(text.c_str(), "User %d %127[^\n]", &user, tail) == 2 && rest == tail) return user;
    }
    return -1;
}

// Waits up to `seconds` for the condition; whether it came.
bool WaitUntil(double seconds, const std::function<bool()>& condition) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

// The columns the label's text spans; 0 when it holds none.
int TextWidth(const Screenshot& shot) {
    int left = kScreenWidth, right = -1;
    for (int y = kSessionLabel.iTop; y <= kSessionLabel.iBottom; ++y)
        for (int x = kSessionLabel.iLeft; x <= kSessionLabel.iRight; ++x)
            if (IsText(shot.At(x, y))) left = std::min(left, x), right = std::max(right, x);
    return right < left ? 0 : right - left + 1;
}

// The players' top-level windows, bottom first: the first one mapped lies lowest while none is raised.
std::vector<Window> PlayerWindows(Display* display) {
    std::vector<Window> found;
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == "Veltane") found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

class DemoSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The packs are written and packed once, exactly as `make run` does.
        iPackStatus = RunCommand("bash '" + kScript + "' pack '" + kBuildFolder + "' >/dev/null");
        // One connection for the whole suite: with no client left between two tests, the X server would reset.
        pDisplay = XOpenDisplay(nullptr);
    }
    static void TearDownTestSuite() {
        if (pDisplay) XCloseDisplay(pDisplay);
        pDisplay = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(iPackStatus, 0) << "scripts/demo.sh pack failed";
        ASSERT_NE(pDisplay, nullptr) << "no display: the demo's session test runs on a display of its own";
        iPort = Veltane::Test::TestSockets::RefusedPort();
        ASSERT_NE(iPort, 0);
    }

    // Puts the built packs in a folder of the player's user folders, with the network configuration beside the
    // data pack, which the player reads as that pack's; returns the folder. The server is named by its address:
    // the host takes its port from the name; a configuration naming the local user makes that player the host.
    std::string Packs(const UserFolders& folders, bool host) {
        const std::string packs = folders.Path() + "/packs";
        const std::string address = "127.0.0.1:" + std::to_string(iPort);
        std::string configuration = "<Config><N><SS n='" + address + "' u='" + address + "' s='Default'/></N>";
        if (host) configuration += "<U><L idu='" + std::to_string(kHostUser) + "'/></U>";
        configuration += "</Config>";
        std::ofstream(folders.Path() + "/Demo.xml") << configuration;
        EXPECT_EQ(RunCommand("mkdir -p '" + packs + "' && ln -s '" + kBuildFolder + "/demo/VyrStartup.zvk' '" +
                             kBuildFolder + "/demo/Demo.zvk' '" + packs + "/' && mv '" + folders.Path() +
                             "/Demo.xml' '" + packs + "/'"),
                  0);
        return packs;
    }
    // Starts the hosting player and waits until it listens on the port.
    std::unique_ptr<DemoPlayer> StartHost(const UserFolders& folders) {
        std::unique_ptr<DemoPlayer> host(new DemoPlayer(folders, {"ALSOFT_DRIVERS=null"}, Packs(folders, true)));
        const std::string listening = "Server created on port " + std::to_string(iPort) + ".";
        EXPECT_TRUE(WaitUntil(kStartLimitSeconds, [&] { return Logged(folders, listening) || !host->IsRunning(); }) &&
                    host->IsRunning())
            << "the host does not listen; standard error:\n"
            << host->StandardError();
        return host;
    }
    // Waits up to `seconds` for a screenshot whose session label satisfies `test`; the last one.
    Screenshot WaitForLabel(double seconds, const std::function<bool(const Screenshot&)>& test) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        for (;;) {
            Screenshot shot(pDisplay);
            if ((!shot.IsEmpty() && test(shot)) || Clock::now() >= end) return shot;
            std::this_thread::sleep_for(kPoll);
        }
    }
    static bool LabelIs(const Screenshot& shot, const RGB& colour) {
        return Near(shot.At(kProbeX, kProbeY), colour, kLabelTolerance);
    }
    // Stops the player with SIGTERM, expecting status 0 before the stop counts as a hang.
    static void StopWithSIGTERM(DemoPlayer& player) {
        std::chrono::milliseconds took(0);
        EXPECT_EQ(player.Terminate(kStopHangLimit, took), 0) << took.count() << " ms after SIGTERM; standard error:\n"
                                                             << player.StandardError() << player.HangReport();
        EXPECT_FALSE(HasSanitizerReport(player.StandardError())) << player.StandardError();
    }

    static std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    static int iPackStatus;
    static Display* pDisplay;
    uint16_t iPort = 0;
};

int DemoSession::iPackStatus = -1;
Display* DemoSession::pDisplay = nullptr;

TEST_F(DemoSession, ASecondPlayerJoinsBothSeeEachOtherTheMessagesArriveAndEitherLeavingEndsTheSessionCleanly) {
    UserFolders hostFolders, joinerFolders;
    std::unique_ptr<DemoPlayer> host = StartHost(hostFolders);
    ASSERT_TRUE(host->IsRunning());
    // Alone in its session, the host shows the session label slate and empty.
    Screenshot shot = WaitForLabel(kStartLimitSeconds, [](const Screenshot& s) { return LabelIs(s, kSlate); });
    ASSERT_TRUE(LabelIs(shot, kSlate)) << ToText(shot.At(kProbeX, kProbeY)) << "; " << shot.Save(TestName());
    EXPECT_EQ(TextWidth(shot), 0) << shot.Save(TestName());

    DemoPlayer joiner(joinerFolders, {"ALSOFT_DRIVERS=null"}, Packs(joinerFolders, false));
    // Each sees the other's user enter the session; the joiner's greeting reaches the host, the host's answer the
    // joiner.
    int joinerUser = -1;
    EXPECT_TRUE(WaitUntil(kSessionLimitSeconds, [&] {
        joinerUser = LoggedUser(hostFolders, "entered the session");
        return (joinerUser >= 0 && Logged(hostFolders, "User " + std::to_string(joinerUser) + " says: " +
                                                           kJoinerGreeting) &&
                Logged(joinerFolders, "User " + std::to_string(kHostUser) + " says: " + kHostAnswer)) ||
               !joiner.IsRunning() || !host->IsRunning();
    })) << "host's log:\n"
        << ReadText(hostFolders.LogFile()) << "\njoiner's log:\n"
        << ReadText(joinerFolders.LogFile());
    EXPECT_GT(joinerUser, kHostUser) << "the host gives the joiner a user of its own";
    EXPECT_EQ(LoggedUser(joinerFolders, "entered the session"), kHostUser);

    // On the joiner's window, on top: the label green, the host's answer in it; on the host's, once raised, the
    // joiner's shorter greeting.
    const auto greenWithText = [](const Screenshot& s) { return LabelIs(s, kGreen) && TextWidth(s) > 0; };
    shot = WaitForLabel(kSessionLimitSeconds, greenWithText);
    const std::string joinerPicture = shot.SaveTo(kShotFolder, "demo-session-joiner");
    EXPECT_TRUE(greenWithText(shot)) << ToText(shot.At(kProbeX, kProbeY)) << "; " << joinerPicture;
    const int answerWidth = TextWidth(shot);
    const std::vector<Window> windows = PlayerWindows(pDisplay);
    ASSERT_EQ(windows.size(), 2u);
    XRaiseWindow(pDisplay, windows.front());
    XSync(pDisplay, False);
    shot = WaitForLabel(kSessionLimitSeconds, [&](const Screenshot& s) {
        return greenWithText(s) && TextWidth(s) < answerWidth;
    });
    const std::string hostPicture = shot.SaveTo(kShotFolder, "demo-session-host");
    EXPECT_TRUE(greenWithText(shot)) << hostPicture;
    EXPECT_LT(TextWidth(shot), answerWidth) << "the host shows the joiner's greeting; " << hostPicture;

    // A peer tries to take either player's place, each claim on a connection of its own: the host refuses it and
    // closes that connection, and both players keep their session.
    {
        using Veltane::Test::PeerFrame;
        using Veltane::Test::PeerWord;
        const uint32_t kUserLeft = 2, kSessionInfo = 4;
        const std::string voice = PeerFrame('N', uint32_t(joinerUser), 0, PeerWord(4) + PeerWord(8000) + "abcd");
        const std::string claims[] = {
            PeerFrame('S', uint32_t(joinerUser), kUserLeft, ""),
            PeerFrame('S', uint32_t(joinerUser), kSessionInfo, PeerWord(0)) + PeerFrame('S', uint32_t(joinerUser), kUserLeft, ""),
            PeerFrame('S', kHostUser, kUserLeft, ""),
            PeerFrame('S', 99, kSessionInfo, PeerWord(0)),
            PeerFrame('N', 99, 0, PeerWord(4) + PeerWord(8000) + "abcd"),
            voice + PeerFrame('S', uint32_t(joinerUser), kUserLeft, ""),
        };
        for (const std::string& claim : claims) {
            Veltane::Test::RawPeer peer(iPort);
            ASSERT_TRUE(peer.IsOpen());
            peer.Send(claim);
            EXPECT_TRUE(peer.WaitClosed(nullptr, int(kSessionLimitSeconds * 1000))) << "the host kept a claimer";
        }
        // A departure the host took would reach the joiner within this frame or the next few.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_FALSE(Logged(joinerFolders, "The session ended")) << ReadText(joinerFolders.LogFile());
        EXPECT_FALSE(Logged(hostFolders, "User " + std::to_string(joinerUser) + " left the session"))
            << ReadText(hostFolders.LogFile());
        EXPECT_TRUE(joiner.IsRunning() && host->IsRunning());
    }

    // The joiner leaves: it ends with status 0, and the host sees its user go and plays on alone.
    StopWithSIGTERM(joiner);
    const std::string left = "User " + std::to_string(joinerUser) + " left the session";
    EXPECT_TRUE(WaitUntil(kSessionLimitSeconds, [&] { return Logged(hostFolders, left); })) << ReadText(
        hostFolders.LogFile());
    const auto alone = [](const Screenshot& s) { return LabelIs(s, kSlate) && TextWidth(s) == 0; };
    shot = WaitForLabel(kSessionLimitSeconds, alone);
    EXPECT_TRUE(alone(shot)) << shot.Save(TestName() + "-left");
    EXPECT_TRUE(host->IsRunning());

    // A second joiner comes, and then the host goes: the joiner's session ends, and it plays on alone.
    UserFolders secondFolders;
    DemoPlayer second(secondFolders, {"ALSOFT_DRIVERS=null"}, Packs(secondFolders, false));
    const std::string hostSays = "User " + std::to_string(kHostUser) + " says: " + kHostAnswer;
    EXPECT_TRUE(WaitUntil(kSessionLimitSeconds, [&] { return Logged(secondFolders, hostSays) || !second.IsRunning(); }))
        << ReadText(secondFolders.LogFile());
    StopWithSIGTERM(*host);
    EXPECT_TRUE(WaitUntil(kSessionLimitSeconds, [&] { return Logged(secondFolders, "The session ended"); }))
        << ReadText(secondFolders.LogFile());
    shot = WaitForLabel(kSessionLimitSeconds, alone);
    EXPECT_TRUE(alone(shot)) << shot.Save(TestName() + "-ended");
    EXPECT_TRUE(second.IsRunning());
    StopWithSIGTERM(second);
    for (const UserFolders* folders : {&hostFolders, &joinerFolders, &secondFolders})
        EXPECT_EQ(LogTexts(*folders, "XXX"), std::vector<std::string>()) << "errors in " << folders->LogFile();
}

// Bytes that are no peer protocol, each sent on a connection of its own: the host logs the error, closes that
// connection and plays on.
TEST_F(DemoSession, AHostGivenGarbageByAPeerLogsTheErrorClosesTheConnectionAndPlaysOn) {
    using Veltane::Test::PeerFrame;
    using Veltane::Test::PeerWord;
    struct Case {
        const char* sName;
        std::string sBytes;
        std::string sError;  // the start of the error line
    };
    const Case cases[] = {
        {"a frame stating a payload far beyond the limit",
         std::string("KMN3M") + PeerWord(0x7FFFFFFF) + PeerWord(0) + PeerWord(kHostUser),
         "Peer frame refused : a payload of 2147483647 bytes is beyond"},
        {"a message frame whose record does not fill it", PeerFrame('M', 0, kHostUser, "xyz"),
         "Peer frame refused : a message frame of 3 bytes"},
        {"more than a mebibyte of noise holding no frame", std::string((1u << 20) + 4096, 'x'),
         "Peer connection closed : "},
    };
    UserFolders folders;
    std::unique_ptr<DemoPlayer> host = StartHost(folders);
    ASSERT_TRUE(host->IsRunning());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        Veltane::Test::RawPeer peer(iPort);
        ASSERT_TRUE(peer.IsOpen());
        peer.Send(c.sBytes);
        const auto logged = [&] {
            const std::vector<std::string> errors = LogTexts(folders, "XXX");
            return std::any_of(errors.begin(), errors.end(),
                               [&](const std::string& text) { return text.rfind(c.sError, 0) == 0; });
        };
        EXPECT_TRUE(WaitUntil(kSessionLimitSeconds, logged)) << ReadText(folders.LogFile());
        EXPECT_TRUE(peer.WaitClosed(nullptr, int(kSessionLimitSeconds * 1000))) << "the host kept the connection";
        const std::vector<std::string> warnings = LogTexts(folders, "!!!");
        EXPECT_TRUE(std::none_of(warnings.begin(), warnings.end(),
                                 [](const std::string& text) { return text.find(kKeepAliveDrop) != std::string::npos; }))
            << "the keep-alive, not the refusal, closed the connection: " << ReadText(folders.LogFile());
        EXPECT_TRUE(host->IsRunning()) << host->StandardError();
    }
    // Still alone in its session, still drawing.
    const Screenshot shot = WaitForLabel(kStartLimitSeconds, [](const Screenshot& s) { return LabelIs(s, kSlate); });
    EXPECT_TRUE(LabelIs(shot, kSlate)) << shot.Save(TestName());
    EXPECT_EQ(LoggedUser(folders, "entered the session"), -1);
    StopWithSIGTERM(*host);
}

}  // namespace
