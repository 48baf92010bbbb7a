#include "EngineCore/LowLevel/Core/Perlin.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;

namespace {
class PerlinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Perlin::Init()); }
};

int Cell(int n) { return (n + 4096) & 255; }
}  // namespace

TEST_F(PerlinTest, TablesArePermutationWithCopiesAndUnitGradients) {
    const int size = Perlin::kTableSize;
    std::vector<int> seen(size, 0);
    for (int i = 0; i < size; ++i) {
        const int value = Perlin::GetPermutation(i);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, size);
        ++seen[value];
    }
    for (int i = 0; i < size; ++i) EXPECT_EQ(seen[i], 1) << i;

    int zeroGradients = 0;
    for (int i = 0; i < size + 2; ++i) {
        EXPECT_EQ(Perlin::GetPermutation(size + i), Perlin::GetPermutation(i)) << i;
        EXPECT_EQ(Perlin::GetGradient1(size + i), Perlin::GetGradient1(i)) << i;
        EXPECT_EQ(Perlin::GetGradient2(size + i), Perlin::GetGradient2(i)) << i;
        EXPECT_EQ(Perlin::GetGradient3(size + i), Perlin::GetGradient3(i)) << i;
    }
    for (int i = 0; i < size; ++i) {
        const float g1 = Perlin::GetGradient1(i);
        EXPECT_TRUE(g1 >= -1.0f && g1 < 1.0f) << i;
        const float length2 = std::sqrt(Perlin::GetGradient2(i).GetSquaredLength());
        const float length3 = Perlin::GetGradient3(i).GetLength();
        if (length2 == 0.0f || length3 == 0.0f) ++zeroGradients;
        EXPECT_TRUE(length2 == 0.0f || std::fabs(length2 - 1.0f) < 1e-5f) << i;
        EXPECT_TRUE(length3 == 0.0f || std::fabs(length3 - 1.0f) < 1e-5f) << i;
    }
    EXPECT_LT(zeroGradients, 4);
    EXPECT_EQ(Perlin::GetPermutation(-1), -1);
    EXPECT_EQ(Perlin::GetPermutation(2 * size + 2), -1);

    // The tables come from srand(0): building them again gives the same ones.
    const int first = Perlin::GetPermutation(0);
    const Vector3 gradient = Perlin::GetGradient3(77);
    Perlin::Init();
    EXPECT_EQ(Perlin::GetPermutation(0), first);
    EXPECT_EQ(Perlin::GetGradient3(77), gradient);
}

TEST_F(PerlinTest, ZeroAtIntegersAndPeriodOf256) {
    const float integers[] = {0, 1, -1, 7, 255, 256, -4095, 3000};
    for (float x : integers) {
        EXPECT_EQ(Perlin::Noise(x), 0.0f) << x;
        EXPECT_EQ(Perlin::Noise(x, -x + 3), 0.0f) << x;
        EXPECT_EQ(Perlin::Noise(x, 5, x * 2), 0.0f) << x;
    }
    // Dyadic fractions keep x + 256 + 4096 exact, so the periods are exact too.
    const float points[] = {0.375f, 1.8125f, -3.25f, 100.625f, -1000.5f};
    bool anyNonZero = false;
    for (float x : points) {
        const float y = 0.5f - x * 0.5f, z = 2.0f + x;
        const float n1 = Perlin::Noise(x), n2 = Perlin::Noise(x, y), n3 = Perlin::Noise(x, y, z);
        anyNonZero = anyNonZero || n1 != 0.0f || n2 != 0.0f || n3 != 0.0f;
        EXPECT_EQ(Perlin::Noise(x + 256), n1) << x;
        EXPECT_EQ(Perlin::Noise(x + 256, y), n2) << x;
        EXPECT_EQ(Perlin::Noise(x, y - 512), n2) << x;
        EXPECT_EQ(Perlin::Noise(x + 256, y, z), n3) << x;
        EXPECT_EQ(Perlin::Noise(x, y + 256, z), n3) << x;
        EXPECT_EQ(Perlin::Noise(x, y, z - 256), n3) << x;
    }
    EXPECT_TRUE(anyNonZero);
}

