#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Graphics/MeshTestSupport.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Veltane::EngineCore;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace SceneSensorsTest {

ObjectSensorAttributes& SensorsOf(Object* object) {
    return *static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
}

// Gives an object a sensor of that shape and ID; a sphere of `size` about `centre`, or a box of half extents `size`
// about it. Returns its index.
u32 AddSensor(Object* object, ObjectSensorShapeType shape, u8 id, const Vector3& centre, float size) {
    if (!object->GetAttributes(Object::kTypeSensor)) object->CreateAttributes(Object::kTypeSensor);
    ObjectSensorAttributes& sensors = SensorsOf(object);
    u32 index = 0;
    EXPECT_TRUE(sensors.CreateSensor(index));
    sensors.SetSensorIDAt(index, id);
    sensors.SetSensorShapeTypeAt(index, shape);
    if (shape == kObjectSensorShapeSphere) sensors.SetSensorLocalSphereAt(index, Sphere(centre, size));
    else sensors.SetSensorLocalBoxAt(index, Box(centre - Vector3(size, size, size), centre + Vector3(size, size, size)));
    return index;
}

void Place(Object* object, const Vector3& position, const Quaternion& rotation = Quaternion()) {
    object->oTransform.SetTranslation(position, kParentSpace);
    object->oTransform.SetRotation(rotation, kParentSpace);
    object->Update(true);
}

// Turns a camera at the origin to look up +y, so that its frustum holds what is above it.
void LookUpward(Object* camera) {
    Quaternion up;
    up.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), -Math::kHalfPi);
    camera->oTransform.SetRotation(up, kGlobalSpace);
    camera->Update(true);
    static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera))->ComputeMatrices(1.0f, 0);
}

Quaternion TurnAboutZ(float radians) {
    Quaternion q;
    q.SetAxisAngle(Vector3(0.0f, 0.0f, 1.0f), radians);
    return q;
}

// A heap that refuses the sensor pass's first block of sort keys (four entries behind the block header).
void* RefuseSortKeys(size_t size) {
    return size == 4 * sizeof(Scene::SensorSortEntry) + Memory::kBlockHeaderSize ? nullptr : std::malloc(size);
}

// The harness game with sensor objects whose models report each "onSensorCollision" through probe as
// "'<model>', own ID, the other object's first sensor ID, other ID".
class SensorPass : public ::testing::Test {
protected:
    // A sensor object in the harness scene at `position`, with an instance of each model given.
    Object* AddObject(const Vector3& position, std::vector<AIModel*> models) {
        Object* object = ObjectTest::NewObject(Object::kTypeSensor);
        if (!models.empty()) {
            object->CreateAIController();
            for (AIModel* model : models) object->GetAIController()->AddAIInstance(model);
        }
        EXPECT_TRUE(oHarness.pScene->AddObject(object, true));
        object->Release();
        Place(object, position);
        aObjects.push_back(object);
        return object;
    }
    AIModel* Model(const std::string& name) {
        AIModel* model = oModels.Model(name);
        AIStackTest::Models::HandlerScript(
            model, "onSensorCollision",
            AIStackTest::Models::Member(model, "_Handler_onSensorCollision",
                                        "function " + name + ".onSensorCollision(...) local own, other, otherID = ... "
                                        "probe('" + name + "', own, sensor.getIDAt(other, 0), otherID) end"));
        return model;
    }
    // Lists the objects as the frame's active sensor objects, runs the pass (under `heap` when given) and delivers
    // its messages.
    std::vector<std::string> Pass(Memory::HeapAllocFunction heap = nullptr) {
        Scene& scene = *oHarness.pScene;
        scene.aFrameSensors.RemoveAll(false);
        for (Object* object : aObjects) {
            object->iStateFlags |= Object::kStateActive;
            scene.aFrameSensors.Add(object);
        }
        scene.aSensorSortEntries.RemoveAll(true);
        const Memory::HeapAllocFunction previous = heap ? Memory::SetHeapFunctions(heap, nullptr) : nullptr;
        scene.UpdateSensors();
        if (heap) Memory::SetHeapFunctions(previous, nullptr);
        oHarness.Step(0.0f);
        return oHarness.TakeProbes();
    }

    ScriptAPITest::Harness oHarness;
    AIStackTest::Models oModels;
    std::vector<Object*> aObjects;
};


TEST_F(SensorPass, OverlappingSpheresTellBothModelsNearestFirst) {
    AIModel* modelA = Model("SensorA");
    AIModel* modelB = Model("SensorB");
    Object* a = AddObject(Vector3(10, 0, 0), {modelA});
    Object* b = AddObject(Vector3(11, 0, 0), {modelB});
    AddSensor(a, kObjectSensorShapeSphere, 3, Vector3(), 1.0f);
    AddSensor(b, kObjectSensorShapeSphere, 7, Vector3(), 1.0f);
    EXPECT_THAT(Pass(), ElementsAre("'SensorA', 3, 7, 7", "'SensorB', 7, 3, 3")) << "A sorts first";
    // A moved past B: B's nearest point is now nearer the origin.
    Place(a, Vector3(12, 0, 0));
    EXPECT_THAT(Pass(), ElementsAre("'SensorB', 7, 3, 3", "'SensorA', 3, 7, 7")) << "B sorts first";
    EXPECT_THAT(Pass(RefuseSortKeys), ElementsAre("'SensorB', 7, 3, 3", "'SensorA', 3, 7, 7"))
        << "without room for the keys, the objects are sorted in place";
    EXPECT_EQ(oHarness.pScene->aSensorSortEntries.GetCount(), 0u) << "the keys had no room";
    // Far apart, one beyond the other's reach: nothing, whichever way the sort starts.
    Place(a, Vector3(30, 0, 0));
    EXPECT_THAT(Pass(), IsEmpty());
}

