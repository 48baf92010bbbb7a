#include "EngineCore/HighLevel/API/AIScriptAPI_Network.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Network::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Network::aTheConstants[] = {{}};
AIScriptAPI_Network oAIScriptAPI_Network;

}  // namespace EngineCore
}  // namespace Veltane
