#include "EngineCore/HighLevel/API/AIScriptAPI_Object.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Object::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Object::aTheConstants[] = {{}};
AIScriptAPI_Object oAIScriptAPI_Object;

}  // namespace EngineCore
}  // namespace Veltane
