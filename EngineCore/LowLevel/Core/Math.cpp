#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>
#include <ctime>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

bool Math::bSupportSSE = false;
bool Math::bSupportVFP = false;

namespace {

// Park–Miller minimal standard generator constants (Schrage's factorisation).
const s32 kRandModulus = 2147483647;  // 2^31 - 1
const s32 kRandMultiplier = 16807;
const s32 kRandQuotient = 127773;     // modulus / multiplier
const s32 kRandRemainder = 2836;      // modulus % multiplier
// Exactly 2^-31, so that the largest state maps just below (or to) 1.
const float kRandScale = 1.0f / 2147483648.0f;
// The largest float below 1: states near 2^31 round up to 1.0 when
// converted, and callers index arrays with the result.
const float kRandLargestBelowOne = 0.99999994f;

const u32 kGaussianInitialSeed = 61829450u;

// Both states are plain statics: the generators serve the main thread only.
s32 seed_val = 1;
u32 iGaussianRandomSeed = kGaussianInitialSeed;

s32 StepUniform(s32 state) {
    if (state <= kRandQuotient)
        return kRandMultiplier * state;  // fits, and stays below the modulus
    const s32 hi = state / kRandQuotient;
    const s32 lo = state % kRandQuotient;
    s32 t = kRandMultiplier * lo - kRandRemainder * hi;
    if (t <= 0)
        t += kRandModulus;
    return t;
}

// The uniform state must stay within 1 … 2^31 − 2: 0 and 2^31 − 1 are fixed
// points of the step, and a negative state overflows its product. A seed from
// outside that range (a script may pass any integer) is reduced into it; the
// seeds inside it are kept as they are.
s32 ToUniformState(s32 s) {
    const u32 reduced = (u32)s % (u32)kRandModulus;
    return (reduced == 0) ? 1 : (s32)reduced;
}

u32 StepXorShift(u32 v) {
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
    return v;
}

float ClampUnit(float t) {
    // NaN counts as 0 too: a curve evaluated at no parameter stays at its start.
    if (!(t > 0.0f))
        return 0.0f;
    if (t >= 1.0f)
        return 1.0f;
    return t;
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

int time_seed() {
    return (int)((unsigned long)time(nullptr) & 0x7fffffffUL);
}

int randlcg() {
    seed_val = StepUniform(seed_val);
    return seed_val;
}

bool Math::Init() {
    if (DetectSSE()) {
        bSupportSSE = true;
        Log::Message(kLogCategoryNone, "SSE Processor detected. Using fast math function");
    }
    if (DetectVFP()) {
        bSupportVFP = true;
        Log::Message(kLogCategoryNone, "VFP Processor detected. Using fast math function");
    }

    seed_val = ToUniformState(time_seed());
    iGaussianRandomSeed = (u32)time_seed();
    if (iGaussianRandomSeed == 0)
        iGaussianRandomSeed = 1;

    for (int i = 0; i < 8; ++i)
        seed_val = StepUniform(seed_val);
    return true;
}

void Math::SetRandomSeed(int s) {
    seed_val = ToUniformState(s);
}

void Math::SetGaussianRandomSeed(int s) {
    iGaussianRandomSeed = (s == 0) ? 1u : (u32)s;
}

u64 Math::NearestPowerOfTwo(u64 n) {
    if (n == 0) return 2;
    if ((n & (n - 1)) == 0) return n;
    u64 lower = 1;
    while (lower * 2 < n) lower *= 2;
    const u64 upper = lower * 2;
    return n - lower > upper - n ? upper : lower;
}

float Math::Rand() {
    seed_val = StepUniform(seed_val);
    const float f = (float)seed_val * kRandScale;
    return (f < 1.0f) ? f : kRandLargestBelowOne;
}

float Math::GaussianRand(float mean, float spread) {
    const u32 s = iGaussianRandomSeed;
    const u32 x1 = StepXorShift(s);
    const u32 x2 = StepXorShift(x1);
    const u32 x3 = StepXorShift(x2);
    iGaussianRandomSeed = x3;

    const double kScale = 1.0 / 2147483647.0;
    const double first = (double)(s32)(s + x1) * kScale;
    double sum = std::fma((double)(s32)(x1 + x2), kScale, first);
    sum = std::fma((double)(s32)(x2 + x3), kScale, sum);
    return std::fmaf(spread * (float)sum, 0.33333334f, mean);
}

float Math::EvaluateBezier(float p0, float p1, float p2, float p3, float t) {
    t = ClampUnit(t);
    const float t2 = t * t;
    const float t3 = t2 * t;
    return p0 + 3.0f * (p1 - p0) * t + 3.0f * (p0 - 2.0f * p1 + p2) * t2 + (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3;
}

float Math::EvaluateBSpline(float p0, float p1, float p2, float p3, float t) {
    t = ClampUnit(t);
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float u = 1.0f - t;
    const float w0 = u * u * u;
    const float w1 = 3.0f * t - 4.5f * t2 + 1.75f * t3;
    const float w2 = 1.5f * t2 - 0.9166667f * t3;
    const float w3 = 0.16666667f * t3;
    return w0 * p0 + w1 * p1 + w2 * p2 + w3 * p3;
}

float Math::EvaluateCatmullRom(float p0, float p1, float p2, float p3, float t) {
    t = ClampUnit(t);
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
}

float Math::EvaluateBezier(float*, unsigned, float) { return 0.0f; }
float Math::EvaluateBSpline(float*, unsigned, float) { return 0.0f; }
float Math::EvaluateCatmullRom(float*, unsigned, float) { return 0.0f; }

float Math::Calculate3DPolygonArea(float* xyz, unsigned count) {
    if (count == 0 || xyz == nullptr)
        return 0.0f;
    float ax = 0.0f, ay = 0.0f, az = 0.0f;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned j = (i == 0) ? count - 1 : i - 1;
        const float* vi = xyz + 3 * (size_t)i;
        const float* vj = xyz + 3 * (size_t)j;
        ax += 0.5f * (vj[2] + vi[2]) * (vi[1] - vj[1]);
        ay += 0.5f * (vi[0] + vj[0]) * (vi[2] - vj[2]);
        az += 0.5f * (vj[1] + vi[1]) * (vi[0] - vj[0]);
    }
    return Sqrt(ax * ax + ay * ay + az * az);
}

bool Math::TestOBBIntersection(const float* extentsA, const float* centreA, const float* axesA,
                               const float* extentsB, const float* centreB, const float* axesB) {
    const float* a = extentsA;
    const float* b = extentsB;
    const float* A[3] = {axesA, axesA + 3, axesA + 6};
    const float* B[3] = {axesB, axesB + 3, axesB + 6};
    const float D[3] = {centreB[0] - centreA[0], centreB[1] - centreA[1], centreB[2] - centreA[2]};

    float C[3][3];
    float absC[3][3];
    float DA[3];
    for (int i = 0; i < 3; ++i) {
        DA[i] = Dot3(D, A[i]);
        for (int j = 0; j < 3; ++j) {
            C[i][j] = Dot3(A[i], B[j]);
            absC[i][j] = std::fabs(C[i][j]);
        }
    }

    // Faces of A.
    for (int i = 0; i < 3; ++i) {
        const float r = a[i] + b[0] * absC[i][0] + b[1] * absC[i][1] + b[2] * absC[i][2];
        if (std::fabs(DA[i]) > r)
            return false;
    }
    // Faces of B.
    for (int j = 0; j < 3; ++j) {
        const float d = DA[0] * C[0][j] + DA[1] * C[1][j] + DA[2] * C[2][j];
        const float r = b[j] + a[0] * absC[0][j] + a[1] * absC[1][j] + a[2] * absC[2][j];
        if (std::fabs(d) > r)
            return false;
    }
    // Edge pairs Ai × Bj; k and l are the two B indices other than j.
    static const int kOther[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int k = kOther[j][0];
            const int l = kOther[j][1];
            const float d = DA[i2] * C[i1][j] - DA[i1] * C[i2][j];
            const float r = a[i1] * absC[i2][j] + a[i2] * absC[i1][j] + b[k] * absC[i][l] + b[l] * absC[i][k];
            if (std::fabs(d) > r)
                return false;
        }
    }
    return true;
}

bool Math::DetectSSE() { return false; }
bool Math::DetectVFP() { return false; }
bool Math::SupportSSE_NotInline() { return bSupportSSE; }
bool Math::SupportVFP_NotInline() { return bSupportVFP; }

}  // namespace EngineCore
}  // namespace Veltane
