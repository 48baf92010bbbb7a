#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "projector" script package, opened as a global table in every game's Lua state: scripts set a projector's
// colour, opacity, field of view, clip distances and map, and drive a projected movie.
class AIScriptAPI_Projector : public ScriptAPIStaticPackage<AIScriptAPI_Projector> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "projector";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 14;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 5;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Projector oAIScriptAPI_Projector;

// projector.setColor(hObject, nRed, nGreen, nBlue): components 0 to 1, the opacity kept.
int AIScriptAPI_projector_setColor(lua_State* state);
// projector.getColor(hObject): r, g, b from 0 to 1; 0, 0, 0 on failure.
int AIScriptAPI_projector_getColor(lua_State* state);
// projector.setOpacity(hObject, nOpacity): 0 to 1, the colour kept.
int AIScriptAPI_projector_setOpacity(lua_State* state);
// projector.getOpacity(hObject): nOpacity from 0 to 1; 0 on failure.
int AIScriptAPI_projector_getOpacity(lua_State* state);
// projector.setFieldOfView(hObject, nAngle): degrees, clamped to 0.001 … 2π radians.
int AIScriptAPI_projector_setFieldOfView(lua_State* state);
// projector.getFieldOfView(hObject): nAngle in degrees; 0 on failure.
int AIScriptAPI_projector_getFieldOfView(lua_State* state);
// projector.setMinClipDistance(hObject, nDistance): at least 0.001.
int AIScriptAPI_projector_setMinClipDistance(lua_State* state);
// projector.getMinClipDistance(hObject): nDistance; 0 on failure.
int AIScriptAPI_projector_getMinClipDistance(lua_State* state);
// projector.setMaxClipDistance(hObject, nDistance): as given.
int AIScriptAPI_projector_setMaxClipDistance(lua_State* state);
// projector.getMaxClipDistance(hObject): nDistance; 0 on failure.
int AIScriptAPI_projector_getMaxClipDistance(lua_State* state);
// projector.setMap(hObject, sName, kType): an empty name removes the map, an unknown one keeps it.
int AIScriptAPI_projector_setMap(lua_State* state);
// projector.playMapMovie(hObject): plays a movie map.
int AIScriptAPI_projector_playMapMovie(lua_State* state);
// projector.pauseMapMovie(hObject): pauses a movie map.
int AIScriptAPI_projector_pauseMapMovie(lua_State* state);
// projector.stopMapMovie(hObject): stops a movie map.
int AIScriptAPI_projector_stopMapMovie(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
