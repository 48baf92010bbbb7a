#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Tolerance under which a scale, shear or extent counts as neutral or degenerate.
const float kEpsilon = 1e-6f;


// Below this squared length 2 / |q|² overflows: the quaternion has no
// direction left, and is taken as no rotation rather than a matrix of NaN.
const float kSmallestRotationSquaredLength = FLT_MIN;

// Writes the upper 3×3 part of E(q), s = 2 / |q|², so q need not be unit length.
void WriteRotation(float* m, const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float fSquared = x * x + y * y + z * z + w * w;
    if (fSquared < kSmallestRotationSquaredLength) {
        m[0] = 1.0f; m[1] = 0.0f; m[2] = 0.0f;
        m[4] = 0.0f; m[5] = 1.0f; m[6] = 0.0f;
        m[8] = 0.0f; m[9] = 0.0f; m[10] = 1.0f;
        return;
    }
    const float s = 2.0f / fSquared;
    m[0] = 1.0f - s * (y * y + z * z);
    m[1] = s * (x * y - w * z);
    m[2] = s * (x * z + w * y);
    m[4] = s * (x * y + w * z);
    m[5] = 1.0f - s * (x * x + z * z);
    m[6] = s * (y * z - w * x);
    m[8] = s * (x * z - w * y);
    m[9] = s * (y * z + w * x);
    m[10] = 1.0f - s * (x * x + y * y);
}

// Writes columns X, Y, Z and translation t with an affine bottom row.
void WriteAffine(float* m, const Vector3& X, const Vector3& Y, const Vector3& Z, const Vector3& t) {
    m[0] = X.x; m[1] = X.y; m[2] = X.z; m[3] = 0.0f;
    m[4] = Y.x; m[5] = Y.y; m[6] = Y.z; m[7] = 0.0f;
    m[8] = Z.x; m[9] = Z.y; m[10] = Z.z; m[11] = 0.0f;
    m[12] = t.x; m[13] = t.y; m[14] = t.z; m[15] = 1.0f;
}

// Multiplies each of the first three columns by its scale unless that scale is one.
void ScaleColumns(float* m, const Vector3& s) {
    for (int k = 0; k < 3; ++k) {
        const float f = s[k];
        if (std::fabs(f - 1.0f) >= kEpsilon) {
            m[4 * k] *= f;
            m[4 * k + 1] *= f;
            m[4 * k + 2] *= f;
        }
    }
}

// column dst += f · column src.
void AddColumn(float* m, int dst, int src, float f) {
    m[4 * dst] += f * m[4 * src];
    m[4 * dst + 1] += f * m[4 * src + 1];
    m[4 * dst + 2] += f * m[4 * src + 2];
}

// A unit vector at right angles to the unit vector v: v crossed with the axis
// it has least of.
Vector3 Perpendicular(const Vector3& v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    const Vector3 axis = (ax <= ay && ax <= az) ? Vector3(1, 0, 0) : (ay <= az ? Vector3(0, 1, 0) : Vector3(0, 0, 1));
    return v.Cross(axis).GetNormalized();
}

// The orthonormalised columns of a flattened matrix include zero ones; they
// get the missing directions of a right-handed frame, so that the rotation
// read off them is a unit one (their scale stays 0, so nothing else changes).
void CompleteFrame(Vector3& c0, Vector3& c1, Vector3& c2) {
    Vector3* columns[3] = {&c0, &c1, &c2};
    int iKept = -1, iMissing = 0;
    for (int i = 0; i < 3; ++i) {
        if (columns[i]->GetSquaredLength() > 0.5f)
            iKept = i;
        else
            ++iMissing;
    }
    if (iMissing == 0)
        return;
    if (iKept < 0) {
        c0 = Vector3(1, 0, 0);
        c1 = Vector3(0, 1, 0);
        c2 = Vector3(0, 0, 1);
        return;
    }
    if (iMissing == 2)
        *columns[(iKept + 1) % 3] = Perpendicular(*columns[iKept]);
    // Now exactly one is missing: c0 = c1 × c2, c1 = c2 × c0, c2 = c0 × c1.
    for (int i = 0; i < 3; ++i) {
        if (columns[i]->GetSquaredLength() <= 0.5f)
            *columns[i] = columns[(i + 1) % 3]->Cross(*columns[(i + 2) % 3]);
    }
}

