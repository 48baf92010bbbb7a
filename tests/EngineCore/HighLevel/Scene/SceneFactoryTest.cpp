/*
 * Checks how the scene factory shares, lists and drops scenes, by reference counts, name checks
 * and the text of its dump. A request by name finds a listed scene or makes an empty one, and
 * takes a reference that the test must give back. The second test builds up one world step by
 * step, so its expected dumps depend on the calls before them.
 */
#include "SceneFileTestSupport.h"

#include <gtest/gtest.h>

using namespace SceneFileTest;

namespace {

// The lines DumpContent writes, without their category.
std::vector<std::string> Dump(const SceneFactory& factory) {
    LogLines log(true);
    factory.DumpContent();
    std::vector<std::string> lines;
    // A recorded line is a category digit, a space and the text; the first two characters are cut
    // off.
    for (const std::string& line : log.Lines()) lines.push_back(line.substr(2));
    return lines;
}

}  // namespace

TEST(SceneFactory, GetSceneSharesByCaseSensitiveName) {
    SceneFileWorld w;
    Scene* first = w.oScenes.GetScene(String("Level"));
    Scene* again = w.oScenes.GetScene(String("Level"));
    Scene* other = w.oScenes.GetScene(String("level"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(again, first);
    // Both calls returned the one scene and each took a reference, hence the two releases below.
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_NE(other, first) << "names differing in case are different scenes";
    EXPECT_EQ(first->iID, Crc32::Compute(5, "Level"));
    EXPECT_TRUE(first->iFlags & Scene::kFlagPersistent);
    EXPECT_FALSE(first->IsLoaded()) << "the factory makes scenes empty";
    other->Release();
    again->Release();
    first->Release();
}

TEST(SceneFactory, ListedNamesAreRefusedAndTemporaryScenesUnlisted) {
    SceneFileWorld w;
    Scene* level = w.oScenes.CreatePersistantScene(String("Level"));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(w.oScenes.CreatePersistantScene(String("Level")), nullptr);
    EXPECT_FALSE(w.oScenes.SetScenePersistant(level, String("Level"))) << "a listed scene matches itself";
    EXPECT_EQ(level->iID, Crc32::Compute(5, "Level"));

    Scene* temporary = w.oScenes.CreateTemporaryScene();
    EXPECT_EQ(temporary->iID, 0u);
    EXPECT_TRUE(temporary->oName.IsEmpty());
    EXPECT_FALSE(w.oScenes.RemoveScene(temporary));
    // Made persistent by the scene itself, it is named but stays unlisted.
    EXPECT_TRUE(temporary->SetPersistant(String("Side")));
    EXPECT_EQ(temporary->iID, Crc32::Compute(4, "Side"));
    // The list does not know the temporary scene's new name, so this makes a second 'Side', the
    // one that the dump shows.
    Scene* side = w.oScenes.GetScene(String("Side"));
    EXPECT_NE(side, temporary);

    Scene* unnamed = w.oScenes.GetScene(String());
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->iID, 0u);
    EXPECT_EQ(w.oScenes.CreatePersistantScene(String()), nullptr) << "one listed scene without a name at most";

    // Scenes the test still holds stay listed with one reference each; an empty name is dumped as
    // 'Unknown'.
    w.oScenes.RemoveAllScenes();
    const std::vector<std::string> expected = {"========================", "Dumping Scene Factory :",
                                               "========================", "Scenes (3) :",
                                               "    -> 'Level' (1)",      "    -> 'Side' (1)",
                                               "    -> 'Unknown' (1)",    "========================"};
    EXPECT_EQ(Dump(w.oScenes), expected);

    side->Release();
    // Index 3 is the count line, after the three header lines.
    EXPECT_EQ(Dump(w.oScenes)[3], "Scenes (2) :") << "the last release unlists the scene";
    Scene* fresh = w.oScenes.GetScene(String("Side"));
    EXPECT_EQ(fresh->GetRefCount(), 1u);
    fresh->Release();
    unnamed->Release();
    temporary->Release();
    level->Release();
}
