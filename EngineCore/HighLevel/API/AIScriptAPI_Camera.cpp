#include "EngineCore/HighLevel/API/AIScriptAPI_Camera.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Camera::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Camera::aTheConstants[] = {{}};
AIScriptAPI_Camera oAIScriptAPI_Camera;

}  // namespace EngineCore
}  // namespace Veltane
