#include "EngineCore/HighLevel/API/AIScriptAPI_Scene.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"
#include "tests/EngineCore/HighLevel/Scene/SceneFileTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

// Rays, terrain, dynamics, pause and quality rows of the scene package, run by real handlers on a scene that the
// engine saved and read back: walls of collider geometry in the real dynamics world, sensor spheres and a box,
// and a colliding terrain of two chunks with two vegetation layers.
namespace SceneRaysTest {

using namespace Veltane::EngineCore;
using ::testing::ElementsAre;

Scene* pRays = nullptr;

// it(): a new handle on the scene under test.
int PushRays(lua_State* state) {
    ScriptAPIConventions::PushHandle(state, AIStack::kHandleTypeScene, pRays);
    return 1;
}

// R(...) probes one text: the count of its arguments, a colon, then each of them, numbers to five digits (a
// hundred-thousandth from 0 reading 0), objects as o<ID>.
const char kDescribe[] =
    "function R(...) local n = select('#', ...) local t = {...} local s = n .. ':' "
    "for i = 1, n do local v = t[i] "
    "if type(v) == 'number' then if v > -1e-5 and v < 1e-5 then v = 0 end v = string.format('%.5g', v) "
    "elseif type(v) == 'userdata' then v = 'o' .. object.getHashCode(v) else v = tostring(v) end "
    "s = s .. ' ' .. v end probe(s) end";

// A 2 x 2 wall in its object's plane z = 0, facing -z: rays along +z meet its front.
std::vector<Vector3> WallCorners() {
    return {Vector3(-1, -1, 0), Vector3(-1, 1, 0), Vector3(1, 1, 0), Vector3(1, -1, 0)};
}

// The terrain's heights: a slope rising along +z.
float Slope(float, float z) { return 3.0f + 0.5f * z; }

class SceneRaysPackage : public ::testing::Test {
protected:
    void SetUp() override {
        for (Resource::Type type : {Resource::kTypeMesh, Resource::kTypeMaterial}) {
            String path;
            ASSERT_TRUE(ResourceFactory::BuildResourcePath(type, String(), String("x"), nullptr, path));
            const std::string folder(path.CStr());
            SceneFileTest::WriteFile(folder.substr(0, folder.rfind('/') + 1) + ".keep", "");
        }
        // A scene of the game, so that messages reach its objects.
        oHarness.pGame->AddReferencedScene(String("Rays"), 0);
        Scene* source = oHarness.pGame->oReferencedScenes.Get(Crc32::Compute("Rays"))->pScene;
        ASSERT_NE(source, nullptr);
        source->AddRef();
        BuildWalls(*source);
        BuildSensors(*source);
        BuildTerrain(*source);
        ASSERT_TRUE(source->Save());
        ASSERT_TRUE(source->Reload()) << oHarness.oLog.All();
        pRays = source;
        // Sensors answer rays once a frame found their objects active.
        source->RunOneFrame(0.0f);
        lua_register(oHarness.State(), "it", PushRays);
        ASSERT_TRUE(oHarness.RunCommand(kDescribe));
    }
    void TearDown() override {
        if (pRays) pRays->Release();
        pRays = nullptr;
    }

