/*
 * Checks how a scene's space is divided into a binary tree of sector boxes, how objects are filed
 * in it, and which sectors can see each other. The fixtures fill a scene with shape boxes, and
 * Sectorize turns those, together with a terrain if there is one, into a tree in which sector 0 is
 * the root. Later tests build visibility sets on top of that tree, write it to a memory file and
 * read it back whole, cut short or altered. Expected indices and coordinates follow from a default
 * leaf size of 16 and from the rule that the first child is the upper part, so a change to either
 * shifts many numbers here.
 */
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SectorTerrainTestSupport.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "tests/EngineCore/HighLevel/AI/AIStackTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Stands both for the sector of a box or point outside the root and for the child link of a leaf,
// which is how the visibility test below tells leaves from inner sectors.
const u32 kNone = SceneSectorManager::kNoSector;

// A scene whose shape objects have the boxes the test gives them, with its own sector manager.
struct SectorScene {
    SectorScene() : pScene(new Scene), pSectors(pScene->pSectorManager) { ObjectTest::SharedFactory(); }
    ~SectorScene() { pScene->Release(); }

    // The scene keeps its own reference, so the one from NewObject is released at once and the
    // returned pointer is borrowed: it is good only while the scene holds the object. The box is
    // written after AddObject, straight into the object, so the test's values are the ones that
    // Sectorize and UpdateObject find.
    Object* AddObjectWithBox(u32 type, const Vector3& min, const Vector3& max) {
        Object* object = ObjectTest::NewObject(type);
        pScene->AddObject(object, true);
        object->Release();
        object->oBoundingBox = Box(min, max);
        return object;
    }
    Object* AddShape(const Vector3& min, const Vector3& max) { return AddObjectWithBox(Object::kTypeShape, min, max); }
    // The sector a box is filed under, through a plain object that the tree never shapes.
    u32 SectorOfBox(const Vector3& min, const Vector3& max) {
        // Each call leaves its object in the scene. That does not disturb later calls, because
        // type 0 keeps the object's box out of the tree's shape.
        Object* object = AddObjectWithBox(0, min, max);
        pSectors->UpdateObject(object, nullptr);
        return object->iSector;
    }

    // Must stay declared before pSectors: members are initialised in declaration order, and
    // pSectors is read out of this scene. The destructor releases only the scene, so pSectors is
    // not to be used after that.
    Scene* pScene;
    SceneSectorManager* pSectors;
};

// A root 40 x 16 x 20 (x from -20 to 20, y from -3 to 13, z from -10 to 10), divided once on X at 0: with depth 2
// the tree is the root (0), its upper half 1 (x >= 0) with the copies 3 and 4, and its lower half 2 with the
// copies 5 and 6, which are not divided further: halves of 20 are below the leaf size.
struct HalvedScene : SectorScene {
    HalvedScene() {
        // The two shapes together span y from 0 to 10, which is short of the leaf size of 16. The
        // root is therefore widened about the middle, 5, to 5 - 8 = -3 and 5 + 8 = 13. This first
        // shape lies wholly at x < 0, so it belongs to the lower half.
        pLowShape = AddShape(Vector3(-20.0f, 0.0f, -10.0f), Vector3(-10.0f, 5.0f, 0.0f));
        AddShape(Vector3(10.0f, 5.0f, 0.0f), Vector3(20.0f, 10.0f, 10.0f));
        pSectors->SetMaxDepth(2);
        EXPECT_TRUE(pSectors->Sectorize());
    }
    Object* pLowShape;
};

// A root 80 wide, divided on X twice: 15 sectors, the last 8 undivided copies.
struct QuarteredScene : SectorScene {
    QuarteredScene() {
        // The width goes 80, 40, 20. Halving 20 would give 10, below the leaf size of 16, so the
        // four sectors 20 wide get copies as children instead: 1 + 2 + 4 + 8 = 15. The default
        // depth of 10 is never reached.
        AddShape(Vector3(-40.0f, 0.0f, -10.0f), Vector3(40.0f, 10.0f, 10.0f));
        EXPECT_TRUE(pSectors->Sectorize());
    }
};

