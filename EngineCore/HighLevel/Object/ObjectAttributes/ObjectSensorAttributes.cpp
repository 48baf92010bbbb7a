/*
 * Keeps a list of trigger volumes in the owner's local frame and turns them into world-space
 * shapes on request. Load, Save and Copy move the whole list, while the other methods edit or read
 * one sensor by its index. Changes of shape or size and removals end in RefreshOwner, so that the
 * owner's bounds follow; Load, Copy and CreateSensor leave that refresh to the caller.
 * ComputeBoundingBox merges what AddSensorBox builds for each sensor, and no world-space result is
 * stored.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"

namespace Veltane {
namespace EngineCore {

namespace {

// One third as the 32-bit float the mean scale is taken with.
const float kOneThird = 0.33333334f;

// Skips one legacy string of a record: its length, then its bytes. False when the length runs past the section.
bool SkipLegacyString(File& file) {
    // The length is checked before the skip, so a bad one cannot carry the cursor out of the
    // section.
    u32 length = 0;
    file >> length;
    if (file.HasReadError() || length > file.GetReadableSize()) return false;
    file.SkipBytes(length);
    return true;
}

// The owner's global rotation and position: identity and the origin without an owner.
Quaternion GlobalRotationOf(const Object* owner) {
    return owner ? owner->oTransform.ComputeGlobalRotation() : Quaternion();
}
Vector3 GlobalPositionOf(const Object* owner) {
    return owner ? owner->oTransform.ComputeGlobalTranslation() : Vector3();
}

// Turns a local direction the way the owner's transform draws it. TransformVector applies the inverse turn, so it
// is given the conjugate.
Vector3 TurnToWorld(const Quaternion& rotation, const Vector3& v) { return rotation.GetConjugate().TransformVector(v); }

}  // namespace

ObjectSensorAttributes::ObjectSensorAttributes() {}

ObjectSensorAttributes::~ObjectSensorAttributes() { aSensors.RemoveAll(true); }

// Record ------------------------------------------------------------------------------------------------------------

bool ObjectSensorAttributes::Load(File& file, u8 version) {
    if (!file.BeginReadSection()) {
        file.EndReadSection();
        return false;
    }
    u32 count = 0;
    file >> count;
    // The least one sensor can take: each legacy string adds at least its 4-byte length, so
    // version 12 needs 32 + 4 + 4 = 40 bytes. It is 64 bits wide because a 32-bit product could
    // wrap: 134217728 sensors of 32 bytes would come to 0 and pass the test.
    u64 minimumSensorSize = kRecordSensorSize;
    if (version <= kLastVersionWithLegacyString) minimumSensorSize += 4;
    if (version == kVersionWithSecondLegacyString) minimumSensorSize += 4;
    // The count comes from the file: it must fit in what the section still holds before anything is allocated.
    if (file.HasReadError() || static_cast<u64>(count) * minimumSensorSize > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Sensor attributes declare %u sensors that their record does not hold",
                    count);
        file.EndReadSection();
        return false;
    }
    const u32 first = aSensors.GetCount();
    // A count of zero skips the allocation and is a valid, empty record.
    if (count && aSensors.AddEmpty(count, false) == Array<ObjectSensor, 0>::kInvalidIndex) {
        Log::Error(kLogCategoryLoadSave, "Not enougth memory to load sensor attributes");
        file.EndReadSection();
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        ObjectSensor& sensor = aSensors[first + i];
        file >> sensor.iFlags >> sensor.iID >> sensor.iType >> sensor.iShapeType;
        file >> sensor.oCornerA >> sensor.oCornerB >> sensor.fRadius;
        // A sensor switched off when it was saved comes back on.
        sensor.iFlags = ObjectSensor::kFlagActive;
        bool whole = true;
        if (version <= kLastVersionWithLegacyString) whole = SkipLegacyString(file);
        if (whole && version == kVersionWithSecondLegacyString) whole = SkipLegacyString(file);
        if (!whole) {
            Log::Error(kLogCategoryLoadSave, "Sensor attributes hold a string that runs past their record");
            // Takes out all the entries added by this call, filled or not, so the sensors held
            // before keep their indices.
            aSensors.RemoveAt(first, count);
            file.EndReadSection();
            return false;
        }
    }
    file.EndReadSection();
    return true;
}

bool ObjectSensorAttributes::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    file << aSensors.GetCount();
    for (u32 i = 0; i < aSensors.GetCount(); ++i) {
        const ObjectSensor& sensor = aSensors[i];
        // The active bit is not kept: every sensor loads active.
        file << static_cast<u8>(0) << sensor.iID << sensor.iType << sensor.iShapeType;
        // With the four bytes before them, these make 4 + 12 + 12 + 4 = 32 bytes, the
        // kRecordSensorSize that Load counts on.
        file << sensor.oCornerA << sensor.oCornerB << sensor.fRadius;
    }
    return file.EndWriteSection();
}

bool ObjectSensorAttributes::Copy(const Object& source) {
    // Emptied before the source is looked at, so a source without a sensor block leaves this one
    // without sensors and still counts as success.
    aSensors.RemoveAll(false);
    const ObjectAttributes* block = source.GetAttributes(Object::kTypeSensor);
    if (!block) return true;
    return aSensors.Copy(static_cast<const ObjectSensorAttributes*>(block)->aSensors);
}

// Sensors -----------------------------------------------------------------------------------------------------------

bool ObjectSensorAttributes::CreateSensor(u32& index) {
    ObjectSensor sensor;
    sensor.iFlags = ObjectSensor::kFlagActive;
    sensor.iID = 0;
    sensor.iType = kObjectSensorTypeDefault;
    sensor.iShapeType = kObjectSensorShapeSphere;
    sensor.oCornerA = Vector3();
    sensor.oCornerB = Vector3();
    sensor.fRadius = 1.0f;
    const u32 added = aSensors.Add(sensor);
    if (added == Array<ObjectSensor, 0>::kInvalidIndex) return false;
    // Written only on success; after a failure the caller's index is unchanged.
    index = added;
    return true;
}

void ObjectSensorAttributes::DestroySensorAt(u32 index) {
    if (index < aSensors.GetCount()) aSensors.RemoveAt(index, 1);
    RefreshOwner();
}

void ObjectSensorAttributes::DestroyAllSensors() {
    // The owner is refreshed while the remaining sensors are still listed. A list that is already
    // empty causes no refresh, unlike DestroySensorAt.
    while (aSensors.GetCount()) {
        aSensors.RemoveAt(0, 1);
        RefreshOwner();
    }
}

void ObjectSensorAttributes::SetSensorActiveAt(u32 index, bool active) {
    // No refresh is needed, because ComputeBoundingBox counts inactive sensors too.
    if (active) aSensors[index].iFlags |= ObjectSensor::kFlagActive;
    else aSensors[index].iFlags &= static_cast<u8>(~ObjectSensor::kFlagActive);
}

void ObjectSensorAttributes::SetSensorShapeTypeAt(u32 index, ObjectSensorShapeType shape) {
    // The stored corners are not converted: a sphere switched to a box takes its old centre as the
    // box's minimum.
    aSensors[index].iShapeType = shape;
    RefreshOwner();
}

void ObjectSensorAttributes::SetSensorLocalSphereAt(u32 index, const Sphere& sphere) {
    // The shape type stays as it is; SetSensorShapeTypeAt sets it separately.
    aSensors[index].oCornerA = sphere.centre;
    aSensors[index].fRadius = sphere.radius;
    RefreshOwner();
}

void ObjectSensorAttributes::SetSensorLocalBoxAt(u32 index, const Box& box) {
    aSensors[index].oCornerA = box.min;
    aSensors[index].oCornerB = box.max;
    RefreshOwner();
}

Sphere ObjectSensorAttributes::GetSensorLocalSphereAt(u32 index) const {
    return Sphere(aSensors[index].oCornerA, aSensors[index].fRadius);
}

Box ObjectSensorAttributes::GetSensorLocalBoxAt(u32 index) const {
    return Box(aSensors[index].oCornerA, aSensors[index].oCornerB);
}

Box ObjectSensorAttributes::GetSensorLocalBoxScaledAt(u32 index) const {
    const Vector3 scale = GetOwnerScale();
    return Box(aSensors[index].oCornerA.Scale(scale), aSensors[index].oCornerB.Scale(scale));
}

Sphere ObjectSensorAttributes::GetSensorSphereAt(u32 index) const {
    const Vector3 scale = GetOwnerScale();
    const ObjectSensor& sensor = aSensors[index];
    // The centre is scaled first, then turned, then moved. Rotation and position are global but
    // the scale is the owner's own, so a parent's scale does not alter the radius. A scale of (1,
    // 2, 3) has mean 2 and turns radius 2 into about 4.
    const Vector3 centre =
        TurnToWorld(GlobalRotationOf(pOwner), sensor.oCornerA.Scale(scale)) + GlobalPositionOf(pOwner);
    return Sphere(centre, sensor.fRadius * (((scale.x + scale.y) + scale.z) * kOneThird));
}

Cylinder ObjectSensorAttributes::GetSensorCylinderAt(u32) const {
    // The same cylinder that the code below gives for an unscaled, unturned owner at the origin.
    if (!pOwner) return Cylinder(Vector3(0.0f, 0.0f, -0.5f), Vector3(0.0f, 0.0f, 0.5f), 1.0f);
    const Transform& transform = pOwner->oTransform;
    Vector3 axis = TurnToWorld(transform.rotation, Vector3(0.0f, 0.0f, 1.0f));
    axis.Normalize();
    // Half the length goes to each side of the translation: a Z scale of 4 puts the ends 2 away
    // from it.
    const Vector3 half = axis * (0.5f * transform.scale.z);
    return Cylinder(transform.translation - half, transform.translation + half, transform.scale.x);
}

// Bounds ------------------------------------------------------------------------------------------------------------

bool ObjectSensorAttributes::ComputeBoundingBox(Box& box) const {
    bool found = false;
    for (u32 i = 0; i < aSensors.GetCount(); ++i) {
        // `first` stays true until a sensor yields a box, so a leading cylinder, which has none,
        // does not stop the next sensor from setting the result.
        if (AddSensorBox(aSensors[i], i, !found, box)) found = true;
    }
    return found;
}

bool ObjectSensorAttributes::AddSensorBox(const ObjectSensor& sensor, u32 index, bool first, Box& box) const {
    Box sensorBox;
    if (sensor.iShapeType == kObjectSensorShapeSphere) {
        const Sphere sphere = GetSensorSphereAt(index);
        const Vector3 extent(sphere.radius, sphere.radius, sphere.radius);
        sensorBox = Box(sphere.centre - extent, sphere.centre + extent);
    } else if (sensor.iShapeType == kObjectSensorShapeBox) {
        const Box local = GetSensorLocalBoxScaledAt(index);
        const Quaternion rotation = GlobalRotationOf(pOwner);
        // The local box need not be centred on the owner, so its centre is turned as well as its
        // corner offsets.
        const Vector3 centre = GlobalPositionOf(pOwner) + TurnToWorld(rotation, local.GetCentre());
        const Vector3 half = local.GetHalfExtents();
        // Each bit of the number picks the sign on one axis: corner 5, binary 101, is (+x, -y,
        // +z).
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 offset((corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y,
                                 (corner & 4) ? half.z : -half.z);
            const Vector3 point = centre + TurnToWorld(rotation, offset);
            // The first corner sets the box, so the default box's contents never enter the merge.
            if (corner == 0) sensorBox = Box(point, point);
            else sensorBox.Merge(Box(point, point));
        }
    } else {
        return false;
    }
    if (first) box = sensorBox;
    else box.Merge(sensorBox);
    return true;
}

void ObjectSensorAttributes::RefreshOwner() {
    if (pOwner) pOwner->Update(true);
}

Vector3 ObjectSensorAttributes::GetOwnerScale() const {
    // A scale of one, with the identity rotation and the origin, leaves the shapes of a block
    // without owner in local coordinates.
    return pOwner ? pOwner->oTransform.scale : Vector3(1.0f, 1.0f, 1.0f);
}

}  // namespace EngineCore
}  // namespace Veltane
