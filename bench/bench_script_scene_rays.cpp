// The scene package's collider ray as a handler casts it: 10^5 calls of
// scene.getFirstHitCollider(h, x, 5, z, 0, -2, 0, 5) in a Lua loop, at the
// static geometry of 100 collider objects (a 2 x 2 x 2 box each, on a 10 x 10
// grid 6 apart), the start sweeping over the grid so that about half of the
// rays hit. The limit is what the call cannot do without: the same rays
// cast from C++ with SceneDynamicsManager::LaunchRayOnObjectStaticGeom, plus
// as many bare lua_pcall of an empty C function given the same eight
// arguments. Target: within 1.2x (counter ratio); the Lua loop must leave no
// block allocated (counter blocks_left), and "hits" shows both sides met the
// same walls.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <chrono>
#include <string>

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kCalls = 100000;
const int kSide = 10;
const float kSpacing = 6.0f;

Scene* pScene = nullptr;
int iHits = 0;

// sc(): a new handle on the scene, made in the call in progress.
int PushScene(lua_State* state) {
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeScene, pScene);
    return 1;
}

// hit(o): counts the rays that met a wall.
int CountHit(lua_State* state) {
    iHits += !lua_isnil(state, 1);
    return 0;
}

int Empty(lua_State*) { return 0; }

// The start of call i, as the Lua loop computes it.
Vector3 StartOf(int i) { return Vector3(static_cast<float>(i % 60), 5.0f, static_cast<float>((i * 7) % 60)); }

void BM_ScriptGetFirstHitCollider(benchmark::State& state) {
    AIBench::ScriptBench bench;
    pScene = new Scene;
    GFXMesh* mesh = nullptr;
    GFXMesh::Create(mesh);
    GFXMeshGenerator::GetInstance()->GenerateBox(mesh->CreateSubset(), Vector3(2, 2, 2), Vector3());
    for (int i = 0; i < kSide * kSide; ++i) {
        Object* object = bench.oObjects.CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
        static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->CreateMeshInstance(mesh);
        object->oTransform.SetTranslation(Vector3((i % kSide) * kSpacing, 0, (i / kSide) * kSpacing), kGlobalSpace);
        object->Update(true);
        pScene->AddObject(object, true);
        object->Release();
    }
    lua_State* lua = bench.State();
    lua_register(lua, "sc", PushScene);
    lua_register(lua, "hit", CountHit);
    SceneDynamicsManager& dynamics = *pScene->pDynamicsManager;

    const std::string body = "local f, h = scene.getFirstHitCollider, sc() " +
                             AIBench::Loop(kCalls, "f(h, i % 60, 5, (i * 7) % 60, 0, -2, 0, 5)") +
                             " for i = 1, " + std::to_string(kCalls) +
                             " do hit(f(h, i % 60, 5, (i * 7) % 60, 0, -2, 0, 5)) end";
    double packageSeconds = 1e300, limitSeconds = 1e300, blocks = 0.0;
    int packageHits = 0, limitHits = 0;
    for (auto _ : state) {
        iHits = 0;
        const double p = AIBench::TimeBody(bench, body, blocks);
        if (p < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        // TimeBody runs the handler twice: the second run counted half of the hits.
        packageHits = iHits / 2;

        // The limit: the same rays from C++, then as many bare calls through Lua.
        limitHits = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= kCalls; ++i) {
            const Vector3 from = StartOf(i);
            Object* object = nullptr;
            Vector3 point, normal;
            float distance = 0.0f;
            u8 surface = 0;
            limitHits += dynamics.LaunchRayOnObjectStaticGeom(Ray3(from, from + Vector3(0, -10, 0)), object, point,
                                                              normal, distance, surface);
            benchmark::DoNotOptimize(distance);
        }
        for (int i = 1; i <= kCalls; ++i) {
            const Vector3 from = StartOf(i);
            lua_pushcfunction(lua, Empty);
            lua_pushlightuserdata(lua, pScene);
            lua_pushnumber(lua, from.x);
            lua_pushnumber(lua, from.y);
            lua_pushnumber(lua, from.z);
            lua_pushnumber(lua, 0);
            lua_pushnumber(lua, -2);
            lua_pushnumber(lua, 0);
            lua_pushnumber(lua, 5);
            lua_pcall(lua, 8, 0, 0);
        }
        const double l = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
    }
    state.counters["hits"] = packageHits;
    state.counters["limit_hits"] = limitHits;
    AIBench::ReportRatio(state, packageSeconds, limitSeconds, kCalls, blocks);
    pScene->Release();
    pScene = nullptr;
    mesh->Release();
}
BENCHMARK(BM_ScriptGetFirstHitCollider)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
