#include "EngineCore/HighLevel/API/AIScriptAPI_Cache.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Cache::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Cache::aTheConstants[] = {{}};
AIScriptAPI_Cache oAIScriptAPI_Cache;

}  // namespace EngineCore
}  // namespace Veltane
