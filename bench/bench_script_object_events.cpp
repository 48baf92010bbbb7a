// Object events and scene look-ups as handlers make them.
//
// BM_ObjectSendEvent: one frame is a handler sending 1000 object.sendEvent to
// an AI model of an object in a scene, each with 0, 8 or 64 arguments
// (numbers, strings and booleans in turn), then the message flush that
// delivers them to that model's handler. The limit is the same 1000 handler
// calls made from C++ with the same arguments already built. Target: the
// frame within 2x the limit (counter ratio = event_frame_us / limit_us), and
// no allocation growth from frame to frame (counter blocks_growth: engine and
// Lua pool blocks held after the last frame minus after the first, Lua's
// garbage collected first); send_us and flush_us split the frame into the
// handler that sends and the flush that delivers.
//
// BM_SceneGetObjectAt: scene.getObjectAt over every index of a scene of 4000
// objects; BM_SceneGetTaggedObject: scene.getTaggedObject of each of 1000
// tags. Each reports ns per call beside the engine's own look-up from C++
// (cpp_ns).

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kEventsPerFrame = 1000;
const int kFrames = 20;
const u32 kSceneObjects = 4000;
const u32 kTags = 1000;
const char kSceneName[] = "BenchScene";

// The bench's object put into a scene of the bench's game, and a handler "onEvent" taking any arguments.
struct EventBench {
    EventBench() {
        Script* script = new AIBench::CompiledScript("Bench_Handler_onEvent", "function Bench.onEvent(...) __delivered = __delivered + 1 end");
        AIHandler handler;
        handler.SetScript(script);
        script->Release();
        oBench.pModel->aHandlers.Add(String("onEvent"), handler);
        oBench.pGame->AddReferencedScene(String(kSceneName), 0);
        pScene = oBench.pGame->oReferencedScenes.Get(Crc32::Compute(kSceneName))->pScene;
        // Messages reach objects of loaded scenes only.
        pScene->iFlags |= Scene::kFlagLoaded;
        pScene->AddObject(oBench.pObject);
        lua_register(oBench.State(), "me", PushMe);
        pMe = oBench.pObject;
    }
    ~EventBench() {
        pScene->RemoveAllObjects();
        pMe = nullptr;
    }
    // me(): a new handle on the bench's object.
    static int PushMe(lua_State* state) {
        ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeObject, pMe);
        return 1;
    }

    AIBench::ScriptBench oBench;
    Scene* pScene;
    static Object* pMe;
};
Object* EventBench::pMe = nullptr;

// The Lua text of `count` event arguments and the same values as AI variables.
std::string LuaArguments(int count, std::vector<AIVariable>& values) {
    std::string text;
    values.assign(static_cast<size_t>(count), AIVariable());
    for (int i = 0; i < count; ++i) {
        switch (i % 3) {
            case 0:
                text += ", " + std::to_string(i) + ".5";
                values[i].SetNumberValue(static_cast<float>(i) + 0.5f);
                break;
            case 1:
                text += ", 'arg" + std::to_string(i) + "'";
                values[i].SetStringValue(String(("arg" + std::to_string(i)).c_str()));
                break;
            default:
                text += i % 2 ? ", true" : ", false";
                values[i].SetBooleanValue(i % 2 != 0);
                break;
        }
    }
    return text;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the engine and Lua pool blocks held once Lua's garbage is collected: what the frames keep, not what
// Lua has yet to collect.
u32 BlocksHeld(lua_State* lua) {
    lua_gc(lua, LUA_GCCOLLECT, 0);
    return Memory::GetAllocCount() + AIBench::PoolBlocksInUse();
}

// Returns how many events the handler received since the last call, and starts the count again.
int Delivered(lua_State* lua) {
    lua_getglobal(lua, "__delivered");
    const int count = static_cast<int>(lua_tonumber(lua, -1));
    lua_pop(lua, 1);
    lua_pushnumber(lua, 0);
    lua_setglobal(lua, "__delivered");
    return count;
}

void BM_ObjectSendEvent(benchmark::State& state) {
    const int argumentCount = static_cast<int>(state.range(0));
    EventBench bench;
    std::vector<AIVariable> values;
    const std::string arguments = LuaArguments(argumentCount, values);
    if (!bench.oBench.SetBody("local h = me() for i = 1, " + std::to_string(kEventsPerFrame) +
                              " do object.sendEvent(h, 'Bench', 'onEvent'" + arguments + ") end")) {
        state.SkipWithError("the body did not compile");
        return;
    }
    MessageManager& messages = *bench.oBench.pGame->pMessageManager;
    lua_State* lua = bench.oBench.State();
    // Each figure is the fastest frame: other work on the machine only ever adds time.
    double eventSeconds = 1e300, limitSeconds = 1e300, sendSeconds = 1e300, flushSeconds = 1e300;
    double growth = 0.0;
    for (auto _ : state) {
        Delivered(lua);
        u32 afterFirst = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            if (!bench.oBench.Call()) {
                state.SkipWithError("the frame failed");
                return;
            }
            const auto mid = std::chrono::steady_clock::now();
            sendSeconds = std::min(sendSeconds, Seconds(start));
            if (!messages.FlushAIMessages()) {
                state.SkipWithError("the frame failed");
                return;
            }
            flushSeconds = std::min(flushSeconds, Seconds(mid));
            eventSeconds = std::min(eventSeconds, Seconds(start));
            if (frame == 0) afterFirst = BlocksHeld(lua);
        }
        const int delivered = Delivered(lua);
        if (delivered != kFrames * kEventsPerFrame) {
            state.SkipWithError("the events were not all delivered");
            return;
        }
        growth = static_cast<double>(BlocksHeld(lua)) - afterFirst;
        for (int frame = 0; frame < kFrames; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kEventsPerFrame; ++i) {
                bench.oBench.pInstance->CallHandler("onEvent", static_cast<u8>(argumentCount), values.data());
            }
            limitSeconds = std::min(limitSeconds, Seconds(start));
        }
    }
    state.counters["event_frame_us"] = eventSeconds * 1e6;
    state.counters["limit_us"] = limitSeconds * 1e6;
    state.counters["ratio"] = eventSeconds / limitSeconds;
    state.counters["send_us"] = sendSeconds * 1e6;
    state.counters["flush_us"] = flushSeconds * 1e6;
    state.counters["blocks_growth"] = growth;
}
BENCHMARK(BM_ObjectSendEvent)->ArgName("arguments")->Arg(0)->Arg(8)->Arg(64)->Iterations(3)->Unit(
    benchmark::kMillisecond);