// Compares exactly, without a tolerance, so expected values must be ones that float arithmetic
// reaches exactly, such as -11.5. A NaN in either box makes the answer false.
bool SameBox(const Box& box, const Vector3& min, const Vector3& max) {
    for (int axis = 0; axis < 3; ++axis)
        if (box.min[axis] != min[axis] || box.max[axis] != max[axis]) return false;
    return true;
}

}  // namespace

TEST(SceneSectorManager, BuildsTheTreeFromTheShapes) {
    {
        // With no shapes the root stays a point at the origin and is not widened to the leaf size.
        // It cannot be divided, so its children are copies, and copies are not divided again even
        // though the default depth would allow more levels.
        SectorScene empty;
        ObjectTest::LogLines log;
        ASSERT_TRUE(empty.pSectors->Sectorize());
        EXPECT_EQ(empty.pSectors->GetSectorCount(), 3u) << "a zero root gets two zero children and nothing more";
        EXPECT_TRUE(SameBox(empty.pSectors->GetSector(2).oBox, Vector3(), Vector3()));
        // Both children hold the point, and the search takes the first one.
        EXPECT_EQ(empty.pSectors->FindSector(Vector3()), 1u);
        const std::vector<std::string>& lines = ObjectTest::LogLines::Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "M Scene '' successfully sectorized (3 sectors)"), lines.end());

        // Building again replaces the earlier tree; at depth 0 only the root remains.
        empty.pSectors->SetMaxDepth(0);
        ASSERT_TRUE(empty.pSectors->Sectorize());
        EXPECT_EQ(empty.pSectors->GetSectorCount(), 1u);
    }
    // A manager that belongs to no scene has nothing to build from, so Sectorize fails and leaves
    // it without sectors.
    SceneSectorManager unlinked;
    EXPECT_FALSE(unlinked.Sectorize());
    EXPECT_EQ(unlinked.GetSectorCount(), 0u);

    const u32 kMax = SceneSectorManager::kMaxDepth;
    // SetMaxDepth takes any value, and it is Sectorize that refuses one above the bound. Depth 31
    // matters because 2^(31 + 1) no longer fits in 32 bits and would wrap to 0, so a reservation
    // computed that way would look small.
    for (const u32 depth : {kMax, kMax + 1, 31u}) {
        SectorScene deep;
        AIStackTest::LogLines log;
        deep.pSectors->SetMaxDepth(depth);
        EXPECT_EQ(deep.pSectors->Sectorize(), depth <= kMax) << depth;
        EXPECT_EQ(deep.pSectors->GetSectorCount(), depth <= kMax ? 3u : 0u) << depth;
        const bool logged = AIStackTest::LogLines::Count("cannot hold a sector tree of depth") == 1;
        EXPECT_EQ(logged, depth > kMax) << depth;
    }
}

