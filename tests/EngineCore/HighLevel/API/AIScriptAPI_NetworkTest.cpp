// The network, server and session packages against the kernel's network record, as the client fills it.
#include "EngineCore/HighLevel/API/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A kernel network record installed for the test's life.
struct NetworkRecord {
    // The kernel holds a plain pointer to the member, so this object must stay where it was built
    // and outlive each script that reads the network. Tests declare it after the Harness, so it is
    // destroyed first.
    NetworkRecord() { Kernel::GetInstance()->pNetworkInfos = &oRecord; }
    // Clears the pointer so that the kernel, which outlives the test, isn't left pointing at a
    // destroyed record.
    ~NetworkRecord() { Kernel::GetInstance()->pNetworkInfos = nullptr; }
    // Lists a server with its sessions (name, user count) as the client would.
    void AddServer(const char* name, const std::vector<std::pair<const char*, u32>>& sessions = {}) {
        // Servers and sessions are both keyed by the CRC-32 of their name, the same key the tests
        // compare with iCurrentServer and iCurrentSession. The sessions are filled in before the
        // server is added to the record.
        Kernel::ServerInfos server;
        server.oName = name;
        for (const auto& entry : sessions) {
            Kernel::SessionInfos session;
            session.oName = entry.first;
            session.iUserCount = entry.second;
            server.oSessions.Add(Crc32::Compute(entry.first), session);
        }
        oRecord.oServers.Add(Crc32::Compute(name), server);
    }
    // Open to the tests, which write statuses and current keys here directly to play the client's
    // part.
    Kernel::NetworkInfosRecord oRecord;
};

// A script error is reported with its text but doesn't end the test; the probes gathered up to
// then are still returned.
std::vector<std::string> RunLua(Harness& harness, const std::string& lua) {
    EXPECT_TRUE(harness.RunOnObject(lua)) << lua;
    return harness.TakeProbes();
}

// Walks the table by index, so a comparison with the result fixes the order of the functions as
// well as their names.
std::vector<std::string> Names(const ScriptAPIPackage& package) {
    std::vector<std::string> names;
    for (u32 i = 0; i < package.GetFunctionsCount(); ++i) names.push_back(package.GetFunctionAt(i)->pName);
    return names;
}

}  // namespace

