/*
 * Checks Ray3 against points, planes, triangles, spheres, boxes, cylinders and other rays, mostly
 * through tables of named cases. A ray is built from a start and an end point, but its reach
 * depends on the query: plane, triangle, sphere and box hits must lie between the two points,
 * point distance continues past the end, and cylinders and other rays are tested against the whole
 * line. Hits report a squared distance, and what a miss leaves in that output differs from shape
 * to shape. The tables therefore start from a marker value to show whether it was written.
 */
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <cfloat>

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;

namespace {
// A squared distance cannot be negative, so finding this value after a call proves that the output
// was left alone.
const float kUnwritten = -1.0f;
}  // namespace

TEST(Ray3, PointDistanceToTheHalfLine) {
    const Ray3 ray(Vector3(0, 0, 0), Vector3(0, 0, 10));
    EXPECT_EQ(ray.SqrDistTo(Vector3(0, 0, -3)), 9.0f);   // behind the start
    EXPECT_EQ(ray.SqrDistTo(Vector3(2, 0, 5)), 4.0f);    // beside the segment
    // The result is the distance to the line at z = 20, which is 1. Measured to the end point (0,
    // 0, 10) it would be 1 + 100 = 101.
    EXPECT_EQ(ray.SqrDistTo(Vector3(1, 0, 20)), 1.0f);   // beyond the end: the continuation
    EXPECT_EQ(ray.SqrDistTo(Vector3(0, 0, 0)), 0.0f);
}

TEST(Ray3, Plane) {
    struct Case {
        const char* pName;
        Ray3 oRay;
        Plane oPlane;
        bool bFrontOnly;
        bool bHit;
        // Squared distance from the start to the plane, compared for hits alone.
        float fSqrDist;
    };
    const Vector3 origin(0, 0, 0), up(0, 0, 10);
    // A plane (a, b, c, d) holds the points where ax + by + cz + d = 0, so (0, 0, 1, -4) is z = 4
    // and a ray from the origin reports 4 * 4 = 16. Doubling all four coefficients describes the
    // same plane and must give the same 16. With frontOnly the ray has to run against the normal:
    // going up, it meets a normal of +z from behind and misses.
    const Case cases[] = {
        {"crossing z = 4", Ray3(origin, up), Plane(0, 0, 1, -4), false, true, 16},
        {"z = 12 lies beyond the end", Ray3(origin, up), Plane(0, 0, 1, -12), false, false, 0},
        {"ending exactly on the plane", Ray3(origin, up), Plane(0, 0, 1, -10), false, true, 100},
        {"starting on the plane", Ray3(origin, up), Plane(0, 0, 1, 0), false, true, 0},
        {"a short segment stops before it", Ray3(origin, Vector3(0, 0, 1)), Plane(0, 0, 1, -4), false, false, 0},
        {"the plane behind the start", Ray3(origin, up), Plane(0, 0, 1, 1), false, false, 0},
        {"a hair behind the start still counts", Ray3(origin, up), Plane(0, 0, 1, 5e-6f), false, true, 25e-12f},
        {"parallel, lying in the plane", Ray3(origin, Vector3(10, 0, 0)), Plane(0, 0, 1, 0), false, false, 0},
        {"from the back with frontOnly", Ray3(origin, up), Plane(0, 0, 1, -4), true, false, 0},
        {"from the front with frontOnly", Ray3(origin, up), Plane(0, 0, -1, 4), true, true, 16},
        {"a plane of scaled coefficients", Ray3(origin, up), Plane(0, 0, 2, -8), false, true, 16},
    };
    for (const Case& c : cases) {
        float sqrDist = kUnwritten;
        EXPECT_EQ(c.oRay.Intersect(c.oPlane, sqrDist, c.bFrontOnly), c.bHit) << c.pName;
        // After a miss the distance has no agreed value here, so a caller may read it only when
        // the result is true.
        if (c.bHit) {
            EXPECT_FLOAT_EQ(sqrDist, c.fSqrDist) << c.pName;
        }
    }
}

