/*
 * Checks how a game manager attaches games, keeps the session's users, loads player environments
 * from XML and sends captured speech. The fixture starts an engine and creates bare games in code;
 * attaching one gives it its ID, its saves folder and its callbacks, and turns the remote users
 * already recorded into players. What the manager sends is read from the outgoing buffers of the
 * connection, which are not emptied between checks, so the counts grow through a test. The XML
 * tests also call the message builder directly.
 */
#include "ClientCore/Game/GameManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameUser.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "tests/Support/Network/PeerFrames.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/CaptureTestSupport.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::AIVariable;
using Veltane::EngineCore::Game;
using Veltane::EngineCore::GamePlayer;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::XMLNode;
using Veltane::EngineCore::XMLObject;
using Veltane::Test::PeerBytes;
using Veltane::Test::ReadPeerWord;

namespace {

// A started client engine (its kernel gives games what they need to run) and games made in code, attached to
// its game manager by the tests.
class GameManagerThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(oEngine.Init()); }
    // The manager gives up its game first; then the games are released, so it never holds one that
    // is already gone.
    void TearDown() override {
        Manager()->InitGame(nullptr, String());
        for (Game* game : aGames) game->Release();
    }
    GameManager* Manager() { return oEngine.GetGameManager(); }
    // The fixture keeps the reference from new and releases it in TearDown, so tests must not
    // release the game. Name and identifier are set before the game is attached, because the game
    // ID is worked out then.
    Game* NewGame(const char* name, u32 identifier) {
        Game* game = new Game;
        game->oName = name;
        game->iGameIdentifier = identifier;
        aGames.push_back(game);
        return game;
    }
    // The table returns a pointer to its slot, or null for an unknown ID; the check turns a
    // missing player into a null result.
    GamePlayer* Player(Game* game, u32 id) {
        GamePlayer** player = game->oPlayers.Get(id);
        return player ? *player : nullptr;
    }
    // The codes of all commands still in the outgoing buffer, from the start of the test and
    // oldest first. A check for a single new command therefore compares the whole list or its
    // size.
    std::vector<u32> SentCommands() {
        const auto* request = oEngine.GetNetworkManager()->GetZVBINConnectionManager()->GetBufferRequest();
        std::vector<u32> codes;
        for (const auto& command : Veltane::Test::PeerCommands(Veltane::Test::PeerBytes(request->GetOutgoingMessages())))
            codes.push_back(command.first);
        return codes;
    }

    // Declared before the engine, so the folders exist when it is constructed and are removed
    // after it is destroyed.
    PlayerFolders oFolders;
    ClientEngine oEngine;
    std::vector<Game*> aGames;
};

TEST_F(GameManagerThreads, GameIdentityAndSavesFolder) {
    const std::string saves = std::string(SystemInfo::GetWorkDirectory().CStr()) + ".saves";
    // The folder is named after the game ID in eight lower-case hexadecimal digits: 0x00C0FFEE
    // gives 00c0ffee. Without a pack URI the game has an ID but uses the saves folder itself.
    const struct {
        const char* name;
        u32 identifier;
        const char* packURI;
        u32 gameID;
        std::string folder;
    } cases[] = {
        // The CRC-32 of no bytes is 0: an unnamed game without identifier still gets one.
        {"", 0, "file:///packs/a.zvk", 0x0000203C, saves + "/0000203c"},
        {"", 0, "", 0x0000203C, saves},
        {"Demo", 0x00C0FFEE, "http://host/demo.zvk", 0x00C0FFEE, saves + "/00c0ffee"},
    };
    for (const auto& c : cases) {
        Game* game = NewGame(c.name, c.identifier);
        // Each game replaces the one attached in the round before, without a detach in between.
        Manager()->InitGame(game, String(c.packURI));
        EXPECT_EQ(Manager()->GetGameID(), c.gameID) << c.name << " " << c.packURI;
        EXPECT_EQ(std::string(Manager()->GetSavesFolder().CStr()), c.folder) << c.packURI;
        EXPECT_EQ(Manager()->GetCurrentSavesFolder(), Manager()->GetSavesFolder());
        EXPECT_EQ(Manager()->GetPackKey(), SystemInfo::ComputeKeyFileName(String(c.packURI)));
        EXPECT_TRUE(game->IsRunning()) << "attaching starts the game";
        // Attaching also fills the game's callbacks, with the manager as their user data, so the
        // game can call back into it.
        EXPECT_EQ(game->oPlayerEnvironmentLoadCallback.pFunction, &GameManager::GamePlayerEnvironmentLoad);
        EXPECT_EQ(game->oPlayerSceneChangedCallback.pUserData, Manager());
    }
    Manager()->InitGame(nullptr, String());
    EXPECT_EQ(Manager()->GetGameID(), 0u);
    EXPECT_EQ(Manager()->GetGame(), nullptr);
}