// The OpenGL frustum matrix of (left, right, bottom, top, zNear, zFar).
void WriteFrustum(float* m, float left, float right, float bottom, float top, float zNear, float zFar) {
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0f;
    m[0] = 2.0f * zNear / (right - left);
    m[5] = 2.0f * zNear / (top - bottom);
    m[8] = (right + left) / (right - left);
    m[9] = (top + bottom) / (top - bottom);
    m[10] = -(zFar + zNear) / (zFar - zNear);
    m[11] = -1.0f;
    m[14] = -(2.0f * zNear * zFar) / (zFar - zNear);
}

// The frustum bounds that CreatePersp derives from its arguments.
void PerspBounds(float a, float fov, float zNear, float& left, float& right, float& bottom, float& top) {
    const float t = Math::Tan(fov);
    top = t * zNear;
    bottom = -top;
    right = (fov / a) * top;
    left = (fov / a) * bottom;
}

float Det33(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Strided access to the vectors of a batch. Byte strides inside vertex
// records normally keep floats aligned, and then plain float loads and stores
// are used; any other layout goes through memcpy, which has no alignment needs.
inline bool IsFloatAligned(const void* a, const void* b, unsigned strideA, unsigned strideB) {
    return (((uintptr_t)a | (uintptr_t)b | strideA | strideB) & (alignof(float) - 1)) == 0;
}

// Runs op(x, y, z, out) over count vectors; each source vector is read whole
// before its destination is written, so src may equal dst.
template <typename Op>
inline void ForEachStrided(unsigned count, const Vector3* src, unsigned srcStride, Vector3* dst, unsigned dstStride,
                           Op op) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    unsigned char* d = reinterpret_cast<unsigned char*>(dst);
    if (IsFloatAligned(src, dst, srcStride, dstStride)) {
        if (s == d && srcStride == dstStride) {
            // In place through one pointer: the compiler then knows exactly
            // how reads and writes overlap and can vectorise the loop.
            for (unsigned i = 0; i < count; ++i, d += dstStride) {
                float* io = reinterpret_cast<float*>(d);
                op(io[0], io[1], io[2], io);
            }
            return;
        }
        for (unsigned i = 0; i < count; ++i, s += srcStride, d += dstStride) {
            const float* in = reinterpret_cast<const float*>(s);
            op(in[0], in[1], in[2], reinterpret_cast<float*>(d));
        }
        return;
    }
    for (unsigned i = 0; i < count; ++i, s += srcStride, d += dstStride) {
        float in[3], out[3];
        std::memcpy(in, s, sizeof(in));
        op(in[0], in[1], in[2], out);
        std::memcpy(d, out, sizeof(out));
    }
}

// One row of the augmented system [M | I] used by Invert.
struct Row {
    float v[8];
};

inline void LoadAugmentedRow(const float* m, int i, Row& r) {
    r.v[0] = m[i];
    r.v[1] = m[4 + i];
    r.v[2] = m[8 + i];
    r.v[3] = m[12 + i];
    for (int k = 4; k < 8; ++k)
        r.v[k] = (k - 4 == i) ? 1.0f : 0.0f;
}

// row -= f · pivot over the left columns from `first` to 3, and over the right
// half only where the pivot row is non-zero (a zero there would change
// nothing but could turn an infinite factor into NaN).
inline void EliminateWithSkip(Row& row, const Row& pivot, float f, int first) {
    for (int k = first; k < 4; ++k)
        row.v[k] -= f * pivot.v[k];
    for (int k = 4; k < 8; ++k)
        row.v[k] -= (pivot.v[k] != 0.0f) ? f * pivot.v[k] : 0.0f;
}

}  // namespace

Matrix44::Matrix44(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                   float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

Matrix44 Matrix44::Identity() {
    Matrix44 r;
    r.SetIdentity();
    return r;
}

Matrix44& Matrix44::SetIdentity() {
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0f;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return *this;
}

Matrix44 Matrix44::operator*(const Matrix44& b) const {
    Matrix44 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r.m[4 * c + row] = m[row] * b.m[4 * c] + m[4 + row] * b.m[4 * c + 1] +
                               m[8 + row] * b.m[4 * c + 2] + m[12 + row] * b.m[4 * c + 3];
        }
    }
    return r;
}

