/*
 * Checks how game files are loaded, saved, reloaded and refused. WriteBody lays out the same
 * content for a chosen version, GameFileWorld puts it on disk behind a header, and the tests load
 * it through world.oGames.GetGame, then inspect the game's fields or the captured log. The save
 * tests go the other way and compare bytes on disk. Where a test expects the models a file names,
 * they are registered in the world before the load.
 */
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "tests/EngineCore/HighLevel/Game/GameFileTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Veltane::EngineCore;
using GameFileTest::GameFileWorld;
using GameFileTest::LogLines;
using FileManagerTestSupport::ReadFile;

// Differs from 0, the value a game keeps when its file is older than version 11 and holds no
// identifier.
const u32 kIdentifier = 0xCAFEF00Du;
// Differs from the default of 1, so a loaded option can be told from an untouched one.
const u32 kTexturesQuality = 3;

// Writes the body of a game file of `version` the way that version lays it out, with the same content whatever
// the version: main AI models Hero (and Helper where the count exists), object model Avatar and camera model Cam,
// scene Level (external), texture Rock, object model Tree, variable score = 7, textures quality 3, one test-script
// command and the identifier. `trailing` bytes end each section, as a newer writer's additions would.
void WriteBody(File& file, u8 version, u32 trailing = 0) {
    // Runs before EndWriteSection, so the filler counts as part of the section. A reader has to
    // skip to the section's end rather than go on from the last field it knows, or all that
    // follows is misread.
    auto tail = [&](File& f) {
        for (u32 i = 0; i < trailing; ++i) f << static_cast<u8>(0xEE);
    };
    // The count came with version 8; before it a single name stands alone, so Helper can't be
    // stored.
    if (version >= 8) file << 2u << String("Hero") << String("Helper");
    else file << String("Hero");
    // Version 3 meets both this condition and the next, so it holds the old name followed by the
    // two model names.
    if (version <= 3) file << String("legacy");
    if (version >= 3) file << String("Avatar") << String("Cam");
    file << 1u << String("Level");
    if (version >= 10) file << Game::kSceneRefExternal;
    if (version >= 5) file << 1u << static_cast<u8>(Resource::kTypeTexture) << String("Rock");
    if (version >= 7) file << 1u << String("Tree");
    if (version >= 9) {
        file.BeginWriteSection();
        AIVariable score;
        score.SetNumberValue(7.0f);
        file << 1u << String("score");
        score.Save(file);
        tail(file);
        file.EndWriteSection();
    }
    if (version >= 12) {
        file.BeginWriteSection();
        // The thirteen options the file keeps, textures quality first, then the defaults.
        const u32 options[] = {kTexturesQuality, 0, 0, 1, 2, 0, 0, 4, 1024, 1, 0, 0, 1};
        for (u32 value : options) file << value;
        tail(file);
        file.EndWriteSection();
    }
    // Fields don't lie in the order in which versions added them: this section dates from version
    // 6 but follows those of versions 9 and 12.
    if (version >= 6) {
        file.BeginWriteSection();
        file << static_cast<u8>(1) << static_cast<u8>(1) << String("run all");
        tail(file);
        file.EndWriteSection();
    }
    if (version >= 11) file << kIdentifier;
}

// Registers the two object models that WriteBody names from version 3 on. It must be built before
// the game is loaded, as the load looks them up by name.
struct Models {
    explicit Models(GameFileWorld& world) {
        world.oObjects.Model("Avatar", nullptr);
        world.oObjects.Model("Cam", nullptr);
    }
};

