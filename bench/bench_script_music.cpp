// The music package as a handler calls it: 10^6 calls of music.setVolume(hScene, v, 0) in a Lua loop (the handle
// resolved through the handle table, the scene's sound manager given its target), beside a bare C function taking
// the same three arguments and returning nothing, in the same Lua loop (the limit). Target: within 2x.
// Counter blocks_left is the number of engine blocks and Lua pool blocks the 10^6 calls left allocated.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <string>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kLoop = 1000000;

Scene* pSubject = nullptr;

// it(): a new handle on the scene measured.
int PushSubject(lua_State* state) {
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeScene, pSubject);
    return 1;
}

// The limit: three arguments read, nothing pushed.
int BareSetter(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    benchmark::DoNotOptimize(lua_tonumber(state, 2));
    benchmark::DoNotOptimize(lua_tonumber(state, 3));
    return 0;
}

double TimeLoop(AIBench::ScriptBench& bench, const std::string& prelude, const std::string& call, double& blocks) {
    return AIBench::TimeBody(bench, prelude + " local h = it() " + AIBench::Loop(kLoop, call), blocks);
}

void BM_MusicSetVolume(benchmark::State& state) {
    AIBench::ScriptBench bench;
    Scene* scene = new Scene;
    pSubject = scene;
    lua_register(bench.State(), "it", PushSubject);
    lua_register(bench.State(), "bareSetter", BareSetter);

    double packageSeconds = 1e300, limitSeconds = 1e300;
    double blocks = 0.0, otherBlocks = 0.0;
    for (auto _ : state) {
        const double p = TimeLoop(bench, "local f = music.setVolume", "f(h, i * 1e-6, 0)", blocks);
        const double l = TimeLoop(bench, "local f = bareSetter", "f(h, i * 1e-6, 0)", otherBlocks);
        if (p < 0.0 || l < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
    }
    if (scene->pSoundManager->fMusicVolumeTarget != 1.0f) state.SkipWithError("the last volume was not set");
    pSubject = nullptr;
    scene->Release();
    state.counters["package_ns"] = packageSeconds * 1e9 / kLoop;
    state.counters["limit_ns"] = limitSeconds * 1e9 / kLoop;
    state.counters["ratio"] = packageSeconds / limitSeconds;
    state.counters["blocks_left"] = blocks;
}
BENCHMARK(BM_MusicSetVolume)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
