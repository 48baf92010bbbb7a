// One call into an AI instance as the engine makes it (SetupAIInstance, then
// CallFunction of an empty handler by its model and member slot, as an
// instance calls it, protected with the engine's message handler), without
// and with an object argument, beside a bare lua_pcall of the same handler
// (the limit). Target: at most 3x the limit, and no Lua allocation per call
// once warm: the counters give the bytes Lua holds and the wrapper's pool
// blocks in use, before and after the timed loop.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int64_t kCalls = 1000000;
const u32 kObjectID = 0x80000001u;
// The member slot an instance gives the model's one handler: its index among the handlers.
const u32 kOnInitSlot = 0;

// A game holding one runtime object, and an AI stack with the model Orc whose onInit handler is empty.
struct Bench {
    Bench() {
        Kernel::GetInstance()->pObjectFactory = &oObjects;
        pGame = oGame.pGame;
        pObject = oObjects.CreateObject(0u, kObjectID);
        pGame->oRuntimeObjects.Add(kObjectID, pObject);
        oArgument.SetObjectValue(0, kObjectID);

        AIModel::Create(pModel);
        pModel->SetName(String("Orc"));
        Script* script = new AIBench::CompiledScript("Orc_Handler_onInit", "function Orc.onInit() end");
        AIHandler handler;
        handler.SetScript(script);
        script->Release();
        pModel->aHandlers.Add(String("onInit"), handler);
        pStack = new AIStack;
        pStack->RegisterAIModel(pModel);
        pInstance = new AIInstance(pModel);
    }
    ~Bench() {
        delete pInstance;
        delete pStack;
        pModel->Release();
        pGame->oRuntimeObjects.RemoveAll(true);
        pObject->Release();
        Kernel::GetInstance()->pObjectFactory = nullptr;
    }
    lua_State* State() const { return pStack->GetLuaState(); }

    AIBench::ProcessedGame oGame;
    ObjectFactory oObjects;
    Game* pGame;
    Object* pObject;
    AIVariable oArgument;
    AIModel* pModel = nullptr;
    AIStack* pStack;
    AIInstance* pInstance;
};

// Runs `call` once to warm up, then times it, reporting what Lua holds before and after.
template <class Call>
void Measure(benchmark::State& state, Bench& bench, Call call) {
    call();
    const int bytesBefore = AIBench::LuaBytes(bench.State());
    const u32 blocksBefore = AIBench::PoolBlocksInUse();
    bool succeeded = true;
    for (auto _ : state) succeeded &= call();
    state.counters["lua_bytes_change"] = AIBench::LuaBytes(bench.State()) - bytesBefore;
    state.counters["pool_blocks_change"] = static_cast<double>(AIBench::PoolBlocksInUse()) - blocksBefore;
    if (!succeeded) state.SkipWithError("a call failed");
}

void BM_Limit_BarePcall(benchmark::State& state) {
    Bench bench;
    lua_State* lua = bench.State();
    lua_getfield(lua, LUA_GLOBALSINDEX, "Orc");
    lua_getfield(lua, -1, "onInit");
    const int handler = luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_pop(lua, 1);
    Measure(state, bench, [&] {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, handler);
        return lua_pcall(lua, 0, 0, 0) == 0;
    });
}
BENCHMARK(BM_Limit_BarePcall)->Iterations(kCalls);

void BM_Engine_SetupAndCall(benchmark::State& state) {
    Bench bench;
    Measure(state, bench, [&] {
        return bench.pStack->SetupAIInstance(bench.pInstance) &&
               bench.pStack->CallFunction(bench.pModel, kOnInitSlot, "onInit", 0, nullptr);
    });
}
BENCHMARK(BM_Engine_SetupAndCall)->Iterations(kCalls);

void BM_Engine_SetupAndCallWithObject(benchmark::State& state) {
    Bench bench;
    Measure(state, bench, [&] {
        return bench.pStack->SetupAIInstance(bench.pInstance) &&
               bench.pStack->CallFunction(bench.pModel, kOnInitSlot, "onInit", 1, &bench.oArgument);
    });
}
BENCHMARK(BM_Engine_SetupAndCallWithObject)->Iterations(kCalls);

// A handler as a game writes one, with loops, closures, tables and method calls, compiled as a pack holds it.
const char kGameHandler[] =
    "function Orc.onHit(damage, ...)\n"
    "  local hits = {}\n"
    "  for i = 1, 8 do hits[i] = function(scale) return (damage or 0) * scale + i end end\n"
    "  local total, count = 0, 0\n"
    "  for _, hit in ipairs(hits) do total = total + hit(0.5) count = count + 1 end\n"
    "  local target = {life = 100, armor = select('#', ...)}\n"
    "  function target:hurt(amount) self.life = self.life - amount / (1 + self.armor) return self.life end\n"
    "  while count > 0 and target:hurt(total) > 0 do count = count - 1 end\n"
    "  local name = 'orc' .. tostring(count)\n"
    "  if name == 'orc0' or target.life < 0 then return 'dead', total else return name, target.life end\n"
    "end\n";

// Loading and running one compiled script at registration: the engine's path (the check, then Lua's load and run)
// beside Lua's own load and run of the same bytes.
void BM_Engine_RunCompiledScript(benchmark::State& state) {
    Bench bench;
    Script* script = new AIBench::CompiledScript("Orc_Handler_onHit", kGameHandler);
    Measure(state, bench, [&] { return bench.pStack->RunScript(script, bench.pModel); });
    script->Release();
}
BENCHMARK(BM_Engine_RunCompiledScript)->Iterations(kCalls / 20);

void BM_Limit_LoadAndRunChunk(benchmark::State& state) {
    Bench bench;
    lua_State* lua = bench.State();
    Script* script = new AIBench::CompiledScript("Orc_Handler_onHit", kGameHandler);
    const char* bytes = reinterpret_cast<const char*>(script->GetByteCode().GetData());
    const size_t size = script->GetByteCode().GetSize();
    Measure(state, bench, [&] {
        return luaL_loadbuffer(lua, bytes, size, nullptr) == 0 && lua_pcall(lua, 0, 0, 0) == 0;
    });
    script->Release();
}
BENCHMARK(BM_Limit_LoadAndRunChunk)->Iterations(kCalls / 20);

}  // namespace


BENCHMARK_MAIN();
