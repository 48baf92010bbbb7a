#include "EngineCore/External/LUA/LUATimeLimit.h"

#include <lua.hpp>

#include "EngineCore/LowLevel/Core/Timer.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The clock of the outermost call in progress. It starts at the call's first look, a few thousand instructions
// in, so that entering a call costs no reading of the clock.
Timer oCallTimer;

const float kMillisecondsPerSecond = 1000.0f;

}  // namespace

u32 LUATimeLimit::iLimitMilliseconds = LUATimeLimit::kDefaultLimitMilliseconds;
u32 LUATimeLimit::iDepth = 0;
u32 LUATimeLimit::iCallSerial = 0;
u32 LUATimeLimit::iTimedSerial = 0;
u32 LUATimeLimit::iStoppedSerial = 0;

void LUATimeLimit::SetLimit(u32 milliseconds) {
    iLimitMilliseconds = milliseconds ? milliseconds : kDefaultLimitMilliseconds;
}

void LUATimeLimit::Watch(lua_State* state) { lua_sethook(state, OnCount, LUA_MASKCOUNT, kInstructionsPerCheck); }

void LUATimeLimit::OnCount(lua_State* state, lua_Debug*) {
    // Outside any call of the engine's (a finaliser run by lua_close) an error would have nothing to catch it.
    if (iDepth == 0) return;
    if (iTimedSerial != iCallSerial) {
        iTimedSerial = iCallSerial;
        oCallTimer.Reset();
    } else {
        oCallTimer.Update();
    }
    if (oCallTimer.GetElapsed() * kMillisecondsPerSecond < static_cast<float>(iLimitMilliseconds)) {
        // A thread stopped in an earlier call looks at every instruction: back to the ordinary pace.
        if (lua_gethookcount(state) != kInstructionsPerCheck) Watch(state);
        return;
    }
    iStoppedSerial = iCallSerial;
    lua_sethook(state, OnCount, LUA_MASKCOUNT, 1);
    // Level 0 inside a hook is the running Lua function: its line goes in front, as for any run-time error.
    luaL_where(state, 0);
    lua_pushfstring(state, "the call ran longer than its limit of %d ms and was stopped",
                    static_cast<int>(iLimitMilliseconds));
    lua_concat(state, 2);
    lua_error(state);
}

int LUATimeLimit::ProtectedCallWithHandler(lua_State* state) {
    luaL_checkany(state, 2);
    lua_settop(state, 2);
    // A handler that is no function runs no script code: Lua's own error for it stands.
    if (lua_isfunction(state, 2)) lua_pushcclosure(state, CallScriptHandler, 1);
    lua_insert(state, 1);
    const int status = lua_pcall(state, 0, LUA_MULTRET, 1);
    lua_pushboolean(state, status == 0);
    lua_replace(state, 1);
    return lua_gettop(state);
}

int LUATimeLimit::CallScriptHandler(lua_State* state) {
    if (iDepth && iStoppedSerial == iCallSerial) return 1;
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, 1);
    return 1;
}

}  // namespace EngineCore
}  // namespace Veltane
