#include "EngineCore/HighLevel/API/AIScriptAPI_Light.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Light::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Light::aTheConstants[] = {{}};
AIScriptAPI_Light oAIScriptAPI_Light;

}  // namespace EngineCore
}  // namespace Veltane
