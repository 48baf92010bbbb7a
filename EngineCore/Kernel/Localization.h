#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

// The kernel's table of translated texts. A text is found by a language
// number, a category and a reference text; with no translation the reference
// itself is the answer, so callers always have something to show. Language 0
// is language independent and holds the languages' names; languages 1 to N
// hold their texts by category. Categories and references are kept only as
// the CRC-32 of their text.
class Localization {
public:
    // Makes an empty table.
    Localization();
    // Destroys every table.
    ~Localization();
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // Returns the number of languages: half the number of language-0 entries.
    u32 GetLanguageCount() const;
    // Returns the translation of `reference` in `category` for `language`, or `reference` itself.
    const String& GetTranslationFor(u32 language, const String& category, const String& reference) const;
    // Returns the translation for the language FindLanguage picks, or `reference` itself.
    const String& GetTranslationFor(const String& category, const String& reference) const;
    // Stores a text for a language, category and reference.
    void SetTranslationFor(u32 language, const String& category, const String& reference, const String& text);
    // Returns the language whose short description is `description`; else 1 with languages, 0 without.
    u32 GetLanguageFromShortDescription(const String& description) const;
    // Returns the language whose long description is `description`; else 1 with languages, 0 without.
    u32 GetLanguageFromLongDescription(const String& description) const;
    // Returns the language to use when none is given.
    u32 FindLanguage() const;
    // Removes a category and its texts from every language; language 0 stays.
    void ResetCategory(const String& category);
    // Removes every language's texts; language 0 stays.
    void ResetAllCategory();
    // Merges a localization file into the tables; false when it cannot be read.
    bool Load(const String& path);
    // Does nothing: the player never writes localization files.
    void Save();
    // Returns the path given to the last Load.
    const String& GetFileName() const { return sFileName; }

private:
    // Tables are held by pointer: a table has a virtual interface, and
    // containers move their elements as raw bytes.
    typedef IntegerHashTable<String, 0> TextTable;
    typedef IntegerHashTable<TextTable*, 0> CategoryTable;

    // Returns the language number whose description, made from `format`, is `description`.
    u32 GetLanguageFromDescription(const char* format, const String& description) const;
    // Stores a language-0 text, adding a language when the descriptions outgrow them.
    void SetBaseText(u32 key, const String& text);
    // Returns language `language`'s text table of `categoryKey`, adding it when absent; null when it cannot.
    TextTable* GetOrAddCategory(u32 language, u32 categoryKey);
    // Adds `text` under `key`, or replaces the text there.
    static void SetText(TextTable& table, u32 key, const String& text);
    // Appends one empty language.
    void AddLanguage();
    // Destroys a category's text table.
    static void DestroyTexts(TextTable* texts);
    // Destroys a language's category tables and the language's own table.
    static void DestroyLanguage(CategoryTable* categories);
    // Destroys every language and empties the array.
    void DestroyLanguages();

    String sFileName;
    TextTable oBaseTable;
    Array<CategoryTable*, 0> aLanguages;
};

}  // namespace EngineCore
}  // namespace Veltane