TEST(Ray3, Triangle) {
    // Counter-clockwise seen from +z.
    const Vector3 a(-1, -1, 5), b(1, -1, 5), c(0, 1, 5), n(0, 0, 1);
    struct Case {
        const char* pName;
        Ray3 oRay;
        bool bFrontOnly;
        bool bHit;
        float fSqrDist;  // kUnwritten: the test returns before writing it
    };
    // A miss can still write a distance, because the plane is met before the edges are checked.
    // For "outside edge AB only" the ray reaches z = 5 at (0, -1.2, 5), just below AB at y = -1,
    // and leaves 1.8 * 1.8 + 5 * 5 = 28.24. Edge CA lies at x = -0.25 when y = 0.5, so x = -0.8 is
    // outside and x = -0.2 inside.
    const Case cases[] = {
        {"up through the middle", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 10)), false, true, 25},
        {"up through the back with frontOnly", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 10)), true, false, kUnwritten},
        {"down through the front with frontOnly", Ray3(Vector3(0, 0, 10), Vector3(0, 0, 0)), true, true, 25},
        {"exactly on an edge", Ray3(Vector3(0, -1, 0), Vector3(0, -1, 10)), false, true, 25},
        {"exactly on a corner", Ray3(Vector3(0, 1, 9), Vector3(0, 1, 1)), false, true, 16},
        {"beside the triangle in its plane's reach", Ray3(Vector3(0.9f, 0.9f, 0), Vector3(0.9f, 0.9f, 10)), false,
         false, 25},
        // Outside one edge only, with every coordinate range overlapping the triangle's.
        {"outside edge AB only", Ray3(Vector3(0, -3, 0), Vector3(0, 0.6f, 10)), false, false, 28.24f},
        {"outside edge CA only", Ray3(Vector3(-0.8f, 0.5f, 0), Vector3(-0.8f, 0.5f, 10)), false, false, 25},
        {"inside near edge CA", Ray3(Vector3(-0.2f, 0.5f, 0), Vector3(-0.2f, 0.5f, 10)), false, true, 25},
        {"ranges apart on x: no plane computed", Ray3(Vector3(5, 0, 0), Vector3(5, 0, 10)), false, false, kUnwritten},
        {"stopping short of the plane", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 4)), false, false, kUnwritten},
    };
    for (const Case& t : cases) {
        float sqrDist = kUnwritten;
        // The four overloads, with or without a given normal and with or without a distance, must
        // agree on every case.
        EXPECT_EQ(t.oRay.Intersect(a, b, c, n, sqrDist, t.bFrontOnly), t.bHit) << t.pName;
        EXPECT_FLOAT_EQ(sqrDist, t.fSqrDist) << t.pName;
        EXPECT_EQ(t.oRay.Intersect(a, b, c, n, t.bFrontOnly), t.bHit) << t.pName;
        // The normal computed from the corners gives the same answers.
        float computed = kUnwritten;
        EXPECT_EQ(t.oRay.Intersect(a, b, c, computed, t.bFrontOnly), t.bHit) << t.pName;
        EXPECT_FLOAT_EQ(computed, t.fSqrDist) << t.pName;
        EXPECT_EQ(t.oRay.Intersect(a, b, c, t.bFrontOnly), t.bHit) << t.pName;
    }
    // Degenerate triangles have no normal and are never hit.
    const Ray3 ray(Vector3(0, 0, 0), Vector3(0, 0, 10));
    EXPECT_FALSE(ray.Intersect(a, a, a, false));
    // The corners lie on one line and the ray runs straight through the middle one, (0, 0, 5), yet
    // it is no hit.
    EXPECT_FALSE(ray.Intersect(Vector3(-1, 0, 5), Vector3(0, 0, 5), Vector3(1, 0, 5), false));
}

