/*
 * Writes a player's environment variables as XML text and reads such text back into a player of a
 * game. Saving runs through BuildEnvironmentElement, which opens one environment element and has
 * WriteVariable append an element per selected variable, recursing into tables. Loading runs the
 * other way: GamePlayerEnvironmentLoad finds the player by its ID, has ReadVariable turn each
 * child element into a value and stores it on the player. Both sides must agree on the short
 * attribute names and the type numbers; loading also takes longer attribute names and type words.
 */
#include "ClientCore/Messaging/MessageBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ClientCore/Game/GameManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::XMLNode;
using EngineCore::u32;
using EngineCore::u64;

// Four characters and the terminator fill the array, so whatever replaces them must be exactly as
// long.
char MessageBuilder::sMagicNumber[5] = "KMN3";
EngineCore::CommandBuffer MessageBuilder::oProcessCommandBuffer;
EngineCore::CommandBuffer MessageBuilder::oProcessBuffer;

namespace {

// The variable a player environment element without children stands for: the environment exists but is empty.
const char kDummyVariable[] = "__Dummy__";

// The attribute's text, or the alternative's when the first is absent (or, with `emptyCounts`, empty too).
const char* AttributeOr(const XMLNode* element, const char* name, const char* alternative, bool emptyCounts) {
    const char* text = element->Attribute(name);
    // With `emptyCounts`, an empty first attribute gives way to the alternative, and the result is
    // null when that one is absent.
    if (text && (!emptyCounts || *text)) return text;
    return element->Attribute(alternative);
}

bool IsElement(const XMLNode* node) { return node && node->GetType() == XMLNode::kTypeElement; }

bool Equals(const char* text, const char* other) { return text && std::strcmp(text, other) == 0; }

// WriteVariable writes the type as its enum number, so these digits must stay equal to the values
// of AIVariable::Type for a saved environment to load back. An absent attribute arrives as null,
// equals nothing and ends as nil.
AIVariable::Type ReadType(const char* text) {
    if (Equals(text, "1") || Equals(text, "NUMBER")) return AIVariable::kTypeNumber;
    if (Equals(text, "2") || Equals(text, "STRING")) return AIVariable::kTypeString;
    if (Equals(text, "3") || Equals(text, "BOOLEAN")) return AIVariable::kTypeBoolean;
    if (Equals(text, "4")) return AIVariable::kTypeTable;
    return AIVariable::kTypeNil;
}

// Room the builders reserve per variable before they append, beyond what the output already holds.
const u32 kReservePerVariable = 100;

void Append(Buffer* out, const char* text) { out->AddData(static_cast<u32>(std::strlen(text)), text); }

// Appends the text with the five characters XML gives a meaning replaced by their references: a name or a string
// holding "<" or "&" would otherwise end its element early, and the server would read other variables than these.
void AppendEscaped(Buffer* out, const char* text, u32 length) {
    // Start of the text not yet appended. For "a<b", the character at 1 flushes "a", appends its
    // reference and moves `run` to 2; the call after the loop then appends "b".
    u32 run = 0;
    for (u32 i = 0; i < length; ++i) {
        const char* reference = nullptr;
        switch (text[i]) {
            case '&': reference = "&amp;"; break;
            case '<': reference = "&lt;"; break;
            case '>': reference = "&gt;"; break;
            case '"': reference = "&quot;"; break;
            case '\'': reference = "&apos;"; break;
            // Continues the loop, not the switch: an ordinary character only lengthens the pending
            // run.
            default: continue;
        }
        out->AddData(i - run, text + run);
        Append(out, reference);
        run = i + 1;
    }
    out->AddData(length - run, text + run);
}

void AppendEscaped(Buffer* out, const String& text) { AppendEscaped(out, text.CStr(), text.GetLength()); }

}  // namespace

bool MessageBuilder::MatchesEnvironmentVariable(const String& name, const String& pattern) {
    if (std::strchr(pattern.CStr(), '*')) return name.Match(pattern.CStr(), 0, true);
    return name == pattern;
}

void MessageBuilder::AiVariableValueToXML(const AIVariable* variable, const String& name, Buffer* out) {
    WriteVariable(variable, name, out, 0);
}

void MessageBuilder::WriteVariable(const AIVariable* variable, const String& name, Buffer* out, unsigned depth) {
    if (!variable || !out) return;
    char text[64];
    std::snprintf(text, sizeof(text), "<V t=\"%i\" ", int(variable->GetType()));
    Append(out, text);
    if (!name.IsEmpty()) {
        Append(out, "n=\"");
        AppendEscaped(out, name);
        Append(out, "\" ");
    }
    Append(out, ">");
    switch (variable->GetType()) {
        case AIVariable::kTypeNumber:
            // The largest float takes 39 digits, a point and six decimals, 47 characters with a
            // minus sign, so 64 bytes are enough. Digits beyond the sixth decimal are lost in a
            // save.
            std::snprintf(text, sizeof(text), "%f", static_cast<double>(variable->GetNumberValue()));
            Append(out, text);
            break;
        case AIVariable::kTypeString: AppendEscaped(out, variable->GetStringValue()); break;
        case AIVariable::kTypeBoolean: Append(out, variable->GetBooleanValue() ? "true" : "false"); break;
        case AIVariable::kTypeTable: {
            const AIVariable::Table* table = variable->GetTableValue();
            if (!table || depth >= AIVariable::kMaxLoadDepth) break;
            // Items are written without a name, so their order alone carries their position. At
            // the depth limit the break above skips them, but the element is still closed below.
            for (u32 i = 0; i < table->GetCount(); ++i) WriteVariable(&(*table)[i], String(), out, depth + 1);
            break;
        }
        default: break;
    }
    Append(out, "</V>");
}

