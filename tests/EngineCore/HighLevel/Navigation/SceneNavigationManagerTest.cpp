#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "tests/EngineCore/HighLevel/Navigation/NavigationTestSupport.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using namespace NavigationTest;

namespace {

const u32 kNone = SceneNavigationManager::kNone;

// Little-endian section bytes, written field by field.
struct SectionBytes {
    std::vector<u8> aBytes;
    SectionBytes& U8(u8 v) {
        aBytes.push_back(v);
        return *this;
    }
    SectionBytes& U16(u16 v) { return U8(static_cast<u8>(v)).U8(static_cast<u8>(v >> 8)); }
    SectionBytes& U32(u32 v) { return U16(static_cast<u16>(v)).U16(static_cast<u16>(v >> 16)); }
    SectionBytes& F32(float f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    // A node record of the version: flags, position, four or eight links, the cluster from version 6.
    SectionBytes& NodeRecord(u8 version, u16 flags, float x, float y, float z, const std::vector<u32>& links,
                             u32 cluster) {
        U16(flags).F32(x).F32(y).F32(z);
        for (u32 slot = 0; slot < (version <= 3 ? 4u : 8u); ++slot) U32(slot < links.size() ? links[slot] : kNone);
        if (version > 5) U32(cluster);
        return *this;
    }
};

bool LoadBytes(SceneNavigationManager& mesh, const std::vector<u8>& bytes) {
    FileTest::MemoryFile file(true);
    file.Load(bytes);
    return mesh.Load(file);
}

std::vector<u8> SaveBytes(SceneNavigationManager& mesh) {
    FileTest::MemoryFile file(true);
    EXPECT_TRUE(mesh.Save(file));
    return file.Bytes();
}

// The two-node mesh (0,0,0)-(1,0,0) as a version 6 section.
SectionBytes TwoNodeSection() {
    SectionBytes s;
    s.U8(6).F32(1.0f).U32(2);
    s.NodeRecord(6, 1, 0, 0, 0, {kNone, kNone, 1, kNone}, 0);
    s.NodeRecord(6, 1, 1, 0, 0, {kNone, kNone, kNone, 0}, 0);
    s.U32(2).F32(0).U32(0).U32(1).F32(1).U32(1).U32(1);
    s.U32(1).U32(2).U32(0).U32(1);
    return s;
}

}  // namespace

TEST(SceneNavigationManager, RemeshKeepsFloorsApartAndLinksOnlyLowSteps) {
    SceneNavigationManager mesh;
    // Column at (0, 0): 1.5 p apart merges into the top node; column at (1, 0): 1.6 p apart keeps both floors.
    AddNode(mesh, Vector3(0, 0, 0));
    AddNode(mesh, Vector3(0, 1.5f, 0));
    AddNode(mesh, Vector3(1, 0, 0));
    AddNode(mesh, Vector3(1, 1.6f, 0));
    AddNode(mesh, Vector3(2, 1.0f, 0));  // one p higher than (1, 0, 0): not linked to it
    NavigationLog log;
    EXPECT_TRUE(mesh.Remesh());
    ASSERT_EQ(mesh.GetNodeCount(), 4u);
    EXPECT_EQ(mesh.aNodes[0].vPosition.y, 1.5f);
    EXPECT_EQ(mesh.aNodes[1].vPosition.y, 1.6f) << "each column is ordered top to bottom";
    EXPECT_EQ(mesh.aNodes[2].vPosition.y, 0.0f);
    for (u32 slot = 0; slot < 8; ++slot) {
        EXPECT_NE(mesh.aNodes[1].aLinks[slot], 2u) << "floors of one column are never linked";
        EXPECT_NE(mesh.aNodes[2].aLinks[slot], 3u) << "a step of p is not walkable";
    }
    EXPECT_EQ(mesh.aNodes[0].aLinks[2], 1u) << "|dy| 0.1 links the top floors";
    EXPECT_EQ(mesh.aNodes[1].aLinks[3], 0u);
    EXPECT_EQ(mesh.aNodes[1].aLinks[2], 3u);
    const char* phases[] = {"sorting nodes...", "sorted nodes in 0s", "cleaning nodes...", "cleaned nodes in 0s",
                            "connecting nodes...", "connected nodes in 0s", "finding border nodes...",
                            "found border nodes in 0s", "building lookup table...", "built lookup table in 0s",
                            "building clusters table...", "built clusters table in 0s", "checking integrity...",
                            "checked integrity in 0s"};
    ASSERT_EQ(NavigationLog::Lines().size(), 15u);
    for (u32 i = 0; i < 14; ++i) EXPECT_EQ(NavigationLog::Lines()[i], std::string("M Navigation mesh : ") + phases[i]);
    EXPECT_EQ(NavigationLog::Lines()[14], "M Navigation mesh updated : 4 nodes (0Ko+0Ko)");
}

TEST(SceneNavigationManager, RemeshBordersClustersAndSlices) {
    SceneNavigationManager mesh;
    AddGrid(mesh, 3, 3);
    AddGrid(mesh, 2, 1, 10.0f, 0.0f);  // a second island
    mesh.Remesh();
    ASSERT_EQ(mesh.GetNodeCount(), 11u);
    const u32 centre = NodeAt(mesh, 1, 1);
    EXPECT_EQ(mesh.aNodes[centre].iFlags & SceneNavigationManager::kFlagBorder, 0);
    EXPECT_NE(mesh.aNodes[NodeAt(mesh, 0, 1)].iFlags & SceneNavigationManager::kFlagBorder, 0);
    // The centre of a plus shape has its four axis neighbours but no diagonal one: not a border node.
    SceneNavigationManager plus;
    for (const Vector3& v : {Vector3(1, 0, 1), Vector3(0, 0, 1), Vector3(2, 0, 1), Vector3(1, 0, 0), Vector3(1, 0, 2)})
        AddNode(plus, v);
    plus.Remesh();
    EXPECT_EQ(plus.aNodes[NodeAt(plus, 1, 1)].iFlags & SceneNavigationManager::kFlagBorder, 0);

    // Sorted by x then z: node index = 3 x + z on the grid. Depth first over slots 0 to 7 from node 0:
    // 0 -> 1 (slot 1) -> 2 (slot 1) -> 5 (slot 2, from 2) -> 4 (slot 0) -> 3 (slot 0) -> 6 (slot 4 from 3) ...
    ASSERT_EQ(mesh.aClusters.GetCount(), 2u);
    std::vector<u32> first(mesh.aClusters[0].GetData(), mesh.aClusters[0].GetData() + mesh.aClusters[0].GetCount());
    EXPECT_EQ(first, (std::vector<u32>{0, 1, 2, 5, 4, 3, 6, 7, 8}));
    EXPECT_EQ(mesh.aNodes[9].iCluster, 1u);
    ASSERT_EQ(mesh.aLookupTable.GetCount(), 5u);
    EXPECT_EQ(mesh.aLookupTable[3].iFirstNode, 9u);
    EXPECT_EQ(mesh.aLookupTable[3].iNodeCount, 1u);
    EXPECT_EQ(mesh.ComputeSystemMemoryUsed(), 11u * 72 + 5u * 12);
}

TEST(SceneNavigationManager, SectionGoldenBytesAndRoundTrip) {
    SceneNavigationManager mesh;
    AddGrid(mesh, 2, 1);
    mesh.Remesh();
    const std::vector<u8> expected = TwoNodeSection().aBytes;
    ASSERT_EQ(expected.size(), 1u + 4 + 4 + 2 * 50 + 4 + 2 * 12 + 4 + 4 + 2 * 4);
    EXPECT_EQ(SaveBytes(mesh), expected);

    SceneNavigationManager loaded;
    ASSERT_TRUE(LoadBytes(loaded, expected));
    EXPECT_EQ(SaveBytes(loaded), expected);

    SceneNavigationManager copy;
    EXPECT_TRUE(copy.Copy(&loaded));
    EXPECT_EQ(SaveBytes(copy), expected);
}

// A copy starts with no search behind it: the source's marks and parents must not steer its first searches, and
// the source may be gone by then (parents into it would be freed memory).
TEST(SceneNavigationManager, ACopySearchesAsIfNewAfterItsSourceIsGone) {
    auto* source = new SceneNavigationManager;
    AddGrid(*source, 3, 1);
    source->Remesh();
    Array<u32> path;
    ASSERT_TRUE(source->FindPath(0, 2, path));
    SceneNavigationManager copy;
    ASSERT_TRUE(copy.Copy(source));
    delete source;
    copy.aNodes[1].iFlags |= SceneNavigationManager::kFlagDisabled;
    path.RemoveAll(false);
    EXPECT_FALSE(copy.FindPath(0, 2, path)) << "the only way runs through the disabled node";
    EXPECT_EQ(path.GetCount(), 0u);

    // On a mesh with holes, a copy made after many searches answers every search as a mesh that never searched.
    const auto build = [](SceneNavigationManager& mesh) {
        AddGrid(mesh, 10, 10);
        mesh.Remesh();
        Math::SetRandomSeed(11);
        for (u32 i = 0; i < mesh.GetNodeCount(); ++i) {
            if (Math::Rand() < 0.3f) mesh.aNodes[i].iFlags |= SceneNavigationManager::kFlagDisabled;
        }
    };
    auto* searched = new SceneNavigationManager;
    build(*searched);
    const u32 count = searched->GetNodeCount();
    for (u32 search = 0; search < 40; ++search) {
        path.RemoveAll(false);
        searched->FindPath((search * 13) % count, (search * 29 + 7) % count, path);
    }
    SceneNavigationManager copied;
    ASSERT_TRUE(copied.Copy(searched));
    delete searched;
    SceneNavigationManager fresh;
    build(fresh);
    for (u32 search = 0; search < 40; ++search) {
        const u32 start = (search * 17 + 3) % count, goal = (search * 31 + 5) % count;
        Array<u32> fromCopy, fromFresh;
        EXPECT_EQ(copied.FindPath(start, goal, fromCopy), fresh.FindPath(start, goal, fromFresh)) << search;
        ASSERT_EQ(fromCopy.GetCount(), fromFresh.GetCount()) << search;
        for (u32 i = 0; i < fromCopy.GetCount(); ++i) EXPECT_EQ(fromCopy[i], fromFresh[i]) << search;
    }
}

TEST(SceneNavigationManager, LoadKeepsVersionSixFlagsAndRebuildsOlderVersions) {
    // Version 6 is used as stored: a border flag the rebuild would not set survives, occupied and disabled do not.
    SectionBytes v6;
    v6.U8(6).F32(1.0f).U32(1).NodeRecord(6, 0x0301 | 0x0002, 0, 0, 0, {}, 0);
    v6.U32(1).F32(0).U32(0).U32(1).U32(1).U32(1).U32(0);
    SceneNavigationManager mesh;
    ASSERT_TRUE(LoadBytes(mesh, v6.aBytes));
    EXPECT_EQ(mesh.aNodes[0].iFlags, 0x0003);

    // Version 3: four links per node and no clusters; the rebuild links the diagonals and groups the nodes.
    SectionBytes v3;
    v3.U8(3).F32(1.0f).U32(4);
    v3.NodeRecord(3, 0x0200, 0, 0, 0, {}, 0).NodeRecord(3, 0, 0, 0, 1, {}, 0);
    v3.NodeRecord(3, 0, 1, 0, 0, {}, 0).NodeRecord(3, 0, 1, 0, 1, {}, 0);
    v3.U32(0);
    ASSERT_TRUE(LoadBytes(mesh, v3.aBytes));
    ASSERT_EQ(mesh.GetNodeCount(), 4u);
    EXPECT_EQ(mesh.aNodes[0].aLinks[5], 3u) << "diagonal rebuilt";
    EXPECT_EQ(mesh.aNodes[0].iFlags, SceneNavigationManager::kFlagBorder) << "disabled flag cleared";
    EXPECT_EQ(mesh.aClusters.GetCount(), 1u);
    EXPECT_EQ(mesh.aLookupTable.GetCount(), 2u);
}

TEST(SceneNavigationManager, MalformedSectionsNeverReachOutsideTheNodes) {
    struct Case {
        const char* pName;
        std::vector<u8> aBytes;
        bool bLoads;
        u32 iNodes;
        bool bWarns;
    };
    std::vector<Case> cases;
    {
        SectionBytes s = TwoNodeSection();
        s.aBytes[9 + 2 + 12 + 8] = 2;  // node 0 slot 2 names node 2 of 2
        cases.push_back({"link equal to the node count", s.aBytes, true, 2, true});
    }
    {
        SectionBytes s = TwoNodeSection();
        s.aBytes[113 + 12 + 8] = 2;  // second slice holds two nodes from node 1
        cases.push_back({"slice past the nodes", s.aBytes, true, 2, true});
    }
    {
        SectionBytes s = TwoNodeSection();
        s.aBytes[s.aBytes.size() - 1] = 7;  // cluster member 7
        cases.push_back({"cluster member past the nodes", s.aBytes, true, 2, true});
    }
    {
        SectionBytes s;
        s.U8(6).F32(1.0f).U32(0xFFFFFFFFu);
        cases.push_back({"node count 2^32 - 1", s.aBytes, false, 0, false});
    }
    {
        SectionBytes s = TwoNodeSection();
        s.aBytes.resize(113);
        s.U32(0xFFFFFFFFu);
        cases.push_back({"slice count 2^32 - 1", s.aBytes, false, 0, false});
    }
    {
        SectionBytes s = TwoNodeSection();
        s.aBytes.resize(s.aBytes.size() - 16);
        s.U32(0xFFFFFFFFu);
        cases.push_back({"cluster count 2^32 - 1", s.aBytes, false, 0, false});
    }
    {
        SectionBytes s = TwoNodeSection();
        s.aBytes.resize(s.aBytes.size() - 12);
        s.U32(0xFFFFFFFFu);
        cases.push_back({"cluster size 2^32 - 1", s.aBytes, false, 0, false});
    }
    const std::vector<u8> whole = TwoNodeSection().aBytes;
    for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(60), size_t(112), size_t(120), whole.size() - 1}) {
        cases.push_back({"truncated", std::vector<u8>(whole.begin(), whole.begin() + cut), false, 0, false});
    }
    for (const Case& c : cases) {
        SceneNavigationManager mesh;
        AddGrid(mesh, 3, 1);
        mesh.Remesh();
        NavigationLog log;
        EXPECT_EQ(LoadBytes(mesh, c.aBytes), c.bLoads) << c.pName << " " << c.aBytes.size();
        EXPECT_EQ(mesh.GetNodeCount(), c.iNodes) << c.pName;
        EXPECT_EQ(log.HasPrefix("W Navigation mesh links"), c.bWarns) << c.pName;
        EXPECT_EQ(log.HasPrefix("E Navigation mesh"), !c.bLoads) << c.pName;
        EXPECT_TRUE(mesh.CheckIntegrity(false)) << c.pName;
        for (u32 k = 0; k < mesh.aClusters.GetCount(); ++k)
            for (u32 m = 0; m < mesh.aClusters[k].GetCount(); ++m) EXPECT_LT(mesh.aClusters[k][m], c.iNodes);
        Array<u32> path;
        if (c.iNodes) { EXPECT_TRUE(mesh.FindPath(0, 1, path)) << c.pName; }
    }
}