TEST(GameFileTest, EveryVersionLoadsWhatItHolds) {
    // Version 13 is one past the newest known format. It is laid out like 12, and must still load,
    // with a warning in the log.
    for (u8 version = 0; version <= 13; ++version) {
        SCOPED_TRACE(static_cast<int>(version));
        GameFileWorld world({"Hero", "Helper"});
        Models models(world);
        // Three filler bytes end each section, so every version that has sections also proves that
        // unknown additions are skipped.
        ASSERT_TRUE(world.WriteGame("Demo", "QmP", version, [&](File& f) { WriteBody(f, version, 3); }));
        LogLines log;
        Game* game = world.oGames.GetGame(String("Demo"));
        ASSERT_NE(game, nullptr);

        EXPECT_EQ(game->iHeaderKind, Resource::kHeaderKindP);
        EXPECT_EQ(game->aMainAIModels.GetCount(), version >= 8 ? 2u : 1u);
        EXPECT_EQ(game->aMainAIModels[0]->GetName(), String("Hero"));
        EXPECT_EQ(game->pMainObjectModel != nullptr, version >= 3);
        EXPECT_EQ(game->pMainCameraModel != nullptr, version >= 3);
        EXPECT_EQ(LogLines::Has("Detected use of a user main object model"), version >= 3);
        ASSERT_EQ(game->GetReferencedSceneCount(), 1u);
        EXPECT_EQ(*game->GetReferencedSceneNameAt(0), String("Level"));
        EXPECT_EQ(game->oReferencedScenes.GetValueAt(0).iFlags, version >= 10 ? Game::kSceneRefExternal : 0u);
        EXPECT_EQ(game->aAdditionalResourceReferences.GetCount(), version >= 5 ? 1u : 0u);
        EXPECT_EQ(game->aAdditionalObjectModelReferences.GetCount(), version >= 7 ? 1u : 0u);
        const AIVariable* score = game->GetPlayerInitialEnvironmentVariable(String("score"));
        // The -1 stands for a missing variable on both sides: below version 9 the lookup gives
        // null and -1 is compared with -1.
        EXPECT_EQ(score ? score->GetNumberValue() : -1.0f, version >= 9 ? 7.0f : -1.0f);
        EXPECT_EQ(game->GetOption(Game::kOptionTexturesQuality), version >= 12 ? kTexturesQuality : 1u);
        EXPECT_EQ(game->pEditionData->GetTestScriptCommandCount(), version >= 6 ? 1u : 0u);
        EXPECT_EQ(game->iGameIdentifier, version >= 11 ? kIdentifier : 0u);
        EXPECT_EQ(LogLines::Has("which has been saved in a more recent format"), version > 12);
        EXPECT_TRUE(LogLines::Has("3 Loaded game 'Demo'"));
        game->Release();
    }
}

TEST(GameFileTest, AnEmptyMainAIModelNameGivesNoModel) {
    GameFileWorld world;
    // In version 7 the three empty strings are the main AI, object and camera models, and the
    // three zeros are the counts of scenes, resources and object models. The empty section is the
    // test-script one.
    ASSERT_TRUE(world.WriteGame("Demo", "QmX", 7, [](File& f) {
        f << String() << String() << String() << 0u << 0u << 0u;
        f.BeginWriteSection();
        f.EndWriteSection();
    }));
    Game* game = world.oGames.GetGame(String("Demo"));
    ASSERT_NE(game, nullptr);
    // An empty name adds no entry at all, rather than a null one that users of the array would
    // have to check for.
    EXPECT_EQ(game->aMainAIModels.GetCount(), 0u);
    EXPECT_EQ(game->pMainObjectModel, nullptr);
    game->Release();
}

TEST(GameFileTest, SavingWritesBackTheBytesItLoaded) {
    GameFileWorld world({"Hero", "Helper"});
    Models models(world);
    ASSERT_TRUE(world.WriteGame("Demo", "QmI", Game::kGameFileVersion,
                                [](File& f) { WriteBody(f, Game::kGameFileVersion); }));
    // Read before Save, which overwrites the same path.
    const std::string written = ReadFile(world.GamePath("Demo"));
    Game* game = world.oGames.GetGame(String("Demo"));
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(game->Save());
    EXPECT_EQ(ReadFile(world.GamePath("Demo")), written) << "kind 2 is written back as QmI, every field in place";
    game->Release();
}

