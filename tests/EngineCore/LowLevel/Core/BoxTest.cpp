#include "EngineCore/LowLevel/Core/Box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

struct Point {
    double x[3];
};

// Whether the triangle meets the box from lo to hi, decided by clipping the
// triangle to the box in double precision (Sutherland–Hodgman): anything left
// means they share a point. Independent of the separating axes.
bool ClippedTriangleRemains(const Vector3& a, const Vector3& b, const Vector3& c, const double* lo,
                            const double* hi) {
    std::vector<Point> polygon = {{{a.x, a.y, a.z}}, {{b.x, b.y, b.z}}, {{c.x, c.y, c.z}}};
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            // Inside when sign · (x − bound) ≤ 0.
            const double bound = side ? hi[axis] : lo[axis], sign = side ? 1.0 : -1.0;
            std::vector<Point> kept;
            for (size_t i = 0; i < polygon.size(); ++i) {
                const Point& p = polygon[i];
                const Point& q = polygon[(i + 1) % polygon.size()];
                const double dp = sign * (p.x[axis] - bound), dq = sign * (q.x[axis] - bound);
                if (dp <= 0)
                    kept.push_back(p);
                if ((dp < 0 && dq > 0) || (dp > 0 && dq < 0)) {
                    Point cut;
                    for (int k = 0; k < 3; ++k) cut.x[k] = p.x[k] + (q.x[k] - p.x[k]) * (dp / (dp - dq));
                    kept.push_back(cut);
                }
            }
            polygon = kept;
            if (polygon.empty())
                return false;
        }
    }
    return true;
}

}  // namespace

TEST(Box, FacePlanes) {
    const Box box(Vector3(0, 0, 0), Vector3(1, 2, 3));
    struct Case {
        unsigned char iFace;
        bool bOutward;
        Plane oExpected;
    };
    const Case cases[] = {
        {0, true, Plane(1, 0, 0, -1)},  {0, false, Plane(-1, 0, 0, 1)}, {1, true, Plane(0, 1, 0, -2)},
        {1, false, Plane(0, -1, 0, 2)}, {2, true, Plane(0, 0, 1, -3)},  {2, false, Plane(0, 0, -1, 3)},
        {3, true, Plane(-1, 0, 0, 0)},  {3, false, Plane(1, 0, 0, 0)},  {4, true, Plane(0, -1, 0, 0)},
        {4, false, Plane(0, 1, 0, 0)},  {5, true, Plane(0, 0, -1, 0)},  {5, false, Plane(0, 0, 1, 0)},
        {6, true, Plane(0, 1, 0, 0)},   {6, false, Plane(0, 1, 0, 0)},  {255, true, Plane(0, 1, 0, 0)},
    };
    const Vector3 inside(0.5f, 1.0f, 1.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "face " << int(c.iFace) << " outward " << c.bOutward);
        const Plane plane = box.GetPlane(c.iFace, c.bOutward);
        EXPECT_EQ(plane.a, c.oExpected.a);
        EXPECT_EQ(plane.b, c.oExpected.b);
        EXPECT_EQ(plane.c, c.oExpected.c);
        EXPECT_EQ(plane.d, c.oExpected.d);
        if (c.iFace < 6) {
            EXPECT_EQ(plane.GetDistance(inside) > 0, !c.bOutward);
        }
    }
    // The face planes take the corners as they stand, even swapped.
    const Box swapped(Vector3(1, 2, 3), Vector3(0, 0, 0));
    EXPECT_EQ(swapped.GetPlane(0, true), Plane(1, 0, 0, 0));
}