Matrix44& Matrix44::SetProduct(const Matrix44& a, const Matrix44& b) {
    const Matrix44 r = a * b;
    *this = r;
    return *this;
}

bool Matrix44::operator==(const Matrix44& b) const {
    for (int i = 0; i < 16; ++i)
        if (m[i] != b.m[i])
            return false;
    return true;
}

bool Matrix44::Invert() {
    // Gauss–Jordan elimination with partial pivoting on the augmented rows
    // [M | I]. Row i of M is (m[i], m[4 + i], m[8 + i], m[12 + i]). Rows are
    // swapped as whole values held in locals, which lets the compiler keep
    // them in registers; the arithmetic is the same as swapping references.
    Row r0, r1, r2, r3;
    LoadAugmentedRow(m, 0, r0);
    LoadAugmentedRow(m, 1, r1);
    LoadAugmentedRow(m, 2, r2);
    LoadAugmentedRow(m, 3, r3);

    // Column 0; on ties the earlier row stays.
    if (std::fabs(r3.v[0]) > std::fabs(r2.v[0])) std::swap(r3, r2);
    if (std::fabs(r2.v[0]) > std::fabs(r1.v[0])) std::swap(r2, r1);
    if (std::fabs(r1.v[0]) > std::fabs(r0.v[0])) std::swap(r1, r0);
    if (r0.v[0] == 0.0f)
        return false;
    const float inv0 = 1.0f / r0.v[0];
    EliminateWithSkip(r1, r0, r1.v[0] * inv0, 1);
    EliminateWithSkip(r2, r0, r2.v[0] * inv0, 1);
    EliminateWithSkip(r3, r0, r3.v[0] * inv0, 1);

    // Column 1.
    if (std::fabs(r3.v[1]) > std::fabs(r2.v[1])) std::swap(r3, r2);
    if (std::fabs(r2.v[1]) > std::fabs(r1.v[1])) std::swap(r2, r1);
    if (r1.v[1] == 0.0f)
        return false;
    const float inv1 = 1.0f / r1.v[1];
    EliminateWithSkip(r2, r1, r2.v[1] * inv1, 2);
    EliminateWithSkip(r3, r1, r3.v[1] * inv1, 2);

    // Column 2.
    if (std::fabs(r3.v[2]) > std::fabs(r2.v[2])) std::swap(r3, r2);
    if (r2.v[2] == 0.0f)
        return false;
    const float f3 = r3.v[2] / r2.v[2];
    for (int k = 3; k < 8; ++k)
        r3.v[k] -= f3 * r2.v[k];
    if (r3.v[3] == 0.0f)
        return false;

    // Back-substitution on the right half.
    float s = 1.0f / r3.v[3];
    for (int k = 4; k < 8; ++k) r3.v[k] *= s;
    s = 1.0f / r2.v[2];
    for (int k = 4; k < 8; ++k) r2.v[k] = (r2.v[k] - r2.v[3] * r3.v[k]) * s;
    for (int k = 4; k < 8; ++k) r1.v[k] -= r1.v[3] * r3.v[k];
    for (int k = 4; k < 8; ++k) r0.v[k] -= r0.v[3] * r3.v[k];
    s = 1.0f / r1.v[1];
    for (int k = 4; k < 8; ++k) r1.v[k] = (r1.v[k] - r1.v[2] * r2.v[k]) * s;
    for (int k = 4; k < 8; ++k) r0.v[k] -= r0.v[2] * r2.v[k];
    s = 1.0f / r0.v[0];
    for (int k = 4; k < 8; ++k) r0.v[k] = (r0.v[k] - r0.v[1] * r1.v[k]) * s;

    const Row* result[4] = {&r0, &r1, &r2, &r3};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            m[4 * c + i] = result[i]->v[4 + c];
    return true;
}

bool Matrix44::SetInverse(const Matrix44& src) {
    *this = src;
    return Invert();
}

