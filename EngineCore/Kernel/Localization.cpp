/*
 * Translates reference texts into numbered languages, with tables keyed by the CRC32 of category
 * and reference. Language 0 is the base table, which has no categories and also holds the
 * descriptions of the other languages; language n lives in slot n - 1 as a table of categories,
 * each owning a table of texts. Load merges an XML file into these tables, and lookups fall back
 * to the reference itself when nothing is found. Adding base texts can also open language slots,
 * because the number of languages is derived from the size of the base table.
 */
#include "EngineCore/Kernel/Localization.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

namespace {

const char kShortDescriptionFormat[] = "Short_Language_Description_%i";
const char kLongDescriptionFormat[] = "Long_Language_Description_%i";
// Log category of file reads.
const int kLoadSaveCategory = 3;

// Keys computed here from XML attributes have to equal the ones the lookups compute from a String,
// or loaded texts would not be found.
u32 KeyOf(const char* text) { return Crc32::Compute(text); }

bool IsNamed(const XMLNode* node, const char* name) { return node->GetName() == name; }

}  // namespace

Localization::Localization() {}

// The array holds plain pointers, so the language tables are destroyed before it is emptied.
Localization::~Localization() {
    DestroyLanguages();
    aLanguages.RemoveAll(true);
    oBaseTable.RemoveAll(true);
    sFileName.Empty();
}

// Two base texts, a short and a long description, count as one language: 5 base texts give 5 / 2 =
// 2.
u32 Localization::GetLanguageCount() const { return oBaseTable.GetCount() / 2; }

// The result refers either to a stored text or to the caller's own reference argument, so it must
// not outlive that argument or a change to the tables.
const String& Localization::GetTranslationFor(u32 language, const String& category, const String& reference) const {
    if (language == 0) {
        const String* text = oBaseTable.Get(Crc32::Compute(reference));
        return text ? *text : reference;
    }
    // Tested before the subtraction below: with 2 slots, language 2 reads slot 1 and language 3
    // gets its reference back.
    if (language > aLanguages.GetCount()) return reference;
    TextTable* const* texts = aLanguages[language - 1]->Get(Crc32::Compute(category));
    if (!texts) return reference;
    const String* text = (*texts)->Get(Crc32::Compute(reference));
    return text ? *text : reference;
}

const String& Localization::GetTranslationFor(const String& category, const String& reference) const {
    const u32 language = FindLanguage();
    if (language == 0) return GetTranslationFor(0, category, reference);
    if (!aLanguages.GetCount() || language > aLanguages.GetCount() || !aLanguages[language - 1]->GetCount())
        return reference;
    return GetTranslationFor(language, category, reference);
}

void Localization::SetText(TextTable& table, u32 key, const String& text) {
    if (String* old = table.Get(key))
        *old = text;
    else
        table.Add(key, text);
}

// If either the allocation or the array refuses, the slot count stays as it was, so callers check
// the count again before indexing.
void Localization::AddLanguage() {
    CategoryTable* categories = nullptr;
    if (!Memory::Alloc(categories, true, __FILE__, __LINE__, 0)) return;
    if (aLanguages.Add(categories) == Array<CategoryTable*, 0>::kInvalidIndex) DestroyLanguage(categories);
}

void Localization::DestroyTexts(TextTable* texts) {
    texts->~TextTable();
    Memory::OptimizedFree(texts, sizeof(TextTable));
}

// The category table stores only pointers to its text tables, so these go first, while they can
// still be reached.
void Localization::DestroyLanguage(CategoryTable* categories) {
    for (u32 i = 0; i < categories->GetCount(); ++i) DestroyTexts(categories->GetValueAt(i));
    categories->~CategoryTable();
    Memory::OptimizedFree(categories, sizeof(CategoryTable));
}

void Localization::DestroyLanguages() {
    for (u32 i = 0; i < aLanguages.GetCount(); ++i) DestroyLanguage(aLanguages[i]);
    aLanguages.RemoveAll(false);
}

// Replacing a text leaves the language count alone; only a new key can raise it. Going from 3 to 4
// base texts moves the count from 1 to 2, and one slot is added if there are fewer than 2.
void Localization::SetBaseText(u32 key, const String& text) {
    if (String* old = oBaseTable.Get(key)) {
        *old = text;
        return;
    }
    oBaseTable.Add(key, text);
    if (aLanguages.GetCount() < GetLanguageCount()) AddLanguage();
}

