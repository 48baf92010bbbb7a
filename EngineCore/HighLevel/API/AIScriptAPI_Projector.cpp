/*
 * Lets Lua scripts read and change the projector block of a scene object: its colour, opacity,
 * field of view, clip distances and projected map. Each function finds the block afresh from
 * argument 1; without one, setters do nothing and getters push zeros. Colour and opacity share the
 * packed iColor, with opacity in the low byte, so each of their setters carries the other's part
 * over. The movie functions act on whatever setMap installed earlier, and only if that map is a
 * movie.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Projector.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The pixel map package gives the same alias to ScriptAPIConventions, so code moved between the
// two can change meaning: colours are unit values here and bytes there.
typedef ScriptAPISceneConventions Rules;

// Pi / 180 and, below, 180 / pi. Scripts work in degrees while the block stores radians; both
// factors are rounded floats, so an angle read back may differ in its last digits from the one
// set.
const float kDegreesToRadians = 0.017453292f;
const float kRadiansToDegrees = 57.29578f;

// Returns the projector block of the object the first argument names, or null.
ObjectProjectorAttributes* GetProjector(lua_State* state) {
    Object* object = Rules::GetObjectOfKind(state, 1, Object::kTypeProjector);
    // The static_cast checks nothing itself; it relies on the object having been requested, and
    // its attributes fetched, with the same kTypeProjector.
    return object ? static_cast<ObjectProjectorAttributes*>(object->GetAttributes(Object::kTypeProjector)) : nullptr;
}

// Pushes one value of the projector, 0 without one.
int PushValue(lua_State* state, float ObjectProjectorAttributes::*field) {
    // The pointer to member lets one body serve both clip distance getters; it is applied only
    // after the null test.
    const ObjectProjectorAttributes* projector = GetProjector(state);
    Rules::PushNumber(state, projector ? projector->*field : 0.0f);
    return 1;
}


// Returns the projector's movie map, or null when its map is something else.
MOVMovie* GetMapMovie(lua_State* state) {
    const ObjectProjectorAttributes* projector = GetProjector(state);
    // The type must be tested before the cast below, which would otherwise treat a texture or
    // other map as a MOVMovie.
    if (!projector || projector->iMapType != GFXMaterial::kTextureMapTypeMovie) return nullptr;
    return static_cast<MOVMovie*>(projector->GetMap());
}

}  // namespace

int AIScriptAPI_projector_setColor(lua_State* state) {
    ObjectProjectorAttributes* projector = GetProjector(state);
    if (!projector) return 0;
    const GFXColor colour = Rules::GetUnitColor(state, 2);
    // Replaces the upper three bytes and keeps the current opacity: 0xFF8000FF from the script
    // over an iColor of 0x11223340 gives 0xFF800040.
    projector->SetColor((colour & 0xFFFFFF00u) | GetGFXColorAlpha(projector->iColor));
    return 0;
}

int AIScriptAPI_projector_getColor(lua_State* state) {
    const ObjectProjectorAttributes* projector = GetProjector(state);
    // Three zeros keep the number of results the same as for a real projector, so a bad object
    // reads as black, not nil.
    if (!projector) return Rules::PushNumbers(state, 0.0f, 3);
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorRed(projector->iColor)));
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorGreen(projector->iColor)));
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorBlue(projector->iColor)));
    return 3;
}

int AIScriptAPI_projector_setOpacity(lua_State* state) {
    ObjectProjectorAttributes* projector = GetProjector(state);
    if (!projector) return 0;
    // The opacity is reduced to one byte, so it has at most 256 steps and getOpacity may return a
    // slightly different number from the one set.
    const u8 opacity = Rules::ToUnitColorComponent(Rules::GetNumber(state, 2));
    // The mirror of setColor: the upper three bytes stay and only the low one changes, so the two
    // can be called in either order.
    projector->SetColor((projector->iColor & 0xFFFFFF00u) | opacity);
    return 0;
}

int AIScriptAPI_projector_getOpacity(lua_State* state) {
    const ObjectProjectorAttributes* projector = GetProjector(state);
    Rules::PushNumber(state, projector ? Rules::FromUnitColorComponent(GetGFXColorAlpha(projector->iColor)) : 0.0f);
    return 1;
}

int AIScriptAPI_projector_setFieldOfView(lua_State* state) {
    // For example, 60 degrees is passed on as about 1.0472 radians, and getFieldOfView turns that
    // back into about 60.
    if (ObjectProjectorAttributes* projector = GetProjector(state))
        projector->SetPerspFov(Rules::GetNumber(state, 2) * kDegreesToRadians);
    return 0;
}

int AIScriptAPI_projector_getFieldOfView(lua_State* state) {
    const ObjectProjectorAttributes* projector = GetProjector(state);
    Rules::PushNumber(state, projector ? projector->fFieldOfView * kRadiansToDegrees : 0.0f);
    return 1;
}

int AIScriptAPI_projector_setMinClipDistance(lua_State* state) {
    // The distance goes on without conversion, and nothing here compares it with the maximum.
    if (ObjectProjectorAttributes* projector = GetProjector(state)) projector->SetClipMin(Rules::GetNumber(state, 2));
    return 0;
}

int AIScriptAPI_projector_getMinClipDistance(lua_State* state) {
    return PushValue(state, &ObjectProjectorAttributes::fMinClipDistance);
}

int AIScriptAPI_projector_setMaxClipDistance(lua_State* state) {
    if (ObjectProjectorAttributes* projector = GetProjector(state)) projector->SetClipMax(Rules::GetNumber(state, 2));
    return 0;
}

int AIScriptAPI_projector_getMaxClipDistance(lua_State* state) {
    return PushValue(state, &ObjectProjectorAttributes::fMaxClipDistance);
}

int AIScriptAPI_projector_setMap(lua_State* state) {
    ObjectProjectorAttributes* projector = GetProjector(state);
    // The first character is read below with no null test, so this relies on GetString giving a
    // string, if only an empty one.
    const char* name = Rules::GetString(state, 2);
    // Only the low byte of the kind counts: 257 names a texture.
    const u8 kind = static_cast<u8>(Rules::GetSignedInteger(state, 3));
    if (!projector) return 0;
    // An empty name clears the map whatever the third argument says, which is why this comes
    // before the kind is looked at.
    if (!*name) {
        projector->SetMapAsUnknown();
        return 0;
    }
    const Resource::Type type = GFXMaterial::GetMapResourceType(kind);
    // A kind with no resource type behind it leaves the current map in place, as does a name that
    // yields no resource below.
    if (type == Resource::kTypeNone) return 0;
    Resource* map = Rules::GetResource(type, name);
    if (!map) return 0;
    // Map and kind are handed over together because GetMapMovie later trusts iMapType to tell what
    // the map is. The call must precede the Release, which gives up this function's own reference.
    projector->SetMap(map, kind);
    map->Release();  // the projector holds its own reference
    return 0;
}

int AIScriptAPI_projector_playMapMovie(lua_State* state) {
    // With no projector, or a map of another type, the call does nothing and tells the script
    // nothing; the same holds for pause and stop.
    if (MOVMovie* movie = GetMapMovie(state)) movie->Play();
    return 0;
}

// As the shape package does for its movie maps: pause keeps the place, stop rewinds.
int AIScriptAPI_projector_pauseMapMovie(lua_State* state) {
    if (MOVMovie* movie = GetMapMovie(state)) movie->Pause();
    return 0;
}

int AIScriptAPI_projector_stopMapMovie(lua_State* state) {
    if (MOVMovie* movie = GetMapMovie(state)) movie->Stop();
    return 0;
}

// The first text in each record is the name scripts call, so renaming it breaks them, while the
// C++ function can be renamed freely. The empty record closes the list.
const ScriptAPIFunctionDesc AIScriptAPI_Projector::aTheFunctions[] = {
    {"setColor", AIScriptAPI_projector_setColor, "", "hObject, nRed, nGreen, nBlue", "", 0},
    {"getColor", AIScriptAPI_projector_getColor, "r, g, b", "hObject", "", 0},
    {"setOpacity", AIScriptAPI_projector_setOpacity, "", "hObject, nOpacity", "", 0},
    {"getOpacity", AIScriptAPI_projector_getOpacity, "nOpacity", "hObject", "", 0},
    {"setFieldOfView", AIScriptAPI_projector_setFieldOfView, "", "hObject, nAngle", "", 0},
    {"getFieldOfView", AIScriptAPI_projector_getFieldOfView, "nAngle", "hObject", "", 0},
    {"setMinClipDistance", AIScriptAPI_projector_setMinClipDistance, "", "hObject, nDistance", "", 0},
    {"getMinClipDistance", AIScriptAPI_projector_getMinClipDistance, "nDistance", "hObject", "", 0},
    {"setMaxClipDistance", AIScriptAPI_projector_setMaxClipDistance, "", "hObject, nDistance", "", 0},
    {"getMaxClipDistance", AIScriptAPI_projector_getMaxClipDistance, "nDistance", "hObject", "", 0},
    {"setMap", AIScriptAPI_projector_setMap, "", "hObject, kMapName, sMapType", "", 0},
    {"playMapMovie", AIScriptAPI_projector_playMapMovie, "", "hObject", "", 0},
    {"pauseMapMovie", AIScriptAPI_projector_pauseMapMovie, "", "hObject", "", 0},
    {"stopMapMovie", AIScriptAPI_projector_stopMapMovie, "", "hObject", "", 0},
    {}};
// These are the values for setMap's third argument. It keeps only the low byte, so each has to
// stay below 256; kMapTypeMovie is the one that makes the movie functions take effect.
const ScriptAPIConstantDesc AIScriptAPI_Projector::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kMapTypeTexture", GFXMaterial::kTextureMapTypeTexture),
    ScriptAPIConstantDesc::Number("kMapTypeTextureClip", GFXMaterial::kTextureMapTypeTextureClip),
    ScriptAPIConstantDesc::Number("kMapTypeRenderMap", GFXMaterial::kTextureMapTypeRenderMap),
    ScriptAPIConstantDesc::Number("kMapTypePixelMap", GFXMaterial::kTextureMapTypePixelMap),
    ScriptAPIConstantDesc::Number("kMapTypeMovie", GFXMaterial::kTextureMapTypeMovie),
    {}};
AIScriptAPI_Projector oAIScriptAPI_Projector;

}  // namespace EngineCore
}  // namespace Veltane
