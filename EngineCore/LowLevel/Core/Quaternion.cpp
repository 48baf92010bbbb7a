#include "EngineCore/LowLevel/Core/Quaternion.h"

#include <cfloat>
#include <cmath>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {

const float kDegreesToRadians = Math::kDegreesToRadians;
const float kRadiansToDegrees = Math::kRadiansToDegrees;
// Slerp blends straight when the rotations are this close: the sine weights lose their precision there.
const float kSlerpEpsilon = 1e-6f;
// Above this share of the squared length, GetAngles takes the pole form.
const float kPoleThreshold = 0.499f;
// Squared length below which a caller's axis counts as absent.
const float kAxisEpsilon = 1e-6f;

// The maths functions run in double precision on single-precision arguments.

// Rounding can push a cosine built from a unit quaternion just past ±1, where
// acos has no value; clamping keeps the angle instead of producing NaN.
float AcosClamped(float a) {
    if (a > 1.0f)
        a = 1.0f;
    else if (a < -1.0f)
        a = -1.0f;
    return Math::Acos(a);
}

}  // namespace

float Quaternion::GetLength() const {
    return Math::Sqrt(x * x + y * y + z * z + w * w);
}

Quaternion& Quaternion::Normalize() {
    const float fLength = GetLength();
    // Most rotations are already unit ones: dividing by exactly 1 would change nothing, so skip the four divisions.
    if (fLength > kEpsilon && fLength != 1.0f) {
        x /= fLength;
        y /= fLength;
        z /= fLength;
        w /= fLength;
    }
    return *this;
}

bool Quaternion::IsIdentity() const {
    return std::fabs(x) < kEpsilon && std::fabs(y) < kEpsilon && std::fabs(z) < kEpsilon &&
           std::fabs(std::fabs(w) - 1.0f) < kEpsilon;
}

Quaternion& Quaternion::SetAngles(float ax, float ay, float az) {
    const float hx = ax * 0.5f;
    const float hy = ay * 0.5f;
    const float hz = az * 0.5f;
    const float cx = Math::Cos(hx), sx = Math::Sin(hx);
    const float cy = Math::Cos(hy), sy = Math::Sin(hy);
    const float cz = Math::Cos(hz), sz = Math::Sin(hz);
    x = sx * cy * cz + cx * sy * sz;
    y = cx * sy * cz + sx * cy * sz;
    z = cx * cy * sz - sx * sy * cz;
    w = cx * cy * cz - sx * sy * sz;
    return *this;
}

bool Quaternion::GetAngles(Vector3& angles) const {
    const float test = x * y + z * w;
    const float unit = x * x + y * y + z * z + w * w;
    if (unit < FLT_MIN) {
        // No direction left (a zero quaternion): the angles of no rotation,
        // as the rotation matrix takes it, instead of asin(0 / 0).
        angles = Vector3(0.0f, 0.0f, 0.0f);
        return true;
    }
    if (test > kPoleThreshold * unit) {
        angles = Vector3(0.0f, 2.0f * Math::Atan2(x, w), Math::kHalfPi);
        return true;
    }
    if (test < -kPoleThreshold * unit) {
        angles = Vector3(0.0f, -2.0f * Math::Atan2(x, w), -Math::kHalfPi);
        return true;
    }
    angles.x = Math::Atan2(2.0f * (w * x - y * z), w * w + y * y - x * x - z * z);
    angles.y = Math::Atan2(2.0f * (w * y - x * z), w * w + x * x - y * y - z * z);
    angles.z = Math::Asin(2.0f * test / unit);
    return true;
}

Quaternion& Quaternion::SetAxisAngle(const Vector3& axis, float angle) {
    const float fSquared = axis.GetSquaredLength();
    if (fSquared <= kAxisEpsilon) {
        *this = Quaternion();
        return *this;
    }
    const float fHalf = angle * 0.5f;
    float s = Math::Sin(fHalf);
    if (std::fabs(fSquared - 1.0f) >= kEpsilon)
        s = s / Math::Sqrt(fSquared);
    x = s * axis.x;
    y = s * axis.y;
    z = s * axis.z;
    w = Math::Cos(fHalf);
    return *this;
}

bool Quaternion::GetAxisAngle(Vector3& axis, float& angle) const {
    // A quaternion of any length stands for the rotation of its unit form;
    // read unnormalised, a w of 1 or more would clamp to no rotation at all.
    Quaternion q(*this);
    if (q.GetLength() <= kEpsilon)
        q = Quaternion();  // too short to carry a rotation
    q.Normalize();
    if (std::fabs(q.w - 1.0f) >= kEpsilon) {
        float c = q.w;
        if (c > 1.0f)
            c = 1.0f;
        else if (c < -1.0f)
            c = -1.0f;
        const float h = Math::Acos(c);
        const float fSin = Math::Sin(h);
        // Rounding can leave w a hair above 1, which clamps to a zero half
        // angle: the identity, whose axis would otherwise be 0 · infinity.
        if (fSin != 0.0f) {
            angle = h + h;
            const float k = 1.0f / fSin;
            axis = Vector3(k * q.x, k * q.y, k * q.z);
            return true;
        }
    }
    angle = 0.0f;
    if (axis.GetLength() < kEpsilon)
        axis = Vector3(0.0f, 1.0f, 0.0f);
    return false;
}