TEST(SceneNavigationManager, NearestNodeChoosesSlicesAndColumns) {
    SceneNavigationManager mesh;
    AddGrid(mesh, 2, 3, 0.0f, 0.0f);
    AddGrid(mesh, 1, 3, 4.0f, 0.0f);
    AddNode(mesh, Vector3(0, 5, 1));  // an upper floor over (0, 1)
    mesh.Remesh();
    const struct {
        Vector3 vPoint;
        Vector3 vExpected;
    } cases[] = {
        {Vector3(-9, 0, 1), Vector3(0, 0, 1)},     // left of every slice: the first
        {Vector3(99, 0, 2), Vector3(4, 0, 2)},     // right of all: the last
        {Vector3(2.5f, 0, 0), Vector3(4, 0, 0)},   // exactly between slices 1 and 4: the larger x
        {Vector3(1, 0, 0.4f), Vector3(1, 0, 0)},   // nearer z wins
        {Vector3(1, 0, 0.5f), Vector3(1, 0, 0)},   // a tie keeps the lower z
        {Vector3(1, 0, -3), Vector3(1, 0, 0)},
        {Vector3(1, 0, 9), Vector3(1, 0, 2)},
        {Vector3(0, 4, 1), Vector3(0, 5, 1)},      // the floor nearest in height
        {Vector3(0, 1, 1), Vector3(0, 0, 1)},
    };
    for (const auto& c : cases) {
        const u32 n = mesh.FindNearestNode(c.vPoint);
        ASSERT_NE(n, kNone);
        EXPECT_EQ(mesh.aNodes[n].vPosition, c.vExpected) << c.vPoint.x << " " << c.vPoint.y << " " << c.vPoint.z;
    }
    // In a cluster: a bad cluster gives none, cluster none searches all.
    EXPECT_EQ(mesh.FindNearestNodeInCluster(Vector3(), 99), kNone);
    EXPECT_EQ(mesh.FindNearestNodeInCluster(Vector3(), kNone), mesh.FindNearestNode(Vector3()));
    const u32 far = mesh.FindNearestNodeInCluster(Vector3(), mesh.aNodes[NodeAt(mesh, 4, 0)].iCluster);
    EXPECT_EQ(mesh.aNodes[far].vPosition, Vector3(4, 0, 0));
    // A finite point far enough for its squared distances to pass the float range still has a nearest member.
    for (const Vector3& point : {Vector3(1e20f, 0, 0), Vector3(-3e38f, 0, 0), Vector3(4, 3e38f, -3e38f)}) {
        const u32 member = mesh.FindNearestNodeInCluster(point, mesh.aNodes[NodeAt(mesh, 4, 0)].iCluster);
        ASSERT_NE(member, kNone) << point.x << " " << point.y << " " << point.z;
        EXPECT_EQ(mesh.aNodes[member].vPosition.x, 4.0f);
    }
    EXPECT_EQ(mesh.FindRandomNodeInCluster(99), kNone);

    // A point that is not finite is near no node.
    const float inf = std::numeric_limits<float>::infinity();
    for (const Vector3& point : {Vector3(std::nanf(""), 0, 1), Vector3(1, std::nanf(""), 1),
                                 Vector3(1, 0, std::nanf("")), Vector3(inf, 0, 1), Vector3(1, -inf, 1),
                                 Vector3(1, 0, inf)}) {
        EXPECT_EQ(mesh.FindNearestNode(point), kNone) << point.x << " " << point.y << " " << point.z;
    }
    Vector3 unused;
    EXPECT_FALSE(mesh.FindNearestPoint(Vector3(std::nanf(""), 0, 0), unused));

    // A one-node slice whose z is not a number still settles.
    SceneNavigationManager odd;
    AddNode(odd, Vector3(0, 0, std::nanf("")));
    odd.Remesh();
    EXPECT_EQ(odd.FindNearestNode(Vector3(0, 0, 1)), 0u);

    SceneNavigationManager empty;
    Vector3 out;
    EXPECT_EQ(empty.FindNearestNode(Vector3()), kNone);
    EXPECT_EQ(empty.FindRandomNode(), kNone);
    EXPECT_FALSE(empty.FindNearestPoint(Vector3(), out));
}