bool Matrix44::SetAffineInverse(const Matrix44& src) {
    const float* a = src.m;
    if (a[3] != 0.0f || a[7] != 0.0f || a[11] != 0.0f || a[15] != 1.0f) return SetInverse(src);
    // Element (r, c) is a[4c + r]; the cofactors of the first column give the determinant.
    const float c00 = a[5] * a[10] - a[9] * a[6];
    const float c10 = a[9] * a[2] - a[1] * a[10];
    const float c20 = a[1] * a[6] - a[5] * a[2];
    const float det = a[0] * c00 + a[4] * c10 + a[8] * c20;
    if (det == 0.0f) {
        *this = src;
        return false;
    }
    const float s = 1.0f / det;
    Matrix44 r;
    r.m[0] = c00 * s;
    r.m[1] = c10 * s;
    r.m[2] = c20 * s;
    r.m[4] = (a[8] * a[6] - a[4] * a[10]) * s;
    r.m[5] = (a[0] * a[10] - a[8] * a[2]) * s;
    r.m[6] = (a[4] * a[2] - a[0] * a[6]) * s;
    r.m[8] = (a[4] * a[9] - a[8] * a[5]) * s;
    r.m[9] = (a[8] * a[1] - a[0] * a[9]) * s;
    r.m[10] = (a[0] * a[5] - a[4] * a[1]) * s;
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    // The inverse's translation undoes the matrix's: −(3×3 inverse)·t.
    r.m[12] = -(r.m[0] * a[12] + r.m[4] * a[13] + r.m[8] * a[14]);
    r.m[13] = -(r.m[1] * a[12] + r.m[5] * a[13] + r.m[9] * a[14]);
    r.m[14] = -(r.m[2] * a[12] + r.m[6] * a[13] + r.m[10] * a[14]);
    r.m[15] = 1.0f;
    *this = r;
    return true;
}

float Matrix44::Determinant44() const {
    // Expansion along the first row; element (r, c) is m[4c + r].
    const float* a = m;
    const float d0 = Det33(a[5], a[9], a[13], a[6], a[10], a[14], a[7], a[11], a[15]);
    const float d1 = Det33(a[1], a[9], a[13], a[2], a[10], a[14], a[3], a[11], a[15]);
    const float d2 = Det33(a[1], a[5], a[13], a[2], a[6], a[14], a[3], a[7], a[15]);
    const float d3 = Det33(a[1], a[5], a[9], a[2], a[6], a[10], a[3], a[7], a[11]);
    return a[0] * d0 - a[4] * d1 + a[8] * d2 - a[12] * d3;
}

Vector3 Matrix44::TransformVector44(const Vector3& p) const {
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (w == 0.0f)
        return Vector3(x, y, z);
    const float inv = 1.0f / w;
    return Vector3(x * inv, y * inv, z * inv);
}

