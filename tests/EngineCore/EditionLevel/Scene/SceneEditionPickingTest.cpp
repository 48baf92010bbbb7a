#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "tests/EngineCore/HighLevel/Scene/SceneFileTestSupport.h"
#include "tests/EngineCore/LowLevel/Graphics/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace SceneFileTest;

namespace SceneEditionPickingTest {

using Manager = SceneEditionManager;

void Show(Object* object, bool visible) {
    if (visible)
        object->iStatusFlags |= Object::kStatusVisible;
    else
        object->iStatusFlags &= ~u32(Object::kStatusVisible);
}

// An editing-mode scene with an active camera C at the origin; the mouse ray runs from the origin down -z.
struct PickWorld {
    PickWorld() : pScene(w.oScenes.GetScene(String("Pick"))) {
        pCamera = Add(Object::kTypeCamera, Vector3(0, 0, 0));
        pScene->SetActiveCamera(pCamera);
        M().SetGroupMode(Manager::kGroupModeSingleObjects);
        M().SetMouseRay(Ray3(Vector3(0, 0, 0), Vector3(0, 0, -100)));
    }
    ~PickWorld() {
        if (pScene) pScene->Release();
    }
    Manager& M() { return *pScene->GetEditionManager(); }
    // A new object of the kinds at the place; the scene search meets it through a unit sphere there, and a helper's
    // pick sphere sits at the centre of its box, around the place.
    Object* Add(u32 type, const Vector3& at) {
        Object* object = pScene->CreateObject(type);
        EXPECT_NE(object, nullptr);
        Show(object, true);
        object->oTransform.SetTranslation(at, kGlobalSpace);
        object->Update(true);
        Reach(object, at);
        return object;
    }
    static void Reach(Object* object, const Vector3& at) {
        object->oBoundingBox = Box(at - Vector3(0.5f, 0.5f, 0.5f), at + Vector3(0.5f, 0.5f, 0.5f));
        object->oBoundingSphere = Sphere(at, 1.0f);
    }
    Object* PointLight(const Vector3& at) {
        Object* light = Add(Object::kTypeLight, at);
        static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight))->iLightType =
            GFXLight::kLightTypePoint;
        return light;
    }
    // A shape with the 2 × 2 quad facing +z (two triangles) at the place, material `material` in slot 0.
    Object* Quad(const Vector3& at, GFXMaterial* material) {
        Object* shape = Add(Object::kTypeShape, at);
        auto* block = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
        MeshTestSupport::MeshPtr mesh = MeshTestSupport::NewMesh();
        MeshTestSupport::AddSubset(*mesh, MeshTestSupport::QuadCorners(), {0, 1, 2, 0, 2, 3});
        // A second subset beside the first: the hit one is the first.
        MeshTestSupport::AddSubset(*mesh, {Vector3(5, 5, 0), Vector3(6, 5, 0), Vector3(6, 6, 0)}, {});
        mesh->ComputeBoundingVolumes();
        EXPECT_TRUE(block->CreateMeshInstance(mesh.get()));
        if (material) block->GetMeshInstance()->SetMaterial(0, material);
        shape->Update(true);
        Reach(shape, at);
        return shape;
    }
    void Pick(u32 filter) {
        M().iSelectionFilter = Manager::SelectionFilter(filter);
        M().ComputePickedObject();
    }

    SceneFileWorld w{Kernel::kModeEditor};
    ObjectTest::OwnFactory oFactory;
    Scene* pScene;
    Object* pCamera;
};

