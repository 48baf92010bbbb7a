/*
 * Runs short Lua scripts on a harness object and checks the values they pass to probe, then looks
 * directly at the controller, mesh and transform to confirm what the script changed. The fixture
 * builds a mesh of two separate clusters, so a test can tell a node in reach from one that exists
 * but cannot be walked to. A walk needs setNearestNode first, because an object has no controller
 * before it; a target, speed limit and acceleration follow, and frames then move the object. State
 * carries over from one script to the next within a test, so the order of the scripts matters.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Navigation.h"

#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/HighLevel/Navigation/NavigationTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using ScriptAPITest::Harness;
using ::testing::ElementsAre;

namespace {

// h the harness object and s its scene, in every handler.
const char kLocals[] = "local h = ai.getLinkedObject() local s = object.getScene(h) ";

// The harness scene's mesh: a 13 x 13 grid around the origin (cluster 0) and an island of two nodes at x 100.
class NavigationPackage : public ::testing::Test {
protected:
    void SetUp() override {
        NavigationTest::AddGrid(Mesh(), 13, 13, -6.0f, -6.0f);
        NavigationTest::AddGrid(Mesh(), 2, 1, 100.0f, 0.0f);
        // Runs after both grids are in, so the island is part of the same rebuild as the main
        // grid.
        Mesh().Remesh();
    }
    SceneNavigationManager& Mesh() { return *oHarness.pScene->pNavigationManager; }
    // Looks a node up by its place at height 0, so the tests don't depend on the order in which
    // nodes are numbered.
    u32 At(float x, float z) { return Mesh().FindNearestNode(Vector3(x, 0, z)); }
    // A failing script is reported but doesn't stop the test. The result has one string for each
    // probe call, its values joined by ", ", and holds just the probes made since the last call.
    std::vector<std::string> Run(const std::string& text) {
        EXPECT_TRUE(oHarness.RunOnObject(kLocals + text)) << text;
        return oHarness.TakeProbes();
    }

    Harness oHarness;
};

}  // namespace

// Takes one walker from having no controller to its arrival and beyond; later checks rely on the
// node, speed and place the earlier scripts left.
TEST_F(NavigationPackage, NearestNodeTargetsAndWalking) {
    EXPECT_EQ(AIScriptAPI_Navigation::kFunctionsCount, 18u);
    // Starts off every node and 3 units up, so the 0, 0, 0 read back further down can come only
    // from being snapped onto the origin node.
    oHarness.pObject->oTransform.SetTranslation(Vector3(0.2f, 3.0f, -0.1f), kGlobalSpace);
    EXPECT_THAT(Run("probe(navigation.getNode(h), navigation.setTargetNode(h, 1), navigation.getSpeed(h))"),
                ElementsAre("nil, false, 0"))
        << "without a controller every row fails";
    EXPECT_THAT(Run("probe(navigation.setNearestNode(h, h))"), ElementsAre("true"));
    // An assertion, since the code below dereferences the controller.
    ASSERT_NE(oHarness.pObject->pNAVController, nullptr);
    const u32 origin = At(0, 0);
    EXPECT_THAT(Run("probe(navigation.getNode(h), object.getTranslation(h, object.kGlobalSpace))"),
                ElementsAre(std::to_string(origin) + ", 0, 0, 0"));

    // The island's node exists but lies in another cluster, so the request fails and leaves no
    // target.
    const std::string island = std::to_string(At(100, 0));
    EXPECT_THAT(Run("probe(navigation.setTargetNode(h, " + island + "), navigation.getTargetNode(h))"),
                ElementsAre("false, nil"));
    // The count is one past the last node: 169 grid nodes and 2 island nodes are numbered 0 to
    // 170, so 171 is refused.
    const std::string count = std::to_string(Mesh().GetNodeCount());
    EXPECT_THAT(Run("probe(navigation.setTargetNode(h, " + count + "))"), ElementsAre("false"));

    const u32 corner = At(3, 2);
    EXPECT_THAT(Run("navigation.setSpeedLimit(h, 4) navigation.setAcceleration(h, 8) probe(navigation.setTargetNode(h, " +
                    std::to_string(corner) + "), navigation.getTargetNode(h))"),
                ElementsAre("true, " + std::to_string(corner)));
    // Arrival clears the target and ends the loop. The cap of 100 frames, 10 simulated seconds,
    // makes a walker that never arrives fail the next check instead of hanging the test.
    for (int frame = 0; frame < 100 && oHarness.pObject->pNAVController->iTargetNode != NAVController::kNone; ++frame)
        oHarness.pObject->RunOneFrame(0.1f, nullptr);
    EXPECT_THAT(Run("probe(navigation.getNode(h), navigation.getTargetNode(h), navigation.getSpeed(h))"),
                ElementsAre(std::to_string(corner) + ", nil, 0"));
    const Vector3 there = oHarness.pObject->oTransform.ComputeGlobalTranslation();
    // Nodes are 1 unit apart, so a tolerance of 0.5 on each axis still tells this node from its
    // neighbours.
    EXPECT_NEAR(there.x, 3.0f, 0.5f);
    EXPECT_NEAR(there.z, 2.0f, 0.5f);

    // A negative limit is stored as 0. The offset is given twice to show that it replaces the
    // former one: the object ends 2 units higher, not 4.
    Run("navigation.setSpeedLimit(h, -3) navigation.setHeightOffset(h, 2) navigation.setHeightOffset(h, 2)");
    EXPECT_EQ(oHarness.pObject->pNAVController->fSpeedLimit, 0.0f);
    EXPECT_NEAR(oHarness.pObject->oTransform.ComputeGlobalTranslation().y, there.y + 2.0f, 1e-5f);
}

// A node number names a node only when it is from 0 to below the node count: nothing wraps or saturates onto
// "none", which a controller without a target would take for its present target. NaN reads 0, fractions truncate.
TEST_F(NavigationPackage, SetTargetNodeRefusesEveryNumberThatNamesNoNode) {
    ASSERT_THAT(Run("probe(navigation.setNearestNode(h, h))"), ElementsAre("true"));
    const std::string corner = std::to_string(At(3, 2));
    const std::string island = std::to_string(At(100, 0));
    const std::string count = std::to_string(Mesh().GetNodeCount());
    // The NaN case expects node 0 to be accepted, which would fail for a reason of its own if node
    // 0 lay in the other cluster.
    ASSERT_EQ(Mesh().aNodes[0].iCluster, Mesh().aNodes[At(0, 0)].iCluster) << "node 0 lies in the walker's cluster";
    // The node text is pasted into the script as a Lua expression, so "1/0" becomes infinity
    // there. For -0.5 the range has to be judged before truncation, which would turn it into a
    // valid 0.
    const struct {
        const char* pCase;
        std::string sNode;
        std::string sTarget;  // the node targeted, empty when the number is refused
    } cases[] = {
        {"-1", "-1", ""},
        {"a fraction below 0", "-0.5", ""},
        {"1e20", "1e20", ""},
        {"2^53", "2^53", ""},
        {"2^32 - 1", "4294967295", ""},
        {"2^32", "4294967296", ""},
        {"+inf", "1/0", ""},
        {"-inf", "-1/0", ""},
        {"the node count", count, ""},
        {"NaN reads 0", "0/0", "0"},
        {"a fraction truncates", corner + ".75", corner},
    };
    // From no target (the island is out of the cluster: the target becomes none) and from a target held.
    for (const std::string& start : {std::string("nil"), corner}) {
        for (const auto& c : cases) {
            // Restores the starting state before each case, as an accepted number changes the
            // target. Asking for the island clears the target, whereas a number that names no node
            // must leave it alone.
            Run("navigation.setTargetNode(h, " + (start == "nil" ? island : corner) + ")");
            oHarness.pObject->RunOneFrame(0.1f, nullptr);  // under way toward a target held
            const NAVController& walker = *oHarness.pObject->pNAVController;
            // Taken after the frame and before the call under test, so a refusal that stops the
            // walker or drops its path shows up.
            const float speed = walker.fSpeed;
            const u32 path = walker.aPath.GetCount();
            // Starting from the corner, "1e20" must give false and the corner still as target,
            // while "0/0" must give true and 0.
            const std::string expected = c.sTarget.empty() ? "false, " + start : "true, " + c.sTarget;
            EXPECT_THAT(Run("probe(navigation.setTargetNode(h, " + c.sNode + "), navigation.getTargetNode(h))"),
                        ElementsAre(expected))
                << c.pCase << " from target " << start;
            // An accepted number may plan a new path, so speed and path are compared just for
            // refusals.
            if (!c.sTarget.empty()) continue;
            EXPECT_EQ(walker.fSpeed, speed) << c.pCase << " from target " << start;
            EXPECT_EQ(walker.aPath.GetCount(), path) << c.pCase << " from target " << start;
        }
    }
}

TEST_F(NavigationPackage, SceneNodesAndTheirBounds) {
    // The corners are passed unsorted, x and z from high to low and y from low to high. The edges
    // count as inside: nodes from -5 to 5 on both axes make 11 x 11 = 121 disabled nodes.
    Run("navigation.enableNodesInBox(s, 5, 0, 5, -5, 1, -5, false)");
    for (u32 i = 0; i < Mesh().GetNodeCount(); ++i) {
        const Vector3& p = Mesh().aNodes[i].vPosition;
        const bool inside = p.x >= -5 && p.x <= 5 && p.z >= -5 && p.z <= 5;
        EXPECT_EQ((Mesh().aNodes[i].iFlags & SceneNavigationManager::kFlagDisabled) != 0, inside) << i;
    }
    const std::string count = std::to_string(Mesh().GetNodeCount());
    const std::string corner = std::to_string(At(-6, -6));
    const std::string centre = std::to_string(At(0, 0));
    // A number past the end answers false for the flags and three nils for the place, so a caller
    // still receives three values.
    EXPECT_THAT(Run("probe(navigation.isNodeEnabled(s, " + count + "), navigation.isNodeOnBorder(s, " + count +
                    "), navigation.getNodeTranslation(s, " + count + "))"),
                ElementsAre("false, false, nil, nil, nil"));
    EXPECT_THAT(Run("probe(navigation.isNodeOnBorder(s, " + corner + "), navigation.isNodeEnabled(s, " + corner +
                    "), navigation.isNodeOnBorder(s, " + centre + "), navigation.isNodeEnabled(s, " + centre +
                    "), navigation.getNodeTranslation(s, " + corner + "))"),
                ElementsAre("true, true, false, false, -6, 0, -6"));
    // Disabling a node past the end must neither raise an error nor touch another node; the
    // centre, disabled by the box, comes back on.
    EXPECT_THAT(Run("navigation.enableNode(s, " + centre + ", true) navigation.enableNode(s, " + count +
                    ", false) probe(navigation.isNodeEnabled(s, " + centre + "))"),
                ElementsAre("true"));
    // Every node taken away, the array keeping its memory: there is no node 0 for NaN to name.
    Mesh().aNodes.RemoveAll(false);
    Mesh().Remesh();
    EXPECT_THAT(Run("probe(navigation.isNodeEnabled(s, 0), navigation.getNodeTranslation(s, 0/0))"),
                ElementsAre("false, nil, nil, nil"));
}

// A script takes its object over to the island: placed there again, it is refused its old cluster's nodes and the
// scene's own frames walk it to the island's other node.
TEST_F(NavigationPackage, AScriptMovesItsObjectIntoTheOtherClusterAndWalksItThere) {
    const std::string origin = std::to_string(At(0, 0));
    const u32 landing = At(100, 0);
    const u32 goal = At(101, 0);
    ASSERT_NE(landing, goal);
    EXPECT_THAT(Run("probe(navigation.setNearestNode(h, h), navigation.setTargetNode(h, " + std::to_string(goal) +
                    "))"),
                ElementsAre("true, false"));
    // The place is 0.3 and 0.2 off the landing node, and the object ends exactly on it, which also
    // moves it into the island's cluster.
    EXPECT_THAT(Run("object.setTranslation(h, 100.3, 0, 0.2, object.kGlobalSpace) probe(navigation.setNearestNode(h, "
                    "h), navigation.getNode(h), object.getTranslation(h, object.kGlobalSpace))"),
                ElementsAre("true, " + std::to_string(landing) + ", 100, 0, 0"));
    EXPECT_THAT(Run("probe(navigation.setTargetNode(h, " + origin + "), navigation.getTargetNode(h))"),
                ElementsAre("false, nil"))
        << "the cluster it came from is out of reach now";
    EXPECT_THAT(Run("navigation.setSpeedLimit(h, 2) navigation.setAcceleration(h, 4) probe(navigation.setTargetNode(h, " +
                    std::to_string(goal) + "))"),
                ElementsAre("true"));
    for (int frame = 0; frame < 100 && oHarness.pObject->pNAVController->iTargetNode != NAVController::kNone; ++frame)
        oHarness.pScene->RunOneFrame(0.1f);
    EXPECT_THAT(Run("probe(navigation.getNode(h), navigation.getTargetNode(h), navigation.getSpeed(h))"),
                ElementsAre(std::to_string(goal) + ", nil, 0"));
    // The island's nodes are at 100 and 101, so 0.5 is enough to show that the object left the
    // first one.
    EXPECT_NEAR(oHarness.pObject->oTransform.ComputeGlobalTranslation().x, 101.0f, 0.5f);
}

// A speed limit, an acceleration or a height offset that is not finite is refused, so the walk stays capped and the
// object's height finite; an object whose place is not finite is near no node.
TEST_F(NavigationPackage, NumbersThatAreNotFiniteAreRefused) {
    EXPECT_THAT(Run("probe(navigation.setNearestNode(h, h))"), ElementsAre("true"));
    NAVController& nav = *oHarness.pObject->pNAVController;
    Run("navigation.setSpeedLimit(h, 2) navigation.setAcceleration(h, 40) navigation.setHeightOffset(h, 1)");
    // The last value, 1e39, is finite as a double but beyond the largest float, about 3.4e38, so
    // it turns infinite once narrowed; the check has to hold for the float.
    for (const char* bad : {"0/0", "1/0", "-1/0", "1e39"}) {
        Run(std::string("navigation.setSpeedLimit(h, ") + bad + ") navigation.setAcceleration(h, " + bad +
            ") navigation.setHeightOffset(h, " + bad + ")");
        EXPECT_EQ(nav.fSpeedLimit, 2.0f) << bad;
        EXPECT_EQ(nav.fAcceleration, 40.0f) << bad;
        EXPECT_EQ(nav.fYOffset, 1.0f) << bad;
    }
    ASSERT_THAT(Run("probe(navigation.setTargetNode(h, " + std::to_string(At(5, 0)) + "))"), ElementsAre("true"));
    // An acceleration of 40 allows 4 units per second after one 0.1 s frame, so the limit of 2
    // takes hold at once. Five frames cover about 1 unit of the 5, leaving the walker under way at
    // full speed.
    for (int frame = 0; frame < 5; ++frame) oHarness.pObject->RunOneFrame(0.1f, nullptr);
    EXPECT_EQ(nav.fSpeed, 2.0f) << "still capped";
    const Vector3 at = oHarness.pObject->oTransform.ComputeGlobalTranslation();
    EXPECT_NEAR(at.y, 1.0f, 1e-5f) << "raised by the offset kept";
    EXPECT_GT(at.x, 0.5f);

    // One NaN coordinate is enough to be refused, even though the object already has a controller.
    oHarness.pObject->oTransform.SetTranslation(Vector3(0, std::nanf(""), 0), kGlobalSpace);
    EXPECT_THAT(Run("probe(navigation.setNearestNode(h, h))"), ElementsAre("false"));
}
