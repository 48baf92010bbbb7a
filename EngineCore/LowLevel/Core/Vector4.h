#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// A plain four-float value (16 bytes: x, y, z, w), copied bit for bit.
class Vector4 {
public:
    // Builds (0, 0, 0, 0).
    constexpr Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    // Builds (x, y, z, w).
    constexpr Vector4(float fX, float fY, float fZ, float fW) : x(fX), y(fY), z(fZ), w(fW) {}
    // Builds (v, w).
    constexpr Vector4(const Vector3& v, float fW) : x(v.x), y(v.y), z(v.z), w(fW) {}

    // Returns the component-wise sum.
    Vector4 operator+(const Vector4& v) const { return Vector4(x + v.x, y + v.y, z + v.z, w + v.w); }
    // Returns the component-wise difference.
    Vector4 operator-(const Vector4& v) const { return Vector4(x - v.x, y - v.y, z - v.z, w - v.w); }
    // Returns the vector scaled by f.
    Vector4 operator*(float f) const { return Vector4(x * f, y * f, z * f, w * f); }
    // True when all components are exactly equal.
    bool operator==(const Vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    // True when a component differs.
    bool operator!=(const Vector4& v) const { return !(*this == v); }
    // Returns component i (0 x … 3 w); i must be below 4.
    float& operator[](int i) { return (&x)[i]; }
    // Returns component i (0 x … 3 w); i must be below 4.
    const float& operator[](int i) const { return (&x)[i]; }

    // Returns the four-component dot product.
    float Dot(const Vector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    // Returns (x, y, z).
    Vector3 GetXYZ() const { return Vector3(x, y, z); }

    float x;
    float y;
    float z;
    float w;
};

}  // namespace EngineCore
}  // namespace Veltane
