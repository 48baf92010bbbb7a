/*
 * Turns a time into a wave value. Evaluate folds the time into a position within one period, Shape
 * maps that position through the selected form, and the result is scaled and offset.
 */
#include "EngineCore/LowLevel/Core/Wave.h"

#include <cmath>

#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {
const float kFourPi = 12.566371f;
const float kTwentyPi = 62.831856f;


// p lies in (-1, 1): fmod keeps the sign of a negative phase position.
float Shape(u8 type, float p) {
    switch (type) {
        case Wave::kWaveTypeConstant: return 1.0f;
        case Wave::kWaveTypeSinus: return Math::Sin(p * Math::kTwoPi);
        // Climbs from -1 at p = 0 to 1 at p = 0.5, then falls back: p = 0.75 gives 3 - 3 = 0.
        case Wave::kWaveTypeTriangle: return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
        case Wave::kWaveTypeSquare: return p - 0.5f < 0.0f ? 1.0f : -1.0f;
        case Wave::kWaveTypeSawtooth: return p;
        case Wave::kWaveTypeSawtoothInv: return 1.0f - p;
        case Wave::kWaveTypeSinusNoise: return Math::Sin(p * Math::kTwoPi) * Math::Sin(p * kFourPi) * Math::Sin(p * kTwentyPi);
        default: return 0.0f;
    }
}
}  // namespace

float Wave::Evaluate(float t) const {
    const float u = std::fmaf(t, fFrequency, fPhase);
    const float p = Math::Fmod(u, 1.0f);
    return std::fmaf(Shape(iType, p), fAmplitude, fBase);
}

}  // namespace EngineCore
}  // namespace Veltane
