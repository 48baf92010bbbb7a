#include "EngineCore/HighLevel/API/AIScriptAPI_Animation.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Animation::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Animation::aTheConstants[] = {{}};
AIScriptAPI_Animation oAIScriptAPI_Animation;

}  // namespace EngineCore
}  // namespace Veltane
