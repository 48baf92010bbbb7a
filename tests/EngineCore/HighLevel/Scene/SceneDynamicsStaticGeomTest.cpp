/*
 * Checks the ODE triangle-mesh geometry that a scene's dynamics manager builds for colliders and
 * terrain chunks, and the ray queries run against it. GeomScene puts a real manager into a test
 * scene: adding an object with both shape and collider builds its geometry, while terrain geometry
 * waits for the scene's Reinit and needs the collision flag. The tests then reach the manager's
 * records through an object's ids or a chunk's index, drive rebuilds, moves and removals, and
 * compare the outcome with corners or heights worked out through the transform and the terrain.
 * Log lines serve as a second output, so several tests empty the log before a step and count the
 * warnings after it.
 */
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// A named namespace: the test sources of a folder are compiled together.
namespace StaticGeomTest {

using namespace Veltane::EngineCore;
using MeshTestSupport::MeshPtr;

typedef SceneDynamicsManager::ODEStaticGeom Geom;
typedef DYNController Dyn;

// Takes degrees and converts them to the radians SetAxisAngle is given here. The callers pass an
// axis of length 1, normalising it first where needed.
Quaternion Turn(const Vector3& axis, float degrees) {
    Quaternion q;
    q.SetAxisAngle(axis, degrees * Math::kPi / 180.0f);
    return q;
}

// A 2 × 2 wall in the plane x = 0, facing −x.
std::vector<Vector3> WallCorners() {
    // The order of the corners sets the facing: from corner 0 the edges to corners 1 and 2 are (0,
    // 0, 2) and (0, 2, 2), and their cross product is (−4, 0, 0). Tests also pick corners by
    // index, such as corner 2 at (0, 1, 1), so a reordering breaks them.
    return {Vector3(0, -1, -1), Vector3(0, -1, 1), Vector3(0, 1, 1), Vector3(0, 1, -1)};
}
// Splits a quad along its diagonal from corner 0 to corner 2, with the same winding in both
// triangles. Several tests count on the 6 indices.
const std::vector<u32> kQuadIndices = {0, 1, 2, 0, 2, 3};

MeshPtr WallMesh() {
    MeshPtr mesh = MeshTestSupport::NewMesh();
    MeshTestSupport::AddSubset(*mesh, WallCorners(), kQuadIndices);
    return mesh;
}

// A scene with a real dynamics world, materials that can be made, and the tools to put colliders and terrain in it.
struct GeomScene {
    // The test world's own dynamics manager is swapped for a real one before any object is added,
    // so that adding an object can build geometry. pScene and pDynamics are shortcuts into oWorld
    // and are not released through these pointers.
    GeomScene() : oMaterials(Kernel::kModeRuntime) {
        oWorld.Replace(oWorld.pScene->pDynamicsManager, new SceneDynamicsManager);
        pScene = oWorld.pScene;
        pDynamics = pScene->pDynamicsManager;
    }
    ~GeomScene() {
        // The scene goes first, while the materials its mesh instances use are still held and
        // oMaterials still exists. Clearing the pointer keeps oWorld, which is destroyed after
        // this body, from meeting a scene that was already released.
        oWorld.pScene->Release();
        oWorld.pScene = nullptr;
        for (GFXMaterial* material : aMaterials) material->Release();
    }
    // Makes a shape-and-collider object with an instance of the mesh (materials of these surface ids, one per
    // subset from the first) at the placement, and adds it to the scene.
    Object* AddCollider(GFXMesh* mesh, const Vector3& position, const Quaternion& rotation = Quaternion(),
                        const std::vector<u8>& surfaces = {}) {
        // The mesh, the materials and the placement must be in place before AddObject, because
        // that call builds the geometry from them. The reference from Make is dropped at the end,
        // so the returned pointer lives on the references of the scene and the geometry; a test
        // that removes the object has to take its own reference first.
        Object* object = SceneTest::SceneWorld::Make(Object::kTypeShape | Object::kTypeCollider);
        GiveMesh(object, mesh, surfaces);
        object->oTransform.SetTranslation(position, kGlobalSpace);
        object->oTransform.SetRotation(rotation, kGlobalSpace);
        object->Update(true);
        pScene->AddObject(object, true);
        object->Release();
        return object;
    }
    // The materials are set on the mesh instance, so the instance has to be created first. With
    // fewer surface ids than subsets, the later subsets stay without a material, which some ray
    // cases rely on. The reference from Create is kept in aMaterials until the destructor.
    void GiveMesh(Object* object, GFXMesh* mesh, const std::vector<u8>& surfaces) {
        ObjectShapeAttributes* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        shape->CreateMeshInstance(mesh);
        for (u32 i = 0; i < surfaces.size(); ++i) {
            GFXMaterial* material = nullptr;
            GFXMaterial::Create(material);
            material->SetSurfaceID(surfaces[i]);
            shape->GetMeshInstance()->SetMaterial(i, material);
            aMaterials.push_back(material);
        }
    }
    // Gives the scene a terrain with those flags, its chunks added by AddChunk.
    Terrain& MakeTerrain(u32 flags = Terrain::kFlagCollisions) {
        // Overwrites the scene's terrain pointer, so it is meant to be called once per GeomScene
        // and before AddChunk. No collision geometry exists yet at this point; Reinit builds it
        // later if the flags allow.
        pScene->pTerrain = new Terrain;
        pScene->pTerrain->SetScene(pScene);
        pScene->pTerrain->iFlags = flags;
        return *pScene->pTerrain;
    }
    // Adds a chunk `width` wide centred at `centre` (y: the node's height) with an n × n grid of h(x, z), x and z
    // measured from the chunk's centre on the grid's own spacing.
    u32 AddChunk(float width, u8 n, const Vector3& centre, float (*h)(float, float)) {
        Terrain& terrain = *pScene->pTerrain;
        u32 index = 0;
        EXPECT_TRUE(terrain.AddChunk(index));
        TerrainGeometryMap& map = terrain.GetChunkAt(index).oGeometryMap;
        EXPECT_TRUE(map.SetSize(n));
        map.Clear(0.0f, Vector3(0, 1, 0));
        // The samples span the full width, so n samples leave n − 1 gaps: 256 wide with 17 samples
        // gives a step of 16, and the first and last samples stand at −128 and 128. n must be at
        // least 2, or this divides by zero.
        const float step = width / (n - 1);
        // The first map index i runs along z and the second, j, along x, which is why h gets j's
        // coordinate first. Swapping them would mirror a slope across the diagonal and fail the
        // vertex order checks.
        for (u8 i = 0; i < n; ++i)
            for (u8 j = 0; j < n; ++j) map.SetHeight(i, j, h(j * step - width / 2, i * step - width / 2));
        const float half = width / 2;
        // x and z of the box are world coordinates around the centre, while y takes the range of
        // the map's own heights, without centre.y added.
        terrain.SetChunkBoundingBoxAt(index, Box(Vector3(centre.x - half, map.ComputeMinHeight(), centre.z - half),
                                                 Vector3(centre.x + half, map.ComputeMaxHeight(), centre.z + half)));
        terrain.SetChunkPositionAt(index, centre);
        return index;
    }
    // Adds an object with a sphere body of radius 0.5, dynamics on, at the position.
    Dyn* AddSphere(const Vector3& position) {
        // The position is that of the sphere's centre, so a sphere at rest has its centre 0.5
        // above the surface it lies on.
        Object* object = oWorld.Add(0, 0, position);
        object->CreateDYNController();
        Dyn* dyn = object->pDYNController;
        dyn->iBehaviourFlags = Dyn::kDynamicsEnabled | Dyn::kCollisionsEnabled | Dyn::kRotationsEnabled |
                               Dyn::kGravityEnabled;
        dyn->CreateSphereBody(0.5f);
        return dyn;
    }
    // The cast is valid just for objects made with kTypeCollider. IDs and GeomOf go through here,
    // so they carry the same condition.
    ObjectColliderAttributes& Collider(Object* object) {
        return *static_cast<ObjectColliderAttributes*>(object->GetAttributes(Object::kTypeCollider));
    }
    // Returns a copy, so a list taken before a rebuild can still be compared with the ids held
    // afterwards.
    std::vector<u32> IDs(Object* object) {
        std::vector<u32> ids;
        for (u32 i = 0; i < Collider(object).GetSceneStaticGeomIDCount(); ++i)
            ids.push_back(Collider(object).GetSceneStaticGeomIDAt(i));
        return ids;
    }
    // An object with fewer than i + 1 geometries makes at() throw, and an id without a record
    // would dereference null. A rebuild replaces the record, so fetch the reference again after
    // each change instead of keeping it.
    const Geom& GeomOf(Object* object, u32 i = 0) { return *pDynamics->GetObjectStaticGeom(IDs(object).at(i)); }

