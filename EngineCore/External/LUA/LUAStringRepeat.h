#pragma once

struct lua_State;

namespace Veltane {
namespace EngineCore {

// Lua's string.rep counts through every repetition even when there is nothing to repeat: rep('', 2^31-1) holds the
// player for seconds inside one C call, where the call time limit cannot reach. An empty result is answered at once.

// Pushes the empty text and returns true when string.rep with the arguments at 1 and 2 gives it; returns false and
// pushes nothing otherwise, arguments Lua would refuse included, so that Lua's own function answers those.
bool LUAStringRepeat_PushIfEmpty(lua_State* state);
// Has the rep function of the string table at the top of the stack answer an empty result at once.
void LUAStringRepeat_GuardStringLibrary(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
