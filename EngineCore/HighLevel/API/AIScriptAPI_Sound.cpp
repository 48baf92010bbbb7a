/*
 * Lets Lua scripts control the sounds of one object. A call resolves argument 1 to that object's
 * sound controller, takes a sound index from argument 2 when it concerns a single sound, and
 * forwards the rest to the controller. Without a controller, commands do nothing and queries push
 * false, 0 or an empty name, so a query still yields one result. No playback state is kept here;
 * it is reached through the controller and its sound bank. The record table near the end binds the
 * script names to these functions.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Sound.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// The old play function's volume, looping and priority.
const float kPlaySoundVolume = 1.0f;
const float kPlaySoundPriority = 1.0f;

// Returns the sound controller of the object the first argument names, or null.
SoundController* GetController(lua_State* state) {
    // The controller kind is part of the lookup, so an object that fails it comes back as null and
    // is handled like a missing object.
    Object* object = Rules::GetObjectWithController(state, 1, Object::kControllerSound);
    return object ? object->pSoundController : nullptr;
}

// The index is not checked against the bank here; it reaches the controller or the bank just as it
// was read.
u32 GetIndex(lua_State* state) { return Rules::GetUnsignedInteger(state, 2); }

// Returns the count of pushed results, so a query can return this call directly.
int PushBoolean(lua_State* state, bool value) {
    Rules::PushBoolean(state, value);
    return 1;
}

}  // namespace

// Volume, looping and priority come from arguments 3, 4 and 5 and are not clamped here. With no
// controller none of them is read.
int AIScriptAPI_Sound_play(lua_State* state) {
    if (SoundController* controller = GetController(state))
        controller->PlaySound(GetIndex(state), Rules::GetNumber(state, 3), Rules::GetBoolean(state, 4),
                              Rules::GetNumber(state, 5));
    return 0;
}

int AIScriptAPI_Sound_pause(lua_State* state) {
    if (SoundController* controller = GetController(state)) controller->PauseSound(GetIndex(state));
    return 0;
}

int AIScriptAPI_Sound_resume(lua_State* state) {
    if (SoundController* controller = GetController(state)) controller->ResumeSound(GetIndex(state));
    return 0;
}

int AIScriptAPI_Sound_stop(lua_State* state) {
    if (SoundController* controller = GetController(state)) controller->StopSound(GetIndex(state));
    return 0;
}

// The volume is handed over as read, for the one sound at the index and not for the whole object.
int AIScriptAPI_Sound_setVolume(lua_State* state) {
    if (SoundController* controller = GetController(state))
        controller->SetSoundVolume(GetIndex(state), Rules::GetNumber(state, 3));
    return 0;
}

int AIScriptAPI_Sound_setPitch(lua_State* state) {
    if (SoundController* controller = GetController(state))
        controller->SetSoundPitch(GetIndex(state), Rules::GetNumber(state, 3));
    return 0;
}

// The && stops at a null controller, so the index is not read and false is pushed. A false result
// therefore means either a sound that is not playing or an object without a controller.
int AIScriptAPI_Sound_isPlaying(lua_State* state) {
    const SoundController* controller = GetController(state);
    return PushBoolean(state, controller && controller->IsSoundPlaying(GetIndex(state)));
}

int AIScriptAPI_Sound_isPaused(lua_State* state) {
    const SoundController* controller = GetController(state);
    return PushBoolean(state, controller && controller->IsSoundPaused(GetIndex(state)));
}

// The fallback is 0, so the result alone does not tell a missing controller from a progress of 0.
int AIScriptAPI_Sound_getPlaybackProgress(lua_State* state) {
    const SoundController* controller = GetController(state);
    Rules::PushNumber(state, controller ? controller->GetSoundPlaybackProgress(GetIndex(state)) : 0.0f);
    return 1;
}

int AIScriptAPI_Sound_setPlaybackProgress(lua_State* state) {
    if (SoundController* controller = GetController(state))
        controller->SetSoundPlaybackProgress(GetIndex(state), Rules::GetNumber(state, 3));
    return 0;
}

// Goes past the controller to its bank, as the name belongs to the sound resource and not to its
// playback. The controller, the bank and the sound may each be null, and each is tested before the
// next step.
int AIScriptAPI_Sound_getName(lua_State* state) {
    const SoundController* controller = GetController(state);
    const SoundBank* bank = controller ? controller->pSoundBank : nullptr;
    const SNDSound* sound = bank ? bank->GetSound(GetIndex(state)) : nullptr;
    Rules::PushString(state, sound ? sound->GetName() : String());
    return 1;
}

// Argument 2 is the switch itself here, not a sound index: the setting applies to the controller
// as a whole. The two attenuation setters below follow the same layout.
int AIScriptAPI_Sound_enableSpatialization(lua_State* state) {
    if (SoundController* controller = GetController(state))
        controller->EnableDistanceAttenuation(Rules::GetBoolean(state, 2));
    return 0;
}

int AIScriptAPI_Sound_setSpatializationRolloffFactor(lua_State* state) {
    if (SoundController* controller = GetController(state))
        controller->SetAttenuationRolloffFactor(Rules::GetNumber(state, 2));
    return 0;
}

// Takes the distance from argument 2 with no check of its sign or size.
int AIScriptAPI_Sound_setSpatializationReferenceDistance(lua_State* state) {
    if (SoundController* controller = GetController(state))
        controller->SetAttenuationReferenceDistance(Rules::GetNumber(state, 2));
    return 0;
}

// Reads only the object and the index; further arguments are ignored, since looping is fixed to
// false and the other two values are constants.
int AIScriptAPI_Sound_playSound(lua_State* state) {
    if (SoundController* controller = GetController(state))
        controller->PlaySound(GetIndex(state), kPlaySoundVolume, false, kPlaySoundPriority);
    return 0;
}

// The array has kFunctionsCount + 1 = 16 places, for 15 functions and the closing record. A row
// added without raising the constant does not compile, and a row removed without lowering it
// leaves an extra zero record at the end. The argument lists are only text: the functions read by
// position, so a changed order must be made in both places.
const ScriptAPIFunctionDesc AIScriptAPI_Sound::aTheFunctions[] = {
    {"play", AIScriptAPI_Sound_play, "", "hObject, nSoundIndex, nVolume, bLoop, nPriority", "", 0},
    {"pause", AIScriptAPI_Sound_pause, "", "hObject, nSoundIndex", "", 0},
    {"resume", AIScriptAPI_Sound_resume, "", "hObject, nSoundIndex", "", 0},
    {"stop", AIScriptAPI_Sound_stop, "", "hObject, nSoundIndex", "", 0},
    {"setVolume", AIScriptAPI_Sound_setVolume, "", "hObject, nSoundIndex, nVolume", "", 0},
    {"setPitch", AIScriptAPI_Sound_setPitch, "", "hObject, nSoundIndex, nPitch", "", 0},
    {"isPlaying", AIScriptAPI_Sound_isPlaying, "bPlaying", "hObject, nSoundIndex", "", 0},
    {"isPaused", AIScriptAPI_Sound_isPaused, "bPaused", "hObject, nSoundIndex", "", 0},
    {"getPlaybackProgress", AIScriptAPI_Sound_getPlaybackProgress, "nValue", "hObject, nSoundIndex", "", 0},
    {"setPlaybackProgress", AIScriptAPI_Sound_setPlaybackProgress, "", "hObject, nSoundIndex, nValue", "", 0},
    {"getName", AIScriptAPI_Sound_getName, "sName", "hObject, nSoundIndex", "", 0},
    {"enableSpatialization", AIScriptAPI_Sound_enableSpatialization, "", "hObject, bEnable", "", 0},
    {"setSpatializationRolloffFactor", AIScriptAPI_Sound_setSpatializationRolloffFactor, "", "hObject, nFactor", "",
     0},
    {"setSpatializationReferenceDistance", AIScriptAPI_Sound_setSpatializationReferenceDistance, "",
     "hObject, nDistance", "", 0},
    {"playSound", AIScriptAPI_Sound_playSound, "", "hObject, nSoundIndex", "Deprecated...", 1},
    {}};
// With a constant count of 0 the array has a single place, which the closing record fills.
const ScriptAPIConstantDesc AIScriptAPI_Sound::aTheConstants[] = {{}};
AIScriptAPI_Sound oAIScriptAPI_Sound;

}  // namespace EngineCore
}  // namespace Veltane
