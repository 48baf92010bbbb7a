#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "debug" script package: a line-drawing call that the player ignores, and the engine's count of allocated
// bytes.
class AIScriptAPI_Debug : public ScriptAPIStaticPackage<AIScriptAPI_Debug> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "debug";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 2;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Debug oAIScriptAPI_Debug;

// drawLine(x1, y1, z1, x2, y2, z2, r, g, b, a): nothing in the player.
int AIScriptAPI_Debug_drawLine(lua_State* state);
// getTotalMemoryUsed(): the bytes the engine allocator holds.
int AIScriptAPI_Debug_getTotalMemoryUsed(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
