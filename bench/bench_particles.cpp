// Particle simulation, each beside its limit where one exists:
// - GFXParticleSystemInstance::UpdateParticles over 10^5 particles (two
//   instances of 50 000, the count being 16-bit) with gravity, friction and
//   the four colour and size keys, against a plain structure-of-arrays loop of
//   the same integration, ageing and key interpolation (target: within 2x, no
//   allocation per frame);
// - the main thread's share of a threaded frame (copy to the back array and
//   the push to the updater), for 1000 particles;
// - the isosurface of 64, 128 and 512 particles.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "bench/BenchAllocations.h"

using namespace Veltane::EngineCore;

namespace {

const u16 kPerInstance = 50000;
const float kFrame = 0.016f;
// Lives long enough that nobody dies while the benchmark runs: every frame does the same work.
const float kLifeTimeFactor = 10000.0f;

GFXParticleSystem* MakeSystem(u16 count, bool synchronous) {
    GFXParticleSystem* system = nullptr;
    if (!GFXParticleSystem::Create(system)) std::abort();
    system->SetSystemUseSynchronousUpdate(synchronous);
    system->SetParticleMaxCount(count);
    system->SetParticleInitialyAlive(1.0f);
    system->SetParticleGenerationRate(0.0f);
    system->SetParticleGravity(0.5f);
    system->SetParticleFriction(0.1f);
    system->SetParticleLifeTime(1.0f);
    return system;
}

struct Instances {
    GFXParticleSystem* pSystem;
    GFXParticleSystemInstance aInstances[2];
    explicit Instances(u16 count) : pSystem(MakeSystem(count, true)) {
        Math::SetRandomSeed(42);
        for (GFXParticleSystemInstance& instance : aInstances) {
            instance.SetParticleSystem(pSystem);
            instance.fLifeTimeFactor = kLifeTimeFactor;
            instance.RunOneFrame(0.0f, nullptr);  // allocates and emits every particle into both arrays
        }
    }
    ~Instances() { pSystem->Release(); }
};

void BM_UpdateParticles_Engine(benchmark::State& state) {
    Instances bench(kPerInstance);
    BenchAllocations::gBlocks = 0;
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        for (GFXParticleSystemInstance& instance : bench.aInstances) instance.UpdateParticles(kFrame, nullptr);
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["allocations_per_frame"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kPerInstance);
}

// The same work as plain arrays: integrate, age, interpolate size and colour between the keys.
struct PlainParticles {
    std::vector<float> x, y, z, vx, vy, vz, age, size, life, gravity, factor;
    std::vector<u32> color;
    explicit PlainParticles(const std::vector<GFXParticle>& from) {
        for (const GFXParticle& p : from) {
            x.push_back(p.oPosition.x), y.push_back(p.oPosition.y), z.push_back(p.oPosition.z);
            vx.push_back(p.oVelocity.x), vy.push_back(p.oVelocity.y), vz.push_back(p.oVelocity.z);
            age.push_back(p.fAge), size.push_back(p.fSize), life.push_back(p.iLife);
            gravity.push_back(p.iGravity), factor.push_back(p.iSizeFactor / 255.0f), color.push_back(p.iColor);
        }
    }
};

u32 Blend(u32 a, u32 b, float u) {
    const int k = int(u * 255.0f);
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
        out |= (u32(ca + k * (cb - ca) / 255) & 0xFF) << shift;
    }
    return out;
}

void BM_UpdateParticles_PlainLoop(benchmark::State& state) {
    Instances source(kPerInstance);
    const GFXParticleSystem::Parameters& p = source.pSystem->GetParameters();
    std::vector<PlainParticles> sets;
    for (const GFXParticleSystemInstance& instance : source.aInstances)
        sets.emplace_back(std::vector<GFXParticle>(instance.GetParticles(),
                                                   instance.GetParticles() + instance.GetParticleCount()));
    const float friction = p.iFriction / 127.0f * kFrame * 16.0f;
    const float ageStep = kFrame * 8.0f / kLifeTimeFactor;
    for (auto _ : state) {
        for (PlainParticles& s : sets) {
            const size_t n = s.x.size();
            for (size_t i = 0; i < n; ++i) {
                s.age[i] += ageStep;
                s.x[i] += s.vx[i] * kFrame, s.y[i] += s.vy[i] * kFrame, s.z[i] += s.vz[i] * kFrame;
                s.vy[i] -= kFrame * s.gravity[i] * 0.03125f;
                const float drag = friction * s.age[i] / s.life[i];
                s.vx[i] -= s.vx[i] * drag, s.vy[i] -= s.vy[i] * drag, s.vz[i] -= s.vz[i] * drag;
                const float t1 = p.iTime1 / 255.0f * s.life[i], t2 = p.iTime2 / 255.0f * s.life[i];
                int key;
                float u;
                if (s.age[i] < t1)
                    key = 0, u = s.age[i] / t1;
                else if (s.age[i] < t2)
                    key = 1, u = (s.age[i] - t1) / (t2 - t1);
                else
                    key = 2, u = (s.age[i] - t2) / (s.life[i] - t2);
                s.color[i] = Blend(p.aiColors[key], p.aiColors[key + 1], u);
                s.size[i] = (p.afSizes[key] + u * (p.afSizes[key + 1] - p.afSizes[key])) * s.factor[i];
            }
            benchmark::DoNotOptimize(s.x.data());
            benchmark::DoNotOptimize(s.color.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kPerInstance);
}

// The main thread's part of a threaded frame: the hand-over of the last result and the push of the next.
void BM_ThreadedFrameHandOff(benchmark::State& state) {
    GFXParticleSystemUpdater updater;
    Kernel::GetInstance()->pParticleSystemUpdater = &updater;
    GFXParticleSystem* system = MakeSystem(1000, false);
    {
        GFXParticleSystemInstance instance;
        instance.SetParticleSystem(system);
        instance.fLifeTimeFactor = kLifeTimeFactor;
        instance.RunOneFrame(0.0f, nullptr);
        for (auto _ : state) {
            instance.RunOneFrame(kFrame, nullptr);
            state.PauseTiming();
            updater.Flush();
            state.ResumeTiming();
        }
    }
    Kernel::GetInstance()->pParticleSystemUpdater = nullptr;
    system->Release();
}

void BM_Isosurface(benchmark::State& state) {
    GFXParticleSystem* system = MakeSystem(u16(state.range(0)), true);
    system->SetSystemGenerateIsosurface(true);
    // Small blobs spread over a few units, so that the surface is many separate and merging drops.
    system->SetParticleInitialSpeed(1.0f);
    system->SetParticleSize0(0.05f);
    system->SetParticleSize1(0.05f);
    system->SetParticleSize2(0.05f);
    system->SetParticleSize3(0.05f);
    {
        GFXParticleSystemInstance instance;
        instance.SetParticleSystem(system);
        instance.fLifeTimeFactor = kLifeTimeFactor;
        instance.RunOneFrame(0.0f, nullptr);
        instance.RunOneFrame(0.5f, nullptr);  // spread them and size the box
        for (auto _ : state) instance.UpdateIsosurface(kFrame);
        state.counters["vertices"] = double(instance.GetIsosurfaceVertices().GetCount() / 2);
    }
    system->Release();
}

}  // namespace

BENCHMARK(BM_UpdateParticles_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateParticles_PlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreadedFrameHandOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Isosurface)->Arg(64)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
