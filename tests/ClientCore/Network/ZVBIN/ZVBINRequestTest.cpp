#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "tests/Support/Network/TestSockets.h"

namespace Veltane {
namespace ClientCore {
namespace {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::Log;
using EngineCore::u8;

const u32 kOwnUser = 12;

std::vector<std::string> gPeerLog;
void RecordPeerLine(int category, const char* text) { gPeerLog.push_back(std::to_string(category) + " " + text); }

std::string Word(u32 value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A frame as the protocol lays it out, built here field by field.
std::string Frame(char type, u32 sender, u32 word, const std::string& payload, const char* magic = "KMN3",
                  u32 length = 0xFFFFFFFFu) {
    return std::string(magic, 4) + type + Word(length == 0xFFFFFFFFu ? u32(payload.size()) : length) + Word(sender) +
           Word(word) + payload;
}

// An AI message record: its size field, kind, target and a few opaque bytes.
std::string Record(u8 kind, u32 target, const std::string& rest = "abcd") {
    const u32 size = u32(1 + 4 + rest.size());
    return std::string(1, char(size & 0xFF)) + char(size >> 8) + char(kind) + Word(target) + rest;
}

std::string BytesOf(const Buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

class ZVBINFrames : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
        oGames.Init(&oNetwork);
        oNetwork.Init(nullptr, &oGames);
        oGames.SetLocalUserID(kOwnUser);
        Peers()->GetBufferRequest()->SetUserID(kOwnUser);
        oRequest.SetNetworkManager(&oNetwork);
        gPeerLog.clear();
        Log::SetWarningCallback(RecordPeerLine);
        Log::SetErrorCallback(RecordPeerLine);
    }
    void TearDown() override {
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    }
    ZVBINConnectionManager* Peers() { return oNetwork.GetZVBINConnectionManager(); }
    // Splits the bytes on a fresh connection; the outputs are kept for the test to read.
    u32 Split(const std::string& bytes) {
        oReceived.SetDataSize(0);
        oReceived.AddData(u32(bytes.size()), bytes.data());
        oAI.SetDataSize(0);
        oSystem.SetDataSize(0);
        oStream.SetDataSize(0);
        return oRequest.SplitWorkingBuffer(&oReceived, &oAI, &oSystem, &oStream);
    }
    bool Logged(const std::string& start) {
        for (const std::string& line : gPeerLog)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }

    NetworkManager oNetwork;
    GameManager oGames;
    ZVBINRequest oRequest;
    Buffer oReceived;
    CommandBuffer oAI, oSystem;
    Buffer oStream;
};

TEST_F(ZVBINFrames, MessageAndStreamFramesAreBuiltByteForByte) {
    const struct {
        u8 kind;
        char type;
        u32 result;
        bool cursorMoved;
    } cases[] = {{0x11, 'M', 1, true}, {0x22, 'B', 0, false}, {0x05, 0x05, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const std::string record = Record(c.kind, 40);
        CommandBuffer records;
        records.AddData(u32(record.size()), record.data());
        Buffer out;
        EXPECT_EQ(MessageBuilder::BuildAIMessage_BIN(&records, 7, 40, &out), c.result);
        EXPECT_EQ(BytesOf(out), Frame(c.type, 7, 40, record));
        EXPECT_EQ(records.GetReadCursor(), c.cursorMoved ? record.size() : 0u);
    }
    // A stream frame built in place: 25 + D bytes ending with the audio.
    Buffer audio;
    audio.AddData(5, "voice");
    EXPECT_EQ(MessageBuilder::BuildAudioStream_BIN(&audio, 7, 0, 0xAB123456u, &audio), 1u);
    EXPECT_EQ(BytesOf(audio), Frame('N', 7, 0, Word(5) + Word(0x00123456u) + "voice"));
}

TEST_F(ZVBINFrames, TheSplitterCutsAndRoutesFrames) {
    const std::string own = Frame('M', 3, kOwnUser, Record(0x11, kOwnUser));
    const std::string system = Frame('S', 3, 9, "xyz");
    const std::string stream = Frame('N', 3, 0, Word(1) + Word(0) + "a");
    // Three frames and the first 10 bytes of a fourth: the end of the third.
    EXPECT_EQ(Split(own + system + stream + own.substr(0, 10)), (own + system + stream).size());
    EXPECT_EQ(BytesOf(oAI), Record(0x11, kOwnUser));
    EXPECT_EQ(BytesOf(oSystem), system);
    EXPECT_EQ(BytesOf(oStream), stream);
    // A frame whose header has arrived but not all its payload waits: its header alone, then one byte short.
    for (size_t cut : {size_t(17), system.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Split(own + system.substr(0, cut)), own.size());
        EXPECT_EQ(BytesOf(oAI), Record(0x11, kOwnUser));
        EXPECT_EQ(oSystem.GetSize(), 0u);
    }
    // Foreign bytes before the first frame are counted.
    EXPECT_EQ(Split("garbage" + own), 7 + own.size());
    // A payload that holds the magic is no frame of its own.
    const std::string hiding = Frame('S', 3, 9, Frame('S', 3, 9, "inner"));
    EXPECT_EQ(Split(hiding), hiding.size());
    EXPECT_EQ(BytesOf(oSystem), hiding);
    // Another magic is foreign bytes.
    EXPECT_EQ(Split(Frame('M', 3, kOwnUser, Record(0x11, kOwnUser), "KMS3")), 0u);
    EXPECT_EQ(oAI.GetSize(), 0u);
    // A scene message for this user arrives as a message for this user.
    EXPECT_EQ(Split(Frame('B', 3, kOwnUser, Record(0x22, 77))), 17 + Record(0x22, 77).size());
    EXPECT_EQ(BytesOf(oAI), Record(0x11, kOwnUser));
    // A client keeps only its own.
    Split(Frame('M', 3, 99, Record(0x11, 99)) + Frame('B', 3, 98, Record(0x22, 98)));
    EXPECT_EQ(oAI.GetSize(), 0u);
    EXPECT_EQ(Peers()->GetBufferRequest()->GetOutgoingMessages().GetSize(), 0u) << "nothing is relayed";
}

TEST_F(ZVBINFrames, AHostRoutesMessagesToTheirUsersButNeverBackToTheSender) {
    Peers()->SetHosting(true);
    ZVBINRequest* other = Peers()->AddConnection(-1);
    other->SetUserID(20);
    other->SetSceneID(4);
    ZVBINRequest* elsewhere = Peers()->AddConnection(-1);
    elsewhere->SetUserID(30);
    elsewhere->SetSceneID(6);
    const std::string forOther = Frame('M', 5, 20, Record(0x11, 20));
    const std::string forUnknown = Frame('M', 5, 21, Record(0x11, 21));
    const std::string forScene = Frame('B', 5, 4, Record(0x22, 4));
    const std::string forAll = Frame('C', 5, 0, Record(0x22, 4));
    const std::string all = forOther + forUnknown + forScene + forAll;
    oRequest.SetUserID(5);
    EXPECT_EQ(Split(all), all.size());
    // The unknown user's frame is dropped; relayed frames carry the receiver's id as their word.
    EXPECT_EQ(BytesOf(other->GetOutgoingMessages()),
              forOther + Frame('B', 5, 20, Record(0x22, 4)) + Frame('C', 5, 20, Record(0x22, 4)));
    EXPECT_EQ(BytesOf(elsewhere->GetOutgoingMessages()), Frame('C', 5, 30, Record(0x22, 4)))
        << "a scene message reaches the users of its scene only";
    EXPECT_EQ(oAI.GetSize(), 0u);
    // The sender's own connection gets nothing back.
    oRequest.SetSceneID(4);
    EXPECT_EQ(oRequest.GetOutgoingMessages().GetSize(), 0u);
}

TEST_F(ZVBINFrames, FramesThatBreakTheProtocolAreRefused) {
    const struct {
        const char* name;
        std::string bytes;
        bool closes;
        const char* logged;  // the start of the line
    } cases[] = {
        {"length near 4 GiB", Frame('S', 3, 9, "", "KMN3", 0xFFFFFFF0u), true, "116 Peer frame refused : a payload"},
        {"length over the cap", Frame('S', 3, 9, "", "KMN3", MessageBuilder::kMaxFramePayloadSize + 1), true,
         "116 Peer frame refused : a payload"},
        {"B with L = 3", Frame('B', 3, kOwnUser, std::string("\x01\x00\x22", 3)), true,
         "116 Peer frame refused : a message frame"},
        {"record shorter than its frame", Frame('M', 3, kOwnUser, Record(0x11, kOwnUser) + "x"), true,
         "116 Peer frame refused : a message frame"},
        {"kind 0x14 for this user", Frame('M', 3, kOwnUser, Record(0x14, kOwnUser)), false,
         "116 Peer frame dropped : a message of kind 20"},
        {"a message for this user of another target", Frame('M', 3, kOwnUser, Record(0x11, 99)), false,
         "116 Peer frame dropped : a message of kind 17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZVBINRequest fresh;
        fresh.SetNetworkManager(&oNetwork);
        gPeerLog.clear();
        oReceived.SetDataSize(0);
        oReceived.AddData(u32(c.bytes.size()), c.bytes.data());
        oAI.SetDataSize(0);
        EXPECT_EQ(fresh.SplitWorkingBuffer(&oReceived, &oAI, &oSystem, &oStream), c.bytes.size());
        EXPECT_EQ(fresh.IsClosed(), c.closes);
        EXPECT_EQ(oAI.GetSize(), 0u);
        EXPECT_TRUE(Logged(c.logged)) << (gPeerLog.empty() ? "" : gPeerLog[0]);
    }

    // On the host, user 7's connection cannot speak for user 5.
    Peers()->SetHosting(true);
    oRequest.SetUserID(7);
    EXPECT_EQ(Split(Frame('S', 5, 2, Word(5))), 21u);
    EXPECT_EQ(oSystem.GetSize(), 0u);
    EXPECT_TRUE(oRequest.IsClosed());
    EXPECT_TRUE(Logged("116 Peer connection refused : user 7's connection sent a frame as user 5."));
}

}  // namespace
}  // namespace ClientCore
}  // namespace Veltane

namespace Veltane {
namespace ClientCore {
namespace {

// A connection over one end of a local socket pair; the test holds the other end.
class ZVBINConnection : public ZVBINFrames {
protected:
    void SetUp() override {
        ZVBINFrames::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, aPair), 0);
        oRequest.SetSocket(aPair[0]);
    }
    void TearDown() override {
        if (aPair[1] >= 0) close(aPair[1]);
        ZVBINFrames::TearDown();
    }
    // Everything that arrived at the test's end.
    std::string Arrived() {
        std::string bytes;
        char chunk[65536];
        ssize_t got;
        while ((got = recv(aPair[1], chunk, sizeof(chunk), MSG_DONTWAIT)) > 0) bytes.append(chunk, size_t(got));
        return bytes;
    }
    void Deliver(const std::string& bytes) { ASSERT_EQ(send(aPair[1], bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }

    int aPair[2] = {-1, -1};
};

TEST_F(ZVBINConnection, ANewConnectionPointsNowhere) {
    ZVBINRequest fresh;
    EXPECT_FALSE(fresh.IsValid());
    EXPECT_FALSE(fresh.Connected());
    EXPECT_STREQ(fresh.GetHostName().CStr(), "LocalHost");
    EXPECT_EQ(fresh.GetHostPort(), 65535u);
    EXPECT_EQ(fresh.GetCurrentInputBank(), 1u);
    // Listening on port 0 is refused with a warning.
    EXPECT_EQ(fresh.CreateHost(0), 0);
    EXPECT_TRUE(Logged("116 Cannot create listener  : invalid port."));
}

TEST_F(ZVBINConnection, QueuedBytesLeaveInSendsOfAtMost16384) {
    const std::string bytes(40000, 'q');
    oRequest.QueueMessage(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
    for (u32 left : {40000u - 16384u, 40000u - 2 * 16384u, 0u}) {
        EXPECT_EQ(oRequest.Send(), 1);
        EXPECT_EQ(oRequest.GetOutgoingMessages().GetSize(), left);
    }
    EXPECT_EQ(Arrived(), bytes);
    // A send that would block leaves the queue and the failed flag alone; one to a departed peer fails.
    const std::string burst(1 << 20, 'b');
    oRequest.QueueMessage(reinterpret_cast<const u8*>(burst.data()), u32(burst.size()));
    u32 queued = 0;
    do {
        queued = oRequest.GetOutgoingMessages().GetSize();
        oRequest.Send();
    } while (oRequest.GetOutgoingMessages().GetSize() != queued);
    EXPECT_NE(queued, 0u);
    EXPECT_FALSE(oRequest.HasFailed());
    close(aPair[1]);
    aPair[1] = -1;
    EXPECT_EQ(oRequest.Send(), 0);
    EXPECT_TRUE(oRequest.HasFailed());
}

TEST_F(ZVBINConnection, ReadsFillTheEmptyBankAndTheMainThreadTakesTheOlderFirst) {
    const std::string first = Frame('S', 3, 0x100, "");
    const std::string second = Frame('S', 3, 0x200, "");
    // Drained every time: every read goes to bank 1.
    Deliver(first);
    EXPECT_EQ(oRequest.Receive(), 1);
    EXPECT_EQ(oRequest.GetCurrentInputBank(), 1u);
    EXPECT_TRUE(oRequest.GetInputSystemMessages());
    EXPECT_EQ(BytesOf(oRequest.GetFrontSystemQueue()), first);
    oRequest.GetFrontSystemQueue().SetDataSize(0);
    // Bank 1 not drained: the next read goes to bank 0, and both come out oldest first.
    Deliver(first);
    oRequest.Receive();
    Deliver(second);
    oRequest.Receive();
    EXPECT_EQ(oRequest.GetCurrentInputBank(), 0u);
    EXPECT_TRUE(oRequest.GetInputSystemMessages());
    EXPECT_EQ(BytesOf(oRequest.GetFrontSystemQueue()), first + second);
    EXPECT_FALSE(oRequest.GetInputAIMessages());
}

TEST_F(ZVBINConnection, APeerThatClosesFailsTheNextReadAtOnce) {
    Deliver(Frame('S', 3, 0x100, "").substr(0, 9));
    EXPECT_EQ(oRequest.Receive(), 1);
    close(aPair[1]);
    aPair[1] = -1;
    EXPECT_EQ(oRequest.Receive(), 0);
    EXPECT_TRUE(oRequest.HasFailed());
    EXPECT_TRUE(oRequest.HasHungUp());
    EXPECT_TRUE(Logged("116 Peer connection closed by its peer in the middle of a frame (9 bytes)."));
}

TEST_F(ZVBINConnection, ChangingHostTellsThePeerOnceAndAReconnectRecovers) {
    oRequest.SetUserID(kOwnUser);
    // The same host and port send nothing.
    oRequest.SetHost(oRequest.GetHostName(), oRequest.GetHostPort());
    EXPECT_EQ(Arrived(), "");
    EXPECT_TRUE(oRequest.Connected());
    // Another host: one bare user-left, then the socket closes.
    uint16_t port = 0;
    const int listener = Veltane::Test::TestSockets::Listen(2, &port);
    ASSERT_GE(listener, 0);
    oRequest.SetHost(String("127.0.0.1"), port);
    EXPECT_EQ(Arrived(), Frame('S', kOwnUser, 2, ""));
    EXPECT_FALSE(oRequest.Connected());
    // A failed connection that connects again is no longer failed.
    EXPECT_EQ(oRequest.Receive(), 1) << "connects on demand";
    EXPECT_TRUE(oRequest.Connected());
    oRequest.Disconnect();
    EXPECT_EQ(oRequest.ReceiveData(&oReceived), -1);
    EXPECT_TRUE(oRequest.HasFailed());
    EXPECT_EQ(oRequest.Reconnect(), 1);
    EXPECT_FALSE(oRequest.HasFailed());
    close(listener);
}

TEST_F(ZVBINConnection, AReconnectStartsItsStreamEmpty) {
    namespace TestSockets = Veltane::Test::TestSockets;
    uint16_t port = 0;
    int listener = TestSockets::Listen(2, &port);
    ASSERT_GE(listener, 0);
    oRequest.SetHost(String("127.0.0.1"), port);
    // The old socket stops after the start of a frame whose stated length would take in the next bytes.
    ASSERT_EQ(oRequest.Connect(), 1);
    int old = accept(listener, nullptr, nullptr);
    const std::string start = Frame('S', 3, 0x100, std::string(40, 'p')).substr(0, 9);
    ASSERT_TRUE(TestSockets::SendAll(old, start.data(), start.size()));
    ASSERT_TRUE(TestSockets::WaitReadable(oRequest.GetSocket(), 60000));
    EXPECT_EQ(oRequest.Receive(), 1);
    EXPECT_EQ(oRequest.GetWorkingBuffer().GetSize(), start.size());
    // The new socket's first frame is read as it was sent.
    ASSERT_EQ(oRequest.Reconnect(), 1);
    int fresh = accept(listener, nullptr, nullptr);
    const std::string frame = Frame('S', 3, 0x200, "");
    ASSERT_TRUE(TestSockets::SendAll(fresh, frame.data(), frame.size()));
    ASSERT_TRUE(TestSockets::WaitReadable(oRequest.GetSocket(), 60000));
    EXPECT_EQ(oRequest.Receive(), 1);
    EXPECT_TRUE(oRequest.GetInputSystemMessages());
    EXPECT_EQ(BytesOf(oRequest.GetFrontSystemQueue()), frame);
    for (int* socket : {&old, &fresh, &listener}) TestSockets::Close(*socket);
}

TEST_F(ZVBINConnection, AClientClosedByItsOutgoingCapIsLiveAgainWhenPointedAtAHost) {
    // A client's own connection to a host that reads nothing passes the cap and is closed; the client's next
    // session must not find it dead for good.
    struct Cap {
        u32 iBefore = ZVBINRequest::GetMaxOutgoingSize();
        ~Cap() { ZVBINRequest::SetMaxOutgoingSize(iBefore); }
    } cap;
    ZVBINRequest::SetMaxOutgoingSize(64);
    const std::string bytes(65, 'q');
    oRequest.QueueMessage(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
    ASSERT_TRUE(oRequest.IsDead());
    ZVBINRequest::SetMaxOutgoingSize(cap.iBefore);
    uint16_t port = 0;
    const int listener = Veltane::Test::TestSockets::Listen(2, &port);
    ASSERT_GE(listener, 0);
    for (const bool sameHost : {true, false}) {
        SCOPED_TRACE(sameHost ? "same host" : "another host");
        if (sameHost) oRequest.SetHost(oRequest.GetHostName(), oRequest.GetHostPort());
        else oRequest.SetHost(String("127.0.0.1"), port);
        EXPECT_FALSE(oRequest.IsDead());
        // The closed socket may have stopped in the middle of a frame: the connection starts on a fresh one.
        EXPECT_FALSE(oRequest.Connected());
    }
    EXPECT_EQ(oRequest.Receive(), 1) << "connects on demand";
    EXPECT_TRUE(oRequest.Connected());
    close(listener);
}

TEST_F(ZVBINConnection, ALocalConnectionTakesWhatItSendsIntoItsOwnInput) {
    ZVBINRequest local;
    local.SetNetworkManager(&oNetwork);
    local.SetThreaded(false);
    local.SetUserID(kOwnUser);
    EXPECT_EQ(local.SendSystemMessage(MessageBuilder::kCommandPing), 1);
    EXPECT_EQ(local.Send(), 1);
    EXPECT_EQ(local.Receive(), 1);
    EXPECT_TRUE(local.GetInputSystemMessages());
    EXPECT_EQ(BytesOf(local.GetFrontSystemQueue()), Frame('S', kOwnUser, 0x100, ""));
    // A relayed scene message becomes a message for its user.
    local.RelayMessage(reinterpret_cast<const u8*>(Frame('B', 5, 3, Record(0x22, 3)).data()),
                       u32(Frame('B', 5, 3, Record(0x22, 3)).size()));
    EXPECT_TRUE(local.GetInputAIMessages());
    EXPECT_EQ(BytesOf(local.GetFrontAIQueue()), Record(0x11, kOwnUser));
}

}  // namespace
}  // namespace ClientCore
}  // namespace Veltane
