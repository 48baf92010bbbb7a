/*
 * Exercises the normal, tangent and texture coordinate operations of a mesh subset against values
 * worked out by hand. Each test makes its own mesh, fills subsets with a cube or a few placed
 * vertices, runs an operation and reads the vertices back. Tests that need a welded cube call
 * ComputeNormals, BuildIB and OptimizeIB in that order, because the normals decide which corners
 * at one position may merge. Triangle-based operations must refuse strips and out-of-range
 * indices, while averaging and smoothing work from positions and accept a strip.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/MeshOpsTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::MeshOpsTestSupport;
using MeshTestSupport::NewMesh;

namespace {

// The outward axis normal of the face a corner of the unit cube lies on, for a corner of CubeTriangles.
Vector3 FaceAxisOf(u32 corner) {
    const Vector3 axes[6] = {Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0),
                             Vector3(0, -1, 0), Vector3(0, 0, 1), Vector3(0, 0, -1)};
    // Six consecutive corners, two triangles, make one face, so corner 13 gives 13 / 6 = 2, the +y
    // axis. Corners must stay below 36, or the index runs off the table.
    return axes[corner / 6];
}

// Signs of a cube corner's coordinates, as the averaged normal's direction.
Vector3 CornerDiagonal(const Vector3& p) {
    // 1 / sqrt(3), which gives (k, k, k) unit length. A coordinate of exactly 0 counts as negative
    // below.
    const float k = 0.57735027f;
    return Vector3(p.x > 0 ? k : -k, p.y > 0 ? k : -k, p.z > 0 ? k : -k);
}

TEST(GFXMeshSubsetNormalsTest, CubeGetsFaceNormalsThenWeldsToFourVerticesAFace) {
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, CubeTriangles(), {});
    ASSERT_TRUE(subset->ComputeNormals());
    const std::vector<Vertex> flat = VerticesOf(*subset);
    ASSERT_EQ(36u, flat.size());
    for (u32 k = 0; k < 36; ++k) ExpectNear(FaceAxisOf(k), flat[k].n, 1e-6f, "face normal");

    ASSERT_TRUE(subset->BuildIB());
    ASSERT_TRUE(subset->OptimizeIB());
    // Three faces meet at each cube position, but their normals differ, so only the two corners
    // repeated inside a face merge: 6 faces * 4 = 24 vertices, still named by 36 indices.
    EXPECT_EQ(24u, subset->GetVB()->GetVertexCount());
    EXPECT_EQ(36u, subset->GetIB()->GetIndexCount());

    // Indexed already: ComputeNormals expands, computes and welds again to the same 24.
    ASSERT_TRUE(subset->ComputeNormals());
    EXPECT_EQ(24u, subset->GetVB()->GetVertexCount());
    // With 24 shared vertices, the vertex number no longer tells the face. Reading through the
    // index list restores the 36 corners in triangle order, which is what FaceAxisOf expects.
    const std::vector<Vertex> corners = CornersOf(*subset);
    for (u32 k = 0; k < 36; ++k) ExpectNear(FaceAxisOf(k), corners[k].n, 1e-6f, "after reindexing");
}

TEST(GFXMeshSubsetNormalsTest, AveragingAndSmoothingOnTheWeldedCube) {
    struct Case {
        const char* sName;
        int iOperation;  // 0 AverageNormals, 1 SmoothNormals(0.5), 2 SmoothNormals(2), 3 ComputeAverageNormals
        bool bCornerDiagonal;
    };
    // The normals meeting at a cube corner are perpendicular. The limit 0.5 has to keep them apart
    // and 2 has to let them merge, so the two smoothing rows lie on either side of that right
    // angle.
    const Case cases[] = {
        {"AverageNormals", 0, true},
        {"SmoothNormals(0.5) keeps the faces", 1, false},
        {"SmoothNormals(2) joins the three faces", 2, true},
    };
    for (const Case& c : cases) {
        auto mesh = NewMesh();
        GFXMeshSubset* subset = MakeSubset(*mesh, CubeTriangles(), {});
        subset->ComputeNormals();
        subset->BuildIB();
        subset->OptimizeIB();
        // Taken after welding, so that before[v] and after[v] are the same vertex. The check for
        // 24 vertices below also holds the operations to changing normals without splitting or
        // merging anything.
        const std::vector<Vertex> before = VerticesOf(*subset);
        switch (c.iOperation) {
            case 0: EXPECT_TRUE(subset->AverageNormals()); break;
            case 1: EXPECT_TRUE(subset->SmoothNormals(0.5f)); break;
            case 2: EXPECT_TRUE(subset->SmoothNormals(2.0f)); break;
            default: EXPECT_TRUE(subset->ComputeAverageNormals()); break;
        }
        const std::vector<Vertex> after = VerticesOf(*subset);
        ASSERT_EQ(24u, after.size()) << c.sName;
        // Joined normals at the corner with all coordinates positive are (1, 0, 0), (0, 1, 0) and
        // (0, 0, 1). Their sum (1, 1, 1) normalizes to 0.577 on each axis, the value
        // CornerDiagonal returns.
        for (u32 v = 0; v < 24; ++v)
            ExpectNear(c.bCornerDiagonal ? CornerDiagonal(after[v].p) : before[v].n, after[v].n, 1e-5f, c.sName);
    }
}

TEST(GFXMeshSubsetNormalsTest, ComputeAverageNormalsSumsEveryTriangleAtAPosition) {
    // Corner sums count triangles, so a face whose two triangles share the corner weighs twice: the result leans
    // towards that face, but stays a unit vector pointing out of the corner.
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, CubeTriangles(), {});
    subset->ComputeNormals();
    subset->BuildIB();
    subset->OptimizeIB();
    ASSERT_TRUE(subset->ComputeAverageNormals());
    for (const Vertex& v : VerticesOf(*subset)) {
        EXPECT_NEAR(1.0f, v.n.GetLength(), 1e-5f);
        // The worst lean has one face counted twice: (2, 1, 1) / sqrt(6) against the diagonal
        // gives 4 / sqrt(18) = 0.943, just above the limit. With two faces counted twice, (2, 2,
        // 1) / 3 gives 0.962.
        EXPECT_GT(v.n.Dot(CornerDiagonal(v.p)), 0.94f);
    }
    // One triangle: each corner keeps the face normal, whatever the index order.
    Vertex a, b, c;
    b.p = Vector3(1, 0, 0);
    c.p = Vector3(0, 1, 0);
    // The vertices are stored as c, a, b, and the indices 1, 2, 0 visit them as a, b, c. The edges
    // (1, 0, 0) and (0, 1, 0) then have the cross product (0, 0, 1); ignoring the list's winding
    // could flip the sign.
    GFXMeshSubset* triangle = MakeSubset(*mesh, {c, a, b}, {1, 2, 0});
    Array<Vector3, 0> normals;
    ASSERT_TRUE(triangle->ComputeAverageNormals(normals));
    ASSERT_EQ(3u, normals.GetCount());
    for (u32 v = 0; v < 3; ++v) ExpectNear(Vector3(0, 0, 1), normals[v], 1e-6f, "triangle");
}

TEST(GFXMeshSubsetNormalsTest, AveragingJoinsPositionsCloserThanATenThousandthAndSmoothingAHundredThousandth) {
    // The limits are strict: a gap equal to the limit stays apart and one just below it joins. The
    // 0.00005 row would fail under the tighter smoothing limit, so it tells the two operations
    // apart.
    const struct {
        bool bSmooth;  // SmoothNormals(2), else AverageNormals
        float fApart;
        bool bJoined;
    } cases[] = {{false, 0.0001f, false}, {false, 0.00005f, true}, {false, 0.000009f, true},
                 {true, 0.00001f, false}, {true, 0.000009f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fApart);
        auto mesh = NewMesh();
        Vertex a, b;
        a.n = Vector3(1, 0, 0);
        b.n = Vector3(0, 1, 0);
        b.p.x = c.fApart;
        GFXMeshSubset* subset = MakeSubset(*mesh, {a, b}, {});
        // The angle argument 2 already merges perpendicular normals on the cube, so only the
        // distance decides here. Two vertices without an index list are enough, since neither
        // operation needs whole triangles.
        EXPECT_TRUE(c.bSmooth ? subset->SmoothNormals(2.0f) : subset->AverageNormals());
        // Joined, (1, 0, 0) + (0, 1, 0) normalizes to 0.7071 on x and y. Not joined, the first
        // vertex keeps its own normal.
        ExpectNear(c.bJoined ? Vector3(0.70710678f, 0.70710678f, 0) : a.n, VerticesOf(*subset)[0].n, 1e-6f,
                   c.bSmooth ? "smoothed, x apart" : "averaged, x apart");
    }
}

TEST(GFXMeshSubsetNormalsTest, DegenerateTrianglesStripsAndProjection) {
    auto mesh = NewMesh();
    Vertex a, b, c;
    b.p = Vector3(1, 0, 0);
    c.p = Vector3(1, 0, 0);
    // A nonzero start shows that the zero normal was really written. Two corners coincide, so the
    // triangle has no area and its normal must be exactly zero, not the NaN a division by zero
    // length would give.
    a.n = b.n = c.n = Vector3(5, 5, 5);
    GFXMeshSubset* degenerate = MakeSubset(*mesh, {a, b, c}, {});
    EXPECT_TRUE(degenerate->ComputeNormals());
    for (const Vertex& v : VerticesOf(*degenerate)) ExpectNear(Vector3(0, 0, 0), v.n, 0.0f, "degenerate");

    GFXMeshSubset* strip = MakeSubset(*mesh, CubeTriangles(), {});
    strip->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeTriangleStrip);
    Array<Vector3, 0> normals;
    // These three need separate triangles and refuse a strip, leaving the output array empty. The
    // two calls after them look only at positions and normals, so they succeed and keep all 36
    // vertices.
    EXPECT_FALSE(strip->ComputeNormals());
    EXPECT_FALSE(strip->ComputeAverageNormals(normals));
    EXPECT_FALSE(strip->ComputeTexCoordsCubic(1.0f));
    EXPECT_TRUE(strip->AverageNormals());
    EXPECT_TRUE(strip->SmoothNormals(1.0f));
    EXPECT_EQ(0u, normals.GetCount());
    EXPECT_EQ(36u, strip->GetVB()->GetVertexCount());

    // Summed normals facing +z project onto (x, y); summed (1, 1, 0) ties y with x and projects onto (x, z).
    struct Case {
        Vector3 oNormal;
        int iU, iV;
    };
    // The axis with the largest absolute sum is dropped. In the third case x wins with -1 against
    // 0.2 despite its sign, which leaves (y, z).
    for (const Case& k : {Case{Vector3(0, 0, 1), 0, 1}, Case{Vector3(0.5f, 0.5f, 0), 0, 2}, Case{Vector3(-1, 0.2f, 0), 1, 2}}) {
        std::vector<Vertex> triangle(3);
        // The three positions lie on one line, so they give no face normal of their own, and the
        // projection has to come from the vertex normals set below.
        triangle[0].p = Vector3(1, 2, 3);
        triangle[1].p = Vector3(4, 5, 6);
        triangle[2].p = Vector3(7, 8, 9);
        for (Vertex& v : triangle) v.n = k.oNormal;
        GFXMeshSubset* subset = MakeSubset(*mesh, triangle, {});
        ASSERT_TRUE(subset->ComputeTexCoordsCubic(2.0f));
        EXPECT_TRUE(subset->ComputeTexCoordsPlanar(1.0f));
        const std::vector<Vertex> after = VerticesOf(*subset);
        for (u32 v = 0; v < 3; ++v) {
            // Exact comparison works because doubling small whole numbers loses nothing in a
            // float: in the first case vertex 1 at (4, 5, 6) gets u = 8 and v = 10.
            EXPECT_EQ(2.0f * triangle[v].p[k.iU], after[v].u);
            EXPECT_EQ(2.0f * triangle[v].p[k.iV], after[v].v);
        }
    }
}

TEST(GFXMeshSubsetNormalsTest, IndexedOperationsKeepEveryComponentAndRefuseIndicesPastTheVertices) {
    auto mesh = NewMesh();
    GFXMeshSubset* subset = mesh->CreateSubset();
    // Format 15 carries a colour between the normal and the texture coordinates.
    auto vertices = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNCT0, 4);
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (u32 v = 0; v < 4; ++v) {
        BufferTestSupport::SetFloats(*vertices, v, GFXVertexBuffer::kComponentPosition,
                                     {positions[v][0], positions[v][1], positions[v][2]});
        u8* colour = BufferTestSupport::ComponentAt(*vertices, v, GFXVertexBuffer::kComponentColor);
        colour[0] = 0x11;
        colour[1] = 0x22;
        colour[2] = 0x33;
        colour[3] = 0x44;
    }
    subset->SetVB(vertices.get());
    // The smart pointer returned here is a temporary that ends with this statement, so the subset
    // has to hold the buffer itself for the calls below.
    subset->SetIB(BufferTestSupport::MakeIndexBuffer(2, {0, 1, 2, 0, 2, 3}).get());
    ASSERT_TRUE(subset->ComputeNormals());
    ASSERT_TRUE(subset->ComputeTexCoordsCubic(1.0f));
    ASSERT_NE(nullptr, subset->GetIB());
    // The count is read again because ComputeNormals rebuilds the vertices of an indexed subset.
    // The colours must survive that copying, and both triangles wind counterclockwise in the z = 0
    // plane, so each normal is +z.
    for (u32 v = 0; v < subset->GetVB()->GetVertexCount(); ++v) {
        const u8* colour = BufferTestSupport::ComponentAt(*subset->GetVB(), v, GFXVertexBuffer::kComponentColor);
        EXPECT_EQ(0x11, colour[0]);
        EXPECT_EQ(0x44, colour[3]);
        const auto n = BufferTestSupport::GetFloats(*subset->GetVB(), v, GFXVertexBuffer::kComponentNormal, 3);
        EXPECT_NEAR(1.0f, n[2], 1e-6f);
    }

    // An index past the four vertices: every operation refuses and leaves the subset as it was.
    GFXMeshSubset* broken = MakeSubset(*mesh, {Vertex(), Vertex(), Vertex(), Vertex()}, {0, 1, 2, 0, 2, 9});
    Array<Vector3, 0> normals;
    EXPECT_FALSE(broken->ComputeNormals());
    EXPECT_FALSE(broken->ComputeAverageNormals(normals));
    EXPECT_FALSE(broken->ComputeAverageNormals());
    EXPECT_FALSE(broken->ComputeTexCoordsCubic(1.0f));
    EXPECT_FALSE(broken->BuildTangentSpace());
    // No result is checked for this call, so the untouched vertex count and index list below are
    // what show that it refused to expand the list.
    broken->RemoveIB();
    EXPECT_EQ(4u, broken->GetVB()->GetVertexCount());
    EXPECT_EQ(std::vector<u32>({0, 1, 2, 0, 2, 9}), BufferTestSupport::IndicesOf(*broken->GetIB()));
    EXPECT_EQ(0u, normals.GetCount());
}

TEST(GFXMeshSubsetNormalsTest, MeshLoopsRunOnEverySubsetAndMarkTheMesh) {
    auto mesh = NewMesh();
    MakeSubset(*mesh, CubeTriangles(), {});
    GFXMeshSubset* strip = MakeSubset(*mesh, CubeTriangles(), {});
    EXPECT_TRUE(mesh->ComputeNormals());
    EXPECT_TRUE(mesh->HasBeenModified());
    EXPECT_TRUE(mesh->Optimize());
    EXPECT_EQ(24u, mesh->GetSubsetAt(0)->GetVB()->GetVertexCount());
    EXPECT_EQ(24u, mesh->GetSubsetAt(1)->GetVB()->GetVertexCount());
    // Done only after Optimize, so both subsets were still lists when they were welded to 24. From
    // here one refusing subset makes the whole mesh call return false, although the other subset
    // is still a list.
    strip->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeTriangleStrip);
    EXPECT_FALSE(mesh->ComputeAverageNormals());
    EXPECT_TRUE(mesh->AverageNormals());
    EXPECT_FALSE(mesh->ComputeTexCoordsCubic(1.0f));
    EXPECT_TRUE(mesh->ComputeTexCoordsSpherical(1.0f));
}

}  // namespace
