#include "EngineCore/HighLevel/API/AIScriptAPI_Scene.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Scene::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Scene::aTheConstants[] = {{}};
AIScriptAPI_Scene oAIScriptAPI_Scene;

}  // namespace EngineCore
}  // namespace Veltane