// Times one handler call of `body` (with s the scene) inside tick and tock; returns the seconds, negative when the
// call failed.
double TimeLoop(EventBench& bench, const std::string& body) {
    if (!bench.oBench.SetBody("local s = object.getScene(me()) " + body)) return -1.0;
    bench.oBench.Call();  // warms the handle table
    AIBench::LoopSeconds() = 0.0;
    if (!bench.oBench.Call()) return -1.0;
    return AIBench::LoopSeconds();
}

void BM_SceneGetObjectAt(benchmark::State& state) {
    EventBench bench;
    ObjectFactory& factory = bench.oBench.oObjects;
    for (u32 i = 0; i < kSceneObjects - 1; ++i) {
        Object* object = factory.CreateObject(0u, 0u);
        bench.pScene->AddObject(object, true);
        object->Release();
    }
    double scriptSeconds = 1e300, cppSeconds = 1e300;
    for (auto _ : state) {
        const double seconds = TimeLoop(
            bench, AIBench::Loop(1, "for i = 0, " + std::to_string(kSceneObjects - 1) + " do scene.getObjectAt(s, i) end"));
        if (seconds < 0.0) {
            state.SkipWithError("the handler failed");
            return;
        }
        scriptSeconds = std::min(scriptSeconds, seconds);
        const auto start = std::chrono::steady_clock::now();
        for (u32 i = 0; i < bench.pScene->oObjects.GetCount(); ++i) {
            benchmark::DoNotOptimize(bench.pScene->oObjects.GetValueAt(i));
        }
        cppSeconds = std::min(cppSeconds, Seconds(start));
    }
    state.counters["objects"] = bench.pScene->oObjects.GetCount();
    state.counters["script_ns"] = scriptSeconds * 1e9 / kSceneObjects;
    state.counters["cpp_ns"] = cppSeconds * 1e9 / kSceneObjects;
}
BENCHMARK(BM_SceneGetObjectAt)->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_SceneGetTaggedObject(benchmark::State& state) {
    EventBench bench;
    ObjectFactory& factory = bench.oBench.oObjects;
    std::vector<String> tags;
    for (u32 i = 0; i < kTags; ++i) {
        Object* object = factory.CreateObject(0u, 0u);
        bench.pScene->AddObject(object, true);
        tags.push_back(String(("tag" + std::to_string(i)).c_str()));
        bench.pScene->AddObjectTag(tags.back(), object->GetID());
        object->Release();
    }
    const std::string names = "local names = {} for i = 1, " + std::to_string(kTags) +
                              " do names[i] = 'tag' .. (i - 1) end ";
    double scriptSeconds = 1e300, cppSeconds = 1e300;
    for (auto _ : state) {
        const double seconds = TimeLoop(
            bench, names + AIBench::Loop(1, "for i = 1, " + std::to_string(kTags) +
                                                " do scene.getTaggedObject(s, names[i]) end"));
        if (seconds < 0.0) {
            state.SkipWithError("the handler failed");
            return;
        }
        scriptSeconds = std::min(scriptSeconds, seconds);
        const auto start = std::chrono::steady_clock::now();
        for (const String& tag : tags) benchmark::DoNotOptimize(bench.pScene->GetTaggedObject(tag));
        cppSeconds = std::min(cppSeconds, Seconds(start));
    }
    state.counters["tags"] = bench.pScene->oTagObjects.GetCount();
    state.counters["script_ns"] = scriptSeconds * 1e9 / kTags;
    state.counters["cpp_ns"] = cppSeconds * 1e9 / kTags;
}
BENCHMARK(BM_SceneGetTaggedObject)->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
