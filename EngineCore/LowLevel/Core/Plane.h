#pragma once

#include <cmath>

#include "EngineCore/LowLevel/Core/Math.h"

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// The plane a·x + b·y + c·z + d = 0; its positive side is "inside" for
// frustums, clipping and box faces. Used as the row vector (a, b, c, d)
// against homogeneous points (x, y, z, 1).
class Plane {
public:
    // Builds (0, 0, 0, 0).
    constexpr Plane() : a(0.0f), b(0.0f), c(0.0f), d(0.0f) {}
    // Builds (a, b, c, d).
    constexpr Plane(float fA, float fB, float fC, float fD) : a(fA), b(fB), c(fC), d(fD) {}
    // Builds the plane of normal n (not normalised) at offset d.
    constexpr Plane(const Vector3& n, float fD) : a(n.x), b(n.y), c(n.z), d(fD) {}

    // Returns (a, b, c), the normal as stored.
    Vector3 GetNormal() const { return Vector3(a, b, c); }
    // Returns a·x + b·y + c·z + d: positive on the inside.
    float GetDistance(const Vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
    // Returns the plane scaled to a unit normal; a unit plane comes back exactly
    // as it is, and one whose normal is too short to scale becomes (0, 0, 0, 0).
    Plane GetNormalized() const {
        const float squared = a * a + b * b + c * c;
        if (std::fabs(squared - 1.0f) < 1e-6f) return *this;
        const float scale = squared > 1e-10f ? 1.0f / Math::Sqrt(squared) : 0.0f;
        return Plane(a * scale, b * scale, c * scale, d * scale);
    }
    // True when all four coefficients are exactly equal.
    bool operator==(const Plane& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
    // True when a coefficient differs.
    bool operator!=(const Plane& p) const { return !(*this == p); }

    float a;
    float b;
    float c;
    float d;
};

}  // namespace EngineCore
}  // namespace Veltane
