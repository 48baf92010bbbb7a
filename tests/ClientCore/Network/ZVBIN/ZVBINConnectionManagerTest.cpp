#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "Support/Game/ListenerGame.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"
#include "tests/Support/Network/PeerFrames.h"
#include "tests/Support/Network/RawPeer.h"
#include "tests/Support/Network/SOCKS4TestProxy.h"
#include "tests/Support/Network/TestSockets.h"

namespace Veltane {
namespace ClientCore {
namespace {

using EngineCore::Crc32;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::Timer;
using EngineCore::u64;
using Test::PeerFrame;
using Test::PeerRecord;
using Test::PeerWord;
using Test::RawPeer;
using Test::ReadPeerWord;

const u32 kHostUser = 1;
const u32 kNextUser = 7;
const int kHangBoundMs = RawPeer::kHangBoundMs;
// Where a numbered stream frame's number sits: it leads the audio.
const size_t kVoiceNumberAt = 17 + 8;
// How long a LAN search waits for the answers of the hosts it pinged.
const int kSearchAnswerWaitSeconds = 30;

// The clock every timer reads while a test drives time: it starts at the machine's clock, so that timers made
// before keep sensible values, and moves only when told.
std::atomic<u64> gSessionClock{0};
u64 SessionClock() { return gSessionClock.load(); }
u64 MachineNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return u64(now.tv_sec) * 1000000000ull + u64(now.tv_nsec);
}

// Log lines of every kind, from any thread.
std::mutex gSessionLogLock;
std::vector<std::string> gSessionLog;
void RecordSessionLine(int, const char* text) {
    std::lock_guard<std::mutex> lock(gSessionLogLock);
    gSessionLog.push_back(text);
}

// The command word of a frame, and the user its header names.
u32 CommandOf(const std::string& frame) { return frame.size() >= 17 ? ReadPeerWord(frame, 13) : 0xFFFFFFFFu; }

// Reads the peer's frames until a pong; the last frame read, empty when none came within the reader's hang bound.
std::string ReadUntilPong(RawPeer& peer, const std::function<void()>& pump) {
    std::string frame;
    do frame = peer.ReadFrame(pump);
    while (!frame.empty() && CommandOf(frame) != u32(MessageBuilder::kCommandPong));
    return frame;
}
u32 SenderOf(const std::string& frame) { return frame.size() >= 17 ? ReadPeerWord(frame, 9) : 0xFFFFFFFFu; }

// Outgoing queues of 64 KiB (or the size given) for the length of a test, so that holding back shows with little
// traffic.
struct SmallOutgoingCap {
    static const u32 kCap = 64 * 1024;
    explicit SmallOutgoingCap(u32 cap = kCap) { ZVBINRequest::SetMaxOutgoingSize(cap); }
    ~SmallOutgoingCap() { ZVBINRequest::SetMaxOutgoingSize(ZVBINRequest::kMaxOutgoingSize); }
};

// A listener game attached to this engine's game manager for the length of a test, and let go at its end.
struct AttachedListenerGame {
    explicit AttachedListenerGame(GameManager* games) : pGames(games) { pGames->InitGame(game.pGame, String()); }
    ~AttachedListenerGame() { pGames->InitGame(nullptr, String()); }
    Veltane::Test::ListenerGame game;
    GameManager* pGames;
};

// The speaker's voice goes to the hearer alone; true once the host has taken that, which its pong shows.
bool SpeaksTo(RawPeer& speaker, u32 speakerUser, u32 hearerUser, const std::function<void()>& pump) {
    speaker.Send(PeerFrame('S', speakerUser, MessageBuilder::kCommandSoundDiffusion,
                           PeerWord(0) + PeerWord(1) + PeerWord(hearerUser)) +
                 PeerFrame('S', speakerUser, MessageBuilder::kCommandPing, ""));
    return !ReadUntilPong(speaker, pump).empty();
}

// One stream frame of a few bytes of audio.
std::string VoiceFrame(u32 sender) {
    const std::string audio(64, '\x07');
    return PeerFrame('N', sender, 0, PeerWord(u32(audio.size())) + PeerWord(8000) + audio);
}

// Reads every frame the peer gets within the short wait; the frames.
std::vector<std::string> ReadAll(RawPeer& peer, const std::function<void()>& pump, int waitMs = 300) {
    std::vector<std::string> frames;
    for (std::string frame = peer.ReadFrame(pump, waitMs); !frame.empty(); frame = peer.ReadFrame(pump, waitMs))
        frames.push_back(frame);
    return frames;
}

// ReadAll without the host's keep-alive pings, which come to a player that has sent nothing for a while: on a
// loaded machine a long test reaches that while.
std::vector<std::string> ReadAllButPings(RawPeer& peer, const std::function<void()>& pump, int waitMs = 300) {
    std::vector<std::string> frames = ReadAll(peer, pump, waitMs);
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [](const std::string& frame) {
                                    return frame[4] == 'S' && CommandOf(frame) == u32(MessageBuilder::kCommandPing);
                                }),
                 frames.end());
    return frames;
}

class PeerHostProgram;

// A started client engine whose network plays host or client against raw peers, the peer program or itself.
class PeerSessionThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(oEngine.Init());
        std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
        Network()->SetProxy(String(), 1080);
        Games()->SetLocalUserID(kHostUser);
        Games()->SetNextUserID(kNextUser);
        {
            std::lock_guard<std::mutex> lock(gSessionLogLock);
            gSessionLog.clear();
        }
        Log::SetWarningCallback(RecordSessionLine);
        Log::SetErrorCallback(RecordSessionLine);
    }
    void TearDown() override {
        Peers()->Reset();
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        Timer::SetClockSource(nullptr);
        ZVBINConnectionManager::SetLANPrefixFunction(nullptr);
        if (Kernel::NetworkInfosRecord* infos = Kernel::GetInstance()->GetNetworkInfos()) {
            infos->iCurrentServer = 0;
            infos->iCurrentSession = 0;
            infos->oServers.RemoveAll(true);
        }
    }
    NetworkManager* Network() { return oEngine.GetNetworkManager(); }
    GameManager* Games() { return oEngine.GetGameManager(); }
    ZVBINConnectionManager* Peers() { return Network()->GetZVBINConnectionManager(); }
    NetworkInfos* Infos() { return Network()->GetNetworkInfos(); }
    // One frame of the client's network, as the engine's frame runs it.
    void Pump() {
        Network()->RunOneFrame();
        usleep(1000);
    }
    std::function<void()> Pumper() {
        return [this] { Pump(); };
    }
    // Runs frames until the condition holds or the hang bound passes.
    template <class Condition>
    bool PumpUntil(Condition condition) {
        const auto start = std::chrono::steady_clock::now();
        while (!condition()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kHangBoundMs)) return false;
            Pump();
        }
        return true;
    }
    // Hosts on a free port; returns it.
    u16 Host() {
        const u16 port = Veltane::Test::TestSockets::RefusedPort();
        Peers()->CreateHost(port);
        EXPECT_TRUE(Peers()->IsHosting());
        return port;
    }
    // A raw peer that asks the host for an id; returns the id it was given (0 when none came). The audio key
    // that comes with the id is kept for AudioOpening.
    u32 Join(RawPeer& peer) {
        EXPECT_TRUE(peer.IsOpen());
        peer.Send(PeerFrame('S', 0, 4, PeerWord(Games()->GetGameID())));
        const std::string answer = peer.ReadFrame(Pumper());
        EXPECT_EQ(answer.size(), 42u);
        if (answer.size() != 42) return 0;
        const std::string key = peer.ReadFrame(Pumper());
        EXPECT_EQ(CommandOf(key), u32(MessageBuilder::kCommandAudioKey));
        EXPECT_EQ(key.size(), 17u + MessageBuilder::kAudioKeySize);
        aAudioKeys[SenderOf(answer)] = key.size() > 17 ? key.substr(17) : "";
        return SenderOf(answer);
    }
    // The first frame of a user's audio connection: the key its message connection was given.
    std::string AudioOpening(u32 user) { return PeerFrame('S', user, MessageBuilder::kCommandAudioKey, aAudioKeys[user]); }
    // This engine, without a user, joins the session the peer program hosts on the port, once the program is
    // ready: it is given a user and sends its join.
    void JoinProgramsSession(PeerHostProgram& host, u16 port);
    // The kernel's current server and session are "Default" of a server named so, as a script's choice sets them.
    void ChooseDefaultSession() {
        Kernel::NetworkInfosRecord* record = Kernel::GetInstance()->GetNetworkInfos();
        Kernel::SessionInfos session;
        session.oName = "Default";
        Kernel::ServerInfos server;
        server.oName = "peer";
        server.oSessions.Add(Crc32::Compute("Default"), session);
        record->oServers.Add(Crc32::Compute("peer"), server);
        record->iCurrentServer = Crc32::Compute("peer");
        record->iCurrentSession = Crc32::Compute("Default");
        Infos()->AddServer(Crc32::Compute("peer"));
        Infos()->iCurrentServerKey = Crc32::Compute("peer");
        Infos()->iCurrentSessionKey = Crc32::Compute("Default");
    }
    // Drives every timer: from now on time moves only by Advance.
    void FreezeClock() {
        gSessionClock = MachineNanoseconds();
        Timer::SetClockSource(SessionClock);
    }
    void Advance(float seconds) { gSessionClock += u64(seconds * 1e9); }
    bool Logged(const std::string& start) {
        std::lock_guard<std::mutex> lock(gSessionLogLock);
        for (const std::string& line : gSessionLog)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }
    u32 HostedCount() { return Peers()->GetConnectionCount() - 2; }

    EngineTest::PlayerFolders oFolders;
    ClientEngine oEngine;
    std::map<u32, std::string> aAudioKeys;
};

// ---------------------------------------------------------------------------
// Engine to engine