TEST(SceneNavigationManager, RandomPointNormalAndBox) {
    SceneNavigationManager one;
    AddNode(one, Vector3(3, 0, 3));
    one.Remesh();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(one.FindRandomNode(), 0u);
    EXPECT_EQ(one.FindRandomNodeInCluster(0), 0u);

    SceneNavigationManager mesh;
    AddGrid(mesh, 3, 3);
    mesh.Remesh();
    Vector3 out;
    ASSERT_TRUE(mesh.FindNearestPoint(Vector3(0.9f, 2, 0.3f), out));  // nearest node (1, 0, 0), along its link up z
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(out.z, 0.3f, 1e-6f);
    EXPECT_EQ(mesh.GetNodeNormalVector(NodeAt(mesh, 1, 1)), Vector3(0, 1, 0));
    EXPECT_EQ(mesh.GetNodeNormalVector(mesh.GetNodeCount()), Vector3(0, 1, 0));

    // A face through a node includes it, on every side.
    mesh.EnableNodesInBox(Box(Vector3(1, 0, 1), Vector3(2, 0, 2)), false);
    u32 disabled = 0;
    for (u32 i = 0; i < mesh.GetNodeCount(); ++i) disabled += (mesh.aNodes[i].iFlags & 0x200) ? 1 : 0;
    EXPECT_EQ(disabled, 4u);
    mesh.EnableNodesInBox(Box(Vector3(-9, -9, -9), Vector3(9, 9, 9)), true);
    for (u32 i = 0; i < mesh.GetNodeCount(); ++i) EXPECT_EQ(mesh.aNodes[i].iFlags & 0x200, 0);

    mesh.SetPrecision(1.0f + 5e-7f);
    EXPECT_EQ(mesh.GetNodeCount(), 9u) << "within 1e-6 keeps the mesh";
    mesh.SetPrecision(2.0f);
    EXPECT_EQ(mesh.GetNodeCount(), 0u);
}

