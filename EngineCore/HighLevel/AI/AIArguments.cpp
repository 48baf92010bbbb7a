/*
 * Turns a call's arguments into Lua values, one for each AI variable and in the same order, or
 * copies them out unchanged. Each case of the switch in Push leaves exactly one value, so the
 * stack grows by GetCount().
 */
#include "EngineCore/HighLevel/AI/AIArguments.h"

#include <lua.hpp>

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"

namespace Veltane {
namespace EngineCore {

void AIArguments::PushObject(lua_State* state, AIStack& stack, Object* object) {
    const u32 key = object ? stack.CreateTemporaryHandle(AIStack::kHandleTypeObject, object) : AIStack::kInvalidHandle;
    if (key == AIStack::kInvalidHandle) {
        lua_pushnil(state);
    } else {
        // The pointer carries the handle number itself, not an address, so it must never be
        // dereferenced.
        lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    }
}

void AIVariableArguments::Push(lua_State* state, AIStack& stack) const {
    for (u8 i = 0; i < iCount; ++i) {
        const AIVariable& value = pValues[i];
        switch (value.GetType()) {
            case AIVariable::kTypeNumber:
                lua_pushnumber(state, value.GetNumberValue());
                break;
            case AIVariable::kTypeString: {
                const String& text = value.GetStringValue();
                // The explicit length keeps zero bytes inside the text. This copy into Lua is what
                // PushMayRaise() warns of.
                lua_pushlstring(state, text.CStr(), text.GetLength());
                break;
            }
            case AIVariable::kTypeBoolean:
                lua_pushboolean(state, value.GetBooleanValue());
                break;
            case AIVariable::kTypeObject:
                PushObject(state, stack, value.GetObjectValue());
                break;
            default:
                // Nil holds the place, so later arguments keep their positions.
                lua_pushnil(state);
                break;
        }
    }
}

bool AIVariableArguments::CopyTo(AIVariable* out) const {
    for (u8 i = 0; i < iCount; ++i) out[i] = pValues[i];
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