    // Three walls: A (surface 3) 15 ahead of the origin along +z; B (surface 5) at x = 10, 12 ahead, with C
    // (surface 3) behind it at 18.
    void BuildWalls(Scene& scene) {
        MeshTestSupport::MeshPtr mesh = MeshTestSupport::NewMesh();
        MeshTestSupport::AddSubset(*mesh, WallCorners(), {0, 1, 2, 0, 2, 3});
        mesh->SetName(String("Wall"));
        ASSERT_TRUE(mesh->Save());
        GFXMaterial* materials[2] = {};
        const u8 surfaces[2] = {3, 5};
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(GFXMaterial::Create(materials[i]));
            materials[i]->SetName(String(("Surface" + std::to_string(surfaces[i])).c_str()));
            materials[i]->SetSurfaceID(surfaces[i]);
            ASSERT_TRUE(materials[i]->Save());
        }
        const struct {
            Vector3 vAt;
            int iMaterial;
        } walls[] = {{Vector3(0, 0, 15), 0}, {Vector3(10, 0, 12), 1}, {Vector3(10, 0, 18), 0}};
        for (const auto& wall : walls) {
            Object* object = scene.CreateObject(Object::kTypeShape | Object::kTypeCollider);
            ASSERT_NE(object, nullptr);
            auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
            ASSERT_TRUE(shape->CreateMeshInstance(mesh.get()));
            shape->GetMeshInstance()->SetMaterial(0, materials[wall.iMaterial]);
            Place(object, wall.vAt);
            aWalls.push_back(object->GetID());
        }
        for (GFXMaterial* material : materials) material->Release();
    }
    // Sensor spheres of radius 1: S1 (ID 3) 15 ahead of (-10, 0, 0); S2 (ID 7) and S3 (ID 3) 5 and 8 ahead of
    // (-20, 0, 0); a box sensor B (ID 9), 2 on a side, 6 ahead of (-30, 0, 0).
    void BuildSensors(Scene& scene) {
        const struct {
            Vector3 vAt;
            u8 iID;
            bool bBox;
        } sensors[] = {{Vector3(-10, 0, 15), 3, false},
                       {Vector3(-20, 0, 5), 7, false},
                       {Vector3(-20, 0, 8), 3, false},
                       {Vector3(-30, 0, 6), 9, true}};
        for (const auto& sensor : sensors) {
            Object* object = scene.CreateObject(Object::kTypeSensor);
            ASSERT_NE(object, nullptr);
            Place(object, sensor.vAt);
            auto* block = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
            u32 index = 0;
            ASSERT_TRUE(block->CreateSensor(index));
            block->SetSensorIDAt(index, sensor.iID);
            if (sensor.bBox) {
                block->SetSensorShapeTypeAt(index, kObjectSensorShapeBox);
                block->SetSensorLocalBoxAt(index, Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
            }
            aSensors.push_back(object->GetID());
        }
    }
    // Two chunks 32 wide side by side along x, centred at (100, 0, 100) and (132, 0, 100), on the slope; two
    // vegetation layers; collisions on.
    void BuildTerrain(Scene& scene) {
        ASSERT_TRUE(scene.CreateTerrain());
        Terrain& terrain = *scene.pTerrain;
        terrain.iFlags = Terrain::kFlagCollisions;
        const u8 n = 5;
        const float width = 32.0f, step = width / (n - 1);
        for (float x : {100.0f, 132.0f}) {
            u32 index = 0;
            ASSERT_TRUE(terrain.AddChunk(index));
            TerrainGeometryMap& map = terrain.GetChunkAt(index).oGeometryMap;
            ASSERT_TRUE(map.SetSize(n));
            map.Clear(0.0f, Vector3(0, 1, 0));
            for (u8 i = 0; i < n; ++i)
                for (u8 j = 0; j < n; ++j) map.SetHeight(i, j, Slope(j * step - width / 2, i * step - width / 2));
            terrain.SetChunkBoundingBoxAt(index, Box(Vector3(x - 16, map.ComputeMinHeight(), 84),
                                                     Vector3(x + 16, map.ComputeMaxHeight(), 116)));
            terrain.SetChunkPositionAt(index, Vector3(x, 0, 100));
        }
        terrain.RebuildChunkTree();
        for (int i = 0; i < 2; ++i) {
            u32 layer = 0;
            ASSERT_TRUE(terrain.AddVegetationLayer(layer));
        }
    }
    void Place(Object* object, const Vector3& at) {
        object->oTransform.SetTranslation(at, kGlobalSpace);
        object->Update(true);
    }

    // Runs the text on the object's AI with s the scene under test, and returns what it probed, the texts of R
    // without their quotes.
    std::vector<std::string> Run(const std::string& text) {
        EXPECT_TRUE(oHarness.RunOnObject("local s = it() " + text)) << text;
        std::vector<std::string> probes = oHarness.TakeProbes();
        for (std::string& line : probes) {
            if (line.size() > 1 && line.front() == '\'' && line.back() == '\'') line = line.substr(1, line.size() - 2);
        }
        return probes;
    }
    // "o<ID>" of a wall or sensor by its place in its list.
    std::string Wall(int i) const { return "o" + std::to_string(aWalls[i]); }
    std::string Sensor(int i) const { return "o" + std::to_string(aSensors[i]); }

    SceneFileTest::SceneFileWorld oFiles;
    ScriptAPITest::Harness oHarness;
    std::vector<u32> aWalls, aSensors;
};

// ---------------------------------------------------------------------------
// Collider rays

TEST_F(SceneRaysPackage, ColliderRowsTable) {
    struct Row {
        const char* pCall;
        std::string sResult;
    };
    const Row rows[] = {
        // The direction is not normalised: (0, 0, 2) with length 10 casts 20 units and meets A 15 ahead.
        {"scene.getFirstHitCollider(s, 0, 0, 0, 0, 0, 2, 10)", "3: " + Wall(0) + " 15 3"},
        {"scene.getFirstHitCollider(s, 0, 0, 0, 0, 0, 1, 10)", "3: nil 0 0"},
        {"scene.getFirstHitColliderEx(s, 0, 0, 0, 0, 0, 2, 10)", "9: " + Wall(0) + " 15 3 0 0 15 0 0 -1"},
        {"scene.launchRay(s, 0.5, 0.25, 0, 0, 0, 2, 10)", "8: true 0.5 0.25 15 0 0 -1 15"},
        // Without direction there is no ray.
        {"scene.getFirstHitCollider(s, 0, 0, 0, 0, 0, 0, 10)", "3: nil 0 0"},
        {"scene.launchRay(s, 0, 0, 0, 0, 0, 0, 10)", "8: false 0 0 0 0 0 0 0"},
        // Behind B (surface 5) stands C (surface 3): the surface ID picks, by its low 8 bits.
        {"scene.getFirstHitCollider(s, 10, 0, 0, 0, 0, 1, 30)", "3: " + Wall(1) + " 12 5"},
        {"scene.getFirstHitColliderWithID(s, 10, 0, 0, 0, 0, 1, 30, 259)", "2: " + Wall(2) + " 18"},
        {"scene.getFirstHitColliderWithID(s, 10, 0, 0, 0, 0, 1, 30, 5)", "2: " + Wall(1) + " 12"},
        {"scene.getFirstHitColliderWithID(s, 10, 0, 0, 0, 0, 1, 30, 4)", "2: nil 0"},
        {"scene.getFirstHitColliderWithIDEx(s, 10, 0, 0, 0, 0, 1, 30, 3)", "8: " + Wall(2) + " 18 10 0 18 0 0 -1"},
        {"scene.getFirstHitColliderWithIDEx(s, 10, 0, 0, 0, 0, 1, 10, 3)", "8: nil 0 0 0 0 0 0 0"},
        // Bad handles push the miss results.
        {"scene.getFirstHitCollider(nil, 0, 0, 0, 0, 0, 2, 10)", "3: nil 0 0"},
        {"scene.getFirstHitColliderEx(ai.getLinkedObject(), 0, 0, 0, 0, 0, 2, 10)", "9: nil 0 0 0 0 0 0 0 0"},
        {"scene.getFirstHitColliderWithID(12, 10, 0, 0, 0, 0, 1, 30, 3)", "2: nil 0"},
        {"scene.launchRay(nil, 0, 0, 0, 0, 0, 2, 10)", "8: false 0 0 0 0 0 0 0"},
    };
    for (const Row& row : rows) EXPECT_THAT(Run(std::string("R(") + row.pCall + ")"), ElementsAre(row.sResult)) << row.pCall;

    // The row hands on what the manager answers, unchanged.
    Object* object = nullptr;
    Vector3 point, normal;
    float distance = 0.0f;
    u8 surface = 0;
    ASSERT_TRUE(pRays->pDynamicsManager->LaunchRayOnObjectStaticGeom(Ray3(Vector3(0.5f, 0.25f, 0), Vector3(0.5f, 0.25f, 20)),
                                                                     object, point, normal, distance, surface));
    char expected[160];
    std::snprintf(expected, sizeof(expected), "%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g", point.x, point.y, point.z,
                  normal.x, normal.y, normal.z, distance);
    EXPECT_THAT(Run("local hit, x, y, z, i, j, k, d = scene.launchRay(s, 0.5, 0.25, 0, 0, 0, 2, 10) "
                    "probe(x, y, z, i, j, k, d)"),
                ElementsAre(expected));
}

TEST_F(SceneRaysPackage, RaysThatAreNotNumbersMissWithoutReachingTheWorld) {
    // NaN is never below the shortest length; an end past the floats is no segment either. Every ray row pushes
    // its miss results, and nothing is logged.
    const char* const rays[] = {
        "0/0, 0, 0, 0, 0, 2, 10", "0, 0, 0, 0, 0/0, 2, 10", "0, 0, 0, 0, 0, 2, 0/0",   "0, 0, 0, 0, 0, 2, 1/0",
        "0, 0, 1/0, 0, 0, 2, 10", "0, 0, 0, 0, 0, -1/0, 10", "0, 0, 0, 0, 0, 1e30, 1e30", "0, 0, 0, 0, 0, 2, 1e300",
    };
    for (const char* ray : rays) {
        const std::string args = std::string("s, ") + ray;
        EXPECT_THAT(Run("R(scene.getFirstHitCollider(" + args + ")) R(scene.getFirstHitColliderEx(" + args +
                        ")) R(scene.getFirstHitColliderWithIDEx(" + args + ", 3)) R(scene.launchRay(" + args +
                        ")) R(scene.getFirstHitSensor(" + args + ")) R(scene.getFirstHitSensorWithIDInRange(" + args +
                        ", 0, 255)) R(scene.getFirstHitTerrainChunk(" + args + "))"),
                    ElementsAre("3: nil 0 0", "9: nil 0 0 0 0 0 0 0 0", "8: nil 0 0 0 0 0 0 0",
                                "8: false 0 0 0 0 0 0 0", "3: nil 0 0", "3: nil 0 0", "3: nil 0 0"))
            << ray;
    }
    // From inside S2 (ID 7) and on its lane: an endless ray would meet it within an endless length.
    EXPECT_THAT(Run("R(scene.getFirstHitSensor(s, -20, 0, 5, 0, 0, 1, 1/0)) "
                    "R(scene.getFirstHitSensorWithID(s, -20, 0, 5, 0, 0, 0/0, 10, 7)) "
                    "R(scene.getFirstHitSensorWithIDInRange(s, -20, 0, 0, 0, 0, 1e30, 1e30, 0, 255))"),
                ElementsAre("3: nil 0 0", "2: nil 0", "3: nil 0 0"));
    EXPECT_EQ(oHarness.oLog.Count("W "), 0) << oHarness.oLog.All();
}

// ---------------------------------------------------------------------------
// Sensor rays

TEST_F(SceneRaysPackage, SensorRowsTable) {
    struct Row {
        const char* pCall;
        std::string sResult;
    };
    const Row rows[] = {
        // From inside S1 the distance is 0.
        {"scene.getFirstHitSensor(s, -10, 0, 15, 0, 0, 1, 10)", "3: " + Sensor(0) + " 0 3"},
        // S1's sphere starts 14 ahead: on the 20-unit segment, but beyond nRayLength.
        {"scene.getFirstHitSensor(s, -10, 0, 0, 0, 0, 2, 10)", "3: nil 0 0"},
        {"scene.getFirstHitSensor(s, -10, 0, 0, 0, 0, 1, 20)", "3: " + Sensor(0) + " 14 3"},
        {"scene.getFirstHitSensor(s, -20, 0, 0, 0, 0, 1, 10)", "3: " + Sensor(1) + " 4 7"},
        {"scene.getFirstHitSensorWithID(s, -20, 0, 0, 0, 0, 1, 10, 259)", "2: " + Sensor(2) + " 7"},
        {"scene.getFirstHitSensorWithID(s, -20, 0, 0, 0, 0, 1, 10, 7)", "2: " + Sensor(1) + " 4"},
        {"scene.getFirstHitSensorWithID(s, -20, 0, 0, 0, 0, 1, 10, 4)", "2: nil 0"},
        {"scene.getFirstHitSensorWithIDInRange(s, -20, 0, 0, 0, 0, 1, 10, 3, 3)", "3: " + Sensor(2) + " 7 3"},
        {"scene.getFirstHitSensorWithIDInRange(s, -20, 0, 0, 0, 0, 1, 10, 0, 255)", "3: " + Sensor(1) + " 4 7"},
        {"scene.getFirstHitSensorWithIDInRange(s, -20, 0, 0, 0, 0, 1, 10, 7, 3)", "3: nil 0 0"},
        {"scene.getFirstHitSensor(s, -30, 0, 0, 0, 0, 1, 10)", "3: " + Sensor(3) + " 5 9"},
        {"scene.getFirstHitSensor(s, -30, 0, 0, 0, 0, 1, 4.5)", "3: nil 0 0"},
        {"scene.getFirstHitSensor(nil, -20, 0, 0, 0, 0, 1, 10)", "3: nil 0 0"},
        {"scene.getFirstHitSensorWithID(nil, -20, 0, 0, 0, 0, 1, 10, 7)", "2: nil 0"},
        {"scene.getFirstHitSensorWithIDInRange(ai.getLinkedObject(), -20, 0, 0, 0, 0, 1, 10, 0, 255)", "3: nil 0 0"},
    };
    for (const Row& row : rows) EXPECT_THAT(Run(std::string("R(") + row.pCall + ")"), ElementsAre(row.sResult)) << row.pCall;
}

// ---------------------------------------------------------------------------
// Terrain

TEST_F(SceneRaysPackage, TerrainQueriesFollowTheTerrain) {
    const Terrain& terrain = *pRays->pTerrain;
    float height = 0.0f;
    ASSERT_TRUE(terrain.GetHeight(110.0f, 95.0f, height));
    Vector3 normal;
    ASSERT_TRUE(terrain.GetNormal(110.0f, 95.0f, normal));
    char expected[96];
    std::snprintf(expected, sizeof(expected), "%.9g, %.9g, %.9g, %.9g", height, normal.x, normal.y, normal.z);
    EXPECT_THAT(Run("local h = scene.getTerrainHeight(s, 110, 95) probe(h, scene.getTerrainNormal(s, 110, 95))"),
                ElementsAre(expected));
    EXPECT_FLOAT_EQ(height, 0.5f) << "3 + 0.5 x (95 - 100)";

    // Outside the extent, and with a bad handle.
    EXPECT_THAT(Run("R(scene.getTerrainHeight(s, 200, 100)) R(scene.getTerrainNormal(s, 200, 100)) "
                    "R(scene.getTerrainHeight(nil, 110, 95)) R(scene.getTerrainNormal(nil, 110, 95)) "
                    "R(scene.getTerrainStatus(nil)) R(scene.getTerrainVegetationLayerCount(s)) "
                    "R(scene.getTerrainVegetationLayerCount(nil))"),
                ElementsAre("1: nil", "3: 0 1 0", "1: nil", "3: 0 1 0", "1: -1", "1: 2", "1: 0"));

    // Straight down on the second chunk from 20 above 3: the terrain 17 below, within the length or beyond it.
    EXPECT_THAT(Run("R(scene.getFirstHitTerrainChunk(s, 130, 20, 100, 0, -1, 0, 30)) "
                    "R(scene.getFirstHitTerrainChunk(s, 100, 20, 100, 0, -1, 0, 30)) "
                    "R(scene.getFirstHitTerrainChunk(s, 130, 20, 100, 0, -2, 0, 10)) "
                    "R(scene.getFirstHitTerrainChunk(s, 130, 20, 100, 0, -1, 0, 10)) "
                    "R(scene.getFirstHitTerrainChunk(nil, 130, 20, 100, 0, -1, 0, 30))"),
                ElementsAre("3: 1 17 0", "3: 0 17 0", "3: nil 0 0", "3: nil 0 0", "3: nil 0 0"));

}

TEST_F(SceneRaysPackage, TerrainStatusIsTheLoadingProgressBelowOneWhileTexturesWait) {
    Terrain& terrain = *pRays->pTerrain;
    // A camera above the chunks that sees everything.
    Object* camera = ObjectTest::NewObject(Object::kTypeCamera);
    Place(camera, Vector3(116, 40, 100));
    auto* lens = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    lens->fInverseDoubledTangent = 1.2375f;
    for (Plane& plane : lens->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    terrain.SetNodeScreenSizeThreshold(0.0f);
    // Node textures that no file holds: each load fails, and waits in the frame it fails.
    for (u32 node = 0; node < terrain.oChunkTree.GetNodeCount(); ++node)
        terrain.oChunkTree.SetNodeAlbedoMapNameAt(node, String("Missing"));
    // Before any frame nothing was asked for; then loads wait one a frame; then every failed load stops waiting.
    std::vector<float> seen;
    for (int frame = 0; frame < 12; ++frame) {
        if (frame) terrain.Update(camera);
        char status[32];
        std::snprintf(status, sizeof(status), "%.9g", terrain.GetLoadingProgress());
        EXPECT_THAT(Run("probe(scene.getTerrainStatus(s))"), ElementsAre(status)) << frame;
        seen.push_back(terrain.GetLoadingProgress());
    }
    EXPECT_LT(seen[0], 1.0f);
    EXPECT_LT(seen[1], 1.0f);
    EXPECT_EQ(seen.back(), 1.0f);
    camera->Release();
}

TEST_F(SceneRaysPackage, TerrainSettersAndVegetationLayers) {
    Terrain& terrain = *pRays->pTerrain;
    Run("scene.setTerrainTextureFilteringMode(s, 258) scene.setTerrainLODSwitchThreshold(s, 0.125) "
        "scene.setTerrainVegetationLayerMaxVisibleInstances(s, 1, 4000) "
        "scene.setTerrainVegetationLayerVisible(s, 0, false) "
        "scene.setTerrainVegetationLayerTextureFilteringMode(s, 1, 258)");
    EXPECT_EQ(terrain.iTextureFilteringMode, 2);
    EXPECT_EQ(terrain.fNodeScreenSizeThreshold, 0.125f);
    EXPECT_EQ(terrain.aVegetationLayers[1].iMaxVisibleInstances, 4000u);
    EXPECT_EQ(terrain.aVegetationLayers[1].iGrassTextureFilteringMode, 2);
    const u8 otherFlags = terrain.aVegetationLayers[0].iFlags & u8(~TerrainVegetationLayer::kFlagHidden);
    EXPECT_EQ(terrain.aVegetationLayers[0].iFlags, otherFlags | TerrainVegetationLayer::kFlagHidden);
    Run("scene.setTerrainVegetationLayerVisible(s, 0, true)");
    EXPECT_EQ(terrain.aVegetationLayers[0].iFlags, otherFlags) << "only the hidden flag moves";

    // A layer index equal to the count, -1, or a bad handle change nothing.
    const u32 before[2] = {terrain.aVegetationLayers[0].iMaxVisibleInstances, terrain.aVegetationLayers[1].iMaxVisibleInstances};
    Run("for _, l in ipairs({2, -1}) do scene.setTerrainVegetationLayerMaxVisibleInstances(s, l, 1) "
        "scene.setTerrainVegetationLayerVisible(s, l, false) scene.setTerrainVegetationLayerTextureFilteringMode(s, l, 0) end "
        "scene.setTerrainVegetationLayerVisible(nil, 0, false) scene.setTerrainTextureFilteringMode(nil, 0) "
        "scene.setTerrainLODSwitchThreshold(nil, 9) scene.setTerrainVegetationLayerMaxVisibleInstances(nil, 0, 1)");
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(terrain.aVegetationLayers[i].iMaxVisibleInstances, before[i]) << i;
        EXPECT_EQ(terrain.aVegetationLayers[i].iFlags & TerrainVegetationLayer::kFlagHidden, 0) << i;
    }
    EXPECT_EQ(terrain.aVegetationLayers[1].iGrassTextureFilteringMode, 2);
    EXPECT_EQ(terrain.iTextureFilteringMode, 2);
    EXPECT_EQ(terrain.fNodeScreenSizeThreshold, 0.125f);
}

// The harness's own scene has no terrain.
TEST_F(SceneRaysPackage, WithoutTerrainTheRowsPushTheirFailureValues) {
    ASSERT_EQ(oHarness.pScene->pTerrain, nullptr);
    EXPECT_THAT(Run("local h = object.getScene(ai.getLinkedObject()) "
                    "scene.setTerrainVegetationLayerVisible(h, 0, false) scene.setTerrainTextureFilteringMode(h, 1) "
                    "R(scene.getTerrainHeight(h, 0, 0)) R(scene.getTerrainNormal(h, 0, 0)) "
                    "R(scene.getTerrainStatus(h)) R(scene.getTerrainVegetationLayerCount(h)) "
                    "R(scene.getFirstHitTerrainChunk(h, 0, 10, 0, 0, -1, 0, 20))"),
                ElementsAre("1: nil", "3: 0 1 0", "1: -1", "1: 0", "3: nil 0 0"));
}

// ---------------------------------------------------------------------------
// Dynamics, pause and quality

TEST_F(SceneRaysPackage, DynamicsStepAndIterations) {
    const SceneDynamicsManager& dynamics = *pRays->pDynamicsManager;
    EXPECT_THAT(Run("R(scene.getDynamicsTimeStep(s), scene.getDynamicsIterationsPerStep(s)) "
                    "scene.setDynamicsIterationsPerStep(s, 0) R(scene.getDynamicsIterationsPerStep(s)) "
                    "scene.setDynamicsIterationsPerStep(s, 500) R(scene.getDynamicsIterationsPerStep(s)) "
                    "scene.setDynamicsIterationsPerStep(s, 37) R(scene.getDynamicsIterationsPerStep(s)) "
                    "probe(scene.getDynamicsTimeStep(nil), scene.getDynamicsIterationsPerStep(nil))"),
                ElementsAre("2: 0.0083333 10", "1: 1", "1: 100", "1: 37", "0.00833333377, 10"));

    // Steps that would leave the fixed-step loop without end are refused: the previous step stays.
    const int warned = oHarness.oLog.Count("W ");
    EXPECT_THAT(Run("scene.setDynamicsTimeStep(s, 0.02) probe(scene.getDynamicsTimeStep(s)) "
                    "for _, t in ipairs({0, -0.01, 0/0, 1/0, -1/0}) do scene.setDynamicsTimeStep(s, t) end "
                    "probe(scene.getDynamicsTimeStep(s)) scene.setDynamicsTimeStep(nil, 0.5)"),
                ElementsAre("0.0199999996", "0.0199999996"));
    EXPECT_EQ(dynamics.GetFixedTimeStep(), 0.02f);
    EXPECT_EQ(oHarness.oLog.Count("W ") - warned, 5) << "the world warns of each refused step";
    // The scene still steps.
    pRays->RunOneFrame(0.05f);
    EXPECT_LT(dynamics.GetStepAccumulator(), 0.02f);
}

TEST_F(SceneRaysPackage, PauseStopsBodiesObjectsSensorsAndTheSeaButNotTheMusicFades) {
    // An object counting its frames and the sensor meetings of its sphere, which overlaps S1.
    AIStackTest::Models models;
    AIModel* counter = models.Model("Counter");
    AIStackTest::Models::Handler(counter, "onEnterFrame", " frames = (frames or 0) + 1 ");
    AIStackTest::Models::HandlerScript(
        counter, "onSensorCollision",
        AIStackTest::Models::Member(counter, "_Handler_onSensorCollision",
                                    "function Counter.onSensorCollision(...) meetings = (meetings or 0) + 1 end"));
    Object* watcher = pRays->CreateObject(Object::kTypeSensor);
    ASSERT_NE(watcher, nullptr);
    u32 index = 0;
    ASSERT_TRUE(static_cast<ObjectSensorAttributes*>(watcher->GetAttributes(Object::kTypeSensor))->CreateSensor(index));
    Place(watcher, Vector3(-10, 0, 15.5f));
    watcher->CreateAIController();
    watcher->GetAIController()->AddAIInstance(counter);
    // A falling ball.
    Object* ball = pRays->CreateObject(0u);
    ASSERT_NE(ball, nullptr);
    Place(ball, Vector3(50, 10, 0));
    ball->CreateDYNController();
    DYNController* dyn = ball->pDYNController;
    dyn->iBehaviourFlags = DYNController::kDynamicsEnabled | DYNController::kCollisionsEnabled |
                           DYNController::kGravityEnabled;
    dyn->CreateSphereBody(0.5f);
    ASSERT_TRUE(pRays->CreateOcean(16, 1.0f, 4.0f));
    pRays->pSoundManager->SetMusicVolume(0.5f, 1.0f);

    struct Watch {
        float fBallY, fOceanTime, fMusicVolume;
        std::string sCounts;
    };
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            pRays->RunOneFrame(0.05f);
            oHarness.Step(0.0f);
        }
        EXPECT_TRUE(oHarness.RunCommand("probe(frames, meetings)"));
        const std::vector<std::string> probes = oHarness.TakeProbes();
        return Watch{ball->oTransform.ComputeGlobalTranslation().y, pRays->fOceanTime,
                     pRays->pSoundManager->GetMusicVolume(), probes.empty() ? "" : probes[0]};
    };
    const Watch running = frames(4);
    EXPECT_LT(running.fBallY, 10.0f);
    EXPECT_GT(running.fOceanTime, 0.0f);
    // The first frame starts the AI, each later one runs its frame handler; every frame meets S1 once.
    EXPECT_EQ(running.sCounts, "3, 4");

    Run("scene.setPaused(s, true)");
    EXPECT_TRUE(pRays->IsPaused());
    const Watch paused = frames(4);
    EXPECT_EQ(paused.fBallY, running.fBallY);
    EXPECT_EQ(paused.fOceanTime, running.fOceanTime);
    EXPECT_EQ(paused.sCounts, running.sCounts);
    EXPECT_NE(paused.fMusicVolume, running.fMusicVolume) << "the music fade goes on";

    Run("scene.setPaused(nil, false) scene.setPaused(ai.getLinkedObject(), false)");
    EXPECT_TRUE(pRays->IsPaused()) << "bad handles change nothing";
    Run("scene.setPaused(s, false)");
    const Watch again = frames(1);
    EXPECT_LT(again.fBallY, paused.fBallY);
    EXPECT_EQ(again.sCounts, "4, 5");
    pRays->DestroyOcean(false);
}

