#include "EngineCore/HighLevel/API/AIScriptAPI_Projector.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Projector::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Projector::aTheConstants[] = {{}};
AIScriptAPI_Projector oAIScriptAPI_Projector;

}  // namespace EngineCore
}  // namespace Veltane
