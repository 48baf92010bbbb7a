/*
 * Exercises the bookkeeping of a mesh subset: index building, the null-area check, the influencing
 * joint list, levels of detail, the bounding box and the comparison function for distance records.
 * Most tests change a subset through its methods and then check that the flag word agrees with
 * what the subset holds. Reference counts and buffers that the test shares with the subset show
 * what is held and what is edited in place.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::MeshTestSupport;

namespace {

typedef GFXMeshSubset Subset;

TEST(GFXMeshSubsetTest, BuildIBGivesAnIdentityIndexBuffer) {
    MeshPtr mesh = NewMesh();
    Subset* subset = AddSubset(*mesh, {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0),
                                       Vector3(4, 0, 0)},
                               {});
    ASSERT_TRUE(subset->BuildIB());
    ASSERT_NE(nullptr, subset->GetIB());
    // The built buffer uses 32-bit indices even for five vertices, which would fit in 16 bits.
    EXPECT_EQ(GFXIndexBuffer::kIndexSize32, subset->GetIB()->GetIndexSize());
    EXPECT_EQ(std::vector<u32>({0, 1, 2, 3, 4}), BufferTestSupport::IndicesOf(*subset->GetIB()));
    EXPECT_EQ(u32(Subset::kFlagHasIB), subset->GetFlags());
    GFXIndexBuffer* built = subset->GetIB();
    // A second call succeeds without building anything: the buffer that is already there stays.
    EXPECT_TRUE(subset->BuildIB());
    EXPECT_EQ(built, subset->GetIB());

    Subset* empty = mesh->CreateSubset();
    // Without a vertex buffer, or with one of zero vertices, there is nothing to number, so the
    // call fails and sets no index buffer.
    EXPECT_FALSE(empty->BuildIB());
    empty->SetVB(BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0, 0).get());
    EXPECT_FALSE(empty->BuildIB());
    EXPECT_EQ(nullptr, empty->GetIB());
}

TEST(GFXMeshSubsetTest, NullAreaCheckSetsOrClearsItsFlag) {
    const struct {
        const char* name;
        std::vector<Vector3> positions;  // none: no vertex buffer
        std::vector<u32> indices;
        bool found;
    } cases[] = {
        {"corners on one line", {Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(2, 2, 2), Vector3(0, 1, 0)},
         {0, 1, 3, 0, 1, 2}, true},
        {"clean quad", QuadCorners(), {0, 1, 2, 0, 2, 3}, false},
        {"clean quad without indices", {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}, {}, false},
        {"repeated corner without indices", {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 0, 0)}, {}, true},
        {"no vertex buffer", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPtr mesh = NewMesh();
        Subset* subset = c.positions.empty() ? mesh->CreateSubset() : AddSubset(*mesh, c.positions, c.indices);
        EXPECT_EQ(c.found, subset->CheckNullAreaPolygons());
        // The flag states the absence of null areas, so it is the opposite of the return value. It
        // is set even for the subset without a vertex buffer. In the first row the flat triangle
        // comes second, so the scan has to go past a good one, and rows without indices take the
        // vertices three at a time.
        EXPECT_EQ(!c.found, (subset->GetFlags() & Subset::kFlagHasNoNullAreaPolygon) != 0);
    }
}

TEST(GFXMeshSubsetTest, UnusedJointsAreRemovedAndVerticesRenumbered) {
    MeshPtr mesh = NewMesh();
    Subset* subset = mesh->CreateSubset();
    auto vertices = BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0W, 3);
    // Weighted on B (1) and D (3) only; the zero-weight slots name A and C.
    const u8 weights[3][4] = {{200, 55, 0, 0}, {255, 0, 0, 0}, {100, 100, 0, 0}};
    const u8 joints[3][4] = {{1, 3, 0, 2}, {3, 0, 2, 0}, {3, 1, 2, 2}};
    for (u32 v = 0; v < 3; ++v) {
        std::memcpy(BufferTestSupport::ComponentAt(*vertices, v, GFXVertexBuffer::kComponentWeights), weights[v], 4);
        std::memcpy(BufferTestSupport::ComponentAt(*vertices, v, GFXVertexBuffer::kComponentJointIndices), joints[v], 4);
    }
    subset->SetVB(vertices.get());
    for (const char* name : {"A", "B", "C", "D"}) ASSERT_TRUE(subset->AddInfluencingJoint(String(name)));
    // A and C carry no weight and go, so B moves from 1 to 0 and D from 3 to 1. Vertex 0 traces as
    // {1, 3, 0, 2}, then {1, 2, 0, 1} once C is gone, then {0, 1, 0, 0} once A is gone. The buffer
    // is edited in place, so the test reads the result through its own pointer.
    subset->RemoveUnusedInfluencingJoints();

    ASSERT_EQ(2u, subset->GetInfluencingJointCount());
    EXPECT_EQ(ZlibKey("B"), subset->GetInfluencingJointAt(0).iNameCrc);
    EXPECT_EQ(ZlibKey("D"), subset->GetInfluencingJointAt(1).iNameCrc);
    // Every slot at or above a removed position moves down, weighted or not; 0 stays 0.
    const std::vector<std::vector<u8>> expected = {{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    for (u32 v = 0; v < 3; ++v) {
        const u8* renumbered = BufferTestSupport::ComponentAt(*vertices, v, GFXVertexBuffer::kComponentJointIndices);
        EXPECT_EQ(expected[v], std::vector<u8>(renumbered, renumbered + 4)) << "vertex " << v;
    }
    EXPECT_NE(0u, subset->GetFlags() & Subset::kFlagHasSkinningInfos);
}

TEST(GFXMeshSubsetTest, JointListHoldsAtMost255) {
    MeshPtr mesh = NewMesh();
    Subset* subset = mesh->CreateSubset();
    for (u32 i = 0; i < Subset::kMaxInfluencingJointCount; ++i) ASSERT_TRUE(subset->AddInfluencingJoint(i));
    // Keys 0 to 254 are in the list already and 255 is a new one, so the limit refuses it, not a
    // duplicate.
    EXPECT_FALSE(subset->AddInfluencingJoint(255u));
    EXPECT_EQ(255u, subset->GetInfluencingJointCount());
    subset->RemoveAllInfluencingJoints();
    EXPECT_EQ(0u, subset->GetFlags());
}

TEST(GFXMeshSubsetTest, LevelsKeepTheirFlagInStep) {
    MeshPtr mesh = NewMesh();
    Subset* subset = AddSubset(*mesh, QuadCorners(), {});
    auto fine = BufferTestSupport::MakeIndexBuffer(2, {0, 1, 2, 0, 2, 3});
    auto coarse = BufferTestSupport::MakeIndexBuffer(2, {0, 1, 2});
    // A null buffer adds no level and leaves the flag clear.
    subset->AddLOD(nullptr, 1.0f);
    EXPECT_EQ(0u, subset->GetFlags());
    subset->AddLOD(fine.get(), 0.5f);
    subset->AddLOD(coarse.get(), 0.25f);
    EXPECT_EQ(u32(Subset::kFlagHasLOD), subset->GetFlags());
    // One reference is the test's and one the subset's; removing the level must give the second
    // back.
    EXPECT_EQ(2u, fine->GetRefCount());
    // Four vertices of 32 bytes, six 2-byte indices and three 2-byte indices: 128 + 12 + 6 = 146.
    EXPECT_EQ(32u * 4 + 12 + 6, subset->ComputeDeviceMemoryUsed());
    subset->RemoveLOD(0);
    EXPECT_EQ(1u, fine->GetRefCount());
    ASSERT_EQ(1u, subset->GetLODCount());
    EXPECT_EQ(coarse.get(), subset->GetLODAt(0).pIB);
    // A position past the end is ignored.
    subset->RemoveLOD(5);
    EXPECT_EQ(1u, subset->GetLODCount());
    subset->RemoveLOD(0);
    EXPECT_EQ(0u, subset->GetFlags());
    EXPECT_EQ(1u, coarse->GetRefCount());
}

TEST(GFXMeshSubsetTest, BoundingBoxOfNegativePositionsHasANegativeMaximum) {
    MeshPtr mesh = NewMesh();
    Subset* subset = AddSubset(*mesh, {Vector3(-3, 1, -5), Vector3(-2, 4, -7)}, {});
    subset->ComputeBoundingBox();
    // A maximum that started from 0 would stay 0 in x and z here, since those coordinates are
    // negative in both vertices.
    EXPECT_EQ(Vector3(-3, 1, -7), subset->GetBoundingBox().min);
    EXPECT_EQ(Vector3(-2, 4, -5), subset->GetBoundingBox().max);
}

TEST(GFXMeshSubsetTest, IndexDistanceRecordsSortByDistance) {
    // The comparison function receives untyped pointers, so this layout, an index followed by a
    // float, has to match the record it reads.
    struct Record {
        u32 index;
        float distance;
    };
    Record records[] = {{0, 3.0f}, {1, -1.0f}, {2, 3.0f}, {3, 0.5f}};
    std::qsort(records, 4, sizeof(Record), GFXMeshSubsetIndexDistArray_SortFunc);
    EXPECT_EQ(1u, records[0].index);
    EXPECT_EQ(3u, records[1].index);
    // Records 0 and 2 tie at 3.0 and qsort does not promise their order, so the distance is
    // checked here and not the index.
    EXPECT_EQ(3.0f, records[3].distance);
    EXPECT_EQ(0, GFXMeshSubsetIndexDistArray_SortFunc(&records[2], &records[3]));
}

}  // namespace
