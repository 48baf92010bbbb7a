// Player environments as they arrive from environment servers and start-up
// documents: any document must read into a game's players, or be refused,
// without a crash; what is read is checked against the reading rules.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

using namespace Veltane::EngineCore;
using Veltane::ClientCore::MessageBuilder;

namespace {

// Users 0 and 7 of one game, kept between inputs.
Game* TheGame() {
    static Game* game = nullptr;
    if (!game) {
        game = new Game;
        game->CreatePlayer(0, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
        game->CreatePlayer(7, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    }
    return game;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// A variable element that reads as a value other than nil names a known type and is a "V" or "Var".
void ReadElement(const XMLNode* element) {
    AIVariable value;
    const String name = MessageBuilder::XMLToAiVariableValue(&value, element);
    const bool variable = element->GetName() == "V" || element->GetName() == "Var";
    if (!variable) Check(name.IsEmpty() && value.GetType() == AIVariable::kTypeNil);
    Check(value.GetType() <= AIVariable::kTypeTable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XMLObject xml;
    if (!xml.CreateFromData(data, static_cast<u32>(size))) return 0;
    const XMLNode* root = xml.GetDocument()->RootElement();
    if (!root) return 0;
    Game* game = TheGame();
    ReadElement(root);
    for (u32 i = 0; i < root->GetChildCount(); ++i) ReadElement(root->GetChild(i));
    MessageBuilder::GamePlayerEnvironmentLoad(root, game);
    MessageBuilder::GamePlayerEnvironmentLoad(root->FirstChildElement("VE"), game);
    for (u32 id : {0u, 7u}) {
        GamePlayer* const* player = game->oPlayers.Get(id);
        Check(player && *player);
        const StringHashTable<AIVariable>& variables = (*player)->GetEnvironmentVariables();
        for (u32 i = 0; i < variables.GetCount(); ++i) {
            // Only the empty environment's marker is stored as nil.
            if (variables.GetValueAt(i).GetType() == AIVariable::kTypeNil)
                Check(variables.GetKeyAt(i) == "__Dummy__");
        }
        (*player)->RemoveAllEnvironmentVariables();
    }
    return 0;
}
