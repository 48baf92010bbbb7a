#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"

#include "MathTestSupport.h"

using namespace Veltane::EngineCore;
using namespace MathTestSupport;

namespace {

void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance) {
    const Matrix44 ma = RotationOf(a), mb = RotationOf(b);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ma.m[i], mb.m[i], tolerance) << "element m" << i;
}

}  // namespace

TEST(QuaternionAngles, SetAnglesComposesYThenZThenX) {
    EXPECT_EQ(Quaternion().SetAngles(0, 0, 0), Quaternion(0, 0, 0, 1));
    ExpectQuaternionNear(Quaternion().SetAngles(kPi / 2, 0, 0),
                         Quaternion(std::sin(kPi / 4), 0, 0, std::cos(kPi / 4)), 1e-7f);

    const float ax = 0.4f, ay = -1.1f, az = 0.9f;
    const Quaternion q = Quaternion().SetAngles(ax, ay, az);
    ExpectQuaternionNear(q, AxisQuaternion(1, ay) * AxisQuaternion(2, az) * AxisQuaternion(0, ax), 1e-6f);
}

TEST(QuaternionAngles, GetAnglesRoundTripsAndPoles) {
    const Vector3 cases[] = {
        Vector3(0.3f, -0.2f, 0.1f),  Vector3(-2.9f, 3.0f, -1.4f), Vector3(3.1f, -3.1f, 1.45f),
        Vector3(1.0f, 2.0f, -0.5f),  Vector3(0, 0, 0),
    };
    for (const Vector3& in : cases) {
        Vector3 out;
        EXPECT_TRUE(Quaternion().SetAngles(in.x, in.y, in.z).GetAngles(out));
        EXPECT_NEAR(out.x, in.x, 1e-4f);
        EXPECT_NEAR(out.y, in.y, 1e-4f);
        EXPECT_NEAR(out.z, in.z, 1e-4f);
    }

    // test = 0.5 > 0.499: the pole form.
    Vector3 pole;
    Quaternion(0, 0, std::sin(kPi / 4), std::cos(kPi / 4)).GetAngles(pole);
    EXPECT_EQ(pole, Vector3(0, 0, 1.5707964f));
    Quaternion(0, 0, -std::sin(kPi / 4), std::cos(kPi / 4)).GetAngles(pole);
    EXPECT_EQ(pole, Vector3(0, -0.0f, -1.5707964f));
    // Not of unit length: the test is relative to the squared length.
    Quaternion(0, 0, 2 * std::sin(kPi / 4), 2 * std::cos(kPi / 4)).GetAngles(pole);
    EXPECT_EQ(pole.z, 1.5707964f);
}

