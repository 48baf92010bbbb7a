// Player environments and player files through the game manager: the local ".zvs" files and saves folder, the
// environment and data servers of the network configuration (the tests' HTTP server on 127.0.0.1), and the fetch of
// the network configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "Support/Network/HTTPTestServer.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

namespace Veltane {
namespace ClientCore {
namespace EnvironmentFileTest {

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineTest::LogRecorder;
using EngineTest::PlayerFolders;
using EngineCore::FileManagerTestSupport::FileSizeLimit;
using EngineCore::FileManagerTestSupport::ReadFile;
using EngineCore::FileManagerTestSupport::WriteFile;
using Test::HTTPTestServer;

// Exercises how a game's player environments and player files are saved and loaded, with a real
// client engine running over folders set up for the test. Small builders make the bytes of
// environment files by hand, so that the reader and writer are checked against an independent
// encoding. Local loads go through the game manager's scratch table, which tests inspect apart
// from the player's own variables. With a server configured, the same calls become HTTP requests
// instead: network frames carry the exchange, and a later game manager frame applies an
// environment answer to the player. The tests share one fixture, which attaches a game before each
// body and detaches it afterwards.
const u16 kReady = GameManager::kEnvironmentStatusReady;
const u16 kNone = GameManager::kEnvironmentStatusNone;
const u16 kLoading = GameManager::kEnvironmentStatusLoading;
const u16 kSaving = GameManager::kEnvironmentStatusSaving;

// Gives the four bytes lowest first whatever the byte order of the machine, so Word(12) is 0C 00
// 00 00. Sizes, counts and number bits in the hand-made files all pass through here.
std::string Word(u32 value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char(value >> (8 * i));
    return bytes;
}

// A local environment file made with zlib itself: format byte, stated size (little-endian) and the stream.
std::string ZvsFile(char format, const std::string& content, u32 statedSize) {
    // zlib wants room for the worst case beforehand and writes the length it really used back into
    // size, hence the resize after the call. The stated size is a separate argument so that a test
    // can put a wrong one in front of a whole stream.
    uLongf size = compressBound(content.size());
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&stream[0]), &size, reinterpret_cast<const Bytef*>(content.data()),
              content.size(), 9);
    stream.resize(size);
    return std::string(1, format) + Word(statedSize) + stream;
}

// The honest form: the header states the content's real size.
std::string ZvsFile(char format, const std::string& content) { return ZvsFile(format, content, u32(content.size())); }

// One record of a binary variable list.
std::string Record(const std::string& name, char type, const std::string& value) {
    // The name's length counts its terminator, and a type byte follows the name. Record("a", 1,
    // NumberBytes(2.5f)) is 02 00 00 00, 61 00, 01, 00 00 20 40: 11 bytes. Types without a stored
    // value, such as 4, pass an empty value and end at the type byte.
    return Word(u32(name.size() + 1)) + name + '\0' + type + value;
}

// Copies the float's bits rather than converting its value, so negative zero and the smallest
// denormal keep their exact form.
std::string NumberBytes(float value) {
    u32 bits;
    std::memcpy(&bits, &value, 4);
    return Word(bits);
}

// As with names, the stated length includes the terminator: "x" is written as 02 00 00 00 78 00.
std::string TextBytes(const std::string& text) { return Word(u32(text.size() + 1)) + text + '\0'; }

// Turns a variable into text that shows its type as well as its value, so one string comparison
// checks both: a number 2 gives 2.000000, a string 2 gives '2'. Six decimals hide very small
// differences, so the test of exact floats compares bytes instead.
std::string Describe(const AIVariable* value) {
    if (!value) return "missing";
    switch (value->GetType()) {
        case AIVariable::kTypeNil: return "nil";
        case AIVariable::kTypeNumber: return std::to_string(value->GetNumberValue());
        case AIVariable::kTypeString: return "'" + std::string(value->GetStringValue().CStr()) + "'";
        case AIVariable::kTypeBoolean: return value->GetBooleanValue() ? "true" : "false";
        default: return "type " + std::to_string(int(value->GetType()));
    }
}

// A started client engine with a game of its own attached to its game manager, whose current user is `kUser`.
class PlayerEnvironmentThreads : public ::testing::Test {
protected:
    // The id shows up in several expected values: as 12 in server requests and answers, and as the
    // folder name c, its hexadecimal form, in the older saves. Changing it means changing those
    // too.
    static constexpr u32 kUser = 12;