TEST(SceneEditionPicking, TheNearestAllowedObjectWins) {
    PickWorld p;
    Manager& m = p.M();
    GFXMaterial* material = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(material));

    // Along the ray: a group 0.04 from the start (passed over), groups G and twin H at 3, a camera K at 4, a point
    // light L at 5.8, a shape Q at 6, a frozen group F at 2, a projector whose edge crosses the ray at 10.
    Object* tooNear = p.Add(Object::kTypeGroup, Vector3(0, 0, -0.14f));
    Object* g = p.Add(Object::kTypeGroup, Vector3(0, 0, -3.1f));
    Object* h = p.Add(Object::kTypeGroup, Vector3(0, 0, -3.1f));
    Object* k = p.Add(Object::kTypeCamera, Vector3(0, 0, -4.5f));
    Object* l = p.PointLight(Vector3(0, 0, -6.0f));
    Object* q = p.Quad(Vector3(0, 0, -6.0f), material);
    Object* f = p.Add(Object::kTypeGroup, Vector3(0, 0, -2.1f));
    u16 frozen = 0;
    ASSERT_TRUE(m.AddLayer(frozen));
    ASSERT_TRUE(m.SetObjectLayer(f, frozen));
    ASSERT_TRUE(m.SetLayerFreeze(frozen, true));
    Object* projector = p.Add(Object::kTypeProjector, Vector3(0, 0, -10));
    // A box frustum: x in [-1, 1], y in [0, 1], z in [-12, -10]; its edge y = 0, z = -10 crosses the ray.
    Frustum& frustum = static_cast<ObjectProjectorAttributes*>(projector->GetAttributes(Object::kTypeProjector))->oFrustum;
    const Plane planes[6] = {Plane(-1, 0, 0, 1), Plane(1, 0, 0, 1),   Plane(0, 1, 0, 0),
                             Plane(0, -1, 0, 1), Plane(0, 0, 1, 12), Plane(0, 0, -1, -10)};
    for (int i = 0; i < 6; ++i) frustum.aPlanes[i] = planes[i];
    ASSERT_NE(tooNear, nullptr);

    const struct {
        const char* name;
        u32 filter;
        std::vector<Object*> hidden;  // made invisible for the row
        Object* picked;
        float z;  // of the picked point
    } rows[] = {
        {"0.04 from the start is passed over; equal distances keep scene order", 0, {}, g, -3.0f},
        {"groups only", 2, {}, g, -3.0f},
        {"the twin behind is never first", 2, {g}, h, -3.0f},
        {"a camera under filter 0", 0, {g, h}, k, -4.0f},
        {"a camera under filter 1", 1, {}, k, -4.0f},
        {"filter 3 passes the camera and the shape over", 3, {}, l, -5.8f},
        {"filter 5: the shape only", 5, {}, q, -6.0f},
        {"the projector edge behind the shape loses", 0, {g, h, k, l}, q, -6.0f},
        {"projector filters see the edge", 15, {}, projector, -10.0f},
        {"nothing of the filter: ten units from the camera", 7, {}, nullptr, -10.0f},
    };
    for (const auto& row : rows) {
        for (Object* object : row.hidden) Show(object, false);
        p.Pick(row.filter);
        EXPECT_EQ(m.GetPickedObject(), row.picked) << row.name;
        EXPECT_NEAR(m.GetPickedPoint().z, row.z, 1e-4f) << row.name;
        EXPECT_EQ(m.GetPickedTerrainChunk(), Manager::kNothingPicked) << row.name;
        for (Object* object : row.hidden) Show(object, true);
    }

    // The shape: its subset, face and material; anything else: none.
    p.Pick(5);
    EXPECT_EQ(m.GetPickedMeshSubset(), 0u);
    EXPECT_LT(m.GetPickedMeshFace(), 2u);
    EXPECT_EQ(m.GetPickedMaterial(), material);
    p.Pick(2);
    EXPECT_EQ(m.GetPickedMeshSubset(), Manager::kNothingPicked);
    EXPECT_EQ(m.GetPickedMaterial(), nullptr);

    // The active camera is never picked, and a frozen layer thawed lets F win.
    p.pScene->SetActiveCamera(k);
    p.Pick(1);
    EXPECT_EQ(m.GetPickedObject(), nullptr) << "K is active now, and C holds the ray's start (a hit at 0)";
    EXPECT_NEAR(m.GetPickedPoint().z, -14.5f, 1e-4f) << "ten units from the active camera K";
    ASSERT_TRUE(m.SetLayerFreeze(frozen, false));
    p.Pick(2);
    EXPECT_EQ(m.GetPickedObject(), f);
    material->Release();
}