TEST_F(SensorPass, OnlyObjectsWithAIAreToldAndOnlyByActiveBuiltInHandlers) {
    AIModel* told = Model("Told");
    AIModel* asleep = Model("Asleep");
    AIModel* custom = Model("Custom");
    u32 handler;
    ASSERT_TRUE(custom->aHandlers.SearchIndex(String("onSensorCollision"), handler));
    custom->aHandlers.GetValueAt(handler).SetAsCustom(true);
    Object* a = AddObject(Vector3(5, 0, 0), {});
    Object* b = AddObject(Vector3(5, 1, 0), {asleep, told, custom});
    AddSensor(a, kObjectSensorShapeSphere, 1, Vector3(), 1.0f);
    AddSensor(b, kObjectSensorShapeSphere, 2, Vector3(), 1.0f);
    b->GetAIController()->GetAIInstanceAt(0)->iFlags &= ~static_cast<u32>(AIInstance::kFlagActive);
    EXPECT_THAT(Pass(), ElementsAre("'Told', 2, 1, 1"));
    b->DestroyAIController();
    EXPECT_THAT(Pass(), IsEmpty()) << "neither has AI";
}

TEST_F(SensorPass, ShapesMeetByExactTests) {
    AIModel* model = Model("Meet");
    Object* a = AddObject(Vector3(0, 0, 0), {model});
    Object* b = AddObject(Vector3(0, 0, 0), {});
    struct Case {
        const char* sName;
        ObjectSensorShapeType iShapeA, iShapeB;
        Vector3 oPositionB;
        Quaternion oTurnA;
        bool bMeet;
    };
    const Quaternion none;
    const Quaternion eighth = TurnAboutZ(Math::kHalfPi * 0.5f);
    const Case cases[] = {
        {"touching spheres do not meet", kObjectSensorShapeSphere, kObjectSensorShapeSphere, Vector3(2, 0, 0), none,
         false},
        {"overlapping spheres meet", kObjectSensorShapeSphere, kObjectSensorShapeSphere, Vector3(1.99f, 0, 0), none,
         true},
        {"a sphere its radius from a box face meets it", kObjectSensorShapeBox, kObjectSensorShapeSphere,
         Vector3(2, 0, 0), none, true},
        {"the same, box second", kObjectSensorShapeSphere, kObjectSensorShapeBox, Vector3(1.5f, 0, 0), none, true},
        {"a sphere just beyond a box face", kObjectSensorShapeSphere, kObjectSensorShapeBox, Vector3(1.5001f, 0, 0),
         none, false},
        {"a sphere beyond a turned box's face", kObjectSensorShapeBox, kObjectSensorShapeSphere,
         Vector3(1.8f, 1.8f, 0), eighth, false},
        {"boxes apart by their oriented faces though their world boxes overlap", kObjectSensorShapeBox,
         kObjectSensorShapeBox, Vector3(1.9f, 1.9f, 0), eighth, false},
        {"boxes meeting", kObjectSensorShapeBox, kObjectSensorShapeBox, Vector3(1.2f, 1.2f, 0), eighth, true},
    };
    for (const Case& c : cases) {
        SensorsOf(a).DestroyAllSensors();
        SensorsOf(b).DestroyAllSensors();
        AddSensor(a, c.iShapeA, 1, Vector3(), 1.0f);
        AddSensor(b, c.iShapeB, 2, Vector3(), c.iShapeB == kObjectSensorShapeBox ? 0.5f : 1.0f);
        Place(a, Vector3(), c.oTurnA);
        Place(b, c.oPositionB);
        const std::vector<std::string> told = Pass();
        EXPECT_EQ(told.size(), c.bMeet ? 1u : 0u) << c.sName;
    }
}

TEST_F(SensorPass, SensorsAwayFromTheCentreSitWhereTheTurnedOwnerDrawsThem) {
    AIModel* model = Model("Drawn");
    // The owner, turned about one oblique axis and scaled, sits in a group turned about another.
    Object* parent = ObjectTest::NewObject(Object::kTypeGroup);
    ASSERT_TRUE(oHarness.pScene->AddObject(parent, true));
    parent->Release();
    Object* owner = AddObject(Vector3(), {model});
    ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(owner, false));
    Quaternion parentTurn, ownTurn;
    parentTurn.SetAxisAngle(Vector3(1, 2, 3).GetNormalized(), 1.3f);
    ownTurn.SetAxisAngle(Vector3(-2, 1, 1).GetNormalized(), 1.0f);
    Place(parent, Vector3(20, -3, 4), parentTurn);
    owner->oTransform.scale = Vector3(1.5f, 1.0f, 0.75f);
    Place(owner, Vector3(1, 2, -1), ownTurn);
    Object* probe = AddObject(Vector3(), {model});
    AddSensor(probe, kObjectSensorShapeSphere, 9, Vector3(), 0.05f);

    // The owner carries one sensor at a time, away from its centre: a sphere, then a long thin box. Each case names
    // a local point (before the owner's scale) inside the sensor, for the box next to a corner, so that the box's
    // world bounds must hold its turned corners as well.
    const struct {
        ObjectSensorShapeType iShape;
        Vector3 oCornerA, oCornerB;  // a box's corners, or a sphere's centre (A)
        float fRadius;
        Vector3 oInside;
    } cases[] = {
        {kObjectSensorShapeSphere, Vector3(1.5f, 0, 0), Vector3(), 0.4f, Vector3(1.5f, 0, 0)},
        {kObjectSensorShapeBox, Vector3(-1.5f, 1, 0.5f), Vector3(1.5f, 1.4f, 0.7f), 0, Vector3(-1.45f, 1.05f, 0.52f)},
    };
    const u8 id = 2;
    for (const auto& c : cases) {
        ObjectSensorAttributes& sensors = SensorsOf(owner);
        sensors.DestroyAllSensors();
        AddSensor(owner, c.iShape, id, Vector3(), 1.0f);
        if (c.iShape == kObjectSensorShapeSphere) sensors.SetSensorLocalSphereAt(0, Sphere(c.oCornerA, c.fRadius));
        else sensors.SetSensorLocalBoxAt(0, Box(c.oCornerA, c.oCornerB));
        // Where the owner's matrix draws the point, and where the inverse turn would put it.
        const Vector3 there = owner->oTransform.globalMatrix.TransformVector34(c.oInside);
        const Vector3 mirrored = owner->oTransform.ComputeGlobalTranslation() +
                                 owner->oTransform.ComputeGlobalRotation().TransformVector(
                                     c.oInside.Scale(owner->oTransform.scale));
        ASSERT_GT((there - mirrored).GetLength(), 3.0f) << "the turn tells the two places apart";
        const std::string shape = c.iShape == kObjectSensorShapeSphere ? "sphere" : "box";

        Place(probe, there);
        EXPECT_THAT(Pass(), ElementsAre("'Drawn', 2, 9, 9", "'Drawn', 9, 2, 2")) << shape << " at the drawn place";
        Place(probe, mirrored);
        EXPECT_THAT(Pass(), IsEmpty()) << shape << " at the mirrored place";

        // Rays straight down through each place.
        Object* hit = nullptr;
        float distance = 0.0f;
        const Vector3 down(0, 0, 6);
        EXPECT_TRUE(oHarness.pScene->GetFirstHitSensorObjectWithID(Ray3(there + down, there - down), hit, distance, id))
            << shape << ": a ray through the drawn place";
        EXPECT_EQ(hit, owner);
        EXPECT_FALSE(
            oHarness.pScene->GetFirstHitSensorObjectWithID(Ray3(mirrored + down, mirrored - down), hit, distance, id))
            << shape << ": a ray through the mirrored place";
    }
}

