/*
 * Lets scripts drive the particle emitters and polygon trails of an sfx object. Each function
 * reads its arguments from the Lua stack by fixed position, finds the object's sfx block through
 * GetSfx and, where it takes an index, one emitter or trail through GetEmitter or GetTrail, then
 * calls or writes that graphics instance directly. The start, pause and stop functions differ only
 * in the member function they hand to the shared ActOn helpers. A failed look-up yields null and
 * leaves the instances untouched. The table at the end binds the script names to the functions.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Sfx.h"

#include <lua.hpp>

#include <algorithm>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// The smallest life time factor an emitter takes: particles age by the frame time over it.
const float kMinLifeTimeFactor = 0.0001f;

// Returns the sfx block of the object the first argument names, or null; `owner` receives the object.
ObjectSfxAttributes* GetSfx(lua_State* state, Object** owner = nullptr) {
    Object* object = Rules::GetObjectOfKind(state, 1, Object::kTypeSfx);
    // The owner is written before the null test below, so a caller may pass the address of an
    // uninitialised pointer. It can be set while the final result is null, for example when the
    // index is out of range, so callers use it only after testing the result.
    if (owner) *owner = object;
    return object ? static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx)) : nullptr;
}

// Returns the emitter the first two arguments name, or null; `owner` receives its object.
GFXParticleSystemInstance* GetEmitter(lua_State* state, Object** owner = nullptr) {
    const ObjectSfxAttributes* sfx = GetSfx(state, owner);
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    // Indices start at 0: an object with 3 emitters takes 0, 1 and 2. The null test has to come
    // first because the count is read through sfx.
    return sfx && index < sfx->GetParticleEmitterCount() ? sfx->GetParticleEmitterAt(index) : nullptr;
}

// Returns the trail the first two arguments name, or null; `owner` receives its object.
GFXPolygonTrailInstance* GetTrail(lua_State* state, Object** owner = nullptr) {
    const ObjectSfxAttributes* sfx = GetSfx(state, owner);
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    // The limit here is the trail count, so an index that names an emitter of the same object may
    // name no trail.
    return sfx && index < sfx->GetPolygonTrailCount() ? sfx->GetPolygonTrailAt(index) : nullptr;
}

// Calls `action` on the emitter the arguments name; pushes nothing.
int ActOnEmitterAt(lua_State* state, void (GFXParticleSystemInstance::*action)()) {
    // The action is a pointer to a member function, which lets one helper serve Play, Stop and
    // Pause.
    if (GFXParticleSystemInstance* emitter = GetEmitter(state)) (emitter->*action)();
    return 0;
}

// Calls `action` on every emitter of the object, in index order; pushes nothing.
int ActOnAllEmitters(lua_State* state, void (GFXParticleSystemInstance::*action)()) {
    if (const ObjectSfxAttributes* sfx = GetSfx(state)) {
        for (u32 i = 0; i < sfx->GetParticleEmitterCount(); ++i) (sfx->GetParticleEmitterAt(i)->*action)();
    }
    return 0;
}

// Calls `action` on the trail the arguments name; pushes nothing.
int ActOnTrailAt(lua_State* state, void (GFXPolygonTrailInstance::*action)()) {
    if (GFXPolygonTrailInstance* trail = GetTrail(state)) (trail->*action)();
    return 0;
}

// Calls `action` on every trail of the object, in index order; pushes nothing.
int ActOnAllTrails(lua_State* state, void (GFXPolygonTrailInstance::*action)()) {
    if (const ObjectSfxAttributes* sfx = GetSfx(state)) {
        for (u32 i = 0; i < sfx->GetPolygonTrailCount(); ++i) (sfx->GetPolygonTrailAt(i)->*action)();
    }
    return 0;
}

// Writes the point of arguments 3 to 6 (x, y, z, kSpace), in the object's space, into the anchor of the trail
// the arguments name.
int SetTrailAnchor(lua_State* state, Vector3 GFXPolygonTrailInstance::*anchor) {
    Object* object;
    // A non-null trail implies a valid object, as both come from the same look-up. The conversion
    // uses the object's transform at the time of the call and only the local point is kept, so a
    // script that wants an anchor to stay at a global point must set it again after the object
    // moves.
    if (GFXPolygonTrailInstance* trail = GetTrail(state, &object))
        trail->*anchor = Rules::PointToLocal(object->oTransform, Rules::GetVector3(state, 3), Rules::GetSpace(state, 6));
    return 0;
}

}  // namespace

int AIScriptAPI_sfx_getParticleEmitterCount(lua_State* state) {
    const ObjectSfxAttributes* sfx = GetSfx(state);
    // A value is pushed in both cases, because the return of 1 tells Lua that one result lies on
    // the stack.
    Rules::PushUnsigned(state, sfx ? sfx->GetParticleEmitterCount() : 0);
    return 1;
}

int AIScriptAPI_sfx_startParticleEmitterAt(lua_State* state) {
    return ActOnEmitterAt(state, &GFXParticleSystemInstance::Play);
}

int AIScriptAPI_sfx_startAllParticleEmitters(lua_State* state) {
    return ActOnAllEmitters(state, &GFXParticleSystemInstance::Play);
}

int AIScriptAPI_sfx_stopParticleEmitterAt(lua_State* state) {
    return ActOnEmitterAt(state, &GFXParticleSystemInstance::Stop);
}

int AIScriptAPI_sfx_stopAllParticleEmitters(lua_State* state) {
    return ActOnAllEmitters(state, &GFXParticleSystemInstance::Stop);
}

int AIScriptAPI_sfx_pauseParticleEmitterAt(lua_State* state) {
    return ActOnEmitterAt(state, &GFXParticleSystemInstance::Pause);
}

int AIScriptAPI_sfx_pauseAllParticleEmitters(lua_State* state) {
    return ActOnAllEmitters(state, &GFXParticleSystemInstance::Pause);
}

int AIScriptAPI_sfx_setParticleEmitterTranslationAt(lua_State* state) {
    Object* object;
    if (GFXParticleSystemInstance* emitter = GetEmitter(state, &object)) {
        // Arguments 3 to 5 are the point and argument 6 is the space it is given in. The space is
        // used for this conversion and not remembered.
        emitter->oTranslation =
            Rules::PointToLocal(object->oTransform, Rules::GetVector3(state, 3), Rules::GetSpace(state, 6));
    }
    return 0;
}

int AIScriptAPI_sfx_setParticleEmitterRotationAt(lua_State* state) {
    Object* object;
    if (GFXParticleSystemInstance* emitter = GetEmitter(state, &object)) {
        // The three angles are first built into a rotation and only then taken to the object's
        // space.
        emitter->oOrientation =
            Rules::RotationToLocal(object->oTransform, Rules::GetRotation(state, 3), Rules::GetSpace(state, 6));
    }
    return 0;
}

int AIScriptAPI_sfx_setParticleEmitterUniformScaleAt(lua_State* state) {
    if (GFXParticleSystemInstance* emitter = GetEmitter(state)) {
        // There is no upper limit: 3 stores 3, while -2 stores 0.
        const float scale = Rules::GetNumber(state, 3);
        // Written as "not above 0" on purpose: a NaN is stored as it is.
        emitter->fUniformScale = scale <= 0.0f ? 0.0f : scale;
    }
    return 0;
}

int AIScriptAPI_sfx_setParticleEmitterGenerationRateAt(lua_State* state) {
    if (GFXParticleSystemInstance* emitter = GetEmitter(state)) {
        const float rate = Rules::GetNumber(state, 3);
        // A rate of 1.5 is cut to 1, 0.25 stays and -1 gives 0. The test against 0 comes before
        // std::min so that a NaN, which fails every ordered comparison, takes the 0 branch.
        emitter->fGenerationRateFactor = rate > 0.0f ? std::min(rate, 1.0f) : 0.0f;
    }
    return 0;
}

int AIScriptAPI_sfx_setParticleEmitterLifeTimeFactorAt(lua_State* state) {
    if (GFXParticleSystemInstance* emitter = GetEmitter(state)) {
        // The factor divides the particles' ageing step: never 0, never NaN.
        const float factor = Rules::GetNumber(state, 3);
        // A factor of 2 halves the ageing step and so doubles the particles' life; 0 becomes
        // 0.0001. Keep the comparison in this form: std::max(factor, kMinLifeTimeFactor) would
        // return a NaN factor unchanged.
        emitter->fLifeTimeFactor = factor > kMinLifeTimeFactor ? factor : kMinLifeTimeFactor;
    }
    return 0;
}

int AIScriptAPI_sfx_getTrailCount(lua_State* state) {
    const ObjectSfxAttributes* sfx = GetSfx(state);
    Rules::PushUnsigned(state, sfx ? sfx->GetPolygonTrailCount() : 0);
    return 1;
}

int AIScriptAPI_sfx_setTrailAnchor0At(lua_State* state) {
    // A pointer to the data member picks the anchor, so both anchors share one look-up and one
    // space conversion.
    return SetTrailAnchor(state, &GFXPolygonTrailInstance::oAnchor0);
}

int AIScriptAPI_sfx_setTrailAnchor1At(lua_State* state) {
    return SetTrailAnchor(state, &GFXPolygonTrailInstance::oAnchor1);
}

int AIScriptAPI_sfx_startTrailAt(lua_State* state) { return ActOnTrailAt(state, &GFXPolygonTrailInstance::Play); }

int AIScriptAPI_sfx_pauseTrailAt(lua_State* state) { return ActOnTrailAt(state, &GFXPolygonTrailInstance::Pause); }

int AIScriptAPI_sfx_stopTrailAt(lua_State* state) { return ActOnTrailAt(state, &GFXPolygonTrailInstance::Stop); }

int AIScriptAPI_sfx_startAllTrails(lua_State* state) {
    return ActOnAllTrails(state, &GFXPolygonTrailInstance::Play);
}

int AIScriptAPI_sfx_pauseAllTrails(lua_State* state) {
    return ActOnAllTrails(state, &GFXPolygonTrailInstance::Pause);
}

int AIScriptAPI_sfx_stopAllTrails(lua_State* state) { return ActOnAllTrails(state, &GFXPolygonTrailInstance::Stop); }

int AIScriptAPI_sfx_setParticleEmitterPositionAt(lua_State* state) {
    // Arguments 3 to 5 are stored as they come, with no space argument and no use of the object's
    // transform, unlike setParticleEmitterTranslationAt.
    if (GFXParticleSystemInstance* emitter = GetEmitter(state)) emitter->oTranslation = Rules::GetVector3(state, 3);
    return 0;
}

int AIScriptAPI_sfx_setParticleEmitterOrientationAt(lua_State* state) {
    // The rotation built from the angles is stored directly; setParticleEmitterRotationAt is the
    // variant that converts from a chosen space.
    if (GFXParticleSystemInstance* emitter = GetEmitter(state)) emitter->oOrientation = Rules::GetRotation(state, 3);
    return 0;
}

// The array takes its bound, kFunctionsCount + 1, from the class, so a surplus row does not
// compile and a missing one leaves an extra zero record at the end. Update the count with the
// rows. The argument text of a row must follow the stack positions its function reads, since
// nothing here checks one against the other. Two rows share the start function under different
// script names.
const ScriptAPIFunctionDesc AIScriptAPI_Sfx::aTheFunctions[] = {
    {"getParticleEmitterCount", AIScriptAPI_sfx_getParticleEmitterCount, "nCount", "hObject", "", 0},
    {"startParticleEmitterAt", AIScriptAPI_sfx_startParticleEmitterAt, "", "hObject, nIndex", "", 0},
    {"startAllParticleEmitters", AIScriptAPI_sfx_startAllParticleEmitters, "", "hObject", "", 0},
    {"stopParticleEmitterAt", AIScriptAPI_sfx_stopParticleEmitterAt, "", "hObject, nIndex", "", 0},
    {"stopAllParticleEmitters", AIScriptAPI_sfx_stopAllParticleEmitters, "", "hObject", "", 0},
    {"pauseParticleEmitterAt", AIScriptAPI_sfx_pauseParticleEmitterAt, "", "hObject, nIndex", "", 0},
    {"pauseAllParticleEmitters", AIScriptAPI_sfx_pauseAllParticleEmitters, "", "hObject", "", 0},
    {"setParticleEmitterTranslationAt", AIScriptAPI_sfx_setParticleEmitterTranslationAt, "",
     "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setParticleEmitterRotationAt", AIScriptAPI_sfx_setParticleEmitterRotationAt, "",
     "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setParticleEmitterUniformScaleAt", AIScriptAPI_sfx_setParticleEmitterUniformScaleAt, "",
     "hObject, nIndex, nScale", "", 0},
    {"setParticleEmitterGenerationRateAt", AIScriptAPI_sfx_setParticleEmitterGenerationRateAt, "",
     "hObject, nIndex, nRate", "", 0},
    {"setParticleEmitterLifeTimeFactorAt", AIScriptAPI_sfx_setParticleEmitterLifeTimeFactorAt, "",
     "hObject, nIndex, nFactor", "", 0},
    {"getTrailCount", AIScriptAPI_sfx_getTrailCount, "nCount", "hObject", "", 0},
    {"setTrailAnchor0At", AIScriptAPI_sfx_setTrailAnchor0At, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setTrailAnchor1At", AIScriptAPI_sfx_setTrailAnchor1At, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"startTrailAt", AIScriptAPI_sfx_startTrailAt, "", "hObject, nIndex", "", 0},
    {"pauseTrailAt", AIScriptAPI_sfx_pauseTrailAt, "", "hObject, nIndex", "", 0},
    {"stopTrailAt", AIScriptAPI_sfx_stopTrailAt, "", "hObject, nIndex", "", 0},
    {"startAllTrails", AIScriptAPI_sfx_startAllTrails, "", "hObject", "", 0},
    {"pauseAllTrails", AIScriptAPI_sfx_pauseAllTrails, "", "hObject", "", 0},
    {"stopAllTrails", AIScriptAPI_sfx_stopAllTrails, "", "hObject", "", 0},
    {"setParticleEmitterPositionAt", AIScriptAPI_sfx_setParticleEmitterPositionAt, "", "hObject, nIndex, x, y, z",
     "", 1},
    {"setParticleEmitterOrientationAt", AIScriptAPI_sfx_setParticleEmitterOrientationAt, "",
     "hObject, nIndex, x, y, z", "", 1},
    {"playParticleEmitterAt", AIScriptAPI_sfx_startParticleEmitterAt, "", "hObject, nIndex", "", 1},
    {}};
// With kConstantsCount at 0 the array still needs its closing record, which is its single element.
const ScriptAPIConstantDesc AIScriptAPI_Sfx::aTheConstants[] = {{}};
AIScriptAPI_Sfx oAIScriptAPI_Sfx;

}  // namespace EngineCore
}  // namespace Veltane
