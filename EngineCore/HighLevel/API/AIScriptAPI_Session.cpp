#include "EngineCore/HighLevel/API/AIScriptAPI_Session.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Session::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Session::aTheConstants[] = {{}};
AIScriptAPI_Session oAIScriptAPI_Session;

}  // namespace EngineCore
}  // namespace Veltane
