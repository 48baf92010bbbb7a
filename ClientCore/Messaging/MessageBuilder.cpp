#include "ClientCore/Messaging/MessageBuilder.h"

#include <cstdlib>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::AIVariable;
using EngineCore::Game;
using EngineCore::GamePlayer;
using EngineCore::XMLNode;
using EngineCore::u16;
using EngineCore::u32;

char MessageBuilder::sMagicNumber[5] = "KMN3";
EngineCore::CommandBuffer MessageBuilder::oProcessCommandBuffer;
EngineCore::CommandBuffer MessageBuilder::oProcessBuffer;

namespace {

// The variable a player environment element without children stands for: the environment exists but is empty.
const char kDummyVariable[] = "__Dummy__";
const u16 kEnvironmentStatusReady = 0;

// The attribute's text, or the alternative's when the first is absent (or, with `emptyCounts`, empty too).
const char* AttributeOr(const XMLNode* element, const char* name, const char* alternative, bool emptyCounts) {
    const char* text = element->Attribute(name);
    if (text && (!emptyCounts || *text)) return text;
    return element->Attribute(alternative);
}

bool IsElement(const XMLNode* node) { return node && node->GetType() == XMLNode::kTypeElement; }

bool Equals(const char* text, const char* other) { return text && std::strcmp(text, other) == 0; }

AIVariable::Type ReadType(const char* text) {
    if (Equals(text, "1") || Equals(text, "NUMBER")) return AIVariable::kTypeNumber;
    if (Equals(text, "2") || Equals(text, "STRING")) return AIVariable::kTypeString;
    if (Equals(text, "3") || Equals(text, "BOOLEAN")) return AIVariable::kTypeBoolean;
    if (Equals(text, "4")) return AIVariable::kTypeTable;
    return AIVariable::kTypeNil;
}

}  // namespace

String MessageBuilder::XMLToAiVariableValue(AIVariable* variable, const XMLNode* element) {
    return ReadVariable(variable, element, 0);
}

String MessageBuilder::ReadVariable(AIVariable* variable, const XMLNode* element, unsigned depth) {
    if (!variable || !element) return String();
    if (element->GetName() != "V" && element->GetName() != "Var") return String();
    const String name(AttributeOr(element, "n", "name", false));
    const char* text = element->GetValue().CStr();
    switch (ReadType(AttributeOr(element, "t", "type", false))) {
        case AIVariable::kTypeNumber: variable->SetNumberValue(static_cast<float>(std::strtod(text, nullptr))); break;
        case AIVariable::kTypeString: variable->SetStringValue(element->GetValue()); break;
        case AIVariable::kTypeBoolean: variable->SetBooleanValue(Equals(text, "true") || Equals(text, "1")); break;
        case AIVariable::kTypeTable: {
            variable->SetType(AIVariable::kTypeTable);
            AIVariable::Table* table = variable->GetTableValue();
            if (!table || depth >= AIVariable::kMaxLoadDepth) break;
            for (u32 i = 0; i < element->GetChildCount(); ++i) {
                const XMLNode* child = element->GetChild(i);
                if (!IsElement(child)) continue;
                AIVariable item;
                ReadVariable(&item, child, depth + 1);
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
        anyChild = true;
        AIVariable value;
        const String name = XMLToAiVariableValue(&value, child);
        if (value.GetType() == AIVariable::kTypeNil) continue;
        if (AIVariable* stored = player->SetEnvironmentVariable(name, value)) stored->SetStatus(kEnvironmentStatusReady);
    }
    if (!anyChild) player->SetEnvironmentVariable(String(kDummyVariable), AIVariable());
    return true;
}

}  // namespace ClientCore
}  // namespace Veltane
