/*
 * Exercises the figures that the edition renderer queues over a scene, along with its default
 * light. A fixture installs an uninitialised device in the kernel and registers a callback that
 * copies the queued 3D queries during Draw. A test changes the scene, the selection or the display
 * filter, runs a frame, then counts or filters the copy by kind and exact colour, so the copy
 * speaks for the latest frame alone. The last test calls single overlay functions directly, with
 * absent parts and with one sector.
 */
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "tests/EngineCore/EditionLevel/Scene/EditionWorldTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using namespace EditionWorldTest;

namespace {

typedef RendererEditionManager REM;
using MathTestSupport::ExpectVectorNear;

// The editing world with a device that is not initialised (nothing reaches GL) and a manager whose prepare-draw
// callback copies the 3D queries queued before it: the figures the overlays hand to the end of Draw.
struct SceneOverlayWorld : EditionWorld {
    // The base and the members are built before this body runs, so the manager is constructed
    // while the kernel still holds the previous device. The camera is added after the switch and
    // made active, since the default light follows it.
    SceneOverlayWorld() {
        Kernel* kernel = Kernel::GetInstance();
        pPreviousDevice = kernel->pGFXDevice;
        kernel->pGFXDevice = &oDevice;
        pCamera = Add(Object::kTypeCamera, Vector3(0, 0, 10));
        pScene->SetActiveCamera(pCamera);
        oManager.RegisterPrepareDrawCallback(
            [](RendererEditionManager* manager, void* queued) {
                auto* copy = static_cast<std::vector<REM::DrawQuery>*>(queued);
                for (u32 i = 0; i < manager->Get3DQueries().GetCount(); ++i) copy->push_back(manager->Get3DQueries()[i]);
            },
            &aQueued, 0);
        // With the filter at zero the navigation overlay stays quiet until its test raises the
        // bit. The terrain test gets its figures with the filter still at zero.
        M().SetDisplayFilter(0);
    }
    // This body runs before the members and then the base are destroyed. The kernel therefore gets
    // its previous device back before oDevice dies, and the base releases the scene after that.
    ~SceneOverlayWorld() {
        // The device holds the last material and buffers an overlay set.
        oDevice.SetMaterial(nullptr);
        oDevice.SetVertexSource(nullptr);
        oDevice.SetIndexSource(nullptr);
        Kernel::GetInstance()->pGFXDevice = pPreviousDevice;
    }

    // Runs a frame and answers the queued figures by kind and colour.
    std::map<std::pair<u32, GFXColor>, u32> Frame() {
        // The callback appends, so without this the figures of earlier frames would be counted
        // again.
        aQueued.clear();
        oManager.Draw(pScene, pCamera);
        std::map<std::pair<u32, GFXColor>, u32> counts;
        // The map makes a missing entry as zero before the increment, so it holds just the pairs
        // that were queued, and an empty map means that the frame queued no 3D figure.
        for (const REM::DrawQuery& q : aQueued) ++counts[{q.iKind, q.iColor}];
        return counts;
    }
    // Keeps the order of queueing, which the tests need when they compare the first and last line
    // or check that neighbours join.
    std::vector<REM::DrawQuery> Queued(u32 kind, GFXColor colour) const {
        std::vector<REM::DrawQuery> found;
        for (const REM::DrawQuery& q : aQueued)
            if (q.iKind == kind && q.iColor == colour) found.push_back(q);
        return found;
    }

    // Declared before oManager and so destroyed after it.
    GFXDevice oDevice;
    GFXDevice* pPreviousDevice;
    RendererEditionManager oManager;
    Object* pCamera;
    std::vector<REM::DrawQuery> aQueued;
};

// Figures are recognised by their whole colour value, so these must equal what the overlays queue;
// kControl and kControlPoint differ in the low byte alone.
const GFXColor kPath = 0xFF00FFFF;
const GFXColor kChunkCorners = 0x218851FF;
const GFXColor kCentre = 0x228080FF, kCross = 0x8080807F, kEdge = 0x808022FF, kControl = 0x802280FF;
const GFXColor kControlPoint = 0x8022807F, kSelectedPoint = 0x800000FF;

}  // namespace

