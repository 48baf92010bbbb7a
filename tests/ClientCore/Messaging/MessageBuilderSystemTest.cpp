#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"
#include "tests/Support/Network/PeerFrames.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::Buffer;
using Veltane::EngineCore::CommandBuffer;
using Veltane::EngineCore::Game;
using Veltane::EngineCore::GamePlayer;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::Log;
using Veltane::EngineCore::SNDStream;
using Veltane::EngineCore::Timer;
using Veltane::EngineCore::u64;

namespace {

const u32 kLocal = 3;

std::vector<std::string> gSystemLog;
void RecordSystemLine(int, const char* text) { gSystemLog.push_back(text); }

u64 gSystemClock = 0;
u64 SystemClock() { return gSystemClock; }

std::string LittleWord(u32 value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A frame laid out field by field.
std::string PeerFrame(char type, u32 sender, u32 word, const std::string& payload) {
    return std::string("KMN3") + type + LittleWord(u32(payload.size())) + LittleWord(sender) + LittleWord(word) +
           payload;
}

// A host's session-info payload: one session "Default" with a value, then the assigned id.
std::string HostSessionPayload(u32 value, u32 assigned) {
    return LittleWord(1) + LittleWord(8) + std::string("Default\0", 8) + LittleWord(value) + "U" + LittleWord(assigned);
}

std::string TextOf(const Buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// The input of a user's voice, read under its lock.
std::string Input(SNDStream& voice) {
    voice.LockInputAudioBuffer();
    const std::string bytes = TextOf(voice.GetInputAudioBuffer());
    voice.UnlockInputAudioBuffer();
    return bytes;
}

// A started client engine whose game manager, network manager and peer connections carry the commands.
class PeerSystemCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(oEngine.Init());
        std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
        Games()->SetLocalUserID(kLocal);
        gSystemLog.clear();
        Log::SetErrorCallback(RecordSystemLine);
        Log::SetWarningCallback(RecordSystemLine);
    }
    void TearDown() override {
        Log::SetErrorCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Timer::SetClockSource(nullptr);
        Games()->InitGame(nullptr, String());
        if (pGame) pGame->Release();
        if (Kernel::NetworkInfosRecord* infos = Network()->GetKernel()->GetNetworkInfos()) {
            infos->iCurrentServer = 0;
            infos->iCurrentSession = 0;
            infos->oServers.RemoveAll(true);
        }
    }
    NetworkManager* Network() { return oEngine.GetNetworkManager(); }
    GameManager* Games() { return oEngine.GetGameManager(); }
    ZVBINConnectionManager* Peers() { return Network()->GetZVBINConnectionManager(); }
    NetworkInfos* Infos() { return Network()->GetNetworkInfos(); }
    std::string Build(u32 user, MessageBuilder::ServerCommandCode code) {
        Buffer out;
        EXPECT_EQ(MessageBuilder::BuildServerMessage_BIN(Games(), user, code, &out), 1u);
        return TextOf(out);
    }
    u32 Process(const std::string& frames, ZVBINRequest* from = nullptr) {
        CommandBuffer queue;
        queue.AddData(u32(frames.size()), frames.data());
        const u32 result = MessageBuilder::ProcessSystem(&queue, Network(), from);
        EXPECT_EQ(queue.GetSize(), 0u);
        return result;
    }
    // Attaches a game, so that remote users get players.
    void AttachGame() {
        pGame = new Game;
        pGame->oName = "Peers";
        pGame->iGameIdentifier = 0x600D;
        Games()->InitGame(pGame, String());
    }
    GameUser* User(u32 id) {
        GameUser* const* user = Games()->GetGameUsers().Get(id);
        return user ? *user : nullptr;
    }
    // The commands queued on a connection, each as its code and the user it is about.
    std::vector<u32> Sent(ZVBINRequest* request) {
        std::vector<u32> sent;
        for (const auto& command : Veltane::Test::PeerCommands(TextOf(request->GetOutgoingMessages()))) {
            sent.push_back(command.first);
            sent.push_back(command.second);
        }
        return sent;
    }
    // A connection of the host's list carrying the user.
    ZVBINRequest* Hosted(u32 user, bool stream = false) {
        ZVBINRequest* request = Peers()->AddConnection(-1);
        request->SetUserID(user);
        request->SetStream(stream);
        return request;
    }

    PlayerFolders oFolders;
    ClientEngine oEngine;
    Game* pGame = nullptr;
};

TEST_F(PeerSystemCommands, CommandsAreBuiltByteForByte) {
    // A client's user-left is followed by its session-info.
    EXPECT_EQ(Build(kLocal, MessageBuilder::kCommandUserLeft),
              PeerFrame('S', kLocal, 2, "") + PeerFrame('S', kLocal, 4, LittleWord(Games()->GetGameID())));
    // The host's session-info: one session, its user count, the assigned id.
    Games()->AddNewGameUser(20, 0);
    Peers()->SetHosting(true);
    const std::string info = Build(20, MessageBuilder::kCommandSessionInfo);
    EXPECT_EQ(info.size(), 42u);
    EXPECT_EQ(info, PeerFrame('S', 20, 4, HostSessionPayload(1, 20)));
    EXPECT_EQ(Build(20, MessageBuilder::kCommandUserLeft), PeerFrame('S', 20, 2, "")) << "the host adds nothing";
    Peers()->SetHosting(false);
    // A join without a current session builds nothing; with one it names it.
    EXPECT_EQ(Build(kLocal, MessageBuilder::kCommandJoin), "");
    Kernel::NetworkInfosRecord* kernelInfos = Network()->GetKernel()->GetNetworkInfos();
    ASSERT_NE(kernelInfos, nullptr);
    Kernel::SessionInfos lobby;
    lobby.oName = "Lobby";
    Kernel::ServerInfos server;
    server.oSessions.Add(2, lobby);
    kernelInfos->oServers.Add(1, server);
    kernelInfos->iCurrentServer = 1;
    kernelInfos->iCurrentSession = 2;
    EXPECT_EQ(Build(kLocal, MessageBuilder::kCommandJoin),
              PeerFrame('S', kLocal, 1, LittleWord(0) + LittleWord(6) + std::string("Lobby\0", 6)) +
                  PeerFrame('S', kLocal, 4, LittleWord(0)));
    // Bodiless commands, a scene of an unknown user, a code that builds nothing.
    EXPECT_EQ(Build(9, MessageBuilder::kCommandPong), PeerFrame('S', 9, 0x200, ""));
    EXPECT_EQ(Build(9, MessageBuilder::kCommandUserScene), PeerFrame('S', 9, 0x10, LittleWord(0)));
    EXPECT_EQ(Build(9, MessageBuilder::ServerCommandCode(3)), "");
    Buffer out;
    EXPECT_EQ(MessageBuilder::BuildServerMessage_BIN(nullptr, 9, MessageBuilder::kCommandPing, &out), 0u);
}

TEST_F(PeerSystemCommands, TheHostAssignsIdsRelaysAndAnswersAJoin) {
    Peers()->SetHosting(true);
    Games()->SetNextUserID(7);
    EXPECT_EQ(Process(PeerFrame('S', 0, 4, LittleWord(Games()->GetGameID()))), 8u);
    EXPECT_EQ(Process(PeerFrame('S', 0, 4, LittleWord(Games()->GetGameID()))), 9u);
    EXPECT_NE(User(8), nullptr);
    EXPECT_NE(User(9), nullptr);
    EXPECT_EQ(Process(PeerFrame('S', 0, 4, LittleWord(Games()->GetGameID() + 1))), MessageBuilder::kNoUser);
    EXPECT_EQ(Process(PeerFrame('S', 9, 4, LittleWord(Games()->GetGameID()))), 9u) << "a known sender keeps its id";

    // A join is relayed to every user but the host's own, and the joiner learns every user's scene in table
    // order, the host's own first.
    ZVBINRequest* joiner = Hosted(9);
    ZVBINRequest* hostUser = Hosted(kLocal);
    Process(PeerFrame('S', 9, 1, LittleWord(Games()->GetGameID()) + LittleWord(1) + std::string(1, '\0')));
    // (The relayed join names the host's current session: without one it builds nothing; the engine-to-engine
    // tests show it relayed.)
    EXPECT_EQ(Sent(joiner), (std::vector<u32>{0x10, kLocal, 0x10, 8, 0x10, 9}));
    EXPECT_TRUE(Sent(hostUser).empty());
    // A ping restarts the sender's idle clock and is answered.
    joiner->SetPingPending(true);
    Process(PeerFrame('S', 9, 0x100, ""));
    EXPECT_FALSE(joiner->IsPingPending());
    EXPECT_EQ(Sent(joiner).back(), 9u) << "the pong is about the connection's own user";
    // A user who leaves is removed and the departure relayed.
    Process(PeerFrame('S', 8, 2, ""));
    EXPECT_EQ(User(8), nullptr);
    EXPECT_EQ(Sent(joiner)[Sent(joiner).size() - 2], 2u);
    EXPECT_EQ(Sent(joiner).back(), 8u);
}

TEST_F(PeerSystemCommands, AClientTakesItsIdSessionsAndPings) {
    ServerInfos* server = Infos()->AddServer(0x55);
    ASSERT_NE(server, nullptr);
    const u32 defaultKey = Veltane::EngineCore::Crc32::Compute("Default");
    Infos()->iCurrentServerKey = 0x55;
    Infos()->iCurrentSessionKey = defaultKey;
    EXPECT_EQ(Process(PeerFrame('S', 12, 4, HostSessionPayload(3, 12))), 12u);
    EXPECT_EQ(Games()->GetLocalUserID(), 12u);
    EXPECT_EQ(Games()->GetNextUserID(), 17u);
    EXPECT_EQ(Peers()->GetBufferRequest()->GetUserID(), 12u);
    EXPECT_EQ(Peers()->GetStreamRequest()->GetUserID(), 12u);
    ASSERT_NE(server->aSessions.Get(defaultKey), nullptr);
    EXPECT_EQ(server->aSessions.Get(defaultKey)->iUserCount, 3u);
    EXPECT_STREQ(server->aSessions.Get(defaultKey)->sName.CStr(), "Default");
    EXPECT_EQ(Infos()->iServerStatus.load(), 2u);
    EXPECT_EQ(Infos()->iSessionStatus.load(), 2u);
    // L = 4 only empties the sessions.
    Infos()->iSessionStatus = 0;
    EXPECT_EQ(Process(PeerFrame('S', 12, 4, LittleWord(0))), MessageBuilder::kNoUser);
    EXPECT_EQ(server->aSessions.GetCount(), 0u);
    EXPECT_EQ(Infos()->iSessionStatus.load(), 0u);

    // Its own join, without a player scene, connects the session and queues nothing.
    Process(PeerFrame('S', 12, 1, LittleWord(0) + LittleWord(1) + std::string(1, '\0')));
    EXPECT_EQ(Infos()->iSessionStatus.load(), 2u);
    EXPECT_TRUE(Sent(Peers()->GetBufferRequest()).empty());
    // Others join, change scene, leave.
    Process(PeerFrame('S', 30, 1, "") + PeerFrame('S', 31, 0x10, LittleWord(4)) + PeerFrame('S', 31, 0x20, ""));
    ASSERT_NE(User(30), nullptr);
    ASSERT_NE(User(31), nullptr);
    EXPECT_EQ(User(31)->iSceneID, 0u);
    Process(PeerFrame('S', 30, 2, ""));
    EXPECT_EQ(User(30), nullptr);
    EXPECT_EQ(Peers()->GetBufferRequest()->GetHostName(), String("LocalHost"))
        << "another user's departure drops no connection";

    // Pongs of 0.2 s and 0.4 s after pings about the local user.
    Timer::SetClockSource(SystemClock);
    gSystemClock = 1000000000ull;
    Build(12, MessageBuilder::kCommandPing);
    gSystemClock += 200000000ull;
    Process(PeerFrame('S', 12, 0x200, ""));
    Build(12, MessageBuilder::kCommandPing);
    gSystemClock += 400000000ull;
    Process(PeerFrame('S', 12, 0x200, ""));
    EXPECT_NEAR(server->fCurrentPingDelay, 0.4f, 1e-4);
    EXPECT_NEAR(server->fAveragePingDelay, 0.25f, 1e-4);
    // A ping is answered with a pong.
    Process(PeerFrame('S', 0, 0x100, ""));
    EXPECT_EQ(Sent(Peers()->GetBufferRequest()), (std::vector<u32>{0x200, 12}));

    // Its own user-left drops every connection; a closed session resets the statuses.
    Process(PeerFrame('S', 12, 2, ""));
    EXPECT_EQ(Infos()->iSessionStatus.load(), 0u);
    EXPECT_EQ(Peers()->GetBufferRequest()->GetHostName(), String());
    EXPECT_EQ(Peers()->GetBufferRequest()->GetHostPort(), 65535u);
    Infos()->iServerStatus = 2;
    Process(PeerFrame('S', 1, 0x400, ""));
    EXPECT_EQ(Infos()->iServerStatus.load(), 0u);
}

TEST_F(PeerSystemCommands, TheHostTakesADiffusionListOfAQuarterMillionUsersAtOnce) {
    AttachGame();
    Games()->AddNewGameUser(5, 0);
    ASSERT_NE(User(5), nullptr);
    ASSERT_NE(User(5)->pPlayer, nullptr);
    Peers()->SetHosting(true);
    // Repeats keep the place where each user first comes.
    Process(PeerFrame('S', 5, 0x40, LittleWord(0) + LittleWord(5) + LittleWord(9) + LittleWord(kLocal) + LittleWord(9) +
                                        LittleWord(12) + LittleWord(kLocal)));
    const auto& list = User(5)->pPlayer->GetSoundDiffusionList();
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list[0], 9u);
    EXPECT_EQ(list[1], kLocal);
    EXPECT_EQ(list[2], 12u);
    // A frame's whole payload of distinct users: one scan of the list per user took the host's frame for many
    // seconds. The bound is only a hang bound: the work takes about 0.1 s optimised and 6 s in the sanitizers'
    // Debug build on a busy machine, where one scan per user would take many minutes.
    const u32 count = (MessageBuilder::kMaxFramePayloadSize - 8) / 4;
    std::string payload = LittleWord(0) + LittleWord(count);
    for (u32 i = 0; i < count; ++i) payload += LittleWord(1000 + i);
    const auto start = std::chrono::steady_clock::now();
    Process(PeerFrame('S', 5, 0x40, payload));
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(taken.count(), 60000);
    EXPECT_EQ(User(5)->pPlayer->GetSoundDiffusionList().GetCount(), count);
    EXPECT_EQ(User(5)->pPlayer->GetSoundDiffusionList()[count - 1], 1000 + count - 1);
}

