/*
 * Checks the table of variables a game hands to its players as their starting environment: editing
 * it, saving and loading it, copying it to a player, and asking the client to save or load a
 * player's own copy. Contents turns a table into text lines in table order, so one comparison
 * covers names, values and sorting. Requests to the client pass through small callbacks that log
 * into a Requests record and return the answer it holds. The environment URL and method are
 * different: they live in the kernel's network record and need one to be installed.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "GameWorldTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using FileTest::MemoryFile;
using GameWorldTest::Describe;
using GameWorldTest::Number;
using GameWorldTest::Text;
using GameWorldTest::World;

namespace {

// "name=value" for every variable, in table order.
std::vector<std::string> Contents(const StringHashTable<AIVariable>& table) {
    std::vector<std::string> out;
    // Walks by index rather than by name, so the result shows the table's own sorting and not the
    // order of insertion.
    for (u32 i = 0; i < table.GetCount(); ++i) out.push_back(std::string(table.GetKeyAt(i).CStr()) + "=" + Describe(table.GetValueAt(i)));
    return out;
}

// A network record in the kernel while it lives.
struct NetworkRecord {
    NetworkRecord() { Kernel::GetInstance()->pNetworkInfos = &oRecord; }
    // Clears the pointer so that the kernel does not keep the address of a record that is about to
    // be destroyed.
    ~NetworkRecord() { Kernel::GetInstance()->pNetworkInfos = nullptr; }
    Kernel::NetworkInfosRecord oRecord;
};

}  // namespace

TEST(GamePlayerEnvironmentTest, VariablesAreSortedCopiedAndRemoved) {
    World w;
    Game& game = *w.pGame;
    AIVariable* score = game.AddPlayerInitialEnvironmentVariable(String("score"));
    ASSERT_NE(score, nullptr);
    // A variable that was just added holds nil until a value is set.
    EXPECT_EQ(score->GetType(), AIVariable::kTypeNil);
    game.SetPlayerInitialEnvironmentVariable(String("lives"), Number(3));
    AIVariable object;
    object.SetObjectValue(0, 0x80000008u);
    game.SetPlayerInitialEnvironmentVariable(String("xp"), object);
    // Adding a name that is already present returns the existing variable, so both calls give the
    // same pointer.
    EXPECT_EQ(game.AddPlayerInitialEnvironmentVariable(String("score")), game.GetPlayerInitialEnvironmentVariable(String("score")));
    EXPECT_EQ(game.GetPlayerInitialEnvironmentVariableCount(), 3u) << "adding a present name adds nothing";
    // The variables went in as score, lives, xp. The table puts the two-letter name first, then
    // the five-letter names with lives before score. The object shows as zeros, not as the numbers
    // set above.
    EXPECT_EQ(Contents(game.oPlayerInitialEnvironment),
              (std::vector<std::string>{"xp=obj(00000000,00000000)", "lives=3", "score=nil"}))
        << "shorter names first";
    EXPECT_STREQ(game.GetPlayerInitialEnvironmentVariableNameAt(1)->CStr(), "lives");
    // With three variables the last index is 2, so 3 is the first one past the end and gives null
    // for both name and value.
    EXPECT_EQ(game.GetPlayerInitialEnvironmentVariableNameAt(3), nullptr);
    EXPECT_EQ(game.GetPlayerInitialEnvironmentVariableAt(3), nullptr);
    EXPECT_EQ(game.GetPlayerInitialEnvironmentVariable(String("missing")), nullptr);

    // A copy is a copy: changing the source later changes nothing stored.
    AIVariable source = Text("first");
    game.SetPlayerInitialEnvironmentVariable(String("name"), source);
    source.SetStringValue(String("changed"));
    EXPECT_EQ(Describe(*game.GetPlayerInitialEnvironmentVariable(String("name"))), "\"first\"");

    game.RemovePlayerInitialEnvironmentVariable(String("lives"));
    // With lives gone the table is xp, score, so index 0 removes xp. The index 1000 that follows
    // is past the end and must be ignored.
    game.RemovePlayerInitialEnvironmentVariableAt(0);
    game.RemovePlayerInitialEnvironmentVariableAt(1000);
    EXPECT_EQ(game.GetPlayerInitialEnvironmentVariable(String("lives")), nullptr);
    EXPECT_EQ(game.GetPlayerInitialEnvironmentVariable(String("xp")), nullptr);
    game.RemoveAllPlayerInitialEnvironmentVariables();
    EXPECT_EQ(game.GetPlayerInitialEnvironmentVariableCount(), 0u);

    game.SetPlayerInitialEnvironmentVariable(String("lives"), Number(3));
    // A value taken from the table itself survives the insertion that moves the table.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "a" + std::to_string(i);
        // The value argument refers to an entry inside the table being changed. Names such as a0
        // and a10 are shorter than lives and sort before it, so each insertion shifts the very
        // entry being copied; the value has to be secured before the move.
        game.SetPlayerInitialEnvironmentVariable(String(name.c_str()), *game.GetPlayerInitialEnvironmentVariable(String("lives")));
    }
    EXPECT_EQ(Describe(*game.GetPlayerInitialEnvironmentVariable(String("a19"))), "3");

}

// Saves one variable of each of five types, compares the bytes exactly, then loads them into games
// that already hold variables.
TEST(GamePlayerEnvironmentTest, TheSectionRoundTripsAndMerges) {
    World source;
    Game& game = *source.pGame;
    game.SetPlayerInitialEnvironmentVariable(String("score"), Number(1.5f));
    game.SetPlayerInitialEnvironmentVariable(String("name"), Text("Ada"));
    AIVariable flag;
    flag.SetBooleanValue(true);
    game.SetPlayerInitialEnvironmentVariable(String("on"), flag);
    AIVariable object;
    object.SetObjectValue(3, 4);
    game.SetPlayerInitialEnvironmentVariable(String("target"), object);
    game.AddPlayerInitialEnvironmentVariable(String("none"));
    MemoryFile file(true);
    game.SavePlayerInitialEnvironment(file);
    // A marker behind the section, used later to check that loading stops in the right place.
    file << 0xC0FFEEu;

    // The exact record of the section: size, count, then name and value per variable in table order.
    MemoryFile expected(true);
    // The size is not known yet, so 0 holds its place until the bytes are patched below; 5 is the
    // number of variables.
    expected << 0u << 5u;
    // After each name comes a type byte and then the value: 3 boolean, 2 string, 0 nil, 1 number,
    // 5 object. Nil and object have no value bytes, which is why the object set to (3, 4) comes
    // back as zeros.
    expected << String("on") << u8(3) << u8(1);
    expected << String("name") << u8(2) << String("Ada");
    expected << String("none") << u8(0);
    expected << String("score") << u8(1) << 1.5f;
    expected << String("target") << u8(5);
    std::vector<u8> bytes = expected.Bytes();
    // The size counts everything after its own 4 bytes, including the variable count.
    const u32 size = static_cast<u32>(bytes.size() - 4);
    // Stores the size low byte first over the placeholder. The marker is appended after this, so
    // it is not part of the size.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<u8>(size >> (8 * i));
    bytes.insert(bytes.end(), {0xEE, 0xFF, 0xC0, 0x00});
    EXPECT_EQ(file.Bytes(), bytes);

    struct Case {
        const char* sName;
        u8 iVersion;
        std::vector<std::string> aContents;
    };
    const Case cases[] = {
        {"version 8 has no section", 8, {"keep=7", "score=2"}},
        {"version 9 merges", 9,
         {"on=true", "keep=7", "name=\"Ada\"", "none=nil", "score=1.5", "target=obj(00000000,00000000)"}},
    };
    // Both games start with score=2 and keep=7. Version 8 leaves them as they are; version 9
    // replaces score with 1.5, adds the other four names and leaves keep, which the file does not
    // mention.
    for (const Case& c : cases) {
        World w;
        w.pGame->SetPlayerInitialEnvironmentVariable(String("score"), Number(2));
        w.pGame->SetPlayerInitialEnvironmentVariable(String("keep"), Number(7));
        // Both cases read the same file, so the second needs the cursor back at the start.
        file.Rewind();
        // A version without the section is a success too, not a failure.
        EXPECT_TRUE(w.pGame->LoadPlayerInitialEnvironment(file, c.iVersion)) << c.sName;
        EXPECT_EQ(Contents(w.pGame->oPlayerInitialEnvironment), c.aContents) << c.sName;
        if (c.iVersion >= 9) {
            u32 next = 0;
            file >> next;
            EXPECT_EQ(next, 0xC0FFEEu) << c.sName << ": the reader ends at the section's end";
        }
    }

    // An empty section adds and removes nothing; a count beyond the section stops at its end.
    World w;
    w.pGame->SetPlayerInitialEnvironmentVariable(String("keep"), Number(7));
    // The three sections are a count of 0, a count of 0xFFFFFFFF in a section with room for
    // nothing but the count, and a size of 65535 with one variable promised but no bytes behind
    // it.
    for (const std::vector<u8>& section : {std::vector<u8>{4, 0, 0, 0, 0, 0, 0, 0},
                                           std::vector<u8>{4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                                           std::vector<u8>{0xFF, 0xFF, 0, 0, 1, 0, 0, 0}}) {
        MemoryFile bad(true);
        bad.Load(section);
        // The damaged sections also report success, so a caller cannot tell from the result that
        // variables were absent.
        EXPECT_TRUE(w.pGame->LoadPlayerInitialEnvironment(bad, 9));
        EXPECT_EQ(Contents(w.pGame->oPlayerInitialEnvironment), std::vector<std::string>{"keep=7"});
    }
}

namespace {

// Log of the requests the client received, with the answer it gives to each of them. Its address
// is passed as the user pointer, so it has to outlive the callbacks' use.
struct Requests {
    std::vector<std::string> aCalls;
    bool bResult = true;
};

// Shared body of the four callbacks. It writes one line such as "saveVar 2 slot1 lives": kind,
// player ID, environment name, and the variable name unless that pointer is null, as it is for
// whole-environment requests.
bool EnvironmentRequest(const char* kind, GamePlayer* player, const String& environment, const String* variable,
                        void* user) {
    Requests* requests = static_cast<Requests*>(user);
    requests->aCalls.push_back(std::string(kind) + " " + std::to_string(player->GetID()) + " " + environment.CStr() +
                               (variable ? std::string(" ") + variable->CStr() : ""));
    return requests->bResult;
}

// These adapters give each request kind its own function with the signature its setter takes, and
// differ just in the word they log.
bool Save(GamePlayer* p, const String& e, void* u) { return EnvironmentRequest("save", p, e, nullptr, u); }
bool Load(GamePlayer* p, const String& e, void* u) { return EnvironmentRequest("load", p, e, nullptr, u); }
bool SaveVar(GamePlayer* p, const String& e, const String& v, void* u) { return EnvironmentRequest("saveVar", p, e, &v, u); }
bool LoadVar(GamePlayer* p, const String& e, const String& v, void* u) { return EnvironmentRequest("loadVar", p, e, &v, u); }

}  // namespace

TEST(GamePlayerEnvironmentTest, UsersGetADeepCopyAndRequestsReachTheClient) {
    World w;
    Game& game = *w.pGame;
    game.SetPlayerInitialEnvironmentVariable(String("lives"), Number(3));
    GamePlayer* before = w.Player(1, nullptr);
    // Present before the game's variables are handed over and absent afterwards, which shows that
    // the player's table is replaced and not merged.
    before->SetEnvironmentVariable(String("stale"), Number(1));
    game.AffectPlayerInitialEnvironment(before);
    // Added after the first player was served, so that player must not see it while the second one
    // does.
    game.SetPlayerInitialEnvironmentVariable(String("score"), Text("zero"));
    GamePlayer* after = w.Player(2, nullptr);
    game.AffectPlayerInitialEnvironment(after);
    EXPECT_EQ(Contents(before->GetEnvironmentVariables()), std::vector<std::string>{"lives=3"});
    EXPECT_EQ(Contents(after->GetEnvironmentVariables()), (std::vector<std::string>{"lives=3", "score=\"zero\""}));
    after->SetEnvironmentVariable(String("lives"), Number(1));
    EXPECT_EQ(Describe(*game.GetPlayerInitialEnvironmentVariable(String("lives"))), "3") << "the copy is the user's own";

    // Without a current user every request fails and no name is stored.
    Requests requests;
    game.SetPlayerEnvironmentSaveCallback(Save, &requests);
    game.SetPlayerEnvironmentLoadCallback(Load, &requests);
    game.SetPlayerEnvironmentVariableSaveCallback(SaveVar, &requests);
    game.SetPlayerEnvironmentVariableLoadCallback(LoadVar, &requests);
    // No player with ID 9 was made, so there is no current user and the client must not be called.
    game.iCurrentPlayerID = 9;
    EXPECT_FALSE(game.SaveCurrentPlayerEnvironment());
    EXPECT_FALSE(game.LoadCurrentPlayerEnvironment(String("slot1")));
    EXPECT_FALSE(game.SaveCurrentPlayerEnvironmentVariable(String("lives")));
    EXPECT_FALSE(game.LoadCurrentPlayerEnvironmentVariable(String("lives")));
    EXPECT_TRUE(requests.aCalls.empty());

    game.iCurrentPlayerID = 2;
    // Loading comes first because it gives the player's environment the name slot1, which the save
    // on the next line passes to the client without being told it.
    EXPECT_TRUE(game.LoadCurrentPlayerEnvironment(String("slot1")));
    EXPECT_TRUE(game.SaveCurrentPlayerEnvironment());
    requests.bResult = false;
    EXPECT_FALSE(game.SaveCurrentPlayerEnvironmentVariable(String("lives"))) << "the client's answer is passed on";
    EXPECT_FALSE(game.LoadCurrentPlayerEnvironmentVariable(String("score")));
    EXPECT_EQ(requests.aCalls, (std::vector<std::string>{"load 2 slot1", "save 2 slot1", "saveVar 2 slot1 lives",
                                                         "loadVar 2 slot1 score"}));

    // Without callbacks the requests fail, yet a load still names the environment.
    game.SetPlayerEnvironmentSaveCallback(nullptr, nullptr);
    game.SetPlayerEnvironmentLoadCallback(nullptr, nullptr);
    game.SetPlayerEnvironmentVariableSaveCallback(nullptr, nullptr);
    game.SetPlayerEnvironmentVariableLoadCallback(nullptr, nullptr);
    // The result is false, but the name has already changed from slot1 to slot2.
    EXPECT_FALSE(game.LoadCurrentPlayerEnvironment(String("slot2")));
    EXPECT_STREQ(after->GetEnvironmentName().CStr(), "slot2");
    EXPECT_FALSE(game.SaveCurrentPlayerEnvironment());
    EXPECT_FALSE(game.SaveCurrentPlayerEnvironmentVariable(String("lives")));
    EXPECT_FALSE(game.LoadCurrentPlayerEnvironmentVariable(String("lives")));
    // With the save callback back in place, the logged line shows that the name left by the failed
    // load is the one in use.
    game.SetPlayerEnvironmentSaveCallback(Save, &requests);
    game.SaveCurrentPlayerEnvironment();
    EXPECT_EQ(requests.aCalls.back(), "save 2 slot2");
}

// Before a network record is installed, setting the URL fails and reading it gives an empty
// string.
TEST(GamePlayerEnvironmentTest, TheURLAndMethodLiveInTheKernel) {
    World w;
    EXPECT_FALSE(w.pGame->SetCurrentPlayerEnvironmentURL(String("http://x")));
    EXPECT_STREQ(w.pGame->GetCurrentPlayerEnvironmentURL().CStr(), "");
    NetworkRecord record;
    EXPECT_TRUE(w.pGame->SetCurrentPlayerEnvironmentURL(String("http://example.org/env")));
    EXPECT_TRUE(w.pGame->SetCurrentPlayerEnvironmentMethod(1));
    // Made after the values were set, and never given them itself, so it can only have read them
    // from the kernel's record.
    Game* other = new Game;
    EXPECT_STREQ(other->GetCurrentPlayerEnvironmentURL().CStr(), "http://example.org/env") << "shared by every game";
    EXPECT_EQ(other->GetCurrentPlayerEnvironmentMethod(), 1);
    other->Release();
}