TEST(SceneEditionPicking, SensorsDirectionalLightsAndHelpers) {
    PickWorld p;
    Manager& m = p.M();
    // A box sensor turned a quarter about y (its own z along world -x), 1 × 1 × 4 from its origin along its own z:
    // seen down the ray it runs from x = 1.5 to -2.5 and is 1 deep; turned the other way it would miss.
    Object* sensor = p.Add(Object::kTypeSensor, Vector3(1.5f, 0, -8));
    auto* sensors = static_cast<ObjectSensorAttributes*>(sensor->GetAttributes(Object::kTypeSensor));
    u32 index = 0;
    ASSERT_TRUE(sensors->CreateSensor(index));
    sensors->SetSensorShapeTypeAt(index, kObjectSensorShapeBox);
    sensors->SetSensorLocalBoxAt(index, Box(Vector3(-0.5f, -0.5f, 0), Vector3(0.5f, 0.5f, 4)));
    Quaternion quarter;
    quarter.SetAxisAngle(Vector3(0, 1, 0), Math::kHalfPi);
    sensor->oTransform.SetRotation(quarter, kGlobalSpace);
    sensor->Update(true);
    PickWorld::Reach(sensor, Vector3(0, 0, -8));
    p.Pick(6);
    EXPECT_EQ(m.GetPickedObject(), sensor) << "the turned box reaches the ray";
    EXPECT_NEAR(m.GetPickedPoint().z, -7.5f, 1e-4f);
    sensor->oTransform.SetRotation(Quaternion(), kGlobalSpace);
    sensor->Update(true);
    PickWorld::Reach(sensor, Vector3(0, 0, -8));
    p.Pick(6);
    EXPECT_EQ(m.GetPickedObject(), nullptr) << "unturned it stays 1 beside the ray";

    // A directional light 0.5 beside the ray, shining down its own -z from x = -0.5: its unit cylinder lies across
    // the ray when it is turned a quarter, to shine along +x.
    Object* sun = p.Add(Object::kTypeLight, Vector3(-0.5f, 0, -3));
    static_cast<ObjectLightAttributes*>(sun->GetAttributes(Object::kTypeLight))->iLightType =
        GFXLight::kLightTypeDirectional;
    p.Pick(3);
    EXPECT_EQ(m.GetPickedObject(), nullptr) << "the cylinder runs beside the ray";
    sun->oTransform.SetRotation(quarter, kGlobalSpace);
    sun->Update(true);
    PickWorld::Reach(sun, Vector3(-0.5f, 0, -3));
    p.Pick(3);
    EXPECT_EQ(m.GetPickedObject(), sun);

    // A helper's sphere grows with its distance from the camera: 0.025 × 20 = 0.5 at 20 units.
    Object* helper = p.Add(0, Vector3(0.45f, 0, -20));
    p.Pick(0);
    EXPECT_EQ(m.GetPickedObject(), sun);
    Show(sun, false);
    p.Pick(0);
    EXPECT_EQ(m.GetPickedObject(), helper);
    p.Pick(4);
    EXPECT_EQ(m.GetPickedObject(), nullptr) << "a helper is no sfx";
}

TEST(SceneEditionPicking, AHelperNearTheCameraKeepsTheSmallestPickRadius) {
    PickWorld p;
    Manager& m = p.M();
    // 0.03 from the camera: 0.025 x 0.03 = 0.00075, raised to the least radius 0.001. Rays down -z from 0.2 in
    // front of it pass it at 0.0009 (inside the least radius) and at 0.0011 (outside).
    Object* helper = p.Add(0, Vector3(0, 0, -0.03f));
    const struct {
        float x;
        Object* picked;
    } rows[] = {{0.0009f, helper}, {0.0011f, nullptr}};
    for (const auto& row : rows) {
        m.SetMouseRay(Ray3(Vector3(row.x, 0, 0.2f), Vector3(row.x, 0, -5)));
        p.Pick(0);
        EXPECT_EQ(m.GetPickedObject(), row.picked) << "passing at " << row.x;
    }
}

