#pragma once
// Frame timing for the drawing benchmarks: each frame is the iteration time, and the median of the measured
// frames is the counter "median_ms", steadier than the mean on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace BenchFrames {

// Frames drawn before the clock starts (caches, programs, buffers) and frames measured.
const int kWarmUpFrames = 30;
const int kMeasuredFrames = 300;

// Runs the warm-up frames, then times each iteration's frame, reporting it as the iteration time.
template <class Frame>
void MeasureFrames(benchmark::State& state, Frame frame) {
    for (int i = 0; i < kWarmUpFrames; ++i) frame();
    std::vector<double> samples;
    samples.reserve(kMeasuredFrames);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples.empty() ? 0.0 : samples[samples.size() / 2] * 1000.0;
}

}  // namespace BenchFrames
