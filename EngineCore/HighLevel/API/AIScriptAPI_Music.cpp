/*
 * Lets Lua scripts start, stop, fade and meter the music of a scene. The first argument names the
 * scene, and the work goes to that scene's sound manager; without one, setters do nothing and
 * functions with a result push 0 or false. Playing by index and stopping are the same request, a
 * next music with a fade time, where a reserved index means no music. A music outside the scene's
 * list is instead fetched by name from the resource factory and handed over as an object.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Music.h"

#include <cmath>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// Below this a music length counts as none.
const float kMinMusicLength = 1e-6f;

// Returns the sound manager of the scene the first argument names, or null.
SceneSoundManager* GetManager(lua_State* state) {
    // An unresolved scene and a scene without a sound manager both come back as null, so callers
    // need only one test.
    Scene* scene = Rules::GetScene(state, 1);
    return scene ? scene->pSoundManager : nullptr;
}

// Returns the current music's position over its length, within 0..1; 0 without a length, and for NaN.
float ComputeProgress(const SceneSoundManager& manager) {
    const float length = manager.GetCurrentMusicLength();
    // Keeps the division below away from zero. A NaN length passes this test, but makes the
    // quotient NaN, which the last line turns into 0.
    if (std::fabs(length) < kMinMusicLength) return 0.0f;
    const float progress = manager.GetCurrentMusicPlaybackCursor() / length;
    // Cursor 50 in a length of 200 gives 0.25, and cursor 210 is held to 1. Asking "greater than
    // 0" first matters: the comparison is false for NaN, which therefore ends as 0.
    return progress > 0.0f ? (progress < 1.0f ? progress : 1.0f) : 0.0f;
}

}  // namespace

// The index goes to the manager without a range check here. Passing the value of kNoMusicIndex
// makes the same request as music.stop.
int AIScriptAPI_Music_play(lua_State* state) {
    if (SceneSoundManager* manager = GetManager(state))
        manager->SetNextMusic(Rules::GetUnsignedInteger(state, 2), Rules::GetNumber(state, 3));
    return 0;
}

int AIScriptAPI_Music_pause(lua_State* state) {
    if (GetManager(state)) Log::Warning(kLogCategoryScripting, "music.pause : not yet implemented");
    return 0;
}

// The fade time is argument 2 here but argument 3 in play, since stop takes no index.
int AIScriptAPI_Music_stop(lua_State* state) {
    if (SceneSoundManager* manager = GetManager(state))
        manager->SetNextMusic(SceneSoundManager::kNoMusicIndex, Rules::GetNumber(state, 2));
    return 0;
}

int AIScriptAPI_Music_setVolume(lua_State* state) {
    if (SceneSoundManager* manager = GetManager(state))
        manager->SetMusicVolume(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3));
    return 0;
}

// A result of 0 is ambiguous for the script: no scene, no music length and a music at its very
// start all give it.
int AIScriptAPI_Music_getPlaybackProgress(lua_State* state) {
    const SceneSoundManager* manager = GetManager(state);
    Rules::PushNumber(state, manager ? ComputeProgress(*manager) : 0.0f);
    return 1;
}

int AIScriptAPI_Music_playAdditional(lua_State* state) {
    SceneSoundManager* manager = GetManager(state);
    // Stays false when there is no manager, no factory or no music of that name, so the script
    // gets one answer for all failures.
    bool done = false;
    if (manager) {
        const String name(Rules::GetString(state, 2));
        const float fadeTime = Rules::GetNumber(state, 3);
        ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
        // An empty name asks for silence and counts as success. It is handled before the factory
        // is looked at, so it works without one.
        if (name.IsEmpty()) {
            manager->SetNextMusic(SceneSoundManager::kNoMusicIndex, fadeTime);
            done = true;
        } else if (Resource* music = factory ? factory->GetResource(Resource::kTypeMusic, name) : nullptr) {
            // The name is the music's full name, as the script gives it, not one under the running model's folders.
            manager->SetNextMusicAdditional(static_cast<SNDMusic*>(music), fadeTime);
            // Gives back the reference taken by GetResource. This has to follow the hand-over,
            // because releasing first could destroy the music while it is still needed.
            music->Release();
            done = true;
        }
    }
    // Reached on every path, so exactly one result is on the stack to match the returned 1.
    Rules::PushBoolean(state, done);
    return 1;
}

int AIScriptAPI_Music_enableSpectrumAnalyzer(lua_State* state) {
    if (SceneSoundManager* manager = GetManager(state)) manager->EnableMusicSpectrumAnalyzer(Rules::GetBoolean(state, 2));
    return 0;
}

int AIScriptAPI_Music_getSpectrumLevel(lua_State* state) {
    const SceneSoundManager* manager = GetManager(state);
    // The second argument is read as an unsigned integer, and only when there is a manager to ask.
    Rules::PushNumber(state,
                      manager ? manager->GetMusicSpectrumAnalyzerValue(Rules::GetUnsignedInteger(state, 2)) : 0.0f);
    return 1;
}

// The argument texts are plain strings that nothing here ties to the code. They follow the stack
// positions the functions read, such as hScene 1, nMusicIndex 2 and nFadeTime 3 for play, so a
// changed signature needs both edited. Adjacent literals join into one help text, with \n as the
// line break. New rows go before the empty closing record.
const ScriptAPIFunctionDesc AIScriptAPI_Music::aTheFunctions[] = {
    {"play", AIScriptAPI_Music_play, "", "hScene, nMusicIndex, nFadeTime",
     "Call this function to play the music linked to the scene, which index is specified.\n"
     "Only one music can be played at a time.",
     0},
    {"pause", AIScriptAPI_Music_pause, "", "hScene, nFadeTime",
     "Call this function to pause the currently playing music.", 1},
    {"stop", AIScriptAPI_Music_stop, "", "hScene, nFadeTime", "Call this function to stop the currently playing music.",
     0},
    {"setVolume", AIScriptAPI_Music_setVolume, "", "hScene, nVolume, nFadeTime",
     "Call this function to set the playback volume of the currently playing music.", 0},
    {"getPlaybackProgress", AIScriptAPI_Music_getPlaybackProgress, "nValue", "hScene",
     "Call this function to get the playback progress of the currently playing music. The value is between 0 and 1.",
     0},
    {"playAdditional", AIScriptAPI_Music_playAdditional, "bOK", "hScene, nMusicName, nFadeTime",
     "Call this function to play the music that is not linked to the scene.\n"
     "Only one music can be played at a time.",
     0},
    {"enableSpectrumAnalyzer", AIScriptAPI_Music_enableSpectrumAnalyzer, "", "hScene, bEnable",
     "Call this function to enable the spectrum analyzer for music playback.", 1},
    {"getSpectrumLevel", AIScriptAPI_Music_getSpectrumLevel, "nValue", "hScene, nFrequency",
     "Call this function to enable the spectrum analyzer magnitude, given a frequency value.", 1},
    {}};
// Holds just the closing record, as the package defines no constants.
const ScriptAPIConstantDesc AIScriptAPI_Music::aTheConstants[] = {{}};
AIScriptAPI_Music oAIScriptAPI_Music;

}  // namespace EngineCore
}  // namespace Veltane