    // Declared before oWorld so that it is constructed earlier and destroyed later than the world
    // whose objects use the materials.
    MaterialTestSupport::MaterialWorld oMaterials;
    SceneTest::SceneWorld oWorld;
    Scene* pScene;
    SceneDynamicsManager* pDynamics;
    std::vector<GFXMaterial*> aMaterials;
};

// Returns the warnings and errors logged since the log was last emptied.
int Complaints() {
    int count = 0;
    // A line that starts with "M " is an ordinary message; a line with any other start adds 1 to
    // the count.
    for (const std::string& line : AIStackTest::LogLines::Lines()) count += line.compare(0, 2, "M ") != 0;
    return count;
}

// ODE returns a pointer into the geom, in dReal, which may be double. A float widened to double
// and narrowed again is unchanged, so the tests can compare positions exactly.
Vector3 PositionOf(dxGeom* geom) {
    const dReal* p = dGeomGetPosition(geom);
    return Vector3(float(p[0]), float(p[1]), float(p[2]));
}

// Whether the ray is parked: at the origin, along +z, of length 0.
bool IsParked(dxGeom* ray) {
    dVector3 start, direction;
    // Start and direction come from one call and the length from another. Exact comparison works
    // because 0 and 1 have exact floating-point forms.
    dGeomRayGet(ray, start, direction);
    return start[0] == 0 && start[1] == 0 && start[2] == 0 && direction[0] == 0 && direction[1] == 0 &&
           direction[2] == 1 && dGeomRayGetLength(ray) == 0;
}

// Follows one object through build, rebuild, movement, scaling, removal and the loss of its
// collider block. Each stage starts from the state the one before it left, so the stages cannot be
// reordered freely.
TEST(SceneStaticGeom, ColliderGeometryFollowsItsObjectThroughTheScene) {
    AIStackTest::LogLines log;
    GeomScene w;
    // A triangle list and a strip: one geometry, one warning.
    MeshPtr mesh = WallMesh();
    // The second subset has no indices and is marked as a strip, a form the builder refuses with a
    // warning. The triangle list before it still gets its geometry, under part index 0.
    MeshTestSupport::AddSubset(*mesh, WallCorners(), {})->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeTriangleStrip);
    Object* wall = w.AddCollider(mesh.get(), Vector3(5, 0, 0));
    EXPECT_EQ(log.Count("Cannot build collision mesh from non triangle mesh primitives"), 1);
    ASSERT_EQ(w.IDs(wall).size(), 1u);
    EXPECT_EQ(w.pDynamics->GetObjectStaticGeoms().GetCount(), 1u);
    EXPECT_EQ(wall->GetRefCount(), 2u) << "the scene's reference and the geometry's";
    const Geom& geom = w.GeomOf(wall);
    EXPECT_EQ(geom.pObject, wall);
    EXPECT_EQ(geom.iPartIndex, 0u);
    EXPECT_EQ(geom.aIndices.GetCount(), 6u);
    EXPECT_EQ(PositionOf(geom.pGeom), Vector3(5, 0, 0));
    // A geom without a body is static in ODE: the simulation does not move it, so its placement
    // changes only when the manager writes it.
    EXPECT_EQ(dGeomGetBody(geom.pGeom), nullptr);
    EXPECT_EQ(dGeomGetSpace(geom.pGeom), w.pDynamics->GetODESpace());

    // A second build leaves one set and the same references.
    const std::vector<u32> first = w.IDs(wall);
    // Calling the build directly on an object that already has geometry must first take the old
    // set away. Otherwise there would be two ids, two table entries and a third reference on the
    // object.
    w.pDynamics->CreateObjectStaticGeom(wall);
    EXPECT_EQ(w.IDs(wall).size(), 1u);
    EXPECT_NE(w.IDs(wall), first) << "new geometry under a new id";
    EXPECT_EQ(w.pDynamics->GetObjectStaticGeom(first[0]), nullptr);
    EXPECT_EQ(w.pDynamics->GetObjectStaticGeoms().GetCount(), 1u);
    EXPECT_EQ(wall->GetRefCount(), 2u);

    // Moving and turning moves the geometry; the library gets the rotation as (−w, x, y, z).
    const Quaternion turn = Turn(Vector3(0.3f, 1, 0.2f).GetNormalized(), 50);
    wall->oTransform.SetTranslation(Vector3(1, 2, 3), kGlobalSpace);
    wall->oTransform.SetRotation(turn, kGlobalSpace);
    wall->Update(true);
    EXPECT_EQ(PositionOf(w.GeomOf(wall).pGeom), Vector3(1, 2, 3));
    dQuaternion q;
    dGeomGetQuaternion(w.GeomOf(wall).pGeom, q);
    const Quaternion held = wall->oTransform.rotation;
    EXPECT_NEAR(held.Dot(turn), 1.0f, 1e-5f);
    // The library hands back the same rotation, possibly as the opposite quaternion.
    const double agreement = q[0] * -held.w + q[1] * held.x + q[2] * held.y + q[3] * held.z;
    // The four-component dot product of two unit quaternions is 1 when they are equal and −1 when
    // one is the negative of the other. Both describe the same rotation, hence the absolute value.
    EXPECT_NEAR(std::fabs(agreement), 1.0, 1e-5);

