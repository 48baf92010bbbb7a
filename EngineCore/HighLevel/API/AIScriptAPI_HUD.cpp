#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_HUD::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_HUD::aTheConstants[] = {{}};
AIScriptAPI_HUD oAIScriptAPI_HUD;

}  // namespace EngineCore
}  // namespace Veltane
