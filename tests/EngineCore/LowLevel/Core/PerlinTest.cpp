/*
 * Checks the engine's gradient noise in two ways: through properties that follow from its
 * definition, such as zeros at lattice points, a period of 256 and slopes equal to the stored
 * gradients, and against a second implementation in double precision. The fixture builds the
 * engine's tables once, and its tests then read them through static calls. ReferenceNoise fills
 * its own tables from the same seed, so the comparison holds only while both sides consume random
 * numbers in the same order.
 */
#include "EngineCore/LowLevel/Core/Perlin.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;

namespace {
class PerlinTest : public ::testing::Test {
protected:
    // GoogleTest runs this once before the suite's first test, so the tests share one set of
    // tables, and a test that calls Init again must leave them unchanged.
    static void SetUpTestSuite() { ASSERT_TRUE(Perlin::Init()); }
};

// Adding 4096, a multiple of 256, leaves the cell unchanged and makes the small negative
// coordinates used here positive: -20 becomes 4076, and 4076 & 255 is 236.
int Cell(int n) { return (n + 4096) & 255; }

// The noise written out plainly from its definition, tables included, in
// double precision: the permutation and gradients drawn from srand(0), the
// lattice, the fade r²(3 − 2r) and the corners in their order.
class ReferenceNoise {
public:
    ReferenceNoise() : p(kEntries), g1(kEntries), g2(kEntries * 2), g3(kEntries * 3) {
        std::srand(0);
        // Each entry takes six draws in a fixed order: one for g1, two for g2, three for g3.
        // Reordering or skipping one shifts the rest of the rand() sequence, and the tables no
        // longer match the engine's.
        for (int i = 0; i < kSize; ++i) {
            p[i] = i;
            g1[i] = Draw();
            double x = Draw(), y = Draw();
            // The small term keeps the divisor above zero: if both draws are 0, the gradient
            // becomes 0 / 1e-5 = 0 instead of NaN.
            const double length2 = std::sqrt(x * x + y * y + 1e-10);
            g2[2 * i] = x / length2;
            g2[2 * i + 1] = y / length2;
            x = Draw(), y = Draw();
            const double z = Draw(), length3 = std::sqrt(x * x + y * y + z * z);
            g3[3 * i] = length3 > 0 ? x / length3 : 0;
            g3[3 * i + 1] = length3 > 0 ? y / length3 : 0;
            g3[3 * i + 2] = length3 > 0 ? z / length3 : 0;
        }
        // Swaps keep p a permutation whatever rand() returns. They must follow the gradient loop,
        // because they use the next numbers of the same sequence.
        for (int i = 0; i < kSize; ++i) std::swap(p[i], p[std::rand() % kSize]);
        // The copies let a permutation value plus a cell number index the tables without wrapping:
        // at most 4095 + 255 = 4350. Ascending order matters for the last two entries, which copy
        // p[4096] and p[4097], themselves filled at the start of this loop.
        for (int i = 0; i < kSize + 2; ++i) {
            p[kSize + i] = p[i];
            g1[kSize + i] = g1[i];
            for (int k = 0; k < 2; ++k) g2[2 * (kSize + i) + k] = g2[2 * i + k];
            for (int k = 0; k < 3; ++k) g3[3 * (kSize + i) + k] = g3[3 * i + k];
        }
    }

    double Noise(float x) const {
        const Cells c(x);
        return Lerp(Fade(c.r0), c.r0 * g1[p[c.b0]], c.r1 * g1[p[c.b1]]);
    }

    double Noise(float x, float y) const {
        const Cells cx(x), cy(y);
        const int i = p[cx.b0], j = p[cx.b1];
        // The x cell is hashed first and the y cell added before the second lookup; swapping the
        // axes would pick other gradients.
        const int b00 = p[i + cy.b0], b10 = p[j + cy.b0], b01 = p[i + cy.b1], b11 = p[j + cy.b1];
        const double sx = Fade(cx.r0);
        const double a = Lerp(sx, G2(b00, cx.r0, cy.r0), G2(b10, cx.r1, cy.r0));
        const double b = Lerp(sx, G2(b01, cx.r0, cy.r1), G2(b11, cx.r1, cy.r1));
        return Lerp(Fade(cy.r0), a, b);
    }

