/*
 * Checks the generator's boxes, lines, planes, quads, gizmos, inward-facing cube, correction grid
 * and height maps. Tests read a subset through Corners where the written triangle order matters,
 * and through VerticesOf or the buffer counts where the welded result matters. They share one
 * generator instance, so the progress callback and counters used by the height map test outlive a
 * single call. Arguments that are refused must leave the target without buffers or subsets.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/MeshOpsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::MeshOpsTestSupport;
using BufferTestSupport::IndicesOf;
using MeshTestSupport::NewMesh;

namespace {

GFXMeshGenerator& Generator() { return *GFXMeshGenerator::GetInstance(); }

void ExpectVertex(const Vertex& v, const Vector3& p, float u, float t, const char* what, float tolerance = 1e-4f) {
    ExpectNear(p, v.p, tolerance, what);
    EXPECT_NEAR(u, v.u, 1e-5f) << what;
    EXPECT_NEAR(t, v.v, 1e-5f) << what;
}

// The signed volume of a closed triangle list: the sum of a . (b x c) / 6 over its triangles.
double SignedVolume(const std::vector<Vertex>& corners) {
    double volume = 0;
    for (size_t k = 0; k + 2 < corners.size(); k += 3) {
        const Vector3 &a = corners[k].p, &b = corners[k + 1].p, &c = corners[k + 2].p;
        volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) +
                   double(a.y) * (double(b.z) * c.x - double(b.x) * c.z) +
                   double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6.0;
    }
    return volume;
}

// The plain list a generator wrote, read back through the indices of the welded subset.
std::vector<Vertex> Corners(GFXMeshSubset* subset) { return CornersOf(*subset); }

TEST(GFXMeshGeneratorTest, BoxWeldsToFourVerticesAFaceWithOutwardNormals) {
    auto mesh = NewMesh();
    GFXMeshSubset* subset = mesh->CreateSubset();
    ASSERT_TRUE(Generator().GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0)));
    // Each face keeps 4 of its 6 written corners, as the two pairs on the diagonal weld. Faces
    // share no vertices because their normals differ, so 6 * 4 = 24 vertices serve 36 indices.
    EXPECT_EQ(24u, subset->GetVB()->GetVertexCount());
    EXPECT_EQ(36u, subset->GetIB()->GetIndexCount());
    EXPECT_EQ(u32(GFXMeshSubset::kPrimitiveTypeTriangleList), subset->GetPrimitiveType());
    const std::vector<Vertex> corners = Corners(subset);
    ASSERT_EQ(36u, corners.size());
    // The written order survives welding through the indices: the first face is +y.
    for (u32 k = 0; k < 6; ++k) ExpectNear(Vector3(0, 1, 0), corners[k].n, 1e-6f, "+y face normal");
    for (const Vertex& v : corners) {
        EXPECT_EQ(0.5f, std::fabs(v.p.x));
        EXPECT_EQ(0.5f, std::fabs(v.p.z));
    }
    ExpectVertex(corners[0], Vector3(0.5f, 0.5f, 0.5f), 1, 1, "first corner");

    GFXMeshSubset* moved = mesh->CreateSubset();
    ASSERT_TRUE(Generator().GenerateBox(moved, Vector3(2, 4, 6), Vector3(10, 20, 30)));
    ExpectVertex(Corners(moved)[0], Vector3(11, 22, 33), 1, 1, "moved box");
}

TEST(GFXMeshGeneratorTest, LinesPlanesAndQuads) {
    auto mesh = NewMesh();
    for (float length : {1.0f, 5.0f}) {
        GFXMeshSubset* line = mesh->CreateSubset();
        ASSERT_TRUE(Generator().GenerateLine(line, length));
        EXPECT_EQ(u32(GFXMeshSubset::kPrimitiveTypeLineList), line->GetPrimitiveType());
        EXPECT_EQ(nullptr, line->GetIB());
        const std::vector<Vertex> v = VerticesOf(*line);
        ASSERT_EQ(2u, v.size());
        ExpectVertex(v[0], Vector3(0, 0, 0), 0, 0, "line start");
        ExpectVertex(v[1], Vector3(1, 1, 1), 0, 0, "line end");
        ExpectNear(Vector3(0, 0, 0), v[1].n, 0.0f, "line normal");
    }

    struct PlaneCase {
        const char* sName;
        Vector3 oA, oB;
        float fWidth, fHeight, fCell;
        u32 iCorners;
    };
    // A cell takes 12 corners, four triangles around its centre: 4 x 2 cells give 96, and a width
    // of 4.5 needs a fifth column for the last half unit, 5 * 2 * 12 = 120. Axes of length 2 and 3
    // change nothing, as they are normalised.
    const PlaneCase planes[] = {
        {"4 x 2 by 1", Vector3(1, 0, 0), Vector3(0, 1, 0), 4, 2, 1, 96},
        {"4.5 wide", Vector3(1, 0, 0), Vector3(0, 1, 0), 4.5f, 2, 1, 120},
        {"0.5 wide", Vector3(1, 0, 0), Vector3(0, 1, 0), 0.5f, 2, 1, 48},
        {"a = (2, 0, 0), b = (0, 0, 3)", Vector3(2, 0, 0), Vector3(0, 0, 3), 4, 2, 1, 96},
    };
    for (const PlaneCase& c : planes) {
        GFXMeshSubset* plane = mesh->CreateSubset();
        ASSERT_TRUE(Generator().GeneratePlane(plane, Vector3(10, 20, 30), c.oA, c.oB, c.fWidth, c.fHeight, c.fCell))
            << c.sName;
        const std::vector<Vertex> corners = Corners(plane);
        ASSERT_EQ(c.iCorners, corners.size()) << c.sName;
        const Box& box = plane->GetBoundingBox();
        const Vector3 a = c.oA.GetNormalized(), b = c.oB.GetNormalized();
        // The minimum corner lies half the width and half the height back from the centre, (8, 19,
        // 30) in the first case. The order of the axes sets the facing: x then y faces +z, x then
        // z faces -y.
        ExpectNear(Vector3(10, 20, 30) - a * (c.fWidth / 2) - b * (c.fHeight / 2), box.min, 1e-5f, c.sName);
        const Vector3 facing = a.Cross(b);
        for (const Vertex& v : corners) ExpectNear(facing, v.n, 1e-6f, c.sName);
    }
    GFXMeshSubset* plane = mesh->CreateSubset();
    Generator().GeneratePlane(plane, Vector3(10, 20, 30), Vector3(1, 0, 0), Vector3(0, 1, 0), 4, 2, 1);
    ExpectVertex(Corners(plane)[0], Vector3(9, 19, 30), 0, 1, "first plane vertex");
    // The last column of the 4.5-wide plane is 0.5 wide and its centre 0.25 from its edges, still textured 0 to 1.
    GFXMeshSubset* partial = mesh->CreateSubset();
    Generator().GeneratePlane(partial, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 4.5f, 2, 1);
    const std::vector<Vertex> last = Corners(partial);
    // Width 4.5 spans -2.25 to 2.25, so the last column runs from 1.75 to 2.25 with its centre at
    // 2, and the upper row from 0 to 1 with its centre at 0.5. The cell centre is the second
    // corner of the last triangle, hence size - 2.
    const Vertex& centre = last[last.size() - 2];
    ExpectVertex(centre, Vector3(2.0f, 0.5f, 0), 0.5f, 0.5f, "last cell centre");
    // Sizes of zero or below divide into nothing: refused, nothing attached.
    for (const float bad : {0.0f, -1.0f, NAN}) {
        GFXMeshSubset* refused = mesh->CreateSubset();
        // NaN has to be refused too: it fails every ordered comparison, so a check written as size
        // <= 0 would let it pass.
        EXPECT_FALSE(Generator().GeneratePlane(refused, Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), bad, 1, 1));
        EXPECT_FALSE(Generator().GeneratePlane(refused, Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), 1, bad, 1));
        EXPECT_FALSE(Generator().GeneratePlane(refused, Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), 1, 1, bad));
        EXPECT_EQ(nullptr, refused->GetVB());
    }

    auto quadMesh = NewMesh();
    ASSERT_TRUE(Generator().GenerateQuad(quadMesh.get()));
    ASSERT_EQ(1u, quadMesh->GetSubsetCount());
    EXPECT_EQ(5u, quadMesh->GetSubsetAt(0)->GetVB()->GetVertexCount());
    EXPECT_EQ(12u, quadMesh->GetSubsetAt(0)->GetIB()->GetIndexCount());
}

TEST(GFXMeshGeneratorTest, AnOldIndexBufferIsReleasedFirst) {
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, CubeTriangles(), {});
    subset->BuildIB();
    // Index 35 lies past the 2 vertices of the line and the 24 of the box, so a detail level kept
    // from the old geometry would point outside the new vertex buffer.
    subset->AddLOD(BufferTestSupport::MakeIndexBuffer(2, {0, 1, 35}).get(), 1.0f);
    ASSERT_TRUE(Generator().GenerateLine(subset, 1.0f));
    EXPECT_EQ(nullptr, subset->GetIB());
    EXPECT_EQ(0u, subset->GetLODCount());
    ASSERT_TRUE(Generator().GenerateBox(subset, Vector3(1, 1, 1), Vector3(0, 0, 0)));
    EXPECT_EQ(24u, subset->GetVB()->GetVertexCount());
    for (u32 index : IndicesOf(*subset->GetIB())) EXPECT_LT(index, 24u);
}

TEST(GFXMeshGeneratorTest, GizmosAndSpecialMeshes) {
    auto mesh = NewMesh();
    GFXMeshSubset* corners = mesh->CreateSubset();
    ASSERT_TRUE(Generator().GenerateBoxCorners(corners, Vector3(2, 4, 6), Vector3(10, 20, 30)));
    EXPECT_EQ(u32(GFXMeshSubset::kPrimitiveTypeLineList), corners->GetPrimitiveType());
    const std::vector<Vertex> marks = VerticesOf(*corners);
    // There are 8 corners with 3 marks of 2 points each. A mark runs from its corner along an edge
    // for a quarter of that side: 2 / 4 = 0.5 in x, 4 / 4 = 1 in y, 6 / 4 = 1.5 in z.
    ASSERT_EQ(48u, marks.size());
    const Vector3 firstSix[6] = {Vector3(11, 22, 33), Vector3(10.5f, 22, 33), Vector3(11, 22, 33),
                                 Vector3(11, 21, 33), Vector3(11, 22, 33), Vector3(11, 22, 31.5f)};
    for (u32 k = 0; k < 6; ++k) ExpectNear(firstSix[k], marks[k].p, 1e-5f, "box corner marks");
    for (u32 k = 42; k < 48; k += 2) ExpectNear(Vector3(9, 18, 27), marks[k].p, 1e-5f, "last corner");
    for (const Vertex& v : marks) ExpectNear(Vector3(0, 1, 0), v.n, 0.0f, "mark normal");

    auto sky = NewMesh();
    ASSERT_TRUE(Generator().GenerateVRCube(sky.get(), Vector3(2, 4, 6)));
    ASSERT_EQ(6u, sky->GetSubsetCount());
    // The triangles run counter-clockwise seen from inside the cube, the reverse of a box: the
    // first one's edges give (-2, 0, 0) x (-2, -4, 0), which points to +z, towards the centre.
    const Vector3 faceZ[6] = {Vector3(1, 2, -3), Vector3(-1, 2, -3), Vector3(-1, -2, -3),
                              Vector3(-1, -2, -3), Vector3(1, -2, -3), Vector3(1, 2, -3)};
    const std::vector<Vertex> first = Corners(sky->GetSubsetAt(0));
    ASSERT_EQ(6u, first.size());
    for (u32 k = 0; k < 6; ++k) {
        ExpectNear(faceZ[k], first[k].p, 0.0f, "sky face -z");
        ExpectNear(Vector3(0, 0, 1), first[k].n, 1e-6f, "sky normal inwards");
    }
    // Faces in the order -z, +x, +z, -x, +y, -y, each facing the centre.
    const Vector3 inwards[6] = {Vector3(0, 0, 1), Vector3(-1, 0, 0), Vector3(0, 0, -1),
                                Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 1, 0)};
    for (u32 f = 0; f < 6; ++f) {
        EXPECT_EQ(4u, sky->GetSubsetAt(f)->GetVB()->GetVertexCount());
        for (const Vertex& v : VerticesOf(*sky->GetSubsetAt(f))) ExpectNear(inwards[f], v.n, 1e-6f, "face");
    }

    auto plane = NewMesh();
    ASSERT_TRUE(Generator().GeneratePerspectiveCorrectionPlane(plane.get()));
    const std::vector<Vertex> grid = Corners(plane->GetSubsetAt(0));
    // The grid has 16 x 16 cells of 6 corners. Texture coordinates advance by 1/16 at the rim
    // while positions are uneven: equal cells over -8 to 8 would put vertex 0 at -7, but it lies
    // at -7.38268, so the corner cell is narrower.
    ASSERT_EQ(1536u, grid.size());
    ExpectVertex(grid[0], Vector3(-7.38268f, -7.38268f, 0), 0.0625f, 0.9375f, "grid vertex 0");
    ExpectVertex(grid[2], Vector3(-8, -8, 0), 0, 1, "grid vertex 2");
    ExpectVertex(grid[1535], Vector3(7.38268f, 7.38268f, 0), 0.9375f, 0.0625f, "last grid vertex");
    ExpectNear(Vector3(0, 0, 1), grid[100].n, 1e-6f, "grid faces +z");
}

TEST(GFXMeshGeneratorTest, CameraGizmoStaysWithinItsBounds) {
    auto mesh = NewMesh();
    ASSERT_TRUE(Generator().GenerateCameraGizmo(mesh.get()));
    ASSERT_EQ(1u, mesh->GetSubsetCount());
    const std::vector<Vertex> corners = Corners(mesh->GetSubsetAt(0));
    ASSERT_EQ(1110u, corners.size());
    for (const Vertex& v : corners) {
        EXPECT_LE(std::fabs(v.p.x), 0.259722f + 1e-6f);
        EXPECT_GE(v.p.y, -0.287116f - 1e-6f);
        EXPECT_LE(v.p.y, 0.887116f + 1e-6f);
        EXPECT_LE(std::fabs(v.p.z), 1.0f);
        EXPECT_NEAR(1.0f, v.n.GetLength(), 1e-5f);
        EXPECT_EQ(0.0f, v.u);
        EXPECT_EQ(0.0f, v.v);
    }
    ExpectNear(Vector3(1, 0, 0), corners[0].n, 0.0f, "first normal");
    // Every triangle runs counter-clockwise seen from the side its normals face, and the pieces are closed.
    for (size_t k = 0; k < corners.size(); k += 3) {
        const Vector3 n = (corners[k + 1].p - corners[k].p).Cross(corners[k + 2].p - corners[k].p);
        // The three normals are summed because a smoothed corner may lean away from the flat face.
        // A triangle without area gives 0 and fails as well.
        EXPECT_GT(n.Dot(corners[k].n + corners[k + 1].n + corners[k + 2].n), 0.0f) << "triangle " << k / 3;
    }
    EXPECT_GT(SignedVolume(corners), 0.0);
}

// Height map of the 3 x 2 samples 0 to 50, scale (1, 0.5, 2), with a counting callback.
int gProgressCalls = 0;
void CountProgress() { ++gProgressCalls; }

TEST(GFXMeshGeneratorTest, HeightMapChunksAndProgress) {
    const u8 samples[6] = {0, 10, 20, 30, 40, 50};
    GFXMeshGenerator& generator = Generator();
    generator.SetProgressNotification(CountProgress);
    gProgressCalls = 0;
    auto mesh = NewMesh();
    ASSERT_TRUE(generator.GenerateHeightMap(mesh.get(), Vector3(1, 0.5f, 2), 3, 2, samples, 2));
    EXPECT_EQ(14, gProgressCalls);
    EXPECT_EQ(1u, generator.GetProgressPhase());
    EXPECT_EQ(4u, generator.GetProgressTotal());
    EXPECT_EQ(4u, generator.GetProgressCurrent());
    ASSERT_EQ(2u, mesh->GetSubsetCount());
    const std::vector<Vertex> first = Corners(mesh->GetSubsetAt(0));
    // There are as many cells as samples, 3 x 2, with 6 corners each; chunks of 2 split them into
    // 2 x 2 cells (24 corners) and 1 x 2 cells (12).
    ASSERT_EQ(24u, first.size());
    EXPECT_EQ(12u, Corners(mesh->GetSubsetAt(1)).size());
    // Rows hold x, y, z, u, v. The map is centred, so x starts at -(3 * 1) / 2 = -1.5 and z at -(2
    // * 2) / 2 = -2. Texture coordinates grow by one over the chunk size, with u following z and v
    // following x: (-0.5, 2.5, -2) has u 0 and v 0.5.
    const float expected[6][5] = {{-1.5f, 0, -2, 0, 0},     {-0.5f, 10, 0, 0.5f, 0.5f}, {-0.5f, 2.5f, -2, 0, 0.5f},
                                  {-1.5f, 7.5f, 0, 0.5f, 0}, {-0.5f, 10, 0, 0.5f, 0.5f}, {-1.5f, 0, -2, 0, 0}};
    for (u32 k = 0; k < 6; ++k)
        ExpectVertex(first[k], Vector3(expected[k][0], expected[k][1], expected[k][2]), expected[k][3], expected[k][4],
                     "first cell", 1e-5f);
    for (const Vertex& v : first) EXPECT_GT(v.n.y, 0.0f) << "faces +y";

    // 5 x 3 in chunks of 2: columns of chunks outside, rows inside.
    const std::vector<u8> wide(15, 7);
    auto chunks = NewMesh();
    ASSERT_TRUE(generator.GenerateHeightMap(chunks.get(), Vector3(1, 1, 1), 5, 3, wide.data(), 2));
    // The 5 columns split into 2, 2, 1 and the 3 rows into 2, 1. Chunk 0 has 2 x 2 cells and 24
    // corners, chunk 1 has 2 x 1 and 12, and the last has a single cell and 6.
    const size_t sizes[6] = {24, 12, 24, 12, 12, 6};
    ASSERT_EQ(6u, chunks->GetSubsetCount());
    for (u32 s = 0; s < 6; ++s) EXPECT_EQ(sizes[s], Corners(chunks->GetSubsetAt(s)).size()) << "chunk " << s;

    auto single = NewMesh();
    ASSERT_TRUE(generator.GenerateHeightMap(single.get(), Vector3(1, 1, 1), 3, 2, samples, 8));
    const std::vector<Vertex> all = Corners(single->GetSubsetAt(0));
    ASSERT_EQ(36u, all.size());
    float largest = 0;
    for (const Vertex& v : all) largest = std::fmax(largest, std::fmax(v.u, v.v));
    // One chunk of 8 takes in the whole map, yet the divisor stays 8, so the longer side ends at 3
    // / 8 = 0.375 rather than 1.
    EXPECT_EQ(0.375f, largest);

    // A zero argument or a null pointer: refused before anything changes.
    gProgressCalls = 0;
    auto untouched = NewMesh();
    EXPECT_FALSE(generator.GenerateHeightMap(untouched.get(), Vector3(1, 1, 1), 0, 2, samples, 2));
    EXPECT_FALSE(generator.GenerateHeightMap(untouched.get(), Vector3(1, 1, 1), 3, 0, samples, 2));
    EXPECT_FALSE(generator.GenerateHeightMap(untouched.get(), Vector3(1, 1, 1), 3, 2, samples, 0));
    EXPECT_FALSE(generator.GenerateHeightMap(untouched.get(), Vector3(1, 1, 1), 3, 2, nullptr, 2));
    EXPECT_FALSE(generator.GenerateHeightMap(nullptr, Vector3(1, 1, 1), 3, 2, samples, 2));
    // A chunk whose vertices would not fit one buffer's count.
    EXPECT_FALSE(generator.GenerateHeightMap(untouched.get(), Vector3(1, 1, 1), 40000, 40000, samples, 40000));
    // At 6 corners a cell, 40000 x 40000 cells come to 9.6e9, beyond a 32-bit count. That refusal
    // also has to come before the samples are read, as the array holds just six.
    EXPECT_EQ(0u, untouched->GetSubsetCount());
    EXPECT_EQ(0, gProgressCalls);
    // This is still the value the last accepted run left: a refused call must not reset the
    // progress state.
    EXPECT_EQ(4u, generator.GetProgressCurrent());
    // The generator outlives this test, so a callback left in place would still be called when a
    // later test builds a height map.
    generator.SetProgressNotification(nullptr);
}

}  // namespace