TEST_F(GameManagerThreads, RemoteUsersBecomePlayersOfTheAttachedGame) {
    GameManager* manager = Manager();
    manager->SetLocalUserID(3);
    EXPECT_EQ(manager->GetNextUserID(), 8u);
    // Announced before any game: records without players.
    manager->AddNewGameUser(3, 0);
    manager->AddNewGameUser(9, 12);
    // Added after 9 on purpose, to show that the table sorts by ID and does not keep the order of
    // arrival.
    manager->AddNewGameUser(8, 11);
    ASSERT_EQ(manager->GetGameUsers().GetCount(), 3u);
    EXPECT_EQ(manager->GetGameUsers().GetKeyAt(1), 8u) << "kept in the order of their IDs";
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(manager->GetGameUsers().GetValueAt(i)->pPlayer, nullptr);

    Game* game = NewGame("Session", 1);
    manager->InitGame(game, String("file:///session.zvk"));
    // Attaching creates a player for each remote user recorded before. The scenes given above were
    // 11 for user 8 and 12 for user 9, hence the ID plus 3.
    for (u32 id : {8u, 9u}) {
        GamePlayer* player = Player(game, id);
        ASSERT_NE(player, nullptr) << id;
        EXPECT_FALSE(player->IsLocal()) << id;
        EXPECT_EQ(player->GetCurrentSceneID(), id + 3) << id;
        // The record points to the very player the game holds, so the two must be removed
        // together.
        EXPECT_EQ((*manager->GetGameUsers().Get(id))->pPlayer, player) << id;
    }
    EXPECT_EQ((*manager->GetGameUsers().Get(3))->pPlayer, nullptr) << "the default player stands for the local user";
    // The game's default player is filed under the local user's ID; no second player is made for
    // it.
    EXPECT_EQ(Player(game, 3), game->GetCurrentPlayer());

    // A known user only changes scene; a new remote user gets its player at once.
    manager->AddNewGameUser(8, 20);
    // Still 3, because user 8 was updated in place.
    EXPECT_EQ(manager->GetGameUsers().GetCount(), 3u);
    EXPECT_EQ(Player(game, 8)->GetCurrentSceneID(), 20u);
    manager->AddNewGameUser(10, 4);
    ASSERT_NE(Player(game, 10), nullptr);

    // Departed users go at the next frame; a remote user leaves with its player and without a command.
    (*manager->GetGameUsers().Get(10))->bDeparted = 1;
    manager->RunOneFrame();
    EXPECT_EQ(manager->GetGameUsers().Get(10), nullptr);
    EXPECT_EQ(Player(game, 10), nullptr);
    // Unlike the departure mark, this acts at once, without a frame.
    manager->RemoveGameUser(8);
    EXPECT_EQ(Player(game, 8), nullptr);
    // Neither of the two departures was announced, as both users are remote.
    EXPECT_EQ(SentCommands(), std::vector<u32>{});
    // Users 3 and 9 remain, which makes the 2 expected here.
    manager->RemoveGameUser(77);
    EXPECT_EQ(manager->GetGameUsers().GetCount(), 2u) << "an unknown user changes nothing";

    // The local user's departure is announced to the session.
    manager->RemoveGameUser(3);
    // A client's user-left is followed by its session-info.
    EXPECT_EQ(SentCommands(), (std::vector<u32>{GameManager::kSystemCommandUserLeft, 4}));
    // Only the user's record goes; the game keeps its current player.
    EXPECT_NE(game->GetCurrentPlayer(), nullptr);

    // Given a value other than 0, so that the check after the reset shows it was cleared.
    manager->SetEnvironmentMethod(1);
    manager->Reset(true);
    EXPECT_EQ(manager->GetGameUsers().GetCount(), 0u);
    EXPECT_EQ(Player(game, 9), nullptr);
    EXPECT_EQ(manager->GetLocalUserID(), 0u);
    EXPECT_EQ(manager->GetEnvironmentMethod(), 0u);
    EXPECT_EQ(manager->GetNextUserID(), 8u) << "kept until the local user is set again";
}

