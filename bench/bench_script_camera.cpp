// The camera and light packages as a handler calls them, each in a Lua loop of 10^6 calls:
// - camera.projectPoint(h, x, y, z), which brings the camera's matrices up to date first (the projection for the
//   render target's ratio, the view, their product and its inverse, the frustum) on every call, beside a C++ loop
//   of Matrix44::TransformVector44 with fixed matrices (the limit). Counter recompute_share is the part of the
//   package's time that 10^6 ComputeMatrices calls from C++ take.
// - light.getColor(h), beside a bare C function reading one argument and pushing three numbers in the same Lua
//   loop (the limit). Target: within 2x.
// Counter blocks_left is the number of engine blocks and Lua pool blocks the 10^6 calls left allocated.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <chrono>
#include <string>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kLoop = 1000000;

// The getColor limit: one argument read, three numbers pushed.
int BareColor(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    lua_pushnumber(state, 1.0);
    lua_pushnumber(state, 0.5);
    lua_pushnumber(state, 0.0);
    return 3;
}

// The kernel's device drawing into a target of 800 x 600 pixels while this lives.
struct DeviceWithTarget {
    DeviceWithTarget() {
        pTarget = GFXRenderTarget::CreateWindowTarget();
        pTarget->GetDeviceContext()->iWidth = 800;
        pTarget->GetDeviceContext()->iHeight = 600;
        oDevice.oInputDatas.pRenderTarget = pTarget;
        Kernel::GetInstance()->pGFXDevice = &oDevice;
    }
    ~DeviceWithTarget() {
        Kernel::GetInstance()->pGFXDevice = nullptr;
        oDevice.oInputDatas.pRenderTarget = nullptr;
        pTarget->Release();
    }
    GFXDevice oDevice;
    GFXRenderTarget* pTarget;
};

// Returns the seconds one handler call running the loop took inside tick and tock, and the blocks it left.
double TimeLoop(AIBench::ScriptBench& bench, const std::string& prelude, const std::string& call, double& blocks) {
    return AIBench::TimeSubjectLoop(bench, prelude, call, kLoop, blocks);
}

template <class Work>
double TimeCpp(Work work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= kLoop; ++i) {
        work(i);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CameraProjectPoint(benchmark::State& state) {
    DeviceWithTarget device;
    AIBench::ScriptBench bench;
    Object* camera = bench.oObjects.CreateObject(Object::kTypeCamera, 0u);
    camera->oTransform.SetTranslation(Vector3(1.0f, 2.0f, 10.0f), kParentSpace);
    auto* lens = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    lens->ComputeMatrices(0.75f, 0);
    AIBench::Subject() = camera;
    lua_register(bench.State(), "it", AIBench::PushSubject);

    double packageSeconds = 1e300, limitSeconds = 1e300, recomputeSeconds = 1e300;
    double blocks = 0.0;
    for (auto _ : state) {
        const double p = TimeLoop(bench, "local f = camera.projectPoint", "f(h, i, 2, -3)", blocks);
        if (p < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        const Matrix44 fixed = lens->oViewProjectionMatrix;
        const double l = TimeCpp([&](int i) {
            Vector3 v = fixed.TransformVector44(Vector3(static_cast<float>(i), 2.0f, -3.0f));
            benchmark::DoNotOptimize(v);
        });
        const double r = TimeCpp([&](int) { lens->ComputeMatrices(0.75f, 0); });
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
        recomputeSeconds = std::min(recomputeSeconds, r);
    }
    AIBench::Subject() = nullptr;
    camera->Release();
    state.counters["package_ns"] = packageSeconds * 1e9 / kLoop;
    state.counters["limit_ns"] = limitSeconds * 1e9 / kLoop;
    state.counters["ratio"] = packageSeconds / limitSeconds;
    state.counters["recompute_share"] = recomputeSeconds / packageSeconds;
    state.counters["blocks_left"] = blocks;
}
BENCHMARK(BM_CameraProjectPoint)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LightGetColor(benchmark::State& state) {
    AIBench::ScriptBench bench;
    Object* light = bench.oObjects.CreateObject(Object::kTypeLight, 0u);
    AIBench::Subject() = light;
    lua_register(bench.State(), "it", AIBench::PushSubject);
    lua_register(bench.State(), "bareColor", BareColor);

    double packageSeconds = 1e300, limitSeconds = 1e300;
    double blocks = 0.0, otherBlocks = 0.0;
    for (auto _ : state) {
        const double p = TimeLoop(bench, "local f = light.getColor", "f(h)", blocks);
        const double l = TimeLoop(bench, "local f = bareColor", "f(h)", otherBlocks);
        if (p < 0.0 || l < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
    }
    AIBench::Subject() = nullptr;
    light->Release();
    AIBench::ReportRatio(state, packageSeconds, limitSeconds, kLoop, blocks);
}
BENCHMARK(BM_LightGetColor)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