// The peer program, hosting on a port, fed through its standard input and read from its standard output.
class PeerHostProgram {
public:
    PeerHostProgram(u16 port, u32 localUser, u32 nextUser, bool listener = false) {
        int input[2], output[2];
        if (pipe(input) != 0 || pipe(output) != 0) return;
        iPid = fork();
        if (iPid == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            close(input[1]);
            close(output[0]);
            const std::string portText = std::to_string(port), local = std::to_string(localUser),
                              next = std::to_string(nextUser);
            execl(VELTANE_PEER_HOST, VELTANE_PEER_HOST, portText.c_str(), local.c_str(), next.c_str(),
                  listener ? "listener" : (char*)nullptr, (char*)nullptr);
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        iInput = input[1];
        iOutput = output[0];
    }
    ~PeerHostProgram() {
        if (iInput >= 0) close(iInput);  // the program ends when its input closes
        for (int waited = 0; iPid > 0 && waited < kHangBoundMs; waited += 10) {
            if (waitpid(iPid, nullptr, WNOHANG) == iPid) {
                iPid = -1;
                break;
            }
            usleep(10000);
        }
        if (iPid > 0) {
            kill(iPid, SIGKILL);
            waitpid(iPid, nullptr, 0);
        }
        if (iOutput >= 0) close(iOutput);
    }
    // The next line it printed, "" when none came within the bound.
    std::string ReadLine() {
        std::string line;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kHangBoundMs)) {
            pollfd entry = {iOutput, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            char c;
            if (read(iOutput, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

private:
    pid_t iPid = -1;
    int iInput = -1;
    int iOutput = -1;
};

void PeerSessionThreads::JoinProgramsSession(PeerHostProgram& host, u16 port) {
    host.ReadLine();
    host.ReadLine();
    ASSERT_EQ(host.ReadLine(), "ready");
    ChooseDefaultSession();
    Peers()->SetHost(String("127.0.0.1"), port);
    ASSERT_TRUE(PumpUntil([&] { return Games()->GetLocalUserID() != 0; }));
    Peers()->GetBufferRequest()->SendSystemMessage(MessageBuilder::kCommandJoin);
    ASSERT_TRUE(PumpUntil([&] { return Infos()->iSessionStatus.load() == NetworkInfos::kStatusConnected; }));
}

TEST_F(PeerSessionThreads, AnEngineJoinsTheSessionAnotherEngineHosts) {
    const u16 port = Veltane::Test::TestSockets::RefusedPort();
    PeerHostProgram host(port, kHostUser, kNextUser);
    // The host registers its address, ":" and the port with "Default" in both tables, both statuses 2.
    const std::string name = std::string(Network()->GetCurrentIP().CStr()) + ":" + std::to_string(port);
    EXPECT_EQ(host.ReadLine(), "server " + name + " Default 2 2");
    EXPECT_EQ(host.ReadLine(), "kernel " + name + " Default");
    ASSERT_EQ(host.ReadLine(), "ready");

    // The joiner gets the host's next id plus one, and "Default" with the host's user count.
    Games()->SetLocalUserID(0);
    ChooseDefaultSession();
    Peers()->SetHost(String("127.0.0.1"), port);
    ASSERT_TRUE(PumpUntil([&] { return Games()->GetLocalUserID() == kNextUser + 1; }));
    const ServerInfos* server = Infos()->GetServer(Crc32::Compute("peer"));
    ASSERT_NE(server, nullptr);
    const SessionInfos* session = server->aSessions.Get(Crc32::Compute("Default"));
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(session->sName.CStr(), "Default");
    EXPECT_EQ(session->iUserCount, 1u);
    EXPECT_EQ(host.ReadLine(), "users 1");

    // A raw peer takes the next id; the engine's join then reaches it, and the engine learns every user's scene.
    RawPeer other(port);
    EXPECT_EQ(Join(other), kNextUser + 2);
    Peers()->GetBufferRequest()->SendSystemMessage(MessageBuilder::kCommandJoin);
    const std::string relayed = other.ReadFrame(Pumper());
    EXPECT_EQ(CommandOf(relayed), u32(MessageBuilder::kCommandJoin));
    EXPECT_EQ(SenderOf(relayed), kNextUser + 1);
    ASSERT_TRUE(PumpUntil([&] {
        return Games()->GetGameUsers().Get(kHostUser) && Games()->GetGameUsers().Get(kNextUser + 2) &&
               Infos()->iSessionStatus.load() == NetworkInfos::kStatusConnected;
    }));

    // Leaving: the host relays the departure to the other user.
    Peers()->SetHost(String(), ZVBINRequest::kNoPort);
    EXPECT_EQ(CommandOf(other.ReadFrame(Pumper())), u32(MessageBuilder::kCommandUserLeft));
}

// Two players, this engine joining the peer program's session, while a raw peer tries every claim the host
// refuses: each claimer is closed, and the players keep their session.
TEST_F(PeerSessionThreads, TwoPlayersKeepTheirSessionWhileAPeerTriesEveryClaim) {
    const u16 port = Veltane::Test::TestSockets::RefusedPort();
    PeerHostProgram host(port, kHostUser, kNextUser);
    Games()->SetLocalUserID(0);
    ASSERT_NO_FATAL_FAILURE(JoinProgramsSession(host, port));
    const u32 joiner = kNextUser + 1;
    ASSERT_EQ(Games()->GetLocalUserID(), joiner);
    ASSERT_TRUE(PumpUntil([&] { return Games()->GetGameUsers().Get(kHostUser) != nullptr; }));
    const std::string gameID = PeerWord(Games()->GetGameID());
    const auto as = [&](u32 user) { return PeerFrame('C', user, 0, PeerRecord(MessageBuilder::kRecordForUser, 0)); };
    const struct {
        const char* name;
        std::string bytes;
    } claims[] = {
        {"the joiner's id with no join", PeerFrame('S', joiner, MessageBuilder::kCommandUserLeft, "") + as(joiner)},
        {"the joiner's id with the right game id", PeerFrame('S', joiner, 4, gameID) +
                                                       PeerFrame('S', joiner, MessageBuilder::kCommandUserLeft, "")},
        {"the host's id", PeerFrame('S', kHostUser, MessageBuilder::kCommandUserLeft, "") + as(kHostUser)},
        {"an id never given", PeerFrame('S', 99, 4, gameID) + PeerFrame('S', 99, MessageBuilder::kCommandJoin, "")},
        {"a wrong game id", PeerFrame('S', 99, 4, PeerWord(Games()->GetGameID() + 1))},
        {"an audio connection for a user with no connection", VoiceFrame(99)},
        {"a message frame on the joiner's audio connection",
         VoiceFrame(joiner) + PeerFrame('S', joiner, MessageBuilder::kCommandUserLeft, "")},
    };
    for (const auto& claim : claims) {
        SCOPED_TRACE(claim.name);
        RawPeer claimer(port);
        claimer.Send(claim.bytes);
        EXPECT_TRUE(claimer.WaitClosed(Pumper()));
        for (int i = 0; i < 50; ++i) Pump();
        EXPECT_EQ(Infos()->iSessionStatus.load(), u32(NetworkInfos::kStatusConnected));
        EXPECT_EQ(Games()->GetLocalUserID(), joiner);
        EXPECT_NE(Games()->GetGameUsers().Get(kHostUser), nullptr);
        EXPECT_TRUE(Peers()->IsRunning());
    }
    // The host still knows both players and no one else: a newcomer is told of three users, itself included.
    RawPeer newcomer(port);
    newcomer.Send(PeerFrame('S', 0, 4, gameID));
    const std::string answer = newcomer.ReadFrame(Pumper());
    ASSERT_EQ(answer.size(), 42u);
    EXPECT_EQ(SenderOf(answer), kNextUser + 2);
    EXPECT_EQ(ReadPeerWord(answer, 17 + 4 + 4 + 8), 2u) << "the host's table: the joiner and the newcomer";
}

// This engine joins the peer program's session and speaks to a raw peer. Only this engine can open its audio
// connection: a stranger's voice or key in its name is refused. Its audio connection, closed under it, is opened
// again, and more voice than its queue holds, for a player who does not read, drops old voice, never the session.
TEST_F(PeerSessionThreads, OnlyThisClientOpensItsAudioConnectionAndItsVoiceNeverEndsTheSession) {
    const u16 port = Veltane::Test::TestSockets::RefusedPort();
    PeerHostProgram host(port, kHostUser, kNextUser, true);
    Games()->SetLocalUserID(0);
    AttachedListenerGame attached(Games());
    ASSERT_NO_FATAL_FAILURE(JoinProgramsSession(host, port));
    const u32 me = Games()->GetLocalUserID();
    RawPeer other(port);
    const u32 otherUser = Join(other);
    EngineCore::Buffer diffusion;
    const std::string listeners = PeerFrame('S', me, MessageBuilder::kCommandSoundDiffusion,
                                            PeerWord(0) + PeerWord(1) + PeerWord(otherUser));
    diffusion.AddData(u32(listeners.size()), listeners.data());
    Peers()->GetBufferRequest()->SendAIMessages(diffusion);
    const auto speak = [&](u32 number, u32 size) {
        EngineCore::Buffer audio, frame;
        const std::string bytes = PeerWord(number) + std::string(size, 'a');
        audio.AddData(u32(bytes.size()), bytes.data());
        MessageBuilder::BuildAudioStream_BIN(&audio, me, 0, 8000, &frame);
        Peers()->GetStreamRequest()->SendStream(frame);
    };
    // Whether the other player hears this engine's voice numbered so (other frames are passed over).
    const auto hears = [&](u32 number) {
        for (std::string frame = other.ReadFrame(Pumper()); !frame.empty(); frame = other.ReadFrame(Pumper()))
            if (frame[4] == 'N' && SenderOf(frame) == me && ReadPeerWord(frame, kVoiceNumberAt) == number) return true;
        return false;
    };
    // The diffusion list reaches the host before voice does only on the message connection: voice is sent until
    // it is heard.
    bool heard = false;
    for (u32 tries = 0; tries < 50 && !heard; ++tries) {
        speak(tries, 60);
        for (std::string frame = other.ReadFrame(Pumper(), 200); !frame.empty() && !heard;
             frame = other.ReadFrame(Pumper(), 200))
            heard = frame[4] == 'N' && SenderOf(frame) == me;
    }
    ASSERT_TRUE(heard);

    const struct {
        const char* name;
        std::string bytes;
    } strangers[] = {
        {"voice in this engine's name", PeerFrame('N', me, 0, PeerWord(4) + PeerWord(8000) + "abcd")},
        {"a made-up key", PeerFrame('S', me, MessageBuilder::kCommandAudioKey, std::string(16, 'k')) +
                              PeerFrame('N', me, 0, PeerWord(4) + PeerWord(8000) + "abcd")},
        {"the other player's key", PeerFrame('S', me, MessageBuilder::kCommandAudioKey, aAudioKeys[otherUser])},
    };
    u32 number = 1000;
    for (const auto& stranger : strangers) {
        SCOPED_TRACE(stranger.name);
        RawPeer claimer(port);
        claimer.Send(stranger.bytes);
        EXPECT_TRUE(claimer.WaitClosed(Pumper()));
        speak(++number, 60);
        EXPECT_TRUE(hears(number)) << "this engine's voice still reaches the other player";
    }

    // The audio connection closed under this engine: the next voice opens it again, key first.
    const int audio = Peers()->GetStreamRequest()->GetSocket();
    ASSERT_GE(audio, 0);
    ::shutdown(audio, SHUT_RDWR);
    speak(++number, 60);
    EXPECT_TRUE(hears(number));
    EXPECT_NE(Peers()->GetStreamRequest()->GetSocket(), -1);

    // Voice while the other player reads nothing, 5 MB and on until this engine's queue (64 KiB here) is full,
    // past the sockets between them: the oldest goes, the session stays.
    const SmallOutgoingCap smallCap;
    const std::string dropped = "Peer voice dropped : user " + std::to_string(me);
    u32 bytes = 0;
    for (u32 i = 0; (bytes < (5u << 20) || !Logged(dropped)) && bytes < (64u << 20); ++i) {
        speak(++number, 16 * 1024);
        bytes += 16 * 1024;
        if (i % 16 == 0) Pump();
    }
    for (int i = 0; i < 100; ++i) Pump();
    EXPECT_TRUE(Logged(dropped));
    EXPECT_TRUE(Peers()->IsRunning());
    EXPECT_EQ(Infos()->iSessionStatus.load(), u32(NetworkInfos::kStatusConnected));
    EXPECT_FALSE(Peers()->GetStreamRequest()->IsDead());
    // Reading again, the other player hears the latest voice, and what comes after it.
    EXPECT_TRUE(hears(number));
    speak(++number, 60);
    EXPECT_TRUE(hears(number));
    EXPECT_EQ(Games()->GetLocalUserID(), me);
}

// Scripts of one engine reach the AI of the other's user: a user's event once, a scene's event in both engines once
// each; nothing leaves before the session is joined.
TEST_F(PeerSessionThreads, ScriptEventsReachTheUsersOfTheOtherEngine) {
    const u16 port = Veltane::Test::TestSockets::RefusedPort();
    PeerHostProgram host(port, kHostUser, kNextUser, true);
    Games()->SetLocalUserID(0);
    AttachedListenerGame attached(Games());
    Veltane::Test::ListenerGame& game = attached.game;
    ASSERT_TRUE(game.Enter());
    auto Send = [&](const std::string& lua) {
        EXPECT_TRUE(game.Run(lua)) << lua;
        game.Flush();
        Pump();
    };
    // Not joined: the scene's event stays here.
    Send("scene.sendEventToAllUsers(application.getCurrentUserScene(), 'Listener', 'onPing', 'early')");
    EXPECT_EQ(Veltane::Test::ListenerGame::TakeLines(), std::vector<std::string>{"'early'"});

    // The join makes the host's user known here, with its scene.
    ASSERT_NO_FATAL_FAILURE(JoinProgramsSession(host, port));
    const Kernel::NetworkInfosRecord* record = Kernel::GetInstance()->GetNetworkInfos();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return record->iCurrentSessionStatus == 2 && game.pGame->oPlayers.Get(kHostUser); }));
    Send("user.sendEvent(application.getUser(" + std::to_string(kHostUser) + "), 'Listener', 'onPing', 1.5, 'x', true)");
    Send("scene.sendEventToAllUsers(application.getCurrentUserScene(), 'Listener', 'onPing', 'hall')");
    EXPECT_EQ(Veltane::Test::ListenerGame::TakeLines(), std::vector<std::string>{"'hall'"}) << "the local AI once";
    // Each road ends with a last message: whatever the host received twice comes before it.
    Send("user.sendEvent(application.getUser(" + std::to_string(kHostUser) + "), 'Listener', 'onPing', 'end')");
    Send("scene.sendEventToAllUsers(application.getCurrentUserScene(), 'Listener', 'onPing', 'hall end')");
    EXPECT_EQ(Veltane::Test::ListenerGame::TakeLines(), std::vector<std::string>{"'hall end'"});

    std::vector<std::string> received;
    int ends = 0;
    for (std::string line = host.ReadLine(); !line.empty(); line = host.ReadLine()) {
        if (line.rfind("record ", 0) != 0) continue;
        received.push_back(line.substr(7));
        ends += received.back() == "'end'" || received.back() == "'hall end'";
        if (ends == 2) break;
    }
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{"'end'", "'hall end'", "'hall'", "1.5, 'x', true"}));
}

// Scripts drive the same road through the network, server and session packages, a frame at a time.
class ScriptedPeerSessionThreads : public PeerSessionThreads {
protected:
    void SetUp() override {
        PeerSessionThreads::SetUp();
        pSceneFactory = Kernel::GetInstance()->pSceneFactory;
        pHarness.reset(new ScriptAPITest::Harness);
        // The harness records the kernel's network services: the client takes them back.
        Network()->Init(Kernel::GetInstance(), Games());
    }
    void TearDown() override {
        pHarness.reset();
        Kernel::GetInstance()->pSceneFactory = pSceneFactory;
        PeerSessionThreads::TearDown();
    }
    // Runs `lua` on the object's AI, as a handler does once a frame; returns the one line it probed.
    std::string RunLua(const std::string& lua) {
        EXPECT_TRUE(pHarness->RunOnObject(lua)) << lua;
        const std::vector<std::string> probes = pHarness->TakeProbes();
        return probes.size() == 1 ? probes[0] : "<" + std::to_string(probes.size()) + " probes>";
    }
    // Runs network frames, and `lua` after each, until it probes `expected`; returns the last line probed.
    std::string PollUntil(const std::string& lua, const std::string& expected) {
        std::string line;
        PumpUntil([&] { return (line = RunLua(lua)) == expected; });
        return line;
    }

    std::unique_ptr<ScriptAPITest::Harness> pHarness;
    EngineCore::SceneFactory* pSceneFactory = nullptr;
};

TEST_F(ScriptedPeerSessionThreads, AScriptJoinsTheDefaultSessionOfAHostAndLeavesIt) {
    const u16 port = Veltane::Test::TestSockets::RefusedPort();
    PeerHostProgram host(port, kHostUser, kNextUser);
    host.ReadLine();
    host.ReadLine();
    ASSERT_EQ(host.ReadLine(), "ready");
    Games()->SetLocalUserID(0);

    const std::string status =
        "local h = network.getCurrentServer()\n"
        "probe(server.getStatus(h), session.getStatus(server.getCurrentSession(h)), server.getSessionNameAt(h, 0))";
    RunLua("network.setCurrentServer('127.0.0.1:" + std::to_string(port) + "')");
    EXPECT_EQ(PollUntil(status, "2, 0, 'Default'"), "2, 0, 'Default'");
    RunLua("server.setCurrentSession(network.getCurrentServer(), 'Default')");
    EXPECT_EQ(RunLua(status), "2, 1, 'Default'");
    EXPECT_EQ(PollUntil(status, "2, 2, 'Default'"), "2, 2, 'Default'");
    EXPECT_EQ(host.ReadLine(), "users 1");

    RunLua("network.disconnect()");
    const std::string all =
        "local h = network.getCurrentServer()\n"
        "probe(network.getStatus(), server.getStatus(h), session.getStatus(server.getCurrentSession(h)),\n"
        "      server.getSessionNameAt(h, 0))";
    EXPECT_EQ(PollUntil(all, "0, 0, 0, ''"), "0, 0, 0, ''");
}

u32 NoPrivateSubnet(u32*, u32) { return 0; }

TEST_F(ScriptedPeerSessionThreads, ASearchWithoutAPrivateSubnetEndsAtNone) {
    ZVBINConnectionManager::SetLANPrefixFunction(NoPrivateSubnet);
    RunLua("network.searchForServers(network.kDefaultServerPort)");
    EXPECT_EQ(Infos()->iNetworkStatus.load(), NetworkInfos::kStatusPending);
    EXPECT_EQ(PollUntil("probe(network.getStatus(), network.getServerCount())", "0, 0"), "0, 0");
}

// ---------------------------------------------------------------------------
// Raw peers against the host

TEST_F(PeerSessionThreads, TheHostAnswersRelaysAndRoutesRawPeers) {
    const u16 port = Host();
    // Session-info with the right game id gets 42 bytes with the assigned id; a wrong one gets silence.
    RawPeer first(port);
    EXPECT_EQ(Join(first), kNextUser + 1);
    RawPeer stranger(port);
    stranger.Send(PeerFrame('S', 0, 4, PeerWord(Games()->GetGameID() + 1)));
    RawPeer second(port);
    EXPECT_EQ(Join(second), kNextUser + 2);
    EXPECT_EQ(stranger.Read(1, Pumper(), 300), "");

    // A ping about user 0 gets its pong on the first connection that has no user yet: the stranger's.
    RawPeer prober(port);
    prober.Send(PeerFrame('S', 0, 0x100, ""));
    EXPECT_EQ(CommandOf(stranger.ReadFrame(Pumper())), u32(MessageBuilder::kCommandPong));

    // "M" for the second peer reaches it unchanged.
    const std::string message = PeerFrame('M', kNextUser + 1, kNextUser + 2, PeerRecord(0x11, kNextUser + 2));
    first.Send(message);
    EXPECT_EQ(second.ReadFrame(Pumper()), message);

    // "B" for scene 3 reaches the users in scene 3 only, its word rewritten to each, never its sender.
    RawPeer third(port);
    const u32 thirdUser = Join(third);
    first.Send(PeerFrame('S', kNextUser + 1, 0x10, PeerWord(3)));
    second.Send(PeerFrame('S', kNextUser + 2, 0x10, PeerWord(3)));
    third.Send(PeerFrame('S', thirdUser, 0x10, PeerWord(5)));
    // The host has taken every scene once each peer heard of all three (its own too).
    for (RawPeer* peer : {&first, &second, &third})
        for (int i = 0; i < 3; ++i) EXPECT_EQ(CommandOf(peer->ReadFrame(Pumper())), 0x10u);
    const std::string scene = PeerFrame('B', kNextUser + 1, 3, PeerRecord(0x22, 3));
    first.Send(scene);
    EXPECT_EQ(second.ReadFrame(Pumper()), PeerFrame('B', kNextUser + 1, kNextUser + 2, PeerRecord(0x22, 3)));
    EXPECT_EQ(third.Read(1, Pumper(), 300), "");
    EXPECT_EQ(first.Read(1, Pumper(), 100), "");
}

