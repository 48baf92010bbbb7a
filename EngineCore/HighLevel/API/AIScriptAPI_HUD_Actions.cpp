/*
 * Gives Lua scripts their HUD calls for actions, timers, focus, default resources, sounds and the
 * cursor. Each binding reads its Lua arguments through the shared conventions class, finds a
 * HUDTree, hands the work to it, and returns the number of values it pushed for Lua. Creating,
 * finding and running actions go through the current user's tree, while counts, indexed access,
 * sounds and the cursor go through the local user's tree looked up from argument 1. With no tree a
 * binding still pushes its usual number of results, as nil, false or zero, so a script sees an
 * empty answer rather than a Lua error.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIHUDConventions.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIHUDConventions Rules;

// Sound volumes and playback progress come and go as bytes; the tree works from 0 to 1.
const float kByteToUnit = 0.003921569f;
// The two factors undo each other: a byte of 51 becomes 0.2 on the way in, and 0.2 reads as 51 on
// the way out.
const float kUnitToByte = 255.0f;
// The first call argument of callAction, after the user and the tag.
const int kFirstCallArgument = 3;

// Returns the action of exactly this tag in the tree, or null.
HUDAction* FindTaggedAction(const HUDTree* tree, lua_State* state, int index) {
    const char* tag = Rules::GetTagToFind(state, index);
    // The tag test comes before the lookup, so an unusable tag argument gives null just as an
    // unknown tag does.
    return tree && tag ? tree->GetActionFromTag(tag) : nullptr;
}

// Returns the tagged action of the current user's HUD, with the not-found warning when there is none.
HUDAction* FindTaggedActionOrWarn(lua_State* state) {
    // The tag is read from argument 2, so callers must keep the user, tag, extras argument order.
    // A missing tree also ends in the warning, since it yields a null action.
    HUDAction* action = FindTaggedAction(Rules::GetCurrentUserTree(), state, 2);
    if (!action) Log::WarningF(kLogCategoryScripting, "HUD Action '%s' not found", Rules::GetString(state, 2));
    return action;
}

// Returns a volume argument as the tree's gain, 0 to 1.
float GetVolume(lua_State* state, int index) {
    // Scaling comes before clamping, because the clamp works on the 0 to 1 gain: 128 gives about
    // 0.502, while 510 scales to 2 and is cut to 1.
    return SNDDevice::ClampVolume(Rules::GetNumber(state, index) * kByteToUnit);
}

// Pushes a new handle of the kind to the thing, or nil for null.
int PushNew(lua_State* state, u32 type, void* thing) {
    Rules::PushHandle(state, type, thing);
    return 1;
}

// Gives the current user's HUD the resource named by argument 2, through `set`, which takes its own reference; a
// name that finds nothing changes nothing.
template <class T>
int SetTreeResource(lua_State* state, Resource::Type type, void (HUDTree::*set)(T*)) {
    // T is deduced from the setter alone, and the cast below is unchecked, so the resource type
    // passed in must be the one that matches T. Without a tree the name is not even looked up, so
    // there is no reference to give back.
    HUDTree* tree = Rules::GetCurrentUserTree();
    Resource* resource = tree ? Rules::GetNamedResource(type, Rules::GetText(state, 2)) : nullptr;
    if (!resource) return 0;
    (tree->*set)(static_cast<T*>(resource));
    // Drops the reference that came with the lookup. It must follow the setter, which takes the
    // tree's own reference first; released earlier, the resource could be gone before the tree
    // holds it.
    resource->Release();
    return 0;
}

// Refills the action's call arguments from the Lua arguments from kFirstCallArgument on: numbers, strings and
// booleans in order, at most one per slot; other values are refused one by one, and what the slots cannot hold
// is dropped with one warning.
void WriteCallArguments(lua_State* state, HUDAction& action, const char* tag) {
    // Only the slots used by the previous call need clearing, as those past the old count are not
    // in use. The count must therefore be reset after this loop, not before it.
    for (u32 i = 0; i < action.iCallArgumentCount && i < HUDAction::kSlotCount; ++i) {
        action.aCallArguments[i].iType = HUDAction::kArgumentTypeNone;
    }
    action.iCallArgumentCount = 0;
    bool dropped = false;
    const int top = lua_gettop(state);
    for (int index = kFirstCallArgument; index <= top; ++index) {
        // lua_type gives the actual type without conversion, so the string "12" stays a string and
        // is not stored as a number.
        const int type = lua_type(state, index);
        if (type != LUA_TNUMBER && type != LUA_TSTRING && type != LUA_TBOOLEAN) {
            Log::Warning(kLogCategoryScripting, "Argument error : contact Tallorand");
            // A refused value, nil included, takes no slot, so later ones move down: for 5, a
            // table, "a", slot 0 holds 5 and slot 1 holds "a".
            continue;
        }
        if (action.iCallArgumentCount >= HUDAction::kSlotCount) {
            // Only a flag is set here, so the loop goes on and the warning comes once, however
            // many values are left over.
            dropped = true;
            continue;
        }
        HUDAction::Slot& slot = action.aCallArguments[action.iCallArgumentCount++];
        if (type == LUA_TNUMBER) {
            // The slot holds a float, so large whole numbers lose exactness: 16777217 is stored as
            // 16777216.
            const float number = Rules::GetNumber(state, index);
            HUDAction::WriteSlot(slot, HUDAction::kArgumentTypeNumber, &number, sizeof(number));
        } else if (type == LUA_TSTRING) {
            u32 length = 0;
            const char* text = Rules::GetString(state, index, &length);
            // The extra byte carries the terminating zero, so "abc" is written as 4 bytes and can
            // be read back as a C string.
            HUDAction::WriteSlot(slot, HUDAction::kArgumentTypeString, text, length + 1);
        } else {
            const u8 flag = Rules::GetBoolean(state, index) ? 1 : 0;
            HUDAction::WriteSlot(slot, HUDAction::kArgumentTypeBoolean, &flag, sizeof(flag));
        }
    }
    if (dropped) {
        Log::WarningF(kLogCategoryScripting, "HUD Action '%s' takes at most %u call arguments : the others are ignored",
                      tag, HUDAction::kSlotCount);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Actions and timers

int AIScriptAPI_HUD_newAction(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    // The tag counts only when the call has exactly two arguments; with any other number the
    // action is created with a null tag.
    const char* tag = lua_gettop(state) == 2 ? Rules::GetTag(state, 2) : nullptr;
    return PushNew(state, AIStack::kHandleTypeHUDAction, tree ? tree->CreateAction(tag) : nullptr);
}

int AIScriptAPI_HUD_newTimer(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    return PushNew(state, AIStack::kHandleTypeHUDTimer, tree ? tree->CreateTimer(nullptr) : nullptr);
}

int AIScriptAPI_HUD_getAction(lua_State* state) {
    // Uses the lookup without the warning, so a script can test whether a tag exists and simply
    // get nil.
    return PushNew(state, AIStack::kHandleTypeHUDAction, FindTaggedAction(Rules::GetCurrentUserTree(), state, 2));
}

int AIScriptAPI_HUD_destroyAction(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    // The handle is argument 1 here, since this call takes no user argument.
    HUDAction* action = Rules::GetAction(state, 1);
    if (tree && action) tree->DestroyAction(action);
    return 0;
}

int AIScriptAPI_HUD_destroyTimer(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    HUDTimer* timer = Rules::GetTimer(state, 1);
    if (tree && timer) tree->DestroyTimer(timer);
    return 0;
}

int AIScriptAPI_HUD_getActionCount(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    Rules::PushUnsigned(state, tree ? tree->oActions.GetCount() : 0);
    return 1;
}

int AIScriptAPI_HUD_getTimerCount(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    Rules::PushUnsigned(state, tree ? tree->oTimers.GetCount() : 0);
    return 1;
}

int AIScriptAPI_HUD_getActionAt(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    // Indices start at zero: with 3 actions, 0 to 2 give a handle and 3 gives nil. The tree test
    // comes first so that a null tree is not asked for its count.
    const bool inside = tree && index < tree->oActions.GetCount();
    return PushNew(state, AIStack::kHandleTypeHUDAction, inside ? tree->oActions.GetValueAt(index) : nullptr);
}

int AIScriptAPI_HUD_getTimerAt(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    // Same zero-based bounds as for actions, applied to the timer list.
    const bool inside = tree && index < tree->oTimers.GetCount();
    return PushNew(state, AIStack::kHandleTypeHUDTimer, inside ? tree->oTimers.GetValueAt(index) : nullptr);
}

int AIScriptAPI_HUD_setInitialAction(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    // The action is passed as a handle in argument 2, not as a tag as in callAction.
    HUDAction* action = Rules::GetAction(state, 2);
    if (tree && action) tree->SetInitialAction(action);
    return 0;
}

int AIScriptAPI_HUD_callAction(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    HUDAction* action = FindTaggedActionOrWarn(state);
    if (action && action->IsRunning()) {
        // A running action keeps the arguments of the call that started it.
        Log::WarningF(kLogCategoryScripting, "HUD Action '%s' already running", Rules::GetString(state, 2));
    } else if (action) {
        // The arguments must be in their slots before CallAction, so that the action starts with
        // the values of this call. The tree needs no test here: the action was found in that same
        // user's tree, so a non-null action means a non-null tree.
        WriteCallArguments(state, *action, Rules::GetString(state, 2));
        tree->CallAction(action);
    }
    Rules::PushBoolean(state, false);
    return 1;
}

int AIScriptAPI_HUD_stopAction(lua_State* state) {
    HUDAction* action = FindTaggedActionOrWarn(state);
    // Stops the action through the tree it belongs to, and leaves one that is not running
    // untouched.
    if (action && action->IsRunning()) action->pTree->StopAction(action, false);
    return 0;
}

int AIScriptAPI_HUD_isActionRunning(lua_State* state) {
    const HUDAction* action = FindTaggedActionOrWarn(state);
    Rules::PushBoolean(state, action && action->IsRunning());
    return 1;
}

// ---------------------------------------------------------------------------
// Focus and defaults

int AIScriptAPI_HUD_setFocus(lua_State* state) {
    HUDElement* component = Rules::GetComponent(state, 1);
    // Works on the component's own tree, whichever user is current. The result is true only if
    // that tree accepts the focus; a bad handle or a component outside a tree gives false.
    Rules::PushBoolean(state, component && component->pTree && component->pTree->SetFocusedElement(component));
    return 1;
}

int AIScriptAPI_HUD_setDefaultFont(lua_State* state) {
    return SetTreeResource(state, Resource::kTypeFont, &HUDTree::SetDefaultFont);
}

int AIScriptAPI_HUD_setDefaultTextShadowColor(lua_State* state) {
    HUDTree* tree = Rules::GetCurrentUserTree();
    if (tree) tree->SetDefaultTextShadowColor(Rules::GetByteColor(state, 2));
    // The boolean tells whether there was a tree to take the colour, not whether the colour
    // argument was valid.
    Rules::PushBoolean(state, tree != nullptr);
    return 1;
}

int AIScriptAPI_HUD_setSoundBank(lua_State* state) {
    return SetTreeResource(state, Resource::kTypeSoundBank, &HUDTree::SetSoundBank);
}

// ---------------------------------------------------------------------------
// Sounds

int AIScriptAPI_HUD_playSound(lua_State* state) {
    HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    // Argument 2 selects the sound by number, argument 3 is the volume as a byte, and argument 4
    // is a flag passed on to the tree.
    if (tree) tree->PlaySound(Rules::GetUnsignedInteger(state, 2), GetVolume(state, 3), Rules::GetBoolean(state, 4));
    return 0;
}

int AIScriptAPI_HUD_pauseSound(lua_State* state) {
    HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    if (tree) tree->PauseSound(Rules::GetUnsignedInteger(state, 2));
    return 0;
}

int AIScriptAPI_HUD_resumeSound(lua_State* state) {
    HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    if (tree) tree->ResumeSound(Rules::GetUnsignedInteger(state, 2));
    return 0;
}

int AIScriptAPI_HUD_stopSound(lua_State* state) {
    HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    if (tree) tree->StopSound(Rules::GetUnsignedInteger(state, 2));
    return 0;
}

int AIScriptAPI_HUD_setSoundVolume(lua_State* state) {
    HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    if (tree) tree->SetSoundVolume(Rules::GetUnsignedInteger(state, 2), GetVolume(state, 3));
    return 0;
}

int AIScriptAPI_HUD_getSoundPlaybackProgress(lua_State* state) {
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    const float progress = tree ? tree->GetSoundPlaybackProgress(Rules::GetUnsignedInteger(state, 2)) : 0.0f;
    // The result is scaled but not rounded, so a sound halfway through reads as 127.5.
    Rules::PushNumber(state, progress * kUnitToByte);
    return 1;
}

// ---------------------------------------------------------------------------
// Cursor

int AIScriptAPI_HUD_setCursorVisible(lua_State* state) {
    HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    if (tree) tree->bCursorVisible = Rules::GetBoolean(state, 2) ? 1 : 0;
    return 0;
}

int AIScriptAPI_HUD_setCursorPosition(lua_State* state) {
    HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    if (tree) tree->SetCursorPosition(Rules::GetPosition(state, 2));
    return 0;
}

int AIScriptAPI_HUD_getCursorPosition(lua_State* state) {
    // Without a local user the cursor reads as the screen's centre.
    const HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    Rules::PushPosition(state, tree ? tree->GetCursorPosition() : Vector2(0.0f, 0.0f));
    // The position goes to Lua as two separate numbers, so this count must match what PushPosition
    // leaves on the stack.
    return 2;
}

int AIScriptAPI_HUD_forceCursorShape(lua_State* state) {
    HUDTree* tree = Rules::GetLocalUserTree(state, 1);
    // The cast keeps only the low 8 bits, so 256 is stored as 0 and -1 as 255.
    if (tree) tree->iForcedCursorShape = static_cast<u8>(Rules::GetSignedInteger(state, 2));
    return 0;
}

}  // namespace EngineCore
}  // namespace Veltane