TEST(GameFileTest, WithoutEditionDataTheSectionIsEmpty) {
    GameFileWorld world;
    Game* game = new Game;
    game->oName = "Bare";
    game->DestroyEditionData();
    game->iGameIdentifier = 0x01020304u;
    ASSERT_TRUE(game->Save());
    const std::string bytes = ReadFile(world.GamePath("Bare"));
    // The file ends with four zero bytes for the empty section, then the identifier with its low
    // byte first: 0x01020304 gives 04 03 02 01. The explicit length of 8 is needed because the
    // literal starts with a zero byte, where a plain C string would end.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("\0\0\0\0\x04\x03\x02\x01", 8));
    EXPECT_EQ(bytes.substr(4, 3), "QmX") << "a new game takes the kernel's default kind";
    // Read back into a game that holds commands of its own: the empty section leaves them as they were.
    Game* reader = world.oGames.GetGame(String("Bare"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->iGameIdentifier, 0x01020304u);
    reader->pEditionData->AddTestScriptCommand(String("mine"));
    ASSERT_TRUE(reader->Reload());
    EXPECT_EQ(reader->pEditionData->GetTestScriptCommandCount(), 1u);
    reader->Release();
    game->Release();
}

TEST(GameFileTest, ReloadingKeepsTheFilesTestScriptCommandsOnce) {
    GameFileWorld world;
    Game* game = new Game;
    game->oName = "Scripted";
    game->pEditionData->AddTestScriptCommand(String("first"));
    game->pEditionData->AddTestScriptCommand(String("second"));
    ASSERT_TRUE(game->Save());
    Game* reader = world.oGames.GetGame(String("Scripted"));
    ASSERT_NE(reader, nullptr);
    // The check comes before the reload, so the first pass looks at the initial load and the next
    // two at a reload each. If reloading appended instead of replacing, the second pass would find
    // 4 commands.
    for (int load = 0; load < 3; ++load) {
        ASSERT_EQ(reader->pEditionData->GetTestScriptCommandCount(), 2u) << "after " << load << " reloads";
        EXPECT_EQ(reader->pEditionData->GetTestScriptCommandAt(0), String("first"));
        EXPECT_EQ(reader->pEditionData->GetTestScriptCommandAt(1), String("second"));
        ASSERT_TRUE(reader->Reload());
    }
    reader->Release();
    game->Release();
}

TEST(GameFileTest, BadFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* sName;
        const char* sMagic;
        u8 iVersion;
        bool bWrite;
        u32 iCut;  // bytes cut off the end of a whole version 12 body
        const char* sLog;
    } cases[] = {
        {"Missing", "QmP", 12, false, 0, "Cannot open "},
        {"Magic", "QmZ", 12, true, 0, "with a bad magic number"},
        {"LongMagic", "QmPP", 12, true, 0, "with a bad magic number"},
        {"Cut", "QmP", 12, true, 6, "is damaged or cut short"},
        {"../Escape", "QmP", 12, false, 0, "leaves the games folder"},
        {"", "QmP", 12, false, 0, "Trying to load a game file an empty file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        GameFileWorld world;
        // Rows without a file are refused either because opening fails or because of the name
        // itself.
        if (c.bWrite) {
            File body;
            ASSERT_TRUE(world.WriteGame(c.sName, c.sMagic, c.iVersion, [&](File& f) {
                WriteBody(f, c.iVersion);
                // Cuts after the whole body is written. Six bytes take off the 4-byte identifier
                // and the last 2 bytes of the test-script section; a cut of 0 leaves the size as
                // it is.
                f.GetStream().SetDataSize(f.GetStream().GetSize() - c.iCut);
            }));
        }
        LogLines log;
        EXPECT_EQ(world.oGames.GetGame(String(c.sName)), nullptr);
        // A refused game must not stay listed, or a later GetGame would hand out a half-loaded
        // one.
        EXPECT_EQ(world.oGames.GetGameCount(), 0u);
        EXPECT_TRUE(LogLines::Has(c.sLog));
    }
}

TEST(GameFileTest, SaveRefusesANamelessOrEscapingGame) {
    GameFileWorld world;
    Game* game = new Game;
    LogLines log;
    EXPECT_FALSE(game->Save());
    EXPECT_TRUE(LogLines::Has("Trying to save a Game file an empty file name"));
    // An absolute path is refused just like one that climbs out with dots.
    game->oName = "/tmp/x";
    EXPECT_FALSE(game->Save());
    EXPECT_TRUE(LogLines::Has("leaves the games folder"));
    game->Release();
}

TEST(GameFileTest, PackFolderIsThePathUpToItsLastSlash) {
    struct Case {
        const char* sPath;
        const char* sFolder;
    } cases[] = {
        {"/Volumes/Data/Games/demo.zvk", "/Volumes/Data/Games/"},
        {"demo.zvk", "/"},
        {"/demo.zvk", "/"},
        {"a/b/", "a/b/"},
    };
    GameFileWorld world;
    Game* game = new Game;
    EXPECT_TRUE(game->GetPackFolder().IsEmpty());
    // One game serves all rows, so each SetPackPath must also replace the folder left by the row
    // before. A path without a slash gives "/", and one that ends in a slash is returned whole.
    for (const Case& c : cases) {
        game->SetPackPath(String(c.sPath));
        EXPECT_EQ(game->GetPackPath(), String(c.sPath));
        EXPECT_EQ(game->GetPackFolder(), String(c.sFolder)) << c.sPath;
    }
    game->Release();
}

TEST(GameFileTest, ReloadReplacesTheContentAndKeepsTheEnvironment) {
    GameFileWorld world({"Hero", "Helper"});
    Models models(world);
    ASSERT_TRUE(world.WriteGame("Demo", "QmP", 12, [](File& f) { WriteBody(f, 12); }));
    Game* game = world.oGames.GetGame(String("Demo"));
    ASSERT_NE(game, nullptr);
    // This variable is in neither file, while score is in the first one only. Both must outlive
    // the reload, which adds to the environment without clearing it.
    AIVariable kept;
    kept.SetNumberValue(1.0f);
    game->SetPlayerInitialEnvironmentVariable(String("kept"), kept);
    // Gives the game a player, so that the empty list after Reload shows that players are dropped.
    game->CreatePlayer(0, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    ASSERT_EQ(game->oPlayers.GetCount(), 1u);

    // The new file: one main AI model, no main models, another scene, no variables.
    ASSERT_TRUE(world.WriteGame("Demo", "QmP", 12,
                                [](File& f) { GameFileTest::WriteMinimalBody(f, "Helper", "Other", 5); }));
    // Works on the same Game object, so the caller's pointer stays valid while its content is read
    // again from the rewritten file.
    ASSERT_TRUE(game->Reload());
    EXPECT_EQ(game->oPlayers.GetCount(), 0u);
    ASSERT_EQ(game->aMainAIModels.GetCount(), 1u);
    EXPECT_EQ(game->aMainAIModels[0]->GetName(), String("Helper"));
    EXPECT_EQ(game->pMainObjectModel, nullptr);
    ASSERT_EQ(game->GetReferencedSceneCount(), 1u);
    EXPECT_EQ(*game->GetReferencedSceneNameAt(0), String("Other"));
    EXPECT_NE(game->GetPlayerInitialEnvironmentVariable(String("score")), nullptr) << "variables the file dropped stay";
    EXPECT_NE(game->GetPlayerInitialEnvironmentVariable(String("kept")), nullptr);
    EXPECT_EQ(game->iGameIdentifier, 5u);
    game->Release();
}

}  // namespace
