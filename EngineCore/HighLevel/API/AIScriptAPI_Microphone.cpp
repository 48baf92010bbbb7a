#include "EngineCore/HighLevel/API/AIScriptAPI_Microphone.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Microphone::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Microphone::aTheConstants[] = {{}};
AIScriptAPI_Microphone oAIScriptAPI_Microphone;

}  // namespace EngineCore
}  // namespace Veltane