TEST_F(SensorPass, SectorsKindsAndActiveBitsKeepSensorsApart) {
    AIModel* model = Model("Kept");
    Object* a = AddObject(Vector3(0, 0, 0), {model});
    Object* b = AddObject(Vector3(0.5f, 0, 0), {model});
    const u32 sa = AddSensor(a, kObjectSensorShapeSphere, 1, Vector3(), 1.0f);
    const u32 sb = AddSensor(b, kObjectSensorShapeSphere, 2, Vector3(), 1.0f);
    ASSERT_EQ(Pass().size(), 2u);

    // Two sibling sectors under a root never share space; a sector and its parent do.
    SceneSectorManager& sectors = *oHarness.pScene->pSectorManager;
    sectors.aSectors.AddEmpty(3, true);
    sectors.aSectors[1].iParent = sectors.aSectors[2].iParent = 0;
    a->iSector = 1;
    b->iSector = 2;
    EXPECT_THAT(Pass(), IsEmpty()) << "sibling sectors";
    b->iSector = 0;
    EXPECT_EQ(Pass().size(), 2u) << "parent and child";
    sectors.aSectors.RemoveAll(true);
    a->iSector = b->iSector = Object::kNoSector;

    SensorsOf(b).SetSensorTypeAt(sb, static_cast<ObjectSensorType>(1));
    EXPECT_THAT(Pass(), IsEmpty()) << "kind 1";
    SensorsOf(b).SetSensorTypeAt(sb, kObjectSensorTypeDefault);
    SensorsOf(a).SetSensorActiveAt(sa, false);
    EXPECT_THAT(Pass(), IsEmpty()) << "inactive sensor";
    SensorsOf(a).SetSensorActiveAt(sa, true);
    SensorsOf(a).SetSensorShapeTypeAt(sa, kObjectSensorShapeCylinder);
    EXPECT_THAT(Pass(), IsEmpty()) << "cylinder";
}

TEST(SensorSort, EqualKeysAnswerZeroAndNaNSortsLast) {
    SceneTest::SceneWorld w;
    Object* near = w.Add(Object::kTypeSensor);
    Object* far = w.Add(Object::kTypeSensor);
    Object* twin = w.Add(Object::kTypeSensor);
    AddSensor(near, kObjectSensorShapeSphere, 0, Vector3(), 1.0f);
    AddSensor(far, kObjectSensorShapeSphere, 0, Vector3(), 1.0f);
    AddSensor(twin, kObjectSensorShapeSphere, 0, Vector3(), 1.0f);
    Place(near, Vector3(1, 0, 0));
    Place(far, Vector3(5, 0, 0));
    Place(twin, Vector3(0, 5, 0));
    const Object* pair[][2] = {{near, far}, {far, near}, {far, twin}};
    const int expected[] = {-1, 1, 0};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Scene::SensorObject_SortFunc(&pair[i][0], &pair[i][1]), expected[i]) << i;
    twin->oBoundingSphere.centre.x = NAN;
    EXPECT_EQ(Scene::SensorObject_SortFunc(&twin, &far), 1);
    EXPECT_EQ(Scene::SensorObject_SortFunc(&far, &twin), -1);
}

// Random scenes -------------------------------------------------------------------------------------------------------

// The volumes and overlap tests of the sensor pass, worked out again in double precision from the values the test
// gave each object, so that neither the engine's transforms nor its volumes are read back.
using D3 = std::array<double, 3>;
// A 3 x 3 rotation, column by column: element (row r, column c) at [3c + r].
using D33 = std::array<double, 9>;

