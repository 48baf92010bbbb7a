#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// Gradient noise in one, two and three dimensions, and a turbulence sum over
// octaves of it, on tables built once by Init from the C library's generator
// (so the same C library always gives the same noise). The lattice repeats
// every 256 units on each axis.
class Perlin {
public:
    // Number of permutation and gradient entries; each table holds twice as many plus two.
    static const int kTableSize = 4096;

    // Builds the permutation and gradient tables after srand(0); always true.
    static bool Init();

    // Returns the noise at x (0 at integer coordinates).
    static float Noise(float x);
    // Returns the noise at (x, y).
    static float Noise(float x, float y);
    // Returns the noise at (x, y, z).
    static float Noise(float x, float y, float z);

    // Returns the sum of Noise(f·x)/f over f, f/2, f/4 … while f ≥ 1 (at least one octave); 0 for a frequency that
    // is 0 or not finite.
    static float Turbulence(float x, float frequency);
    // Returns the two-dimensional turbulence sum.
    static float Turbulence(float x, float y, float frequency);
    // Returns the three-dimensional turbulence sum.
    static float Turbulence(float x, float y, float z, float frequency);

    // Returns permutation entry i (0 … 2·kTableSize + 1), or -1 outside the table.
    static int GetPermutation(int i);
    // Returns one-dimensional gradient i, or 0 outside the table.
    static float GetGradient1(int i);
    // Returns two-dimensional gradient i, or (0, 0) outside the table.
    static Vector2 GetGradient2(int i);
    // Returns three-dimensional gradient i, or (0, 0, 0) outside the table.
    static Vector3 GetGradient3(int i);
};

// Returns (1 − w)·a + w·b.
float perlin_lerp(float a, float b, float w);
// Returns (1 − w)·a + w·b per component.
Vector2 perlin_lerp(const Vector2& a, const Vector2& b, float w);
// Returns (1 − w)·a + w·b per component.
Vector3 perlin_lerp(const Vector3& a, const Vector3& b, float w);

}  // namespace EngineCore
}  // namespace Veltane
