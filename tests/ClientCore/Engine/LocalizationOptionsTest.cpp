/*
 * Checks the built-in table of translated texts and how it reaches the kernel's Localization.
 * OptionsManager::Init fills the object the kernel points to and selects language 3; the tests
 * then look texts up by language, category and key. The fixture lends its own Localization to the
 * kernel singleton and to LocalizationOptions, so both static pointers must be reset after each
 * test.
 */
#include "ClientCore/Engine/LocalizationOptions.h"

#include <gtest/gtest.h>

#include <string>

#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Localization.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"

using namespace Veltane::ClientCore;
using namespace EngineTest;
using Veltane::EngineCore::Kernel;
using Veltane::EngineCore::Localization;
using Veltane::EngineCore::String;

namespace {

// Returns the localization's text of a key in one language (the key itself when it has none).
std::string Text(const Localization& localization, u32 language, const char* category, const char* key) {
    // Since a missing text comes back as its key, a wrong category or key shows up as the key in
    // the failure.
    return localization.GetTranslationFor(language, String(category), String(key)).CStr();
}

class LocalizationOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kernel builds the CRC-32 table when it starts. It is not started here, so the
        // fixture has to build the table itself.
        Veltane::EngineCore::Crc32::Init();
        Kernel::GetInstance()->pLocalization = &oLocalization;
    }
    // Runs before the member oLocalization is destroyed, so neither static pointer is left aimed
    // at a dead object.
    void TearDown() override {
        Kernel::GetInstance()->pLocalization = nullptr;
        LocalizationOptions::SetLocalization(nullptr, 0);
    }
    PlayerFolders oFolders;
    Localization oLocalization;
};

}  // namespace

// Language 0 marks the six rows that describe the languages themselves. The counts are exact, so a
// row added to or removed from the table needs its number changed here.
TEST_F(LocalizationOptionsTest, TableHoldsEachLanguagesRowsInOrder) {
    u32 perLanguage[4] = {0, 0, 0, 0};
    u32 lastLanguage = 0;
    for (const LocalizationOptions::Row& row : LocalizationOptions::aRows) {
        // An assertion that ends the test, because the value indexes the four-element array below.
        ASSERT_LE(row.iLanguage, 3u);
        EXPECT_GE(row.iLanguage, lastLanguage) << row.pKey;  // descriptions first, then 1, 2, 3
        lastLanguage = row.iLanguage;
        ++perLanguage[row.iLanguage];
    }
    EXPECT_EQ(perLanguage[0], 6u);
    EXPECT_EQ(perLanguage[1], 41u);
    EXPECT_EQ(perLanguage[2], 44u);
    EXPECT_EQ(perLanguage[3], 53u);
    // Language 3 has no "Mute"; French has no "About" category.
    for (const LocalizationOptions::Row& row : LocalizationOptions::aRows) {
        EXPECT_FALSE(row.iLanguage == 3 && std::string(row.pKey) == "Mute");
        EXPECT_FALSE(row.iLanguage == 1 && std::string(row.pCategory) == "About");
    }
    EXPECT_STREQ(LocalizationOptions::aRows[1].pKey, "Long_Language_Description_1");
    // The literal is split after \xE7 because a hex escape takes in every hex digit that follows,
    // and the a of "ais" is one. The same holds for \xE9 before "cran" further down.
    EXPECT_EQ(std::string(LocalizationOptions::aRows[1].pText), "Fran\xE7" "ais");
}

TEST_F(LocalizationOptionsTest, InitBuildsTheTextsAndChoosesLanguageThree) {
    OptionsManager options;
    options.Init(Kernel::GetInstance());
    EXPECT_EQ(LocalizationOptions::iLanguage, 3u);
    EXPECT_EQ(LocalizationOptions::pLocalization, &oLocalization);
    EXPECT_EQ(oLocalization.GetLanguageCount(), 3u);
    EXPECT_EQ(oLocalization.GetLanguageFromLongDescription(String("Fran\xE7" "ais")), 1u);

    const struct {
        u32 language;
        const char* category;
        const char* key;
        const char* expected;
    } cases[] = {
        {1, "Menu_Options", "Mute", "Muet"},
        {2, "Menu_Options", "Mute", "Mute"},
        {1, "Menu_Options", "FullScreen", "Plein \xE9" "cran"},
        {3, "Menu_Options", "Options", "Quorin Web Player Options"},
        {3, "Menu_Options", "About Tallorand...", "About  Quorin Player..."},
        {2, "About", "Version", "ver. 2.1.5.8"},
        {2, "OrvikLauncher", "Quitter", "Quit"},
        {1, "ClientCore_Error", "Unable to connect to", "Impossible de se connecter \xE0"},
        {3, "ClientCore_Error", "server type missing", "Server type missing"},
    };
    // The key is printed on failure to tell which row was wrong.
    for (const auto& c : cases) EXPECT_EQ(Text(oLocalization, c.language, c.category, c.key), c.expected) << c.key;

}

// Addresses are compared, not texts: the function returns a reference to its second argument. The
// result is valid only as long as that key lives, so a reference to a temporary key must not be
// kept.
TEST_F(LocalizationOptionsTest, TranslationIsTheKeyArgumentItself) {
    const String category("ClientCore_Error");
    const String key("Cannot create Graphics Device");
    EXPECT_EQ(&LocalizationOptions::GetTranslationFor(category, key), &key);
}
