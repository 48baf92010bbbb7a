/*
 * Exercises the network manager without any server: how it completes URLs, splits hosts from
 * ports, picks a local address and a proxy, clears its state, and passes URLs to the host program
 * or the desktop. Many tests are tables of inputs and expected results, and those that need a
 * manager build a new one for each row so that nothing carries over. Init always comes first,
 * since it reads the proxy setting and, when given a kernel, sets the frame magic and installs the
 * callbacks. The kernel and the game manager may both be null.
 */
#include "ClientCore/Network/NetworkManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/Kernel/Kernel.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::String;
using Veltane::EngineCore::u32;

namespace {

// Returns whatever the recorder in the calling test has collected. They are warnings because that
// test created its LogRecorder with kWarnings.
std::vector<std::string> Warnings() { return LogRecorder::Texts(); }

TEST(NetworkManager, BuildValidUrlCompletesRelativeUrls) {
    struct Case {
        const char* pUrl;
        const char* pBase;
        const char* pRoot;  // set as the HTTP root URL first ("" for none)
        const char* pExpected;
    };
    const Case cases[] = {
        {"pack.zvk", "http://server/games/", "", "http://server/games/pack.zvk"},
        {"/other/pack.zvk", "http://server/games/", "", "http://server/other/pack.zvk"},
        {"pack.zvk", "http://server/games", "", "http://server/gamespack.zvk"},
        {"/x.zvk", "http://ab/dir/y/", "", "http://ab/dir/x.zvk"},  // a short host: the cut lies in the path
        {"ftp://a/b.zvk", "http://server/games/", "", "ftp://a/b.zvk"},
        {"pack.zvk", "", "", "pack.zvk"},
        {"pack.zvk", "", "http://root/site/page.html", "http://root/site/pack.zvk"},
        {"/p.zvk", "", "http://root/site/page.html", "http://root/p.zvk"},
        {"pack.zvk", "http://base/", "http://root/site/", "http://base/pack.zvk"},
        {"/p.zvk", "http://h", "", "http://h/p.zvk"},  // no "/" past index 10: the whole reference
        {"", "http://server/games/", "", "http://server/games/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pUrl) + " against " + c.pBase + " / " + c.pRoot);
        NetworkManager network;
        network.Init(nullptr, nullptr);
        network.SetHTTPRootURL(c.pRoot);
        EXPECT_STREQ(network.BuildValidUrl(c.pUrl, c.pBase).CStr(), c.pExpected);
    }
}

TEST(NetworkManager, TheRootUrlComesFromTheFirstHttpUrl) {
    struct Case {
        std::vector<const char*> aUrls;  // given to SetHTTPRootURLIfEmpty in turn
        const char* pExpected;
    };
    const Case cases[] = {
        {{"http://host/games/demo.zvk"}, "http://host/games/"},
        {{"HTTP://HOST/a/b.zvk"}, "HTTP://HOST/a/"},
        {{"http://host"}, "http://"},
        {{"file:///tmp/demo.zvk"}, ""},
        {{"file:///tmp/demo.zvk", "http://late/x/y.zvk"}, "http://late/x/"},
        {{"http://first/a.zvk", "http://second/b/c.zvk"}, "http://first/"},
    };
    for (const Case& c : cases) {
        NetworkManager network;
        network.Init(nullptr, nullptr);
        for (const char* url : c.aUrls) network.SetHTTPRootURLIfEmpty(url);
        EXPECT_STREQ(network.GetHTTPConnectionManager()->GetHTTPRootURL().CStr(), c.pExpected) << c.aUrls[0];
    }
}

TEST(NetworkManager, HostNamesAndPortsAreSplitFromAddressesAndUrls) {
    const struct {
        const char* address;
        const char* host;
        int port;
    } servers[] = {
        {"10.0.0.5:6000", "10.0.0.5", 6000}, {"lobby", "lobby", 5354}, {"lobby:", "lobby", 0},
        {"lobby:99999", "lobby", 0},  // would wrap to another port in 16 bits
        {"lobby:65535", "lobby", 65535}, {"lobby:12ab", "lobby", 12},
    };
    for (const auto& c : servers) {
        String host;
        // No row expects -7, so a call that left the port unset would fail the comparison.
        int port = -7;
        NetworkManager::BuildHostName(c.address, host, port);
        EXPECT_STREQ(host.CStr(), c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
    const struct {
        const char* url;
        const char* host;
        int port;
        bool noPath;
    } urls[] = {
        {"http://server:8080/a/b", "server", 8080, false}, {"http://server", "server", 80, true},
        {"server/a", "server", 80, false},                  {"http://server:/a", "server", 0, false},
        {"http://server:70000/a", "server", 0, false},      {"http://server/a:5", "server", 80, false},
    };
    for (const auto& c : urls) {
        String host;
        int port = -7;
        EXPECT_EQ(NetworkManager::GetHTTPHostName(c.url, host, port), c.noPath) << c.url;
        EXPECT_STREQ(host.CStr(), c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

TEST(NetworkManager, TheCurrentAddressIsTheLastPrivateOne) {
    // Addresses are written with the first number in the highest byte, so 0xC0A80104 is
    // 192.168.1.4. The last one that qualifies wins, which is why swapping the two entries changes
    // the result. When none qualifies, as with loopback, broadcast and public addresses, the name
    // passed in is returned.
    const struct {
        std::vector<u32> addresses;
        const char* expected;
    } cases[] = {
        {{0xC0A80207}, "box"},                                // 192.168.2.7: not a home router's subnet
        {{0x0A010203, 0xC0A80104}, "192.168.1.4"},             // 10.1.2.3 then 192.168.1.4
        {{0xC0A80104, 0x0A010203}, "10.1.2.3"},
        {{0xAC1F0001, 0xAC200001}, "172.31.0.1"},             // 172.32/16 lies outside 172.16/12
        {{0x7F000001, 0xFFFFFFFF, 0x08080808}, "box"},
        {{}, "box"},
    };
    // An empty list is passed as a null pointer with a count of 0, which must also give the name
    // passed in.
    for (const auto& c : cases)
        EXPECT_STREQ(NetworkManager::PickCurrentIP("box", c.addresses.empty() ? nullptr : c.addresses.data(),
                                                   u32(c.addresses.size()))
                         .CStr(),
                     c.expected);
}

TEST(NetworkManager, TheProxyComesFromTheSystemSetting) {
    const char* saved = getenv("ALL_PROXY");
    // The text is copied because the pointer from getenv may no longer be valid once setenv or
    // unsetenv has changed the variable.
    const std::string restore = saved ? saved : "";
    // The scheme is dropped and a missing port becomes 1080. A setting with a port but no host
    // gives an empty host and port -1, and logs nothing.
    const struct {
        const char* setting;  // null: no setting
        const char* host;
        int port;
        std::vector<std::string> logged;
    } cases[] = {
        {nullptr, "", 1080, {}},
        {":1234", "", -1, {}},
        {"socks://proxy.lan:9050", "proxy.lan", 9050, {"Socks Proxy Host : proxy.lan ", "Socks Proxy Port : 9050 "}},
        {"proxy.lan", "proxy.lan", 1080, {"Socks Proxy Host : proxy.lan ", "Socks Proxy Port : 1080 "}},
    };
    for (const auto& c : cases) {
        // The other spellings are removed so that ALL_PROXY alone decides the outcome, whatever
        // the machine has set.
        unsetenv("SOCKS_PROXY");
        unsetenv("socks_proxy");
        unsetenv("all_proxy");
        if (c.setting) setenv("ALL_PROXY", c.setting, 1);
        else unsetenv("ALL_PROXY");
        // The recorder must exist before Init, because the proxy lines are logged there.
        LogRecorder messages(LogRecorder::kMessages);
        NetworkManager network;
        network.Init(nullptr, nullptr);
        EXPECT_STREQ(network.GetProxyHost().CStr(), c.host);
        EXPECT_EQ(network.GetProxyPort(), c.port);
        std::vector<std::string> proxyLines;
        // Init may log other things, so only lines that begin with "Socks" are compared.
        for (const std::string& line : LogRecorder::Texts())
            if (line.rfind("Socks", 0) == 0) proxyLines.push_back(line);
        EXPECT_EQ(proxyLines, c.logged);
    }
    if (saved) setenv("ALL_PROXY", restore.c_str(), 1);
    else unsetenv("ALL_PROXY");
}

TEST(NetworkManager, ResetClearsStatusesButTheAuthenticateServer) {
    Veltane::EngineCore::Crc32::Init();
    // Both arguments must clear the same state; the only difference checked is that without a
    // restart the manager counts as stopped afterwards.
    for (bool restart : {true, false}) {
        NetworkManager network;
        network.Init(nullptr, nullptr);
        NetworkInfos* infos = network.GetNetworkInfos();
        infos->AddHTTPServer("host", "c=1");
        infos->iAuthenticateServerKey = 7;
        infos->iEnvironmentServerKey = infos->iDataServerKey = infos->iCurrentServerKey = 3;
        infos->iNetworkStatus = infos->iServerStatus = infos->iSessionStatus = 1;
        infos->iCurrentSessionKey = 4;
        network.Reset(restart);
        EXPECT_EQ(network.IsStopped(), !restart);
        EXPECT_EQ(infos->iAuthenticateServerKey, 7u);
        EXPECT_EQ(infos->iEnvironmentServerKey + infos->iDataServerKey + infos->iCurrentServerKey +
                      infos->iNetworkStatus + infos->iServerStatus + infos->iSessionStatus + infos->iCurrentSessionKey,
                  0u);
        EXPECT_EQ(infos->GetHTTPServerCount(), 0u);
    }
}

TEST(NetworkManager, APendingNetworkErrorIsLoggedOnce) {
    LogRecorder warnings(LogRecorder::kWarnings);
    NetworkManager network;
    network.Init(nullptr, nullptr);
    // Both statuses start at 2 so that the drop to 0 caused by the error can be seen.
    network.GetNetworkInfos()->iServerStatus = 2;
    network.GetNetworkInfos()->iSessionStatus = 2;
    network.SetPendingNetworkError("Proxy NetworkRequest Denied");
    network.RunOneFrame();
    // The second frame shows that the first one used up the pending error: there must still be a
    // single log line.
    network.RunOneFrame();
    ASSERT_EQ(LogRecorder::Lines().size(), 1u);
    EXPECT_EQ(LogRecorder::Lines()[0], std::make_pair(116, std::string("Proxy NetworkRequest Denied")));
    EXPECT_EQ(network.GetNetworkInfos()->iServerStatus, 0u);
    EXPECT_EQ(network.GetNetworkInfos()->iSessionStatus, 0u);
}

TEST(NetworkManager, TheFrameMagicFollowsTheKernelMode) {
    Kernel* kernel = Kernel::GetInstance();
    const struct {
        Kernel::Mode mode;
        const char* magic;
    } cases[] = {{Kernel::kModeEditor, "KMS3"}, {Kernel::kModeRuntime, "KMN3"}};
    for (const auto& c : cases) {
        kernel->Init(c.mode);
        {
            // The inner scope destroys the manager before the kernel is shut down, so it can still
            // take its callbacks off a running kernel.
            NetworkManager network;
            network.Init(kernel, nullptr);
            // The magic is static and shared by all messages. Each Init has to set it again, or
            // the second row would still find the first row's value.
            EXPECT_STREQ(MessageBuilder::sMagicNumber, c.magic);
        }
        kernel->Shutdown();
    }
}

// Keeps its own copies of both strings, so the test can read them after the callback has returned.
struct OpenedURL {
    std::string sUrl;
    std::string sTarget;
};

// The user pointer is the vector that was registered together with this function.
void RecordOpen(const char* url, const char* target, void* user) {
    static_cast<std::vector<OpenedURL>*>(user)->push_back({url, target});
}

TEST(NetworkManager, UrlsOpenThroughTheHostOrTheDesktopOnly) {
    struct Case {
        int iClientType;
        bool bHostCallback;
        const char* pUrl;
        const char* pTarget;
        const char* pHostSees;  // target the host receives, or null when it is not called
        bool bRefused;          // a warning names the URL
    };
    // With a host callback the URL goes to the host, and an empty target becomes "_self". Type 1
    // refuses a file URL with a warning, while type 0 passes it on. No row combines type 1, no
    // callback and an http URL, because that would start the machine's real opener; the next test
    // covers that path.
    const Case cases[] = {
        {1, true, "http://site/page", "", "_self", false},
        {1, true, "http://site/page", "_blank", "_blank", false},
        {1, true, "file:///tmp/x.html", "", nullptr, true},  // local files never reach the host outside a plug-in
        {0, true, "file:///tmp/x.html", "", "_self", false},
        {0, false, "http://site/page", "", nullptr, false},  // an embedded client opens nothing itself
        {1, false, "ftp://site/file", "", nullptr, true},
        {1, false, "javascript:alert(1)", "", nullptr, true},
        {1, false, "", "", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pUrl) + " type " + std::to_string(c.iClientType));
        LogRecorder warnings(LogRecorder::kWarnings);
        NetworkManager network;
        network.Init(nullptr, nullptr);
        network.SetClientType(c.iClientType);
        std::vector<OpenedURL> opened;
        if (c.bHostCallback) network.GetHTTPConnectionManager()->SetHTTPOpenUrlTargetCallbackEx(RecordOpen, &opened);
        network.GetHTTPConnectionManager()->OpenURL(c.pUrl, c.pTarget);
        // This check must stop the test when it fails, because opened[0] is read next.
        ASSERT_EQ(opened.size(), c.pHostSees ? 1u : 0u);
        if (c.pHostSees) {
            EXPECT_EQ(opened[0].sTarget, c.pHostSees);
        }
        EXPECT_EQ(Warnings().size(), c.bRefused ? 1u : 0u);
    }
}

TEST(NetworkManager, TheDesktopOpenerGetsTheUrlAsOneArgument) {
    // A stand-in opener first on the PATH records its arguments, one per line.
    TempFolder folder;
    const std::string record = folder.Path() + "/arguments";
    const std::string opener = folder.Path() + "/xdg-open";
    ASSERT_TRUE(WriteFile(opener, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + record + "\n"));
    // The script must be executable, or the search through the PATH would pass over it.
    chmod(opener.c_str(), 0755);
    const char* path = getenv("PATH");
    // The folder goes in front of the existing PATH, so this script is found before an installed
    // xdg-open.
    ScopedEnvironment searchPath("PATH", (folder.Path() + ":" + (path ? path : "")).c_str());

    NetworkManager network;
    network.Init(nullptr, nullptr);
    // Passed through a shell, this URL would be split at the space, would run touch at the
    // semicolon and would expand $(id). A single recorded line equal to the URL shows that none of
    // this happened.
    const char kUrl[] = "https://site/a b;touch /tmp/never&x=$(id)";
    network.GetHTTPConnectionManager()->OpenURL(kUrl, "");
    // The opener runs on its own; its record is complete once its line ends. The bound (some 20 s) only catches a
    // hang: a busy machine may take seconds to start a shell.
    for (int i = 0; i < 10000; ++i) {
        const std::string text = ReadFile(record);
        if (!text.empty() && text.back() == '\n') break;
        usleep(2000);
    }
    EXPECT_EQ(ReadFile(record), std::string(kUrl) + "\n");

    // Until the ended opener is reaped, frames have work: an idle player must not skip it and leave a zombie.
    HTTPConnectionManager* http = network.GetHTTPConnectionManager();
    EXPECT_TRUE(http->HasWork());
    // Running frames is what reaps the ended opener. The loop is bounded at 10000 rounds of 2 ms,
    // about 20 s, like the one above.
    for (int i = 0; i < 10000 && http->HasWork(); ++i) {
        network.RunOneFrame();
        usleep(2000);
    }
    EXPECT_FALSE(http->HasWork());
}

TEST(NetworkManager, TheKernelOpensUrlsThroughTheManagerUntilItGoes) {
    Kernel* kernel = Kernel::GetInstance();
    // Declared outside the inner scope so that it outlives the manager, which holds its address
    // for the callback.
    std::vector<OpenedURL> opened;
    {
        GameManager games;
        NetworkManager network;
        network.Init(kernel, &games);
        games.Init(&network);
        network.GetHTTPConnectionManager()->SetHTTPOpenUrlTargetCallbackEx(RecordOpen, &opened);
        // Goes through the kernel rather than the connection manager, so it also checks that Init
        // connected the kernel's callback to the manager and that the target arrives unchanged.
        kernel->OpenURL("http://site/page", "frame");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].sTarget, "frame");
    }
    EXPECT_EQ(kernel->oOpenURL.pFunction, nullptr);
}

}  // namespace