TEST_F(PeerSystemCommands, CommandsThatDoNotHoldWhatTheyStateAreRefused) {
    ServerInfos* server = Infos()->AddServer(0x55);
    Infos()->iCurrentServerKey = 0x55;
    SessionInfos kept;
    kept.sName = "Kept";
    server->aSessions.Add(1, kept);
    AttachGame();
    Games()->AddNewGameUser(5, 0);
    ASSERT_NE(User(5), nullptr);
    ASSERT_NE(User(5)->pPlayer, nullptr);
    User(5)->pPlayer->AddUserToSoundDiffusionList(kLocal);
    const struct {
        const char* name;
        bool hosting;
        std::string frame;
    } cases[] = {
        {"1 000 000 sessions in 25 bytes", false,
         PeerFrame('S', 12, 4, LittleWord(1000000) + LittleWord(8) + std::string("Default\0", 8) + LittleWord(1) + "U" +
                                   LittleWord(12))},
        {"a session name past its frame", false, PeerFrame('S', 12, 4, LittleWord(1) + LittleWord(0xFFFFFFF0u) + "ab")},
        {"an assigned id cut short", false, PeerFrame('S', 12, 4, LittleWord(0) + "U" + "12")},
        {"a scene id cut short", false, PeerFrame('S', 31, 0x10, "ab")},
        {"a diffusion list past its frame", true, PeerFrame('S', 5, 0x40, LittleWord(0) + LittleWord(3) + LittleWord(9))},
        {"a game id cut short", true, PeerFrame('S', 0, 4, "ab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peers()->SetHosting(c.hosting);
        gSystemLog.clear();
        ZVBINRequest from;
        EXPECT_EQ(Process(c.frame + PeerFrame('S', 40, 1, ""), &from), MessageBuilder::kNoUser);
        EXPECT_TRUE(from.IsClosed());
        ASSERT_EQ(gSystemLog.size(), 1u);
        EXPECT_EQ(gSystemLog[0].rfind("Peer system command", 0), 0u) << gSystemLog[0];
        EXPECT_EQ(User(40), nullptr) << "the rest of the queue is dropped with it";
        EXPECT_EQ(User(31), nullptr);
    }
    EXPECT_EQ(server->aSessions.GetCount(), 1u) << "a refused session list changes nothing";
    EXPECT_EQ(Games()->GetLocalUserID(), kLocal);
    ASSERT_EQ(User(5)->pPlayer->GetSoundDiffusionList().GetCount(), 1u);

    // A whole diffusion list replaces the sender's.
    Process(PeerFrame('S', 5, 0x40, LittleWord(0) + LittleWord(2) + LittleWord(kLocal) + LittleWord(9)));
    EXPECT_EQ(User(5)->pPlayer->GetSoundDiffusionList().GetCount(), 2u);

    // On the host, user 7's connection cannot make user 5 leave: the splitter drops the frame.
    ZVBINRequest seven;
    seven.SetNetworkManager(Network());
    seven.SetUserID(7);
    Buffer received;
    const std::string forged = PeerFrame('S', 5, 2, "");
    received.AddData(u32(forged.size()), forged.data());
    CommandBuffer system;
    EXPECT_EQ(seven.SplitWorkingBuffer(&received, nullptr, &system, nullptr), forged.size());
    MessageBuilder::ProcessSystem(&system, Network(), &seven);
    EXPECT_NE(User(5), nullptr);
}

TEST_F(PeerSystemCommands, StreamsArePlayedOrRelayedAndRecordsReachTheGame) {
    AttachGame();
    Peers()->SetHosting(true);
    Games()->AddNewGameUser(5, 0);
    Games()->AddNewGameUser(6, 0);
    ZVBINRequest& toFive = *Hosted(5, true);
    GamePlayer* six = User(6)->pPlayer;
    ASSERT_NE(six, nullptr);
    const std::string audio = "pcm!";
    const std::string frame = PeerFrame('N', 6, 0, LittleWord(4) + LittleWord(0x0002AC44) + audio);
    Buffer frames;
    // [local, 5]: relayed to 5 and played here.
    six->AddUserToSoundDiffusionList(kLocal);
    six->AddUserToSoundDiffusionList(5);
    frames.AddData(u32(frame.size()), frame.data());
    EXPECT_EQ(MessageBuilder::ProcessStream(&frames, Network()), 6u);
    EXPECT_EQ(frames.GetSize(), 0u);
    EXPECT_EQ(TextOf(toFive.GetOutgoingStreams()), frame);
    SNDStream* voice = User(6)->GetAudioStream();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(Input(*voice), audio);
    EXPECT_EQ(voice->iFrequency, 0xAC44);
    EXPECT_EQ(voice->iChannelCount, 2);
    // [5]: only relayed.
    six->EmptySoundDiffusionList();
    six->AddUserToSoundDiffusionList(5);
    frames.AddData(u32(frame.size()), frame.data());
    MessageBuilder::ProcessStream(&frames, Network());
    EXPECT_EQ(TextOf(toFive.GetOutgoingStreams()), frame + frame);
    EXPECT_EQ(Input(*voice), audio) << "not played here";

    // A client plays; frames whose audio does not fit are skipped; a partial frame waits.
    Peers()->SetHosting(false);
    const std::string shortPayload = PeerFrame('N', 6, 0, "1234567");
    const std::string tooMuch = PeerFrame('N', 6, 0, LittleWord(5) + LittleWord(0) + "1234");
    const std::string all = shortPayload + tooMuch + frame + frame.substr(0, 20);
    frames.AddData(u32(all.size()), all.data());
    EXPECT_EQ(MessageBuilder::ProcessStream(&frames, Network()), 6u);
    EXPECT_EQ(TextOf(frames), frame.substr(0, 20));
    // The decoder waits for more than its first measure before it consumes any of the input.
    EXPECT_EQ(Input(*voice), audio + audio);
    EXPECT_EQ(gSystemLog.size(), 2u);
    EXPECT_EQ(MessageBuilder::ProcessStream(nullptr, Network()), MessageBuilder::kNoUser);

    // Received records join the game's queue and leave the buffer.
    CommandBuffer records;
    const std::string record = std::string("\x05\x00\x11", 3) + LittleWord(kLocal);
    records.AddData(u32(record.size()), record.data());
    const u32 queued = pGame->pMessageManager->GetImmediateQueue().GetSize();
    MessageBuilder::ProcessAIMessages(&records, Network());
    EXPECT_EQ(records.GetSize(), 0u);
    EXPECT_EQ(pGame->pMessageManager->GetImmediateQueue().GetSize(), queued + record.size());
}

}  // namespace