// Pins the function and constant tables of the three packages, including their order, then reads a
// constant of each from Lua to show that scripts see the same values.
TEST(AIScriptAPI_Network, PackagesHoldTheirRecordsInTableOrder) {
    Crc32::Init();
    EXPECT_THAT(Names(oAIScriptAPI_Network),
                ElementsAre("authenticate", "disconnect", "getStatus", "getServerCount", "getServerNameAt",
                            "setCurrentServer", "getCurrentServer", "createServer", "searchForServers"));
    EXPECT_THAT(Names(oAIScriptAPI_Server),
                ElementsAre("getStatus", "getName", "getCurrentPingDelay", "getAveragePingDelay", "getSessionCount",
                            "getSessionNameAt", "getSessionUserCountAt", "setCurrentSession", "getCurrentSession",
                            "sendEvent"));
    EXPECT_THAT(Names(oAIScriptAPI_Session), ElementsAre("getStatus", "getName"));
    const struct {
        const ScriptAPIPackage* pPackage;
        std::vector<std::string> aConstants;
    } cases[] = {
        {&oAIScriptAPI_Network,
         {"kStatusAuthenticated=2", "kStatusPending=1", "kStatusNone=0", "kStatusSearchFinished=3",
          "kDefaultServerPort=5354", "kBluetoothServerPort=0"}},
        {&oAIScriptAPI_Server, {"kStatusConnected=2", "kStatusPending=1", "kStatusNone=0"}},
        {&oAIScriptAPI_Session, {"kStatusConnected=2", "kStatusPending=1", "kStatusNone=0"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> constants;
        for (u32 i = 0; i < c.pPackage->GetConstantsCount(); ++i) {
            const ScriptAPIConstantDesc* constant = c.pPackage->GetConstantAt(i);
            EXPECT_EQ(constant->iType, u32(ScriptAPIConstantDesc::kTypeNumber));
            EXPECT_EQ(constant->iFlag, 0u);
            // The cast to int keeps the text short: std::to_string on a floating-point 5354 would
            // give "5354.000000" and never match.
            constants.push_back(std::string(constant->pName) + "=" + std::to_string(int(constant->oValue.fNumber)));
        }
        EXPECT_EQ(constants, c.aConstants) << c.pPackage->GetName();
    }
    EXPECT_STREQ(oAIScriptAPI_Network.GetFunctionAt(0)->pHelp, "Call this function to connect to a frontal server.");
    Harness harness;
    EXPECT_THAT(RunLua(harness, "probe(network.kDefaultServerPort, server.kStatusConnected, session.kStatusPending)"),
                ElementsAre("5354, 2, 1"));
}

TEST(AIScriptAPI_Network, SetCurrentServerListsAnUnknownNameAtItsKeysPlace) {
    Harness harness;
    NetworkRecord network;
    network.AddServer("alpha");
    network.AddServer("beta");
    network.oRecord.iNetworkStatus = 2;
    // The names in the order of their CRC-32 keys, whatever order they became known in.
    std::vector<std::string> byKey = {"alpha", "beta", "127.0.0.1:6000"};
    // Server indexes follow the keys, so the expected order is worked out by sorting on the same
    // CRC-32 instead of being written down.
    std::sort(byKey.begin(), byKey.end(),
              [](const std::string& a, const std::string& b) { return Crc32::Compute(a.c_str()) < Crc32::Compute(b.c_str()); });
    // The unknown address becomes a third entry, at status 1, and its name can be read at once.
    // With three servers, index 3 and index -1 give an empty name, and 2.9 truncates to 2, the
    // last entry.
    EXPECT_THAT(RunLua(harness, "network.setCurrentServer('127.0.0.1:6000')\n"
                             "probe(network.getStatus(), network.getServerCount())\n"
                             "for i = 0, 3 do probe(network.getServerNameAt(i)) end\n"
                             "probe(network.getServerNameAt(-1), network.getServerNameAt(2.9))\n"
                             "probe(server.getName(network.getCurrentServer()), server.getStatus(network.getCurrentServer()))"),
                ElementsAre("2, 3", "'" + byKey[0] + "'", "'" + byKey[1] + "'", "'" + byKey[2] + "'", "''",
                            "'', '" + byKey[2] + "'", "'127.0.0.1:6000', 1"));
    EXPECT_EQ(network.oRecord.iCurrentServer, Crc32::Compute("127.0.0.1:6000"));
    // A known name is chosen without a second entry.
    RunLua(harness, "network.setCurrentServer('beta')");
    // Still the three servers from before: choosing a listed name moves the current key and leaves
    // the list alone.
    EXPECT_EQ(network.oRecord.oServers.GetCount(), 3u);
    EXPECT_EQ(network.oRecord.iCurrentServer, Crc32::Compute("beta"));

    // "" asks for no server: key 0, status 1 all the same, and no handle.
    network.oRecord.iCurrentServerStatus = 2;
    EXPECT_THAT(RunLua(harness, "network.setCurrentServer('') probe(network.getCurrentServer(), network.getServerCount())"),
                ElementsAre("nil, 3"));
    EXPECT_EQ(network.oRecord.iCurrentServer, 0u);
    // The status was put to 2 just before, so reading 1 proves that the call wrote it.
    EXPECT_EQ(network.oRecord.iCurrentServerStatus, 1u);
}

// The kernel's LAN search wants an owner: the harness's recorder has none.
void RecordSearch(u16 port, void*) { Harness::ClientCalls().push_back("networkSearchLANServer(" + std::to_string(port) + ")"); }

TEST(AIScriptAPI_Network, KernelOperationsGetTheTextsAndThePortsLow16Bits) {
    Harness harness;
    NetworkRecord network;
    // Sends searches into the same call list as the harness's other client services, so one table
    // can cover them all. The owner is a local of this test, and the callback is removed again
    // further down.
    Kernel::GetInstance()->SetNetworkSearchLANServerCallback(RecordSearch, &network);
    // Ports are cut to a whole number and then to their low 16 bits: 70000 - 65536 = 4464, and -1
    // gives 65535. 3e9 first saturates to 2147483647, whose low 16 bits are 65535; wrapping
    // directly would give 24064. In authenticate, nil arrives as empty text and the number 12 as
    // its digits.
    const struct {
        const char* pLua;
        const char* pCall;
    } cases[] = {
        {"network.createServer(5354.7)", "networkCreateHost(5354)"},
        {"network.createServer(70000)", "networkCreateHost(4464)"},
        {"network.createServer(-1)", "networkCreateHost(65535)"},
        {"network.createServer(3e9)", "networkCreateHost(65535)"},  // a signed integer saturates first
        {"network.searchForServers(5354)", "networkSearchLANServer(5354)"},
        {"network.searchForServers(65536 + 80)", "networkSearchLANServer(80)"},
        {"network.authenticate('auth.php', 'ann', 'pw')", "networkAuthenticate(auth.php, ann)"},
        {"network.authenticate(nil, 12)", "networkAuthenticate(, 12)"},
        {"network.disconnect()", "networkDisconnect()"},
    };
    for (const auto& c : cases) {
        // Set anew for each case, since a hosting case leaves 0 behind and would hide whether the
        // next call touched the status.
        network.oRecord.iCurrentServerStatus = 2;
        Harness::ClientCalls().clear();
        RunLua(harness, c.pLua);
        EXPECT_THAT(Harness::ClientCalls(), ElementsAre(c.pCall)) << c.pLua;
        // Hosting starts from no server status; the others leave it to the client.
        EXPECT_EQ(network.oRecord.iCurrentServerStatus, std::string(c.pCall).rfind("networkCreateHost", 0) == 0 ? 0u : 2u)
            << c.pLua;
    }
    // Without the client's services the kernel only warns, and the status stays.
    Kernel* kernel = Kernel::GetInstance();
    // Takes both services away, so each of the two calls below has to log the warning once, giving
    // a count of 2.
    kernel->SetNetworkCreateHostCallback(nullptr, nullptr);
    kernel->SetNetworkSearchLANServerCallback(nullptr, nullptr);
    // A value that neither call would set, so any write to the status would show.
    network.oRecord.iNetworkStatus = 3;
    RunLua(harness, "network.createServer(1) network.searchForServers(1)");
    EXPECT_EQ(harness.oLog.Count("Networking system not available..."), 2);
    EXPECT_EQ(network.oRecord.iNetworkStatus, 3u);
}

// Server functions compare the key in their handle with the record's current one. The test reads
// everything through a matching handle first, then through a stale one, then through values that
// aren't server handles.
TEST(AIScriptAPI_Network, ServerAndSessionFunctionsAnswerOnlyForTheCurrentOnes) {
    Harness harness;
    NetworkRecord network;
    network.AddServer("alpha", {{"Default", 3}, {"Arena", 5}});
    network.AddServer("beta");
    Kernel::NetworkInfosRecord& record = network.oRecord;
    record.iCurrentServer = Crc32::Compute("alpha");
    record.iCurrentServerStatus = 2;
    record.fCurrentPingDelay = 0.25f;
    record.fAveragePingDelay = 0.5f;
    // Sessions are listed by key as well, so which of the two comes first is computed and not
    // assumed.
    const bool defaultFirst = Crc32::Compute("Default") < Crc32::Compute("Arena");
    const std::string first = defaultFirst ? "'Default', 3" : "'Arena', 5";
    const std::string second = defaultFirst ? "'Arena', 5" : "'Default', 3";
    // Both delays are exact binary fractions and print without rounding. Index 2 is one past the
    // two sessions and gives an empty name with 0 users; no session has been asked for yet, so the
    // last value is nil.
    EXPECT_THAT(RunLua(harness, "local h = network.getCurrentServer()\n"
                             "probe(server.getStatus(h), server.getName(h), server.getCurrentPingDelay(h),\n"
                             "      server.getAveragePingDelay(h), server.getSessionCount(h))\n"
                             "for i = 0, 2 do probe(server.getSessionNameAt(h, i), server.getSessionUserCountAt(h, i)) end\n"
                             "probe(server.getSessionNameAt(h, -1), server.getCurrentSession(h))"),
                ElementsAre("2, 'alpha', 0.25, 0.5, 2", first, second, "'', 0", "'', nil"));

    // A handle of a server that is no longer current answers nothing, and asks for no session.
    EXPECT_THAT(RunLua(harness, "local h = network.getCurrentServer()\n"
                             "network.setCurrentServer('beta')\n"
                             "probe(server.getStatus(h), server.getName(h), server.getSessionCount(h),\n"
                             "      server.getSessionNameAt(h, 0), server.getCurrentPingDelay(h), server.getCurrentSession(h))\n"
                             "server.setCurrentSession(h, 'Default')"),
                ElementsAre("0, '', 0, '', 0, nil"));
    // The request through the stale handle is logged once and dropped, which the session key and
    // status, both still 0, confirm.
    EXPECT_EQ(harness.oLog.Count("You must connect to a server in order to create or connect to a session"), 1);
    EXPECT_EQ(record.iCurrentSession, 0u);
    EXPECT_EQ(record.iCurrentSessionStatus, 0u);

    // Handles of other kinds and values that are no handles name no server.
    record.iCurrentServer = Crc32::Compute("alpha");
    // With alpha current again there is a server that could be answered for by mistake; a user
    // handle, a number and a string must all give the empty answers.
    EXPECT_THAT(RunLua(harness, "probe(server.getStatus(application.getCurrentUser()), server.getName(1), "
                             "server.getSessionCount('x'))"),
                ElementsAre("0, '', 0"));
}

// Follows a session from being asked for, through joined, to left. The test writes the joined
// status itself, as no client runs here.
TEST(AIScriptAPI_Network, SetCurrentSessionAsksForTheSessionAndListsItWhileAsked) {
    Harness harness;
    NetworkRecord network;
    network.AddServer("alpha", {{"Default", 3}});
    Kernel::NetworkInfosRecord& record = network.oRecord;
    record.iCurrentServer = Crc32::Compute("alpha");
    record.iCurrentServerStatus = 2;
    // Asking for an unknown session lists it straight away: the count goes from 1 to 2, and the
    // status reads 1 until the client reports more.
    EXPECT_THAT(RunLua(harness, "local h = network.getCurrentServer()\n"
                             "server.setCurrentSession(h, 'Lobby')\n"
                             "local s = server.getCurrentSession(h)\n"
                             "probe(session.getStatus(s), session.getName(s), server.getSessionCount(h))"),
                ElementsAre("1, 'Lobby', 2"));
    EXPECT_EQ(record.iCurrentSession, Crc32::Compute("Lobby"));
    // Joined, as the client reports it.
    record.iCurrentSessionStatus = 2;
    EXPECT_THAT(RunLua(harness, "local s = server.getCurrentSession(network.getCurrentServer())\n"
                             "probe(session.getStatus(s), session.getName(s))"),
                ElementsAre("2, 'Lobby'"));
    // A known session is not listed twice; "" asks to leave.
    RunLua(harness, "server.setCurrentSession(network.getCurrentServer(), 'Default')");
    // Still Default and Lobby. The user count of 3 checked next shows that the existing entry was
    // kept, not replaced by a fresh one.
    EXPECT_EQ(record.oServers.Get(record.iCurrentServer)->oSessions.GetCount(), 2u);
    EXPECT_EQ(record.oServers.Get(record.iCurrentServer)->oSessions.Get(Crc32::Compute("Default"))->iUserCount, 3u);
    // Leaving sets the session key to 0 with status 1, and session.getStatus(nil) reads that 1, so
    // a script can see the pending request without holding a session handle.
    EXPECT_THAT(RunLua(harness, "local h = network.getCurrentServer()\n"
                             "server.setCurrentSession(h, '')\n"
                             "probe(server.getCurrentSession(h), session.getStatus(nil))"),
                ElementsAre("nil, 1"));
    EXPECT_EQ(record.iCurrentSession, 0u);
    EXPECT_EQ(record.iCurrentSessionStatus, 1u);

    // A session handle of another session, or of a session while no server is current, answers nothing.
    record.iCurrentSession = Crc32::Compute("Default");
    record.iCurrentSessionStatus = 2;
    // The handle s keeps Default's key, so it stops answering once Lobby is asked for, and a
    // server handle gives no session name. After the server is dropped the status is 0, unlike the
    // 1 that nil gave above while alpha was current.
    EXPECT_THAT(RunLua(harness, "local h = network.getCurrentServer()\n"
                             "server.setCurrentSession(h, 'Default')\n"
                             "local s = server.getCurrentSession(h)\n"
                             "server.setCurrentSession(h, 'Lobby')\n"
                             "probe(session.getStatus(s), session.getName(s), session.getName(h))\n"
                             "network.setCurrentServer('')\n"
                             "probe(session.getStatus(server.getCurrentSession(h)))"),
                ElementsAre("0, '', ''", "0"));
}

// Reads the queued message byte by byte, so a change to the record layout in MessageManager has to
// be matched here.
TEST(AIScriptAPI_Network, SendEventQueuesAUserEventWhoseTargetWordIsTheServerKey) {
    Harness harness;
    NetworkRecord network;
    network.AddServer("alpha");
    network.oRecord.iCurrentServer = Crc32::Compute("alpha");
    MessageManager& messages = *harness.pGame->pMessageManager;
    // Empties the queues first, so that the bytes read below belong to this test's event.
    messages.Reset();
    // A server need not be current to be sent an event.
    RunLua(harness, "local h = network.getCurrentServer() network.setCurrentServer('beta')\n"
                 "server.sendEvent(h, 'UserAI', 'onProbe', 1, 'two', true)");
    const CommandBuffer& queue = messages.GetImmediateQueue();
    // The header reads below go up to byte 6, so fewer than 7 bytes must end the test here.
    ASSERT_GE(queue.GetSize(), 7u);
    const u8* record = queue.GetData();
    // The length is stored low byte first and leaves out its own two bytes, hence the + 2 when it
    // is compared with the queue size.
    const u32 length = record[0] | (record[1] << 8);
    EXPECT_EQ(length + 2, queue.GetSize()) << "one record";
    EXPECT_EQ(record[2], u8(MessageManager::kMessagePlayerEvent));
    // The top byte is widened to u32 before the shift, because as a promoted int a value of 128 or
    // more would run into the sign bit.
    const u32 target = record[3] | (record[4] << 8) | (record[5] << 16) | (u32(record[6]) << 24);
    EXPECT_EQ(target, Crc32::Compute("alpha"));
    // The model name starts at byte 11 and ends with a zero byte, where the string constructor
    // stops.
    const std::string model(reinterpret_cast<const char*>(record) + 11);
    EXPECT_EQ(model, "UserAI");
    // "UserAI" fills bytes 11 to 16 and its terminator byte 17, so the argument count is at 11 + 6
    // + 1 = 18.
    EXPECT_EQ(record[11 + model.size() + 1], 4) << "the event name and three arguments";
    // Here it reaches no user: the key is no user's ID.
    harness.Step(0.0f);
    EXPECT_THAT(harness.TakeProbes(), IsEmpty());
    // The step took the message off the queue although no handler ran for it.
    EXPECT_EQ(messages.GetImmediateQueue().GetSize(), 0u);

    // No server handle: nothing queued, and no argument left pending for the next message.
    RunLua(harness, "server.sendEvent(nil, 'UserAI', 'onProbe', 1)\n"
                 "server.sendEvent(application.getCurrentUser(), 'UserAI', 'onProbe', 1)\n"
                 "server.sendEvent(1, 'UserAI', 'onProbe', 1)");
    EXPECT_EQ(messages.GetImmediateQueue().GetSize(), 0u);
    // Arguments left behind by a refused call would be joined to the next message sent, so their
    // count must be back at 0 too.
    EXPECT_EQ(messages.GetArgumentCount(), 0u);
}

TEST(AIScriptAPI_Network, WithoutANetworkRecordEveryFunctionAnswersNothing) {
    Harness harness;
    // Set explicitly, so the result doesn't depend on what ran before. The calls that would change
    // the network must pass without a script error, and the getters give 0, an empty name or nil
    // according to their kind.
    Kernel::GetInstance()->pNetworkInfos = nullptr;
    EXPECT_THAT(RunLua(harness, "network.setCurrentServer('a') network.createServer(1)\n"
                             "probe(network.getStatus(), network.getServerCount(), network.getServerNameAt(0),\n"
                             "      network.getCurrentServer(), server.getStatus(nil), session.getName(nil))\n"
                             "server.setCurrentSession(nil, 'x')"),
                ElementsAre("0, 0, '', nil, 0, ''"));
}

// Sweeps twice, before the test installs a record and then with a current server and session, so
// the functions are tried on both their empty and their answering paths.
TEST(AIScriptAPI_Network, TheSweepFindsNoBrokenRule) {
    Harness harness;
    EXPECT_THAT(harness.Sweep(), IsEmpty());
    NetworkRecord network;
    network.AddServer("alpha", {{"Default", 1}});
    network.oRecord.iCurrentServer = Crc32::Compute("alpha");
    network.oRecord.iCurrentSession = Crc32::Compute("Default");
    EXPECT_THAT(harness.Sweep(), IsEmpty());
}
