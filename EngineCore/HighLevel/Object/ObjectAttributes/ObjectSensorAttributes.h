#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// A sensor's kind. Only kind 2, the one every sensor made at run time has, meets other sensors and rays; other
// values stay as loaded and are saved back.
enum ObjectSensorType : u8 {
    kObjectSensorTypeDefault = 2,
};

// A sensor's volume. The cylinder is known only to the editor's drawing and picking.
enum ObjectSensorShapeType : u8 {
    kObjectSensorShapeSphere = 1,
    kObjectSensorShapeBox = 2,
    kObjectSensorShapeCylinder = 3,
};

// One sensor: a sphere or a box in the owner's local frame, before its scale. Corner A is the box's minimum and the
// sphere's centre at once, so setting one volume overwrites part of the other.
struct ObjectSensor {
    // Flag bits.
    enum Flag : u8 {
        kFlagActive = 0x02,
    };

    // Returns whether the scene's pass and rays consider the sensor: active and of kind 2.
    bool TakesPart() const { return (iFlags & kFlagActive) && iType == kObjectSensorTypeDefault; }
    // Returns whether the sensor is a sphere or a box, the shapes that have a volume outside the editor.
    bool HasVolume() const { return iShapeType == kObjectSensorShapeSphere || iShapeType == kObjectSensorShapeBox; }

    u8 iFlags;       // Flag bits
    u8 iID;          // chosen by scripts, reported with collisions and ray hits
    u8 iType;        // ObjectSensorType
    u8 iShapeType;   // ObjectSensorShapeType
    Vector3 oCornerA;  // box minimum, sphere centre
    Vector3 oCornerB;  // box maximum
    float fRadius;     // sphere radius
};

// The sensor block (type bit 32): invisible trigger volumes that the scene tests against each other every frame
// and casts rays against. Sensors are addressed by index in creation order; removing one moves the later ones
// down. Main thread only.
class ObjectSensorAttributes : public ObjectAttributes, public CategoryAllocated<0> {
public:
    // Bytes of one sensor in the record, without the legacy strings.
    static const u32 kRecordSensorSize = 32;
    // Records up to this version carry a string after each sensor, read and dropped.
    static const u8 kLastVersionWithLegacyString = 15;
    // Records of this version carry a second string after the first.
    static const u8 kVersionWithSecondLegacyString = 12;

    // A block without sensors.
    ObjectSensorAttributes();
    // Frees the sensor list.
    ~ObjectSensorAttributes() override;

    // Appends the sensors of the record's section of `version`, each made active; false, with the list as it was,
    // when the section cannot be opened or its counts and strings run past it (logged).
    bool Load(File& file, u8 version) override;
    // Writes the count and the sensors, 32 bytes each, in a section; false when the section cannot be written.
    bool Save(File& file) override;
    // Takes the sensors of the source's sensor block, flags included, in place of its own; false, with none left,
    // when memory is short. The owner is not refreshed.
    bool Copy(const Object& source) override;
    // Writes the world box of every sphere and box sensor, active or not; false, the box untouched, when there is
    // none.
    bool ComputeBoundingBox(Box& box) const override;

    // Appends a new sensor (active sphere of radius 1 at the local origin, ID 0, kind 2) and writes its index;
    // false, with nothing added, when the list cannot grow.
    bool CreateSensor(u32& index);
    // Removes the sensor at `index` when there is one, then refreshes the owner in any case.
    void DestroySensorAt(u32 index);
    // Removes the sensors from the front, refreshing the owner after each removal.
    void DestroyAllSensors();
    // Returns the number of sensors.
    u32 GetSensorCount() const { return aSensors.GetCount(); }
    // Returns the sensor at an index below the count.
    const ObjectSensor& GetSensorAt(u32 index) const { return aSensors[index]; }

    // The setters and getters below take an index below the count: callers test it first.
    // Sets or clears the active bit; no refresh.
    void SetSensorActiveAt(u32 index, bool active);
    // Stores the ID; no refresh.
    void SetSensorIDAt(u32 index, u8 id) { aSensors[index].iID = id; }
    // Stores the kind; no refresh.
    void SetSensorTypeAt(u32 index, ObjectSensorType type) { aSensors[index].iType = type; }
    // Stores the shape, then refreshes the owner.
    void SetSensorShapeTypeAt(u32 index, ObjectSensorShapeType shape);
    // Stores the centre in corner A and the radius, then refreshes the owner.
    void SetSensorLocalSphereAt(u32 index, const Sphere& sphere);
    // Stores the minimum in corner A and the maximum in corner B, then refreshes the owner.
    void SetSensorLocalBoxAt(u32 index, const Box& box);
    // Returns corner A and the radius, as stored.
    Sphere GetSensorLocalSphereAt(u32 index) const;
    // Returns the corners as stored, without the owner's scale.
    Box GetSensorLocalBoxAt(u32 index) const;
    // Returns the corners, each scaled component by component by the owner's own scale.
    Box GetSensorLocalBoxScaledAt(u32 index) const;
    // Returns the sensor's sphere in world space: the scaled centre placed by the owner's global rotation and
    // position, the radius times the mean of the owner's own scale.
    Sphere GetSensorSphereAt(u32 index) const;
    // Returns the cylinder along the owner's own Z axis, as long as its Z scale, of radius its X scale, around its
    // own translation: the same for every index.
    Cylinder GetSensorCylinderAt(u32 index) const;

private:
    // Brings the owner's transform and box up to date, when the block has an owner.
    void RefreshOwner();
    // Returns the owner's own scale, (1, 1, 1) without an owner.
    Vector3 GetOwnerScale() const;
    // Adds the world box of one sensor to `box` (`first`: sets it); false for a shape without a volume.
    bool AddSensorBox(const ObjectSensor& sensor, u32 index, bool first, Box& box) const;

    Array<ObjectSensor, 0> aSensors;  // in creation order
};

}  // namespace EngineCore
}  // namespace Veltane
