/*
 * Checks how a game manager carries messages between a host program, Lua, the network and the HUD.
 * Expected records are assembled byte by byte with small encoders and compared with what the
 * manager queues, hands to hooks or leaves in the outgoing buffer of the connection. The first
 * tests use a bare manager; the later ones share a fixture with a started engine and a listener
 * game whose printed lines show what was delivered. There a frame means the manager's work
 * followed by the game's flush, and the session state is written straight into the kernel's
 * network record.
 */
#include "ClientCore/Game/GameManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Support/Game/ListenerGame.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"
#include "tests/Support/Network/PeerFrames.h"

namespace GameManagerMessagesTest {

using namespace Veltane::ClientCore;
using Veltane::EngineCore::CommandBuffer;
using Veltane::EngineCore::Crc32;
using Veltane::EngineCore::HUDAction;
using Veltane::EngineCore::HUDTree;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::MessageManager;
using Veltane::EngineCore::u16;
using Veltane::EngineCore::u8;
using Veltane::Test::ListenerGame;

// Little-endian bytes of a record, written as the message manager writes them.
std::string Word(u32 value) { return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)}; }
// Keeps the two low bytes, low byte first, and drops the rest: 60000 is 0xEA60 and becomes 60 EA.
// A negative value goes through u16 first, so -300 is stored as 65236.
std::string Half(u32 value) { return std::string{char(value), char(value >> 8)}; }
// The length counts the closing NUL, so "a" becomes 02 00 00 00 61 00, and an empty text still has
// length 1.
std::string Text(const std::string& text) { return Word(u32(text.size() + 1)) + text + std::string(1, '\0'); }
// Copies the bits instead of converting the value: 2.5f is 0x40200000 and is stored as 00 00 20
// 40.
std::string Float(float value) {
    u32 bits;
    std::memcpy(&bits, &value, 4);
    return Word(bits);
}
// A record of a kind for a target, its model and its arguments (handler included) already encoded.
std::string Record(u8 kind, u32 target, const std::string& model, u8 count, const std::string& arguments) {
    // Apart from the model's letters and the arguments this takes 11 bytes: 1 for the kind, 4 for
    // the target, 4 for the text length, 1 for its NUL and 1 for the count. The size limits tested
    // below are computed from that 11.
    const std::string body = std::string(1, char(kind)) + Word(target) + Text(model) + std::string(1, char(count)) + arguments;
    // The length in front does not count its own two bytes, so a reader finds the next record at
    // length + 2.
    return Half(u32(body.size())) + body;
}
// Type byte 9 and then the text. The handler's name is encoded this way too, as the first
// argument: "onHit" takes 1 + 4 + 5 + 1 = 11 bytes.
std::string StringArgument(const std::string& text) { return "\x09" + Text(text); }

// The braces zero the whole argument before the kind and the value are set, here and in the two
// helpers below.
VyrClient_Argument Number(float value) {
    VyrClient_Argument argument{};
    argument.iKind = kVyrClientArgumentNumber;
    argument.oValue.fNumber = value;
    return argument;
}
// Stores the pointer and not the letters, so the text has to outlive the call that reads the
// argument.
VyrClient_Argument Chars(const char* text) {
    VyrClient_Argument argument{};
    argument.iKind = kVyrClientArgumentString;
    argument.oValue.pString = text;
    return argument;
}
// The kind can be replaced, so that a test can pass a kind the manager does not know, such as 7.
// The value is kept as given, which lets a test pass 5 as a boolean.
VyrClient_Argument Flag(uint32_t value, uint8_t kind = kVyrClientArgumentBoolean) {
    VyrClient_Argument argument{};
    argument.iKind = kind;
    argument.oValue.bBoolean = value;
    return argument;
}

