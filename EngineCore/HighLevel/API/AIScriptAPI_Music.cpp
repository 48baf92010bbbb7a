#include "EngineCore/HighLevel/API/AIScriptAPI_Music.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Music::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Music::aTheConstants[] = {{}};
AIScriptAPI_Music oAIScriptAPI_Music;

}  // namespace EngineCore
}  // namespace Veltane
