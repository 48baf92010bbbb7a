// Vertex copies of a million vertices, each beside its limit or peer:
// - CopyRange between two format-1 buffers beside memcpy of the same bytes
//   (target: at least 0.9 of memcpy's throughput);
// - CopyRange from format 9 to format 1 through a transform beside a plain
//   loop that moves each position, turns each normal and copies the first
//   texture coordinates vertex by vertex (target: within 1.2 times its time).
// Each engine figure is registered right before its peer's; no device is
// running, so no upload is measured.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kVertexCount = 1000000;

GFXVertexBuffer* MakeBuffer(u32 format) {
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, kVertexCount, buffer)) std::abort();
    const u32 size = kVertexCount * buffer->GetStride();
    float* values = reinterpret_cast<float*>(buffer->GetVertexData());
    for (u32 i = 0; i < size / 4; ++i) values[i] = float(i % 1000) * 0.01f;
    return buffer;
}

Matrix44 MakeTransform() {
    Matrix44 transform;
    transform.SetIdentity();
    transform.m[0] = 0.0f, transform.m[1] = 2.0f, transform.m[4] = -2.0f, transform.m[5] = 0.0f;
    transform.m[12] = 10.0f, transform.m[13] = 20.0f, transform.m[14] = 30.0f;
    return transform;
}

void BM_CopyRangeSameFormat_Engine(benchmark::State& state) {
    GFXVertexBuffer* source = MakeBuffer(GFXVertexBuffer::kVertexFormatPNT0);
    GFXVertexBuffer* target = MakeBuffer(GFXVertexBuffer::kVertexFormatPNT0);
    for (auto _ : state) {
        if (!target->CopyRange(source, 0, 0, kVertexCount, nullptr)) std::abort();
        benchmark::DoNotOptimize(target->GetVertexData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertexCount * 32);
    source->Release();
    target->Release();
}

void BM_CopyRangeSameFormat_Memcpy(benchmark::State& state) {
    GFXVertexBuffer* source = MakeBuffer(GFXVertexBuffer::kVertexFormatPNT0);
    GFXVertexBuffer* target = MakeBuffer(GFXVertexBuffer::kVertexFormatPNT0);
    for (auto _ : state) {
        std::memcpy(target->GetVertexData(), source->GetVertexData(), size_t(kVertexCount) * 32);
        benchmark::DoNotOptimize(target->GetVertexData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertexCount * 32);
    source->Release();
    target->Release();
}

void BM_CopyRangeTransform9To1_Engine(benchmark::State& state) {
    GFXVertexBuffer* source = MakeBuffer(GFXVertexBuffer::kVertexFormatPNT0T1);
    GFXVertexBuffer* target = MakeBuffer(GFXVertexBuffer::kVertexFormatPNT0);
    const Matrix44 transform = MakeTransform();
    for (auto _ : state) {
        if (!target->CopyRange(source, 0, 0, kVertexCount, &transform)) std::abort();
        benchmark::DoNotOptimize(target->GetVertexData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertexCount);
    source->Release();
    target->Release();
}

// The peer: one pass, vertex by vertex, with the layouts written in.
void BM_CopyRangeTransform9To1_PlainLoop(benchmark::State& state) {
    GFXVertexBuffer* source = MakeBuffer(GFXVertexBuffer::kVertexFormatPNT0T1);
    GFXVertexBuffer* target = MakeBuffer(GFXVertexBuffer::kVertexFormatPNT0);
    const Matrix44 transform = MakeTransform();
    const float* m = transform.m;
    for (auto _ : state) {
        const u8* from = source->GetVertexData();
        u8* to = target->GetVertexData();
        for (u32 v = 0; v < kVertexCount; ++v, from += 40, to += 32) {
            float in[8], out[8];
            std::memcpy(in, from, sizeof(in));
            out[0] = in[0] * m[0] + in[1] * m[4] + in[2] * m[8] + m[12];
            out[1] = in[0] * m[1] + in[1] * m[5] + in[2] * m[9] + m[13];
            out[2] = in[0] * m[2] + in[1] * m[6] + in[2] * m[10] + m[14];
            out[3] = in[3] * m[0] + in[4] * m[4] + in[5] * m[8];
            out[4] = in[3] * m[1] + in[4] * m[5] + in[5] * m[9];
            out[5] = in[3] * m[2] + in[4] * m[6] + in[5] * m[10];
            out[6] = in[6];
            out[7] = in[7];
            std::memcpy(to, out, sizeof(out));
        }
        benchmark::DoNotOptimize(target->GetVertexData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertexCount);
    source->Release();
    target->Release();
}

}  // namespace

BENCHMARK(BM_CopyRangeSameFormat_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRangeSameFormat_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRangeTransform9To1_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRangeTransform9To1_PlainLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