TEST(SceneEditionPicking, ARayThatIsNotFinitePicksNothing) {
    PickWorld p;
    Manager& m = p.M();
    GFXMaterial* material = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(material));
    Object* quad = p.Quad(Vector3(0, 0, -6.0f), material);
    p.Pick(0);
    ASSERT_EQ(m.GetPickedObject(), quad);
    ASSERT_EQ(m.GetPickedMaterial(), material);
    const Vector3 point = m.GetPickedPoint();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const struct {
        const char* name;
        Ray3 ray;
    } rays[] = {
        {"an infinite start", Ray3(Vector3(-inf, 0, 0), Vector3(0, 0, -100))},
        {"an infinite end", Ray3(Vector3(0, 0, 0), Vector3(0, 0, -inf))},
        {"an undefined start", Ray3(Vector3(0, nan, 0), Vector3(0, 0, -100))},
        {"finite points too far apart for a float", Ray3(Vector3(0, 0, 3e38f), Vector3(0, 0, -3e38f))},
    };
    for (const auto& r : rays) {
        m.SetMouseRay(r.ray);
        p.Pick(0);
        EXPECT_EQ(m.GetPickedObject(), nullptr) << r.name;
        EXPECT_EQ(m.GetPickedMaterial(), nullptr) << r.name;
        EXPECT_EQ(m.GetPickedMeshSubset(), Manager::kNothingPicked) << r.name;
        EXPECT_EQ(m.GetPickedTerrainChunk(), Manager::kNothingPicked) << r.name;
        EXPECT_EQ(m.GetPickedPoint(), point) << r.name << ": the point stays";
    }
    material->Release();
}