    // A placement that is not a number stays out of the library, with one warning.
    log.Lines().clear();
    // Two updates with the bad position give one warning, so the complaint is not repeated on each
    // update. The geometry keeps its last good position, (1, 2, 3), and the object is put back
    // there before the next stage.
    wall->oTransform.SetTranslation(Vector3(NAN, 0, 0), kGlobalSpace);
    wall->Update(true);
    wall->Update(true);
    EXPECT_EQ(PositionOf(w.GeomOf(wall).pGeom), Vector3(1, 2, 3));
    EXPECT_EQ(log.Count("unusable placement"), 1) << log.All();
    wall->oTransform.SetTranslation(Vector3(1, 2, 3), kGlobalSpace);
    wall->Update(true);

    // A scale after the build keeps the old size until the object enters a scene again.
    wall->oTransform.SetRotation(Quaternion(), kGlobalSpace);
    // The scale is written straight into the transform, so the flags that mark it as set and the
    // transform as dirty have to be raised by hand before Update.
    wall->oTransform.scale = Vector3(3, 3, 3);
    wall->oTransform.flags |= Transform::kScaleSet | Transform::kDirty;
    wall->Update(true);
    // Corner 2 still has its unscaled place, (0, 1, 1), because an update passes on position and
    // rotation but leaves the stored vertices alone.
    EXPECT_EQ(w.GeomOf(wall).aVertices[2], Vector3(0, 1, 1));
    // The scene and the geometry hold the only references here, and removal drops both. Without
    // this extra one the object would be destroyed before it could be added again.
    wall->AddRef();
    w.pScene->RemoveObject(wall, false);
    w.pScene->AddObject(wall, false);
    wall->Release();
    // Corner 2, (0, 1, 1), times 3 is (0, 3, 3). The object stands at (1, 2, 3) and that offset
    // does not appear, so vertices are stored scaled but in the object's own frame, and the geom
    // carries the placement.
    EXPECT_EQ(w.GeomOf(wall).aVertices[2], Vector3(0, 3, 3)) << "scaled, neither turned nor moved";

    // Leaving the scene removes all and releases.
    wall->AddRef();
    w.pScene->RemoveObject(wall, false);
    EXPECT_TRUE(w.IDs(wall).empty());
    EXPECT_EQ(w.pDynamics->GetObjectStaticGeoms().GetCount(), 0u);
    EXPECT_EQ(wall->GetRefCount(), 1u) << "only the test's own";
    wall->Release();

    // Destroying the block while its object is in the scene removes the geometry too.
    Object* other = w.AddCollider(mesh.get(), Vector3());
    ASSERT_EQ(w.pDynamics->GetObjectStaticGeoms().GetCount(), 1u);
    // The object stays in the scene while its collider block goes. The geometry's reference must
    // go with the block, which leaves the count at 1, the scene's own.
    other->DestroyAttributes(Object::kTypeCollider);
    EXPECT_EQ(w.pDynamics->GetObjectStaticGeoms().GetCount(), 0u);
    EXPECT_EQ(other->GetRefCount(), 1u);
}

