#pragma once

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <chrono>
#include <string>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace AIBench {

using namespace Veltane::EngineCore;

// A script holding the byte code of a chunk compiled under its own name.
class CompiledScript : public Script {
public:
    CompiledScript(const char* name, const char* text) {
        SetName(String(name));
        lua_State* state = luaL_newstate();
        luaL_loadbuffer(state, text, std::char_traits<char>::length(text), name);
        lua_dump(
            state,
            [](lua_State*, const void* data, size_t size, void* out) {
                static_cast<Buffer*>(out)->AddData(static_cast<u32>(size), static_cast<const u8*>(data));
                return 0;
            },
            &oByteCode);
        lua_close(state);
    }
};

// A game the kernel processes while this lives, with the scene factory it needs and the script memory pools ready.
struct ProcessedGame {
    ProcessedGame() {
        LUAMemoryWrapper_Init();
        Crc32::Init();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pSceneFactory = &oScenes;
        pGame = new Game;
        kernel->pCurrentGame = pGame;
    }
    ~ProcessedGame() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pCurrentGame = nullptr;
        pGame->Release();
        kernel->pSceneFactory = nullptr;
    }

    SceneFactory oScenes;
    Game* pGame;
};

// Returns the blocks of the script memory pools in use.
inline u32 PoolBlocksInUse() {
    return LUAMemoryWrapper_GetPoolUsedCount(16) + LUAMemoryWrapper_GetPoolUsedCount(32) +
           LUAMemoryWrapper_GetPoolUsedCount(96);
}

// Returns the bytes Lua holds.
inline int LuaBytes(lua_State* state) { return lua_gc(state, LUA_GCCOUNT, 0) * 1024 + lua_gc(state, LUA_GCCOUNTB, 0); }

// The timer of Lua loops: tick() starts it, tock() adds the time since to LoopSeconds().
inline std::chrono::steady_clock::time_point& LoopStart() {
    static std::chrono::steady_clock::time_point start;
    return start;
}
inline double& LoopSeconds() {
    static double seconds = 0.0;
    return seconds;
}
inline int Tick(lua_State*) {
    LoopStart() = std::chrono::steady_clock::now();
    return 0;
}
inline int Tock(lua_State*) {
    LoopSeconds() += std::chrono::duration<double>(std::chrono::steady_clock::now() - LoopStart()).count();
    return 0;
}

// Returns the Lua text of a timed loop of `count` runs of `call`.
inline std::string Loop(int count, const std::string& call) {
    return "tick() for i = 1, " + std::to_string(count) + " do " + call + " end tock()";
}

// A game with the kernel's packages, holding one runtime object whose AI model runs the global __body() as its
// handler "onRun"; tick and tock time loops inside it.
struct ScriptBench {
    static constexpr u32 kObjectID = 0x80000001u;

    ScriptBench() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pAIScriptAPI = &oAPI;
        kernel->pObjectFactory = &oObjects;
        pGameHolder = new ProcessedGame;
        pGame = pGameHolder->pGame;
        pObject = oObjects.CreateObject(0u, kObjectID);
        pGame->oRuntimeObjects.Add(kObjectID, pObject);
        AIModel::Create(pModel);
        pModel->SetName(String("Bench"));
        Script* script = new CompiledScript("Bench_Handler_onRun", "function Bench.onRun() __body() end");
        AIHandler handler;
        handler.SetScript(script);
        script->Release();
        pModel->aHandlers.Add(String("onRun"), handler);
        pObject->CreateAIController();
        pInstance = pObject->GetAIController()->AddAIInstance(pModel);
        lua_register(State(), "tick", Tick);
        lua_register(State(), "tock", Tock);
    }
    ~ScriptBench() {
        pGame->oRuntimeObjects.RemoveAll(true);
        pObject->Release();
        pModel->Release();
        delete pGameHolder;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pObjectFactory = nullptr;
        kernel->pAIScriptAPI = nullptr;
    }
    // Returns the game's Lua state.
    lua_State* State() const { return pGame->pAIStack->GetLuaState(); }
    // Makes `body` the handler's work.
    bool SetBody(const std::string& body) {
        return pGame->pAIStack->RunCommand(("__body=function() " + body + " end").c_str());
    }
    // Runs the handler once.
    bool Call() { return pInstance->CallHandler("onRun", 0, nullptr); }

    AIScriptAPI oAPI;
    ObjectFactory oObjects;
    ProcessedGame* pGameHolder;
    Game* pGame;
    Object* pObject;
    AIModel* pModel = nullptr;
    AIInstance* pInstance;
};

// Makes `body` the handler's work and returns the seconds one handler call spent inside tick and tock, after a
// first call that warms the handle table and Lua's stacks; `blocks` receives the engine blocks and Lua pool blocks
// the timed call left allocated. -1 when the handler fails.
inline double TimeBody(ScriptBench& bench, const std::string& body, double& blocks) {
    if (!bench.SetBody(body)) return -1.0;
    bench.Call();
    LoopSeconds() = 0.0;
    const double before = Memory::GetAllocCount() + PoolBlocksInUse();
    if (!bench.Call()) return -1.0;
    blocks = Memory::GetAllocCount() + PoolBlocksInUse() - before;
    return LoopSeconds();
}

// Sets the bench's handler to `body`, runs it once, then once per benchmark iteration with LoopSeconds() counting
// the tick()/tock() loops inside; false, with the benchmark marked failed, when a call fails.
inline bool TimeHandlerLoops(benchmark::State& state, ScriptBench& bench, const std::string& body) {
    if (!bench.SetBody(body) || !bench.Call()) {
        state.SkipWithError("the handler failed");
        return false;
    }
    LoopSeconds() = 0.0;
    bool succeeded = true;
    for (auto _ : state) succeeded &= bench.Call();
    if (!succeeded) state.SkipWithError("a call failed");
    return succeeded;
}

// The object a script benchmark measures, which it() hands out.
inline Object*& Subject() {
    static Object* subject = nullptr;
    return subject;
}

// it(): a new handle on Subject(), made in the call in progress.
inline int PushSubject(lua_State* state) {
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeObject, Subject());
    return 1;
}

// Returns the seconds one handler call spent on `count` calls of `call` after `prelude`, with h bound to it(), and
// the blocks it left (see TimeBody); -1 when the handler fails.
inline double TimeSubjectLoop(ScriptBench& bench, const std::string& prelude, const std::string& call, int count,
                              double& blocks) {
    return TimeBody(bench, prelude + " local h = it() " + Loop(count, call), blocks);
}

// Sets the counters package_ns and limit_ns (per call of `count`), ratio and blocks_left.
inline void ReportRatio(benchmark::State& state, double packageSeconds, double limitSeconds, int count,
                        double blocks) {
    state.counters["package_ns"] = packageSeconds * 1e9 / count;
    state.counters["limit_ns"] = limitSeconds * 1e9 / count;
    state.counters["ratio"] = packageSeconds / limitSeconds;
    state.counters["blocks_left"] = blocks;
}

}  // namespace AIBench
