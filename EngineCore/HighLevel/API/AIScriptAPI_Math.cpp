#include "EngineCore/HighLevel/API/AIScriptAPI_Math.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Math::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Math::aTheConstants[] = {{}};
AIScriptAPI_Math oAIScriptAPI_Math;

}  // namespace EngineCore
}  // namespace Veltane