TEST(Ray3, Sphere) {
    const Sphere sphere(Vector3(0, 0, 10), 2);
    struct Case {
        const char* pName;
        Ray3 oRay;
        bool bHit;
        float fSqrDist;
    };
    // The surface crosses the z axis at 8 and 12, so entering from the origin gives 8 * 8 = 64.
    // "Stopping short" leaves that 64 although it misses, since the entry is found before it is
    // compared with the length. FLT_MAX stands for no entry ahead of the start, and touching the
    // sphere at a single point counts as that too.
    const Case cases[] = {
        {"starting inside", Ray3(Vector3(0, 0, 9), Vector3(0, 0, 100)), true, 0},
        {"entering", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 20)), true, 64},
        {"entry exactly at the end point", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 8)), true, 64},
        {"stopping short", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 7)), false, 64},
        {"starting on the surface", Ray3(Vector3(0, 0, 8), Vector3(0, 0, 9)), true, 0},
        {"wholly behind the start", Ray3(Vector3(0, 0, 20), Vector3(0, 0, 30)), false, FLT_MAX},
        {"tangent", Ray3(Vector3(2, 0, 0), Vector3(2, 0, 20)), false, FLT_MAX},
        {"passing beside", Ray3(Vector3(3, 0, 0), Vector3(3, 0, 20)), false, FLT_MAX},
    };
    for (const Case& c : cases) {
        float sqrDist = kUnwritten;
        EXPECT_EQ(c.oRay.Intersect(sphere, sqrDist), c.bHit) << c.pName;
        // Checked for misses as well: the sphere test writes its output in every one of these
        // cases.
        EXPECT_FLOAT_EQ(sqrDist, c.fSqrDist) << c.pName;
        EXPECT_EQ(c.oRay.Intersect(sphere), c.bHit) << c.pName;
    }
}

TEST(Ray3, Box) {
    struct Case {
        const char* pName;
        Ray3 oRay;
        bool bHit;
        float fSqrDist;
    };
    // The distance runs from the start to the entry point: the diagonal ray enters at (-1, -1, 0),
    // which gives 4 * 4 + 4 * 4 = 32. A start inside reports 0, but only for a ray long enough to
    // have a direction; with almost no length it misses even from inside.
    const Case cases[] = {
        {"starting inside", Ray3(Vector3(0, 0, 0), Vector3(5, 0, 0)), true, 0},
        {"entry exactly at the end point", Ray3(Vector3(-5, 0, 0), Vector3(-1, 0, 0)), true, 16},
        {"stopping short", Ray3(Vector3(-5, 0, 0), Vector3(-2, 0, 0)), false, 0},
        {"diagonal entry at an edge", Ray3(Vector3(-5, -5, 0), Vector3(5, 5, 0)), true, 32},
        {"from above", Ray3(Vector3(0.5f, 0.5f, 9), Vector3(0.5f, 0.5f, -9)), true, 64},
        {"beside the box", Ray3(Vector3(-5, 2, 0), Vector3(5, 2, 0)), false, 0},
        {"pointing away", Ray3(Vector3(-5, 0, 0), Vector3(-10, 0, 0)), false, 0},
        {"no length, inside", Ray3(Vector3(0, 0, 0), Vector3(0, 0, 0)), false, 0},
        {"almost no length, inside", Ray3(Vector3(0, 0, 0), Vector3(1e-6f, 0, 0)), false, 0},
    };
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    // The same box with its minimum and maximum corners exchanged; the order of the corners must
    // not change whether a ray hits.
    const Box swapped(Vector3(1, 1, 1), Vector3(-1, -1, -1));
    for (const Case& c : cases) {
        float sqrDist = kUnwritten;
        EXPECT_EQ(c.oRay.Intersect(box, sqrDist), c.bHit) << c.pName;
        if (c.bHit) {
            EXPECT_FLOAT_EQ(sqrDist, c.fSqrDist) << c.pName;
        }
        EXPECT_EQ(c.oRay.Intersect(swapped, sqrDist), c.bHit) << c.pName << " (swapped box)";
    }
}

