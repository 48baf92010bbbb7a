/*
 * Checks the sensor list of an object: creating and removing sensors, their shapes in world space,
 * the bounds they give the owner, and their record. Geometry tests place a SensorObject and
 * compare the block's answers with hand-worked numbers or with points sent through the owner's
 * global matrix. Record tests build bytes with Record, frame them as a section and load them into
 * a block, often one without an owner. World shapes depend on the owner's transform, so Place
 * finishes with an Update before results are read.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"

#include "EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/LowLevel/Core/FileTestSupport.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace SensorBlockTest {

// A sensor object of the shared factory, released at the end.
struct SensorObject {
    SensorObject() : pObject(ObjectTest::NewObject(Object::kTypeSensor)) {}
    ~SensorObject() { pObject->Release(); }
    ObjectSensorAttributes& Sensors() const {
        return *static_cast<ObjectSensorAttributes*>(pObject->GetAttributes(Object::kTypeSensor));
    }
    // Places the object and brings it up to date.
    void Place(const Vector3& position, const Vector3& scale, const Quaternion& rotation = Quaternion()) const {
        // The scale is written directly into its field, so the flags are raised here. Without the
        // closing Update the matrix and box would still describe the earlier placement.
        Transform& transform = pObject->oTransform;
        transform.SetTranslation(position, kParentSpace);
        transform.SetRotation(rotation, kParentSpace);
        transform.scale = scale;
        transform.flags |= Transform::kScaleSet | Transform::kDirty;
        pObject->Update(true);
    }
    u32 Add(ObjectSensorShapeType shape) const {
        u32 index = ~0u;
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(Sensors().CreateSensor(index));
        Sensors().SetSensorShapeTypeAt(index, shape);
        return index;
    }
    Object* pObject;
};

// A heap that refuses the first block of a sensor list (four sensors behind the block header).
const size_t kFirstListBlock = 4 * sizeof(ObjectSensor) + Memory::kBlockHeaderSize;
// Only a request of exactly that size fails, so other allocations made meanwhile go on working.
void* RefuseSensorLists(size_t size) { return size == kFirstListBlock ? nullptr : std::malloc(size); }
struct NoSensorLists {
    // The previous allocation function is kept and put back by the destructor, so the refusal ends
    // with the scope.
    NoSensorLists() : pPrevious(Memory::SetHeapFunctions(RefuseSensorLists, nullptr)) {}
    ~NoSensorLists() { Memory::SetHeapFunctions(pPrevious, nullptr); }
    Memory::HeapAllocFunction pPrevious;
};

Quaternion TurnAboutZ(float radians) {
    Quaternion q;
    q.SetAxisAngle(Vector3(0.0f, 0.0f, 1.0f), radians);
    return q;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " axis " << i;
}

// Little-endian writers for hand-made records.
struct Record {
    void U8(u8 v) { aBytes.push_back(v); }
    void U32(u32 v) {
        // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) aBytes.push_back(static_cast<u8>(v >> (8 * i)));
    }
    void F32(float f) {
        u32 v;
        // Copying the bytes takes the float's bit pattern without converting its value and without
        // an aliasing violation.
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // Strings are stored as a 32-bit length and the characters, with no terminator: "bc" takes 6
    // bytes.
    void Text(const std::string& text) {
        U32(static_cast<u32>(text.size()));
        aBytes.insert(aBytes.end(), text.begin(), text.end());
    }
    // One sensor takes 32 bytes: four single bytes, then seven floats for the two corners and the
    // radius.
    void Sensor(u8 flags, u8 id, u8 kind, u8 shape, const Vector3& a, const Vector3& b, float radius) {
        U8(flags), U8(id), U8(kind), U8(shape);
        for (const Vector3* v : {&a, &b})
            for (int i = 0; i < 3; ++i) F32((*v)[i]);
        F32(radius);
    }
    // The content framed as a section: its size, then the content.
    std::vector<u8> Framed() const {
        // A separate record receives the frame, so this one stays unframed and can be framed
        // again. The size counts the content without its own four bytes.
        Record framed;
        framed.U32(static_cast<u32>(aBytes.size()));
        framed.aBytes.insert(framed.aBytes.end(), aBytes.begin(), aBytes.end());
        return framed.aBytes;
    }
    std::vector<u8> aBytes;
};


TEST(ObjectSensorAttributes, NewSensorIsAnActiveUnitSphereAtTheOrigin) {
    SensorObject o;
    u32 index = ~0u;
    ASSERT_TRUE(o.Sensors().CreateSensor(index));
    EXPECT_EQ(index, 0u);
    const ObjectSensor& s = o.Sensors().GetSensorAt(0);
    EXPECT_EQ(s.iFlags, ObjectSensor::kFlagActive);
    EXPECT_EQ(s.iID, 0);
    EXPECT_EQ(s.iType, kObjectSensorTypeDefault);
    EXPECT_EQ(s.iShapeType, kObjectSensorShapeSphere);
    EXPECT_EQ(s.oCornerA, Vector3());
    EXPECT_EQ(s.oCornerB, Vector3());
    EXPECT_EQ(s.fRadius, 1.0f);
    EXPECT_TRUE(s.TakesPart());
}

TEST(ObjectSensorAttributes, CreateSensorWithoutMemoryAddsNothing) {
    ObjectSensorAttributes block;
    // The 77 shows that a failed creation leaves the caller's index unwritten.
    u32 index = 77;
    {
        // The inner scope gives the normal heap back before the block is examined.
        NoSensorLists refused;
        EXPECT_FALSE(block.CreateSensor(index));
    }
    EXPECT_EQ(block.GetSensorCount(), 0u);
    EXPECT_EQ(index, 77u);
}

TEST(ObjectSensorAttributes, WorldSphereTakesTheOwnScaleRotationAndPosition) {
    SensorObject o;
    o.Place(Vector3(10, 0, 0), Vector3(2, 3, 4));
    const u32 i = o.Add(kObjectSensorShapeSphere);
    o.Sensors().SetSensorLocalSphereAt(i, Sphere(Vector3(1, 1, 1), 1.0f));
    const Sphere world = o.Sensors().GetSensorSphereAt(i);
    // The local centre (1, 1, 1) is scaled to (2, 3, 4) and moved by 10 on x. The radius is 1 * (2
    // + 3 + 4) / 3 = 3.
    ExpectNear(world.centre, Vector3(12, 3, 4), "centre");
    EXPECT_FLOAT_EQ(world.radius, 3.0f) << "radius times the mean scale";
    // The object's box follows the sphere.
    ExpectNear(o.pObject->oBoundingBox.min, Vector3(9, 0, 1), "box min");
    ExpectNear(o.pObject->oBoundingBox.max, Vector3(15, 6, 7), "box max");

    // Turned a quarter about Z, which takes +x to -y: the scaled centre (2, 3, 4) turns to (3, -2, 4), where the
    // owner's matrix draws the local point (1, 1, 1).
    o.Place(Vector3(10, 0, 0), Vector3(2, 3, 4), TurnAboutZ(Math::kHalfPi));
    ExpectNear(o.Sensors().GetSensorSphereAt(i).centre, Vector3(13, -2, 4), "turned centre");
    ExpectNear(o.Sensors().GetSensorSphereAt(i).centre,
               o.pObject->oTransform.globalMatrix.TransformVector34(Vector3(1, 1, 1)), "drawn centre");
}

TEST(ObjectSensorAttributes, BoxBoundsAreTheTurnedCorners) {
    SensorObject o;
    const u32 i = o.Add(kObjectSensorShapeBox);
    o.Sensors().SetSensorLocalBoxAt(i, Box(Vector3(1, 0, 0), Vector3(3, 2, 2)));
    // A quarter turn about Z at (10, 0, 0): the local centre (2, 1, 1) lands on (11, -2, 1).
    o.Place(Vector3(10, 0, 0), Vector3(1, 1, 1), TurnAboutZ(Math::kHalfPi));
    Box box;
    ASSERT_TRUE(o.Sensors().ComputeBoundingBox(box));
    // The half extents are 1 on all three axes, so the quarter turn leaves them alone and the
    // bounds are the centre (11, -2, 1) minus and plus 1.
    ExpectNear(box.min, Vector3(10, -3, 0), "min");
    ExpectNear(box.max, Vector3(12, -1, 2), "max");
    // Turned about an oblique axis, a long thin box reaches as far as its drawn corners and no farther; a turn
    // about one axis cannot tell the turn from its inverse here.
    o.Sensors().SetSensorLocalBoxAt(i, Box(Vector3(0.5f, -1, 1), Vector3(1.5f, 1, 5)));
    Quaternion oblique;
    oblique.SetAxisAngle(Vector3(1, 2, 3).GetNormalized(), 1.1f);
    o.Place(Vector3(-3, 2, 1), Vector3(1, 2, 0.5f), oblique);
    ASSERT_TRUE(o.Sensors().ComputeBoundingBox(box));
    Box drawn;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the number choose the low or high value on x, y and z. Corner 5 is
        // binary 101 and gives (1.5, -1, 5).
        const Vector3 local(corner & 1 ? 1.5f : 0.5f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 5.0f : 1.0f);
        const Vector3 point = o.pObject->oTransform.globalMatrix.TransformVector34(local);
        // The first corner starts the box, so that whatever a default Box holds does not join the
        // merge.
        if (corner == 0) drawn = Box(point, point);
        else drawn.Merge(Box(point, point));
    }
    ExpectNear(box.min, drawn.min, "oblique min");
    ExpectNear(box.max, drawn.max, "oblique max");
    // An eighth of a turn widens the unit box's footprint to the diagonal.
    o.Sensors().SetSensorLocalBoxAt(i, Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    o.Place(Vector3(), Vector3(1, 1, 1), TurnAboutZ(Math::kHalfPi * 0.5f));
    ASSERT_TRUE(o.Sensors().ComputeBoundingBox(box));
    // At 45 degrees the half extents 1 and 1 add up along x as cos 45 + sin 45 = 1.414, and the
    // same on y. The turn is about z, which keeps 1.
    ExpectNear(box.max, Vector3(std::sqrt(2.0f), std::sqrt(2.0f), 1), "diagonal");
    // The scaled local box scales both corners.
    o.Place(Vector3(), Vector3(2, 3, 4));
    const Box scaled = o.Sensors().GetSensorLocalBoxScaledAt(i);
    ExpectNear(scaled.min, Vector3(-2, -3, -4), "scaled min");
    ExpectNear(scaled.max, Vector3(2, 3, 4), "scaled max");
}

TEST(ObjectSensorAttributes, BoundsJoinSpheresAndBoxesOnlyWhateverTheirState) {
    SensorObject o;
    // The 7s are a marker: they must survive the calls that return false.
    Box box(Vector3(7, 7, 7), Vector3(7, 7, 7));
    EXPECT_FALSE(o.Sensors().ComputeBoundingBox(box)) << "no sensor";
    o.Add(kObjectSensorShapeCylinder);
    // A shape value other than sphere or box is accepted by the list but adds nothing to the
    // bounds.
    o.Add(static_cast<ObjectSensorShapeType>(9));
    EXPECT_FALSE(o.Sensors().ComputeBoundingBox(box)) << "neither sphere nor box";
    EXPECT_EQ(box.min, Vector3(7, 7, 7)) << "left untouched";
    const u32 sphere = o.Add(kObjectSensorShapeSphere);
    const u32 boxSensor = o.Add(kObjectSensorShapeBox);
    o.Sensors().SetSensorLocalBoxAt(boxSensor, Box(Vector3(0, 0, 0), Vector3(5, 1, 1)));
    o.Sensors().SetSensorActiveAt(sphere, false);
    o.Sensors().SetSensorTypeAt(boxSensor, static_cast<ObjectSensorType>(1));
    ASSERT_TRUE(o.Sensors().ComputeBoundingBox(box));
    // The unit sphere supplies the lower corner at -1 and the box reaches 5 on x. If the inactive
    // sphere were left out, the minimum would be 0.
    ExpectNear(box.min, Vector3(-1, -1, -1), "inactive sphere still counts");
    ExpectNear(box.max, Vector3(5, 1, 1), "box of another kind still counts");
}

TEST(ObjectSensorAttributes, CylinderIsTheOwnersAndTheSameForEveryIndex) {
    SensorObject o;
    o.Add(kObjectSensorShapeCylinder);
    o.Add(kObjectSensorShapeSphere);
    o.Place(Vector3(1, 2, 3), Vector3(1, 1, 2));
    // Index 1 is a sphere, but the cylinder is worked out from the owner's transform alone, so
    // both indices give the same one.
    for (u32 i = 0; i < 2; ++i) {
        const Cylinder c = o.Sensors().GetSensorCylinderAt(i);
        // The axis runs along z through the owner's position and is as long as the z scale: 3 -
        // 2/2 = 2 and 3 + 2/2 = 4.
        ExpectNear(c.end1, Vector3(1, 2, 2), "end1");
        ExpectNear(c.end2, Vector3(1, 2, 4), "end2");
        EXPECT_FLOAT_EQ(c.radius, 1.0f);
    }
    // Turned an eighth about X, which takes +z toward +y, the axis lies along the owner's drawn Z axis. (A
    // quarter turn would give the same cylinder either way: it only swaps the ends.)
    Quaternion aboutX;
    aboutX.SetAxisAngle(Vector3(1, 0, 0), Math::kHalfPi * 0.5f);
    o.Place(Vector3(1, 2, 3), Vector3(3, 1, 2), aboutX);
    const Cylinder turned = o.Sensors().GetSensorCylinderAt(0);
    const float half = std::sqrt(0.5f);
    ExpectNear(turned.end1, Vector3(1, 2 - half, 3 - half), "turned end1");
    ExpectNear(turned.end2, Vector3(1, 2 + half, 3 + half), "turned end2");
    // The scale is 2 on z, so both sides are vectors of length 2. The comparison checks length and
    // direction together.
    ExpectNear(turned.end2 - turned.end1, o.pObject->oTransform.globalMatrix.TransformVector33(Vector3(0, 0, 1)),
               "drawn Z axis");
    // The scales on x and y differ here, 3 and 1, so the result shows that the radius is neither
    // the y scale nor a mean.
    EXPECT_FLOAT_EQ(turned.radius, 3.0f);
}

TEST(ObjectSensorAttributes, RemovalsRefreshTheOwner) {
    SensorObject o;
    o.Add(kObjectSensorShapeSphere);
    o.Add(kObjectSensorShapeSphere);
    struct Case {
        const char* sName;
        u32 iIndex;
        u32 iLeft;
    } cases[] = {{"past the count removes nothing", 5, 2}, {"at the count removes nothing", 2, 2}, {"first", 0, 1}};
    // The cases share one object and run in order: the first two leave both sensors, the third
    // takes one away.
    for (const Case& c : cases) {
        // Setting the translation puts the owner out of date, even when the position is the same
        // as in the last round. DestroySensorAt must bring it up to date again, also when the
        // index names no sensor.
        o.pObject->oTransform.SetTranslation(Vector3(1, 0, 0), kParentSpace);
        ASSERT_FALSE(o.pObject->IsUpToDate(false));
        o.Sensors().DestroySensorAt(c.iIndex);
        EXPECT_EQ(o.Sensors().GetSensorCount(), c.iLeft) << c.sName;
        EXPECT_TRUE(o.pObject->IsUpToDate(false)) << c.sName;
    }
    o.Sensors().DestroyAllSensors();
    EXPECT_EQ(o.Sensors().GetSensorCount(), 0u);
}

TEST(ObjectSensorAttributes, SavesGoldenBytesAndLoadsEverySensorActive) {
    SensorObject o;
    const u32 i = o.Add(kObjectSensorShapeBox);
    o.Sensors().SetSensorIDAt(i, 7);
    o.Sensors().SetSensorLocalBoxAt(i, Box(Vector3(1, 2, 3), Vector3(4, 5, 6)));
    // The centre repeats the box's first corner, so corner A reads (1, 2, 3) whichever of the two
    // setters wrote it last.
    o.Sensors().SetSensorLocalSphereAt(i, Sphere(Vector3(1, 2, 3), 0.5f));
    o.Sensors().SetSensorActiveAt(i, false);
    const u32 odd = o.Add(kObjectSensorShapeCylinder);
    o.Sensors().SetSensorTypeAt(odd, static_cast<ObjectSensorType>(9));
    FileTest::MemoryFile file(true);
    ASSERT_TRUE(o.Sensors().Save(file));

    Record golden;
    golden.U32(2);
    golden.Sensor(0, 7, 2, 2, Vector3(1, 2, 3), Vector3(4, 5, 6), 0.5f);  // flags written as 0
    // This sensor was never made inactive, and its flags byte is 0 as well. The active state is
    // therefore lost in the record, which is why loading makes both sensors active.
    golden.Sensor(0, 0, 9, 3, Vector3(), Vector3(), 1.0f);
    EXPECT_EQ(file.Bytes(), golden.Framed()) << "4 + 32 bytes a sensor, no strings";

    ObjectSensorAttributes loaded;
    file.Rewind();
    ASSERT_TRUE(loaded.Load(file, Object::kRecordVersion));
    ASSERT_EQ(loaded.GetSensorCount(), 2u);
    const ObjectSensor& s = loaded.GetSensorAt(0);
    EXPECT_EQ(s.iFlags, ObjectSensor::kFlagActive) << "saved inactive, loads active";
    EXPECT_EQ(s.iID, 7);
    EXPECT_EQ(s.iShapeType, kObjectSensorShapeBox);
    EXPECT_EQ(s.oCornerA, Vector3(1, 2, 3));
    EXPECT_EQ(s.oCornerB, Vector3(4, 5, 6));
    EXPECT_EQ(s.fRadius, 0.5f);
    EXPECT_EQ(loaded.GetSensorAt(1).iType, 9) << "another kind is kept as loaded";
}

TEST(ObjectSensorAttributes, LegacyStringsFollowTheRecordVersion) {
    // Records up to version 15 carry one string after each sensor, except version 12, which
    // carries two. From 16 on there are none.
    const struct {
        u8 iVersion;
        int iStrings;
    } cases[] = {{1, 1}, {11, 1}, {12, 2}, {13, 1}, {15, 1}, {16, 0}, {40, 0}};
    for (const auto& c : cases) {
        Record r;
        r.U32(2);
        // Two sensors are needed: a string skipped by the wrong length would shift the second one,
        // and its id and corner would come out wrong.
        for (u8 id : {u8(3), u8(4)}) {
            r.Sensor(0, id, 2, 1, Vector3(id, 0, 0), Vector3(), 2.0f);
            for (int s = 0; s < c.iStrings; ++s) r.Text(s ? "second" : "legacy");
        }
        FileTest::MemoryFile file(true);
        file.Load(r.Framed());
        ObjectSensorAttributes block;
        ASSERT_TRUE(block.Load(file, c.iVersion)) << int(c.iVersion);
        ASSERT_EQ(block.GetSensorCount(), 2u) << int(c.iVersion);
        EXPECT_EQ(block.GetSensorAt(1).iID, 4) << int(c.iVersion) << ": the strings were skipped in step";
        EXPECT_EQ(block.GetSensorAt(1).oCornerA, Vector3(4, 0, 0)) << int(c.iVersion);
        EXPECT_EQ(file.GetCursor(), r.Framed().size()) << int(c.iVersion);
    }
}

TEST(ObjectSensorAttributes, DamagedRecordsFailAndAddNothing) {
    Record valid;
    valid.U32(2);
    for (u8 id : {u8(1), u8(2)}) {
        valid.Sensor(0, id, 2, 1, Vector3(), Vector3(), 1.0f);
        valid.Text("a");
        valid.Text("bc");
    }
    // With two strings a sensor, the frame holds 4 + 4 + 2 * (32 + 5 + 6) = 94 bytes, so the loop
    // below tries lengths 4 to 93.
    const std::vector<u8> whole = valid.Framed();
    AIStackTest::LogLines log;
    // Every truncation of the section, its size field kept honest to the bytes left.
    for (size_t cut = 4; cut < whole.size(); ++cut) {
        std::vector<u8> bytes(whole.begin(), whole.begin() + cut);
        const u32 content = static_cast<u32>(cut - 4);
        // The size field is rewritten to match the cut, so the section itself opens and the
        // failure has to come from its content.
        std::memcpy(bytes.data(), &content, 4);
        FileTest::MemoryFile file(true);
        file.Load(bytes);
        ObjectSensorAttributes block;
        u32 kept;
        // The block starts with one sensor, so a failed load that cleared the list would show as
        // well as one that added to it.
        ASSERT_TRUE(block.CreateSensor(kept));
        EXPECT_FALSE(block.Load(file, 12)) << "cut at " << cut;
        EXPECT_EQ(block.GetSensorCount(), 1u) << "cut at " << cut << ": the list stays as it was";
        EXPECT_LE(file.GetCursor(), bytes.size());
    }
    // Counts and string lengths that promise more than the section holds: refused before anything is allocated
    // or read when the count alone cannot fit, the strings of each version counted.
    const struct {
        const char* sName;
        u8 iVersion;
        u32 iCount;
        u32 iStringLength;  // 0: a second sensor follows the first, without strings
        u32 iPadding;       // bytes of 0 after them
        const char* sError;
    } lies[] = {
        {"huge count", 13, 0xFFFFFFFFu, 1, 0, "declare 4294967295 sensors"},
        {"count one too many", 13, 2, 1, 0, "declare 2 sensors"},
        {"version 15 counts a string per sensor", 15, 2, 0, 0, "declare 2 sensors"},
        {"version 12 counts two", 12, 2, 0, 8, "declare 2 sensors"},
        {"huge string", 13, 1, 0xFFFFFFF0u, 0, "hold a string that runs past"},
    };
    for (const auto& lie : lies) {
        Record r;
        r.U32(lie.iCount);
        r.Sensor(0, 1, 2, 1, Vector3(), Vector3(), 1.0f);
        if (lie.iStringLength) {
            r.U32(lie.iStringLength);
            r.U8('x');
        } else {
            r.Sensor(0, 0, 0, 0, Vector3(), Vector3(), 1.0f);
        }
        for (u32 i = 0; i < lie.iPadding; ++i) r.U8(0);
        FileTest::MemoryFile file(true);
        file.Load(r.Framed());
        ObjectSensorAttributes block;
        // The recorded lines are shared between cases, so an earlier case's message would
        // otherwise satisfy the check.
        AIStackTest::LogLines::Lines().clear();
        EXPECT_FALSE(block.Load(file, lie.iVersion)) << lie.sName;
        EXPECT_EQ(block.GetSensorCount(), 0u) << lie.sName;
        EXPECT_TRUE(log.Has(lie.sError)) << lie.sName << ": " << log.All();
    }
    FileTest::MemoryFile empty(true);
    // There are no bytes for even a size field, so opening the section fails.
    empty.Load(std::vector<u8>{});
    ObjectSensorAttributes block;
    EXPECT_FALSE(block.Load(empty, 40)) << "no section";
}

TEST(ObjectSensorAttributes, CopyTakesEverySensorWithItsFlags) {
    SensorObject source;
    const u32 i = source.Add(kObjectSensorShapeBox);
    source.Sensors().SetSensorActiveAt(i, false);
    source.Sensors().SetSensorIDAt(i, 9);
    SensorObject target;
    target.Add(kObjectSensorShapeSphere);
    target.Add(kObjectSensorShapeSphere);
    ASSERT_TRUE(target.Sensors().Copy(*source.pObject));
    // Copy replaces the target's two spheres instead of appending to them.
    ASSERT_EQ(target.Sensors().GetSensorCount(), 1u);
    // Unlike a saved record, a copy keeps the inactive state.
    EXPECT_EQ(target.Sensors().GetSensorAt(0).iFlags, 0);
    EXPECT_EQ(target.Sensors().GetSensorAt(0).iID, 9);
    EXPECT_EQ(target.Sensors().GetSensorAt(0).iShapeType, kObjectSensorShapeBox);
}

}  // namespace SensorBlockTest
