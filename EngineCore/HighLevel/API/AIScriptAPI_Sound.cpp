#include "EngineCore/HighLevel/API/AIScriptAPI_Sound.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Sound::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Sound::aTheConstants[] = {{}};
AIScriptAPI_Sound oAIScriptAPI_Sound;

}  // namespace EngineCore
}  // namespace Veltane
