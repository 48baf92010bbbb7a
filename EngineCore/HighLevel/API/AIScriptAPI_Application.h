#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "application" script package: the running game as a whole and its current user, the local user of this
// player. The game's name, pack folder and users; the current user's scene (changed and preloaded), cameras, main
// object, viewport, screenshots and environment of saved values; overlay movies, resources kept loaded, frame
// times, options, restart and quit. Without a game, or without a current user where one is needed, the functions
// change nothing and answer nil, false, 0 or "" unless said otherwise.
class AIScriptAPI_Application : public ScriptAPIStaticPackage<AIScriptAPI_Application> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "application";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 54;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 32;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];

    // Transfer statuses of an environment variable, which the client sets while it saves or loads it.
    enum EnvironmentStatus : u16 {
        kStatusReady = 0,
        kStatusNone = 1,  // also the answer for a variable that does not exist
        kStatusLoading = 2,
        kStatusSaving = 3,
    };
    // Logged when a script stores a value of a kind the environment does not keep.
    static constexpr const char* kInvalidEnvironmentValue =
        "application.setCurrentUserEnvironmentVariable : invalid variable type.";
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_Application oAIScriptAPI_Application;

// getName(): the game's name.
int AIScriptAPI_Application_getName(lua_State* state);
// getPackDirectory(): the folder of the game's pack, with "/" separators and no final one.
int AIScriptAPI_Application_getPackDirectory(lua_State* state);
// getUserCount(): the number of users.
int AIScriptAPI_Application_getUserCount(lua_State* state);
// getUserAt(nIndex): the user at that place in ID order, or nil.
int AIScriptAPI_Application_getUserAt(lua_State* state);
// getUser(nID): the user of that ID, or nil.
int AIScriptAPI_Application_getUser(lua_State* state);
// getCurrentUser(): the local user, or nil.
int AIScriptAPI_Application_getCurrentUser(lua_State* state);
// getCurrentUserScene(): the current user's scene, or nil.
int AIScriptAPI_Application_getCurrentUserScene(lua_State* state);
// getCurrentUserSceneName(): the name of that scene; nil without one.
int AIScriptAPI_Application_getCurrentUserSceneName(lua_State* state);
// setCurrentUserScene(sName [, sStreamingURL]): moves the current user into the scene of that name or path;
// whether the user is in it afterwards.
int AIScriptAPI_Application_setCurrentUserScene(lua_State* state);
// getCurrentUserSceneTaggedObject(sObjectTag): the object of the current scene with that tag, or nil.
int AIScriptAPI_Application_getCurrentUserSceneTaggedObject(lua_State* state);
// playOverlayExternalMovie(sPath): plays a movie from outside the packs over the view.
int AIScriptAPI_Application_playOverlayExternalMovie(lua_State* state);
// playOverlayMovie(sName): plays a movie of the packs over the view.
int AIScriptAPI_Application_playOverlayMovie(lua_State* state);
// stopOverlayMovie(): stops the overlay movie; pushes nothing.
int AIScriptAPI_Application_stopOverlayMovie(lua_State* state);
// isOverlayMoviePlaying(): whether an overlay movie plays.
int AIScriptAPI_Application_isOverlayMoviePlaying(lua_State* state);
// startCurrentUserScenePreloading(sName): starts preloading the scene the current user will enter.
int AIScriptAPI_Application_startCurrentUserScenePreloading(lua_State* state);
// getCurrentUserScenePreloadingStatus(): how far that preloading has come; -1 without one.
int AIScriptAPI_Application_getCurrentUserScenePreloadingStatus(lua_State* state);
// forceModelToStayLoaded(sModelName, bForce): keeps the object model loaded, or lets it go.
int AIScriptAPI_Application_forceModelToStayLoaded(lua_State* state);
// forceResourceToStayLoaded(sResourceName, kResourceType, bForce): keeps the resource loaded, or lets it go.
int AIScriptAPI_Application_forceResourceToStayLoaded(lua_State* state);
// getCurrentUserMainCamera(): the current user's main camera, or nil.
int AIScriptAPI_Application_getCurrentUserMainCamera(lua_State* state);
// getCurrentUserActiveCamera(): the camera the current user views through, or nil.
int AIScriptAPI_Application_getCurrentUserActiveCamera(lua_State* state);
// setCurrentUserActiveCamera(hCamera): views through that camera; anything but a camera changes nothing.
int AIScriptAPI_Application_setCurrentUserActiveCamera(lua_State* state);
// resetCurrentUserActiveCamera(): views through the main camera again.
int AIScriptAPI_Application_resetCurrentUserActiveCamera(lua_State* state);
// getCurrentUserViewportAspectRatio(): width over height of the viewport as seen; 1 when unknown.
int AIScriptAPI_Application_getCurrentUserViewportAspectRatio(lua_State* state);
// getCurrentUserViewportWidth(): the viewport's width in pixels as seen, after rotation.
int AIScriptAPI_Application_getCurrentUserViewportWidth(lua_State* state);
// getCurrentUserViewportHeight(): the viewport's height in pixels as seen, after rotation.
int AIScriptAPI_Application_getCurrentUserViewportHeight(lua_State* state);
// saveCurrentUserViewportToTexture(sTextureName, nWidth, nHeight): a screenshot into a texture of that name.
int AIScriptAPI_Application_saveCurrentUserViewportToTexture(lua_State* state);
// saveCurrentUserScreen(sFileName, nWidth, nHeight): a screenshot into a file of that name; no result.
int AIScriptAPI_Application_saveCurrentUserScreen(lua_State* state);
// getCurrentUserMainObject(): the current user's main object, or nil.
int AIScriptAPI_Application_getCurrentUserMainObject(lua_State* state);

