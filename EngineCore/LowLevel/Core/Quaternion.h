#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// A rotation as four floats: (x, y, z) the vector part, w the scalar part;
// identity (0, 0, 0, 1). Products are Hamilton products and a ⊗ b is the
// rotation a followed by the rotation b: its matrix is E(b)·E(a). Angles are
// radians. Nothing here normalises unless it says so.
class Quaternion {
public:
    // Tolerance of the identity test and of the normalisation.
    static constexpr float kEpsilon = 1e-6f;

    // Builds the identity (0, 0, 0, 1).
    constexpr Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    // Builds (x, y, z, w).
    constexpr Quaternion(float fX, float fY, float fZ, float fW) : x(fX), y(fY), z(fZ), w(fW) {}

    // Returns the Hamilton product this ⊗ b (this rotation, then b); not normalised.
    Quaternion operator*(const Quaternion& b) const {
        return Quaternion(w * b.x + x * b.w + y * b.z - z * b.y,
                          w * b.y - x * b.z + y * b.w + z * b.x,
                          w * b.z + x * b.y - y * b.x + z * b.w,
                          w * b.w - x * b.x - y * b.y - z * b.z);
    }
    // this := this ⊗ b.
    Quaternion& operator*=(const Quaternion& b) { *this = *this * b; return *this; }
    // Returns all four components negated (the same rotation).
    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }
    // True when all components are exactly equal.
    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    // True when a component differs.
    bool operator!=(const Quaternion& q) const { return !(*this == q); }

    // Returns the conjugate (−x, −y, −z, w).
    Quaternion GetConjugate() const { return Quaternion(-x, -y, -z, w); }
    // Returns (x, y, z, −w): the inverse rotation with its sign changed.
    Quaternion GetFlipped() const { return Quaternion(x, y, z, -w); }
    // Returns the four-component dot product.
    float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    // Returns the length (square root taken in double precision).
    float GetLength() const;
    // Divides by the length when it is greater than 1e-6; otherwise leaves the quaternion unchanged.
    Quaternion& Normalize();
    // True when the vector part is within 1e-6 of zero and |w| within 1e-6 of 1 (w = −1 counts).
    bool IsIdentity() const;

    // Sets the rotation from Euler angles: the Y turn acts first, then Z, then X.
    Quaternion& SetAngles(float ax, float ay, float az);
    // Writes the Euler angles that SetAngles turns back into this rotation (zero for a zero quaternion); always true.
    bool GetAngles(Vector3& angles) const;
    // Sets the rotation by angle about axis; an axis of squared length 1e-6 or less gives the identity.
    Quaternion& SetAxisAngle(const Vector3& axis, float angle);
    // Writes axis and angle of the unit form; false (angle 0, axis kept or (0, 1, 0) when zero) for a
    // near-identity rotation or a quaternion too short to normalise.
    bool GetAxisAngle(Vector3& axis, float& angle) const;
    // Sets the rotation whose matrix E has the three given orthonormal columns.
    Quaternion& SetAxis(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis);
    // Sets the rotation: roll about Z first, then pitch about X, then yaw about Y.
    Quaternion& SetYawPitchRoll(float yaw, float pitch, float roll);
    // Writes yaw, pitch and roll for an upright orientation (zeros when local Y points down); always true.
    bool GetYawPitchRoll(float& yaw, float& pitch, float& roll) const;
    // Returns the spherical interpolation from `from` to `to` by `factor` along the shorter arc, with the weights
    // (1 − factor, factor) of a straight blend when the two are within 1e-6 of each other; not normalised.
    static Quaternion Slerp(const Quaternion& from, const Quaternion& to, float factor);
    // Returns the vector part of this ⊗ (v, 0) ⊗ conjugate: for a unit quaternion E(q)ᵀ·v, the inverse turn.
    Vector3 TransformVector(const Vector3& v) const;
    // Converts a grid of Euler angles back and forth and logs the errors; always true.
    bool TestValidity() const;

    float x;
    float y;
    float z;
    float w;
};

}  // namespace EngineCore
}  // namespace Veltane
