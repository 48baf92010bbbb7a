// The string and table packages beside plain Lua 5.1's own functions doing the
// same work (the limit), in a state opened with luaL_openlibs, each a timed
// Lua loop:
// - 10^6 (10^5 on 4 KB) string.getSubString(s, i, 8) vs string.sub, string.contains vs
//   string.find(s, p, 1, true), string.replace vs string.gsub with an escaped
//   pattern, string.getLength vs #s, on texts of 64 bytes and 4 KB;
// - table.add and table.getAt over 10^5 elements of a table variable vs
//   t[#t + 1] = v and t[i] on a Lua table.
// Target: each within 2x its peer. Counter ns_per_lua_call times the loop alone.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <string>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

using AIBench::Loop;
using AIBench::LoopSeconds;

// 10^6 calls on the short text; 10^5 on the long one, whose calls cost microseconds each.
int TextLoop(int size) { return size > 64 ? 100000 : 1000000; }
const int kTableLoop = 100000;

// The table variable the engine's table rows work on.
AIVariable& BenchTable() {
    static AIVariable variable;
    variable.SetType(AIVariable::kTypeTable);
    return variable;
}

// tablehandle(): a handle to the bench's table variable, made in the current call.
int PushTableHandle(lua_State* state) {
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeTable, BenchTable().GetTableValue());
    return 1;
}

// The text of `size` bytes the loops work on, bound to s with a part p found near its end.
std::string TextPrelude(int size) {
    return "local s = string.rep('abcdefgh', " + std::to_string(size / 8) + ") .. '' local p = 'hab' .. 'zz' "
           "s = s:sub(1, -6) .. 'habzz' ";
}

// Times `body` in a handler of the engine's bench game; reports the loop's time per Lua call.
void MeasureEngine(benchmark::State& state, const std::string& body, int luaCalls) {
    AIBench::ScriptBench bench;
    lua_register(bench.State(), "tablehandle", PushTableHandle);
    if (!AIBench::TimeHandlerLoops(state, bench, body)) return;
    state.counters["ns_per_lua_call"] = LoopSeconds() * 1e9 / (static_cast<double>(state.iterations()) * luaCalls);
}

// Times `body` as a function of a plain Lua 5.1 state with its standard libraries.
void MeasureLua(benchmark::State& state, const std::string& body, int luaCalls) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_register(lua, "tick", AIBench::Tick);
    lua_register(lua, "tock", AIBench::Tock);
    if (luaL_dostring(lua, ("function __body() " + body + " end").c_str()) != 0) {
        state.SkipWithError("the chunk failed");
        lua_close(lua);
        return;
    }
    auto call = [lua]() {
        lua_getglobal(lua, "__body");
        return lua_pcall(lua, 0, 0, 0) == 0;
    };
    call();
    LoopSeconds() = 0.0;
    bool succeeded = true;
    for (auto _ : state) succeeded &= call();
    if (!succeeded) state.SkipWithError("a call failed");
    state.counters["ns_per_lua_call"] = LoopSeconds() * 1e9 / (static_cast<double>(state.iterations()) * luaCalls);
    lua_close(lua);
}


void BM_Engine_GetSubString(benchmark::State& state) {
    MeasureEngine(state,
                  TextPrelude(static_cast<int>(state.range(0))) + "local f = string.getSubString " +
                      Loop(TextLoop(static_cast<int>(state.range(0))), "f(s, i % 32, 8)"),
                  TextLoop(static_cast<int>(state.range(0))));
}
void BM_Limit_Sub(benchmark::State& state) {
    MeasureLua(state,
               TextPrelude(static_cast<int>(state.range(0))) + "local f = string.sub " +
                   Loop(TextLoop(static_cast<int>(state.range(0))), "f(s, i % 32 + 1, i % 32 + 8)"),
               TextLoop(static_cast<int>(state.range(0))));
}

void BM_Engine_Contains(benchmark::State& state) {
    MeasureEngine(state,
                  TextPrelude(static_cast<int>(state.range(0))) + "local f = string.contains " +
                      Loop(TextLoop(static_cast<int>(state.range(0))), "f(s, p)"),
                  TextLoop(static_cast<int>(state.range(0))));
}
void BM_Limit_FindPlain(benchmark::State& state) {
    MeasureLua(state,
               TextPrelude(static_cast<int>(state.range(0))) + "local f = string.find " +
                   Loop(TextLoop(static_cast<int>(state.range(0))), "f(s, p, 1, true)"),
               TextLoop(static_cast<int>(state.range(0))));
}

void BM_Engine_Replace(benchmark::State& state) {
    MeasureEngine(state,
                  TextPrelude(static_cast<int>(state.range(0))) + "local f = string.replace " +
                      Loop(TextLoop(static_cast<int>(state.range(0))), "f(s, 'c.e', 'X')"),
                  TextLoop(static_cast<int>(state.range(0))));
}
void BM_Limit_Gsub(benchmark::State& state) {
    MeasureLua(state,
               TextPrelude(static_cast<int>(state.range(0))) + "local f = string.gsub " +
                   Loop(TextLoop(static_cast<int>(state.range(0))), "f(s, 'c%.e', 'X')"),
               TextLoop(static_cast<int>(state.range(0))));
}

void BM_Engine_GetLength(benchmark::State& state) {
    MeasureEngine(state,
                  TextPrelude(static_cast<int>(state.range(0))) + "local f = string.getLength " +
                      Loop(TextLoop(static_cast<int>(state.range(0))), "f(s)"),
                  TextLoop(static_cast<int>(state.range(0))));
}
void BM_Limit_Length(benchmark::State& state) {
    MeasureLua(state, TextPrelude(static_cast<int>(state.range(0))) + "local n " + Loop(TextLoop(static_cast<int>(state.range(0))), "n = #s"),
               TextLoop(static_cast<int>(state.range(0))));
}

void BM_Engine_TableAdd(benchmark::State& state) {
    MeasureEngine(state, "local t, add = tablehandle(), table.add table.empty(t) " + Loop(kTableLoop, "add(t, i)"),
                  kTableLoop);
}
void BM_Limit_TableAppend(benchmark::State& state) {
    MeasureLua(state, "local t = {} " + Loop(kTableLoop, "t[#t + 1] = i"), kTableLoop);
}

void BM_Engine_TableGetAt(benchmark::State& state) {
    MeasureEngine(state,
                  "local t, add, get = tablehandle(), table.add, table.getAt table.empty(t) "
                  "for i = 1, " + std::to_string(kTableLoop) + " do add(t, i) end local v " +
                      Loop(kTableLoop, "v = get(t, i - 1)"),
                  kTableLoop);
}
void BM_Limit_TableIndex(benchmark::State& state) {
    MeasureLua(state,
               "local t = {} for i = 1, " + std::to_string(kTableLoop) + " do t[i] = i end local v " +
                   Loop(kTableLoop, "v = t[i]"),
               kTableLoop);
}

#define TEXT_BENCHMARK(name) BENCHMARK(name)->Arg(64)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)
TEXT_BENCHMARK(BM_Engine_GetSubString);
TEXT_BENCHMARK(BM_Limit_Sub);
TEXT_BENCHMARK(BM_Engine_Contains);
TEXT_BENCHMARK(BM_Limit_FindPlain);
TEXT_BENCHMARK(BM_Engine_Replace);
TEXT_BENCHMARK(BM_Limit_Gsub);
TEXT_BENCHMARK(BM_Engine_GetLength);
TEXT_BENCHMARK(BM_Limit_Length);
BENCHMARK(BM_Engine_TableAdd)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_TableAppend)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_TableGetAt)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_TableIndex)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
