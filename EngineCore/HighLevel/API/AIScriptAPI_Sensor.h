#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "sensor" script package, opened as a global table in every game's Lua state: scripts add and remove an
// object's sensors, switch them, give them IDs and place their spheres and boxes in global, parent or local space.
// It keeps no state; a handle that names no object with sensors, or an index past the count, makes a setter do
// nothing and a getter push its failure values.
class AIScriptAPI_Sensor : public ScriptAPIStaticPackage<AIScriptAPI_Sensor> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "sensor";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 18;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 2;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Sensor oAIScriptAPI_Sensor;

// sensor.getCount(hObject): nCount, 0 on failure.
int AIScriptAPI_sensor_getCount(lua_State* state);
// sensor.setActiveAt(hObject, nIndex, bActive).
int AIScriptAPI_sensor_setActiveAt(lua_State* state);
// sensor.isActiveAt(hObject, nIndex): bActive, false on failure.
int AIScriptAPI_sensor_isActiveAt(lua_State* state);
// sensor.setAllActive(hObject, bActive).
int AIScriptAPI_sensor_setAllActive(lua_State* state);
// sensor.removeAll(hObject): the object loses its sensors and its sensor attributes.
int AIScriptAPI_sensor_removeAll(lua_State* state);
// sensor.removeAt(hObject, nIndex): the last removal takes the sensor attributes away.
int AIScriptAPI_sensor_removeAt(lua_State* state);
// sensor.add(hObject, kShapeType): bOK; gives any object sensor attributes when it has none.
int AIScriptAPI_sensor_add(lua_State* state);
// sensor.getIDAt(hObject, nIndex): nID, nil on failure.
int AIScriptAPI_sensor_getIDAt(lua_State* state);
// sensor.setIDAt(hObject, nIndex, nID): the low 8 bits of nID.
int AIScriptAPI_sensor_setIDAt(lua_State* state);
// sensor.getShapeTypeAt(hObject, nIndex): kShapeType, nil on failure.
int AIScriptAPI_sensor_getShapeTypeAt(lua_State* state);
// sensor.setSphereCenterAt(hObject, nIndex, x, y, z, kSpace).
int AIScriptAPI_sensor_setSphereCenterAt(lua_State* state);
// sensor.setSphereRadiusAt(hObject, nIndex, nRadius).
int AIScriptAPI_sensor_setSphereRadiusAt(lua_State* state);
// sensor.getSphereCenterAt(hObject, nIndex, kSpace): x, y, z, nils on failure.
int AIScriptAPI_sensor_getSphereCenterAt(lua_State* state);
// sensor.getSphereRadiusAt(hObject, nIndex): nRadius in local space, nil on failure.
int AIScriptAPI_sensor_getSphereRadiusAt(lua_State* state);
// sensor.setBoxCenterAt(hObject, nIndex, x, y, z, kSpace): moves the box, keeping its size.
int AIScriptAPI_sensor_setBoxCenterAt(lua_State* state);
// sensor.setBoxSizeAt(hObject, nIndex, sx, sy, sz): resizes the box about its centre.
int AIScriptAPI_sensor_setBoxSizeAt(lua_State* state);
// sensor.getBoxCenterAt(hObject, nIndex, kSpace): x, y, z, nils on failure.
int AIScriptAPI_sensor_getBoxCenterAt(lua_State* state);
// sensor.getBoxSizeAt(hObject, nIndex): sx, sy, sz in local space, nils on failure.
int AIScriptAPI_sensor_getBoxSizeAt(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