TEST(SceneNavigationManager, FindPathEndsAndCosts) {
    SceneNavigationManager mesh;
    AddGrid(mesh, 4, 4);
    mesh.Remesh();
    const u32 a = NodeAt(mesh, 0, 0);
    Array<u32> path;
    path.Add(77);
    EXPECT_TRUE(mesh.FindPath(a, a, path));
    EXPECT_EQ(path.GetCount(), 1u) << "start equals goal appends nothing";

    path.RemoveAll(false);
    const u32 b = NodeAt(mesh, 1, 0);
    ASSERT_TRUE(mesh.FindPath(a, b, path));
    ASSERT_EQ(path.GetCount(), 2u);
    EXPECT_EQ(path[0], b);
    EXPECT_EQ(path[1], a);

    path.RemoveAll(false);
    const u32 diagonal = NodeAt(mesh, 3, 3);
    ASSERT_TRUE(mesh.FindPath(a, diagonal, path));
    ASSERT_EQ(path.GetCount(), 4u);
    EXPECT_EQ(mesh.aNodes[diagonal].fG, 42.0f) << "three diagonal steps, not 60 along the axes";
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(path[i], NodeAt(mesh, 3.0f - i, 3.0f - i));

    // A disabled goal: false, the output untouched; nodes that are not in the mesh are none.
    mesh.aNodes[diagonal].iFlags |= SceneNavigationManager::kFlagDisabled;
    path.RemoveAll(false);
    path.Add(5);
    EXPECT_FALSE(mesh.FindPath(a, diagonal, path));
    EXPECT_FALSE(mesh.FindPath(a, mesh.GetNodeCount(), path));
    EXPECT_FALSE(mesh.FindPath(kNone, a, path));
    EXPECT_EQ(path.GetCount(), 1u);
}

