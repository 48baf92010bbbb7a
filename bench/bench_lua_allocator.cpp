// The script interpreter on the engine's allocator (pools of 16, 32 and 96
// bytes, heap blocks above) beside the same interpreter on plain realloc and
// free, running one script that churns strings and tables. Each engine figure
// is registered right before its peer's.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <cstdlib>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"

using namespace Veltane::EngineCore;

namespace {

const char* const kScript =
    "local t = {}\n"
    "for i = 1, 5000 do\n"
    "  local s = 'key' .. i .. string.rep('x', i % 40)\n"
    "  t[s] = { i, s, n = i }\n"
    "  if i % 3 == 0 then t[s] = nil end\n"
    "end\n"
    "local parts = {}\n"
    "for i = 1, 2000 do parts[#parts + 1] = string.format('%d:%s', i, string.sub('abcdefghij', 1, i % 10)) end\n"
    "return #parts\n";

void* PlainAlloc(void*, void* block, size_t, size_t newSize) {
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void RunScript(benchmark::State& state, lua_Alloc allocator) {
    lua_State* lua = lua_newstate(allocator, nullptr);
    lua_pushcfunction(lua, luaopen_base);
    lua_call(lua, 0, 0);
    lua_pushcfunction(lua, luaopen_string);
    lua_call(lua, 0, 0);
    if (luaL_loadstring(lua, kScript) != 0) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(lua, -1);
        if (lua_pcall(lua, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        lua_pop(lua, 1);
    }
    lua_close(lua);
}

void BM_LuaChurn_Engine(benchmark::State& state) {
    LUAMemoryWrapper_Init();
    RunScript(state, &LUAMemoryWrapper_alloc);
    LUAMemoryWrapper_Shutdown();
}

void BM_LuaChurn_Realloc(benchmark::State& state) { RunScript(state, &PlainAlloc); }

}  // namespace

BENCHMARK(BM_LuaChurn_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaChurn_Realloc)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