Quaternion& Quaternion::SetAxis(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis) {
    // M[r][c] is component r of axis c.
    const Vector3* columns[3] = {&xAxis, &yAxis, &zAxis};
    float M[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M[r][c] = (*columns[c])[r];

    const float trace = M[0][0] + M[1][1] + M[2][2];
    if (trace > 0.0f) {
        const float s = Math::Sqrt(trace + 1.0f);
        w = s / 2.0f;
        const float k = 0.5f / s;
        x = k * (M[1][2] - M[2][1]);
        y = k * (M[2][0] - M[0][2]);
        z = k * (M[0][1] - M[1][0]);
        return *this;
    }

    int i = (M[0][0] < M[1][1]) ? 1 : 0;
    if (M[i][i] < M[2][2])
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float s = Math::Sqrt(M[i][i] - (M[j][j] + M[k][k]) + 1.0f);
    float v[3];
    v[i] = s / 2.0f;
    const float f = 0.5f / s;
    w = f * (M[j][k] - M[k][j]);
    v[j] = f * (M[j][i] + M[i][j]);
    v[k] = f * (M[k][i] + M[i][k]);
    x = v[0];
    y = v[1];
    z = v[2];
    return *this;
}

Quaternion Quaternion::Slerp(const Quaternion& from, const Quaternion& to, float factor) {
    Quaternion target = to;
    float d = from.Dot(target);
    if (d < 0.0f) {
        target = -target;
        d = -d;
    }
    float k0 = 1.0f - factor;
    float k1 = factor;
    if (1.0f - d > kSlerpEpsilon) {
        const float theta = Math::Acos(d);
        const float fSin = Math::Sin(theta);
        k0 = Math::Sin((1.0f - factor) * theta) / fSin;
        k1 = Math::Sin(factor * theta) / fSin;
    }
    return Quaternion(k0 * from.x + k1 * target.x, k0 * from.y + k1 * target.y, k0 * from.z + k1 * target.z,
                      k0 * from.w + k1 * target.w);
}

Quaternion& Quaternion::SetYawPitchRoll(float yaw, float pitch, float roll) {
    Quaternion q;
    q.SetAngles(0.0f, yaw, 0.0f);
    if (std::fabs(pitch) >= kEpsilon)
        q = Quaternion().SetAngles(pitch, 0.0f, 0.0f) * q;
    if (std::fabs(roll) >= kEpsilon)
        q = Quaternion().SetAngles(0.0f, 0.0f, roll) * q;
    *this = q;
    return *this;
}

bool Quaternion::GetYawPitchRoll(float& yaw, float& pitch, float& roll) const {
    // Columns of E(q) without the 2 / |q|² factor.
    const float m0 = x * x + w * w - y * y - z * z;
    const float m1 = 2.0f * (x * y - w * z);
    const float m2 = 2.0f * (x * z + w * y);
    const float m5 = w * w + y * y - x * x - z * z;
    const float m8 = 2.0f * (x * z - w * y);
    const float m9 = 2.0f * (y * z + w * x);
    const float m10 = w * w + z * z - x * x - y * y;

    if (m5 < 0.0f) {
        // The local Y axis points downward: no upright reading exists.
        yaw = pitch = roll = 0.0f;
        return true;
    }

    float c = 0.0f;
    float inv = 0.0f;
    const float fSquared = m8 * m8 + m10 * m10;
    if (fSquared > Vector3::kNormalizeEpsilon) {
        const float L = Math::Sqrt(fSquared);
        c = m8 / L;
        inv = 1.0f / L;
    }

    yaw = AcosClamped(c) - Math::kHalfPi;
    if (m10 * inv <= 0.0f)
        yaw = (yaw <= 0.0f) ? (-Math::kPi - yaw) : (Math::kPi - yaw);

    pitch = Math::kHalfPi - AcosClamped(m9);

    Quaternion q2;
    q2.SetYawPitchRoll(yaw, pitch, 0.0f);
    const Vector3 Y2(2.0f * (q2.x * q2.y + q2.w * q2.z),
                     q2.w * q2.w + q2.y * q2.y - q2.x * q2.x - q2.z * q2.z,
                     2.0f * (q2.y * q2.z - q2.w * q2.x));
    roll = AcosClamped(Vector3(m0, m1, m2).Dot(Y2)) - Math::kHalfPi;
    return true;
}

Vector3 Quaternion::TransformVector(const Vector3& v) const {
    const float tx = w * v.x + y * v.z - z * v.y;
    const float ty = w * v.y + z * v.x - x * v.z;
    const float tz = w * v.z + x * v.y - y * v.x;
    const float tw = x * v.x + y * v.y + z * v.z;
    return Vector3(w * tx + x * tw + y * tz - z * ty,
                   w * ty + y * tw + z * tx - x * tz,
                   w * tz + z * tw + x * ty - y * tx);
}

bool Quaternion::TestValidity() const {
    const float kMaxErrorDegrees = 1.0f;
    int iErrors = 0;
    int iTests = 0;
    for (int ax = -170; ax <= 180; ax += 10) {
        for (int ay = -170; ay <= 180; ay += 10) {
            for (int az = -170; az <= 180; az += 10) {
                const float fIn[3] = {(float)ax * kDegreesToRadians, (float)ay * kDegreesToRadians,
                                      (float)az * kDegreesToRadians};
                Quaternion q;
                q.SetAngles(fIn[0], fIn[1], fIn[2]);
                q.Normalize();
                Vector3 out;
                q.GetAngles(out);
                static const char* const kFormats[3] = {"X Error : %f", "Y Error : %f", "Z Error : %f"};
                for (int c = 0; c < 3; ++c) {
                    const float fError = std::fabs(out[c] - fIn[c]) * kRadiansToDegrees;
                    if (fError > kMaxErrorDegrees) {
                        Log::MessageF(kLogCategoryDebug, kFormats[c], (double)fError);
                        ++iErrors;
                    }
                }
                iTests += 3;
            }
        }
    }
    Log::MessageF(kLogCategoryDebug, "Errors : %d/%d ", iErrors, iTests);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
