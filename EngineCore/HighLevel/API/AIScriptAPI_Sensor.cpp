/*
 * Implements the Lua-callable functions that edit and query an object's sensors, and the two
 * tables that publish them to scripts. A call resolves its first argument to an object and that
 * object's sensor block, usually checks a zero-based index against the sensor count, then reads or
 * writes through the block. Nothing is kept between calls, so handle and index are resolved afresh
 * each time. Shapes are stored in the object's local space: positions are converted on the way in
 * and out, while radii and sizes pass through unconverted.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Sensor.h"

#include <lua.hpp>

#include <cmath>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// Returns the sensor block of the object the first argument names, or null.
ObjectSensorAttributes* GetSensors(lua_State* state, Object** owner = nullptr) {
    Object* object = Rules::GetObjectOfKind(state, 1, Object::kTypeSensor);
    if (owner) *owner = object;
    return object ? static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor)) : nullptr;
}

// Returns the sensor block when the second argument names one of its sensors, writing the index; else null.
ObjectSensorAttributes* GetSensorsAt(lua_State* state, u32& index, Object** owner = nullptr) {
    ObjectSensorAttributes* sensors = GetSensors(state, owner);
    // The index is written whether or not the lookup succeeds, so it is meaningful only with a
    // non-null result. Being unsigned, it needs just the upper check: with 3 sensors, 0 to 2 pass
    // and 3 gives null.
    index = Rules::GetUnsignedInteger(state, 2);
    return sensors && index < sensors->GetSensorCount() ? sensors : nullptr;
}

// Takes the sensor block away with its last sensor.
void RemoveSensorAttributes(Object& object, ObjectSensorAttributes& sensors) {
    sensors.DestroyAllSensors();
    object.DestroyAttributes(Object::kTypeSensor);
}

// Converts a local point into `space`; a space outside global and parent is local.
Vector3 FromLocal(const Object& object, Vector3 point, Space space) {
    if (space == kGlobalSpace) object.oTransform.LocalToGlobal(point, true, true, true, true);
    else if (space == kParentSpace) object.oTransform.LocalToParent(point, true, true, true, true);
    return point;
}

// Pushes one nil, a getter's failure value.
int PushNil(lua_State* state) {
    lua_pushnil(state);
    return 1;
}

// Pushes three nils, a three-value getter's failure values.
int PushNils(lua_State* state) {
    for (int i = 0; i < 3; ++i) lua_pushnil(state);
    return 3;
}

}  // namespace

int AIScriptAPI_sensor_getCount(lua_State* state) {
    const ObjectSensorAttributes* sensors = GetSensors(state);
    // An object without a sensor block counts as having 0 sensors, so a script's loop over the
    // count simply does not run.
    Rules::PushUnsigned(state, sensors ? sensors->GetSensorCount() : 0);
    return 1;
}

int AIScriptAPI_sensor_setActiveAt(lua_State* state) {
    u32 index;
    if (ObjectSensorAttributes* sensors = GetSensorsAt(state, index))
        sensors->SetSensorActiveAt(index, Rules::GetBoolean(state, 3));
    return 0;
}

int AIScriptAPI_sensor_isActiveAt(lua_State* state) {
    u32 index;
    const ObjectSensorAttributes* sensors = GetSensorsAt(state, index);
    // The null test comes first and short-circuits, so the flags are read only from a sensor that
    // exists; the && also reduces the masked bit to a plain true or false.
    Rules::PushBoolean(state, sensors && (sensors->GetSensorAt(index).iFlags & ObjectSensor::kFlagActive));
    return 1;
}

int AIScriptAPI_sensor_setAllActive(lua_State* state) {
    ObjectSensorAttributes* sensors = GetSensors(state);
    if (!sensors) return 0;
    const bool active = Rules::GetBoolean(state, 2);
    for (u32 i = 0; i < sensors->GetSensorCount(); ++i) sensors->SetSensorActiveAt(i, active);
    return 0;
}

int AIScriptAPI_sensor_removeAll(lua_State* state) {
    Object* object;
    if (ObjectSensorAttributes* sensors = GetSensors(state, &object)) RemoveSensorAttributes(*object, *sensors);
    return 0;
}

int AIScriptAPI_sensor_removeAt(lua_State* state) {
    Object* object;
    ObjectSensorAttributes* sensors = GetSensors(state, &object);
    if (!sensors) return 0;
    sensors->DestroySensorAt(Rules::GetUnsignedInteger(state, 2));
    // The count is read after the removal: taking index 0 from a block of one leaves 0, and the
    // empty block goes too, so the object no longer resolves as one with sensors.
    if (sensors->GetSensorCount() == 0) RemoveSensorAttributes(*object, *sensors);
    return 0;
}

int AIScriptAPI_sensor_add(lua_State* state) {
    // Uses the plain object lookup, not GetSensors, because an object that has no sensors yet must
    // be accepted here.
    Object* object = Rules::GetObject(state, 1);
    if (!object) {
        Rules::PushBoolean(state, false);
        return 1;
    }
    // Remembered before anything is created, so that a failed add takes away only a block made by
    // this call and never one that already holds sensors.
    const bool hadSensors = object->GetAttributes(Object::kTypeSensor) != nullptr;
    if (!hadSensors) object->CreateAttributes(Object::kTypeSensor);
    // Fetched again after the possible creation; null here means the attributes could not be made.
    ObjectSensorAttributes* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
    u32 index;
    if (!sensors || !sensors->CreateSensor(index)) {
        // Short of memory: the object is left as it was.
        if (sensors && !hadSensors) object->DestroyAttributes(Object::kTypeSensor);
        Rules::PushBoolean(state, false);
        return 1;
    }
    // The shape is set on the index CreateSensor has just written. The value is cut to 8 bits
    // without a range check, so 257 arrives as 1.
    sensors->SetSensorShapeTypeAt(index, static_cast<ObjectSensorShapeType>(static_cast<u8>(Rules::GetSignedInteger(state, 2))));
    Rules::PushBoolean(state, true);
    return 1;
}

int AIScriptAPI_sensor_getIDAt(lua_State* state) {
    u32 index;
    const ObjectSensorAttributes* sensors = GetSensorsAt(state, index);
    if (!sensors) return PushNil(state);
    Rules::PushUnsigned(state, sensors->GetSensorAt(index).iID);
    return 1;
}

// The cast keeps the ID within a byte: 300 is passed on as 44.
int AIScriptAPI_sensor_setIDAt(lua_State* state) {
    u32 index;
    if (ObjectSensorAttributes* sensors = GetSensorsAt(state, index))
        sensors->SetSensorIDAt(index, static_cast<u8>(Rules::GetUnsignedInteger(state, 3)));
    return 0;
}

int AIScriptAPI_sensor_getShapeTypeAt(lua_State* state) {
    u32 index;
    const ObjectSensorAttributes* sensors = GetSensorsAt(state, index);
    if (!sensors) return PushNil(state);
    // Scripts can compare this with kShapeTypeBox and kShapeTypeSphere, which are published from
    // the same enumeration.
    Rules::PushUnsigned(state, sensors->GetSensorAt(index).iShapeType);
    return 1;
}

int AIScriptAPI_sensor_setSphereCenterAt(lua_State* state) {
    u32 index;
    Object* object;
    ObjectSensorAttributes* sensors = GetSensorsAt(state, index, &object);
    if (!sensors) return 0;
    // The coordinates fill arguments 3 to 5, which puts the space at 6; the getter takes no
    // coordinates and reads its space at 3.
    const Vector3 centre = Rules::PointToLocal(object->oTransform, Rules::GetVector3(state, 3), Rules::GetSpace(state, 6));
    // Centre and radius are set together, so the current radius is passed back to keep it.
    sensors->SetSensorLocalSphereAt(index, Sphere(centre, sensors->GetSensorAt(index).fRadius));
    return 0;
}

int AIScriptAPI_sensor_setSphereRadiusAt(lua_State* state) {
    u32 index;
    ObjectSensorAttributes* sensors = GetSensorsAt(state, index);
    if (!sensors) return 0;
    // For a sphere, oCornerA holds the local centre; it is passed back so that only the radius
    // changes.
    sensors->SetSensorLocalSphereAt(index, Sphere(sensors->GetSensorAt(index).oCornerA, Rules::GetNumber(state, 3)));
    return 0;
}

int AIScriptAPI_sensor_getSphereCenterAt(lua_State* state) {
    u32 index;
    Object* object;
    const ObjectSensorAttributes* sensors = GetSensorsAt(state, index, &object);
    if (!sensors) return PushNils(state);
    return Rules::PushVector3(state, FromLocal(*object, sensors->GetSensorAt(index).oCornerA, Rules::GetSpace(state, 3)));
}

int AIScriptAPI_sensor_getSphereRadiusAt(lua_State* state) {
    u32 index;
    const ObjectSensorAttributes* sensors = GetSensorsAt(state, index);
    if (!sensors) return PushNil(state);
    Rules::PushNumber(state, sensors->GetSensorAt(index).fRadius);
    return 1;
}

int AIScriptAPI_sensor_setBoxCenterAt(lua_State* state) {
    u32 index;
    Object* object;
    ObjectSensorAttributes* sensors = GetSensorsAt(state, index, &object);
    if (!sensors) return 0;
    const Vector3 centre = Rules::PointToLocal(object->oTransform, Rules::GetVector3(state, 3), Rules::GetSpace(state, 6));
    const Box box = sensors->GetSensorLocalBoxAt(index);
    // The move is worked out in local space and added to both corners, which keeps the size. A box
    // from (0,0,0) to (2,2,2) has its centre at (1,1,1); a new centre of (5,1,1) gives a move of
    // (4,0,0) and corners (4,0,0) and (6,2,2).
    const Vector3 move = centre - box.GetCentre();
    sensors->SetSensorLocalBoxAt(index, Box(box.min + move, box.max + move));
    return 0;
}

int AIScriptAPI_sensor_setBoxSizeAt(lua_State* state) {
    u32 index;
    ObjectSensorAttributes* sensors = GetSensorsAt(state, index);
    if (!sensors) return 0;
    // The centre is read before the corners are replaced. With centre (1,1,1), a size of (4,2,2)
    // gives a half of (2,1,1) and corners (-1,0,0) and (3,2,2).
    const Vector3 centre = sensors->GetSensorLocalBoxAt(index).GetCentre();
    // The size is taken as given: a negative one swaps the corners.
    const Vector3 half = Rules::GetVector3(state, 3) * 0.5f;
    sensors->SetSensorLocalBoxAt(index, Box(centre - half, centre + half));
    return 0;
}

int AIScriptAPI_sensor_getBoxCenterAt(lua_State* state) {
    u32 index;
    Object* object;
    const ObjectSensorAttributes* sensors = GetSensorsAt(state, index, &object);
    if (!sensors) return PushNils(state);
    return Rules::PushVector3(state, FromLocal(*object, sensors->GetSensorLocalBoxAt(index).GetCentre(),
                                               Rules::GetSpace(state, 3)));
}

int AIScriptAPI_sensor_getBoxSizeAt(lua_State* state) {
    u32 index;
    const ObjectSensorAttributes* sensors = GetSensorsAt(state, index);
    if (!sensors) return PushNils(state);
    const Box box = sensors->GetSensorLocalBoxAt(index);
    const Vector3 size = box.max - box.min;
    // Corners may be stored swapped, so the differences are made positive: x corners of 3 and -1
    // differ by -4 and are reported as 4.
    return Rules::PushVector3(state, Vector3(std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)));
}

// Each record pairs the script name with its function, then names the results and the arguments in
// the order the function reads them by position. The header fixes the array's length, so a new
// record needs kFunctionsCount raised with it, and the empty record must stay last.
const ScriptAPIFunctionDesc AIScriptAPI_Sensor::aTheFunctions[] = {
    {"getCount", AIScriptAPI_sensor_getCount, "nCount", "hObject", "", 0},
    {"setActiveAt", AIScriptAPI_sensor_setActiveAt, "", "hObject, nIndex, bActive", "", 0},
    {"isActiveAt", AIScriptAPI_sensor_isActiveAt, "bActive", "hObject, nIndex", "", 0},
    {"setAllActive", AIScriptAPI_sensor_setAllActive, "", "hObject, bActive", "", 0},
    {"removeAll", AIScriptAPI_sensor_removeAll, "", "hObject", "", 0},
    {"removeAt", AIScriptAPI_sensor_removeAt, "", "hObject, nIndex", "", 0},
    {"add", AIScriptAPI_sensor_add, "bOK", "hObject, kShapeType", "", 0},
    {"getIDAt", AIScriptAPI_sensor_getIDAt, "nID", "hObject, nIndex", "", 0},
    {"setIDAt", AIScriptAPI_sensor_setIDAt, "", "hObject, nIndex, nID", "", 0},
    {"getShapeTypeAt", AIScriptAPI_sensor_getShapeTypeAt, "kShapeType", "hObject, nIndex", "", 0},
    {"setSphereCenterAt", AIScriptAPI_sensor_setSphereCenterAt, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setSphereRadiusAt", AIScriptAPI_sensor_setSphereRadiusAt, "", "hObject, nIndex, nRadius", "", 0},
    {"getSphereCenterAt", AIScriptAPI_sensor_getSphereCenterAt, "x, y, z", "hObject, nIndex, kSpace", "", 0},
    {"getSphereRadiusAt", AIScriptAPI_sensor_getSphereRadiusAt, "nRadius", "hObject, nIndex", "", 0},
    {"setBoxCenterAt", AIScriptAPI_sensor_setBoxCenterAt, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setBoxSizeAt", AIScriptAPI_sensor_setBoxSizeAt, "", "hObject, nIndex, sx, sy, sz", "", 0},
    {"getBoxCenterAt", AIScriptAPI_sensor_getBoxCenterAt, "x, y, z", "hObject, nIndex, kSpace", "", 0},
    {"getBoxSizeAt", AIScriptAPI_sensor_getBoxSizeAt, "sx, sy, sz", "hObject, nIndex", "", 0},
    {}};
// These are the values scripts pass to add and get back from getShapeTypeAt; kConstantsCount must
// follow any addition.
const ScriptAPIConstantDesc AIScriptAPI_Sensor::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kShapeTypeBox", kObjectSensorShapeBox),
    ScriptAPIConstantDesc::Number("kShapeTypeSphere", kObjectSensorShapeSphere),
    {}};
AIScriptAPI_Sensor oAIScriptAPI_Sensor;

}  // namespace EngineCore
}  // namespace Veltane
