#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

#include "MathTestSupport.h"

using namespace Veltane::EngineCore;
using namespace MathTestSupport;

namespace {

// The state that precedes `target` in the Park–Miller sequence.
int PreviousState(long long target) {
    const long long p = 2147483647LL;
    // 16807^-1 mod p by Fermat: 16807^(p-2).
    long long inv = 1, base = 16807, e = p - 2;
    while (e > 0) {
        if (e & 1)
            inv = inv * base % p;
        base = base * base % p;
        e >>= 1;
    }
    return (int)(target * inv % p);
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout and conventions shared by every math user.

TEST(MathConventions, MemoryLayoutIsPinned) {
    // Files, network messages and the graphics device see these as their floats in order.
    EXPECT_EQ(sizeof(Vector2), 8u);
    EXPECT_EQ(sizeof(Vector3), 12u);
    EXPECT_EQ(sizeof(Vector4), 16u);
    EXPECT_EQ(sizeof(Quaternion), 16u);
    EXPECT_EQ(sizeof(Matrix44), 64u);
    EXPECT_EQ(sizeof(Sphere), 16u);
    EXPECT_EQ(sizeof(Plane), 16u);
    EXPECT_EQ(offsetof(Quaternion, w), 12u);
    EXPECT_EQ(offsetof(Sphere, radius), 12u);
    EXPECT_EQ(offsetof(Plane, d), 12u);
    EXPECT_TRUE(std::is_trivially_copyable<Matrix44>::value);

    // Column-major: element (row r, column c) is m[4c + r], so the image of
    // the unit vector e_c is the storage run m[4c] … m[4c + 3].
    Matrix44 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = (float)(i + 1);
    const Vector4 column2 = m.TransformVector44(Vector4(0, 0, 1, 0));
    EXPECT_EQ(column2, Vector4(9, 10, 11, 12));
    const Vector4 row1Weights = m.TransformVector44(Vector4(1, 1, 1, 1));
    EXPECT_EQ(row1Weights.y, 2.0f + 6.0f + 10.0f + 14.0f);

    // The translation sits in m12, m13, m14.
    Matrix44 t;
    t.CreateTransfo(Vector3(4, 5, 6), Quaternion());
    EXPECT_EQ(t.m[12], 4.0f);
    EXPECT_EQ(t.m[13], 5.0f);
    EXPECT_EQ(t.m[14], 6.0f);
    EXPECT_EQ(t.m[3], 0.0f);
    EXPECT_EQ(t.m[7], 0.0f);
    EXPECT_EQ(t.m[11], 0.0f);
    EXPECT_EQ(t.m[15], 1.0f);
    EXPECT_EQ(t.TransformVector34(Vector3(1, 1, 1)), Vector3(5, 6, 7));
}

TEST(MathConventions, QuarterTurnsTurnClockwiseSeenFromTheAxis) {
    const float s = std::sin(kPi / 4), c = std::cos(kPi / 4);
    struct Case {
        const char* name;
        Quaternion q;
        Vector3 from, to;
    } cases[] = {
        {"about X, +Y to -Z", Quaternion(s, 0, 0, c), Vector3(0, 1, 0), Vector3(0, 0, -1)},
        {"about Y, +Z to -X", Quaternion(0, s, 0, c), Vector3(0, 0, 1), Vector3(-1, 0, 0)},
        {"about Z, +X to -Y", Quaternion(0, 0, s, c), Vector3(1, 0, 0), Vector3(0, -1, 0)},
        {"about Y, +X to +Z", Quaternion(0, s, 0, c), Vector3(1, 0, 0), Vector3(0, 0, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ExpectVectorNear(RotationOf(k.q).TransformVector33(k.from), k.to, 1e-6f);
        Matrix44 viaAxis;
        viaAxis.CreateTransfo(Vector3(), Quaternion().SetAxisAngle(Vector3(k.q.x, k.q.y, k.q.z) * (1 / s), kPi / 2));
        ExpectVectorNear(viaAxis.TransformVector33(k.from), k.to, 1e-6f);
    }
}

TEST(MathConventions, RotationMatrixOfAProductComposesInReverse) {
    const Quaternion samples[] = {
        Quaternion().SetAngles(0.3f, -1.2f, 0.7f),
        Quaternion().SetAxisAngle(Vector3(1, 2, 3), 2.5f),
        Quaternion(0.1f, -0.5f, 0.7f, 0.2f),  // not unit length: E divides by |q|²
        Quaternion().SetYawPitchRoll(-2.0f, 0.4f, 1.1f),
    };
    for (const Quaternion& a : samples) {
        for (const Quaternion& b : samples) {
            // E(a ⊗ b) = E(b)·E(a): a first, then b.
            ExpectMatrixNear(RotationOf(a * b), RotationOf(b) * RotationOf(a), 2e-6f);
        }
        // E(q) = E(−q).
        ExpectMatrixNear(RotationOf(-a), RotationOf(a), 1e-6f);
    }
}

TEST(MathConventions, IdentityAndHamiltonProduct) {
    EXPECT_EQ(RotationOf(Quaternion(0, 0, 0, 1)), Matrix44::Identity());
    EXPECT_EQ(RotationOf(Quaternion(0, 0, 0, -1)), Matrix44::Identity());
    EXPECT_TRUE(Quaternion(0, 0, 0, -1).IsIdentity());
    EXPECT_TRUE(Quaternion(9e-7f, 0, 0, 1.0000009f).IsIdentity());
    EXPECT_FALSE(Quaternion(2e-6f, 0, 0, 1).IsIdentity());

    // i ⊗ j = k, j ⊗ i = −k.
    EXPECT_EQ(Quaternion(1, 0, 0, 0) * Quaternion(0, 1, 0, 0), Quaternion(0, 0, 1, 0));
    EXPECT_EQ(Quaternion(0, 1, 0, 0) * Quaternion(1, 0, 0, 0), Quaternion(0, 0, -1, 0));
    // No normalisation of the product.
    EXPECT_EQ(Quaternion(0, 0, 0, 2) * Quaternion(0, 0, 0, 3), Quaternion(0, 0, 0, 6));
}

TEST(MathConventions, NormalisationRules) {
    struct Case {
        Vector3 in, out;
    } cases[] = {
        {Vector3(0, 0, 0), Vector3(0, 0, 0)},
        {Vector3(1e-6f, 0, 0), Vector3(0, 0, 0)},  // squared length 1e-12 <= 1e-10
        {Vector3(1e-3f, 0, 0), Vector3(1, 0, 0)},
        {Vector3(0, 3, 4), Vector3(0, 0.6f, 0.8f)},
    };
    for (const Case& k : cases)
        ExpectVectorNear(k.in.GetNormalized(), k.out, 1e-7f);

    Quaternion tiny(1e-7f, 0, 0, 0);
    tiny.Normalize();
    EXPECT_EQ(tiny, Quaternion(1e-7f, 0, 0, 0));
    Quaternion two(0, 0, 0, 2);
    two.Normalize();
    EXPECT_EQ(two, Quaternion(0, 0, 0, 1));
}

// ---------------------------------------------------------------------------
// Generators

TEST(MathRandom, ParkMillerSteps) {
    const float kTwoToMinus31 = 1.0f / 2147483648.0f;
    Math::SetRandomSeed(0);  // behaves as seed 1
    EXPECT_EQ(Math::Rand(), 16807.0f * kTwoToMinus31);
    Math::SetRandomSeed(1);
    EXPECT_EQ(Math::Rand(), 16807.0f * kTwoToMinus31);

    struct Case {
        int seed;
        int next;
    } cases[] = {
        {1, 16807},
        {127773, 2147480811},  // largest state of the direct branch
        {127774, 13971},       // Schrage's branch
        {2147483646, 2147466840},
    };
    for (const Case& k : cases) {
        Math::SetRandomSeed(k.seed);
        EXPECT_EQ(randlcg(), k.next) << "from " << k.seed;
    }
}

TEST(MathRandom, RandStaysStrictlyBelowOne) {
    // States from 2^31 - 64 up round to 1.0f when converted; callers index
    // arrays with the result, so those give the largest float below 1.
    const int kTopStates[] = {2147483646, 2147483600, 2147483584};
    for (int top : kTopStates) {
        Math::SetRandomSeed(PreviousState(top));
        const float r = Math::Rand();
        EXPECT_LT(r, 1.0f) << "state " << top;
        EXPECT_EQ(r, 0.99999994f) << "state " << top;
    }
    Math::SetRandomSeed(12345);
    for (int i = 0; i < 100000; ++i) {
        const float r = Math::Rand();
        ASSERT_GT(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

TEST(MathRandom, SeedsOutsideTheStateRangeStayUsable) {
    // A script may seed with any integer: negative states would overflow the
    // step and give negative values, and 2^31 - 1 is a fixed point of it.
    const int kSeeds[] = {-1, -5, -127776, INT_MIN, INT_MAX};
    for (int seed : kSeeds) {
        Math::SetRandomSeed(seed);
        float previous = -1.0f;
        bool moved = false;
        for (int i = 0; i < 1000; ++i) {
            const float r = Math::Rand();
            ASSERT_GT(r, 0.0f) << "seed " << seed;
            ASSERT_LT(r, 1.0f) << "seed " << seed;
            moved = moved || (i > 0 && r != previous);
            previous = r;
        }
        EXPECT_TRUE(moved) << "seed " << seed;
    }
}

TEST(MathRandom, InitSeedsAndWarmsUp) {
    EXPECT_TRUE(Math::Init());
    EXPECT_FALSE(Math::SupportSSE_NotInline());
    EXPECT_FALSE(Math::SupportVFP_NotInline());
    const float r = Math::Rand();
    EXPECT_GT(r, 0.0f);
    EXPECT_LT(r, 1.0f);
}

TEST(MathRandom, GaussianStaysWithinSpread) {
    Math::SetGaussianRandomSeed(77);
    EXPECT_EQ(Math::GaussianRand(5.0f, 0.0f), 5.0f);

    double sum = 0.0;
    const int kDraws = 20000;
    for (int i = 0; i < kDraws; ++i) {
        const float g = Math::GaussianRand(10.0f, 2.0f);
        ASSERT_GE(g, 8.0f);
        ASSERT_LE(g, 12.0f);
        sum += g;
    }
    EXPECT_NEAR(sum / kDraws, 10.0, 0.05);

    // Seed 0 counts as 1; the sequence is reproducible.
    Math::SetGaussianRandomSeed(0);
    const float a = Math::GaussianRand(0, 1);
    Math::SetGaussianRandomSeed(1);
    EXPECT_EQ(Math::GaussianRand(0, 1), a);
}

// ---------------------------------------------------------------------------
// Splines, polygon area, oriented boxes

TEST(MathSpline, EndpointsAndClamping) {
    typedef float (*Evaluator)(float, float, float, float, float);
    const float p0 = 2, p1 = -1, p2 = 5, p3 = 7;
    struct Case {
        const char* name;
        Evaluator f;
        float at0, at1;
    } cases[] = {
        {"Bezier", &Math::EvaluateBezier, p0, p3},
        {"CatmullRom", &Math::EvaluateCatmullRom, p1, p2},
        // First segment of the clamped B-spline: starts at p0, not (p0 + 4p1 + p2) / 6.
        {"BSpline", &Math::EvaluateBSpline, p0, 0.25f * p1 + 0.5833333f * p2 + 0.16666667f * p3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.f(p0, p1, p2, p3, 0.0f), k.at0);
        EXPECT_NEAR(k.f(p0, p1, p2, p3, 1.0f), k.at1, 1e-5f);
        EXPECT_EQ(k.f(p0, p1, p2, p3, -3.0f), k.f(p0, p1, p2, p3, 0.0f));
        EXPECT_EQ(k.f(p0, p1, p2, p3, std::nanf("")), k.at0);
        EXPECT_EQ(k.f(p0, p1, p2, p3, 7.0f), k.f(p0, p1, p2, p3, 1.0f));
    }
    // Midpoints against the textbook forms.
    EXPECT_NEAR(Math::EvaluateBezier(p0, p1, p2, p3, 0.5f), (p0 + 3 * p1 + 3 * p2 + p3) / 8.0f, 1e-5f);
    EXPECT_NEAR(Math::EvaluateCatmullRom(p0, p1, p2, p3, 0.5f), (-p0 + 9 * p1 + 9 * p2 - p3) / 16.0f, 1e-5f);
    float points[4] = {1, 2, 3, 4};
    EXPECT_EQ(Math::EvaluateBezier(points, 4, 0.5f), 0.0f);
}

TEST(MathPolygon, NewellArea) {
    float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    float squareReversed[] = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    float tilted[] = {0, 0, 0, 2, 0, 0, 0, 2, 2};           // right triangle in a 45° plane
    float concave[] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 2, 1, 0, 0, 4, 0};  // 16 minus the notch of area 6
    EXPECT_FLOAT_EQ(Math::Calculate3DPolygonArea(square, 4), 1.0f);
    EXPECT_FLOAT_EQ(Math::Calculate3DPolygonArea(squareReversed, 4), 1.0f);
    EXPECT_FLOAT_EQ(Math::Calculate3DPolygonArea(tilted, 3), 2.0f * std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(Math::Calculate3DPolygonArea(concave, 5), 10.0f);
    EXPECT_EQ(Math::Calculate3DPolygonArea(square, 0), 0.0f);
}

TEST(MathOBB, SeparatingAxes) {
    const float unit[] = {1, 1, 1};
    const float origin[] = {0, 0, 0};
    const float axes[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float r = std::sqrt(0.5f);
    const float axesZ45[] = {r, r, 0, -r, r, 0, 0, 0, 1};  // turned 45° about Z
    // Turned 45° about X, then 45° about Y, so that edges of the two boxes cross.
    const float axesTilted[] = {r, 0, -r, 0.5f, r, 0.5f, 0.5f, -r, 0.5f};
    struct Case {
        const char* name;
        float centreB[3];
        const float* axesB;
        bool overlap;
    } cases[] = {
        {"identical", {0, 0, 0}, axes, true},
        {"touching faces at 2", {2, 0, 0}, axes, true},
        {"apart by 2.0001", {2.0001f, 0, 0}, axes, false},
        {"apart along Z", {0, 0, -2.5f}, axes, false},
        {"turned, corner reaches 1 + sqrt 2", {2.4f, 0, 0}, axesZ45, true},
        {"turned, beyond its corner", {2.45f, 0, 0}, axesZ45, false},
        // Separated only by B's face axis: A's corner misses B's turned face.
        {"turned, diagonal offset", {2.0f, 2.0f, 0}, axesZ45, false},
        // Separated only by the cross product of an edge of A and an edge of B.
        {"tilted, edges apart", {0, 1.3f, 2.6f}, axesTilted, false},
        {"tilted, edges overlapping", {0, 1.2f, 2.4f}, axesTilted, true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Math::TestOBBIntersection(unit, origin, axes, unit, k.centreB, k.axesB), k.overlap) << k.name;
        // The test is symmetric.
        EXPECT_EQ(Math::TestOBBIntersection(unit, k.centreB, k.axesB, unit, origin, axes), k.overlap) << k.name;
    }
}
