// The object package's transform functions as a handler calls them, each in
// a Lua loop of 10^6 calls on the last object of a parent chain of depth 0,
// 1 and 4 (every link turned, scaled and moved):
// - object.getTranslation(h, kGlobalSpace),
// - object.translate(h, x, y, z, kLocalSpace),
// - object.lookAt(h, x, y, z, kGlobalSpace, 1),
// beside the same Transform call made 10^6 times from C++ (the work) and a
// bare C function reading the same arguments and pushing as many results in
// the same Lua loop (the limit). Target: the package's cost over the C++
// call within 1.5x the limit: counter overhead_over_limit =
// (package - cpp) / limit. Counter cpp_in_lua_ns is the same Transform call
// made from a C function in the same Lua loop, reading only the loop index:
// the work as it runs between the interpreter's steps, which is slower than
// in a tight C++ loop. The loop must allocate nothing: counter blocks_left
// is the number of engine blocks and Lua pool blocks the 10^6 calls left
// allocated.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kLoop = 1000000;

// The operations measured.
enum Operation { kGetTranslation = 0, kTranslate = 1, kLookAt = 2 };

Object* pLeaf = nullptr;

// leaf(): a new handle on the last object of the chain.
int PushLeaf(lua_State* state) {
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeObject, pLeaf);
    return 1;
}

// The limits: the arguments read as the package reads them, the same number of results pushed.
int BareGet(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    benchmark::DoNotOptimize(lua_tonumber(state, 2));
    lua_pushnumber(state, 0.0);
    lua_pushnumber(state, 0.0);
    lua_pushnumber(state, 0.0);
    return 3;
}
int BareFourNumbers(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    for (int i = 2; i <= 5; ++i) benchmark::DoNotOptimize(lua_tonumber(state, i));
    return 0;
}
int BareFiveNumbers(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    for (int i = 2; i <= 6; ++i) benchmark::DoNotOptimize(lua_tonumber(state, i));
    return 0;
}

// The same Transform calls made by C functions that read nothing but the loop index: the work as it runs
// between the interpreter's steps, whose caches it shares.
const Vector3 kUp(0.0f, 1.0f, 0.0f);
int InLuaGet(lua_State* state) {
    const Vector3 v = pLeaf->oTransform.ComputeGlobalTranslation();
    lua_pushnumber(state, v.x);
    lua_pushnumber(state, v.y);
    lua_pushnumber(state, v.z);
    return 3;
}
int InLuaTranslate(lua_State*) {
    pLeaf->oTransform.Translate(Vector3(0.001f, 0.002f, -0.001f), kLocalSpace);
    return 0;
}
int InLuaLookAt(lua_State* state) {
    pLeaf->oTransform.Target(Vector3(static_cast<float>(lua_tonumber(state, 2)), 5.0f, -7.0f), kUp, 1.0f,
                             kGlobalSpace);
    return 0;
}

// The chain of `depth` parents above the leaf, each turned, scaled and moved.
struct Chain {
    explicit Chain(ObjectFactory& factory, int depth) {
        for (int i = 0; i <= depth; ++i) {
            Object* object = factory.CreateObject(0u, 0u);
            Transform& t = object->oTransform;
            t.translation = Vector3(1.0f + i, -0.5f * i, 2.0f);
            t.rotation.SetAngles(0.1f * (i + 1), 0.2f, -0.3f);
            t.scale = Vector3(1.0f + 0.1f * i, 1.0f, 0.9f);
            if (!aObjects.empty()) object->SetParent(aObjects.back(), false);
            t.flags |= Transform::kDirty;
            t.Update();
            aObjects.push_back(object);
        }
    }
    ~Chain() {
        for (size_t i = aObjects.size(); i-- > 1;) aObjects[i]->SetParent(nullptr, false);
        for (Object* object : aObjects) object->Release();
    }
    Object* Leaf() const { return aObjects.back(); }
    std::vector<Object*> aObjects;
};

// The Lua call of an operation through f on the handle h; g and l are the global and local spaces.
const char* LuaCall(Operation operation) {
    switch (operation) {
        case kGetTranslation:
            return "f(h, g)";
        case kTranslate:
            return "f(h, 0.001, 0.002, -0.001, l)";
        default:
            return "f(h, i, 5, -7, g, 1)";
    }
}

