/*
 * Gives Lua scripts access to the running game and its current user: scenes, overlay movies,
 * cameras, screenshots, environment variables, frame times and options. The bindings look up the
 * game or the user anew on every call and keep nothing between calls; without one they do nothing
 * or push a neutral value such as nil, 0, false or an empty string. Scene changes and preloading
 * share one path, in which ReadSceneRequest reads the name, FindScriptScene resolves it and the
 * binding then acts on the scene. The tables at the end tie script names to the functions and
 * constants.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Application.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// Flags of a scene a script adds by its path: it may fail to load, and it is not saved with the game.
constexpr u32 kScriptSceneFlags = Game::kSceneRefExternal | Game::kSceneRefRuntime;
// What the preloading status reads while no scene preloads.
constexpr float kNoPreloading = -1.0f;
// The viewport turned a quarter, either way, in degrees.
constexpr s16 kQuarterTurn = 90;
// Ratios of smaller magnitude have no usable inverse.
constexpr float kRatioEpsilon = 0.000001f;
// The method by which the client transfers environments once a script has given their URL.
constexpr u8 kScriptEnvironmentMethod = 1;
// Screenshot sizes keep their low 16 bits.
constexpr u32 kScreenshotSizeMask = 0xFFFF;

// The current user of the current game; null without either.
GamePlayer* GetCurrentUser() {
    const Game* game = Rules::GetGame();
    return game ? game->GetCurrentPlayer() : nullptr;
}

// The current user's scene; null without a game, a current user or a scene.
Scene* GetCurrentUserScene() {
    // The current user is tested before the scene is asked for, so GetCurrentPlayerScene is called
    // only when there is a user.
    const Game* game = Rules::GetGame();
    return game && game->GetCurrentPlayer() ? game->GetCurrentPlayerScene() : nullptr;
}

// Pushes an unsigned number; one result.
int PushCount(lua_State* state, u32 value) {
    Rules::PushUnsigned(state, value);
    return 1;
}

// Pushes a handle to the object, or nil.
int PushObject(lua_State* state, Object* object) {
    Rules::PushHandle(state, AIStack::kHandleTypeObject, object);
    return 1;
}

// Pushes a game's single-precision value, or 0 without a game.
int PushGameNumber(lua_State* state, float (Game::*get)() const) {
    const Game* game = Rules::GetGame();
    // One body serves the three frame time getters. The pointer's type admits only const methods
    // that take nothing and return a float.
    Rules::PushNumber(state, game ? (game->*get)() : 0.0f);
    return 1;
}

// Finds the scene a script names for the current user, adding it to the game's scenes first when the name is a
// path. A path that would leave the game's folders is refused with an error; `refused` then tells the caller.
Scene* FindScriptScene(Game& game, const String& name, bool& refused) {
    // Cleared first, so a null result with this flag still false means that no scene goes by the
    // name, which callers treat differently from a refused path.
    refused = false;
    // A slash is what makes a name a path. "Menu" is only looked up among the scenes the game
    // already has, while "Extra/Menu" is first added to them.
    if (std::strchr(name.CStr(), '/')) {
        // Must come before the scene is added, so that a refused path leaves the game's scene list
        // untouched.
        if (!FileUtils::StaysInsideFolder(name.CStr())) {
            Log::ErrorF(kLogCategoryScripting, "Invalid scene path : '%s'", name.CStr());
            refused = true;
            return nullptr;
        }
        game.AddReferencedScene(name, kScriptSceneFlags);
    }
    // The table is keyed by the CRC-32 of the name as the script wrote it, so a scene added by its
    // path is found by that same spelling. An entry may exist without a scene, and the result is
    // then null as well.
    const Game::SceneRef* entry = game.oReferencedScenes.Get(Crc32::Compute(name));
    return entry ? entry->pScene : nullptr;
}

// A scene request of a script: the game, the name given and the scene it names (null: none).
struct SceneRequest {
    Game* pGame;
    // Kept beside the scene for the log lines the callers write, which show the name as the script
    // gave it, even when no scene was found.
    String oName;
    Scene* pScene;
};

// Reads the scene the first argument names for the current user of the current game. False, with false pushed,
// without a game or a current user or for a refused path.
bool ReadSceneRequest(lua_State* state, SceneRequest& request) {
    request.pGame = Rules::GetGame();
    request.pScene = nullptr;
    // Starts as true so that a missing game or user leaves by the same exit as a refused path;
    // FindScriptScene resets it as soon as it runs.
    bool refused = true;
    if (request.pGame && request.pGame->GetCurrentPlayer()) {
        request.oName = Rules::GetText(state, 1);
        request.pScene = FindScriptScene(*request.pGame, request.oName, refused);
    }
    // The result is already on the stack when this returns false, so the caller must return 1 at
    // once and push nothing more. A name that merely matches no scene is not refused: the request
    // succeeds with a null scene, and the caller decides what that means.
    if (refused) Rules::PushBoolean(state, false);
    return !refused;
}

// The viewport of the device's render target as the user sees it, after the device's rotation.
struct ViewportSize {
    // Width and height are in pixels and already exchanged for a quarter turn, so callers must not
    // exchange them again.
    float fWidth;
    float fHeight;
    // Width divided by height in the user's orientation, or 1 when there is nothing to measure.
    float fAspectRatio;
};

// Multiplies the viewport's share of the render target by the target's pixel size, then turns the
// result to the user's view. A full viewport on a 1280 by 720 target turned by 90 degrees gives a
// width of 720, a height of 1280 and a ratio of 1 / (1280 / 720) = 0.5625.
ViewportSize MeasureViewport() {
    // These values are the answer without a device or a render target: no size, but a ratio of 1,
    // which callers can still multiply or divide by.
    ViewportSize size = {0.0f, 0.0f, 1.0f};
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    const GFXRenderTarget* target = device ? device->GetRenderTarget() : nullptr;
    if (!target) return size;
    const float pixelWidth = target->GetWidth();
    const float pixelHeight = target->GetHeight();
    // Elements 2 and 3 of the viewport act as fractions of the target: 0.5 on a target 1280 pixels
    // wide gives 640.
    const float width = target->afViewport[2] * pixelWidth;
    const float height = target->afViewport[3] * pixelHeight;
    const s16 rotation = device->oInputDatas.iViewportRotation;
    // The rotation is compared with exactly 90 and -90. Any other value, 180 among them, leaves
    // width and height in place.
    const bool quarterTurn = rotation == kQuarterTurn || rotation == -kQuarterTurn;
    size.fWidth = quarterTurn ? height : width;
    size.fHeight = quarterTurn ? width : height;
    // With a target of no size the ratio stays 1. The return also keeps the division below from
    // running with a height of zero pixels.
    if (pixelWidth == 0.0f || pixelHeight == 0.0f) return size;
    // A viewport of no height takes the ratio 1 instead of dividing by zero.
    float ratio = target->afViewport[3] > 0.0f ? width / height : 1.0f;
    // Turning by a quarter exchanges the sides, so the ratio becomes its inverse. A viewport of no
    // width has a ratio of 0, which stays 0 here instead of becoming infinite.
    if (quarterTurn) ratio = std::fabs(ratio) < kRatioEpsilon ? 0.0f : 1.0f / ratio;
    size.fAspectRatio = ratio;
    return size;
}

// Takes a screenshot of the sizes in arguments 2 and 3, exchanged when the viewport is turned a quarter.
bool TakeScreenshot(lua_State* state, Game& game, const String& name, bool toTexture) {
    // The mask keeps the size within 16 bits by wrapping, not by clamping: 70000 becomes 4464,
    // 65536 becomes 0 and -1 becomes 65535.
    u16 width = static_cast<u16>(static_cast<u32>(Rules::GetSignedInteger(state, 2)) & kScreenshotSizeMask);
    u16 height = static_cast<u16>(static_cast<u32>(Rules::GetSignedInteger(state, 3)) & kScreenshotSizeMask);
    const GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    const s16 rotation = device ? device->oInputDatas.iViewportRotation : 0;
    // The script gives the sizes as the user sees the picture, while the game takes them before
    // the device's rotation. With a quarter turn, 640 by 480 is therefore passed on as 480 by 640.
    // Without a device the rotation counts as 0 and nothing is exchanged.
    if (rotation == kQuarterTurn || rotation == -kQuarterTurn) {
        const u16 swapped = width;
        width = height;
        height = swapped;
    }
    return game.TakeScreenshot(name, toTexture, width, height);
}

// Pushes a plain environment value: a number, a string or a boolean; nil for anything else.
void PushEnvironmentValue(lua_State* state, const AIVariable* variable) {
    // A missing variable is treated as one of the nil kind, so an unknown name and a variable
    // without a plain value both end in the default case.
    switch (variable ? variable->GetType() : AIVariable::kTypeNil) {
        case AIVariable::kTypeNumber:
            Rules::PushNumber(state, variable->GetNumberValue());
            return;
        case AIVariable::kTypeString:
            Rules::PushString(state, variable->GetStringValue());
            return;
        case AIVariable::kTypeBoolean:
            Rules::PushBoolean(state, variable->GetBooleanValue());
            return;
        default:
            // Something must be pushed in this case too, because the binding reports one result
            // whatever the variable holds.
            lua_pushnil(state);
            return;
    }
}

// Removes every variable whose name the pattern matches, first to last.
void RemoveMatchingEnvironmentVariables(GamePlayer& user, const char* pattern) {
    const StringHashTable<AIVariable>& variables = user.GetEnvironmentVariables();
    // The count is read again on each pass because removals shrink the table while the loop runs.
    for (u32 i = 0; i < variables.GetCount();) {
        if (variables.GetKeyAt(i).Match(pattern, 0, true)) {
            // The index stays where it is, since the next entry moves into the freed place and
            // would otherwise be skipped. With the keys a1, a2 and b and the pattern a*, index 0
            // removes a1 and then a2, after which b is kept and the loop ends at index 1.
            user.RemoveEnvironmentVariableAt(i);
        } else {
            ++i;
        }
    }
}

// Passes the number argument to a game setter; nothing without a game.
int SetGameNumber(lua_State* state, void (Game::*set)(float)) {
    Game* game = Rules::GetGame();
    // Serves the setters of the minimum and maximum frame time and the reset of the total. The
    // argument is read only when there is a game to receive it.
    if (game) (game->*set)(Rules::GetNumber(state, 1));
    return 0;
}

// Calls a game request that names something by argument 1 and answers whether it was taken; false without a game.
int PushGameRequest(lua_State* state, bool (Game::*request)(const String&)) {
    Game* game = Rules::GetGame();
    // The game is tested first, so without one argument 1 is not read and the answer is false, the
    // same as for a request the game turned down.
    Rules::PushBoolean(state, game && (game->*request)(Rules::GetText(state, 1)));
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The game and its users

int AIScriptAPI_Application_getName(lua_State* state) {
    // Without a game the script gets an empty string and not nil, so it can join the result to
    // other text without a test.
    const Game* game = Rules::GetGame();
    Rules::PushString(state, game ? game->oName : String());
    return 1;
}

int AIScriptAPI_Application_getPackDirectory(lua_State* state) {
    const Game* game = Rules::GetGame();
    String folder = game ? game->GetPackPath() : String();
    // The backslashes must be replaced before the end is trimmed, because the trim knows only the
    // forward slash. "C:\Games\Pack\" becomes "C:/Games/Pack/" and then "C:/Games/Pack", to which
    // a script can add "/" and a file name.
    folder.Replace('\\', '/');
    folder.TrimRight("/");
    Rules::PushString(state, folder);
    return 1;
}

int AIScriptAPI_Application_getUserCount(lua_State* state) {
    const Game* game = Rules::GetGame();
    return PushCount(state, game ? game->oPlayers.GetCount() : 0);
}

int AIScriptAPI_Application_getUserAt(lua_State* state) {
    const Game* game = Rules::GetGame();
    // The index counts from 0, unlike Lua's own sequences: with three users the valid values are 0
    // to 2, and anything beyond yields no user.
    const u32 index = Rules::GetUnsignedInteger(state, 1);
    // The table keeps its keys in ascending order: the n-th entry is the user with the n-th smallest ID.
    GamePlayer* user = game && index < game->oPlayers.GetCount() ? game->oPlayers.GetValueAt(index) : nullptr;
    Rules::PushHandle(state, AIStack::kHandleTypeUser, user);
    return 1;
}

int AIScriptAPI_Application_getUser(lua_State* state) {
    const Game* game = Rules::GetGame();
    // Looks the user up by ID and not by position. With the IDs 4 and 9, getUserAt(1) gives user
    // 9, while getUser(1) finds nobody. Get returns the address of the stored pointer, so it must
    // be tested before it is dereferenced.
    GamePlayer* const* user = game ? game->oPlayers.Get(Rules::GetUnsignedInteger(state, 1)) : nullptr;
    Rules::PushHandle(state, AIStack::kHandleTypeUser, user ? *user : nullptr);
    return 1;
}

int AIScriptAPI_Application_getCurrentUser(lua_State* state) {
    Rules::PushHandle(state, AIStack::kHandleTypeUser, GetCurrentUser());
    return 1;
}

// ---------------------------------------------------------------------------
// The current user's scene

int AIScriptAPI_Application_getCurrentUserScene(lua_State* state) {
    Rules::PushHandle(state, AIStack::kHandleTypeScene, GetCurrentUserScene());
    return 1;
}

int AIScriptAPI_Application_getCurrentUserSceneName(lua_State* state) {
    const Scene* scene = GetCurrentUserScene();
    if (scene) {
        Rules::PushString(state, scene->oName);
    } else {
        // Nil instead of an empty string lets a script tell the absence of a scene from a scene
        // whose name is empty.
        lua_pushnil(state);
    }
    return 1;
}

int AIScriptAPI_Application_setCurrentUserScene(lua_State* state) {
    SceneRequest request;
    if (!ReadSceneRequest(state, request)) return 1;
    Game& game = *request.pGame;
    Scene* scene = request.pScene;
    // Compared with the requested scene before anything is unloaded. Otherwise a request for the
    // scene already in use would unload the very scene it is about to load.
    Scene* current = game.GetCurrentPlayerScene();
    if (scene == current) {
        // Asking for the scene the user is in changes nothing, also when neither exists.
        Rules::PushBoolean(state, true);
        return 1;
    }
    Log::MessageF(kLogCategoryScripting, "Changing current user scene to : '%s'", request.oName.CStr());
    // The old scene goes before the new one is loaded, so there is no way back from here: if the
    // load fails, the user is left with no scene at all.
    if (current) game.UnloadReferencedScene(current->iID);
    if (!scene || !scene->Load()) {
        // The user must not stay attached to the scene unloaded above. Asking for an unknown name
        // while in "Menu" therefore unloads "Menu", clears the user's scene and answers false.
        game.SetCurrentPlayerScene(nullptr);
        Rules::PushBoolean(state, false);
        return 1;
    }
    // The scene becomes the user's only once Load has succeeded. The terrain's URL is set after
    // that, and a scene without a terrain ignores the argument.
    game.SetCurrentPlayerScene(scene);
    // Only a call that gives the URL itself changes it: "" as a default must not clear one set before.
    if (lua_gettop(state) == 2 && scene->pTerrain) scene->pTerrain->SetDatasURL(Rules::GetText(state, 2));
    Rules::PushBoolean(state, true);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserSceneTaggedObject(lua_State* state) {
    const Scene* scene = GetCurrentUserScene();
    return PushObject(state, scene ? scene->GetTaggedObject(Rules::GetText(state, 1)) : nullptr);
}

int AIScriptAPI_Application_startCurrentUserScenePreloading(lua_State* state) {
    SceneRequest request;
    if (!ReadSceneRequest(state, request)) return 1;
    Game& game = *request.pGame;
    Scene* scene = request.pScene;
    // Two cases need no work: an unknown scene answers false, and the scene the user is already in
    // answers true. The scene in use is left alone in this function, unlike in
    // setCurrentUserScene, which unloads it.
    if (!scene || scene == game.GetCurrentPlayerScene()) {
        Rules::PushBoolean(state, scene != nullptr);
        return 1;
    }
    const bool started = game.StartCurrentPlayerScenePreloading(scene);
    if (started) Log::MessageF(kLogCategoryScripting, "Preloading current user scene : '%s'", request.oName.CStr());
    Rules::PushBoolean(state, started);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserScenePreloadingStatus(lua_State* state) {
    const Game* game = Rules::GetGame();
    // The status is asked of the game only when there is a current user; otherwise the script
    // reads -1.
    Rules::PushNumber(state, game && game->GetCurrentPlayer() ? game->GetCurrentPlayerScenePreloadingStatus()
                                                              : kNoPreloading);
    return 1;
}

// ---------------------------------------------------------------------------
// Overlay movies and resources kept loaded

int AIScriptAPI_Application_playOverlayExternalMovie(lua_State* state) {
    return PushGameRequest(state, &Game::PlayOverlayExternalMovie);
}

int AIScriptAPI_Application_playOverlayMovie(lua_State* state) {
    return PushGameRequest(state, &Game::PlayOverlayMovie);
}

int AIScriptAPI_Application_stopOverlayMovie(lua_State*) {
    Game* game = Rules::GetGame();
    if (game) game->StopOverlayMovie();
    return 0;
}

int AIScriptAPI_Application_isOverlayMoviePlaying(lua_State* state) {
    const Game* game = Rules::GetGame();
    // There is no separate playing flag to ask for: a movie counts as playing for as long as the
    // game holds a name for it.
    Rules::PushBoolean(state, game && !game->GetOverlayMovieName().IsEmpty());
    return 1;
}

int AIScriptAPI_Application_forceModelToStayLoaded(lua_State* state) {
    Game* game = Rules::GetGame();
    // The second argument carries the wish itself, so the same function both sets the hold on a
    // model and, with false, withdraws it.
    if (game) game->ForceObjectModelToBeLoaded(Rules::GetText(state, 1), Rules::GetBoolean(state, 2));
    return 0;
}

int AIScriptAPI_Application_forceResourceToStayLoaded(lua_State* state) {
    Game* game = Rules::GetGame();
    if (!game) return 0;
    // Argument 2 carries one of the kResourceType constants from the table below. They hold
    // Resource::Type values, so the cast turns the number straight back into the type. Mind the
    // order: the script gives the name first, but the game takes the type first.
    const Resource::Type type = static_cast<Resource::Type>(Rules::GetUnsignedInteger(state, 2));
    game->ForceResourceToBeLoaded(type, Rules::GetText(state, 1), Rules::GetBoolean(state, 3));
    return 0;
}

// ---------------------------------------------------------------------------
// Cameras and main object of the current user

int AIScriptAPI_Application_getCurrentUserMainCamera(lua_State* state) {
    const GamePlayer* user = GetCurrentUser();
    return PushObject(state, user ? user->GetMainCamera() : nullptr);
}

int AIScriptAPI_Application_getCurrentUserActiveCamera(lua_State* state) {
    const GamePlayer* user = GetCurrentUser();
    Object* camera = user ? user->GetActiveCamera() : nullptr;
    // Without an active camera of its own the user sees through the main camera, so that one is
    // returned. Nil remains for a missing user or a user without either camera.
    return PushObject(state, camera ? camera : (user ? user->GetMainCamera() : nullptr));
}

int AIScriptAPI_Application_setCurrentUserActiveCamera(lua_State* state) {
    GamePlayer* user = GetCurrentUser();
    Object* camera = Rules::GetHandleAs<Object>(state, 1, AIStack::kHandleTypeObject);
    // Anything but a camera is ignored without a message, and the active camera stays as it was.
    // Passing nil therefore does not go back to the main camera; resetCurrentUserActiveCamera does
    // that.
    if (user && camera && camera->IsKindOf(Object::kTypeCamera)) user->SetActiveCamera(camera);
    return 0;
}

int AIScriptAPI_Application_resetCurrentUserActiveCamera(lua_State*) {
    GamePlayer* user = GetCurrentUser();
    // Null stands for no camera of the user's own choice, after which getCurrentUserActiveCamera
    // answers with the main camera.
    if (user) user->SetActiveCamera(nullptr);
    return 0;
}

int AIScriptAPI_Application_getCurrentUserMainObject(lua_State* state) {
    const GamePlayer* user = GetCurrentUser();
    return PushObject(state, user ? user->GetMainObject() : nullptr);
}

// ---------------------------------------------------------------------------
// Viewport and screenshots

int AIScriptAPI_Application_getCurrentUserViewportAspectRatio(lua_State* state) {
    // The viewport is measured anew on each call, so a change of size or rotation shows at once. A
    // script that needs width, height and ratio to agree should read them together.
    Rules::PushNumber(state, GetCurrentUser() ? MeasureViewport().fAspectRatio : 1.0f);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserViewportWidth(lua_State* state) {
    // Without a user the width is 0, while the ratio above falls back to 1. A script that divides
    // by the width has to test it first.
    Rules::PushNumber(state, GetCurrentUser() ? MeasureViewport().fWidth : 0.0f);
    return 1;
}

int AIScriptAPI_Application_getCurrentUserViewportHeight(lua_State* state) {
    Rules::PushNumber(state, GetCurrentUser() ? MeasureViewport().fHeight : 0.0f);
    return 1;
}

int AIScriptAPI_Application_saveCurrentUserViewportToTexture(lua_State* state) {
    Game* game = Rules::GetGame();
    // The arguments are read only when there is a game. The last parameter sends the picture to
    // the named texture instead of a file.
    Rules::PushBoolean(state, game && TakeScreenshot(state, *game, Rules::GetText(state, 1), true));
    return 1;
}

int AIScriptAPI_Application_saveCurrentUserScreen(lua_State* state) {
    Game* game = Rules::GetGame();
    if (!game) return 0;
    // The game refuses a name that would leave the host's folder of screenshots.
    TakeScreenshot(state, *game, Rules::GetText(state, 1), false);
    return 0;
}

// ---------------------------------------------------------------------------
// The current user's environment

int AIScriptAPI_Application_getCurrentUserEnvironmentVariableCount(lua_State* state) {
    const GamePlayer* user = GetCurrentUser();
    return PushCount(state, user ? user->GetEnvironmentVariables().GetCount() : 0);
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariableNameAt(lua_State* state) {
    const GamePlayer* user = GetCurrentUser();
    const u32 index = Rules::GetUnsignedInteger(state, 1);
    // Tested before the key is read. Positions run from 0 and shift down when an earlier variable
    // is removed, so a script that unsets variables while walking them by index should go from the
    // last to the first.
    const bool inRange = user && index < user->GetEnvironmentVariables().GetCount();
    Rules::PushString(state, inRange ? user->GetEnvironmentVariables().GetKeyAt(index) : String());
    return 1;
}

int AIScriptAPI_Application_setCurrentUserEnvironmentVariable(lua_State* state) {
    GamePlayer* user = GetCurrentUser();
    // The variable is added under its name before the value is looked at. Without a user nothing
    // is added, and the value is ignored.
    AIVariable* variable = user ? user->AddEnvironmentVariable(Rules::GetText(state, 1)) : nullptr;
    if (!variable) return 0;
    // By the value's own kind: a numeric string stays a string.
    switch (lua_type(state, 2)) {
        case LUA_TNUMBER:
            variable->SetNumberValue(Rules::GetNumber(state, 2));
            break;
        case LUA_TSTRING:
            variable->SetStringValue(Rules::GetText(state, 2));
            break;
        case LUA_TBOOLEAN:
            variable->SetBooleanValue(Rules::GetBoolean(state, 2));
            break;
        default:
            // Nil, tables, functions and other kinds end here: a warning is logged and no value is
            // set on the variable. Giving nil is therefore no way to remove one;
            // unsetCurrentUserEnvironmentVariable is.
            Log::Warning(kLogCategoryScripting, AIScriptAPI_Application::kInvalidEnvironmentValue);
            break;
    }
    return 0;
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariable(lua_State* state) {
    const GamePlayer* user = GetCurrentUser();
    // Get answers null for an unknown name, which PushEnvironmentValue turns into nil, so a script
    // can test for a variable by reading it.
    PushEnvironmentValue(state, user ? user->GetEnvironmentVariables().Get(Rules::GetText(state, 1)) : nullptr);
    return 1;
}

int AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable(lua_State* state) {
    GamePlayer* user = GetCurrentUser();
    // Held in a local string because the removal loop goes on using its characters as the pattern
    // until the last variable has been looked at.
    const String name = Rules::GetText(state, 1);
    if (!user || name.IsEmpty()) return 0;
    // A star turns the name into a pattern: "score*" removes score1 and score2, while "score"
    // removes just the variable of that exact name. An empty name is dropped above and removes
    // nothing.
    if (std::strchr(name.CStr(), '*')) {
        RemoveMatchingEnvironmentVariables(*user, name.CStr());
    } else {
        user->RemoveEnvironmentVariable(name);
    }
    return 0;
}

int AIScriptAPI_Application_clearCurrentUserEnvironment(lua_State*) {
    GamePlayer* user = GetCurrentUser();
    // Empties the environment the game holds for the user. No save is asked for here; that takes a
    // call to saveCurrentUserEnvironment.
    if (user) user->RemoveAllEnvironmentVariables();
    return 0;
}

int AIScriptAPI_Application_saveCurrentUserEnvironment(lua_State* state) {
    Game* game = Rules::GetGame();
    Rules::PushBoolean(state, game && game->SaveCurrentPlayerEnvironment());
    return 1;
}

int AIScriptAPI_Application_setCurrentUserEnvironmentName(lua_State* state) {
    GamePlayer* user = GetCurrentUser();
    if (user) user->SetEnvironmentName(Rules::GetText(state, 1));
    return 0;
}

int AIScriptAPI_Application_loadCurrentUserEnvironment(lua_State* state) {
    return PushGameRequest(state, &Game::LoadCurrentPlayerEnvironment);
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariableStatus(lua_State* state) {
    const GamePlayer* user = GetCurrentUser();
    const AIVariable* variable = user ? user->GetEnvironmentVariables().Get(Rules::GetText(state, 1)) : nullptr;
    // The same kStatusNone answers for a missing user and for an unknown name. Scripts can compare
    // the result with the kStatus constants of the package.
    return PushCount(state, variable ? variable->GetStatus() : u16{AIScriptAPI_Application::kStatusNone});
}

int AIScriptAPI_Application_saveCurrentUserEnvironmentVariable(lua_State* state) {
    Game* game = Rules::GetGame();
    // No result is returned, so a script that wants to follow the transfer has to ask
    // getCurrentUserEnvironmentVariableStatus for the same name.
    if (game) game->SaveCurrentPlayerEnvironmentVariable(Rules::GetText(state, 1));
    return 0;
}

int AIScriptAPI_Application_loadCurrentUserEnvironmentVariable(lua_State* state) {
    Game* game = Rules::GetGame();
    if (game) game->LoadCurrentPlayerEnvironmentVariable(Rules::GetText(state, 1));
    return 0;
}

int AIScriptAPI_Network_setCurrentUserEnvironmentURL(lua_State* state) {
    Game* game = Rules::GetGame();
    if (!game) return 0;
    game->SetCurrentPlayerEnvironmentURL(Rules::GetText(state, 1));
    // Set together with the URL on every call, so an address given by a script is always paired
    // with the script's transfer method, whatever method was set before.
    game->SetCurrentPlayerEnvironmentMethod(kScriptEnvironmentMethod);
    return 0;
}

int AIScriptAPI_Network_getCurrentUserEnvironmentURL(lua_State* state) {
    const Game* game = Rules::GetGame();
    Rules::PushString(state, game ? game->GetCurrentPlayerEnvironmentURL() : String());
    return 1;
}

// ---------------------------------------------------------------------------
// Frame times, options, restart and quit

int AIScriptAPI_Application_getLastFrameTime(lua_State* state) { return PushGameNumber(state, &Game::GetFrameTime); }

int AIScriptAPI_Application_getAverageFrameTime(lua_State* state) {
    return PushGameNumber(state, &Game::GetAverageFrameTime);
}

int AIScriptAPI_Application_getTotalFrameTime(lua_State* state) {
    return PushGameNumber(state, &Game::GetTotalFrameTime);
}

int AIScriptAPI_Application_setMinFrameTime(lua_State* state) { return SetGameNumber(state, &Game::SetMinFrameTime); }

int AIScriptAPI_Application_setMaxFrameTime(lua_State* state) { return SetGameNumber(state, &Game::SetMaxFrameTime); }

// The argument is the value the total restarts from: resetTotalFrameTime(5) sets it to 5, not to
// 0.
int AIScriptAPI_Application_resetTotalFrameTime(lua_State* state) { return SetGameNumber(state, &Game::SetTotalFrameTime); }

int AIScriptAPI_Application_resetAverageFrameTime(lua_State* state) {
    Game* game = Rules::GetGame();
    // Unlike the total's reset, this takes a number of samples and not a time; it is the count the
    // game is given for its queue of averaged frames.
    if (game) game->ResetAverageFrameTimeSampleQueue(Rules::GetUnsignedInteger(state, 1));
    return 0;
}

int AIScriptAPI_Application_setOption(lua_State* state) {
    Game* game = Rules::GetGame();
    // Option and value both travel as unsigned integers. The option is meant to be one of the
    // kOption constants from the table below.
    if (game) game->SetOption(Rules::GetUnsignedInteger(state, 1), Rules::GetUnsignedInteger(state, 2), true);
    return 0;
}

int AIScriptAPI_Application_getOption(lua_State* state) {
    const Game* game = Rules::GetGame();
    // Without a game the answer is 0, which an option may also hold, so 0 alone does not tell a
    // script that the game is missing.
    return PushCount(state, game ? game->GetOption(Rules::GetUnsignedInteger(state, 1)) : 0);
}

int AIScriptAPI_Application_restart(lua_State*) {
    Game* game = Rules::GetGame();
    // Hands the request to the game and returns, so the rest of the calling script still runs.
    // Statements after application.restart() must not count on being skipped, and the same goes
    // for quit.
    if (game) game->RestartNextFrame();
    return 0;
}

int AIScriptAPI_Application_quit(lua_State*) {
    Game* game = Rules::GetGame();
    if (game) game->StopNextFrame();
    return 0;
}

// ---------------------------------------------------------------------------
// Records

namespace {

// The longer help texts have names of their own to keep the function table readable; records
// without help carry an empty string in that place.
const char kHelpMainCamera[] = "Call this function to get a handle on the current local user main camera object.";
const char kHelpScreen[] =
    "Call this function to take a screen shot. You can resize the image by specifying non-zero width and height. You "
    "must provide the file extension (.jpg or .bmp).";
const char kHelpVariableCount[] =
    "Call this function to get the number of variables in the environment of the current user.";
const char kHelpVariableNameAt[] =
    "Call this function to get the name of the variable in the environment of the current user, at the specified "
    "index.";
const char kHelpSetVariable[] =
    "Call this function to set the specified variable of the environment of the current user to the specified value. "
    "If the variable does not exist, it is automaticaly added. Only boolean, number and string values are supported.";
const char kHelpGetVariable[] =
    "Call this function to get the specified variable of the environment of the current user. This function will "
    "return nil if the variable does not exist.";
const char kHelpUnsetVariable[] =
    "Call this function to remove the specified variable of the environment of the current user.";
const char kHelpSaveVariable[] =
    "Call this function to save the specified variable of the environment of the current user to the specified value.";
const char kHelpLoadVariable[] =
    "Call this function to load the specified variable of the environment of the current user.";

// A pointer to the static function, which lets the table below leave out the class name. Deducing
// its type with auto works only while ScriptAPIConstantDesc::Number has a single overload.
constexpr auto Number = ScriptAPIConstantDesc::Number;

}  // namespace

// Ties each script name to its function, followed by the text of its results, its arguments and
// its help; the empty record ends the list. A function may stand under two names:
// removeCurrentUserEnvironmentVariable leads to the same code as
// unsetCurrentUserEnvironmentVariable, so a change to that function affects both. The two
// environment URL entries use functions with the AIScriptAPI_Network prefix but belong to this
// package.
const ScriptAPIFunctionDesc AIScriptAPI_Application::aTheFunctions[] = {
    {"getName", AIScriptAPI_Application_getName, "sName", "", "", 0},
    {"getPackDirectory", AIScriptAPI_Application_getPackDirectory, "sDirectory", "", "", 0},
    {"getUserCount", AIScriptAPI_Application_getUserCount, "nCount", "", "", 0},
    {"getUserAt", AIScriptAPI_Application_getUserAt, "hUser", "nIndex", "", 0},
    {"getUser", AIScriptAPI_Application_getUser, "hUser", "nID", "", 0},
    {"getCurrentUser", AIScriptAPI_Application_getCurrentUser, "hUser", "", "", 0},
    {"getCurrentUserScene", AIScriptAPI_Application_getCurrentUserScene, "hScene", "", "", 0},
    {"getCurrentUserSceneName", AIScriptAPI_Application_getCurrentUserSceneName, "sName", "", "", 0},
    {"setCurrentUserScene", AIScriptAPI_Application_setCurrentUserScene, "bOK", "sName, sStreamingURL=\"\"", "", 0},
    {"getCurrentUserSceneTaggedObject", AIScriptAPI_Application_getCurrentUserSceneTaggedObject, "hObject",
     "sObjectTag", "", 0},
    {"playOverlayExternalMovie", AIScriptAPI_Application_playOverlayExternalMovie, "bOK", "sPath", "", 0},
    {"playOverlayMovie", AIScriptAPI_Application_playOverlayMovie, "bOK", "sName", "", 0},
    {"stopOverlayMovie", AIScriptAPI_Application_stopOverlayMovie, "bOK", "", "", 0},
    {"isOverlayMoviePlaying", AIScriptAPI_Application_isOverlayMoviePlaying, "bYes", "", "", 0},
    {"startCurrentUserScenePreloading", AIScriptAPI_Application_startCurrentUserScenePreloading, "bOK", "sName", "",
     0},
    {"getCurrentUserScenePreloadingStatus", AIScriptAPI_Application_getCurrentUserScenePreloadingStatus, "nStatus",
     "", "", 0},
    {"forceModelToStayLoaded", AIScriptAPI_Application_forceModelToStayLoaded, "", "sModelName, bForce", "", 0},
    {"forceResourceToStayLoaded", AIScriptAPI_Application_forceResourceToStayLoaded, "",
     "sResourceName, kResourceType, bForce", "", 0},
    {"getCurrentUserMainCamera", AIScriptAPI_Application_getCurrentUserMainCamera, "hObject", "", kHelpMainCamera, 0},
    {"getCurrentUserActiveCamera", AIScriptAPI_Application_getCurrentUserActiveCamera, "hObject", "", "", 0},
    {"setCurrentUserActiveCamera", AIScriptAPI_Application_setCurrentUserActiveCamera, "", "hCamera", "", 0},
    {"resetCurrentUserActiveCamera", AIScriptAPI_Application_resetCurrentUserActiveCamera, "", "", "", 0},
    {"getCurrentUserViewportAspectRatio", AIScriptAPI_Application_getCurrentUserViewportAspectRatio, "nValue", "", "",
     0},
    {"getCurrentUserViewportWidth", AIScriptAPI_Application_getCurrentUserViewportWidth, "nValue", "", "", 0},
    {"getCurrentUserViewportHeight", AIScriptAPI_Application_getCurrentUserViewportHeight, "nValue", "", "", 0},
    {"saveCurrentUserViewportToTexture", AIScriptAPI_Application_saveCurrentUserViewportToTexture, "bOK",
     "sTextureName, nWidth, nHeight", "", 0},
    {"getCurrentUserEnvironmentVariableCount", AIScriptAPI_Application_getCurrentUserEnvironmentVariableCount,
     "nCount", "", kHelpVariableCount, 0},
    {"getCurrentUserEnvironmentVariableNameAt", AIScriptAPI_Application_getCurrentUserEnvironmentVariableNameAt,
     "sName", "nIndex", kHelpVariableNameAt, 0},
    {"setCurrentUserEnvironmentVariable", AIScriptAPI_Application_setCurrentUserEnvironmentVariable, "",
     "sName, Value", kHelpSetVariable, 0},
    {"getCurrentUserEnvironmentVariable", AIScriptAPI_Application_getCurrentUserEnvironmentVariable, "vValue",
     "sName", kHelpGetVariable, 0},
    {"unsetCurrentUserEnvironmentVariable", AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable, "", "sName",
     kHelpUnsetVariable, 0},
    {"clearCurrentUserEnvironment", AIScriptAPI_Application_clearCurrentUserEnvironment, "", "", "", 0},
    {"saveCurrentUserEnvironment", AIScriptAPI_Application_saveCurrentUserEnvironment, "bOK", "", "", 0},
    {"setCurrentUserEnvironmentName", AIScriptAPI_Application_setCurrentUserEnvironmentName, "", "sName", "", 0},
    {"loadCurrentUserEnvironment", AIScriptAPI_Application_loadCurrentUserEnvironment, "bOK", "sName", "", 0},
    {"saveCurrentUserScreen", AIScriptAPI_Application_saveCurrentUserScreen, "", "sFileName, nWidth, nHeight",
     kHelpScreen, 1},
    {"getCurrentUserEnvironmentVariableStatus", AIScriptAPI_Application_getCurrentUserEnvironmentVariableStatus,
     "nStatus", "sName", "", 0},
    {"saveCurrentUserEnvironmentVariable", AIScriptAPI_Application_saveCurrentUserEnvironmentVariable, "", "sName",
     kHelpSaveVariable, 0},
    {"loadCurrentUserEnvironmentVariable", AIScriptAPI_Application_loadCurrentUserEnvironmentVariable, "", "sName",
     kHelpLoadVariable, 0},
    {"setCurrentUserEnvironmentURL", AIScriptAPI_Network_setCurrentUserEnvironmentURL, "", "sURL", "", 0},
    {"getCurrentUserEnvironmentURL", AIScriptAPI_Network_getCurrentUserEnvironmentURL, "sURL", "", "", 0},
    {"getLastFrameTime", AIScriptAPI_Application_getLastFrameTime, "nTime", "", "", 0},
    {"getAverageFrameTime", AIScriptAPI_Application_getAverageFrameTime, "nTime", "", "", 0},
    {"setMinFrameTime", AIScriptAPI_Application_setMinFrameTime, "", "nTime", "", 0},
    {"setMaxFrameTime", AIScriptAPI_Application_setMaxFrameTime, "", "nTime", "", 0},
    {"getTotalFrameTime", AIScriptAPI_Application_getTotalFrameTime, "nTime", "", "", 0},
    {"resetTotalFrameTime", AIScriptAPI_Application_resetTotalFrameTime, "", "nInitialTime", "", 0},
    {"resetAverageFrameTime", AIScriptAPI_Application_resetAverageFrameTime, "", "nSampleCount", "", 0},
    {"setOption", AIScriptAPI_Application_setOption, "", "kOption, nValue", "", 0},
    {"getOption", AIScriptAPI_Application_getOption, "nValue", "kOption", "", 0},
    {"restart", AIScriptAPI_Application_restart, "", "", "", 0},
    {"quit", AIScriptAPI_Application_quit, "", "", "", 0},
    {"getCurrentUserMainObject", AIScriptAPI_Application_getCurrentUserMainObject, "hObject", "", "", 1},
    {"removeCurrentUserEnvironmentVariable", AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable, "",
     "sName", "", 1},
    {},
};

// Holds the values scripts pass to setOption, getOption and forceResourceToStayLoaded, and those
// they get back as a variable's status. They are taken from the engine's own enumerations, so the
// casts in the bindings need no translation. Some script names differ from the engine's:
// kResourceTypeHUD is kTypeHUDTemplate, kResourceTypeParticle is kTypeParticleSystem and
// kResourceTypeTrail is kTypePolygonTrail. Renaming an entry here breaks the scripts that use it.
const ScriptAPIConstantDesc AIScriptAPI_Application::aTheConstants[] = {
    Number("kStatusSaving", kStatusSaving),
    Number("kStatusLoading", kStatusLoading),
    Number("kStatusReady", kStatusReady),
    Number("kStatusNone", kStatusNone),
    Number("kOptionFullscreen", Game::kOptionFullscreen),
    Number("kOptionTexturesQuality", Game::kOptionTexturesQuality),
    Number("kOptionDynamicShadowsQuality", Game::kOptionDynamicShadowsQuality),
    Number("kOptionSwapInterval", Game::kOptionSwapInterval),
    Number("kOptionTerrainsQuality", Game::kOptionTerrainsQuality),
    Number("kOptionNetworkStreams", Game::kOptionNetworkStreams),
    Number("kOptionShadersQuality", Game::kOptionShadersQuality),
    Number("kOptionViewportRotation", Game::kOptionViewportRotation),
    Number("kOptionAutomaticVirtualKeyboard", Game::kOptionAutomaticVirtualKeyboard),
    Number("kOptionFullscreenWidth", Game::kOptionFullscreenWidth),
    Number("kOptionFullscreenHeight", Game::kOptionFullscreenHeight),
    Number("kOptionDynamicShadowsBufferCount", Game::kOptionDynamicShadowsBufferCount),
    Number("kOptionDynamicShadowsBufferSize", Game::kOptionDynamicShadowsBufferSize),
    Number("kOptionDynamicShadowsScreenSpaceBlur", Game::kOptionDynamicShadowsScreenSpaceBlur),
    Number("kOptionDynamicShadowsPCFSampleCount", Game::kOptionDynamicShadowsPCFSampleCount),
    Number("kOptionDynamicShadowsConstantSampling", Game::kOptionDynamicShadowsConstantSampling),
    Number("kOptionHardwareOcclusion", Game::kOptionHardwareOcclusion),
    Number("kOptionAudioMasterVolume", Game::kOptionAudioMasterVolume),
    Number("kResourceTypeAnimBank", Resource::kTypeAnimBank),
    Number("kResourceTypeFont", Resource::kTypeFont),
    Number("kResourceTypeHUD", Resource::kTypeHUDTemplate),
    Number("kResourceTypeMaterial", Resource::kTypeMaterial),
    Number("kResourceTypeMesh", Resource::kTypeMesh),
    Number("kResourceTypeParticle", Resource::kTypeParticleSystem),
    Number("kResourceTypeSoundBank", Resource::kTypeSoundBank),
    Number("kResourceTypeTexture", Resource::kTypeTexture),
    Number("kResourceTypeTextureClip", Resource::kTypeTextureClip),
    Number("kResourceTypeTrail", Resource::kTypePolygonTrail),
    {},
};
AIScriptAPI_Application oAIScriptAPI_Application;

}  // namespace EngineCore
}  // namespace Veltane
