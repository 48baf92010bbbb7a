#include "EngineCore/HighLevel/API/AIScriptAPI_String.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_String::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_String::aTheConstants[] = {{}};
AIScriptAPI_String oAIScriptAPI_String;

}  // namespace EngineCore
}  // namespace Veltane
