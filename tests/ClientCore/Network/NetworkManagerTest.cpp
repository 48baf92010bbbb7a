#include "ClientCore/Network/NetworkManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::Kernel;

namespace {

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

u32 Answer(const char* bytes, u32 size, u32 total, bool done, const char* header, void* user1, void* user2) {
    std::vector<std::string>* answers = static_cast<std::vector<std::string>*>(user1);
    answers->push_back(std::to_string(size) + (bytes ? " bytes" : " null") + " " + std::to_string(total) +
                       (done ? " done" : " running") + " [" + header + "]" + (user2 ? " user2" : ""));
    return 0;
}

TEST(NetworkManager, RequestsFailOnTheNextFrame) {
    LogRecorder warnings(LogRecorder::kWarnings);
    NetworkManager network;
    network.Init(nullptr, nullptr);
    HTTPConnectionManager* http = network.GetHTTPConnectionManager();
    std::vector<std::string> answers;
    int marker = 0;
    http->SendGetMessage("http://host/a.zvk", "", Answer, &answers, &marker);
    http->SendGetMessage("http://host/b.zvk", "", nullptr, nullptr, nullptr);
    EXPECT_TRUE(answers.empty()) << "answered before the next frame";
    EXPECT_EQ(http->GetRequestInQueueCount(), 2u);
    network.RunOneFrame();
    EXPECT_EQ(answers, std::vector<std::string>{"4294967294 null 0 done [] user2"});
    EXPECT_EQ(http->GetRequestInQueueCount(), 0u);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"http://host/a.zvk failed", "http://host/b.zvk failed"}));

    // A reset drops what waits, unanswered.
    http->SendGetMessage("http://host/c.zvk", "", Answer, &answers, nullptr);
    network.Reset(false);
    EXPECT_TRUE(network.IsStopped());
    network.RunOneFrame();
    EXPECT_EQ(answers.size(), 1u);
    network.Reset(true);
    EXPECT_FALSE(network.IsStopped());
}

struct OpenedURL {
    std::string sUrl;
    std::string sTarget;
};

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
    chmod(opener.c_str(), 0755);
    const char* path = getenv("PATH");
    ScopedEnvironment searchPath("PATH", (folder.Path() + ":" + (path ? path : "")).c_str());

    NetworkManager network;
    network.Init(nullptr, nullptr);
    const char kUrl[] = "https://site/a b;touch /tmp/never&x=$(id)";
    network.GetHTTPConnectionManager()->OpenURL(kUrl, "");
    // The opener runs on its own; its record is complete once its line ends.
    for (int i = 0; i < 1000; ++i) {
        const std::string text = ReadFile(record);
        if (!text.empty() && text.back() == '\n') break;
        usleep(2000);
    }
    EXPECT_EQ(ReadFile(record), std::string(kUrl) + "\n");

    // Until the ended opener is reaped, frames have work: an idle player must not skip it and leave a zombie.
    HTTPConnectionManager* http = network.GetHTTPConnectionManager();
    EXPECT_TRUE(http->HasWork());
    for (int i = 0; i < 1000 && http->HasWork(); ++i) {
        network.RunOneFrame();
        usleep(2000);
    }
    EXPECT_FALSE(http->HasWork());
}

TEST(NetworkManager, TheKernelOpensUrlsThroughTheManagerUntilItGoes) {
    Kernel* kernel = Kernel::GetInstance();
    std::vector<OpenedURL> opened;
    {
        GameManager games;
        NetworkManager network;
        network.Init(kernel, &games);
        games.Init(&network);
        network.GetHTTPConnectionManager()->SetHTTPOpenUrlTargetCallbackEx(RecordOpen, &opened);
        kernel->OpenURL("http://site/page", "frame");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].sTarget, "frame");
    }
    EXPECT_EQ(kernel->oOpenURL.pFunction, nullptr);
}

}  // namespace