Vector4 Matrix44::TransformVector44(const Vector4& v) const {
    return Vector4(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                   m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                   m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                   m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}

void Matrix44::BatchTransformVector33(unsigned count, const Vector3* src, unsigned srcStride, Vector3* dst,
                                      unsigned dstStride) const {
    if (count == 0 || src == nullptr || dst == nullptr)
        return;
    const float a0 = m[0], a1 = m[1], a2 = m[2], a4 = m[4], a5 = m[5], a6 = m[6], a8 = m[8], a9 = m[9], a10 = m[10];
    ForEachStrided(count, src, srcStride, dst, dstStride, [=](float x, float y, float z, float* out) {
        const float ox = a0 * x + a4 * y + a8 * z;
        const float oy = a1 * x + a5 * y + a9 * z;
        const float oz = a2 * x + a6 * y + a10 * z;
        out[0] = ox;
        out[1] = oy;
        out[2] = oz;
    });
}

void Matrix44::BatchTransformVector34(unsigned count, const Vector3* src, unsigned srcStride, Vector3* dst,
                                      unsigned dstStride) const {
    if (count == 0 || src == nullptr || dst == nullptr)
        return;
    const float a0 = m[0], a1 = m[1], a2 = m[2], a4 = m[4], a5 = m[5], a6 = m[6], a8 = m[8], a9 = m[9], a10 = m[10];
    const float a12 = m[12], a13 = m[13], a14 = m[14];
    ForEachStrided(count, src, srcStride, dst, dstStride, [=](float x, float y, float z, float* out) {
        const float ox = a0 * x + a4 * y + a8 * z + a12;
        const float oy = a1 * x + a5 * y + a9 * z + a13;
        const float oz = a2 * x + a6 * y + a10 * z + a14;
        out[0] = ox;
        out[1] = oy;
        out[2] = oz;
    });
}

void Matrix44::BatchTransformVector44(unsigned count, const Vector3* src, unsigned srcStride, Vector3* dst,
                                      unsigned dstStride) const {
    if (count == 0 || src == nullptr || dst == nullptr)
        return;
    ForEachStrided(count, src, srcStride, dst, dstStride, [this](float x, float y, float z, float* out) {
        const Vector3 r = TransformVector44(Vector3(x, y, z));
        out[0] = r.x;
        out[1] = r.y;
        out[2] = r.z;
    });
}

Matrix44& Matrix44::CreatePersp(float a, float fov, float zNear, float zFar) {
    float left, right, bottom, top;
    PerspBounds(a, fov, zNear, left, right, bottom, top);
    WriteFrustum(m, left, right, bottom, top, zNear, zFar);
    return *this;
}

Matrix44& Matrix44::CreatePerspTile(float a, float fov, float zNear, float zFar, float x0, float y0, float x1,
                                    float y1) {
    float left, right, bottom, top;
    PerspBounds(a, fov, zNear, left, right, bottom, top);
    const float fWidth = right - left;
    const float fHeight = top - bottom;
    WriteFrustum(m, left + fWidth * x0, left + fWidth * x1, bottom + fHeight * y0, bottom + fHeight * y1, zNear,
                 zFar);
    return *this;
}

Matrix44& Matrix44::CreateOrtho(const Vector2& min, const Vector2& max, float zNear, float zFar) {
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0f;
    const float dx = max.x - min.x;
    const float dy = max.y - min.y;
    const float dz = zFar - zNear;
    if (std::fabs(dx) >= kEpsilon) {
        m[0] = 2.0f / dx;
        m[12] = -(max.x + min.x) / dx;
    }
    if (std::fabs(dy) >= kEpsilon) {
        m[5] = 2.0f / dy;
        m[13] = -(max.y + min.y) / dy;
    }
    if (std::fabs(dz) >= kEpsilon) {
        m[10] = -2.0f / dz;
        m[14] = -(zFar + zNear) / dz;
    } else {
        m[10] = -0.0f;
    }
    m[15] = 1.0f;
    return *this;
}

Matrix44& Matrix44::CreateOblique(const Matrix44& src, const Plane& plane) {
    Matrix44 I;
    I.SetInverse(src);  // on failure I keeps the copy of src
    float C[4];
    for (int c = 0; c < 4; ++c)
        C[c] = plane.a * I.m[4 * c] + plane.b * I.m[4 * c + 1] + plane.c * I.m[4 * c + 2] + plane.d * I.m[4 * c + 3];
    const float fAbsZ = std::fabs(C[2]);
    if (fAbsZ > kEpsilon) {
        for (float& v : C)
            v /= fAbsZ;
    }
    float w = C[3] - 1.0f;
    if (C[2] < 0.0f) {
        C[0] = -C[0];
        C[1] = -C[1];
        C[2] = -C[2];
        w = -w;
    }
    SetIdentity();
    m[2] = C[0];
    m[6] = C[1];
    m[10] = C[2];
    m[14] = w;
    return *this;
}

Matrix44& Matrix44::CreateTransfo(const Vector3& t, const Quaternion& q) {
    if (q.IsIdentity()) {
        m[0] = 1.0f; m[1] = 0.0f; m[2] = 0.0f;
        m[4] = 0.0f; m[5] = 1.0f; m[6] = 0.0f;
        m[8] = 0.0f; m[9] = 0.0f; m[10] = 1.0f;
    } else {
        WriteRotation(m, q);
    }
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    m[15] = 1.0f;
    return *this;
}

Matrix44& Matrix44::CreateTransfo(const Vector3& t, const Quaternion& q, float s) {
    CreateTransfo(t, q);
    if (std::fabs(s - 1.0f) >= kEpsilon) {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                m[4 * c + r] *= s;
    }
    return *this;
}

Matrix44& Matrix44::CreateTransfo(const Vector3& t, const Quaternion& q, const Vector3& s) {
    CreateTransfo(t, q);
    ScaleColumns(m, s);
    return *this;
}

Matrix44& Matrix44::CreateTransfo(const Vector3& t, const Quaternion& q, const Vector3& s, const Vector3& h) {
    CreateTransfo(t, q);
    if (std::fabs(h.x) >= kEpsilon)
        AddColumn(m, 1, 0, h.x);
    if (std::fabs(h.y) >= kEpsilon)
        AddColumn(m, 2, 0, h.y);
    if (std::fabs(h.z) >= kEpsilon)
        AddColumn(m, 2, 1, h.z);
    ScaleColumns(m, s);
    return *this;
}

Matrix44& Matrix44::CreateLookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    const Vector3 f = (target - eye).GetNormalized();
    const Vector3 X = up.Cross(f).GetNormalized();
    const Vector3 Y = f.Cross(X).GetNormalized();
    WriteAffine(m, X, Y, f, eye);
    return *this;
}

