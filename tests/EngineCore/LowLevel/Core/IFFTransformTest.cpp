/*
 * Checks an inverse Fourier transform of a square grid of complex numbers against a slow direct
 * sum, then checks its refusals and its mapping of the result into 0..1. The calls depend on
 * order: Initialize sets the size, SetSource hands over the grid, Execute fills the field that
 * GetValue and GetData read, and Normalize rewrites that field in place. The largest magnitude
 * found by earlier Normalize calls is carried over to later ones.
 */
#include "EngineCore/LowLevel/Core/IFFTransform.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Veltane::EngineCore;

namespace {

// Answers every request with null, so a test can make an allocation fail on demand.
void* FailingAlloc(size_t) { return nullptr; }

// −(−1)^(r+c) · Re Σ source[u·n + v] · e^(+2πi(u·r + v·c)/n), in double precision.
double Expected(const std::vector<Vector2>& source, int n, int r, int c) {
    double sum = 0.0;
    for (int u = 0; u < n; ++u) {
        for (int v = 0; v < n; ++v) {
            // The exponential repeats every n steps, so taking the product modulo n leaves the sum
            // unchanged and keeps the angle below one turn, where cosine and sine lose less
            // precision.
            const double angle = 2.0 * M_PI * double((u * r + v * c) % n) / n;
            const Vector2& s = source[u * n + v];
            sum += s.x * std::cos(angle) - s.y * std::sin(angle);
        }
    }
    return ((r + c) % 2 == 0) ? -sum : sum;
}

}  // namespace

TEST(IFFTransform, MatchesTheInverseFormula) {
    for (int n : {1, 2, 4, 8, 32}) {
        SCOPED_TRACE(n);
        std::vector<Vector2> source(n * n);
        u32 state = 777;
        for (Vector2& s : source) {
            // Unsigned wraparound makes the sequence repeatable. The top 12 bits, modulo 200 and
            // less 100, give -100..99, so components run from -10.0 to 9.9.
            state = state * 1664525u + 1013904223u;
            s.x = float(int(state >> 20) % 200 - 100) / 10.0f;
            state = state * 1664525u + 1013904223u;
            s.y = float(int(state >> 20) % 200 - 100) / 10.0f;
        }
        IFFTransform transform;
        ASSERT_TRUE(transform.Initialize(n));
        ASSERT_TRUE(transform.SetSource(source.data()));
        ASSERT_TRUE(transform.Execute());
        EXPECT_EQ(transform.GetFFTResolution(), n);
        // The allowed error grows with the n * n terms summed, each component at most 10 in size:
        // 0.0001 for n = 1, about 0.1 for n = 32.
        const double tolerance = 1e-5 * 10.0 * n * n;
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                EXPECT_NEAR(transform.GetValue(r, c), Expected(source, n, r, c), tolerance) << r << "," << c;
                EXPECT_EQ(transform.GetData()[r * n + c], transform.GetValue(r, c));
            }
        }
    }
}

TEST(IFFTransform, SingleCellsGiveTheCheckerboard) {
    IFFTransform single;
    // With one cell the angle is 0, so the imaginary 9 drops out and the even cell 0,0 negates the
    // real part.
    Vector2 one(2.5f, 9.0f);
    ASSERT_TRUE(single.Initialize(1));
    ASSERT_TRUE(single.SetSource(&one));
    ASSERT_TRUE(single.Execute());
    EXPECT_EQ(single.GetValue(0, 0), -2.5f);

    const int n = 8;
    std::vector<Vector2> source(n * n);
    source[0] = Vector2(1, 0);
    IFFTransform transform;
    ASSERT_TRUE(transform.Initialize(n));
    ASSERT_TRUE(transform.SetSource(source.data()));
    ASSERT_TRUE(transform.Execute());
    for (int r = 0; r < n; ++r) {
        // A lone 1 at index 0 adds the same 1 to every output cell, which leaves just the
        // alternating sign: -1 where r + c is even.
        for (int c = 0; c < n; ++c) EXPECT_EQ(transform.GetValue(r, c), (r + c) % 2 ? 1.0f : -1.0f) << r << "," << c;
    }
}

