/*
 * Checks how the game merges the shapes of a runtime group into one new shape object. Helpers
 * build small meshes, show them on shapes, place these and register them as a group;
 * CombineRuntimeObjectGroup is then called, and the tests read the merged buffers back vertex by
 * vertex. The positive tests follow positions, normals, colours and winding from each member into
 * the merged mesh, and the way members are shared out among subsets. The last test breaks one
 * condition at a time and expects a null result without side effects. The kernel needs a resource
 * factory during all this, which the fixture installs.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "GameObjectsTestSupport.h"
#include "GameTestSupport.h"
#include "GameWorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace CombineTest {

using GameObjectsTest::ObjectFactories;
using GameTest::LogRecorder;
using GameWorldTest::World;

const float kDegrees = 3.14159265f / 180.0f;
const u32 kGroupID = 0x80000100u;

// Puts a resource factory into the kernel while it lives.
struct InstalledResources {
    // Remembers the factory that was there before, so the destructor can put it back and tests
    // running later in the same process find the kernel unchanged.
    explicit InstalledResources(ResourceFactory* factory) : pPrevious(Kernel::GetInstance()->pResourceFactory) {
        Kernel::GetInstance()->pResourceFactory = factory;
    }
    ~InstalledResources() { Kernel::GetInstance()->pResourceFactory = pPrevious; }
    ResourceFactory* pPrevious;
};

// The game world with a resource factory for the merged meshes, and the tests' materials. The factory outlives the
// game, whose runtime objects hold the meshes it registered.
struct MergeWorld {
    MergeWorld() {
        GFXMaterial::Create(pMaterial);
        GFXMaterial::Create(pOtherMaterial);
    }
    ~MergeWorld() {
        // Gives up only the fixture's own references; this body runs before oWorld and the shapes
        // in it are destroyed.
        pMaterial->Release();
        pOtherMaterial->Release();
    }

    // The order of these members matters. They are destroyed from the bottom up: first the world
    // with its objects, then the kernel gets its previous factory back, and last the factory
    // itself goes. With oResources below oWorld, meshes would outlive the factory they are
    // registered with.
    ResourceFactory oResources;
    InstalledResources oInstalled{&oResources};
    World oWorld;
    ObjectFactories oObjects;
    GFXMaterial* pMaterial = nullptr;
    GFXMaterial* pOtherMaterial = nullptr;
};

// A mesh of one box of that size about that centre, from the engine's generator; one reference for the caller.
GFXMesh* BoxMesh(const Vector3& size, const Vector3& centre) {
    GFXMesh* mesh = nullptr;
    GFXMesh::Create(mesh);
    // One box comes to 24 vertices and 36 indices, the numbers on which the counts in the first
    // test rest.
    GFXMeshGenerator::GetInstance()->GenerateBox(mesh->CreateSubset(), size, centre);
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// A mesh of one subset of `count` vertices without indices, every vertex at a distinct place.
GFXMesh* LooseVerticesMesh(u32 count) {
    GFXMesh* mesh = nullptr;
    GFXMesh::Create(mesh);
    GFXVertexBuffer* vertices = nullptr;
    GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kUsageStatic, count, vertices);
    vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    for (u32 v = 0; v < count; ++v) {
        // The x coordinate is the vertex number, so a merged vertex can be traced to its source by
        // position alone: vertex 4 stands at (4, 1, 1).
        const Vector3 position(float(v), float(v % 3), 1.0f);
        const Vector3 normal(0.0f, 0.0f, 1.0f);
        std::memcpy(vertices->GetLockPointer() + size_t(v) * vertices->GetStride(), &position, sizeof(position));
        // The normal follows directly on the 12 bytes of the position, hence the fixed offset.
        std::memcpy(vertices->GetLockPointer() + size_t(v) * vertices->GetStride() + 12, &normal, sizeof(normal));
    }
    vertices->Unlock();
    mesh->CreateSubset()->SetVB(vertices);
    // The subset holds its own reference by now, so the local one can go.
    vertices->Release();
    mesh->ComputeBoundingVolumes();
    return mesh;
}

// A plain shape showing the mesh (which it takes a reference on) with the material in slot 0.
Object* ShapeShowing(GFXMesh* mesh, GFXMaterial* material) {
    Object* shape = ObjectFactories::Shape();
    auto* block = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
    block->CreateMeshInstance(mesh);
    // A null material leaves slot 0 as the new instance has it, for tests in which the material
    // plays no part.
    if (material) block->GetMeshInstance()->SetMaterial(0, material);
    // Uses up the caller's reference, so a mesh can be created right in the call. Afterwards it
    // lives through the shape's instance alone.
    mesh->Release();
    return shape;
}

// The angle is in degrees and is converted here. A negative factor in scale mirrors the object,
// which is how the tests get members whose winding has to be reversed.
void Place(Object* object, const Vector3& translation, const Vector3& axis, float degrees, const Vector3& scale) {
    Quaternion rotation;
    rotation.SetAxisAngle(axis, degrees * kDegrees);
    object->oTransform.SetTranslation(translation, kParentSpace);
    object->oTransform.SetRotation(rotation, kParentSpace);
    object->oTransform.scale = scale;
}

// Makes a group of the members and registers it with them as runtime objects; returns the group.
Object* RuntimeGroup(Game& game, std::vector<Object*> members) {
    Object* group = ObjectFactories::Group(members);
    // EXPECT and not ASSERT, since GoogleTest's fatal checks return without a value and so cannot
    // be used in a function that returns one.
    EXPECT_TRUE(game.AddRuntimeObjectRecursive(kGroupID, group));
    // The game holds the group from here on. The pointer handed back is borrowed and stays valid
    // only while the group is registered.
    group->Release();
    return group;
}

// The object must have shape attributes, as the result of GetAttributes is used without a check.
// The instance itself may be absent.
GFXMeshInstance* InstanceOf(const Object* object) {
    return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->GetMeshInstance();
}

// Reads component `component` (three floats, or two for texture coordinates) of a vertex.
Vector3 Read(const GFXVertexBuffer* buffer, u32 vertex, u32 component) {
    Vector3 value;
    const u8* at =
        buffer->GetVertexData() + size_t(vertex) * buffer->GetStride() + buffer->GetComponentOffset(component);
    // Texture coordinates fill only 8 of the 12 bytes, so z is set to 0 below; without that,
    // comparing two of them would depend on whatever z held before.
    std::memcpy(&value, at, component == GFXVertexBuffer::kComponentTexCoord0 ? 8 : 12);
    if (component == GFXVertexBuffer::kComponentTexCoord0) value.z = 0.0f;
    return value;
}

u32 ReadIndex(const GFXIndexBuffer* buffer, u32 i) {
    // The merged buffer may use either index size, so both are widened to 32 bits and the tests
    // need not know which one was chosen.
    if (buffer->GetIndexSize() == GFXIndexBuffer::kIndexSize16) {
        u16 index;
        std::memcpy(&index, buffer->GetIndexData() + 2 * size_t(i), 2);
        return index;
    }
    u32 index;
    std::memcpy(&index, buffer->GetIndexData() + 4 * size_t(i), 4);
    return index;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Whether a triangle, in the space the matrix gives, turns its front (counter-clockwise side) the way its first
// corner's normal points.
bool FacesAlongNormal(const Matrix44& toWorld, const Vector3 corners[3], const Vector3& normal) {
    const Vector3 a = toWorld.TransformVector34(corners[0]);
    const Vector3 b = toWorld.TransformVector34(corners[1]);
    const Vector3 c = toWorld.TransformVector34(corners[2]);
    return (b - a).Cross(c - a).Dot(toWorld.TransformVector33(normal)) > 0.0f;
}

}  // namespace CombineTest

using namespace CombineTest;

// A plain box and a box turned, mirrored on X and stretched on Y, under a turned and scaled group: the merged
// mesh holds both, vertex by vertex where the members had them in the world, with unit normals and every face
// turned the way the generator turns the box's faces.
TEST(GameCombineRuntimeObjectsTest, TwoShapesMergeIntoOneMeshWhereTheyStood) {
    MergeWorld w;
    Game& game = *w.oWorld.pGame;
    Object* plain = ShapeShowing(BoxMesh(Vector3(1.0f, 2.0f, 3.0f), Vector3(0.5f, 0.0f, 0.0f)), w.pMaterial);
    Object* mirrored = ShapeShowing(BoxMesh(Vector3(2.0f, 1.0f, 1.0f), Vector3()), w.pMaterial);
    Place(plain, Vector3(3.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), 20.0f, Vector3(1.0f, 1.0f, 1.0f));
    // One negative factor mirrors the box, so its triangles would show their backs unless the
    // merge reverses them; the 2 on y also makes transformed normals lose their unit length.
    Place(mirrored, Vector3(-2.0f, 1.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 30.0f, Vector3(-1.0f, 2.0f, 1.0f));
    Object* group = RuntimeGroup(game, {plain, mirrored});
    Place(group, Vector3(0.0f, 0.0f, 5.0f), Vector3(0.0f, 0.0f, 1.0f), 45.0f, Vector3(1.5f, 1.5f, 1.5f));
    // Read before merging, so the ID of the new object can be checked against the counter as it
    // stood and not against the ID passed in.
    const u32 nextID = game.iNextRuntimeObjectID;

    Object* combined = game.CombineRuntimeObjectGroup(group, 0x80005000u);
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->GetID(), nextID) << "the next automatic ID, whatever was asked";
    EXPECT_EQ(game.GetRuntimeObject(nextID), combined);
    EXPECT_EQ(combined->iType, u32(Object::kTypeShape));
    EXPECT_EQ(group->GetGroupAttributes()->GetSubObjectCount(), 2u) << "the group is left as it was";

    const GFXMeshInstance* merged = InstanceOf(combined);
    const GFXMesh* mesh = merged->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetSubsetCount(), 1u) << "one material, one format: one subset";
    EXPECT_EQ(merged->GetMaterialAt(0), w.pMaterial);
    const GFXVertexBuffer* vertices = mesh->GetSubsetAt(0)->GetVB();
    const GFXIndexBuffer* indices = mesh->GetSubsetAt(0)->GetIB();
    // Two boxes of 24 vertices and 36 indices each.
    ASSERT_EQ(vertices->GetVertexCount(), 48u);
    ASSERT_EQ(indices->GetIndexCount(), 72u);

    // The new shape stands where the group stands, so the merged vertices are stored in the
    // group's space and not in the world's. Checking them needs the matrix of the new object.
    EXPECT_EQ(combined->oTransform.translation, group->oTransform.translation);
    EXPECT_EQ(combined->oTransform.scale, group->oTransform.scale);
    const Matrix44& placed = combined->oTransform.globalMatrix;
    u32 first = 0;
    // Members are laid out in the group's order: the plain box has vertices 0 to 23, the mirrored
    // one 24 to 47, and first marks where the current one begins.
    for (const Object* member : {plain, mirrored}) {
        const Matrix44& world = member->oTransform.globalMatrix;
        const GFXMeshSubset* source = InstanceOf(member)->GetMesh()->GetSubsetAt(0);
        for (u32 v = 0; v < 24; ++v) {
            const std::string what = (member == plain ? "plain " : "mirrored ") + std::to_string(v);
            // Both sides are taken to the world, each through its own object's matrix, so the
            // comparison holds for any placement of group and members.
            ExpectNear(placed.TransformVector34(Read(vertices, first + v, GFXVertexBuffer::kComponentPosition)),
                       world.TransformVector34(Read(source->GetVB(), v, GFXVertexBuffer::kComponentPosition)), 1e-4f,
                       what);
            const Vector3 normal = Read(vertices, first + v, GFXVertexBuffer::kComponentNormal);
            EXPECT_NEAR(normal.GetLength(), 1.0f, 1e-5f) << what;
            // Lengths are removed from both sides, because the scales of 1.5 and 2 stretch the
            // transformed normals and only their direction is to be compared.
            ExpectNear(placed.TransformVector33(normal).GetNormalized(),
                       world.TransformVector33(Read(source->GetVB(), v, GFXVertexBuffer::kComponentNormal))
                           .GetNormalized(),
                       1e-4f, what);
            EXPECT_EQ(Read(vertices, first + v, GFXVertexBuffer::kComponentTexCoord0),
                      Read(source->GetVB(), v, GFXVertexBuffer::kComponentTexCoord0))
                << what;
        }
        first += 24;
    }

    // The generator's boxes turn their fronts one way about their normals; every merged face turns the same way.
    const GFXMeshSubset* reference = InstanceOf(plain)->GetMesh()->GetSubsetAt(0);
    Vector3 corners[3];
    // In these calls component 0 supplies the positions and component 1 the normal.
    for (u32 k = 0; k < 3; ++k) corners[k] = Read(reference->GetVB(), ReadIndex(reference->GetIB(), k), 0);
    // The plain box's own mesh, with no transform, sets the standard. Taking the side from the
    // generator and not assuming it keeps the test valid whichever way its boxes are wound.
    const bool front = FacesAlongNormal(Matrix44::Identity(), corners,
                                        Read(reference->GetVB(), ReadIndex(reference->GetIB(), 0), 1));
    // 72 indices make 24 triangles, and the last 12 belong to the mirrored box.
    for (u32 t = 0; t < 24; ++t) {
        for (u32 k = 0; k < 3; ++k) corners[k] = Read(vertices, ReadIndex(indices, 3 * t + k), 0);
        const Vector3 normal = Read(vertices, ReadIndex(indices, 3 * t), GFXVertexBuffer::kComponentNormal);
        EXPECT_EQ(FacesAlongNormal(placed, corners, normal), front) << "triangle " << t;
        // The second member's indices have to be raised by the 24 vertices before it; left as they
        // were, its triangles would point into the first box.
        EXPECT_EQ(ReadIndex(indices, 3 * t) >= 24, t >= 12) << "triangle " << t << " indexes its own member";
    }
}

// Without indices a mirrored member's triangles are reversed vertex by vertex, with their colours.
TEST(GameCombineRuntimeObjectsTest, AMirroredMemberWithoutIndicesIsReversedWithItsColours) {
    MergeWorld w;
    Game& game = *w.oWorld.pGame;
    Object* shape = ShapeShowing(LooseVerticesMesh(6), nullptr);
    GFXVertexBuffer* colours = nullptr;
    GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatC, GFXVertexBuffer::kUsageStatic, 6, colours);
    // The first byte of each four-byte colour carries the vertex number plus 10, so colours can be
    // followed through the reordering separately from the positions.
    for (u32 v = 0; v < 6; ++v) colours->GetVertexData()[4 * v] = u8(10 + v);
    InstanceOf(shape)->SetColorVB(0, colours);
    colours->Release();
    Place(shape, Vector3(), Vector3(0.0f, 1.0f, 0.0f), 0.0f, Vector3(-1.0f, 1.0f, 1.0f));
    Object* group = RuntimeGroup(game, {shape});

    Object* combined = game.CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID);
    ASSERT_NE(combined, nullptr);
    const GFXMeshInstance* merged = InstanceOf(combined);
    const GFXVertexBuffer* vertices = merged->GetMesh()->GetSubsetAt(0)->GetVB();
    // Checked before it is used: the member's colour stream must have been merged along with its
    // vertices.
    ASSERT_NE(merged->GetColorVBAt(0), nullptr);
    const u8* mergedColours = merged->GetColorVBAt(0)->GetVertexData();
    // Each triangle has its first and third vertex swapped. Merged vertex 0 comes from source
    // vertex 2, so it is expected at (-2, 2, 1) with colour 12; vertex 3 comes from 5, at (-5, 2,
    // 1) with colour 15.
    const u32 order[6] = {2, 1, 0, 5, 4, 3};
    for (u32 v = 0; v < 6; ++v) {
        const u32 from = order[v];
        EXPECT_EQ(Read(vertices, v, 0), Vector3(-float(from), float(from % 3), 1.0f)) << v;
        EXPECT_EQ(mergedColours[4 * v], 10 + from) << v;
        EXPECT_EQ(Read(vertices, v, GFXVertexBuffer::kComponentNormal), Vector3(0.0f, 0.0f, 1.0f))
            << v << ": a mirror keeps unit normals as they are";
    }
}

// Lines have no winding: a mirrored member's line list keeps each line's two ends together.
TEST(GameCombineRuntimeObjectsTest, AMirroredLineListKeepsItsLines) {
    MergeWorld w;
    Game& game = *w.oWorld.pGame;
    GFXMesh* lines = LooseVerticesMesh(6);
    // Has to be set before merging. Reversing in threes as for triangles would give 2, 1, 0, 5, 4,
    // 3 and so join 0 with 5, where the source joins 0-1, 2-3 and 4-5.
    lines->GetSubsetAt(0)->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeLineList);
    Object* shape = ShapeShowing(lines, nullptr);
    Place(shape, Vector3(), Vector3(0.0f, 1.0f, 0.0f), 0.0f, Vector3(-1.0f, 1.0f, 1.0f));
    Object* group = RuntimeGroup(game, {shape});

    Object* combined = game.CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID);
    ASSERT_NE(combined, nullptr);
    const GFXMeshSubset* subset = InstanceOf(combined)->GetMesh()->GetSubsetAt(0);
    EXPECT_EQ(subset->GetPrimitiveType(), GFXMeshSubset::kPrimitiveTypeLineList);
    // The vertices come out in their old order, and only x changes its sign through the mirroring.
    for (u32 v = 0; v < 6; ++v)
        EXPECT_EQ(Read(subset->GetVB(), v, 0), Vector3(-float(v), float(v % 3), 1.0f)) << v;
}

// Members go into the first subset of their format, material and streams that has room for them below 65535
// vertices, else into a new one.
TEST(GameCombineRuntimeObjectsTest, SubsetsFollowMaterialsAndTheVertexBound) {
    struct Case {
        const char* pWhat;
        u32 iFirstCount, iSecondCount;
        bool bSameMaterial;
        std::vector<u32> aSubsetVertexCounts;
    };
    // The last two rows stand on either side of the bound: 32767 + 32767 = 65534 still fits into
    // one subset, while one vertex more makes 65535 and sends the second member into a subset of
    // its own, even with the same material.
    const Case cases[] = {
        {"shared material", 6, 9, true, {15}},
        {"two materials", 6, 9, false, {6, 9}},
        {"65534 vertices in all", 32767, 32767, true, {65534}},
        {"65535 vertices in all", 32767, 32768, true, {32767, 32768}},
    };
    for (const Case& c : cases) {
        // A new world for each row keeps groups and meshes of earlier rows out of the count.
        MergeWorld w;
        Game& game = *w.oWorld.pGame;
        Object* first = ShapeShowing(LooseVerticesMesh(c.iFirstCount), w.pMaterial);
        Object* second =
            ShapeShowing(LooseVerticesMesh(c.iSecondCount), c.bSameMaterial ? w.pMaterial : w.pOtherMaterial);
        Object* combined = game.CombineRuntimeObjectGroup(RuntimeGroup(game, {first, second}), 0x80000000u);
        ASSERT_NE(combined, nullptr) << c.pWhat;
        const GFXMesh* mesh = InstanceOf(combined)->GetMesh();
        std::vector<u32> counts;
        for (u32 s = 0; s < mesh->GetSubsetCount(); ++s) {
            counts.push_back(mesh->GetSubsetAt(s)->GetVB()->GetVertexCount());
        }
        EXPECT_EQ(counts, c.aSubsetVertexCounts) << c.pWhat;
        // The last subset holds the second member in each row, alone or together with the first,
        // so it has to show that member's material.
        EXPECT_EQ(InstanceOf(combined)->GetMaterialAt(mesh->GetSubsetCount() - 1),
                  c.bSameMaterial ? w.pMaterial : w.pOtherMaterial)
            << c.pWhat;
    }
}

// Each rule that keeps a group from merging: null, no object, no ID taken, no message.
TEST(GameCombineRuntimeObjectsTest, GroupsThatDoNotQualifyAreLeftAlone) {
    struct Case {
        const char* pWhat;
        // Spoils one thing about a group that would otherwise merge: two boxes sharing a material,
        // as in the first test. That makes the one change the reason for the null result.
        std::function<void(Object* group, Object* member, MergeWorld& w)> fBreak;
    };
    const Case cases[] = {
        {"the group is also a light",
         [](Object* g, Object*, MergeWorld&) { g->CreateAttributes(Object::kTypeLight); }},
        {"the group has no member",
         [](Object* g, Object*, MergeWorld&) { g->GetGroupAttributes()->RemoveAllSubObjects(true); }},
        {"a member is a scene object", [](Object*, Object* m, MergeWorld&) { m->SetID(12); }},
        {"a member is also a sensor",
         [](Object*, Object* m, MergeWorld&) { m->CreateAttributes(Object::kTypeSensor); }},
        {"a member has an AI controller", [](Object*, Object* m, MergeWorld&) { m->CreateAIController(); }},
        {"a member has a sound controller", [](Object*, Object* m, MergeWorld&) { m->CreateSoundController(); }},
        {"a member has no mesh instance",
         [](Object*, Object* m, MergeWorld&) {
             static_cast<ObjectShapeAttributes*>(m->GetAttributes(Object::kTypeShape))->DestroyMeshInstance();
         }},
        {"a member's instance has no mesh", [](Object*, Object* m, MergeWorld&) { InstanceOf(m)->SetMesh(nullptr); }},
        {"a member's mesh is skinned",
         [](Object*, Object* m, MergeWorld&) {
             GFXSkeleton* skeleton = nullptr;
             GFXSkeleton::Create(skeleton);
             InstanceOf(m)->GetMesh()->SetSkeleton(skeleton);
             skeleton->Release();
         }},
        {"a member has curves",
         [](Object*, Object* m, MergeWorld&) {
             static_cast<ObjectShapeAttributes*>(m->GetAttributes(Object::kTypeShape))->AddCurve();
         }},
        {"a member overrides a material",
         [](Object*, Object* m, MergeWorld&) { InstanceOf(m)->SetOverriddenOpacity(0, 0.5f, 1.0f); }},
        {"a member has a lightmap texture",
         [](Object*, Object* m, MergeWorld&) {
             GFXTexture* texture = nullptr;
             GFXTexture::CreateEmpty(texture);
             InstanceOf(m)->SetLightMapTexture(texture);
             texture->Release();
         }},
    };
    for (const Case& c : cases) {
        // The changes made by fBreak are not undone, so each row needs its own world.
        MergeWorld w;
        Game& game = *w.oWorld.pGame;
        Object* first = ShapeShowing(BoxMesh(Vector3(1.0f, 1.0f, 1.0f), Vector3()), w.pMaterial);
        Object* second = ShapeShowing(BoxMesh(Vector3(1.0f, 1.0f, 1.0f), Vector3()), w.pMaterial);
        Object* group = RuntimeGroup(game, {first, second});
        // Applied after registration, so the group is already known to the game when it stops
        // qualifying.
        c.fBreak(group, second, w);
        // Taken after fBreak, since the change itself may affect these numbers; only what the
        // merge call does is to be compared.
        const u32 registered = game.oRuntimeObjects.GetCount();
        const u32 nextID = game.iNextRuntimeObjectID;
        // Starts after the setup, so only messages from the merge attempt would be found below.
        LogRecorder log;
        EXPECT_EQ(game.CombineRuntimeObjectGroup(group, 0x80000000u), nullptr) << c.pWhat;
        EXPECT_EQ(game.oRuntimeObjects.GetCount(), registered) << c.pWhat;
        EXPECT_EQ(game.iNextRuntimeObjectID, nextID) << c.pWhat;
        EXPECT_TRUE(LogRecorder::Lines().empty()) << c.pWhat;
    }
    // A null group is tried separately, as the rows above need a real one to change.
    MergeWorld w;
    EXPECT_EQ(w.oWorld.pGame->CombineRuntimeObjectGroup(nullptr, 0x80000000u), nullptr);
}
