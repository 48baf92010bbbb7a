#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "group" script package, opened as a global table in every game's Lua state: scripts walk the members of a
// group object.
class AIScriptAPI_Group : public ScriptAPIStaticPackage<AIScriptAPI_Group> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "group";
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
extern AIScriptAPI_Group oAIScriptAPI_Group;

// group.getSubObjectCount(hObject): nCount, 0 on failure.
int AIScriptAPI_group_getSubObjectCount(lua_State* state);
// group.getSubObjectAt(hObject, nIndex): hObject, nil past the members or on failure.
int AIScriptAPI_group_getSubObjectAt(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
