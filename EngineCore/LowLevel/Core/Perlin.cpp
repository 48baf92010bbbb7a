#include "EngineCore/LowLevel/Core/Perlin.h"

#include <cmath>
#include <cstdlib>

#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {

const int B = Perlin::kTableSize;
const int kEntryCount = 2 * B + 2;
// The lattice is masked with 255, not B − 1: the noise repeats every 256 units.
const int kLatticeMask = 255;
// Added to every coordinate so that ordinary negative coordinates truncate like positive ones.
const float kLatticeOffset = 4096.0f;

int p[kEntryCount];
float g1[kEntryCount];
float g2[kEntryCount][2];
float g3[kEntryCount][3];

float Draw() { return static_cast<float>((std::rand() % 8192) - 4096) / 4096.0f; }


float Fade(float r) { return r * r * (3.0f - 2.0f * r); }

float Lerp(float w, float a, float b) { return (1.0f - w) * a + w * b; }

// The two lattice cells around one coordinate and the offsets from them.
struct Lattice {
    int b0, b1;
    float r0, r1;
};

Lattice Setup(float x) {
    const float t = x + kLatticeOffset;
    Lattice lattice;
    int k = 0;
    if (std::fabs(t) < 2147483648.0f) {
        k = static_cast<int>(t);
        lattice.r0 = t - static_cast<float>(k);
    } else {
        // Beyond the integer range every float is a multiple of 256, so the
        // cell is 0 and the offset 0 (a NaN stays NaN); the table index stays
        // in range either way.
        lattice.r0 = (t == t) ? 0.0f : t;
    }
    lattice.b0 = k & kLatticeMask;
    lattice.b1 = (lattice.b0 + 1) & kLatticeMask;
    lattice.r1 = lattice.r0 - 1.0f;
    return lattice;
}

float Dot2(int q, float rx, float ry) { return rx * g2[q][0] + ry * g2[q][1]; }

float Dot3(int q, float rx, float ry, float rz) { return rx * g3[q][0] + ry * g3[q][1] + rz * g3[q][2]; }

// The permuted indices of the four lattice corners around (x, y), shared by
// the two- and three-dimensional noise.
struct Corners {
    int b00, b10, b01, b11;
};

Corners CornersOf(const Lattice& lx, const Lattice& ly) {
    const int i = p[lx.b0];
    const int j = p[lx.b1];
    return Corners{p[i + ly.b0], p[j + ly.b0], p[i + ly.b1], p[j + ly.b1]};
}

// One octave's share. A zero frequency samples the noise at the lattice point
// 0, where it is 0, and would divide that by 0: its share is 0, which is also
// what every frequency small enough to leave the coordinate on that point gives.
float Octave(float noise, float f) { return (f != 0.0f) ? noise / f : 0.0f; }

}  // namespace

bool Perlin::Init() {
    std::srand(0);
    for (int i = 0; i < B; ++i) {
        p[i] = i;
        g1[i] = Draw();

        g2[i][0] = Draw();
        g2[i][1] = Draw();
        const float squared2 = g2[i][0] * g2[i][0] + g2[i][1] * g2[i][1] + 1e-10f;
        if (squared2 > 1e-10f) {
            const float length = Math::Sqrt(squared2);
            g2[i][0] /= length;
            g2[i][1] /= length;
        } else {
            g2[i][0] = g2[i][1] = 0.0f;
        }

        g3[i][0] = Draw();
        g3[i][1] = Draw();
        g3[i][2] = Draw();
        const float squared3 = g3[i][0] * g3[i][0] + g3[i][1] * g3[i][1] + g3[i][2] * g3[i][2];
        if (squared3 > 1e-10f) {
            const float length = Math::Sqrt(squared3);
            g3[i][0] /= length;
            g3[i][1] /= length;
            g3[i][2] /= length;
        } else {
            g3[i][0] = g3[i][1] = g3[i][2] = 0.0f;
        }
    }
    for (int i = 0; i < B; ++i) {
        const int j = std::rand() % B;
        const int swap = p[i];
        p[i] = p[j];
        p[j] = swap;
    }
    // The copies let lookups such as p[p[i] + j] run past B without a mask.
    for (int i = 0; i < B + 2; ++i) {
        p[B + i] = p[i];
        g1[B + i] = g1[i];
        g2[B + i][0] = g2[i][0];
        g2[B + i][1] = g2[i][1];
        g3[B + i][0] = g3[i][0];
        g3[B + i][1] = g3[i][1];
        g3[B + i][2] = g3[i][2];
    }
    return true;
}

