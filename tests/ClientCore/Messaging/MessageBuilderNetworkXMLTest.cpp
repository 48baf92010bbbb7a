/*
 * Feeds configuration XML to a started ClientEngine and checks what ends up in its network tables,
 * its game manager and the kernel's network record. Tests call MessageBuilder::RunXML, often
 * through Apply, which first resets the network and sets a status, or ProcessXML, the callback
 * form, directly or by way of a local HTTP server. Warnings and messages go to one global log that
 * SetUp clears. Servers and sessions are looked up by a CRC32 key, not by their text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Support/Network/HTTPTestServer.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using Veltane::EngineCore::Crc32;
using Veltane::EngineCore::Game;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::Log;

namespace {

// Global because the Log callbacks are plain functions without a context argument. A line is
// stored as category, space, text, for example "102 Local User : 12".
std::vector<std::string> gConfigurationLog;
void RecordConfigurationLine(int category, const char* text) {
    gConfigurationLog.push_back(std::to_string(category) + " " + text);
}
bool ConfigurationLogged(const std::string& line) {
    for (const std::string& logged : gConfigurationLog)
        if (logged == line) return true;
    return false;
}

// The key is taken from the name for peer servers and sessions, but from the full address for the
// environment, data and authenticate servers.
u32 KeyOf(const char* text) { return Crc32::Compute(String(text)); }

// A started client engine: its network manager, game manager and kernel are the ones a configuration reaches.
class NetworkConfiguration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(oEngine.Init());
        // The log is cleared and the callbacks are set after Init, so it holds nothing from the
        // engine's start-up.
        gConfigurationLog.clear();
        Log::SetWarningCallback(RecordConfigurationLine);
        Log::SetMessageCallback(RecordConfigurationLine);
    }
    // Runs while oEngine still exists. The callbacks are removed first, so the calls after them
    // are not recorded, and the game manager lets go of the game before the test drops its own
    // reference.
    void TearDown() override {
        Log::SetWarningCallback(nullptr);
        Log::SetMessageCallback(nullptr);
        Games()->InitGame(nullptr, String());
        if (pGame) pGame->Release();
    }
    NetworkManager* Network() { return oEngine.GetNetworkManager(); }
    NetworkInfos* Infos() { return Network()->GetNetworkInfos(); }
    GameManager* Games() { return oEngine.GetGameManager(); }
    // Starts from empty tables and the given network status, then applies the text; true when not applied.
    bool Apply(const char* text, u32 status = NetworkInfos::kStatusNone) {
        Network()->Reset(true);
        // Set after the reset, so the text meets exactly the status the caller asked for.
        Infos()->iNetworkStatus = status;
        return MessageBuilder::RunXML(String(text), Network());
    }
    bool HasUser(u32 id) { return Games()->GetGameUsers().Get(id) != nullptr; }

    // Declared before the engine, so it is constructed first and destroyed after it.
    EngineTest::PlayerFolders oFolders;
    ClientEngine oEngine;
    Game* pGame = nullptr;
};

// Eight elements under N leave four records. The second alpha overwrites the first, skipped has an
// empty address, and lower and upper use a letter case that is not accepted in the tag or the
// attributes. An address is cut at its colon: gamma gets host g.example and port 7.
TEST_F(NetworkConfiguration, ServersOfThePeerProtocolFillTheServerTable) {
    ASSERT_FALSE(Apply("<C><N>"
                       "<SS n='alpha' u='10.0.0.1:4000' s='lobby'/>"
                       "<VyrServer name='beta' url='beta.example' session='' ids='room'/>"
                       "<S n='' name='gamma' u='' url='g.example:7'/>"
                       "<SS u='nameless:9'/>"
                       "<SS n='skipped' u='' s='x'/>"
                       "<SS n='alpha' u='10.0.0.2:4001' s='lobby'/>"
                       "<ss n='lower' u='x:1'/>"
                       "<SS N='upper' U='y:1'/>"
                       "</N><Network><SS n='fromNetwork' u='z:1'/></Network></C>"));
    const struct {
        const char* name;
        const char* host;
        int port;
        const char* session;  // also the one session's name, "" for none
    } rows[] = {
        {"alpha", "10.0.0.2", 4001, "lobby"},  // declared twice: the later fields
        {"beta", "beta.example", 5354, "room"},  // no colon: 5354; empty attributes try the next name
        {"gamma", "g.example", 7, ""},
        {"", "nameless", 9, ""},  // no name: key 0
    };
    EXPECT_EQ(Infos()->GetServerCount(), 4u) << "an empty address, names in another case and \"Network\" beside "
                                                "\"N\" add nothing";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ServerInfos* server = Infos()->GetServer(KeyOf(row.name));
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->iKey, KeyOf(row.name));
        EXPECT_STREQ(server->sName.CStr(), row.name);
        EXPECT_STREQ(server->sHost.CStr(), row.host);
        EXPECT_EQ(server->iPort, row.port);
        EXPECT_STREQ(server->sSessionCookie.CStr(), row.session);
        // The session text shows up in two places: the server's cookie and, when it is not empty,
        // one session keyed by that same text.
        EXPECT_EQ(server->aSessions.GetCount(), *row.session ? 1u : 0u);
        if (*row.session) {
            ASSERT_NE(server->aSessions.Get(KeyOf(row.session)), nullptr);
            EXPECT_STREQ(server->aSessions.Get(KeyOf(row.session))->sName.CStr(), row.session);
        }
    }

    // A later configuration keeps a session's user count; "Network" counts when there is no "N".
    ASSERT_NE(Infos()->GetServer(KeyOf("alpha")), nullptr);
    ASSERT_NE(Infos()->GetServer(KeyOf("alpha"))->aSessions.Get(KeyOf("lobby")), nullptr);
    // The count is put in by hand and RunXML is called directly, because Apply would empty the
    // tables first. The new text names the same server and session, and the count of 3 has to
    // survive it.
    Infos()->GetServer(KeyOf("alpha"))->aSessions.Get(KeyOf("lobby"))->iUserCount = 3;
    EXPECT_FALSE(MessageBuilder::RunXML(String("<C><Network><SS n='alpha' u='h:1' s='lobby'/>"
                                               "<SS n='fromNetwork' u='z:1'/></Network></C>"),
                                        Network()));
    ASSERT_NE(Infos()->GetServer(KeyOf("alpha")), nullptr);
    ASSERT_NE(Infos()->GetServer(KeyOf("alpha"))->aSessions.Get(KeyOf("lobby")), nullptr);
    EXPECT_EQ(Infos()->GetServer(KeyOf("alpha"))->aSessions.Get(KeyOf("lobby"))->iUserCount, 3u);
    EXPECT_NE(Infos()->GetServer(KeyOf("fromNetwork")), nullptr);
}

TEST_F(NetworkConfiguration, NamedServersSetTheirKeysAndTheEnvironment) {
    Kernel::NetworkInfosRecord* kernelRecord = Kernel::GetInstance()->GetNetworkInfos();
    ASSERT_NE(kernelRecord, nullptr);

    // "LOCAL" in any case: no environment server; the method is read all the same.
    Apply("<C><N><ES u='Local' m='post'/></N></C>");
    EXPECT_EQ(Infos()->iEnvironmentServerKey.load(), 0u);
    EXPECT_EQ(Infos()->iDataServerKey.load(), 0u);
    // The method reads as 1 for post and 0 for GET.
    EXPECT_EQ(Games()->GetEnvironmentMethod(), 1u);

    // Before any data server, the environment server is the data server too: one record.
    Apply("<C><N><EnvServer url='http://env/' s='sid' method='GET'/></N></C>");
    EXPECT_EQ(Games()->GetEnvironmentMethod(), 0u);
    EXPECT_EQ(Infos()->iEnvironmentServerKey.load(), KeyOf("http://env/"));
    EXPECT_EQ(Infos()->iDataServerKey.load(), KeyOf("http://env/"));
    // Both keys come from the same address, so they lead to a single record in the HTTP server
    // table.
    EXPECT_EQ(Infos()->GetHTTPServerCount(), 1u);
    ASSERT_NE(Infos()->GetEnvironnmentServer(), nullptr);
    EXPECT_STREQ(Infos()->GetEnvironnmentServer()->sHost.CStr(), "http://env/");
    EXPECT_STREQ(Infos()->GetEnvironnmentServer()->sSessionCookie.CStr(), "sid");
    EXPECT_STREQ(kernelRecord->oPlayerEnvironmentURL.CStr(), "http://env/");

    // A later data server replaces the data key; "LOCAL" removes it; the authenticate server has its own.
    Apply("<C><N><I u='http://env/'/><DS u='http://data/' s='d'/><AS u='http://auth/' s='a'/></N></C>");
    EXPECT_EQ(Infos()->iDataServerKey.load(), KeyOf("http://data/"));
    ASSERT_NE(Infos()->GetDataServer(), nullptr);
    EXPECT_STREQ(Infos()->GetDataServer()->sSessionCookie.CStr(), "d");
    EXPECT_EQ(Infos()->iAuthenticateServerKey.load(), KeyOf("http://auth/"));
    ASSERT_NE(Infos()->GetAuthenticateServer(), nullptr);
    EXPECT_STREQ(Infos()->GetAuthenticateServer()->sHost.CStr(), "http://auth/");
    // A data server named first stays the data server.
    Apply("<C><N><DS u='http://data/'/><ES u='http://env/'/></N></C>");
    // The environment server takes the data key only when no data server has been named. Here one
    // came first, so its key stays and the table holds two records.
    EXPECT_EQ(Infos()->iDataServerKey.load(), KeyOf("http://data/"));
    EXPECT_EQ(Infos()->GetHTTPServerCount(), 2u);
    Apply("<C><N><DataServer url='local'/></N></C>");
    EXPECT_EQ(Infos()->iDataServerKey.load(), 0u);

    // Without an address each is skipped with its warning.
    Network()->Reset(true);
    gConfigurationLog.clear();
    // False means the text was applied: a server without an address costs a warning, not the whole
    // configuration. An absent address attribute and an empty one are treated alike.
    EXPECT_FALSE(MessageBuilder::RunXML(String("<C><N><ES s='x'/><AS u=''/><DS/></N></C>"), Network()));
    for (const char* which : {"Environnement", "Authenticate", "Data"})
        EXPECT_TRUE(ConfigurationLogged(std::string("115 Malformed network configuration (") + which +
                                        " Server address missing)."))
            << which;
    EXPECT_EQ(Infos()->iEnvironmentServerKey.load(), 0u);
    EXPECT_EQ(Infos()->iDataServerKey.load(), 0u);
    EXPECT_EQ(Infos()->GetHTTPServerCount(), 0u);
}

TEST_F(NetworkConfiguration, UsersAndTheNetworkStatus) {
    // The game has to be attached before the ids arrive, because the local id is also expected on
    // its default player.
    pGame = new Game;
    pGame->oName = "Session";
    Games()->InitGame(pGame, String());
    const u32 pending = NetworkInfos::kStatusPending;
    const u32 none = NetworkInfos::kStatusNone;
    const u32 authenticated = NetworkInfos::kStatusAuthenticated;
    // A pending status becomes authenticated unless the local id is refused: "invalid" in any
    // case, -1, or 4294967296, which is one more than 32 bits hold. A missing id only logs a
    // warning. Empty text is not applied, so the status stays pending. The users column checks
    // presence alone; ids left by earlier rows are not ruled out.
    const struct {
        const char* text;
        u32 before, after;
        std::vector<u32> users;  // ids that must be users afterwards
        const char* logged;      // "" for none
    } rows[] = {
        {"<C><U><L idu='12'/></U></C>", pending, authenticated, {12}, "102 Local User : 12"},
        {"<C><U><Local userId='INVALID'/></U></C>", pending, none, {}, ""},
        {"<C><U><L idu='invalid'/></U></C>", pending, none, {}, ""},
        {"<C><U><L idu='-1'/></U></C>", pending, none, {}, ""},
        {"<C><U><L idu='4294967296'/></U></C>", pending, none, {}, ""},
        {"<C><U><L idu=''/></U></C>", pending, authenticated, {}, "115 Malformed network configuration (User id missing)."},
        {"<C><U><A idu='20'/><Add userId='21'/><A idu='INVALID'/><A/></U></C>", none, none, {20, 21},
         "115 Malformed network configuration (additionnal User id missing)."},
        {"<C/>", pending, authenticated, {}, ""},
        {"", pending, pending, {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        gConfigurationLog.clear();
        Apply(row.text, row.before);
        EXPECT_EQ(Infos()->iNetworkStatus.load(), row.after);
        for (u32 id : row.users) EXPECT_TRUE(HasUser(id)) << id;
        if (*row.logged) { EXPECT_TRUE(ConfigurationLogged(row.logged)); }
    }
    // The local user's id reaches every place that speaks for this client (a reset makes new peer connections:
    // the id is given again).
    Apply("<C><U><L idu='12'/></U></C>", pending);
    EXPECT_EQ(Games()->GetLocalUserID(), 12u);
    // The next id to hand out lies beyond the local one: 12 gives 17.
    EXPECT_EQ(Games()->GetNextUserID(), 17u);
    ZVBINConnectionManager* peers = Network()->GetZVBINConnectionManager();
    ASSERT_NE(peers, nullptr);
    ASSERT_NE(peers->GetBufferRequest(), nullptr);
    ASSERT_NE(peers->GetStreamRequest(), nullptr);
    EXPECT_EQ(peers->GetBufferRequest()->GetUserID(), 12u);
    EXPECT_EQ(peers->GetStreamRequest()->GetUserID(), 12u);
    ASSERT_NE(pGame->GetCurrentPlayer(), nullptr);
    EXPECT_EQ(pGame->GetCurrentPlayer()->GetID(), 12u) << "the default player";
    // These are the values the refused ids would take if cut to 32 bits: -1 gives 0xFFFFFFFF and
    // 4294967296 gives 0. Neither may have slipped in as a user.
    EXPECT_FALSE(HasUser(0xFFFFFFFFu));
    EXPECT_FALSE(HasUser(0));

    // A known server makes a taken id authenticate from none as well; a failed transfer ends a pending status.
    Apply("<C><N><SS n='s' u='h:1'/></N><U><L idu='13'/></U></C>", none);
    EXPECT_EQ(Infos()->iNetworkStatus.load(), authenticated);
    Infos()->iNetworkStatus = pending;
    // The size argument alone signals the failed transfer: the data pointer is null, and the same
    // value comes back as the result.
    EXPECT_EQ(ProcessXML(nullptr, HTTPRequest::kFailedBodySize, 0, true, "", nullptr, Network()),
              HTTPRequest::kFailedBodySize);
    EXPECT_EQ(Infos()->iNetworkStatus.load(), none);
}

TEST_F(NetworkConfiguration, TheTextIsReadOnceWholeAndDecoded) {
    Network()->Reset(true);
    // The escapes stand both between attributes and inside a value, so decoding has to come before
    // the XML is parsed; otherwise the tag would not read as SS.
    const std::string text = "<C><N><SS%20n='a%20b'%20u='h:1'/></N></C>";
    const u32 size = u32(text.size());
    // Chunks are not taken before the end.
    EXPECT_EQ(ProcessXML(text.c_str(), 10, size, false, "", nullptr, Network()), HTTPRequest::kNotTakenNow);
    // The first call offered 10 bytes without the end flag and took none of them, so the next call
    // passes the text again from its start.
    EXPECT_EQ(Infos()->GetServerCount(), 0u);
    EXPECT_EQ(ProcessXML(text.c_str(), size, size, true, "", nullptr, Network()), 0u);
    ASSERT_NE(Infos()->GetServer(KeyOf("a b")), nullptr) << "%20 reads as a space";

    // A parse error applies nothing, empties the document and answers the size.
    Apply("<C><U><L idu='3'/></U></C>");
    gConfigurationLog.clear();
    Network()->Reset(true);
    Infos()->iNetworkStatus = NetworkInfos::kStatusPending;
    // The server and user elements are complete before the point where the text breaks off. They
    // show that nothing is applied until all of it has parsed: local id 3 stays and 4 is not
    // taken.
    const std::string broken = "<C><N><SS n='x' u='h:1'/></N><U><L idu='4'/></U>cut off";
    EXPECT_EQ(ProcessXML(broken.c_str(), u32(broken.size()), 0, true, "", nullptr, Network()), u32(broken.size()));
    bool warned = false;
    for (const std::string& line : gConfigurationLog) warned = warned || line.rfind("102 incomplete XML : ", 0) == 0;
    EXPECT_TRUE(warned);
    EXPECT_TRUE(Games()->IsEmpty());
    ASSERT_NE(Games()->GetDocument(), nullptr);
    EXPECT_FALSE(Games()->GetDocument()->GetParseInfo().bErrorOccur) << "the error is cleared";
    EXPECT_EQ(Infos()->GetServerCount(), 0u);
    EXPECT_EQ(Games()->GetLocalUserID(), 3u);
    EXPECT_EQ(Infos()->iNetworkStatus.load(), u32(NetworkInfos::kStatusPending));

    // True means not applied, for broken and for empty text alike, while a lone empty C element is
    // enough to count as applied.
    EXPECT_TRUE(MessageBuilder::RunXML(String(broken.c_str()), Network()));
    EXPECT_TRUE(MessageBuilder::RunXML(String(), Network()));
    EXPECT_FALSE(MessageBuilder::RunXML(String("<C/>"), Network()));
    EXPECT_EQ(MessageBuilder::GetXMLCallback(), &ProcessXML);
}

TEST_F(NetworkConfiguration, AConfigurationServedOverHTTPFillsTheSameTables) {
    const std::string body = "<C><N><SS n='web' u='w:2'/><AS u='http://auth/'/></N><U><L idu='40'/></U></C>";
    Veltane::Test::HTTPTestServer::Answer answer;
    answer.aParts = {"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
    Veltane::Test::HTTPTestServer server(answer);
    Network()->Reset(true);
    // Pending before the request goes out, so the authenticated status checked at the end has to
    // come from the served text.
    Infos()->iNetworkStatus = NetworkInfos::kStatusPending;
    HTTPConnectionManager* http = Network()->GetHTTPConnectionManager();
    http->SendGetMessage(("http://127.0.0.1:" + std::to_string(server.GetPort()) + "/config.xml").c_str(), "",
                         MessageBuilder::GetXMLCallback(), nullptr, Network());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The test drives the frames itself until no request is queued or in progress. The 60 seconds
    // only bound a hang: if nothing has arrived by then, the assertion after the loop fails.
    while (http->GetRequestInQueueCount() + http->GetRequestInProgressCount() &&
           std::chrono::steady_clock::now() < deadline) {
        Network()->RunOneFrame();
        usleep(1000);
    }
    ASSERT_NE(Infos()->GetServer(KeyOf("web")), nullptr);
    EXPECT_EQ(Infos()->GetServer(KeyOf("web"))->iPort, 2);
    EXPECT_EQ(Infos()->iAuthenticateServerKey.load(), KeyOf("http://auth/"));
    EXPECT_EQ(Games()->GetLocalUserID(), 40u);
    EXPECT_EQ(Infos()->iNetworkStatus.load(), u32(NetworkInfos::kStatusAuthenticated));
}

}  // namespace
