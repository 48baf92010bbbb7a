#include "EngineCore/HighLevel/API/AIScriptAPI_System.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_System::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_System::aTheConstants[] = {{}};
AIScriptAPI_System oAIScriptAPI_System;

}  // namespace EngineCore
}  // namespace Veltane
