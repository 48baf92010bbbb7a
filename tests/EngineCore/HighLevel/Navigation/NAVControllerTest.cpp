/*
 * Drives a navigation controller over a small mesh one frame at a time and checks where the walker
 * stands, its speed, its path and the occupied flags it leaves on the nodes. Each test builds a
 * fresh WalkingScene, adjusts the controller's limits, names a target with SetTargetNode and then
 * steps RunOneFrame, which does the moving. Controller and mesh share node indices, so an index
 * means something only for the mesh as last rebuilt. Frame times are chosen so that positions can
 * be worked out by hand.
 */
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "tests/EngineCore/HighLevel/Navigation/NavigationTestSupport.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Veltane::EngineCore;
using namespace NavigationTest;

namespace {

// A scene whose mesh is a row of nodes at x = 0..length-1 (z 0, rising by `rise` a unit along x) and an island at
// x = 100, with one object that has a navigation controller standing on node x = 0.
struct WalkingScene {
    explicit WalkingScene(int length = 20, float rise = 0.0f) : pScene(new Scene) {
        // Nodes link only when their heights differ by less than the mesh's precision, so `rise`
        // must stay below it or the row falls apart into separate clusters.
        for (int x = 0; x < length; ++x) AddNode(Mesh(), Vector3(float(x), rise * x, 0.0f));
        AddGrid(Mesh(), 2, 1, 100.0f);
        // Links and clusters exist only after the rebuild, so it comes before the controller is
        // placed or any node is looked up.
        Mesh().Remesh();
        pObject = ObjectTest::NewObject(0);
        pScene->AddObject(pObject, true);
        EXPECT_TRUE(pObject->CreateNAVController());
        Nav().SetCurrentNode(At(0));
    }
    ~WalkingScene() {
        pObject->Release();
        pScene->Release();
    }
    SceneNavigationManager& Mesh() { return *pScene->pNavigationManager; }
    NAVController& Nav() { return *pObject->pNAVController; }
    u32 At(float x) { return Mesh().FindNearestNode(Vector3(x, 0, 0)); }
    Vector3 Where() { return pObject->oTransform.ComputeGlobalTranslation(); }
    // Lists the x of each occupied node in index order. The rebuild sorts nodes by x, so the
    // expected lists are written in ascending order.
    std::vector<float> Occupied() {
        std::vector<float> xs;
        for (u32 i = 0; i < Mesh().GetNodeCount(); ++i) {
            if (Mesh().aNodes[i].iFlags & SceneNavigationManager::kFlagOccupied) xs.push_back(Mesh().aNodes[i].vPosition.x);
        }
        return xs;
    }

    Scene* pScene;
    Object* pObject;
};

}  // namespace

TEST(NAVController, PlacedOnANodeAndAcceleratesToHalfTheAccelerationPerSecond) {
    WalkingScene w;
    EXPECT_EQ(w.Where(), Vector3(0, 0, 0));
    EXPECT_EQ(w.Occupied(), std::vector<float>{0.0f});
    ASSERT_TRUE(w.Nav().SetTargetNode(w.At(15)));
    // Ten frames of 0.1 make one second. Speed grows by half of fAcceleration times the frame
    // time, so the 0.5 expected below implies a default acceleration of 1.
    for (int i = 0; i < 10; ++i) w.Nav().RunOneFrame(0.1f);
    EXPECT_NEAR(w.Nav().fSpeed, 0.5f, 1e-5f);
    EXPECT_GT(w.Where().x, 0.0f);
    EXPECT_NEAR(w.Nav().vVelocity.GetLength(), 0.5f, 1e-4f);
    EXPECT_NEAR(w.Nav().fDistanceToTarget, 15.0f - w.Where().x, 1e-4f);
    w.Nav().RunOneFrame(1e-7f);  // too short a frame changes nothing
    EXPECT_NEAR(w.Nav().fSpeed, 0.5f, 1e-5f);
}