// Parses a document and returns its root element (the object keeps the tree).
const XMLNode* Parse(XMLObject& xml, const char* text) {
    // This records a failure without stopping, because the fatal form of the check cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(xml.CreateFromString(text)) << text;
    return xml.GetDocument()->RootElement();
}

// Turns a value into one line of text that can be compared. Strings get quotes, so the text 1 and
// the number 1 differ, and tables are described item by item through recursion, as in
// [1.000000,nil,2.000000].
std::string Describe(const AIVariable& value) {
    switch (value.GetType()) {
        case AIVariable::kTypeNumber: return std::to_string(value.GetNumberValue());
        case AIVariable::kTypeString: return std::string("'") + value.GetStringValue().CStr() + "'";
        case AIVariable::kTypeBoolean: return value.GetBooleanValue() ? "true" : "false";
        case AIVariable::kTypeTable: {
            std::string items = "[";
            const AIVariable::Table* table = value.GetTableValue();
            for (u32 i = 0; i < table->GetCount(); ++i) items += (i ? "," : "") + Describe((*table)[i]);
            return items + "]";
        }
        default: return "nil";
    }
}

TEST(MessageBuilder, VariableElementsReadByTheirTypeAndName) {
    // A type is given as a digit or as a word in capitals; the lower-case "number" is not
    // recognised. For a boolean, "true" and "1" count as true and "yes" as false. Inside a table
    // an item of an unknown type keeps its place as nil, so the items after it do not move.
    const struct {
        const char* xml;
        const char* name;
        std::string value;
    } cases[] = {
        {"<V t=\"1\" n=\"lives\">3.5</V>", "lives", std::to_string(3.5f)},
        {"<Var type=\"NUMBER\" name=\"n\">-2e1</Var>", "n", std::to_string(-20.0f)},
        {"<V t=\"2\" n=\"who\">Bob</V>", "who", "'Bob'"},
        {"<Var type=\"STRING\" name=\"empty\"></Var>", "empty", "''"},
        {"<V t=\"3\" n=\"f\">true</V>", "f", "true"},
        {"<Var type=\"BOOLEAN\" name=\"f\">1</Var>", "f", "true"},
        {"<Var type=\"BOOLEAN\" name=\"f\">yes</Var>", "f", "false"},
        {"<V t=\"4\" n=\"list\"><V t=\"1\">1.000000</V><V t=\"7\"/><V t=\"1\">2</V></V>", "list",
         "[" + std::to_string(1.0f) + ",nil," + std::to_string(2.0f) + "]"},
        {"<V t=\"4\" n=\"none\"/>", "none", "[]"},
        // "t" and "n" win over their long forms.
        {"<V t=\"2\" type=\"1\" n=\"short\" name=\"long\">x</V>", "short", "'x'"},
        // Types that set nothing still give the name.
        {"<V t=\"7\" n=\"doc\">x</V>", "doc", "nil"},
        {"<V t=\"\" n=\"blank\">1</V>", "blank", "nil"},
        {"<V n=\"untyped\">1</V>", "untyped", "nil"},
        {"<V t=\"number\" n=\"lower\">1</V>", "lower", "nil"},
        // Another element sets nothing and has no name.
        {"<X t=\"1\" n=\"other\">1</X>", "", "nil"},
    };
    for (const auto& c : cases) {
        XMLObject xml;
        // Starts as nil for each case, so a type that sets nothing shows up as "nil".
        AIVariable value;
        const String name = MessageBuilder::XMLToAiVariableValue(&value, Parse(xml, c.xml));
        EXPECT_STREQ(name.CStr(), c.name) << c.xml;
        EXPECT_EQ(Describe(value), c.value) << c.xml;
    }
    AIVariable value;
    // Without an element to read or a value to fill, the result is an empty name.
    EXPECT_TRUE(MessageBuilder::XMLToAiVariableValue(&value, nullptr).IsEmpty());
    XMLObject xml;
    EXPECT_TRUE(MessageBuilder::XMLToAiVariableValue(nullptr, Parse(xml, "<V t=\"1\" n=\"a\">1</V>")).IsEmpty());
}