TEST(Box, TriangleOverlap) {
    struct Case {
        const char* pName;
        Vector3 a, b, c;
        bool bExpected;
    };
    const float justOut = 1.0000001f;  // the next float after 1
    const Case cases[] = {
        {"inside", {0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, true},
        {"in the plane of a face, inside its rectangle", {1, -0.5f, -0.5f}, {1, 0.5f, -0.5f}, {1, 0, 0.5f}, true},
        {"the same a hair outward", {justOut, -0.5f, -0.5f}, {justOut, 0.5f, -0.5f}, {justOut, 0, 0.5f}, false},
        {"touching a corner only", {1, 1, 1}, {2, 1, 1}, {2, 2, 1}, true},
        {"touching an edge only", {1, 1, -5}, {1, 1, 5}, {3, 3, 0}, true},
        {"much larger than the box, through it", {-100, -100, 0}, {100, -100, 0}, {0, 100, 0}, true},
        {"slanted through the box, no vertex inside", {-3, 0, -3}, {3, 0.2f, 3}, {0, 5, 0}, true},
        {"separated by an edge axis only", {2.1f, 0, 0}, {0, 2.1f, 0}, {3, 3, 0}, false},
        {"touching along the same edge axis", {2, 0, 0}, {0, 2, 0}, {3, 3, 0}, true},
        {"beyond one face", {0, 0, 1.5f}, {1, 0, 2}, {0, 1, 2}, false},
        {"point inside", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"point on a corner", {-1, 1, -1}, {-1, 1, -1}, {-1, 1, -1}, true},
        {"point just outside", {justOut, 0, 0}, {justOut, 0, 0}, {justOut, 0, 0}, false},
        {"segment through the box", {-5, 0, 0}, {5, 0, 0}, {0, 0, 0}, true},
        {"segment beside the box", {-5, 2, 0}, {5, 2, 0}, {0, 2, 0}, false},
    };
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    const Box swapped(Vector3(1, 1, 1), Vector3(-1, -1, -1));
    // A box off the origin, so the centring is exercised too.
    const Vector3 shift(10, -20, 30);
    const Box moved(Vector3(9, -21, 29), Vector3(11, -19, 31));
    for (const Case& c : cases) {
        EXPECT_EQ(box.Intersect(c.a, c.b, c.c), c.bExpected) << c.pName;
        EXPECT_EQ(box.Intersect(c.c, c.a, c.b), c.bExpected) << c.pName << " (rotated corners)";
        EXPECT_EQ(swapped.Intersect(c.a, c.b, c.c), c.bExpected) << c.pName << " (swapped box)";
        if (c.a.x != justOut) {
            EXPECT_EQ(moved.Intersect(c.a + shift, c.b + shift, c.c + shift), c.bExpected) << c.pName << " (moved)";
        }
    }
}

TEST(Box, PlaneBoxOverlapBounds) {
    const float half[3] = {1, 2, 3};
    const float normal[3] = {1, 0, 0};
    EXPECT_EQ(planeBoxOverlap(normal, 0.0f, half), 1);
    EXPECT_EQ(planeBoxOverlap(normal, -1.0f, half), 1);  // x = 1, on the face
    EXPECT_EQ(planeBoxOverlap(normal, 1.0f, half), 1);   // x = -1, on the other face
    EXPECT_EQ(planeBoxOverlap(normal, -1.001f, half), 0);
    EXPECT_EQ(planeBoxOverlap(normal, 1.001f, half), 0);
    const float diagonal[3] = {-1, 1, 1};
    EXPECT_EQ(planeBoxOverlap(diagonal, -6.0f, half), 1);  // through the corner (-1, 2, 3)
    EXPECT_EQ(planeBoxOverlap(diagonal, -6.01f, half), 0);
}

// A placed box found from centre and half extents: exact where the corners' box is exact, and refused when a
// side is infinite or NaN, where the corners must be placed one by one.
TEST(Box, PlacedByAMatrix) {
    const float inf = INFINITY, nan = NAN;
    // Turn of 90° about Z (x → y, y → −x), scale 2 on Z, then moved by (10, 20, 30).
    const Matrix44 turn(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1);
    struct Case {
        const char* pWhat;
        Box local;
        bool placed;
        Box expected;
    };
    const Case cases[] = {
        {"unequal sides", Box(Vector3(1, 2, 3), Vector3(2, 5, 4)), true, Box(Vector3(5, 21, 36), Vector3(8, 22, 38))},
        {"corners swapped", Box(Vector3(2, 5, 4), Vector3(1, 2, 3)), true, Box(Vector3(5, 21, 36), Vector3(8, 22, 38))},
        {"flat", Box(Vector3(1, 2, 3), Vector3(1, 2, 3)), true, Box(Vector3(8, 21, 36), Vector3(8, 21, 36))},
        {"infinite side", Box(Vector3(0, 0, -inf), Vector3(1, 1, 1)), false, Box()},
        {"NaN corner", Box(Vector3(0, nan, 0), Vector3(1, 1, 1)), false, Box()},
        {"centre overflows", Box(Vector3(0, 0, 3e38f), Vector3(1, 1, 3e38f)), false, Box()},
    };
    for (const Case& c : cases) {
        Box placed(Vector3(-7, -7, -7), Vector3(-7, -7, -7));
        EXPECT_EQ(c.local.GetPlaced(turn, placed), c.placed) << c.pWhat;
        if (!c.placed) continue;
        EXPECT_EQ(placed.min, c.expected.min) << c.pWhat;
        EXPECT_EQ(placed.max, c.expected.max) << c.pWhat;
    }
    // A diagonal turn spreads a unit cube over √2 on both turned axes.
    const float r = std::sqrt(0.5f);
    const Matrix44 diagonal(r, r, 0, 0, -r, r, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Box placed;
    ASSERT_TRUE(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)).GetPlaced(diagonal, placed));
    EXPECT_FLOAT_EQ(placed.max.x, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(placed.min.y, -std::sqrt(2.0f));
    EXPECT_EQ(placed.max.z, 1.0f);
}

// Random triangles about a box of unequal extents: thin slivers and large
// slanted ones, so that each of the thirteen separating axes decides some of
// them. Cases within a hair of touching, where single precision may decide
// either way, are skipped.
TEST(Box, TriangleOverlapMatchesClipping) {
    std::mt19937 random(1214);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const Vector3 centre(3, -2, 1), half(0.5f, 1.5f, 1.0f);
    const Box box(centre - half, centre + half);
    const double margin = 1e-4;
    double grownLo[3], grownHi[3], shrunkLo[3], shrunkHi[3];
    for (int k = 0; k < 3; ++k) {
        grownLo[k] = double(centre[k]) - half[k] - margin;
        grownHi[k] = double(centre[k]) + half[k] + margin;
        shrunkLo[k] = double(centre[k]) - half[k] + margin;
        shrunkHi[k] = double(centre[k]) + half[k] - margin;
    }
    int overlaps = 0, misses = 0;
    for (int i = 0; i < 20000; ++i) {
        const float reach = (i % 2) ? 2.5f : 6.0f;
        const Vector3 a = centre + Vector3(unit(random), unit(random), unit(random)) * reach;
        // Slivers: the other two corners near a line from the first.
        const Vector3 along = Vector3(unit(random), unit(random), unit(random)) * 5.0f;
        const float width = (i % 3 == 0) ? 0.05f : 3.0f;
        const Vector3 b = a + along + Vector3(unit(random), unit(random), unit(random)) * width;
        const Vector3 c = a - along * unit(random) + Vector3(unit(random), unit(random), unit(random)) * width;
        const bool bGrown = ClippedTriangleRemains(a, b, c, grownLo, grownHi);
        const bool bShrunk = ClippedTriangleRemains(a, b, c, shrunkLo, shrunkHi);
        if (bGrown != bShrunk)
            continue;
        (bGrown ? overlaps : misses)++;
        ASSERT_EQ(box.Intersect(a, b, c), bGrown)
            << "triangle (" << a.x << ", " << a.y << ", " << a.z << "), (" << b.x << ", " << b.y << ", " << b.z
            << "), (" << c.x << ", " << c.y << ", " << c.z << ")";
    }
    // Both answers are well represented.
    EXPECT_GT(overlaps, 2000);
    EXPECT_GT(misses, 2000);
}
