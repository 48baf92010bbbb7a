// Fourier transforms beside FFTW (single precision) on the same data: the
// engine's inverse 2D transform of an n × n complex grid against FFTW's
// complex backward plan (whose real part, with the checkerboard sign, is the
// engine's field), and the engine's forward magnitude spectrum of a captured
// block against FFTW's real-input plan plus the magnitudes. Each engine figure
// is registered right before its peer's; the peers plan with FFTW_MEASURE
// outside the timed loop. The counter "max_diff" is the largest difference
// between the two results, checked once per run.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/FFTransform.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"

using namespace Veltane::EngineCore;

namespace {

std::vector<Vector2> MakeGrid(int n) {
    std::vector<Vector2> grid(static_cast<size_t>(n) * n);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (Vector2& v : grid) v = Vector2(value(random), value(random));
    return grid;
}

std::vector<s16> MakeSamples(int n) {
    std::vector<s16> samples(n);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(-20000, 20000);
    for (s16& s : samples) s = static_cast<s16>(value(random));
    return samples;
}

void BM_Inverse2D_Engine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Vector2> grid = MakeGrid(n);
    IFFTransform transform;
    transform.Initialize(n);
    transform.SetSource(grid.data());
    for (auto _ : state) {
        transform.Execute();
        benchmark::DoNotOptimize(transform.GetData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_Inverse2D_FFTW(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<Vector2> grid = MakeGrid(n);
    fftwf_complex* in = fftwf_alloc_complex(static_cast<size_t>(n) * n);
    fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(n) * n);
    fftwf_plan plan = fftwf_plan_dft_2d(n, n, in, out, FFTW_BACKWARD, FFTW_MEASURE);
    for (size_t i = 0; i < grid.size(); ++i) {
        in[i][0] = grid[i].x;
        in[i][1] = grid[i].y;
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    // The same field from both: −(−1)^(r+c) · Re(out).
    IFFTransform transform;
    std::vector<Vector2> source = grid;
    transform.Initialize(n);
    transform.SetSource(source.data());
    transform.Execute();
    double maxDiff = 0.0;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const float expected = ((r + c) % 2 ? 1.0f : -1.0f) * out[r * n + c][0];
            maxDiff = std::fmax(maxDiff, std::fabs(transform.GetValue(r, c) - expected));
        }
    }
    state.counters["max_diff"] = maxDiff;
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_ForwardMagnitudes_Engine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<s16> samples = MakeSamples(n);
    FFTransform transform;
    transform.Init(44100, n);
    for (auto _ : state) {
        FFTSampleIter iterator;
        iterator.pData = reinterpret_cast<const u8*>(samples.data());
        iterator.iSize = n * 2;
        transform.fftTransformMag(iterator, false);
        benchmark::DoNotOptimize(transform.GetOutput());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ForwardMagnitudes_FFTW(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<s16> samples = MakeSamples(n);
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    std::vector<float> magnitudes(n / 2);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) in[i] = samples[i];
        fftwf_execute(plan);
        magnitudes[0] = std::sqrt(out[0][0] * out[0][0] + out[0][1] * out[0][1]) / n;
        for (int k = 1; k < n / 2; ++k) {
            magnitudes[k] = 2.0f * std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]) / n;
        }
        benchmark::DoNotOptimize(magnitudes.data());
        benchmark::ClobberMemory();
    }
    FFTransform transform;
    transform.Init(44100, n);
    FFTSampleIter iterator;
    iterator.pData = reinterpret_cast<const u8*>(samples.data());
    iterator.iSize = n * 2;
    transform.fftTransformMag(iterator, false);
    double maxDiff = 0.0;
    for (int k = 0; k < n / 2; ++k) maxDiff = std::fmax(maxDiff, std::fabs(transform.GetOutput()[k] - magnitudes[k]));
    state.counters["max_diff"] = maxDiff;
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_Inverse2D_Engine)->Arg(128);
BENCHMARK(BM_Inverse2D_FFTW)->Arg(128);
BENCHMARK(BM_Inverse2D_Engine)->Arg(256);
BENCHMARK(BM_Inverse2D_FFTW)->Arg(256);
BENCHMARK(BM_ForwardMagnitudes_Engine)->Arg(2048);
BENCHMARK(BM_ForwardMagnitudes_FFTW)->Arg(2048);

BENCHMARK_MAIN();