float Perlin::Noise(float x) {
    const Lattice lx = Setup(x);
    const float u = lx.r0 * g1[p[lx.b0]];
    const float v = lx.r1 * g1[p[lx.b1]];
    return Lerp(Fade(lx.r0), u, v);
}

float Perlin::Noise(float x, float y) {
    const Lattice lx = Setup(x);
    const Lattice ly = Setup(y);
    const Corners c = CornersOf(lx, ly);
    const float sx = Fade(lx.r0);
    const float sy = Fade(ly.r0);
    const float a = Lerp(sx, Dot2(c.b00, lx.r0, ly.r0), Dot2(c.b10, lx.r1, ly.r0));
    const float b = Lerp(sx, Dot2(c.b01, lx.r0, ly.r1), Dot2(c.b11, lx.r1, ly.r1));
    return Lerp(sy, a, b);
}

float Perlin::Noise(float x, float y, float z) {
    const Lattice lx = Setup(x);
    const Lattice ly = Setup(y);
    const Lattice lz = Setup(z);
    const Corners c = CornersOf(lx, ly);
    const int b00 = c.b00, b10 = c.b10, b01 = c.b01, b11 = c.b11;
    const float sx = Fade(lx.r0);
    const float sy = Fade(ly.r0);
    const float sz = Fade(lz.r0);

    float a = Lerp(sx, Dot3(b00 + lz.b0, lx.r0, ly.r0, lz.r0), Dot3(b10 + lz.b0, lx.r1, ly.r0, lz.r0));
    float b = Lerp(sx, Dot3(b01 + lz.b0, lx.r0, ly.r1, lz.r0), Dot3(b11 + lz.b0, lx.r1, ly.r1, lz.r0));
    const float lower = Lerp(sy, a, b);

    a = Lerp(sx, Dot3(b00 + lz.b1, lx.r0, ly.r0, lz.r1), Dot3(b10 + lz.b1, lx.r1, ly.r0, lz.r1));
    b = Lerp(sx, Dot3(b01 + lz.b1, lx.r0, ly.r1, lz.r1), Dot3(b11 + lz.b1, lx.r1, ly.r1, lz.r1));
    const float upper = Lerp(sy, a, b);

    return Lerp(sz, lower, upper);
}

// An infinite or NaN frequency would never fall below 1; a finite one halves
// to below 1 within 256 octaves.
float Perlin::Turbulence(float x, float frequency) {
    if (!std::isfinite(frequency)) return 0.0f;
    float sum = 0.0f;
    float f = frequency;
    do {
        sum += Octave(Noise(f * x), f);
        f *= 0.5f;
    } while (f >= 1.0f);
    return sum;
}

float Perlin::Turbulence(float x, float y, float frequency) {
    if (!std::isfinite(frequency)) return 0.0f;
    float sum = 0.0f;
    float f = frequency;
    do {
        sum += Octave(Noise(f * x, f * y), f);
        f *= 0.5f;
    } while (f >= 1.0f);
    return sum;
}

float Perlin::Turbulence(float x, float y, float z, float frequency) {
    if (!std::isfinite(frequency)) return 0.0f;
    float sum = 0.0f;
    float f = frequency;
    do {
        sum += Octave(Noise(f * x, f * y, f * z), f);
        f *= 0.5f;
    } while (f >= 1.0f);
    return sum;
}

int Perlin::GetPermutation(int i) { return (i >= 0 && i < kEntryCount) ? p[i] : -1; }

float Perlin::GetGradient1(int i) { return (i >= 0 && i < kEntryCount) ? g1[i] : 0.0f; }

Vector2 Perlin::GetGradient2(int i) {
    return (i >= 0 && i < kEntryCount) ? Vector2(g2[i][0], g2[i][1]) : Vector2();
}

Vector3 Perlin::GetGradient3(int i) {
    return (i >= 0 && i < kEntryCount) ? Vector3(g3[i][0], g3[i][1], g3[i][2]) : Vector3();
}

float perlin_lerp(float a, float b, float w) { return (1.0f - w) * a + w * b; }

Vector2 perlin_lerp(const Vector2& a, const Vector2& b, float w) {
    return Vector2(perlin_lerp(a.x, b.x, w), perlin_lerp(a.y, b.y, w));
}

Vector3 perlin_lerp(const Vector3& a, const Vector3& b, float w) {
    return Vector3(perlin_lerp(a.x, b.x, w), perlin_lerp(a.y, b.y, w), perlin_lerp(a.z, b.z, w));
}

}  // namespace EngineCore
}  // namespace Veltane
