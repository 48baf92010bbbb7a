#include "EngineCore/LowLevel/Core/Wave.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {
const float kTwoPi = 6.2831855f;
const float kFourPi = 12.566371f;
const float kTwentyPi = 62.831856f;

float Sine(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }

// p lies in (-1, 1): fmod keeps the sign of a negative phase position.
float Shape(u8 type, float p) {
    switch (type) {
        case Wave::kWaveTypeConstant: return 1.0f;
        case Wave::kWaveTypeSinus: return Sine(p * kTwoPi);
        case Wave::kWaveTypeTriangle: return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
        case Wave::kWaveTypeSquare: return p - 0.5f < 0.0f ? 1.0f : -1.0f;
        case Wave::kWaveTypeSawtooth: return p;
        case Wave::kWaveTypeSawtoothInv: return 1.0f - p;
        case Wave::kWaveTypeSinusNoise: return Sine(p * kTwoPi) * Sine(p * kFourPi) * Sine(p * kTwentyPi);
        default: return 0.0f;
    }
}
}  // namespace

float Wave::Evaluate(float t) const {
    const float u = std::fmaf(t, fFrequency, fPhase);
    const float p = static_cast<float>(std::fmod(static_cast<double>(u), 1.0));
    return std::fmaf(Shape(iType, p), fAmplitude, fBase);
}

}  // namespace EngineCore
}  // namespace Veltane
