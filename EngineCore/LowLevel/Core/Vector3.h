#pragma once

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Space.h"

namespace Veltane {
namespace EngineCore {

// A plain three-float value (12 bytes: x, y, z), copied bit for bit; arrays of
// points are also passed around as packed float triples.
class Vector3 {
public:
    // Squared length at or below which a direction normalises to zero.
    static constexpr float kNormalizeEpsilon = 1e-10f;

    // Builds (0, 0, 0).
    constexpr Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    // Builds (x, y, z).
    constexpr Vector3(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ) {}

    // Returns the component-wise sum.
    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    // Returns the component-wise difference.
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    // Returns the vector negated.
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    // Returns the vector scaled by f.
    Vector3 operator*(float f) const { return Vector3(x * f, y * f, z * f); }
    // Returns the vector divided by f (three divisions).
    Vector3 operator/(float f) const { return Vector3(x / f, y / f, z / f); }
    // Adds v.
    Vector3& operator+=(const Vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    // Subtracts v.
    Vector3& operator-=(const Vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    // Scales by f.
    Vector3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    // Divides by f.
    Vector3& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }
    // True when all components are exactly equal.
    bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    // True when a component differs.
    bool operator!=(const Vector3& v) const { return !(*this == v); }
    // Returns component i (0 x, 1 y, 2 z); i must be below 3.
    float& operator[](int i) { return (&x)[i]; }
    // Returns component i (0 x, 1 y, 2 z); i must be below 3.
    const float& operator[](int i) const { return (&x)[i]; }

    // Returns the dot product.
    float Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Returns this × v (right-handed).
    Vector3 Cross(const Vector3& v) const {
        return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    // Returns the component-wise product.
    Vector3 Scale(const Vector3& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }
    // Returns the squared length.
    float GetSquaredLength() const { return x * x + y * y + z * z; }
    // Returns the length (square root taken in double precision).
    float GetLength() const { return Math::Sqrt(GetSquaredLength()); }
    // True when all three components are exactly 0.
    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    // Makes the vector unit length; a squared length of 1e-10 or less gives (0, 0, 0).
    Vector3& Normalize() {
        const float fSquared = GetSquaredLength();
        if (fSquared > kNormalizeEpsilon) {
            const float fInverse = 1.0f / Math::Sqrt(fSquared);
            x *= fInverse;
            y *= fInverse;
            z *= fInverse;
        } else {
            x = y = z = 0.0f;
        }
        return *this;
    }
    // Returns the unit vector in this direction, or (0, 0, 0) as Normalize does.
    Vector3 GetNormalized() const { Vector3 v(*this); return v.Normalize(); }

    float x;
    float y;
    float z;
};

// Returns v scaled by f.
inline Vector3 operator*(float f, const Vector3& v) { return v * f; }

}  // namespace EngineCore
}  // namespace Veltane
