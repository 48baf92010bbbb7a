#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "sound" script package, opened as a global table in every game's Lua state: scripts play, pause, resume,
// stop and tune the sounds of an object's sound bank, by index in the bank, through its sound controller.
class AIScriptAPI_Sound : public ScriptAPIStaticPackage<AIScriptAPI_Sound> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "sound";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 15;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Sound oAIScriptAPI_Sound;

// sound.play(hObject, nSoundIndex, nVolume, bLoop, nPriority).
int AIScriptAPI_Sound_play(lua_State* state);
// sound.pause(hObject, nSoundIndex).
int AIScriptAPI_Sound_pause(lua_State* state);
// sound.resume(hObject, nSoundIndex).
int AIScriptAPI_Sound_resume(lua_State* state);
// sound.stop(hObject, nSoundIndex).
int AIScriptAPI_Sound_stop(lua_State* state);
// sound.setVolume(hObject, nSoundIndex, nVolume).
int AIScriptAPI_Sound_setVolume(lua_State* state);
// sound.setPitch(hObject, nSoundIndex, nPitch).
int AIScriptAPI_Sound_setPitch(lua_State* state);
// sound.isPlaying(hObject, nSoundIndex): bPlaying.
int AIScriptAPI_Sound_isPlaying(lua_State* state);
// sound.isPaused(hObject, nSoundIndex): bPaused.
int AIScriptAPI_Sound_isPaused(lua_State* state);
// sound.getPlaybackProgress(hObject, nSoundIndex): nValue.
int AIScriptAPI_Sound_getPlaybackProgress(lua_State* state);
// sound.setPlaybackProgress(hObject, nSoundIndex, nValue).
int AIScriptAPI_Sound_setPlaybackProgress(lua_State* state);
// sound.getName(hObject, nSoundIndex): sName, "" on every failure.
int AIScriptAPI_Sound_getName(lua_State* state);
// sound.enableSpatialization(hObject, bEnable).
int AIScriptAPI_Sound_enableSpatialization(lua_State* state);
// sound.setSpatializationRolloffFactor(hObject, nFactor).
int AIScriptAPI_Sound_setSpatializationRolloffFactor(lua_State* state);
// sound.setSpatializationReferenceDistance(hObject, nDistance).
int AIScriptAPI_Sound_setSpatializationReferenceDistance(lua_State* state);
// sound.playSound(hObject, nSoundIndex): plays once at volume 1, priority 1 (kept for old scripts).
int AIScriptAPI_Sound_playSound(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