    // The user id is set before the game is attached, and the final check makes sure the game then
    // holds a player under that id. The helpers below use User() without a null check, so they
    // depend on it.
    void SetUp() override {
        ASSERT_TRUE(oEngine.Init());
        pGame = new Game;
        pGame->oName = "Env";
        pGame->iGameIdentifier = 0x00E1E1E1;
        Manager()->SetLocalUserID(kUser);
        Manager()->InitGame(pGame, String("file:///packs/env.zvk"));
        ASSERT_NE(User(), nullptr);
    }
    // Detaches the game from the manager before dropping the fixture's reference, so the manager
    // is not left working with a released game.
    void TearDown() override {
        Manager()->InitGame(nullptr, String());
        pGame->Release();
    }
    GameManager* Manager() { return oEngine.GetGameManager(); }
    NetworkManager* Network() { return oEngine.GetNetworkManager(); }
    HTTPConnectionManager* HTTP() { return Network()->GetHTTPConnectionManager(); }
    // The players' table holds pointers, so a lookup yields a pointer to a pointer, or null when
    // the id is absent.
    GamePlayer* User() {
        GamePlayer** player = pGame->oPlayers.Get(kUser);
        return player ? *player : nullptr;
    }
    // Asked anew each time rather than stored. Callers add the separating slash and the extension
    // themselves.
    std::string Saves() const { return std::string(oEngine.GetGameManager()->GetCurrentSavesFolder().CStr()); }
    void Set(const char* name, const AIVariable& value) { User()->SetEnvironmentVariable(String(name), value); }
    void SetNumber(const char* name, float number) {
        AIVariable value;
        value.SetNumberValue(number);
        Set(name, value);
    }
    const AIVariable* Get(const char* name) { return User()->GetEnvironmentVariables().Get(String(name)); }
    // Reads the player's own variable, whereas Scratch reads the table that the last file read
    // filled. Comparing the two shows what a file held against what reached the player.
    std::string Value(const char* name) { return Describe(Get(name)); }
    // A missing variable gives 0xFFFF, so a status check on it fails with a readable number
    // instead of a null access.
    u16 Status(const char* name) { return Get(name) ? Get(name)->GetStatus() : u16(0xFFFF); }
    std::string Scratch(const char* name) { return Describe(Manager()->GetEnvironmentScratch().Get(String(name))); }
    // Runs the network's frames until every HTTP request has ended; false at the hang bound.
    bool PumpHTTP() {
        // A steady clock keeps the bound valid if the system time is changed. Only network frames
        // run here: an environment answer that has arrived still waits for the game manager's own
        // frame, and the tests rely on that gap to check the state in between.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (HTTP()->GetRequestInQueueCount() + HTTP()->GetRequestInProgressCount()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Network()->RunOneFrame();
            usleep(1000);
        }
        return true;
    }
    // Names the environment server (and, unless named too, the data server) as the network configuration does.
    void UseServers(const std::string& configuration) {
        // A false result means the document was applied without error. The manager is emptied
        // afterwards so that a later IsEmpty() tells whether an answer is waiting, not whether a
        // configuration was read.
        ASSERT_FALSE(MessageBuilder::RunXML(String(configuration.c_str()), Network()));
        Manager()->Empty();
    }

    // Members are built in this order and destroyed in reverse, so the folders exist before the
    // engine starts and outlast it.
    PlayerFolders oFolders;
    ClientEngine oEngine;
    Game* pGame = nullptr;
};

// Saves one variable of each kind, decodes the file with zlib directly, then loads it back through
// the game. Checking the bytes as well as the round trip matters, since a writer and a reader that
// shared the same mistake would still agree with each other.
TEST_F(PlayerEnvironmentThreads, ALocalFileKeepsNumbersStringsAndBooleansExactly) {
    // Values that a conversion through decimal text would easily spoil: 0.1 has no exact binary
    // form, -0 compares equal to 0, 1e-45 is the smallest denormal, and 3.4e38 lies just below the
    // largest float.
    const float numbers[] = {3.0f, 0.1f, -0.0f, 1e-45f, 3.4e38f};
    for (size_t i = 0; i < 5; ++i) SetNumber(("n" + std::to_string(i)).c_str(), numbers[i]);
    AIVariable text, yes, no, list, object, hash, xml;
    text.SetStringValue("h\xC3\xA9llo & <world>");
    yes.SetBooleanValue(true);
    no.SetBooleanValue(false);
    list.SetType(AIVariable::kTypeTable);
    list.GetTableValue()->Add(text);
    object.SetType(AIVariable::kTypeObject);
    hash.SetType(AIVariable::kTypeHashtable);
    xml.SetType(AIVariable::kTypeXML);
    Set("text", text);
    Set("yes", yes);
    Set("no", no);
    Set("list", list);
    Set("object", object);
    Set("hash", hash);
    Set("xml", xml);

    // Through the game, as a script asks: the callbacks the game manager installed save the current user.
    User()->SetEnvironmentName(String("save1"));
    ASSERT_TRUE(pGame->SaveCurrentPlayerEnvironment());
    // The file, read with zlib itself: format 2, the content's size little-endian, then one zlib stream.
    const std::string file = ReadFile(Saves() + "/save1.zvs");
    ASSERT_GT(file.size(), 5u);
    EXPECT_EQ(file[0], 2);
    // The last byte is widened to u32 before its shift by 24, because a byte promotes to a signed
    // int and a value from 128 up would reach the sign bit.
    const u32 size = u8(file[1]) | u8(file[2]) << 8 | u8(file[3]) << 16 | u32(u8(file[4])) << 24;
    std::string content(size, '\0');
    uLongf produced = size;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&content[0]), &produced,
                         reinterpret_cast<const Bytef*>(file.data() + 5), file.size() - 5),
              Z_OK);
    EXPECT_EQ(produced, size);
    // Five numbers plus text, yes, no, list, object, hash and xml make 12: the kinds whose content
    // is not stored still count as records.
    EXPECT_EQ(content.substr(0, 4), Word(12)) << "the count of records";
    EXPECT_NE(content.find(Record("n1", 1, NumberBytes(0.1f))), std::string::npos) << "the float's own 4 bytes";
    EXPECT_NE(content.find(Record("yes", 3, std::string(1, '\1'))), std::string::npos);
    EXPECT_NE(content.find(Record("list", 4, "")), std::string::npos) << "a table's type alone";

    // The player is emptied and renamed first, so every value and the name checked below can only
    // come from the load.
    User()->RemoveAllEnvironmentVariables();
    User()->SetEnvironmentName(String("other"));
    ASSERT_TRUE(pGame->LoadCurrentPlayerEnvironment(String("save1")));
    EXPECT_STREQ(User()->GetEnvironmentName().CStr(), "save1");
    EXPECT_EQ(User()->GetEnvironmentVariables().GetCount(), 12u);
    for (size_t i = 0; i < 5; ++i) {
        const AIVariable* number = Get(("n" + std::to_string(i)).c_str());
        ASSERT_NE(number, nullptr);
        const float value = number->GetNumberValue();
        // Compared as bytes because == would accept 0 in place of -0.
        EXPECT_EQ(std::memcmp(&value, &numbers[i], 4), 0) << i;
        EXPECT_EQ(number->GetStatus(), kReady);
    }
    EXPECT_EQ(Value("text"), "'h\xC3\xA9llo & <world>'");
    EXPECT_EQ(Value("yes"), "true");
    EXPECT_EQ(Value("no"), "false");
    // Kinds saved as a bare type come back as nil, yet ready: the variable exists and its load is
    // finished, although its content is gone.
    for (const char* lost : {"list", "object", "hash", "xml"}) {
        EXPECT_EQ(Value(lost), "nil") << lost;
        EXPECT_EQ(Status(lost), kReady) << lost;
    }
}