TEST(SceneNavigationManager, FindPathMarksAdvanceAndReset) {
    SceneNavigationManager mesh;
    AddGrid(mesh, 2, 1);
    mesh.Remesh();
    Array<u32> path;
    const struct {
        int iSearch;
        u8 iOpen;
        u8 iClosed;
    } cases[] = {{1, 4, 5}, {2, 6, 7}, {125, 252, 253}, {126, 2, 3}, {127, 4, 5}};
    int done = 0;
    for (const auto& c : cases) {
        while (done < c.iSearch) {
            ASSERT_TRUE(mesh.FindPath(0, 1, path));
            ++done;
        }
        EXPECT_EQ(mesh.iOpenMark, c.iOpen) << "search " << c.iSearch;
        EXPECT_EQ(mesh.iClosedMark, c.iClosed) << "search " << c.iSearch;
        EXPECT_EQ(mesh.aNodes[0].iSearchMark, c.iClosed) << "search " << c.iSearch;
        EXPECT_EQ(mesh.aNodes[1].iSearchMark, c.iOpen) << "search " << c.iSearch;
    }
    mesh.Clear();
    EXPECT_EQ(mesh.iOpenMark, 2);
}

TEST(SceneNavigationManager, FindPathOpenNodesHoldTheirCheapestParent) {
    // Whenever an open node is reached again more cheaply it takes the new parent, so at the end of a search each
    // open node's g is the least of its expanded neighbours' g plus the step, and its parent gives that least.
    SceneNavigationManager mesh;
    AddGrid(mesh, 12, 12);
    mesh.Remesh();
    Math::SetRandomSeed(7);
    for (u32 i = 0; i < mesh.GetNodeCount(); ++i) {
        if (Math::Rand() < 0.25f) mesh.aNodes[i].iFlags |= SceneNavigationManager::kFlagDisabled;
    }
    u32 checked = 0;
    for (u32 search = 0; search < 20; ++search) {
        const u32 start = (search * 37) % mesh.GetNodeCount();
        const u32 goal = (search * 91 + 50) % mesh.GetNodeCount();
        mesh.aNodes[start].iFlags &= ~SceneNavigationManager::kFlagDisabled;
        mesh.aNodes[goal].iFlags &= ~SceneNavigationManager::kFlagDisabled;
        Array<u32> path;
        mesh.FindPath(start, goal, path);
        for (u32 i = 0; i < mesh.GetNodeCount(); ++i) {
            const SceneNavigationManager::Node& n = mesh.aNodes[i];
            if (n.iSearchMark != mesh.iOpenMark || i == start) continue;
            float best = 3e38f;
            for (u32 j = 0; j < mesh.GetNodeCount(); ++j) {
                const SceneNavigationManager::Node& c = mesh.aNodes[j];
                if (c.iSearchMark != mesh.iClosedMark) continue;
                for (u32 slot = 0; slot < 8; ++slot) {
                    if (c.aLinks[slot] == i) best = std::min(best, c.fG + (slot < 4 ? 10.0f : 14.0f));
                }
            }
            EXPECT_EQ(n.fG, best) << "search " << search << " node " << i;
            ASSERT_NE(n.pParent, nullptr);
            const Vector3 d = n.vPosition - n.pParent->vPosition;
            EXPECT_EQ(n.fG, n.pParent->fG + ((d.x != 0 && d.z != 0) ? 14.0f : 10.0f));
            ++checked;
        }
    }
    EXPECT_GT(checked, 20u);
}