TEST(SceneSectorManager, SplitsTheLongerHorizontalAxisThenTheVertical) {
    const struct {
        Vector3 vSize;
        u8 iAxis;
        u32 iCount;  // with depth 1
    } cases[] = {
        {Vector3(40.0f, 10.0f, 20.0f), SceneSectorManager::kAxisX, 3},
        {Vector3(20.0f, 40.0f, 20.0f), SceneSectorManager::kAxisY, 3},  // the tie goes to Z, too short
        {Vector3(20.0f, 20.0f, 40.0f), SceneSectorManager::kAxisZ, 3},
        {Vector3(40.0f, 10.0f, 40.0f), SceneSectorManager::kAxisZ, 3},  // a horizontal tie goes to Z
        {Vector3(20.0f, 20.0f, 20.0f), SceneSectorManager::kAxisNone, 3},
    };
    for (const auto& c : cases) {
        SectorScene s;
        // The shape starts at x = 100, so the expected middle is neither 0 nor half the size. For
        // the first case x runs from 100 to 140 and the split must be at 120; a split computed
        // from the size alone would give 20.
        s.AddShape(Vector3(100.0f, 0.0f, 0.0f), Vector3(100.0f, 0.0f, 0.0f) + c.vSize);
        s.pSectors->SetMaxDepth(1);
        ASSERT_TRUE(s.pSectors->Sectorize());
        // The count is 3 whether or not the root was divided, since an undivided root still gets
        // two copies. The split axis below is what tells the cases apart.
        ASSERT_EQ(s.pSectors->GetSectorCount(), c.iCount);
        const SceneSectorManager::Sector& root = s.pSectors->GetSector(0);
        EXPECT_EQ(root.iSplitAxis, c.iAxis) << c.vSize.x << " " << c.vSize.y << " " << c.vSize.z;
        if (c.iAxis == SceneSectorManager::kAxisNone) {
            EXPECT_TRUE(SameBox(s.pSectors->GetSector(1).oBox, root.oBox.min, root.oBox.max));
            continue;
        }
        // The axis constants are one above the component index, so kAxisX becomes 0. The undivided
        // case has already left the loop body and never gets here.
        const int axis = c.iAxis - 1;
        const float middle = (root.oBox.min[axis] + root.oBox.max[axis]) * 0.5f;
        EXPECT_EQ(root.fSplitPosition, middle);
        EXPECT_EQ(s.pSectors->GetSector(1).oBox.min[axis], middle) << "the first child is the upper part";
        EXPECT_EQ(s.pSectors->GetSector(2).oBox.max[axis], middle);
    }

    SectorScene thin;
    // The box is flat in y and 1 deep in z. Widening to 16 about the middles gives y 2 - 8 = -6 to
    // 10 and z -3.5 - 8 = -11.5 to 4.5, while x, 20 long, stays as it is. Had the bounds started
    // from zero instead of from the first shape, the upper x would come out as 0 rather than -10.
    thin.AddShape(Vector3(-30.0f, 2.0f, -4.0f), Vector3(-10.0f, 2.0f, -3.0f));
    ASSERT_TRUE(thin.pSectors->Sectorize());
    EXPECT_TRUE(SameBox(thin.pSectors->GetSector(0).oBox, Vector3(-30.0f, -6.0f, -11.5f),
                        Vector3(-10.0f, 10.0f, 4.5f)))
        << "shapes all at negative x bound the root; short axes widen to the leaf size";
}

