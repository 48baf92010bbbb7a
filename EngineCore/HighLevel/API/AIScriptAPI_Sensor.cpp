#include "EngineCore/HighLevel/API/AIScriptAPI_Sensor.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Sensor::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Sensor::aTheConstants[] = {{}};
AIScriptAPI_Sensor oAIScriptAPI_Sensor;

}  // namespace EngineCore
}  // namespace Veltane
