// Key-frame curve evaluation: AnimCurve::Evaluate on Vector3 and Quaternion
// curves of 10, 100 and 1000 keys at random positions, beside the limit: a
// plain std::upper_bound over an array of frames followed by the same
// interpolation on an array of values. Pairs are named Engine/Limit with the
// same arguments so that the ratio reads off one run; the engine's heap
// blocks per call are counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <type_traits>
#include <vector>

#include "EngineCore/HighLevel/Animation/AnimCurve.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "bench/BenchAllocations.h"

using namespace Veltane::EngineCore;

namespace {

// Keys stand this many frames apart.
const u32 kFrameStep = 3;
// Positions evaluated in turn: a power of two, so the next one is a mask away, and too many for a branch
// predictor to learn their sequence.
const u32 kPositionCount = 1u << 20;

Vector3 VectorKey(u32 i) { return Vector3(float(i), std::sin(float(i)), 2.0f * float(i)); }

Quaternion RotationKey(u32 i) {
    Quaternion q;
    q.SetAngles(0.1f * float(i), 0.05f * float(i), 0.0f);
    return q;
}

// Random positions from a little before the first key to a little after the last.
std::vector<float> Positions(u32 keyCount) {
    std::mt19937 random(73);
    std::uniform_real_distribution<float> spread(-5.0f, float((keyCount - 1) * kFrameStep) + 5.0f);
    std::vector<float> positions(kPositionCount);
    for (float& t : positions) t = spread(random);
    return positions;
}

// The limit's data: the frames and the values in two plain arrays.
template <class V>
struct PlainCurve {
    std::vector<float> aFrames;
    std::vector<V> aValues;
};

inline Vector3 Blend(const Vector3& a, const Vector3& b, float s) {
    return Vector3(a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s);
}

inline Quaternion Blend(const Quaternion& a, const Quaternion& b, float s) { return Quaternion::Slerp(a, b, s); }

template <class V>
inline V EvaluatePlain(const PlainCurve<V>& curve, float t) {
    const size_t after = std::upper_bound(curve.aFrames.begin(), curve.aFrames.end(), t) - curve.aFrames.begin();
    if (after == 0) return curve.aValues.front();
    if (after == curve.aFrames.size()) return curve.aValues.back();
    const float f0 = curve.aFrames[after - 1];
    const float s = (t - f0) / (curve.aFrames[after] - f0);
    return Blend(curve.aValues[after - 1], curve.aValues[after], s);
}

template <class V>
void Build(u32 keyCount, V (*key)(u32), AnimCurve& curve, PlainCurve<V>& plain) {
    curve.SetKeyType(std::is_same<V, Quaternion>::value ? AnimCurve::kKeyTypeQuaternion : AnimCurve::kKeyTypeVector3);
    for (u32 i = 0; i < keyCount; ++i) {
        curve.AddKey(i * kFrameStep, key(i));
        plain.aFrames.push_back(float(i * kFrameStep));
        // The limit blends what the curve stores (rotations divided by their length).
        V stored;
        curve.Evaluate(float(i * kFrameStep), stored);
        plain.aValues.push_back(stored);
    }
}

// One curve of `keyCount` keys in both forms, and the positions to evaluate it at.
template <class V>
struct CurveBench {
    AnimCurve oCurve;
    PlainCurve<V> oPlain;
    std::vector<float> aPositions;
    u32 iNext = 0;

    CurveBench(u32 keyCount, V (*key)(u32)) : aPositions(Positions(keyCount)) { Build(keyCount, key, oCurve, oPlain); }
    // The next position, in turn.
    float Next() { return aPositions[iNext++ & (kPositionCount - 1)]; }
};

template <class V>
void BM_Engine(benchmark::State& state, V (*key)(u32)) {
    CurveBench<V> bench(u32(state.range(0)), key);
    BenchAllocations::gBlocks = 0;
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(BenchAllocations::CountingAlloc, nullptr);
    for (auto _ : state) {
        V value;
        bench.oCurve.Evaluate(bench.Next(), value);
        benchmark::DoNotOptimize(value);
    }
    Memory::SetHeapFunctions(previous, nullptr);
    state.counters["allocations_per_call"] = double(BenchAllocations::gBlocks.load()) / double(state.iterations());
}

template <class V>
void BM_Limit(benchmark::State& state, V (*key)(u32)) {
    CurveBench<V> bench(u32(state.range(0)), key);
    for (auto _ : state) {
        V value = EvaluatePlain(bench.oPlain, bench.Next());
        benchmark::DoNotOptimize(value);
    }
}

void BM_Engine_Vector3(benchmark::State& state) { BM_Engine<Vector3>(state, VectorKey); }
void BM_Limit_Vector3(benchmark::State& state) { BM_Limit<Vector3>(state, VectorKey); }
void BM_Engine_Quaternion(benchmark::State& state) { BM_Engine<Quaternion>(state, RotationKey); }
void BM_Limit_Quaternion(benchmark::State& state) { BM_Limit<Quaternion>(state, RotationKey); }

}  // namespace

BENCHMARK(BM_Engine_Vector3)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Limit_Vector3)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Engine_Quaternion)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Limit_Quaternion)->Arg(10)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
