/*
 * Checks that OptimizeIB merges vertices equal within small tolerances, drops those no index names
 * and renumbers the list while the triangle corners stay the same. Most tests build a subset from
 * the square's six vertices, optimize it, then compare vertex counts, index lists or the corners
 * read through the list before and after. OptimizeIB needs an index buffer, so subsets made
 * without one call BuildIB first. Failing calls must leave everything unchanged, and the last
 * tests cover random near-duplicates checked against meshoptimizer and the data that depends on
 * the old vertex numbers.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/MeshOpsTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <random>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::MeshOpsTestSupport;
using BufferTestSupport::IndicesOf;
using MeshTestSupport::NewMesh;

namespace {

// The texture coordinates repeat x and y, so two vertices made here are equal exactly when their
// positions are. The normal is the same for all of them and never keeps two apart.
Vertex At(float x, float y, float z) {
    Vertex v;
    v.p = Vector3(x, y, z);
    v.n = Vector3(0, 0, 1);
    v.u = x;
    v.v = y;
    return v;
}

// Two triangles of a unit square sharing the edge (1, 0)-(0, 1), written as six vertices.
std::vector<Vertex> SquareSoup() {
    // Vertices 1 and 4 are equal, and so are 2 and 3, so four distinct vertices remain: 0, 1 or 4,
    // 2 or 3, and 5. The counts in the tests below rest on this.
    return {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(0, 1, 0), At(1, 0, 0), At(1, 1, 0)};
}

// Whether two corner lists hold the same corners within the welding tolerances.
void ExpectSameCorners(const std::vector<Vertex>& before, const std::vector<Vertex>& after, const char* what) {
    // An ASSERT in a helper returns from the helper only, so the calling test carries on after a
    // failure. This one keeps the loop from reading past the shorter list.
    ASSERT_EQ(before.size(), after.size()) << what;
    for (size_t k = 0; k < before.size(); ++k) {
        for (int a = 0; a < 3; ++a) {
            ASSERT_LT(std::fabs(before[k].p[a] - after[k].p[a]), 0.0001f) << what << " corner " << k;
            ASSERT_LT(std::fabs(before[k].n[a] - after[k].n[a]), 0.001f) << what << " corner " << k;
        }
        ASSERT_LT(std::fabs(before[k].u - after[k].u), 0.001f) << what << " corner " << k;
        ASSERT_LT(std::fabs(before[k].v - after[k].v), 0.001f) << what << " corner " << k;
    }
}

TEST(GFXMeshSubsetOptimizeTest, SharedEdgeOfAnIdentityListWelds) {
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, SquareSoup(), {});
    ASSERT_TRUE(subset->BuildIB());
    const std::vector<Vertex> before = CornersOf(*subset);
    EXPECT_TRUE(subset->OptimizeIB());
    EXPECT_EQ(4u, subset->GetVB()->GetVertexCount());
    EXPECT_EQ(6u, subset->GetIB()->GetIndexCount());
    EXPECT_EQ(GFXIndexBuffer::kIndexSize16, subset->GetIB()->GetIndexSize()) << "32-bit list narrowed";
    ExpectSameCorners(before, CornersOf(*subset), "square");
}

// Among equal vertices named by the list, the one with the highest number is kept, unless it is
// the last vertex of the buffer. Kept vertices close ranks in their old order. In the first case 4
// stands for 0 and 2, so 1, 3, 4, 5 become 0, 1, 2, 3 and the triangle 0, 1, 3 turns into 2, 0, 1.
// In the second case vertex 5 is last, so 2 is kept, and 1, 2, 3, 4 become 0 to 3.
TEST(GFXMeshSubsetOptimizeTest, EqualVerticesEndOnTheHighestWithAPass) {
    // Vertices a, b, c equal; X, Y, Z distinct. The second layout puts c last, where it has no pass.
    const Vertex a = At(5, 5, 5), x = At(1, 0, 0), y = At(0, 1, 0), z = At(0, 0, 1);
    struct Case {
        const char* sName;
        std::vector<Vertex> aVertices;
        std::vector<u32> aIndices;
        std::vector<u32> aExpected;
    };
    const Case cases[] = {
        {"c not last", {a, x, a, y, a, z}, {0, 1, 3, 2, 3, 5, 4, 5, 1}, {2, 0, 1, 2, 1, 3, 2, 3, 0}},
        {"c last", {a, x, a, y, z, a}, {0, 1, 3, 2, 3, 4, 5, 4, 1}, {1, 0, 2, 1, 2, 3, 1, 3, 0}},
    };
    for (const Case& c : cases) {
        auto mesh = NewMesh();
        GFXMeshSubset* subset = MakeSubset(*mesh, c.aVertices, c.aIndices);
        EXPECT_TRUE(subset->OptimizeIB()) << c.sName;
        EXPECT_EQ(4u, subset->GetVB()->GetVertexCount()) << c.sName;
        EXPECT_EQ(c.aExpected, IndicesOf(*subset->GetIB())) << c.sName;
    }
}

TEST(GFXMeshSubsetOptimizeTest, ShortListsAndMissingIndexBuffersChangeNothing) {
    // Fewer than three indices make no triangle. The call succeeds but neither narrows the list to
    // 16 bits nor drops the vertices that nobody names.
    for (u32 count = 0; count < 3; ++count) {
        auto mesh = NewMesh();
        std::vector<u32> indices(count, 0);
        GFXMeshSubset* subset = MakeSubset(*mesh, SquareSoup(), {}, GFXIndexBuffer::kIndexSize32);
        // The list goes in through SetIB because an empty list passed to MakeSubset means no index
        // buffer at all, which is the failing case at the end of this test.
        subset->SetIB(BufferTestSupport::MakeIndexBuffer(GFXIndexBuffer::kIndexSize32, indices).get());
        EXPECT_TRUE(subset->OptimizeIB()) << count;
        EXPECT_EQ(6u, subset->GetVB()->GetVertexCount()) << count;
        EXPECT_EQ(GFXIndexBuffer::kIndexSize32, subset->GetIB()->GetIndexSize()) << count;
    }
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, SquareSoup(), {});
    EXPECT_FALSE(subset->OptimizeIB());
    EXPECT_EQ(6u, subset->GetVB()->GetVertexCount());
}

TEST(GFXMeshSubsetOptimizeTest, ListsThatAreNotTheIdentityKeepTheirTriangles) {
    struct Case {
        const char* sName;
        std::vector<u32> aIndices;
        u32 iVertices;
    };
    // The expected count is the number of distinct vertices named by the list. Reversed and
    // rotated name all six, which weld to four. The list 0, 1, 5, 1, 5, 4 names four, but 4 equals
    // 1, so three remain.
    const Case cases[] = {
        // As many indices as vertices, yet not 0, 1, 2, ...: each entry must follow its own vertex.
        {"reversed", {5, 4, 3, 2, 1, 0}, 4},
        {"rotated", {1, 2, 3, 4, 5, 0}, 4},
        // Every vertex named, none equal: nothing changes.
        {"distinct", {0, 1, 5, 5, 1, 0}, 3},
        // Vertex 2 and 3 are named by nobody and go.
        {"unreferenced", {0, 1, 5, 1, 5, 4}, 3},
    };
    for (const Case& c : cases) {
        auto mesh = NewMesh();
        GFXMeshSubset* subset = MakeSubset(*mesh, SquareSoup(), c.aIndices);
        const std::vector<Vertex> before = CornersOf(*subset);
        EXPECT_TRUE(subset->OptimizeIB()) << c.sName;
        EXPECT_EQ(c.iVertices, subset->GetVB()->GetVertexCount()) << c.sName;
        ExpectSameCorners(before, CornersOf(*subset), c.sName);
    }
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, SquareSoup(), {0, 1, 5, 5, 1, 0});
    subset->OptimizeIB();
    // Only 0, 1 and 5 are named, so 2, 3 and 4 go and 5 moves down to 2. The order of the entries
    // stays as it was.
    EXPECT_EQ(std::vector<u32>({0, 1, 2, 2, 1, 0}), IndicesOf(*subset->GetIB()));
}

TEST(GFXMeshSubsetOptimizeTest, AnIndexPastTheVerticesLeavesTheSubsetUnchanged) {
    // The recorder has to exist before OptimizeIB runs to catch its message.
    ResourceTestSupport::LogRecorder log;
    auto mesh = NewMesh();
    // Six vertices allow indices 0 to 5, so 6 is the first value out of range. It stands last in
    // the list, so the entries before it are valid and must still not be welded, renumbered or
    // narrowed.
    GFXMeshSubset* subset = MakeSubset(*mesh, SquareSoup(), {0, 1, 2, 3, 4, 6}, GFXIndexBuffer::kIndexSize32);
    EXPECT_FALSE(subset->OptimizeIB());
    EXPECT_EQ(6u, subset->GetVB()->GetVertexCount());
    EXPECT_EQ(std::vector<u32>({0, 1, 2, 3, 4, 6}), IndicesOf(*subset->GetIB()));
    EXPECT_EQ(GFXIndexBuffer::kIndexSize32, subset->GetIB()->GetIndexSize());
    EXPECT_TRUE(log.Has("index past its 6 vertices"));
}

TEST(GFXMeshSubsetOptimizeTest, UnweldedFormatsStillLoseUnreferencedVertices) {
    auto mesh = NewMesh();
    GFXMeshSubset* subset = mesh->CreateSubset();
    auto vertices = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNCT0, 5);
    // All five vertices equal (zero), colours marking each; vertex 3 is named by nobody.
    for (u32 v = 0; v < 5; ++v) BufferTestSupport::ComponentAt(*vertices, v, GFXVertexBuffer::kComponentColor)[0] = u8(v);
    subset->SetVB(vertices.get());
    subset->SetIB(BufferTestSupport::MakeIndexBuffer(2, {0, 1, 2, 2, 1, 4}).get());
    // This format is not welded, so the equal positions of vertices 0, 1, 2 and 4 do not merge.
    // Only the unnamed vertex 3 goes, which turns index 4 into 3; the colours 0, 1, 2, 4 show that
    // the others kept their order.
    EXPECT_TRUE(subset->OptimizeIB());
    ASSERT_EQ(4u, subset->GetVB()->GetVertexCount());
    EXPECT_EQ(std::vector<u32>({0, 1, 2, 2, 1, 3}), IndicesOf(*subset->GetIB()));
    const u8 colours[4] = {0, 1, 2, 4};
    for (u32 v = 0; v < 4; ++v)
        EXPECT_EQ(colours[v], BufferTestSupport::ComponentAt(*subset->GetVB(), v, GFXVertexBuffer::kComponentColor)[0]);
}

// Random triangle soups over a set of distinct base vertices, each corner a base copied exactly or moved by
// less than half of every tolerance, so that copies of one base all weld and copies of two never do.
TEST(GFXMeshSubsetOptimizeTest, RandomNearDuplicatesWeldToTheirBases) {
    // A fixed seed repeats the same rounds on each run with the same standard library, so a
    // failing round can be run again.
    std::mt19937 random(1234);
    for (int round = 0; round < 40; ++round) {
        // Small counts matter too: with a single base all three corners of a triangle are copies
        // of it and weld to one vertex. ExpectSameCorners still wants as many corners as before,
        // so collapsed triangles must stay in the list.
        const u32 baseCount = 1 + random() % 60;
        const u32 triangleCount = 1 + random() % 80;
        // Two copies of a base differ by at most 0.00008 in position, under the 0.0001 tolerance.
        // Normals and u are moved ten times as far, at most 0.0008 apart, under their tolerance of
        // 0.001.
        std::uniform_real_distribution<float> jitter(-0.00004f, 0.00004f);
        std::uniform_int_distribution<u32> grid(0, 40);
        std::vector<Vertex> bases;
        for (u32 b = 0; b < baseCount; ++b) {
            // On a grid of 0.01: bases differ by far more than the tolerances, often in one attribute only.
            Vertex v = At(0.01f * grid(random), 0.01f * grid(random), 0.01f * (b % 3));
            v.n = Vector3(0, (b % 2) ? 1.0f : 0.0f, 1);
            // Each base has its own u, at least 0.01 from any other. Even when two bases share
            // position and normal, that is ten times the tolerance, so their copies cannot merge.
            v.u = 0.01f * float(b);
            bases.push_back(v);
        }
        std::vector<Vertex> soup;
        for (u32 k = 0; k < 3 * triangleCount; ++k) {
            Vertex v = bases[random() % baseCount];
            if (random() % 2) {
                v.p += Vector3(jitter(random), jitter(random), jitter(random));
                v.n += Vector3(jitter(random), jitter(random), jitter(random)) * 10.0f;
                v.u += jitter(random) * 10.0f;
            }
            soup.push_back(v);
        }
        // Half the rounds index the soup as it is, half through a shuffled list with vertices nobody names.
        std::vector<u32> indices;
        std::vector<Vertex> vertices = soup;
        if (round % 2) {
            std::vector<u32> order(soup.size());
            for (u32 k = 0; k < order.size(); ++k) order[k] = k;
            std::shuffle(order.begin(), order.end(), random);
            vertices.assign(soup.size() + 5, At(-1, -1, -1));
            // Corner k moves to vertex order[k], and the same array then serves as the index list,
            // so entry k still leads to soup[k]. With order 2, 0, 1 the first corner is stored at
            // vertex 2 and the first index is 2. The five extra vertices at the end are never
            // named and must disappear.
            for (u32 k = 0; k < order.size(); ++k) vertices[order[k]] = soup[k];
            indices = order;
        }
        auto mesh = NewMesh();
        GFXMeshSubset* subset = MakeSubset(*mesh, vertices, indices, GFXIndexBuffer::kIndexSize32);
        // Even rounds have no list yet, and OptimizeIB fails without one.
        if (indices.empty()) { ASSERT_TRUE(subset->BuildIB()); }
        const std::vector<Vertex> before = CornersOf(*subset);

        std::vector<u32> flat = IndicesOf(*subset->GetIB());
        std::vector<unsigned int> remap(vertices.size());
        // Counts the vertices named by the list that differ in at least one byte, over a stride of
        // 32 bytes: eight floats for position, normal and texture coordinates. It has to run
        // before OptimizeIB replaces the buffers. Welding with tolerances may merge more than this
        // exact comparison, but never less, hence the upper limit below.
        const size_t distinct = meshopt_generateVertexRemap(remap.data(), flat.data(), flat.size(),
                                                            subset->GetVB()->GetVertexData(), vertices.size(), 32);
        EXPECT_TRUE(subset->OptimizeIB());
        ExpectSameCorners(before, CornersOf(*subset), "random soup");
        EXPECT_LE(subset->GetVB()->GetVertexCount(), distinct) << "round " << round;
        // Every corner lands on the one vertex kept for its base.
        std::vector<bool> used(baseCount, false);
        // Corners pick their base at random, so some bases may not occur at all. Only those found
        // in the soup count towards the expected vertices.
        for (const Vertex& corner : soup)
            for (u32 b = 0; b < baseCount; ++b)
                if (std::fabs(corner.p.x - bases[b].p.x) < 0.0001f && std::fabs(corner.p.y - bases[b].p.y) < 0.0001f &&
                    std::fabs(corner.p.z - bases[b].p.z) < 0.0001f && std::fabs(corner.n.y - bases[b].n.y) < 0.001f &&
                    std::fabs(corner.u - bases[b].u) < 0.001f)
                    used[b] = true;
        u32 usedBases = 0;
        for (bool u : used) usedBases += u ? 1 : 0;
        // Equality tests both directions: a higher count means that copies of one base stayed
        // apart or unnamed vertices survived, a lower one that two bases were merged.
        EXPECT_EQ(usedBases, subset->GetVB()->GetVertexCount()) << "round " << round;
    }
}

}  // namespace

namespace {

// Levels and tangents follow the old vertex numbers: welding renumbers the levels and drops the tangents.
TEST(GFXMeshSubsetOptimizeTest, LevelsAreRenumberedAndTangentsDropped) {
    auto mesh = NewMesh();
    GFXMeshSubset* subset = MakeSubset(*mesh, SquareSoup(), {0, 1, 2, 3, 4, 5});
    subset->AddLOD(BufferTestSupport::MakeIndexBuffer(2, {3, 4, 5}).get(), 1.0f);
    // Built before welding, so that there is a tangent buffer and a flag for OptimizeIB to clear.
    ASSERT_TRUE(subset->BuildTangentSpace());
    const std::vector<Vertex> vertices = VerticesOf(*subset);
    EXPECT_TRUE(subset->OptimizeIB());
    EXPECT_EQ(nullptr, subset->GetTangentVB());
    EXPECT_FALSE(subset->GetFlags() & GFXMeshSubset::kFlagHasTangentSpace);
    ASSERT_EQ(1u, subset->GetLODCount());
    const std::vector<Vertex> after = VerticesOf(*subset);
    const std::vector<u32> level = IndicesOf(*subset->GetLODAt(0).pIB);
    ASSERT_EQ(3u, level.size());
    // The level names old vertices 3, 4 and 5, so its corner k must still reach the old position 3
    // + k through the new number. The tolerance is zero because the merged vertices are exact
    // copies. Using at() makes a stale index throw instead of reading past the vertices.
    for (u32 k = 0; k < 3; ++k) ExpectNear(vertices[3 + k].p, after.at(level[k]).p, 0.0f, "level corner");

    // A level naming a vertex the main list leaves is dropped.
    GFXMeshSubset* other = MakeSubset(*mesh, SquareSoup(), {0, 1, 2, 0, 2, 1});
    other->AddLOD(BufferTestSupport::MakeIndexBuffer(2, {3, 4, 5}).get(), 1.0f);
    EXPECT_TRUE(other->OptimizeIB());
    EXPECT_EQ(0u, other->GetLODCount());
    EXPECT_FALSE(other->GetFlags() & GFXMeshSubset::kFlagHasLOD);
}

}  // namespace
