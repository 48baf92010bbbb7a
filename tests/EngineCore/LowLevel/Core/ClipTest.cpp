#include "EngineCore/LowLevel/Core/Clipper.h"

#include <vector>

#include <gtest/gtest.h>

using namespace Veltane::EngineCore;

namespace {

typedef Clipper::Polygon Polygon;

Polygon MakePolygon(const std::vector<Vector3>& corners) {
    Polygon polygon;
    for (const Vector3& corner : corners) polygon.Add(corner);
    return polygon;
}

std::vector<Vector3> Corners(const Polygon& polygon) {
    return std::vector<Vector3>(polygon.GetData(), polygon.GetData() + polygon.GetCount());
}

// Twice the signed area in the xy plane: positive for counter-clockwise.
float SignedArea(const Polygon& polygon) {
    float area = 0.0f;
    for (u32 i = 0; i < polygon.GetCount(); ++i) {
        const Vector3& a = polygon[i];
        const Vector3& b = polygon[(i + 1) % polygon.GetCount()];
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}

}  // namespace

TEST(Clipper, OnePlane) {
    // Keeps x < 1.
    const Plane plane(-1, 0, 0, 1);
    struct Case {
        const char* pName;
        std::vector<Vector3> aInput;
        std::vector<Vector3> aExpected;
    };
    const Case cases[] = {
        {"wholly inside: unchanged, same first corner",
         {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}},
         {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}},
        {"one corner out: a quadrilateral",
         {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 2, 0}}},
        {"two corners out: a smaller triangle",
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}},
         {{1, 1, 0}, {0, 0, 0}, {1, 0, 0}}},
        {"a corner exactly on the plane next to an inside corner stands once",
         {{0, 0, 0}, {1, 0, 0}, {2, 2, 0}, {0, 1, 0}},
         {{0, 0, 0}, {1, 0, 0}, {1, 1.5f, 0}, {0, 1, 0}}},
        {"wholly outside", {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}, {}},
        {"lying exactly in the plane", {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, {}},
        {"empty", {}, {}},
    };
    Clipper clipper;
    for (const Case& c : cases) {
        const Polygon input = MakePolygon(c.aInput);
        Polygon output = MakePolygon({{9, 9, 9}});
        EXPECT_EQ(clipper.ClipPolygon(plane, input, output), !c.aExpected.empty()) << c.pName;
        EXPECT_EQ(Corners(output), c.aExpected) << c.pName;
        if (!c.aExpected.empty()) {
            EXPECT_GT(SignedArea(output) * SignedArea(input), 0.0f) << c.pName << ": winding kept";
        }
        // The same polygon as input and output gives the same result.
        Polygon same = MakePolygon(c.aInput);
        EXPECT_EQ(clipper.ClipPolygon(plane, same, same), !c.aExpected.empty()) << c.pName;
        EXPECT_EQ(Corners(same), c.aExpected) << c.pName << " (aliased)";
    }
    // The crossing points do not depend on the plane's scale.
    const Polygon input = MakePolygon({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    Polygon scaled;
    EXPECT_TRUE(clipper.ClipPolygon(Plane(-4, 0, 0, 4), input, scaled));
    EXPECT_EQ(Corners(scaled), (std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 2, 0}}));
}

TEST(Clipper, SixPlanesOfBoxAndFrustum) {
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Frustum cube;
    cube.Setup(Matrix44::Identity(), Matrix44::Identity());
    Clipper clipper;

    const Polygon inside = MakePolygon({{0, 0, 0}, {0.5f, 0, 0.2f}, {0, 0.5f, -0.2f}});
    Polygon output;
    EXPECT_TRUE(clipper.ClipPolygon(box, inside, output));
    EXPECT_EQ(Corners(output), Corners(inside));

    // A large triangle in z = 0 cut down to the square it covers.
    const std::vector<Vector3> large = {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}};
    Polygon fromBox, fromFrustum;
    ASSERT_TRUE(clipper.ClipPolygon(box, MakePolygon(large), fromBox));
    ASSERT_TRUE(clipper.ClipPolygon(cube, MakePolygon(large), fromFrustum));
    EXPECT_EQ(Corners(fromBox), Corners(fromFrustum));
    for (const Vector3& corner : Corners(fromBox)) {
        EXPECT_LE(std::fabs(corner.x), 1.0f);
        EXPECT_LE(std::fabs(corner.y), 1.0f);
    }
    EXPECT_NEAR(SignedArea(fromBox), 2.0f * 4.0f, 1e-4f);  // the whole 2 × 2 square, counter-clockwise

    // Input and output may be the same polygon.
    Polygon aliased = MakePolygon(large);
    ASSERT_TRUE(clipper.ClipPolygon(box, aliased, aliased));
    EXPECT_EQ(Corners(aliased), Corners(fromBox));
    aliased = MakePolygon(large);
    ASSERT_TRUE(clipper.ClipPolygon(cube, aliased, aliased));
    EXPECT_EQ(Corners(aliased), Corners(fromBox));
}

TEST(Clipper, SixPlanesStopAtTheFirstEmptyPass) {
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Clipper clipper;
    const std::vector<Vector3> earlier = {{7, 7, 7}};
    // Beyond the upper x face: the first pass (into the scratch polygon) leaves nothing.
    Polygon output = MakePolygon(earlier);
    EXPECT_FALSE(clipper.ClipPolygon(box, MakePolygon({{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}), output));
    EXPECT_EQ(Corners(output), earlier);
    // Beyond the upper y face: the second pass writes the output empty.
    output = MakePolygon(earlier);
    EXPECT_FALSE(clipper.ClipPolygon(box, MakePolygon({{0, 2, 0}, {0.5f, 2, 0}, {0, 3, 0}}), output));
    EXPECT_EQ(output.GetCount(), 0u);
    // Beyond the upper z face: the third pass empties the scratch; the output keeps the second pass.
    output = MakePolygon(earlier);
    const std::vector<Vector3> beyondZ = {{0, 0, 2}, {0.5f, 0, 2}, {0, 0, 3}};
    EXPECT_FALSE(clipper.ClipPolygon(box, MakePolygon(beyondZ), output));
    EXPECT_EQ(Corners(output), beyondZ);
    // An empty input.
    EXPECT_FALSE(clipper.ClipPolygon(box, Polygon(), output));
}