TEST(Ray3, CylinderAsAnInfiniteLine) {
    // Axis along y from -1 to 1, radius 1, centred on the origin.
    const Cylinder cylinder(Vector3(0, -1, 0), Vector3(0, 1, 0), 1);
    struct Case {
        const char* pName;
        Ray3 oRay;
        bool bHit;
    };
    // Start and end only give the line's position and direction, so a ray that stops short or
    // points away still hits. The steep case never meets the side: it passes the bottom at x =
    // 0.28 and the top at x = 0.32, both within the radius. A ray of no length is judged by its
    // point alone.
    const Case cases[] = {
        {"stopping short of it", Ray3(Vector3(5, 0, 0), Vector3(4, 0, 0)), true},
        {"pointing away from it", Ray3(Vector3(5, 0, 0), Vector3(6, 0, 0)), true},
        {"at a right angle above the top", Ray3(Vector3(5, 2, 0), Vector3(6, 2, 0)), false},
        {"at a right angle beside the side", Ray3(Vector3(5, 0, 1.5f), Vector3(6, 0, 1.5f)), false},
        {"at a right angle grazing the side", Ray3(Vector3(1, 0, -5), Vector3(1, 0, 5)), true},
        {"along the axis", Ray3(Vector3(0, 5, 0), Vector3(0, 6, 0)), true},
        {"along the axis, outside the radius", Ray3(Vector3(2, 5, 0), Vector3(2, 6, 0)), false},
        {"oblique through the side", Ray3(Vector3(-3, -3, 0), Vector3(3, 3, 0)), true},
        {"steep, through both end disks", Ray3(Vector3(0.2f, -5, 0), Vector3(0.4f, 5, 0)), true},
        {"oblique, passing by", Ray3(Vector3(3, -3, 0), Vector3(9, 3, 0)), false},
        {"no length, inside", Ray3(Vector3(0.5f, 0, 0), Vector3(0.5f, 0, 0)), true},
        {"no length, outside the radius", Ray3(Vector3(3, 0, 0), Vector3(3, 0, 0)), false},
    };
    for (const Case& c : cases) {
        float sqrDist = kUnwritten;
        // Unlike the sphere test, a miss here leaves the caller's distance unwritten.
        EXPECT_EQ(c.oRay.Intersect(cylinder, sqrDist), c.bHit) << c.pName;
        // The reported distance is the one to the cylinder's centre.
        EXPECT_FLOAT_EQ(sqrDist, c.bHit ? c.oRay.start.GetSquaredLength() : kUnwritten) << c.pName;
        EXPECT_EQ(c.oRay.Intersect(cylinder), c.bHit) << c.pName;
    }
    // A tilted cylinder, off the origin.
    const Cylinder tilted(Vector3(10, 0, 0), Vector3(12, 2, 2), 0.5f);
    float sqrDist = kUnwritten;
    // The ray runs through the centre (11, 1, 1) from z = -5, so the distance is 6 * 6 = 36, not
    // the one to the surface.
    EXPECT_TRUE(Ray3(Vector3(11, 1, -5), Vector3(11, 1, 5)).Intersect(tilted, sqrDist));
    EXPECT_FLOAT_EQ(sqrDist, 36.0f);
    // This line passes the axis at 3 / √2, about 2.1, well outside the radius of 0.5.
    EXPECT_FALSE(Ray3(Vector3(13, 0, -5), Vector3(13, 0, 5)).Intersect(tilted));
    // An axis of no length has no frame: never hit.
    EXPECT_FALSE(Ray3(Vector3(0, 0, -5), Vector3(0, 0, 5)).Intersect(Cylinder(Vector3(), Vector3(), 1)));
}

TEST(Ray3, DistanceBetweenLines) {
    const Ray3 ray(Vector3(0, 0, 0), Vector3(1, 0, 0));
    float sqrDist = kUnwritten;
    // Both rays count as endless lines: the nearest points are (7, 0, 0) and (7, 0, 5), which lie
    // outside both segments, and 5 * 5 = 25.
    EXPECT_TRUE(ray.Intersect(Ray3(Vector3(7, 1, 5), Vector3(7, 2, 5)), sqrDist));  // skew
    EXPECT_FLOAT_EQ(sqrDist, 25.0f);
    EXPECT_TRUE(ray.Intersect(Ray3(Vector3(0, 3, 0), Vector3(-4, 3, 0)), sqrDist));  // parallel
    EXPECT_FLOAT_EQ(sqrDist, 9.0f);
    EXPECT_TRUE(ray.Intersect(Ray3(Vector3(5, 0, 4), Vector3(5, 0, 4)), sqrDist));  // a point
    EXPECT_FLOAT_EQ(sqrDist, 16.0f);
    // The lines meet at (3, 0, 0); rounding may leave a tiny remainder, hence the tolerance.
    EXPECT_TRUE(ray.Intersect(Ray3(Vector3(3, -1, -1), Vector3(3, 1, 1)), sqrDist));  // crossing
    EXPECT_NEAR(sqrDist, 0.0f, 1e-10f);
    // Earlier calls wrote to the variable, so the marker is put back before checking that it is
    // left alone.
    sqrDist = kUnwritten;
    // The two sides are not alike: a ray of no length is accepted as the argument and treated as a
    // point, but as the object of the call it fails.
    EXPECT_FALSE(Ray3(Vector3(1, 1, 1), Vector3(1, 1, 1)).Intersect(ray, sqrDist));
    EXPECT_EQ(sqrDist, kUnwritten);
}
