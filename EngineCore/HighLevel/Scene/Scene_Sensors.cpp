#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace Veltane {
namespace EngineCore {

namespace {

// The handler the sensor pass addresses.
const char* const kSensorCollisionHandler = "onSensorCollision";

// Returns the sensor block of an object, or null.
const ObjectSensorAttributes* SensorsOf(const Object& object) {
    return static_cast<const ObjectSensorAttributes*>(object.GetAttributes(Object::kTypeSensor));
}

// The pass's sort key: the distance from the origin to the nearest point of the object's bounding sphere. A NaN
// key sorts last, so that the order stays total and the sort never reads outside the array.
float SortKey(const Object& object) {
    const float key = object.oBoundingSphere.centre.GetLength() - object.oBoundingSphere.radius;
    return std::isnan(key) ? INFINITY : key;
}

// The sort's comparison of two keys. Equal keys answer 0: a comparison that never does breaks the sort's contract.
int CompareKeys(float keyA, float keyB) { return keyA < keyB ? -1 : (keyB < keyA ? 1 : 0); }

// The distance from the origin to the farthest point of the object's bounding sphere.
float Reach(const Object& object) {
    return object.oBoundingSphere.centre.GetLength() + object.oBoundingSphere.radius;
}

// Moves a world point into an object's frame: less its world position, turned back by its world rotation.
// TransformVector applies the inverse of the turn the rotation draws with, which is the one wanted here.
Vector3 ToOwnerFrame(const Object& owner, const Vector3& point) {
    const Transform& transform = owner.oTransform;
    return transform.ComputeGlobalRotation().TransformVector(point - transform.ComputeGlobalTranslation());
}

// One sensor's volume in the form the pair tests read it.
struct SensorVolume {
    const Object* pOwner;
    u8 iShape;
    Sphere oSphere;   // sphere: in world space
    Box oLocalBox;    // box: in the owner's frame, scaled
    float aCentre[3];  // box: the oriented box in world space
    float aExtents[3];
    float aAxes[9];
};

void BuildVolume(const Object& owner, const ObjectSensorAttributes& sensors, u32 index, SensorVolume& volume) {
    volume.pOwner = &owner;
    volume.iShape = sensors.GetSensorAt(index).iShapeType;
    if (volume.iShape == kObjectSensorShapeSphere) {
        volume.oSphere = sensors.GetSensorSphereAt(index);
        return;
    }
    volume.oLocalBox = sensors.GetSensorLocalBoxScaledAt(index);
    const Transform& transform = owner.oTransform;
    Vector3 centre = volume.oLocalBox.GetCentre();
    transform.LocalToGlobal(centre, true, true, false, true);
    const Vector3 extents = volume.oLocalBox.GetHalfExtents();
    const bool hasParent = (transform.flags & Transform::kHasParent) != 0;
    const Vector3 axes[3] = {hasParent ? transform.ComputeGlobalXAxis() : transform.GetXAxis(kParentSpace),
                             hasParent ? transform.ComputeGlobalYAxis() : transform.GetYAxis(kParentSpace),
                             hasParent ? transform.ComputeGlobalZAxis() : transform.GetZAxis(kParentSpace)};
    for (int i = 0; i < 3; ++i) {
        volume.aCentre[i] = centre[i];
        volume.aExtents[i] = extents[i];
        for (int j = 0; j < 3; ++j) volume.aAxes[i * 3 + j] = axes[i][j];
    }
}

bool SphereMeetsBox(const SensorVolume& sphere, const SensorVolume& box) {
    const Vector3 local = ToOwnerFrame(*box.pOwner, sphere.oSphere.centre);
    return box.oLocalBox.GetSquaredDistanceTo(local) <= sphere.oSphere.radius * sphere.oSphere.radius;
}

// Returns whether two sensor volumes (spheres or boxes) overlap.
bool VolumesOverlap(const SensorVolume& a, const SensorVolume& b) {
    const bool aSphere = a.iShape == kObjectSensorShapeSphere;
    const bool bSphere = b.iShape == kObjectSensorShapeSphere;
    if (aSphere && bSphere) {
        const float reach = a.oSphere.radius + b.oSphere.radius;
        return (a.oSphere.centre - b.oSphere.centre).GetSquaredLength() < reach * reach;
    }
    if (aSphere) return SphereMeetsBox(a, b);
    if (bSphere) return SphereMeetsBox(b, a);
    return Math::TestOBBIntersection(a.aExtents, a.aCentre, a.aAxes, b.aExtents, b.aCentre, b.aAxes);
}

// Queues "onSensorCollision" (own sensor ID, other object, other sensor ID) for each active instance of the
// object's AI whose model handles it.
void SendSensorCollision(MessageManager& messages, const String& handler, const Object& target, u8 ownID,
                         const Object& other, u8 otherID) {
    const AIController* controller = target.GetAIController();
    if (!(target.iStatusFlags & Object::kControllerAI) || !controller) return;
    for (u32 i = 0; i < controller->GetAIInstanceCount(); ++i) {
        const AIInstance* instance = controller->GetAIInstanceAt(i);
        const AIModel* model = instance ? instance->GetModel() : nullptr;
        if (!model || !instance->IsActive() || !model->HasEventHandler(handler)) continue;
        messages.PushMessageArgument(handler.CStr());
        messages.PushMessageArgument(static_cast<float>(ownID));
        messages.PushMessageArgument(&other);
        messages.PushMessageArgument(static_cast<float>(otherID));
        messages.SendAIMessage(&target, model->GetLuaName().CStr(), MessageManager::kMessageObjectEvent);
    }
}

// Tests every pair of taking-part sensors of A and B by shape and tells both sides of each overlap.
void TestSensorPairs(MessageManager& messages, const String& handler, const Object& a, const Object& b) {
    const ObjectSensorAttributes* sensorsA = SensorsOf(a);
    const ObjectSensorAttributes* sensorsB = SensorsOf(b);
    if (!sensorsA || !sensorsB) return;
    SensorVolume volumeA, volumeB;
    for (u32 i = 0; i < sensorsA->GetSensorCount(); ++i) {
        const ObjectSensor& sensorA = sensorsA->GetSensorAt(i);
        if (!sensorA.TakesPart() || !sensorA.HasVolume()) continue;
        BuildVolume(a, *sensorsA, i, volumeA);
        for (u32 j = 0; j < sensorsB->GetSensorCount(); ++j) {
            const ObjectSensor& sensorB = sensorsB->GetSensorAt(j);
            if (!sensorB.TakesPart() || !sensorB.HasVolume()) continue;
            BuildVolume(b, *sensorsB, j, volumeB);
            if (!VolumesOverlap(volumeA, volumeB)) continue;
            SendSensorCollision(messages, handler, a, sensorA.iID, b, sensorB.iID);
            SendSensorCollision(messages, handler, b, sensorB.iID, a, sensorA.iID);
        }
    }
}

// The ray hit test against one sensor's volume; d is the squared distance Ray3 reports.
bool RayHitsSensor(const Ray3& ray, const Object& owner, const ObjectSensorAttributes& sensors, u32 index, float& d) {
    if (sensors.GetSensorAt(index).iShapeType == kObjectSensorShapeSphere)
        return ray.Intersect(sensors.GetSensorSphereAt(index), d);
    const Ray3 local(ToOwnerFrame(owner, ray.start), ToOwnerFrame(owner, ray.end));
    return local.Intersect(sensors.GetSensorLocalBoxScaledAt(index), d);
}

// The search behind the three first-hit queries: the nearest taking-part sensor whose ID lies in [lowest, highest].
bool FindFirstHitSensor(Scene& scene, const Ray3& ray, Object*& hit, float& distance, u8& sensorID, u8 lowest,
                        u8 highest) {
    hit = nullptr;
    distance = FLT_MAX;
    sensorID = 0;
    SceneObjectIterator objects(&scene, Object::kTypeSensor);
    while (Object* object = objects.GetNextObject()) {
        float d;
        if (!(object->iStateFlags & Object::kStateActive)) continue;
        if (!ray.Intersect(object->oBoundingSphere, d) || !(d < distance)) continue;
        const ObjectSensorAttributes* sensors = SensorsOf(*object);
        if (!sensors) continue;
        for (u32 i = 0; i < sensors->GetSensorCount(); ++i) {
            const ObjectSensor& sensor = sensors->GetSensorAt(i);
            if (!sensor.TakesPart() || !sensor.HasVolume() || sensor.iID < lowest || sensor.iID > highest) continue;
            if (RayHitsSensor(ray, *object, *sensors, i, d) && d < distance) {
                hit = object;
                distance = d;
                sensorID = sensor.iID;
            }
        }
    }
    return hit != nullptr;
}

// Returns whether two spheres overlap: the centres nearer than the sum of the radii.
bool SpheresOverlap(const Sphere& a, const Sphere& b) {
    const float reach = a.radius + b.radius;
    return (a.centre - b.centre).GetSquaredLength() < reach * reach;
}

// Returns whether an object's editor name passes a name search; `text` is not empty.
bool NameMatches(const Object& object, const String& text, bool atStart, bool caseSensitive) {
    if (!object.pEditionData) return false;
    const String& name = object.pEditionData->oName;
    if (name.IsEmpty()) return false;
    if (atStart) return name.FindFirst(text.CStr(), 0, text.GetLength(), caseSensitive, false) == 0;
    return name.FindFirst(text.CStr(), 0, String::kNotFound, caseSensitive, false) != String::kNotFound;
}

}  // namespace

// Sensor pass -------------------------------------------------------------------------------------------------------

int Scene::SensorObject_SortFunc(const void* a, const void* b) {
    return CompareKeys(SortKey(**static_cast<Object* const*>(a)), SortKey(**static_cast<Object* const*>(b)));
}

void Scene::UpdateSensors() {
    Game* game = Kernel::GetInstance()->pCurrentGame;
    MessageManager* messages = game ? game->pMessageManager : nullptr;
    const u32 count = aFrameSensors.GetCount();
    if (!messages || count < 2) return;
    SortFrameSensors();
    // Made once a pass: the handler tables are keyed by String.
    const String handler(kSensorCollisionHandler);
    for (u32 i = 0; i < count; ++i) {
        const Object& a = *aFrameSensors[i];
        const float reach = Reach(a);
        for (u32 j = i + 1; j < count; ++j) {
            // Sorted by nearest point: once B starts beyond A's farthest point, every later object does too.
            if (reach < FrameSensorKey(j)) break;
            const Object& b = *aFrameSensors[j];
            if (!((a.iStatusFlags | b.iStatusFlags) & Object::kControllerAI)) continue;
            if (pSectorManager && !pSectorManager->AreSectorsOverlapping(a.iSector, b.iSector)) continue;
            if (!a.oBoundingBox.Overlaps(b.oBoundingBox)) continue;
            TestSensorPairs(*messages, handler, a, b);
        }
    }
}

void Scene::SortFrameSensors() {
    const u32 count = aFrameSensors.GetCount();
    aSensorSortEntries.RemoveAll(false);
    if (aSensorSortEntries.AddEmpty(count, false) == Array<SensorSortEntry>::kInvalidIndex) {
        // Without room for the keys, the objects are sorted in place, each key computed at every comparison.
        std::qsort(aFrameSensors.GetData(), count, sizeof(Object*), SensorObject_SortFunc);
        return;
    }
    // Each key is computed once: the comparisons then cost no square root.
    for (u32 i = 0; i < count; ++i) aSensorSortEntries[i] = {SortKey(*aFrameSensors[i]), aFrameSensors[i]};
    std::qsort(aSensorSortEntries.GetData(), count, sizeof(SensorSortEntry), [](const void* a, const void* b) {
        return CompareKeys(static_cast<const SensorSortEntry*>(a)->fKey, static_cast<const SensorSortEntry*>(b)->fKey);
    });
    for (u32 i = 0; i < count; ++i) aFrameSensors[i] = aSensorSortEntries[i].pObject;
}

float Scene::FrameSensorKey(u32 index) const {
    return aSensorSortEntries.GetCount() == aFrameSensors.GetCount() ? aSensorSortEntries[index].fKey
                                                                      : SortKey(*aFrameSensors[index]);
}

// Rays --------------------------------------------------------------------------------------------------------------

bool Scene::GetFirstHitSensorObject(const Ray3& ray, Object*& hit, float& distance, u8& sensorID) {
    return FindFirstHitSensor(*this, ray, hit, distance, sensorID, 0, 0xFF);
}

bool Scene::GetFirstHitSensorObjectWithID(const Ray3& ray, Object*& hit, float& distance, u8 sensorID) {
    u8 found;
    return FindFirstHitSensor(*this, ray, hit, distance, found, sensorID, sensorID);
}

bool Scene::GetFirstHitSensorObjectWithIDInRange(const Ray3& ray, Object*& hit, float& distance, u8& sensorID,
                                                 u8 lowest, u8 highest) {
    return FindFirstHitSensor(*this, ray, hit, distance, sensorID, lowest, highest);
}

bool Scene::LaunchRay(u32 type, const Ray3& ray, Object*& hit, Vector3* point, Vector3* normal) {
    aWorkObjects.RemoveAll(false);
    if (!SearchCollidingObjects(type, ray, aWorkObjects)) return false;
    const Vector3 direction = ray.end - ray.start;
    float best = direction.GetSquaredLength();
    Object* nearest = nullptr;
    for (u32 i = 0; i < aWorkObjects.GetCount(); ++i) {
        Object* candidate = aWorkObjects[i];
        // The mask may select objects without a shape: they have no mesh to hit.
        const ObjectAttributes* block = candidate->GetAttributes(Object::kTypeShape);
        if (!block) continue;
        u32 subset;
        float d;
        if (static_cast<const ObjectShapeAttributes*>(block)->SearchNearestIntersectingMeshSubset(ray, subset, &d,
                                                                                                  nullptr) &&
            d < best) {
            nearest = candidate;
            best = d;
        }
    }
    aWorkObjects.RemoveAll(false);
    if (!nearest) return false;
    hit = nearest;
    if (point) *point = ray.start + direction.GetNormalized() * Math::Sqrt(best);
    if (normal) *normal = Vector3(0.0f, 1.0f, 0.0f);
    return true;
}

// Overlap searches --------------------------------------------------------------------------------------------------

bool Scene::SearchCollidingObjects(u32 type, const Object& object, Array<Object*>& found) const {
    return SearchCollidingObjects(type, object.oBoundingSphere, found);
}

bool Scene::SearchCollidingObjects(u32 type, const Sphere& sphere, Array<Object*>& found) const {
    bool any = false;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (Object* object = objects.GetNextObject()) {
        if (SpheresOverlap(object->oBoundingSphere, sphere) && found.Add(object) != Array<Object*>::kInvalidIndex)
            any = true;
    }
    return any;
}

bool Scene::SearchCollidingObjects(u32 type, const Ray3& ray, Array<Object*>& found) const {
    bool any = false;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (Object* object = objects.GetNextObject()) {
        if (ray.Intersect(object->oBoundingSphere) && found.Add(object) != Array<Object*>::kInvalidIndex) any = true;
    }
    return any;
}

Sphere Scene::ComputeBoundingSphere(u32 type, bool leaveOutCamera) {
    Sphere sphere;
    UpdateAllObjects();
    const Object* skipped = leaveOutCamera ? pActiveCamera : nullptr;
    Vector3 sum;
    u32 centres = 0;
    SceneObjectIterator forMean(this, type);
    while (const Object* object = forMean.GetNextObject()) {
        if (object == skipped) continue;
        sum += object->oBoundingSphere.centre;
        ++centres;
    }
    if (centres) sphere.centre = sum / static_cast<float>(centres);
    SceneObjectIterator forGrowth(this, type);
    while (const Object* object = forGrowth.GetNextObject()) {
        if (object == skipped) continue;
        const Sphere& other = object->oBoundingSphere;
        // Each axis joins the two intervals with the radius of the step's start; the sphere then takes the
        // longest half-length.
        float radius = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float low = std::fmin(sphere.centre[axis] - sphere.radius, other.centre[axis] - other.radius);
            const float high = std::fmax(sphere.centre[axis] + sphere.radius, other.centre[axis] + other.radius);
            sphere.centre[axis] = (low + high) * 0.5f;
            radius = std::fmax(radius, (high - low) * 0.5f);
        }
        sphere.radius = radius;
    }
    return sphere;
}