// Grid paths tie often (f is 10 and 14 steps plus ten times the city-block distance): the open list's rules decide
// which of the equal routes a search takes. Newer nodes rise above equal ones, an improved node only above strictly
// larger ones, and removal takes the second child among equals and moves down past equal ones. Each case turns on
// one of those comparisons; the paths come from a plain reading of the rules over the same grids.
TEST(SceneNavigationManager, FindPathBreaksTiesByTheOpenListRules) {
    struct Cell {
        int x, z;
    };
    const struct Case {
        int iWidth, iDepth;
        std::vector<Cell> aDisabled;
        Cell oStart, oGoal;
        std::vector<Cell> aPath;  // goal first
    } cases[] = {
        // Two equal diagonals round a hole: the one pushed last is taken.
        {3, 3, {{1, 1}}, {0, 1}, {2, 1}, {{2, 1}, {1, 2}, {0, 1}}},
        {4, 4, {{2, 2}}, {1, 3}, {3, 1}, {{3, 1}, {3, 2}, {2, 3}, {1, 3}}},
        // Equal children on the way down.
        {6, 6, {{1, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 2}, {4, 5}}, {0, 0}, {3, 2}, {{3, 2}, {2, 1}, {1, 2}, {0, 1}, {0, 0}}},
        // An improved node equal to its heap parent stays below it.
        {8, 8, {{1, 3}, {3, 2}, {4, 6}, {5, 0}, {5, 2}, {5, 4}, {6, 6}, {7, 5}}, {7, 6}, {3, 6},
         {{3, 6}, {4, 7}, {5, 7}, {6, 7}, {7, 6}}},
        // The moved node goes down past a child of equal f.
        {8, 8, {{0, 0}, {0, 2}, {0, 6}, {1, 0}, {1, 2}, {2, 1}, {2, 4}, {3, 2}, {4, 0}, {4, 1}, {4, 3}, {4, 5}, {6, 1},
                {6, 2}, {7, 3}}, {6, 3}, {0, 4}, {{0, 4}, {1, 4}, {2, 5}, {3, 4}, {4, 4}, {5, 4}, {6, 3}}},
    };
    for (const Case& c : cases) {
        SceneNavigationManager mesh;
        AddGrid(mesh, c.iWidth, c.iDepth);
        mesh.Remesh();
        const auto at = [&mesh](const Cell& cell) { return NodeAt(mesh, float(cell.x), float(cell.z)); };
        for (const Cell& cell : c.aDisabled) mesh.aNodes[at(cell)].iFlags |= SceneNavigationManager::kFlagDisabled;
        Array<u32> path;
        ASSERT_TRUE(mesh.FindPath(at(c.oStart), at(c.oGoal), path)) << c.iWidth << "x" << c.iDepth;
        std::string found, expected;
        for (u32 i = 0; i < path.GetCount(); ++i) {
            const Vector3& p = mesh.aNodes[path[i]].vPosition;
            found += "(" + std::to_string(int(p.x)) + "," + std::to_string(int(p.z))  + ")";
        }
        for (const Cell& cell : c.aPath) expected += "(" + std::to_string(cell.x) + "," + std::to_string(cell.z) + ")";
        EXPECT_EQ(found, expected) << c.iWidth << "x" << c.iDepth << " from (" << c.oStart.x << "," << c.oStart.z << ")";
    }
}