TEST_F(GameManagerThreads, EnvironmentElementsReachThePlayerTheyName) {
    Game* game = NewGame("Env", 1);
    Manager()->InitGame(game, String());
    // No local user was set in this test, so the default player is found under ID 0.
    GamePlayer* user = Player(game, 0);
    ASSERT_NE(user, nullptr);
    AIVariable kept;
    kept.SetNumberValue(5.0f);
    // Status 2 and a number are put in place first, to show that loading replaces the value, its
    // type and its status.
    user->SetEnvironmentVariable(String("kept"), kept)->SetStatus(2);

    XMLObject xml;
    // The empty "i" does not count as an ID, so the user is taken from "userId". The element also
    // names the environment, which becomes save1.
    EXPECT_TRUE(MessageBuilder::GamePlayerEnvironmentLoad(
        Parse(xml, "<VE i=\"\" userId=\"0\" name=\"save1\"><V t=\"2\" n=\"who\">Bob</V><V t=\"7\" n=\"doc\"/>"
                   "<Var type=\"BOOLEAN\" name=\"kept\">true</Var></VE>"),
        game));
    EXPECT_STREQ(user->GetEnvironmentName().CStr(), "save1");
    // A reference to the player's own table, so the later checks see each load without fetching it
    // again.
    const auto& variables = user->GetEnvironmentVariables();
    // The two are "who" and "kept"; "doc" had type 7 and was not stored.
    EXPECT_EQ(variables.GetCount(), 2u) << "a variable of no readable type is left out";
    EXPECT_STREQ(variables.Get(String("who"))->GetStringValue().CStr(), "Bob");
    EXPECT_TRUE(variables.Get(String("kept"))->GetBooleanValue());
    EXPECT_EQ(variables.Get(String("kept"))->GetStatus(), 0) << "ready once read";

    // No variable at all: the environment exists, empty.
    EXPECT_TRUE(MessageBuilder::GamePlayerEnvironmentLoad(Parse(xml, "<VE i=\"0\" n=\"Startup\"/>"), game));
    ASSERT_NE(variables.Get(String("__Dummy__")), nullptr);
    // An environment without variables gets this nil entry, which marks it as loaded.
    EXPECT_EQ(variables.Get(String("__Dummy__"))->GetType(), AIVariable::kTypeNil);
    // The third is the marker: loading adds to the table and leaves the variables of the earlier
    // load in place.
    EXPECT_EQ(variables.GetCount(), 3u);

    // An ID without a player, no ID at all, and an empty ID with no long form to fall back on.
    // Each is refused before anything is stored.
    for (const char* refused : {"<VE i=\"42\"><V t=\"1\" n=\"x\">1</V></VE>", "<VE n=\"noid\"/>", "<VE i=\"\"/>"}) {
        EXPECT_FALSE(MessageBuilder::GamePlayerEnvironmentLoad(Parse(xml, refused), game)) << refused;
        EXPECT_EQ(variables.GetCount(), 3u) << refused;
    }
    EXPECT_FALSE(MessageBuilder::GamePlayerEnvironmentLoad(nullptr, game));
    EXPECT_FALSE(MessageBuilder::GamePlayerEnvironmentLoad(Parse(xml, "<VE i=\"0\"/>"), nullptr));

    // The pending document is applied by the next frame through its first "VE", then emptied; a document
    // without one is only emptied.
    ASSERT_TRUE(Manager()->CreateFromString("<R><X/><VE i=\"0\"><V t=\"1\" n=\"late\">7</V></VE></R>"));
    // The frame passes over the X element in front of the VE.
    Manager()->RunOneFrame();
    EXPECT_TRUE(Manager()->IsEmpty());
    EXPECT_EQ(variables.Get(String("late"))->GetNumberValue(), 7.0f);
    // The variable sits directly under the root, outside a VE, so no player is named for it.
    ASSERT_TRUE(Manager()->CreateFromString("<R><V t=\"1\" n=\"stray\">1</V></R>"));
    Manager()->RunOneFrame();
    EXPECT_TRUE(Manager()->IsEmpty());
    EXPECT_EQ(variables.Get(String("stray")), nullptr);
}