TEST_F(PeerSessionThreads, ClaimsOfAnIdThatIsNotTheConnectionsAreRefusedAndNothingIsRelayed) {
    const u16 port = Host();
    const std::string gameID = PeerWord(Games()->GetGameID());
    RawPeer alice(port), bob(port);
    const u32 aliceUser = Join(alice), bobUser = Join(bob);
    // A user whose connection ended: its id was given and has no live connection.
    u32 goneUser = 0;
    {
        RawPeer gone(port);
        goneUser = Join(gone);
    }
    ASSERT_TRUE(PumpUntil([&] { return !Peers()->GetBufferRequestForUser(goneUser); }));
    ReadAll(alice, Pumper());
    ReadAll(bob, Pumper());
    const std::string broadcast = PeerFrame('C', 0, 0, PeerRecord(MessageBuilder::kRecordForUser, 0));
    const auto as = [&](u32 user) { return PeerFrame('C', user, 0, PeerRecord(MessageBuilder::kRecordForUser, 0)); };
    const std::string leftAsAlice = PeerFrame('S', aliceUser, MessageBuilder::kCommandUserLeft, "");
    const struct {
        const char* name;
        std::string bytes;
        std::string logged;
    } cases[] = {
        {"the host's own id", PeerFrame('S', kHostUser, MessageBuilder::kCommandUserLeft, "") + as(kHostUser),
         "Peer connection refused : a connection spoke as the host's own user 1."},
        {"a live player's id with no join", leftAsAlice + as(aliceUser),
         "Peer connection refused : user " + std::to_string(aliceUser) + " is connected; a new connection claimed it."},
        {"a live player's id with the right game id", PeerFrame('S', bobUser, 4, gameID) + as(bobUser),
         "Peer connection refused : user " + std::to_string(bobUser) + " is connected; a new connection claimed it."},
        {"an id never given", PeerFrame('S', 99, 4, gameID) + as(99),
         "Peer connection refused : a connection claimed user 99, never given."},
        {"an ended user's id with a wrong game id", PeerFrame('S', goneUser, 4, PeerWord(Games()->GetGameID() + 1)),
         "Peer connection refused : a claim of user " + std::to_string(goneUser) +
             " came without a session-info command of this game."},
        {"an ended user's id without a handshake", as(goneUser),
         "Peer connection refused : a claim of user " + std::to_string(goneUser) +
             " came without a session-info command of this game."},
        {"an id asked for, then an ended user's id", PeerFrame('S', 0, 4, gameID) + PeerFrame('S', goneUser, 4, gameID),
         "Peer connection refused : a connection that asked for an id claimed user " + std::to_string(goneUser) + "."},
        {"a message from a connection without a user", broadcast,
         "Peer connection refused : a connection without a user sent a frame of type 67, word 0."},
        {"a departure of no user", PeerFrame('S', 0, MessageBuilder::kCommandUserLeft, ""),
         "Peer connection refused : a connection without a user sent a frame of type 83, word 2."},
        {"an audio connection for a user with no connection",
         PeerFrame('S', goneUser, MessageBuilder::kCommandAudioKey, std::string(16, 'k')),
         "Peer connection refused : an audio connection for user " + std::to_string(goneUser) +
             ", who has no live connection."},
        {"a voice frame opening an audio connection without its key",
         PeerFrame('N', aliceUser, 0, PeerWord(4) + PeerWord(8000) + "abcd"),
         "Peer connection refused : an audio connection for user " + std::to_string(aliceUser) + " came without its key."},
        {"a wrong key", PeerFrame('S', aliceUser, MessageBuilder::kCommandAudioKey, std::string(16, 'k')),
         "Peer connection refused : an audio connection for user " + std::to_string(aliceUser) + " came without its key."},
        {"another user's key", PeerFrame('S', aliceUser, MessageBuilder::kCommandAudioKey, aAudioKeys[bobUser]),
         "Peer connection refused : an audio connection for user " + std::to_string(aliceUser) + " came without its key."},
        {"a message frame on an audio connection", AudioOpening(aliceUser) + as(aliceUser),
         "Peer connection refused : user " + std::to_string(aliceUser) +
             "'s audio connection sent a frame of type 67 as user " + std::to_string(aliceUser) + "."},
        {"a system frame on an audio connection", AudioOpening(aliceUser) + leftAsAlice,
         "Peer connection refused : user " + std::to_string(aliceUser) +
             "'s audio connection sent a frame of type 83 as user " + std::to_string(aliceUser) + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(gSessionLogLock);
            gSessionLog.clear();
        }
        RawPeer claimer(port);
        claimer.Send(c.bytes);
        EXPECT_TRUE(claimer.WaitClosed(Pumper()));
        EXPECT_TRUE(Logged(c.logged));
        {
            std::lock_guard<std::mutex> lock(gSessionLogLock);
            EXPECT_EQ(gSessionLog.size(), 1u) << "one line: " << (gSessionLog.empty() ? "" : gSessionLog.back());
        }
        // Nothing it sent reached anyone, and the players are still there on their own connections.
        EXPECT_EQ(ReadAllButPings(alice, Pumper(), 100).size(), 0u);
        EXPECT_EQ(ReadAllButPings(bob, Pumper(), 100).size(), 0u);
        EXPECT_NE(Games()->GetGameUsers().Get(aliceUser), nullptr);
        EXPECT_NE(Games()->GetGameUsers().Get(bobUser), nullptr);
        EXPECT_EQ(Peers()->GetBufferRequestForUser(kHostUser), Peers()->GetBufferRequest());
        ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 2; }));
    }

    // The ended user reconnects: its session-info takes its id back, and its join reaches the others.
    {
        std::lock_guard<std::mutex> lock(gSessionLogLock);
        gSessionLog.clear();
    }
    RawPeer back(port);
    back.Send(PeerFrame('S', goneUser, 4, gameID));
    const std::string answer = back.ReadFrame(Pumper());
    ASSERT_EQ(answer.size(), 42u);
    EXPECT_EQ(SenderOf(answer), goneUser);
    back.Send(PeerFrame('S', goneUser, MessageBuilder::kCommandJoin, gameID + PeerWord(8) + std::string("Default", 8)));
    const std::string joined = alice.ReadFrame(Pumper());
    EXPECT_EQ(CommandOf(joined), u32(MessageBuilder::kCommandJoin));
    EXPECT_EQ(SenderOf(joined), goneUser);
    EXPECT_FALSE(Logged("Peer connection refused"));
}

TEST_F(PeerSessionThreads, AConnectionClosedAfterItsAskWasRoutedIsGivenNoIdAndNoOneHearsOfIt) {
    // The host's two threads played in a fixed order on this one: the socket thread routes a stranger's pings and
    // its ask for an id, then the main thread's frame answers the pings until the stranger, which reads nothing,
    // is closed for it, and only then reaches its ask. A connection closed before its ask is processed, whoever
    // closed it, is no user's.
    Peers()->SetHosting(true);
    for (ZVBINRequest* own : {Peers()->GetBufferRequest(), Peers()->GetStreamRequest()}) {
        own->SetThreaded(false);
        own->SetUserID(kHostUser);
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    ZVBINRequest* stranger = Peers()->AddConnection(pair[0]);
    ASSERT_NE(stranger, nullptr);
    const std::string ping = PeerFrame('S', 0, MessageBuilder::kCommandPing, "");
    const std::string pings = ping + ping + ping + ping + ping;
    const std::string ask = PeerFrame('S', 0, MessageBuilder::kCommandSessionInfo, PeerWord(Games()->GetGameID()));
    ASSERT_EQ(send(pair[1], (pings + ask).data(), pings.size() + ask.size(), 0), ssize_t(pings.size() + ask.size()));
    const u32 usersBefore = Games()->GetGameUsers().GetCount();
    stranger->Receive();
    ASSERT_FALSE(stranger->IsClosed());
    {
        // Room for four pongs (the fifth closes it), and after that for a session-info command and a key.
        const SmallOutgoingCap fourPongs(4 * 17 + 12);
        Peers()->RunOneFrame();
    }
    EXPECT_TRUE(stranger->IsClosed());
    EXPECT_TRUE(Logged("Peer connection closed : user 0 reads too slowly"));
    EXPECT_EQ(stranger->GetUserID(), 0u);
    EXPECT_EQ(stranger->GetOutgoingMessages().GetSize(), 0u) << "no session-info command, no audio key";
    EXPECT_EQ(Games()->GetGameUsers().GetCount(), usersBefore);
    EXPECT_FALSE(Peers()->WasUserGiven(kNextUser + 1));
    // Served for real, the host lets the stranger go, and the id it did not take is the next player's.
    const u16 port = Host();
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 0; }));
    RawPeer player(port);
    EXPECT_EQ(Join(player), kNextUser + 1);
    close(pair[1]);
}

// A client's audio connection: known by its first stream frame, it carries voice and nothing else, and its
// silence is no one's departure.
TEST_F(PeerSessionThreads, AnAudioConnectionCarriesOnlyVoiceAndItsSilenceRemovesNoOne) {
    const u16 port = Host();
    AttachedListenerGame attached(Games());
    Veltane::Test::ListenerGame& game = attached.game;
    ASSERT_TRUE(game.Enter());
    RawPeer speaker(port), hearer(port);
    const u32 speakerUser = Join(speaker), hearerUser = Join(hearer);
    // The speaker is heard by the hearer; the host has taken that once its pong comes.
    ASSERT_TRUE(SpeaksTo(speaker, speakerUser, hearerUser, Pumper()));

    // One stream frame on a connection of its own: the hearer gets it.
    RawPeer voice(port);
    voice.Send(AudioOpening(speakerUser) + VoiceFrame(speakerUser));
    std::string heard;
    do heard = hearer.ReadFrame(Pumper());
    while (!heard.empty() && heard[4] != 'N');
    EXPECT_EQ(heard, VoiceFrame(speakerUser));
    ASSERT_TRUE(PumpUntil([&] {
        const ZVBINRequest* audio = Peers()->GetStreamRequestForUser(speakerUser);
        return audio && audio->IsStream();
    }));

    // Then silence on it, well past the keep-alive ping and its limit; the message connections answer their pings.
    // Each test second lasts 20 ms of real time (see the slow peer of BadPeers...).
    FreezeClock();
    std::vector<std::string> toSpeaker, toHearer;
    for (int second = 0; second < 45; ++second) {
        for (RawPeer* peer : {&speaker, &hearer}) {
            const u32 user = peer == &speaker ? speakerUser : hearerUser;
            peer->Send(PeerFrame('S', user, MessageBuilder::kCommandPong, ""));
            for (const std::string& frame : ReadAll(*peer, Pumper(), 1))
                (peer == &speaker ? toSpeaker : toHearer).push_back(frame);
        }
        Advance(1.0f);
        usleep(20000);
    }
    for (const std::vector<std::string>* frames : {&toSpeaker, &toHearer})
        for (const std::string& frame : *frames)
            EXPECT_FALSE(frame[4] == 'S' && CommandOf(frame) == u32(MessageBuilder::kCommandUserLeft))
                << "user " << SenderOf(frame) << " left";
    EXPECT_NE(Games()->GetGameUsers().Get(speakerUser), nullptr);
    EXPECT_FALSE(Logged("Peer connection closed"));
    // The audio connection got no system or message frame: no ping, no relay.
    EXPECT_EQ(ReadAll(voice, Pumper()).size(), 0u);
    const ZVBINRequest* audio = Peers()->GetStreamRequestForUser(speakerUser);
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->IsStream());
    // Voice still reaches the hearer.
    voice.Send(VoiceFrame(speakerUser));
    do heard = hearer.ReadFrame(Pumper());
    while (!heard.empty() && heard[4] != 'N');
    EXPECT_EQ(heard, VoiceFrame(speakerUser));
    // The audio connection ending is no departure either.
    voice.Close();
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 2; }));
    for (const std::string& frame : ReadAll(hearer, Pumper()))
        EXPECT_FALSE(frame[4] == 'S' && CommandOf(frame) == u32(MessageBuilder::kCommandUserLeft));
    EXPECT_NE(Games()->GetGameUsers().Get(speakerUser), nullptr);
    // The speaker leaving closes its new audio connection with it, and the others hear once that it left.
    RawPeer again(port);
    again.Send(AudioOpening(speakerUser) + VoiceFrame(speakerUser));
    // Pointers only: a connection found here may be let go and freed by the socket thread at any time. Without an
    // audio connection the user's voice is looked for on its message connection.
    ASSERT_TRUE(PumpUntil([&] {
        return HostedCount() == 3 &&
               Peers()->GetStreamRequestForUser(speakerUser) != Peers()->GetBufferRequestForUser(speakerUser);
    }));
    speaker.Close();
    EXPECT_TRUE(again.WaitClosed(Pumper()));
    std::vector<std::string> left;
    for (const std::string& frame : ReadAll(hearer, Pumper()))
        if (frame[4] == 'S' && CommandOf(frame) == u32(MessageBuilder::kCommandUserLeft)) left.push_back(frame);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(SenderOf(left[0]), speakerUser);
}

TEST_F(PeerSessionThreads, AnAudioConnectionSpeakingAsAnotherUserIsClosedAndHeardByNoOne) {
    const u16 port = Host();
    AttachedListenerGame attached(Games());
    ASSERT_TRUE(attached.game.Enter());
    RawPeer alice(port), bob(port), carol(port);
    const u32 aliceUser = Join(alice), bobUser = Join(bob), carolUser = Join(carol);
    // Bob is heard by Carol: a frame in his name would reach her.
    ASSERT_TRUE(SpeaksTo(bob, bobUser, carolUser, Pumper()));
    RawPeer voice(port);
    voice.Send(AudioOpening(aliceUser) + VoiceFrame(aliceUser));
    ASSERT_TRUE(PumpUntil([&] {
        const ZVBINRequest* audio = Peers()->GetStreamRequestForUser(aliceUser);
        return HostedCount() == 4 && audio && audio->IsStream();
    }));
    ReadAll(carol, Pumper(), 100);
    voice.Send(VoiceFrame(bobUser));
    EXPECT_TRUE(voice.WaitClosed(Pumper()));
    EXPECT_TRUE(Logged("Peer connection refused : user " + std::to_string(aliceUser) +
                       "'s audio connection sent a frame of type 78 as user " + std::to_string(bobUser) + "."));
    EXPECT_EQ(ReadAllButPings(carol, Pumper()).size(), 0u);
    // Alice and Bob are still in the session.
    EXPECT_NE(Peers()->GetBufferRequestForUser(aliceUser), nullptr);
    EXPECT_NE(Peers()->GetBufferRequestForUser(bobUser), nullptr);
}

TEST_F(PeerSessionThreads, AUsersNewAudioConnectionReplacesItsOldOne) {
    // A client opens a new audio connection when its old one is gone to it (say, half open): the old one is closed,
    // not kept to be relayed voice no one hears; the user stays.
    const u16 port = Host();
    RawPeer speaker(port), hearer(port);
    const u32 speakerUser = Join(speaker);
    Join(hearer);
    RawPeer older(port);
    older.Send(AudioOpening(speakerUser) + VoiceFrame(speakerUser));
    ASSERT_TRUE(PumpUntil([&] {
        const ZVBINRequest* audio = Peers()->GetStreamRequestForUser(speakerUser);
        return HostedCount() == 3 && audio && audio->IsStream();
    }));
    const ZVBINRequest* olderConnection = Peers()->GetStreamRequestForUser(speakerUser);
    RawPeer newer(port);
    newer.Send(AudioOpening(speakerUser) + VoiceFrame(speakerUser));
    EXPECT_TRUE(older.WaitClosed(Pumper()));
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 3; }));
    const ZVBINRequest* audio = Peers()->GetStreamRequestForUser(speakerUser);
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->IsStream());
    EXPECT_NE(audio, olderConnection);
    EXPECT_TRUE(Logged("Peer connection closed : user " + std::to_string(speakerUser) + " opened a new audio connection"));
    for (const std::string& frame : ReadAll(hearer, Pumper()))
        EXPECT_FALSE(frame[4] == 'S' && CommandOf(frame) == u32(MessageBuilder::kCommandUserLeft));
    EXPECT_NE(Peers()->GetBufferRequestForUser(speakerUser), nullptr);
}

TEST_F(PeerSessionThreads, AClientThatSaysItLeftAndStaysOnIsLetGoWithItsAudioConnection) {
    // Its departure was told to everyone: it is no longer relayed to, nor heard, and is told so once.
    const u16 port = Host();
    RawPeer leaver(port), other(port);
    const u32 leaverUser = Join(leaver);
    const u32 otherUser = Join(other);
    RawPeer voice(port);
    voice.Send(AudioOpening(leaverUser) + VoiceFrame(leaverUser));
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 3; }));
    leaver.Send(PeerFrame('S', leaverUser, MessageBuilder::kCommandUserLeft, ""));
    EXPECT_TRUE(leaver.WaitClosed(Pumper()));
    EXPECT_TRUE(voice.WaitClosed(Pumper()));
    EXPECT_TRUE(PumpUntil([&] { return HostedCount() == 1; }));
    size_t left = 0;
    for (const std::string& frame : ReadAll(other, Pumper()))
        left += frame[4] == 'S' && CommandOf(frame) == u32(MessageBuilder::kCommandUserLeft) && SenderOf(frame) == leaverUser;
    EXPECT_EQ(left, 1u);
    EXPECT_NE(Peers()->GetBufferRequestForUser(otherUser), nullptr);
}

