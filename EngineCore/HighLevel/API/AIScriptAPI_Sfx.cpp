#include "EngineCore/HighLevel/API/AIScriptAPI_Sfx.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Sfx::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Sfx::aTheConstants[] = {{}};
AIScriptAPI_Sfx oAIScriptAPI_Sfx;

}  // namespace EngineCore
}  // namespace Veltane
