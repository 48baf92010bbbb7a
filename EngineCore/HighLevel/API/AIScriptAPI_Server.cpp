#include "EngineCore/HighLevel/API/AIScriptAPI_Server.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Server::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Server::aTheConstants[] = {{}};
AIScriptAPI_Server oAIScriptAPI_Server;

}  // namespace EngineCore
}  // namespace Veltane
