/*
 * Checks a table of translations, filled text by text or from an XML file. Language 0 holds texts
 * without regard to category, among them the descriptions that make the other languages exist;
 * languages from 1 on hold texts by category and reference. A language must therefore be described
 * before it can take a text. A lookup that finds nothing answers the reference itself, so the
 * tests recognise a missing text by getting its reference back.
 */
#include "EngineCore/Kernel/Localization.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace Veltane::EngineCore;

namespace {

class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override { Crc32::Init(); }

    // Describes languages 1 to n in language 0, with the given short descriptions.
    void Describe(const std::vector<const char*>& shortNames) {
        for (size_t i = 0; i < shortNames.size(); ++i) {
            String reference;
            // Languages count from 1, so the first name in the list goes to
            // Short_Language_Description_1.
            reference.Format("Short_Language_Description_%d", static_cast<int>(i + 1));
            oTable.SetTranslationFor(0, "", reference, shortNames[i]);
            reference.Format("Long_Language_Description_%d", static_cast<int>(i + 1));
            oTable.SetTranslationFor(0, "", reference, (std::string(shortNames[i]) + " (long)").c_str());
        }
    }

    std::string Get(u32 language, const char* category, const char* reference) {
        // Copied into a std::string before any temporary made for the call ends, and so that the
        // checks compare characters rather than pointers.
        return oTable.GetTranslationFor(language, category, reference).CStr();
    }

    Localization oTable;
};

}  // namespace

TEST_F(LocalizationTest, EmptyTableAnswersTheReference) {
    EXPECT_EQ(0u, oTable.GetLanguageCount());
    EXPECT_EQ(1u, oTable.FindLanguage());
    EXPECT_EQ(0u, oTable.GetLanguageFromShortDescription("English"));
    for (u32 language = 0; language < 3; ++language) EXPECT_EQ("Hello", Get(language, "Menu", "Hello"));
    const String reference("Hello");
    // The addresses match: a miss hands back the caller's own object, so the answer lives no
    // longer than the reference passed in.
    EXPECT_EQ(&reference, &oTable.GetTranslationFor("Menu", reference));
}

TEST_F(LocalizationTest, LanguagesComeFromTheirDescriptions) {
    Describe({"English"});
    EXPECT_EQ(1u, oTable.GetLanguageCount());
    EXPECT_EQ(1u, oTable.FindLanguage());
    EXPECT_EQ(1u, oTable.GetLanguageFromLongDescription("English (long)"));
    // Only one language is described: language 2 takes nothing.
    oTable.SetTranslationFor(2, "Menu", "Hello", "Hallo");
    EXPECT_EQ("Hello", Get(2, "Menu", "Hello"));

    Describe({"English", "Francais", "Deutsch"});
    EXPECT_EQ(3u, oTable.GetLanguageCount());
    EXPECT_EQ(2u, oTable.GetLanguageFromShortDescription("Francais"));
    // With languages described, an unknown name answers 1; the empty table answered 0.
    EXPECT_EQ(1u, oTable.GetLanguageFromShortDescription("Klingon"));
    EXPECT_EQ(1u, oTable.FindLanguage());
    // Replaces the description of language 3, Deutsch, which moves the answer of FindLanguage from
    // 1 to 3.
    Describe({"English", "Francais", "Unknown"});
    EXPECT_EQ(3u, oTable.FindLanguage());

    oTable.SetTranslationFor(3, "Menu", "Hello", "Hallo");
    // The lookup without a language number reads language 3, the one FindLanguage has just
    // answered.
    EXPECT_EQ("Hallo", std::string(oTable.GetTranslationFor("Menu", "Hello").CStr()));
    EXPECT_EQ("Hello", std::string(oTable.GetTranslationFor("Other", "Hello").CStr()));
    EXPECT_EQ("Hello", Get(4, "Menu", "Hello"));
}

TEST_F(LocalizationTest, EmptyTextsReplaceOnlyInLanguageZero) {
    Describe({"English"});
    oTable.SetTranslationFor(1, "Menu", "Quit", "Exit");
    // Outside language 0 an empty text is ignored, so Exit stays until a text with characters
    // replaces it.
    oTable.SetTranslationFor(1, "Menu", "Quit", "");
    EXPECT_EQ("Exit", Get(1, "Menu", "Quit"));
    oTable.SetTranslationFor(1, "Menu", "Quit", "Leave");
    EXPECT_EQ("Leave", Get(1, "Menu", "Quit"));

    oTable.SetTranslationFor(0, "", "Title", "Game");
    oTable.SetTranslationFor(0, "", "Title", "");
    // A missing entry would answer Title. The empty answer shows that the entry exists with an
    // empty text, and that the category plays no part in language 0.
    EXPECT_EQ("", Get(0, "ignored", "Title"));
}

