// The sfx package as a handler calls it: 10^6 calls of
// sfx.setParticleEmitterTranslationAt(h, 0, x, y, z, kGlobalSpace) in a Lua
// loop, on an sfx object under a turned, unequally scaled parent (the point
// goes through both placements), beside a bare C function reading the same
// six arguments in the same Lua loop (the limit). Target: within 2x (counter
// ratio, space 0). The same call in kLocalSpace (space 2), which takes the
// point as it is, shows what the call costs without the conversion through
// the two placements. The loop must allocate nothing: counter blocks_left.

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const int kLoop = 1000000;

// The limit: six arguments read, nothing pushed.
int BareSixArguments(lua_State* state) {
    benchmark::DoNotOptimize(lua_touserdata(state, 1));
    for (int i = 2; i <= 6; ++i) benchmark::DoNotOptimize(lua_tonumber(state, i));
    return 0;
}

// An sfx object with one emitter (of no system: only its placement is written) under a turned, unequally scaled
// and moved parent, released with it.
struct ParentedEmitter {
    explicit ParentedEmitter(ObjectFactory& factory) {
        pParent = factory.CreateObject(0u, 0u);
        Transform& parent = pParent->oTransform;
        parent.translation = Vector3(3.0f, -1.0f, 2.0f);
        parent.rotation.SetAngles(0.3f, 1.2f, -0.4f);
        parent.scale = Vector3(2.0f, 0.5f, 1.5f);
        parent.flags |= Transform::kTranslationSet | Transform::kRotationSet | Transform::kScaleSet | Transform::kDirty;
        pObject = factory.CreateObject(Object::kTypeSfx, 0u);
        pObject->SetParent(pParent, false);
        Transform& own = pObject->oTransform;
        own.translation = Vector3(1.0f, 2.0f, 3.0f);
        own.rotation.SetAngles(0.0f, 0.5f, 0.1f);
        own.flags |= Transform::kTranslationSet | Transform::kRotationSet | Transform::kDirty;
        pParent->Update(true);
        pObject->Update(true);
        pEmitter = static_cast<ObjectSfxAttributes*>(pObject->GetAttributes(Object::kTypeSfx))->CreateParticleEmitter(nullptr);
    }
    ~ParentedEmitter() {
        pObject->SetParent(nullptr, false);
        pObject->Release();
        pParent->Release();
    }
    Object* pParent;
    Object* pObject;
    GFXParticleSystemInstance* pEmitter;
};

void BM_SfxSetEmitterTranslation(benchmark::State& state) {
    AIBench::ScriptBench bench;
    ParentedEmitter subject(bench.oObjects);
    if (!subject.pEmitter) {
        state.SkipWithError("no emitter");
        return;
    }
    AIBench::Subject() = subject.pObject;
    lua_register(bench.State(), "it", AIBench::PushSubject);
    lua_register(bench.State(), "bareSix", BareSixArguments);
    const std::string call = "f(h, 0, i, 2, -i, s)";
    const std::string spaces = " local s = " + std::to_string(state.range(0));
    // Each figure is the fastest of the iterations: other work on the machine only ever adds time.
    double packageSeconds = 1e300, limitSeconds = 1e300;
    double blocks = 0.0, otherBlocks = 0.0;
    for (auto _ : state) {
        const double p = AIBench::TimeSubjectLoop(bench, "local f = sfx.setParticleEmitterTranslationAt" + spaces,
                                                  call, kLoop, blocks);
        const double l = AIBench::TimeSubjectLoop(bench, "local f = bareSix" + spaces, call, kLoop, otherBlocks);
        if (p < 0.0 || l < 0.0) {
            state.SkipWithError("the handler failed");
            break;
        }
        packageSeconds = std::min(packageSeconds, p);
        limitSeconds = std::min(limitSeconds, l);
    }
    // The last call's point, brought back to the space it was given in, is where the script put it (x = 10^6).
    Vector3 back = subject.pEmitter->oTranslation;
    if (state.range(0) == kGlobalSpace) subject.pObject->oTransform.LocalToGlobal(back, true, true, true, true);
    state.counters["last_x_relative_error"] = std::fabs(back.x - kLoop) / kLoop;
    AIBench::Subject() = nullptr;
    AIBench::ReportRatio(state, packageSeconds, limitSeconds, kLoop, blocks);
}
BENCHMARK(BM_SfxSetEmitterTranslation)
    ->ArgName("space")
    ->Arg(kGlobalSpace)
    ->Arg(kLocalSpace)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