    double Noise(float x, float y, float z) const {
        const Cells cx(x), cy(y), cz(z);
        const int i = p[cx.b0], j = p[cx.b1];
        const int b00 = p[i + cy.b0], b10 = p[j + cy.b0], b01 = p[i + cy.b1], b11 = p[j + cy.b1];
        const double sx = Fade(cx.r0), sy = Fade(cy.r0);
        double layer[2];
        for (int k = 0; k < 2; ++k) {
            // The z cell is added to the hashed corner without a further permutation lookup, so
            // neighbouring layers use adjacent g3 entries.
            const int bz = k ? cz.b1 : cz.b0;
            const double rz = k ? cz.r1 : cz.r0;
            const double a = Lerp(sx, G3(b00 + bz, cx.r0, cy.r0, rz), G3(b10 + bz, cx.r1, cy.r0, rz));
            const double b = Lerp(sx, G3(b01 + bz, cx.r0, cy.r1, rz), G3(b11 + bz, cx.r1, cy.r1, rz));
            layer[k] = Lerp(sy, a, b);
        }
        return Lerp(Fade(cz.r0), layer[0], layer[1]);
    }

private:
    static const int kSize = 4096, kEntries = 2 * kSize + 2;

    // The lattice cells around one coordinate; t is formed in single precision as the engine does.
    struct Cells {
        explicit Cells(float x) {
            // Floats between 4096 and 8192 are 1/2048 apart, so this sum can move x by up to about
            // 0.00024. Forming it in double would put the reference further from the engine than
            // the 1e-5 tolerance allows. For x = -3.25, t is 4092.75, giving b0 = 252, b1 = 253,
            // r0 = 0.75 and r1 = -0.25.
            const float t = x + 4096.0f;
            const int k = int(t);
            b0 = k & 255;
            b1 = (b0 + 1) & 255;
            r0 = double(t) - k;
            r1 = r0 - 1;
        }
        int b0, b1;
        double r0, r1;
    };

    static double Draw() { return double((std::rand() % 8192) - 4096) / 4096; }
    // Runs from 0 to 1 with zero slope at both ends, so cells join smoothly; 0.25 gives 0.0625 *
    // 2.5 = 0.15625.
    static double Fade(double r) { return r * r * (3 - 2 * r); }
    static double Lerp(double w, double a, double b) { return (1 - w) * a + w * b; }
    double G2(int q, double rx, double ry) const { return rx * g2[2 * q] + ry * g2[2 * q + 1]; }
    double G3(int q, double rx, double ry, double rz) const {
        return rx * g3[3 * q] + ry * g3[3 * q + 1] + rz * g3[3 * q + 2];
    }

    std::vector<int> p;
    std::vector<double> g1, g2, g3;
};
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
    // With every value in range, a count of exactly one per value proves a permutation.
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
    // A vector drawn as all zeros cannot be normalised and stays zero, so a few are tolerated.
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
    // Noise that returned zero everywhere would pass the period checks below; this flag rules that
    // out.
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
    // The fade at 1/1024 is about 3e², or 2.9e-6, so the neighbouring corner's share stays below
    // the 1e-5 tolerance and the near corner's gradient dominates.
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
    // Takes f = 8, 4, 2, 1. Exact equality needs the same order of additions as the engine, since
    // float sums depend on it.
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
    // From -3e9 on, the values do not fit an int, and converting such a float directly is
    // undefined in C++. The result must still be finite, even for infinities.
    for (float v : values) {
        EXPECT_TRUE(std::isfinite(Perlin::Noise(v))) << v;
        EXPECT_TRUE(std::isfinite(Perlin::Noise(v, 0.5f))) << v;
        EXPECT_TRUE(std::isfinite(Perlin::Noise(0.5f, 0.25f, v))) << v;
    }
    EXPECT_TRUE(std::isnan(Perlin::Noise(NAN)));
}

TEST(Perlin, LerpWeighsBothEnds) {
    // The weight comes last here, unlike in ReferenceNoise::Lerp: 2 + 0.25 * (6 - 2) = 3.
    EXPECT_EQ(perlin_lerp(2.0f, 6.0f, 0.25f), 3.0f);
    EXPECT_EQ(perlin_lerp(Vector2(0, 4), Vector2(8, 0), 0.5f), Vector2(4, 2));
    EXPECT_EQ(perlin_lerp(Vector3(1, 2, 3), Vector3(3, 2, 1), 1.0f), Vector3(3, 2, 1));
}

TEST_F(PerlinTest, MatchesTheDefinitionWrittenPlainly) {
    const ReferenceNoise reference;
    std::mt19937 random(4096);
    // The range covers more than one period on each side of zero, yet stays above -4096, where
    // truncation still equals rounding down.
    std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
    for (int i = 0; i < 300; ++i) {
        const float x = coordinate(random), y = coordinate(random), z = coordinate(random);
        ASSERT_NEAR(Perlin::Noise(x), reference.Noise(x), 1e-5) << x;
        ASSERT_NEAR(Perlin::Noise(x, y), reference.Noise(x, y), 1e-5) << x << ", " << y;
        ASSERT_NEAR(Perlin::Noise(x, y, z), reference.Noise(x, y, z), 1e-5) << x << ", " << y << ", " << z;
    }
}
