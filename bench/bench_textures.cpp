// The CPU mip chain that texture creation builds for every TGA and JPG texture:
// each level the exact halving of the one before (ImageUtils::Resample), down
// to 1 × 1, for 2048 × 2048 RGB and RGBA pictures, beside a plain 2 × 2 box
// filter written for the job (the limit). Target: within 1.2x of the limit.
#include <benchmark/benchmark.h>

#include <vector>

#include "EngineCore/LowLevel/Core/ImageUtils.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kSide = 2048;

std::vector<u8> Picture(u32 bytesPerPixel) {
    std::vector<u8> pixels(size_t(kSide) * kSide * bytesPerPixel * 2);
    for (size_t i = 0; i < size_t(kSide) * kSide * bytesPerPixel; ++i) pixels[i] = u8(i * 2654435761u >> 24);
    return pixels;
}

// Levels packed behind level 0 in one buffer of twice its size, as the texture builds them.
void EngineChain(u32 bytesPerPixel, u8* buffer) {
    u8* previous = buffer;
    for (u32 side = kSide; side > 1; side /= 2) {
        u8* next = previous + size_t(side) * side * bytesPerPixel;
        ImageUtils::Resample(side, side, bytesPerPixel, previous, side / 2, side / 2, next, 0);
        previous = next;
    }
}

void BoxChain(u32 bytesPerPixel, u8* buffer) {
    u8* previous = buffer;
    for (u32 side = kSide; side > 1; side /= 2) {
        const u32 half = side / 2;
        const size_t rowBytes = size_t(side) * bytesPerPixel;
        u8* next = previous + rowBytes * side;
        u8* out = next;
        for (u32 y = 0; y < half; ++y) {
            const u8* top = previous + 2 * y * rowBytes;
            const u8* bottom = top + rowBytes;
            for (u32 x = 0; x < half; ++x) {
                for (u32 b = 0; b < bytesPerPixel; ++b) {
                    const size_t left = size_t(2 * x) * bytesPerPixel + b;
                    *out++ = u8((top[left] + top[left + bytesPerPixel] + bottom[left] + bottom[left + bytesPerPixel]) >> 2);
                }
            }
        }
        previous = next;
    }
}

void BM_MipChainEngine(benchmark::State& state) {
    const u32 bytesPerPixel = u32(state.range(0));
    std::vector<u8> buffer = Picture(bytesPerPixel);
    for (auto _ : state) {
        EngineChain(bytesPerPixel, buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * bytesPerPixel);
}
BENCHMARK(BM_MipChainEngine)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_MipChainBoxFilter(benchmark::State& state) {
    const u32 bytesPerPixel = u32(state.range(0));
    std::vector<u8> buffer = Picture(bytesPerPixel);
    for (auto _ : state) {
        BoxChain(bytesPerPixel, buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * bytesPerPixel);
}
BENCHMARK(BM_MipChainBoxFilter)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