TEST(SceneEditionPicking, ANearerTerrainWinsAndGivesItsChunk) {
    PickWorld p;
    Manager& m = p.M();
    ASSERT_TRUE(p.pScene->CreateTerrain());
    Terrain& terrain = *p.pScene->pTerrain;
    // Two flat chunks of 32 at height 0 side by side along x; the ray looks down from (40, 10, 10).
    for (u32 column = 0; column < 2; ++column) {
        u32 index = 0;
        ASSERT_TRUE(terrain.AddChunk(index));
        TerrainGeometryMap& map = terrain.GetChunkAt(index).oGeometryMap;
        ASSERT_TRUE(map.SetSize(2));
        map.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
        const float x0 = column * 32.0f;
        terrain.SetChunkBoundingBoxAt(index, Box(Vector3(x0, 0, 0), Vector3(x0 + 32, 1, 32)));
        terrain.SetChunkPositionAt(index, Vector3(x0 + 16, 0, 16));
    }
    terrain.ComputeBoundingBox();
    terrain.oChunkTree.Build(&terrain);
    terrain.SetNodeScreenSizeThreshold(2.0f);
    Object* eye = p.pCamera;
    eye->oTransform.SetTranslation(Vector3(40, 10, 10), kGlobalSpace);
    eye->Update(true);
    auto* lens = static_cast<ObjectCameraAttributes*>(eye->GetAttributes(Object::kTypeCamera));
    lens->fInverseDoubledTangent = 1.2375f;
    for (Plane& plane : lens->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    terrain.Update(eye);
    ASSERT_GT(terrain.oChunkTree.aActiveNodes.GetCount(), 0u);

    m.SetMouseRay(Ray3(Vector3(40, 10, 10), Vector3(40, -10, 10)));
    Object* above = p.Add(Object::kTypeGroup, Vector3(40, 5.1f, 10));  // hit at 4.8: nearer than the ground at 10
    p.Pick(0);
    EXPECT_EQ(m.GetPickedObject(), above);
    EXPECT_EQ(m.GetPickedTerrainChunk(), Manager::kNothingPicked) << "a farther terrain changes nothing";
    Show(above, false);
    p.Pick(0);
    EXPECT_EQ(m.GetPickedObject(), nullptr);
    EXPECT_EQ(m.GetPickedTerrainChunk(), 1u) << "x = 40 lies on the second chunk";
    EXPECT_NEAR(m.GetPickedPoint().y, 0.0f, 1e-4f);
}

// Rectangle selection -------------------------------------------------------------------------------------------------

// The active camera's view made plain: every frustum plane passes all, and the view-projection is the identity, so
// that a point's rectangle coordinates are its own x, y and z.
void PlainView(PickWorld& p) {
    auto* lens = static_cast<ObjectCameraAttributes*>(p.pCamera->GetAttributes(Object::kTypeCamera));
    for (Plane& plane : lens->oFrustum.aPlanes) plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    lens->oViewProjectionMatrix = Matrix44::Identity();
}

void Drag(Manager& m, const Vector2& from, const Vector2& to) {
    m.SetRectangleSelectionStart(from);
    m.SetRectangleSelectionEnd(to);
    m.ToggleInRectangleSelection();
}

std::vector<u32> Listed(const Array<u32, 0>& list) {
    std::vector<u32> out;
    for (u32 i = 0; i < list.GetCount(); ++i) out.push_back(list[i]);
    return out;
}

TEST(SceneEditionRectangle, ObjectsByBoxCentreOrPosition) {
    PickWorld p;
    Manager& m = p.M();
    // The rectangle (-0.5, -0.5) to (0.5, 0.5).
    Object* both = p.Add(0, Vector3(0.1f, 0.1f, 0.5f));
    Object* byPosition = p.Add(0, Vector3(-0.2f, 0.2f, 0.5f));
    byPosition->oBoundingBox = Box(Vector3(4, 4, 0), Vector3(6, 6, 1));
    Object* byCentre = p.Add(0, Vector3(3, 3, 0.5f));
    byCentre->oBoundingBox = Box(Vector3(-0.1f, -0.1f, 0.4f), Vector3(0.1f, 0.1f, 0.6f));
    Object* onEdge = p.Add(0, Vector3(0.5f, 0.0f, 0.5f));
    Object* depth0 = p.Add(0, Vector3(0.0f, 0.0f, 0.0f));
    Object* depth1 = p.Add(0, Vector3(0.0f, 0.0f, 1.0f));
    Object* frozen = p.Add(0, Vector3(0.0f, -0.3f, 0.5f));
    Object* light = p.PointLight(Vector3(0.3f, 0.3f, 0.5f));
    u16 layer = 0;
    ASSERT_TRUE(m.AddLayer(layer));
    ASSERT_TRUE(m.SetObjectLayer(frozen, layer));
    ASSERT_TRUE(m.SetLayerFreeze(layer, true));
    PlainView(p);

    Drag(m, Vector2(0.5f, 0.5f), Vector2(-0.5f, -0.5f));  // from upper right to lower left
    const std::vector<Object*> expected = {both, byPosition, byCentre, light};
    ASSERT_EQ(m.GetSelectedObjectCount(), expected.size());
    for (u32 i = 0; i < expected.size(); ++i) EXPECT_EQ(m.aSelectedObjects[i], expected[i]) << i;
    EXPECT_FALSE(m.IsObjectSelected(p.pCamera)) << "the active camera at the origin is skipped";
    for (Object* outside : {onEdge, depth0, depth1, frozen}) EXPECT_FALSE(m.IsObjectSelected(outside));

    m.iSelectionFilter = Manager::kSelectionFilterLights;
    Drag(m, Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f));  // the other way: the light goes out, alone
    EXPECT_EQ(m.GetSelectedObjectCount(), 3u);
    EXPECT_FALSE(m.IsObjectSelected(light));
    m.iSelectionFilter = Manager::kSelectionFilterAll;
    Drag(m, Vector2(-0.5f, 0.5f), Vector2(0.5f, -0.5f));
    EXPECT_EQ(m.GetSelectedObjectCount(), 1u) << "everything toggled back but the light";
    EXPECT_TRUE(m.IsObjectSelected(light));

    // Filters that select nothing by rectangle, and no active camera.
    m.ClearObjectSelection(true);
    for (u32 filter : {8u, 9u, 11u, 14u}) {
        m.iSelectionFilter = Manager::SelectionFilter(filter);
        Drag(m, Vector2(-1, -1), Vector2(1, 1));
        EXPECT_EQ(m.GetSelectedObjectCount(), 0u) << filter;
    }
    m.iSelectionFilter = Manager::kSelectionFilterAll;
    p.pScene->SetActiveCamera(nullptr);
    Drag(m, Vector2(-1, -1), Vector2(1, 1));
    EXPECT_EQ(m.GetSelectedObjectCount(), 0u);
}

