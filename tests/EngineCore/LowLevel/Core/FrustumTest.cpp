#include "EngineCore/LowLevel/Core/Frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <random>

using namespace Veltane::EngineCore;

namespace {

// The cube −1 < x, y, z < 1.
Frustum MakeCube() {
    Frustum frustum;
    frustum.Setup(Matrix44::Identity(), Matrix44::Identity());
    return frustum;
}

Matrix44 MakeScaleTranslation(float s, float tx) {
    return Matrix44(s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, tx, 0, 0, 1);
}

}  // namespace

TEST(Frustum, IdentityMatricesGiveTheCube) {
    const Frustum frustum = MakeCube();
    const Plane expected[6] = {Plane(-1, 0, 0, 1), Plane(1, 0, 0, 1), Plane(0, 1, 0, 1),
                               Plane(0, -1, 0, 1), Plane(0, 0, -1, 1), Plane(0, 0, 1, 1)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(frustum.GetPlane(i), expected[i]) << i;
}

TEST(Frustum, PlanesComeFromProjectionTimesViewAndAreNormalised) {
    // Projection halves, view moves by +2 along x: inside is −4 < x < 0, not −6 < x < −2.
    Frustum frustum;
    frustum.Setup(MakeScaleTranslation(1, 2), MakeScaleTranslation(0.5f, 0));
    EXPECT_EQ(frustum.Intersect(Sphere(Vector3(-1, 0, 0), 0.1f)), Frustum::kInside);
    EXPECT_EQ(frustum.Intersect(Sphere(Vector3(-5, 0, 0), 0.1f)), Frustum::kOutside);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(frustum.GetPlane(i).GetNormal().GetSquaredLength(), 1.0f, 1e-6f) << i;
    // Distances are in world units: the plane x = 0 lies 1 from x = −1.
    EXPECT_NEAR(frustum.GetPlane(0).GetDistance(Vector3(-1, 0, 0)), 1.0f, 1e-6f);

    // A real perspective: a point ahead of the eye is seen, one behind it is not.
    Matrix44 projection;
    projection.CreatePersp(1.0f, 1.0f, 1.0f, 100.0f);
    frustum.Setup(Matrix44::Identity(), projection);
    EXPECT_EQ(frustum.Intersect(Sphere(Vector3(0, 0, -10), 0.5f)), Frustum::kInside);
    EXPECT_EQ(frustum.Intersect(Sphere(Vector3(0, 0, 10), 0.5f)), Frustum::kOutside);
    EXPECT_EQ(frustum.Intersect(Sphere(Vector3(0, 0, -200), 0.5f)), Frustum::kOutside);
}

TEST(Frustum, SphereBoundaries) {
    const Frustum frustum = MakeCube();
    struct Case {
        const char* pName;
        Sphere oSphere;
        int iExpected;
    };
    const Case cases[] = {
        {"outside by exactly its radius", Sphere(Vector3(2, 0, 0), 1), Frustum::kOutside},
        {"a hair closer", Sphere(Vector3(1.9999999f, 0, 0), 1), Frustum::kIntersecting},
        {"radius 0 on a plane", Sphere(Vector3(0, 0, -1), 0), Frustum::kOutside},
        {"radius 0 just inside", Sphere(Vector3(0, 0, -0.9999999f), 0), Frustum::kInside},
        {"inside but within its radius of a plane", Sphere(Vector3(0.5f, 0, 0), 0.6f), Frustum::kIntersecting},
        {"inside, touching a plane from within", Sphere(Vector3(0, 0, 0), 1), Frustum::kIntersecting},
        {"wholly inside", Sphere(Vector3(0, 0.2f, 0), 0.5f), Frustum::kInside},
        {"outside near an edge, behind no single plane", Sphere(Vector3(1.5f, 1.5f, 0), 0.6f),
         Frustum::kIntersecting},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frustum.Intersect(c.oSphere), c.iExpected) << c.pName;
        EXPECT_EQ(frustum.IntersectFast(c.oSphere), c.iExpected != Frustum::kOutside) << c.pName;
    }
}

TEST(Frustum, BoxBoundaries) {
    const Frustum frustum = MakeCube();
    struct Case {
        const char* pName;
        Box oBox;
        int iExpected;
    };
    const Case cases[] = {
        {"a face in a plane, the rest outside", Box(Vector3(1, -0.5f, -0.5f), Vector3(2, 0.5f, 0.5f)),
         Frustum::kOutside},
        {"one corner strictly inside", Box(Vector3(0.999f, 0.999f, 0.999f), Vector3(3, 3, 3)), Frustum::kIntersecting},
        {"wholly inside", Box(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)), Frustum::kInside},
        {"inside with a face on a plane", Box(Vector3(-0.5f, -0.5f, -0.5f), Vector3(1, 0.5f, 0.5f)),
         Frustum::kIntersecting},
        {"larger than the frustum", Box(Vector3(-5, -5, -5), Vector3(5, 5, 5)), Frustum::kIntersecting},
        {"far behind the near plane", Box(Vector3(-0.5f, -0.5f, -9), Vector3(0.5f, 0.5f, -8)), Frustum::kOutside},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frustum.Intersect(c.oBox), c.iExpected) << c.pName;
        EXPECT_EQ(frustum.IntersectFast(c.oBox), c.iExpected != Frustum::kOutside) << c.pName;
    }
}