// Near a lattice point the noise rises along that point's gradient, which
// shows the permutation lookups run in the right order.
TEST_F(PerlinTest, SlopeAtLatticePointIsItsGradient) {
    const float e = 1.0f / 1024;
    const int xs[] = {0, 3, -20, 250};
    for (int x : xs) {
        const int y = x / 2 + 1, z = 5 - x;
        const float g1 = Perlin::GetGradient1(Perlin::GetPermutation(Cell(x)));
        EXPECT_NEAR(Perlin::Noise(x + e), e * g1, 1e-5f) << x;

        const int corner2 = Perlin::GetPermutation(Perlin::GetPermutation(Cell(x)) + Cell(y));
        const Vector2 g2 = Perlin::GetGradient2(corner2);
        EXPECT_NEAR(Perlin::Noise(x + e, float(y)), e * g2.x, 1e-5f) << x;
        EXPECT_NEAR(Perlin::Noise(float(x), y + e), e * g2.y, 1e-5f) << x;

        const Vector3 g3 = Perlin::GetGradient3(corner2 + Cell(z));
        EXPECT_NEAR(Perlin::Noise(x + e, float(y), float(z)), e * g3.x, 1e-5f) << x;
        EXPECT_NEAR(Perlin::Noise(float(x), y + e, float(z)), e * g3.y, 1e-5f) << x;
        EXPECT_NEAR(Perlin::Noise(float(x), float(y), z + e), e * g3.z, 1e-5f) << x;
    }
}

TEST_F(PerlinTest, TurbulenceSumsOctavesDownToOne) {
    const float x = 0.3f, y = 1.7f, z = -2.2f;
    EXPECT_EQ(Perlin::Turbulence(x, 1.0f), Perlin::Noise(x));
    EXPECT_EQ(Perlin::Turbulence(x, y, 1.0f), Perlin::Noise(x, y));
    EXPECT_EQ(Perlin::Turbulence(x, y, z, 1.0f), Perlin::Noise(x, y, z));

    float sum = 0.0f;
    for (float f = 8.0f; f >= 1.0f; f *= 0.5f) sum += Perlin::Noise(f * x, f * y, f * z) / f;
    EXPECT_EQ(Perlin::Turbulence(x, y, z, 8.0f), sum);
    // Below 1 the one octave is still taken, with its sign.
    EXPECT_EQ(Perlin::Turbulence(x, 0.5f), Perlin::Noise(0.5f * x) / 0.5f);
    // An endless frequency would never halve below 1.
    EXPECT_EQ(Perlin::Turbulence(x, INFINITY), 0.0f);
    EXPECT_EQ(Perlin::Turbulence(x, y, NAN), 0.0f);
}

TEST_F(PerlinTest, FarCoordinatesStayInsideTheTables) {
    // At or below -4096 the lattice truncates towards zero and the fractions turn negative.
    const float values[] = {-4096.0f, -4096.5f, -5000.25f, -1e6f, 1e9f, -3e9f, 1e30f, INFINITY, -INFINITY};
    for (float v : values) {
        EXPECT_TRUE(std::isfinite(Perlin::Noise(v))) << v;
        EXPECT_TRUE(std::isfinite(Perlin::Noise(v, 0.5f))) << v;
        EXPECT_TRUE(std::isfinite(Perlin::Noise(0.5f, 0.25f, v))) << v;
    }
    EXPECT_TRUE(std::isnan(Perlin::Noise(NAN)));
}

TEST(Perlin, LerpWeighsBothEnds) {
    EXPECT_EQ(perlin_lerp(2.0f, 6.0f, 0.25f), 3.0f);
    EXPECT_EQ(perlin_lerp(Vector2(0, 4), Vector2(8, 0), 0.5f), Vector2(4, 2));
    EXPECT_EQ(perlin_lerp(Vector3(1, 2, 3), Vector3(3, 2, 1), 1.0f), Vector3(3, 2, 1));
}
