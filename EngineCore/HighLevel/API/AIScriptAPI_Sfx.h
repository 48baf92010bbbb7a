#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "sfx" script package, opened as a global table in every game's Lua state: scripts start, pause and stop
// the particle emitters and polygon trails of an sfx object, place, turn and scale its emitters, tune their
// generation rate and particle life, and move the anchors of its trails. It keeps no state; a handle that names
// no sfx object, or an index past the count, makes a function do nothing and a counter push 0.
class AIScriptAPI_Sfx : public ScriptAPIStaticPackage<AIScriptAPI_Sfx> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "sfx";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 24;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Sfx oAIScriptAPI_Sfx;

// sfx.getParticleEmitterCount(hObject): nCount, 0 on failure.
int AIScriptAPI_sfx_getParticleEmitterCount(lua_State* state);
// sfx.startParticleEmitterAt(hObject, nIndex), also sfx.playParticleEmitterAt: the emitter is no longer paused.
int AIScriptAPI_sfx_startParticleEmitterAt(lua_State* state);
// sfx.startAllParticleEmitters(hObject).
int AIScriptAPI_sfx_startAllParticleEmitters(lua_State* state);
// sfx.stopParticleEmitterAt(hObject, nIndex): the live particles go; the emitter stays paused until started.
int AIScriptAPI_sfx_stopParticleEmitterAt(lua_State* state);
// sfx.stopAllParticleEmitters(hObject).
int AIScriptAPI_sfx_stopAllParticleEmitters(lua_State* state);
// sfx.pauseParticleEmitterAt(hObject, nIndex): no particle is born; the live ones go on.
int AIScriptAPI_sfx_pauseParticleEmitterAt(lua_State* state);
// sfx.pauseAllParticleEmitters(hObject).
int AIScriptAPI_sfx_pauseAllParticleEmitters(lua_State* state);
// sfx.setParticleEmitterTranslationAt(hObject, nIndex, x, y, z, kSpace).
int AIScriptAPI_sfx_setParticleEmitterTranslationAt(lua_State* state);
// sfx.setParticleEmitterRotationAt(hObject, nIndex, x, y, z, kSpace): three angles in degrees.
int AIScriptAPI_sfx_setParticleEmitterRotationAt(lua_State* state);
// sfx.setParticleEmitterUniformScaleAt(hObject, nIndex, nScale): a scale not above 0 stores 0.
int AIScriptAPI_sfx_setParticleEmitterUniformScaleAt(lua_State* state);
// sfx.setParticleEmitterGenerationRateAt(hObject, nIndex, nRate): clamped to [0, 1], NaN giving 0.
int AIScriptAPI_sfx_setParticleEmitterGenerationRateAt(lua_State* state);
// sfx.setParticleEmitterLifeTimeFactorAt(hObject, nIndex, nFactor): at least 0.0001, NaN giving 0.0001.
int AIScriptAPI_sfx_setParticleEmitterLifeTimeFactorAt(lua_State* state);
// sfx.getTrailCount(hObject): nCount, 0 on failure.
int AIScriptAPI_sfx_getTrailCount(lua_State* state);
// sfx.setTrailAnchor0At(hObject, nIndex, x, y, z, kSpace).
int AIScriptAPI_sfx_setTrailAnchor0At(lua_State* state);
// sfx.setTrailAnchor1At(hObject, nIndex, x, y, z, kSpace).
int AIScriptAPI_sfx_setTrailAnchor1At(lua_State* state);
// sfx.startTrailAt(hObject, nIndex): the trail is no longer paused.
int AIScriptAPI_sfx_startTrailAt(lua_State* state);
// sfx.pauseTrailAt(hObject, nIndex): no segment is laid and the newest one stays where it is.
int AIScriptAPI_sfx_pauseTrailAt(lua_State* state);
// sfx.stopTrailAt(hObject, nIndex): every segment goes; the trail stays paused until started.
int AIScriptAPI_sfx_stopTrailAt(lua_State* state);
// sfx.startAllTrails(hObject).
int AIScriptAPI_sfx_startAllTrails(lua_State* state);
// sfx.pauseAllTrails(hObject).
int AIScriptAPI_sfx_pauseAllTrails(lua_State* state);
// sfx.stopAllTrails(hObject).
int AIScriptAPI_sfx_stopAllTrails(lua_State* state);
// sfx.setParticleEmitterPositionAt(hObject, nIndex, x, y, z): the translation in the object's space.
int AIScriptAPI_sfx_setParticleEmitterPositionAt(lua_State* state);
// sfx.setParticleEmitterOrientationAt(hObject, nIndex, x, y, z): three angles in degrees, in the object's space.
int AIScriptAPI_sfx_setParticleEmitterOrientationAt(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
