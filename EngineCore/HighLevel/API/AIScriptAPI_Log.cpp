#include "EngineCore/HighLevel/API/AIScriptAPI_Log.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Log::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Log::aTheConstants[] = {{}};
AIScriptAPI_Log oAIScriptAPI_Log;

}  // namespace EngineCore
}  // namespace Veltane
