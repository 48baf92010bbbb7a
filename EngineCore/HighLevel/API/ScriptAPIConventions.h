#pragma once

#include <lua.hpp>

#include <cmath>
#include <cstdint>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Game;
class MessageManager;

// The rules every script function follows to reach the engine, read its
// arguments and push its results, so that each package states only where it
// differs. Script functions run on the main thread, inside a call the engine
// makes into Lua; none of these raises a Lua error.
class ScriptAPIConventions {
public:
    // How an event function treats an extra argument it cannot pack.
    enum EventArgumentPolicy : u32 {
        // A handle of another kind packs an object argument with no object, so later arguments keep their places;
        // both refusals are logged as errors.
        kEventArgumentsKeepPlaces = 0,
        // Refused arguments pack nothing; logged as errors.
        kEventArgumentsSkipWithError = 1,
        // Refused arguments pack nothing; logged as warnings.
        kEventArgumentsSkipWithWarning = 2,
    };

    // Logged for a handle argument of an event that is not an object.
    static constexpr const char* kUnsupportedHandleArgument = "Unsupported handle argument type : only use object handles";
    // Logged for an event argument of a kind a message cannot carry.
    static constexpr const char* kUnsupportedArgument =
        "Unsupported argument : please contact support (because it should be)";

    // Returns the kernel's current game, or null while none is loaded.
    static Game* GetGame();
    // Returns the current game's AI stack, or null.
    static AIStack* GetAIStack();
    // Returns the current game's message manager, or null.
    static MessageManager* GetMessageManager();

    // Returns the handle entry the argument names: a light userdata whose value is a key of the current call's
    // handle table. Null for any other value, a key beyond 32 bits or a key the table does not hold; the entry's
    // pointer may be null (what it named is gone).
    static const AIStack::Handle* GetHandleEntry(lua_State* state, int index);
    // Returns what a handle argument names when its entry has `type`; null for anything else.
    static void* GetHandle(lua_State* state, int index, u32 type);
    // Returns what a handle argument names, as `T`, when its entry has `type`; null for anything else.
    template <class T>
    static T* GetHandleAs(lua_State* state, int index, u32 type) {
        return static_cast<T*>(GetHandle(state, index, type));
    }
    // Pushes a new handle of `type` to `pointer`, or nil for null or when the handle table cannot grow.
    static void PushHandle(lua_State* state, u32 type, void* pointer);
    // Returns the key a server or session handle argument carries in place of a pointer; 0 when the argument is
    // no handle of `type`. The key is a name's CRC-32, never an address.
    static u32 GetKeyHandle(lua_State* state, int index, u32 type) {
        return static_cast<u32>(reinterpret_cast<uintptr_t>(GetHandle(state, index, type)));
    }
    // Pushes a new handle of `type` carrying the key, or nil for key 0.
    static void PushKeyHandle(lua_State* state, u32 type, u32 key) {
        PushHandle(state, type, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    }

    // Returns a number argument narrowed to single precision; 0 for what is neither a number nor a numeric text.
    // Inline: the argument readers of every package read their numbers here, several to a call.
    static float GetNumber(lua_State* state, int index) { return static_cast<float>(lua_tonumber(state, index)); }
    // Reads a number argument narrowed to single precision into `value`; false, with `value` untouched, when the
    // narrowed number is not finite: NaN, an infinity or a number beyond the float range (1e39 narrows to
    // infinity). Settings that reach the physics and the controllers are read here, never stored half-made.
    static bool GetFiniteNumber(lua_State* state, int index, float& value) {
        const float read = GetNumber(state, index);
        if (!std::isfinite(read)) return false;
        value = read;
        return true;
    }
    // Pushes a single-precision number.
    static void PushNumber(lua_State* state, float value);
    // Returns the number truncated toward zero to 32 signed bits, saturating; NaN gives -2147483648.
    static s32 ToSignedInteger(double value);
    // Returns the number as an unsigned 32-bit integer: -1 gives 4294967295, 4294967296 and above give 4294967295,
    // NaN gives 0.
    static u32 ToUnsignedInteger(double value);
    // Returns a signed integer argument (the Lua number itself, not narrowed first).
    static s32 GetSignedInteger(lua_State* state, int index);
    // Returns an unsigned integer argument: indices, counts, IDs, sizes.
    static u32 GetUnsignedInteger(lua_State* state, int index);
    // Returns a boolean argument: false only for nil, false and a missing argument.
    static bool GetBoolean(lua_State* state, int index);
    // Pushes a boolean.
    static void PushBoolean(lua_State* state, bool value);
    // Returns a string argument: numbers become their text, other values give "" (never null). `length`, when
    // given, receives the text's length.
    static const char* GetString(lua_State* state, int index, u32* length = nullptr);
    // Pushes an engine text with its exact length; an empty text as "".
    static void PushString(lua_State* state, const String& text);
    // Returns a string argument as an engine text, cut at an inner NUL as every engine text is.
    static String GetText(lua_State* state, int index) { return String(GetString(state, index)); }
    // Pushes an unsigned integer exactly (counts, IDs, option values): Lua numbers hold every 32-bit value.
    static void PushUnsigned(lua_State* state, u32 value);

    // Returns a byte colour component: the number as a signed integer, of which the low 8 bits count.
    static u8 ToByteColorComponent(double value);
    // Returns a unit colour component: the number times 255 in single precision, truncated and held to 0..255.
    static u8 ToUnitColorComponent(float value);
    // Returns a colour byte as a unit component: the byte times the single-precision value of 1/255.
    static float FromUnitColorComponent(u8 value);
    // Packs red, green, blue and alpha bytes into a colour word, red highest.
    static u32 PackColor(u8 red, u8 green, u8 blue, u8 alpha) {
        return (static_cast<u32>(red) << 24) | (static_cast<u32>(green) << 16) | (static_cast<u32>(blue) << 8) |
               alpha;
    }
    // Returns the byte colour of four arguments from `first` on (red, green, blue, alpha).
    static u32 GetByteColor(lua_State* state, int first);
    // Returns the unit colour of three arguments from `first` on (red, green, blue), alpha 255.
    static u32 GetUnitColor(lua_State* state, int first);

    // Pushes the event name, then every argument from `first` on, as the arguments of the message being built;
    // `prefix` goes in front of the refusal lines (null for none).
    static void PushEventArguments(lua_State* state, MessageManager& messages, const char* event, int first,
                                   EventArgumentPolicy policy, const char* prefix);

    // Pushes an AI value: plain values as themselves; a table, hash table or xml value as a handle to the
    // variable's own content; an object value as a handle to the object while it exists; nil otherwise.
    static void PushAIVariable(lua_State* state, const AIVariable& variable);
    // Stores the argument into the variable by the variable's declared type when the argument is of a kind that
    // type takes; any other argument leaves the variable as it was. Tables, hash tables and documents are
    // copied, even from the variable itself or from a value inside it.
    static void StoreAIVariable(lua_State* state, int index, AIVariable& variable, AIVariable::Type declared);

private:
    // Logs one refused event argument by the policy.
    static void LogRefusedEventArgument(const char* text, EventArgumentPolicy policy, const char* prefix);
};

}  // namespace EngineCore
}  // namespace Veltane