Localization::TextTable* Localization::GetOrAddCategory(u32 language, u32 categoryKey) {
    // Languages are appended one at a time, so after a reset a described
    // language may have no slot yet: it then takes no text.
    if (language == 0 || language > aLanguages.GetCount()) return nullptr;
    CategoryTable* categories = aLanguages[language - 1];
    if (TextTable* const* texts = categories->Get(categoryKey)) return *texts;
    TextTable* texts = nullptr;
    if (!Memory::Alloc(texts, true, __FILE__, __LINE__, 0)) return nullptr;
    // Until the add succeeds no language owns the new table, so it is destroyed here on failure.
    if (!categories->Add(categoryKey, texts)) {
        DestroyTexts(texts);
        return nullptr;
    }
    return texts;
}

void Localization::SetTranslationFor(u32 language, const String& category, const String& reference,
                                     const String& text) {
    const u32 key = Crc32::Compute(reference);
    if (language == 0) {
        SetBaseText(key, text);
        return;
    }
    if (language > GetLanguageCount() || !aLanguages.GetCount()) return;
    TextTable* texts = GetOrAddCategory(language, Crc32::Compute(category));
    if (!texts) return;
    // An empty text never replaces a translation of a real language.
    if (texts->Get(key) && text.IsEmpty()) return;
    SetText(*texts, key, text);
}

// Formats the description reference of each language in turn and compares its base text. Without a
// match the answer is language 1 if a slot exists, otherwise 0, so a result of 1 does not prove a
// match.
u32 Localization::GetLanguageFromDescription(const char* format, const String& description) const {
    if (oBaseTable.GetCount() >= 2) {
        const String noCategory;
        for (u32 language = 1; language <= GetLanguageCount(); ++language) {
            String reference;
            reference.Format(format, static_cast<int>(language));
            if (GetTranslationFor(0, noCategory, reference) == description) return language;
        }
    }
    return aLanguages.GetCount() ? 1 : 0;
}

u32 Localization::GetLanguageFromShortDescription(const String& description) const {
    return GetLanguageFromDescription(kShortDescriptionFormat, description);
}

u32 Localization::GetLanguageFromLongDescription(const String& description) const {
    return GetLanguageFromDescription(kLongDescriptionFormat, description);
}

// With 6 base texts, languages 1 to 3 are searched for the short description "Unknown"; if none
// has it, the fallback of the description search applies. With 2 base texts or fewer the answer is
// 1 even when no slot exists, which is why the lookup checks the slots again.
u32 Localization::FindLanguage() const {
    if (oBaseTable.GetCount() > 2) return GetLanguageFromShortDescription(String("Unknown"));
    return 1;
}

void Localization::ResetCategory(const String& category) {
    const u32 key = Crc32::Compute(category);
    for (u32 i = 0; i < aLanguages.GetCount(); ++i) {
        TextTable* const* texts = aLanguages[i]->Get(key);
        if (!texts) continue;
        // The pointer is copied out first, because texts points into the table that Remove
        // changes.
        TextTable* removed = *texts;
        aLanguages[i]->Remove(key);
        DestroyTexts(removed);
    }
}

// The base table stays, so GetLanguageCount still reports the described languages although their
// slots are gone.
void Localization::ResetAllCategory() { DestroyLanguages(); }

// Existing entries are overwritten or kept, not cleared beforehand. The path is remembered even
// when loading fails.
bool Localization::Load(const String& path) {
    sFileName = path;
    if (path.IsEmpty()) return false;
    XMLObject xml;
    if (!xml.CreateFromFile(path.CStr())) {
        Log::ErrorF(kLoadSaveCategory, "Could not load localization file %s", path.CStr());
        return false;
    }
    const XMLNode* root = xml.GetDocument()->RootElement();
    if (!root) return false;

    u32 languageCount = 0;
    for (u32 i = 0; i < root->GetChildCount(); ++i) {
        const XMLNode* child = root->GetChild(i);
        if (IsNamed(child, "S")) {
            SetBaseText(KeyOf(child->Attribute("Ref")), child->GetValue());
            continue;
        }
        if (!IsNamed(child, "L")) continue;
        // Languages are numbered by the order of their L elements, whatever S elements stand
        // between them.
        const u32 language = ++languageCount;
        if (aLanguages.GetCount() < language) AddLanguage();
        for (u32 c = 0; c < child->GetChildCount(); ++c) {
            const XMLNode* category = child->GetChild(c);
            if (!IsNamed(category, "C")) continue;
            TextTable* texts = GetOrAddCategory(language, KeyOf(category->Attribute("Cat")));
            // Gives up on this language only; the next L element is still read.
            if (!texts) break;
            for (u32 s = 0; s < category->GetChildCount(); ++s) {
                const XMLNode* entry = category->GetChild(s);
                if (!IsNamed(entry, "S")) continue;
                const char* reference = entry->Attribute("Ref");
                // An entry without text stands for itself.
                SetText(*texts, KeyOf(reference), entry->GetValue().IsEmpty() ? String(reference) : entry->GetValue());
            }
        }
    }
    return true;
}

void Localization::Save() {}

}  // namespace EngineCore
}  // namespace Veltane
