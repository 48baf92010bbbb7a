#pragma once

#include <cstddef>

struct lua_State;

namespace Veltane {
namespace EngineCore {

// Lua's pattern matcher recurses once for every quantified item ("a?", "%d*", "[xy]+", ".-") and every capture
// bracket of a pattern, each time on the C stack and with no bound: a pattern of a few hundred thousand items, a
// line of script or a peer's text used as a pattern, overflows the stack and ends the player. The functions that
// match are therefore handed only patterns whose depth stays within a bound; a deeper one raises the Lua error
// "pattern too complex", which the script can catch or the engine logs like any other.

// The deepest pattern the matcher is given: its items and brackets that recurse. Each level takes about 100 bytes
// of C stack in Lua's matcher (81 for "a?", 97 for "a*", measured), so the bound costs at most about 200 KB, well
// inside the main thread's 8 MB even under Lua's deepest nesting of C calls (about 110 KB); no pattern written by
// hand comes near it.
constexpr size_t kLUAPatternMaxDepth = 2000;

// Returns how deep Lua's matcher recurses for the pattern, which ends at its first zero byte as it does for the
// matcher: one for each item followed by '?', '*', '+' or '-', and one for each '(' and ')'.
size_t LUAPatternGuard_GetDepth(const char* pattern);
// Raises "pattern too complex" when the pattern argument at index 2 is deeper than kLUAPatternMaxDepth. With
// `plainAllowed` (find), a true fourth argument asks for a plain search, which uses no matcher and is not checked.
// Any other value than a string or a number is left for the function's own argument check.
void LUAPatternGuard_CheckPattern(lua_State* state, bool plainAllowed);
// Puts the check in front of find, match, gmatch, gfind and gsub of the state's string library (the table on top
// of the stack).
void LUAPatternGuard_GuardStringLibrary(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