Matrix44& Matrix44::CreatePointBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& up,
                                                const Vector3& s) {
    const Vector3 d = (position - viewer).GetNormalized();
    const Vector3 X = up.Cross(d);
    const Vector3 Y = d.Cross(X);
    WriteAffine(m, X, Y, d, position);
    ScaleColumns(m, s);
    return *this;
}

Matrix44& Matrix44::CreatePointBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& up,
                                                const float& s) {
    return CreatePointBillboardTransfo(position, viewer, up, Vector3(s, s, s));
}

Matrix44& Matrix44::CreateAxisBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& axis,
                                               const Vector3& s) {
    const Vector3 d = position - viewer;
    const Vector3 X = axis.Cross(d).GetNormalized();
    const Vector3 Z = X.Cross(axis);
    WriteAffine(m, X, axis, Z, position);
    ScaleColumns(m, s);
    return *this;
}

Matrix44& Matrix44::CreateAxisBillboardTransfo(const Vector3& position, const Vector3& viewer, const Vector3& axis,
                                               const float& s) {
    return CreateAxisBillboardTransfo(position, viewer, axis, Vector3(s, s, s));
}

Matrix44& Matrix44::Rotate(const Quaternion& q) {
    if (q.IsIdentity())
        return *this;
    float E[16];
    WriteRotation(E, q);
    float r[12];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r[4 * c + row] = m[row] * E[4 * c] + m[4 + row] * E[4 * c + 1] + m[8 + row] * E[4 * c + 2];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            m[4 * c + row] = r[4 * c + row];
    return *this;
}

bool Matrix44::ExtractTransfo(Vector3& t, Quaternion& q, Vector3& s, Vector3& h) const {
    const float w = m[15];
    if (std::fabs(w) < kEpsilon)
        return false;
    const float k = 1.0f / w;

    const Vector3 translation(k * m[12], k * m[13], k * m[14]);
    Vector3 c0(k * m[0], k * m[1], k * m[2]);
    Vector3 c1(k * m[4], k * m[5], k * m[6]);
    Vector3 c2(k * m[8], k * m[9], k * m[10]);
    Vector3 scale;
    Vector3 shear;

    scale.x = c0.GetLength();
    c0.Normalize();

    shear.x = c0.Dot(c1);
    c1 -= c0 * shear.x;
    scale.y = c1.GetLength();
    c1.Normalize();
    // A flattened axis has no length to divide by; its shear is taken as 0
    // rather than the 0/0 that would poison every later use of the result.
    shear.x = (scale.y != 0.0f) ? shear.x / scale.y : 0.0f;

    shear.y = c0.Dot(c2);
    c2 -= c0 * shear.y;
    shear.z = c1.Dot(c2);
    c2 -= c1 * shear.z;
    scale.z = c2.GetLength();
    c2.Normalize();
    if (scale.z != 0.0f) {
        shear.y = shear.y / scale.z;
        shear.z = shear.z / scale.z;
    } else {
        shear.y = 0.0f;
        shear.z = 0.0f;
    }
    // The builder adds h.z times the already sheared Y column to Z, so the
    // X-by-Z share read off here includes h.z · h.x; take it out so that
    // building from the result gives the matrix back.
    shear.y = shear.y - shear.z * shear.x;

    CompleteFrame(c0, c1, c2);
    if (c0.Dot(c1.Cross(c2)) < 0.0f) {
        scale = -scale;
        c0 = -c0;
        c1 = -c1;
        c2 = -c2;
    }

    t = translation;
    s = scale;
    h = shear;
    q.SetAxis(c0, c1, c2);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
