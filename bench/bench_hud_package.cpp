// The hud package as a handler calls it: a Lua loop of 10^6
// hud.setComponentPosition(h, x, y) on one component of the current user's
// HUD, with 1, 10^3 and 10^5 components in the tree, beside a bare C
// function reading three arguments and pushing one result in the same Lua
// loop (the limit). Target: counter ratio = package / limit at most 2, and
// flat in the component count (the handle names the component directly; no
// search of the tree). Counter blocks_left is the number of engine blocks
// and Lua pool blocks the 10^6 calls left allocated: the loop allocates
// nothing.
//
// Texts and sliders: 10^6 hud.setLabelText(h, s) with an unchanged 1 KB text
// (the compare path) and with two texts in turn (each call replaces the
// text), and 10^6 hud.setSliderValue(h, v), beside a bare C function reading
// two arguments and pushing one result. Target: ratio at most 2 for the
// unchanged text and the slider.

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

// The limit of the text and slider loops: two arguments read (a number as a number, a text as a text), one
// boolean pushed.
int BareTwoArguments(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    if (lua_type(state, 2) == LUA_TNUMBER) {
        benchmark::DoNotOptimize(lua_tonumber(state, 2));
    } else {
        benchmark::DoNotOptimize(lua_tostring(state, 2));
    }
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

// The loops of the text and slider bench, by its argument: the call, and the component it is made on.
struct TextLoop {
    const char* sCall;
    HUDElement::Type eType;
};
const TextLoop kTextLoops[] = {
    {"f(h, unchanged)", HUDElement::kTypeLabel},
    {"if i % 2 == 0 then f(h, unchanged) else f(h, other) end", HUDElement::kTypeLabel},
    {"f(h, i % 300)", HUDElement::kTypeSlider},
};

double TimeTextLoop(AIBench::ScriptBench& bench, const std::string& function, const TextLoop& loop, double& blocks) {
    return AIBench::TimeBody(bench,
                             "local f = " + function +
                                 " local unchanged, other = string.rep('a', 1024), string.rep('b', 1024) "
                                 "local h = hud.getComponentAt(application.getCurrentUser(), 0) " +
                                 AIBench::Loop(kLoop, loop.sCall),
                             blocks);
}

void BM_HUDTextsAndSliders(benchmark::State& state) {
    const TextLoop& loop = kTextLoops[state.range(0)];
    AIBench::ScriptBench bench;
    lua_register(bench.State(), "bareTwoArguments", BareTwoArguments);
    HUDUser user(*bench.pGame, 0);
    user.pUser->GetHUDTree()->CreateElement(loop.eType, nullptr);
    const char* function = loop.eType == HUDElement::kTypeSlider ? "hud.setSliderValue" : "hud.setLabelText";
    double packageSeconds = 1e300, limitSeconds = 1e300, blocks = 0.0, otherBlocks = 0.0;
    for (auto _ : state) {
        const double p = TimeTextLoop(bench, function, loop, blocks);
        const double l = TimeTextLoop(bench, "bareTwoArguments", loop, otherBlocks);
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
// 0 the unchanged 1 KB text, 1 two texts in turn, 2 the slider's value.
BENCHMARK(BM_HUDTextsAndSliders)->ArgName("loop")->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
