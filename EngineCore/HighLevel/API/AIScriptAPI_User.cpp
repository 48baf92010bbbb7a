#include "EngineCore/HighLevel/API/AIScriptAPI_User.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_User::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_User::aTheConstants[] = {{}};
AIScriptAPI_User oAIScriptAPI_User;

}  // namespace EngineCore
}  // namespace Veltane
