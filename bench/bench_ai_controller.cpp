// One frame of an AI controller holding 1 000 instances (AIController::RunOneFrame:
// each instance's empty onEnterFrame handler and its state's empty onLoop, every
// call entering the running-instance stack and set up by the AI stack), beside
// 2 000 bare lua_pcalls of the same functions (the limit). Target: at most 3x
// the limit, and no allocation per frame once warm: the counters give the
// engine's heap calls, the bytes Lua holds and the Lua pool blocks in use over
// the timed loop.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kInstanceCount = 1000;

// Heap calls made through the engine's allocation facade.
u64 gHeapCalls = 0;
void* CountingAlloc(size_t size) {
    ++gHeapCalls;
    return std::malloc(size);
}
void CountingFree(void* pointer) {
    if (pointer) ++gHeapCalls;
    std::free(pointer);
}

// Adds a script member of the model: `function` declared empty, in a chunk named as the engine names it.
Script* EmptyMember(const char* model, const char* suffix, const char* function) {
    char name[64];
    char text[128];
    std::snprintf(name, sizeof(name), "%s%s", model, suffix);
    std::snprintf(text, sizeof(text), "function %s.%s() end", model, function);
    return new AIBench::CompiledScript(name, text);
}

// A game being processed whose user controller runs 1 000 models, each with an empty onEnterFrame and the initial
// state Idle with an empty onLoop; two frames have started the instances and registered the models.
struct Bench {
    Bench() {
        for (u32 i = 0; i < kInstanceCount; ++i) {
            char name[16];
            std::snprintf(name, sizeof(name), "M%04u", i);
            AIModel* model = nullptr;
            AIModel::Create(model);
            model->SetName(String(name));
            AIHandler handler;
            Script* script = EmptyMember(name, "_Handler_onEnterFrame", "onEnterFrame");
            handler.SetScript(script);
            script->Release();
            model->aHandlers.Add(String("onEnterFrame"), handler);
            AIState state;
            script = EmptyMember(name, "_State_Idle_onLoop", "Idle_onLoop");
            state.SetOnLoopScript(script);
            script->Release();
            state.iEmptyFlags = AIState::kEmptyOnEnter | AIState::kEmptyOnLeave;
            model->aStates.Add(String("Idle"), state);
            model->sInitialState = "Idle";
            oController.AddAIInstance(model);
            aModels.push_back(model);
        }
        oController.RunOneFrame(0.0f);
        oController.RunOneFrame(0.0f);
    }
    ~Bench() {
        for (AIModel* model : aModels) model->Release();
    }
    lua_State* State() const { return oGame.pGame->pAIStack->GetLuaState(); }

    AIBench::ProcessedGame oGame;
    AIController oController;
    std::vector<AIModel*> aModels;
};

// Runs `frame` once more to warm up, then times it, reporting the heap calls and what Lua holds over the loop.
template <class Frame>
void Measure(benchmark::State& state, Bench& bench, Frame frame) {
    frame();
    const int bytesBefore = AIBench::LuaBytes(bench.State());
    const u32 blocksBefore = AIBench::PoolBlocksInUse();
    gHeapCalls = 0;
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(CountingAlloc, CountingFree);
    bool succeeded = true;
    for (auto _ : state) succeeded &= frame();
    Memory::SetHeapFunctions(previous, std::free);
    state.counters["heap_calls_per_frame"] = static_cast<double>(gHeapCalls) / state.iterations();
    state.counters["lua_bytes_change"] = AIBench::LuaBytes(bench.State()) - bytesBefore;
    state.counters["pool_blocks_change"] = static_cast<double>(AIBench::PoolBlocksInUse()) - blocksBefore;
    state.counters["calls_per_frame"] = 2.0 * kInstanceCount;
    if (!succeeded) state.SkipWithError("a frame failed");
}

void BM_Limit_BarePcalls(benchmark::State& state) {
    Bench bench;
    lua_State* lua = bench.State();
    std::vector<int> functions;
    for (AIModel* model : bench.aModels) {
        lua_getfield(lua, LUA_GLOBALSINDEX, model->GetLuaName().CStr());
        for (const char* function : {"onEnterFrame", "Idle_onLoop"}) {
            lua_getfield(lua, -1, function);
            functions.push_back(luaL_ref(lua, LUA_REGISTRYINDEX));
        }
        lua_pop(lua, 1);
    }
    Measure(state, bench, [&] {
        bool succeeded = true;
        for (int function : functions) {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, function);
            succeeded &= lua_pcall(lua, 0, 0, 0) == 0;
        }
        return succeeded;
    });
}
BENCHMARK(BM_Limit_BarePcalls)->Unit(benchmark::kMicrosecond);

void BM_Engine_ControllerRunOneFrame(benchmark::State& state) {
    Bench bench;
    Measure(state, bench, [&] { return bench.oController.RunOneFrame(0.0f); });
}
BENCHMARK(BM_Engine_ControllerRunOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