TEST(QuaternionAxisAngle, SetAndGet) {
    struct Case {
        const char* name;
        Vector3 axis;
        float angle;
        Quaternion expected;
    } cases[] = {
        {"zero axis", Vector3(0, 0, 0), 1.0f, Quaternion(0, 0, 0, 1)},
        {"squared length 2.5e-7", Vector3(0.0005f, 0, 0), 1.0f, Quaternion(0, 0, 0, 1)},
        {"axis of length 2", Vector3(0, 2, 0), kPi, Quaternion(0, 1, 0, std::cos(kPi / 2))},
        {"unit axis", Vector3(0, 0, 1), kPi / 2, Quaternion(0, 0, std::sin(kPi / 4), std::cos(kPi / 4))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ExpectQuaternionNear(Quaternion().SetAxisAngle(k.axis, k.angle), k.expected, 1e-7f);
    }

    // Round trip through a unit axis.
    const Vector3 axis = Vector3(1, -2, 2).GetNormalized();
    Vector3 outAxis;
    float outAngle = 0;
    EXPECT_TRUE(Quaternion().SetAxisAngle(axis, 1.2f).GetAxisAngle(outAxis, outAngle));
    EXPECT_NEAR(outAngle, 1.2f, 1e-6f);
    EXPECT_NEAR(outAxis.x, axis.x, 1e-6f);
    EXPECT_NEAR(outAxis.y, axis.y, 1e-6f);
    EXPECT_NEAR(outAxis.z, axis.z, 1e-6f);

    // Identity: false, angle 0; a caller's non-zero axis is kept, a zero one becomes +Y.
    Vector3 kept(3, 0, 0);
    float angle = 5;
    EXPECT_FALSE(Quaternion().GetAxisAngle(kept, angle));
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(kept, Vector3(3, 0, 0));
    Vector3 none(0, 0, 0);
    EXPECT_FALSE(Quaternion().GetAxisAngle(none, angle));
    EXPECT_EQ(none, Vector3(0, 1, 0));
    // An unnormalised identity (w above 1) is an identity too, not a NaN axis.
    Vector3 big(0, 0, 0);
    EXPECT_FALSE(Quaternion(0, 0, 0, 2).GetAxisAngle(big, angle));
    EXPECT_EQ(big, Vector3(0, 1, 0));

    // w = −1: a full turn with a zero axis.
    Vector3 full(1, 1, 1);
    EXPECT_TRUE(Quaternion(0, 0, 0, -1).GetAxisAngle(full, angle));
    EXPECT_EQ(angle, 6.2831855f);
    EXPECT_EQ(full.GetSquaredLength(), 0.0f);
}

TEST(QuaternionAxis, BothBranchesRebuildTheRotation) {
    EXPECT_EQ(Quaternion().SetAxis(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)), Quaternion(0, 0, 0, 1));
    // Trace −1: the second branch with i = 0.
    EXPECT_EQ(Quaternion().SetAxis(Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, -1)), Quaternion(1, 0, 0, 0));

    // Rotations whose trace is positive, and half turns that pick i = 0, 1, 2.
    const Quaternion cases[] = {
        Quaternion().SetAngles(0.3f, 0.2f, -0.4f),
        Quaternion().SetAxisAngle(Vector3(1, 0.2f, 0.1f), 3.0f),
        Quaternion().SetAxisAngle(Vector3(0.1f, 1, 0.3f), 3.0f),
        Quaternion().SetAxisAngle(Vector3(0.2f, -0.1f, 1), 3.1f),
        Quaternion().SetAxisAngle(Vector3(1, 1, 1), 2.3f),
    };
    for (const Quaternion& q : cases) {
        const Matrix44 e = RotationOf(q);
        const Quaternion back = Quaternion().SetAxis(Vector3(e.m[0], e.m[1], e.m[2]), Vector3(e.m[4], e.m[5], e.m[6]),
                                                     Vector3(e.m[8], e.m[9], e.m[10]));
        EXPECT_NEAR(std::fabs(back.Dot(q)), 1.0f, 1e-5f);
        ExpectSameRotation(back, q, 1e-5f);
    }
}

TEST(QuaternionYawPitchRoll, RoundTripAndOrder) {
    const Quaternion q = Quaternion().SetYawPitchRoll(2.5f, -0.4f, 0.3f);
    float yaw = 0, pitch = 0, roll = 0;
    EXPECT_TRUE(q.GetYawPitchRoll(yaw, pitch, roll));
    EXPECT_NEAR(yaw, 2.5f, 1e-5f);
    EXPECT_NEAR(pitch, -0.4f, 1e-5f);
    EXPECT_NEAR(roll, 0.3f, 1e-5f);

    // E(q) = E(yaw)·E(pitch)·E(roll): roll acts first.
    ExpectSameRotation(q, AxisQuaternion(2, 0.3f) * AxisQuaternion(0, -0.4f) * AxisQuaternion(1, 2.5f), 1e-6f);

    const Vector3 more[] = {Vector3(-2.0f, 0.5f, -0.7f), Vector3(0.1f, 1.2f, 0.0f), Vector3(-3.0f, -1.0f, 1.3f)};
    for (const Vector3& in : more) {
        Quaternion().SetYawPitchRoll(in.x, in.y, in.z).GetYawPitchRoll(yaw, pitch, roll);
        EXPECT_NEAR(yaw, in.x, 1e-4f);
        EXPECT_NEAR(pitch, in.y, 1e-4f);
        EXPECT_NEAR(roll, in.z, 1e-4f);
    }

    // Local Y pointing down: no upright reading, all zero.
    yaw = pitch = roll = 9;
    EXPECT_TRUE(AxisQuaternion(2, kPi).GetYawPitchRoll(yaw, pitch, roll));
    EXPECT_EQ(yaw, 0.0f);
    EXPECT_EQ(pitch, 0.0f);
    EXPECT_EQ(roll, 0.0f);

    // Rounding that lifts a cosine past 1 (a pitch of exactly a quarter turn) gives a number, not NaN.
    Quaternion().SetYawPitchRoll(0.0f, kPi / 2, 0.0f).GetYawPitchRoll(yaw, pitch, roll);
    EXPECT_FALSE(std::isnan(pitch));
    EXPECT_FALSE(std::isnan(roll));
}