TEST(SceneStaticGeom, ObjectsWithoutUsableTrianglesGetNoGeometry) {
    AIStackTest::LogLines log;
    GeomScene w;
    MeshPtr wall = WallMesh();
    // The wall has 4 vertices, so the valid indices are 0 to 3 and index 4 is the first one past
    // them.
    MeshPtr past = MeshTestSupport::NewMesh();
    MeshTestSupport::AddSubset(*past, WallCorners(), {0, 1, 4});
    // Three ways to have nothing to build from: a vertex buffer of 0 vertices, which earns a
    // warning, no buffers, and two indices that make no triangle. The last two are passed over
    // silently.
    MeshPtr empty = MeshTestSupport::NewMesh();
    empty->CreateSubset()->SetVB(BufferTestSupport::MakeVertexBuffer(GFXVertexBuffer::kVertexFormatPNT0, 0).get());
    MeshPtr bare = MeshTestSupport::NewMesh();
    bare->CreateSubset();
    MeshPtr pair = MeshTestSupport::NewMesh();
    MeshTestSupport::AddSubset(*pair, WallCorners(), {0, 1});
    // Both triangles, (0, 0, 1) and (2, 2, 3), repeat a corner, so neither has area and the subset
    // ends up with no triangles.
    MeshPtr flat = MeshTestSupport::NewMesh();
    MeshTestSupport::AddSubset(*flat, WallCorners(), {0, 0, 1, 2, 2, 3});
    const struct {
        const char* sCase;
        u32 iType;
        GFXMesh* pMesh;
        const char* sWarning;  // null: none
    } cases[] = {
        {"a collider without shape", Object::kTypeCollider, nullptr, nullptr},
        {"a shape without collider", Object::kTypeShape, wall.get(), nullptr},
        {"a shape without mesh", Object::kTypeShape | Object::kTypeCollider, nullptr, nullptr},
        {"an index past the vertices", Object::kTypeShape | Object::kTypeCollider, past.get(), "index 4 past its 4"},
        {"a subset without vertices", Object::kTypeShape | Object::kTypeCollider, empty.get(), "without vertices"},
        {"a subset without buffers", Object::kTypeShape | Object::kTypeCollider, bare.get(), nullptr},
        {"only triangles of no area", Object::kTypeShape | Object::kTypeCollider, flat.get(), "2 null area"},
        {"two indices: no whole triangle", Object::kTypeShape | Object::kTypeCollider, pair.get(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        log.Lines().clear();
        // Unlike AddCollider, the loop keeps the reference from Make. The count is therefore 2,
        // the test's and the scene's, and a geometry built by mistake would raise it to 3.
        Object* object = SceneTest::SceneWorld::Make(c.iType);
        if (c.pMesh) w.GiveMesh(object, c.pMesh, {});
        w.pScene->AddObject(object, true);
        EXPECT_EQ(object->GetRefCount(), 2u) << "the test's and the scene's only";
        // The ids live in the collider block, so an object made without one cannot be asked for
        // them.
        if (c.iType & Object::kTypeCollider) {
            EXPECT_TRUE(w.IDs(object).empty());
        }
        EXPECT_EQ(w.pDynamics->GetObjectStaticGeoms().GetCount(), 0u);
        if (c.sWarning) {
            EXPECT_EQ(log.Count(c.sWarning), 1) << log.All();
        }
        // Counts the whole log, so a case that expects no warning also fails on an unrelated one,
        // and a case that expects one fails on a second.
        EXPECT_EQ(Complaints(), c.sWarning ? 1 : 0) << log.All();
        w.pScene->RemoveObject(object, false);
        object->Release();
    }
}

TEST(SceneStaticGeom, IDsAreKeptOnceAndUnknownOnesAreDropped) {
    GeomScene w;
    MeshPtr mesh = WallMesh();
    Object* wall = w.AddCollider(mesh.get(), Vector3());
    ObjectColliderAttributes& collider = w.Collider(wall);
    const u32 id = w.IDs(wall)[0];
    collider.AddSceneStaticGeomID(id);
    // An id for which the manager has no record. The collider takes it all the same, since it
    // stores ids without looking them up, but a second add of the same id is ignored.
    collider.AddSceneStaticGeomID(0xABCD0000u);
    collider.AddSceneStaticGeomID(0xABCD0000u);
    EXPECT_EQ(w.IDs(wall), (std::vector<u32>{id, 0xABCD0000u})) << "each id once, in the order added";
    collider.RemoveSceneStaticGeomID(0x12345u);
    EXPECT_EQ(w.IDs(wall).size(), 2u) << "removing an absent id changes nothing";
    w.pDynamics->UpdateStaticGeom(0x12345u);  // an id without record is ignored

    // The object starts with 2 references, from the scene and from its one real geometry. The walk
    // over the ids releases once for the real id and not for the unknown one, so 1 remains; a
    // release per id would have destroyed the object.
    w.pDynamics->RemoveObjectStaticGeom(wall);
    EXPECT_TRUE(w.IDs(wall).empty()) << "the id without record is dropped too";
    EXPECT_EQ(wall->GetRefCount(), 1u) << "and released nothing";
    EXPECT_EQ(w.pDynamics->GetObjectStaticGeoms().GetCount(), 0u);

    // Ids come from one counter for every scene.
    GeomScene second;
    Object* there = second.AddCollider(mesh.get(), Vector3());
    // The wall lost its geometry above, so this build draws a fresh id after the second scene has
    // taken one. A counter per scene could have given both objects the same number.
    w.pDynamics->CreateObjectStaticGeom(wall);
    EXPECT_NE(second.IDs(there)[0], w.IDs(wall)[0]);
    EXPECT_NE(w.IDs(wall)[0], 0u);
}

TEST(SceneStaticGeom, CheckGeometryDropsTrianglesWithoutArea) {
    AIStackTest::LogLines log;
    MeshPtr mesh = MeshTestSupport::NewMesh();
    // The warning is expected to name the mesh as Props/crate, without the marker at the front.
    mesh->SetName(String("@@ImPOrT@@Props/crate"));
    // Points 0, 1 and 3 lie on the x axis, so a triangle of them has no area although its corners
    // differ. Point 4 is 0.001 from point 0: triangle (0, 4, 2) has an area of 0.0005 and must be
    // kept, which sets a bound on how coarse the area test may be.
    const std::vector<Vector3> points = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(2, 0, 0),
                                         Vector3(0.001f, 0, 0)};
    const struct {
        const char* sCase;
        std::vector<s32> aIn;
        std::vector<s32> aOut;
        int iDropped;
    } cases[] = {
        {"a whole triangle stays", {0, 1, 2}, {0, 1, 2}, 0},
        {"two equal vertices", {0, 1, 2, 1, 1, 2, 2, 1, 0}, {0, 1, 2, 2, 1, 0}, 1},
        {"three in a line", {0, 1, 3, 0, 1, 2}, {0, 1, 2}, 1},
        {"a thin triangle stays", {0, 4, 2, 0, 1, 2}, {0, 4, 2, 0, 1, 2}, 0},
        {"a vertex past the list", {0, 1, 9, 0, 1, 2}, {0, 1, 2}, 1},
        {"trailing indices stay", {1, 1, 2, 0, 1}, {0, 1}, 1},
        {"every triangle dropped", {0, 0, 0, 3, 3, 1}, {}, 2},
    };
    for (const auto& c : cases) {
        log.Lines().clear();
        Array<Vector3, 13> vertices;
        for (const Vector3& p : points) vertices.Add(p);
        Array<s32, 13> indices;
        for (s32 i : c.aIn) indices.Add(i);
        // Edits the index list in place and leaves the vertex list alone, so the surviving indices
        // keep their meaning. Later triangles move up in their order: 0 1 2, 1 1 2, 2 1 0 becomes
        // 0 1 2, 2 1 0.
        CheckGeometry(mesh.get(), vertices, indices);
        EXPECT_EQ(std::vector<s32>(indices.GetData(), indices.GetData() + indices.GetCount()), c.aOut) << c.sCase;
        EXPECT_EQ(vertices.GetCount(), points.size()) << c.sCase << ": vertices stay";
        const std::string message = std::to_string(c.iDropped) +
                                    " null area polygon(s) detected in collision mesh 'Props/crate' : ignored.";
        EXPECT_EQ(log.Count(message), c.iDropped ? 1 : 0) << c.sCase << "\n" << log.All();
        // One line per call, however many triangles were dropped, and none when the list was left
        // as it was.
        EXPECT_EQ(log.Lines().size(), c.iDropped ? 1u : 0u) << c.sCase;
    }

    // Built from an unchecked subset, the degenerate triangle is dropped and the others collide; the two indices
    // after the last whole triangle are not handed over (the library aborts on a list of another length).
    GeomScene w;
    MeshPtr unchecked = MeshTestSupport::NewMesh();
    MeshTestSupport::AddSubset(*unchecked, WallCorners(), {0, 1, 2, 0, 0, 1, 0, 2, 3, 1, 2});
    log.Lines().clear();
    Object* object = w.AddCollider(unchecked.get(), Vector3());
    // Of the 11 indices, 9 form three triangles. The middle one, (0, 0, 1), is dropped and the
    // tail 1, 2 is cut off, which leaves 6.
    EXPECT_EQ(w.GeomOf(object).aIndices.GetCount(), 6u);
    EXPECT_EQ(log.Count("1 null area polygon(s) detected in collision mesh '' : ignored."), 1) << log.All();
}

TEST(SceneStaticGeom, ASubsetTheMeshCheckedIsBuiltUnchecked) {
    AIStackTest::LogLines log;
    GeomScene w;
    MeshPtr mesh = MeshTestSupport::NewMesh();
    GFXMeshSubset* subset = MeshTestSupport::AddSubset(*mesh, WallCorners(), {0, 1, 2, 0, 2, 3, 0, 2, 3});
    // False means the check found no triangle without area. It also leaves the flag on the subset,
    // and the builder reads that flag to skip its own check.
    ASSERT_FALSE(subset->CheckNullAreaPolygons());
    ASSERT_TRUE(subset->GetFlags() & GFXMeshSubset::kFlagHasNoNullAreaPolygon);
    // Flattened after the check: the flag still says it was checked.
    BufferTestSupport::SetFloats(*subset->GetVB(), 3, GFXVertexBuffer::kComponentPosition, {0, 1, 1});
    Object* object = w.AddCollider(mesh.get(), Vector3());
    // Corner 3 now coincides with corner 2, so both (0, 2, 3) triangles have no area. A new check
    // would have left 3 indices; all 9 arriving shows that the flag is believed, and that writing
    // vertices after the check does not clear it.
    EXPECT_EQ(w.GeomOf(object).aIndices.GetCount(), 9u);
    EXPECT_EQ(log.Count("null area"), 0);
}

float Flat(float, float) { return 0.0f; }
float Level(float, float) { return 1.5f; }
// A plane, so the height between samples is the same whichever diagonal splits a cell. The x and z
// factors differ, so exchanged axes change the result. The arguments are measured from the chunk's
// centre, where the height is 3.
float Slope(float x, float z) { return 0.25f * x + 0.125f * z + 3.0f; }

TEST(SceneStaticGeom, TerrainChunksBecomeGridsAtTheirNodes) {
    AIStackTest::LogLines log;
    const struct {
        const char* sCase;
        float fWidth;
        u8 iSamples;
        float fLow, fHigh;  // x and z of the first and last vertex
    } cases[] = {
        {"256 wide, 17 × 17: spacing 16", 256, 17, -128, 128},
        {"240 wide, 16 × 16: odd N − 1 centred too", 240, 16, -120, 120},
        {"narrower than N − 1: spacing 0.625", 10, 17, -5, 5},
        {"2 × 2", 32, 2, -16, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        GeomScene w;
        w.MakeTerrain();
        // Away from the origin and raised by 5, so the test can tell vertices stored around the
        // chunk's centre from vertices stored in world space. The geom's position must carry the
        // whole offset.
        const Vector3 node(100, 5, -40);
        w.AddChunk(c.fWidth, c.iSamples, node, Slope);
        w.pScene->Reinit();
        // Terrain records are keyed by chunk index, and this scene has just chunk 0.
        const Geom* geom = w.pDynamics->GetTerrainStaticGeom(0);
        ASSERT_NE(geom, nullptr);
        const u32 n = c.iSamples;
        EXPECT_EQ(geom->pObject, nullptr);
        EXPECT_EQ(geom->iPartIndex, 0u);
        EXPECT_EQ(geom->aVertices.GetCount(), n * n);
        // Each of the (N − 1)² cells has two triangles: 17 samples a side give 256 cells, 512
        // triangles and 1536 indices.
        EXPECT_EQ(geom->aIndices.GetCount(), 6 * (n - 1) * (n - 1)) << "2 (N − 1)² triangles";
        EXPECT_EQ(geom->aVertices[0].x, c.fLow);
        EXPECT_EQ(geom->aVertices[0].z, c.fLow);
        EXPECT_EQ(geom->aVertices[n * n - 1].x, c.fHigh);
        EXPECT_EQ(geom->aVertices[n * n - 1].z, c.fHigh);
        // Vertex a·N + b stands on sample (a, b): z index a, x index b.
        const TerrainGeometryMap& map = w.pScene->pTerrain->GetChunkAt(0).oGeometryMap;
        // The slope tells the two axes apart. In the 256 wide case, sample (0, 1) is at x −112, z
        // −128 with height −41, while sample (1, 0) is at x −128, z −112 with height −43.
        EXPECT_EQ(geom->aVertices[1].y, map.GetHeight(0, 1));
        EXPECT_EQ(geom->aVertices[n].y, map.GetHeight(1, 0));
        EXPECT_EQ(PositionOf(geom->pGeom), node);
        dQuaternion q;
        dGeomGetQuaternion(geom->pGeom, q);
        EXPECT_EQ(q[0], 1.0) << "chunk geometry is never turned";
        // The first cell's two triangles, both facing up.
        const s32* t = geom->aIndices.GetData();
        // For N = 17 these are (0, 18, 1) and (18, 0, 17), which share the diagonal from vertex 0
        // to vertex 18. In the first, the edges run along (+x, +z) and (+x), and their cross
        // product has a positive y; the reverse winding would face down.
        EXPECT_EQ(std::vector<s32>(t, t + 6), (std::vector<s32>{0, s32(n) + 1, 1, s32(n) + 1, 0, s32(n)}));
    }
    EXPECT_EQ(Complaints(), 0) << log.All();
}

// Chunks whose width is no whole multiple of their cells, and an odd cell count: a vertical ray meets the collision
// grid at the height the terrain gives, up to the chunk's borders.
TEST(SceneStaticGeom, TerrainChunksOfAnyWidthCollideWhereTheyAreDrawn) {
    // The spacings are 0.5, 2.5, 0.21875, 10 and 11.
    const struct {
        float width;
        u8 samples;
    } cases[] = {{16, 33}, {20, 9}, {7, 33}, {30, 4}, {33, 4}};
    for (const auto& c : cases) {
        GeomScene w;
        w.MakeTerrain();
        const Vector3 centre(-100, 0, 50);
        w.AddChunk(c.width, c.samples, centre, Slope);
        // The tests that ask the terrain for heights compute its box and build its chunk tree
        // first, in this order; those that look just at the collision records do without both.
        w.pScene->pTerrain->ComputeBoundingBox();
        w.pScene->pTerrain->oChunkTree.Build(w.pScene->pTerrain);
        w.pScene->Reinit();
        // Stays 0.05 inside the border, because a vertical ray exactly on the outer edge could
        // count as a hit or as a miss.
        const float reach = c.width / 2 - 0.05f;
        for (const Vector3 offset : {Vector3(), Vector3(reach, 0, reach), Vector3(-reach, 0, -reach),
                                     Vector3(reach, 0, -reach), Vector3(-reach, 0, reach * 0.3f)}) {
            const Vector3 at = centre + offset;
            u32 chunk = 9;
            Vector3 point, normal;
            float distance = 0;
            u8 surface = 0;
            // The ray runs from 50 above to 50 below the node's height of 0. That covers the slope
            // everywhere: on the widest chunk, 33, the heights run from −3.1875 to 9.1875.
            ASSERT_TRUE(w.pDynamics->LaunchRayOnTerrainStaticGeom(
                Ray3(at + Vector3(0, 50, 0), at - Vector3(0, 50, 0)), chunk, point, normal, distance, surface))
                << c.width << " wide, " << int(c.samples) << " samples, at " << offset.x << ", " << offset.z;
            float ground = 0;
            ASSERT_TRUE(w.pScene->pTerrain->GetHeight(at.x, at.z, ground));
            EXPECT_NEAR(point.y, ground, 1e-3f)
                << c.width << " wide, " << int(c.samples) << " samples, at " << offset.x << ", " << offset.z;
        }
    }
}

TEST(SceneStaticGeom, TerrainGeometryNeedsTheCollisionFlagAndLivesFromReinitToClear) {
    AIStackTest::LogLines log;
    GeomScene w;
    Terrain& terrain = w.MakeTerrain(0);
    // Three chunks in a row along x, touching at their borders, with nodes at 0, 32 and 64.
    for (int i = 0; i < 3; ++i) w.AddChunk(32, 5, Vector3(32.0f * i, 0, 0), Flat);
    w.pScene->Reinit();
    EXPECT_EQ(w.pDynamics->GetTerrainStaticGeoms().GetCount(), 0u) << "without flag 0x20 nothing";
    u32 chunk = 7;
    Vector3 point, normal;
    float distance = 0;
    u8 surface = 9;
    EXPECT_FALSE(w.pDynamics->LaunchRayOnTerrainStaticGeom(Ray3(Vector3(0, 10, 0), Vector3(0, -10, 0)), chunk, point,
                                                           normal, distance, surface));
    EXPECT_EQ(chunk, 7u);
    EXPECT_EQ(distance, 0.0f) << "without geometry nothing is written";

    terrain.iFlags = Terrain::kFlagCollisions;
    terrain.GetChunkAt(1).oGeometryMap.SetSize(1);  // fewer than 2 samples a side: skipped
    // Changing the flags or a map does nothing to the collision records until the next Reinit.
    w.pScene->Reinit();
    const SceneDynamicsManager::StaticGeomTable& table = w.pDynamics->GetTerrainStaticGeoms();
    ASSERT_EQ(table.GetCount(), 2u);
    // The skipped chunk leaves a gap: the keys stay the terrain's own indices, 0 and 2, and are
    // not renumbered. A ray hit can therefore report its key as the chunk.
    EXPECT_EQ(table.GetKeyAt(0), 0u);
    EXPECT_EQ(table.GetKeyAt(1), 2u);
    w.pDynamics->CreateTerrainStaticGeom(3);  // past the chunks: nothing
    w.pDynamics->CreateTerrainStaticGeom(0);  // rebuilt in place
    EXPECT_EQ(table.GetCount(), 2u);
    w.pDynamics->RemoveTerrainStaticGeom(1);  // a chunk without geometry: nothing
    EXPECT_EQ(table.GetCount(), 2u);
    // Emptying the manager leaves the terrain itself alone, so the rebuild finds the same two
    // usable chunks again. Clearing the scene, by contrast, is the end of them.
    w.pDynamics->Clear();
    EXPECT_EQ(table.GetCount(), 0u);
    w.pDynamics->ODERebuildSceneStaticGeom();
    EXPECT_EQ(table.GetCount(), 2u);
    w.pScene->Clear();
    EXPECT_EQ(table.GetCount(), 0u) << "the scene's clear removes it";
    EXPECT_EQ(Complaints(), 0) << log.All();
}

// Returns the world corners of an object's first subset, as the shape is drawn.
std::vector<Vector3> DrawnCorners(const Object* object, const std::vector<Vector3>& corners) {
    // Gives the tests a second route to the world corners, through the object's transform alone,
    // to hold against what ODE reports. Each corner is a copy, because LocalToGlobal writes its
    // result into its argument.
    std::vector<Vector3> drawn;
    for (Vector3 corner : corners) {
        object->oTransform.LocalToGlobal(corner, true, true, true, true);
        drawn.push_back(corner);
    }
    return drawn;
}

TEST(SceneStaticGeom, ASphereComesToRestOnTheSurfacesAsDrawn) {
    // A long floor strip, 1 × 16 in its own plane z = 0, turned to lie flat along the world's z axis and raised:
    // where it is drawn is where the sphere lands, and nowhere else.
    const std::vector<Vector3> strip = {Vector3(-8, -0.5f, 0), Vector3(8, -0.5f, 0), Vector3(8, 0.5f, 0),
                                        Vector3(-8, 0.5f, 0)};
    GeomScene w;
    MeshPtr mesh = MeshTestSupport::NewMesh();
    MeshTestSupport::AddSubset(*mesh, strip, kQuadIndices);
    const Quaternion turn = Turn(Vector3(1, 0, 0), 90) * Turn(Vector3(0, 1, 0), 90);
    Object* floor = w.AddCollider(mesh.get(), Vector3(3, 1, -2), turn);
    const std::vector<Vector3> drawn = DrawnCorners(floor, strip);
    // Starts from the first corner, not from an empty box at the origin, which would stretch the
    // box to include (0, 0, 0).
    Box box(drawn[0], drawn[0]);
    for (const Vector3& corner : drawn) box.Merge(Box(corner, corner));
    // These three assertions establish the setup before the simulation starts, so a change in how
    // rotations combine fails here and not later as a sphere that missed the floor.
    ASSERT_NEAR(box.max.y - box.min.y, 0.0f, 1e-4f) << "the turn lays the strip flat";
    ASSERT_GT((drawn[1] - drawn[0]).Cross(drawn[2] - drawn[0]).y, 0.0f) << "facing up";
    ASSERT_NEAR(box.max.z - box.min.z, 16.0f, 1e-4f) << "along z";
    // Near the far end of the strip, which the unturned strip does not reach.
    const Vector3 drop(3, 4, box.max.z - 0.6f);
    // The turned strip runs from z = −10 to 6 around the object's z of −2, so the sphere starts at
    // z = 5.4, above the middle of the strip's width and 2.5 above its resting height of 1.5.
    Dyn* ball = w.AddSphere(drop);

    // A terrain chunk beside it, 32 wide, 9 × 9 samples, level at 1.5 above its node.
    w.MakeTerrain();
    // Covers 24 to 56 in x and z, clear of the strip, so each sphere has just one surface below
    // it.
    w.AddChunk(32, 9, Vector3(40, 0, 40), Level);
    w.pScene->pTerrain->ComputeBoundingBox();
    w.pScene->pTerrain->oChunkTree.Build(w.pScene->pTerrain);
    w.pScene->Reinit();
    Dyn* stone = w.AddSphere(Vector3(43, 6, 35));

    // 4 simulated seconds in steps of 1/60, enough for both spheres to fall and settle.
    for (int frame = 0; frame < 240; ++frame) w.pScene->RunOneFrame(1.0f / 60.0f);
    const Vector3 ballAt = ball->pOwner->oTransform.translation;
    EXPECT_NEAR(ballAt.y, box.max.y + 0.5f, 0.02f) << "on the strip, where it is drawn";
    EXPECT_NEAR(ballAt.z, drop.z, 0.05f);
    // The height alone could be caught in passing; a speed near zero shows that the sphere has
    // come to rest.
    EXPECT_LT(ball->vLinearVelocity.GetLength(), 0.05f);
    const Vector3 stoneAt = stone->pOwner->oTransform.translation;
    float ground = 0.0f;
    ASSERT_TRUE(w.pScene->pTerrain->GetHeight(stoneAt.x, stoneAt.z, ground));
    EXPECT_NEAR(stoneAt.y, ground + 0.5f, 0.02f) << "on the terrain, at the height it is drawn";
    // Holds the result against a fixed number as well, 1.5 for the level ground plus the radius of
    // 0.5, in case GetHeight and the collision grid were wrong in the same way.
    EXPECT_NEAR(stoneAt.y, 2.0f, 0.02f);
}

// Rays, one table: walls facing −x placed along +x, each with its surface ids, then one query.
enum Query { kNearest, kWithSurface, kTerrain, kFast };
// The fields follow the order of the braces in the case table, and those left out keep their
// defaults: {5, {9, 4}, true} is a wall at x = 5 with surfaces 9 and 4 and a strip subset in
// front.
struct Wall {
    float x;
    std::vector<u8> aSurfaces;   // materials of the subsets, from the first
    bool bStripFirst = false;    // a strip subset before the wall's triangles, whose index becomes 1
    float fTurn = 0.0f;          // degrees about y
};

TEST(SceneStaticGeom, RaysFindTheNearestPointOfTheGround) {
    // A value no query here can produce, so an output still equal to it was not written.
    const Vector3 none(-7, -7, -7);
    // A missed ray has two outcomes for the distance: a query refused before casting leaves the 42
    // it was given, while a ray that was cast and met nothing sets FLT_MAX. A segment that ends at
    // 4.99 before a wall at 5 is of the second kind, a segment 0.000005 long of the first.
    const struct {
        const char* sCase;
        std::vector<Wall> aWalls;
        Query eQuery;
        Ray3 oRay;
        u8 iSurface;      // asked for by kWithSurface
        int iHit;         // the wall (or chunk) hit, -1 none
        float fDistance;  // -1: the distance output keeps 42; FLT_MAX: set but nothing hit
        u8 iSurfaceOut;
    } cases[] = {
        {"equal points", {{5, {0}}}, kNearest, Ray3(Vector3(1, 0, 0), Vector3(1, 0, 0)), 0, -1, -1, 0},
        {"the nearer of two", {{10, {4}}, {5, {2}}}, kNearest, Ray3(Vector3(0, 0.5f, 0.25f), Vector3(20, 0.5f, 0.25f)),
         0, 1, 5, 2},
        {"a segment ending before the wall", {{5, {0}}}, kNearest, Ray3(Vector3(), Vector3(4.99f, 0, 0)), 0, -1,
         FLT_MAX, 0},
        {"equal distances: the smaller key", {{5, {6}}, {5, {7}}}, kNearest, Ray3(Vector3(), Vector3(9, 0, 0)), 0, 0,
         5, 6},
        {"surface 3 behind a wall of 0", {{5, {0}}, {8, {3}}}, kWithSurface, Ray3(Vector3(), Vector3(20, 0, 0)), 3, 1,
         8, 0},
        {"a surface no wall has", {{5, {0}}, {8, {3}}}, kWithSurface, Ray3(Vector3(), Vector3(20, 0, 0)), 4, -1,
         FLT_MAX, 0},
        {"fewer materials than the subset's index", {{5, {9}, true}}, kNearest, Ray3(Vector3(), Vector3(20, 0, 0)), 0,
         0, 5, 0},
        {"as many materials as needed", {{5, {9, 4}, true}}, kNearest, Ray3(Vector3(), Vector3(20, 0, 0)), 0, 0, 5, 4},
        {"without a material, skipped by surface", {{5, {}}, {8, {0}}}, kWithSurface,
         Ray3(Vector3(), Vector3(20, 0, 0)), 0, 1, 8, 0},
        {"0.000005 long: no direction", {{5, {0}}}, kNearest, Ray3(Vector3(4.999998f, 0, 0), Vector3(5.000003f, 0, 0)),
         0, -1, -1, 0},
        {"not a number", {{5, {0}}}, kNearest, Ray3(Vector3(NAN, 0, 0), Vector3(20, 0, 0)), 0, -1, -1, 0},
        {"Fast: the first wall in table order", {{10, {0}, false, 30}, {5, {0}}}, kFast,
         Ray3(Vector3(), Vector3(20, 0, 0)), 0, 0, -1, 0},
        {"Fast: a miss", {{5, {0}}}, kFast, Ray3(Vector3(0, 5, 0), Vector3(20, 5, 0)), 0, -1, -1, 0},
        {"Fast: a zero direction", {{5, {0}}}, kFast, Ray3(Vector3(), Vector3()), 0, -1, -1, 0},
        {"terrain without collisions", {{5, {0}}}, kTerrain, Ray3(Vector3(0, 9, 0), Vector3(0, -9, 0)), 0, -1, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        // A fresh scene per case, so the table holds just this case's walls, in the order they
        // were added. The tie between equal distances and the Fast query's choice both depend on
        // that order.
        GeomScene w;
        std::vector<MeshPtr> meshes;
        std::vector<Object*> walls;
        for (const Wall& wall : c.aWalls) {
            meshes.push_back(MeshTestSupport::NewMesh());
            // The strip takes index 0 and gets no geometry, which pushes the wall's triangles to
            // subset 1. With materials {9} subset 1 has none and the hit reports surface 0; with
            // {9, 4} it reports 4.
            if (wall.bStripFirst)
                MeshTestSupport::AddSubset(*meshes.back(), WallCorners(), {})
                    ->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeTriangleStrip);
            MeshTestSupport::AddSubset(*meshes.back(), WallCorners(), kQuadIndices);
            walls.push_back(w.AddCollider(meshes.back().get(), Vector3(wall.x, 0, 0), Turn(Vector3(0, 1, 0), wall.fTurn),
                                          wall.aSurfaces));
        }
        if (c.eQuery == kTerrain) {
            // Flags of 0 leave out collisions, so Reinit builds no grid. The ray does cross the
            // chunk, and the miss comes from the absent geometry alone.
            w.MakeTerrain(0);
            w.AddChunk(32, 3, Vector3(), Flat);
            w.pScene->Reinit();
        }
        Object* object = nullptr;
        u32 chunk = 99;
        Vector3 point = none, normal = none;
        float distance = 42.0f;
        u8 surface = 77;
        bool hit = false;
        switch (c.eQuery) {
            case kNearest:
                hit = w.pDynamics->LaunchRayOnObjectStaticGeom(c.oRay, object, point, normal, distance, surface);
                break;
            case kWithSurface:
                hit = w.pDynamics->LaunchRayOnObjectStaticGeomWithSurfaceID(c.oRay, object, point, normal, distance,
                                                                            c.iSurface);
                break;
            case kTerrain:
                hit = w.pDynamics->LaunchRayOnTerrainStaticGeom(c.oRay, chunk, point, normal, distance, surface);
                break;
            case kFast: {
                // The Fast query takes a direction and a length in place of two end points. The
                // test on the length avoids dividing by zero and passes the zero vector on, which
                // the query has to refuse itself.
                const Vector3 d = c.oRay.end - c.oRay.start;
                const float length = d.GetLength();
                hit = w.pDynamics->LaunchRayOnObjectStaticGeomFast(c.oRay.start, length > 0 ? d / length : d, length,
                                                                   normal);
                break;
            }
        }
        EXPECT_EQ(hit, c.iHit >= 0);
        EXPECT_TRUE(IsParked(w.pDynamics->GetODERay())) << "the ray is parked after the query";
        if (c.eQuery != kFast) {
            EXPECT_EQ(distance, c.fDistance < 0 ? 42.0f : c.fDistance);
        }
        if (c.iHit < 0) {
            EXPECT_EQ(object, nullptr);
            EXPECT_EQ(point, none);
            EXPECT_EQ(normal, none) << "nothing written on a miss";
            // The surface query has no surface output and Fast returns just a normal, so the
            // preset 77 says something only for these two.
            if (c.eQuery == kNearest || c.eQuery == kTerrain) {
                EXPECT_EQ(surface, 77);
            }
            continue;
        }
        // The normal of the wall hit, as it is drawn, facing back along the ray.
        const std::vector<Vector3> drawn = DrawnCorners(walls[c.iHit], WallCorners());
        const Vector3 face = (drawn[1] - drawn[0]).Cross(drawn[2] - drawn[0]).GetNormalized();
        // The sign is left to the next check, which wants the normal to point against the ray. For
        // Fast, which reports no object, this also tells the walls apart: the one at 10 is turned
        // by 30°, so the normal of the nearer wall at 5 would give about 0.87 and fail.
        EXPECT_NEAR(std::fabs(normal.Dot(face)), 1.0f, 1e-5f);
        EXPECT_LT(normal.Dot(c.oRay.end - c.oRay.start), 0.0f);
        if (c.eQuery == kFast) continue;
        EXPECT_EQ(object, walls[c.iHit]);
        // The rays that hit start at x = 0 and run along +x, so the distance is also the x of the
        // point hit.
        EXPECT_NEAR(point.x, c.fDistance, 1e-5f);
        EXPECT_NEAR(point.y, c.oRay.start.y, 1e-5f);
        if (c.eQuery == kNearest) {
            EXPECT_EQ(surface, c.iSurfaceOut);
        }
    }

    // The Fast query takes its direction as given: one without length, or values that are not numbers, touch
    // nothing and write nothing.
    GeomScene w;
    MeshPtr mesh = WallMesh();
    w.AddCollider(mesh.get(), Vector3(5, 0, 0));
    // The wall stands at 5, within the length of 10, so with the zero, tiny or endless values the
    // miss comes from refusing the input and not from a ray that fell short.
    const struct {
        const char* sCase;
        Vector3 vOrigin, vDirection;
        float fLength;
    } fast[] = {
        {"a zero direction", Vector3(), Vector3(), 10},
        {"a direction of 1e-6", Vector3(), Vector3(1e-6f, 0, 0), 10},
        {"an origin not a number", Vector3(NAN, 0, 0), Vector3(1, 0, 0), 10},
        {"an endless length", Vector3(), Vector3(1, 0, 0), INFINITY},
        {"a negative length", Vector3(), Vector3(1, 0, 0), -10},
    };
    for (const auto& c : fast) {
        Vector3 normal = none;
        EXPECT_FALSE(w.pDynamics->LaunchRayOnObjectStaticGeomFast(c.vOrigin, c.vDirection, c.fLength, normal))
            << c.sCase;
        // The ray is shared by the queries, so a refused one must leave it parked, as a completed
        // one does.
        EXPECT_EQ(normal, none) << c.sCase;
        EXPECT_TRUE(IsParked(w.pDynamics->GetODERay())) << c.sCase;
    }
    Vector3 normal;
    EXPECT_TRUE(w.pDynamics->LaunchRayOnObjectStaticGeomFast(Vector3(), Vector3(3, 0, 0), 10, normal))
        << "a direction of any length is the library's to normalise";
}

TEST(SceneStaticGeom, RaysMeetTurnedCollidersAndTerrainWhereTheyAreDrawn) {
    GeomScene w;
    // A wall turned 40° about z and 25° about y: a vertical ray meets it on its drawn plane.
    MeshPtr mesh = WallMesh();
    const Quaternion turn = Turn(Vector3(0, 0, 1), 40) * Turn(Vector3(0, 1, 0), 25);
    Object* wall = w.AddCollider(mesh.get(), Vector3(2, 1, 0), turn);
    const std::vector<Vector3> drawn = DrawnCorners(wall, WallCorners());
    const Vector3 normal = (drawn[1] - drawn[0]).Cross(drawn[2] - drawn[0]).GetNormalized();
    // Slightly off the wall's centre at (2, 1, 0), so the vertical line still passes through the
    // tilted wall.
    const Vector3 start(2.2f, 10, 0.1f);
    Object* object = nullptr;
    Vector3 point, hitNormal;
    float distance = 0;
    u8 surface = 0;
    ASSERT_TRUE(w.pDynamics->LaunchRayOnObjectStaticGeom(Ray3(start, Vector3(2.2f, -10, 0.1f)), object, point,
                                                         hitNormal, distance, surface));
    // The dot product of the unit normal with the way from a corner to the hit is the hit's
    // distance from the drawn plane.
    EXPECT_NEAR(normal.Dot(point - drawn[0]), 0.0f, 1e-4f) << "the hit lies on the drawn plane";
    // The ray starts at y = 10 and goes straight down, so the distance is the height it has lost.
    EXPECT_NEAR(distance, 10.0f - point.y, 1e-4f);
    EXPECT_NEAR(std::fabs(hitNormal.Dot(normal)), 1.0f, 1e-4f);

    // A sloped chunk: a vertical ray meets it at the height the terrain gives there.
    w.MakeTerrain();
    w.AddChunk(64, 9, Vector3(-100, 0, 50), Slope);
    w.pScene->pTerrain->ComputeBoundingBox();
    w.pScene->pTerrain->oChunkTree.Build(w.pScene->pTerrain);
    w.pScene->Reinit();
    u32 chunk = 9;
    // The first point is the chunk's centre. The second lies between samples, at offset (9.5,
    // 11.25) with height 6.78125, and the third at offset (−29, −30) with height −8, near the
    // corner of a chunk that reaches 32 to each side.
    for (const Vector3 at : {Vector3(-100, 0, 50), Vector3(-90.5f, 0, 61.25f), Vector3(-129, 0, 20)}) {
        ASSERT_TRUE(w.pDynamics->LaunchRayOnTerrainStaticGeom(Ray3(at + Vector3(0, 50, 0), at - Vector3(0, 50, 0)),
                                                              chunk, point, hitNormal, distance, surface));
        float ground = 0;
        ASSERT_TRUE(w.pScene->pTerrain->GetHeight(at.x, at.z, ground));
        EXPECT_NEAR(point.y, ground, 1e-3f) << at.x << ", " << at.z;
        EXPECT_EQ(chunk, 0u);
        EXPECT_EQ(surface, 0);
    }
}

}  // namespace StaticGeomTest