TEST(RendererEditionSceneOverlaysTest, TheDefaultLightShinesFromBehindTheCameraAloneWithABlackAmbient) {
    SceneOverlayWorld world;
    GFXDevice::InputDatas& in = world.oDevice.oInputDatas;
    // A point light and an ambient colour that is not black are put in first, so that both keeping
    // them and replacing them can be seen.
    GFXLight lamp = {GFXLight::kLightTypePoint, 0, Vector3(1, 2, 3), 10.0f, 0xFF8000FF};
    world.oDevice.AddLight(&lamp);
    in.cAmbientColor = 0x112233FF;

    // Before any frame the manager has no scene: the device keeps its lights and ambient colour.
    world.oManager.SetupDefaultLight();
    ASSERT_EQ(in.aPointLights.GetCount(), 1u);
    EXPECT_EQ(in.aDirectionalLights.GetCount(), 0u);
    EXPECT_EQ(in.cAmbientColor, 0x112233FFu);

    // Setting the scene is enough, with no Draw: the light below still follows the camera that the
    // fixture made active.
    world.oManager.pCurrentScene = world.pScene;
    world.oManager.SetupDefaultLight();
    // The counts are unsigned, so a sum of zero means that the three lists are empty and the lamp
    // is gone.
    EXPECT_EQ(in.aPointLights.GetCount() + in.aPassPointLights.GetCount() + in.aPassDirectionalLights.GetCount(), 0u);
    ASSERT_EQ(in.aDirectionalLights.GetCount(), 1u);
    const GFXLight* light = in.aDirectionalLights[0];
    EXPECT_EQ(light->iType, u32(GFXLight::kLightTypeDirectional));
    EXPECT_EQ(light->cColor, 0xFFFFFFFFu);
    // For a directional light vPosition holds a direction. An unturned camera has the world axes,
    // so minus Z, minus half X and minus half Y give (-0.5, -0.5, -1), whose length is the root of
    // 1.5, about 1.2247. Dividing yields -0.408, -0.408 and -0.816.
    ExpectVectorNear(light->vPosition, Vector3(-0.5f, -0.5f, -1.0f) * (1.0f / std::sqrt(1.5f)), 1e-5f,
                     "camera axes X, Y, Z");
    EXPECT_NEAR(light->vPosition.x, -0.408f, 5e-4f);
    EXPECT_NEAR(light->vPosition.z, -0.816f, 5e-4f);
    EXPECT_EQ(in.cAmbientColor, 0x000000FFu);

    // The light turns with the camera: a quarter turn about Y takes the camera's Z to world +X.
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0, 1, 0), 1.5707964f);
    world.pCamera->oTransform.SetRotation(turn, kParentSpace);
    world.pCamera->oTransform.Update();
    // The axes are read back after Update, so the expected direction comes from the transform
    // itself and not from an assumed sense of rotation.
    const Vector3 x = world.pCamera->oTransform.ComputeGlobalXAxis(), y = world.pCamera->oTransform.ComputeGlobalYAxis();
    const Vector3 z = world.pCamera->oTransform.ComputeGlobalZAxis();
    world.oManager.SetupDefaultLight();
    ASSERT_EQ(in.aDirectionalLights.GetCount(), 1u) << "set up again, still alone";
    ExpectVectorNear(in.aDirectionalLights[0]->vPosition, (-z - x * 0.5f - y * 0.5f).GetNormalized(), 1e-5f,
                     "turned camera");
    // With Z on world +X the direction is (-1, -0.5, 0.5) before scaling, so x is about -0.816.
    // Before the turn it was -0.408, so a light that ignored the camera would fail here.
    EXPECT_GT(std::fabs(in.aDirectionalLights[0]->vPosition.x), 0.8f);
}