// One stream frame as a test reads it back.
struct StreamFrame {
    char cType;
    // Read at offset 9: the user who speaks.
    u32 iSender;
    // Read at offset 13, where a message frame has its target; a client is expected to leave it 0.
    u32 iWord;
    // Read at offset 21: the channel count in the upper 16 bits and the frequency below, so one
    // channel at 8000 Hz would be 65536 + 8000 = 73536.
    u32 iFormat;
    std::string sAudio;
};

// Every whole frame of the bytes, read field by field.
std::vector<StreamFrame> StreamFrames(const std::string& bytes) {
    std::vector<StreamFrame> frames;
    // 25 bytes is the smallest frame: the 17-byte header, the word with the audio size and the
    // word with the format.
    for (size_t at = 0; at + 25 <= bytes.size();) {
        const u32 length = ReadPeerWord(bytes, at + 5);
        const u32 audio = ReadPeerWord(bytes, at + 17);
        // The length covers those two words and the audio, so 100 bytes of audio give a length of
        // 108 and a frame of 125. Reading stops at a frame that is cut off or whose sizes
        // disagree, which shows up as a missing frame in the checks.
        if (at + 17 + length > bytes.size() || audio + 8 != length) break;
        frames.push_back({bytes[at + 4], ReadPeerWord(bytes, at + 9), ReadPeerWord(bytes, at + 13),
                          ReadPeerWord(bytes, at + 21), bytes.substr(at + 25, audio)});
        at += 17 + length;
    }
    return frames;
}