// Covers both file formats, lists that end early, and files that must be refused whole. The
// distinction matters: a short list inside an intact stream still loads successfully with what it
// holds, while a damaged stream or a wrong stated size fails and changes nothing.
TEST_F(PlayerEnvironmentThreads, ReadingAFileTakesEitherFormatAndRefusesBrokenOnes) {
    const std::string list = Word(3) + Record("a", 1, NumberBytes(2.5f)) + Record("s", 2, TextBytes("x")) +
                             Record("t", 4, "");
    ASSERT_TRUE(WriteFile(Saves() + "/good.zvs", ZvsFile(2, list)));
    ASSERT_TRUE(Manager()->LoadPlayerEnvironmentFromFile(String("good")));
    EXPECT_EQ(Manager()->GetEnvironmentScratch().GetCount(), 3u);
    EXPECT_EQ(Scratch("a"), std::to_string(2.5f));
    EXPECT_EQ(Scratch("s"), "'x'");
    EXPECT_EQ(Scratch("t"), "nil");

    // Text files: the variables under the root's first "VE", else its "Environnement", else the root itself.
    const struct {
        const char* pXML;
        const char* pNames;  // the scratch table's names, with values
    } xml[] = {
        {"<R><X/><VE><V t=\"1\" n=\"x\">2</V><V t=\"9\" n=\"odd\"/></VE><VE><V t=\"1\" n=\"no\">1</V></VE></R>",
         "x=2.000000 odd=nil"},
        {"<R><Environnement><Var type=\"STRING\" name=\"w\">hi</Var></Environnement></R>", "w='hi'"},
        {"<VE><V t=\"3\" n=\"b\">1</V></VE>", "b=true"},
        {"<Environnement><V t=\"3\" n=\"b\">0</V></Environnement>", "b=false"},
        {"<R><V t=\"1\" n=\"stray\">1</V></R>", ""},
    };
    // In the first case the second VE is ignored and the unknown type 9 still makes a variable,
    // with the value nil. In the last, the root has neither name, so its stray V is not taken and
    // the load succeeds with an empty table.
    for (const auto& c : xml) {
        ASSERT_TRUE(WriteFile(Saves() + "/text.zvs", ZvsFile(1, c.pXML)));
        ASSERT_TRUE(Manager()->LoadPlayerEnvironmentFromFile(String("text"))) << c.pXML;
        std::string names;
        const auto& scratch = Manager()->GetEnvironmentScratch();
        for (u32 i = 0; i < scratch.GetCount(); ++i)
            names += (i ? " " : "") + std::string(scratch.GetKeyAt(i).CStr()) + "=" + Describe(&scratch.GetValueAt(i));
        EXPECT_EQ(names, c.pNames) << c.pXML;
    }

    // A list that ends early keeps what it held whole; one that states more than it holds is read as far as it goes.
    const std::string two = Word(9) + Record("k", 3, std::string(1, '\1')) + Record("m", 2, TextBytes("yes"));
    const struct {
        const char* pCase;
        std::string sContent;
        const char* pNames;
    } lists[] = {
        {"count beyond the records", two, "k m"},
        {"cut inside a text", two.substr(0, two.size() - 2), "k"},
        {"cut inside a number",
         Word(2) + Record("k", 3, std::string(1, '\1')) + Record("n", 1, NumberBytes(2.5f).substr(0, 2)), "k"},
        {"name longer than the rest", Word(2) + Record("k", 3, std::string(1, '\0')) + Word(1000) + "zz", "k"},
        {"text longer than the rest", Word(1) + Word(2) + "k" + '\0' + char(2) + Word(0xFFFFFFFF) + "ab", ""},
        {"nothing", "", ""},
        {"a name without its terminator", Word(1) + Word(2) + "ab" + char(3) + '\1', "ab"},
    };
    // Each case must succeed, whatever the list lacks. In the last one the stated length 2 covers
    // just the letters a and b with no terminator, and the name still comes out as "ab" and not
    // one letter short.
    for (const auto& c : lists) {
        ASSERT_TRUE(Manager()->ReadPlayerEnvironmentFile(
            [&] {
                // The bytes are handed over in memory, so this goes straight to the decoder
                // without a search through the save folders. The name passed along is separate
                // from the content.
                Buffer file;
                const std::string bytes = ZvsFile(2, c.sContent);
                file.AddData(u32(bytes.size()), bytes.data());
                return file;
            }(),
            String("list")))
            << c.pCase;
        std::string names;
        const auto& scratch = Manager()->GetEnvironmentScratch();
        for (u32 i = 0; i < scratch.GetCount(); ++i) names += (i ? " " : "") + std::string(scratch.GetKeyAt(i).CStr());
        EXPECT_EQ(names, c.pNames) << c.pCase;
    }

    // Broken files are reported with their path and leave the scratch table as the last good read left it.
    ASSERT_TRUE(Manager()->LoadPlayerEnvironmentFromFile(String("good")));
    std::string corrupt = ZvsFile(2, list);
    // Flips bits in the middle of the file, well past the five header bytes, so the header stays
    // valid and the stream itself has to be found damaged.
    corrupt[corrupt.size() / 2] ^= 0x55;
    // Drops the format byte and the four size bytes, leaving a valid stream to be joined to false
    // headers.
    const std::string stream = ZvsFile(2, list).substr(5);
    // The stated size has to match the content exactly: one byte less or more is refused, although
    // the stream is whole in both cases. In the 64 MiB + 1 case, four bytes of count and 64 MiB -
    // 3 zeros add up to one byte over the bound.
    const struct {
        const char* pCase;
        std::string sFile;
    } broken[] = {
        {"empty", ""},
        {"shorter than the header", std::string("\2\1\0\0", 4)},
        {"the header alone", std::string(1, '\2') + Word(4)},
        {"a corrupted stream", corrupt},
        {"a cut stream", ZvsFile(2, list).substr(0, 12)},
        {"a stated size too small", std::string(1, '\2') + Word(u32(list.size() - 1)) + stream},
        {"a stated size too large", std::string(1, '\2') + Word(u32(list.size() + 1)) + stream},
        {"a stated size above 64 MiB", std::string(1, '\2') + Word((64u << 20) + 1) + stream},
        // A whole stream whose ratio is plausible: only the bound on the content itself refuses it.
        {"a true content of 64 MiB + 1", ZvsFile(2, Word(0) + std::string((64u << 20) - 3, '\0'))},
        {"a stated size of 4 GiB", std::string(1, '\2') + Word(0xFFFFFFFF) + stream},
    };
    for (const auto& c : broken) {
        ASSERT_TRUE(WriteFile(Saves() + "/bad.zvs", c.sFile));
        // Recording restarts with each case, so exactly one warning is expected per refused file.
        LogRecorder warnings(LogRecorder::kWarnings);
        EXPECT_FALSE(Manager()->LoadPlayerEnvironmentFromFile(String("bad"))) << c.pCase;
        ASSERT_EQ(LogRecorder::Lines().size(), 1u) << c.pCase;
        EXPECT_EQ(LogRecorder::Lines()[0].second, "corrupted local GamePlayerEnvironment " + Saves() + "/bad.zvs.");
        EXPECT_EQ(LogRecorder::Lines()[0].first, 102);
        // Three entries with a still at 2.5 show that a refusal happens before the table loaded
        // from "good" is touched.
        EXPECT_EQ(Manager()->GetEnvironmentScratch().GetCount(), 3u) << c.pCase;
        EXPECT_EQ(Scratch("a"), std::to_string(2.5f)) << c.pCase;
    }
    // 64 MiB itself is allowed.
    const std::string large = Word(0) + std::string((64u << 20) - 4, '\0');
    ASSERT_TRUE(WriteFile(Saves() + "/large.zvs", ZvsFile(2, large)));
    EXPECT_TRUE(Manager()->LoadPlayerEnvironmentFromFile(String("large")));
    EXPECT_EQ(Manager()->GetEnvironmentScratch().GetCount(), 0u);
}