// Takes the size from the buffer, so NUL bytes inside a record are kept and compared like the
// others.
std::string Bytes(const Veltane::EngineCore::Buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// What a hook received, slot by slot: "n:2.5", "s:text", "b:1" or "nil".
struct HookCalls {
    // One entry per call of the hook, in the order of the calls; a call without arguments adds an
    // empty entry.
    std::vector<std::vector<std::string>> aCalls;
    // Static so that it can be installed as a plain callback; the user pointer given at
    // installation must be a HookCalls that lives as long as the hook can be called. The texts are
    // copied here, so the checks made later do not depend on the slots.
    static void Receive(unsigned char count, const void* arguments, void* user) {
        const VyrClient_Argument* slots = static_cast<const VyrClient_Argument*>(arguments);
        std::vector<std::string> call;
        for (unsigned i = 0; i < count; ++i) {
            char text[64];
            switch (slots[i].iKind) {
                case kVyrClientArgumentNumber:
                    // %g keeps six significant digits: 2.5 prints as "2.5" and 4000000000 as
                    // "4e+09", the form the expected lists use.
                    std::snprintf(text, sizeof(text), "n:%g", slots[i].oValue.fNumber);
                    call.push_back(text);
                    break;
                case kVyrClientArgumentString:
                    call.push_back(std::string("s:") + slots[i].oValue.pString);
                    break;
                case kVyrClientArgumentBoolean:
                    call.push_back("b:" + std::to_string(slots[i].oValue.bBoolean));
                    break;
                default:
                    // A nil slot must also have lost its old value. A pointer left over from an
                    // earlier call gets a different text here and fails the comparison.
                    call.push_back(slots[i].oValue.pString ? "nil with a value" : "nil");
            }
        }
        static_cast<HookCalls*>(user)->aCalls.push_back(call);
    }
};

// ---------------------------------------------------------------------------
// Host messages

TEST(GameManagerMessages, AHostMessageIsOneRecordForTheLocalUser) {
    GameManager manager;
    manager.SetLocalUserID(3);
    const VyrClient_Argument arguments[] = {Number(2.5f), Chars("a"), Flag(5)};
    // The count given here is that of the arguments alone; the manager adds the handler in front
    // of them.
    ASSERT_TRUE(manager.AddAIMetaMessage("Model", "onHit", 3, arguments));
    // The count byte counts the handler: 4; the length counts every byte after it.
    const std::string expected =
        Record(0x11, 3, "Model", 4, StringArgument("onHit") + "\x08" + Float(2.5f) + "\x09" + Text("a") + "\x01\x01");
    // The boolean given as 5 is written as 1, and the target is the local user's ID, 3.
    EXPECT_EQ(Bytes(manager.GetHostMessageQueue()), expected);
    // Reads the length back from its two bytes: 16 for the body with "Model", 11 for the handler,
    // 5 for the number, 7 for the text "a" and 2 for the boolean make 41, in a record of 43 bytes.
    EXPECT_EQ(u32(u8(expected[0]) | u8(expected[1]) << 8), expected.size() - 2);
}

TEST(GameManagerMessages, AHostMessageThatCannotBeWrittenWholeIsRefused) {
    // Longer than the 65535 that a two-byte length can state, so the text alone rules the record
    // out.
    const std::string longText(70000, 'x');
    // 11 bytes of the record's own and 11 of the handler "onHit" as a string argument.
    const std::string longModel(65536 - 11 - 11, 'm');
    // Each case breaks one limit and names a part of the warning it must log. The case with 255
    // arguments fails on the count byte: with the handler it would have to hold 256.
    const struct {
        const char* name;
        const char* model;
        u8 count;
        std::vector<VyrClient_Argument> arguments;
        const char* warning;
    } cases[] = {
        {"kind 7", "Model", 2, {Number(1), Flag(1, 7)}, "argument 1 is of kind 7"},
        {"kind 0", "Model", 1, {Flag(1, 0)}, "argument 0 is of kind 0"},
        {"a 70 000-byte text", "Model", 1, {Chars(longText.c_str())}, "at most 65535"},
        {"a record one byte past the length field", longModel.c_str(), 0, {}, "a record of 65536 bytes, at most 65535"},
        {"255 arguments and the handler", "Model", 255, std::vector<VyrClient_Argument>(255, Number(1)), "at most 254"},
        {"a null model", nullptr, 0, {}, "is null"},
    };
    for (const auto& c : cases) {
        AIStackTest::LogLines log;
        // A new manager for each case, so that an empty queue afterwards speaks for this case
        // alone.
        GameManager manager;
        EXPECT_FALSE(manager.AddAIMetaMessage(c.model, "onHit", c.count, c.arguments.data())) << c.name;
        // A refusal must not leave the start of a record behind, since whatever reads the queue
        // would take the next bytes for the rest of it.
        EXPECT_EQ(manager.GetHostMessageQueue().GetSize(), 0u) << c.name << ": nothing is written";
        EXPECT_TRUE(AIStackTest::LogLines::Has(c.warning)) << c.name << "\n" << AIStackTest::LogLines::All();
    }
    // The longest record that fits is taken: 65535 bytes after the length field.
    GameManager manager;
    // 11 bytes of the record's own, 8 of the handler "on" as a string argument.
    const std::string model(65535 - 11 - 8, 'm');
    EXPECT_TRUE(manager.AddAIMetaMessage(model.c_str(), "on", 0, nullptr));
    // The 65535 bytes counted by the length field plus the two bytes of the field itself.
    EXPECT_EQ(manager.GetHostMessageQueue().GetSize(), 65537u);
    // A null text is the empty string.
    const VyrClient_Argument none = Chars(nullptr);
    EXPECT_TRUE(manager.AddAIMetaMessage("M", "on", 1, &none));
}

// ---------------------------------------------------------------------------
// Hooks

TEST(GameManagerMessages, HookKeysJoinTheModelAndTheHandler) {
    GameManager manager;
    HookCalls calls;
    // The key is the two names put together with nothing between them, so "A" with "BC" and "AB"
    // with "C" name the same hook. The second installation is refused because the key is taken,
    // and removing by the other pair frees it.
    EXPECT_TRUE(manager.InstallCurrentUserEventHook("A", "BC", HookCalls::Receive, &calls));
    EXPECT_FALSE(manager.InstallCurrentUserEventHook("AB", "C", HookCalls::Receive, &calls)) << "both are ABC";
    manager.RemoveCurrentUserEventHook("AB", "C");
    EXPECT_TRUE(manager.InstallCurrentUserEventHook("AB", "C", HookCalls::Receive, &calls));
    manager.RemoveCurrentUserEventHook("Z", "Z");  // nothing to remove

    // A message for the model A and the handler BC reaches the hook of ABC, whoever installed it.
    CommandBuffer queue;
    // The count of 2 stands for the handler and one boolean.
    const std::string record = Record(0x11, 0, "A", 2, StringArgument("BC") + "\x01\x01");
    queue.AddData(u32(record.size()), record.data());
    // The hook reads the record without taking it: the result is 0 and the read cursor stays at
    // the start.
    EXPECT_EQ(manager.SendAIMetaMessage(&queue), 0u);
    EXPECT_EQ(queue.GetReadCursor(), 0u) << "the game still delivers it";
    ASSERT_EQ(calls.aCalls.size(), 1u);
    EXPECT_EQ(calls.aCalls[0], std::vector<std::string>{"b:1"});
}

// Decoding stops at the first argument that cannot be read, and the hook is still called with
// those before it. Neither the count byte nor the bytes that follow the record in the queue may
// carry the decoder past the record's end.
TEST(GameManagerMessages, HooksReceiveTheArgumentsDecodedInsideTheRecord) {
    std::string seventy;
    // Type 3 is followed by one unsigned byte, so these are the numbers 0 to 69.
    for (int i = 0; i < 70; ++i) seventy += "\x03" + std::string(1, char(i));
    // One argument of each type from 1 to 10 and then a false boolean, 11 in all, which with the
    // handler gives the count of 12. The byte FD is read as -3 under type 2, while C8 is read as
    // 200 under type 3. The last zero byte is added as a string of its own, because a literal
    // would end there.
    const std::string every = std::string("\x01\x07") + "\x02\xFD" + "\x03\xC8" + "\x04" + Half(u16(-300)) + "\x05" +
                              Half(60000) + "\x06" + Word(u32(-70000)) + "\x07" + Word(4000000000u) + "\x08" +
                              Float(2.5f) + "\x09" + Text("hi") + "\x0A" + Word(3) + Word(9) + "\x01" +
                              std::string(1, '\0');
    const struct {
        const char* name;
        u8 count;
        std::string arguments;
        std::vector<std::string> expected;
        u32 cut;  // bytes the record's length leaves out of the queue's data
    } cases[] = {
        {"every type; an object is a nil", 12, every,
         {"b:1", "n:-3", "n:200", "n:-300", "n:60000", "n:-70000", "n:4e+09", "n:2.5", "s:hi", "nil", "b:0"}, 0},
        {"70 arguments reach the hook as 64", 71, seventy, std::vector<std::string>(64, "n:0"), 0},
        {"an unknown type ends the arguments", 4, "\x01\x01\x0B\x00\x01\x01", {"b:1"}, 0},
        {"type 0 ends them too", 3, std::string("\x01\x01\x00\x01", 4), {"b:1"}, 0},
        {"a count beyond the record", 9, "\x01\x01", {"b:1"}, 0},
        {"a text without its NUL", 3, "\x01\x01\x09" + Word(2) + "ab", {"b:1"}, 0},
        {"a text longer than the record", 2, "\x09" + Word(50) + "ab", {}, 0},
        {"a number the record cuts", 3, "\x01\x01\x08" + Float(1.0f), {"b:1"}, 3},
        {"no argument after the handler", 1, "", {}, 0},
    };
    for (const auto& c : cases) {
        GameManager manager;
        HookCalls calls;
        ASSERT_TRUE(manager.InstallCurrentUserEventHook("Model", "onHit", HookCalls::Receive, &calls));
        // A first call leaves a text in every slot: no later call may show it.
        CommandBuffer first;
        std::string texts;
        // 64 is the most arguments a hook receives, so this fills the last slot as well.
        for (int i = 0; i < 64; ++i) texts += StringArgument("stale");
        const std::string filler = Record(0x11, 0, "Model", 65, StringArgument("onHit") + texts);
        first.AddData(u32(filler.size()), filler.data());
        manager.SendAIMetaMessage(&first);

        std::string record = Record(0x11, 0, "Model", c.count, StringArgument("onHit") + c.arguments);
        // The stated length leaves out the last bytes although they are in the queue. With a cut
        // of 3 the number after the boolean keeps one of its four value bytes, so the hook gets
        // the boolean alone.
        const u32 stated = u32(record.size()) - 2 - c.cut;
        record[0] = char(stated);
        record[1] = char(stated >> 8);
        CommandBuffer queue;
        queue.AddData(u32(record.size()), record.data());
        manager.SendAIMetaMessage(&queue);
        // The filler's call and this one: a record whose arguments cannot be read still reaches
        // the hook, with an empty list if need be.
        ASSERT_EQ(calls.aCalls.size(), 2u) << c.name;
        std::vector<std::string> numbers = calls.aCalls[1];
        // The 70 numbers all differ, so they are levelled to "n:0" and the comparison checks that
        // 64 numbers arrive. A slot of another kind is left as it is and fails.
        if (c.count == 71) for (std::string& slot : numbers) slot = slot.rfind("n:", 0) == 0 ? "n:0" : slot;
        EXPECT_EQ(numbers, c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Routing, HUD calls and Lua commands in a started engine

class GameManagerMessagesThreads : public ::testing::Test {
protected:
    // The order matters: the engine starts the kernel, the listener's game needs the kernel, and
    // the manager knows the local user before it is given the game. The lines printed while the
    // scene is entered are thrown away, so a test sees its own.
    void SetUp() override {
        ASSERT_TRUE(oEngine.Init());
        // Made once the kernel runs: the game's Lua state opens the kernel's script packages.
        pListener.reset(new ListenerGame);
        Manager()->SetLocalUserID(kLocalUser);
        Manager()->InitGame(pListener->pGame, String());
        ASSERT_TRUE(pListener->Enter());
        ListenerGame::TakeLines();
    }
    // Puts back the session state the tests wrote into the kernel's record. The manager lets go of
    // the game before the listener is destroyed, and both happen while the engine is still alive.
    void TearDown() override {
        Network()->iCurrentSessionStatus = 0;
        Network()->iCurrentServer = 0;
        Network()->oServers.RemoveAll(true);
        Manager()->InitGame(nullptr, String());
        pListener.reset();
    }
    GameManager* Manager() { return oEngine.GetGameManager(); }
    // Points at the kernel's own record. Tests change the session status and the servers through
    // it instead of joining a session.
    Kernel::NetworkInfosRecord* Network() { return Kernel::GetInstance()->GetNetworkInfos(); }
    // The frames the engine queued to send (its socket thread does not run: no host is set).
    std::vector<std::string> SentFrames() {
        const ZVBINRequest* request = oEngine.GetNetworkManager()->GetZVBINConnectionManager()->GetBufferRequest();
        std::vector<std::string> frames;
        const std::string bytes = Bytes(request->GetOutgoingMessages());
        // A frame has a header of 17 bytes: the type is at 4, the length of the data at 5, the
        // sender at 9 and the target at 13. With 30 bytes of data a frame takes 47, so the next
        // one starts 47 further on. Reading does not empty the buffer.
        for (size_t at = 0; at + 17 <= bytes.size();) {
            const u32 length = Veltane::Test::ReadPeerWord(bytes, at + 5);
            frames.push_back(bytes.substr(at, 17 + length));
            at += 17 + length;
        }
        return frames;
    }
    // One frame of the client: the game manager's work, then the game's delivery.
    void Frame() {
        Manager()->RunOneFrame();
        pListener->Flush();
    }
    // Looked up at each call, since the tree belongs to the game's current player.
    HUDTree* Tree() { return pListener->pGame->GetCurrentPlayer()->GetHUDTree(); }

    // Differs from 0 and from the 9 used as another user, so the sender and the target of a frame
    // cannot be confused.
    static constexpr u32 kLocalUser = 3;
    // Members are built in this order and destroyed in reverse, so the folders are there before
    // the engine is constructed and outlast it.
    EngineTest::PlayerFolders oFolders;
    ClientEngine oEngine;
    std::unique_ptr<ListenerGame> pListener;
};

TEST_F(GameManagerMessagesThreads, HostMessagesReachTheAIInOrderThroughTheHooks) {
    HookCalls calls;
    ASSERT_TRUE(Manager()->InstallCurrentUserEventHook("Listener", "onPing", HookCalls::Receive, &calls));
    // The queue the host fills waits for the next frame, while the other is handed over: one frame late, in order.
    std::vector<std::string> perFrame;
    // Five frames for three messages: the one added before frame 1 comes out in frame 2, and the
    // third in frame 4. The empty fifth frame shows that nothing is delivered twice.
    for (int i = 1; i <= 5; ++i) {
        const VyrClient_Argument argument = Number(float(i));
        if (i <= 3) {
            ASSERT_TRUE(Manager()->AddAIMetaMessage("Listener", "onPing", 1, &argument));
        }
        Frame();
        std::string lines;
        for (const std::string& line : ListenerGame::TakeLines()) lines += line;
        perFrame.push_back(lines);
    }
    EXPECT_EQ(perFrame, (std::vector<std::string>{"", "1", "2", "3", ""}));
    // The hook saw the same three messages in the same order as the game.
    EXPECT_EQ(calls.aCalls, (std::vector<std::vector<std::string>>{{"n:1"}, {"n:2"}, {"n:3"}}));

    // Hooks outlive the game: a restarted game's messages meet them too.
    Manager()->InitGame(nullptr, String());
    // The refusal proves that the hook is still installed while no game is attached.
    EXPECT_FALSE(Manager()->InstallCurrentUserEventHook("Listener", "onPing", HookCalls::Receive, &calls));
    Manager()->InitGame(pListener->pGame, String());
    ASSERT_TRUE(pListener->Enter());
    const VyrClient_Argument text = Chars("again");
    Manager()->AddAIMetaMessage("Listener", "onPing", 1, &text);
    // Two frames are needed because a host message is handed over in one frame and delivered in
    // the next.
    Frame();
    Frame();
    EXPECT_EQ(ListenerGame::TakeLines(), std::vector<std::string>{"'again'"});
    EXPECT_EQ(calls.aCalls.back(), std::vector<std::string>{"s:again"});
}

TEST_F(GameManagerMessagesThreads, OnlyAJoinedSessionSendsMessagesForOthers) {
    HookCalls calls;
    Manager()->InstallCurrentUserEventHook("Listener", "onPing", HookCalls::Receive, &calls);
    // A scene is addressed by the CRC-32 of its name; the broadcast frame below must carry this
    // value.
    const u32 hall = Crc32::Compute(ListenerGame::kScene);
    const std::string lua = "user.sendEvent(application.getCurrentUser(), 'Listener', 'onPing', 'mine')\n"
                            "scene.sendEventToAllUsers(application.getCurrentUserScene(), 'Listener', 'onPing', 'all')";
    MessageManager* messages = pListener->pGame->pMessageManager;
    AIStackTest::LogLines log;
    // Every status tried here other than 2 must keep messages off the network.
    for (u32 status : {0u, 1u, 3u}) {
        Network()->iCurrentSessionStatus = status;
        // Arguments are pushed before the send that uses them, the handler's name first.
        messages->PushMessageArgument("onPing");
        messages->PushMessageArgument("far");
        ASSERT_TRUE(messages->SendAIMessageToUser(9, "Listener", MessageManager::kMessagePlayerEvent));
        ASSERT_TRUE(pListener->Run(lua)) << AIStackTest::LogLines::All();
        pListener->Flush();
        EXPECT_TRUE(SentFrames().empty()) << "status " << status;
        // Every message met the hooks (the scene's own is no user message) and the game.
        EXPECT_EQ(calls.aCalls, (std::vector<std::vector<std::string>>{{"s:far"}, {"s:mine"}})) << status;
        // The message for user 9 met the hook but adds no line here; the two sent from Lua do.
        EXPECT_EQ(ListenerGame::TakeLines(), (std::vector<std::string>{"'mine'", "'all'"})) << status;
        // Each status is compared with the full list of calls, so the list must start empty.
        calls.aCalls.clear();
    }

    // Joined: a message for another user leaves as "M" and is taken; a scene message leaves as "B" and is
    // delivered here too; neither meets the hooks, the local user's own message does.
    Network()->iCurrentSessionStatus = 2;
    messages->PushMessageArgument("onPing");
    messages->PushMessageArgument("far");
    messages->SendAIMessageToUser(9, "Listener", MessageManager::kMessagePlayerEvent);
    ASSERT_TRUE(pListener->Run(lua));
    pListener->Flush();
    // Three messages were sent but two frames leave: the local user's own message stays here.
    const std::vector<std::string> frames = SentFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].substr(4, 1), "M");
    // The sender's ID is at 9 and the receiver's at 13.
    EXPECT_EQ(Veltane::Test::ReadPeerWord(frames[0], 9), kLocalUser);
    EXPECT_EQ(Veltane::Test::ReadPeerWord(frames[0], 13), 9u);
    // The data of the frame is the whole record with its length field, just as it would lie in a
    // queue.
    EXPECT_EQ(frames[0].substr(17), Record(0x11, 9, "Listener", 2, StringArgument("onPing") + StringArgument("far")));
    EXPECT_EQ(frames[1].substr(4, 1), "B");
    // A broadcast carries the scene's ID where a user frame carries the receiver.
    EXPECT_EQ(Veltane::Test::ReadPeerWord(frames[1], 13), hall);
    EXPECT_EQ(calls.aCalls, (std::vector<std::vector<std::string>>{{"s:mine"}}));
    EXPECT_EQ(ListenerGame::TakeLines(), (std::vector<std::string>{"'mine'", "'all'"}));
}

TEST_F(GameManagerMessagesThreads, AServerEventLeavesAsOneUserFrameForTheServerKey) {
    // The same CRC-32 is the key in the server table, the current server and the target expected
    // in the frame.
    const u32 key = Crc32::Compute("peer");
    Kernel::ServerInfos server;
    server.oName = "peer";
    Network()->oServers.Add(key, server);
    Network()->iCurrentServer = key;
    Network()->iCurrentSessionStatus = 2;
    ASSERT_TRUE(pListener->Run("server.sendEvent(network.getCurrentServer(), 'Listener', 'onPing', 1)"));
    pListener->Flush();
    const std::vector<std::string> frames = SentFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].substr(4, 1), "M");
    // The server's key takes the place of the user ID, so an event for a server has the same form
    // as one for a user.
    EXPECT_EQ(Veltane::Test::ReadPeerWord(frames[0], 13), key);
    // Nothing is delivered in the local game.
    EXPECT_TRUE(ListenerGame::TakeLines().empty());
}