TEST(RendererEditionSceneOverlaysTest, APathIsFiveLinesASpanEndingAtItsNodesWithALinearHeight) {
    SceneOverlayWorld world;
    SceneNavigationManager* navigation = world.pScene->pNavigationManager;
    ASSERT_TRUE(navigation->AddNode(Vector3(0, 1, 0)) && navigation->AddNode(Vector3(4, 3, 2)) &&
                navigation->AddNode(Vector3(8, 3, 0)));
    Object* walker = world.Add(0, Vector3(0, 0, 0));  // a helper
    ASSERT_TRUE(walker->CreateNAVController());
    Array<u32>& path = walker->pNAVController->aPath;
    // A path holds node indices in the order the nodes were added, so 0 and 1 are the first two.
    path.Add(0);
    path.Add(1);

    EXPECT_TRUE(world.Frame().empty()) << "navigation display off";
    world.M().SetDisplayFilter(SceneEditionManager::kDisplayNavigation);
    // The comma operator runs the frame first and drops its counts; Queued then reads the fresh
    // copy.
    std::vector<REM::DrawQuery> lines = (world.Frame(), world.Queued(REM::kQuery3DLine, kPath));
    ASSERT_EQ(lines.size(), 5u);
    ExpectVectorNear(lines[0].vA, Vector3(0, 1, 0), 1e-5f, "the first line starts at the first node");
    ExpectVectorNear(lines[4].vB, Vector3(4, 3, 2), 1e-5f, "the last line ends at the second node");
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_NEAR(lines[k].vA.y, 1.0f + 0.4f * float(k), 1e-5f) << "height grows linearly, line " << k;
        if (k) ExpectVectorNear(lines[k].vA, lines[k - 1].vB, 1e-5f, "the lines join");
    }

    path.Add(2);
    EXPECT_EQ((world.Frame(), world.Queued(REM::kQuery3DLine, kPath).size()), 10u) << "three nodes, two spans";
    // The nodes run from 0 to 2, so index 3 names none. The two good spans vanish with it: one bad
    // index drops the whole path.
    path.Add(3);  // a node the mesh no longer has
    EXPECT_TRUE(world.Frame().empty()) << "a stale path draws nothing";
    path.RemoveAll(false);
    path.Add(1);
    EXPECT_TRUE(world.Frame().empty()) << "one node draws nothing";
}

TEST(RendererEditionSceneOverlaysTest, TheTerrainShowsSelectedChunksAndTheRoadsOfSelectedLayers) {
    SceneOverlayWorld world;
    ASSERT_TRUE(world.pScene->CreateTerrain());
    Terrain& terrain = *world.pScene->pTerrain;
    u32 chunk = 0, layer = 0, road = 0, single = 0;
    // Each call writes its index into the same variable, so two chunks exist, 0 and 1, and the
    // lines below use the literal 1.
    ASSERT_TRUE(terrain.AddChunk(chunk) && terrain.AddChunk(chunk));
    terrain.SetChunkBoundingBoxAt(1, Box(Vector3(32, 0, 0), Vector3(64, 5, 32)));
    ASSERT_TRUE(terrain.AddRoadLayer(layer) && terrain.AddRoadLayerCurveAt(layer, road) &&
                terrain.AddRoadLayerCurveAt(layer, single));
    terrain.SetRoadLayerInnerWidthAt(layer, 2.0f);
    // Three points with a right angle at the second make two spans, first along x and then along
    // z. The other road gets a single point, which is too few for a line.
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(10, 0, 10)})
        ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, road, p));
    ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, single, Vector3(5, 5, 5)));

    world.M().SetTerrainChunkSelected(1, true, false);
    // Chunk 9 lies past the two that exist. Selecting it must leave chunk 1 selected, since that
    // box is expected below.
    world.M().SetTerrainChunkSelected(9, true, true);  // a chunk removed since it was selected
    world.M().SetTerrainRoadPointSelected(SceneEditionManager::EncodeTerrainRoadPoint(0, 0, 2), true);
    world.M().SetTerrainRoadPointSelected(SceneEditionManager::EncodeTerrainRoadPoint(0, 7, 0), true);  // no road 7
    // A road point is already selected here, yet it stays hidden until its layer is selected too,
    // and the chunk box is the same in the four paint modes.
    for (u32 mode : {0u, 1u, 4u, 5u}) {
        world.M().SetPaintMode(mode);
        world.Frame();
        EXPECT_TRUE(world.Queued(REM::kQuery3DLine, kCentre).empty() &&
                    world.Queued(REM::kQuery3DSphere, kControlPoint).empty() &&
                    world.Queued(REM::kQuery3DSphere, kSelectedPoint).empty())
            << "no road layer selected: no roads, no road points; paint mode " << mode;
        const std::vector<REM::DrawQuery> corners = world.Queued(REM::kQuery3DAABoxCorners, kChunkCorners);
        ASSERT_EQ(corners.size(), 1u) << "paint mode " << mode;
        EXPECT_EQ(corners[0].vA, Vector3(32, 0, 0));
        EXPECT_EQ(corners[0].vB, Vector3(64, 5, 32));
    }

    world.M().SetTerrainRoadLayerSelected(0, true);
    world.M().SetTerrainRoadLayerSelected(4, true);  // a layer removed since
    world.Frame();
    // Each centre line comes with one cross line and two edge lines, one for each side: 16, 16 and
    // 32. The control lines join three points, hence two, and the single point adds none.
    EXPECT_EQ(world.Queued(REM::kQuery3DLine, kCentre).size(), 16u);
    EXPECT_EQ(world.Queued(REM::kQuery3DLine, kCross).size(), 16u);
    EXPECT_EQ(world.Queued(REM::kQuery3DLine, kEdge).size(), 32u);
    EXPECT_EQ(world.Queued(REM::kQuery3DLine, kControl).size(), 2u);
    // The selected point is counted here as well: its sphere in the selection colour is an extra
    // figure, not a recoloured one.
    EXPECT_EQ(world.Queued(REM::kQuery3DSphere, kControlPoint).size(), 4u) << "three of the road, one of the single point";
    const std::vector<REM::DrawQuery> selected = world.Queued(REM::kQuery3DSphere, kSelectedPoint);
    ASSERT_EQ(selected.size(), 1u) << "the stale road point draws nothing";
    EXPECT_EQ(selected[0].vA, Vector3(10, 0, 10));
    EXPECT_EQ(selected[0].fSize, 0.2f);

    // The road runs along +x first: its side offset is the inner width across it, on z.
    const std::vector<REM::DrawQuery> cross = world.Queued(REM::kQuery3DLine, kCross);
    ExpectVectorNear((cross[0].vA + cross[0].vB) * 0.5f, Vector3(0, 0, 0), 1e-5f,
                     "the first cross line is centred on the road");
    EXPECT_NEAR((cross[0].vA - cross[0].vB).GetLength(), 4.0f, 1e-4f) << "twice the inner width";
    EXPECT_EQ(cross[0].vA.y, cross[0].vB.y) << "and level";
    const std::vector<REM::DrawQuery> centre = world.Queued(REM::kQuery3DLine, kCentre);
    ExpectVectorNear(centre.front().vA, Vector3(0, 0, 0), 1e-5f, "the centre line starts at the first point");
    ExpectVectorNear(centre.back().vB, Vector3(10, 0, 10), 1e-5f, "and ends at the last");
    const std::vector<REM::DrawQuery> edges = world.Queued(REM::kQuery3DLine, kEdge);
    for (u32 k = 1; k < edges.size() / 2; ++k) {
        ExpectVectorNear(edges[2 * k].vA, edges[2 * k - 2].vB, 1e-5f, "the edges are joined polylines");
    }
}

