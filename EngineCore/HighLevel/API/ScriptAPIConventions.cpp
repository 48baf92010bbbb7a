/*
 * Carries values between the Lua stack and the engine for the script packages. An engine pointer
 * reaches Lua as a light userdata holding a 32-bit key: PushHandle enters the pointer in the
 * current game's AIStack, and GetHandle looks the key up again and checks its type. Without a
 * current game or its AIStack no handle can be made or resolved. Numbers are saturated before they
 * become integers, and the colour, event and AI variable conversions build on these basic ones.
 */
#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"

#include <lua.hpp>

#include <cstdint>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Both limits are exact as doubles, so the range tests compare against the true integer bounds.
constexpr double kSignedMin = -2147483648.0;
constexpr double kSignedMax = 2147483647.0;
constexpr double kUnsignedHalf = 2147483648.0;
constexpr float kByteToUnit = 1.0f / 255.0f;

// The 32 bits of a signed integer, taken as unsigned.
u32 Bits(s32 value) { return static_cast<u32>(value); }

}  // namespace

// ---------------------------------------------------------------------------
// The way to the engine

Game* ScriptAPIConventions::GetGame() { return Kernel::GetInstance()->pCurrentGame; }

// Null while no game is current, which the handle functions turn into a null entry or nil.
AIStack* ScriptAPIConventions::GetAIStack() {
    Game* game = GetGame();
    return game ? game->pAIStack : nullptr;
}

MessageManager* ScriptAPIConventions::GetMessageManager() {
    Game* game = GetGame();
    return game ? game->pMessageManager : nullptr;
}

// ---------------------------------------------------------------------------
// Handles

const AIStack::Handle* ScriptAPIConventions::GetHandleEntry(lua_State* state, int index) {
    // Only light userdata carry keys: a table's or a function's address is no key, however its bits read.
    if (lua_type(state, index) != LUA_TLIGHTUSERDATA) return nullptr;
    // The userdata is never followed as a pointer; its address bits are the key itself.
    const uintptr_t key = reinterpret_cast<uintptr_t>(lua_touserdata(state, index));
    // A value beyond 32 bits is no key, even when its low bits name a live one.
    if (key == 0 || key > UINT32_MAX) return nullptr;
    const AIStack* stack = GetAIStack();
    return stack ? stack->GetHandle(static_cast<u32>(key)) : nullptr;
}

void* ScriptAPIConventions::GetHandle(lua_State* state, int index, u32 type) {
    const AIStack::Handle* entry = GetHandleEntry(state, index);
    // The type must match because the stored pointer is a bare void*: an element handle given
    // where an attribute is expected answers null. A live entry whose pointer is null gives the
    // same answer.
    return entry && entry->iType == type ? entry->pPointer : nullptr;
}

void ScriptAPIConventions::PushHandle(lua_State* state, u32 type, void* pointer) {
    // A null pointer makes no table entry; it takes the same path to nil as a missing AIStack.
    AIStack* stack = pointer ? GetAIStack() : nullptr;
    const u32 key = stack ? stack->CreateTemporaryHandle(type, pointer) : AIStack::kInvalidHandle;
    if (key == AIStack::kInvalidHandle) {
        lua_pushnil(state);
        return;
    }
    // Widening through uintptr_t leaves the upper bits zero on 64-bit platforms, as the range
    // check in GetHandleEntry requires.
    lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
}

// ---------------------------------------------------------------------------
// Numbers, booleans and strings

void ScriptAPIConventions::PushNumber(lua_State* state, float value) { lua_pushnumber(state, value); }

s32 ScriptAPIConventions::ToSignedInteger(double value) {
    // A cast of NaN or of a value out of range is undefined: the processor's saturation is written out.
    if (value != value) return INT32_MIN;
    // Values at or beyond the limits are settled before the cast, which then only cuts the
    // fraction: 3.9 gives 3, -3.9 gives -3, and 3000000000 gives 2147483647.
    if (value >= kSignedMax) return INT32_MAX;
    if (value <= kSignedMin) return INT32_MIN;
    return static_cast<s32>(value);
}

// Splits the range at 2147483648, as the signed conversion covers only half of it. Below that,
// negative values keep their bit pattern: -1 gives 4294967295.
u32 ScriptAPIConventions::ToUnsignedInteger(double value) {
    if (value != value) return 0;
    if (value < kUnsignedHalf) return Bits(ToSignedInteger(value));
    // 3000000000 becomes 852516352, converts, and gets the half added back. 5000000000 saturates
    // at 2147483647 first and ends as 4294967295.
    return Bits(ToSignedInteger(value - kUnsignedHalf)) + static_cast<u32>(kUnsignedHalf);
}

s32 ScriptAPIConventions::GetSignedInteger(lua_State* state, int index) {
    return ToSignedInteger(lua_tonumber(state, index));
}

// lua_tonumber answers 0 for a missing or non-numeric argument and converts numeric strings, so
// "12" is accepted as 12.
u32 ScriptAPIConventions::GetUnsignedInteger(lua_State* state, int index) {
    return ToUnsignedInteger(lua_tonumber(state, index));
}

