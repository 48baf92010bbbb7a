#include "EngineCore/HighLevel/API/AIScriptAPI_HashTable.h"

namespace Veltane {
namespace EngineCore {

const ScriptAPIFunctionDesc AIScriptAPI_HashTable::aTheFunctions[] = {{}};
const ScriptAPIConstantDesc AIScriptAPI_HashTable::aTheConstants[] = {{}};
AIScriptAPI_HashTable oAIScriptAPI_HashTable;

}  // namespace EngineCore
}  // namespace Veltane