TEST_F(GameManagerMessagesThreads, HUDCallArgumentsBecomeTypedActionArguments) {
    HUDAction* action = Tree()->CreateAction("show");
    ASSERT_NE(action, nullptr);
    const float twelve = 12.0f;
    // The text decides the type: true and false become booleans, a text that is a number as a
    // whole becomes a float, and the rest stays a string. Quotes force a string and are removed,
    // so "12" in quotes is stored as three bytes, the two digits and the NUL. A lone quote gives
    // the empty string.
    const struct {
        const char* text;
        u8 kind;
        std::string value;
    } cases[] = {
        {"", HUDAction::kArgumentTypeString, std::string(1, '\0')},
        {"true", HUDAction::kArgumentTypeBoolean, std::string(1, '\1')},
        {"false", HUDAction::kArgumentTypeBoolean, std::string(1, '\0')},
        {"12", HUDAction::kArgumentTypeNumber, std::string(reinterpret_cast<const char*>(&twelve), 4)},
        {"-1.5e2x", HUDAction::kArgumentTypeString, std::string("-1.5e2x", 8)},
        {"\"hello\"", HUDAction::kArgumentTypeString, std::string("hello", 6)},
        {"\"12\"", HUDAction::kArgumentTypeString, std::string("12", 3)},
        {"\"true\"", HUDAction::kArgumentTypeString, std::string("true", 5)},
        {"\"", HUDAction::kArgumentTypeString, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        const char* arguments[] = {c.text};
        // The call is only queued here; the action starts in the frame that follows.
        ASSERT_TRUE(Manager()->CallHUDAction("show", 1, arguments));
        Manager()->RunOneFrame();
        EXPECT_TRUE(action->IsRunning()) << c.text;
        ASSERT_EQ(action->iCallArgumentCount, 1u) << c.text;
        EXPECT_EQ(action->aCallArguments[0].iType, c.kind) << c.text;
        EXPECT_EQ(Bytes(action->aCallArguments[0].oValue), c.value) << c.text;
        // Without this the next case would find the action running and would stay in the queue.
        Tree()->StopAction(action, false);
    }

    // In a Lua command the quotes stay: the quoted 12 is a text of four characters.
    ASSERT_TRUE(Manager()->AddLuaCommand(String("show"), 1, String("\"12\"")));
    Manager()->RunOneFrame();
    EXPECT_EQ(action->aCallArguments[0].iType, HUDAction::kArgumentTypeString);
    EXPECT_EQ(Bytes(action->aCallArguments[0].oValue), std::string("\"12\"", 5));
    Tree()->StopAction(action, false);

    // A count of 6 keeps 6 and stores 4; the action gets 4.
    const char* six[] = {"1", "2", "3", "4", "5", "6"};
    ASSERT_TRUE(Manager()->CallHUDAction("show", 6, six));
    ASSERT_EQ(Manager()->GetHUDCalls().GetCount(), 1u);
    // The count is stored as given while the texts end at the fourth, so code that walks the texts
    // must not trust the count beyond 4.
    EXPECT_EQ(Manager()->GetHUDCalls()[0].iArgumentCount, 6u);
    EXPECT_STREQ(Manager()->GetHUDCalls()[0].aArguments[3].CStr(), "4");
    AIStackTest::LogLines log;
    Manager()->RunOneFrame();
    EXPECT_EQ(action->iCallArgumentCount, 4u);
    EXPECT_TRUE(AIStackTest::LogLines::Has("M Lua call : show : 1, 2, 3, 4 ")) << AIStackTest::LogLines::All();
    Tree()->StopAction(action, false);

    // A call without an action name is refused at once and never enters the queue.
    EXPECT_FALSE(Manager()->CallHUDAction("", 0, nullptr));
    EXPECT_FALSE(Manager()->CallHUDAction(nullptr, 0, nullptr));
    EXPECT_FALSE(Manager()->AddLuaCommand(String(), 0, String()));
}

TEST_F(GameManagerMessagesThreads, LuaCommandsSplitTheirArgumentsAtCommas) {
    HUDAction* action = Tree()->CreateAction("show");
    AIStackTest::LogLines log;
    ASSERT_TRUE(Manager()->AddLuaCommand(String("show"), 2, String("1,true")));
    ASSERT_TRUE(Manager()->AddLuaCommand(String("show"), 5, String("1,2,3,4,5")));
    ASSERT_TRUE(Manager()->AddLuaCommand(String("nope"), 0, String()));
    // All three commands are used up in one frame. The one with five arguments is dropped with a
    // warning, so the action keeps the two arguments of the first, and the unknown name does not
    // block the queue.
    Manager()->RunOneFrame();
    ASSERT_EQ(action->iCallArgumentCount, 2u);
    EXPECT_EQ(action->aCallArguments[0].iType, HUDAction::kArgumentTypeNumber);
    float one = 0;
    // The number is stored as the four bytes of a float, so it is copied out instead of being read
    // through a cast pointer.
    std::memcpy(&one, action->aCallArguments[0].oValue.GetData(), 4);
    EXPECT_EQ(one, 1.0f);
    EXPECT_EQ(action->aCallArguments[1].iType, HUDAction::kArgumentTypeBoolean);
    EXPECT_EQ(Bytes(action->aCallArguments[1].oValue), std::string(1, '\1'));
    EXPECT_TRUE(AIStackTest::LogLines::Has("M Lua call : show(1, true) ")) << AIStackTest::LogLines::All();
    EXPECT_TRUE(AIStackTest::LogLines::Has("W too much LUA arguments (max = 4)"));
    EXPECT_TRUE(AIStackTest::LogLines::Has("W No Action found named nope"));
    EXPECT_EQ(Manager()->GetLuaCommands().GetCount(), 0u);

    // Fewer texts than the count: the last text ends the arguments.
    Tree()->StopAction(action, false);
    Manager()->AddLuaCommand(String("show"), 3, String("x"));
    Manager()->RunOneFrame();
    // The text "x" holds no comma and yields one argument, although the count says 3.
    EXPECT_EQ(action->iCallArgumentCount, 1u);
    EXPECT_TRUE(AIStackTest::LogLines::Has("M Lua call : show(x) "));

    // Four arguments are the most a command carries.
    Tree()->StopAction(action, false);
    Manager()->AddLuaCommand(String("show"), 4, String("a,,2,false"));
    Manager()->RunOneFrame();
    // Two commas in a row enclose an empty text, which counts as an argument: "a", "", "2" and
    // "false".
    ASSERT_EQ(action->iCallArgumentCount, 4u);
    EXPECT_EQ(action->aCallArguments[1].iType, HUDAction::kArgumentTypeString) << "an empty text";
    EXPECT_EQ(Bytes(action->aCallArguments[1].oValue), std::string(1, '\0'));
    EXPECT_TRUE(AIStackTest::LogLines::Has("M Lua call : show(a, , 2, false) "));
}

TEST_F(GameManagerMessagesThreads, ARunningActionHoldsTheQueueUntilItStops) {
    HUDAction* show = Tree()->CreateAction("show");
    HUDAction* other = Tree()->CreateAction("other");
    const char* first[] = {"1"};
    const char* second[] = {"2"};
    // Three calls are waiting before the first frame: show with 1, show with 2, and other.
    Manager()->CallHUDAction("show", 1, first);
    Manager()->CallHUDAction("show", 1, second);
    Manager()->CallHUDAction("other", 0, nullptr);
    AIStackTest::LogLines log;
    // The first frame starts show with 1, finds the second call blocked and leaves two calls
    // waiting. The second frame meets the same block again, which is why there is one warning per
    // frame.
    for (int frame = 0; frame < 2; ++frame) {
        Manager()->RunOneFrame();
        EXPECT_EQ(Manager()->GetHUDCalls().GetCount(), 2u) << frame;
        EXPECT_FALSE(other->IsRunning()) << "waits behind the running action";
    }
    EXPECT_EQ(AIStackTest::LogLines::Count("W Action show already running"), 2);
    Tree()->StopAction(show, false);
    // The queue resumes within one frame and in order.
    Manager()->RunOneFrame();
    // Stopping the action lets both remaining calls go in one frame, as they are for different
    // actions.
    EXPECT_EQ(Manager()->GetHUDCalls().GetCount(), 0u);
    EXPECT_TRUE(show->IsRunning());
    EXPECT_TRUE(other->IsRunning());
    const float two = 2.0f;
    // The running action holds the argument of the second call, so that call was kept while it
    // waited and not lost.
    EXPECT_EQ(Bytes(show->aCallArguments[0].oValue), std::string(reinterpret_cast<const char*>(&two), 4));

    // Detaching the game empties both queues; nothing runs without a game.
    Manager()->CallHUDAction("show", 0, nullptr);
    Manager()->AddLuaCommand(String("show"), 0, String());
    // The queued call and the queued command are dropped here, without a frame being run.
    Manager()->InitGame(nullptr, String());
    EXPECT_EQ(Manager()->GetHUDCalls().GetCount(), 0u);
    EXPECT_EQ(Manager()->GetLuaCommands().GetCount(), 0u);
}

}  // namespace GameManagerMessagesTest
