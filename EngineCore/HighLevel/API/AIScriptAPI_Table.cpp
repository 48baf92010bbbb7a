#include "EngineCore/HighLevel/API/AIScriptAPI_Table.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_Table::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_Table::aTheConstants[] = {{}};
AIScriptAPI_Table oAIScriptAPI_Table;

}  // namespace EngineCore
}  // namespace Veltane