TEST(SceneEditionRectangle, NodesChunksAndRoadPoints) {
    PickWorld p;
    Manager& m = p.M();
    PlainView(p);
    // A frustum plane keeping z below 0.8 out: a point inside the rectangle but behind the plane is not seen.
    static_cast<ObjectCameraAttributes*>(p.pCamera->GetAttributes(Object::kTypeCamera))->oFrustum.aPlanes[4] =
        Plane(0, 0, -1, 0.8f);
    SceneNavigationManager& mesh = *p.pScene->pNavigationManager;
    const Vector3 nodes[] = {Vector3(0, 0, 0.5f), Vector3(2, 0, 0.5f), Vector3(0.1f, 0.1f, 0.9f),
                             Vector3(-0.2f, 0, 0.3f)};
    for (const Vector3& at : nodes) {
        SceneNavigationManager::Node node = {};
        node.vPosition = at;
        node.iFlags = 0x40;
        mesh.aNodes.Add(node);
    }
    mesh.aNodes[3].iSelected = 1;  // selected already, and listed
    m.aSelectedNavigationNodes.Add(3);
    m.iSelectionFilter = Manager::kSelectionFilterNavigationNodes;
    Drag(m, Vector2(-1, -1), Vector2(1, 1));
    EXPECT_EQ(Listed(m.aSelectedNavigationNodes), (std::vector<u32>{0}));
    EXPECT_EQ(mesh.aNodes[0].iSelected, 1);
    EXPECT_EQ(mesh.aNodes[3].iSelected, 0);
    EXPECT_EQ(mesh.aNodes[1].iSelected + mesh.aNodes[2].iSelected, 0);
    Drag(m, Vector2(1, 1), Vector2(-1, -1));
    EXPECT_EQ(Listed(m.aSelectedNavigationNodes), (std::vector<u32>{3}));
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh.aNodes[i].iSelected, i == 3 ? 1 : 0) << i;
        EXPECT_EQ(mesh.aNodes[i].iFlags, 0x40) << "other flags stay";
    }

    // Chunks by their box centre, road points by their place; points outside are left alone.
    ASSERT_TRUE(p.pScene->CreateTerrain());
    Terrain& terrain = *p.pScene->pTerrain;
    const Box boxes[] = {Box(Vector3(-0.4f, 0, 0), Vector3(0, 0.2f, 1)), Box(Vector3(3, 0, 0), Vector3(4, 1, 1)),
                         Box(Vector3(0, -0.3f, 0.2f), Vector3(0.2f, 0, 0.4f))};
    for (const Box& box : boxes) {
        u32 chunk = 0;
        ASSERT_TRUE(terrain.AddChunk(chunk));
        terrain.GetChunkAt(chunk).oBoundingBox = box;
    }
    m.iSelectionFilter = Manager::kSelectionFilterTerrainChunks;
    Drag(m, Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f));
    EXPECT_EQ(Listed(m.aSelectedTerrainChunks), (std::vector<u32>{0, 2}));
    Drag(m, Vector2(0.5f, 0.5f), Vector2(0, -0.5f));  // only chunk 2's centre (0.1, -0.15)
    EXPECT_EQ(Listed(m.aSelectedTerrainChunks), (std::vector<u32>{0}));

    u32 layer = 0, road = 0;
    ASSERT_TRUE(terrain.AddRoadLayer(layer));
    for (int r = 0; r < 2; ++r) ASSERT_TRUE(terrain.AddRoadLayerCurveAt(layer, road));
    ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(0, 0, Vector3(0.1f, 0, 0.5f)));
    ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(0, 0, Vector3(5, 0, 0.5f)));
    ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(0, 1, Vector3(0, 0.2f, 0.5f)));
    m.iSelectionFilter = Manager::kSelectionFilterTerrainRoadPoints;
    Drag(m, Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f));
    EXPECT_EQ(Listed(m.aSelectedTerrainRoadPoints),
              (std::vector<u32>{Manager::EncodeTerrainRoadPoint(0, 0, 0), Manager::EncodeTerrainRoadPoint(0, 1, 0)}));
    Drag(m, Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f));
    EXPECT_TRUE(Listed(m.aSelectedTerrainRoadPoints).empty());
    EXPECT_EQ(Listed(m.aSelectedTerrainChunks), (std::vector<u32>{0})) << "another filter leaves the chunks";
}

}  // namespace SceneEditionPickingTest
