#include "EngineCore/HighLevel/API/AIScriptAPI_Group.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Group::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Group::aTheConstants[] = {{}};
AIScriptAPI_Group oAIScriptAPI_Group;

}  // namespace EngineCore
}  // namespace Veltane
