#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "light" script package, opened as a global table in every game's Lua state: scripts read a light's type,
// switch it on and off and set its colour.
class AIScriptAPI_Light : public ScriptAPIStaticPackage<AIScriptAPI_Light> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "light";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 6;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 2;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Light oAIScriptAPI_Light;

// light.getType(hObject): kType, nil on failure.
int AIScriptAPI_Light_getType(lua_State* state);
// light.isDynamic(hObject): bYes.
int AIScriptAPI_Light_isDynamic(lua_State* state);
// light.isActive(hObject): bYes.
int AIScriptAPI_Light_isActive(lua_State* state);
// light.setActive(hObject, bActive): the other flags stay.
int AIScriptAPI_Light_setActive(lua_State* state);
// light.setColor(hObject, nRed, nGreen, nBlue): components 0 to 1, alpha 255.
int AIScriptAPI_Light_setColor(lua_State* state);
// light.getColor(hObject): r, g, b from 0 to 1.
int AIScriptAPI_Light_getColor(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
