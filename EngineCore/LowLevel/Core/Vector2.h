#pragma once

namespace Veltane {
namespace EngineCore {

// A plain two-float value (8 bytes: x, y), copied bit for bit.
class Vector2 {
public:
    // Builds (0, 0).
    constexpr Vector2() : x(0.0f), y(0.0f) {}
    // Builds (x, y).
    constexpr Vector2(float fX, float fY) : x(fX), y(fY) {}

    // Returns the component-wise sum.
    Vector2 operator+(const Vector2& v) const { return Vector2(x + v.x, y + v.y); }
    // Returns the component-wise difference.
    Vector2 operator-(const Vector2& v) const { return Vector2(x - v.x, y - v.y); }
    // Returns the vector negated.
    Vector2 operator-() const { return Vector2(-x, -y); }
    // Returns the vector scaled by f.
    Vector2 operator*(float f) const { return Vector2(x * f, y * f); }
    // Returns the vector divided by f.
    Vector2 operator/(float f) const { return Vector2(x / f, y / f); }
    // Adds v.
    Vector2& operator+=(const Vector2& v) { x += v.x; y += v.y; return *this; }
    // Subtracts v.
    Vector2& operator-=(const Vector2& v) { x -= v.x; y -= v.y; return *this; }
    // Scales by f.
    Vector2& operator*=(float f) { x *= f; y *= f; return *this; }
    // True when both components are exactly equal.
    bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
    // True when a component differs.
    bool operator!=(const Vector2& v) const { return !(*this == v); }

    // Returns the dot product.
    float Dot(const Vector2& v) const { return x * v.x + y * v.y; }
    // Returns the squared length.
    float GetSquaredLength() const { return x * x + y * y; }

    float x;
    float y;
};

}  // namespace EngineCore
}  // namespace Veltane
