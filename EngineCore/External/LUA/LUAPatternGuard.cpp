#include "EngineCore/External/LUA/LUAPatternGuard.h"

#include <lua.hpp>

namespace Veltane {
namespace EngineCore {

namespace {

const char kPatternTooComplex[] = "pattern too complex";

// The functions of Lua's string library that match a pattern, given as their second argument.
struct PatternFunction {
    const char* pName;
    bool bPlainAllowed;
};
const PatternFunction kPatternFunctions[] = {
    {"find", true}, {"match", false}, {"gmatch", false}, {"gfind", false}, {"gsub", false},
};

// Returns the end of the single-character class at `p`, as the matcher reads it: an escape takes two bytes, a set
// runs to its closing ']' (a ']' right after '[' or "[^" belongs to the set). A malformed class ends at the zero
// byte; the matcher itself then raises its own error.
const char* SkipClass(const char* p) {
    const char c = *p++;
    if (c == '%') return *p ? p + 1 : p;
    if (c != '[') return p;
    if (*p == '^') ++p;
    do {
        if (!*p) return p;
        if (*p++ == '%' && *p) ++p;
    } while (*p != ']');
    return p + 1;
}

bool IsQuantifier(char c) { return c == '?' || c == '*' || c == '+' || c == '-'; }

// The guarded function: its original in the first upvalue, whether it knows plain searches in the second.
int CallGuarded(lua_State* state) {
    LUAPatternGuard_CheckPattern(state, lua_toboolean(state, lua_upvalueindex(2)) != 0);
    return lua_tocfunction(state, lua_upvalueindex(1))(state);
}

}  // namespace

size_t LUAPatternGuard_GetDepth(const char* pattern) {
    size_t depth = 0;
    const char* p = pattern;
    while (*p) {
        if (*p == '(' || *p == ')') {
            ++depth;
            ++p;
            continue;
        }
        if (p[0] == '%' && p[1] == 'b') {
            // "%bxy" matches without recursing; a cut one is the matcher's error.
            if (!p[2] || !p[3]) break;
            p += 4;
            continue;
        }
        if (p[0] == '%' && p[1] == 'f') {
            // A frontier takes no quantifier: what follows its set is a new item.
            p += 2;
            if (*p != '[') break;
            p = SkipClass(p);
            continue;
        }
        p = SkipClass(p);
        if (IsQuantifier(*p)) {
            ++depth;
            ++p;
        }
    }
    return depth;
}

void LUAPatternGuard_CheckPattern(lua_State* state, bool plainAllowed) {
    if (!lua_isstring(state, 2)) return;
    if (plainAllowed && lua_toboolean(state, 4)) return;
    if (LUAPatternGuard_GetDepth(lua_tostring(state, 2)) > kLUAPatternMaxDepth) luaL_error(state, kPatternTooComplex);
}

void LUAPatternGuard_GuardStringLibrary(lua_State* state) {
    for (const PatternFunction& function : kPatternFunctions) {
        lua_getfield(state, -1, function.pName);
        if (!lua_iscfunction(state, -1)) {
            lua_pop(state, 1);
            continue;
        }
        lua_pushboolean(state, function.bPlainAllowed);
        lua_pushcclosure(state, CallGuarded, 2);
        lua_setfield(state, -2, function.pName);
    }
}

}  // namespace EngineCore
}  // namespace Veltane
