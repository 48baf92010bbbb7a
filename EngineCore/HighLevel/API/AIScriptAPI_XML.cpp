#include "EngineCore/HighLevel/API/AIScriptAPI_XML.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_XML::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_XML::aTheConstants[] = {{}};
AIScriptAPI_XML oAIScriptAPI_XML;

}  // namespace EngineCore
}  // namespace Veltane