TEST(RendererEditionSceneOverlaysTest, OverlaysOfAMissingPartDrawNothingAndTheSectorMaterialComesBack) {
    SceneOverlayWorld world;
    // The using declarations make the overlay functions callable from the test. As probe is
    // declared after world it is destroyed first, while the kernel still holds the world's device.
    struct Probe : RendererEditionManager {
        using RendererEditionManager::DrawNavMesh;
        using RendererEditionManager::DrawObjectNavPath;
        using RendererEditionManager::DrawSectors;
        using RendererEditionManager::DrawTerrainGizmos;
    } probe;
    // A null scene or object is answered with true, whereas DrawTerrainGizmos answers false for a
    // scene that has no terrain.
    EXPECT_TRUE(probe.DrawGrid(nullptr));
    EXPECT_TRUE(probe.DrawSectors(nullptr));
    EXPECT_TRUE(probe.DrawNavMesh(nullptr));
    EXPECT_TRUE(probe.DrawObjectNavPath(nullptr, world.pScene));
    EXPECT_FALSE(probe.DrawTerrainGizmos(world.pScene)) << "no terrain";

    world.M().SetDisplayFilter(0xFFFFFFFF);
    Array<SceneSectorManager::Sector, 18>& sectors = world.pScene->pSectorManager->aSectors;
    // One sector with a real box gives DrawSectors something to draw, so that the material check
    // below means something.
    sectors[sectors.AddEmpty(1, true)].oBox = Box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    GFXMaterial* green = probe.GetInternalMaterial(REM::kSelfLitGreenMaterial);
    EXPECT_TRUE(probe.DrawSectors(world.pScene));
    EXPECT_EQ(green->GetOpacity(), 255);
    // The mask keeps two flags and expects one of them: depth write set, double sided clear. Other
    // flags play no part.
    EXPECT_EQ(green->GetMaterialFlags() & (GFXMaterial::kFlagDoubleSided | GFXMaterial::kFlagDepthWrite),
              u32(GFXMaterial::kFlagDepthWrite));
}