namespace {

// A shape object showing a box of that size from the engine's mesh generator, placed at `at`, with its world box
// up to date; one reference for the caller.
Object* BoxShape(const Vector3& size, const Vector3& at) {
    GFXMesh* mesh = nullptr;
    GFXMesh::Create(mesh);
    GFXMeshGenerator::GetInstance()->GenerateBox(mesh->CreateSubset(), size, Vector3(0, 0, 0));
    mesh->ComputeBoundingVolumes();
    Object* object = ObjectTest::NewObject(Object::kTypeShape);
    static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->CreateMeshInstance(mesh);
    mesh->Release();
    object->oTransform.SetTranslation(at, kParentSpace);
    object->Update(true);
    object->UpdateBoundingBox();
    return object;
}

// Returns how many nodes carry the border flag.
u32 BorderCount(const SceneNavigationManager& mesh) {
    u32 count = 0;
    for (u32 i = 0; i < mesh.GetNodeCount(); ++i) count += (mesh.aNodes[i].iFlags & SceneNavigationManager::kFlagBorder) ? 1 : 0;
    return count;
}

}  // namespace

// Add and Remove cast vertical rays through the shape's real mesh, in the world: a slab 4.5 wide sampled at
// precision 1 gives the 5 x 5 grid columns inside it, on its top face.
TEST(SceneNavigationManager, AddAndRemoveSampleShapeMeshesOnTheGrid) {
    NavigationLog log;
    SceneNavigationManager mesh;
    Object* floor = BoxShape(Vector3(4.5f, 1.0f, 4.5f), Vector3(0.0f, 2.0f, 0.0f));
    Object* island = BoxShape(Vector3(2.5f, 1.0f, 2.5f), Vector3(10.0f, 0.0f, 0.0f));
    Object* pillar = BoxShape(Vector3(1.5f, 8.0f, 1.5f), Vector3(0.0f, 0.0f, 0.0f));
    Object* light = ObjectTest::NewObject(Object::kTypeLight);

    mesh.Add(floor);
    EXPECT_TRUE(log.HasPrefix("M Navigation mesh : adding object..."));
    EXPECT_TRUE(log.HasPrefix("M Navigation mesh : object added"));
    ASSERT_EQ(mesh.GetNodeCount(), 25u);
    for (u32 i = 0; i < mesh.GetNodeCount(); ++i) {
        const Vector3& p = mesh.aNodes[i].vPosition;
        EXPECT_NEAR(p.y, 2.5f, 1e-4f) << "on the top face, raised with the object: node " << i;
        EXPECT_EQ(p.x, std::round(p.x)) << "on the grid of multiples of p: node " << i;
        EXPECT_EQ(p.z, std::round(p.z)) << "on the grid of multiples of p: node " << i;
        EXPECT_LE(std::fabs(p.x), 2.0f);
        EXPECT_LE(std::fabs(p.z), 2.0f);
    }
    EXPECT_EQ(mesh.aClusters.GetCount(), 1u);
    EXPECT_EQ(BorderCount(mesh), 16u) << "the rim of the 5 x 5 grid";
    const u32 centre = NodeAt(mesh, 0.0f, 0.0f, 2.5f);
    for (u32 slot = 0; slot < SceneNavigationManager::kLinkCount; ++slot)
        EXPECT_NE(mesh.aNodes[centre].aLinks[slot], kNone) << "the centre links all eight neighbours, slot " << slot;

    mesh.Add(island);
    mesh.Add(light);  // not a shape: ignored
    EXPECT_EQ(mesh.GetNodeCount(), 25u + 9u);
    EXPECT_EQ(mesh.aClusters.GetCount(), 2u) << "the island stands apart";

    // The pillar stands through the floor's centre: only the node over it goes.
    EXPECT_FALSE(mesh.Remove(light));
    EXPECT_EQ(mesh.GetNodeCount(), 34u);
    EXPECT_TRUE(mesh.Remove(pillar));
    ASSERT_EQ(mesh.GetNodeCount(), 33u);
    for (u32 i = 0; i < mesh.GetNodeCount(); ++i) {
        const Vector3& p = mesh.aNodes[i].vPosition;
        EXPECT_FALSE(p.x == 0.0f && p.z == 0.0f) << "the node over the pillar is gone";
    }
    EXPECT_EQ(BorderCount(mesh), 16u + 4u + 8u) << "the floor's rim, the hole's axis neighbours, the island";
    EXPECT_EQ(mesh.aClusters.GetCount(), 2u);

    EXPECT_TRUE(mesh.Remove(island));
    EXPECT_EQ(mesh.GetNodeCount(), 24u);
    EXPECT_EQ(mesh.aClusters.GetCount(), 1u);

    for (Object* object : {floor, island, pillar, light}) object->Release();
}