// getCurrentUserEnvironmentVariableCount(): the number of variables of the current user's environment.
int AIScriptAPI_Application_getCurrentUserEnvironmentVariableCount(lua_State* state);
// getCurrentUserEnvironmentVariableNameAt(nIndex): the name at that place in name order; "" past the end.
int AIScriptAPI_Application_getCurrentUserEnvironmentVariableNameAt(lua_State* state);
// setCurrentUserEnvironmentVariable(sName, Value): stores a number, string or boolean, adding the variable.
int AIScriptAPI_Application_setCurrentUserEnvironmentVariable(lua_State* state);
// getCurrentUserEnvironmentVariable(sName): the number, string or boolean stored; nil otherwise.
int AIScriptAPI_Application_getCurrentUserEnvironmentVariable(lua_State* state);
// unsetCurrentUserEnvironmentVariable(sName), removeCurrentUserEnvironmentVariable(sName): removes the variable,
// or every variable a name with "*" matches.
int AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable(lua_State* state);
// clearCurrentUserEnvironment(): removes every variable.
int AIScriptAPI_Application_clearCurrentUserEnvironment(lua_State* state);
// saveCurrentUserEnvironment(): asks the client to save the environment; whether it took the request.
int AIScriptAPI_Application_saveCurrentUserEnvironment(lua_State* state);
// setCurrentUserEnvironmentName(sName): the name the environment is saved under.
int AIScriptAPI_Application_setCurrentUserEnvironmentName(lua_State* state);
// loadCurrentUserEnvironment(sName): asks the client to load the environment of that name.
int AIScriptAPI_Application_loadCurrentUserEnvironment(lua_State* state);
// getCurrentUserEnvironmentVariableStatus(sName): a kStatus number; kStatusNone for a missing variable.
int AIScriptAPI_Application_getCurrentUserEnvironmentVariableStatus(lua_State* state);
// saveCurrentUserEnvironmentVariable(sName): asks the client to save one variable.
int AIScriptAPI_Application_saveCurrentUserEnvironmentVariable(lua_State* state);
// loadCurrentUserEnvironmentVariable(sName): asks the client to load one variable.
int AIScriptAPI_Application_loadCurrentUserEnvironmentVariable(lua_State* state);
// setCurrentUserEnvironmentURL(sURL): where the client sends environments. The environment's transport belongs
// to the network settings, hence the name; only the application table lists it.
int AIScriptAPI_Network_setCurrentUserEnvironmentURL(lua_State* state);
// getCurrentUserEnvironmentURL(): where the client sends environments.
int AIScriptAPI_Network_getCurrentUserEnvironmentURL(lua_State* state);

// getLastFrameTime(), getAverageFrameTime(), getTotalFrameTime(): the game's frame times in seconds.
int AIScriptAPI_Application_getLastFrameTime(lua_State* state);
int AIScriptAPI_Application_getAverageFrameTime(lua_State* state);
int AIScriptAPI_Application_getTotalFrameTime(lua_State* state);
// setMinFrameTime(nTime), setMaxFrameTime(nTime): the bounds of a frame's time.
int AIScriptAPI_Application_setMinFrameTime(lua_State* state);
int AIScriptAPI_Application_setMaxFrameTime(lua_State* state);
// resetTotalFrameTime(nInitialTime): restarts the total (0 for a negative time).
int AIScriptAPI_Application_resetTotalFrameTime(lua_State* state);
// resetAverageFrameTime(nSampleCount): restarts the average over 3 to 64 samples.
int AIScriptAPI_Application_resetAverageFrameTime(lua_State* state);
// setOption(kOption, nValue): stores and applies a game option.
int AIScriptAPI_Application_setOption(lua_State* state);
// getOption(kOption): a game option's stored value.
int AIScriptAPI_Application_getOption(lua_State* state);
// restart(): restarts the game at its next frame.
int AIScriptAPI_Application_restart(lua_State* state);
// quit(): stops the game at its next frame.
int AIScriptAPI_Application_quit(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