// The package function of an operation, and the bare function of its limit.
const char* PackageFunction(Operation operation) {
    static const char* const kNames[] = {"object.getTranslation", "object.translate", "object.lookAt"};
    return kNames[operation];
}
const char* LimitFunction(Operation operation) {
    static const char* const kNames[] = {"bareGet", "bareFour", "bareFive"};
    return kNames[operation];
}
const char* InLuaFunction(Operation operation) {
    static const char* const kNames[] = {"inLuaGet", "inLuaTranslate", "inLuaLookAt"};
    return kNames[operation];
}

// The same work from C++.
void RunDirect(Operation operation, Transform& t) {
    for (int i = 1; i <= kLoop; ++i) {
        switch (operation) {
            case kGetTranslation: {
                Vector3 v = t.ComputeGlobalTranslation();
                benchmark::DoNotOptimize(v);
                break;
            }
            case kTranslate:
                t.Translate(Vector3(0.001f, 0.002f, -0.001f), kLocalSpace);
                break;
            default:
                t.Target(Vector3(static_cast<float>(i), 5.0f, -7.0f), kUp, 1.0f, kGlobalSpace);
                break;
        }
        benchmark::ClobberMemory();
    }
}

// Returns the seconds one handler call running the loop took inside tick and tock, and the blocks it left.
double TimeLoop(AIBench::ScriptBench& bench, const std::string& prelude, const std::string& call, double& blocks) {
    return AIBench::TimeBody(bench, prelude + " local h = leaf() " + AIBench::Loop(kLoop, call), blocks);
}

void BM_ObjectPackage(benchmark::State& state) {
    const Operation operation = static_cast<Operation>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    AIBench::ScriptBench bench;
    lua_register(bench.State(), "leaf", PushLeaf);
    lua_register(bench.State(), "bareGet", BareGet);
    lua_register(bench.State(), "bareFour", BareFourNumbers);
    lua_register(bench.State(), "bareFive", BareFiveNumbers);
    lua_register(bench.State(), "inLuaGet", InLuaGet);
    lua_register(bench.State(), "inLuaTranslate", InLuaTranslate);
    lua_register(bench.State(), "inLuaLookAt", InLuaLookAt);
    Chain chain(bench.oObjects, depth);
    pLeaf = chain.Leaf();

    const std::string spaces = " local g, l = object.kGlobalSpace, object.kLocalSpace";
    const std::string package = std::string("local f = ") + PackageFunction(operation) + spaces;
    const std::string limit = std::string("local f = ") + LimitFunction(operation) + spaces;
    const std::string inLua = std::string("local f = ") + InLuaFunction(operation) + spaces;
    // Each figure is the fastest of the iterations: other work on the machine only ever adds time.
    double packageSeconds = 1e300, directSeconds = 1e300, limitSeconds = 1e300, inLuaSeconds = 1e300;
    double blocks = 0.0, otherBlocks = 0.0;
    for (auto _ : state) {
        const double p = TimeLoop(bench, package, LuaCall(operation), blocks);
        const double l = TimeLoop(bench, limit, LuaCall(operation), otherBlocks);
        const double c = TimeLoop(bench, inLua, LuaCall(operation), otherBlocks);
        if (p < 0.0 || l < 0.0 || c < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        RunDirect(operation, pLeaf->oTransform);
        const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
        directSeconds = std::min(directSeconds, d);
        inLuaSeconds = std::min(inLuaSeconds, c);
    }
    pLeaf = nullptr;
    const double packageNs = packageSeconds * 1e9 / kLoop;
    const double directNs = directSeconds * 1e9 / kLoop;
    const double limitNs = limitSeconds * 1e9 / kLoop;
    state.counters["package_ns"] = packageNs;
    state.counters["cpp_ns"] = directNs;
    state.counters["limit_ns"] = limitNs;
    state.counters["cpp_in_lua_ns"] = inLuaSeconds * 1e9 / kLoop;
    state.counters["overhead_over_limit"] = (packageNs - directNs) / limitNs;
    state.counters["blocks_left"] = blocks;
}
BENCHMARK(BM_ObjectPackage)
    ->ArgNames({"op", "depth"})
    ->ArgsProduct({{kGetTranslation, kTranslate, kLookAt}, {0, 1, 4}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
