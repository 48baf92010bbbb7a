#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Shape::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Shape::aTheConstants[] = {{}};
AIScriptAPI_Shape oAIScriptAPI_Shape;

}  // namespace EngineCore
}  // namespace Veltane