// Every file holds a single v with a number of its own, from 1 to 7, so the value loaded tells
// which folder was used. The searched order is the current saves folder, the pack's older folder,
// its subfolder for the local user, then the older folders of other games.
TEST_F(PlayerEnvironmentThreads, OlderSavesAreFoundWhereTheyWere) {
    const std::string work = SystemInfo::GetWorkDirectory().CStr();
    const std::string packKey = Manager()->GetPackKey().CStr();
    // The older layout: the pack key followed by a 0 names the folder, and users have subfolders
    // inside it.
    const std::string old = work + ".save/" + packKey + "0/";
    auto file = [](float value) { return ZvsFile(2, Word(1) + Record("v", 1, NumberBytes(value))); };
    // Goes through the whole search by name and returns "none" on failure, so a failed load cannot
    // be mistaken for a value left in the scratch table.
    auto loaded = [&](const char* name) {
        if (!Manager()->LoadPlayerEnvironmentFromFile(String(name))) return std::string("none");
        return Scratch("v");
    };
    // The local user's folder is 12 in base 16.
    ASSERT_TRUE(EngineCore::FileUtils::CreateDirectory(String((old + "c").c_str())));
    ASSERT_TRUE(WriteFile(old + "e.zvs", file(2)));
    ASSERT_TRUE(WriteFile(old + "c/e.zvs", file(3)));
    ASSERT_TRUE(WriteFile(old + "c/u.zvs", file(4)));
    EXPECT_EQ(loaded("e"), std::to_string(2.0f)) << "the pack's own older folder first";
    EXPECT_EQ(loaded("u"), std::to_string(4.0f)) << "then the local user's";
    // Written only now, after the older folders have answered for the same name: e changes from 2
    // to 1 while both older files are still there.
    ASSERT_TRUE(WriteFile(Saves() + "/e.zvs", file(1)));
    EXPECT_EQ(loaded("e"), std::to_string(1.0f)) << "the current saves folder before both";

    // Elsewhere, the newest file of that name in any game's older folder.
    for (const char* game : {"g1", "g2", "g3"})
        ASSERT_TRUE(EngineCore::FileUtils::CreateDirectory(String((work + ".save/" + game).c_str())));
    // The newest file sits in the middle folder, so neither the first nor the last one visited
    // would give the expected 6.
    const struct {
        const char* pFolder;
        float fValue;
        time_t iTime;
    } others[] = {{"g1", 5, 1000000}, {"g2", 6, 3000000}, {"g3", 7, 2000000}};
    for (const auto& other : others) {
        const std::string path = work + ".save/" + other.pFolder + "/far.zvs";
        ASSERT_TRUE(WriteFile(path, file(other.fValue)));
        // Times are set by hand because files written one after another could carry the same time
        // or simply follow the order of writing.
        const utimbuf times = {other.iTime, other.iTime};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
    EXPECT_EQ(loaded("far"), std::to_string(6.0f));
    // Not for a player inside a host page (client type 0).
    const s32 type = Network()->GetClientType();
    Network()->SetClientType(0);
    LogRecorder warnings(LogRecorder::kWarnings);
    EXPECT_EQ(loaded("far"), "none");
    Network()->SetClientType(type);
    ASSERT_EQ(LogRecorder::Lines().size(), 1u);
    // After a search that finds nothing, the single warning names the path in the local user's
    // older folder.
    EXPECT_EQ(LogRecorder::Lines()[0].second, "failed loading local GamePlayerEnvironment " + old + "c/far.zvs.");
}

// Follows one file through partial and whole saves and loads. Partial operations touch just the
// names that match, in the file or in the player. Whole ones replace everything on the receiving
// side.
TEST_F(PlayerEnvironmentThreads, LocalVariablesLoadAndSaveThroughTheFile) {
    SetNumber("lives", 3);
    SetNumber("score", 10);
    ASSERT_TRUE(GameManager::GamePlayerEnvironmentSave(User(), String("s"), Manager()));

    // A variable save reads the file, replaces what it saves and writes it all back: lives stays.
    SetNumber("score", 20);
    SetNumber("lives", 9);
    SetNumber("other", 1);
    EXPECT_TRUE(GameManager::GamePlayerEnvironmentSaveVariable(User(), String("s"), String("score"), Manager()));
    EXPECT_EQ(Status("score"), kReady);
    EXPECT_TRUE(Manager()->LoadPlayerEnvironmentFromFile(String("s")));
    EXPECT_EQ(Scratch("score"), std::to_string(20.0f));
    EXPECT_EQ(Scratch("lives"), std::to_string(3.0f));
    EXPECT_EQ(Scratch("other"), "missing");

    // Loading variables: found ones ready, others none; variables that match nothing keep their status.
    User()->AddEnvironmentVariable(String("other"))->SetStatus(kSaving);
    SetNumber("score", 0);
    SetNumber("sx", 0);
    // The pattern s* selects score and sx. The file has score, so it becomes 20 and ready; sx has
    // no record there and ends as none, and the load still counts as a success.
    EXPECT_TRUE(GameManager::GamePlayerEnvironmentLoadVariable(User(), String("s"), String("s*"), Manager()));
    EXPECT_EQ(Value("score"), std::to_string(20.0f));
    EXPECT_EQ(Status("score"), kReady);
    EXPECT_EQ(Status("sx"), kNone) << "not in the file";
    EXPECT_EQ(Status("other"), kSaving);
    EXPECT_EQ(Value("lives"), std::to_string(9.0f)) << "not asked for";

    // A file without the variable leaves it none; without any file the load fails.
    ASSERT_TRUE(WriteFile(Saves() + "/plain.zvs", ZvsFile(2, Word(1) + Record("lives", 1, NumberBytes(1)))));
    // Success means that the file could be read, not that the variable was in it; the status tells
    // the second. The file's lives of 1 does not reach the player, since only score was asked for.
    EXPECT_TRUE(Manager()->GetGamePlayerEnvironmentVariable(User(), String("plain"), String("score")));
    EXPECT_EQ(Status("score"), kNone);
    EXPECT_EQ(Value("lives"), std::to_string(9.0f));
    EXPECT_FALSE(Manager()->GetGamePlayerEnvironmentVariable(User(), String("absent"), String("score")));
    EXPECT_EQ(Status("score"), kNone);

    // A whole save replaces the file: a variable removed from the player is gone from it.
    User()->RemoveEnvironmentVariable(String("lives"));
    ASSERT_TRUE(Manager()->SendGamePlayerEnvironment(User(), String("s")));
    ASSERT_TRUE(Manager()->LoadPlayerEnvironmentFromFile(String("s")));
    EXPECT_EQ(Scratch("lives"), "missing");
    EXPECT_EQ(Scratch("other"), std::to_string(1.0f));

    // A whole load replaces every variable; an empty file gives the empty environment's marker.
    ASSERT_TRUE(WriteFile(Saves() + "/empty.zvs", ZvsFile(2, Word(0))));
    EXPECT_TRUE(Manager()->GetGamePlayerEnvironment(User(), String("empty")));
    // The marker lets a loaded but empty environment, with one nil variable, be told from a failed
    // load, with none.
    EXPECT_EQ(User()->GetEnvironmentVariables().GetCount(), 1u);
    EXPECT_EQ(Value("__Dummy__"), "nil");
    EXPECT_FALSE(Manager()->GetGamePlayerEnvironment(User(), String("absent")));
    EXPECT_EQ(User()->GetEnvironmentVariables().GetCount(), 0u) << "a failed load leaves none";
    EXPECT_FALSE(GameManager::GamePlayerEnvironmentLoad(User(), String("s"), nullptr)) << "no manager";
}

// Saves take their name from the game, so the test checks where a name may lead, then that a
// failed write is reported and leaves an earlier save intact.
TEST_F(PlayerEnvironmentThreads, PlayerFilesAndNamesStayInTheSavesFolder) {
    Buffer content;
    content.AddData(5, "12345");
    {
        // The recorder lives in its own block so that it has ended before the recorders for
        // warnings start.
        LogRecorder messages(LogRecorder::kMessages);
        ASSERT_TRUE(GameManager::GamePlayerFileSave(User(), String("scores.dat"), content, Manager()));
        const std::string path = Saves() + "/scores.dat";
        EXPECT_EQ(ReadFile(path), "12345");
        bool logged = false;
        // Other messages may be recorded too, so the line is searched for rather than expected at
        // a fixed place.
        for (const auto& line : LogRecorder::Lines())
            logged |= line.first == 102 && line.second == "Write local GamePlayerFile " + path + ".";
        EXPECT_TRUE(logged);
    }
    SetNumber("x", 1);
    const std::string outside = oFolders.oFolder.Path() + "/outside";
    // Enough steps up to pass the root, where further ones have no effect, followed by the
    // absolute path of the target. It therefore names the same file as outside, however deep the
    // saves folder is.
    const std::string escape = "../../../../../../../../../../../../../../.." + outside;
    // Four ways out: one step up, a step hidden behind a subfolder (a, then up twice, ends one
    // level above), a climb to the root, and an absolute path. Saving a file, saving an
    // environment and both variable calls must each refuse them.
    for (const std::string& name : {std::string("../x"), std::string("a/../../x"), escape, outside}) {
        LogRecorder warnings(LogRecorder::kWarnings);
        EXPECT_FALSE(Manager()->SaveGamePlayerFile(User(), String(name.c_str()), content)) << name;
        EXPECT_FALSE(Manager()->SendGamePlayerEnvironment(User(), String(name.c_str()))) << name;
        EXPECT_FALSE(Manager()->SendGamePlayerEnvironmentVariable(User(), String(name.c_str()), String("x"))) << name;
        EXPECT_FALSE(Manager()->GetGamePlayerEnvironmentVariable(User(), String(name.c_str()), String("x"))) << name;
        ASSERT_FALSE(LogRecorder::Lines().empty());
        EXPECT_EQ(LogRecorder::Lines()[0].second, "Refused saves file name " + name + ": it leaves the saves folder.");
        EXPECT_EQ(LogRecorder::Lines()[0].first, 102);
    }
    // Environments get the .zvs extension and player files do not, so the target is looked for
    // under both names.
    EXPECT_FALSE(EngineCore::FileUtils::FileExists(String((outside + ".zvs").c_str())));
    EXPECT_FALSE(EngineCore::FileUtils::FileExists(String(outside.c_str())));
    EXPECT_FALSE(EngineCore::FileUtils::FileExists(String((Saves() + "/../x").c_str())));

    // A write that fails is a failed save: the name is a folder.
    ASSERT_EQ(mkdir((Saves() + "/folder").c_str(), 0700), 0);
    EXPECT_FALSE(Manager()->SaveGamePlayerFile(User(), String("folder"), content));
    ASSERT_EQ(mkdir((Saves() + "/folder.zvs").c_str(), 0700), 0);
    EXPECT_FALSE(Manager()->SendGamePlayerEnvironment(User(), String("folder")));

    // A save that cannot be written whole, as on a full disk, leaves the old file as it was.
    ASSERT_TRUE(Manager()->SendGamePlayerEnvironment(User(), String("kept")));
    const std::string environment = ReadFile(Saves() + "/kept.zvs");
    // Makes the new content differ from the saved one, so that a file replaced in spite of the
    // failure would show in the comparison.
    SetNumber("more", 2);
    const std::string large(64 * 1024, 'L');
    Buffer largeContent;
    largeContent.AddData(u32(large.size()), large.data());
    {
        // The limit holds only inside this block. Both saves must fail without having opened the
        // old files for truncation, or scores.dat and kept.zvs would come back shortened.
        FileSizeLimit limit(4);
        EXPECT_FALSE(Manager()->SaveGamePlayerFile(User(), String("scores.dat"), largeContent));
        EXPECT_FALSE(Manager()->SendGamePlayerEnvironment(User(), String("kept")));
    }
    EXPECT_EQ(ReadFile(Saves() + "/scores.dat"), "12345");
    EXPECT_EQ(ReadFile(Saves() + "/kept.zvs"), environment);
}

// The server gives the same answer to every request, with ab as 5 while the player starts with 1,
// so the moment an answer is applied can be seen. The steps depend on one another: the statuses
// left by the saves are checked again during the loads.
TEST_F(PlayerEnvironmentThreads, EnvironmentsGoToTheEnvironmentServer) {
    HTTPTestServer::Answer answer;
    const std::string body = "<Env><VE i=\"12\" n=\"save1\"><V t=\"1\" n=\"ab\">5</V></VE></Env>";
    // Content-Length is computed from the body, so the text can be edited without a mismatch.
    answer.aParts = {"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
    HTTPTestServer server(answer);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/env";
    // Takes what follows the blank line that ends the HTTP headers; the 4 skips that separator
    // itself.
    auto body_of = [](const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); };

    SetNumber("ab", 1);
    SetNumber("ac", 2.5f);
    AIVariable text, flag;
    text.SetStringValue("x&y=1+2%");
    flag.SetBooleanValue(true);
    Set("a&=b", text);
    Set("af", flag);
    SetNumber("b", 3);
    UseServers("<C><N><ES u='" + url + "' m='POST'/></N></C>");
    // The field layout of the next requests depends on this method, so the test stops here if the
    // attribute was not taken. No data server is named, which is why player files go to this
    // address too.
    ASSERT_EQ(Manager()->GetEnvironmentMethod(), 1u);

    // A field per variable that matches, its form characters escaped.
    EXPECT_TRUE(GameManager::GamePlayerEnvironmentSaveVariable(User(), String("save1"), String("a*"), Manager()));
    EXPECT_EQ(Status("ab"), kSaving);
    EXPECT_EQ(Status("b"), kReady);
    ASSERT_TRUE(PumpHTTP());
    std::string request = server.GetRequest();
    EXPECT_EQ(request.rfind("POST /env HTTP/1.0\r\n", 0), 0u) << request;
    EXPECT_EQ(body_of(request),
              "SAVE_ENVNAME=save1&SAVE_PLAYER=12&ab=1.000000&ac=2.500000&af=true&a%26%3Db=x%26y=1%2B2%25");
    EXPECT_EQ(Status("ab"), kSaving) << "no answer is read for a save";
    // A whole save adds b to the same layout and marks it as saving, which the load below checks.
    ASSERT_TRUE(Manager()->SendGamePlayerEnvironment(User(), String("save1")));
    ASSERT_TRUE(PumpHTTP());
    EXPECT_EQ(body_of(server.GetRequest()),
              "SAVE_ENVNAME=save1&SAVE_PLAYER=12&b=3.000000&ab=1.000000&ac=2.500000&af=true&a%26%3Db=x%26y=1%2B2%25");
    EXPECT_FALSE(EngineCore::FileUtils::FileExists(String((Saves() + "/save1.zvs").c_str()))) << "nothing local";

    // The other method: the element in one field.
    Manager()->SetEnvironmentMethod(0);
    ASSERT_TRUE(Manager()->SendGamePlayerEnvironmentVariable(User(), String("save1"), String("b")));
    ASSERT_TRUE(PumpHTTP());
    EXPECT_EQ(body_of(server.GetRequest()), "stm=<VE i=\"12\" n=\"save1\"><V t=\"1\" n=\"b\" >3.000000</V></VE>");

    // Loading variables: those asked for are loading until the answer, a frame after it arrived.
    EXPECT_TRUE(GameManager::GamePlayerEnvironmentLoadVariable(User(), String("save1"), String("a*"), Manager()));
    EXPECT_EQ(Status("ab"), kLoading);
    EXPECT_EQ(Status("b"), kSaving) << "as the last save left it";
    ASSERT_TRUE(PumpHTTP());
    EXPECT_EQ(body_of(server.GetRequest()), "ENVNAME=save1&PLAYER=12&VAR=a*");
    EXPECT_FALSE(Manager()->IsEmpty()) << "the answer waits for the frame";
    EXPECT_EQ(Value("ab"), std::to_string(1.0f));
    // This frame applies the waiting answer. It holds only ab, so ac keeps its loading status,
    // unlike a local load, where a variable absent from the file becomes none.
    Manager()->RunOneFrame();
    EXPECT_EQ(Value("ab"), std::to_string(5.0f));
    EXPECT_EQ(Status("ab"), kReady);
    EXPECT_EQ(Status("ac"), kLoading) << "not in the answer";

    // Loading the whole environment empties the player until the answer comes.
    EXPECT_TRUE(Manager()->GetGamePlayerEnvironment(User(), String("save1")));
    EXPECT_EQ(User()->GetEnvironmentVariables().GetCount(), 0u);
    ASSERT_TRUE(PumpHTTP());
    EXPECT_EQ(body_of(server.GetRequest()), "ENVNAME=save1&PLAYER=12");
    Manager()->RunOneFrame();
    EXPECT_EQ(User()->GetEnvironmentVariables().GetCount(), 1u);
    EXPECT_EQ(Value("ab"), std::to_string(5.0f));

    // Player files go to the data server (here the environment server) as an upload.
    Buffer content;
    content.AddData(4, "DATA");
    EXPECT_TRUE(GameManager::GamePlayerFileSave(User(), String("scores.dat"), content, Manager()));
    ASSERT_TRUE(PumpHTTP());
    request = server.GetRequest();
    EXPECT_EQ(request.rfind("POST /env HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(request.find("Content-Type: multipart/form-data; boundary="), std::string::npos);
    EXPECT_NE(request.find("filename=\"scores.dat\""), std::string::npos);
    // The content must follow the part's headers directly and end before the line break of the
    // closing boundary, which shows that the four bytes were sent unchanged.
    EXPECT_NE(request.find("\r\n\r\nDATA\r\n"), std::string::npos);
    EXPECT_FALSE(EngineCore::FileUtils::FileExists(String((Saves() + "/scores.dat").c_str())));
}

// The choice between server and files rests on the address, not on whether a server record exists.
// An environment makes the full round trip through the local file, and an empty player file is
// still a successful save.
TEST_F(PlayerEnvironmentThreads, AServerWithoutAddressLeavesTheFilesLocal) {
    // The environment server's record is there, but without an address: files stay local.
    UseServers("<C><N><ES u='http://127.0.0.1:1/env'/></N></C>");
    NetworkInfos* infos = Network()->GetNetworkInfos();
    // An ASSERT because the next line uses the record.
    ASSERT_NE(infos->GetEnvironnmentServer(), nullptr);
    infos->GetEnvironnmentServer()->sHost.Empty();
    SetNumber("v", 4);
    EXPECT_TRUE(Manager()->SendGamePlayerEnvironment(User(), String("here")));
    EXPECT_TRUE(Manager()->GetGamePlayerEnvironment(User(), String("here")));
    EXPECT_EQ(Value("v"), std::to_string(4.0f));
    Buffer content;
    EXPECT_TRUE(Manager()->SaveGamePlayerFile(User(), String("f.dat"), content));
    // Nothing was queued, so no request was started for the emptied address.
    EXPECT_EQ(HTTP()->GetRequestInQueueCount(), 0u);
}

// A local configuration takes effect inside the call and a remote one during later network frames.
// The ids 40 and 41 differ so that each check shows which document was applied last.
TEST_F(PlayerEnvironmentThreads, TheConfigurationIsReadFromAFileOrFetched) {
    const std::string path = oFolders.oFolder.Path() + "/net.xml";
    ASSERT_TRUE(WriteFile(path, "<C><U><L idu='40'/></U></C>"));
    EXPECT_FALSE(Manager()->GetEnvironnementConfig(String()));
    // A local file is applied at once and never reaches the HTTP manager.
    EXPECT_TRUE(Manager()->GetEnvironnementConfig(String(("file://" + path).c_str())));
    EXPECT_EQ(Manager()->GetLocalUserID(), 40u);
    // A configuration that was read counts as content of the manager until Empty() is called.
    // Without that call, the failing cases below could not expect an empty manager.
    EXPECT_FALSE(Manager()->IsEmpty());
    EXPECT_EQ(HTTP()->GetRequestInQueueCount() + HTTP()->GetRequestInProgressCount(), 0u);
    Manager()->Empty();
    // One that cannot be read or applied fails at once: nothing would ever come.
    ASSERT_TRUE(WriteFile(path + ".bad", "<C><U><L idu='4'/></U>cut off"));
    ASSERT_TRUE(WriteFile(path + ".empty", ""));
    for (const std::string& bad : {path + ".missing", path + ".bad", path + ".empty"}) {
        EXPECT_FALSE(Manager()->GetEnvironnementConfig(String(("file://" + bad).c_str()))) << bad;
        EXPECT_TRUE(Manager()->IsEmpty()) << bad;
    }

    // Any other URI is fetched with a GET.
    const std::string body = "<C><U><L idu='41'/></U></C>";
    HTTPTestServer::Answer answer;
    answer.aParts = {"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
    HTTPTestServer server(answer);
    EXPECT_TRUE(Manager()->GetEnvironnementConfig(
        String(("http://127.0.0.1:" + std::to_string(server.GetPort()) + "/net.xml").c_str())));
    ASSERT_TRUE(PumpHTTP());
    EXPECT_EQ(server.GetRequest().rfind("GET /net.xml HTTP/1.0\r\n", 0), 0u) << server.GetRequest();
    // Network frames alone were enough to apply the document; unlike an environment answer, it
    // needed no game manager frame from the test.
    EXPECT_EQ(Manager()->GetLocalUserID(), 41u);
    EXPECT_FALSE(Manager()->HasNetworkDocumentFailed());
}

}  // namespace EnvironmentFileTest
}  // namespace ClientCore
}  // namespace Veltane
