// Script functions as a handler calls them, beside a bare C function with one
// argument and one result (the limit), each in a Lua loop of 10^6 calls
// inside one call into an AI instance:
// - ai.getLinkedObject(), which makes a new handle per call: 10^6 handles
//   in one call, into a table that kept its storage from the call before
//   and into a fresh one growing by the container rule (4, doubling to
//   1024, then 1024 more at a time). The same 10^6 calls spread over 10^3
//   handler calls of 10^3 each (the table never holds more than 10^3) show
//   what holding 10^6 entries costs;
// - a bench-only function resolving one handle among 1, 10^3 and 10^5 live
//   ones, which must stay flat in the table's size;
// - application.getLastFrameTime() (target: within 1.5x the limit) and
//   user.getID(h) on one user handle (within 2x).
// Target: within 2x the limit unless said. Counter ns_per_lua_call times the loop alone.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kLoop = 1000000;

using AIBench::Loop;
using AIBench::LoopSeconds;
const u32 kUserID = 1;

// The script bench with a current user, whom the application and user packages reach.
struct Bench : AIBench::ScriptBench {
    Bench() {
        GamePlayer* user = new GamePlayer;
        user->SetID(kUserID);
        user->SetGame(pGame);
        pGame->oPlayers.Add(kUserID, user);
        pGame->iCurrentPlayerID = kUserID;
    }
    ~Bench() {
        for (u32 i = 0; i < pGame->oPlayers.GetCount(); ++i) pGame->oPlayers.GetValueAt(i)->Release();
        pGame->oPlayers.RemoveAll(true);
    }
};

// bare(x): the limit, one argument and one result.
int Bare(lua_State* state) {
    lua_pushnumber(state, lua_tonumber(state, 1) + 1);
    return 1;
}

// resolve(h): whether the handle names an object.
int Resolve(lua_State* state) {
    lua_pushboolean(state, ScriptAPIConventions::GetHandle(state, 1, AIStack::kHandleTypeObject) != nullptr);
    return 1;
}

// make(n): makes n object handles and returns the one in the middle.
int Make(lua_State* state) {
    const int count = static_cast<int>(lua_tonumber(state, 1));
    AIStack* stack = ScriptAPIConventions::GetAIStack();
    Object* object = static_cast<Object*>(AIInstance::GetRunningInstance()->pOwnerObject);
    u32 middle = 0;
    for (int i = 0; i < count; ++i) {
        const u32 key = stack->CreateTemporaryHandle(AIStack::kHandleTypeObject, object);
        if (i == count / 2) middle = key;
    }
    lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(middle)));
    return 1;
}

// Registers this program's Lua helpers in the bench's state.
void RegisterHelpers(Bench& bench) {
    lua_register(bench.State(), "bare", Bare);
    lua_register(bench.State(), "resolve", Resolve);
    lua_register(bench.State(), "make", Make);
}

// Times `calls` handler calls running `body` after one call to warm up; reports the loop's time per Lua call.
void Measure(benchmark::State& state, const std::string& body, int callsPerIteration, int luaCallsPerIteration) {
    Bench bench;
    RegisterHelpers(bench);
    if (!bench.SetBody(body) || !bench.Call()) {
        state.SkipWithError("the handler failed");
        return;
    }
    LoopSeconds() = 0.0;
    bool succeeded = true;
    for (auto _ : state) {
        for (int i = 0; i < callsPerIteration; ++i) succeeded &= bench.Call();
    }
    if (!succeeded) state.SkipWithError("a call failed");
    state.counters["ns_per_lua_call"] =
        LoopSeconds() * 1e9 / (static_cast<double>(state.iterations()) * luaCallsPerIteration);
}

void BM_Limit_BareFunction(benchmark::State& state) {
    Measure(state, "local bare = bare " + Loop(kLoop, "bare(1)"), 1, kLoop);
}
BENCHMARK(BM_Limit_BareFunction)->Iterations(5)->Unit(benchmark::kMillisecond);

// 10^6 handles made in one call.
void BM_Engine_GetLinkedObject(benchmark::State& state) {
    Measure(state, "local get = ai.getLinkedObject " + Loop(kLoop, "get()"), 1, kLoop);
}
BENCHMARK(BM_Engine_GetLinkedObject)->Iterations(5)->Unit(benchmark::kMillisecond);

// 10^6 handles made in one call into a fresh game: the handle table grows from empty by the container rule.
void BM_Engine_GetLinkedObjectFromEmpty(benchmark::State& state) {
    LoopSeconds() = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench* bench = new Bench;
        RegisterHelpers(*bench);
        bench->SetBody("local get = ai.getLinkedObject " + Loop(kLoop, "get()"));
        state.ResumeTiming();
        if (!bench->Call()) state.SkipWithError("a call failed");
        state.PauseTiming();
        delete bench;
        state.ResumeTiming();
    }
    state.counters["ns_per_lua_call"] = LoopSeconds() * 1e9 / (static_cast<double>(state.iterations()) * kLoop);
}
BENCHMARK(BM_Engine_GetLinkedObjectFromEmpty)->Iterations(5)->Unit(benchmark::kMillisecond);

// The limit of the case above: first touch of as many fresh bytes as 10^6 entries hold (a key and a handle each),
// which the operating system pays in page faults whatever the growth rule.
void BM_Limit_TouchFreshHandleBytes(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kLoop) * (sizeof(u32) + sizeof(AIStack::Handle));
    for (auto _ : state) {
        char* block = static_cast<char*>(std::malloc(bytes));
        std::memset(block, 1, bytes);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        std::free(block);
    }
    state.counters["ns_per_entry"] = benchmark::Counter(static_cast<double>(kLoop),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_Limit_TouchFreshHandleBytes)->Iterations(5)->Unit(benchmark::kMillisecond);

// The same calls with the table emptied every 10^3.
void BM_Engine_GetLinkedObjectPer1000(benchmark::State& state) {
    Measure(state, "local get = ai.getLinkedObject " + Loop(1000, "get()"), 1000, 1000 * 1000);
}
BENCHMARK(BM_Engine_GetLinkedObjectPer1000)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Engine_ResolveAmong(benchmark::State& state) {
    const std::string live = std::to_string(state.range(0));
    Measure(state, "local resolve = resolve local h = make(" + live + ") " + Loop(kLoop, "resolve(h)"), 1, kLoop);
}
BENCHMARK(BM_Engine_ResolveAmong)->Arg(1)->Arg(1000)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

// A script function without arguments reading one game field.
void BM_Engine_ApplicationGetLastFrameTime(benchmark::State& state) {
    Measure(state, "local get = application.getLastFrameTime " + Loop(kLoop, "get()"), 1, kLoop);
}
BENCHMARK(BM_Engine_ApplicationGetLastFrameTime)->Iterations(5)->Unit(benchmark::kMillisecond);

// A script function resolving one user handle.
void BM_Engine_UserGetID(benchmark::State& state) {
    Measure(state, "local id, h = user.getID, application.getCurrentUser() " + Loop(kLoop, "id(h)"), 1, kLoop);
}
BENCHMARK(BM_Engine_UserGetID)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
