#include "EngineCore/LowLevel/Core/Wave.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Veltane::EngineCore;

namespace {

Wave MakeWave(u8 type, float base, float amplitude, float phase, float frequency) {
    Wave wave;
    wave.iType = type;
    wave.fBase = base;
    wave.fAmplitude = amplitude;
    wave.fPhase = phase;
    wave.fFrequency = frequency;
    return wave;
}

}  // namespace

// Each shape at the phase positions 0, 0.125, 0.25, 0.5, 0.75 and -0.25.
TEST(Wave, ShapesAtQuarterPositions) {
    const float positions[] = {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, -0.25f};
    struct Case {
        u8 iType;
        float aShape[6];
    };
    const Case cases[] = {
        {Wave::kWaveTypeConstant, {1, 1, 1, 1, 1, 1}},
        {Wave::kWaveTypeSinus, {0, 0.70710677f, 1, 0, -1, -1}},
        {Wave::kWaveTypeTriangle, {-1, -0.5f, 0, 1, 0, -2}},
        {Wave::kWaveTypeSquare, {1, 1, 1, -1, -1, 1}},
        {Wave::kWaveTypeSawtooth, {0, 0.125f, 0.25f, 0.5f, 0.75f, -0.25f}},
        {Wave::kWaveTypeSawtoothInv, {1, 0.875f, 0.75f, 0.5f, 0.25f, 1.25f}},
        {Wave::kWaveTypeSinusNoise, {0, 0.70710677f, 0, 0, 0, 0}},
        {7, {0, 0, 0, 0, 0, 0}},
        {255, {0, 0, 0, 0, 0, 0}},
    };
    const float base = 10.0f, amplitude = 2.0f;
    for (const Case& c : cases) {
        for (int i = 0; i < 6; ++i) {
            const float p = positions[i];
            SCOPED_TRACE(testing::Message() << "type " << int(c.iType) << " p " << p);
            const float expected = base + amplitude * c.aShape[i];
            // Frozen at the phase (whole periods drop out), and run by time.
            const float wholePeriods = p < 0 ? -2.0f : 2.0f;
            EXPECT_NEAR(MakeWave(c.iType, base, amplitude, p + wholePeriods, 0).Evaluate(123.0f), expected, 2e-5f);
            EXPECT_NEAR(MakeWave(c.iType, base, amplitude, 0, 2).Evaluate((p + 1.5f * wholePeriods) * 0.5f), expected,
                        2e-5f);
        }
    }
}

TEST(Wave, ConstantAndEdgesOfTheSquare) {
    const Wave constant = MakeWave(Wave::kWaveTypeConstant, 3, 4, 0.3f, 5);
    for (float t : {-7.5f, 0.0f, 0.1f, 1e6f}) EXPECT_EQ(constant.Evaluate(t), 7.0f);
    // Just below one half the square is still high; a hair below a whole period it is low.
    EXPECT_EQ(MakeWave(Wave::kWaveTypeSquare, 0, 1, 0.49999997f, 0).Evaluate(0), 1.0f);
    EXPECT_EQ(MakeWave(Wave::kWaveTypeSquare, 0, 1, 0.99999994f, 0).Evaluate(0), -1.0f);
    // A default wave is flat at zero.
    EXPECT_EQ(Wave().Evaluate(12.0f), 0.0f);
}

// The noise shape where none of its three factors is 0 or ±1, so that each
// factor's own frequency shows; the expected values are the product taken in
// double precision.
TEST(Wave, SinusNoiseBetweenItsZeros) {
    const double kTwoPi = 6.283185307179586;
    const float positions[] = {0.03f, 0.1375f, 0.29f, 0.41f, 0.6625f, 0.97f, -0.21f};
    for (float p : positions) {
        const double expected = std::sin(kTwoPi * p) * std::sin(2 * kTwoPi * p) * std::sin(10 * kTwoPi * p);
        ASSERT_GT(std::fabs(expected), 0.05) << p;  // well away from a zero
        const Wave wave = MakeWave(Wave::kWaveTypeSinusNoise, 1.0f, 3.0f, p, 0.0f);
        EXPECT_NEAR(wave.Evaluate(0.0f), 1.0 + 3.0 * expected, 2e-5) << "p " << p;
    }
}
