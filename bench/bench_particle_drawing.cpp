// Particle drawing on the processor: GFXDevice::DrawParticles of 16384
// rotated, camera-facing particles (one full batch of the particle buffer)
// beside its limit, a plain loop that computes the same rotated corners and
// writes them and the colour bytes into an array of the same vertex layout
// (target: within 1.5x, no allocation). No GL context: the draw itself is
// left out of both, as is the upload, which the buffer has no mirror for.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "bench/BenchAllocations.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kParticles = 16384;
const float kAngleToRadians = 9.5875264e-05f;

std::vector<GFXParticle> MakeParticles() {
    Math::SetRandomSeed(7);
    std::vector<GFXParticle> particles(kParticles);
    for (GFXParticle& p : particles) {
        p.oPosition = Vector3(Math::Rand() * 20.0f - 10.0f, Math::Rand() * 20.0f - 10.0f, Math::Rand() * 20.0f);
        p.fSize = 0.1f + Math::Rand();
        p.iColor = MakeGFXColor(u8(Math::Rand() * 255), u8(Math::Rand() * 255), u8(Math::Rand() * 255), 200);
        p.iRotationAngle = u16(Math::Rand() * 65535.0f);
    }
    return particles;
}

// A device with its particle buffer and a turned camera, without a GL context.
struct Device {
    GFXDevice oDevice;
    Device() {
        oDevice.eDriver = GFXDevice::kDriverGL;
        oDevice.oCaps.bQuadPrimitives = true;
        if (!oDevice.CreateParticleBuffer(GFXDevice::kParticleVertexCount)) std::abort();
        Quaternion turn;
        turn.SetAngles(0.3f, 0.5f, 0.1f);
        Matrix44 world;
        world.CreateTransfo(Vector3(1.0f, 2.0f, 30.0f), turn);
        Matrix44 view;
        view.SetAffineInverse(world);
        oDevice.SetViewMatrix(&view, &world);
    }
    ~Device() { oDevice.DestroyParticleBuffer(); }
};

void BM_DrawParticles_Engine(benchmark::State& state) {
    const std::vector<GFXParticle> particles = MakeParticles();
    Device device;
    BenchAllocations::gBlocks = 0;
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        device.oDevice.DrawParticles(particles.data(), kParticles, nullptr, false, false, 0.8f, false, true);
        benchmark::DoNotOptimize(device.oDevice.pParticleBuffer->GetVertexData());
        benchmark::ClobberMemory();
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["allocations_per_call"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}

// The same vertex layout as the particle buffer: position, colour bytes, texture coordinates.
struct PlainVertex {
    float afPosition[3];
    u8 aColour[4];
    float afTexCoord[2];
};

void BM_DrawParticles_PlainLoop(benchmark::State& state) {
    const std::vector<GFXParticle> particles = MakeParticles();
    Device device;
    std::vector<PlainVertex> vertices(kParticles * 4);
    const float* eye = device.oDevice.oInputDatas.mEyeRotation;
    const Vector3 a(eye[0], eye[1], eye[2]), b(eye[3], eye[4], eye[5]), c(eye[6], eye[7], eye[8]);
    const Vector3 crossA = c.Cross(a), crossB = c.Cross(b);
    const Vector3 alongA = c * c.Dot(a), alongB = c * c.Dot(b);
    const Vector3 cosA = a * c.Dot(c) - alongA, cosB = b * c.Dot(c) - alongB;
    const float opacity = 0.8f;
    for (auto _ : state) {
        PlainVertex* out = vertices.data();
        for (const GFXParticle& p : particles) {
            const float angle = float(p.iRotationAngle) * kAngleToRadians;
            const float s = std::sin(angle), co = std::cos(angle);
            const Vector3 sa = (crossA * s + cosA * co + alongA) * p.fSize;
            const Vector3 sb = (crossB * s + cosB * co + alongB) * p.fSize;
            const Vector3 corners[4] = {p.oPosition - sa - sb, p.oPosition + sa - sb, p.oPosition + sa + sb,
                                        p.oPosition - sa + sb};
            const u8 colour[4] = {GetGFXColorRed(p.iColor), GetGFXColorGreen(p.iColor), GetGFXColorBlue(p.iColor),
                                  GFXColorChannelFromFloat(opacity * (float(GetGFXColorAlpha(p.iColor)) / 255.0f))};
            for (const Vector3& corner : corners) {
                std::memcpy(out->afPosition, &corner.x, sizeof(out->afPosition));
                std::memcpy(out->aColour, colour, sizeof(colour));
                ++out;
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}

BENCHMARK(BM_DrawParticles_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawParticles_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
