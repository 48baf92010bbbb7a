// The network manager against the kernel's network record: the exchange each frame and the kernel's network
// services. The peer connection manager is the real one: its client requests show which host it was pointed at
// and which commands it queued.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"
#include "tests/Support/Network/HTTPTestServer.h"
#include "tests/Support/Network/PeerFrames.h"
#include "tests/Support/Network/TestSockets.h"

namespace Veltane {
namespace ClientCore {
namespace {

using EngineCore::Crc32;
using EngineCore::Kernel;
using Test::HTTPTestServer;

// This limit only bites when something hangs: RunUntil returns as soon as its condition holds, so
// a passing test never waits this long.
const int kHangBoundMs = 60000;

// Both sides index servers and sessions by the checksum of the name, so one name gives the same
// key in the kernel's record and in the client's. SetUp runs Crc32::Init before any test body
// calls this.
u32 Key(const char* name) { return Crc32::Compute(name); }

// A network manager with its game manager, installed on the kernel with a network record of the test's own.
class NetworkKernelExchangeThreads : public ::testing::Test {
protected:
    // The kernel is a single shared instance, so its record pointer is saved here and put back in
    // TearDown. The test's own record is installed before the manager's Init, and since it is a
    // member, each test starts with an empty one.
    void SetUp() override {
        Crc32::Init();
        pKernel = Kernel::GetInstance();
        pPreviousRecord = pKernel->pNetworkInfos;
        pKernel->pNetworkInfos = &oRecord;
        oNetwork.Init(pKernel, &oGames);
        oGames.Init(&oNetwork);
        // Init takes a proxy from the environment when one is set. This puts back the values it
        // has without a setting, no host and port 1080, so connections to the local machine do not
        // depend on how that machine is configured.
        oNetwork.SetProxy(String(), 1080);
    }
    // TearDown runs before the members are destroyed, so the shared kernel no longer points at
    // oRecord when that goes away.
    void TearDown() override { pKernel->pNetworkInfos = pPreviousRecord; }

    NetworkInfos& Infos() { return *oNetwork.GetNetworkInfos(); }
    ZVBINRequest& Buffer() { return *oNetwork.GetZVBINConnectionManager()->GetBufferRequest(); }
    // The host and port the client's message connection points at ("LocalHost:65535" while nowhere).
    std::string Target() { return std::string(Buffer().GetHostName().CStr()) + ":" + std::to_string(Buffer().GetHostPort()); }
    // The system commands queued on the client's message connection.
    std::vector<u32> Commands() {
        // Reads the queued bytes and decodes them without draining the queue: a second call
        // returns the earlier commands again, followed by the newer ones. Only the code of each
        // command is kept.
        std::vector<u32> codes;
        for (const auto& command : Veltane::Test::PeerCommands(Veltane::Test::PeerBytes(Buffer().GetOutgoingMessages())))
            codes.push_back(command.first);
        return codes;
    }
    // Writes straight into the record, as a script's declaration would leave it. No status or
    // current key changes, so a test that wants a request must set those itself.
    void AddKernelServer(const char* name, const std::vector<const char*>& sessions = {}) {
        Kernel::ServerInfos server;
        server.oName = name;
        for (const char* session : sessions) {
            Kernel::SessionInfos entry;
            entry.oName = session;
            server.oSessions.Add(Key(session), entry);
        }
        oRecord.oServers.Add(Key(name), server);
    }
    // Returns the client's own entry, so a test can go on to fill in sessions and ping delays.
    // Only the key and name are set; the host and port stay as AddServer left them.
    ServerInfos* AddClientServer(const char* name) {
        ServerInfos* server = Infos().AddServer(Key(name));
        server->sName = name;
        return server;
    }