TEST(QuaternionSlerp, TakesTheShortWayAndBlendsStraightWhenClose) {
    // Turns about Y, and a double-precision reference of the halfway rotation. The same rotation
    // written with the other sign goes the short way still, whatever the size of the negative dot:
    // a quarter turn gives about -0.71, five twelfths of a turn about -0.26.
    const double turns[] = {0.25, 5.0 / 12.0};
    for (double turn : turns) {
        const double angle = turn * 2.0 * 3.14159265358979;
        const Quaternion key = Quaternion().SetAxisAngle(Vector3(0, 1, 0), static_cast<float>(angle));
        const Quaternion half(0.0f, static_cast<float>(std::sin(angle / 4)), 0.0f,
                              static_cast<float>(std::cos(angle / 4)));
        SCOPED_TRACE(turn);
        ExpectQuaternionNear(Quaternion::Slerp(Quaternion(), key, 0.5f), half, 1e-6f);
        ExpectQuaternionNear(Quaternion::Slerp(Quaternion(), -key, 0.5f), half, 1e-6f);
    }
    const Quaternion quarter = Quaternion().SetAxisAngle(Vector3(0, 1, 0), kPi / 2);
    // The ends are exact.
    EXPECT_EQ(Quaternion::Slerp(Quaternion(), quarter, 0.0f), Quaternion());
    EXPECT_EQ(Quaternion::Slerp(Quaternion(), quarter, 1.0f), quarter);
    // Within 1e-6 of each other the weights are the straight ones, and nothing is normalised.
    const Quaternion near(0.0f, 0.0f, 0.0005f, 1.0f);
    EXPECT_EQ(Quaternion::Slerp(Quaternion(), near, 0.25f),
              Quaternion(0.0f, 0.0f, 0.25f * 0.0005f, 0.75f * 1.0f + 0.25f * 1.0f));
}

TEST(QuaternionTransformVector, AppliesTheTransposeOfE) {
    const Quaternion q(0, 0, std::sin(kPi / 4), std::cos(kPi / 4));
    const Vector3 v = q.TransformVector(Vector3(1, 0, 0));
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f, 1e-6f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
    const Vector3 e = RotationOf(q).TransformVector33(Vector3(1, 0, 0));
    EXPECT_NEAR(e.y, -1.0f, 1e-6f);
    // The conjugate (or the w-flipped form) applies E itself.
    const Vector3 c = q.GetConjugate().TransformVector(Vector3(1, 0, 0));
    EXPECT_NEAR(c.y, -1.0f, 1e-6f);
    const Vector3 f = q.GetFlipped().TransformVector(Vector3(1, 0, 0));
    EXPECT_NEAR(f.y, -1.0f, 1e-6f);
}

namespace {
std::string gLastDebugMessage;
int gDebugMessages = 0;
void RecordMessage(int category, const char* text) {
    if (category == kLogCategoryDebug) {
        gLastDebugMessage = text;
        ++gDebugMessages;
    }
}
}  // namespace

TEST(QuaternionSelfTest, LogsTheErrorCount) {
    gLastDebugMessage.clear();
    gDebugMessages = 0;
    Log::SetMessageCallback(&RecordMessage);
    EXPECT_TRUE(Quaternion().TestValidity());
    Log::SetMessageCallback(nullptr);
    // Combinations near the poles come back in the pole form and count as errors.
    const std::string expectedTail = "/139968 ";
    ASSERT_GE(gLastDebugMessage.size(), expectedTail.size());
    EXPECT_EQ(gLastDebugMessage.compare(0, 9, "Errors : "), 0) << gLastDebugMessage;
    EXPECT_EQ(gLastDebugMessage.substr(gLastDebugMessage.size() - expectedTail.size()), expectedTail);
    const int errors = std::stoi(gLastDebugMessage.substr(9));
    EXPECT_EQ(errors, gDebugMessages - 1);
    EXPECT_GT(errors, 0);
}