// A frustum whose first plane, 0.48x + 0.6y + 0.64z = 0, passes slantwise
// through the origin, so that a box can touch it with a single corner.
TEST(Frustum, BoxWithOneCornerOnASlantedPlane) {
    // Rows of the view matrix: (−0.48, −0.6, −0.64, 1), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1).
    const Matrix44 view(-0.48f, 0, 0, 0, -0.6f, 1, 0, 0, -0.64f, 0, 1, 0, 1, 0, 0, 1);
    Frustum frustum;
    frustum.Setup(view, Matrix44::Identity());
    ASSERT_EQ(frustum.GetPlane(0).d, 0.0f);
    struct Case {
        const char* pName;
        Box oBox;
        int iExpected;
    };
    const Case cases[] = {
        {"inside, one corner exactly on the plane", Box(Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f)),
         Frustum::kIntersecting},
        {"the same moved off the plane", Box(Vector3(0.01f, 0.01f, 0.01f), Vector3(0.5f, 0.5f, 0.5f)),
         Frustum::kInside},
        {"outside, one corner exactly on the plane", Box(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0, 0, 0)),
         Frustum::kOutside},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frustum.Intersect(c.oBox), c.iExpected) << c.pName;
        EXPECT_EQ(frustum.IntersectFast(c.oBox), c.iExpected != Frustum::kOutside) << c.pName;
    }
}

// The quick box test agrees with the full one's corner count on boxes near slanted planes, where rounding
// decides, on boxes with an infinite side, whose corners a zero coefficient turns into NaN, and on boxes with
// swapped corners or a NaN corner.
TEST(Frustum, QuickBoxTestAgreesWithTheCornerCount) {
    // Rows of the view matrix turn the cube about two axes, so that no plane is axis-aligned.
    const Matrix44 slanted(0.6f, 0.48f, 0.64f, 0, -0.8f, 0.36f, 0.48f, 0, 0, -0.8f, 0.6f, 0, 0.01f, -0.02f, 0.03f, 1);
    const Frustum frusta[2] = {MakeCube(), [&] {
                                   Frustum f;
                                   f.Setup(slanted, Matrix44::Identity());
                                   return f;
                               }()};
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-1.5f, 1.5f), extent(0.0f, 0.6f);
    u32 outside = 0, seen = 0;
    for (u32 i = 0; i < 20000; ++i) {
        Vector3 low(place(random), place(random), place(random));
        Vector3 high = low + Vector3(extent(random), extent(random), extent(random));
        // Now and then a side reaches to infinity.
        if (i % 7 == 0) high.x = inf;
        if (i % 11 == 0) low.y = -inf;
        if (i % 13 == 0) std::swap(low.z, high.z);
        if (i % 101 == 0) high.y = std::numeric_limits<float>::quiet_NaN();
        const Box box(low, high);
        for (const Frustum& frustum : frusta) {
            const bool quick = frustum.IntersectFast(box);
            ASSERT_EQ(quick, frustum.Intersect(box) != Frustum::kOutside) << i;
            ++(quick ? seen : outside);
        }
    }
    // Both answers come up often enough for the agreement to mean something.
    EXPECT_GT(outside, 2000u);
    EXPECT_GT(seen, 2000u);
    // The cube's side planes have zero coefficients: an infinite side must not hide a box reaching in.
    EXPECT_TRUE(frusta[0].IntersectFast(Box(Vector3(-0.5f, -0.5f, -0.5f), Vector3(inf, 0.5f, 0.5f))));
}

// Where the last bit decides: with the farthest corner's terms 1, 2^-24 and -1 and d = 2^-25, the sum taken in
// its written order is 2^-25, inside; grouped otherwise it rounds to 0. The quick test must add in the corner
// count's order whichever of the six planes it is.
TEST(Frustum, QuickBoxTestRoundsEachPlanesSumInTheWrittenOrder) {
    const Box box(Vector3(-1.0f, -1.0f, -2.0f), Vector3(1.0f, std::ldexp(1.0f, -24), -1.0f));
    for (int p = 0; p < 6; ++p) {
        Frustum frustum;
        for (Plane& plane : frustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
        frustum.aPlanes[p] = Plane(1.0f, 1.0f, 1.0f, std::ldexp(1.0f, -25));
        EXPECT_NE(frustum.Intersect(box), Frustum::kOutside) << p;
        EXPECT_TRUE(frustum.IntersectFast(box)) << p;
    }
}

TEST(Frustum, CylinderMayBeVisible) {
    const Frustum frustum = MakeCube();
    struct Case {
        const char* pName;
        Cylinder oCylinder;
        bool bExpected;
    };
    const Case cases[] = {
        {"across the cube", Cylinder(Vector3(-5, 0, 0), Vector3(5, 0, 0), 0.1f), true},
        {"beside a face, parallel to it", Cylinder(Vector3(2, -5, 0), Vector3(2, 5, 0), 0.5f), false},
        {"beside a face, wide enough to reach in", Cylinder(Vector3(2, -5, 0), Vector3(2, 5, 0), 1.5f), true},
        // Its bounding sphere would reach the cube; its end disk does not.
        {"pointing at a face from afar", Cylinder(Vector3(3, 0, 0), Vector3(5, 0, 0), 10), false},
        {"axis of no length, as a sphere", Cylinder(Vector3(2, 0, 0), Vector3(2, 0, 0), 1.5f), true},
        {"axis of no length, out of reach", Cylinder(Vector3(3, 0, 0), Vector3(3, 0, 0), 1.5f), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frustum.IntersectFast(c.oCylinder), c.bExpected) << c.pName;
        EXPECT_EQ(frustum.Intersect(c.oCylinder), c.bExpected) << c.pName;
    }
}