    EngineTest::PlayerFolders oFolders;
    Kernel* pKernel = nullptr;
    Kernel::NetworkInfosRecord* pPreviousRecord = nullptr;
    Kernel::NetworkInfosRecord oRecord;
    GameManager oGames;
    // Members are destroyed in reverse order, so the network manager goes first, while the game
    // manager whose address it was given still exists.
    NetworkManager oNetwork;
};

// A request is status 1 in the record together with a key that differs from the client's. In the
// first row the keys match, so the record's 1 is overwritten with the client's 2. In the second
// the status is 2, so the record's key b is ignored, the client stays on a and its status 0 is
// copied.
TEST_F(NetworkKernelExchangeThreads, AServerRequestIsTakenOnceAndOtherwiseTheStatusIsMirrored) {
    const struct {
        const char* pCase;
        u32 iKernelKey, iKernelStatus, iClientKey, iClientStatus;
        u32 iExpectedClientKey, iExpectedStatus;  // the client's status, which the record then shows
        bool bConnects;                           // the peers were pointed somewhere (or nowhere) by the exchange
    } cases[] = {
        {"the same key", Key("a"), 1, Key("a"), 2, Key("a"), 2, false},
        {"no request", Key("b"), 2, Key("a"), 0, Key("a"), 0, false},
        // A key the client cannot reach points the peers nowhere, which ends the session state.
        {"another key", Key("b"), 1, Key("a"), 2, 0, 0, true},
        {"key 0 leaves", 0, 1, Key("a"), 2, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pCase);
        // The cases share one manager, so its peers are reset before each; otherwise a target set
        // by one case could be taken for the result of the next.
        oNetwork.GetZVBINConnectionManager()->Reset();
        oRecord.iCurrentServer = c.iKernelKey;
        oRecord.iCurrentServerStatus = c.iKernelStatus;
        Infos().iCurrentServerKey = c.iClientKey;
        Infos().iServerStatus = c.iClientStatus;
        oNetwork.UpdateNetworkInfos();
        EXPECT_EQ(Infos().iCurrentServerKey.load(), c.iExpectedClientKey);
        EXPECT_EQ(Infos().iServerStatus.load(), c.iExpectedStatus);
        EXPECT_EQ(oRecord.iCurrentServerStatus, c.iExpectedStatus);
        // The two strings tell apart a connection that was pointed nowhere, which has an empty
        // host, from one the exchange did not touch, which still has its initial host. Both use
        // port 65535.
        EXPECT_EQ(Target(), c.bConnects ? ":65535" : "LocalHost:65535");
        EXPECT_TRUE(Commands().empty());
    }
}

TEST_F(NetworkKernelExchangeThreads, AScriptsHostAndPortGetAClientRecordAndAConnectionInOneExchange) {
    uint16_t port = 0;
    // The listener gives the connection a real port to reach, chosen at run time and returned in
    // port, so the test needs no fixed number.
    int listener = Veltane::Test::TestSockets::Listen(4, &port);
    ASSERT_GE(listener, 0);
    const std::string name = "127.0.0.1:" + std::to_string(port);
    AddKernelServer(name.c_str());
    oRecord.iCurrentServer = Key(name.c_str());
    oRecord.iCurrentServerStatus = 1;
    // One call has to do both steps. The client knows no server yet, so it must learn this one
    // from the record and also take the request for it; if the request found no server, the key
    // would end at 0 as in the unreachable case above.
    oNetwork.UpdateNetworkInfos();
    const ServerInfos* server = Infos().GetServer(Key(name.c_str()));
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(server->sName.CStr(), name.c_str());
    EXPECT_STREQ(server->sHost.CStr(), "127.0.0.1");
    EXPECT_EQ(server->iPort, int(port));
    EXPECT_EQ(Infos().iCurrentServerKey.load(), Key(name.c_str()));
    EXPECT_EQ(oRecord.iCurrentServerStatus, 1u);
    EXPECT_EQ(Target(), name);
    // The client's connection is dropped before the listener it points at is closed.
    oNetwork.GetZVBINConnectionManager()->Reset();
    Veltane::Test::TestSockets::Close(listener);
}

// The exchange compares counts, not contents. With one server each nothing moves, even though k1
// and c1 differ. With two on the client against one in the record, the record is filled up. Once
// the record holds four against two, the client learns from it.
TEST_F(NetworkKernelExchangeThreads, ServersMoveOnlyToTheSideThatHoldsFewer) {
    // Equal counts with other keys: nothing moves.
    AddKernelServer("k1");
    AddClientServer("c1");
    oNetwork.UpdateNetworkInfos();
    EXPECT_EQ(oRecord.oServers.GetCount(), 1u);
    EXPECT_EQ(Infos().GetServerCount(), 1u);
    EXPECT_EQ(Infos().GetServer(Key("k1")), nullptr);
    // More on the client: the record lists them by name; no status changes.
    AddClientServer("c2");
    oNetwork.UpdateNetworkInfos();
    // Three, because filling up adds to the record and removes nothing: k1 stays, and c1 and c2
    // join it.
    ASSERT_EQ(oRecord.oServers.GetCount(), 3u);
    EXPECT_STREQ(oRecord.oServers.Get(Key("c2"))->oName.CStr(), "c2");
    EXPECT_EQ(oRecord.iCurrentServerStatus, 0u);
    // More in the record: the client learns the server and its address, and the statuses turn pending, but
    // nothing connects without a request taken.
    AddKernelServer("lobby");
    oNetwork.UpdateNetworkInfos();
    const ServerInfos* lobby = Infos().GetServer(Key("lobby"));
    ASSERT_NE(lobby, nullptr);
    EXPECT_STREQ(lobby->sHost.CStr(), "lobby");
    // A name without a port gets 5354, the same default that BuildHostName gives.
    EXPECT_EQ(lobby->iPort, 5354);
    EXPECT_EQ(Infos().iServerStatus.load(), 1u);
    EXPECT_EQ(oRecord.iCurrentServerStatus, 1u);
    EXPECT_EQ(Target(), "LocalHost:65535");
}

TEST_F(NetworkKernelExchangeThreads, ASessionRequestWaitsForTheConnectedServerThenJoins) {
    AddKernelServer("a", {"Default"});
    AddClientServer("a");
    // The same key is set on both sides, so the record's status 1 is not taken as a server request
    // and the test sees only how the session is handled.
    oRecord.iCurrentServer = Infos().iCurrentServerKey = Key("a");
    oRecord.iCurrentServerStatus = 1;
    Infos().iServerStatus = 1;
    oRecord.iCurrentSession = Key("Default");
    oRecord.iCurrentSessionStatus = 1;
    // The client's server status is still 1, pending, so the session request must be held back.
    // The record's session status may not be overwritten with the client's 0 meanwhile, or the
    // request would be lost before the server is connected.
    oNetwork.UpdateNetworkInfos();
    EXPECT_EQ(oRecord.iCurrentSessionStatus, 1u) << "the request stays";
    EXPECT_EQ(Infos().iCurrentSessionKey.load(), 0u);
    EXPECT_TRUE(Commands().empty());

    // Setting the status to 2 by hand plays the part of a completed connection, which is what
    // releases the waiting request.
    Infos().iServerStatus = 2;
    oNetwork.UpdateNetworkInfos();
    EXPECT_EQ(Infos().iCurrentSessionKey.load(), Key("Default"));
    EXPECT_EQ(Infos().iSessionStatus.load(), 1u);
    // The join, followed as every client command by a request for the session list.
    const u32 join = MessageBuilder::kCommandJoin, left = MessageBuilder::kCommandUserLeft,
              list = MessageBuilder::kCommandSessionInfo;
    EXPECT_EQ(Commands(), std::vector<u32>({join, list}));
    // Taken once: the next exchange mirrors, and asks nothing more.
    oNetwork.UpdateNetworkInfos();
    // The record still names the session the client now has, so there is no new request and the
    // count stays at two.
    EXPECT_EQ(Commands().size(), 2u);
    // Leaving: key 0 sends the user-left command.
    oRecord.iCurrentSession = 0;
    // A key of 0 differs from the client's current session, so with status 1 it counts as a
    // request like any other, here one to leave.
    oRecord.iCurrentSessionStatus = 1;
    oNetwork.UpdateNetworkInfos();
    EXPECT_EQ(Commands(), std::vector<u32>({join, list, left, list}));
    EXPECT_EQ(oRecord.iCurrentSessionStatus, 0u);
}

// The client's list replaces the record's, with one exception. The record starts with Gone and
// Mine, the client with Shared. Gone disappears and Shared is copied over, but Mine stays because
// it is the current session, and the client gains an entry for it as well.
TEST_F(NetworkKernelExchangeThreads, TheConnectedServersSessionsAndPingsAreMirrored) {
    AddKernelServer("a", {"Gone", "Mine"});
    ServerInfos* client = AddClientServer("a");
    SessionInfos shared;
    shared.sName = "Shared";
    shared.iUserCount = 4;
    client->aSessions.Add(Key("Shared"), shared);
    client->fCurrentPingDelay = 0.125f;
    client->fAveragePingDelay = 0.25f;
    oRecord.iCurrentServer = Infos().iCurrentServerKey = Key("a");
    Infos().iServerStatus = 2;
    oRecord.iCurrentServerStatus = 2;
    // The script's current session, already asked for and mirrored as not joined.
    oRecord.iCurrentSession = Infos().iCurrentSessionKey = Key("Mine");
    oNetwork.UpdateNetworkInfos();
    const Kernel::ServerInfos& mirror = *oRecord.oServers.Get(Key("a"));
    EXPECT_EQ(mirror.oSessions.GetCount(), 2u);
    EXPECT_EQ(mirror.oSessions.Get(Key("Gone")), nullptr);
    ASSERT_NE(mirror.oSessions.Get(Key("Shared")), nullptr);
    EXPECT_EQ(mirror.oSessions.Get(Key("Shared"))->iUserCount, 4u);
    ASSERT_NE(client->aSessions.Get(Key("Mine")), nullptr);
    EXPECT_STREQ(client->aSessions.Get(Key("Mine"))->sName.CStr(), "Mine");
    EXPECT_EQ(oRecord.fCurrentPingDelay, 0.125f);
    EXPECT_EQ(oRecord.fAveragePingDelay, 0.25f);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(NetworkKernelExchangeThreads, AChangedEnvironmentURLMakesTheEnvironmentServerAndFieldMethod) {
    oRecord.oPlayerEnvironmentURL = "http://env/save";
    oNetwork.UpdateNetworkInfos();
    // The key is the checksum of the whole URL, and the host field holds the whole URL too;
    // neither is split into host and path. The data server is set to the same key.
    EXPECT_EQ(Infos().iEnvironmentServerKey.load(), Key("http://env/save"));
    EXPECT_EQ(Infos().iDataServerKey.load(), Key("http://env/save"));
    ASSERT_NE(Infos().GetEnvironnmentServer(), nullptr);
    EXPECT_STREQ(Infos().GetEnvironnmentServer()->sHost.CStr(), "http://env/save");
    EXPECT_EQ(oGames.GetEnvironmentMethod(), 1u);
    // The same URL again changes nothing; an empty one removes the server, keeps the data server and still sets
    // the method.
    oGames.SetEnvironmentMethod(0);
    oNetwork.UpdateNetworkInfos();
    EXPECT_EQ(oGames.GetEnvironmentMethod(), 0u);
    oRecord.oPlayerEnvironmentURL.Empty();
    oNetwork.UpdateNetworkInfos();
    EXPECT_EQ(Infos().iEnvironmentServerKey.load(), 0u);
    EXPECT_EQ(Infos().iDataServerKey.load(), Key("http://env/save"));
    EXPECT_EQ(oGames.GetEnvironmentMethod(), 1u);
}

// The reset has to reach the kernel's record as well as the client's own state. If the old URL
// stayed in the record, a later exchange could make the closed game's environment server again.
TEST_F(NetworkKernelExchangeThreads, AResetEmptiesTheRecordWithTheClosedGamesEnvironmentURL) {
    AddKernelServer("a", {"Default"});
    oRecord.iNetworkStatus = oRecord.iCurrentServerStatus = oRecord.iCurrentSessionStatus = 2;
    oRecord.iCurrentServer = Key("a");
    oRecord.iCurrentSession = Key("Default");
    oRecord.fCurrentPingDelay = oRecord.fAveragePingDelay = 1.0f;
    oRecord.oPlayerEnvironmentURL = "http://env/old";
    // An arbitrary non-zero key, there to show that the authenticate server is the one setting a
    // reset keeps.
    Infos().iAuthenticateServerKey = 9;
    oNetwork.Reset(true);
    EXPECT_EQ(oRecord.oServers.GetCount(), 0u);
    EXPECT_EQ(oRecord.iNetworkStatus + oRecord.iCurrentServer + oRecord.iCurrentServerStatus + oRecord.iCurrentSession +
                  oRecord.iCurrentSessionStatus,
              0u);
    EXPECT_EQ(oRecord.fCurrentPingDelay + oRecord.fAveragePingDelay, 0.0f);
    // The next game starts without the environment server of the one before.
    EXPECT_TRUE(oRecord.oPlayerEnvironmentURL.IsEmpty());
    EXPECT_EQ(Infos().iEnvironmentServerKey.load(), 0u);
    EXPECT_EQ(Infos().iAuthenticateServerKey.load(), 9u);
}

// ---------------------------------------------------------------------------
// The kernel's network services

HTTPTestServer::Answer Answer(const std::string& status, const std::string& body) {
    HTTPTestServer::Answer answer;
    // The length is taken from the body, so the client can tell where the answer ends. An empty
    // body, as in the refused sign-in, gives a length of 0.
    answer.aParts = {"HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
    return answer;
}

// Adds what the service tests need on top of the exchange: a loop that drives frames by hand, and
// helpers to declare a server and read back what was posted.
class NetworkKernelServicesThreads : public NetworkKernelExchangeThreads {
protected:
    // The trailing slash matters, because relative addresses are appended as they stand:
    // "login.php" then becomes /site/login.php.
    std::string Root(const HTTPTestServer& server) { return "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/site/"; }
    // Runs the network's frames until the condition holds; false when it hangs.
    template <class Condition>
    bool RunUntil(Condition condition) {
        const auto start = std::chrono::steady_clock::now();
        // The condition is tested before the first frame, so a wait for a state that already holds
        // ends at once without running anything.
        while (!condition()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kHangBoundMs)) return false;
            // Both calls are needed in each pass. The frame moves the network on, and the exchange
            // then copies the new statuses into the kernel's record, so a condition may read
            // either side.
            oNetwork.RunOneFrame();
            oNetwork.UpdateNetworkInfos();
            usleep(1000);
        }
        return true;
    }
    // The body of the last request the server read (after its header).
    static std::string Body(const std::string& request) {
        // The header ends at the first blank line, and its four characters are skipped. A request
        // without one yields an empty body.
        const size_t end = request.find("\r\n\r\n");
        return end == std::string::npos ? "" : request.substr(end + 4);
    }
    // Declares an authenticate server as a configuration does.
    void DeclareAuthenticateServer(const char* url, const char* cookie) {
        Infos().iAuthenticateServerKey = Key(url);
        ServerInfos* server = Infos().GetAuthenticateServer();
        // The address may be relative or absolute. The sign-in tests declare both kinds and expect
        // the relative one to be completed from the root URL.
        server->sHost = url;
        server->sSessionCookie = cookie;
    }
};

TEST_F(NetworkKernelServicesThreads, AnEmptyURLSignsInWithTheDeclaredServerAgainstTheRoot) {
    HTTPTestServer server(Answer("200 OK", "<C><U><L idu=\"42\"/></U></C>"));
    ASSERT_NE(server.GetPort(), 0);
    oNetwork.SetHTTPRootURL(String(Root(server).c_str()));
    DeclareAuthenticateServer("login.php", "sid=7");
    // This peer server and the environment key set next separate the two halves of the client's
    // state: a sign-in drops the peer servers but leaves the HTTP keys alone.
    AddClientServer("old");
    Infos().iEnvironmentServerKey = 5;
    // The call goes to the kernel, which passes it to the manager through the callback installed
    // by Init. The status is 1 as soon as it returns, before any frame has run.
    pKernel->NetworkAuthenticate(String(), String("ann"), String("p&w+d%"));
    EXPECT_EQ(Infos().iNetworkStatus.load(), 1u);
    EXPECT_EQ(Infos().GetServerCount(), 0u);
    EXPECT_EQ(Infos().iEnvironmentServerKey.load(), 5u) << "a sign-in keeps the HTTP side";
    ASSERT_TRUE(RunUntil([&] { return Infos().iNetworkStatus.load() == 2; }));
    const std::string request = server.GetRequest();
    // The first 21 characters include the space after the path, so a longer path would not match.
    EXPECT_EQ(request.compare(0, 21, "POST /site/login.php "), 0) << request;
    EXPECT_NE(request.find("sid=7"), std::string::npos) << request;
    // The form's two fields, in order; characters that would split the form are escaped.
    EXPECT_EQ(Body(request), "LOGIN=ann&PWD=p%26w%2Bd%25");
    // The user's number comes from the idu attribute in the server's answer.
    EXPECT_EQ(oGames.GetLocalUserID(), 42u);
    // No further exchange is needed: the pass of RunUntil that brought the status to 2 also copied
    // it into the record before the condition was tested again.
    EXPECT_EQ(oRecord.iNetworkStatus, 2u);
}

TEST_F(NetworkKernelServicesThreads, AnotherURLIsPostedWithTheDeclaredCookieAndARefusalEndsAtNone) {
    HTTPTestServer server(Answer("403 Forbidden", ""));
    ASSERT_NE(server.GetPort(), 0);
    DeclareAuthenticateServer("http://declared/login", "sid=9");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/other";
    pKernel->NetworkAuthenticate(String(url.c_str()), String("bob"), String("pw"));
    // Waiting for 0 is meaningful because the call itself has set the status to 1; the 403 answer
    // is what brings it back down.
    ASSERT_TRUE(RunUntil([&] { return Infos().iNetworkStatus.load() == 0; }));
    const std::string request = server.GetRequest();
    EXPECT_EQ(request.compare(0, 12, "POST /other "), 0) << request;
    EXPECT_NE(request.find("sid=9"), std::string::npos) << request;
    EXPECT_EQ(Body(request), "LOGIN=bob&PWD=pw");
    // The URL passed in serves this one request. Only the cookie is borrowed from the declared
    // server, whose own address must stay as it was.
    EXPECT_STREQ(Infos().GetAuthenticateServer()->sHost.CStr(), "http://declared/login");
}

TEST_F(NetworkKernelServicesThreads, WithoutAURLOrADeclaredServerNothingIsPosted) {
    Infos().iNetworkStatus = 0;
    pKernel->NetworkAuthenticate(String(), String("ann"), String("pw"));
    EXPECT_EQ(oNetwork.GetHTTPConnectionManager()->GetRequestInQueueCount(), 0u);
    // The post buffer is checked as well as the queue, so a form that was written without being
    // sent would also show.
    EXPECT_EQ(oNetwork.GetHTTPConnectionManager()->GetPostBuffer().GetSize(), 0u);
    EXPECT_EQ(Infos().iNetworkStatus.load(), 0u);
    EXPECT_EQ(Infos().iAuthenticateServerKey.load(), 0u);
}

// No prefixes to probe: a search that finds no private subnet.
u32 NoPrefixes(u32*, u32) { return 0; }

TEST_F(NetworkKernelServicesThreads, ASearchForgetsThePeerServersOnlyAndEndsAtNone) {
    // With this function the search does not depend on the machine's own network addresses. It is
    // set on the class rather than on one manager, so it is put back to null at the end.
    ZVBINConnectionManager::SetLANPrefixFunction(NoPrefixes);
    Infos().AddHTTPServer("http://env", "c");
    Infos().iEnvironmentServerKey = 1;
    Infos().iAuthenticateServerKey = 2;
    Infos().iDataServerKey = 3;
    AddClientServer("s");
    AddKernelServer("s");
    Infos().iCurrentServerKey = Key("s");
    Infos().iServerStatus = 2;
    pKernel->NetworkSearchLANServer(5354);
    EXPECT_EQ(Infos().iNetworkStatus.load(), 1u);
    EXPECT_EQ(Infos().GetServerCount(), 0u);
    // Both lists must be emptied. If the record kept its server while the client had none, the
    // next exchange would copy it back because the record held more.
    EXPECT_EQ(oRecord.oServers.GetCount(), 0u);
    EXPECT_EQ(Infos().iCurrentServerKey.load() + Infos().iServerStatus.load(), 0u);
    EXPECT_EQ(Infos().GetHTTPServerCount(), 1u);
    // Each key takes its own decimal place, 1 * 100 + 2 * 10 + 3 = 123, so one comparison shows
    // that all three survived and none were swapped.
    EXPECT_EQ(Infos().iEnvironmentServerKey.load() * 100 + Infos().iAuthenticateServerKey.load() * 10 +
                  Infos().iDataServerKey.load(),
              123u);
    ASSERT_TRUE(RunUntil([&] { return Infos().iNetworkStatus.load() == 0 && oRecord.iNetworkStatus == 0; }));
    ZVBINConnectionManager::SetLANPrefixFunction(nullptr);
}

// Goes further than a search: the HTTP servers, the environment and data keys and the record's URL
// are cleared too, and the peers are pointed nowhere. Every field starts non-zero so that a missed
// one shows up in the sums.
TEST_F(NetworkKernelServicesThreads, DisconnectingClearsEveryKeyButTheAuthenticateServer) {
    Infos().AddHTTPServer("http://env", "c");
    Infos().iEnvironmentServerKey = 1;
    Infos().iAuthenticateServerKey = 2;
    Infos().iDataServerKey = 3;
    Infos().iNetworkStatus = 2;
    AddClientServer("s");
    AddKernelServer("s");
    Infos().iCurrentServerKey = Key("s");
    Infos().iCurrentSessionKey = 4;
    Infos().iServerStatus = Infos().iSessionStatus = 2;
    oRecord.iCurrentServer = Key("s");
    oRecord.iCurrentServerStatus = oRecord.iCurrentSessionStatus = 2;
    oRecord.oPlayerEnvironmentURL = "http://env";
    pKernel->NetworkDisconnect();
    EXPECT_EQ(Infos().iEnvironmentServerKey.load() + Infos().iDataServerKey.load() + Infos().iCurrentServerKey.load() +
                  Infos().iCurrentSessionKey.load() + Infos().iNetworkStatus.load() + Infos().iServerStatus.load() +
                  Infos().iSessionStatus.load(),
              0u);
    EXPECT_EQ(Infos().iAuthenticateServerKey.load(), 2u);
    EXPECT_EQ(Infos().GetServerCount() + Infos().GetHTTPServerCount() + oRecord.oServers.GetCount(), 0u);
    EXPECT_TRUE(oRecord.oPlayerEnvironmentURL.IsEmpty());
    EXPECT_EQ(oRecord.iCurrentServer + oRecord.iCurrentServerStatus + oRecord.iCurrentSessionStatus, 0u);
    EXPECT_EQ(Target(), ":65535");
}

// The kernel outlives the manager and holds its address as the callbacks' user pointer. Each of
// the five callbacks must therefore be cleared on destruction, or the kernel would call into a
// destroyed object.
TEST(NetworkManagerKernel, DestructionLeavesNoNetworkCallback) {
    Kernel* kernel = Kernel::GetInstance();
    {
        NetworkManager network;
        // The game manager may be null here; the callbacks are installed all the same.
        network.Init(kernel, nullptr);
        EXPECT_NE(kernel->oNetworkCreateHost.pFunction, nullptr);
        EXPECT_EQ(kernel->oNetworkDisconnect.pUser, &network);
    }
    EXPECT_EQ(kernel->oOpenURL.pFunction, nullptr);
    EXPECT_EQ(kernel->oNetworkCreateHost.pFunction, nullptr);
    EXPECT_EQ(kernel->oNetworkSearchLANServer.pFunction, nullptr);
    EXPECT_EQ(kernel->oNetworkAuthenticate.pFunction, nullptr);
    EXPECT_EQ(kernel->oNetworkDisconnect.pFunction, nullptr);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Veltane
