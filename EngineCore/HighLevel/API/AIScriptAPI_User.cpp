/*
 * Gives scripts access to a player of the game through a user handle passed as the first argument.
 * Each function resolves it with GetUser; when it names no user, setters and events do nothing,
 * and getters answer with an empty text, false, 0 or nil. The two event functions share SendEvent,
 * which packs the arguments into the message manager and then queues the message, and the camera
 * and main object getters share PushLocalObject.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_User.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// The user the first argument names, or null.
GamePlayer* GetUser(lua_State* state) { return Rules::GetHandleAs<GamePlayer>(state, 1, AIStack::kHandleTypeUser); }

// Queues the event named after the AI model argument, with the arguments that follow it, for that AI model of the
// user; posted with the delay of argument 2 when `posted`.
int SendEvent(lua_State* state, bool posted) {
    // A posted event carries its delay in argument 2, which moves the rest up by one: model 3,
    // event name 4, event arguments from 5. A sent event has them at 2, 3 and from 4.
    const int modelIndex = posted ? 3 : 2;
    GamePlayer* user = GetUser(state);
    MessageManager* messages = Rules::GetMessageManager();
    // Nothing is packed for no message: the arguments would ride on the next one.
    if (!user || !messages) return 0;
    // Packing has to come before the send or post below, since the manager attaches the packed
    // arguments to the next message it queues.
    Rules::PushEventArguments(state, *messages, Rules::GetString(state, modelIndex + 1), modelIndex + 2,
                              Rules::kEventArgumentsSkipWithWarning, nullptr);
    const char* model = Rules::GetString(state, modelIndex);
    if (posted) {
        messages->PostAIMessage(user, model, MessageManager::kMessagePlayerEvent, Rules::GetNumber(state, 2));
    } else {
        messages->SendAIMessage(user, model, MessageManager::kMessagePlayerEvent);
    }
    return 0;
}

// Pushes a handle to the object when the user is local, else nil.
int PushLocalObject(lua_State* state, Object* (GamePlayer::*get)() const) {
    // Taking the getter as a member pointer lets one body serve both script functions. It is
    // called only after the user is known to exist and to be local; otherwise a null object goes
    // to PushHandle, which gives the script nil.
    const GamePlayer* user = GetUser(state);
    Rules::PushHandle(state, AIStack::kHandleTypeObject, user && user->IsLocal() ? (user->*get)() : nullptr);
    return 1;
}

}  // namespace

int AIScriptAPI_User_getSceneName(lua_State* state) {
    const GamePlayer* user = GetUser(state);
    const Game* game = Rules::GetGame();
    // The user knows its scene only by number, so the game's referenced scenes are searched for
    // it. The lookup can find nothing, and a found entry can still have no scene, hence the two
    // tests before the name is read.
    const Game::SceneRef* entry = user && game ? game->oReferencedScenes.Get(user->GetCurrentSceneID()) : nullptr;
    Rules::PushString(state, entry && entry->pScene ? entry->pScene->oName : String());
    return 1;
}

int AIScriptAPI_User_isLocal(lua_State* state) {
    const GamePlayer* user = GetUser(state);
    Rules::PushBoolean(state, user && user->IsLocal());
    return 1;
}

int AIScriptAPI_User_getID(lua_State* state) {
    const GamePlayer* user = GetUser(state);
    // An unresolved handle gives 0, not nil, so scripts get a number in either case.
    Rules::PushUnsigned(state, user ? user->GetID() : 0);
    return 1;
}

int AIScriptAPI_User_sendEvent(lua_State* state) { return SendEvent(state, false); }

int AIScriptAPI_User_postEvent(lua_State* state) { return SendEvent(state, true); }

int AIScriptAPI_User_setLocalSoundSourceObject(lua_State* state) {
    GamePlayer* user = GetUser(state);
    // A second argument that is no object handle arrives as null and is still passed on to the
    // user.
    if (user) user->SetSoundSourceObject(Rules::GetHandleAs<Object>(state, 2, AIStack::kHandleTypeObject));
    return 0;
}

int AIScriptAPI_User_getLocalSoundSourceObject(lua_State* state) {
    const GamePlayer* user = GetUser(state);
    Rules::PushHandle(state, AIStack::kHandleTypeObject, user ? user->GetSoundSourceObject() : nullptr);
    return 1;
}

int AIScriptAPI_User_setLocalSoundSourceRolloffFactor(lua_State* state) {
    GamePlayer* user = GetUser(state);
    // The number goes on as read, with no range check at this level; the reference distance is
    // handled the same way.
    if (user) user->SetSoundSourceRolloffFactor(Rules::GetNumber(state, 2));
    return 0;
}

int AIScriptAPI_User_getLocalSoundSourceRolloffFactor(lua_State* state) {
    const GamePlayer* user = GetUser(state);
    Rules::PushNumber(state, user ? user->GetSoundSourceRolloffFactor() : 0.0f);
    return 1;
}

int AIScriptAPI_User_setLocalSoundSourceReferenceDistance(lua_State* state) {
    GamePlayer* user = GetUser(state);
    if (user) user->SetSoundSourceReferenceDistance(Rules::GetNumber(state, 2));
    return 0;
}

int AIScriptAPI_User_getLocalSoundSourceReferenceDistance(lua_State* state) {
    const GamePlayer* user = GetUser(state);
    Rules::PushNumber(state, user ? user->GetSoundSourceReferenceDistance() : 0.0f);
    return 1;
}

int AIScriptAPI_User_getMainCamera(lua_State* state) { return PushLocalObject(state, &GamePlayer::GetMainCamera); }

// Like getMainCamera, this gives nil for a user that is not local, even when the handle is valid.
int AIScriptAPI_User_getMainObject(lua_State* state) { return PushLocalObject(state, &GamePlayer::GetMainObject); }

// The argument texts follow the stack positions the functions read, so a change to the index
// arithmetic in SendEvent has to be matched in the sendEvent and postEvent records. The empty
// record closes the list and must stay last.
const ScriptAPIFunctionDesc AIScriptAPI_User::aTheFunctions[] = {
    {"getSceneName", AIScriptAPI_User_getSceneName, "sName", "hUser", "", 0},
    {"isLocal", AIScriptAPI_User_isLocal, "bLocal", "hUser", "", 0},
    {"getID", AIScriptAPI_User_getID, "nID", "hUser", "", 0},
    {"sendEvent", AIScriptAPI_User_sendEvent, "", "hUser, sAIModel, sEvent, ...", "", 0},
    {"postEvent", AIScriptAPI_User_postEvent, "", "hUser, nDelay, sAIModel, sEvent, ...", "", 0},
    {"setLocalSoundSourceObject", AIScriptAPI_User_setLocalSoundSourceObject, "", "hUser, hObject", "", 0},
    {"getLocalSoundSourceObject", AIScriptAPI_User_getLocalSoundSourceObject, "hObject", "hUser", "", 0},
    {"setLocalSoundSourceRolloffFactor", AIScriptAPI_User_setLocalSoundSourceRolloffFactor, "", "hUser, nFactor", "",
     0},
    {"getLocalSoundSourceRolloffFactor", AIScriptAPI_User_getLocalSoundSourceRolloffFactor, "nFactor", "hUser", "",
     0},
    {"setLocalSoundSourceReferenceDistance", AIScriptAPI_User_setLocalSoundSourceReferenceDistance, "",
     "hUser, nDistance", "", 0},
    {"getLocalSoundSourceReferenceDistance", AIScriptAPI_User_getLocalSoundSourceReferenceDistance, "nDistance",
     "hUser", "", 0},
    {"getMainCamera", AIScriptAPI_User_getMainCamera, "", "", "", 1},
    {"getMainObject", AIScriptAPI_User_getMainObject, "", "", "", 1},
    {},
};
const ScriptAPIConstantDesc AIScriptAPI_User::aTheConstants[] = {{}};
AIScriptAPI_User oAIScriptAPI_User;

}  // namespace EngineCore
}  // namespace Veltane