// Follows Lua's truth rule: only nil, false and a missing argument are false, while 0 and "" are
// true.
bool ScriptAPIConventions::GetBoolean(lua_State* state, int index) { return lua_toboolean(state, index) != 0; }

void ScriptAPIConventions::PushBoolean(lua_State* state, bool value) { lua_pushboolean(state, value ? 1 : 0); }

// Never returns null, so callers may read the first character unchecked. A number counts as a
// string, and lua_tolstring converts it in place on the stack. The pointer is Lua's and holds
// while the value stays there.
const char* ScriptAPIConventions::GetString(lua_State* state, int index, u32* length) {
    size_t size = 0;
    const char* text = lua_isstring(state, index) ? lua_tolstring(state, index, &size) : nullptr;
    if (!text) {
        text = "";
        size = 0;
    }
    if (length) *length = size > UINT32_MAX ? UINT32_MAX : static_cast<u32>(size);
    return text;
}

void ScriptAPIConventions::PushString(lua_State* state, const String& text) {
    if (text.IsEmpty()) {
        lua_pushstring(state, "");
        return;
    }
    // The length is passed along, so zero bytes inside the text do not cut it short.
    lua_pushlstring(state, text.CStr(), text.GetLength());
}

// Bypasses PushNumber, whose float parameter would round 16777217 to 16777216.
void ScriptAPIConventions::PushUnsigned(lua_State* state, u32 value) { lua_pushnumber(state, value); }

// ---------------------------------------------------------------------------
// Colours

u8 ScriptAPIConventions::ToByteColorComponent(double value) { return static_cast<u8>(Bits(ToSignedInteger(value))); }

// Clamps after scaling: 0.5 gives 127, 1.5 gives 255, and negative values give 0, as does NaN,
// which arrives as INT32_MIN.
u8 ScriptAPIConventions::ToUnitColorComponent(float value) {
    const s32 scaled = ToSignedInteger(value * 255.0f);
    return static_cast<u8>(scaled < 0 ? 0 : scaled > 255 ? 255 : scaled);
}

// Multiplies by the rounded reciprocal; 127 comes back as about 0.498, so 0.5 does not survive the
// round trip exactly.
float ScriptAPIConventions::FromUnitColorComponent(u8 value) { return value * kByteToUnit; }

// Reads four arguments in a row, a missing one as 0. Components here keep their low eight bits and
// are not clamped: 256 becomes 0 and -1 becomes 255.
u32 ScriptAPIConventions::GetByteColor(lua_State* state, int first) {
    return PackColor(ToByteColorComponent(lua_tonumber(state, first)),
                     ToByteColorComponent(lua_tonumber(state, first + 1)),
                     ToByteColorComponent(lua_tonumber(state, first + 2)),
                     ToByteColorComponent(lua_tonumber(state, first + 3)));
}

// Reads three arguments, clamped to the unit range; the fourth component is fixed at 255.
u32 ScriptAPIConventions::GetUnitColor(lua_State* state, int first) {
    return PackColor(ToUnitColorComponent(GetNumber(state, first)), ToUnitColorComponent(GetNumber(state, first + 1)),
                     ToUnitColorComponent(GetNumber(state, first + 2)), 255);
}

// ---------------------------------------------------------------------------
// Event arguments

void ScriptAPIConventions::LogRefusedEventArgument(const char* text, EventArgumentPolicy policy, const char* prefix) {
    // Only the skip-with-warning policy logs a warning; the others log an error.
    if (policy == kEventArgumentsSkipWithWarning) {
        Log::WarningF(kLogCategoryScripting, "%s%s", prefix ? prefix : "", text);
    } else {
        Log::ErrorF(kLogCategoryScripting, "%s%s", prefix ? prefix : "", text);
    }
}