TEST_F(GameManagerThreads, CapturedAudioGoesToTheUsersOfTheDiffusionList) {
    CaptureTest::CaptureWorld world;
    ASSERT_TRUE(world.bStarted);
    GameManager* manager = Manager();
    // Set before the audio is sent, because the sender in the frames must be this ID.
    manager->SetLocalUserID(3);
    Game* game = NewGame("Talk", 1);
    manager->InitGame(game, String());
    GamePlayer* me = game->GetCurrentPlayer();
    ASSERT_NE(me, nullptr);
    ZVBINConnectionManager* peers = oEngine.GetNetworkManager()->GetZVBINConnectionManager();
    Veltane::EngineCore::SNDDevice& device = world.oDevice;
    // Capture is enabled before the recording is started as a stream.
    ASSERT_TRUE(device.EnableAudioCapture(true));
    ASSERT_TRUE(device.StartRecordingAsStream());
    // The format word expected in each frame, for one channel at the rate the device reports.
    const u32 format = 1u << 16 | device.GetAudioCaptureFrequency();
    // Speaks until the converter thread has encoded something, then runs a frame of the manager.
    auto speakAndRunAFrame = [&] {
        std::vector<Veltane::EngineCore::s16> tone(2205);
        // A sine of amplitude 8000, well inside the range of a 16-bit sample, so the encoder gets
        // a real signal and not silence.
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = Veltane::EngineCore::s16(8000 * std::sin(i * 0.25));
        // A bound that only catches a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Feeds the tone again in each round, since one portion may not be enough to produce
        // encoded data.
        for (bool encoded = false; !encoded && std::chrono::steady_clock::now() < limit;) {
            world.Capture(tone);
            // Leaves the converter thread time to work before the buffer is looked at.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The converter thread fills this buffer, so its size is read under the lock, which is
            // released before the manager runs its frame.
            device.LockRecordingBuffer();
            encoded = device.GetRecordingBuffer().GetSize() != 0;
            device.UnlockRecordingBuffer();
        }
        manager->RunOneFrame();
    };
    auto streamsOn = [](const ZVBINRequest* request) {
        // Reads without emptying, so a second frame on the same connection makes the count 2.
        return StreamFrames(PeerBytes(request->GetOutgoingStreams()));
    };
    ZVBINRequest* streamRequest = peers->GetStreamRequest();

    // Before anything was captured a changed list waits for audio to go with.
    me->AddUserToSoundDiffusionList(8);
    manager->RunOneFrame();
    EXPECT_EQ(SentCommands(), std::vector<u32>{});
    // The mark stays set, so the change is not lost and the list can go out once there is audio.
    EXPECT_NE(me->GetFlags() & GamePlayer::kFlagSoundDiffusionListChanged, 0u);

    // With nobody to hear it, the audio is discarded and nothing is sent.
    me->EmptySoundDiffusionList();
    // The captured audio is used up although nobody is listed; it must not pile up and be sent to
    // a later listener.
    speakAndRunAFrame();
    EXPECT_TRUE(streamsOn(streamRequest).empty());
    EXPECT_EQ(SentCommands(), std::vector<u32>{});

    // A client sends the list once it changed, then the audio once on its stream request, whatever the list holds.
    me->AddUserToSoundDiffusionList(8);
    me->AddUserToSoundDiffusionList(9);
    speakAndRunAFrame();
    EXPECT_EQ(SentCommands(), std::vector<u32>{GameManager::kSystemCommandSoundDiffusion});
    // Clearing the mark is what keeps the list from being sent again with the next audio.
    EXPECT_EQ(me->GetFlags() & GamePlayer::kFlagSoundDiffusionListChanged, 0u);
    std::vector<StreamFrame> sent = streamsOn(streamRequest);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cType, 'N');
    EXPECT_EQ(sent[0].iSender, 3u);
    EXPECT_EQ(sent[0].iWord, 0u);
    EXPECT_EQ(sent[0].iFormat, format) << "(channels << 16) | frequency";
    ASSERT_FALSE(sent[0].sAudio.empty());
    EXPECT_EQ(u8(sent[0].sAudio[0]), 0x55) << "ADPCM blocks";
    speakAndRunAFrame();
    // The frame from before and the new one.
    EXPECT_EQ(streamsOn(streamRequest).size(), 2u);
    EXPECT_EQ(SentCommands().size(), 1u) << "an unchanged list is not sent again";

    // The host sends the frame on the stream connection of each listed user, in list order, and skips users it has
    // no connection for; its own stream request sends nothing.
    peers->SetHosting(true);
    // Adds a connection for a user to the host's own; the flag tells a stream connection from one
    // for messages.
    auto hosted = [&](u32 user, bool stream) {
        ZVBINRequest* request = peers->AddConnection(-1);
        request->SetUserID(user);
        request->SetStream(stream);
        return request;
    };
    // User 8 gets one connection of each sort, to show that the audio goes to the stream
    // connection and not to the first one found for the user.
    ZVBINRequest* eightMessages = hosted(8, false);
    ZVBINRequest* eight = hosted(8, true);
    ZVBINRequest* eleven = hosted(11, true);
    me->AddUserToSoundDiffusionList(12);
    // The list now reads 8, 9, 12, 11. Users 9 and 12 have no connection, and 11 must still be
    // served after them.
    me->AddUserToSoundDiffusionList(11);
    speakAndRunAFrame();
    EXPECT_EQ(SentCommands().size(), 2u) << "the list, which changed";
    ASSERT_EQ(streamsOn(eight).size(), 1u);
    ASSERT_EQ(streamsOn(eleven).size(), 1u);
    EXPECT_EQ(streamsOn(eight)[0].sAudio, streamsOn(eleven)[0].sAudio) << "one frame for all";
    EXPECT_TRUE(streamsOn(eightMessages).empty());
    // The same 2 as before hosting began: the audio went out through the users' connections
    // instead.
    EXPECT_EQ(streamsOn(streamRequest).size(), 2u);
    // Hosting is switched off and the recording stopped while the device and the engine still
    // exist.
    peers->SetHosting(false);
    device.StopRecording();
}

}  // namespace
