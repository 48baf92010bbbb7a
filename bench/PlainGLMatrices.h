#pragma once
// The matrices the plain-GL limits of the renderer benchmarks load: column-major 4x4, as GL takes them.
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cmath>

namespace PlainGLMatrices {

using Veltane::EngineCore::Vector3;

struct Mat {
    float m[16];
};

inline Mat Multiply(const Mat& a, const Mat& b) {
    Mat r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[4 * k + row] * b.m[4 * c + k];
            r.m[4 * c + row] = sum;
        }
    return r;
}
inline Vector3 Normalised(const Vector3& v) { return v * (1.0f / std::sqrt(v.Dot(v))); }
// The view from `eye` toward `target`, Y up.
inline Mat LookAt(const Vector3& eye, const Vector3& target) {
    const Vector3 f = Normalised(target - eye);
    const Vector3 s = Normalised(f.Cross(Vector3(0.0f, 1.0f, 0.0f)));
    const Vector3 u = s.Cross(f);
    return Mat{{s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, -s.Dot(eye), -u.Dot(eye), f.Dot(eye), 1}};
}
inline Mat Ortho(float half, float nearPlane, float farPlane) {
    const float d = farPlane - nearPlane;
    return Mat{{1 / half, 0, 0, 0, 0, 1 / half, 0, 0, 0, 0, -2 / d, 0, 0, 0, -(farPlane + nearPlane) / d, 1}};
}
// A perspective of the full vertical angle `fovY` (radians) and the aspect width / height.
inline Mat Perspective(float fovY, float aspect, float nearPlane, float farPlane) {
    const float f = 1.0f / std::tan(fovY / 2.0f), d = nearPlane - farPlane;
    return Mat{{f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (farPlane + nearPlane) / d, -1, 0, 0,
                2 * farPlane * nearPlane / d, 0}};
}

}  // namespace PlainGLMatrices