void ScriptAPIConventions::PushEventArguments(lua_State* state, MessageManager& messages, const char* event, int first,
                                              EventArgumentPolicy policy, const char* prefix) {
    // The event name goes first, and the script's values follow in stack order from first to the
    // top.
    messages.PushMessageArgument(event ? event : "");
    const int top = lua_gettop(state);
    for (int i = first; i <= top; ++i) {
        switch (lua_type(state, i)) {
            case LUA_TNIL:
                // The cast selects the object overload, which a bare nullptr would not do clearly.
                messages.PushMessageArgument(static_cast<const Object*>(nullptr));
                break;
            case LUA_TBOOLEAN:
                messages.PushMessageArgument(GetBoolean(state, i));
                break;
            case LUA_TNUMBER:
                messages.PushMessageArgument(GetNumber(state, i));
                break;
            case LUA_TSTRING: {
                size_t length = 0;
                const char* text = lua_tolstring(state, i, &length);
                // Passing the length keeps zero bytes inside the string.
                messages.PushMessageArgument(text, length);
                break;
            }
            case LUA_TLIGHTUSERDATA: {
                // A key the table does not hold is refused like a handle of another kind; an object handle whose
                // object is gone packs no object, as nil does.
                const AIStack::Handle* entry = GetHandleEntry(state, i);
                if (entry && entry->iType == AIStack::kHandleTypeObject) {
                    messages.PushMessageArgument(static_cast<const Object*>(entry->pPointer));
                    break;
                }
                LogRefusedEventArgument(kUnsupportedHandleArgument, policy, prefix);
                // Keeping places matters to a receiver that reads by position: 1, an XML handle
                // and "a" arrive as 1, no object and "a". Under the other policies "a" moves up to
                // second place.
                if (policy == kEventArgumentsKeepPlaces) {
                    messages.PushMessageArgument(static_cast<const Object*>(nullptr));
                }
                break;
            }
            default:
                // A table or function, for example, packs nothing, and the values after it move up
                // one place.
                LogRefusedEventArgument(kUnsupportedArgument, policy, prefix);
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// AI variables

void ScriptAPIConventions::PushAIVariable(lua_State* state, const AIVariable& variable) {
    switch (variable.GetType()) {
        case AIVariable::kTypeNumber:
            PushNumber(state, variable.GetNumberValue());
            return;
        case AIVariable::kTypeString:
            PushString(state, variable.GetStringValue());
            return;
        case AIVariable::kTypeBoolean:
            PushBoolean(state, variable.GetBooleanValue());
            return;
        case AIVariable::kTypeTable:
            // Tables, hashtables and XML values go out as handles to what the variable returns,
            // with no copy made here; a null pointer becomes nil.
            PushHandle(state, AIStack::kHandleTypeTable, variable.GetTableValue());
            return;
        case AIVariable::kTypeObject:
            PushHandle(state, AIStack::kHandleTypeObject, variable.GetObjectValue());
            return;
        case AIVariable::kTypeHashtable:
            PushHandle(state, AIStack::kHandleTypeHashTable, variable.GetHashTableValue());
            return;
        case AIVariable::kTypeXML:
            PushHandle(state, AIStack::kHandleTypeXML, variable.GetXMLObjectValue());
            return;
        default:
            lua_pushnil(state);
            return;
    }
}

void ScriptAPIConventions::StoreAIVariable(lua_State* state, int index, AIVariable& variable,
                                           AIVariable::Type declared) {
    // The declared type decides, not the type of the Lua value. A value that does not fit leaves
    // the variable as it was.
    switch (declared) {
        case AIVariable::kTypeNumber:
            // Accepts numeric strings, just as the string case accepts numbers; the boolean case
            // takes real booleans only.
            if (lua_isnumber(state, index)) variable.SetNumberValue(GetNumber(state, index));
            return;
        case AIVariable::kTypeString:
            if (lua_isstring(state, index)) variable.SetStringValue(String(lua_tostring(state, index)));
            return;
        case AIVariable::kTypeBoolean:
            if (lua_type(state, index) == LUA_TBOOLEAN) variable.SetBooleanValue(GetBoolean(state, index));
            return;
        case AIVariable::kTypeObject: {
            if (lua_isnil(state, index)) {
                // Nil clears the reference, whereas a handle that no longer resolves leaves the
                // old one in place.
                variable.SetObjectValue(0, 0);
                return;
            }
            const Object* object = GetHandleAs<Object>(state, index, AIStack::kHandleTypeObject);
            // The object is recorded by scene and object ID, not by pointer, with 0 as the scene
            // of an object that is in none.
            if (object) variable.SetObjectValue(object->pScene ? object->pScene->iID : 0, object->GetID());
            return;
        }
        case AIVariable::kTypeTable: {
            // SetTableValue copies aside first: the source may be the variable's own table or lie inside it.
            const AIVariable::Table* source = GetHandleAs<AIVariable::Table>(state, index, AIStack::kHandleTypeTable);
            if (source) variable.SetTableValue(source);
            return;
        }
        case AIVariable::kTypeHashtable: {
            const AIVariable::HashTable* source =
                GetHandleAs<AIVariable::HashTable>(state, index, AIStack::kHandleTypeHashTable);
            // Assigning a hashtable to itself is already done and skips both copies.
            if (!source || source == variable.GetHashTableValue()) return;
            // Copied aside first: emptying the target would free a source that lies inside it.
            AIVariable::HashTable copy;
            // A failed copy returns before the variable is touched, so its old value survives.
            if (!copy.Copy(*source)) return;
            // The type is set first so that the variable has a hashtable to copy into; the next
            // line still tests for null.
            variable.SetType(AIVariable::kTypeHashtable);
            if (variable.GetHashTableValue()) variable.GetHashTableValue()->Copy(copy);
            return;
        }
        case AIVariable::kTypeXML: {
            const XMLObject* source = GetHandleAs<XMLObject>(state, index, AIStack::kHandleTypeXML);
            if (source) variable.SetXMLValue(source);
            return;
        }
        default:
            return;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
