#include "EngineCore/HighLevel/API/AIScriptAPI_AI.h"

#include <lua.hpp>

#include <cstring>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// Pushes nil and the text, then raises the text as the error: the chunk stops with exactly that message.
int RaiseError(lua_State* state, const char* text) {
    lua_pushnil(state);
    lua_pushstring(state, text);
    return lua_error(state);
}

// Where a message of the running instance goes: its carrier and its model's name.
struct MessageTarget {
    const void* pTarget;
    const char* pModel;
    bool bUser;
};

// Finds the running instance's carrier; false when no instance runs or it has none.
bool FindMessageTarget(MessageTarget& target) {
    const AIInstance* instance = AIInstance::GetRunningInstance();
    if (!instance) return false;
    target.pModel = instance->GetModel() ? instance->GetModel()->GetName().CStr() : "";
    if (instance->pOwnerObject) {
        target.pTarget = instance->pOwnerObject;
        target.bUser = false;
        return true;
    }
    if (instance->pOwnerPlayer) {
        target.pTarget = instance->pOwnerPlayer;
        target.bUser = true;
        return true;
    }
    return false;
}

// Queues the message built so far for the target: sent for the next flush, or posted with the delay of argument 1.
void Queue(lua_State* state, MessageManager& messages, const MessageTarget& target, MessageManager::AIMessageType type,
           bool posted) {
    if (posted) {
        messages.PostAIMessage(target.pTarget, target.pModel, type, Rules::GetNumber(state, 1));
    } else {
        messages.SendAIMessage(target.pTarget, target.pModel, type);
    }
}

// Queues a state change to the state named by its argument (the second when `posted`).
int ChangeState(lua_State* state, bool posted) {
    MessageManager* messages = Rules::GetMessageManager();
    MessageTarget target;
    if (!messages || !FindMessageTarget(target)) return 0;
    messages->PushMessageArgument(Rules::GetString(state, posted ? 2 : 1));
    Queue(state, *messages, target,
          target.bUser ? MessageManager::kMessagePlayerState : MessageManager::kMessageObjectState, posted);
    return 0;
}

// Queues the event named by its argument (the second when `posted`) with the arguments after it.
int SendEvent(lua_State* state, bool posted) {
    const int eventIndex = posted ? 2 : 1;
    MessageManager* messages = Rules::GetMessageManager();
    MessageTarget target;
    // The target is found before anything is packed: arguments packed for no message would ride on the next one.
    if (!messages || !FindMessageTarget(target)) return 0;
    Rules::PushEventArguments(state, *messages, Rules::GetString(state, eventIndex), eventIndex + 1,
                              Rules::kEventArgumentsKeepPlaces, nullptr);
    Queue(state, *messages, target,
          target.bUser ? MessageManager::kMessagePlayerEvent : MessageManager::kMessageObjectEvent, posted);
    return 0;
}

}  // namespace

int AIScriptAPI_AI_set(lua_State* state) {
    AIInstance* instance = AIInstance::GetRunningInstance();
    const AIModel* model = instance ? instance->GetModel() : nullptr;
    if (!model) return RaiseError(state, AIScriptAPI_AI::kInvalidAIReference);
    u32 length = 0;
    const char* name = Rules::GetString(state, 1, &length);
    u32 index = 0;
    // A name with an inner NUL names no variable: the model's names hold none.
    AIVariable* variable = nullptr;
    if (std::strlen(name) == length && model->aVariables.SearchIndex(String(name), index)) {
        variable = instance->GetVariableAt(index);
    }
    if (!variable) return RaiseError(state, AIScriptAPI_AI::kInvalidAttributeName);
    if (lua_gettop(state) == 2) {
        const AIVariable::Type declared = model->aVariables.GetValueAt(index).oInitValue.GetType();
        Rules::StoreAIVariable(state, 2, *variable, declared);
    }
    Rules::PushAIVariable(state, *variable);
    return 1;
}

int AIScriptAPI_AI_getLinkedObject(lua_State* state) {
    const AIInstance* instance = AIInstance::GetRunningInstance();
    Rules::PushHandle(state, AIStack::kHandleTypeObject, instance ? instance->pOwnerObject : nullptr);
    return 1;
}

int AIScriptAPI_AI_getLinkedUser(lua_State* state) {
    const AIInstance* instance = AIInstance::GetRunningInstance();
    Rules::PushHandle(state, AIStack::kHandleTypeUser, instance ? instance->pOwnerPlayer : nullptr);
    return 1;
}

int AIScriptAPI_AI_sendStateChange(lua_State* state) { return ChangeState(state, false); }

int AIScriptAPI_AI_postStateChange(lua_State* state) { return ChangeState(state, true); }

int AIScriptAPI_AI_sendEvent(lua_State* state) { return SendEvent(state, false); }

int AIScriptAPI_AI_postEvent(lua_State* state) { return SendEvent(state, true); }

const ScriptAPIFunctionDesc AIScriptAPI_AI::aTheFunctions[] = {
    {"set", AIScriptAPI_AI_set, "", "", "", 1},
    {"setBaseVariable", AIScriptAPI_AI_set, "", "", "", 1},
    {"getLinkedObject", AIScriptAPI_AI_getLinkedObject, "", "", "", 1},
    {"getLinkedUser", AIScriptAPI_AI_getLinkedUser, "", "", "", 1},
    {"changeState", AIScriptAPI_AI_sendStateChange, "", "", "", 1},
    {"sendStateChange", AIScriptAPI_AI_sendStateChange, "", "", "", 1},
    {"postStateChange", AIScriptAPI_AI_postStateChange, "", "", "", 1},
    {"sendEvent", AIScriptAPI_AI_sendEvent, "", "", "", 1},
    {"postEvent", AIScriptAPI_AI_postEvent, "", "", "", 1},
    {},
};
const ScriptAPIConstantDesc AIScriptAPI_AI::aTheConstants[] = {{}};
AIScriptAPI_AI oAIScriptAPI_AI;

}  // namespace EngineCore
}  // namespace Veltane
