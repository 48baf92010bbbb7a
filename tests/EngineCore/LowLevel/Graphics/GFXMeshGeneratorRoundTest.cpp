/*
 * Checks the generator's circles, disks, spheres, cylinders and cones against positions, texture
 * coordinates, counts and volumes worked out by hand. Each shape goes into a new subset of a mesh
 * and is read back as stored vertices (VerticesOf) or as triangle corners in written order
 * (CornersOf), the order that lookups such as tube[12] depend on. Two tests pin vertices for small
 * counts, one sweeps the counts a byte can hold, and the last compares normals and signed volumes,
 * which also covers winding.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/MeshOpsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::MeshOpsTestSupport;
using MeshTestSupport::NewMesh;

namespace {

GFXMeshGenerator& RoundGenerator() { return *GFXMeshGenerator::GetInstance(); }

// Position is compared within 1e-4 and texture coordinates within 1e-5; t is the expected v, since
// the name v is taken by the vertex.
void ExpectRoundVertex(const Vertex& v, const Vector3& p, float u, float t, const char* what) {
    ExpectNear(p, v.p, 1e-4f, what);
    EXPECT_NEAR(u, v.u, 1e-5f) << what;
    EXPECT_NEAR(t, v.v, 1e-5f) << what;
}

// The volume enclosed by a closed triangle list, positive when its triangles face outwards.
double EnclosedVolume(const std::vector<Vertex>& corners) {
    // Each triangle adds the signed volume of its tetrahedron with the origin: corners (1, 0, 0),
    // (0, 1, 0), (0, 0, 1) add 1/6, and swapping two of them adds -1/6. On a closed surface the
    // parts outside the solid cancel, so it may stand anywhere, but a missing face would make the
    // sum depend on its position.
    double volume = 0;
    for (size_t k = 0; k + 2 < corners.size(); k += 3) {
        const Vector3 &a = corners[k].p, &b = corners[k + 1].p, &c = corners[k + 2].p;
        volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) +
                   double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
                   double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6.0;
    }
    return volume;
}

TEST(GFXMeshGeneratorRoundTest, CirclesDisksAndSpheres) {
    auto mesh = NewMesh();
    GFXMeshSubset* circle = mesh->CreateSubset();
    ASSERT_TRUE(RoundGenerator().GenerateCircle(circle, 2));
    EXPECT_EQ(u32(GFXMeshSubset::kPrimitiveTypeLineStrip), circle->GetPrimitiveType());
    EXPECT_EQ(nullptr, circle->GetIB());
    const std::vector<Vertex> ring = VerticesOf(*circle);
    // Thirty-two segments need 33 points, as a line strip closes only by repeating its start. Each
    // step is 11.25 degrees, so point 8 stands at 90 degrees.
    ASSERT_EQ(33u, ring.size());
    ExpectNear(Vector3(2, 0, 0), ring[0].p, 0.0f, "circle start");
    ExpectNear(Vector3(0, 2, 0), ring[8].p, 1e-5f, "circle quarter");
    EXPECT_EQ(2.0f, ring[32].p.x);
    EXPECT_EQ(0.0f, ring[32].p.y);

    GFXMeshSubset* disk = mesh->CreateSubset();
    ASSERT_TRUE(RoundGenerator().GenerateDisk(disk, 2));
    const std::vector<Vertex> fan = CornersOf(*disk);
    ASSERT_EQ(96u, fan.size());
    ExpectNear(Vector3(0, 0, 0), fan[0].p, 0.0f, "disk centre");
    ExpectNear(Vector3(2, 0, 0), fan[1].p, 1e-6f, "disk rim 0");
    ExpectNear(Vector3(1.96157f, 0.390181f, 0), fan[2].p, 1e-5f, "disk rim 1");
    for (const Vertex& v : fan) ExpectNear(Vector3(0, 0, 1), v.n, 1e-6f, "disk faces +z");

    GFXMeshSubset* sphere = mesh->CreateSubset();
    ASSERT_TRUE(RoundGenerator().GenerateSphere(sphere, Vector3(10, 20, 30), 2, 4));
    const std::vector<Vertex> ball = CornersOf(*sphere);
    // Four segments give 4 bands of 4 cells with two triangles each: 4 * 4 * 6 = 96. Bands are 45
    // degrees apart from pole to pole, so the first ring lies 2 * cos 45 = 1.41421 above the
    // centre and has that same radius.
    ASSERT_EQ(96u, ball.size());
    const float s = 1.41421356f;
    // Corners 0 and 1 coincide at the pole and differ just in u, so the first triangle has no
    // area; it is still written and counted.
    ExpectRoundVertex(ball[0], Vector3(10, 22, 30), 0, 0, "sphere 0");
    ExpectRoundVertex(ball[1], Vector3(10, 22, 30), 0.25f, 0, "sphere 1");
    ExpectRoundVertex(ball[2], Vector3(10, 20 + s, 30 + s), 0.25f, 0.25f, "sphere 2");
    ExpectRoundVertex(ball[3], Vector3(10, 20 + s, 30 + s), 0.25f, 0.25f, "sphere 3");
    ExpectRoundVertex(ball[4], Vector3(10 + s, 20 + s, 30), 0, 0.25f, "sphere 4");
    ExpectRoundVertex(ball[5], Vector3(10, 22, 30), 0, 0, "sphere 5");
    auto seven = NewMesh();
    GFXMeshSubset* sevenfold = seven->CreateSubset();
    RoundGenerator().GenerateSphere(sevenfold, Vector3(0, 0, 0), 1, 7);
    EXPECT_EQ(294u, CornersOf(*sevenfold).size());
}

TEST(GFXMeshGeneratorRoundTest, CylindersAndCones) {
    auto mesh = NewMesh();
    GFXMeshSubset* cylinder = mesh->CreateSubset();
    ASSERT_TRUE(RoundGenerator().GenerateCylinder(cylinder, 0.5f, 2, Vector3(0, 0, 1), Vector3(10, 20, 30), 4, 2, true,
                                                  true));
    const std::vector<Vertex> tube = CornersOf(*cylinder);
    // Each of the 4 sides writes 2 wall quads (12 corners), then a base and a top triangle: 4 *
    // (12 + 3 + 3) = 72. So corners 12 to 14 are the first side's base cap and 15 to 17 its top
    // cap.
    ASSERT_EQ(72u, tube.size());
    ExpectRoundVertex(tube[12], Vector3(10, 20.5f, 30), 0.5f, 0, "base cap 0");
    ExpectRoundVertex(tube[13], Vector3(10.5f, 20, 30), 1, 0.5f, "base cap 1");
    ExpectRoundVertex(tube[14], Vector3(10, 20, 30), 0.5f, 0.5f, "base cap centre");
    ExpectRoundVertex(tube[15], Vector3(10.5f, 20, 32), 0.5f, 0, "top cap 0");
    ExpectRoundVertex(tube[16], Vector3(10, 20.5f, 32), 1, 0.5f, "top cap 1");
    ExpectRoundVertex(tube[17], Vector3(10, 20, 32), 0.5f, 0.5f, "top cap centre");
    for (u32 k = 12; k < 15; ++k) ExpectNear(Vector3(0, 0, -1), tube[k].n, 1e-5f, "base cap faces -axis");
    for (u32 k = 15; k < 18; ++k) ExpectNear(Vector3(0, 0, 1), tube[k].n, 1e-5f, "top cap faces +axis");

    GFXMeshSubset* cone = mesh->CreateSubset();
    ASSERT_TRUE(RoundGenerator().GenerateCone(cone, 0.6f, 3, Vector3(0, 0, 1), Vector3(0, 0, 0), 4, 3, true));
    const std::vector<Vertex> spike = CornersOf(*cone);
    // With 3 segments each side writes a tip triangle, two wall quads and a cap triangle: 4 * (3 +
    // 12 + 3) = 72. The tip ring is one segment below the tip, so its radius is 0.6 / 3 = 0.2 at
    // height 2.
    ASSERT_EQ(72u, spike.size());
    ExpectRoundVertex(spike[0], Vector3(0.2f, 0, 2), 0, 0.333333f, "tip ring 0");
    ExpectRoundVertex(spike[1], Vector3(0, 0.2f, 2), 0.25f, 0.333333f, "tip ring 1");
    ExpectRoundVertex(spike[2], Vector3(0, 0, 3), 1, 1, "tip");
    ExpectRoundVertex(spike[15], Vector3(0, 0.6f, 0), 0.5f, 1, "cone cap 0");
    ExpectRoundVertex(spike[16], Vector3(0.6f, 0, 0), 1, 0.5f, "cone cap 1");
    ExpectRoundVertex(spike[17], Vector3(0, 0, 0), 0.5f, 0.5f, "cone cap centre");

    // Ring radius follows |up x A|; a zero axis collapses every ring onto the base; 0 sides write nothing.
    struct AxisCase {
        Vector3 oAxis;
        float fRingRadius;
    };
    // The first two axes sit on either side of a switch of up: at y = 0.5 up is +y and the radius
    // is the axis' z, 0.866; at y = 0.51 up is +z and the radius is its y, 0.51. The axis (0, 0,
    // 2) gives 1, not 2, because it is normalised first.
    for (const AxisCase& c : {AxisCase{Vector3(0, 0.5f, 0.8660254f), 0.866f}, AxisCase{Vector3(0, 0.51f, 0.86f), 0.51f},
                              AxisCase{Vector3(0, 0, 2), 1.0f}, AxisCase{Vector3(0, 0, 0), 0.0f}}) {
        GFXMeshSubset* tilted = mesh->CreateSubset();
        ASSERT_TRUE(RoundGenerator().GenerateCylinder(tilted, 1, 2, c.oAxis, Vector3(0, 0, 0), 8, 1, false, false));
        const std::vector<Vertex> side = CornersOf(*tilted);
        ASSERT_EQ(48u, side.size());
        EXPECT_NEAR(c.fRingRadius, side[0].p.GetLength(), 0.002f) << c.oAxis.y;
    }
    GFXMeshSubset* top = mesh->CreateSubset();
    RoundGenerator().GenerateCylinder(top, 1, 2, Vector3(0, 0, 2), Vector3(0, 0, 0), 4, 1, false, true);
    // The flags are base cap, then top cap. Without a base cap, one segment writes 6 wall corners
    // a side, then the top triangle, whose third corner is the centre.
    EXPECT_NEAR(2.0f, CornersOf(*top)[6 + 2].p.z, 1e-6f) << "top centre at base + L along the unit axis";
    GFXMeshSubset* none = mesh->CreateSubset();
    // Zero sides count as success with an empty vertex buffer, whereas the cone with zero segments
    // below is refused and gets no buffer.
    EXPECT_TRUE(RoundGenerator().GenerateCylinder(none, 1, 2, Vector3(0, 1, 0), Vector3(0, 0, 0), 0, 2, true, true));
    EXPECT_EQ(0u, none->GetVB()->GetVertexCount());
    GFXMeshSubset* capsOnly = mesh->CreateSubset();
    RoundGenerator().GenerateCylinder(capsOnly, 1, 2, Vector3(0, 1, 0), Vector3(0, 0, 0), 5, 0, true, true);
    // Zero segments leave out the wall and keep the caps: 5 * (3 + 3) = 30. The loop below would
    // catch a NaN from dividing by the segment count.
    EXPECT_EQ(30u, CornersOf(*capsOnly).size());
    for (const Vertex& v : CornersOf(*capsOnly)) EXPECT_FALSE(std::isnan(v.p.y));
    GFXMeshSubset* flat = mesh->CreateSubset();
    EXPECT_FALSE(RoundGenerator().GenerateCone(flat, 1, 2, Vector3(0, 1, 0), Vector3(0, 0, 0), 4, 0, true));
    EXPECT_EQ(nullptr, flat->GetVB());
    GFXMeshSubset* tips = mesh->CreateSubset();
    RoundGenerator().GenerateCone(tips, 1, 2, Vector3(0, 1, 0), Vector3(0, 0, 0), 6, 1, false);
    EXPECT_EQ(18u, CornersOf(*tips).size());
}

// Every count a byte allows writes exactly the vertices the shape's formula gives (run under AddressSanitizer
// too, where a vertex written past the buffer would show): the welded subset's index list is the written list.
// Spheres grow with the square of the count, and cones are smoothed by comparing every pair of vertices, so
// those two take every count to 24 (spheres, and one of 100) and 64 (cones, and 255); their loops are counted,
// so the count does not hang on how the angle sums round.
TEST(GFXMeshGeneratorRoundTest, EveryByteCountWritesItsVertexCount) {
    auto mesh = NewMesh();
    auto indexCount = [](const GFXMeshSubset* subset) { return subset->GetIB() ? subset->GetIB()->GetIndexCount() : 0; };
    // The counter is wider than u8, which would wrap from 255 to 0 and never end the loop.
    for (u32 n = 1; n <= 255; ++n) {
        const u8 count = u8(n);
        if (n <= 24 || n == 100) {
            GFXMeshSubset* sphere = mesh->CreateSubset();
            ASSERT_TRUE(RoundGenerator().GenerateSphere(sphere, Vector3(0, 0, 0), 1, count));
            EXPECT_EQ(6 * n * n, indexCount(sphere)) << "sphere " << n;
        }
        GFXMeshSubset* cylinder = mesh->CreateSubset();
        ASSERT_TRUE(RoundGenerator().GenerateCylinder(cylinder, 1, 1, Vector3(0, 1, 0), Vector3(), count, 1, true, true));
        EXPECT_EQ(12 * n, indexCount(cylinder)) << "cylinder " << n;
        if (n <= 64 || n == 255) {
            GFXMeshSubset* cone = mesh->CreateSubset();
            ASSERT_TRUE(RoundGenerator().GenerateCone(cone, 1, 1, Vector3(0, 1, 0), Vector3(), count, 2, true));
            EXPECT_EQ(n * (6 + 3) + 3 * n, indexCount(cone)) << "cone " << n;
        }
        mesh->DestroyAllSubsets();
    }
}

TEST(GFXMeshGeneratorRoundTest, NormalsAndVolumesAgreeWithTheGeometry) {
    // Smooth sphere normals point from the centre, within a degree and a half at 20 segments, half a degree at 64.
    struct SphereCase {
        u8 iSegments;
        double fMaxDegrees;
    };
    const Vector3 centre(1, 2, 3);
    for (const SphereCase& c : {SphereCase{20, 1.5}, SphereCase{64, 0.5}}) {
        auto mesh = NewMesh();
        GFXMeshSubset* sphere = mesh->CreateSubset();
        RoundGenerator().GenerateSphere(sphere, centre, 2, c.iSegments);
        for (const Vertex& v : VerticesOf(*sphere)) {
            const Vector3 radial = (v.p - centre) / 2.0f;
            const double cosine = double(radial.Dot(v.n)) / (double(radial.GetLength()) * v.n.GetLength());
            // A larger cosine means a smaller angle: 1.5 degrees demands more than 0.99966.
            ASSERT_GT(cosine, std::cos(c.fMaxDegrees * M_PI / 180.0)) << int(c.iSegments);
        }
    }
    // Signed volumes: positive (outward triangles) and equal to the solids the shapes approximate.
    auto mesh = NewMesh();
    struct VolumeCase {
        const char* sName;
        GFXMeshSubset* pSubset;
        double fExpected;
        double fTolerance;
    };
    GFXMeshSubset* box = mesh->CreateSubset();
    RoundGenerator().GenerateBox(box, Vector3(1, 2, 3), Vector3(5, 6, 7));
    GFXMeshSubset* sphere = mesh->CreateSubset();
    RoundGenerator().GenerateSphere(sphere, Vector3(0, 0, 0), 1, 64);
    GFXMeshSubset* prism = mesh->CreateSubset();
    RoundGenerator().GenerateCylinder(prism, 1, 2, Vector3(0, 1, 0), Vector3(1, 1, 1), 6, 3, true, true);
    GFXMeshSubset* pyramid = mesh->CreateSubset();
    RoundGenerator().GenerateCone(pyramid, 1, 3, Vector3(1, 0, 0), Vector3(0, 0, 0), 5, 2, true);
    // A regular n-gon of radius 1 has the area n / 2 * sin(2 pi / n), 2.598 for six sides.
    // Comparing with the prism and pyramid on that polygon, not with a round cylinder and cone,
    // permits a tolerance of 1e-4; the sphere is compared with the true ball and allowed 0.5
    // percent.
    const double hexagon = 6 * 0.5 * std::sin(2 * M_PI / 6);  // area of the 6-sided ring of radius 1
    const double pentagon = 5 * 0.5 * std::sin(2 * M_PI / 5);
    const VolumeCase cases[] = {
        {"box", box, 6.0, 1e-5},
        {"sphere of 64", sphere, 4.0 / 3.0 * M_PI, 4.0 / 3.0 * M_PI * 0.005},
        {"hexagonal prism", prism, hexagon * 2, 1e-4},
        {"pentagonal pyramid", pyramid, pentagon * 3 / 3, 1e-4},
    };
    for (const VolumeCase& c : cases) {
        const double volume = EnclosedVolume(CornersOf(*c.pSubset));
        EXPECT_GT(volume, 0.0) << c.sName;
        EXPECT_NEAR(c.fExpected, volume, c.fTolerance) << c.sName;
    }
}

}  // namespace