TEST(IFFTransform, InitializeRefusesAndKeepsItsState) {
    IFFTransform transform;
    EXPECT_EQ(transform.GetFFTResolution(), -1);
    EXPECT_FALSE(transform.Execute());
    EXPECT_FALSE(transform.Normalize(1.0f));
    // The list covers zero, negatives, sizes that are not powers of two and powers of two that are
    // too large. Squaring 0x40000000 would wrap to 0 in 32 bits.
    for (int n : {0, -4, 3, 6, 100, 2 * IFFTransform::kMaxResolution, 0x40000000}) {
        EXPECT_FALSE(transform.Initialize(n)) << n;
        EXPECT_EQ(transform.GetFFTResolution(), -1) << n;
        EXPECT_EQ(transform.GetData(), nullptr) << n;
    }
    ASSERT_TRUE(transform.Initialize(4));
    float* data = transform.GetData();
    // A failed allocation leaves the working transform as it was.
    Memory::HeapAllocFunction previous = Memory::SetHeapFunctions(&FailingAlloc, nullptr);
    // EXPECT rather than ASSERT: a failed ASSERT would return at once and leave the failing
    // allocator installed for later tests.
    EXPECT_FALSE(transform.Initialize(8));
    Memory::SetHeapFunctions(previous, nullptr);
    EXPECT_EQ(transform.GetFFTResolution(), 4);
    EXPECT_EQ(transform.GetData(), data);

    // Execute needs a source; a null one is refused and the previous kept.
    EXPECT_FALSE(transform.Execute());
    EXPECT_FALSE(transform.SetSource(nullptr));
    std::vector<Vector2> source(16, Vector2(0, 0));
    ASSERT_TRUE(transform.SetSource(source.data()));
    EXPECT_FALSE(transform.SetSource(nullptr));
    EXPECT_TRUE(transform.Execute());
    // Row -1 and column 4 lie outside the 4 x 4 field, and such reads give 0.
    EXPECT_EQ(transform.GetValue(-1, 0), 0.0f);
    EXPECT_EQ(transform.GetValue(0, 4), 0.0f);

    // The same size keeps the grid; another size forgets it rather than read
    // past the end of a grid made for 4 x 4.
    ASSERT_TRUE(transform.Initialize(4));
    EXPECT_TRUE(transform.Execute());
    ASSERT_TRUE(transform.Initialize(8));
    EXPECT_FALSE(transform.Execute());
}

TEST(IFFTransform, NormalizeMapsIntoUnitRange) {
    IFFTransform transform;
    EXPECT_EQ(transform.GetMaximalValue(), -1.0f);
    ASSERT_TRUE(transform.Initialize(2));
    // A fresh field is all zero: scale 0 gives one half everywhere and a maximal value of 0.
    ASSERT_TRUE(transform.Normalize(0.0f));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(transform.GetData()[i], 0.5f);
    EXPECT_EQ(transform.GetMaximalValue(), 0.0f);

    struct Case {
        float fValue, fExpected;
    };
    const Case cases[] = {{-4.0f, 0.0f}, {0.0f, 0.5f}, {4.0f, 1.0f}, {-9.0f, 0.0f}, {2.0f, 0.75f}, {9.0f, 1.0f}};
    for (const Case& c : cases) {
        // Normalize overwrites the field, so the raw value must be written again for each case.
        transform.GetData()[0] = c.fValue;
        ASSERT_TRUE(transform.Normalize(4.0f));
        // The mapping is value / (2 * scale) + 0.5, clamped to 0..1. With scale 4, 2 gives 2 / 8 +
        // 0.5 = 0.75, while 9 would give 1.625 and is cut to 1.
        EXPECT_FLOAT_EQ(transform.GetData()[0], c.fExpected) << c.fValue;
    }

    // Scale 0 uses the roughest field seen so far: a calmer one does not lower it.
    float* data = transform.GetData();
    data[0] = -6.0f; data[1] = 3.0f; data[2] = 0.0f; data[3] = 1.0f;
    ASSERT_TRUE(transform.Normalize(0.0f));
    // The magnitude counts, so -6 sets the maximum. The 9 normalized earlier with an explicit
    // scale of 4 did not enter it.
    EXPECT_EQ(transform.GetMaximalValue(), 6.0f);
    EXPECT_NEAR(data[0], 0.0f, 1e-6f);
    EXPECT_NEAR(data[1], 0.75f, 1e-6f);
    data[0] = 2.0f; data[1] = -1.0f; data[2] = 0.0f; data[3] = 0.0f;
    ASSERT_TRUE(transform.Normalize(0.0f));
    EXPECT_EQ(transform.GetMaximalValue(), 6.0f);
    // Still scaled by 6: 2 / 12 + 0.5 = 8 / 12. A scale taken from this field alone would have
    // given 1.
    EXPECT_NEAR(data[0], 8.0f / 12.0f, 1e-6f);
}
