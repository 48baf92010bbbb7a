#pragma once

#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Veltane {
namespace EngineCore {

// A 4×4 single-precision matrix, stored column-major and applied to column
// vectors: element (row r, column c) is m[4c + r], (m[12], m[13], m[14]) is
// the translation and the first three columns are the images of the local
// X, Y and Z axes. The graphics device takes this layout unchanged.
// The default constructor leaves the elements unset; every builder writes all sixteen.
class Matrix44 {
public:
    // Leaves the elements unset.
    Matrix44() = default;
    // Builds from sixteen elements in storage order.
    Matrix44(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
             float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15);

    // Returns an identity matrix.
    static Matrix44 Identity();
    // Overwrites this with the identity and returns it.
    Matrix44& SetIdentity();

    // Returns this·b: transforming by the result transforms by b first, then by this.
    Matrix44 operator*(const Matrix44& b) const;
    // this := a·b through a temporary, so a or b may be this.
    Matrix44& SetProduct(const Matrix44& a, const Matrix44& b);
    // Inverts in place; false, with the matrix unchanged bit for bit, when a pivot is exactly zero.
    bool Invert();
    // Copies m, then inverts; on false this holds the copy of m.
    bool SetInverse(const Matrix44& m);
    // SetInverse for a matrix whose last row is (0, 0, 0, 1), through the 3×3 part's adjugate: about half the
    // work of the general form. Any other matrix takes SetInverse; on false (a zero determinant) this holds the
    // copy of m.
    bool SetAffineInverse(const Matrix44& m);
    // Returns the full 4×4 determinant.
    float Determinant44() const;
    // True when all sixteen elements are exactly equal.
    bool operator==(const Matrix44& b) const;
    // True when an element differs.
    bool operator!=(const Matrix44& b) const { return !(*this == b); }

    // Returns the direction p turned by the upper 3×3 part (no translation).
    Vector3 TransformVector33(const Vector3& p) const {
        return Vector3(m[0] * p.x + m[4] * p.y + m[8] * p.z,
                       m[1] * p.x + m[5] * p.y + m[9] * p.z,
                       m[2] * p.x + m[6] * p.y + m[10] * p.z);
    }
    // Returns the point p transformed, translation included, without division.
    Vector3 TransformVector34(const Vector3& p) const {
        return Vector3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                       m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                       m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
    }
    // Returns (p, 1) transformed and divided by w′; undivided when w′ is 0.
    Vector3 TransformVector44(const Vector3& p) const;
    // Returns the full product with v.
    Vector4 TransformVector44(const Vector4& v) const;
    // Applies TransformVector33 to count vectors spaced by byte strides; src may equal dst.
    void BatchTransformVector33(unsigned count, const Vector3* src, unsigned srcStride, Vector3* dst, unsigned dstStride) const;
    // Applies TransformVector34 to count vectors spaced by byte strides; src may equal dst.
    void BatchTransformVector34(unsigned count, const Vector3* src, unsigned srcStride, Vector3* dst, unsigned dstStride) const;
    // Applies TransformVector44(const Vector3&) to count vectors spaced by byte strides; src may equal dst.
    void BatchTransformVector44(unsigned count, const Vector3* src, unsigned srcStride, Vector3* dst, unsigned dstStride) const;

    // Builds the perspective projection; fov is the tangent's whole angle, right = (fov / a)·top.
    Matrix44& CreatePersp(float a, float fov, float zNear, float zFar);
    // Builds the fraction (x0, y0)–(x1, y1) of the CreatePersp frustum.
    Matrix44& CreatePerspTile(float a, float fov, float zNear, float zFar, float x0, float y0, float x1, float y1);
    // Builds the orthographic projection; a degenerate extent gives zeros for its pair.
    Matrix44& CreateOrtho(const Vector2& min, const Vector2& max, float zNear, float zFar);
    // Builds the matrix that, put in front of the projection m, clips at plane.
    Matrix44& CreateOblique(const Matrix44& m, const Plane& plane);
    // Builds the placement: rotation E(q), then translation t; a q too short for 2 / |q|² turns nothing.
    Matrix44& CreateTransfo(const Vector3& t, const Quaternion& q);
    // Builds the placement with the uniform scale s.
    Matrix44& CreateTransfo(const Vector3& t, const Quaternion& q, float s);
    // Builds the placement with the per-axis scale s.
    Matrix44& CreateTransfo(const Vector3& t, const Quaternion& q, const Vector3& s);
    // Builds the placement with scale s and shear h: E(q)·H·S, then t.
    Matrix44& CreateTransfo(const Vector3& t, const Quaternion& q, const Vector3& s, const Vector3& h);
    // Builds the placement at eye whose local +Z points at target (not a view matrix).
    Matrix44& CreateLookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
    // Builds the placement at position whose local +Z points away from viewer, scaled per axis.
    Matrix44& CreatePointBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& up, const Vector3& s);
    // The same with the scale (s, s, s).
    Matrix44& CreatePointBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& up, const float& s);
    // Builds the placement at position keeping Y on axis and turning about it toward viewer, scaled per axis.
    Matrix44& CreateAxisBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& axis, const Vector3& s);
    // The same with the scale (s, s, s).
    Matrix44& CreateAxisBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& axis, const float& s);

    // this := this·E(q) on the upper 3×3 part; nothing changes for an identity q.
    Matrix44& Rotate(const Quaternion& q);
    // Splits into translation, rotation, scale and shear; false (outputs untouched) when |m15| < 1e-6. A
    // flattened axis gets scale 0 and a direction completing the unit rotation.
    bool ExtractTransfo(Vector3& t, Quaternion& q, Vector3& s, Vector3& h) const;

    float m[16];
};

}  // namespace EngineCore
}  // namespace Veltane
