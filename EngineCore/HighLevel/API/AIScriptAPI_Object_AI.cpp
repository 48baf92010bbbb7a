#include "EngineCore/HighLevel/API/AIScriptAPI_Object.h"

#include <lua.hpp>

#include <cstring>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPISceneConventions Rules;

// In front of every refusal line of object.sendEvent; postEvent's lines have none.
const char kSendEventPrefix[] = "object.sendEvent ( ) : ";

// Returns the AI controller of the object the handle argument names, or null.
AIController* GetAIController(lua_State* state, int index) {
    const Object* object = Rules::GetObjectWithController(state, index, Object::kControllerAI);
    return object ? object->GetAIController() : nullptr;
}

// A name argument with its exact length: a text with an inner NUL names no model or variable.
struct Name {
    const char* pText;
    u32 iLength;
};

Name GetName(lua_State* state, int index) {
    Name name;
    name.pText = Rules::GetString(state, index, &name.iLength);
    return name;
}

// Returns whether a text of the engine equals the name exactly (two empty names are equal).
bool Equals(const String& text, const Name& name) {
    return text.GetLength() == name.iLength && std::memcmp(text.CStr(), name.pText, name.iLength) == 0;
}

// Returns the first instance whose model's short (Lua) name is the name, or null.
AIInstance* FindByShortName(const AIController& controller, const Name& name) {
    for (u32 i = 0; i < controller.GetAIInstanceCount(); ++i) {
        AIInstance* instance = controller.GetAIInstanceAt(i);
        if (instance->GetModel() && instance->GetModel()->HasLuaName(name.pText, name.iLength)) return instance;
    }
    return nullptr;
}

// Queues the event of the arguments from `modelIndex` on for the object of argument 1: the model name, the event
// name, then the event's own arguments; posted with the delay of argument 2 when `posted`.
int QueueEvent(lua_State* state, bool posted) {
    const int modelIndex = posted ? 3 : 2;
    Object* object = Rules::GetObject(state, 1);
    MessageManager* messages = Rules::GetMessageManager();
    const char* model = Rules::GetString(state, modelIndex);
    const char* event = Rules::GetString(state, modelIndex + 1);
    // Nothing is packed for a message that is not sent: the arguments would ride on the next one.
    if (!object || !messages || !*model || !*event) return 0;
    Rules::PushEventArguments(state, *messages, event, modelIndex + 2, Rules::kEventArgumentsSkipWithError,
                              posted ? nullptr : kSendEventPrefix);
    if (posted) {
        messages->PostAIMessage(object, model, MessageManager::kMessageObjectEvent, Rules::GetNumber(state, 2));
    } else {
        messages->SendAIMessage(object, model, MessageManager::kMessageObjectEvent);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Events

int AIScriptAPI_Object_sendEvent(lua_State* state) { return QueueEvent(state, false); }

int AIScriptAPI_Object_postEvent(lua_State* state) { return QueueEvent(state, true); }

// ---------------------------------------------------------------------------
// AI models

int AIScriptAPI_Object_addAIModel(lua_State* state) {
    Object* object = Rules::GetObject(state, 1);
    if (!object || (!object->GetAIController() && !object->CreateAIController())) {
        Rules::PushBoolean(state, false);
        return 1;
    }
    // The controller made on the way stays, even when no model is found.
    Resource* model = Rules::GetResource(Resource::kTypeAIModel, Rules::GetString(state, 2));
    if (model) {
        object->GetAIController()->AddAIInstance(static_cast<AIModel*>(model));
        model->Release();
    }
    Rules::PushBoolean(state, model != nullptr);
    return 1;
}

int AIScriptAPI_Object_removeAIModel(lua_State* state) {
    AIController* controller = GetAIController(state, 1);
    if (!controller) return 0;
    // The full name, as given: the running model's folders are not put in front.
    const Name name = GetName(state, 2);
    for (u32 i = 0; i < controller->GetAIInstanceCount(); ++i) {
        const AIModel* model = controller->GetAIInstanceAt(i)->GetModel();
        if (!model || !Equals(model->GetName(), name)) continue;
        // Inside a call the instance only leaves the list: its variables, which handles of this call may name,
        // live until the outermost call ends.
        controller->RemoveAIInstanceAt(i);
        break;
    }
    return 0;
}

int AIScriptAPI_Object_getAIModelCount(lua_State* state) {
    const AIController* controller = GetAIController(state, 1);
    Rules::PushUnsigned(state, controller ? controller->GetAIInstanceCount() : 0);
    return 1;
}

int AIScriptAPI_Object_getAIModelNameAt(lua_State* state) {
    const AIController* controller = GetAIController(state, 1);
    const AIInstance* instance = controller ? controller->GetAIInstanceAt(Rules::GetUnsignedInteger(state, 2)) : nullptr;
    Rules::PushString(state, instance && instance->GetModel() ? instance->GetModel()->GetName() : String());
    return 1;
}

int AIScriptAPI_Object_hasAIModel(lua_State* state) {
    const AIController* controller = GetAIController(state, 1);
    Rules::PushBoolean(state, controller && FindByShortName(*controller, GetName(state, 2)));
    return 1;
}

int AIScriptAPI_Object_getAIVariable(lua_State* state) {
    const AIController* controller = GetAIController(state, 1);
    AIInstance* instance = controller ? FindByShortName(*controller, GetName(state, 2)) : nullptr;
    const Name variableName = GetName(state, 3);
    u32 index = 0;
    const AIVariable* variable = nullptr;
    // The model's names hold no NUL: a name with one names no variable.
    if (instance && std::strlen(variableName.pText) == variableName.iLength &&
        instance->GetModel()->aVariables.SearchIndex(String(variableName.pText), index)) {
        variable = instance->GetVariableAt(index);
    }
    if (variable) Rules::PushAIVariable(state, *variable);
    else lua_pushnil(state);
    return 1;
}

}  // namespace EngineCore
}  // namespace Veltane