TEST_F(PeerSessionThreads, AConnectionAskingForAnIdAgainAndAgainGetsOneUser) {
    const u16 port = Host();
    const u32 usersBefore = Games()->GetGameUsers().GetCount();
    RawPeer greedy(port);
    std::string burst;
    for (int i = 0; i < 50; ++i) burst += PeerFrame('S', 0, 4, PeerWord(Games()->GetGameID()));
    greedy.Send(burst);
    const std::string answer = greedy.ReadFrame(Pumper());
    ASSERT_EQ(answer.size(), 42u);
    EXPECT_EQ(SenderOf(answer), kNextUser + 1);
    // Whatever else the burst brought is answered with the same id.
    for (std::string more = greedy.ReadFrame(Pumper(), 300); !more.empty(); more = greedy.ReadFrame(Pumper(), 300))
        EXPECT_EQ(SenderOf(more), kNextUser + 1);
    EXPECT_EQ(Games()->GetGameUsers().GetCount(), usersBefore + 1);
    // The next connection is the next user.
    RawPeer next(port);
    EXPECT_EQ(Join(next), kNextUser + 2);
}

// ---------------------------------------------------------------------------
// Time: keep-alive, retries, drops

TEST_F(PeerSessionThreads, AnIdleConnectionIsPingedAfterTwentySeconds) {
    const u16 port = Host();
    RawPeer peer(port);
    const u32 user = Join(peer);
    FreezeClock();
    Advance(21.0f);
    const std::string ping = peer.ReadFrame(Pumper());
    EXPECT_EQ(CommandOf(ping), u32(MessageBuilder::kCommandPing));
    EXPECT_EQ(SenderOf(ping), user);
}

TEST_F(PeerSessionThreads, BytesQueuedWhileTheSocketThreadWaitsOnAQuietConnectionGoOutAtOnce) {
    const u16 port = Host();
    RawPeer peer(port);
    const u32 user = Join(peer);
    // The socket thread's wait lasts far beyond the bound below: only its wake-up can bring the pong in time.
    const int kLongWaitMs = 120000, kBoundMs = 20000;
    struct LongSocketWait {
        explicit LongSocketWait(int ms) { ZVBINConnectionManager::SetPollTimeout(ms); }
        ~LongSocketWait() { ZVBINConnectionManager::SetPollTimeout(ZVBINConnectionManager::kPollTimeoutMs); }
    } longWait(kLongWaitMs);
    // The socket thread reads the ping, then waits again with nothing to send. No frame runs meanwhile, so the
    // pong is queued only once it waits (on a machine too slow for that the pong goes out in the same pass,
    // and the test passes without showing the wake-up; it never fails for it).
    peer.Send(PeerFrame('S', user, MessageBuilder::kCommandPing, ""));
    usleep(300 * 1000);
    const auto start = std::chrono::steady_clock::now();
    const std::string pong = peer.ReadFrame(Pumper(), kBoundMs);
    EXPECT_EQ(CommandOf(pong), u32(MessageBuilder::kCommandPong));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs));
}

TEST_F(PeerSessionThreads, AClientThatFailsOnceReconnectsAndShakesHandsAgain) {
    ChooseDefaultSession();
    u16 port = 0;
    int listener = Veltane::Test::TestSockets::Listen(4, &port);
    ASSERT_GE(listener, 0);
    fcntl(listener, F_SETFL, O_NONBLOCK);
    FreezeClock();
    Peers()->SetHost(String("127.0.0.1"), port);
    int first = -1;
    ASSERT_TRUE(PumpUntil([&] { return (first = accept(listener, nullptr, nullptr)) >= 0; }));
    // The first connect's session-info goes out before the host fails.
    char opening[21];
    ASSERT_TRUE(PumpUntil([&] { return recv(first, opening, sizeof(opening), MSG_DONTWAIT | MSG_PEEK) == 21; }));
    // The host goes away hard: the client's next read fails.
    linger hard = {1, 0};
    setsockopt(first, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    close(first);
    ASSERT_TRUE(PumpUntil([&] { return Peers()->GetBufferRequest()->GetFailureCount() == 1; }));
    // The thread keeps running through the retry delay, with nothing else to serve.
    for (int i = 0; i < 50; ++i) Pump();
    EXPECT_TRUE(Peers()->IsRunning());
    Advance(5.1f);
    int second = -1;
    ASSERT_TRUE(PumpUntil([&] { return (second = accept(listener, nullptr, nullptr)) >= 0; }));
    // Session-info, join (a client's join carries a session-info after it) and user-scene, in that order.
    std::vector<u32> codes;
    std::string bytes;
    ASSERT_TRUE(PumpUntil([&] {
        char chunk[4096];
        pollfd entry = {second, POLLIN, 0};
        if (poll(&entry, 1, 0) > 0) {
            const ssize_t got = recv(second, chunk, sizeof(chunk), 0);
            if (got > 0) bytes.append(chunk, size_t(got));
        }
        codes.clear();
        for (const auto& command : Veltane::Test::PeerCommands(bytes)) codes.push_back(command.first);
        return codes.size() >= 4;
    }));
    EXPECT_EQ(codes, (std::vector<u32>{4, 1, 4, 0x10}));
    close(second);
    close(listener);
}

TEST_F(PeerSessionThreads, AUserWhoseConnectionClosesOrIsResetLeavesAtOnce) {
    const u16 port = Host();
    RawPeer staying(port);
    Join(staying);
    // Time stands still: a departure that waited for the retry delays would never come.
    FreezeClock();
    enum Ending { kClose, kReset, kSayThenClose };
    for (const Ending ending : {kClose, kReset, kSayThenClose}) {
        SCOPED_TRACE(ending == kReset ? "reset" : ending == kClose ? "orderly close" : "says it left, then closes");
        RawPeer leaving(port);
        const u32 leavingUser = Join(leaving);
        ASSERT_NE(Games()->GetGameUsers().Get(leavingUser), nullptr);
        if (ending == kSayThenClose) {
            // The departure reaches the host twice, said and then seen: it is relayed once.
            leaving.Send(PeerFrame('S', leavingUser, MessageBuilder::kCommandUserLeft, ""));
            ASSERT_TRUE(PumpUntil([&] { return Games()->GetGameUsers().Get(leavingUser) == nullptr; }));
        }
        if (ending == kReset) leaving.Reset();
        else leaving.Close();
        const std::string left = staying.ReadFrame(Pumper());
        EXPECT_EQ(CommandOf(left), u32(MessageBuilder::kCommandUserLeft));
        EXPECT_EQ(SenderOf(left), leavingUser);
        EXPECT_TRUE(PumpUntil([&] { return HostedCount() == 1; }));
        EXPECT_EQ(staying.Read(1, Pumper(), 300), "") << "one user-left, not two";
        EXPECT_EQ(Games()->GetGameUsers().Get(leavingUser), nullptr);
    }
}

TEST_F(PeerSessionThreads, AHostDropsAClientAfterThreeFailuresAndTellsTheOthersOnce) {
    const u16 port = Host();
    RawPeer leaving(port);
    const u32 leavingUser = Join(leaving);
    RawPeer staying(port);
    Join(staying);
    ASSERT_NE(Games()->GetGameUsers().Get(leavingUser), nullptr);
    FreezeClock();
    ZVBINRequest* connection = Peers()->GetBufferRequestForUser(leavingUser);
    ASSERT_NE(connection, nullptr);
    // A write that fails without the peer having gone (this end can write no more): failures, not a hang-up.
    shutdown(connection->GetSocket(), SHUT_WR);
    connection->SendSystemMessage(MessageBuilder::kCommandPing);
    for (u32 failures = 1; failures <= 3; ++failures) {
        SCOPED_TRACE(failures);
        ASSERT_TRUE(PumpUntil([&] { return connection->GetFailureCount() == failures; }));
        EXPECT_EQ(HostedCount(), 2u) << "kept until the third failure has waited 5 s";
        Advance(5.1f);
    }
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 1; }));
    // (20 s have passed: a keep-alive ping may come first.)
    std::string left;
    do left = staying.ReadFrame(Pumper());
    while (CommandOf(left) == u32(MessageBuilder::kCommandPing));
    EXPECT_EQ(CommandOf(left), u32(MessageBuilder::kCommandUserLeft));
    EXPECT_EQ(SenderOf(left), leavingUser);
    EXPECT_EQ(staying.Read(1, Pumper(), 300), "") << "one user-left, not two";
    EXPECT_EQ(Games()->GetGameUsers().Get(leavingUser), nullptr);
}

TEST_F(PeerSessionThreads, AClientWhoseHostCannotBeReachedEndsItsThread) {
    Peers()->SetHost(String("127.0.0.1"), Veltane::Test::TestSockets::RefusedPort());
    ASSERT_TRUE(PumpUntil([&] { return !Peers()->IsRunning(); }));
    EXPECT_TRUE(Peers()->GetBufferRequest()->IsUnreachable());
    EXPECT_EQ(Infos()->iServerStatus.load(), 0u);
}

// ---------------------------------------------------------------------------
// Bad peers

TEST_F(PeerSessionThreads, BadPeersAreClosedWithALoggedLineAndTheOthersServed) {
    const u16 port = Host();
    RawPeer good(port);
    const u32 goodUser = Join(good);
    FreezeClock();
    const struct {
        const char* name;
        std::string bytes;
        bool closes;
        const char* logged;
    } cases[] = {
        {"a close in the middle of a frame", PeerFrame('S', 0, 0x100, "").substr(0, 10), true,
         "Peer connection closed by its peer in the middle of a frame"},
        {"a frame of 4 GiB", std::string("KMN3S") + PeerWord(0xFFFFFFFFu) + PeerWord(0) + PeerWord(0x100), false,
         "Peer frame refused : a payload of 4294967295 bytes"},
        {"2 MiB of foreign bytes", std::string(2u << 20, 'x'), false,
         "Peer connection closed : 256 bytes received hold no whole frame."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer bad(port);
        bad.Send(c.bytes);
        if (c.closes) bad.Close();
        ASSERT_TRUE(PumpUntil([&] { return Logged(c.logged); }));
        ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 1; }));
    }
    // A large frame at a byte a second: the bytes never make a frame, the keep-alive ping goes unanswered, and
    // 20 s later the connection is given up. Each test second lasts 20 ms of real time, so the socket thread
    // reads the good peer's answers before 20 test seconds pass even on a busy machine (with 2 ms a loaded
    // machine let the good peer fall silent too).
    RawPeer slow(port);
    const u32 slowUser = Join(slow);
    slow.Send(std::string("KMN3S") + PeerWord(100000) + PeerWord(slowUser) + PeerWord(0x100));
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 2; }));
    for (int second = 0; second < 45; ++second) {
        slow.Send("y");
        good.Send(PeerFrame('S', goodUser, 0x200, ""));  // the good peer answers its keep-alive pings
        Advance(1.0f);
        usleep(20000);
    }
    ASSERT_TRUE(PumpUntil([&] {
        return Logged("Peer connection closed : user " + std::to_string(slowUser) + " silent after its keep-alive ping");
    }));
    EXPECT_TRUE(slow.WaitClosed(Pumper()));
    // The good peer is still served.
    good.Send(PeerFrame('S', goodUser, 0x100, ""));
    std::string frame;
    do frame = good.ReadFrame(Pumper());
    while (CommandOf(frame) == u32(MessageBuilder::kCommandPing) || CommandOf(frame) == u32(MessageBuilder::kCommandUserLeft));
    EXPECT_EQ(CommandOf(frame), u32(MessageBuilder::kCommandPong));
}

TEST_F(PeerSessionThreads, AConnectionWithoutAUserHoldsLittleAndGetsTenSecondsToAsk) {
    const u16 port = Host();
    RawPeer player(port);
    const u32 playerUser = Join(player);
    FreezeClock();
    // A frame longer than asking, pinging or opening an audio connection takes, begun before asking for a user,
    // is refused at once, not held: one of 1 MiB, and one just past the limit that the buffer would hold whole.
    for (const u32 length : {1u << 20, ZVBINRequest::kMaxPayloadWithoutUser + 1}) {
        RawPeer large(port);
        large.Send(std::string("KMN3S") + PeerWord(length) + PeerWord(0) + PeerWord(MessageBuilder::kCommandPing) +
                   std::string(length < 1000 ? length : 1000, 'x'));
        EXPECT_TRUE(large.WaitClosed(Pumper())) << length;
        EXPECT_TRUE(Logged("Peer connection refused : a connection without a user sent a frame of " +
                           std::to_string(length) + " bytes."));
    }
    // Many strangers each holding part of a ping cost the host a little each.
    const u32 before = EngineCore::Memory::GetAllocSize();
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (int i = 0; i < 50; ++i) {
        strangers.emplace_back(new RawPeer(port));
        strangers.back()->Send(std::string("KMN3S") + PeerWord(60) + PeerWord(0) + PeerWord(MessageBuilder::kCommandPing) +
                               std::string(30, 'p'));
    }
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 51; }));
    for (int i = 0; i < 50; ++i) Pump();
    const u32 each = (EngineCore::Memory::GetAllocSize() - before) / 50;
    EXPECT_LT(each, 64u * 1024) << "bytes the host keeps for one stranger";
    std::printf("[ strangers ] %u bytes held for each connection without a user\n", each);
    // They have ten seconds to be given a user; the player, who has one, stays.
    Advance(ZVBINRequest::kAskLimit - 1.0f);
    for (int i = 0; i < 50; ++i) Pump();
    EXPECT_EQ(HostedCount(), 51u);
    Advance(2.0f);
    EXPECT_TRUE(PumpUntil([&] { return HostedCount() == 1; }));
    for (const auto& stranger : strangers) EXPECT_TRUE(stranger->WaitClosed(Pumper()));
    EXPECT_TRUE(Logged("Peer connection closed : no user within 10 s."));
    EXPECT_NE(Peers()->GetBufferRequestForUser(playerUser), nullptr);
}

TEST_F(PeerSessionThreads, PlayersStillJoinWhileStrangersHoldManyConnectionsWithoutAUser) {
    const u16 port = Host();
    RawPeer first(port);
    const u32 firstUser = Join(first);
    // No stranger's time to ask runs out here: only the cap closes them.
    FreezeClock();
    // 1 500 connections that only ping about no user: more than the host keeps, so the oldest go first.
    const u32 kStrangers = 1500;
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (u32 i = 0; i < kStrangers; ++i) {
        strangers.emplace_back(new RawPeer(port));
        ASSERT_TRUE(strangers.back()->IsOpen()) << i;
        strangers.back()->Send(PeerFrame('S', 0, MessageBuilder::kCommandPing, ""));
    }
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() >= ZVBINConnectionManager::kMaxConnectionsWithoutUser; }));
    EXPECT_LE(HostedCount(), ZVBINConnectionManager::kMaxConnectionsWithoutUser + 1);
    EXPECT_TRUE(Logged("Peer connection closed : 64 connections have no user; the oldest go first."));
    // The oldest went, so that a newcomer is never the one closed.
    EXPECT_TRUE(strangers.front()->WaitClosed(Pumper()));
    // A newcomer joins, and the players reach each other.
    RawPeer second(port);
    const u32 secondUser = Join(second);
    ASSERT_NE(secondUser, 0u);
    const std::string message = PeerFrame('M', firstUser, secondUser, PeerRecord(0x11, secondUser));
    first.Send(message);
    std::string got;
    do got = second.ReadFrame(Pumper());
    while (!got.empty() && got[4] != 'M');
    EXPECT_EQ(got, message);
}