D3 ToD3(const Vector3& v) { return {v.x, v.y, v.z}; }
D3 Plus(const D3& a, const D3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
D3 Minus(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 Times(const D3& a, const D3& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
double Dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 Cross(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
D3 Column(const D33& m, int c) { return {m[3 * c], m[3 * c + 1], m[3 * c + 2]}; }
D3 Apply(const D33& m, const D3& v) {
    return Plus(Plus(Times(Column(m, 0), {v[0], v[0], v[0]}), Times(Column(m, 1), {v[1], v[1], v[1]})),
                Times(Column(m, 2), {v[2], v[2], v[2]}));
}
// mᵀ·v, the inverse turn.
D3 ApplyTransposed(const D33& m, const D3& v) {
    return {Dot(Column(m, 0), v), Dot(Column(m, 1), v), Dot(Column(m, 2), v)};
}
D33 Product(const D33& a, const D33& b) {
    D33 m;
    for (int c = 0; c < 3; ++c) {
        const D3 column = Apply(a, Column(b, c));
        for (int r = 0; r < 3; ++r) m[3 * c + r] = column[r];
    }
    return m;
}
// The rotation matrix of a quaternion: it takes +x to -y for a quarter turn about +z.
D33 TurnOf(const Quaternion& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double s = 2.0 / (x * x + y * y + z * z + w * w);
    return {1 - s * (y * y + z * z), s * (x * y - w * z), s * (x * z + w * y),
            s * (x * y + w * z),     1 - s * (x * x + z * z), s * (y * z - w * x),
            s * (x * z - w * y),     s * (y * z + w * x),     1 - s * (x * x + y * y)};
}

// An oriented box or a sphere in world space.
struct WorldVolume {
    bool bSphere;
    D3 oCentre;
    double fRadius;  // sphere
    D3 oHalf;        // box
    D33 oAxes;       // box: its local axes in world space, as columns
};

// How far apart two volumes are: positive apart, negative overlapping. For two boxes, the largest separation
// along the axes that can part them.
double Gap(const WorldVolume& a, const WorldVolume& b) {
    const D3 between = Minus(b.oCentre, a.oCentre);
    if (a.bSphere && b.bSphere) return std::sqrt(Dot(between, between)) - a.fRadius - b.fRadius;
    if (a.bSphere || b.bSphere) {
        const WorldVolume& sphere = a.bSphere ? a : b;
        const WorldVolume& box = a.bSphere ? b : a;
        const D3 local = ApplyTransposed(box.oAxes, Minus(sphere.oCentre, box.oCentre));
        double squared = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double excess = std::fabs(local[i]) - box.oHalf[i];
            if (excess > 0.0) squared += excess * excess;
        }
        return std::sqrt(squared) - sphere.fRadius;
    }
    std::vector<D3> axes;
    for (int i = 0; i < 3; ++i) {
        axes.push_back(Column(a.oAxes, i));
        axes.push_back(Column(b.oAxes, i));
        for (int j = 0; j < 3; ++j) axes.push_back(Cross(Column(a.oAxes, i), Column(b.oAxes, j)));
    }
    double gap = -INFINITY;
    for (const D3& axis : axes) {
        const double length = std::sqrt(Dot(axis, axis));
        if (length < 1e-9) continue;
        double reach = 0.0;
        for (int i = 0; i < 3; ++i) {
            reach += a.oHalf[i] * std::fabs(Dot(Column(a.oAxes, i), axis));
            reach += b.oHalf[i] * std::fabs(Dot(Column(b.oAxes, i), axis));
        }
        gap = std::max(gap, (std::fabs(Dot(between, axis)) - reach) / length);
    }
    return gap;
}

// A scene of sensor objects in groups, moved, scaled and (when asked) turned at random every frame, whose sensor
// messages are checked against the model above.
class RandomSensorScene : public SensorPass {
protected:
    struct SensorSpec {
        u8 iID;
        bool bSphere;
        Vector3 oCentre;
        Vector3 oHalf;  // box
        float fRadius;  // sphere
    };
    struct Node {
        int iParent;
        Object* pObject;
        std::vector<SensorSpec> aSensors;
    };

    // A number in [low, high) from the seeded generator: mt19937's output, unlike the library's distributions, is
    // the same everywhere.
    float Uniform(float low, float high) {
        return low + (high - low) * static_cast<float>(oRandom() % 1000000) / 1e6f;
    }
    Quaternion RandomTurn() {
        if (!bTurns) return Quaternion();
        Quaternion q;
        Vector3 axis(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        if (axis.GetSquaredLength() < 0.01f) axis = Vector3(0, 1, 0);
        q.SetAxisAngle(axis.GetNormalized(), Uniform(-3.1f, 3.1f));
        return q;
    }
    void Shuffle(Node& node) {
        Transform& t = node.pObject->oTransform;
        t.SetTranslation(node.iParent < 0 ? Vector3(Uniform(-4, 4), Uniform(-4, 4), Uniform(-4, 4))
                                          : Vector3(Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2)),
                         kParentSpace);
        t.SetRotation(RandomTurn(), kParentSpace);
        t.scale = Vector3(Uniform(0.5f, 1.8f), Uniform(0.5f, 1.8f), Uniform(0.5f, 1.8f));
        t.flags |= Transform::kDirty;
    }

    // Sets a sensor of the node to the volume the test gave it: the block refreshes its owner.
    void Touch(Node& node, u32 index) {
        const SensorSpec& sensor = node.aSensors[index];
        ObjectSensorAttributes& sensors = SensorsOf(node.pObject);
        if (sensor.bSphere) sensors.SetSensorLocalSphereAt(index, Sphere(sensor.oCentre, sensor.fRadius));
        else sensors.SetSensorLocalBoxAt(index, Box(sensor.oCentre - sensor.oHalf, sensor.oCentre + sensor.oHalf));
    }

    void Build(AIModel* model) {
        const int kObjects = 24;
        for (int i = 0; i < kObjects; ++i) {
            Node node;
            // Objects 0, 3, 6, ... and a few others are groups (with sensors of their own); about half of the rest
            // join one of the two objects before them, or the group that holds it, so that groups nest.
            node.iParent = -1;
            if (i % 3 != 0 && oRandom() % 2) node.iParent = i - 1 - static_cast<int>(oRandom() % (i % 3));
            while (node.iParent >= 0 && !aNodes[node.iParent].pObject->GetGroupAttributes())
                node.iParent = aNodes[node.iParent].iParent;
            const bool group = i % 3 == 0 || i % 5 == 1;
            const u32 type = group ? Object::kTypeSensor | Object::kTypeGroup : Object::kTypeSensor;
            // IDs of their own, clear of the harness's object.
            Object* object = ObjectTest::NewObject(type, 1000 + static_cast<u32>(aNodes.size() + iBuilt));
            object->CreateAIController();
            object->GetAIController()->AddAIInstance(model);
            EXPECT_TRUE(oHarness.pScene->AddObject(object, false));
            object->Release();
            if (node.iParent >= 0) aNodes[node.iParent].pObject->GetGroupAttributes()->AddSubObject(object, false);
            node.pObject = object;
            aObjects.push_back(object);
            const int count = 1 + static_cast<int>(oRandom() % 3);
            for (int k = 0; k < count; ++k) {
                SensorSpec sensor;
                sensor.iID = static_cast<u8>(i * 4 + k + 1);
                sensor.bSphere = oRandom() % 2 == 0;
                sensor.oCentre = Vector3(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
                sensor.oHalf = Vector3(Uniform(0.1f, 1), Uniform(0.1f, 1), Uniform(0.1f, 1));
                sensor.fRadius = Uniform(0.1f, 1);
                AddSensor(object, sensor.bSphere ? kObjectSensorShapeSphere : kObjectSensorShapeBox, sensor.iID,
                          Vector3(), 1.0f);
                node.aSensors.push_back(sensor);
                Touch(node, static_cast<u32>(k));
            }
            aNodes.push_back(node);
        }
        for (Node& node : aNodes) Shuffle(node);
        oHarness.pScene->UpdateAllObjects();
    }

    struct Placement {
        D3 oPosition;
        D33 oTurn;
    };
    // Brings a vector given in node's frame, before its scale, into world space without translation.
    D3 Linear(int index, const D3& v) const {
        const Transform& t = aNodes[index].pObject->oTransform;
        const D3 placed = Apply(TurnOf(t.rotation), Times(ToD3(t.scale), v));
        return aNodes[index].iParent < 0 ? placed : Linear(aNodes[index].iParent, placed);
    }
    Placement Place(int index) const {
        const Transform& t = aNodes[index].pObject->oTransform;
        if (aNodes[index].iParent < 0) return {ToD3(t.translation), TurnOf(t.rotation)};
        const Placement parent = Place(aNodes[index].iParent);
        return {Plus(parent.oPosition, Linear(aNodes[index].iParent, ToD3(t.translation))),
                Product(parent.oTurn, TurnOf(t.rotation))};
    }
    WorldVolume VolumeOf(int index, const SensorSpec& sensor) const {
        const Placement placement = Place(index);
        const D3 scale = ToD3(aNodes[index].pObject->oTransform.scale);
        WorldVolume volume;
        volume.bSphere = sensor.bSphere;
        volume.oCentre = Plus(placement.oPosition, Apply(placement.oTurn, Times(scale, ToD3(sensor.oCentre))));
        volume.fRadius = sensor.fRadius * (scale[0] + scale[1] + scale[2]) / 3.0;
        volume.oHalf = Times(scale, ToD3(sensor.oHalf));
        volume.oAxes = placement.oTurn;
        return volume;
    }

    static std::string Message(u8 own, u8 otherFirst, u8 other) {
        return "'Random', " + std::to_string(own) + ", " + std::to_string(otherFirst) + ", " + std::to_string(other);
    }
    // Runs `frames` frames and returns how many of them told something other than the model expects.
    int Run(int frames) {
        int wrong = 0;
        for (int frame = 0; frame < frames; ++frame) {
            // Scripts move objects; blocks changed on others refresh their owners, as they do after every change;
            // the renderer brings everything up to date before it draws.
            for (int k = 0; k < 6; ++k) Shuffle(aNodes[oRandom() % aNodes.size()]);
            for (int k = 0; k < 4; ++k) {
                Node& node = aNodes[oRandom() % aNodes.size()];
                Touch(node, oRandom() % node.aSensors.size());
            }
            oHarness.pScene->UpdateAllObjects();
            const std::vector<std::string> told = Pass();
            iRays += static_cast<u32>(CastRays(20));
            CheckCylinders();
            std::multiset<std::string> got(told.begin(), told.end());
            std::multiset<std::string> expected;
            for (size_t a = 0; a < aNodes.size(); ++a) {
                for (size_t b = a + 1; b < aNodes.size(); ++b) {
                    for (const SensorSpec& sa : aNodes[a].aSensors) {
                        for (const SensorSpec& sb : aNodes[b].aSensors) {
                            const double gap = Gap(VolumeOf(a, sa), VolumeOf(b, sb));
                            const std::string toA = Message(sa.iID, aNodes[b].aSensors[0].iID, sb.iID);
                            const std::string toB = Message(sb.iID, aNodes[a].aSensors[0].iID, sa.iID);
                            if (std::fabs(gap) < 1e-3) {
                                // Too near the edge for single precision to be sure: either answer goes.
                                for (const std::string& m : {toA, toB})
                                    if (got.count(m)) got.erase(got.find(m));
                                continue;
                            }
                            if (gap < 0) {
                                expected.insert(toA);
                                expected.insert(toB);
                                ++iOverlaps;
                            }
                        }
                    }
                }
            }
            if (got != expected) {
                ++wrong;
                for (const std::string& m : expected)
                    if (!got.count(m)) ADD_FAILURE() << "frame " << frame << " missed " << m;
                for (const std::string& m : got)
                    if (!expected.count(m)) ADD_FAILURE() << "frame " << frame << " told " << m;
            }
        }
        return wrong;
    }

    // The squared distance from a segment's start to where it enters a volume grown by `grow`, or -1 for a miss.
    static double Entry(const WorldVolume& v, const D3& start, const D3& end, double grow) {
        const D3 segment = Minus(end, start);
        const double length = std::sqrt(Dot(segment, segment));
        const D3 u = {segment[0] / length, segment[1] / length, segment[2] / length};
        double t = 0.0;
        if (v.bSphere) {
            const D3 toCentre = Minus(v.oCentre, start);
            const double r = v.fRadius + grow;
            const double along = Dot(toCentre, u);
            const double chord = along * along + r * r - Dot(toCentre, toCentre);
            if (Dot(toCentre, toCentre) < r * r) return 0.0;
            if (along < 0.0 || chord <= 0.0) return -1.0;
            t = along - std::sqrt(chord);
        } else {
            // Slabs along the box's own axes.
            const D3 o = ApplyTransposed(v.oAxes, Minus(start, v.oCentre));
            const D3 d = ApplyTransposed(v.oAxes, u);
            double t1 = INFINITY;
            for (int i = 0; i < 3; ++i) {
                const double h = v.oHalf[i] + grow;
                if (std::fabs(d[i]) < 1e-12) {
                    if (std::fabs(o[i]) > h) return -1.0;
                    continue;
                }
                double near = (-h - o[i]) / d[i], far = (h - o[i]) / d[i];
                if (near > far) std::swap(near, far);
                t = std::max(t, near);
                t1 = std::min(t1, far);
            }
            if (t > t1) return -1.0;
        }
        return t <= length ? t * t : -1.0;
    }
    // The nearest sensor along a segment by the model, with its volumes grown by `grow`: node and sensor ID, or
    // node -1.
    std::pair<int, int> NearestHit(const D3& start, const D3& end, double grow, double& squared) const {
        std::pair<int, int> nearest(-1, 0);
        squared = INFINITY;
        for (size_t n = 0; n < aNodes.size(); ++n) {
            for (const SensorSpec& sensor : aNodes[n].aSensors) {
                const double d = Entry(VolumeOf(static_cast<int>(n), sensor), start, end, grow);
                if (d >= 0.0 && d < squared) {
                    squared = d;
                    nearest = {static_cast<int>(n), sensor.iID};
                }
            }
        }
        return nearest;
    }
    // Casts segments through points near random sensors and compares the first hit sensor with the model; rays that
    // graze a volume or meet two at nearly the same distance are left out. Returns the number of rays compared.
    int CastRays(int count) {
        int compared = 0;
        for (int k = 0; k < count; ++k) {
            const int n = static_cast<int>(oRandom() % aNodes.size());
            const SensorSpec& aim = aNodes[n].aSensors[oRandom() % aNodes[n].aSensors.size()];
            const WorldVolume target = VolumeOf(n, aim);
            const D3 through = Plus(target.oCentre, {Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)});
            D3 way = {Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
            const double norm = std::sqrt(Dot(way, way));
            if (norm < 0.1) continue;
            for (double& c : way) c *= 12.0 / norm;
            const Vector3 start(float(through[0] + way[0]), float(through[1] + way[1]), float(through[2] + way[2]));
            const Vector3 end(float(through[0] - way[0]), float(through[1] - way[1]), float(through[2] - way[2]));
            double inner, outer, exact;
            const auto shrunk = NearestHit(ToD3(start), ToD3(end), -2e-3, inner);
            const auto grown = NearestHit(ToD3(start), ToD3(end), 2e-3, outer);
            const auto expected = NearestHit(ToD3(start), ToD3(end), 0.0, exact);
            if (shrunk != grown || expected != grown) continue;
            Object* hit = nullptr;
            float distance = 0.0f;
            u8 id = 0;
            const bool found = oHarness.pScene->GetFirstHitSensorObject(Ray3(start, end), hit, distance, id);
            ++compared;
            if (expected.first < 0) {
                EXPECT_FALSE(found) << "ray " << k << " hit sensor " << int(id) << " where the model sees none";
                continue;
            }
            EXPECT_TRUE(found && hit == aNodes[expected.first].pObject && id == expected.second)
                << "ray " << k << ": sensor " << int(id) << " instead of " << expected.second;
            if (found) {
                EXPECT_NEAR(std::sqrt(double(distance)), std::sqrt(exact), 5e-3) << "ray " << k;
                ++iRayHits;
            }
        }
        return compared;
    }

    // The cylinder of each object: its own local Z axis turned by its own rotation, about its own translation,
    // scale.z long and scale.x wide.
    void CheckCylinders() {
        for (const Node& node : aNodes) {
            const Transform& t = node.pObject->oTransform;
            const D3 axis = Column(TurnOf(t.rotation), 2);
            const double half = 0.5 * t.scale.z / std::sqrt(Dot(axis, axis));
            const Cylinder cylinder = SensorsOf(node.pObject).GetSensorCylinderAt(0);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(ToD3(cylinder.end1)[i], ToD3(t.translation)[i] - half * axis[i], 1e-4);
                EXPECT_NEAR(ToD3(cylinder.end2)[i], ToD3(t.translation)[i] + half * axis[i], 1e-4);
            }
            EXPECT_EQ(cylinder.radius, t.scale.x);
        }
    }

    std::mt19937 oRandom;
    bool bTurns = false;
    u32 iRayHits = 0;  // rays that hit a sensor where the model expected it
    u32 iBuilt = 0;     // objects built by earlier scenes, whose IDs are taken
    u32 iOverlaps = 0;  // sensor pairs the model found overlapping
    u32 iRays = 0;      // rays compared with the model
    std::vector<Node> aNodes;
};

TEST_F(RandomSensorScene, MessagesRayPicksAndCylindersMatchAModelFrameAfterFrame) {
    AIModel* model = Model("Random");
    for (bool turns : {false, true}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (turns ? ", turned" : ""));
            oRandom.seed(seed);
            bTurns = turns;
            Build(model);
            EXPECT_EQ(Run(60), 0);
            for (Node& node : aNodes)
                if (node.iParent < 0) oHarness.pScene->RemoveObject(node.pObject, true);
            iBuilt += static_cast<u32>(aNodes.size());
            aNodes.clear();
            aObjects.clear();
        }
    }
    EXPECT_GT(iOverlaps, 1000u) << "the scenes are crowded enough to test something";
    EXPECT_GT(iRays, 5000u);
    EXPECT_GT(iRayHits, 3000u) << "most rays meet a sensor";
}

// Rays ---------------------------------------------------------------------------------------------------------------

TEST(SensorRays, FirstHitsKeepTheNearestSensorTheIDsAccept) {
    SceneTest::SceneWorld w;
    // Along +x: IDs 1, 5, 3 and 2 at x = 2, 4, 6 and 8, each an object of its own; a box (ID 4) at x = 10.
    const u8 ids[] = {1, 5, 3, 2};
    std::vector<Object*> objects;
    for (int i = 0; i < 4; ++i) {
        Object* object = w.Add(Object::kTypeSensor);
        AddSensor(object, kObjectSensorShapeSphere, ids[i], Vector3(), 0.5f);
        Place(object, Vector3(2.0f + 2.0f * i, 0, 0));
        object->iStateFlags |= Object::kStateActive;
        objects.push_back(object);
    }
    Object* box = w.Add(Object::kTypeSensor);
    AddSensor(box, kObjectSensorShapeBox, 4, Vector3(), 0.5f);
    Place(box, Vector3(10, 0, 0), TurnAboutZ(Math::kHalfPi * 0.5f));
    box->iStateFlags |= Object::kStateActive;
    const Ray3 ray(Vector3(0, 0, 0), Vector3(20, 0, 0));

    Object* hit = nullptr;
    float distance = 0.0f;
    u8 id = 99;
    ASSERT_TRUE(w.pScene->GetFirstHitSensorObject(ray, hit, distance, id));
    EXPECT_EQ(hit, objects[0]);
    EXPECT_EQ(id, 1);
    EXPECT_NEAR(distance, 1.5f * 1.5f, 1e-4f) << "the squared distance to the entry point";

    ASSERT_TRUE(w.pScene->GetFirstHitSensorObjectWithIDInRange(ray, hit, distance, id, 2, 4));
    EXPECT_EQ(hit, objects[2]) << "IDs 1 and 5 are out of range";
    EXPECT_EQ(id, 3);
    ASSERT_TRUE(w.pScene->GetFirstHitSensorObjectWithID(ray, hit, distance, 5));
    EXPECT_EQ(hit, objects[1]);

    // The turned box's corner points back along the ray: entered at 10 - sqrt(0.5).
    ASSERT_TRUE(w.pScene->GetFirstHitSensorObjectWithID(ray, hit, distance, 4));
    EXPECT_EQ(hit, box);
    EXPECT_NEAR(std::sqrt(distance), 10.0f - std::sqrt(0.5f), 1e-4f);

    objects[2]->iStateFlags &= ~static_cast<u32>(Object::kStateActive);
    ASSERT_TRUE(w.pScene->GetFirstHitSensorObjectWithIDInRange(ray, hit, distance, id, 2, 4));
    EXPECT_EQ(id, 2) << "an inactive object is never hit";
    SensorsOf(objects[3]).SetSensorTypeAt(0, static_cast<ObjectSensorType>(1));
    ASSERT_TRUE(w.pScene->GetFirstHitSensorObjectWithIDInRange(ray, hit, distance, id, 2, 4));
    EXPECT_EQ(hit, box) << "a sensor of another kind is never hit";

    EXPECT_FALSE(w.pScene->GetFirstHitSensorObjectWithIDInRange(ray, hit, distance, id, 6, 255));
    EXPECT_EQ(hit, nullptr);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(distance, FLT_MAX);
}

TEST(SensorRays, LaunchRayFindsMeshHitsWithinTheRay) {
    MaterialTestSupport::MaterialWorld materials;
    SceneTest::SceneWorld w;
    MeshTestSupport::MeshPtr quad = MeshTestSupport::QuadMesh();
    quad->ComputeBoundingVolumes();
    // A quad facing +z, 12 units down the ray, and an object of the mask without a shape block on the way.
    Object* shape = w.Add(Object::kTypeShape | Object::kTypeSensor);
    static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape))->CreateMeshInstance(quad.get());
    // A wide sensor makes the ray meet the object's bounding sphere, whatever its mesh.
    AddSensor(shape, kObjectSensorShapeSphere, 0, Vector3(), 3.0f);
    Place(shape, Vector3(0, 0, -12));
    Object* bare = w.Add(Object::kTypeSensor);
    AddSensor(bare, kObjectSensorShapeSphere, 0, Vector3(), 2.0f);
    Place(bare, Vector3(0, 0, -2));
    const u32 mask = Object::kTypeShape | Object::kTypeSensor;

    Object* hit = bare;
    Vector3 point, normal;
    EXPECT_FALSE(w.pScene->LaunchRay(mask, Ray3(Vector3(), Vector3(0, 0, -10)), hit, &point, &normal))
        << "the only hit lies 12 units down a ray of 10";
    EXPECT_EQ(hit, bare) << "left as it was";
    Place(shape, Vector3(0, 0, -4));
    ASSERT_TRUE(w.pScene->LaunchRay(mask, Ray3(Vector3(), Vector3(0, 0, -10)), hit, &point, &normal));
    EXPECT_EQ(hit, shape);
    EXPECT_NEAR(point.z, -4.0f, 1e-4f);
    EXPECT_EQ(normal, Vector3(0, 1, 0));
    EXPECT_FALSE(w.pScene->LaunchRay(mask, Ray3(Vector3(5, 5, 5), Vector3(5, 5, 6)), hit, nullptr, nullptr));
}

