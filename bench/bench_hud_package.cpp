// The hud package as a handler calls it: a Lua loop of 10^6
// hud.setComponentPosition(h, x, y) on one component of the current user's
// HUD, with 1, 10^3 and 10^5 components in the tree, beside a bare C
// function reading three arguments and pushing one result in the same Lua
// loop (the limit). Target: counter ratio = package / limit at most 2, and
// flat in the component count (the handle names the component directly; no
// search of the tree). Counter blocks_left is the number of engine blocks
// and Lua pool blocks the 10^6 calls left allocated: the loop allocates
// nothing.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <string>

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kLoop = 1000000;
const u32 kUserID = 1;

// The limit: three arguments read as the package reads them, one boolean pushed.
int BareSetPosition(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    benchmark::DoNotOptimize(lua_tonumber(state, 2));
    benchmark::DoNotOptimize(lua_tonumber(state, 3));
    lua_pushboolean(state, 1);
    return 1;
}

// The current user of the bench's game, whose HUD holds `count` labels.
struct HUDUser {
    HUDUser(Game& game, int count) : oGame(game), pUser(new GamePlayer) {
        pUser->SetID(kUserID);
        pUser->SetGame(&game);
        pUser->SetLocal(true);
        game.oPlayers.Add(kUserID, pUser);
        game.iCurrentPlayerID = kUserID;
        HUDTree* tree = pUser->GetHUDTree();
        for (int i = 0; i < count; ++i) tree->CreateElement(HUDElement::kTypeLabel, nullptr);
    }
    ~HUDUser() {
        oGame.oPlayers.Remove(kUserID);
        pUser->Release();
    }
    Game& oGame;
    GamePlayer* pUser;
};

// Returns the seconds of the loop of 10^6 calls of `function` on a component of the current user's HUD.
double TimeHUDLoop(AIBench::ScriptBench& bench, const std::string& function, double& blocks) {
    return AIBench::TimeBody(bench,
                             "local f = " + function + " local h = hud.getComponentAt(application.getCurrentUser(), 0) " +
                                 AIBench::Loop(kLoop, "f(h, i % 100, 50)"),
                             blocks);
}

void BM_HUDSetComponentPosition(benchmark::State& state) {
    AIBench::ScriptBench bench;
    lua_register(bench.State(), "bareSetPosition", BareSetPosition);
    HUDUser user(*bench.pGame, static_cast<int>(state.range(0)));
    // Each figure is the fastest of the iterations: other work on the machine only ever adds time.
    double packageSeconds = 1e300, limitSeconds = 1e300, blocks = 0.0, otherBlocks = 0.0;
    for (auto _ : state) {
        const double p = TimeHUDLoop(bench, "hud.setComponentPosition", blocks);
        const double l = TimeHUDLoop(bench, "bareSetPosition", otherBlocks);
        if (p < 0.0 || l < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
    }
    const double packageNs = packageSeconds * 1e9 / kLoop;
    const double limitNs = limitSeconds * 1e9 / kLoop;
    state.counters["package_ns"] = packageNs;
    state.counters["limit_ns"] = limitNs;
    state.counters["ratio"] = packageNs / limitNs;
    state.counters["blocks_left"] = blocks;
}
BENCHMARK(BM_HUDSetComponentPosition)
    ->ArgName("components")
    ->Arg(1)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
