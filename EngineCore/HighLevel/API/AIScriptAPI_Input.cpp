#include "EngineCore/HighLevel/API/AIScriptAPI_Input.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Input::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Input::aTheConstants[] = {{}};
AIScriptAPI_Input oAIScriptAPI_Input;

}  // namespace EngineCore
}  // namespace Veltane