bool MessageBuilder::BuildGamePlayerEnvironmentSave_XML(const GamePlayer* player, const String& environment,
                                                        Buffer* out) {
    return BuildEnvironmentElement(player, environment, nullptr, out);
}

bool MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(const GamePlayer* player, const String& environment,
                                                                const String& pattern, Buffer* out) {
    return BuildEnvironmentElement(player, environment, &pattern, out);
}

bool MessageBuilder::BuildEnvironmentElement(const GamePlayer* player, const String& environment,
                                             const String* pattern, Buffer* out) {
    if (!player || !out) return false;
    const EngineCore::StringHashTable<AIVariable>& variables = player->GetEnvironmentVariables();
    // Summed in 64 bits so that it cannot wrap: 200 bytes held and 3 variables ask for 500. A sum
    // beyond 32 bits only skips the reservation; the appends still run.
    const u64 wanted = u64(out->GetSize()) + u64(variables.GetCount()) * kReservePerVariable;
    if (wanted <= 0xFFFFFFFFu) out->Reserve(static_cast<u32>(wanted));
    char text[64];
    std::snprintf(text, sizeof(text), "<VE i=\"%i\" n=\"", int(player->GetID()));
    Append(out, text);
    AppendEscaped(out, environment);
    Append(out, "\">");
    for (u32 i = 0; i < variables.GetCount(); ++i) {
        const String& name = variables.GetKeyAt(i);
        // When nothing matches, the element is still written without children, which
        // GamePlayerEnvironmentLoad reads as an empty environment.
        if (pattern && !MatchesEnvironmentVariable(name, *pattern)) continue;
        WriteVariable(&variables.GetValueAt(i), name, out, 0);
    }
    Append(out, "</VE>");
    return true;
}

String MessageBuilder::XMLToAiVariableValue(AIVariable* variable, const XMLNode* element) {
    return ReadVariable(variable, element, 0);
}

String MessageBuilder::ReadVariable(AIVariable* variable, const XMLNode* element, unsigned depth) {
    if (!variable || !element) return String();
    if (element->GetName() != "V" && element->GetName() != "Var") return String();
    const String name(AttributeOr(element, "n", "name", false));
    const char* text = element->GetValue().CStr();
    switch (ReadType(AttributeOr(element, "t", "type", false))) {
        // strtod reads the leading number and ignores the rest, so "12abc" gives 12 and text
        // without a number gives 0.
        case AIVariable::kTypeNumber: variable->SetNumberValue(static_cast<float>(std::strtod(text, nullptr))); break;
        case AIVariable::kTypeString: variable->SetStringValue(element->GetValue()); break;
        case AIVariable::kTypeBoolean: variable->SetBooleanValue(Equals(text, "true") || Equals(text, "1")); break;
        case AIVariable::kTypeTable: {
            variable->SetType(AIVariable::kTypeTable);
            AIVariable::Table* table = variable->GetTableValue();
            // The type is already set here, so a table at the depth limit stays a table and merely
            // gets no items from its element.
            if (!table || depth >= AIVariable::kMaxLoadDepth) break;
            for (u32 i = 0; i < element->GetChildCount(); ++i) {
                const XMLNode* child = element->GetChild(i);
                if (!IsElement(child)) continue;
                AIVariable item;
                ReadVariable(&item, child, depth + 1);
                // Added even when the child had an unknown type, so that the items after it keep
                // their positions.
                table->Add(item);
            }
            break;
        }
        default: break;
    }
    return name;
}

bool MessageBuilder::GamePlayerEnvironmentLoad(const XMLNode* element, Game* game) {
    if (!element || !game) return false;
    const char* id = AttributeOr(element, "i", "userId", true);
    // Refused before the conversion, because strtoul would turn an empty ID into 0, which could be
    // the ID of a player.
    if (!id || !*id) return false;
    const u32 userID = static_cast<u32>(std::strtoul(id, nullptr, 10));
    GamePlayer* const* slot = game->oPlayers.Get(userID);
    GamePlayer* player = slot ? *slot : nullptr;
    if (!player) return false;

    const char* environment = AttributeOr(element, "n", "name", true);
    player->SetEnvironmentName(String(environment));
    bool anyChild = false;
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const XMLNode* child = element->GetChild(i);
        if (!IsElement(child)) continue;
        // Counts elements, not stored values: an element whose children all read as nil does not
        // get the dummy variable.
        anyChild = true;
        AIVariable value;
        const String name = XMLToAiVariableValue(&value, child);
        // A nil value is what an unknown type or a foreign element leaves, and it must not replace
        // a variable the player already has.
        if (value.GetType() == AIVariable::kTypeNil) continue;
        AIVariable* stored = player->SetEnvironmentVariable(name, value);
        // The status goes on the variable the player holds, as the local value ends with this pass
        // of the loop.
        if (stored) stored->SetStatus(GameManager::kEnvironmentStatusReady);
    }
    if (!anyChild) player->SetEnvironmentVariable(String(kDummyVariable), AIVariable());
    return true;
}

}  // namespace ClientCore
}  // namespace Veltane
