#include "EngineCore/HighLevel/API/AIScriptAPI_Navigation.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Navigation::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Navigation::aTheConstants[] = {{}};
AIScriptAPI_Navigation oAIScriptAPI_Navigation;

}  // namespace EngineCore
}  // namespace Veltane