TEST(NAVController, AWalkerUpASlopeClimbsFromTheNodeItLeft) {
    const float rise = 0.5f;
    WalkingScene w(6, rise);
    w.Nav().fSpeedLimit = 1.0f;
    // Half of 100 times 0.25 is 12.5, far over the limit of 1, so the walker is at full speed from
    // the first frame.
    w.Nav().fAcceleration = 100.0f;
    ASSERT_TRUE(w.Nav().SetTargetNode(w.Mesh().FindNearestNode(Vector3(4, 4 * rise, 0))));
    // A quarter of a unit a frame: most frames end partway between two nodes, where the height is the node left
    // behind's, raised toward the next node's by the progress made, so the walker climbs steadily.
    u32 partway = 0;
    float previous = w.Where().y;
    // Twelve frames of 0.25 cover three units at most, short of the target at x = 4, so arrival
    // plays no part here.
    for (int i = 0; i < 12; ++i) {
        w.Nav().RunOneFrame(0.25f);
        const NAVController& walker = w.Nav();
        const Vector3 at = w.Where();
        EXPECT_GE(at.y, previous) << "frame " << i << ": the walker never drops back";
        previous = at.y;
        // A frame that ends exactly on a node, or without a next node, has no partial height to
        // compare.
        if (walker.iNextNode == NAVController::kNone || walker.fProgress <= 0.0f || walker.fProgress >= 1.0f) continue;
        ++partway;
        const float left = w.Mesh().aNodes[walker.iCurrentNode].vPosition.y;
        EXPECT_NEAR(at.y, left + rise * walker.fProgress, 1e-4f) << "frame " << i << " at x = " << at.x;
        EXPECT_NEAR(left, rise * std::floor(at.x), 1e-4f) << "frame " << i << ": the node left lies behind";
    }
    // Keeps the test from passing when the loop skipped nearly every frame.
    EXPECT_GE(partway, 6u);
    EXPECT_GT(w.Where().x, 2.0f);
}

TEST(NAVController, ALongFrameCrossesNodesAndTheOccupiedFlagsFollow) {
    WalkingScene w;
    w.Nav().fSpeedLimit = 20.0f;
    w.Nav().fAcceleration = 21.0f;  // one second reaches 10.5
    ASSERT_TRUE(w.Nav().SetTargetNode(w.At(15)));
    // The speed is raised before the move: half of 21 gives 10.5, under the limit of 20, and the
    // whole second is travelled at it. That crosses ten segments and leaves 0.5 for the eleventh.
    w.Nav().RunOneFrame(1.0f);
    EXPECT_EQ(w.Nav().iCurrentNode, w.At(10));
    EXPECT_EQ(w.Nav().iPreviousNode, w.At(9));
    EXPECT_EQ(w.Nav().iNextNode, w.At(11));
    EXPECT_NEAR(w.Nav().fProgress, 0.5f, 1e-5f) << "the leftover distance carries into the next segment";
    EXPECT_NEAR(w.Where().x, 10.5f, 1e-4f);
    // A walker between two nodes occupies both the one it left and the one ahead; the nodes it
    // passed on the way are released.
    EXPECT_EQ(w.Occupied(), (std::vector<float>{10.0f, 11.0f}));
}

TEST(NAVController, ArrivalIsSeenOneFrameLate) {
    WalkingScene w;
    w.Nav().fSpeedLimit = 1.0f;
    w.Nav().fAcceleration = 100.0f;
    ASSERT_TRUE(w.Nav().SetTargetNode(w.At(2)));
    // 0.75 of a unit a frame: the second frame ends half way from node 1 to node 2, the third reaches node 2.
    std::vector<Vector3> at;
    for (int i = 0; i < 3; ++i) {
        w.Nav().RunOneFrame(0.75f);
        at.push_back(w.Where());
    }
    EXPECT_GT(at[1].x, 1.0f);
    EXPECT_LT(at[1].x, 2.0f);
    EXPECT_EQ(at[2], at[1]) << "the frame that reaches the last node does not move the object";
    EXPECT_EQ(w.Nav().iCurrentNode, w.At(2));
    EXPECT_EQ(w.Nav().iTargetNode, w.At(2));
    // The distance follows the object and not the node index: the object still stands at 1.5, so
    // 0.5 remains although the current node is already the target.
    EXPECT_NEAR(w.Nav().fDistanceToTarget, 2.0f - at[2].x, 1e-4f);
    // Only this further frame clears the target, so code that waits for iTargetNode to become
    // kNone sees the arrival here.
    w.Nav().RunOneFrame(0.75f);
    EXPECT_EQ(w.Nav().iTargetNode, NAVController::kNone);
    EXPECT_EQ(w.Nav().fSpeed, 0.0f);
    EXPECT_EQ(w.Nav().fDistanceToTarget, 0.0f);
}

TEST(NAVController, APathLimitUnderTheFirstSegmentKeepsOnlyTheCurrentNode) {
    WalkingScene w;
    w.Nav().SetPathMaxLength(0.5f);
    ASSERT_TRUE(w.Nav().SetTargetNode(w.At(5)));
    w.Nav().RunOneFrame(0.1f);
    // The first segment is 1 long, over the limit of 0.5, so the target falls back to the node the
    // walker stands on. The next frame then treats it as reached.
    EXPECT_EQ(w.Nav().iTargetNode, w.At(0));
    EXPECT_EQ(w.Nav().aPath.GetCount(), 0u);
    EXPECT_EQ(w.Where(), Vector3(0, 0, 0));
    w.Nav().RunOneFrame(0.1f);
    EXPECT_EQ(w.Nav().iTargetNode, NAVController::kNone);
}

