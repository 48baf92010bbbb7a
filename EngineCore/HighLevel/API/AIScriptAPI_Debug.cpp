/*
 * Defines the two Lua functions of the debug package and the tables that publish them; each
 * function returns the number of results it leaves on the Lua stack.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Debug.h"

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

// Returning 0 tells Lua there are no results; the arguments are left unread.
int AIScriptAPI_Debug_drawLine(lua_State*) { return 0; }

int AIScriptAPI_Debug_getTotalMemoryUsed(lua_State* state) {
    ScriptAPIConventions::PushUnsigned(state, Memory::GetAllocSize());
    return 1;
}

const ScriptAPIFunctionDesc AIScriptAPI_Debug::aTheFunctions[] = {
    {"drawLine", AIScriptAPI_Debug_drawLine, "", "x1, y1, z1, x2, y2, z2, r, g, b, a", "", 0},
    {"getTotalMemoryUsed", AIScriptAPI_Debug_getTotalMemoryUsed, "nBytes", "", "", 0},
    {},
};
const ScriptAPIConstantDesc AIScriptAPI_Debug::aTheConstants[] = {{}};
AIScriptAPI_Debug oAIScriptAPI_Debug;

}  // namespace EngineCore
}  // namespace Veltane