TEST_F(PeerSessionThreads, AFrameOfTheLongestPayloadIsAnsweredAfterStrayBytes) {
    const u16 port = Host();
    RawPeer peer(port);
    const u32 user = Join(peer);
    for (const size_t stray : {size_t(0), size_t(5), size_t(4096)}) {
        SCOPED_TRACE(std::to_string(stray) + " stray bytes");
        peer.Send(std::string(stray, 'x') +
                  PeerFrame('S', user, MessageBuilder::kCommandPing,
                            std::string(MessageBuilder::kMaxFramePayloadSize, '\0')));
        EXPECT_EQ(CommandOf(ReadUntilPong(peer, Pumper())), u32(MessageBuilder::kCommandPong));
        EXPECT_FALSE(Logged("Peer connection closed"));
    }
}

// A numbered broadcast of a flooding peer: its number leads the record's opaque bytes.
std::string NumberedBroadcast(u32 sender, u32 number, size_t size) {
    return PeerFrame('C', sender, 0, PeerRecord(MessageBuilder::kRecordForUser, 0, PeerWord(number) + std::string(size, 'f')));
}
const size_t kNumberAt = 17 + 7;
// A numbered stream frame: its number leads the audio.
std::string NumberedVoice(u32 sender, u32 number, size_t size) {
    const std::string audio = PeerWord(number) + std::string(size, 'v');
    return PeerFrame('N', sender, 0, PeerWord(u32(audio.size())) + PeerWord(8000) + audio);
}

// A peer read by a thread of its own at a pace the test sets (bytes a second, 0 for as fast as they come); it
// keeps the numbers of the broadcasts of one sender, in the order they came, and counts the other frames.
class PacedReader {
public:
    PacedReader(RawPeer& peer, u32 sender, int bytesPerSecond, char type = 'C')
        : oPeer(peer), iSender(sender), cType(type) {
        // A small window keeps what the host sends in its queue, not in this end's socket.
        const int window = 64 * 1024;
        setsockopt(peer.Socket(), SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
        oThread = std::thread([this, bytesPerSecond] { Run(bytesPerSecond); });
    }
    ~PacedReader() { Stop(); }
    void Stop() {
        bStop = true;
        if (oThread.joinable()) oThread.join();
    }
    std::vector<u32> Numbers() {
        std::lock_guard<std::mutex> lock(oLock);
        return aNumbers;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(oLock);
        return aNumbers.size();
    }
    std::vector<std::string> Others() {
        std::lock_guard<std::mutex> lock(oLock);
        return aOthers;
    }

private:
    void Run(int bytesPerSecond) {
        const size_t kSlice = 10 * 1024;  // read every 10 ms at 1 MiB/s
        std::string bytes;
        char chunk[kSlice];
        while (!bStop) {
            pollfd entry = {oPeer.Socket(), POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            const ssize_t got = recv(oPeer.Socket(), chunk, sizeof(chunk), 0);
            if (got <= 0) break;
            bytes.append(chunk, size_t(got));
            size_t at = 0;
            while (bytes.size() - at >= 17 && bytes.size() - at >= 17 + ReadPeerWord(bytes, at + 5)) {
                const std::string frame = bytes.substr(at, 17 + ReadPeerWord(bytes, at + 5));
                at += frame.size();
                std::lock_guard<std::mutex> lock(oLock);
                const size_t numberAt = cType == 'N' ? kVoiceNumberAt : kNumberAt;
                if (frame[4] == cType && SenderOf(frame) == iSender && frame.size() >= numberAt + 4)
                    aNumbers.push_back(ReadPeerWord(frame, numberAt));
                else
                    aOthers.push_back(frame);
            }
            bytes.erase(0, at);
            if (bytesPerSecond) usleep(useconds_t(u64(got) * 1000000 / u64(bytesPerSecond)));
        }
    }

    RawPeer& oPeer;
    u32 iSender;
    char cType;
    std::atomic<bool> bStop{false};
    std::mutex oLock;
    std::vector<u32> aNumbers;
    std::vector<std::string> aOthers;
    std::thread oThread;
};

// Shrinks the socket buffers on both ends of a peer's connection, so that what waits for a slow reader, or what a
// flooder has sent, waits in the host's queues or the flooder's, not in the kernel's: the test then sees the host's
// own holding back within seconds.
void ShrinkSocketBuffers(RawPeer& peer, ZVBINRequest* connection) {
    const int size = 64 * 1024;
    for (int socket : {peer.Socket(), connection ? connection->GetSocket() : -1}) {
        if (socket < 0) continue;
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
}

// Whether the numbers are 0 to count - 1, in order.
bool EveryNumberInOrder(const std::vector<u32>& numbers, u32 count) {
    if (numbers.size() != count) return false;
    for (u32 i = 0; i < count; ++i)
        if (numbers[i] != i) return false;
    return true;
}

// Three peers of a host: a sender, a reader with small sockets that reads only when the test says, and a listener
// read on a thread of its own. SendAndClose sends many times the sender's share of a small queue in one burst, then
// closes the sender's end for writing.
struct ClosingSenderSession {
    static const u32 kFrames = 256;
    ClosingSenderSession(u16 port, const std::function<u32(RawPeer&)>& join, ZVBINConnectionManager* peers)
        : sender(port), reader(port), listener(port), senderUser(join(sender)), readerUser(join(reader)) {
        join(listener);
        ShrinkSocketBuffers(reader, peers->GetBufferRequestForUser(readerUser));
        listening.reset(new PacedReader(listener, senderUser, 0));
    }
    bool SendAndClose() {
        std::string burst;
        for (u32 i = 0; i < kFrames; ++i) burst += NumberedBroadcast(senderUser, i, 1024);
        return sender.Send(burst) && ::shutdown(sender.Socket(), SHUT_WR) == 0;
    }
    RawPeer sender, reader, listener;
    const u32 senderUser, readerUser;
    std::unique_ptr<PacedReader> listening;
};

TEST_F(PeerSessionThreads, AFloodingPeerIsSlowedAndReadersAtAMebibyteASecondGetEveryFrameInOrder) {
    const u16 port = Host();
    RawPeer flooder(port), first(port), second(port);
    const u32 flooderUser = Join(flooder), firstUser = Join(first), secondUser = Join(second);
    // Broadcasts of 16 KiB as fast as the host takes them, for a bounded time; the readers take 1 MiB a second.
    const int kFloodMs = 2000;
    const size_t kRecordBytes = 16 * 1024;
    const int kPace = 1 << 20;
    for (RawPeer* peer : {&flooder, &first, &second})
        ShrinkSocketBuffers(*peer, Peers()->GetBufferRequestForUser(peer == &flooder ? flooderUser
                                                                    : peer == &first ? firstUser
                                                                                     : secondUser));
    PacedReader firstReader(first, flooderUser, kPace), secondReader(second, flooderUser, kPace);
    const u32 before = EngineCore::Memory::GetAllocSize();
    std::atomic<u32> sent{0};
    std::atomic<bool> flooded{false};
    std::thread flood([&] {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kFloodMs) &&
               flooder.Send(NumberedBroadcast(flooderUser, sent, kRecordBytes)))
            ++sent;
        flooded = true;
    });
    u32 highest = before;
    const bool done = PumpUntil([&] {
        highest = std::max(highest, EngineCore::Memory::GetAllocSize());
        return (flooded && firstReader.Count() >= sent && secondReader.Count() >= sent) ||
               Logged("Peer connection closed");
    });
    flood.join();
    firstReader.Stop();
    secondReader.Stop();
    // The flooder sent far more than a second's reading before it was slowed, yet no reader was let go.
    EXPECT_TRUE(done) << "read " << firstReader.Count() << " and " << secondReader.Count() << " of " << sent;
    EXPECT_FALSE(Logged("Peer connection closed"));
    EXPECT_TRUE(EveryNumberInOrder(firstReader.Numbers(), sent));
    EXPECT_TRUE(EveryNumberInOrder(secondReader.Numbers(), sent));
    EXPECT_EQ(HostedCount(), 3u);
    // The host holds each reader's queue near its share, the flooder's read and its own user's input: bounded.
    const u32 bound = 3 * ZVBINRequest::kMaxOutgoingSize;
    EXPECT_LT(highest - before, bound);
    std::printf("[ flood    ] %u frames of %zu KiB in %d ms; peak held by the host %.2f MiB\n", sent.load(),
                kRecordBytes / 1024, kFloodMs, double(highest - before) / (1 << 20));
}

TEST_F(PeerSessionThreads, BesideAFlooderASlowReaderDelaysNoOneElsesBroadcasts) {
    // Flooders are held back for a reader that takes 8 KiB a second, each for its own bytes there. Another
    // player's few broadcasts are not: they reach a third player within a second, while the flooders are held.
    const u16 port = Host();
    RawPeer flooder(port), second(port), slow(port), player(port), third(port);
    const u32 flooderUser = Join(flooder), secondUser = Join(second), slowUser = Join(slow), playerUser = Join(player);
    Join(third);
    ZVBINRequest* slowConnection = Peers()->GetBufferRequestForUser(slowUser);
    ZVBINRequest* flooding = Peers()->GetBufferRequestForUser(flooderUser);
    ASSERT_NE(slowConnection, nullptr);
    ASSERT_NE(flooding, nullptr);
    ShrinkSocketBuffers(slow, slowConnection);
    PacedReader slowReader(slow, playerUser, 8 * 1024), thirdReader(third, playerUser, 0),
        playerReader(player, flooderUser, 0), flooderReader(flooder, secondUser, 0), secondReader(second, flooderUser, 0);
    std::atomic<bool> stopFlood{false};
    std::vector<std::thread> floods;
    for (RawPeer* peer : {&flooder, &second}) {
        const u32 user = peer == &flooder ? flooderUser : secondUser;
        ShrinkSocketBuffers(*peer, Peers()->GetBufferRequestForUser(user));
        floods.emplace_back([&stopFlood, peer, user] {
            for (u32 i = 0; !stopFlood && peer->Send(NumberedBroadcast(user, i, 60 * 1024)); ++i) {}
        });
    }
    struct Stopped {
        std::atomic<bool>& bStop;
        std::vector<std::thread>& aThreads;
        std::vector<RawPeer*> aPeers;
        ~Stopped() {
            bStop = true;
            for (RawPeer* peer : aPeers) ::shutdown(peer->Socket(), SHUT_RDWR);
            for (std::thread& thread : aThreads) thread.join();
        }
    } stopped{stopFlood, floods, {&flooder, &second}};
    // The broadcasts come while the slow reader's queue holds more than a sender's share, all of it the flooders'.
    ASSERT_TRUE(PumpUntil([&] {
        return flooding->GetHeldBackFor() == slowConnection &&
               slowConnection->GetOutgoingHeld() > ZVBINRequest::GetHoldBackShare(Peers()->GetRelayCap()) + 64 * 1024;
    }));
    const u32 kBroadcasts = 5;
    double slowest = 0;
    for (u32 i = 0; i < kBroadcasts; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        player.Send(NumberedBroadcast(playerUser, i, 200));
        ASSERT_TRUE(PumpUntil([&] { return thirdReader.Count() > i; })) << "broadcast " << i;
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
    }
    EXPECT_LT(slowest, 1.0) << "seconds for a broadcast to reach the third player";
    EXPECT_EQ(flooding->GetHeldBackFor(), slowConnection) << "the flooders' backlog at the slow reader is long";
    EXPECT_TRUE(EveryNumberInOrder(thirdReader.Numbers(), kBroadcasts));
    std::printf("[ slow     ] beside a flooder and an 8 KiB/s reader, broadcasts reached a third player within %.3f s\n",
                slowest);
}

TEST_F(PeerSessionThreads, AFloodOfVoiceIsSlowedAndAListenerAtAMebibyteASecondGetsEveryFrameInOrder) {
    const u16 port = Host();
    AttachedListenerGame attached(Games());
    Veltane::Test::ListenerGame& game = attached.game;
    ASSERT_TRUE(game.Enter());
    RawPeer speaker(port), listener(port);
    const u32 speakerUser = Join(speaker), listenerUser = Join(listener);
    ASSERT_TRUE(SpeaksTo(speaker, speakerUser, listenerUser, Pumper()));
    ShrinkSocketBuffers(listener, Peers()->GetBufferRequestForUser(listenerUser));
    PacedReader reader(listener, speakerUser, 1 << 20, 'N');
    // Frames of 16 KiB of audio on the speaker's audio connection, as fast as the host takes them, for a second.
    RawPeer voice(port);
    voice.Send(AudioOpening(speakerUser) + NumberedVoice(speakerUser, 0, 16 * 1024));
    ASSERT_TRUE(PumpUntil([&] { return reader.Count() == 1; }));
    ShrinkSocketBuffers(voice, Peers()->GetStreamRequestForUser(speakerUser));
    const int kFloodMs = 1000;
    std::atomic<u32> sent{1};
    std::atomic<bool> flooded{false};
    std::thread flood([&] {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kFloodMs) &&
               voice.Send(NumberedVoice(speakerUser, sent, 16 * 1024)))
            ++sent;
        flooded = true;
    });
    const bool done = PumpUntil([&] { return (flooded && reader.Count() >= sent) || Logged("Peer connection closed"); });
    flood.join();
    reader.Stop();
    EXPECT_TRUE(done) << "read " << reader.Count() << " of " << sent;
    EXPECT_FALSE(Logged("Peer connection closed"));
    EXPECT_TRUE(EveryNumberInOrder(reader.Numbers(), sent));
    std::printf("[ voice    ] %u frames of 16 KiB in %d ms reached the listener\n", sent.load(), kFloodMs);
}

// Frames of every sender, by sender, in the order a reader got them.
std::map<u32, std::vector<u32>> NumbersBySender(PacedReader& reader, u32 first, char type) {
    std::map<u32, std::vector<u32>> numbers;
    numbers[first] = reader.Numbers();
    const size_t numberAt = type == 'N' ? kVoiceNumberAt : kNumberAt;
    for (const std::string& frame : reader.Others())
        if (frame[4] == type && frame.size() >= numberAt + 4) numbers[SenderOf(frame)].push_back(ReadPeerWord(frame, numberAt));
    return numbers;
}

TEST_F(PeerSessionThreads, VoiceRelayedOnAListenersMessageConnectionNeverCutsIntoAMessage) {
    // A listener that never spoke has no audio connection: voice for it goes on its message connection, beside
    // broadcasts long enough to take several writes each. Every frame must arrive whole.
    const u16 port = Host();
    AttachedListenerGame attached(Games());
    ASSERT_TRUE(attached.game.Enter());
    RawPeer speaker(port), listener(port);
    const u32 speakerUser = Join(speaker), listenerUser = Join(listener);
    ASSERT_TRUE(SpeaksTo(speaker, speakerUser, listenerUser, Pumper()));
    ShrinkSocketBuffers(listener, Peers()->GetBufferRequestForUser(listenerUser));
    PacedReader reader(listener, speakerUser, 4 << 20);
    const u32 kFrames = 200;
    std::thread send([&] {
        for (u32 i = 0; i < kFrames; ++i)
            speaker.Send(NumberedBroadcast(speakerUser, i, 40 * 1024) + NumberedVoice(speakerUser, i, 700));
    });
    const auto damaged = [&] {
        for (const std::string& frame : reader.Others())
            if (frame.compare(0, 4, "KMN3") != 0) return true;
        return false;
    };
    const auto voices = [&] {
        std::vector<u32> numbers;
        for (const std::string& frame : reader.Others())
            if (frame[4] == 'N' && frame.size() >= kVoiceNumberAt + 4) numbers.push_back(ReadPeerWord(frame, kVoiceNumberAt));
        return numbers;
    };
    EXPECT_TRUE(PumpUntil([&] { return (reader.Count() >= kFrames && voices().size() >= kFrames) || damaged(); }));
    send.join();
    reader.Stop();
    EXPECT_FALSE(damaged());
    EXPECT_TRUE(EveryNumberInOrder(reader.Numbers(), kFrames)) << reader.Count() << " broadcasts";
    EXPECT_TRUE(EveryNumberInOrder(voices(), kFrames)) << voices().size() << " voice frames";
}

