// A pixel map's box filter of radius 2 on 512 x 512 pixels beside its limit: a
// plain direct convolution of the same bytes with clamped edges and the same
// fused multiply-adds, written as anyone would, with the edge tests inside the
// loop. The engine's figure should stay within 1.5 times the limit's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

using namespace Veltane::EngineCore;

namespace {

// Times two ways of blurring the same generated noise and reports each as pixels per second. The
// engine's path needs a Fixture, which brings up a headless device, fills a locked map and takes
// both down again; the plain path works on byte vectors alone. Each filters its own previous
// output on every pass, so the picture grows smoother while the work per pixel stays the same.
const u16 kSide = 512;
const u16 kRadius = 2;

std::vector<u8> Noise(size_t size) {
    std::vector<u8> bytes(size);
    // The fixed seed gives both benchmarks identical bytes on every run; the first is 5.
    u32 state = 12345;
    for (u8& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        byte = u8(state >> 24);
    }
    return bytes;
}

// A locked 512 x 512 map of noise on a headless device.
struct Fixture {
    GFXDevice oDevice;
    ResourceFactory oFactory;
    GFXPixelMap* pMap = nullptr;
    bool bReady = false;

    Fixture() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
        if (!oDevice.Init(0, 0, 64, 64, false, true, 0, false, GFXDeviceGL_EGL::GetHeadlessWindow(), false, false))
            return;
        if (!GFXPixelMap::Create(pMap) || !pMap->Resize(kSide, kSide) || !pMap->Lock()) return;
        const std::vector<u8> noise = Noise(size_t(kSide) * kSide * 4);
        // Row by row: i = 1000 is x = 488, y = 1, read from noise byte 4000.
        for (u32 i = 0; i < u32(kSide) * kSide; ++i) {
            const u8* p = &noise[i * 4];
            pMap->SetPixel(u16(i % kSide), u16(i / kSide), MakeGFXColor(p[0], p[1], p[2], p[3]));
        }
        bReady = true;
    }
    // Also runs after an early return in the constructor, hence the null test. The map goes before
    // its device shuts down, and the kernel's pointers are cleared because they point at members
    // about to be destroyed.
    ~Fixture() {
        if (pMap) pMap->Release();
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
    }
};

void BM_ApplyFilterBox_Engine(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) return state.SkipWithError("no device on a headless context");
    for (auto _ : state) {
        fixture.pMap->ApplyFilterBox(kRadius);
        benchmark::DoNotOptimize(fixture.pMap->GetPixels());
    }
    // The counter is multiplied by the iterations and divided by the time: 262144 pixels in a 10
    // ms pass give about 26 million.
    state.counters["pixels/s"] =
        benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

// The limit: the same convolution written plainly over a copy of the pixels.
void BM_ApplyFilterBox_PlainConvolution(benchmark::State& state) {
    const s32 side = kSide, r = kRadius, width = 2 * r + 1;
    std::vector<u8> pixels = Noise(size_t(side) * side * 4);
    std::vector<u8> source(pixels.size());
    const std::vector<float> kernel(size_t(width) * width, 1.0f / float(width * width));
    for (auto _ : state) {
        // Without this copy, later pixels would sum neighbours already blurred in this pass.
        source = pixels;
        for (s32 y = 0; y < side; ++y) {
            for (s32 x = 0; x < side; ++x) {
                float sum[4] = {0, 0, 0, 0};
                size_t k = 0;
                for (s32 sy = y - r; sy <= y + r; ++sy) {
                    for (s32 sx = x - r; sx <= x + r; ++sx, ++k) {
                        // At x = 0, sx = -2, -1 and 0 all read column 0, so the edge pixel counts
                        // three times.
                        const s32 cx = std::min(std::max(sx, 0), side - 1);
                        const s32 cy = std::min(std::max(sy, 0), side - 1);
                        const u8* p = &source[(size_t(cy) * side + cx) * 4];
                        for (int c = 0; c < 4; ++c) sum[c] = std::fmaf(p[c] * (1.0f / 255.0f), kernel[k], sum[c]);
                    }
                }
                u8* out = &pixels[(size_t(y) * side + x) * 4];
                // Limits the sum before the cast, as converting an out-of-range float to u8 is
                // undefined. The cast truncates: 0.5 gives 127.
                for (int c = 0; c < 4; ++c) out[c] = sum[c] <= 0.0f ? 0 : sum[c] >= 1.0f ? 255 : u8(sum[c] * 255.0f);
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_ApplyFilterBox_Engine)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ApplyFilterBox_PlainConvolution)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
