#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "music" script package, opened as a global table in every game's Lua state: scripts play, stop and
// cross-fade a scene's music and set its volume, through the scene's sound manager, which runs the fades in its
// frame (also while the scene is paused).
class AIScriptAPI_Music : public ScriptAPIStaticPackage<AIScriptAPI_Music> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "music";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 8;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 0;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Music oAIScriptAPI_Music;

// music.play(hScene, nMusicIndex, nFadeTime): cross-fades to the scene's music at the index (none past the count).
int AIScriptAPI_Music_play(lua_State* state);
// music.pause(hScene, nFadeTime): only logs that it is not implemented.
int AIScriptAPI_Music_pause(lua_State* state);
// music.stop(hScene, nFadeTime): fades the music out.
int AIScriptAPI_Music_stop(lua_State* state);
// music.setVolume(hScene, nVolume, nFadeTime): moves the music volume to nVolume over nFadeTime seconds.
int AIScriptAPI_Music_setVolume(lua_State* state);
// music.getPlaybackProgress(hScene): nValue, the current music's position over its length, 0 to 1.
int AIScriptAPI_Music_getPlaybackProgress(lua_State* state);
// music.playAdditional(hScene, nMusicName, nFadeTime): bOK; cross-fades to any music resource by its exact name.
int AIScriptAPI_Music_playAdditional(lua_State* state);
// music.enableSpectrumAnalyzer(hScene, bEnable): no effect.
int AIScriptAPI_Music_enableSpectrumAnalyzer(lua_State* state);
// music.getSpectrumLevel(hScene, nFrequency): nValue, always 0.
int AIScriptAPI_Music_getSpectrumLevel(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