TEST_F(PeerSessionThreads, ManySpeakersHeldBackForAListenerThatStopsReadingNeverTakeItPastItsCap) {
    // However many speakers send the longest audio to a listener that stopped reading, each is held back before
    // it relays more than its share, or a frame that would take the queue past its cap: the cap is never reached.
    const u16 port = Host();
    AttachedListenerGame attached(Games());
    Veltane::Test::ListenerGame& game = attached.game;
    ASSERT_TRUE(game.Enter());
    RawPeer listener(port);
    const u32 listenerUser = Join(listener);
    ShrinkSocketBuffers(listener, Peers()->GetBufferRequestForUser(listenerUser));
    FreezeClock();  // the listener stops reading for as long as the test wants: the stall limit never passes
    const int kSpeakers = 6;
    const u32 kFramesEach = 2;
    const size_t kAudio = MessageBuilder::kMaxFramePayloadSize - 12;  // the longest stream frame
    std::vector<std::unique_ptr<RawPeer>> speakers, voices;
    std::vector<u32> users;
    for (int i = 0; i < kSpeakers; ++i) {
        speakers.emplace_back(new RawPeer(port));
        users.push_back(Join(*speakers.back()));
        ASSERT_TRUE(SpeaksTo(*speakers.back(), users.back(), listenerUser, Pumper()));
    }
    std::vector<std::thread> senders;
    for (int i = 0; i < kSpeakers; ++i) {
        voices.emplace_back(new RawPeer(port));
        RawPeer* voice = voices.back().get();
        const u32 user = users[i];
        const std::string opening = AudioOpening(user);
        senders.emplace_back([voice, user, kAudio, opening] {
            voice->Send(opening);
            for (u32 n = 0; n < kFramesEach; ++n) voice->Send(NumberedVoice(user, n, kAudio));
        });
    }
    // Every speaker has found the listener over its share, or has relayed all it sent.
    const auto heldOrDone = [&] {
        u32 held = 0;
        for (u32 user : users) {
            ZVBINRequest* audio = Peers()->GetStreamRequestForUser(user);
            held += audio && audio->IsStream() && audio->GetHeldBackFor() ? 1 : 0;
        }
        return held >= u32(kSpeakers - 1) || Logged("Peer connection closed");
    };
    EXPECT_TRUE(PumpUntil(heldOrDone));
    for (int i = 0; i < 200; ++i) Pump();
    EXPECT_FALSE(Logged("Peer connection closed"));
    // The listener reads again, and gets every frame of every speaker, in each speaker's order.
    PacedReader reader(listener, users[0], 0, 'N');
    const u32 total = u32(kSpeakers) * kFramesEach;
    const auto heard = [&] {
        size_t count = 0;
        for (const auto& entry : NumbersBySender(reader, users[0], 'N')) count += entry.second.size();
        return count;
    };
    EXPECT_TRUE(PumpUntil([&] { return heard() >= total || Logged("Peer connection closed"); })) << heard();
    for (std::thread& sender : senders) sender.join();
    reader.Stop();
    EXPECT_FALSE(Logged("Peer connection closed"));
    const std::map<u32, std::vector<u32>> numbers = NumbersBySender(reader, users[0], 'N');
    for (u32 user : users) {
        const auto found = numbers.find(user);
        EXPECT_TRUE(found != numbers.end() && EveryNumberInOrder(found->second, kFramesEach)) << "speaker " << user;
    }
    EXPECT_NE(Peers()->GetBufferRequestForUser(listenerUser), nullptr);
}

TEST_F(PeerSessionThreads, AFrameLongerThanAReceiversRelayCapStillReachesIt) {
    // With more receivers than the host's budget of full queues, each one's relay cap is its part of the budget,
    // which can be shorter than a frame: an empty queue still takes it, or its sender would wait for ever.
    const SmallOutgoingCap smallCap;
    const u16 port = Host();
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<u32> users;
    for (u32 i = 0; i <= ZVBINConnectionManager::kRelayBudgetQueues; ++i) {
        peers.emplace_back(new RawPeer(port));
        users.push_back(Join(*peers.back()));
    }
    const size_t kRecordBytes = SmallOutgoingCap::kCap - 2048;
    ASSERT_TRUE(PumpUntil([&] { return Peers()->GetRelayCap() < kRecordBytes; })) << Peers()->GetRelayCap();
    for (u32 number = 0; number < 2; ++number) peers[0]->Send(NumberedBroadcast(users[0], number, kRecordBytes));
    for (size_t i = 1; i < peers.size(); ++i) {
        std::vector<u32> numbers;
        for (std::string frame = peers[i]->ReadFrame(Pumper()); !frame.empty(); frame = peers[i]->ReadFrame(Pumper())) {
            if (frame[4] == 'C' && SenderOf(frame) == users[0]) numbers.push_back(ReadPeerWord(frame, kNumberAt));
            if (numbers.size() == 2) break;
        }
        ASSERT_EQ(numbers, (std::vector<u32>{0, 1})) << "receiver " << users[i];
    }
    EXPECT_FALSE(Logged("Peer connection closed"));
}

TEST_F(PeerSessionThreads, AFrameLongerThanTheRoomLeftReachesAReceiverFloodersKeepBusy) {
    // Flooders held back for their shares keep the receiver's queue from ever emptying. A frame that does not fit
    // in what is left of the relay cap still goes once a share of room is left, or its sender, which is not read
    // meanwhile, would wait for as long as the flood lasts.
    const SmallOutgoingCap smallCap;
    const u16 port = Host();
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<u32> users;
    for (u32 i = 0; i < 2 * ZVBINConnectionManager::kRelayBudgetQueues; ++i) {
        peers.emplace_back(new RawPeer(port));
        users.push_back(Join(*peers.back()));
    }
    RawPeer &sender = *peers[0], &receiver = *peers[1];
    const u32 senderUser = users[0], receiverUser = users[1];
    const u32 kFlooders = 4;
    const size_t kRecordBytes = SmallOutgoingCap::kCap / 2 + 4096;
    ASSERT_TRUE(PumpUntil([&] { return Peers()->GetRelayCap() < kRecordBytes; })) << Peers()->GetRelayCap();
    ZVBINRequest* receiving = Peers()->GetBufferRequestForUser(receiverUser);
    ASSERT_NE(receiving, nullptr);
    ShrinkSocketBuffers(receiver, receiving);
    const auto message = [&](u32 from, u32 number, size_t size) {
        return PeerFrame('M', from, receiverUser,
                         PeerRecord(MessageBuilder::kRecordForUser, receiverUser,
                                    PeerWord(number) + std::string(size, 'f')));
    };
    PacedReader reader(receiver, senderUser, 64 * 1024, 'M');
    std::atomic<bool> stopFlood{false};
    std::vector<std::thread> floods;
    for (u32 f = 0; f < kFlooders; ++f) {
        RawPeer* flooder = peers[2 + f].get();
        const u32 flooderUser = users[2 + f];
        ShrinkSocketBuffers(*flooder, Peers()->GetBufferRequestForUser(flooderUser));
        floods.emplace_back([&stopFlood, &message, flooder, flooderUser] {
            for (u32 i = 0; !stopFlood && flooder->Send(message(flooderUser, i, 512)); ++i) {}
        });
    }
    struct Stopped {
        std::atomic<bool>& bStop;
        std::vector<std::thread>& aThreads;
        std::vector<std::unique_ptr<RawPeer>>& aPeers;
        ~Stopped() {
            bStop = true;
            for (auto& peer : aPeers) ::shutdown(peer->Socket(), SHUT_RDWR);
            for (std::thread& thread : aThreads) thread.join();
        }
    } stopped{stopFlood, floods, peers};
    ASSERT_TRUE(PumpUntil([&] {
        return receiving->GetOutgoingHeld() > ZVBINRequest::GetHoldBackShare(Peers()->GetRelayCap());
    }));
    const u32 kFrames = 3;
    for (u32 number = 0; number < kFrames; ++number) sender.Send(message(senderUser, number, kRecordBytes));
    ASSERT_TRUE(PumpUntil([&] { return reader.Count() == kFrames; })) << reader.Count() << " of " << kFrames;
    EXPECT_TRUE(EveryNumberInOrder(reader.Numbers(), kFrames));
    EXPECT_GT(reader.Others().size(), 0u) << "the flood lasted";
    EXPECT_FALSE(Logged("Peer connection closed"));
}

TEST_F(PeerSessionThreads, AFrameThatWouldPassTheQueuesCapWaitsRatherThanClosingAReceiver) {
    // In a small session a receiver's relay cap is its whole queue: a long frame that finds room for a share but
    // not for itself waits for the receiver to read, since the queue's own cap would close the receiver.
    const SmallOutgoingCap smallCap;
    const u16 port = Host();
    RawPeer sender(port), other(port), receiver(port);
    const u32 senderUser = Join(sender), otherUser = Join(other), receiverUser = Join(receiver);
    ShrinkSocketBuffers(receiver, Peers()->GetBufferRequestForUser(receiverUser));
    ASSERT_EQ(Peers()->GetRelayCap(), u32(SmallOutgoingCap::kCap));
    const auto message = [&](u32 from, u32 number, size_t size) {
        return PeerFrame('M', from, receiverUser,
                         PeerRecord(MessageBuilder::kRecordForUser, receiverUser,
                                    PeerWord(number) + std::string(size, 'f')));
    };
    // Enough of another's bytes that the receiver's socket is full and some wait in the host's queue.
    const u32 kSmall = 24;
    for (u32 i = 0; i < kSmall; ++i) other.Send(message(otherUser, i, 4096));
    ZVBINRequest* receiving = Peers()->GetBufferRequestForUser(receiverUser);
    ASSERT_TRUE(PumpUntil([&] { return receiving->GetOutgoingHeld() > 0; }));
    sender.Send(message(senderUser, 0, SmallOutgoingCap::kCap - 1024));
    Pump();
    PacedReader reader(receiver, senderUser, 0, 'M');
    EXPECT_TRUE(PumpUntil([&] {
        return (reader.Count() == 1 && reader.Others().size() == kSmall) || Logged("Peer connection closed");
    })) << reader.Count() << " long, " << reader.Others().size() << " short";
    EXPECT_FALSE(Logged("Peer connection closed"));
}