// Counts and searches -----------------------------------------------------------------------------------------------

bool Scene::IsTemporary(const Object& object) {
    return (object.iStatusFlags & Object::kStatusTemporary) || (object.GetID() & kRuntimeObjectIDBit);
}

bool Scene::IsSaveable(const Object& object) {
    // Objects inside a group are saved within the group's record.
    return !IsTemporary(object) && !(object.iStatusFlags & Object::kStatusHasParent);
}

u32 Scene::SearchObjectCount(u32 type) const {
    u32 count = 0;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (objects.GetNextObject()) ++count;
    return count;
}

u32 Scene::SearchTemporaryObjectCount(u32 type) const {
    u32 count = 0;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (const Object* object = objects.GetNextObject()) count += IsTemporary(*object) ? 1 : 0;
    return count;
}

u32 Scene::SearchInGroupObjectCount(u32 type) const {
    u32 count = 0;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (const Object* object = objects.GetNextObject()) count += (object->iStatusFlags & Object::kStatusHasParent) ? 1 : 0;
    return count;
}

u32 Scene::SearchSaveableObjectCount(u32 type) const {
    u32 count = 0;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (const Object* object = objects.GetNextObject()) count += IsSaveable(*object) ? 1 : 0;
    return count;
}

bool Scene::SearchAllObjects(u32 type, Array<Object*>& found) const {
    bool any = false;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (Object* object = objects.GetNextObject()) {
        if (found.Add(object) != Array<Object*>::kInvalidIndex) any = true;
    }
    return any;
}

