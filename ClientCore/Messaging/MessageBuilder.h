#pragma once

#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {
class AIVariable;
class Game;
class XMLNode;
}  // namespace EngineCore

namespace ClientCore {

using EngineCore::String;

// The client's codecs for what travels between players and servers. So far it
// reads player environments written as XML and keeps the two shared buffers
// in which received frames are cut up.
class MessageBuilder {
public:
    // Reads one variable element ("V" or "Var") into `variable`; returns the element's name attribute. Another
    // element, a missing or unknown type, or a null argument sets nothing.
    static String XMLToAiVariableValue(EngineCore::AIVariable* variable, const EngineCore::XMLNode* element);
    // Applies an environment element ("VE") to the game's player it names; false when the element, the game or
    // the player is missing.
    static bool GamePlayerEnvironmentLoad(const EngineCore::XMLNode* element, EngineCore::Game* game);

    // The system commands cut from received frames, waiting for the main thread.
    static EngineCore::CommandBuffer oProcessCommandBuffer;
    // The AI messages cut from received frames, waiting for the main thread.
    static EngineCore::CommandBuffer oProcessBuffer;

private:
    // XMLToAiVariableValue at a nesting depth: tables nested deeper than the engine loads read as nil.
    static String ReadVariable(EngineCore::AIVariable* variable, const EngineCore::XMLNode* element, unsigned depth);
};

}  // namespace ClientCore
}  // namespace Veltane