TEST_F(LocalizationTest, ResetsDropCategoriesButKeepLanguageZero) {
    Describe({"English", "Francais"});
    oTable.SetTranslationFor(1, "Menu", "Quit", "Exit");
    oTable.SetTranslationFor(2, "Menu", "Quit", "Sortir");
    oTable.SetTranslationFor(2, "Hud", "Score", "Points");
    oTable.ResetCategory("Nowhere");
    EXPECT_EQ("Sortir", Get(2, "Menu", "Quit"));
    // One call drops the category from both languages, while Hud keeps its texts.
    oTable.ResetCategory("Menu");
    EXPECT_EQ("Quit", Get(1, "Menu", "Quit"));
    EXPECT_EQ("Quit", Get(2, "Menu", "Quit"));
    EXPECT_EQ("Points", Get(2, "Hud", "Score"));

    oTable.ResetAllCategory();
    // The count survives because it rests on the descriptions, which language 0 keeps.
    EXPECT_EQ(2u, oTable.GetLanguageCount());
    EXPECT_EQ("Score", Get(2, "Hud", "Score"));
    EXPECT_EQ("Francais", Get(0, "", "Short_Language_Description_2"));
    // A new description brings back one language slot, not all of them: a
    // described language without a slot takes no text.
    Describe({"English", "Francais", "Deutsch"});
    oTable.SetTranslationFor(3, "Menu", "Quit", "Beenden");
    EXPECT_EQ("Quit", Get(3, "Menu", "Quit"));
    // The slot that came back is that of language 1, so this text is taken.
    oTable.SetTranslationFor(1, "Menu", "Quit", "Exit");
    EXPECT_EQ("Exit", Get(1, "Menu", "Quit"));
}

TEST_F(LocalizationTest, LoadMergesAFile) {
    XMLObject xml;
    XMLNode* root = xml.GetDocument()->AppendChild("Localization", nullptr);
    const char* const aNames[][2] = {{"Short_Language_Description_1", "English"},
                                     {"Long_Language_Description_1", "English (UK)"},
                                     {"Short_Language_Description_2", "Francais"},
                                     {"Long_Language_Description_2", "Francais (France)"}};
    // Strings directly under the root go to language 0, where they describe the two languages.
    for (const auto& name : aNames) root->AppendChild("S", name[1])->SetAttribute("Ref", name[0]);
    const char* const aTexts[][2] = {{"Hello", "Hello!"}, {"Bonjour", "Bonjour !"}};
    // The L elements carry no number: their order decides, the first filling language 1 and the
    // second language 2.
    for (const auto& texts : aTexts) {
        XMLNode* category = root->AppendChild("L", nullptr)->AppendChild("C", nullptr);
        category->SetAttribute("Cat", "Menu");
        category->AppendChild("S", texts[1])->SetAttribute("Ref", "Hello");
        // An entry without text reads back as its reference, like one that was never there.
        category->AppendChild("S", nullptr)->SetAttribute("Ref", "Untranslated");
        category->AppendChild("s", "lower case is another element")->SetAttribute("Ref", "Skipped");
    }
    root->AppendChild("X", "unknown elements are skipped");

    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/localizationXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/texts.xml";
    ASSERT_TRUE(xml.DumpToFile(path.c_str()));

    ASSERT_TRUE(oTable.Load(path.c_str()));
    EXPECT_STREQ(path.c_str(), oTable.GetFileName().CStr());
    EXPECT_EQ(2u, oTable.GetLanguageCount());
    EXPECT_EQ(2u, oTable.GetLanguageFromLongDescription("Francais (France)"));
    EXPECT_EQ("Hello!", Get(1, "Menu", "Hello"));
    EXPECT_EQ("Bonjour !", Get(2, "Menu", "Hello"));
    EXPECT_EQ("Untranslated", Get(2, "Menu", "Untranslated"));
    EXPECT_EQ("Skipped", Get(1, "Menu", "Skipped"));

    // A second load merges: its first language fills language 1 again.
    ASSERT_TRUE(oTable.Load(path.c_str()));
    EXPECT_EQ(2u, oTable.GetLanguageCount());
    EXPECT_EQ("Bonjour !", Get(2, "Menu", "Hello"));

    // A file that cannot be read leaves the tables; only the name changes.
    const std::string missing = std::string(folder) + "/missing.xml";
    EXPECT_FALSE(oTable.Load(missing.c_str()));
    EXPECT_STREQ(missing.c_str(), oTable.GetFileName().CStr());
    EXPECT_EQ("Hello!", Get(1, "Menu", "Hello"));

    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}
