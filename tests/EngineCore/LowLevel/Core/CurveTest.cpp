/*
 * Checks how Curve3 evaluates its four curve types and how it keeps its bounds. MakeCurve builds a
 * curve from a list of points, and the expected values come from calling the Math segment
 * functions directly, axis by axis, with control points chosen by hand. What is really tested is
 * therefore how a curve parameter t is turned into a group of control points and a local parameter
 * u. Few points, parameters outside 0 to 1 and NaN are covered for every type.
 */
#include "EngineCore/LowLevel/Core/Curve3.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/Math.h"

using namespace Veltane::EngineCore;

namespace {

const Curve3::Type kAllTypes[] = {Curve3::kCurveTypePolyLine, Curve3::kCurveTypeBSpline, Curve3::kCurveTypeBezier,
                                  Curve3::kCurveTypeCatmullRom};

Curve3 MakeCurve(Curve3::Type type, const std::vector<Vector3>& points) {
    Curve3 curve;
    curve.SetType(type);
    for (const Vector3& point : points) EXPECT_TRUE(curve.AddPoint(point));
    return curve;
}

// Distinct coordinates on every axis, so a wrong control point shows.
std::vector<Vector3> MakePoints(int count) {
    // Point 0 is (0, -1, 10) and point 2 is (4, 5, 2). The squares make the spacing uneven, so
    // neighbouring spans cannot be mistaken for each other.
    std::vector<Vector3> points;
    for (int i = 0; i < count; ++i) points.push_back(Vector3(float(i * i), float(3 * i - 1), float(10 - 2 * i * i)));
    return points;
}

// Four control values and the local parameter, for one axis. Expected calls it three times to
// build a vector.
typedef float (*Segment)(float, float, float, float, float);
Vector3 Expected(Segment segment, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, float u) {
    return Vector3(segment(a.x, b.x, c.x, d.x, u), segment(a.y, b.y, c.y, d.y, u), segment(a.z, b.z, c.z, d.z, u));
}

void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

}  // namespace

TEST(Curve3, FewPointsAndClampingForEveryType) {
    const std::vector<Vector3> five = MakePoints(5);
    for (Curve3::Type type : kAllTypes) {
        SCOPED_TRACE(int(type));
        const Curve3 empty = MakeCurve(type, {});
        const Curve3 single = MakeCurve(type, {Vector3(4, 5, 6)});
        const Curve3 pair = MakeCurve(type, {Vector3(0, 0, 0), Vector3(4, -8, 2)});
        const Curve3 curve = MakeCurve(type, five);
        // The values outside 0 to 1 are included because none or one point must give the same
        // answer for any t.
        for (float t : {-1.0f, 0.0f, 0.3f, 1.0f, 7.0f}) {
            EXPECT_EQ(empty.Evaluate(t), Vector3(0, 0, 0)) << t;
            EXPECT_EQ(single.Evaluate(t), Vector3(4, 5, 6)) << t;
        }
        // Two points: a straight segment whatever the type.
        EXPECT_EQ(pair.Evaluate(0.25f), Vector3(1, -2, 0.5f));
        EXPECT_EQ(pair.Evaluate(2.0f), Vector3(4, -8, 2));
        // At and past 1 the last point; at or below 0, and for NaN, the first.
        for (float t : {1.0f, 1.5f, INFINITY}) EXPECT_EQ(curve.Evaluate(t), five[4]) << t;
        for (float t : {0.0f, -0.5f, -INFINITY, NAN}) EXPECT_EQ(curve.Evaluate(t), five[0]) << t;
    }
}