// The path keeps every node whose running length stays within the limit, a length equal to it included.
TEST(NAVController, APathIsCutWhereItsLengthPassesTheLimit) {
    const struct {
        float fLimit;
        float fTargetX;
    } cases[] = {{2.5f, 2}, {3.0f, 3}, {3.0001f, 3}, {10.0f, 5}};
    for (const auto& c : cases) {
        WalkingScene w;
        w.Nav().SetPathMaxLength(c.fLimit);
        ASSERT_TRUE(w.Nav().SetTargetNode(w.At(5)));
        w.Nav().RunOneFrame(0.1f);
        EXPECT_EQ(w.Nav().iTargetNode, w.At(c.fTargetX)) << "limit " << c.fLimit;
        // The path leaves out the starting node, so its count equals the number of segments.
        EXPECT_EQ(w.Nav().aPath.GetCount(), static_cast<u32>(c.fTargetX)) << "limit " << c.fLimit;
    }
}

TEST(NAVController, TargetsOutsideTheClusterAndStaleIndicesAreRefused) {
    WalkingScene w;
    // The island is a cluster of its own with no link to the row, so the request fails and leaves
    // the target unset.
    EXPECT_FALSE(w.Nav().SetTargetNode(w.Mesh().FindNearestNode(Vector3(100, 0, 0))));
    EXPECT_EQ(w.Nav().iTargetNode, NAVController::kNone);
    // The node count is the first index past the end.
    EXPECT_FALSE(w.Nav().SetTargetNode(w.Mesh().GetNodeCount()));
    ASSERT_TRUE(w.Nav().SetTargetNode(w.At(3)));
    EXPECT_TRUE(w.Nav().SetTargetNode(w.At(3))) << "the present target";

    // The mesh is rebuilt smaller under the controller: its indices name nothing and are let go.
    w.Mesh().Clear();
    AddGrid(w.Mesh(), 1, 1);
    w.Mesh().Remesh();
    // The rebuilt mesh has one node, index 0, which the old current node would still match.
    // Indices 5 and 7 are set by hand to be out of range.
    w.Nav().iCurrentNode = 5;
    w.Nav().iNextNode = 7;
    w.Nav().RunOneFrame(0.5f);
    EXPECT_EQ(w.Nav().iCurrentNode, NAVController::kNone);
    EXPECT_TRUE(w.Nav().Reinit());
    EXPECT_EQ(w.Occupied(), std::vector<float>{});
}

TEST(NAVController, HeightOffsetLiftsOnceAndTheSectionIsEmpty) {
    WalkingScene w;
    w.Nav().SetYOffset(2.0f);
    // Repeating the same offset must not add up: the height stays 2 and does not become 4.
    w.Nav().SetYOffset(2.0f);
    EXPECT_EQ(w.Where(), Vector3(0, 2, 0));
    w.Nav().SetCurrentNode(w.At(1));
    EXPECT_EQ(w.Where(), Vector3(1, 2, 0)) << "placed on a node, raised by the offset";

    FileTest::MemoryFile file(true);
    EXPECT_TRUE(w.Nav().Save(file));
    // Four zero bytes are written even with an offset of 2 set, so the offset is not stored. Load
    // still needs those bytes and fails on the empty file below.
    EXPECT_EQ(file.Bytes(), (std::vector<u8>{0, 0, 0, 0}));
    file.Rewind();
    EXPECT_TRUE(w.Nav().Load(file));
    FileTest::MemoryFile empty(true);
    EXPECT_FALSE(w.Nav().Load(empty));
}

TEST(NAVController, ACopiedObjectTakesFiveSettings) {
    WalkingScene w;
    w.Nav().fAcceleration = 3.0f;
    w.Nav().fSpeedLimit = 4.0f;
    // Each value set here differs from its default, so a setting that was not copied shows up in
    // the checks; the offset is the one expected to stay behind.
    w.Nav().fYOffset = 9.0f;
    ASSERT_TRUE(w.Nav().SetTargetNode(w.At(3)));
    w.Nav().fSpeed = 1.5f;
    Object* copy = ObjectTest::NewObject(0);
    ASSERT_TRUE(copy->CopyControllers(*w.pObject));
    ASSERT_NE(copy->pNAVController, nullptr);
    const NAVController& c = *copy->pNAVController;
    EXPECT_EQ(c.fSpeed, 1.5f);
    EXPECT_EQ(c.iCurrentNode, w.At(0));
    EXPECT_EQ(c.iTargetNode, w.At(3));
    EXPECT_EQ(c.fAcceleration, 3.0f);
    EXPECT_EQ(c.fSpeedLimit, 4.0f);
    EXPECT_EQ(c.fYOffset, 0.0f) << "the others keep their defaults";
    copy->Release();  // outside a scene: its node indices touch no mesh
}
