/*
 * Gives Lua scripts access to the light attached to a scene object: its type, its dynamic and
 * active flags, and its colour. Each call resolves its first argument to the object's light
 * attributes and then reads or changes them in place, with no copy kept here. When there is no
 * light, setters do nothing and getters push a neutral value, so a script call does not raise an
 * error for it.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Light.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// Returns the light block of the object the first argument names, or null.
ObjectLightAttributes* GetLight(lua_State* state) {
    Object* object = Rules::GetObjectOfKind(state, 1, Object::kTypeLight);
    // The cast relies on asking for the attributes with the same kTypeLight that the object was
    // looked up by; changing one without the other would break it.
    return object ? static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight)) : nullptr;
}

int PushFlag(lua_State* state, u32 flag) {
    const ObjectLightAttributes* light = GetLight(state);
    // A missing light and a cleared flag both push false, so scripts cannot tell them apart here;
    // getType can, since it answers nil for a missing light.
    Rules::PushBoolean(state, light && (light->iFlags & flag));
    return 1;
}

}  // namespace

int AIScriptAPI_Light_getType(lua_State* state) {
    const ObjectLightAttributes* light = GetLight(state);
    // Nil is kept for failure because any number could be read as a real type.
    if (light) Rules::PushUnsigned(state, light->iLightType);
    else lua_pushnil(state);
    return 1;
}

int AIScriptAPI_Light_isDynamic(lua_State* state) { return PushFlag(state, ObjectLightAttributes::kFlagDynamic); }

int AIScriptAPI_Light_isActive(lua_State* state) { return PushFlag(state, ObjectLightAttributes::kFlagActive); }

int AIScriptAPI_Light_setActive(lua_State* state) {
    ObjectLightAttributes* light = GetLight(state);
    if (!light) return 0;
    // Only the active bit is set or cleared. The constant is widened to u32 before being inverted,
    // so the mask covers the full width and keeps the other flags.
    if (Rules::GetBoolean(state, 2)) light->iFlags |= ObjectLightAttributes::kFlagActive;
    else light->iFlags &= ~static_cast<u32>(ObjectLightAttributes::kFlagActive);
    return 0;
}

int AIScriptAPI_Light_setColor(lua_State* state) {
    // The colour starts at argument 2 and replaces the stored one whole, alpha included.
    if (ObjectLightAttributes* light = GetLight(state)) light->iColor = Rules::GetUnitColor(state, 2);
    return 0;
}

int AIScriptAPI_Light_getColor(lua_State* state) {
    const ObjectLightAttributes* light = GetLight(state);
    // Three zeros keep the result count at three, so "r, g, b" in a script receives numbers,
    // though a missing light then looks like a black one.
    if (!light) return Rules::PushNumbers(state, 0.0f, 3);
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorRed(light->iColor)));
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorGreen(light->iColor)));
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorBlue(light->iColor)));
    return 3;
}

// Rows and kFunctionsCount in the header must change together, the closing empty record coming on
// top of the count.
const ScriptAPIFunctionDesc AIScriptAPI_Light::aTheFunctions[] = {
    {"getType", AIScriptAPI_Light_getType, "kType", "hObject",
     "Call this function to get the type of the light attached to the object.", 0},
    {"isDynamic", AIScriptAPI_Light_isDynamic, "bYes", "hObject",
     "Call this function to know if the light attached to the object is dynamic.", 0},
    {"isActive", AIScriptAPI_Light_isActive, "bYes", "hObject",
     "Call this function to know if the light attached to the object is active.", 0},
    {"setActive", AIScriptAPI_Light_setActive, "", "hObject, bActive",
     "Call this function to activate or deactivate the light attached to the object.", 0},
    {"setColor", AIScriptAPI_Light_setColor, "", "hObject, nRed, nGreen, nBlue",
     "Call this function to set the color of the light attached to the object.", 0},
    {"getColor", AIScriptAPI_Light_getColor, "r, g, b", "hObject",
     "Call this function to get the color of the light attached to the object.", 0},
    {}};
const ScriptAPIConstantDesc AIScriptAPI_Light::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kTypePoint", GFXLight::kLightTypePoint),
    ScriptAPIConstantDesc::Number("kTypeDirectional", GFXLight::kLightTypeDirectional),
    {}};
AIScriptAPI_Light oAIScriptAPI_Light;

}  // namespace EngineCore
}  // namespace Veltane
