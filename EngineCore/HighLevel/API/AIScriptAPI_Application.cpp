#include "EngineCore/HighLevel/API/AIScriptAPI_Application.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Application::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Application::aTheConstants[] = {{}};
AIScriptAPI_Application oAIScriptAPI_Application;

}  // namespace EngineCore
}  // namespace Veltane