TEST(Curve3, PolyLine) {
    const Curve3 curve = MakeCurve(Curve3::kCurveTypePolyLine, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // With two segments, s = 2 * 0.75 = 1.5, halfway along the second one. At 0.5, s is 1, the
    // point both segments share.
    EXPECT_EQ(curve.Evaluate(0.75f), Vector3(1, 0.5f, 0));
    EXPECT_EQ(curve.Evaluate(0.5f), Vector3(1, 0, 0));
    EXPECT_EQ(curve.Evaluate(0.25f), Vector3(0.5f, 0, 0));
    // A type outside the four evaluates as a poly-line.
    Curve3 unknown = curve;
    unknown.SetType(static_cast<Curve3::Type>(9));
    EXPECT_EQ(unknown.Evaluate(0.75f), Vector3(1, 0.5f, 0));
}

// Groups of four share their end points; a short last group repeats its last point.
TEST(Curve3, BezierAndBSplineGroups) {
    const std::vector<Vector3> p = MakePoints(5);
    const std::vector<Vector3> p7 = MakePoints(7);
    // fT is the parameter given to the curve; aControl and fU are the point indices and local
    // parameter it should lead to.
    struct Case {
        const char* pName;
        const std::vector<Vector3>* pPoints;
        float fT;
        int aControl[4];
        float fU;
    };
    // s is t times the number of intervals. With five points, t = 0.5 gives s = 2 and u = 2/3, as
    // a full group spans three intervals. At t = 0.875, s = 3.5 lies in the short group, which
    // spans only the interval from 3 to 4, so u is 0.5 and not 1/6. With seven points, t = 0.75
    // gives s = 4.5 and u = 1.5 / 3.
    const Case cases[] = {
        {"five points, first group", &p, 0.5f, {0, 1, 2, 3}, 2.0f / 3.0f},
        {"five points, just before 0.75", &p, 0.7f, {0, 1, 2, 3}, 2.8f / 3.0f},
        {"five points, at 0.75 the short group", &p, 0.75f, {3, 4, 4, 4}, 0.0f},
        {"five points, inside the short group", &p, 0.875f, {3, 4, 4, 4}, 0.5f},
        {"seven points, second full group", &p7, 0.75f, {3, 4, 5, 6}, 0.5f},
    };
    for (Curve3::Type type : {Curve3::kCurveTypeBezier, Curve3::kCurveTypeBSpline}) {
        const Segment segment = type == Curve3::kCurveTypeBezier ? Segment(&Math::EvaluateBezier)
                                                                  : Segment(&Math::EvaluateBSpline);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << ": " << c.pName);
            const std::vector<Vector3>& points = *c.pPoints;
            const Curve3 curve = MakeCurve(type, points);
            ExpectNear(curve.Evaluate(c.fT),
                       Expected(segment, points[c.aControl[0]], points[c.aControl[1]], points[c.aControl[2]],
                                points[c.aControl[3]], c.fU),
                       c.pName);
        }
    }
    // A Bézier group ends on its last point, where the next group starts.
    const Curve3 bezier = MakeCurve(Curve3::kCurveTypeBezier, p7);
    // Just below 0.5 the first group is still in use with u close to 1, hence the tolerance. At
    // 0.5 the second group begins at u = 0.
    ExpectNear(bezier.Evaluate(0.4999999f), p7[3], "end of the first group");
    EXPECT_EQ(bezier.Evaluate(0.5f), p7[3]);
}

TEST(Curve3, CatmullRomRepeatsItsEndPoints) {
    const std::vector<Vector3> p = MakePoints(4);
    const Curve3 curve = MakeCurve(Curve3::kCurveTypeCatmullRom, p);
    // s = 3t: the first span has P[0] before it, the last P[3] after it.
    ExpectNear(curve.Evaluate(0.1f), Expected(&Math::EvaluateCatmullRom, p[0], p[0], p[1], p[2], 0.3f), "first");
    // s = 1.5 lies in the middle span, which has real neighbours on both sides, so no point is
    // repeated.
    ExpectNear(curve.Evaluate(0.5f), Expected(&Math::EvaluateCatmullRom, p[0], p[1], p[2], p[3], 0.5f), "middle");
    ExpectNear(curve.Evaluate(0.9f), Expected(&Math::EvaluateCatmullRom, p[1], p[2], p[3], p[3], 0.7f), "last");
    // The curve passes through every point.
    for (int i = 0; i < 4; ++i) ExpectNear(curve.Evaluate(i / 3.0f), p[i], "through the points");
}

TEST(Curve3, BoundsFollowAddedPoints) {
    Curve3 curve;
    // Without points the bounds are zero, but this is a placeholder and not a box that contains
    // the origin.
    EXPECT_EQ(curve.GetBounds().min, Vector3(0, 0, 0));
    EXPECT_EQ(curve.GetBounds().max, Vector3(0, 0, 0));
    // The first point sets the bounds, even away from the origin.
    curve.AddPoint(Vector3(5, 5, 5));
    EXPECT_EQ(curve.GetBounds().min, Vector3(5, 5, 5));
    EXPECT_EQ(curve.GetBounds().max, Vector3(5, 5, 5));
    curve.AddPoint(Vector3(-1, 7, 5));
    curve.AddPoint(Vector3(6, 6, -2));
    // Each axis is tracked on its own: -1 comes from the second point, 5 from the first and -2
    // from the third.
    EXPECT_EQ(curve.GetBounds().min, Vector3(-1, 5, -2));
    EXPECT_EQ(curve.GetBounds().max, Vector3(6, 7, 5));

    // Removing a point leaves the bounds wider than the remaining points.
    curve.RemovePointAt(1);
    ASSERT_EQ(curve.GetPointCount(), 2u);
    // The later point moves down to fill the gap, so order is kept and indices after the removed
    // one change.
    EXPECT_EQ(curve.GetPoint(1), Vector3(6, 6, -2));
    // The points left start at x = 5, yet the minimum stays at the removed point's -1.
    EXPECT_EQ(curve.GetBounds().min, Vector3(-1, 5, -2));
    curve.RemovePointAt(2);  // past the end: nothing
    EXPECT_EQ(curve.GetPointCount(), 2u);

    curve.RemoveAllPoints();
    EXPECT_EQ(curve.GetPointCount(), 0u);
    EXPECT_EQ(curve.GetBounds().min, Vector3(0, 0, 0));
    EXPECT_EQ(curve.GetBounds().max, Vector3(0, 0, 0));
    // After clearing, this counts as a first point again. Had the zero bounds merely been
    // extended, the minimum would still be the origin.
    curve.AddPoint(Vector3(2, 3, 4));
    EXPECT_EQ(curve.GetBounds().min, Vector3(2, 3, 4));
    EXPECT_EQ(curve.GetBounds().max, Vector3(2, 3, 4));
}
