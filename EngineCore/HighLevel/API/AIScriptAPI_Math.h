#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "math" script package: scalar functions with angles in degrees, the engine's two random generators, cubic
// curve segments, segment hits on a plane, a sphere and a box, and 3-vectors passed as loose components. It keeps
// no state of its own. Every argument reads as a number, 0 for what is none; no function raises a Lua error or
// logs. Most functions compute in single precision: arguments narrowed first, library functions called in double
// on the narrowed value and rounded back; the functions marked "in double precision" keep Lua's numbers.
class AIScriptAPI_Math : public ScriptAPIStaticPackage<AIScriptAPI_Math> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "math";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 41;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 3;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Math oAIScriptAPI_Math;

// clamp(n, min, max): min unless n > min; else max when n - max >= 0; else n.
int AIScriptAPI_Math_clamp(lua_State* state);
// interpolate(a, b, t): a unless t > 0; a + (b - a) from t = 1 on; else a + t (b - a).
int AIScriptAPI_Math_interpolate(lua_State* state);
// sin(degrees): the sine of the angle.
int AIScriptAPI_Math_sin(lua_State* state);
// cos(degrees): the cosine of the angle.
int AIScriptAPI_Math_cos(lua_State* state);
// tan(degrees): the tangent of the angle.
int AIScriptAPI_Math_tan(lua_State* state);
// asin(x): the arc sine, in degrees.
int AIScriptAPI_Math_asin(lua_State* state);
// acos(x): the arc cosine, in degrees.
int AIScriptAPI_Math_acos(lua_State* state);
// atan(x): the arc tangent, in degrees.
int AIScriptAPI_Math_atan(lua_State* state);
// atan2(y, x): the angle of (x, y), in degrees.
int AIScriptAPI_Math_atan2(lua_State* state);
// min(a, b): b when a - b >= 0, else a.
int AIScriptAPI_Math_min(lua_State* state);
// max(a, b): a when a - b >= 0, else b.
int AIScriptAPI_Math_max(lua_State* state);
// sqrt(x): the square root (NaN for a negative x).
int AIScriptAPI_Math_sqrt(lua_State* state);
// resetRandomSeed(n): seeds the uniform generator; no result.
int AIScriptAPI_Math_resetRandomSeed(lua_State* state);
// random(min, max): min + u (max - min), u the next uniform value below 1.
int AIScriptAPI_Math_random(lua_State* state);
// gaussianRandom(mean, sigma): the next bell-shaped value, within mean +- sigma.
int AIScriptAPI_Math_gaussianRandom(lua_State* state);
// pow(x, y): x to the power y.
int AIScriptAPI_Math_pow(lua_State* state);
// floor(x): the largest integer not above x.
int AIScriptAPI_Math_floor(lua_State* state);
// trunc(x, n): x cut toward zero after n decimal places (tens, hundreds for a negative n).
int AIScriptAPI_Math_trunc(lua_State* state);
// roundToNearestInteger(x): the nearest integer, halves downward.
int AIScriptAPI_Math_roundToNearestInteger(lua_State* state);
// roundToNearestPowerOfTwo(n): the nearest power of two of the unsigned integer n, ties to the lower; 2 for 0.
int AIScriptAPI_Math_roundToNearestPowerOfTwo(lua_State* state);
// ceil(x): the smallest integer not below x.
int AIScriptAPI_Math_ceil(lua_State* state);
// abs(x): the absolute value.
int AIScriptAPI_Math_abs(lua_State* state);
// mod(x, y): the remainder of x / y with the sign of x, unrounded; 0 for a divisor below 1e-6 in magnitude.
int AIScriptAPI_Math_mod(lua_State* state);
// log(x): the natural logarithm; a negative x or NaN gives -infinity.
int AIScriptAPI_Math_log(lua_State* state);
// log10(x): the decimal logarithm; a negative x or NaN gives -infinity.
int AIScriptAPI_Math_log10(lua_State* state);
// evaluateBSpline(p0, p1, p2, p3, t): the first span of a clamped cubic B-spline, t held to [0, 1].
int AIScriptAPI_Math_evaluateBSpline(lua_State* state);
// evaluateBezier(p0, p1, p2, p3, t): the cubic Bezier segment, t held to [0, 1].
int AIScriptAPI_Math_evaluateBezier(lua_State* state);
// evaluateCatmullRom(p0, p1, p2, p3, t): the Catmull-Rom segment from p1 to p2, t held to [0, 1].
int AIScriptAPI_Math_evaluateCatmullRom(lua_State* state);
// computeRayPlaneIntersection(px, py, pz, dx, dy, dz, length, a, b, c, d):
// where the segment crosses the plane, or three nils.
int AIScriptAPI_Math_computeRayPlaneIntersection(lua_State* state);
// computeRaySphereIntersection(px, py, pz, dx, dy, dz, length, cx, cy, cz, radius):
// the segment's first point on the sphere, or three nils.
int AIScriptAPI_Math_computeRaySphereIntersection(lua_State* state);
// computeRayAABoxIntersection(px, py, pz, dx, dy, dz, length, x1, y1, z1, x2, y2, z2):
// where the segment enters the box, or three nils.
int AIScriptAPI_Math_computeRayAABoxIntersection(lua_State* state);
// vectorAdd(x1, y1, z1, x2, y2, z2): the sum, in double precision.
int AIScriptAPI_Math_vectorAdd(lua_State* state);
// vectorSubtract(x1, y1, z1, x2, y2, z2): the difference, in double precision.
int AIScriptAPI_Math_vectorSubtract(lua_State* state);
// vectorDotProduct(x1, y1, z1, x2, y2, z2): the dot product, in double precision.
int AIScriptAPI_Math_vectorDotProduct(lua_State* state);
// vectorCrossProduct(x1, y1, z1, x2, y2, z2): the cross product, in double precision.
int AIScriptAPI_Math_vectorCrossProduct(lua_State* state);
// vectorNormalize(x, y, z): the unit vector; (0, 0, 0) for a vector too short to have a direction.
int AIScriptAPI_Math_vectorNormalize(lua_State* state);
// vectorLength(x, y, z): the length.
int AIScriptAPI_Math_vectorLength(lua_State* state);
// vectorScale(x, y, z, s): the vector times s, in double precision.
int AIScriptAPI_Math_vectorScale(lua_State* state);
// vectorInterpolate(x1, y1, z1, x2, y2, z2, t): x1 + t (x2 - x1) per component, t unclamped, in double precision.
int AIScriptAPI_Math_vectorInterpolate(lua_State* state);
// vectorReflect(x, y, z, nx, ny, nz): v - 2 (v.n) n, n as given.
int AIScriptAPI_Math_vectorReflect(lua_State* state);
// vectorSetLength(x, y, z, length): the unit vector times length in double precision.
int AIScriptAPI_Math_vectorSetLength(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