TEST(SceneSectorManager, FilesObjectsUnderTheSmallestSectorHoldingThem) {
    HalvedScene s;
    ASSERT_EQ(s.pSectors->GetSectorCount(), 7u);
    EXPECT_EQ(s.pSectors->GetSector(3).iParent, 1u);
    // A box descends as long as one child holds it whole, and the first of two equal copies wins,
    // hence 3 and 5 rather than 1 and 2. A box that crosses x = 0 fits neither half and stays in
    // the root. Floats near 3 are about 2.4e-7 apart, so -3.0000005f really lies below the root's
    // floor at -3 and is accepted by the tolerance alone, while -3.01f is too far out.
    const struct {
        const char* pName;
        Vector3 vMin, vMax;
        u32 iSector;
    } cases[] = {
        {"upper half", Vector3(1.0f, 1.0f, 1.0f), Vector3(2.0f, 2.0f, 2.0f), 3},
        {"lower half", Vector3(-2.0f, 1.0f, 1.0f), Vector3(-1.0f, 2.0f, 2.0f), 5},
        {"across the split", Vector3(-1.0f, 1.0f, 1.0f), Vector3(1.0f, 2.0f, 2.0f), 0},
        {"past the root within the tolerance", Vector3(1.0f, -3.0000005f, 1.0f), Vector3(2.0f, 2.0f, 2.0f), 3},
        {"past the root", Vector3(1.0f, -3.01f, 1.0f), Vector3(2.0f, 2.0f, 2.0f), kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(s.SectorOfBox(c.vMin, c.vMax), c.iSector) << c.pName;

    EXPECT_EQ(s.pSectors->FindSector(Vector3(20.0f, 13.0f, 10.0f)), 3u) << "the bounds are inside";
    EXPECT_EQ(s.pSectors->FindSector(Vector3(20.0f, 13.01f, 10.0f)), kNone);
    EXPECT_EQ(s.pSectors->FindSector(Vector3(0.0f, 5.0f, 0.0f)), 3u) << "the split plane goes to the first child";
    EXPECT_EQ(s.pSectors->FindSector(Vector3(-0.5f, 5.0f, 0.0f)), 5u);

    EXPECT_EQ(s.pLowShape->iSector, 5u) << "Sectorize files the objects that were there";
}

TEST(SceneSectorManager, SectorsOverlapOnlyAlongTheirAncestry) {
    HalvedScene s;
    // The answer comes from parent links and not from the boxes. Sectors 3 and 4 are copies with
    // the same box, yet as siblings they do not overlap. A sector overlaps itself and its
    // ancestors, in either order of the arguments, and an object without a sector is taken to
    // overlap whatever it is compared with.
    const struct {
        u32 iFirst, iSecond;
        bool bOverlapping;
    } cases[] = {{3, 3, true}, {kNone, 5, true}, {1, 2, false}, {3, 0, true},
                 {0, 4, true}, {3, 4, false}, {3, 5, false}, {6, 2, true}};
    for (const auto& c : cases)
        EXPECT_EQ(s.pSectors->AreSectorsOverlapping(c.iFirst, c.iSecond), c.bOverlapping) << c.iFirst << " " << c.iSecond;
}

TEST(SceneSectorManager, VisibilitySetsExistOnlyForTreesOfEightSectors) {
    HalvedScene s;
    // A failed rebuild leaves no partial sets: the loop below finds null for each sector.
    EXPECT_FALSE(s.pSectors->RebuildPVS()) << "7 sectors";
    for (u32 i = 0; i < s.pSectors->GetSectorCount(); ++i) EXPECT_EQ(s.pSectors->GetSectorVisibility(i), nullptr);


    QuarteredScene q;
    ASSERT_TRUE(q.pSectors->RebuildPVS());
    ASSERT_EQ(q.pSectors->GetSectorCount(), 15u);
    for (u32 i = 0; i < 15; ++i) {
        // One bit for each sector: 15 bits round up to 2 bytes. The spare bit 15 belongs to no
        // sector but is set as well, which is why the second byte can be compared with 0xFF.
        EXPECT_EQ(q.pSectors->GetSector(i).oPVS.GetByteCount(), 2u);
        const u8* bits = q.pSectors->GetSectorVisibility(i);
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(bits[0], 0xFF) << "without terrain every sector sees every other";
        EXPECT_EQ(bits[1], 0xFF);
    }
    // An index just past the last sector answers null instead of reading beyond the array.
    EXPECT_EQ(q.pSectors->GetSectorVisibility(15), nullptr);
    q.pSectors->ClearPVS();
    EXPECT_EQ(q.pSectors->GetSectorVisibility(0), nullptr);
}

TEST(SceneSectorManager, TheFileKeepsTheTreeOfASceneWithATerrain) {
    QuarteredScene s;
    ASSERT_TRUE(s.pSectors->RebuildPVS());
    // Bit 9 of sector 12, in the second byte of its set.
    s.pSectors->aSectors[12].oPVS.SetSectorVisible(9, false);
    // These settings change after the tree was built and do not rebuild it. The record therefore
    // holds the 15 sectors made with a leaf size of 16 next to a leaf size of 4, 5, 6, and loading
    // has to bring back both as they are.
    s.pSectors->SetConstraintToTerrainHBounds(true);
    s.pSectors->SetMinLeafSize(Vector3(4.0f, 5.0f, 6.0f));
    // Save writes the sectors only when the scene has a terrain. Without this line the record
    // would hold the settings and a count of zero.
    ASSERT_TRUE(s.pScene->CreateTerrain());
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(s.pSectors->Save(file));

    SectorScene loaded;
    file.Rewind();
    ASSERT_TRUE(loaded.pSectors->Load(file, Scene::kFileVersion));
    EXPECT_FALSE(file.HasReadError());
    // Load must use up exactly the bytes that Save wrote. A field whose width differs between the
    // two would leave bytes over or cause a read error.
    EXPECT_EQ(file.GetReadableSize(), 0u);
    EXPECT_TRUE(loaded.pSectors->GetConstraintToTerrainHBounds());
    EXPECT_EQ(loaded.pSectors->GetMaxDepth(), 10u);
    EXPECT_EQ(loaded.pSectors->GetMinLeafSize().z, 6.0f);
    ASSERT_EQ(loaded.pSectors->GetSectorCount(), 15u);
    for (u32 i = 0; i < 15; ++i) {
        const SceneSectorManager::Sector& a = s.pSectors->GetSector(i);
        const SceneSectorManager::Sector& b = loaded.pSectors->GetSector(i);
        EXPECT_EQ(a.iParent, b.iParent);
        EXPECT_EQ(a.iFirstChild, b.iFirstChild);
        EXPECT_EQ(a.iSecondChild, b.iSecondChild);
        EXPECT_EQ(a.iSplitAxis, b.iSplitAxis);
        EXPECT_EQ(a.fSplitPosition, b.fSplitPosition);
        EXPECT_TRUE(SameBox(b.oBox, a.oBox.min, a.oBox.max)) << i;
    }
    // Bits 8 and 9 share a byte, so the cleared bit must come back cleared without taking its
    // neighbour along.
    EXPECT_FALSE(loaded.pSectors->GetSector(12).oPVS.IsSectorVisible(9));
    EXPECT_TRUE(loaded.pSectors->GetSector(12).oPVS.IsSectorVisible(8));

    // A record without sectors, as a scene without terrain writes it, leaves the tree there is.
    s.pScene->DestroyTerrain();
    FileTest::MemoryFile empty(true);
    ASSERT_TRUE(s.pSectors->Save(empty));
    // Six fields of four bytes: flags, depth, three leaf sizes and a sector count of zero.
    EXPECT_EQ(empty.Bytes().size(), 4u * 6);
    empty.Rewind();
    ASSERT_TRUE(loaded.pSectors->Load(empty, Scene::kFileVersion));
    EXPECT_EQ(loaded.pSectors->GetSectorCount(), 15u);
}

// The depth comes from the file, and the next Sectorize reserves 2^(depth + 1) sectors: a record asking for more
// than the bound is refused whole and leaves the settings as they were.
TEST(SceneSectorManager, ARecordDeeperThanTheBoundIsRefused) {
    const u32 kMax = SceneSectorManager::kMaxDepth;
    // 0xFFFFFFFF is the value for which depth + 1 wraps to 0, so a check made on the sum instead
    // of on the depth itself would let it through.
    for (const u32 depth : {kMax, kMax + 1, 25u, 0xFFFFFFFFu}) {
        SectorScene saved;
        saved.pSectors->SetMaxDepth(depth);
        saved.pSectors->SetMinLeafSize(Vector3(2.0f, 3.0f, 4.0f));
        saved.pSectors->SetConstraintToTerrainHBounds(true);
        FileTest::MemoryFile file(true);
        // There is no terrain here, so the record is just the header, and the depth field is the
        // one reason to refuse it.
        ASSERT_TRUE(saved.pSectors->Save(file));

        SectorScene loaded;
        AIStackTest::LogLines log;
        file.Rewind();
        const bool accepted = depth <= kMax;
        EXPECT_EQ(loaded.pSectors->Load(file, Scene::kFileVersion), accepted) << depth;
        EXPECT_EQ(AIStackTest::LogLines::Count("asks for a tree of depth"), accepted ? 0 : 1) << depth;
        // The loading scene is new, so settings left as they were means the defaults. That is also
        // why Sectorize succeeds below even after a refusal.
        EXPECT_EQ(loaded.pSectors->GetMaxDepth(), accepted ? depth : SceneSectorManager::kDefaultMaxDepth) << depth;
        EXPECT_EQ(loaded.pSectors->GetMinLeafSize().x, accepted ? 2.0f : SceneSectorManager::kDefaultMinLeafSize);
        EXPECT_EQ(loaded.pSectors->GetConstraintToTerrainHBounds(), accepted) << depth;
        EXPECT_TRUE(loaded.pSectors->Sectorize()) << depth;
    }
}

TEST(SceneSectorManager, ABrokenRecordLoadsNoTree) {
    HalvedScene s;
    ASSERT_TRUE(s.pScene->CreateTerrain());
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(s.pSectors->Save(file));
    const std::vector<u8> good = file.Bytes();
    const size_t kHeader = 4 * 6;      // flags, depth, leaf size, count
    // Parent and two child links (12 bytes), split axis (1), split position (4), size of the
    // visibility set (4) and box (24) make 45 bytes. The size is fixed only because this tree of 7
    // sectors has no visibility sets, whose bytes would otherwise vary it. The set's size
    // therefore sits at offset 12 + 1 + 4 = 17, which one case below overwrites.
    const size_t kSector = 4 * 3 + 1 + 4 + 4 + 4 * 6;
    const size_t kFirstChildOfRoot = kHeader + 4;

    // Returns a copy of the good record with one field replaced, lowest byte first as the file
    // stores it, so each case differs from a loadable record in a single value.
    auto withU32 = [&](size_t at, u32 value) {
        std::vector<u8> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = u8(value >> (8 * i));
        return bytes;
    };
    // The child links have to point forward and stay inside the array. With 7 sectors the last
    // index is 6, so 7 is just past the end; a link from sector 4 to 1 or from the root to itself
    // would make a descent go round in a loop. The two large values ask for more data than the
    // file holds.
    const struct {
        const char* pName;
        std::vector<u8> aBytes;
    } cases[] = {
        {"cut in the header", std::vector<u8>(good.begin(), good.begin() + 10)},
        {"cut in a sector", std::vector<u8>(good.begin(), good.begin() + kHeader + 3 * kSector + 5)},
        {"more sectors than bytes", withU32(kHeader - 4, 0x10000000u)},
        {"a child before its parent", withU32(kHeader + 4 * kSector + 4, 1)},
        {"a child past the end", withU32(kFirstChildOfRoot, 7)},
        {"a sector its own child", withU32(kFirstChildOfRoot, 0)},
        {"a set larger than the data", withU32(kHeader + 17, 0x7FFFFFFFu)},
    };
    for (const auto& c : cases) {
        SectorScene loaded;
        FileTest::MemoryFile broken(true);
        broken.Load(c.aBytes);
        EXPECT_FALSE(loaded.pSectors->Load(broken, Scene::kFileVersion)) << c.pName;
        // A failure partway through must not leave the sectors read so far: the tree is empty, and
        // an object updated afterwards gets no sector.
        EXPECT_EQ(loaded.pSectors->GetSectorCount(), 0u) << c.pName;
        EXPECT_EQ(loaded.SectorOfBox(Vector3(), Vector3()), kNone) << c.pName;
    }
}

// Three chunks 32 wide along x, the middle one a ridge of the given height, the others flat at 0.
static void AddRidgeTerrain(Scene* scene, float ridge) { SectorTerrainTest::AddFlatChunks(scene, {0.0f, ridge, 0.0f}); }

TEST(SceneSectorManager, TheTerrainShapesTheTreeAndHidesSectorsBehindARidge) {
    SectorScene s;
    AddRidgeTerrain(s.pScene, 100.0f);
    s.pSectors->SetMaxDepth(3);
    ASSERT_TRUE(s.pSectors->Sectorize());
    // The root is the terrain's box, a tenth of its height looser above and below.
    EXPECT_TRUE(SameBox(s.pSectors->GetSector(0).oBox, Vector3(0, -10, 0), Vector3(96, 110, 32)));
    // The objects of the terrain's chunk nodes are filed by Sectorize too, not just those added to
    // the scene by hand.
    const TerrainChunkTree& tree = s.pScene->pTerrain->oChunkTree;
    for (u32 n = 0; n < tree.GetNodeCount(); ++n)
        EXPECT_NE(tree.GetNodeAt(n).pObject->iSector, kNone) << "node " << n << " is filed in a sector";

    // Two sectors low on either side of the ridge: every sight line runs into it.
    const struct {
        const char* name;
        float ridge;
        bool terrain, visible;
    } cases[] = {{"ridge between", 100.0f, true, false}, {"flat ground", 0.0f, true, true},
                 {"no terrain", 100.0f, false, true}};
    for (const auto& c : cases) {
        SectorScene t;
        if (c.terrain) AddRidgeTerrain(t.pScene, c.ridge);
        // The two sectors are set up by hand, without Sectorize, because the visibility check
        // needs only their boxes and the terrain. They reach up to y = 20 on both sides of the
        // middle chunk, which spans x from 32 to 64 and is 100 high in the first case.
        t.pSectors->aSectors.AddEmpty(2, true);
        t.pSectors->aSectors[0].oBox = Box(Vector3(0, 0, 0), Vector3(30, 20, 32));
        t.pSectors->aSectors[1].oBox = Box(Vector3(66, 0, 0), Vector3(96, 20, 32));
        EXPECT_EQ(t.pSectors->ComputeIfSectorsAreMutuallyVisible(0, 1), c.visible) << c.name;
        EXPECT_EQ(t.pSectors->ComputeIfSectorsAreMutuallyVisible(1, 0), c.visible) << c.name;
    }
}

TEST(SceneSectorManager, TheConstraintFlagKeepsTheTerrainsHorizontalExtent) {
    const struct {
        bool bConstraint;
        Vector3 vMin, vMax;
    } cases[] = {{false, Vector3(-50, -10, -5), Vector3(96, 200, 32)}, {true, Vector3(0, -10, 0), Vector3(96, 200, 32)}};
    for (const auto& c : cases) {
        SectorScene s;
        AddRidgeTerrain(s.pScene, 100.0f);
        // The shape sticks out of the terrain at low x, at low z and above. With the flag set only
        // its height still counts. The slack of a tenth belongs to the terrain's own box: the
        // floor is at -10 and the top exactly at the shape's 200, where slack on the joined box
        // would have given -20 and 220.
        s.AddShape(Vector3(-50, 150, -5), Vector3(-40, 200, 5));
        s.pSectors->SetConstraintToTerrainHBounds(c.bConstraint);
        // Depth 0 keeps just the root, the only box this test looks at.
        s.pSectors->SetMaxDepth(0);
        ASSERT_TRUE(s.pSectors->Sectorize());
        EXPECT_TRUE(SameBox(s.pSectors->GetSector(0).oBox, c.vMin, c.vMax)) << c.bConstraint;
    }
}

// Each quarter too narrow for the leaf size is divided on y at the highest chunk top inside it, and no more once
// that top is its own.
TEST(SceneSectorManager, AVerticalSplitFollowsTheHighestChunkTopInside) {
    SectorScene s;
    SectorTerrainTest::AddTwoValleys(s.pScene, s.pSectors);
    ASSERT_TRUE(s.pSectors->Sectorize());
    // The tree is full: halves and quarters on x, two parts of each quarter on y, and one more
    // level below them, 1 + 2 + 4 + 8 + 16 = 31.
    ASSERT_EQ(s.pSectors->GetSectorCount(), 31u);
    EXPECT_TRUE(SameBox(s.pSectors->GetSector(0).oBox, Vector3(0, -10, 0), Vector3(128, 110, 32)));
    // The quarter of the last chunk, found through a point low in it.
    const u32 low = s.pSectors->FindSector(Vector3(112, 0, 16));
    ASSERT_NE(low, kNone);
    const SceneSectorManager::Sector& lowLeaf = s.pSectors->GetSector(low);
    // The search ends in a copy at the lowest level, so the quarter is two parents up: first the
    // low part with the same box as the leaf, then the quarter itself.
    const SceneSectorManager::Sector& lowHalf = s.pSectors->GetSector(lowLeaf.iParent);
    const SceneSectorManager::Sector& quarter = s.pSectors->GetSector(lowHalf.iParent);
    EXPECT_EQ(quarter.iSplitAxis, SceneSectorManager::kAxisY);
    EXPECT_EQ(quarter.fSplitPosition, 20.0f) << "the chunk's top, not the middle";
    EXPECT_TRUE(SameBox(lowHalf.oBox, Vector3(96, -10, 0), Vector3(128, 20, 32)));
    EXPECT_EQ(lowHalf.iSplitAxis, SceneSectorManager::kAxisNone) << "the chunk's top is the sector's own";
    EXPECT_TRUE(SameBox(lowLeaf.oBox, lowHalf.oBox.min, lowHalf.oBox.max)) << "its children are copies";
    // Above the chunk nothing lies inside: the middle.
    const SceneSectorManager::Sector& highHalf = s.pSectors->GetSector(quarter.iFirstChild);
    EXPECT_EQ(highHalf.iSplitAxis, SceneSectorManager::kAxisY);
    EXPECT_EQ(highHalf.fSplitPosition, 65.0f);
}

TEST(SceneSectorManager, VisibilitySetsOverATerrainAgreeBothWaysAndJoinUpward) {
    SectorScene s;
    SectorTerrainTest::AddTwoValleys(s.pScene, s.pSectors);
    ASSERT_TRUE(s.pSectors->RebuildPVS());
    const u32 n = s.pSectors->GetSectorCount();
    ASSERT_EQ(n, 31u);
    // Both arguments must be real sector indices. The points looked up further down therefore have
    // to lie inside the root, or kNone would be used as an index.
    auto sees = [&](u32 from, u32 to) { return s.pSectors->GetSector(from).oPVS.IsSectorVisible(to); };
    u32 hidden = 0;
    for (u32 i = 0; i < n; ++i) {
        const SceneSectorManager::Sector& sector = s.pSectors->GetSector(i);
        ASSERT_EQ(sector.oPVS.GetByteCount(), 4u);
        EXPECT_TRUE(sees(i, i));
        for (u32 k = 0; k < n; ++k) {
            // Leaves are compared with each other and must agree both ways. An inner sector has no
            // sight test of its own here: its set must be the union of its two children's sets, so
            // it sees whatever either child sees.
            if (sector.iFirstChild == kNone) {
                if (s.pSectors->GetSector(k).iFirstChild == kNone) {
                    EXPECT_EQ(sees(i, k), sees(k, i)) << i << " " << k;
                }
                // Counts what leaves cannot see. Sets with all bits on would pass the checks of
                // this loop, so the count has to end above zero.
                hidden += sees(i, k) ? 0 : 1;
            } else {
                EXPECT_EQ(sees(i, k), sees(sector.iFirstChild, k) || sees(sector.iSecondChild, k)) << i << " " << k;
            }
        }
    }
    // The low sectors on either side of the ridge cannot see each other; those high above it can.
    const u32 lowLeft = s.pSectors->FindSector(Vector3(16, 0, 16));
    const u32 lowRight = s.pSectors->FindSector(Vector3(112, 0, 16));
    EXPECT_FALSE(sees(lowLeft, lowRight));
    EXPECT_FALSE(sees(lowRight, lowLeft));
    // At y = 105 the points are in the slack between the terrain's top and the root's top at 110,
    // where no ground blocks the view.
    EXPECT_TRUE(sees(s.pSectors->FindSector(Vector3(16, 105, 16)), s.pSectors->FindSector(Vector3(112, 105, 16))));
    EXPECT_GT(hidden, 0u);

    // The sets go through the record and come back.
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(s.pSectors->Save(file));
    SectorScene loaded;
    file.Rewind();
    ASSERT_TRUE(loaded.pSectors->Load(file, Scene::kFileVersion));
    ASSERT_EQ(loaded.pSectors->GetSectorCount(), n);
    for (u32 i = 0; i < n; ++i)
        for (u32 k = 0; k < n; ++k) EXPECT_EQ(loaded.pSectors->GetSector(i).oPVS.IsSectorVisible(k), sees(i, k));

    // Nine sectors keep sets of two bytes.
    SceneSectorPVS nine;
    // Nine bits round up to two bytes. Create itself refuses fewer than eight sectors and then
    // leaves the set without any bits.
    ASSERT_TRUE(nine.Create(9));
    EXPECT_EQ(nine.GetByteCount(), 2u);
    SceneSectorPVS seven;
    EXPECT_FALSE(seven.Create(7));
    EXPECT_EQ(seven.GetBits(), nullptr);
}
