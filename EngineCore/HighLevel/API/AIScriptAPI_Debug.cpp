#include "EngineCore/HighLevel/API/AIScriptAPI_Debug.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Debug::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Debug::aTheConstants[] = {{}};
AIScriptAPI_Debug oAIScriptAPI_Debug;

}  // namespace EngineCore
}  // namespace Veltane