bool Scene::SearchAllObjectsInFrustum(u32 type, const Frustum& frustum, Array<Object*>& found) const {
    bool selected = false;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (Object* object = objects.GetNextObject()) {
        selected = true;
        if (object->IsInFrustum(frustum)) found.Add(object);
    }
    return selected;
}

Object* Scene::SearchObjectWithName(u32 type, const String& name) {
    SceneObjectIterator objects(this, type);
    while (Object* object = objects.GetNextObject()) {
        if (object->pEditionData && object->pEditionData->oName == name) return object;
    }
    return nullptr;
}

bool Scene::SearchObjectsWitchNameContains(u32 type, const String& text, Array<Object*>& found,
                                           bool caseSensitive) const {
    if (text.IsEmpty()) return false;
    bool any = false;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (Object* object = objects.GetNextObject()) {
        if (NameMatches(*object, text, false, caseSensitive) && found.Add(object) != Array<Object*>::kInvalidIndex)
            any = true;
    }
    return any;
}

bool Scene::SearchObjectsWitchNameBeginsWith(u32 type, const String& text, Array<Object*>& found,
                                             bool caseSensitive) const {
    if (text.IsEmpty()) return false;
    bool any = false;
    SceneObjectIterator objects(const_cast<Scene*>(this), type);
    while (Object* object = objects.GetNextObject()) {
        if (NameMatches(*object, text, true, caseSensitive) && found.Add(object) != Array<Object*>::kInvalidIndex)
            any = true;
    }
    return any;
}

}  // namespace EngineCore
}  // namespace Veltane
