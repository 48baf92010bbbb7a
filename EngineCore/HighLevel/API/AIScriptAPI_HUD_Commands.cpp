/*
 * Lua entry points that build HUD actions command by command, attach actions to timers and default
 * clicks, switch modal mode, and report the component under the cursor, in focus or at a point. A
 * script builds an action in order: it begins a command, pushes the arguments one at a time and
 * then ends it, passing the action's handle as argument 1 each time. Each function returns the
 * number of results it pushed for Lua. The cursor, focus and point queries use the tree of the
 * user given as argument 1, while modal mode and the default click actions use the current user's
 * tree.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include <cmath>

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIHUDConventions.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIHUDConventions Rules;

// Pushes the tree's component, or nil without a tree or a component.
int PushTreeComponent(lua_State* state, const HUDTree* tree, HUDElement* HUDTree::*member) {
    Rules::PushComponent(state, tree ? tree->*member : nullptr);
    return 1;
}

// Sets one of the current user's default click actions from the second argument; an action that does not resolve
// changes nothing.
int SetDefaultClickAction(lua_State* state, void (HUDTree::*set)(HUDAction*)) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    HUDAction* action = Rules::GetAction(state, 2);
    if (tree && action) (tree->*set)(action);
    return 0;
}

}  // namespace

int AIScriptAPI_HUD_beginActionCommand(lua_State* state) {
    HUDAction* action = Rules::GetAction(state, 1);
    // Only the low byte of the number picks the command type, so 258 begins a command of type 2.
    if (action) action->BeginCommand(static_cast<HUDAction::CommandType>(Rules::GetUnsignedInteger(state, 2) & 0xFF));
    Rules::PushBoolean(state, action != nullptr);
    return 1;
}

int AIScriptAPI_HUD_pushActionCommandArgument(lua_State* state) {
    HUDAction* action = Rules::GetAction(state, 1);
    if (action) {
        // lua_type gives the value's real type, without Lua's conversions between strings and
        // numbers, so the string "12" is pushed as text and not as a number.
        switch (lua_type(state, 2)) {
            case LUA_TBOOLEAN:
                action->PushCommandArgument(lua_toboolean(state, 2) != 0);
                break;
            case LUA_TNUMBER:
                action->PushCommandArgument(Rules::GetNumber(state, 2));
                break;
            case LUA_TSTRING:
                action->PushCommandArgument(Rules::GetString(state, 2));
                break;
            case LUA_TLIGHTUSERDATA: {
                // Any kind of handle: the command names whatever it was given.
                const AIStack::Handle* entry = Rules::GetHandleEntry(state, 2);
                // The cast selects the untyped pointer overload. A handle without an entry still
                // pushes an argument, a null pointer.
                action->PushCommandArgument(static_cast<const void*>(entry ? entry->pPointer : nullptr));
                break;
            }
            default:
                // Nil, a missing argument and other types such as tables push a null pointer, so
                // the arguments after them keep their positions in the command.
                action->PushCommandArgument(static_cast<const void*>(nullptr));
                break;
        }
    }
    Rules::PushBoolean(state, action != nullptr);
    return 1;
}

int AIScriptAPI_HUD_pushActionCommandRuntimeArgument(lua_State* state) {
    HUDAction* action = Rules::GetAction(state, 1);
    if (action) action->PushCommandRuntimeArgument(static_cast<u8>(Rules::GetUnsignedInteger(state, 2)));
    Rules::PushBoolean(state, action != nullptr);
    return 1;
}

int AIScriptAPI_HUD_endActionCommand(lua_State* state) {
    HUDAction* action = Rules::GetAction(state, 1);
    if (action) {
        // The command is closed before the action is checked, so the check sees it complete. Its
        // outcome does not reach the script, which gets no result from this call.
        action->EndCommand();
        action->CheckValidity();
    }
    return 0;
}

int AIScriptAPI_HUD_setTimerOnTickAction(lua_State* state) {
    HUDTimer* timer = Rules::GetTimer(state, 1);
    HUDAction* action = Rules::GetAction(state, 2);
    // When the action does not resolve, the timer keeps the one it had and the script gets false.
    if (timer && action) timer->pOnTickAction = action;
    Rules::PushBoolean(state, timer && action);
    return 1;
}

int AIScriptAPI_HUD_setTimerTickTime(lua_State* state) {
    HUDTimer* timer = Rules::GetTimer(state, 1);
    if (timer) timer->fTickTime = Rules::GetNumber(state, 2);
    Rules::PushBoolean(state, timer != nullptr);
    return 1;
}

int AIScriptAPI_HUD_getUnderCursorComponent(lua_State* state) {
    return PushTreeComponent(state, Rules::GetLocalUserTree(state, 1), &HUDTree::pUnderCursorElement);
}

int AIScriptAPI_HUD_getUnderCursorListItem(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    const HUDElement* component = tree ? tree->pUnderCursorElement : nullptr;
    // A non-null component implies a tree, so the tree can be read here. The sign test has to
    // precede the cast to unsigned, which would turn -1 into 4294967295.
    if (component && component->iType == HUDElement::kTypeList &&
        tree->iUnderCursorSubElement == HUDTree::kSubElementListItems && tree->iUnderCursorItem >= 0) {
        Rules::PushUnsigned(state, static_cast<u32>(tree->iUnderCursorItem));
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int AIScriptAPI_HUD_getFocusedComponent(lua_State* state) {
    return PushTreeComponent(state, Rules::GetLocalUserTree(state, 1), &HUDTree::pFocusedElement);
}

int AIScriptAPI_HUD_enterModalMode(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    Rules::PushBoolean(state, tree && tree->EnterModalLoop(Rules::GetComponent(state, 1)));
    return 1;
}

int AIScriptAPI_HUD_leaveModalMode(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    HUDElement* component = Rules::GetComponent(state, 1);
    if (tree && component) tree->LeaveModalLoop(component);
    return 0;
}

int AIScriptAPI_HUD_getComponentAtPoint(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    HUDElement* component = nullptr;
    if (tree) {
        // Percent of the HUD, (0, 0) at the bottom left, to the tree's -1 to 1.
        const Vector2 point(std::fmaf(Rules::GetNumber(state, 2), Rules::kPercentToUnits, -1.0f),
                            std::fmaf(Rules::GetNumber(state, 3), Rules::kPercentToUnits, -1.0f));
        // This searches the tree, where the under-cursor getters read a stored element. 0 percent
        // has become -1, 50 has become 0 and 100 has become 1; nothing is clamped, so 150 asks for
        // a point at 2.
        component = tree->FindUnderCoordElement(point);
    }
    Rules::PushComponent(state, component);
    return 1;
}

int AIScriptAPI_HUD_setDefaultOnClickAction(lua_State* state) {
    return SetDefaultClickAction(state, &HUDTree::SetDefaultOnClickAction);
}

int AIScriptAPI_HUD_setDefaultOnClickedAction(lua_State* state) {
    return SetDefaultClickAction(state, &HUDTree::SetDefaultOnClickedAction);
}

}  // namespace EngineCore
}  // namespace Veltane
