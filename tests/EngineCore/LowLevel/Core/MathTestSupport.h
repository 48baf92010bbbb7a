#pragma once

// Helpers shared by the maths tests: tolerant comparisons and rotations built
// from the conventions the maths types fix.

#include <gtest/gtest.h>

#include <cmath>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace MathTestSupport {

using Veltane::EngineCore::Matrix44;
using Veltane::EngineCore::Quaternion;
using Veltane::EngineCore::Vector3;

const float kPi = 3.14159265358979f;

// The rotation matrix the engine builds for `q`.
inline Matrix44 RotationOf(const Quaternion& q) {
    Matrix44 m;
    m.CreateTransfo(Vector3(), q);
    return m;
}

// The turn of `angle` about axis 0 (X), 1 (Y) or 2 (Z).
inline Quaternion AxisQuaternion(int axis, float angle) {
    Quaternion q(0, 0, 0, std::cos(angle / 2));
    (&q.x)[axis] = std::sin(angle / 2);
    return q;
}

inline void ExpectMatrixNear(const Matrix44& a, const Matrix44& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element m" << i;
}

inline void ExpectVectorNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

inline void ExpectQuaternionNear(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

}  // namespace MathTestSupport