// Searches -----------------------------------------------------------------------------------------------------------

TEST(SceneSearches, OverlapsAndTheBoundingSphere) {
    SceneTest::SceneWorld w;
    Object* left = w.Add(Object::kTypeSensor);
    Object* right = w.Add(Object::kTypeSensor);
    AddSensor(left, kObjectSensorShapeSphere, 0, Vector3(), 1.0f);
    AddSensor(right, kObjectSensorShapeSphere, 0, Vector3(), 1.0f);
    Place(left, Vector3(-5, 0, 0));
    Place(right, Vector3(5, 0, 0));
    const float sphereRadius = left->oBoundingSphere.radius;

    Array<Object*> found;
    ASSERT_TRUE(w.pScene->SearchCollidingObjects(Object::kTypeSensor, *left, found));
    ASSERT_EQ(found.GetCount(), 1u);
    EXPECT_EQ(found[0], left) << "the object itself";
    EXPECT_FALSE(w.pScene->SearchCollidingObjects(Object::kTypeCamera, *left, found)) << "the mask leaves it out";
    EXPECT_TRUE(w.pScene->SearchCollidingObjects(Object::kTypeAll, Sphere(Vector3(), 5.0f - sphereRadius + 0.01f),
                                                 found));
    EXPECT_EQ(found.GetCount(), 3u) << "appended to what was there";
    found.RemoveAll(false);
    EXPECT_TRUE(w.pScene->SearchCollidingObjects(Object::kTypeAll, Ray3(Vector3(-10, 0, 0), Vector3(-4, 0, 0)), found));
    EXPECT_EQ(found.GetCount(), 1u);

    // Spheres of radius r at +-5 give a sphere of radius 5 + r about the origin.
    Sphere all = w.pScene->ComputeBoundingSphere(Object::kTypeAll, false);
    EXPECT_NEAR(all.centre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(all.radius, 5.0f + sphereRadius, 1e-5f);
    // A camera far off moves everything unless it is left out.
    Object* camera = w.AddCamera();
    Place(camera, Vector3(0, 90, 0));
    all = w.pScene->ComputeBoundingSphere(Object::kTypeAll, true);
    EXPECT_NEAR(all.centre.y, 0.0f, 1e-5f);
    EXPECT_NEAR(all.radius, 5.0f + sphereRadius, 1e-5f);
    EXPECT_GT(w.pScene->ComputeBoundingSphere(Object::kTypeAll, false).centre.y, 1.0f);
    const Sphere none = w.pScene->ComputeBoundingSphere(Object::kTypeLight, false);
    EXPECT_EQ(none, Sphere());
}

TEST(SceneSearches, UnitSpheresAtPlusMinusFiveGiveRadiusSix) {
    SceneTest::SceneWorld w;
    for (float x : {-5.0f, 5.0f}) {
        Object* object = w.Add(Object::kTypeSensor);
        Place(object, Vector3(x, 0, 0));
        object->oBoundingSphere = Sphere(Vector3(x, 0, 0), 1.0f);
    }
    // Without a move the objects stay up to date and keep the spheres given.
    const Sphere all = w.pScene->ComputeBoundingSphere(Object::kTypeAll, false);
    EXPECT_EQ(all.centre, Vector3(0, 0, 0));
    EXPECT_EQ(all.radius, 6.0f);
}

TEST(SceneSearches, CountsAndTheFrustum) {
    SceneTest::SceneWorld w;
    Object* camera = w.AddCamera();
    LookUpward(camera);
    const Frustum frustum = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera))->GetFrustum();
    Object* below = w.Add(Object::kTypeSensor, 0, Vector3(0, -100, 0));
    AddSensor(below, kObjectSensorShapeSphere, 0, Vector3(), 1.0f);
    Array<Object*> found;
    EXPECT_TRUE(w.pScene->SearchAllObjectsInFrustum(Object::kTypeSensor, frustum, found))
        << "objects of the mask exist, none in view";
    EXPECT_EQ(found.GetCount(), 0u);
    EXPECT_FALSE(w.pScene->SearchAllObjectsInFrustum(Object::kTypeLight, frustum, found));
    Object* above = w.Add(Object::kTypeSensor, Object::kStatusTemporary, Vector3(0, 100, 0));
    AddSensor(above, kObjectSensorShapeSphere, 0, Vector3(), 1.0f);
    EXPECT_TRUE(w.pScene->SearchAllObjectsInFrustum(Object::kTypeSensor, frustum, found));
    ASSERT_EQ(found.GetCount(), 1u);
    EXPECT_EQ(found[0], above);

    EXPECT_EQ(w.pScene->SearchObjectCount(Object::kTypeSensor), 2u);
    EXPECT_EQ(w.pScene->SearchObjectCount(Object::kTypeAll), 3u);
    EXPECT_EQ(w.pScene->SearchTemporaryObjectCount(Object::kTypeAll), 1u);
    EXPECT_EQ(w.pScene->SearchSaveableObjectCount(Object::kTypeAll), 2u);
    EXPECT_EQ(w.pScene->SearchInGroupObjectCount(Object::kTypeAll), 0u);
    EXPECT_TRUE(w.pScene->ContainsObjectsOfType(Object::kTypeSensor | Object::kTypeLight));
    EXPECT_FALSE(w.pScene->ContainsObjectsOfType(Object::kTypeLight | Object::kTypeShape));
    EXPECT_TRUE(w.pScene->SearchAllObjects(Object::kTypeSensor, found));
    EXPECT_EQ(found.GetCount(), 3u) << "appended to what was there";
    EXPECT_FALSE(w.pScene->SearchAllObjects(Object::kTypeLight, found));
}

