// The math and log packages as a handler calls them, each in a Lua loop of
// 10^6 calls inside one call into an AI instance, beside the same work on
// Lua's own libraries in a plain state opened with luaL_openlibs (the
// limit): math.sin (the limit turns degrees to radians in the loop),
// math.floor, math.sqrt, math.pow and math.random; log.message of four mixed
// arguments beside string.format of that line.
// Target: each within 1.5x its limit. Counter ns_per_lua_call times the loop alone.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <string>

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kLoop = 1000000;

using AIBench::Loop;
using AIBench::LoopSeconds;

// Times the loop of `call` after the locals of `setup`, in the game's state.
void MeasureEngine(benchmark::State& state, const std::string& setup, const std::string& call) {
    AIBench::ScriptBench bench;
    if (!AIBench::TimeHandlerLoops(state, bench, setup + " " + Loop(kLoop, call))) return;
    state.counters["ns_per_lua_call"] = LoopSeconds() * 1e9 / (static_cast<double>(state.iterations()) * kLoop);
}

// The same in a plain state with Lua's own libraries.
void MeasureLimit(benchmark::State& state, const std::string& setup, const std::string& call) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_register(lua, "tick", AIBench::Tick);
    lua_register(lua, "tock", AIBench::Tock);
    if (luaL_loadstring(lua, ("return function() " + setup + " " + Loop(kLoop, call) + " end").c_str()) != 0 ||
        lua_pcall(lua, 0, 1, 0) != 0) {
        state.SkipWithError("the chunk failed");
        lua_close(lua);
        return;
    }
    LoopSeconds() = 0.0;
    bool succeeded = true;
    for (auto _ : state) {
        lua_pushvalue(lua, -1);
        succeeded &= lua_pcall(lua, 0, 0, 0) == 0;
    }
    if (!succeeded) state.SkipWithError("a call failed");
    state.counters["ns_per_lua_call"] = LoopSeconds() * 1e9 / (static_cast<double>(state.iterations()) * kLoop);
    lua_close(lua);
}

void BM_Engine_MathSin(benchmark::State& state) { MeasureEngine(state, "local f, d = math.sin, 30", "f(d)"); }
void BM_Limit_LuaSin(benchmark::State& state) {
    MeasureLimit(state, "local f, d, k = math.sin, 30, math.pi / 180", "f(d * k)");
}
void BM_Engine_MathFloor(benchmark::State& state) { MeasureEngine(state, "local f = math.floor", "f(2.5)"); }
void BM_Limit_LuaFloor(benchmark::State& state) { MeasureLimit(state, "local f = math.floor", "f(2.5)"); }
void BM_Engine_MathSqrt(benchmark::State& state) { MeasureEngine(state, "local f = math.sqrt", "f(2)"); }
void BM_Limit_LuaSqrt(benchmark::State& state) { MeasureLimit(state, "local f = math.sqrt", "f(2)"); }
void BM_Engine_MathPow(benchmark::State& state) { MeasureEngine(state, "local f = math.pow", "f(1.1, 3)"); }
void BM_Limit_LuaPow(benchmark::State& state) { MeasureLimit(state, "local f = math.pow", "f(1.1, 3)"); }
void BM_Engine_MathRandom(benchmark::State& state) { MeasureEngine(state, "local f = math.random", "f(0, 1)"); }
void BM_Limit_LuaRandom(benchmark::State& state) { MeasureLimit(state, "local f = math.random", "f()"); }
void BM_Engine_LogMessage(benchmark::State& state) {
    MeasureEngine(state, "local f = log.message", "f('a', 1.5, true, 'b')");
}
void BM_Limit_LuaFormat(benchmark::State& state) {
    MeasureLimit(state, "local f, s = string.format, tostring", "f('%s%.5f%s%s', 'a', 1.5, s(true), 'b')");
}

BENCHMARK(BM_Engine_MathSin)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_LuaSin)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_MathFloor)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_LuaFloor)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_MathSqrt)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_LuaSqrt)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_MathPow)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_LuaPow)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_MathRandom)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_LuaRandom)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_LogMessage)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Limit_LuaFormat)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
