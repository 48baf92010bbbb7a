/*
 * Implements the math functions that Lua scripts call: scalar arithmetic, trigonometry in degrees,
 * random numbers, curve evaluation, ray intersections and operations on vectors. Vectors travel as
 * three separate numbers, both as arguments and as results, so each function depends on fixed
 * argument positions. Small helpers read the arguments, run the calculation and push the results,
 * and their return value is the result count Lua expects. Many functions round to single
 * precision, while several of the vector ones stay in double, so the choice of helper affects the
 * result. Only the random functions depend on state from earlier calls, held by the engine's
 * generator.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Math.h"

#include <lua.hpp>

#include <cfloat>
#include <cmath>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// Below this magnitude a divisor counts as zero.
const float kEpsilon = 1e-6f;

// A single-precision argument.
float Single(lua_State* state, int index) { return Rules::GetNumber(state, index); }
// A double-precision argument.
double Double(lua_State* state, int index) { return lua_tonumber(state, index); }
// Three single-precision arguments from `first` on.
Vector3 SingleVector(lua_State* state, int first) {
    return Vector3(Single(state, first), Single(state, first + 1), Single(state, first + 2));
}

// Pushes one single-precision result.
int PushSingle(lua_State* state, float value) {
    // Takes the value as a float, so whatever was computed in double has already been rounded by
    // the time it arrives.
    Rules::PushNumber(state, value);
    return 1;
}
// Pushes one double-precision result.
int PushDouble(lua_State* state, double value) {
    // Bypasses the float helper so that the full double reaches Lua.
    lua_pushnumber(state, value);
    return 1;
}
// Pushes three single-precision results.
int PushSingleVector(lua_State* state, const Vector3& v) {
    Rules::PushNumber(state, v.x);
    Rules::PushNumber(state, v.y);
    Rules::PushNumber(state, v.z);
    return 3;
}
// Pushes three double-precision results.
int PushDoubleVector(lua_State* state, double x, double y, double z) {
    lua_pushnumber(state, x);
    lua_pushnumber(state, y);
    lua_pushnumber(state, z);
    return 3;
}

// A library function called in double precision on a single-precision value, rounded back.
float Library(double (*function)(double), float value) {
    // The parameter's type also selects the double overload when callers pass an overloaded name
    // such as std::sin.
    return static_cast<float>(function(static_cast<double>(value)));
}
// Pushes the library function of the first argument read as an angle in degrees.
int PushOfDegrees(lua_State* state, double (*function)(double)) {
    // The angle is converted before the call: 30 becomes about 0.5236 radians, whose sine is 0.5.
    return PushSingle(state, Library(function, Single(state, 1) * Math::kDegreesToRadians));
}
// Pushes the library function of the first argument, as an angle in degrees.
int PushInDegrees(lua_State* state, double (*function)(double)) {
    // The conversion follows the call here, since the result is the angle: an arcsine of 0.5 gives
    // about 0.5236 radians, pushed as 30.
    return PushSingle(state, Library(function, Single(state, 1)) * Math::kRadiansToDegrees);
}
// Pushes the library function of the first argument.
int PushOf(lua_State* state, double (*function)(double)) {
    return PushSingle(state, Library(function, Single(state, 1)));
}
// Pushes a logarithm: a negative argument and NaN are taken as 0, which gives -infinity.
int PushLogarithm(lua_State* state, double (*function)(double)) {
    float x = Single(state, 1);
    // Only NaN differs from itself, so the second test catches it. An argument of -5 therefore
    // gives -infinity rather than NaN.
    if (x < 0.0f || x != x) x = 0.0f;
    return PushSingle(state, Library(function, x));
}

// Pushes a curve segment of the four points and t, which the curve holds to [0, 1] (NaN counting as 0).
int PushCurve(lua_State* state, float (*evaluate)(float, float, float, float, float)) {
    return PushSingle(state, evaluate(Single(state, 1), Single(state, 2), Single(state, 3), Single(state, 4),
                                      Single(state, 5)));
}

// The segment of the first seven arguments: from (px, py, pz) to that point plus length times (dx, dy, dz). An
// infinite length is a ray without end; 0 times infinity would make its end NaN, so it is cut instead where it has
// gone twice `reach` from the start, `reach` being a distance from the start that takes in the whole shape.
Ray3 GetSegment(lua_State* state, float reach = 0.0f) {
    const Vector3 start = SingleVector(state, 1);
    Vector3 direction = SingleVector(state, 4);
    float length = Single(state, 7);
    if (std::isinf(length)) {
        // The direction is measured once divided by its largest component: its squared length is no float below
        // about 1e-19 or above about 1e19, and would leave the ray no length at all.
        const float largest =
            std::fmax(std::fabs(direction.x), std::fmax(std::fabs(direction.y), std::fabs(direction.z)));
        // The infinite length is kept only for its sign: a negative one makes the ray run against
        // its direction.
        const float sign = length;
        // Stays 0 if the direction turns out unusable, in which case the segment shrinks to its
        // start point.
        length = 0.0f;
        // Rejects a zero direction, which cannot be divided by, and an infinite one, which would
        // give NaN when divided by itself.
        if (largest > 0.0f && largest <= FLT_MAX) {
            direction = Vector3(direction.x / largest, direction.y / largest, direction.z / largest);
            // A shape at the edge of the floats still gives an end: no infinity to multiply a zero component.
            const float distance = std::fmin(2.0f * reach + 1.0f, FLT_MAX);
            // Dividing by the direction's length makes the end lie exactly that distance away.
            // With direction (3, 3, 0) and a reach of 4, the direction becomes (1, 1, 0), the
            // distance 9 and the length about 6.364, so the end is 9 units from the start.
            length = std::copysign(distance / direction.GetLength(), sign);
        }
    }
    // A finite length multiplies the direction as given, without normalising it: direction (0, 0,
    // 3) with length 2 ends 6 units away.
    const Vector3 end(start.x + length * direction.x, start.y + length * direction.y,
                      start.z + length * direction.z);
    return Ray3(start, end);
}

// Pushes the point at the square root of `sqrDist` along the segment on a hit, else three nils.
int PushHit(lua_State* state, const Ray3& segment, bool hit, float sqrDist) {
    // A miss pushes as many values as a hit, so scripts can always take three results and test the
    // first for nil.
    if (!hit) {
        lua_pushnil(state);
        lua_pushnil(state);
        lua_pushnil(state);
        return 3;
    }
    const Vector3 u = (segment.end - segment.start).GetNormalized();
    // The intersection tests report a squared distance, so its root is taken before stepping along
    // the unit direction. From the origin towards (0, 0, 10), a squared distance of 16 gives the
    // point (0, 0, 4).
    const float distance = Math::Sqrt(sqrDist);
    return PushSingleVector(state, Vector3(segment.start.x + u.x * distance, segment.start.y + u.y * distance,
                                           segment.start.z + u.z * distance));
}

}  // namespace

int AIScriptAPI_Math_clamp(lua_State* state) {
    const float n = Single(state, 1), min = Single(state, 2), max = Single(state, 3);
    // Written as a negation so that a NaN n, which fails every comparison, also returns min. The
    // lower bound is tested first: clamp(-1, 0, 5) gives 0 and clamp(7, 0, 5) gives 5.
    if (!(n > min)) return PushSingle(state, min);
    return PushSingle(state, n - max >= 0.0f ? max : n);
}

int AIScriptAPI_Math_interpolate(lua_State* state) {
    const float a = Single(state, 1), b = Single(state, 2), t = Single(state, 3);
    // The negated test sends a NaN t to a, together with zero and negative values.
    if (!(t > 0.0f)) return PushSingle(state, a);
    // Values of t from 1 up stop at the far end, so interpolate(10, 20, 1.5) gives 20 and never
    // extrapolates.
    return PushSingle(state, t >= 1.0f ? a + (b - a) : a + t * (b - a));
}

int AIScriptAPI_Math_sin(lua_State* state) { return PushOfDegrees(state, std::sin); }

int AIScriptAPI_Math_cos(lua_State* state) { return PushOfDegrees(state, std::cos); }

int AIScriptAPI_Math_tan(lua_State* state) { return PushOfDegrees(state, std::tan); }

// Arguments outside -1 to 1 have no arcsine, and the library returns NaN for them.
int AIScriptAPI_Math_asin(lua_State* state) { return PushInDegrees(state, std::asin); }

int AIScriptAPI_Math_acos(lua_State* state) { return PushInDegrees(state, std::acos); }

int AIScriptAPI_Math_atan(lua_State* state) { return PushInDegrees(state, std::atan); }

int AIScriptAPI_Math_atan2(lua_State* state) {
    return PushSingle(state, Math::Atan2(Single(state, 1), Single(state, 2)) * Math::kRadiansToDegrees);
}

int AIScriptAPI_Math_min(lua_State* state) {
    const float a = Single(state, 1), b = Single(state, 2);
    // With a NaN on either side the comparison fails and the first argument is returned; max,
    // built the same way, returns its second.
    return PushSingle(state, a - b >= 0.0f ? b : a);
}

int AIScriptAPI_Math_max(lua_State* state) {
    const float a = Single(state, 1), b = Single(state, 2);
    return PushSingle(state, a - b >= 0.0f ? a : b);
}

int AIScriptAPI_Math_sqrt(lua_State* state) { return PushOf(state, std::sqrt); }

int AIScriptAPI_Math_resetRandomSeed(lua_State* state) {
    // The seed belongs to the engine's generator rather than to this script, so reseeding affects
    // whatever else draws from it.
    Math::SetRandomSeed(Rules::GetSignedInteger(state, 1));
    return 0;
}

int AIScriptAPI_Math_random(lua_State* state) {
    const float min = Single(state, 1), max = Single(state, 2);
    // Scales the draw and adds the minimum with a single rounding: a draw of 0.25 between 10 and
    // 20 gives 12.5.
    return PushSingle(state, std::fmaf(Math::Rand(), max - min, min));
}

int AIScriptAPI_Math_gaussianRandom(lua_State* state) {
    return PushSingle(state, Math::GaussianRand(Single(state, 1), Single(state, 2)));
}

int AIScriptAPI_Math_pow(lua_State* state) {
    // The arguments are narrowed to float first, and only the power itself is computed in double.
    const double x = Single(state, 1), y = Single(state, 2);
    return PushSingle(state, static_cast<float>(std::pow(x, y)));
}

int AIScriptAPI_Math_floor(lua_State* state) { return PushOf(state, std::floor); }

int AIScriptAPI_Math_trunc(lua_State* state) {
    const float x = Single(state, 1);
    const s32 places = Rules::GetSignedInteger(state, 2);
    // An overloaded name cannot be chosen directly in a conditional expression, so each double
    // version gets its own typed pointer first.
    double (*const ceil)(double) = std::ceil;
    double (*const floor)(double) = std::floor;
    // Cutting towards zero means rounding up for negative numbers and down for the rest.
    double (*const cut)(double) = x < 0.0f ? ceil : floor;
    if (places == 0) return PushSingle(state, Library(cut, x));
    // The second argument counts the decimals kept: -2.57 with 1 is scaled to -25.7, cut to -25
    // and scaled back to -2.5. A negative count cuts before the decimal point, so 1234 with -2
    // gives about 1200.
    const float scale = static_cast<float>(std::pow(10.0, places));
    return PushSingle(state, Library(cut, x * scale) / scale);
}

int AIScriptAPI_Math_roundToNearestInteger(lua_State* state) {
    const float x = Single(state, 1);
    const float f = Library(std::floor, x);
    // An exact half goes down, not away from zero: 2.5 gives 2, 2.6 gives 3 and -2.5 gives -3.
    return PushSingle(state, x - f > 0.5f ? f + 1.0f : f);
}

int AIScriptAPI_Math_roundToNearestPowerOfTwo(lua_State* state) {
    return PushDouble(state, static_cast<double>(Math::NearestPowerOfTwo(Rules::GetUnsignedInteger(state, 1))));
}

int AIScriptAPI_Math_ceil(lua_State* state) { return PushOf(state, std::ceil); }

int AIScriptAPI_Math_abs(lua_State* state) { return PushOf(state, std::fabs); }

int AIScriptAPI_Math_mod(lua_State* state) {
    const float x = Single(state, 1), y = Single(state, 2);
    // fmod by zero would be NaN, so a divisor this small gives 0 instead.
    if (std::fabs(y) < kEpsilon) return PushDouble(state, 0.0);
    // The result takes the sign of the first argument: mod(-7, 3) is -1, whereas Lua's own %
    // operator gives 2.
    return PushDouble(state, std::fmod(static_cast<double>(x), static_cast<double>(y)));
}

int AIScriptAPI_Math_log(lua_State* state) { return PushLogarithm(state, std::log); }

int AIScriptAPI_Math_log10(lua_State* state) { return PushLogarithm(state, std::log10); }

int AIScriptAPI_Math_evaluateBSpline(lua_State* state) { return PushCurve(state, Math::EvaluateBSpline); }

int AIScriptAPI_Math_evaluateBezier(lua_State* state) { return PushCurve(state, Math::EvaluateBezier); }

int AIScriptAPI_Math_evaluateCatmullRom(lua_State* state) { return PushCurve(state, Math::EvaluateCatmullRom); }

int AIScriptAPI_Math_computeRayPlaneIntersection(lua_State* state) {
    const Ray3 segment = GetSegment(state);
    // Arguments 8 to 10 are the plane's normal and 11 its remaining term. Normalising lets scripts
    // pass a normal of any non-zero length.
    const Plane plane = Plane(SingleVector(state, 8), Single(state, 11)).GetNormalized();
    float sqrDist = 0.0f;
    const bool hit = segment.Intersect(plane, sqrDist, false);
    return PushHit(state, segment, hit, sqrDist);
}

int AIScriptAPI_Math_computeRaySphereIntersection(lua_State* state) {
    const Sphere sphere(SingleVector(state, 8), Single(state, 11));
    // The farthest point of the sphere lies at the distance to its centre plus the radius. A
    // sphere 10 away with radius 2 gives a reach of 12, so an infinite ray is cut at 25 and still
    // passes it. The absolute value keeps a negative radius from shortening the reach.
    const float reach = (sphere.centre - SingleVector(state, 1)).GetLength() + std::fabs(sphere.radius);
    const Ray3 segment = GetSegment(state, reach);
    float sqrDist = 0.0f;
    const bool hit = segment.Intersect(sphere, sqrDist);
    return PushHit(state, segment, hit, sqrDist);
}

int AIScriptAPI_Math_computeRayAABoxIntersection(lua_State* state) {
    const Box box(SingleVector(state, 8), SingleVector(state, 11));
    // Half the box's diagonal plays the part of the radius: a centre 10 away with half extents (1,
    // 2, 2) gives 10 + 3 = 13, which covers the farthest corner.
    const float reach = (box.GetCentre() - SingleVector(state, 1)).GetLength() + box.GetHalfExtents().GetLength();
    const Ray3 segment = GetSegment(state, reach);
    float sqrDist = 0.0f;
    const bool hit = segment.Intersect(box, sqrDist);
    return PushHit(state, segment, hit, sqrDist);
}

int AIScriptAPI_Math_vectorAdd(lua_State* state) {
    // Works on Lua's doubles throughout, so adding does not round the components to float.
    return PushDoubleVector(state, Double(state, 1) + Double(state, 4), Double(state, 2) + Double(state, 5),
                            Double(state, 3) + Double(state, 6));
}

int AIScriptAPI_Math_vectorSubtract(lua_State* state) {
    return PushDoubleVector(state, Double(state, 1) - Double(state, 4), Double(state, 2) - Double(state, 5),
                            Double(state, 3) - Double(state, 6));
}

int AIScriptAPI_Math_vectorDotProduct(lua_State* state) {
    const double y = Double(state, 2) * Double(state, 5);
    // Each fma adds its product with one rounding instead of two. For (1, 2, 3) and (4, 5, 6) the
    // sum runs 10, 14, 32.
    const double xy = std::fma(Double(state, 1), Double(state, 4), y);
    return PushDouble(state, std::fma(Double(state, 3), Double(state, 6), xy));
}

int AIScriptAPI_Math_vectorCrossProduct(lua_State* state) {
    const double x1 = Double(state, 1), y1 = Double(state, 2), z1 = Double(state, 3);
    const double x2 = Double(state, 4), y2 = Double(state, 5), z2 = Double(state, 6);
    // The order of the operands sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and
    // swapping them gives the opposite vector.
    return PushDoubleVector(state, y1 * z2 - z1 * y2, z1 * x2 - x1 * z2, x1 * y2 - y1 * x2);
}

int AIScriptAPI_Math_vectorNormalize(lua_State* state) {
    return PushSingleVector(state, SingleVector(state, 1).GetNormalized());
}

int AIScriptAPI_Math_vectorLength(lua_State* state) { return PushSingle(state, SingleVector(state, 1).GetLength()); }

int AIScriptAPI_Math_vectorScale(lua_State* state) {
    const double s = Double(state, 4);
    return PushDoubleVector(state, s * Double(state, 1), s * Double(state, 2), s * Double(state, 3));
}

int AIScriptAPI_Math_vectorInterpolate(lua_State* state) {
    const double t = Double(state, 7);
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const double from = Double(state, 1 + i);
        // Unlike the scalar interpolate, t is not limited here: from 10 to 20 with t at 1.5 a
        // component reaches 25.
        v[i] = from + t * (Double(state, 4 + i) - from);
    }
    return PushDoubleVector(state, v[0], v[1], v[2]);
}

int AIScriptAPI_Math_vectorReflect(lua_State* state) {
    const Vector3 v = SingleVector(state, 1), n = SingleVector(state, 4);
    // The normal must have unit length, as it is not normalised here. For v = (1, -1, 0) and n =
    // (0, 1, 0) the dot product is -1, this value is -2, and the result is (1, 1, 0).
    const float twice = 2.0f * v.Dot(n);
    return PushSingleVector(state, Vector3(v.x - twice * n.x, v.y - twice * n.y, v.z - twice * n.z));
}

int AIScriptAPI_Math_vectorSetLength(lua_State* state) {
    const Vector3 u = SingleVector(state, 1).GetNormalized();
    const double length = Double(state, 4);
    // The direction is normalised in float and only the scaling is done in double: (0, 3, 4) set
    // to length 10 gives about (0, 6, 8).
    return PushDoubleVector(state, u.x * length, u.y * length, u.z * length);
}

// Scripts find the functions by these names, so renaming an entry breaks the scripts that call it,
// while renaming only the C++ function does not.
const ScriptAPIFunctionDesc AIScriptAPI_Math::aTheFunctions[] = {
    {"clamp", AIScriptAPI_Math_clamp, "", "", "", 0},
    {"interpolate", AIScriptAPI_Math_interpolate, "", "", "", 0},
    {"sin", AIScriptAPI_Math_sin, "", "", "", 0},
    {"cos", AIScriptAPI_Math_cos, "", "", "", 0},
    {"tan", AIScriptAPI_Math_tan, "", "", "", 0},
    {"asin", AIScriptAPI_Math_asin, "", "", "", 0},
    {"acos", AIScriptAPI_Math_acos, "", "", "", 0},
    {"atan", AIScriptAPI_Math_atan, "", "", "", 0},
    {"atan2", AIScriptAPI_Math_atan2, "", "", "", 0},
    {"min", AIScriptAPI_Math_min, "", "", "", 0},
    {"max", AIScriptAPI_Math_max, "", "", "", 0},
    {"sqrt", AIScriptAPI_Math_sqrt, "", "", "", 0},
    {"resetRandomSeed", AIScriptAPI_Math_resetRandomSeed, "", "", "", 0},
    {"random", AIScriptAPI_Math_random, "", "", "", 0},
    {"gaussianRandom", AIScriptAPI_Math_gaussianRandom, "", "", "", 0},
    {"pow", AIScriptAPI_Math_pow, "", "", "", 0},
    {"floor", AIScriptAPI_Math_floor, "", "", "", 0},
    {"trunc", AIScriptAPI_Math_trunc, "", "", "", 0},
    {"roundToNearestInteger", AIScriptAPI_Math_roundToNearestInteger, "", "", "", 0},
    {"roundToNearestPowerOfTwo", AIScriptAPI_Math_roundToNearestPowerOfTwo, "", "", "", 0},
    {"ceil", AIScriptAPI_Math_ceil, "", "", "", 0},
    {"abs", AIScriptAPI_Math_abs, "", "", "", 0},
    {"mod", AIScriptAPI_Math_mod, "", "", "", 0},
    {"log", AIScriptAPI_Math_log, "", "", "", 0},
    {"log10", AIScriptAPI_Math_log10, "", "", "", 0},
    {"evaluateBSpline", AIScriptAPI_Math_evaluateBSpline, "", "", "", 0},
    {"evaluateBezier", AIScriptAPI_Math_evaluateBezier, "", "", "", 0},
    {"evaluateCatmullRom", AIScriptAPI_Math_evaluateCatmullRom, "", "", "", 0},
    {"computeRayPlaneIntersection", AIScriptAPI_Math_computeRayPlaneIntersection, "", "", "", 0},
    {"computeRaySphereIntersection", AIScriptAPI_Math_computeRaySphereIntersection, "", "", "", 0},
    {"computeRayAABoxIntersection", AIScriptAPI_Math_computeRayAABoxIntersection, "", "", "", 0},
    {"vectorAdd", AIScriptAPI_Math_vectorAdd, "", "", "", 0},
    {"vectorSubtract", AIScriptAPI_Math_vectorSubtract, "", "", "", 0},
    {"vectorDotProduct", AIScriptAPI_Math_vectorDotProduct, "", "", "", 0},
    {"vectorCrossProduct", AIScriptAPI_Math_vectorCrossProduct, "", "", "", 0},
    {"vectorNormalize", AIScriptAPI_Math_vectorNormalize, "", "", "", 0},
    {"vectorLength", AIScriptAPI_Math_vectorLength, "", "", "", 0},
    {"vectorScale", AIScriptAPI_Math_vectorScale, "", "", "", 0},
    {"vectorInterpolate", AIScriptAPI_Math_vectorInterpolate, "", "", "", 0},
    {"vectorReflect", AIScriptAPI_Math_vectorReflect, "", "", "", 0},
    {"vectorSetLength", AIScriptAPI_Math_vectorSetLength, "", "", "", 0},
    {},
};

// kInfinity is the largest finite float, not a true infinity, so GetSegment treats it as an
// ordinary length. kEpsilon repeats the value of the divisor limit used by mod, and the two have
// to be changed separately.
const ScriptAPIConstantDesc AIScriptAPI_Math::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kInfinity", FLT_MAX),
    ScriptAPIConstantDesc::Number("kEpsilon", 1e-6f),
    ScriptAPIConstantDesc::Number("kPi", Math::kPi),
    {},
};
AIScriptAPI_Math oAIScriptAPI_Math;

}  // namespace EngineCore
}  // namespace Veltane
