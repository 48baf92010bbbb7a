#include "EngineCore/HighLevel/API/AIScriptAPI_Dynamics.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Dynamics::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Dynamics::aTheConstants[] = {{}};
AIScriptAPI_Dynamics oAIScriptAPI_Dynamics;

}  // namespace EngineCore
}  // namespace Veltane
