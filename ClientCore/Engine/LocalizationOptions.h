#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {
class Localization;
}

namespace ClientCore {

// The texts of the player's own interface in its three languages, written
// once at start-up into the engine's localization, and the language chosen.
class LocalizationOptions {
public:
    // One text: language, category, key and text, in the Windows Latin-1 character set.
    struct Row {
        EngineCore::u32 iLanguage;
        const char* pCategory;
        const char* pKey;
        const char* pText;
    };
    // The number of rows of the table.
    static const EngineCore::u32 kRowCount = 144;
    // The table: the language descriptions first, then languages 1, 2 and 3.
    static const Row aRows[kRowCount];

    // Writes every row into the localization; nothing without one.
    static void BuildLocalization();
    // Sets the localization and the language.
    static void SetLocalization(void* localization, EngineCore::u32 language);
    // Returns `key` itself: the player's messages are shown in their key text.
    static const EngineCore::String& GetTranslationFor(const EngineCore::String& category,
                                                       const EngineCore::String& key);

    // The engine's localization, set by the options manager before the table is built.
    static EngineCore::Localization* pLocalization;
    // The language the player runs in, set by the options manager after the table is built.
    static EngineCore::u32 iLanguage;
};

}  // namespace ClientCore
}  // namespace Veltane
