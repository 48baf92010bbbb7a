/*
 * Checks how a Game keeps its referenced scenes, from adding and removing them to saving, loading
 * and unloading them and finding objects in them. The table is keyed by the CRC-32 of the scene
 * name, so listing, saving and index access follow that order and not the order of addition. Each
 * entry pairs a scene with flags, and those flags decide whether the reference is saved, whether
 * it is loaded with the rest and whether a missing file counts as a failure. Tests that read scene
 * files set up a temporary work folder and a file manager in the shared Kernel.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "GameTestSupport.h"
#include "GameWorldTestSupport.h"

#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"

using namespace Veltane::EngineCore;
using FileManagerTestSupport::TempFolder;
using FileManagerTestSupport::WriteFile;
using FileTest::MemoryFile;
using GameTest::LogRecorder;
using GameWorldTest::World;

namespace {

std::vector<std::string> Names(const Game& game) {
    std::vector<std::string> names;
    for (u32 i = 0; i < game.GetReferencedSceneCount(); ++i) names.push_back(game.GetReferencedSceneNameAt(i)->CStr());
    return names;
}

// Looks the entry up by the CRC-32 of its name and uses the result unchecked, so the name must
// already be referenced. SceneOf has the same precondition.
u32 FlagsOf(const Game& game, const char* name) { return game.oReferencedScenes.Get(Crc32::Compute(name))->iFlags; }

Scene* SceneOf(const Game& game, const char* name) { return game.oReferencedScenes.Get(Crc32::Compute(name))->pScene; }

// Builds the bytes of a saved section: a count, then for each entry its name and, if withFlags is
// set, its flags. Version 10 has the flags and version 9 does not, so leaving them out also makes
// a truncated version 10 section.
std::vector<u8> Section(const std::vector<std::pair<std::string, u32>>& entries, bool withFlags) {
    MemoryFile file(true);
    file << static_cast<u32>(entries.size());
    for (const auto& e : entries) {
        file << String(e.first.c_str());
        if (withFlags) file << e.second;
    }
    return file.Bytes();
}

// A work folder whose "Scenes/" holds the named scene files, with a file manager, for one test.
struct SceneFiles {
    // The members are built before this body runs, so the folder exists when the files are written
    // and the manager exists when the kernel is given its address.
    explicit SceneFiles(const std::vector<std::string>& present) {
        for (const std::string& name : present) WriteFile(oFolder / ("Scenes/" + name + ".scn"), SceneTest::EmptySceneFile());
        Kernel* kernel = Kernel::GetInstance();
        kernel->pFileManager = &oManager;
        kernel->SetWorkPath(String((oFolder.Path() + "/").c_str()));
    }
    // The body runs before the members are destroyed, so the kernel lets go of the manager while
    // it still exists. Later tests share that kernel.
    ~SceneFiles() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pFileManager = nullptr;
        kernel->SetWorkPath(String());
    }
    TempFolder oFolder;
    FileManager oManager;
};

}  // namespace

TEST(GameReferencedScenesTest, ReferencesAreKeptByIDWithTheirFirstFlags) {
    World w;
    Game& game = *w.pGame;
    // The index steps below rely on this order: Level1 is 0, Intro is 1 and Menu is 2. If a name
    // is changed, these checks fail first and show why.
    ASSERT_LT(Crc32::Compute("Level1"), Crc32::Compute("Intro"));
    ASSERT_LT(Crc32::Compute("Intro"), Crc32::Compute("Menu"));
    game.AddReferencedScene(String("Intro"), Game::kSceneRefExternal);
    game.AddReferencedScene(String("Level1"), 0);
    game.AddReferencedScene(String("Level1"), Game::kSceneRefExternal);
    // 0x103 combines external (1), run-time (2) and a bit the game does not know (0x100), which
    // must survive changes and saving.
    game.AddReferencedScene(String("Menu"), 0x103);
    EXPECT_EQ(FlagsOf(game, "Level1"), 0u) << "a second add changes nothing";
    EXPECT_EQ(SceneOf(game, "Level1")->GetRefCount(), 1u) << "nor takes another reference";
    EXPECT_EQ(SceneOf(game, "Level1")->iID, Crc32::Compute("Level1"));
    EXPECT_TRUE(SceneOf(game, "Level1")->iFlags & Scene::kFlagPersistent);
    EXPECT_EQ(Names(game), (std::vector<std::string>{"Level1", "Intro", "Menu"})) << "by ID, not by addition";

    // Table order, runtime references left out, unknown bits kept.
    MemoryFile file(true);
    EXPECT_TRUE(game.SaveReferencedScenes(file));
    EXPECT_EQ(file.Bytes(), Section({{"Level1", 0}, {"Intro", 1}}, true));
    // Index 2 is Menu, so clearing external turns 0x103 into 0x102 and leaves the other bits
    // alone. Index 0 is Level1, which goes from 0 to 1.
    game.SetReferencedSceneExternalAt(2, false);
    game.SetReferencedSceneExternalAt(0, true);
    game.SetReferencedSceneExternalAt(3, true);  // past the end: ignored
    EXPECT_EQ(FlagsOf(game, "Menu"), 0x102u);
    EXPECT_EQ(FlagsOf(game, "Level1"), 1u);
    // External comes back and run-time goes, which makes 0x101. Without the run-time bit, Menu is
    // now written to the file.
    game.SetReferencedSceneExternalAt(2, true);
    game.oReferencedScenes.Get(Crc32::Compute("Menu"))->iFlags &= ~Game::kSceneRefRuntime;
    MemoryFile withUnknownBits(true);
    game.SaveReferencedScenes(withUnknownBits);
    EXPECT_EQ(withUnknownBits.Bytes(), Section({{"Level1", 1}, {"Intro", 1}, {"Menu", 0x101}}, true));

    // Removal by name and by index releases the scene; bad indices are ignored.
    Scene* intro = SceneOf(game, "Intro");
    // The extra reference keeps the scene alive past its removal, so its count can still be read:
    // 2 before, 1 after.
    intro->AddRef();
    game.RemoveReferencedScene(String("Intro"));
    EXPECT_EQ(intro->GetRefCount(), 1u);
    intro->Release();
    game.RemoveReferencedScene(String("Nothing"));
    // With Intro gone two entries remain, so index 2 is past the end and is ignored, while index 1
    // is Menu.
    game.RemoveReferencedSceneAt(2);
    EXPECT_EQ(game.GetReferencedSceneNameAt(2), nullptr);
    game.RemoveReferencedSceneAt(1);
    EXPECT_EQ(Names(game), std::vector<std::string>{"Level1"});
    game.RemoveAllReferencedScenes();
    EXPECT_EQ(game.GetReferencedSceneCount(), 0u);
}

TEST(GameReferencedScenesTest, TheFileSectionOfBothVersions) {
    struct Case {
        const char* sName;
        std::vector<u8> aBytes;
        u8 iVersion;
        std::vector<std::string> aNames;
        std::vector<u32> aFlags;
        size_t iWarnings;
    };
    // Names and flags are expected in table order, so a file with Intro before Level1 gives Level1
    // first. The last two rows run out of data before an entry is complete, and they must yield no
    // entry and no warning about an invalid reference.
    const Case cases[] = {
        {"version 9 has no flags", Section({{"Intro", 0}, {"Level1", 0}}, false), 9, {"Level1", "Intro"}, {0, 0}, 0},
        {"version 10 restores flags", Section({{"Intro", 3}, {"Level1", 1}}, true), 10, {"Level1", "Intro"}, {1, 3}, 0},
        {"empty name discarded, its flags still read", Section({{"", 1}, {"Menu", 1}}, true), 10, {"Menu"}, {1}, 1},
        {"same ID twice keeps the first", Section({{"Menu", 0}, {"Menu", 1}}, true), 10, {"Menu"}, {0}, 0},
        {"count beyond the data", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 10, {}, {}, 0},
        {"truncated entry", Section({{"Menu", 1}}, false), 10, {}, {}, 0},
    };
    for (const Case& c : cases) {
        World w;
        // An entry from before the load shows that loading replaces the table: "Old" is expected
        // in none of the cases, even when the data is cut short. The load reports success each
        // time.
        w.pGame->AddReferencedScene(String("Old"), 0);
        MemoryFile file(true);
        file.Load(c.aBytes);
        LogRecorder log;
        EXPECT_TRUE(w.pGame->LoadReferencedScenes(file, c.iVersion)) << c.sName;
        EXPECT_EQ(Names(*w.pGame), c.aNames) << c.sName;
        for (size_t i = 0; i < c.aFlags.size(); ++i)
            EXPECT_EQ(w.pGame->oReferencedScenes.GetValueAt(static_cast<u32>(i)).iFlags, c.aFlags[i]) << c.sName;
        size_t warnings = 0;
        // Counts exact matches of this one message, so other log output does not disturb the
        // result.
        for (const std::string& line : LogRecorder::Lines()) warnings += line == "W Invalid Scene reference, discarding it";
        EXPECT_EQ(warnings, c.iWarnings) << c.sName;
    }
}

TEST(GameReferencedScenesTest, LoadingAllAndUnloading) {
    // Runtime has a file too, so when it stays unloaded the cause is its flag and not a missing
    // file. Absent has none.
    SceneFiles files({"Present", "Runtime"});
    struct Case {
        const char* sName;
        u32 iMissingFlags;
        bool bResult;
    };
    // A missing scene makes the whole call fail unless its reference is external, or is run-time
    // and so never tried.
    const Case cases[] = {
        {"missing external scene", Game::kSceneRefExternal, true},
        {"missing scene", 0, false},
        {"missing run-time scene is not tried", Game::kSceneRefRuntime, true},
    };
    for (const Case& c : cases) {
        World w;
        Game& game = *w.pGame;
        game.AddReferencedScene(String("Absent"), c.iMissingFlags);
        game.AddReferencedScene(String("Present"), 0);
        game.AddReferencedScene(String("Runtime"), Game::kSceneRefExternal | Game::kSceneRefRuntime);
        EXPECT_EQ(game.LoadAllReferencedScenes(), c.bResult) << c.sName;
        EXPECT_TRUE(SceneOf(game, "Present")->IsLoaded()) << c.sName << ": the walk goes on after a failure";
        EXPECT_FALSE(SceneOf(game, "Runtime")->IsLoaded()) << c.sName << ": run-time references are not loaded";
        EXPECT_FALSE(SceneOf(game, "Absent")->IsLoaded()) << c.sName;
    }

    World w;
    Game& game = *w.pGame;
    game.AddReferencedScene(String("Present"), 0);
    game.AddReferencedScene(String("Runtime"), Game::kSceneRefExternal | Game::kSceneRefRuntime);
    // Loaded directly, because LoadAllReferencedScenes skips run-time references. This gives the
    // unload below a loaded run-time scene to clear.
    SceneOf(game, "Runtime")->Load();
    game.LoadAllReferencedScenes();
    Scene* present = SceneOf(game, "Present");
    Object* object = w.ObjectWithAI(5, nullptr, present);
    game.UnloadAllReferencedScenes();
    EXPECT_FALSE(present->IsLoaded());
    EXPECT_FALSE(SceneOf(game, "Runtime")->IsLoaded()) << "every reference is cleared, whatever its flags";
    EXPECT_EQ(object->pScene, nullptr);
    EXPECT_EQ(game.GetReferencedSceneCount(), 2u) << "the references stay";

    // This call only queues the ID. It is accepted although the scene is already unloaded, and 7
    // is accepted although no such scene was added, but a repeated ID is not queued again.
    game.UnloadReferencedScene(present->iID);
    game.UnloadReferencedScene(7);
    game.UnloadReferencedScene(present->iID);
    ASSERT_EQ(game.aSceneUnloadQueue.GetCount(), 2u) << "queued once";
    EXPECT_EQ(game.aSceneUnloadQueue[0], present->iID);
    EXPECT_EQ(game.aSceneUnloadQueue[1], 7u);
}

TEST(GameReferencedScenesTest, GetObjectResolvesRuntimeObjectsAndObjectsOfLoadedScenes) {
    World w;
    Game& game = *w.pGame;
    Scene* loaded = w.LoadedScene("Level1");
    Object* inScene = w.ObjectWithAI(5, nullptr, loaded);
    Object* runtime = w.ObjectWithAI(0x80000008u, nullptr);
    game.AddReferencedScene(String("Level2"), 0);
    Scene* unloaded = SceneOf(game, "Level2");
    Object* inUnloaded = ObjectTest::NewObject(0);
    // Object 6 is in its scene, so the null expected for it below comes from the scene not being
    // loaded and not from a missing object.
    inUnloaded->SetID(6);
    unloaded->RestoreObject(inUnloaded);
    inUnloaded->Release();
    // A runtime object put into a scene is found both ways.
    loaded->AddObject(runtime);

    // Scene ID 0 asks for run-time objects, which is why object 5 is not found there. Another ID
    // picks a referenced scene, which must be loaded and contain the object; failing any of these
    // gives null.
    const struct {
        const char* sName;
        u32 iObject;
        u32 iScene;
        Object* pExpected;
    } cases[] = {
        {"runtime object", 0x80000008u, 0, runtime},
        {"runtime object in its scene", 0x80000008u, loaded->iID, runtime},
        {"scene object by scene", 5, loaded->iID, inScene},
        {"scene object is no runtime object", 5, 0, nullptr},
        {"object of a scene not loaded", 6, unloaded->iID, nullptr},
        {"scene not referenced", 5, Crc32::Compute("Elsewhere"), nullptr},
        {"no such object", 9, loaded->iID, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(game.GetObject(c.iObject, c.iScene), c.pExpected) << c.sName;
    loaded->RemoveObject(runtime, true);
}
