/*
 * Runs tangent building, index removal and level-of-detail generation on small flat shapes whose
 * results can be worked out by hand. The helpers produce vertex lists and index lists, MakeSubset
 * turns them into a subset of a fresh mesh, and the tests read back buffers, flags and counts. A
 * quad serves the tangent tests, while a hexagon and a grid serve edge collapse, because they have
 * interior vertices that can move without changing the outline. The subset is a raw pointer into
 * its mesh, so the mesh pointer stays in scope for as long as the subset is used.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/MeshOpsTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::MeshOpsTestSupport;
using BufferTestSupport::IndicesOf;
using MeshTestSupport::NewMesh;

namespace {

// The unit quad in z = 0 facing +z, texture coordinates (u(x), y).
std::vector<Vertex> TangentQuad(bool mirrored) {
    std::vector<Vertex> quad(4);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (u32 v = 0; v < 4; ++v) {
        quad[v].p = Vector3(corners[v][0], corners[v][1], 0);
        quad[v].n = Vector3(0, 0, 1);
        // Mirroring makes u fall from 1 to 0 as x rises, while v still follows y. That turns the
        // tangent to -x and flips the handedness of the texture frame.
        quad[v].u = mirrored ? 1.0f - corners[v][0] : corners[v][0];
        quad[v].v = corners[v][1];
    }
    return quad;
}

// Copies one tangent out of the raw buffer, assuming a stride of 16 bytes: three floats of
// direction, then a sign. The vertex number is not checked against the buffer.
std::vector<float> TangentOf(const GFXMeshSubset& subset, u32 vertex) {
    std::vector<float> values(4);
    std::memcpy(values.data(), subset.GetTangentVB()->GetVertexData() + 16 * vertex, 16);
    return values;
}

TEST(GFXMeshSubsetTangentTest, QuadTangentsFollowTheFirstTextureCoordinate) {
    struct Case {
        const char* sName;
        bool bMirrored;
        bool bFlatTexture;
        std::vector<float> aTangent;
    };
    // The fourth value is the sign that turns normal x tangent into the direction of v. With n =
    // +z and t = +x the product is +y, which matches v, so the sign is 1. Mirrored, t = -x gives
    // -y while v still runs along +y, so the sign is -1. Equal coordinates give no direction,
    // hence a zero tangent with sign 1.
    const Case cases[] = {
        {"u along x", false, false, {1, 0, 0, 1}},
        {"u against x", true, false, {-1, 0, 0, -1}},
        {"equal coordinates", false, true, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        auto mesh = NewMesh();
        std::vector<Vertex> quad = TangentQuad(c.bMirrored);
        if (c.bFlatTexture)
            for (Vertex& v : quad) v.u = v.v = 0.5f;
        GFXMeshSubset* subset = MakeSubset(*mesh, quad, {0, 1, 2, 0, 2, 3});
        ASSERT_TRUE(subset->BuildTangentSpace()) << c.sName;
        ASSERT_NE(nullptr, subset->GetTangentVB());
        EXPECT_EQ(4u, subset->GetTangentVB()->GetVertexCount());
        EXPECT_TRUE(subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace);
        for (u32 v = 0; v < 4; ++v) {
            const std::vector<float> t = TangentOf(*subset, v);
            for (u32 k = 0; k < 4; ++k) EXPECT_NEAR(c.aTangent[k], t[k], 1e-6f) << c.sName << " vertex " << v;
        }
    }
}

TEST(GFXMeshSubsetTangentTest, StripKeepsTheOldTangentsAndTriangleVectorsMirror) {
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, TangentQuad(false), {0, 1, 2, 0, 2, 3});
    ASSERT_TRUE(subset->BuildTangentSpace());
    GFXVertexBuffer* tangents = subset->GetTangentVB();
    // The tangents already exist when the type changes, so the refused second build has something
    // to lose. It must return false and leave both the buffer and its flag as they were.
    subset->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeTriangleStrip);
    EXPECT_FALSE(subset->BuildTangentSpace());
    EXPECT_EQ(tangents, subset->GetTangentVB());
    EXPECT_TRUE(subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace);

    const Vector3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    // The six numbers are the (u, v) pairs of p0, p1 and p2. Here u grows from 0 to 1 along the
    // edge p0 to p1, so the tangent is +x; in the next call u falls to -1 along that edge and the
    // tangent turns round.
    ExpectNear(Vector3(1, 0, 0), subset->CalculateTangentSpaceVector(p0, p1, p2, 0, 0, 1, 0, 0, 1), 1e-6f, "plain");
    ExpectNear(Vector3(-1, 0, 0), subset->CalculateTangentSpaceVector(p0, p1, p2, 0, 0, -1, 0, 0, 1), 1e-6f,
               "mirrored");
}

TEST(GFXMeshSubsetTangentTest, RemoveIBCopiesWholeSkinnedVertices) {
    auto mesh = NewMesh();
    GFXMeshSubset* subset = mesh->CreateSubset();
    auto vertices = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0W, 4);
    for (u32 v = 0; v < 4; ++v) {
        BufferTestSupport::SetFloats(*vertices, v, GFXVertexBuffer::kComponentPosition, {float(v), float(v % 2), 0});
        BufferTestSupport::SetFloats(*vertices, v, GFXVertexBuffer::kComponentNormal, {0, 0, 1});
        u8* weights = BufferTestSupport::ComponentAt(*vertices, v, GFXVertexBuffer::kComponentWeights);
        // Fills eight bytes from the weights onward with values that differ per vertex: vertex 1
        // gets 17 to 24 and vertex 3 gets 49 to 56. A copy that picks the wrong vertex or stops
        // short of the 40 bytes then shows up in the comparison.
        for (u32 k = 0; k < 8; ++k) weights[k] = u8(16 * v + k + 1);
    }
    subset->SetVB(vertices.get());
    // The temporary pointer ends with this statement, so the subset has to hold its own reference
    // to the index buffer.
    subset->SetIB(BufferTestSupport::MakeIndexBuffer(2, {0, 1, 2, 2, 1, 3}).get());
    subset->AddLOD(BufferTestSupport::MakeIndexBuffer(2, {0, 1, 2}).get(), 5.0f);
    ASSERT_TRUE(subset->BuildTangentSpace());

    // Expands the vertices to one per index, so the 4 vertices become 6. Tangents and levels were
    // made for the old numbering of 4 vertices and have to go along with the index buffer.
    subset->RemoveIB();
    EXPECT_EQ(nullptr, subset->GetIB());
    EXPECT_EQ(nullptr, subset->GetTangentVB());
    EXPECT_EQ(0u, subset->GetLODCount());
    EXPECT_EQ(0u, subset->GetFlags() & (GFXMeshSubset::kFlagHasIB | GFXMeshSubset::kFlagHasLOD |
                                         GFXMeshSubset::kFlagHasTangentSpace));
    ASSERT_EQ(6u, subset->GetVB()->GetVertexCount());
    // Vertex k of the expanded buffer must be a byte copy of the old vertex that index k named, so
    // vertices 1 and 2 appear twice.
    const u32 sources[6] = {0, 1, 2, 2, 1, 3};
    for (u32 k = 0; k < 6; ++k)
        EXPECT_EQ(0, std::memcmp(vertices->GetVertexData() + 40 * sources[k], subset->GetVB()->GetVertexData() + 40 * k,
                                 40))
            << "vertex " << k;
    // Without an index buffer, or on a strip, nothing happens.
    subset->RemoveIB();
    EXPECT_EQ(6u, subset->GetVB()->GetVertexCount());
}

// A flat regular hexagon: centre 0, rim 1 to 6, six triangles counter-clockwise from +z.
std::vector<Vertex> Hexagon(float size) {
    // Vertex 0 is the centre and keeps its initial position, so the loop below starts at 1. Rim
    // vertex k sits at k times 60 degrees, and a size of 0 puts the whole rim on the centre.
    std::vector<Vertex> vertices(7);
    for (u32 k = 1; k <= 6; ++k)
        vertices[k].p = Vector3(size * float(std::cos(k * M_PI / 3)), size * float(std::sin(k * M_PI / 3)), 0);
    for (Vertex& v : vertices) v.n = Vector3(0, 0, 1);
    return vertices;
}
// Each triangle is the centre and two neighbouring rim vertices, the last one wrapping from 6 back
// to 1. The six spokes are shared by two triangles each, while a rim edge belongs to one.
const std::vector<u32> kHexagonIndices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 1};

// A flat 4 x 4 grid of vertices: 9 squares, 18 triangles, 4 interior vertices.
std::vector<Vertex> Grid(std::vector<u32>& indices) {
    std::vector<Vertex> vertices;
    for (u32 j = 0; j < 4; ++j)
        for (u32 i = 0; i < 4; ++i) {
            Vertex v;
            v.p = Vector3(float(i), float(j), 0);
            v.n = Vector3(0, 0, 1);
            vertices.push_back(v);
        }
    for (u32 j = 0; j < 3; ++j)
        for (u32 i = 0; i < 3; ++i) {
            // The square's corner nearest the origin; a + 1 is its neighbour in x and a + 4 the
            // one in y. For i = j = 1, a is 5 and the triangles are 5, 6, 10 and 5, 10, 9. Indices
            // are appended, so the caller passes an empty list.
            const u32 a = 4 * j + i;
            for (u32 k : {a, a + 1, a + 5, a, a + 5, a + 4}) indices.push_back(k);
        }
    return vertices;
}

TEST(GFXMeshSubsetLODTest, HexagonCollapsesItsCentreOnce) {
    ResourceTestSupport::LogRecorder log(true);
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, Hexagon(1.0f), kHexagonIndices);
    subset->ComputeBoundingBox();
    // The return value counts the edges that could still collapse. Moving the centre onto a rim
    // vertex removes the two triangles beside that spoke, leaving 4 of 6, or 12 indices. Half
    // would be 3 triangles, but with the centre gone only border vertices remain, so the work
    // stops there.
    EXPECT_EQ(0u, subset->GenerateLOD(10.0f, 0.5f));
    ASSERT_EQ(1u, subset->GetLODCount());
    EXPECT_EQ(12u, subset->GetLODAt(0).pIB->GetIndexCount());
    EXPECT_EQ(10.0f, subset->GetLODAt(0).fThreshold);
    EXPECT_TRUE(subset->GetFlags() & GFXMeshSubset::kFlagHasLOD);
    EXPECT_TRUE(log.Has("2 faces removed ( 66% left )"));
    for (u32 index : IndicesOf(*subset->GetLODAt(0).pIB)) EXPECT_NE(0u, index) << "the centre moved away";
    EXPECT_EQ(kHexagonIndices, IndicesOf(*subset->GetIB())) << "the full list stays";

    // A second call appends after the first, whatever its threshold.
    subset->GenerateLOD(20.0f, 0.5f);
    subset->GenerateLOD(5.0f, 0.5f);
    ASSERT_EQ(3u, subset->GetLODCount());
    EXPECT_EQ(20.0f, subset->GetLODAt(1).fThreshold);
    EXPECT_EQ(5.0f, subset->GetLODAt(2).fThreshold);
}

TEST(GFXMeshSubsetLODTest, ShapesWithoutCollapsibleEdgesGetNoLevel) {
    struct Case {
        const char* sName;
        std::vector<Vertex> aVertices;
        std::vector<u32> aIndices;
    };
    std::vector<Vertex> square(4);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (u32 v = 0; v < 4; ++v) {
        square[v].p = Vector3(corners[v][0], corners[v][1], 0);
        square[v].n = Vector3(0, 0, 1);
    }
    // In the triangle every edge is a border. In the square the diagonal from 0 to 2 is shared by
    // two triangles, yet both its ends lie on the border, so it cannot collapse either.
    const Case cases[] = {
        {"one triangle", {square[0], square[1], square[2]}, {0, 1, 2}},
        {"flat square", square, {0, 1, 2, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        auto mesh = NewMesh();
        GFXMeshSubset* subset = MakeSubset(*mesh, c.aVertices, c.aIndices);
        Array<GFXMeshSubset::GFXLODEdge, 0> edges;
        Array<u32, 0> border;
        EXPECT_FALSE(subset->FindCollapsableEdgeList(edges, border)) << c.sName;
        // A return of 0 does not by itself mean failure, since the hexagon above returns 0 and
        // still gets a level. The level count tells the two apart.
        EXPECT_EQ(0u, subset->GenerateLOD(1.0f, 0.5f)) << c.sName;
        EXPECT_EQ(0u, subset->GetLODCount()) << c.sName;
    }
    // Without normals there is no score: no level.
    auto mesh = NewMesh();
    GFXMeshSubset* coloured = mesh->CreateSubset();
    // The index list is the hexagon's, which collapses when normals are present, so the format
    // without normals is what prevents the level here.
    coloured->SetVB(BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPC, 7).get());
    coloured->SetIB(BufferTestSupport::MakeIndexBuffer(2, kHexagonIndices).get());
    EXPECT_EQ(0u, coloured->GenerateLOD(1.0f, 0.5f));
    EXPECT_EQ(0u, coloured->GetLODCount());
}

TEST(GFXMeshSubsetLODTest, ZeroSizeBoxCopiesTheList) {
    ResourceTestSupport::LogRecorder log(true);
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, Hexagon(0.0f), kHexagonIndices);
    subset->ComputeBoundingBox();
    // With all vertices on one point nothing collapses: the six spokes are still counted as left,
    // and the level is added with all 18 indices unchanged.
    EXPECT_EQ(6u, subset->GenerateLOD(1.0f, 0.5f)) << "every spoke is left";
    ASSERT_EQ(1u, subset->GetLODCount());
    EXPECT_EQ(kHexagonIndices, IndicesOf(*subset->GetLODAt(0).pIB));
    EXPECT_TRUE(log.Has("0 faces removed ( 100% left )"));
}

TEST(GFXMeshSubsetLODTest, KeptShareIsClampedAndOneCollapseAlwaysHappens) {
    struct Case {
        float fKeep;
        u32 iIndices;  // of the level; 0 means "fewer than after one collapse"
    };
    // One collapse of an interior edge removes two of the 18 triangles.
    const Case cases[] = {{1.0f, 48}, {3.0f, 48}, {0.0f, 0}, {-1.0f, 0}, {NAN, 0}};
    u32 fewest = 0;
    for (const Case& c : cases) {
        std::vector<u32> indices;
        std::vector<Vertex> vertices = Grid(indices);
        auto mesh = NewMesh();
        GFXMeshSubset* subset = MakeSubset(*mesh, vertices, indices);
        subset->ComputeBoundingBox();
        subset->GenerateLOD(1.0f, c.fKeep);
        ASSERT_EQ(1u, subset->GetLODCount()) << c.fKeep;
        const u32 count = subset->GetLODAt(0).pIB->GetIndexCount();
        if (c.iIndices) {
            EXPECT_EQ(c.iIndices, count) << c.fKeep;
        } else {
            EXPECT_LT(count, 48u) << c.fKeep;
            // The first row that expects fewer than 48 sets the count, and the later ones must
            // reach the same number. Zero marks that no such row has run yet.
            if (fewest) { EXPECT_EQ(fewest, count) << c.fKeep << " clamps to 0"; }
            fewest = count;
        }
    }
}

TEST(GFXMeshSubsetLODTest, SubsetWithoutIndicesIsIndexedFirst) {
    auto mesh = NewMesh();
    std::vector<Vertex> soup;
    const std::vector<Vertex> hexagon = Hexagon(1.0f);
    // Writes out 18 separate vertices, so no two triangles share an index and no edge looks
    // interior. Equal vertices have to be merged back to 7 before the centre can collapse as it
    // does in the indexed hexagon.
    for (u32 index : kHexagonIndices) soup.push_back(hexagon[index]);
    GFXMeshSubset* subset = MakeSubset(*mesh, soup, {});
    EXPECT_EQ(0u, subset->GenerateLOD(1.0f, 0.5f));
    ASSERT_NE(nullptr, subset->GetIB());
    EXPECT_EQ(7u, subset->GetVB()->GetVertexCount());
    ASSERT_EQ(1u, subset->GetLODCount());
    EXPECT_EQ(12u, subset->GetLODAt(0).pIB->GetIndexCount());
}

}  // namespace
