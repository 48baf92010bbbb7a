// The network and server packages as a handler polls them once a frame: 10^6 calls of network.getStatus() and of
// server.getStatus(h) on one server handle, each in a Lua loop beside a bare C function taking one argument and
// returning one number in the same loop (the limit). Targets: within 1.5x and 2x of the limit.
// Counter blocks_left is the number of engine blocks and Lua pool blocks the 10^6 calls left allocated.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <string>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kLoop = 1000000;

// The limit: one argument read, one number pushed.
int BareGetter(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    lua_pushnumber(state, 2.0);
    return 1;
}

// it(): a new handle of the current server.
int PushServer(lua_State* state) {
    ScriptAPIConventions::PushKeyHandle(state, AIStack::kHandleTypeServer,
                                        Kernel::GetInstance()->GetNetworkInfos()->iCurrentServer);
    return 1;
}

// Times `function` called as `call` (f() or f(h)) against the limit called with the handle.
void Measure(benchmark::State& state, const char* function, const char* call) {
    Crc32::Init();
    AIBench::ScriptBench bench;
    Kernel::NetworkInfosRecord record;
    Kernel::ServerInfos server;
    server.oName = "127.0.0.1:5354";
    record.oServers.Add(Crc32::Compute(server.oName), server);
    record.iCurrentServer = Crc32::Compute(server.oName);
    record.iCurrentServerStatus = 2;
    record.iNetworkStatus = 2;
    Kernel::GetInstance()->pNetworkInfos = &record;
    lua_register(bench.State(), "it", PushServer);
    lua_register(bench.State(), "bareGetter", BareGetter);

    double packageSeconds = 1e300, limitSeconds = 1e300;
    double blocks = 0.0, otherBlocks = 0.0;
    for (auto _ : state) {
        const double p = AIBench::TimeSubjectLoop(bench, std::string("local f = ") + function + " local s = 0",
                                                  std::string("s = s + ") + call,
                                                  kLoop, blocks);
        const double l = AIBench::TimeSubjectLoop(bench, "local f = bareGetter local s = 0", "s = s + f(h)", kLoop,
                                                  otherBlocks);
        if (p < 0.0 || l < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
    }
    Kernel::GetInstance()->pNetworkInfos = nullptr;
    AIBench::ReportRatio(state, packageSeconds, limitSeconds, kLoop, blocks);
}

void BM_NetworkGetStatus(benchmark::State& state) { Measure(state, "network.getStatus", "f()"); }
BENCHMARK(BM_NetworkGetStatus)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ServerGetStatus(benchmark::State& state) { Measure(state, "server.getStatus", "f(h)"); }
BENCHMARK(BM_ServerGetStatus)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