TEST_F(PeerSessionThreads, ManyFloodersHeldBackForAReaderThatStopsReadingNeverTakeItPastItsCap) {
    // Enough flooders that one broadcast of the longest record from each, all relayed, would pass the cap of a
    // reader that takes nothing: each is under its own share there, but a frame that would take the queue past its
    // cap holds its sender back instead of closing the reader. Queues of 1 MiB keep the flooders few: each one's
    // broadcast goes to every other.
    const SmallOutgoingCap smallCap(1u << 20);
    const u16 port = Host();
    RawPeer reader(port);
    const u32 readerUser = Join(reader);
    ShrinkSocketBuffers(reader, Peers()->GetBufferRequestForUser(readerUser));
    FreezeClock();
    const size_t kRecordBytes = 65530 - 4;
    const u32 kFlooders = ZVBINRequest::GetMaxOutgoingSize() / (kRecordBytes + 32) + 8;
    std::vector<std::unique_ptr<RawPeer>> flooders;
    std::vector<u32> users;
    for (u32 i = 0; i < kFlooders; ++i) {
        flooders.emplace_back(new RawPeer(port));
        users.push_back(Join(*flooders.back()));
    }
    // The flooders read what the others broadcast, as fast as it comes: only the reader stops.
    std::atomic<bool> stopDraining{false};
    std::thread drain([&] {
        std::vector<pollfd> entries;
        for (const auto& flooder : flooders) entries.push_back(pollfd{flooder->Socket(), POLLIN, 0});
        char chunk[65536];
        while (!stopDraining)
            if (poll(entries.data(), entries.size(), 10) > 0)
                for (pollfd& entry : entries)
                    if (entry.revents & POLLIN) recv(entry.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    });
    struct Joined {
        std::atomic<bool>& bStop;
        std::thread& oThread;
        ~Joined() {
            bStop = true;
            oThread.join();
        }
    } joined{stopDraining, drain};
    for (u32 i = 0; i < kFlooders; ++i) flooders[i]->Send(NumberedBroadcast(users[i], 0, kRecordBytes));
    ZVBINRequest* readerConnection = Peers()->GetBufferRequestForUser(readerUser);
    ASSERT_NE(readerConnection, nullptr);
    u32 highest = 0;
    for (int i = 0; i < 500 && !Logged("Peer connection closed"); ++i) {
        Pump();
        if (Peers()->GetBufferRequestForUser(readerUser) == readerConnection)
            highest = std::max(highest, readerConnection->GetOutgoingHeld());
    }
    EXPECT_FALSE(Logged("Peer connection closed"));
    // More receivers than the host's budget of full queues: each one's relays are capped at its part of it.
    const u32 relayCap = Peers()->GetRelayCap();
    EXPECT_LT(relayCap, ZVBINRequest::GetMaxOutgoingSize());
    // A frame that does not fit still goes while a share of room is left: the cap and one frame at most.
    const u32 longestFrame = u32(17 + 7 + 4 + kRecordBytes);
    EXPECT_LE(highest, relayCap + longestFrame) << "the relay cap and one frame";
    EXPECT_GT(highest, ZVBINRequest::GetHoldBackShare(relayCap) + u32(kRecordBytes) + 64)
        << "the flooders' shares together";
    // Reading again, the reader gets one broadcast of every flooder.
    PacedReader paced(reader, users[0], 0);
    const auto heard = [&] {
        size_t count = 0;
        for (const auto& entry : NumbersBySender(paced, users[0], 'C')) count += entry.second.size();
        return count;
    };
    EXPECT_TRUE(PumpUntil([&] { return heard() >= kFlooders || Logged("Peer connection closed"); })) << heard();
    paced.Stop();
    const std::map<u32, std::vector<u32>> numbers = NumbersBySender(paced, users[0], 'C');
    for (u32 user : users) {
        const auto found = numbers.find(user);
        EXPECT_TRUE(found != numbers.end() && EveryNumberInOrder(found->second, 1)) << "flooder " << user;
    }
    EXPECT_EQ(HostedCount(), kFlooders + 1);
}

TEST_F(PeerSessionThreads, AFloodOfRelayedCommandsIsHeldBackForAReaderThatStopsReading) {
    // Commands the host relays to everyone (here a user's scene, again and again) are slowed like messages: a
    // reader that stops for a while is not let go, and then gets every one, in order.
    const SmallOutgoingCap smallCap;
    const u32 kCap = SmallOutgoingCap::kCap;
    const u16 port = Host();
    RawPeer flooder(port), reader(port);
    const u32 flooderUser = Join(flooder), readerUser = Join(reader);
    ShrinkSocketBuffers(reader, Peers()->GetBufferRequestForUser(readerUser));
    FreezeClock();
    // The flooder reads its own relayed commands as they come.
    std::atomic<bool> stopDraining{false};
    std::thread drain([&] {
        char chunk[65536];
        while (!stopDraining) {
            pollfd entry = {flooder.Socket(), POLLIN, 0};
            if (poll(&entry, 1, 10) > 0) recv(flooder.Socket(), chunk, sizeof(chunk), MSG_DONTWAIT);
        }
    });
    struct Joined {
        std::atomic<bool>& bStop;
        std::thread& oThread;
        ~Joined() {
            bStop = true;
            oThread.join();
        }
    } joined{stopDraining, drain};
    // Eight times the cap of commands (more than the cap and the sockets between the host and the reader hold),
    // sent as one burst.
    const u32 kCommands = 8 * kCap / 21;
    std::string burst;
    for (u32 i = 0; i < kCommands; ++i)
        burst += PeerFrame('S', flooderUser, MessageBuilder::kCommandUserScene, PeerWord(i));
    std::thread send([&] { flooder.Send(burst); });
    for (int i = 0; i < 500 && !Logged("Peer connection closed"); ++i) Pump();
    EXPECT_FALSE(Logged("Peer connection closed"));
    // Reading again, the reader gets every scene the flooder named, in order.
    PacedReader paced(reader, flooderUser, 0);
    const auto scenes = [&] {
        std::vector<u32> named;
        for (const std::string& frame : paced.Others())
            if (frame.size() == 21 && frame[4] == 'S' && SenderOf(frame) == flooderUser &&
                ReadPeerWord(frame, 13) == MessageBuilder::kCommandUserScene)
                named.push_back(ReadPeerWord(frame, 17));
        return named;
    };
    EXPECT_TRUE(PumpUntil([&] { return paced.Others().size() >= kCommands || Logged("Peer connection closed"); }))
        << scenes().size();
    send.join();
    paced.Stop();
    EXPECT_FALSE(Logged("Peer connection closed"));
    EXPECT_TRUE(EveryNumberInOrder(scenes(), kCommands));
    EXPECT_EQ(HostedCount(), 2u);
}

TEST_F(PeerSessionThreads, APeerThatReadsNothingIsLetGoAtTheStallLimitAndHoldsBackItsSendersUntilThen) {
    const u16 port = Host();
    RawPeer flooder(port), reader(port), other(port), deaf(port);
    const u32 flooderUser = Join(flooder), readerUser = Join(reader), otherUser = Join(other), deafUser = Join(deaf);
    ShrinkSocketBuffers(deaf, Peers()->GetBufferRequestForUser(deafUser));
    // Everyone but the deaf peer reads what comes.
    PacedReader readerThread(reader, flooderUser, 0), otherThread(other, flooderUser, 0);
    FreezeClock();
    // 8 MiB of broadcasts: far more than the share and the sockets between the host and the deaf peer hold.
    const u32 kFrames = 128;
    std::atomic<bool> flooded{false};
    std::thread flood([&] {
        for (u32 i = 0; i < kFrames && flooder.Send(NumberedBroadcast(flooderUser, i, 65530 - 4)); ++i) {}
        flooded = true;
    });
    ZVBINRequest* flooding = Peers()->GetBufferRequestForUser(flooderUser);
    ZVBINRequest* deafConnection = Peers()->GetBufferRequestForUser(deafUser);
    ASSERT_NE(flooding, nullptr);
    ASSERT_NE(deafConnection, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return flooding->GetHeldBackFor() == deafConnection; }));
    // What the deaf peer does to the others meanwhile: the flooder's frames stop...
    for (int i = 0; i < 300; ++i) Pump();
    const size_t whileHeld = readerThread.Count();
    EXPECT_LT(whileHeld, kFrames);
    // ...a message of another sender for the reader still comes...
    const std::string direct = PeerFrame('M', otherUser, readerUser, PeerRecord(MessageBuilder::kRecordForUser, readerUser));
    other.Send(direct);
    EXPECT_TRUE(PumpUntil([&] {
        const std::vector<std::string> others = readerThread.Others();
        return std::find(others.begin(), others.end(), direct) != others.end();
    }));
    // ...and so do that sender's broadcasts, until its own bytes at the deaf peer are over its share: then that
    // sender too is held back.
    ZVBINRequest* otherConnection = Peers()->GetBufferRequestForUser(otherUser);
    ASSERT_NE(otherConnection, nullptr);
    const std::string sizeable = PeerFrame('C', otherUser, 0, PeerRecord(MessageBuilder::kRecordForUser, 0, std::string(16384, 'o')));
    int broadcasts = 0;
    EXPECT_TRUE(PumpUntil([&] {
        if (otherConnection->GetHeldBackFor() == deafConnection) return true;
        if (broadcasts < 64 && ++broadcasts) other.Send(sizeable);
        return false;
    }));
    const std::string later = PeerFrame('C', otherUser, readerUser, PeerRecord(MessageBuilder::kRecordForUser, 0, "later"));
    other.Send(later);
    const auto heardLater = [&] {
        const std::vector<std::string> others = readerThread.Others();
        return std::find(others.begin(), others.end(), later) != others.end();
    };
    for (int i = 0; i < 300; ++i) Pump();
    EXPECT_FALSE(heardLater());

    // Just short of the stall limit the deaf peer is still served; past it, it is let go and the rest flows.
    Advance(ZVBINRequest::kStallLimit - 1.0f);
    for (int i = 0; i < 100; ++i) Pump();
    EXPECT_NE(Peers()->GetBufferRequestForUser(deafUser), nullptr);
    Advance(2.0f);
    const std::string dropped = "Peer connection closed : user " + std::to_string(deafUser) + " reads too slowly";
    EXPECT_TRUE(PumpUntil([&] { return Logged(dropped); }));
    EXPECT_TRUE(deaf.WaitClosed(Pumper()));
    EXPECT_TRUE(PumpUntil([&] {
        return flooded && readerThread.Count() >= kFrames && otherThread.Count() >= kFrames && heardLater();
    })) << flooded << " " << readerThread.Count() << " " << otherThread.Count() << " " << heardLater() << " "
        << readerThread.Others().size()
        << " held " << (flooding->GetHeldBackFor() != nullptr) << " " << (otherConnection->GetHeldBackFor() != nullptr);
    flood.join();
    readerThread.Stop();
    otherThread.Stop();
    EXPECT_TRUE(EveryNumberInOrder(readerThread.Numbers(), kFrames));
    EXPECT_TRUE(EveryNumberInOrder(otherThread.Numbers(), kFrames));
    EXPECT_NE(Peers()->GetBufferRequestForUser(readerUser), nullptr);
    EXPECT_NE(Peers()->GetBufferRequestForUser(flooderUser), nullptr);
    std::printf("[ deaf     ] the reader had %zu of %u frames of the flooder while it was held back; another sender "
                "was held after %d broadcasts of 16 KiB\n",
                whileHeld, kFrames, broadcasts);
}

TEST_F(PeerSessionThreads, FramesWholeBeforeAHeldBackSenderClosesAreStillRoutedBeforeItsDeparture) {
    // A sender held back for a reader that stopped sends its last frames and closes its end: every frame the host
    // received whole is still routed, in order, and only then is its departure told.
    const SmallOutgoingCap smallCap;
    ClosingSenderSession session(Host(), [this](RawPeer& peer) { return Join(peer); }, Peers());
    const u32 senderUser = session.senderUser, readerUser = session.readerUser, kFrames = session.kFrames;
    PacedReader& listening = *session.listening;
    FreezeClock();
    // The host has the whole burst in its working buffer while the sender is still held back.
    ASSERT_TRUE(session.SendAndClose());
    ZVBINRequest* senderConnection = Peers()->GetBufferRequestForUser(senderUser);
    ASSERT_NE(senderConnection, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return senderConnection->GetHeldBackFor() != nullptr; }));
    for (int i = 0; i < 200; ++i) Pump();
    // The reader reads again: both get every frame, then the departure.
    PacedReader reading(session.reader, senderUser, 0);
    const auto left = [&](PacedReader& paced) {
        for (const std::string& frame : paced.Others())
            if (CommandOf(frame) == MessageBuilder::kCommandUserLeft && SenderOf(frame) == senderUser) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil([&] { return left(reading) && left(listening); }));
    reading.Stop();
    listening.Stop();
    EXPECT_TRUE(EveryNumberInOrder(reading.Numbers(), kFrames)) << reading.Numbers().size();
    EXPECT_TRUE(EveryNumberInOrder(listening.Numbers(), kFrames)) << listening.Numbers().size();
    EXPECT_FALSE(Logged("Peer connection closed : user " + std::to_string(readerUser)));
    EXPECT_EQ(HostedCount(), 2u);
}

TEST_F(PeerSessionThreads, AClosedSenderHeldBackPastTheStallLimitIsLetGoWithTheFramesItStillRoutes) {
    // A sender closes its end while frames it sent whole wait for a reader that stopped reading: it still routes
    // them until the stall limit, and past it the sender is let go with the frames not yet routed, its departure
    // told once. A listener that reads everything shows both.
    const SmallOutgoingCap smallCap;
    ClosingSenderSession session(Host(), [this](RawPeer& peer) { return Join(peer); }, Peers());
    const u32 senderUser = session.senderUser, kFrames = session.kFrames;
    PacedReader& listening = *session.listening;
    FreezeClock();
    ASSERT_TRUE(session.SendAndClose());
    ZVBINRequest* old = Peers()->GetBufferRequestForUser(senderUser);
    ASSERT_NE(old, nullptr);
    // Pointers first: a sender let go is freed by the socket thread.
    const auto listed = [&] { return Peers()->GetBufferRequestForUser(senderUser) == old; };
    // The reader takes a little at a time until the host has seen the sender's end while holding it back.
    ASSERT_TRUE(PumpUntil([&] {
        if (!listed() || (old->HasHungUp() && old->GetHeldBackFor())) return true;
        if (old->GetHeldBackFor()) session.reader.Read(2048, Pumper(), 50);
        return false;
    }));
    ASSERT_TRUE(listed());

    // Just short of the limit it still routes, held back.
    Advance(ZVBINRequest::kStallLimit - 1.0f);
    for (int i = 0; i < 100; ++i) Pump();
    ASSERT_TRUE(listed());
    EXPECT_NE(old->GetHeldBackFor(), nullptr);

    Advance(2.0f);
    EXPECT_TRUE(PumpUntil([&] {
        return Logged("Peer connection closed : user " + std::to_string(senderUser) + " closed its end");
    }));
    EXPECT_FALSE(listed());
    const auto left = [&] {
        size_t count = 0;
        for (const std::string& frame : listening.Others())
            count += CommandOf(frame) == MessageBuilder::kCommandUserLeft && SenderOf(frame) == senderUser;
        return count;
    };
    EXPECT_TRUE(PumpUntil([&] { return left() != 0; }));
    for (int i = 0; i < 100; ++i) Pump();
    listening.Stop();
    EXPECT_EQ(left(), 1u);
    // What was routed came in order; the rest was given up with the sender.
    const std::vector<u32> numbers = listening.Numbers();
    EXPECT_LT(numbers.size(), size_t(kFrames));
    EXPECT_TRUE(EveryNumberInOrder(numbers, u32(numbers.size())));
}

TEST_F(PeerSessionThreads, TwoFloodersThatReadNothingAndCloseFreezeNoOne) {
    // Two peers flood everyone and read nothing, so each is held back for the other; then both close with frames
    // still waiting in the host. Neither may hold the other, nor anyone else, for good: both are let go within the
    // stall limit, and a third player's broadcasts all reach a fourth.
    const SmallOutgoingCap smallCap;
    const u16 port = Host();
    RawPeer first(port), second(port), speaker(port), reader(port);
    const u32 firstUser = Join(first), secondUser = Join(second), speakerUser = Join(speaker), readerUser = Join(reader);
    ShrinkSocketBuffers(first, Peers()->GetBufferRequestForUser(firstUser));
    ShrinkSocketBuffers(second, Peers()->GetBufferRequestForUser(secondUser));
    PacedReader readerThread(reader, speakerUser, 0), speakerThread(speaker, readerUser, 0);
    FreezeClock();
    std::string burst;
    for (u32 i = 0; i < 256; ++i) burst += NumberedBroadcast(firstUser, i, 1024);
    std::string otherBurst;
    for (u32 i = 0; i < 256; ++i) otherBurst += NumberedBroadcast(secondUser, i, 1024);
    std::thread firstFlood([&] { first.Send(burst); });
    std::thread secondFlood([&] { second.Send(otherBurst); });
    ZVBINRequest* firstConnection = Peers()->GetBufferRequestForUser(firstUser);
    ZVBINRequest* secondConnection = Peers()->GetBufferRequestForUser(secondUser);
    ASSERT_TRUE(PumpUntil([&] {
        return firstConnection->GetHeldBackFor() == secondConnection &&
               secondConnection->GetHeldBackFor() == firstConnection;
    }));
    first.Reset();
    second.Reset();
    firstFlood.join();
    secondFlood.join();
    const u32 kBroadcasts = 200;
    std::string third;
    for (u32 i = 0; i < kBroadcasts; ++i) third += NumberedBroadcast(speakerUser, i, 256);
    ASSERT_TRUE(speaker.Send(third));
    // Time passes up to just short of the stall limit, while the host serves.
    for (int step = 0; step < int(ZVBINRequest::kStallLimit) - 1; ++step) {
        for (int i = 0; i < 20; ++i) Pump();
        Advance(1.0f);
    }
    EXPECT_TRUE(PumpUntil([&] { return readerThread.Count() >= kBroadcasts && HostedCount() == 2; }))
        << readerThread.Count() << " broadcasts, " << HostedCount() << " connections";
    readerThread.Stop();
    speakerThread.Stop();
    EXPECT_TRUE(EveryNumberInOrder(readerThread.Numbers(), kBroadcasts));
    EXPECT_EQ(Peers()->GetBufferRequestForUser(firstUser), nullptr);
    EXPECT_EQ(Peers()->GetBufferRequestForUser(secondUser), nullptr);
    // Each flooder's departure reached the reader once.
    for (u32 user : {firstUser, secondUser}) {
        size_t left = 0;
        for (const std::string& frame : readerThread.Others())
            left += CommandOf(frame) == MessageBuilder::kCommandUserLeft && SenderOf(frame) == user;
        EXPECT_EQ(left, 1u) << "user " << user;
    }
}

TEST_F(PeerSessionThreads, AUserWhoReconnectsWhileItsClosedConnectionStillRoutesItsLastFramesStays) {
    // The old connection, closed by its peer while held back, still routes what it received whole; meanwhile its
    // user reconnects. The old connection's end is then no departure of the user, who has a live connection again.
    const SmallOutgoingCap smallCap;
    const u16 port = Host();
    RawPeer sender(port), reader(port);
    const u32 senderUser = Join(sender), readerUser = Join(reader);
    ShrinkSocketBuffers(reader, Peers()->GetBufferRequestForUser(readerUser));
    FreezeClock();
    std::string burst;
    for (u32 i = 0; i < 256; ++i) burst += NumberedBroadcast(senderUser, i, 1024);
    ASSERT_TRUE(sender.Send(burst));
    ::shutdown(sender.Socket(), SHUT_WR);
    ZVBINRequest* old = Peers()->GetBufferRequestForUser(senderUser);
    ASSERT_NE(old, nullptr);
    // The reader takes a little at a time until the old connection has seen its end while still held back.
    std::string taken;
    ASSERT_TRUE(PumpUntil([&] {
        if (old->HasHungUp() && old->GetHeldBackFor()) return true;
        if (old->GetHeldBackFor()) taken += reader.Read(2048, Pumper(), 50);
        return false;
    }));
    RawPeer again(port);
    again.Send(PeerFrame('S', senderUser, 4, PeerWord(Games()->GetGameID())));
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 3; }));
    // The reader reads everything; the old connection is let go once its frames are routed.
    std::vector<std::string> frames = ReadAll(reader, Pumper(), 1000);
    ASSERT_TRUE(PumpUntil([&] { return HostedCount() == 2; }));
    for (const std::string& frame : ReadAll(reader, Pumper())) frames.push_back(frame);
    for (const std::string& frame : frames)
        EXPECT_FALSE(frame.size() >= 17 && frame[4] == 'S' && CommandOf(frame) == u32(MessageBuilder::kCommandUserLeft))
            << "user " << SenderOf(frame) << " left";
    EXPECT_FALSE(again.WaitClosed(Pumper(), 300));
    EXPECT_NE(Peers()->GetBufferRequestForUser(senderUser), nullptr);
}

// Bytes still in the sockets between a raw peer and the host's connection to it: what the peer has sent and the
// host's socket thread has not read yet.
int InFlight(const RawPeer& peer, const ZVBINRequest* connection) {
    int unsent = 0, unread = 0;
    const int host = connection ? connection->GetSocket() : -1;
    if (ioctl(peer.Socket(), TIOCOUTQ, &unsent) != 0 || host < 0 || ioctl(host, FIONREAD, &unread) != 0) return -1;
    return unsent + unread;
}