TEST_F(SceneRaysPackage, QualitySettingsReadBackUnclampedAndTheSweepKeepsItsCounts) {
    const char* const names[] = {"PerPixelLightingMinScreenSize", "NormalMappingMinScreenSize",
                                 "NormalMappingFadeScreenSize",   "SpecularLightingMinScreenSize",
                                 "SpecularLightingFadeScreenSize", "DynamicShadowsFadeDistance",
                                 "DynamicShadowsMaxDistance"};
    float Scene::*const members[] = {&Scene::fPerPixelLightingMinScreenSize, &Scene::fNormalMappingMinScreenSize,
                                     &Scene::fNormalMappingFadeScreenSize,   &Scene::fSpecularLightingMinScreenSize,
                                     &Scene::fSpecularLightingFadeScreenSize, &Scene::fDynamicShadowsFadeDistance,
                                     &Scene::fDynamicShadowsMaxDistance};
    for (int i = 0; i < 7; ++i) {
        const std::string set = std::string("scene.set") + names[i], get = std::string("scene.get") + names[i];
        EXPECT_THAT(Run(set + "(s, -7.5) local a = " + get + "(s) " + set + "(s, 1e6) local b = " + get + "(s) " +
                        set + "(nil, 3) probe(a, b, " + get + "(s))"),
                    ElementsAre("-7.5, 1000000, 1000000"))
            << names[i];
        EXPECT_EQ(pRays->*members[i], 1e6f) << names[i];
    }
    EXPECT_THAT(Run("probe(scene.getPerPixelLightingMinScreenSize(nil), scene.getSpecularLightingFadeScreenSize(nil), "
                    "scene.getDynamicShadowsFadeDistance(nil), scene.getDynamicShadowsMaxDistance(ai.getLinkedObject()))"),
                ElementsAre("0, 0, 3.40282347e+38, 3.40282347e+38"));

    // Every row of every package, the new ones among them, keeps its result count whatever it is given; the scene
    // under test with its colliders, sensors and terrain is among the handles.
    oHarness.aSweepHandles.push_back({AIStack::kHandleTypeScene, pRays});
    EXPECT_THAT(oHarness.Sweep(), ::testing::IsEmpty());
}

}  // namespace SceneRaysTest
