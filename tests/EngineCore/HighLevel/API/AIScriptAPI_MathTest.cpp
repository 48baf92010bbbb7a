/*
 * Checks the math script package by evaluating Lua expressions and comparing the results bit for
 * bit with values computed here in C++. The Lua function keep stores its arguments in a shared
 * list, Eval wraps an expression in it, and ExpectRows runs tables of such expressions. Expected
 * values repeat the package's own steps, including where it rounds to single precision, fuses a
 * multiply with an add or holds a parameter to a range. Both random generators are seeded before
 * their sequences are compared.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Math.h"

#include "EngineCore/LowLevel/Core/Math.h"

#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;

namespace MathPackageTest {

// An empty element stands for Lua's nil, so a missing result can't be mistaken for the number 0.
typedef std::vector<std::optional<double>> Values;

Values& Kept() {
    static Values values;
    return values;
}

// keep(...): records its arguments, nil as an empty value.
int Keep(lua_State* state) {
    // Values are appended and never cleared here, so a script may call keep in a loop and build up
    // one list.
    for (int i = 1; i <= lua_gettop(state); ++i) {
        if (lua_isnil(state, i)) {
            Kept().push_back(std::nullopt);
        } else {
            Kept().push_back(lua_tonumber(state, i));
        }
    }
    return 0;
}

// gaussianSeed(n): sets the bell-shaped generator's state.
int GaussianSeed(lua_State* state) {
    Math::SetGaussianRandomSeed(static_cast<int>(lua_tonumber(state, 1)));
    return 0;
}

// A harness whose Lua state has keep and gaussianSeed.
class MathHarness : public Harness {
public:
    MathHarness() {
        lua_register(State(), "keep", Keep);
        lua_register(State(), "gaussianSeed", GaussianSeed);
    }
    // Runs `keep(<expression>)` on the object's AI and returns what it kept.
    Values Eval(const std::string& expression) {
        // keep receives the whole expression list, so the last call in it may give several values
        // while earlier calls are cut to one. The list is returned by value, which lets two Eval
        // results be compared although the second run clears the shared one.
        Kept().clear();
        EXPECT_TRUE(RunOnObject("keep(" + expression + ")")) << expression;
        return Kept();
    }
};

u64 Bits(double value) {
    u64 bits;
    // Copying the bytes is the well-defined way to read a double's bits. They tell -0 from 0, and
    // let a not-a-number value match itself, which == would not.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The text of values for failure messages, with every bit shown.
std::string Show(const Values& values) {
    std::string text;
    char number[64];
    for (const std::optional<double>& value : values) {
        if (!value) {
            text += "nil ";
            continue;
        }
        // Seventeen significant digits are enough to tell any two different doubles apart, so a
        // mismatch in the last bit still shows in the message.
        std::snprintf(number, sizeof number, "%.17g ", *value);
        text += number;
    }
    return text;
}

// True when both hold the same nils and numbers of the same bits.
bool SameBits(const Values& a, const Values& b) {
    // The sizes are compared first so that a missing or extra result fails instead of being read
    // past the end. There is no tolerance: a result that is off by one rounding step counts as
    // wrong.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value()) return false;
        if (a[i] && Bits(*a[i]) != Bits(*b[i])) return false;
    }
    return true;
}

struct Row {
    // Just a pointer, so the text must outlive the ExpectRows call. A temporary string's c_str()
    // inside the call's own argument list does, but rows stored in a variable first would be left
    // pointing at freed text.
    const char* pExpression;
    Values aExpected;
};

void ExpectRows(MathHarness& harness, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const Values got = harness.Eval(row.pExpression);
        EXPECT_TRUE(SameBits(got, row.aExpected))
            << row.pExpression << "\n got      " << Show(got) << "\n expected " << Show(row.aExpected);
    }
}

// Widens a single-precision value to double, which is how such a result arrives in Lua. S(0.1f)
// therefore differs from the plain double 0.1, and using the wrong one fails the bit comparison.
double S(float value) { return value; }

// Single-precision factors from degrees to radians and back. The script functions take and return
// degrees, and the product with the factor is rounded to float before it is used further.
const float kDegrees = 0.0174532924f;
const float kRadians = 57.2957802f;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The segment tests of the package: nil, nil, nil on a miss.
const Values kMiss = {std::nullopt, std::nullopt, std::nullopt};

TEST(AIScriptAPI_Math, ScalarFunctionsFollowTheirSinglePrecisionSteps) {
    MathHarness harness;
    // Truncation scales, drops the fraction towards zero and scales back: 1.27 * 10 = 12.7 becomes
    // 12 and then 1.2. Negative values need ceil for that, as floor would take -12.7 to -13.
    const float trunc1 = std::floor(1.27f * 10.0f) / 10.0f;
    const float truncNegative = std::ceil(-1.27f * 10.0f) / 10.0f;
    // Points that are easy to break: clamp tests its first limit first, so clamp(10, 10, 0) is 10
    // even with reversed limits. Halves round down, 2.5 to 2 and -2.5 to -3. A tie between powers
    // of two takes the lower, so 6 gives 4 and 7 gives 8, while 0 gives 2. mod keeps the sign of
    // the dividend and answers 0 for a tiny divisor. Logarithms of zero, negative numbers and
    // not-a-number values all give minus infinity.
    ExpectRows(harness, {
        {"math.clamp(5, 10, 0), math.clamp(10, 10, 0), math.clamp(-1, 0, 10), math.clamp(5, 0, 10), "
         "math.clamp(15, 0, 10)",
         {10, 10, 0, 5, 10}},
        {"math.interpolate(1, 3, 2), math.interpolate(1, 3, -1), math.interpolate(1, 3, 0.3)",
         {3, 1, S(1.0f + 0.3f * 2.0f)}},
        {"math.sin(30), math.cos(60), math.tan(45)",
         {S(static_cast<float>(std::sin(static_cast<double>(30.0f * kDegrees)))),
          S(static_cast<float>(std::cos(static_cast<double>(60.0f * kDegrees)))),
          S(static_cast<float>(std::tan(static_cast<double>(45.0f * kDegrees))))}},
        {"math.asin(0.5), math.acos(0.5), math.atan(1), math.atan2(1, -1), math.asin(2)",
         {S(static_cast<float>(std::asin(0.5)) * kRadians), S(static_cast<float>(std::acos(0.5)) * kRadians),
          S(static_cast<float>(std::atan(1.0)) * kRadians), S(static_cast<float>(std::atan2(1.0, -1.0)) * kRadians),
          S(static_cast<float>(std::asin(2.0)) * kRadians)}},
        {"math.min(1, 2), math.min(2, 1), math.max(1, 2), math.max(2, 1), math.sqrt(2), math.sqrt(-1)",
         {1, 1, 2, 2, S(static_cast<float>(std::sqrt(2.0))), S(static_cast<float>(std::sqrt(-1.0)))}},
        {"math.pow(1.1, 3), math.floor(-1.5), math.ceil(-1.5), math.abs(-0.1)",
         {S(static_cast<float>(std::pow(static_cast<double>(1.1f), 3.0))), -2, -1, S(0.1f)}},
        {"math.roundToNearestInteger(2.5), math.roundToNearestInteger(-2.5), math.roundToNearestInteger(2.51)",
         {2, -3, 3}},
        {"math.roundToNearestPowerOfTwo(0), math.roundToNearestPowerOfTwo(1), math.roundToNearestPowerOfTwo(3), "
         "math.roundToNearestPowerOfTwo(6), math.roundToNearestPowerOfTwo(7), math.roundToNearestPowerOfTwo(12), "
         "math.roundToNearestPowerOfTwo(-0.5)",
         {2, 1, 2, 4, 8, 8, 2}},
        // Above 2^31 the search ends in 64 bits; -1 wraps to 2^32 - 1.
        {"math.roundToNearestPowerOfTwo(3e9), math.roundToNearestPowerOfTwo(3.3e9), "
         "math.roundToNearestPowerOfTwo(-1), math.roundToNearestPowerOfTwo(2^31)",
         {2147483648.0, 4294967296.0, 4294967296.0, 2147483648.0}},
        {"math.trunc(1.27, 1), math.trunc(-1.27, 1), math.trunc(1234, -2), math.trunc(-1.5, 0), math.trunc(1.5, 0)",
         {S(trunc1), S(truncNegative), 1200, -1, 1}},
        {"math.mod(1, 1e-7), math.mod(1, 0), math.mod(-5, 3), math.mod(5.3, 2)",
         {0, 0, -2, std::fmod(static_cast<double>(5.3f), 2.0)}},
        // A divisor of magnitude exactly 1e-6 is no longer "below 1e-6".
        {"math.mod(2.5e-6, 1e-6), math.mod(2.5e-6, -1e-6)",
         {std::fmod(static_cast<double>(2.5e-6f), static_cast<double>(1e-6f)),
          std::fmod(static_cast<double>(2.5e-6f), static_cast<double>(-1e-6f))}},
        {"math.log(0), math.log(-1), math.log10(0), math.log10(-1), math.log(0/0), math.log(2), math.log10(1000)",
         {-kInf, -kInf, -kInf, -kInf, -kInf, S(static_cast<float>(std::log(2.0))), 3}},
        {"math.kInfinity, math.kEpsilon, math.kPi", {S(FLT_MAX), S(1e-6f), S(3.14159274f)}},
    });
    // The expected values above were themselves computed, so they are tied to plain literals here.
    EXPECT_EQ(S(trunc1), S(1.2f));
    EXPECT_EQ(S(truncNegative), S(-1.2f));
}

// Many expressions start with a reset joined by or: the reset returns nothing, which counts as
// false, so Lua goes on to the draw on its right. That puts the seeding and the first draw into a
// single expression.
TEST(AIScriptAPI_Math, RandomFollowsTheMinimalStandardGenerator) {
    MathHarness harness;
    // Seed 0 is taken as 1.
    EXPECT_TRUE(SameBits(harness.Eval("math.resetRandomSeed(0) or math.random(0, 1), math.random(0, 1)"),
                         harness.Eval("math.resetRandomSeed(1) or math.random(0, 1), math.random(0, 1)")));

    Values expected;
    s64 seed = 1;
    for (int i = 0; i < 10; ++i) {
        // The product needs 64 bits: a seed just under 2^31 times 16807 is about 3.6e13. From seed
        // 1 the first state is 16807, so the first draw is 16807 / 2^31, about 0.0000078.
        seed = seed * 16807 % 2147483647;
        expected.push_back(S(static_cast<float>(seed) * (1.0f / 2147483648.0f)));
    }
    // The script calls keep ten times itself, so the list is cleared by hand and read directly
    // rather than through Eval.
    Kept().clear();
    ASSERT_TRUE(harness.RunOnObject("math.resetRandomSeed(1) for i = 1, 10 do keep(math.random(0, 1)) end"));
    EXPECT_TRUE(SameBits(Kept(), expected)) << Show(Kept());

    // Seeds outside 1 .. 2^31 - 2 are reduced into it: the generator goes on.
    const Values reduced = harness.Eval("math.resetRandomSeed(2^31 - 1) or math.random(0, 1), math.random(0, 1)");
    ASSERT_EQ(reduced.size(), 2u);
    // A seed of 2^31 - 1 is zero modulo the generator's modulus, and a zero state would stay zero
    // with each multiplication. Two equal draws would reveal that.
    EXPECT_NE(*reduced[0], *reduced[1]);
    const Values negative = harness.Eval("math.resetRandomSeed(-5) or math.random(2, 4), math.random(2, 4)");
    ASSERT_EQ(negative.size(), 2u);
    EXPECT_NE(*negative[0], *negative[1]);
    EXPECT_TRUE(*negative[0] > 2 && *negative[0] < 4);

    EXPECT_TRUE(SameBits(harness.Eval("math.random(5, 5)"), {5}));
    // With reversed bounds the range runs from 3 down towards 1. A draw close to 0 can round to 3
    // itself, so that end is included.
    const Values reversed = harness.Eval("math.random(3, 1)");
    EXPECT_TRUE(*reversed[0] > 1 && *reversed[0] <= 3);
}

// One draw of the bell-shaped generator by the package's steps.
float GaussianDraw(u32& state, float mean, float sigma) {
    // Four words are chained from the state, each a 13, 17, 5 xorshift of the one before. The
    // shifts must work on unsigned 32-bit values, so that high bits fall off and zeros come in
    // from the right.
    u32 x[4] = {state, 0, 0, 0};
    for (int i = 1; i < 4; ++i) {
        u32 v = x[i - 1];
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        x[i] = v;
    }
    // The last word becomes the next state, so each draw moves the generator on by three steps.
    state = x[3];
    const double scale = 1.0 / 2147483647.0;
    // Each pair of neighbouring words is added with 32-bit wrap-around and read as signed, which
    // after scaling gives about -1 to 1. The middle pair is taken first and the others are fused
    // onto it; another order could round differently and break the bit comparison.
    const double second = static_cast<double>(static_cast<s32>(x[1] + x[2])) * scale;
    double sum = std::fma(static_cast<double>(static_cast<s32>(x[0] + x[1])), scale, second);
    sum = std::fma(static_cast<double>(static_cast<s32>(x[2] + x[3])), scale, sum);
    // Three terms of about -1 to 1 sum to about -3 to 3, so a third of sigma times the sum stays
    // within sigma of the mean.
    return std::fmaf(static_cast<float>(sum) * sigma, 0.333333343f, mean);
}

TEST(AIScriptAPI_Math, GaussianRandomStaysWithinSigmaAroundTheMean) {
    MathHarness harness;
    Values expected;
    u32 state = 12345;
    for (int i = 0; i < 5; ++i) expected.push_back(S(GaussianDraw(state, 10.0f, 3.0f)));
    Kept().clear();
    ASSERT_TRUE(harness.RunOnObject("gaussianSeed(12345) for i = 1, 5 do keep(math.gaussianRandom(10, 3)) end"));
    EXPECT_TRUE(SameBits(Kept(), expected)) << Show(Kept()) << "\n" << Show(expected);

    Kept().clear();
    // This run carries on from the state the five draws left, so its figures are the same each
    // time and the tolerances can't fail by chance. The mean and the spread are taken from running
    // sums, so no draws need to be stored.
    ASSERT_TRUE(harness.RunOnObject(
        "local low, high, sum, squares = 1e9, -1e9, 0, 0 "
        "for i = 1, 100000 do local g = math.gaussianRandom(10, 3) "
        "  if g < low then low = g end if g > high then high = g end sum = sum + g squares = squares + g * g end "
        "local mean = sum / 100000 "
        "keep(low, high, mean, math.sqrt(squares / 100000 - mean * mean))"));
    ASSERT_EQ(Kept().size(), 4u);
    // Mean 10 and sigma 3 bound the draws to 7..13.
    EXPECT_GE(*Kept()[0], 7.0);
    EXPECT_LE(*Kept()[1], 13.0);
    EXPECT_NEAR(*Kept()[2], 10.0, 0.05);
    // sigma is the widest distance, not the standard deviation. A uniform term on -1..1 has
    // variance 1/3, three of them add up to 1, and the factor 3 / 3 leaves a deviation of about 1.
    EXPECT_NEAR(*Kept()[3], 1.0, 0.1);
}

// A parameter below 0 or not a number acts as 0, and one above 1 acts as 1. At 0 the Bezier and
// the B-spline give the first point, here 1, while the Catmull-Rom curve starts at the second
// point and ends at the third, here 2 and 3.
TEST(AIScriptAPI_Math, CurvesHoldTheirParameterToTheSegment) {
    MathHarness harness;
    ExpectRows(harness, {
        {"math.evaluateBezier(1, 2, 3, 5, -1), math.evaluateBezier(1, 2, 3, 5, 0/0), "
         "math.evaluateBSpline(1, 2, 3, 5, 0), math.evaluateBSpline(1, 2, 3, 5, 0/0), "
         "math.evaluateCatmullRom(1, 2, 3, 5, -3), math.evaluateCatmullRom(1, 2, 3, 5, 0/0)",
         {1, 1, 1, 1, 2, 2}},
        {"math.evaluateBezier(1, 2, 3, 5, 7), math.evaluateCatmullRom(1, 2, 3, 5, 1)", {5, 3}},
    });
    const Values end = harness.Eval("math.evaluateBSpline(1, 2, 3, 5, 1), math.evaluateBSpline(1, 2, 3, 5, 9)");
    ASSERT_EQ(end.size(), 2u);
    // The B-spline does not end on its last point: it blends the last three to about 3.083. The
    // sum here may round in another order than the package's, so it is compared loosely, while the
    // held parameter 9 must match 1 exactly.
    EXPECT_FLOAT_EQ(static_cast<float>(*end[0]), 0.25f * 2.0f + 0.583333313f * 3.0f + 0.166666672f * 5.0f);
    EXPECT_EQ(*end[0], *end[1]);
    // Evenly spaced points keep both curves on a straight line: (3 * 1 + 3 * 2 + 3) / 8 and (9 * 1
    // + 9 * 2 - 3) / 16 are both 1.5.
    const Values middle = harness.Eval("math.evaluateBezier(0, 1, 2, 3, 0.5), math.evaluateCatmullRom(0, 1, 2, 3, 0.5)");
    EXPECT_TRUE(SameBits(middle, {1.5, 1.5})) << Show(middle);
}

// Each function returns the hit point, or three nils. The arguments are the start, the direction
// and the length, then the shape: a plane as normal and offset, a sphere as centre and radius, a
// box as two corners.
TEST(AIScriptAPI_Math, SegmentsHitPlanesSpheresAndBoxes) {
    MathHarness harness;
    // The segment from the origin ten units along x.
    const std::string along = "0, 0, 0, 1, 0, 0, 10, ";
    // The box from x = 3 to 4 is entered at the parameter 3/10, its distance squared from 10^2 and back.
    const float entry = 3.0f / 10.0f;
    // The steps are repeated in single precision instead of writing 3, because 0.3 is not exact
    // and the squaring and the root round again.
    const float boxEntry = Math::Sqrt(100.0f * entry * entry);
    // For the plane -2, 0, 0, 10 the point solves -2x + 10 = 0, so x = 5 is hit, while x = 20 lies
    // past the segment's end. A start inside a sphere or box is itself the hit. The first box has
    // its x corners swapped, so corner order must not matter. A segment of length 0 misses even
    // from inside. For the endless rays, 1e20 squared overflows a float and 1e-25 squared
    // vanishes, so the direction can't be scaled by its plain squared length.
    ExpectRows(harness, {
        {("math.computeRayPlaneIntersection(" + along + "0, 1, 0, 0)").c_str(), kMiss},
        {("math.computeRayPlaneIntersection(" + along + "1, 0, 0, -20)").c_str(), kMiss},
        {("math.computeRayPlaneIntersection(" + along + "-2, 0, 0, 10)").c_str(), {5, 0, 0}},
        {("math.computeRayPlaneIntersection(" + along + "0, 0, 0, 0)").c_str(), kMiss},
        {("math.computeRaySphereIntersection(" + along + "1, 0, 0, 2)").c_str(), {0, 0, 0}},
        {("math.computeRaySphereIntersection(" + along + "6, 0, 0, 1)").c_str(), {5, 0, 0}},
        {("math.computeRaySphereIntersection(" + along + "-6, 0, 0, 1)").c_str(), kMiss},
        {("math.computeRaySphereIntersection(" + along + "30, 0, 0, 1)").c_str(), kMiss},
        {("math.computeRayAABoxIntersection(" + along + "4, -1, -1, 3, 1, 1)").c_str(), {S(boxEntry), 0, 0}},
        {("math.computeRayAABoxIntersection(" + along + "-1, -1, -1, 1, 1, 1)").c_str(), {0, 0, 0}},
        {"math.computeRayAABoxIntersection(0, 0, 0, 1, 0, 0, 0, -1, -1, -1, 1, 1, 1)", kMiss},
        {("math.computeRayAABoxIntersection(" + along + "11, -1, -1, 12, 1, 1)").c_str(), kMiss},
        // A direction longer than one makes a longer segment.
        {"math.computeRayPlaneIntersection(0, 0, 0, 0, 2, 0, 5, 0, 1, 0, -8)", {0, 8, 0}},
        // An infinite length is a ray without end: a start inside still hits at the start, a shape ahead is met
        // however far, one behind is missed, and a negative infinity runs the other way.
        {"math.computeRayAABoxIntersection(0, 0, 0, 1, 0, 0, 1/0, -1, -1, -1, 1, 1, 1)", {0, 0, 0}},
        {"math.computeRayAABoxIntersection(0, 0, 0, 1, 0, 0, 1/0, 3, -1, -1, 4, 1, 1)", {3, 0, 0}},
        {"math.computeRayAABoxIntersection(0, 0, 0, 0, 0, 2, 1/0, -1, -1, 1e6, 1, 1, 2e6)", {0, 0, 1e6}},
        {"math.computeRayAABoxIntersection(0, 0, 0, 1, 0, 0, 1/0, -4, -1, -1, -3, 1, 1)", kMiss},
        {"math.computeRayAABoxIntersection(0, 0, 0, 1, 0, 0, -1/0, -4, -1, -1, -3, 1, 1)", {-3, 0, 0}},
        {"math.computeRayAABoxIntersection(0, 0, 0, 0, 0, 0, 1/0, -1, -1, -1, 1, 1, 1)", kMiss},
        {"math.computeRaySphereIntersection(0, 0, 0, 1, 0, 0, 1/0, 1, 0, 0, 2)", {0, 0, 0}},
        {"math.computeRaySphereIntersection(0, 0, 0, 1, 0, 0, 1/0, 6, 0, 0, 1)", {5, 0, 0}},
        // A direction whose squared length is no float, too small or too large, still points an endless ray.
        {"math.computeRayAABoxIntersection(0, 0, 0, 1e-25, 0, 0, 1/0, 3, -1, -1, 4, 1, 1)", {3, 0, 0}},
        {"math.computeRayAABoxIntersection(0, 0, 0, 1e20, 0, 0, 1/0, 3, -1, -1, 4, 1, 1)", {3, 0, 0}},
        {"math.computeRaySphereIntersection(0, 0, 0, 0, -1e-30, 0, 1/0, 0, -6, 0, 1)", {0, -5, 0}},
    });
}

TEST(AIScriptAPI_Math, VectorsOfDoubleRowsStayUnrounded) {
    MathHarness harness;
    // The script text spells the same numbers, and Lua parses them to the same doubles. Most of
    // them have no exact float form, so a detour through single precision would change the bits.
    const double a[3] = {0.1, 0.2, 0.3}, b[3] = {0.7, 1e-20, 1.0 / 3.0};
    const std::string args = "0.1, 0.2, 0.3, 0.7, 1e-20, 1/3";
    // Normalizing does work in single precision, multiplying by a rounded 1/5 instead of dividing,
    // and vectorSetLength then scales that in double. Zero vectors stay zero. vectorInterpolate
    // does not hold its factor: 2 takes 1..3 on to 5. vectorReflect uses the normal as given: for
    // (0, 2, 0) the dot product is -2, so y becomes -1 + 2 * 2 * 2 = 7.
    ExpectRows(harness, {
        {("math.vectorAdd(" + args + ")").c_str(), {a[0] + b[0], a[1] + b[1], a[2] + b[2]}},
        {("math.vectorSubtract(" + args + ")").c_str(), {a[0] - b[0], a[1] - b[1], a[2] - b[2]}},
        {("math.vectorDotProduct(" + args + ")").c_str(),
         {std::fma(a[2], b[2], std::fma(a[0], b[0], a[1] * b[1]))}},
        {("math.vectorCrossProduct(" + args + ")").c_str(),
         {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}},
        // Values whose products round differently in any other order, or unfused.
        {"math.vectorDotProduct(-1.46, 1.39, 1.06, -0.98, -0.02, -0.2)",
         {std::fma(1.06, -0.2, std::fma(-1.46, -0.98, 1.39 * -0.02))}},
        {"math.vectorScale(0.1, 0.2, 0.3, 0.7)", {0.7 * 0.1, 0.7 * 0.2, 0.7 * 0.3}},
        {"math.vectorInterpolate(0, 1, 2, 1, 3, 2, 2)", {2, 5, 2}},
        {"math.vectorNormalize(0, 0, 0)", {0, 0, 0}},
        {"math.vectorNormalize(3, 0, 4)", {S(3.0f * (1.0f / 5.0f)), 0, S(4.0f * (1.0f / 5.0f))}},
        {"math.vectorSetLength(0, 0, 0, 5)", {0, 0, 0}},
        {"math.vectorSetLength(3, 0, 4, 0.1)", {S(3.0f * (1.0f / 5.0f)) * 0.1, 0, S(4.0f * (1.0f / 5.0f)) * 0.1}},
        {"math.vectorLength(3, 0, 4)", {5}},
        {"math.vectorReflect(1, -1, 0, 0, 1, 0)", {1, 1, 0}},
        {"math.vectorReflect(1, -1, 0, 0, 2, 0)", {1, 7, 0}},
    });
}

// Walks the math table itself, so a newly added function is tested without being listed here,
// though the expected count of 41 then has to change.
TEST(AIScriptAPI_Math, ArgumentsThatAreNoNumbersReadAsZero) {
    MathHarness harness;
    // Every function against the same call with zeros, generators reset before each call.
    Kept().clear();
    // Both generators are reseeded in run because a random function would otherwise differ between
    // two equal calls. Results are compared as text, since a not-a-number value is unequal to
    // itself in Lua. Thirteen arguments are passed because the box test takes that many, and
    // run(f) covers missing ones. A function that differs is named through probe, which the
    // failure message prints.
    ASSERT_TRUE(harness.RunOnObject(
        "local function run(f, ...) math.resetRandomSeed(3) gaussianSeed(3) "
        "  local r = {f(...)} local t = {} for i = 1, 3 do t[i] = tostring(r[i]) end "
        "  return t[1] .. ',' .. t[2] .. ',' .. t[3] end "
        "local count, bad = 0, 0 "
        "for name, f in pairs(math) do if type(f) == 'function' then count = count + 1 "
        "  local zero = run(f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) "
        "  if run(f) ~= zero or run(f, nil, {}, true, 'x', f, nil, {}, true, 'x', f, nil, {}, true) ~= zero then "
        "    bad = bad + 1 probe(name) end end end "
        "keep(count, bad)"));
    EXPECT_TRUE(SameBits(Kept(), {41, 0})) << Show(Kept()) << "\n" << ::testing::PrintToString(harness.TakeProbes());
}

}  // namespace MathPackageTest
