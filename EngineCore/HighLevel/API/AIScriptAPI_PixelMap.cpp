#include "EngineCore/HighLevel/API/AIScriptAPI_PixelMap.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_PixelMap::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_PixelMap::aTheConstants[] = {{}};
AIScriptAPI_PixelMap oAIScriptAPI_PixelMap;

}  // namespace EngineCore
}  // namespace Veltane
