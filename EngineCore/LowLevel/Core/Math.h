#pragma once

#include <cmath>
#include <cstdint>

namespace Veltane {
namespace EngineCore {

// Static numeric helpers: a uniform and a rough Gaussian random generator,
// one cubic spline segment in three bases, the area of a polygon in space and
// the overlap test of two oriented boxes.
// The generator states are plain statics without a lock: the generators are
// meant for the main thread only.
class Math {
public:
    // π and its common multiples, rounded to float.
    static constexpr float kPi = 3.1415927f;
    static constexpr float kHalfPi = 1.5707964f;
    static constexpr float kTwoPi = 6.2831855f;
    // Degrees to radians and back, as scripts give and read angles.
    static constexpr float kDegreesToRadians = 0.017453292f;
    static constexpr float kRadiansToDegrees = 57.29578f;

    // The engine evaluates these in double precision on float arguments and
    // rounds the result back once, so every build computes the same values.
    // Returns sin(a).
    static float Sin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
    // Returns cos(a).
    static float Cos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
    // Returns tan(a).
    static float Tan(float a) { return static_cast<float>(std::tan(static_cast<double>(a))); }
    // Returns asin(a).
    static float Asin(float a) { return static_cast<float>(std::asin(static_cast<double>(a))); }
    // Returns acos(a).
    static float Acos(float a) { return static_cast<float>(std::acos(static_cast<double>(a))); }
    // Returns atan2(y, x).
    static float Atan2(float y, float x) {
        return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
    }
    // Returns the square root of a.
    static float Sqrt(float a) { return static_cast<float>(std::sqrt(static_cast<double>(a))); }
    // Returns fmod(a, b).
    static float Fmod(float a, float b) { return static_cast<float>(std::fmod(static_cast<double>(a), static_cast<double>(b))); }

    // Detects the vector units, seeds both generators from the clock and warms the uniform one up; always true.
    static bool Init();

    // Sets the uniform generator's state to s, or to 1 when s is 0; a seed outside 1 … 2^31 − 2 is reduced into it.
    static void SetRandomSeed(int s);
    // Sets the Gaussian generator's state to s, or to 1 when s is 0.
    static void SetGaussianRandomSeed(int s);
    // Steps the uniform generator and returns a value in (0, 1): never 1, since callers index arrays with it.
    static float Rand();
    // Returns mean plus spread times the average of three draws, clustered around mean.
    static float GaussianRand(float mean, float spread);

    // Returns the power of two nearest n, ties to the lower; 2 for 0. In 64 bits, so that the search above 2^31
    // ends.
    static uint64_t NearestPowerOfTwo(uint64_t n);

    // Returns the cubic Bézier segment at t clamped to [0, 1] (NaN counting as 0, as in the other two).
    static float EvaluateBezier(float p0, float p1, float p2, float p3, float t);
    // Returns the first segment of a clamped cubic B-spline at t clamped to [0, 1]; p0 at t = 0.
    static float EvaluateBSpline(float p0, float p1, float p2, float p3, float t);
    // Returns the Catmull-Rom segment from p1 (t = 0) to p2 (t = 1), t clamped to [0, 1].
    static float EvaluateCatmullRom(float p0, float p1, float p2, float p3, float t);
    // Placeholder of a many-point form; always 0.
    static float EvaluateBezier(float* points, unsigned count, float t);
    // Placeholder of a many-point form; always 0.
    static float EvaluateBSpline(float* points, unsigned count, float t);
    // Placeholder of a many-point form; always 0.
    static float EvaluateCatmullRom(float* points, unsigned count, float t);

    // Returns the area of a planar polygon of count packed (x, y, z) triples; 0 for no vertex.
    static float Calculate3DPolygonArea(float* xyz, unsigned count);
    // True when two oriented boxes (half-extents, centre, three unit axes) overlap; touching counts.
    static bool TestOBBIntersection(const float* extentsA, const float* centreA, const float* axesA,
                                    const float* extentsB, const float* centreB, const float* axesB);

    // Always false: no such unit is used on this processor.
    static bool DetectSSE();
    // Always false: no such unit is used on this processor.
    static bool DetectVFP();
    // Returns bSupportSSE.
    static bool SupportSSE_NotInline();
    // Returns bSupportVFP.
    static bool SupportVFP_NotInline();

    static bool bSupportSSE;
    static bool bSupportVFP;
};

// Returns the calendar time in seconds masked with 0x7fffffff.
int time_seed();
// Steps the uniform generator once and returns the new state.
int randlcg();

}  // namespace EngineCore
}  // namespace Veltane
