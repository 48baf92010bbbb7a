#include "EngineCore/External/LUA/LUAStringRepeat.h"

#include <lua.hpp>

namespace Veltane {
namespace EngineCore {

namespace {

// The guarded rep: Lua's own in the first upvalue.
int CallGuardedRep(lua_State* state) {
    if (LUAStringRepeat_PushIfEmpty(state)) return 1;
    return lua_tocfunction(state, lua_upvalueindex(1))(state);
}

}  // namespace

bool LUAStringRepeat_PushIfEmpty(lua_State* state) {
    // Only what Lua's own rep takes as it stands: a number as the text is never empty, and a count it would refuse
    // gets Lua's own error.
    if (lua_type(state, 1) != LUA_TSTRING || !lua_isnumber(state, 2)) return false;
    // Read as Lua reads the count: an integer, cut to an int.
    const int count = static_cast<int>(lua_tointeger(state, 2));
    if (lua_objlen(state, 1) != 0 && count > 0) return false;
    lua_pushliteral(state, "");
    return true;
}

void LUAStringRepeat_GuardStringLibrary(lua_State* state) {
    lua_getfield(state, -1, "rep");
    if (!lua_iscfunction(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    lua_pushcclosure(state, CallGuardedRep, 1);
    lua_setfield(state, -2, "rep");
}

}  // namespace EngineCore
}  // namespace Veltane