TEST(SceneSearches, NamesComeFromEditionData) {
    SceneTest::SceneWorld w;
    const char* const names[] = {"Box", "BOAT", "Abbot", ""};
    std::vector<Object*> objects;
    for (const char* name : names) {
        Object* object = w.Add(0);
        object->CreateEditionData();
        object->pEditionData->oName = name;
        objects.push_back(object);
    }
    Object* nameless = w.Add(0);
    const struct {
        const char* sText;
        bool bContains;
        bool bCaseSensitive;
        std::vector<Object*> oExpected;
    } cases[] = {
        {"bo", false, false, {objects[0], objects[1]}},
        {"bo", false, true, {}},
        {"Bo", false, true, {objects[0]}},
        {"bo", true, false, {objects[0], objects[1], objects[2]}},
        {"bo", true, true, {objects[2]}},
        {"", true, false, {}},
        {"Boxes", false, false, {}},
    };
    for (const auto& c : cases) {
        Array<Object*> found;
        const bool any = c.bContains
                             ? w.pScene->SearchObjectsWitchNameContains(0, String(c.sText), found, c.bCaseSensitive)
                             : w.pScene->SearchObjectsWitchNameBeginsWith(0, String(c.sText), found, c.bCaseSensitive);
        std::vector<Object*> got(found.GetData(), found.GetData() + found.GetCount());
        EXPECT_EQ(got, c.oExpected) << c.sText << (c.bContains ? " contained" : " begun") << c.bCaseSensitive;
        EXPECT_EQ(any, !c.oExpected.empty()) << c.sText;
    }
    EXPECT_EQ(w.pScene->SearchObjectWithName(Object::kTypeAll, String("BOAT")), objects[1]);
    EXPECT_EQ(w.pScene->SearchObjectWithName(Object::kTypeAll, String("boat")), nullptr);
    EXPECT_EQ(w.pScene->SearchObjectWithName(Object::kTypeAll, String("")), objects[3]) << "two empty names match";
    nameless->iType = 0;
    objects[3]->DestroyEditionData();
    EXPECT_EQ(w.pScene->SearchObjectWithName(Object::kTypeAll, String("")), nullptr)
        << "no edition data, no name";
}

}  // namespace SceneSensorsTest