TEST_F(PeerSessionThreads, AHostWithoutAGameHoldsNoneOfTheMessagesPeersBroadcast) {
    ASSERT_EQ(Games()->GetGame(), nullptr);
    const u16 port = Host();
    RawPeer peer(port);
    const u32 user = Join(peer);
    // 64 MiB of broadcasts of the longest record, each relayed to the host's own user.
    const int kFrames = 1024;
    const std::string broadcast =
        PeerFrame('C', user, 0, PeerRecord(MessageBuilder::kRecordForUser, 0, std::string(65530, 'r')));
    const u32 bound = 4 * ZVBINRequest::kMaxOutgoingSize;
    const u32 before = EngineCore::Memory::GetAllocSize();

    // While no frame runs nothing drains the host's own input: it holds up to its cap and drops the rest.
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(peer.Send(broadcast));
    const ZVBINRequest* connection = Peers()->GetBufferRequestForUser(user);
    const auto start = std::chrono::steady_clock::now();
    while (InFlight(peer, connection) != 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kHangBoundMs))
        usleep(1000);
    ASSERT_EQ(InFlight(peer, connection), 0) << "the host read every byte";
    EXPECT_LT(EngineCore::Memory::GetAllocSize() - before, bound) << "held while no frame ran";
    EXPECT_TRUE(Logged("Local peer input dropped"));

    // While frames run, records that no game takes are dropped every frame.
    std::atomic<bool> flooded{false};
    std::thread flood([&] {
        for (int i = 0; i < kFrames && peer.Send(broadcast); ++i) {}
        flooded = true;
    });
    u32 highest = before;
    u32 frontHeld = 0;
    PumpUntil([&] {
        highest = std::max(highest, EngineCore::Memory::GetAllocSize());
        frontHeld = std::max(frontHeld, Peers()->GetBufferRequest()->GetFrontAIQueue().GetSize());
        return flooded.load() && InFlight(peer, connection) == 0;
    });
    flood.join();
    EXPECT_TRUE(flooded);
    EXPECT_LT(highest - before, bound) << "held while frames ran";
    EXPECT_EQ(frontHeld, 0u);
    // The host still answers the peer.
    peer.Send(PeerFrame('S', user, MessageBuilder::kCommandPing, ""));
    EXPECT_EQ(CommandOf(ReadUntilPong(peer, Pumper())), u32(MessageBuilder::kCommandPong));
}

TEST_F(PeerSessionThreads, AHostThatRunsNoFrameHoldsAtMostItsCapOfWhatAPeerSendsIt) {
    const u16 port = Host();
    RawPeer peer(port);
    const u32 user = Join(peer);
    // 64 MiB of messages for the host's own user, which land in the sending peer's own input.
    const int kFrames = 1024;
    const std::string direct =
        PeerFrame('M', user, kHostUser, PeerRecord(MessageBuilder::kRecordForUser, kHostUser, std::string(65530, 'r')));
    // The bank being filled, at most one read past the cap, the other bank's first read, and the read buffer: a
    // bank that held twice the cap would pass it.
    const u32 bound = ZVBINRequest::kMaxOutgoingSize + 3 * ZVBINRequest::kMaxWorkingSize;
    const u32 before = EngineCore::Memory::GetAllocSize();
    std::atomic<bool> flooded{false};
    std::thread flood([&] {
        for (int i = 0; i < kFrames && peer.Send(direct); ++i) {}
        flooded = true;
    });
    // No frame runs: the host's socket thread must stop taking bytes once the input is full. Watched until the
    // flood is through, the bound is passed, or the host has read nothing for two seconds.
    const ZVBINRequest* connection = Peers()->GetBufferRequestForUser(user);
    u32 highest = before;
    int lastInFlight = -1;
    auto still = std::chrono::steady_clock::now();
    while (!flooded && highest - before < bound && std::chrono::steady_clock::now() - still < std::chrono::seconds(2)) {
        highest = std::max(highest, EngineCore::Memory::GetAllocSize());
        const int inFlight = InFlight(peer, connection);
        if (inFlight != lastInFlight) still = std::chrono::steady_clock::now();
        lastInFlight = inFlight;
        usleep(1000);
    }
    highest = std::max(highest, EngineCore::Memory::GetAllocSize());
    EXPECT_LT(highest - before, bound) << "held while no frame ran";
    EXPECT_FALSE(flooded) << "the host took the whole flood while no frame ran";
    // A peer held back is not silent: past the keep-alive ping and its limit, it is still served.
    FreezeClock();
    for (int second = 0; second < 45; ++second) {
        Advance(1.0f);
        usleep(20000);
    }
    EXPECT_FALSE(Logged("Peer connection closed"));
    const bool kept = Peers()->GetBufferRequestForUser(user) == connection;
    EXPECT_TRUE(kept);
    if (kept) {
        EXPECT_EQ(connection->GetFailureCount(), 0u);
    }
    // Frames drain the rest, and the host still answers the peer.
    PumpUntil([&] { return flooded.load(); });
    flood.join();
    peer.Send(PeerFrame('S', user, MessageBuilder::kCommandPing, ""));
    EXPECT_EQ(CommandOf(ReadUntilPong(peer, Pumper())), u32(MessageBuilder::kCommandPong));
}

TEST_F(PeerSessionThreads, AListenerHangingUpWhileTheHostStreamsAudioToItIsLetGoSafely) {
    const u16 port = Host();
    AttachedListenerGame attached(Games());
    Veltane::Test::ListenerGame& game = attached.game;
    ASSERT_TRUE(game.Enter());
    // The host's user speaks to one listener at a time, whose connection comes and goes.
    EngineCore::SNDDevice microphone;
    microphone.bRecording = true;
    microphone.pRecordingStream = new EngineCore::SNDStream;
    microphone.iAudioCaptureChannels = 1;
    microphone.iAudioCaptureFrequency = 8000;
    struct Installed {
        EngineCore::SNDDevice* pBefore = Kernel::GetInstance()->pSNDDevice;
        ~Installed() { Kernel::GetInstance()->pSNDDevice = pBefore; }
    } installed;
    Kernel::GetInstance()->pSNDDevice = &microphone;
    // Every frame of the host sends what the microphone took to the listener while its socket thread may be
    // letting the listener go; the frames follow each other without a pause, to meet the moment it does.
    const std::vector<EngineCore::u8> samples(64, 7);
    auto speak = [&] {
        microphone.GetRecordingBuffer().AddData(u32(samples.size()), samples.data());
        Games()->RunOneFrame();
        Network()->RunOneFrame();
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        RawPeer listener(port);
        // The listener takes the id the host gives it, and the host's user speaks to it.
        listener.Send(PeerFrame('S', 0, 4, PeerWord(Games()->GetGameID())));
        const std::string answer = listener.ReadFrame(speak);
        ASSERT_EQ(answer.size(), 42u);
        const u32 listenerUser = SenderOf(answer);
        game.pGame->GetCurrentPlayer()->SetSoundDiffusionList(&listenerUser, 1);
        listener.Send(PeerFrame('S', listenerUser, MessageBuilder::kCommandPing, ""));
        ASSERT_FALSE(ReadUntilPong(listener, speak).empty());
        listener.Close();
        const auto start = std::chrono::steady_clock::now();
        while (HostedCount() != 0 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kHangBoundMs))
            speak();
        ASSERT_EQ(HostedCount(), 0u);
    }
}

// ---------------------------------------------------------------------------
// Proxy and roles

TEST_F(PeerSessionThreads, AClientGoesThroughTheProxyWhenTheDirectAddressRefuses) {
    u16 port = 0;
    int listener = Veltane::Test::TestSockets::Listen(4, &port);
    ASSERT_GE(listener, 0);
    fcntl(listener, F_SETFL, O_NONBLOCK);
    {
        Veltane::Test::SOCKS4TestProxy proxy(Veltane::Test::SOCKS4TestProxy::kGrant, port);
        Network()->SetProxy(String("127.0.0.1"), proxy.GetPort());
        Peers()->SetHost(String("127.0.0.1"), Veltane::Test::TestSockets::RefusedPort());
        int relayed = -1;
        ASSERT_TRUE(PumpUntil([&] { return (relayed = accept(listener, nullptr, nullptr)) >= 0; }));
        // The handshake goes on through the proxy: the host hears the session-info.
        std::string bytes;
        ASSERT_TRUE(PumpUntil([&] {
            char chunk[64];
            pollfd entry = {relayed, POLLIN, 0};
            if (poll(&entry, 1, 0) > 0) {
                const ssize_t got = recv(relayed, chunk, sizeof(chunk), 0);
                if (got > 0) bytes.append(chunk, size_t(got));
            }
            return bytes.size() >= 21;
        }));
        EXPECT_EQ(CommandOf(bytes), u32(MessageBuilder::kCommandSessionInfo));
        close(relayed);
        Peers()->Reset();
    }
    Veltane::Test::SOCKS4TestProxy refusing(Veltane::Test::SOCKS4TestProxy::kRefuse, port);
    Network()->SetProxy(String("127.0.0.1"), refusing.GetPort());
    Peers()->SetHost(String("127.0.0.1"), Veltane::Test::TestSockets::RefusedPort());
    ASSERT_TRUE(PumpUntil([&] { return Logged("Proxy NetworkRequest Denied"); }));
    EXPECT_TRUE(PumpUntil([&] { return !Peers()->IsRunning(); }));
    close(listener);
}

TEST_F(PeerSessionThreads, CreateHostZeroStopsHostingAndClearsTheSession) {
    Host();
    const Kernel::NetworkInfosRecord* record = Kernel::GetInstance()->GetNetworkInfos();
    ASSERT_NE(record, nullptr);
    EXPECT_NE(Infos()->iCurrentServerKey.load(), 0u);
    EXPECT_EQ(record->iCurrentSessionStatus, 2u);
    EXPECT_FALSE(Peers()->GetBufferRequest()->IsThreaded());
    Peers()->CreateHost(0);
    EXPECT_FALSE(Peers()->IsHosting());
    EXPECT_EQ(Infos()->iCurrentServerKey.load(), 0u);
    EXPECT_EQ(Infos()->iSessionStatus.load(), 0u);
    EXPECT_EQ(record->iCurrentServer, 0u);
    EXPECT_EQ(record->iCurrentSessionStatus, 0u);
    EXPECT_TRUE(Peers()->GetBufferRequest()->IsThreaded());
    EXPECT_TRUE(Peers()->GetStreamRequest()->IsStream());
}

// ---------------------------------------------------------------------------
// LAN search

u32 LoopbackPrefix(u32* prefixes, u32 capacity) {
    if (capacity) prefixes[0] = 0x7F000000u;
    return capacity ? 1 : 0;
}
u32 QuietLoopbackPrefix(u32* prefixes, u32 capacity) {
    if (capacity) prefixes[0] = 0x7F000100u;
    return capacity ? 1 : 0;
}

// A listener on one loopback address: answers each ping with a pong, or stays silent; counts its connections.
class LoopbackHost {
public:
    LoopbackHost(const char* address, u16 port, bool answers) : bAnswers(answers) {
        iListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        setsockopt(iListener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        bOpen = bind(iListener, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 && listen(iListener, 8) == 0;
        if (bOpen) oThread = std::thread([this] { Serve(); });
    }
    ~LoopbackHost() {
        bStop = true;
        if (oThread.joinable()) oThread.join();
        for (int client : aClients) close(client);
        close(iListener);
    }
    bool IsOpen() const { return bOpen; }
    int GetConnectionCount() const { return iConnections.load(); }

private:
    void Serve() {
        while (!bStop) {
            pollfd entry = {iListener, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            const int client = accept(iListener, nullptr, nullptr);
            if (client < 0) continue;
            ++iConnections;
            aClients.push_back(client);
            if (!bAnswers) continue;
            char ping[17];
            if (recv(client, ping, sizeof(ping), MSG_WAITALL) == 17) {
                const std::string pong = PeerFrame('S', 0, 0x200, "");
                send(client, pong.data(), pong.size(), MSG_NOSIGNAL);
            }
        }
    }
    int iListener;
    bool bOpen = false;
    bool bAnswers;
    std::atomic<bool> bStop{false};
    std::atomic<int> iConnections{0};
    std::vector<int> aClients;
    std::thread oThread;
};

TEST_F(PeerSessionThreads, ASearchFindsTheHostsThatAnswerOnItsSubnet) {
    const u16 port = Veltane::Test::TestSockets::RefusedPort();
    LoopbackHost answering("127.0.0.7", port, true);
    LoopbackHost silent("127.0.0.9", port, false);
    LoopbackHost skipped("127.0.0.127", port, true);
    ASSERT_TRUE(answering.IsOpen() && silent.IsOpen() && skipped.IsOpen());
    ZVBINConnectionManager::SetLANPrefixFunction(LoopbackPrefix);
    Infos()->iNetworkStatus = NetworkInfos::kStatusPending;
    Peers()->SearchLANServerOnPort(port);
    ASSERT_TRUE(PumpUntil([&] { return Infos()->iNetworkStatus.load() != NetworkInfos::kStatusPending; }));
    EXPECT_EQ(Infos()->iNetworkStatus.load(), u32(NetworkInfos::kStatusSearchFinished));
    ASSERT_EQ(Infos()->GetServerCount(), 1u);
    const ServerInfos& found = Infos()->GetServers().GetValueAt(0);
    EXPECT_STREQ(found.sHost.CStr(), "127.0.0.7");
    EXPECT_STREQ(found.sName.CStr(), "127.0.0.7");
    EXPECT_EQ(found.iPort, int(port));
    EXPECT_STREQ(found.sSessionCookie.CStr(), "Default");
    EXPECT_EQ(Infos()->GetServers().GetKeyAt(0), Crc32::Compute("127.0.0.7"));
    // The listeners accept on threads of their own: the silent host's probe is taken in time.
    EXPECT_TRUE(PumpUntil([&] { return silent.GetConnectionCount() == 1; }));
    EXPECT_EQ(skipped.GetConnectionCount(), 0) << "host 127 is never probed";
    EXPECT_TRUE(PumpUntil([&] { return !Peers()->IsRunning(); })) << "a client with nothing to serve ends";
}

TEST_F(PeerSessionThreads, TheSearchedSubnetsArePrivateOnes) {
    const struct {
        u32 address;
        bool searched;
    } cases[] = {{0x0A010203u, true},  {0xAC0F0001u, false}, {0xAC100001u, true}, {0xAC1F00FFu, true},
                 {0xAC200001u, false}, {0xC0A80005u, true},  {0xC0A801FEu, true}, {0xC0A80205u, false},
                 {0x7F000001u, false}, {0x08080808u, false}};
    for (const auto& c : cases) EXPECT_EQ(ZVBINConnectionManager::IsLANAddress(c.address), c.searched) << std::hex << c.address;
}

TEST_F(PeerSessionThreads, AStopInTheMiddleOfASearchEndsWithinASlice) {
    const u16 port = Veltane::Test::TestSockets::RefusedPort();
    LoopbackHost silent("127.0.1.9", port, false);
    ASSERT_TRUE(silent.IsOpen());
    ZVBINConnectionManager::SetLANPrefixFunction(QuietLoopbackPrefix);
    Infos()->iNetworkStatus = NetworkInfos::kStatusPending;
    // Once the silent host was probed the search waits 30 s for answers, in slices of a poll each, which never end
    // early while the host stays silent: a search that waited it out cannot end sooner than 30 s after it was asked
    // for. A reset that stops it ends well before that, however busy the machine; only a stall of half a minute
    // could make it look the same.
    const auto asked = std::chrono::steady_clock::now();
    Peers()->SearchLANServerOnPort(port);
    ASSERT_TRUE(PumpUntil([&] { return silent.GetConnectionCount() == 1; }));
    Peers()->Reset();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(kSearchAnswerWaitSeconds))
        << "the reset waited for the search to end by itself";
    Pump();
    EXPECT_EQ(Infos()->iNetworkStatus.load(), u32(NetworkInfos::kStatusNone));
    EXPECT_EQ(Infos()->GetServerCount(), 0u);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Veltane
